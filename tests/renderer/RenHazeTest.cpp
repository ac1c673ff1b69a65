// Haze regions: the effect command and the fog record a haze hands the view being collected,
// for viewers deep inside, in the fade zone, on a face and outside, the values normalised in
// place, and regions that give no record.
#include <gtest/gtest.h>

#include <cmath>

#include "RenFrameTestSupport.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/renderables/HazeRenderable.h"

namespace rentest {
namespace {

class RenHazeTest : public CRenFrameTest {
 protected:
  void SetUp() override {
    CRenFrameTest::SetUp();
    mdDeclareHazeEffect();
  }
  CHazeEffectRenderable* NewHaze(const Box3f& box, FLOAT fFade) {
    auto* phz = new CHazeEffectRenderable;
    phz->re_boxInfluence = box;
    phz->re_fFadeDistance = fFade;
    phz->SetAbsPlacement(At(100, 0, 0));
    phz->Initialize();
    m_apreOwned.push_back(phz);
    return phz;
  }
  // Collects the haze in a view whose viewer stands at the point (world space): whether an
  // effect command came, and the fog records of the view.
  struct Result {
    INDEX ctCommands = 0;
    ULONG ulKey = 0;
    std::vector<ActiveFog> aaf;
  };
  Result Collect(CHazeEffectRenderable* phz, const Vector3f& vViewer) {
    Result r;
    const Matrix34f mView = Matrix34f::Make(Matrix33f::Identity(), Vector3f{-vViewer.x, -vViewer.y, -vViewer.z});
    CViewRenCmd* pvrc = BeginView(mView);
    phz->MaybeAddToRendering();
    r.ctCommands = pvrc->GetChildCount();
    if (r.ctCommands > 0) r.ulKey = pvrc->GetChild(0)->rc_ulKey;
    for (INDEX i = 0; i < pvrc->vrc_aafFogs.Count(); i++) r.aaf.push_back(pvrc->vrc_aafFogs[i]);
    EndView(pvrc);
    return r;
  }
};

TEST_F(RenHazeTest, TheStrengthFollowsTheViewerThroughTheFadeZone) {
  struct Case {
    const char* strName;
    Box3f box;
    Vector3f vViewer;  // relative to the haze's position
    BOOL bCommand;
    FLOAT fStrength;  // < 0: no record
  };
  const Box3f boxCube{-10, -10, -10, 10, 10, 10};
  const Box3f boxThin{-10, -0.5f, -10, 10, 0.5f, 10};
  const Case acase[] = {
      {"deep-inside", boxCube, {0, 0, 0}, TRUE, 1.0f},
      {"just-inside-fade", boxCube, {8.9f, 0, 0}, TRUE, 1.0f},
      {"half-through-fade", boxCube, {9.5f, 0, 0}, TRUE, 0.5f},
      {"on-a-face", boxCube, {10, 0, 0}, TRUE, -1.0f},
      {"outside", boxCube, {12, 0, 0}, FALSE, -1.0f},
      // Thinner than twice the fade: the inner box is flat, full strength only on the middle.
      {"thin-middle", boxThin, {0, 0, 0}, TRUE, 1.0f},
      {"thin-off-middle", boxThin, {0, 0.25f, 0}, TRUE, 0.75f},
      // A region without extent would make the view divide by its size: no record.
      {"point-box", Box3f{0, 0, 0, 0, 0, 0}, {0, 0, 0}, TRUE, -1.0f},
  };
  for (const Case& c : acase) {
    CHazeEffectRenderable* phz = NewHaze(c.box, 1.0f);
    phz->re_colHaze = 0x80336699u;
    const Result r = Collect(phz, Vector3f{100 + c.vViewer.x, c.vViewer.y, c.vViewer.z});
    EXPECT_EQ(r.ctCommands, c.bCommand ? 1 : 0) << c.strName;
    if (c.bCommand && r.ctCommands == 1) {
      EXPECT_EQ(r.ulKey, ULONG(RCK_EFFECT)) << c.strName;
    }
    if (c.fStrength < 0.0f) {
      EXPECT_TRUE(r.aaf.empty()) << c.strName;
    } else {
      ASSERT_EQ(r.aaf.size(), 1u) << c.strName;
      const ActiveFog& af = r.aaf[0];
      EXPECT_NEAR(af.af_fStrength, c.fStrength, 1e-5f) << c.strName;
      EXPECT_EQ(af.af_iRed, 0x33);
      EXPECT_EQ(af.af_iGreen, 0x66);
      EXPECT_EQ(af.af_iBlue, 0x99);
      EXPECT_EQ(af.af_iAlpha, 0x80);
      const Vector3f v = c.box.Size();
      EXPECT_FLOAT_EQ(af.af_fSize, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)) << c.strName;
    }
    phz->Hide();
  }
}

TEST_F(RenHazeTest, NearFarAndFadeAreNormalisedInPlace) {
  struct Case {
    FLOAT fNear, fFar, fFade;
    FLOAT fFarAfter, fFadeAfter;
  };
  const Case acase[] = {
      {50, 20, 0.1f, 50, 0.1f},
      {0, 0, 0.1f, 0.01f, 0.1f},
      {0, 100, 0, 100, 0.001f},
  };
  for (const Case& c : acase) {
    CHazeEffectRenderable* phz = NewHaze(Box3f{-10, -10, -10, 10, 10, 10}, c.fFade);
    phz->re_fNear = c.fNear;
    phz->re_fFar = c.fFar;
    phz->re_fFarClip = 300.0f;
    const Result r = Collect(phz, Vector3f{100, 0, 0});
    EXPECT_FLOAT_EQ(phz->re_fFar, c.fFarAfter);
    EXPECT_FLOAT_EQ(phz->re_fFadeDistance, c.fFadeAfter);
    ASSERT_EQ(r.aaf.size(), 1u);
    EXPECT_EQ(r.aaf[0].af_fNear, c.fNear);
    EXPECT_FLOAT_EQ(r.aaf[0].af_fFar, c.fFarAfter);
    EXPECT_EQ(r.aaf[0].af_fFarClip, 300.0f);
    phz->Hide();
  }
}

TEST_F(RenHazeTest, WithoutTheHazeFlagNoHazeAddsAnything) {
  CHazeEffectRenderable* phz = NewHaze(Box3f{-10, -10, -10, 10, 10, 10}, 1.0f);
  EXPECT_TRUE(phz->as_ulFlags & ASF_HIGHPRIORITY);
  EXPECT_FALSE(phz->CheckRay());
  const ULONG ulFlags = ren_rs.rs_ulFlags;
  ren_rs.rs_ulFlags &= ~ULONG(RSF_HAZE);
  const Result r = Collect(phz, Vector3f{100, 0, 0});
  ren_rs.rs_ulFlags = ulFlags;
  EXPECT_EQ(r.ctCommands, 0);
  EXPECT_TRUE(r.aaf.empty());
}

}  // namespace
}  // namespace rentest
