// The collision-tree builder of the importer, shared by the tool, the tests and the
// benchmarks: a breadth-first tree over a collision mesh's triangles.
#pragma once

#include <vector>

#include "Core/Types.h"
#include "models/CollisionMesh.h"

namespace DrovaneEngine {

// The bounding box of one triangle, in the mesh's space.
struct CCollisionTriangleBox {
  FLOAT tb_afMin[3], tb_afMax[3];
};

// Collision meshes list triangles in 16-bit node slices.
constexpr INDEX COLLISION_TREE_MAX_TRIANGLES = 65535;
// Leaves hold at most this many triangles, unless a split does not separate.
constexpr INDEX COLLISION_TREE_LEAF_TRIANGLES = 16;

// Fills cm_aNodes and cm_aiTriangles over the mesh box cm_boxMesh: a node splits its box in the
// middle of its longest axis (as a 14-bit fraction of the mesh box) while that separates its
// triangles; children are appended in the order of their parents, so node 0 is the root and
// pairs start at index 1.
void BuildCollisionTree(CCollisionMesh& cm, const std::vector<CCollisionTriangleBox>& atb);
// The boxes of a mesh's own triangles (16- or 32-bit list, own positions), then the tree.
void BuildCollisionTreeFromPositions(CCollisionMesh& cm);

}  // namespace DrovaneEngine
