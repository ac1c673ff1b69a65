// Colour utilities and pixel-format conversion: HSV, pixel-array tests, per-channel arithmetic,
// gamma, hue and saturation, and YV12 frames to packed YUV or 32-bit pixels.
#include "graphics/Color.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "Core/Console.h"

namespace DrovaneEngine {

namespace {
// Colours are 0xAARRGGBB words, and the colour functions keep no state between calls. Hue and
// value changes go through colToHSV and colFromHSV and then put the original alpha back, as the
// HSV path carries none. Frame conversion reads separate Y, U and V planes row by row, with a
// vector loop for whole groups of pixels and a scalar tail for the rest; both must give the same
// bytes. bmpConvertFormat checks a frame and uses the vector loop, while the two functions ending
// in Scalar run the same code without it.
inline SLONG R(COLOR c) { return SLONG((c >> 16) & 0xFF); }
inline SLONG G(COLOR c) { return SLONG((c >> 8) & 0xFF); }
inline SLONG B(COLOR c) { return SLONG(c & 0xFF); }
inline SLONG A(COLOR c) { return SLONG(c >> 24); }
// Channels are masked, not clamped: 256 would become 0, so callers bring values into 0..255 first.
inline COLOR ARGB(SLONG a, SLONG r, SLONG g, SLONG b) {
  return (COLOR(a & 0xFF) << 24) | (COLOR(r & 0xFF) << 16) | (COLOR(g & 0xFF) << 8) | COLOR(b & 0xFF);
}
inline SLONG Clamp255(SLONG sl) { return sl < 0 ? 0 : sl > 255 ? 255 : sl; }
inline SLONG Luminance(COLOR c) { return (72 * R(c) + 152 * G(c) + 32 * B(c)) >> 8; }
// Applies op to each of the four bytes of two colours.
template <class Op>
COLOR PerChannel(COLOR a, COLOR b, Op op) {
  // Only the low byte of op's result is kept, so op must saturate by itself.
  COLOR col = 0;
  for (INDEX iShift = 0; iShift < 32; iShift += 8) {
    const ULONG ca = (a >> iShift) & 0xFF;
    const ULONG cb = (b >> iShift) & 0xFF;
    col |= (op(ca, cb) & 0xFF) << iShift;
  }
  return col;
}
}  // namespace

// Turns hue, saturation and value into red, green and blue with alpha 0. For h = 43 and s = v =
// 255, d is 66048: sector 1, fraction 512, p = 0 and q = 254, giving (254, 255, 0).
COLOR colFromHSV(SLONG h, SLONG s, SLONG v) {
  if (s <= 0) {
    return ARGB(0, v, v, v);
  }
  // The circle is six sectors of 65536 steps; hue 256 would be 1536 * 256 = 6 sectors.
  const SLONG d = (h & 0xFF) * 1536;
  const SLONG slSector = d >> 16;
  const SLONG slFraction = d & 0xFFFF;
  const SLONG p = ((256 - s) * v) >> 8;
  const SLONG q = ((256 - ((slFraction * s) >> 16)) * v) >> 8;
  const SLONG t = ((256 - (((65536 - slFraction) * s) >> 16)) * v) >> 8;
  switch (slSector) {
    case 0:
      return ARGB(0, v, t, p);
    case 1:
      return ARGB(0, q, v, p);
    case 2:
      return ARGB(0, p, v, t);
    case 3:
      return ARGB(0, p, q, v);
    case 4:
      return ARGB(0, t, p, v);
    default:
      return ARGB(0, v, p, q);
  }
}

// Hue runs over 0..255 with red at 0, green at 85 and blue at 170. (200, 100, 50) gives v = 200, s
// = 150 * 255 / 200 = 191 and h = 50 * 85 / 300 = 14. The way back through colFromHSV is not
// exact: pure green has h = 85 and returns as (2, 255, 0).
void colToHSV(COLOR col, UBYTE& h, UBYTE& s, UBYTE& v) {
  const SLONG r = R(col);
  const SLONG g = G(col);
  const SLONG b = B(col);
  const SLONG slMax = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const SLONG slMin = r < g ? (r < b ? r : b) : (g < b ? g : b);
  v = UBYTE(slMax);
  // Grey has no hue, and leaving here keeps the divisions below from dividing by zero, black
  // included.
  if (slMax == slMin) {
    h = 0;
    s = 0;
    return;
  }
  const SLONG slDelta = slMax - slMin;
  s = UBYTE(slDelta * 255 / slMax);
  SLONG slHue;
  if (r == slMax) {
    slHue = (g - b) * 85 / (2 * slDelta);
  } else if (g == slMax) {
    slHue = (b - r) * 85 / (2 * slDelta) + 85;
  } else {
    slHue = (r - g) * 85 / (2 * slDelta) + 170;
  }
  h = UBYTE(slHue & 0xFF);  // negative hues (towards magenta) wrap
}

// Allows channels to differ by up to 2 and ignores alpha. As in the black and white tests below,
// an empty array passes.
BOOL colIsGray(const ULONG* pul, SLONG ct) {
  for (SLONG i = 0; i < ct; i++) {
    const SLONG r = R(pul[i]), g = G(pul[i]), b = B(pul[i]);
    const SLONG slMax = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const SLONG slMin = r < g ? (r < b ? r : b) : (g < b ? g : b);
    if (slMax - slMin > 2) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOL colIsBlack(const ULONG* pul, SLONG ct) {
  for (SLONG i = 0; i < ct; i++) {
    if (R(pul[i]) > 2 || G(pul[i]) > 2 || B(pul[i]) > 2) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOL colIsWhite(const ULONG* pul, SLONG ct) {
  for (SLONG i = 0; i < ct; i++) {
    if (R(pul[i]) < 254 || G(pul[i]) < 254 || B(pul[i]) < 254) {
      return FALSE;
    }
  }
  return TRUE;
}

// Tells whether alpha carries information: a first value strictly between 2 and 254 is enough,
// otherwise another pixel must differ from the first by more than 1. An image with alpha 0
// throughout therefore gives FALSE.
BOOL colHasAlpha(const ULONG* pul, SLONG ct) {
  if (ct <= 0) {
    return FALSE;
  }
  const SLONG a0 = A(pul[0]);
  if (a0 > 2 && a0 < 254) {
    return TRUE;
  }
  for (SLONG i = 1; i < ct; i++) {
    const SLONG d = A(pul[i]) - a0;
    if (d > 1 || d < -1) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOL colSameColors(const ULONG* pul, SLONG ct) {
  for (SLONG i = 1; i < ct; i++) {
    if (pul[i] != pul[0]) {
      return FALSE;
    }
  }
  return TRUE;
}

// Compares the sums before the shift that Luminance applies, so smaller differences count: (101,
// 100, 100) has 25672 against 25600 for grey 100, though both have luminance 100.
BOOL colIsBrighter(COLOR colA, COLOR colB) {
  return 72 * R(colA) + 152 * G(colA) + 32 * B(colA) > 72 * R(colB) + 152 * G(colB) + 32 * B(colB);
}

COLOR colGray(COLOR col) {
  const SLONG l = Luminance(col);
  return ARGB(A(col), l, l, l);
}

COLOR colDesaturate(COLOR col) {
  const SLONG l = (R(col) + G(col) + B(col)) / 3;
  return ARGB(A(col), l, l, l);
}

COLOR colAdjustGamma(COLOR col, FLOAT fGamma) {
  if (fGamma == 1.0f) {
    return col;
  }
  // A gamma above 1 brightens: with gamma 2 the exponent is 0.5, and 64 becomes 128.
  const FLOAT fExponent = 1.0f / fGamma;
  auto Curve = [fExponent](SLONG c) {
    const FLOAT x = FLOAT(c) * 0.003921569f;
    const FLOAT y = std::pow(x, fExponent);
    const long l = std::lrint(y * 255.0f);
    return SLONG(l > 255 ? 255 : l < 0 ? 0 : l);
  };
  return ARGB(A(col), Curve(R(col)), Curve(G(col)), Curve(B(col)));
}

// 255 is neutral: 128 * 255 * 66049 >> 24 is 128. The largest product, 255 * 255 * 66049 =
// 4294836225, just fits 32 unsigned bits, so the type must stay unsigned.
COLOR colMul(COLOR colA, COLOR colB) {
  // 66049 = 257^2, so 255 * 255 comes out as 255.
  return PerChannel(colA, colB, [](ULONG a, ULONG b) { return (a * b * 66049u) >> 24; });
}

COLOR colMulX2(COLOR colA, COLOR colB) {
  return PerChannel(colA, colB, [](ULONG a, ULONG b) {
    const ULONG c = (a * (b + 1)) >> 7;
    return c > 255 ? 255u : c;
  });
}

COLOR colAdd(COLOR colA, COLOR colB) {
  return PerChannel(colA, colB, [](ULONG a, ULONG b) { return a + b > 255 ? 255u : a + b; });
}

COLOR colSub(COLOR colA, COLOR colB) {
  return PerChannel(colA, colB, [](ULONG a, ULONG b) { return b > a ? 0u : a - b; });
}

// Saturation works on the distance from the luminance: 256 keeps it, 0 gives grey, and 128 turns
// 200 at luminance 100 into 150. The hue shift follows, counted in 256 steps per turn.
COLOR colAdjustColor(COLOR col, SLONG iHueShift, SLONG iSaturation) {
  const SLONG slShift = iHueShift & 0xFF;
  COLOR colResult = col;
  if (iSaturation != 256) {
    const SLONG l = Luminance(col);
    auto Saturate = [l, iSaturation](SLONG c) { return Clamp255(l + (((c - l) * iSaturation) >> 8)); };
    colResult = ARGB(A(col), Saturate(R(col)), Saturate(G(col)), Saturate(B(col)));
  }
  if (slShift > 0) {
    UBYTE h, s, v;
    colToHSV(colResult, h, s, v);
    colResult = colFromHSV(h + slShift, s, v);
  }
  return (colResult & 0x00FFFFFF) | (col & 0xFF000000);
}

COLOR colAdjustValue(COLOR col, FLOAT fAdjust) {
  UBYTE h, s, v;
  colToHSV(col, h, s, v);
  // fAdjust is relative: 0.5 turns value 100 into 150, and -1 gives black.
  const FLOAT f = (fAdjust + 1.0f) * FLOAT(v);
  // Compared as floats first, so that a huge or NaN factor never reaches the integer conversion.
  const SLONG slValue = !(f > 0.0f) ? 0 : f >= 255.0f ? 255 : SLONG(f);
  return (colFromHSV(h, s, slValue) & 0x00FFFFFF) | (col & 0xFF000000);
}

// ---- Pixel-format conversion ----
namespace {
// A frame that can be read for width x height pixels: planes present, strides wide enough.
BOOL FrameFits(const YV12Frame& yf, SLONG slWidth) {
  // An odd width needs one more chroma sample for its last pixel: 5 pixels take 3.
  return yf.yf_pubY != nullptr && yf.yf_pubU != nullptr && yf.yf_pubV != nullptr &&
         yf.yf_slStrideY >= slWidth && yf.yf_slStrideUV >= (slWidth + 1) / 2;
}

void YV12RowToYUV(const UBYTE* pubY, const UBYTE* pubU, const UBYTE* pubV, UBYTE* pubDst, SLONG slFirst,
                  SLONG slWidth) {
  // Even pixels carry U, odd ones V, so an odd last pixel writes Y and U and stops at the row.
  for (SLONG x = slFirst; x < slWidth; x++) {
    pubDst[2 * x] = pubY[x];
    pubDst[2 * x + 1] = (x & 1) == 0 ? pubU[x / 2] : pubV[x / 2];
  }
}

void YV12ToYUV(const YV12Frame& yf, UBYTE* pubDst, SLONG slWidth, SLONG slHeight, BOOL bVector) {
  for (SLONG y = 0; y < slHeight; y++) {
    const UBYTE* pubY = yf.yf_pubY + size_t(y) * size_t(yf.yf_slStrideY);
    // Two rows share one chroma row, so rows 0 and 1 both read chroma row 0. Output rows are
    // packed with no gap.
    const UBYTE* pubU = yf.yf_pubU + size_t(y / 2) * size_t(yf.yf_slStrideUV);
    const UBYTE* pubV = yf.yf_pubV + size_t(y / 2) * size_t(yf.yf_slStrideUV);
    UBYTE* pubRow = pubDst + size_t(y) * size_t(slWidth) * 2;
    SLONG x = 0;
    if (bVector) {
      // 16 pixels per step: interleave 8 U with 8 V, then 16 Y with those 16 chroma bytes.
      for (; x + 16 <= slWidth; x += 16) {
        // The address may lie past the end of the plane; a prefetch does not fault.
        _mm_prefetch(reinterpret_cast<const char*>(pubY + x + 256), _MM_HINT_NTA);
        const __m128i mY = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pubY + x));
        const __m128i mU = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pubU + x / 2));
        const __m128i mV = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pubV + x / 2));
        const __m128i mUV = _mm_unpacklo_epi8(mU, mV);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pubRow + 2 * x), _mm_unpacklo_epi8(mY, mUV));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pubRow + 2 * x + 16), _mm_unpackhi_epi8(mY, mUV));
      }
    }
    YV12RowToYUV(pubY, pubU, pubV, pubRow, x, slWidth);
  }
}

// d and e are U and V less 128. With both 0, Y = 16 gives 0 and Y = 235 gives (298 * 219 + 128) >>
// 8 = 255 in each colour channel.
inline ULONG YUVToPixel(SLONG slY, SLONG d, SLONG e) {
  const SLONG c = 298 * (slY - 16);
  const SLONG r = Clamp255((c + 409 * e + 128) >> 8);
  const SLONG g = Clamp255((c - 100 * d - 208 * e + 128) >> 8);
  const SLONG b = Clamp255((c + 516 * d + 128) >> 8);
  return 0xFF000000u | (ULONG(r) << 16) | (ULONG(g) << 8) | ULONG(b);
}

// Eight pixels from 8 Y, 4 U and 4 V bytes with the scalar formulas exactly: each channel is a
// sum of two 16 x 16-bit products in a 32-bit lane (pmaddwd), shifted arithmetically, then
// saturated to 0..255 by the packs, which is the scalar clamp.
inline void YUVToPixels8(const UBYTE* pubY, const UBYTE* pubU, const UBYTE* pubV, UBYTE* pubOut) {
  const __m128i mZero = _mm_setzero_si128();
  const __m128i mC = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pubY)), mZero), _mm_set1_epi16(16));
  // Copies just 4 bytes per plane: an 8-byte load could read past the end of the chroma row.
  int iU, iV;
  std::memcpy(&iU, pubU, 4);
  std::memcpy(&iV, pubV, 4);
  __m128i mD = _mm_unpacklo_epi8(_mm_cvtsi32_si128(iU), mZero);
  __m128i mE = _mm_unpacklo_epi8(_mm_cvtsi32_si128(iV), mZero);
  mD = _mm_sub_epi16(_mm_unpacklo_epi16(mD, mD), _mm_set1_epi16(128));  // one sample per pixel pair
  mE = _mm_sub_epi16(_mm_unpacklo_epi16(mE, mE), _mm_set1_epi16(128));
  const __m128i mRound = _mm_set1_epi32(128);
  const __m128i mOne = _mm_set1_epi16(1);
  const __m128i mKR = _mm_setr_epi16(298, 409, 298, 409, 298, 409, 298, 409);
  const __m128i mKG = _mm_setr_epi16(298, -100, 298, -100, 298, -100, 298, -100);
  // Green has three terms and pmaddwd adds two, so the third goes into a second product paired
  // with the constant 1, which also brings in the rounding 128.
  const __m128i mKGE = _mm_setr_epi16(-208, 128, -208, 128, -208, 128, -208, 128);
  const __m128i mKB = _mm_setr_epi16(298, 516, 298, 516, 298, 516, 298, 516);
  __m128i amR[2], amG[2], amB[2];
  for (int iHalf = 0; iHalf < 2; iHalf++) {
    const __m128i mCE = iHalf == 0 ? _mm_unpacklo_epi16(mC, mE) : _mm_unpackhi_epi16(mC, mE);
    const __m128i mCD = iHalf == 0 ? _mm_unpacklo_epi16(mC, mD) : _mm_unpackhi_epi16(mC, mD);
    const __m128i mE1 = iHalf == 0 ? _mm_unpacklo_epi16(mE, mOne) : _mm_unpackhi_epi16(mE, mOne);
    amR[iHalf] = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(mCE, mKR), mRound), 8);
    amG[iHalf] = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(mCD, mKG), _mm_madd_epi16(mE1, mKGE)), 8);
    amB[iHalf] = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(mCD, mKB), mRound), 8);
  }
  const __m128i mR = _mm_packus_epi16(_mm_packs_epi32(amR[0], amR[1]), mZero);
  const __m128i mG = _mm_packus_epi16(_mm_packs_epi32(amG[0], amG[1]), mZero);
  const __m128i mB = _mm_packus_epi16(_mm_packs_epi32(amB[0], amB[1]), mZero);
  // Bytes blue, green, red, alpha: the little-endian 0xAARRGGBB word.
  const __m128i mBG = _mm_unpacklo_epi8(mB, mG);
  const __m128i mRA = _mm_unpacklo_epi8(mR, _mm_set1_epi8(char(0xFF)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pubOut), _mm_unpacklo_epi16(mBG, mRA));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pubOut + 16), _mm_unpackhi_epi16(mBG, mRA));
}

void YV12ToPixels(const YV12Frame& yf, UBYTE* pubDst, SLONG slWidth, SLONG slHeight, BOOL bVector) {
  for (SLONG y = 0; y < slHeight; y++) {
    const UBYTE* pubY = yf.yf_pubY + size_t(y) * size_t(yf.yf_slStrideY);
    const UBYTE* pubU = yf.yf_pubU + size_t(y / 2) * size_t(yf.yf_slStrideUV);
    const UBYTE* pubV = yf.yf_pubV + size_t(y / 2) * size_t(yf.yf_slStrideUV);
    UBYTE* pubRow = pubDst + size_t(y) * size_t(slWidth) * 4;
    SLONG x = 0;
    if (bVector) {
      for (; x + 8 <= slWidth; x += 8) {
        // Leaves x at a multiple of 8, so the scalar tail starts on an even pixel and its pairs
        // match the chroma samples. Width 13 takes pixels 0 to 7 here, then 8-9, 10-11 and 12
        // alone.
        YUVToPixels8(pubY + x, pubU + x / 2, pubV + x / 2, pubRow + 4 * x);
      }
    }
    // Two pixels share a chroma sample; an odd last pixel uses its own.
    for (; x < slWidth; x += 2) {
      const SLONG d = SLONG(pubU[x / 2]) - 128;
      const SLONG e = SLONG(pubV[x / 2]) - 128;
      const ULONG ul0 = YUVToPixel(pubY[x], d, e);
      std::memcpy(pubRow + 4 * x, &ul0, 4);
      if (x + 1 < slWidth) {
        const ULONG ul1 = YUVToPixel(pubY[x + 1], d, e);
        std::memcpy(pubRow + 4 * x + 4, &ul1, 4);
      }
    }
  }
}
}  // namespace

// A frame that does not fit is skipped without a message, unlike in bmpConvertFormat.
void _bmpYV12ToYUVScalar(const YV12Frame& yf, UBYTE* pubDst, SLONG slWidth, SLONG slHeight) {
  if (slWidth > 0 && slHeight > 0 && FrameFits(yf, slWidth)) {
    YV12ToYUV(yf, pubDst, slWidth, slHeight, FALSE);
  }
}

void _bmpYV12ToPixelsScalar(const YV12Frame& yf, UBYTE* pubDst, SLONG slWidth, SLONG slHeight) {
  if (slWidth > 0 && slHeight > 0 && FrameFits(yf, slWidth)) {
    YV12ToPixels(yf, pubDst, slWidth, slHeight, FALSE);
  }
}

// A converted frame is written packed: 2 bytes per pixel for GFX_YUV, 4 otherwise. If the formats
// differ and the source is not YV12, the call returns without writing.
void bmpConvertFormat(const UBYTE* pubSrc, UBYTE* pubDst, SLONG slWidth, SLONG slHeight, GfxColorFormat eSrc,
                      GfxColorFormat eDst) {
  if (eSrc == eDst) {
    const SLONG slBytes = gfxGetFormatSize(slWidth, slHeight, 1, eSrc);
    if (slBytes > 0) {
      std::memmove(pubDst, pubSrc, size_t(slBytes));
    }
    return;
  }
  if (eSrc != GFX_YV12 || slWidth <= 0 || slHeight <= 0 || pubSrc == nullptr) {
    return;
  }
  // For YV12, pubSrc points to a YV12Frame that describes the planes, not to pixel bytes.
  const YV12Frame& yf = *reinterpret_cast<const YV12Frame*>(pubSrc);
  if (!FrameFits(yf, slWidth)) {
    conErrorF("YV12 frame of %1 x %2 pixels has no planes or too narrow rows (strides %3 and %4).\n", slWidth,
              slHeight, yf.yf_slStrideY, yf.yf_slStrideUV);
    return;
  }
  if (eDst == GFX_YUV) {
    YV12ToYUV(yf, pubDst, slWidth, slHeight, TRUE);
  } else {
    YV12ToPixels(yf, pubDst, slWidth, slHeight, TRUE);
  }
}

}  // namespace DrovaneEngine
