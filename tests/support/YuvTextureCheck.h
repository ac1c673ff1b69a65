// A check that runs on whichever graphics back-end is installed: a GFX_YUV texture takes YV12
// uploads, converted into texels as the graphics layer converts YV12 into 32-bit pixels, and a
// frame it cannot read changes nothing.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Core/Console.h"
#include "graphics/Color.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"

namespace DrovaneEngine {

// fnDraw clears a 64 x 48 port and draws the bound texture over all of it, returning its pixels.
inline void CheckYuvTextureShowsYV12Frames(const std::function<std::vector<ULONG>()>& fnDraw) {
  const SLONG w = 16, h = 8;
  std::vector<UBYTE> aubY(size_t(w * h)), aubU(size_t(w / 2 * h / 2)), aubV(aubU.size());
  for (size_t i = 0; i < aubY.size(); i++) aubY[i] = UBYTE(16 + i * 219 / aubY.size());
  for (size_t i = 0; i < aubU.size(); i++) {
    aubU[i] = UBYTE(64 + i * 5);
    aubV[i] = UBYTE(220 - i * 4);
  }
  const YV12Frame yf = {aubY.data(), aubU.data(), aubV.data(), w, w / 2};
  std::vector<ULONG> aulExpected(size_t(w * h));
  bmpConvertFormat(reinterpret_cast<const UBYTE*>(&yf), reinterpret_cast<UBYTE*>(aulExpected.data()), w, h,
                   GFX_YV12, GFX_RGBA8);
  EXPECT_EQ(_gfxCreateTexture(w, 0, 0, FALSE, GFX_YUV), 0);  // no cube maps of frames
  const SLONG hTexture = _gfxCreateTexture(w, h, 1, FALSE, GFX_YUV);
  ASSERT_NE(hTexture, 0);
  _gfxUploadTexture(hTexture, reinterpret_cast<const UBYTE*>(&yf), GFX_YV12, 0, 15, 0, 0);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  _gfxBindTexture(0, hTexture);
  _gfxTextureWrapping(0, GFX_CLAMP, GFX_CLAMP, GFX_CLAMP);
  _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
  const std::vector<ULONG> aul = fnDraw();
  // Each texel covers 4 x 6 pixels; its middle pixel shows it.
  for (SLONG y = 0; y < h; y++) {
    for (SLONG x = 0; x < w; x++) {
      ASSERT_EQ(aul[size_t((y * 6 + 3) * 64 + x * 4 + 2)], aulExpected[size_t(y * w + x)]) << x << ", " << y;
    }
  }
  // A frame without its chroma planes is refused with an error and the picture stays.
  const YV12Frame yfBad = {aubY.data(), nullptr, nullptr, w, w / 2};
  conBeginCapture();
  _gfxUploadTexture(hTexture, reinterpret_cast<const UBYTE*>(&yfBad), GFX_YV12, 0, 15, 0, 0);
  const CStringArray astr = conEndCapture();
  EXPECT_EQ(astr.Count(), 1);
  EXPECT_EQ(fnDraw(), aul);
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
}

}  // namespace DrovaneEngine
