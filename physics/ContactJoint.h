// CContactJoint: one contact between two bodies (or a body and the world) as solver rows: a
// non-penetration row with depth correction and bounce, two friction rows and, on request,
// two rolling-friction rows. It lives for one physics step in the domain's contact array.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"

namespace DrovaneEngine {

class CMaterialAttributes;

class CContactJoint : public CJoint {
  MD_DECLARE_CLASS(CContactJoint)
 public:
  CContactJoint() = default;
  CContactJoint(const CContactJoint&) = default;
  CContactJoint& operator=(const CContactJoint&) = default;

  // Links the joint to the bodies of one contact (the source may not be null; without it the
  // joint stays unlinked and adds no rows).
  void Initialize(CBody* pboSrc, CBody* pboDst, CMaterialAttributes* pmaSrc, CMaterialAttributes* pmaDst,
                  const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth, BOOL bUseRollingFriction);
  // Leaves both joint lists without waking the bodies.
  void Unlink() override;
  SLONG GetMaxm() override { return 5; }
  SLONG GetNuc() override { return 0; }
  // 0 (no source body, or separated), 1, 3 or 5 rows.
  SLONG GetJik(CClusterData& cd) override;
  // The contact's normal and friction forces, kept from one substep to the next and, through
  // the domain's match of last step's contacts, from one step to the next; friction is kept
  // as a vector in the contact plane, so it carries over when the friction directions turn.
  void StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;
  void RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;

  Vector3f jo_vPosition{0.0f, 0.0f, 0.0f};
  Vector3f jo_vNormal{0.0f, 0.0f, 0.0f};
  FLOAT jo_fDepth = 0.0f;
  CMaterialAttributes* jo_pmaSrc = nullptr;
  CMaterialAttributes* jo_pmaDst = nullptr;
  Vector3f jo_vInSrc{0.0f, 0.0f, 0.0f};
  Vector3f jo_vInDst{0.0f, 0.0f, 0.0f};
  BOOL jo_bUseRollingFriction = FALSE;

  // Warm-start state, not declared: Initialize clears it, the domain fills it from the
  // matching contact of the step before.
  SLONG cj_ctRows = 0;                           // rows of the last GetJik
  Vector3f cj_vT1{0.0f, 0.0f, 0.0f};             // its friction directions
  Vector3f cj_vT2{0.0f, 0.0f, 0.0f};
  FLOAT cj_fNormalForce = 0.0f;                  // the kept normal force
  Vector3f cj_vFrictionForce{0.0f, 0.0f, 0.0f};  // the kept friction force, in the contact plane
  BOOL cj_bHasSolution = FALSE;
  FLOAT cj_fRestoreScale = 1.0f;  // applied to the kept forces by the next restore only
};

// The contact model's switches (console settings, declared with the contact joint).
extern BOOL phy_bBouncing;
extern BOOL phy_bFrictionRandomized;
extern BOOL phy_bFrictionlessContact;
extern BOOL phy_bDepthCorrection;

}  // namespace DrovaneEngine
