// Collision meshes made in code for the mesh-collider tests and benchmarks: a model with a
// collision mesh from positions, triangles and marks (its tree built as the importer builds it),
// a rolling terrain with its creases marked as the importer would, resting poses of primitives
// on it, and the same terrain and poses as a Bullet scene to compare with.
#pragma once

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "Core/Geometry.h"
#include "Core/Math.h"
#include "models/CollisionMesh.h"
#include "models/CollisionTreeBuilder.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/RenderMesh.h"

namespace cldtest {

using namespace DrovaneEngine;

struct CTstMesh {
  std::vector<Vector3f> av;
  std::vector<ULONG> aiTriangles;  // three per triangle
  std::vector<UBYTE> aubBits;      // one per triangle; empty: every feature marked
  BOOL bDoubleSided = FALSE;
  BOOL b32 = FALSE;  // 32-bit index list
};

inline Ptr<CModelConfiguration> MeshModel(const CTstMesh& tm) {
  Ptr<CMesh> pmsh = mshCreateMesh();
  mdlCreateMeshLODs(mshCreateRenderMesh(*pmsh), 1);
  CCollisionMesh* pcm = mshCreateCollisionMesh(*pmsh);
  const INDEX ctVertices = INDEX(tm.av.size());
  const INDEX ctIndices = INDEX(tm.aiTriangles.size());
  pcm->cm_avPositions.New(ctVertices);
  Box3f box = Box3f::Empty();
  for (INDEX i = 0; i < ctVertices; i++) {
    const Vector3f& v = tm.av[i];
    pcm->cm_avPositions[i] = v;
    // A corner that is not a number stays out of the mesh box, as a damaged file would leave it.
    if (!mthIsFiniteV3f(v)) continue;
    box = !(box.x0 <= box.x1) ? Box3f{v.x, v.y, v.z, v.x, v.y, v.z}
                              : Box3f{std::min(box.x0, v.x), std::min(box.y0, v.y), std::min(box.z0, v.z),
                                      std::max(box.x1, v.x), std::max(box.y1, v.y), std::max(box.z1, v.z)};
  }
  if (tm.b32) {
    pcm->cm_aulIndices.New(ctIndices);
    for (INDEX i = 0; i < ctIndices; i++) pcm->cm_aulIndices[i] = tm.aiTriangles[i];
  } else {
    pcm->cm_auwIndices.New(ctIndices);
    for (INDEX i = 0; i < ctIndices; i++) pcm->cm_auwIndices[i] = UWORD(tm.aiTriangles[i]);
  }
  for (UBYTE ub : tm.aubBits) pcm->cm_aubEdgeVtxBits.Push() = ub;
  pcm->cm_acmsSurfaces.New(1);
  pcm->cm_acmsSurfaces[0].cms_bDoubleSided = tm.bDoubleSided;
  pcm->cm_aubSurfaceIndices.New(ctIndices / 3);
  for (INDEX i = 0; i < ctIndices / 3; i++) pcm->cm_aubSurfaceIndices[i] = 0;
  pcm->cm_boxMesh = box;
  pcm->cm_ctVertices = ctVertices;
  BuildCollisionTreeFromPositions(*pcm);
  Ptr<CModelConfiguration> pmc = mdlCreateModelConfiguration();
  mdlModelConfigAddMesh(pmc.Get(), pmsh.Get());
  pmc->mc_boxBoundingBox = box;
  return pmc;
}

// ---------------------------------------------------------------------------------------------
// The terrain.

// Rolling hills over 100 x 50 cells of size 1 (10,000 triangles) from x, z = 0.
constexpr INDEX TERRAIN_CELLS_X = 100;
constexpr INDEX TERRAIN_CELLS_Z = 50;

inline FLOAT TerrainHeight(FLOAT x, FLOAT z) {
  return 0.6f * std::sin(0.21f * x) * std::cos(0.17f * z) + 0.3f * std::sin(0.37f * z + 0.5f);
}

inline Vector3f TerrainNormal(FLOAT x, FLOAT z) {
  const FLOAT dx = 0.6f * 0.21f * std::cos(0.21f * x) * std::cos(0.17f * z);
  const FLOAT dz =
      -0.6f * 0.17f * std::sin(0.21f * x) * std::sin(0.17f * z) + 0.3f * 0.37f * std::cos(0.37f * z + 0.5f);
  return Normalize(Vector3f{-dx, 1.0f, -dz});
}

// Boundary edges and convex creases are marked (with their corners) on the first triangle that
// holds them; concave and flat edges inside the surface are not.
inline CTstMesh TerrainMesh() {
  CTstMesh tm;
  for (INDEX j = 0; j <= TERRAIN_CELLS_Z; j++) {
    for (INDEX i = 0; i <= TERRAIN_CELLS_X; i++) {
      tm.av.push_back({FLOAT(i), TerrainHeight(FLOAT(i), FLOAT(j)), FLOAT(j)});
    }
  }
  const ULONG ctRow = ULONG(TERRAIN_CELLS_X + 1);
  for (INDEX j = 0; j < TERRAIN_CELLS_Z; j++) {
    for (INDEX i = 0; i < TERRAIN_CELLS_X; i++) {
      const ULONG a = ULONG(j) * ctRow + ULONG(i), b = a + 1, d = a + ctRow, c = d + 1;
      tm.aiTriangles.insert(tm.aiTriangles.end(), {a, d, c, a, c, b});
    }
  }
  const INDEX ctTriangles = INDEX(tm.aiTriangles.size() / 3);
  tm.aubBits.assign(size_t(ctTriangles), 0);
  std::map<std::pair<ULONG, ULONG>, std::vector<std::pair<INDEX, INDEX>>>
      mEdges;  // edge -> (triangle, edge in it)
  for (INDEX t = 0; t < ctTriangles; t++) {
    for (INDEX k = 0; k < 3; k++) {
      const ULONG i0 = tm.aiTriangles[t * 3 + k], i1 = tm.aiTriangles[t * 3 + (k + 1) % 3];
      mEdges[{std::min(i0, i1), std::max(i0, i1)}].push_back({t, k});
    }
  }
  auto Normal = [&](INDEX t) {
    const Vector3f& p0 = tm.av[tm.aiTriangles[t * 3]];
    const Vector3f& p1 = tm.av[tm.aiTriangles[t * 3 + 1]];
    const Vector3f& p2 = tm.av[tm.aiTriangles[t * 3 + 2]];
    return Normalize(Cross(p1 - p0, p2 - p1));
  };
  for (const auto& e : mEdges) {
    const auto& aOwners = e.second;
    BOOL bMark = aOwners.size() == 1;
    if (aOwners.size() == 2) {
      // Convex when the second triangle's far corner lies below the first one's plane.
      const INDEX t0 = aOwners[0].first, t1 = aOwners[1].first;
      const Vector3f& vFar = tm.av[tm.aiTriangles[t1 * 3 + (aOwners[1].second + 2) % 3]];
      const Vector3f& p0 = tm.av[tm.aiTriangles[t0 * 3]];
      bMark = Dot(Normal(t0), vFar - p0) < -1e-6f;
    }
    if (bMark) {
      const INDEX k = aOwners[0].second;
      tm.aubBits[size_t(aOwners[0].first)] |=
          UBYTE((EVF_EDGE0 << k) | (EVF_VERTEX0 << k) | (EVF_VERTEX0 << ((k + 1) % 3)));
    }
  }
  return tm;
}

// ---------------------------------------------------------------------------------------------
// Resting poses.

struct CMeshPose {
  CPrimitiveDesc pd;
  QuatVect qv;
};

// Half the primitive's extent along the unit direction n.
inline FLOAT PrimitiveExtent(const CPrimitiveDesc& pd, const Matrix33f& m, const Vector3f& n) {
  const Vector3f a0{m.m00, m.m10, m.m20}, a1{m.m01, m.m11, m.m21}, a2{m.m02, m.m12, m.m22};
  const FLOAT r = std::fabs(pd.pd_fSizeX) * 0.5f;
  const FLOAT v = std::fabs(Dot(a1, n));
  switch (pd.pd_prtType) {
    case PRT_BOX:
      return std::fabs(Dot(a0, n)) * std::fabs(pd.pd_fSizeX) * 0.5f + v * std::fabs(pd.pd_fSizeY) * 0.5f +
             std::fabs(Dot(a2, n)) * std::fabs(pd.pd_fSizeZ) * 0.5f;
    case PRT_CAPSULE:
      return v * (std::fabs(pd.pd_fSizeY) * 0.5f - r) + r;
    case PRT_CYLINDER:
      return v * std::fabs(pd.pd_fSizeY) * 0.5f + r * std::sqrt(std::max(0.0f, 1.0f - v * v));
    default:
      return r;
  }
}

// Primitives of the type lying or standing on the terrain away from its border, each sunk
// 0.01 to 0.05 below the tangent plane under it, turned by a random yaw and tilted a little.
inline std::vector<CMeshPose> RestingPoses(PrimitiveType prt, INDEX ct, unsigned uSeed) {
  std::mt19937 rng(uSeed);
  std::uniform_real_distribution<FLOAT> fX(8.0f, FLOAT(TERRAIN_CELLS_X) - 8.0f);
  std::uniform_real_distribution<FLOAT> fZ(8.0f, FLOAT(TERRAIN_CELLS_Z) - 8.0f);
  std::uniform_real_distribution<FLOAT> fUnit(0.0f, 1.0f);
  std::vector<CMeshPose> apose;
  for (INDEX i = 0; i < ct; i++) {
    CMeshPose p;
    p.pd.pd_prtType = prt;
    const FLOAT fSize = 0.6f + 1.4f * fUnit(rng);
    switch (prt) {
      case PRT_BOX:
        p.pd.pd_fSizeX = fSize;
        p.pd.pd_fSizeY = 0.4f + fUnit(rng);
        p.pd.pd_fSizeZ = 0.6f + 1.4f * fUnit(rng);
        break;
      case PRT_CAPSULE:
        p.pd.pd_fSizeX = 0.3f + 0.5f * fUnit(rng);
        p.pd.pd_fSizeY = p.pd.pd_fSizeX + 0.5f + 2.0f * fUnit(rng);
        break;
      case PRT_CYLINDER:
        p.pd.pd_fSizeX = 0.4f + 0.8f * fUnit(rng);
        p.pd.pd_fSizeY = 0.4f + 1.6f * fUnit(rng);
        break;
      default:
        p.pd.pd_fSizeX = fSize;
        break;
    }
    p.pd.pd_fSizeY = prt == PRT_SPHERE ? 0.0f : p.pd.pd_fSizeY;
    const FLOAT x = fX(rng), z = fZ(rng);
    const Vector3f n = TerrainNormal(x, z);
    // Lying capsules and cylinders turn their axis (local y) down to the ground; some cylinders
    // stand.
    Quaternion4f q = Quaternion4f::Identity();
    const BOOL bLying = (prt == PRT_CAPSULE) || (prt == PRT_CYLINDER && fUnit(rng) < 0.5f);
    if (bLying) q = mthAxisAngleToQuaternion(Vector4f{0, 0, 1, 1.5707964f});
    const Quaternion4f qYaw = mthAxisAngleToQuaternion(Vector4f{0, 1, 0, 6.2831853f * fUnit(rng)});
    const FLOAT fTilt = 0.15f * (fUnit(rng) - 0.5f);
    const Quaternion4f qTilt = mthAxisAngleToQuaternion(Vector4f{1, 0, 0, fTilt});
    // Onto the terrain's normal: the rotation from +y to n.
    const Vector3f vAxis = Cross(Vector3f{0, 1, 0}, n);
    const FLOAT fAxis = Length(vAxis);
    const Quaternion4f qUp =
        fAxis > 1e-6f ? mthAxisAngleToQuaternion(Vector4f{vAxis.x / fAxis, vAxis.y / fAxis, vAxis.z / fAxis,
                                                          std::asin(std::min(1.0f, fAxis))})
                      : Quaternion4f::Identity();
    p.qv.q = Normalize(qUp * qTilt * qYaw * q);
    const Matrix33f m = mthQuaternionToMatrix(p.qv.q);
    const FLOAT fDepth = 0.01f + 0.04f * fUnit(rng);
    const Vector3f vSurface{x, TerrainHeight(x, z), z};
    p.qv.v = vSurface + n * (PrimitiveExtent(p.pd, m, n) - fDepth);
    apose.push_back(p);
  }
  return apose;
}

// ---------------------------------------------------------------------------------------------
// The same terrain and poses in Bullet.

struct CBulletMeshScene {
  std::vector<btScalar> afVertices;
  std::vector<int> aiIndices;
  std::unique_ptr<btTriangleIndexVertexArray> pMesh;
  std::unique_ptr<btBvhTriangleMeshShape> pShape;
  std::unique_ptr<btTriangleInfoMap> pInfoMap;
  std::unique_ptr<btCollisionObject> pObject;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};

  explicit CBulletMeshScene(const CTstMesh& tm) {
    for (const Vector3f& v : tm.av) afVertices.insert(afVertices.end(), {v.x, v.y, v.z});
    for (ULONG i : tm.aiTriangles) aiIndices.push_back(int(i));
    pMesh.reset(new btTriangleIndexVertexArray(int(aiIndices.size() / 3), aiIndices.data(), 3 * sizeof(int),
                                               int(tm.av.size()), afVertices.data(), 3 * sizeof(btScalar)));
    pShape.reset(new btBvhTriangleMeshShape(pMesh.get(), true));
    pShape->setMargin(0.0f);
    // The internal-edge utility keeps contacts on a smooth surface from catching inner edges.
    pInfoMap.reset(new btTriangleInfoMap);
    btGenerateInternalEdgeInfo(pShape.get(), pInfoMap.get());
    pObject.reset(new btCollisionObject);
    pObject->setCollisionShape(pShape.get());
    pObject->setCollisionFlags(pObject->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  }
};

inline std::unique_ptr<btConvexShape> BulletShape(const CPrimitiveDesc& pd) {
  const btScalar r = std::fabs(pd.pd_fSizeX) * 0.5f;
  btConvexShape* ps;
  switch (pd.pd_prtType) {
    case PRT_BOX:
      ps = new btBoxShape(btVector3(r, std::fabs(pd.pd_fSizeY) * 0.5f, std::fabs(pd.pd_fSizeZ) * 0.5f));
      ps->setMargin(0.001f);
      break;
    case PRT_CAPSULE:
      ps = new btCapsuleShape(r, std::max(0.0f, std::fabs(pd.pd_fSizeY) - 2.0f * r));
      break;
    case PRT_CYLINDER:
      ps = new btCylinderShape(btVector3(r, std::fabs(pd.pd_fSizeY) * 0.5f, r));
      ps->setMargin(0.001f);
      break;
    default:
      ps = new btSphereShape(r);
      break;
  }
  return std::unique_ptr<btConvexShape>(ps);
}

inline btTransform BulletTransform(const QuatVect& qv) {
  return btTransform(btQuaternion(qv.q.x, qv.q.y, qv.q.z, qv.q.w), btVector3(qv.v.x, qv.v.y, qv.v.z));
}

// The deepest contact Bullet finds between the object and the terrain, its normal turned to
// point from the primitive toward the mesh as ours do. FALSE when there is none.
struct CBulletDeepest : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* pMeshObject = nullptr;
  BOOL bFound = FALSE;
  FLOAT fDepth = 0.0f;
  Vector3f vNormal{0, 0, 0};
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* pw0, int iPart0, int iIndex0,
                           const btCollisionObjectWrapper* pw1, int iPart1, int iIndex1) override {
    const BOOL bMeshFirst = pw0->getCollisionObject() == pMeshObject;
    if (bMeshFirst) {
      btAdjustInternalEdgeContacts(cp, pw0, pw1, iPart0, iIndex0);
    } else {
      btAdjustInternalEdgeContacts(cp, pw1, pw0, iPart1, iIndex1);
    }
    // Bullet also reports points a little apart (within its contact threshold); only touching
    // and penetrating ones count, as ours do.
    const FLOAT fPenetration = -cp.getDistance();
    if (fPenetration >= 0.0f && (!bFound || fPenetration > fDepth)) {
      bFound = TRUE;
      fDepth = fPenetration;
      // The normal on B points from B toward A.
      const btVector3& n = cp.m_normalWorldOnB;
      const Vector3f v{n.x(), n.y(), n.z()};
      vNormal = bMeshFirst ? v : -v;
    }
    return 0;
  }
};

}  // namespace cldtest
