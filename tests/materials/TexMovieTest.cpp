// Movie textures: two back-end textures made by Prepare, each frame uploaded into the one not
// shown, nothing without textures, display-mode changes and sizes; and a movie made here played
// through a movie channel into a movie texture drawn on a quad on the software back-end.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TexTestSupport.h"
#include "graphics/DrawUtil.h"
#include "materials/ColorTexture.h"
#include "materials/MovieTexture.h"
#include "media/MediaDeclarationUnits.h"
#include "media/Movie.h"
#include "tests/support/OgvWriter.h"

namespace textest {
namespace {

namespace fs = std::filesystem;

void DeclareMovieTextureTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  mdDeclareMovieTexture();
  mdDeclareColorTexture();
  mdModuleDeclareEnd();
}

// A frame record over flat planes of one luma and neutral chroma.
struct CFlatFrame {
  std::vector<UBYTE> ff_aubY, ff_aubUV;
  HeaderYV12 ff_hy;
  CFlatFrame(PIX w, PIX h, UBYTE ubLuma)
      : ff_aubY(size_t(w) * size_t(h), ubLuma), ff_aubUV(size_t((w + 1) / 2) * size_t((h + 1) / 2), 128) {
    ff_hy = {ff_aubY.data(), ff_aubUV.data(), ff_aubUV.data(), w, (w + 1) / 2};
  }
};

class TexMovie : public CTexFixture {
 protected:
  void SetUp() override {
    CTexFixture::SetUp();
    DeclareMovieTextureTypes();
    StartDisplayMode();
  }
  // The handle of each upload of a YV12 frame, in order.
  static std::vector<INDEX> FrameHandles() {
    std::vector<INDEX> ah;
    for (const CGfxCall& gc : rgfxCallsOf("_gfxUploadTexture")) {
      if (gc.gc_strArgs.find(", 239, 0, 15, 0, 0") != std::string::npos)
        ah.push_back(std::stoi(gc.gc_strArgs));
    }
    return ah;
  }
};

TEST_F(TexMovie, PrepareMakesTwoYuvTexturesAndEachUpdateFillsTheOneNotShown) {
  Ptr<CMovieTexture> ptx(new CMovieTexture);
  CFlatFrame ff(64, 48, 100);
  // Before Prepare there is nothing to upload into.
  ptx->Update(&ff.ff_hy);
  EXPECT_TRUE(rgfxCalls().empty());
  EXPECT_EQ(ptx->GetHandle(), 0);
  ptx->Prepare(64, 48);
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{"_gfxCreateTexture(64, 48, 1, 0, 232)",
                                                       "_gfxCreateTexture(64, 48, 1, 0, 232)"}));
  const INDEX hFirst = ptx->GetHandle();
  ASSERT_NE(hFirst, 0);
  rgfxClearCalls();
  ptx->Update(&ff.ff_hy);
  const INDEX hSecond = ptx->GetHandle();
  EXPECT_NE(hSecond, hFirst);
  ptx->Update(&ff.ff_hy);
  EXPECT_EQ(ptx->GetHandle(), hFirst);  // two updates return to the first
  ptx->Update(nullptr);
  EXPECT_EQ(ptx->GetHandle(), hFirst);
  EXPECT_EQ(FrameHandles(), (std::vector<INDEX>{hSecond, hFirst}));
  // The record reaches the back-end unchanged: the recorder read the planes through it.
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxUploadTexture");
  ASSERT_EQ(agc.size(), size_t(2));
  ASSERT_EQ(agc[0].gc_aaubData.size(), size_t(3));
  EXPECT_EQ(agc[0].gc_aaubData[0], ff.ff_aubY);
  EXPECT_EQ(agc[0].gc_aaubData[2], ff.ff_aubUV);
}

TEST_F(TexMovie, ItAnswersAsAFrameOfItsSize) {
  Ptr<CMovieTexture> ptx(new CMovieTexture);
  ptx->Prepare(100, 64);
  ptx->SetWrapping(GFX_REPEAT, GFX_REPEAT);
  ptx->SetBorderColor(0xFFFFFFFF);
  GfxTexWrap eU, eV;
  ptx->GetWrapping(eU, eV);
  EXPECT_EQ(eU, GFX_CLAMP);
  EXPECT_EQ(eV, GFX_CLAMP);
  EXPECT_EQ(ptx->GetWrappingU(), GFX_CLAMP);
  EXPECT_EQ(ptx->GetBorderColor(), 0u);
  EXPECT_EQ(ptx->GetFormat(), TXF_YV12);
  EXPECT_EQ(ptx->GetSize(), 100 * 64 * 4);
  EXPECT_EQ(ptx->GetWidth(), 100);
  EXPECT_EQ(ptx->GetHeight(), 64);
  EXPECT_TRUE(ptx->IsRectangle());
  EXPECT_EQ(ptx->GetFlags(), 0u);
  EXPECT_FALSE(ptx->HasMipmaps() || ptx->HasAlpha() || ptx->IsCubeMap() || ptx->IsLightMap() ||
               ptx->IsConstant() || ptx->IsResident());
  EXPECT_EQ(ptx->GetContent(TRUE), nullptr);
  EXPECT_TRUE(ptx->Reload(TRUE));
  ptx->Prepare(64, 32);
  EXPECT_FALSE(ptx->IsRectangle());
  // A colour texture of a movie has no pixels to wash.
  Ptr<CColorTexture> ptxc(new CColorTexture);
  ptxc->txc_ptxTexture = ptx.Get();
  ptxc->mdPostChange(CMetaPointer(nullptr, &ptxc->txc_ptxTexture));
  conBeginCapture();
  EXPECT_EQ(ptxc->GetContent(TRUE), nullptr);
  EXPECT_EQ(CountOf(EndCapture(), "its source has no pixels"), 1);
}

TEST_F(TexMovie, WithoutAPictureOrBackEndTexturesItMakesAndUploadsNothing) {
  CFlatFrame ff(16, 16, 50);
  const struct {
    PIX w, h;
    BOOL bFail;
  } acase[] = {{0, 48, FALSE}, {64, 0, FALSE}, {-4, 16, FALSE}, {16, 16, TRUE}};
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.bFail ? " failing" : ""));
    rgfxConfig().rgc_bFailTextures = c.bFail;
    rgfxClearCalls();
    Ptr<CMovieTexture> ptx(new CMovieTexture);
    ptx->Prepare(c.w, c.h);
    ptx->Update(&ff.ff_hy);
    EXPECT_EQ(ptx->GetHandle(), 0);
    EXPECT_TRUE(rgfxCallsOf("_gfxUploadTexture").empty());
    EXPECT_EQ(rgfxCallsOf("_gfxCreateTexture").size(), size_t(c.bFail ? 2 : 0));
  }
  rgfxConfig().rgc_bFailTextures = FALSE;
}

TEST_F(TexMovie, DisplayModeChangesAndNewSizesRemakeBothTextures) {
  // The movie texture's calls among the layer's own textures: creations of GFX_YUV textures,
  // deletions of its handles.
  auto Created = [] {
    std::vector<std::string> astr;
    for (const std::string& str : rgfxCallTexts({"_gfxCreateTexture"})) {
      if (str.find(", 232)") != std::string::npos) astr.push_back(str);
    }
    return astr;
  };
  auto Deleted = [](const INDEX ah[2]) {
    INDEX ct = 0;
    for (const std::string& str : rgfxCallTexts({"_gfxDeleteTexture"})) {
      ct += str == "_gfxDeleteTexture(" + std::to_string(ah[0]) + ")" ||
            str == "_gfxDeleteTexture(" + std::to_string(ah[1]) + ")";
    }
    return ct;
  };
  Ptr<CMovieTexture> ptx(new CMovieTexture);
  ptx->Prepare(32, 32);
  CFlatFrame ff(32, 32, 60);
  ptx->Update(&ff.ff_hy);
  // Stopping the display mode drops both; starting one makes them again.
  INDEX ah[2] = {ptx->mt_ahTextures[0], ptx->mt_ahTextures[1]};
  rgfxClearCalls();
  gfxStopDisplayMode();
  EXPECT_EQ(Deleted(ah), 2);
  EXPECT_EQ(ptx->GetHandle(), 0);
  rgfxClearCalls();
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  const std::vector<std::string> astr32 = {"_gfxCreateTexture(32, 32, 1, 0, 232)",
                                           "_gfxCreateTexture(32, 32, 1, 0, 232)"};
  EXPECT_EQ(Created(), astr32);
  EXPECT_NE(ptx->GetHandle(), 0);
  // A movie of another size: its frames go into textures of its size, never into the old ones.
  ah[0] = ptx->mt_ahTextures[0];
  ah[1] = ptx->mt_ahTextures[1];
  rgfxClearCalls();
  ptx->Prepare(16, 8);
  EXPECT_EQ(Deleted(ah), 2);
  EXPECT_EQ(Created(), (std::vector<std::string>{"_gfxCreateTexture(16, 8, 1, 0, 232)",
                                                 "_gfxCreateTexture(16, 8, 1, 0, 232)"}));
  // The same size again keeps them.
  rgfxClearCalls();
  ptx->Prepare(16, 8);
  EXPECT_TRUE(rgfxCalls().empty());
  // Clearing deletes both and forgets the size.
  ah[0] = ptx->mt_ahTextures[0];
  ah[1] = ptx->mt_ahTextures[1];
  ptx->Clear();
  EXPECT_EQ(Deleted(ah), 2);
  EXPECT_EQ(ptx->GetWidth(), 0);
  EXPECT_EQ(ptx->GetHandle(), 0);
  ptx->Upload();
  EXPECT_TRUE(Created().empty());
}

// ---- A movie on the software back-end ----

DOUBLE _tmMovie = 0;  // the movies' clock in these tests
DOUBLE MovieClock() { return _tmMovie; }

class TexMovieSoftware : public ::testing::Test {
 protected:
  CScratchFolder tms_sf{"texmovie"};
  void SetUp() override {
    ASSERT_FALSE(tms_sf.GetPath().empty());
    corResetForTests();
    DeclareTextureTypes();
    DeclareMovieTextureTypes();
    mdModuleDeclareBeg("Engine");
    if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
    mdDeclareMovieFeeder();
    mdDeclareMovieSound();
    mdDeclareMovieSoundFeeder();
    mdDeclareBaseMovie();
    mdModuleDeclareEnd();
    fs::create_directories(tms_sf.GetPath() + "/Bin");
    fs::copy_file(DROVANE_GFX_SOFTWARE_MODULE, tms_sf.GetPath() + "/Bin/GfxSoftware.module");
    ASSERT_EQ(symlink(DROVANE_MOVIE_THEORA_MODULE, (tms_sf.GetPath() + "/Bin/MovieTheora.module").c_str()),
              0);
    corSetApplicationRoot(tms_sf.GetPath().c_str());
    gfxLoadAPIModule(GFX_API_NULL);
    gfxStartDisplayMode_t(GFX_API_SWR, 64, 48, 0, 0, 0);
    _tmMovie = 500.0;
    mov_pfnRealTime = &MovieClock;
  }
  void TearDown() override {
    resFreeUnusedStock();
    gfxStopDisplayMode();
    gfxLoadAPIModule(GFX_API_NULL);
    char ach[4096];
    if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
    corResetForTests();
  }
  // The movie texture drawn over the whole draw port, as the frame store's grab shows it.
  static std::vector<ULONG> Draw(CTexture* ptx) {
    CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
    _gfxDisableBlend();
    gfuConstantColor(0xFFFFFFFF);
    gfuClear(0xFFFF00FF);
    gfuCurrentTexture(0, ptx, TBT_DEFAULT);
    const FLOAT afPos[12] = {0, 0, 0, 0, 48, 0, 64, 48, 0, 64, 0, 0};
    const FLOAT afTex[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    gfuUseSimpleShader(GFU_SHD_POS_TEX);
    _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
    _gfxBindVertexArray(2, afTex, GFX_FLOAT2, 32, 0);
    _gfxDrawVertices(GFX_QUADS, 1, 0);
    _gfxUnbindVertexBuffers();
    _gfxBindTexture(0, 0);
    SLONG w = 0, h = 0;
    ULONG* pul = gfxGrabContent(w, h);
    std::vector<ULONG> aul;
    if (pul != nullptr) aul.assign(pul, pul + size_t(w) * size_t(h));
    memFree(pul);
    return aul;
  }
};

// The grey that the YV12 conversion makes of a luma with neutral chroma.
ULONG Grey(INDEX iLuma) {
  const SLONG c = std::clamp((298 * (SLONG(iLuma) - 16) + 128) >> 8, SLONG(0), SLONG(255));
  return 0xFF000000u | ULONG(c) * 0x010101u;
}

::testing::AssertionResult AllNear(const std::vector<ULONG>& aul, ULONG ulExpected, ULONG ulTolerance) {
  if (aul.empty()) return ::testing::AssertionFailure() << "nothing was grabbed";
  for (size_t i = 0; i < aul.size(); i++) {
    for (int iShift = 0; iShift < 32; iShift += 8) {
      const SLONG a = SLONG((aul[i] >> iShift) & 255), e = SLONG((ulExpected >> iShift) & 255);
      if (std::abs(a - e) > SLONG(ulTolerance)) {
        return ::testing::AssertionFailure()
               << "pixel " << i << " is " << std::hex << aul[i] << ", not near " << ulExpected;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(TexMovieSoftware, AMoviesFlatFramesShowAsTheirGreyFrameAfterFrameAtItsRate) {
  ASSERT_TRUE(movStartDecoderModule());
  ASSERT_TRUE(tms_sf.Write("Content/Greys.ogv", ogvMakeMovie(COgvSpec::Frames(16))));
  Ptr<CBaseMovie> pbm =
      static_cast<CBaseMovie*>(resObtainResource_t(CBaseMovie::md_pdtDataType, "Content/Greys.ogv"));
  ASSERT_NE(pbm.Get(), nullptr);
  Ptr<CMovieTexture> ptx(new CMovieTexture);
  CMovieSyncList list;
  CMovieChannel mc;
  mc.InitializeChannel(&list, pbm, ptx, nullptr, FALSE);
  ASSERT_EQ(ptx->GetWidth(), 64);
  ASSERT_EQ(ptx->GetHeight(), 48);
  mc.PlayMovie(0);
  // 16 frames a second: half way to the next frame the picture stays, then the next one shows.
  // Every pixel of the quad is the frame's grey (the encoder keeps a flat luma within 2).
  for (INDEX i = 0; i < 16; i++) {
    SCOPED_TRACE(i);
    if (i > 0) {
      _tmMovie += 1.0 / 32;
      list.UpdateList();
      EXPECT_TRUE(AllNear(Draw(ptx), Grey(16 + 12 * (i - 1)), 3));
      _tmMovie += 1.0 / 32;
      list.UpdateList();
    }
    ASSERT_EQ(mc.GetFrameIndex(), i);
    EXPECT_TRUE(AllNear(Draw(ptx), Grey(16 + 12 * i), 3));
  }
  _tmMovie += 1.0 / 16;
  list.UpdateList();
  EXPECT_TRUE(mc.IsMovieStoped());
  // The last frame stays on the texture until the channel lets it go.
  EXPECT_TRUE(AllNear(Draw(ptx), Grey(16 + 12 * 15), 3));
}

}  // namespace
}  // namespace textest
