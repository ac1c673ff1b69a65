// Models place destruction distributions against a model renderable through their hook record
// (models/RendererHooks.h): the renderable's instance, stretch and bone placement; model
// shadows read the renderer's shadow settings and the entity of the renderable being drawn.
#include "models/RendererHooks.h"
#include "renderer/domain/RenderState.h"
#include "renderer/renderables/ModelRenderable.h"

namespace DrovaneEngine {
namespace {

CModelInstance* RenderableModelInstance(CModelRenderable* pmr) { return pmr->GetModelInstance(); }
Vector3f RenderableStretch(CModelRenderable* pmr) { return pmr->GetStretch(); }
Matrix34f RenderableBoneRelativePlacement(CModelRenderable* pmr, IDENT idBone) {
  return pmr->GetBoneRelativePlacement(idBone);
}

void ShadowSettings(CModelShadowSettings& mss) {
  mss.mss_pixShadowSize = ren_pixDynamicShadowSize;
  mss.mss_fCullSize = ren_fDynamicShadowCullSize;
  mss.mss_fFadeSize = ren_fDynamicShadowFadeSize;
  mss.mss_fSlanting = ren_fDynamicShadowSlanting;
  mss.mss_fLODBias = ren_fLODBias;
}
CEntity* CurrentEntity() {
  CRenderable* pr = renGetCurrentRenderable();
  return pr != nullptr ? pr->GetOwner() : nullptr;
}

struct CModelRenderableHooksFill {
  CModelRenderableHooksFill() {
    mdl_mrhRenderer.mrh_pfnRenderableModelInstance = &RenderableModelInstance;
    mdl_mrhRenderer.mrh_pfnRenderableStretch = &RenderableStretch;
    mdl_mrhRenderer.mrh_pfnRenderableBoneRelativePlacement = &RenderableBoneRelativePlacement;
    mdl_mrhRenderer.mrh_pfnShadowSettings = &ShadowSettings;
    mdl_mrhRenderer.mrh_pfnCurrentEntity = &CurrentEntity;
  }
};
const CModelRenderableHooksFill _mrhfFill;

}  // namespace
}  // namespace DrovaneEngine
