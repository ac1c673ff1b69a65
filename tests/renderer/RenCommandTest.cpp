// The render command tree: the sort order of a view's children, cancelling, the view's
// identifier, clearing and view state, nested views, and the blending of fog records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/CRC.h"
#include "RenFrameTestSupport.h"
#include "materials/ShadingState.h"

namespace rentest {
namespace {

class RenCommandTest : public CRenFrameTest {};

// Records the depth range, fog and view that are current when it runs.
class CTstProbeCmd : public CRenCmd {
 public:
  explicit CTstProbeCmd(ULONG ulKey) { rc_ulKey = ulKey; }
  void Execute() override {
    gfxGetState(GFX_DEPTH_RANGE, pc_afDepthRange);
    pc_bFog = shaIsFogEnabled();
    pc_mView = _gfx_mCurrentView;
    pc_fFar = mthGetFarClipDistance(_gfx_mCurrentProjection);
  }
  FLOAT pc_afDepthRange[2] = {-1.0f, -1.0f};
  BOOL pc_bFog = FALSE;
  Matrix34f pc_mView = Matrix34f::Identity();
  FLOAT pc_fFar = 0.0f;
};

TEST(RenCommandSort, ChildrenOrderByKeyThenWholeDistance) {
  struct Case {
    ULONG ulKeyA;
    FLOAT fDistA;
    ULONG ulKeyB;
    FLOAT fDistB;
    int iSign;  // of compare(A, B)
  };
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const Case acase[] = {
      {RCK_OPAQUE, 10.2f, RCK_OPAQUE, 10.9f, 0},  // less than one apart, same whole number
      {RCK_OPAQUE, 10.2f, RCK_OPAQUE, 11.3f, -1},
      {RCK_OPAQUE, 10.9f, RCK_OPAQUE, 11.0f, -1},             // different whole numbers though 0.1 apart
      {RCK_TRANSLUCENT, -50.0f, RCK_TRANSLUCENT, -5.0f, -1},  // negated distances: far first
      {RCK_TRANSLUCENT, -0.5f, RCK_TRANSLUCENT, 0.5f, -1},    // -1 and 0 as whole numbers
      {RCK_TRANSLUCENT, 1.0f, RCK_OPAQUE, 1000.0f, 1},        // the key decides first
      {RCK_OPAQUE | RCF_OCCLUSIONTEST, 5.0f, RCK_OPAQUE, 5.0f, 0},  // flags are no part of the key
      {RCK_OPAQUE, -3e9f, RCK_OPAQUE, 3e9f, -1},                    // no integer overflow far away
      {RCK_OPAQUE, 3e38f, RCK_OPAQUE, -3e38f, 1},
      {RCK_OPAQUE, fNaN, RCK_OPAQUE, 3e38f, 1},  // not a number sorts last
      {RCK_OPAQUE, fNaN, RCK_OPAQUE, fNaN, 0},
  };
  for (const Case& c : acase) {
    CTstLogCmd cmdA(nullptr, "a", c.ulKeyA, c.fDistA);
    CTstLogCmd cmdB(nullptr, "b", c.ulKeyB, c.fDistB);
    const int iAB = renCompareRenCmds(&cmdA, &cmdB);
    const int iBA = renCompareRenCmds(&cmdB, &cmdA);
    EXPECT_EQ((iAB > 0) - (iAB < 0), c.iSign)
        << std::hex << c.ulKeyA << " " << c.fDistA << " vs " << c.fDistB;
    EXPECT_EQ((iBA > 0) - (iBA < 0), -c.iSign) << c.fDistA << " vs " << c.fDistB;
  }
}

TEST_F(RenCommandTest, AViewRunsItsChildrenSortedAfterClearing) {
  std::vector<std::string> astrLog;
  CViewRenCmd* pvrc = BeginView();
  new CTstLogCmd(&astrLog, "post", RCK_POSTRENDER, 0.0f);
  new CTstLogCmd(&astrLog, "far-translucent", RCK_TRANSLUCENT, -50.0f);
  new CTstLogCmd(&astrLog, "opaque-near", RCK_OPAQUE, 2.0f);
  new CTstLogCmd(&astrLog, "debug", RCK_DEBUG, 0.0f);
  new CTstLogCmd(&astrLog, "near-translucent", RCK_TRANSLUCENT, -5.0f);
  new CTstLogCmd(&astrLog, "opaque-far", RCK_OPAQUE, 30.0f);
  new CTstLogCmd(&astrLog, "pre", RCK_PRERENDER, 0.0f);
  EXPECT_EQ(pvrc->GetChildCount(), 7);
  rgfxClearCalls();
  EndView(pvrc, TRUE);
  const std::vector<std::string> astrExpected = {
      "pre", "opaque-near", "opaque-far", "debug", "far-translucent", "near-translucent", "post"};
  EXPECT_EQ(astrLog, astrExpected);
  const std::vector<std::string> astrClears = rgfxCallTexts({"_gfxClear"});
  ASSERT_EQ(astrClears.size(), 1u);
}

TEST_F(RenCommandTest, AnEmptyViewStillClearsAndSetsItsView) {
  const Matrix34f mView = Matrix34f::Make(Matrix33f::Identity(), Vector3f{-1.0f, -2.0f, -3.0f});
  CViewRenCmd* pvrc = BeginView(mView);
  EXPECT_EQ(pvrc->vrc_ulClearMask, 7u);
  EXPECT_FLOAT_EQ(pvrc->vrc_fLODFactor, 1.0f);
  EXPECT_FLOAT_EQ(pvrc->vrc_fCullFactor, 1.0f);
  // The collecting viewer comes from the view matrix.
  EXPECT_FLOAT_EQ(ren_vViewer.x, 1.0f);
  EXPECT_FLOAT_EQ(ren_vViewer.y, 2.0f);
  EXPECT_FLOAT_EQ(ren_vViewer.z, 3.0f);
  rgfxClearCalls();
  EndView(pvrc, TRUE);
  const std::vector<std::string> astr =
      rgfxCallTexts({"_gfxClear", "_gfxProjectionMatrix", "_gfxDepthRange"});
  ASSERT_GE(astr.size(), 3u);
  EXPECT_EQ(rgfxCallsOf("_gfxClear").size(), 1u);
  EXPECT_EQ(rgfxCallsOf("_gfxProjectionMatrix").size(), 1u);
  EXPECT_EQ(_gfx_mCurrentView.m03, -1.0f);
  EXPECT_EQ(_gfx_vCurrentViewPos.z, 3.0f);
  EXPECT_NEAR(mthGetFarClipDistance(_gfx_mCurrentProjection), 1000.0f, 0.01f);
}

TEST_F(RenCommandTest, CancelTakesBackTheNewestCommand) {
  CViewRenCmd* pvrc = BeginView();
  new CTstLogCmd(nullptr, "kept", RCK_OPAQUE, 0.0f);
  EXPECT_EQ(pvrc->GetChildCount(), 1);
  CTstLogCmd* pcmd = new CTstLogCmd(nullptr, "cancelled", RCK_OPAQUE, 0.0f);
  EXPECT_EQ(pvrc->GetChildCount(), 2);
  pcmd->Cancel();
  EXPECT_EQ(pvrc->GetChildCount(), 1);
  // The pile took the memory back: the next command reuses it.
  CTstLogCmd* pcmdNext = new CTstLogCmd(nullptr, "next", RCK_OPAQUE, 0.0f);
  EXPECT_EQ(static_cast<void*>(pcmdNext), static_cast<void*>(pcmd));
  EndView(pvrc);
}

TEST_F(RenCommandTest, ViewIdentifiersHashTheIdentifierAndTheParentsOne) {
  CViewRenCmd* pvrc = BeginView(Matrix34f::Identity(), 0);
  // Complemented CRC-32 of four zero bytes.
  EXPECT_EQ(pvrc->vrc_ulID, 0x2144DF1Cu);
  CViewRenCmd* pvrcNested = new CViewRenCmd;
  pvrcNested->Prepare(Matrix34f::Identity(), ViewProjection(), Box1f{0.0f, 1.0f}, 0);
  ULONG ulCRC = CRC_Start();
  const UBYTE aub[8] = {0, 0, 0, 0, 0x21, 0x44, 0xDF, 0x1C};
  CRC_AddBlock(ulCRC, aub, 8);
  EXPECT_EQ(pvrcNested->vrc_ulID, CRC_Finish(ulCRC));
  EXPECT_EQ(pvrcNested->rc_pvrcView, pvrc);
  EndView(pvrc);
  // Another root identifier gives another view identifier.
  CViewRenCmd* pvrcOther = BeginView(Matrix34f::Identity(), 1);
  EXPECT_NE(pvrcOther->vrc_ulID, 0x2144DF1Cu);
  EndView(pvrcOther);
}

TEST_F(RenCommandTest, ANestedViewRunsInItsParentsOrderAndRestoresTheParent) {
  std::vector<std::string> astrLog;
  const Matrix34f mParent = Matrix34f::Make(Matrix33f::Identity(), Vector3f{0.0f, 0.0f, -7.0f});
  ren_pvrcCollecting = nullptr;
  CViewRenCmd* pvrcRoot = new CViewRenCmd;
  pvrcRoot->Prepare(mParent, ViewProjection(), Box1f{0.0f, 0.5f}, 0);
  pvrcRoot->ActivateCollection();
  ActiveFog af;
  af.af_iRed = 255;
  af.af_iAlpha = 255;
  af.af_fNear = 10.0f;
  af.af_fFar = 100.0f;
  af.af_fStrength = 1.0f;
  af.af_fSize = 10.0f;
  pvrcRoot->AddFog(af);
  new CTstLogCmd(&astrLog, "debug", RCK_DEBUG, 0.0f);
  CTstProbeCmd* pprobe = new CTstProbeCmd(RCK_DEBUG);
  new CTstLogCmd(&astrLog, "hidden-test", RCK_HIDDENTEST, 0.0f);
  CViewRenCmd* pvrcNested = new CViewRenCmd;
  pvrcNested->Prepare(Matrix34f::Identity(), mthFrustum(-2, 2, 1.5f, -1.5f, 1, 50), Box1f{0.9f, 1.0f}, 5);
  pvrcNested->rc_ulKey = RCK_VIEW;
  pvrcNested->vrc_ulClearMask = 0;
  pvrcNested->ActivateCollection();
  new CTstLogCmd(&astrLog, "nested-child", RCK_OPAQUE, 0.0f);
  pvrcNested->DeactivateCollection();
  EXPECT_EQ(ren_pvrcCollecting, pvrcRoot);
  pvrcRoot->ActivateCollection();
  new CTstLogCmd(&astrLog, "opaque", RCK_OPAQUE, 0.0f);
  rgfxClearCalls();
  pvrcRoot->DeactivateCollection();
  pvrcRoot->Execute();
  const std::vector<std::string> astrExpected = {"opaque", "hidden-test", "nested-child", "debug"};
  EXPECT_EQ(astrLog, astrExpected);
  // After the nested view the parent's view, projection, depth range and fog are current again.
  EXPECT_EQ(pprobe->pc_mView.m23, -7.0f);
  EXPECT_NEAR(pprobe->pc_fFar, 1000.0f, 0.01f);
  EXPECT_EQ(pprobe->pc_afDepthRange[0], 0.0f);
  EXPECT_EQ(pprobe->pc_afDepthRange[1], 0.5f);
  EXPECT_TRUE(pprobe->pc_bFog);
  // Only the root clears (the nested view clears nothing); the parent's fog is laid over the
  // nested view's image.
  EXPECT_EQ(rgfxCallsOf("_gfxClear").size(), 1u);
  EXPECT_EQ(pvrcNested->vrc_colFog, 0u);
  EndView(pvrcRoot);
}

// Fog blending: each case's records, the colour and distances the view hands the shading
// layer, and the far clip of the projection it loads.
struct FogRecord {
  ULONG ulColor;
  FLOAT fNear, fFar, fFarClip, fStrength, fSize;
};
struct FogCase {
  const char* strName;
  std::vector<FogRecord> afr;
  COLOR colExpected;
  FLOAT fNear, fFar, fFarClip;  // fFarClip: the loaded projection's far distance
};

TEST_F(RenCommandTest, FogRecordsBlendByInverseSizeAndStrength) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FogCase acase[] = {
      // Sizes 10 and 20 weigh 2 : 1: red 255·2/3 = 170, blue 255/3 = 85; near (2·10 + 40)/3.
      {"weights",
       {{0xFFFF0000, 10, 100, 0, 1, 10}, {0xFF0000FF, 40, 400, 0, 1, 20}},
       0xFFAA0055,
       20,
       200,
       1000},
      // Strength 0.5 alone: near halved, far and far clip doubled; the channels are truncated
      // on the way (255 × 0.5 = 127, twice that 254).
      {"weak", {{0xFF00FF00, 10, 100, 50, 0.5f, 10}}, 0xFE00FE00, 5, 200, 100},
      // A far clip of 0 never changes the projection.
      {"no-clip", {{0xFF808080, 10, 100, 0, 1, 10}}, 0xFF808080, 10, 100, 1000},
      // Records of size 0 or not finite stay out; the one good record alone decides.
      {"bad-records",
       {{0xFFFFFFFF, 1, 2, 0, 1, 0},
        {0xFF00FF00, 10, 100, 0, 1, 10},
        {0xFFFFFFFF, 1, 2, 0, 1, fNaN},
        {0xFFFFFFFF, fNaN, 2, 0, 1, 5},
        {0xFFFFFFFF, 1, 2, 0, 1, std::numeric_limits<FLOAT>::infinity()}},
       0xFF00FF00,
       10,
       100,
       1000},
      {"only-bad", {{0xFFFFFFFF, 1, 2, 0, 1, 0}}, 0, 0, 0, 1000},
  };
  for (const FogCase& fc : acase) {
    SCOPED_TRACE(fc.strName);
    CViewRenCmd* pvrc = BeginView();
    for (const FogRecord& fr : fc.afr) {
      ActiveFog af;
      af.af_iRed = INDEX((fr.ulColor >> 16) & 0xFF);
      af.af_iGreen = INDEX((fr.ulColor >> 8) & 0xFF);
      af.af_iBlue = INDEX(fr.ulColor & 0xFF);
      af.af_iAlpha = INDEX(fr.ulColor >> 24);
      af.af_fNear = fr.fNear;
      af.af_fFar = fr.fFar;
      af.af_fFarClip = fr.fFarClip;
      af.af_fStrength = fr.fStrength;
      af.af_fSize = fr.fSize;
      pvrc->AddFog(af);
    }
    pvrc->ActivateExecution();
    EXPECT_EQ(pvrc->vrc_colFog, fc.colExpected);
    EXPECT_EQ(shaIsFogEnabled(), fc.colExpected != 0);
    if (fc.colExpected != 0) {
      rgfxClearCalls();
      shaGetFogFactors();
      const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxFogRange");
      ASSERT_EQ(agc.size(), 1u);
      FLOAT fNear = 0, fFar = 0;
      ASSERT_EQ(std::sscanf(agc[0].gc_strArgs.c_str(), "%f, %f", &fNear, &fFar), 2) << agc[0].gc_strArgs;
      EXPECT_NEAR(fNear, fc.fNear, 1e-3f);
      EXPECT_NEAR(fFar, fc.fFar, 1e-3f);
    }
    EXPECT_NEAR(mthGetFarClipDistance(_gfx_mCurrentProjection), fc.fFarClip, 1e-2f);
    pvrc->DeactivateExecution();
    EXPECT_FALSE(shaIsFogEnabled());
    EndView(pvrc);
  }
}

}  // namespace
}  // namespace rentest
