// Canvases: the layer's objects around the back-end's canvas records, their draw ports, content
// grabs and copies, creation, resizing and deletion, cube faces, presenting with deferred
// presents in screen order, and the frame-rate cap.
#include "Core/Containers.h"
#include "Core/Memory.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "Core/System.h"
#include "Core/Window.h"
#include "graphics/Graphics.h"
#include "graphics/MaterialsHooks.h"
#include "materials/Texture.h"

namespace DrovaneEngine {

// Wraps each back-end canvas record in an object that owns the record and one draw port, and
// updates the global current canvas when such an object is deleted or resized. A present passes
// through gfxSwapBuffers, which performs it at once or, while deferring is on, queues the canvas;
// gfxDeferredSwapping with FALSE then sends each queued canvas through gfxSwapBuffers again.
// Settings out of range are corrected in place when they are used, not when they are set.
// gfxLimitFrameRate has to be called anew for each frame, because a completed present clears the
// limit.
INDEX gfx_iFinish = 0;
INDEX gfx_iMaxFPSActive = 10000;
INDEX gfx_iMaxFPSInactive = 20;
FLOAT gfx_fBrightness = 0.0f;
FLOAT gfx_fContrast = 1.0f;
FLOAT gfx_fGamma = 1.0f;
FLOAT gfx_fRedBias = 1.0f;
FLOAT gfx_fGreenBias = 1.0f;
FLOAT gfx_fBlueBias = 1.0f;
INDEX gfx_iLevels = 256;
INDEX gfx_iFrameNumber = 0;

namespace {
ULONG _ulLastCanvasSerial = 0;  // never reset: a serial must not repeat within the process
CStaticStackArray<CWindowCanvas*> gfx_apwcDeferredSwaps;  // entries of deleted canvases are null

// Must name the same values as the definitions above, or a reset would differ from a fresh start.
// Queued presents are dropped, not carried out.
void ResetCanvasState() {
  gfx_iFinish = 0;
  gfx_iMaxFPSActive = 10000;
  gfx_iMaxFPSInactive = 20;
  gfx_fBrightness = 0.0f;
  gfx_fContrast = 1.0f;
  gfx_fGamma = 1.0f;
  gfx_fRedBias = 1.0f;
  gfx_fGreenBias = 1.0f;
  gfx_fBlueBias = 1.0f;
  gfx_iLevels = 256;
  gfx_iFrameNumber = 0;
  gfx_apwcDeferredSwaps.Clear();
}
CResetHook _rhCanvasState(&ResetCanvasState);
}  // namespace

CCanvas::CCanvas() : cv_ulSerial(++_ulLastCanvasSerial) {}

CCanvas::~CCanvas() {
  if (cv_pcaCanvas != nullptr) {
    // The back-end is given the canvas while its record is still attached, so the release has to
    // come before the record is freed.
    _gfxReleaseCanvas(this);
    memFree(cv_pcaCanvas);
    cv_pcaCanvas = nullptr;
  }
  delete cv_pdpDrawPort;
  cv_pdpDrawPort = nullptr;
  // Without this, a new canvas placed at the same address would pass for the current one, and its
  // CurrentRenderTarget would skip the bind.
  if (_gfx_pcvCurrent == this) {
    _gfx_pcvCurrent = nullptr;
  }
  if (_gfx_pdpCurrent != nullptr && _gfx_pdpCurrent->dp_pcvCanvas == this) {
    _gfx_pdpCurrent = nullptr;
    _gfx_ulCurrentDrawPortID = 0;
  }
  for (INDEX i = 0; i < gfx_apwcDeferredSwaps.Count(); i++) {
    if (gfx_apwcDeferredSwaps[i] == this) {
      gfx_apwcDeferredSwaps[i] = nullptr;
    }
  }
}

// A cube canvas can be current and still need a bind, since changing the face leaves the canvas
// pointer the same. The flag carries that case and is cleared once the new face is bound.
void CCubeTextureCanvas::CurrentRenderTarget() {
  if (this != _gfx_pcvCurrent || ctc_bFaceChanged) {
    _gfxCurrentRenderTarget(this, ctc_iCurrentFace);
    ctc_bFaceChanged = FALSE;
  }
}

void CCanvas::CurrentRenderTarget() {
  if (this != _gfx_pcvCurrent) {
    _gfxCurrentRenderTarget(this, -1);
  }
}

GfxColorFormat CCanvas::GetFormat() const {
  return cv_pcaCanvas != nullptr ? GfxColorFormat(cv_pcaCanvas->ca_aulHeader[CA_FORMAT]) : GFX_COLFORMAT_NONE;
}

ULONG* CCanvas::GetContent() { return GetContent(Box2l{0, 0, cv_pixWidth, cv_pixHeight}); }

ULONG* CCanvas::GetContent(SLONG x, SLONG y, SLONG w, SLONG h) {
  return GetContent(Box2l{x, y, x + w, y + h});
}

// Binds this canvas if it is not the current one, grabs the box and then puts the remembered
// canvas back. With no canvas remembered, nothing is put back.
ULONG* CCanvas::GetContent(const Box2l& box) {
  CCanvas* pcvRemembered = _gfx_pcvCurrent;
  if (this != pcvRemembered) {
    CurrentRenderTarget();
  }
  ULONG* pulPixels = _gfxGrabCurrentRenderTarget(box, GetCurrentFace());
  if (this != pcvRemembered && pcvRemembered != nullptr) {
    // The grab moved the back-end's target without telling _gfx_pcvCurrent, so the remembered
    // canvas is bound through the slot itself (its own CurrentRenderTarget would see it as
    // current and skip the bind), and the next draw port made current binds its area again.
    _gfxCurrentRenderTarget(pcvRemembered, pcvRemembered->GetCurrentFace());
    _gfx_ulCurrentDrawPortID = 0;
  }
  return pulPixels;
}

void CCanvas::CopyContent(const Box2l& boxSource, CCanvas* pcvDestination, const Box2l& boxDestination) {
  if (pcvDestination == nullptr) {
    return;
  }
  _gfxCopyRenderTarget(this, boxSource, GetCurrentFace(), pcvDestination, boxDestination,
                       pcvDestination->GetCurrentFace());
}

void CCanvas::CopyContent(CCanvas* pcvDestination) {
  CopyContent(Box2l::Empty(), pcvDestination, Box2l::Empty());
}

CWindowCanvas* gfxCreateWindowCanvas(const CWindow* pwnd, GfxColorFormat eFormat) {
  if ((gfx_ulFlags & GFXF_FULLSCREEN) && _gfx_pwcCommon != nullptr) {
    // In full screen every window shares the back-end's own output window.
    _gfx_pwcCommon->wc_pwndWindow = const_cast<CWindow*>(pwnd);
    // Each call in full screen hands out the same object, so the newest window replaces the former
    // one and the present counters start again; eFormat is not used here.
    _gfx_pwcCommon->wc_ctSwaps = 0;
    _gfx_pwcCommon->wc_sqFPSTime = 0;
    _gfx_pwcCommon->wc_fSwapSpeed = 0.0f;
    _gfx_pwcCommon->wc_ctFPSFrames = 0;
    return _gfx_pwcCommon;
  }
  CanvasAPI* pca = _gfxNewWindowCanvas(const_cast<CWindow*>(pwnd), eFormat);
  // The object is made only after the back-end has delivered a record, so a failure leaves nothing
  // to undo.
  if (pca == nullptr) {
    return nullptr;
  }
  CWindowCanvas* pwc = new CWindowCanvas;
  pwc->cv_pcaCanvas = pca;
  const CTRect rect = wndGetWindowClientRect(pwnd);
  pwc->wc_pwndWindow = const_cast<CWindow*>(pwnd);
  pwc->cv_pixWidth = rect.right - rect.left;
  pwc->cv_pixHeight = rect.bottom - rect.top;
  // The draw port is built from the canvas after record and size are filled in; the other creators
  // and the resize keep this order.
  pwc->cv_pdpDrawPort = new CDrawPort(pwc);
  return pwc;
}

CCanvas* gfxCreateRenderCanvas(SLONG slWidth, SLONG slHeight, GfxColorFormat eColor, GfxColorFormat eDepth,
                               int iFlag) {
  CanvasAPI* pca = _gfxNewRenderCanvas(slWidth, slHeight, eColor, eDepth, iFlag);
  if (pca == nullptr) {
    return nullptr;
  }
  CCanvas* pcv = new CCanvas;
  pcv->cv_pcaCanvas = pca;
  pcv->cv_pixWidth = slWidth;
  pcv->cv_pixHeight = slHeight;
  pcv->cv_pdpDrawPort = new CDrawPort(pcv);
  return pcv;
}

void gfxDeleteCanvas(CCanvas* pcv) {
  // The shared full-screen canvas outlives the windows that were given it, so deleting it through
  // one of them is ignored.
  if (pcv == nullptr || (pcv == _gfx_pwcCommon && (gfx_ulFlags & GFXF_FULLSCREEN))) {
    return;
  }
  delete pcv;
}

// The caller gets a copy, which does not follow when gfxResizeWindowCanvas replaces the canvas's
// own port. A null canvas, or one without a port, gives a default port.
CDrawPort gfxGetCanvasDrawPort(CCanvas* pcv) {
  if (pcv == nullptr || pcv->cv_pdpDrawPort == nullptr) {
    return CDrawPort();
  }
  return *pcv->cv_pdpDrawPort;
}

CTextureCanvas* gfxCreateTextureCanvas(SLONG slWidth, SLONG slHeight, int iOption, GfxColorFormat eColor,
                                       GfxColorFormat eDepth) {
  SLONG hTexture = 0;
  CanvasAPI* pca = _gfxNewTextureCanvas(slWidth, slHeight, iOption, eColor, eDepth, hTexture);
  if (pca == nullptr) {
    return nullptr;
  }
  CTextureCanvas* ptc = new CTextureCanvas;
  ptc->cv_pcaCanvas = pca;
  ptc->cv_pixWidth = slWidth;
  ptc->cv_pixHeight = slHeight;
  ptc->cv_pdpDrawPort = new CDrawPort(ptc);
  ptc->tc_hTexture = hTexture;
  return ptc;
}

CCubeTextureCanvas* gfxCreateCubeTextureCanvas(SLONG slSize, int iOption, GfxColorFormat eColor,
                                               GfxColorFormat eDepth) {
  SLONG hTexture = 0;
  // A height of 0 asks the back-end for a cube texture of size x size faces.
  CanvasAPI* pca = _gfxNewTextureCanvas(slSize, 0, iOption, eColor, eDepth, hTexture);
  if (pca == nullptr) {
    return nullptr;
  }
  CCubeTextureCanvas* pctc = new CCubeTextureCanvas;
  pctc->cv_pcaCanvas = pca;
  pctc->cv_pixWidth = slSize;
  pctc->cv_pixHeight = slSize;
  pctc->cv_pdpDrawPort = new CDrawPort(pctc);
  pctc->tc_hTexture = hTexture;
  pctc->ctc_iCurrentFace = GFX_NORTH - GFX_EAST;
  pctc->ctc_bFaceChanged = TRUE;
  return pctc;
}

BOOL gfxResizeWindowCanvas(CWindowCanvas* pwc) {
  if (pwc == nullptr || (gfx_ulFlags & GFXF_FULLSCREEN)) {
    return TRUE;
  }
  const CTRect rect = wndGetWindowClientRect(pwc->wc_pwndWindow);
  const PIX pixWidth = rect.right - rect.left;
  const PIX pixHeight = rect.bottom - rect.top;
  if (pixWidth == pwc->cv_pixWidth && pixHeight == pwc->cv_pixHeight) {
    return TRUE;
  }
  // A canvas being drawn into is not resized.
  if (_gfx_pdpCurrent != nullptr && _gfx_pdpCurrent->dp_pcvCanvas == pwc) {
    return FALSE;
  }
  if (_gfx_pcvCurrent == pwc) {
    _gfx_pcvCurrent = nullptr;
  }
  delete pwc->cv_pdpDrawPort;
  pwc->cv_pdpDrawPort = nullptr;
  // After a failure the port stays null and the size fields are not updated here, so while the
  // window has its new size a later call tries again.
  if (!_gfxRefreshWindowCanvas(pwc)) {
    return FALSE;
  }
  pwc->cv_pixWidth = pixWidth;
  pwc->cv_pixHeight = pixHeight;
  pwc->cv_pdpDrawPort = new CDrawPort(pwc);
  return TRUE;
}

CWindow* gfxGetWindowCanvasWindow(CWindowCanvas* pwc) {
  return pwc != nullptr ? pwc->wc_pwndWindow : nullptr;
}

SLONG gfxGetTextureCanvasHandle(CTextureCanvas* ptc) { return ptc != nullptr ? ptc->tc_hTexture : 0; }

void gfxCurrentCubeCanvasFace(CCubeTextureCanvas* pctc, GfxCubeFace eFace) {
  if (pctc == nullptr) {
    return;
  }
  const INDEX iFace = INDEX(eFace) - INDEX(GFX_EAST);
  // Only notes the face; the bind waits for the next CurrentRenderTarget. Choosing the same face
  // again leaves a pending change as it is.
  if (iFace != pctc->ctc_iCurrentFace) {
    pctc->ctc_iCurrentFace = iFace;
    pctc->ctc_bFaceChanged = TRUE;
  }
}

namespace {
template <class T>
void ClampSetting(T& v, T vMin, T vMax) {
  v = v < vMin ? vMin : v > vMax ? vMax : v;
}
}  // namespace

void gfxSwapBuffers(CWindowCanvas* pwc, int iPresentFlag) {
  // The colour settings are applied at the call itself, even if the present is then queued, and
  // the caller's pwc is replaced by the shared canvas.
  if (gfx_ulFlags & GFXF_FULLSCREEN) {
    ClampSetting(gfx_fBrightness, -0.9f, 0.9f);
    ClampSetting(gfx_fContrast, 0.1f, 10.0f);
    ClampSetting(gfx_fGamma, 0.1f, 10.0f);
    ClampSetting(gfx_fRedBias, 0.0f, 10.0f);
    ClampSetting(gfx_fGreenBias, 0.0f, 10.0f);
    ClampSetting(gfx_fBlueBias, 0.0f, 10.0f);
    ClampSetting(gfx_iLevels, INDEX(2), INDEX(256));
    gfuGammaCorrection(gfx_fGamma, gfx_fBrightness, gfx_fContrast, gfx_fRedBias, gfx_fGreenBias,
                       gfx_fBlueBias, gfx_iLevels);
    pwc = _gfx_pwcCommon;
  } else if (pwc == nullptr) {
    // Only window canvases carry the present counters.
    pwc = dynamic_cast<CWindowCanvas*>(_gfx_pcvCurrent);
  }
  if (pwc == nullptr) {
    return;
  }
  if (gfx_bDeferredSwapping) {
    gfx_apwcDeferredSwaps.Push() = pwc;
    return;
  }
  CProfileSample ps("gfxSwapBuffers()");
  ClampSetting(gfx_iFinish, INDEX(0), INDEX(3));
  // Setting 3 calls _gfxFinish before the present, 2 after it; 0 and 1 do not call it here.
  if (gfx_iFinish == 3) {
    _gfxFinish(0);
  }
  _gfxPresent(pwc, iPresentFlag);
  if (gfx_iFinish == 2) {
    _gfxFinish(0);
  }
  prfCalcFPS(pwc->wc_fSwapSpeed, pwc->wc_sqFPSTime, pwc->wc_ctFPSFrames);
  // The next draw port made current binds its render area again; the cap governs one present.
  _gfx_ulCurrentDrawPortID = 0;
  _gfx_f1oMaxAllowedFPS = 0.0f;
  pwc->wc_ctSwaps++;
  gfx_iFrameNumber++;
  if (gfx_gmhMaterials.gmh_pfnUpdateFiltering != nullptr) gfx_gmhMaterials.gmh_pfnUpdateFiltering();
  gfxUpdateOcclusionQueries();
}

void gfxDeferredSwapping(BOOL bDefer) {
  if (bDefer) {
    gfx_bDeferredSwapping = TRUE;
    return;
  }
  // Must be cleared before the loop, or gfxSwapBuffers would queue every canvas again instead of
  // presenting it.
  gfx_bDeferredSwapping = FALSE;
  const INDEX ct = gfx_apwcDeferredSwaps.Count();
  for (INDEX iPresent = 0; iPresent < ct; iPresent++) {
    // The highest window first, then the leftmost; on a full tie the earlier entry.
    INDEX iBest = -1;
    CTRect rectBest = {0, 0, 0, 0};
    for (INDEX i = 0; i < ct; i++) {
      CWindowCanvas* pwc = gfx_apwcDeferredSwaps[i];
      if (pwc == nullptr) {
        continue;
      }
      const CTRect rect = wndGetWindowClientRect(pwc->wc_pwndWindow);
      // Windows with left and top (800, 0), (0, 0) and (0, 600) are presented in the order (0, 0),
      // (800, 0), (0, 600).
      if (iBest < 0 || rect.top < rectBest.top || (rect.top == rectBest.top && rect.left < rectBest.left)) {
        iBest = i;
        rectBest = rect;
      }
    }
    if (iBest < 0) {
      break;
    }
    CWindowCanvas* pwc = gfx_apwcDeferredSwaps[iBest];
    // Emptied before the present, so the next round cannot pick it again.
    gfx_apwcDeferredSwaps[iBest] = nullptr;
    gfxSwapBuffers(pwc, iPresent == 0 ? 0 : 1);
  }
  gfx_apwcDeferredSwaps.PopAll();
}

void gfxLimitFrameRate(SLONG iMaxFPS) {
  // The lower bound of 5 keeps the cap positive, so the division below is defined.
  ClampSetting(gfx_iMaxFPSActive, INDEX(5), INDEX(0x7FFFFFFF));
  ClampSetting(gfx_iMaxFPSInactive, INDEX(5), INDEX(0x7FFFFFFF));
  const INDEX iCap = sysIsAppForeground() ? gfx_iMaxFPSActive : gfx_iMaxFPSInactive;
  // A negative rate would give a negative frame time; it counts as no rate of the caller's.
  const SLONG iRate = iMaxFPS > 0 && iMaxFPS < iCap ? iMaxFPS : iCap;
  // With an active cap of 60, a request of 30 stores 1/30 s, while 0 or 100 stores 1/60 s.
  _gfx_f1oMaxAllowedFPS = 1.0f / FLOAT(iRate);
}

}  // namespace DrovaneEngine
