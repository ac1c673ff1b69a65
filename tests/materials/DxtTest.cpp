// DXT blocks: the decoder to the bit (colour modes, DXT3 and DXT5 alpha, small and clipped
// pictures), the encoder's properties (exact chain length, exact 5:6:5 solids, exact alphas 0
// and 255, four-colour blocks only) and, where libsquish is present, our decoder against its.
#include <cmath>

#include "TexTestSupport.h"

#ifdef DROVANE_HAVE_SQUISH
#include <squish.h>
#endif

namespace textest {
namespace {

class Dxt : public CTexFixture {};

std::vector<UBYTE> ColorBlock(UWORD c0, UWORD c1, ULONG ulIndices) {
  return {UBYTE(c0),
          UBYTE(c0 >> 8),
          UBYTE(c1),
          UBYTE(c1 >> 8),
          UBYTE(ulIndices),
          UBYTE(ulIndices >> 8),
          UBYTE(ulIndices >> 16),
          UBYTE(ulIndices >> 24)};
}

std::vector<ULONG> Decode(const std::vector<UBYTE>& aub, PIX w, PIX h, GfxColorFormat e) {
  std::vector<ULONG> aul(size_t(w) * size_t(h), 0xDEADBEEFu);
  dxtDecompress(aub.data(), aul.data(), w, h, e);
  return aul;
}

TEST_F(Dxt, ColourBlocksDecodeInFourAndThreeColourMode) {
  // Indices 0, 1, 2, 3 in the first row.
  const ULONG ulRow = 0 | (1 << 2) | (2 << 4) | (3 << 6);
  std::vector<ULONG> aul = Decode(ColorBlock(0xF800, 0x001F, ulRow), 4, 4, GFX_RGBc);
  EXPECT_EQ(aul[0], 0xFFFF0000u);
  EXPECT_EQ(aul[1], 0xFF0000FFu);
  EXPECT_EQ(aul[2], 0xFFA90054u);
  EXPECT_EQ(aul[3], 0xFF5400A9u);
  EXPECT_EQ(aul[4], 0xFFFF0000u);  // the second row is all index 0
  aul = Decode(ColorBlock(0x7BEF, 0x7BEF, ulRow), 4, 4, GFX_RGBc);
  EXPECT_EQ(aul[0], 0xFF7B7D7Bu);
  EXPECT_EQ(aul[2], 0xFF7B7D7Bu);
  EXPECT_EQ(aul[3], 0x00FFFF00u);
  aul = Decode(ColorBlock(0x001F, 0xF800, ulRow), 4, 4, GFX_RGBc);
  EXPECT_EQ(aul[2], 0xFF7F007Fu);  // the halfway colour
}

TEST_F(Dxt, AlphaBlocksFollowTheirTables) {
  // DXT3: nibbles 0xF and 0x1.
  std::vector<UBYTE> aub(16, 0);
  aub[0] = 0x1F;
  const std::vector<UBYTE> aubColor = ColorBlock(0xFFFF, 0x0000, 0);
  std::copy(aubColor.begin(), aubColor.end(), aub.begin() + 8);
  std::vector<ULONG> aul = Decode(aub, 4, 4, GFX_RGBcA);
  EXPECT_EQ(aul[0], 0xFFFFFFFFu);
  EXPECT_EQ(aul[1], 0x11FFFFFFu);
  EXPECT_EQ(aul[2], 0x00FFFFFFu);
  // DXT5: every index of the first six pixels (k) after pixels 0 and 1 take a0 and a1.
  const struct {
    UBYTE a0, a1;
    std::vector<ULONG> aulAlphas;  // indices 0..7
  } acase[] = {{255, 0, {255, 0, 219, 182, 146, 109, 73, 36}}, {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}}};
  for (const auto& c : acase) {
    std::vector<UBYTE> aub5(16, 0);
    aub5[0] = c.a0;
    aub5[1] = c.a1;
    UQUAD uq = 0;
    for (UQUAD i = 0; i < 8; i++) uq |= i << (3 * i);
    for (INDEX i = 0; i < 6; i++) aub5[2 + i] = UBYTE(uq >> (8 * i));
    std::copy(aubColor.begin(), aubColor.end(), aub5.begin() + 8);
    aul = Decode(aub5, 4, 4, GFX_RGBAc);
    for (INDEX i = 0; i < 8; i++) EXPECT_EQ(aul[i] >> 24, c.aulAlphas[i]) << int(c.a0) << " index " << i;
  }
}

TEST_F(Dxt, SmallAndUnevenPicturesDecodeTheirBlocksClipped) {
  // A 2 x 2 picture takes the top left of its one block.
  std::vector<UBYTE> aub = ColorBlock(0xF800, 0x001F, 0x00000404);  // (1,0) and (1,1) index 1
  std::vector<ULONG> aul = Decode(aub, 2, 2, GFX_RGBc);
  EXPECT_EQ(aul, (std::vector<ULONG>{0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu}));
  // 6 x 5 takes 2 x 2 blocks: every pixel comes from its own block, none is left unwritten.
  std::vector<UBYTE> aub4;
  const UWORD auw[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (INDEX b = 0; b < 4; b++) {
    const std::vector<UBYTE> aubB = ColorBlock(auw[b], 0, 0);
    aub4.insert(aub4.end(), aubB.begin(), aubB.end());
  }
  aul = Decode(aub4, 6, 5, GFX_RGBc);
  for (INDEX y = 0; y < 5; y++) {
    for (INDEX x = 0; x < 6; x++) {
      const INDEX b = (y / 4) * 2 + x / 4;
      std::vector<UBYTE> aubOne = ColorBlock(auw[b], 0, 0);
      EXPECT_EQ(aul[y * 6 + x], Decode(aubOne, 1, 1, GFX_RGBc)[0]) << x << "," << y;
    }
  }
  // Other formats write nothing.
  aul = Decode(aub, 4, 4, GFX_RGBA8);
  EXPECT_EQ(aul[0], 0xDEADBEEFu);
}

TEST_F(Dxt, CompressRefusesSmallPicturesAndOtherFormatsWithoutWriting) {
  std::vector<ULONG> aul = Pattern(8, 8);
  std::vector<UBYTE> aub(512, 0xA5);
  EXPECT_FALSE(dxtCompress(aul.data(), aub.data(), 2, 8, GFX_RGBc, FALSE));
  EXPECT_FALSE(dxtCompress(aul.data(), aub.data(), 8, 3, GFX_RGBAc, TRUE));
  EXPECT_FALSE(dxtCompress(aul.data(), aub.data(), 8, 8, GFX_RGBA8, FALSE));
  // The fast path of a hardware back-end checks the format first as well.
  gfx_eCurrentAPI = GFX_API_OGL;
  EXPECT_FALSE(dxtCompress(aul.data(), aub.data(), 8, 8, GFX_RGB5, TRUE));
  gfx_eCurrentAPI = GFX_API_NULL;
  for (UBYTE ub : aub) ASSERT_EQ(ub, 0xA5);
}

// Our blocks of a picture in every format and mode, with a sentinel after the chain.
struct EncodeCase {
  PIX w, h;
  GfxColorFormat eFormat;
  BOOL bFast;
};

TEST_F(Dxt, TheEncoderWritesExactlyTheChainInFourColourBlocks) {
  const EncodeCase acase[] = {{64, 64, GFX_RGBc, FALSE},   {64, 16, GFX_RGBcA, FALSE},
                              {32, 128, GFX_RGBAc, FALSE}, {64, 64, GFX_RGBc, TRUE},
                              {16, 64, GFX_RGBAc, TRUE},   {12, 20, GFX_RGBc, FALSE},
                              {4, 4, GFX_RGBAc, FALSE}};
  for (const EncodeCase& c : acase) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.eFormat << " fast " << c.bFast);
    std::vector<ULONG> aul = Pattern(c.w, c.h);
    const SQUAD sqChain = texGetMipmapOffset(16, c.w, c.h, 1, c.eFormat);
    std::vector<UBYTE> aub(size_t(sqChain) + 64, 0xA5);
    ASSERT_TRUE(dxtCompress(aul.data(), aub.data(), c.w, c.h, c.eFormat, c.bFast));
    for (size_t i = size_t(sqChain); i < aub.size(); i++) ASSERT_EQ(aub[i], 0xA5) << i;
    const size_t iColor = c.eFormat == GFX_RGBc ? 0 : 8, iStep = c.eFormat == GFX_RGBc ? 8 : 16;
    for (size_t b = 0; b < size_t(sqChain); b += iStep) {
      const UWORD c0 = UWORD(aub[b + iColor] | (aub[b + iColor + 1] << 8));
      const UWORD c1 = UWORD(aub[b + iColor + 2] | (aub[b + iColor + 3] << 8));
      ASSERT_GT(c0, c1) << "block at " << b;
    }
    // Level 0 of a smooth picture decodes near it (a 4 x 4 one spreads over a plane no block
    // can hold).
    if (c.w < 16 || c.h < 16) continue;
    std::vector<ULONG> aulOut(aul.size());
    dxtDecompress(aub.data(), aulOut.data(), c.w, c.h, c.eFormat);
    DOUBLE dError = 0;
    for (size_t i = 0; i < aul.size(); i++) {
      for (INDEX s = 0; s < 32; s += 8) {
        const DOUBLE d = DOUBLE((aul[i] >> s) & 0xFF) - DOUBLE((aulOut[i] >> s) & 0xFF);
        if (s < 24 || c.eFormat != GFX_RGBc) dError += d * d;
      }
    }
    EXPECT_LT(std::sqrt(dError / DOUBLE(aul.size())), 40.0);
  }
}

TEST_F(Dxt, SolidColoursExactIn565AndAlphasZeroAnd255ComeBackExactly) {
  const ULONG aulColors[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF84C318u, 0xFF08FF00u, 0xFFFF0008u};
  for (ULONG ulColor : aulColors) {
    for (GfxColorFormat e : {GFX_RGBc, GFX_RGBcA, GFX_RGBAc}) {
      for (BOOL bFast : {FALSE, TRUE}) {
        std::vector<ULONG> aul(16 * 16, ulColor);
        // Alpha texture: a cut-out of 0 and 255.
        if (e != GFX_RGBc) {
          for (size_t i = 0; i < aul.size(); i++)
            aul[i] = (aul[i] & 0xFFFFFF) | (((i / 3) & 1) ? 0xFF000000u : 0);
        }
        std::vector<UBYTE> aub(size_t(texGetMipmapOffset(16, 16, 16, 1, e)));
        ASSERT_TRUE(dxtCompress(aul.data(), aub.data(), 16, 16, e, bFast));
        std::vector<ULONG> aulOut(aul.size());
        dxtDecompress(aub.data(), aulOut.data(), 16, 16, e);
        for (size_t i = 0; i < aul.size(); i++) {
          const ULONG ulExpected = e == GFX_RGBc ? (aul[i] | 0xFF000000u) : aul[i];
          ASSERT_EQ(aulOut[i], ulExpected)
              << std::hex << ulColor << " format " << std::dec << e << " at " << i;
        }
      }
    }
  }
}

TEST_F(Dxt, TwoExactColoursSideBySideComeBackExactly) {
  // Hard edges inside a block between two exact 5:6:5 colours: both become the endpoints. The
  // pairs whose channels sum alike (red and blue, red and green, ...) have a principal axis at
  // right angles to grey.
  const ULONG aulPairs[][2] = {{0xFFFF0000u, 0xFF0000FFu}, {0xFFFF0000u, 0xFF00FF00u},
                               {0xFF00FF00u, 0xFF0000FFu}, {0xFFFFFF00u, 0xFF0000FFu},
                               {0xFF000000u, 0xFFFFFFFFu}, {0xFF84C318u, 0xFF08FF00u}};
  for (const auto& aulPair : aulPairs) {
    for (GfxColorFormat e : {GFX_RGBc, GFX_RGBcA, GFX_RGBAc}) {
      for (BOOL bFast : {FALSE, TRUE}) {
        // 8 x 8: each block's left half one colour, its right half the other; below 4 x 4 the
        // levels average them.
        std::vector<ULONG> aul(8 * 8);
        for (size_t i = 0; i < aul.size(); i++) aul[i] = aulPair[(i % 4) < 2 ? 0 : 1];
        std::vector<UBYTE> aub(size_t(texGetMipmapOffset(16, 8, 8, 1, e)));
        ASSERT_TRUE(dxtCompress(aul.data(), aub.data(), 8, 8, e, bFast));
        const std::vector<ULONG> aulOut = Decode(aub, 8, 8, e);
        for (size_t i = 0; i < aul.size(); i++) {
          ASSERT_EQ(aulOut[i], aul[i]) << std::hex << aulPair[0] << " " << aulPair[1] << " format "
                                       << std::dec << e << (bFast ? " fast" : "") << " at " << i;
        }
      }
    }
  }
}

TEST_F(Dxt, ACompressedTextureTakesTheFastModeByItsFlag) {
  const std::vector<ULONG> aul = Pattern(64, 64);
  Ptr<CStaticTexture> ptexFast = MakeTexture(64, 64, TXF_RGBAc, TXF_FASTDXTC, aul);
  Ptr<CStaticTexture> ptexNormal = MakeTexture(64, 64, TXF_RGBAc, 0, aul);
  std::vector<UBYTE> aubFast(size_t(texGetMipmapOffset(16, 64, 64, 1, GFX_RGBAc)));
  std::vector<UBYTE> aubNormal(aubFast.size());
  dxtCompress(const_cast<ULONG*>(aul.data()), aubFast.data(), 64, 64, GFX_RGBAc, TRUE);
  dxtCompress(const_cast<ULONG*>(aul.data()), aubNormal.data(), 64, 64, GFX_RGBAc, FALSE);
  ASSERT_EQ(size_t(ptexFast->tx_aubContent.Count()), aubFast.size());
  EXPECT_EQ(std::memcmp(ptexFast->tx_aubContent.sa_Array, aubFast.data(), aubFast.size()), 0);
  EXPECT_EQ(std::memcmp(ptexNormal->tx_aubContent.sa_Array, aubNormal.data(), aubNormal.size()), 0);
  EXPECT_NE(aubFast, aubNormal);
}

#ifdef DROVANE_HAVE_SQUISH
TEST_F(Dxt, OurDecoderMatchesSquishOnItsFourColourBlocks) {
  // Blocks that squish made from a varied picture; we decode only its four-colour blocks (the
  // three-colour ones differ by the transparent colour's rule).
  const PIX w = 128, h = 128;
  std::vector<ULONG> aul = Pattern(w, h);
  for (size_t i = 0; i < aul.size(); i++) aul[i] ^= ULONG(i * 2654435761u) & 0x0F0F0F0Fu;
  std::vector<UBYTE> aubRGBA(aul.size() * 4);
  for (size_t i = 0; i < aul.size(); i++) {
    aubRGBA[4 * i] = UBYTE(aul[i] >> 16);
    aubRGBA[4 * i + 1] = UBYTE(aul[i] >> 8);
    aubRGBA[4 * i + 2] = UBYTE(aul[i]);
    aubRGBA[4 * i + 3] = UBYTE(aul[i] >> 24);
  }
  INDEX ctBlocks = 0;
  for (int iFlags : {squish::kDxt1, squish::kDxt3, squish::kDxt5}) {
    const GfxColorFormat e = iFlags == squish::kDxt1   ? GFX_RGBc
                             : iFlags == squish::kDxt3 ? GFX_RGBcA
                                                       : GFX_RGBAc;
    std::vector<UBYTE> aub(size_t(squish::GetStorageRequirements(w, h, iFlags)));
    squish::CompressImage(aubRGBA.data(), w, h, aub.data(), iFlags | squish::kColourRangeFit);
    std::vector<UBYTE> aubSquish(aubRGBA.size());
    squish::DecompressImage(aubSquish.data(), w, h, aub.data(), iFlags);
    std::vector<ULONG> aulOurs(aul.size());
    dxtDecompress(aub.data(), aulOurs.data(), w, h, e);
    const size_t iStep = e == GFX_RGBc ? 8 : 16, iColor = e == GFX_RGBc ? 0 : 8;
    for (PIX by = 0; by < h / 4; by++) {
      for (PIX bx = 0; bx < w / 4; bx++) {
        const UBYTE* pub = aub.data() + (size_t(by) * (w / 4) + bx) * iStep + iColor;
        const UWORD c0 = UWORD(pub[0] | (pub[1] << 8)), c1 = UWORD(pub[2] | (pub[3] << 8));
        if (c0 <= c1) continue;
        ctBlocks++;
        for (PIX y = 0; y < 4; y++) {
          for (PIX x = 0; x < 4; x++) {
            const size_t i = size_t(by * 4 + y) * w + bx * 4 + x;
            const ULONG ulIndex = (pub[4 + y] >> (2 * x)) & 3;
            for (INDEX c = 0; c < 4; c++) {
              const SLONG slOurs = SLONG((aulOurs[i] >> (c == 3 ? 24 : 16 - 8 * c)) & 0xFF);
              const SLONG slSquish = aubSquish[4 * i + c];
              // Endpoints exactly, interpolated colours and alphas within 1.
              const SLONG slTolerance = c < 3 && ulIndex < 2 ? 0 : 1;
              ASSERT_LE(std::abs(slOurs - slSquish), slTolerance)
                  << "format " << e << " block " << bx << "," << by << " pixel " << x << "," << y
                  << " channel " << c;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(ctBlocks, 1000);
}
#endif

}  // namespace
}  // namespace textest
