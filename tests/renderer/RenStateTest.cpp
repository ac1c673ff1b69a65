// The renderer's settings: defaults at load, their declarations, the clamps and derived values,
// ren_rs, and the renderer's global state.
#include <cmath>
#include <limits>

#include "RendererTestSupport.h"

namespace rentest {
namespace {

// Checks the renderer's global settings from both sides: the variables themselves and the metadata
// entries that the console finds by name. The tests write straight into the globals, call
// renClampSettings and read the same globals back, since clamping corrects a setting in place and
// derives the culling values from it. As this state is shared by the whole program,
// corResetForTests brings back the defaults between cases. The base fixture declares the settings,
// which the lookups by name depend on.
class RenStateTest : public CRendererTest {};

// The variable is untyped here, so bFloat has to match its real type; a wrong value would make
// ValueOf read the bits of a float as an integer or the reverse.
struct SettingDefault {
  const char* strName;
  void* pVariable;
  DOUBLE dDefault;
  BOOL bFloat;
  ULONG ulFlags;
};

// Both kinds widen to DOUBLE so that one comparison serves the whole table. BOOL and INDEX
// settings are read through SLONG as well.
DOUBLE ValueOf(const SettingDefault& sd) {
  return sd.bFloat ? DOUBLE(*static_cast<FLOAT*>(sd.pVariable)) : DOUBLE(*static_cast<SLONG*>(sd.pVariable));
}

TEST_F(RenStateTest, EverySettingHoldsItsDefaultAndIsDeclaredWithItsFlags) {
  // Defaults such as 0.1 and 0.02 are written as FLOAT values because a float widened to DOUBLE
  // differs from the double literal. 0.25 and 0.75 are exact in binary and need no cast.
  const SettingDefault asd[] = {
      {"ren_bFrustumCulling", &ren_bFrustumCulling, 1, FALSE, 0x2},
      {"ren_bOcclusionCulling", &ren_bOcclusionCulling, 1, FALSE, 0x6},
      {"ren_bEffectOcclusion", &ren_bEffectOcclusion, 0, FALSE, 0x6},
      {"ren_bVisibilityGroups", &ren_bVisibilityGroups, 1, FALSE, 0x6},
      {"ren_bShowOccludees", &ren_bShowOccludees, 0, FALSE, 0x2},
      {"ren_bFreezeVisibility", &ren_bFreezeVisibility, 0, FALSE, 0x2},
      {"ren_bInverseDepthSort", &ren_bInverseDepthSort, 0, FALSE, 0x2},
      {"ren_bOpaqueOnly", &ren_bOpaqueOnly, 0, FALSE, 0x2},
      {"ren_ctOcclusionPassThreshold", &ren_ctOcclusionPassThreshold, 8, FALSE, 0x6},
      {"ren_fOcclusionSizeTreshold", &ren_fOcclusionSizeTreshold, 0.25, TRUE, 0x6},
      {"ren_bNoPuppets", &ren_bNoPuppets, 0, FALSE, 0x2},
      {"ren_fLODBias", &ren_fLODBias, 1.0, TRUE, 0x6},
      {"ren_fCullBiasSizeTreshold", &ren_fCullBiasSizeTreshold, 10.0, TRUE, 0x2},
      {"ren_fNearClipPlaneDistance", &ren_fNearClipPlaneDistance, FLOAT(0.1f), TRUE, 0x6},
      {"ren_iDynamicShadowQuality", &ren_iDynamicShadowQuality, 3, FALSE, 0x6},
      {"ren_fDynamicShadowSlanting", &ren_fDynamicShadowSlanting, 0.75, TRUE, 0x6},
      {"ren_fDynamicShadowCullSize", &ren_fDynamicShadowCullSize, FLOAT(0.02f), TRUE, 0x6},
      {"ren_fDynamicShadowFadeSize", &ren_fDynamicShadowFadeSize, FLOAT(0.1f), TRUE, 0x6},
      {"ren_pixDynamicShadowSize", &ren_pixDynamicShadowSize, 256, FALSE, 0x6},
  };
  for (const SettingDefault& sd : asd) {
    SCOPED_TRACE(sd.strName);
    EXPECT_EQ(ValueOf(sd), sd.dDefault);
    CDataInstance* pdi = mdFindDataByName(sd.strName);
    ASSERT_NE(pdi, nullptr);
    // The entry must point at the very global the renderer reads, or a change by name would reach
    // some other storage.
    EXPECT_EQ(pdi->GetAddress(), sd.pVariable);
    EXPECT_EQ(pdi->GetFlags() & (DIF_CONSOLE | DIF_PERSISTENT), sd.ulFlags);
  }
  // These are the load values, before any clamp has run: with the size threshold at 10,
  // renClampSettings would turn the volume into 1000.
  EXPECT_EQ(_ren_fCullTresholdVol, 3e38f);
  EXPECT_EQ(_ren_fCullBias, 1.0f);
  EXPECT_EQ(_ren_f1oCullBias, 1.0f);
  EXPECT_EQ(_ren_fForcedDistance, -3e38f);
  // The pointer holds its own address, which is not null and cannot be the address of another live
  // object.
  EXPECT_EQ(ren_pvHitPrimitive, static_cast<void*>(&ren_pvHitPrimitive));
  EXPECT_EQ(renGetCurrentRenderable(), nullptr);
  EXPECT_EQ(renGetAvatar(), nullptr);
}

TEST_F(RenStateTest, RenderingSettingsDefaultAndAlias) {
  EXPECT_EQ(ren_rs.rs_ulFlags, 0x5E01u);
  EXPECT_EQ(ren_rs.rs_rsmModes, ULONG(RSM_NORMAL));
  EXPECT_EQ(ren_rs.rs_bAllowCallbacks, FALSE);
  CDataInstance* pdi = mdFindDataByName("ren_rs");
  ASSERT_NE(pdi, nullptr);
  EXPECT_EQ(pdi->GetAddress(), static_cast<void*>(&ren_rs));
  EXPECT_EQ(mdFindDataByEditorName("Rendering settings"), pdi);
  EXPECT_EQ(pdi->GetFlags() & (DIF_CONSOLE | DIF_PERSISTENT), DIF_CONSOLE);
  // A changed value goes back to the default with the engine's reset.
  ren_rs.rs_ulFlags = RSF_WIREFRAME;
  corResetForTests();
  EXPECT_EQ(ren_rs.rs_ulFlags, 0x5E01u);
}

TEST_F(RenStateTest, ClampsWriteBackAndDeriveTheCullingValues) {
  struct Case {
    FLOAT* pf;
    FLOAT fIn, fOut;
  };
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  // A number outside the range moves to the nearer end, infinities included, but NaN has no nearer
  // end and gives the default: for ren_fLODBias, infinity becomes 4 and NaN becomes 1.
  const Case ac[] = {
      {&ren_fOcclusionSizeTreshold, 0.05f, 0.1f}, {&ren_fOcclusionSizeTreshold, 1.5f, 1.0f},
      {&ren_fOcclusionSizeTreshold, 1.0f, 1.0f},  {&ren_fOcclusionSizeTreshold, fNaN, 0.25f},
      {&ren_fLODBias, 9.0f, 4.0f},                {&ren_fLODBias, -1.0f, 0.0f},
      {&ren_fLODBias, fInf, 4.0f},                {&ren_fLODBias, -fInf, 0.0f},
      {&ren_fLODBias, fNaN, 1.0f},                {&ren_fCullBiasSizeTreshold, 0.5f, 1.0f},
      {&ren_fCullBiasSizeTreshold, 5000.0f, 1000.0f}, {&ren_fDynamicShadowSlanting, 0.0f, 0.01f},
      {&ren_fDynamicShadowCullSize, 0.5f, 0.1f},  {&ren_fDynamicShadowFadeSize, 0.001f, 0.01f},
  };
  for (const Case& c : ac) {
    SCOPED_TRACE(c.fIn);
    *c.pf = c.fIn;
    renClampSettings();
    EXPECT_EQ(*c.pf, c.fOut);
    corResetForTests();
  }
  struct ShadowSize {
    INDEX iIn, iOut;
  };
  // Sizes go up to the next power of two within 64 to 1024: 300 gives 512, 65 gives 128, 256
  // stays, and both 20 and -7 give 64.
  for (const ShadowSize& ss : {ShadowSize{300, 512}, ShadowSize{256, 256}, ShadowSize{20, 64},
                               ShadowSize{5000, 1024}, ShadowSize{-7, 64}, ShadowSize{65, 128}}) {
    ren_pixDynamicShadowSize = ss.iIn;
    renClampSettings();
    EXPECT_EQ(ren_pixDynamicShadowSize, ss.iOut) << ss.iIn;
  }
  ren_iDynamicShadowQuality = 9;
  renClampSettings();
  EXPECT_EQ(ren_iDynamicShadowQuality, 3);

  struct Bias {
    FLOAT fBias, fCull, f1oCull;
  };
  // The cull bias is the square root of the LOD bias, and the second value is its reciprocal: 4
  // gives 2 and 0.5. A bias of 0 has no reciprocal, so a large finite 1e9 stands in.
  for (const Bias& b : {Bias{0.0f, 0.0f, 1e9f}, Bias{4.0f, 2.0f, 0.5f}, Bias{1.0f, 1.0f, 1.0f}}) {
    ren_fLODBias = b.fBias;
    renClampSettings();
    EXPECT_EQ(_ren_fCullBias, b.fCull) << b.fBias;
    EXPECT_EQ(_ren_f1oCullBias, b.f1oCull) << b.fBias;
  }
  ren_fCullBiasSizeTreshold = 10.0f;
  renClampSettings();
  // The volume is the cube of the size threshold: 10 * 10 * 10 = 1000.
  EXPECT_EQ(_ren_fCullTresholdVol, 1000.0f);
}

TEST_F(RenStateTest, AvatarAndCurrentRenderableStayUntilChanged) {
  CTstBoxRenderable* pre = NewBox(At(0, 0, 0));
  renSetCurrentRenderable(pre);
  EXPECT_EQ(renGetCurrentRenderable(), pre);
  renSetCurrentRenderable(nullptr);
  EXPECT_EQ(renGetCurrentRenderable(), nullptr);
  CTstShyEntity en;
  renSetAvatar(&en);
  EXPECT_EQ(renGetAvatar(), &en);
  // The entity is a local, so the global must let go of it before the test returns.
  renSetAvatar(nullptr);
  delete pre;
}

}  // namespace
}  // namespace rentest
