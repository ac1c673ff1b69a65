// A height field as a world of its own for the bakers' height passes.
#include "renderer/lighting/HeightFieldWorld.h"

#include <algorithm>
#include <cmath>

#include "graphics/SoftwareRasteriser.h"
#include "renderer/lighting/DepthRendering.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

CHeightFieldRenderable::CHeightFieldRenderable(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight,
                                               const Box3f& box)
    : hf_box(box) {
  if (pfDepths == nullptr || pixWidth <= 0 || pixHeight <= 0) return;
  hf_afDepths.assign(pfDepths, pfDepths + size_t(pixWidth) * size_t(pixHeight));
  hf_pixWidth = pixWidth;
  hf_pixHeight = pixHeight;
}

namespace {

// The field bilinearly at a point in texel units (texel centres at whole numbers), clamped at
// the edges.
FLOAT FieldAt(const CHeightFieldRenderable& hf, FLOAT fx, FLOAT fy) {
  const PIX W = hf.hf_pixWidth, H = hf.hf_pixHeight;
  auto At = [&](PIX x, PIX y) {
    return hf.hf_afDepths[size_t(std::clamp<PIX>(y, 0, H - 1)) * size_t(W) + size_t(std::clamp<PIX>(x, 0, W - 1))];
  };
  const PIX x0 = PIX(std::floor(fx)), y0 = PIX(std::floor(fy));
  const FLOAT tx = fx - FLOAT(x0), ty = fy - FLOAT(y0);
  const FLOAT fTop = At(x0, y0) + (At(x0 + 1, y0) - At(x0, y0)) * tx;
  const FLOAT fBottom = At(x0, y0 + 1) + (At(x0 + 1, y0 + 1) - At(x0, y0 + 1)) * tx;
  return fTop + (fBottom - fTop) * ty;
}

}  // namespace

void CHeightFieldRenderable::RenderDepth() {
  if (hf_afDepths.empty() || swl_pulDepthBuffer == nullptr || swl_pixPortWidth <= 0 || swl_pixPortHeight <= 0) {
    return;
  }
  // The mesh is no finer than the port: a finer field is first sampled at the pixel centres.
  const PIX W = std::min<PIX>(hf_pixWidth, swl_pixPortWidth);
  const PIX H = std::min<PIX>(hf_pixHeight, swl_pixPortHeight);
  const FLOAT fScaleX = FLOAT(hf_pixWidth) / FLOAT(W), fScaleY = FLOAT(hf_pixHeight) / FLOAT(H);
  auto Sample = [&](PIX x, PIX y) {
    return FieldAt(*this, (FLOAT(x) + 0.5f) * fScaleX - 0.5f, (FLOAT(y) + 0.5f) * fScaleY - 0.5f);
  };
  // Columns and rows of vertices: the box's edge, every texel centre, the other edge.
  const SLONG ctX = W + 2, ctY = H + 2;
  std::vector<Vector3f> avPositions(size_t(ctX) * size_t(ctY));
  auto Coord = [](SLONG i, PIX n) { return i == 0 ? 0.0f : i == n + 1 ? FLOAT(n) : FLOAT(i - 1) + 0.5f; };
  const FLOAT fSizeX = hf_box.x1 - hf_box.x0, fSizeY = hf_box.y1 - hf_box.y0, fSizeZ = hf_box.z1 - hf_box.z0;
  for (SLONG j = 0; j < ctY; j++) {
    const PIX y = std::clamp<PIX>(j - 1, 0, H - 1);
    const FLOAT fZ = hf_box.z0 + fSizeZ * Coord(j, H) / FLOAT(H);
    for (SLONG i = 0; i < ctX; i++) {
      const PIX x = std::clamp<PIX>(i - 1, 0, W - 1);
      // Depths outside 0..1 (a damaged field) stay within the box.
      FLOAT f = Sample(x, y);
      f = f > 0.0f ? std::min(f, 1.0f) : 0.0f;
      avPositions[size_t(j) * size_t(ctX) + size_t(i)] =
          Vector3f{hf_box.x0 + fSizeX * Coord(i, W) / FLOAT(W), hf_box.y1 - fSizeY * f, fZ};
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
  for (INDEX i = 0; i < 4; i++) swlUnbindVertexArray(i);
  swlBindVertexArray(0, SLONG(avPositions.size() * 12), GFX_FLOAT3, 12, avPositions.data());
  _swr_mCurrentModel = mthQuatVectToMatrix(as_qvAbsPlacement);
  _swr_mCurrentView = drn_mDepthView;
  _swr_mCurrentProjection = drn_mDepthProjection;
  _swr_fDepthNear = 0.0f;
  _swr_fDepthFar = 1.0f;
  _swr_eCullFace = GFX_NONE;
  swlPixelProgram(&_TriDepth);
  swlDrawTriangles(SLONG(aulIndices.size() / 3), aulIndices.data(), 0, SLONG(avPositions.size()), 0);
  swlUnbindVertexArray(0);
  _swr_eCullFace = GFX_BACK;
}

CHeightFieldWorld::CHeightFieldWorld(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight, const Box3f& box,
                                     const Matrix34f& mPlacement)
    : hfw_pwoPrevious(wldGetCurrent()) {
  hfw_pwo = wldCreateWorld();
  wldSetCurrent(hfw_pwo);
  if (hfw_pwo == nullptr || pfDepths == nullptr || pixWidth <= 0 || pixHeight <= 0) return;
  hfw_pre = new CHeightFieldRenderable(pfDepths, pixWidth, pixHeight, box);
  hfw_pre->SetAbsPlacement(mthMatrixToQuatVect(mPlacement));
  hfw_pre->Initialize();
}

CHeightFieldWorld::~CHeightFieldWorld() {
  // The renderable leaves its domain while its world is current.
  wldSetCurrent(hfw_pwo);
  delete hfw_pre;
  wldSetCurrent(hfw_pwoPrevious);
  if (hfw_pwo != nullptr) wldDestroyWorld(hfw_pwo);
}

}  // namespace DrovaneEngine
