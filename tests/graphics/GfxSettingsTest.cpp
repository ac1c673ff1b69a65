// Tests of the graphics settings and reports: the settings as the meta-data holds them, the
// gamma ramp and its upload, the resolution lists, the texture filtering upkeep, and the texts of
// gfxInfo and texInfo over a recording back-end.
#include <cstring>
#include <string>
#include <vector>

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Window.h"
#include "GfxTestSupport.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/GfxSettings.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/Texture.h"
#include "models/ModelCache.h"

namespace gfxtest {
namespace {

// Declares modules "Core" and "Engine" (the graphics settings) once per process: declarations
// stay registered across the test reset.
void DeclareGfxSettings() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  mdDeclareGfxSettings();
  mdModuleDeclareEnd();
}

using GfxSettingsTest = CGfxFixture;

// The value at a setting's address, read by its declared type.
double ReadSetting(const void* pv, const std::string& strType) {
  // The other types in the table, BOOL, PIX and INDEX, are read as one signed 32-bit word. UBYTE
  // needs its own branch, as a wider read would pull in neighbouring bytes. A double holds such
  // values exactly.
  if (strType == "FLOAT") return *static_cast<const FLOAT*>(pv);
  if (strType == "UBYTE") return *static_cast<const UBYTE*>(pv);
  return *static_cast<const SLONG*>(pv);
}

TEST_F(GfxSettingsTest, TableOfSettingsReadsBackFromTheMetaData) {
  DeclareGfxSettings();
  const struct {
    const char* strName;
    const char* strType;
    double dDefault;
    ULONG ulFlags;
    const char* strAlias;
  } acase[] = {
      {"gfx_iAPI", "INDEX", 3, 0x6, "gfxapi"},
      {"gfx_bFullScreen", "BOOL", 1, 0x6, "fullscreen"},
      {"gfx_pixResWidth", "PIX", 1024, 0x6, "width"},
      {"gfx_pixResHeight", "PIX", 768, 0x6, "height"},
      {"gfx_iRefreshRate", "INDEX", 0, 0x6, ""},
      {"gfx_bMaximized", "BOOL", 0, 0x6, "maximized"},
      {"gfx_pixWinWidth", "PIX", 640, 0x6, "winwidth"},
      {"gfx_pixWinHeight", "PIX", 480, 0x6, "winheight"},
      {"gfx_pixWinPosX", "PIX", 0, 0x6, ""},
      {"gfx_pixWinPosY", "PIX", 0, 0x6, ""},
      {"tex_iFiltering", "INDEX", 22, 0x6, ""},
      {"tex_iAnisotropy", "INDEX", 1, 0x6, ""},
      {"tex_fLODBias", "FLOAT", 0.0, 0x6, ""},
      {"tex_iQuality", "INDEX", 0, 0x6, ""},
      {"lmp_iQuality", "INDEX", 0, 0x6, ""},
      {"tex_iMaxSize", "INDEX", 11, 0x6, ""},
      {"lmp_iMaxSize", "INDEX", 11, 0x6, ""},
      {"tex_iBaseMip", "INDEX", 0, 0x6, ""},
      {"lmp_iBaseMip", "INDEX", 0, 0x6, ""},
      {"lmp_bAllowAnisotropy", "BOOL", 0, 0x6, ""},
      {"tex_iReportAnomalies", "INDEX", 0, 0x2, ""},
      {"tex_fLowCoverageThreshold", "FLOAT", 0.2, 0x6, ""},
      {"tex_bColorizeMipmaps", "BOOL", 0, 0x2, ""},
      {"lmp_iRenderingMode", "INDEX", -1, 0x2, ""},
      {"gfx_ubAllowTextureUnits", "UBYTE", 255, 0x2, ""},
      {"gfx_bNoAlphaTesting", "BOOL", 0, 0x2, ""},
      {"gfx_bNoAlphaBlending", "BOOL", 0, 0x2, ""},
      {"gfx_bOutputGPUPrograms", "BOOL", 0, 0x2, ""},
      {"gfx_bNoStaticGeometry", "BOOL", 0, 0x2, ""},
      {"gfx_iAntiAliasing", "INDEX", 0, 0x6, ""},
      {"gfx_bHDRRendering", "BOOL", 0, 0x6, ""},
      {"gfx_fSubPixelPrecision", "FLOAT", 1.0, 0x6, ""},
      {"gfx_iFinish", "INDEX", 0, 0x6, ""},
      {"gfx_iWaitVSyncs", "INDEX", 0, 0x6, ""},
      {"gfx_iMaxFPSActive", "INDEX", 10000, 0x6, "maxfps"},
      {"gfx_iMaxFPSInactive", "INDEX", 20, 0x6, "maxfpsinactive"},
      {"gfx_ctMaxOcclusionQueries", "INDEX", 1024, 0x6, ""},
      {"gfx_bRelaxedOcclusionTest", "BOOL", 0, 0x6, ""},
      {"ogl_bForcePixelProgramPartialPrecision", "BOOL", 0, 0x6, ""},
      {"d3d_bReferenceRasterizer", "BOOL", 0, 0x2, ""},
      {"d3d_iRenderingDevice", "INDEX", 0, 0x6, ""},
      {"d3d_bNoHardwareVertexProcessing", "BOOL", 0, 0x2, ""},
      {"d3d_bForcePixelProgramPartialPrecision", "BOOL", 0, 0x6, ""},
      {"d3d_iMaxAllowedPixelProgramVersion", "INDEX", 30, 0x6, ""},
      {"d3d_bForcePixelProgramVersion2", "BOOL", 0, 0x6, ""},
      {"d3d_ctCommonVertexBuffers", "INDEX", 4, 0x6, ""},
      {"d3d_iCommonVertexBuffersSize", "INDEX", 1024, 0x6, ""},
      {"efx_bFog", "BOOL", 1, 0x2, ""},
      {"efx_iLensFlareQuality", "INDEX", 3, 0x6, ""},
      {"gfx_bRenderParticles", "BOOL", 1, 0x2, "Render particles"},
      {"gfx_fBrightness", "FLOAT", 0.0, 0x6, ""},
      {"gfx_fContrast", "FLOAT", 1.0, 0x6, ""},
      {"gfx_fGamma", "FLOAT", 1.0, 0x6, ""},
      {"gfx_fRedBias", "FLOAT", 1.0, 0x6, ""},
      {"gfx_fGreenBias", "FLOAT", 1.0, 0x6, ""},
      {"gfx_fBlueBias", "FLOAT", 1.0, 0x6, ""},
      {"gfx_iLevels", "INDEX", 256, 0x6, ""},
  };
  // The module may hold data declared ahead of the settings, so the table is compared from the
  // position of gfx_iAPI onwards, not from index 0.
  CDataInstance* pdiFirst = mdFindDataByName("gfx_iAPI");
  ASSERT_NE(pdiFirst, nullptr);
  CMetaModule* pmm = pdiFirst->GetModule();
  ASSERT_NE(pmm, nullptr);
  EXPECT_STREQ(pmm->GetNameText(), "Engine");
  // Declared in the order of the table, with the two reports behind them.
  INDEX iFirst = -1;
  for (INDEX i = 0; i < pmm->GetDataCount(); i++) {
    if (pmm->GetData(i) == pdiFirst) iFirst = i;
  }
  ASSERT_GE(iFirst, 0);
  ASSERT_GE(pmm->GetDataCount(), iFirst + INDEX(std::size(acase)) + 2);
  for (INDEX i = 0; i < INDEX(std::size(acase)); i++) {
    const auto& c = acase[i];
    SCOPED_TRACE(c.strName);
    CDataInstance* pdi = pmm->GetData(iFirst + i);
    EXPECT_STREQ(strConvertIDToString(pdi->GetName()), c.strName);
    // Finding the same instance by name shows that no other data of that name comes first in the
    // lookup.
    ASSERT_EQ(pdi, mdFindDataByName(c.strName));
    ASSERT_NE(pdi->GetType(), nullptr);
    EXPECT_STREQ(strConvertIDToString(pdi->GetType()->GetName()), c.strType);
    EXPECT_EQ(pdi->GetFlags() & (DIF_CONSOLE | DIF_PERSISTENT), c.ulFlags);
    EXPECT_STREQ(strConvertIDToString(pdi->GetAlias()), c.strAlias);
    // This reads the live variables, so the defaults hold only if whatever ran before has had its
    // changes undone. Both sides are rounded to FLOAT, which lets 0.2 compare equal.
    EXPECT_FLOAT_EQ(FLOAT(ReadSetting(pdi->GetAddress(), c.strType)), FLOAT(c.dDefault));
  }
  for (const char* strFunction : {"gfxInfo", "texInfo"}) {
    CDataInstance* pdi = mdFindDataByName(strFunction);
    ASSERT_NE(pdi, nullptr) << strFunction;
    // The reports can be called from the console but are not persistent, as a function has no
    // value to keep.
    EXPECT_EQ(pdi->GetFlags() & (DIF_CONSOLE | DIF_PERSISTENT), DIF_CONSOLE);
    EXPECT_EQ(pdi->GetAlias(), IDENT{});
    EXPECT_NE(pdi->GetAddress(), nullptr);
  }
  // A second declaration (a second start-up) adds nothing.
  const INDEX ctData = pmm->GetDataCount();
  mdModuleDeclareBeg("Engine");
  mdDeclareGfxSettings();
  mdModuleDeclareEnd();
  EXPECT_EQ(pmm->GetDataCount(), ctData);
}

// ---- Gamma ----

TEST_F(GfxSettingsTest, GammaRampOfTheNeutralSettingsRunsFromZeroToTheTop) {
  // Three blocks of 256 entries: red, then green, then blue. The odd filling makes a checked entry
  // that the function skipped stand out.
  std::vector<UWORD> auw(768, 0xABCD);
  // The arguments are gamma, brightness, contrast, the red, green and blue factors, the number of
  // levels and the table to fill.
  gfuGenerateGammaRampTable(1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 256, auw.data());
  for (INDEX iColor = 0; iColor < 3; iColor++) {
    SCOPED_TRACE(iColor);
    EXPECT_EQ(auw[iColor * 256 + 0], 0);
    EXPECT_EQ(auw[iColor * 256 + 1], 256);
    EXPECT_EQ(auw[iColor * 256 + 128], 32768);
    // 256 steps of 256 give 65536, one more than a UWORD holds; without the clamp the brightest
    // entry would wrap to 0.
    EXPECT_EQ(auw[iColor * 256 + 255], 65535);  // 256 * 256 clamped
  }
}

TEST_F(GfxSettingsTest, GammaRampFollowsLevelsBiasesAndGamma) {
  std::vector<UWORD> auw(768);
  // Two levels quantise to 0, one half and the top (65536 clamped); a red factor of 0.5 halves
  // red, a blue factor of 0 clears blue.
  gfuGenerateGammaRampTable(1.0f, 0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 2, auw.data());
  // With two levels the input is rounded to halves: entry 20 is 0.16 of a step and goes to 0,
  // entry 100 is 0.78 and goes to one step of 32768, entry 200 is 1.57 and goes to two.
  EXPECT_EQ(auw[1 * 256 + 20], 0);
  EXPECT_EQ(auw[0 * 256 + 100], 16384);
  EXPECT_EQ(auw[1 * 256 + 100], 32768);
  EXPECT_EQ(auw[0 * 256 + 200], 32768);
  EXPECT_EQ(auw[1 * 256 + 200], 65535);
  EXPECT_EQ(auw[2 * 256 + 200], 0);
  // Gamma 2 lifts the middle: x = sqrt(64/255) = 0.50098, quantised to 128 steps of 256.
  gfuGenerateGammaRampTable(2.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 256, auw.data());
  EXPECT_EQ(auw[64], 32768);
  // Brightness -0.9 darkens everything below the top to 0.
  gfuGenerateGammaRampTable(1.0f, -0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 256, auw.data());
  // 200 / 255 = 0.78 falls below zero once 0.9 is taken off, and is held at 0 rather than wrapping
  // round.
  EXPECT_EQ(auw[200], 0);
  EXPECT_EQ(auw[255], 6656);  // (1 - 0.9) * 255.996 = 25.6 -> 26 steps of 256
}

class GfxSettingsGammaTest : public CGfxFixture {
 protected:
  void SetUp() override {
    CGfxFixture::SetUp();
    // The module is loaded first, then the flag is set that gfuGammaCorrection asks for. The
    // record is cleared last, so that calls made while loading are not counted as uploads.
    gfxLoadAPIModule(GFX_API_SWR);
    gfx_ulFlags |= GFXF_GAMMARAMP;
    rgfxClearCalls();
  }
  static INDEX Uploads() { return INDEX(rgfxCallsOf("_gfxGammaRampTable").size()); }
};

TEST_F(GfxSettingsGammaTest, SameParametersSendNoSecondRamp) {
  // gfuGammaCorrection remembers what it sent last, so an upload follows from a change in its
  // arguments and not from the call as such.
  gfuGammaCorrection(1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 256);
  EXPECT_EQ(Uploads(), 1);
  gfuGammaCorrection(1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 256);
  EXPECT_EQ(Uploads(), 1);
  gfuGammaCorrection(1.2f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 256);
  EXPECT_EQ(Uploads(), 2);
  // The state reset (a new display mode) forgets the last ramp.
  _gfxResetGammaKey();
  gfuGammaCorrection(1.2f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 256);
  EXPECT_EQ(Uploads(), 3);
}

TEST_F(GfxSettingsGammaTest, ParametersWithTheSameKeyStillSendANewRamp) {
  // Red and blue swapped, and gamma and contrast swapped, give the key of the first call.
  gfuGammaCorrection(1.0f, 0.0f, 1.0f, 2.0f, 1.0f, 0.5f, 256);
  // Swapping 2.0 with 0.5, and further down 1.5 with 1.0, leaves sums and products as they were. A
  // key built in such a symmetrical way cannot tell the calls apart, so the values themselves have
  // to be compared too.
  gfuGammaCorrection(1.0f, 0.0f, 1.0f, 0.5f, 1.0f, 2.0f, 256);
  gfuGammaCorrection(1.0f, 0.0f, 1.5f, 0.5f, 1.0f, 2.0f, 256);
  gfuGammaCorrection(1.5f, 0.0f, 1.0f, 0.5f, 1.0f, 2.0f, 256);
  EXPECT_EQ(Uploads(), 4);
}

TEST_F(GfxSettingsGammaTest, NothingIsSentWithoutGammaRampsOrWithAnEmptySlot) {
  gfx_ulFlags &= ~GFXF_GAMMARAMP;
  gfuGammaCorrection(1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 256);
  EXPECT_EQ(Uploads(), 0);
  // The capability is put back so that the empty slot is the one thing left to stop the upload.
  gfx_ulFlags |= GFXF_GAMMARAMP;
  auto pfnOld = _gfxGammaRampTable;
  _gfxGammaRampTable = nullptr;  // the one slot a back-end may leave empty
  gfuGammaCorrection(1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 256);
  _gfxGammaRampTable = pfnOld;
  EXPECT_EQ(Uploads(), 0);
}

TEST_F(GfxSettingsGammaTest, FullScreenPresentSendsTheClampedSettings) {
  gfx_ulFlags |= GFXF_FULLSCREEN;
  // Both values lie outside the accepted range. The present writes the clamped ones back into the
  // settings, 50 to 10 and 1000 to 256.
  gfx_fGamma = 50.0f;
  gfx_iLevels = 1000;
  gfxSwapBuffers(nullptr, 0);
  EXPECT_FLOAT_EQ(gfx_fGamma, 10.0f);
  EXPECT_EQ(gfx_iLevels, 256);
  EXPECT_EQ(Uploads(), 1);
  gfxSwapBuffers(nullptr, 0);
  EXPECT_EQ(Uploads(), 1);
}

// ---- Resolutions ----

TEST_F(GfxSettingsTest, ResolutionListsFallBackToTheBuiltInThree) {
  CGfxAdapter& ga = gfx_gaAPIs[GFX_API_OGL].ga_agaAdapters[2];
  ga.ga_ctResolutions = 2;
  ga.ga_aresResolutions[1] = CResolution(1920, 1080);
  INDEX ct = -1;
  CResolution* pres = gfuListResolutions(ct, GFX_API_OGL, 2);
  EXPECT_EQ(pres, ga.ga_aresResolutions);
  EXPECT_EQ(ct, 2);
  // Adapter 0 is the current adapter, API -1 the current API.
  gfx_eCurrentAPI = GFX_API_OGL;
  gfx_iCurrentAdapter = 2;
  EXPECT_EQ(gfuListResolutions(ct, GFX_API_CURRENT, 0), ga.ga_aresResolutions);
  // With no current adapter left, adapter 0 in the table below has nothing to refer to and must
  // fall back.
  gfx_eCurrentAPI = GFX_API_NULL;
  gfx_iCurrentAdapter = -1;

  const struct {
    INDEX iAPI, iAdapter;
  } acase[] = {
      {GFX_API_OGL, 1},  // no resolutions
      {5, 1},            // no such API
      {-2, 1},
      {1000000, 1},
      {GFX_API_OGL, 4},  // no such adapter
      {GFX_API_OGL, -7},
      {GFX_API_OGL, 0},      // no current adapter
      {GFX_API_CURRENT, 0},  // the do-nothing API without a current adapter
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::Message() << c.iAPI << ", " << c.iAdapter);
    ct = -1;
    // API and adapter numbers have to be range-checked before they index an array: 1000000 or -7
    // would read outside it. The fallback gives a list of three, so a caller gets something to
    // choose from even for wrong numbers.
    pres = gfuListResolutions(ct, c.iAPI, c.iAdapter);
    ASSERT_EQ(ct, 3);
    EXPECT_EQ(pres[0].res_slWidth, 640);
    EXPECT_EQ(pres[0].res_slHeight, 480);
    EXPECT_EQ(pres[1].res_slWidth, 800);
    EXPECT_EQ(pres[2].res_slWidth, 1024);
    EXPECT_EQ(pres[2].res_slHeight, 768);
  }
}

// ---- Texture filtering upkeep ----

TEST_F(GfxSettingsTest, FilteringUpkeepNormalisesTheDigitsAndClampsAnisotropyAndBias) {
  // The limits a graphics card would report: anisotropy is then held to 1..8 and the bias to
  // -2..2.
  gfx_iMaxTextureAnisotropy = 8;
  gfx_fMaxTextureLODBias = 2.0f;
  // The setting's digits are magnification, minification and mipmapping. 1 is nearest and 2
  // linear; a zero magnification copies the minification, and a zero mipmap digit means no
  // mipmaps. The filter code adds 1 for linear magnification, 2 for linear minification, and 4 or
  // 8 for nearest or linear mipmaps. So 122 gives 2 + 8 = 10, and 22 gives 1 + 2 + 8 = 11.
  const struct {
    INDEX iSetting, iStored;
    SLONG slFilter;
  } acase[] = {
      {22, 22, 11},    // magnification follows minification: trilinear
      {10, 10, 0},     // point-sampling
      {20, 20, 3},     // bilinear
      {21, 21, 7},     // mipmap bilinear
      {122, 122, 10},  // nearest magnification, bilinear minification, linear mipmaps
      {212, 212, 9},   // sharpen trilinear
      {999, 222, 11}, {-5, 10, 0}, {5, 12, 8},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.iSetting);
    tex_iFiltering = c.iSetting;
    // The digits are limited one by one and the result is written back: 999 becomes 222. In 5 the
    // minification digit is 0, which is raised to 1, and the mipmap digit 5 is lowered to 2,
    // giving 12.
    EXPECT_EQ(_texUpdateFiltering(), c.slFilter);
    EXPECT_EQ(tex_iFiltering, c.iStored);
    EXPECT_EQ(texGetCurrentFilter(), GfxTexFilter(200 + c.slFilter));
  }
  tex_iAnisotropy = 64;
  tex_fLODBias = -7.0f;
  _texUpdateFiltering();
  EXPECT_EQ(tex_iAnisotropy, 8);
  EXPECT_FLOAT_EQ(tex_fLODBias, -2.0f);
  tex_iAnisotropy = 0;
  _texUpdateFiltering();
  EXPECT_EQ(tex_iAnisotropy, 1);
}

// ---- Reports ----

class GfxReportTest : public CGfxFixture {
 protected:
  void TearDown() override {
    // Some tests open no workbench, hence the flag. The window is closed before the base class
    // takes the rest down.
    if (m_bWorkbench) wndDestroyWorkbench();
    CGfxFixture::TearDown();
  }
  // The recording back-end posing as an API, with a workbench window for the size line.
  void InstallAs(GfxAPI eAPI) {
    // The module is loaded under GFX_API_SWR whichever API is posed, so the pose has to be set
    // before the load. With GFX_API_OGL here, gfxInfo prints "Graphics API: OpenGL".
    rgfxConfig().rgc_eAPI = eAPI;
    gfxLoadAPIModule(GFX_API_SWR);
    wndCreateWorkbench();
    m_bWorkbench = true;
  }
  static std::string Report(void (*pfn)()) {
    conBeginCapture();
    pfn();
    return EndCapture();
  }
  bool m_bWorkbench = false;
};

TEST_F(GfxReportTest, DoNothingBackEndPrintsTheDummyMessageOrNothing) {
  EXPECT_EQ(Report(&gfxInfo), "\nUsing dummy GfxWrapper.\n\n");
  _gfx_bShortInfo = TRUE;
  EXPECT_EQ(Report(&gfxInfo), "");
}

TEST_F(GfxReportTest, OpenGLWithoutCompressionReportsEverySection) {
  InstallAs(GFX_API_OGL);
  CGfxAdapter& ga = gfx_gaAPIs[GFX_API_OGL].ga_agaAdapters[0];
  ga.ga_strVendor = "Acme";
  ga.ga_strRenderer = "Rasta 9";
  ga.ga_strVersion = "2.1";
  // This replaces the whole word, so what is not listed is off: the report then says Window rather
  // than Resolution, and gives compression and event queries as not supported.
  gfx_ulFlags = GFXF_NPOTTEXTURES | GFXF_OCCLUSIONQUERIES | GFXF_OGLSTATICGEOMETRY;
  gfx_ctTextureUnits = 4;
  gfx_iMaxTextureAnisotropy = 16;
  gfx_fMaxTextureLODBias = 2.5f;
  gfx_pixMaxTextureSize = 4096;
  gfx_pixMaxVolumeTextureSize = 512;
  // The size is two to this power, lowered by the base mip: 15 - 1 = 14 gives the 16384 in the
  // report. Lightmaps use their own settings, still 11 and 0, which give 2048. The card's limit of
  // 4096 does not cut this line.
  tex_iMaxSize = 20;  // clamped to 15
  tex_iBaseMip = 1;
  tex_iQuality = 7;  // clamped to 3
  tex_iAnisotropy = 8;
  tex_fLODBias = 0.5f;
  gfx_fMaxPointSize = 64.0f;
  gfx_fMaxLineWidth = 8.0f;
  gfx_iFinish = 2;
  gfx_ctAntiAliasingSamples = 4;
  gfx_iVertexProgramVersion = 11;
  gfx_iPixelProgramVersion = 20;
  ogl_bForcePixelProgramPartialPrecision = TRUE;  // without the capability: optimal
  mdl_bHardwareSkinning = TRUE;
  mdl_iMaxWeightsPerVertex = 1;
  // Handles count from 1, as slot number plus one. Two textures of 256 * 256 * 4 = 262144 bytes
  // give 0.5 MB, and their 131072 pixels, 0.125 Mpix, print as 0.1.
  ASSERT_EQ(_gfxCreateTexture(256, 256, 1, 0, GFX_RGBA8), 1);
  ASSERT_EQ(_gfxCreateTexture(256, 256, 1, 0, GFX_RGBA8), 2);
  // A non-zero first word marks a program slot as in use, and the flag in word 2 makes it a pixel
  // program. The third slot is counted in neither line, so the report gives 1 and 1.
  _gfx_avppPrograms.Push().vpp_aulWords[0] = 1;
  VexPixProgram& vpp = _gfx_avppPrograms.Push();
  vpp.vpp_aulWords[0] = 2;
  vpp.vpp_aulWords[2] = VPP_PIXELPROGRAM;
  _gfx_avppPrograms.Push();  // free
  const SLONG hVertices = gfxCreateVertexBuffer(3 * 1048576 / 2, GFX_SYSTEM, nullptr);
  const SLONG hIndices = gfxCreateIndexBuffer(1024, GFX_SYSTEM, GFX_UWORD, nullptr);
  ASSERT_NE(hVertices, 0);
  ASSERT_NE(hIndices, 0);

  const std::string str = Report(&gfxInfo);
  gfxDeleteVertexBuffer(hVertices);
  gfxDeleteIndexBuffer(hIndices);
  _gfx_avppPrograms.Clear();
  EXPECT_EQ(str,
            "\n"
            "      Window: 1024 x 768\n"
            "Graphics API: OpenGL\n"
            "      Vendor: Acme\n"
            "    Renderer: Rasta 9\n"
            "     Version: 2.1\n"
            "\n"
            "Textures...\n"
            "  Texture mapping units: 4\n"
            "  Anisotropic filtering: 16 degrees supported\n"
            "         LOD bias range: +/-2.5 mips\n"
            "    Non-power-of-2 size: fully supported\n"
            "    Texture compression: not supported\n"
            "         Max dimensions:\n"
            "          2D & cube-map: 4096x4096\n"
            "            volume maps:  512x 512x 512\n"
            "\n"
            "Texture settings...\n"
            "      Max size: 16384 x 16384 (2048 x 2048 for lightmaps)\n"
            "       Quality: Compressed\n"
            "     Filtering: Trilinear (22)\n"
            "    Anisotropy: 8 degrees\n"
            "      LOD bias: 0.50\n"
            "\n"
            "Texture objects... \n"
            "    Compressed:    0 (  0.0 MB in   0.0 Mpix)\n"
            "  Uncompressed:    2 (  0.5 MB in   0.1 Mpix)\n"
            "\n"
            "Misc...\n"
            "  Max point size: 64\n"
            "  Max line width: 8\n"
            "  Wait for VSync: no\n"
            "    Wait for GPU: after swap\n"
            " Occlusion query: supported\n"
            "     Event query: not supported\n"
            "   Anti-aliasing: enabled (4 samples)\n"
            "      Sub-pixels: 1.0\n"
            "Shaders...\n"
            "  Vertex program version: 1.1\n"
            "   Pixel program version: 2.0\n"
            " Pixel program precision: optimal\n"
            " Vertex programs created: 1\n"
            "  Pixel programs created: 1\n"
            "\n"
            "Geometry...\n"
            "   GPU video memory usage: enabled\n"
            "  GPU (hardware) skinning: enabled (1 weight)\n"
            "   Vertex buffers created:   1 ( 1.5 MB)\n"
            "    Index buffers created:   1 ( 0.0 MB)\n"
            "\n");
  // The report writes its clamped values back into the settings, so printing it can change them.
  EXPECT_EQ(tex_iMaxSize, 15);
  EXPECT_EQ(tex_iQuality, 3);
}

TEST_F(GfxReportTest, CompressionPrecisionAndSkinningFollowTheAPI) {
  mdl_bHardwareSkinning = FALSE;  // the setting is on by default; the report shows it switched off
  // A row lists the lines that must appear somewhere in the report. It needs at least one, since
  // astrLines[0] also names the case.
  const struct {
    GfxAPI eAPI;
    ULONG ulFlags;
    INDEX iPixelVersion;
    BOOL bPartial;
    std::vector<std::string> astrLines;
  } acase[] = {
      {GFX_API_OGL, GFXF_COMPRESSION, 20, FALSE, {"    Texture compression: supported\n"}},
      {GFX_API_OGL,
       GFXF_COMPRESSION | GFXF_S3TC | GFXF_OGLPARTIALPRECISION,
       20,
       TRUE,
       {"    Texture compression: supported (S3TC)\n", " Pixel program precision: partial\n"}},
      {GFX_API_D3D,
       GFXF_COMPRESSION | GFXF_FULLSCREEN,
       14,
       FALSE,
       {"  Resolution: 1024 x 768\n", "    Texture compression: supported (DXTC)\n",
        "Graphics API: Direct3D\n", "  Vertex program version: 1.1 (software)\n",
        " Pixel program precision: fixed\n", "  GPU (hardware) skinning: not supported\n",
        "   GPU video memory usage: not supported\n"}},
      {GFX_API_D3D,
       GFXF_HWVERTEXPROCESSING | GFXF_D3DSTATICGEOMETRY,
       20,
       TRUE,
       {"   Pixel program version: 2.0 (using 1.4)\n", " Pixel program precision: partial\n",
        "  GPU (hardware) skinning: disabled\n", "   GPU video memory usage: disabled\n"}},
      {GFX_API_SWR,
       GFXF_EVENTQUERIES,
       11,
       TRUE,
       {"Graphics API: Software Renderer\n", " Pixel program precision: low\n",
        "     Event query: supported\n", " Occlusion query: not supported\n"}},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.astrLines[0]);
    InstallAs(c.eAPI);
    // A missing capability reads "not supported", while one that is present but switched off reads
    // "disabled". The two Direct3D rows show both for skinning and static geometry.
    gfx_ulFlags = c.ulFlags;
    gfx_iVertexProgramVersion = 11;
    gfx_iPixelProgramVersion = c.iPixelVersion;
    // Pixel programs are capped at 1.4 here, so version 20 on Direct3D prints "2.0 (using 1.4)".
    gfx_iMaxAllowedPixProgVer = 14;
    // Both settings get the same value, so one column serves whichever API is posed. The OpenGL
    // row that expects partial precision also sets GFXF_OGLPARTIALPRECISION; the Direct3D row gets
    // it without such a flag.
    d3d_bForcePixelProgramPartialPrecision = c.bPartial;
    ogl_bForcePixelProgramPartialPrecision = c.bPartial;
    gfx_bNoStaticGeometry = TRUE;
    const std::string str = Report(&gfxInfo);
    for (const std::string& strLine : c.astrLines) {
      EXPECT_NE(str.find(strLine), std::string::npos) << strLine << "in\n" << str;
    }
  }
}

TEST_F(GfxReportTest, MaxSizeLineStaysWithin32BitsForAnyBaseMip) {
  InstallAs(GFX_API_SWR);
  // The exponent is the size setting 11 less the base mip, held to 0..30: 11 - 40 ends at 1 pixel,
  // 11 + 100 at 2^30 = 1073741824. With the lowest 32-bit number the subtraction itself would
  // overflow, so a limit on the result alone is not enough.
  const struct {
    INDEX iBaseMip;
    const char* strLine;
  } acase[] = {
      {0, "      Max size: 2048 x 2048\n"},
      {-100, "      Max size: 1073741824 x 1073741824\n"},
      {40, "      Max size: 1 x 1\n"},
      {-2147483647 - 1, "      Max size: 1073741824 x 1073741824\n"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.iBaseMip);
    tex_iBaseMip = c.iBaseMip;
    lmp_iBaseMip = c.iBaseMip;
    const std::string str = Report(&gfxInfo);
    EXPECT_NE(str.find(c.strLine), std::string::npos) << str;
  }
}

TEST_F(GfxReportTest, ShortInfoStopsAfterTheAdapter) {
  InstallAs(GFX_API_SWR);
  _gfx_bShortInfo = TRUE;
  const std::string str = Report(&gfxInfo);
  // The expected ending is 15 characters long, and nothing may follow it. The version is empty
  // because the test sets no adapter strings.
  EXPECT_EQ(str.substr(str.size() - 15), "     Version: \n");
  EXPECT_EQ(str.find("Textures"), std::string::npos);
}

TEST_F(GfxReportTest, TexInfoWithoutTexturesCountsZeroEverywhere) {
  EXPECT_EQ(Report(&texInfo),
            "\n"
            "Textures report...\n"
            "     2D:    0 (  0.0 MB,   0.0 Mpix)\n"
            "  Cubes:    0 (  0.0 MB,   0.0 Mpix)\n"
            "(by dimension)\n"
            "  <=256:    0 (  0.0 MB,   0.0 Mpix)\n"
            "    512:    0 (  0.0 MB,   0.0 Mpix)\n"
            "   1024:    0 (  0.0 MB,   0.0 Mpix)\n"
            " >=2048:    0 (  0.0 MB,   0.0 Mpix)\n"
            "(by format)\n"
            "  32b-O:    0 (  0.0 MB)\n"
            "  32b-T:    0 (  0.0 MB)\n"
            "  16b-O:    0 (  0.0 MB)\n"
            "  16b-T:    0 (  0.0 MB)\n"
            " 16b-gT:    0 (  0.0 MB)\n"
            "  8b-gO:    0 (  0.0 MB)\n"
            "  8b-gA:    0 (  0.0 MB)\n"
            "  4b-cO:    0 (  0.0 MB)\n"
            "  8b-cT:    0 (  0.0 MB)\n"
            "  8b-cA:    0 (  0.0 MB)\n"
            "\n");
}

TEST_F(GfxReportTest, TexInfoCountsKindsSizeClassesAndFormats) {
  InstallAs(GFX_API_OGL);
  ASSERT_NE(_gfxCreateTexture(256, 256, 1, 0, GFX_RGBA8), 0);   // <=256
  ASSERT_NE(_gfxCreateTexture(256, 128, 1, 0, GFX_RGBA8), 0);   // <=256
  // 1024 * 1024 * 2 bytes is 2 MB, and the mipmap chain adds a third: 2.7 MB and 1.3 Mpix.
  ASSERT_NE(_gfxCreateTexture(1024, 1024, 1, 1, GFX_RGB5), 0);  // 1024, with mipmaps
  // Classed by its longer side. At half a byte per pixel, 4 Mpix take 2 MB.
  ASSERT_NE(_gfxCreateTexture(4096, 1024, 1, 0, GFX_RGBc), 0);  // >=2048
  // Six faces of 512 * 512 make 1.5 Mpix, and the 6 MB expected below mean that RGB8 takes four
  // bytes a pixel here.
  ASSERT_NE(_gfxCreateTexture(512, 0, 0, 0, GFX_RGB8), 0);      // a cube map of 512 x 512 faces
  // A slot of zero size and one of a format outside the table.
  const SLONG hEmpty = _gfxCreateTexture(1, 1, 1, 0, GFX_L8);
  // Slots are indexed by handle minus one. With zero width this one adds no size but is still
  // counted, under 2D, <=256 and 8b-gO.
  _gfx_atpTextures[hEmpty - 1].tp_swWidth = 0;
  const SLONG hOdd = _gfxCreateTexture(16, 16, 1, 0, GFX_L8);
  // An unknown format must not index past the format table. The texture still counts by kind and
  // by size, so those counts reach 7, while the format lines add up to 6.
  _gfx_atpTextures[hOdd - 1].tp_ubFormat = 240;
  const std::string str = Report(&texInfo);
  const char* astrLines[] = {
      "     2D:    6 (  5.0 MB,   5.4 Mpix)\n",
      "  Cubes:    1 (  6.0 MB,   1.5 Mpix)\n",
      "  <=256:    4 (  0.4 MB,   0.1 Mpix)\n",  // both small ones, the empty slot and the odd one
      "    512:    1 (  6.0 MB,   1.5 Mpix)\n",
      "   1024:    1 (  2.7 MB,   1.3 Mpix)\n",
      " >=2048:    1 (  2.0 MB,   4.0 Mpix)\n",
      "  32b-O:    1 (  6.0 MB)\n",
      "  32b-T:    2 (  0.4 MB)\n",
      "  16b-O:    1 (  2.7 MB)\n",
      "  8b-gO:    1 (  0.0 MB)\n",
      "  4b-cO:    1 (  2.0 MB)\n",
  };
  for (const char* strLine : astrLines) {
    EXPECT_NE(str.find(strLine), std::string::npos) << strLine << "in\n" << str;
  }
  // gfxInfo's split of the same slots.
  const std::string strInfo = Report(&gfxInfo);
  EXPECT_NE(strInfo.find("    Compressed:    1 (  2.0 MB in   4.0 Mpix)\n"), std::string::npos) << strInfo;
}

}  // namespace
}  // namespace gfxtest
