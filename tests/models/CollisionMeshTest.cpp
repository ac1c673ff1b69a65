// Collision meshes: feature bits, the node word, the error check before writing and the
// consistency check that empties a damaged collision mesh after reading.
#include <cmath>

#include "ModelTestSupport.h"

namespace mdltest {
namespace {

class CollisionMesh : public CModelFixture {};

// Bits 0 to 2 of a triangle's byte stand for its vertices and bits 3 to 5 for its edges, where
// edge n joins vertices n and n + 1, wrapping round at the last. Edge 2 joins vertices 2 and 0, so
// setting it gives 0x20 + 0x04 + 0x01 = 0x25, and taking the edge bit away leaves 0x05.
TEST_F(CollisionMesh, EdgeBitsCarryTheEdgeAndItsTwoEndVertices) {
  struct {
    UBYTE ubEdge;
    UBYTE ubSet, ubAfterEdge;
  } aCases[] = {{0, 0x0B, 0x03}, {1, 0x16, 0x06}, {2, 0x25, 0x05}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(int(c.ubEdge));
    CCollisionMesh cm;
    for (INDEX i = 0; i < 6; i++) cm.cm_aubEdgeVtxBits.Push() = 0;
    CCollisionMeshEdge cme;
    EXPECT_EQ(cme.cme_ubEdgeInTriangle, 255);
    EXPECT_EQ(cme.cme_iTri, -1);
    cme.cme_iTri = 5;
    cme.cme_ubEdgeInTriangle = c.ubEdge;
    cm.SetEdgeBitsForTriangle(cme);
    EXPECT_EQ(cm.cm_aubEdgeVtxBits[5], c.ubSet);
    EXPECT_EQ(cm.cm_aubEdgeVtxBits[4], 0);
    cm.RemoveEdgeBit(5, c.ubEdge);
    EXPECT_EQ(cm.cm_aubEdgeVtxBits[5], c.ubAfterEdge);
    cm.RemoveVtxBits(5, c.ubEdge);
    EXPECT_EQ(cm.cm_aubEdgeVtxBits[5], 0);
  }
}

// The top two bits of the word are the axis and the low 14 bits a fraction in steps of 1/16384.
// For 0x8000 | 8192 that is axis 2 and one half, so on a box from z -2 to 6 the split lies at -2 +
// 0.5 * 8 = 2. For 0x4000 | 4096 it is axis 1 and a quarter, so 0 + 0.25 * 8 = 2.
TEST_F(CollisionMesh, TheNodeWordHoldsTheAxisAndAFractionOfTheWholeMeshBox) {
  CCollisionMeshNode nd;
  nd.mnd_uwSplitOffset = 0x8000 | 8192;
  EXPECT_EQ(nd.GetSplitAxis(), 2);
  EXPECT_EQ(nd.GetSplitPosition(Box3f{0, 0, -2, 1, 1, 6}), 2.0f);
  nd.mnd_uwSplitOffset = 0x4000 | 4096;
  EXPECT_EQ(nd.GetSplitAxis(), 1);
  EXPECT_EQ(nd.GetSplitPosition(Box3f{0, 0, 0, 1, 8, 1}), 2.0f);
  // A new node reads as axis 3, which is none of x, y and z, so it has no split until a word is
  // written.
  EXPECT_EQ(CCollisionMeshNode().GetSplitAxis(), 3);
}

// A collision mesh of own positions and 16-bit triangles.
void Fill(CCollisionMesh& cm, std::initializer_list<Vector3f> av, std::initializer_list<UWORD> auw) {
  cm.cm_avPositions.New(INDEX(av.size()));
  INDEX i = 0;
  for (const Vector3f& v : av) cm.cm_avPositions[i++] = v;
  cm.cm_auwIndices.New(INDEX(auw.size()));
  i = 0;
  for (UWORD uw : auw) cm.cm_auwIndices[i++] = uw;
  cm.cm_ctVertices = INDEX(av.size());
}

TEST_F(CollisionMesh, CheckForErrorsReportsBadVerticesAndDegenerateTriangles) {
  {
    CCollisionMesh cm;  // new: no vertices, and a count of -1 that must not be walked
    CConsoleRecorder cr;
    EXPECT_FALSE(cm.CheckForErrors(nullptr));
    ASSERT_EQ(cr.cr_astrLines.size(), 1u) << cr.All();
    EXPECT_EQ(cr.cr_astrLines[0], "Collision mesh has no collision vertices; please reinitialize!");
  }
  {
    CCollisionMesh cm;
    Fill(cm, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    CConsoleRecorder cr;
    EXPECT_TRUE(cm.CheckForErrors(nullptr));
    EXPECT_EQ(cr.cr_astrLines.size(), 0u);
    cm.cm_ctVertices = -1;  // an uncounted mesh walks the positions it has
    EXPECT_TRUE(cm.CheckForErrors(nullptr));
  }
  {
    CCollisionMesh cm;
    // All three corners lie on the x axis, so the indices are in range but the triangle has no
    // area.
    Fill(cm, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2});
    CConsoleRecorder cr;
    EXPECT_FALSE(cm.CheckForErrors(nullptr));
    EXPECT_EQ(cr.Count("Collision mesh has invalid triangle at coordinates (0,0,0), (1,0,0), (2,0,0)."), 1)
        << cr.All();
  }
  {
    CCollisionMesh cm;
    // Vertex 2 is bad, and triangles 0-1-2 and 0-2-3 use it while 0-1-3 does not, hence one vertex
    // message and two triangle messages. A comparison with NaN is false, so a plain test for too
    // small an area would let such triangles through.
    Fill(cm, {{0, 0, 0}, {1, 0, 0}, {0, NAN, 0}, {0, 0, 1}}, {0, 1, 2, 0, 2, 3, 0, 1, 3});
    CConsoleRecorder cr;
    EXPECT_FALSE(cm.CheckForErrors(nullptr));
    EXPECT_EQ(cr.Count("Collision mesh has invalid vertex 2"), 1) << cr.All();
    EXPECT_EQ(cr.Count("Collision mesh has invalid triangle"), 2) << cr.All();
  }
  {
    CCollisionMesh cm;  // borrowing from a render mesh whose buffer is missing
    cm.cm_bUseRenderingGeometry = TRUE;
    cm.cm_ubVtxBufferIndex = 0;
    cm.cm_ulPositionsOffset = 0;
    // The count claims three vertices, but the new render mesh holds no buffer 0 to take them
    // from, so the result is the same message as for a mesh without positions.
    cm.cm_ctVertices = 3;
    CRenderMesh* prm = mdlCreateRenderMesh();
    CConsoleRecorder cr;
    EXPECT_FALSE(cm.CheckForErrors(prm));
    EXPECT_EQ(cr.Count("Collision mesh has no collision vertices; please reinitialize!"), 1);
    mdlDeleteRenderMesh(prm);
  }
}

TEST_F(CollisionMesh, TheMeshWarnsBeforeWritingACollisionMeshWithErrors) {
  Ptr<CMesh> pmsh = NewQuadMesh();
  pmsh->msh_pcmCollision->cm_avPositions[2] = {2.0f, 0.0f, 0.0f};  // triangle 0 collinear
  CConsoleRecorder cr;
  const std::string str = WriteObject(*pmsh, FALSE);
  EXPECT_EQ(cr.Count("A collision mesh for resource"), 1) << cr.All();
  EXPECT_EQ(cr.Count("has errors!"), 1) << cr.All();
  EXPECT_NE(TryRead<CMesh>(str).Get(), nullptr);
}

struct CCollisionDamage {
  const char* cd_strName;
  const char* cd_strWarning;
  void (*cd_pfnDamage)(CCollisionMesh& cm);
};

// Each row spoils one aspect of the quad's collision mesh, which has four vertices, two triangles
// and one surface. The first row writes index 4, one too many for vertices 0 to 3. The test wants
// the row's warning exactly once.
const CCollisionDamage _acdDamages[] = {
    {"IndexNotBelowVertexCount", "not below the vertex count", [](CCollisionMesh& cm) { cm.cm_auwIndices[4] = 4; }},
    {"BothIndexLists", "two index lists", [](CCollisionMesh& cm) { cm.cm_aulIndices.New(6); }},
    {"PartialTriangle", "no list of triangles",
     [](CCollisionMesh& cm) {
       // Five indices are no multiple of three, and filling them with 0 keeps them below the
       // vertex count, so the index range is not what is reported.
       cm.cm_auwIndices.New(5);
       for (INDEX i = 0; i < 5; i++) cm.cm_auwIndices[i] = 0;
     }},
    {"SurfaceIndexBeyondTable", "names surface 1 of 1", [](CCollisionMesh& cm) { cm.cm_aubSurfaceIndices[1] = 1; }},
    {"SurfaceIndexWithMarkBit", "names surface 128", [](CCollisionMesh& cm) { cm.cm_aubSurfaceIndices[0] = 128; }},
    {"SurfaceIndexCount", "surface index count", [](CCollisionMesh& cm) { cm.cm_aubSurfaceIndices.New(1); }},
    {"EdgeBitCount", "edge-bit count", [](CCollisionMesh& cm) { cm.cm_aubEdgeVtxBits.Push() = 1; }},
    {"NodeTriangleNotATriangle", "is not a triangle", [](CCollisionMesh& cm) { cm.cm_aiTriangles[1] = 2; }},
    {"NodeSlicePastList", "past the list", [](CCollisionMesh& cm) { cm.cm_aNodes[0].mnd_ctTriCount = 3; }},
    {"NodeChildrenOutOfRange", "children out of range",
     [](CCollisionMesh& cm) { cm.cm_aNodes[0].mnd_uwSplitOffset = 0x8000 | 8192; }},
    {"NodeChildPointsBack", "children out of range",
     [](CCollisionMesh& cm) {
       // Nodes 0 and 1 both exist, so it is the direction that is wrong: the root names node 1 as
       // its front child and node 1 names the root. A walk down the tree would go 0, 1, 0, 1
       // without end, so a child must come after its parent.
       cm.cm_aNodes.New(3);
       cm.cm_aNodes[1].mnd_uwSplitOffset = 0x0000;
       cm.cm_aNodes[1].mnd_uwFrontNodeIndex = 0;  // a loop back to the root
       cm.cm_aNodes[0].mnd_uwSplitOffset = 0x0000;
       cm.cm_aNodes[0].mnd_uwFrontNodeIndex = 1;
     }},
    {"BorrowedPastBuffer", "past their buffer",
     [](CCollisionMesh& cm) {
       cm.cm_bUseRenderingGeometry = TRUE;
       cm.cm_ubVtxBufferIndex = 0;
       cm.cm_ulPositionsOffset = 200;
       cm.cm_ulNormalsOffset = 48;
     }},
    {"BorrowedMissingBuffer", "missing buffer",
     [](CCollisionMesh& cm) {
       cm.cm_bUseRenderingGeometry = TRUE;
       cm.cm_ubVtxBufferIndex = 3;
       cm.cm_ulPositionsOffset = 0;
     }},
};

TEST_F(CollisionMesh, ADamagedCollisionMeshIsEmptiedWithAWarningAfterReading) {
  for (const CCollisionDamage& cd : _acdDamages) {
    for (BOOL bText : {FALSE, TRUE}) {
      SCOPED_TRACE(std::string(cd.cd_strName) + (bText ? " text" : " binary"));
      Ptr<CMesh> pmsh = NewQuadMesh();
      cd.cd_pfnDamage(*pmsh->msh_pcmCollision);
      std::string str;
      {
        // The inner block ends this recorder before cr starts, so warnings from writing are not
        // counted with those from reading.
        CConsoleRecorder crWrite;  // the pre-write check may warn too
        str = WriteObject(*pmsh, bText);
      }
      CConsoleRecorder cr;
      Ptr<CMesh> pmshRead = TryRead<CMesh>(str);
      ASSERT_NE(pmshRead.Get(), nullptr) << cr.All();
      EXPECT_EQ(cr.Count(cd.cd_strWarning), 1) << cr.All();
      EXPECT_EQ(cr.Count("it is emptied"), 1) << cr.All();
      CCollisionMesh* pcm = pmshRead->msh_pcmCollision;
      // Emptying keeps the object: the pointer stays set while triangles, nodes and the borrow
      // flag are cleared.
      ASSERT_NE(pcm, nullptr);
      EXPECT_EQ(pcm->GetTriangleCount(), 0);
      EXPECT_EQ(pcm->cm_aNodes.Count(), 0);
      EXPECT_FALSE(pcm->cm_bUseRenderingGeometry);
      // The render mesh is untouched.
      EXPECT_FALSE(FirstSurface(*pmshRead)->rms_bRejected);
    }
  }
}

}  // namespace
}  // namespace mdltest
