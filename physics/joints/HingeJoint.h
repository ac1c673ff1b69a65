// CHingeJoint: the source body turns relative to the destination body (or the world) about one
// axis through the joint point, between the stops of its limit; CHingeJointTemplate makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MathN.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"

namespace DrovaneEngine {

class CHingeJoint : public CJoint {
  MD_DECLARE_CLASS(CHingeJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 8; }
  SLONG GetNuc() override { return 5; }
  // The point block, two rows turning the axes into line and the limit's rows (5 to 8).
  SLONG GetJik(CClusterData& cd) override;
  // Drives the limit's motor to the hinge angle of the relative rotation and wakes the bodies.
  void SetDesiredPosition(const QuatVect& qvRel) override;
  void ActivateBodiesIfNeeded() override;
  void StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;
  void RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;

  // Stops in degrees; kept in radians.
  void SetLimits(FLOAT fLo, FLOAT fHi);
  void GetLimits(FLOAT& fLo, FLOAT& fHi) const;
  // The hinge angle in [0, 2π) from the bodies' rows of the cluster placements.
  FLOAT GetHingeAngle(const CMatrix& mPlacements) const;
  // The hinge angle in [0, 2π) for a rotation of the destination body relative to the source.
  FLOAT GetHingeAngleInternal(const Quaternion4f& qRel) const;

  // A world file's limit values that are not finite are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();  // the joint frame in the source body's space
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // in the destination body's space, or the world
  CJointLimit jo_jolAxisLimit;                    // stops in radians
  FLOAT jo_afSolution[8] = {};                    // warm start of rows 0-4
  UWORD jo_uwActiveEquation = 0;  // bits 0-2 point rows, 3-4 axis rows, 5-7 friction, stop, motor
};

class CHingeJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CHingeJointTemplate)
 public:
  CJoint* CreateJoint() override;
  void RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) override;
  CString mdGetName() const { return CString("Hinge joint"); }

  FLOAT jt_fLoLimit = -185.0f;  // degrees; more than a full turn apart: no stops
  FLOAT jt_fHiLimit = 185.0f;
};

}  // namespace DrovaneEngine
