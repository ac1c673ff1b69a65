// CWheelJoint: a wheel (the source body) on its vehicle (the destination body), spinning about
// its own X axis (driving) and turning about the vehicle frame's Y axis (steering), its anchor
// held on a spring-damper along world Y; CWheelJointTemplate makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"

namespace DrovaneEngine {

class CWheelJoint : public CJoint {
  MD_DECLARE_CLASS(CWheelJoint)
 public:
  CWheelJoint();
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 10; }
  SLONG GetNuc() override { return 4; }
  // Three anchor rows (the Y row sprung), the perpendicularity row and both limits' rows.
  SLONG GetJik(CClusterData& cd) override;
  // A line along each axis of the last build.
  void RenderJoint() override;
  // Steers to the heading of the rotation and drives to the pitch of its inverse.
  void SetDesiredPosition(const QuatVect& qvRel) override;
  void ActivateBodiesIfNeeded() override;
  // Only the four fixed rows are warm-started.
  void StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;
  void RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;

  // Stops in degrees, kept (and read back) in radians.
  void SetSteeringLimits(FLOAT fLo, FLOAT fHi);
  void SetDrivingLimits(FLOAT fLo, FLOAT fHi);
  void GetSteeringLimits(FLOAT& fLo, FLOAT& fHi) const;
  void GetDrivingLimits(FLOAT& fLo, FLOAT& fHi) const;
  void SetForces(FLOAT fSteer, FLOAT fDrive);
  void SetVelocities(FLOAT fSteer, FLOAT fDrive);
  void SetSuspension(FLOAT fC, FLOAT fK);

  // A world file's stops, forces and suspension constants that are not finite, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();  // in the wheel's space
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // in the vehicle's space, or the world
  CJointLimit jo_jolSteerLimit;                   // radians
  CJointLimit jo_jolDriveLimit;                   // radians
  Vector3f jo_avAxes[2] = {};                     // world axes of the last build: steering, driving
  FLOAT jo_fc = 10000.0f;                         // suspension spring constant
  FLOAT jo_fk = 5000.0f;                          // suspension damping constant
  FLOAT jo_fSpringOffset = 0.2f;                  // rest offset along world Y, metres
  BOOL jo_bFixedSuspension = FALSE;               // TRUE: the Y row is rigid
  FLOAT jo_afSolution[10] = {};                   // warm start of rows 0-3
  UWORD jo_uwActiveEquation = 0;  // bits 0-3 fixed rows, 4-6 steering limit, 7-9 driving limit
};

class CWheelJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CWheelJointTemplate)
 public:
  CJoint* CreateJoint() override;
  void RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) override;
  Box3f GetJointBoundingBox() override;
  CString mdGetName() const { return CString("Wheel joint"); }

  FLOAT jt_fLimitLo_Steer = -185.0f;  // degrees
  FLOAT jt_fLimitHi_Steer = 185.0f;
  FLOAT jt_fLimitLo_Drive = -185.0f;
  FLOAT jt_fLimitHi_Drive = 185.0f;
  FLOAT jt_fc = 10000.0f;
  FLOAT jt_fk = 5000.0f;
  FLOAT jt_fSpringOffset = 0.2f;
  BOOL jt_bFixedSuspension = FALSE;
};

}  // namespace DrovaneEngine
