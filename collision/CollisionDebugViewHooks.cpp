// Fills the renderer's debug-pass entries for the collision domain's views (collision sits
// above the renderer) when the engine library loads.
#include "collision/CollisionDomain.h"
#include "renderer/frame/DebugViews.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

void RenderGrid(CWorld* pwo) {
  if (pwo->wo_pcdCollision != nullptr) pwo->wo_pcdCollision->RenderGrid();
}
void RenderPrimitiveHulls(CWorld* pwo) {
  if (pwo->wo_pcdCollision != nullptr) pwo->wo_pcdCollision->RenderPrimitiveHulls();
}
void RenderModelHullTrees(CWorld* pwo) {
  if (pwo->wo_pcdCollision != nullptr) pwo->wo_pcdCollision->RenderModelHullTrees();
}

struct CCollisionDebugViewFill {
  CCollisionDebugViewFill() {
    ren_dvhDebugViews.dvh_pfnRenderCollisionGrid = &RenderGrid;
    ren_dvhDebugViews.dvh_pfnRenderPrimitiveHulls = &RenderPrimitiveHulls;
    ren_dvhDebugViews.dvh_pfnRenderModelHullTrees = &RenderModelHullTrees;
  }
};
const CCollisionDebugViewFill _cdvFill;

}  // namespace

}  // namespace DrovaneEngine
