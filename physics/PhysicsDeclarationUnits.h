// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header; start-up
// calls the units in the order of its central list, through the table that
// engine/DeclarationTable.cpp fills with the prototypes below. A new unit goes here and in that
// list.
#pragma once

namespace DrovaneEngine {

void mdDeclareBody();
void mdDeclareDynamicBody();
void mdDeclareHybridBody();
void mdDeclareKinematicBody();
void mdDeclareAircraftJoint();
void mdDeclareAngularMotionJoint();
void mdDeclareBalanceJoint();
void mdDeclareBallJoint();
void mdDeclareConeJoint();
void mdDeclareContactJoint();
void mdDeclareFixedJoint();
void mdDeclareGenericMotorJoint();
void mdDeclareHingeJoint();
void mdDeclareHovercraftJoint();
void mdDeclareJointLimit();
void mdDeclareJoint();
void mdDeclareLinearMotionJoint();
void mdDeclareManipulatorJoint();
void mdDeclareParachutingJoint();
void mdDeclareSliderJoint();
void mdDeclareTurretJoint();
void mdDeclareWheelJoint();
void mdDeclareMechanismMotionHandler();
void mdDeclareMechanismTemplate();
void mdDeclareMechanism();
void mdDeclarePhysicsDomain();
void mdDeclareClusterSolverSettings();

}  // namespace DrovaneEngine
