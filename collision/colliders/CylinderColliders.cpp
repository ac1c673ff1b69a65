// Cylinder-box, cylinder-capsule and cylinder-cylinder, and the cylinder reading they share.
#include "collision/colliders/CylinderColliders.h"

#include <cmath>
#include <utility>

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
constexpr FLOAT CLD_MINAXIS = 0.00001f;
constexpr FLOAT CLD_MINAXIS2 = 0.000001f;

// The octagon tables, built once with the angle accumulated in single precision.
struct COctagon {
  Vector3f oc_avNormal[8];
  Vector3f oc_avCorner[8];
  COctagon() {
    const FLOAT fCornerScale = 1.0f / std::cos(0.3926991f);
    FLOAT t = 0.3926991f;
    for (INDEX k = 0; k < 8; k++) {
      oc_avNormal[k] = Vector3f{-std::sin(t), 0.0f, -std::cos(t)};
      const FLOAT fTheta = t + 0.3926991f;
      oc_avCorner[k] = Vector3f{std::sin(fTheta) * fCornerScale, 0.0f, std::cos(fTheta) * fCornerScale};
      t += 0.7853982f;
    }
  }
};

const COctagon& Octagon() {
  static const COctagon _oc;
  return _oc;
}

Plane4f RimPlane(INDEX k, FLOAT fRadius) {
  const Vector3f& n = Octagon().oc_avNormal[k];
  return Plane4f{n.x, n.y, n.z, fRadius};
}

// cldClipPolygonByPlane with points within fOn of the plane taken as on it: two octagons of
// the same size stacked share their side planes, and rounding would otherwise cut their edges
// at arbitrary points and double their corners.
void ClipPolygonByPlaneNear(const Vector3f* avIn, INDEX ctIn, Vector3f* avOut, INDEX& ctOut, const Plane4f& pl,
                            FLOAT fOn) {
  ctOut = 0;
  if (ctIn <= 0) {
    return;
  }
  auto Dist = [&](const Vector3f& v) {
    const FLOAT d = pl.x * v.x + pl.y * v.y + pl.z * v.z + pl.w;
    return std::fabs(d) <= fOn ? 0.0f : d;
  };
  Vector3f vPrev = avIn[ctIn - 1];
  FLOAT dp = Dist(vPrev);
  for (INDEX i = 0; i < ctIn; i++) {
    const Vector3f& vCur = avIn[i];
    const FLOAT dc = Dist(vCur);
    if (dp >= 0.0f) {
      avOut[ctOut++] = vPrev;
    }
    if ((dp > 0.0f && dc < 0.0f) || (dp < 0.0f && dc > 0.0f)) {
      avOut[ctOut++] = vPrev - (vPrev - vCur) * (dp / (dp - dc));
    }
    vPrev = vCur;
    dp = dc;
  }
}

// Clips a polygon (ct points in av0) by the cap plane and the eight rim planes of the given
// radius, ping-ponging between av0 and av1; returns the buffer holding the result. Each clip
// adds at most one point: a quadrilateral ends with at most 13, an octagon with at most 17.
Vector3f* ClipToCapOctagon(Vector3f* av0, Vector3f* av1, INDEX& ct, const Plane4f& plCap, FLOAT fRadius) {
  Vector3f* pvIn = av0;
  Vector3f* pvOut = av1;
  INDEX ctOut = 0;
  const FLOAT fOn = 1e-6f * (fRadius + 1.0f);
  ClipPolygonByPlaneNear(pvIn, ct, pvOut, ctOut, plCap, fOn);
  ct = ctOut;
  std::swap(pvIn, pvOut);
  for (INDEX k = 0; k < 8 && ct > 0; k++) {
    ClipPolygonByPlaneNear(pvIn, ct, pvOut, ctOut, RimPlane(k, fRadius), fOn);
    ct = ctOut;
    std::swap(pvIn, pvOut);
  }
  return pvIn;
}

// The axis test all three share: n the normalised axis, fExt1 + fExt2 the two extents along
// it, w = n·(first centre - second centre). Returns FALSE when the axis separates.
template <class State>
BOOL TestAxisWith(State& st, const Vector3f& vAxis, INDEX iAxis, FLOAT fExt1, FLOAT fExt2, FLOAT w) {
  if (std::fabs(w) > fExt1 + fExt2) {
    return FALSE;  // touching is not separated
  }
  const FLOAT fOverlap = fExt1 + fExt2 - std::fabs(w);
  if (fOverlap < st.fBestOverlap) {  // strictly: the earlier of two equal axes stays
    st.fBestOverlap = fOverlap;
    st.fExt1 = fExt1;
    st.fExt2 = fExt2;
    st.vBestNormal = w > 0.0f ? -vAxis : vAxis;
    st.iBestAxis = iAxis;
  }
  return TRUE;
}

// The candidate axes are exact for faces and straight edges but only approximate where a
// curved rim meets something: there the least overlap lies between them. The overlap along a
// direction is cheap to measure, so a pattern search on the sphere of directions walks from the
// best candidate downhill. A direction that separates the shapes ends the search (FALSE). The
// walk is taken only when it lowers the overlap clearly, so resting contacts on faces keep
// their exact candidate axis; bRefined tells the contact step.
template <class State>
BOOL WalkDownhill(const State& st, Vector3f& n, FLOAT& fBest, FLOAT fStep, FLOAT fLeastStep, FLOAT fLeastStill) {
  // Coarse to fine: eight ways round at each step; when none helps, the star turns by a
  // sixteenth of a circle, and when that does not help either, the step halves. A valley
  // running between the tried directions so does not stall the walk. A step that helps doubles
  // as long as it keeps helping. The walk ends below fLeastStep, or below fLeastStill while
  // nothing has helped yet (a candidate that is a least overlap at every coarse step is taken
  // as one). At most 160 looks.
  INDEX iTurn = 0;
  BOOL bAnyMove = FALSE;
  for (INDEX ctEval = 0; ctEval < 160 && fStep > (bAnyMove ? fLeastStep : fLeastStill);) {
    const Vector3f vRef = std::fabs(n.x) < 0.6f ? Vector3f{1, 0, 0} : Vector3f{0, 1, 0};
    const Vector3f u1 = cldNormalised(Cross(n, vRef));
    const Vector3f u2 = Cross(n, u1);
    // cos and sin of pi/8 on odd rounds.
    const Vector3f t1 = (iTurn & 1) ? u1 * 0.9238795f + u2 * 0.3826834f : u1;
    const Vector3f t2 = Cross(n, t1);
    const Vector3f t3 = (t1 + t2) * 0.7071068f;
    const Vector3f t4 = (t1 - t2) * 0.7071068f;
    const Vector3f avTry[8] = {t1, t1 * -1.0f, t2, t2 * -1.0f, t3, t3 * -1.0f, t4, t4 * -1.0f};
    BOOL bMoved = FALSE;
    for (INDEX i = 0; i < 8 && !bMoved; i++) {
      for (FLOAT fGo = fStep; ctEval < 160; fGo *= 2.0f) {
        const Vector3f nTry = cldNormalised(n + avTry[i] * fGo);
        FLOAT fExt1, fExt2, w;
        st.Measure(nTry, fExt1, fExt2, w);
        const FLOAT f = fExt1 + fExt2 - std::fabs(w);
        ctEval++;
        if (f < 0.0f) {
          return FALSE;
        }
        if (!(f < fBest - 1e-7f)) {
          break;
        }
        fBest = f;
        n = nTry;
        bMoved = TRUE;
        if (fGo > 0.2f) {
          break;
        }
      }
    }
    bAnyMove = bAnyMove || bMoved;
    if (!bMoved) {
      if (iTurn & 1) {
        fStep *= 0.5f;
      }
      iTurn++;
    }
  }
  return TRUE;
}

template <class State>
BOOL RefineBestAxis(State& st) {
  Vector3f n = st.vBestNormal;
  FLOAT fBest = st.fBestOverlap;
  // A look round close by first: where nothing helps, the candidate is a least overlap (every
  // resting contact on a face) and only the walk from the centres below may find a lower one.
  if (!WalkDownhill(st, n, fBest, 0.002f, 0.0019f, 0.0019f)) {
    return FALSE;
  }
  if (fBest < st.fBestOverlap && !WalkDownhill(st, n, fBest, 0.2f, 0.002f, 0.002f)) {
    return FALSE;
  }
  // A second, coarse walk from the line of the centres finds a basin the candidates all miss;
  // where it ends lower, a fine walk goes on from there.
  Vector3f n2 = cldNormalised(st.vD * -1.0f);
  if (Dot(n2, n2) > 0.0f) {
    FLOAT fExt1, fExt2, w;
    st.Measure(n2, fExt1, fExt2, w);
    FLOAT f2 = fExt1 + fExt2 - std::fabs(w);
    if (f2 < 0.0f) {
      return FALSE;
    }
    if (!WalkDownhill(st, n2, f2, 0.2f, 0.02f, 0.02f)) {
      return FALSE;
    }
    if (f2 < fBest) {
      if (!WalkDownhill(st, n2, f2, 0.02f, 0.002f, 0.002f)) {
        return FALSE;
      }
      fBest = f2;
      n = n2;
    }
  }
  if (fBest < st.fBestOverlap - std::fmax(0.0005f, 0.005f * st.fBestOverlap)) {
    FLOAT fExt1, fExt2, w;
    st.Measure(n, fExt1, fExt2, w);
    st.fBestOverlap = fBest;
    st.fExt1 = fExt1;
    st.fExt2 = fExt2;
    st.vBestNormal = w > 0.0f ? n * -1.0f : n;
    st.bRefined = TRUE;
  }
  return TRUE;
}

// The point of segment A-B nearest a convex region, given its squared distance function. The
// distance to a convex set is convex along a segment, so a ternary search finds it (20 steps
// leave (2/3)^20 of the segment, under a thousandth).
template <class Distance2>
Vector3f NearestOnSegment(const Vector3f& vA, const Vector3f& vB, Distance2 fnDistance2) {
  FLOAT t0 = 0.0f;
  FLOAT t1 = 1.0f;
  for (INDEX i = 0; i < 20; i++) {
    const FLOAT a = t0 + (t1 - t0) / 3.0f;
    const FLOAT b = t1 - (t1 - t0) / 3.0f;
    if (fnDistance2(vA + (vB - vA) * a) <= fnDistance2(vA + (vB - vA) * b)) {
      t1 = b;
    } else {
      t0 = a;
    }
  }
  return vA + (vB - vA) * ((t0 + t1) / 2.0f);
}

}  // namespace

const FLOAT cld_afBoxCornerSigns[8][3] = {{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1},
                                          {1, 1, 1},   {1, -1, 1}, {-1, -1, 1},  {-1, 1, 1}};

const Vector3f* cldRimOctagonNormals() { return Octagon().oc_avNormal; }
const Vector3f* cldRimOctagonCorners() { return Octagon().oc_avCorner; }

void CCylinder::SetUp(const CPrimitiveHull* phu) {
  // Core's conversion normalises the quaternion (a zero one gives the identity); the column is
  // normalised once more so a rounding drift never reaches the extents.
  cy_m = phu->GetRotationMatrix();
  cy_vCentre = phu->as_qvAbsPlacement.v;
  cy_vAxis = cldNormalised(Column(cy_m, 1));
  cy_fRadius = std::fabs(phu->hu_pdPrimitive.pd_fSizeX * 0.5f);
  cy_fHeight = std::fabs(phu->hu_pdPrimitive.pd_fSizeY);
  cy_fHalf = cy_fHeight / 2.0f;
}

Vector3f CCylinder::Support(const Vector3f& n) const {
  const FLOAT v = Dot(n, cy_vAxis);
  const Vector3f u = cldNormalised(n - cy_vAxis * v);
  return cy_vCentre + cy_vAxis * (v >= 0.0f ? cy_fHalf : -cy_fHalf) + u * cy_fRadius;
}

FLOAT CCylinder::Distance2To(const Vector3f& vWorld, Vector3f& vNearest) const {
  const Vector3f p = ToLocal(vWorld);
  const FLOAT fRadial = std::sqrt(p.x * p.x + p.z * p.z);
  const FLOAT fScale = fRadial > cy_fRadius ? cy_fRadius / fRadial : 1.0f;
  const Vector3f q{p.x * fScale, std::fmax(std::fmin(p.y, cy_fHalf), -cy_fHalf), p.z * fScale};
  vNearest = ToWorld(q);
  const Vector3f vGap = p - q;
  return Dot(vGap, vGap);
}

// ---------------------------------------------------------------------------------------------
// Cylinder and box.

namespace {

struct CylinderBoxState {
  CCylinder C;
  Matrix33f mBox;
  Vector3f vBox{0, 0, 0};
  Vector3f aCol[3];
  FLOAT h[3] = {0, 0, 0};
  Vector3f avCorner[8];
  Vector3f vD{0, 0, 0};  // c - b
  Vector3f vBestNormal{0, 0, 0};  // from the cylinder toward the box
  FLOAT fBestOverlap = CLD_NOLIMIT;
  FLOAT fExt1 = 0.0f;  // the cylinder's extent along the best normal
  FLOAT fExt2 = 0.0f;  // the box's
  INDEX iBestAxis = 0;
  BOOL bRefined = FALSE;

  void Measure(const Vector3f& n, FLOAT& fExtC, FLOAT& fExtB, FLOAT& w) const {
    fExtC = C.Extent(n);
    fExtB = std::fabs(Dot(n, aCol[0])) * h[0] + std::fabs(Dot(n, aCol[1])) * h[1] + std::fabs(Dot(n, aCol[2])) * h[2];
    w = Dot(n, vD);
  }

  void SetUp(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuBox) {
    C.SetUp(phuCylinder);
    mBox = phuBox->GetRotationMatrix();
    vBox = phuBox->as_qvAbsPlacement.v;
    const CPrimitiveDesc& pd = phuBox->hu_pdPrimitive;
    h[0] = std::fabs(pd.pd_fSizeX * 0.5f);
    h[1] = std::fabs(pd.pd_fSizeY * 0.5f);
    h[2] = std::fabs(pd.pd_fSizeZ * 0.5f);
    for (INDEX k = 0; k < 3; k++) {
      aCol[k] = Column(mBox, k);
    }
    for (INDEX i = 0; i < 8; i++) {
      const FLOAT* s = cld_afBoxCornerSigns[i];
      avCorner[i] = aCol[0] * (s[0] * h[0]) + aCol[1] * (s[1] * h[1]) + aCol[2] * (s[2] * h[2]) + vBox;
    }
    vD = C.cy_vCentre - vBox;
  }

  BOOL TestAxis(const Vector3f& vAxis, INDEX iAxis) {
    const FLOAT fLen = std::sqrt(Dot(vAxis, vAxis));
    if (fLen < CLD_MINAXIS) {
      return TRUE;
    }
    const FLOAT fInv = std::fmin(1.0f / fLen, CLD_NOLIMIT);
    const Vector3f n = vAxis * fInv;
    FLOAT fExtC, fExtB, w;
    Measure(n, fExtC, fExtB, w);
    return TestAxisWith(*this, n, iAxis, fExtC, fExtB, w);
  }

  BOOL TestCapEdgeAxis(const Vector3f& vCapCentre, const Vector3f& vEdgeStart, const Vector3f& vEdgeEnd, INDEX iAxis) {
    const Vector3f e = cldNormalised(vEdgeEnd - vEdgeStart);
    const FLOAT k = Dot(e, C.cy_vAxis);
    if (std::fabs(k) < CLD_MINAXIS) {
      return TRUE;  // the edge runs parallel to the cap plane
    }
    const FLOAT t = Dot(C.cy_vAxis, vCapCentre - vEdgeStart) / k;
    const Vector3f vD2 = vCapCentre - (vEdgeStart + e * t);
    return TestAxis(Cross(Cross(vD2, C.cy_vAxis), e), iAxis);
  }

  BOOL FindSeparatingAxis() {
    static const INDEX aiEdge[12][2] = {{1, 0}, {1, 3}, {2, 3}, {2, 0}, {4, 1}, {4, 7},
                                        {0, 7}, {5, 3}, {5, 6}, {2, 6}, {4, 5}, {6, 7}};
    iBestAxis = 0;
    fBestOverlap = CLD_NOLIMIT;
    fExt1 = fExt2 = 0.0f;
    const Vector3f& a = C.cy_vAxis;
    for (INDEX k = 0; k < 3; k++) {
      if (!TestAxis(aCol[k], 1 + k)) return FALSE;
    }
    if (!TestAxis(a, 4)) return FALSE;
    for (INDEX k = 0; k < 3; k++) {
      const Vector3f L = Cross(a, aCol[k]);
      if (Dot(L, L) > CLD_MINAXIS2 && !TestAxis(L, 5 + k)) return FALSE;
    }
    for (INDEX k = 0; k < 8; k++) {
      const Vector3f L = Cross(a, Cross(a, avCorner[k] - C.cy_vCentre));
      if (Dot(L, L) > CLD_MINAXIS2 && !TestAxis(L, 8 + k)) return FALSE;
    }
    const Vector3f vTop = C.Top();
    const Vector3f vBottom = C.Bottom();
    for (INDEX i = 0; i < 12; i++) {
      if (!TestCapEdgeAxis(vTop, avCorner[aiEdge[i][0]], avCorner[aiEdge[i][1]], 16 + i)) return FALSE;
    }
    for (INDEX i = 0; i < 12; i++) {
      if (!TestCapEdgeAxis(vBottom, avCorner[aiEdge[i][0]], avCorner[aiEdge[i][1]], 28 + i)) return FALSE;
    }
    return TRUE;
  }

  // The box corner farthest along -n (into the cylinder), in world coordinates.
  Vector3f DeepestCorner() const {
    Vector3f vCorner = vBox;
    for (INDEX k = 0; k < 3; k++) {
      vCorner = vCorner + aCol[k] * (Dot(vBestNormal, aCol[k]) > 0.0f ? -h[k] : h[k]);
    }
    return vCorner;
  }

  FLOAT BoxDistance2(const Vector3f& vRel) const {
    FLOAT f = 0.0f;
    for (INDEX k = 0; k < 3; k++) {
      const FLOAT e = std::fmax(std::fabs(Dot(vRel, aCol[k])) - h[k], 0.0f);
      f += e * e;
    }
    return f;
  }

  // The side line nearest the box clipped to the box. Only ends that reach into the box are
  // contacts; when the box's faces clip the whole line away (a box edge or corner pokes into
  // the side) one contact at the line's point nearest the box stands for them.
  BOOL EmitSideContacts(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuBox) {
    const Vector3f& n = vBestNormal;
    const Vector3f& a = C.cy_vAxis;
    const Vector3f u = cldNormalised(n - a * Dot(a, n));
    const Vector3f vT = C.cy_vCentre + u * C.cy_fRadius + a * C.cy_fHalf - vBox;
    const Vector3f vS = C.cy_vCentre + u * C.cy_fRadius - a * C.cy_fHalf - vBox;
    Vector3f av[2] = {vT, vS};
    BOOL bInside = TRUE;
    for (INDEX s = 0; s < 2 && bInside; s++) {
      for (INDEX k = 0; k < 3 && bInside; k++) {
        const Vector3f& b = aCol[k];
        const Plane4f pl = s == 0 ? Plane4f{b.x, b.y, b.z, h[k]} : Plane4f{-b.x, -b.y, -b.z, h[k]};
        bInside = cldClipSegmentByPlane(av[0], av[1], pl);
      }
    }
    const ULONG ulFlags = phuCylinder->hu_bUseRollingFriction ? 1 : 0;
    if (!bInside) {
      // The box's corner deepest along -n when it lies in the cylinder (a corner poking into
      // the side), else the point halfway between the side line and the box where they come
      // nearest.
      const Vector3f vCorner = DeepestCorner();
      Vector3f vNearest;
      if (C.Distance2To(vCorner, vNearest) <= 1e-8f) {
        return Emit(phuCylinder, phuBox, vCorner, n, fBestOverlap, ulFlags);
      }
      const Vector3f vX = NearestOnSegment(vT, vS, [this](const Vector3f& v) { return BoxDistance2(v); });
      Vector3f vY{0, 0, 0};
      for (INDEX k = 0; k < 3; k++) {
        vY = vY + aCol[k] * std::fmax(std::fmin(Dot(vX, aCol[k]), h[k]), -h[k]);
      }
      return Emit(phuCylinder, phuBox, (vX + vY) / 2.0f + vBox, n, fBestOverlap, ulFlags);
    }
    FLOAT fDeepest = -1.0f;
    for (INDEX i = 0; i < 2; i++) {
      // -E is where the box face nearest the cylinder lies along n.
      const FLOAT fDepth = Dot(n, av[i]) + fExt2;
      if (fDepth < 0.0f) {
        continue;
      }
      fDeepest = std::fmax(fDeepest, fDepth);
      if (!Emit(phuCylinder, phuBox, av[i] + vBox, n, fDepth, ulFlags)) {
        return FALSE;
      }
    }
    // A box corner that pokes into the side beside the side line reaches deeper than the line
    // shows: the corner deepest along -n is a contact of its own when it lies in the cylinder.
    if (fDeepest < fBestOverlap - 0.001f) {
      const Vector3f vCorner = DeepestCorner();
      Vector3f vNearest;
      if (C.Distance2To(vCorner, vNearest) <= 1e-8f) {
        const FLOAT fDepth = std::fmax(fExt1 - Dot(n, vCorner - C.cy_vCentre), 0.0f);
        return Emit(phuCylinder, phuBox, vCorner, n, fDepth, ulFlags);
      }
    }
    return TRUE;
  }

  void EmitCapContacts(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuBox) {
    const Vector3f& n = vBestNormal;
    const BOOL bTop = Dot(C.cy_vAxis, n) > 0.0f;
    const Vector3f vCap = bTop ? C.Top() : C.Bottom();
    const Plane4f plCap = bTop ? Plane4f{0.0f, -1.0f, 0.0f, 0.0f} : Plane4f{0.0f, 1.0f, 0.0f, 0.0f};
    const FLOAT p[3] = {Dot(n, aCol[0]), Dot(n, aCol[1]), Dot(n, aCol[2])};
    const FLOAT a0 = std::fabs(p[0]);
    const FLOAT a1 = std::fabs(p[1]);
    const FLOAT a2 = std::fabs(p[2]);
    INDEX k;
    if (a1 <= a0) {
      k = a0 > a2 ? 0 : 2;
    } else {
      k = a1 > a2 ? 1 : 2;
    }
    const INDEX iu = k == 0 ? 1 : 0;
    const INDEX iv = k == 2 ? 1 : 2;
    const Vector3f vF = p[k] > 0.0f ? vBox - aCol[k] * h[k] : vBox + aCol[k] * h[k];
    const Vector3f U = aCol[iu] * h[iu];
    const Vector3f V = aCol[iv] * h[iv];
    const Matrix33f mT = Transpose(C.cy_m);
    Vector3f av0[16] = {mT * (vF + U - V - vCap), mT * (vF - U - V - vCap), mT * (vF - U + V - vCap),
                        mT * (vF + U + V - vCap)};
    Vector3f av1[16];
    INDEX ct = 4;
    const Vector3f* pv = ClipToCapOctagon(av0, av1, ct, plCap, C.cy_fRadius);
    const ULONG ulFlags = phuCylinder->hu_bUseRollingFriction ? 1 : 0;
    for (INDEX i = 0; i < ct; i++) {
      const Vector3f q = C.cy_m * pv[i] + vCap;
      const FLOAT fDepth = std::fmax(fExt1 - Dot(n, q - C.cy_vCentre), 0.0f);
      if (!Emit(phuCylinder, phuBox, q, n, fDepth, ulFlags)) {
        return;
      }
    }
  }
};

}  // namespace

void cldCollideCylinderBox(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuBox) {
  CylinderBoxState st;
  st.SetUp(phuCylinder, phuBox);
  if (!st.FindSeparatingAxis() || st.iBestAxis == 0 || !RefineBestAxis(st)) {
    return;
  }
  CountPair();
  cld_bHullsIntersect = TRUE;
  if (cld_bDoNotGenerateContacts) {
    return;
  }
  phuCylinder->SetTested();
  phuBox->SetTested();
  if (std::fabs(Dot(st.vBestNormal, st.C.cy_vAxis)) < 0.9f) {
    st.EmitSideContacts(phuCylinder, phuBox);
  } else {
    st.EmitCapContacts(phuCylinder, phuBox);
  }
}

// ---------------------------------------------------------------------------------------------
// Cylinder and capsule.

namespace {

struct CylinderCapsuleState {
  CCylinder C;
  Matrix33f mCapsule;
  Vector3f vK{0, 0, 0};  // capsule centre
  Vector3f vB{0, 1, 0};  // capsule axis, unit
  FLOAT fQ = 0.0f;       // capsule radius
  FLOAT fInner = 0.0f;   // half the length of the capsule's inner segment
  Vector3f vP0{0, 0, 0}, vP1{0, 0, 0};
  Vector3f vD{0, 0, 0};  // c - k
  Vector3f vBestNormal{0, 0, 0};  // from the cylinder toward the capsule
  FLOAT fBestOverlap = CLD_NOLIMIT;
  FLOAT fExt1 = 0.0f;
  FLOAT fExt2 = 0.0f;
  INDEX iBestAxis = 0;
  BOOL bRefined = FALSE;

  void Measure(const Vector3f& n, FLOAT& fExtC, FLOAT& fExtK, FLOAT& w) const {
    fExtC = C.Extent(n);
    fExtK = fQ + fInner * std::fabs(Dot(n, vB));
    w = Dot(n, vD);
  }

  void SetUp(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuCapsule) {
    C.SetUp(phuCylinder);
    mCapsule = phuCapsule->GetRotationMatrix();
    vK = phuCapsule->as_qvAbsPlacement.v;
    vB = cldNormalised(Column(mCapsule, 1));
    fQ = std::fabs(phuCapsule->hu_pdPrimitive.pd_fSizeX * 0.5f);
    // A capsule shorter than its diameter is a sphere, as the capsule colliders read it.
    fInner = std::fmax(std::fabs(phuCapsule->hu_pdPrimitive.pd_fSizeY) / 2.0f - fQ, 0.0f);
    vP0 = vK + vB * fInner;
    vP1 = vK - vB * fInner;
    vD = C.cy_vCentre - vK;
  }

  BOOL TestAxis(const Vector3f& vAxis, INDEX iAxis) {
    const FLOAT fLen = std::sqrt(Dot(vAxis, vAxis));
    if (fLen < CLD_MINAXIS) {
      return TRUE;
    }
    const FLOAT fInv = std::fmin(1.0f / fLen, CLD_NOLIMIT);
    const Vector3f n = vAxis * fInv;
    FLOAT fExtC, fExtK, w;
    Measure(n, fExtC, fExtK, w);
    return TestAxisWith(*this, n, iAxis, fExtC, fExtK, w);
  }

  BOOL TestCapEdgeAxis(const Vector3f& vCapCentre, const Vector3f& vPlaneNormal, const Vector3f& vEdgeStart,
                       const Vector3f& vEdgeEnd, INDEX iAxis) {
    const Vector3f e = cldNormalised(vEdgeEnd - vEdgeStart);
    const FLOAT j = Dot(e, vPlaneNormal);
    if (std::fabs(j) < CLD_MINAXIS) {
      return TRUE;
    }
    const FLOAT t = Dot(vPlaneNormal, vCapCentre - vEdgeStart) / j;
    const Vector3f vD2 = vCapCentre - (vEdgeStart + e * t);
    return TestAxis(Cross(Cross(vD2, vPlaneNormal), e), iAxis);
  }

  // From the point of the cylinder's middle plane under the capsule end (seen from the cap)
  // to the end.
  Vector3f EndToMiddlePlaneAxis(const Vector3f& vEnd, FLOAT fCapY) const {
    const Vector3f Q = C.ToLocal(vEnd);
    const Vector3f D = cldNormalised(Q - Vector3f{0.0f, fCapY, 0.0f});
    return vEnd - C.ToWorld(Vector3f{C.cy_fRadius * D.x, 0.0f, C.cy_fRadius * D.z});
  }

  BOOL FindSeparatingAxis() {
    iBestAxis = 0;
    fBestOverlap = CLD_NOLIMIT;
    const Vector3f& a = C.cy_vAxis;
    if (!TestAxis(a, 1)) return FALSE;
    const Vector3f L2 = Cross(a, vB);
    if (Dot(L2, L2) > CLD_MINAXIS2 && !TestAxis(L2, 2)) return FALSE;
    const Vector3f L3 = Cross(Cross(vP0 - C.cy_vCentre, a), a);
    if (Dot(L3, L3) > CLD_MINAXIS2 && !TestAxis(L3, 3)) return FALSE;
    const Vector3f L4 = Cross(Cross(vP1 - C.cy_vCentre, a), a);
    if (Dot(L4, L4) > CLD_MINAXIS2 && !TestAxis(L4, 4)) return FALSE;
    if (!TestCapEdgeAxis(C.Top(), a, vP0, vP1, 5)) return FALSE;
    if (!TestCapEdgeAxis(C.Bottom(), a, vP0, vP1, 6)) return FALSE;
    if (!TestAxis(EndToMiddlePlaneAxis(vP0, C.cy_fHalf), 7)) return FALSE;
    if (!TestAxis(EndToMiddlePlaneAxis(vP1, C.cy_fHalf), 8)) return FALSE;
    if (!TestAxis(EndToMiddlePlaneAxis(vP0, -C.cy_fHalf), 9)) return FALSE;
    if (!TestAxis(EndToMiddlePlaneAxis(vP1, -C.cy_fHalf), 10)) return FALSE;
    return TRUE;
  }

  BOOL IsInsideCircle(const Vector3f& p) const {
    const FLOAT fDist = std::sqrt(p.x * p.x + p.z * p.z);
    return fDist < C.cy_fRadius || std::fabs(fDist - C.cy_fRadius) <= 0.01f;
  }

  // The part of segment A-B (cylinder-local) over the cap circle, ends within 0.01 of the
  // circle counting as on it. The crossings are measured across the axis (x and z), the
  // direction normalised by its length there, so the tangent planes stand where the line meets
  // the circle.
  void ClipSegmentToCircle(const Vector3f& vA, const Vector3f& vB0, INDEX& ctPoints, Vector3f avPoints[2]) const {
    const FLOAT rho = C.cy_fRadius;
    ctPoints = 0;
    const BOOL bA = IsInsideCircle(vA);
    const BOOL bB = IsInsideCircle(vB0);
    if (bA && bB) {
      avPoints[0] = vA;
      avPoints[1] = vB0;
      ctPoints = 2;
      return;
    }
    const Vector3f P = bA ? vB0 : vA;
    const Vector3f Q = bA ? vA : vB0;
    Vector3f D = Q - P;
    const FLOAT fRun = std::sqrt(D.x * D.x + D.z * D.z);
    if (fRun > 0.00001f) {
      D = D / fRun;
    }
    const FLOAT t0 = -(D.x * P.x + D.z * P.z);
    const FLOAT Mx = P.x + t0 * D.x;
    const FLOAT Mz = P.z + t0 * D.z;
    const FLOAT s = std::sqrt(std::fabs(rho * rho - (Mx * Mx + Mz * Mz)));
    Vector3f vS = vA;
    Vector3f vE = vB0;
    for (INDEX i = 0; i < 2; i++) {
      const FLOAT t = i == 0 ? t0 - s : t0 + s;
      const FLOAT Xx = P.x + t * D.x;
      const FLOAT Xz = P.z + t * D.z;
      const FLOAT fDist = std::sqrt(Xx * Xx + Xz * Xz);
      const FLOAT fInv = std::fmin(1.0f / fDist, CLD_NOLIMIT);
      cldClipSegmentByPlane(vS, vE, Plane4f{-Xx * fInv, 0.0f, -Xz * fInv, rho});
    }
    if (IsInsideCircle(vS)) {
      avPoints[ctPoints++] = vS;
    }
    if (IsInsideCircle(vE)) {
      avPoints[ctPoints++] = vE;
    }
  }

  INDEX FindContactPoints(Vector3f avPoints[2]) const {
    const Vector3f& n = vBestNormal;
    Vector3f vS0 = C.ToLocal(vK - n * fQ + vB * fInner);
    Vector3f vS1 = C.ToLocal(vK - n * fQ - vB * fInner);
    // A near line wholly above or below the cylinder touches nothing.
    if (!cldClipSegmentByPlane(vS0, vS1, Plane4f{0.0f, 1.0f, 0.0f, C.cy_fHalf}) ||
        !cldClipSegmentByPlane(vS0, vS1, Plane4f{0.0f, -1.0f, 0.0f, C.cy_fHalf})) {
      return 0;
    }
    INDEX ct = 0;
    ClipSegmentToCircle(vS0, vS1, ct, avPoints);
    // The end-to-middle-plane axes win when a capsule end meets the rim: its near line may pass
    // the circle by, and the line's ends between the caps stand in for the touch.
    if (ct == 0 && iBestAxis >= 7) {
      avPoints[0] = vS0;
      avPoints[1] = vS1;
      ct = 2;
    }
    for (INDEX i = 0; i < ct; i++) {
      avPoints[i] = C.ToWorld(avPoints[i]);
    }
    return ct;
  }

  void EmitContacts(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuCapsule) const {
    Vector3f av[2];
    const INDEX ct = FindContactPoints(av);
    const ULONG ulFlags = RollingFlags(phuCylinder, phuCapsule);
    if (ct == 0) {
      // The near line missed the cylinder (a capsule across a rim, or one whose near line the
      // caps cut away): one contact between the capsule's inner segment and its nearest point
      // of the cylinder, with the overlap, so the capsule does not sink.
      Vector3f vNearest;
      const Vector3f vX =
          NearestOnSegment(vP0, vP1, [this, &vNearest](const Vector3f& v) { return C.Distance2To(v, vNearest); });
      const FLOAT fDist2 = C.Distance2To(vX, vNearest);
      const Vector3f vPoint = fDist2 > 0.0f ? (vNearest + vX - vBestNormal * fQ) / 2.0f : vX;
      Emit(phuCylinder, phuCapsule, vPoint, vBestNormal, fBestOverlap, ulFlags);
      return;
    }
    for (INDEX i = 0; i < ct; i++) {
      const FLOAT fDepth = std::fmax(fExt1 - Dot(vBestNormal, av[i] - C.cy_vCentre), 0.0f);
      if (!Emit(phuCylinder, phuCapsule, av[i], vBestNormal, fDepth, ulFlags)) {
        return;
      }
    }
  }
};

}  // namespace

void cldCollideCylinderCapsule(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuCapsule) {
  CylinderCapsuleState st;
  st.SetUp(phuCylinder, phuCapsule);
  if (!st.FindSeparatingAxis() || st.iBestAxis == 0 || !RefineBestAxis(st)) {
    return;
  }
  CountPair();
  cld_bHullsIntersect = TRUE;
  if (cld_bDoNotGenerateContacts) {
    return;
  }
  phuCylinder->SetTested();
  phuCapsule->SetTested();
  st.EmitContacts(phuCylinder, phuCapsule);
}

// ---------------------------------------------------------------------------------------------
// Cylinder and cylinder.

namespace {

// An octagon cut by the cap plane has nine corners and each of the eight side planes can add
// one: 17, and the clip's output needs room for one more than its input.
constexpr INDEX CT_CAPCLIP = 18;

struct CylinderPairState {
  CCylinder C1, C2;
  Vector3f vD{0, 0, 0};  // c1 - c2
  Vector3f vTop1, vBot1, vTop2, vBot2;
  Vector3f vBestNormal{0, 0, 0};  // from cylinder 1 toward cylinder 2
  Vector3f vRimPoint{0, 0, 0};
  FLOAT fBestOverlap = CLD_NOLIMIT;
  FLOAT fExt1 = 0.0f;
  FLOAT fExt2 = 0.0f;
  INDEX iBestAxis = 0;
  BOOL bRefined = FALSE;

  void Measure(const Vector3f& n, FLOAT& fExt1_, FLOAT& fExt2_, FLOAT& w) const {
    fExt1_ = C1.Extent(n);
    fExt2_ = C2.Extent(n);
    w = Dot(n, vD);
  }

  void SetUp(CPrimitiveHull* phu1, CPrimitiveHull* phu2) {
    C1.SetUp(phu1);
    C2.SetUp(phu2);
    vD = C1.cy_vCentre - C2.cy_vCentre;
  }

  BOOL TestAxis(const Vector3f& vAxis, INDEX iAxis) {
    const FLOAT fLen = std::sqrt(Dot(vAxis, vAxis));
    if (fLen < CLD_MINAXIS) {
      return TRUE;
    }
    const FLOAT fInv = std::fmin(1.0f / fLen, CLD_NOLIMIT);
    const Vector3f n = vAxis * fInv;
    FLOAT fE1, fE2, w;
    Measure(n, fE1, fE2, w);
    return TestAxisWith(*this, n, iAxis, fE1, fE2, w);
  }

  BOOL TestCapEdgeAxis(const Vector3f& vCapCentre, const Vector3f& vPlaneNormal, const Vector3f& vEdgeStart,
                       const Vector3f& vEdgeEnd, INDEX iAxis) {
    const Vector3f e = cldNormalised(vEdgeEnd - vEdgeStart);
    const FLOAT j = Dot(e, vPlaneNormal);
    if (std::fabs(j) < CLD_MINAXIS) {
      return TRUE;
    }
    const FLOAT t = Dot(vPlaneNormal, vCapCentre - vEdgeStart) / j;
    const Vector3f vD2 = vCapCentre - (vEdgeStart + e * t);
    const Vector3f L = Cross(Cross(vD2, vPlaneNormal), e);
    if (Dot(L, L) <= CLD_MINAXIS2) {
      return TRUE;
    }
    return TestAxis(L, iAxis);
  }

  // The axis across both rims where the line of the two cap planes meets both circles; vPoint
  // the midpoint of the two rim points. FALSE when the caps are parallel or the line misses a
  // circle.
  static BOOL FindRimRimAxis(Vector3f& vAxis, Vector3f& vPoint, const Vector3f& n1, const Vector3f& vC1, FLOAT fR1,
                             const Vector3f& n2, const Vector3f& vC2, FLOAT fR2) {
    Vector3f L = Cross(n1, n2);
    const FLOAT fL = std::sqrt(Dot(L, L));
    if (fL < CLD_MINAXIS) {
      return FALSE;
    }
    L = L / fL;
    const FLOAT fCos = Dot(n1, n2);
    const FLOAT g = fCos * fCos;
    if (g > 1.0f) {
      return FALSE;
    }
    Vector3f u1 = Cross(n1, L);
    const FLOAT fU1 = std::sqrt(Dot(u1, u1));
    if (fU1 < CLD_MINAXIS) {
      return FALSE;
    }
    u1 = u1 / fU1;
    const Vector3f u2 = cldNormalised(Cross(L, n2));
    // 1.01 rather than 1 keeps the factor finite for nearly parallel caps.
    const FLOAT i = 1.0f / std::sqrt(1.01f - g);
    const FLOAT s1 = (Dot(n2, vC1) - Dot(n2, vC2)) * i;
    if (std::fabs(s1) > fR1) {
      return FALSE;
    }
    const FLOAT w1 = std::sqrt(std::fmax(fR1 * fR1 - s1 * s1, 0.0f));
    const Vector3f vQ1a = vC1 + u1 * s1 - L * w1;
    const Vector3f vQ1b = vC1 + u1 * s1 + L * w1;
    const Vector3f vQ1 = Dot(vQ1b - vC2, vQ1b - vC2) < Dot(vQ1a - vC2, vQ1a - vC2) ? vQ1b : vQ1a;
    const FLOAT s2 = (Dot(n1, vC2) - Dot(n1, vC1)) * i;
    if (std::fabs(s2) > fR2) {
      return FALSE;
    }
    const FLOAT w2 = std::sqrt(std::fmax(fR2 * fR2 - s2 * s2, 0.0f));
    const Vector3f vQ2a = vC2 + u2 * s2 - L * w2;
    const Vector3f vQ2b = vC2 + u2 * s2 + L * w2;
    const Vector3f vQ2 = Dot(vQ2b - vC1, vQ2b - vC1) < Dot(vQ2a - vC1, vQ2a - vC1) ? vQ2b : vQ2a;
    vAxis = Cross(Cross(n1, vQ1 - vC1), Cross(n2, vQ2 - vC2));
    vPoint = (vQ1 + vQ2) / 2.0f;
    return TRUE;
  }

  BOOL TestRimRimAxis(const Vector3f& vCap1, const Vector3f& vCap2, INDEX iAxis) {
    Vector3f vAxis, vPoint;
    if (!FindRimRimAxis(vAxis, vPoint, C1.cy_vAxis, vCap1, C1.cy_fRadius, C2.cy_vAxis, vCap2, C2.cy_fRadius)) {
      return TRUE;
    }
    if (!TestAxis(vAxis, iAxis)) {
      return FALSE;
    }
    if (iBestAxis == iAxis) {
      vRimPoint = vPoint;
    }
    return TRUE;
  }

  BOOL FindSeparatingAxis() {
    iBestAxis = 0;
    fBestOverlap = CLD_NOLIMIT;
    const Vector3f& a1 = C1.cy_vAxis;
    const Vector3f& a2 = C2.cy_vAxis;
    vTop1 = C1.Top();
    vBot1 = C1.Bottom();
    vTop2 = C2.Top();
    vBot2 = C2.Bottom();
    if (!TestAxis(a1, 1)) return FALSE;
    if (!TestAxis(a2, 2)) return FALSE;
    const Vector3f L3 = Cross(a1, a2);
    if (Dot(L3, L3) > CLD_MINAXIS2 && !TestAxis(L3, 3)) return FALSE;
    const Vector3f L4 = Cross(Cross(vD, a2), a2);
    if (Dot(L4, L4) > CLD_MINAXIS2 && !TestAxis(L4, 4)) return FALSE;
    const Vector3f L5 = Cross(Cross(vD, a1), a1);
    if (Dot(L5, L5) > CLD_MINAXIS2 && !TestAxis(L5, 5)) return FALSE;
    if (!TestCapEdgeAxis(vTop2, a1, vBot1, vTop1, 6)) return FALSE;
    if (!TestCapEdgeAxis(vBot2, a1, vBot1, vTop1, 7)) return FALSE;
    if (!TestCapEdgeAxis(vTop1, a2, vBot2, vTop2, 8)) return FALSE;
    if (!TestCapEdgeAxis(vBot1, a2, vBot2, vTop2, 9)) return FALSE;
    if (!TestRimRimAxis(vTop1, vTop2, 10)) return FALSE;
    if (!TestRimRimAxis(vTop1, vBot2, 11)) return FALSE;
    if (!TestRimRimAxis(vBot1, vTop2, 12)) return FALSE;
    if (!TestRimRimAxis(vBot1, vBot2, 13)) return FALSE;
    return TRUE;
  }

  // The incident cap's octagon clipped to the reference cap's, in world coordinates.
  INDEX ClipCapToCap(const Vector3f& vCap1, const Plane4f& plCap1, const Vector3f& vCap2, const Plane4f& plCap2,
                     Vector3f* avPoints) const {
    const BOOL bRef1 = iBestAxis == 1;
    const CCylinder& R = bRef1 ? C1 : C2;
    const CCylinder& I = bRef1 ? C2 : C1;
    const Vector3f& vRefCap = bRef1 ? vCap1 : vCap2;
    const Vector3f& vIncCap = bRef1 ? vCap2 : vCap1;
    const Plane4f& plRef = bRef1 ? plCap1 : plCap2;
    const Matrix33f mT = Transpose(R.cy_m);
    const Vector3f* avCorner = cldRimOctagonCorners();
    Vector3f av0[CT_CAPCLIP], av1[CT_CAPCLIP];
    for (INDEX k = 0; k < 8; k++) {
      av0[k] = mT * (I.cy_m * (avCorner[k] * I.cy_fRadius) + vIncCap - vRefCap);
    }
    INDEX ct = 8;
    const Vector3f* pv = ClipToCapOctagon(av0, av1, ct, plRef, R.cy_fRadius);
    for (INDEX i = 0; i < ct; i++) {
      avPoints[i] = R.cy_m * pv[i] + vRefCap;
    }
    return ct;
  }

  // The part of segment A-B (local to the cylinder of the given radius) inside its circle.
  static INDEX ClipSegmentToCircle(const Vector3f& vA, const Vector3f& vB, FLOAT rho, Vector3f avPoints[2]) {
    const FLOAT rho2 = rho * rho;
    if (vA.x * vA.x + vA.z * vA.z < rho2 && vB.x * vB.x + vB.z * vB.z < rho2) {
      avPoints[0] = vA;
      avPoints[1] = vB;
      return 2;
    }
    Vector3f D = vB - vA;
    const FLOAT l = std::sqrt(D.x * D.x + D.z * D.z);
    if (l > 0.00001f) {
      D = D / l;
    }
    const FLOAT e = -(vA.x * D.x + vA.z * D.z);
    const FLOAT Mx = vA.x + e * D.x;
    const FLOAT Mz = vA.z + e * D.z;
    if (Mx * Mx + Mz * Mz > rho2) {
      return 0;
    }
    const FLOAT s = std::sqrt(rho2 - (Mx * Mx + Mz * Mz));
    const FLOAT t0 = std::fmax(e - s, 0.0f);
    const FLOAT t1 = std::fmin(e + s, l);
    if (t1 < t0) {
      return 0;
    }
    avPoints[0] = vA + D * t0;
    avPoints[1] = vA + D * t1;
    return 2;
  }

  // Side line of cylinder S (toward the other along u) clipped into cylinder O.
  static INDEX ClipSideInto(const CCylinder& S, const Vector3f& u, const CCylinder& O, Vector3f avPoints[2]) {
    Vector3f vA = O.ToLocal(S.cy_vCentre + u * S.cy_fRadius + S.cy_vAxis * S.cy_fHalf);
    Vector3f vB = O.ToLocal(S.cy_vCentre + u * S.cy_fRadius - S.cy_vAxis * S.cy_fHalf);
    if (!cldClipSegmentByPlane(vA, vB, Plane4f{0.0f, 1.0f, 0.0f, O.cy_fHalf}) ||
        !cldClipSegmentByPlane(vA, vB, Plane4f{0.0f, -1.0f, 0.0f, O.cy_fHalf})) {
      return 0;
    }
    const INDEX ct = ClipSegmentToCircle(vA, vB, O.cy_fRadius, avPoints);
    for (INDEX i = 0; i < ct; i++) {
      avPoints[i] = O.ToWorld(avPoints[i]);
    }
    return ct;
  }

  INDEX ClipFirstSideIntoSecond(Vector3f avPoints[2]) const {
    const Vector3f& n = vBestNormal;
    return ClipSideInto(C1, cldNormalised(n - C1.cy_vAxis * Dot(C1.cy_vAxis, n)), C2, avPoints);
  }

  INDEX ClipSecondSideIntoFirst(Vector3f avPoints[2]) const {
    const Vector3f& n = vBestNormal;
    return ClipSideInto(C2, cldNormalised(C2.cy_vAxis * Dot(C2.cy_vAxis, n) - n), C1, avPoints);
  }
};

}  // namespace

void cldCollideCylinderCylinder(CPrimitiveHull* phu1, CPrimitiveHull* phu2) {
  CylinderPairState st;
  st.SetUp(phu1, phu2);
  if (!st.FindSeparatingAxis() || st.iBestAxis == 0 || !RefineBestAxis(st)) {
    return;
  }
  CountPair();
  cld_bHullsIntersect = TRUE;
  if (cld_bDoNotGenerateContacts) {
    return;
  }
  const Vector3f& n = st.vBestNormal;
  const Vector3f& a1 = st.C1.cy_vAxis;
  const Vector3f& a2 = st.C2.cy_vAxis;
  phu1->SetTested();
  phu2->SetTested();
  if (!st.bRefined && (st.iBestAxis == 1 || st.iBestAxis == 2) && std::fabs(Dot(a1, a2)) > 0.5f) {
    const BOOL bTop1 = Dot(n, a1) > 0.0f;
    const BOOL bTop2 = Dot(n, a2) < 0.0f;
    const Plane4f plTop{0.0f, -1.0f, 0.0f, 0.0f};
    const Plane4f plBottom{0.0f, 1.0f, 0.0f, 0.0f};
    Vector3f av[CT_CAPCLIP];
    const INDEX ct = st.ClipCapToCap(bTop1 ? st.vTop1 : st.vBot1, bTop1 ? plTop : plBottom,
                                     bTop2 ? st.vTop2 : st.vBot2, bTop2 ? plTop : plBottom, av);
    for (INDEX i = 0; i < ct; i++) {
      if (!Emit(phu1, phu2, av[i], n, st.fBestOverlap, 0)) {
        return;
      }
    }
    return;
  }
  if (!st.bRefined && st.iBestAxis >= 10) {
    Emit(phu1, phu2, st.vRimPoint, n, st.fBestOverlap, 0);
    return;
  }
  Vector3f av[2];
  INDEX ct = st.ClipFirstSideIntoSecond(av);
  const CCylinder* pRef = &st.C2;
  FLOAT fRefExtent = st.fExt2;
  if (ct == 0) {
    ct = st.ClipSecondSideIntoFirst(av);
    pRef = &st.C1;
    fRefExtent = st.fExt1;
  }
  const ULONG ulFlags = RollingFlags(phu1, phu2);
  if (ct == 0) {
    // Neither side line reaches into the other cylinder (a rim on a side, or a walked normal):
    // one contact with the overlap, so neither sinks, at whichever of the two deepest points
    // and their midpoint lies nearest to both cylinders.
    const Vector3f vS1 = st.C1.Support(n);
    const Vector3f vS2 = st.C2.Support(n * -1.0f);
    const Vector3f avCandidate[3] = {vS1, vS2, (vS1 + vS2) / 2.0f};
    Vector3f vPoint = avCandidate[2];
    FLOAT fLeast = CLD_NOLIMIT;
    for (const Vector3f& v : avCandidate) {
      Vector3f vNearest;
      const FLOAT f = std::fmax(st.C1.Distance2To(v, vNearest), st.C2.Distance2To(v, vNearest));
      if (f < fLeast) {
        fLeast = f;
        vPoint = v;
      }
    }
    Emit(phu1, phu2, vPoint, n, st.fBestOverlap, ulFlags);
    return;
  }
  for (INDEX i = 0; i < ct; i++) {
    const FLOAT fDepth = std::fmax(fRefExtent - std::fabs(Dot(n, av[i] - pRef->cy_vCentre)), 0.0f);
    if (!Emit(phu1, phu2, av[i], n, fDepth, ulFlags)) {
      return;
    }
  }
}

}  // namespace DrovaneEngine
