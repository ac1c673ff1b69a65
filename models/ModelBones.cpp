// Bone gizmos, the skeleton overlay of a precached model, and model baking.
#include "Core/Console.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxBackEnd.h"
#include "materials/ShaderArgs.h"
#include "models/ModelInstance.h"
#include "models/ModelPrecache.h"
#include "models/ModelRender.h"
#include "models/Skeleton.h"

namespace DrovaneEngine {

namespace {

// Draws the bones of precached models as line shapes and, separately, hands a placement to an
// instance's shader modifiers. The overlay walks the precache, so it shows only what is there at
// the time of the call. For each model it replaces the shared current model matrix, then turns its
// bones' absolute placements into lines.
void SetModelMatrix(const Matrix34f& m) {
  _gfx_mCurrentModel = m;
  _gfx_vCurrentModelPos = m.GetTranslation();
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

// Every bone of every precached model, each in its own model's placement.
void DrawAllBones(COLOR col) {
  for (INDEX m = 1; m < mdlPrecachedModelCount(); m++) {
    const PrecachedModel& pm = mdlPrecachedModel(m);
    SetModelMatrix(pm.mPlacement);
    // Bone indices run through one table shared by the models: a first bone of 5 and a count of 3
    // visit 5, 6 and 7.
    for (INDEX b = pm.iFirstBone; b < pm.iFirstBone + pm.ctBones; b++) {
      const SkeletonBone* psb = mdlPrecachedBone(b).psbBone;
      if (psb == nullptr) continue;
      Matrix34f mBone;
      CalculateBoneAbsolutePlacement(b, mBone);
      mdlRenderBone(mBone, psb->sb_fLength, col);
    }
  }
}

}  // namespace

// Builds 12 lines along negative z: a length of 2 gives l = 0.1, four corners at z = -0.2 and the
// tip at z = -2.
void mdlRenderBone(const Matrix34f& mPlacement, FLOAT fLength, COLOR col) {
  const FLOAT l = 0.05f * fLength;
  const Vector3f vOrigin = mPlacement * Vector3f{0.0f, 0.0f, 0.0f};
  const Vector3f vTip = mPlacement * Vector3f{0.0f, 0.0f, -fLength};
  const Vector3f avCorners[4] = {mPlacement * Vector3f{-l, -l, -2.0f * l}, mPlacement * Vector3f{l, -l, -2.0f * l},
                                 mPlacement * Vector3f{l, l, -2.0f * l}, mPlacement * Vector3f{-l, l, -2.0f * l}};
  for (INDEX i = 0; i < 4; i++) gfuDrawLine3f(vOrigin, avCorners[i], col, 0xFFFFFFFFu);
  for (INDEX i = 0; i < 4; i++) gfuDrawLine3f(vTip, avCorners[i], col, 0xFFFFFFFFu);
  for (INDEX i = 0; i < 4; i++) gfuDrawLine3f(avCorners[i], avCorners[(i + 1) % 4], col, 0xFFFFFFFFu);
}

void RenderModelBones() {
  SetModelMatrix(Matrix34f::Identity());
  _gfxDisableAlphaTest();
  _gfxDisableDepthBuffer();
  _gfxDisableDepthWrite();
  _gfxEnableBlend();
  _gfxBlendFunc(GFX_SRC_ALPHA, GFX_INV_SRC_ALPHA);
  // Translucent through the model first, then opaque where the bones are visible.
  DrawAllBones(0xC07D8DA7u);
  // Depth testing must be back before the second pass, or the opaque colour would also cover bones
  // hidden inside the model.
  _gfxEnableDepthWrite();
  _gfxEnableDepthBuffer();
  _gfxDisableBlend();
  DrawAllBones(0xFF003080u);
}

// A null instance is logged as a breach, while a missing modifier list simply returns.
void mdlBakeModel(CModelInstance* pmi, const Matrix34f& mPlacement) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return;
  }
  CShaderModifierList* psml = pmi->mi_psmlModifiers;
  if (psml == nullptr) return;
  for (INDEX i = 0; i < psml->sml_csmModifiers.Count(); i++) {
    CShaderModifier* psm = psml->sml_csmModifiers.Pointer(i);
    if (psm != nullptr) psm->Bake(pmi, mPlacement);
  }
}

}  // namespace DrovaneEngine
