// The graphics settings and their declaration, the console reports gfxInfo and texInfo, the
// resolution lists and the gamma ramp.
#include "graphics/GfxSettings.h"

#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Translate.h"
#include "Core/Window.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/Texture.h"
#include "graphics/MaterialsHooks.h"
#include "graphics/SkinningQuery.h"
#include "graphics/TextureHooks.h"

namespace DrovaneEngine {

// constinit makes the pointer null before any dynamic initialiser in another source file runs, so
// an early assignment from one of them is not overwritten later. ReportGeometry tests it for null
// before calling.
constinit GfxHardwareSkinningFunction gfx_pfnHardwareSkinning = nullptr;

// ---- The settings at their defaults (the others live where the layer uses them) ----
// There is no Direct3D module on this platform, so the software back-end is the default.
constexpr INDEX GFX_DEFAULT_API = GFX_API_SWR;

// The plain defaults from here on are written out a second time in ResetGfxSettings. Change both
// together, or a reset brings back the old value; only gfx_iAPI takes both from one constant.
INDEX gfx_iAPI = GFX_DEFAULT_API;
BOOL gfx_bFullScreen = 1;
PIX gfx_pixResWidth = 1024;
PIX gfx_pixResHeight = 768;
INDEX gfx_iRefreshRate = 0;
BOOL gfx_bMaximized = 0;
PIX gfx_pixWinWidth = 640;
PIX gfx_pixWinHeight = 480;
PIX gfx_pixWinPosX = 0;
PIX gfx_pixWinPosY = 0;
INDEX tex_iFiltering = 22;
INDEX tex_iAnisotropy = 1;
FLOAT tex_fLODBias = 0.0f;
INDEX tex_iQuality = 0;
INDEX lmp_iQuality = 0;
// A power-of-two exponent, not a size in pixels: 11 stands for a side of 2^11 = 2048.
// ReportTextureSettings clamps it to 5..15, which is 32 to 32768.
INDEX tex_iMaxSize = 11;
INDEX lmp_iMaxSize = 11;
// Subtracted from the max size exponent when the report works out the side: a max size of 11 with
// a base mip of 1 shows 2^10 = 1024.
INDEX tex_iBaseMip = 0;
INDEX lmp_iBaseMip = 0;
BOOL lmp_bAllowAnisotropy = 0;
INDEX tex_iReportAnomalies = 0;
FLOAT tex_fLowCoverageThreshold = 0.2f;
BOOL tex_bColorizeMipmaps = 0;
INDEX lmp_iRenderingMode = -1;
UBYTE gfx_ubAllowTextureUnits = 255;
BOOL gfx_bNoAlphaTesting = 0;
BOOL gfx_bNoAlphaBlending = 0;
BOOL gfx_bOutputGPUPrograms = 0;
BOOL gfx_bNoStaticGeometry = 0;
INDEX gfx_iWaitVSyncs = 0;
BOOL ogl_bForcePixelProgramPartialPrecision = 0;
BOOL d3d_bReferenceRasterizer = 0;
INDEX d3d_iRenderingDevice = 0;
BOOL d3d_bNoHardwareVertexProcessing = 0;
BOOL d3d_bForcePixelProgramPartialPrecision = 0;
INDEX d3d_ctCommonVertexBuffers = 4;
INDEX d3d_iCommonVertexBuffersSize = 1024;
BOOL efx_bFog = 1;
INDEX efx_iLensFlareQuality = 3;
BOOL gfx_bRenderParticles = 1;

// Makes gfxInfo stop after the resolution, API and adapter lines, and print nothing at all while
// the null back-end is current.
BOOL _gfx_bShortInfo = FALSE;

// Indexed by the number that the filtering hook returns, not by tex_iFiltering. The length 12 is
// repeated as the bound in ReportTextureSettings, so a new entry has to be counted there as well.
const char* const gfx_astrTexFilters[12] = {
    "Point-sampling",         "bilinear-nearest-none",    "nearest-bilinear-none",    "Bilinear",
    "Mipmap point-sampling",  "bilinear-nearest-nearest", "nearest-bilinear-nearest", "Mipmap bilinear",
    "nearest-nearest-linear", "Sharpen trilinear",        "nearest-bilinear-linear",  "Trilinear",
};

// The returned strings are literals, so the caller never frees them. ReportTextureSettings clamps
// its index to 0..3 first and therefore does not reach the "Unknown" case.
const char* gfxGetTextureQualityName(INDEX iQuality) {
  switch (iQuality) {
    case 0:
      return "Optimal";
    case 1:
      return "16-bits";
    case 2:
      return "32-bits";
    case 3:
      return "Compressed";
    default:
      return "Unknown";
  }
}

namespace {

// The last ramp's parameters. The whole set is compared: the key alone is the same for swapped
// red and blue biases (and swapped contrast and gamma), which would leave a stale ramp.
struct CGammaParams {
  // In the order gamma, brightness, contrast, red, green, blue, as gfuGammaCorrection packs them.
  // The struct is compared as raw bytes, so 0.0 and -0.0 count as different values and cause one
  // more upload.
  FLOAT gp_afValues[6];
  INDEX gp_iLevels;
};
// A computed key may happen to equal this start value. It is _bGammaSent that tells whether a ramp
// has gone out, so the two are reset together.
ULONG _ulGammaKey = 0xFFFFFFFFu;
BOOL _bGammaSent = FALSE;
CGammaParams _gpLast = {};
// Three runs of 256 entries: red from 0, green from 256, blue from 512. The back-end is handed a
// pointer to this array, and the next changed ramp overwrites it in place.
UWORD _auwGammaTable[768] = {};

// Restores the settings defined in this file and forgets the last gamma ramp. Settings that are
// declared below but defined elsewhere, such as gfx_iAntiAliasing, are not touched here;
// ResetGfxLayer handles that one.
void ResetGfxSettings() {
  gfx_iAPI = GFX_DEFAULT_API;
  gfx_bFullScreen = 1;
  gfx_pixResWidth = 1024;
  gfx_pixResHeight = 768;
  gfx_iRefreshRate = 0;
  gfx_bMaximized = 0;
  gfx_pixWinWidth = 640;
  gfx_pixWinHeight = 480;
  gfx_pixWinPosX = 0;
  gfx_pixWinPosY = 0;
  tex_iFiltering = 22;
  tex_iAnisotropy = 1;
  tex_fLODBias = 0.0f;
  tex_iQuality = 0;
  lmp_iQuality = 0;
  tex_iMaxSize = 11;
  lmp_iMaxSize = 11;
  tex_iBaseMip = 0;
  lmp_iBaseMip = 0;
  lmp_bAllowAnisotropy = 0;
  tex_iReportAnomalies = 0;
  tex_fLowCoverageThreshold = 0.2f;
  tex_bColorizeMipmaps = 0;
  lmp_iRenderingMode = -1;
  gfx_ubAllowTextureUnits = 255;
  gfx_bNoAlphaTesting = 0;
  gfx_bNoAlphaBlending = 0;
  gfx_bOutputGPUPrograms = 0;
  gfx_bNoStaticGeometry = 0;
  gfx_iWaitVSyncs = 0;
  ogl_bForcePixelProgramPartialPrecision = 0;
  d3d_bReferenceRasterizer = 0;
  d3d_iRenderingDevice = 0;
  d3d_bNoHardwareVertexProcessing = 0;
  d3d_bForcePixelProgramPartialPrecision = 0;
  d3d_ctCommonVertexBuffers = 4;
  d3d_iCommonVertexBuffersSize = 1024;
  efx_bFog = 1;
  efx_iLensFlareQuality = 3;
  gfx_bRenderParticles = 1;
  _gfx_bShortInfo = FALSE;
  _ulGammaKey = 0xFFFFFFFFu;
  _bGammaSent = FALSE;
  _gpLast = {};
  std::memset(_auwGammaTable, 0, sizeof(_auwGammaTable));
}
CResetHook _rhGfxSettings(&ResetGfxSettings);

// Settings declared with CONSOLE alone, such as gfx_bNoAlphaTesting or tex_bColorizeMipmaps, go
// without the persistent flag that most of their neighbours carry.
constexpr ULONG CONSOLE = DIF_CONSOLE;
constexpr ULONG CONSOLE_PERSISTENT = DIF_CONSOLE | DIF_PERSISTENT;
// A command without arguments and result needs no adapter.
void* Direct(void (*pfn)()) { return reinterpret_cast<void*>(pfn); }

// Copies the bit pattern instead of converting the number: 1.0f gives 0x3F800000, not 1. memcpy is
// the defined way to do this, while reading through a cast pointer would break the aliasing rules.
ULONG FloatBits(FLOAT f) {
  ULONG ul;
  std::memcpy(&ul, &f, 4);
  return ul;
}

// Both ends are included, and iMin must not exceed iMax.
INDEX ClampIndex(INDEX i, INDEX iMin, INDEX iMax) { return i < iMin ? iMin : i > iMax ? iMax : i; }

// Divides by 2^20 in double before narrowing, so large totals keep their precision until the last
// step. The reports pass pixel counts through it too, so one "Mpix" is 1048576 pixels, exactly a
// 1024 x 1024 image.
FLOAT MB(SQUAD sq) { return FLOAT(DOUBLE(sq) / 1048576.0); }

}  // namespace

// ---- Declaration ----

void mdDeclareGfxSettings() {
  // gfx_iAPI stands for the whole list: it is the first one declared, so finding it means that an
  // earlier call has already gone through here.
  if (mdFindDataByName("gfx_iAPI") != nullptr) {
    return;  // a second start-up in the same process
  }
  MD_SETTING(gfx_iAPI, "INDEX", CONSOLE_PERSISTENT, "gfxapi");
  MD_SETTING(gfx_bFullScreen, "BOOL", CONSOLE_PERSISTENT, "fullscreen");
  MD_SETTING(gfx_pixResWidth, "PIX", CONSOLE_PERSISTENT, "width");
  MD_SETTING(gfx_pixResHeight, "PIX", CONSOLE_PERSISTENT, "height");
  MD_SETTING(gfx_iRefreshRate, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_bMaximized, "BOOL", CONSOLE_PERSISTENT, "maximized");
  MD_SETTING(gfx_pixWinWidth, "PIX", CONSOLE_PERSISTENT, "winwidth");
  MD_SETTING(gfx_pixWinHeight, "PIX", CONSOLE_PERSISTENT, "winheight");
  MD_SETTING(gfx_pixWinPosX, "PIX", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_pixWinPosY, "PIX", CONSOLE_PERSISTENT, "");
  MD_SETTING(tex_iFiltering, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(tex_iAnisotropy, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(tex_fLODBias, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(tex_iQuality, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(lmp_iQuality, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(tex_iMaxSize, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(lmp_iMaxSize, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(tex_iBaseMip, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(lmp_iBaseMip, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(lmp_bAllowAnisotropy, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(tex_iReportAnomalies, "INDEX", CONSOLE, "");
  MD_SETTING(tex_fLowCoverageThreshold, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(tex_bColorizeMipmaps, "BOOL", CONSOLE, "");
  MD_SETTING(lmp_iRenderingMode, "INDEX", CONSOLE, "");
  MD_SETTING(gfx_ubAllowTextureUnits, "UBYTE", CONSOLE, "");
  MD_SETTING(gfx_bNoAlphaTesting, "BOOL", CONSOLE, "");
  MD_SETTING(gfx_bNoAlphaBlending, "BOOL", CONSOLE, "");
  MD_SETTING(gfx_bOutputGPUPrograms, "BOOL", CONSOLE, "");
  MD_SETTING(gfx_bNoStaticGeometry, "BOOL", CONSOLE, "");
  // This and several later entries name variables defined in other files, so their defaults and
  // resets have to be looked up there, not in the list above.
  MD_SETTING(gfx_iAntiAliasing, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_bHDRRendering, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_fSubPixelPrecision, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_iFinish, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_iWaitVSyncs, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_iMaxFPSActive, "INDEX", CONSOLE_PERSISTENT, "maxfps");
  MD_SETTING(gfx_iMaxFPSInactive, "INDEX", CONSOLE_PERSISTENT, "maxfpsinactive");
  MD_SETTING(gfx_ctMaxOcclusionQueries, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_bRelaxedOcclusionTest, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(ogl_bForcePixelProgramPartialPrecision, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(d3d_bReferenceRasterizer, "BOOL", CONSOLE, "");
  MD_SETTING(d3d_iRenderingDevice, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(d3d_bNoHardwareVertexProcessing, "BOOL", CONSOLE, "");
  MD_SETTING(d3d_bForcePixelProgramPartialPrecision, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(d3d_iMaxAllowedPixelProgramVersion, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(d3d_bForcePixelProgramVersion2, "BOOL", CONSOLE_PERSISTENT, "");
  MD_SETTING(d3d_ctCommonVertexBuffers, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(d3d_iCommonVertexBuffersSize, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(efx_bFog, "BOOL", CONSOLE, "");
  MD_SETTING(efx_iLensFlareQuality, "INDEX", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_bRenderParticles, "BOOL", CONSOLE, "Render particles");
  MD_SETTING(gfx_fBrightness, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_fContrast, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_fGamma, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_fRedBias, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_fGreenBias, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_fBlueBias, "FLOAT", CONSOLE_PERSISTENT, "");
  MD_SETTING(gfx_iLevels, "INDEX", CONSOLE_PERSISTENT, "");
  MD_FUNCTION(gfxInfo, "void", {}, 0, CONSOLE, "", Direct(&gfxInfo));
  MD_FUNCTION(texInfo, "void", {}, 0, CONSOLE, "", Direct(&texInfo));
}

// ---- Resolutions ----

CResolution* gfuListResolutions(INDEX& ctResolutions, INDEX iAPI, INDEX iAdapter) {
  // Static because the caller receives a pointer into it. The array is shared between calls and is
  // not the caller's to free.
  static CResolution _aresBuiltIn[3] = {{640, 480}, {800, 600}, {1024, 768}};
  if (iAPI == GFX_API_CURRENT) {
    iAPI = gfx_eCurrentAPI;
  }
  // Adapter 0 is read as "the current adapter", also when iAPI names an API other than the current
  // one. With the current adapter at -1 the range check below fails and the built-in list is
  // returned.
  if (iAdapter == 0) {
    iAdapter = gfx_iCurrentAdapter;
  }
  // Outside the records (or with no current adapter, -1 after a stop) there is no list to read.
  if (iAPI >= 0 && iAPI < GFX_API_RECORDS && iAdapter >= 0 && iAdapter < 4) {
    CGfxAdapter& ga = gfx_gaAPIs[iAPI].ga_agaAdapters[iAdapter];
    // A record without resolutions falls through to the built-in three, so the caller gets a count
    // of at least 1 on every path.
    if (ga.ga_ctResolutions > 0) {
      // Reports at most 50 entries, whatever count the record holds: 60 comes back as 50.
      ctResolutions = ga.ga_ctResolutions < 50 ? ga.ga_ctResolutions : 50;
      return ga.ga_aresResolutions;
    }
  }
  ctResolutions = 3;
  return _aresBuiltIn;
}

// ---- Gamma ----

void gfuGenerateGammaRampTable(FLOAT fGamma, FLOAT fBrightness, FLOAT fContrast, FLOAT fRedBias,
                               FLOAT fGreenBias, FLOAT fBlueBias, INDEX iLevels, UWORD* puwTable) {
  if (puwTable == nullptr) {
    return;
  }
  // The callers clamp the levels to 2..256; a 0 would divide by zero here.
  if (iLevels < 1) {
    iLevels = 1;
  }
  // Output steps are fStep apart. With iLevels 2, fStep is 32768 and fToLevels just under 2, so
  // inputs near 0, 0.5 and 1 round to steps 0, 1 and 2 and come out, at a bias of 1, as 0, 32768
  // and 65536. The last is cut to 65535 below, which leaves three distinct values, not two.
  const FLOAT fStep = 65536.0f / FLOAT(iLevels);
  const FLOAT fToLevels = 65535.0f / fStep;
  const FLOAT fFromLevels = fStep / 65535.0f;
  // The reciprocal makes a gamma above 1 brighten the middle tones: with gamma 2 an input of 0.25
  // becomes 0.5. The ends 0 and 1 stay where they are for any positive gamma.
  const FLOAT f1oGamma = 1.0f / fGamma;
  const FLOAT afBias[3] = {fRedBias, fGreenBias, fBlueBias};
  for (INDEX i = 0; i < 256; i++) {
    FLOAT fX = FLOAT(i) / 255.0f;
    if (fGamma != 1.0f) {
      fX = std::pow(fX, f1oGamma);
    }
    // Contrast scales around mid-grey and brightness is added afterwards, so brightness is not
    // itself scaled by contrast. With contrast 2 and brightness 0, an input of 0.25 lands on 0 and
    // 0.75 on 1; anything further out leaves the range and is only cut at the end.
    const FLOAT fY = ((fX - 0.5f) * fContrast + 0.5f + fBrightness) * fToLevels;
    // The rounding to whole steps happens here, before the colour biases, so all three channels
    // change step at the same input values.
    const FLOAT fZ = FLOAT(std::nearbyint(fY)) * fFromLevels;
    for (INDEX iColor = 0; iColor < 3; iColor++) {
      const FLOAT fValue = fZ * afBias[iColor] * 65535.0f;
      const DOUBLE dRounded = std::nearbyint(DOUBLE(fValue));
      // The clamp has to come before the cast: converting a double outside 0..65535 to a 16-bit
      // word is undefined in C++. Both ends are really reached, by high contrast at the bottom and
      // by the top step at the other end.
      puwTable[iColor * 256 + i] = UWORD(dRounded < 0.0 ? 0.0 : dRounded > 65535.0 ? 65535.0 : dRounded);
    }
  }
}

// gfxResetState calls this because the back-end starting next has not been given a ramp. The
// following gfuGammaCorrection then sends one even if its values equal the last. _gpLast can stay
// as it is, since it is not consulted while _bGammaSent is false.
void _gfxResetGammaKey() {
  _ulGammaKey = 0xFFFFFFFFu;
  _bGammaSent = FALSE;
}

// Builds the ramp and hands it to the back-end only when a value differs from the last call, so
// repeated calls with the same settings cost little more than a comparison.
void gfuGammaCorrection(FLOAT fGamma, FLOAT fBrightness, FLOAT fContrast, FLOAT fRedBias, FLOAT fGreenBias,
                        FLOAT fBlueBias, INDEX iLevels) {
  // Returns before the remembered values change, so a request made without ramp support does not
  // count as sent and goes through once the flag is set.
  if (!(gfx_ulFlags & GFXF_GAMMARAMP)) {
    return;
  }
  // The sums and differences are unsigned and may wrap, which is well defined. Different settings
  // can share a key, so it serves only as a quick first test and the byte comparison below
  // decides.
  const ULONG ulKey = (FloatBits(fBlueBias) - FloatBits(fGreenBias) + FloatBits(fRedBias)) ^
                      (FloatBits(fContrast) - FloatBits(fBrightness) + FloatBits(fGamma)) ^ ULONG(iLevels);
  CGammaParams gp = {};
  const FLOAT afValues[6] = {fGamma, fBrightness, fContrast, fRedBias, fGreenBias, fBlueBias};
  std::memcpy(gp.gp_afValues, afValues, sizeof(afValues));
  gp.gp_iLevels = iLevels;
  if (_bGammaSent && ulKey == _ulGammaKey && std::memcmp(&gp, &_gpLast, sizeof(gp)) == 0) {
    return;
  }
  // Recorded before the slot is looked at, so with an empty slot the same values do not rebuild
  // the table on each call either.
  _ulGammaKey = ulKey;
  _gpLast = gp;
  _bGammaSent = TRUE;
  gfuGenerateGammaRampTable(fGamma, fBrightness, fContrast, fRedBias, fGreenBias, fBlueBias, iLevels,
                            _auwGammaTable);
  // The one slot a back-end may leave empty.
  if (_gfxGammaRampTable != nullptr) {
    _gfxGammaRampTable(_auwGammaTable);
  }
}

// ---- Reports ----

namespace {

// A texture slot's bytes and pixels as the reports count them.
struct CTextureSizes {
  SQUAD ts_sqBytes;
  SQUAD ts_sqPixels;
};
// Gets the pixel count by asking for the size of the same texture in RGBA8 and dividing by its
// four bytes per pixel. The count thus covers the same mipmaps and cube faces as the byte size:
// 262144 bytes in RGBA8 give 65536 pixels.
CTextureSizes TextureSizes(const CTextureParams& tp) {
  const BOOL bMipmaps = (tp.tp_ubFlags & TPF_MIPMAPS) != 0;
  const BOOL bCube = (tp.tp_ubFlags & TPF_CUBEMAP) != 0;
  auto pfnCalcSize = gfx_gthTextures.gth_pfnCalcSize;
  // Without the size hook a texture is still counted in the reports, but adds no bytes or pixels.
  if (pfnCalcSize == nullptr) {
    return {0, 0};
  }
  const SQUAD sqBytes = pfnCalcSize(tp.tp_swWidth, tp.tp_swHeight, tp.tp_swDepth, bMipmaps, bCube,
                                    GfxColorFormat(tp.tp_ubFormat));
  const SQUAD sqPixelBytes =
      pfnCalcSize(tp.tp_swWidth, tp.tp_swHeight, tp.tp_swDepth, bMipmaps, bCube, GFX_RGBA8);
  return {sqBytes, sqPixelBytes / 4};
}

// Relies on the compressed formats lying side by side in the enum; a format inserted between the
// two ends would be counted as compressed.
BOOL IsCompressedFormat(INDEX iFormat) { return iFormat >= GFX_RGBc && iFormat <= GFX_RGBAc; }

// The names carry their own line break, so the caller's format string has none. Whatever is
// neither OpenGL nor Direct3D is called software; gfxInfo has returned earlier for the null
// back-end.
const char* APIName(GfxAPI eAPI) {
  return eAPI == GFX_API_OGL ? "OpenGL\n" : eAPI == GFX_API_D3D ? "Direct3D\n" : "Software Renderer\n";
}

}  // namespace

namespace {

// The texture units and what the back-end can do with textures.
void ReportTextures(BOOL bD3D, BOOL bOGL) {
  conInfoF("\n");
  conInfoF("Textures...\n");
  conInfoF("  Texture mapping units: %1\n", gfx_ctTextureUnits);
  // An anisotropy of 1, the load value, means plain filtering, so support starts at 2.
  if (gfx_iMaxTextureAnisotropy >= 2) {
    conInfoF("  Anisotropic filtering: %1 degrees supported\n", gfx_iMaxTextureAnisotropy);
  } else {
    conInfoF("  Anisotropic filtering: not supported\n");
  }
  if (gfx_fMaxTextureLODBias != 0.0f) {
    conInfoF("         LOD bias range: +/-%1 mips\n", strArg(gfx_fMaxTextureLODBias, ".1f"));
  } else {
    conInfoF("         LOD bias range: not supported\n");
  }
  conInfoF("    Non-power-of-2 size: %1 supported\n",
           (gfx_ulFlags & GFXF_NPOTTEXTURES) ? "fully" : "conditionally");
  const char* strCompression = "not supported";
  if (gfx_ulFlags & GFXF_COMPRESSION) {
    // The flag alone gives plain "supported". Direct3D adds its DXTC name at once, while OpenGL
    // names S3TC only if the back-end has also set that flag.
    strCompression = bD3D                                ? "supported (DXTC)"
                     : bOGL && (gfx_ulFlags & GFXF_S3TC) ? "supported (S3TC)"
                                                         : "supported";
  }
  conInfoF("    Texture compression: %1\n", strCompression);
  conInfoF("         Max dimensions:\n");
  conInfoF("          2D & cube-map: %1x%1\n", strArg(gfx_pixMaxTextureSize, "4"));
  conInfoF("            volume maps: %1x%1x%1\n", strArg(gfx_pixMaxVolumeTextureSize, "4"));
  conInfoF("\n");
}

// The texture settings in force (the sizes and qualities clamped as they are used).
void ReportTextureSettings() {
  conInfoF("Texture settings...\n");
  // The clamped values are written back, so running the report changes the settings themselves: a
  // tex_iMaxSize of 20 is 15 afterwards. The same goes for the qualities below.
  tex_iMaxSize = ClampIndex(tex_iMaxSize, 5, 15);
  lmp_iMaxSize = ClampIndex(lmp_iMaxSize, 5, 15);
  // The side 2^(max size - base mip) within a 32-bit size: a base mip above the max size
  // shows 1, a negative one at most 2^30.
  auto Side = [](INDEX iMaxSize, INDEX iBaseMip) {
    // Subtracting in 64 bits keeps an extreme base mip from overflowing. 11 - 1 gives 2^10 = 1024,
    // 11 - 12 is raised to shift 0 and shows 1, and the cap of 30 keeps the result positive in a
    // signed 32-bit word.
    const SQUAD sqShift = SQUAD(iMaxSize) - SQUAD(iBaseMip);
    return SLONG(1) << (sqShift < 0 ? 0 : sqShift > 30 ? 30 : sqShift);
  };
  CString strMaxSize = strPrintF("      Max size: %1 x %1", Side(tex_iMaxSize, tex_iBaseMip));
  if (lmp_iMaxSize != tex_iMaxSize) {
    strMaxSize += strPrintF(" (%1 x %1 for lightmaps)", Side(lmp_iMaxSize, lmp_iBaseMip));
  }
  conInfoF("%1\n", strMaxSize);
  tex_iQuality = ClampIndex(tex_iQuality, 0, 3);
  lmp_iQuality = ClampIndex(lmp_iQuality, 0, 3);
  conInfoF("       Quality: %1\n", gfxGetTextureQualityName(tex_iQuality));
  // The hook supplies the filter in force, whose name is printed beside the raw setting. A missing
  // hook or an index outside the table shows as entry 0, "Point-sampling".
  const SLONG slFilter =
      gfx_gmhMaterials.gmh_pfnUpdateFiltering != nullptr ? gfx_gmhMaterials.gmh_pfnUpdateFiltering() : 0;
  conInfoF("     Filtering: %1 (%2)\n", gfx_astrTexFilters[slFilter >= 0 && slFilter < 12 ? slFilter : 0],
           tex_iFiltering);
  if (tex_iAnisotropy >= 2) {
    conInfoF("    Anisotropy: %1 degrees\n", tex_iAnisotropy);
  } else {
    conInfoF("    Anisotropy: none\n");
  }
  if (tex_fLODBias != 0.0f) {
    conInfoF("      LOD bias: %1\n", strArg(tex_fLODBias, ".2f"));
  } else {
    conInfoF("      LOD bias: none\n");
  }
  conInfoF("\n");
}

// The textures in the slot table, compressed and not.
void ReportTextureObjects() {
  SQUAD asqCount[2] = {0, 0}, asqBytes[2] = {0, 0}, asqPixels[2] = {0, 0};  // [0] compressed
  for (INDEX i = 0; i < _gfx_atpTextures.Count(); i++) {
    const CTextureParams& tp = _gfx_atpTextures[i];
    // An API id of 0 marks a slot that holds no texture; texInfo skips by the same test, so both
    // reports count the same textures.
    if (tp.tp_ulAPIID == 0) continue;
    const CTextureSizes ts = TextureSizes(tp);
    const INDEX iKind = IsCompressedFormat(tp.tp_ubFormat) ? 0 : 1;
    asqCount[iKind]++;
    asqBytes[iKind] += ts.ts_sqBytes;
    asqPixels[iKind] += ts.ts_sqPixels;
  }
  conInfoF("Texture objects... \n");
  conInfoF("    Compressed: %1 (%2 MB in %3 Mpix)\n", strArg(asqCount[0], "4"),
           strArg(MB(asqBytes[0]), "5.1f"), strArg(MB(asqPixels[0]), "5.1f"));
  conInfoF("  Uncompressed: %1 (%2 MB in %3 Mpix)\n", strArg(asqCount[1], "4"),
           strArg(MB(asqBytes[1]), "5.1f"), strArg(MB(asqPixels[1]), "5.1f"));
  conInfoF("\n");
}

// Points, lines, waiting, queries and anti-aliasing.
void ReportMisc() {
  conInfoF("Misc...\n");
  conInfoF("  Max point size: %1\n", gfx_fMaxPointSize);
  conInfoF("  Max line width: %1\n", gfx_fMaxLineWidth);
  conInfoF("  Wait for VSync: %1\n", gfx_iWaitVSyncs > 0 ? "yes" : "no");
  conInfoF("    Wait for GPU: %1", gfx_iFinish == 1   ? "before rendering\n"
                                   : gfx_iFinish == 2 ? "after swap\n"
                                   : gfx_iFinish == 3 ? "before swap\n"
                                                      : "disabled\n");
  conInfoF(" Occlusion query: %1supported\n", (gfx_ulFlags & GFXF_OCCLUSIONQUERIES) ? "" : "not ");
  conInfoF("     Event query: %1supported\n", (gfx_ulFlags & GFXF_EVENTQUERIES) ? "" : "not ");
  // One sample per pixel is the load value and means no anti-aliasing.
  if (gfx_ctAntiAliasingSamples >= 2) {
    conInfoF("   Anti-aliasing: enabled (%1 samples)\n", gfx_ctAntiAliasingSamples);
  } else {
    conInfoF("   Anti-aliasing: disabled\n");
  }
  conInfoF("      Sub-pixels: %1\n", strArg(gfx_fSubPixelPrecision, ".1"));
}

// Program versions and precision, and the programs in the slot table.
void ReportShaders(BOOL bD3D, BOOL bOGL) {
  conInfoF("Shaders...\n");
  // Versions are stored as major times ten plus minor, so 14 prints as 1.4 and 30 as 3.0.
  conInfoF("  Vertex program version: %1.%2%3\n", gfx_iVertexProgramVersion / 10,
           gfx_iVertexProgramVersion % 10,
           bD3D && !(gfx_ulFlags & GFXF_HWVERTEXPROCESSING) ? " (software)" : "");
  CString strUsing;
  // Shown only where Direct3D offers 2.0 or more but the limit lies below it: a version of 30 with
  // a limit of 14 prints "3.0 (using 1.4)". Otherwise the string stays empty and adds nothing to
  // the line.
  if (bD3D && gfx_iPixelProgramVersion >= 20 && gfx_iMaxAllowedPixProgVer < 20) {
    strUsing = strPrintF(" (using %1.%2)", gfx_iMaxAllowedPixProgVer / 10, gfx_iMaxAllowedPixProgVer % 10);
  }
  conInfoF("   Pixel program version: %1.%2%3\n", gfx_iPixelProgramVersion / 10,
           gfx_iPixelProgramVersion % 10, strUsing);
  // Stays "low" for the software back-end, since neither branch below applies to it.
  const char* strPrecision = "low";
  if (bD3D) {
    strPrecision = gfx_iPixelProgramVersion < 20            ? "fixed"
                   : d3d_bForcePixelProgramPartialPrecision ? "partial"
                                                            : "optimal";
  } else if (bOGL) {
    // On OpenGL the setting is not enough: partial precision is reported only when the back-end
    // has the matching flag too.
    strPrecision = ogl_bForcePixelProgramPartialPrecision && (gfx_ulFlags & GFXF_OGLPARTIALPRECISION)
                       ? "partial"
                       : "optimal";
  }
  conInfoF(" Pixel program precision: %1\n", strPrecision);
  INDEX ctVertexPrograms = 0, ctPixelPrograms = 0;
  for (INDEX i = 0; i < _gfx_avppPrograms.Count(); i++) {
    const VexPixProgram& vpp = _gfx_avppPrograms[i];
    // A zero first word marks an unused slot; the kind of a used one is read from a flag in the
    // third word.
    if (vpp.vpp_aulWords[0] == 0) continue;
    ((vpp.vpp_aulWords[2] & VPP_PIXELPROGRAM) ? ctPixelPrograms : ctVertexPrograms)++;
  }
  conInfoF(" Vertex programs created: %1\n", ctVertexPrograms);
  conInfoF("  Pixel programs created: %1\n", ctPixelPrograms);
  conInfoF("\n");
}

// Static geometry, skinning and the buffers in the slot table.
void ReportGeometry(BOOL bD3D, BOOL bOGL) {
  conInfoF("Geometry...\n");
  const BOOL bStaticGeometry =
      (bOGL && (gfx_ulFlags & GFXF_OGLSTATICGEOMETRY)) || (bD3D && (gfx_ulFlags & GFXF_D3DSTATICGEOMETRY));
  // Missing support is tested first, so gfx_bNoStaticGeometry shows as "disabled" only where the
  // feature exists.
  conInfoF("   GPU video memory usage: %1\n", !bStaticGeometry        ? "not supported"
                                              : gfx_bNoStaticGeometry ? "disabled"
                                                                      : "enabled");
  CString strSkinning;
  INDEX ctMaxWeights = 0;
  // Direct3D without hardware vertex processing is settled here and the skinning query is not
  // called. In the other cases a null query and one that answers no both read "disabled".
  if (bD3D && !(gfx_ulFlags & GFXF_HWVERTEXPROCESSING)) {
    strSkinning = "not supported";
  } else if (gfx_pfnHardwareSkinning != nullptr && gfx_pfnHardwareSkinning(ctMaxWeights)) {
    strSkinning = strPrintF("enabled (%1 weight%2)", ctMaxWeights, ctMaxWeights > 1 ? "s" : "");
  } else {
    strSkinning = "disabled";
  }
  conInfoF("  GPU (hardware) skinning: %1\n", strSkinning);
  SQUAD asqBuffers[2] = {0, 0}, asqBufferBytes[2] = {0, 0};  // [0] vertex, [1] index
  for (INDEX i = 0; i < _gfx_avbVertexBuffers.Count(); i++) {
    const VertexBuffer& vb = _gfx_avbVertexBuffers[i];
    // Slots without a positive size hold no buffer and would inflate the counts.
    if (vb.vb_slSize <= 0) continue;
    const INDEX iKind = vb.IsIndexBuffer() ? 1 : 0;
    asqBuffers[iKind]++;
    asqBufferBytes[iKind] += vb.vb_slSize;
  }
  conInfoF("   Vertex buffers created: %1 (%2 MB)\n", strArg(asqBuffers[0], "3"),
           strArg(MB(asqBufferBytes[0]), "4.1f"));
  conInfoF("    Index buffers created: %1 (%2 MB)\n", strArg(asqBuffers[1], "3"),
           strArg(MB(asqBufferBytes[1]), "4.1f"));
  conInfoF("\n");
}

}  // namespace

// Prints the window, API and adapter lines first and, unless the short form is asked for, the
// detailed sections after them. Those sections are not pure output: the texture settings are
// clamped in place on the way.
void gfxInfo() {
  if (gfx_eCurrentAPI == GFX_API_NULL) {
    if (!_gfx_bShortInfo) {
      conInfoF("%1", strTranslate("ZIZAGFXLibrary.UsingDummyWrapper=\nUsing dummy GfxWrapper.\n\n"));
    }
    return;
  }
  const GfxAPI eAPI = gfx_eCurrentAPI;
  const BOOL bD3D = eAPI == GFX_API_D3D;
  const BOOL bOGL = eAPI == GFX_API_OGL;

  conInfoF("\n");
  const CTRect rect = wndGetWindowClientRect(wndGetWorkbench());
  conInfoF("%1: %2 x %3\n", (gfx_ulFlags & GFXF_FULLSCREEN) ? "  Resolution" : "      Window",
           rect.right - rect.left, rect.bottom - rect.top);
  conInfoF("Graphics API: %1", APIName(eAPI));
  // An empty record to bind the reference to when the adapter index is outside 0..3, such as -1.
  // Vendor, renderer and version then print as blank. Static, so that it is built once and
  // outlives the reference.
  static const CGfxAdapter _gaNone;
  const CGfxAdapter& ga =
      eAPI >= 0 && eAPI < GFX_API_RECORDS && gfx_iCurrentAdapter >= 0 && gfx_iCurrentAdapter < 4
          ? gfx_gaAPIs[eAPI].ga_agaAdapters[gfx_iCurrentAdapter]
          : _gaNone;
  conInfoF("      Vendor: %1\n", ga.ga_strVendor);
  conInfoF("    Renderer: %1\n", ga.ga_strRenderer);
  conInfoF("     Version: %1\n", ga.ga_strVersion);
  if (_gfx_bShortInfo) {
    return;
  }
  ReportTextures(bD3D, bOGL);
  ReportTextureSettings();
  ReportTextureObjects();
  ReportMisc();
  ReportShaders(bD3D, bOGL);
  ReportGeometry(bD3D, bOGL);
}

// Goes through the texture slots once and files each used one under its kind, its size class and
// its format, then prints the three groupings. Each texture therefore appears once under kind and
// once under dimension.
void texInfo() {
  SQUAD asqKind[2][3] = {};     // [0] 2D, [1] cube: count, bytes, pixels
  SQUAD asqClass[4][3] = {};    // sides up to 256, 512, 1024, 2048 and above
  SQUAD asqFormat[13][2] = {};  // formats 220..232: count, bytes
  for (INDEX i = 0; i < _gfx_atpTextures.Count(); i++) {
    const CTextureParams& tp = _gfx_atpTextures[i];
    if (tp.tp_ulAPIID == 0) continue;
    const CTextureSizes ts = TextureSizes(tp);
    const INDEX iKind = (tp.tp_ubFlags & TPF_CUBEMAP) ? 1 : 0;
    asqKind[iKind][0]++;
    asqKind[iKind][1] += ts.ts_sqBytes;
    asqKind[iKind][2] += ts.ts_sqPixels;
    // c = ceil(log2(area)) in integers; an empty slot (area 0) goes to the smallest class.
    const SQUAD sqArea = SQUAD(tp.tp_swWidth) * SQUAD(tp.tp_swHeight);
    // Classes go by area, not by the longer side. 256 x 256 is 2^16, and 16 / 2 - 8 gives class 0;
    // 512 x 512 gives 1, and 4096 x 4096 gives 4, clamped to 3. A 1024 x 256 texture has the area
    // of 512 x 512 and is counted there. The division drops the remainder, so 300 x 300 (rounded
    // up to 2^17) stays in class 0.
    INDEX iLog = 0;
    while (sqArea > 0 && (SQUAD(1) << iLog) < sqArea) iLog++;
    const INDEX iClass = sqArea > 0 ? ClampIndex(iLog / 2 - 8, 0, 3) : 0;
    asqClass[iClass][0]++;
    asqClass[iClass][1] += ts.ts_sqBytes;
    asqClass[iClass][2] += ts.ts_sqPixels;
    // Formats outside the table are counted by kind and size only.
    const INDEX iFormat = INDEX(tp.tp_ubFormat) - GFX_RGB8;
    if (iFormat >= 0 && iFormat < 13) {
      asqFormat[iFormat][0]++;
      asqFormat[iFormat][1] += ts.ts_sqBytes;
    }
  }
  // Expects the three totals in the order count, bytes, pixels that the loop above fills in.
  auto Line = [](const char* strLabel, const SQUAD* asq) {
    conInfoF("%1: %2 (%3 MB, %4 Mpix)\n", strLabel, strArg(asq[0], "4"), strArg(MB(asq[1]), "5.1"),
             strArg(MB(asq[2]), "5.1"));
  };
  conInfoF("\nTextures report...\n");
  Line("     2D", asqKind[0]);
  Line("  Cubes", asqKind[1]);
  conInfoF("(by dimension)\n");
  Line("  <=256", asqClass[0]);
  Line("    512", asqClass[1]);
  Line("   1024", asqClass[2]);
  Line(" >=2048", asqClass[3]);
  conInfoF("(by format)\n");
  // Lists ten of the thirteen counted formats, so the format lines may add up to less than the
  // totals by kind.
  static const struct {
    const char* strLabel;
    INDEX iFormat;
  } _afl[] = {
      {"  32b-O", GFX_RGB8},  {"  32b-T", GFX_RGBA8}, {"  16b-O", GFX_RGB5}, {"  16b-T", GFX_RGBA4},
      {" 16b-gT", GFX_LA8},   {"  8b-gO", GFX_L8},    {"  8b-gA", GFX_A8},   {"  4b-cO", GFX_RGBc},
      {"  8b-cT", GFX_RGBcA}, {"  8b-cA", GFX_RGBAc},
  };
  for (const auto& fl : _afl) {
    // There is no range check here: a format added to the list must lie within the thirteen
    // starting at GFX_RGB8.
    const SQUAD* asq = asqFormat[fl.iFormat - GFX_RGB8];
    conInfoF("%1: %2 (%3 MB)\n", fl.strLabel, strArg(asq[0], "4"), strArg(MB(asq[1]), "5.1"));
  }
  conInfoF("\n");
}

}  // namespace DrovaneEngine
