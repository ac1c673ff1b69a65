// Render-state binding: the current draw port and render target, clipping to the scissor box,
// blend presets, matrix binding with cached products, content grabs and copies, and the
// redirection of a frame into an off-screen canvas for sub-pixel and HDR rendering.
#include "Core/Console.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"
#include "graphics/MaterialsHooks.h"
#include "materials/Shader.h"

namespace DrovaneEngine {

CDrawPort* _gfx_pdpCurrent = nullptr;
ULONG _gfx_ulCurrentDrawPortID = 0;
CCanvas* _gfx_pcvCurrent = nullptr;
Box2l _gfx_boxScissor = Box2l::Empty();
Matrix34f _gfx_mCurrentModel = Matrix34f::Identity();
Matrix34f _gfx_mCurrentView = Matrix34f::Identity();
Matrix44f _gfx_mCurrentProjection = Matrix44f::Identity();
Matrix44f _gfx_mAdjustedProjection = Matrix44f::Identity();
Matrix34f _gfx_mCurrentModelInv = Matrix34f::Identity();
Vector3f _gfx_vCurrentModelPos = {0, 0, 0};
Vector3f _gfx_vCurrentViewPos = {0, 0, 0};
Matrix34f _gfx_mCachedMV = Matrix34f::Identity();
Matrix44f _gfx_mCachedVP = Matrix44f::Identity();
Matrix44f _gfx_mCachedMVP = Matrix44f::Identity();
ULONG _gfx_ulCachedMatrices = 0;

namespace {
CCanvas* _pcvSubPixel = nullptr;            // owned; the off-screen canvas, null when none
CDrawPort _dpSubPixel;                      // over the whole off-screen canvas
CDrawPort* _pdpSubPixelPrevious = nullptr;  // current when the frame was redirected; null otherwise
BOOL _bHDRActive = FALSE;
}  // namespace

void _gfxCurrentDrawPort(CDrawPort* pdp) {
  if (pdp == nullptr || pdp->dp_pcvCanvas == nullptr) {
    _gfx_boxScissor = Box2l::Empty();
    _gfx_pdpCurrent = nullptr;
    _gfx_ulCurrentDrawPortID = 0;
    return;
  }
  // The render target is the canvas and, for a cube canvas, its face: a face chosen while the
  // cube canvas is current is bound when one of its draw ports is made current again.
  CCanvas* pcv = pdp->dp_pcvCanvas;
  const CCubeTextureCanvas* pctc = pcv == _gfx_pcvCurrent ? dynamic_cast<CCubeTextureCanvas*>(pcv) : nullptr;
  if (pcv != _gfx_pcvCurrent || (pctc != nullptr && pctc->ctc_bFaceChanged)) {
    pcv->CurrentRenderTarget();
    _gfx_pcvCurrent = pcv;
    _gfx_ulCurrentDrawPortID = 0;
  }
  const ULONG ulID = pdp->GetID();
  if (ulID != _gfx_ulCurrentDrawPortID) {
    _gfxCurrentRenderArea(pdp);
    _gfx_ulCurrentDrawPortID = ulID;
  }
  // An equal ID only spares the re-bind: the pointer always names the draw port just made
  // current, so the death of an equal one made current earlier does not clear this one.
  _gfx_pdpCurrent = pdp;
  _gfxScissor(0, 0, -1, -1);
}

CDrawPort* gfxGetCurrentDrawPort() { return _gfx_pdpCurrent; }

BOOL _gfxClipToScissor(const CDrawPort* pdp, SLONG& x, SLONG& y, SLONG& w, SLONG& h) {
  if (pdp == nullptr) {
    return FALSE;
  }
  Box2l boxClip = _gfx_boxScissor;
  if (boxClip.IsEmpty()) {
    boxClip = pdp->dp_boxPhysical;
  }
  x += pdp->dp_boxLogical.x0;
  y += pdp->dp_boxLogical.y0;
  const SLONG x1 = x + w;
  const SLONG y1 = y + h;
  if (x >= boxClip.x1 || y >= boxClip.y1 || x1 <= boxClip.x0 || y1 <= boxClip.y0) {
    return FALSE;
  }
  x = x > boxClip.x0 ? x : boxClip.x0;
  y = y > boxClip.y0 ? y : boxClip.y0;
  w = (x1 < boxClip.x1 ? x1 : boxClip.x1) - x;
  h = (y1 < boxClip.y1 ? y1 : boxClip.y1) - y;
  if (w <= 0 || h <= 0) {
    return FALSE;
  }
  x -= pdp->dp_boxLogical.x0;
  y -= pdp->dp_boxLogical.y0;
  return TRUE;
}

void gfuBlendType(GfuBlendType eType) {
  struct BlendPreset {
    GfxBlend bp_eSource;
    GfxBlend bp_eDestination;
  };
  static const BlendPreset abpPresets[6] = {
      {GFX_SRC_ALPHA, GFX_INV_SRC_ALPHA}, {GFX_DST_COLOR, GFX_SRC_COLOR}, {GFX_ONE, GFX_ONE},
      {GFX_SRC_ALPHA, GFX_ONE},           {GFX_DST_COLOR, GFX_ZERO},      {GFX_ZERO, GFX_INV_SRC_COLOR}};
  // Values below the first preset are opaque; values above the last act as the last.
  if (eType <= GFU_BT_OPAQUE) {
    _gfxDisableBlend();
    return;
  }
  const INDEX i = (eType > GFU_BT_INVMULTIPLY ? GFU_BT_INVMULTIPLY : eType) - GFU_BT_TRANSLUCENT;
  _gfxEnableBlend();
  _gfxBlendFunc(abpPresets[i].bp_eSource, abpPresets[i].bp_eDestination);
}

namespace {
// a × b of a 4x4 and an affine 3x4 extended by the row 0 0 0 1.
Matrix44f Mul44x34(const Matrix44f& a, const Matrix34f& b) {
  const FLOAT* pa = &a.m00;
  const FLOAT* pb = &b.m00;
  Matrix44f m;
  FLOAT* pm = &m.m00;
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      FLOAT f = pa[r * 4 + 0] * pb[0 * 4 + c] + pa[r * 4 + 1] * pb[1 * 4 + c] + pa[r * 4 + 2] * pb[2 * 4 + c];
      if (c == 3) {
        f += pa[r * 4 + 3];
      }
      pm[r * 4 + c] = f;
    }
  }
  return m;
}
}  // namespace

void gfxBindMatrix(GfxMatrixType eType, SLONG iRegister) {
  switch (eType) {
    case GFX_MODELVIEW:
      if (!(_gfx_ulCachedMatrices & 0x1)) {
        _gfx_mCachedMV = _gfx_mCurrentView * _gfx_mCurrentModel;
        _gfx_ulCachedMatrices |= 0x1;
      }
      _gfxVertexProgramConstants(iRegister, 3, &_gfx_mCachedMV.m00);
      return;
    case GFX_MODEL:
      _gfxVertexProgramConstants(iRegister, 3, &_gfx_mCurrentModel.m00);
      return;
    case GFX_VIEW:
      _gfxVertexProgramConstants(iRegister, 3, &_gfx_mCurrentView.m00);
      return;
    case GFX_PROJECTION:
      _gfxVertexProgramConstants(iRegister, 4, &_gfx_mAdjustedProjection.m00);
      return;
    default:
      _gfxVertexProgramConstants(iRegister, 4, &_gfxGetModelViewProjection().m00);
      return;
  }
}

const Matrix44f& _gfxGetModelViewProjection() {
  if (!(_gfx_ulCachedMatrices & 0x2)) {
    _gfx_mCachedVP = Mul44x34(_gfx_mAdjustedProjection, _gfx_mCurrentView);
    _gfx_ulCachedMatrices |= 0x2;
  }
  if (!(_gfx_ulCachedMatrices & 0x4)) {
    // (P·V)·M: the affine model matrix extended by 0 0 0 1, like the view.
    _gfx_mCachedMVP = Mul44x34(_gfx_mCachedVP, _gfx_mCurrentModel);
    _gfx_ulCachedMatrices |= 0x4;
  }
  return _gfx_mCachedMVP;
}

ULONG* gfxGrabContent(SLONG& pixWidth, SLONG& pixHeight) {
  pixWidth = 0;
  pixHeight = 0;
  CDrawPort* pdp = _gfx_pdpCurrent;
  if (pdp == nullptr || pdp->dp_pcvCanvas == nullptr) {
    return nullptr;
  }
  pixWidth = pdp->GetWidth();
  pixHeight = pdp->GetHeight();
  const Box2l& box = pdp->dp_boxLogical;
  return pdp->dp_pcvCanvas->GetContent(Box2l{box.x0, box.y0, box.x0 + pixWidth, box.y0 + pixHeight});
}

namespace {
// The draw port's logical rectangle, or the empty box (the whole canvas) when it is exactly as
// wide and high as its canvas.
Box2l CopyBox(const CDrawPort& dp) {
  if (dp.GetWidth() == dp.dp_pcvCanvas->cv_pixWidth && dp.GetHeight() == dp.dp_pcvCanvas->cv_pixHeight) {
    return Box2l::Empty();
  }
  return dp.dp_boxLogical;
}
}  // namespace

void gfxCopyContent(CDrawPort* pdpDestination) {
  CDrawPort* pdpSource = _gfx_pdpCurrent;
  if (pdpSource == nullptr || pdpSource->dp_pcvCanvas == nullptr || pdpDestination == nullptr ||
      pdpDestination->dp_pcvCanvas == nullptr) {
    return;
  }
  pdpSource->dp_pcvCanvas->CopyContent(CopyBox(*pdpSource), pdpDestination->dp_pcvCanvas,
                                       CopyBox(*pdpDestination));
}

BOOL gfxIsHDR() { return _bHDRActive && (gfx_ulFlags & GFXF_HDR) ? TRUE : FALSE; }

CCanvas* _gfxGetSubPixelCanvas() { return _pcvSubPixel; }

void _gfxDeleteSubPixelCanvas() {
  if (_pcvSubPixel != nullptr) {
    gfxDeleteCanvas(_pcvSubPixel);
    _pcvSubPixel = nullptr;
    _dpSubPixel = CDrawPort();
  }
}

void _gfxClearHDRActive() { _bHDRActive = FALSE; }

void gfxSubPixelHDR(BOOL bBegin) {
  gfx_fSubPixelPrecision = gfx_fSubPixelPrecision < 0.25f  ? 0.25f
                           : gfx_fSubPixelPrecision > 4.0f ? 4.0f
                                                           : gfx_fSubPixelPrecision;
  if (!bBegin) {
    // Only a begin that redirected the frame is undone, and only once: a draw port remembered
    // from an earlier frame may be gone by now.
    CDrawPort* pdpPrevious = _pdpSubPixelPrevious;
    if (pdpPrevious == nullptr) {
      return;
    }
    _pdpSubPixelPrevious = nullptr;
    gfxCopyContent(pdpPrevious);
    _gfxCurrentDrawPort(pdpPrevious);
    _bHDRActive = FALSE;
    return;
  }
  CDrawPort* pdpCurrent = _gfx_pdpCurrent;
  if (pdpCurrent == nullptr) {
    return;
  }
  if (!(gfx_ulFlags & GFXF_HDR) && gfx_bHDRRendering) {
    conWarningF("HDR rendering is not supported.\n");
    gfx_bHDRRendering = FALSE;
  }
  if (!gfx_bHDRRendering && gfx_fSubPixelPrecision == 1.0f) {
    _gfxDeleteSubPixelCanvas();
    return;
  }
  if (gfx_bHDRRendering && gfx_eCurrentAPI == GFX_API_D3D && !d3d_bForcePixelProgramVersion2) {
    d3d_bForcePixelProgramVersion2 = TRUE;
    gfxCallMaterialsHook(gfx_gmhMaterials.gmh_pfnReloadShaders);
    conLogF("HDR has forced all pixel programs to 2.0 version.\n");
  }
  const SLONG slWidth = SLONG(FLOAT(pdpCurrent->GetWidth()) * gfx_fSubPixelPrecision);
  const SLONG slHeight = SLONG(FLOAT(pdpCurrent->GetHeight()) * gfx_fSubPixelPrecision);
  const BOOL bIsHDRCanvas = _pcvSubPixel != nullptr && _pcvSubPixel->GetFormat() == GFX_RGBA16F;
  if (_pcvSubPixel == nullptr || _pcvSubPixel->cv_pixWidth != slWidth ||
      _pcvSubPixel->cv_pixHeight != slHeight || bIsHDRCanvas != (gfx_bHDRRendering ? TRUE : FALSE)) {
    _gfxDeleteSubPixelCanvas();
    const GfxColorFormat eColor = gfx_bHDRRendering ? GFX_RGBA16F : pdpCurrent->dp_pcvCanvas->GetFormat();
    const BOOL bAntiAliased = gfx_ctAntiAliasingSamples > 1;
    _gfx_iErrorLevel = 1;
    _pcvSubPixel = gfxCreateRenderCanvas(slWidth, slHeight, eColor, GFX_DMAIN, bAntiAliased);
    if (_pcvSubPixel == nullptr && bAntiAliased) {
      _pcvSubPixel = gfxCreateRenderCanvas(slWidth, slHeight, eColor, GFX_DMAIN, FALSE);
      if (_pcvSubPixel != nullptr) {
        conOutputOnce(CMT_WARNING, "Cannot use anti-aliasing with sub-pixel and/or HDR rendering.\n");
      }
    }
    _gfx_iErrorLevel = 2;
    if (_pcvSubPixel == nullptr) {
      gfx_fSubPixelPrecision = 1.0f;
      return;
    }
    _dpSubPixel = gfxGetCanvasDrawPort(_pcvSubPixel);
  }
  _pdpSubPixelPrevious = pdpCurrent;
  _gfxCurrentDrawPort(&_dpSubPixel);
  _gfxClear(GFX_COLOR_BUFFER, 0, 1.0f, 0);
  if (gfx_bHDRRendering) {
    _bHDRActive = TRUE;
  }
}

namespace {
void ResetRenderState() {
  // A leftover off-screen canvas belongs to a test that left a display mode running; its
  // record was made by a back-end that may be gone, so it is forgotten rather than released.
  _pcvSubPixel = nullptr;
  _dpSubPixel = CDrawPort();
  _pdpSubPixelPrevious = nullptr;
  _bHDRActive = FALSE;
  _gfx_pdpCurrent = nullptr;
  _gfx_ulCurrentDrawPortID = 0;
  _gfx_pcvCurrent = nullptr;
  _gfx_boxScissor = Box2l::Empty();
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_mCurrentView = Matrix34f::Identity();
  _gfx_mCurrentProjection = Matrix44f::Identity();
  _gfx_mAdjustedProjection = Matrix44f::Identity();
  _gfx_mCurrentModelInv = Matrix34f::Identity();
  _gfx_vCurrentModelPos = {0, 0, 0};
  _gfx_vCurrentViewPos = {0, 0, 0};
  _gfx_mCachedMV = Matrix34f::Identity();
  _gfx_mCachedVP = Matrix44f::Identity();
  _gfx_mCachedMVP = Matrix44f::Identity();
  _gfx_ulCachedMatrices = 0;
}
CResetHook _rhRenderState(&ResetRenderState);
}  // namespace

}  // namespace DrovaneEngine
