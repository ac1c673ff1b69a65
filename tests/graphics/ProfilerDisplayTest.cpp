// The frame-rate, geometry, frame-rate-graph and profiler displays and the benchmark's summary
// on screen, drawn through the recording back-end: state calls, boxes, the graph's line strip
// and the texts with their positions and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/Profile.h"
#include "Core/Time.h"
#include "GfxFontSupport.h"
#include "graphics/DiagnosticDisplays.h"
#include "startup/Benchmark.h"

namespace gfxtest {
namespace {

// Turns recorded graphics calls back into boxes, line strips and texts, and compares them with
// exact positions, colours and strings. CDiagnosticsFixture gives the display tests a fixed-cell
// font and a hand-driven clock. A test sets global counters or rates, moves the clock with Spend,
// calls one display and reads the recorder. The recorder accumulates, so Clear has to come before
// a draw whose output is checked alone. Display state also lives in globals, so the order of calls
// within a test matters.
struct CBox {
  FLOAT x0, y0, x1, y1;
  COLOR col;
};

// The boxes that gfuGradient3f drew, in order: a quad of four positions and four colours.
std::vector<CBox> DrawnBoxes() {
  // Boxes are recognised by size alone: 48 bytes are four positions of three FLOATs and 16 bytes
  // four colours. Other draws, such as the graph's strip with two FLOATs per vertex, are skipped.
  std::vector<CBox> abox;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
    if (gc.gc_aaubData.size() != 2 || gc.gc_aaubData[0].size() != 48 || gc.gc_aaubData[1].size() != 16)
      continue;
    const std::vector<Vector3f> av = PointsOf(gc.gc_aaubData[0]);
    const std::vector<ULONG> aul = WordsOf(gc.gc_aaubData[1]);
    // Vertices 0 and 2 are opposite corners of the quad, so they give the whole rectangle. Only
    // the first vertex's colour is kept, so a gradient across the box would go unnoticed.
    abox.push_back({av[0].x, av[0].y, av[2].x, av[2].y, aul[0]});
  }
  return abox;
}

class CDiagnosticsFixture : public CGfxDrawFixture {
 protected:
  // The clock starts from m_sqTicks at 1000000000 ticks a second, so one tick is a nanosecond. The
  // calls are cleared last, which keeps those made by creating the font out of a test's results.
  void SetUp() override {
    CGfxDrawFixture::SetUp();
    m_pfnt = static_cast<CFont*>(fntCreateDefaultFont(IDENT()));
    m_fi.SetFont(m_pfnt);
    m_fi.SetFixedWidth(-1);  // the font's 5-pixel cells
    gfuSetCurrentFont(&m_fi);
    timSetTestClocks(TRUE);
    timSetTestTicks(m_sqTicks, 1000000000);
    prf_tmRefreshInterval = 1.0f;
    rgfxRecordTexts();
    rgfxClearCalls();
  }
  // The current font points at the member m_fi, which dies with the fixture, so it is detached
  // before anything else is taken down.
  void TearDown() override {
    gfuSetCurrentFont(nullptr);
    m_fi.SetFont(nullptr);
    m_pfnt = nullptr;
    CGfxDrawFixture::TearDown();
  }
  // Advances the test clock without waiting. The time is rounded to whole ticks, so 0.6 s adds
  // exactly 600000000 even though 0.6 has no exact binary form.
  void Spend(DOUBLE dSeconds) {
    m_sqTicks += SQUAD(std::llround(dSeconds * 1e9));
    timSetTestTicks(m_sqTicks, 1000000000);
  }
  void Clear() {
    rgfxClearCalls();
    rgfxTexts().clear();
  }
  Ptr<CFont> m_pfnt;
  CFontInstance m_fi;
  SQUAD m_sqTicks = 10000000000;  // 10 s: the counter runs long before the first display
};

// Every display starts drawing with the alpha test and the depth buffer off and translucent
// blending, before its first draw.
void ExpectCommonSetUp() {
  const std::vector<std::string> astr = rgfxCallTexts();
  size_t i = 0;
  while (i < astr.size() && astr[i] != "_gfxDisableAlphaTest()") i++;
  // Holds only if two more calls follow the one found, so the reads at i + 1 and i + 2 stay in
  // range. It also fails when the alpha-test call is absent, because i then equals the size.
  // Adding on both sides avoids an unsigned subtraction that could wrap.
  ASSERT_LT(i + 3, astr.size() + 1);
  EXPECT_EQ(astr[i + 1], "_gfxDisableDepthBuffer()");
  EXPECT_EQ(astr[i + 2], "_gfxEnableBlend()");
  // A position of 0 passed to rfind makes it a prefix test, so this rejects every call before the
  // set-up whose name begins with _gfxDraw.
  for (size_t j = 0; j < i; j++) EXPECT_EQ(astr[j].rfind("_gfxDraw", 0), std::string::npos) << astr[j];
}

// The guard-breach warnings printed since conBeginCapture.
INDEX GuardBreachWarnings() {
  // Fetching the text ends the capture, so each count needs its own conBeginCapture beforehand.
  const CStringArray astr = conEndCapture();
  INDEX ct = 0;
  for (INDEX i = 0; i < astr.Count(); i++) {
    if (strHasHead(astr[i].c_str(), "Guard breach in ")) ct++;
  }
  return ct;
}

// Each band includes its lower limit: 60 is still cyan while 59.99 is green, and 20 is yellow
// while 19.9 is pink. NaN must land in the lowest band, as it does when limits are tested with >=,
// since every such comparison with NaN is false.
TEST(ProfilerDisplayColorTest, FrameRatesColourByBands) {
  const struct {
    FLOAT f;
    ULONG ul;
  } acase[] = {{100.0f, 0xFFFFFF},
               {1e9f, 0xFFFFFF},
               {99.9f, 0x00FFFF},
               {60.0f, 0x00FFFF},
               {59.99f, 0x00FF00},
               {30.0f, 0x00FF00},
               {20.0f, 0xFFFF00},
               {19.9f, 0xFF7F7F},
               {10.0f, 0xFF7F7F},
               {9.9f, 0xFF0000},
               {0.0f, 0xFF0000},
               {-5.0f, 0xFF0000},
               {std::numeric_limits<FLOAT>::quiet_NaN(), 0xFF0000},
               {std::numeric_limits<FLOAT>::infinity(), 0xFFFFFF}};
  for (const auto& c : acase) {
    EXPECT_EQ(prfGetFPSColor(c.f), c.ul) << c.f;
  }
}

class ProfilerDisplayFPSTest : public CDiagnosticsFixture {};

// Mode 2 shows the frame time, 1000 / 50 = 20.0ms, and the colour still follows the rate. In mode
// 1 the decimals shrink as the rate grows: 5.00, 9.9, 29.8, then 30 for 29.9. The enlarged scale
// applies at 5 but no longer at 9.9.
TEST_F(ProfilerDisplayFPSTest, TheRateShowsInItsFormatColourAndScale) {
  const struct {
    BOOL bMode;
    FLOAT fFPS;
    const char* strText;
    COLOR col;
    FLOAT fScaleDuringDraw;
  } acase[] = {
      {2, 50.0f, "20.0ms", 0xFF00FF00, 1.0f}, {1, 5.0f, "5.00", 0xFFFF0000, 1.1f},
      {2, 5.0f, "200.0ms", 0xFFFF0000, 1.1f}, {1, 9.9f, "9.9", 0xFFFF0000, 1.0f},
      {1, 29.8f, "29.8", 0xFFFFFF00, 1.0f},   {1, 29.9f, "30", 0xFFFFFF00, 1.0f},
      {3, 144.0f, "144", 0xFFFFFFFF, 1.0f},   {1, 60.0f, "60", 0xFF00FFFF, 1.0f},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strText);
    Clear();
    prf_bShowFPS = c.bMode;
    _gfx_pwcCommon->wc_fSwapSpeed = c.fFPS;
    // The return value is the raw rate even in mode 2, where the text shows milliseconds.
    EXPECT_EQ(prfShowFPS(10, 20), c.fFPS);
    ExpectCommonSetUp();
    ASSERT_EQ(rgfxTexts().size(), 1u);
    const CTextDraw& td = rgfxTexts()[0];
    EXPECT_EQ(td.td_strText, c.strText);
    EXPECT_EQ(td.td_col, c.col);
    EXPECT_EQ(td.td_fX, 10.0f);
    EXPECT_EQ(td.td_fY, 20.0f);
    EXPECT_FLOAT_EQ(td.td_fFontScale, c.fScaleDuringDraw);
    EXPECT_EQ(m_fi.fi_fScale, 1.0f);  // restored
  }
}

TEST_F(ProfilerDisplayFPSTest, NothingIsDrawnWhenOffWithoutRateOrWithoutFont) {
  _gfx_pwcCommon->wc_fSwapSpeed = 50.0f;
  prf_bShowFPS = 0;
  EXPECT_EQ(prfShowFPS(0, 0), 0.0f);
  prf_bShowFPS = 1;
  // The display is switched on here, so only the unusable rate can stop it. NaN needs its own case
  // because a plain test for f <= 0 would let it through.
  for (FLOAT f : {0.0f, -3.0f, std::numeric_limits<FLOAT>::quiet_NaN()}) {
    _gfx_pwcCommon->wc_fSwapSpeed = f;
    EXPECT_EQ(prfShowFPS(0, 0), 0.0f);
  }
  EXPECT_TRUE(rgfxCallTexts().empty());
  // With a valid rate and the display on, the missing font is the only reason left to draw
  // nothing.
  _gfx_pwcCommon->wc_fSwapSpeed = 5.0f;
  conBeginCapture();
  gfuSetCurrentFont(nullptr);
  EXPECT_EQ(prfShowFPS(0, 0), 0.0f);
  EXPECT_EQ(prfShowFPS(0, 0), 0.0f);
  EXPECT_EQ(GuardBreachWarnings(), 1);  // reported once
  EXPECT_TRUE(rgfxTexts().empty());
}

class ProfilerDisplayGeometryTest : public CDiagnosticsFixture {};

// Rates are divided by the elapsed time and histogram entries by the frames: 3000000 / 1.1 s gives
// 2.73 M, and 40 triangles in 4 batches over two frames give 20 and 2. Even histogram slots hold
// triangles and odd ones batches, so slots 12 and 13 fill the last row.
TEST_F(ProfilerDisplayGeometryTest, ValuesAppearAfterTheSecondRefreshInTheirPanel) {
  prf_bShowGeomteryInfo = TRUE;
  prfShowGeometryInfo(100, 50);  // the first refresh only starts the interval
  EXPECT_TRUE(rgfxTexts().empty());
  gfx_ctTriangles = 3000000;
  gfx_ctVertices = 6000000;
  prf_aiBatchHistogram[0] = 40;
  prf_aiBatchHistogram[1] = 4;
  prf_aiBatchHistogram[12] = 20000;
  prf_aiBatchHistogram[13] = 10;
  // Half a second is below the one-second refresh interval, so this call counts as a frame but
  // shows no values yet.
  Spend(0.5);
  prfShowGeometryInfo(100, 50);
  EXPECT_TRUE(rgfxTexts().empty());
  Spend(0.6);
  Clear();
  prfShowGeometryInfo(100, 50);  // 1.1 s and two frames since the first refresh
  ExpectCommonSetUp();
  ASSERT_EQ(rgfxTexts().size(), 1u);
  EXPECT_EQ(
      rgfxTexts()[0].td_strText,
      "  2.73 M Triangles/sec\n  5.45 M Vertices /sec\n\nsize   batches  triangles\n"
      "<30         2        20\n 30-64      0         0\n 65-119     0         0\n120-249     0         0\n"
      "250-499     0         0\n500-999     0         0\n   >999     5     10000\n");
  EXPECT_EQ(rgfxTexts()[0].td_col, 0xFF00FF00);
  EXPECT_EQ(rgfxTexts()[0].td_fX, 100.0f);
  // The 25 x 11 character panel of 5 x 9 cells behind it.
  const std::vector<CBox> abox = DrawnBoxes();
  ASSERT_EQ(abox.size(), 1u);
  EXPECT_EQ(abox[0].x0, 98.0f);
  EXPECT_EQ(abox[0].y0, 48.0f);
  EXPECT_EQ(abox[0].x1, 98.0f + 125.0f + 4.0f);
  EXPECT_EQ(abox[0].y1, 48.0f + 99.0f + 4.0f);
  EXPECT_EQ(abox[0].col, 0x551F1F1Fu);
  // A refresh also zeroes the counters, so the next interval does not count the same triangles
  // again.
  EXPECT_EQ(gfx_ctTriangles, 0);
  EXPECT_EQ(prf_aiBatchHistogram[12], 0);
}

// Clearing while off keeps totals from piling up over a long hidden period. The 2 s step passes
// the refresh interval on each call, yet the rate stays 0 and nothing is drawn.
TEST_F(ProfilerDisplayGeometryTest, WhileOffTheCountersAreClearedEveryCall) {
  prf_bShowGeomteryInfo = FALSE;
  for (INDEX i = 0; i < 3; i++) {
    gfx_ctTriangles = 500;
    gfx_ctVertices = 700;
    prf_aiBatchHistogram[3] = 9;
    Spend(2.0);
    prfShowGeometryInfo(0, 0);
    EXPECT_EQ(gfx_ctTriangles, 0);
    EXPECT_EQ(gfx_ctVertices, 0);
    EXPECT_EQ(prf_aiBatchHistogram[3], 0);
    EXPECT_EQ(prf_fMTrianglesPerSec, 0.0f);
  }
  EXPECT_TRUE(rgfxCallTexts().empty());
}

class ProfilerDisplayGraphTest : public CDiagnosticsFixture {
 protected:
  // One frame of the graph in a 12 x 12 box (10 columns) a sampling interval after the last.
  void GraphFrame(FLOAT fFPS) {
    _gfx_pwcCommon->wc_fSwapSpeed = fFPS;
    // 1.5 s exceeds the refresh interval of 1 s, so every call takes a sample. Clearing just
    // before the draw leaves only this frame in the recorder.
    Spend(1.5);
    Clear();
    prfShowFPSGraph(Box2l{0, 0, 12, 12});
  }
  static std::vector<CGfxCall> Strips() {
    std::vector<CGfxCall> agc;
    for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
      // Two FLOATs and a colour per vertex (borders are drawn with other arrays).
      if (gc.gc_strArgs.rfind(std::to_string(INDEX(GFX_LINESTRIP)) + ",", 0) == 0 &&
          gc.gc_aaubData.size() == 2 && gc.gc_aaubData[0].size() == 2 * gc.gc_aaubData[1].size()) {
        agc.push_back(gc);
      }
    }
    return agc;
  }
};

TEST_F(ProfilerDisplayGraphTest, TheNewestSampleIsAtTheRightAndZeroSamplesAreInvisible) {
  prf_bShowFPSGraph = TRUE;
  GraphFrame(40.0f);  // the first sampling starts the interval: index 1
  EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
  GraphFrame(50.0f);  // index 2, still warming up
  EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
  GraphFrame(60.0f);  // index 3: drawn
  ExpectCommonSetUp();
  const std::vector<CGfxCall> agc = Strips();
  ASSERT_EQ(agc.size(), 1u);
  EXPECT_EQ(agc[0].gc_strArgs, std::to_string(INDEX(GFX_LINESTRIP)) + ", 9, 0");
  ASSERT_EQ(agc[0].gc_aaubData.size(), 2u);
  const std::vector<FLOAT> af = FloatsOf(agc[0].gc_aaubData[0]);
  const std::vector<ULONG> aul = WordsOf(agc[0].gc_aaubData[1]);
  ASSERT_EQ(af.size(), 20u);
  ASSERT_EQ(aul.size(), 10u);
  // Samples 50 (index 2) and 60 (index 3): avg 55, the curve spans 27.5 .. 82.5 over 8 pixels.
  EXPECT_EQ(af[0], 10.0f);
  // The span runs from half to one and a half times the average. For 60 this gives y = 10 - 32.5 *
  // 8 / 55, about 5.27, and for 50 about 6.73, so higher rates lie nearer the top. The first
  // frame's 40 is not part of the average.
  EXPECT_FLOAT_EQ(af[1], 10.0f - (60.0f - 27.5f) * (8.0f / 55.0f));
  EXPECT_EQ(aul[0], 0xC000FFFFu);
  EXPECT_EQ(af[2], 9.0f);
  EXPECT_FLOAT_EQ(af[3], 10.0f - (50.0f - 27.5f) * (8.0f / 55.0f));
  EXPECT_EQ(aul[1], 0xC000FF00u);
  for (size_t i = 2; i < 10; i++) {
    EXPECT_EQ(af[2 * i], FLOAT(10 - i));
    EXPECT_EQ(af[2 * i + 1], 10.0f);   // on the bottom line
    EXPECT_EQ(aul[i] >> 24, 0u) << i;  // invisible
  }
  const std::vector<std::string> astrBinds = rgfxCallTexts({"_gfxBindVertexArray"});
  // Ten vertices take 80 bytes of positions at a stride of 8 and 40 bytes of colours at a stride
  // of 4.
  for (const std::string& str :
       {"_gfxBindVertexArray(0, ptr, " + std::to_string(INDEX(GFX_FLOAT2)) + ", 80, 8)",
        "_gfxBindVertexArray(3, ptr, " + std::to_string(INDEX(GFX_UBYTE4N)) + ", 40, 4)"}) {
    EXPECT_NE(std::find(astrBinds.begin(), astrBinds.end(), str), astrBinds.end()) << str;
  }
  // The graph's vertices are given up after the draw: they are unbound first.
  const std::vector<std::string> astrCalls = rgfxCallTexts();
  const auto itStrip = std::find(astrCalls.begin(), astrCalls.end(), agc[0].Text());
  ASSERT_NE(itStrip, astrCalls.end());
  ASSERT_NE(itStrip + 1, astrCalls.end());
  EXPECT_EQ(itStrip[1], "_gfxUnbindVertexBuffers()");
  // Labels: max, avg and min over the positive samples.
  ASSERT_EQ(rgfxTexts().size(), 3u);
  EXPECT_EQ(rgfxTexts()[0].td_strText, "60");
  EXPECT_EQ(rgfxTexts()[0].td_col, 0xFF00FFFFu);
  EXPECT_EQ(rgfxTexts()[0].td_fY, 2.0f);
  EXPECT_EQ(rgfxTexts()[1].td_strText, "55");
  EXPECT_EQ(rgfxTexts()[2].td_strText, "50");
  EXPECT_EQ(rgfxTexts()[2].td_fY, 1.0f);  // 12 - 2 - 9
  // Background and border.
  const std::vector<CBox> abox = DrawnBoxes();
  ASSERT_EQ(abox.size(), 1u);
  EXPECT_EQ(abox[0].x1, 12.0f);
  EXPECT_EQ(abox[0].col, 0x40000000u);
}

// An average of 0 would make the curve's span 0, and scaling by it would divide by zero. The
// equality test on y also catches NaN, which equals nothing.
TEST_F(ProfilerDisplayGraphTest, WithoutAPositiveSampleEveryColumnLiesOnTheBottomLine) {
  prf_bShowFPSGraph = TRUE;
  for (INDEX i = 0; i < 5; i++) GraphFrame(0.0f);
  const std::vector<CGfxCall> agc = Strips();
  ASSERT_EQ(agc.size(), 1u);
  const std::vector<FLOAT> af = FloatsOf(agc[0].gc_aaubData[0]);
  for (size_t i = 0; i < af.size(); i += 2) {
    EXPECT_EQ(af[i + 1], 10.0f) << i;
    EXPECT_FALSE(std::isnan(af[i]));
  }
  EXPECT_TRUE(rgfxTexts().empty());  // no labels without an average
}

TEST_F(ProfilerDisplayGraphTest, BoxesUnderThreePixelsDrawNothingAndSwitchingOffWarmsUpAgain) {
  prf_bShowFPSGraph = TRUE;
  for (const Box2l& box : {Box2l{0, 0, 2, 50}, Box2l{0, 0, 50, 2}, Box2l{10, 10, 0, 0}}) {
    // Four calls are more than the three a fresh graph needs before it draws, so the empty result
    // comes from the box size and not from warming up.
    for (INDEX i = 0; i < 4; i++) {
      Spend(1.5);
      prfShowFPSGraph(box);
    }
  }
  EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
  for (INDEX i = 0; i < 4; i++) GraphFrame(30.0f);
  EXPECT_EQ(Strips().size(), 1u);
  // Without a font the graph draws nothing and says so once.
  gfuSetCurrentFont(nullptr);
  conBeginCapture();
  GraphFrame(30.0f);
  GraphFrame(30.0f);
  EXPECT_EQ(GuardBreachWarnings(), 1);
  EXPECT_TRUE(rgfxCallTexts().empty());
  gfuSetCurrentFont(&m_fi);
  prf_bShowFPSGraph = FALSE;
  GraphFrame(30.0f);
  prf_bShowFPSGraph = TRUE;
  GraphFrame(30.0f);  // sampling starts again; the index goes on where it was
  GraphFrame(30.0f);
  // Two frames after switching back on already give a strip, where a fresh graph needed three.
  EXPECT_EQ(Strips().size(), 1u);
}

class ProfilerDisplayProfilerTest : public CDiagnosticsFixture {
 protected:
  void SetUp() override {
    CDiagnosticsFixture::SetUp();
    prf_bShowProfiler = TRUE;
    prf_bAutoFreezeProfiler = FALSE;
    prf_bFrozenProfiler = FALSE;
    _prf_ctFramesDelta = 30;
    // In nanosecond ticks this is 20 ms, from which the header derives 1000 / 20 = 50.0 FPS.
    _prf_sqFramesTime = 20000000;       // 20 ms
    _prf_sqProfilerOverhead = 1000000;  // 1 ms
  }
  void TearDown() override {
    prf_bShowProfiler = FALSE;
    CDiagnosticsFixture::TearDown();
  }
};

// The box is 480 pixels wide and starts at 40, yet the header's text is at 4 and its box ends at
// 480: coordinates are relative to a draw port of the profiler's own, which must be popped
// afterwards. While frozen, the new frame count of 99 stays hidden; it appears on the first draw
// after unfreezing.
TEST_F(ProfilerDisplayProfilerTest, AFrozenProfilerKeepsItsHeaderAndTheOffsetIsNeverNegative) {
  prf_iLineOffset = -3;
  prfShowProfiler(Box2l{40, 40, 520, 440});
  EXPECT_EQ(prf_iLineOffset, 0);
  ExpectCommonSetUp();
  ASSERT_GE(rgfxTexts().size(), 1u);
  const std::string strHeader = "30 frame(s) took 1.0 sec (20.0 ms, 50.0 FPS)\n (~1 ms profiler overhead)";
  EXPECT_EQ(rgfxTexts()[0].td_strText, strHeader);
  EXPECT_EQ(rgfxTexts()[0].td_fX, 4.0f);
  EXPECT_EQ(rgfxTexts()[0].td_fY, 5.0f);
  EXPECT_EQ(rgfxTexts()[0].td_col, 0xFFFFFF7Fu);
  // The header's box over the profiler's width: two lines of 9 pixels and 9 more.
  const std::vector<CBox> abox = DrawnBoxes();
  ASSERT_GE(abox.size(), 1u);
  EXPECT_EQ(abox[0].x1, 480.0f);
  EXPECT_EQ(abox[0].y1, 27.0f);
  EXPECT_EQ(abox[0].col, 0x50202020u);
  EXPECT_EQ(gfxGetCurrentDrawPort(), _gfx_pwcCommon->cv_pdpDrawPort);  // popped again

  prf_bFrozenProfiler = TRUE;
  _prf_ctFramesDelta = 99;
  Clear();
  prfShowProfiler(Box2l{40, 40, 520, 440});
  ASSERT_GE(rgfxTexts().size(), 1u);
  EXPECT_EQ(rgfxTexts()[0].td_strText, strHeader);
  prf_bFrozenProfiler = FALSE;
  Clear();
  prfShowProfiler(Box2l{40, 40, 520, 440});
  ASSERT_GE(rgfxTexts().size(), 1u);
  EXPECT_EQ(rgfxTexts()[0].td_strText.rfind("99 frame(s)", 0), 0u);
}

TEST_F(ProfilerDisplayProfilerTest, FreezingFollowsThePauseOnlyWhenAsked) {
  // Without a simulation the game counts as paused.
  prfShowProfiler(Box2l{0, 0, 300, 300});
  EXPECT_FALSE(prf_bFrozenProfiler);
  prf_bAutoFreezeProfiler = TRUE;
  prfShowProfiler(Box2l{0, 0, 300, 300});
  EXPECT_TRUE(prf_bFrozenProfiler);
}

// A width of 0 and a scale of 0.01, which shrinks the 5 x 9 cell below one pixel, are tried
// separately. The scale stays small for the geometry calls, whose non-zero rates give them
// something to show. Four calls produce two warnings, so each display reports only its first
// failure.
TEST_F(ProfilerDisplayProfilerTest, AFontWithoutWidthOrHeightDrawsNothing) {
  conBeginCapture();
  m_fi.SetFixedWidth(0);
  prfShowProfiler(Box2l{0, 0, 300, 300});
  m_fi.SetFixedWidth(-1);
  m_fi.fi_fScale = 0.01f;
  prfShowProfiler(Box2l{0, 0, 300, 300});
  prf_bShowGeomteryInfo = TRUE;
  prf_fMTrianglesPerSec = 1.0f;
  prf_fMVerticesPerSec = 1.0f;
  prf_aiBatchHistogram[0] = 0;
  prfShowGeometryInfo(0, 0);
  prfShowGeometryInfo(0, 0);
  EXPECT_TRUE(rgfxCallTexts().empty());
  EXPECT_TRUE(rgfxTexts().empty());
  EXPECT_EQ(GuardBreachWarnings(), 2);  // once for each display
}

class FrameBenchmarkOnScreenTest : public CDiagnosticsFixture {};

// Two ticks 0.02 s apart give the 50 FPS in the report. The run is asserted before the null draw
// port is tried, so that case cannot pass merely because the benchmark is idle. The last call
// shows that the report flag alone also suppresses drawing.
TEST_F(FrameBenchmarkOnScreenTest, TheRunningSummaryIsDrawnOnlyWhileRunningAndAsked) {
  CDrawPort* pdp = _gfx_pwcCommon->cv_pdpDrawPort;
  bmkShowProgress(pdp);  // not running
  bmkStartBenchmarking(0.0f, 0.0f);
  timSetTestUptime(Time::FromSeconds(1.0f));
  bmkStartBenchmarking(0.0f, 0.0f);
  bmkTick();
  ASSERT_TRUE(bmkIsRunning());
  Spend(0.02);
  bmkTick();
  bmkShowProgress(nullptr);
  EXPECT_TRUE(rgfxCallTexts().empty());
  bmkShowProgress(pdp);
  ExpectCommonSetUp();
  ASSERT_EQ(rgfxTexts().size(), 1u);
  EXPECT_EQ(rgfxTexts()[0].td_strText, bmkReport().c_str());
  EXPECT_EQ(rgfxTexts()[0].td_strText.rfind("FPS: 50\n", 0), 0u);
  EXPECT_EQ(rgfxTexts()[0].td_fX, 64.0f);
  EXPECT_EQ(rgfxTexts()[0].td_fY, 8.0f);
  EXPECT_EQ(rgfxTexts()[0].td_col, 0xFF7FFF7Fu);
  Clear();
  bmk_bOnScreenReport = FALSE;
  bmkShowProgress(pdp);
  EXPECT_TRUE(rgfxCallTexts().empty());
  EXPECT_TRUE(rgfxTexts().empty());
}

}  // namespace
}  // namespace gfxtest
