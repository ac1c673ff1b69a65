// The frame driver: the settings clamped each frame, the host's callbacks, the debug pass, the
// editor's rendering modes, freezing visibility, a frame without a world, one renderable's
// frame, baking, and a steady frame allocating nothing outside the pile.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "RenFrameTestSupport.h"
#include "graphics/GfxSettings.h"
#include "materials/Lights.h"
#include "materials/ShadingState.h"
#include "materials/Texture.h"
#include "tests/support/QuietProjectInstance.h"

namespace rentest {
namespace {

// Adds one for each captured console line that holds the breach text. Tests pair it with
// corGetGuardBreachCount(), because the counter rises on a repeated breach while the console line
// for it is printed once.
INDEX GuardBreachLines(const CStringArray& astr) {
  INDEX ct = 0;
  for (INDEX i = 0; i < astr.Count(); i++) ct += std::strstr(astr[i].c_str(), "Guard breach in") != nullptr;
  return ct;
}

class RenFrameTest : public CRenFrameTest {
 protected:
  // These settings are globals that outlive the fixture, so a callback, mode or editor flag left
  // by one test would change the frames of the next. They are put back before the base class takes
  // down the display mode and the world.
  void TearDown() override {
    renSetPreRenderCallback(nullptr, nullptr);
    renSetPostRenderCallback(nullptr, nullptr);
    md_bInEditor = FALSE;
    priSetCurrent(nullptr);
    sha_iRenderingMode = -1;
    lmp_iRenderingMode = -1;
    sha_bWireOverlay = FALSE;
    _tex_bSubstituteTextures = FALSE;
    CRenFrameTest::TearDown();
  }
};

// The frame writes the corrected values back into the same globals, so each row sets them, renders
// once and reads them again. Shadow sizes go up to a power of two within 64 to 1024: 300 becomes
// 512, 20 becomes 64 and 5000 becomes 1024.
TEST_F(RenFrameTest, EveryFrameClampsTheSettings) {
  struct Case {
    INDEX iShadowSize, iShadowSizeAfter;
    FLOAT fLODBias, fLODBiasAfter, fCullBias, f1oCullBias;
    FLOAT fOcclusion, fOcclusionAfter;
  };
  // The cull bias in these rows is the square root of the clamped LOD bias: 9 is clamped to 4 and
  // gives 2, with 0.5 as its reciprocal. A bias of 0 has no reciprocal, so 1e9 stands in for it.
  const Case acase[] = {
      {300, 512, 0.0f, 0.0f, 0.0f, 1e9f, 0.05f, 0.1f},
      {256, 256, 4.0f, 4.0f, 2.0f, 0.5f, 1.5f, 1.0f},
      {20, 64, 9.0f, 4.0f, 2.0f, 0.5f, 0.25f, 0.25f},
      {5000, 1024, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f},
  };
  for (const Case& c : acase) {
    ren_pixDynamicShadowSize = c.iShadowSize;
    ren_fLODBias = c.fLODBias;
    ren_fOcclusionSizeTreshold = c.fOcclusion;
    renRender();
    EXPECT_EQ(ren_pixDynamicShadowSize, c.iShadowSizeAfter) << c.iShadowSize;
    EXPECT_FLOAT_EQ(ren_fLODBias, c.fLODBiasAfter) << c.fLODBias;
    EXPECT_FLOAT_EQ(_ren_fCullBias, c.fCullBias) << c.fLODBias;
    EXPECT_FLOAT_EQ(_ren_f1oCullBias, c.f1oCullBias) << c.fLODBias;
    EXPECT_FLOAT_EQ(ren_fOcclusionSizeTreshold, c.fOcclusionAfter) << c.fOcclusion;
  }
}

// Lets the plain callback function reach the running test's log. It must be set before a frame may
// run LogCallback, which dereferences it unchecked, and it points to a local of the test, so it is
// cleared at the end.
std::vector<std::string>* _pastrCallbackLog = nullptr;
// The registered pointer carries the text to log, so one function serves as both the pre and the
// post callback. With fog still enabled an extra entry would be logged, and the exact comparisons
// of the log would fail.
void LogCallback(void* pvData) {
  _pastrCallbackLog->push_back(static_cast<const char*>(pvData));
  // Fog is suspended around a callback.
  if (shaIsFogEnabled()) _pastrCallbackLog->push_back("fog!");
}

TEST_F(RenFrameTest, TheHostsCallbacksRunOnlyWhenAllowed) {
  std::vector<std::string> astrLog;
  _pastrCallbackLog = &astrLog;
  CTstCmdRenderable* pre = NewCmd(At(0, 0, -10), 0.5f, "object");
  pre->tc_pastrLog = &astrLog;
  // The callback data is a non-const void pointer, which a string literal does not convert to,
  // hence the writable arrays. Being static, they stay valid for as long as the callbacks are
  // registered.
  static char strPre[] = "pre";
  static char strPost[] = "post";
  renSetPreRenderCallback(&LogCallback, strPre);
  renSetPostRenderCallback(&LogCallback, strPost);
  // Off by default: registered, but never run.
  EXPECT_FALSE(ren_rs.rs_bAllowCallbacks);
  renRender();
  EXPECT_EQ(astrLog, (std::vector<std::string>{"object"}));
  astrLog.clear();
  ren_rs.rs_bAllowCallbacks = TRUE;
  renRender();
  EXPECT_EQ(astrLog, (std::vector<std::string>{"pre", "object", "post"}));
  // Removing one leaves the other.
  astrLog.clear();
  renSetPreRenderCallback(nullptr, nullptr);
  renRender();
  EXPECT_EQ(astrLog, (std::vector<std::string>{"object", "post"}));
  _pastrCallbackLog = nullptr;
}

TEST_F(RenFrameTest, TheDebugPassIsAddedEveryFrame) {
  for (INDEX iFrame = 0; iFrame < 2; iFrame++) {
    // Preparing and finishing separately, instead of calling renRender(), leaves the collected
    // commands open to inspection in between. The second round shows that the pass is neither lost
    // nor added twice in a later frame.
    renPrepareRender();
    CViewRenCmd* pvrc = renGetRootView();
    ASSERT_NE(pvrc, nullptr);
    INDEX ctDebug = 0;
    for (INDEX i = 0; i < pvrc->GetChildCount(); i++) {
      auto* pcbrc = dynamic_cast<CCallbackRenCmd*>(pvrc->GetChild(i));
      if (pcbrc != nullptr && pcbrc->cbrc_pfnCallback == &renRenderDebugViews) {
        ctDebug++;
        EXPECT_EQ(pcbrc->rc_ulKey, ULONG(RCK_DEBUG));
        EXPECT_EQ(pcbrc->rc_fDistance, 0.0f);
      }
    }
    EXPECT_EQ(ctDebug, 1);
    renFinishRender();
    // Finishing releases the root view and hands its child lists back, so pvrc must not be used
    // from here on.
    EXPECT_EQ(renGetRootView(), nullptr);
    EXPECT_EQ(renGetChildListsInUse(), 0);
  }
}

TEST_F(RenFrameTest, TheFrameCollectsTheWorldSortsAndDraws) {
  std::vector<std::string> astrLog;
  CTstCmdRenderable* preFar = NewCmd(At(0, 0, -30), 0.5f, "far");
  CTstCmdRenderable* preNear = NewCmd(At(0, 0, -10), 0.5f, "near");
  CTstCmdRenderable* preGlass = NewCmd(At(0, 0, -5), 0.5f, "glass");
  CTstCmdRenderable* preHidden = NewCmd(At(0, 0, -6), 0.5f, "hidden", ASF_INVISIBLE);
  CTstCmdRenderable* preBehind = NewCmd(At(0, 0, 10), 0.5f, "behind");
  // The glass is the nearest object, yet its translucent key puts it after both opaque ones. Its
  // distance is negated because commands sort by ascending distance, which turns near-to-far into
  // far-to-near.
  preGlass->tc_ulKey = RCK_TRANSLUCENT;
  preGlass->tc_bNegate = TRUE;
  for (CTstCmdRenderable* pre : {preFar, preNear, preGlass, preHidden, preBehind})
    pre->tc_pastrLog = &astrLog;
  renRender();
  EXPECT_EQ(astrLog, (std::vector<std::string>{"near", "far", "glass"}));
  EXPECT_EQ(preHidden->tb_ctAdded, 0);
  // The object behind the viewer is still asked to add itself, unlike the invisible one, which is
  // never asked. Its command is culled by the view, so it is not drawn.
  EXPECT_EQ(preBehind->tb_ctAdded, 1);
  EXPECT_EQ(preBehind->tc_ctDrawn, 0);
  // The renderable was current while it drew, and nothing is afterwards.
  EXPECT_EQ(preNear->tc_preCurrentWhileDrawn, preNear);
  EXPECT_EQ(renGetCurrentRenderable(), nullptr);
  // One frame's clear, of every buffer.
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxClear");
  ASSERT_EQ(agc.size(), 1u);
  EXPECT_EQ(agc[0].gc_strArgs.substr(0, 1), "7");
}

TEST_F(RenFrameTest, CollectionTakesHighPriorityFirstAndSkipsTheAvatarAndTheHidden) {
  CTstShyEntity enAvatar;
  CTstShyEntity enShy;
  CTstShyEntity enShown;
  enShy.se_bShow = FALSE;
  struct Case {
    const char* strName;
    ULONG ulFlags;
    CEntity* penOwner;
    BOOL bAdded;
  };
  // Row order matters: the check for the first command below uses index 6, the "high" row. The two
  // other high-priority rows are refused, so that row has the one high-priority command in the
  // view.
  const Case acase[] = {
      {"plain", 0, nullptr, TRUE},
      {"avatar", 0, &enAvatar, FALSE},
      {"hidden", ASF_INVISIBLE, nullptr, FALSE},
      {"shy", ASF_CONDITIONAL_VISIBILITY, &enShy, FALSE},
      {"shown", ASF_CONDITIONAL_VISIBILITY, &enShown, TRUE},
      {"conditional-without-owner", ASF_CONDITIONAL_VISIBILITY, nullptr, TRUE},
      {"high", ASF_HIGHPRIORITY, nullptr, TRUE},
      {"high-avatar", ASF_HIGHPRIORITY, &enAvatar, FALSE},
      {"high-shy", ASF_HIGHPRIORITY | ASF_CONDITIONAL_VISIBILITY, &enShy, FALSE},
  };
  std::vector<CTstCmdRenderable*> apre;
  for (const Case& c : acase) {
    CTstCmdRenderable* pre = NewCmd(At(0, 0, -10), 0.5f, c.strName, c.ulFlags);
    if (c.penOwner != nullptr) pre->SetOwner(c.penOwner);
    apre.push_back(pre);
  }
  renSetAvatar(&enAvatar);
  renPrepareRender();
  for (size_t i = 0; i < apre.size(); i++)
    EXPECT_EQ(apre[i]->tb_ctAdded, acase[i].bAdded ? 1 : 0) << acase[i].strName;
  // The high-priority renderable's command came first.
  auto* porcFirst = dynamic_cast<CObjRenCmd*>(renGetRootView()->GetChild(0));
  ASSERT_NE(porcFirst, nullptr);
  EXPECT_EQ(porcFirst->orc_preRenderable, apre[6]);
  renFinishRender();
  renSetAvatar(nullptr);
  // The entities are locals and die when the test returns, but the fixture deletes the renderables
  // later, in TearDown. Clearing the owners keeps them from pointing at destroyed entities in
  // between.
  for (CTstCmdRenderable* pre : apre) pre->SetOwner(nullptr);
}

TEST_F(RenFrameTest, OneRenderablesFrameCollectsOnlyIt) {
  CTstCmdRenderable* preA = NewCmd(At(0, 0, -10));
  CTstCmdRenderable* preB = NewCmd(At(1, 0, -10));
  renRenderOneRenderable(preB);
  EXPECT_EQ(preA->tc_ctDrawn, 0);
  EXPECT_EQ(preB->tc_ctDrawn, 1);
  // The restriction ends with its frame. If it stayed set, the full frame below would leave out
  // the first renderable again.
  EXPECT_EQ(ren_preOnlyRenderable, nullptr);
  renRender();
  EXPECT_EQ(preA->tc_ctDrawn, 1);
}

TEST_F(RenFrameTest, EditorModesApplyInTheEditorUnlessTheGameOverrides) {
  class CTstOverridingInstance : public CQuietProjectInstance {
   public:
    BOOL OverridesEditorRendering() override { return oi_bOverride; }
    BOOL oi_bOverride = TRUE;
  };
  struct Case {
    const char* strName;
    BOOL bEditor;
    INDEX iInstance;  // 0 none, 1 overriding, 2 not overriding
    ULONG ulMode;
    INDEX iShadingBefore, iLightMapsBefore;
    INDEX iShading, iLightMaps;
    BOOL bColorCleared;
  };
  // In the editor the mode replaces both earlier settings, so "editor-normal" turns 3 and 1 into
  // -1, unless the game overrides it. Outside the editor the settings stand if in range: 5 and 2
  // are kept, while 9, 3 and -2 fall back to -1.
  const Case acase[] = {
      {"editor-fullbright", TRUE, 0, RSM_FULLBRIGHT, -1, -1, -1, 0, FALSE},
      {"editor-flat", TRUE, 0, RSM_FLAT, -1, -1, 2, -1, FALSE},
      {"editor-overdraw-clears-colour", TRUE, 0, RSM_OVERDRAW, -1, -1, 4, -1, TRUE},
      {"editor-none", TRUE, 2, RSM_NONE, -1, -1, 0, -1, FALSE},
      {"editor-normal", TRUE, 0, RSM_NORMAL, 3, 1, -1, -1, FALSE},
      {"editor-game-overrides", TRUE, 1, RSM_FULLBRIGHT, 3, -1, 3, -1, FALSE},
      {"game-ignores-modes", FALSE, 0, RSM_LIGHTMAPS, 5, 2, 5, 2, TRUE},
      {"game-resets-bad-modes", FALSE, 0, RSM_NORMAL, 9, 3, -1, -1, TRUE},
      {"game-resets-low-modes", FALSE, 0, RSM_NORMAL, -2, -2, -1, -1, TRUE},
  };
  CTstOverridingInstance pri;
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    md_bInEditor = c.bEditor;
    pri.oi_bOverride = c.iInstance == 1;
    priSetCurrent(c.iInstance != 0 ? &pri : nullptr);
    ren_rs.rs_rsmModes = c.ulMode;
    sha_iRenderingMode = c.iShadingBefore;
    lmp_iRenderingMode = c.iLightMapsBefore;
    renPrepareRender();
    EXPECT_EQ(sha_iRenderingMode, c.iShading);
    EXPECT_EQ(lmp_iRenderingMode, c.iLightMaps);
    // Substitute textures follow the modes that result, not the ones requested: either mode
    // differing from -1 turns them on. "editor-fullbright" ends with -1 and 0, so they are on;
    // "editor-normal" ends with -1 twice, so they are off.
    EXPECT_EQ(_tex_bSubstituteTextures, c.iShading != -1 || c.iLightMaps != -1);
    EXPECT_EQ((renGetRootView()->vrc_ulClearMask & GFX_COLOR_BUFFER) != 0, c.bColorCleared);
    renFinishRender();
  }
  // The instance is a local, destroyed before TearDown runs, so it has to stop being the current
  // one here.
  priSetCurrent(nullptr);
  // The editor's flags: opaque only and the wire overlay.
  md_bInEditor = TRUE;
  ren_rs.rs_ulFlags |= RSF_OPAQUEONLY | RSF_WIREFRAME;
  renRender();
  EXPECT_TRUE(ren_bOpaqueOnly);
  EXPECT_TRUE(sha_bWireOverlay);
}

TEST_F(RenFrameTest, FreezingVisibilityAnnouncesItOnceAndKeepsWhatWasDrawn) {
  CTstCmdRenderable* preSeen = NewCmd(At(0, 0, -10), 0.5f, "seen");
  CTstCmdRenderable* preLater = NewCmd(At(0, 0, 10), 0.5f, "later");  // behind the viewer
  preSeen->as_ulFlags |= ASF_FROZENVISIBLE;
  preLater->as_ulFlags |= ASF_FROZENVISIBLE;  // stale: the freezing frame clears it
  _gfx_mCurrentView = Matrix34f::Make(Matrix33f::Identity(), Vector3f{0.0f, 0.0f, 1.0f});  // viewer at z = -1
  // A value of 1 asks for the freeze. The next frame stores its view, marks what it saw and moves
  // the value on to 2, the frozen state, so the announcement is not repeated.
  ren_bFreezeVisibility = 1;
  conBeginCapture();
  renRender();
  CStringArray astrLines = conEndCapture();
  INDEX ctFrozen = 0;
  for (INDEX i = 0; i < astrLines.Count(); i++) ctFrozen += astrLines[i] == "Visibility is now frozen!";
  EXPECT_EQ(ctFrozen, 1);
  EXPECT_EQ(ren_bFreezeVisibility, 2);
  EXPECT_EQ(ren_mFrozenView.m23, 1.0f);
  EXPECT_TRUE(preSeen->as_ulFlags & ASF_FROZENVISIBLE);
  EXPECT_FALSE(preLater->as_ulFlags & ASF_FROZENVISIBLE);
  // Frozen: the camera turns round; what was seen still draws, what was not stays out, and
  // nothing more is said.
  _gfx_mCurrentView = Matrix34f::Make(mthEulerToMatrix(Vector3f{3.14159265f, 0, 0}), Vector3f{0, 0, 0});
  // After the half turn the first object is behind the camera and the second one in front. Normal
  // culling would therefore swap which of them is drawn.
  conBeginCapture();
  renRender();
  astrLines = conEndCapture();
  for (INDEX i = 0; i < astrLines.Count(); i++) EXPECT_NE(astrLines[i], "Visibility is now frozen!");
  EXPECT_EQ(preSeen->tc_ctDrawn, 2);
  EXPECT_EQ(preLater->tc_ctDrawn, 0);
  // The distance comes from the frozen viewer at z = -1, which is 9 from the object at z = -10.
  // The present camera at the origin would have given 10.
  EXPECT_FLOAT_EQ(preSeen->tc_fLastLODDistance, 9.0f);
}

TEST_F(RenFrameTest, AFrameWithoutAWorldIsAGuardBreachAndDrawsNothing) {
  CWorld* pwo = wldGetCurrent();
  wldSetCurrent(nullptr);
  const INDEX ctBreaches = corGetGuardBreachCount();
  conBeginCapture();
  // Without a world the frame stops before it clears the screen or takes a child list, so there is
  // nothing to release afterwards.
  renRender();
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  EXPECT_TRUE(rgfxCallsOf("_gfxClear").empty());
  EXPECT_EQ(renGetChildListsInUse(), 0);
  renRender();
  // The capture spans both frames without a world, so a single line means that the second one was
  // silent.
  EXPECT_EQ(GuardBreachLines(conEndCapture()), 1);  // reported once
  wldSetCurrent(pwo);
  renRender();
  EXPECT_EQ(rgfxCallsOf("_gfxClear").size(), 1u);
}

CRenderable* _preInsideFrame = nullptr;
void RenderOneInsideTheFrame(void*) { renRenderOneRenderable(_preInsideFrame); }

TEST_F(RenFrameTest, AFrameStartedInsideARunningFrameIsRefused) {
  std::vector<std::string> astrLog;
  CTstCmdRenderable* preA = NewCmd(At(0, 0, -10), 0.5f, "a");
  CTstCmdRenderable* preB = NewCmd(At(0, 0, -20), 0.5f, "b");
  preA->tc_pastrLog = &astrLog;
  preB->tc_pastrLog = &astrLog;
  _preInsideFrame = preB;
  // A pre-render callback runs first in the frame's execution: a whole frame from inside it
  // would free the running frame's commands.
  ren_rs.rs_bAllowCallbacks = TRUE;
  renSetPreRenderCallback(&RenderOneInsideTheFrame, nullptr);
  const INDEX ctBreaches = corGetGuardBreachCount();
  renRender();
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  // Had the inner frame run, "b" would have been logged an extra time, ahead of "a". One entry
  // each, near before far, shows that the outer frame kept its commands.
  EXPECT_EQ(astrLog, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(renGetChildListsInUse(), 0);
  // Frames go on as before.
  renSetPreRenderCallback(nullptr, nullptr);
  astrLog.clear();
  renRender();
  EXPECT_EQ(astrLog, (std::vector<std::string>{"a", "b"}));
  _preInsideFrame = nullptr;
}

TEST_F(RenFrameTest, AFrameNeverFinishedIsReleasedByTheNextOne) {
  CTstCmdRenderable* pre = NewCmd(At(0, 0, -10));
  renPrepareRender();
  const INDEX ctBreaches = corGetGuardBreachCount();
  // Preparing again while a frame is still open counts as a breach, but it recovers: the old
  // commands are dropped and collection starts afresh. The object is therefore drawn once in the
  // end, not twice.
  renPrepareRender();
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  EXPECT_EQ(renGetRootView()->GetChildCount(), 2);  // the object and the debug pass, once
  renFinishRender();
  EXPECT_EQ(pre->tc_ctDrawn, 1);
  EXPECT_EQ(renGetChildListsInUse(), 0);
  EXPECT_EQ(shaGetFetchLightsFunction(), nullptr);
}

TEST_F(RenFrameTest, BakingMakesTheRenderableCurrentAndNullIsReportedOnce) {
  CTstCmdRenderable* pre = NewCmd(At(0, 0, -10));
  renBake(pre);
  EXPECT_EQ(pre->tc_ctBaked, 1);
  EXPECT_EQ(pre->tc_preCurrentWhileDrawn, pre);
  EXPECT_EQ(renGetCurrentRenderable(), nullptr);
  const INDEX ctBreaches = corGetGuardBreachCount();
  conBeginCapture();
  renBake(nullptr);
  renBake(nullptr);
  EXPECT_EQ(GuardBreachLines(conEndCapture()), 1);
  // Both null calls are counted, although the console reported the first one alone.
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 2);
}

TEST_F(RenFrameTest, GlareGatheredDuringAFrameIsLaidOverTheScreen) {
  class CTstGlareRenderable : public CTstCmdRenderable {
   public:
    // The glare is written while the object draws because the frame zeroes it when it is prepared;
    // a value set before renRender() would be lost. The base method only records and logs, so a
    // vertex draw seen by the back-end is the screen fill.
    void RenderObject(CObjRenCmd* porc) override {
      CTstCmdRenderable::RenderObject(porc);
      ren_colGlare = tg_colGlare;
    }
    COLOR tg_colGlare = 0;
  };
  CTstGlareRenderable* pre = NewBox<CTstGlareRenderable>(At(0, 0, -10));
  // NewBox, unlike NewCmd, does not put the renderable on the fixture's list, so it is added by
  // hand to be deleted in TearDown.
  m_apreOwned.push_back(pre);
  struct Case {
    COLOR col;
    size_t ctFills;
  };
  // Only a colour with a top byte fills; the next frame starts without glare.
  const Case acase[] = {{0x80FFFFFFu, 1}, {0x00FFFFFFu, 0}, {0x01000000u, 1}};
  for (const Case& c : acase) {
    pre->tg_colGlare = c.col;
    const INDEX ctPorts = gfxGetDrawPortStackCount();
    rgfxClearCalls();
    renRender();
    EXPECT_EQ(rgfxCallsOf("_gfxDrawVertices").size(), c.ctFills) << std::hex << c.col;
    // Laying the glare over the screen must leave the draw port stack as deep as it was, whether
    // or not a fill was drawn.
    EXPECT_EQ(gfxGetDrawPortStackCount(), ctPorts);
  }
  pre->tg_colGlare = 0;
  renPrepareRender();
  // Read before the commands execute, so this sees the reset made by preparing the frame, not a
  // value written by the renderable.
  EXPECT_EQ(ren_colGlare, 0u);
  renFinishRender();
}

// A steady frame: after the first frames have grown the pile, the child lists and the query
// pool, further frames allocate nothing (the pile reuses its block). Run on the do-nothing
// back-end, since the recording one allocates for every call it records.
TEST_F(RenFrameTest, ASteadyFrameAllocatesNothingOutsideThePile) {
  gfxStopDisplayMode();
  gfxLoadAPIModule(GFX_API_NULL);
  std::vector<CTstCmdRenderable*> apre;
  // Eight columns by five rows, each object one unit deeper than the last, from 10 to 49 units
  // away. All lie inside the 90-degree view, so the frames have the same commands to collect and
  // sort.
  for (INDEX i = 0; i < 40; i++) {
    CTstCmdRenderable* pre = NewCmd(At(FLOAT(i % 8) - 4.0f, FLOAT(i / 8) - 2.0f, -10.0f - FLOAT(i)));
    // Every third object is translucent and the others ask for an occlusion test, so sorting in
    // both directions and the query pool are exercised. No log is attached, since growing one
    // would itself allocate.
    pre->tc_ulKey = (i % 3 == 0) ? RCK_TRANSLUCENT : ULONG(RCK_OPAQUE | RCF_OCCLUSIONTEST);
    pre->tc_bNegate = i % 3 == 0;
    apre.push_back(pre);
  }
  NewCmd(At(0, 0, 50));  // culled every frame: cancelled at once
  ren_rs.rs_bAllowCallbacks = TRUE;
  renSetPreRenderCallback([](void*) {}, nullptr);
  renSetPostRenderCallback([](void*) {}, nullptr);
  for (INDEX i = 0; i < 3; i++) renRender();
  const SQUAD ctBefore = memGetAllocationCount();
  for (INDEX i = 0; i < 5; i++) renRender();
  EXPECT_EQ(memGetAllocationCount(), ctBefore);
  // Three warm-up frames and five measured ones make 8 draws, which shows that the measured frames
  // really drew and did not pass by doing nothing.
  EXPECT_EQ(apre[1]->tc_ctDrawn, 8);
}

}  // namespace
}  // namespace rentest
