// CTurretJoint: a gun (the source body) on its base (the destination body) at a common anchor,
// turning about the base frame's Y axis (heading) and its own X axis (pitch) within the stops
// and by the motors of two limits; CTurretJointTemplate makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"

namespace DrovaneEngine {

class CTurretJoint : public CJoint {
  MD_DECLARE_CLASS(CTurretJoint)
 public:
  CTurretJoint();
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 10; }
  SLONG GetNuc() override { return 4; }
  // The wheel's rows without suspension or softness, at a gain of 0.2 per substep.
  SLONG GetJik(CClusterData& cd) override;

  void SetForces(FLOAT fHeading, FLOAT fPitch);
  void SetVelocities(FLOAT fHeading, FLOAT fPitch);

  // A world file's limits that are not finite are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();  // in the gun's space
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // in the base's space, or the world
  CJointLimit jo_jolAxisLimit[2];                 // [0] heading, [1] pitch; radians
  FLOAT jo_afSolution[10] = {};                   // declared; the turret keeps no solutions
  UWORD jo_uwActiveEquation = 0;                  // bits 0-3 fixed rows, 4-6 heading limit, 7-9 pitch limit
};

class CTurretJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CTurretJointTemplate)
 public:
  CJoint* CreateJoint() override;
  void RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) override;
  Box3f GetJointBoundingBox() override;
  CString mdGetName() const { return CString("Turret joint"); }

  FLOAT jt_fLimitLo_H = -185.0f;  // degrees
  FLOAT jt_fLimitHi_H = 185.0f;
  FLOAT jt_fLimitLo_P = -10.0f;
  FLOAT jt_fLimitHi_P = 10.0f;
};

}  // namespace DrovaneEngine
