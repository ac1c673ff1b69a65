// Fills the renderer's debug-pass entries for the physics domain's views (physics sits above
// the renderer) when the engine library loads.
#include "physics/PhysicsDomain.h"
#include "renderer/frame/DebugViews.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

void RenderBodies(CWorld* pwo) {
  if (pwo->wo_ppdPhysics != nullptr) pwo->wo_ppdPhysics->RenderBodies();
}
void RenderJoints(CWorld* pwo) {
  if (pwo->wo_ppdPhysics != nullptr) pwo->wo_ppdPhysics->RenderJoints();
}
void RenderContacts(CWorld* pwo) {
  if (pwo->wo_ppdPhysics != nullptr) pwo->wo_ppdPhysics->RenderContacts();
}
void RenderVelocities(CWorld* pwo) {
  if (pwo->wo_ppdPhysics != nullptr) pwo->wo_ppdPhysics->RenderVelocities();
}

struct CPhysicsDebugViewFill {
  CPhysicsDebugViewFill() {
    ren_dvhDebugViews.dvh_pfnRenderBodies = &RenderBodies;
    ren_dvhDebugViews.dvh_pfnRenderJoints = &RenderJoints;
    ren_dvhDebugViews.dvh_pfnRenderContacts = &RenderContacts;
    ren_dvhDebugViews.dvh_pfnRenderVelocities = &RenderVelocities;
  }
};
const CPhysicsDebugViewFill _pdvFill;

}  // namespace

}  // namespace DrovaneEngine
