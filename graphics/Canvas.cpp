// Canvases: the layer's objects around the back-end's canvas records, their draw ports, content
// grabs and copies, creation and deletion.
#include "Core/Memory.h"
#include "Core/Window.h"
#include "graphics/Graphics.h"

namespace DrovaneEngine {

namespace {
ULONG _ulLastCanvasSerial = 0;  // never reset: a serial must not repeat within the process
}  // namespace

CCanvas::CCanvas() : cv_ulSerial(++_ulLastCanvasSerial) {}

CCanvas::~CCanvas() {
  if (cv_pcaCanvas != nullptr) {
    _gfxReleaseCanvas(this);
    memFree(cv_pcaCanvas);
    cv_pcaCanvas = nullptr;
  }
  delete cv_pdpDrawPort;
  cv_pdpDrawPort = nullptr;
  if (_gfx_pcvCurrent == this) {
    _gfx_pcvCurrent = nullptr;
  }
  if (_gfx_pdpCurrent != nullptr && _gfx_pdpCurrent->dp_pcvCanvas == this) {
    _gfx_pdpCurrent = nullptr;
    _gfx_ulCurrentDrawPortID = 0;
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

ULONG* CCanvas::GetContent(SLONG x, SLONG y, SLONG w, SLONG h) { return GetContent(Box2l{x, y, x + w, y + h}); }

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

void CCanvas::CopyContent(CCanvas* pcvDestination) { CopyContent(Box2l::Empty(), pcvDestination, Box2l::Empty()); }

CWindowCanvas* gfxCreateWindowCanvas(const CWindow* pwnd, GfxColorFormat eFormat) {
  if ((gfx_ulFlags & GFXF_FULLSCREEN) && _gfx_pwcCommon != nullptr) {
    // In full screen every window shares the back-end's own output window.
    _gfx_pwcCommon->wc_pwndWindow = const_cast<CWindow*>(pwnd);
    _gfx_pwcCommon->wc_ctSwaps = 0;
    _gfx_pwcCommon->wc_sqFPSTime = 0;
    _gfx_pwcCommon->wc_fSwapSpeed = 0.0f;
    _gfx_pwcCommon->wc_ctFPSFrames = 0;
    return _gfx_pwcCommon;
  }
  CanvasAPI* pca = _gfxNewWindowCanvas(const_cast<CWindow*>(pwnd), eFormat);
  if (pca == nullptr) {
    return nullptr;
  }
  CWindowCanvas* pwc = new CWindowCanvas;
  pwc->cv_pcaCanvas = pca;
  const CTRect rect = wndGetWindowClientRect(pwnd);
  pwc->wc_pwndWindow = const_cast<CWindow*>(pwnd);
  pwc->cv_pixWidth = rect.right - rect.left;
  pwc->cv_pixHeight = rect.bottom - rect.top;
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
  if (pcv == nullptr || (pcv == _gfx_pwcCommon && (gfx_ulFlags & GFXF_FULLSCREEN))) {
    return;
  }
  delete pcv;
}

CDrawPort gfxGetCanvasDrawPort(CCanvas* pcv) {
  if (pcv == nullptr || pcv->cv_pdpDrawPort == nullptr) {
    return CDrawPort();
  }
  return *pcv->cv_pdpDrawPort;
}

}  // namespace DrovaneEngine
