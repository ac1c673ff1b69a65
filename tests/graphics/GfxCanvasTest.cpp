// Tests of canvases and presenting on the recording back-end: texture and cube canvases and
// their faces, window resizing and its refusals, presents with finish modes, deferred presents
// in screen order, and frame-rate caps.
#include <algorithm>
#include <string>
#include <vector>

#include "Core/Profile.h"
#include "Core/System.h"
#include "Core/Window.h"
#include "GfxTestSupport.h"

namespace gfxtest {
namespace {

// OrderedPresent adds one entry to each of these two vectors per present, so equal indices belong
// to the same present. They outlive a test, which is why SetUp empties them.
std::vector<const CWindowCanvas*> _apwcPresented;
std::vector<BOOL> _abPresentFlags;
// While TRUE, FailingRefresh refuses. A test can leave that function installed and switch between
// refusal and success through this flag alone.
BOOL _bFailRefresh = FALSE;
BOOL OrderedPresent(const CWindowCanvas* pwc, BOOL b) {
  _apwcPresented.push_back(pwc);
  _abPresentFlags.push_back(b);
  return TRUE;
}
BOOL FailingRefresh(CWindowCanvas*) { return !_bFailRefresh; }

class GfxCanvasTest : public CGfxFixture {
 protected:
  // The base fixture comes first and the clearing of the call record last, so that nothing
  // recorded while the module loads shows up in the calls a test compares.
  void SetUp() override {
    CGfxFixture::SetUp();
    gfxLoadAPIModule(GFX_API_SWR);
    _apwcPresented.clear();
    _abPresentFlags.clear();
    _bFailRefresh = FALSE;
    rgfxClearCalls();
  }
  // The order matters: the current draw port is dropped and deferral ended while the canvases
  // still exist, and canvases go before the windows they were made for. The foreground state is
  // set back because the frame-rate test ends with the application in the background.
  void TearDown() override {
    _gfxCurrentDrawPort(nullptr);
    gfxDeferredSwapping(FALSE);
    for (CCanvas* pcv : m_apcv) gfxDeleteCanvas(pcv);
    for (CWindow* pwnd : m_apwnd) wndDeleteWindow(pwnd);
    sysSetAppForeground(TRUE);
    CGfxFixture::TearDown();
  }
  // Takes a position and a size and turns them into corners: (500, 0, 100, 100) makes the client
  // rectangle 500, 0, 600, 100. Window and canvas are both handed to the fixture, and m_apwnd[0]
  // is the window of the first canvas a test makes this way.
  CWindowCanvas* WindowCanvas(PIX x, PIX y, PIX w, PIX h) {
    CWindow* pwnd = wndCreateWindow(CTRect{x, y, x + w, y + h}, 0);
    m_apwnd.push_back(pwnd);
    CWindowCanvas* pwc = gfxCreateWindowCanvas(pwnd, GFX_RGBA8);
    m_apcv.push_back(pwc);
    return pwc;
  }
  // TearDown deletes what is listed here, so a test that deletes a canvas itself must also take it
  // out of the list, or it would be deleted twice.
  std::vector<CCanvas*> m_apcv;
  std::vector<CWindow*> m_apwnd;
};

TEST_F(GfxCanvasTest, TextureAndCubeCanvasesCarryTheirHandleAndFace) {
  CTextureCanvas* ptc = gfxCreateTextureCanvas(256, 128, 1, GFX_RGBA8, GFX_DEPFORMAT_NONE);
  ASSERT_NE(ptc, nullptr);
  m_apcv.push_back(ptc);
  EXPECT_NE(gfxGetTextureCanvasHandle(ptc), 0);
  EXPECT_EQ(gfxGetCanvasDrawPort(ptc).GetWidth(), 256);
  EXPECT_EQ(gfxGetCanvasDrawPort(ptc).GetHeight(), 128);
  // A plain texture canvas has no faces and answers -1, which cannot be mistaken for one of the
  // cube faces 0 to 5.
  EXPECT_EQ(ptc->GetCurrentFace(), -1);

  CCubeTextureCanvas* pctc = gfxCreateCubeTextureCanvas(64, 0, GFX_RGBA8, GFX_D24S8);
  ASSERT_NE(pctc, nullptr);
  m_apcv.push_back(pctc);
  // The 30 characters end after the third argument, so the arguments behind it are left unchecked.
  // The back-end is given a second size of 0 for a cube, while the canvas itself reports 64 by 64.
  EXPECT_EQ(rgfxCallTexts({"_gfxNewTextureCanvas"}).back().substr(0, 30), "_gfxNewTextureCanvas(64, 0, 0,");
  EXPECT_EQ(pctc->cv_pixWidth, 64);
  EXPECT_EQ(pctc->cv_pixHeight, 64);
  EXPECT_EQ(pctc->GetCurrentFace(), 4);  // north
  // A new cube canvas starts with its face marked as changed, so the first bind passes the face on
  // although no one has chosen one yet.
  EXPECT_TRUE(pctc->ctc_bFaceChanged);

  // A face takes effect at the next bind; the same face again changes nothing.
  rgfxClearCalls();
  CDrawPort dp(pctc);
  _gfxCurrentDrawPort(&dp);
  EXPECT_EQ(rgfxCallTexts({"_gfxCurrentRenderTarget"}),
            std::vector<std::string>{"_gfxCurrentRenderTarget(ptr, 4)"});
  EXPECT_FALSE(pctc->ctc_bFaceChanged);
  gfxCurrentCubeCanvasFace(pctc, GFX_NORTH);
  EXPECT_FALSE(pctc->ctc_bFaceChanged);
  gfxCurrentCubeCanvasFace(pctc, GFX_WEST);
  EXPECT_TRUE(pctc->ctc_bFaceChanged);
  EXPECT_EQ(pctc->GetCurrentFace(), 1);
  // Two binds follow one change of face. The first passes face 1 on and clears the mark, so the
  // second finds nothing to do and a single call is recorded.
  rgfxClearCalls();
  pctc->CurrentRenderTarget();
  pctc->CurrentRenderTarget();
  EXPECT_EQ(rgfxCallTexts({"_gfxCurrentRenderTarget"}),
            std::vector<std::string>{"_gfxCurrentRenderTarget(ptr, 1)"});
}

// Drawing code renders the faces one after another without leaving the cube canvas: a face
// chosen while the canvas is current is bound, with the render area, when a draw port of the
// canvas is made current again.
TEST_F(GfxCanvasTest, AFaceChosenWhileTheCubeCanvasIsCurrentIsBound) {
  CCubeTextureCanvas* pctc = gfxCreateCubeTextureCanvas(32, 0, GFX_RGBA8, GFX_D24S8);
  ASSERT_NE(pctc, nullptr);
  m_apcv.push_back(pctc);
  CDrawPort dp(pctc);
  // A second port on the same canvas lets the steps change the port without changing the canvas,
  // and so tell a new render area from a new render target.
  CDrawPort dpSub = dp.CreateSubDrawPort(Box2l{4, 4, 20, 20});
  // The starting face is bound before the steps begin, so even the first step tests a change on a
  // canvas that is already current.
  _gfxCurrentDrawPort(&dp);
  struct Step {
    GfxCubeFace eFace;    // chosen before the draw port is made current
    CDrawPort* pdp;       // made current
    const char* strBind;  // the render target bound; "" for none
    INDEX ctAreas;        // render areas bound
  };
  // The steps build on each other and cannot be reordered: each expectation counts from the face
  // and port the step before it left. Step 3 changes both, from face 1 on dp to face 5 on dpSub,
  // and gets one target and one area.
  const Step aSteps[] = {
      {GFX_EAST, &dp, "_gfxCurrentRenderTarget(ptr, 0)", 1},
      {GFX_EAST, &dp, "", 0},  // the same face and port bind nothing
      {GFX_WEST, &dp, "_gfxCurrentRenderTarget(ptr, 1)", 1},
      {GfxCubeFace(GFX_EAST + 5), &dpSub, "_gfxCurrentRenderTarget(ptr, 5)", 1},
      {GFX_NORTH, &dpSub, "_gfxCurrentRenderTarget(ptr, 4)", 1},
      {GFX_NORTH, &dp, "", 1},  // another port of the bound face: its area only
  };
  for (size_t i = 0; i < std::size(aSteps); i++) {
    const Step& st = aSteps[i];
    // The face is chosen before the record is cleared, so the calls counted below come from making
    // the port current and not from the choice.
    gfxCurrentCubeCanvasFace(pctc, st.eFace);
    rgfxClearCalls();
    _gfxCurrentDrawPort(st.pdp);
    const std::string strBind = st.strBind;
    EXPECT_EQ(rgfxCallTexts({"_gfxCurrentRenderTarget"}),
              strBind.empty() ? std::vector<std::string>{} : std::vector<std::string>{strBind})
        << i;
    EXPECT_EQ(rgfxCallsOf("_gfxCurrentRenderArea").size(), size_t(st.ctAreas)) << i;
    EXPECT_FALSE(pctc->ctc_bFaceChanged) << i;
    EXPECT_EQ(_gfx_pdpCurrent, st.pdp) << i;
  }
}

TEST_F(GfxCanvasTest, ResizesFollowTheWindowUnlessRefused) {
  CWindowCanvas* pwc = WindowCanvas(0, 0, 640, 480);
  ASSERT_NE(pwc, nullptr);
  EXPECT_EQ(gfxGetWindowCanvasWindow(pwc), m_apwnd[0]);
  EXPECT_TRUE(gfxResizeWindowCanvas(pwc));  // same size
  // Null counts as nothing to resize and is reported as success, not as a refusal.
  EXPECT_TRUE(gfxResizeWindowCanvas(nullptr));

  // Moving the window's client area does not touch the canvas by itself. It keeps 640 by 480 until
  // a resize call is accepted.
  wndSetClientRect(m_apwnd[0], CTRect{0, 0, 800, 600});
  // Refused while its draw port is current: nothing changes.
  _gfxCurrentDrawPort(pwc->cv_pdpDrawPort);
  EXPECT_FALSE(gfxResizeWindowCanvas(pwc));
  EXPECT_EQ(pwc->cv_pixWidth, 640);
  EXPECT_EQ(gfxGetCanvasDrawPort(pwc).GetWidth(), 640);
  _gfxCurrentDrawPort(nullptr);

  EXPECT_TRUE(gfxResizeWindowCanvas(pwc));
  EXPECT_EQ(gfxGetCanvasDrawPort(pwc).GetWidth(), 800);
  EXPECT_EQ(gfxGetCanvasDrawPort(pwc).GetHeight(), 600);

  // A refresh the back-end refuses leaves the canvas without a draw port until a later resize.
  _gfxRefreshWindowCanvas = &FailingRefresh;
  // The replaced refresh function stays installed for the rest of the test, and this flag decides
  // what it answers.
  _bFailRefresh = TRUE;
  wndSetClientRect(m_apwnd[0], CTRect{0, 0, 320, 200});
  EXPECT_FALSE(gfxResizeWindowCanvas(pwc));
  const CDrawPort dpNone = gfxGetCanvasDrawPort(pwc);
  EXPECT_EQ(dpNone.dp_pcvCanvas, nullptr);
  EXPECT_EQ(dpNone.GetWidth(), 0);
  _bFailRefresh = FALSE;
  // The window has not changed since the refusal, so this succeeds with the new size only if the
  // refused attempt did not leave 320 by 200 noted as already done.
  EXPECT_TRUE(gfxResizeWindowCanvas(pwc));
  EXPECT_EQ(gfxGetCanvasDrawPort(pwc).GetWidth(), 320);
  EXPECT_EQ(gfxGetCanvasDrawPort(nullptr).dp_pcvCanvas, nullptr);
}

TEST_F(GfxCanvasTest, FinishModesWaitBeforeOrAfterThePresent) {
  CWindowCanvas* pwc = WindowCanvas(0, 0, 320, 200);
  struct Case {
    INDEX iFinish, iStored;
    std::vector<std::string> astrCalls;
  };
  // The setting is clamped to 0..3 and written back: 7 becomes 3 and -4 becomes 0. Mode 2 finishes
  // after the present and mode 3 before it, while 0 and 1 add no finish call here.
  const Case aCases[] = {
      {0, 0, {"_gfxPresent(ptr, 1)"}},
      {1, 1, {"_gfxPresent(ptr, 1)"}},
      {2, 2, {"_gfxPresent(ptr, 1)", "_gfxFinish(0)"}},
      {3, 3, {"_gfxFinish(0)", "_gfxPresent(ptr, 1)"}},
      {7, 3, {"_gfxFinish(0)", "_gfxPresent(ptr, 1)"}},
      {-4, 0, {"_gfxPresent(ptr, 1)"}},
  };
  for (const Case& c : aCases) {
    gfx_iFinish = c.iFinish;
    // These two nonzero values are there to be wiped: a present resets both, so a frame-rate limit
    // lasts until the next present and has to be set again for each frame.
    _gfx_ulCurrentDrawPortID = 77;
    _gfx_f1oMaxAllowedFPS = 0.5f;
    // The counters run on through the loop, so each case compares with the value just before its
    // own present.
    const INDEX ctSwaps = pwc->wc_ctSwaps;
    const INDEX iFrame = gfx_iFrameNumber;
    rgfxClearCalls();
    gfxSwapBuffers(pwc, 1);
    EXPECT_EQ(gfx_iFinish, c.iStored) << c.iFinish;
    EXPECT_EQ(rgfxCallTexts({"_gfxPresent", "_gfxFinish"}), c.astrCalls) << c.iFinish;
    EXPECT_EQ(pwc->wc_ctSwaps, ctSwaps + 1);
    EXPECT_EQ(gfx_iFrameNumber, iFrame + 1);
    EXPECT_EQ(_gfx_ulCurrentDrawPortID, 0u);
    EXPECT_EQ(_gfx_f1oMaxAllowedFPS, 0.0f);
  }
}

TEST_F(GfxCanvasTest, PresentsWithoutACanvasOrOfOtherCanvasesDoNothing) {
  _gfx_pcvCurrent = nullptr;
  gfxSwapBuffers(nullptr, 0);
  CCanvas* pcv = gfxCreateRenderCanvas(64, 64, GFX_RGBA8, GFX_D24S8, 0);
  m_apcv.push_back(pcv);
  CDrawPort dp(pcv);
  _gfxCurrentDrawPort(&dp);
  gfxSwapBuffers(nullptr, 0);  // the current canvas is no window canvas
  EXPECT_TRUE(rgfxCallTexts({"_gfxPresent"}).empty());
  // Neither call above counted as a frame, so a present that finds no window canvas leaves the
  // frame number alone.
  EXPECT_EQ(gfx_iFrameNumber, 0);

  // With a window canvas current, null presents that one.
  CWindowCanvas* pwc = WindowCanvas(0, 0, 32, 32);
  _gfxCurrentDrawPort(pwc->cv_pdpDrawPort);
  gfxSwapBuffers(nullptr, 0);
  EXPECT_EQ(pwc->wc_ctSwaps, 1);
}

TEST_F(GfxCanvasTest, FullScreenPresentsTheCommonCanvasWithClampedGammaSettings) {
  CWindowCanvas* pwcCommon = WindowCanvas(0, 0, 64, 64);
  CWindowCanvas* pwcOther = WindowCanvas(0, 0, 32, 32);
  // Both globals are put back at the end of the test. The common canvas set here belongs to the
  // fixture, and the global must not keep pointing at it once TearDown deletes it.
  CWindowCanvas* pwcSaved = _gfx_pwcCommon;
  const ULONG ulSavedFlags = gfx_ulFlags;
  _gfx_pwcCommon = pwcCommon;
  gfx_ulFlags |= GFXF_FULLSCREEN;
  // All but one of these settings lie outside their range and are pulled to the nearer end, as 5.0
  // to 0.9 for brightness and 1 to 2 for the levels. The blue bias of 0.5 is in range and must
  // come through unchanged.
  gfx_fBrightness = 5.0f;
  gfx_fContrast = 0.0f;
  gfx_fGamma = 11.0f;
  gfx_fRedBias = -1.0f;
  gfx_fGreenBias = 12.0f;
  gfx_fBlueBias = 0.5f;
  gfx_iLevels = 1;
  // In full screen the argument does not choose the canvas: a present of another canvas and one of
  // null both land on the common canvas, which gives counts of 2 and 0.
  gfxSwapBuffers(pwcOther, 0);
  gfxSwapBuffers(nullptr, 0);
  EXPECT_EQ(pwcCommon->wc_ctSwaps, 2);
  EXPECT_EQ(pwcOther->wc_ctSwaps, 0);
  EXPECT_EQ(gfx_fBrightness, 0.9f);
  EXPECT_EQ(gfx_fContrast, 0.1f);
  EXPECT_EQ(gfx_fGamma, 10.0f);
  EXPECT_EQ(gfx_fRedBias, 0.0f);
  EXPECT_EQ(gfx_fGreenBias, 10.0f);
  EXPECT_EQ(gfx_fBlueBias, 0.5f);
  EXPECT_EQ(gfx_iLevels, 2);
  gfx_ulFlags = ulSavedFlags;
  _gfx_pwcCommon = pwcSaved;
}

TEST_F(GfxCanvasTest, ThePresentIsAProfileSample) {
  CWindowCanvas* pwc = WindowCanvas(0, 0, 32, 32);
  prf_bShowProfiler = TRUE;
  gfxSwapBuffers(pwc, 0);
  gfxSwapBuffers(pwc, 0);
  prf_bShowProfiler = FALSE;
  EXPECT_EQ(pwc->wc_ctSwaps, 2);
  EXPECT_EQ(prf_pnGlobal.GetSubNode("gfxSwapBuffers()")->pn_ctCalls, 2);
  // Without the profiler shown no sample is taken.
  gfxSwapBuffers(pwc, 0);
  EXPECT_EQ(prf_pnGlobal.GetSubNode("gfxSwapBuffers()")->pn_ctCalls, 2);
}

TEST_F(GfxCanvasTest, DeferredPresentsHappenInScreenOrder) {
  // The canvases are created and swapped in an order that differs from the expected one. Sorted by
  // top edge and then left edge, (0, 0) comes first, (500, 0) second and (0, 300) last.
  CWindowCanvas* pwcRight = WindowCanvas(500, 0, 100, 100);
  CWindowCanvas* pwcLeft = WindowCanvas(0, 0, 100, 100);
  CWindowCanvas* pwcLow = WindowCanvas(0, 300, 100, 100);
  CWindowCanvas* pwcGone = WindowCanvas(0, 0, 50, 50);
  _gfxPresent = &OrderedPresent;
  gfxDeferredSwapping(TRUE);
  gfxSwapBuffers(pwcRight, 1);
  gfxSwapBuffers(pwcGone, 1);
  gfxSwapBuffers(pwcLeft, 1);
  gfxSwapBuffers(pwcLow, 1);
  EXPECT_TRUE(_apwcPresented.empty());
  // A canvas deleted while its present is collected is skipped.
  gfxDeleteCanvas(pwcGone);
  // The canvas is already deleted, so its pointer must leave the fixture's list before TearDown
  // walks it.
  m_apcv.erase(std::find(m_apcv.begin(), m_apcv.end(), pwcGone));
  gfxDeferredSwapping(FALSE);
  EXPECT_EQ(_apwcPresented, (std::vector<const CWindowCanvas*>{pwcLeft, pwcRight, pwcLow}));
  // Every swap asked for 1, yet the first present in screen order is handed 0 and the later ones
  // keep their 1.
  EXPECT_EQ(_abPresentFlags, (std::vector<BOOL>{0, 1, 1}));
  // The list is empty afterwards: ending again presents nothing.
  gfxDeferredSwapping(FALSE);
  EXPECT_EQ(_apwcPresented.size(), 3u);
  // With deferral ended, a swap presents at once again.
  gfxSwapBuffers(pwcLow, 1);
  EXPECT_EQ(_apwcPresented.size(), 4u);
}

TEST_F(GfxCanvasTest, FrameRateCapsFollowTheForegroundAndTheCallersRate) {
  struct Case {
    BOOL bForeground;
    INDEX iActive, iInactive;
    SLONG iMaxFPS;
    FLOAT fFrameTime;
    INDEX iActiveAfter, iInactiveAfter;
  };
  // The foreground state picks the active or the inactive limit, and a positive rate from the
  // caller can only lower it: 30 gives 1/30, while 20000 stays at 1/10000. A limit below 5 is
  // raised to 5 and stored, as 2 and -3 show in the two columns at the end.
  const Case aCases[] = {
      {TRUE, 10000, 20, 0, 1.0f / 10000, 10000, 20},   {FALSE, 10000, 20, 0, 1.0f / 20, 10000, 20},
      {TRUE, 10000, 20, 30, 1.0f / 30, 10000, 20},     {TRUE, 10000, 20, 20000, 1.0f / 10000, 10000, 20},
      {FALSE, 10000, 2, 0, 1.0f / 5, 10000, 5},        {TRUE, -3, 20, 0, 1.0f / 5, 5, 20},
      {TRUE, 10000, 20, -60, 1.0f / 10000, 10000, 20},  // a negative rate counts as 0
      {FALSE, 10000, 20, -1, 1.0f / 20, 10000, 20},
  };
  for (const Case& c : aCases) {
    sysSetAppForeground(c.bForeground);
    gfx_iMaxFPSActive = c.iActive;
    gfx_iMaxFPSInactive = c.iInactive;
    gfxLimitFrameRate(c.iMaxFPS);
    // What is stored is a frame time in seconds, not a rate. The comparison is exact, so the table
    // has to compute its values with the same float division.
    EXPECT_EQ(_gfx_f1oMaxAllowedFPS, c.fFrameTime) << c.iMaxFPS << " " << c.bForeground;
    EXPECT_EQ(gfx_iMaxFPSActive, c.iActiveAfter);
    EXPECT_EQ(gfx_iMaxFPSInactive, c.iInactiveAfter);
  }
}

}  // namespace
}  // namespace gfxtest
