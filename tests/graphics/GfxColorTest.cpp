// Tests of the colour utilities and of YV12 conversion: the published values of every colour
// function, pixel-array tests, and YV12 frames of odd sizes and minimal strides (the vector
// packed-YUV path against its scalar twin).
#include <cmath>
#include <cstring>
#include <vector>

#include "GfxTestSupport.h"
#include "graphics/Color.h"

namespace gfxtest {
namespace {

// Packs the channels with alpha in the top byte. Nothing is masked, so each argument must stay
// within 0..255; a 256 would spill into the next channel up.
COLOR ARGB(ULONG a, ULONG r, ULONG g, ULONG b) { return (a << 24) | (r << 16) | (g << 8) | b; }

class GfxColorTest : public CGfxFixture {};

TEST_F(GfxColorTest, HSVConversionsGiveTheTableValues) {
  struct Case {
    SLONG h, s, v;
    COLOR col;
  };
  // The hue takes 256 steps for a full turn, so the primaries other than red fall between steps.
  // Hue 43 is 43 * 6 / 256 = 1.008 sextants, just past yellow, and red has already dropped to 254.
  // With saturation 128 and value 200 the weaker channels get 200 * 127 / 255 = 99.6, rounded to
  // 100.
  const Case aCases[] = {
      {0, 255, 255, ARGB(0, 255, 0, 0)},          {43, 255, 255, ARGB(0, 254, 255, 0)},
      {85, 255, 255, ARGB(0, 2, 255, 0)},         {128, 255, 255, ARGB(0, 0, 255, 255)},
      {170, 255, 255, ARGB(0, 0, 4, 255)},        {213, 255, 255, ARGB(0, 254, 0, 255)},
      {0, 128, 200, ARGB(0, 200, 100, 100)},      {10, 0, 200, ARGB(0, 200, 200, 200)},
      {256 + 43, 255, 255, ARGB(0, 254, 255, 0)},  // the hue wraps
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(colFromHSV(c.h, c.s, c.v), c.col) << c.h << " " << c.s << " " << c.v;
  }
  struct Back {
    COLOR col;
    UBYTE h, s, v;
  };
  // The way back is not an exact inverse: pure magenta gives hue 214, while hue 213 gives a red of
  // 254. A gray has no hue and reports 0, and the alpha of 77 has no effect.
  const Back aBack[] = {
      {ARGB(0, 0, 255, 0), 85, 255, 255},
      {ARGB(0, 0, 0, 255), 170, 255, 255},
      {ARGB(0, 255, 0, 255), 214, 255, 255},
      {ARGB(77, 128, 128, 128), 0, 0, 128},
  };
  for (const Back& c : aBack) {
    // The outputs start at 1, a value no row expects, so a channel that is never written fails
    // even where 0 is wanted.
    UBYTE h = 1, s = 1, v = 1;
    colToHSV(c.col, h, s, v);
    EXPECT_EQ(h, c.h) << std::hex << c.col;
    EXPECT_EQ(s, c.s) << std::hex << c.col;
    EXPECT_EQ(v, c.v) << std::hex << c.col;
  }
}

TEST_F(GfxColorTest, ChannelArithmeticSaturatesAndKeepsAlphaWhereItShould) {
  struct Case {
    const char* strWhat;
    COLOR colGot, colWant;
  };
  const COLOR c128 = ARGB(128, 128, 128, 128);
  const COLOR c255 = ARGB(255, 255, 255, 255);
  // The calls run while the table is built, and the loop below only compares. Desaturating
  // averages the channels, 255 / 3 = 85. Gamma 2 gives 255 * sqrt(128 / 255) = 180.7, hence 181.
  // Lerp by 128 gives 127, yet lerp by 255 reaches the second colour fully. Doubling 128 and
  // adding 128 + 144 = 272 both stop at 255, and 16 - 32 stops at 0. The value rows keep alpha 7
  // even when the factor is NaN and the colour turns black.
  const Case aCases[] = {
      {"gray", colGray(ARGB(255, 0, 0, 255)), ARGB(255, 31, 31, 31)},
      {"desaturate", colDesaturate(ARGB(128, 255, 0, 0)), ARGB(128, 85, 85, 85)},
      {"gamma 2", colAdjustGamma(ARGB(255, 128, 128, 128), 2.0f), ARGB(255, 181, 181, 181)},
      {"gamma 1", colAdjustGamma(ARGB(3, 1, 2, 250), 1.0f), ARGB(3, 1, 2, 250)},
      {"lerp 255", colLerpL(0, c255, 255), c255},
      {"lerp 128", colLerpL(0, c255, 128), ARGB(127, 127, 127, 127)},
      {"lerp 0", colLerpL(ARGB(1, 2, 3, 4), c255, 0), ARGB(1, 2, 3, 4)},
      {"mul", colMul(c255, c128), c128},
      {"mul by 0", colMul(c255, 0), 0},
      {"mulx2 64", colMulX2(ARGB(64, 64, 64, 64), c255), c128},
      {"mulx2 128", colMulX2(c128, c255), c255},
      {"add", colAdd(c128, ARGB(144, 144, 144, 144)), c255},
      {"add small", colAdd(ARGB(1, 2, 3, 4), ARGB(4, 3, 2, 1)), ARGB(5, 5, 5, 5)},
      {"sub", colSub(ARGB(16, 16, 16, 16), ARGB(32, 32, 32, 32)), 0},
      {"sub some", colSub(ARGB(40, 16, 200, 16), ARGB(32, 32, 100, 32)), ARGB(8, 0, 100, 0)},
      {"adjust keeps", colAdjustColor(ARGB(9, 200, 30, 70), 0, 256), ARGB(9, 200, 30, 70)},
      {"adjust gray", colAdjustColor(ARGB(9, 200, 30, 70), 0, 0), colGray(ARGB(9, 200, 30, 70))},
      {"adjust hue", colAdjustColor(ARGB(9, 255, 0, 0), 85, 256), ARGB(9, 2, 255, 0)},
      {"value up", colAdjustValue(ARGB(7, 100, 50, 50), 1.0f),
       (colFromHSV(0, 127, 200) & 0xFFFFFF) | (7u << 24)},
      {"value clamps", colAdjustValue(ARGB(7, 200, 100, 100), 5.0f), ARGB(7, 255, 128, 128)},
      {"value NaN", colAdjustValue(ARGB(7, 200, 100, 100), std::nanf("")), ARGB(7, 0, 0, 0)},
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(c.colGot, c.colWant) << c.strWhat << std::hex << " got " << c.colGot << " want " << c.colWant;
  }
  EXPECT_FALSE(colIsBrighter(c128, c128));
  // Brightness is weighted, not summed: a green of 3 alone beats red 4 and blue 4 together, but a
  // green of 2 does not. The alpha of 255 on the darker side plays no part.
  EXPECT_TRUE(colIsBrighter(ARGB(0, 0, 3, 0), ARGB(255, 4, 0, 4)));
  EXPECT_FALSE(colIsBrighter(ARGB(0, 0, 2, 0), ARGB(255, 4, 0, 4)));
}

TEST_F(GfxColorTest, PixelArrayTestsLookAtEveryPixel) {
  struct Case {
    std::vector<ULONG> aul;
    BOOL bGray, bBlack, bWhite, bAlpha, bSame;
  };
  // An empty array passes each test that asks about all pixels and fails the one that looks for
  // alpha. The limits are soft: 2, 0, 1 still counts as gray and black, and 254 as white. An alpha
  // of 0 throughout, or of 254 and 255, is no alpha, while a single 2 or 128 is. The row ending in
  // 9, 9, 12 fails on its last pixel, so stopping early would show.
  const Case aCases[] = {
      {{}, TRUE, TRUE, TRUE, FALSE, TRUE},
      {{ARGB(255, 2, 0, 1)}, TRUE, TRUE, FALSE, FALSE, TRUE},
      {{ARGB(255, 254, 255, 254), ARGB(254, 255, 255, 255)}, TRUE, FALSE, TRUE, FALSE, FALSE},
      {{ARGB(0, 9, 9, 9), ARGB(0, 9, 9, 9), ARGB(0, 9, 9, 12)}, FALSE, FALSE, FALSE, FALSE, FALSE},
      {{ARGB(255, 9, 9, 9), ARGB(128, 9, 9, 9)}, TRUE, FALSE, FALSE, TRUE, FALSE},
      {{ARGB(128, 0, 0, 0)}, TRUE, TRUE, FALSE, TRUE, TRUE},
      {{ARGB(0, 0, 0, 0), ARGB(2, 0, 0, 0)}, TRUE, TRUE, FALSE, TRUE, FALSE},
  };
  for (size_t i = 0; i < std::size(aCases); i++) {
    const Case& c = aCases[i];
    // For the empty row the count is 0 and data() may be null, so the functions must not read
    // through the pointer.
    const SLONG ct = SLONG(c.aul.size());
    EXPECT_EQ(colIsGray(c.aul.data(), ct), c.bGray) << i;
    EXPECT_EQ(colIsBlack(c.aul.data(), ct), c.bBlack) << i;
    EXPECT_EQ(colIsWhite(c.aul.data(), ct), c.bWhite) << i;
    EXPECT_EQ(colHasAlpha(c.aul.data(), ct), c.bAlpha) << i;
    EXPECT_EQ(colSameColors(c.aul.data(), ct), c.bSame) << i;
  }
}

// A YV12 frame in exactly sized planes (strides the minimum unless given), filled by formulas.
struct Frame {
  std::vector<UBYTE> aubY, aubU, aubV;
  // Holds raw pointers into the three vectors of this same object. A copied Frame would still
  // point at the planes of the original, and resizing a vector would leave its pointer dangling.
  YV12Frame yf;
  // A stride of 0 asks for the minimum: w for luma and (w + 1) / 2 for chroma, rounded up so that
  // an odd last column has a sample. Width and height must be at least 1, because the plane sizes
  // use h - 1.
  Frame(SLONG w, SLONG h, SLONG slStrideY = 0, SLONG slStrideUV = 0) {
    slStrideY = slStrideY != 0 ? slStrideY : w;
    slStrideUV = slStrideUV != 0 ? slStrideUV : (w + 1) / 2;
    // Planes end at the last byte a row uses, so a read past a row shows under the sanitizer.
    aubY.resize(size_t(slStrideY) * (h - 1) + w);
    // Chroma has (h + 1) / 2 rows. A 5 x 3 frame has a chroma stride of 3 and 2 rows, so each
    // plane takes 3 * 1 + 3 = 6 bytes, against 15 for luma.
    aubU.resize(size_t(slStrideUV) * ((h + 1) / 2 - 1) + (w + 1) / 2);
    aubV.resize(aubU.size());
    // The factors are odd, so a plane's bytes repeat only after 256 entries, and they differ
    // between planes. A read that is shifted or goes to the wrong plane therefore changes the
    // result.
    for (size_t i = 0; i < aubY.size(); i++) aubY[i] = UBYTE(i * 7 + 3);
    for (size_t i = 0; i < aubU.size(); i++) aubU[i] = UBYTE(i * 13 + 100);
    for (size_t i = 0; i < aubV.size(); i++) aubV[i] = UBYTE(i * 29 + 50);
    yf = {aubY.data(), aubU.data(), aubV.data(), slStrideY, slStrideUV};
  }
};

TEST_F(GfxColorTest, YV12ToPixelsUsesTheVideoRangeAndClamps) {
  struct Case {
    UBYTE ubY, ubU, ubV;
    COLOR col;
  };
  // Luma runs from 16 for black to 235 for white, and chroma 128 is neutral. Luma 126 gives (298 *
  // 110 + 128) >> 8 = 128. In the red row the red comes to 65306 >> 8 = 255 and the blue to -110
  // >> 8 = -1, which is clamped to 0.
  const Case aCases[] = {
      {16, 128, 128, ARGB(255, 0, 0, 0)},        {235, 128, 128, ARGB(255, 255, 255, 255)},
      {255, 128, 128, ARGB(255, 255, 255, 255)}, {0, 128, 128, ARGB(255, 0, 0, 0)},
      {81, 90, 240, ARGB(255, 255, 0, 0)},  // red in video range, clamped
      {126, 128, 128, ARGB(255, 128, 128, 128)},
  };
  for (const Case& c : aCases) {
    Frame f(2, 2);
    std::fill(f.aubY.begin(), f.aubY.end(), c.ubY);
    // A 2 x 2 frame has a single U and a single V sample, so setting index 0 covers all four
    // pixels and they must come out equal.
    f.aubU[0] = c.ubU;
    f.aubV[0] = c.ubV;
    ULONG aul[4] = {};
    // For YV12 the source pointer leads to the YV12Frame description, not to pixel bytes, which is
    // why it is cast here.
    bmpConvertFormat(reinterpret_cast<const UBYTE*>(&f.yf), reinterpret_cast<UBYTE*>(aul), 2, 2, GFX_YV12,
                     GFX_RGBA8);
    for (ULONG ul : aul) {
      EXPECT_EQ(ul, c.col) << int(c.ubY) << " " << std::hex << ul;
    }
  }
}

TEST_F(GfxColorTest, YV12FramesOfOddSizesAndMinimalStridesStayInsideTheirRows) {
  // The sizes include a single pixel, odd heights that leave a chroma row serving one luma row,
  // and widths just below, on and just above multiples of 8 and 16, where a vector loop hands over
  // to its remainder.
  const SLONG aSizes[][2] = {{1, 1},  {2, 2},  {3, 1},  {5, 3},  {7, 7},  {8, 2},  {15, 5},
                             {16, 1}, {17, 3}, {31, 2}, {33, 9}, {64, 4}, {101, 3}};
  for (const auto& s : aSizes) {
    const SLONG w = s[0], h = s[1];
    Frame f(w, h);
    // A guard byte after each output shows a write past the rows.
    std::vector<UBYTE> aubYUV(size_t(w) * h * 2 + 1, 0xA5);
    // The scalar buffer gets the same fill and the same extra byte, so comparing whole vectors
    // includes the guard.
    std::vector<UBYTE> aubScalar(aubYUV.size(), 0xA5);
    bmpConvertFormat(reinterpret_cast<const UBYTE*>(&f.yf), aubYUV.data(), w, h, GFX_YV12, GFX_YUV);
    _bmpYV12ToYUVScalar(f.yf, aubScalar.data(), w, h);
    EXPECT_EQ(aubYUV, aubScalar) << w << "x" << h;
    EXPECT_EQ(aubYUV.back(), 0xA5) << w << "x" << h;
    for (SLONG y = 0; y < h; y++) {
      for (SLONG x = 0; x < w; x++) {
        const UBYTE* pub = &aubYUV[(size_t(y) * w + x) * 2];
        ASSERT_EQ(pub[0], f.aubY[size_t(y) * w + x]) << w << "x" << h << " at " << x << "," << y;
        // Each output pixel has two bytes: its own luma and one chroma byte, U in even columns and
        // V in odd ones. The index relies on the minimum stride. In a 5 x 3 frame, pixel (4, 2)
        // reads U at 1 * 3 + 2 = 5, the last sample.
        const std::vector<UBYTE>& aubC = (x & 1) == 0 ? f.aubU : f.aubV;
        ASSERT_EQ(pub[1], aubC[size_t(y / 2) * ((w + 1) / 2) + x / 2])
            << w << "x" << h << " at " << x << "," << y;
      }
    }
    std::vector<ULONG> aulRGBA(size_t(w) * h + 1, 0xA5A5A5A5);
    bmpConvertFormat(reinterpret_cast<const UBYTE*>(&f.yf), reinterpret_cast<UBYTE*>(aulRGBA.data()), w, h,
                     GFX_YV12, GFX_RGBA8);
    EXPECT_EQ(aulRGBA.back(), 0xA5A5A5A5u) << w << "x" << h;
    std::vector<ULONG> aulScalar(aulRGBA.size(), 0xA5A5A5A5);
    _bmpYV12ToPixelsScalar(f.yf, reinterpret_cast<UBYTE*>(aulScalar.data()), w, h);
    EXPECT_EQ(aulRGBA, aulScalar) << w << "x" << h;
    // The last pixel uses the last chroma sample of the last chroma row.
    const SLONG d = SLONG(f.aubU.back()) - 128, e = SLONG(f.aubV.back()) - 128;
    // The expected pixel is worked out here on its own, since an error shared by the vector and
    // the scalar path would pass the comparison above. The factors are scaled by 256, and adding
    // 128 before the shift rounds to nearest.
    const SLONG c = 298 * (SLONG(f.aubY.back()) - 16);
    // Sums can be negative or above 255 after the shift, so the clamp must take a signed value and
    // come before the channels are packed.
    auto Clamp = [](SLONG sl) { return ULONG(sl < 0 ? 0 : sl > 255 ? 255 : sl); };
    const ULONG ulWant = 0xFF000000u | (Clamp((c + 409 * e + 128) >> 8) << 16) |
                         (Clamp((c - 100 * d - 208 * e + 128) >> 8) << 8) | Clamp((c + 516 * d + 128) >> 8);
    EXPECT_EQ(aulRGBA[size_t(w) * h - 1], ulWant) << w << "x" << h;
  }
}

TEST_F(GfxColorTest, VectorPixelsEqualTheScalarTwinOverEveryYUVCombination) {
  // 512 x 2 pixels: Y runs over 0..255 twice, each chroma row over all 256 U values, with V
  // stepping through 256 / 2 values per pass.
  for (ULONG ulStep = 1; ulStep < 256; ulStep += 2) {
    Frame f(512, 2);
    for (size_t i = 0; i < f.aubY.size(); i++) f.aubY[i] = UBYTE(i);
    for (size_t i = 0; i < f.aubU.size(); i++) {
      f.aubU[i] = UBYTE(i);
      // The step is odd, so V takes each of the 256 byte values once per pass, paired differently
      // with U each time. With step 3, V starts at 1 and reaches 85 * 3 + 1 = 256, which wraps to
      // 0.
      f.aubV[i] = UBYTE(i * ulStep + ulStep / 2);
    }
    std::vector<ULONG> aulVector(512 * 2), aulScalar(512 * 2);
    bmpConvertFormat(reinterpret_cast<const UBYTE*>(&f.yf), reinterpret_cast<UBYTE*>(aulVector.data()), 512,
                     2, GFX_YV12, GFX_RGBA8);
    _bmpYV12ToPixelsScalar(f.yf, reinterpret_cast<UBYTE*>(aulScalar.data()), 512, 2);
    ASSERT_EQ(aulVector, aulScalar) << ulStep;
  }
}

TEST_F(GfxColorTest, YV12FramesThatCannotBeReadAreRefusedWithAnError) {
  // For 16 x 4 pixels the smallest strides are 16 and 8. Each row below spoils one field of an
  // otherwise good description, so a refusal can only come from that field.
  Frame f(16, 4);
  struct Case {
    const char* strWhat;
    YV12Frame yf;
  };
  const Case aCases[] = {
      {"narrow luma", {f.aubY.data(), f.aubU.data(), f.aubV.data(), 15, 8}},
      {"narrow chroma", {f.aubY.data(), f.aubU.data(), f.aubV.data(), 16, 7}},
      {"negative stride", {f.aubY.data(), f.aubU.data(), f.aubV.data(), -16, 8}},
      {"no chroma", {f.aubY.data(), nullptr, f.aubV.data(), 16, 8}},
  };
  for (const Case& c : aCases) {
    // The buffer is as large as the whole RGBA output, 256 bytes, so a conversion that writes
    // before it refuses would disturb the pattern.
    std::vector<UBYTE> aub(16 * 4 * 4, 0x5A);
    conBeginCapture();
    bmpConvertFormat(reinterpret_cast<const UBYTE*>(&c.yf), aub.data(), 16, 4, GFX_YV12, GFX_RGBA8);
    const std::string str = EndCapture();
    EXPECT_NE(str.find("YV12 frame of 16 x 4 pixels"), std::string::npos) << c.strWhat << ": " << str;
    EXPECT_EQ(aub, std::vector<UBYTE>(aub.size(), 0x5A)) << c.strWhat;
  }
  // Sizes of 0 or less and other format pairs write nothing, silently.
  std::vector<UBYTE> aub(64, 0x5A);
  conBeginCapture();
  bmpConvertFormat(reinterpret_cast<const UBYTE*>(&f.yf), aub.data(), 0, 4, GFX_YV12, GFX_RGBA8);
  bmpConvertFormat(reinterpret_cast<const UBYTE*>(&f.yf), aub.data(), 16, -1, GFX_YV12, GFX_YUV);
  // The source takes the first 4 * 2 * 4 = 32 bytes and the target starts right behind them, so
  // one comparison of the whole buffer covers both.
  bmpConvertFormat(aub.data(), aub.data() + 32, 4, 2, GFX_RGBA8, GFX_YUV);
  EXPECT_EQ(EndCapture(), "");
  EXPECT_EQ(aub, std::vector<UBYTE>(64, 0x5A));
}

TEST_F(GfxColorTest, EqualFormatsCopyOverlappingBuffers) {
  std::vector<UBYTE> aub(40);
  for (size_t i = 0; i < aub.size(); i++) aub[i] = UBYTE(i);
  // Bytes 0..23 go to 8..31. A plain forward byte copy would read bytes it had already
  // overwritten, and aub[16] would end as 0 instead of 8.
  bmpConvertFormat(aub.data(), aub.data() + 8, 2, 3, GFX_RGBA8, GFX_RGBA8);  // 24 bytes, overlapping
  for (size_t i = 0; i < 24; i++) {
    EXPECT_EQ(aub[8 + i], UBYTE(i));
  }
  // The first byte behind the target must keep its own value, which shows that exactly 24 bytes
  // were moved.
  EXPECT_EQ(aub[32], 32);
}

}  // namespace
}  // namespace gfxtest
