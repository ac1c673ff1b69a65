// Operations on 32-bit bitmaps in memory: alpha channels, mipmaps, the 3x3 filter, growing
// filled regions, resampling, down-sampling and colour adjustment.
#pragma once

#include "graphics/Color.h"

namespace DrovaneEngine {

// 24-bit pixels are blue, green, red. Widening runs from the last pixel, narrowing from the
// first, so source and destination may be one buffer.
void bmpAddAlphaChannel(const UBYTE* pubSrc, ULONG* pulDst, SLONG ct);
void bmpInsertAlphaChannel(const UBYTE* pubSrc, const UBYTE* pubAlpha, ULONG* pulDst, SLONG ct);
void bmpRemoveAlphaChannel(const ULONG* pulSrc, UBYTE* pubDst, SLONG ct);

// One level of half the size; a line (width or height below 2) halves along its length.
void bmpMakeOneMipmap(const ULONG* pulSrc, ULONG* pulDst, SLONG slWidth, SLONG slHeight);
// Fills the levels after the top one down to 1 x 1; a cube map holds six such chains.
void bmpMakeMipmaps(ULONG* pulBitmap, SLONG slWidth, SLONG slHeight, BOOL bCubeMap);

// 3x3 blur (1..6) or sharpen (-1..-6) filter with the edge pixels repeated; rows are slStride
// pixels apart (0: the width); source and destination may be one buffer. Index 0, and images
// narrower or lower than 4 or wider than 4096 pixels, copy slStride x slRows pixels (0: the
// height) when the buffers differ.
void bmpApplyFilter(SLONG iFilter, ULONG* pulSrc, ULONG* pulDst, SLONG slWidth, SLONG slHeight,
                    SLONG slStride, SLONG slRows);
// Grows the filled pixels (alpha not 0) into empty ones, in place.
void bmpExpandEdges(ULONG* pulBitmap, SLONG slWidth, SLONG slHeight);
// Bilinear resampling that wraps around the source; a destination of width or height 1
// samples position 0 along it.
void bmpResampleBitmap(const ULONG* pulSrc, ULONG* pulDst, SLONG slSrcWidth, SLONG slSrcHeight,
                       FLOAT fStretchX, FLOAT fStretchY, SLONG slDstWidth, SLONG slDstHeight);
// Averages iFactor x iFactor blocks into a (width / f) x (height / f) destination.
void bmpDownSample(const ULONG* pulSrc, ULONG* pulDst, SLONG slWidth, SLONG slHeight, SLONG iFactor);
// colAdjustColor of every pixel.
void AdjustBitmapColor(const ULONG* pulSrc, ULONG* pulDst, SLONG slWidth, SLONG slHeight, SLONG iHueShift,
                       SLONG iSaturation);

}  // namespace DrovaneEngine
