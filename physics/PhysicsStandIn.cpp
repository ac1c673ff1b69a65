// Do-nothing stand-ins for the start-up calls into physics dynamics, until that code exists.
#include "physics/PhysicsStandIn.h"

#include "Core/MetaDeclare.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "world/entities/WorldDomains.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareBody() {}
void mdDeclareDynamicBody() {}
void mdDeclareHybridBody() {}
void mdDeclareKinematicBody() {}
void mdDeclareAircraftJoint() {}
void mdDeclareAngularMotionJoint() {}
void mdDeclareBalanceJoint() {}
void mdDeclareBallJoint() {}
void mdDeclareConeJoint() {}
void mdDeclareContactJoint() {}
void mdDeclareFixedJoint() {}
void mdDeclareGenericMotorJoint() {}
void mdDeclareHingeJoint() {}
void mdDeclareHovercraftJoint() {}
void mdDeclareJointLimit() {}
void mdDeclareJoint() {}
void mdDeclareLinearMotionJoint() {}
void mdDeclareManipulatorJoint() {}
void mdDeclareParachutingJoint() {}
void mdDeclareSliderJoint() {}
void mdDeclareTurretJoint() {}
void mdDeclareWheelJoint() {}
void mdDeclareMechanismMotionHandler() {}
void mdDeclareMechanismTemplate() {}
void mdDeclareMechanism() {}
// A world's physics domain, made and deleted by the world through its hook record.
namespace {
const CWorldDomainFill _wdfPhysics(WDK_PHYSICS, {&wldNewDomain<CPhysicsDomain>, &wldDeleteDomain<CPhysicsDomain>});
}  // namespace

void mdDeclarePhysicsDomain() {
  if (CPhysicsDomain::md_pdtDataType != nullptr && CPhysicsDomain::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CPhysicsDomain, "CPhysicsDomain", 1, "", 0);
  MD_END_CLASS();
}
void mdDeclareClusterSolverSettings() {}

}  // namespace DrovaneEngine
