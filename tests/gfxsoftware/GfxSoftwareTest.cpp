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
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "graphics/Color.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "graphics/SoftwareRasteriser.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/YuvTextureCheck.h"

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

  // A quad over a rectangle of the current draw port with texture coordinates of any kind at its
  // corners (x0 y0, x0 y1, x1 y1, x1 y0); the simple shader's constants as it sets them, then
  // vertex constant 5 when given.
  void TexturedQuad(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, const FLOAT* pfTex, GfxUsageType eType,
                    const FLOAT* pfC5 = nullptr) {
    const FLOAT afPos[12] = {x0, y0, 0, x0, y1, 0, x1, y1, 0, x1, y0, 0};
    gfuUseSimpleShader(GFU_SHD_POS_TEX);
    if (pfC5 != nullptr) _gfxVertexProgramConstants(5, 1, pfC5);
    _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
    _gfxBindVertexArray(2, pfTex, eType, 0, 0);
    _gfxDrawVertices(GFX_QUADS, 1, 0);
    _gfxUnbindVertexBuffers();
  }
  // A horizontal or vertical line of the current shader between two port points.
  void Line(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1) {
    const FLOAT afPos[6] = {x0, y0, 0, x1, y1, 0};
    gfuUseSimpleShader(GFU_SHD_POS);
    _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 24, 0);
    _gfxDrawVertices(GFX_LINES, 1, 0);
    _gfxUnbindVertexBuffers();
  }
  // A texture of RGBA8 texels, with mipmaps made from them when asked.
  SLONG Texture(SLONG w, SLONG h, const std::vector<ULONG>& aul, BOOL bMipmaps) {
    const SLONG hTexture = _gfxCreateTexture(w, h, 1, bMipmaps, GFX_RGBA8);
    EXPECT_NE(hTexture, 0);
    _gfxUploadTexture(hTexture, reinterpret_cast<const UBYTE*>(aul.data()), GFX_RGBA8, 0, 15, 0, 0);
    return hTexture;
  }
  // Sets the model matrix as the layer's writers do.
  void Model(const Matrix34f& m) {
    _gfx_mCurrentModel = m;
    _gfx_ulCachedMatrices = 0;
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

TEST_F(GfxSoftwareTest, YuvTexturesShowYV12FramesAsTheLayerConvertsThem) {
  CCurrentDrawPort cdp(Port(), TRUE);
  CheckYuvTextureShowsYV12Frames([&]() {
    gfuClear(0);
    Quad(0, 0, 64, 48, GFU_SHD_POS_TEX);
    return Grab();
  });
}

TEST_F(GfxSoftwareTest, TexturesOutsideTheLimitsGetNoHandle) {
  EXPECT_EQ(_gfxCreateTexture(4097, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(4, 4097, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(0, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(-4, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(4, 4, 1, 0, GFX_RGBA16F), 0);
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

// The six faces drawn one after another while the cube canvas stays current: each face gets
// its own clear and quad.
TEST_F(GfxSoftwareTest, CubeCanvasFacesAreDrawnWhileTheCanvasStaysCurrent) {
  CCubeTextureCanvas* pctc = gfxCreateCubeTextureCanvas(8, 0, GFX_RGBA8, GFX_D24S8);
  ASSERT_NE(pctc, nullptr);
  CDrawPort dp = gfxGetCanvasDrawPort(pctc);
  {
    CCurrentDrawPort cdp(&dp, TRUE);
    _gfxDisableBlend();
    for (INDEX iFace = 0; iFace < 6; iFace++) {
      gfxCurrentCubeCanvasFace(pctc, GfxCubeFace(GFX_EAST + iFace));
      _gfxCurrentDrawPort(&dp);
      gfuClear(0xFF000000 | ULONG(iFace * 40));
      gfuConstantColor(0xFF00FF00 | ULONG(iFace << 16));
      Quad(0, 0, 4, 4, GFU_SHD_POS);
    }
    for (INDEX iFace = 0; iFace < 6; iFace++) {
      gfxCurrentCubeCanvasFace(pctc, GfxCubeFace(GFX_EAST + iFace));
      _gfxCurrentDrawPort(&dp);
      const std::vector<ULONG> aul = Grab();
      ASSERT_EQ(aul.size(), 64u);
      EXPECT_EQ(aul[6 * 8 + 6], 0xFF000000 | ULONG(iFace * 40)) << iFace;
      EXPECT_EQ(aul[1 * 8 + 1], 0xFF00FF00 | ULONG(iFace << 16)) << iFace;
    }
  }
  gfxDeleteCanvas(pctc);
}

// Vertex programs other than the simple shaders read only the inputs their text names; arrays
// bound beyond those are not fetched, as on OpenGL. Without a pixel program the pixel is the
// program's colour 0 (the constant colour when it writes none) times unit 0's texture at its
// set 0 (none when it writes none).
TEST_F(GfxSoftwareTest, OtherProgramsFetchOnlyTheInputsTheyRead) {
  struct Case {
    const char* strProgram;  // null: no program bound
    UQUAD uqInputs;
    ULONG ulPixel;
  };
  const Case acase[] = {
      {"QZvs.1.1 \nm4x4 oPos, v0, c1 \n", 0x1, 0xFFFFFFFF},
      {"QZvs.1.1 \ncol v3 \nm4x4 oPos, v0, c1 \nmov oD0, v3 \n", 0x9, 0xFF808080},
      {"QZvs.1.1 \nm4x4 oPos, v0, c1 \nmov oT0, v2 \n", 0x5, 0xFF00FF00},
      {"QZvs.1.1 \ncol v3 \nm4x4 oPos, v0, c1 \nmov oT0, v2 \nmov oD0, v3 \n", 0xD, 0xFF008000},
      {nullptr, 0, 0xFF008000},
  };
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  const SLONG hTexture = Texture(1, 1, {0xFF00FF00}, FALSE);
  _gfxBindTexture(0, hTexture);
  _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
  const FLOAT afPos[12] = {0, 0, 0, 0, 48, 0, 64, 48, 0, 64, 0, 0};
  const FLOAT afTex[8] = {0, 0, 0, 1, 1, 1, 1, 0};
  const ULONG aulCol[4] = {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strProgram != nullptr ? c.strProgram : "no program");
    gfuClear(0);
    // The simple shader puts the model-view-projection into constants 1..4.
    gfuUseSimpleShader(GFU_SHD_POS);
    gfuConstantColor(0xFFFFFFFF);
    _gfxBindPixelProgram(0);
    const SLONG hProgram = c.strProgram != nullptr ? _gfxCreateProgram(c.strProgram, TRUE) : 0;
    _gfxBindVertexProgram(hProgram);
    EXPECT_EQ(_gfx_uqCurrentVertexProgramInputMask, c.uqInputs);
    _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
    _gfxBindVertexArray(2, afTex, GFX_FLOAT2, 32, 0);
    _gfxBindVertexArray(3, aulCol, GFX_UBYTE4N, 16, 0);
    _gfxDrawVertices(GFX_QUADS, 1, 0);
    _gfxUnbindVertexBuffers();
    if (hProgram != 0) {
      EXPECT_EQ(_gfx_uqLastVertexProgramInputMask, c.uqInputs);
    }
    const std::vector<ULONG> aul = Grab();
    ASSERT_EQ(aul.size(), 64u * 48u);
    EXPECT_TRUE(Near(aul[20 * 64 + 30], c.ulPixel, 1));
    _gfxBindVertexProgram(0);
    gfxDeleteVertexProgram(hProgram);
  }
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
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

// A display mode started after one whose last frame left its own render state draws the same
// frame as the first mode did: the kit's drawing uses the state it finds.
TEST_F(GfxSoftwareTest, ANewDisplayModeDrawsAsTheFirstDid) {
  auto draw = [this] {
    CCurrentDrawPort cdp(Port(), TRUE);
    gfuClear(0xFF000080);
    gfuGradient3f(Box3f{0, 0, 0, 64, 48, 0}, 0x80FF0000, 0x8000FF00, 0x800000FF, 0x80FFFFFF);
    return Grab();
  };
  const std::vector<ULONG> aulFirst = draw();
  ASSERT_EQ(aulFirst.size(), 64u * 48u);
  EXPECT_TRUE(Near(aulFirst[0], 0x80FF0000, 4));  // blending with one and zero: the colour as given
  gfuBlendType(GFU_BT_ADD);
  _gfxMaskColorChannel(TRUE, FALSE, TRUE, TRUE);
  _gfxCullFace(GFX_FRONT);
  _gfxEnableFog();
  _gfxFogColor(0xFFFFFFFF);
  _gfxFogRange(-1.0f, 0.0f);
  gfxStopDisplayMode();
  Start(64, 48);
  EXPECT_EQ(draw(), aulFirst);
}

TEST_F(GfxSoftwareTest, FogUnderTheSimpleShadersUsesTheirFogCoordinateOfZero) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  _gfxFogColor(0xFFFF0000);
  struct Case {
    FLOAT fStart, fEnd;
    COLOR colFragment, colExpected;
  };
  const Case aCases[] = {
      {-2.0f, 2.0f, 0xFF0000FF, 0xFF800080},    // f = 0.5, halves rounding to even
      {0.0f, 1.0f, 0xFF0000FF, 0xFF0000FF},     // f = 1 at the start
      {5.0f, 10.0f, 0xFF0000FF, 0xFF0000FF},    // f = 2, taken as 1
      {-10.0f, -5.0f, 0xFF0000FF, 0xFFFF0000},  // past the end: the fog colour
      {-10.0f, -5.0f, 0x400000FF, 0x40FF0000},  // the fragment's alpha stays
      {0.25f, 0.25f, 0xFF0000FF, 0xFFBF0040},   // an empty range scales by 1: f = 0.25
  };
  _gfxEnableFog();
  for (const Case& c : aCases) {
    gfuClear(0);
    _gfxFogRange(c.fStart, c.fEnd);
    gfuConstantColor(c.colFragment);
    Quad(0, 0, 8, 8, GFU_SHD_POS);
    Line(0, 20.5f, 30, 20.5f);
    const std::vector<ULONG> aul = Grab();
    EXPECT_EQ(aul[4 * 64 + 4], c.colExpected) << c.fStart << " " << c.fEnd;
    EXPECT_EQ(aul[20 * 64 + 10], c.colExpected) << "line " << c.fStart << " " << c.fEnd;
  }
  _gfxDisableFog();
  gfuConstantColor(0xFF0000FF);
  Quad(0, 0, 8, 8, GFU_SHD_POS);
  EXPECT_EQ(Grab()[4 * 64 + 4], 0xFF0000FFu);
}

TEST_F(GfxSoftwareTest, FogOfOtherProgramsFollowsTheEyeDepthPerPixel) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuClear(0);
  gfuConstantColor(0xFFFFFFFF);
  // A program of the materials' kind, fogged by the eye depth it writes as its fog coordinate.
  const SLONG hProgram = _gfxCreateProgram("QZvs.1.1 \nm4x4 oPos, v0, c1 \ndp4 oFog, v0, c9 \n", TRUE);
  ASSERT_NE(hProgram, 0);
  _gfxBindVertexProgram(hProgram);
  // Port pixels to clip space with every depth at 0; the eye depth is the vertices' -z.
  const FLOAT afMVP[16] = {2.0f / 64, 0, 0, -1, 0, -2.0f / 48, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
  _gfxVertexProgramConstants(1, 4, afMVP);
  const FLOAT afFogRow[4] = {0, 0, -1, 0};
  _gfxVertexProgramConstants(9, 1, afFogRow);
  _gfxEnableFog();
  _gfxFogColor(0xFF000000);
  _gfxFogRange(0.0f, 10.0f);
  // z -2 on the left, -8 on the right.
  const FLOAT afPos[12] = {0, 0, -2, 0, 16, -2, 64, 16, -8, 64, 0, -8};
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  // A line below, fogged at its ends: 0.8 and 0.2.
  const FLOAT afLine[6] = {0, 30.5f, -2, 64, 30.5f, -8};
  _gfxBindVertexArray(0, afLine, GFX_FLOAT3, 24, 0);
  _gfxDrawVertices(GFX_LINES, 1, 0);
  _gfxUnbindVertexBuffers();
  _gfxDisableFog();
  _gfxBindVertexProgram(0);
  const std::vector<ULONG> aul = Grab();
  for (SLONG x : {0, 13, 31, 50, 63}) {
    const FLOAT c = 2.0f + 6.0f * (FLOAT(x) + 0.5f) / 64.0f;
    const ULONG ul = ULONG(std::lrint((10.0f - c) / 10.0f * 255.0f));
    EXPECT_TRUE(Near(aul[8 * 64 + x], 0xFF000000 | ul * 0x010101, 1)) << x;
  }
  EXPECT_TRUE(Near(aul[30 * 64 + 0], 0xFFCCCCCC, 1));
  EXPECT_TRUE(Near(aul[30 * 64 + 63], 0xFF353535, 3));
  gfxDeleteVertexProgram(hProgram);
}

TEST_F(GfxSoftwareTest, MipLevelsFollowTheLevelOfDetailAndTheFilter) {
  // Level 0 a checker of single black and white texels: every lower level is mid grey.
  std::vector<ULONG> aul(16 * 16);
  for (SLONG i = 0; i < 256; i++) aul[size_t(i)] = ((i % 16 + i / 16) % 2) ? 0xFFFFFFFF : 0xFF000000;
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  const SLONG hTexture = Texture(16, 16, aul, TRUE);
  _gfxBindTexture(0, hTexture);
  auto red = [](ULONG ul) { return (ul >> 16) & 255; };
  struct Case {
    GfxTexFilter eFilter;
    FLOAT fBias;
    SLONG slBase;
    FLOAT fSize;  // of the quad drawn with the whole texture
    bool bGrey;
  };
  const Case aCases[] = {
      {GFX_NEAREST_NEAREST_NEAREST, 0.0f, 0, 4.0f, true},    // a quarter: level 2
      {GFX_NEAREST_NEAREST_NONE, 0.0f, 0, 4.0f, false},      // no mipmapping: level 0
      {GFX_NEAREST_NEAREST_NEAREST, -3.0f, 0, 4.0f, false},  // biased back to magnification
      {GFX_NEAREST_NEAREST_NEAREST, 0.0f, 0, 16.0f, false},  // texel for pixel: level 0
      {GFX_NEAREST_NEAREST_NEAREST, 2.0f, 0, 16.0f, true},   // biased down
      {GFX_NEAREST_NEAREST_NEAREST, 0.0f, 1, 16.0f, true},   // base level 1, magnified
      {GFX_NEAREST_NEAREST_NEAREST, 0.0f, 0, 12.0f, false},  // lambda 0.42: the nearest is 0
      {GFX_NEAREST_NEAREST_NEAREST, 0.0f, 0, 10.0f, true},   // lambda 0.68: level 1
  };
  for (const Case& c : aCases) {
    gfuClear(0xFF0000FF);
    _gfxTextureFiltering(0, c.eFilter, 1, c.fBias);
    _gfxTextureBaseMipmap(0, c.slBase);
    Quad(0, 0, c.fSize, c.fSize, GFU_SHD_POS_TEX);
    const std::vector<ULONG> aulFrame = Grab();
    for (SLONG y = 0; y < SLONG(c.fSize); y++) {
      for (SLONG x = 0; x < SLONG(c.fSize); x++) {
        const ULONG r = red(aulFrame[size_t(y * 64 + x)]);
        if (c.bGrey) {
          ASSERT_EQ(r, 0x80u) << c.eFilter << " " << c.fSize << " at " << x << "," << y;
        } else {
          ASSERT_TRUE(r == 0 || r == 255) << c.eFilter << " " << c.fSize << " at " << x << "," << y;
        }
      }
    }
  }
  // Between two levels: level 0's texel moved towards grey by the fraction of lambda.
  _gfxTextureBaseMipmap(0, 0);
  _gfxTextureFiltering(0, GFX_NEAREST_NEAREST_LINEAR, 1, 0.0f);
  gfuClear(0);
  Quad(0, 0, 11, 11, GFU_SHD_POS_TEX);
  const std::vector<ULONG> aulFrame = Grab();
  const FLOAT fFraction = std::log2(16.0f / 11.0f);
  for (SLONG x = 0; x < 11; x++) {
    const ULONG r = red(aulFrame[size_t(5 * 64 + x)]);
    const FLOAT fLevel0 = r < 128 ? 0.0f : 255.0f;
    EXPECT_NEAR(FLOAT(r), fLevel0 + (128.0f - fLevel0) * fFraction, 2.0f) << x;
  }
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
}

TEST_F(GfxSoftwareTest, CubeTexturesAreReadFromTheFaceTheDirectionPointsAt) {
  const SLONG hCube = _gfxCreateTexture(2, 0, 0, FALSE, GFX_RGBA8);
  ASSERT_NE(hCube, 0);
  for (SLONG iFace = 0; iFace < 6; iFace++) {
    // Texel i of face f: 0xFF, f + 1 in red, i in blue.
    ULONG aul[4];
    for (ULONG i = 0; i < 4; i++) aul[i] = 0xFF000000 | (ULONG(iFace + 1) << 16) | i;
    _gfxUploadTexture(hCube, reinterpret_cast<const UBYTE*>(aul), GFX_RGBA8, 0, 15, iFace, iFace);
  }
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  _gfxBindTexture(0, hCube);
  _gfxTextureFiltering(0, GFX_NEAREST, 1, 0.0f);
  struct Case {
    Vector3f vDirection;
    ULONG ulFace, ulTexel;
  };
  const Case aCases[] = {
      {{1, 0.5f, 0.5f}, 0, 0},    {{-1, 0.5f, 0.5f}, 1, 1}, {{0.5f, 1, 0.5f}, 2, 3},
      {{0.5f, -1, 0.5f}, 3, 1},   {{0.5f, 0.5f, 1}, 4, 1},  {{0.5f, 0.5f, -1}, 5, 0},
      {{-0.2f, -0.1f, -3}, 5, 3}, {{1, 1, 0.5f}, 0, 0},  // a tie goes to x
  };
  for (const Case& c : aCases) {
    gfuClear(0);
    const FLOAT afDir[12] = {c.vDirection.x, c.vDirection.y, c.vDirection.z, c.vDirection.x,
                             c.vDirection.y, c.vDirection.z, c.vDirection.x, c.vDirection.y,
                             c.vDirection.z, c.vDirection.x, c.vDirection.y, c.vDirection.z};
    TexturedQuad(0, 0, 8, 8, afDir, GFX_FLOAT3);
    EXPECT_EQ(Grab()[4 * 64 + 4], 0xFF000000 | ((c.ulFace + 1) << 16) | c.ulTexel)
        << c.vDirection.x << "," << c.vDirection.y << "," << c.vDirection.z;
  }
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hCube);
}

TEST_F(GfxSoftwareTest, CubeLevelsFollowTheStepAcrossTheFace) {
  // Faces of single black and white texels: every lower level is mid grey.
  const SLONG hCube = _gfxCreateTexture(16, 0, 0, TRUE, GFX_RGBA8);
  ASSERT_NE(hCube, 0);
  std::vector<ULONG> aul(16 * 16);
  for (SLONG i = 0; i < 256; i++) aul[size_t(i)] = ((i % 16 + i / 16) % 2) ? 0xFFFFFFFF : 0xFF000000;
  for (SLONG iFace = 0; iFace < 6; iFace++) {
    _gfxUploadTexture(hCube, reinterpret_cast<const UBYTE*>(aul.data()), GFX_RGBA8, 0, 15, iFace, iFace);
  }
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  _gfxBindTexture(0, hCube);
  _gfxTextureFiltering(0, GFX_NEAREST_NEAREST_NEAREST, 1, 0.0f);
  // The whole +z face across a quad of 16 pixels (a texel a pixel: level 0), then of 4 (level 2).
  const FLOAT afDir[12] = {-1, 1, 1, -1, -1, 1, 1, -1, 1, 1, 1, 1};
  for (FLOAT fSize : {16.0f, 4.0f}) {
    gfuClear(0xFF0000FF);
    TexturedQuad(0, 0, fSize, fSize, afDir, GFX_FLOAT3);
    const std::vector<ULONG> aulFrame = Grab();
    for (SLONG y = 1; y + 1 < SLONG(fSize); y++) {
      for (SLONG x = 1; x + 1 < SLONG(fSize); x++) {
        const ULONG r = (aulFrame[size_t(y * 64 + x)] >> 16) & 255;
        if (fSize == 4.0f) {
          ASSERT_EQ(r, 0x80u) << x << "," << y;
        } else {
          ASSERT_TRUE(r == 0 || r == 255) << x << "," << y;
        }
      }
    }
  }
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hCube);
}

TEST_F(GfxSoftwareTest, BorderWrappingReadsTheBorderColourOutsideTheTexture) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  const SLONG hTexture = Texture(2, 2, {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040}, FALSE);
  _gfxBindTexture(0, hTexture);
  _gfxTextureBorderColor(0, 0xFF00FF00);
  // Coordinates from -1 to 2: the middle third is the texture.
  const FLOAT afTex[8] = {-1, -1, -1, 2, 2, 2, 2, -1};
  for (GfxTexWrap eWrap : {GFX_BORDER, GFX_CLAMP}) {
    _gfxTextureWrapping(0, eWrap, eWrap, eWrap);
    _gfxTextureFiltering(0, GFX_NEAREST, 1, 0.0f);
    TexturedQuad(0, 0, 64, 48, afTex, GFX_FLOAT2);
    const std::vector<ULONG> aul = Grab();
    const bool bBorder = eWrap == GFX_BORDER;
    EXPECT_EQ(aul[24 * 64 + 5], bBorder ? 0xFF00FF00u : 0xFF000030u);   // left of the texture
    EXPECT_EQ(aul[24 * 64 + 32], 0xFF000040u);                          // inside
    EXPECT_EQ(aul[2 * 64 + 32], bBorder ? 0xFF00FF00u : 0xFF000020u);   // above
    EXPECT_EQ(aul[47 * 64 + 63], bBorder ? 0xFF00FF00u : 0xFF000040u);  // below right
    // Bilinear at the left edge: part border, part texel.
    _gfxTextureFiltering(0, GFX_BILINEAR, 1, 0.0f);
    TexturedQuad(0, 0, 64, 48, afTex, GFX_FLOAT2);
    const ULONG ulEdge = Grab()[24 * 64 + 21];
    if (bBorder) {
      EXPECT_GT((ulEdge >> 8) & 255, 0x20u);
      EXPECT_LT((ulEdge >> 8) & 255, 0xE0u);
    } else {
      EXPECT_EQ((ulEdge >> 8) & 255, 0u);
    }
  }
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
}

TEST_F(GfxSoftwareTest, TextureCoordinatesGoThroughTheShaderScaleAndTheTextureMatrix) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  const SLONG hTexture = Texture(2, 1, {0xFFFF0000, 0xFF0000FF}, FALSE);
  _gfxBindTexture(0, hTexture);
  _gfxTextureFiltering(0, GFX_NEAREST, 1, 0.0f);
  const FLOAT afTex[8] = {0, 0, 0, 1, 1, 1, 1, 0};
  auto columns = [&]() {
    const std::vector<ULONG> aul = Grab();
    std::string str;
    for (SLONG x = 4; x < 64; x += 8) str += aul[10 * 64 + x] == 0xFFFF0000 ? 'r' : 'b';
    return str;
  };
  TexturedQuad(0, 0, 64, 48, afTex, GFX_FLOAT2);
  EXPECT_EQ(columns(), "rrrrbbbb");
  // The simple shaders multiply by vertex constant 5.
  const FLOAT afTwice[4] = {2, 1, 1, 1};
  TexturedQuad(0, 0, 64, 48, afTex, GFX_FLOAT2, afTwice);
  EXPECT_EQ(columns(), "rrbbrrbb");
  // The texture matrix of unit 0 moves them on by half.
  _swr_mCurrentTexture[0].m03 = 0.5f;
  TexturedQuad(0, 0, 64, 48, afTex, GFX_FLOAT2);
  _swr_mCurrentTexture[0] = Matrix34f::Identity();
  EXPECT_EQ(columns(), "bbbbrrrr");
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
}

TEST_F(GfxSoftwareTest, TheUserClipPlaneStaysWhereTheModelMatrixWasWhenItWasSet) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  // Keep x >= 32, given with the identity model.
  const FLOAT afPlane[4] = {1, 0, 0, -32};
  _gfxClipPlane(afPlane);
  _gfxEnableClipPlane();
  auto row = [&](SLONG y) {
    const std::vector<ULONG> aul = Grab();
    std::string str;
    for (SLONG x = 0; x < 64; x++) str += aul[size_t(y * 64 + x)] != 0 ? '#' : '.';
    return str;
  };
  gfuClear(0);
  Quad(0, 0, 64, 8, GFU_SHD_POS);
  Line(0, 20.5f, 64, 20.5f);
  EXPECT_EQ(row(4), std::string(32, '.') + std::string(32, '#'));
  EXPECT_EQ(row(20), std::string(32, '.') + std::string(32, '#'));
  // Moved 8 to the right by the model matrix, a quad from 0 to 32 shows from 32 to 40.
  gfuClear(0);
  Model({1, 0, 0, 8, 0, 1, 0, 0, 0, 0, 1, 0});
  Quad(0, 0, 32, 8, GFU_SHD_POS);
  EXPECT_EQ(row(4), std::string(32, '.') + std::string(8, '#') + std::string(24, '.'));
  Model(Matrix34f::Identity());
  // A point is kept or dropped whole by its centre.
  gfuClear(0);
  _gfxPointSize(4.0f);
  const FLOAT afPoints[6] = {31, 30, 0, 50, 30, 0};
  gfuUseSimpleShader(GFU_SHD_POS);
  _gfxBindVertexArray(0, afPoints, GFX_FLOAT3, 24, 0);
  _gfxDrawVertices(GFX_POINTS, 2, 0);
  _gfxUnbindVertexBuffers();
  EXPECT_EQ(row(30), std::string(48, '.') + std::string(4, '#') + std::string(12, '.'));
  // Off again: everything draws.
  _gfxDisableClipPlane();
  gfuClear(0);
  Quad(0, 0, 64, 8, GFU_SHD_POS);
  EXPECT_EQ(row(4), std::string(64, '#'));
  EXPECT_FALSE(swl_bUserClipPlane);  // the rasteriser is left without it for its other users
}

TEST_F(GfxSoftwareTest, WideLinesAndTheirPixelsInQueries) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  EXPECT_EQ(gfx_fMaxLineWidth, 64.0f);
  struct Case {
    FLOAT fWidth;
    SLONG iFirst, iLast;  // rows drawn
  };
  // Widths round to the nearest integer within 1..64 (a NaN draws one pixel wide); a run is cut at
  // the port's edge.
  const Case aCases[] = {{1.0f, 10, 10}, {3.0f, 9, 11},   {2.4f, 10, 11},         {0.2f, 10, 10},
                         {4.0f, 9, 12},  {100.0f, 0, 42}, {std::nanf(""), 10, 10}};
  for (const Case& c : aCases) {
    gfuClear(0);
    _gfxLineWidth(c.fWidth);
    FLOAT fState = 0.0f;
    gfxGetState(GFX_LINE_WIDTH, &fState);
    EXPECT_EQ(std::bit_cast<ULONG>(fState), std::bit_cast<ULONG>(c.fWidth));
    _gfxIssueQueryBegin(7);
    Line(5, 10.5f, 15, 10.5f);
    _gfxIssueQueryEnd(7);
    SLONG slVisible = -1;
    EXPECT_TRUE(_gfxGetQueryResult(7, slVisible, TRUE));
    EXPECT_EQ(slVisible, 10 * (c.iLast - c.iFirst + 1)) << c.fWidth;
    const std::vector<ULONG> aul = Grab();
    for (SLONG y = 0; y < 48; y++) {
      EXPECT_EQ(aul[size_t(y * 64 + 8)] != 0, y >= c.iFirst && y <= c.iLast) << c.fWidth << " row " << y;
    }
  }
  // Off the pixel centre, an even width takes the rows or columns nearest to the line, as a
  // window's line of that width does.
  struct Off {
    FLOAT fAt;
    bool bVertical;
    SLONG iFirst, iLast;
  };
  const Off aOff[] = {{10.3f, false, 9, 10},
                      {10.7f, false, 10, 11},
                      {10.3f, true, 9, 10},
                      {10.7f, true, 10, 11},
                      {10.5f, true, 10, 11}};
  _gfxLineWidth(2.0f);
  for (const Off& c : aOff) {
    gfuClear(0);
    if (c.bVertical) {
      Line(c.fAt, 5, c.fAt, 15);
    } else {
      Line(5, c.fAt, 15, c.fAt);
    }
    const std::vector<ULONG> aul = Grab();
    for (SLONG i = 0; i < 40; i++) {
      const ULONG ul = c.bVertical ? aul[size_t(8 * 64 + i)] : aul[size_t(i * 64 + 8)];
      EXPECT_EQ(ul != 0, i >= c.iFirst && i <= c.iLast) << c.fAt << (c.bVertical ? " column " : " row ") << i;
    }
  }
  _gfxLineWidth(1.0f);
  EXPECT_EQ(swl_slLineWidth, 1);
  // Wireframe edges count too: every pixel drawn at least once, corners at most twice.
  gfuClear(0);
  _gfxPolygonMode(GFX_LINE);
  _gfxIssueQueryBegin(8);
  Quad(4, 4, 20, 12, GFU_SHD_POS);
  _gfxIssueQueryEnd(8);
  _gfxPolygonMode(GFX_FILL);
  SLONG slVisible = -1;
  _gfxGetQueryResult(8, slVisible, TRUE);
  SLONG ctDrawn = 0;
  for (ULONG ul : Grab()) ctDrawn += ul != 0;
  EXPECT_GT(ctDrawn, 40);
  EXPECT_GE(slVisible, ctDrawn);
  EXPECT_LE(slVisible, 2 * ctDrawn);
}

// Lines, wireframes and points go through the pixel program of triangles.

// Draws vertices of the current state: positions x, y, z in port pixels, texture coordinates
// (s, t) when given.
void Primitives(GfxPrimitive ePrim, SLONG ctPrimitives, const FLOAT* afPos, const FLOAT* afTex = nullptr) {
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 0, 0);
  if (afTex != nullptr) _gfxBindVertexArray(2, afTex, GFX_FLOAT2, 0, 0);
  _gfxDrawVertices(ePrim, ctPrimitives, 0);
  _gfxUnbindVertexBuffers();
}
// A vertex program of the materials' kind whose clip space maps x, y to port pixels and keeps z,
// so that depth is 0.5 + z / 2.
SLONG BindDepthProgram() {
  const SLONG hProgram = _gfxCreateProgram("QZvs.1.1 \nm4x4 oPos, v0, c1 \n", TRUE);
  EXPECT_NE(hProgram, 0);
  _gfxBindVertexProgram(hProgram);
  const FLOAT afMVP[16] = {2.0f / 64, 0, 0, -1, 0, -2.0f / 48, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
  _gfxVertexProgramConstants(1, 4, afMVP);
  return hProgram;
}
FLOAT DepthAt(SLONG x, SLONG y) {
  return std::bit_cast<FLOAT>(swl_pulDepthBuffer[y * swl_pixCanvasWidth + x]);
}

TEST_F(GfxSoftwareTest, LinesCoverThePixelCentresFromTheirFirstEndUpToTheirLast) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  gfuUseSimpleShader(GFU_SHD_POS);
  struct Case {
    FLOAT afPos[6];
    std::vector<std::pair<SLONG, SLONG>> aDrawn;  // every pixel drawn, x and y
  };
  const Case aCases[] = {
      // Through pixel centres: the first end's pixel is drawn, the last end's not.
      {{2.5f, 5.5f, 0, 7.5f, 5.5f, 0}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
      {{7.5f, 5.5f, 0, 2.5f, 5.5f, 0}, {{7, 5}, {6, 5}, {5, 5}, {4, 5}, {3, 5}}},
      {{3.5f, 9.5f, 0, 3.5f, 6.5f, 0}, {{3, 9}, {3, 8}, {3, 7}}},
      // Ends between centres, a slope of one half: the row each centre's column crosses.
      {{0.5f, 0.25f, 0, 8.5f, 4.25f, 0}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}}},
      {{2.0f, 1.2f, 0, 5.0f, 1.2f, 0}, {{2, 1}, {3, 1}, {4, 1}}},
      // Shorter than a pixel and past no centre: nothing.
      {{2.6f, 3.5f, 0, 3.4f, 3.5f, 0}, {}},
  };
  for (const Case& c : aCases) {
    gfuClear(0);
    _gfxIssueQueryBegin(3);
    Primitives(GFX_LINES, 1, c.afPos);
    _gfxIssueQueryEnd(3);
    SLONG slVisible = -1;
    _gfxGetQueryResult(3, slVisible, TRUE);
    EXPECT_EQ(slVisible, SLONG(c.aDrawn.size())) << c.afPos[0] << "," << c.afPos[1];
    std::vector<ULONG> aulExpected(64 * 48, 0);
    for (const auto& [x, y] : c.aDrawn) aulExpected[size_t(y * 64 + x)] = 0xFFFFFFFF;
    EXPECT_EQ(Grab(), aulExpected) << c.afPos[0] << "," << c.afPos[1] << " to " << c.afPos[3] << ","
                                   << c.afPos[4];
  }
}

TEST_F(GfxSoftwareTest, PointsCoverTheSquareOfTheirRoundedSizeOnThePixelGrid) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  gfuUseSimpleShader(GFU_SHD_POS);
  struct Case {
    FLOAT x, y, fSize;
    SLONG x0, y0, x1, y1;  // pixels covered, inclusive
  };
  // Odd sizes centre on the pixel the point lies in, even ones on the nearest pixel corner; on a
  // row boundary the point belongs to the row above (the window's y runs upwards).
  const Case aCases[] = {
      {10.3f, 10.7f, 1.0f, 10, 10, 10, 10}, {10.0f, 10.0f, 1.0f, 10, 9, 10, 9},
      {10.2f, 10.2f, 3.0f, 9, 9, 11, 11},   {10.2f, 10.2f, 2.6f, 9, 9, 11, 11},
      {10.5f, 10.5f, 2.0f, 10, 9, 11, 10},  {10.2f, 10.8f, 2.0f, 9, 10, 10, 11},
      {10.2f, 10.2f, 0.1f, 10, 10, 10, 10}, {10.2f, 10.2f, std::nanf(""), 10, 10, 10, 10},
  };
  for (const Case& c : aCases) {
    gfuClear(0);
    _gfxPointSize(c.fSize);
    const FLOAT afPoint[3] = {c.x, c.y, 0};
    Primitives(GFX_POINTS, 1, afPoint);
    const std::vector<ULONG> aul = Grab();
    for (SLONG y = 0; y < 48; y++) {
      for (SLONG x = 0; x < 64; x++) {
        ASSERT_EQ(aul[size_t(y * 64 + x)] != 0, x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1)
            << c.x << "," << c.y << " size " << c.fSize << " at " << x << "," << y;
      }
    }
  }
  // A point whose centre lies outside the port is dropped whole, however large; culling and
  // outlines leave points alone.
  gfuClear(0);
  _gfxPointSize(9.0f);
  _gfxCullFace(GFX_FRONT);
  _gfxPolygonMode(GFX_LINE);
  const FLOAT afPoints[6] = {-1.5f, 10.5f, 0, 30.5f, 20.5f, 0};
  Primitives(GFX_POINTS, 2, afPoints);
  _gfxPolygonMode(GFX_FILL);
  _gfxCullFace(GFX_NONE);
  _gfxPointSize(1.0f);
  SLONG ctDrawn = 0;
  for (ULONG ul : Grab()) ctDrawn += ul != 0;
  EXPECT_EQ(ctDrawn, 81);
}

TEST_F(GfxSoftwareTest, LinesAndWireframesBlendByEveryPreset) {
  CCurrentDrawPort cdp(Port(), TRUE);
  struct Case {
    GfuBlendType eType;
    ULONG ulExpected;  // 0x80C06030 over 0xFF204080, each channel rounded to the nearest
  };
  const Case aCases[] = {
      {GFU_BT_OPAQUE, 0x80C06030},      {GFU_BT_TRANSLUCENT, 0xBF705058}, {GFU_BT_SHADE, 0xFF303030},
      {GFU_BT_ADD, 0xFFE0A0B0},         {GFU_BT_ADDALPHA, 0xFF807098},    {GFU_BT_MULTIPLY, 0x80181818},
      {GFU_BT_INVMULTIPLY, 0x7F082868},
  };
  const FLOAT afLine[6] = {0, 5.5f, 0, 64, 5.5f, 0};
  const FLOAT afStrip[9] = {0, 8.5f, 0, 30, 8.5f, 0, 30, 14, 0};
  const FLOAT afPoint[3] = {50.5f, 30.5f, 0};
  for (const Case& c : aCases) {
    gfuClear(0xFF204080);
    gfuBlendType(c.eType);
    gfuConstantColor(0x80C06030);
    gfuUseSimpleShader(GFU_SHD_POS);
    Primitives(GFX_LINES, 1, afLine);
    Primitives(GFX_LINESTRIP, 2, afStrip);
    _gfxPointSize(1.0f);
    Primitives(GFX_POINTS, 1, afPoint);
    _gfxPolygonMode(GFX_LINE);
    Quad(4.5f, 20.5f, 40.5f, 40.5f, GFU_SHD_POS);
    _gfxPolygonMode(GFX_FILL);
    const std::vector<ULONG> aul = Grab();
    EXPECT_EQ(aul[5 * 64 + 33], c.ulExpected) << "line " << c.eType;
    EXPECT_EQ(aul[8 * 64 + 12], c.ulExpected) << "strip " << c.eType;
    EXPECT_EQ(aul[11 * 64 + 30], c.ulExpected) << "strip " << c.eType;
    EXPECT_EQ(aul[30 * 64 + 50], c.ulExpected) << "point " << c.eType;
    EXPECT_EQ(aul[20 * 64 + 22], c.ulExpected) << "wireframe top " << c.eType;
    EXPECT_EQ(aul[30 * 64 + 4], c.ulExpected) << "wireframe left " << c.eType;
    EXPECT_EQ(aul[30 * 64 + 20], 0xFF204080u) << "inside the wireframe " << c.eType;
  }
  _gfxDisableBlend();
}

TEST_F(GfxSoftwareTest, LinesPointsAndWireframesFollowTheDepthFunctionAndDepthWrite) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  _gfxDepthRange(0.0f, 1.0f);
  const SLONG hProgram = BindDepthProgram();
  gfuConstantColor(0xFFFFFFFF);
  struct Case {
    GfxComp eFunc;
    bool abDrawn[3];  // at depth 0.25, 0.5 and 0.75 over a stored 0.5
  };
  const Case aCases[] = {
      {GFX_NEVER, {false, false, false}},    {GFX_LESS, {true, false, false}},
      {GFX_LESS_EQUAL, {true, true, false}}, {GFX_EQUAL, {false, true, false}},
      {GFX_NOT_EQUAL, {true, false, true}},  {GFX_GREATER_EQUAL, {false, true, true}},
      {GFX_GREATER, {false, false, true}},   {GFX_ALWAYS, {true, true, true}},
  };
  _gfxEnableDepthBuffer();
  _gfxDisableDepthWrite();
  _gfxPointSize(1.0f);
  for (const Case& c : aCases) {
    _gfxDepthFunc(c.eFunc);
    for (int i = 0; i < 3; i++) {
      const FLOAT z = -0.5f + 0.5f * FLOAT(i);
      _gfxClear(GfxTarget(GFX_COLOR_BUFFER | GFX_DEPTH_BUFFER), 0, 0.5f, 0);
      const FLOAT afLine[6] = {4, 10.5f, z, 20, 10.5f, z};
      const FLOAT afPoint[3] = {30.5f, 20.5f, z};
      Primitives(GFX_LINES, 1, afLine);
      Primitives(GFX_POINTS, 1, afPoint);
      _gfxPolygonMode(GFX_LINE);
      const FLOAT afTriangle[9] = {40.5f, 30.5f, z, 60.5f, 30.5f, z, 40.5f, 45.5f, z};
      Primitives(GFX_TRIANGLES, 1, afTriangle);
      _gfxPolygonMode(GFX_FILL);
      const std::vector<ULONG> aul = Grab();
      EXPECT_EQ(aul[10 * 64 + 10] != 0, c.abDrawn[i]) << "line " << c.eFunc << " at " << z;
      EXPECT_EQ(aul[20 * 64 + 30] != 0, c.abDrawn[i]) << "point " << c.eFunc << " at " << z;
      EXPECT_EQ(aul[30 * 64 + 50] != 0, c.abDrawn[i]) << "wireframe " << c.eFunc << " at " << z;
      EXPECT_EQ(DepthAt(10, 10), 0.5f);
    }
  }
  // Depth write: the line's depth is kept where it passed, and a later line behind it fails.
  _gfxDepthFunc(GFX_LESS);
  _gfxEnableDepthWrite();
  _gfxClear(GfxTarget(GFX_COLOR_BUFFER | GFX_DEPTH_BUFFER), 0, 0.5f, 0);
  const FLOAT afNear[6] = {4, 10.5f, -0.5f, 20, 10.5f, -0.5f};
  Primitives(GFX_LINES, 1, afNear);
  EXPECT_EQ(DepthAt(10, 10), 0.25f);
  EXPECT_EQ(DepthAt(10, 11), 0.5f);
  gfuConstantColor(0xFF00FF00);
  const FLOAT afBehind[6] = {4, 10.5f, -0.25f, 20, 10.5f, -0.25f};
  Primitives(GFX_LINES, 1, afBehind);
  EXPECT_EQ(Grab()[10 * 64 + 10], 0xFFFFFFFFu);
  // Depth along a line is linear between its ends.
  _gfxDepthFunc(GFX_ALWAYS);
  const FLOAT afSlope[6] = {0, 12.5f, -1.0f, 64, 12.5f, 1.0f};
  Primitives(GFX_LINES, 1, afSlope);
  for (SLONG x : {0, 17, 40, 63}) EXPECT_NEAR(DepthAt(x, 12), (FLOAT(x) + 0.5f) / 64.0f, 1e-6f) << x;
  _gfxDepthFunc(GFX_LESS_EQUAL);
  _gfxDisableDepthBuffer();
  _gfxBindVertexProgram(0);
  gfxDeleteVertexProgram(hProgram);
}

TEST_F(GfxSoftwareTest, WireframesFollowTheColourMaskAndTheAlphaFunction) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  struct Case {
    BOOL abMask[4];  // red, green, blue, alpha
    bool bAlphaTest;
    COLOR colDrawn;
    ULONG ulExpected;  // over 0xFF204080
  };
  const Case aCases[] = {
      {{TRUE, TRUE, TRUE, TRUE}, false, 0x11223344, 0x11223344},
      {{FALSE, TRUE, FALSE, FALSE}, false, 0x11223344, 0xFF203380},
      {{TRUE, TRUE, TRUE, FALSE}, false, 0x11223344, 0xFF223344},
      {{FALSE, FALSE, FALSE, FALSE}, false, 0x11223344, 0xFF204080},
      {{TRUE, TRUE, TRUE, TRUE}, true, 0x40223344, 0xFF204080},  // alpha 0.25 fails "greater than 0.5"
      {{TRUE, TRUE, TRUE, TRUE}, true, 0xC0223344, 0xC0223344},
  };
  _gfxAlphaFunc(GFX_GREATER, 0.5f);
  for (const Case& c : aCases) {
    gfuClear(0xFF204080);
    _gfxMaskColorChannel(c.abMask[0], c.abMask[1], c.abMask[2], c.abMask[3]);
    if (c.bAlphaTest) _gfxEnableAlphaTest();
    gfuConstantColor(c.colDrawn);
    _gfxPolygonMode(GFX_LINE);
    Quad(4.5f, 20.5f, 40.5f, 40.5f, GFU_SHD_POS);
    _gfxPolygonMode(GFX_FILL);
    _gfxDisableAlphaTest();
    _gfxMaskColorChannel(TRUE, TRUE, TRUE, TRUE);
    const std::vector<ULONG> aul = Grab();
    EXPECT_EQ(aul[20 * 64 + 22], c.ulExpected) << std::hex << c.colDrawn;
    EXPECT_EQ(aul[30 * 64 + 4], c.ulExpected) << std::hex << c.colDrawn;
    EXPECT_EQ(aul[30 * 64 + 20], 0xFF204080u);
  }
}

// With gfx_bNoAlphaTesting the back-end draws what the alpha test would drop, while the layer
// still records the test as enabled.
class WorldPersistenceSoftwareSettings : public GfxSoftwareTest {};

TEST_F(WorldPersistenceSoftwareSettings, NoAlphaTestingDrawsWhatTheTestWouldDrop) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  _gfxAlphaFunc(GFX_GREATER, 0.5f);
  for (BOOL bNoTesting : {FALSE, TRUE}) {
    gfx_bNoAlphaTesting = bNoTesting;
    gfuClear(0xFF204080);
    _gfxEnableAlphaTest();
    EXPECT_TRUE(_gfx_bAlphaTest);
    gfuConstantColor(0x40223344);  // alpha 0.25 fails "greater than 0.5"
    Quad(4.5f, 20.5f, 40.5f, 40.5f, GFU_SHD_POS);
    _gfxDisableAlphaTest();
    EXPECT_EQ(Grab()[30 * 64 + 20], bNoTesting ? 0x40223344u : 0xFF204080u) << bNoTesting;
  }
  gfx_bNoAlphaTesting = FALSE;
}

TEST_F(GfxSoftwareTest, AClippedWireframeTriangleDrawsEachEdgeOnce) {
  // The port cuts the triangle into a polygon of four corners, which the rasteriser splits; the
  // edges are still drawn once, so additive blending adds the colour once per pixel.
  CCurrentDrawPort cdp(Port(), TRUE);
  gfuClear(0);
  gfuBlendType(GFU_BT_ADD);
  gfuConstantColor(0xFF101010);
  gfuUseSimpleShader(GFU_SHD_POS);
  _gfxPolygonMode(GFX_LINE);
  const FLOAT afTriangle[9] = {10.5f, 10.5f, 0, 100.5f, 10.5f, 0, 10.5f, 40.5f, 0};
  Primitives(GFX_TRIANGLES, 1, afTriangle);
  _gfxPolygonMode(GFX_FILL);
  _gfxDisableBlend();
  SLONG ctDrawn = 0;
  for (ULONG ul : Grab()) {
    ASSERT_TRUE(ul == 0 || ul == 0xFF101010) << std::hex << ul;
    ctDrawn += ul != 0;
  }
  // The top edge's 54 pixels up to the port's edge, the left edge's 30 and the slanted one's 53.
  EXPECT_EQ(ctDrawn, 54 + 30 + 53);
}

TEST_F(GfxSoftwareTest, WireframesAreFoggedAsTrianglesAre) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  _gfxEnableFog();
  _gfxFogColor(0xFFFF0000);
  // Under the simple shaders the fog coordinate is 0: f = 0.5.
  _gfxFogRange(-2.0f, 2.0f);
  gfuClear(0);
  gfuConstantColor(0xFF0000FF);
  _gfxPolygonMode(GFX_LINE);
  Quad(4.5f, 4.5f, 30.5f, 14.5f, GFU_SHD_POS);
  _gfxPolygonMode(GFX_FILL);
  std::vector<ULONG> aul = Grab();
  EXPECT_EQ(aul[4 * 64 + 10], 0xFF800080u);
  EXPECT_EQ(aul[10 * 64 + 4], 0xFF800080u);
  // Another program: fog by the eye depth at each pixel of the edges, -2 on the left and -8 on
  // the right.
  const SLONG hProgram = _gfxCreateProgram("QZvs.1.1 \nm4x4 oPos, v0, c1 \ndp4 oFog, v0, c9 \n", TRUE);
  _gfxBindVertexProgram(hProgram);
  const FLOAT afMVP[16] = {2.0f / 64, 0, 0, -1, 0, -2.0f / 48, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
  _gfxVertexProgramConstants(1, 4, afMVP);
  const FLOAT afFogRow[4] = {0, 0, -1, 0};
  _gfxVertexProgramConstants(9, 1, afFogRow);
  _gfxFogColor(0xFF000000);
  _gfxFogRange(0.0f, 10.0f);
  gfuConstantColor(0xFFFFFFFF);
  gfuClear(0);
  const FLOAT afPos[12] = {0, 20.5f, -2, 0, 40.5f, -2, 64, 40.5f, -8, 64, 20.5f, -8};
  _gfxPolygonMode(GFX_LINE);
  Primitives(GFX_QUADS, 1, afPos);
  _gfxPolygonMode(GFX_FILL);
  _gfxDisableFog();
  _gfxBindVertexProgram(0);
  aul = Grab();
  for (SLONG x : {3, 20, 41, 60}) {
    const FLOAT c = 2.0f + 6.0f * (FLOAT(x) + 0.5f) / 64.0f;
    const ULONG ul = ULONG(std::lrint((10.0f - c) / 10.0f * 255.0f));
    EXPECT_TRUE(Near(aul[20 * 64 + x], 0xFF000000 | ul * 0x010101, 1)) << "top " << x;
    EXPECT_TRUE(Near(aul[40 * 64 + x], 0xFF000000 | ul * 0x010101, 1)) << "bottom " << x;
  }
  gfxDeleteVertexProgram(hProgram);
}

TEST_F(GfxSoftwareTest, TexturedLinesSampleAlongTheirLengthAtTheirLevelOfDetail) {
  // Level 0 a checker of single black and white texels; every lower level is mid grey.
  std::vector<ULONG> aulChecker(16 * 16);
  for (SLONG i = 0; i < 256; i++) aulChecker[size_t(i)] = ((i % 16 + i / 16) % 2) ? 0xFFFFFFFF : 0xFF000000;
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  const SLONG hTexture = Texture(16, 16, aulChecker, TRUE);
  _gfxBindTexture(0, hTexture);
  _gfxTextureFiltering(0, GFX_NEAREST_NEAREST_NEAREST, 1, 0.0f);
  gfuClear(0xFF0000FF);
  gfuUseSimpleShader(GFU_SHD_POS_TEX);
  // Texel for pixel along a row through texel row 8: level 0, white on odd columns.
  const FLOAT afRow[6] = {0, 2.5f, 0, 16, 2.5f, 0};
  const FLOAT afRowTex[4] = {0, 0.53125f, 1, 0.53125f};
  Primitives(GFX_LINES, 1, afRow, afRowTex);
  // Four texels for each pixel, across and down: level 2, grey.
  const FLOAT afShort[12] = {20, 2.5f, 0, 24, 2.5f, 0, 30.5f, 0, 0, 30.5f, 4, 0};
  const FLOAT afShortTex[8] = {0, 0.5f, 1, 0.5f, 0.5f, 0, 0.5f, 1};
  Primitives(GFX_LINES, 2, afShort, afShortTex);
  // A wireframe's top edge reads texel row 0 texel for pixel.
  _gfxPolygonMode(GFX_LINE);
  Quad(0, 20.5f, 16, 36.5f, GFU_SHD_POS_TEX);
  _gfxPolygonMode(GFX_FILL);
  const std::vector<ULONG> aul = Grab();
  for (SLONG x = 0; x < 16; x++)
    EXPECT_EQ(aul[size_t(20 * 64 + x)], (x % 2) ? 0xFFFFFFFFu : 0xFF000000u) << x;
  for (SLONG x = 0; x < 16; x++) EXPECT_EQ(aul[size_t(2 * 64 + x)], (x % 2) ? 0xFFFFFFFFu : 0xFF000000u) << x;
  for (SLONG x = 20; x < 24; x++) EXPECT_EQ(aul[size_t(2 * 64 + x)], 0xFF808080u) << x;
  for (SLONG y = 0; y < 4; y++) EXPECT_EQ(aul[size_t(y * 64 + 30)], 0xFF808080u) << y;
  // A point's coordinates do not change across it: magnified at level 0 even with a bias that
  // would reach level 2 elsewhere.
  _gfxTextureFiltering(0, GFX_NEAREST_NEAREST_NEAREST, 1, 2.0f);
  _gfxPointSize(3.0f);
  const FLOAT afPoint[3] = {40.5f, 40.5f, 0};
  const FLOAT afPointTex[2] = {0.5f / 16.0f, 1.5f / 16.0f};  // texel (0, 1): white
  Primitives(GFX_POINTS, 1, afPoint, afPointTex);
  _gfxPointSize(1.0f);
  EXPECT_EQ(Grab()[40 * 64 + 40], 0xFFFFFFFFu);
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
}

TEST_F(GfxSoftwareTest, LinearMagnificationReachesALevelOfDetailOfOneHalfOverNearestLevels) {
  std::vector<ULONG> aulChecker(16 * 16);
  for (SLONG i = 0; i < 256; i++) aulChecker[size_t(i)] = ((i % 16 + i / 16) % 2) ? 0xFFFFFFFF : 0xFF000000;
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  const SLONG hTexture = Texture(16, 16, aulChecker, TRUE);
  _gfxBindTexture(0, hTexture);
  auto draw = [&](GfxTexFilter eFilter, FLOAT fSize) {
    gfuClear(0xFF0000FF);
    _gfxTextureFiltering(0, eFilter, 1, 0.0f);
    Quad(0, 0, fSize, fSize, GFU_SHD_POS_TEX);
    std::vector<ULONG> aul = Grab();
    std::vector<ULONG> aulQuad;
    for (SLONG y = 0; y < SLONG(fSize); y++) {
      for (SLONG x = 0; x < SLONG(fSize); x++) aulQuad.push_back(aul[size_t(y * 64 + x)]);
    }
    return aulQuad;
  };
  // The default filter is linear magnification with nearest levels, blended.
  EXPECT_EQ(_gfx_atpGlobalTexParams[0].tp_ubFilter, UBYTE(GFX_TRILINEAR_SHARP));
  // Lambda log2(16 / 12) = 0.42: magnified (bilinear at level 0) under nearest levels, minified
  // under the other filters.
  const std::vector<ULONG> aulBilinear = draw(GFX_BILINEAR_BILINEAR_NONE, 12.0f);
  EXPECT_EQ(draw(GFX_TRILINEAR_SHARP, 12.0f), aulBilinear);
  EXPECT_EQ(draw(GFX_BILINEAR_NEAREST_NEAREST, 12.0f), aulBilinear);
  for (ULONG ul : draw(GFX_BILINEAR_NEAREST_NONE, 12.0f)) {
    ASSERT_TRUE(ul == 0xFF000000 || ul == 0xFFFFFFFF) << std::hex << ul;
  }
  const FLOAT fFraction = std::log2(16.0f / 12.0f);
  for (ULONG ul : draw(GFX_NEAREST_NEAREST_LINEAR, 12.0f)) {
    const FLOAT fLevel0 = (ul & 255) < 128 ? 0.0f : 255.0f;
    ASSERT_NEAR(FLOAT(ul & 255), fLevel0 + (128.0f - fLevel0) * fFraction, 2.0f);
  }
  // Lambda log2(16 / 10) = 0.68: minified, level 0's texels moved towards the grey of level 1.
  const FLOAT fFraction10 = std::log2(16.0f / 10.0f);
  for (ULONG ul : draw(GFX_TRILINEAR_SHARP, 10.0f)) {
    const FLOAT fLevel0 = (ul & 255) < 128 ? 0.0f : 255.0f;
    ASSERT_NEAR(FLOAT(ul & 255), fLevel0 + (128.0f - fLevel0) * fFraction10, 2.0f);
  }
  for (ULONG ul : draw(GFX_BILINEAR_NEAREST_NEAREST, 10.0f)) ASSERT_EQ(ul, 0xFF808080u);
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
}

TEST_F(GfxSoftwareTest, ProjectiveTextureCoordinatesAreDividedByQ) {
  // Eight texels in a row, each its own colour.
  std::vector<ULONG> aulRow(8);
  for (SLONG i = 0; i < 8; i++) aulRow[size_t(i)] = 0xFF000000 | ULONG(i * 32 + 16);
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  const SLONG hTexture = Texture(8, 1, aulRow, FALSE);
  _gfxBindTexture(0, hTexture);
  _gfxTextureFiltering(0, GFX_NEAREST_NEAREST_NONE, 1, 0.0f);
  _gfxTextureWrapping(0, GFX_REPEAT, GFX_REPEAT, GFX_REPEAT);
  // The same q at every corner: the same pixels as without it.
  const FLOAT afPlain[16] = {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1};
  const FLOAT afTwice[16] = {0, 0, 0, 2, 0, 2, 0, 2, 2, 2, 0, 2, 2, 0, 0, 2};
  gfuClear(0);
  TexturedQuad(0, 0, 32, 16, afPlain, GFX_FLOAT4);
  const std::vector<ULONG> aulPlain = Grab();
  gfuClear(0);
  TexturedQuad(0, 0, 32, 16, afTwice, GFX_FLOAT4);
  EXPECT_EQ(Grab(), aulPlain);
  // q from 1 on the left to 2 on the right, s × q from 0 to 2: s = 2u / (1 + u) across the quad.
  const FLOAT afRamp[16] = {0, 0.5f, 0, 1, 0, 0.5f, 0, 1, 2, 1, 0, 2, 2, 1, 0, 2};
  gfuClear(0);
  TexturedQuad(0, 0, 64, 16, afRamp, GFX_FLOAT4);
  const std::vector<ULONG> aul = Grab();
  SLONG ctChecked = 0;
  for (SLONG x = 0; x < 64; x++) {
    const FLOAT u = (FLOAT(x) + 0.5f) / 64.0f, s = 2.0f * u / (1.0f + u);
    const FLOAT fTexel = 8.0f * s;
    if (std::fabs(fTexel - std::round(fTexel)) < 0.01f) continue;
    EXPECT_EQ(aul[size_t(8 * 64 + x)], aulRow[size_t(fTexel)]) << x;
    ctChecked++;
  }
  EXPECT_GT(ctChecked, 60);
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
}

TEST_F(GfxSoftwareTest, TheGammaRampChangesPresentedFramesButNotGrabs) {
  EXPECT_NE(gfx_ulFlags & GFXF_GAMMARAMP, 0u);
  {
    CCurrentDrawPort cdp(Port(), TRUE);
    gfuClear(0xFF4080C0);
  }
  gfuGammaCorrection(2.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, 256);
  gfxSwapBuffers(_gfx_pwcCommon, 0);
  UWORD auwRamp[768];
  gfuGenerateGammaRampTable(2.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, 256, auwRamp);
  SLONG w = 0, h = 0, ct = 0;
  const ULONG* pul = m_pGetFrame(&w, &h, &ct);
  ASSERT_NE(pul, nullptr);
  const ULONG ulExpected = 0xFF000000 | (ULONG(auwRamp[0x40] >> 8) << 16) |
                           (ULONG(auwRamp[256 + 0x80] >> 8) << 8) | ULONG(auwRamp[512 + 0xC0] >> 8);
  EXPECT_EQ(pul[100], ulExpected);
  EXPECT_EQ(pul[100] & 0xFF, 0u);  // blue factor 0
  EXPECT_GT((pul[100] >> 16) & 255, 0x40u);
  CCurrentDrawPort cdp(Port(), TRUE);
  EXPECT_EQ(Grab()[100], 0xFF4080C0u);
}

TEST_F(GfxSoftwareTest, HostileTextureCoordinatesAndPlanesDrawWithinTheirTextures) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  std::vector<ULONG> aul(8 * 4, 0xFF336699);
  const SLONG hTexture = Texture(8, 4, aul, TRUE);
  const SLONG hCube = _gfxCreateTexture(4, 0, 0, TRUE, GFX_RGBA8);
  ASSERT_NE(hCube, 0);
  const FLOAT nan = std::nanf(""), inf = INFINITY;
  const FLOAT afValues[] = {nan, inf, -inf, 1e30f, -1e30f, 0.0f};
  const GfxTexFilter aeFilters[] = {GFX_NEAREST, GFX_BILINEAR, GFX_NEAREST_NEAREST_NEAREST, GFX_TRILINEAR,
                                    GFX_BILINEAR_NEAREST_LINEAR};
  _gfxEnableFog();
  _gfxFogRange(nan, inf);
  for (SLONG hBound : {hTexture, hCube}) {
    _gfxBindTexture(0, hBound);
    for (GfxTexWrap eWrap : {GFX_REPEAT, GFX_CLAMP, GFX_BORDER}) {
      _gfxTextureWrapping(0, eWrap, eWrap, eWrap);
      for (GfxTexFilter eFilter : aeFilters) {
        _gfxTextureFiltering(0, eFilter, 1, nan);
        _gfxTextureBaseMipmap(0, 99);
        for (FLOAT f : afValues) {
          // One corner hostile, the others ordinary: the gradients take it in too.
          const FLOAT afTex[12] = {f, f, f, 0, 1, 0, 1, 1, 1, 1, 0, 1};
          TexturedQuad(0, 0, 64, 48, afTex, GFX_FLOAT3);
        }
      }
    }
  }
  _gfxDisableFog();
  // Planes of no number or infinite size clip everything or nothing, without faults.
  for (FLOAT f : afValues) {
    const FLOAT afPlane[4] = {f, 1, 0, f};
    _gfxClipPlane(afPlane);
    _gfxEnableClipPlane();
    Quad(0, 0, 64, 48, GFU_SHD_POS);
    Line(0, 10, 64, 20);
  }
  _gfxDisableClipPlane();
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
  _gfxDeleteTexture(hCube);
  // The pixels drawn last are ordinary ones.
  gfuClear(0);
  Quad(0, 0, 64, 48, GFU_SHD_POS);
  EXPECT_EQ(Grab()[100], 0xFFFFFFFFu);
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

// ---------------------------------------------------------------------------------------------
// GPU programs run by the back-end's interpreter.

class GfxSoftwareProgramTest : public GfxSoftwareTest {
 protected:
  // Port pixels to clip space, depth 0.
  void PortConstants() {
    const FLOAT afMVP[16] = {2.0f / 64, 0, 0, -1, 0, -2.0f / 48, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    _gfxVertexProgramConstants(1, 4, afMVP);
  }
};

// The simple shaders' fast path draws what the interpreter draws from the same program text, each
// shader through a perspective projection, with vertex colours and a filtered texture: within one
// level per channel (the fast path multiplies colours in bytes and interpolates each channel
// itself; the interpreter works in floats from the corners' weights).
TEST_F(GfxSoftwareProgramTest, SimpleShadersDrawWithinALevelOfTheInterpreter) {
  static const char* const astrSimple[4] = {
      "QZvs.1.1 \ndef  c0,   0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmov  oFog, c0.x \n",
      "QZvs.1.1 \ncol   v3 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmov  oD0,  v3 \nmov  oFog, "
      "c0.x \n",
      "QZvs.1.1 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmul  oT0,  v2, c5 \nmov  oFog, c0.x "
      "\n",
      "QZvs.1.1 \ncol   v3 \ndef   c0,  0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \nmul  oT0,  v2, c5 \nmov  "
      "oD0,  v3 \nmov  oFog, c0.x \n",
  };
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  const SLONG hTexture = Texture(
      4, 4,
      {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0,
       0xFFFF00FF, 0xFF00FFFF, 0xFFFFFF00, 0xFF000000, 0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC},
      FALSE);
  _gfxBindTexture(0, hTexture);
  _gfxTextureFiltering(0, GFX_BILINEAR_BILINEAR_NONE, 0, 0.0f);
  // A quad leaning away (its right side three times as far), clipped at the top and bottom.
  const FLOAT afPos[12] = {-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0};
  const FLOAT afTex[8] = {0, 0, 0, 1, 1.5f, 1, 1.5f, 0};
  const ULONG aulCol[4] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x40FFFFFF};
  const FLOAT afClip[16] = {2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2};
  const FLOAT afScale[4] = {1, 1, 1, 1};
  for (INDEX i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    std::vector<ULONG> aaul[2];
    for (INDEX iPass = 0; iPass < 2; iPass++) {
      gfuClear(0);
      gfuUseSimpleShader(GfuSimpleShader(i));
      gfuConstantColor(0xFFC08040);
      _gfxVertexProgramConstants(1, 4, afClip);
      _gfxVertexProgramConstants(5, 1, afScale);
      // The second pass: the same text with a comment, which the fast path does not know.
      const SLONG hProgram =
          iPass == 1 ? _gfxCreateProgram((std::string(astrSimple[i]) + "# the same\n").c_str(), TRUE) : 0;
      if (iPass == 1) {
        ASSERT_NE(hProgram, 0);
        _gfxBindVertexProgram(hProgram);
      }
      _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
      _gfxBindVertexArray(2, afTex, GFX_FLOAT2, 32, 0);
      _gfxBindVertexArray(3, aulCol, GFX_UBYTE4N, 16, 0);
      _gfxDrawVertices(GFX_QUADS, 1, 0);
      _gfxUnbindVertexBuffers();
      aaul[iPass] = Grab();
      _gfxBindVertexProgram(0);
      gfxDeleteVertexProgram(hProgram);
    }
    ASSERT_EQ(aaul[0].size(), aaul[1].size());
    SLONG ctDrawn = 0, ctFar = 0;
    for (size_t k = 0; k < aaul[0].size(); k++) {
      ctDrawn += aaul[0][k] != 0;
      ctFar += !Near(aaul[0][k], aaul[1][k], 1);
    }
    EXPECT_GT(ctDrawn, 1000);
    EXPECT_EQ(ctFar, 0);
  }
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hTexture);
}

// Outputs are interpolated perspective-correct: the texture coordinates of a quad leaning away
// (w 1 on the left, 3 on the right), shown as the colour, against the coordinates of the point
// seen at each pixel.
TEST_F(GfxSoftwareProgramTest, OutputsAreInterpolatedPerspectiveCorrect) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuClear(0);
  const SLONG hVertex = _gfxCreateProgram("QZvs.1.1 \nmov oPos, v0 \nmov oT1, v2 \nmov oD1, v2 \n", TRUE);
  const SLONG hPixel =
      _gfxCreateProgram("QZps.1.1 \ntexcoord t1 \nadd r0.rgb, t1, c0 \n+mov r0.a, v1.r \n", FALSE);
  ASSERT_NE(hVertex, 0);
  ASSERT_NE(hPixel, 0);
  _gfxBindVertexProgram(hVertex);
  _gfxBindPixelProgram(hPixel);
  const FLOAT afC0[4] = {0, 0, 0.25f, 0};
  _gfxPixelProgramConstants(0, 1, afC0);
  // The parallelogram (-1 + 4u, -1 + 2t, 0, 1 + 2u) in clip space over u, t in 0..1.
  const FLOAT afPos[16] = {-1, -1, 0, 1, -1, 1, 0, 1, 3, 1, 0, 3, 3, -1, 0, 3};
  const FLOAT afTex[16] = {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1};
  _gfxBindVertexArray(0, afPos, GFX_FLOAT4, 64, 0);
  _gfxBindVertexArray(2, afTex, GFX_FLOAT4, 64, 0);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
  _gfxBindVertexProgram(0);
  _gfxBindPixelProgram(0);
  const std::vector<ULONG> aul = Grab();
  SLONG ctChecked = 0;
  for (SLONG x = 0; x < 64; x += 3) {
    for (SLONG y = 0; y < 48; y += 2) {
      const FLOAT fX = (FLOAT(x) + 0.5f) / 32.0f - 1.0f, fY = 1.0f - (FLOAT(y) + 0.5f) / 24.0f;
      const FLOAT fU = (fX + 1.0f) / (4.0f - 2.0f * fX), fT = (fY * (1.0f + 2.0f * fU) + 1.0f) * 0.5f;
      if (fT < 0.05f || fT > 0.95f) continue;  // outside or at the edges
      const ULONG ulU = ULONG(std::lrint(fU * 255.0f)), ulV = ULONG(std::lrint(fT * 255.0f));
      const ULONG ulExpected = (ulU << 24) | (ulU << 16) | (ulV << 8) | 64;
      EXPECT_TRUE(Near(aul[size_t(y * 64 + x)], ulExpected, 1)) << x << ", " << y;
      ctChecked++;
    }
  }
  EXPECT_GT(ctChecked, 200);
  gfxDeleteVertexProgram(hVertex);
  gfxDeletePixelProgram(hPixel);
}

// A lit, two-texture program as the materials write them: the colour from a normal and a light
// direction, two textures multiplied and doubled, fogless; each pixel as computed by hand.
TEST_F(GfxSoftwareProgramTest, ALitTwoTextureProgramDrawsAsComputed) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuClear(0);
  const SLONG hVertex = _gfxCreateProgram(
      "QZvs.1.1 \ndef c0, 0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \ndp3 r0, v1, c6 \nmax r0, r0, c0.x \n"
      "mul oD0.xyz, r0, c7 \nmov oD0.w, c0.z \nmov oT0, v2 \nmul oT1.xy, v2, c0.y \n",
      TRUE);
  const SLONG hPixel = _gfxCreateProgram(
      "QZps.1.1 \ntex t0 \ntex t1 \nmul r1, t0, t1 \nmul_x2 r0.rgb, r1, v0 \n+mov r0.a, t0 \n", FALSE);
  ASSERT_NE(hVertex, 0);
  ASSERT_NE(hPixel, 0);
  _gfxBindVertexProgram(hVertex);
  _gfxBindPixelProgram(hPixel);
  PortConstants();
  // Light along the normal's direction at 60 degrees: the cosine 0.5; the light's colour.
  const FLOAT afLight[8] = {0.0f, 0.8660254f, 0.5f, 0, 1.0f, 0.5f, 0.25f, 1};
  _gfxVertexProgramConstants(6, 2, afLight);
  const SLONG hT0 = Texture(2, 2, {0xFF808080, 0x80FF0000, 0xFF00FF00, 0xFFFFFFFF}, FALSE);
  const SLONG hT1 = Texture(1, 1, {0xFFFF8040}, FALSE);
  _gfxBindTexture(0, hT0);
  _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
  _gfxBindTexture(1, hT1);
  _gfxTextureFiltering(1, GFX_NEAREST, 0, 0.0f);
  const FLOAT afPos[12] = {0, 0, 0, 0, 48, 0, 64, 48, 0, 64, 0, 0};
  const FLOAT afNormal[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const FLOAT afTex[8] = {0, 0, 0, 1, 1, 1, 1, 0};
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
  _gfxBindVertexArray(1, afNormal, GFX_FLOAT3, 48, 0);
  _gfxBindVertexArray(2, afTex, GFX_FLOAT2, 32, 0);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
  _gfxBindVertexProgram(0);
  _gfxBindPixelProgram(0);
  const std::vector<ULONG> aul = Grab();
  // Colour 0: 0.5 × (1, 0.5, 0.25), alpha 1; texture 1 (1, 0.5, 0.25); doubled.
  auto expected = [](ULONG ulTexel0) {
    const FLOAT afLight[3] = {0.5f, 0.25f, 0.125f}, afT1[3] = {1.0f, 128 / 255.0f, 64 / 255.0f};
    ULONG ul = ulTexel0 & 0xFF000000;
    for (int k = 0; k < 3; k++) {
      const FLOAT fT0 = FLOAT((ulTexel0 >> (16 - 8 * k)) & 255) / 255.0f;
      const FLOAT f = std::min(2.0f * fT0 * afT1[k] * afLight[k], 1.0f);
      ul |= ULONG(std::lrint(f * 255.0f)) << (16 - 8 * k);
    }
    return ul;
  };
  EXPECT_TRUE(Near(aul[10 * 64 + 10], expected(0xFF808080), 1));
  EXPECT_TRUE(Near(aul[10 * 64 + 50], expected(0x80FF0000), 1));
  EXPECT_TRUE(Near(aul[40 * 64 + 10], expected(0xFF00FF00), 1));
  EXPECT_TRUE(Near(aul[40 * 64 + 50], expected(0xFFFFFFFF), 1));
  _gfxBindTexture(0, 0);
  _gfxBindTexture(1, 0);
  _gfxDeleteTexture(hT0);
  _gfxDeleteTexture(hT1);
  gfxDeleteVertexProgram(hVertex);
  gfxDeletePixelProgram(hPixel);
}

TEST_F(GfxSoftwareProgramTest, ATextItCannotRunGetsHandleZeroAndAWarning) {
  for (const char* str : {"QZvs.1.1 \nm4x4 oPos, v0, c1 \nfoo r0, v0 \n",
                          "QZvs.1.1 \nNKD: MOV result.position, vertex.position\n"}) {
    SCOPED_TRACE(str);
    EXPECT_EQ(_gfxCreateProgram(str, TRUE), 0);
    bool bWarned = false;
    for (INDEX i = 0; i < 8; i++) {
      ConsoleMessageType eType = CMT_NONE;
      const CString strLine = conGetLine(i, &eType);
      bWarned = bWarned || (eType == CMT_WARNING && std::strstr(strLine.c_str(), "cannot be run") != nullptr);
    }
    EXPECT_TRUE(bWarned);
  }
  EXPECT_EQ(_gfxCreateProgram("QZps.1.1 \ntexkill t0 \n", FALSE), 0);
}

// Bone indices from vertex data address the constants through a0: indices of every byte value,
// at random, draw what lies in the constant file and read 0 beyond it.
TEST_F(GfxSoftwareProgramTest, BoneIndicesOfAnyValueDrawOrReadZero) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  const SLONG hVertex = _gfxCreateProgram(
      "QZvs.1.1 \ndef c0, 1020.0, 0.5, 1.0, 0.0 \nmul r0, v4, c0.x \nmov a0.x, r0.x \n"
      "m4x4 oPos, v0, c[a0.x+10] \nmov oD0, c[a0.x+9] \n",
      TRUE);
  ASSERT_NE(hVertex, 0);
  _gfxBindVertexProgram(hVertex);
  _gfxBindPixelProgram(0);
  const FLOAT afMVP[16] = {2.0f / 64, 0, 0, -1, 0, -2.0f / 48, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
  const FLOAT afWhite[4] = {1, 1, 1, 1};
  _gfxVertexProgramConstants(9, 1, afWhite);
  _gfxVertexProgramConstants(10, 4, afMVP);
  const FLOAT afPos[12] = {0, 0, 0, 0, 48, 0, 64, 48, 0, 64, 0, 0};
  std::mt19937 rng(7);
  for (INDEX iRun = 0; iRun < 64; iRun++) {
    gfuClear(0);
    ULONG aulBones[4];
    for (ULONG& ul : aulBones) ul = iRun == 0 ? 0 : ULONG(rng());
    _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
    _gfxBindVertexArray(4, aulBones, GFX_UBYTE4N, 16, 0);
    _gfxDrawVertices(GFX_QUADS, 1, 0);
    _gfxUnbindVertexBuffers();
    if (iRun == 0) {
      EXPECT_EQ(Grab()[20 * 64 + 30], 0xFFFFFFFFu);  // bone 0: the whole port, white
    }
  }
  _gfxBindVertexProgram(0);
  gfxDeleteVertexProgram(hVertex);
}

// Damaged program texts through the back-end: each is refused (handle 0) or draws, whatever
// positions, colours and coordinates it computes (NaN, infinite, huge) and whatever it samples.
TEST_F(GfxSoftwareProgramTest, DamagedProgramsAreRefusedOrDrawNeverCrash) {
  static const char* const astrVertex =
      "QZvs.1.1 \ncol v3 \ndef c0, 0.0, 0.5, 1.0, 0.25 \nmul r0, v4, c20.x \nmov a0.x, r0.x \n"
      "m4x4 r1, v0, c[a0.x+1] \nrcp r2, v1.x \nmul oPos, r1, r2.x \nmov oD0, v3 \nlog oT0, v2 \n"
      "expp oT1, v1.y \nmov oFog, r2.x \n";
  static const char* const astrPixel =
      "QZps.1.1 \ntex t0 \ntxp t1 \nmul r1, t0, t1 \nmad_x2_sat r0.rgb, r1, v0_bx2, 1-v1 \n+mov r0.a, c0.a "
      "\n";
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuUseSimpleShader(GFU_SHD_POS);
  const SLONG hTexture = Texture(2, 2, {0xFF102030, 0x80405060, 0xFF708090, 0x00A0B0C0}, TRUE);
  _gfxBindTexture(0, hTexture);
  _gfxBindTexture(1, hTexture);
  std::mt19937 rng(99);
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT afOdd[] = {0.0f, -0.0f, 1e30f, -1e30f, fNaN, std::numeric_limits<FLOAT>::infinity(),
                         0.5f, 32.0f};
  SLONG ctDrawn = 0;
  for (INDEX iCase = 0; iCase < 300; iCase++) {
    std::string astr[2] = {astrVertex, astrPixel};
    for (std::string& str : astr) {
      for (INDEX e = 0; e < INDEX(rng() % 3) && iCase > 0; e++) {
        const size_t i = 9 + rng() % (str.size() - 9);
        switch (rng() % 3) {
          case 0:
            str[i] = " ,.-_1xyzwrcvtao[]+\n"[rng() % 20];
            break;
          case 1:
            str.erase(i, 1 + rng() % 4);
            break;
          default:
            str.insert(i, std::to_string(rng() % 300));
            break;
        }
      }
    }
    SCOPED_TRACE(astr[0] + "\n" + astr[1]);
    const SLONG hVertex = _gfxCreateProgram(astr[0].c_str(), TRUE);
    const SLONG hPixel = _gfxCreateProgram(astr[1].c_str(), FALSE);
    if (iCase == 0) {
      ASSERT_NE(hVertex, 0);
      ASSERT_NE(hPixel, 0);
    }
    _gfxBindVertexProgram(hVertex);
    _gfxBindPixelProgram(hPixel);
    FLOAT afConstants[4 * 24];
    for (FLOAT& f : afConstants)
      f = rng() % 4 == 0 ? afOdd[rng() % 8] : FLOAT(SLONG(rng() % 200) - 100) / 50.0f;
    _gfxVertexProgramConstants(0, 24, afConstants);
    _gfxPixelProgramConstants(0, 8, afConstants);
    FLOAT afPos[12], afOne[4], afTex[8];
    ULONG aulCol[4], aulBones[4];
    for (FLOAT& f : afPos) f = rng() % 6 == 0 ? afOdd[rng() % 8] : FLOAT(rng() % 80) - 8.0f;
    for (FLOAT& f : afOne) f = rng() % 4 == 0 ? afOdd[rng() % 8] : 1.0f;
    for (FLOAT& f : afTex) f = rng() % 4 == 0 ? afOdd[rng() % 8] : FLOAT(rng() % 100) / 25.0f;
    for (ULONG& ul : aulCol) ul = ULONG(rng());
    for (ULONG& ul : aulBones) ul = ULONG(rng());
    _gfxPolygonMode(iCase % 5 == 1 ? GFX_LINE : GFX_FILL);
    _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
    _gfxBindVertexArray(1, afOne, GFX_FLOAT, 16, 0);
    _gfxBindVertexArray(2, afTex, GFX_FLOAT2, 32, 0);
    _gfxBindVertexArray(3, aulCol, GFX_UBYTE4N, 16, 0);
    _gfxBindVertexArray(4, aulBones, GFX_UBYTE4N, 16, 0);
    static const GfxPrimitive aePrims[4] = {GFX_QUADS, GFX_LINESTRIP, GFX_POINTS, GFX_TRIFAN};
    const GfxPrimitive ePrim = aePrims[iCase % 4];
    _gfxDrawVertices(ePrim,
                     ePrim == GFX_QUADS       ? 1
                     : ePrim == GFX_LINESTRIP ? 3
                     : ePrim == GFX_POINTS    ? 4
                                              : 2,
                     0);
    _gfxUnbindVertexBuffers();
    _gfxPolygonMode(GFX_FILL);
    _gfxBindVertexProgram(0);
    _gfxBindPixelProgram(0);
    ctDrawn += hVertex != 0 && hPixel != 0;
    gfxDeleteVertexProgram(hVertex);
    gfxDeletePixelProgram(hPixel);
  }
  EXPECT_GT(ctDrawn, 10);
  _gfxBindTexture(0, 0);
  _gfxBindTexture(1, 0);
  _gfxDeleteTexture(hTexture);
}

}  // namespace
}  // namespace swrtest
