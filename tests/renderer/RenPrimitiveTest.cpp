// Primitive renderables, their editor twin and the pie slice over the recording back-end: the
// pass that a colour picks and the states it draws with, ray hits, editor gating and the
// slice's own box and colour.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "RenFrameTestSupport.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/renderables/PrimitiveRenderable.h"

namespace rentest {
namespace {

class RenPrimitiveTest : public CRenFrameTest {
 protected:
  void SetUp() override {
    CRenFrameTest::SetUp();
    mdDeclarePieSliceRenderable();
  }
  template <class T>
  T* NewPrimitive(const QuatVect& qv) {
    T* p = new T;
    p->SetAbsPlacement(qv);
    p->Initialize();
    m_apreOwned.push_back(p);
    return p;
  }
  // Collects one renderable into a view and runs it: the command's key and distance (none
  // when nothing was added) and the state calls of the draw.
  struct Drawn {
    INDEX ctCommands = 0;
    ULONG ulKey = 0;
    FLOAT fDistance = 0.0f;
    std::vector<std::string> astrStates;
  };
  Drawn Draw(CRenderable* pre) {
    Drawn d;
    CViewRenCmd* pvrc = BeginView();
    pre->MaybeAddToRendering();
    d.ctCommands = pvrc->GetChildCount();
    if (d.ctCommands > 0) {
      d.ulKey = pvrc->GetChild(0)->rc_ulKey;
      d.fDistance = pvrc->GetChild(0)->rc_fDistance;
    }
    rgfxClearCalls();
    EndView(pvrc, TRUE);
    d.astrStates = rgfxCallTexts({"_gfxEnableDepthWrite", "_gfxDisableDepthWrite", "_gfxEnableBlend",
                                  "_gfxDisableBlend"});
    return d;
  }
  static void AimRay(const Vector3f& vFrom, const Vector3f& vDir, FLOAT fMin = 0.0f, FLOAT fHit = 3e38f) {
    ray_ray = Ray3f{vFrom, vDir};
    ray_fMinDistance = fMin;
    ray_fRayRadius = 0.0f;
    ray_fHitDistance = fHit;
  }
};

TEST_F(RenPrimitiveTest, TheColourPicksThePassAndTheDrawStates) {
  struct Case {
    COLOR col;
    ULONG ulKey;
    BOOL bNegated;
    const char* strDepthWrite;  // the depth-write call of the draw
    const char* strBlend;
  };
  const Case acase[] = {
      {0xFFC87878u, RCK_OPAQUE, FALSE, "_gfxEnableDepthWrite()", "_gfxDisableBlend()"},
      {0x80FF0000u, RCK_TRANSLUCENT, TRUE, "_gfxDisableDepthWrite()", "_gfxEnableBlend()"},
      {0xFEFFFFFFu, RCK_TRANSLUCENT, TRUE, "_gfxDisableDepthWrite()", "_gfxEnableBlend()"},
      {0x00FFFFFFu, RCK_TRANSLUCENT, TRUE, "_gfxDisableDepthWrite()", "_gfxEnableBlend()"},
  };
  for (const Case& c : acase) {
    auto* ppr = NewPrimitive<CPrimitiveRenderable>(At(0, 0, -10));
    ppr->SetColor(c.col);
    const Drawn d = Draw(ppr);
    ASSERT_EQ(d.ctCommands, 1) << std::hex << c.col;
    EXPECT_EQ(d.ulKey, c.ulKey) << std::hex << c.col;
    EXPECT_EQ(d.fDistance < 0.0f, c.bNegated) << std::hex << c.col;
    EXPECT_NE(std::find(d.astrStates.begin(), d.astrStates.end(), c.strDepthWrite), d.astrStates.end());
    EXPECT_NE(std::find(d.astrStates.begin(), d.astrStates.end(), c.strBlend), d.astrStates.end());
    ppr->Hide();
  }
  // Never culled by distance, however far.
  auto* pprFar = NewPrimitive<CPrimitiveRenderable>(At(0, 0, -900));
  EXPECT_EQ(Draw(pprFar).ctCommands, 1);
}

TEST_F(RenPrimitiveTest, RaysHitTheShapeUnlessTheColourIsFullyClear) {
  struct Case {
    const char* strName;
    COLOR col;
    FLOAT fMin;       // ray_fMinDistance
    FLOAT fHitBefore; // ray_fHitDistance before the test
    BOOL bHit;
    FLOAT fHitAfter;
  };
  // A box of 2 x 2 x 2 at z = -10: the ray from the origin along -z enters it at 9.
  const Case acase[] = {
      {"opaque", 0xFFC87878u, 0.0f, 3e38f, TRUE, 9.0f},
      {"alpha-1", 0x01FFFFFFu, 0.0f, 3e38f, TRUE, 9.0f},
      {"alpha-0", 0x00FFFFFFu, 0.0f, 3e38f, FALSE, 3e38f},
      {"before-minimum", 0xFFC87878u, 9.5f, 3e38f, FALSE, 3e38f},
      {"beyond-nearest", 0xFFC87878u, 0.0f, 8.0f, FALSE, 8.0f},
  };
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 2.0f;
  for (const Case& c : acase) {
    CPrimitiveRenderable pr(pd, c.col, FALSE);
    pr.as_qvAbsPlacement = At(0, 0, -10);
    AimRay({0, 0, 0}, {0, 0, -1}, c.fMin, c.fHitBefore);
    EXPECT_EQ(pr.CheckRay(), c.bHit) << c.strName;
    EXPECT_FLOAT_EQ(ray_fHitDistance, c.fHitAfter) << c.strName;
  }
  // The ray is brought into the renderable's frame: a box turned 90 degrees about y and set off
  // to the side is met along its own axes.
  CPrimitiveDesc pdLong;
  pdLong.pd_prtType = PRT_BOX;
  pdLong.pd_fSizeX = 8.0f;
  pdLong.pd_fSizeY = pdLong.pd_fSizeZ = 1.0f;
  CPrimitiveRenderable prTurned(pdLong, 0xFFFFFFFFu, FALSE);
  prTurned.as_qvAbsPlacement = QuatVect{Quaternion4f{0.0f, 0.70710678f, 0.0f, 0.70710678f}, {0, 0, -10}};
  AimRay({0, 0, 0}, {0, 0, -1});
  EXPECT_TRUE(prTurned.CheckRay());
  EXPECT_NEAR(ray_fHitDistance, 6.0f, 1e-4f);
}

TEST_F(RenPrimitiveTest, EditorShapesNeedTheEditorModelsFlag) {
  auto* pep = NewPrimitive<CEditorPrimitiveRenderable>(At(0, 0, -10));
  auto* pps = NewPrimitive<CPieSliceRenderable>(At(0, 0, -10));
  for (CPrimitiveRenderable* ppr : {static_cast<CPrimitiveRenderable*>(pep), static_cast<CPrimitiveRenderable*>(pps)}) {
    ren_rs.rs_ulFlags &= ~ULONG(RSF_EDITORMODELS);
    EXPECT_EQ(Draw(ppr).ctCommands, 0);
    AimRay({0, 0, 0}, {0, 0, -1});
    EXPECT_FALSE(ppr->CheckRay());
    ren_rs.rs_ulFlags |= RSF_EDITORMODELS;
    EXPECT_EQ(Draw(ppr).ctCommands, 1);
    AimRay({0, 0, 0}, {0, 0, -1});
    EXPECT_TRUE(ppr->CheckRay());
    // The default sphere of diameter 1, also for the slice.
    EXPECT_FLOAT_EQ(ray_fHitDistance, 9.5f);
  }
  ren_rs.rs_ulFlags &= ~ULONG(RSF_EDITORMODELS);
}

// The slice's angles are degrees, measured from the frame's -z toward its +x: a slice of 90 to
// 180 degrees at radii 2 and 5 starts on +x and ends on +z.
TEST_F(RenPrimitiveTest, APieSlicesAnglesAreDegreesTurnedToRadians) {
  ren_rs.rs_ulFlags |= RSF_EDITORMODELS;
  auto* pps = NewPrimitive<CPieSliceRenderable>(At(0, 0, -10));
  pps->SetPieSlice(2, 5, 90, 180, 0.5f, 0xFF00FF00u);
  Draw(pps);
  std::vector<Vector3f> av;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
    if (gc.gc_aaubData.empty() || gc.gc_aaubData[0].size() % sizeof(Vector3f) != 0) continue;
    av.resize(gc.gc_aaubData[0].size() / sizeof(Vector3f));
    std::memcpy(av.data(), gc.gc_aaubData[0].data(), gc.gc_aaubData[0].size());
  }
  // 32 pieces of four quads each and the two end faces.
  ASSERT_EQ(av.size(), size_t((32 * 4 + 2) * 4));
  struct Corner {
    const char* strWhat;
    size_t iVertex;
    Vector3f v;
  };
  const Corner acorner[] = {
      {"outer at the start", 0, {5, 0, -10}},
      {"inner at the start", 1, {2, 0, -10}},
      {"outer at the end", av.size() - 2, {0, 0, -5}},
      {"inner at the end", av.size() - 1, {0, 0, -8}},
  };
  for (const Corner& c : acorner) {
    EXPECT_NEAR(av[c.iVertex].x, c.v.x, 1e-4f) << c.strWhat;
    EXPECT_NEAR(av[c.iVertex].y, c.v.y, 1e-4f) << c.strWhat;
    EXPECT_NEAR(av[c.iVertex].z, c.v.z, 1e-4f) << c.strWhat;
  }
  ren_rs.rs_ulFlags &= ~ULONG(RSF_EDITORMODELS);
}

TEST_F(RenPrimitiveTest, APieSliceKeepsItsOwnColourAndBox) {
  ren_rs.rs_ulFlags |= RSF_EDITORMODELS;
  auto* pps = NewPrimitive<CPieSliceRenderable>(At(0, 0, -10));
  const Box3f box = pps->GetBoundingBox();
  EXPECT_EQ(box.x0, -1.0f);
  EXPECT_EQ(box.y0, 0.0f);
  EXPECT_EQ(box.z0, -1.0f);
  EXPECT_EQ(box.x1, 1.0f);
  EXPECT_EQ(box.y1, 1.0f);
  EXPECT_EQ(box.z1, 1.0f);
  EXPECT_EQ(pps->re_colColor, 0x190000FFu);
  EXPECT_EQ(pps->CPrimitiveRenderable::re_colColor, 0xFFC87878u);
  // The default slice is translucent, drawn whole.
  Drawn d = Draw(pps);
  EXPECT_EQ(d.ulKey, ULONG(RCK_TRANSLUCENT));
  EXPECT_LT(d.fDistance, 0.0f);
  pps->SetPieSlice(2, 5, 90, 180, 0.5f, 0xFF00FF00u);
  const Box3f box2 = pps->GetBoundingBox();
  EXPECT_EQ(box2.x0, -5.0f);
  EXPECT_EQ(box2.y1, 0.5f);
  EXPECT_EQ(box2.z1, 5.0f);
  EXPECT_EQ(pps->CPrimitiveRenderable::re_colColor, 0xFFC87878u);
  d = Draw(pps);
  EXPECT_EQ(d.ulKey, ULONG(RCK_OPAQUE));
  // The inherited colour, cleared, makes the slice ignore rays whatever its own colour.
  pps->CPrimitiveRenderable::re_colColor = 0x00FFFFFFu;
  AimRay({0, 0, 0}, {0, 0, -1});
  EXPECT_FALSE(pps->CheckRay());
  ren_rs.rs_ulFlags &= ~ULONG(RSF_EDITORMODELS);
  // Both colours are declared, each under its own class.
  EXPECT_TRUE(mdIsDeclared(CPieSliceRenderable::md_pdtDataType));
}

}  // namespace
}  // namespace rentest
