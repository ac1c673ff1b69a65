// Word-wrapped text laid out with a test font whose glyphs are 8 x 16 in 8-pixel cells (a
// narrow "i" and a missing "z"): breaks at spaces, line feeds, words longer than the width,
// fixed-width cells, the trailing gap at scale 2, odd widths and odd bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "graphics/Font.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "startup/WrappedText.h"

using namespace DrovaneEngine;

namespace {

void DeclareFontTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  mdDeclareTexture();
  mdDeclareFont();
  mdModuleDeclareEnd();
}

class WrappedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareFontTypes();
    CFont* pfnt = new CFont;
    pfnt->fnt_pixScrCellHeight = 16;
    pfnt->fnt_pixScrCellFixWidth = 8;
    // Cell 0 the replacement, then "a", "b", space, and "i": 6 wide at offset 1, 3 lower.
    pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(0, 0, 8, 16, 0, 0, 8, 0);
    pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(8, 0, 8, 16, 0, 0, 8, 0);
    pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(16, 0, 8, 16, 0, 0, 8, 0);
    pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(24, 0, 8, 16, 0, 0, 8, 0);
    pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(32, 16, 6, 16, 1, 3, 8, 0);
    for (INDEX c = 0; c < 128; c++) {
      pfnt->fnt_aiCharacterLUT.Push() = c == 'a' ? 1 : c == 'b' ? 2 : c == ' ' ? 3 : c == 'i' ? 4 : 0;
    }
    CStaticTexture* ptex = new CStaticTexture;
    ptex->Prepare(128, 128, TXF_A8, 0);
    pfnt->fnt_ptexFont = ptex;
    m_fi.SetFont(pfnt);
  }
  void TearDown() override {
    m_fi.SetFont(nullptr);
    corResetForTests();
  }
  CWrappedTextInfo Layout(const char* str, FLOAT fWidth, BOOL bWrap = TRUE) {
    CWrappedTextInfo wti;
    wtiGetWrappedTextInfo(CString(str), m_fi, wti, bWrap, Vector2f{fWidth, 1000});
    return wti;
  }
  static std::vector<INDEX> Starts(const CWrappedTextInfo& wti) {
    std::vector<INDEX> ai;
    for (INDEX i = 0; i < wti.wti_aiLineStarts.Count(); i++) ai.push_back(wti.wti_aiLineStarts[i]);
    return ai;
  }
  CFontInstance m_fi;
};

TEST_F(WrappedTextTest, BreaksAtTheLastSpaceThatFits) {
  // "aa b" ends at 32 within 36; "aa bb" would end at 40.
  const CWrappedTextInfo wti = Layout("aa bb", 36);
  ASSERT_EQ(wti.wti_avPositions.Count(), 5);
  EXPECT_EQ(Starts(wti), (std::vector<INDEX>{2}));
  EXPECT_EQ(wti.wti_avPositions[2].x, 16.0f);  // the space stays on the line it ends
  EXPECT_EQ(wti.wti_avPositions[2].y, 0.0f);
  EXPECT_EQ(wti.wti_avPositions[3].x, 0.0f);
  EXPECT_EQ(wti.wti_avPositions[3].y, 16.0f);
  EXPECT_EQ(wti.wti_avPositions[4].x, 8.0f);
  EXPECT_EQ(wti.wti_avSizes[4].x, 8.0f);
  EXPECT_EQ(wti.wti_avSizes[4].y, 16.0f);
  EXPECT_FLOAT_EQ(wti.wti_aboxTexCoords[3].x0, 16.0f / 128.0f);
  EXPECT_FLOAT_EQ(wti.wti_aboxTexCoords[3].x1, 24.0f / 128.0f);
  EXPECT_FLOAT_EQ(wti.wti_aboxTexCoords[3].y1, 16.0f / 128.0f);
  EXPECT_TRUE(wti.IsCharFirstInLine(0));
  EXPECT_TRUE(wti.IsCharFirstInLine(2));
  EXPECT_FALSE(wti.IsCharFirstInLine(3));
  EXPECT_EQ(wti.GetTextRect().x, 24.0f);
  EXPECT_EQ(wti.GetTextRect().y, 32.0f);
  EXPECT_EQ(wtiGetWrappedText(CString("aa bb"), m_fi, Vector2f{36, 0}), CString("aa\nbb"));
  // With room for all of it there is no break.
  EXPECT_EQ(Layout("aa bb", 40).wti_aiLineStarts.Count(), 0);
}

TEST_F(WrappedTextTest, LineFeedsBreakWithZeroEntries) {
  const CWrappedTextInfo wti = Layout("a\nb", 1000);
  ASSERT_EQ(wti.wti_avPositions.Count(), 3);
  EXPECT_EQ(wti.wti_avPositions[1].x, 0.0f);
  EXPECT_EQ(wti.wti_avPositions[1].y, 0.0f);
  EXPECT_EQ(wti.wti_avSizes[1].x, 0.0f);
  EXPECT_EQ(wti.wti_aboxTexCoords[1].x1, 0.0f);
  EXPECT_EQ(wti.wti_avPositions[2].y, 16.0f);
  EXPECT_EQ(Starts(wti), (std::vector<INDEX>{1}));
  EXPECT_TRUE(wti.IsCharFirstInLine(1));
  EXPECT_FALSE(wti.IsCharFirstInLine(2));
  EXPECT_EQ(wtiGetWrappedText(CString("a\nb"), m_fi, Vector2f{1000, 0}), CString("a\nb"));
}

TEST_F(WrappedTextTest, WhatCannotBreakStaysOnItsLine) {
  struct Case {
    const char* strName;
    const char* strText;
    FLOAT fWidth;
    BOOL bWrap;
    std::vector<INDEX> aiStarts;
    const char* strWrapped;
  };
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const Case acase[] = {
      {"a word longer than the width", "aaaaaaaa", 20, TRUE, {}, "aaaaaaaa"},
      {"a long word after a space", "a aaaaaaaa", 20, TRUE, {1}, "a\naaaaaaaa"},
      {"no wrapping", "aa bb aa", 20, FALSE, {}, nullptr},
      {"no wrapping breaks at line feeds", "aa bb\naa", 20, FALSE, {5}, nullptr},
      {"a space that overflows with no earlier one", "aaa bb", 20, TRUE, {3}, "aaa\nbb"},
      {"width 0 breaks at every space", "aa bb aa", 0, TRUE, {2, 5}, "aa\nbb\naa"},
      {"a negative width too", "aa bb", -5, TRUE, {2}, "aa\nbb"},
      {"a width that is no number never breaks", "aa bb aa", fNaN, TRUE, {}, "aa bb aa"},
      {"two spaces", "a  b", 0, TRUE, {1, 2}, "a\n\nb"},
      {"only the line feed breaks what fits", "ab ab\nab ab", 40, TRUE, {5}, "ab ab\nab ab"},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    const CWrappedTextInfo wti = Layout(c.strText, c.fWidth, c.bWrap);
    EXPECT_EQ(wti.wti_avPositions.Count(), INDEX(std::string(c.strText).size()));
    EXPECT_EQ(Starts(wti), c.aiStarts);
    if (c.strWrapped != nullptr) {
      EXPECT_EQ(wtiGetWrappedText(CString(c.strText), m_fi, Vector2f{c.fWidth, 0}), CString(c.strWrapped));
    }
  }
}

TEST_F(WrappedTextTest, FixedWidthCellsCentreTheirGlyphs) {
  m_fi.SetProportional(FALSE);
  m_fi.SetFixedWidth(10);
  m_fi.SetCharFixSpacing(0.5f);  // 5 more after every character
  const CWrappedTextInfo wti = Layout("iai", 1000);
  ASSERT_EQ(wti.wti_avPositions.Count(), 3);
  EXPECT_EQ(wti.wti_avPositions[0].x, 2.0f);   // ceil((10 - 6) / 2)
  EXPECT_EQ(wti.wti_avPositions[1].x, 16.0f);  // 15 + ceil((10 - 8) / 2)
  EXPECT_EQ(wti.wti_avPositions[2].x, 32.0f);
  EXPECT_EQ(wti.wti_avSizes[0].x, 6.0f);
}

TEST_F(WrappedTextTest, AMissingGlyphTakesTheFirstOne) {
  const CWrappedTextInfo wti = Layout("z\xC3\xA9", 1000);
  ASSERT_EQ(wti.wti_avPositions.Count(), 2);  // "z" and one UTF-16 unit for the accented e
  for (INDEX i = 0; i < 2; i++) {
    EXPECT_EQ(wti.wti_aboxTexCoords[i].x0, 0.0f);
    EXPECT_FLOAT_EQ(wti.wti_aboxTexCoords[i].x1, 8.0f / 128.0f);
  }
  EXPECT_EQ(wti.wti_avPositions[1].x, 8.0f);
}

TEST_F(WrappedTextTest, AtScale2TheTrailingGapIsTheRestOfTheCellScaledOnce) {
  m_fi.SetSize(FNT_FONT_HEIGHT, 2.0f);
  // "i": offset 1, width 6 in an 8-pixel cell: it starts at 2, ends at 14, and leaves 1 pixel
  // (2 scaled) of its cell before the next glyph.
  const CWrappedTextInfo wti = Layout("ia", 1000);
  ASSERT_EQ(wti.wti_avPositions.Count(), 2);
  EXPECT_EQ(wti.wti_avPositions[0].x, 2.0f);
  EXPECT_EQ(wti.wti_avSizes[0].x, 12.0f);
  EXPECT_EQ(wti.wti_avPositions[1].x, 16.0f);
  // The vertical offset is not scaled; the height is.
  EXPECT_EQ(wti.wti_avPositions[0].y, 3.0f);
  EXPECT_EQ(wti.wti_avSizes[0].y, 32.0f);
  // The line advance is scaled: the next line is 32 lower.
  const CWrappedTextInfo wti2 = Layout("a\na", 1000);
  EXPECT_EQ(wti2.wti_avPositions[2].y, 32.0f);
}

TEST_F(WrappedTextTest, EmptyTextsAndOddBytesLayOutCleanly) {
  CWrappedTextInfo wti = Layout("aa bb", 36);
  wtiGetWrappedTextInfo(CString(""), m_fi, wti, TRUE, Vector2f{36, 0});
  EXPECT_EQ(wti.wti_avPositions.Count(), 0);
  EXPECT_EQ(wti.wti_avSizes.Count(), 0);
  EXPECT_EQ(wti.wti_aboxTexCoords.Count(), 0);
  EXPECT_EQ(wti.wti_aiLineStarts.Count(), 0);
  EXPECT_EQ(wti.GetTextRect().x, 0.0f);
  EXPECT_EQ(wti.GetTextRect().y, 0.0f);
  EXPECT_EQ(wtiGetWrappedText(CString(""), m_fi, Vector2f{36, 0}), CString(""));
  // Invalid UTF-8 and a character past the basic plane (a surrogate pair) lay out, one entry
  // per unit, and come back as valid UTF-8.
  const char* str = "a\xFF\xFE b \xF0\x9F\x98\x80 \xE2\x82";
  const CWrappedTextInfo wtiOdd = Layout(str, 0);
  EXPECT_GT(wtiOdd.wti_avPositions.Count(), 0);
  const CString strWrapped = wtiGetWrappedText(CString(str), m_fi, Vector2f{0, 0});
  EXPECT_GT(strWrapped.Length(), 0);
  // Without a font there is nothing to measure, but no crash either.
  CFontInstance fiNone;
  wtiGetWrappedTextInfo(CString("aa bb"), fiNone, wti, TRUE, Vector2f{36, 0});
  EXPECT_EQ(wti.wti_avPositions.Count(), 5);
  EXPECT_EQ(wti.GetTextRect().x, 0.0f);
}

TEST_F(WrappedTextTest, TheRectangleIgnoresCharactersLeftOfTheOrigin) {
  CWrappedTextInfo wti;
  wti.wti_avPositions.Push() = {-10, 0};
  wti.wti_avSizes.Push() = {5, 4};
  EXPECT_EQ(wti.GetTextRect().x, 0.0f);
  EXPECT_EQ(wti.GetTextRect().y, 4.0f);
  const CWrappedTextInfo wtiCopy(wti);
  EXPECT_EQ(wtiCopy.wti_avSizes.Count(), 1);
  EXPECT_EQ(wtiCopy.wti_avSizes.sa_ctAllocationStep, 16);
}

}  // namespace
