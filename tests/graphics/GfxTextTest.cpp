// Text measuring with its documented quirks, drawing placement (proportional, fixed width,
// bold, italic, shadow), batching, blending around the draw, alignment, and the cases that draw
// nothing or report a guard breach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GfxFontSupport.h"

namespace gfxtest {
namespace {

// Corners run top left, bottom left, bottom right, top right, which the placement tests below rely
// on. Corner 1 gives the left edge free of the italic slant, since that moves the top corners
// alone.
struct CQuad {
  Vector3f q_av[4];
  Vector2f q_avTex[4];
  COLOR q_acol[4];
};

// The quads of every recorded text draw, in order, and the quad count of each draw.
std::vector<CQuad> DrawnQuads(std::vector<INDEX>* paiBatches = nullptr) {
  std::vector<CQuad> aq;
  // Reads what was recorded since the last rgfxClearCalls, so a test that draws more than once
  // clears the calls in between.
  for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
    // A text draw carries three streams: positions, texture coordinates and colours. The check is
    // an EXPECT with a skip because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(gc.gc_aaubData.size(), 3u) << gc.Text();
    if (gc.gc_aaubData.size() != 3) continue;
    const std::vector<FLOAT> afPos = FloatsOf(gc.gc_aaubData[0]);
    const std::vector<FLOAT> afTex = FloatsOf(gc.gc_aaubData[1]);
    const std::vector<ULONG> aulCol = WordsOf(gc.gc_aaubData[2]);
    // There is one colour word per vertex and four vertices per quad, so 12 words make 3 quads.
    const size_t ctQuads = aulCol.size() / 4;
    // Counts are appended, so the caller passes an empty list.
    if (paiBatches != nullptr) paiBatches->push_back(INDEX(ctQuads));
    for (size_t q = 0; q < ctQuads; q++) {
      CQuad quad;
      for (size_t v = 0; v < 4; v++) {
        // Vertices lie flat in the streams: corner 2 of quad 1 is vertex 6, with its position at
        // floats 18 to 20 and its texture coordinates at 12 and 13.
        const size_t i = q * 4 + v;
        quad.q_av[v] = {afPos[i * 3], afPos[i * 3 + 1], afPos[i * 3 + 2]};
        quad.q_avTex[v] = {afTex[i * 2], afTex[i * 2 + 1]};
        quad.q_acol[v] = aulCol[i];
      }
      aq.push_back(quad);
    }
  }
  return aq;
}

// Gives the text tests a font instance on the default font, set as the current one. Its cells
// measure 5 by 9, which is where the expected numbers below come from.
class CTextFixture : public CGfxDrawFixture {
 protected:
  void SetUp() override {
    CGfxDrawFixture::SetUp();
    m_pfnt = static_cast<CFont*>(fntCreateDefaultFont(IDENT()));
    m_fi.SetFont(m_pfnt);
    gfuSetCurrentFont(&m_fi);
    // Drops the calls made while setting up, so the tests count their own alone.
    rgfxClearCalls();
  }
  void TearDown() override {
    // The current font is an address inside this fixture, so it is taken back before the fixture
    // goes. The font references are then let go ahead of the base tear-down.
    gfuSetCurrentFont(nullptr);
    m_fi.SetFont(nullptr);
    m_pfnt = nullptr;
    CGfxDrawFixture::TearDown();
  }
  Ptr<CFont> m_pfnt;
  CFontInstance m_fi;
};

class GfxTextMeasureTest : public CTextFixture {};

TEST_F(GfxTextMeasureTest, BlocksMeasureAsTheirWidestLine) {
  struct Case {
    const char* strName;
    const char* strText;
    SLONG slTracking;
    ULONG ulFlags;
    FLOAT fScale, fAspect, fLineSpacing;
    BOOL bShadowFactors;  // direction 45: factors (0.5, 0.5)
    FLOAT fWidth, fHeight;
  };
  // Worked rows: tracking is taken once less than the line's count, and the line feed is part of
  // that count. "AB" before a line feed counts 3, so tracking 2 adds 4 to the 10 of the cells. In
  // the tie, the earlier line gives 2 + 10 = 12 where "CD" would give 11. Bold adds a fifth of the
  // cell width, 1 pixel, per counted character: "A" and its line feed make 5 + 2 = 7. The two
  // bytes C3 A9 form one character, so with "~" they measure two cells.
  const Case acase[] = {
      // The empty text: a count of 0 takes one tracking off.
      {"empty", "", 2, 0, 1, 1, 0, TRUE, -2 + 0.5f, 9 + 0.5f},
      {"empty without shadow", "", 0, 0, 1, 1, 0, FALSE, 0, 9},
      // The widest line is the first, measured without the line feed's cell, but with its count.
      {"AB, line feed, C", "AB\nC", 2, 0, 1, 1, 0, FALSE, 2 * 2 + 10, 18},
      {"a later line is wider", "AB\nCDE", 2, 0, 1, 1, 0, FALSE, 2 * 2 + 15, 18},
      {"a tie keeps the earlier line", "AB\nCD", 1, 0, 1, 1, 0, FALSE, 2 * 1 + 10, 18},
      // A closing line feed adds no line.
      {"A, line feed", "A\n", 3, 0, 1, 1, 0, FALSE, 1 * 3 + 5, 9},
      {"two line feeds", "A\n\n", 0, 0, 1, 1, 0, FALSE, 5, 18},
      // Bold widens every character, the line feed too; italic adds one slant.
      {"bold", "AB", 0, FNT_BOLD, 1, 1, 0, FALSE, 12, 9},
      {"bold line feed", "A\nB", 0, FNT_BOLD, 1, 1, 0, FALSE, 7, 18},
      {"italic", "AB", 0, FNT_ITALIC, 1, 1, 0, FALSE, 11, 9},
      // Fixed width still measures the cells.
      {"fixed width", "A!A", 0, FNT_FIXED_WIDTH, 1, 1, 0, FALSE, 15, 9},
      // The line spacing is not scaled by the cell height; the aspect multiplies the height.
      {"scale, aspect and spacing", "AB\nC", 0, 0, 2, 1.5f, 0.5f, TRUE, (10 + 0.5f) * 3,
       (0.5f + 36) * 1.5f + 0.5f},
      {"bytes past the table", "\xC3\xA9~", 0, 0, 1, 1, 0, FALSE, 10, 9},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    // Each case has its own instance, so no setting carries over, and it is passed in explicitly,
    // so the current font plays no part.
    CFontInstance fi(m_pfnt);
    fi.SetTracking(c.slTracking);
    fi.fi_ulFlags = c.ulFlags;
    fi.SetSize(FNT_FONT_HEIGHT, c.fScale);
    fi.SetAspectRatio(c.fAspect);
    fi.SetLineSpacing(c.fLineSpacing);
    // The direction alone enlarges the measure, with no shadow distance set: at 45 the empty text
    // grows from 9 to 9.5 in height.
    if (c.bShadowFactors) fi.SetShadowDirection(45);
    const Vector2f v = gfuGetTextRect(c.strText, &fi);
    EXPECT_FLOAT_EQ(v.x, c.fWidth);
    EXPECT_FLOAT_EQ(v.y, c.fHeight);
  }
}

TEST_F(GfxTextMeasureTest, TheCurrentFontStandsInAndNothingMeasuresNothing) {
  // Two characters take the tracking once: 10 + 1 = 11.
  m_fi.SetTracking(1);
  EXPECT_FLOAT_EQ(gfuGetStringWidth("AB"), 11.0f);
  EXPECT_FLOAT_EQ(gfuGetStringHeight("AB\nC"), 18.0f);
  EXPECT_EQ(gfuGetTextRect(nullptr).x, 0.0f);
  EXPECT_EQ(gfuGetTextRect(nullptr).y, 0.0f);
  // With no current font the measure is 0 by 0, yet an instance passed in still works, as the last
  // check shows.
  gfuSetCurrentFont(nullptr);
  EXPECT_EQ(gfuGetTextRect("AB").x, 0.0f);
  EXPECT_EQ(gfuGetTextRect("AB").y, 0.0f);
  EXPECT_FLOAT_EQ(gfuGetTextRect("AB", &m_fi).x, 11.0f);
}

class GfxTextDrawTest : public CTextFixture {};

TEST_F(GfxTextDrawTest, ProportionalGlyphsSitAtTheirCellOffsets) {
  gfuPutColorText3f("A!\nB", Vector3f{10, 20, 0.5f}, 0x80FF0000);
  const std::vector<CQuad> aq = DrawnQuads();
  ASSERT_EQ(aq.size(), 3u);
  // "A" fills its cell; "!" sits 2 pixels into the next; "B" starts the next line.
  const FLOAT afX0[3] = {10, 17, 10}, afX1[3] = {15, 18, 14}, afY0[3] = {20, 20, 29};
  // The second cell starts at 10 + 5 = 15, so "!" covers 17 to 18. "B" is 4 wide and goes back to
  // x = 10, one cell height lower at 20 + 9 = 29.
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(aq[i].q_av[0].x, afX0[i]);
    EXPECT_FLOAT_EQ(aq[i].q_av[0].y, afY0[i]);
    EXPECT_FLOAT_EQ(aq[i].q_av[1].x, afX0[i]);
    EXPECT_FLOAT_EQ(aq[i].q_av[1].y, afY0[i] + 9);
    EXPECT_FLOAT_EQ(aq[i].q_av[2].x, afX1[i]);
    EXPECT_FLOAT_EQ(aq[i].q_av[3].x, afX1[i]);
    EXPECT_FLOAT_EQ(aq[i].q_av[3].y, afY0[i]);
    EXPECT_EQ(aq[i].q_av[2].z, 0.5f);
    for (COLOR col : aq[i].q_acol) EXPECT_EQ(col, 0x80FF0000u);
  }
  // The glyph's texel positions are divided by the texture size, 128 by 32. "A" lies at x from 0
  // to 5 and y from 9 to 18.
  EXPECT_FLOAT_EQ(aq[0].q_avTex[0].x, 0.0f);
  EXPECT_FLOAT_EQ(aq[0].q_avTex[0].y, 9.0f / 32.0f);
  EXPECT_FLOAT_EQ(aq[0].q_avTex[1].y, 18.0f / 32.0f);
  EXPECT_FLOAT_EQ(aq[0].q_avTex[2].x, 5.0f / 128.0f);
  EXPECT_FLOAT_EQ(aq[0].q_avTex[3].y, 9.0f / 32.0f);
  // One texture bind, one shader selection and one draw for the call.
  EXPECT_EQ(rgfxCallsOf("_gfxBindTexture").size(), 1u);
  EXPECT_EQ(rgfxCallsOf("_gfxDrawVertices").size(), 1u);
  EXPECT_EQ(rgfxCallsOf("_gfxBindVertexProgram").size(), 1u);
  EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS_TEX_COL);
  const std::vector<std::string> astrBinds = rgfxCallTexts({"_gfxBindVertexArray", "_gfxDrawVertices"});
  ASSERT_EQ(astrBinds.size(), 4u);
  // Three quads make 12 vertices. The fourth number is the size in bytes and the last one the
  // stride: 12 * 12 = 144 for positions, 12 * 8 = 96 for texture coordinates and 12 * 4 = 48 for
  // colours.
  EXPECT_EQ(astrBinds[0], "_gfxBindVertexArray(0, ptr, 135, 144, 12)");
  EXPECT_EQ(astrBinds[1], "_gfxBindVertexArray(2, ptr, 134, 96, 8)");
  EXPECT_EQ(astrBinds[2], "_gfxBindVertexArray(3, ptr, 130, 48, 4)");
  EXPECT_EQ(astrBinds[3], "_gfxDrawVertices(156, 3, 0)");
}

TEST_F(GfxTextDrawTest, FixedWidthCentresEachGlyphInItsStep) {
  m_fi.SetProportional(FALSE);
  // "!" is 1 pixel wide, "B" 4, "A" 5: offsets ceil(2.0), ceil(0.5), ceil(0).
  gfuPutColorText3f("!BA", Vector3f{0, 0, 0}, 0xFFFFFFFF);
  const std::vector<CQuad> aq = DrawnQuads();
  ASSERT_EQ(aq.size(), 3u);
  // Corner 1 is compared because its x is the glyph's left edge: the step's start plus the
  // centring offset.
  EXPECT_FLOAT_EQ(aq[0].q_av[1].x, 2.0f);
  EXPECT_FLOAT_EQ(aq[1].q_av[1].x, 5.0f + 1.0f);
  EXPECT_FLOAT_EQ(aq[2].q_av[1].x, 10.0f);
  rgfxClearCalls();
  m_fi.SetCharFixSpacing(1.0f);  // the step doubles
  m_fi.SetTracking(2);           // centred as if 2 pixels wider: ceil((5 - 3) / 2) = 1
  gfuPutColorText3f("!!", Vector3f{0, 0, 0}, 0xFFFFFFFF);
  const std::vector<CQuad> aq2 = DrawnQuads();
  ASSERT_EQ(aq2.size(), 2u);
  EXPECT_FLOAT_EQ(aq2[0].q_av[1].x, 1.0f);
  // The second step starts at 10 and the offset is again 1. The tracking of 2 changes the centring
  // but adds nothing to the step.
  EXPECT_FLOAT_EQ(aq2[1].q_av[1].x, 11.0f);
}

TEST_F(GfxTextDrawTest, BoldStretchesAndItalicSlantsTheTopEdge) {
  m_fi.SetBold(TRUE);
  m_fi.SetItalic(TRUE);
  m_fi.SetSize(FNT_FONT_HEIGHT, 2.0f);
  gfuPutColorText3f("AA", Vector3f{0, 0, 0}, 0xFFFFFFFF);
  const std::vector<CQuad> aq = DrawnQuads();
  ASSERT_EQ(aq.size(), 2u);
  const FLOAT fStyle = 0.2f * 5 * 2;  // of the scaled fixed width
  // The style amount is 2 pixels here. Italic moves the top left corner by 2, bold moves the
  // bottom right from 10 to 12, and the top right corner gets both and lands at 14. The second
  // glyph starts at 12.
  EXPECT_FLOAT_EQ(aq[0].q_av[0].x, fStyle);
  EXPECT_FLOAT_EQ(aq[0].q_av[1].x, 0.0f);
  EXPECT_FLOAT_EQ(aq[0].q_av[1].y, 18.0f);
  EXPECT_FLOAT_EQ(aq[0].q_av[2].x, 10 + fStyle);
  EXPECT_FLOAT_EQ(aq[0].q_av[3].x, 10 + 2 * fStyle);
  // Bold also widens the advance.
  EXPECT_FLOAT_EQ(aq[1].q_av[1].x, 10 + fStyle);
}

TEST_F(GfxTextDrawTest, TheShadowGoesFirstOffsetAndFaded) {
  struct Case {
    FLOAT fDirection, fDistance;
    COLOR colShadow, colText;
    BOOL bShadow;
    FLOAT fDX, fDY;
    COLOR colExpected;
  };
  // The offset is the distance times the direction's factors times the cell size: direction 90 at
  // distance 2 gives 2 * 9 = 18 down. At 45 both factors are 0.5, not the cosine 0.707, hence 2.5
  // and 4.5. The shadow's alpha is scaled by the text's, so fully transparent text has a
  // transparent shadow. A distance of 0 or below draws no shadow.
  const Case acase[] = {
      {0, 1, 0xFF000000, 0xFFFFFFFF, TRUE, 5, 0, 0xFF000000},
      {90, 2, 0x80123456, 0xFFFFFFFF, TRUE, 0, 18, 0x80123456},
      {180, 1, 0xFF000000, 0x00FFFFFF, TRUE, -5, 0, 0x00000000},
      {270, 1, 0x00FF0000, 0x80FFFFFF, TRUE, 0, -9, 0x00FF0000},
      {45, 1, 0x7F000000, 0xFFFFFFFF, TRUE, 2.5f, 4.5f, 0x7F000000},
      {0, 0, 0xFF000000, 0xFFFFFFFF, FALSE, 0, 0, 0},
      {0, -1, 0xFF000000, 0xFFFFFFFF, FALSE, 0, 0, 0},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.fDirection);
    rgfxClearCalls();
    m_fi.SetShadowDirection(c.fDirection);
    m_fi.SetShadowDistance(c.fDistance);
    m_fi.SetShadowColor(c.colShadow);
    gfuPutColorText3f("A", Vector3f{10, 10, 0}, c.colText);
    const std::vector<CQuad> aq = DrawnQuads();
    ASSERT_EQ(aq.size(), c.bShadow ? 2u : 1u);
    if (!c.bShadow) continue;
    // The first quad is the shadow and the second the glyph, so that the glyph is drawn over it.
    EXPECT_NEAR(aq[0].q_av[1].x - aq[1].q_av[1].x, c.fDX, 1e-5f);
    EXPECT_NEAR(aq[0].q_av[1].y - aq[1].q_av[1].y, c.fDY, 1e-5f);
    EXPECT_EQ(aq[0].q_acol[0], c.colExpected);
    EXPECT_EQ(aq[1].q_acol[0], c.colText);
  }
  // A new instance has no shadow direction: a distance alone puts the shadow under the glyph.
  CFontInstance fi(m_pfnt);
  fi.SetShadowDistance(1);
  gfuSetCurrentFont(&fi);
  rgfxClearCalls();
  gfuPutColorText3f("A", Vector3f{10, 10, 0}, 0xFFFFFFFF);
  const std::vector<CQuad> aq = DrawnQuads();
  ASSERT_EQ(aq.size(), 2u);
  EXPECT_EQ(aq[0].q_av[0].x, aq[1].q_av[0].x);
  EXPECT_EQ(aq[0].q_av[0].y, aq[1].q_av[0].y);
  // The local instance is about to go out of scope, so the fixture's one becomes current again.
  gfuSetCurrentFont(&m_fi);
}

TEST_F(GfxTextDrawTest, LongTextsDrawInBatchesOf160Quads) {
  struct Case {
    INDEX ctChars;
    BOOL bShadow;
    std::vector<INDEX> aiBatches;
  };
  // A shadow doubles the quads, so 100 characters fill one batch of 160 and leave 40. Exactly 160
  // quads make one draw, with no empty one after it.
  const Case acase[] = {{200, FALSE, {160, 40}},
                        {100, TRUE, {160, 40}},
                        {160, FALSE, {160}},
                        {80, TRUE, {160}},
                        {401, FALSE, {160, 160, 81}}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.ctChars);
    rgfxClearCalls();
    if (c.bShadow) {
      m_fi.SetShadowDistance(1);
    } else {
      // The instance is shared between cases, so the shadow of the case before has to be switched
      // off.
      m_fi.DisableShadow();
    }
    const std::string str(size_t(c.ctChars), 'W');
    gfuPutColorText3f(str.c_str(), Vector3f{0, 0, 0}, 0xFFFFFFFF);
    std::vector<INDEX> aiBatches;
    DrawnQuads(&aiBatches);
    EXPECT_EQ(aiBatches, c.aiBatches);
  }
}

TEST_F(GfxTextDrawTest, BlendingIsSwitchedOnAroundTheDrawWhenItIsOff) {
  // The flag is set directly to stand for blending being off. After the draw it must be TRUE
  // again, so the caller's state survives the call.
  gfx_bNoAlphaBlending = TRUE;
  gfuPutColorText3f("A", Vector3f{0, 0, 0}, 0xFFFFFFFF);
  EXPECT_EQ(gfx_bNoAlphaBlending, TRUE);
  EXPECT_EQ(
      rgfxCallTexts({"_gfxEnableBlend", "_gfxDrawVertices", "_gfxDisableBlend"}),
      (std::vector<std::string>{"_gfxEnableBlend()", "_gfxDrawVertices(156, 1, 0)", "_gfxDisableBlend()"}));
  // With blending already on, the draw must not switch it, and above all not turn it off at the
  // end.
  gfx_bNoAlphaBlending = FALSE;
  rgfxClearCalls();
  gfuPutColorText3f("A", Vector3f{0, 0, 0}, 0xFFFFFFFF);
  EXPECT_TRUE(rgfxCallTexts({"_gfxEnableBlend", "_gfxDisableBlend"}).empty());
}

TEST_F(GfxTextDrawTest, AnyBytesDrawACellEach) {
  // Invalid UTF-8, control codes and codes past the table draw the replacement cell.
  gfuPutColorText3f("\x01\xFF\xC3\xA9~\t", Vector3f{0, 0, 0}, 0xFFFFFFFF);
  const std::vector<CQuad> aq = DrawnQuads();
  // Six bytes give five cells, because C3 A9 decodes as a single character.
  ASSERT_EQ(aq.size(), 5u);
  for (const CQuad& q : aq) {
    EXPECT_FLOAT_EQ(q.q_avTex[2].x, 3.0f / 128.0f);  // the hollow box, 3 texels wide
  }
}

TEST_F(GfxTextDrawTest, NothingToDrawDrawsAndLogsNothing) {
  CFontInstance fiNoFont;
  Ptr<CFont> pfntNoCells(new CFont);
  pfntNoCells->fnt_ptexFont = m_pfnt->fnt_ptexFont;
  // The look-up table has an entry, but the font has no cell for it to point to.
  pfntNoCells->fnt_aiCharacterLUT.Push() = 0;
  CFontInstance fiNoCells(pfntNoCells);
  // A copy of the default font that lacks just the texture, so the missing texture is the sole
  // reason for drawing nothing.
  Ptr<CFont> pfntNoTexture(new CFont(*m_pfnt));
  pfntNoTexture->fnt_ptexFont = nullptr;
  CFontInstance fiNoTexture(pfntNoTexture);
  struct Case {
    const char* strName;
    CFontInstance* pfi;
    BOOL bDrawPort;
    const char* strText;
  };
  const Case acase[] = {{"no draw port", &m_fi, FALSE, "A"},
                        {"empty text", &m_fi, TRUE, ""},
                        {"null text", &m_fi, TRUE, nullptr},
                        {"no current font", nullptr, TRUE, "A"},
                        {"an instance without a font", &fiNoFont, TRUE, "A"},
                        {"a font without cells", &fiNoCells, TRUE, "A"},
                        {"a font without a texture", &fiNoTexture, TRUE, "A"}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    gfuSetCurrentFont(c.pfi);
    // The first case takes the draw port away and the later ones put it back, so the table also
    // ends with it set.
    _gfxCurrentDrawPort(c.bDrawPort ? _gfx_pwcCommon->cv_pdpDrawPort : nullptr);
    rgfxClearCalls();
    conBeginCapture();
    gfuPutColorText3f(c.strText, Vector3f{0, 0, 0}, 0xFFFFFFFF);
    // These cases are silent, unlike the guard breaches of the next test.
    EXPECT_EQ(EndCapture(), "");
    EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
  }
  // Makes the fixture's instance current again before the local ones are destroyed.
  gfuSetCurrentFont(&m_fi);
}

TEST_F(GfxTextDrawTest, CallsWithoutAFontOrTextReportOncePerCase) {
  gfuSetCurrentFont(nullptr);
  conBeginCapture();
  for (int i = 0; i < 3; i++) {
    gfuPutText("A", 0, 0);
    gfuPutText3f("A", Vector3f{0, 0, 0});
    gfuPutTextAlignedToPoint("A", Vector2f{0, 0}, GFU_TEXTALIGN_LEFT, GFU_TEXTALIGN_TOP);
    gfuPutColorTextAligned("A", Vector2f{0, 0}, Vector2f{10, 10}, 0xFFFFFFFF, CTextAlignment());
  }
  gfuSetCurrentFont(&m_fi);
  for (int i = 0; i < 3; i++) {
    gfuPutTextAlignedToPoint(nullptr, Vector2f{0, 0}, GFU_TEXTALIGN_LEFT, GFU_TEXTALIGN_TOP);
    gfuPutColorTextAligned(nullptr, Vector2f{0, 0}, Vector2f{10, 10}, 0xFFFFFFFF, CTextAlignment());
  }
  // Four functions called without a font and two called with a null text make six reports,
  // although each call is made three times.
  EXPECT_EQ(CountOf(EndCapture(), "Guard breach in"), 6);
  EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
}

class GfxTextAlignTest : public CTextFixture {};

TEST_F(GfxTextAlignTest, ThePointLiesOnTheChosenSideOfTheBlock) {
  struct Case {
    SLONG slH, slV;
    FLOAT fX, fY;
  };
  // "AB" measures 10 x 9.
  const Case acase[] = {{GFU_TEXTALIGN_LEFT, GFU_TEXTALIGN_TOP, 100, 50},
                        {GFU_TEXTALIGN_RIGHT, GFU_TEXTALIGN_BOTTOM, 90, 41},
                        {GFU_TEXTALIGN_CENTER, GFU_TEXTALIGN_MIDDLE, 95, 45.5f},
                        {7, 9, 100, 50}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.slH * 10 + c.slV);
    rgfxClearCalls();
    gfuPutTextAlignedToPoint("AB", Vector2f{100, 50}, ETextAlignHorizontal(c.slH), ETextAlignVertical(c.slV));
    const std::vector<CQuad> aq = DrawnQuads();
    ASSERT_EQ(aq.size(), 2u);
    EXPECT_FLOAT_EQ(aq[0].q_av[1].x, c.fX);
    EXPECT_FLOAT_EQ(aq[0].q_av[0].y, c.fY);
  }
}

TEST_F(GfxTextAlignTest, EachLineIsAlignedInTheBox) {
  gfuPutColorTextAligned("AB\nC", Vector2f{10, 20}, Vector2f{100, 50}, 0xFF00FF00,
                         CTextAlignment(GFU_TEXTALIGN_CENTER, GFU_TEXTALIGN_MIDDLE));
  std::vector<CQuad> aq = DrawnQuads();
  ASSERT_EQ(aq.size(), 3u);
  // Block 18 high: 16 down; "AB" 10 wide: 45 in; "C" 5 wide: 47.5 in, one line (9) lower.
  EXPECT_FLOAT_EQ(aq[0].q_av[1].x, 55.0f);
  // The block's top is 20 + (50 - 18) / 2 = 36. The left edges come from each line's own width: 10
  // + (100 - 10) / 2 = 55 for "AB" and 10 + (100 - 5) / 2 = 57.5 for "C".
  EXPECT_FLOAT_EQ(aq[0].q_av[0].y, 36.0f);
  EXPECT_FLOAT_EQ(aq[2].q_av[1].x, 57.5f);
  EXPECT_FLOAT_EQ(aq[2].q_av[0].y, 45.0f);
  EXPECT_EQ(aq[2].q_acol[0], 0xFF00FF00u);
  rgfxClearCalls();
  gfuPutColorTextAligned("AB", Vector2f{10, 20}, Vector2f{100, 50}, 0xFF00FF00,
                         CTextAlignment(GFU_TEXTALIGN_RIGHT, GFU_TEXTALIGN_BOTTOM));
  aq = DrawnQuads();
  ASSERT_EQ(aq.size(), 2u);
  // Against the right and bottom edges: 10 + 100 - 10 = 100 across and 20 + 50 - 9 = 61 down.
  EXPECT_FLOAT_EQ(aq[0].q_av[1].x, 100.0f);
  EXPECT_FLOAT_EQ(aq[0].q_av[0].y, 61.0f);
  // A closing line feed takes an empty last line, which draws nothing.
  rgfxClearCalls();
  gfuPutColorTextAligned("A\n", Vector2f{0, 0}, Vector2f{100, 50}, 0xFFFFFFFF, CTextAlignment());
  EXPECT_EQ(rgfxCallsOf("_gfxDrawVertices").size(), 1u);
  EXPECT_EQ(DrawnQuads().size(), 1u);
}

}  // namespace
}  // namespace gfxtest
