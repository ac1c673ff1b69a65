// Colour-corrected textures: the editor's clamps and dirty states, washing a source's picture
// (defaults, saturation, the tone table, compressed sources, sources that change size or have
// no pixels), the washed picture written as a ".tex" file and read back, exported by
// drovane-tex, and damaged or out-of-range files.
#include <cmath>
#include <limits>

#include "TexTestSupport.h"
#include "graphics/Color.h"
#include "graphics/TGA.h"
#include "materials/ColorTexture.h"
#include "tests/support/ProgramRun.h"

namespace textest {
namespace {

void DeclareColorTextureTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  mdDeclareColorTexture();
  mdDeclareTextureModifier();
  mdModuleDeclareEnd();
}

// The resident chain of a texture as a vector (every face).
std::vector<ULONG> Chain(CTexture& tx) {
  const ULONG* pul = tx.GetContent(TRUE);
  const SQUAD sq =
      texGetMipmapOffset(16, tx.GetWidth(), tx.GetHeight(), 1, GFX_RGBA8) / 4 * (tx.IsCubeMap() ? 6 : 1);
  return pul == nullptr ? std::vector<ULONG>() : std::vector<ULONG>(pul, pul + sq);
}

// Level 0 of a texture's first face.
std::vector<ULONG> Level0(CTexture& tx) {
  std::vector<ULONG> aul = Chain(tx);
  aul.resize(std::min(aul.size(), size_t(tx.GetWidth()) * size_t(tx.GetHeight())));
  return aul;
}

class TexColor : public CTexFixture {
 protected:
  void SetUp() override {
    CTexFixture::SetUp();
    DeclareColorTextureTypes();
  }
  // A colour texture of a source, changed as the editor changes a member: the value set, then
  // the post-change hook told which member it was.
  static Ptr<CColorTexture> Colored(CTexture* ptxSource) {
    Ptr<CColorTexture> ptxc(new CColorTexture);
    ptxc->txc_ptxTexture = ptxSource;
    ptxc->mdPostChange(CMetaPointer(nullptr, &ptxc->txc_ptxTexture));
    return ptxc;
  }
  template <class T>
  static void Edit(CColorTexture& txc, T& member, T value) {
    member = value;
    mdCallPostChange(CMetaPointer(txc.mdGetDataType(), &txc), CMetaPointer(nullptr, &member));
  }
};

TEST_F(TexColor, TheEditorsChangesAreClampedAndMarkTheTextureDirty) {
  CColorTexture txc;
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const struct {
    const char* strMember;
    FLOAT* pf;
    INDEX* pi;
    DOUBLE dSet, dExpected;
  } acase[] = {
      {"levels", nullptr, &txc.txc_iLevels, 1000, 256},
      {"levels", nullptr, &txc.txc_iLevels, 1, 2},
      {"hue shift", nullptr, &txc.txc_iHueShift, 300, 44},
      {"hue shift", nullptr, &txc.txc_iHueShift, -1, 255},
      {"gamma", &txc.txc_fGamma, nullptr, 0, 0.1f},
      {"gamma", &txc.txc_fGamma, nullptr, 11, 10},
      {"brightness", &txc.txc_fBrightness, nullptr, -3, -1},
      {"brightness", &txc.txc_fBrightness, nullptr, 0.25, 0.25},
      {"contrast", &txc.txc_fContrast, nullptr, 0, 0.1f},
      {"saturation", &txc.txc_fSaturation, nullptr, -2, 0},
      {"saturation", &txc.txc_fSaturation, nullptr, 1e30, 10},
      {"red bias", &txc.txc_fRedBias, nullptr, 12, 10},
      {"green bias", &txc.txc_fGreenBias, nullptr, -1, 0},
      {"blue bias", &txc.txc_fBlueBias, nullptr, -std::numeric_limits<DOUBLE>::infinity(), 0},
      // Not a number: the initial value.
      {"gamma", &txc.txc_fGamma, nullptr, fNaN, 1},
      {"brightness", &txc.txc_fBrightness, nullptr, fNaN, 0},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::Message() << c.strMember << " set to " << c.dSet);
    txc.txc_iDirty = 0;
    if (c.pf != nullptr) {
      Edit(txc, *c.pf, FLOAT(c.dSet));
      EXPECT_EQ(*c.pf, FLOAT(c.dExpected));
    } else {
      Edit(txc, *c.pi, INDEX(c.dSet));
      EXPECT_EQ(*c.pi, INDEX(c.dExpected));
    }
    EXPECT_EQ(txc.txc_iDirty, 1);
  }
  // Any change clamps every parameter; a new source marks it 2.
  txc.txc_fContrast = 50.0f;
  Edit(txc, txc.txc_ptxTexture, Ptr<CTexture>());
  EXPECT_EQ(txc.txc_fContrast, 10.0f);
  EXPECT_EQ(txc.txc_iDirty, 2);
}

// The editor's changes of the size and format a colour texture has as a base texture reshape
// its picture as they do a static texture's, also while it has no source to wash from.
TEST_F(TexColor, EditingItsSizeOrFormatReshapesItsPictureAsABaseTexture) {
  StartDisplayMode();
  Ptr<CColorTexture> ptxc = Colored(MakeTexture(8, 8, TXF_RGBA8, TXF_MIPMAPS, Pattern(8, 8)));
  ASSERT_EQ(Chain(*ptxc).size(), size_t(texGetMipmapOffset(16, 8, 8, 1, GFX_RGBA8) / 4));
  ptxc->txc_ptxTexture = nullptr;
  Edit(*ptxc, ptxc->tx_pixWidth, PIX(64));
  EXPECT_EQ(ptxc->txc_iDirty, 1);
  // A blank picture of the new size, uploaded and written whole.
  EXPECT_EQ(Chain(*ptxc), std::vector<ULONG>(size_t(texGetMipmapOffset(16, 64, 8, 1, GFX_RGBA8) / 4), 0));
  rgfxClearCalls();
  EXPECT_NE(ptxc->GetHandle(), 0);
  Ptr<CBaseTexture> ptexAgain = ReadTexture_t(WriteTexture(*ptxc, FALSE));
  EXPECT_EQ(ptexAgain->GetWidth(), 64);
  EXPECT_EQ(Chain(*ptexAgain), Chain(*ptxc));
  Edit(*ptxc, ptxc->tx_txfDefault, TXF_RGB8);
  EXPECT_EQ(ptxc->GetFormat(), TXF_RGB8);
  ptexAgain = ReadTexture_t(WriteTexture(*ptxc, TRUE));
  EXPECT_EQ(ptexAgain->GetFormat(), TXF_RGB8);
  EXPECT_EQ(ptexAgain->GetWidth(), 64);
  EXPECT_EQ(Level0(*ptexAgain), std::vector<ULONG>(64 * 8, 0xFF000000u));
}

TEST_F(TexColor, DefaultParametersCopyTheSourcePictureAndRebuildItsMipmaps) {
  Ptr<CStaticTexture> ptex = MakeTexture(16, 8, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 8));
  // The source's lower levels are spoilt: a wash builds its own from level 0.
  std::vector<ULONG> aulSource = Chain(*ptex);
  ULONG* pul = ptex->GetContent(FALSE);
  for (size_t i = 16 * 8; i < aulSource.size(); i++) pul[i] = 0x12345678;
  Ptr<CColorTexture> ptxc = Colored(ptex);
  EXPECT_EQ(Chain(*ptxc), aulSource);
  EXPECT_EQ(ptxc->txc_iDirty, 0);
  EXPECT_EQ(ptxc->GetWidth(), 16);
  EXPECT_EQ(ptxc->GetHeight(), 8);
  EXPECT_EQ(ptxc->GetFormat(), TXF_RGBA8);
  EXPECT_EQ(ptxc->GetFlags() & TXF_PREPARE_MASK, ULONG(TXF_MIPMAPS));
}

TEST_F(TexColor, SaturationZeroGreysEveryPixelByTheLuminanceWeights) {
  const std::vector<ULONG> aul = Pattern(8, 8);
  Ptr<CColorTexture> ptxc = Colored(MakeTexture(8, 8, TXF_RGBA8, TXF_MIPMAPS, aul));
  Edit(*ptxc, ptxc->txc_fSaturation, 0.0f);
  const std::vector<ULONG> aulGrey = Level0(*ptxc);
  ASSERT_EQ(aulGrey.size(), aul.size());
  for (size_t i = 0; i < aul.size(); i++) {
    const ULONG r = (aul[i] >> 16) & 255, g = (aul[i] >> 8) & 255, b = aul[i] & 255;
    const ULONG l = (72 * r + 152 * g + 32 * b) >> 8;
    ASSERT_EQ(aulGrey[i], (aul[i] & 0xFF000000u) | l * 0x010101u) << i;
  }
  // The lower levels are made from the grey picture.
  const std::vector<ULONG> aulChain = Chain(*ptxc);
  for (size_t i = 64; i < aulChain.size(); i++) {
    const ULONG ul = aulChain[i];
    EXPECT_TRUE(((ul >> 16) & 255) == ((ul >> 8) & 255) && ((ul >> 8) & 255) == (ul & 255)) << i;
  }
}

TEST_F(TexColor, TheToneTableMapsEveryChannelAndKeepsAlpha) {
  const std::vector<ULONG> aul = Pattern(8, 8);
  const struct {
    const char* strCase;
    FLOAT CColorTexture::*pf;
    INDEX CColorTexture::*pi;
    DOUBLE dValue;
    ULONG (*pfnExpected)(ULONG ul);
  } acase[] = {
      {"brightness 1", &CColorTexture::txc_fBrightness, nullptr, 1.0, [](ULONG) { return 0x00FFFFFFu; }},
      {"brightness -1", &CColorTexture::txc_fBrightness, nullptr, -1.0, [](ULONG) { return 0x0u; }},
      {"red bias 0", &CColorTexture::txc_fRedBias, nullptr, 0.0, [](ULONG ul) { return ul & 0x0000FFFFu; }},
      {"blue bias 0", &CColorTexture::txc_fBlueBias, nullptr, 0.0, [](ULONG ul) { return ul & 0x00FFFF00u; }},
      {"contrast 0.1", &CColorTexture::txc_fContrast, nullptr, 0.1, nullptr},
      {"levels 2", nullptr, &CColorTexture::txc_iLevels, 2, nullptr},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    Ptr<CColorTexture> ptxc = Colored(MakeTexture(8, 8, TXF_RGBA8, 0, aul));
    if (c.pf != nullptr) {
      Edit(*ptxc, (*ptxc).*c.pf, FLOAT(c.dValue));
    } else {
      Edit(*ptxc, (*ptxc).*c.pi, INDEX(c.dValue));
    }
    const std::vector<ULONG> aulWashed = Level0(*ptxc);
    ASSERT_EQ(aulWashed.size(), aul.size());
    for (size_t i = 0; i < aul.size(); i++) {
      ASSERT_EQ(aulWashed[i] >> 24, aul[i] >> 24) << i;
      for (int iShift = 0; iShift < 24; iShift += 8) {
        const ULONG ulIn = (aul[i] >> iShift) & 255, ulOut = (aulWashed[i] >> iShift) & 255;
        if (c.pfnExpected != nullptr) {
          // The ramp's quantisation to 256 levels moves a kept channel by at most 1.
          ASSERT_NEAR(DOUBLE(ulOut), DOUBLE((c.pfnExpected(aul[i]) >> iShift) & 255), 1.0) << i;
        } else if (c.pi != nullptr) {
          // Two levels quantise each channel to the ends and the middle of the range.
          ASSERT_TRUE(ulOut == 0 || ulOut == 128 || ulOut == 255) << i << ": " << ulOut;
        } else {
          // A tenth of the contrast keeps every channel within 13 of the middle grey.
          ASSERT_NEAR(DOUBLE(ulOut), 127.5 + (DOUBLE(ulIn) - 127.5) * 0.1, 1.5) << i;
        }
      }
    }
  }
}

TEST_F(TexColor, CompressedSourcesGiveTheirUncompressedFormats) {
  const struct {
    TexFormat eSource, eWashed;
  } acase[] = {{TXF_RGBAc, TXF_RGBA8},
               {TXF_RGBcA, TXF_RGBA4},
               {TXF_RGBc, TXF_RGB5},
               {TXF_RGB8, TXF_RGB8},
               {TXF_L8, TXF_L8}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.eSource);
    Ptr<CStaticTexture> ptex = MakeTexture(16, 16, c.eSource, TXF_MIPMAPS, Pattern(16, 16));
    Ptr<CColorTexture> ptxc = Colored(ptex);
    // The decoded source picture, as the colour texture's own.
    EXPECT_EQ(Chain(*ptxc), Chain(*ptex));
    EXPECT_EQ(ptxc->GetFormat(), c.eWashed);
  }
}

TEST_F(TexColor, ASourceReimportedAtAnotherSizeWashesAtItsNewSize) {
  Ptr<CStaticTexture> ptex = MakeTexture(8, 8, TXF_RGBA8, TXF_MIPMAPS, Pattern(8, 8));
  Ptr<CColorTexture> ptxc = Colored(ptex);
  ASSERT_EQ(Chain(*ptxc).size(), Chain(*ptex).size());
  // The picture of the source changes to 32 x 16 (a cube map after that); only a parameter of
  // the colour texture is edited.
  const struct {
    PIX w, h;
    ULONG ulFlags;
  } acase[] = {{32, 16, TXF_MIPMAPS}, {16, 16, TXF_MIPMAPS | TXF_CUBEMAP}, {4, 4, 0}};
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags " << c.ulFlags);
    const INDEX ctFaces = (c.ulFlags & TXF_CUBEMAP) ? 6 : 1;
    ptex->Prepare(c.w, c.h, TXF_RGBA8, c.ulFlags);
    ptex->SetContent(Pattern(c.w, c.h, ctFaces).data());
    Edit(*ptxc, ptxc->txc_fBrightness, 0.0f);
    EXPECT_EQ(Chain(*ptxc), Chain(*ptex));
    EXPECT_EQ(ptxc->GetWidth(), c.w);
    EXPECT_EQ(ptxc->GetHeight(), c.h);
    EXPECT_EQ(ptxc->IsCubeMap(), (c.ulFlags & TXF_CUBEMAP) != 0);
  }
}

TEST_F(TexColor, ASourceWithoutPixelsWashesNothingWithOneWarning) {
  Ptr<CColorTexture> ptxc = Colored(MakeTexture(8, 8, TXF_RGBA8, 0, Pattern(8, 8)));
  const std::vector<ULONG> aulBefore = Chain(*ptxc);
  Ptr<CTextureModifier> ptxm(new CTextureModifier);   // shows no texture
  Ptr<CStaticTexture> ptexEmpty(new CStaticTexture);  // never prepared
  for (CTexture* ptx : std::initializer_list<CTexture*>{ptxm.Get(), ptexEmpty.Get()}) {
    conBeginCapture();
    Edit(*ptxc, ptxc->txc_ptxTexture, Ptr<CTexture>(ptx));
    EXPECT_EQ(Chain(*ptxc), aulBefore);
    ptxc->GetHandle();
    EXPECT_EQ(Chain(*ptxc), aulBefore);
    const std::string strLog = EndCapture();
    EXPECT_EQ(CountOf(strLog, "cannot be washed: its source has no pixels"), 1) << strLog;
  }
  // Its own source, or a source that leads back to it, washes without recursing.
  conBeginCapture();
  Edit(*ptxc, ptxc->txc_ptxTexture, Ptr<CTexture>(ptxc.Get()));
  EXPECT_EQ(Chain(*ptxc), aulBefore);
  EXPECT_EQ(CountOf(EndCapture(), "is its own source"), 1);
  Ptr<CTextureModifier> ptxmOfIt(new CTextureModifier);
  ptxmOfIt->txm_ptxTexture = ptxc.Get();
  conBeginCapture();
  Edit(*ptxc, ptxc->txc_ptxTexture, Ptr<CTexture>(ptxmOfIt.Get()));
  EXPECT_EQ(Chain(*ptxc), aulBefore);
  EXPECT_EQ(CountOf(EndCapture(), "is its own source"), 1);
  ptxmOfIt->txm_ptxTexture = nullptr;
  Ptr<CColorTexture> ptxcOther = Colored(ptxc);
  Edit(*ptxc, ptxc->txc_ptxTexture, Ptr<CTexture>(ptxcOther.Get()));
  EXPECT_EQ(Chain(*ptxc), aulBefore);
  ptxc->txc_ptxTexture = nullptr;  // the two would keep each other
}

TEST_F(TexColor, AWashedTextureWrittenAsATexFileReadsBackWithItsWashedPixels) {
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text form" : "binary form");
    Ptr<CColorTexture> ptxc = Colored(MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 16)));
    Edit(*ptxc, ptxc->txc_iHueShift, INDEX(100));
    Edit(*ptxc, ptxc->txc_fGamma, 2.0f);
    const std::vector<ULONG> aulWashed = Chain(*ptxc);
    Ptr<CBaseTexture> ptex = ReadTexture_t(WriteTexture(*ptxc, bText));
    CColorTexture* ptxcRead = dynamic_cast<CColorTexture*>(ptex.Get());
    ASSERT_NE(ptxcRead, nullptr);
    EXPECT_EQ(ptxcRead->txc_iDirty, 0);
    EXPECT_EQ(ptxcRead->txc_iHueShift, 100);
    EXPECT_EQ(ptxcRead->txc_fGamma, 2.0f);
    EXPECT_EQ(Chain(*ptxcRead), aulWashed);
  }
}

TEST_F(TexColor, AChangeAfterTheContentWasReadIsUploadedAndWritten) {
  StartDisplayMode();
  Ptr<CColorTexture> ptxcFirst = Colored(MakeTexture(8, 8, TXF_RGBA8, 0, Pattern(8, 8)));
  ASSERT_FALSE(Chain(*ptxcFirst).empty());
  // The text form keeps its content after the resident copy is made from it.
  Ptr<CBaseTexture> ptex = ReadTexture_t(WriteTexture(*ptxcFirst, TRUE));
  CColorTexture* ptxc = dynamic_cast<CColorTexture*>(ptex.Get());
  ASSERT_NE(ptxc, nullptr);
  ptxc->txc_ptxTexture = ptxcFirst->txc_ptxTexture;
  ASSERT_FALSE(Chain(*ptxc).empty());  // a resident copy made from the content read
  rgfxClearCalls();
  Edit(*ptxc, ptxc->txc_fSaturation, 0.0f);
  ASSERT_NE(ptxc->GetHandle(), 0);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxUploadTexture");
  ASSERT_FALSE(agc.empty());
  ASSERT_FALSE(agc.back().gc_aaubData.empty());
  ULONG ulFirst = 0;
  std::memcpy(&ulFirst, agc.back().gc_aaubData[0].data(), 4);
  EXPECT_EQ(ulFirst, Level0(*ptxc)[0]);
  EXPECT_TRUE(colIsGray(Level0(*ptxc).data(), 64));
  Ptr<CBaseTexture> ptexAgain = ReadTexture_t(WriteTexture(*ptxc, TRUE));
  EXPECT_EQ(Chain(*ptexAgain), Chain(*ptxc));
}

TEST_F(TexColor, OutOfRangeParametersReadFromAFileAreClampedBeforeWashing) {
  Ptr<CColorTexture> ptxc = Colored(MakeTexture(8, 8, TXF_RGBA8, 0, Pattern(8, 8)));
  ASSERT_FALSE(Chain(*ptxc).empty());
  std::string str = WriteTexture(*ptxc, TRUE);
  // The parameters as a hand-edited or damaged file gives them.
  const struct {
    const char* strFrom;
    const char* strTo;
  } aedit[] = {{"7 = 256;  // txc_iLevels", "7 = 0;"},    {"2 = 0;  // txc_iHueShift", "2 = 99999;"},
               {"6 = 1;  // txc_fGamma", "6 = 0;"},       {"3 = 1;  // txc_fSaturation", "3 = -7;"},
               {"5 = 1;  // txc_fContrast", "5 = 1e30;"}, {"8 = 1;  // txc_fRedBias", "8 = -1e30;"}};
  for (const auto& e : aedit) {
    const size_t i = str.find(e.strFrom);
    ASSERT_NE(i, std::string::npos) << e.strFrom << "\n" << str;
    str.replace(i, std::strlen(e.strFrom), e.strTo);
  }
  Ptr<CBaseTexture> ptex = ReadTexture_t(str);
  CColorTexture* ptxcRead = dynamic_cast<CColorTexture*>(ptex.Get());
  ASSERT_NE(ptxcRead, nullptr);
  EXPECT_EQ(ptxcRead->txc_iLevels, 0);  // as read; the texture is clean
  ptxcRead->txc_ptxTexture = ptxc->txc_ptxTexture;
  ptxcRead->txc_iDirty = 1;
  ptxcRead->Wash();
  EXPECT_EQ(ptxcRead->txc_iLevels, 2);
  EXPECT_EQ(ptxcRead->txc_iHueShift, 99999 & 0xFF);
  EXPECT_EQ(ptxcRead->txc_fGamma, 0.1f);
  EXPECT_EQ(ptxcRead->txc_fSaturation, 0.0f);
  EXPECT_EQ(ptxcRead->txc_fContrast, 10.0f);
  EXPECT_EQ(ptxcRead->txc_fRedBias, 0.0f);
  EXPECT_EQ(ptxcRead->txc_iDirty, 0);
  EXPECT_EQ(Level0(*ptxcRead).size(), size_t(64));
}

TEST_F(TexColor, DamagedColorTextureFilesAreRefusedOrReadWhole) {
  Ptr<CColorTexture> ptxc = Colored(MakeTexture(8, 8, TXF_RGBA8, TXF_MIPMAPS, Pattern(8, 8)));
  Edit(*ptxc, ptxc->txc_fSaturation, 0.5f);
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text form" : "binary form");
    const std::string str = WriteTexture(*ptxc, bText);
    INDEX ctRead = 0;
    conBeginCapture();
    // Cut at every length, and one byte changed at every offset.
    for (size_t i = 0; i < 2 * str.size(); i++) {
      std::string strDamaged = i < str.size() ? str.substr(0, i) : str;
      if (i >= str.size()) strDamaged[i - str.size()] ^= 0x5A;
      try {
        Ptr<CBaseTexture> ptex = ReadTexture_t(strDamaged);
        if (ptex.Get() == nullptr) continue;
        ctRead++;
        CColorTexture* ptxcRead = dynamic_cast<CColorTexture*>(ptex.Get());
        if (ptxcRead != nullptr) {
          ptxcRead->txc_ptxTexture = ptxc->txc_ptxTexture;
          ptxcRead->txc_iDirty = 1;
        }
        ptex->GetContent(TRUE);
        ptex->GetHandle();
      } catch (const CException&) {
      }
    }
    conEndCapture();
    EXPECT_GT(ctRead, 0);
  }
}

// The tool as a user runs it on a colour texture saved by the engine beside its source picture.
TEST_F(TexColor, DrovaneTexExportsAColorTexturesWashedPicture) {
  const std::vector<ULONG> aul = Pattern(16, 16, 1, FALSE);
  bmpSaveTGA_t(Path("source.tga").c_str(), aul.data(), 16, 16, FALSE);
  Ptr<CTexture> ptxSource(static_cast<CTexture*>(
      resObtainResource_t(CStaticTexture::md_pdtDataType, Path("source.tga").c_str())));
  Ptr<CColorTexture> ptxc = Colored(ptxSource);
  Edit(*ptxc, ptxc->txc_fSaturation, 0.0f);
  Edit(*ptxc, ptxc->txc_fBlueBias, 0.5f);
  const std::vector<ULONG> aulWashed = Level0(*ptxc);
  Ptr<CResourceFile> prf(new CResourceFile);
  prf->RegisterResource(ptxc.Get(), -1);
  prf->SaveFileAs_t(Path("washed.tex").c_str());
  prf->RemoveResource(ptxc.Get());
  const CProgramRun pr =
      tstRunProgram(DROVANE_TEX_PROGRAM, {"export", Path("washed.tex"), Path("back.tga")}, tf_sf.GetPath());
  ASSERT_EQ(pr.pr_iStatus, 0) << pr.pr_strErr;
  PIX w = 0, h = 0;
  BOOL bAlpha = TRUE;
  ULONG* pul = bmpLoadTGA_t(Path("back.tga").c_str(), w, h, bAlpha);
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 16);
  EXPECT_EQ(std::vector<ULONG>(pul, pul + 256), aulWashed);
  memFree(pul);
  // Blue at half of the grey.
  EXPECT_NEAR(DOUBLE(aulWashed[37] & 255), DOUBLE((aulWashed[37] >> 8) & 255) / 2.0, 1.0);
}

}  // namespace
}  // namespace textest
