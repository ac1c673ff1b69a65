// Scene lighting: the fallback of a world without lights, the cache per lighting target, dark
// lights last, lights out of real-time shading, and set-up and clean-up around a frame.
#include <cmath>

#include "RendererTestSupport.h"
#include "materials/Lights.h"

namespace rentest {
namespace {

class RenSceneLightingTest : public CRendererTest {
 protected:
  void TearDown() override {
    rslCleanupSceneLighting();
    shaResetLights();
    CRendererTest::TearDown();
  }
  static void Target(FLOAT x) { shaSetLightingTarget(Matrix34f::Make(Matrix33f::Identity(), {x, 0, 0}), Box3f{-1, -1, -1, 1, 1, 1}); }
};

TEST_F(RenSceneLightingTest, AWorldWithoutLightsGetsTheFallback) {
  rslSetupSceneLighting();
  EXPECT_EQ(shaGetFetchLightsFunction(), &rslFetchLights);
  Target(0);
  rslFetchLights();
  EXPECT_EQ(shaGetAmbientLight() & 0xFFFFFF, 0x3F3F3Fu);
  ASSERT_EQ(shaGetLightsCount(), 1);
  EXPECT_TRUE(shaIsDistantLight(0));
  Vector3f vDir;
  BOOL bMultiply;
  const COLOR col = shaGetAsDistantLight(0, vDir, bMultiply);
  EXPECT_EQ(col & 0xFFFFFF, 0x9F9F9Fu);
  EXPECT_FALSE(bMultiply);
  // The same axis as (-1, -1, -1) normalised, whichever way the layer stores it.
  EXPECT_NEAR(std::fabs(vDir.x), 0.57735026f, 1e-6f);
  EXPECT_EQ(vDir.x, vDir.y);
  EXPECT_EQ(vDir.y, vDir.z);
  EXPECT_NE(rsl_idLastTarget, 0u);
  rslCleanupSceneLighting();
  EXPECT_EQ(shaGetFetchLightsFunction(), nullptr);
  EXPECT_EQ(rsl_idLastTarget, 0u);
}

TEST_F(RenSceneLightingTest, LightsFarFromTheTargetLeaveTheListEmpty) {
  CTstPointLight* pls = NewLight(At(1000, 0, 0), 5.0f);
  rslSetupSceneLighting();
  Target(0);
  rslFetchLights();
  EXPECT_EQ(shaGetLightsCount(), 0);
  EXPECT_EQ(shaGetAmbientLight() & 0xFFFFFF, 0u);
  EXPECT_EQ(pls->tl_ctIlluminated, 0);
  delete pls;
}

TEST_F(RenSceneLightingTest, BrightLightsFirstDarkLastAndSkippedWithoutDynamicFactor) {
  std::vector<std::string> astrOrder;
  struct Spec {
    const char* strName;
    BOOL bDark;
    FLOAT fDynamic;
    INDEX ctIlluminated;
  };
  const Spec as[] = {
      {"dark1", TRUE, 1.0f, 1},  {"bright1", FALSE, 1.0f, 1}, {"zero", FALSE, 0.0f, 0},
      {"dark2", TRUE, 2.0f, 1},  {"negzero", FALSE, -0.0f, 0}, {"darkzero", TRUE, 0.0f, 0},
      {"bright2", FALSE, 2.0f, 1},
  };
  std::vector<CTstPointLight*> apls;
  for (const Spec& s : as) {
    CTstPointLight* pls = NewLight(At(1, 0, 0), 10.0f);
    pls->tl_strName = s.strName;
    pls->tl_pastrOrder = &astrOrder;
    pls->ls_bDarkLight = s.bDark;
    pls->ls_fDynamic = s.fDynamic;
    apls.push_back(pls);
  }
  rslSetupSceneLighting();
  Target(0);
  rslFetchLights();
  for (size_t i = 0; i < apls.size(); i++) EXPECT_EQ(apls[i]->tl_ctIlluminated, as[i].ctIlluminated) << as[i].strName;
  ASSERT_EQ(astrOrder.size(), 4u);
  for (size_t i = 0; i < 2; i++) EXPECT_EQ(astrOrder[i].rfind("bright", 0), 0u) << astrOrder[i];
  for (size_t i = 2; i < 4; i++) EXPECT_EQ(astrOrder[i].rfind("dark", 0), 0u) << astrOrder[i];
  EXPECT_EQ(shaGetLightsCount(), 4);

  // The same target again: nothing is fetched.
  rslFetchLights();
  EXPECT_EQ(apls[1]->tl_ctIlluminated, 1);
  // Another target: fetched again.
  Target(2);
  rslFetchLights();
  EXPECT_EQ(apls[1]->tl_ctIlluminated, 2);
  // After clean-up the next frame refetches even for the last target.
  rslCleanupSceneLighting();
  rslSetupSceneLighting();
  rslFetchLights();
  EXPECT_EQ(apls[1]->tl_ctIlluminated, 3);
  for (CTstPointLight* pls : apls) delete pls;
}

}  // namespace
}  // namespace rentest
