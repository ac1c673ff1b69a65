// Small collision meshes made by hand for the mesh-collider tests: positions, triangles (shared
// vertices, so the feature filters see neighbours), per-triangle edge and vertex marks and one
// surface, in a model hull placed in the test's world.
#pragma once

#include <algorithm>
#include <vector>

#include "Core/Geometry.h"
#include "models/CollisionMesh.h"
#include "models/CollisionTreeBuilder.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/RenderMesh.h"
#include "tests/collision/CollisionTestSupport.h"

namespace cldtest {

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

// A square floor at y = 0 from -2 to 2 in x and z, facing +y, of two triangles (0, 3, 2) and
// (0, 2, 1) that share the diagonal 0-2. With bMarkBoundary its outer edges are marked.
inline CTstMesh FloorMesh(BOOL bMarkBoundary = FALSE) {
  CTstMesh tm;
  tm.av = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
  tm.aiTriangles = {0, 3, 2, 0, 2, 1};
  // Triangle 0: edges 0-3 and 3-2 are the boundary; triangle 1: 2-1 and 1-0.
  tm.aubBits = bMarkBoundary ? std::vector<UBYTE>{UBYTE(EVF_EDGE0 | EVF_EDGE1), UBYTE(EVF_EDGE1 | EVF_EDGE2)}
                             : std::vector<UBYTE>{0, 0};
  return tm;
}

// A step: the top y = 0 for x from -2 to 0 and the face x = 0 going down to y = -2, both 4
// wide in z; the convex edge 1-2 between them is marked, on the top triangle that owns it.
inline CTstMesh StepMesh() {
  CTstMesh tm;
  tm.av = {{-2, 0, -2}, {0, 0, -2}, {0, 0, 2}, {-2, 0, 2}, {0, -2, -2}, {0, -2, 2}};
  tm.aiTriangles = {0, 3, 2, 0, 2, 1, 1, 2, 5, 1, 5, 4};
  tm.aubBits = {0, UBYTE(EVF_EDGE1), 0, 0};
  return tm;
}

class CMeshTest : public CCollisionTest {
 protected:
  CModelHull* NewModel(const CTstMesh& tm, const QuatVect& qv = QuatVect::Identity(),
                       const Vector3f& vStretch = Vector3f{1, 1, 1}) {
    CModelHull* phu = Keep(new CModelHull);
    phu->SetAbsPlacement(qv);
    phu->Initialize();
    phu->SetModel(MeshModel(tm));
    phu->SetStretch(vStretch);
    return phu;
  }
  // Runs the registered collider of the pair and returns what it emitted.
  std::vector<CContact> Collide(CHull* phuPrimitive, CHull* phuModel) {
    Contacts().clear();
    cld_bHullsIntersect = FALSE;
    cldSetCurrentPair(phuPrimitive, phuModel);
    cldCollidePrimitiveModel(phuPrimitive, phuModel);
    return Contacts();
  }
};

// A placement whose local y axis lies along world x (a capsule or cylinder lying down).
inline QuatVect LyingAlongX(FLOAT x, FLOAT y, FLOAT z) {
  return QuatVect{mthAxisAngleToQuaternion(Vector4f{0, 0, 1, -1.5707964f}), Vector3f{x, y, z}};
}

}  // namespace cldtest
