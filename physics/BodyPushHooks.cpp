// The fill of collision's record entries through which fluids and force fields read and push
// bodies, and the checks that collision's copies of body bits agree with the body's.
#include "collision/PhysicsHooks.h"
#include "collision/hulls/PrimitiveHull.h"
#include "physics/Body.h"

namespace DrovaneEngine {

namespace {

static_assert(CLD_BODY_NOGRAVITY == ASF_NOGRAVITY, "collision reads the body's no-gravity bit");
static_assert(CLD_BODY_JUSTSLEPT == ASF_JUSTSLEPT, "collision's debug views clear the body's slept bit");

Vector3f GetPosition(CBody* pbo) { return pbo->GetAbsPlacement().v; }
Vector3f GetVelocity(CBody* pbo) { return pbo->GetVelocity(); }
void SetVelocity(CBody* pbo, const Vector3f& v) { pbo->SetVelocity(v); }
Vector3f GetAngVelocity(CBody* pbo) { return pbo->GetAngVelocity(); }
void SetAngVelocity(CBody* pbo, const Vector3f& v) { pbo->SetAngVelocity(v); }
void AddForce(CBody* pbo, const Vector3f& v) { pbo->AddForce(v); }
void AddTorque(CBody* pbo, const Vector3f& v) { pbo->AddTorque(v); }

struct CBodyPushHooksFill {
  CBodyPushHooksFill() {
    cld_cphPhysics.cph_pfnGetBodyPosition = &GetPosition;
    cld_cphPhysics.cph_pfnGetBodyVelocity = &GetVelocity;
    cld_cphPhysics.cph_pfnSetBodyVelocity = &SetVelocity;
    cld_cphPhysics.cph_pfnGetBodyAngVelocity = &GetAngVelocity;
    cld_cphPhysics.cph_pfnSetBodyAngVelocity = &SetAngVelocity;
    cld_cphPhysics.cph_pfnAddBodyForce = &AddForce;
    cld_cphPhysics.cph_pfnAddBodyTorque = &AddTorque;
  }
};
const CBodyPushHooksFill _bphfPush;

}  // namespace

}  // namespace DrovaneEngine
