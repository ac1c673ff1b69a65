// Tests of the software rasteriser: coverage and the fill rule, culling, clipping, depth bias,
// perspective-correct channels, lines, clears and the guards against damaged meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Reset.h"
#include "graphics/SoftwareRasteriser.h"

namespace swltest {
namespace {

using namespace DrovaneEngine;

// A canvas of w × h colour and depth words, the port the whole canvas.
class SwlTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override {
    _gfx_boxScissor = Box2l::Empty();
    gfu_colCurrentConstant = 0xFFFFFFFF;
    gfu_eCurrentSimpleShader = GFU_SHD_POS;
    corResetForTests();
  }
  void Canvas(SLONG w, SLONG h) {
    m_w = w;
    m_h = h;
    m_aulColor.assign(size_t(w * h), 0);
    m_aulDepth.assign(size_t(w * h), std::bit_cast<ULONG>(1.0f));
    swlCurrentCanvas(m_aulColor.data(), m_aulDepth.data(), w, h);
    swlCurrentDrawPort(0, 0, w, h);
  }
  // Positions given in port pixels (x right, y down) at normalised depth z.
  void Positions(std::initializer_list<Vector3f> av) {
    m_avPos.clear();
    for (const Vector3f& v : av) {
      m_avPos.push_back(
          {v.x * 2.0f / FLOAT(swl_pixPortWidth) - 1.0f, 1.0f - v.y * 2.0f / FLOAT(swl_pixPortHeight), v.z});
    }
    swlBindVertexArray(0, SLONG(m_avPos.size() * 12), GFX_FLOAT3, 12, m_avPos.data());
  }
  void Draw(std::initializer_list<UWORD> aiIndices) {
    m_auwIndices.assign(aiIndices);
    swlDrawTriangles(SLONG(m_auwIndices.size() / 3), m_auwIndices.data(), 1, SLONG(m_avPos.size()), 0);
  }
  ULONG& Color(SLONG x, SLONG y) { return m_aulColor[size_t(y * m_w + x)]; }
  // Pixels the counting program was called for.
  INDEX Covered() const {
    INDEX ct = 0;
    for (ULONG ul : m_aulColor) ct += ul != 0;
    return ct;
  }

  SLONG m_w = 0, m_h = 0;
  std::vector<ULONG> m_aulColor, m_aulDepth;
  std::vector<Vector3f> m_avPos;
  std::vector<UWORD> m_auwIndices;
};

// Counts its calls in the colour word; records the last register file.
Vector4f g_avLast[4];
void CountProgram() {
  swl_pulPortColor[swl_iPixel]++;
  for (int i = 0; i < 4; i++) g_avLast[i] = swl_avRegisters[i];
}
// Writes the pixel's depth register into the colour word.
void DepthProgram() { swl_pulPortColor[swl_iPixel] = std::bit_cast<ULONG>(swl_avRegisters[0].z); }

TEST_F(SwlTest, TwoTrianglesOfAQuadCoverEveryPortPixelOnce) {
  // Odd sizes and a slanted shared edge through pixel centres.
  Canvas(37, 23);
  swlPixelProgram(&CountProgram);
  Positions({{0, 0, 0}, {37, 0, 0}, {37, 23, 0}, {0, 23, 0}});
  Draw({0, 1, 2, 0, 2, 3});
  for (SLONG y = 0; y < 23; y++) {
    for (SLONG x = 0; x < 37; x++) {
      ASSERT_EQ(Color(x, y), 1u) << x << "," << y;
    }
  }
  // A fan of four triangles around an inner point does the same.
  Canvas(16, 16);
  Positions({{5.5f, 7.25f, 0}, {0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 0}});
  Draw({0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1});
  for (ULONG ul : m_aulColor) ASSERT_EQ(ul, 1u);
}

TEST_F(SwlTest, TopAndLeftEdgesAreInsideBottomAndRightOutside) {
  Canvas(8, 8);
  swlPixelProgram(&CountProgram);
  // Edges exactly through pixel centres: x = 2.5 and 5.5, y = 1.5 and 4.5.
  Positions({{2.5f, 1.5f, 0}, {5.5f, 1.5f, 0}, {5.5f, 4.5f, 0}, {2.5f, 4.5f, 0}});
  Draw({0, 1, 2, 0, 2, 3});
  for (SLONG y = 0; y < 8; y++) {
    for (SLONG x = 0; x < 8; x++) {
      EXPECT_EQ(Color(x, y), (x >= 2 && x <= 4 && y >= 1 && y <= 3) ? 1u : 0u) << x << "," << y;
    }
  }
}

TEST_F(SwlTest, TrianglesThatCoverNoPixelCentreDrawNothing) {
  struct Case {
    const char* strWhat;
    Vector3f av[3];
  };
  const Case aCases[] = {
      {"area 0.1", {{0, 0, 0}, {10, 0, 0}, {0, 0.02f, 0}}},
      {"between two rows of centres", {{1, 1.6f, 0}, {7, 1.6f, 0}, {4, 2.4f, 0}}},
      {"collinear", {{0, 0, 0}, {4, 4, 0}, {8, 8, 0}}},
  };
  for (const Case& c : aCases) {
    Canvas(8, 8);
    swlPixelProgram(&CountProgram);
    Positions({c.av[0], c.av[1], c.av[2]});
    Draw({0, 1, 2});
    EXPECT_EQ(Covered(), 0) << c.strWhat;
  }
}

TEST_F(SwlTest, CullingFollowsTheFrontFaceAndCullSetting) {
  struct Case {
    GfxPolyFace eCull;
    BOOL bFrontFace;
    bool bCCWDrawn, bCWDrawn;
  };
  const Case aCases[] = {
      {GFX_BACK, 1, true, false}, {GFX_FRONT, 1, false, true}, {GFX_FLIP, 1, true, true},
      {GFX_NONE, 1, true, true},  {GFX_BACK, 0, false, true},
  };
  for (const Case& c : aCases) {
    _swr_eCullFace = c.eCull;
    _swr_bFrontFace = c.bFrontFace;
    // Counter-clockwise with y up is clockwise in port pixels (y down).
    Canvas(8, 8);
    swlPixelProgram(&CountProgram);
    Positions({{0, 8, 0}, {8, 8, 0}, {0, 0, 0}});
    Draw({0, 1, 2});
    EXPECT_EQ(Covered() > 0, c.bCCWDrawn) << c.eCull << " " << c.bFrontFace;
    Canvas(8, 8);
    Positions({{0, 8, 0}, {0, 0, 0}, {8, 8, 0}});
    Draw({0, 1, 2});
    EXPECT_EQ(Covered() > 0, c.bCWDrawn) << c.eCull << " " << c.bFrontFace;
  }
}

TEST_F(SwlTest, ConstantDepthBiasMovesTheDepthByUnitsInTheLastPlace) {
  Canvas(8, 8);
  swlPixelProgram(&DepthProgram);
  _swr_iDepthBias = 2;
  Positions({{0, 0, 0}, {8, 0, 0}, {8, 8, 0}});  // normalised z 0: depth 0.5 exactly
  Draw({0, 1, 2});
  const FLOAT fExpected = std::nextafter(std::nextafter(0.5f, 1.0f), 1.0f);
  EXPECT_EQ(std::bit_cast<FLOAT>(Color(6, 1)), fExpected);
  // Front-facing triangles add the front bias.
  _swr_iDepthBiasFront = -2;
  Canvas(8, 8);
  Positions({{0, 8, 0}, {8, 8, 0}, {0, 0, 0}});
  Draw({0, 1, 2});
  EXPECT_EQ(std::bit_cast<FLOAT>(Color(1, 6)), 0.5f);
}

TEST_F(SwlTest, SlopeBiasIsLimitedToATenthOfTheDepthRange) {
  // Depth runs from 0 to 1 across eight pixels: 0.125 per pixel, times 3 is over the limit.
  auto drawDepthAt = [&](FLOAT fScale) {
    _swr_fDepthScale = fScale;
    Canvas(8, 8);
    swlPixelProgram(&DepthProgram);
    Positions({{0, 0, -1}, {8, 0, 1}, {8, 8, 1}, {0, 8, -1}});
    Draw({0, 1, 2, 0, 2, 3});
    return std::bit_cast<FLOAT>(Color(3, 4));
  };
  const FLOAT fPlain = drawDepthAt(0.0f);
  EXPECT_NEAR(fPlain, 3.5f / 8.0f, 1e-6);
  EXPECT_NEAR(drawDepthAt(3.0f) - fPlain, 0.1f, 1e-6);
  EXPECT_NEAR(drawDepthAt(0.2f) - fPlain, 0.2f * 0.125f, 1e-6);
}

TEST_F(SwlTest, ChannelsAreInterpolatedPerspectiveCorrectly) {
  Canvas(64, 64);
  swlPixelProgram(&CountProgram);
  // w = z: the far vertices are three times as far as the near one.
  _swr_mCurrentProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  const Vector3f avPos[3] = {{-0.9f, -0.9f, 1.0f}, {2.7f, -2.7f, 3.0f}, {-2.7f, 2.7f, 3.0f}};
  const FLOAT afValue[3] = {0.0f, 1.0f, 2.0f};
  swlBindVertexArray(0, 36, GFX_FLOAT3, 12, const_cast<Vector3f*>(avPos));
  swlBindVertexArray(1, 12, GFX_FLOAT, 4, const_cast<FLOAT*>(afValue));
  // A program that records the channel of each pixel.
  static std::vector<FLOAT> s_afChannel;
  s_afChannel.assign(64 * 64, -1.0f);
  swlPixelProgram(+[] { s_afChannel[size_t(swl_iPixel)] = swl_avRegisters[1].x; });
  const UWORD auw[3] = {0, 1, 2};
  swlDrawTriangles(1, auw, 1, 3, 0);
  // Screen positions and the analytic value from barycentric weights in screen space.
  double ax[3], ay[3];
  for (int i = 0; i < 3; i++) {
    ax[i] = (avPos[i].x / avPos[i].z * 0.5 + 0.5) * 64;
    ay[i] = (1 - (avPos[i].y / avPos[i].z * 0.5 + 0.5)) * 64;
  }
  INDEX ctChecked = 0;
  for (int y = 0; y < 64; y += 3) {
    for (int x = 0; x < 64; x += 3) {
      const FLOAT f = s_afChannel[size_t(y * 64 + x)];
      if (f < 0) continue;
      const double px = x + 0.5, py = y + 0.5;
      const double d = (ay[1] - ay[2]) * (ax[0] - ax[2]) + (ax[2] - ax[1]) * (ay[0] - ay[2]);
      const double b0 = ((ay[1] - ay[2]) * (px - ax[2]) + (ax[2] - ax[1]) * (py - ay[2])) / d;
      const double b1 = ((ay[2] - ay[0]) * (px - ax[2]) + (ax[0] - ax[2]) * (py - ay[2])) / d;
      const double b2 = 1 - b0 - b1;
      const double fNum =
          b0 * afValue[0] / avPos[0].z + b1 * afValue[1] / avPos[1].z + b2 * afValue[2] / avPos[2].z;
      const double fDen = b0 / avPos[0].z + b1 / avPos[1].z + b2 / avPos[2].z;
      EXPECT_NEAR(f, fNum / fDen, 1e-4) << x << "," << y;
      ctChecked++;
    }
  }
  EXPECT_GT(ctChecked, 50);
}

TEST_F(SwlTest, ClippingCutsAtTheNearPlaneAndDepthsAreClamped) {
  // z runs from -2 at the left edge to 0 at the right: the left half is before the near plane.
  Canvas(8, 8);
  swlPixelProgram(&DepthProgram);
  Positions({{0, 0, -2}, {8, 0, 0}, {8, 8, 0}, {0, 8, -2}});
  Draw({0, 1, 2, 0, 2, 3});
  for (SLONG x = 0; x < 8; x++) {
    const FLOAT fDepth = std::bit_cast<FLOAT>(Color(x, 4));
    if (x < 4) {
      EXPECT_EQ(Color(x, 4), 0u) << x;
    } else {
      EXPECT_NEAR(fDepth, ((x + 0.5f) / 4.0f - 1.0f) * 0.5f, 1e-5) << x;
    }
  }
  // A depth range beyond 0..1 reaches the program clamped.
  _swr_fDepthNear = -1.0f;
  _swr_fDepthFar = 1.0f;
  Canvas(4, 4);
  swlPixelProgram(&CountProgram);
  Positions({{0, 0, -0.5f}, {4, 0, -0.5f}, {4, 4, -0.5f}});
  Draw({0, 1, 2});
  EXPECT_GT(Covered(), 0);
  EXPECT_EQ(g_avLast[0].z, 0.0f);
}

TEST_F(SwlTest, ScissorBecomesTheClipRectangleInPortCoordinates) {
  Canvas(16, 16);
  swlCurrentDrawPort(4, 2, 12, 10);
  swlPixelProgram(&CountProgram);
  _gfx_boxScissor = {6, 4, 8, 5};
  Positions({{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}});
  Draw({0, 1, 2, 0, 2, 3});
  EXPECT_EQ(swl_boxClip.x0, 2);
  EXPECT_EQ(swl_boxClip.y0, 2);
  EXPECT_EQ(Covered(), 2);
  EXPECT_EQ(Color(6, 4), 1u);
  EXPECT_EQ(Color(7, 4), 1u);
  // An empty scissor (x0 > x1) clips nothing; the port does.
  _gfx_boxScissor = {9, 0, 2, 16};
  Canvas(16, 16);
  swlCurrentDrawPort(4, 2, 12, 10);
  Draw({0, 1, 2, 0, 2, 3});
  EXPECT_EQ(swl_boxClip.x0, -1000000);
  EXPECT_EQ(swl_boxClip.x1, 1000000);
  EXPECT_EQ(Covered(), 64);
  EXPECT_EQ(Color(4, 2), 1u);
  EXPECT_EQ(Color(3, 2), 0u);
}

TEST_F(SwlTest, VertexFetchReadsEveryElementType) {
  Canvas(4, 4);
  swlPixelProgram(&CountProgram);
  const FLOAT afPos[6] = {-1, 1, 1, 1, 1, -1};  // GFX_FLOAT2: z = 0
  const ULONG aulColor[3] = {0x80FF0000, 0x80FF0000, 0x80FF0000};
  const FLOAT afTex[12] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
  swlBindVertexArray(0, 24, GFX_FLOAT2, 8, const_cast<FLOAT*>(afPos));
  swlBindVertexArray(3, 12, GFX_UBYTE4N, 4, const_cast<ULONG*>(aulColor));
  struct Case {
    GfxUsageType eType;
    Vector4f v;
  };
  const Case aCases[] = {{GFX_FLOAT, {1, 0, 0, 1}},
                         {GFX_FLOAT2, {1, 2, 0, 1}},
                         {GFX_FLOAT3, {1, 2, 3, 1}},
                         {GFX_FLOAT4, {1, 2, 3, 4}}};
  for (const Case& c : aCases) {
    swlBindVertexArray(2, 48, c.eType, 16, const_cast<FLOAT*>(afTex));
    const UWORD auw[3] = {0, 1, 2};
    swlDrawTriangles(1, auw, 1, 3, 0);
    EXPECT_EQ(g_avLast[0].z, 0.5f);
    EXPECT_NEAR(g_avLast[2].x, c.v.x, 1e-5);
    EXPECT_NEAR(g_avLast[2].y, c.v.y, 1e-5);
    EXPECT_NEAR(g_avLast[2].z, c.v.z, 1e-5);
    EXPECT_NEAR(g_avLast[2].w, c.v.w, 1e-5);
    EXPECT_NEAR(g_avLast[3].x, 1.0f, 1e-5);
    EXPECT_NEAR(g_avLast[3].y, 0.0f, 1e-5);
    EXPECT_NEAR(g_avLast[3].w, 128 * 0.003921569f, 1e-5);
  }
  EXPECT_EQ(swl_ctChannels, 3);
  EXPECT_EQ(swl_ulChannelMask, 0xDu);
}

TEST_F(SwlTest, DamagedIndicesSkipOnlyTheirTriangle) {
  Canvas(8, 8);
  swlPixelProgram(&CountProgram);
  Positions({{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}});
  const ULONG aul[9] = {0, 1, 2, 0, 70000, 3, 0, 2, 3};
  swlDrawTriangles(3, aul, 0, 4, 0);
  EXPECT_EQ(Covered(), 64);
  // Indices below the first vertex are outside the range too.
  Canvas(8, 8);
  const UWORD auw[3] = {0, 1, 2};
  swlDrawTriangles(1, auw, 1, 3, 1);
  EXPECT_EQ(Covered(), 0);
}

TEST_F(SwlTest, HostileCoordinatesDrawWithinThePort) {
  Canvas(8, 8);
  swlPixelProgram(&CountProgram);
  const FLOAT fNaN = std::nanf("");
  const FLOAT fInf = INFINITY;
  const Vector3f av[6] = {{fNaN, 0, 0},     {1, 1, 0},     {-1, 1, 0},
                          {fInf, -fInf, 0}, {1e30f, 1, 0}, {-1, -1e30f, fNaN}};
  swlBindVertexArray(0, 72, GFX_FLOAT3, 12, const_cast<Vector3f*>(av));
  const UWORD auw[12] = {0, 1, 2, 3, 4, 5, 1, 3, 5, 2, 4, 0};
  swlDrawTriangles(4, auw, 1, 6, 0);
  _swr_ePolyMode = GFX_LINE;
  swlDrawTriangles(4, auw, 1, 6, 0);
  swlDrawLines(6, auw, 2, 6, 0);
  // Every coordinate was clamped into the port: the sanitizer build sees no write outside the
  // canvas.
  EXPECT_LE(Covered(), 64);
}

TEST_F(SwlTest, LinesDrawTheirStartPixelsAndNotTheirEnd) {
  Canvas(16, 4);
  _swr_bBlending = 0;
  // Port pixels (0, 0) and (10, 0).
  const FLOAT afPos[4] = {-1, 1, 10.0f / 8.0f - 1.0f, 1};
  const ULONG aulColor[2] = {0xFF000000, 0xFF0000FF};
  swlBindVertexArray(0, 16, GFX_FLOAT2, 8, const_cast<FLOAT*>(afPos));
  swlBindVertexArray(3, 8, GFX_UBYTE4N, 4, const_cast<ULONG*>(aulColor));
  const UWORD auwForward[2] = {0, 1};
  swlDrawLines(1, auwForward, 2, 2, 0);
  std::vector<ULONG> aulForward = m_aulColor;
  for (SLONG x = 0; x < 16; x++) {
    EXPECT_EQ(Color(x, 0) != 0, x < 10) << x;
  }
  EXPECT_EQ(Color(0, 0), 0xFF000000u);
  EXPECT_EQ(Color(5, 0), 0xFF000000u | ULONG(std::lrint(0.5f * 255.0f)));
  // Reversed: the same pixels, colours from the second end's colour.
  Canvas(16, 4);
  const UWORD auwBack[2] = {1, 0};
  swlDrawLines(1, auwBack, 2, 2, 0);
  for (SLONG x = 0; x < 16; x++) {
    EXPECT_EQ(Color(x, 0) != 0, x < 10) << x;
  }
  EXPECT_EQ(Color(0, 0), 0xFF000000u);
  EXPECT_EQ(Color(9, 0), aulForward[9]);
  // Ends in one pixel draw nothing.
  Canvas(16, 4);
  const FLOAT afShort[4] = {-1, 1, -1 + 0.1f / 8.0f, 1};
  swlBindVertexArray(0, 16, GFX_FLOAT2, 8, const_cast<FLOAT*>(afShort));
  swlDrawLines(1, auwForward, 2, 2, 0);
  for (ULONG ul : m_aulColor) EXPECT_EQ(ul, 0u);
}

// Records every pixel a line pixel program is run for, with its registers and the gradients.
struct LinePixel {
  SLONG x, y;
  Vector4f avRegisters[4];
  FLOAT fOoWX, fOoWY;
  Vector4f vChannelX, vChannelY;
};
std::vector<LinePixel> g_aLinePixels;
void RecordLineProgram() {
  g_aLinePixels.push_back({swlPixelX(),
                           swlPixelY(),
                           {swl_avRegisters[0], swl_avRegisters[1], swl_avRegisters[2], swl_avRegisters[3]},
                           swl_grad.fOoWX,
                           swl_grad.fOoWY,
                           swl_grad.avX[0],
                           swl_grad.avY[0]});
  swl_pulPortColor[swl_iPixel]++;
}

TEST_F(SwlTest, LinePixelProgramsSeePerspectiveCorrectChannelsAlongTheSegment) {
  Canvas(16, 4);
  swlLinePixelProgram(&RecordLineProgram);
  g_aLinePixels.clear();
  // Port x 0 at w 1 to port x 16 at w 3, through row 1; channel 1 from 0 to 1.
  const FLOAT afPos[8] = {-1, 0.25f, 0, 0, 3, 0.75f, 0, 0};
  const FLOAT afW[2] = {1, 3};
  // The projection takes w from the position's z slot: w = z + 1, z 0.
  Vector4f avPos[2] = {{afPos[0], afPos[1], afW[0] - 1, 0}, {afPos[4], afPos[5], afW[1] - 1, 0}};
  _swr_mCurrentProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
  swlBindVertexArray(0, 32, GFX_FLOAT4, 16, avPos);
  const FLOAT afChannel[2] = {0, 1};
  swlBindVertexArray(1, 8, GFX_FLOAT, 4, const_cast<FLOAT*>(afChannel));
  const UWORD auw[2] = {0, 1};
  swlDrawLines(1, auw, 2, 2, 0);
  ASSERT_EQ(g_aLinePixels.size(), 16u);
  for (SLONG i = 0; i < 16; i++) {
    const LinePixel& lp = g_aLinePixels[size_t(i)];
    EXPECT_EQ(lp.x, i);
    EXPECT_EQ(lp.y, 1);
    const FLOAT t = (FLOAT(i) + 0.5f) / 16.0f, fOoW = (1.0f - t) + t / 3.0f;
    EXPECT_NEAR(lp.avRegisters[1].x, (t / 3.0f) / fOoW, 1e-5f) << i;
    EXPECT_NEAR(lp.avRegisters[0].w, fOoW, 1e-6f) << i;
    EXPECT_EQ(lp.avRegisters[0].z, 0.5f);
    // Per pixel of length, all of it to the right neighbour.
    EXPECT_NEAR(lp.fOoWX, (1.0f / 3.0f - 1.0f) / 16.0f, 1e-6f);
    EXPECT_NEAR(lp.vChannelX.x, (1.0f / 3.0f) / 16.0f, 1e-6f);
    EXPECT_EQ(lp.fOoWY, 0.0f);
    EXPECT_EQ(lp.vChannelY.x, 0.0f);
  }
  // An end outside the vertex range skips the line; the rasteriser's own count stays.
  g_aLinePixels.clear();
  const SQUAD ctBefore = swl_ctLinePixels;
  const UWORD auwOutside[2] = {0, 2};
  swlDrawLines(1, auwOutside, 2, 2, 0);
  EXPECT_TRUE(g_aLinePixels.empty());
  EXPECT_EQ(swl_ctLinePixels, ctBefore);
  swlLinePixelProgram(nullptr);
}

TEST_F(SwlTest, HostileCoordinatesUnderALinePixelProgramDrawWithinThePort) {
  Canvas(8, 8);
  swlPixelProgram(&CountProgram);
  swlLinePixelProgram(&CountProgram);
  const FLOAT fNaN = std::nanf("");
  const FLOAT fInf = INFINITY;
  const Vector3f av[6] = {{fNaN, 0, 0},     {1, 1, 0},     {-1, 1, 0},
                          {fInf, -fInf, 0}, {1e30f, 1, 0}, {-1, -1e30f, fNaN}};
  swlBindVertexArray(0, 72, GFX_FLOAT3, 12, const_cast<Vector3f*>(av));
  const UWORD auw[12] = {0, 1, 2, 3, 4, 5, 1, 3, 5, 2, 4, 0};
  swlLineWidth(64);
  _swr_ePolyMode = GFX_LINE;
  swlDrawTriangles(4, auw, 1, 6, 0);
  swlDrawLines(6, auw, 2, 6, 0);
  INDEX ctCalls = 0;
  for (ULONG ul : m_aulColor) ctCalls += INDEX(ul);
  // The sanitizer build sees no write outside the canvas; a width of 64 reaches each pixel of the
  // port at most once per segment (six lines, twelve wireframe edges).
  EXPECT_LE(ctCalls, 64 * 18);
}

TEST_F(SwlTest, LineDepthTestPassesWhenTheStoredDepthIsNotNearer) {
  _swr_bBlending = 0;
  _swr_bDepthBuffer = 1;
  _swr_bDepthWrite = 1;
  gfu_colCurrentConstant = 0xFF00FF00;
  const FLOAT afPos[6] = {-1, 0.75f, 0, 1, 0.75f, 0};  // row 0 of 8 × 8 at depth 0.5
  swlBindVertexArray(0, 24, GFX_FLOAT3, 12, const_cast<FLOAT*>(afPos));
  const UWORD auw[2] = {0, 1};
  for (FLOAT fStored : {0.25f, 0.5f, 0.75f}) {
    Canvas(8, 8);
    for (ULONG& ul : m_aulDepth) ul = std::bit_cast<ULONG>(fStored);
    swlDrawLines(1, auw, 2, 2, 0);
    EXPECT_EQ(Color(3, 1), fStored >= 0.5f ? 0xFF00FF00u : 0u) << fStored;
    EXPECT_EQ(std::bit_cast<FLOAT>(m_aulDepth[8 + 3]), std::min(fStored, 0.5f)) << fStored;
  }
}

TEST_F(SwlTest, WireframeDrawsTheTriangleEdges) {
  Canvas(8, 8);
  _swr_ePolyMode = GFX_LINE;
  _swr_bBlending = 0;
  gfu_colCurrentConstant = 0xFFFF0000;
  swlPixelProgram(&CountProgram);
  Positions({{1, 1, 0}, {6, 1, 0}, {1, 6, 0}});
  Draw({0, 1, 2});
  EXPECT_EQ(Color(1, 1), 0xFFFF0000u);
  EXPECT_EQ(Color(5, 1), 0xFFFF0000u);
  EXPECT_EQ(Color(2, 3), 0u);  // the inside is not filled
}

TEST_F(SwlTest, UserClipPlaneCutsTrianglesAndLinesInClipSpace) {
  // Keep x >= 0 in clip space: the right half of a 16 × 8 port.
  Canvas(16, 8);
  swlPixelProgram(&CountProgram);
  const FLOAT afPlane[4] = {1, 0, 0, 0};
  swlUserClipPlane(afPlane);
  Positions({{0, 0, 0}, {16, 0, 0}, {16, 8, 0}, {0, 8, 0}});
  Draw({0, 1, 2, 0, 2, 3});
  for (SLONG y = 0; y < 8; y++) {
    for (SLONG x = 0; x < 16; x++) ASSERT_EQ(Color(x, y), x >= 8 ? 1u : 0u) << x << "," << y;
  }
  // A slanted plane, x + y >= 0 (y up): pixels whose centres lie on its side, each once.
  Canvas(16, 16);
  const FLOAT afSlant[4] = {1, 1, 0, 0};
  swlUserClipPlane(afSlant);
  Positions({{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 0}});
  Draw({0, 1, 2, 0, 2, 3});
  for (SLONG y = 0; y < 16; y++) {
    for (SLONG x = 0; x < 16; x++) {
      // Centres at clip (x + 0.5) / 8 - 1 and 1 - (y + 0.5) / 8.
      const bool bIn = x > y;
      if (x != y) {
        ASSERT_EQ(Color(x, y), bIn ? 1u : 0u) << x << "," << y;
      }
      ASSERT_LE(Color(x, y), 1u);
    }
  }
  // Lines are cut at the plane too; with none set, the whole line draws.
  _swr_bBlending = 0;
  gfu_colCurrentConstant = 0xFF00FF00;
  const FLOAT afLine[4] = {-1, 0.875f, 1, 0.875f};  // row 0 of 16 × 8
  const UWORD auw[2] = {0, 1};
  for (bool bPlane : {true, false}) {
    Canvas(16, 8);
    swlUserClipPlane(bPlane ? afPlane : nullptr);
    swlBindVertexArray(0, 16, GFX_FLOAT2, 8, const_cast<FLOAT*>(afLine));
    swlDrawLines(1, auw, 2, 2, 0);
    for (SLONG x = 0; x < 16; x++) EXPECT_EQ(Color(x, 0) != 0, !bPlane || x >= 8) << x << bPlane;
  }
  EXPECT_FALSE(swl_bUserClipPlane);
}

TEST_F(SwlTest, WideLinesRepeatEachPixelAcrossTheMinorAxisAndCountTheirPixels) {
  _swr_bBlending = 0;
  gfu_colCurrentConstant = 0xFF0000FF;
  const UWORD auw[2] = {0, 1};
  struct Case {
    SLONG slWidth;
    bool bVertical;
    SLONG iFirst, iLast;  // rows (or columns) drawn around the one-pixel line at 8
  };
  const Case aCases[] = {{1, false, 8, 8},  {2, false, 8, 9}, {3, false, 7, 9},
                         {4, false, 7, 10}, {3, true, 7, 9},  {0, false, 8, 8}};
  for (const Case& c : aCases) {
    Canvas(16, 16);
    swlLineWidth(c.slWidth);
    // From (2, 8.5) to (12, 8.5) in port pixels, or the same turned to run down column 8.
    const FLOAT afH[4] = {2.0f / 8 - 1, 1 - 8.5f / 8, 12.0f / 8 - 1, 1 - 8.5f / 8};
    const FLOAT afV[4] = {8.5f / 8 - 1, 1 - 2.0f / 8, 8.5f / 8 - 1, 1 - 12.0f / 8};
    swlBindVertexArray(0, 16, GFX_FLOAT2, 8, const_cast<FLOAT*>(c.bVertical ? afV : afH));
    const SQUAD ctBefore = swl_ctLinePixels;
    swlDrawLines(1, auw, 2, 2, 0);
    for (SLONG y = 0; y < 16; y++) {
      for (SLONG x = 0; x < 16; x++) {
        const SLONG iMajor = c.bVertical ? y : x, iMinor = c.bVertical ? x : y;
        const bool bDrawn = iMajor >= 2 && iMajor < 12 && iMinor >= c.iFirst && iMinor <= c.iLast;
        ASSERT_EQ(Color(x, y) != 0, bDrawn) << c.slWidth << " " << x << "," << y;
      }
    }
    EXPECT_EQ(swl_ctLinePixels - ctBefore, 10 * (c.iLast - c.iFirst + 1)) << c.slWidth;
  }
  // At the port's edge the run is cut, and only written pixels count.
  Canvas(16, 16);
  swlLineWidth(5);
  const FLOAT afTop[4] = {-1, 1 - 0.5f / 8, 1, 1 - 0.5f / 8};
  swlBindVertexArray(0, 16, GFX_FLOAT2, 8, const_cast<FLOAT*>(afTop));
  const SQUAD ctBefore = swl_ctLinePixels;
  swlDrawLines(1, auw, 2, 2, 0);
  EXPECT_EQ(swl_ctLinePixels - ctBefore, 16 * 3);
  EXPECT_NE(Color(0, 2), 0u);
  EXPECT_EQ(Color(0, 3), 0u);
}

// Reads the texture channel's value one pixel right and one below from the triangle's gradients.
Vector4f g_vRight, g_vBelow, g_vAt;
SLONG g_xProbe = 0, g_yProbe = 0;
void NeighbourProgram() {
  const Vector4f& v = swl_avRegisters[2];
  const FLOAT oow = swl_avRegisters[0].w;
  if (swlPixelX() == g_xProbe && swlPixelY() == g_yProbe) {
    g_vAt = v;
    const FLOAT fR = 1.0f / (oow + swl_grad.fOoWX), fB = 1.0f / (oow + swl_grad.fOoWY);
    g_vRight = {(v.x * oow + swl_grad.avX[1].x) * fR, (v.y * oow + swl_grad.avX[1].y) * fR, 0, 0};
    g_vBelow = {(v.x * oow + swl_grad.avY[1].x) * fB, (v.y * oow + swl_grad.avY[1].y) * fB, 0, 0};
  }
  if (swlPixelX() == g_xProbe + 1 && swlPixelY() == g_yProbe) g_vAt.z = v.x;
  if (swlPixelX() == g_xProbe && swlPixelY() == g_yProbe + 1) g_vAt.w = v.y;
}

TEST_F(SwlTest, GradientsGiveTheChannelsOfNeighbouringPixels) {
  // A perspective quad: w grows to the right, so the channel's steps shrink across it.
  Canvas(32, 32);
  swlPixelProgram(&NeighbourProgram);
  const FLOAT afPos[12] = {-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0};
  const FLOAT afTex[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  _swr_mCurrentProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1.5f};  // w from 1 to 2
  swlBindVertexArray(0, 48, GFX_FLOAT3, 12, const_cast<FLOAT*>(afPos));
  swlBindVertexArray(2, 32, GFX_FLOAT2, 8, const_cast<FLOAT*>(afTex));
  g_xProbe = 10;
  g_yProbe = 12;
  const UWORD auw[6] = {0, 1, 2, 0, 2, 3};
  swlDrawTriangles(2, auw, 1, 4, 0);
  // The values the span loop gave the next pixels.
  EXPECT_NEAR(g_vRight.x, g_vAt.z, 1e-5f);
  EXPECT_NEAR(g_vBelow.y, g_vAt.w, 1e-5f);
  // Not the affine step: the texture coordinate at the probe is below its screen share.
  EXPECT_GT(g_vRight.x, g_vAt.x);
  EXPECT_LT(g_vAt.x, (FLOAT(g_xProbe) + 0.5f) / 24.0f - 0.02f);
}

TEST_F(SwlTest, ClearFillsTheCanvasOrARectangleInsideIt) {
  Canvas(8, 6);
  swlClear(GFX_COLOR_BUFFER | GFX_DEPTH_BUFFER, nullptr, 0x12345678, 0.25f, 0);
  for (ULONG ul : m_aulColor) EXPECT_EQ(ul, 0x12345678u);
  for (ULONG ul : m_aulDepth) EXPECT_EQ(ul, std::bit_cast<ULONG>(0.25f));
  Canvas(8, 6);
  const SwlRect rc = {2, 3, 5, 4};
  swlClear(GFX_COLOR_BUFFER, &rc, 7, 0.0f, 0);
  for (SLONG y = 0; y < 6; y++) {
    for (SLONG x = 0; x < 8; x++) EXPECT_EQ(Color(x, y), (y == 3 && x >= 2 && x < 5) ? 7u : 0u);
  }
  // A null buffer is skipped; a rectangle reaching outside the canvas is clipped to it.
  Canvas(8, 6);
  swlCurrentCanvas(nullptr, m_aulDepth.data(), 8, 6);
  const SwlRect rcWide = {-5, 4, 100, 1000};
  swlClear(GFX_COLOR_BUFFER | GFX_DEPTH_BUFFER, &rcWide, 7, 0.5f, 0);
  for (SLONG i = 0; i < 48; i++) {
    EXPECT_EQ(m_aulDepth[size_t(i)], std::bit_cast<ULONG>(i >= 32 ? 0.5f : 1.0f)) << i;
  }
  const SwlRect rcEmpty = {5, 2, 3, 4};
  swlClear(GFX_DEPTH_BUFFER, &rcEmpty, 0, 0.0f, 0);
  EXPECT_EQ(m_aulDepth[2 * 8 + 4], std::bit_cast<ULONG>(1.0f));
}

TEST_F(SwlTest, BindingsOutsideTheirRangesAreRefused) {
  ULONG aul[4] = {1, 2, 3, 4};
  swlBindTexture(1, aul, 2, 2);
  swlBindTexture(1, nullptr, 64, 64);
  EXPECT_EQ(swl_atxTextures[1].stx_pixWidth, 1);
  EXPECT_EQ(swl_atxTextures[1].stx_pixHeight, 1);
  EXPECT_EQ(swl_atxTextures[1].stx_pulPixels[0], 0xFFFFFFFFu);
  swlBindTexture(2, aul, 2, 2);
  swlBindTexture(-1, aul, 2, 2);
  swlBindVertexArray(16, 4, GFX_FLOAT, 4, aul);
  swlBindVertexArray(-1, 4, GFX_FLOAT, 4, aul);
  swlUnbindVertexArray(99);
  const Vector4f av[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  swlPixelProgramConstants(255, 2, av);
  swlPixelProgramConstants(-1, 2, av);
  EXPECT_EQ(swl_avConstants[255].x, 0.0f);
  swlPixelProgramConstants(254, 2, av);
  EXPECT_EQ(swl_avConstants[255].w, 8.0f);
}

}  // namespace
}  // namespace swltest
