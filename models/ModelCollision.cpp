// Collision queries against a model's collision mesh: the tree walk for boxes, the triangles
// near a world box, and the ray test with its thin and thick triangle tests.
#include "models/ModelCollision.h"

#include <algorithm>
#include <cmath>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/Profile.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/GfxSlots.h"
#include "graphics/Graphics.h"
#include "graphics/DrawUtil.h"
#include "graphics/Shape.h"
#include "graphics/SimpleShaders.h"
#include "graphics/VertexBuffer.h"
#include "materials/Material.h"
#include "models/CollisionHooks.h"
#include "models/CollisionMesh.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelPrecache.h"
#include "models/RenderMesh.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

// Finds the collision triangles near a box, the current ray's nearest hit on a model, and debug
// drawings of the same mesh and tree. The model-level calls use only the model's first mesh and
// give up when placement or stretch is not finite. The box walk marks collected triangles in the
// mesh's own surface bytes, so marks must be cleared before the next walk. The ray walk shrinks
// the global ray_fHitDistance, so models tested in turn compete for the nearest hit. Settings come
// in and hit details go out through the pointers held here; a null pointer means a default or an
// unwanted result.
CModelCollisionHooks mdl_mchCollision;

namespace {

// The split fraction of a node's 14 bits, for the box walk, the ray walk and the debug view
// alike: a ray that split at another fraction would miss thin hits beside every plane.
constexpr FLOAT SPLIT_UNIT = 1.0f / 16384.0f;
// Trees come checked from the read; the walks are bounded all the same.
constexpr INDEX MAX_TREE_DEPTH = 128;

// A null setting counts as on, so the tree is used unless the setting exists and is FALSE.
BOOL UseTree() { return mdl_mchCollision.mch_pbUseCollisionMeshTree == nullptr || *mdl_mchCollision.mch_pbUseCollisionMeshTree; }
FLOAT CollisionRayRadius() {
  return mdl_mchCollision.mch_pfRayRadius != nullptr ? *mdl_mchCollision.mch_pfRayRadius : 0.0f;
}

FLOAT Axis(const Vector3f& v, INDEX i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
FLOAT BoxMin(const Box3f& b, INDEX i) { return i == 0 ? b.x0 : (i == 1 ? b.y0 : b.z0); }
FLOAT BoxMax(const Box3f& b, INDEX i) { return i == 0 ? b.x1 : (i == 1 ? b.y1 : b.z1); }

Vector3f Mul(const Vector3f& a, const Vector3f& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// Normalised with the inverse length clamped to 3e38 (a zero vector stays zero).
Vector3f Normalised(const Vector3f& v) {
  // A degenerate triangle has a zero cross product and so ends with a zero normal, not with a
  // division by zero. The clamp also keeps the inverse finite for a denormal length.
  const FLOAT fLen = std::sqrt(Dot(v, v));
  const FLOAT fInv = fLen > 0.0f ? std::min(1.0f / fLen, 3.0e38f) : 3.0e38f;
  return v * fInv;
}

// The model's collision and render mesh: those of its configuration's first mesh.
struct CModelMeshes {
  CModelConfiguration* mm_pmc = nullptr;
  CCollisionMesh* mm_pcm = nullptr;
  CRenderMesh* mm_prm = nullptr;
};
// TRUE only says that the first mesh exists. Its collision or render mesh may still be null, so
// callers test the pointer they need.
BOOL FindMeshes(const CModelInstance* pmi, CModelMeshes& mm) {
  if (pmi == nullptr) return FALSE;
  mm.mm_pmc = pmi->mi_pmcConfiguration.Get();
  if (mm.mm_pmc == nullptr || mm.mm_pmc->mc_amshMeshes.Count() == 0) return FALSE;
  CMesh* pmsh = mm.mm_pmc->mc_amshMeshes[0].mshi_spMesh.Get();
  if (pmsh == nullptr) return FALSE;
  mm.mm_pcm = pmsh->msh_pcmCollision;
  mm.mm_prm = pmsh->msh_prmRender;
  return TRUE;
}

// A mesh without surface indices gets one surface (single-sided, no material) for every
// triangle, so that marks and materials have a place.
void EnsureSurfaceIndices(CCollisionMesh& cm) {
  const INDEX ctTriangles = cm.GetTriangleCount();
  // The generated bytes and surface are stored in the mesh itself, so later calls normally leave
  // here.
  if (cm.cm_aubSurfaceIndices.Count() >= ctTriangles && cm.cm_acmsSurfaces.Count() > 0) return;
  if (cm.cm_aubSurfaceIndices.Count() < ctTriangles) {
    // A list that is too short is thrown away whole and not extended, so the bytes it had are lost
    // and each triangle falls to surface 0.
    cm.cm_aubSurfaceIndices.Clear();
    cm.cm_aubSurfaceIndices.New(ctTriangles);
    for (INDEX i = 0; i < ctTriangles; i++) cm.cm_aubSurfaceIndices[i] = 0;
  }
  // From here on there is at least one surface, which the clamps to Count() - 1 further down rely
  // on.
  if (cm.cm_acmsSurfaces.Count() == 0) cm.cm_acmsSurfaces.New(1);
}

// The vertex positions of a collision mesh: its own, or the render mesh's locked buffer.
class CCollisionVertices {
 public:
  // On failure cv_pv simply stays null and nothing is locked, so callers must test cv_pv before
  // they use the object.
  CCollisionVertices(const CCollisionMesh& cm, CRenderMesh* prm) {
    if (!cm.cm_bUseRenderingGeometry) {
      cv_pv = cm.cm_avPositions.Count() > 0 ? cm.cm_avPositions.sa_Array : nullptr;
      cv_ct = cm.cm_avPositions.Count();
      return;
    }
    // A count of zero or -1 stops here, before it can reach the size calculation.
    if (prm == nullptr || cm.cm_ctVertices <= 0 || cm.cm_ubVtxBufferIndex >= prm->rm_avbVertexBuffers.Count()) return;
    CVertexBuffer* pvb = prm->rm_avbVertexBuffers[cm.cm_ubVtxBufferIndex].vbh_vb.Get();
    if (pvb == nullptr || pvb->GetHandle() == 0) return;
    // A position is three floats, 12 bytes. The product is taken in 64 bits because 178,956,971
    // vertices already give 2,147,483,652 bytes, just past what the signed 32-bit lock arguments
    // can hold.
    const SQUAD sqBytes = SQUAD(cm.cm_ctVertices) * 12;
    if (sqBytes + SQUAD(cm.cm_ulPositionsOffset) > 0x7FFFFFFF) return;
    void* pv = gfxLockVertexBuffer(pvb->GetHandle(), GFX_READONLY, SLONG(sqBytes), SLONG(cm.cm_ulPositionsOffset));
    if (pv == nullptr) return;
    // The handle is kept only after the lock has succeeded, so the destructor unlocks exactly what
    // was locked here.
    cv_hLocked = pvb->GetHandle();
    cv_pv = static_cast<const Vector3f*>(pv);
    cv_ct = cm.cm_ctVertices;
  }
  ~CCollisionVertices() {
    if (cv_hLocked != 0) gfxUnlockVertexBuffer(cv_hLocked);
  }
  // A copy would hold the same handle and unlock the buffer a second time.
  CCollisionVertices(const CCollisionVertices&) = delete;
  CCollisionVertices& operator=(const CCollisionVertices&) = delete;
  // Borrowed, not owned: it points into the mesh's array or the locked buffer and must not be used
  // after this object is gone.
  const Vector3f* cv_pv = nullptr;
  INDEX cv_ct = 0;

 private:
  SLONG cv_hLocked = 0;
};

// The three vertex indices of a triangle from the chosen list; FALSE past its end or past the
// vertices there are.
BOOL TriangleIndices(const CCollisionMesh& cm, BOOL b32, INDEX iTri, INDEX ctVertices, ULONG aul[3]) {
  // With 36 indices, triangle 11 reads entries 33 to 35 and passes, while triangle 12 would need
  // entry 38 and is refused. The sum is made in 64 bits so that a huge triangle number cannot wrap
  // round. After FALSE, aul may be partly filled.
  const INDEX ctIndices = b32 ? cm.cm_aulIndices.Count() : cm.cm_auwIndices.Count();
  if (iTri < 0 || SQUAD(iTri) * 3 + 2 >= SQUAD(ctIndices)) return FALSE;
  for (INDEX k = 0; k < 3; k++) {
    aul[k] = b32 ? cm.cm_aulIndices[iTri * 3 + k] : ULONG(cm.cm_auwIndices[iTri * 3 + k]);
    if (aul[k] >= ULONG(ctVertices)) return FALSE;
  }
  return TRUE;
}

// Walks down from iNode and appends the triangles of each node the box reaches. The mark bit sits
// in the mesh, so a second walk before ClearMarks would pass over whatever the first one
// collected.
void CollectNodeTrianglesNearBox(CCollisionMesh& cm, INDEX iNode, const Box3f& boxQuery,
                                 CStaticStackArray<INDEX>& aiResult, INDEX iDepth) {
  if (iNode < 0 || iNode >= cm.cm_aNodes.Count() || iDepth > MAX_TREE_DEPTH) return;
  const CCollisionMeshNode& nd = cm.cm_aNodes[iNode];
  const INDEX ctSurfaceIndices = cm.cm_aubSurfaceIndices.Count();
  for (INDEX i = nd.mnd_iFirstTri; i < INDEX(nd.mnd_iFirstTri) + nd.mnd_ctTriCount && i < cm.cm_aiTriangles.Count(); i++) {
    const INDEX iTri = cm.cm_aiTriangles[i];
    // A triangle without a surface byte has no place for the mark and is left out. In return, each
    // number collected here is a valid index into the surface bytes.
    if (iTri < 0 || iTri >= ctSurfaceIndices) continue;
    UBYTE& ub = cm.cm_aubSurfaceIndices[iTri];
    // The same triangle may be listed under several nodes; the mark lets only the first occurrence
    // through.
    if (ub & CM_TRIANGLE_MARK) continue;
    ub |= CM_TRIANGLE_MARK;
    aiResult.Push() = iTri;
  }
  const INDEX iAxis = nd.GetSplitAxis();
  // The test comes after the triangles because inner nodes may hold triangles as well.
  if (iAxis == CMN_LEAF) return;
  // The fraction is measured over the whole mesh box at every depth, not over the node's own box.
  // With a mesh box from -8 to 8 and a fraction of 4096, the split is -8 + 0.25 * 16 = -4.
  const FLOAT fSplit = BoxMin(cm.cm_boxMesh, iAxis) +
                       FLOAT(nd.mnd_uwSplitOffset & CMN_FRACTIONMASK) * SPLIT_UNIT *
                           (BoxMax(cm.cm_boxMesh, iAxis) - BoxMin(cm.cm_boxMesh, iAxis));
  // The slack of 0.01 on both sides sends a box that only just misses the plane into both
  // children. With the split at -4, a box from -3.995 to 0 still visits the lower child, since
  // -4.005 <= -4.
  if (BoxMin(boxQuery, iAxis) - 0.01f <= fSplit) {
    CollectNodeTrianglesNearBox(cm, nd.mnd_uwFrontNodeIndex, boxQuery, aiResult, iDepth + 1);
  }
  if (fSplit <= BoxMax(boxQuery, iAxis) + 0.01f) {
    // The two children are neighbours in the node array: the lower side at the stored index, the
    // upper side right after it.
    CollectNodeTrianglesNearBox(cm, INDEX(nd.mnd_uwFrontNodeIndex) + 1, boxQuery, aiResult, iDepth + 1);
  }
}

// Only the listed triangles are touched, so the cost follows the result and not the mesh size. For
// a list made without the tree nothing was marked, and clearing the bit changes nothing.
void ClearMarks(CCollisionMesh& cm, const CStaticStackArray<INDEX>& ai) {
  for (INDEX i = 0; i < ai.Count(); i++) {
    const INDEX iTri = ai[i];
    if (iTri >= 0 && iTri < cm.cm_aubSurfaceIndices.Count()) cm.cm_aubSurfaceIndices[iTri] &= UBYTE(~CM_TRIANGLE_MARK);
  }
}

// One list serves successive queries and keeps its memory between them. Its contents hold only
// until the next query empties it.
CStaticStackArray<INDEX>& NearTriangles() {
  static CStaticStackArray<INDEX> ai;
  return ai;
}

// Vertex 1 and 2 change places, and with them edge 0 (0 to 1) and edge 2 (2 to 0).
UBYTE MirroredFeatureBits(UBYTE ub) {
  // Edge 1 joins the two vertices that change places, so it remains the same edge and its bit
  // stays put, like that of vertex 0.
  UBYTE r = UBYTE(ub & (EVF_VERTEX0 | EVF_EDGE1));
  if (ub & EVF_VERTEX1) r |= EVF_VERTEX2;
  if (ub & EVF_VERTEX2) r |= EVF_VERTEX1;
  if (ub & EVF_EDGE0) r |= EVF_EDGE2;
  if (ub & EVF_EDGE2) r |= EVF_EDGE0;
  // The top two bits pass through unchanged.
  return UBYTE(r | (ub & 0xC0));
}

CMaterialAttributes* SurfaceMaterial(const CCollisionMesh& cm, UBYTE ubSurface) {
  if (cm.cm_acmsSurfaces.Count() == 0) return nullptr;
  // The mask drops the collection mark, and a number past the end falls back to the last surface.
  // A byte of 0x85 means surface 5, which becomes 2 when there are three surfaces.
  const INDEX i = std::min<INDEX>(ubSurface & 0x7F, cm.cm_acmsSurfaces.Count() - 1);
  return cm.cm_acmsSurfaces[i].cms_pmaAttributes.Get();
}

// One ray test of a model's collision mesh, in the model's frame (rigid, possibly reflected);
// the scale goes on the vertices, so distances stay those of the world ray.
struct CMeshRayTest {
  const CCollisionMesh* mrt_pcm = nullptr;
  // The placement with only the signs of the stretch in its columns. As long as the placement
  // itself is rigid, the transpose of this rotation is also its inverse.
  Matrix34f mrt_mRotation = Matrix34f::Identity();
  Vector3f mrt_vScale{1, 1, 1};
  Box3f mrt_boxMesh;  // scaled
  Ray3f mrt_ray;
  FLOAT mrt_fRadius = 0.0f;
  Vector3f mrt_vHitNormalLocal{0, 0, 0};  // the collision system's hit normal in this frame
  // Stays -1 until a triangle is accepted, and changes only together with ray_fHitDistance.
  INDEX mrt_iHitTriangle = -1;
  const Vector3f* mrt_pv = nullptr;
  INDEX mrt_ctVertices = 0;
  BOOL mrt_b32 = FALSE;

  // Fetches a triangle's corners, enlarged by the absolute stretch. FALSE means an index out of
  // range, and the node tests then pass over that triangle.
  BOOL Corners(INDEX iTri, Vector3f& a, Vector3f& b, Vector3f& c) const {
    ULONG aul[3];
    if (!TriangleIndices(*mrt_pcm, mrt_b32, iTri, mrt_ctVertices, aul)) return FALSE;
    a = Mul(mrt_pv[aul[0]], mrt_vScale);
    b = Mul(mrt_pv[aul[1]], mrt_vScale);
    c = Mul(mrt_pv[aul[2]], mrt_vScale);
    return TRUE;
  }

  // The Möller–Trumbore test for a ray without thickness. For corners (0,0,0), (1,0,0), (0,1,0)
  // and a ray from (0.25, 0.25, 5) along (0,0,-1), p is (1,0,0), det is 1, u and v are 0.25 and t
  // is 5.
  void TestNodeTriangles(const CCollisionMeshNode& nd) {
    CProfileSample ps("ray-mesh-triangles");
    const Vector3f& o = mrt_ray.pos;
    const Vector3f& d = mrt_ray.dir;
    for (INDEX i = nd.mnd_iFirstTri; i < INDEX(nd.mnd_iFirstTri) + nd.mnd_ctTriCount; i++) {
      if (i >= mrt_pcm->cm_aiTriangles.Count()) break;
      const INDEX iTri = mrt_pcm->cm_aiTriangles[i];
      Vector3f a, b, c;
      if (!Corners(iTri, a, b, c)) continue;
      const Vector3f e1 = b - a, e2 = c - a;
      const Vector3f p = Cross(d, e2);
      // det is -Dot(Cross(e1, e2), d): a back face, or a triangle edge-on to the ray, has
      // det below the threshold.
      const FLOAT det = Dot(e1, p);
      // Written as a negated comparison so that a NaN is rejected too; the tests of u and v below
      // do the same.
      if (!(det >= 1e-10f)) continue;
      const FLOAT fInvDet = 1.0f / det;
      const Vector3f s = o - a;
      const FLOAT u = Dot(s, p) * fInvDet;
      if (!(u >= 0.0f && u <= 1.0f)) continue;
      const Vector3f q = Cross(s, e1);
      const FLOAT v = Dot(d, q) * fInvDet;
      if (!(v >= 0.0f && u + v <= 1.0f)) continue;
      const FLOAT t = Dot(e2, q) * fInvDet;
      // The comparison with the hit distance is strict, so of two triangles at the same distance
      // the one tested first stays. Lowering the distance here also makes the tree walk skip nodes
      // that begin farther away.
      if (ray_fMinDistance - ray_fRayRadius < t && t < ray_fHitDistance) {
        ray_fHitDistance = t;
        mrt_iHitTriangle = iTri;
      }
    }
  }

  // The test for a ray with a radius. Unlike the thin test it accepts near-equal distances and
  // decides them by the normal, so the outcome depends less on the order in which triangles are
  // met.
  void TestNodeTrianglesThick(const CCollisionMeshNode& nd) {
    CProfileSample ps("thickray-mesh-triangles");
    const Vector3f& d = mrt_ray.dir;
    for (INDEX i = nd.mnd_iFirstTri; i < INDEX(nd.mnd_iFirstTri) + nd.mnd_ctTriCount; i++) {
      if (i >= mrt_pcm->cm_aiTriangles.Count()) break;
      const INDEX iTri = mrt_pcm->cm_aiTriangles[i];
      Vector3f a, b, c;
      if (!Corners(iTri, a, b, c)) continue;
      const Vector3f n = Normalised(Cross(b - a, c - a));
      const FLOAT fDist = mthIntersectThickRayTriangle(mrt_ray, a, b, c, n, mrt_fRadius);
      const FLOAT fDiff = std::fabs(fDist - ray_fHitDistance);
      // A tie goes to the triangle that faces the ray at least as directly as the current hit,
      // both normals taken in this model's frame.
      if (fDiff <= 0.00001f && std::fabs(Dot(mrt_vHitNormalLocal, d)) > std::fabs(Dot(n, d))) continue;
      if (fDist > ray_fMinDistance - ray_fRayRadius && (fDist < ray_fHitDistance || fDiff <= 0.00001f)) {
        ray_fHitDistance = fDist;
        mrt_iHitTriangle = iTri;
        // Kept up to date so that the next tie is judged against this triangle and not an earlier
        // one.
        mrt_vHitNormalLocal = n;
      }
    }
  }

  // fMin and fMax bound the stretch of the ray that can touch this node. Each level narrows them,
  // and the node's own triangles are tested before its children.
  void TestNode(INDEX iNode, FLOAT fMin, FLOAT fMax, INDEX iDepth) {
    // Drops a stretch that is empty, lies behind the origin or begins beyond the hit found so far.
    // NaN bounds fail the comparison and end here too.
    if (!(fMin <= fMax && fMax >= 0.0f && fMin <= ray_fHitDistance)) return;
    if (iNode < 0 || iNode >= mrt_pcm->cm_aNodes.Count() || iDepth > MAX_TREE_DEPTH) return;
    const CCollisionMeshNode& nd = mrt_pcm->cm_aNodes[iNode];
    if (nd.mnd_ctTriCount > 0) {
      if (mrt_fRadius > 0.0f) {
        TestNodeTrianglesThick(nd);
      } else {
        TestNodeTriangles(nd);
      }
    }
    const INDEX iAxis = nd.GetSplitAxis();
    if (iAxis == CMN_LEAF) return;
    // The same split as in the box walk, but taken from the scaled box, because the ray here meets
    // scaled vertices.
    const FLOAT fSplit = BoxMin(mrt_boxMesh, iAxis) + FLOAT(nd.mnd_uwSplitOffset & CMN_FRACTIONMASK) * SPLIT_UNIT *
                                                          (BoxMax(mrt_boxMesh, iAxis) - BoxMin(mrt_boxMesh, iAxis));
    const FLOAT fD = Axis(mrt_ray.pos, iAxis) - fSplit;
    const FLOAT fV = Axis(mrt_ray.dir, iAxis);
    const INDEX iLower = nd.mnd_uwFrontNodeIndex, iUpper = iLower + 1;
    // With the tree switched off both children get the whole stretch, so no split plane rules
    // anything out.
    if (!UseTree()) {
      TestNode(iLower, fMin, fMax, iDepth + 1);
      TestNode(iUpper, fMin, fMax, iDepth + 1);
      return;
    }
    if (std::fabs(fV) >= 0.00001f) {
      // The distance along the ray to the plane. An origin at 10, a split at 4 and a direction
      // component of -0.5 give fD = 6 and t = 12, and the upper child is the near one.
      const FLOAT t = -fD / fV;
      const INDEX iNear = fV >= 0.0f ? iLower : iUpper;
      const INDEX iFar = fV >= 0.0f ? iUpper : iLower;
      FLOAT fMargin = 0.0f;
      // A thick ray touches the plane before and after its centre line crosses it, so both
      // stretches overlap by this margin. A radius of 0.5 and a component of 0.5 give 0.866, so in
      // the example above the near child ends at 12.866 and the far one begins at 11.134. The
      // check on 1 - fV * fV keeps rounding from putting a negative number under the root.
      if (mrt_fRadius > 0.0f && 1.0f - fV * fV > 0.0f) fMargin = mrt_fRadius * std::sqrt(1.0f - fV * fV) / std::fabs(fV);
      // The near child goes first, since a hit there can rule out the far one. When the ray starts
      // past the plane and moves away from it, t is negative and the near stretch is normally
      // dropped at once.
      TestNode(iNear, fMin, std::min(fMax, t + fMargin), iDepth + 1);
      TestNode(iFar, std::max(fMin, t - fMargin), fMax, iDepth + 1);
    } else if (fD <= 0.0f) {
      TestNode(iLower, fMin, fMax, iDepth + 1);
    } else {
      TestNode(iUpper, fMin, fMax, iDepth + 1);
    }
  }
};

}  // namespace

void GetCollisionTriangles(CCollisionMesh* pcm, BOOL b32, const Box3f& boxQuery, CStaticStackArray<INDEX>& aiResult) {
  if (pcm == nullptr) return;
  CProfileSample ps("GetCollisionTriangles()");
  // With the tree on, a mesh without nodes yields nothing; there is no fall-back to the full list.
  if (UseTree()) {
    if (pcm->cm_aNodes.Count() > 0) CollectNodeTrianglesNearBox(*pcm, 0, boxQuery, aiResult, 0);
    return;
  }
  const INDEX ctTriangles = (b32 ? pcm->cm_aulIndices.Count() : pcm->cm_auwIndices.Count()) / 3;
  for (INDEX i = 0; i < ctTriangles; i++) aiResult.Push() = i;
}

// The tree gives candidates in model space, and each is then tested again by its world bounds.
// Numbers are collected first and marks cleared next, and only after that do callbacks run.
void mdlForEachCollisionTriangleNearBox(const CModelInstance* pmi, const Matrix34f& mPlacement, const Box3f& boxWorld,
                                        CollisionTriangleCallback pfn, void* pUser) {
  CModelMeshes mm;
  if (pfn == nullptr || !FindMeshes(pmi, mm)) return;
  const CString strFile = mm.mm_pmc->GetStorageFileName();
  // The render mesh must have LODs even when the collision mesh brings its own positions.
  if (mm.mm_prm == nullptr || mm.mm_prm->rm_aMeshLODs.Count() == 0) {
    conOutputOnce(CMT_WARNING, "Model \"%1\" has no LODs!\n", strFile);
    return;
  }
  CCollisionMesh* pcm = mm.mm_pcm;
  if (pcm == nullptr || pcm->cm_aNodes.Count() == 0 || pcm->cm_aiTriangles.Count() == 0) return;
  const Vector3f& vS = pmi->mi_vStretch;
  if (!mdlIsFiniteMatrix(mPlacement) || !mthIsFiniteV3f(vS)) return;
  const Matrix34f mT = mdlStretchColumns(mPlacement, vS);
  // True for an odd number of negative components: a stretch of (-1,1,1) mirrors, whereas
  // (-1,-1,1) is only a half turn.
  const BOOL bMirrored = (vS.x < 0.0f) != ((vS.y < 0.0f) != (vS.z < 0.0f));
  const BOOL b32 = pcm->cm_aulIndices.Count() > 0;
  // The walk needs the query in the mesh's own unstretched space. A rotated box grows when it is
  // boxed again, so triangles outside boxWorld can come through and are sorted out below.
  const Box3f boxModel = mthTransformBoxM34f(mthInvertM34f(mT), boxWorld);
  // Must come before the walk, which keeps its marks in these bytes and skips triangles that have
  // none.
  EnsureSurfaceIndices(*pcm);
  CStaticStackArray<INDEX>& ai = NearTriangles();
  ai.PopAll();
  GetCollisionTriangles(pcm, b32, boxModel, ai);
  if (pcm->cm_bUseRenderingGeometry && pcm->cm_ctVertices == -1) {
    conOutputOnce(CMT_WARNING, "Model \"%1\" has no collision; please reinitialize!\n", strFile);
    // Each early return after the walk has to take its marks off, or the next query would miss
    // these triangles.
    ClearMarks(*pcm, ai);
    return;
  }
  CProfileSample ps("TransformCollisionVertices");
  // A render buffer locked here stays locked until the function returns, and so during the
  // callbacks as well.
  CCollisionVertices cv(*pcm, mm.mm_prm);
  if (cv.cv_pv == nullptr) {
    conOutputOnce(CMT_WARNING, "Model \"%1\" has no collision vertices; please reinitialize!\n", strFile);
    ClearMarks(*pcm, ai);
    return;
  }
  const BOOL bEdgeBits = pcm->cm_aubEdgeVtxBits.Count() > 0;
  ClearMarks(*pcm, ai);  // before any callback, so that a throwing one leaves no marks
  for (INDEX i = 0; i < ai.Count(); i++) {
    const INDEX iTri = ai[i];
    UBYTE ubSurface = pcm->cm_aubSurfaceIndices[iTri] & 0x7F;
    if (ubSurface >= pcm->cm_acmsSurfaces.Count()) {
      conOutputOnce(CMT_WARNING, "Invalid collision mesh in model \"%1\"; please recreate!\n", strFile);
      // A broken surface number does not lose the triangle; it is reported once and the last
      // surface is used.
      ubSurface = UBYTE(pcm->cm_acmsSurfaces.Count() - 1);
    }
    ULONG aul[3];
    if (!TriangleIndices(*pcm, b32, iTri, cv.cv_ct, aul)) continue;
    Vector3f av[3];
    for (INDEX k = 0; k < 3; k++) av[k] = mT * cv.cv_pv[aul[k]];
    BOOL bOverlaps = TRUE;
    // Touching counts on one side only. A triangle from 2 to 3 overlaps a box that begins at 3,
    // since the difference is +0.0, but not a box that ends at 2.
    for (INDEX k = 0; k < 3 && bOverlaps; k++) {
      const FLOAT fMin = std::min({Axis(av[0], k), Axis(av[1], k), Axis(av[2], k)});
      const FLOAT fMax = std::max({Axis(av[0], k), Axis(av[1], k), Axis(av[2], k)});
      // By the sign bits: a difference of -0.0 counts as negative.
      bOverlaps = !std::signbit(fMax - BoxMin(boxWorld, k)) && std::signbit(fMin - BoxMax(boxWorld, k));
    }
    if (!bOverlaps) continue;
    const CCollisionMeshSurface& cms = pcm->cm_acmsSurfaces[ubSurface];
    // Without stored bits for the triangle, all feature flags are passed as set.
    UBYTE ubBits = bEdgeBits && iTri < pcm->cm_aubEdgeVtxBits.Count() ? pcm->cm_aubEdgeVtxBits[iTri] : UBYTE(0xFF);
    if (bMirrored) {
      pfn(av[0], av[2], av[1], SLONG(aul[0]), SLONG(aul[2]), SLONG(aul[1]), cms.cms_bDoubleSided,
          cms.cms_pmaAttributes.Get(), MirroredFeatureBits(ubBits), pUser);
    } else {
      pfn(av[0], av[1], av[2], SLONG(aul[0]), SLONG(aul[1]), SLONG(aul[2]), cms.cms_bDoubleSided,
          cms.cms_pmaAttributes.Get(), ubBits, pUser);
    }
  }
}

// Moves the world ray into the model's rigid frame, walks the tree there and turns the winning
// triangle back into world space. When it returns FALSE, neither the hit distance nor the hit
// hooks have been changed.
BOOL mdlModelCollisionCheckRay(CModelInstance* pmi, const Matrix34f& mPlacement) {
  CProfileSample ps("ray-mesh");
  CModelMeshes mm;
  if (!FindMeshes(pmi, mm)) return FALSE;
  CCollisionMesh* pcm = mm.mm_pcm;
  if (pcm == nullptr || pcm->cm_aNodes.Count() == 0) return FALSE;
  const Vector3f& vS = pmi->mi_vStretch;
  const Ray3f rayWorld = rayGetRay();
  if (!mdlIsFiniteMatrix(mPlacement) || !mthIsFiniteV3f(vS) || !mthIsFiniteV3f(rayWorld.pos) ||
      !mthIsFiniteV3f(rayWorld.dir)) {
    return FALSE;
  }
  EnsureSurfaceIndices(*pcm);

  CMeshRayTest mrt;
  mrt.mrt_pcm = pcm;
  // The stretch is split in two: signs go into the frame, sizes onto the vertices. For a stretch
  // of (-2,1,1) and an identity placement, vertex (3,0,0) becomes (6,0,0) in the test and (-6,0,0)
  // in the world. Lengths along the ray are thus the same in both frames.
  const Vector3f vSigns{vS.x < 0.0f ? -1.0f : 1.0f, vS.y < 0.0f ? -1.0f : 1.0f, vS.z < 0.0f ? -1.0f : 1.0f};
  mrt.mrt_mRotation = mdlStretchColumns(mPlacement, vSigns);
  mrt.mrt_vScale = {std::fabs(vS.x), std::fabs(vS.y), std::fabs(vS.z)};
  const Box3f& bm = pcm->cm_boxMesh;
  const Vector3f& sc = mrt.mrt_vScale;
  mrt.mrt_boxMesh = Box3f{std::min(bm.x0 * sc.x, bm.x1 * sc.x), std::min(bm.y0 * sc.y, bm.y1 * sc.y),
                          std::min(bm.z0 * sc.z, bm.z1 * sc.z), std::max(bm.x0 * sc.x, bm.x1 * sc.x),
                          std::max(bm.y0 * sc.y, bm.y1 * sc.y), std::max(bm.z0 * sc.z, bm.z1 * sc.z)};
  const Matrix33f mRT = Transpose(mrt.mrt_mRotation.GetRotation());
  mrt.mrt_ray = Ray3f{mRT * (rayWorld.pos - mrt.mrt_mRotation.GetTranslation()), mRT * rayWorld.dir};
  mrt.mrt_fRadius = CollisionRayRadius();
  // The normal of a hit found earlier, perhaps on another model, is brought into this frame so
  // that the thick test can settle ties against it.
  if (mdl_mchCollision.mch_pvHitNormal != nullptr) mrt.mrt_vHitNormalLocal = mRT * *mdl_mchCollision.mch_pvHitNormal;
  // The box grows by the radius so that a thick ray whose centre line passes just outside is still
  // tested. A negative radius counts as zero here.
  const FLOAT r = std::max(mrt.mrt_fRadius, 0.0f);
  const Box3f& b = mrt.mrt_boxMesh;
  const Box1f boxHit = mthIntersectRayBox(mrt.mrt_ray, Box3f{b.x0 - r, b.y0 - r, b.z0 - r, b.x1 + r, b.y1 + r, b.z1 + r});
  // This cheap test comes before the vertices are fetched, so a ray that misses the box never
  // locks a render buffer.
  if (!(boxHit.x0 <= boxHit.x1 && boxHit.x1 >= 0.0f && boxHit.x0 <= ray_fHitDistance)) return FALSE;

  mrt.mrt_b32 = pcm->cm_aulIndices.Count() > 0;
  CCollisionVertices cv(*pcm, mm.mm_prm);
  if (cv.cv_pv == nullptr) return FALSE;
  mrt.mrt_pv = cv.cv_pv;
  mrt.mrt_ctVertices = cv.cv_ct;
  {
    CProfileSample psTree("ray-mesh-nontrivial");
    mrt.mrt_iHitTriangle = -1;
    mrt.TestNode(0, boxHit.x0, boxHit.x1, 0);
  }
  if (mrt.mrt_iHitTriangle < 0) return FALSE;

  const INDEX iTri = mrt.mrt_iHitTriangle;
  ULONG aul[3];
  // The result can be ignored: the triangle was accepted during the walk, so its indices have
  // already passed the same check.
  TriangleIndices(*pcm, mrt.mrt_b32, iTri, mrt.mrt_ctVertices, aul);
  Vector3f a, bb, c;
  mrt.Corners(iTri, a, bb, c);
  const Vector3f nLocal = Normalised(Cross(bb - a, c - a));
  // The normal is made in the local frame and then rotated. Taken from the world corners of a
  // mirrored model, the cross product would point the opposite way.
  const Vector3f nWorld = Normalised(mrt.mrt_mRotation.GetRotation() * nLocal);
  if (mdl_mchCollision.mch_pvHitNormal != nullptr) *mdl_mchCollision.mch_pvHitNormal = nWorld;
  if (mdl_mchCollision.mch_piHitTriangle != nullptr) *mdl_mchCollision.mch_piHitTriangle = SLONG(iTri);
  const Vector3f avLocal[3] = {a, bb, c};
  for (INDEX k = 0; k < 3; k++) {
    // The corners are reported in their stored order, with no swap for mirrored models.
    if (mdl_mchCollision.mch_avHitVertices != nullptr) mdl_mchCollision.mch_avHitVertices[k] = mrt.mrt_mRotation * avLocal[k];
    if (mdl_mchCollision.mch_aiHitIndices != nullptr) mdl_mchCollision.mch_aiHitIndices[k] = SLONG(aul[k]);
  }
  if (mdl_mchCollision.mch_ppmaHitMaterial != nullptr) {
    *mdl_mchCollision.mch_ppmaHitMaterial = SurfaceMaterial(*pcm, pcm->cm_aubSurfaceIndices[iTri]);
  }
  return TRUE;
}

// ---- Debug views ----

namespace {

// Here a null setting means off, the opposite of UseTree().
BOOL SettingOn(const BOOL* pb) { return pb != nullptr && *pb; }

// The matrix, its position and the cache flags change together, so that nothing cached for the
// previous model matrix is taken as current.
void SetModelFrame(const Matrix34f& m) {
  _gfx_mCurrentModel = m;
  _gfx_vCurrentModelPos = m.GetTranslation();
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

// This list and the three after it keep their memory between draws. Each user empties its list
// before filling it.
CStaticStackArray<Vector3f>& ViewVertices() {
  static CStaticStackArray<Vector3f> av;
  return av;
}
CStaticStackArray<ULONG>& ViewColours() {
  static CStaticStackArray<ULONG> aul;
  return aul;
}
CStaticStackArray<INDEX>& ViewTriangles() {
  static CStaticStackArray<INDEX> ai;
  return ai;
}
CStaticStackArray<Box3f>& ViewBoxes() {
  static CStaticStackArray<Box3f> abox;
  return abox;
}

void SetBoxAxis(Box3f& box, INDEX iAxis, BOOL bMax, FLOAT f) {
  // Relies on the box being six floats in the order x0, y0, z0, x1, y1, z1. Axis 1 with bMax gives
  // entry 4, which is y1.
  FLOAT* pf = &box.x0;
  pf[iAxis + (bMax ? 3 : 0)] = f;
}

// One quad c0..c3: filled (culling off) in the fill colour, or its low 24 bits under the
// given alpha (-1 keeps the colour's own), then outlined in the line colour.
void DrawSplitPlane(const Vector3f& c0, const Vector3f& c1, const Vector3f& c2, const Vector3f& c3, COLOR colLine,
                    COLOR colFill, BOOL bFill, BOOL bOutline, SLONG slAlpha) {
  _gfxEnableBlend();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  if (bFill) {
    _gfxCullFace(GFX_NONE);
    _gfxEnableDepthBuffer();
    _gfxUnbindVertexBuffers();
    gfuUseSimpleShader(GFU_SHD_POS);
    // With slAlpha 68 (0x44) and the fill 0xFF7F3F, the colour drawn is 0x44FF7F3F.
    gfuConstantColor(slAlpha == -1 ? colFill : COLOR((ULONG(slAlpha) << 24) | (colFill & 0x00FFFFFFu)));
    const Vector3f av[4] = {c0, c3, c2, c1};
    // Four corners of 12 bytes each. The array is local, so it is unbound again before it goes out
    // of scope.
    _gfxBindVertexArray(0, av, GFX_FLOAT3, 48, 12);
    _gfxDrawVertices(GFX_QUADS, 1, 0);
    _gfxUnbindVertexBuffers();
    _gfxCullFace(GFX_BACK);
  }
  _gfxDisableBlend();
  if (bOutline) {
    gfuDrawLine3f(c1, c2, colLine, GFU_LINE_SOLID);
    gfuDrawLine3f(c2, c3, colLine, GFU_LINE_SOLID);
    gfuDrawLine3f(c3, c0, colLine, GFU_LINE_SOLID);
    gfuDrawLine3f(c0, c1, colLine, GFU_LINE_SOLID);
  }
}

}  // namespace

// Collects positions and colours on the CPU, one colour per corner, and draws them in one call. A
// mesh without edge and vertex bits is not drawn.
void mdlRenderCollisionMesh(const CModelInstance* pmi, const Matrix34f& mPlacement, COLOR col) {
  CProfileSample ps("mdlRenderCollisionMesh");
  CModelMeshes mm;
  if (!FindMeshes(pmi, mm)) return;
  CCollisionMesh* pcm = mm.mm_pcm;
  if (pcm == nullptr || pcm->cm_aNodes.Count() == 0 || pcm->cm_aiTriangles.Count() == 0 ||
      pcm->cm_aubEdgeVtxBits.Count() == 0) {
    return;
  }
  const Vector3f& vS = pmi->mi_vStretch;
  if (!mdlIsFiniteMatrix(mPlacement) || !mthIsFiniteV3f(vS)) return;
  CCollisionVertices cv(*pcm, mm.mm_prm);
  if (cv.cv_pv == nullptr) return;
  const BOOL b32 = pcm->cm_aulIndices.Count() > 0;
  CStaticStackArray<INDEX>& aiSingle = ViewTriangles();
  aiSingle.PopAll();
  const INDEX* piTriangles = pcm->cm_aiTriangles.sa_Array;
  INDEX ctTriangles = pcm->cm_aiTriangles.Count();
  const INDEX iNode = mdl_mchCollision.mch_piCollisionMeshNodeToRender != nullptr
                          ? *mdl_mchCollision.mch_piCollisionMeshNodeToRender
                          : 0;
  // A node number out of range is ignored, and the whole mesh is drawn.
  if (SettingOn(mdl_mchCollision.mch_pbRenderSingleCollisionMeshNode) && iNode >= 0 && iNode < pcm->cm_aNodes.Count()) {
    const CCollisionMeshNode& nd = pcm->cm_aNodes[iNode];
    for (INDEX i = nd.mnd_iFirstTri; i < INDEX(nd.mnd_iFirstTri) + nd.mnd_ctTriCount && i < pcm->cm_aiTriangles.Count(); i++) {
      aiSingle.Push() = pcm->cm_aiTriangles[i];
    }
    // Taken after the last push, because a growing list may move its memory.
    piTriangles = aiSingle.sa_Array;
    ctTriangles = aiSingle.Count();
  }
  // The lift is added before the stretch. For a stretch of 2 it is 0.005, which becomes 0.01 when
  // drawn; for -2 it is -0.005, which also ends as 0.01. A stretch of 0 takes the first branch, so
  // there is no division by zero.
  const FLOAT fLift = 0.01f * (std::fabs(vS.y) < 1.0f ? vS.y : 1.0f / vS.y);
  CStaticStackArray<Vector3f>& av = ViewVertices();
  CStaticStackArray<ULONG>& aulColours = ViewColours();
  av.PopAll();
  aulColours.PopAll();
  for (INDEX i = 0; i < ctTriangles; i++) {
    const INDEX iTri = piTriangles[i];
    ULONG aul[3];
    if (!TriangleIndices(*pcm, b32, iTri, cv.cv_ct, aul)) continue;
    ULONG ulColour = 0x808C2717u;
    const INDEX iSurface = iTri < pcm->cm_aubSurfaceIndices.Count() ? (pcm->cm_aubSurfaceIndices[iTri] & 0x7F) : 0;
    if (iSurface < pcm->cm_acmsSurfaces.Count()) {
      ulColour = pcm->cm_acmsSurfaces[iSurface].cms_pmaAttributes.Get() != nullptr ? ULONG(col) : 0x8000FFFFu;
    }
    for (INDEX k = 0; k < 3; k++) {
      av.Push() = cv.cv_pv[aul[k]] + Vector3f{0.0f, fLift, 0.0f};
      aulColours.Push() = ulColour;
    }
  }
  _gfxUnbindVertexBuffers();
  SetModelFrame(mdlStretchColumns(mPlacement, vS));
  gfuUseSimpleShader(GFU_SHD_POS_COL);
  const INDEX ctDrawn = av.Count() / 3;
  if (ctDrawn == 0) return;
  const BOOL bMirrored = (vS.x < 0.0f) != ((vS.y < 0.0f) != (vS.z < 0.0f));
  _gfxEnableDepthBuffer();
  _gfxEnableDepthWrite();
  _gfxDisableBlend();
  _gfxDisableAlphaTest();
  // The mirrored matrix reverses the winding, so the front face is flipped for this draw and
  // flipped back after it.
  if (bMirrored) _gfxFrontFace(GFX_FLIP);
  _gfxEnableBlend();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  _gfxBindVertexArray(0, av.sa_Array, GFX_FLOAT3, av.Count() * 12, 12);
  _gfxBindVertexArray(3, aulColours.sa_Array, GFX_UBYTE4N, aulColours.Count() * 4, 4);
  _gfxDrawVertices(GFX_TRIANGLES, ctDrawn, 0);
  _gfxUnbindVertexBuffers();
  if (bMirrored) _gfxFrontFace(GFX_FLIP);
  _gfxDisableBlend();
}

// Rebuilds the node boxes from the splits while it runs through the nodes in order, since the
// nodes do not store boxes for it to read.
void mdlRenderCollisionMeshNodes(const CModelInstance* pmi, const Matrix34f& mPlacement) {
  CModelMeshes mm;
  if (!FindMeshes(pmi, mm)) return;
  CCollisionMesh* pcm = mm.mm_pcm;
  if (pcm == nullptr || pcm->cm_aNodes.Count() == 0 || pcm->cm_aiTriangles.Count() == 0) return;
  const Vector3f& vS = pmi->mi_vStretch;
  if (!mdlIsFiniteMatrix(mPlacement) || !mthIsFiniteV3f(vS)) return;
  const Matrix34f mT = mdlStretchColumns(mPlacement, vS);
  SetModelFrame(mT);
  const BOOL bSingle = SettingOn(mdl_mchCollision.mch_pbRenderSingleCollisionMeshNode);
  const INDEX iOnly = mdl_mchCollision.mch_piCollisionMeshNodeToRender != nullptr
                          ? *mdl_mchCollision.mch_piCollisionMeshNodeToRender
                          : 0;
  CStaticStackArray<Box3f>& abox = ViewBoxes();
  abox.PopAll();
  // Entry 0 is the root's box, the mesh box itself.
  abox.Push() = pcm->cm_boxMesh;
  const Box3f& bm = pcm->cm_boxMesh;
  // Node k's box is entry k as long as the tree is laid out breadth-first; past the boxes there
  // are (another layout) the walk stops.
  for (INDEX n = 0; n < pcm->cm_aNodes.Count() && n < abox.Count(); n++) {
    const CCollisionMeshNode& nd = pcm->cm_aNodes[n];
    // A copy, because the pushes below may move the list's memory.
    const Box3f box = abox[n];
    const INDEX iAxis = nd.GetSplitAxis();
    FLOAT fSplit = 0.0f;
    if (iAxis != CMN_LEAF) {
      fSplit = BoxMin(bm, iAxis) + FLOAT(nd.mnd_uwSplitOffset & CMN_FRACTIONMASK) * SPLIT_UNIT * (BoxMax(bm, iAxis) - BoxMin(bm, iAxis));
      Box3f boxLower = box, boxUpper = box;
      SetBoxAxis(boxLower, iAxis, TRUE, fSplit);
      SetBoxAxis(boxUpper, iAxis, FALSE, fSplit);
      // Lower before upper, in the order of the child nodes. If node 0 splits, it adds entries 1
      // and 2; if node 1 is a leaf and node 2 splits, node 2 adds entries 3 and 4.
      abox.Push() = boxLower;
      abox.Push() = boxUpper;
    }
    // Skipping comes only after the child boxes are pushed, as later nodes need their entries even
    // when this one is not drawn.
    if (bSingle && n != iOnly) continue;
    const BOOL bTriangles = nd.mnd_ctTriCount > 0;
    const COLOR colFill = bTriangles ? 0xFF7F3Fu : 0x00FF00u;
    const COLOR colLine = bTriangles ? 0xFF000000u : 0xFFFFFF00u;
    if (bSingle) {
      CPrimitiveDesc pd;
      pd.pd_prtType = PRT_BOX;
      const Vector3f vSize = box.Size();
      // At 99 percent of its size the drawn box lies just inside the node's real bounds.
      pd.pd_fSizeX = vSize.x * 0.99f;
      pd.pd_fSizeY = vSize.y * 0.99f;
      pd.pd_fSizeZ = vSize.z * 0.99f;
      const Vector3f vCentre = box.Centre();
      SetModelFrame(mT * Matrix34f{1, 0, 0, vCentre.x, 0, 1, 0, vCentre.y, 0, 0, 1, vCentre.z});
      _gfxEnableDepthBuffer();
      _gfxDisableDepthWrite();
      _gfxDisableAlphaTest();
      _gfxEnableBlend();
      gfuBlendType(GFU_BT_TRANSLUCENT);
      gfuDrawPrimitive(pd, COLOR((colFill & 0x00FFFFFFu) | 0x55000000u), FALSE);
      _gfxDisableBlend();
      // Back to the model's frame, which the split plane and the following nodes are drawn in.
      SetModelFrame(mT);
    }
    if (SettingOn(mdl_mchCollision.mch_pbRenderSplitPlanes) && iAxis != CMN_LEAF) {
      // The node box's cross-section at the split.
      Vector3f ac[4];
      // The two axes across the split, taken in a circle: for axis 1 they are 2 and 0.
      const INDEX iU = (iAxis + 1) % 3, iV = (iAxis + 2) % 3;
      const FLOAT afU[4] = {BoxMin(box, iU), BoxMax(box, iU), BoxMax(box, iU), BoxMin(box, iU)};
      const FLOAT afV[4] = {BoxMin(box, iV), BoxMin(box, iV), BoxMax(box, iV), BoxMax(box, iV)};
      for (INDEX k = 0; k < 4; k++) {
        FLOAT af[3];
        af[iAxis] = fSplit;
        af[iU] = afU[k];
        af[iV] = afV[k];
        ac[k] = Vector3f{af[0], af[1], af[2]};
      }
      // The alpha grows by 4 per node so that planes can be told apart: 64 for node 0, 252 for
      // node 47, and 0 again for node 48.
      DrawSplitPlane(ac[0], ac[1], ac[2], ac[3], colLine, colFill, TRUE, TRUE, SLONG((64 + 4 * n) % 256));
    }
  }
  abox.PopAll();
}

}  // namespace DrovaneEngine
