// Colour utilities on packed 32-bit colours (alpha 24..31, red 16..23, green 8..15, blue 0..7)
// and pixel arrays, and the conversion of bitmaps between pixel formats (YV12 video frames
// among them).
#pragma once

#include "graphics/GfxBackEnd.h"
#include "startup/Gradient.h"  // colLerpL

namespace DrovaneEngine {

// Hue once around the circle in 256 steps (0 red, 85 green, 170 blue), saturation and value
// 0..255. colFromHSV gives alpha 0; colToHSV ignores alpha.
COLOR colFromHSV(SLONG h, SLONG s, SLONG v);
void colToHSV(COLOR col, UBYTE& h, UBYTE& s, UBYTE& v);

// Tests over ct pixels.
BOOL colIsGray(const ULONG* pul, SLONG ct);    // max - min of R, G, B at most 2 everywhere
BOOL colIsBlack(const ULONG* pul, SLONG ct);   // R, G, B at most 2 everywhere
BOOL colIsWhite(const ULONG* pul, SLONG ct);   // R, G, B at least 254 everywhere
BOOL colHasAlpha(const ULONG* pul, SLONG ct);  // alpha that is neither opaque nor clear throughout
BOOL colSameColors(const ULONG* pul, SLONG ct);

// Luminance (72 R + 152 G + 32 B) / 256.
BOOL colIsBrighter(COLOR colA, COLOR colB);
COLOR colGray(COLOR col);
COLOR colDesaturate(COLOR col);
COLOR colAdjustGamma(COLOR col, FLOAT fGamma);
// Per channel, alpha included, saturating.
COLOR colMul(COLOR colA, COLOR colB);
COLOR colMulX2(COLOR colA, COLOR colB);
COLOR colAdd(COLOR colA, COLOR colB);
COLOR colSub(COLOR colA, COLOR colB);
// Saturation around the luminance (256 keeps it, 0 gives gray), then a hue rotation.
COLOR colAdjustColor(COLOR col, SLONG iHueShift, SLONG iSaturation);
// Scales the HSV value by 1 + fAdjust.
COLOR colAdjustValue(COLOR col, FLOAT fAdjust);

// The source of a GFX_YV12 conversion: three planes and their row strides in bytes. The chroma
// planes hold one sample per 2x2 pixels: (width + 1) / 2 columns, (height + 1) / 2 rows.
struct YV12Frame {
  const UBYTE* yf_pubY;
  const UBYTE* yf_pubU;  // Cb
  const UBYTE* yf_pubV;  // Cr
  SLONG yf_slStrideY;
  SLONG yf_slStrideUV;
};

// bmpConvertFormat (graphics/GfxBackEnd.h, for the back-end modules too) converts a YV12Frame.
// The scalar twins of the vector paths, for tests and benchmarks to compare against.
void _bmpYV12ToYUVScalar(const YV12Frame& yf, UBYTE* pubDst, SLONG slWidth, SLONG slHeight);
void _bmpYV12ToPixelsScalar(const YV12Frame& yf, UBYTE* pubDst, SLONG slWidth, SLONG slHeight);

}  // namespace DrovaneEngine
