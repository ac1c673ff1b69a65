// The base texture over the recording back-end: preparing, size functions, skipped levels and
// quality at upload, cube uploads, handle reuse, release after upload, acquired textures,
// packing round trips, residency and mip colourising of DXT blocks.
#include "TexTestSupport.h"
#include "graphics/Color.h"

namespace textest {
namespace {

// Each test starts on the do-nothing back-end that the fixture loads, so textures can be prepared,
// packed and made resident without creating anything on a device. Tests that upload call
// StartDisplayMode first, which switches to the recorder and sets its limits. They then build a
// texture with MakeTexture, trigger the upload through GetHandle or Upload, and compare the
// recorded calls with the expected argument text. Quality, base mip and maximum size are globals
// shared by all textures, so a test sets them before the upload they should affect.
class TexBase : public CTexFixture {};

// Blocks need power-of-two sides of at least 4 here: 2x2 drops from TXF_RGBc to TXF_RGB5, and
// 48x48 from TXF_RGBcA to TXF_RGBA4. A cube map takes its width as its height, so 64x16 becomes
// 64x64, and it clamps instead of repeating.
TEST_F(TexBase, PrepareFallsBackFromBlocksAndKeepsOnlyCallerFlags) {
  struct Case {
    PIX w, h;
    TexFormat eIn;
    ULONG ulFlags;
    PIX wOut, hOut;
    TexFormat eOut;
    ULONG ulFlagsOut;
    GfxTexWrap eWrap;
  } acase[] = {
      {2, 2, TXF_RGBc, TXF_MIPMAPS, 2, 2, TXF_RGB5, TXF_MIPMAPS, GFX_REPEAT},
      {64, 32, TXF_RGBAc, 0, 64, 32, TXF_RGBAc, 0, GFX_REPEAT},
      {48, 48, TXF_RGBcA, 0, 48, 48, TXF_RGBA4, 0, GFX_REPEAT},
      {64, 16, TXF_RGBA8, TXF_CUBEMAP, 64, 64, TXF_RGBA8, TXF_CUBEMAP, GFX_CLAMP},
      {64, 64, TXF_RGB8, TXF_LIGHTMAP | TXF_PACKED | TXF_RELEASE | TXF_MIPMAPS, 64, 64, TXF_RGB8, TXF_MIPMAPS,
       GFX_REPEAT},
      {16, 8, TXF_RGBc, TXF_FASTDXTC | TXF_RESIDENT, 16, 8, TXF_RGBc, TXF_FASTDXTC | TXF_RESIDENT,
       GFX_REPEAT},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.eIn);
    CStaticTexture tex;
    tex.Prepare(c.w, c.h, c.eIn, c.ulFlags);
    EXPECT_EQ(tex.GetWidth(), c.wOut);
    EXPECT_EQ(tex.GetHeight(), c.hOut);
    EXPECT_EQ(tex.GetFormat(), c.eOut);
    EXPECT_EQ(tex.GetFlags(), c.ulFlagsOut);
    EXPECT_EQ(tex.GetWrappingU(), c.eWrap);
    EXPECT_EQ(tex.GetWrappingV(), c.eWrap);
    // Prepare only describes the texture; the content stays empty until SetContent fills it.
    EXPECT_EQ(tex.tx_aubContent.Count(), 0);
  }
}

TEST_F(TexBase, SizeFunctionsCountWholeBlocksAndEndForAnyLimit) {
  EXPECT_EQ(texGetMipmapOffset(16, 4, 4, 1, GFX_RGBc), 24);  // 4x4, 2x2 and 1x1 take a block each
  // An 8x8 level has four 16-byte blocks, and 4x4, 2x2 and 1x1 take one each, 112 bytes in all.
  // The 16 levels asked for end at 1x1.
  EXPECT_EQ(texGetMipmapOffset(16, 8, 8, 1, GFX_RGBAc), 16 * 4 + 16 + 16 + 16);
  EXPECT_EQ(texGetMipmapOffset(1, 6, 6, 1, GFX_RGBc), 4 * 8);  // 6 wide takes two blocks
  // Uncompressed levels count pixels, not blocks: 8 for 4x2, 2 for 2x1 and 1 for 1x1. A side that
  // has reached 1 stays there while the other goes on halving.
  EXPECT_EQ(texGetMipmapOffset(16, 4, 2, 1, GFX_RGBA8), (8 + 2 + 1) * 4);
  // 32768 x 32768 in 32-bit pixels passes 2^32 bytes: sizes are 64-bit.
  EXPECT_EQ(texGetMipmapOffset(1, 32768, 32768, 1, GFX_RGBA8), SQUAD(32768) * 32768 * 4);
  // The expected size is six faces of level 0 alone, and the product must stay 64-bit all the way.
  EXPECT_EQ(texCalcSize(32768, 32768, 1, FALSE, TRUE, GFX_RGBA8), SQUAD(32768) * 32768 * 4 * 6);
  // slExpected is the number of halvings until both limits hold. 4096x4096 needs one to reach
  // exactly 1 << 22 pixels, and 4096x1024 needs one for its side although its pixels already fit.
  // In the last row the 8x8 picture counts as 1000 a side, which takes four halvings (500, 250,
  // 125, 62) to get under 100.
  struct Case {
    SLONG slMaxPixels;
    PIX pixMaxSide, w, h, pixMin;
    SLONG slExpected;
  } acase[] = {
      {1 << 22, 4096, 4096, 4096, 1, 1},
      {1 << 22, 2048, 4096, 1024, 1, 1},
      {0x7FFFFFFF, 4096, 512, 512, 1, 0},
      {0x7FFFFFFF, -5, 512, 512, 1, 9},  // a negative side limit counts as 1
      {-1, 4096, 8, 8, 1, 3},            // so does a pixel limit below 1
      {0x7FFFFFFF, 0, 16, 4, 1, 4},
      {0x7FFFFFFF, 100, 8, 8, 1000, 4},  // the smallest side counts as at least pixMinSide
  };
  for (const Case& c : acase) {
    EXPECT_EQ(texClampSize(c.slMaxPixels, c.pixMaxSide, c.w, c.h, c.pixMin), c.slExpected)
        << c.slMaxPixels << " " << c.pixMaxSide << " " << c.w << "x" << c.h;
  }
}

TEST_F(TexBase, GetSizeCountsFacesResidencyAndTheQualityFormat) {
  CStaticTexture tex;
  tex.Prepare(64, 64, TXF_RGBA8, TXF_MIPMAPS | TXF_CUBEMAP);
  // The whole chain of one face is 5461 pixels, from 4096 at the top down to 1, or 21844 bytes.
  const SQUAD sqFace = texGetMipmapOffset(16, 64, 64, 1, GFX_RGBA8);
  EXPECT_EQ(tex.GetSize(), sqFace * 6);
  tex.Prepare(64, 64, TXF_RGBA8, TXF_MIPMAPS | TXF_CUBEMAP | TXF_RESIDENT);
  // A resident texture counts twice, once for the uploaded copy and once for the one kept in
  // memory.
  EXPECT_EQ(tex.GetSize(), sqFace * 6 * 2);
  tex_iQuality = 7;  // clamped to 3 and written back: compressed alpha
  tex.Prepare(64, 64, TXF_RGBA8, 0);
  // Compressed alpha spends 16 bytes on each 4x4 block, so one level takes a byte per pixel, 4096
  // here. The texture's own format would give four times that.
  EXPECT_EQ(tex.GetSize(), 64 * 64);
  EXPECT_EQ(tex_iQuality, 3);
  tex.Prepare(64, 64, TXF_NONE, 0);
  EXPECT_EQ(tex.GetSize(), 0);
}

TEST_F(TexBase, SetWrappingTakesUForAMissingV) {
  CStaticTexture tex;
  // Zero is no wrap mode; it stands for a V that was not given.
  tex.SetWrapping(GFX_CLAMP, GfxTexWrap(0));
  EXPECT_EQ(tex.GetWrappingU(), GFX_CLAMP);
  EXPECT_EQ(tex.GetWrappingV(), GFX_CLAMP);
  tex.SetWrapping(GFX_BORDER, GFX_REPEAT);
  EXPECT_EQ(tex.GetWrappingU(), GFX_BORDER);
  EXPECT_EQ(tex.GetWrappingV(), GFX_REPEAT);
}

// The size a texture uploads at for the settings.
struct UploadCase {
  // iMaxSize is an exponent: an upload may hold at most 4^iMaxSize pixels. strCreate is the
  // recorded argument text, with width and height first, the mipmap flag fourth and the format
  // last.
  PIX w, h;
  ULONG ulFlags;
  INDEX iBaseMip, iMaxSize;
  PIX pixMaxTexture;
  std::string strCreate;
};

TEST_F(TexBase, UploadSkipsLevelsForBaseMipMaxSizeAndTheBackEndLimit) {
  StartDisplayMode();
  // Row one asks to skip two levels but stops after one, because 64x64 is already down to 4096
  // pixels. Row three is TXF_CONSTANT, so base mip 4 and maximum 5 are ignored and only the 1024
  // side limit halves it twice. Row four halves 512x64 three times, as 128x16 is still 2048 pixels
  // against a limit of 1024.
  const UploadCase acase[] = {
      {128, 128, TXF_MIPMAPS, 2, 11, 4096, "64, 64, 1, 1, 220"},        // 64x64 is not above 4096 pixels
      {4096, 4096, TXF_MIPMAPS, 0, 11, 4096, "2048, 2048, 1, 1, 220"},  // 2048^2 is exactly 4^11
      {4096, 4096, TXF_MIPMAPS | TXF_CONSTANT, 4, 5, 1024, "1024, 1024, 1, 1, 220"},  // only the side limit
      {512, 64, TXF_MIPMAPS, 0, 5, 4096, "64, 8, 1, 1, 220"},                         // 4^5 pixels at most
      {64, 64, 0, 0, 11, 4096, "64, 64, 1, 0, 220"},
  };
  for (const UploadCase& c : acase) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mip " << c.iBaseMip << " max " << c.iMaxSize);
    tex_iBaseMip = c.iBaseMip;
    tex_iMaxSize = c.iMaxSize;
    // This replaces the 4096 that StartDisplayMode put there, so it has to come after that call.
    gfx_pixMaxTextureSize = c.pixMaxTexture;
    Ptr<CStaticTexture> ptex = MakeTexture(c.w, c.h, TXF_RGB8, c.ulFlags, Pattern(c.w, c.h));
    rgfxClearCalls();
    EXPECT_NE(ptex->GetHandle(), 0);
    const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxCreateTexture");
    ASSERT_EQ(agc.size(), 1u);
    EXPECT_EQ(agc[0].gc_strArgs, c.strCreate);
  }
}

TEST_F(TexBase, UploadsTheChainFromTheFirstKeptLevelInTheQualityFormat) {
  StartDisplayMode();
  tex_iBaseMip = 1;
  tex_iMaxSize = 11;
  const std::vector<ULONG> aul = Pattern(256, 256);
  Ptr<CStaticTexture> ptex = MakeTexture(256, 256, TXF_RGBA8, TXF_MIPMAPS, aul);
  ptex->GetHandle();
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxUploadTexture");
  ASSERT_EQ(agc.size(), 1u);
  // The recorder copies level 0 of what it was handed: level 1 of the texture.
  const std::vector<UBYTE>& aub = agc[0].gc_aaubData.at(0);
  ASSERT_EQ(aub.size(), 128u * 128 * 4);
  // The cast makes the offset count 32-bit pixels: level 0 is 256 * 256 of them and level 1
  // follows directly.
  const ULONG* pulLevel1 = reinterpret_cast<const ULONG*>(ptex->tx_aubContent.sa_Array) + 256 * 256;
  EXPECT_EQ(std::memcmp(aub.data(), pulLevel1, aub.size()), 0);
  // Quality 1 asks the back-end for 16-bit; quality 3 on a texture that uploads at 2x2 falls
  // back to 16-bit as well (blocks need 4 pixels a side).
  struct Case {
    INDEX iQuality;
    TexFormat eFormat;
    PIX w;
    std::string strCreate;
  } acase[] = {{1, TXF_RGBA8, 64, "64, 64, 1, 1, 224"}, {2, TXF_RGB5, 64, "64, 64, 1, 1, 220"},
               {3, TXF_RGB8, 64, "64, 64, 1, 1, 229"},  {3, TXF_LA8, 64, "64, 64, 1, 1, 231"},
               {3, TXF_RGB8, 2, "2, 2, 1, 1, 222"},     {0, TXF_A8, 16, "16, 16, 1, 1, 227"}};
  // Back to no skipped levels, so that the sizes in the expected texts are those of the cases
  // themselves.
  tex_iBaseMip = 0;
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strCreate);
    tex_iQuality = c.iQuality;
    Ptr<CStaticTexture> ptx = MakeTexture(c.w, c.w, c.eFormat, TXF_MIPMAPS, Pattern(c.w, c.w));
    rgfxClearCalls();
    ptx->GetHandle();
    EXPECT_EQ(rgfxCallsOf("_gfxCreateTexture").at(0).gc_strArgs, c.strCreate);
  }
}

TEST_F(TexBase, ACubeMapMakesOneTextureAndUploadsSixFacesAChainApart) {
  StartDisplayMode();
  const std::vector<ULONG> aul = Pattern(16, 16, 6);
  Ptr<CStaticTexture> ptex = MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS | TXF_CUBEMAP, aul);
  const INDEX h = ptex->GetHandle();
  ASSERT_NE(h, 0);
  // A cube map is created once, with its side as the width and a height of 0.
  EXPECT_EQ(rgfxCallTexts({"_gfxCreateTexture"}),
            std::vector<std::string>{"_gfxCreateTexture(16, 0, 0, 1, 221)"});
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxUploadTexture");
  ASSERT_EQ(agc.size(), 6u);
  // One face's chain is 341 pixels, or 1364 bytes. The texture's content holds the faces this far
  // apart, while the source picture has them 256 pixels apart with no mipmaps between.
  const SQUAD sqChain = texGetMipmapOffset(16, 16, 16, 1, GFX_RGBA8);
  for (INDEX i = 0; i < 6; i++) {
    const std::string strFace = std::to_string(i);
    EXPECT_EQ(agc[i].gc_strArgs, std::to_string(h) + ", ptr, 221, 0, 15, " + strFace + ", " + strFace);
    // Each face's level 0 is its own part of the picture.
    const std::vector<UBYTE>& aub = agc[i].gc_aaubData.at(0);
    ASSERT_EQ(aub.size(), 16u * 16 * 4);
    EXPECT_EQ(std::memcmp(aub.data(), ptex->tx_aubContent.sa_Array + i * sqChain, aub.size()), 0) << i;
    EXPECT_EQ(std::memcmp(aub.data(), aul.data() + i * 256, aub.size()), 0) << i;
  }
}

TEST_F(TexBase, AnUnchangedSizeAndFormatRefillsTheSameTextureAndAChangeMakesANewOne) {
  StartDisplayMode();
  Ptr<CStaticTexture> ptex = MakeTexture(32, 32, TXF_RGB8, TXF_MIPMAPS, Pattern(32, 32));
  const INDEX h = ptex->GetHandle();
  rgfxClearCalls();
  ptex->Upload();
  EXPECT_TRUE(rgfxCallsOf("_gfxCreateTexture").empty());
  EXPECT_TRUE(rgfxCallsOf("_gfxDeleteTexture").empty());
  EXPECT_EQ(ptex->GetHandle(), h);
  // Another quality asks the back-end for another format, so the old texture cannot be refilled:
  // it is deleted and one new texture is created.
  tex_iQuality = 1;
  ptex->Upload();
  EXPECT_EQ(rgfxCallTexts({"_gfxDeleteTexture"}),
            std::vector<std::string>{"_gfxDeleteTexture(" + std::to_string(h) + ")"});
  EXPECT_EQ(rgfxCallsOf("_gfxCreateTexture").size(), 1u);
}

TEST_F(TexBase, ReleaseFreesTheContentAfterUploadAndResidencyBuild) {
  StartDisplayMode();
  Ptr<CStaticTexture> ptex = MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS, Pattern(16, 16));
  // The flag is set on the field directly, because Prepare strips TXF_RELEASE from the flags it is
  // given.
  ptex->tx_ulFlags |= TXF_RELEASE;
  ptex->Upload();
  EXPECT_NE(ptex->tx_hTexture, 0);
  EXPECT_EQ(ptex->tx_aubContent.Count(), 0);
  // The release happens once: the flag goes away together with the content.
  EXPECT_EQ(ptex->GetFlags() & TXF_RELEASE, 0u);
  Ptr<CStaticTexture> ptexR = MakeTexture(16, 16, TXF_RGBA8, TXF_MIPMAPS | TXF_RESIDENT, Pattern(16, 16));
  ptexR->tx_ulFlags |= TXF_RELEASE;
  // Building the resident copy also triggers the release, before any upload, since the pixels now
  // live in tx_pulResident.
  ptexR->MakeResident();
  EXPECT_NE(ptexR->tx_pulResident, nullptr);
  EXPECT_EQ(ptexR->tx_aubContent.Count(), 0);
  // The next upload comes from the resident copy.
  ptexR->Upload();
  EXPECT_EQ(
      rgfxCallsOf("_gfxUploadTexture").back().gc_strArgs.find(", ptr, 221, 0, 15, 0, 0") != std::string::npos,
      true);
}

TEST_F(TexBase, NoBackEndOrNoContentUploadsNothing) {
  Ptr<CStaticTexture> ptex = MakeTexture(16, 16, TXF_RGBA8, 0, Pattern(16, 16));
  EXPECT_EQ(ptex->GetHandle(), 0);  // the do-nothing back-end is installed
  StartDisplayMode();
  // The recorder is running now, so the missing content is the only reason left for a zero handle.
  // The first texture must not be asked again here, as it has content and would create one.
  CStaticTexture texEmpty;
  texEmpty.Prepare(16, 16, TXF_RGBA8, 0);
  EXPECT_EQ(texEmpty.GetHandle(), 0);
  EXPECT_TRUE(rgfxCallsOf("_gfxCreateTexture").empty());
}

TEST_F(TexBase, AnAcquiredTextureTakesTheBackEndsFactsAndNeverDeletesIt) {
  StartDisplayMode();
  // Height 0 makes this a cube map on the back-end, which Acquire must turn into a 32x32 texture
  // with TXF_CUBEMAP set.
  const SLONG h = _gfxCreateTexture(32, 0, 0, TRUE, GFX_RGBcA);
  CStaticTexture tex;
  tex.Acquire(h);
  EXPECT_EQ(tex.GetWidth(), 32);
  EXPECT_EQ(tex.GetHeight(), 32);
  EXPECT_EQ(tex.GetFormat(), TXF_RGBcA);
  EXPECT_EQ(tex.GetFlags(), TXF_MIPMAPS | TXF_CUBEMAP | TXF_ACQUIRED);
  EXPECT_EQ(tex.GetHandle(), h);
  rgfxClearCalls();
  tex.Unbind();
  EXPECT_EQ(tex.tx_hTexture, 0);
  // Unbind dropped the handle, so it is acquired again to check that Clear leaves the back-end's
  // texture alone too.
  tex.Acquire(h);
  tex.Clear();
  EXPECT_TRUE(rgfxCallsOf("_gfxDeleteTexture").empty());
  // The test created this handle and an acquired texture never owns it, so the test deletes it.
  _gfxDeleteTexture(h);
}

TEST_F(TexBase, PackingKeepsLevelZeroAndUnpackingRebuildsTheChain) {
  // sqBpp is the bytes per pixel that go into packing: 3 for opaque formats, 4 with alpha, and 0
  // for DXT content, which is packed whole with its mipmaps.
  struct Case {
    TexFormat eFormat;
    ULONG ulFlags;
    SQUAD sqBpp;
  } acase[] = {
      {TXF_RGB8, TXF_MIPMAPS, 3},  {TXF_RGBA8, 0, 4},           {TXF_RGB8, TXF_CUBEMAP | TXF_MIPMAPS, 3},
      {TXF_RGBA4, TXF_CUBEMAP, 4}, {TXF_RGBAc, TXF_MIPMAPS, 0}, {TXF_RGBc, TXF_CUBEMAP, 0}};
  for (const Case& c : acase) {
    SCOPED_TRACE(testing::Message() << c.eFormat << " flags " << c.ulFlags);
    const INDEX ctFaces = (c.ulFlags & TXF_CUBEMAP) ? 6 : 1;
    std::vector<ULONG> aul = Pattern(32, 32, ctFaces, TRUE);
    if (c.sqBpp == 3) {
      for (ULONG& ul : aul) ul |= 0xFF000000u;  // opaque formats keep no alpha when packed
    }
    Ptr<CStaticTexture> ptex = MakeTexture(32, 32, c.eFormat, c.ulFlags, aul);
    // The copy is taken before PackContent, which replaces the content with the packed stream.
    const std::vector<UBYTE> aubUnpacked(ptex->tx_aubContent.sa_Array,
                                         ptex->tx_aubContent.sa_Array + ptex->tx_aubContent.Count());
    ASSERT_EQ(SQUAD(aubUnpacked.size()), ptex->GetUnpackedBytes());
    // For pixels only level 0 of each face counts: the TXF_RGB8 cube map gives 32 * 32 * 3 * 6 =
    // 18432 bytes, with or without mipmaps.
    EXPECT_EQ(ptex->GetPackSourceBytes(),
              c.sqBpp == 0 ? ptex->GetUnpackedBytes() : 32 * 32 * c.sqBpp * ctFaces);
    ASSERT_TRUE(ptex->PackContent());
    EXPECT_NE(ptex->GetFlags() & TXF_PACKED, 0u);
    UBYTE* pub = ptex->UnpackContent();
    ASSERT_NE(pub, nullptr);
    // DXT content passes byte for byte; pixels come back as level 0 plus rebuilt mipmaps.
    EXPECT_EQ(std::memcmp(pub, aubUnpacked.data(), aubUnpacked.size()), 0);
    // UnpackContent hands over a new buffer that the caller must free with memFree.
    memFree(pub);
  }
}

TEST_F(TexBase, UnpackingRefusesAStreamOfAnotherLength) {
  Ptr<CStaticTexture> ptex = MakeTexture(16, 16, TXF_RGBA8, 0, Pattern(16, 16));
  ASSERT_TRUE(ptex->PackContent());
  // The same stream for a texture that expects more, or less.
  for (PIX w : {32, 8}) {
    // The stream unpacks to 16 * 16 * 4 = 1024 bytes, while these textures expect 2048 and 512.
    // TXF_PACKED is set by hand below because Prepare would strip it.
    CStaticTexture tex;
    tex.Prepare(w, 16, TXF_RGBA8, 0);
    tex.tx_aubContent = ptex->tx_aubContent;
    tex.tx_ulFlags |= TXF_PACKED;
    EXPECT_EQ(tex.UnpackContent(), nullptr) << w;
    // The same mismatch is an exception here, where UnpackContent just returns null.
    EXPECT_THROW(tex.CheckContent_t("x.tex"), CFileException) << w;
  }
}

TEST_F(TexBase, ResidentCopyOfDxtContentDecodesLevelZeroAndRebuildsMipmaps) {
  const std::vector<ULONG> aul(64 * 64, 0xFF0000FFu);  // blue is exact in 5:6:5
  Ptr<CStaticTexture> ptex = MakeTexture(64, 64, TXF_RGBc, TXF_MIPMAPS, aul);
  ASSERT_EQ(ptex->GetFormat(), TXF_RGBc);
  const ULONG* pul = ptex->GetContent(TRUE);
  ASSERT_NE(pul, nullptr);
  // The count covers the whole chain of 5461 pixels, so rebuilt mipmaps are checked as well as the
  // decoded level 0.
  const SQUAD ct = texGetMipmapOffset(16, 64, 64, 1, GFX_RGBA8) / 4;
  for (SQUAD i = 0; i < ct; i++) ASSERT_EQ(pul[i], 0xFF0000FFu) << i;
  EXPECT_EQ(ptex->GetFlags() & TXF_MODIFIED, 0u);
  // Asking with FALSE means the caller may write to the pixels, so the texture is marked modified
  // at once; the read with TRUE left the flag clear.
  ptex->GetContent(FALSE);
  EXPECT_NE(ptex->GetFlags() & TXF_MODIFIED, 0u);
}

TEST_F(TexBase, ModifiedResidentPixelsReplaceTheCopyAndRebuildItsMipmaps) {
  Ptr<CStaticTexture> ptex = MakeTexture(8, 8, TXF_RGBA8, TXF_MIPMAPS, Pattern(8, 8));
  // Marks the resident copy as modified, so the SetContent below goes to that copy and drops the
  // stored content.
  ptex->GetContent(FALSE);
  std::vector<ULONG> aul(size_t(texGetMipmapOffset(16, 8, 8, 1, GFX_RGBA8) / 4), 0);
  // Only level 0 is filled. The 21 pixels after it stay 0, so grey found in lower levels can only
  // come from the rebuild.
  for (INDEX i = 0; i < 64; i++) aul[i] = 0xFF808080u;
  ptex->SetContent(aul.data());
  EXPECT_EQ(ptex->tx_aubContent.Count(), 0);
  EXPECT_EQ(ptex->tx_pulResident[64], 0xFF808080u);  // level 1
  EXPECT_EQ(ptex->tx_pulResident[84], 0xFF808080u);  // level 3, 1x1
  // Writing rebuilds the content from the resident copy.
  ptex->mdPreWrite();
  EXPECT_EQ(ptex->GetFlags() & TXF_MODIFIED, 0u);
  UBYTE* pub = ptex->UnpackContent();
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(reinterpret_cast<ULONG*>(pub)[0], 0xFF808080u);
  memFree(pub);
}

// A DXT1 block whose first endpoint is greater than its second has four colours; otherwise it has
// three and a transparent one. If tinting changed that order, the block's indices would pick
// different colours or turn transparent.
TEST_F(TexBase, ColorizingMipLevelsKeepsEveryDxt1BlockInItsMode) {
  // Every pair of endpoints a few steps apart, in either order, tinted at every level size.
  std::vector<UBYTE> aubChain(size_t(texGetMipmapOffset(16, 64, 64, 1, GFX_RGBc)));
  ULONG ulSeed = 12345;
  for (size_t i = 0; i < aubChain.size(); i++) {
    // The bytes come from a fixed seed, so a failure repeats. They are taken from the higher bits,
    // because the low bits of such a generator repeat after few steps.
    ulSeed = ulSeed * 1103515245u + 12345u;
    aubChain[i] = UBYTE(ulSeed >> 16);
  }
  std::vector<UBYTE> aubTinted(aubChain.size());
  texColorizeMipmaps(aubChain.data(), aubTinted.data(), 64, 64, FALSE, GFX_RGBc);
  const SQUAD sqLevel0 = texGetMipmapOffset(1, 64, 64, 1, GFX_RGBc);
  EXPECT_EQ(std::memcmp(aubChain.data(), aubTinted.data(), size_t(sqLevel0)), 0);  // level 0 untouched
  INDEX ctChecked = 0;
  // Each TXF_RGBc block is 8 bytes and starts with its two endpoints, low byte first. Level 0
  // fills the first 2048 bytes and is skipped.
  for (size_t b = size_t(sqLevel0); b < aubChain.size(); b += 8) {
    auto C = [](const UBYTE* p, INDEX i) { return UWORD(p[2 * i] | (p[2 * i + 1] << 8)); };
    const BOOL bFourBefore = C(&aubChain[b], 0) > C(&aubChain[b], 1);
    const BOOL bFourAfter = C(&aubTinted[b], 0) > C(&aubTinted[b], 1);
    EXPECT_EQ(bFourBefore, bFourAfter) << b;
    ctChecked++;
  }
  // Guards against a loop that checked nothing; the levels from 32x32 down to 1x1 hold 64 + 16 + 4
  // + 1 + 1 + 1 = 87 blocks.
  EXPECT_GT(ctChecked, 20);
}

TEST_F(TexBase, ColorizingTintsEachLevelBelowTheTopByItsSize) {
  std::vector<ULONG> aul(size_t(texGetMipmapOffset(16, 64, 64, 1, GFX_RGBA8) / 4), 0xFF000000u);
  // Source and destination are the same buffer, so tinting in place is covered too.
  texColorizeMipmaps(reinterpret_cast<UBYTE*>(aul.data()), reinterpret_cast<UBYTE*>(aul.data()), 64, 64,
                     FALSE, GFX_RGBA8);
  EXPECT_EQ(aul[0], 0xFF000000u);
  // 32 x 32 blue, 16 x 16 dark red, ..., 2 x 2 white, 1 x 1 black.
  const struct {
    // Offsets count pixels from the start of the chain: 4096 is the first of 32x32, 5120 of 16x16,
    // 5456 of 2x2, and 5460 is the single last pixel.
    size_t iOffset;
    COLOR colTint;
  } acase[] = {{4096, 0xFF0000FFu},
               {4096 + 1024, 0xFF7F0000u},
               {4096 + 1024 + 256 + 64 + 16, 0xFFFFFFFFu},
               {4096 + 1024 + 256 + 64 + 16 + 4, 0xFF000000u}};
  for (const auto& c : acase) EXPECT_EQ(aul[c.iOffset], colLerpL(0xFF000000u, c.colTint, 192)) << c.iOffset;
}

}  // namespace
}  // namespace textest
