// CConeJoint: a ball-and-socket joint for shoulders and necks: the anchors held together, the
// twist about the joint's Z axis within a limit, the swing kept inside an elliptical cone, and
// the relative rotation resisted by a stiffness torque or driven by a motor;
// CConeJointTemplate holds the definition in degrees and makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"

namespace DrovaneEngine {

// Half-angles below this count as it: a zero cone locks the swing instead of dividing by zero.
constexpr FLOAT JNT_MIN_CONE_ANGLE = 0.001f;

class CConeJoint : public CJoint {
  MD_DECLARE_CLASS(CConeJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 11; }
  SLONG GetNuc() override { return 3; }
  // The three point rows, the stiffness or motor rows, the twist limit, the swing row and its
  // friction row.
  SLONG GetJik(CClusterData& cd) override;
  // The rotation of qvRel becomes the motor's target (its position is ignored); wakes the bodies.
  void SetDesiredPosition(const QuatVect& qvRel) override;
  // Only the three point rows are warm-started.
  void StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;
  void RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;

  // Half-angles of the cone about X and Y, radians.
  void SetSwingLimits(FLOAT fSwingX, FLOAT fSwingY);
  // Twist stops, radians.
  void SetTwistLimits(FLOAT fLo, FLOAT fHi);
  void SetStiffnessTorque(FLOAT f) { jo_fStiffnessTorque = f; }
  void SetMotor(FLOAT fForce, FLOAT fVelocity);

  // A world file's values that are not finite are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();  // anchor and twist axis in the source's space
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // in the destination's space, or the world
  CJointLimit jo_jolTwistLimit;                   // radians
  Vector3f jo_avAxes[3] = {};  // world axes of the last build: [0] twist, [1] swing row; [2] unused
  FLOAT jo_fSwingX = 0.0f;     // half-angle about X, radians
  FLOAT jo_fSwingY = 0.0f;     // half-angle about Y, radians
  Quaternion4f jo_qDesiredDstInSrc{0.0f, 0.0f, 0.0f, 0.0f};  // all zeros: no motor target
  FLOAT jo_fStiffnessTorque = 0.0f;                          // when not 0 it replaces the motor
  FLOAT jo_fMotorForce = 0.0f;
  FLOAT jo_fMotorVelocity = 0.0f;  // radians per second
  FLOAT jo_afSolution[11] = {};    // [0..2] the point rows' kept solutions
  // Bits 0-2 point rows, 3-5 stiffness or motor, 6-8 twist limit, 9 swing, 10 swing friction.
  // Bits 3-5 are never cleared: only bits 0-2 are warm-started, so the stale bits do no harm.
  UWORD jo_uwActiveEquation = 0;
  BOOL jo_bSearchFailReported = FALSE;  // not declared: a failed rim search is logged once
};

class CConeJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CConeJointTemplate)
 public:
  CJoint* CreateJoint() override;
  void RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) override;
  Box3f GetJointBoundingBox() override;
  CString mdGetName() const { return CString("Cone joint"); }

  FLOAT jt_fSwingX = 30.0f;  // degrees
  FLOAT jt_fSwingY = 30.0f;
  FLOAT jt_fTwistLimit_Lo = -30.0f;
  FLOAT jt_fTwistLimit_Hi = 30.0f;
  FLOAT jt_fStiffnessTorque = 0.0f;
  FLOAT jt_fMotorForce = 0.0f;
  FLOAT jt_fMotorVelocity = 0.0f;
};

}  // namespace DrovaneEngine
