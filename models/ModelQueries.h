// Model queries: where a model instance's bones and attached models are, the triangles and
// vertices of its render meshes, and ray checks against its animated surface. Placements and
// ray checks run the precache without drawing; the last-hit state describes the nearest
// triangle of the current ray query and is cleared when the next one begins.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CModelConfiguration;
class CModelInstance;
struct CRenderMesh;
struct CRenderMeshLOD;
struct CRenderMeshSurface;

// A bone's name and its placement relative to the model instance's origin.
struct BonePlacement {
  IDENT bp_idBone;
  Matrix34f bp_mPlacement = Matrix34f::Identity();
};

// ---- Placements (relative to the instance's own origin and orientation) ----
// 0 and the identity when the model has no bone of that name.
BOOL mdlGetBoneAbsolutePlacement(CModelInstance* pmi, IDENT idBone, Matrix34f& mResult);
// The placement of the model attached through the child of that name (hidden ones included);
// 0 and the matrix untouched when there is none.
BOOL mdlGetAttachmentAbsolutePlacement(CModelInstance* pmi, IDENT idChild, Matrix34f& mResult);
// Appends every bone of the model and its attached models, in precache order.
void mdlGetBonesAbsPlacement(CModelInstance* pmi, CStaticStackArray<BonePlacement>& abp);

// ---- Geometry ----
// A triangle or vertex outside the surface, a stream that is not there or a lock that fails is
// a guard breach and gives zeros.
void mdlGetTriangleIndices(const CRenderMesh& rm, const CRenderMeshSurface& rms, SLONG iTriangle, SLONG& i0,
                           SLONG& i1, SLONG& i2);
Vector3f mdlGetVertexPosition(const CRenderMesh& rm, const CRenderMeshSurface& rms, SLONG iVertex);
// The normal stream's value; (0, 0, 0) for a surface without normals.
Vector3f mdlGetVertexNormal(const CRenderMesh& rm, const CRenderMeshSurface& rms, SLONG iVertex);
SLONG mdlCountVertices(CModelConfiguration* pmc, FLOAT fDistance);
SLONG mdlCountTriangles(CModelConfiguration* pmc, FLOAT fDistance);

typedef void (*ModelTriangleCallback)(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, void* pUser);
// Every triangle of the first LOD of the first mesh, placed and stretched; a mirroring stretch
// swaps the second and third corner so that the winding stays.
void mdlModelInstanceForEachTriangle(const CModelInstance* pmi, const Matrix34f& mPlacement,
                                     ModelTriangleCallback pfn, void* pUser);

// ---- Ray checks against the current ray query ----
// Tests the instance placed at mPlacement (and every model attached to it) against the current
// ray; a nearer hit lowers the query's hit distance and sets the last-hit state. bForce skips
// the rejection by the configuration's bounding box.
BOOL mdlModelCheckRay(CModelInstance* pmi, const Matrix34f& mPlacement, BOOL bForce);
SLONG mdlGetLastHitTriangle();
CRenderMeshSurface* mdlGetLastHitSurface();
CRenderMeshLOD* mdlGetLastHitMeshLOD();
CRenderMesh* mdlGetLastHitMesh();
CModelInstance* mdlGetLastHitModel();

}  // namespace DrovaneEngine
