// Do-nothing stand-ins for the start-up calls into the scene renderer, until that code exists.
#include "renderer/RendererStandIn.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Stock.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/BakerHooks.h"
#include "materials/Texture.h"
#include "models/RendererHooks.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/domain/RenderState.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/renderables/BillboardRenderable.h"
#include "world/entities/WorldDomains.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

namespace {

std::vector<FLOAT> _ren_afHeightField;
PIX _ren_pixFieldWidth = 0;
PIX _ren_pixFieldHeight = 0;

void ResetHeightField() { renSetDepthHeightField(nullptr, 0, 0); }
CResetHook _rhHeightField(&ResetHeightField);

}  // namespace

void renSetDepthHeightField(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight) {
  _ren_afHeightField.clear();
  _ren_pixFieldWidth = 0;
  _ren_pixFieldHeight = 0;
  if (pfDepths == nullptr || pixWidth <= 0 || pixHeight <= 0) return;
  _ren_afHeightField.assign(pfDepths, pfDepths + size_t(pixWidth) * size_t(pixHeight));
  _ren_pixFieldWidth = pixWidth;
  _ren_pixFieldHeight = pixHeight;
}

namespace {
// The field bilinearly at a point in texel units (texel centres at whole numbers), clamped at
// the edges.
FLOAT FieldAt(FLOAT fx, FLOAT fy) {
  const PIX W = _ren_pixFieldWidth, H = _ren_pixFieldHeight;
  auto At = [&](PIX x, PIX y) {
    return _ren_afHeightField[size_t(std::clamp<PIX>(y, 0, H - 1)) * size_t(W) +
                              size_t(std::clamp<PIX>(x, 0, W - 1))];
  };
  const PIX x0 = PIX(std::floor(fx)), y0 = PIX(std::floor(fy));
  const FLOAT tx = fx - FLOAT(x0), ty = fy - FLOAT(y0);
  const FLOAT fTop = At(x0, y0) + (At(x0 + 1, y0) - At(x0, y0)) * tx;
  const FLOAT fBottom = At(x0, y0 + 1) + (At(x0 + 1, y0 + 1) - At(x0, y0 + 1)) * tx;
  return fTop + (fBottom - fTop) * ty;
}
}  // namespace

void renRenderHeightFieldDepth() {
  if (_ren_afHeightField.empty() || swl_pulDepthBuffer == nullptr || swl_pixPortWidth <= 0 ||
      swl_pixPortHeight <= 0) {
    return;
  }
  // The mesh is no finer than the port: the rasteriser skips triangles of less than a twentieth
  // of a pixel. A finer field is first sampled at the port's pixel centres.
  const PIX W = std::min<PIX>(_ren_pixFieldWidth, swl_pixPortWidth);
  const PIX H = std::min<PIX>(_ren_pixFieldHeight, swl_pixPortHeight);
  const FLOAT fScaleX = FLOAT(_ren_pixFieldWidth) / FLOAT(W), fScaleY = FLOAT(_ren_pixFieldHeight) / FLOAT(H);
  auto Sample = [&](PIX x, PIX y) {
    return FieldAt((FLOAT(x) + 0.5f) * fScaleX - 0.5f, (FLOAT(y) + 0.5f) * fScaleY - 0.5f);
  };
  // Columns and rows of vertices: the port's edge, every texel centre, the other edge.
  const SLONG ctX = W + 2, ctY = H + 2;
  std::vector<Vector3f> avPositions(size_t(ctX) * size_t(ctY));
  auto Coord = [](SLONG i, PIX n) { return i == 0 ? 0.0f : i == n + 1 ? FLOAT(n) : FLOAT(i - 1) + 0.5f; };
  for (SLONG j = 0; j < ctY; j++) {
    const PIX y = std::clamp<PIX>(j - 1, 0, H - 1);
    const FLOAT fY = 1.0f - 2.0f * Coord(j, H) / FLOAT(H);
    for (SLONG i = 0; i < ctX; i++) {
      const PIX x = std::clamp<PIX>(i - 1, 0, W - 1);
      // Depths outside 0..1 (a damaged field) are clipped by the near and far planes.
      FLOAT f = Sample(x, y);
      f = f > 0.0f ? std::min(f, 1.0f) : 0.0f;
      avPositions[size_t(j) * size_t(ctX) + size_t(i)] =
          Vector3f{2.0f * Coord(i, W) / FLOAT(W) - 1.0f, fY, 2.0f * f - 1.0f};
    }
  }
  std::vector<ULONG> aulIndices;
  aulIndices.reserve(size_t(ctX - 1) * size_t(ctY - 1) * 6);
  for (SLONG j = 0; j + 1 < ctY; j++) {
    for (SLONG i = 0; i + 1 < ctX; i++) {
      const ULONG a = ULONG(j * ctX + i), b = a + 1, c = a + ULONG(ctX), d = c + 1;
      aulIndices.insert(aulIndices.end(), {a, c, b, b, c, d});
    }
  }
  // Drawn in clip space, unbiased, both faces.
  for (INDEX i = 0; i < 4; i++) swlUnbindVertexArray(i);
  swlBindVertexArray(0, SLONG(avPositions.size() * 12), GFX_FLOAT3, 12, avPositions.data());
  _swr_mCurrentModel = Matrix34f::Identity();
  _swr_mCurrentView = Matrix34f::Identity();
  _swr_mCurrentProjection = Matrix44f::Identity();
  _swr_fDepthNear = 0.0f;
  _swr_fDepthFar = 1.0f;
  _swr_eCullFace = GFX_NONE;
  swlPixelProgram(&_TriDepth);
  swlDrawTriangles(SLONG(aulIndices.size() / 3), aulIndices.data(), 0, SLONG(avPositions.size()), 0);
  swlUnbindVertexArray(0);
  _swr_eCullFace = GFX_BACK;
}

// The bakers' depth rendering and texture access, through their hook record
// (materials/BakerHooks.h).
namespace {
struct CRendererBakerFill {
  CRendererBakerFill() { mat_bkhBakers.bkh_pfnObtainTexture_t = &renObtainTexture_t; }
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
