// The TGA writer: an 18-byte header, then the pixels bottom row first, blue, green, red (and
// alpha), as an image viewer reads an uncompressed true-colour picture.
#include "graphics/TGA.h"

#include <utility>
#include <vector>

#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Stream.h"
#include "graphics/Bitmap.h"

namespace DrovaneEngine {

void _tgaFlipBitmap(ULONG* pulSrc, ULONG* pulDst, PIX pixWidth, PIX pixHeight, INDEX iFlip) {
  if (pixWidth <= 0 || pixHeight <= 0) {
    return;
  }
  const size_t w = size_t(pixWidth);
  const size_t h = size_t(pixHeight);
  const size_t ct = w * h;
  // Pixel i goes to Target(i); every mode is its own inverse, so in place it swaps pairs.
  auto Target = [=](size_t i) {
    size_t x = i % w, y = i / w;
    if (iFlip & 1) x = w - 1 - x;
    if (iFlip & 2) y = h - 1 - y;
    return y * w + x;
  };
  iFlip &= 3;
  if (pulSrc != pulDst) {
    for (size_t i = 0; i < ct; i++) {
      pulDst[Target(i)] = pulSrc[i];
    }
    return;
  }
  if (iFlip == 0) {
    return;
  }
  for (size_t i = 0; i < ct; i++) {
    const size_t j = Target(i);
    if (j > i) {
      std::swap(pulDst[i], pulDst[j]);
    }
  }
}

void bmpSaveTGA_t(const char* strFileName, const ULONG* pulPixels, PIX pixWidth, PIX pixHeight, BOOL bAlpha) {
  // Sizes are 16-bit fields, and the whole file stays below 2 GB.
  if (pixWidth <= 0 || pixHeight <= 0 || pixWidth > 0xFFFF || pixHeight > 0xFFFF ||
      SQUAD(pixWidth) * pixHeight > (0x7FFFFFFF - 18) / 4 || pulPixels == nullptr) {
    throw CFileException(
        strPrintF("Cannot write a TGA picture of %1 x %2 pixels.", pixWidth, pixHeight).c_str(), strFileName);
  }
  const size_t ct = size_t(pixWidth) * size_t(pixHeight);
  std::vector<UBYTE> aub(18 + ct * 4, 0);
  aub[2] = 2;  // uncompressed true colour
  aub[12] = UBYTE(pixWidth);
  aub[13] = UBYTE(pixWidth >> 8);
  aub[14] = UBYTE(pixHeight);
  aub[15] = UBYTE(pixHeight >> 8);
  aub[16] = bAlpha ? 32 : 24;
  aub[17] = bAlpha ? 8 : 0;  // alpha bits; origin bottom left
  // The pixel words land 18 bytes in, so they are copied by bytes through an aligned buffer.
  std::vector<ULONG> aul(pulPixels, pulPixels + ct);
  _tgaFlipBitmap(aul.data(), aul.data(), pixWidth, pixHeight, 2);
  UBYTE* pubPixels = aub.data() + 18;
  SLONG slBytes;
  if (bAlpha) {
    for (size_t i = 0; i < ct; i++) {
      const ULONG ul = aul[i];
      pubPixels[4 * i] = UBYTE(ul);
      pubPixels[4 * i + 1] = UBYTE(ul >> 8);
      pubPixels[4 * i + 2] = UBYTE(ul >> 16);
      pubPixels[4 * i + 3] = UBYTE(ul >> 24);
    }
    slBytes = SLONG(18 + ct * 4);
  } else {
    bmpRemoveAlphaChannel(aul.data(), pubPixels, SLONG(ct));
    slBytes = SLONG(18 + ct * 3);
  }
  CStream strm;
  strm.OpenFile_t(strFileName, "w");
  strm.Write_t(aub.data(), slBytes);
  strm.Close_t();
}

}  // namespace DrovaneEngine
