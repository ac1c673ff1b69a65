#include "renderer/lighting/SceneLighting.h"

#include "Core/Reset.h"
#include "materials/Lights.h"
#include "renderer/domain/RenderingDomain.h"
#include "renderer/lighting/LightSource.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

ULONG rsl_idLastTarget = 0;

namespace {

// Scratch list of one fetch: it keeps its memory between fetches and holds no light after one.
CDynamicContainer<CLightSource> _rsl_clsLights;

void ResetSceneLighting() {
  if (shaGetFetchLightsFunction() == &rslFetchLights) shaSetFetchLightsFunction(nullptr);
  rsl_idLastTarget = 0;
  _rsl_clsLights.Clear();
}
CResetHook _rhSceneLighting(&ResetSceneLighting);

}  // namespace

void rslSetupSceneLighting() {
  shaSetFetchLightsFunction(&rslFetchLights);
  rsl_idLastTarget = 0;
}

void rslCleanupSceneLighting() {
  shaSetFetchLightsFunction(nullptr);
  rsl_idLastTarget = 0;
}

void rslFetchLights() {
  const ULONG idTarget = shaGetLightingTargetID();
  if (idTarget == rsl_idLastTarget) return;  // the list still holds this target's lights
  CWorld* pwo = wldGetCurrent();
  CRenderingDomain* prd = pwo != nullptr ? pwo->wo_prdRendering : nullptr;
  shaResetLights();
  if (prd == nullptr || prd->rd_cliLights.Count() == 0) {
    // A world without any light source: a dim ambient and one distant light from above.
    const FLOAT f = -0.57735026f;
    shaAddAmbientLight(0x3F3F3F, FALSE);
    shaAddDistantLight(0x9F9F9F, 0, Vector3f{f, f, f}, FALSE);
    rsl_idLastTarget = idTarget;
    return;
  }
  Matrix34f mTarget;
  Box3f boxTarget;
  shaGetLightingTarget(mTarget, boxTarget);
  const Box3f boxWorld = mthTransformBoxM34f(mTarget, boxTarget);

  _rsl_clsLights.SetAllocationStep(16);
  _rsl_clsLights.PopAll();
  prd->CollectLightsInBox(_rsl_clsLights, boxWorld);
  // Bright lights illuminate and leave the list; lights out of real-time shading just leave.
  for (INDEX i = 0; i < _rsl_clsLights.Count();) {
    CLightSource* pls = _rsl_clsLights[i];
    if (pls->IsDynamic() && pls->IsDarkLight()) {
      i++;
      continue;
    }
    if (pls->IsDynamic()) pls->Illuminate();
    _rsl_clsLights.RemoveAt(i);
  }
  // Dark lights after every other one.
  for (INDEX i = 0; i < _rsl_clsLights.Count(); i++) {
    _rsl_clsLights[i]->Illuminate();
  }
  rsl_idLastTarget = idTarget;
  _rsl_clsLights.PopAll();
}

}  // namespace DrovaneEngine
