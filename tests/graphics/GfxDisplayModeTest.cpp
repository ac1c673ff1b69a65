// Tests of display modes on the recording back-end: the start and stop sequences, the built-in
// textures, failed starts, the desktop report, anti-aliasing levels and the desktop mode switch.
#include <cmath>
#include <cstring>
#include <vector>

#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/Service.h"
#include "GfxTestSupport.h"
#include "platform/Display.h"

namespace gfxtest {
namespace {

using GfxDisplayModeTest = CGfxFixture;

// The tests read 10 here while a display mode is running and -1 once it is stopped or has failed
// to start.
INDEX GfxRunLevel() { return svcGetRunLevel(strConvertStringToID("Group.GFX")); }

// Reads the i-th 32-bit pixel from the first data block recorded with a call. A call without data
// makes at(0) throw, but i itself is not checked, so callers test the block size where it matters.
// The copy avoids reading a ULONG through a byte pointer that may not be aligned.
ULONG PixelOf(const CGfxCall& gc, INDEX i) {
  ULONG ul;
  std::memcpy(&ul, gc.gc_aaubData.at(0).data() + 4 * i, 4);
  return ul;
}

// The calls of a start or stop without the program creations (GfxSimpleShaderTest checks their
// texts), and the program creations as their vertex flags.
std::vector<std::string> CallsBesidePrograms() {
  std::vector<std::string> astr;
  for (const CGfxCall& gc : rgfxCalls()) {
    if (gc.gc_strName != "_gfxCreateProgram") {
      astr.push_back(gc.Text());
    }
  }
  return astr;
}
// Takes the last character of each creation's arguments, which works because the vertex flag comes
// last and has one digit. A vertex program gives 1 and a pixel program 0, so a complete pair reads
// "10".
std::string ProgramKinds() {
  std::string str;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxCreateProgram")) {
    str += gc.gc_strArgs.substr(gc.gc_strArgs.size() - 1);
  }
  return str;
}

TEST_F(GfxDisplayModeTest, StartCreatesTheBuiltInResourcesInOrderAndStopReleasesThem) {
  // The back-end reports these flags as it starts, so they have to be set before the display mode
  // is changed.
  rgfxConfig().rgc_ulFlags = GFXF_OCCLUSIONQUERIES;
  // Below the lowest limit the start accepts: the setting reads 64 afterwards.
  gfx_ctMaxOcclusionQueries = 10;
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  EXPECT_EQ(gfx_eCurrentAPI, GFX_API_SWR);
  EXPECT_EQ(GfxRunLevel(), 10);
  // Handles count up from 1 in order of creation, so this order fixes the numbers in the uploads
  // and in the handle checks below. All eight small textures are created before the first upload,
  // and the uploads follow an order of their own, starting with texture 4. Textures 6 and 8 get no
  // pixels at this point.
  const std::vector<std::string> astrStart = {
      "_gfxStartup_t(640, 480, 0, 0, 0)",
      "_gfxCreateTexture(1, 1, 1, 0, 220)",   // white
      "_gfxCreateTexture(1, 1, 1, 0, 220)",   // black
      "_gfxCreateTexture(1, 1, 1, 0, 220)",   // gray
      "_gfxCreateTexture(1, 1, 1, 0, 220)",   // normal
      "_gfxCreateTexture(1, 1, 1, 0, 221)",   // translucent
      "_gfxCreateTexture(1, 1, 1, 0, 221)",   // colour
      "_gfxCreateTexture(2, 2, 1, 0, 220)",   // checker
      "_gfxCreateTexture(32, 1, 1, 0, 225)",  // line pattern
      "_gfxUploadTexture(4, ptr, 221, 0, 15, 0, 0)",
      "_gfxUploadTexture(1, ptr, 221, 0, 15, 0, 0)",
      "_gfxUploadTexture(2, ptr, 221, 0, 15, 0, 0)",
      "_gfxUploadTexture(3, ptr, 221, 0, 15, 0, 0)",
      "_gfxUploadTexture(5, ptr, 221, 0, 15, 0, 0)",
      "_gfxUploadTexture(7, ptr, 221, 0, 15, 0, 0)",
      "_gfxCreateTexture(1, 0, 0, 0, 220)",  // white cube map
      "_gfxUploadTexture(9, ptr, 221, 0, 15, 0, 0)",
      "_gfxUploadTexture(9, ptr, 221, 0, 15, 1, 1)",
      "_gfxUploadTexture(9, ptr, 221, 0, 15, 2, 2)",
      "_gfxUploadTexture(9, ptr, 221, 0, 15, 3, 3)",
      "_gfxUploadTexture(9, ptr, 221, 0, 15, 4, 4)",
      "_gfxUploadTexture(9, ptr, 221, 0, 15, 5, 5)",
      "_gfxCreateTexture(64, 0, 0, 0, 220)",  // normalization cube map
      "_gfxUploadTexture(10, ptr, 221, 0, 15, 0, 0)",
      "_gfxUploadTexture(10, ptr, 221, 0, 15, 1, 1)",
      "_gfxUploadTexture(10, ptr, 221, 0, 15, 2, 2)",
      "_gfxUploadTexture(10, ptr, 221, 0, 15, 3, 3)",
      "_gfxUploadTexture(10, ptr, 221, 0, 15, 4, 4)",
      "_gfxUploadTexture(10, ptr, 221, 0, 15, 5, 5)",
      "_gfxCreateTexture(64, 64, 1, 0, 226)",  // circle
      "_gfxUploadTexture(11, ptr, 221, 0, 15, 0, 0)",
      "_gfxCreateStaticVertexBuffer(96, 0, ptr)",   // unit cube: 8 corners
      "_gfxCreateStaticVertexBuffer(72, 16, ptr)",  // 36 16-bit indices
  };
  EXPECT_EQ(CallsBesidePrograms(), astrStart);
  // The simple shaders come last: six vertex and pixel program pairs.
  EXPECT_EQ(ProgramKinds(), "101010101010");
  EXPECT_EQ(rgfxCalls().back().gc_strName, "_gfxCreateProgram");
  EXPECT_EQ(gfx_hWhiteTexture, 1);
  EXPECT_EQ(gfx_hLinePatternTexture, 8);
  EXPECT_EQ(gfx_hWhiteCubeMap, 9);
  EXPECT_EQ(gfx_hNormalCubeMap, 10);
  EXPECT_TRUE(gfxIsCubemapTexture(gfx_hNormalCubeMap));
  EXPECT_EQ(gfx_hCircleTexture, 11);
  EXPECT_EQ(gfx_hUnitCubeVertices, 1);
  EXPECT_EQ(gfx_hUnitCubeIndices, 2);
  EXPECT_EQ(gfxGetVertexBufferType(gfx_hUnitCubeVertices), GFX_STATIC);
  EXPECT_EQ(gfxGetVertexBufferType(gfx_hUnitCubeIndices), GFX_STATIC + GFX_INDEX16);
  // The corners and the twelve triangles, as the back-end got them.
  const std::vector<CGfxCall> agcBuffers = rgfxCallsOf("_gfxCreateStaticVertexBuffer");
  ASSERT_EQ(agcBuffers.size(), 2u);
  // The 96 bytes are 8 corners of 3 floats. With each coordinate at plus or minus 0.5, the cube
  // has sides of length 1 and is centred on the origin.
  std::vector<FLOAT> afCorners(24);
  std::memcpy(afCorners.data(), agcBuffers[0].gc_aaubData.at(0).data(), 96);
  for (INDEX i = 0; i < 24; i++) {
    EXPECT_EQ(std::fabs(afCorners[i]), 0.5f) << i;
  }
  // The 72 bytes are 36 indices of 2 bytes each, three per triangle. Two triangles in a row make
  // up one face: 1, 3, 0 and 0, 3, 2 share the edge from 0 to 3.
  std::vector<UWORD> auwIndices(36);
  std::memcpy(auwIndices.data(), agcBuffers[1].gc_aaubData.at(0).data(), 72);
  EXPECT_EQ(auwIndices, (std::vector<UWORD>{1, 3, 0, 0, 3, 2, 6, 7, 4, 4, 7, 5, 2, 6, 0, 0, 6, 4,
                                            7, 3, 5, 5, 3, 1, 0, 4, 1, 1, 4, 5, 3, 7, 2, 2, 7, 6}));
  // The query pool is set up at the clamped limit.
  EXPECT_EQ(gfx_ctMaxOcclusionQueries, 64);
  // Besides showing that the pool works, this query makes it take its slots, and the stop sequence
  // below expects their release.
  ASSERT_TRUE(gfxBeginOcclusionTest(1, 0.5f, 0));
  gfxEndOcclusionTest();
  ASSERT_NE(_gfx_pwcCommon, nullptr);
  EXPECT_EQ(_gfx_pwcCommon->cv_pcaCanvas, _gfx_pcaCommon);
  // The common canvas belongs to the display mode and not to a window, and it uses the canvas
  // record the back-end made at start.
  EXPECT_EQ(_gfx_pwcCommon->wc_pwndWindow, nullptr);

  // Cleared so that the comparison below covers the stop alone.
  rgfxClearCalls();
  gfxStopDisplayMode();
  std::vector<std::string> astrStop;
  for (INDEX i = 0; i < 256; i++) {  // the block of query slots the one query took
    astrStop.push_back("_gfxReleaseQuery(" + std::to_string(i) + ")");
  }
  for (INDEX i = 1; i <= 12; i++) {  // the simple shaders' programs, vertex then pixel
    // Vertex and pixel programs were created in turn, so odd handles are vertex programs and carry
    // the flag 1.
    astrStop.push_back("_gfxReleaseProgram(" + std::to_string(i) + ", " + (i % 2 == 1 ? "1" : "0") + ")");
  }
  // Everything made on the back-end is released while it still runs, with the common canvas last
  // and the shutdown after it. The textures do not go in the order of their numbers: 5 comes
  // before 4, and 11 down to 8 end the row.
  for (const char* str :
       {"_gfxReleaseStaticVertexBuffer(1, 0)", "_gfxReleaseStaticVertexBuffer(2, 1)", "_gfxDeleteTexture(1)",
        "_gfxDeleteTexture(2)", "_gfxDeleteTexture(3)", "_gfxDeleteTexture(5)", "_gfxDeleteTexture(4)",
        "_gfxDeleteTexture(6)", "_gfxDeleteTexture(7)", "_gfxDeleteTexture(11)", "_gfxDeleteTexture(10)",
        "_gfxDeleteTexture(9)", "_gfxDeleteTexture(8)", "_gfxReleaseCanvas(ptr)", "_gfxShutdown()"}) {
    astrStop.push_back(str);
  }
  // Without a name filter every recorded call is returned, so one extra or missing release also
  // fails here.
  EXPECT_EQ(rgfxCallTexts(), astrStop);
  EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
  EXPECT_EQ(gfx_iCurrentAdapter, -1);
  EXPECT_EQ(GfxRunLevel(), -1);
  EXPECT_EQ(_gfx_pwcCommon, nullptr);
  EXPECT_EQ(_gfx_pcaCommon, nullptr);
  // The globals must fall back to 0, because the next start gives out the same small numbers again
  // and an old handle would then name a new texture.
  EXPECT_EQ(gfx_hWhiteTexture, 0);
  EXPECT_EQ(gfx_hCircleTexture, 0);
  EXPECT_EQ(gfx_hNormalCubeMap, 0);
  EXPECT_EQ(gfx_hUnitCubeVertices, 0);
  // With the lists empty the next start counts from handle 1 again.
  EXPECT_EQ(_gfx_atpTextures.Count(), 0);
  EXPECT_EQ(_gfx_avppPrograms.Count(), 0);
  EXPECT_EQ(_gfx_avbVertexBuffers.Count(), 0);
  // The flag is set by hand so that the refusal below comes from the missing pool and not from a
  // back-end without occlusion queries.
  gfx_ulFlags = GFXF_OCCLUSIONQUERIES;
  EXPECT_FALSE(gfxFakeOcclusionTest(1, TRUE, 1.0f, 0));  // no pool after the stop
}

TEST_F(GfxDisplayModeTest, BuiltInTexturesCarryTheirExactPixels) {
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  std::vector<CGfxCall> agc = rgfxCallsOf("_gfxUploadTexture");
  // The 19 uploads are 6 small textures, 6 white cube faces, 6 normalization faces and the circle.
  // Taking the normalization faces out moves the circle from index 18 to 12.
  ASSERT_EQ(agc.size(), 19u);
  // The normalization cube map's six faces (GfxSimpleShaderTest checks their texels).
  agc.erase(agc.begin() + 12, agc.begin() + 18);
  // Listed in the order of the uploads, not of the handles: normal, white, black, gray and
  // translucent.
  const ULONG aulOneByOne[5] = {0xFF8080FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u, 0x00808080u};
  for (INDEX i = 0; i < 5; i++) {
    ASSERT_EQ(agc[i].gc_aaubData.at(0).size(), 4u);
    EXPECT_EQ(PixelOf(agc[i], 0), aulOneByOne[i]) << i;
  }
  const ULONG aulChecker[4] = {0xFFFF0000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u};
  for (INDEX i = 0; i < 4; i++) {
    EXPECT_EQ(PixelOf(agc[5], i), aulChecker[i]) << i;
  }
  for (INDEX i = 6; i < 12; i++) {
    EXPECT_EQ(PixelOf(agc[i], 0), 0xFFFFFFFFu) << "cube face " << i - 6;
  }
  // The level falls with the square of the distance from the centre, as 1 - d * d / 992.25, where
  // 992.25 is 31.5 squared.
  const CGfxCall& gcCircle = agc[12];
  ASSERT_EQ(gcCircle.gc_aaubData.at(0).size(), 64u * 64u * 4u);
  for (INDEX y = 0; y < 64; y++) {
    for (INDEX x = 0; x < 64; x++) {
      const ULONG ul = PixelOf(gcCircle, y * 64 + x);
      const ULONG ulLevel = ul & 0xFF;
      // Multiplying by 0x010101 repeats the level in all three colour bytes, so this checks for a
      // gray with full alpha: a level of 0x80 must give 0xFF808080.
      ASSERT_EQ(ul, 0xFF000000u | ulLevel * 0x010101u) << x << ", " << y;
      // The centre is at 31.5 because the middle of columns 0..63 lies between 31 and 32, and the
      // rows are the same.
      const double dDistance = std::sqrt((x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5));
      if (dDistance >= 31.5) {
        EXPECT_EQ(ulLevel, 0u) << x << ", " << y;
      }
      // The four middle pixels are at a squared distance of 0.5, which gives 254.9 and rounds to
      // 255.
      if ((x == 31 || x == 32) && (y == 31 || y == 32)) {
        EXPECT_EQ(ulLevel, 255u) << x << ", " << y;
      }
      // The level never rises away from the centre along a row.
      if (x > 32) {
        EXPECT_LE(ulLevel, PixelOf(gcCircle, y * 64 + x - 1) & 0xFF);
      }
    }
  }
  // Halfway out, 1 - 0.25: 191.25 rounds to 191.
  EXPECT_EQ(PixelOf(gcCircle, 31 * 64 + 47) & 0xFF,
            ULONG(std::nearbyint((1.0 - (15.5 * 15.5 + 0.25) / 992.25) * 255)));
}

TEST_F(GfxDisplayModeTest, MissingModuleGivesGfxApiErrorThenAValidStartSucceeds) {
  try {
    gfuChangeDisplayMode_t(GFX_API_D3D, 800, 600);
    ADD_FAILURE() << "no exception";
  } catch (const CException& ex) {
    // Finding the text at position 0 means the message starts with it, so whatever follows the
    // prefix may vary.
    EXPECT_EQ(std::string(ex.GetDescription()).rfind("GfxAPI error: ", 0), 0u) << ex.GetDescription();
    EXPECT_NE(std::string(ex.GetDescription()).find("GfxDirect3D.module"), std::string::npos);
  }
  EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
  EXPECT_EQ(GfxRunLevel(), -1);
  EXPECT_EQ(_gfx_pwcCommon, nullptr);
  // After the failed start the function pointers can still be called and answer success, so code
  // that presents in this state needs no check of its own.
  EXPECT_EQ(_gfxPresent(nullptr, 0), TRUE);  // the do-nothing back-end
  // A failed start must not stand in the way of the next one, which here takes the full path to
  // run level 10.
  EXPECT_NO_THROW(gfuChangeDisplayMode_t(GFX_API_SWR, 800, 600));
  EXPECT_EQ(gfx_eCurrentAPI, GFX_API_SWR);
  EXPECT_EQ(GfxRunLevel(), 10);
  ASSERT_NE(_gfx_pwcCommon, nullptr);
  EXPECT_EQ(_gfx_pwcCommon->cv_pixWidth, 800);
}

TEST_F(GfxDisplayModeTest, FailedStartsLeaveTheDoNothingBackEndAndNothingMade) {
  struct Case {
    const char* strRoot;
    GfxAPI eAPI;
    BOOL bFailStart;
    const char* strError;
  };
  // The starts fail at three different points: in the back-end's own startup, at a module without
  // its entry symbol, and at a module that leaves a function slot empty. The root directory
  // decides which module file is loaded.
  const Case aCases[] = {
      {"", GFX_API_SWR, TRUE, "GfxAPI error: The recording back-end cannot start."},
      {"noentry", GFX_API_OGL, FALSE, "GfxAPI error: Symbol gfxStartupAPI not found"},
      {"emptyslot", GFX_API_OGL, FALSE,
       "GfxAPI error: Graphics module Bin/GfxOpenGL.module leaves _gfxDrawIndices empty."},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strError);
    corSetApplicationRoot((std::string(GFX_TEST_ROOT) + "/" + c.strRoot).c_str());
    // Set for every case, so the refusal wanted by the first row is switched off again for the
    // rows after it.
    rgfxConfig().rgc_bFailStart = c.bFailStart;
    try {
      gfuChangeDisplayMode_t(c.eAPI, 640, 480);
      ADD_FAILURE() << "no exception";
    } catch (const CException& ex) {
      EXPECT_EQ(std::string(ex.GetDescription()).rfind(c.strError, 0), 0u) << ex.GetDescription();
    }
    EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
    EXPECT_EQ(GfxRunLevel(), -1);
    EXPECT_EQ(_gfx_pwcCommon, nullptr);
    EXPECT_EQ(gfx_hWhiteTexture, 0);
  }
  // The module file itself starts.
  corSetApplicationRoot(GFX_TEST_ROOT);
  // The API is the same as in the two failing module rows, so their errors came from the modules
  // under those roots. The white texture getting handle 1 shows that the failed starts left no
  // texture behind.
  EXPECT_NO_THROW(gfuChangeDisplayMode_t(GFX_API_OGL, 640, 480));
  EXPECT_EQ(gfx_eCurrentAPI, GFX_API_OGL);
  EXPECT_EQ(gfx_hWhiteTexture, 1);
}

TEST_F(GfxDisplayModeTest, DesktopIsReportedOnceInTheProcess) {
  // The capture spans two starts at different sizes, so a report repeated by the second one would
  // be counted.
  conBeginCapture();
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  gfuChangeDisplayMode_t(GFX_API_SWR, 800, 600);
  const std::string strLog = EndCapture();
  EXPECT_EQ(CountOf(strLog, "Desktop settings:"), 1);
  // Headless there is no screen: the report makes up no figures.
  for (const char* str : {"  Color depth: 0-bit", "  Desktop resolution: 0 x 0", "  Virtual screen: 0 x 0",
                          "  Monitors attached: 0"}) {
    EXPECT_EQ(CountOf(strLog, str), 1) << str;
  }
}

TEST_F(GfxDisplayModeTest, AntiAliasingLevelFollowsTheGrantedSamples) {
  // The level is the smallest power of two that covers the samples: 3 and 4 samples both give
  // level 2, 6 gives 3 and 16 gives 4. Without anti-aliasing, 0 or 1 sample, it is 0.
  const INDEX aaiCases[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {6, 3}, {8, 3}, {16, 4}};
  for (const auto& ai : aaiCases) {
    rgfxConfig().rgc_ctAntiAliasingSamples = ai[0];
    // No row expects 9, so a start that left the setting as requested would fail.
    gfx_iAntiAliasing = 9;
    gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
    EXPECT_EQ(gfx_iAntiAliasing, ai[1]) << ai[0] << " samples";
    EXPECT_EQ(gfx_ctAntiAliasingSamples, ai[0]);
  }
}

TEST_F(GfxDisplayModeTest, CommonCanvasTakesTheSizeTheBackEndGot) {
  // The back-end is told to come up with another size than the one asked for. The canvas and its
  // draw port must follow what it got, 1024 x 768, and not the request for 640 x 480.
  rgfxConfig().rgc_slStartWidth = 1024;
  rgfxConfig().rgc_slStartHeight = 768;
  gfuChangeDisplayMode_t(GFX_API_SWR, 640, 480);
  ASSERT_NE(_gfx_pwcCommon, nullptr);
  EXPECT_EQ(_gfx_pwcCommon->cv_pixWidth, 1024);
  EXPECT_EQ(_gfx_pwcCommon->cv_pixHeight, 768);
  CDrawPort dp = gfxGetCanvasDrawPort(_gfx_pwcCommon);
  // The far edges equal the width and height themselves, so a box ends one past its last pixel.
  EXPECT_EQ(dp.dp_boxLogical.x1, 1024);
  EXPECT_EQ(dp.dp_boxPhysical.y1, 768);
  EXPECT_EQ(_gfx_pwcCommon->GetFormat(), GFX_RGBA8);
}

TEST_F(GfxDisplayModeTest, StopWithoutADisplayModeOnlyLowersTheGroup) {
  // The group is raised by hand, which gives the stop a run level to lower although no display
  // mode was started.
  svcChangeRunLevel("Group.GFX", 10);
  gfxStopDisplayMode();
  EXPECT_EQ(GfxRunLevel(), -1);
  EXPECT_EQ(gfx_iCurrentAdapter, 0);  // left as the do-nothing back-end set it
  EXPECT_TRUE(rgfxCalls().empty());
}

TEST_F(GfxDisplayModeTest, StartOnTheDoNothingBackEndIsUndoneByTheStop) {
  // API values without a module, the out-of-range one of a mistyped "+gfxapi 7" among them.
  for (SLONG slAPI : {0, 4, 7, -9}) {
    SCOPED_TRACE(slAPI);
    // An API value without a module raises no error. It ends on the do-nothing back-end, which
    // still gets a common canvas of the requested size and run level 10, so the stop has the same
    // things to undo.
    gfxStartDisplayMode_t(GfxAPI(slAPI), 800, 600, 0, 0, 0);
    EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
    ASSERT_NE(_gfx_pwcCommon, nullptr);
    EXPECT_EQ(_gfx_pwcCommon->cv_pixWidth, 800);
    EXPECT_EQ(GfxRunLevel(), 10);
    gfxStopDisplayMode();
    EXPECT_EQ(_gfx_pwcCommon, nullptr);
    EXPECT_EQ(GfxRunLevel(), -1);
  }
}

TEST_F(GfxDisplayModeTest, StartingAgainWithoutAStopStopsTheRunningModeFirst) {
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  rgfxClearCalls();
  gfxStartDisplayMode_t(GFX_API_SWR, 800, 600, 0, 0, 0);
  // The filter keeps the three calls whose order matters: the old canvas record goes first, then
  // its back-end, and only then does the new start come.
  const std::vector<std::string> astr = rgfxCallTexts({"_gfxReleaseCanvas", "_gfxShutdown", "_gfxStartup_t"});
  EXPECT_EQ(astr, (std::vector<std::string>{"_gfxReleaseCanvas(ptr)", "_gfxShutdown()",
                                            "_gfxStartup_t(800, 600, 0, 0, 0)"}));
  ASSERT_NE(_gfx_pwcCommon, nullptr);
  // The new common canvas must use the new record, because the one of the first start has been
  // released.
  EXPECT_EQ(_gfx_pwcCommon->cv_pcaCanvas, _gfx_pcaCommon);
  EXPECT_EQ(_gfx_pwcCommon->cv_pixWidth, 800);
  // The do-nothing back-end makes no record of its own.
  gfxStartDisplayMode_t(GFX_API_NULL, 320, 200, 0, 0, 0);
  ASSERT_NE(_gfx_pwcCommon, nullptr);
  EXPECT_EQ(_gfx_pwcCommon->cv_pixWidth, 320);
  EXPECT_EQ(_gfx_pwcCommon->cv_pcaCanvas, nullptr);
  gfxStopDisplayMode();
  EXPECT_EQ(_gfx_pwcCommon, nullptr);
}

// The render state as the cached words and the texture units hold it, one "name value" each.
std::vector<std::string> RenderState() {
  std::vector<std::string> astr;
  // Every value goes in as text with its name, so a failed comparison of two lists prints which
  // state differs.
  auto put = [&](const char* strName, double f) {
    astr.push_back(std::string(strName) + " " + std::to_string(f));
  };
  put("depth write", _gfx_bDepthWrite);
  put("depth test", _gfx_bDepthBuffer);
  put("alpha test", _gfx_bAlphaTest);
  put("blending", _gfx_bBlending);
  put("clip plane", _gfx_bClipPlane);
  put("front face", _gfx_bFrontFace);
  put("fog", _gfx_bFogging);
  put("blend source", _gfx_eBlendSrc);
  put("blend destination", _gfx_eBlendDst);
  put("depth function", _gfx_eDepthFunc);
  put("alpha function", _gfx_eAlphaFunc);
  put("alpha reference", _gfx_fAlphaRef);
  put("cull", _gfx_eCullFace);
  put("polygon mode", _gfx_ePolyMode);
  put("depth near", _gfx_fDepthNear);
  put("depth far", _gfx_fDepthFar);
  put("depth scale", _gfx_fDepthScale);
  put("depth bias", _gfx_fDepthBias);
  put("point size", _gfx_fPointSize);
  put("line width", _gfx_fLineWidth);
  put("fog colour", _gfx_colFog);
  put("fog start", _gfx_fFogStart);
  put("fog end", _gfx_fFogEnd);
  put("colour mask", _gfx_ulCurrentColorMask);
  put("vertex program", _gfx_hCurrentVertexProgram);
  put("pixel program", _gfx_hCurrentPixelProgram);
  put("inputs", double(_gfx_uqCurrentVertexProgramInputMask));
  for (INDEX i = 0; i < GFX_TEXTURE_UNITS; i++) {
    const CTextureParams& tp = _gfx_atpGlobalTexParams[i];
    put("texture", _gfx_ahCurrentTexture[i]);
    // Packs the three wrap bytes into one number, each with its own 8 bits, so a change in one
    // direction cannot cancel a change in another.
    put("wrap", tp.tp_ubWrapU + 256 * tp.tp_ubWrapV + 65536 * tp.tp_ubWrapW);
    put("filter", tp.tp_ubFilter);
    put("border", tp.tp_colBorder);
    put("base mip", tp.tp_ubBaseMip);
    put("bias", gfx_afTextureLODBias[i]);
  }
  // Only whether a target is current is recorded. The pointer itself would differ between display
  // modes that are otherwise equal.
  put("render target", _gfx_pcvCurrent != nullptr);
  put("scissor", !_gfx_boxScissor.IsEmpty());
  return astr;
}

// A game changes display mode (another size or back-end) after drawing with its own state: the
// next mode starts from the same state as the first, which its back-end gives the API as it
// starts, rather than from whatever the last frame left.
TEST_F(GfxDisplayModeTest, EveryDisplayModeStartsFromTheSameRenderState) {
  gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
  // The state right after the first start is the reference for all later ones, so it must be taken
  // before anything below draws or sets state.
  const std::vector<std::string> astrFirst = RenderState();
  // Comparing starts with each other would not show a wrong common value, so the blend factors are
  // also checked by themselves.
  EXPECT_EQ(_gfx_eBlendSrc, GFX_ONE);
  EXPECT_EQ(_gfx_eBlendDst, GFX_ZERO);
  // From here on the state is moved away from the start values, so that anything the next start
  // fails to reset shows in the comparison.
  _gfxCurrentDrawPort(_gfx_pwcCommon->cv_pdpDrawPort);
  _gfxScissor(1, 2, 3, 4);
  gfuBlendType(GFU_BT_ADD);
  _gfxEnableDepthWrite();
  _gfxEnableDepthBuffer();
  _gfxEnableAlphaTest();
  _gfxEnableClipPlane();
  _gfxFrontFace(GFX_CW);
  _gfxEnableFog();
  _gfxDepthFunc(GFX_GREATER);
  _gfxAlphaFunc(GFX_LESS, 0.25f);
  _gfxCullFace(GFX_FRONT);
  _gfxPolygonMode(GFX_LINE);
  _gfxDepthRange(0.25f, 0.5f);
  _gfxPolygonOffset(2.0f, 3.0f);
  _gfxPointSize(4.0f);
  _gfxLineWidth(5.0f);
  _gfxFogColor(0xFF102030);
  _gfxFogRange(10.0f, 20.0f);
  _gfxMaskColorChannel(FALSE, TRUE, FALSE, TRUE);
  gfuUseSimpleShader(GFU_SHD_POS_TEX);
  _gfxBindTexture(0, gfx_hCheckerTexture);
  // These parameters and the mip bias below are plain globals written directly, with no call that
  // would announce the change.
  _gfx_atpGlobalTexParams[0].tp_ubFilter = UBYTE(GFX_NEAREST);
  _gfx_atpGlobalTexParams[1].tp_ubWrapU = UBYTE(GFX_CLAMP);
  _gfx_atpGlobalTexParams[1].tp_colBorder = 0xFF00FF00;
  gfx_afTextureLODBias[1] = 2.0f;
  // If the calls above changed nothing, the comparisons in the loop would prove nothing.
  EXPECT_NE(RenderState(), astrFirst);
  // Going to the do-nothing back-end and back covers a start in both directions.
  for (GfxAPI eAPI : {GFX_API_SWR, GFX_API_NULL, GFX_API_SWR}) {
    SCOPED_TRACE(eAPI);
    gfuChangeDisplayMode_t(eAPI, 800, 600);
    EXPECT_EQ(RenderState(), astrFirst);
    EXPECT_EQ(_gfx_pdpCurrent, nullptr);
    // Blending and culling are changed again so that the next pass also has something to reset.
    gfuBlendType(GFU_BT_TRANSLUCENT);
    _gfxCullFace(GFX_BACK);
  }
}

// ---- The desktop mode switch ----

struct ModeAttempt {
  ULONG ulBits, ulFrequency, ulFields;
};
std::vector<ModeAttempt> _aAttempts;
// In this and the next variable 0 means that nothing is refused. A request at frequency 0, the
// default rate, can therefore never be refused for its rate.
ULONG _ulRejectFrequency = 0;                    // a rate the monitor lacks
ULONG _ulRejectBits = 0;                         // a depth it lacks
SLONG _slFailWith = PLF_DISP_CHANGE_SUCCESSFUL;  // failing every mode with this, unless successful

// Records the attempt before deciding on it, so refused modes appear in the list too. A forced
// failure is looked at first and answers every mode alike; otherwise only the refused rate or
// depth gets BADMODE.
SLONG FakeChangeDisplaySettings(const CPlatformDisplayMode* pdm, ULONG ulFlags) {
  EXPECT_EQ(ulFlags, PLF_CDS_FULLSCREEN);
  _aAttempts.push_back({pdm->pdm_ulBitsPerPel, pdm->pdm_ulDisplayFrequency, pdm->pdm_ulFields});
  if (_slFailWith != PLF_DISP_CHANGE_SUCCESSFUL) {
    return _slFailWith;
  }
  if (_ulRejectFrequency != 0 && pdm->pdm_ulDisplayFrequency == _ulRejectFrequency) {
    return PLF_DISP_CHANGE_BADMODE;
  }
  if (_ulRejectBits != 0 && pdm->pdm_ulBitsPerPel == _ulRejectBits) {
    return PLF_DISP_CHANGE_BADMODE;
  }
  return PLF_DISP_CHANGE_SUCCESSFUL;
}

TEST_F(GfxDisplayModeTest, ModeSwitchRetriesAtTheDefaultRateAndFallsBackInDepth) {
  struct Case {
    SLONG slBits, slRate;
    ULONG ulRejectFrequency, ulRejectBits;
    // A 0 in the rows stands for PLF_DISP_CHANGE_SUCCESSFUL, which means no forced failure.
    SLONG slFailWith;
    std::vector<std::pair<ULONG, ULONG>> aAttempts;  // bits, frequency
    BOOL bResult;
    INDEX ctWarnings;
    const char* strError;  // "" for none
  };
  // A refused mode is tried again at frequency 0 with one warning, then at the next lower depth:
  // 32 falls to 24 and 16 to 15. With 85 Hz and 32 bits both refused, the attempts are 32 at 85,
  // 32 at 0 and 24 at 0. A requested depth of 24 or 8 is passed on as 0 bits and has no depth to
  // fall back to. If the last attempt fails too, the result is FALSE and the error is reported, by
  // number when it has no name, as with -7.
  const Case aCases[] = {
      {32, 85, 0, 0, 0, {{32, 85}}, TRUE, 0, ""},
      {32, 85, 85, 0, 0, {{32, 85}, {32, 0}}, TRUE, 1, ""},
      {32, 85, 85, 32, 0, {{32, 85}, {32, 0}, {24, 0}}, TRUE, 1, ""},
      {16, 0, 0, 16, 0, {{16, 0}, {15, 0}}, TRUE, 0, ""},
      {32,
       85,
       0,
       0,
       PLF_DISP_CHANGE_BADMODE,
       {{32, 85}, {32, 0}, {24, 0}},
       FALSE,
       1,
       "CDS error: DISP_CHANGE_BADMODE"},
      {24, 0, 0, 0, PLF_DISP_CHANGE_RESTART, {{0, 0}}, FALSE, 0, "CDS error: DISP_CHANGE_RESTART"},
      {8, 60, 0, 0, -7, {{0, 60}, {0, 0}}, FALSE, 1, "CDS error: -7"},
  };
  // The function replaced here is kept so that it can be put back after the loop.
  PlatformChangeDisplaySettings pfnOld = plfSetChangeDisplaySettings(&FakeChangeDisplaySettings);
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::to_string(c.slBits) + " bits at " + std::to_string(c.slRate) + " Hz, failing with " +
                 std::to_string(c.slFailWith));
    // The list and the three refusal settings are globals, so each case has to set all of them
    // before the switch.
    _aAttempts.clear();
    _ulRejectFrequency = c.ulRejectFrequency;
    _ulRejectBits = c.ulRejectBits;
    _slFailWith = c.slFailWith;
    conBeginCapture();
    EXPECT_EQ(cdsSetMode(800, 600, c.slBits, c.slRate), c.bResult);
    const std::string strLog = EndCapture();
    // The loop below indexes both lists by the expected length, so a different count has to end
    // the test here.
    ASSERT_EQ(_aAttempts.size(), c.aAttempts.size());
    for (size_t i = 0; i < c.aAttempts.size(); i++) {
      EXPECT_EQ(_aAttempts[i].ulBits, c.aAttempts[i].first) << i;
      EXPECT_EQ(_aAttempts[i].ulFrequency, c.aAttempts[i].second) << i;
      // The fields follow the request and not the single attempt. After a fallback from 32 at 85
      // to 24 at 0, both the depth and the frequency field are still set, while a request for 24
      // bits sets no depth field in the first place.
      const ULONG ulFields = PLF_DM_PELSWIDTH | PLF_DM_PELSHEIGHT | PLF_DM_DISPLAYFLAGS |
                             (c.slRate > 0 ? PLF_DM_DISPLAYFREQUENCY : 0) |
                             (c.slBits == 16 || c.slBits == 32 ? PLF_DM_BITSPERPEL : 0);
      EXPECT_EQ(_aAttempts[i].ulFields, ulFields) << i;
    }
    // The warning names the requested rate and comes at most once, even when three modes are
    // tried.
    EXPECT_EQ(CountOf(strLog, "CDS: " + std::to_string(c.slRate) + " Hz refresh rate is not supported."),
              c.ctWarnings);
    if (*c.strError != 0) {
      EXPECT_EQ(CountOf(strLog, c.strError), 1) << strLog;
    } else {
      EXPECT_EQ(CountOf(strLog, "CDS error"), 0);
    }
  }
  plfSetChangeDisplaySettings(pfnOld);
}

}  // namespace
}  // namespace gfxtest
