// The narrow phase's shared geometry and the mesh colliders' filters and emission pass.
#include "collision/colliders/NarrowGeometry.h"

#include <cmath>
#include <optional>

#include "Core/Geometry.h"
#include "Core/Profile.h"
#include "collision/ColliderRegistry.h"

namespace DrovaneEngine {

namespace {

constexpr FLOAT CLD_NOLIMIT = 3e38f;

// A signed value, positive on the side the normal points to. It is a true distance only for a unit
// normal, but the clippers use just its sign and a ratio of two such values, so any non-zero scale
// works for them.
FLOAT Distance(const Plane4f& pl, const Vector3f& v) { return pl.x * v.x + pl.y * v.y + pl.z * v.z + pl.w; }

struct CMeshContactList {
  CMeshContactList() { cld_amcMeshContacts.SetAllocationStep(16); }
};

}  // namespace

// One list for the whole process: the filter and the emission pass both work on it in place and
// neither empties it, so records of two collider calls must not be mixed in it.
CStaticStackArray<MeshContact> cld_amcMeshContacts;
// Must stay below the list: statics in one source file are constructed in order of definition, and
// this constructor already calls a method of the list.
static CMeshContactList _mclSetUp;

// A cheap test of the bounding spheres comes first, and only pairs that pass it pay for the full
// oriented-box test. With half-diagonals 1 and 3 the bound is 2 * (1 + 9) = 20, against an exact
// 16, so some separate pairs go on to the second test but no touching pair is lost.
BOOL cldIsBoxPairSeparated(const OBox3f& boxA, const OBox3f& boxB) {
  // The sample only while the profiler shows: box pairs come through here for every test.
  std::optional<CProfileSample> ps;
  if (prf_bShowProfiler) {
    ps.emplace("Test box-box");
  }
  const Vector3f d = boxB.m.GetTranslation() - boxA.m.GetTranslation();
  // 2(|hA|² + |hB|²) is never below (|hA| + |hB|)², so this reject is conservative.
  if (Dot(d, d) > 2.0f * (Dot(boxA.vHalfSize, boxA.vHalfSize) + Dot(boxB.vHalfSize, boxB.vHalfSize))) {
    if (prf_bShowProfiler) {
      _prfIncCounter(1.0f, nullptr, 1);
    }
    return TRUE;
  }
  return mthOBBoxTouchesOBBox(boxA, boxB) ? FALSE : TRUE;
}

// Walks the edges starting with the one from the last vertex to the first, so the output begins at
// the last input vertex. Points on the plane are kept. The output must be a different array, as
// input is still read while it is written, and a convex polygon can grow by one vertex.
void cldClipPolygonByPlane(const Vector3f* avIn, INDEX ctIn, Vector3f* avOut, INDEX& ctOut, const Plane4f& pl) {
  ctOut = 0;
  if (ctIn <= 0) {
    return;
  }
  Vector3f vPrev = avIn[ctIn - 1];
  FLOAT dp = Distance(pl, vPrev);
  for (INDEX i = 0; i < ctIn; i++) {
    const Vector3f& vCur = avIn[i];
    const FLOAT dc = Distance(pl, vCur);
    if (dp >= 0.0f) {
      avOut[ctOut++] = vPrev;
    }
    // Both signs are strict, so a vertex lying on the plane is emitted once and not again as a
    // cut, and the divisor cannot be zero. With dp = 1 and dc = -3 the cut lies 1/4 of the way to
    // vCur.
    if ((dp > 0.0f && dc < 0.0f) || (dp < 0.0f && dc > 0.0f)) {
      avOut[ctOut++] = vPrev - (vPrev - vCur) * (dp / (dp - dc));
    }
    vPrev = vCur;
    dp = dc;
  }
}

void cldClipTaggedPolygonByPlane(const INDEX* aiTagIn, const Vector3f* avIn, INDEX ctIn, INDEX* aiTagOut,
                                 Vector3f* avOut, INDEX& ctOut, const Plane4f& pl, INDEX iCutTag) {
  ctOut = 0;
  if (ctIn <= 0) {
    return;
  }
  INDEX iPrev = ctIn - 1;
  FLOAT dp = Distance(pl, avIn[iPrev]);
  for (INDEX i = 0; i < ctIn; i++) {
    const FLOAT dc = Distance(pl, avIn[i]);
    if (dp >= 0.0f) {
      aiTagOut[ctOut] = aiTagIn[iPrev];
      avOut[ctOut++] = avIn[iPrev];
    }
    if ((dp > 0.0f && dc < 0.0f) || (dp < 0.0f && dc > 0.0f)) {
      // A cut point is no input vertex, so it takes the caller's tag; the entering and the leaving
      // cut get the same one.
      aiTagOut[ctOut] = iCutTag;
      avOut[ctOut++] = avIn[iPrev] - (avIn[iPrev] - avIn[i]) * (dp / (dp - dc));
    }
    iPrev = i;
    dp = dc;
  }
}

BOOL cldClipSegmentByPlane(Vector3f& vStart, Vector3f& vEnd, const Plane4f& pl) {
  const FLOAT dS = Distance(pl, vStart);
  const FLOAT dE = Distance(pl, vEnd);
  if (dS < 0.0f && dE < 0.0f) {
    return FALSE;
  }
  if (dS >= 0.0f && dE >= 0.0f) {
    return TRUE;
  }
  // When vStart lies on the plane and vEnd behind it, dS is 0 and the cut falls on vStart: the
  // segment shrinks to a point and still counts as kept.
  const Vector3f vCut = vStart - (vStart - vEnd) * (dS / (dS - dE));
  if (dS < 0.0f) {
    vStart = vCut;
  } else {
    vEnd = vCut;
  }
  return TRUE;
}

// The flags are only ever cleared here, so the caller sets them before the first plane and they
// then hold through a series of clips.
BOOL cldClipTaggedSegmentByPlane(Vector3f& vStart, Vector3f& vEnd, BOOL& bStartOriginal, BOOL& bEndOriginal,
                                 const Plane4f& pl) {
  const FLOAT dS = Distance(pl, vStart);
  const FLOAT dE = Distance(pl, vEnd);
  if (dS < 0.0f && dE < 0.0f) {
    return FALSE;
  }
  if ((dS > 0.0f && dE < 0.0f) || (dS < 0.0f && dE > 0.0f)) {
    const Vector3f vCut = vStart - (vStart - vEnd) * (dS / (dS - dE));
    if (dS < 0.0f) {
      vStart = vCut;
      bStartOriginal = FALSE;
    } else {
      vEnd = vCut;
      bEndOriginal = FALSE;
    }
  }
  return TRUE;
}

// Only the part of vDir in the plane of vA and vB matters. For vA = x and vB = y, (1, 1, 5) is
// inside and (1, -1, 0) outside. The tolerance counts the borders as inside, swapping vA and vB
// changes nothing, and parallel or zero vectors make w zero, so that no direction is outside.
BOOL cldIsDirectionOutsideWedge(const Vector3f& vA, const Vector3f& vB, const Vector3f& vDir) {
  const Vector3f w = Cross(vA, vB);
  const FLOAT fTol = -0.00001f;
  const BOOL bInside = Dot(w, Cross(vA, vDir)) > fTol && Dot(w, Cross(vDir, vB)) > fTol;
  return bInside ? FALSE : TRUE;
}

// Both directions must have unit length, since h stands for the full determinant only then. For
// the x axis and a line along y through (3, 4, 5), a = 3, b = 4 and g = 0, giving fT0 = 3 and fT1
// = -4. Parallel lines give zeros and FALSE.
BOOL cldGetClosestLinePoints(const Vector3f& vP0, const Vector3f& vD0, const Vector3f& vP1, const Vector3f& vD1,
                             FLOAT& fT0, FLOAT& fT1) {
  const FLOAT g = Dot(vD0, vD1);
  const FLOAT h = 1.0f - g * g;
  if (h <= 0.0f) {
    fT0 = fT1 = 0.0f;
    return FALSE;
  }
  const Vector3f r = vP1 - vP0;
  const FLOAT a = Dot(vD0, r);
  const FLOAT b = Dot(vD1, r);
  fT0 = (a - g * b) / h;
  fT1 = (g * a - b) / h;
  return TRUE;
}

namespace {

const INDEX* Indices(const CollisionTriangle& tri, INDEX (&ai)[3]) {
  ai[0] = tri.tri_iVtx0;
  ai[1] = tri.tri_iVtx1;
  ai[2] = tri.tri_iVtx2;
  return ai;
}

const Vector3f& Corner(const CollisionTriangle& tri, INDEX k) {
  return k == 0 ? tri.tri_vVtx0 : (k == 1 ? tri.tri_vVtx1 : tri.tri_vVtx2);
}

// The triangle's corner holding the vertex, or -1.
INDEX CornerOf(const CollisionTriangle& tri, INDEX iVtx) {
  INDEX ai[3];
  Indices(tri, ai);
  for (INDEX k = 0; k < 3; k++) {
    if (ai[k] == iVtx) {
      return k;
    }
  }
  return -1;
}

// The edge bit of the edge from corner k to corner k+1.
UBYTE EdgeBit(INDEX k) { return UBYTE(EVF_EDGE0 << k); }

// The edge (0 .. 2) the unordered pair of corners forms.
INDEX EdgeOf(INDEX kA, INDEX kB) {
  // Corners 0 and 2 fail this test and give edge 2, which runs from corner 2 back to 0. The two
  // corners must differ.
  if ((kA + 1) % 3 == kB) {
    return kA;
  }
  return kB;  // (kB + 1) % 3 == kA
}

}  // namespace

// One triangle with the bit set is enough, even if its neighbour across the edge lacks it.
// Triangles are matched by vertex index, not by position.
BOOL cldIsMeshEdgeMarked(const CCollisionTriangles& atri, INDEX iVtxA, INDEX iVtxB) {
  for (INDEX i = 0; i < atri.Count(); i++) {
    const CollisionTriangle& tri = atri[i];
    const INDEX kA = CornerOf(tri, iVtxA);
    const INDEX kB = CornerOf(tri, iVtxB);
    if (kA < 0 || kB < 0 || kA == kB) {
      continue;
    }
    if (tri.tri_ubEdgeVtxBits & EdgeBit(EdgeOf(kA, kB))) {
      return TRUE;
    }
  }
  return FALSE;
}

// With two triangles on the edge, vDir must lie between their normals. With one, the second normal
// stays zero, the wedge test passes everything and the check across the edge decides. With none,
// every direction is accepted.
BOOL cldCanMeshEdgeTakeNormal(const CCollisionTriangles& atri, INDEX iVtxA, INDEX iVtxB, const Vector3f& vDir) {
  INDEX ctHolding = 0;
  Vector3f avNormal[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  const CollisionTriangle* ptriFirst = nullptr;
  INDEX kFirstA = -1;
  INDEX kFirstB = -1;
  for (INDEX i = 0; i < atri.Count(); i++) {
    const CollisionTriangle& tri = atri[i];
    const INDEX kA = CornerOf(tri, iVtxA);
    const INDEX kB = CornerOf(tri, iVtxB);
    if (kA < 0 || kB < 0 || kA == kB) {
      continue;
    }
    if (ctHolding < 2) {
      avNormal[ctHolding] = tri.tri_vNormal;
    }
    if (ctHolding == 0) {
      ptriFirst = &tri;
      kFirstA = kA;
      kFirstB = kB;
    }
    ctHolding++;
  }
  if (ctHolding == 1) {
    // The direction must leave the triangle across this edge, not point back over it.
    const Vector3f vA = Corner(*ptriFirst, kFirstA);
    const Vector3f vB = Corner(*ptriFirst, kFirstB);
    // For a normal that follows the winding, w points out of the triangle only if iVtxA to iVtxB
    // runs in winding order, so the order of the two indices matters on an open edge.
    const Vector3f w = cldNormalised(Cross(vB - vA, ptriFirst->tri_vNormal));
    if (Dot(w, vDir) < 0.0f) {
      return FALSE;
    }
  }
  return cldIsDirectionOutsideWedge(avNormal[0], avNormal[1], vDir) ? FALSE : TRUE;
}

// Every triangle at the vertex can veto: a direction that projects into its corner belongs to the
// face, and one that leans along a marked edge belongs to that edge. A direction straight along
// the triangle's normal counts as inside the corner.
BOOL cldCanMeshVertexTakeNormal(const CCollisionTriangles& atri, INDEX iVtx, const Vector3f& vDir) {
  for (INDEX i = 0; i < atri.Count(); i++) {
    const CollisionTriangle& tri = atri[i];
    const INDEX k = CornerOf(tri, iVtx);
    if (k < 0) {
      continue;
    }
    const INDEX k1 = (k + 1) % 3;
    const INDEX k2 = (k + 2) % 3;
    const Vector3f vE0 = cldNormalised(Corner(tri, k1) - Corner(tri, k));  // along edge k
    const Vector3f vE2 = cldNormalised(Corner(tri, k2) - Corner(tri, k));  // along edge k+2
    if (!cldIsDirectionOutsideWedge(vE0, vE2, vDir)) {
      return FALSE;
    }
    if ((tri.tri_ubEdgeVtxBits & EdgeBit(k)) && Dot(vE0, vDir) > 0.0f) {
      return FALSE;
    }
    // Edge k2 ends at corner k, so its bit is the one of k2, while vE2 runs away from the vertex.
    if ((tri.tri_ubEdgeVtxBits & EdgeBit(k2)) && Dot(vE2, vDir) > 0.0f) {
      return FALSE;
    }
  }
  return TRUE;
}

// Run it once all triangles of the call are in atri, as an edge or vertex is judged by its
// neighbours too. Rejected records are only marked, and emission skips them.
void cldFilterMeshContacts(const CCollisionTriangles& atri) {
  for (INDEX i = 0; i < cld_amcMeshContacts.Count(); i++) {
    MeshContact& mc = cld_amcMeshContacts[i];
    BOOL bStays = TRUE;
    switch (mc.mc_eFeature) {
      case MCF_FACE:
        // Both indices at -1 means the point lies on no mesh edge, so it stays without a check.
        if (mc.mc_iVtx0 != -1 || mc.mc_iVtx1 != -1) {
          bStays = cldIsMeshEdgeMarked(atri, mc.mc_iVtx0, mc.mc_iVtx1);
        }
        break;
      case MCF_EDGE:
        // Records hold the normal from primitive to mesh; the ownership tests want the direction
        // leaving the mesh, hence the sign change here and for vertices.
        bStays = cldCanMeshEdgeTakeNormal(atri, mc.mc_iVtx0, mc.mc_iVtx1, -mc.mc_vNormal);
        break;
      case MCF_VERTEX:
        bStays = cldCanMeshVertexTakeNormal(atri, mc.mc_iVtx0, -mc.mc_vNormal);
        break;
      default:
        bStays = FALSE;
        break;
    }
    if (!bStays) {
      mc.mc_eFeature = MCF_NONE;
    }
  }
}

void cldEmitMeshContacts(CHull* phuPrimitive, CHull* phuModel) {
  for (INDEX i = 0; i < cld_amcMeshContacts.Count(); i++) {
    const MeshContact mc = cld_amcMeshContacts[i];
    if (mc.mc_eFeature == MCF_NONE) {
      continue;
    }
    // Set before the early way out, so a call that wants no contacts still learns that the hulls
    // touch.
    cld_bHullsIntersect = TRUE;
    if (cld_bDoNotGenerateContacts) {
      continue;
    }
    // A refused contact ends the pass, and the remaining records are dropped.
    if (!cldEmitContact(phuPrimitive, phuModel, mc.mc_pmaPrimitive, mc.mc_pmaMesh, mc.mc_vPoint, mc.mc_vNormal,
                        mc.mc_fDepth, mc.mc_ulFlags)) {
      return;
    }
  }
}

}  // namespace DrovaneEngine
