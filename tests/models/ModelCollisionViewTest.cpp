// The collision-mesh debug views on the recording back-end: triangle colours by surface, the
// lift off the surface, the single-node choice, node boxes and split-plane fills.
#include <cmath>
#include <cstring>
#include <vector>

#include "MdlDrawSupport.h"
#include "collision/CollisionMeshSettings.h"
#include "collision/CollisionQueries.h"
#include "graphics/SimpleShaders.h"
#include "materials/Material.h"
#include "models/CollisionMesh.h"
#include "models/ModelCollision.h"

namespace mdldraw {
namespace {

class MdlCollisionView : public CMdlDrawFixture {
 protected:
  void TearDown() override {
    cld_bRenderSplitPlanes = FALSE;
    cld_bRenderSingleCollisionMeshNode = FALSE;
    cld_iCollisionMeshNodeToRender = 0;
    mv_apmc.clear();
    CMdlDrawFixture::TearDown();
  }
  CModelInstance* NewModel(CCollisionMesh* pcm) {
    Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
    pmsh->msh_pcmCollision = pcm;
    Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
    mv_apmc.push_back(pmc);
    return NewInstance(pmc.Get());
  }
  std::vector<Ptr<CModelConfiguration>> mv_apmc;
};

// Three triangles on surfaces 0 (with a material), 1 (without) and 5 (past the table), in a
// tree of a root and two leaves, with edge bits.
CCollisionMesh* ThreeSurfaceMesh(const Ptr<CMaterialAttributes>& pma) {
  CCollisionMesh* pcm = mdlCreateCollisionMesh();
  const Vector3f av[9] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}, {3, 1, 0}};
  pcm->cm_avPositions.New(9);
  for (INDEX i = 0; i < 9; i++) pcm->cm_avPositions[i] = av[i];
  pcm->cm_auwIndices.New(9);
  for (INDEX i = 0; i < 9; i++) pcm->cm_auwIndices[i] = UWORD(i);
  pcm->cm_aubSurfaceIndices.New(3);
  pcm->cm_aubSurfaceIndices[0] = 0;
  pcm->cm_aubSurfaceIndices[1] = 1;
  pcm->cm_aubSurfaceIndices[2] = 5;
  pcm->cm_acmsSurfaces.New(2);
  pcm->cm_acmsSurfaces[0].cms_pmaAttributes = pma;
  for (INDEX i = 0; i < 3; i++) pcm->cm_aubEdgeVtxBits.Push() = 0x3F;
  pcm->cm_aNodes.New(3);
  pcm->cm_aNodes[0].mnd_uwSplitOffset = UWORD((0 << CMN_AXISSHIFT) | 0x2000);
  pcm->cm_aNodes[0].mnd_uwFrontNodeIndex = 1;
  pcm->cm_aNodes[1].mnd_ctTriCount = 1;
  pcm->cm_aNodes[1].mnd_iFirstTri = 0;
  pcm->cm_aNodes[2].mnd_ctTriCount = 2;
  pcm->cm_aNodes[2].mnd_iFirstTri = 1;
  pcm->cm_aiTriangles.New(3);
  for (INDEX i = 0; i < 3; i++) pcm->cm_aiTriangles[i] = i;
  pcm->cm_boxMesh = Box3f{0, 0, 0, 4, 1, 0};
  pcm->cm_ctVertices = 9;
  return pcm;
}

// The triangles of the last triangle draw: positions and colours.
struct CDrawnTriangles {
  std::vector<Vector3f> dt_av;
  std::vector<ULONG> dt_aul;
};
CDrawnTriangles LastTriangleDraw() {
  CDrawnTriangles dt;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
    if (gc.gc_strArgs.rfind(std::to_string(GFX_TRIANGLES) + ",", 0) != 0 || gc.gc_aaubData.size() < 2) continue;
    dt.dt_av.resize(gc.gc_aaubData[0].size() / 12);
    std::memcpy(dt.dt_av.data(), gc.gc_aaubData[0].data(), dt.dt_av.size() * 12);
    dt.dt_aul.clear();
    for (size_t a = 1; a < gc.gc_aaubData.size(); a++) {
      if (gc.gc_aaubData[a].size() == dt.dt_av.size() * 4) {
        dt.dt_aul.resize(dt.dt_av.size());
        std::memcpy(dt.dt_aul.data(), gc.gc_aaubData[a].data(), dt.dt_aul.size() * 4);
      }
    }
  }
  return dt;
}

TEST_F(MdlCollisionView, TrianglesAreColouredBySurfaceAndLiftedByTheStretch) {
  Ptr<CMaterialAttributes> pma(new CMaterialAttributes);
  CModelInstance* pmi = NewModel(ThreeSurfaceMesh(pma));
  struct {
    Vector3f vStretch;
    FLOAT fLift;  // in model units
  } acases[] = {{{1, 1, 1}, 0.01f}, {{1, 0.5f, 1}, 0.005f}, {{1, 2, 1}, 0.005f}, {{-1, 1, 1}, 0.01f}};
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << "stretch y " << c.vStretch.y << " x " << c.vStretch.x);
    pmi->mi_vStretch = c.vStretch;
    rgfxClearCalls();
    mdlRenderCollisionMesh(pmi, Matrix34f::Identity(), 0xFF112233u);
    const CDrawnTriangles dt = LastTriangleDraw();
    ASSERT_EQ(dt.dt_av.size(), 9u);
    ASSERT_EQ(dt.dt_aul.size(), 9u);
    EXPECT_NEAR(dt.dt_av[2].y, 1.0f + c.fLift, 1e-6f);
    EXPECT_EQ(dt.dt_aul[0], 0xFF112233u);  // a material
    EXPECT_EQ(dt.dt_aul[3], 0x8000FFFFu);  // none
    EXPECT_EQ(dt.dt_aul[6], 0x808C2717u);  // past the surface table
    EXPECT_FLOAT_EQ(_gfx_mCurrentModel.m11, c.vStretch.y);
    // A mirrored model flips the front face and back.
    EXPECT_EQ(rgfxCallsOf("_gfxFrontFace").size(), c.vStretch.x < 0.0f ? 2u : 0u);
  }
  // The single node chosen, or all when the choice is out of range.
  pmi->mi_vStretch = {1, 1, 1};
  cld_bRenderSingleCollisionMeshNode = TRUE;
  for (INDEX iNode : {2, 1, 7, -1}) {
    SCOPED_TRACE(testing::Message() << "node " << iNode);
    cld_iCollisionMeshNodeToRender = iNode;
    rgfxClearCalls();
    mdlRenderCollisionMesh(pmi, Matrix34f::Identity(), 0xFF112233u);
    EXPECT_EQ(LastTriangleDraw().dt_av.size(), iNode == 2 ? 6u : (iNode == 1 ? 3u : 9u));
  }
  // A mesh without edge bits draws nothing.
  CCollisionMesh* pcmNoBits = ThreeSurfaceMesh(pma);
  pcmNoBits->cm_aubEdgeVtxBits.PopAll();
  CModelInstance* pmiNoBits = NewModel(pcmNoBits);
  rgfxClearCalls();
  mdlRenderCollisionMesh(pmiNoBits, Matrix34f::Identity(), 0xFF112233u);
  EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
}

// Constants set as colours (red, green, blue, alpha in 0..1).
std::vector<std::vector<FLOAT>> ColourConstants() {
  std::vector<std::vector<FLOAT>> a;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxPixelProgramConstants")) {
    if (gc.gc_aaubData.empty() || gc.gc_aaubData[0].size() < 16) continue;
    std::vector<FLOAT> af(4);
    std::memcpy(af.data(), gc.gc_aaubData[0].data(), 16);
    a.push_back(af);
  }
  return a;
}

TEST_F(MdlCollisionView, TheNodeViewDrawsTheChosenNodesBoxAndSplitPlanesWithTheirAlpha) {
  // A complete tree of 127 nodes, laid out breadth first: nodes 0..62 split along x.
  CCollisionMesh* pcm = mdlCreateCollisionMesh();
  pcm->cm_avPositions.New(3);
  pcm->cm_avPositions[0] = {0, 0, 0};
  pcm->cm_avPositions[1] = {1, 0, 0};
  pcm->cm_avPositions[2] = {0, 1, 0};
  pcm->cm_auwIndices.New(3);
  for (INDEX i = 0; i < 3; i++) pcm->cm_auwIndices[i] = UWORD(i);
  pcm->cm_aubSurfaceIndices.New(1);
  pcm->cm_aubSurfaceIndices[0] = 0;
  pcm->cm_acmsSurfaces.New(1);
  pcm->cm_aNodes.New(127);
  for (INDEX n = 0; n < 63; n++) {
    pcm->cm_aNodes[n].mnd_uwSplitOffset = UWORD(0x2000 + n);
    pcm->cm_aNodes[n].mnd_uwFrontNodeIndex = UWORD(2 * n + 1);
  }
  pcm->cm_aNodes[63].mnd_ctTriCount = 1;
  pcm->cm_aiTriangles.New(1);
  pcm->cm_aiTriangles[0] = 0;
  pcm->cm_boxMesh = Box3f{0, 0, 0, 1, 1, 1};
  CModelInstance* pmi = NewModel(pcm);
  cld_bRenderSplitPlanes = TRUE;
  cld_bRenderSingleCollisionMeshNode = TRUE;
  struct {
    INDEX iNode;
    INDEX ctQuads;  // the node's box (drawn as quads) and its split plane
    FLOAT fAlpha;   // of the fill; < 0: none
  } acases[] = {{60, 2, 48.0f / 255.0f}, {0, 2, 64.0f / 255.0f}, {63, 1, -1.0f}, {127, 0, -1.0f}, {-1, 0, -1.0f}};
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << "node " << c.iNode);
    cld_iCollisionMeshNodeToRender = c.iNode;
    rgfxClearCalls();
    mdlRenderCollisionMeshNodes(pmi, Matrix34f::Identity());
    INDEX ctQuads = 0;
    for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
      if (gc.gc_strArgs.rfind(std::to_string(GFX_QUADS) + ",", 0) == 0) ctQuads++;
    }
    EXPECT_EQ(ctQuads, c.ctQuads);
    BOOL bFound = FALSE;
    for (const auto& af : ColourConstants()) {
      if (std::fabs(af[3] - c.fAlpha) < 1e-6f && af[1] == 1.0f) bFound = TRUE;  // the green fill
    }
    EXPECT_EQ(bFound, c.fAlpha >= 0.0f);
    // In range, the node's box is drawn too; out of range, nothing at all.
    if (c.iNode < 0 || c.iNode >= 127) {
      EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty() && rgfxCallsOf("_gfxDrawIndices").empty());
    }
  }
  // A tree not laid out breadth first (the root's children at 5 and 6): the walk follows its
  // list of boxes and reads none past its end.
  cld_bRenderSingleCollisionMeshNode = FALSE;
  for (INDEX n = 0; n < 127; n++) {
    pcm->cm_aNodes[n].mnd_uwSplitOffset = UWORD(n < 7 ? 0x2000 : 0xC000);
    pcm->cm_aNodes[n].mnd_uwFrontNodeIndex = UWORD(n == 0 ? 5 : 0);
  }
  rgfxClearCalls();
  mdlRenderCollisionMeshNodes(pmi, Matrix34f::Identity());
  INDEX ctQuads = 0;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
    if (gc.gc_strArgs.rfind(std::to_string(GFX_QUADS) + ",", 0) == 0) ctQuads++;
  }
  EXPECT_EQ(ctQuads, 7);  // the seven splitting nodes
}

}  // namespace
}  // namespace mdldraw
