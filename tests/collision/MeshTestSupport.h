// Small collision meshes made by hand for the mesh-collider tests: positions, triangles (shared
// vertices, so the feature filters see neighbours), per-triangle edge and vertex marks and one
// surface, in a model hull placed in the test's world.
#pragma once

#include <vector>

#include "tests/collision/CollisionTestSupport.h"
#include "tests/collision/MeshTerrain.h"

namespace cldtest {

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
