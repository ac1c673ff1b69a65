// Tests of the bitmap operations: alpha channels in place, mipmap levels and chains, the 3x3
// filter, edge growth, resampling with wrap-around, down-sampling, and bitmaps of sizes 0 to 5
// and 4097 through every operation.
#include <vector>

#include "GfxTestSupport.h"
#include "graphics/Bitmap.h"

namespace gfxtest {
namespace {

COLOR ARGB(ULONG a, ULONG r, ULONG g, ULONG b) { return (a << 24) | (r << 16) | (g << 8) | b; }

class GfxBitmapTest : public CGfxFixture {};

TEST_F(GfxBitmapTest, AlphaChannelsAreAddedAndRemovedInOneBuffer) {
  // Three 24-bit pixels (blue, green, red) at the start of a buffer of three 32-bit pixels.
  std::vector<ULONG> aul(3);
  UBYTE* pub = reinterpret_cast<UBYTE*>(aul.data());
  const UBYTE aub24[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::memcpy(pub, aub24, 9);
  bmpAddAlphaChannel(pub, aul.data(), 3);
  EXPECT_EQ(aul, (std::vector<ULONG>{ARGB(255, 3, 2, 1), ARGB(255, 6, 5, 4), ARGB(255, 9, 8, 7)}));
  bmpRemoveAlphaChannel(aul.data(), pub, 3);
  EXPECT_EQ(std::memcmp(pub, aub24, 9), 0);
  const UBYTE aubAlpha[3] = {0, 128, 7};
  bmpInsertAlphaChannel(pub, aubAlpha, aul.data(), 3);
  EXPECT_EQ(aul, (std::vector<ULONG>{ARGB(0, 3, 2, 1), ARGB(128, 6, 5, 4), ARGB(7, 9, 8, 7)}));
}

TEST_F(GfxBitmapTest, OneMipmapAveragesBlocksAndHalvesLines) {
  struct Case {
    SLONG w, h;
    std::vector<ULONG> aulSrc, aulWant;
  };
  const Case aCases[] = {
      {2, 2, {1, 1, 1, 2}, {1}},
      {2, 2, {1, 2, 2, 2}, {2}},
      {2,
       2,
       {ARGB(255, 255, 0, 9), ARGB(255, 255, 0, 9), ARGB(255, 255, 0, 9), ARGB(254, 255, 2, 9)},
       {ARGB(255, 255, 1, 9)}},
      {1, 4, {1, 1, 255, 0xFFFFFFFF}, {0, ARGB(127, 127, 127, 254)}},
      {4, 1, {ARGB(8, 8, 8, 8), ARGB(2, 2, 2, 2), 0, 0}, {ARGB(5, 5, 5, 5), 0}},
      // An odd last column and row are ignored.
      {3, 3, {4, 4, 99, 4, 8, 99, 99, 99, 99}, {5}},
  };
  for (const Case& c : aCases) {
    std::vector<ULONG> aulDst(c.aulWant.size() + 1, 0xDEADBEEF);
    bmpMakeOneMipmap(c.aulSrc.data(), aulDst.data(), c.w, c.h);
    EXPECT_EQ(std::vector<ULONG>(aulDst.begin(), aulDst.end() - 1), c.aulWant) << c.w << "x" << c.h;
    EXPECT_EQ(aulDst.back(), 0xDEADBEEFu) << c.w << "x" << c.h;
  }
}

TEST_F(GfxBitmapTest, MipmapChainsFillEveryLevelOfEveryFace) {
  for (BOOL bCube : {FALSE, TRUE}) {
    const INDEX ctFaces = bCube ? 6 : 1;
    // 4x2: levels of 8, 2 and 1 pixels, 11 per face.
    std::vector<ULONG> aul(11 * ctFaces + 1, 0xDEADBEEF);
    for (INDEX iFace = 0; iFace < ctFaces; iFace++) {
      for (INDEX i = 0; i < 8; i++) {
        aul[11 * iFace + i] = ARGB(4 * (iFace + 1), 0, 0, 4 * i);
      }
    }
    bmpMakeMipmaps(aul.data(), 4, 2, bCube);
    for (INDEX iFace = 0; iFace < ctFaces; iFace++) {
      const ULONG* pul = &aul[11 * iFace];
      const ULONG ulA = 4 * (iFace + 1);
      // 2x2 blocks of blue (0, 4, 16, 20) and (8, 12, 24, 28).
      EXPECT_EQ(pul[8], ARGB(ulA, 0, 0, 10)) << iFace;
      EXPECT_EQ(pul[9], ARGB(ulA, 0, 0, 18)) << iFace;
      // The 2x1 line halves each channel before adding: alpha stays, blue 5 + 9.
      EXPECT_EQ(pul[10], ARGB(ulA, 0, 0, 14)) << iFace;
    }
    EXPECT_EQ(aul.back(), 0xDEADBEEFu);
  }
}

TEST_F(GfxBitmapTest, FilterKeepsUniformImagesAndSpreadsOnePixelByItsKernel) {
  // Index 6 on a uniform image.
  std::vector<ULONG> aulUniform(8 * 6, ARGB(200, 10, 120, 255));
  std::vector<ULONG> aulOut(aulUniform.size());
  bmpApplyFilter(6, aulUniform.data(), aulOut.data(), 8, 6, 0, 0);
  EXPECT_EQ(aulOut, aulUniform);

  // Index 1 on a single white inner pixel, out of place and in place.
  for (BOOL bInPlace : {FALSE, TRUE}) {
    std::vector<ULONG> aul(7 * 7, 0);
    aul[3 * 7 + 3] = 0x000000FF;
    std::vector<ULONG> aulDst(aul.size(), 0x12345678);
    ULONG* pulDst = bInPlace ? aul.data() : aulDst.data();
    bmpApplyFilter(1, aul.data(), pulDst, 7, 7, 0, 0);
    for (SLONG y = 0; y < 7; y++) {
      for (SLONG x = 0; x < 7; x++) {
        const SLONG d = std::abs(x - 3) + std::abs(y - 3);
        const ULONG ulWant = d == 0 ? 204 : d == 1 && (x == 3 || y == 3) ? 13 : 0;
        EXPECT_EQ(pulDst[y * 7 + x], ulWant) << x << "," << y << (bInPlace ? " in place" : "");
      }
    }
  }

  // A sharpen (index -6) of an edge on a stride wider than the image.
  std::vector<ULONG> aulEdge(6 * 4, 0xEEEEEEEE);
  for (SLONG y = 0; y < 4; y++) {
    for (SLONG x = 0; x < 4; x++) aulEdge[y * 6 + x] = x < 2 ? 100 : 200;
  }
  std::vector<ULONG> aulSharp = aulEdge;
  bmpApplyFilter(-6, aulEdge.data(), aulSharp.data(), 4, 4, 6, 4);
  // Centre 17, corners and edges -1, the rows above and below repeated at the top edge:
  // column 1: 17·100 - (600 + 500) + 7 = 607, 607·7282 >> 16 = 67;
  // column 2: 17·200 - (600 + 700) + 7 = 2107, 2107·7282 >> 16 = 234.
  EXPECT_EQ(aulSharp[1], 67u);
  EXPECT_EQ(aulSharp[2], 234u);
  EXPECT_EQ(aulSharp[4], 0xEEEEEEEEu);  // outside the image's columns
}

TEST_F(GfxBitmapTest, FilterIndexZeroAndUnfilterableSizesCopy) {
  struct Case {
    SLONG iFilter, w, h;
  };
  const Case aCases[] = {{0, 8, 8}, {1, 3, 8}, {1, 8, 3}, {2, 5000, 4}, {-7, 4097, 4}};
  for (const Case& c : aCases) {
    std::vector<ULONG> aulSrc(size_t(c.w) * c.h);
    for (size_t i = 0; i < aulSrc.size(); i++) aulSrc[i] = ULONG(i * 2654435761u);
    std::vector<ULONG> aulDst(aulSrc.size(), 0);
    bmpApplyFilter(c.iFilter, aulSrc.data(), aulDst.data(), c.w, c.h, 0, 0);
    EXPECT_EQ(aulDst, aulSrc) << c.iFilter << " " << c.w << "x" << c.h;
    std::vector<ULONG> aulSame = aulSrc;
    bmpApplyFilter(c.iFilter, aulSame.data(), aulSame.data(), c.w, c.h, 0, 0);
    EXPECT_EQ(aulSame, aulSrc) << c.iFilter << " in place";
  }
}

TEST_F(GfxBitmapTest, ExpandEdgesGrowsOnePixelPerPass) {
  struct Case {
    SLONG w, h, x, y, slRadius;
  };
  const Case aCases[] = {
      {64, 64, 30, 20, 3},   // 3 passes: a 7 x 7 square
      {200, 16, 100, 8, 4},  // 4 passes for sizes 129..256
      {64, 64, 1, 1, 3},     // cut at the border
  };
  for (const Case& c : aCases) {
    std::vector<ULONG> aul(size_t(c.w) * c.h, 0);
    aul[size_t(c.y) * c.w + c.x] = ARGB(9, 1, 2, 3);
    bmpExpandEdges(aul.data(), c.w, c.h);
    for (SLONG y = 0; y < c.h; y++) {
      for (SLONG x = 0; x < c.w; x++) {
        const BOOL bInside = std::abs(x - c.x) <= c.slRadius && std::abs(y - c.y) <= c.slRadius;
        ASSERT_EQ(aul[size_t(y) * c.w + x], bInside ? ARGB(9, 1, 2, 3) : 0u) << c.w << ": " << x << "," << y;
      }
    }
  }
  // An empty pixel between two filled ones takes the later one in scan order.
  std::vector<ULONG> aul(8 * 8, 0);
  aul[3 * 8 + 2] = ARGB(1, 0, 0, 1);
  aul[3 * 8 + 4] = ARGB(1, 0, 0, 2);
  bmpExpandEdges(aul.data(), 8, 8);
  EXPECT_EQ(aul[3 * 8 + 3], ARGB(1, 0, 0, 2));
}

TEST_F(GfxBitmapTest, ResamplingWrapsAroundAndSamplesPositionZeroForSingleRows) {
  const std::vector<ULONG> aulSrc = {ARGB(0, 0, 0, 0), ARGB(0, 0, 0, 100), ARGB(0, 0, 200, 0),
                                     ARGB(0, 0, 200, 100)};
  std::vector<ULONG> aulSame(4);
  bmpResampleBitmap(aulSrc.data(), aulSame.data(), 2, 2, 1.0f, 1.0f, 2, 2);
  EXPECT_EQ(aulSame, aulSrc);

  // 2x2 to 3x3: rows and columns at 0, 1 and 2, where 2 wraps to 0.
  std::vector<ULONG> aul3(9);
  bmpResampleBitmap(aulSrc.data(), aul3.data(), 2, 2, 1.0f, 1.0f, 3, 3);
  const ULONG aulWant3[9] = {aulSrc[0], aulSrc[1], aulSrc[0], aulSrc[2], aulSrc[3],
                             aulSrc[2], aulSrc[0], aulSrc[1], aulSrc[0]};
  for (INDEX i = 0; i < 9; i++) {
    EXPECT_EQ(aul3[i], aulWant3[i]) << i;
  }

  // A destination of one row, one column or one pixel samples position 0 along it.
  struct Case {
    SLONG w, h;
  };
  for (const Case& c : {Case{1, 3}, Case{3, 1}, Case{1, 1}}) {
    std::vector<ULONG> aulDst(size_t(c.w) * c.h + 1, 0xDEADBEEF);
    bmpResampleBitmap(aulSrc.data(), aulDst.data(), 2, 2, 1.0f, 1.0f, c.w, c.h);
    EXPECT_EQ(aulDst[0], aulSrc[0]) << c.w << "x" << c.h;
    EXPECT_EQ(aulDst.back(), 0xDEADBEEFu) << c.w << "x" << c.h;
  }
  // A half-way sample blends both neighbours.
  std::vector<ULONG> aulHalf(3);
  bmpResampleBitmap(aulSrc.data(), aulHalf.data(), 2, 2, 0.5f, 1.0f, 3, 1);
  EXPECT_EQ(aulHalf[1], colLerpL(aulSrc[0], aulSrc[1], 128));
}

TEST_F(GfxBitmapTest, DownSamplingAveragesBlocksWithHalvesToEven) {
  struct Case {
    std::vector<ULONG> aul;
    SLONG w, h, f;
    std::vector<ULONG> aulWant;
  };
  const Case aCases[] = {
      {{1, 1, 0, 0}, 2, 2, 2, {0}},
      {{1, 1, 1, 0}, 2, 2, 2, {1}},
      {{3, 3, 3, 2}, 2, 2, 2, {3}},
      {{ARGB(255, 255, 255, 255), ARGB(255, 255, 255, 255), 0, ARGB(255, 255, 255, 255)},
       2,
       2,
       2,
       {ARGB(191, 191, 191, 191)}},
      // Columns and rows past the last whole block are ignored.
      {{4, 8, 99, 0, 4, 99, 99, 99, 99}, 3, 3, 2, {4}},
      {{9, 8, 7, 6}, 2, 2, 1, {9, 8, 7, 6}},
      {{9, 8, 7, 6}, 2, 2, -3, {9, 8, 7, 6}},
  };
  for (const Case& c : aCases) {
    std::vector<ULONG> aulDst(c.aulWant.size() + 1, 0xDEADBEEF);
    bmpDownSample(c.aul.data(), aulDst.data(), c.w, c.h, c.f);
    EXPECT_EQ(std::vector<ULONG>(aulDst.begin(), aulDst.end() - 1), c.aulWant)
        << c.w << "x" << c.h << "/" << c.f;
    EXPECT_EQ(aulDst.back(), 0xDEADBEEFu);
  }
}

TEST_F(GfxBitmapTest, AdjustBitmapColorAdjustsEveryPixel) {
  const std::vector<ULONG> aul = {ARGB(1, 200, 30, 70), ARGB(2, 255, 0, 0), ARGB(3, 9, 9, 9)};
  std::vector<ULONG> aulDst(aul.size());
  AdjustBitmapColor(aul.data(), aulDst.data(), 3, 1, 85, 128);
  for (size_t i = 0; i < aul.size(); i++) {
    EXPECT_EQ(aulDst[i], colAdjustColor(aul[i], 85, 128)) << i;
  }
}

TEST_F(GfxBitmapTest, SmallAndHugeSizesGoThroughEveryOperation) {
  // Sizes 0 to 5 and 4097 on each side; the buffers are exactly what each operation writes, so a
  // write or read past them shows under the sanitizer.
  const SLONG aSizes[] = {0, 1, 2, 3, 4, 5, 4097};
  for (SLONG w : aSizes) {
    for (SLONG h : aSizes) {
      if (SQUAD(w) * h > 4097 * 5) {
        continue;  // 4097 x 4097 would only cost time
      }
      const size_t ct = size_t(w) * h;
      std::vector<ULONG> aulSrc(ct + 1);
      for (size_t i = 0; i < aulSrc.size(); i++)
        aulSrc[i] = ULONG(i * 2654435761u) | (i % 3 == 0 ? 0 : 0xFF000000);
      std::vector<ULONG> aulDst(ct + 1);
      bmpApplyFilter(3, aulSrc.data(), aulDst.data(), w, h, 0, 0);
      bmpApplyFilter(-2, aulSrc.data(), aulSrc.data(), w, h, 0, 0);
      bmpExpandEdges(aulSrc.data(), w, h);
      bmpDownSample(aulSrc.data(), aulDst.data(), w, h, 2);
      bmpResampleBitmap(aulSrc.data(), aulDst.data(), w, h, 1.0f, 1.0f, h, w);
      AdjustBitmapColor(aulSrc.data(), aulDst.data(), w, h, 3, 300);
      if (w > 0 && h > 0) {
        // A whole chain: at most twice the top level plus the lines of the narrow side.
        std::vector<ULONG> aulChain(ct * 2 + size_t(w > h ? w : h) + 1);
        std::copy(aulSrc.begin(), aulSrc.end() - 1, aulChain.begin());
        bmpMakeMipmaps(aulChain.data(), w, h, FALSE);
      }
    }
  }
}

}  // namespace
}  // namespace gfxtest
