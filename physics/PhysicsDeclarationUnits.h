// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. physics/PhysicsDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define PHYSICS_DECLARATION_UNITS(X) \
  X(mdDeclareBody)                   \
  X(mdDeclareDynamicBody)            \
  X(mdDeclareHybridBody)             \
  X(mdDeclareKinematicBody)          \
  X(mdDeclareAircraftJoint)          \
  X(mdDeclareAngularMotionJoint)     \
  X(mdDeclareBalanceJoint)           \
  X(mdDeclareBallJoint)              \
  X(mdDeclareConeJoint)              \
  X(mdDeclareContactJoint)           \
  X(mdDeclareFixedJoint)             \
  X(mdDeclareGenericMotorJoint)      \
  X(mdDeclareHingeJoint)             \
  X(mdDeclareHovercraftJoint)        \
  X(mdDeclareJointLimit)             \
  X(mdDeclareJoint)                  \
  X(mdDeclareLinearMotionJoint)      \
  X(mdDeclareManipulatorJoint)       \
  X(mdDeclareParachutingJoint)       \
  X(mdDeclareSliderJoint)            \
  X(mdDeclareTurretJoint)            \
  X(mdDeclareWheelJoint)             \
  X(mdDeclareMechanismMotionHandler) \
  X(mdDeclareMechanismTemplate)      \
  X(mdDeclareMechanism)              \
  X(mdDeclarePhysicsDomain)          \
  X(mdDeclareClusterSolverSettings)

namespace DrovaneEngine {

#define PHYSICS_DECLARE_UNIT_PROTOTYPE(fn) void fn();
PHYSICS_DECLARATION_UNITS(PHYSICS_DECLARE_UNIT_PROTOTYPE)
#undef PHYSICS_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
