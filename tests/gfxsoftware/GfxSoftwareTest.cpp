// Tests of the software graphics back-end module: display modes started on it, every kind of
// drawing through the layer read back from the frame store and by grabs, textures of every
// uncompressed format, queries, render to texture, scaled copies, switching back-ends, damaged
// meshes and textures; and the host's test card as a user runs it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "graphics/DrawUtil.h"
#include "graphics/Graphics.h"
#include "tests/support/ScratchFolder.h"

namespace swrtest {
namespace {

using namespace DrovaneEngine;
namespace fs = std::filesystem;

typedef const ULONG* (*GetFrameFunction)(SLONG*, SLONG*, SLONG*);
typedef void (*SetFrameCapFunction)(BOOL);

ULONG Channel(ULONG ul, int iShift) { return (ul >> iShift) & 255; }
// Every channel within a tolerance.
::testing::AssertionResult Near(ULONG ulActual, ULONG ulExpected, ULONG ulTolerance) {
  for (int iShift = 0; iShift < 32; iShift += 8) {
    const ULONG a = Channel(ulActual, iShift), e = Channel(ulExpected, iShift);
    if ((a > e ? a - e : e - a) > ulTolerance) {
      return ::testing::AssertionFailure() << std::hex << ulActual << " is not near " << ulExpected;
    }
  }
  return ::testing::AssertionSuccess();
}

class GfxSoftwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    ASSERT_FALSE(m_sf.GetPath().empty());
    fs::create_directories(m_sf.GetPath() + "/Bin");
    fs::copy_file(DROVANE_GFX_SOFTWARE_MODULE, m_sf.GetPath() + "/Bin/GfxSoftware.module");
    corSetApplicationRoot(m_sf.GetPath().c_str());
    Start(64, 48);
  }
  void TearDown() override {
    gfxStopDisplayMode();
    gfxLoadAPIModule(GFX_API_NULL);
    corSetApplicationRoot(GFX_SOFTWARE_TEST_ROOT);
    corResetForTests();
  }
  void Start(SLONG w, SLONG h) {
    try {
      gfxStartDisplayMode_t(GFX_API_SWR, w, h, 0, 0, 0);
    } catch (const CException& ex) {
      FAIL() << ex.GetDescription();
    }
    const std::string strModule = m_sf.GetPath() + "/Bin/GfxSoftware.module";
    void* pvModule = dlopen(strModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(pvModule, nullptr);
    m_pGetFrame = reinterpret_cast<GetFrameFunction>(dlsym(pvModule, "swrGetPresentedFrame"));
    auto pSetCap = reinterpret_cast<SetFrameCapFunction>(dlsym(pvModule, "swrSetFrameCap"));
    ASSERT_NE(m_pGetFrame, nullptr);
    ASSERT_NE(pSetCap, nullptr);
    pSetCap(FALSE);
    dlclose(pvModule);
  }
  CDrawPort* Port() const { return _gfx_pwcCommon->cv_pdpDrawPort; }
  // The current draw port's pixels.
  std::vector<ULONG> Grab() {
    SLONG w = 0, h = 0;
    ULONG* pul = gfxGrabContent(w, h);
    std::vector<ULONG> aul;
    if (pul != nullptr) aul.assign(pul, pul + size_t(w) * size_t(h));
    memFree(pul);
    return aul;
  }
  // Draws one quad of the simple shader over a rectangle of the current draw port.
  void Quad(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, GfuSimpleShader eShader) {
    const FLOAT afPos[12] = {x0, y0, 0, x0, y1, 0, x1, y1, 0, x1, y0, 0};
    const FLOAT afTex[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    gfuUseSimpleShader(eShader);
    _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
    _gfxBindVertexArray(2, afTex, GFX_FLOAT2, 32, 0);
    _gfxDrawVertices(GFX_QUADS, 1, 0);
    _gfxUnbindVertexBuffers();
  }

  CScratchFolder m_sf{"drovane_swr_"};
  GetFrameFunction m_pGetFrame = nullptr;
};

TEST_F(GfxSoftwareTest, EverySlotIsFilledAndTheModuleReportsItself) {
  EXPECT_EQ(gfx_eCurrentAPI, GFX_API_SWR);
  for (INDEX i = 0; i < GFX_BACKEND_SLOT_COUNT; i++) {
    EXPECT_NE(*gfxGetSlotAddress(i), nullptr) << gfxGetSlotName(i);
  }
  EXPECT_EQ(gfx_pixMaxTextureSize, 4096);
  EXPECT_NE(gfx_ulFlags & GFXF_OCCLUSIONQUERIES, 0u);
  EXPECT_EQ(gfx_ulFlags & GFXF_HDR, 0u);
  EXPECT_NE(gfx_ulFlags & GFXF_COMPRESSION, 0u);
}

TEST_F(GfxSoftwareTest, ClearedFramesArePresentedIntoTheFrameStore) {
  for (COLOR col : {0xFF336699u, 0xFF102030u}) {
    {
      CCurrentDrawPort cdp(Port(), TRUE);
      gfuClear(col);
    }
    gfxSwapBuffers(_gfx_pwcCommon, 0);
  }
  SLONG w = 0, h = 0, ct = 0;
  const ULONG* pul = m_pGetFrame(&w, &h, &ct);
  ASSERT_NE(pul, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(ct, 2);
  for (SLONG i = 0; i < w * h; i++) ASSERT_EQ(pul[i] & 0xFFFFFF, 0x102030u) << i;
}

TEST_F(GfxSoftwareTest, GradientsAndGrabsRunFromTheTopRow) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuGradient3f(Box3f{0, 0, 0, 64, 48, 0}, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF);
  const std::vector<ULONG> aul = Grab();
  ASSERT_EQ(aul.size(), size_t(64 * 48));
  EXPECT_TRUE(Near(aul[0], 0xFFFF0000, 12));
  EXPECT_TRUE(Near(aul[63], 0xFF00FF00, 12));
  EXPECT_TRUE(Near(aul[47 * 64], 0xFF0000FF, 12));
  EXPECT_TRUE(Near(aul[47 * 64 + 63], 0xFFFFFFFF, 12));
  // A part of the draw port.
  _gfxCurrentDrawPort(Port());
  CCanvas* pcv = _gfx_pwcCommon;
  ULONG* pul = pcv->GetContent(60, 44, 4, 4);
  ASSERT_NE(pul, nullptr);
  EXPECT_TRUE(Near(pul[15], 0xFFFFFFFF, 12));
  memFree(pul);
}

TEST_F(GfxSoftwareTest, BlendingDepthAndColourMaskFollowTheState) {
  CCurrentDrawPort cdp(Port(), TRUE);
  gfuClear(0xFF204080);
  gfuConstantColor(0x80FFFFFF);
  // Translucent: halfway towards white.
  gfuBlendType(GFU_BT_TRANSLUCENT);
  Quad(0, 0, 8, 8, GFU_SHD_POS);
  // Additive.
  gfuBlendType(GFU_BT_ADD);
  Quad(8, 0, 16, 8, GFU_SHD_POS);
  // Only the green channel written.
  _gfxDisableBlend();
  _gfxMaskColorChannel(FALSE, TRUE, FALSE, FALSE);
  gfuConstantColor(0xFF000000);
  Quad(16, 0, 24, 8, GFU_SHD_POS);
  _gfxMaskColorChannel(TRUE, TRUE, TRUE, TRUE);
  const std::vector<ULONG> aul = Grab();
  EXPECT_TRUE(Near(aul[4 * 64 + 4], 0xBF90A0C0, 1));  // alpha blends by the same factors
  EXPECT_TRUE(Near(aul[4 * 64 + 12], 0xFFFFFFFF, 0));
  EXPECT_EQ(aul[4 * 64 + 20] & 0x00FFFFFF, 0x00200080u);
}

TEST_F(GfxSoftwareTest, TexturesOfEveryUncompressedFormatAreSampled) {
  struct Case {
    GfxColorFormat eFormat;
    std::vector<UBYTE> aubTexels;  // two texels, left and right
    ULONG ulLeft, ulRight;
  };
  const Case aCases[] = {
      {GFX_RGBA8, {0x30, 0x20, 0x10, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}, 0x80102030, 0xFFFFFFFF},
      {GFX_RGB8, {0x30, 0x20, 0x10, 0x00, 0, 0, 0, 0}, 0xFF102030, 0xFF000000},
      {GFX_RGB5, {0x1F, 0x00, 0x00, 0x7C}, 0xFF0000FF, 0xFFFF0000},
      {GFX_RGB5A1, {0xE0, 0x83, 0x00, 0x00}, 0xFF00FF00, 0x00000000},
      {GFX_RGBA4, {0x0F, 0xF0, 0x00, 0x0F}, 0xFF0000FF, 0x00FF0000},
      {GFX_LA8, {0x80, 0xFF, 0x10, 0x40}, 0xFF808080, 0x40101010},
      {GFX_L8, {0x40, 0xC0}, 0xFF404040, 0xFFC0C0C0},
      {GFX_A8, {0x00, 0x80}, 0x00FFFFFF, 0x80FFFFFF},
  };
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  for (const Case& c : aCases) {
    const SLONG hTexture = _gfxCreateTexture(2, 1, 1, 0, c.eFormat);
    ASSERT_NE(hTexture, 0) << c.eFormat;
    _gfxUploadTexture(hTexture, c.aubTexels.data(), c.eFormat, 0, 15, 0, 0);
    _gfxBindTexture(0, hTexture);
    _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
    gfuClear(0);
    Quad(0, 0, 64, 48, GFU_SHD_POS_TEX);
    const std::vector<ULONG> aul = Grab();
    EXPECT_EQ(aul[20 * 64 + 10], c.ulLeft) << c.eFormat;
    EXPECT_EQ(aul[20 * 64 + 50], c.ulRight) << c.eFormat;
    _gfxBindTexture(0, 0);
    _gfxDeleteTexture(hTexture);
  }
}

TEST_F(GfxSoftwareTest, TexturesOutsideTheLimitsGetNoHandle) {
  EXPECT_EQ(_gfxCreateTexture(4097, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(4, 4097, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(0, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(-4, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(4, 4, 1, 0, GFX_YUV), 0);
  const SLONG h = _gfxCreateTexture(4096, 1, 1, 1, GFX_RGBA8);
  EXPECT_NE(h, 0);
  // Uploads without pixels, to a dead handle or in a format it does not take change nothing.
  _gfxUploadTexture(h, nullptr, GFX_RGBA8, 0, 15, 0, 0);
  const UBYTE aub[16] = {};
  _gfxUploadTexture(h + 100, aub, GFX_RGBA8, 0, 15, 0, 0);
  _gfxUploadTexture(h, aub, GFX_YUV, 0, 15, 0, 0);
  _gfxDeleteTexture(h);
  _gfxDeleteTexture(h);
}

TEST_F(GfxSoftwareTest, DxtTexturesDecodeTheirBlocksAndCompressWhatTheyAreGiven) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  auto Sample = [&](SLONG hTexture) {
    _gfxBindTexture(0, hTexture);
    _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
    gfuClear(0);
    Quad(0, 0, 64, 48, GFU_SHD_POS_TEX);
    const std::vector<ULONG> aul = Grab();
    _gfxBindTexture(0, 0);
    return std::make_pair(aul[20 * 64 + 10], aul[20 * 64 + 50]);
  };
  // Two DXT1 blocks side by side: red, then blue (each a one-colour four-colour block).
  const UBYTE aubBlocks[16] = {0x00, 0xF8, 0xFF, 0xF7, 0, 0, 0, 0, 0x1F, 0x00, 0x1E, 0x00, 0, 0, 0, 0};
  const SLONG h = _gfxCreateTexture(8, 4, 1, 0, GFX_RGBc);
  ASSERT_NE(h, 0);
  _gfxUploadTexture(h, aubBlocks, GFX_RGBc, 0, 15, 0, 0);
  EXPECT_EQ(Sample(h), std::make_pair(0xFFFF0000u, 0xFF0000FFu));
  _gfxDeleteTexture(h);
  // 32-bit data for a DXT5 texture goes through blocks: exact 5:6:5 colours and alpha stay.
  std::vector<ULONG> aulPixels(8 * 4);
  for (size_t i = 0; i < aulPixels.size(); i++) aulPixels[i] = (i % 8) < 4 ? 0x80FF0000u : 0xFF00FF00u;
  const SLONG h5 = _gfxCreateTexture(8, 4, 1, 0, GFX_RGBAc);
  ASSERT_NE(h5, 0);
  _gfxUploadTexture(h5, reinterpret_cast<const UBYTE*>(aulPixels.data()), GFX_RGBA8, 0, 15, 0, 0);
  const std::pair<ULONG, ULONG> pr = Sample(h5);
  EXPECT_EQ(pr.second, 0xFF00FF00u);
  EXPECT_EQ(pr.first & 0x00FFFFFFu, 0x00FF0000u);
  _gfxDeleteTexture(h5);
  // The back-end's compressor gives the blocks of the engine's encoder for the whole chain.
  std::vector<ULONG> aulChain(8 * 8 + 4 * 4 + 2 * 2 + 1);
  for (size_t i = 0; i < aulChain.size(); i++) aulChain[i] = 0xFF000000u | ULONG(i * 0x030507);
  std::vector<UBYTE> aubOut(16 * 4 + 16 * 3, 0xA5), aubEngine(aubOut.size(), 0xA5);
  _gfxCompressDXT(aulChain.data(), aubOut.data(), 8, 8, TRUE, GFX_RGBAc);
  dxtCompressChain(aulChain.data(), aubEngine.data(), 8, 8, GFX_RGBAc, TRUE);
  EXPECT_EQ(aubOut, aubEngine);
  EXPECT_NE(aubOut[0], 0xA5);
}

TEST_F(GfxSoftwareTest, QueriesCountThePixelsThatPass) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  _gfxIssueQueryBegin(3);
  Quad(2, 2, 12, 7, GFU_SHD_POS);
  _gfxIssueQueryEnd(3);
  SLONG slVisible = -1;
  EXPECT_TRUE(_gfxGetQueryResult(3, slVisible, TRUE));
  EXPECT_EQ(slVisible, 50);
  // Behind the depth already there: none pass.
  _gfxEnableDepthBuffer();
  _gfxDepthFunc(GFX_LESS);
  _gfxIssueQueryBegin(4);
  Quad(2, 2, 12, 7, GFU_SHD_POS);
  _gfxIssueQueryEnd(4);
  _gfxDepthRange(1.0f, 1.0f);
  _gfxIssueQueryBegin(5);
  Quad(2, 2, 12, 7, GFU_SHD_POS);
  _gfxIssueQueryEnd(5);
  _gfxGetQueryResult(5, slVisible, TRUE);
  EXPECT_EQ(slVisible, 0);
  _gfxDisableDepthBuffer();
  _gfxDepthRange(0.0f, 1.0f);
}

TEST_F(GfxSoftwareTest, RenderToTextureAndScaledCopies) {
  CTextureCanvas* ptc = gfxCreateTextureCanvas(8, 8, 0, GFX_RGBA8, GFX_D24S8);
  ASSERT_NE(ptc, nullptr);
  CDrawPort dpTexture = gfxGetCanvasDrawPort(ptc);
  {
    CCurrentDrawPort cdp(&dpTexture, TRUE);
    gfuClear(0xFFFF0000);
    _gfxDisableBlend();
    gfuConstantColor(0xFF00FF00);
    Quad(4, 0, 8, 8, GFU_SHD_POS);
  }
  {
    CCurrentDrawPort cdp(Port(), TRUE);
    _gfxDisableBlend();
    gfuConstantColor(0xFFFFFFFF);
    _gfxBindTexture(0, gfxGetTextureCanvasHandle(ptc));
    _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
    Quad(0, 0, 64, 48, GFU_SHD_POS_TEX);
    _gfxBindTexture(0, 0);
    const std::vector<ULONG> aul = Grab();
    EXPECT_EQ(aul[10 * 64 + 10], 0xFFFF0000u);
    EXPECT_EQ(aul[10 * 64 + 50], 0xFF00FF00u);
  }
  // A 4 × 4 checkerboard shrunk to 2 × 2 averages each block.
  CCanvas* pcvSource = gfxCreateRenderCanvas(4, 4, GFX_RGBA8, GFX_D24S8, 0);
  CCanvas* pcvTarget = gfxCreateRenderCanvas(2, 2, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcvSource, nullptr);
  ASSERT_NE(pcvTarget, nullptr);
  CDrawPort dpSource = gfxGetCanvasDrawPort(pcvSource);
  {
    CCurrentDrawPort cdp(&dpSource, TRUE);
    _gfxDisableBlend();
    gfuCheckerboard(1, 0xFFFFFFFF, 0xFF000000);
  }
  pcvSource->CopyContent(pcvTarget);
  CDrawPort dpTarget = gfxGetCanvasDrawPort(pcvTarget);
  {
    CCurrentDrawPort cdp(&dpTarget, TRUE);
    const std::vector<ULONG> aul = Grab();
    ASSERT_EQ(aul.size(), 4u);
    for (ULONG ul : aul) EXPECT_EQ(ul, 0xFF808080u);
  }
  // Enlarged back: each pixel repeated.
  pcvTarget->CopyContent(Box2l::Empty(), pcvSource, Box2l::Empty());
  {
    CCurrentDrawPort cdp(&dpSource, TRUE);
    for (ULONG ul : Grab()) EXPECT_EQ(ul, 0xFF808080u);
  }
  gfxDeleteCanvas(pcvSource);
  gfxDeleteCanvas(pcvTarget);
  gfxDeleteCanvas(ptc);
}

TEST_F(GfxSoftwareTest, SwitchingBackEndsAndSizes) {
  gfxStopDisplayMode();
  gfxStartDisplayMode_t(GFX_API_NULL, 64, 48, 0, 0, 0);
  EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
  gfxStopDisplayMode();
  Start(32, 16);
  {
    CCurrentDrawPort cdp(Port(), TRUE);
    gfuClear(0xFF0000FF);
  }
  gfxSwapBuffers(_gfx_pwcCommon, 0);
  SLONG w = 0, h = 0, ct = 0;
  const ULONG* pul = m_pGetFrame(&w, &h, &ct);
  ASSERT_NE(pul, nullptr);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(pul[32 * 16 - 1] & 0xFFFFFF, 0x0000FFu);
  // A size the back-end cannot take fails the start with the layer's message.
  gfxStopDisplayMode();
  try {
    gfxStartDisplayMode_t(GFX_API_SWR, 0, 16, 0, 0, 0);
    ADD_FAILURE() << "started";
  } catch (const CException& ex) {
    EXPECT_NE(std::string(ex.GetDescription()).find("GfxAPI error: "), std::string::npos);
  }
}

TEST_F(GfxSoftwareTest, DamagedMeshesDrawOnlyTheirSoundTriangles) {
  CCurrentDrawPort cdp(Port(), TRUE);
  gfuClear(0);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  const FLOAT nan = std::nanf("");
  const FLOAT afPos[18] = {0, 0, 0, 64, 0, 0, 64, 48, 0, 0, 48, 0, nan, nan, nan, 1e38f, -1e38f, 0};
  // Indices past the vertex count, a NaN vertex and a huge one.
  const UWORD auw[15] = {0, 1, 2, 0, 2, 9999, 4, 1, 2, 5, 0, 3, 0, 2, 3};
  gfuUseSimpleShader(GFU_SHD_POS);
  _gfxPolygonOffset(nan, 1e30f);  // a depth bias no depth can take
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 72, 0);
  _gfxIndexArray(auw, 15, GFX_UWORD);
  _gfxDrawIndices(GFX_TRIANGLES, 5, 6, 0);
  for (GfxPrimitive ePrim : {GFX_LINES, GFX_LINESTRIP, GFX_POINTS, GFX_TRISTRIP, GFX_TRIFAN, GFX_QUADS}) {
    _gfxDrawIndices(ePrim, 3, 6, 0);
  }
  _gfxDrawIndices(GFX_TRIANGLES, 1, 6, 100000);  // past the index array: refused
  _gfxUnbindVertexBuffers();
  _gfxPolygonOffset(0.0f, 0.0f);
  const std::vector<ULONG> aul = Grab();
  // The two sound triangles cover the port.
  EXPECT_EQ(aul[0], 0xFFFFFFFFu);
  EXPECT_EQ(aul[47 * 64 + 63], 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------------------------
// The host program.

struct CRun {
  int iStatus = -1;
  std::string strErr;
};

class GfxSoftwareHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_sf.GetPath().empty());
    fs::create_directories(m_sf.GetPath() + "/bin");
    fs::create_directories(m_sf.GetPath() + "/Bin");
    fs::copy_file(DROVANE_HOST_PROGRAM, m_sf.GetPath() + "/bin/drovane");
    fs::copy_file(DROVANE_GFX_SOFTWARE_MODULE, m_sf.GetPath() + "/Bin/GfxSoftware.module");
  }
  CRun Run(const std::vector<std::string>& astrArgs) {
    const std::string strDir = m_sf.GetPath();
    const pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(strDir.c_str()) != 0) _exit(120);
      if (!freopen("/dev/null", "w", stdout) || !freopen("err.txt", "w", stderr) ||
          !freopen("/dev/null", "r", stdin))
        _exit(121);
      const std::string strPath = strDir + "/bin/drovane";
      std::vector<char*> apch;
      apch.push_back(const_cast<char*>(strPath.c_str()));
      for (const std::string& str : astrArgs) apch.push_back(const_cast<char*>(str.c_str()));
      apch.push_back(nullptr);
      execv(strPath.c_str(), apch.data());
      _exit(122);
    }
    CRun r;
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    r.iStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    std::ifstream f(strDir + "/err.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    r.strErr = ss.str();
    return r;
  }
  CScratchFolder m_sf{"drovane_swrhost_"};
};

TEST_F(GfxSoftwareHostTest, TheTestCardScreenshotShowsEveryPart) {
  const CRun r = Run({"+gfxapi", "3", "--frames", "2", "--testcard", "--screenshot"});
  ASSERT_EQ(r.iStatus, 0) << r.strErr;
  std::ifstream f(m_sf.GetPath() + "/Temp/ScreenShots/SShot_0000.tga", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string str = ss.str();
  ASSERT_EQ(str.size(), size_t(18 + 640 * 480 * 3));
  const UBYTE* pub = reinterpret_cast<const UBYTE*>(str.data());
  EXPECT_EQ(pub[2], 2);  // uncompressed true colour
  EXPECT_EQ(pub[12] | (pub[13] << 8), 640);
  EXPECT_EQ(pub[14] | (pub[15] << 8), 480);
  EXPECT_EQ(pub[16], 24);
  const bool bTopDown = (pub[17] & 0x20) != 0;
  auto pixel = [&](SLONG x, SLONG y) {
    const SLONG row = bTopDown ? y : 479 - y;
    const UBYTE* p = pub + 18 + (row * 640 + x) * 3;
    return ULONG(0xFF000000) | (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
  };
  // Checkerboard: 16-pixel cells, white first.
  EXPECT_EQ(pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(15, 15), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(16, 0), 0xFF000000u);
  EXPECT_EQ(pixel(0, 16), 0xFF000000u);
  EXPECT_EQ(pixel(319, 479), 0xFFFFFFFFu);
  // Gradient corners.
  EXPECT_TRUE(Near(pixel(320, 0), 0xFFFF0000, 8));
  EXPECT_TRUE(Near(pixel(639, 0), 0xFF00FF00, 8));
  EXPECT_TRUE(Near(pixel(320, 239), 0xFF0000FF, 8));
  EXPECT_TRUE(Near(pixel(639, 239), 0xFFFFFFFF, 8));
  // The dark blue quarter: its corners clear, white text and a yellow disc inside.
  for (auto [x, y] : {std::pair{320, 240}, std::pair{639, 240}, std::pair{320, 479}, std::pair{639, 479}}) {
    EXPECT_EQ(pixel(x, y), 0xFF000080u) << x << "," << y;
  }
  INDEX ctWhite = 0, ctYellow = 0;
  for (SLONG y = 240; y < 480; y++) {
    for (SLONG x = 320; x < 640; x++) {
      ctWhite += pixel(x, y) == 0xFFFFFFFF;
      ctYellow += pixel(x, y) == 0xFFFFFF00;
    }
  }
  EXPECT_GT(ctWhite, 200);
  EXPECT_GT(ctYellow, 5000);
}

TEST_F(GfxSoftwareHostTest, AFailedStartExitsWithTheLayersMessage) {
  fs::remove(m_sf.GetPath() + "/Bin/GfxSoftware.module");
  const CRun r = Run({"+gfxapi", "3", "--frames", "1"});
  EXPECT_EQ(r.iStatus, 1);
  EXPECT_NE(r.strErr.find("GfxAPI error: "), std::string::npos) << r.strErr;
  // Options without frames, and a bad count, are refused.
  EXPECT_NE(Run({"--testcard"}).iStatus, 0);
  EXPECT_NE(Run({"--frames", "0"}).iStatus, 0);
}

}  // namespace
}  // namespace swrtest
