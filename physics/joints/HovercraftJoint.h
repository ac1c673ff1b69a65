// CHovercraftJoint: makes its source body hover on two jets that measure the ground by rays
// and push as one-sided spring-dampers, and drive by a propulsion jet and a side jet (velocity
// motors), with heading and banking limits; an airborne craft gets no rows at all.
// CHovercraftJointTemplate makes it.
#pragma once

#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"

namespace DrovaneEngine {

class CHovercraftJoint : public CJoint {
  MD_DECLARE_CLASS(CHovercraftJoint)
 public:
  CHovercraftJoint();
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 10; }
  SLONG GetNuc() override { return 0; }
  SLONG GetJik(CClusterData& cd) override;
  // The two jets as cones and the rays below them, in the craft frame.
  void RenderJoint() override;
  void ActivateBodiesIfNeeded() override;

  // One jet ray from the frame's origin moved fOffset along its Z axis, along vDir; the hit
  // distance, or fMaxDist for a miss or a craft tilted past the largest slope.
  FLOAT GetDistToGround(const Matrix34f& mFrame, FLOAT fOffset, FLOAT fMaxDist, const Vector3f& vDir);

  void SetPropulsionForce(FLOAT f) { jo_fMaxPropulsionJetForce = f; }
  void SetPropulsionVelocity(FLOAT f);
  void SetSideJetForce(FLOAT f) { jo_fMaxSideJetForce = f; }
  void SetSideJetVelocity(FLOAT f);
  void SetSpringCoefficient(FLOAT f) { jo_fc = f; }
  void SetDampingCoefficient(FLOAT f) { jo_fk = f; }
  void SetTorques(FLOAT fHeading, FLOAT fBanking);
  void SetRayCategory(IDENT id) { jo_idCategory = id; }
  BOOL IsTouchingGround() const { return jo_bTouchingGround; }

  // A world file's values that are not finite (or springs that would divide by zero) are reset,
  // with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();  // the craft frame in the source's space
  QuatVect jo_qvPosInDst = QuatVect::Identity();
  CJointLimit jo_jolHeadingLimit;              // about the craft's Y axis, radians
  CJointLimit jo_jolBankingLimit;              // about its Z axis
  Vector3f jo_vHeadingAxis{0.0f, 1.0f, 0.0f};  // world axes of the last build
  Vector3f jo_vBankingAxis{1.0f, 0.0f, 0.0f};
  FLOAT jo_fMaxFrontHeight = 1.0f;   // the front jet's ray length
  FLOAT jo_fJetFrontOffset = -1.0f;  // on the frame's Z axis
  FLOAT jo_fMaxRearHeight = 1.0f;
  FLOAT jo_fJetRearOffset = 1.0f;
  FLOAT jo_fPropulsionJetVel = 0.0f;  // along the frame's −Z axis
  FLOAT jo_fMaxPropulsionJetForce = 0.0f;
  BOOL jo_bPropulsionVelUpdated = FALSE;
  FLOAT jo_fMaxSideJetForce = 0.0f;
  FLOAT jo_fSideJetVel = 0.0f;  // along the frame's X axis
  BOOL jo_bSideJetVelUpdated = FALSE;
  FLOAT jo_fc = 60000.0f;  // the jets' spring constant
  FLOAT jo_fk = 5000.0f;   // and damping constant
  BOOL jo_bTouchingGround = FALSE;
  IDENT jo_idCategory;                   // hull category of the jet rays; invalid: all
  FLOAT jo_fMaxSlopeAngle = 1.0471976f;  // radians between the frame's Y and world up
  FLOAT jo_fFrontJetHitDist = 0.0f;      // of the last build, or the maximum height
  FLOAT jo_fRearJetHitDist = 0.0f;
  FLOAT jo_afSolution[10] = {};   // declared; the hovercraft keeps no solutions
  UWORD jo_uwActiveEquation = 0;  // bits 0-2 heading, 3-5 banking, 8 propulsion
};

class CHovercraftJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CHovercraftJointTemplate)
 public:
  CJoint* CreateJoint() override;
  void RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) override;
  Box3f GetJointBoundingBox() override;
  CString mdGetName() const { return CString("Hovercraft joint"); }

  FLOAT jt_fMaxHeightFront = 1.0f;
  FLOAT jt_fJetFrontOffset = -1.0f;
  FLOAT jt_fMaxHeightRear = 1.0f;
  FLOAT jt_fJetRearOffset = 1.0f;
  FLOAT jt_fMaxSlopeAngle = 60.0f;  // degrees
};

}  // namespace DrovaneEngine
