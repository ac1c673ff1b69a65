// The collision domain's debug views on the recording back-end: the grid's node squares in
// world coordinates at height 1 in yellow, and the hull views calling each hull's drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "collision/CollisionDomain.h"
#include "collision/Hull.h"
#include "graphics/Graphics.h"
#include "graphics/SimpleShaders.h"
#include "tests/support/RecordingGfx.h"
#include "tests/world/WorldTestSupport.h"

using namespace DrovaneEngine;

namespace {

constexpr const char* RECORDER_MODULE = "Bin/GfxSoftware.module";

CDataType _dtViewHull(DTT_SIMPLE, "CTstViewHull");

class CTstViewHull : public CHull {
 public:
  explicit CTstViewHull(const Box3f& box) : m_box(box) {}
  CDataType* mdGetDataType() const override { return &_dtViewHull; }
  Box3f GetAbsBoundingBox() override { return m_box; }
  BOOL CheckRay() override { return FALSE; }
  void Render() override { m_ctRendered++; }
  Box3f m_box;
  INDEX m_ctRendered = 0;
};

std::vector<Vector3f> PointsOf(const std::vector<UBYTE>& aub) {
  std::vector<Vector3f> av(aub.size() / sizeof(Vector3f));
  if (!av.empty()) std::memcpy(static_cast<void*>(av.data()), aub.data(), av.size() * sizeof(Vector3f));
  return av;
}

class CldDomainViewTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    wldtest::CWorldTest::SetUp();
    rgfxReset();
    rgfxRegister(RECORDER_MODULE);
    gfxLoadAPIModule(GFX_API_NULL);
    gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
    _gfxCurrentDrawPort(_gfx_pwcCommon->cv_pdpDrawPort);
    rgfxClearCalls();
  }
  void TearDown() override {
    _gfxCurrentDrawPort(nullptr);
    gfxStopDisplayMode();
    rgfxUnregister(RECORDER_MODULE);
    rgfxReset();
    wldtest::CWorldTest::TearDown();
  }
  CCollisionDomain* Domain() { return m_pwo->wo_pcdCollision; }
};

TEST_F(CldDomainViewTest, TheGridViewDrawsEveryNodeSquareInWorldCoordinates) {
  // A small box far in the upper x, lower z quarter: a chain of nodes down to its level.
  CTstViewHull hu(Box3f{1500.0f, 0.0f, -1500.0f, 1501.0f, 1.0f, -1499.0f});
  Domain()->AddHull(&hu);
  INDEX ctNodes = 0;
  const CCollisionGrid& cg = *Domain()->cd_pcgCollisionGrid;
  for (INDEX i = 0; i < cg.cgd_agndNodes.Count(); i++) {
    BOOL bFree = FALSE;
    for (INDEX j = 0; j < cg.cgd_aNodesFreeIndices.Count(); j++) bFree = bFree || cg.cgd_aNodesFreeIndices[j] == i;
    if (!bFree) ctNodes++;
  }
  ASSERT_GT(ctNodes, 1);
  _gfx_mCurrentModel.m03 = 55.0f;  // a model matrix left by whatever drew before
  Domain()->RenderGrid();
  EXPECT_EQ(_gfx_mCurrentModel.m03, 0.0f);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  ASSERT_EQ(agc.size(), size_t(4 * ctNodes));
  // The root's square first: the world's grid size around the origin, at height 1.
  std::vector<Vector3f> av = PointsOf(agc.at(0).gc_aaubData.at(0));
  ASSERT_GE(av.size(), 2u);
  EXPECT_EQ(av[0].x, -2048.0f);
  EXPECT_EQ(av[0].y, 1.0f);
  EXPECT_EQ(av[0].z, -2048.0f);
  EXPECT_EQ(av[1].x, 2048.0f);
  EXPECT_EQ(av[1].z, -2048.0f);
  // Then the root's child 1 (upper x, lower z): x from 0 to 2048, z from -2048 to 0.
  av = PointsOf(agc.at(4).gc_aaubData.at(0));
  EXPECT_EQ(av[0].x, 0.0f);
  EXPECT_EQ(av[0].z, -2048.0f);
  EXPECT_EQ(gfu_colCurrentConstant, 0xFFFFFF00u);
  Domain()->RemHull(&hu);

  // Without a current world nothing is drawn.
  rgfxClearCalls();
  wldSetCurrent(nullptr);
  Domain()->RenderGrid();
  EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
  wldSetCurrent(m_pwo);
}

TEST_F(CldDomainViewTest, HullViewsDrawEveryHullOfTheirKinds) {
  CTstViewHull huA(Box3f{0, 0, 0, 1, 1, 1});
  CTstViewHull huB(Box3f{10, 0, 10, 11, 1, 11});
  Domain()->AddHull(&huA);
  Domain()->AddHull(&huB);
  // Neither is a model hull nor a primitive hull: both views draw both.
  Domain()->RenderPrimitiveHulls();
  EXPECT_EQ(huA.m_ctRendered, 1);
  EXPECT_EQ(huB.m_ctRendered, 1);
  Domain()->RenderModelHullTrees();
  EXPECT_EQ(huA.m_ctRendered, 2);
  EXPECT_EQ(huB.m_ctRendered, 2);
  Domain()->RemHull(&huB);
  Domain()->RenderPrimitiveHulls();
  EXPECT_EQ(huA.m_ctRendered, 3);
  EXPECT_EQ(huB.m_ctRendered, 2);
  Domain()->RemHull(&huA);
}

}  // namespace
