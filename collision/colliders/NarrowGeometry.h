// Geometry the shape-pair colliders share (a quick oriented-box test, plane clips of polygons
// and segments, a wedge test of directions, closest points of two lines) and the machinery of
// the mesh colliders: gathered triangles, mesh contacts, the feature filters that keep a contact
// only on the mesh feature that owns it, and the pass that emits the survivors.
#pragma once

#include <cmath>

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CHull;
class CMaterialAttributes;

// v x min(1 / |v|, 3e38): a zero vector stays zero instead of turning infinite. Inline: the
// cylinder colliders' direction walks call it hundreds of times a pair.
inline Vector3f cldNormalised(const Vector3f& v) {
  const FLOAT fLen = std::sqrt(Dot(v, v));
  const FLOAT fInv = fLen > 0.0f ? 1.0f / fLen : 3e38f;
  return v * (fInv < 3e38f ? fInv : 3e38f);
}

// TRUE when the two oriented boxes are apart. A cheap bound on the centres' distance rejects
// far pairs before the full test.
BOOL cldIsBoxPairSeparated(const OBox3f& boxA, const OBox3f& boxB);

// Keeps the part of a convex polygon in front of the plane (distance >= 0). The buffers must not
// overlap and the output must hold ctIn + 1 vertices.
void cldClipPolygonByPlane(const Vector3f* avIn, INDEX ctIn, Vector3f* avOut, INDEX& ctOut, const Plane4f& pl);
// The same; kept vertices keep their tags, cut points get iCutTag.
void cldClipTaggedPolygonByPlane(const INDEX* aiTagIn, const Vector3f* avIn, INDEX ctIn, INDEX* aiTagOut,
                                 Vector3f* avOut, INDEX& ctOut, const Plane4f& pl, INDEX iCutTag);
// Cuts off the part of the segment behind the plane; FALSE (and nothing changed) when all of it
// is behind.
BOOL cldClipSegmentByPlane(Vector3f& vStart, Vector3f& vEnd, const Plane4f& pl);
// Cuts only on a strict crossing and clears the flag of the end that was replaced.
BOOL cldClipTaggedSegmentByPlane(Vector3f& vStart, Vector3f& vEnd, BOOL& bStartOriginal, BOOL& bEndOriginal,
                                 const Plane4f& pl);
// TRUE when the part of vDir in the plane of vA and vB lies outside the wedge between them.
BOOL cldIsDirectionOutsideWedge(const Vector3f& vA, const Vector3f& vB, const Vector3f& vDir);
// Parameters of the closest points of two lines with unit directions; FALSE (both 0) when
// they are parallel.
BOOL cldGetClosestLinePoints(const Vector3f& vP0, const Vector3f& vD0, const Vector3f& vP1, const Vector3f& vD1,
                             FLOAT& fT0, FLOAT& fT1);

// One collision-mesh triangle as a mesh collider gathered it (world coordinates, normal facing
// the primitive).
struct CollisionTriangle {
  INDEX tri_iVtx0 = -1;
  INDEX tri_iVtx1 = -1;
  INDEX tri_iVtx2 = -1;
  Vector3f tri_vVtx0{0.0f, 0.0f, 0.0f};
  Vector3f tri_vVtx1{0.0f, 0.0f, 0.0f};
  Vector3f tri_vVtx2{0.0f, 0.0f, 0.0f};
  Vector3f tri_vNormal{0.0f, 0.0f, 0.0f};
  UBYTE tri_ubEdgeVtxBits = 0;
};

enum MeshContactFeature : INDEX {
  MCF_NONE = 0,    // empty or discarded
  MCF_FACE = 1,    // on the face; an edge that clipping put it on, or (-1, -1)
  MCF_EDGE = 2,    // on the edge mc_iVtx0-mc_iVtx1
  MCF_VERTEX = 3,  // on vertex mc_iVtx0
};

// One contact of a mesh collider; the normal points from the primitive toward the mesh.
struct MeshContact {
  ULONG mc_ulFlags = 0;
  INDEX mc_iTag = 0;
  FLOAT mc_fDepth = -3e38f;
  Vector3f mc_vPoint{0.0f, 0.0f, 0.0f};
  Vector3f mc_vNormal{0.0f, 0.0f, 0.0f};
  INDEX mc_iVtx0 = -1;
  INDEX mc_iVtx1 = -1;
  INDEX mc_eFeature = MCF_NONE;
  CMaterialAttributes* mc_pmaPrimitive = nullptr;
  CMaterialAttributes* mc_pmaMesh = nullptr;
};

typedef CStaticStackArray<CollisionTriangle> CCollisionTriangles;

// The contacts of the current mesh collider call (allocation step 16); each mesh collider
// empties it when it starts.
extern CStaticStackArray<MeshContact> cld_amcMeshContacts;

// TRUE when a gathered triangle holding both vertices has that edge marked.
BOOL cldIsMeshEdgeMarked(const CCollisionTriangles& atri, INDEX iVtxA, INDEX iVtxB);
// vDir points from the mesh toward the primitive (the negated contact normal).
BOOL cldCanMeshEdgeTakeNormal(const CCollisionTriangles& atri, INDEX iVtxA, INDEX iVtxB, const Vector3f& vDir);
BOOL cldCanMeshVertexTakeNormal(const CCollisionTriangles& atri, INDEX iVtx, const Vector3f& vDir);

// Marks as MCF_NONE every mesh contact whose feature may not take its normal; the list keeps
// its length and order.
void cldFilterMeshContacts(const CCollisionTriangles& atri);
// Emits every contact still standing; stops when a notification destroyed a hull. With
// cld_bDoNotGenerateContacts set it only raises cld_bHullsIntersect.
void cldEmitMeshContacts(CHull* phuPrimitive, CHull* phuModel);

}  // namespace DrovaneEngine
