// Tests of render-state binding on the recording back-end: making draw ports current, clipping,
// blend presets, matrix binding, content grabs and copies, sub-pixel and HDR redirection, and
// the draw ports and canvases they work on.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "Core/Memory.h"
#include "Core/Window.h"
#include "GfxTestSupport.h"

namespace gfxtest {
namespace {

class GfxRenderStateTest : public CGfxFixture {
 protected:
  void SetUp() override {
    CGfxFixture::SetUp();
    // The module is loaded first and the recording cleared afterwards, so the tests can compare
    // complete call lists without the calls made by loading.
    gfxLoadAPIModule(GFX_API_SWR);
    rgfxClearCalls();
  }
  // A test that stops at a failed ASSERT skips its own clean-up, so a current draw port and the
  // off-screen canvas may be left over. Both are dropped here, before the base teardown.
  void TearDown() override {
    _gfxCurrentDrawPort(nullptr);
    _gfxDeleteSubPixelCanvas();
    CGfxFixture::TearDown();
  }
};

// Reads the first data block recorded with a call as floats: 12 for a 3-row matrix, 16 for a 4-row
// one. at(0) throws if the call recorded no data.
std::vector<FLOAT> Floats(const CGfxCall& gc) {
  std::vector<FLOAT> af(gc.gc_aaubData.at(0).size() / 4);
  std::memcpy(af.data(), gc.gc_aaubData[0].data(), af.size() * 4);
  return af;
}

TEST_F(GfxRenderStateTest, BlendPresetsSetTheirFunctionsAndOutOfRangeValuesActAsTheEnds) {
  struct Case {
    SLONG slType;
    std::vector<std::string> astrCalls;
  };
  // Below the presets, 499 and -7 act as GFU_BT_NONE. Above them, 507 and 0x7FFFFFFF act as
  // GFU_BT_INVMULTIPLY. The lists are compared whole, so a disabled blend must not set a function
  // either, and enabling must come before the function.
  const Case aCases[] = {
      {GFU_BT_NONE, {"_gfxDisableBlend()"}},
      {499, {"_gfxDisableBlend()"}},
      {-7, {"_gfxDisableBlend()"}},
      {GFU_BT_OPAQUE, {"_gfxDisableBlend()"}},
      {GFU_BT_TRANSLUCENT, {"_gfxEnableBlend()", "_gfxBlendFunc(26, 27)"}},
      {GFU_BT_SHADE, {"_gfxEnableBlend()", "_gfxBlendFunc(24, 22)"}},
      {GFU_BT_ADD, {"_gfxEnableBlend()", "_gfxBlendFunc(21, 21)"}},
      {GFU_BT_ADDALPHA, {"_gfxEnableBlend()", "_gfxBlendFunc(26, 21)"}},
      {GFU_BT_MULTIPLY, {"_gfxEnableBlend()", "_gfxBlendFunc(24, 20)"}},
      {GFU_BT_INVMULTIPLY, {"_gfxEnableBlend()", "_gfxBlendFunc(20, 23)"}},
      {507, {"_gfxEnableBlend()", "_gfxBlendFunc(20, 23)"}},
      {0x7FFFFFFF, {"_gfxEnableBlend()", "_gfxBlendFunc(20, 23)"}},
  };
  for (const Case& c : aCases) {
    rgfxClearCalls();
    gfuBlendType(GfuBlendType(c.slType));
    EXPECT_EQ(rgfxCallTexts(), c.astrCalls) << c.slType;
  }
}

// The rectangle goes in relative to the draw port's logical corner, is clipped in canvas pixels
// and, if something is left, comes back relative to that corner. On a refusal x and y stay in
// canvas pixels.
TEST_F(GfxRenderStateTest, ClippingToTheScissorBoxOrThePhysicalRectangle) {
  CCanvas* pcv = gfxCreateRenderCanvas(800, 600, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcv, nullptr);
  CDrawPort dp(pcv);
  dp.dp_boxLogical = {100, 50, 500, 450};
  dp.dp_boxPhysical = {100, 50, 300, 250};  // smaller than the logical rectangle
  struct Case {
    Box2l boxScissor;  // empty: none
    SLONG x, y, w, h;
    BOOL bResult;
    SLONG xr, yr, wr, hr;
  };
  const Box2l boxNone = Box2l::Empty();
  // Take {-20, -10, 40, 30}: adding the corner (100, 50) gives x 80 to 120 and y 40 to 70.
  // Clipping to the physical rectangle leaves 100 to 120 and 50 to 70, so the result is {0, 0, 20,
  // 20}. For {91, 50, 10, 10} under the scissor, x runs from 191 to 201, the clip starts at 200,
  // and one column remains.
  const Case aCases[] = {
      // No scissor box: the physical rectangle clips.
      {boxNone, 0, 0, 400, 400, TRUE, 0, 0, 200, 200},
      {boxNone, 150, 150, 10, 10, TRUE, 150, 150, 10, 10},
      {boxNone, -20, -10, 40, 30, TRUE, 0, 0, 20, 20},
      {boxNone, 200, 0, 10, 10, FALSE, 300, 50, 10, 10},  // starts at the clip's right edge
      // A scissor box in canvas pixels.
      {{200, 100, 260, 160}, 0, 0, 400, 400, TRUE, 100, 50, 60, 60},
      {{200, 100, 260, 160}, 90, 50, 10, 10, FALSE, 190, 100, 10, 10},  // x1 equals the clip's minimum x
      {{200, 100, 260, 160}, 91, 50, 10, 10, TRUE, 100, 50, 1, 10},
      {{200, 100, 260, 160}, 100, 60, 0, 10, FALSE, 200, 110, 0, 10},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + " scissor " +
                 std::to_string(c.boxScissor.x0));
    _gfx_boxScissor = c.boxScissor;
    // The function changes its arguments in place, so each case works on copies.
    SLONG x = c.x, y = c.y, w = c.w, h = c.h;
    EXPECT_EQ(_gfxClipToScissor(&dp, x, y, w, h), c.bResult);
    EXPECT_EQ(x, c.xr);
    EXPECT_EQ(y, c.yr);
    // Width and height are compared only when something is visible, while x and y are checked for
    // refusals too, such as (200, 0) coming back as (300, 50).
    if (c.bResult) {
      EXPECT_EQ(w, c.wr);
      EXPECT_EQ(h, c.hr);
    }
  }
  SLONG x = 0, y = 0, w = 1, h = 1;
  EXPECT_FALSE(_gfxClipToScissor(nullptr, x, y, w, h));
  gfxDeleteCanvas(pcv);
}

// Binding compares the new draw port with the current state and sends only what differs. The
// scissor is the exception and is reset on each of these binds.
TEST_F(GfxRenderStateTest, MakingTheSameDrawPortCurrentAgainOnlyResetsTheScissor) {
  CCanvas* pcv = gfxCreateRenderCanvas(320, 200, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcv, nullptr);
  CDrawPort dp(pcv);
  // Creating the canvas is recorded as well, so the list is cleared before the binds under test.
  rgfxClearCalls();
  _gfxCurrentDrawPort(&dp);
  _gfxCurrentDrawPort(&dp);
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{
                                 "_gfxCurrentRenderTarget(ptr, -1)",
                                 "_gfxCurrentRenderArea([0 0 320 200], [0 0 320 200])",
                                 "_gfxScissor(0, 0, -1, -1)",
                                 "_gfxScissor(0, 0, -1, -1)",
                             }));
  EXPECT_EQ(_gfx_pdpCurrent, &dp);
  EXPECT_EQ(_gfx_ulCurrentDrawPortID, dp.GetID());
  EXPECT_EQ(_gfx_pcvCurrent, pcv);
  EXPECT_TRUE(_gfx_boxScissor.IsEmpty());
  // A different rectangle of the same canvas binds only the area.
  CDrawPort dpHalf(pcv, Box2l{0, 0, 160, 200});
  rgfxClearCalls();
  _gfxCurrentDrawPort(&dpHalf);
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxCurrentRenderArea([0 0 160 200], [0 0 160 200])",
                                                       "_gfxScissor(0, 0, -1, -1)"}));
  _gfxCurrentDrawPort(nullptr);
  EXPECT_EQ(_gfx_pdpCurrent, nullptr);
  EXPECT_EQ(_gfx_ulCurrentDrawPortID, 0u);
  EXPECT_EQ(_gfx_pcvCurrent, pcv);  // kept
  gfxDeleteCanvas(pcv);
  // Unbinding the draw port kept the canvas as current. Deleting it must clear that pointer, or it
  // would refer to freed memory.
  EXPECT_EQ(_gfx_pcvCurrent, nullptr);
}

TEST_F(GfxRenderStateTest, AnEqualDrawPortMadeCurrentIsTheCurrentOneAndOutlivesTheFirst) {
  CCanvas* pcv = gfxCreateRenderCanvas(320, 200, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcv, nullptr);
  // Declared outside the inner block so that it outlives dpFirst. Both cover the whole canvas and
  // therefore share an ID.
  CDrawPort dpSecond(pcv);
  {
    CDrawPort dpFirst(pcv);
    EXPECT_EQ(dpFirst.GetID(), dpSecond.GetID());
    _gfxCurrentDrawPort(&dpFirst);
    rgfxClearCalls();
    _gfxCurrentDrawPort(&dpSecond);
    EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxScissor(0, 0, -1, -1)"}));  // no re-bind
    // Equal IDs spare the back-end calls, yet the pointer must still move to the new object. If it
    // stayed on dpFirst, it would dangle or be cleared when that one goes out of scope.
    EXPECT_EQ(_gfx_pdpCurrent, &dpSecond);
  }
  // The first one's death leaves the second current.
  EXPECT_EQ(_gfx_pdpCurrent, &dpSecond);
  EXPECT_NE(_gfx_ulCurrentDrawPortID, 0u);
  {
    // A draw port that dies while it is current clears both the pointer and the ID, so nothing
    // refers to the dead local.
    CDrawPort dpTemporary(pcv, Box2l{1, 1, 2, 2});
    _gfxCurrentDrawPort(&dpTemporary);
  }
  EXPECT_EQ(_gfx_pdpCurrent, nullptr);
  EXPECT_EQ(_gfx_ulCurrentDrawPortID, 0u);
  gfxDeleteCanvas(pcv);
}

TEST_F(GfxRenderStateTest, DrawPortsOverCanvasesAndTheirIDs) {
  CCanvas* pcv = gfxCreateRenderCanvas(800, 600, GFX_RGBA8, GFX_D24S8, 0);
  CCanvas* pcvOther = gfxCreateRenderCanvas(800, 600, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcv, nullptr);
  ASSERT_NE(pcvOther, nullptr);
  CDrawPort dp(pcv);
  EXPECT_EQ(dp.GetWidth(), 800);
  EXPECT_EQ(dp.GetHeight(), 600);
  EXPECT_EQ(dp.GetAspectRatio(), 1.3333334f);
  // The corners are given in reverse and reach past the canvas. The logical rectangle is only put
  // in order, while the physical one is also clipped to 0..800 by 0..600.
  CDrawPort dpBox(pcv, Box2l{900, 700, -50, -20});
  EXPECT_EQ(dpBox.dp_boxLogical.x0, -50);
  EXPECT_EQ(dpBox.dp_boxLogical.y0, -20);
  EXPECT_EQ(dpBox.dp_boxLogical.x1, 900);
  EXPECT_EQ(dpBox.dp_boxLogical.y1, 700);
  EXPECT_EQ(dpBox.dp_boxPhysical.x0, 0);
  EXPECT_EQ(dpBox.dp_boxPhysical.y0, 0);
  EXPECT_EQ(dpBox.dp_boxPhysical.x1, 800);
  EXPECT_EQ(dpBox.dp_boxPhysical.y1, 600);
  // Equal fields give equal IDs; another canvas or any other word gives another.
  EXPECT_EQ(CDrawPort(pcv).GetID(), dp.GetID());
  EXPECT_NE(CDrawPort(pcvOther).GetID(), dp.GetID());
  CDrawPort dpMoved(dp);
  // Changing one word by one is enough to change the ID, and it is computed from the present
  // fields rather than carried over by the copy.
  dpMoved.dp_boxPhysical.y1 = 599;
  EXPECT_NE(dpMoved.GetID(), dp.GetID());
  // The ID is the CRC-32 of the canvas's serial and the eight rectangle words, each most
  // significant byte first; zlib's CRC is the reference.
  const ULONG aulWords[9] = {pcv->cv_ulSerial, ULONG(-50), ULONG(-20), 900, 700, 0, 0, 800, 600};
  UBYTE aubBytes[36];
  for (INDEX i = 0; i < 9; i++) {
    for (INDEX j = 0; j < 4; j++) {
      // Shifts of 24, 16, 8 and 0 write the top byte first on any host: 900, which is 0x384,
      // becomes 00 00 03 84.
      aubBytes[i * 4 + j] = UBYTE(aulWords[i] >> (24 - 8 * j));
    }
  }
  EXPECT_EQ(dpBox.GetID(), ULONG(crc32(0, aubBytes, 36)));
  CDrawPort dpEmpty;
  EXPECT_EQ(dpEmpty.dp_pcvCanvas, nullptr);
  EXPECT_EQ(dpEmpty.GetWidth(), 0);
  CDrawPort dpNull = gfxGetCanvasDrawPort(nullptr);
  EXPECT_EQ(dpNull.dp_pcvCanvas, nullptr);
  EXPECT_EQ(dpNull.dp_boxLogical.x1, 0);
  EXPECT_EQ(dpNull.dp_boxPhysical.y1, 0);
  gfxDeleteCanvas(pcv);
  gfxDeleteCanvas(pcvOther);
  gfxDeleteCanvas(nullptr);
}

TEST_F(GfxRenderStateTest, DrawPortShapesOfSeveralScreens) {
  struct Case {
    SLONG w, h;
    BOOL bDual, bTriple, bWide;
  };
  // The ratios are about 2.67 for two screens, 4 for three, 1.78 for a wide one and 1.33 for none
  // of these. A double-width screen does not count as wide, and an empty rectangle answers yes to
  // all three questions.
  const Case aCases[] = {{2048, 768, 1, 0, 0},
                         {3072, 768, 0, 1, 0},
                         {1920, 1080, 0, 0, 1},
                         {1024, 768, 0, 0, 0},
                         {0, 0, 1, 1, 1}};
  for (const Case& c : aCases) {
    CDrawPort dp;
    // The corner is moved off the origin so that the answers must come from the differences of the
    // corners, not from x1 and y1 alone.
    dp.dp_boxLogical = {10, 20, 10 + c.w, 20 + c.h};
    EXPECT_EQ(dp.IsDualHead(), c.bDual) << c.w << " x " << c.h;
    EXPECT_EQ(dp.IsTripleHead(), c.bTriple) << c.w << " x " << c.h;
    EXPECT_EQ(dp.IsWideScreen(), c.bWide) << c.w << " x " << c.h;
  }
}

TEST_F(GfxRenderStateTest, CanvasRecordsAreReleasedByTheBackEndAndFreedByTheLayer) {
  CCanvas* pcv = gfxCreateRenderCanvas(64, 32, GFX_RGBA16F, GFX_DMAIN, 1);
  ASSERT_NE(pcv, nullptr);
  EXPECT_EQ(pcv->GetFormat(), GFX_RGBA16F);
  EXPECT_EQ(pcv->GetCurrentFace(), -1);
  EXPECT_EQ(pcv->GetSwapSpeed(), 0.0f);
  // The recording prints the formats as numbers in the order passed: 228 for GFX_RGBA16F and 236
  // for GFX_DMAIN.
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxNewRenderCanvas(64, 32, 228, 236, 1)"}));
  rgfxClearCalls();
  gfxDeleteCanvas(pcv);
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxReleaseCanvas(ptr)"}));
  // A back-end that declines makes the creation give null.
  rgfxConfig().rgc_ctRenderCanvasFailures = 1;
  EXPECT_EQ(gfxCreateRenderCanvas(64, 32, GFX_RGBA8, GFX_DMAIN, 0), nullptr);
  // Window canvases take the window's client size.
  CWindow* pwnd = wndCreateWindow(CTRect{10, 20, 330, 260}, 0);
  CWindowCanvas* pwc = gfxCreateWindowCanvas(pwnd, GFX_RGBA8);
  ASSERT_NE(pwc, nullptr);
  EXPECT_EQ(pwc->cv_pixWidth, 320);
  EXPECT_EQ(pwc->cv_pixHeight, 240);
  EXPECT_EQ(pwc->wc_pwndWindow, pwnd);
  // Deleted before its window, because the canvas keeps a pointer to it.
  gfxDeleteCanvas(pwc);
  wndDeleteWindow(pwnd);
}

// _gfx_ulCachedMatrices marks which products are up to date. A bind computes the products it needs
// whose bit is clear, sets the bits and sends the result, so whoever writes an input matrix has to
// clear the bits that depend on it.
TEST_F(GfxRenderStateTest, MatrixProductsAreComputedOncePerChange) {
  // P scales by 2, V moves by +1 in x, M moves by +1 in y.
  _gfx_mAdjustedProjection = Matrix44f{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  _gfx_mCurrentView = Matrix34f{1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0};
  _gfx_mCurrentModel = Matrix34f{1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0};
  _gfx_ulCachedMatrices = 0;
  gfxBindMatrix(GFX_MODELVIEWPROJ, 4);
  // Building the model-view-projection goes through the view-projection, so two bits are set: 0x2
  // for that step and 0x4 for the final product.
  EXPECT_EQ(_gfx_ulCachedMatrices, 0x6u);
  // Listed row by row. The projection scales the two translations of 1, so 2 stands at the end of
  // the first and second rows.
  const std::vector<FLOAT> afMVP = {2, 0, 0, 2, 0, 2, 0, 2, 0, 0, 2, 0, 0, 0, 0, 1};
  ASSERT_EQ(rgfxCalls().size(), 1u);
  EXPECT_EQ(rgfxCalls()[0].gc_strArgs, "4, 4, ptr");
  EXPECT_EQ(Floats(rgfxCalls()[0]), afMVP);
  // Without a cleared bit a changed input is not seen: the product is not computed again.
  _gfx_mCurrentModel.m13 = 5;
  gfxBindMatrix(GFX_MODELVIEWPROJ, 4);
  EXPECT_EQ(Floats(rgfxCalls()[1]), afMVP);
  // The model's writer clears 0x1, 0x4 and 0x8; VP is kept, MVP follows the new model.
  _gfx_ulCachedMatrices &= ~0xDu;
  gfxBindMatrix(GFX_MODELVIEWPROJ, 4);
  EXPECT_EQ(Floats(rgfxCalls()[2]), (std::vector<FLOAT>{2, 0, 0, 2, 0, 2, 0, 10, 0, 0, 2, 0, 0, 0, 0, 1}));
  gfxBindMatrix(GFX_MODELVIEW, 0);
  EXPECT_EQ(Floats(rgfxCalls()[3]), (std::vector<FLOAT>{1, 0, 0, 1, 0, 1, 0, 5, 0, 0, 1, 0}));
  // The second bind restored 0x4, and the model-view product then added 0x1, which makes 0x7.
  EXPECT_EQ(_gfx_ulCachedMatrices, 0x7u);
  rgfxClearCalls();
  gfxBindMatrix(GFX_MODEL, 1);
  gfxBindMatrix(GFX_VIEW, 2);
  gfxBindMatrix(GFX_PROJECTION, 3);
  gfxBindMatrix(GfxMatrixType(GFX_MATRIX_MAX), 7);  // acts as the model-view-projection
  // Model and view are sent as 3 rows, the projection and the full product as 4. The first number
  // is the register passed by the caller.
  EXPECT_EQ(rgfxCallTexts(),
            (std::vector<std::string>{
                "_gfxVertexProgramConstants(1, 3, ptr)", "_gfxVertexProgramConstants(2, 3, ptr)",
                "_gfxVertexProgramConstants(3, 4, ptr)", "_gfxVertexProgramConstants(7, 4, ptr)"}));
  EXPECT_EQ(Floats(rgfxCalls()[2])[0], 2.0f);
  EXPECT_EQ(Floats(rgfxCalls()[3])[7], 10.0f);
}

TEST_F(GfxRenderStateTest, GrabbingAndCopyingTheCurrentDrawPortsContent) {
  // Filled with a non-zero value so the test can tell that a grab without a draw port writes
  // zeros.
  SLONG w = 9, h = 9;
  EXPECT_EQ(gfxGrabContent(w, h), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  CCanvas* pcv = gfxCreateRenderCanvas(8, 4, GFX_RGBA8, GFX_D24S8, 0);
  CCanvas* pcvOther = gfxCreateRenderCanvas(8, 4, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcv, nullptr);
  ASSERT_NE(pcvOther, nullptr);
  CDrawPort dp(pcv, Box2l{2, 1, 4, 3});
  CDrawPort dpWhole(pcvOther);
  _gfxCurrentDrawPort(&dp);
  // Four pixels, enough for the 2 by 2 rectangle of dp, with corners (2, 1) and (4, 3).
  rgfxConfig().rgc_aulGrabImage = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  rgfxClearCalls();
  // The returned block belongs to the caller, who frees it with memFree. The size comes back
  // through w and h.
  ULONG* pul = gfxGrabContent(w, h);
  ASSERT_NE(pul, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(pul[0], 0xFF0000FFu);
  EXPECT_EQ(pul[3], 0xFFFFFFFFu);
  memFree(pul);
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxGrabCurrentRenderTarget([2 1 4 3], -1)"}));
  // Another canvas's content is grabbed through its render target, then the current one is back.
  rgfxClearCalls();
  memFree(pcvOther->GetContent());
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxCurrentRenderTarget(ptr, -1)",
                                                       "_gfxGrabCurrentRenderTarget([0 0 8 4], -1)",
                                                       "_gfxCurrentRenderTarget(ptr, -1)"}));
  rgfxClearCalls();
  // Unlike an ordinary repeat of the same draw port, this one must send the area again: switching
  // targets for the other canvas invalidated it, although dp is still the current draw port.
  _gfxCurrentDrawPort(&dp);  // the area is bound again on the restored target
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxCurrentRenderArea([2 1 4 3], [2 1 4 3])",
                                                       "_gfxScissor(0, 0, -1, -1)"}));
  rgfxClearCalls();
  gfxCopyContent(&dpWhole);
  // The source is a part of its canvas and is passed as its rectangle. The destination covers its
  // whole canvas and is passed as the inverted, empty box.
  EXPECT_EQ(rgfxCallTexts(),
            (std::vector<std::string>{"_gfxCopyRenderTarget(ptr, [2 1 4 3], -1, ptr, "
                                      "[2147483647 2147483647 -2147483648 -2147483648], -1)"}));
  rgfxClearCalls();
  // Neither a null draw port nor one without a canvas may reach the back-end.
  gfxCopyContent(nullptr);
  CDrawPort dpNoCanvas;
  gfxCopyContent(&dpNoCanvas);
  EXPECT_TRUE(rgfxCalls().empty());
  _gfxCurrentDrawPort(nullptr);
  gfxDeleteCanvas(pcv);
  gfxDeleteCanvas(pcvOther);
}

TEST_F(GfxRenderStateTest, SubPixelPrecisionIsClampedAndStoredBack) {
  // Pairs of the value set and the value expected afterwards. The range is 0.25 to 4, so 7 becomes
  // 4 and -1 becomes 0.25, while 2 is left alone.
  const FLOAT aafCases[][2] = {{7.0f, 4.0f}, {0.1f, 0.25f}, {2.0f, 2.0f}, {-1.0f, 0.25f}};
  for (const auto& af : aafCases) {
    gfx_fSubPixelPrecision = af[0];
    gfxSubPixelHDR(TRUE);  // no draw port is current: only the clamp
    EXPECT_EQ(gfx_fSubPixelPrecision, af[1]) << af[0];
  }
  EXPECT_TRUE(rgfxCalls().empty());
}

TEST_F(GfxRenderStateTest, SubPixelFrameIsRedirectedAndCopiedBackOnce) {
  CCanvas* pcv = gfxCreateRenderCanvas(100, 50, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcv, nullptr);
  CDrawPort dp(pcv);
  _gfxCurrentDrawPort(&dp);
  gfx_fSubPixelPrecision = 2.0f;
  rgfxClearCalls();
  // The off-screen canvas is the draw port's size times the precision: 100 by 50 at 2 gives 200 by
  // 100. A draw port over it becomes current, so later drawing lands there until the matching end.
  gfxSubPixelHDR(TRUE);
  EXPECT_EQ(
      rgfxCallTexts({"_gfxNewRenderCanvas", "_gfxClear"}),
      (std::vector<std::string>{"_gfxNewRenderCanvas(200, 100, 221, 236, 0)", "_gfxClear(1, 0, 1, 0)"}));
  CCanvas* pcvOff = _gfxGetSubPixelCanvas();
  ASSERT_NE(pcvOff, nullptr);
  ASSERT_NE(_gfx_pdpCurrent, nullptr);
  EXPECT_EQ(_gfx_pdpCurrent->dp_pcvCanvas, pcvOff);
  EXPECT_FALSE(gfxIsHDR());
  rgfxClearCalls();
  gfxSubPixelHDR(FALSE);
  // Both boxes are the inverted, empty one, since each side covers its whole canvas.
  EXPECT_EQ(rgfxCallTexts({"_gfxCopyRenderTarget"}),
            (std::vector<std::string>{
                "_gfxCopyRenderTarget(ptr, [2147483647 2147483647 -2147483648 -2147483648], -1, "
                "ptr, [2147483647 2147483647 -2147483648 -2147483648], -1)"}));
  // The end puts back the caller's own object, so dp must live from the begin to the end.
  EXPECT_EQ(_gfx_pdpCurrent, &dp);
  // A second end, or an end after a begin that found no draw port, does nothing.
  rgfxClearCalls();
  gfxSubPixelHDR(FALSE);
  // A begin without a draw port redirects nothing, and it must also leave nothing for the
  // following end to copy.
  _gfxCurrentDrawPort(nullptr);
  gfxSubPixelHDR(TRUE);
  gfxSubPixelHDR(FALSE);
  EXPECT_TRUE(rgfxCalls().empty());
  EXPECT_EQ(_gfx_pdpCurrent, nullptr);
  // The same size reuses the canvas.
  _gfxCurrentDrawPort(&dp);
  rgfxClearCalls();
  gfxSubPixelHDR(TRUE);
  EXPECT_TRUE(rgfxCallTexts({"_gfxNewRenderCanvas"}).empty());
  // The canvas survives the end of a frame and is kept for the next one, so a steady size costs no
  // new creation.
  EXPECT_EQ(_gfxGetSubPixelCanvas(), pcvOff);
  gfxSubPixelHDR(FALSE);
  // Precision 1 without HDR draws directly and deletes the leftover canvas; the end is a no-op.
  gfx_fSubPixelPrecision = 1.0f;
  rgfxClearCalls();
  gfxSubPixelHDR(TRUE);
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxReleaseCanvas(ptr)"}));
  EXPECT_EQ(_gfxGetSubPixelCanvas(), nullptr);
  EXPECT_EQ(_gfx_pdpCurrent, &dp);
  rgfxClearCalls();
  gfxSubPixelHDR(FALSE);
  EXPECT_TRUE(rgfxCalls().empty());
  _gfxCurrentDrawPort(nullptr);
  gfxDeleteCanvas(pcv);
}

TEST_F(GfxRenderStateTest, HdrNeedsTheBackEndsBitAndFallsBackWithoutAntiAliasing) {
  CCanvas* pcv = gfxCreateRenderCanvas(100, 50, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcv, nullptr);
  CDrawPort dp(pcv);
  _gfxCurrentDrawPort(&dp);
  gfx_bHDRRendering = TRUE;
  conBeginCapture();
  gfxSubPixelHDR(TRUE);  // the back-end lacks 0x2000
  std::string strLog = EndCapture();
  // The request is turned off along with the message, so later frames do not ask again. With HDR
  // refused, no off-screen canvas is made.
  EXPECT_EQ(CountOf(strLog, "HDR rendering is not supported."), 1);
  EXPECT_FALSE(gfx_bHDRRendering);
  EXPECT_EQ(_gfxGetSubPixelCanvas(), nullptr);

  gfx_ulFlags |= GFXF_HDR;
  gfx_bHDRRendering = TRUE;
  gfx_ctAntiAliasingSamples = 4;
  // Only anti-aliased canvases are refused, so the begin can succeed on its second attempt.
  rgfxConfig().rgc_bFailAntiAliasedCanvases = TRUE;
  rgfxClearCalls();
  conBeginCapture();
  gfxSubPixelHDR(TRUE);
  strLog = EndCapture();
  // The last argument is 1 for the anti-aliased attempt and 0 for the retry. The colour format is
  // 228, the half-float one, where the frame without HDR used 221.
  EXPECT_EQ(rgfxCallTexts({"_gfxNewRenderCanvas"}),
            (std::vector<std::string>{"_gfxNewRenderCanvas(100, 50, 228, 236, 1)",
                                      "_gfxNewRenderCanvas(100, 50, 228, 236, 0)"}));
  EXPECT_EQ(CountOf(strLog, "Cannot use anti-aliasing with sub-pixel and/or HDR rendering."), 1);
  EXPECT_TRUE(gfxIsHDR());
  EXPECT_EQ(_gfx_iErrorLevel, 2);
  gfxSubPixelHDR(FALSE);
  // HDR is reported only between begin and end, although the request itself stays on.
  EXPECT_FALSE(gfxIsHDR());
  EXPECT_EQ(_gfx_pdpCurrent, &dp);

  // No canvas at all: the frame is drawn directly at precision 1.
  _gfxDeleteSubPixelCanvas();
  gfx_fSubPixelPrecision = 3.0f;
  // Two failures are enough for both attempts, the anti-aliased one and the plain retry.
  rgfxConfig().rgc_ctRenderCanvasFailures = 2;
  gfxSubPixelHDR(TRUE);
  // The fallback is written back to the setting, so code that reads the precision sees the size
  // really drawn.
  EXPECT_EQ(gfx_fSubPixelPrecision, 1.0f);
  EXPECT_EQ(_gfx_pdpCurrent, &dp);
  EXPECT_FALSE(gfxIsHDR());
  gfxSubPixelHDR(FALSE);
  EXPECT_EQ(_gfx_pdpCurrent, &dp);
  _gfxCurrentDrawPort(nullptr);
  gfxDeleteCanvas(pcv);
}

TEST_F(GfxRenderStateTest, DisplayModeStartReleasesALeftoverOffScreenCanvasThroughItsBackEnd) {
  CCanvas* pcv = gfxCreateRenderCanvas(100, 50, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcv, nullptr);
  CDrawPort dp(pcv);
  _gfxCurrentDrawPort(&dp);
  gfx_fSubPixelPrecision = 2.0f;
  gfxSubPixelHDR(TRUE);
  gfxSubPixelHDR(FALSE);
  // Ending the frame keeps the canvas, and so does deleting the canvas it was copied to. This
  // leftover is what the mode start has to deal with.
  ASSERT_NE(_gfxGetSubPixelCanvas(), nullptr);
  _gfxCurrentDrawPort(nullptr);
  gfxDeleteCanvas(pcv);
  rgfxClearCalls();
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  EXPECT_EQ(_gfxGetSubPixelCanvas(), nullptr);
  const std::vector<std::string> astr = rgfxCallTexts({"_gfxReleaseCanvas", "_gfxStartup_t"});
  // The order is the point: the release must reach the back-end that made the canvas before a
  // start-up sets the device up anew.
  EXPECT_EQ(astr, (std::vector<std::string>{"_gfxReleaseCanvas(ptr)", "_gfxStartup_t(640, 480, 0, 0, 0)"}));
}

TEST_F(GfxRenderStateTest, DrawsRecordTheArraysBoundAtTheDraw) {
  const FLOAT afPositions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The draw uses this copy, so that it can be altered afterwards while afPositions keeps the
  // original values for the comparison.
  FLOAT afLater[9];
  std::memcpy(afLater, afPositions, sizeof(afLater));
  const UWORD auwIndices[3] = {2, 1, 0};
  // 36 bytes are three vertices of three 4-byte floats.
  _gfxBindVertexArray(0, afLater, GFX_FLOAT3, 36, 0);
  _gfxIndexArray(auwIndices, 3, GFX_UWORD);
  _gfxDrawIndices(GFX_TRIANGLES, 1, 3, 0);
  afLater[0] = 9;  // changed after the draw: the recording keeps what was drawn
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawIndices");
  ASSERT_EQ(agc.size(), 1u);
  // The index block comes first, followed by the bound vertex array.
  ASSERT_EQ(agc[0].gc_aaubData.size(), 2u);
  // The 16-bit indices 2, 1, 0 appear as bytes with the low byte first, which assumes a
  // little-endian host.
  EXPECT_EQ(agc[0].gc_aaubData[0], std::vector<UBYTE>({2, 0, 1, 0, 0, 0}));
  ASSERT_EQ(agc[0].gc_aaubData[1].size(), sizeof(afPositions));
  EXPECT_EQ(std::memcmp(agc[0].gc_aaubData[1].data(), afPositions, sizeof(afPositions)), 0);
  EXPECT_EQ(agc[0].gc_strArgs, "153, 1, 3, 0");
}

}  // namespace
}  // namespace gfxtest
