// Fonts in "*.fnt" files: a round trip through both forms of the generic serialisation, loading
// through the resource stock, and a corpus of damaged and hostile fonts, each of which loads
// with a clear error or gives a font whose every query, measure, draw and layout stays inside
// its tables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "GfxFontSupport.h"
#include "startup/WrappedText.h"
#include "tests/support/ScratchFolder.h"

namespace gfxtest {
namespace {

std::string WriteFont(CFont& fnt, BOOL bText) {
  CStaticStackArray<CResourceEntry> ae;
  ae.Push().re_mpObject = CMetaPointer(CFont::md_pdtDataType, &fnt);
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, bText);
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

// The font of the bytes (null when they hold something else); throws as the reader does.
Ptr<CFont> ReadFont_t(const std::string& strBytes) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> ae;
  mdReadResourceEntries_t(strm, ae);
  Ptr<CFont> pfnt;
  for (INDEX i = 0; i < ae.Count(); i++) {
    if (ae[i].re_mpObject.mp_pdtType == CFont::md_pdtDataType && pfnt.Get() == nullptr) {
      pfnt = static_cast<CFont*>(ae[i].re_mpObject.mp_pObject);
    } else {
      mdDelete(ae[i].re_mpObject);
    }
  }
  return pfnt;
}

// A small font as a hand-written file would hold it.
CFont* SmallFont() {
  CFont* pfnt = new CFont;
  pfnt->fnt_pixScrCellBaseLine = 12;
  pfnt->fnt_pixScrCellFixWidth = 9;
  pfnt->fnt_pixScrCellHeight = 16;
  pfnt->fnt_pixTexOriginalWidth = 256;
  pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(0, 0, 7, 16, 1, 0, 9, 0);
  pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(7, 0, 9, 16, 0, -1, 10, 0);
  pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(16, 16, 3, 12, 2, 4, 0xFFFFFFF0u, -1);
  for (INDEX c = 0; c < 70; c++) pfnt->fnt_aiCharacterLUT.Push() = c == 65 ? 1 : c == 66 ? 2 : 0;
  return pfnt;
}

void ExpectSameFont(const CFont& a, const CFont& b) {
  EXPECT_EQ(a.fnt_pixScrCellBaseLine, b.fnt_pixScrCellBaseLine);
  EXPECT_EQ(a.fnt_pixScrCellFixWidth, b.fnt_pixScrCellFixWidth);
  EXPECT_EQ(a.fnt_pixScrCellHeight, b.fnt_pixScrCellHeight);
  EXPECT_EQ(a.fnt_pixTexOriginalWidth, b.fnt_pixTexOriginalWidth);
  ASSERT_EQ(a.fnt_afcFontCharacters.Count(), b.fnt_afcFontCharacters.Count());
  for (INDEX i = 0; i < a.fnt_afcFontCharacters.Count(); i++) {
    const CFontCharacter &x = a.fnt_afcFontCharacters[i], &y = b.fnt_afcFontCharacters[i];
    EXPECT_EQ(x.fc_slTexOffsetX, y.fc_slTexOffsetX) << i;
    EXPECT_EQ(x.fc_slTexOffsetY, y.fc_slTexOffsetY) << i;
    EXPECT_EQ(x.fc_slTexCharSizeX, y.fc_slTexCharSizeX) << i;
    EXPECT_EQ(x.fc_slTexCharSizeY, y.fc_slTexCharSizeY) << i;
    EXPECT_EQ(x.fc_slScrCellOffsetX, y.fc_slScrCellOffsetX) << i;
    EXPECT_EQ(x.fc_slScrCellOffsetY, y.fc_slScrCellOffsetY) << i;
    EXPECT_EQ(x.fc_ulScrCellWidth, y.fc_ulScrCellWidth) << i;
    EXPECT_EQ(x.fc_sbTexIndex, y.fc_sbTexIndex) << i;
  }
  ASSERT_EQ(a.fnt_aiCharacterLUT.Count(), b.fnt_aiCharacterLUT.Count());
  for (INDEX i = 0; i < a.fnt_aiCharacterLUT.Count(); i++)
    EXPECT_EQ(a.fnt_aiCharacterLUT[i], b.fnt_aiCharacterLUT[i]);
}

class GfxFontFileTest : public CGfxDrawFixture {};

TEST_F(GfxFontFileTest, FontsSurviveBothFormsOfTheFile) {
  for (const BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    Ptr<CFont> pfnt(SmallFont());
    const std::string strBytes = WriteFont(*pfnt, bText);
    EXPECT_EQ(strBytes.substr(0, 4), bText ? "DRVT" : "DRVB");
    Ptr<CFont> pfntRead = ReadFont_t(strBytes);
    ASSERT_NE(pfntRead.Get(), nullptr);
    ExpectSameFont(*pfnt, *pfntRead);
    EXPECT_EQ(pfntRead->fnt_ptexFont.Get(), nullptr);
    EXPECT_EQ(pfntRead->fnt_pefEdit, nullptr);
    EXPECT_EQ(pfntRead->fnt_afcFontCharacters.sa_ctAllocationStep, 16);
    // Written again, the same bytes.
    EXPECT_EQ(WriteFont(*pfntRead, bText), strBytes);
  }
  // The built-in font's tables come through the same way.
  Ptr<CFont> pfntDefault(static_cast<CFont*>(fntCreateDefaultFont(IDENT())));
  ExpectSameFont(*pfntDefault, *ReadFont_t(WriteFont(*pfntDefault, FALSE)));
  ExpectSameFont(*pfntDefault, *ReadFont_t(WriteFont(*pfntDefault, TRUE)));
}

TEST_F(GfxFontFileTest, TheStockLoadsAFontFileOfEitherForm) {
  CScratchFolder sf("drvfont");
  ASSERT_FALSE(sf.GetPath().empty());
  for (const BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    Ptr<CFont> pfnt(SmallFont());
    const std::string strFile = sf.GetSoftPath() + (bText ? "/Text.fnt" : "/Binary.fnt");
    ASSERT_TRUE(sf.Write(bText ? "Text.fnt" : "Binary.fnt", WriteFont(*pfnt, bText)));
    Ptr<CFont> pfntLoaded(static_cast<CFont*>(resObtainResource_t(CFont::md_pdtDataType, strFile.c_str())));
    ASSERT_NE(pfntLoaded.Get(), nullptr);
    ExpectSameFont(*pfnt, *pfntLoaded);
    CFontInstance fi(pfntLoaded);
    EXPECT_EQ(fi.GetChar('B').fc_ulScrCellWidth, 0xFFFFFFF0u);
    EXPECT_FLOAT_EQ(gfuGetTextRect("AA", &fi).x, 20.0f);
  }
}

// ---- The damaged corpus ----

// Everything a font is used for, over codes inside and outside its tables: none may read
// outside an array (the sanitizer build watches), crash or hang.
void UseFont(const Ptr<CFont>& pfnt) {
  Ptr<CStaticTexture> ptex(new CStaticTexture);
  ptex->Prepare(pfnt->fnt_pixTexOriginalWidth & 0x3FF, 64, TXF_A8, 0);
  if (pfnt->fnt_ptexFont.Get() == nullptr) pfnt->fnt_ptexFont = ptex.Get();
  CFontInstance fi(pfnt);
  fi.SetShadowDistance(1);
  fi.SetBold(TRUE);
  for (INDEX c = -2; c < 300; c++) {
    const CFontCharacter& fc = fi.GetChar(c);
    (void)fc.fc_slTexCharSizeX;
    fi.IsCharDefined(c);
    fi.GetCharWidthA(c);
    fi.GetCharsSpacing(c, c + 1);
    fi.GetCharTexPos(c);
  }
  fi.SetSize(FNT_ABSOLUTE, 18);
  fi.GetSize(FNT_ABSOLUTE);
  const char* str = "AB\n~\x01\xFF\xC3\xA9 z A B";
  gfuGetTextRect(str, &fi);
  gfuSetCurrentFont(&fi);
  gfuPutColorText3f(str, Vector3f{0, 0, 0}, 0xFFFFFFFF);
  gfuPutColorTextAligned(str, Vector2f{0, 0}, Vector2f{100, 100}, 0xFFFFFFFF, CTextAlignment());
  gfuSetCurrentFont(nullptr);
  CWrappedTextInfo wti;
  wtiGetWrappedTextInfo(CString(str), fi, wti, TRUE, Vector2f{20, 0});
  wtiGetWrappedText(CString(str), fi, Vector2f{20, 0});
}

struct CDamagedFont {
  std::string df_strName;
  std::string df_strBytes;
  bool df_bLoads;  // a clean load (else a clear error)
};

// The text form of a font with the given member lines.
std::string TextFont(const std::string& strMembers) {
  return "DRVT 1\n{\n  resource -1 null = CFont #0 {\n    level CObject 1 { }\n    level CSmartObject 1 { }\n"
         "    level CResource 1 { }\n    level CFont 1 {\n" +
         strMembers + "    }\n  };\n}\n";
}
std::string Cell(const std::string& strValues) {
  std::string str = "{ level CFontCharacter 1 {";
  INDEX i = 1;
  size_t iStart = 0;
  while (iStart <= strValues.size()) {
    size_t iEnd = strValues.find(' ', iStart);
    if (iEnd == std::string::npos) iEnd = strValues.size();
    str += " " + std::to_string(i++) + " = " + strValues.substr(iStart, iEnd - iStart) + ";";
    iStart = iEnd + 1;
  }
  return str + " } }";
}

std::vector<CDamagedFont> Corpus() {
  std::vector<CDamagedFont> adf;
  const std::string strCell = Cell("0 0 5 9 0 0 5 0");
  adf.push_back(
      {"LUT entries past the cells and below 0",
       TextFont("3 = 9; 6 = STAR [ " + strCell + " ]; 7 = STAR [ 0 5 1000 -3 2147483647 -2147483648 ];\n"),
       true});
  adf.push_back({"no cells", TextFont("3 = 9; 6 = STAR [ ]; 7 = STAR [ 0 0 1 2 ];\n"), true});
  adf.push_back({"no cells and no table", TextFont("3 = 9;\n"), true});
  adf.push_back(
      {"negative sizes",
       TextFont("1 = -7; 2 = -5; 3 = -9; 4 = -128; 6 = STAR [ " + Cell("-5 -9 -3 -9 -2 -100 5 0") + " " +
                Cell("2147483647 2147483647 2147483647 2147483647 -2147483648 2147483647 4294967295 -128") +
                " ]; 7 = STAR [ 0 1 0 1 ];\n"),
       true});
  adf.push_back(
      {"zero height and width", TextFont("2 = 0; 3 = 0; 4 = 0; 6 = STAR [ " + strCell + " ];\n"), true});
  // Values of the wrong kind are skipped, as the reader does for every class.
  adf.push_back({"a number where the cells are", TextFont("6 = 17;\n"), true});
  adf.push_back({"a string where a size is", TextFont("3 = \"nine\";\n"), true});
  adf.push_back({"a texture of another file that is not there",
                 TextFont("5 = file \"Content/Missing.tex\" -1 \"\";\n"), false});
  // The editing kit's object cannot come from a file: it is skipped.
  adf.push_back({"an edit font in the file", TextFont("10 = CEditFont #1 { };\n"), true});
  adf.push_back({"cut in the middle",
                 TextFont("6 = STAR [ " + strCell + " ]; 7 = STAR [ 0 0 ];\n").substr(0, 200), false});
  // The binary form with the counts of its arrays raised past the end of the file.
  Ptr<CFont> pfnt(SmallFont());
  const std::string strBinary = WriteFont(*pfnt, FALSE);
  for (const ULONG ulCount : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x10000u, 4u}) {
    for (size_t iAt = strBinary.find("STAR"), n = 0; iAt != std::string::npos;
         iAt = strBinary.find("STAR", iAt + 1), n++) {
      std::string str = strBinary;
      for (int b = 0; b < 4; b++) str[iAt + 4 + size_t(b)] = char((ulCount >> (8 * b)) & 0xFF);
      adf.push_back({"array " + std::to_string(n) + " count " + std::to_string(ulCount), str, false});
    }
  }
  // Every cut of the binary form, and bytes flipped at random.
  for (size_t ct = 0; ct < strBinary.size(); ct += 3)
    adf.push_back({"binary cut at " + std::to_string(ct), strBinary.substr(0, ct), false});
  std::mt19937 rng(29);
  for (int i = 0; i < 300; i++) {
    std::string str = strBinary;
    for (int j = 0; j < 3; j++) str[rng() % str.size()] = char(rng() & 0xFF);
    adf.push_back({"binary with flipped bytes " + std::to_string(i), str, false});
  }
  const std::string strText = WriteFont(*pfnt, TRUE);
  for (int i = 0; i < 200; i++) {
    std::string str = strText;
    str[rng() % str.size()] = "0123456789-{}[];= \"#x"[rng() % 21];
    adf.push_back({"text with a changed character " + std::to_string(i), str, false});
  }
  return adf;
}

TEST_F(GfxFontFileTest, DamagedFontsLoadWithAnErrorOrStayInsideTheirTables) {
  INDEX ctLoaded = 0, ctRefused = 0;
  for (const CDamagedFont& df : Corpus()) {
    SCOPED_TRACE(df.df_strName);
    Ptr<CFont> pfnt;
    try {
      pfnt = ReadFont_t(df.df_strBytes);
    } catch (const CException& ex) {
      // Refused with a message that says what is wrong.
      EXPECT_NE(std::string(ex.GetDescription()), "");
      ctRefused++;
      continue;
    }
    const bool bSpecific = df.df_strName.find("flipped") == std::string::npos &&
                           df.df_strName.find("changed") == std::string::npos &&
                           df.df_strName.find("cut at") == std::string::npos;
    if (bSpecific) {
      EXPECT_TRUE(df.df_bLoads) << "loaded";
    }
    if (pfnt.Get() == nullptr) continue;
    ctLoaded++;
    EXPECT_EQ(pfnt->fnt_pefEdit, nullptr);
    UseFont(pfnt);
  }
  EXPECT_GT(ctLoaded, 4);
  EXPECT_GT(ctRefused, 20);
}

}  // namespace
}  // namespace gfxtest
