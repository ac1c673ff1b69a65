// Tests of the graphics layer: the exported table and its do-nothing back-end, back-end modules
// from "Bin/", state queries, error levels, pixel-program versions, enumerations and sizes.
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/Profile.h"
#include "GfxTestSupport.h"
#include "graphics/GraphicsDeclarationUnits.h"

namespace gfxtest {
namespace {

using GfxLayerTest = CGfxFixture;

// dladdr turns the address of gfxLoadAPIModule into the path of the library that holds it. Each
// slot name is then looked up twice, through that library's own handle and through the global
// scope, and the second lookup must land on the address the layer itself gives for the slot.
TEST_F(GfxLayerTest, EngineLibraryExportsEverySlotByItsPlainName) {
  // The engine library itself, found by the address of one of its functions.
  Dl_info dli;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&gfxLoadAPIModule), &dli), 0);
  // RTLD_NOLOAD only gives a handle to a library already in the process and never loads a second
  // copy, which would have slots of its own. The handle still counts as a reference, so the
  // dlclose at the end pairs with it.
  void* pvLibrary = dlopen(dli.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(pvLibrary, nullptr) << dli.dli_fname;
  EXPECT_NE(std::string(dli.dli_fname).find("DrovaneEngine"), std::string::npos) << dli.dli_fname;
  for (INDEX i = 0; i < GFX_BACKEND_SLOT_COUNT; i++) {
    SCOPED_TRACE(gfxGetSlotName(i));
    EXPECT_NE(dlsym(pvLibrary, gfxGetSlotName(i)), nullptr);
    // The name a module binds to is the slot the layer fills and calls.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, gfxGetSlotName(i)), static_cast<void*>(gfxGetSlotAddress(i)));
  }
  EXPECT_STREQ(gfxGetSlotName(0), "_gfxStartup_t");
  EXPECT_STREQ(gfxGetSlotName(53), "gfxGetConstantRegisters");
  EXPECT_STREQ(gfxGetSlotName(76), "_gfxGrabCurrentRenderTarget");
  EXPECT_STREQ(gfxGetSlotName(77), "");
  dlclose(pvLibrary);
}

TEST_F(GfxLayerTest, DoNothingBackEndLeavesEverySlotButTheGammaRampCallable) {
  // gfxGetSlotAddress gives the address of the function pointer, not the function, so the extra
  // dereference reads the entry that is installed at the moment.
  for (INDEX i = 0; i < GFX_BACKEND_SLOT_COUNT; i++) {
    SCOPED_TRACE(gfxGetSlotName(i));
    if (i == GFX_SLOT_GAMMA_RAMP) {
      EXPECT_EQ(*gfxGetSlotAddress(i), nullptr);
    } else {
      EXPECT_NE(*gfxGetSlotAddress(i), nullptr);
    }
  }
  EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
  EXPECT_EQ(gfx_iCurrentAdapter, 0);
  SLONG slWidth = 640, slHeight = 480, slVisible = 77, hTexture = 5;
  _gfxStartup_t(slWidth, slHeight, 0, 0, 0);
  // The requested width must come back from startup unchanged.
  EXPECT_EQ(slWidth, 640);
  EXPECT_EQ(_gfxCreateTexture(4, 4, 1, 0, GFX_RGBA8), 0);
  EXPECT_EQ(_gfxCreateProgram("program", TRUE), 0);
  EXPECT_EQ(_gfxCreateStaticVertexBuffer(96, 0, nullptr), 0u);
  EXPECT_EQ(_gfxLockStaticVertexBuffer(1, FALSE, GFX_READWRITE, 4, 0), nullptr);
  EXPECT_EQ(_gfxGetQueryResult(0, slVisible, TRUE), FALSE);
  EXPECT_EQ(_gfxPresent(nullptr, TRUE), TRUE);
  EXPECT_EQ(_gfxRefreshWindowCanvas(nullptr), TRUE);
  EXPECT_EQ(_gfxNewRenderCanvas(64, 64, GFX_RGBA8, GFX_D24S8, FALSE), nullptr);
  EXPECT_EQ(_gfxNewTextureCanvas(64, 64, FALSE, GFX_RGBA8, GFX_D24S8, hTexture), nullptr);
  EXPECT_EQ(_gfxGrabCurrentRenderTarget(Box2l{0, 0, 4, 4}, -1), nullptr);
  // The window canvas is the one canvas that the do-nothing back-end really creates; the render,
  // texture and grabbed ones above are null. The caller owns it, and it has to be released with
  // memFree.
  CanvasAPI* pca = _gfxNewWindowCanvas(nullptr, GFX_RGBA8);
  ASSERT_NE(pca, nullptr);
  for (INDEX i = 0; i < 7; i++) {
    // The header is pinned word by word: word 5 holds 2 and the other six are zero.
    EXPECT_EQ(pca->ca_aulHeader[i], i == 5 ? 2u : 0u) << "word " << i;
  }
  memFree(pca);
  _gfxBlendFunc(GFX_SRC_ALPHA, GFX_INV_SRC_ALPHA);
  EXPECT_EQ(_gfx_eBlendSrc, GFX_ONE);  // the do-nothing setters keep no cache
  EXPECT_STREQ(gfx_gaAPIs[0].ga_agaAdapters[0].ga_strVendor.c_str(), "Tessivar");
  EXPECT_STREQ(gfx_gaAPIs[0].ga_agaAdapters[0].ga_strRenderer.c_str(), "dummy");
  EXPECT_STREQ(gfx_gaAPIs[0].ga_agaAdapters[0].ga_strVersion.c_str(), "0.11");
}

// Every value here ends on the do-nothing back-end, so the only difference between the cases is
// which record, if any, receives the strings. Values 1 to 3 are left out because they name real
// back-ends.
TEST_F(GfxLayerTest, AdapterStringsAreWrittenOnlyForApiValuesOfTheRecords) {
  struct Case {
    SLONG slAPI;
    INDEX iRecord;  // the record that gets the strings; -1 for none
  };
  // Value 4 still has a record and 5 is the first without one. The negative and very large values
  // check that the number is tested at both ends before it is used as an index.
  const Case aCases[] = {{0, 0}, {4, 4}, {5, -1}, {7, -1}, {-1, -1}, {-5, -1}, {0x7FFFFFFF, -1}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.slAPI);
    // All records are blanked first, otherwise strings written for an earlier case would still be
    // there and hide a missing or misplaced write.
    for (CGfxAPI& api : gfx_gaAPIs) {
      api = CGfxAPI();
    }
    gfxLoadAPIModule(GfxAPI(c.slAPI));
    EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
    EXPECT_NE(_gfxPresent, nullptr);
    for (INDEX i = 0; i < GFX_API_RECORDS; i++) {
      EXPECT_STREQ(gfx_gaAPIs[i].ga_agaAdapters[0].ga_strVendor.c_str(), i == c.iRecord ? "Tessivar" : "");
    }
  }
}

TEST_F(GfxLayerTest, LoadingClearsTheCapabilityBitsAndMakesTheProfileNodes) {
  // Every bit is set beforehand, so a single bit that loading fails to clear shows up.
  gfx_ulFlags = 0xFFFFFFFFu;
  gfxLoadAPIModule(GFX_API_NULL);
  EXPECT_EQ(gfx_ulFlags, 0u);
  ASSERT_NE(_gfx_ppnGfxAPI, nullptr);
  EXPECT_STREQ(_gfx_ppnGfxAPI->pn_strName.c_str(), "GfxAPI");
  ASSERT_NE(_gfx_ppnTexMem, nullptr);
  EXPECT_STREQ(_gfx_ppnTexMem->pn_strName.c_str(), "RenderedTextures");
  EXPECT_EQ(_gfx_ppnTexMem->pn_pnParent, _gfx_ppnGfxAPI);
}

// Each case moves the application root to a directory with its own Bin folder, starts from the
// do-nothing back-end and tries one load. A refused load must throw with the expected text and
// leave the layer usable on the do-nothing back-end.
TEST_F(GfxLayerTest, ModulesAreLoadedFromBinOrRefusedWithAClearError) {
  struct Case {
    const char* strRoot;  // under the graphics tests' root
    GfxAPI eAPI;
    const char* strError;  // "" when the module loads
  };
  const Case aCases[] = {
      {"", GFX_API_OGL, ""},
      {"", GFX_API_D3D, "Bin/GfxDirect3D.module"},
      {"noentry", GFX_API_OGL, "Symbol gfxStartupAPI not found"},
      {"emptyslot", GFX_API_OGL, "Graphics module Bin/GfxOpenGL.module leaves _gfxDrawIndices empty."},
      {"otherversion", GFX_API_OGL, "Graphics module Bin/GfxOpenGL.module was built for another engine version."},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::string(c.strRoot) + " " + std::to_string(c.eAPI));
    // The root has to be set before the load, because the module path is taken relative to it.
    corSetApplicationRoot((std::string(GFX_TEST_ROOT) + "/" + c.strRoot).c_str());
    // The first case leaves the OpenGL module installed. Without this reset, the next cases would
    // start from its entries and its API value.
    gfxLoadAPIModule(GFX_API_NULL);
    // This branch compares with GFX_API_OGL itself, not with the case's API, so it fits only cases
    // that load the OpenGL module.
    if (*c.strError == 0) {
      EXPECT_NO_THROW(gfxLoadAPIModule(c.eAPI));
      EXPECT_EQ(gfx_eCurrentAPI, GFX_API_OGL);                 // set by the module while it installs itself
      EXPECT_EQ(_gfxCreateTexture(1, 1, 1, 0, GFX_RGBA8), 1);  // the module's own entries
      continue;
    }
    try {
      gfxLoadAPIModule(c.eAPI);
      ADD_FAILURE() << "no exception";
    } catch (const CException& ex) {
      // Only a part of the message is compared, so a case may list just the telling piece, such as
      // the module path for Direct3D.
      EXPECT_NE(std::string(ex.GetDescription()).find(c.strError), std::string::npos) << ex.GetDescription();
    }
    // Whatever failed, every slot but the gamma ramp can still be called.
    for (INDEX i = 0; i < GFX_BACKEND_SLOT_COUNT; i++) {
      if (i != GFX_SLOT_GAMMA_RAMP) {
        EXPECT_NE(*gfxGetSlotAddress(i), nullptr) << gfxGetSlotName(i);
      }
    }
    EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
  }
}

// The recording back-end leaves out the slot set in rgc_iEmptySlot, which gives a faulty table
// without a module file. The samples include both ends, slots 0 and 76.
TEST_F(GfxLayerTest, BuiltInModuleWithAHoleInItsTableIsRefusedNamingTheSlot) {
  for (INDEX iSlot : {0, 32, 69, 76}) {
    SCOPED_TRACE(iSlot);
    rgfxConfig().rgc_iEmptySlot = iSlot;
    try {
      gfxLoadAPIModule(GFX_API_SWR);
      ADD_FAILURE() << "no exception";
    } catch (const CException& ex) {
      EXPECT_NE(std::string(ex.GetDescription()).find(gfxGetSlotName(iSlot)), std::string::npos);
    }
    // The refused table must not leave its hole behind: the slot is callable again after the
    // exception.
    EXPECT_NE(*gfxGetSlotAddress(iSlot), nullptr);
  }
  // The gamma ramp alone may stay empty.
  rgfxConfig().rgc_iEmptySlot = GFX_SLOT_GAMMA_RAMP;
  EXPECT_NO_THROW(gfxLoadAPIModule(GFX_API_SWR));
  EXPECT_EQ(_gfxGammaRampTable, nullptr);
}

TEST_F(GfxLayerTest, ErrorLevelIsClamped) {
  // The range is 0 to 2, so 5 becomes 2 and -3 becomes 0. The last input is the lowest 32-bit
  // value, written as a subtraction because 2147483648 does not fit an int literal.
  const SLONG aaslCases[][2] = {{5, 2}, {-3, 0}, {1, 1}, {0, 0}, {2, 2}, {-2147483647 - 1, 0}};
  for (const auto& asl : aaslCases) {
    gfxErrorLevel(asl[0]);
    EXPECT_EQ(_gfx_iErrorLevel, asl[1]) << asl[0];
  }
}

TEST_F(GfxLayerTest, MaximumPixelProgramVersionFollowsTheSettingAndTheApi) {
  struct Case {
    INDEX iSetting;
    BOOL bForce2;
    INDEX iStored;
  };
  // Without forcing, a setting drops to the nearest of 11, 14, 20, 30 and 40 that is not above it:
  // 35 gives 30 and 19 gives 14. Anything under 11, even -4, is raised to 11, and 55 stops at 40.
  // Forcing gives 20 from below as well, as 12 shows.
  const Case aCases[] = {{35, 0, 30}, {9, 0, 11},  {17, 0, 14}, {55, 0, 40}, {12, 1, 20},
                         {30, 0, 30}, {20, 0, 20}, {19, 0, 14}, {25, 1, 20}, {-4, 0, 11}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.iSetting);
    d3d_iMaxAllowedPixelProgramVersion = c.iSetting;
    d3d_bForcePixelProgramVersion2 = c.bForce2;
    // The API value is set by hand, so the Direct3D rules are tested without loading a module. It
    // must go back to GFX_API_NULL at the end, since no such back-end is installed.
    gfx_eCurrentAPI = GFX_API_D3D;
    EXPECT_EQ(gfxGetMaxPixelProgramVersion(), c.iStored);
    // The query also writes the corrected value back into the setting.
    EXPECT_EQ(d3d_iMaxAllowedPixelProgramVersion, c.iStored);
  }
  // The last case above leaves the setting at 11 with forcing off, yet OpenGL answers 20, so the
  // Direct3D setting has no say for it.
  const SLONG aaslAPIs[][2] = {{GFX_API_OGL, 20}, {GFX_API_SWR, 11}, {GFX_API_NULL, 0}};
  for (const auto& asl : aaslAPIs) {
    gfx_eCurrentAPI = GfxAPI(asl[0]);
    EXPECT_EQ(gfxGetMaxPixelProgramVersion(), asl[1]);
  }
  gfx_eCurrentAPI = GFX_API_NULL;
}

TEST_F(GfxLayerTest, StateQueriesWriteTheCachedWordsTheBackEndKeeps) {
  gfxLoadAPIModule(GFX_API_SWR);
  // Sixteen words are needed for the largest answer read here, a full matrix.
  ULONG aul[16];
  _gfxBlendFunc(GFX_SRC_ALPHA, GFX_INV_SRC_ALPHA);
  gfxGetState(GFX_BLEND_FUNC, aul);
  EXPECT_EQ(aul[0], 26u);
  EXPECT_EQ(aul[1], 27u);
  _gfxFrontFace(GFX_CW);
  gfxGetState(GFX_FRONT_FACE, aul);
  EXPECT_EQ(aul[0], 63u);
  _gfxFrontFace(GFX_CCW);
  gfxGetState(GFX_FRONT_FACE, aul);
  EXPECT_EQ(aul[0], 64u);
  _gfxDepthRange(0.25f, 0.75f);
  FLOAT af[16];
  // The same call fills floats for this state. Plain equality is enough because 0.25 and 0.75 are
  // exact in binary.
  gfxGetState(GFX_DEPTH_RANGE, af);
  EXPECT_EQ(af[0], 0.25f);
  EXPECT_EQ(af[1], 0.75f);
  for (GfxStatus e : {GFX_POLYGON_MODE, GFX_CLIP_PLANE, GFX_POLYGON_OFFSET, GFX_VERTEX_PROGRAM,
                      GFX_CURRENT_TEXTURE, GfxStatus(1059), GFX_STATUS_MAX}) {
    // A known pattern goes in before each query, so an unchanged first word proves that the state
    // wrote nothing there, neither a value nor a zero.
    std::memset(aul, 0xAB, sizeof(aul));
    gfxGetState(e, aul);
    EXPECT_EQ(aul[0], 0xABABABABu) << e;
  }
  gfxGetState(GFX_PROJECTION_MATRIX, af);
  EXPECT_EQ(af[0], 1.0f);
  EXPECT_EQ(af[15], 1.0f);
  EXPECT_EQ(af[1], 0.0f);
}

// The same error is raised under no API, at level 0 and at level 1, and only the last may reach
// the log, hence the count of exactly one.
TEST_F(GfxLayerTest, OutOfMemoryIsSilentWithoutAnApiAnErrorAtLevelOneAndFatalAtTwo) {
  conBeginCapture();
  _gfxError("Texture");  // the do-nothing back-end
  gfxLoadAPIModule(GFX_API_SWR);
  gfxErrorLevel(0);
  _gfxError("Texture");
  gfxErrorLevel(1);
  _gfxError("Texture");
  std::string strLog = EndCapture();
  EXPECT_EQ(CountOf(strLog, "Out of memory"), 1);
  EXPECT_NE(strLog.find("SoftwareRenderer: Out of memory! (Texture)"), std::string::npos);
  // The hook turns the fatal error into an exception that the test can catch. It is shared state,
  // so it is removed at the end.
  conSetFatalErrorHook([](const char* strMessage) { throw CSimpleException(strMessage); });
  gfxErrorLevel(2);
  // Only the API value changes, not the installed back-end, and the name in the message follows
  // it.
  gfx_eCurrentAPI = GFX_API_OGL;
  try {
    _gfxError("CreateVertexBuffer");
    ADD_FAILURE() << "not fatal";
  } catch (const CException& ex) {
    EXPECT_NE(std::string(ex.GetDescription()).find("OpenGL: Out of memory! (CreateVertexBuffer)"),
              std::string::npos);
  }
  conSetFatalErrorHook(nullptr);
}

TEST_F(GfxLayerTest, FormatSizesCountPixelsAndBlocksAndWrapLikeThirtyTwoBitArithmetic) {
  struct Case {
    SLONG w, h, d;
    SLONG eFormat;
    SLONG slBytes;
  };
  // Block formats round each side up to 4 pixels: 256 x 128 in GFX_RGBc is 64 x 32 blocks of 8
  // bytes, 16384, and a single pixel still costs a whole block. GFX_YV12 takes 12 bits a pixel and
  // cuts towards zero, so 9 pixels give 13 and -9 give -13. GFX_RGB8 counts 4 bytes a pixel, and
  // formats 0 and 237 count one.
  const Case aCases[] = {
      {1, 1, 1, GFX_RGBc, 8},
      {1, 1, 1, GFX_RGBAc, 16},
      {256, 128, 1, GFX_RGBc, 16384},
      {3, 3, 1, GFX_YV12, 13},
      {2, 2, 6, GFX_RGBA8, 96},
      {8, 8, 1, 0, 64},
      {6, 6, 1, GFX_RGBcA, 36},
      {6, 2, 1, GFX_DMAIN, 24},
      {4, 4, 1, 237, 16},
      {2, 3, 1, GFX_RGB8, 24},
      {2, 3, 1, GFX_D24S8, 24},
      {2, 3, 1, GFX_D16, 12},
      {2, 3, 1, GFX_YUV, 12},
      {2, 3, 1, GFX_LA8, 12},
      {2, 3, 1, GFX_A8, 6},
      {2, 3, 1, GFX_RGBA16F, 48},
      {-3, 3, 1, GFX_YV12, -13},
      {0, 5, 1, GFX_RGBA8, 0},
      // Images larger than 32-bit arithmetic holds: the count wraps, it never overflows.
      {32768, 32768, 1, GFX_RGBA8, 0},
      {65536, 65536, 1, GFX_L8, 0},
      {46341, 46341, 1, GFX_L8, -2147479015},
      {65536, 32768, 1, GFX_RGBA16F, 0},
      {2147483647, 2147483647, 2147483647, GFX_RGB8, -4},
      {2147483647, 2147483647, 1, GFX_RGBc, 0},
  };
  for (const Case& c : aCases) {
    // Wrapped results are taken modulo 2^32 and read as signed: 46341 x 46341 is 2147488281, which
    // reads as -2147479015. For the last case, 2147483647 rounds up to 536870912 blocks a side,
    // and the product is a multiple of 2^32, so the size is 0.
    EXPECT_EQ(gfxGetFormatSize(c.w, c.h, c.d, GfxColorFormat(c.eFormat)), c.slBytes)
        << c.w << " x " << c.h << " x " << c.d << " format " << c.eFormat;
  }
}

TEST_F(GfxLayerTest, PrimitiveTablesGiveVertexCountsAndTriangleFactors) {
  // Each pair is the vertices per primitive and the fixed extra ones, so n primitives take first *
  // n + second vertices.
  const SLONG aaslSize[7][2] = {{1, 0}, {2, 0}, {1, 1}, {3, 0}, {1, 2}, {1, 2}, {4, 0}};
  const SLONG aslTris[7] = {0, 0, 1, 1, 1, 1, 2};
  for (INDEX i = 0; i < 7; i++) {
    EXPECT_EQ(_gfx_aiPrimSize[i][0], aaslSize[i][0]) << i;
    EXPECT_EQ(_gfx_aiPrimSize[i][1], aaslSize[i][1]) << i;
    EXPECT_EQ(_gfx_aiPrimTris[i], aslTris[i]) << i;
  }
  // Five triangles of a strip take seven vertices.
  const INDEX i = GFX_TRISTRIP - GFX_PRIM_MIN;
  // Rows count from GFX_PRIM_MIN. The strip row is {1, 2}, so 1 * 5 + 2 = 7.
  EXPECT_EQ(_gfx_aiPrimSize[i][0] * 5 + _gfx_aiPrimSize[i][1], 7);
}

// ctEntries is the full number of entries, which may be larger than the list, so a long
// enumeration can be checked by its first entries alone.
struct EnumCase {
  const char* strName;
  std::vector<std::tuple<SLONG, const char*, const char*>> aEntries;  // a prefix of the entries
  INDEX ctEntries;
};

TEST_F(GfxLayerTest, EnumerationsAreDeclaredWithTheirEntriesInOrder) {
  // The declarations are made once per process, so running the test again in the same process does
  // not declare the enumerations twice.
  static bool bDeclared = false;
  if (!bDeclared) {
    bDeclared = true;
    mdDeclareGfxEnums();
    mdDeclareGfxColorFormat();
  }
  // The order is that of declaration, not of value: GfxAPI runs -1, 2, 1, 3, 0. Values may repeat,
  // as GFX_MODELVIEW and GFX_MATRIX_MIN are both 70, so entries are compared by position.
  const EnumCase aCases[] = {
      {"GfxAPI",
       {{-1, "GFX_API_CURRENT", ""},
        {2, "GFX_API_D3D", "Direct3D"},
        {1, "GFX_API_OGL", "OpenGL"},
        {3, "GFX_API_SWR", "Software"},
        {0, "GFX_API_NULL", "none"}},
       5},
      {"GfxMatrixType",
       {{70, "GFX_MODELVIEW", "model-view"},
        {71, "GFX_MODELVIEWPROJ", "inverse model-view-projection"},
        {72, "GFX_MODEL", "model"},
        {73, "GFX_VIEW", "view"},
        {74, "GFX_PROJECTION", "projection"},
        {70, "GFX_MATRIX_MIN", ""},
        {75, "GFX_MATRIX_MAX", ""}},
       7},
      {"GfxComp",
       {{40, "GFX_NEVER", ""}, {41, "GFX_LESS", "less"}, {42, "GFX_LESS_EQUAL", "less or equal"}},
       10},
      {"GfxStatus", {{1000, "GFX_DEPTH_WRITE", ""}}, 32},
      {"GfxTexFilter", {{200, "GFX_NEAREST_NEAREST_NONE", "nearest-nearest-none"}}, 23},
      {"GfuBlendType", {{0, "GFU_BT_NONE", ""}, {500, "GFU_BT_OPAQUE", "opaque"}}, 11},
      {"GfxColorFormat",
       {{220, "GFX_RGB8", ""},
        {221, "GFX_RGBA8", ""},
        {222, "GFX_RGB5", ""},
        {223, "GFX_RGB5A1", ""},
        {224, "GFX_RGBA4", ""},
        {225, "GFX_LA8", ""},
        {226, "GFX_L8", ""},
        {227, "GFX_A8", ""},
        {228, "GFX_RGBA16F", ""},
        {220, "GFX_COLFORMAT_MIN", ""},
        {228, "GFX_COLFORMAT_MAX", ""},
        {229, "GFX_RGBc", ""},
        {230, "GFX_RGBcA", ""},
        {231, "GFX_RGBAc", ""},
        {232, "GFX_YUV", ""},
        {220, "GFX_TEXFORMAT_MIN", ""},
        {232, "GFX_TEXFORMAT_MAX", ""},
        {233, "GFX_D16", ""},
        {234, "GFX_D32", ""},
        {235, "GFX_D24S8", ""},
        {236, "GFX_DMAIN", ""},
        {233, "GFX_DEPFORMAT_MIN", ""},
        {236, "GFX_DEPFORMAT_MAX", ""},
        {239, "GFX_YV12", ""},
        {0, "GFX_COLFORMAT_NONE", ""},
        {0, "GFX_TEXFORMAT_NONE", ""},
        {0, "GFX_DEPFORMAT_NONE", ""}},
       27},
  };
  for (const EnumCase& ec : aCases) {
    SCOPED_TRACE(ec.strName);
    CDataType* pdt = mdFindByName(ec.strName);
    ASSERT_NE(pdt, nullptr);
    // The kind must be certain before the static_cast below, which checks nothing itself.
    ASSERT_EQ(pdt->GetKind(), DTT_VALUEFIELD);
    CDataType_ValueField* pdtvf = static_cast<CDataType_ValueField*>(pdt);
    EXPECT_EQ(pdtvf->GetFieldType(), VFT_ENUM);
    EXPECT_EQ(pdtvf->GetSize(), 4);
    // A wrong count stops the test here, before the loop could ask for an entry that does not
    // exist.
    ASSERT_EQ(pdtvf->GetEntriesCount(), ec.ctEntries);
    for (size_t i = 0; i < ec.aEntries.size(); i++) {
      EXPECT_EQ(pdtvf->GetEntry(INDEX(i)).GetValue(), std::get<0>(ec.aEntries[i]));
      EXPECT_STREQ(pdtvf->GetEntry(INDEX(i)).GetName(), std::get<1>(ec.aEntries[i]));
      EXPECT_STREQ(pdtvf->GetEntry(INDEX(i)).GetLabel(), std::get<2>(ec.aEntries[i]));
    }
  }
  CDataType_ValueField* pdtvf = static_cast<CDataType_ValueField*>(mdFindByName("GfxStatus"));
  ASSERT_NE(pdtvf, nullptr);
  // The table lists only the first of the 32 GfxStatus entries, so the last one is pinned
  // separately.
  EXPECT_EQ(pdtvf->GetEntry(pdtvf->GetEntriesCount() - 1).GetValue(), 1100);
}

}  // namespace
}  // namespace gfxtest
