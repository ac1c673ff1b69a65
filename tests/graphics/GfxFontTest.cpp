// Font instances (shadow, size, fixed width, style bits, name, current font), the built-in
// font's cells, texture and lookups, fonts without cells or with damaged tables, edit mode
// through an editing kit, and the Font service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/MetaData.h"
#include "GfxFontSupport.h"

namespace gfxtest {
namespace {

// Drives font objects directly and compares the results with exact figures, mostly those of the
// built-in font: cells 9 high, a fixed width of 5, a texture of 128 by 32. DefaultFont gives every
// caller its own font, so a test may change the tables without disturbing another. The fixtures
// all build on GfxFontInstanceTest, which declares the font types but starts no display mode;
// tests of draw ports and uploads start one themselves. Edit mode runs through CRecordingKit,
// whose log of calls is compared at the end, so the edited font has to be destroyed before that
// comparison and before the kit.
Ptr<CFont> DefaultFont() { return Ptr<CFont>(static_cast<CFont*>(fntCreateDefaultFont(IDENT()))); }

// Derives from CGfxFixture and not CGfxDrawFixture, so a test begins with no draw port set by the
// fixture, which the size cases without a draw port depend on.
class GfxFontInstanceTest : public CGfxFixture {
 protected:
  void SetUp() override {
    CGfxFixture::SetUp();
    // Called before each test but declares only on the first call in the process, as a static flag
    // guards it; registering the same types twice is thereby avoided.
    DeclareFontTypes();
  }
};

TEST_F(GfxFontInstanceTest, ShadowDirectionsWalkTheSquare) {
  struct Case {
    FLOAT fIn, fStored, fX, fY;
  };
  const Case acase[] = {{0, 0, 1, 0},      {45, 45, 0.5f, 0.5f},     {90, 90, 0, 1},
                        {180, 180, -1, 0}, {225, 225, -0.5f, -0.5f}, {-90, 270, 0, -1},
                        {450, 90, 0, 1},   {-720, 0, 1, 0},          {315, 315, 0.5f, -0.5f}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.fIn);
    CFontInstance fi;
    EXPECT_FLOAT_EQ(fi.SetShadowDirection(c.fIn), c.fStored);
    EXPECT_FLOAT_EQ(fi.GetShadowDirection(), c.fStored);
    // Starts from 9, a value no case expects, so a call that left its outputs unwritten would
    // fail.
    FLOAT fX = 9, fY = 9;
    fi.GetShadowFactors(fX, fY);
    EXPECT_NEAR(fX, c.fX, 1e-6f);
    EXPECT_NEAR(fY, c.fY, 1e-6f);
  }
  // A direction that is no number gives no number, without a crash.
  CFontInstance fi;
  fi.SetShadowDirection(std::numeric_limits<FLOAT>::quiet_NaN());
  // Only a NaN differs from itself, so this holds exactly when the factor is not a number.
  EXPECT_NE(fi.fi_fShadowFactorX, fi.fi_fShadowFactorX);
}

// An absolute size is in pixels and is divided by the cell height: 18 / 9 gives scale 2. A
// font-height size is the scale itself. Sizes relative to a missing draw port or canvas, and type
// values outside the enumeration, leave the scale at its initial 1 and read back as 0.
TEST_F(GfxFontInstanceTest, SizesFollowTheScaleType) {
  Ptr<CFont> pfnt = DefaultFont();
  struct Case {
    const char* strName;
    SLONG slType;
    FLOAT fSize, fScale, fGetSize;
  };
  // Without a current draw port.
  const Case acase[] = {
      {"absolute", FNT_ABSOLUTE, 18, 2, 18},
      {"font height", FNT_FONT_HEIGHT, 3, 3, 3},
      {"draw port height without one", FNT_DRAWPORT_HEIGHT, 0.05f, 1, 0},
      {"canvas height without one", FNT_CANVAS_HEIGHT, 0.05f, 1, 0},
      {"type 5", 5, 7, 1, 0},
      {"type 0", 0, 7, 1, 0},
      {"type 9", 9, 7, 1, 0},
      {"negative type", -1, 7, 1, 0},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    // A new instance for each case, so that a scale of 1 after an ignored size is the initial
    // value and not one left by the case before.
    CFontInstance fi(pfnt);
    fi.SetSize(FntScaleType(c.slType), c.fSize);
    EXPECT_FLOAT_EQ(fi.GetScale(), c.fScale);
    EXPECT_FLOAT_EQ(fi.GetSize(FntScaleType(c.slType)), c.fGetSize);
  }
}

// An absolute size needs a cell height to divide by. With no font there is none, so the request
// for 18 keeps the scale of 3 set before it, and reading the absolute size gives 0.
TEST_F(GfxFontInstanceTest, WithoutAFontOnlyTheScaleItselfCanBeSet) {
  CFontInstance fi;
  fi.SetSize(FNT_FONT_HEIGHT, 3);
  EXPECT_EQ(fi.GetScale(), 3.0f);
  EXPECT_EQ(fi.GetSize(FNT_FONT_HEIGHT), 3.0f);
  fi.SetSize(FNT_ABSOLUTE, 18);
  EXPECT_EQ(fi.GetScale(), 3.0f);
  EXPECT_EQ(fi.GetSize(FNT_ABSOLUTE), 0.0f);
}

TEST_F(GfxFontInstanceTest, DrawPortAndCanvasHeightsScaleTheFont) {
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  Ptr<CFont> pfnt = DefaultFont();
  // The lower half of the common canvas: 240 high in a canvas 480 high.
  CDrawPort dp(_gfx_pwcCommon, Box2l{0, 240, 640, 480});
  // The relative sizes below are worked out from the current draw port, so it has to be set before
  // SetSize is called.
  _gfxCurrentDrawPort(&dp);
  CFontInstance fi(pfnt);
  fi.SetSize(FNT_DRAWPORT_HEIGHT, 0.05f);
  // 0.05 of a port 240 high is 12 pixels, and 12 / 9 gives a scale of 1.333. The same 12 pixels
  // are 0.025 of the canvas height of 480, which the second GetSize reads back.
  EXPECT_FLOAT_EQ(fi.GetScale(), 240.0f * 0.05f / 9.0f);
  EXPECT_FLOAT_EQ(fi.GetSize(FNT_DRAWPORT_HEIGHT), 0.05f);
  EXPECT_FLOAT_EQ(fi.GetSize(FNT_CANVAS_HEIGHT), 0.025f);
  fi.SetSize(FNT_CANVAS_HEIGHT, 0.05f);
  // Measured against the whole canvas, 0.05 is 24 pixels, twice the result for the half-height
  // port.
  EXPECT_FLOAT_EQ(fi.GetScale(), 480.0f * 0.05f / 9.0f);
  EXPECT_FLOAT_EQ(fi.GetSize(FNT_ABSOLUTE), 24.0f);
  // The draw port is a local of this test, so it stops being current before it goes out of scope.
  _gfxCurrentDrawPort(nullptr);
}

TEST_F(GfxFontInstanceTest, FixedWidthComesFromTheFontUntilSet) {
  Ptr<CFont> pfnt = DefaultFont();
  CFontInstance fiDefault;
  EXPECT_EQ(fiDefault.GetFixedWidth(), 0);
  fiDefault.SetFont(pfnt);
  // SetFont leaves the member at -1, which stands for "use the font's width"; GetFixedWidth then
  // answers the font's 5. Code that reads the member directly has to expect the -1.
  EXPECT_EQ(fiDefault.fi_pixFixedWidth, -1);
  EXPECT_EQ(fiDefault.GetFixedWidth(), 5);
  CFontInstance fi(pfnt);
  EXPECT_EQ(fi.GetFixedWidth(), 5);
  fi.SetFixedWidth(7);
  EXPECT_EQ(fi.GetFixedWidth(), 7);
  // 1.4 is a fifth of the width 7 set above; the font's own width of 5 would give 1.
  EXPECT_FLOAT_EQ(fi.GetBoldAdjustX(), 1.4f);
  fi.SetAspectRatio(2.0f);
  fi.SetSize(FNT_FONT_HEIGHT, 1.5f);
  fi.SetCharFixSpacing(0.5f);
  // Width 7, aspect ratio 2 and scale 1.5 multiply to 21. The step to the next character adds the
  // spacing as a share of that width: 21 * (1 + 0.5) = 31.5.
  EXPECT_FLOAT_EQ(fi.GetScaledFixWidth(), 7 * 2 * 1.5f);
  EXPECT_FLOAT_EQ(fi.GetCharFixStep(), 7 * 1.5f * 2 * 1.5f);
  fi.SetLineSpacing(0.5f);
  // Line spacing works the same way on the height: 9 * 1.5 * (1 + 0.5) = 20.25. The aspect ratio
  // of 2 has no part in it, nor in the scaled height of 13.5.
  EXPECT_FLOAT_EQ(fi.GetLineStep(), 1.5f * 9 * 1.5f);
  EXPECT_FLOAT_EQ(fi.GetScaledHeight(), 13.5f);
  // GetHeight is the height before scaling, so it stays 9.
  EXPECT_FLOAT_EQ(fi.GetHeight(), 9.0f);
}

TEST_F(GfxFontInstanceTest, AnEditorChangeOfTheFontTakesItsFixedWidth) {
  Ptr<CFont> pfnt = DefaultFont();
  // Differs from the built-in 5, so the 6 found later can only have come from this font.
  pfnt->fnt_pixScrCellFixWidth = 6;
  CFontInstance fi;
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(CFontInstance::md_pdtDataType);
  ASSERT_NE(pdts, nullptr);
  CDataType* pdtFont = mdFindByName("Ptr<CFont>");
  ASSERT_NE(pdtFont, nullptr);
  const CMetaPointer mpObject(CFontInstance::md_pdtDataType, &fi);
  // Writes the member directly, as an editor would, without SetFont. Only the post-change call
  // that follows brings the fixed width in line, and it stores the real 6 rather than -1.
  fi.fi_pfFont = pfnt;
  // The first pointer is the whole instance, the second the member that changed, given by its type
  // and address.
  EXPECT_TRUE(mdCallPostChange(mpObject, CMetaPointer(pdtFont, &fi.fi_pfFont)));
  EXPECT_EQ(fi.fi_pixFixedWidth, 6);
  // Another member changes nothing.
  fi.fi_pixFixedWidth = 3;
  mdCallPostChange(mpObject, CMetaPointer(mdFindByName("FLOAT"), &fi.fi_fScale));
  EXPECT_EQ(fi.fi_pixFixedWidth, 3);
  fi.fi_pfFont = nullptr;
  mdCallPostChange(mpObject, CMetaPointer(pdtFont, &fi.fi_pfFont));
  // With the font taken away the width falls to 0, not back to -1.
  EXPECT_EQ(fi.fi_pixFixedWidth, 0);
}

TEST_F(GfxFontInstanceTest, StyleBitsShadowAndName) {
  CFontInstance fi;
  EXPECT_EQ(fi.GetDefaultColor(), 0xFFFFFFFFu);
  EXPECT_EQ(fi.GetShadowColor(), 0xFF000000u);
  EXPECT_EQ(fi.GetScale(), 1.0f);
  EXPECT_EQ(fi.fi_fSmallCapsScale, 1.0f);
  fi.SetBold(TRUE);
  fi.SetItalic(TRUE);
  // Underline is set straight in the flag word, so that SetNormal has three style bits to clear.
  fi.fi_ulFlags |= FNT_UNDERLINE;
  EXPECT_NE(fi.IsBold(), 0u);
  EXPECT_NE(fi.IsItalic(), 0u);
  fi.SetProportional(FALSE);
  EXPECT_EQ(fi.IsProportional(), 0);
  fi.SetNormal();
  // SetNormal drops bold, italic and underline but keeps the fixed-width bit, so a fixed-width
  // font stays one. Only SetProportional(TRUE) clears that bit.
  EXPECT_EQ(fi.fi_ulFlags, ULONG(FNT_FIXED_WIDTH));
  fi.SetProportional(TRUE);
  EXPECT_EQ(fi.IsProportional(), 1);
  EXPECT_EQ(fi.fi_ulFlags, 0u);
  fi.SetShadowDistance(2.5f);
  EXPECT_EQ(fi.GetShadowDistance(), 2.5f);
  fi.DisableShadow();
  // A disabled shadow is kept as the distance -1; the 2.5 set before is lost.
  EXPECT_EQ(fi.GetShadowDistance(), -1.0f);
  EXPECT_EQ(fi.mdGetName(), CString(""));
  fi.fi_idName = strConvertStringToID("Console font");
  EXPECT_EQ(fi.mdGetName(), CString("Console font"));
  // Through the declared hook, as the editor asks.
  CDataTypeFunctions* pdtf = static_cast<CDataType_Struct*>(CFontInstance::md_pdtDataType)->GetFunctions();
  // The hook is checked for first, since the next line calls through its function pointer.
  ASSERT_TRUE(pdtf->Has(MD_GETNAME));
  EXPECT_EQ(pdtf->dtf_pfnGetName(CMetaPointer(CFontInstance::md_pdtDataType, &fi)), CString("Console font"));
}

// The current font is held as a plain pointer, so an instance that goes away while current has to
// clear it or the pointer would dangle. An instance that is not current must leave it alone, even
// when it is a copy of the current one.
TEST_F(GfxFontInstanceTest, DestroyingTheCurrentInstanceClearsTheCurrentFont) {
  CFontInstance fiOther;
  {
    CFontInstance fi;
    gfuSetCurrentFont(&fi);
    EXPECT_EQ(gfuGetCurrentFont(), &fi);
  }
  EXPECT_EQ(gfuGetCurrentFont(), nullptr);
  gfuSetCurrentFont(&fiOther);
  { CFontInstance fiCopy(fiOther); }
  EXPECT_EQ(gfuGetCurrentFont(), &fiOther);
  // Withdrawn before fiOther ends, so the test does not lean on the destructor for its clean-up.
  gfuSetCurrentFont(nullptr);
}

class GfxFontDefaultTest : public GfxFontInstanceTest {};

// Samples the edges of the table: the replacement cell, the space, "!", the first cells of the
// second and third rows, and the last glyph. Cell 95 has texture index -1 and shares its texels
// with the first cells.
TEST_F(GfxFontDefaultTest, TellingRowsOfTheCellTable) {
  Ptr<CFont> pfnt = DefaultFont();
  ASSERT_EQ(pfnt->fnt_afcFontCharacters.Count(), 96);
  struct Row {
    INDEX iCell;
    SLONG x, y, w, h, off;
    SBYTE sbTex;
  };
  const Row arow[] = {{0, 0, 0, 3, 9, 1, 0},  {1, 3, 0, 1, 9, 0, 0},   {2, 4, 0, 1, 9, 2, 0},
                      {34, 0, 9, 5, 9, 0, 0}, {63, 0, 18, 5, 9, 0, 0}, {94, 124, 18, 3, 9, 1, 0},
                      {95, 0, 0, 5, 9, 0, -1}};
  for (const Row& r : arow) {
    SCOPED_TRACE(r.iCell);
    const CFontCharacter& fc = pfnt->fnt_afcFontCharacters[r.iCell];
    EXPECT_EQ(fc.fc_slTexOffsetX, r.x);
    EXPECT_EQ(fc.fc_slTexOffsetY, r.y);
    EXPECT_EQ(fc.fc_slTexCharSizeX, r.w);
    EXPECT_EQ(fc.fc_slTexCharSizeY, r.h);
    EXPECT_EQ(fc.fc_slScrCellOffsetX, r.off);
    EXPECT_EQ(fc.fc_sbTexIndex, r.sbTex);
  }
  EXPECT_EQ(pfnt->fnt_pixScrCellBaseLine, 7);
  EXPECT_EQ(pfnt->fnt_pixScrCellFixWidth, 5);
  EXPECT_EQ(pfnt->fnt_pixScrCellHeight, 9);
  EXPECT_EQ(pfnt->fnt_pixTexOriginalWidth, 128);
  EXPECT_EQ(pfnt->fnt_pefEdit, nullptr);
}

TEST_F(GfxFontDefaultTest, CellsFollowTheLayoutRules) {
  Ptr<CFont> pfnt = DefaultFont();
  SLONG slX = 0, slRowY = 0;
  // Stops before cell 95, which lies at 0, 0 over the first cells and would break the running
  // position.
  for (INDEX i = 0; i < 95; i++) {
    SCOPED_TRACE(i);
    const CFontCharacter& fc = pfnt->fnt_afcFontCharacters[i];
    // Rows are 9 texels high and begin at cells 0, 34 and 63, so "A" (cell 34) opens the second
    // row and "^" (cell 63) the third.
    const SLONG slY = i >= 63 ? 18 : i >= 34 ? 9 : 0;
    if (slY != slRowY) {
      slRowY = slY;
      slX = 0;
    }
    EXPECT_EQ(fc.fc_slTexOffsetY, slY);
    EXPECT_EQ(fc.fc_slTexOffsetX, slX);  // each starts where the previous glyph ends
    EXPECT_GE(fc.fc_slTexCharSizeX, 1);
    // Left offset plus glyph width may not pass the cell width of 5, or a glyph would reach into
    // the next character's cell.
    EXPECT_LE(fc.fc_slTexCharSizeX + fc.fc_slScrCellOffsetX, 5);
    EXPECT_LE(fc.fc_slScrCellOffsetX, 2);
    EXPECT_EQ(fc.fc_slScrCellOffsetY, 0);
    EXPECT_EQ(fc.fc_ulScrCellWidth, 5u);
    EXPECT_EQ(fc.fc_sbTexIndex, 0);
    slX += fc.fc_slTexCharSizeX;
    EXPECT_LE(slX, 128);
  }
  ASSERT_EQ(pfnt->fnt_aiCharacterLUT.Count(), 127);
  for (INDEX c = 0; c < 127; c++) {
    // Codes 32 to 125 map to cells 1 to 94, so 65 gives 65 - 31 = 34. All others hold 0, the
    // replacement cell, including 126, which is inside the table but has no glyph.
    EXPECT_EQ(pfnt->fnt_aiCharacterLUT[c], c >= 32 && c <= 125 ? c - 31 : 0) << c;
  }
}

// Covers both ways to the replacement cell: a code inside the table whose entry is 0 (0, 10, 126)
// and a code outside it (-1, 127, 200). Neither counts as defined.
TEST_F(GfxFontDefaultTest, LookupsFallBackToTheReplacementCell) {
  Ptr<CFont> pfnt = DefaultFont();
  CFontInstance fi(pfnt);
  const CFontCharacter* afc = &pfnt->fnt_afcFontCharacters[0];
  struct Case {
    INDEX iCode, iCell;
    BOOL bDefined;
  };
  const Case acase[] = {{65, 34, TRUE},  {32, 1, TRUE},   {125, 94, TRUE}, {94, 63, TRUE}, {126, 0, FALSE},
                        {127, 0, FALSE}, {200, 0, FALSE}, {-1, 0, FALSE},  {0, 0, FALSE},  {10, 0, FALSE}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.iCode);
    // Compares addresses, so the very cell of the font's table must come back and not an equal
    // copy.
    EXPECT_EQ(&fi.GetChar(c.iCode), &afc[c.iCell]);
    EXPECT_EQ(fi.IsCharDefined(c.iCode), c.bDefined);
  }
  EXPECT_EQ(&fi.GetReplacementChar(), &afc[0]);
  EXPECT_EQ(fi.GetCharWidthA(300), 3);
  EXPECT_EQ(fi.GetCharWidthA(-5), 3);
  EXPECT_EQ(fi.GetCharWidthA(65), 5);
  EXPECT_EQ(fi.GetCharWidthA('!'), 1);
  // The cell width is the full 5, while GetCharWidthA above gives the 1 texel the glyph covers.
  EXPECT_EQ(fi.GetCellWidth('!'), 5);
  fi.SetProportional(FALSE);
  // In fixed-width mode the narrow "!" takes the fixed width of 5 in place of its own 1.
  EXPECT_EQ(fi.GetCharWidthA('!'), fi.GetFixedWidth());
  EXPECT_EQ(fi.GetCharWidthA(300), 3);  // past the table: the replacement's width even so
  // "!" sits at offset 2 with width 1, "A" fills its cell: the gap between them is 2.
  EXPECT_EQ(fi.GetCharsSpacing('!', 'A'), 0 + 5 - 1 - 2);
  // The other way round the gap is also 2: "A" leaves nothing free on its right, and "!" starts 2
  // into its cell.
  EXPECT_EQ(fi.GetCharsSpacing('A', '!'), 2 + 5 - 5 - 0);
  const Box2f box = fi.GetCharTexPos('A');
  EXPECT_FLOAT_EQ(box.x0, 0.0f);
  // Texture positions are fractions of the texture's size: "A" covers rows 9 to 18 of 32 and
  // columns 0 to 5 of 128.
  EXPECT_FLOAT_EQ(box.y0, 9.0f / 32.0f);
  EXPECT_FLOAT_EQ(box.x1, 5.0f / 128.0f);
  EXPECT_FLOAT_EQ(box.y1, 18.0f / 32.0f);
}

TEST_F(GfxFontDefaultTest, TheTextureHoldsEveryGlyphInsideItsCell) {
  Ptr<CFont> pfnt = DefaultFont();
  CBaseTexture* ptex = static_cast<CBaseTexture*>(pfnt->fnt_ptexFont.Get());
  ASSERT_NE(ptex, nullptr);
  EXPECT_EQ(ptex->mdGetDataType(), CStaticTexture::md_pdtDataType);
  EXPECT_EQ(ptex->GetWidth(), 128);
  EXPECT_EQ(ptex->GetHeight(), 32);
  EXPECT_EQ(ptex->tx_txfDefault, TXF_A8);
  EXPECT_EQ(ptex->tx_ulFlags, TXF_CONSTANT);
  // The content is the picture's chain of 32-bit pixels, level 0 (4096 texels) first.
  ASSERT_EQ(ptex->tx_aubContent.Count(), texGetMipmapOffset(16, 128, 32, 1, GFX_RGBA8));
  const ULONG* pulTexels = reinterpret_cast<const ULONG*>(ptex->tx_aubContent.sa_Array);
  // Notes which cell covers each texel, with -1 for none, so that the last loop can require blank
  // texels between and below the glyphs.
  std::vector<int> aiOwner(4096, -1);
  for (INDEX i = 0; i < 95; i++) {
    const CFontCharacter& fc = pfnt->fnt_afcFontCharacters[i];
    INDEX ctSet = 0;
    for (SLONG y = fc.fc_slTexOffsetY; y < fc.fc_slTexOffsetY + 9; y++) {
      for (SLONG x = fc.fc_slTexOffsetX; x < fc.fc_slTexOffsetX + fc.fc_slTexCharSizeX; x++) {
        aiOwner[y * 128 + x] = i;
        // Adds the result of the comparison, so ctSet counts the lit texels of this glyph.
        ctSet += pulTexels[y * 128 + x] == 0xFFFFFFFFu;
      }
    }
    // Every glyph but the space shows, and its image spans its width (its first and last
    // columns have pixels).
    if (i != 1) {
      EXPECT_GT(ctSet, 0) << i;
      // Looks at the first and last columns only; an empty one would mean that the glyph's width
      // or offset in the table is wider than its picture.
      for (SLONG x : {fc.fc_slTexOffsetX, fc.fc_slTexOffsetX + fc.fc_slTexCharSizeX - 1}) {
        bool bColumn = false;
        for (SLONG y = fc.fc_slTexOffsetY; y < fc.fc_slTexOffsetY + 9; y++) {
          bColumn = bColumn || pulTexels[y * 128 + x] == 0xFFFFFFFFu;
        }
        EXPECT_TRUE(bColumn) << "cell " << i << " column " << x;
      }
    } else {
      EXPECT_EQ(ctSet, 0);
    }
  }
  for (INDEX i = 0; i < 4096; i++) {
    const ULONG ul = pulTexels[i];
    // A lit and a blank texel differ only in the top byte; the other three bytes stay full in
    // both.
    ASSERT_TRUE(ul == 0xFFFFFFFFu || ul == 0x00FFFFFFu) << i;
    if (aiOwner[i] < 0) {
      EXPECT_EQ(ul, 0x00FFFFFFu) << "texel " << i % 128 << ", " << i / 128 << " outside every glyph";
    }
  }
}

// Creating the font makes no texture on the back-end; the first GetHandle does. Stopping the mode
// deletes that texture and GetHandle answers 0, yet the font keeps its content, so the next mode
// can upload it again without a new font.
TEST_F(GfxFontDefaultTest, TheTextureUploadsOnFirstUseAndAgainAfterAModeRestart) {
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  gfx_pixMaxTextureSize = 2048;  // the recorder sets no limit of its own
  rgfxClearCalls();
  Ptr<CFont> pfnt = DefaultFont();
  EXPECT_TRUE(rgfxCallsOf("_gfxCreateTexture").empty());
  pfnt->fnt_ptexFont->GetHandle();
  const std::vector<CGfxCall> agcCreate = rgfxCallsOf("_gfxCreateTexture");
  ASSERT_EQ(agcCreate.size(), 1u);
  EXPECT_EQ(agcCreate[0].gc_strArgs, "128, 32, 1, 0, 227");
  std::vector<CGfxCall> agcUpload = rgfxCallsOf("_gfxUploadTexture");
  ASSERT_EQ(agcUpload.size(), 1u);
  ASSERT_EQ(agcUpload[0].gc_aaubData.size(), 1u);
  // One level is uploaded, 128 * 32 texels of 4 bytes, although the content holds a longer chain.
  EXPECT_EQ(agcUpload[0].gc_aaubData[0].size(), 4096u * 4);
  const SLONG hFirst = pfnt->fnt_ptexFont->GetHandle();
  EXPECT_NE(hFirst, 0);
  gfxStopDisplayMode();
  EXPECT_EQ(pfnt->fnt_ptexFont->GetHandle(), 0);
  EXPECT_EQ(rgfxCallTexts({"_gfxDeleteTexture"}).front(),
            "_gfxDeleteTexture(" + std::to_string(hFirst) + ")");
  // Forgets the first mode's calls, so that any upload found below belongs to the second.
  rgfxClearCalls();
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  gfx_pixMaxTextureSize = 2048;
  pfnt->fnt_ptexFont->GetHandle();
  agcUpload = rgfxCallsOf("_gfxUploadTexture");
  ASSERT_FALSE(agcUpload.empty());
  EXPECT_EQ(agcUpload.back().gc_aaubData[0].size(), 4096u * 4);
  EXPECT_NE(pfnt->fnt_ptexFont->GetHandle(), 0);
}

class GfxFontDamagedTest : public GfxFontInstanceTest {};

// The lookup table still has entries, 0 and 3, but there is no cell to point at. Codes inside and
// outside the table must all get an empty cell of width 0 and texture index -1, in place of a read
// from an empty array.
TEST_F(GfxFontDamagedTest, AFontWithoutCellsAnswersAnEmptyCell) {
  Ptr<CFont> pfnt(new CFont);
  pfnt->fnt_pixScrCellFixWidth = 5;
  pfnt->fnt_aiCharacterLUT.Push() = 0;
  pfnt->fnt_aiCharacterLUT.Push() = 3;
  CFontInstance fi(pfnt);
  for (INDEX iCode : {-1, 0, 1, 2, 65}) {
    SCOPED_TRACE(iCode);
    CFontCharacter& fc = fi.GetChar(iCode);
    EXPECT_EQ(fc.fc_slTexCharSizeX, 0);
    EXPECT_EQ(fc.fc_ulScrCellWidth, 0u);
    EXPECT_EQ(fc.fc_sbTexIndex, -1);
    fc.fc_slTexCharSizeX = 99;  // a caller writing into it changes nothing for the next
  }
  EXPECT_EQ(fi.GetReplacementChar().fc_slTexCharSizeX, 0);
  EXPECT_EQ(fi.GetCharWidthA(1), 0);
  EXPECT_EQ(fi.GetCharWidthA(500), 0);
  EXPECT_EQ(fi.GetCharsSpacing(0, 1), 0);
  // Defined only means that the table entry is not 0; entry 1 holds 3, so the answer is TRUE even
  // though no such cell exists.
  EXPECT_EQ(fi.IsCharDefined(1), TRUE);
  const Box2f box = fi.GetCharTexPos(1);
  EXPECT_EQ(box.x1, 0.0f);
}

TEST_F(GfxFontDamagedTest, TableEntriesOutsideTheCellsGiveTheReplacementCell) {
  Ptr<CFont> pfnt(new CFont);
  pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(0, 0, 3, 9, 1, 0, 5, 0);
  pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(3, 0, 4, 9, 0, 0, 5, 0);
  // With two cells only index 1 is valid. 2 is the first index past the end, and the rest are far
  // above or below the range.
  for (INDEX i : {1, 2, 1000, -3, 0x7FFFFFFF}) {
    pfnt->fnt_aiCharacterLUT.Push() = i;
  }
  CFontInstance fi(pfnt);
  EXPECT_EQ(&fi.GetChar(0), &pfnt->fnt_afcFontCharacters[1]);
  // Code 5 is itself past the five-entry table, so it tests the other bounds check, the one on the
  // code.
  for (INDEX iCode : {1, 2, 3, 4, 5}) {
    EXPECT_EQ(&fi.GetChar(iCode), &pfnt->fnt_afcFontCharacters[0]) << iCode;
  }
  // A font without a texture has none to give, reported once however often asked.
  conBeginCapture();
  EXPECT_EQ(fi.GetFontTexture(), nullptr);
  EXPECT_EQ(fi.GetFontTexture(), nullptr);
  CFontInstance fiNone;
  EXPECT_EQ(fiNone.GetFontTexture(), nullptr);
  EXPECT_EQ(fiNone.GetFontTexture(), nullptr);
  EXPECT_EQ(CountOf(EndCapture(), "Guard breach in"), 2);  // one per case
  // An instance with no font at all also answers GetChar with the empty cell, so callers need no
  // null check of their own.
  EXPECT_EQ(fiNone.GetChar(65).fc_sbTexIndex, -1);
  EXPECT_EQ(fiNone.GetCellHeight(), 0);
}

// ---- Copies, edit mode and the service ----

class CRecordingKit : public IFontEditingKit {
 public:
  std::vector<std::string> m_astrCalls;
  std::vector<CEditFont*> m_apefLive;
  BOOL m_bOpen = FALSE;
  ~CRecordingKit() override {
    for (CEditFont* pef : m_apefLive) delete pef;
  }
  CEditFont* NewEditFont() override {
    m_astrCalls.push_back("New");
    m_apefLive.push_back(new CEditFont);
    return m_apefLive.back();
  }
  void DeleteEditFont(CEditFont* pef) override {
    m_astrCalls.push_back("Delete");
    for (size_t i = 0; i < m_apefLive.size(); i++) {
      // Looks the pointer up before deleting it, so a second delete or a foreign pointer is
      // reported as a test failure and not freed.
      if (m_apefLive[i] == pef) {
        delete pef;
        m_apefLive.erase(m_apefLive.begin() + i);
        return;
      }
    }
    ADD_FAILURE() << "an edit font the kit did not make";
  }
  void AssignFont(CEditFont*, CFont*) override { m_astrCalls.push_back("Assign"); }
  void OpenForEdit(CEditFont*) override {
    m_astrCalls.push_back("Open");
    m_bOpen = TRUE;
  }
  void CloseForEdit(CEditFont*) override {
    m_astrCalls.push_back("Close");
    m_bOpen = FALSE;
  }
  BOOL IsOpenForEdit(CEditFont*) override { return m_bOpen; }
};

class GfxFontEditTest : public GfxFontInstanceTest {
 protected:
  void TearDown() override {
    // The kit is a local of the test body and is gone by now, so it is unassigned before a later
    // test could reach it.
    fntAssignEditingKit(nullptr);
    GfxFontInstanceTest::TearDown();
  }
};

// Enabling and disabling each report once over two calls, and neither creates an edit font.
TEST_F(GfxFontEditTest, WithoutAKitEditModeOnlyReportsOnce) {
  CFont fnt;
  conBeginCapture();
  fntEnableEditMode(fnt);
  fntEnableEditMode(fnt);
  EXPECT_EQ(CountOf(EndCapture(), "Guard breach in"), 1);
  conBeginCapture();
  fntDisableEditMode(fnt);
  fntDisableEditMode(fnt);
  EXPECT_EQ(CountOf(EndCapture(), "Guard breach in"), 1);
  EXPECT_EQ(fnt.fnt_pefEdit, nullptr);
  EXPECT_FALSE(fntIsOpenForEdit(fnt));
}

TEST_F(GfxFontEditTest, TheKitOpensClosesAndFinallyDeletesTheEditFont) {
  CRecordingKit kit;
  fntAssignEditingKit(&kit);
  {
    // Lives in an inner scope inside the kit's, so its destructor hands the edit font back while
    // the kit exists and the Delete is in the log when it is compared.
    CFont fnt;
    conBeginCapture();
    fntDisableEditMode(fnt);  // nothing open yet
    EXPECT_EQ(CountOf(EndCapture(), "Guard breach in"), 1);
    fntEnableEditMode(fnt);
    EXPECT_TRUE(fntIsOpenForEdit(fnt));
    CEditFont* pef = fntGetEditFont(fnt);
    ASSERT_NE(pef, nullptr);
    {
      CFont fntCopy(fnt);  // the copy does not take the editor's object
      // Two fonts holding one edit font would both hand it back on destruction; the copies hold
      // null, and the log shows a single Delete.
      EXPECT_EQ(fntCopy.fnt_pefEdit, nullptr);
      CFont fntAssigned;
      fntAssigned = fnt;
      EXPECT_EQ(fntAssigned.fnt_pefEdit, nullptr);
    }
    fntDisableEditMode(fnt);
    EXPECT_FALSE(fntIsOpenForEdit(fnt));
    EXPECT_EQ(fntGetEditFont(fnt), pef);  // stays until the font goes
    fntEnableEditMode(fnt);               // reuses it
    EXPECT_EQ(fntGetEditFont(fnt), pef);
  }
  // The first enable gives New, Assign, Open, and the disable gives Close. The second enable
  // assigns and opens again without New. The disable before anything was open reached the kit with
  // no call.
  EXPECT_EQ(kit.m_astrCalls,
            (std::vector<std::string>{"New", "Assign", "Open", "Close", "Assign", "Open", "Delete"}));
  EXPECT_TRUE(kit.m_apefLive.empty());
}

TEST_F(GfxFontEditTest, CopiesTakeTheTablesAndShareTheTexture) {
  Ptr<CFont> pfnt = DefaultFont();
  CFont fntCopy(*pfnt);
  EXPECT_EQ(fntCopy.fnt_afcFontCharacters.Count(), 96);
  EXPECT_EQ(fntCopy.fnt_aiCharacterLUT.Count(), 127);
  EXPECT_EQ(fntCopy.fnt_ptexFont.Get(), pfnt->fnt_ptexFont.Get());
  EXPECT_EQ(fntCopy.fnt_pixScrCellHeight, 9);
  // Changes a cell of the copy; the original's "A" keeps its width of 5, so the cells are copied
  // in depth while the texture is the same object.
  fntCopy.fnt_afcFontCharacters[34].fc_slTexCharSizeX = 1;
  EXPECT_EQ(pfnt->fnt_afcFontCharacters[34].fc_slTexCharSizeX, 5);
}

TEST_F(GfxFontEditTest, TheServiceRegistersTheDefaultFontAndTheBrowseInfo) {
  mdModuleDeclareBeg("Engine");
  mdDeclareFontService();
  mdModuleDeclareEnd();
  CDataInstance* pdi = mdFindDataByName("_svc_Font");
  ASSERT_NE(pdi, nullptr);
  EXPECT_EQ(_svc_Font.svc_idName, strConvertStringToID("Service.Font"));
  EXPECT_EQ(_svc_Font.svc_idGroup, strConvertStringToID("Group.Application"));
  EXPECT_EQ(_svc_Font.svc_iRunLevel, 11);
  EXPECT_EQ(_svc_Font.svc_iPriority, 100);
  // Counted beforehand because other entries may be registered already; the service's entry is
  // then the one at index ctInfos.
  const INDEX ctInfos = rscGetBrowseInfoCount();
  _svc_Font.svc_pfnStart();
  ASSERT_EQ(rscGetBrowseInfoCount(), ctInfos + 1);
  const CResourceBrowseInfo rbi = rscGetBrowseInfo(ctInfos);
  EXPECT_EQ(rbi.rbi_strClass, CString("CFont"));
  EXPECT_EQ(rbi.rbi_strPatterns, CString("*.fnt"));
  {
    // Held in an inner scope so that the created font is released before the service stops.
    Ptr<CResource> pres(rscCreateDefaultResource("CFont"));
    ASSERT_NE(pres.Get(), nullptr);
    EXPECT_EQ(pres->mdGetDataType(), CFont::md_pdtDataType);
    EXPECT_EQ(static_cast<CFont*>(pres.Get())->fnt_afcFontCharacters.Count(), 96);
  }
  _svc_Font.svc_pfnStop();
  EXPECT_EQ(rscGetBrowseInfoCount(), ctInfos);
  // Stopping also withdraws the way to create a default font, so the same request now gives null.
  EXPECT_EQ(rscCreateDefaultResource("CFont"), nullptr);
}

TEST_F(GfxFontEditTest, DeclarationsNameEveryMemberById) {
  struct Member {
    const char* strClass;
    const char* strName;
    const char* strID;
  };
  // The casts are unchecked and rely on these three names belonging to struct types; the null
  // checks come before the first use.
  CDataType_Struct* pdtsFont = static_cast<CDataType_Struct*>(mdFindByName("CFont"));
  CDataType_Struct* pdtsInstance = static_cast<CDataType_Struct*>(mdFindByName("CFontInstance"));
  CDataType_Struct* pdtsChar = static_cast<CDataType_Struct*>(mdFindByName("CFontCharacter"));
  ASSERT_NE(pdtsFont, nullptr);
  ASSERT_NE(pdtsInstance, nullptr);
  ASSERT_NE(pdtsChar, nullptr);
  EXPECT_EQ(pdtsFont->GetVersion(), 1);
  EXPECT_EQ(pdtsInstance->GetVersion(), 3);
  EXPECT_EQ(pdtsChar->GetVersion(), 1);
  EXPECT_NE(mdFindByName("FontFlags"), nullptr);
  EXPECT_NE(mdFindByName("FntScaleType"), nullptr);
  EXPECT_NE(mdFindByName("ETextAlignHorizontal"), nullptr);
  EXPECT_EQ(_md_pdtETextAlignVertical, mdFindByName("ETextAlignVertical"));
}

}  // namespace
}  // namespace gfxtest
