// The texture bakers as the texture oven and the editor run them: texels computed by hand for
// the colour, texture, gradient, mixing and array bakers, ownership of sub-bakers through
// copies and clones, and the sampling of noise textures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "materials/Bakers.h"
#include "startup/StartupDeclarationUnits.h"
#include "tests/materials/TexTestSupport.h"

namespace {

using namespace DrovaneEngine;
using namespace textest;

void DeclareBakerTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareTextureTypes();
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("CGradient") == nullptr) mdDeclareGradient();
  mdDeclareTextureBaker();
  mdDeclareArrayBaker();
  mdDeclareTextureBakerSimpleColor();
  mdDeclareTextureBakerSimpleTexture();
  mdDeclareGradientBaker();
  mdDeclareTextureBakerMixTextures();
  mdModuleDeclareEnd();
}

// A bake target of w x h pixels that starts out holding a marker colour.
struct CTarget {
  std::vector<ULONG> t_aul;
  CBakingInterface t_bi;
  CTarget(PIX w, PIX h, ULONG ulFill = 0x12345678) : t_aul(size_t(w) * size_t(h), ulFill) {
    t_bi.bi_pixWidth = w;
    t_bi.bi_pixHeight = h;
    t_bi.bi_pulPixels = t_aul.data();
  }
  ULONG At(PIX x, PIX y) const { return t_aul[size_t(y) * size_t(t_bi.bi_pixWidth) + size_t(x)]; }
  bool AllAre(ULONG ul) const {
    for (ULONG u : t_aul) {
      if (u != ul) return false;
    }
    return true;
  }
};

template <class T>
T* NewBaker() {
  return tbNewBaker<T>();
}

CTextureBakerSimpleColor* NewColor(COLOR col) {
  auto* p = NewBaker<CTextureBakerSimpleColor>();
  p->tb_colColor = col;
  return p;
}

// A noise texture whose alpha is chosen per texel.
Ptr<CStaticTexture> NoiseTexture(PIX w, PIX h, ULONG (*pfnAlpha)(PIX x, PIX y)) {
  std::vector<ULONG> aul(size_t(w) * size_t(h));
  for (PIX y = 0; y < h; y++) {
    for (PIX x = 0; x < w; x++) aul[size_t(y) * w + x] = (pfnAlpha(x, y) << 24) | 0x00808080;
  }
  return MakeTexture(w, h, TXF_RGBA8, 0, aul);
}

class BakerTest : public CTexFixture {
 protected:
  void SetUp() override {
    CTexFixture::SetUp();
    DeclareBakerTypes();
  }
};

// ---- Colour and array ----

TEST_F(BakerTest, ColorFillsEveryPlaneAndLayer) {
  CTarget tg(3, 2);
  tg.t_aul.resize(3 * 2 * 2 * 3, 0x12345678);
  tg.t_bi.bi_pulPixels = tg.t_aul.data();
  tg.t_bi.bi_ctPlanes = 2;
  tg.t_bi.bi_ctLayers = 3;
  CTextureBakerSimpleColor tb;
  EXPECT_EQ(tb.tb_colColor, 0xFF7F7F7Fu);
  tb.tb_colColor = 0x80102030;
  tb.Bake(tg.t_bi);
  EXPECT_TRUE(tg.AllAre(0x80102030));
}

TEST_F(BakerTest, ArrayRunsInOrderAndTheLastWriterWins) {
  CTarget tg(4, 4);
  CArrayBaker ab;
  ab.Bake(tg.t_bi);
  EXPECT_TRUE(tg.AllAre(0x12345678)) << "an empty array leaves the buffer as it was";

  ab.tb_ctbBakers.Add(NewColor(0xFF0000FF));
  ab.tb_ctbBakers.Add(NewColor(0xFF00FF00));
  ab.Bake(tg.t_bi);
  EXPECT_TRUE(tg.AllAre(0xFF00FF00));

  // A texture baker without source, last, fills with its tint whatever came before.
  auto* ptbTex = NewBaker<CTextureBakerSimpleTexture>();
  ptbTex->tb_colColor = 0xFF222222;
  ab.tb_ctbBakers.Add(ptbTex);
  ab.Bake(tg.t_bi);
  EXPECT_TRUE(tg.AllAre(0xFF222222));
}

TEST_F(BakerTest, ArrayCopiesOwnTheirBakers) {
  auto* pab = NewBaker<CArrayBaker>();
  pab->tb_ctbBakers.Add(NewColor(0xFF0000FF));
  pab->tb_ctbBakers.Add(NewColor(0xFFABCDEF));

  // A clone survives its source and bakes the same.
  CTextureBaker* ptbClone = tbCloneBaker(pab);
  ASSERT_NE(ptbClone, nullptr);
  auto* pabClone = dynamic_cast<CArrayBaker*>(ptbClone);
  ASSERT_NE(pabClone, nullptr);
  ASSERT_EQ(pabClone->tb_ctbBakers.Count(), 2);
  EXPECT_NE(pabClone->tb_ctbBakers[1], pab->tb_ctbBakers[1]) << "the clone shares a baker";

  // Assignment over a list that has bakers of its own releases them (the leak check sees it)
  // and takes clones; assigning to itself keeps the list.
  CArrayBaker abAssigned;
  abAssigned.tb_ctbBakers.Add(NewColor(0xFF000000));
  abAssigned = *pab;
  abAssigned = *&abAssigned;
  ASSERT_EQ(abAssigned.tb_ctbBakers.Count(), 2);

  tbDeleteBaker(pab);
  CTarget tg(2, 3);
  ptbClone->Bake(tg.t_bi);
  EXPECT_TRUE(tg.AllAre(0xFFABCDEF));
  CTarget tg2(2, 3);
  abAssigned.Bake(tg2.t_bi);
  EXPECT_TRUE(tg2.AllAre(0xFFABCDEF));
  tbDeleteBaker(ptbClone);

  // Copy from a baker of another class changes nothing.
  CTextureBakerSimpleColor tbColor;
  abAssigned.Copy(&tbColor);
  EXPECT_EQ(abAssigned.tb_ctbBakers.Count(), 2);
}

// ---- Texture ----

TEST_F(BakerTest, TextureWithoutUsableSourceFillsWithTint) {
  CTextureBakerSimpleTexture tb;
  tb.tb_colColor = 0xFF405060;
  {
    CTarget tg(3, 3);
    tb.Bake(tg.t_bi);
    EXPECT_TRUE(tg.AllAre(0xFF405060)) << "no texture";
  }
  {
    // A texture of no width: prepared but empty.
    Ptr<CStaticTexture> ptex(new CStaticTexture);
    ptex->Prepare(0, 4, TXF_RGBA8, 0);
    tb.tb_ptxTexture = ptex.Get();
    CTarget tg(3, 3);
    tb.Bake(tg.t_bi);
    EXPECT_TRUE(tg.AllAre(0xFF405060)) << "0-wide source";
  }
}

TEST_F(BakerTest, TextureTintsEveryChannelOver128) {
  struct Case {
    COLOR colSource, colTint, colExpected;
  } aCases[] = {
      // White under the default tint: alpha clamps at 255, colours 255 x 127 >> 7 = 253.
      {0xFFFFFFFF, 0xFF7F7F7F, 0xFFFDFDFD},
      // 0x80 is neutral.
      {0x11223344, 0x80808080, 0x11223344},
      // 0xFF nearly doubles, capped at 255: 0x11 -> 0x21, 0x90 -> 255.
      {0x11902040, 0xFFFFFFFF, 0x21FF3F7F},
      // A zero channel of the tint blanks the channel.
      {0xFFFFFFFF, 0x00FF0080, 0x00FF00FF},
  };
  for (const Case& c : aCases) {
    Ptr<CStaticTexture> ptex = MakeTexture(1, 1, TXF_RGBA8, 0, {c.colSource});
    CTextureBakerSimpleTexture tb;
    tb.tb_colColor = c.colTint;
    tb.tb_ptxTexture = ptex.Get();
    CTarget tg(4, 2);
    tb.Bake(tg.t_bi);
    EXPECT_TRUE(tg.AllAre(c.colExpected))
        << std::hex << c.colSource << " tint " << c.colTint << " gave " << tg.At(0, 0);
    // Reading the source for the bake does not mark it modified.
    EXPECT_EQ(ptex->GetFlags() & TXF_MODIFIED, 0u);
  }
}

TEST_F(BakerTest, TextureResamplesTheSourceAtTheStretch) {
  // A 2 x 1 source at the same size and stretch 1 is copied texel by texel (neutral tint).
  Ptr<CStaticTexture> ptex = MakeTexture(2, 1, TXF_RGBA8, 0, {0xFF102030, 0xFF405060});
  CTextureBakerSimpleTexture tb;
  tb.tb_colColor = 0x80808080;
  tb.tb_ptxTexture = ptex.Get();
  CTarget tg(2, 1);
  tb.Bake(tg.t_bi);
  EXPECT_EQ(tg.At(0, 0), 0xFF102030u);
  EXPECT_EQ(tg.At(1, 0), 0xFF405060u);
}

// ---- Gradient ----

TEST_F(BakerTest, GradientRowsWithoutDisplacementTakeTheirRatio) {
  CGradientBaker tb;
  tb.tb_grGradient = CGradient(0xFF000000, 0xFFFFFFFF);
  CTarget tg(3, 4);
  conBeginCapture();
  tb.Bake(tg.t_bi);
  EndCapture();  // the default noise texture is not there in the tests: a warning
  for (PIX y = 0; y < 4; y++) {
    const COLOR colRow = tb.tb_grGradient.GetColor(FLOAT(y) / 4.0f);
    for (PIX x = 0; x < 3; x++) EXPECT_EQ(tg.At(x, y), colRow) << x << "," << y;
  }
  // Row 0 is the gradient's beginning; the last row is short of ratio 1 (0.75: 0xBE).
  EXPECT_EQ(tg.At(0, 0), 0xFF000000u);
  EXPECT_EQ(tg.At(0, 3), 0xFFBEBEBEu);
  EXPECT_NE(tg.At(0, 3), 0xFFFFFFFFu);
}

TEST_F(BakerTest, GradientDisplacesTheRatioByTheNoise) {
  // Noise: alpha 255 in column 0, 0 in column 1 of a 2 x 1 texture; stretch 1 samples column
  // trunc(x / w x 2) of a 4-wide target: columns 0,0,1,1.
  Ptr<CStaticTexture> ptxNoise = NoiseTexture(2, 1, [](PIX x, PIX) -> ULONG { return x == 0 ? 255 : 0; });
  CGradientBaker tb;
  tb.tb_grGradient = CGradient(0xFF000000, 0xFFFFFFFF);
  tb.tb_fDisplace = 0.5f;
  tb.tb_fDisplaceStretch = 1.0f;
  tb.tb_ptxNoiseTexture = ptxNoise.Get();
  CTarget tg(4, 2);
  conBeginCapture();
  tb.Bake(tg.t_bi);
  EndCapture();
  // Row 0: ratio 0 + (1 - 0.5) x 0.5 = 0.25 where the noise is 1, clamp(-0.25) = 0 where it is 0.
  EXPECT_EQ(tg.At(0, 0), tb.tb_grGradient.GetColor(0.25f));
  EXPECT_EQ(tg.At(1, 0), tb.tb_grGradient.GetColor(0.25f));
  EXPECT_EQ(tg.At(2, 0), 0xFF000000u);
  EXPECT_EQ(tg.At(3, 0), 0xFF000000u);
  // Row 1: 0.5 +- 0.25.
  EXPECT_EQ(tg.At(0, 1), tb.tb_grGradient.GetColor(0.75f));
  EXPECT_EQ(tg.At(3, 1), tb.tb_grGradient.GetColor(0.25f));
  // A displacement past 1 clamps at the gradient's end.
  tb.tb_fDisplace = 4.0f;
  conBeginCapture();
  tb.Bake(tg.t_bi);
  EndCapture();
  EXPECT_EQ(tg.At(0, 1), 0xFFFFFFFFu);
  EXPECT_EQ(tg.At(3, 1), 0xFF000000u);
  // A NaN displacement takes the beginning rather than an undefined ratio.
  tb.tb_fDisplace = std::nanf("");
  conBeginCapture();
  tb.Bake(tg.t_bi);
  EndCapture();
  EXPECT_TRUE(tg.AllAre(0xFF000000));
}

// ---- Mixing ----

TEST_F(BakerTest, MixWithoutSubBakersIsRed) {
  for (FLOAT fOpacity : {0.0f, 0.3f, 1.0f}) {
    CTextureBakerMixTextures tb;
    tb.tb_fOpacity = fOpacity;
    CTarget tg(5, 3);
    tb.Bake(tg.t_bi);
    EXPECT_TRUE(tg.AllAre(0xFFFF0000)) << fOpacity;
  }
}

TEST_F(BakerTest, MixModesPerChannel) {
  // a = first result, b = second, as the colour bakers give them; default swizzles and mask.
  struct Case {
    MixTexturesMode eMode;
    FLOAT fOpacity;
    COLOR a, b, colExpected;
  } aCases[] = {
      {MTM_BLEND, 1.0f, 0xFF000000, 0x80FF4020, 0x80FF4020},
      {MTM_BLEND, 0.0f, 0xFF000000, 0x80FF4020, 0xFF000000},
      // t = 128: w = (128 x 257 + 1) >> 8 = 128, c = c0 + ((c1 - c0) x 128 >> 8).
      {MTM_BLEND, 128.0f / 255.0f, 0xFF000000, 0x00FF4020, 0x7F7F2010},
      // Opacity 1 shades by b itself: 0x40 x 0x80 >> 7 = 0x40, 0x40 x 0xFF >> 7 = 0x7F.
      {MTM_SHADE, 1.0f, 0xFF404040, 0xFF80FF00, 0xFF407F00},
      // Opacity 0 shades by 0xFF7F7F7F: 0x40 x 127 >> 7 = 0x3F; alpha 0x60 x 255 >> 7 = 0xBF.
      {MTM_SHADE, 0.0f, 0x60404040, 0x00000000, 0xBF3F3F3F},
      // Opacity 0 adds only alpha: colours unchanged, opaque.
      {MTM_ADD, 0.0f, 0x10203040, 0x11223344, 0xFF203040},
      {MTM_ADD, 1.0f, 0x10F03040, 0x11223344, 0x21FF6384},
      {MTM_MULTIPLY, 1.0f, 0xFF804020, 0x80FF8000, 0x7F7F2000},
      // Opacity 0 multiplies by white: x 255 >> 8 loses one step.
      {MTM_MULTIPLY, 0.0f, 0xFF804020, 0x00000000, 0xFE7F3F1F},
      // GrayFade at opacity 1 with b = white: i = 255, a + ((128 - a) x 255 >> 8).
      {MTM_GRAYFADE, 1.0f, 0xFF00FF80, 0xFFFFFFFF, 0x807F8080},
      // b = black at opacity 1: i = 0, a unchanged.
      {MTM_GRAYFADE, 1.0f, 0xFF00FF80, 0x00000000, 0xFF00FF80},
      {MTM_TEXTURE_1, 0.7f, 0x11223344, 0x55667788, 0x11223344},
      {MTM_TEXTURE_2, 0.7f, 0x11223344, 0x55667788, 0x55667788},
      // A mode outside the enumeration (a damaged file) passes the first result.
      {MixTexturesMode(77), 0.7f, 0x11223344, 0x55667788, 0x11223344},
  };
  for (const Case& c : aCases) {
    CTextureBakerMixTextures tb;
    tb.tb_mtmMixMode = c.eMode;
    tb.tb_fOpacity = c.fOpacity;
    tb.tb_ptbTextureBaker1 = NewColor(c.a);
    tb.tb_ptbTextureBaker2 = NewColor(c.b);
    CTarget tg(3, 2);
    tb.Bake(tg.t_bi);
    EXPECT_TRUE(tg.AllAre(c.colExpected))
        << "mode " << SLONG(c.eMode) << " opacity " << c.fOpacity << std::hex << " gave " << tg.At(0, 0)
        << " wanted " << c.colExpected;
  }
}

TEST_F(BakerTest, MixSwizzlesMasksAndOpacityBytes) {
  struct Case {
    const char* strSwizzle1;
    const char* strSwizzle2;
    const char* strMask;
    FLOAT fOpacity;
    COLOR colExpected;
  } aCases[] = {
      // a = 0x11223344, b = 0x55667788, mode Texture 2 unless the opacity matters.
      {"RGBA", "RGBA", "1111", 1.0f, 0x55667788},
      // Three characters, or five, count as the default.
      {"RGBA", "RGB", "1111", 1.0f, 0x55667788},
      {"RGBA", "RGBAR", "1111", 1.0f, 0x55667788},
      // Alpha into red, green and blue, red into alpha.
      {"RGBA", "AAAR", "1111", 1.0f, 0x66555555},
      // Lower case names the same channels; other characters give 0.
      {"RGBA", "bgra", "1111", 1.0f, 0x55887766},
      {"RGBA", "xR?\xff", "1111", 1.0f, 0x00006600},
      // Mask "0000" passes the first result unchanged; '+' selects like '1'.
      {"RGBA", "RGBA", "0000", 1.0f, 0x11223344},
      {"RGBA", "RGBA", "+00+", 1.0f, 0x55663344},
      {"RGBA", "RGBA", "01x1", 1.0f, 0x55227744},
      // A mask of the wrong length is the default "1111".
      {"RGBA", "RGBA", "01", 1.0f, 0x55667788},
      // Unselected channels keep the first result before its swizzle.
      {"AAAA", "RGBA", "1000", 1.0f, 0x11663344},
  };
  for (const Case& c : aCases) {
    CTextureBakerMixTextures tb;
    tb.tb_mtmMixMode = MTM_TEXTURE_2;
    tb.tb_fOpacity = c.fOpacity;
    tb.tb_strSwizzle1 = c.strSwizzle1;
    tb.tb_strSwizzle2 = c.strSwizzle2;
    tb.tb_strMask = c.strMask;
    tb.tb_ptbTextureBaker1 = NewColor(0x11223344);
    tb.tb_ptbTextureBaker2 = NewColor(0x55667788);
    CTarget tg(2, 2);
    tb.Bake(tg.t_bi);
    EXPECT_TRUE(tg.AllAre(c.colExpected))
        << c.strSwizzle1 << " " << c.strSwizzle2 << " " << c.strMask << std::hex << " gave " << tg.At(0, 0);
  }
  // The first swizzle applies to a in the mixed channels: Texture 1 of "AAAA" is 0x11 in all.
  CTextureBakerMixTextures tb;
  tb.tb_mtmMixMode = MTM_TEXTURE_1;
  tb.tb_strSwizzle1 = "AAAA";
  tb.tb_ptbTextureBaker1 = NewColor(0x11223344);
  CTarget tg(1, 1);
  tb.Bake(tg.t_bi);
  EXPECT_EQ(tg.At(0, 0), 0x11111111u);

  // Opacity bytes: nearest integer of x 255 (127.5 to even 128), clamped; NaN counts as 0.
  struct Opacity {
    FLOAT fOpacity;
    COLOR colExpected;
  } aOpacities[] = {{-3.0f, 0x00000000}, {2.0f, 0xFFFFFFFF}, {std::nanf(""), 0x00000000}, {0.5f, 0x7F7F7F7F}};
  for (const Opacity& o : aOpacities) {
    CTextureBakerMixTextures tbBlend;
    tbBlend.tb_fOpacity = o.fOpacity;
    tbBlend.tb_ptbTextureBaker1 = NewColor(0x00000000);
    tbBlend.tb_ptbTextureBaker2 = NewColor(0xFFFFFFFF);
    CTarget tgBlend(1, 1);
    tbBlend.Bake(tgBlend.t_bi);
    EXPECT_EQ(tgBlend.At(0, 0), o.colExpected) << o.fOpacity;
  }
}

TEST_F(BakerTest, MixSecondBakerGetsABufferOfTheSameShape) {
  // The second sub-baker is an array baker with a gradient: it must see the caller's size and
  // write its own buffer, not the first result.
  CTextureBakerMixTextures tb;
  tb.tb_mtmMixMode = MTM_TEXTURE_2;
  tb.tb_ptbTextureBaker1 = NewColor(0xFF00FF00);
  auto* ptbGrad = NewBaker<CGradientBaker>();
  ptbGrad->tb_grGradient = CGradient(0xFF000000, 0xFFFFFFFF);
  tb.tb_ptbTextureBaker2 = ptbGrad;
  tb.tb_strMask = "1110";  // alpha from the first result
  CTarget tg(2, 2);
  conBeginCapture();
  tb.Bake(tg.t_bi);
  EndCapture();
  EXPECT_EQ(tg.At(0, 0), 0xFF000000u);
  EXPECT_EQ(tg.At(1, 1), 0xFF7F7F7Fu);
}

TEST_F(BakerTest, MixCopiesAndClonesOwnTheirSubBakers) {
  auto* ptb = NewBaker<CTextureBakerMixTextures>();
  ptb->tb_mtmMixMode = MTM_TEXTURE_2;
  ptb->tb_strSwizzle2 = "BGRA";
  ptb->tb_ptbTextureBaker1 = NewColor(0xFF000000);
  ptb->tb_ptbTextureBaker2 = NewColor(0xFF112233);

  auto* ptbClone = dynamic_cast<CTextureBakerMixTextures*>(tbCloneBaker(ptb));
  ASSERT_NE(ptbClone, nullptr);
  EXPECT_NE(ptbClone->tb_ptbTextureBaker2, ptb->tb_ptbTextureBaker2);
  EXPECT_EQ(ptbClone->tb_strSwizzle2, CString("BGRA"));

  CTextureBakerMixTextures tbAssigned;
  tbAssigned.tb_ptbTextureBaker1 = NewColor(0xFFFFFFFF);
  tbAssigned = *ptb;
  tbAssigned = *&tbAssigned;
  CTextureBakerMixTextures tbCopied(*ptb);

  tbDeleteBaker(ptb);
  for (CTextureBaker* p : {static_cast<CTextureBaker*>(ptbClone), static_cast<CTextureBaker*>(&tbAssigned),
                           static_cast<CTextureBaker*>(&tbCopied)}) {
    CTarget tg(2, 1);
    p->Bake(tg.t_bi);
    EXPECT_TRUE(tg.AllAre(0xFF332211)) << std::hex << tg.At(0, 0);
  }
  tbDeleteBaker(ptbClone);
}

TEST_F(BakerTest, DeclaredTypesCarryTheirLabelsAndVersions) {
  struct Case {
    CDataType* pdt;
    const char* strName;
  } aCases[] = {
      {CArrayBaker::md_pdtDataType, "CArrayBaker"},
      {CTextureBakerSimpleColor::md_pdtDataType, "CTextureBakerSimpleColor"},
      {CTextureBakerSimpleTexture::md_pdtDataType, "CTextureBakerSimpleTexture"},
      {CGradientBaker::md_pdtDataType, "CGradientBaker"},
      {CTextureBakerMixTextures::md_pdtDataType, "CTextureBakerMixTextures"},
  };
  for (const Case& c : aCases) {
    ASSERT_NE(c.pdt, nullptr) << c.strName;
    EXPECT_EQ(mdFindByName(c.strName), c.pdt);
  }
  ASSERT_NE(mdFindByName("MixTexturesMode"), nullptr);
}

// ---- Noise sampling ----

class RandomTextureTest : public BakerTest {};

TEST_F(RandomTextureTest, SamplesTileInBothDirections) {
  // Alpha = column x 4 + row in a 8 x 4 texture.
  Ptr<CStaticTexture> ptex = NoiseTexture(8, 4, [](PIX x, PIX y) -> ULONG { return ULONG(x * 4 + y); });
  struct Case {
    FLOAT u, v, fStretch;
    PIX x, y;
  } aCases[] = {
      {0.0f, 0.0f, 1.0f, 0, 0},
      {1.25f, 0.0f, 1.0f, 2, 0},   // trunc(0.25 x 8)
      {-0.25f, 0.0f, 1.0f, 6, 0},  // trunc(0.75 x 8)
      {0.5f, 0.5f, 1.0f, 4, 2},
      {0.25f, 0.25f, 2.0f, 4, 2},  // the stretch tiles
      {0.3f, -0.3f, 1.0f, 2, 2},   // trunc(0.3 x 8) = 2, trunc(0.7 x 4) = 2
      // Just below 1: frac rounds to 1 in floats; the last column and row are taken.
      {-1e-9f, -1e-9f, 1.0f, 7, 3},
  };
  for (const Case& c : aCases) {
    const FLOAT f = rtGetTextureRandom(c.u, c.v, 123.0f, c.fStretch, ptex.Get());
    EXPECT_FLOAT_EQ(f, FLOAT(c.x * 4 + c.y) / 255.0f) << c.u << "," << c.v << " x" << c.fStretch;
  }
}

TEST_F(RandomTextureTest, Row126OfA256By128Texture) {
  Ptr<CStaticTexture> ptex =
      NoiseTexture(256, 128, [](PIX x, PIX y) -> ULONG { return (y == 126 && x == 3) ? 200 : 1; });
  EXPECT_FLOAT_EQ(rtGetTextureRandom(3.5f / 256.0f, 0.99f, 0.0f, 1.0f, ptex.Get()), 200.0f / 255.0f);
  // The seed takes no part.
  EXPECT_FLOAT_EQ(rtGetTextureRandom(3.5f / 256.0f, 0.99f, 77.0f, 1.0f, ptex.Get()), 200.0f / 255.0f);
}

TEST_F(RandomTextureTest, WithoutTextureOrPixelsAnswersHalf) {
  ASSERT_EQ(_ptrRandomTexture.Get(), nullptr);
  EXPECT_FLOAT_EQ(rtGetTextureRandom(0.3f, 0.3f, 0.0f, 1.0f, nullptr), 0.5f);
  Ptr<CStaticTexture> ptex(new CStaticTexture);
  ptex->Prepare(0, 0, TXF_RGBA8, 0);
  EXPECT_FLOAT_EQ(rtGetTextureRandom(0.3f, 0.3f, 0.0f, 1.0f, ptex.Get()), 0.5f);
  // NaN and infinite coordinates sample texel 0 rather than reading outside.
  Ptr<CStaticTexture> ptexNoise =
      NoiseTexture(2, 2, [](PIX x, PIX y) -> ULONG { return ULONG(x + y * 2) * 50; });
  EXPECT_FLOAT_EQ(rtGetTextureRandom(std::nanf(""), INFINITY, 0.0f, 1.0f, ptexNoise.Get()), 0.0f);
}

TEST_F(RandomTextureTest, DefaultTextureLoadsOnceAndFailuresKeepThePrevious) {
  // Missing default: a warning, nothing loaded.
  conBeginCapture();
  rtAssureRandomTextureAccess();
  std::string strLog = EndCapture();
  EXPECT_EQ(_ptrRandomTexture.Get(), nullptr);
  EXPECT_NE(strLog.find("RandomNoise.tga"), std::string::npos) << strLog;

  // A picture in the scratch folder becomes the default and is sampled for a null texture.
  // A 2 x 2 32-bit TGA as a paint program writes it (uncompressed, top-left origin).
  std::string strTga(18, '\0');
  strTga[2] = 2;
  strTga[12] = 2;
  strTga[14] = 2;
  strTga[16] = 32;
  strTga[17] = 0x28;
  for (int i = 0; i < 4; i++) strTga += std::string("\x10\x20\x30\xC0", 4);
  WriteBytes("noise.tga", strTga);
  rtSetDefaultRandomTexture(Path("noise.tga").c_str());
  ASSERT_NE(_ptrRandomTexture.Get(), nullptr);
  EXPECT_FLOAT_EQ(rtGetTextureRandom(0.1f, 0.1f, 0.0f, 1.0f, nullptr), FLOAT(0xC0) / 255.0f);
  CTexture* ptexLoaded = _ptrRandomTexture.Get();

  // Loaded: assuring again loads nothing.
  conBeginCapture();
  rtAssureRandomTextureAccess();
  EXPECT_EQ(EndCapture(), "");
  EXPECT_EQ(_ptrRandomTexture.Get(), ptexLoaded);

  // A failed replacement warns and keeps the previous texture.
  conBeginCapture();
  rtSetDefaultRandomTexture(Path("missing.tga").c_str());
  strLog = EndCapture();
  EXPECT_NE(strLog.find("missing.tga"), std::string::npos) << strLog;
  EXPECT_EQ(_ptrRandomTexture.Get(), ptexLoaded);
  _ptrRandomTexture = nullptr;
}

}  // namespace

namespace {

// ---- Progress under a test clock ----

DOUBLE _tmTest = 0.0;
DOUBLE _tmStep = 0.0;
std::vector<std::string> _astrLines;
DOUBLE TestClock() {
  const DOUBLE tm = _tmTest;
  _tmTest += _tmStep;
  return tm;
}
void TestPrinter(const char* strLine) { _astrLines.push_back(strLine); }

class BakerProgressTest : public BakerTest {
 protected:
  void SetUp() override {
    BakerTest::SetUp();
    _tmTest = 0.0;
    _tmStep = 0.0;
    _astrLines.clear();
    tbSetBakeClock(&TestClock);
    tbSetBakePrinter(&TestPrinter);
    conBeginCapture();
  }
  void TearDown() override {
    conEndCapture();
    tbSetBakeClock(nullptr);
    tbSetBakePrinter(nullptr);
    BakerTest::TearDown();
  }
};

TEST_F(BakerProgressTest, LongBakesReportNestedSharesOnceASecond) {
  // A mix of two 10-row gradients: each sub-bake reports within its half. The clock moves
  // 0.25 s at every reading: the first line comes at 1 s, then at most one a second.
  CTextureBakerMixTextures tb;
  tb.tb_ptbTextureBaker1 = NewBaker<CGradientBaker>();
  tb.tb_ptbTextureBaker2 = NewBaker<CGradientBaker>();
  CTarget tg(8, 10);
  _tmStep = 0.25;
  tbBeginBakeProgress("Terrain.tex", 8, 10);
  tb.Bake(tg.t_bi);
  tbEndBakeProgress(FALSE);
  const std::vector<std::string> astrExpected = {
      "Baking Terrain.tex 8x10: 20%", "Baking Terrain.tex 8x10: 40%",  "Baking Terrain.tex 8x10: 60%",
      "Baking Terrain.tex 8x10: 80%", "Baking Terrain.tex 8x10: 100%", "Baked Terrain.tex 8x10 in 5.2 s"};
  EXPECT_EQ(_astrLines, astrExpected);
}

TEST_F(BakerProgressTest, ShortBakesStayQuietUnlessAsked) {
  CGradientBaker tb;
  CTarget tg(4, 4);
  _tmStep = 0.1;
  tbBeginBakeProgress("Quick.tga", 4, 4);
  tb.Bake(tg.t_bi);
  tbEndBakeProgress(FALSE);
  EXPECT_TRUE(_astrLines.empty());
  _tmTest = 0.0;
  tbBeginBakeProgress("Quick.tga", 4, 4);
  tb.Bake(tg.t_bi);
  tbEndBakeProgress(TRUE);
  ASSERT_EQ(_astrLines.size(), 1u);
  EXPECT_EQ(_astrLines[0], "Baked Quick.tga 4x4 in 0.5 s");
  // Without a bake begun, reports print nothing; an array gives each baker its share.
  _astrLines.clear();
  _tmStep = 2.0;
  tb.Bake(tg.t_bi);
  EXPECT_TRUE(_astrLines.empty());
  CArrayBaker ab;
  ab.tb_ctbBakers.Add(NewBaker<CGradientBaker>());
  ab.tb_ctbBakers.Add(NewBaker<CGradientBaker>());
  _tmTest = 0.0;
  tbBeginBakeProgress("Array.tga", 4, 4);
  ab.Bake(tg.t_bi);
  tbEndBakeProgress(FALSE);
  ASSERT_EQ(_astrLines.size(), 9u);
  EXPECT_EQ(_astrLines[0], "Baking Array.tga 4x4: 12%");
  EXPECT_EQ(_astrLines[3], "Baking Array.tga 4x4: 50%");
  EXPECT_EQ(_astrLines[4], "Baking Array.tga 4x4: 62%");
  EXPECT_EQ(_astrLines[7], "Baking Array.tga 4x4: 100%");
}

}  // namespace
