// Display modes: the start and stop of a back-end with the resources every frame relies on,
// the desktop report, and what back-ends use of the display: the full-screen mode switch, the
// output window, the gamma ramp and the list of modes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "Core/Service.h"
#include "Core/Translate.h"
#include "Core/Window.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "graphics/VertexBuffer.h"
#include "graphics/MaterialsHooks.h"
#include "materials/Shader.h"
#include "materials/Texture.h"
#include "platform/Display.h"
#include "platform/X11Display.h"

namespace DrovaneEngine {

// Starts and stops a rendering back-end together with the built-in textures, unit cube buffers and
// common canvas that go with it, and gives back-ends a mode switch, an output window, a gamma ramp
// and a list of sizes. gfxStartDisplayMode_t loads and starts the back-end, wraps its canvas, then
// builds the resources in order of need; gfxStopDisplayMode goes back down and leaves the
// do-nothing back-end installed. A non-null _gfx_pwcCommon marks a running mode. The window
// functions remember in three statics what they changed on the desktop, and cdsCloseOutputWindow
// undoes it from them.
constinit CGfxMaterialsHooks gfx_gmhMaterials = {};

// Handles are 0 while no mode runs. A handle added here also belongs in the lists of
// ReleaseDisplayModeResources and ResetDisplayMode, or it keeps a stale value after a stop or a
// reset.
SLONG gfx_hWhiteTexture = 0;
SLONG gfx_hBlackTexture = 0;
SLONG gfx_hGrayTexture = 0;
SLONG gfx_hNormalTexture = 0;
SLONG gfx_hTranslucentTex = 0;
SLONG gfx_hColorTexture = 0;
SLONG gfx_hCheckerTexture = 0;
SLONG gfx_hLinePatternTexture = 0;
SLONG gfx_hWhiteCubeMap = 0;
SLONG gfx_hNormalCubeMap = 0;
SLONG gfx_hCircleTexture = 0;
SLONG gfx_hUnitCubeVertices = 0;
SLONG gfx_hUnitCubeIndices = 0;
BOOL gfx_bDeferredSwapping = FALSE;
FLOAT _gfx_f1oMaxAllowedFPS = 0.0f;

namespace {

// Makes the first start log the desktop and later ones stay silent, until ResetDisplayMode sets it
// again.
BOOL _bDesktopNotReported = TRUE;

constexpr const char* GROUP_GFX = "Group.GFX";

// The corner number tells the signs: 4 set means x is +0.5, 2 set means y is -0.5, 1 set means z
// is -0.5. Corner 5 = 4 + 1 is thus (0.5, 0.5, -0.5).
const FLOAT _afUnitCubeVertices[8 * 3] = {-0.5f, 0.5f,  0.5f,  -0.5f, 0.5f, -0.5f, -0.5f, -0.5f,
                                          0.5f,  -0.5f, -0.5f, -0.5f, 0.5f, 0.5f,  0.5f,  0.5f,
                                          0.5f,  -0.5f, 0.5f,  -0.5f, 0.5f, 0.5f,  -0.5f, -0.5f};
// Six indices a face, in the order -x, +x, +z, -z, +y, -y. Each triangle runs counter-clockwise
// seen from outside in right-handed axes: 1, 3, 0 has its normal along -x. Reordering indices
// would turn faces inside out for culling.
const UWORD _auwUnitCubeIndices[36] = {1, 3, 0, 0, 3, 2, 6, 7, 4, 4, 7, 5, 2, 6, 0, 0, 6, 4,
                                       7, 3, 5, 5, 3, 1, 0, 4, 1, 1, 4, 5, 3, 7, 2, 2, 7, 6};
// Ties the arrays to the literal sizes 96 and 72 that gfxStartDisplayMode_t passes when it creates
// the buffers.
static_assert(sizeof(_afUnitCubeVertices) == 96 && sizeof(_auwUnitCubeIndices) == 72);

void ReportDesktop() {
  CPlatformDesktopInfo pdi;
  plfGetDesktopInfo(pdi);
  conLogF(strTranslate("ZIZAGFXWrapper.DesktopSettings=\nDesktop settings:\n"));
  conLogF(strTranslate("ZIZAGFXWrapper.ColorDepth=  Color depth: %1-bit\n"),
          pdi.pdi_slPlanes * pdi.pdi_slBitsPerPixel);
  conLogF(strTranslate("ZIZAGFXWrapper.DesktopResolution=  Desktop resolution: %1 x %2\n"),
          pdi.pdi_slScreenWidth, pdi.pdi_slScreenHeight);
  conLogF(strTranslate("ZIZAGFXWrapper.VirtualScreen=  Virtual screen: %1 x %2\n"), pdi.pdi_slVirtualWidth,
          pdi.pdi_slVirtualHeight);
  conLogF(strTranslate("ZIZAGFXWrapper.MonitorsAttached=  Monitors attached: %1\n"), pdi.pdi_slMonitors);
}

SLONG CreateTexture(SLONG slWidth, SLONG slHeight, SLONG slDepth, GfxColorFormat eFormat) {
  return _gfxCreateTexture(slWidth, slHeight, slDepth, 0, eFormat);
}

// The source is packed 32-bit words with alpha in the top byte, whatever format the texture was
// created with. A cube map takes one call per face; plain textures pass face 0.
void UploadPixels(SLONG hTexture, const ULONG* pulPixels, SLONG iFace) {
  _gfxUploadTexture(hTexture, reinterpret_cast<const UBYTE*>(pulPixels), GFX_RGBA8, 0, 15, iFace, iFace);
}

void CreateBuiltinTextures() {
  static const ULONG ulWhite = 0xFFFFFFFFu;
  static const ULONG ulBlack = 0xFF000000u;
  static const ULONG ulGray = 0xFF808080u;
  // Read as 0..255 mapped to -1..1, this is x and y close to 0 and z = 1, a normal that points
  // straight out of the surface.
  static const ULONG ulNormal = 0xFF8080FFu;
  static const ULONG ulTranslucent = 0x00808080u;
  static const ULONG aulChecker[4] = {0xFFFF0000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u};
  gfx_hWhiteTexture = CreateTexture(1, 1, 1, GFX_RGB8);
  gfx_hBlackTexture = CreateTexture(1, 1, 1, GFX_RGB8);
  gfx_hGrayTexture = CreateTexture(1, 1, 1, GFX_RGB8);
  gfx_hNormalTexture = CreateTexture(1, 1, 1, GFX_RGB8);
  gfx_hTranslucentTex = CreateTexture(1, 1, 1, GFX_RGBA8);
  gfx_hColorTexture = CreateTexture(1, 1, 1, GFX_RGBA8);
  gfx_hCheckerTexture = CreateTexture(2, 2, 1, GFX_RGB8);
  gfx_hLinePatternTexture = CreateTexture(32, 1, 1, GFX_LA8);
  _gfuForgetLinePattern();  // the new texture holds no pattern yet
  UploadPixels(gfx_hNormalTexture, &ulNormal, 0);
  UploadPixels(gfx_hWhiteTexture, &ulWhite, 0);
  UploadPixels(gfx_hBlackTexture, &ulBlack, 0);
  UploadPixels(gfx_hGrayTexture, &ulGray, 0);
  UploadPixels(gfx_hTranslucentTex, &ulTranslucent, 0);
  UploadPixels(gfx_hCheckerTexture, aulChecker, 0);

  gfx_hWhiteCubeMap = CreateTexture(1, 0, 0, GFX_RGB8);
  for (SLONG iFace = 0; iFace < 6; iFace++) {
    UploadPixels(gfx_hWhiteCubeMap, &ulWhite, iFace);
  }
  gfx_hNormalCubeMap = gfuGenerateNormalizationCubeMap(64);

  // The circle: level 255 at the centre falling to 0 at distance 31.5 from (31.5, 31.5).
  gfx_hCircleTexture = CreateTexture(64, 64, 1, GFX_L8);
  // If the allocation fails, the start goes on: the circle texture then exists but gets no pixels.
  ULONG* pulCircle = static_cast<ULONG*>(memMAlloc(64 * 64 * 4));
  if (pulCircle != nullptr) {
    // 992.25 is 31.5 squared, so the loop works on squared distances and needs no square root.
    const FLOAT fInvRadius2 = 1.0f / 992.25f;
    for (INDEX y = 0; y < 64; y++) {
      for (INDEX x = 0; x < 64; x++) {
        const FLOAT fDY = FLOAT(y) - 31.5f;
        const FLOAT fDX = FLOAT(x) - 31.5f;
        const FLOAT fD = fDY * fDY + fDX * fDX;
        // The corners lie at squared distance 1984.5, which would make fV negative, and a negative
        // float does not convert to ULONG. The clamp gives them level 0.
        const FLOAT fM = fD < 992.25f ? fD : 992.25f;
        // Pixel (16, 31) is (-15.5, -0.5) from the centre: fD = 240.5, fV = 0.758 and the level is
        // 193.
        const FLOAT fV = 1.0f - fM * fInvRadius2;
        const ULONG ulLevel = ULONG(std::nearbyint(fV * 255.0f));  // ties to even
        // The multiplication copies the level into red, green and blue: 193 is 0xC1 and gives
        // 0xFFC1C1C1.
        pulCircle[y * 64 + x] = 0xFF000000u + ulLevel * 0x010101u;
      }
    }
    UploadPixels(gfx_hCircleTexture, pulCircle, 0);
    memFree(pulCircle);
  }
}

// Frees what a start made (the common canvas among it), whichever back-end is installed.
void ReleaseDisplayModeResources() {
  // Saved draw ports and matrices end with the mode. A pop that comes later finds the stack empty
  // and leaves no draw port current.
  gfxClearDrawPortStack();
  gfxShutdownOcclusionQueries();
  gfuDeleteSimpleShaders();
  gfxDeleteVertexBuffer(gfx_hUnitCubeVertices);
  gfxDeleteVertexBuffer(gfx_hUnitCubeIndices);
  gfx_hUnitCubeVertices = 0;
  gfx_hUnitCubeIndices = 0;
  for (SLONG* ph : {&gfx_hWhiteTexture, &gfx_hBlackTexture, &gfx_hGrayTexture, &gfx_hTranslucentTex,
                    &gfx_hNormalTexture, &gfx_hColorTexture, &gfx_hCheckerTexture, &gfx_hCircleTexture,
                    &gfx_hNormalCubeMap, &gfx_hWhiteCubeMap, &gfx_hLinePatternTexture}) {
    _gfxDeleteTexture(*ph);
    *ph = 0;
  }
  _gfxClearHDRActive();
  _gfxDeleteSubPixelCanvas();
  // Both pointers are cleared together, since the window canvas was built around _gfx_pcaCommon.
  // The null tells the next start that there is nothing to stop.
  if (_gfx_pwcCommon != nullptr) {
    delete _gfx_pwcCommon;
    _gfx_pwcCommon = nullptr;
    _gfx_pcaCommon = nullptr;
  }
}

}  // namespace

// Throws when the back-end cannot be loaded or started; the do-nothing back-end is then installed
// and no common canvas exists. sl1 to sl3 go to the back-end's start untouched.
void gfxStartDisplayMode_t(GfxAPI eAPI, SLONG pixWidth, SLONG pixHeight, SLONG sl1, SLONG sl2, SLONG sl3) {
  // A display mode that is still running is stopped first, by the back-end that made it, so a
  // second start never overwrites (and leaks) the common canvas and the rest.
  if (_gfx_pwcCommon != nullptr) {
    gfxStopDisplayMode();
  }
  if (_bDesktopNotReported) {
    ReportDesktop();
    _bDesktopNotReported = FALSE;
  }
  // The services of the group are taken down before the back-end changes and raised to 10 only
  // once textures, buffers and simple shaders exist.
  svcChangeRunLevel(GROUP_GFX, -1);
  if (eAPI == GFX_API_CURRENT) {
    eAPI = gfx_eCurrentAPI;
  }
  gfxResetState();
  gfx_iAntiAliasing = gfx_iAntiAliasing < 0 ? 0 : gfx_iAntiAliasing > 4 ? 4 : gfx_iAntiAliasing;
  // One sample holds unless the back-end's start writes another count; the loop after the start
  // derives the setting from this value.
  gfx_ctAntiAliasingSamples = 1;

  try {
    gfxLoadAPIModule(eAPI);
    _gfxStartup_t(pixWidth, pixHeight, sl1, sl2, sl3);
  } catch (const CException& ex) {
    // The text is kept while the do-nothing back-end replaces the failed one, and is thrown on
    // afterwards, so the caller finds a back-end installed when it catches the error.
    const CString strDescription = ex.GetDescription();
    try {
      gfxLoadAPIModule(GFX_API_NULL);
    } catch (const CException&) {
      // The do-nothing back-end loads no module and cannot fail.
    }
    ThrowF_t("GfxAPI error: %1", strDescription.c_str());
  }

  gfx_iMaxAllowedPixProgVer = gfxGetMaxPixelProgramVersion();
  INDEX iAntiAliasing = 0;
  // Finds the smallest power of two that reaches the sample count: 4 samples give 2, 6 give 3, 1
  // gives 0. The bound of 31 keeps the shift within a signed 32-bit value.
  while (iAntiAliasing < 31 && (INDEX(1) << iAntiAliasing) < gfx_ctAntiAliasingSamples) {
    iAntiAliasing++;
  }
  gfx_iAntiAliasing = iAntiAliasing;

  CWindowCanvas* pwc = new CWindowCanvas;
  pwc->cv_pcaCanvas = _gfx_pcaCommon;
  pwc->cv_pixWidth = pixWidth;
  pwc->cv_pixHeight = pixHeight;
  // The back-end's output window, when it has one on a display: resizing the window then
  // reshapes the common canvas through gfxResizeWindowCanvas.
  pwc->wc_pwndWindow = cdsGetOutputWindow();
  // The canvas size has to be set before this, because the CDrawPort constructor copies it into
  // its rectangles.
  pwc->cv_pdpDrawPort = new CDrawPort(pwc);
  _gfx_pwcCommon = pwc;

  gfx_bDeferredSwapping = FALSE;
  _gfx_f1oMaxAllowedFPS = 0.0f;

  // From here each step may use the ones before it, and gfxStopDisplayMode undoes the last ones in
  // reverse: shader hook, geometry, texture hook, services. A new step needs its counterpart at
  // the mirrored place.
  CreateBuiltinTextures();
  gfx_hUnitCubeVertices = gfxCreateVertexBuffer(96, GFX_STATIC, _afUnitCubeVertices);
  gfx_hUnitCubeIndices = gfxCreateIndexBuffer(72, GFX_STATIC, GFX_UWORD, _auwUnitCubeIndices);
  gfuCreateSimpleShaders();
  gfxStartupOcclusionQueries();
  svcChangeRunLevel(GROUP_GFX, 10);
  gfxCallMaterialsHook(gfx_gmhMaterials.gmh_pfnStartTextures);
  gfxStartupGeometry();
  gfxCallMaterialsHook(gfx_gmhMaterials.gmh_pfnStartShaders);
}

// The hooks, the geometry shutdown and the run level change take place even when no mode runs,
// since the early return comes after them.
void gfxStopDisplayMode() {
  gfxCallMaterialsHook(gfx_gmhMaterials.gmh_pfnStopShaders);
  gfxShutdownGeometry();
  gfxCallMaterialsHook(gfx_gmhMaterials.gmh_pfnStopTextures);
  svcChangeRunLevel(GROUP_GFX, -1);
  // With the do-nothing back-end there is nothing to stop, unless a start on it made the
  // common canvas and the rest: that is freed all the same.
  if (gfx_eCurrentAPI == GFX_API_NULL && _gfx_pwcCommon == nullptr) {
    return;
  }
  // Resources are deleted while the back-end that made them is still up; only then is it shut down
  // and replaced.
  ReleaseDisplayModeResources();
  _gfxShutdown();
  try {
    gfxLoadAPIModule(GFX_API_NULL);
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
  }
  gfx_iCurrentAdapter = -1;
  _gfxFreeSlotTables();
}

// A full stop and start, so the built-in textures and buffers are made anew and handles copied
// earlier are stale. If the start throws, the former mode does not come back.
void gfuChangeDisplayMode_t(GfxAPI eAPI, SLONG pixWidth, SLONG pixHeight) {
  gfxStopDisplayMode();
  gfxStartDisplayMode_t(eAPI, pixWidth, pixHeight, 0, 0, 0);
}

// ---- The desktop mode switch ----

namespace {
// Returns a literal or a pointer into achNumber, so the result must not outlive the caller's
// array. The longest 32-bit number takes 12 characters with its terminator.
const char* DisplayChangeName(SLONG slResult, char (&achNumber)[16]) {
  switch (slResult) {
    case PLF_DISP_CHANGE_RESTART:
      return "DISP_CHANGE_RESTART";
    case PLF_DISP_CHANGE_BADPARAM:
      return "DISP_CHANGE_BADPARAM";
    case PLF_DISP_CHANGE_BADFLAGS:
      return "DISP_CHANGE_BADFLAGS";
    case PLF_DISP_CHANGE_NOTUPDATED:
      return "DISP_CHANGE_NOTUPDATED";
    case PLF_DISP_CHANGE_BADMODE:
      return "DISP_CHANGE_BADMODE";
    case PLF_DISP_CHANGE_FAILED:
      return "DISP_CHANGE_FAILED";
    default:
      std::snprintf(achNumber, sizeof(achNumber), "%d", int(slResult));
      return achNumber;
  }
}
}  // namespace

// Makes up to three attempts: as asked, then without the refresh rate, then with the neighbouring
// colour depth. A depth other than 16 or 32 is not requested at all, which also rules out the
// third attempt.
BOOL cdsSetMode(SLONG pixWidth, SLONG pixHeight, SLONG slBitsPerPixel, SLONG slRefreshRate) {
  CPlatformDisplayMode pdm;
  pdm.pdm_ulWidth = ULONG(pixWidth);
  pdm.pdm_ulHeight = ULONG(pixHeight);
  pdm.pdm_ulDisplayFlags = 4;
  pdm.pdm_ulFields = PLF_DM_PELSWIDTH | PLF_DM_PELSHEIGHT | PLF_DM_DISPLAYFLAGS;
  if (slRefreshRate > 0) {
    pdm.pdm_ulFields |= PLF_DM_DISPLAYFREQUENCY;
    pdm.pdm_ulDisplayFrequency = ULONG(slRefreshRate);
  }
  ULONG ulFallbackBits = 0;
  if (slBitsPerPixel == 16 || slBitsPerPixel == 32) {
    pdm.pdm_ulBitsPerPel = ULONG(slBitsPerPixel);
    // Some displays count only the colour bits: 32 falls back to 24, and 16 to 15.
    ulFallbackBits = slBitsPerPixel == 16 ? 15 : 24;
    pdm.pdm_ulFields |= PLF_DM_BITSPERPEL;
  }
  SLONG slResult = plfChangeDisplaySettings(&pdm, PLF_CDS_FULLSCREEN);
  if (slResult == PLF_DISP_CHANGE_SUCCESSFUL) {
    return TRUE;
  }
  if (slRefreshRate != 0) {
    // The frequency field stays requested but holds 0, and remains so for the depth attempt below.
    // The warning is logged whether or not this retry succeeds.
    pdm.pdm_ulDisplayFrequency = 0;
    slResult = plfChangeDisplaySettings(&pdm, PLF_CDS_FULLSCREEN);
    conWarningF(strTranslate("ZIZAAdapter.CDSWarning=CDS: %1 Hz refresh rate is not supported.\n"),
                slRefreshRate);
  }
  if (slResult != PLF_DISP_CHANGE_SUCCESSFUL && ulFallbackBits != 0) {
    pdm.pdm_ulBitsPerPel = ulFallbackBits;
    slResult = plfChangeDisplaySettings(&pdm, PLF_CDS_FULLSCREEN);
  }
  if (slResult != PLF_DISP_CHANGE_SUCCESSFUL) {
    char achNumber[16];
    conErrorF(strTranslate("ZIZAAdapter.CDSError=CDS error: %s\n"), DisplayChangeName(slResult, achNumber));
    return FALSE;
  }
  return TRUE;
}

void cdsResetMode() { plfChangeDisplaySettings(nullptr, 0); }

namespace {
CWindow* _pwndOutput = nullptr;    // the workbench while a back-end presents into it
BOOL _bModeChanged = FALSE;        // cdsOpenOutputWindow_t switched the monitor's mode
BOOL _bSystemGammaSaved = FALSE;   // _auwSystemGamma holds the ramp to give back
UWORD _auwSystemGamma[768];
}  // namespace

// Returns null, with the sizes untouched, when there is no native display or the window cannot be
// realized, and throws when the full-screen mode cannot be set. On success pixWidth and pixHeight
// hold the client size really obtained, which may differ from the request.
CWindow* cdsOpenOutputWindow_t(const char* strWho, SLONG& pixWidth, SLONG& pixHeight) {
  if (wndGetNativeDisplay() == nullptr) return nullptr;
  CWindow* pwnd = wndCreateWorkbench();
  pwnd->SetTitle(corGetApplicationName().c_str());
  if (gfx_bFullScreen) {
    CPlatformMode pmNow;
    // A monitor already in the wanted mode is left alone, and _bModeChanged stays FALSE so that
    // closing resets nothing. A refresh setting of 0 or less accepts the present rate.
    const BOOL bSame = plfGetCurrentDisplayMode(pmNow) && pmNow.pm_slWidth == pixWidth &&
                       pmNow.pm_slHeight == pixHeight &&
                       (gfx_iRefreshRate <= 0 || pmNow.pm_slRefreshRate == gfx_iRefreshRate);
    if (!bSame) {
      if (!cdsSetMode(pixWidth, pixHeight, 32, gfx_iRefreshRate)) {
        ThrowF_t("%1 cannot set the display mode %2 x %3.", strWho, pixWidth, pixHeight);
      }
      _bModeChanged = TRUE;
    }
  }
  SLONG l = 0, t = 0, r = 0, b = 0;
  // Takes the monitor at the window position, or the one at the origin if that position is on
  // none. The result matters only for a maximized window outside full screen.
  const bool bMonitor = plfGetMonitorRect(gfx_pixWinPosX, gfx_pixWinPosY, l, t, r, b) ||
                        plfGetMonitorRect(0, 0, l, t, r, b);
  CTRect rect{PIX(gfx_pixWinPosX), PIX(gfx_pixWinPosY), PIX(gfx_pixWinPosX + pixWidth),
              PIX(gfx_pixWinPosY + pixHeight)};
  if (gfx_bMaximized && !gfx_bFullScreen && bMonitor) rect = CTRect{PIX(l), PIX(t), PIX(r), PIX(b)};
  pwnd->Show(FALSE);
  wndSetClientRect(pwnd, rect);
  if (!wndRealizeWindow(pwnd)) {
    // No window came about, so the mode switch is undone here instead of in cdsCloseOutputWindow.
    if (_bModeChanged) cdsResetMode();
    _bModeChanged = FALSE;
    return nullptr;
  }
  pwnd->Show(TRUE);
  if (gfx_bFullScreen && !wndSetFullScreen(pwnd, TRUE)) {
    // _pwndOutput is not set yet; the close finds this window by its native handle.
    cdsCloseOutputWindow();
    ThrowF_t("%1 cannot set the display mode %2 x %3.", strWho, pixWidth, pixHeight);
  }
  wndClearCloseRequest(pwnd);
  _pwndOutput = pwnd;
  const CTRect rectGot = wndGetWindowClientRect(pwnd);
  pixWidth = rectGot.right - rectGot.left;
  pixHeight = rectGot.bottom - rectGot.top;
  return pwnd;
}

// Gives back the gamma ramp, the window and the monitor mode, in that order. Each flag is cleared
// after its step, so a second call restores nothing twice.
void cdsCloseOutputWindow() {
  if (_bSystemGammaSaved) plfSetGammaRamp(_auwSystemGamma);
  _bSystemGammaSaved = FALSE;
  CWindow* pwnd = wndGetWorkbench();
  if (pwnd != nullptr && (pwnd == _pwndOutput || pwnd->wnd_pvNative != nullptr)) {
    wndSetFullScreen(pwnd, FALSE);
    wndReleaseNativeWindow(pwnd);
  }
  _pwndOutput = nullptr;
  if (_bModeChanged) cdsResetMode();
  _bModeChanged = FALSE;
}

CWindow* cdsGetOutputWindow() { return _pwndOutput; }

BOOL cdsSetGammaRamp(const UWORD* auwRamp) {
  if (auwRamp == nullptr) return FALSE;
  // The system's ramp is saved once, before the first change; later calls must not overwrite it
  // with a ramp set here. If it cannot be read, nothing is set, as there would be nothing to give
  // back.
  if (!_bSystemGammaSaved) {
    _bSystemGammaSaved = plfGetGammaRamp(_auwSystemGamma);
    if (!_bSystemGammaSaved) return FALSE;
  }
  if (plfSetGammaRamp(auwRamp)) return TRUE;
  // A monitor that keeps no ramp has none to give back either.
  _bSystemGammaSaved = FALSE;
  return FALSE;
}

BOOL cdsGetGammaRamp(UWORD* auwRamp) { return auwRamp != nullptr && plfGetGammaRamp(auwRamp); }

// Writes at most ctMax sizes to ares, in the order the platform first reports them, and returns
// their number. A size listed at 60 and at 144 Hz gives one entry.
INDEX cdsListModes(CResolution* ares, INDEX ctMax) {
  CPlatformMode apm[64];
  // The count is capped at the array's 64 entries, so the loop stays inside apm whatever count is
  // returned.
  const INDEX ct = std::min(plfGetDisplayModes(apm, 64), INDEX(64));
  INDEX ctOut = 0;
  for (INDEX i = 0; i < ct && ctOut < ctMax; i++) {
    // One entry a size: the rates do not make other resolutions.
    bool bSeen = false;
    for (INDEX j = 0; j < ctOut; j++) {
      bSeen = bSeen || (ares[j].res_slWidth == apm[i].pm_slWidth && ares[j].res_slHeight == apm[i].pm_slHeight);
    }
    if (!bSeen) ares[ctOut++] = CResolution(apm[i].pm_slWidth, apm[i].pm_slHeight);
  }
  return ctOut;
}

namespace {
// Only forgets: no texture is deleted and no mode or gamma ramp is given back, so a running mode
// and an open window have to be closed beforehand.
void ResetDisplayMode() {
  for (SLONG* ph :
       {&gfx_hWhiteTexture, &gfx_hBlackTexture, &gfx_hGrayTexture, &gfx_hNormalTexture, &gfx_hTranslucentTex,
        &gfx_hColorTexture, &gfx_hCheckerTexture, &gfx_hLinePatternTexture, &gfx_hWhiteCubeMap,
        &gfx_hNormalCubeMap, &gfx_hCircleTexture, &gfx_hUnitCubeVertices, &gfx_hUnitCubeIndices}) {
    *ph = 0;
  }
  gfx_bDeferredSwapping = FALSE;
  _gfx_f1oMaxAllowedFPS = 0.0f;
  _bDesktopNotReported = TRUE;
  _pwndOutput = nullptr;
  _bModeChanged = FALSE;
  _bSystemGammaSaved = FALSE;
}
CResetHook _rhDisplayMode(&ResetDisplayMode);
}  // namespace

}  // namespace DrovaneEngine
