// Tests of the OpenGL graphics back-end module over Mesa (llvmpipe, no display): display modes
// started on it, drawing through the layer read back by grabs and from the frame store, textures,
// buffers, programs, queries and canvases, damaged input; every GPU program the engine makes
// compiled by the driver; the same scenes drawn by it and by the software back-end compared; and
// the host's test card as a user runs it on both.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "graphics/Font.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/Shape.h"
#include "graphics/SimpleShaders.h"
#include "graphics/Text.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/Texture.h"
#include "tests/gfxopengl/BothBackEndsRoot.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/YuvTextureCheck.h"

namespace ogltest {
namespace {

using namespace DrovaneEngine;
namespace fs = std::filesystem;

// Exercises the OpenGL back-end through the engine's graphics layer, judging pixels against known
// values and against the software back-end. The fixtures start a display mode, fetch the module's
// own hooks with dlsym and note the GL error count; tests draw while a CCurrentDrawPort is in
// scope, read back with Grab and compare. The error count is checked again before the mode stops,
// while the module is still loaded. Scenes() supplies one list of drawings that both back-ends run
// in this process, one mode after the other. The host tests instead start the real program in a
// child process and read its screenshot.
typedef const ULONG* (*GetFrameFunction)(SLONG*, SLONG*, SLONG*);
typedef void (*SetFrameCapFunction)(BOOL);
typedef SLONG (*CheckErrorsFunction)(BOOL);
typedef SLONG (*ProgramStatusFunction)(const char**, SLONG*);

// Colours are 0xAARRGGBB words, so the shifts 0, 8, 16 and 24 pick blue, green, red and alpha:
// Channel(0xFF336699, 8) is 0x66.
ULONG Channel(ULONG ul, int iShift) { return (ul >> iShift) & 255; }
// Every channel within a tolerance.
::testing::AssertionResult Near(ULONG ulActual, ULONG ulExpected, ULONG ulTolerance) {
  for (int iShift = 0; iShift < 32; iShift += 8) {
    const ULONG a = Channel(ulActual, iShift), e = Channel(ulExpected, iShift);
    // The channels are unsigned, so the smaller is taken from the larger: 0x10 against 0x18 gives
    // 8, where a plain a - e would wrap to a huge number.
    if ((a > e ? a - e : e - a) > ulTolerance) {
      return ::testing::AssertionFailure() << std::hex << ulActual << " is not near " << ulExpected;
    }
  }
  return ::testing::AssertionSuccess();
}

// An application root with both graphics modules; the display mode is started by each test.
class GfxOpenGLBase : public CBothBackEndsRoot {
 protected:
  void TearDown() override {
    // This has to come before the base class's tear-down, which stops the mode and unloads the
    // back-end that m_pCheckErrors points into. The API is tested too because the pointer keeps
    // its value when a test goes on to the software back-end or to none.
    if (m_pCheckErrors != nullptr && gfx_eCurrentAPI == GFX_API_OGL) {
      EXPECT_EQ(m_pCheckErrors(FALSE), m_ctErrorsBefore) << "OpenGL errors were logged";
    }
    CBothBackEndsRoot::TearDown();
  }
  void* Module(const char* strName) {
    const std::string strModule = m_sf.GetPath() + "/Bin/" + strName;
    // RTLD_NOLOAD loads nothing: it gives a handle only when the module is already open, so null
    // means that the layer did not load the file from the scratch Bin folder. A successful call
    // still adds a reference, which the next line gives back; otherwise the layer's own unload
    // would leave the module in memory.
    void* pv = dlopen(strModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (pv != nullptr) dlclose(pv);  // the layer keeps it open
    return pv;
  }
  // Starts a display mode on an API, frame cap off, GL errors checked.
  void Start(GfxAPI eAPI, SLONG w, SLONG h) {
    // An engine exception becomes a fatal failure with its description. FAIL and the ASSERT macros
    // below leave this method only, not the test that called it, so a caller that goes on to draw
    // has to look at HasFatalFailure, as DrawAll does.
    try {
      gfxStartDisplayMode_t(eAPI, w, h, 0, 0, 0);
    } catch (const CException& ex) {
      FAIL() << ex.GetDescription();
    }
    ASSERT_EQ(gfx_eCurrentAPI, eAPI);
    void* pvModule = Module(eAPI == GFX_API_OGL ? "GfxOpenGL.module" : "GfxSoftware.module");
    ASSERT_NE(pvModule, nullptr);
    const char* strPrefix = eAPI == GFX_API_OGL ? "ogl" : "swr";
    // The two modules export the same pair of hooks under different prefixes, oglGetPresentedFrame
    // and swrGetPresentedFrame for instance. They are looked up again at every start, since
    // pointers from an earlier mode belong to a module that may be gone.
    m_pGetFrame = reinterpret_cast<GetFrameFunction>(
        dlsym(pvModule, (std::string(strPrefix) + "GetPresentedFrame").c_str()));
    auto pSetCap = reinterpret_cast<SetFrameCapFunction>(
        dlsym(pvModule, (std::string(strPrefix) + "SetFrameCap").c_str()));
    ASSERT_NE(m_pGetFrame, nullptr);
    ASSERT_NE(pSetCap, nullptr);
    pSetCap(FALSE);
    if (eAPI == GFX_API_OGL) {
      m_pCheckErrors = reinterpret_cast<CheckErrorsFunction>(dlsym(pvModule, "oglCheckErrors"));
      m_pProgramStatus = reinterpret_cast<ProgramStatusFunction>(dlsym(pvModule, "oglGetProgramStatus"));
      ASSERT_NE(m_pCheckErrors, nullptr);
      ASSERT_NE(m_pProgramStatus, nullptr);
      // The baseline for Stop and TearDown: what counts is that the number has not grown since the
      // mode started, not that it is zero.
      m_ctErrorsBefore = m_pCheckErrors(TRUE);
    }
  }
  void Stop() {
    // The same check as in TearDown, made while OpenGL is still the running API. Tear-down sees
    // only the mode that runs at the end of a test, so a test that goes through several modes has
    // each OpenGL one checked here.
    if (m_pCheckErrors != nullptr && gfx_eCurrentAPI == GFX_API_OGL) {
      EXPECT_EQ(m_pCheckErrors(FALSE), m_ctErrorsBefore) << "OpenGL errors were logged";
    }
    gfxStopDisplayMode();
  }
  CDrawPort* Port() const { return _gfx_pwcCommon->cv_pdpDrawPort; }
  // The current draw port's pixels.
  std::vector<ULONG> Grab() {
    SLONG w = 0, h = 0;
    // The layer allocates the pixels and sets w and h; the block belongs to the caller and goes
    // back through memFree once it is copied. A null result leaves the vector empty, which the
    // tests that assert a size report.
    ULONG* pul = gfxGrabContent(w, h);
    std::vector<ULONG> aul;
    if (pul != nullptr) aul.assign(pul, pul + size_t(w) * size_t(h));
    memFree(pul);
    return aul;
  }

 public:
  GetFrameFunction m_pGetFrame = nullptr;
  CheckErrorsFunction m_pCheckErrors = nullptr;
  ProgramStatusFunction m_pProgramStatus = nullptr;
  SLONG m_ctErrorsBefore = 0;
};

// Draws one quad of the simple shader over a rectangle of the current draw port.
void Quad(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, GfuSimpleShader eShader, FLOAT fZ = 0.0f) {
  // The corners run top left, bottom left, bottom right, top right, which is counter-clockwise on
  // the screen with y pointing down. The texture coordinates follow the same order, so v = 0 lies
  // on the top edge and a texture's first row shows at the top.
  const FLOAT afPos[12] = {x0, y0, fZ, x0, y1, fZ, x1, y1, fZ, x1, y0, fZ};
  const FLOAT afTex[8] = {0, 0, 0, 1, 1, 1, 1, 0};
  // Like the drawing kit, arrays left bound by earlier draws are unbound first.
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(eShader);
  // Stream 0 is the position, 2 the texture coordinates and, in other helpers, 3 the colour. The
  // fourth argument is the size of the whole array in bytes: 12 floats make 48, 8 floats make 32.
  // The arrays are locals, so they are unbound again before the function returns.
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
  _gfxBindVertexArray(2, afTex, GFX_FLOAT2, 32, 0);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
}

// ---- DXT data as other programs leave it ----

// The colour word of a 5:6:5 colour, each channel widened by repeating its top bits.
ULONG Expand565(UWORD uw) {
  // Repeating the top bits maps the largest value to 255 and zero to 0. For 0x8410 the fields are
  // 16, 32 and 16: red is 128 | 4 = 0x84, green 128 | 2 = 0x82, blue 0x84, and the word is
  // 0xFF848284.
  const ULONG r = uw >> 11, g = (uw >> 5) & 63, b = uw & 31;
  return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}
// One block of a DXT format in which every pixel is the 5:6:5 colour and the alpha (a multiple
// of 17, which DXT3 keeps exactly).
void SolidBlock(GfxColorFormat eFormat, UWORD uwColor, UBYTE ubAlpha, UBYTE* pub) {
  if (eFormat == GFX_RGBcA) {
    // DXT3 stores four bits of alpha per pixel, two pixels to a byte, in the 8 bytes before the
    // colours. 0x88 is 136, 136 / 17 = 8, and 8 * 0x11 puts the 8 into both halves of the byte. An
    // alpha that is no multiple of 17 would be rounded down here.
    std::memset(pub, (ubAlpha / 17) * 0x11, 8);
    pub += 8;
  } else if (eFormat == GFX_RGBAc) {
    const UBYTE aubAlpha[8] = {ubAlpha, 0, 0, 0, 0, 0, 0, 0};  // every index 0: alpha 0
    std::memcpy(pub, aubAlpha, 8);
    pub += 8;
  }
  // Index 0 everywhere shows colour 0 in either colour mode.
  const UBYTE aubColor[8] = {UBYTE(uwColor), UBYTE(uwColor >> 8), 0, 0, 0, 0, 0, 0};
  // The two 5:6:5 colours lead the block, low byte first, and the four bytes of indices after them
  // stay 0.
  std::memcpy(pub, aubColor, 8);
}
SQUAD BlockBytes(GfxColorFormat eFormat) { return eFormat == GFX_RGBc ? 8 : 16; }
// A chain of ctLevels levels of a w x h picture, level i solid in colour auwColors[i]: each
// level ceil(w / 4) x ceil(h / 4) blocks, one level after another.
std::vector<UBYTE> SolidChain(GfxColorFormat eFormat, SLONG w, SLONG h, INDEX ctLevels,
                              const UWORD* auwColors, UBYTE ubAlpha) {
  std::vector<UBYTE> aub;
  for (INDEX i = 0; i < ctLevels; i++) {
    // Partly used blocks count as whole ones. A 12 x 6 chain takes 3 * 2 = 6 blocks, then 2 for 6
    // x 3, 1 for 3 x 1 and 1 for 1 x 1. auwColors has to hold a colour for each of the ctLevels
    // levels.
    const SQUAD ctBlocks = SQUAD((w + 3) / 4) * ((h + 3) / 4);
    for (SQUAD j = 0; j < ctBlocks; j++) {
      aub.resize(aub.size() + size_t(BlockBytes(eFormat)));
      // The address is worked out after the resize, which may have moved the data; the new block
      // is the last BlockBytes of the vector.
      SolidBlock(eFormat, auwColors[i], ubAlpha, aub.data() + aub.size() - size_t(BlockBytes(eFormat)));
    }
    w = std::max(w / 2, SLONG(1));
    h = std::max(h / 2, SLONG(1));
  }
  return aub;
}

// Bytes ending right where an unreadable page starts, so that reading one byte past them
// faults at once, in every build.
class CGuardedBytes {
 public:
  explicit CGuardedBytes(const std::vector<UBYTE>& aub) {
    const size_t ctPage = size_t(sysconf(_SC_PAGESIZE));
    // Whole pages for the data plus one page to be made unreadable. With pages of 4096 bytes, 100
    // bytes take 4096 + 4096, and the data starts at 4096 - 100 = 3996 so that its last byte
    // touches the guard page. The start is therefore aligned only as far as the size allows.
    m_ctMapped = (aub.size() + ctPage - 1) / ctPage * ctPage + ctPage;
    void* pv = mmap(nullptr, m_ctMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m_pubMapped = pv != MAP_FAILED ? static_cast<UBYTE*>(pv) : nullptr;
    // When the mapping fails Data() stays null, which the first user of this class asserts
    // against, and the destructor has nothing to unmap.
    if (m_pubMapped == nullptr) return;
    mprotect(m_pubMapped + m_ctMapped - ctPage, ctPage, PROT_NONE);
    m_pubData = m_pubMapped + m_ctMapped - ctPage - aub.size();
    std::memcpy(m_pubData, aub.data(), aub.size());
  }
  ~CGuardedBytes() {
    if (m_pubMapped != nullptr) munmap(m_pubMapped, m_ctMapped);
  }
  // A copy would hold the same mapping and unmap it a second time, so copying is ruled out.
  CGuardedBytes(const CGuardedBytes&) = delete;
  CGuardedBytes& operator=(const CGuardedBytes&) = delete;
  const UBYTE* Data() const { return m_pubData; }

 private:
  UBYTE* m_pubMapped = nullptr;
  UBYTE* m_pubData = nullptr;
  size_t m_ctMapped = 0;
};

// A pixel program that samples unit 0 as a cube map, times the vertex colour.
const char* const CUBE_PIXEL_PROGRAM = "QZps.1.1 \ntex  t0, cube   \nmul  r0, t0, v0 \n";

// A quad whose texture coordinates point at one face of a cube map (GfxCubeFace order: +x, -x,
// +y, -y, +z, -z), over 90 % of the face, drawn with the cube program.
void CubeQuad(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, INDEX iFace, SLONG hCubeProgram) {
  const FLOAT afPos[12] = {x0, y0, 0, x0, y1, 0, x1, y1, 0, x1, y0, 0};
  const FLOAT afUV[8] = {-0.9f, -0.9f, -0.9f, 0.9f, 0.9f, 0.9f, 0.9f, -0.9f};
  FLOAT afTex[12];
  const INDEX iAxis = iFace / 2;
  for (INDEX i = 0; i < 4; i++) {
    // The face's own axis gets +1 or -1 and the two axes after it, in cyclic order, sweep the
    // face. Face 3 is -y: iAxis is 1, y is -1, z takes the first coordinate and x the second, so
    // corner 0 points to (-0.9, -1, -0.9). Since 0.9 is less than 1, that axis stays the largest
    // and the lookup stays on the chosen face.
    afTex[i * 3 + iAxis] = iFace % 2 ? -1.0f : 1.0f;
    afTex[i * 3 + (iAxis + 1) % 3] = afUV[i * 2];
    afTex[i * 3 + (iAxis + 2) % 3] = afUV[i * 2 + 1];
  }
  const ULONG aulCol[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS_TEX_COL);
  // The order matters: gfuUseSimpleShader binds a vertex and a pixel program, and the cube program
  // then replaces the pixel one. The simple shader's vertex program stays and passes on position,
  // three texture coordinates and colour.
  _gfxBindPixelProgram(hCubeProgram);
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
  _gfxBindVertexArray(2, afTex, GFX_FLOAT3, 48, 0);
  _gfxBindVertexArray(3, aulCol, GFX_UBYTE4N, 16, 0);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
}

// A 32 x 32 picture of what DXT keeps and what it loses: colour gradients, hard-edged shapes
// inside blocks, an alpha ramp and alpha cut-outs; the seed varies it.
std::vector<ULONG> DxtPicture(ULONG ulSeed) {
  std::vector<ULONG> aul(32 * 32);
  for (ULONG y = 0; y < 32; y++) {
    for (ULONG x = 0; x < 32; x++) {
      ULONG r = x * 8, g = y * 8, b = ((x + y) * 4 + ulSeed * 40) & 255;
      if (((x + ulSeed) / 6 + y / 5) % 3 == 0) r = 255 - r, g = 255, b = 0;  // shapes
      // The left half is a ramp from 7 in row 0 to 31 * 8 + 7 = 255 in the last row, which block
      // alpha can only approximate; the right half switches between 0 and 255 in cells of 3 x 3
      // pixels, which do not line up with the 4 x 4 blocks.
      const ULONG a = x < 16 ? y * 8 + 7 : (((x + ulSeed) / 3 + y / 3) & 1) ? 255 : 0;
      aul[y * 32 + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return aul;
}
// The blocks of a 32 x 32 picture and its levels, by the engine's encoder in normal mode.
std::vector<UBYTE> DxtBlocks(const std::vector<ULONG>& aulPicture, GfxColorFormat eFormat) {
  // The encoder takes a pointer to non-const pixels, so it works on a copy and the caller's
  // picture stays as it was.
  std::vector<ULONG> aul = aulPicture;
  // Room for the whole chain, because the encoder writes the smaller levels too: 64 blocks for 32
  // x 32, 16 for 16 x 16, 4 for 8 x 8 and one each for 4 x 4, 2 x 2 and 1 x 1, together 87.
  std::vector<UBYTE> aub(size_t((64 + 16 + 4 + 1 + 1 + 1) * BlockBytes(eFormat)));
  EXPECT_TRUE(dxtCompress(aul.data(), aub.data(), 32, 32, eFormat, FALSE));
  return aub;
}
// A 32 x 32 texture of a format without mip levels, filled from data of a format.
SLONG DxtTexture(GfxColorFormat eTexture, GfxColorFormat eData, ULONG ulSeed) {
  const std::vector<ULONG> aulPicture = DxtPicture(ulSeed);
  const SLONG h = _gfxCreateTexture(32, 32, 1, FALSE, eTexture);
  EXPECT_NE(h, 0) << eTexture;
  if (eData == GFX_RGBA8) {
    // Plain colours go in as they are, so that a DXT texture has to be compressed by the upload
    // itself; the other branch hands over finished blocks, which a 32-bit texture has to decode.
    _gfxUploadTexture(h, reinterpret_cast<const UBYTE*>(aulPicture.data()), GFX_RGBA8, 0, 15, 0, 0);
  } else {
    // The vector returned by DxtBlocks lives until the end of this statement, so its pointer is
    // good for the call and no longer.
    _gfxUploadTexture(h, DxtBlocks(aulPicture, eData).data(), eData, 0, 15, 0, 0);
  }
  return h;
}

class GfxOpenGLTest : public GfxOpenGLBase {
 protected:
  void SetUp() override {
    GfxOpenGLBase::SetUp();
    // Pixel indices of the form y * 64 + x in the tests of this fixture rely on this width, and
    // the last row is 47.
    Start(GFX_API_OGL, 64, 48);
  }
};

TEST_F(GfxOpenGLTest, EverySlotIsFilledAndTheContextReportsItself) {
  for (INDEX i = 0; i < GFX_BACKEND_SLOT_COUNT; i++) {
    EXPECT_NE(*gfxGetSlotAddress(i), nullptr) << gfxGetSlotName(i);
  }
  const CGfxAdapter& ga = gfx_gaAPIs[GFX_API_OGL].ga_agaAdapters[0];
  EXPECT_NE(std::string(ga.ga_strVendor.c_str()), "");
  EXPECT_NE(std::string(ga.ga_strRenderer.c_str()).find("llvmpipe"), std::string::npos)
      << ga.ga_strRenderer.c_str();
  EXPECT_NE(std::string(ga.ga_strVersion.c_str()).find("Compatibility"), std::string::npos)
      << ga.ga_strVersion.c_str();
  // Compared with the full mask rather than with zero, so that one missing flag is enough to fail.
  EXPECT_EQ(gfx_ulFlags & (GFXF_NPOTTEXTURES | GFXF_OCCLUSIONQUERIES | GFXF_HDR),
            GFXF_NPOTTEXTURES | GFXF_OCCLUSIONQUERIES | GFXF_HDR);
  // Mesa has S3TC: compression of that kind is reported; the gamma ramp and the NV program
  // options stay clear.
  EXPECT_EQ(gfx_ulFlags & (GFXF_COMPRESSION | 0x400000u), GFXF_COMPRESSION | 0x400000u);
  EXPECT_EQ(gfx_ulFlags & (GFXF_GAMMARAMP | 0x100000u | 0x200000u), 0u);
  EXPECT_GE(gfx_pixMaxTextureSize, 2048);
  EXPECT_GE(gfx_ctTextureUnits, 2);
  EXPECT_GE(gfx_ctMaxVertexProgramConstants, 96);
  EXPECT_GE(gfx_ctMaxPixelProgramConstants, 24);
  EXPECT_GT(gfx_fMaxPointSize, 1.0f);
  EXPECT_EQ(_gfx_pwcCommon->GetFormat(), GFX_RGBA8);
}

// Each state setter keeps its cache word and gives the state to the context (read back from GL
// here, the context being current in this process).
TEST_F(GfxOpenGLTest, StateSettersKeepTheCacheAndTheContextAlike) {
  auto enabled = [](GLenum e) { return glIsEnabled(e) == GL_TRUE; };
  // The query starts from -1 because a failing glGet call writes nothing; the -1 then matches
  // neither GL_FALSE nor any of the constants looked for.
  auto integer = [](GLenum e) {
    GLint i = -1;
    glGetIntegerv(e, &i);
    return i;
  };
  auto real = [](GLenum e) {
    GLfloat af[4] = {-1, -1, -1, -1};
    glGetFloatv(e, af);
    return af[0];
  };
  struct Case {
    const char* strName;
    std::function<void()> fnSet;
    std::function<bool()> fnCheck;
  };
  // The entries run from the top on one context and the state carries over. "cull front", for
  // example, checks the mode alone, because "cull back" just before it has turned culling on;
  // moving or dropping an entry can change what the next one proves.
  const Case aCases[] = {
      {"blend on", [] { _gfxEnableBlend(); }, [&] { return _gfx_bBlending && enabled(GL_BLEND); }},
      {"blend off", [] { _gfxDisableBlend(); }, [&] { return !_gfx_bBlending && !enabled(GL_BLEND); }},
      {"depth test on", [] { _gfxEnableDepthBuffer(); },
       [&] { return _gfx_bDepthBuffer && enabled(GL_DEPTH_TEST); }},
      {"depth test off", [] { _gfxDisableDepthBuffer(); },
       [&] { return !_gfx_bDepthBuffer && !enabled(GL_DEPTH_TEST); }},
      {"depth write off", [] { _gfxDisableDepthWrite(); },
       [&] { return !_gfx_bDepthWrite && integer(GL_DEPTH_WRITEMASK) == GL_FALSE; }},
      {"depth write on", [] { _gfxEnableDepthWrite(); },
       [&] { return _gfx_bDepthWrite && integer(GL_DEPTH_WRITEMASK) == GL_TRUE; }},
      {"alpha test on", [] { _gfxEnableAlphaTest(); },
       [&] { return _gfx_bAlphaTest && enabled(GL_ALPHA_TEST); }},
      {"alpha test off", [] { _gfxDisableAlphaTest(); },
       [&] { return !_gfx_bAlphaTest && !enabled(GL_ALPHA_TEST); }},
      {"clip plane on", [] { _gfxEnableClipPlane(); },
       [&] { return _gfx_bClipPlane && enabled(GL_CLIP_PLANE0); }},
      {"clip plane off", [] { _gfxDisableClipPlane(); },
       [&] { return !_gfx_bClipPlane && !enabled(GL_CLIP_PLANE0); }},
      {"blend function", [] { _gfxBlendFunc(GFX_SRC_ALPHA, GFX_INV_SRC_ALPHA); },
       [&] {
         SLONG asl[2] = {0, 0};
         gfxGetState(GFX_BLEND_FUNC, asl);
         return asl[0] == 26 && asl[1] == 27 && integer(GL_BLEND_SRC_RGB) == GL_SRC_ALPHA &&
                integer(GL_BLEND_DST_RGB) == GL_ONE_MINUS_SRC_ALPHA;
       }},
      {"blend by colours", [] { _gfxBlendFunc(GFX_DST_COLOR, GFX_INV_SRC_COLOR); },
       [&] {
         return integer(GL_BLEND_SRC_RGB) == GL_DST_COLOR &&
                integer(GL_BLEND_DST_RGB) == GL_ONE_MINUS_SRC_COLOR;
       }},
      {"depth function", [] { _gfxDepthFunc(GFX_GREATER_EQUAL); },
       [&] { return _gfx_eDepthFunc == GFX_GREATER_EQUAL && integer(GL_DEPTH_FUNC) == GL_GEQUAL; }},
      {"alpha function", [] { _gfxAlphaFunc(GFX_LESS, 0.25f); },
       [&] { return integer(GL_ALPHA_TEST_FUNC) == GL_LESS && real(GL_ALPHA_TEST_REF) == 0.25f; }},
      {"cull back", [] { _gfxCullFace(GFX_BACK); },
       [&] { return enabled(GL_CULL_FACE) && integer(GL_CULL_FACE_MODE) == GL_BACK; }},
      {"cull front", [] { _gfxCullFace(GFX_FRONT); }, [&] { return integer(GL_CULL_FACE_MODE) == GL_FRONT; }},
      {"cull none", [] { _gfxCullFace(GFX_NONE); }, [&] { return !enabled(GL_CULL_FACE); }},
      // Drawn upside down, the engine's counter-clockwise faces are clockwise on the framebuffer.
      {"front faces ccw", [] { _gfxFrontFace(GFX_CCW); },
       [&] { return _gfx_bFrontFace && integer(GL_FRONT_FACE) == GL_CW; }},
      {"front faces flipped", [] { _gfxFrontFace(GFX_FLIP); },
       [&] { return !_gfx_bFrontFace && integer(GL_FRONT_FACE) == GL_CCW; }},
      {"colour mask", [] { _gfxMaskColorChannel(TRUE, FALSE, TRUE, FALSE); },
       [&] {
         GLboolean ab[4] = {};
         glGetBooleanv(GL_COLOR_WRITEMASK, ab);
         // The cached mask has one byte per channel in the order of a colour word. Red and blue
         // on, green and alpha off make 0x00FF00FF, while GL reports the four as booleans in the
         // order red, green, blue, alpha.
         return _gfx_ulCurrentColorMask == 0x00FF00FFu && ab[0] && !ab[1] && ab[2] && !ab[3];
       }},
      {"depth range", [] { _gfxDepthRange(0.25f, 0.75f); },
       [&] {
         GLfloat af[2] = {};
         glGetFloatv(GL_DEPTH_RANGE, af);
         return af[0] == 0.25f && af[1] == 0.75f;
       }},
      {"polygon mode", [] { _gfxPolygonMode(GFX_LINE); },
       [&] {
         GLint ai[2] = {};
         glGetIntegerv(GL_POLYGON_MODE, ai);
         return ai[0] == GL_LINE;
       }},
      {"polygon offset", [] { _gfxPolygonOffset(1.5f, 2.0f); },
       [&] {
         return enabled(GL_POLYGON_OFFSET_FILL) && real(GL_POLYGON_OFFSET_FACTOR) == 1.5f &&
                real(GL_POLYGON_OFFSET_UNITS) == 2.0f;
       }},
      {"no polygon offset", [] { _gfxPolygonOffset(0.0f, 0.0f); },
       [&] { return !enabled(GL_POLYGON_OFFSET_FILL); }},
      {"point size", [] { _gfxPointSize(3.0f); }, [&] { return real(GL_POINT_SIZE) == 3.0f; }},
      {"fog",
       [] {
         _gfxFogColor(0xFF804020);
         _gfxFogRange(10.0f, 90.0f);
         _gfxEnableFog();
       },
       [&] {
         GLfloat af[4] = {};
         glGetFloatv(GL_FOG_COLOR, af);
         // GL gives the fog colour back as fractions with red first: 0x80 in 0xFF804020 is 128 /
         // 255, compared with a small margin for the conversion.
         return enabled(GL_FOG) && real(GL_FOG_START) == 10.0f && real(GL_FOG_END) == 90.0f &&
                std::fabs(af[0] - 128.0f / 255.0f) < 1e-6f;
       }},
      {"no fog", [] { _gfxDisableFog(); }, [&] { return !_gfx_bFogging && !enabled(GL_FOG); }},
      {"texture wrapping", [] { _gfxTextureWrapping(1, GFX_CLAMP, GFX_BORDER, GFX_REPEAT); },
       [&] {
         // GL_SAMPLER_BINDING answers for the active unit, so unit 1 is selected for the query and
         // unit 0 afterwards. A binding of 0 would mean that no sampler object is in use, and the
         // wrap modes would then have to be read from the texture.
         glActiveTexture(GL_TEXTURE1);
         const GLuint ui = GLuint(integer(GL_SAMPLER_BINDING));
         GLint aiWrap[3] = {};
         glGetSamplerParameteriv(ui, GL_TEXTURE_WRAP_S, &aiWrap[0]);
         glGetSamplerParameteriv(ui, GL_TEXTURE_WRAP_T, &aiWrap[1]);
         glGetSamplerParameteriv(ui, GL_TEXTURE_WRAP_R, &aiWrap[2]);
         glActiveTexture(GL_TEXTURE0);
         return ui != 0 && aiWrap[0] == GL_CLAMP_TO_EDGE && aiWrap[1] == GL_CLAMP_TO_BORDER &&
                aiWrap[2] == GL_REPEAT;
       }},
      {"texture filtering", [] { _gfxTextureFiltering(1, GFX_BILINEAR_NEAREST, 1, 0.0f); },
       [&] {
         glActiveTexture(GL_TEXTURE1);
         const GLuint ui = GLuint(integer(GL_SAMPLER_BINDING));
         GLint iMin = 0, iMag = 0;
         glGetSamplerParameteriv(ui, GL_TEXTURE_MIN_FILTER, &iMin);
         glGetSamplerParameteriv(ui, GL_TEXTURE_MAG_FILTER, &iMag);
         glActiveTexture(GL_TEXTURE0);
         return iMin == GL_LINEAR_MIPMAP_NEAREST && iMag == GL_LINEAR;
       }},
      {"bound texture", [] { _gfxBindTexture(1, 1); },
       [&] {
         glActiveTexture(GL_TEXTURE1);
         const GLint i = integer(GL_TEXTURE_BINDING_2D);
         glActiveTexture(GL_TEXTURE0);
         // Handles count from 1 and the layer's table from 0, so handle 1 is entry 0. Both the
         // layer's record and the GL name bound to unit 1 are compared.
         return gfxGetBoundTexture(1) == 1 && i == GLint(_gfx_atpTextures[0].tp_ulAPIID);
       }},
      {"programs bound", [] { gfuUseSimpleShader(GFU_SHD_POS); },
       [&] { return enabled(GL_VERTEX_PROGRAM_ARB) && enabled(GL_FRAGMENT_PROGRAM_ARB); }},
      {"programs unbound",
       [] {
         _gfxBindVertexProgram(0);
         _gfxBindPixelProgram(0);
       },
       [&] {
         return _gfx_hCurrentVertexProgram == 0 && !enabled(GL_VERTEX_PROGRAM_ARB) &&
                !enabled(GL_FRAGMENT_PROGRAM_ARB);
       }},
  };
  ASSERT_TRUE(gfxIsTexture(1));  // the display mode's built-in textures
  for (const Case& c : aCases) {
    c.fnSet();
    EXPECT_TRUE(c.fnCheck()) << c.strName;
  }
}

TEST_F(GfxOpenGLTest, FramesArePresentedIntoTheFrameStoreFromTheTopRow) {
  // Two frames of different colour: the count has to reach 2, and the store has to hold the second
  // frame, not the first.
  for (COLOR col : {0xFF336699u, 0xFF102030u}) {
    CCurrentDrawPort cdp(Port(), TRUE);
    gfuClear(col);
    gfuClearRect(0, 0, 64, 10, 0xFFFF0000);
    gfxSwapBuffers(_gfx_pwcCommon, 0);
  }
  SLONG w = 0, h = 0, ct = 0;
  const ULONG* pul = m_pGetFrame(&w, &h, &ct);
  ASSERT_NE(pul, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(ct, 2);
  EXPECT_EQ(pul[0], 0xFFFF0000u);
  EXPECT_EQ(pul[9 * 64 + 63], 0xFFFF0000u);
  // Row 9 is the last of the red band and row 10 the first below it. A store kept from the bottom
  // row up would show the background at index 0 instead.
  EXPECT_EQ(pul[10 * 64], 0xFF102030u);
  EXPECT_EQ(pul[47 * 64 + 63], 0xFF102030u);
}

TEST_F(GfxOpenGLTest, GradientsAndGrabsRunFromTheTopRow) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuGradient3f(Box3f{0, 0, 0, 64, 48, 0}, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF);
  const std::vector<ULONG> aul = Grab();
  ASSERT_EQ(aul.size(), size_t(64 * 48));
  // The colours are given for top left, top right, bottom left and bottom right. Pixels are
  // sampled at their centres, half a pixel in from the corner, so red in the first pixel is
  // already about 250; the tolerance of 12 covers that.
  EXPECT_TRUE(Near(aul[0], 0xFFFF0000, 12));
  EXPECT_TRUE(Near(aul[63], 0xFF00FF00, 12));
  EXPECT_TRUE(Near(aul[47 * 64], 0xFF0000FF, 12));
  EXPECT_TRUE(Near(aul[47 * 64 + 63], 0xFFFFFFFF, 12));
  // A part of the canvas, partly outside it: the outside reads 0.
  ULONG* pul = _gfx_pwcCommon->GetContent(60, 44, 8, 8);
  ASSERT_NE(pul, nullptr);
  // The part starts at (60, 44) of a 64 x 48 canvas, so its pixel (3, 3) is the canvas's last one
  // at (63, 47). Pixel (4, 4) would be (64, 48), past both edges, and pixel (7, 0) is past the
  // right edge.
  EXPECT_TRUE(Near(pul[3 * 8 + 3], 0xFFFFFFFF, 12));
  EXPECT_EQ(pul[4 * 8 + 4], 0u);
  EXPECT_EQ(pul[0 * 8 + 7], 0u);
  memFree(pul);
}

TEST_F(GfxOpenGLTest, BlendingDepthAndColourMaskFollowTheState) {
  CCurrentDrawPort cdp(Port(), TRUE);
  gfuClear(0xFF204080);
  gfuConstantColor(0x80FFFFFF);
  gfuBlendType(GFU_BT_TRANSLUCENT);
  Quad(0, 0, 8, 8, GFU_SHD_POS);
  gfuBlendType(GFU_BT_ADD);
  Quad(8, 0, 16, 8, GFU_SHD_POS);
  _gfxDisableBlend();
  // The arguments are red, green, blue and alpha, so drawing black here can clear the green and
  // nothing else: 0x204080 becomes 0x200080.
  _gfxMaskColorChannel(FALSE, TRUE, FALSE, FALSE);
  gfuConstantColor(0xFF000000);
  Quad(16, 0, 24, 8, GFU_SHD_POS);
  // The mask also applies to clears, so without this the black area prepared for the depth part
  // would have its green channel cleared and the others left.
  _gfxMaskColorChannel(TRUE, TRUE, TRUE, TRUE);
  // A nearer quad first; a farther one behind it is hidden where they overlap.
  _gfxEnableDepthBuffer();
  _gfxEnableDepthWrite();
  _gfxDepthFunc(GFX_LESS_EQUAL);
  gfuClearRect(0, 16, 64, 32, 0xFF000000);
  _gfxClearRect(GFX_DEPTH_BUFFER, 0, 0, 64, 48, 0, 1.0f, 0);
  gfuConstantColor(0xFF00FF00);
  Quad(0, 16, 32, 48, GFU_SHD_POS, 0.25f);
  gfuConstantColor(0xFFFF0000);
  Quad(16, 16, 48, 48, GFU_SHD_POS, 0.75f);
  _gfxDisableDepthBuffer();
  const std::vector<ULONG> aul = Grab();
  // Alpha 0x80 is 128 / 255, about 0.502. Red is 255 * 0.502 + 32 * 0.498, about 144 or 0x90, and
  // the alpha channel is blended by the same factors: 128 * 0.502 + 255 * 0.498 is about 191 or
  // 0xBF.
  EXPECT_TRUE(Near(aul[4 * 64 + 4], 0xBF90A0C0, 1));
  EXPECT_TRUE(Near(aul[4 * 64 + 12], 0xFFFFFFFF, 0));
  EXPECT_EQ(aul[4 * 64 + 20] & 0x00FFFFFF, 0x00200080u);
  // Column 20 lies in both quads, and the green one at depth 0.25 keeps out the red one drawn
  // later at 0.75. Column 40 lies in the red quad alone.
  EXPECT_EQ(aul[30 * 64 + 20], 0xFF00FF00u);
  EXPECT_EQ(aul[30 * 64 + 40], 0xFFFF0000u);
}

TEST_F(GfxOpenGLTest, TexturesOfEveryUncompressedFormatAreSampled) {
  struct Case {
    GfxColorFormat eFormat;
    std::vector<UBYTE> aubTexels;  // two texels, left and right
    ULONG ulLeft, ulRight;
    ULONG ulTolerance;  // for formats the driver keeps in fewer bits
  };
  // The texels are written byte by byte, low byte first. 0x30, 0x20, 0x10, 0x80 is the word
  // 0x80102030; for GFX_RGB5A1 the bytes 0xE0, 0x83 are 0x83E0, the alpha bit with full green; for
  // GFX_RGBA4 the bytes 0x0F, 0xF0 are 0xF00F, full alpha and blue. A format without alpha is
  // expected to read as opaque.
  const Case aCases[] = {
      {GFX_RGBA8, {0x30, 0x20, 0x10, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}, 0x80102030, 0xFFFFFFFF, 0},
      {GFX_RGB8, {0x30, 0x20, 0x10, 0x00, 0, 0, 0, 0}, 0xFF102030, 0xFF000000, 0},
      {GFX_RGB5, {0x1F, 0x00, 0x00, 0x7C}, 0xFF0000FF, 0xFFFF0000, 0},
      {GFX_RGB5A1, {0xE0, 0x83, 0x00, 0x00}, 0xFF00FF00, 0x00000000, 0},
      {GFX_RGBA4, {0x0F, 0xF0, 0x00, 0x0F}, 0xFF0000FF, 0x00FF0000, 0},
      {GFX_LA8, {0x80, 0xFF, 0x10, 0x40}, 0xFF808080, 0x40101010, 0},
      {GFX_L8, {0x40, 0xC0}, 0xFF404040, 0xFFC0C0C0, 0},
      {GFX_A8, {0x00, 0x80}, 0x00FFFFFF, 0x80FFFFFF, 0},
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
    // Two texels stretched over 64 columns meet at column 32, so 10 and 50 lie well inside the
    // left and the right one.
    EXPECT_TRUE(Near(aul[20 * 64 + 10], c.ulLeft, c.ulTolerance)) << c.eFormat;
    EXPECT_TRUE(Near(aul[20 * 64 + 50], c.ulRight, c.ulTolerance)) << c.eFormat;
    _gfxBindTexture(0, 0);
    _gfxDeleteTexture(hTexture);
  }
}

TEST_F(GfxOpenGLTest, YuvTexturesShowYV12FramesAsTheLayerConvertsThem) {
  CCurrentDrawPort cdp(Port(), TRUE);
  // The callback draws whatever texture is bound to unit 0 and binds none itself; it returns the
  // whole 64 x 48 grab for the shared check to look at.
  CheckYuvTextureShowsYV12Frames([&]() {
    gfuClear(0);
    Quad(0, 0, 64, 48, GFU_SHD_POS_TEX);
    return Grab();
  });
}

TEST_F(GfxOpenGLTest, MipmappedRepeatingAndCubeTextures) {
  // A 4 × 4 texture with mip levels drawn at 2 × 2 reads its 2 × 2 level: the box averages.
  std::vector<ULONG> aul(16);
  // Blocks of 2 x 2 equal texels: black at the top left and bottom right, white at the other two.
  // Every box that the next level averages is of one colour, so the averages are exactly black or
  // white.
  for (SLONG i = 0; i < 16; i++) aul[size_t(i)] = ((i % 4) / 2 + (i / 8)) % 2 ? 0xFFFFFFFF : 0xFF000000;
  const SLONG h = _gfxCreateTexture(4, 4, 1, TRUE, GFX_RGBA8);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(gfxIsMipmappedTexture(h));
  _gfxUploadTexture(h, reinterpret_cast<const UBYTE*>(aul.data()), GFX_RGBA8, 0, 15, 0, 0);
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  gfuClear(0xFF0000FF);
  _gfxBindTexture(0, h);
  _gfxTextureFiltering(0, GFX_NEAREST_NEAREST_NEAREST, 0, 0.0f);
  // Only level 0 was uploaded, and the smaller levels come from it. With level 1 as the base the 4
  // x 4 quad shows the 2 x 2 level, two pixels to a texel: columns 0 and 1 black, 2 and 3 white in
  // the top rows.
  _gfxTextureBaseMipmap(0, 1);
  Quad(0, 0, 4, 4, GFU_SHD_POS_TEX);
  std::vector<ULONG> aulGrab = Grab();
  EXPECT_EQ(aulGrab[0], 0xFF000000u);
  EXPECT_EQ(aulGrab[3], 0xFFFFFFFFu);
  EXPECT_EQ(aulGrab[3 * 64], 0xFFFFFFFFu);
  _gfxTextureBaseMipmap(0, 0);
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(h);
  // A cube map takes each face's pixels; beyond its limit no cube is made.
  const SLONG hCube = _gfxCreateTexture(8, 0, 0, FALSE, GFX_RGBA8);
  ASSERT_NE(hCube, 0);
  EXPECT_TRUE(gfxIsCubemapTexture(hCube));
  std::vector<ULONG> aulFaces(6 * 64);
  for (size_t i = 0; i < aulFaces.size(); i++) aulFaces[i] = 0xFF000000 | ULONG(i / 64 * 40);
  // The last two arguments are the first and the last face, so 0 and 5 fill the six faces from one
  // array in which they follow one another, 64 pixels each.
  _gfxUploadTexture(hCube, reinterpret_cast<const UBYTE*>(aulFaces.data()), GFX_RGBA8, 0, 15, 0, 5);
  _gfxDeleteTexture(hCube);
  EXPECT_EQ(_gfxCreateTexture(1 << 20, 0, 0, FALSE, GFX_RGBA8), 0);
}

TEST_F(GfxOpenGLTest, TexturesOutsideTheLimitsGetNoHandle) {
  const SLONG slMax = gfx_pixMaxTextureSize;
  EXPECT_EQ(_gfxCreateTexture(slMax + 1, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(4, slMax + 1, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(0, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(-4, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(4, 4, -1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateTexture(4, 4, 1, 0, GfxColorFormat(9999)), 0);
  // S3TC blocks make no volume textures, nor any beyond the limits.
  EXPECT_EQ(_gfxCreateTexture(8, 8, 4, 0, GFX_RGBAc), 0);
  EXPECT_EQ(_gfxCreateTexture(slMax + 4, 4, 1, 0, GFX_RGBc), 0);
  EXPECT_EQ(_gfxCreateTexture(0, 4, 1, 0, GFX_RGBcA), 0);
  const SLONG h = _gfxCreateTexture(slMax, 1, 1, 1, GFX_RGBA8);
  // The limit itself is still allowed, so a side of slMax gets a handle where slMax + 1 got none.
  EXPECT_NE(h, 0);
  // Uploads without pixels, to a dead handle or of a format no texture takes change nothing.
  _gfxUploadTexture(h, nullptr, GFX_RGBA8, 0, 15, 0, 0);
  // Sixteen bytes are far fewer than a texture of slMax texels would take, so the calls below have
  // to be turned away before the data is read.
  const UBYTE aub[16] = {};
  _gfxUploadTexture(h + 100, aub, GFX_RGBA8, 0, 15, 0, 0);
  _gfxUploadTexture(h, aub, GFX_YUV, 0, 15, 0, 0);
  _gfxUploadTexture(h, aub, GfxColorFormat(9999), 0, 15, 0, 0);
  _gfxDeleteTexture(h);
  // The handle is given back a second time on purpose: a dead handle has to be ignored here as
  // well as in the upload and the binding.
  _gfxDeleteTexture(h);
  _gfxBindTexture(0, h);  // a dead handle binds nothing
  _gfxBindTexture(99, 1);
  _gfxTextureFiltering(-1, GFX_NEAREST, 0, 0.0f);
  _gfxBindTexture(0, 0);
}

TEST_F(GfxOpenGLTest, DxtTexturesTakeTheirBlocksLevelByLevel) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  // The centre of a full-screen quad of the texture at a base level.
  auto Sample = [&](SLONG hTexture, INDEX iLevel) {
    _gfxBindTexture(0, hTexture);
    _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
    _gfxTextureBaseMipmap(0, iLevel);
    // None of the levels has this colour, so a quad that was not drawn cannot pass for a sampled
    // level.
    gfuClear(0xFF123456);
    Quad(0, 0, 64, 48, GFU_SHD_POS_TEX);
    _gfxTextureBaseMipmap(0, 0);
    _gfxBindTexture(0, 0);
    return Grab()[24 * 64 + 32];
  };
  const UWORD auwLevels[8] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF, 0xFFFF, 0x8410};
  struct Case {
    GfxColorFormat eFormat;
    SLONG w, h;
    UBYTE ubAlpha;
  };
  // Sides that are not multiples of 4 have partly used blocks on the right and bottom, and
  // levels below 4 x 4 one block each.
  const Case aCases[] = {{GFX_RGBc, 8, 8, 255},  {GFX_RGBcA, 8, 8, 0x88}, {GFX_RGBAc, 8, 8, 0x40},
                         {GFX_RGBc, 12, 6, 255}, {GFX_RGBcA, 5, 9, 0xCC}, {GFX_RGBAc, 20, 3, 0xFF}};
  for (const Case& c : aCases) {
    INDEX ctLevels = 1;
    // One level for each halving of the longer side: 20, 10, 5, 2, 1 makes five for 20 x 3. That
    // stays within the eight colours of auwLevels for the sizes below.
    for (SLONG sl = std::max(c.w, c.h); sl > 1; sl /= 2) ctLevels++;
    const CGuardedBytes gb(SolidChain(c.eFormat, c.w, c.h, ctLevels, auwLevels, c.ubAlpha));
    ASSERT_NE(gb.Data(), nullptr);
    const SLONG hTexture = _gfxCreateTexture(c.w, c.h, 1, TRUE, c.eFormat);
    ASSERT_NE(hTexture, 0) << c.eFormat;
    EXPECT_EQ(gfxGetTextureFormat(hTexture), c.eFormat);
    // The chain ends right at the guard page, so an upload that counted too many levels or rounded
    // a block count too high would fault here rather than read stray bytes.
    _gfxUploadTexture(hTexture, gb.Data(), c.eFormat, 0, 15, 0, 0);
    for (INDEX i = 0; i < ctLevels; i++) {
      // The DXT1 blocks are built without an alpha part and come back opaque; the other two
      // formats return the alpha given to SolidChain.
      const ULONG ulAlpha = c.eFormat == GFX_RGBc ? 0xFFu : c.ubAlpha;
      EXPECT_EQ(Sample(hTexture, i), (Expand565(auwLevels[i]) & 0x00FFFFFF) | (ulAlpha << 24))
          << c.eFormat << " " << c.w << " x " << c.h << " level " << i;
    }
    _gfxDeleteTexture(hTexture);
  }
  // A texture without mip levels reads level 0 only: the data may end there.
  const CGuardedBytes gbOne(SolidChain(GFX_RGBAc, 16, 16, 1, auwLevels + 3, 0xFF));
  const SLONG hOne = _gfxCreateTexture(16, 16, 1, FALSE, GFX_RGBAc);
  ASSERT_NE(hOne, 0);
  _gfxUploadTexture(hOne, gbOne.Data(), GFX_RGBAc, 0, 15, 0, 0);
  EXPECT_EQ(Sample(hOne, 0), Expand565(auwLevels[3]));
  _gfxDeleteTexture(hOne);

  // A DXT5 cube map with mip levels, one face per upload (the face given twice), each face's
  // chain on its own and the last one ending at the unreadable page.
  const SLONG hCubeProgram = _gfxCreateProgram(CUBE_PIXEL_PROGRAM, FALSE);
  ASSERT_NE(hCubeProgram, 0);
  const SLONG hCube = _gfxCreateTexture(8, 0, 0, TRUE, GFX_RGBAc);
  ASSERT_NE(hCube, 0);
  EXPECT_TRUE(gfxIsCubemapTexture(hCube));
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    // The face's colour is in level 0 alone and the three smaller levels are black, so a face read
    // from the wrong level shows at once.
    const UWORD auwFace[4] = {auwLevels[iFace], 0, 0, 0};
    const CGuardedBytes gb(SolidChain(GFX_RGBAc, 8, 8, 4, auwFace, 0xFF));
    // The guarded bytes live for one turn of the loop, so the upload has to be done with them when
    // it returns. Handing over the data of a single face also means that the pointer is the start
    // of that face, not of face 0.
    _gfxUploadTexture(hCube, gb.Data(), GFX_RGBAc, 0, 15, iFace, iFace);
  }
  _gfxBindTexture(0, hCube);
  _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    gfuClear(0xFF123456);
    CubeQuad(0, 0, 64, 48, iFace, hCubeProgram);
    EXPECT_EQ(Grab()[24 * 64 + 32], Expand565(auwLevels[iFace])) << iFace;
  }
  _gfxBindTexture(0, 0);
  _gfxDeleteTexture(hCube);
  gfxDeletePixelProgram(hCubeProgram);
}

TEST_F(GfxOpenGLTest, DxtAndColourDataConvertToTheTexturesFormat) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  auto Sample = [&](SLONG hTexture, INDEX iLevel, SLONG x, SLONG y) {
    _gfxBindTexture(0, hTexture);
    _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
    _gfxTextureBaseMipmap(0, iLevel);
    gfuClear(0xFF123456);
    Quad(0, 0, 64, 48, GFU_SHD_POS_TEX);
    _gfxTextureBaseMipmap(0, 0);
    _gfxBindTexture(0, 0);
    return Grab()[size_t(y) * 64 + size_t(x)];
  };
  const UWORD auwLevels[4] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
  // DXT data for textures of 32 and 16 bits is decoded level by level: each level shows its
  // own blocks, not an average of the level above.
  for (GfxColorFormat eTexture : {GFX_RGBA8, GFX_RGB5, GFX_RGBA4}) {
    for (GfxColorFormat eData : {GFX_RGBc, GFX_RGBcA, GFX_RGBAc}) {
      const CGuardedBytes gb(SolidChain(eData, 8, 8, 4, auwLevels, 0xFF));
      const SLONG h = _gfxCreateTexture(8, 8, 1, TRUE, eTexture);
      ASSERT_NE(h, 0);
      _gfxUploadTexture(h, gb.Data(), eData, 0, 15, 0, 0);
      // Because the levels differ in colour, a chain that was averaged from level 0 would show red
      // at every level instead of red, green, blue and yellow.
      for (INDEX i = 0; i < 4; i++) {
        EXPECT_EQ(Sample(h, i, 32, 24), Expand565(auwLevels[i]))
            << eTexture << " " << eData << " level " << i;
      }
      _gfxDeleteTexture(h);
    }
  }
  // Colours for a DXT texture go through the engine's encoder: exact 5:6:5 colours and alphas
  // of 0 and 255 come back exactly, at level 0 and in the levels averaged from it.
  std::vector<ULONG> aulPixels(16 * 8);
  // The left eight columns are red with alpha 0 and the right eight opaque blue. At 16 x 8 and 8 x
  // 4 the border falls between blocks; at 4 x 2 both colours share a block, which two end colours
  // still hold exactly. The red under alpha 0 has to survive, so the encoder may not blacken
  // transparent pixels in these formats.
  for (size_t i = 0; i < aulPixels.size(); i++) aulPixels[i] = (i % 16) < 8 ? 0x00FF0000u : 0xFF0000FFu;
  for (GfxColorFormat eTexture : {GFX_RGBcA, GFX_RGBAc}) {
    const SLONG h = _gfxCreateTexture(16, 8, 1, TRUE, eTexture);
    ASSERT_NE(h, 0);
    _gfxUploadTexture(h, reinterpret_cast<const UBYTE*>(aulPixels.data()), GFX_RGBA8, 0, 15, 0, 0);
    EXPECT_EQ(Sample(h, 0, 10, 24), 0x00FF0000u) << eTexture;
    EXPECT_EQ(Sample(h, 0, 54, 24), 0xFF0000FFu) << eTexture;
    EXPECT_EQ(Sample(h, 1, 10, 24), 0x00FF0000u) << eTexture;
    // At level 2 the picture is 4 x 2, and column 54 of 64 falls on texel 3, in the blue half.
    EXPECT_EQ(Sample(h, 2, 54, 24), 0xFF0000FFu) << eTexture;
    _gfxDeleteTexture(h);
  }
  // 16-bit and luminance data for DXT1 (as the quality table asks for such textures), and a
  // side below 4, which the encoder pads.
  const std::vector<UBYTE> aubRGB5 = {0x1F, 0x00, 0x00, 0x7C, 0x1F, 0x00, 0x00, 0x7C,
                                      0x1F, 0x00, 0x00, 0x7C, 0x1F, 0x00, 0x00, 0x7C};  // 4 x 2
  const SLONG h5 = _gfxCreateTexture(4, 2, 1, TRUE, GFX_RGBc);
  ASSERT_NE(h5, 0);
  _gfxUploadTexture(h5, aubRGB5.data(), GFX_RGB5, 0, 15, 0, 0);
  // The 16-bit texels alternate between 0x001F, blue, and 0x7C00, red. Over 64 columns texel 0
  // covers column 4 and texel 3 covers column 60.
  EXPECT_EQ(Sample(h5, 0, 4, 24), 0xFF0000FFu);
  EXPECT_EQ(Sample(h5, 0, 60, 24), 0xFFFF0000u);
  _gfxDeleteTexture(h5);
  const std::vector<UBYTE> aubL8(16, 0xFF);
  const SLONG hL = _gfxCreateTexture(4, 4, 1, FALSE, GFX_RGBc);
  ASSERT_NE(hL, 0);
  _gfxUploadTexture(hL, aubL8.data(), GFX_L8, 0, 15, 0, 0);
  EXPECT_EQ(Sample(hL, 0, 32, 24), 0xFFFFFFFFu);
  _gfxDeleteTexture(hL);
}

TEST_F(GfxOpenGLTest, EngineTexturesUploadInTheFormatTheQualityAsks) {
  // The declarations last for the whole process, so a repeated run of the test must not make them
  // again; the two lookups by name allow for another test having declared the enums.
  static bool bDeclared = false;
  if (!bDeclared) {
    bDeclared = true;
    mdModuleDeclareBeg("Engine");
    if (mdFindByName("GfxTexWrap") == nullptr) mdDeclareGfxEnums();
    if (mdFindByName("GfxColorFormat") == nullptr) mdDeclareGfxColorFormat();
    mdDeclareTexture();
    mdDeclareBaseTexture();
    mdDeclareStaticTexture();
    mdDeclareTextureUploadTask();
    mdModuleDeclareEnd();
  }
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  const std::vector<ULONG> aulPicture = DxtPicture(2);
  // The level-0 blocks the engine keeps for a picture, decoded by our decoder.
  auto Decoded = [&](GfxColorFormat eFormat, BOOL bFast) {
    std::vector<ULONG> aul = aulPicture, aulOut(aul.size());
    // The 87 blocks are those of the full chain from 32 x 32 down, which the encoder writes though
    // only level 0 is decoded and compared.
    std::vector<UBYTE> aub(size_t(87 * BlockBytes(eFormat)));
    EXPECT_TRUE(dxtCompress(aul.data(), aub.data(), 32, 32, eFormat, bFast));
    dxtDecompress(aub.data(), aulOut.data(), 32, 32, eFormat);
    return aulOut;
  };
  struct Case {
    TexFormat eStored;
    INDEX iQuality;
    GfxColorFormat eTexture;
    std::vector<ULONG> aulExpected;
    ULONG ulTolerance;  // the driver decodes S3TC itself
  };
  // Quality 3 is expected to keep or make compressed textures and quality 2 to give 32-bit ones,
  // while the stored DXT3 picture stays compressed at quality 0. A picture compressed at upload is
  // compared with the encoder's fast mode, stored blocks with its normal mode, since the two may
  // choose different blocks.
  const Case aCases[] = {
      {TXF_RGBAc, 3, GFX_RGBAc, Decoded(GFX_RGBAc, FALSE), 8},  // blocks as stored
      {TXF_RGBcA, 0, GFX_RGBcA, Decoded(GFX_RGBcA, FALSE), 8},
      {TXF_RGBAc, 2, GFX_RGBA8, Decoded(GFX_RGBAc, FALSE), 0},  // decoded at upload
      {TXF_RGBA8, 3, GFX_RGBAc, Decoded(GFX_RGBAc, TRUE), 8},   // compressed at upload, fast
      {TXF_RGBA8, 2, GFX_RGBA8, aulPicture, 0},
  };
  const INDEX iQualityBefore = tex_iQuality;
  for (const Case& c : aCases) {
    tex_iQuality = c.iQuality;
    Ptr<CStaticTexture> ptex(new CStaticTexture);
    ptex->Prepare(32, 32, c.eStored, TXF_MIPMAPS);
    ptex->SetContent(aulPicture.data());
    ptex->Upload();
    ASSERT_NE(ptex->tx_hTexture, 0) << c.eStored;
    EXPECT_EQ(gfxGetTextureFormat(ptex->tx_hTexture), c.eTexture) << c.eStored;
    _gfxBindTexture(0, ptex->tx_hTexture);
    _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
    gfuClear(0);
    // One pixel to a texel, so pixel (x, y) of the grab is texel (x, y) of the picture; only the
    // row lengths differ, 64 against 32.
    Quad(0, 0, 32, 32, GFU_SHD_POS_TEX);
    _gfxBindTexture(0, 0);
    const std::vector<ULONG> aulGrab = Grab();
    // Misses are counted and reported once, instead of up to 1024 failures for one texture.
    SLONG ctOff = 0;
    for (SLONG y = 0; y < 32; y++) {
      for (SLONG x = 0; x < 32; x++) {
        ctOff += !Near(aulGrab[size_t(y) * 64 + size_t(x)], c.aulExpected[size_t(y) * 32 + size_t(x)],
                       c.ulTolerance);
      }
    }
    EXPECT_EQ(ctOff, 0) << "stored " << c.eStored << " at quality " << c.iQuality;
  }
  // A mipmapped DXT1 cube map of solid faces, at the compressed quality.
  tex_iQuality = 3;
  const UWORD auwFaces[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF};
  std::vector<ULONG> aulFaces;
  // The faces lie one after another, 16 * 16 pixels each, in the order in which CubeQuad numbers
  // them. The colours are exact 5:6:5 values, so compressing a solid face loses nothing.
  for (UWORD uw : auwFaces) aulFaces.insert(aulFaces.end(), 16 * 16, Expand565(uw));
  Ptr<CStaticTexture> ptexCube(new CStaticTexture);
  ptexCube->Prepare(16, 16, TXF_RGBc, TXF_MIPMAPS | TXF_CUBEMAP);
  ptexCube->SetContent(aulFaces.data());
  ptexCube->Upload();
  ASSERT_NE(ptexCube->tx_hTexture, 0);
  EXPECT_EQ(gfxGetTextureFormat(ptexCube->tx_hTexture), GFX_RGBc);
  const SLONG hProgram = _gfxCreateProgram(CUBE_PIXEL_PROGRAM, FALSE);
  _gfxBindTexture(0, ptexCube->tx_hTexture);
  _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    gfuClear(0);
    CubeQuad(0, 0, 64, 48, iFace, hProgram);
    EXPECT_EQ(Grab()[24 * 64 + 32], Expand565(auwFaces[iFace])) << iFace;
  }
  _gfxBindTexture(0, 0);
  gfxDeletePixelProgram(hProgram);
  // The quality is a global of the engine; later tests would otherwise upload at quality 3.
  tex_iQuality = iQualityBefore;
}

TEST_F(GfxOpenGLTest, TheCompressorWritesExactlyTheChainsBlocks) {
  // Each run starts from another filling: what both runs agree on was written, and nothing
  // past the chain's blocks may change.
  struct Case {
    GfxColorFormat eFormat;
    SLONG w, h;
  };
  const Case aCases[] = {{GFX_RGBc, 8, 8},   {GFX_RGBcA, 8, 8}, {GFX_RGBAc, 8, 8},
                         {GFX_RGBAc, 12, 6}, {GFX_RGBc, 5, 3},  {GFX_RGBcA, 1, 1}};
  for (const Case& c : aCases) {
    std::vector<ULONG> aulChain;
    SQUAD ctBlocks = 0;
    // The input is a full chain of pixels, not just the top level: 12 x 6 adds 72 + 18 + 3 + 1 =
    // 94 pixels and 6 + 2 + 1 + 1 = 10 blocks. The 1 x 1 level is added before the loop ends.
    for (SLONG w = c.w, h = c.h;; w = std::max(w / 2, SLONG(1)), h = std::max(h / 2, SLONG(1))) {
      for (SLONG i = 0; i < w * h; i++)
        aulChain.push_back(0x80000000u ^ ULONG(aulChain.size() * 0x01030507u));
      ctBlocks += SQUAD((w + 3) / 4) * ((h + 3) / 4);
      if (w == 1 && h == 1) break;
    }
    const size_t ctBytes = size_t(ctBlocks * BlockBytes(c.eFormat));
    // 0xA5 and 0x5A differ in every bit, so a byte that was skipped holds different values in the
    // two buffers and cannot match the engine's block in both. The 64 bytes after the blocks show
    // whether anything was written past the end.
    std::vector<UBYTE> aubA(ctBytes + 64, 0xA5), aubB(ctBytes + 64, 0x5A), aubEngine(ctBytes, 0);
    _gfxCompressDXT(aulChain.data(), aubA.data(), c.w, c.h, TRUE, c.eFormat);
    _gfxCompressDXT(aulChain.data(), aubB.data(), c.w, c.h, TRUE, c.eFormat);
    // The engine's own chain encoder in fast mode is the reference, so the back-end's compressor
    // has to give the same bytes, not merely similar colours.
    ASSERT_TRUE(dxtCompressChain(aulChain.data(), aubEngine.data(), c.w, c.h, c.eFormat, TRUE));
    EXPECT_TRUE(std::equal(aubEngine.begin(), aubEngine.end(), aubA.begin())) << c.eFormat << " " << c.w;
    EXPECT_TRUE(std::equal(aubEngine.begin(), aubEngine.end(), aubB.begin())) << c.eFormat << " " << c.w;
    EXPECT_EQ(std::count(aubA.begin() + std::ptrdiff_t(ctBytes), aubA.end(), 0xA5), 64) << c.eFormat;
    EXPECT_EQ(std::count(aubB.begin() + std::ptrdiff_t(ctBytes), aubB.end(), 0x5A), 64) << c.eFormat;
  }
  // A format without blocks gets nothing written.
  std::vector<ULONG> aulOne(1, 0xFFFFFFFF);
  std::vector<UBYTE> aub(16, 0xA5);
  _gfxCompressDXT(aulOne.data(), aub.data(), 1, 1, TRUE, GFX_RGBA8);
  EXPECT_EQ(std::count(aub.begin(), aub.end(), 0xA5), 16);
  // The engine's fast requests come here while OpenGL runs, and write the whole chain: 16 x 16
  // down to 1 x 1 in DXT5 is 16 + 4 + 1 + 1 + 1 blocks.
  std::vector<ULONG> aulPixels(256);
  for (size_t i = 0; i < aulPixels.size(); i++) aulPixels[i] = 0xFF000000u | ULONG(i * 0x010203u);
  std::vector<UBYTE> aubFastA(23 * 16 + 32, 0xA5), aubFastB(23 * 16 + 32, 0x5A);
  ASSERT_TRUE(dxtCompress(aulPixels.data(), aubFastA.data(), 16, 16, GFX_RGBAc, TRUE));
  ASSERT_TRUE(dxtCompress(aulPixels.data(), aubFastB.data(), 16, 16, GFX_RGBAc, TRUE));
  EXPECT_TRUE(std::equal(aubFastA.begin(), aubFastA.begin() + 23 * 16, aubFastB.begin()));
  EXPECT_EQ(std::count(aubFastA.begin() + 23 * 16, aubFastA.end(), 0xA5), 32);
  EXPECT_EQ(std::count(aubFastB.begin() + 23 * 16, aubFastB.end(), 0x5A), 32);
}

TEST_F(GfxOpenGLTest, QueriesCountThePixelsThatPass) {
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  _gfxIssueQueryBegin(3);
  Quad(2, 2, 12, 7, GFU_SHD_POS);
  _gfxIssueQueryEnd(3);
  SLONG slVisible = -1;
  EXPECT_TRUE(_gfxGetQueryResult(3, slVisible, TRUE));
  // The rectangle from (2, 2) to (12, 7) covers 10 * 5 = 50 pixel centres.
  EXPECT_EQ(slVisible, 50);
  // Behind the depth already there: none pass.
  _gfxEnableDepthBuffer();
  _gfxDepthFunc(GFX_LESS);
  // With both ends of the range at 1 the quad lands on the farthest depth there is. GFX_LESS needs
  // a stored depth greater than that, and none can exist, so the result is 0 whatever the buffer
  // holds.
  _gfxDepthRange(1.0f, 1.0f);
  _gfxIssueQueryBegin(5);
  Quad(2, 2, 12, 7, GFU_SHD_POS);
  _gfxIssueQueryEnd(5);
  EXPECT_TRUE(_gfxGetQueryResult(5, slVisible, TRUE));
  EXPECT_EQ(slVisible, 0);
  _gfxDisableDepthBuffer();
  // The range is put back because it would flatten the depth of everything drawn afterwards.
  _gfxDepthRange(0.0f, 1.0f);
  // Slots never issued, ended twice or released answer 0 at once.
  EXPECT_TRUE(_gfxGetQueryResult(77, slVisible, FALSE));
  EXPECT_EQ(slVisible, 0);
  // Slot 3 is closed already; ending it again and then releasing it must leave a slot that answers
  // 0 instead of its old 50.
  _gfxIssueQueryEnd(3);
  _gfxReleaseQuery(3);
  EXPECT_TRUE(_gfxGetQueryResult(3, slVisible, TRUE));
  EXPECT_EQ(slVisible, 0);
  _gfxIssueQueryBegin(6);
  EXPECT_TRUE(_gfxGetQueryResult(6, slVisible, TRUE));  // still open
  _gfxReleaseQuery(6);
}

TEST_F(GfxOpenGLTest, StaticBuffersDrawAndLock) {
  const FLOAT afPos[12] = {0, 0, 0, 0, 48, 0, 32, 48, 0, 32, 0, 0};
  const UWORD auw[6] = {0, 1, 2, 0, 2, 3};
  const SLONG hV = gfxCreateVertexBuffer(sizeof(afPos), GFX_STATIC, afPos);
  const SLONG hI = gfxCreateIndexBuffer(sizeof(auw), GFX_STATIC, GFX_UWORD, auw);
  ASSERT_NE(hV, 0);
  ASSERT_NE(hI, 0);
  EXPECT_EQ(gfxGetVertexBufferType(hV), GFX_STATIC);
  // Locked for writing: the quad moves right by 32.
  FLOAT* pf = static_cast<FLOAT*>(gfxLockVertexBuffer(hV, GFX_READWRITE, 0, 0));
  ASSERT_NE(pf, nullptr);
  // Index 7 is the y of the third vertex, which shows that the locked memory holds the data given
  // at creation.
  EXPECT_EQ(pf[7], 48.0f);
  // A second lock while the first is open points into the same memory: offset 12 bytes is three
  // floats on. The unlock that follows closes the inner lock only, so pf has to stay writable
  // until the second unlock.
  FLOAT* pfNested = static_cast<FLOAT*>(gfxLockVertexBuffer(hV, GFX_READONLY, 12, 12));
  EXPECT_EQ(pfNested, pf + 3);
  gfxUnlockVertexBuffer(hV);
  // The x of the four corners moves from 0 and 32 to 32 and 64. That is why column 10 is
  // background below and column 40 is green.
  for (INDEX i = 0; i < 4; i++) pf[i * 3] += 32.0f;
  gfxUnlockVertexBuffer(hV);
  CCurrentDrawPort cdp(Port(), TRUE);
  gfuClear(0xFF000000);
  _gfxDisableBlend();
  gfuConstantColor(0xFF00FF00);
  gfuUseSimpleShader(GFU_SHD_POS);
  _gfxBindVertexBuffer(0, hV, GFX_FLOAT3, 0, sizeof(afPos), 12);
  _gfxIndexBuffer(hI, 0, 6);
  _gfxDrawIndices(GFX_TRIANGLES, 2, 4, 0);
  _gfxDrawIndices(GFX_TRIANGLES, 3, 4, 0);  // past the buffer's indices: refused
  _gfxUnbindVertexBuffers();
  const std::vector<ULONG> aul = Grab();
  EXPECT_EQ(aul[20 * 64 + 10], 0xFF000000u);
  EXPECT_EQ(aul[20 * 64 + 40], 0xFF00FF00u);
  // Loading a part.
  const FLOAT afLeft[3] = {0, 0, 0};
  gfxLoadVertexBuffer(hV, const_cast<FLOAT*>(afLeft), 12, 0);
  pf = static_cast<FLOAT*>(gfxLockVertexBuffer(hV, GFX_READONLY, 0, 0));
  ASSERT_NE(pf, nullptr);
  // The 12 bytes loaded at offset 0 replace the first vertex, whose x is 0 again; float 3 is the x
  // of the second vertex and keeps its moved value of 32.
  EXPECT_EQ(pf[0], 0.0f);
  EXPECT_EQ(pf[3], 32.0f);
  gfxUnlockVertexBuffer(hV);
  gfxDeleteVertexBuffer(hV);
  gfxDeleteIndexBuffer(hI);
}

// gfx_bNoAlphaTesting keeps GL's alpha test off whatever the layer enables; gfx_bNoStaticGeometry
// makes no buffer objects, so the layer keeps static buffers in system memory and they still draw.
class WorldPersistenceOpenGLSettings : public GfxOpenGLTest {};

TEST_F(WorldPersistenceOpenGLSettings, NoAlphaTestingAndNoStaticGeometryAreHonoured) {
  gfx_bNoAlphaTesting = TRUE;
  _gfxEnableAlphaTest();
  // The layer's cache word follows the request although GL's test stays off, so the two differ on
  // purpose while the setting is on.
  EXPECT_TRUE(_gfx_bAlphaTest);
  EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), GL_FALSE);
  gfx_bNoAlphaTesting = FALSE;
  // The cache word is already TRUE from the first call, so this one reaches GL only if the setter
  // does not stop at an unchanged word. Clearing the setting alone turns nothing on.
  _gfxEnableAlphaTest();
  EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), GL_TRUE);
  _gfxDisableAlphaTest();

  const FLOAT afPos[12] = {32, 0, 0, 32, 48, 0, 64, 48, 0, 64, 0, 0};
  const UWORD auw[6] = {0, 1, 2, 0, 2, 3};
  // The setting is read when a buffer is made, so it is held just for the two creations; the
  // buffers keep their place in memory after it is cleared and the draw below runs with it off.
  gfx_bNoStaticGeometry = TRUE;
  const SLONG hV = gfxCreateVertexBuffer(sizeof(afPos), GFX_STATIC, afPos);
  const SLONG hI = gfxCreateIndexBuffer(sizeof(auw), GFX_STATIC, GFX_UWORD, auw);
  gfx_bNoStaticGeometry = FALSE;
  ASSERT_NE(hV, 0);
  ASSERT_NE(hI, 0);
  EXPECT_NE(gfxGetVertexBufferType(hV), GFX_STATIC);
  CCurrentDrawPort cdp(Port(), TRUE);
  gfuClear(0xFF000000);
  _gfxDisableBlend();
  gfuConstantColor(0xFF00FF00);
  gfuUseSimpleShader(GFU_SHD_POS);
  _gfxBindVertexBuffer(0, hV, GFX_FLOAT3, 0, sizeof(afPos), 12);
  _gfxIndexBuffer(hI, 0, 6);
  _gfxDrawIndices(GFX_TRIANGLES, 2, 4, 0);
  _gfxUnbindVertexBuffers();
  const std::vector<ULONG> aul = Grab();
  EXPECT_EQ(aul[20 * 64 + 10], 0xFF000000u);
  EXPECT_EQ(aul[20 * 64 + 40], 0xFF00FF00u);
  gfxDeleteVertexBuffer(hV);
  gfxDeleteIndexBuffer(hI);
}

TEST_F(GfxOpenGLTest, ProgramsTheTranslatorOrTheDriverRejectGetNoHandle) {
  SLONG ctRejected = 0;
  // The number of rejected programs runs on for as long as the back-end counts, so it is noted
  // first and only the growth is compared.
  m_pProgramStatus(nullptr, &ctRejected);
  // Too short for the translator: never given to the driver.
  EXPECT_EQ(_gfxCreateProgram("QZvs.1", TRUE), 0);
  // A pixel program where a vertex program is asked for.
  EXPECT_EQ(_gfxCreateProgram("QZps.1.1 \nmov  r0, c0 \n", TRUE), 0);
  // The status is the error position for the program tried last: 0 here, above 0 for the unknown
  // instruction further into its text, and -1 for the program that is accepted at the end.
  EXPECT_EQ(m_pProgramStatus(nullptr, nullptr), 0);
  // An instruction the driver does not know: its error position and text.
  EXPECT_EQ(_gfxCreateProgram("QZvs.1.1 \nfrobnicate oPos, v0 \n", TRUE), 0);
  const char* strError = nullptr;
  SLONG ctNow = 0;
  EXPECT_GT(m_pProgramStatus(&strError, &ctNow), 0);
  ASSERT_NE(strError, nullptr);
  EXPECT_NE(std::string(strError), "");
  // All three refusals count, including the text that was too short to be given to the driver.
  EXPECT_EQ(ctNow, ctRejected + 3);
  // Native ARB text passes through.
  const SLONG h = _gfxCreateProgram("!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n", FALSE);
  EXPECT_NE(h, 0);
  EXPECT_EQ(m_pProgramStatus(nullptr, nullptr), -1);
  gfxDeletePixelProgram(h);
  m_pCheckErrors(TRUE);  // the rejected programs' errors were read by the back-end
}

TEST_F(GfxOpenGLTest, EveryGpuProgramOfTheEngineCompiles) {
  // The simple shaders made again, each text through the driver.
  static GfxOpenGLTest* s_pTest = nullptr;
  static SLONG (*s_pCreate)(const char*, BOOL) = nullptr;
  static std::vector<std::string> s_astrRejected;
  static INDEX s_ctPrograms = 0;
  s_pTest = this;
  s_pCreate = _gfxCreateProgram;
  // The hook below has to be a plain function pointer, which a lambda with captures cannot become,
  // so it reaches the test through statics. These outlive the test and are emptied here for a
  // repeated run.
  s_astrRejected.clear();
  s_ctPrograms = 0;
  // The shaders made at the start of the display mode have to go first, so that creating them
  // again passes their texts through the hook.
  gfuDeleteSimpleShaders();
  _gfxCreateProgram = [](const char* str, BOOL bVertex) -> SLONG {
    const SLONG h = s_pCreate(str, bVertex);
    const char* strError = nullptr;
    const SLONG iPosition = s_pTest->m_pProgramStatus(&strError, nullptr);
    // A program is taken as good only with a handle and a status of -1. The failures are collected
    // and reported after the hook is gone, each with its text.
    if (h == 0 || iPosition != -1) s_astrRejected.push_back(std::string(str) + ": " + strError);
    s_ctPrograms++;
    return h;
  };
  gfuCreateSimpleShaders();
  _gfxCreateProgram = s_pCreate;
  // The count shows that the hook was really called: with no program passing through it the list
  // of rejected ones would be empty too.
  EXPECT_EQ(s_ctPrograms, 12);
  for (const std::string& str : s_astrRejected) ADD_FAILURE() << str;
  // The vertex inputs each reads: position, texture coordinates (2), colour (3).
  const UQUAD auqInputs[4] = {0x1, 0x9, 0x5, 0xD};
  for (GfuSimpleShader e : {GFU_SHD_POS, GFU_SHD_POS_COL, GFU_SHD_POS_TEX, GFU_SHD_POS_TEX_COL}) {
    gfuUseSimpleShader(e);
    // Bit n stands for input n, so position and colour are 0x1 + 0x8 = 0x9, position and texture
    // coordinates 0x1 + 0x4 = 0x5, and the three together 0xD. The table is indexed by the
    // shader's enum value and has to follow its order.
    EXPECT_EQ(_gfx_uqCurrentVertexProgramInputMask, auqInputs[e]) << e;
  }
  // Each of them draws.
  CCurrentDrawPort cdp(Port(), TRUE);
  _gfxDisableBlend();
  gfuClear(0);
  gfuConstantColor(0xFF00FF00);
  for (GfuSimpleShader e : {GFU_SHD_POS, GFU_SHD_POS_COL, GFU_SHD_POS_TEX, GFU_SHD_POS_TEX_COL}) {
    Quad(0, 0, 8, 8, e);
    EXPECT_NE(_gfx_hCurrentVertexProgram, 0) << e;
    EXPECT_NE(_gfx_hCurrentPixelProgram, 0) << e;
  }
}

TEST_F(GfxOpenGLTest, RenderToTextureAndScaledCopies) {
  CTextureCanvas* ptc = gfxCreateTextureCanvas(8, 8, 0, GFX_RGBA8, GFX_D24S8);
  ASSERT_NE(ptc, nullptr);
  CDrawPort dpTexture = gfxGetCanvasDrawPort(ptc);
  {
    // The scope ends the texture's turn as the drawing target before the next block draws with it
    // as a texture.
    CCurrentDrawPort cdp(&dpTexture, TRUE);
    gfuClear(0xFFFF0000);
    _gfxDisableBlend();
    gfuConstantColor(0xFF00FF00);
    Quad(4, 0, 8, 8, GFU_SHD_POS);
    gfuConstantColor(0xFF0000FF);
    Quad(0, 0, 4, 2, GFU_SHD_POS);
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
    EXPECT_EQ(aul[30 * 64 + 10], 0xFFFF0000u);
    EXPECT_EQ(aul[30 * 64 + 50], 0xFF00FF00u);
    // The blue patch takes the top 2 of 8 rows, which become the top 12 of 48, so row 2 shows it.
    // An upside-down canvas would put it at the bottom, and red would be here.
    EXPECT_EQ(aul[2 * 64 + 10], 0xFF0000FFu);  // the texture's top rows show at the top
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
    // With cells of one pixel each 2 x 2 block holds two white and two black pixels. Their mean is
    // 127.5, so either neighbour of it passes.
    for (ULONG ul : aul) EXPECT_TRUE(Near(ul, 0xFF808080u, 1));
  }
  // A copy of the same size keeps the pixels.
  CCanvas* pcvCopy = gfxCreateRenderCanvas(4, 4, GFX_RGBA8, GFX_D24S8, 0);
  ASSERT_NE(pcvCopy, nullptr);
  pcvSource->CopyContent(pcvCopy);
  CDrawPort dpCopy = gfxGetCanvasDrawPort(pcvCopy);
  {
    CCurrentDrawPort cdp(&dpCopy, TRUE);
    const std::vector<ULONG> aul = Grab();
    ASSERT_EQ(aul.size(), 16u);
    // Neighbours across and down, indices 1 and 4 in rows of four, have the other colour; a copy
    // that filtered or shifted the picture would not keep them.
    EXPECT_EQ(aul[0], 0xFFFFFFFFu);
    EXPECT_EQ(aul[1], 0xFF000000u);
    EXPECT_EQ(aul[4], 0xFF000000u);
  }
  // An HDR canvas and one the context cannot make.
  CCanvas* pcvHDR = gfxCreateRenderCanvas(16, 16, GFX_RGBA16F, GFX_D24S8, 0);
  ASSERT_NE(pcvHDR, nullptr);
  EXPECT_EQ(pcvHDR->GetFormat(), GFX_RGBA16F);
  CDrawPort dpHDR = gfxGetCanvasDrawPort(pcvHDR);
  {
    CCurrentDrawPort cdp(&dpHDR, TRUE);
    gfuClear(0xFF000000);
    _gfxDisableBlend();
    gfuConstantColor(0xFF336699);
    Quad(0, 0, 8, 16, GFU_SHD_POS);
    const std::vector<ULONG> aul = Grab();
    ASSERT_EQ(aul.size(), 256u);
    // The half-float canvas is grabbed as 8-bit colour words, so the fill colour may come back one
    // step off.
    EXPECT_TRUE(Near(aul[5 * 16 + 4], 0xFF336699, 1));
    EXPECT_EQ(aul[5 * 16 + 12], 0xFF000000u);
  }
  // Canvases that cannot be made give null instead of an exception: one far too wide, and below it
  // one with no width.
  EXPECT_EQ(gfxCreateRenderCanvas(1 << 20, 4, GFX_RGBA8, GFX_D24S8, 0), nullptr);
  EXPECT_EQ(gfxCreateTextureCanvas(0, 4, 0, GFX_RGBA8, GFX_D24S8), nullptr);
  gfxDeleteCanvas(pcvHDR);
  gfxDeleteCanvas(pcvCopy);
  gfxDeleteCanvas(pcvSource);
  gfxDeleteCanvas(pcvTarget);
  gfxDeleteCanvas(ptc);
}

TEST_F(GfxOpenGLTest, CubeCanvasesRenderIntoTheChosenFace) {
  CCubeTextureCanvas* pctc = gfxCreateCubeTextureCanvas(8, 0, GFX_RGBA8, GFX_D24S8);
  ASSERT_NE(pctc, nullptr);
  // Drawing code comes back to the common canvas between faces; the layer binds a face when
  // the cube canvas becomes current.
  CCurrentDrawPort cdpCommon(Port(), TRUE);
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    // The face is chosen first and the canvas becomes current afterwards, which is when the layer
    // binds the face.
    gfxCurrentCubeCanvasFace(pctc, GfxCubeFace(GFX_EAST + iFace));
    CDrawPort dp = gfxGetCanvasDrawPort(pctc);
    CCurrentDrawPort cdp(&dp, TRUE);
    gfuClear(0xFF000000 | ULONG(iFace * 40));
  }
  // Reading starts only after the six faces have been cleared. If the choice of face had no
  // effect, the last clear would show in all of them.
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    gfxCurrentCubeCanvasFace(pctc, GfxCubeFace(GFX_EAST + iFace));
    CDrawPort dp = gfxGetCanvasDrawPort(pctc);
    CCurrentDrawPort cdp(&dp, TRUE);
    const std::vector<ULONG> aul = Grab();
    ASSERT_EQ(aul.size(), 64u);
    // Index 27 is row 3, column 3 of the 8 x 8 face.
    EXPECT_EQ(aul[27], 0xFF000000 | ULONG(iFace * 40)) << iFace;
  }
  // Faces chosen while the cube canvas stays current are bound as well.
  {
    CDrawPort dp = gfxGetCanvasDrawPort(pctc);
    CCurrentDrawPort cdp(&dp, TRUE);
    for (INDEX iFace = 0; iFace < 6; iFace++) {
      gfxCurrentCubeCanvasFace(pctc, GfxCubeFace(GFX_EAST + iFace));
      // The cube canvas is current already, so the draw port is set again to have the newly chosen
      // face bound. The green of 0x80 in the new colours tells them from what the first pass left.
      _gfxCurrentDrawPort(&dp);
      gfuClear(0xFF008000 | ULONG(iFace * 40));
    }
    for (INDEX iFace = 0; iFace < 6; iFace++) {
      gfxCurrentCubeCanvasFace(pctc, GfxCubeFace(GFX_EAST + iFace));
      _gfxCurrentDrawPort(&dp);
      const std::vector<ULONG> aul = Grab();
      ASSERT_EQ(aul.size(), 64u);
      EXPECT_EQ(aul[27], 0xFF008000 | ULONG(iFace * 40)) << iFace;
    }
  }
  gfxDeleteCanvas(pctc);
}

TEST_F(GfxOpenGLTest, DamagedMeshesDrawOnlyTheirSoundTriangles) {
  CCurrentDrawPort cdp(Port(), TRUE);
  gfuClear(0);
  _gfxDisableBlend();
  gfuConstantColor(0xFFFFFFFF);
  const FLOAT nan = std::nanf("");
  const FLOAT afPos[18] = {0, 0, 0, 64, 0, 0, 64, 48, 0, 0, 48, 0, nan, nan, nan, 1e38f, -1e38f, 0};
  // Indices past the vertex count, a NaN vertex and a huge one.
  const UWORD auw[15] = {0, 1, 2, 0, 2, 9999, 4, 1, 2, 5, 0, 3, 0, 2, 3};
  gfuUseSimpleShader(GFU_SHD_POS);
  _gfxPolygonOffset(nan, 1e30f);
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 72, 0);
  _gfxIndexArray(auw, 15, GFX_UWORD);
  // Of the five triangles (0, 1, 2) and (0, 2, 3) are sound and together cover the port, which the
  // first and the last pixel show. The second triangle has index 9999, the third uses the NaN
  // vertex and the fourth the huge one.
  _gfxDrawIndices(GFX_TRIANGLES, 5, 6, 0);
  for (GfxPrimitive ePrim : {GFX_LINES, GFX_LINESTRIP, GFX_POINTS, GFX_TRISTRIP, GFX_TRIFAN, GFX_QUADS}) {
    // The same indices through the other primitive types. Their picture is not compared; they have
    // to come back without a fault and without a GL error.
    _gfxDrawIndices(ePrim, 3, 6, 0);
  }
  _gfxDrawIndices(GFX_TRIANGLES, 1, 6, 100000);  // past the index array: refused
  _gfxDrawIndices(GfxPrimitive(999), 1, 6, 0);
  _gfxDrawVertices(GFX_TRIANGLES, -5, 0);
  _gfxBindVertexArray(1, afPos, GfxUsageType(12345), 0, 0);  // no vertex data: left unbound
  _gfxDrawVertices(GFX_TRIANGLES, 1, 0);
  _gfxUnbindVertexBuffers();
  _gfxDrawVertices(GFX_TRIANGLES, 1, 0);  // nothing bound: nothing drawn
  _gfxPolygonOffset(0.0f, 0.0f);
  _gfxPointSize(nan);
  // glLineWidth raises an error for a width of 0 or less, and tear-down fails when GL errors were
  // logged, so the back-end has to keep such a value from GL. Valid values for size, width and
  // alpha reference follow.
  _gfxLineWidth(-4.0f);
  _gfxAlphaFunc(GFX_GREATER, nan);
  _gfxPointSize(1.0f);
  _gfxLineWidth(1.0f);
  _gfxAlphaFunc(GFX_GREATER, 0.5f);
  const std::vector<ULONG> aul = Grab();
  EXPECT_EQ(aul[0], 0xFFFFFFFFu);
  EXPECT_EQ(aul[47 * 64 + 63], 0xFFFFFFFFu);
  // Constants beyond the registers are refused.
  const FLOAT af[8] = {};
  // The first register is the last one there is, so the second of the two would lie past the end;
  // the calls after it have a negative start and no data.
  _gfxVertexProgramConstants(gfx_ctMaxVertexProgramConstants - 1, 2, af);
  _gfxPixelProgramConstants(-1, 1, af);
  _gfxVertexProgramConstants(0, 1, nullptr);
}

TEST_F(GfxOpenGLTest, ConstantsReadBackAsSet) {
  const FLOAT af[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  _gfxVertexProgramConstants(10, 2, af);
  _gfxPixelProgramConstants(3, 1, af + 4);
  FLOAT afOut[8] = {};
  gfxGetConstantRegisters(GFX_VERTEX_PROGRAM, 10, 2, afOut);
  EXPECT_EQ(afOut[0], 1.0f);
  // Float 7 is the last component of the second register, so both registers were stored and read
  // in order.
  EXPECT_EQ(afOut[7], 8.0f);
  gfxGetConstantRegisters(GFX_PIXEL_PROGRAM, 3, 1, afOut);
  EXPECT_EQ(afOut[0], 5.0f);
  // The -1 shows that a refused read writes nothing to the caller's array, both for registers out
  // of range and for a state that is no program type.
  FLOAT afUntouched[4] = {-1, -1, -1, -1};
  gfxGetConstantRegisters(GFX_PIXEL_PROGRAM, 100000, 1, afUntouched);
  gfxGetConstantRegisters(GFX_DEPTH_TEST, 0, 1, afUntouched);
  EXPECT_EQ(afUntouched[0], -1.0f);
}

TEST_F(GfxOpenGLTest, SwitchingBackEndsAndSizes) {
  // The fixture has already started a mode, which has to stop before another begins. Going to the
  // software back-end and back means that OpenGL is started twice in one process, the second time
  // at another size.
  Stop();
  Start(GFX_API_SWR, 16, 16);
  Stop();
  Start(GFX_API_OGL, 32, 16);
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
  // The last pixel of a 32 x 16 frame, so the frame store has taken on the new size rather than
  // kept that of the first mode.
  EXPECT_EQ(pul[32 * 16 - 1], 0xFF0000FFu);
  // A size the back-end cannot take fails the start with the layer's message.
  Stop();
  try {
    gfxStartDisplayMode_t(GFX_API_OGL, 0, 16, 0, 0, 0);
    ADD_FAILURE() << "started";
  } catch (const CException& ex) {
    EXPECT_NE(std::string(ex.GetDescription()).find("GfxAPI error: "), std::string::npos);
  }
  // A failed start leaves the layer on no API, not half way on OpenGL.
  EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
}

// ---------------------------------------------------------------------------------------------
// The same scenes through both back-ends at 256 × 256.

constexpr SLONG SCENE = 256;

void Triangle(const FLOAT afPos[9], const ULONG aulCol[3]) {
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS_COL);
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 36, 0);
  // Three colour words make 12 bytes, one for each corner; the positions are nine floats or 36
  // bytes.
  _gfxBindVertexArray(3, aulCol, GFX_UBYTE4N, 12, 0);
  _gfxDrawVertices(GFX_TRIANGLES, 1, 0);
  _gfxUnbindVertexBuffers();
}

// A quad with texture coordinates of its own, coloured per corner.
void TexturedQuad(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, FLOAT u0, FLOAT v0, FLOAT u1, FLOAT v1, COLOR col) {
  const FLOAT afPos[12] = {x0, y0, 0, x0, y1, 0, x1, y1, 0, x1, y0, 0};
  const FLOAT afTex[8] = {u0, v0, u0, v1, u1, v1, u1, v0};
  const ULONG aulCol[4] = {col, col, col, col};
  _gfxUnbindVertexBuffers();
  gfuUseSimpleShader(GFU_SHD_POS_TEX_COL);
  _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
  _gfxBindVertexArray(2, afTex, GFX_FLOAT2, 32, 0);
  _gfxBindVertexArray(3, aulCol, GFX_UBYTE4N, 16, 0);
  _gfxDrawVertices(GFX_QUADS, 1, 0);
  _gfxUnbindVertexBuffers();
}

// An 8 × 8 texture of distinct colours with translucent texels.
SLONG MakeTexture() {
  std::vector<ULONG> aul(64);
  for (ULONG i = 0; i < 64; i++) {
    // The factors 37, 91 and 53 are odd, so each colour channel takes 64 different values. Texel 1
    // is alpha 0x80, red 37, green 91 + 40 = 131 and blue 53, or 0x80258335; every third texel,
    // from 0 on, is opaque.
    aul[i] = ((i % 3 == 0 ? 0xFFu : 0x80u) << 24) | ((i * 37) & 255) << 16 | ((i * 91 + 40) & 255) << 8 |
             ((i * 53) & 255);
  }
  const SLONG h = _gfxCreateTexture(8, 8, 1, FALSE, GFX_RGBA8);
  _gfxUploadTexture(h, reinterpret_cast<const UBYTE*>(aul.data()), GFX_RGBA8, 0, 15, 0, 0);
  return h;
}

// The host's test card.
void TestCard(CDrawPort* pdp) {
  Ptr<CFont> pfnt = static_cast<CFont*>(fntCreateDefaultFont(IDENT()));
  CFontInstance fi(pfnt);
  const SLONG w = pdp->GetWidth(), h = pdp->GetHeight();
  _gfxDisableBlend();
  _gfxDisableDepthBuffer();
  {
    // Left half, lower right quarter and upper right quarter are painted in turn. The first two
    // use sub draw ports, each in a scope of its own so that it stops being current before the
    // next; the gradient uses the whole port with its own box.
    CDrawPort dpLeft = pdp->CreateSubDrawPort(Box2l{0, 0, w / 2, h});
    CCurrentDrawPort cdp(&dpLeft, TRUE);
    gfuCheckerboard(16, 0xFFFFFFFF, 0xFF000000);
  }
  {
    CDrawPort dpRight = pdp->CreateSubDrawPort(Box2l{w / 2, h / 2, w, h});
    CCurrentDrawPort cdp(&dpRight, TRUE);
    gfuFill(0xFF000080);
  }
  CCurrentDrawPort cdp(pdp, TRUE);
  gfuGradient3f(Box3f{FLOAT(w / 2), 0.0f, 0.0f, FLOAT(w), FLOAT(h / 2), 0.0f}, 0xFFFF0000, 0xFF00FF00,
                0xFF0000FF, 0xFFFFFFFF);
  const BOOL bNoAlphaBlending = gfx_bNoAlphaBlending;
  // The text is drawn with the engine's alpha blending turned off; the setting is global, so the
  // value found is kept and put back below.
  gfx_bNoAlphaBlending = TRUE;
  fi.SetSize(FNT_FONT_HEIGHT, 2.0f);
  gfuSetCurrentFont(&fi);
  gfuPutColorText3f("Drovane", Vector3f{FLOAT(w / 2) + 8.0f, FLOAT(h / 2) + 8.0f, 0.0f}, 0xFFFFFFFF);
  // The font instance is a local of this function, so the drawing kit must not keep its address
  // after the return.
  gfuSetCurrentFont(nullptr);
  gfx_bNoAlphaBlending = bNoAlphaBlending;
  gfuFillCircle(Vector3f{FLOAT(w) * 0.8f, FLOAT(h) * 0.8f, 0.0f}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 20.0f,
                20.0f, 0xFFFFFF00);
  fi.SetFont(nullptr);
}

struct CScene {
  const char* sc_strName;
  std::function<void(CDrawPort*)> sc_fnDraw;
};

std::vector<CScene> Scenes() {
  // Scenes run one after another in one display mode and inherit what the one before left, so each
  // sets the state it depends on. The list is built anew for each use and holds functions, not
  // handles, because textures and programs have to be made inside the running mode.
  std::vector<CScene> asc;
  asc.push_back({"test card", [](CDrawPort* pdp) { TestCard(pdp); }});
  asc.push_back({"depth-tested triangles", [](CDrawPort* pdp) {
                   CCurrentDrawPort cdp(pdp, TRUE);
                   gfuClear(0xFF101010);
                   _gfxClearRect(GFX_DEPTH_BUFFER, 0, 0, SCENE, SCENE, 0, 1.0f, 0);
                   _gfxDisableBlend();
                   _gfxCullFace(GFX_NONE);
                   _gfxEnableDepthBuffer();
                   _gfxEnableDepthWrite();
                   // The first triangle's depth runs from 0.1 to 0.9 between corners where the
                   // second's runs from 0.9 to 0.1, so which one is nearer changes across their
                   // overlap and the depth interpolation of the back-ends decides the border.
                   _gfxDepthFunc(GFX_LESS_EQUAL);
                   // Two triangles that pierce each other, and a third in front of both.
                   const FLOAT afA[9] = {10.3f, 20.1f, 0.1f, 240.7f, 60.2f, 0.9f, 30.1f, 230.4f, 0.5f};
                   const FLOAT afB[9] = {20.6f, 40.3f, 0.9f, 245.2f, 200.9f, 0.1f, 120.8f, 250.5f, 0.5f};
                   const FLOAT afC[9] = {100.2f, 100.7f, 0.3f, 180.4f, 90.1f, 0.3f, 150.9f, 170.6f, 0.3f};
                   const ULONG aulA[3] = {0xFFFF0000, 0xFFFF8000, 0xFFFF0080};
                   const ULONG aulB[3] = {0xFF00FF00, 0xFF00FF80, 0xFF80FF00};
                   const ULONG aulC[3] = {0xFF0000FF, 0xFF0080FF, 0xFF8000FF};
                   Triangle(afA, aulA);
                   Triangle(afB, aulB);
                   Triangle(afC, aulC);
                   _gfxDisableDepthBuffer();
                 }});
  asc.push_back({"culled triangles", [](CDrawPort* pdp) {
                   CCurrentDrawPort cdp(pdp, TRUE);
                   gfuClear(0xFF000000);
                   _gfxDisableBlend();
                   // Of each pair one winds each way; back faces, then front faces culled.
                   const ULONG aulCol[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
                   for (INDEX i = 0; i < 2; i++) {
                     // The second turn draws the same pair 128 rows lower with the other side
                     // culled, so the triangle that is missing changes places.
                     _gfxCullFace(i == 0 ? GFX_BACK : GFX_FRONT);
                     const FLOAT y = FLOAT(i) * 128.0f;
                     const FLOAT afA[9] = {10.5f, y + 10.5f, 0, 10.5f, y + 110.5f, 0, 110.5f, y + 60.5f, 0};
                     const FLOAT afB[9] = {140.5f, y + 10.5f, 0, 240.5f, y + 60.5f, 0, 140.5f, y + 110.5f, 0};
                     Triangle(afA, aulCol);
                     Triangle(afB, aulCol);
                   }
                   _gfxCullFace(GFX_NONE);
                   // One triangle of each pair is left: its centre is drawn, its mirror's is not.
                   const std::vector<ULONG> aul = [] {
                     SLONG w = 0, h = 0;
                     ULONG* pul = gfxGrabContent(w, h);
                     std::vector<ULONG> aulOut(pul, pul + size_t(w) * size_t(h));
                     memFree(pul);
                     return aulOut;
                   }();
                   // Both sides are truth values, and requiring them to differ means that exactly
                   // one of the pair was drawn. The last of the three compares the same triangle
                   // in both rows, which has to be drawn in one and culled in the other.
                   EXPECT_NE(aul[60 * SCENE + 45] != 0xFF000000u, aul[60 * SCENE + 205] != 0xFF000000u);
                   EXPECT_NE(aul[188 * SCENE + 45] != 0xFF000000u, aul[188 * SCENE + 205] != 0xFF000000u);
                   EXPECT_NE(aul[60 * SCENE + 45] != 0xFF000000u, aul[188 * SCENE + 45] != 0xFF000000u);
                 }});
  asc.push_back({"point-sampled textured quads", [](CDrawPort* pdp) {
                   CCurrentDrawPort cdp(pdp, TRUE);
                   gfuClear(0xFF203040);
                   _gfxDisableBlend();
                   const SLONG h = MakeTexture();
                   _gfxBindTexture(0, h);
                   _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
                   _gfxTextureWrapping(0, GFX_REPEAT, GFX_REPEAT, GFX_REPEAT);
                   TexturedQuad(0, 0, 128, 128, 0, 0, 1, 1, 0xFFFFFFFF);
                   TexturedQuad(128, 0, 256, 64, 0, 0, 2, 1, 0xFFFFFFFF);  // repeated
                   _gfxTextureWrapping(0, GFX_CLAMP, GFX_CLAMP, GFX_CLAMP);
                   // Coordinates from -0.5 to 1.5 put the whole texture in the middle half of the
                   // quad; the rest shows its edge texels drawn outwards, where repeating would
                   // show further copies.
                   TexturedQuad(128, 64, 256, 192, -0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF);  // clamped
                   TexturedQuad(0, 136, 120, 256, 0, 0, 1, 1, 0xFF80FF40);
                   // The wrapping belongs to the texture unit, not to the texture deleted below,
                   // so it is set back for the scenes that follow.
                   _gfxTextureWrapping(0, GFX_REPEAT, GFX_REPEAT, GFX_REPEAT);
                   _gfxBindTexture(0, 0);
                   _gfxDeleteTexture(h);
                 }});
  for (GfuBlendType e : {GFU_BT_OPAQUE, GFU_BT_TRANSLUCENT, GFU_BT_SHADE, GFU_BT_ADD, GFU_BT_ADDALPHA,
                         GFU_BT_MULTIPLY, GFU_BT_INVMULTIPLY}) {
    static const char* const astrNames[] = {"blend opaque",     "blend translucent", "blend shade",
                                            "blend add",        "blend addalpha",    "blend multiply",
                                            "blend invmultiply"};
    // The blend type is captured by value because the function runs long after the loop variable
    // is gone. The name is found by distance from GFU_BT_OPAQUE, so the enum values have to be
    // consecutive and in the order of the list.
    asc.push_back({astrNames[e - GFU_BT_OPAQUE], [e](CDrawPort* pdp) {
                     CCurrentDrawPort cdp(pdp, TRUE);
                     _gfxDisableBlend();
                     gfuGradient3f(Box3f{0, 0, 0, FLOAT(SCENE), FLOAT(SCENE), 0}, 0xFFFF8040, 0x8040C0FF,
                                   0x40FFFF00, 0xFF202020);
                     const SLONG h = MakeTexture();
                     _gfxBindTexture(0, h);
                     _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
                     gfuBlendType(e);
                     TexturedQuad(16, 16, 144, 144, 0, 0, 1, 1, 0xC0FFFFFF);
                     // This quad overlaps the first between 112 and 144 in both directions, so
                     // there its result depends on a destination that was itself blended.
                     TexturedQuad(112, 112, 240, 240, 0, 0, 1, 1, 0x60FF8080);
                     _gfxBindTexture(0, 0);
                     _gfxDeleteTexture(h);
                     gfuConstantColor(0x80408020);
                     Quad(32, 176, 96, 240, GFU_SHD_POS);
                     gfuBlendType(GFU_BT_OPAQUE);
                     _gfxDisableBlend();
                   }});
  }
  asc.push_back(
      {"lines", [](CDrawPort* pdp) {
         CCurrentDrawPort cdp(pdp, TRUE);
         gfuClear(0xFF000000);
         _gfxDisableBlend();
         for (INDEX i = 0; i < 16; i++) {
           // The half pixel puts the lines through pixel centres, so the two back-ends need not
           // agree on which side a line on a pixel border falls.
           const FLOAT f = FLOAT(i) * 16.0f + 8.5f;
           gfuDrawLine3f(Vector3f{8.5f, f, 0}, Vector3f{247.5f, f, 0}, 0xFFFFFFFF, GFU_LINE_SOLID);
           gfuDrawLine3f(Vector3f{f, 8.5f, 0}, Vector3f{f, 247.5f, 0}, 0xFF00FF00, GFU_LINE_SOLID);
         }
         gfuDrawLine3f(Vector3f{0.5f, 0.5f, 0}, Vector3f{255.5f, 255.5f, 0}, 0xFFFF0000, GFU_LINE_SOLID);
         gfuDrawBorder3f(Box3f{40.5f, 60.5f, 0, 200.5f, 100.5f, 0}, 0xFF00FFFF, GFU_LINE_SOLID);
       }});
  // Programs in the engine's text that are no simple shader: a lit fan with two textures, and a
  // quad leaning away whose colour is its interpolated coordinates, clipped by the port.
  asc.push_back({"lit two-texture program", [](CDrawPort* pdp) {
                   CCurrentDrawPort cdp(pdp, TRUE);
                   gfuClear(0xFF000000);
                   _gfxDisableBlend();
                   _gfxCullFace(GFX_NONE);
                   const SLONG hVertex = _gfxCreateProgram(
                       "QZvs.1.1 \ncol v3 \ndef c0, 0.0, 0.5, 1.0, 0.25 \nm4x4 oPos, v0, c1 \n"
                       "dp3 r0, v1, c6 \nmax r0, r0, c0.x \nmad r1, r0, c7, c8 \nmul oD0, r1, v3 \n"
                       "mov oT0, v2 \nmul oT1.xy, v2, c5 \n",
                       TRUE);
                   const SLONG hPixel = _gfxCreateProgram(
                       "QZps.1.1 \ntex t0 \ntex t1 \nmul r1, t0, t1 \nmul_x2_sat r0.rgb, r1, v0 \n"
                       "+mov r0.a, v0.a \n",
                       FALSE);
                   EXPECT_NE(hVertex, 0);
                   EXPECT_NE(hPixel, 0);
                   // The draw port's model-view-projection in c1..c4, as the simple shaders set it
                   // for each back-end.
                   gfuUseSimpleShader(GFU_SHD_POS);
                   // The programs are bound after gfuUseSimpleShader, which would otherwise
                   // replace them; the matrix it left in c1 to c4 stays in the registers and
                   // serves these programs.
                   _gfxBindVertexProgram(hVertex);
                   _gfxBindPixelProgram(hPixel);
                   const FLOAT afConstants[16] = {2,      3,      1,      1,   // c5
                                                  0.267f, 0.535f, 0.802f, 0,   // c6
                                                  0.8f,   0.7f,   0.5f,   1,   // c7
                                                  0.1f,   0.1f,   0.15f,  0};  // c8
                   // The light is dot(normal, c6) * c7 + c8. At the centre of the fan the normal
                   // is (0, 0, 1), the dot product 0.802 and the red part 0.802 * 0.8 + 0.1, about
                   // 0.74, times the vertex colour. c5 stretches the second texture's coordinates
                   // to 2 and 3 repeats. Loading begins at c5 so that the matrix below it is
                   // untouched.
                   _gfxVertexProgramConstants(5, 4, afConstants);
                   const SLONG h0 = MakeTexture();
                   std::vector<ULONG> aul(16 * 16);
                   for (ULONG i = 0; i < aul.size(); i++) {
                     aul[i] =
                         0xFF000000 | ((i * 29) & 255) << 16 | ((255 - i) & 255) << 8 | ((i * 7 + 90) & 255);
                   }
                   const SLONG h1 = _gfxCreateTexture(16, 16, 1, FALSE, GFX_RGBA8);
                   _gfxUploadTexture(h1, reinterpret_cast<const UBYTE*>(aul.data()), GFX_RGBA8, 0, 15, 0, 0);
                   _gfxBindTexture(0, h0);
                   _gfxTextureFiltering(0, GFX_BILINEAR_BILINEAR_NONE, 0, 0.0f);
                   _gfxBindTexture(1, h1);
                   _gfxTextureFiltering(1, GFX_NEAREST, 0, 0.0f);
                   // A fan of 12 triangles round the centre, normals tilting outwards.
                   std::vector<FLOAT> afPos, afNormal, afTex;
                   std::vector<ULONG> aulCol;
                   auto vertex = [&](FLOAT x, FLOAT y, FLOAT nx, FLOAT ny, ULONG col) {
                     afPos.insert(afPos.end(), {x, y, 0});
                     // The normal is (nx, ny, 1) brought to unit length: straight ahead at the
                     // centre, tilted by 45 degrees at the rim.
                     const FLOAT fLen = std::sqrt(nx * nx + ny * ny + 1.0f);
                     afNormal.insert(afNormal.end(), {nx / fLen, ny / fLen, 1.0f / fLen});
                     afTex.insert(afTex.end(), {x / SCENE, y / SCENE});
                     aulCol.push_back(col);
                   };
                   vertex(128.3f, 128.6f, 0, 0, 0xFFFFFFFF);
                   // Thirteen rim points for twelve triangles: 12 * 0.5235988 is a full turn, so
                   // the last point lies on the first and closes the fan. With the centre that
                   // makes 14 vertices, while the draw call takes the number of triangles.
                   for (INDEX i = 0; i <= 12; i++) {
                     const FLOAT fA = FLOAT(i) * 0.5235988f;
                     vertex(128.3f + 120.0f * std::cos(fA), 128.6f + 120.0f * std::sin(fA), std::cos(fA),
                            std::sin(fA), i % 2 == 0 ? 0xFFFFC080 : 0xC080C0FF);
                   }
                   _gfxUnbindVertexBuffers();
                   _gfxBindVertexArray(0, afPos.data(), GFX_FLOAT3, SLONG(afPos.size() * 4), 0);
                   _gfxBindVertexArray(1, afNormal.data(), GFX_FLOAT3, SLONG(afNormal.size() * 4), 0);
                   _gfxBindVertexArray(2, afTex.data(), GFX_FLOAT2, SLONG(afTex.size() * 4), 0);
                   _gfxBindVertexArray(3, aulCol.data(), GFX_UBYTE4N, SLONG(aulCol.size() * 4), 0);
                   _gfxDrawVertices(GFX_TRIFAN, 12, 0);
                   _gfxUnbindVertexBuffers();
                   _gfxBindTexture(1, 0);
                   _gfxBindTexture(0, 0);
                   _gfxDeleteTexture(h0);
                   _gfxDeleteTexture(h1);
                   _gfxBindVertexProgram(0);
                   _gfxBindPixelProgram(0);
                   gfxDeleteVertexProgram(hVertex);
                   gfxDeletePixelProgram(hPixel);
                 }});
  asc.push_back(
      {"perspective program", [](CDrawPort* pdp) {
         CCurrentDrawPort cdp(pdp, TRUE);
         gfuClear(0xFF000000);
         _gfxDisableBlend();
         _gfxCullFace(GFX_NONE);
         // The port's position scaled by a w of its own per vertex: the same place,
         // interpolated as seen from a slant.
         const SLONG hVertex = _gfxCreateProgram(
             "QZvs.1.1 \nm4x4 r0, v0, c1 \nmul oPos, r0, v1.x \nmov oT1, v2 \nmov oD1, v2 \n", TRUE);
         const SLONG hPixel =
             _gfxCreateProgram("QZps.1.1 \ntexcoord t1 \nadd r0.rgb, t1, c0 \n+mov r0.a, v1.r \n", FALSE);
         EXPECT_NE(hVertex, 0);
         EXPECT_NE(hPixel, 0);
         gfuUseSimpleShader(GFU_SHD_POS);
         _gfxBindVertexProgram(hVertex);
         _gfxBindPixelProgram(hPixel);
         const FLOAT afC0[4] = {0, 0, 0.25f, 0};
         _gfxPixelProgramConstants(0, 1, afC0);
         const FLOAT afPos[12] = {-20.3f, 10.2f, 0, -20.3f, 250.7f, 0, 270.4f, 300.1f, 0, 240.6f, -30.8f, 0};
         // Scaling the whole position by w leaves its place on the screen and changes the weights
         // in between. Half way between an edge with w = 1 and one with w = 3, a coordinate going
         // from 0 to 1 is (0.5 / 3) / (0.5 + 0.5 / 3) = 0.25, where plain interpolation would give
         // 0.5.
         const FLOAT afW[4] = {1, 1, 3, 3};
         const FLOAT afTex[16] = {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1};
         _gfxUnbindVertexBuffers();
         _gfxBindVertexArray(0, afPos, GFX_FLOAT3, 48, 0);
         _gfxBindVertexArray(1, afW, GFX_FLOAT, 16, 0);
         _gfxBindVertexArray(2, afTex, GFX_FLOAT4, 64, 0);
         _gfxDrawVertices(GFX_QUADS, 1, 0);
         _gfxUnbindVertexBuffers();
         _gfxBindVertexProgram(0);
         _gfxBindPixelProgram(0);
         gfxDeleteVertexProgram(hVertex);
         gfxDeletePixelProgram(hPixel);
       }});
  asc.push_back({"sub-draw-ports", [](CDrawPort* pdp) {
                   {
                     CCurrentDrawPort cdp(pdp, TRUE);
                     gfuClear(0xFF000000);
                   }
                   _gfxDisableBlend();
                   // Inside, reaching beyond the right and bottom edges, and beyond the left and top.
                   const Box2l aBoxes[3] = {{20, 30, 120, 110}, {180, 170, 300, 290}, {-40, 150, 60, 250}};
                   for (const Box2l& box : aBoxes) {
                     CDrawPort dp = pdp->CreateSubDrawPort(box);
                     CCurrentDrawPort cdp(&dp, TRUE);
                     gfuFill(0xFF404080);
                     const FLOAT w = FLOAT(dp.GetWidth()), h = FLOAT(dp.GetHeight());
                     gfuGradient3f(Box3f{w * 0.25f, h * 0.25f, 0, w * 0.75f, h * 0.75f, 0}, 0xFFFF0000,
                                   0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF);
                     gfuConstantColor(0xFFFFFF00);
                     Quad(2, 2, 12, 12, GFU_SHD_POS);
                     // gfuClearRect takes a position and a size, while Quad above takes two
                     // corners; both count from the corner of the sub draw port, so the boxes that
                     // reach past the canvas test the clipping of draws and of clears.
                     gfuClearRect(SLONG(w) - 14, SLONG(h) - 14, 10, 10, 0xFF00FFFF);
                   }
                 }});
  // DXT textures point-sampled two screen pixels to a texel: blocks as they are (the driver
  // decodes them on OpenGL, our decoder on the software back-end), colours compressed at
  // upload, and blocks decoded into 32-bit textures; opaque, then blended by their alpha.
  asc.push_back({"point-sampled DXT textures", [](CDrawPort* pdp) {
                   CCurrentDrawPort cdp(pdp, TRUE);
                   gfuClear(0xFF203040);
                   _gfxDisableBlend();
                   // The first of each pair is the texture's format and the second that of the
                   // data uploaded to it.
                   const std::pair<GfxColorFormat, GfxColorFormat> aTextures[] = {
                       {GFX_RGBc, GFX_RGBc},   {GFX_RGBcA, GFX_RGBcA}, {GFX_RGBAc, GFX_RGBAc},
                       {GFX_RGBAc, GFX_RGBA8}, {GFX_RGBcA, GFX_RGBA8}, {GFX_RGBc, GFX_RGBA8},
                       {GFX_RGBA8, GFX_RGBc},  {GFX_RGBA8, GFX_RGBAc}};
                   for (INDEX i = 0; i < 8; i++) {
                     const SLONG h = DxtTexture(aTextures[i].first, aTextures[i].second, ULONG(i));
                     _gfxBindTexture(0, h);
                     _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
                     // Four columns and two rows of cells, 64 wide and 128 high. The upper half of
                     // a cell shows the texture opaque and the lower half blended over the
                     // background, 32 texels on 64 pixels each.
                     const FLOAT x = FLOAT(i % 4) * 64.0f, y = FLOAT(i / 4) * 128.0f;
                     gfuBlendType(GFU_BT_OPAQUE);
                     TexturedQuad(x, y, x + 64, y + 64, 0, 0, 1, 1, 0xFFFFFFFF);
                     gfuBlendType(GFU_BT_TRANSLUCENT);
                     TexturedQuad(x, y + 64, x + 64, y + 128, 0, 0, 1, 1, 0xFFFFFFFF);
                     _gfxBindTexture(0, 0);
                     _gfxDeleteTexture(h);
                   }
                   gfuBlendType(GFU_BT_OPAQUE);
                   _gfxDisableBlend();
                 }});
  asc.push_back({"point-sampled DXT cube map", [](CDrawPort* pdp) {
                   CCurrentDrawPort cdp(pdp, TRUE);
                   gfuClear(0xFF203040);
                   _gfxDisableBlend();
                   const SLONG hProgram = _gfxCreateProgram(CUBE_PIXEL_PROGRAM, FALSE);
                   const SLONG hCube = _gfxCreateTexture(32, 0, 0, FALSE, GFX_RGBAc);
                   EXPECT_NE(hCube, 0);
                   for (INDEX iFace = 0; iFace < 6; iFace++) {
                     // A picture of its own for each face, with seeds 3 to 8, so swapped faces
                     // would show in the comparison.
                     _gfxUploadTexture(hCube, DxtBlocks(DxtPicture(ULONG(iFace) + 3), GFX_RGBAc).data(),
                                       GFX_RGBAc, 0, 15, iFace, iFace);
                   }
                   _gfxBindTexture(0, hCube);
                   _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
                   for (INDEX iFace = 0; iFace < 6; iFace++) {
                     // Squares of 80 pixels every 85 pixels end at column 250, inside the 256 of
                     // the scene, with gaps that show the background.
                     const FLOAT x = FLOAT(iFace % 3) * 85.0f, y = FLOAT(iFace / 3) * 128.0f;
                     CubeQuad(x, y, x + 80, y + 80, iFace, hProgram);
                   }
                   _gfxBindTexture(0, 0);
                   _gfxDeleteTexture(hCube);
                   gfxDeletePixelProgram(hProgram);
                 }});
  return asc;
}

class GfxOpenGLCompareTest : public GfxOpenGLBase {
 protected:
  // Each scene drawn on an API and grabbed. Both back-ends draw in this process, one display
  // mode after the other: each mode starts from the same render state, whatever the scenes of
  // the one before left.
  std::vector<std::vector<ULONG>> DrawAll(GfxAPI eAPI) {
    std::vector<std::vector<ULONG>> aaul;
    Start(eAPI, SCENE, SCENE);
    // A failed assertion in Start ends only Start. Returning the empty list here keeps the scenes
    // from drawing without a mode, and the test's size check then stops it.
    if (::testing::Test::HasFatalFailure()) return aaul;
    for (const CScene& sc : Scenes()) {
      sc.sc_fnDraw(Port());
      // A scene's own draw ports are no longer current when it returns, so the whole port is made
      // current again for the grab.
      CCurrentDrawPort cdp(Port(), TRUE);
      aaul.push_back(Grab());
    }
    Stop();
    return aaul;
  }
};

TEST_F(GfxOpenGLCompareTest, ScenesAreTheSameOnBothBackEnds) {
  const std::vector<std::vector<ULONG>> aaulSoftware = DrawAll(GFX_API_SWR);
  const std::vector<std::vector<ULONG>> aaulOpenGL = DrawAll(GFX_API_OGL);
  const std::vector<CScene> asc = Scenes();
  ASSERT_EQ(aaulSoftware.size(), asc.size());
  ASSERT_EQ(aaulOpenGL.size(), asc.size());
  for (size_t i = 0; i < asc.size(); i++) {
    ASSERT_EQ(aaulSoftware[i].size(), size_t(SCENE * SCENE)) << asc[i].sc_strName;
    ASSERT_EQ(aaulOpenGL[i].size(), size_t(SCENE * SCENE)) << asc[i].sc_strName;
    // A scene that draws nothing would compare equal too.
    EXPECT_NE(std::count(aaulSoftware[i].begin(), aaulSoftware[i].end(), aaulSoftware[i][0]),
              std::ptrdiff_t(SCENE * SCENE))
        << asc[i].sc_strName;
    const CDifference d = Compare(aaulSoftware[i], aaulOpenGL[i]);
    std::printf("%-30s within 8: %6.2f %%  mean difference %.3f\n", asc[i].sc_strName, d.d_fWithin * 100.0,
                d.d_fMean);
    // With this environment variable set, the position and both colours of each pixel that is off
    // by more than 8 are printed, software first.
    if (getenv("DROVANE_DUMP_SCENES") != nullptr) {
      for (size_t j = 0; j < aaulSoftware[i].size(); j++) {
        if (!Near(aaulSoftware[i][j], aaulOpenGL[i][j], 8)) {
          std::printf("  %zu,%zu: %08x %08x\n", j % SCENE, j / SCENE, aaulSoftware[i][j], aaulOpenGL[i][j]);
        }
      }
    }
    // One pixel in a hundred, 655 of the 65536, may be further off. The limit on the mean catches
    // the opposite case, a small error spread over the picture that stays within 8 at each pixel.
    EXPECT_GE(d.d_fWithin, 0.99) << asc[i].sc_strName;
    EXPECT_LE(d.d_fMean, 2.0) << asc[i].sc_strName;
  }
}

TEST_F(GfxOpenGLCompareTest, OcclusionCountsOfRectanglesAreExact) {
  // Rectangles with fractional edges, partly outside, and one partly behind a nearer one.
  struct Rect {
    FLOAT x0, y0, x1, y1, z;
  };
  const Rect aRects[] = {{10, 10, 50, 30, 0.5f},  {3.3f, 7.7f, 61.2f, 19.4f, 0.5f},
                         {-20, -5, 40, 25, 0.5f}, {200, 200, 300, 300, 0.5f},
                         {0, 0, 256, 256, 0.5f},  {100.5f, 100.5f, 101.5f, 101.5f, 0.5f},
                         {60, 60, 160, 160, 0.9f}};
  // Index 0 holds the software counts and 1 those of OpenGL. Three software counts are checked by
  // arithmetic, and the OpenGL ones are then held to the software ones.
  std::vector<SLONG> aslCounts[2];
  for (INDEX iAPI = 0; iAPI < 2; iAPI++) {
    Start(iAPI == 0 ? GFX_API_SWR : GFX_API_OGL, SCENE, SCENE);
    CCurrentDrawPort cdp(Port(), TRUE);
    gfuClear(0);
    _gfxClearRect(GFX_DEPTH_BUFFER, 0, 0, SCENE, SCENE, 0, 1.0f, 0);
    _gfxDisableBlend();
    _gfxEnableDepthBuffer();
    _gfxDepthFunc(GFX_LESS_EQUAL);
    // The occluder: written to depth only.
    _gfxEnableDepthWrite();
    gfuConstantColor(0xFFFFFFFF);
    Quad(80, 80, 120, 200, GFU_SHD_POS, 0.2f);
    // From here on the rectangles must leave no depth behind: the fifth covers the whole port at
    // 0.5 and would otherwise hide the last one at 0.9 completely.
    _gfxDisableDepthWrite();
    for (size_t i = 0; i < std::size(aRects); i++) {
      const Rect& r = aRects[i];
      // Each rectangle has a query slot of its own, and the results are read only after the last
      // query has ended.
      _gfxIssueQueryBegin(SLONG(i));
      Quad(r.x0, r.y0, r.x1, r.y1, GFU_SHD_POS, r.z);
      _gfxIssueQueryEnd(SLONG(i));
    }
    for (size_t i = 0; i < std::size(aRects); i++) {
      SLONG sl = -1;
      EXPECT_TRUE(_gfxGetQueryResult(SLONG(i), sl, TRUE));
      aslCounts[iAPI].push_back(sl);
    }
    _gfxDisableDepthBuffer();
    Stop();
  }
  // 40 * 20 pixels, clear of the occluder. The last rectangle shares the area from (80, 80) to
  // (120, 160) with it and so loses 40 * 80 of its 10000 pixels.
  EXPECT_EQ(aslCounts[0][0], 800);
  EXPECT_EQ(aslCounts[0][4], SCENE * SCENE - 40 * 120);  // all but the occluder
  EXPECT_EQ(aslCounts[0][6], 100 * 100 - 40 * 80);
  for (size_t i = 0; i < std::size(aRects); i++) {
    EXPECT_EQ(aslCounts[1][i], aslCounts[0][i]) << i;
  }
}

// A context without S3TC (the extension taken away from Mesa for one process) reports no
// compression and makes no DXT textures; DXT data still fills other textures, decoded.
class GfxOpenGLWithoutS3TCTest : public GfxOpenGLBase {};

TEST_F(GfxOpenGLWithoutS3TCTest, DxtFormatsGetNoTextureAndDxtDataIsDecoded) {
  // Mesa reads the override from the environment, so it has to be set before the context is made.
  // A child process gets its own environment and its own display mode, and the tests after this
  // one keep S3TC.
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_texture_compression_s3tc", 1);
    Start(GFX_API_OGL, 64, 48);
    EXPECT_EQ(gfx_ulFlags & (GFXF_COMPRESSION | 0x400000u), 0u);
    for (GfxColorFormat e : {GFX_RGBc, GFX_RGBcA, GFX_RGBAc}) {
      EXPECT_EQ(_gfxCreateTexture(8, 8, 1, TRUE, e), 0) << e;
      EXPECT_EQ(_gfxCreateTexture(8, 0, 0, FALSE, e), 0) << e;
    }
    const UWORD auwLevels[1] = {0x07E0};
    const std::vector<UBYTE> aub = SolidChain(GFX_RGBAc, 8, 8, 1, auwLevels, 0xFF);
    const SLONG h = _gfxCreateTexture(8, 8, 1, FALSE, GFX_RGBA8);
    EXPECT_NE(h, 0);
    _gfxUploadTexture(h, aub.data(), GFX_RGBAc, 0, 15, 0, 0);
    {
      CCurrentDrawPort cdp(Port(), TRUE);
      _gfxDisableBlend();
      gfuConstantColor(0xFFFFFFFF);
      _gfxBindTexture(0, h);
      _gfxTextureFiltering(0, GFX_NEAREST, 0, 0.0f);
      gfuClear(0);
      Quad(0, 0, 64, 48, GFU_SHD_POS_TEX);
      _gfxBindTexture(0, 0);
      EXPECT_EQ(Grab()[24 * 64 + 32], 0xFF00FF00u);
    }
    _gfxDeleteTexture(h);
    Stop();
    // _exit ends the child here, before it can return into the test runner and carry on with the
    // remaining tests. Its failures reach the parent through the exit code.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int iStatus = -1;
  waitpid(pid, &iStatus, 0);
  // WIFEXITED is needed as well as the code, so that a child killed by a signal counts as a
  // failure.
  EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
}

// ---------------------------------------------------------------------------------------------
// The host program.

struct CRun {
  // -1 also stands for a program that ended by a signal instead of exiting.
  int iStatus = -1;
  std::string strErr;
};

class GfxOpenGLHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_sf.GetPath().empty());
    // The program goes into bin and the modules into Bin, two separate folders where the file
    // system tells case apart.
    fs::create_directories(m_sf.GetPath() + "/bin");
    fs::create_directories(m_sf.GetPath() + "/Bin");
    fs::copy_file(DROVANE_HOST_PROGRAM, m_sf.GetPath() + "/bin/drovane");
    fs::copy_file(DROVANE_GFX_OPENGL_MODULE, m_sf.GetPath() + "/Bin/GfxOpenGL.module");
    fs::copy_file(DROVANE_GFX_SOFTWARE_MODULE, m_sf.GetPath() + "/Bin/GfxSoftware.module");
  }
  CRun Run(const std::vector<std::string>& astrArgs, const char* strEnv = nullptr) {
    const std::string strDir = m_sf.GetPath();
    const pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      // The child's own exit codes tell the steps apart: 120 when it cannot change folder, 121
      // when a stream cannot be redirected, 122 when the program cannot be started. The change of
      // folder comes first because err.txt is a relative name.
      if (chdir(strDir.c_str()) != 0) _exit(120);
      if (!freopen("/dev/null", "w", stdout) || !freopen("err.txt", "w", stderr) ||
          !freopen("/dev/null", "r", stdin))
        _exit(121);
      // putenv keeps the pointer instead of copying the text; that is enough here, as execv
      // follows in the same process.
      if (strEnv != nullptr) putenv(const_cast<char*>(strEnv));
      const std::string strPath = strDir + "/bin/drovane";
      std::vector<char*> apch;
      apch.push_back(const_cast<char*>(strPath.c_str()));
      for (const std::string& str : astrArgs) apch.push_back(const_cast<char*>(str.c_str()));
      // execv finds the end of the arguments by this null pointer. The strings belong to strPath
      // and astrArgs, which both live until the call.
      apch.push_back(nullptr);
      execv(strPath.c_str(), apch.data());
      _exit(122);
    }
    CRun r;
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    r.iStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    // Read after waitpid, when the program has ended and its error output is complete.
    std::ifstream f(strDir + "/err.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    r.strErr = ss.str();
    return r;
  }
  // The screenshot's pixels, rows from the top; empty when it is not a 640 × 480 true-colour TGA.
  std::vector<ULONG> ReadShot(const std::string& strFile) {
    std::ifstream f(strFile, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string str = ss.str();
    std::vector<ULONG> aul;
    // An 18-byte header and 640 * 480 pixels of 3 bytes make 921618 bytes; a shorter file or one
    // of another size gives the empty vector, so the reads below stay inside the data.
    if (str.size() != size_t(18 + 640 * 480 * 3)) return aul;
    const UBYTE* pub = reinterpret_cast<const UBYTE*>(str.data());
    // In a TGA header byte 2 is the image type, 2 meaning uncompressed true colour, and byte 16
    // the bits per pixel.
    if (pub[2] != 2 || pub[16] != 24) return aul;
    const bool bTopDown = (pub[17] & 0x20) != 0;
    aul.resize(640 * 480);
    for (SLONG y = 0; y < 480; y++) {
      // Bit 5 of byte 17 says that the first stored row is the top one. Without it the rows run
      // upwards, and the top row, y = 0, is stored row 479.
      const SLONG row = bTopDown ? y : 479 - y;
      for (SLONG x = 0; x < 640; x++) {
        const UBYTE* p = pub + 18 + (row * 640 + x) * 3;
        // The file stores blue, green and red; alpha is set to 255 so that the words compare with
        // the colours used elsewhere.
        aul[size_t(y * 640 + x)] = ULONG(0xFF000000) | (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
      }
    }
    return aul;
  }
  CScratchFolder m_sf{"drovane_oglhost_"};
};

TEST_F(GfxOpenGLHostTest, TheTestCardScreenshotMatchesTheSoftwareOne) {
  const std::string strShot = m_sf.GetPath() + "/Temp/ScreenShots/SShot_0000.tga";
  const CRun rSoftware = Run({"+gfxapi", "3", "--frames", "2", "--testcard", "--screenshot"});
  ASSERT_EQ(rSoftware.iStatus, 0) << rSoftware.strErr;
  const std::vector<ULONG> aulSoftware = ReadShot(strShot);
  ASSERT_FALSE(aulSoftware.empty());
  // With the first picture removed, a second run that wrote none cannot pass by having the old one
  // read again, and the file name looked for stays the same.
  fs::remove(strShot);
  const CRun rOpenGL = Run({"+gfxapi", "1", "--frames", "2", "--testcard", "--screenshot"});
  ASSERT_EQ(rOpenGL.iStatus, 0) << rOpenGL.strErr;
  const std::vector<ULONG> aulOpenGL = ReadShot(strShot);
  ASSERT_FALSE(aulOpenGL.empty());
  // The corners of the card's parts, and the whole within the tolerance.
  EXPECT_EQ(aulOpenGL[0], 0xFFFFFFFFu);
  // The checkerboard's cells are 16 pixels wide, so column 16 starts the first black one. Column
  // 320 below is where the gradient's red corner begins, and the last pixel lies in the plain
  // lower right quarter.
  EXPECT_EQ(aulOpenGL[16], 0xFF000000u);
  EXPECT_TRUE(Near(aulOpenGL[320], 0xFFFF0000, 8));
  EXPECT_EQ(aulOpenGL[479 * 640 + 639], 0xFF000080u);
  const CDifference d = Compare(aulSoftware, aulOpenGL);
  std::printf("host test card: within 8: %.2f %%  mean difference %.3f\n", d.d_fWithin * 100.0, d.d_fMean);
  EXPECT_GE(d.d_fWithin, 0.99);
  EXPECT_LE(d.d_fMean, 2.0);
}

TEST_F(GfxOpenGLHostTest, TheShadingCardScreenshotMatchesTheSoftwareOne) {
  const std::string strShot = m_sf.GetPath() + "/Temp/ScreenShots/SShot_0000.tga";
  std::vector<ULONG> aaulShots[2];
  const char* const astrAPI[2] = {"3", "1"};
  for (INDEX i = 0; i < 2; i++) {
    const CRun r = Run({"+gfxapi", astrAPI[i], "--frames", "2", "--shadingcard", "--screenshot"});
    ASSERT_EQ(r.iStatus, 0) << r.strErr;
    aaulShots[i] = ReadShot(strShot);
    ASSERT_FALSE(aaulShots[i].empty()) << astrAPI[i];
    fs::remove(strShot);
    // The top-left cell shows the default texture's quarters, the corners stay black.
    const std::vector<ULONG>& aul = aaulShots[i];
    // The four samples are the centres of the quarters of a cell 320 wide and 240 high: columns 80
    // and 240, rows 60 and 180.
    EXPECT_TRUE(Near(aul[60 * 640 + 80], 0xFF00FF00, 2)) << astrAPI[i];
    EXPECT_TRUE(Near(aul[60 * 640 + 240], 0xFF00FFFF, 2)) << astrAPI[i];
    EXPECT_TRUE(Near(aul[180 * 640 + 80], 0xFFFF00FF, 2)) << astrAPI[i];
    EXPECT_TRUE(Near(aul[180 * 640 + 240], 0xFFFFFF00, 2)) << astrAPI[i];
    EXPECT_EQ(aul[639], 0xFF000000u) << astrAPI[i];
    EXPECT_EQ(aul[479 * 640], 0xFF000000u) << astrAPI[i];
  }
  // Shot 0 is the software back-end's and shot 1 OpenGL's, after the same fixed pixels have been
  // found in both.
  const CDifference d = Compare(aaulShots[0], aaulShots[1]);
  std::printf("host shading card: within 8: %.2f %%  mean difference %.3f\n", d.d_fWithin * 100.0, d.d_fMean);
  EXPECT_GE(d.d_fWithin, 0.99);
  EXPECT_LE(d.d_fMean, 2.0);
}

TEST_F(GfxOpenGLHostTest, WithoutAnEGLDisplayTheHostExitsWithTheLayersMessage) {
  // No EGL vendor library: no display.
  const CRun r =
      Run({"+gfxapi", "1", "--frames", "1"}, "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json");
  // The status 1 comes from the program itself: Run uses 120 to 122 for a start that failed and -1
  // for an end by signal, so a crash would not pass for this orderly exit.
  EXPECT_EQ(r.iStatus, 1);
  EXPECT_NE(r.strErr.find("GfxAPI error: "), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("EGL"), std::string::npos) << r.strErr;
}

}  // namespace
}  // namespace ogltest
