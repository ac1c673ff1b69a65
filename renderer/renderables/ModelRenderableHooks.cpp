// Models place destruction distributions against a model renderable through their hook record
// (models/RendererHooks.h): the renderable's instance, stretch and bone placement.
#include "models/RendererHooks.h"
#include "renderer/renderables/ModelRenderable.h"

namespace DrovaneEngine {
namespace {

CModelInstance* RenderableModelInstance(CModelRenderable* pmr) { return pmr->GetModelInstance(); }
Vector3f RenderableStretch(CModelRenderable* pmr) { return pmr->GetStretch(); }
Matrix34f RenderableBoneRelativePlacement(CModelRenderable* pmr, IDENT idBone) {
  return pmr->GetBoneRelativePlacement(idBone);
}

struct CModelRenderableHooksFill {
  CModelRenderableHooksFill() {
    mdl_mrhRenderer.mrh_pfnRenderableModelInstance = &RenderableModelInstance;
    mdl_mrhRenderer.mrh_pfnRenderableStretch = &RenderableStretch;
    mdl_mrhRenderer.mrh_pfnRenderableBoneRelativePlacement = &RenderableBoneRelativePlacement;
  }
};
const CModelRenderableHooksFill _mrhfFill;

}  // namespace
}  // namespace DrovaneEngine
