// CAircraftJoint: flies its source body by three attitude limits (heading, banking, pitch) and
// three thrust rows along world axes, each a velocity motor with its own accelerating and
// decelerating force; CAircraftJointTemplate makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"

namespace DrovaneEngine {

class CAircraftJoint : public CJoint {
  MD_DECLARE_CLASS(CAircraftJoint)
 public:
  CAircraftJoint();
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 12; }
  SLONG GetNuc() override { return 0; }
  // The three limits' rows about world up, the frame's Z and its X axis, then the three thrust rows.
  SLONG GetJik(CClusterData& cd) override;
  // Wakes the bodies while a limit turns toward a new attitude or a thrust velocity is asked for.
  void ActivateBodiesIfNeeded() override;

  void SetTorques(FLOAT fHeading, FLOAT fBanking, FLOAT fPitch);
  void SetHeadingAngVelocity(FLOAT f) { jo_jolHeadingLimit.SetAngVelocity(f); }
  void SetBankingAngVelocity(FLOAT f) { jo_jolBankingLimit.SetAngVelocity(f); }
  void SetPitchAngVelocity(FLOAT f) { jo_jolPitchLimit.SetAngVelocity(f); }
  void SetHeadingAngleDesiredPosition(FLOAT f) { jo_jolHeadingLimit.SetDesiredAngPosition(f); }
  void SetBankingAngleDesiredPosition(FLOAT f) { jo_jolBankingLimit.SetDesiredAngPosition(f); }
  void SetPitchAngleDesiredPosition(FLOAT f) { jo_jolPitchLimit.SetDesiredAngPosition(f); }
  void SetBreakForces(FLOAT fFront, FLOAT fRight, FLOAT fUp);
  void SetAccelForces(FLOAT fFront, FLOAT fRight, FLOAT fUp);
  void SetFrontVelocity(FLOAT f) { jo_fFrontAxisVel = f; }
  void SetRightVelocity(FLOAT f) { jo_fRightAxisVel = f; }
  void SetUpVelocity(FLOAT f) { jo_fUpAxisVel = f; }
  // World-space axes, stored as given (not normalised).
  void SetFreedomAxes(const Vector3f& vFront, const Vector3f& vRight, const Vector3f& vUp);

  // A world file's values that are not finite are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // not read by the rows
  CJointLimit jo_jolHeadingLimit;                 // radians
  CJointLimit jo_jolBankingLimit;
  CJointLimit jo_jolPitchLimit;
  Vector3f jo_vHeadingAxis{0.0f, 1.0f, 0.0f};  // world axes of the last build
  Vector3f jo_vBankingAxis{0.0f, 0.0f, 1.0f};
  Vector3f jo_vPitchAxis{1.0f, 0.0f, 0.0f};
  // Forces and velocities start at 0, so a joint whose creator sets none pushes nothing.
  FLOAT jo_fUpAxisDeccelForce = 0.0f;
  FLOAT jo_fUpAxisAccelForce = 0.0f;
  FLOAT jo_fUpAxisVel = 0.0f;
  FLOAT jo_fFrontAxisDeccelForce = 0.0f;
  FLOAT jo_fFrontAxisAccelForce = 0.0f;
  FLOAT jo_fFrontAxisVel = 0.0f;
  Vector3f jo_vFrontAxis{0.0f, 0.0f, 1.0f};  // world space
  Vector3f jo_vRightAxis{1.0f, 0.0f, 0.0f};
  Vector3f jo_vUpAxis{0.0f, 1.0f, 0.0f};
  FLOAT jo_fRightAxisDeccelForce = 0.0f;
  FLOAT jo_fRightAxisAccelForce = 0.0f;
  FLOAT jo_fRightAxisVel = 0.0f;
  FLOAT jo_afSolution[12] = {};   // declared; the aircraft keeps no solutions
  UWORD jo_uwActiveEquation = 0;  // bits 0-2 heading, 3-5 banking, 6-8 pitch, 9 right, 10 up, 11 front
};

class CAircraftJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CAircraftJointTemplate)
 public:
  CJoint* CreateJoint() override;
  Box3f GetJointBoundingBox() override;
  CString mdGetName() const { return CString("Aircraft joint"); }
};

}  // namespace DrovaneEngine
