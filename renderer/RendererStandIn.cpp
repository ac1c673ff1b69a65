// Do-nothing stand-ins for the start-up calls into the scene renderer, until that code exists.
#include "renderer/RendererStandIn.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Stock.h"
#include "materials/BakerHooks.h"
#include "materials/Texture.h"
#include "models/RendererHooks.h"
#include "renderer/domain/RenderState.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/renderables/BillboardRenderable.h"
#include "world/entities/WorldDomains.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareDepthRendering() {}
void mdDeclareInverseRendering() {}
void mdDeclareShadowBuffer() {}

FLOAT* drn_pfDepthBuffer = nullptr;
PIX drn_pixDepthBufferWidth = 0;
PIX drn_pixDepthBufferHeight = 0;
INDEX drn_ctDepthBufferFaces = 0;
Matrix34f drn_mDepthView = Matrix34f::Identity();
Matrix44f drn_mDepthProjection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

SQUAD _drn_sqAllocated = 0;  // floats held by drn_pfDepthBuffer
std::vector<FLOAT> _ren_afHeightField;
PIX _ren_pixFieldWidth = 0;
PIX _ren_pixFieldHeight = 0;

void ResetDepthRendering() {
  drnFreeDepthRenderingBuffer();
  drn_mDepthView = Matrix34f::Identity();
  drn_mDepthProjection = Matrix44f::Identity();
  renSetDepthHeightField(nullptr, 0, 0);
}
CResetHook _rhDepthRendering(&ResetDepthRendering);

FLOAT FieldAt(PIX x, PIX y) {
  x = std::clamp<PIX>(x, 0, _ren_pixFieldWidth - 1);
  y = std::clamp<PIX>(y, 0, _ren_pixFieldHeight - 1);
  return _ren_afHeightField[size_t(y) * size_t(_ren_pixFieldWidth) + size_t(x)];
}

}  // namespace

void drnSetDepthRenderingBuffer(PIX pixWidth, PIX pixHeight, INDEX ctFaces) {
  pixWidth = std::max<PIX>(pixWidth, 0);
  pixHeight = std::max<PIX>(pixHeight, 0);
  ctFaces = std::max<INDEX>(ctFaces, 0);
  const SQUAD sqNeeded = SQUAD(pixWidth) * pixHeight * ctFaces;
  if (sqNeeded > _drn_sqAllocated) {
    FLOAT* pfNew = sqNeeded * SQUAD(sizeof(FLOAT)) <= 0x7FFFFFFF
                       ? static_cast<FLOAT*>(memMAlloc(SLONG(sqNeeded * SQUAD(sizeof(FLOAT)))))
                       : nullptr;
    if (pfNew == nullptr) {
      return;  // keeps the old buffer and shape
    }
    memFree(drn_pfDepthBuffer);
    drn_pfDepthBuffer = pfNew;
    _drn_sqAllocated = sqNeeded;
  }
  drn_pixDepthBufferWidth = pixWidth;
  drn_pixDepthBufferHeight = pixHeight;
  drn_ctDepthBufferFaces = ctFaces;
}

void drnClearDepthRenderingBuffer() {
  if (drn_pfDepthBuffer == nullptr) return;
  std::fill_n(drn_pfDepthBuffer, size_t(_drn_sqAllocated), 1.0f);
}

void drnFreeDepthRenderingBuffer() {
  memFree(drn_pfDepthBuffer);
  drn_pfDepthBuffer = nullptr;
  _drn_sqAllocated = 0;
  drn_pixDepthBufferWidth = 0;
  drn_pixDepthBufferHeight = 0;
  drn_ctDepthBufferFaces = 0;
}

void renSetDepthHeightField(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight) {
  _ren_afHeightField.clear();
  _ren_pixFieldWidth = 0;
  _ren_pixFieldHeight = 0;
  if (pfDepths == nullptr || pixWidth <= 0 || pixHeight <= 0) return;
  _ren_afHeightField.assign(pfDepths, pfDepths + size_t(pixWidth) * size_t(pixHeight));
  _ren_pixFieldWidth = pixWidth;
  _ren_pixFieldHeight = pixHeight;
}

void renRenderDepth() {
  if (drn_pfDepthBuffer == nullptr || _ren_afHeightField.empty()) return;
  const PIX w = drn_pixDepthBufferWidth, h = drn_pixDepthBufferHeight;
  // Texel centres of the buffer onto texel centres of the field.
  const FLOAT fScaleX = FLOAT(_ren_pixFieldWidth) / FLOAT(w);
  const FLOAT fScaleY = FLOAT(_ren_pixFieldHeight) / FLOAT(h);
  for (PIX y = 0; y < h; y++) {
    const FLOAT fy = (FLOAT(y) + 0.5f) * fScaleY - 0.5f;
    const PIX y0 = PIX(std::floor(fy));
    const FLOAT ty = fy - FLOAT(y0);
    for (PIX x = 0; x < w; x++) {
      const FLOAT fx = (FLOAT(x) + 0.5f) * fScaleX - 0.5f;
      const PIX x0 = PIX(std::floor(fx));
      const FLOAT tx = fx - FLOAT(x0);
      const FLOAT fTop = FieldAt(x0, y0) + (FieldAt(x0 + 1, y0) - FieldAt(x0, y0)) * tx;
      const FLOAT fBottom = FieldAt(x0, y0 + 1) + (FieldAt(x0 + 1, y0 + 1) - FieldAt(x0, y0 + 1)) * tx;
      FLOAT f = fTop + (fBottom - fTop) * ty;
      // Depths outside 0..1 (a damaged field) are clipped by the near and far planes.
      f = f > 0.0f ? std::min(f, 1.0f) : 0.0f;
      drn_pfDepthBuffer[size_t(y) * size_t(w) + size_t(x)] = f;
    }
  }
}

// The bakers' depth rendering and texture access, through their hook record
// (materials/BakerHooks.h).
namespace {
BOOL RenderDepthForBakers(const Matrix34f& mView, const Matrix44f& mProjection, PIX pixWidth, PIX pixHeight,
                          FLOAT* pfOut) {
  drn_mDepthProjection = mProjection;
  drn_mDepthView = mView;
  drnSetDepthRenderingBuffer(pixWidth, pixHeight, 1);
  if (drn_pfDepthBuffer == nullptr || drn_pixDepthBufferWidth != pixWidth ||
      drn_pixDepthBufferHeight != pixHeight) {
    drnFreeDepthRenderingBuffer();
    return FALSE;
  }
  drnClearDepthRenderingBuffer();
  renRenderDepth();
  std::copy_n(drn_pfDepthBuffer, size_t(pixWidth) * size_t(pixHeight), pfOut);
  drnFreeDepthRenderingBuffer();
  return TRUE;
}
struct CRendererBakerFill {
  CRendererBakerFill() {
    mat_bkhBakers.bkh_pfnRenderDepth = &RenderDepthForBakers;
    mat_bkhBakers.bkh_pfnObtainTexture_t = &renObtainTexture_t;
  }
};
const CRendererBakerFill _rbfFill;

// Model drawing reads the rendering flags and the shadow quality through its hook record
// (models/RendererHooks.h).
ULONG ModelRenderingFlags() { return ren_rs.rs_ulFlags; }
INDEX ModelShadowQuality() { return ren_iDynamicShadowQuality; }
struct CRendererModelsFill {
  CRendererModelsFill() {
    mdl_mrhRenderer.mrh_pfnRenderingFlags = &ModelRenderingFlags;
    mdl_mrhRenderer.mrh_pfnDynamicShadowQuality = &ModelShadowQuality;
  }
};
const CRendererModelsFill _rmfFill;
}  // namespace

}  // namespace DrovaneEngine
