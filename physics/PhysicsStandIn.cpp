// Do-nothing stand-ins for the start-up calls into physics dynamics, until that code exists.
#include "physics/PhysicsStandIn.h"

#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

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
void mdDeclareLinearMotionJoint() {}
void mdDeclareManipulatorJoint() {}
void mdDeclareParachutingJoint() {}
void mdDeclareSliderJoint() {}
void mdDeclareTurretJoint() {}
void mdDeclareWheelJoint() {}
void mdDeclareMechanismMotionHandler() {}
void mdDeclareMechanismTemplate() {}
void mdDeclareMechanism() {}

}  // namespace DrovaneEngine
