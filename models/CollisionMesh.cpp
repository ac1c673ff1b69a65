// Collision meshes: feature bits, the node word, the error check made before writing and the
// consistency check made after reading.
#include "models/CollisionMesh.h"

#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxSlots.h"
#include "materials/Material.h"
#include "models/ModelsDeclarationUnits.h"
#include "models/RenderMesh.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Does the working part of a collision mesh: decoding a node's split, editing the feature bits of
// a triangle, reading triangles and checking the whole. Triangles come from a 16-bit or a 32-bit
// index list, and the 16-bit list wins when it has entries, so counting, lookup and checks agree.
// Positions are the mesh's own array or a byte range in a render mesh's vertex buffer, as
// cm_bUseRenderingGeometry says. ValidateAfterRead tests the structure and empties the mesh at the
// first problem, while CheckForErrors reads the vertex values, warns about what it rejects and
// changes nothing.
void CCollisionMeshEdge::Init() {
  cme_iVtx0 = -1;
  cme_iVtx1 = -1;
  cme_iTri = -1;
  cme_etyType = ETY_INVALID;
  cme_ubEdgeInTriangle = 255;
  cme_bProcessed = FALSE;
}

// The low 14 bits are a fraction of the whole mesh box, not of the node's own box, so the same box
// must be passed at every depth. With x from 0 to 10, the word 0x2000 means axis 0 and 8192 /
// 16384 = 0.5, which gives 5. A node without a split returns 0, which is no position, so test the
// axis first.
FLOAT CCollisionMeshNode::GetSplitPosition(const Box3f& boxMesh) const {
  const FLOAT f = FLOAT(mnd_uwSplitOffset & CMN_FRACTIONMASK) / 16384.0f;
  switch (GetSplitAxis()) {
    case 0: return boxMesh.x0 + f * (boxMesh.x1 - boxMesh.x0);
    case 1: return boxMesh.y0 + f * (boxMesh.y1 - boxMesh.y0);
    case 2: return boxMesh.z0 + f * (boxMesh.z1 - boxMesh.z0);
    default: return 0.0f;
  }
}

namespace {

// The vertex bits of an edge's two end points: vertex k and vertex (k+1) mod 3.
UBYTE EdgeVertexBits(UBYTE ubEdge) { return UBYTE((1u << ubEdge) | (1u << ((ubEdge + 1) % 3))); }

}  // namespace

// Turns on the edge together with both its end points. Edge 2 runs from vertex 2 back to vertex 0,
// so it adds 32 | 4 | 1 = 37. The triangle and edge numbers are not tested here, and Init leaves
// them at -1 and 255, so both must be filled in first.
void CCollisionMesh::SetEdgeBitsForTriangle(const CCollisionMeshEdge& cme) {
  const UBYTE ubEdge = cme.cme_ubEdgeInTriangle;
  cm_aubEdgeVtxBits[cme.cme_iTri] |= UBYTE((8u << ubEdge) | EdgeVertexBits(ubEdge));
}

// Clears the edge alone; its end points stay marked, since each of them also belongs to another
// edge of the triangle.
void CCollisionMesh::RemoveEdgeBit(SLONG iTriangle, UBYTE ubEdge) {
  cm_aubEdgeVtxBits[iTriangle] &= UBYTE(~(8u << ubEdge));
}

// Clears both end points but not the edge's own bit. For edge 0 this takes away vertices 0 and 1,
// which edges 2 and 1 also use.
void CCollisionMesh::RemoveVtxBits(SLONG iTriangle, UBYTE ubEdge) {
  cm_aubEdgeVtxBits[iTriangle] &= UBYTE(~EdgeVertexBits(ubEdge));
}

INDEX CCollisionMesh::GetTriangleCount() const {
  // The division drops an incomplete last triple: 8 indices count as 2 triangles.
  return (cm_auwIndices.Count() > 0 ? cm_auwIndices.Count() : cm_aulIndices.Count()) / 3;
}

void CCollisionMesh::GetTriangle(INDEX iTri, ULONG aul[3]) const {
  for (INDEX i = 0; i < 3; i++) {
    aul[i] = cm_auwIndices.Count() > 0 ? ULONG(cm_auwIndices[iTri * 3 + i]) : cm_aulIndices[iTri * 3 + i];
  }
}

void CCollisionMesh::Empty() {
  cm_avPositions.Clear();
  cm_auwIndices.Clear();
  cm_aulIndices.Clear();
  cm_aubSurfaceIndices.Clear();
  cm_acmsSurfaces.Clear();
  cm_aubEdgeVtxBits.Clear();
  cm_aNodes.Clear();
  cm_aiTriangles.Clear();
  cm_boxMesh = Box3f::Empty();
  // With the flag off, later checks look at the emptied own array and no longer at the render
  // mesh's buffer.
  cm_bUseRenderingGeometry = FALSE;
  cm_ubVtxBufferIndex = 255;
  cm_ulPositionsOffset = 0xFFFFFFFFu;
  cm_ulNormalsOffset = 0xFFFFFFFFu;
  // Zero rather than the constructor's -1: the vertices are known to be none, not uncounted.
  cm_ctVertices = 0;
}

namespace {

Vector3f SubV(const Vector3f& a, const Vector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3f CrossV(const Vector3f& a, const Vector3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3f NormalisedV(const Vector3f& v) {
  const FLOAT fLen = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Returning the zero vector as it is avoids a division by zero and lets CheckForErrors recognise
  // a triangle without a normal.
  if (fLen == 0.0f) return v;
  return {v.x / fLen, v.y / fLen, v.z / fLen};
}
BOOL IsNearZero(const Vector3f& v) { return v.x * v.x + v.y * v.y + v.z * v.z <= 1e-10f; }

// The borrowed vertex buffer's bytes from the offset, ct × 12 of them: the system copy when
// there is one, else the API buffer locked for reading (*phLocked then names it).
const UBYTE* BorrowedPositions(CRenderMesh* prm, const CCollisionMesh& cm, SLONG* phLocked) {
  *phLocked = 0;
  if (prm == nullptr || cm.cm_ctVertices <= 0) return nullptr;
  CVertexBuffer* pvb = mdlGetVertexBuffer(prm, cm.cm_ubVtxBufferIndex);
  if (pvb == nullptr) return nullptr;
  // The sum is made in 64 bits so that it cannot wrap. An unset offset of 0xFFFFFFFF plus 12 bytes
  // would be 11 in 32 bits and pass the size test; here it stays far above a buffer's size and is
  // refused.
  const SQUAD sqEnd = SQUAD(cm.cm_ulPositionsOffset) + SQUAD(cm.cm_ctVertices) * 12;
  if (sqEnd > SQUAD(pvb->GetSize())) return nullptr;
  if (pvb->GetContent() != nullptr) return static_cast<const UBYTE*>(pvb->GetContent()) + cm.cm_ulPositionsOffset;
  if (pvb->GetHandle() == 0) return nullptr;
  // The offset goes into the lock itself, so the returned pointer already stands at the first
  // position; the system copy above needs it added by hand.
  void* pv = gfxLockVertexBuffer(pvb->GetHandle(), GFX_READONLY, cm.cm_ctVertices * 12, SLONG(cm.cm_ulPositionsOffset));
  if (pv == nullptr) return nullptr;
  *phLocked = pvb->GetHandle();
  return static_cast<const UBYTE*>(pv);
}

}  // namespace

BOOL CCollisionMesh::CheckForErrors(CRenderMesh* prm) {
  SLONG hLocked = 0;
  const UBYTE* pubVertices = nullptr;
  INDEX ctVertices = 0;
  if (cm_bUseRenderingGeometry) {
    pubVertices = BorrowedPositions(prm, *this, &hLocked);
    ctVertices = pubVertices != nullptr ? cm_ctVertices : 0;
  } else if (cm_avPositions.Count() > 0) {
    pubVertices = reinterpret_cast<const UBYTE*>(cm_avPositions.sa_Array);
    // Only the vertices there are: a new mesh's count is -1, and a count above the array
    // would read past it.
    ctVertices = cm_avPositions.Count();
    if (cm_ctVertices >= 0 && cm_ctVertices < ctVertices) ctVertices = cm_ctVertices;
  }
  if (pubVertices == nullptr) {
    conWarningF("Collision mesh has no collision vertices; please reinitialize!\n");
    // Nothing has to be unlocked here, because BorrowedPositions sets the handle only when it also
    // returns a pointer.
    return FALSE;
  }
  // Copies the 12 bytes instead of casting the pointer, since a byte offset into a borrowed buffer
  // need not be aligned for a Vector3f.
  auto Vertex = [&](ULONG i) {
    Vector3f v;
    std::memcpy(&v, pubVertices + size_t(i) * 12, 12);
    return v;
  };
  BOOL bError = FALSE;
  for (INDEX i = 0; i < ctVertices; i++) {
    const Vector3f v = Vertex(ULONG(i));
    if (!mthIsFiniteV3f(v)) {
      conWarningF("Collision mesh has invalid vertex %1 (%2,%3,%4).\n", i, v.x, v.y, v.z);
      bError = TRUE;
    }
  }
  const INDEX ctTriangles = GetTriangleCount();
  for (INDEX iTri = 0; iTri < ctTriangles; iTri++) {
    ULONG aul[3];
    GetTriangle(iTri, aul);
    if (aul[0] >= ULONG(ctVertices) || aul[1] >= ULONG(ctVertices) || aul[2] >= ULONG(ctVertices)) {
      conWarningF("Collision mesh triangle %1 uses a vertex beyond its %2 vertices.\n", iTri, ctVertices);
      bError = TRUE;
      // The corners must not be fetched with such an index, as that would read outside the vertex
      // data.
      continue;
    }
    const Vector3f a = Vertex(aul[0]), b = Vertex(aul[1]), c = Vertex(aul[2]);
    // The normal is worked out from each of the three corners, since rounding can make one fail
    // where another does not. For (0,0,0), (1,0,0), (2,0,0) the cross products are zero, stay zero
    // in NormalisedV and are reported. A thin triangle whose cross product has a usable length
    // becomes a unit vector and passes, so this is no test for small area.
    const Vector3f n0 = NormalisedV(CrossV(SubV(b, a), SubV(c, a)));
    const Vector3f n1 = NormalisedV(CrossV(SubV(c, b), SubV(a, b)));
    const Vector3f n2 = NormalisedV(CrossV(SubV(a, c), SubV(b, c)));
    if (IsNearZero(n0) || IsNearZero(n1) || IsNearZero(n2) || !mthIsFiniteV3f(n0) || !mthIsFiniteV3f(n1) ||
        !mthIsFiniteV3f(n2)) {
      conWarningF("Collision mesh has invalid triangle at coordinates (%1,%2,%3), (%4,%5,%6), (%7,%8,%9).\n", a.x,
                  a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
      bError = TRUE;
    }
  }
  // Both loops run to their end even after an error, so a locked buffer is always released here. A
  // return added above this line would have to unlock it too.
  if (hLocked != 0) gfxUnlockVertexBuffer(hLocked);
  return !bError;
}

BOOL CCollisionMesh::ValidateAfterRead(CRenderMesh* prm, const char* strFileName) {
  // Holds the first problem found. Each later test runs only while it is empty, so it can rely on
  // what the earlier ones established, and the warning names one cause.
  CString strProblem;
  const INDEX ctIndices = cm_auwIndices.Count() > 0 ? cm_auwIndices.Count() : cm_aulIndices.Count();
  const INDEX ctTriangles = ctIndices / 3;
  INDEX ctVertices = cm_avPositions.Count();
  if (cm_bUseRenderingGeometry) {
    ctVertices = cm_ctVertices;
    CVertexBuffer* pvb = prm != nullptr ? mdlGetVertexBuffer(prm, cm_ubVtxBufferIndex) : nullptr;
    // Tested before the count is used: a negative one would shrink the byte range below and become
    // a huge limit when cast to ULONG for the index test.
    if (cm_ctVertices < 0) {
      strProblem = "a negative vertex count";
    } else if (pvb == nullptr) {
      strProblem = "borrowed vertices in a missing buffer";
    } else if (SQUAD(cm_ulPositionsOffset) + SQUAD(cm_ctVertices) * 12 > SQUAD(pvb->GetSize()) ||
               (cm_ulNormalsOffset != 0xFFFFFFFFu &&
                SQUAD(cm_ulNormalsOffset) + SQUAD(cm_ctVertices) * 12 > SQUAD(pvb->GetSize()))) {
      strProblem = "borrowed vertices past their buffer";
    }
  }
  if (strProblem == "" && ctIndices % 3 != 0) strProblem = "an index list that is no list of triangles";
  if (strProblem == "" && cm_auwIndices.Count() > 0 && cm_aulIndices.Count() > 0) strProblem = "two index lists";
  for (INDEX i = 0; strProblem == "" && i < ctIndices; i++) {
    const ULONG ul = cm_auwIndices.Count() > 0 ? ULONG(cm_auwIndices[i]) : cm_aulIndices[i];
    // Valid indices run from 0 to the count minus 1, so with 8 vertices an index of 8 is refused.
    // For borrowed vertices the limit is cm_ctVertices, not the size of the own array.
    if (ul >= ULONG(ctVertices)) strProblem = strPrintF("index %1 not below the vertex count %2", i, ctVertices);
  }
  // No surface indices at all is accepted; otherwise there must be one per triangle.
  if (strProblem == "" && cm_aubSurfaceIndices.Count() != ctTriangles && cm_aubSurfaceIndices.Count() != 0) {
    strProblem = "a surface index count that is not the triangle count";
  }
  for (INDEX i = 0; strProblem == "" && i < cm_aubSurfaceIndices.Count(); i++) {
    // Both limits hold at once: bit 7 must be free for the query mark, and the number must lie
    // inside the surface table. With 3 surfaces only 0, 1 and 2 pass.
    if (cm_aubSurfaceIndices[i] >= 128 || cm_aubSurfaceIndices[i] >= cm_acmsSurfaces.Count()) {
      strProblem = strPrintF("triangle %1 names surface %2 of %3", i, INDEX(cm_aubSurfaceIndices[i]),
                             cm_acmsSurfaces.Count());
    }
  }
  if (strProblem == "" && cm_aubEdgeVtxBits.Count() != 0 && cm_aubEdgeVtxBits.Count() != ctTriangles) {
    strProblem = "an edge-bit count that is not the triangle count";
  }
  for (INDEX i = 0; strProblem == "" && i < cm_aiTriangles.Count(); i++) {
    // A node reaches its triangles through this list, so its entries are tested before the slices
    // that point into it.
    if (cm_aiTriangles[i] < 0 || cm_aiTriangles[i] >= ctTriangles) {
      strProblem = strPrintF("node triangle %1 is not a triangle", i);
    }
  }
  // Children lie after their parent (the breadth-first layout), so no walk of the tree can loop.
  for (INDEX i = 0; strProblem == "" && i < cm_aNodes.Count(); i++) {
    const CCollisionMeshNode& nd = cm_aNodes[i];
    // Both terms are widened from 16 bits to INDEX before they are added. A slice may end exactly
    // at the end of the list, so an empty slice there is allowed.
    if (INDEX(nd.mnd_iFirstTri) + INDEX(nd.mnd_ctTriCount) > cm_aiTriangles.Count()) {
      strProblem = strPrintF("node %1 lists triangles past the list", i);
    } else if (nd.GetSplitAxis() != CMN_LEAF &&
               (INDEX(nd.mnd_uwFrontNodeIndex) <= i || INDEX(nd.mnd_uwFrontNodeIndex) + 1 >= cm_aNodes.Count())) {
      strProblem = strPrintF("node %1 has children out of range", i);
    }
  }
  if (strProblem == "") return TRUE;
  conWarningF("Collision mesh of '%1' has %2; it is emptied.\n", strFileName, strProblem);
  // The caller keeps a usable object with no triangles, so FALSE means that the geometry is gone,
  // not that the object was deleted.
  Empty();
  return FALSE;
}

// Allocated with its data type, as a read allocates the mesh's owned collision mesh.
CCollisionMesh* mdlCreateCollisionMesh() {
  return static_cast<CCollisionMesh*>(mdNew(CCollisionMesh::md_pdtDataType).mp_pObject);
}

void mdlDeleteCollisionMesh(CCollisionMesh* pcm) {
  // The object goes back through the same data type it was made with in mdlCreateCollisionMesh;
  // null is ignored.
  if (pcm != nullptr) mdDelete(CMetaPointer(CCollisionMesh::md_pdtDataType, pcm));
}

// ---- Declarations ----

void mdDeclareCollisionMesh() {
  if (mdIsDeclared(CCollisionMesh::md_pdtDataType)) return;
  // The enums have no data-type pointer to test as the classes do, so they are looked up by name
  // to avoid declaring them twice.
  if (mdFindByName("eEdgeVertexFlags") == nullptr) {
    MD_ENUM("eEdgeVertexFlags", MD_FLAGSET,
            {{EVF_VERTEX0, "EVF_VERTEX0", ""},
             {EVF_VERTEX1, "EVF_VERTEX1", ""},
             {EVF_VERTEX2, "EVF_VERTEX2", ""},
             {EVF_EDGE0, "EVF_EDGE0", ""},
             {EVF_EDGE1, "EVF_EDGE1", ""},
             {EVF_EDGE2, "EVF_EDGE2", ""}});
  }
  if (mdFindByName("eEdgeType") == nullptr) {
    MD_ENUM("eEdgeType", MD_PLAIN,
            {{ETY_INVALID, "ETY_INVALID", ""},
             {ETY_CONVEX, "ETY_CONVEX", ""},
             {ETY_CONCAVE, "ETY_CONCAVE", ""},
             {ETY_INTERIOR, "ETY_INTERIOR", ""},
             {ETY_BOUNDARY, "ETY_BOUNDARY", ""}});
  }
  MD_BEGIN_CLASS(CCollisionMeshEdge, "CCollisionMeshEdge", 6, "", 0);
  MD_MEMBER(cme_iVtx0, "INDEX", "", "", 0);
  MD_MEMBER(cme_iVtx1, "INDEX", "", "", 0);
  MD_MEMBER(cme_iTri, "INDEX", "", "", 0);
  MD_MEMBER(cme_etyType, "eEdgeType", "", "", 0);
  MD_MEMBER(cme_ubEdgeInTriangle, "UBYTE", "", "", 0);
  MD_MEMBER(cme_bProcessed, "BOOL", "", "", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CCollisionMeshSurface, "CCollisionMeshSurface", 3, "", 0);
  MD_MEMBER(cms_bDoubleSided, "BOOL", "", "4", 0);
  MD_MEMBER(cms_pmaAttributes, "Ptr<CMaterialAttributes>", "", "5", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMeshNode, "CMeshNode", 2, "", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CCollisionMeshNode, "CCollisionMeshNode", 1, "", 0);
  MD_MEMBER(mnd_uwSplitOffset, "UWORD", "", "1", 0);
  MD_MEMBER(mnd_uwFrontNodeIndex, "UWORD", "", "2", 0);
  MD_MEMBER(mnd_ctTriCount, "UWORD", "", "3", 0);
  MD_MEMBER(mnd_iFirstTri, "UWORD", "", "4", 0);
  MD_END_CLASS();
  // Comes after the surface and node classes, whose names its array members use.
  MD_BEGIN_CLASS(CCollisionMesh, "CCollisionMesh", 18, "", 0);
  MD_MEMBER(cm_avPositions, "CStaticArray<Vector3f>", "", "12", 0);
  MD_MEMBER(cm_auwIndices, "CStaticArray<UWORD>", "", "13", 0);
  MD_MEMBER(cm_aulIndices, "CStaticArray<ULONG>", "", "14", 0);
  MD_MEMBER(cm_aubSurfaceIndices, "CStaticArray<UBYTE>", "", "9", 0);
  MD_MEMBER(cm_acmsSurfaces, "CStaticArray<CCollisionMeshSurface>", "", "11", 0);
  MD_MEMBER(cm_aubEdgeVtxBits, "CStaticStackArray<UBYTE>", "", "26", 0);
  MD_MEMBER(cm_aNodes, "CStaticArray<CCollisionMeshNode>", "", "16", 0);
  MD_MEMBER(cm_aiTriangles, "CStaticArray<INDEX>", "", "17", 0);
  MD_MEMBER(cm_boxMesh, "Box3f", "", "18", 0);
  MD_MEMBER(cm_bUseRenderingGeometry, "BOOL", "", "19", 0);
  MD_MEMBER(cm_ubVtxBufferIndex, "UBYTE", "", "20", 0);
  MD_MEMBER(cm_ulPositionsOffset, "ULONG", "", "21", 0);
  MD_MEMBER(cm_ulNormalsOffset, "ULONG", "", "23", 0);
  MD_MEMBER(cm_ctVertices, "INDEX", "", "22", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
