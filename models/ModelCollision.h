// Collision queries against a model's collision mesh (the first mesh's): the triangles near a
// box, with the walk of the mesh's tree, and the current ray's first hit with the thin and thick
// triangle tests. Distances stay in world units, so hits of different hulls compare directly.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CCollisionMesh;
class CMaterialAttributes;
class CModelInstance;

// Bit 7 of a triangle's surface-index byte: the tree walk has collected it.
constexpr UBYTE CM_TRIANGLE_MARK = 0x80;

// Appends the numbers of the triangles whose tree nodes the model-space box reaches, each once
// (marked with CM_TRIANGLE_MARK, which the caller clears); every triangle, unmarked, when
// cld_bUseCollisionMeshTree is off. b32 selects the 32-bit index list.
void GetCollisionTriangles(CCollisionMesh* pcm, BOOL b32, const Box3f& boxQuery, CStaticStackArray<INDEX>& aiResult);

typedef void (*CollisionTriangleCallback)(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, SLONG i0,
                                          SLONG i1, SLONG i2, BOOL bDoubleSided, CMaterialAttributes* pma,
                                          UBYTE ubEdgeVertexFlags, void* pUser);
// Calls the callback for every collision triangle whose world bounding box overlaps the world
// box. A mirrored model passes the second and third corner (with their indices and feature
// bits) swapped, so that the winding stays.
void mdlForEachCollisionTriangleNearBox(const CModelInstance* pmi, const Matrix34f& mPlacement, const Box3f& boxWorld,
                                        CollisionTriangleCallback pfn, void* pUser);
// Tests the current ray against the model's collision mesh; 1 when a hit nearer than the
// current hit distance was found (the ray's and the collision system's hit state updated).
BOOL mdlModelCollisionCheckRay(CModelInstance* pmi, const Matrix34f& mPlacement);

// ---- Debug views (drawn in the model's frame through the graphics layer) ----
// The collision triangles, lifted a little off the surface: in the colour when their surface
// has a material, 0x8000FFFF when it has none, 0x808C2717 when the surface index is broken.
void mdlRenderCollisionMesh(const CModelInstance* pmi, const Matrix34f& mPlacement, COLOR col);
// The node tree: a box for the single node chosen, split planes when asked for.
void mdlRenderCollisionMeshNodes(const CModelInstance* pmi, const Matrix34f& mPlacement);

}  // namespace DrovaneEngine
