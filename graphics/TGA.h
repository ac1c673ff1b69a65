// Writing 32-bit bitmaps as uncompressed TGA pictures, and the row and column reordering that
// TGA's pixel origins need.
#pragma once

#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// Writes the bitmap (rows top to bottom) as an uncompressed true-colour TGA, bottom row first:
// 32 bits per pixel with alpha, else 24. Throws when the size does not fit the format's 16-bit
// fields or the file cannot be written.
void bmpSaveTGA_t(const char* strFileName, const ULONG* pulPixels, PIX pixWidth, PIX pixHeight, BOOL bAlpha);
// Copies a bitmap reordered: 0 as it is (nothing when both are one buffer), 1 each row mirrored,
// 2 rows reversed, 3 both. Source and destination may be one buffer.
void _tgaFlipBitmap(ULONG* pulSrc, ULONG* pulDst, PIX pixWidth, PIX pixHeight, INDEX iFlip);

}  // namespace DrovaneEngine
