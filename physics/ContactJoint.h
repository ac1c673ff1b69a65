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

  Vector3f jo_vPosition{0.0f, 0.0f, 0.0f};
  Vector3f jo_vNormal{0.0f, 0.0f, 0.0f};
  FLOAT jo_fDepth = 0.0f;
  CMaterialAttributes* jo_pmaSrc = nullptr;
  CMaterialAttributes* jo_pmaDst = nullptr;
  Vector3f jo_vInSrc{0.0f, 0.0f, 0.0f};
  Vector3f jo_vInDst{0.0f, 0.0f, 0.0f};
  BOOL jo_bUseRollingFriction = FALSE;
};

// The contact model's switches (console settings, declared with the contact joint).
extern BOOL phy_bBouncing;
extern BOOL phy_bFrictionRandomized;
extern BOOL phy_bFrictionlessContact;
extern BOOL phy_bDepthCorrection;

}  // namespace DrovaneEngine
