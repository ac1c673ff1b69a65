// Tests of the software rasteriser's pixel programs, each called on one pixel with a register
// file set by hand: the depth tests' strictness, sampling, blending, the paint brush, and
// light-map texels computed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Reset.h"
#include "graphics/SoftwareRasteriser.h"

namespace swltest {
namespace {

using namespace DrovaneEngine;

class SwlProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    swlCurrentCanvas(&m_ulColor, &m_ulDepth, 1, 1);
    swlCurrentDrawPort(0, 0, 1, 1);
    swl_pulPortColor = &m_ulColor;
    swl_pulPortDepth = &m_ulDepth;
    swl_iPixel = 0;
  }
  void TearDown() override {
    gfu_colCurrentConstant = 0xFFFFFFFF;
    gfu_eCurrentSimpleShader = GFU_SHD_POS;
    corResetForTests();
  }
  // Runs the program on the pixel with the given stored colour, stored depth and pixel depth.
  void Run(void (*pProgram)(), ULONG ulColor, FLOAT fStored, FLOAT fDepth) {
    m_ulColor = ulColor;
    m_ulDepth = std::bit_cast<ULONG>(fStored);
    swl_avRegisters[0].z = fDepth;
    pProgram();
  }
  void Constant(INDEX i, Vector4f v) { swlPixelProgramConstants(i, 1, &v); }
  void ConstantBits(INDEX i, ULONG x, ULONG y, ULONG z, ULONG w) {
    Constant(i, {std::bit_cast<FLOAT>(x), std::bit_cast<FLOAT>(y), std::bit_cast<FLOAT>(z),
                 std::bit_cast<FLOAT>(w)});
  }
  FLOAT StoredDepth() const { return std::bit_cast<FLOAT>(m_ulDepth); }

  ULONG m_ulColor = 0;
  ULONG m_ulDepth = 0;
};

TEST_F(SwlProgramTest, DepthTestsDifferInStrictness) {
  ULONG aulTexel[1] = {0xFF123456};
  swlBindTexture(0, aulTexel, 1, 1);
  _swr_bDepthBuffer = 1;
  _swr_bDepthWrite = 1;
  _swr_bBlending = 0;
  gfu_colCurrentConstant = 0xFFABCDEF;
  struct Case {
    const char* strName;
    void (*pProgram)();
    bool abWrites[3];  // stored nearer, equal, farther than the pixel
  };
  const Case aCases[] = {
      {"_TriColorTexture", &_TriColorTexture, {false, true, true}},
      {"_TriTexture", &_TriTexture, {false, false, true}},
      {"_TriFlat", &_TriFlat, {false, false, true}},
      {"_TriMaskDepth", &_TriMaskDepth, {false, false, true}},
      {"_TriDepth", &_TriDepth, {false, false, true}},
  };
  const FLOAT afStored[3] = {0.25f, 0.5f, 0.75f};
  for (const Case& c : aCases) {
    for (int i = 0; i < 3; i++) {
      Run(c.pProgram, 0x11111111, afStored[i], 0.5f);
      const bool bWritten = m_ulColor != 0x11111111 || (afStored[i] != 0.5f && StoredDepth() == 0.5f);
      EXPECT_EQ(bWritten, c.abWrites[i]) << c.strName << " stored " << afStored[i];
    }
  }
  // _TriDepth keeps the smaller depth and touches no colour.
  Run(&_TriDepth, 0x11111111, 0.75f, 0.5f);
  EXPECT_EQ(StoredDepth(), 0.5f);
  EXPECT_EQ(m_ulColor, 0x11111111u);
  // _TriTexture writes the texel, _TriFlat colour 0.
  Run(&_TriTexture, 0, 0.75f, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF123456u);
  Run(&_TriFlat, 5, 0.75f, 0.5f);
  EXPECT_EQ(m_ulColor, 0u);
}

TEST_F(SwlProgramTest, ColorTextureFollowsTheDepthFlags) {
  _swr_bBlending = 0;
  gfu_colCurrentConstant = 0xFF00FF00;
  // No depth buffer: drawn whatever the stored depth, depth never written.
  Run(&_TriColorTexture, 0, 0.25f, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF00FF00u);
  EXPECT_EQ(StoredDepth(), 0.25f);
  // Depth buffer without write: tested, not written.
  _swr_bDepthBuffer = 1;
  Run(&_TriColorTexture, 0, 0.25f, 0.5f);
  EXPECT_EQ(m_ulColor, 0u);
  Run(&_TriColorTexture, 0, 0.75f, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF00FF00u);
  EXPECT_EQ(StoredDepth(), 0.75f);
}

TEST_F(SwlProgramTest, ColorTextureFollowsTheSimpleShader) {
  _swr_bBlending = 0;
  gfu_colCurrentConstant = 0xFF808080;
  swl_avRegisters[3] = {1.0f, 0.0f, 0.0f, 1.0f};  // vertex colour 0xFFFF0000
  // The default texel with a textured shader gives the constant colour.
  swlBindTexture(0, nullptr, 0, 0);
  gfu_eCurrentSimpleShader = GFU_SHD_POS_TEX;
  Run(&_TriColorTexture, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF808080u);
  gfu_eCurrentSimpleShader = GFU_SHD_POS_COL;
  Run(&_TriColorTexture, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFFFF0000u);
  gfu_eCurrentSimpleShader = GFU_SHD_POS;
  Run(&_TriColorTexture, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF808080u);
  // Bilinear at a texel centre gives the texel; halfway between two the blend; wrapping at 1.
  ULONG aulTexels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  swlBindTexture(0, aulTexels, 2, 2);
  gfu_eCurrentSimpleShader = GFU_SHD_POS_TEX_COL;
  swl_avRegisters[3] = {1.0f, 1.0f, 1.0f, 1.0f};
  swl_avRegisters[2] = {0.75f, 0.25f, 0, 1};
  Run(&_TriColorTexture, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF00FF00u);
  swl_avRegisters[2] = {0.5f, 0.25f, 0, 1};  // weight 128 of 255 towards the second texel
  Run(&_TriColorTexture, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF007F7Fu);
  swl_avRegisters[2] = {1.0f, 0.25f, 0, 1};  // between the last and, wrapped, the first column
  Run(&_TriColorTexture, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF007F7Fu);
}

TEST_F(SwlProgramTest, ColorTextureAlphaTestAndBlending) {
  ULONG aulTexel[1] = {0x00FFFFFF};
  swlBindTexture(0, aulTexel, 1, 1);
  gfu_eCurrentSimpleShader = GFU_SHD_POS_TEX;
  gfu_colCurrentConstant = 0xFFFFFFFF;
  // At the load state (blending on, no alpha test) a texel of alpha 0 leaves the pixel.
  Run(&_TriColorTexture, 0xFF123456, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF123456u);
  _swr_bBlending = 0;
  _swr_bAlphaTest = 1;
  gfu_eCurrentSimpleShader = GFU_SHD_POS;
  for (ULONG ulAlpha : {127u, 128u}) {
    gfu_colCurrentConstant = (ulAlpha << 24) | 0x00ABCDEF;
    Run(&_TriColorTexture, 1, 1, 0.5f);
    EXPECT_EQ(m_ulColor, ulAlpha >= 128 ? gfu_colCurrentConstant : 1u) << ulAlpha;
  }
}

TEST_F(SwlProgramTest, NearestLookupsWrapAndMaskByAlpha) {
  ULONG aulTexels[16];
  for (int i = 0; i < 16; i++) aulTexels[i] = 0x80000000 + ULONG(i);
  aulTexels[5] = 0x7FFFFFFF;
  swlBindTexture(0, aulTexels, 4, 4);
  swl_avRegisters[1] = {1.0f, 1.0f, 0, 1};
  Run(&_TriTexture, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0x80000000u);
  swl_avRegisters[1] = {-0.1f, 0.3f, 0, 1};  // column -1 wraps to 3
  Run(&_TriTexture, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0x80000007u);
  swl_avRegisters[1] = {0.3f, 0.3f, 0, 1};  // texel 5: alpha 127
  Run(&_TriMaskDepth, 0, 1, 0.5f);
  EXPECT_EQ(StoredDepth(), 1.0f);
  aulTexels[5] = 0x80000000;
  Run(&_TriMaskDepth, 0, 1, 0.5f);
  EXPECT_EQ(StoredDepth(), 0.5f);
  EXPECT_EQ(m_ulColor, 0u);
}

TEST_F(SwlProgramTest, PaintMovesOneByteTowardsTheBrushRed) {
  // Brush: a 2 × 2 texture, projection X = x, Y = y, W = 1; full strength.
  ULONG aulBrush[4] = {0xFF400000, 0xFFC00000, 0xFF400000, 0xFFC00000};
  swlBindTexture(0, aulBrush, 2, 2);
  Constant(0, {1, 0, 0, 0});
  Constant(1, {0, 1, 0, 0});
  Constant(3, {0, 0, 0, 1});
  ConstantBits(4, 255, 0xFFFFFFFF, 2, 0);
  swl_avRegisters[1] = {1.0f, 0.0f, 0.0f, 1.0f};  // u = 1: the last column with itself
  Run(&_TriPaint, 0x10203040, 1, 0.5f);
  // s = (255 · 255 + 1) >> 8 = 254; green 0x30 moves towards 0xC0.
  const SLONG slGreen = 0x30 + (((0xC0 - 0x30) * 254) >> 8);
  EXPECT_EQ(m_ulColor, 0x10200040u | (ULONG(slGreen) << 8));
  // Outside the brush's square nothing changes.
  swl_avRegisters[1] = {1.5f, 0.0f, 0.0f, 1.0f};
  Run(&_TriPaint, 0x10203040, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0x10203040u);
  // Target 0 blends red, green and blue and keeps the alpha.
  ConstantBits(4, 256, 0xFFFFFFFF, 0, 0);
  swl_avRegisters[1] = {1.0f, 0.0f, 0.0f, 1.0f};
  Run(&_TriPaint, 0x10203040, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0x10C00000u);
  // Other targets write nothing.
  ConstantBits(4, 255, 0xFFFFFFFF, 5, 0);
  Run(&_TriPaint, 0x10203040, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0x10203040u);
}

TEST_F(SwlProgramTest, FillWritesTheConstantBits) {
  ConstantBits(0, 0xDEADBEEF, 0, 0, 0);
  Run(&_TriFill, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xDEADBEEFu);
}

// ---------------------------------------------------------------------------------------------
// Baking programs.

class SwlBakeTest : public SwlProgramTest {
 protected:
  void SetUp() override {
    SwlProgramTest::SetUp();
    // Light volume: X = x, Y = y, Z = z, W = 1; the depth map 2 × 2 at depth 1.
    for (INDEX i = 0; i < 4; i++) {
      Vector4f v = {0, 0, 0, 0};
      (&v.x)[i] = 1;
      Constant(i, v);
      Constant(4 + i, v);
    }
    Constant(8, {1, 0, 0, 0});
    Constant(9, {0, 1, 0, 0});
    Constant(10, {0, 0, 1, 0});
    m_afMap.assign(24, 1.0f);
    swlBindTexture(0, reinterpret_cast<ULONG*>(m_afMap.data()), 2, 2);
    swlBindTexture(1, nullptr, 0, 0);
    swl_avRegisters[1] = {0, 0, 1, 1};  // normal
    swl_avRegisters[2] = {0, 0, 0, 1};  // position: u = v = depth = 0.5
  }
  std::vector<FLOAT> m_afMap;
};

TEST_F(SwlBakeTest, DirectionalLightAddsTheShadowedTerm) {
  ConstantBits(12, 0x00804020, 0, 0, 0);  // light colour, no ambient, add mode
  struct Case {
    const char* strWhat;
    Vector4f vNormal;
    FLOAT fExponent;
    FLOAT fMapDepth;
    ULONG ulExpected;
  };
  const FLOAT fHalf = std::sqrt(0.75f);
  const Case aCases[] = {
      {"full light", {0, 0, 1, 1}, 1.0f, 1.0f, 0xFF905030},
      // N·L = 0.5 squared: k = 64, each channel + (c · 65) >> 8.
      {"exponent 2", {0, fHalf, 0.5f, 1}, 2.0f, 1.0f, 0xFF302018},
      {"facing away", {0, 0, -1, 1}, 1.0f, 1.0f, 0xFF101010},
      {"all samples nearer", {0, 0, 1, 1}, 1.0f, 0.25f, 0xFF101010},
      {"exactly at the sample depth", {0, 0, 1, 1}, 1.0f, 0.5f, 0xFF905030},
  };
  for (const Case& c : aCases) {
    Constant(11, {0, 0, 1, c.fExponent});
    swl_avRegisters[1] = c.vNormal;
    m_afMap.assign(24, c.fMapDepth);
    Run(&swlPixBakeDirectionalLight, 0x00101010, 1, 0.5f);
    EXPECT_EQ(m_ulColor, c.ulExpected) << c.strWhat;
  }
  // Outside the light's volume only the alpha is set.
  swl_avRegisters[2] = {2, 0, 0, 1};
  Run(&swlPixBakeDirectionalLight, 0x00101010, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF101010u);
}

TEST_F(SwlBakeTest, DirectionalAmbientSaturatesAndMultiplies) {
  Constant(11, {0, 0, 1, 1});
  // The ambient colour as given (no spherical harmonics), added.
  ConstantBits(12, 0, 0x40102030, 0, 0);
  swl_avRegisters[1] = {0, 0, -1, 1};
  Run(&swlPixBakeDirectionalLight, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF102030u);
  // Additive light saturates.
  ConstantBits(12, 0x00FFFFFF, 0, 0, 0);
  swl_avRegisters[1] = {0, 0, 1, 1};
  Run(&swlPixBakeDirectionalLight, 0x00F0F0F0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFFFFFFFFu);
  // Multiply by white ambient and white light at full intensity keeps the texel.
  ConstantBits(12, 0x00FFFFFF, 0x00FFFFFF, 1, 0);
  Run(&swlPixBakeDirectionalLight, 0x00804020, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF804020u);
}

TEST_F(SwlBakeTest, AmbientMaskLookupsStayInsideTheMask) {
  Constant(11, {0, 0, 1, 1});
  ConstantBits(12, 0, 0x00808080, 0, 0);
  // A 2 × 2 mask; the scale maps pixel (100, 100) far beyond it: the last byte is used.
  UBYTE aubMask[4] = {0, 0, 0, 128};
  swlBindTexture(1, reinterpret_cast<ULONG*>(aubMask), 2, 2);
  ConstantBits(13, std::bit_cast<ULONG>(1.0f), std::bit_cast<ULONG>(1.0f), 2, 2);
  swl_avRegisters[0].x = std::bit_cast<FLOAT>(SLONG(100));
  swl_avRegisters[0].y = std::bit_cast<FLOAT>(SLONG(100));
  swl_avRegisters[1] = {0, 0, -1, 1};
  Run(&swlPixBakeDirectionalLight, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF404040u);  // 0x80 · 128 >> 8
  // Pixel (0, 0) reads the first byte.
  swl_avRegisters[0].x = swl_avRegisters[0].y = std::bit_cast<FLOAT>(SLONG(0));
  Run(&swlPixBakeDirectionalLight, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF000000u);
}

TEST_F(SwlBakeTest, PointLightAttenuatesAndPicksCubeFaces) {
  // Falloff from 1 to 4; omni (no cone).
  Constant(12, {1, 4, 1.0f / 3.0f, 1});
  Constant(13, {-2, -2, 1, 16});
  ConstantBits(11, 0x00FF0000, 0x00303030, 0, 0);
  swl_avRegisters[2] = {0, 0, -2, 1};
  // f = 2/3: ambient 0x30 · 171 >> 8 = 0x20; red 255 · 171 >> 8 = 170 more.
  Run(&swlPixBakePointLight, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFFCA2020u);
  // Exactly at the range: nothing but the alpha.
  swl_avRegisters[2] = {0, 0, -4, 1};
  Run(&swlPixBakePointLight, 0x00010203, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF010203u);
  // p = (1, 1, 1): z wins the tie and face 1 is read.
  Constant(12, {1, 4, 1.0f / 3.0f, 100});
  ConstantBits(11, 0x000000FF, 0, 0, 0);
  swl_avRegisters[2] = {1, 1, 1, 1};
  swl_avRegisters[1] = {-1, -1, -1, 1};
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    for (INDEX i = 0; i < 4; i++) m_afMap[size_t(iFace * 4 + i)] = iFace == 1 ? 1.0f : -1.0f;
  }
  Run(&swlPixBakePointLight, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF0000FFu);
  m_afMap[4] = m_afMap[5] = m_afMap[6] = m_afMap[7] = -1.0f;
  Run(&swlPixBakePointLight, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF000000u);
}

TEST_F(SwlBakeTest, PointLightConeScalesLinearlyBetweenItsAngles) {
  const FLOAT fCosA = 0.9f, fCosB = 0.5f;
  Constant(12, {1, 4, 1.0f / 3.0f, 100});
  Constant(13, {fCosA, fCosB, 1.0f / (fCosB - fCosA), 16});
  ConstantBits(11, 0, 0x00FFFFFF, 0, 0);  // ambient only: k = f · 255
  // t = 0.8, a quarter of the way to the outer angle: f = 0.75.
  swl_avRegisters[2] = {0.6f, 0, -0.8f, 1};
  Run(&swlPixBakePointLight, 0, 1, 0.5f);
  const ULONG ulK = 191;
  const ULONG ulC = (255 * (ulK + 1)) >> 8;
  EXPECT_EQ(m_ulColor, 0xFF000000u | (ulC << 16) | (ulC << 8) | ulC);
  // Outside the outer angle nothing.
  swl_avRegisters[2] = {std::sqrt(1.0f - 0.16f), 0, -0.4f, 1};
  Run(&swlPixBakePointLight, 0, 1, 0.5f);
  EXPECT_EQ(m_ulColor, 0xFF000000u);
}

TEST_F(SwlBakeTest, AmbientMaskAccumulatesIntoTheLow24Bits) {
  Constant(11, {0, 0, 1, 1});
  m_ulColor = 0;
  m_ulDepth = std::bit_cast<ULONG>(1.0f);
  for (int i = 0; i < 256; i++) swlPixDirectionalAmbientMask();
  EXPECT_EQ(m_ulColor & 0x00FFFFFF, 65280u);
  EXPECT_EQ(m_ulColor >> 24, 255u);
}

}  // namespace
}  // namespace swltest

namespace swltest {
namespace {

// The stock colour program behind another address: the rasteriser calls it per pixel.
void ColorTextureThroughACall() { _TriColorTexture(); }

TEST(SwlFastSpanTest, ConstantAndVertexColourFillsMatchThePerPixelProgram) {
  corResetForTests();
  const SLONG w = 61, h = 37;
  // Perspective (w from 1 to 3), colours beyond 0..1 and a scissor: every rounding and clip.
  const FLOAT afPos[4 * 3] = {-0.9f, -0.9f, 1.0f, 2.7f, -2.5f, 3.0f, -2.6f, 2.7f, 3.0f, 2.9f, 2.9f, 3.0f};
  const FLOAT afColor[4 * 4] = {1, 0, 0, 1, 0, 1.2f, 0, 0.5f, 0, 0, 1, -0.1f, 0.3f, 0.3f, 0.3f, 1};
  const UWORD auw[6] = {0, 1, 2, 2, 1, 3};
  const Matrix44f amProjections[2] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
                                      {0.3f, 0, 0, 0, 0, 0.3f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};  // w = 1
  _swr_bBlending = 0;
  _gfx_boxScissor = {3, 2, 50, 30};
  gfu_colCurrentConstant = 0xFF123456;
  for (INDEX iCase = 0; iCase < 4; iCase++) {
    const GfuSimpleShader eShader = iCase % 2 == 0 ? GFU_SHD_POS : GFU_SHD_POS_COL;
    _swr_mCurrentProjection = amProjections[iCase / 2];
    gfu_eCurrentSimpleShader = eShader;
    std::vector<ULONG> aulFast(size_t(w * h), 0), aulSlow(size_t(w * h), 0);
    for (auto [pProgram, paul] :
         {std::pair{&_TriColorTexture, &aulFast}, std::pair{&ColorTextureThroughACall, &aulSlow}}) {
      swlCurrentCanvas(paul->data(), nullptr, w, h);
      swlCurrentDrawPort(0, 0, w, h);
      swlBindVertexArray(0, 48, GFX_FLOAT3, 12, const_cast<FLOAT*>(afPos));
      swlBindVertexArray(3, 64, GFX_FLOAT4, 16, const_cast<FLOAT*>(afColor));
      swlPixelProgram(pProgram);
      swlDrawTriangles(2, auw, 1, 4, 0);
    }
    INDEX ctDrawn = 0;
    for (size_t i = 0; i < aulFast.size(); i++) {
      ASSERT_EQ(aulFast[i], aulSlow[i]) << iCase << " pixel " << i;
      ctDrawn += aulFast[i] != 0;
    }
    EXPECT_GT(ctDrawn, 300) << iCase;
  }
  _gfx_boxScissor = Box2l::Empty();
  gfu_colCurrentConstant = 0xFFFFFFFF;
  gfu_eCurrentSimpleShader = GFU_SHD_POS;
  corResetForTests();
}

}  // namespace
}  // namespace swltest
