// Bitmap operations: alpha channels, mipmaps, the 3x3 filter, edge growth, resampling,
// down-sampling and hue/saturation adjustment.
#include "graphics/Bitmap.h"

#include <cmath>
#include <cstring>

#include "Core/Memory.h"

namespace DrovaneEngine {

namespace {
// Works on 32-bit pixels held as 0xAARRGGBB words, in buffers the caller provides and sizes. Each
// public function stands alone except bmpMakeMipmaps, which drives bmpMakeOneMipmap level by
// level. Averaging and filtering treat the four channels alike, alpha included, while edge growth
// uses alpha to tell filled pixels from empty ones. The filter shares three static line buffers
// between calls, and edge growth allocates a work copy for the time of the call.
inline ULONG Pixel24(const UBYTE* pub, ULONG ulAlpha) {
  return (ulAlpha << 24) | (ULONG(pub[2]) << 16) | (ULONG(pub[1]) << 8) | ULONG(pub[0]);
}
// Sizes that are zero or negative count as no pixels, since a negative value cast to size_t would
// turn into a huge count. The product is formed in size_t, not in SLONG.
inline size_t Pixels(SLONG slWidth, SLONG slHeight) {
  return slWidth > 0 && slHeight > 0 ? size_t(slWidth) * size_t(slHeight) : 0;
}
}  // namespace

void bmpAddAlphaChannel(const UBYTE* pubSrc, ULONG* pulDst, SLONG ct) {
  // Pixel i is written to bytes 4i to 4i+3 while the pixels still to come lie below byte 3i, so
  // counting down never overwrites unread source in a shared buffer. Counting up would: writing
  // pixel 0 destroys the blue byte of pixel 1.
  for (SLONG i = ct - 1; i >= 0; i--) {
    pulDst[i] = Pixel24(pubSrc + 3 * size_t(i), 0xFF);
  }
}

void bmpInsertAlphaChannel(const UBYTE* pubSrc, const UBYTE* pubAlpha, ULONG* pulDst, SLONG ct) {
  for (SLONG i = ct - 1; i >= 0; i--) {
    pulDst[i] = Pixel24(pubSrc + 3 * size_t(i), pubAlpha[i]);
  }
}

void bmpRemoveAlphaChannel(const ULONG* pulSrc, UBYTE* pubDst, SLONG ct) {
  for (SLONG i = 0; i < ct; i++) {
    const ULONG ul = pulSrc[i];
    UBYTE* pub = pubDst + 3 * size_t(i);
    pub[0] = UBYTE(ul);
    pub[1] = UBYTE(ul >> 8);
    pub[2] = UBYTE(ul >> 16);
  }
}

void bmpMakeOneMipmap(const ULONG* pulSrc, ULONG* pulDst, SLONG slWidth, SLONG slHeight) {
  if (slWidth < 2 || slHeight < 2) {
    // A line: each pair halves each channel before adding, so the sum never carries.
    const SLONG ct = (slWidth > slHeight ? slWidth : slHeight) / 2;
    for (SLONG i = 0; i < ct; i++) {
      pulDst[i] = ((pulSrc[2 * i] >> 1) & 0x7F7F7F7F) + ((pulSrc[2 * i + 1] >> 1) & 0x7F7F7F7F);
    }
    return;
  }
  const SLONG slDstWidth = slWidth / 2;
  const SLONG slDstHeight = slHeight / 2;
  for (SLONG y = 0; y < slDstHeight; y++) {
    const ULONG* pul0 = pulSrc + size_t(2 * y) * size_t(slWidth);
    const ULONG* pul1 = pul0 + slWidth;
    ULONG* pulOut = pulDst + size_t(y) * size_t(slDstWidth);
    for (SLONG x = 0; x < slDstWidth; x++) {
      const ULONG a = pul0[2 * x], b = pul0[2 * x + 1], c = pul1[2 * x], d = pul1[2 * x + 1];
      // Red and blue, then alpha and green, two channels per word with room for the carries.
      const ULONG ulRB =
          (((a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (d & 0x00FF00FF) + 0x00020002) >> 2) &
          0x00FF00FF;
      // Four bytes plus the rounding 2 reach at most 4 * 255 + 2 = 1022, which fits the 16 bits
      // each channel has here. The final mask clears the two bits that the shift moves down from
      // the upper channel.
      const ULONG ulAG = ((((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) + ((c >> 8) & 0x00FF00FF) +
                           ((d >> 8) & 0x00FF00FF) + 0x00020002) >>
                          2) &
                         0x00FF00FF;
      pulOut[x] = ulRB | (ulAG << 8);
    }
  }
}

// The buffer must hold the whole chain, each level directly behind the one above it, and for a
// cube map six chains in a row. A 4 x 2 bitmap takes 8 + 2 + 1 = 11 words, so the next face would
// start at word 11.
void bmpMakeMipmaps(ULONG* pulBitmap, SLONG slWidth, SLONG slHeight, BOOL bCubeMap) {
  if (slWidth <= 0 || slHeight <= 0) {
    return;
  }
  ULONG* pul = pulBitmap;
  for (INDEX iFace = 0; iFace < (bCubeMap ? 6 : 1); iFace++) {
    SLONG w = slWidth;
    SLONG h = slHeight;
    while (w > 1 || h > 1) {
      ULONG* pulNext = pul + size_t(w) * size_t(h);
      bmpMakeOneMipmap(pul, pulNext, w, h);
      pul = pulNext;
      w = w / 2 > 1 ? w / 2 : 1;
      h = h / 2 > 1 ? h / 2 : 1;
    }
    pul++;  // past the 1 x 1 level
  }
}

// ---- The 3x3 filter ----
namespace {
// Sizes the line buffers; bmpApplyFilter turns wider images away before it copies a row into them.
constexpr SLONG MAX_FILTER_WIDTH = 4096;
// Weights of one kernel. The divisor equals 4 corners + 4 edges + the centre, as in 4 * 1 + 4 * 2
// + 7 = 19, so an evenly coloured area keeps its value; a new entry must hold to this.
struct FilterKernel {
  SLONG fk_slCorner, fk_slEdge, fk_slCentre, fk_slDivisor;
};
constexpr FilterKernel _afkFilters[6] = {{0, 1, 16, 20}, {0, 2, 8, 16}, {1, 2, 7, 19},
                                         {1, 2, 3, 15},  {3, 4, 5, 33}, {1, 1, 1, 9}};
// Line buffers: the unfiltered row above and the row being replaced, so that the filter reads
// only unfiltered values even when it works in place. Render thread only.
ULONG _aulRowAbove[MAX_FILTER_WIDTH];
ULONG _aulRowHere[MAX_FILTER_WIDTH];
ULONG _aulResult[MAX_FILTER_WIDTH];

inline SLONG Channel(ULONG ul, INDEX iShift) { return SLONG((ul >> iShift) & 0xFF); }
}  // namespace

void bmpApplyFilter(SLONG iFilter, ULONG* pulSrc, ULONG* pulDst, SLONG slWidth, SLONG slHeight,
                    SLONG slStride, SLONG slRows) {
  if (slStride == 0) slStride = slWidth;
  if (slRows == 0) slRows = slHeight;
  if (iFilter == 0 || slWidth < 4 || slHeight < 4 || slWidth > MAX_FILTER_WIDTH || slStride < slWidth) {
    if (pulSrc != pulDst) {
      const size_t ct = Pixels(slStride, slRows);
      if (ct > 0) {
        std::memmove(pulDst, pulSrc, ct * sizeof(ULONG));
      }
    }
    return;
  }
  iFilter = iFilter < -6 ? -6 : iFilter > 6 ? 6 : iFilter;
  const FilterKernel& fk = _afkFilters[(iFilter < 0 ? -iFilter : iFilter) - 1];
  SLONG b = fk.fk_slCorner, c = fk.fk_slEdge, d = fk.fk_slCentre;
  if (iFilter < 0) {
    // Sharpening negates the outer weights and raises the centre so that the sum stays the
    // divisor: kernel 2 becomes 24 in the centre and -2 at the edges, 24 - 8 = 16. The centre must
    // be computed before b and c change sign.
    d = d + 8 * c + 8 * b;
    b = -b;
    c = -c;
  }
  // The reciprocal of the divisor rounded up, as a 16-bit factor.
  const SLONG slFactor = (65536 + fk.fk_slDivisor - 1) / fk.fk_slDivisor;

  std::memcpy(_aulRowAbove, pulSrc, size_t(slWidth) * sizeof(ULONG));
  for (SLONG y = 0; y < slHeight; y++) {
    ULONG* pulRow = pulSrc + size_t(y) * size_t(slStride);
    std::memcpy(_aulRowHere, pulRow, size_t(slWidth) * sizeof(ULONG));
    const ULONG* pulUp = _aulRowAbove;
    // The row below can be read straight from the source, because output is written from the top
    // and has not reached it yet.
    const ULONG* pulDown = y + 1 < slHeight ? pulRow + slStride : _aulRowHere;
    for (SLONG x = 0; x < slWidth; x++) {
      const SLONG xl = x > 0 ? x - 1 : 0;
      const SLONG xr = x + 1 < slWidth ? x + 1 : x;
      ULONG ulOut = 0;
      for (INDEX iShift = 0; iShift < 32; iShift += 8) {
        const SLONG slCorners = Channel(pulUp[xl], iShift) + Channel(pulUp[xr], iShift) +
                                Channel(pulDown[xl], iShift) + Channel(pulDown[xr], iShift);
        const SLONG slEdges = Channel(pulUp[x], iShift) + Channel(pulDown[x], iShift) +
                              Channel(_aulRowHere[xl], iShift) + Channel(_aulRowHere[xr], iShift);
        SLONG slSum = b * slCorners + c * slEdges + d * Channel(_aulRowHere[x], iShift) + 7;
        slSum = slSum > 32767 ? 32767 : slSum < -32768 ? -32768 : slSum;  // 16-bit saturation
        SLONG sl = (slSum * slFactor) >> 16;
        sl = sl < 0 ? 0 : sl > 255 ? 255 : sl;
        ulOut |= ULONG(sl) << iShift;
      }
      _aulResult[x] = ulOut;
    }
    std::memcpy(_aulRowAbove, _aulRowHere, size_t(slWidth) * sizeof(ULONG));
    std::memcpy(pulDst + size_t(y) * size_t(slStride), _aulResult, size_t(slWidth) * sizeof(ULONG));
  }
}

void bmpExpandEdges(ULONG* pulBitmap, SLONG slWidth, SLONG slHeight) {
  if (slWidth < 4 || slHeight < 4) {
    return;
  }
  const SLONG slMax = slWidth > slHeight ? slWidth : slHeight;
  SLONG slLog = 0;
  while ((SQUAD(1) << slLog) < slMax) {
    slLog++;
  }
  // The number of passes is the logarithm of the longer side, rounded up, less 4, and at least 3:
  // a side of 1024 gives 6 passes, one of 128 gives 3. Each pass grows the filled area by one
  // pixel.
  const SLONG ctPasses = slLog - 4 > 3 ? slLog - 4 : 3;
  const size_t ct = Pixels(slWidth, slHeight);
  ULONG* pulWork = static_cast<ULONG*>(memMAlloc(SLONG(ct * sizeof(ULONG))));
  std::memcpy(pulWork, pulBitmap, ct * sizeof(ULONG));
  const ptrdiff_t aNeighbours[8] = {-slWidth - 1, -slWidth, -slWidth + 1, -1, 1,
                                    slWidth - 1,  slWidth,  slWidth + 1};
  for (SLONG iPass = 0; iPass < ctPasses; iPass++) {
    // Only inner pixels spread, so all eight neighbours lie inside the bitmap. Border pixels can
    // be filled but pass nothing on.
    for (SLONG y = 1; y < slHeight - 1; y++) {
      for (SLONG x = 1; x < slWidth - 1; x++) {
        const ptrdiff_t i = ptrdiff_t(y) * slWidth + x;
        const ULONG ul = pulBitmap[i];
        if ((ul >> 24) == 0) {
          continue;
        }
        for (ptrdiff_t dn : aNeighbours) {
          if ((pulBitmap[i + dn] >> 24) == 0) {
            // Written to the copy while the tests read the unchanged bitmap; otherwise a colour
            // would run on along the scan within one pass. If several filled pixels touch an empty
            // one, the last in scan order wins.
            pulWork[i + dn] = ul;
          }
        }
      }
    }
    std::memcpy(pulBitmap, pulWork, ct * sizeof(ULONG));
  }
  memFree(pulWork);
}

void bmpResampleBitmap(const ULONG* pulSrc, ULONG* pulDst, SLONG slSrcWidth, SLONG slSrcHeight,
                       FLOAT fStretchX, FLOAT fStretchY, SLONG slDstWidth, SLONG slDstHeight) {
  if (slSrcWidth <= 0 || slSrcHeight <= 0 || slDstWidth <= 0 || slDstHeight <= 0) {
    return;
  }
  // Needed for a true copy: the formula below maps the last pixel to the full source width, so
  // going from 4 to 4 pixels would sample 0, 1.33, 2.67 and 4.
  if (slSrcWidth == slDstWidth && slSrcHeight == slDstHeight && fStretchX == 1.0f && fStretchY == 1.0f) {
    std::memmove(pulDst, pulSrc, Pixels(slSrcWidth, slSrcHeight) * sizeof(ULONG));
    return;
  }
  // Wraps an index into 0..ct-1, negative ones too.
  auto Wrap = [](SLONG i, SLONG ct) {
    const SLONG r = i % ct;
    return r < 0 ? r + ct : r;
  };
  for (SLONG i = 0; i < slDstHeight; i++) {
    // A single row samples position 0 rather than dividing by zero.
    const FLOAT fy =
        slDstHeight > 1 ? (FLOAT(i) / FLOAT(slDstHeight - 1)) * FLOAT(slSrcHeight) * fStretchY : 0.0f;
    const SLONG iy = SLONG(fy);
    const SLONG slTY = SLONG(std::lrint((fy - FLOAT(iy)) * 255.0f));
    const ULONG* pulRow0 = pulSrc + size_t(Wrap(iy, slSrcHeight)) * size_t(slSrcWidth);
    const ULONG* pulRow1 = pulSrc + size_t(Wrap(iy + 1, slSrcHeight)) * size_t(slSrcWidth);
    ULONG* pulOut = pulDst + size_t(i) * size_t(slDstWidth);
    for (SLONG j = 0; j < slDstWidth; j++) {
      const FLOAT fx =
          slDstWidth > 1 ? (FLOAT(j) / FLOAT(slDstWidth - 1)) * FLOAT(slSrcWidth) * fStretchX : 0.0f;
      const SLONG ix = SLONG(fx);
      const SLONG slU = SLONG(std::lrint((fx - FLOAT(ix)) * 255.0f));
      const SLONG x0 = Wrap(ix, slSrcWidth);
      // The neighbour wraps too, so the last column blends with column 0; a position of exactly
      // the source width also lands on column 0.
      const SLONG x1 = Wrap(ix + 1, slSrcWidth);
      const COLOR colTop = colLerpL(pulRow0[x0], pulRow0[x1], slU);
      const COLOR colBottom = colLerpL(pulRow1[x0], pulRow1[x1], slU);
      pulOut[j] = colLerpL(colTop, colBottom, slTY);
    }
  }
}

void bmpDownSample(const ULONG* pulSrc, ULONG* pulDst, SLONG slWidth, SLONG slHeight, SLONG iFactor) {
  if (iFactor <= 1) {
    const size_t ct = Pixels(slWidth, slHeight);
    if (pulSrc != pulDst && ct != 0) {
      std::memmove(pulDst, pulSrc, ct * sizeof(ULONG));
    }
    return;
  }
  const SLONG f = iFactor;
  // Pixels left over after the last whole block are ignored: 10 pixels with factor 4 give 2. A
  // factor above the width or height gives an empty destination and writes nothing.
  const SLONG slDstWidth = slWidth / f;
  const SLONG slDstHeight = slHeight / f;
  const FLOAT fScale = 1.0f / FLOAT(SQUAD(f) * f);
  for (SLONG y = 0; y < slDstHeight; y++) {
    for (SLONG x = 0; x < slDstWidth; x++) {
      SQUAD asqSum[4] = {0, 0, 0, 0};
      for (SLONG by = 0; by < f; by++) {
        const ULONG* pul = pulSrc + size_t(y * f + by) * size_t(slWidth) + size_t(x) * size_t(f);
        for (SLONG bx = 0; bx < f; bx++) {
          for (INDEX k = 0; k < 4; k++) {
            asqSum[k] += (pul[bx] >> (8 * k)) & 0xFF;
          }
        }
      }
      ULONG ul = 0;
      for (INDEX k = 0; k < 4; k++) {
        // Nearest, halves to even (the default rounding mode).
        const long l = std::lrint(FLOAT(asqSum[k]) * fScale);
        ul |= ULONG(l > 255 ? 255 : l) << (8 * k);
      }
      pulDst[size_t(y) * size_t(slDstWidth) + size_t(x)] = ul;
    }
  }
}

void AdjustBitmapColor(const ULONG* pulSrc, ULONG* pulDst, SLONG slWidth, SLONG slHeight, SLONG iHueShift,
                       SLONG iSaturation) {
  const size_t ct = Pixels(slWidth, slHeight);
  for (size_t i = 0; i < ct; i++) {
    pulDst[i] = colAdjustColor(pulSrc[i], iHueShift, iSaturation);
  }
}

}  // namespace DrovaneEngine
