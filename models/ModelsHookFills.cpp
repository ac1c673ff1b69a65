// The models' fills of lower folders' hook records: the bakers read instances' boxes, the
// graphics report the skinning settings.

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/SkinningQuery.h"
#include "materials/BakerHooks.h"
#include "models/ModelCache.h"
#include "models/ModelInstance.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// The bakers read instances' boxes through their hook (materials/BakerHooks.h) and the graphics
// report the skinning settings through its own (graphics/SkinningQuery.h).
namespace {
// Bakers without a model bake the box at the origin.
Box3f BakedModelBox(CModelInstance* pmi) {
  return pmi != nullptr ? mdlModelInstanceGetBoundingBox(pmi) : Box3f{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}
BOOL HardwareSkinning(INDEX& ctMaxWeightsPerVertex) {
  ctMaxWeightsPerVertex = mdl_iMaxWeightsPerVertex;
  return mdl_bHardwareSkinning;
}
struct CModelsHooksFill {
  CModelsHooksFill() {
    gfx_pfnHardwareSkinning = &HardwareSkinning;
    mat_bkhBakers.bkh_pfnModelBoundingBox = &BakedModelBox;
  }
};
const CModelsHooksFill _mhfFill;
}  // namespace

}  // namespace DrovaneEngine
