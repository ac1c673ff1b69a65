// Box-box, capsule-capsule, capsule-sphere and capsule-box.
#include "collision/colliders/BoxColliders.h"

#include <cmath>
#include <utility>

#include "Core/Geometry.h"
#include "Core/Profile.h"
#include "collision/ColliderRegistry.h"
#include "collision/colliders/NarrowGeometry.h"
#include "collision/colliders/PairColliders_local.h"
#include "collision/hulls/PrimitiveHull.h"
#include "materials/Material.h"

namespace DrovaneEngine {

namespace {

using cldpair::Column;
using cldpair::CountPair;
using cldpair::Emit;
using cldpair::RollingFlags;

constexpr FLOAT CLD_NOLIMIT = 3e38f;
// How far a box-box contact point may lie outside the incident box (well inside what a
// contact's point is allowed off its shapes).
constexpr FLOAT CLD_LIFT_MARGIN = 0.005f;
constexpr FLOAT CLD_MINAXIS2 = 0.000001f;
// How much shallower than every face's an edge pair's overlap must be besides the 2 %.
constexpr FLOAT CLD_EDGE_MARGIN = 0.0001f;
// Face contacts whose depths spread less than this are flat: they get one depth.
constexpr FLOAT CLD_FLAT_SPREAD = 0.001f;
constexpr INDEX CLD_BOXCLIP_MAX = 9;  // a square clipped by five planes: at most 4 + 5 corners

// The axis with the largest |projection|, and the other two in increasing order.
void LargestAxis(const FLOAT (&p)[3], INDEX& k, INDEX& u, INDEX& v) {
  const FLOAT a0 = std::fabs(p[0]);
  const FLOAT a1 = std::fabs(p[1]);
  const FLOAT a2 = std::fabs(p[2]);
  if (a1 <= a0) {
    k = a2 < a0 ? 0 : 2;
  } else {
    k = a2 < a1 ? 1 : 2;
  }
  u = k == 0 ? 1 : 0;
  v = k == 2 ? 1 : 2;
}

// ---------------------------------------------------------------------------------------------
// Box and box.

struct BoxPairState {
  FLOAT bp_fBestOverlap = CLD_NOLIMIT;
  INDEX bp_iBestAxis = 0;
  Vector3f bp_vBestNormal{0.0f, 0.0f, 0.0f};
  Vector3f bp_vD{0.0f, 0.0f, 0.0f};
  FLOAT bp_C[3][3] = {};
  Vector3f bp_aA[3];
  Vector3f bp_aB[3];
  Vector3f bp_vCA, bp_vCB;
  FLOAT bp_hA[3];
  FLOAT bp_hB[3];

  void SetUp(CPrimitiveHull* phuA, CPrimitiveHull* phuB) {
    const Matrix33f mA = phuA->GetRotationMatrix();
    const Matrix33f mB = phuB->GetRotationMatrix();
    bp_vCA = phuA->as_qvAbsPlacement.v;
    bp_vCB = phuB->as_qvAbsPlacement.v;
    const CPrimitiveDesc& pdA = phuA->hu_pdPrimitive;
    const CPrimitiveDesc& pdB = phuB->hu_pdPrimitive;
    bp_hA[0] = std::fabs(pdA.pd_fSizeX) * 0.5f;
    bp_hA[1] = std::fabs(pdA.pd_fSizeY) * 0.5f;
    bp_hA[2] = std::fabs(pdA.pd_fSizeZ) * 0.5f;
    bp_hB[0] = std::fabs(pdB.pd_fSizeX) * 0.5f;
    bp_hB[1] = std::fabs(pdB.pd_fSizeY) * 0.5f;
    bp_hB[2] = std::fabs(pdB.pd_fSizeZ) * 0.5f;
    for (INDEX k = 0; k < 3; k++) {
      bp_aA[k] = Column(mA, k);
      bp_aB[k] = Column(mB, k);
    }
    bp_vD = bp_vCB - bp_vCA;
    for (INDEX i = 0; i < 3; i++) {
      for (INDEX j = 0; j < 3; j++) {
        bp_C[i][j] = Dot(bp_aA[i], bp_aB[j]);
      }
    }
  }

  BOOL TestFaceAxis(FLOAT fRadius, FLOAT fDistance, const Vector3f& vAxis, INDEX iAxis) {
    const FLOAT o = fRadius - std::fabs(fDistance);
    if (o < 0.0f) {
      return FALSE;
    }
    if (o < bp_fBestOverlap) {
      bp_fBestOverlap = o;
      bp_iBestAxis = iAxis;
      bp_vBestNormal = fDistance < 0.0f ? -vAxis : vAxis;
    }
    return TRUE;
  }

  BOOL TestEdgeAxis(FLOAT fRadius, FLOAT fDistance, const Vector3f& vAxis, INDEX iAxis) {
    const FLOAT m = std::sqrt(Dot(vAxis, vAxis));
    if (m <= 0.0f) {
      return TRUE;
    }
    const FLOAT o = fRadius - std::fabs(fDistance);
    if (o < 0.0f) {
      return FALSE;
    }
    // An edge axis must beat the faces by 2 % and by CLD_EDGE_MARGIN, so resting boxes keep
    // their face contacts: for boxes lying square on each other an edge pair's cross product
    // is a face normal, and at a shallow overlap the rounding of its longer sum alone beats
    // the 2 % (the contact then flips between one edge point and the face's corners).
    if (1.02f * (o / m) + CLD_EDGE_MARGIN < bp_fBestOverlap) {
      bp_fBestOverlap = o / m;
      bp_iBestAxis = iAxis;
      const Vector3f vUnit = vAxis / m;
      bp_vBestNormal = fDistance < 0.0f ? -vUnit : vUnit;
    }
    return TRUE;
  }

  BOOL FindSeparatingAxis() {
    FLOAT adA[3];
    for (INDEX i = 0; i < 3; i++) {
      adA[i] = Dot(bp_aA[i], bp_vD);
    }
    for (INDEX i = 0; i < 3; i++) {
      const Vector3f& L = bp_aA[i];
      if (Dot(L, L) <= CLD_MINAXIS2) continue;
      const FLOAT r = bp_hA[i] + std::fabs(bp_C[i][0]) * bp_hB[0] + std::fabs(bp_C[i][1]) * bp_hB[1] +
                      std::fabs(bp_C[i][2]) * bp_hB[2];
      if (!TestFaceAxis(r, adA[i], L, 1 + i)) return FALSE;
    }
    for (INDEX j = 0; j < 3; j++) {
      const Vector3f& L = bp_aB[j];
      if (Dot(L, L) <= CLD_MINAXIS2) continue;
      const FLOAT r = bp_hB[j] + std::fabs(bp_C[0][j]) * bp_hA[0] + std::fabs(bp_C[1][j]) * bp_hA[1] +
                      std::fabs(bp_C[2][j]) * bp_hA[2];
      if (!TestFaceAxis(r, Dot(bp_vD, L), L, 4 + j)) return FALSE;
    }
    for (INDEX i = 0; i < 3; i++) {
      const INDEX i1 = (i + 1) % 3;
      const INDEX i2 = (i + 2) % 3;
      for (INDEX j = 0; j < 3; j++) {
        const INDEX j1 = (j + 1) % 3;
        const INDEX j2 = (j + 2) % 3;
        const Vector3f L = Cross(bp_aA[i], bp_aB[j]);
        if (Dot(L, L) <= CLD_MINAXIS2) continue;
        const FLOAT r = bp_hA[i1] * std::fabs(bp_C[i2][j]) + bp_hA[i2] * std::fabs(bp_C[i1][j]) +
                        bp_hB[j1] * std::fabs(bp_C[i][j2]) + bp_hB[j2] * std::fabs(bp_C[i][j1]);
        const FLOAT s = adA[i2] * bp_C[i1][j] - adA[i1] * bp_C[i2][j];
        if (!TestEdgeAxis(r, s, L, 7 + 3 * i + j)) return FALSE;
      }
    }
    return TRUE;
  }

  // More than four clipped points (faces turned against each other cut corners into edge
  // crossings) keep, in place, the four that reach furthest toward the reference face's
  // corners: one per corner, in the face's own axes, so the same corners of a resting box are
  // found from step to step, whichever way it turns by a hair, and its contacts' forces carry
  // over. The deepest point is kept too when it lies deeper than those by more than
  // CLD_FLAT_SPREAD, so the contacts still hold the whole overlap. All of them are clipped
  // points, so they lie on both boxes.
  static INDEX KeepCorners(Vector3f* av, INDEX ct, const Vector3f& vT1, const Vector3f& vT2, FLOAT fH1, FLOAT fH2,
                           const Vector3f& vN) {
    if (ct <= 4) return ct;
    const FLOAT f1 = fH1 > 0.0f ? 1.0f / fH1 : 1.0f;
    const FLOAT f2 = fH2 > 0.0f ? 1.0f / fH2 : 1.0f;
    static const FLOAT _afSign[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    INDEX aiPick[5];
    INDEX ctPick = 0;
    for (const auto& afSign : _afSign) {
      INDEX iBest = 0;
      FLOAT fBest = -CLD_NOLIMIT;
      for (INDEX i = 0; i < ct; i++) {
        const FLOAT f = afSign[0] * f1 * Dot(av[i], vT1) + afSign[1] * f2 * Dot(av[i], vT2);
        if (f > fBest) {  // of equals, the first
          fBest = f;
          iBest = i;
        }
      }
      BOOL bSeen = FALSE;
      for (INDEX q = 0; q < ctPick; q++) bSeen = bSeen || aiPick[q] == iBest;
      if (!bSeen) aiPick[ctPick++] = iBest;
    }
    // Depth grows against vN: the deepest point has the least height along it.
    INDEX iDeepest = 0;
    for (INDEX i = 1; i < ct; i++) {
      if (Dot(av[i], vN) < Dot(av[iDeepest], vN)) iDeepest = i;
    }
    FLOAT fPicked = CLD_NOLIMIT;
    for (INDEX q = 0; q < ctPick; q++) fPicked = std::fmin(fPicked, Dot(av[aiPick[q]], vN));
    if (Dot(av[iDeepest], vN) < fPicked - CLD_FLAT_SPREAD) aiPick[ctPick++] = iDeepest;
    // In the polygon's order, so the emitted contacts keep the clip's winding.
    for (INDEX q = 1; q < ctPick; q++) {
      for (INDEX r = q; r > 0 && aiPick[r - 1] > aiPick[r]; r--) std::swap(aiPick[r - 1], aiPick[r]);
    }
    for (INDEX q = 0; q < ctPick; q++) av[q] = av[aiPick[q]];
    return ctPick;
  }

  // The incident face clipped to the reference face's sides; the points relative to the
  // reference centre.
  // afLift[i] is how far point i may move along vN and stay in the incident box.
  INDEX ClipFaceContacts(Vector3f* avPoint, FLOAT* afDepth, FLOAT* afLift, Vector3f& vRefCentre, Vector3f& vN) {
    const BOOL bRefA = bp_iBestAxis <= 3;
    const INDEX iFace = bRefA ? bp_iBestAxis - 1 : bp_iBestAxis - 4;
    vN = bRefA ? bp_vBestNormal : -bp_vBestNormal;
    const Vector3f* aRef = bRefA ? bp_aA : bp_aB;
    const Vector3f* aInc = bRefA ? bp_aB : bp_aA;
    const FLOAT* hRef = bRefA ? bp_hA : bp_hB;
    const FLOAT* hInc = bRefA ? bp_hB : bp_hA;
    vRefCentre = bRefA ? bp_vCA : bp_vCB;
    const Vector3f vIncCentre = bRefA ? bp_vCB : bp_vCA;
    const FLOAT p[3] = {Dot(vN, aInc[0]), Dot(vN, aInc[1]), Dot(vN, aInc[2])};
    INDEX k, u, v;
    LargestAxis(p, k, u, v);
    Vector3f c = vIncCentre - vRefCentre;
    c = p[k] <= 0.0f ? c + aInc[k] * hInc[k] : c - aInc[k] * hInc[k];
    const Vector3f vU = aInc[u] * hInc[u];
    const Vector3f vV = aInc[v] * hInc[v];
    Vector3f av0[CLD_BOXCLIP_MAX] = {c + vU - vV, c - vU - vV, c - vU + vV, c + vU + vV};
    Vector3f av1[CLD_BOXCLIP_MAX];
    INDEX ct = 4;
    const INDEX t1 = iFace == 0 ? 1 : 0;
    const INDEX t2 = iFace == 2 ? 1 : 2;
    const Vector3f& vT1 = aRef[t1];
    const Vector3f& vT2 = aRef[t2];
    const Plane4f apl[5] = {
        {-vN.x, -vN.y, -vN.z, hRef[iFace] + 0.01f}, {vT1.x, vT1.y, vT1.z, hRef[t1]},
        {-vT1.x, -vT1.y, -vT1.z, hRef[t1]},          {vT2.x, vT2.y, vT2.z, hRef[t2]},
        {-vT2.x, -vT2.y, -vT2.z, hRef[t2]},
    };
    Vector3f* pvIn = av0;
    Vector3f* pvOut = av1;
    for (const Plane4f& pl : apl) {
      INDEX ctOut;
      cldClipPolygonByPlane(pvIn, ct, pvOut, ctOut, pl);
      ct = ctOut;
      std::swap(pvIn, pvOut);
    }
    ct = KeepCorners(pvIn, ct, vT1, vT2, hRef[t1], hRef[t2], vN);
    FLOAT fMin = CLD_NOLIMIT;
    FLOAT fMax = -CLD_NOLIMIT;
    const Vector3f vIncRel = vIncCentre - vRefCentre;
    for (INDEX i = 0; i < ct; i++) {
      avPoint[i] = pvIn[i];
      afDepth[i] = hRef[iFace] - Dot(vN, pvIn[i]);
      // Where the line from the point along vN leaves the incident box: a point of the
      // incident face moved along vN leaves a thin or tilted box through its sides. The box
      // is taken CLD_LIFT_MARGIN larger, so that the corners of a box resting a hair off
      // level keep their halfway points (a corner leaves the exact box at once, and points
      // flipping between there and halfway as the tilt changes sign keep a stack awake).
      FLOAT fLift = CLD_NOLIMIT;
      for (INDEX k = 0; k < 3; k++) {
        const FLOAT l = Dot(pvIn[i] - vIncRel, aInc[k]);
        const FLOAT d = p[k];
        if (d > 0.000001f) {
          fLift = std::fmin(fLift, (hInc[k] + CLD_LIFT_MARGIN - l) / d);
        } else if (d < -0.000001f) {
          fLift = std::fmin(fLift, (-hInc[k] - CLD_LIFT_MARGIN - l) / d);
        }
      }
      afLift[i] = std::fmax(fLift, 0.0f);
      fMin = std::fmin(fMin, afDepth[i]);
      fMax = std::fmax(fMax, afDepth[i]);
    }
    // A flat resting contact gets equal depths, so the solver pushes it evenly.
    if (ct > 0 && fMax - fMin < CLD_FLAT_SPREAD) {
      for (INDEX i = 0; i < ct; i++) {
        afDepth[i] = (fMax + fMin) / 2.0f;
      }
    }
    return ct;
  }

  void GetEdgeContactPoint(Vector3f& vPoint) const {
    const INDEX i = (bp_iBestAxis - 7) / 3;
    const INDEX j = (bp_iBestAxis - 7) % 3;
    // The centres of the two crossing edges; the closest points are kept on the edges, so
    // that the point lies on both boxes also where the edges' lines cross beyond an end.
    Vector3f pA = bp_vCA;
    Vector3f pB = bp_vCB;
    for (INDEX k = 0; k < 3; k++) {
      if (k != i) pA += bp_aA[k] * (Dot(bp_aA[k], bp_vBestNormal) > 0.0f ? bp_hA[k] : -bp_hA[k]);
      if (k != j) pB += bp_aB[k] * (Dot(bp_aB[k], bp_vBestNormal) <= 0.0f ? bp_hB[k] : -bp_hB[k]);
    }
    FLOAT t, u;
    cldGetClosestLinePoints(pA, bp_aA[i], pB, bp_aB[j], t, u);
    t = std::fmax(std::fmin(t, bp_hA[i]), -bp_hA[i]);
    u = std::fmax(std::fmin(u, bp_hB[j]), -bp_hB[j]);
    // Between the two edge points, shifted along the normal by half their gap there: for
    // edges whose closest points lie within both, that is A's edge point, as the overlap
    // places it; for a crossing beyond an edge's end it stays between the edges.
    const Vector3f qa = pA + bp_aA[i] * t;
    const Vector3f qb = pB + bp_aB[j] * u;
    vPoint = (qa + qb) / 2.0f + bp_vBestNormal * (Dot(qa - qb, bp_vBestNormal) / 2.0f);
  }
};

}  // namespace

void cldCollideBoxBox(CPrimitiveHull* phuA, CPrimitiveHull* phuB) {
  BoxPairState bp;
  bp.SetUp(phuA, phuB);
  if (!bp.FindSeparatingAxis() || bp.bp_iBestAxis == 0) {
    return;
  }
  CountPair();
  cld_bHullsIntersect = TRUE;
  if (cld_bDoNotGenerateContacts) {
    return;
  }
  phuA->SetTested();
  phuB->SetTested();
  if (bp.bp_iBestAxis <= 6) {
    Vector3f avPoint[CLD_BOXCLIP_MAX];
    FLOAT afDepth[CLD_BOXCLIP_MAX];
    FLOAT afLift[CLD_BOXCLIP_MAX];
    Vector3f vRef, vN;
    const INDEX ct = bp.ClipFaceContacts(avPoint, afDepth, afLift, vRef, vN);
    Vector3f vNormal = bp.bp_vBestNormal;
    // Near-vertical normals snap to exactly up or down, so stacks settle without drifting.
    const Vector3f vUp{0.0f, 1.0f, 0.0f};
    if (Dot(vNormal - vUp, vNormal - vUp) <= 0.01f) {
      vNormal = vUp;
    } else if (Dot(vNormal + vUp, vNormal + vUp) <= 0.01f) {
      vNormal = -vUp;
    }
    for (INDEX i = 0; i < ct; i++) {
      // Halfway between the incident point and the reference face, but never out of the
      // incident box: a contact point lies in both boxes.
      const FLOAT fDepth = std::fmax(afDepth[i], 0.0f);
      const Vector3f vPoint = vRef + avPoint[i] + vN * std::fmin(fDepth / 2.0f, afLift[i]);
      if (!Emit(phuA, phuB, vPoint, vNormal, fDepth, 0)) {
        return;
      }
    }
  } else {
    Vector3f vPoint;
    bp.GetEdgeContactPoint(vPoint);
    Emit(phuA, phuB, vPoint, bp.bp_vBestNormal, bp.bp_fBestOverlap, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Capsules.

namespace {

// A capsule's frame: axis along local y; s is the half length of the inner segment. A capsule
// shorter than its diameter is a sphere (s = 0), never a segment with swapped ends.
struct CCapsule {
  Matrix33f cp_m;
  Vector3f cp_vCentre;
  Vector3f cp_vAxis;
  FLOAT cp_fRadius;
  FLOAT cp_fLength;
  FLOAT cp_fHalf;
  Vector3f cp_v0, cp_v1;

  void SetUp(CPrimitiveHull* phu) {
    cp_m = phu->GetRotationMatrix();
    cp_vCentre = phu->as_qvAbsPlacement.v;
    cp_vAxis = Column(cp_m, 1);
    cp_fRadius = std::fabs(phu->hu_pdPrimitive.pd_fSizeX * 0.5f);
    cp_fLength = std::fabs(phu->hu_pdPrimitive.pd_fSizeY);
    cp_fHalf = std::fmax(cp_fLength / 2.0f - cp_fRadius, 0.0f);
    cp_v0 = cp_vCentre - cp_vAxis * cp_fHalf;
    cp_v1 = cp_vCentre + cp_vAxis * cp_fHalf;
  }
  Vector3f ToLocal(const Vector3f& v) const { return Transpose(cp_m) * (v - cp_vCentre); }
  Vector3f ToWorld(const Vector3f& v) const { return cp_m * v + cp_vCentre; }
};

struct CapsulePairState {
  INDEX cps_iBestAxis = 0;
  FLOAT cps_fBestOverlap = CLD_NOLIMIT;
  FLOAT cps_fExtA = 0.0f;
  FLOAT cps_fExtB = 0.0f;
  Vector3f cps_vPoint{0.0f, 0.0f, 0.0f};
  Vector3f cps_vNormal{0.0f, 0.0f, 0.0f};
  Vector3f cps_vD{0.0f, 0.0f, 0.0f};
  FLOAT cps_fBestEndDistance2 = CLD_NOLIMIT;  // |P - Q|² of the best end-to-end axis
  CCapsule cps_A, cps_B;

  void SetUp(CPrimitiveHull* phuA, CPrimitiveHull* phuB) {
    cps_A.SetUp(phuA);
    cps_B.SetUp(phuB);
    cps_vD = cps_A.cp_vCentre - cps_B.cp_vCentre;
  }

  // fLen and fInv are |vAxis| and 1 / |vAxis|, taken for all axes ahead (see below).
  BOOL TestAxis(const Vector3f& vAxis, INDEX iAxis, FLOAT fLen, FLOAT fInv) {
    if (fLen < 0.00001f) {
      return TRUE;
    }
    const Vector3f L = vAxis * fInv;
    const FLOAT fExtA = cps_A.cp_fHalf * std::fabs(Dot(vAxis, cps_A.cp_vAxis)) * fInv + cps_A.cp_fRadius;
    const FLOAT fExtB = cps_B.cp_fHalf * std::fabs(Dot(vAxis, cps_B.cp_vAxis)) * fInv + cps_B.cp_fRadius;
    const FLOAT p = Dot(vAxis, cps_vD) * fInv;
    if (std::fabs(p) > fExtA + fExtB) {
      return FALSE;
    }
    // Ties keep the earlier axis, except that between two end-to-end axes the nearer pair of
    // ends wins: capsules end to end along one line tie on all four, and only the facing ends
    // put the contact between the caps.
    const FLOAT o = fExtA + fExtB - std::fabs(p);
    const BOOL bNearerEnds = iAxis >= 2 && iAxis <= 5 && cps_iBestAxis >= 2 && cps_iBestAxis <= 5 &&
                             std::fabs(o - cps_fBestOverlap) <= 0.00001f && Dot(vAxis, vAxis) < cps_fBestEndDistance2;
    if (iAxis >= 2 && iAxis <= 5 && (o < cps_fBestOverlap || bNearerEnds)) {
      cps_fBestEndDistance2 = Dot(vAxis, vAxis);
    }
    if (o < cps_fBestOverlap || bNearerEnds) {
      cps_fBestOverlap = o;
      cps_iBestAxis = iAxis;
      cps_fExtA = fExtA;
      cps_fExtB = fExtB;
      cps_vNormal = p > 0.0f ? -L : L;
    }
    return TRUE;
  }

  BOOL FindSeparatingAxis() {
    const CCapsule& A = cps_A;
    const CCapsule& B = cps_B;
    const Vector3f aL[9] = {
        Cross(A.cp_vAxis, B.cp_vAxis),
        A.cp_v0 - B.cp_v0,
        A.cp_v0 - B.cp_v1,
        A.cp_v1 - B.cp_v0,
        A.cp_v1 - B.cp_v1,
        Cross(Cross(A.cp_v0 - B.cp_vCentre, B.cp_vAxis), B.cp_vAxis),
        Cross(Cross(A.cp_v1 - B.cp_vCentre, B.cp_vAxis), B.cp_vAxis),
        Cross(Cross(B.cp_v0 - A.cp_vCentre, A.cp_vAxis), A.cp_vAxis),
        Cross(Cross(B.cp_v1 - A.cp_vCentre, A.cp_vAxis), A.cp_vAxis),
    };
    // The roots and divisions of all nine axes first: independent of each other they overlap
    // in the pipeline, where taken axis by axis each waited for the one before.
    FLOAT afLen2[9], afLen[9], afInv[9];
    for (INDEX i = 0; i < 9; i++) {
      afLen2[i] = Dot(aL[i], aL[i]);
    }
    for (INDEX i = 0; i < 9; i++) {
      afLen[i] = std::sqrt(afLen2[i]);
    }
    for (INDEX i = 0; i < 9; i++) {
      afInv[i] = 1.0f / afLen[i];
    }
    for (INDEX i = 0; i < 9; i++) {
      if (afLen2[i] <= CLD_MINAXIS2) {
        continue;
      }
      if (!TestAxis(aL[i], i + 1, afLen[i], afInv[i])) {
        return FALSE;
      }
    }
    return TRUE;
  }

  void SetContactBetweenPoints(const Vector3f& vP, FLOAT fRP, const Vector3f& vQ, FLOAT fRQ, BOOL bPOnA) {
    const FLOAT f = (std::sqrt(Dot(vP - vQ, vP - vQ)) + fRP - fRQ) / 2.0f;
    cps_vPoint = bPOnA ? vP + cps_vNormal * f : vP - cps_vNormal * f;
  }

  // Segment (in the capsule's frame) against its cylinder; 0 or 2 points.
  static INDEX ClipSegmentToCylinder(const Vector3f& vStart, const Vector3f& vEnd, FLOAT R, Vector3f* avOut) {
    const FLOAT R2 = R * R;
    if (vStart.x * vStart.x + vStart.z * vStart.z < R2 && vEnd.x * vEnd.x + vEnd.z * vEnd.z < R2) {
      avOut[0] = vStart;
      avOut[1] = vEnd;
      return 2;
    }
    Vector3f D = vEnd - vStart;
    const FLOAT H = std::sqrt(D.x * D.x + D.z * D.z);
    if (H > 0.00001f) {
      D = D / H;
    }
    const FLOAT t0 = -(vStart.x * D.x + vStart.z * D.z);
    const FLOAT qx = vStart.x + D.x * t0;
    const FLOAT qz = vStart.z + D.z * t0;
    const FLOAT q2 = qx * qx + qz * qz;
    if (q2 > R2) {
      return 0;
    }
    const FLOAT k = std::sqrt(R2 - q2);
    const FLOAT tIn = std::fmax(t0 - k, 0.0f);
    const FLOAT tOut = std::fmin(t0 + k, H);
    if (tOut < tIn) {
      return 0;
    }
    avOut[0] = vStart + D * tIn;
    avOut[1] = vStart + D * tOut;
    return 2;
  }

  // The surface line of capsule P facing capsule Q (along vToward), clipped to Q's cylinder.
  static INDEX ClipSurfaceLine(const CCapsule& P, const CCapsule& Q, const Vector3f& vToward, Vector3f* avOut) {
    const Vector3f vPerp = cldNormalised(vToward - P.cp_vAxis * Dot(vToward, P.cp_vAxis));
    const Vector3f vMid = P.cp_vCentre + vPerp * P.cp_fRadius;
    // The line runs along the inner segment only: beyond it the caps curve away, and points
    // there would lie off the capsule.
    Vector3f vS = Q.ToLocal(vMid - P.cp_vAxis * P.cp_fHalf);
    Vector3f vE = Q.ToLocal(vMid + P.cp_vAxis * P.cp_fHalf);
    // Clipped to Q's cylinder between its caps' centres: in the corners of the full slab
    // the caps are round, and points there would lie off Q.
    const FLOAT h = Q.cp_fHalf;
    if (!cldClipSegmentByPlane(vS, vE, Plane4f{0.0f, 1.0f, 0.0f, h}) ||
        !cldClipSegmentByPlane(vS, vE, Plane4f{0.0f, -1.0f, 0.0f, h})) {
      return 0;
    }
    const INDEX ct = ClipSegmentToCylinder(vS, vE, Q.cp_fRadius, avOut);
    for (INDEX i = 0; i < ct; i++) {
      avOut[i] = Q.ToWorld(avOut[i]);
    }
    return ct;
  }

  void EmitCrossingContacts(CPrimitiveHull* phuA, CPrimitiveHull* phuB) {
    Vector3f av[2];
    INDEX ct = ClipSurfaceLine(cps_A, cps_B, cps_vNormal, av);
    Vector3f vCentre = cps_B.cp_vCentre;
    FLOAT fExt = cps_fExtB;
    if (ct == 0) {
      ct = ClipSurfaceLine(cps_B, cps_A, -cps_vNormal, av);
      vCentre = cps_A.cp_vCentre;
      fExt = cps_fExtA;
    }
    const ULONG ulFlags = RollingFlags(phuA, phuB);
    if (ct == 0) {
      // The crossing lies by the caps: one contact between the segments' closest points.
      FLOAT tA, tB;
      cldGetClosestLinePoints(cps_A.cp_vCentre, cps_A.cp_vAxis, cps_B.cp_vCentre, cps_B.cp_vAxis, tA, tB);
      tA = std::fmax(std::fmin(tA, cps_A.cp_fHalf), -cps_A.cp_fHalf);
      const Vector3f vQ = mthGetClosestPointOnEdge(cps_B.cp_v0, cps_B.cp_v1, cps_A.cp_vCentre + cps_A.cp_vAxis * tA);
      const Vector3f vP = mthGetClosestPointOnEdge(cps_A.cp_v0, cps_A.cp_v1, vQ);
      SetContactBetweenPoints(vP, cps_A.cp_fRadius, vQ, cps_B.cp_fRadius, TRUE);
      Emit(phuA, phuB, cps_vPoint, cps_vNormal, cps_fBestOverlap, ulFlags);
      return;
    }
    for (INDEX i = 0; i < ct; i++) {
      const FLOAT fDepth = std::fmax(fExt - std::fabs(Dot(av[i] - vCentre, cps_vNormal)), 0.0f);
      if (!Emit(phuA, phuB, av[i], cps_vNormal, fDepth, ulFlags)) {
        return;
      }
    }
  }
};

}  // namespace

void cldCollideCapsuleCapsule(CPrimitiveHull* phuA, CPrimitiveHull* phuB) {
  CapsulePairState cps;
  cps.SetUp(phuA, phuB);
  if (!cps.FindSeparatingAxis() || cps.cps_iBestAxis == 0) {
    return;
  }
  CountPair();
  cld_bHullsIntersect = TRUE;
  if (cld_bDoNotGenerateContacts) {
    return;
  }
  phuA->SetTested();
  phuB->SetTested();
  const CCapsule& A = cps.cps_A;
  const CCapsule& B = cps.cps_B;
  const FLOAT rA = A.cp_fRadius;
  const FLOAT rB = B.cp_fRadius;
  switch (cps.cps_iBestAxis) {
    case 1:
      cps.EmitCrossingContacts(phuA, phuB);
      return;
    case 2: cps.SetContactBetweenPoints(A.cp_v0, rA, B.cp_v0, rB, TRUE); break;
    case 3: cps.SetContactBetweenPoints(A.cp_v0, rA, B.cp_v1, rB, TRUE); break;
    case 4: cps.SetContactBetweenPoints(A.cp_v1, rA, B.cp_v0, rB, TRUE); break;
    case 5: cps.SetContactBetweenPoints(A.cp_v1, rA, B.cp_v1, rB, TRUE); break;
    case 6:
      cps.SetContactBetweenPoints(A.cp_v0, rA, mthGetClosestPointOnEdge(B.cp_v0, B.cp_v1, A.cp_v0), rB, TRUE);
      break;
    case 7:
      cps.SetContactBetweenPoints(A.cp_v1, rA, mthGetClosestPointOnEdge(B.cp_v0, B.cp_v1, A.cp_v1), rB, TRUE);
      break;
    case 8:
      cps.SetContactBetweenPoints(B.cp_v0, rB, mthGetClosestPointOnEdge(A.cp_v0, A.cp_v1, B.cp_v0), rA, FALSE);
      break;
    default:
      cps.SetContactBetweenPoints(B.cp_v1, rB, mthGetClosestPointOnEdge(A.cp_v0, A.cp_v1, B.cp_v1), rA, FALSE);
      break;
  }
  Emit(phuA, phuB, cps.cps_vPoint, cps.cps_vNormal, cps.cps_fBestOverlap, 0);
}

void cldCollideCapsuleSphere(CPrimitiveHull* phuC, CPrimitiveHull* phuS) {
  CCapsule C;
  C.SetUp(phuC);
  const FLOAT rS = std::fabs(phuS->hu_pdPrimitive.pd_fSizeX * 0.5f);
  const Vector3f vS = phuS->as_qvAbsPlacement.v;
  const Vector3f l = C.ToLocal(vS);
  const FLOAT t = std::fmax(std::fmin(l.y, C.cp_fHalf), -C.cp_fHalf);
  const Vector3f vOff = l - Vector3f{0.0f, t, 0.0f};
  const FLOAT dist = std::sqrt(Dot(vOff, vOff));
  if (!(dist <= C.cp_fRadius + rS)) {
    return;  // touching counts
  }
  CountPair();
  cld_bHullsIntersect = TRUE;
  if (cld_bDoNotGenerateContacts) {
    return;
  }
  phuC->SetTested();
  phuS->SetTested();
  const Vector3f q = C.ToWorld(Vector3f{0.0f, t, 0.0f});
  Vector3f n = cldNormalised(vS - q);
  if (Dot(n, n) == 0.0f) {
    // A centre on the axis segment has no direction of its own: push along the capsule's X.
    n = Column(C.cp_m, 0);
  }
  const Vector3f vPoint = vS + n * ((C.cp_fRadius - rS - dist) / 2.0f);
  Emit(phuC, phuS, vPoint, n, C.cp_fRadius + rS - dist, RollingFlags(phuC, phuS));
}

// ---------------------------------------------------------------------------------------------
// Capsule and box.

namespace {

struct CapsuleBoxState {
  CCapsule cb_C;
  Matrix33f cb_mBox;
  Vector3f cb_vBox;
  Vector3f cb_aB[3];
  FLOAT cb_h[3];
  Vector3f cb_vD;  // capsule centre minus box centre
  Vector3f cb_avCorner[8];
  Vector3f cb_vBestNormal{0.0f, 0.0f, 0.0f};  // from the box toward the capsule
  FLOAT cb_fBestOverlap = CLD_NOLIMIT;
  FLOAT cb_fBoxExtent = 0.0f;
  INDEX cb_iBestAxis = 0;

  void SetUp(CPrimitiveHull* phuC, CPrimitiveHull* phuBox) {
    cb_C.SetUp(phuC);
    cb_mBox = phuBox->GetRotationMatrix();
    cb_vBox = phuBox->as_qvAbsPlacement.v;
    const CPrimitiveDesc& pd = phuBox->hu_pdPrimitive;
    cb_h[0] = std::fabs(pd.pd_fSizeX * 0.5f);
    cb_h[1] = std::fabs(pd.pd_fSizeY * 0.5f);
    cb_h[2] = std::fabs(pd.pd_fSizeZ * 0.5f);
    for (INDEX k = 0; k < 3; k++) {
      cb_aB[k] = Column(cb_mBox, k);
    }
    static const FLOAT aSigns[8][3] = {{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1},
                                       {1, 1, 1},   {1, -1, 1}, {-1, -1, 1},  {-1, 1, 1}};
    const Vector3f avHalf[3] = {cb_aB[0] * cb_h[0], cb_aB[1] * cb_h[1], cb_aB[2] * cb_h[2]};
    for (INDEX i = 0; i < 8; i++) {
      cb_avCorner[i] = cb_vBox + avHalf[0] * aSigns[i][0] + avHalf[1] * aSigns[i][1] + avHalf[2] * aSigns[i][2];
    }
    cb_vD = cb_C.cp_vCentre - cb_vBox;
  }

  // fLen and fInv are |vAxis| and 1 / |vAxis|, taken for all axes ahead (see below).
  BOOL TestAxis(const Vector3f& vAxis, INDEX iAxis, FLOAT fLen, FLOAT fInv) {
    if (fLen < 0.00001f) {
      return TRUE;
    }
    // One division per axis: the projections are taken on the axis as given and scaled.
    const Vector3f L = vAxis * fInv;
    const FLOAT fExtC = cb_C.cp_fHalf * std::fabs(Dot(vAxis, cb_C.cp_vAxis)) * fInv + cb_C.cp_fRadius;
    const FLOAT E = (std::fabs(Dot(vAxis, cb_aB[0])) * cb_h[0] + std::fabs(Dot(vAxis, cb_aB[1])) * cb_h[1] +
                     std::fabs(Dot(vAxis, cb_aB[2])) * cb_h[2]) *
                    fInv;
    const FLOAT p = Dot(vAxis, cb_vD) * fInv;
    if (std::fabs(p) > fExtC + E) {
      return FALSE;
    }
    const FLOAT o = fExtC + E - std::fabs(p);
    if (o < cb_fBestOverlap) {
      cb_fBestOverlap = o;
      cb_iBestAxis = iAxis;
      cb_fBoxExtent = E;
      cb_vBestNormal = p < 0.0f ? -L : L;
    }
    return TRUE;
  }

  Vector3f GetBoxDirectionToPoint(const Vector3f& vPoint) const {
    const Vector3f vRel = vPoint - cb_vBox;
    const FLOAT l[3] = {Dot(cb_aB[0], vRel), Dot(cb_aB[1], vRel), Dot(cb_aB[2], vRel)};
    const FLOAT r = cb_C.cp_fRadius;
    FLOAT o[3] = {0.0f, 0.0f, 0.0f};
    FLOAT in[3] = {0.0f, 0.0f, 0.0f};
    FLOAT f[3] = {0.0f, 0.0f, 0.0f};
    FLOAT so = 0.0f;
    FLOAT si = 0.0f;
    FLOAT best = CLD_NOLIMIT;
    for (INDEX k = 0; k < 3; k++) {
      if (l[k] < -cb_h[k]) {
        o[k] = l[k] + cb_h[k];
        so += o[k] * o[k];
      } else if (l[k] > cb_h[k]) {
        o[k] = l[k] - cb_h[k];
        so += o[k] * o[k];
      } else {
        FLOAT lo = -cb_h[k] - l[k];
        FLOAT hi = cb_h[k] - l[k];
        if (lo < -r) lo = 0.0f;
        if (hi > r) hi = 0.0f;
        const FLOAT v = hi < -lo ? hi : lo;
        in[k] = v;
        si += v * v;
        if (v <= 0.0f) {
          if (std::fabs(-cb_h[k] - l[k]) < best) {
            best = std::fabs(-cb_h[k] - l[k]);
            f[0] = f[1] = f[2] = 0.0f;
            f[k] = -1.0f;
          }
          if (std::fabs(cb_h[k] - l[k]) < best) {
            best = std::fabs(cb_h[k] - l[k]);
            f[0] = f[1] = f[2] = 0.0f;
            f[k] = 1.0f;
          }
        }
      }
    }
    const FLOAT* pv = so > 0.0f ? o : (si > 0.0f ? in : f);
    return cb_aB[0] * pv[0] + cb_aB[1] * pv[1] + cb_aB[2] * pv[2];
  }

  BOOL FindSeparatingAxis() {
    const Vector3f& c = cb_C.cp_vAxis;
    // The thirteen axes, their roots and their divisions first: independent of each other they
    // overlap in the pipeline, where taken axis by axis each waited for the one before. The
    // tests then run in the same order as ever.
    Vector3f aL[13];
    for (INDEX k = 0; k < 3; k++) {
      aL[k] = Cross(c, cb_aB[k]);
    }
    aL[3] = GetBoxDirectionToPoint(cb_C.cp_v1);
    aL[4] = GetBoxDirectionToPoint(cb_C.cp_v0);
    for (INDEX i = 0; i < 8; i++) {
      aL[5 + i] = Cross(c, Cross(c, cb_C.cp_vCentre - cb_avCorner[i]));
    }
    FLOAT afLen[13], afInv[13];
    for (INDEX i = 0; i < 13; i++) {
      afLen[i] = std::sqrt(Dot(aL[i], aL[i]));
    }
    for (INDEX i = 0; i < 13; i++) {
      afInv[i] = 1.0f / afLen[i];
    }
    for (INDEX i = 0; i < 13; i++) {
      if (!TestAxis(aL[i], 1 + i, afLen[i], afInv[i])) return FALSE;
    }
    return TRUE;
  }

  // Squared distance of a point (relative to the box centre) to the box.
  FLOAT BoxDistance2(const Vector3f& vRel) const {
    FLOAT f = 0.0f;
    for (INDEX k = 0; k < 3; k++) {
      const FLOAT e = std::fmax(std::fabs(Dot(vRel, cb_aB[k])) - cb_h[k], 0.0f);
      f += e * e;
    }
    return f;
  }
};

}  // namespace

void cldCollideCapsuleBox(CPrimitiveHull* phuC, CPrimitiveHull* phuBox) {
  CapsuleBoxState cb;
  cb.SetUp(phuC, phuBox);
  // The quick test on the two hulls' boxes, from the frames already set up (both boxes are
  // centred on their hulls).
  const CCapsule& Cq = cb.cb_C;
  const OBox3f boxC{Matrix34f::Make(Cq.cp_m, Cq.cp_vCentre),
                    {Cq.cp_fRadius, std::fmax(Cq.cp_fLength * 0.5f, Cq.cp_fRadius), Cq.cp_fRadius}};
  const OBox3f boxB{Matrix34f::Make(cb.cb_mBox, cb.cb_vBox), {cb.cb_h[0], cb.cb_h[1], cb.cb_h[2]}};
  if (cldIsBoxPairSeparated(boxC, boxB)) {
    return;
  }
  CountPair();
  if (!cb.FindSeparatingAxis() || cb.cb_iBestAxis == 0) {
    return;
  }
  cld_bHullsIntersect = TRUE;
  if (cld_bDoNotGenerateContacts) {
    return;
  }
  phuC->SetTested();
  phuBox->SetTested();
  const Vector3f n = cb.cb_vBestNormal;
  const CCapsule& C = cb.cb_C;
  // The inner segment moved onto the surface facing the box, relative to the box centre.
  const Vector3f vMoved0 = C.cp_vCentre - n * C.cp_fRadius + C.cp_vAxis * C.cp_fHalf - cb.cb_vBox;
  const Vector3f vMoved1 = C.cp_vCentre - n * C.cp_fRadius - C.cp_vAxis * C.cp_fHalf - cb.cb_vBox;
  Vector3f av[2] = {vMoved0, vMoved1};
  BOOL bInside = TRUE;
  for (INDEX s = 0; s < 2 && bInside; s++) {
    for (INDEX k = 0; k < 3 && bInside; k++) {
      const Vector3f& b = cb.cb_aB[k];
      const Plane4f pl = s == 0 ? Plane4f{b.x, b.y, b.z, cb.cb_h[k]} : Plane4f{-b.x, -b.y, -b.z, cb.cb_h[k]};
      bInside = cldClipSegmentByPlane(av[0], av[1], pl);
    }
  }
  const ULONG ulFlags = phuC->hu_bUseRollingFriction ? 1 : 0;
  if (!bInside) {
    // Nothing of the moved segment lies in the box (a box corner or edge pokes into the
    // capsule's side): one contact at the segment's point nearest the box, with the best
    // overlap. The distance to a box is convex along a segment, so a golden-section search
    // finds it: each step keeps one of its two distances, and 18 steps leave 0.618^18 of the
    // segment, under a thousandth.
    constexpr FLOAT R = 0.618034f;
    const Vector3f vSeg = vMoved1 - vMoved0;
    FLOAT t0 = 0.0f;
    FLOAT t1 = 1.0f;
    FLOAT a = t1 - R * (t1 - t0);
    FLOAT b = t0 + R * (t1 - t0);
    FLOAT fa = cb.BoxDistance2(vMoved0 + vSeg * a);
    FLOAT fb = cb.BoxDistance2(vMoved0 + vSeg * b);
    for (INDEX i = 0; i < 18; i++) {
      if (fa <= fb) {
        t1 = b;
        b = a;
        fb = fa;
        a = t1 - R * (t1 - t0);
        fa = cb.BoxDistance2(vMoved0 + vSeg * a);
      } else {
        t0 = a;
        a = b;
        fa = fb;
        b = t0 + R * (t1 - t0);
        fb = cb.BoxDistance2(vMoved0 + vSeg * b);
      }
    }
    const Vector3f vPoint = vMoved0 + (vMoved1 - vMoved0) * ((t0 + t1) / 2.0f) + cb.cb_vBox;
    Emit(phuC, phuBox, vPoint, -n, cb.cb_fBestOverlap, ulFlags);
    return;
  }
  for (INDEX i = 0; i < 2; i++) {
    // An end that does not reach into the box is no contact.
    const FLOAT fDepth = cb.cb_fBoxExtent - Dot(n, av[i]);
    if (fDepth < 0.0f) {
      continue;
    }
    if (!Emit(phuC, phuBox, av[i] + cb.cb_vBox, -n, fDepth, ulFlags)) {
      return;
    }
  }
}

}  // namespace DrovaneEngine
