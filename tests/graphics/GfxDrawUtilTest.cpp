// The drawing utilities over the recording back-end: the point threshold, dash patterns and
// their uploads (again after a display-mode restart), borders, clears, gradient corners,
// textured and rotated quads, fills and checkerboards.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GfxFontSupport.h"
#include "graphics/Shape.h"

namespace gfxtest {
namespace {

// Calls the drawing helpers and reads back what the recording back-end kept: the texts of the
// calls and a copy of the bytes of each vertex array used by a draw. The copies can be read after
// a helper has returned, when its own arrays may be gone. The log keeps growing until
// rgfxClearCalls, so a test clears it before a step whose calls it counts, above all in loops that
// use OnlyDraw. The current draw port, the simple shader and the uploaded dash pattern are shared
// state that carries over from one helper call to the next.
class GfxDrawUtilTest : public CGfxDrawFixture {};

// The arrays of the only draw recorded.
std::vector<std::vector<UBYTE>> OnlyDraw() {
  // The arrays come in slot order, positions first. The size check is non-fatal, so the return has
  // to cope with no draw at all and gives an empty list; callers check the size or use at().
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  EXPECT_EQ(agc.size(), 1u);
  return agc.empty() ? std::vector<std::vector<UBYTE>>() : agc[0].gc_aaubData;
}

TEST_F(GfxDrawUtilTest, PointsAboveTheThresholdAreDrawn) {
  // The threshold itself is excluded. The NaN case below holds because every ordered comparison
  // with NaN is false, so the test has to be written as "draw if above", not "skip if at or
  // below".
  gfuDrawPoint3f(Vector3f{1, 2, 3}, 0xFF00FF00, 0.0001f);
  gfuDrawPoint3f(Vector3f{1, 2, 3}, 0xFF00FF00, 0.0f);
  gfuDrawPoint3f(Vector3f{1, 2, 3}, 0xFF00FF00, std::nanf(""));
  EXPECT_TRUE(rgfxCalls().empty());
  gfuDrawPoint3f(Vector3f{1, 2, 3}, 0xFF00FF00, 0.00011f);
  // The full call sequence is fixed: arrays are unbound before the shader is set up and again
  // after the draw, so no pointer to the helper's point stays bound.
  EXPECT_EQ(rgfxCallTexts(),
            (std::vector<std::string>{
                "_gfxPointSize(0.00011)", "_gfxUnbindVertexBuffers()", "_gfxBindVertexProgram(1)",
                "_gfxBindPixelProgram(2)", "_gfxVertexProgramConstants(1, 5, ptr)",
                "_gfxPixelProgramConstants(0, 1, ptr)", "_gfxBindVertexArray(0, ptr, 135, 12, 12)",
                "_gfxDrawVertices(150, 1, 0)", "_gfxUnbindVertexBuffers()"}));
  EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS);
  EXPECT_EQ(gfu_colCurrentConstant, 0xFF00FF00u);
  const std::vector<Vector3f> av = PointsOf(OnlyDraw()[0]);
  // Fatal, so the element access below cannot go out of range.
  ASSERT_EQ(av.size(), 1u);
  EXPECT_EQ(av[0].z, 3.0f);
}

TEST_F(GfxDrawUtilTest, SolidLinesUseNoTexture) {
  // One array, positions only, is expected: without a dash pattern there is nothing for texture
  // coordinates to address.
  gfuDrawLine3f(Vector3f{0, 0, 0}, Vector3f{10, 5, 1}, 0xFFFF0000, GFU_LINE_SOLID);
  EXPECT_TRUE(rgfxCallsOf("_gfxBindTexture").empty());
  EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}), (std::vector<std::string>{"_gfxDrawVertices(151, 1, 0)"}));
  EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS);
  const std::vector<std::vector<UBYTE>> aaub = OnlyDraw();
  ASSERT_EQ(aaub.size(), 1u);
  EXPECT_EQ(PointsOf(aaub[0])[1].x, 10.0f);
}

TEST_F(GfxDrawUtilTest, EachDashPatternIsUploadedOnceAndAgainAfterAModeRestart) {
  // Its nibbles are F 0 F 0 F 0 0 F, which differ when read backwards, so an upload with reversed
  // bit order would fail.
  const ULONG ulPattern = 0xF0F0F00F;
  gfuDrawLine3f(Vector3f{0, 0, 0}, Vector3f{64, 0, 0}, 0xFFFFFFFF, ulPattern);
  std::vector<CGfxCall> agc = rgfxCallsOf("_gfxUploadTexture");
  ASSERT_EQ(agc.size(), 1u);
  EXPECT_EQ(agc[0].gc_strArgs, std::to_string(gfx_hLinePatternTexture) + ", ptr, 221, 0, 15, 0, 0");
  const std::vector<ULONG> aulTexels = WordsOf(agc[0].gc_aaubData.at(0));
  ASSERT_EQ(aulTexels.size(), 32u);
  for (INDEX i = 0; i < 32; i++) {
    // Bit 31 is the first texel and bit 0 the last: texels 0 to 3 are on, 4 to 7 off, 20 to 27 off
    // and 28 to 31 on.
    EXPECT_EQ(aulTexels[i], (ulPattern >> (31 - i)) & 1 ? 0xFFFFFFFFu : 0u) << i;
  }
  EXPECT_EQ(
      rgfxCallTexts({"_gfxBindTexture", "_gfxTextureWrapping", "_gfxTextureFiltering"}),
      (std::vector<std::string>{"_gfxBindTexture(0, " + std::to_string(gfx_hLinePatternTexture) + ")",
                                "_gfxTextureWrapping(0, 80, 80, 80)", "_gfxTextureFiltering(0, 200, 1, 0)"}));
  EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS_TEX);
  // A solid line between two dashed ones with the same pattern changes nothing.
  gfuDrawLine3f(Vector3f{0, 0, 0}, Vector3f{64, 0, 0}, 0xFFFFFFFF, GFU_LINE_SOLID);
  // Lines and borders share one pattern texture, so a border with the pattern already loaded must
  // not upload it again.
  gfuDrawBorder3f(Box3f{0, 0, 0, 10, 10, 0}, 0xFFFFFFFF, ulPattern);
  EXPECT_EQ(rgfxCallsOf("_gfxUploadTexture").size(), 1u);
  // A different pattern replaces the one in the texture. The log has not been cleared, so the
  // count is the total, 2.
  gfuDrawLine3f(Vector3f{0, 0, 0}, Vector3f{64, 0, 0}, 0xFFFFFFFF, 0x0000FFFF);
  EXPECT_EQ(rgfxCallsOf("_gfxUploadTexture").size(), 2u);
  // A new display mode makes a new, empty texture: the pattern goes up again.
  gfxStopDisplayMode();
  // The following line uses the pattern uploaded last, so remembering that pattern across the
  // restart would wrongly skip the upload.
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  // Drops the calls made by the restart itself, leaving only the upload caused by the line.
  rgfxClearCalls();
  gfuDrawLine3f(Vector3f{0, 0, 0}, Vector3f{64, 0, 0}, 0xFFFFFFFF, 0x0000FFFF);
  EXPECT_EQ(rgfxCallsOf("_gfxUploadTexture").size(), 1u);
}

TEST_F(GfxDrawUtilTest, ThePatternThatAllTexelsAreOffIsUploadedToo) {
  // Pattern 0 equals the value a zero-initialised "last pattern" would hold, so it is the one that
  // could be mistaken for already uploaded.
  gfuDrawLine3f(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, 0xFFFFFFFF, 0);
  ASSERT_EQ(rgfxCallsOf("_gfxUploadTexture").size(), 1u);
  EXPECT_EQ(WordsOf(rgfxCallsOf("_gfxUploadTexture")[0].gc_aaubData.at(0)), std::vector<ULONG>(32, 0u));
}

TEST_F(GfxDrawUtilTest, DashesRunAlongTheLongerExtent) {
  // One repeat is 32 units, measured along the larger of the x and y extents. From (0, 0) to (64,
  // 16) that is 64 / 32 = 2; from (5, 100) to (9, 4) the extents are 4 and 96, giving 3. Depth
  // does not count, so a line along z alone gets 0.
  struct Case {
    Vector3f vFrom, vTo;
    FLOAT fU;
  };
  const Case acase[] = {
      {{0, 0, 0}, {64, 16, 0}, 2.0f}, {{5, 100, 0}, {9, 4, 0}, 3.0f}, {{0, 0, 0}, {0, 0, 50}, 0.0f}};
  for (const Case& c : acase) {
    // OnlyDraw expects a single draw, so the draw of the previous case has to go first.
    rgfxClearCalls();
    gfuDrawLine3f(c.vFrom, c.vTo, 0xFFFFFFFF, 0xFF00FF00);
    const std::vector<std::vector<UBYTE>> aaub = OnlyDraw();
    ASSERT_EQ(aaub.size(), 2u);
    // Two floats per vertex: the start is at (0, 0) and the end at (fU, 0).
    EXPECT_EQ(FloatsOf(aaub[1]), (std::vector<FLOAT>{0, 0, c.fU, 0}));
  }
}

TEST_F(GfxDrawUtilTest, BordersGoRoundTheRectangleAndBack) {
  // Four joined segments need five points, the last repeating the first. The depth follows y: the
  // two corners at y = 2 take z 3 and those at y = 10 take z 4.
  gfuDrawBorder3f(Box3f{1, 2, 3, 65.5f, 10, 4}, 0xFFFFFFFF, 0xF0F0F0F0);
  EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}), (std::vector<std::string>{"_gfxDrawVertices(152, 4, 0)"}));
  const std::vector<std::vector<UBYTE>> aaub = OnlyDraw();
  ASSERT_EQ(aaub.size(), 2u);
  const std::vector<Vector3f> av = PointsOf(aaub[0]);
  ASSERT_EQ(av.size(), 5u);
  const FLOAT afExpected[5][3] = {{1, 2, 3}, {65.5f, 2, 3}, {65.5f, 10, 4}, {1, 10, 4}, {1, 2, 3}};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(av[i].x, afExpected[i][0]);
    EXPECT_EQ(av[i].y, afExpected[i][1]);
    EXPECT_EQ(av[i].z, afExpected[i][2]);
  }
  // The whole part of 64.5 is 64: two repeats.
  EXPECT_EQ(FloatsOf(aaub[1]), (std::vector<FLOAT>{0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
}

TEST_F(GfxDrawUtilTest, ClearsPassTheColourBufferAndTheRectangle) {
  gfuClear(0x11223344);
  gfuClearRect(1, 2, 3, 4, 0x55667788);
  // The decimal arguments are the colours passed in, 0x11223344 and 0x55667788; the rectangle goes
  // through unchanged and in the same order.
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxClear(1, 287454020, 0, 0)",
                                                       "_gfxClearRect(1, 1, 2, 3, 4, 1432778632, 0, 0)"}));
}

TEST_F(GfxDrawUtilTest, GradientCornersTakeTheirColours) {
  // Colours are given row by row but the vertices run round the quad, so the second and fourth
  // colour change places on the way. Depth follows x here: the left corners get 1 and the right
  // ones 2.
  gfuGradient3f(Box3f{10, 20, 1, 30, 40, 2}, 0xA1, 0xB2, 0xC3, 0xD4);  // TL, TR, BL, BR
  const std::vector<std::vector<UBYTE>> aaub = OnlyDraw();
  ASSERT_EQ(aaub.size(), 2u);
  EXPECT_EQ(FloatsOf(aaub[0]), (std::vector<FLOAT>{10, 20, 1, 10, 40, 1, 30, 40, 2, 30, 20, 2}));
  EXPECT_EQ(WordsOf(aaub[1]), (std::vector<ULONG>{0xA1, 0xC3, 0xD4, 0xB2}));  // TL, BL, BR, TR
  EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS_COL);
  EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}), (std::vector<std::string>{"_gfxDrawVertices(156, 1, 0)"}));
}

TEST_F(GfxDrawUtilTest, TexturedPartsTakeThreeTextureComponentsAndCornerColours) {
  CStaticTexture tex;
  tex.Prepare(4, 4, TXF_A8, 0);
  // The texels themselves play no part in the checks; the texture only needs a handle to bind.
  const ULONG aul[16] = {};
  tex.SetContent(aul);
  // Creating and filling the texture makes calls of its own, which must not mix with those of the
  // draw.
  rgfxClearCalls();
  const COLOR acol[4] = {1, 2, 3, 4};
  // The colours go to the vertices in array order, without the swap that gfuGradient3f does. The
  // two depths alternate round the quad, 5, 6, 5, 6, and the third texture component does the same
  // with 0 and 0.25.
  gfuPutGradientTexturePart3f(&tex, Box3f{0, 0, 5, 8, 8, 6}, Box3f{0, 0, 0, 1, 0.5f, 0.25f}, acol);
  EXPECT_EQ(rgfxCallTexts({"_gfxBindTexture"}),
            (std::vector<std::string>{"_gfxBindTexture(0, " + std::to_string(tex.GetHandle()) + ")"}));
  const std::vector<std::vector<UBYTE>> aaub = OnlyDraw();
  ASSERT_EQ(aaub.size(), 3u);
  EXPECT_EQ(FloatsOf(aaub[0]), (std::vector<FLOAT>{0, 0, 5, 0, 8, 6, 8, 8, 5, 8, 0, 6}));
  EXPECT_EQ(FloatsOf(aaub[1]), (std::vector<FLOAT>{0, 0, 0, 0, 0.5f, 0.25f, 1, 0.5f, 0, 1, 0, 0.25f}));
  EXPECT_EQ(WordsOf(aaub[2]), (std::vector<ULONG>{1, 2, 3, 4}));
  EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS_TEX_COL);
}

TEST_F(GfxDrawUtilTest, RotatedTexturesMirrorBySignAndKeepTheirShape) {
  // The sign of a size affects only the texture coordinates: a width of -8 swaps left and right, a
  // height of -4 swaps top and bottom. A width of 0 has no sign, so each horizontal coordinate
  // falls on the middle, 0.5.
  struct Case {
    FLOAT fW, fH;
    std::vector<FLOAT> afTex;
  };
  const Case acase[] = {{8, 4, {0, 0, 0, 1, 1, 1, 1, 0}},
                        {-8, 4, {1, 0, 1, 1, 0, 1, 0, 0}},
                        {8, -4, {0, 1, 0, 0, 1, 0, 1, 1}},
                        {0, 4, {0.5f, 0, 0.5f, 1, 0.5f, 1, 0.5f, 0}}};
  for (const Case& c : acase) {
    // Gives each case its own label: 84, -76, 76 and 4.
    SCOPED_TRACE(c.fW * 10 + c.fH);
    rgfxClearCalls();
    gfuPutRotatedTexture(nullptr, Vector2f{100, 50}, c.fW, c.fH, 0.0f, 0xFF0000FF);
    const std::vector<std::vector<UBYTE>> aaub = OnlyDraw();
    ASSERT_EQ(aaub.size(), 3u);
    // The positions use the absolute size, so a mirrored quad covers the same area with its
    // corners in the same order; for 8 by 4 that is 96..104 by 48..52.
    const FLOAT hw = std::fabs(c.fW) / 2, hh = std::fabs(c.fH) / 2;
    EXPECT_EQ(FloatsOf(aaub[0]), (std::vector<FLOAT>{100 - hw, 50 - hh, 0, 100 - hw, 50 + hh, 0, 100 + hw,
                                                     50 + hh, 0, 100 + hw, 50 - hh, 0}));
    EXPECT_EQ(FloatsOf(aaub[1]), c.afTex);
    EXPECT_EQ(WordsOf(aaub[2]), std::vector<ULONG>(4, 0xFF0000FF));
  }
  // Turned, the corners keep their distances from the centre and from each other.
  rgfxClearCalls();
  gfuPutRotatedTexture(nullptr, Vector2f{100, 50}, 8, 4, 0.7f, 0xFF0000FF);
  const std::vector<Vector3f> av = PointsOf(OnlyDraw().at(0));
  ASSERT_EQ(av.size(), 4u);
  auto Dist = [](const Vector3f& a, const Vector3f& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
  };
  const Vector3f vCentre{100, 50, 0};
  // Half the size is 4 by 2, so each corner lies sqrt(16 + 4) = sqrt(20) from the centre at any
  // angle.
  for (const Vector3f& v : av) EXPECT_NEAR(Dist(v, vCentre), std::sqrt(20.0f), 1e-4f);
  // The distances to the centre alone would also fit a distorted quad, so one side along the
  // height and one along the width are measured too.
  EXPECT_NEAR(Dist(av[0], av[1]), 4.0f, 1e-4f);
  EXPECT_NEAR(Dist(av[1], av[2]), 8.0f, 1e-4f);
  // Unturned, the first corner would be at x = 96 and pass all the distance checks above.
  EXPECT_GT(std::fabs(av[0].x - 96.0f), 0.01f);  // it did turn
}

TEST_F(GfxDrawUtilTest, FillsCoverTheDrawPort) {
  gfuFill(0xFF336699);
  const std::vector<std::vector<UBYTE>> aaub = OnlyDraw();
  ASSERT_EQ(aaub.size(), 2u);
  // The corners are those of the 640x480 draw port that the fixture has made current.
  EXPECT_EQ(FloatsOf(aaub[0]), (std::vector<FLOAT>{0, 0, 0, 0, 480, 0, 640, 480, 0, 640, 0, 0}));
  EXPECT_EQ(WordsOf(aaub[1]), std::vector<ULONG>(4, 0xFF336699));
}

TEST_F(GfxDrawUtilTest, CheckerboardCellsReachPastTheEdge) {
  // A square of 100 that a cell size of 30 does not divide: three cells reach only 90, so a fourth
  // one, from 90 to 120, is needed in each direction.
  CDrawPort dp(_gfx_pwcCommon, Box2l{0, 0, 100, 100});
  _gfxCurrentDrawPort(&dp);
  rgfxClearCalls();
  gfuCheckerboard(30, 0xFF000000, 0xFFFFFFFF);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  ASSERT_EQ(agc.size(), 16u);  // 4 x 4 whole cells
  for (INDEX i = 0; i < 4; i++) {
    for (INDEX j = 0; j < 4; j++) {
      // Cells are drawn row by row, one draw each. Draw 6, for example, is row 1, column 2: it
      // starts at (60, 30), ends at x = 90 and has the second colour, because 1 + 2 is odd.
      const CGfxCall& gc = agc[size_t(i * 4 + j)];
      const std::vector<FLOAT> af = FloatsOf(gc.gc_aaubData.at(0));
      EXPECT_EQ(af[0], FLOAT(j * 30)) << i << " " << j;
      EXPECT_EQ(af[1], FLOAT(i * 30)) << i << " " << j;
      // Index 6 is the x of the third vertex, the corner opposite the first, at three floats per
      // vertex.
      EXPECT_EQ(af[6], FLOAT(j * 30 + 30));
      EXPECT_EQ(WordsOf(gc.gc_aaubData.at(1))[0], (i + j) % 2 == 0 ? 0xFF000000u : 0xFFFFFFFFu);
    }
  }
  // A cell size of 0 or less draws nothing (instead of dividing by zero without end).
  rgfxClearCalls();
  gfuCheckerboard(0, 0xFF000000, 0xFFFFFFFF);
  gfuCheckerboard(-8, 0xFF000000, 0xFFFFFFFF);
  EXPECT_TRUE(rgfxCalls().empty());
  // dp is a local of this test, so it is taken out of the global before it is destroyed.
  _gfxCurrentDrawPort(nullptr);
}

TEST_F(GfxDrawUtilTest, WithoutADrawPortFillsAndOrthoDoNothing) {
  _gfxCurrentDrawPort(nullptr);
  // gfuOrtho is also expected to leave the model matrix alone when there is no port; the copy
  // allows a check byte by byte.
  const Matrix34f mModel = _gfx_mCurrentModel;
  rgfxClearCalls();
  gfuOrtho();
  gfuFill(0xFFFFFFFF);
  gfuCheckerboard(8, 0xFF000000, 0xFFFFFFFF);
  EXPECT_TRUE(rgfxCalls().empty());
  EXPECT_EQ(std::memcmp(&mModel, &_gfx_mCurrentModel, sizeof(mModel)), 0);
}

// The drawing kit draws from arrays of its own, most on its stack; a draw after it that binds
// only positions (as game code does) must find no array of the kit still bound, or the back-end
// would fetch colours, texture coordinates or indices from memory that is gone.
TEST_F(GfxDrawUtilTest, NoHelperLeavesItsArraysBound) {
  // The font has to outlive the instance built on it, which the order of these two locals ensures.
  Ptr<CFont> pfnt = static_cast<CFont*>(fntCreateDefaultFont(IDENT()));
  CFontInstance fi(pfnt);
  struct Case {
    const char* strName;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*pfnDraw)();
  };
  // Static, because a lambda without captures may use a static local but not the elements of an
  // automatic array.
  static const COLOR acol[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  const Case acase[] = {
      {"point",
       [] {
         gfuDrawPoint3f(Vector3f{1, 2, 0}, 0xFFFFFFFF, 2.0f);
       }},
      {"line",
       [] {
         gfuDrawLine3f(Vector3f{0, 0, 0}, Vector3f{9, 9, 0}, 0xFFFFFFFF, GFU_LINE_SOLID);
       }},
      {"dashed line",
       [] {
         gfuDrawLine3f(Vector3f{0, 0, 0}, Vector3f{9, 9, 0}, 0xFFFFFFFF, 0xF0F0F0F0);
       }},
      {"border",
       [] {
         gfuDrawBorder3f(Box3f{1, 1, 0, 9, 9, 0}, 0xFFFFFFFF, 0xFF00FF00);
       }},
      {"gradient",
       [] {
         gfuGradient3f(Box3f{0, 0, 0, 8, 8, 0}, 1, 2, 3, 4);
       }},
      {"gradient texture part",
       [] {
         gfuPutGradientTexturePart3f(nullptr, Box3f{0, 0, 0, 8, 8, 0}, Box3f{0, 0, 0, 1, 1, 0}, acol);
       }},
      {"rotated texture",
       [] {
         gfuPutRotatedTexture(nullptr, Vector2f{9, 9}, 8, 4, 0.5f, 0xFFFFFFFF);
       }},
      {"fill", [] { gfuFill(0xFF102030); }},
      {"checkerboard", [] { gfuCheckerboard(200, 0xFF000000, 0xFFFFFFFF); }},
      {"primitive",
       [] {
         CPrimitiveDesc pd;
         pd.pd_prtType = PRT_CYLINDER;
         pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 2.0f;
         gfuDrawPrimitive(pd, 0xFFFFFFFF, TRUE);
       }},
      {"box primitive",
       [] {
         CPrimitiveDesc pd;
         pd.pd_prtType = PRT_BOX;
         pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 2.0f;
         gfuDrawPrimitive(pd, 0xFFFFFFFF, FALSE);
       }},
      {"filled circle",
       [] {
         gfuFillCircle(Vector3f{20, 20, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 5, 5, 0xFFFFFF00);
       }},
      {"filled quad",
       [] {
         gfuFillQuad(Vector3f{20, 20, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 5, 5, 0xFFFFFF00);
       }},
      {"pie slice",
       [] {
         gfuFillPieSlice(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 1, 2, 0, 1, 0.5f,
                         0xFFFFFFFF);
       }},
      {"box",
       [] {
         gfuDrawBox(Box3f{0, 0, 0, 1, 2, 3}, 0xFF00FF00, 0xFFFF0000);
       }},
      {"text",
       [] {
         gfuPutColorText3f("Drovane", Vector3f{4, 4, 0}, 0xFFFFFFFF);
       }},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    // Set for every case although only some draw text, and reset after the draw so that the global
    // does not keep pointing at the local fi.
    gfuSetCurrentFont(&fi);
    c.pfnDraw();
    gfuSetCurrentFont(nullptr);
    // A helper that drew nothing would pass the checks below without proving anything, so each
    // must have made at least one draw.
    ASSERT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty() && rgfxCallsOf("_gfxDrawIndices").empty());
    rgfxClearCalls();
    // Positions only, drawn as they are and through indices with no index array bound.
    const FLOAT afPos[9] = {0, 0, 0, 8, 0, 0, 0, 8, 0};
    gfuUseSimpleShader(GFU_SHD_POS);
    // Three points of three floats: 9 * 4 = 36 bytes in all, 12 bytes from one point to the next.
    _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 36, 12);
    _gfxDrawVertices(GFX_TRIANGLES, 1, 0);
    _gfxDrawIndices(GFX_TRIANGLES, 1, 3, 0);
    const std::vector<CGfxCall> agcVertices = rgfxCallsOf("_gfxDrawVertices");
    const std::vector<CGfxCall> agcIndices = rgfxCallsOf("_gfxDrawIndices");
    ASSERT_EQ(agcVertices.size(), 1u);
    ASSERT_EQ(agcIndices.size(), 1u);
    // One array means the positions just bound and nothing else; a colour or texture coordinate
    // array left by the helper would be recorded as a second one.
    EXPECT_EQ(agcVertices[0].gc_aaubData.size(), 1u);
    // The same holds for the indexed draw, where an index array still bound would also add to the
    // count.
    EXPECT_EQ(agcIndices[0].gc_aaubData.size(), 1u);
    // Shows that the single array is this test's own triangle, whose second point has x = 8, and
    // not one that the helper left in the slot.
    EXPECT_EQ(PointsOf(agcVertices[0].gc_aaubData[0]).at(1).x, 8.0f);
    // afPos lives only for this pass of the loop, so the test unbinds it just as it demands of the
    // helpers.
    _gfxUnbindVertexBuffers();
    rgfxClearCalls();
  }
}

}  // namespace
}  // namespace gfxtest
