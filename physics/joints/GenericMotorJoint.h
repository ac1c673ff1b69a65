// CGenericMotorJoint: a six-axis motor between two bodies: translation along the destination
// frame's X, Y and Z axes, heading about its Y axis and pitch about the source frame's X axis,
// each with a limit that adds rows only while its force is positive; banking stays free.
// CGenericMotorJointValues bundles the control values; CGenericMotorJointTemplate makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"

namespace DrovaneEngine {

// The axes of the value arrays.
enum GenericMotorAxis : INDEX { GMA_X = 0, GMA_Y = 1, GMA_Z = 2, GMA_H = 3, GMA_P = 4, GMA_COUNT = 5 };

struct CGenericMotorJointValues {
  MD_DECLARE_CLASS_TYPE(CGenericMotorJointValues)
 public:
  FLOAT jov_afForce[GMA_COUNT] = {};     // per axis: force or torque bound
  FLOAT jov_afVelocity[GMA_COUNT] = {};  // per axis: velocity
  FLOAT jov_afPosition[GMA_COUNT] = {};  // per axis: desired position
  UBYTE jov_ubNoDesiredPos = 0;          // bit i: axis i has no desired position
};

class CGenericMotorJoint : public CJoint {
  MD_DECLARE_CLASS(CGenericMotorJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 12; }
  SLONG GetNuc() override { return 0; }
  SLONG GetJik(CClusterData& cd) override;
  // Wakes the bodies while the heading turns toward a new position or the pitch is driven.
  void ActivateBodiesIfNeeded() override;

  void SetTorqueH(FLOAT f) { jo_jolHeadingLimit.SetForce(f); }
  void SetTorqueP(FLOAT f) { jo_jolPitchLimit.SetForce(f); }
  void SetAngVelH(FLOAT f) { jo_jolHeadingLimit.SetAngVelocity(f); }
  void SetAngVelP(FLOAT f) { jo_jolPitchLimit.SetAngVelocity(f); }
  void SetAngPosH(FLOAT f) { jo_jolHeadingLimit.SetDesiredAngPosition(f); }
  void SetAngPosP(FLOAT f) { jo_jolPitchLimit.SetDesiredAngPosition(f); }
  void SetNoDesiredPositionH() { jo_jolHeadingLimit.SetDesiredAngPosition(-3e38f); }
  void SetNoDesiredPositionP() { jo_jolPitchLimit.SetDesiredAngPosition(-3e38f); }
  void SetForceX(FLOAT f) { jo_jolXAxisLimit.SetForce(f); }
  void SetForceY(FLOAT f) { jo_jolYAxisLimit.SetForce(f); }
  void SetForceZ(FLOAT f) { jo_jolZAxisLimit.SetForce(f); }
  void SetVelX(FLOAT f) { jo_jolXAxisLimit.SetLinVelocity(f); }
  void SetVelY(FLOAT f) { jo_jolYAxisLimit.SetLinVelocity(f); }
  void SetVelZ(FLOAT f) { jo_jolZAxisLimit.SetLinVelocity(f); }
  void SetPosX(FLOAT f) { jo_jolXAxisLimit.SetDesiredLinPosition(f); }
  void SetPosY(FLOAT f) { jo_jolYAxisLimit.SetDesiredLinPosition(f); }
  void SetPosZ(FLOAT f) { jo_jolZAxisLimit.SetDesiredLinPosition(f); }
  void SetNoDesiredPositionX() { jo_jolXAxisLimit.SetDesiredLinPosition(-3e38f); }
  void SetNoDesiredPositionY() { jo_jolYAxisLimit.SetDesiredLinPosition(-3e38f); }
  void SetNoDesiredPositionZ() { jo_jolZAxisLimit.SetDesiredLinPosition(-3e38f); }

  // All control values at once; SetValues wakes the bodies when any of them changes.
  void GetValues(CGenericMotorJointValues& jov);
  void SetValues(const CGenericMotorJointValues& jov);
  // The destination's velocity minus the source's, in the destination joint frame, from the bodies.
  Vector3f GetRelVelocity();

  // A world file's values that are not finite are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  CJointLimit jo_jolXAxisLimit;  // along the destination frame's X axis
  CJointLimit jo_jolYAxisLimit;
  CJointLimit jo_jolZAxisLimit;
  CJointLimit jo_jolHeadingLimit;  // about the destination frame's Y axis, radians
  CJointLimit jo_jolPitchLimit;    // about the source frame's X axis, radians
  Vector3f jo_avAxes[2] = {};      // world axes of the last build: [0] heading, [1] pitch
  QuatVect jo_qvPosInSrc = QuatVect::Identity();
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // in the destination's space, or the world
  FLOAT jo_afSolution[12] = {};                   // declared; the motor keeps no solutions
  UWORD jo_uwActiveEquation = 0;                  // bits 0-2 heading, 3-5 pitch, 6-7 X, 8-9 Y, 10-11 Z

 private:
  CJointLimit* Limit(INDEX iAxis);
};

class CGenericMotorJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CGenericMotorJointTemplate)
 public:
  CJoint* CreateJoint() override;
  void RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) override;
  // A box of 0.1 instead of the default sphere.
  BOOL JointCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) override;
  Box3f GetJointBoundingBox() override;
  CString mdGetName() const { return CString("Generic motor joint"); }

  FLOAT jt_fLo_H = -3e38f;  // degrees
  FLOAT jt_fHi_H = 3e38f;
  FLOAT jt_fLo_P = -3e38f;  // degrees
  FLOAT jt_fHi_P = 3e38f;
  FLOAT jt_fLo_X = -3e38f;  // length units
  FLOAT jt_fHi_X = 3e38f;
  FLOAT jt_fLo_Y = -3e38f;
  FLOAT jt_fHi_Y = 3e38f;
  FLOAT jt_fLo_Z = -3e38f;
  FLOAT jt_fHi_Z = 3e38f;
};

}  // namespace DrovaneEngine
