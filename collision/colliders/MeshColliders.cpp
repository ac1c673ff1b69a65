// The sphere-, box-, capsule- and cylinder-mesh colliders and what they share: the model's collision mesh
// and its quick box test, the triangle query, the triangle checks and the emission of the
// contacts that the feature filters keep.
#include "collision/colliders/MeshColliders.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/Profile.h"
#include "collision/ColliderRegistry.h"
#include "collision/colliders/CylinderColliders.h"
#include "collision/colliders/MeshColliders_local.h"
#include "collision/colliders/NarrowGeometry.h"
#include "collision/hulls/ModelHull.h"
#include "collision/hulls/PrimitiveHull.h"
#include "materials/Material.h"
#include "models/CollisionMesh.h"
#include "models/Mesh.h"
#include "models/ModelCollision.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"

namespace DrovaneEngine {

// ---------------------------------------------------------------------------------------------
// Shared steps.

Vector3f cldmColumn(const Matrix33f& m, INDEX k) {
  return k == 0 ? Vector3f{m.m00, m.m10, m.m20}
                : (k == 1 ? Vector3f{m.m01, m.m11, m.m21} : Vector3f{m.m02, m.m12, m.m22});
}

namespace {

BOOL IsPlacementFinite(const QuatVect& qv) {
  return std::isfinite(qv.q.x) && std::isfinite(qv.q.y) && std::isfinite(qv.q.z) && std::isfinite(qv.q.w) &&
         mthIsFiniteV3f(qv.v);
}

Matrix33f RotationOf(const Matrix34f& m) {
  return Matrix33f{m.m00, m.m01, m.m02, m.m10, m.m11, m.m12, m.m20, m.m21, m.m22};
}

OBox3f MakeOBox(const Matrix34f& m, const Box3f& boxLocal) {
  const Vector3f vCentre{(boxLocal.x0 + boxLocal.x1) * 0.5f, (boxLocal.y0 + boxLocal.y1) * 0.5f,
                         (boxLocal.z0 + boxLocal.z1) * 0.5f};
  OBox3f box;
  box.m = m;
  const Vector3f vPlaced = m * vCentre;
  box.m.m03 = vPlaced.x;
  box.m.m13 = vPlaced.y;
  box.m.m23 = vPlaced.z;
  box.vHalfSize = Vector3f{(boxLocal.x1 - boxLocal.x0) * 0.5f, (boxLocal.y1 - boxLocal.y0) * 0.5f,
                           (boxLocal.z1 - boxLocal.z0) * 0.5f};
  return box;
}

}  // namespace

BOOL cldmBeginMeshPair(CHull* phuPrimitive, CHull* phuModel, PrimitiveType prt, CMeshPair& mp) {
  CPrimitiveHull* phuP = static_cast<CPrimitiveHull*>(phuPrimitive);
  CModelHull* phuM = static_cast<CModelHull*>(phuModel);
  const CPrimitiveDesc& pd = phuP->hu_pdPrimitive;
  // Damaged values never reach the shape steps: no NaN comes out of a mesh collider.
  if (pd.pd_prtType != prt || !cldIsPrimitiveUsable(pd) || !IsPlacementFinite(phuP->as_qvAbsPlacement) ||
      !IsPlacementFinite(phuM->as_qvAbsPlacement)) {
    return FALSE;
  }
  // The model must have a collision mesh on its first mesh, with a box that is not empty.
  const CModelInstance* pmi = phuM->hu_pmiModel;
  if (pmi == nullptr) return FALSE;
  const CModelConfiguration* pmc = pmi->mi_pmcConfiguration.Get();
  if (pmc == nullptr || pmc->mc_amshMeshes.Count() == 0) return FALSE;
  const CMesh* pmsh = pmc->mc_amshMeshes[0].mshi_spMesh.Get();
  if (pmsh == nullptr || pmsh->msh_pcmCollision == nullptr) return FALSE;
  const Box3f& boxMesh = pmsh->msh_pcmCollision->cm_boxMesh;
  if (!(boxMesh.x0 <= boxMesh.x1 && boxMesh.y0 <= boxMesh.y1 && boxMesh.z0 <= boxMesh.z1)) return FALSE;
  const Vector3f& vS = pmi->mi_vStretch;
  if (!mthIsFiniteV3f(vS)) return FALSE;

  mp.mp_pmi = pmi;
  mp.mp_mPrimitive = mthQuatVectToMatrix(phuP->as_qvAbsPlacement);
  mp.mp_mModel = mthQuatVectToMatrix(phuM->as_qvAbsPlacement);
  mp.mp_mRotation = RotationOf(mp.mp_mPrimitive);
  mp.mp_vCentre = phuP->as_qvAbsPlacement.v;
  mp.mp_pmaPrimitive = phuP->hu_pmaMaterial.Get();
  mp.mp_ulFlags = phuP->hu_bUseRollingFriction ? 1 : 0;

  // The mesh box under the stretch; a mirroring component exchanges the bounds of its axis.
  const FLOAT afMin[3] = {boxMesh.x0 * vS.x, boxMesh.y0 * vS.y, boxMesh.z0 * vS.z};
  const FLOAT afMax[3] = {boxMesh.x1 * vS.x, boxMesh.y1 * vS.y, boxMesh.z1 * vS.z};
  const Box3f boxStretched{std::fmin(afMin[0], afMax[0]), std::fmin(afMin[1], afMax[1]),
                           std::fmin(afMin[2], afMax[2]), std::fmax(afMin[0], afMax[0]),
                           std::fmax(afMin[1], afMax[1]), std::fmax(afMin[2], afMax[2])};
  const Box3f boxPrimitive = pd.GetBoundingBox();
  if (cldIsBoxPairSeparated(MakeOBox(mp.mp_mPrimitive, boxPrimitive), MakeOBox(mp.mp_mModel, boxStretched))) {
    return FALSE;
  }
  if (prf_bShowProfiler) {
    _prfIncCounter(1.0f, nullptr, 1);
  }
  phuPrimitive->SetTested();
  phuModel->SetTested();
  mp.mp_boxQuery = mthTransformBoxM34f(mp.mp_mPrimitive, boxPrimitive);
  mp.mp_bFull = FALSE;
  return TRUE;
}

BOOL cldmAcceptTriangle(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, INDEX ctMaxContacts,
                        CMeshPair& mp) {
  // A sum of finite numbers is finite unless it overflows, which the checks after this reject
  // as well (the cross product of such corners is not finite).
  if (!std::isfinite(v0.x + v0.y + v0.z + v1.x + v1.y + v1.z + v2.x + v2.y + v2.z)) {
    return FALSE;
  }
  if (cld_amcMeshContacts.Count() + ctMaxContacts > CLD_MAX_MESH_CONTACTS) {
    if (!mp.mp_bFull) {
      mp.mp_bFull = TRUE;
      corLogGuardBreach();
    }
    return FALSE;
  }
  return TRUE;
}

BOOL cldmIsUsableNormal(const Vector3f& vN) { return mthIsFiniteV3f(vN) && Dot(vN, vN) > 0.0f; }

void cldmMeasureDepth(MeshContact& mc, const CMeshPair& mp, const CPrimitiveDesc& pd) {
  // An edge or vertex contact with no direction has no depth to measure and nothing the
  // solver could push along.
  if (!(Dot(mc.mc_vNormal, mc.mc_vNormal) > 0.0f)) {
    mc.mc_eFeature = MCF_NONE;
    return;
  }
  const Matrix33f mT = Transpose(mp.mp_mRotation);
  const Ray3f ray{mT * (mc.mc_vPoint - mp.mp_vCentre), mT * mc.mc_vNormal};
  const Box1f t = mthIntersectRayPrimitive(ray, pd);
  if (t.IsEmpty() || !std::isfinite(t.x1)) {
    mc.mc_eFeature = MCF_NONE;
    return;
  }
  mc.mc_fDepth = t.x1;
}

void cldmEmit(CHull* phuPrimitive, CHull* phuModel) {
  // The last line of defence: a record with a value that is not a number never leaves.
  for (INDEX i = 0; i < cld_amcMeshContacts.Count(); i++) {
    MeshContact& mc = cld_amcMeshContacts[i];
    if (mc.mc_eFeature != MCF_NONE && (!mthIsFiniteV3f(mc.mc_vPoint) || !cldmIsUsableNormal(mc.mc_vNormal) ||
                                       !std::isfinite(mc.mc_fDepth))) {
      mc.mc_eFeature = MCF_NONE;
    }
  }
  cldEmitMeshContacts(phuPrimitive, phuModel);
}

MeshContact& cldmAddContact(const CMeshPair& mp, CMaterialAttributes* pmaTriangle, ULONG ulFlags,
                            FLOAT fDepth, const Vector3f& vPoint, const Vector3f& vNormal, INDEX iVtx0,
                            INDEX iVtx1, INDEX eFeature) {
  MeshContact& mc = cld_amcMeshContacts.Push();
  mc = MeshContact();
  mc.mc_ulFlags = ulFlags;
  mc.mc_iTag = 1;
  mc.mc_fDepth = fDepth;
  mc.mc_vPoint = vPoint;
  mc.mc_vNormal = vNormal;
  mc.mc_iVtx0 = iVtx0;
  mc.mc_iVtx1 = iVtx1;
  mc.mc_eFeature = eFeature;
  mc.mc_pmaPrimitive = mp.mp_pmaPrimitive;
  mc.mc_pmaMesh = pmaTriangle;
  return mc;
}

void cldmStoreTriangle(CCollisionTriangles& atri, const Vector3f& v0, const Vector3f& v1, const Vector3f& v2,
                       INDEX i0, INDEX i1, INDEX i2, const Vector3f& vN, UBYTE ubBits) {
  CollisionTriangle& tri = atri.Push();
  tri.tri_iVtx0 = i0;
  tri.tri_iVtx1 = i1;
  tri.tri_iVtx2 = i2;
  tri.tri_vVtx0 = v0;
  tri.tri_vVtx1 = v1;
  tri.tri_vVtx2 = v2;
  tri.tri_vNormal = vN;
  tri.tri_ubEdgeVtxBits = ubBits;
}

// ---------------------------------------------------------------------------------------------
// Sphere and mesh.

namespace {

// At most one face, three edge and three vertex contacts per triangle.
constexpr INDEX SPHERE_MESH_CONTACTS_PER_TRIANGLE = 7;

struct SphereMeshContext {
  CHull* smc_phuSphere = nullptr;
  CHull* smc_phuModel = nullptr;
  CMeshPair smc_mp;
  CMaterialAttributes* smc_pmaTriangle = nullptr;  // null between triangles
  FLOAT smc_fRadius = 0.0f;                        // sign kept
  Vector3f smc_ve[3];                              // edge vectors of the current triangle
  CCollisionTriangles smc_atri;

  SphereMeshContext() { smc_atri.SetAllocationStep(16); }
  ~SphereMeshContext() { smc_atri.Clear(); }

  CPrimitiveDesc SpherePrimitive() const {
    CPrimitiveDesc pd;
    pd.pd_prtType = PRT_SPHERE;
    pd.pd_fSizeX = 2.0f * smc_fRadius;
    pd.pd_fSizeY = 0.0f;
    pd.pd_fSizeZ = 0.0f;
    return pd;
  }

  void SetUp(CHull* phuSphere, CHull* phuModel) {
    smc_phuSphere = phuSphere;
    smc_phuModel = phuModel;
    smc_fRadius = static_cast<CPrimitiveHull*>(phuSphere)->hu_pdPrimitive.pd_fSizeX * 0.5f;
    smc_pmaTriangle = nullptr;
    smc_atri.PopAll();
    cld_amcMeshContacts.PopAll();
  }

  void AddTriangle(Vector3f v0, Vector3f v1, Vector3f v2, INDEX i0, INDEX i1, INDEX i2, BOOL bDoubleSided,
                   CMaterialAttributes* pma, UBYTE ubBits) {
    // Most triangles the query hands over lie farther than one radius: that test runs first, on
    // the unnormalised cross product (|w| > r as w'^2 > r^2 |n|^2), before any square root. A
    // corner that is not a number fails no comparison and reaches the checks below.
    const Vector3f& c = smc_mp.mp_vCentre;
    const Vector3f vCross = Cross(v2 - v1, v0 - v1);
    const FLOAT fW = Dot(vCross, c - v0);
    if (smc_fRadius >= 0.0f && fW * fW > smc_fRadius * smc_fRadius * Dot(vCross, vCross)) return;
    if (!cldmAcceptTriangle(v0, v1, v2, SPHERE_MESH_CONTACTS_PER_TRIANGLE, smc_mp)) return;
    Vector3f vN = cldNormalised(vCross);
    if (!cldmIsUsableNormal(vN)) return;  // degenerate: a zero normal would make zero-normal contacts
    const FLOAT w = Dot(vN, c - v0);
    if (std::fabs(w) > smc_fRadius) return;
    if (w <= 0.0f) {
      if (!bDoubleSided) return;
      cldSwapContactSides(&v0, &v1, &v2, &i0, &i1, &i2, &ubBits);
      vN = cldNormalised(Cross(v2 - v1, v0 - v1));
    }
    smc_ve[0] = v1 - v0;
    smc_ve[1] = v2 - v1;
    smc_ve[2] = v0 - v2;
    cldmStoreTriangle(smc_atri, v0, v1, v2, i0, i1, i2, vN, ubBits);
    smc_pmaTriangle = pma;
    const Vector3f av[3] = {v0, v1, v2};
    const INDEX ai[3] = {i0, i1, i2};
    CollideFace(av);
    CollideEdges(av, ai, ubBits);
    CollideVertices(av, ai, ubBits);
    smc_pmaTriangle = nullptr;
  }

  BOOL CollideFace(const Vector3f (&av)[3]) {
    const Vector3f vN = cldNormalised(Cross(av[2] - av[1], av[0] - av[1]));
    const Vector3f& c = smc_mp.mp_vCentre;
    const FLOAT d = Dot(vN, c - av[0]);
    const Vector3f vQ = c - vN * d;
    if (!mthIsPointInTriangle(av[0], av[1], av[2], vQ)) return FALSE;
    cldmAddContact(smc_mp, smc_pmaTriangle, smc_mp.mp_ulFlags, smc_fRadius - d, vQ, -vN, -1, -1, MCF_FACE);
    return TRUE;
  }

  void CollideEdges(const Vector3f (&av)[3], const INDEX (&ai)[3], UBYTE ubBits) {
    if (!(ubBits & (EVF_EDGE0 | EVF_EDGE1 | EVF_EDGE2))) return;
    const Matrix33f mT = Transpose(smc_mp.mp_mRotation);
    const Vector3f& c = smc_mp.mp_vCentre;
    const CPrimitiveDesc pd = SpherePrimitive();
    for (INDEX k = 0; k < 3; k++) {
      if (!(ubBits & (EVF_EDGE0 << k))) continue;
      const Vector3f& vStart = av[k];
      const FLOAT fLength = std::sqrt(Dot(smc_ve[k], smc_ve[k]));
      const Vector3f u = cldNormalised(smc_ve[k]);
      const Box1f t = mthIntersectRayPrimitive(Ray3f{mT * (vStart - c), mT * u}, pd);
      if (t.x0 > t.x1) continue;  // the edge's line misses the sphere
      // The chord's middle is the point of the line nearest the centre; it must lie on the edge.
      const FLOAT m = (t.x0 + t.x1) * 0.5f;
      if (m < 0.0f || m > fLength) continue;
      const Vector3f p = vStart + u * m;
      cldmAddContact(smc_mp, smc_pmaTriangle, smc_mp.mp_ulFlags, 0.0f, p, cldNormalised(p - c), ai[k],
                     ai[(k + 1) % 3], MCF_EDGE);
    }
  }

  void CollideVertices(const Vector3f (&av)[3], const INDEX (&ai)[3], UBYTE ubBits) {
    if (!(ubBits & (EVF_VERTEX0 | EVF_VERTEX1 | EVF_VERTEX2))) return;
    const Vector3f& c = smc_mp.mp_vCentre;
    const Vector3f vN = cldNormalised(Cross(smc_ve[0], smc_ve[1]));
    if (!mthIsFiniteV3f(vN) || Dot(vN, c - av[0]) < 0.0f) return;
    for (INDEX k = 0; k < 3; k++) {
      if (!(ubBits & (EVF_VERTEX0 << k))) continue;
      const Vector3f vD = av[k] - c;
      if (std::sqrt(Dot(vD, vD)) <= smc_fRadius) {
        cldmAddContact(smc_mp, smc_pmaTriangle, smc_mp.mp_ulFlags, 0.0f, av[k], cldNormalised(vD), ai[k], -1,
                       MCF_VERTEX);
      }
    }
  }

  // Face contacts keep their depth; edge and vertex contacts pass the feature filters and get
  // the depth of their point inside the sphere along their normal.
  void FilterAndMeasure() {
    const CPrimitiveDesc pd = SpherePrimitive();
    for (INDEX i = 0; i < cld_amcMeshContacts.Count(); i++) {
      MeshContact& mc = cld_amcMeshContacts[i];
      if (mc.mc_eFeature == MCF_EDGE) {
        if (!cldCanMeshEdgeTakeNormal(smc_atri, mc.mc_iVtx0, mc.mc_iVtx1, -mc.mc_vNormal)) {
          mc.mc_eFeature = MCF_NONE;
          continue;
        }
      } else if (mc.mc_eFeature == MCF_VERTEX) {
        if (!cldCanMeshVertexTakeNormal(smc_atri, mc.mc_iVtx0, -mc.mc_vNormal)) {
          mc.mc_eFeature = MCF_NONE;
          continue;
        }
      } else {
        continue;
      }
      cldmMeasureDepth(mc, smc_mp, pd);
    }
  }
};

SphereMeshContext& SphereContext() {
  static SphereMeshContext _smc;  // built on first use, destroyed when the library ends
  return _smc;
}

void cldOnSphereMeshTriangle(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, SLONG i0, SLONG i1,
                             SLONG i2, BOOL bDoubleSided, CMaterialAttributes* pma, UBYTE ubBits,
                             void* pUser) {
  static_cast<SphereMeshContext*>(pUser)->AddTriangle(v0, v1, v2, i0, i1, i2, bDoubleSided, pma, ubBits);
}

}  // namespace

void cldCollideSphereMesh(CHull* phuSphere, CHull* phuModel) {
  CProfileSample ps("prim-mesh");
  SphereMeshContext& smc = SphereContext();
  smc.SetUp(phuSphere, phuModel);
  if (!cldmBeginMeshPair(phuSphere, phuModel, PRT_SPHERE, smc.smc_mp)) return;
  // A turned sphere's bounding cube would give a larger world box; every triangle within one
  // radius of the centre overlaps this one.
  const Vector3f& c = smc.smc_mp.mp_vCentre;
  const FLOAT r = std::fabs(smc.smc_fRadius);
  smc.smc_mp.mp_boxQuery = Box3f{c.x - r, c.y - r, c.z - r, c.x + r, c.y + r, c.z + r};
  mdlForEachCollisionTriangleNearBox(smc.smc_mp.mp_pmi, smc.smc_mp.mp_mModel, smc.smc_mp.mp_boxQuery,
                                     &cldOnSphereMeshTriangle, &smc);
  smc.FilterAndMeasure();
  cldmEmit(phuSphere, phuModel);
}

// ---------------------------------------------------------------------------------------------
// Box and mesh.

namespace {

// The box face clipped by four planes keeps at most eight points.
constexpr INDEX BOX_MESH_CONTACTS_PER_TRIANGLE = 8;

void LargestAxis(const FLOAT (&p)[3], INDEX& k, INDEX& j, INDEX& l) {
  const FLOAT a0 = std::fabs(p[0]);
  const FLOAT a1 = std::fabs(p[1]);
  const FLOAT a2 = std::fabs(p[2]);
  if (a1 <= a0) {
    k = a2 < a0 ? 0 : 2;
  } else {
    k = a2 < a1 ? 1 : 2;
  }
  j = k == 0 ? 1 : 0;
  l = k == 2 ? 1 : 2;
}

struct BoxMeshContext {
  CCollisionTriangles bmc_atri;
  CHull* bmc_phuBox = nullptr;
  CHull* bmc_phuModel = nullptr;
  CMeshPair bmc_mp;
  CMaterialAttributes* bmc_pmaTriangle = nullptr;  // null between triangles
  Vector3f bmc_va[3];                              // the box's unit axes
  FLOAT bmc_fh[3] = {0.0f, 0.0f, 0.0f};            // absolute half sizes
  Vector3f bmc_ve[3];

  BoxMeshContext() { bmc_atri.SetAllocationStep(16); }
  ~BoxMeshContext() { bmc_atri.Clear(); }

  void SetUp(CHull* phuBox, CHull* phuModel) {
    bmc_phuBox = phuBox;
    bmc_phuModel = phuModel;
    // Absolute sizes, as the pair colliders take them: a negative size would turn the face
    // toward the triangle inside out.
    const CPrimitiveDesc& pd = static_cast<CPrimitiveHull*>(phuBox)->hu_pdPrimitive;
    bmc_fh[0] = std::fabs(pd.pd_fSizeX) * 0.5f;
    bmc_fh[1] = std::fabs(pd.pd_fSizeY) * 0.5f;
    bmc_fh[2] = std::fabs(pd.pd_fSizeZ) * 0.5f;
    bmc_pmaTriangle = nullptr;
    bmc_atri.PopAll();
    cld_amcMeshContacts.PopAll();
  }

  void AddTriangle(Vector3f v0, Vector3f v1, Vector3f v2, INDEX i0, INDEX i1, INDEX i2, BOOL bDoubleSided,
                   CMaterialAttributes* pma, UBYTE ubBits) {
    if (!cldmAcceptTriangle(v0, v1, v2, BOX_MESH_CONTACTS_PER_TRIANGLE, bmc_mp)) return;
    Vector3f vN = cldNormalised(Cross(v2 - v1, v0 - v1));
    if (!cldmIsUsableNormal(vN)) return;
    const FLOAT s = Dot(vN, bmc_mp.mp_vCentre) - Dot(vN, v0);
    if (s <= 0.0f) {
      if (!bDoubleSided) return;
      cldSwapContactSides(&v0, &v1, &v2, &i0, &i1, &i2, &ubBits);
      vN = cldNormalised(Cross(v2 - v1, v0 - v1));
    }
    bmc_ve[0] = v1 - v0;
    bmc_ve[1] = v2 - v1;
    bmc_ve[2] = v0 - v2;
    cldmStoreTriangle(bmc_atri, v0, v1, v2, i0, i1, i2, vN, ubBits);
    bmc_pmaTriangle = pma;
    const Vector3f av[3] = {v0, v1, v2};
    const INDEX ai[3] = {i0, i1, i2};
    CollideTriangle(av, ai);
    bmc_pmaTriangle = nullptr;
  }

  // The box face that faces the triangle, clipped to the part below the triangle's plane and
  // inside its prism; every remaining point is a contact. Positions are relative to P0.
  void CollideTriangle(const Vector3f (&av)[3], const INDEX (&ai)[3]) {
    const Vector3f vN = cldNormalised(Cross(bmc_ve[0], bmc_ve[1]));
    if (!mthIsFiniteV3f(vN)) return;
    const Vector3f vC = bmc_mp.mp_vCentre - av[0];
    if (Dot(vN, vC) < 0.0f) return;
    const FLOAT afP[3] = {Dot(vN, bmc_va[0]), Dot(vN, bmc_va[1]), Dot(vN, bmc_va[2])};
    INDEX k, j, l;
    LargestAxis(afP, k, j, l);
    const Vector3f vK = bmc_va[k] * bmc_fh[k];
    const Vector3f vFace = afP[k] <= 0.0f ? vC + vK : vC - vK;
    const Vector3f vJ = bmc_va[j] * bmc_fh[j];
    const Vector3f vL = bmc_va[l] * bmc_fh[l];
    Vector3f avA[9], avB[9];
    INDEX aiA[9], aiB[9];
    avA[0] = vFace + vJ - vL;
    avA[1] = vFace - vJ - vL;
    avA[2] = vFace - vJ + vL;
    avA[3] = vFace + vJ + vL;
    INDEX ct = 4;
    cldClipPolygonByPlane(avA, ct, avB, ct, Plane4f{-vN.x, -vN.y, -vN.z, 0.0f});
    for (INDEX i = 0; i < ct; i++) aiB[i] = -1;
    const Vector3f vS0 = cldNormalised(Cross(vN, bmc_ve[0]));
    const Vector3f vS1 = cldNormalised(Cross(vN, bmc_ve[1]));
    const Vector3f vS2 = cldNormalised(Cross(vN, bmc_ve[2]));
    cldClipTaggedPolygonByPlane(aiB, avB, ct, aiA, avA, ct, Plane4f{vS0.x, vS0.y, vS0.z, 0.0f}, 0);
    cldClipTaggedPolygonByPlane(aiA, avA, ct, aiB, avB, ct, Plane4f{vS1.x, vS1.y, vS1.z, Dot(vS1, bmc_ve[2])},
                                1);
    cldClipTaggedPolygonByPlane(aiB, avB, ct, aiA, avA, ct, Plane4f{vS2.x, vS2.y, vS2.z, 0.0f}, 2);
    for (INDEX i = 0; i < ct; i++) {
      const INDEX t = aiA[i];
      const INDEX iVtx0 = t >= 0 && t <= 2 ? ai[t] : -1;
      const INDEX iVtx1 = t >= 0 && t <= 2 ? ai[(t + 1) % 3] : -1;
      cldmAddContact(bmc_mp, bmc_pmaTriangle, 0, std::fabs(Dot(vN, avA[i])), avA[i] + av[0], -vN, iVtx0,
                     iVtx1, MCF_FACE);
    }
  }

  void Filter() {
    for (INDEX i = 0; i < cld_amcMeshContacts.Count(); i++) {
      MeshContact& mc = cld_amcMeshContacts[i];
      if (mc.mc_eFeature == MCF_NONE) continue;
      BOOL bStays;
      if (mc.mc_eFeature == MCF_FACE && mc.mc_iVtx0 == -1 && mc.mc_iVtx1 == -1) {
        bStays = TRUE;
      } else if (mc.mc_eFeature == MCF_FACE) {
        bStays = cldIsMeshEdgeMarked(bmc_atri, mc.mc_iVtx0, mc.mc_iVtx1) && mc.mc_fDepth >= 0.0f;
      } else {
        bStays = mc.mc_fDepth >= 0.0f;
      }
      if (!bStays) mc.mc_eFeature = MCF_NONE;
    }
  }
};

BoxMeshContext& BoxContext() {
  static BoxMeshContext _bmc;  // built on first use, destroyed when the library ends
  return _bmc;
}

void cldOnBoxMeshTriangle(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, SLONG i0, SLONG i1,
                          SLONG i2, BOOL bDoubleSided, CMaterialAttributes* pma, UBYTE ubBits, void* pUser) {
  static_cast<BoxMeshContext*>(pUser)->AddTriangle(v0, v1, v2, i0, i1, i2, bDoubleSided, pma, ubBits);
}

}  // namespace

void cldCollideBoxMesh(CHull* phuBox, CHull* phuModel) {
  CProfileSample ps("prim-mesh");
  BoxMeshContext& bmc = BoxContext();
  bmc.SetUp(phuBox, phuModel);
  if (!cldmBeginMeshPair(phuBox, phuModel, PRT_BOX, bmc.bmc_mp)) return;
  for (INDEX k = 0; k < 3; k++) bmc.bmc_va[k] = cldmColumn(bmc.bmc_mp.mp_mRotation, k);
  mdlForEachCollisionTriangleNearBox(bmc.bmc_mp.mp_pmi, bmc.bmc_mp.mp_mModel, bmc.bmc_mp.mp_boxQuery,
                                     &cldOnBoxMeshTriangle, &bmc);
  bmc.Filter();
  cldmEmit(phuBox, phuModel);
}

// ---------------------------------------------------------------------------------------------
// Capsule and mesh.

namespace {

// Two face contacts, three per edge (side and both caps) and one per corner.
constexpr INDEX CAPSULE_MESH_CONTACTS_PER_TRIANGLE = 14;

struct CapsuleMeshContext {
  CHull* cmc_phuCapsule = nullptr;
  CHull* cmc_phuModel = nullptr;
  CMeshPair cmc_mp;
  Vector3f cmc_vAxis{0.0f, 1.0f, 0.0f};  // the capsule's local y
  FLOAT cmc_fRadius = 0.0f;              // sign kept
  FLOAT cmc_fLength = 0.0f;              // sign kept
  FLOAT cmc_fInner = 0.0f;               // half the inner segment: length / 2 - radius
  Vector3f cmc_ve[3];
  CMaterialAttributes* cmc_pmaTriangle = nullptr;  // null between triangles
  CCollisionTriangles cmc_atri;

  CapsuleMeshContext() { cmc_atri.SetAllocationStep(16); }
  ~CapsuleMeshContext() { cmc_atri.Clear(); }

  CPrimitiveDesc CapsulePrimitive() const {
    CPrimitiveDesc pd;
    pd.pd_prtType = PRT_CAPSULE;
    pd.pd_fSizeX = 2.0f * cmc_fRadius;
    pd.pd_fSizeY = cmc_fLength;
    pd.pd_fSizeZ = 0.0f;
    return pd;
  }

  void SetUp(CHull* phuCapsule, CHull* phuModel) {
    cmc_phuCapsule = phuCapsule;
    cmc_phuModel = phuModel;
    const CPrimitiveDesc& pd = static_cast<CPrimitiveHull*>(phuCapsule)->hu_pdPrimitive;
    cmc_fRadius = pd.pd_fSizeX * 0.5f;
    cmc_fLength = pd.pd_fSizeY;
    cmc_fInner = cmc_fLength * 0.5f - cmc_fRadius;
    cmc_pmaTriangle = nullptr;
    cmc_atri.PopAll();
    cld_amcMeshContacts.PopAll();
  }

  void AddTriangle(Vector3f v0, Vector3f v1, Vector3f v2, INDEX i0, INDEX i1, INDEX i2, BOOL bDoubleSided,
                   CMaterialAttributes* pma, UBYTE ubBits) {
    if (!cldmAcceptTriangle(v0, v1, v2, CAPSULE_MESH_CONTACTS_PER_TRIANGLE, cmc_mp)) return;
    Vector3f vN = cldNormalised(Cross(v2 - v1, v0 - v1));
    if (!cldmIsUsableNormal(vN)) return;  // degenerate: its contacts would have no normal
    if (Dot(vN, cmc_mp.mp_vCentre) - Dot(vN, v0) <= 0.0f) {
      if (!bDoubleSided) return;
      cldSwapContactSides(&v0, &v1, &v2, &i0, &i1, &i2, &ubBits);
      vN = -vN;
    }
    cmc_ve[0] = v1 - v0;
    cmc_ve[1] = v2 - v1;
    cmc_ve[2] = v0 - v2;
    cldmStoreTriangle(cmc_atri, v0, v1, v2, i0, i1, i2, vN, ubBits);
    cmc_pmaTriangle = pma;
    const Vector3f av[3] = {v0, v1, v2};
    const INDEX ai[3] = {i0, i1, i2};
    CollideFace(av, ai);
    CollideEdges(av, ai, ubBits);
    CollideVertices(av, ai, ubBits);
    cmc_pmaTriangle = nullptr;
  }

  // The inner segment moved by the radius toward the triangle, clipped below its plane and to
  // its prism (side planes a hair outside the edges); both ends are contacts on the plane.
  void CollideFace(const Vector3f (&av)[3], const INDEX (&ai)[3]) {
    const Vector3f vN = cldNormalised(Cross(cmc_ve[0], cmc_ve[1]));
    const Vector3f vC = cmc_mp.mp_vCentre - av[0];
    if (Dot(vN, vC) < 0.0f) return;
    const Vector3f vLow = vC - vN * cmc_fRadius;
    Vector3f avE[2] = {vLow + cmc_vAxis * cmc_fInner, vLow - cmc_vAxis * cmc_fInner};
    if (!cldClipSegmentByPlane(avE[0], avE[1], Plane4f{-vN.x, -vN.y, -vN.z, 0.0f})) return;
    const Vector3f vS0 = Cross(vN, cmc_ve[0]);
    const Vector3f vS1 = Cross(vN, cmc_ve[1]);
    const Vector3f vS2 = Cross(vN, cmc_ve[2]);
    const Plane4f apl[3] = {Plane4f{vS0.x, vS0.y, vS0.z, 0.00001f},
                            Plane4f{vS1.x, vS1.y, vS1.z, 0.00001f - Dot(vS1, cmc_ve[0])},
                            Plane4f{vS2.x, vS2.y, vS2.z, 0.00001f}};
    INDEX aiTag[2] = {-1, -1};
    for (INDEX t = 0; t < 3; t++) {
      BOOL bStart = TRUE;
      BOOL bEnd = TRUE;
      if (!cldClipTaggedSegmentByPlane(avE[0], avE[1], bStart, bEnd, apl[t])) return;
      if (!bStart) aiTag[0] = t;
      if (!bEnd) aiTag[1] = t;
    }
    for (INDEX e = 0; e < 2; e++) {
      const FLOAT fDepth = std::fabs(Dot(vN, avE[e]));
      const INDEX t = aiTag[e];
      cldmAddContact(cmc_mp, cmc_pmaTriangle, cmc_mp.mp_ulFlags, fDepth, avE[e] + av[0] + vN * fDepth, -vN,
                     t >= 0 ? ai[t] : -1, t >= 0 ? ai[(t + 1) % 3] : -1, MCF_FACE);
    }
  }

  void CollideEdges(const Vector3f (&av)[3], const INDEX (&ai)[3], UBYTE ubBits) {
    const Matrix33f mT = Transpose(cmc_mp.mp_mRotation);
    const Vector3f& c = cmc_mp.mp_vCentre;
    const FLOAT r = cmc_fRadius;
    const FLOAT s = cmc_fInner;
    const Vector3f vTop = c + cmc_vAxis * s;
    const Vector3f vBottom = c - cmc_vAxis * s;
    for (INDEX k = 0; k < 3; k++) {
      if (!(ubBits & (EVF_EDGE0 << k))) continue;
      const Vector3f& vP = av[k];
      const FLOAT fLength2 = Dot(cmc_ve[k], cmc_ve[k]);
      const Vector3f u = cldNormalised(cmc_ve[k]);
      const Vector3f vDir = mT * u;
      const INDEX iVtx0 = ai[k];
      const INDEX iVtx1 = ai[(k + 1) % 3];
      // The cylinder part: the chord's middle must lie on the edge and inside the side.
      {
        const Vector3f vO = mT * (vP - c);
        const Box1f tc = mthIntersectRayInfiniteCylinder(Ray3f{vO, vDir}, r);
        if (!(tc.x0 > tc.x1)) {
          const FLOAT t = (tc.x0 + tc.x1) * 0.5f;
          if (t > 0.0f && t * t < fLength2) {
            const Vector3f p = vO + vDir * t;
            if (-s < p.y && p.y < s && p.x * p.x + p.z * p.z < r * r) {
              const Vector3f q = vP + u * t;
              const Vector3f vQ = q - c;
              const Vector3f vAcross = vQ - cmc_vAxis * Dot(cmc_vAxis, vQ);
              cldmAddContact(cmc_mp, cmc_pmaTriangle, cmc_mp.mp_ulFlags, 0.0f, q, cldNormalised(vAcross),
                             iVtx0, iVtx1, MCF_EDGE);
            }
          }
        }
      }
      // The two caps; a cap counts only beyond 95 % of the inner half length.
      for (INDEX iCap = 0; iCap < 2; iCap++) {
        const Vector3f& vEnd = iCap == 0 ? vTop : vBottom;
        const Box1f ts = mthIntersectRaySphere(Ray3f{mT * (vP - vEnd), vDir}, r);
        if (ts.x0 > ts.x1) continue;
        const FLOAT t = (ts.x0 + ts.x1) * 0.5f;
        if (!(t > 0.0f && t * t < fLength2)) continue;
        const Vector3f m = vP + u * t;
        const FLOAT fAlong = Dot(cmc_vAxis, m - c);
        if (iCap == 0 ? fAlong > 0.95f * s : fAlong < -0.95f * s) {
          cldmAddContact(cmc_mp, cmc_pmaTriangle, cmc_mp.mp_ulFlags, 0.0f, m, cldNormalised(m - vEnd), iVtx0,
                         iVtx1, MCF_EDGE);
        }
      }
    }
  }

  void CollideVertices(const Vector3f (&av)[3], const INDEX (&ai)[3], UBYTE ubBits) {
    const Vector3f& c = cmc_mp.mp_vCentre;
    const Vector3f vN = cldNormalised(Cross(cmc_ve[0], cmc_ve[1]));
    if (Dot(vN, c) - Dot(vN, av[0]) < 0.0f) return;
    const Matrix33f mT = Transpose(cmc_mp.mp_mRotation);
    const FLOAT r2 = cmc_fRadius * cmc_fRadius;
    const FLOAT s = cmc_fInner;
    for (INDEX k = 0; k < 3; k++) {
      if (!(ubBits & (EVF_VERTEX0 << k))) continue;
      const Vector3f l = mT * (av[k] - c);
      Vector3f vD;
      BOOL bInside;
      if (-s < l.y && l.y < s) {
        bInside = l.x * l.x + l.z * l.z <= r2;
        vD = Vector3f{-l.x, 0.0f, -l.z};
      } else {
        vD = Vector3f{-l.x, (l.y <= -s ? -s : s) - l.y, -l.z};
        bInside = Dot(vD, vD) <= r2;
      }
      if (!bInside) continue;
      // A vertex on the axis has no direction to leave by; the vertex filter drops its contact.
      if (Dot(vD, vD) <= 0.001f) vD = Vector3f{0.0f, 0.0f, 0.0f};
      cldmAddContact(cmc_mp, cmc_pmaTriangle, cmc_mp.mp_ulFlags, 0.0f, av[k],
                     -cldNormalised(cmc_mp.mp_mRotation * vD), ai[k], -1, MCF_VERTEX);
    }
  }

  // Plain face contacts keep the face step's depth; every other survivor is measured along
  // its normal through the capsule.
  void FilterAndMeasure() {
    const CPrimitiveDesc pd = CapsulePrimitive();
    for (INDEX i = 0; i < cld_amcMeshContacts.Count(); i++) {
      MeshContact& mc = cld_amcMeshContacts[i];
      BOOL bStays;
      switch (mc.mc_eFeature) {
        case MCF_FACE:
          if (mc.mc_iVtx0 == -1 && mc.mc_iVtx1 == -1) continue;
          bStays = cldIsMeshEdgeMarked(cmc_atri, mc.mc_iVtx0, mc.mc_iVtx1);
          break;
        case MCF_EDGE:
          bStays = cldCanMeshEdgeTakeNormal(cmc_atri, mc.mc_iVtx0, mc.mc_iVtx1, -mc.mc_vNormal);
          break;
        case MCF_VERTEX:
          bStays = cldCanMeshVertexTakeNormal(cmc_atri, mc.mc_iVtx0, -mc.mc_vNormal);
          break;
        default:
          continue;
      }
      if (!bStays) {
        mc.mc_eFeature = MCF_NONE;
        continue;
      }
      cldmMeasureDepth(mc, cmc_mp, pd);
    }
  }
};

CapsuleMeshContext& CapsuleContext() {
  static CapsuleMeshContext _cmc;  // built on first use, destroyed when the library ends
  return _cmc;
}

void cldOnCapsuleMeshTriangle(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, SLONG i0, SLONG i1,
                              SLONG i2, BOOL bDoubleSided, CMaterialAttributes* pma, UBYTE ubBits,
                              void* pUser) {
  static_cast<CapsuleMeshContext*>(pUser)->AddTriangle(v0, v1, v2, i0, i1, i2, bDoubleSided, pma, ubBits);
}

}  // namespace

void cldCollideCapsuleMesh(CHull* phuCapsule, CHull* phuModel) {
  CProfileSample ps("prim-mesh");
  CapsuleMeshContext& cmc = CapsuleContext();
  cmc.SetUp(phuCapsule, phuModel);
  if (!cldmBeginMeshPair(phuCapsule, phuModel, PRT_CAPSULE, cmc.cmc_mp)) return;
  cmc.cmc_vAxis = cldmColumn(cmc.cmc_mp.mp_mRotation, 1);
  mdlForEachCollisionTriangleNearBox(cmc.cmc_mp.mp_pmi, cmc.cmc_mp.mp_mModel, cmc.cmc_mp.mp_boxQuery,
                                     &cldOnCapsuleMeshTriangle, &cmc);
  cmc.FilterAndMeasure();
  cldmEmit(phuCapsule, phuModel);
}

// ---------------------------------------------------------------------------------------------
// Cylinder and mesh.

namespace {

// Up to twelve points of the clipped cap octagon, three edges and three corners.
constexpr INDEX CYLINDER_MESH_CONTACTS_PER_TRIANGLE = 18;

struct CylinderMeshContext {
  Vector3f cyc_ve[3];
  CHull* cyc_phuCylinder = nullptr;
  CHull* cyc_phuModel = nullptr;
  CMeshPair cyc_mp;
  CMaterialAttributes* cyc_pmaTriangle = nullptr;  // null between triangles
  // Rotation, centre, unit axis and absolute sizes: a negative size would turn the cylinder
  // inside out.
  CCylinder cyc_cy;
  Vector3f cyc_avRim[8];  // the corners of the octagon inscribed in a cap circle, cap-local
  CCollisionTriangles cyc_atri;

  CylinderMeshContext() { cyc_atri.SetAllocationStep(16); }
  ~CylinderMeshContext() { cyc_atri.Clear(); }

  CPrimitiveDesc CylinderPrimitive() const {
    CPrimitiveDesc pd;
    pd.pd_prtType = PRT_CYLINDER;
    pd.pd_fSizeX = 2.0f * cyc_cy.cy_fRadius;
    pd.pd_fSizeY = cyc_cy.cy_fHeight;
    pd.pd_fSizeZ = 0.0f;
    return pd;
  }

  void SetUp(CHull* phuCylinder, CHull* phuModel) {
    cyc_phuCylinder = phuCylinder;
    cyc_phuModel = phuModel;
    cyc_cy.SetUp(static_cast<CPrimitiveHull*>(phuCylinder));
    // The rim octagon's corners lie on the circle (r times the circumscribed octagon's plane
    // normals), so a cylinder on a mesh rests on its real rim.
    const Vector3f* pvNormals = cldRimOctagonNormals();
    for (INDEX k = 0; k < 8; k++) cyc_avRim[k] = pvNormals[k] * cyc_cy.cy_fRadius;
    cyc_pmaTriangle = nullptr;
    cyc_atri.PopAll();
    cld_amcMeshContacts.PopAll();
  }

  void AddTriangle(Vector3f v0, Vector3f v1, Vector3f v2, INDEX i0, INDEX i1, INDEX i2, BOOL bDoubleSided,
                   CMaterialAttributes* pma, UBYTE ubBits) {
    if (!cldmAcceptTriangle(v0, v1, v2, CYLINDER_MESH_CONTACTS_PER_TRIANGLE, cyc_mp)) return;
    Vector3f vN = cldNormalised(Cross(v2 - v1, v0 - v1));
    if (!cldmIsUsableNormal(vN)) return;
    const Vector3f& c = cyc_cy.cy_vCentre;
    if (Dot(vN, c) - Dot(vN, v0) <= 0.0f) {
      if (!bDoubleSided) return;
      cldSwapContactSides(&v0, &v1, &v2, &i0, &i1, &i2, &ubBits);
      vN = cldNormalised(Cross(v2 - v1, v0 - v1));
    }
    cyc_ve[0] = v1 - v0;
    cyc_ve[1] = v2 - v1;
    cyc_ve[2] = v0 - v2;
    cldmStoreTriangle(cyc_atri, v0, v1, v2, i0, i1, i2, vN, ubBits);
    cyc_pmaTriangle = pma;
    const Vector3f av[3] = {v0, v1, v2};
    const INDEX ai[3] = {i0, i1, i2};
    if (std::fabs(Dot(vN, cyc_cy.cy_vAxis)) < 0.9f) {
      CollideSide(av, ai);
    } else {
      CollideCap(av, ai);
    }
    CollideEdges(av, ai, ubBits);
    CollideVertices(av, ai, ubBits);
    cyc_pmaTriangle = nullptr;
  }

  // The frame of the face tests: the normal, FALSE when the centre is behind the plane, and
  // the three inward side planes relative to P0, unnormalised, a hair outside the edges.
  BOOL FaceFrame(const Vector3f (&av)[3], Vector3f& vN, Plane4f (&apl)[3]) const {
    vN = cldNormalised(Cross(cyc_ve[0], cyc_ve[1]));
    if (!mthIsFiniteV3f(vN)) return FALSE;
    if (Dot(vN, cyc_cy.cy_vCentre - av[0]) < 0.0f) return FALSE;
    const Vector3f vS0 = Cross(vN, cyc_ve[0]);
    const Vector3f vS1 = Cross(vN, cyc_ve[1]);
    const Vector3f vS2 = Cross(vN, cyc_ve[2]);
    apl[0] = Plane4f{vS0.x, vS0.y, vS0.z, 0.00001f};
    apl[1] = Plane4f{vS1.x, vS1.y, vS1.z, -Dot(vS1, cyc_ve[0]) + 0.00001f};
    apl[2] = Plane4f{vS2.x, vS2.y, vS2.z, 0.00001f};
    return TRUE;
  }

  // A point below the plane (relative to P0) as a face contact moved onto the plane.
  void AddFaceContact(const Vector3f (&av)[3], const INDEX (&ai)[3], const Vector3f& vN, const Vector3f& p,
                      INDEX iTag) {
    const FLOAT fDepth = std::fabs(Dot(vN, p));
    const BOOL bOnEdge = iTag >= 0 && iTag <= 2;
    cldmAddContact(cyc_mp, cyc_pmaTriangle, cyc_mp.mp_ulFlags, fDepth, p + av[0] + vN * fDepth, -vN,
                   bOnEdge ? ai[iTag] : -1, bOnEdge ? ai[(iTag + 1) % 3] : -1, MCF_FACE);
  }

  // The cap toward the triangle (the triangle faces along the axis): its octagon clipped below
  // the plane and to the triangle's prism.
  void CollideCap(const Vector3f (&av)[3], const INDEX (&ai)[3]) {
    Vector3f vN;
    Plane4f apl[3];
    if (!FaceFrame(av, vN, apl)) return;
    const FLOAT y0 = Dot(vN, cyc_cy.cy_vAxis) > 0.0f ? -cyc_cy.cy_fHalf : cyc_cy.cy_fHalf;
    Vector3f avA[13], avB[13];
    INDEX aiA[13], aiB[13];
    for (INDEX k = 0; k < 8; k++) {
      avA[k] = cyc_cy.cy_m * (cyc_avRim[k] + Vector3f{0.0f, y0, 0.0f}) + cyc_cy.cy_vCentre - av[0];
    }
    INDEX ct = 8;
    cldClipPolygonByPlane(avA, ct, avB, ct, Plane4f{-vN.x, -vN.y, -vN.z, 0.0f});
    for (INDEX i = 0; i < ct; i++) aiB[i] = -1;
    cldClipTaggedPolygonByPlane(aiB, avB, ct, aiA, avA, ct, apl[0], 0);
    cldClipTaggedPolygonByPlane(aiA, avA, ct, aiB, avB, ct, apl[1], 1);
    cldClipTaggedPolygonByPlane(aiB, avB, ct, aiA, avA, ct, apl[2], 2);
    for (INDEX i = 0; i < ct; i++) AddFaceContact(av, ai, vN, avA[i], aiA[i]);
  }

  // The side line toward the triangle (the triangle lies along the axis), clipped below the
  // plane and to the triangle's prism.
  void CollideSide(const Vector3f (&av)[3], const INDEX (&ai)[3]) {
    Vector3f vN;
    Plane4f apl[3];
    if (!FaceFrame(av, vN, apl)) return;
    const Vector3f& a = cyc_cy.cy_vAxis;
    Vector3f u = -vN - a * Dot(a, -vN);
    const FLOAT fLen = std::sqrt(Dot(u, u));
    u = fLen != 0.0f ? u / fLen : Vector3f{0.0f, 0.0f, 0.0f};
    const Vector3f vBase = cyc_cy.cy_vCentre + u * cyc_cy.cy_fRadius - av[0];
    Vector3f vT = vBase + a * cyc_cy.cy_fHalf;
    Vector3f vS = vBase - a * cyc_cy.cy_fHalf;
    if (!cldClipSegmentByPlane(vT, vS, Plane4f{-vN.x, -vN.y, -vN.z, 0.0f})) return;
    INDEX iTagT = -1, iTagS = -1;
    for (INDEX t = 0; t < 3; t++) {
      BOOL bT = TRUE, bS = TRUE;
      if (!cldClipTaggedSegmentByPlane(vT, vS, bT, bS, apl[t])) return;
      if (!bT) iTagT = t;
      if (!bS) iTagS = t;
    }
    AddFaceContact(av, ai, vN, vT, iTagT);
    AddFaceContact(av, ai, vN, vS, iTagS);
  }

  // Marked edges through the cylinder: one contact at the middle of the chord when that lies on
  // the edge and strictly inside, pushing out across the axis.
  void CollideEdges(const Vector3f (&av)[3], const INDEX (&ai)[3], UBYTE ubBits) {
    const Matrix33f mT = Transpose(cyc_cy.cy_m);
    const Vector3f& c = cyc_cy.cy_vCentre;
    const Vector3f& a = cyc_cy.cy_vAxis;
    const FLOAT r = cyc_cy.cy_fRadius;
    const FLOAT fHalf = cyc_cy.cy_fHalf;
    for (INDEX i = 0; i < 3; i++) {
      if (!(ubBits & (EVF_EDGE0 << i))) continue;
      const Vector3f vO = mT * (av[i] - c);
      const Vector3f vD = mT * cldNormalised(cyc_ve[i]);
      const Box1f tc = mthIntersectRayCylinder(Ray3f{vO, vD}, r, cyc_cy.cy_fHeight);
      if (tc.x0 > tc.x1) continue;
      const FLOAT t = (tc.x0 + tc.x1) * 0.5f;
      if (!(0.0f < t && t < std::sqrt(Dot(cyc_ve[i], cyc_ve[i])))) continue;
      const Vector3f vQ = vO + vD * t;
      if (!(std::sqrt(vQ.x * vQ.x + vQ.z * vQ.z) < r && -fHalf < vQ.y && vQ.y < fHalf)) continue;
      const Vector3f vW = cyc_cy.cy_m * vQ + c;
      const Vector3f vNormal = cldNormalised(Cross(Cross(c - a * fHalf - vW, a), a));
      cldmAddContact(cyc_mp, cyc_pmaTriangle, cyc_mp.mp_ulFlags, 0.0f, vW, vNormal, ai[i], ai[(i + 1) % 3],
                     MCF_EDGE);
    }
  }

  // Marked corners inside the closed cylinder push out through the nearer of cap and side.
  void CollideVertices(const Vector3f (&av)[3], const INDEX (&ai)[3], UBYTE ubBits) {
    const Vector3f vN = cldNormalised(Cross(cyc_ve[0], cyc_ve[1]));
    if (!mthIsFiniteV3f(vN) || Dot(vN, cyc_cy.cy_vCentre) - Dot(vN, av[0]) < 0.0f) return;
    const FLOAT r = cyc_cy.cy_fRadius;
    const FLOAT fHalf = cyc_cy.cy_fHalf;
    for (INDEX i = 0; i < 3; i++) {
      if (!(ubBits & (EVF_VERTEX0 << i))) continue;
      const Vector3f vQ = cyc_cy.ToLocal(av[i]);
      const FLOAT fAcross = std::sqrt(vQ.x * vQ.x + vQ.z * vQ.z);
      if (!(-fHalf <= vQ.y && vQ.y <= fHalf && fAcross <= r)) continue;
      const Vector3f vK{vQ.x, vQ.y >= 0.0f ? fHalf : -fHalf, vQ.z};
      const Vector3f vQK = vK - vQ;
      const FLOAT fCap = std::sqrt(Dot(vQK, vQK));
      const FLOAT fSide = r - fAcross;
      const Vector3f vD = fSide < fCap ? Vector3f{-vQ.x, 0.0f, -vQ.z} : vQ - vK;
      cldmAddContact(cyc_mp, cyc_pmaTriangle, cyc_mp.mp_ulFlags, 0.0f, av[i],
                     -cldNormalised(cyc_cy.cy_m * vD), ai[i], -1, MCF_VERTEX);
    }
  }

  // The feature filters; survivors off the face get the depth along their normal through the
  // cylinder, and anything left with a negative depth goes.
  void FilterAndMeasure() {
    cldFilterMeshContacts(cyc_atri);
    const CPrimitiveDesc pd = CylinderPrimitive();
    for (INDEX i = 0; i < cld_amcMeshContacts.Count(); i++) {
      MeshContact& mc = cld_amcMeshContacts[i];
      if (mc.mc_eFeature == MCF_EDGE || mc.mc_eFeature == MCF_VERTEX) cldmMeasureDepth(mc, cyc_mp, pd);
      if (mc.mc_eFeature != MCF_NONE && mc.mc_fDepth < 0.0f) mc.mc_eFeature = MCF_NONE;
    }
  }
};

CylinderMeshContext& CylinderContext() {
  static CylinderMeshContext _cyc;  // built on first use, destroyed when the library ends
  return _cyc;
}

void cldOnCylinderMeshTriangle(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, SLONG i0, SLONG i1,
                               SLONG i2, BOOL bDoubleSided, CMaterialAttributes* pma, UBYTE ubBits,
                               void* pUser) {
  static_cast<CylinderMeshContext*>(pUser)->AddTriangle(v0, v1, v2, i0, i1, i2, bDoubleSided, pma, ubBits);
}

}  // namespace

void cldCollideCylinderMesh(CHull* phuCylinder, CHull* phuModel) {
  CProfileSample ps("prim-mesh");
  CylinderMeshContext& cyc = CylinderContext();
  cyc.SetUp(phuCylinder, phuModel);
  if (!cldmBeginMeshPair(phuCylinder, phuModel, PRT_CYLINDER, cyc.cyc_mp)) return;
  cyc.cyc_mp.mp_mRotation = cyc.cyc_cy.cy_m;  // the depth rays use the cylinder's own frame
  mdlForEachCollisionTriangleNearBox(cyc.cyc_mp.mp_pmi, cyc.cyc_mp.mp_mModel, cyc.cyc_mp.mp_boxQuery,
                                     &cldOnCylinderMeshTriangle, &cyc);
  cyc.FilterAndMeasure();
  cldmEmit(phuCylinder, phuModel);
}

}  // namespace DrovaneEngine
