// Collision meshes: the triangle soup that collision and ray queries use for a model, with a
// surface table, per-triangle feature bits and a tree of nodes split at 14-bit fractions of the
// mesh box.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CMaterialAttributes;
struct CRenderMesh;

// One byte per triangle: the vertices and edges that are features of this triangle. Edge k
// runs from vertex k to vertex (k+1) mod 3 and has the bit 8 << k.
enum eEdgeVertexFlags : ULONG {
  EVF_VERTEX0 = 1,
  EVF_VERTEX1 = 2,
  EVF_VERTEX2 = 4,
  EVF_EDGE0 = 8,
  EVF_EDGE1 = 16,
  EVF_EDGE2 = 32,
};

enum eEdgeType : ULONG { ETY_INVALID = 0, ETY_CONVEX = 1, ETY_CONCAVE = 2, ETY_INTERIOR = 3, ETY_BOUNDARY = 4 };

// An edge as the builder classifies it.
struct CCollisionMeshEdge {
  MD_DECLARE_CLASS(CCollisionMeshEdge)
 public:
  CCollisionMeshEdge() { Init(); }
  void Init();
  INDEX cme_iVtx0;
  INDEX cme_iVtx1;
  INDEX cme_iTri;  // the triangle that owns the edge
  ULONG cme_etyType;  // eEdgeType
  UBYTE cme_ubEdgeInTriangle;  // 0, 1 or 2
  BOOL cme_bProcessed;
};

struct CCollisionMeshSurface {
  MD_DECLARE_CLASS(CCollisionMeshSurface)
 public:
  BOOL cms_bDoubleSided = FALSE;
  Ptr<CMaterialAttributes> cms_pmaAttributes;  // may be null
};

// Declared for the meta-data only.
struct CMeshNode {
  MD_DECLARE_CLASS(CMeshNode)
};

// Bits 15-14 of mnd_uwSplitOffset: the split axis (3 = no split); bits 13-0 the split position
// as a fraction (of 16384) of the whole mesh box along it.
constexpr UWORD CMN_AXISSHIFT = 14;
constexpr UWORD CMN_FRACTIONMASK = 0x3FFF;
constexpr UWORD CMN_LEAF = 3;

struct CCollisionMeshNode {
  MD_DECLARE_CLASS(CCollisionMeshNode)
 public:
  UWORD mnd_uwSplitOffset = 0xC000;
  UWORD mnd_uwFrontNodeIndex = 0;  // first child; the second is the next node
  UWORD mnd_ctTriCount = 0;
  UWORD mnd_iFirstTri = 0;  // into cm_aiTriangles
  INDEX GetSplitAxis() const { return mnd_uwSplitOffset >> CMN_AXISSHIFT; }
  // The split coordinate along the axis within a mesh box (min + f × extent, f = value / 16384).
  FLOAT GetSplitPosition(const Box3f& boxMesh) const;
};

class CCollisionMesh {
  MD_DECLARE_CLASS(CCollisionMesh)
 public:
  CCollisionMesh() { cm_aubEdgeVtxBits.SetAllocationStep(16); }

  CStaticArray<Vector3f> cm_avPositions;      // own positions, model space
  CStaticArray<UWORD> cm_auwIndices;          // triangles as 16-bit triples
  CStaticArray<ULONG> cm_aulIndices;          // triangles as 32-bit triples
  CStaticArray<UBYTE> cm_aubSurfaceIndices;   // per triangle, below 128 (bit 7: query mark)
  CStaticArray<CCollisionMeshSurface> cm_acmsSurfaces;
  CStaticStackArray<UBYTE> cm_aubEdgeVtxBits;  // per triangle; may be empty
  CStaticArray<CCollisionMeshNode> cm_aNodes;  // node 0 is the root
  CStaticArray<INDEX> cm_aiTriangles;          // triangle numbers of the nodes' slices
  Box3f cm_boxMesh = Box3f::Empty();
  BOOL cm_bUseRenderingGeometry = FALSE;   // positions from a render-mesh vertex buffer
  UBYTE cm_ubVtxBufferIndex = 255;         // that buffer; 255 none
  ULONG cm_ulPositionsOffset = 0xFFFFFFFFu;  // byte offsets in it; all bits: none
  ULONG cm_ulNormalsOffset = 0xFFFFFFFFu;
  INDEX cm_ctVertices = -1;  // -1: not counted yet

  void SetEdgeBitsForTriangle(const CCollisionMeshEdge& cme);
  void RemoveEdgeBit(SLONG iTriangle, UBYTE ubEdge);
  void RemoveVtxBits(SLONG iTriangle, UBYTE ubEdge);
  // Warns about every non-finite vertex and degenerate triangle; 1 when none was found.
  BOOL CheckForErrors(CRenderMesh* prm);

  INDEX GetTriangleCount() const;
  // The three vertex indices of a triangle (the list CheckForErrors reads).
  void GetTriangle(INDEX iTri, ULONG aul[3]) const;
  // After a read: a mesh with bad indices, surface indices or nodes is emptied with a warning
  // naming the file; FALSE then.
  BOOL ValidateAfterRead(CRenderMesh* prm, const char* strFileName);
  // Drops all geometry, the tree and the surface table (keeps nothing borrowed).
  void Empty();
};

CCollisionMesh* mdlCreateCollisionMesh();
void mdlDeleteCollisionMesh(CCollisionMesh* pcm);

}  // namespace DrovaneEngine
