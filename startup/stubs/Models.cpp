// Do-nothing stand-ins for the start-up calls into models, animation and destruction effects, until that code
// exists.
#include "startup/stubs/Models.h"

#include "Core/Reset.h"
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
void mdDeclareCollisionMesh() {}
void mdDeclareCustomModelData() {}
void mdDeclareIKMotionHandler() {}
void mdDeclareMesh() {}
void mdDeclareModelInstanceCache() {}
void mdDeclareModelCacheSettings() {}
void mdDeclareModelMutator() {}
void mdDeclareModelSettings() {}
void mdDeclareShadowSettings() {}
void mdDeclareModelConfiguration() {}
void mdDeclareModelInstance() {}
void mdDeclareRenderMesh() {}
void mdDeclareSkeleton() {}

BOOL mdl_bHardwareSkinning = FALSE;
INDEX mdl_iMaxWeightsPerVertex = 4;

namespace {
void ResetSkinningSettings() {
  mdl_bHardwareSkinning = FALSE;
  mdl_iMaxWeightsPerVertex = 4;
}
CResetHook _rhSkinningSettings(&ResetSkinningSettings);
}  // namespace

}  // namespace DrovaneEngine
