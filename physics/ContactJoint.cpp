// The contact joint's rows and its declaration.
#include "physics/ContactJoint.h"

#include <algorithm>
#include <cmath>

#include "Core/MetaDeclare.h"
#include "materials/Material.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsSettings.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Turns one touching point between two bodies, or a body and the fixed world, into constraint
// rows: one that pushes the bodies apart along the normal, two for friction and optionally two
// more for rolling friction. Initialize records the point, and GetJik then rebuilds the rows from
// the current placements and velocities. RestoreJointSolutions and StoreJointSolutions carry
// forces from one solve to the next; both rely on the row count and tangents GetJik left behind,
// so it has to run before them. The switches below are registered as console settings at the end.
BOOL phy_bBouncing = 1;
BOOL phy_bFrictionRandomized = 1;
BOOL phy_bFrictionlessContact = 0;
BOOL phy_bDepthCorrection = 1;

// Without a source body the contact stays unlinked and its other fields keep their old values. A
// null destination means the fixed world, so jo_vInDst then holds the world point itself instead
// of an offset.
void CContactJoint::Initialize(CBody* pboSrc, CBody* pboDst, CMaterialAttributes* pmaSrc, CMaterialAttributes* pmaDst,
                               const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth,
                               BOOL bUseRollingFriction) {
  Unlink();
  if (pboSrc == nullptr) return;
  Link(pboSrc, pboDst);
  jo_vNormal = vNormal;
  jo_vPosition = vPoint;
  jo_fDepth = fDepth;
  jo_pmaSrc = pmaSrc;
  jo_pmaDst = pmaDst;
  jo_bUseRollingFriction = bUseRollingFriction;
  jo_vInSrc = vPoint - pboSrc->GetAbsPlacement().v;
  jo_vInDst = pboDst != nullptr ? vPoint - pboDst->GetAbsPlacement().v : vPoint;
  cj_ctRows = 0;
  cj_fNormalForce = 0.0f;
  cj_vFrictionForce = Vector3f{0.0f, 0.0f, 0.0f};
  // A reused contact must not start from the forces of its previous pair, so RestoreJointSolutions
  // does nothing until a new solution is stored.
  cj_bHasSolution = FALSE;
  cj_fRestoreScale = 1.0f;
  SetEnabled(TRUE);
}

void CContactJoint::Unlink() {
  if (jo_pboSrc == nullptr && jo_pboDst == nullptr) return;
  UnlinkInternal();
}

// Writes the rows from cl_iFirstRow on and returns how many: 0, 1, 3 or 5. The same number goes to
// cj_ctRows on each path, which the store and restore methods depend on.
SLONG CContactJoint::GetJik(CClusterData& cd) {
  CBody* pboS = jo_pboSrc;
  CBody* pboD = jo_pboDst;
  cj_ctRows = 0;
  if (pboS == nullptr) return 0;
  const INDEX M = cd.cl_iFirstRow;
  const FLOAT dt = cd.cl_fStepTime;
  // Coefficients of the pair; a side without a material takes the defaults.
  const FLOAT fMuS = jo_pmaSrc != nullptr ? jo_pmaSrc->ma_fFriction * pboS->bo_fFrictionMultiplier : 0.7071f;
  const FLOAT fMuD =
      jo_pmaDst != nullptr ? jo_pmaDst->ma_fFriction * (pboD != nullptr ? pboD->bo_fFrictionMultiplier : 1.0f) : 0.7071f;
  // The pair's value is the product of both sides, so two sides without material give 0.7071 *
  // 0.7071, about 0.5. Likewise rolling friction defaults to 0.1 * 0.1 = 0.01 and bounce to
  // 0.54772 squared, about 0.3.
  const FLOAT fMu = fMuS * fMuD;
  const FLOAT fRhoS = jo_pmaSrc != nullptr ? jo_pmaSrc->ma_fRollingFriction * pboS->bo_fFrictionMultiplier : 0.1f;
  const FLOAT fRhoD = jo_pmaDst != nullptr
                          ? jo_pmaDst->ma_fRollingFriction * (pboD != nullptr ? pboD->bo_fFrictionMultiplier : 1.0f)
                          : 0.1f;
  const FLOAT fRho = fRhoS * fRhoD;
  FLOAT fE = 0.0f;
  if (phy_bBouncing) {
    const FLOAT fES = (jo_pmaSrc != nullptr ? jo_pmaSrc->ma_fBounce : 0.54772f) * pboS->bo_fBounceMultiplier;
    FLOAT fED = jo_pmaDst != nullptr ? jo_pmaDst->ma_fBounce : 0.54772f;
    if (pboD != nullptr) fED *= pboD->bo_fBounceMultiplier;
    fE = fES * fED;
  }
  const FLOAT k = phy_fGlobalSp / dt;

  const INDEX iS = pboS->bo_iClusterIndex;
  const Vector3f ps = mthGetQuatVectFromMatrixRow(cd.cl_mPlacements, iS).v;
  const Vector3f pd = pboD != nullptr ? mthGetQuatVectFromMatrixRow(cd.cl_mPlacements, pboD->bo_iClusterIndex).v
                                      : Vector3f{0.0f, 0.0f, 0.0f};
  // The offsets follow the bodies' translation only; they are not turned with them.
  const Vector3f as = ps + jo_vInSrc;
  const Vector3f ad = pd + jo_vInDst;
  const Vector3f rs = as - ps;
  const Vector3f rd = pboD != nullptr ? ad - pd : Vector3f{0.0f, 0.0f, 0.0f};
  const Vector3f n = jo_vNormal;

  // A contact that has separated since detection adds no rows at all: a normal row left
  // behind with push-only bounds would hand its coefficients to the next joint's rows.
  FLOAT fDepth = jo_fDepth;
  if (phy_bDepthCorrection) {
    // The normal points from source to destination, so source movement along it deepens the
    // contact. With depth 0.02, a source that has since backed off by 0.03 gives -0.01 and no
    // rows; exactly zero still gets its row.
    fDepth += Dot(as - ad, n);
    if (fDepth < 0.0f) return 0;
  }
  cj_ctRows = 1;

  mthSetRowV3f(cd.cl_mJ1, M, 0, -n);
  mthSetRowV3f(cd.cl_mJ1, M, 3, Cross(rs, -n));
  if (pboD != nullptr) {
    mthSetRowV3f(cd.cl_mJ2, M, 0, n);
    mthSetRowV3f(cd.cl_mJ2, M, 3, Cross(rd, n));
  }
  // The force may only push: a positive value drives the source along -n and the destination along
  // +n.
  cd.cl_vLow[M] = 0.0f;
  cd.cl_vHigh[M] = 3e38f;
  // Penetration up to 0.015 is tolerated, and the separating speed asked for is capped at 1. With
  // k = 10, a depth of 0.035 asks for 0.2.
  cd.cl_vRhs[M] = std::min(1.0f, k * std::max(0.0f, fDepth - 0.015f));

  const Vector3f vs = mthGetV3f(cd.cl_vVelocities, 6 * iS);
  const Vector3f ws = mthGetV3f(cd.cl_vVelocities, 6 * iS + 3);
  Vector3f vd{0.0f, 0.0f, 0.0f};
  Vector3f wd{0.0f, 0.0f, 0.0f};
  if (pboD != nullptr) {
    vd = mthGetV3f(cd.cl_vVelocities, 6 * pboD->bo_iClusterIndex);
    wd = mthGetV3f(cd.cl_vVelocities, 6 * pboD->bo_iClusterIndex + 3);
  }
  if (phy_bBouncing) {
    // Relative speed along the normal, by the same coefficients as the row; negative while the
    // bodies approach.
    FLOAT vn = -Dot(n, vs) + Dot(Cross(rs, -n), ws);
    if (pboD != nullptr) vn += Dot(n, vd) + Dot(Cross(rd, n), wd);
    // Slow approaches do not bounce: at dt = 0.02 the speed must exceed 0.66. Bounce and depth
    // correction are not added; the larger one wins.
    if (-vn > 33.0f * dt) {
      const FLOAT b = -vn * fE;
      if (b > cd.cl_vRhs[M]) cd.cl_vRhs[M] = b;
    }
  }
  // Leaving here also drops the rolling rows, even if they were requested.
  if (phy_bFrictionlessContact || std::fabs(fMu) <= 1e-6f) return 1;

  Vector3f t1, t2;
  mthPlaneSpaceVectors(-n, t1, t2);
  const BOOL bRandom = phy_bFrictionRandomized && pboS->IsUsingRandomFriction() &&
                       (pboD == nullptr || pboD->IsUsingRandomFriction());
  if (bRandom) {
    const ULONG r = mthRndL();
    const FLOAT a = FLOAT(DOUBLE(r) * (1.0 / 4294967296.0)) * 6.2831855f;
    // Turns the tangent pair by a random angle within the contact plane. The second vector comes
    // out mirrored, which is harmless because the friction bounds are symmetric.
    const Vector3f t1r = std::cos(a) * t1 + std::sin(a) * t2;
    const Vector3f t2r = std::sin(a) * t1 - std::cos(a) * t2;
    t1 = t1r;
    t2 = t2r;
  } else {
    const Vector3f vcs = vs + Cross(ws, rs);
    const Vector3f vcd = vd + Cross(wd, rd);
    FLOAT c1 = Dot(t1, vcs);
    FLOAT c2 = Dot(t2, vcs);
    if (pboD != nullptr) {
      c1 -= Dot(t1, vcd);
      c2 -= Dot(t2, vcd);
    }
    // The sliding velocity within the contact plane. The first tangent is laid along it, so one
    // row opposes the slide directly; below a speed of about 0.0001 the direction is too uncertain
    // and the arbitrary tangents stay.
    const Vector3f g = c1 * t1 + c2 * t2;
    const FLOAT g2 = Dot(g, g);
    if (g2 > 1e-8f) {
      t1 = g * std::min(1.0f / std::sqrt(g2), 3e38f);
      t2 = Cross(t1, n);
    }
  }
  cj_ctRows = jo_bUseRollingFriction ? 5 : 3;
  cj_vT1 = t1;
  cj_vT2 = t2;
  const Vector3f at[2] = {t1, t2};
  for (INDEX i = 0; i < 2; i++) {
    const INDEX r = M + 1 + i;
    const Vector3f& t = at[i];
    mthSetRowV3f(cd.cl_mJ1, r, 0, t);
    mthSetRowV3f(cd.cl_mJ1, r, 3, Cross(rs, t));
    if (pboD != nullptr) {
      mthSetRowV3f(cd.cl_mJ2, r, 0, -t);
      mthSetRowV3f(cd.cl_mJ2, r, 3, -Cross(rd, t));
    }
    cd.cl_vLow[r] = -fMu;
    cd.cl_vHigh[r] = fMu;
    cd.cl_vRhs[r] = 0.0f;
    cd.cl_vRelSoftness[r] = 0.0001f;
    // Ties the friction row to this contact's normal row M.
    if (phy_bFrictionIndex) cd.cl_aiFrictionIndex[r] = M;
  }
  if (!jo_bUseRollingFriction) return 3;
  for (INDEX i = 0; i < 2; i++) {
    const INDEX r = M + 3 + i;
    const Vector3f& t = at[i];
    mthSetRowV3f(cd.cl_mJ1, r, 0, t);
    // Same tangents and linear parts as the friction rows, but with the angular parts negated and
    // fRho as the bound.
    mthSetRowV3f(cd.cl_mJ1, r, 3, -Cross(rs, t));
    if (pboD != nullptr) {
      mthSetRowV3f(cd.cl_mJ2, r, 0, -t);
      mthSetRowV3f(cd.cl_mJ2, r, 3, Cross(rd, t));
    }
    cd.cl_vLow[r] = -fRho;
    cd.cl_vHigh[r] = fRho;
    cd.cl_vRhs[r] = 0.0f;
    cd.cl_vRelSoftness[r] = 0.0001f;
    if (phy_bFrictionIndex) cd.cl_aiFrictionIndex[r] = M;
  }
  return 5;
}

// Friction is kept as a world vector, not as two row values, because the tangents may differ at
// the next solve. Rolling forces are not kept.
void CContactJoint::StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  if (cj_ctRows < 1) return;  // no rows in this substep: what was kept stays
  cj_fNormalForce = vSolution[iFirstRow];
  cj_vFrictionForce = Vector3f{0.0f, 0.0f, 0.0f};
  if (cj_ctRows >= 3) cj_vFrictionForce = vSolution[iFirstRow + 1] * cj_vT1 + vSolution[iFirstRow + 2] * cj_vT2;
  cj_bHasSolution = TRUE;
}

void CContactJoint::RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  if (!cj_bHasSolution || cj_ctRows < 1) return;
  const FLOAT f = cj_fRestoreScale;
  // The scale serves one restore only, then returns to 1; a call that leaves early does not use it
  // up.
  cj_fRestoreScale = 1.0f;
  vSolution[iFirstRow] = cj_fNormalForce * f;
  if (cj_ctRows >= 3) {
    // Projects the kept force onto the new tangents. A force stored as 3 and 4 along the old pair
    // comes back as 5 and 0 if the new first tangent lies along it.
    vSolution[iFirstRow + 1] = Dot(cj_vFrictionForce, cj_vT1) * f;
    vSolution[iFirstRow + 2] = Dot(cj_vFrictionForce, cj_vT2) * f;
  }
}

void mdDeclareContactJoint() {
  // Makes repeated calls harmless while the class is registered.
  if (CContactJoint::md_pdtDataType != nullptr && CContactJoint::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CContactJoint, "CContactJoint", 1, "CJoint", 0);
  MD_MEMBER(jo_vPosition, "Vector3f", "", "1", 0);
  MD_MEMBER(jo_vNormal, "Vector3f", "", "2", 0);
  MD_MEMBER(jo_fDepth, "FLOAT", "", "3", 0);
  MD_MEMBER(jo_pmaSrc, "CMaterialAttributes*", "", "4", 0);
  MD_MEMBER(jo_pmaDst, "CMaterialAttributes*", "", "5", 0);
  MD_MEMBER(jo_vInSrc, "Vector3f", "", "6", 0);
  MD_MEMBER(jo_vInDst, "Vector3f", "", "7", 0);
  MD_MEMBER(jo_bUseRollingFriction, "BOOL", "", "8", 0);
  MD_END_CLASS();
  // The settings are guarded separately from the class, with phy_bBouncing standing for all four,
  // so declaring the class again does not add them twice.
  if (mdFindDataByName("phy_bBouncing") == nullptr) {
    MD_SETTING(phy_bBouncing, "BOOL", DIF_CONSOLE, "");
    MD_SETTING(phy_bFrictionRandomized, "BOOL", DIF_CONSOLE, "");
    MD_SETTING(phy_bFrictionlessContact, "BOOL", DIF_CONSOLE, "");
    MD_SETTING(phy_bDepthCorrection, "BOOL", DIF_CONSOLE, "");
  }
}

}  // namespace DrovaneEngine
