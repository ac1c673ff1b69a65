// Do-nothing stand-ins for the start-up calls into models, animation and destruction effects, until that code
// exists.
#include "models/ModelsStandIn.h"

#include "Core/Reset.h"
#include "graphics/SkinningQuery.h"
#include "materials/BakerHooks.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

Box3f mdlModelInstanceGetBoundingBox(CModelInstance* pmi) {
  return pmi != nullptr ? pmi->mi_boxStandIn : Box3f{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}

void mdDeclareDestructionHolder() {}
void mdDeclareDestructionData() {}
void mdDeclareDFXDistributionBox() {}
void mdDeclareDFXDistributionLine() {}
void mdDeclareDFXDistributionSphere() {}
void mdDeclareDFXDistribution() {}
void mdDeclareCustomModelData() {}
void mdDeclareIKMotionHandler() {}
void mdDeclareModelInstanceCache() {}
void mdDeclareModelCacheSettings() {}
void mdDeclareModelMutator() {}
void mdDeclareModelSettings() {}
void mdDeclareShadowSettings() {}
void mdDeclareModelConfiguration() {}
void mdDeclareModelInstance() {}

BOOL mdl_bHardwareSkinning = FALSE;
INDEX mdl_iMaxWeightsPerVertex = 4;

namespace {
void ResetSkinningSettings() {
  mdl_bHardwareSkinning = FALSE;
  mdl_iMaxWeightsPerVertex = 4;
}
CResetHook _rhSkinningSettings(&ResetSkinningSettings);
}  // namespace

// The bakers read instances' boxes through their hook (materials/BakerHooks.h) and the graphics
// report the skinning settings through its own (graphics/SkinningQuery.h).
namespace {
BOOL HardwareSkinning(INDEX& ctMaxWeightsPerVertex) {
  ctMaxWeightsPerVertex = mdl_iMaxWeightsPerVertex;
  return mdl_bHardwareSkinning;
}
struct CModelsHooksFill {
  CModelsHooksFill() {
    gfx_pfnHardwareSkinning = &HardwareSkinning;
    mat_bkhBakers.bkh_pfnModelBoundingBox = &mdlModelInstanceGetBoundingBox;
  }
};
const CModelsHooksFill _mhfFill;
}  // namespace

}  // namespace DrovaneEngine
