// The directional light's light-map bake: the harmonics of its GI cube map brought up to date,
// the baker's ambient-occlusion mask made, the scene's depth along the light over the part of the
// influence box that holds the model, then the model drawn in light-map space with the
// directional pixel program (ambient with harmonics and mask, shadowed diffuse).
#include <algorithm>
#include <cmath>

#include "Core/Geometry.h"
#include "graphics/Color.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/Bakers.h"
#include "materials/Harmonics.h"
#include "materials/Texture.h"
#include "models/ModelInstance.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/lighting/InverseRendering.h"
#include "renderer/lighting/LightMapBaker.h"
#include "renderer/lighting/ShadowBuffer.h"

namespace DrovaneEngine {

namespace {

constexpr PIX DIRECTIONAL_MIN_SIDE = 64;
constexpr PIX DIRECTIONAL_MAX_SIDE = 4096;

FLOAT AsFloat(ULONG ul) { return std::bit_cast<FLOAT>(ul); }

PIX ClampSide(FLOAT f) {
  if (!(f >= FLOAT(DIRECTIONAL_MIN_SIDE))) return DIRECTIONAL_MIN_SIDE;
  return PIX(std::min(f, FLOAT(DIRECTIONAL_MAX_SIDE)));
}

}  // namespace

BOOL irnDirectionalLightDepthSize(const CBakingInterface& bi, CTextureBakerLightMap& tblm, FLOAT fBoxWidth,
                                  FLOAT fBoxHeight, PIX& pixWidth, PIX& pixHeight) {
  tblm.tb_fDepthPrecision = irnClampDepthPrecision(tblm.tb_fDepthPrecision);
  if (!(fBoxWidth > 0.0f && fBoxHeight > 0.0f) || !std::isfinite(fBoxWidth) || !std::isfinite(fBoxHeight)) {
    return FALSE;
  }
  const FLOAT w = std::trunc(FLOAT(irnLightMapSide(bi)) * tblm.tb_fDepthPrecision);
  const FLOAT h = std::trunc(fBoxHeight * w / fBoxWidth);
  pixWidth = ClampSide(w);
  pixHeight = ClampSide(h);
  return TRUE;
}

void CDirectionalLightSource::BakeLightMap(CBakingInterface& bi, CTextureBakerLightMap& tblm) {
  if (!ls_bLightMap || bi.bi_pmiModel == nullptr) return;
  // The harmonics follow the cube map whenever its content changed since they were made; a fresh
  // light (-1) always makes them.
  CTexture* ptexCube = ls_ptxGICube.Get();
  CCubeGISHC* pcgi = ls_pcgiSHC.Get();
  if (ptexCube != nullptr && pcgi != nullptr && SQUAD(ptexCube->GetChangeCounter()) > ls_sqCubeChanges) {
    sphPrepare();
    sphAddCubeMap(ptexCube, ls_fGIScale);
    sphGetSHC(pcgi->gi_avSHC);
    ls_sqCubeChanges = SQUAD(ptexCube->GetChangeCounter());
  }
  if (tblm.tb_bAmbientOcclusion) tblm.CacheDirectionalAmbientMask(bi);

  // The model's box in the light's space, clipped to the influence box.
  Matrix34f mLight = mthQuatVectToMatrix(GetAbsPlacement());
  const Box3f boxModel = mdlModelInstanceGetBoundingBox(bi.bi_pmiModel);
  if (boxModel.IsEmpty()) return;
  const Box3f B = mthTransformBoxM34f(mthInvertRTM34f(mLight) * bi.bi_mPlacement, boxModel);
  const Box3f& I = ls_boxInfluence;
  Box3f C{std::max(B.x0, I.x0), std::max(B.y0, I.y0), std::max(B.z0, I.z0),
          std::min(B.x1, I.x1), std::min(B.y1, I.y1), std::min(B.z1, I.z1)};
  // An influence box of no width, height or depth, a model outside it, or a clipped box that
  // lies wholly behind the light's plane has nothing to light: the light map stays as it was,
  // as for a point light that does not reach the model.
  if (!(I.x1 > I.x0 && I.y1 > I.y0 && I.z1 > I.z0) || !(C.x0 <= C.x1 && C.y0 <= C.y1 && C.z0 <= C.z1) ||
      !(C.z0 < 0.0f)) {
    return;
  }
  C = Box3f{C.x0 - 0.001f, C.y0 - 0.001f, C.z0 - 0.001f, C.x1 + 0.001f, C.y1 + 0.001f, C.z1 + 0.001f};
  // The light moves over the centre of the clipped box; the box follows in the light's space.
  const FLOAT cx = (C.x0 + C.x1) * 0.5f, cy = (C.y0 + C.y1) * 0.5f;
  mLight = Matrix34f::Make(mLight.GetRotation(), mLight.GetTranslation() + mLight.GetRotation() * Vector3f{cx, cy, 0});
  C.x0 -= cx, C.x1 -= cx, C.y0 -= cy, C.y1 -= cy;
  const Matrix34f V = mthInvertRTM34f(mLight);
  const Matrix34f M = V * bi.bi_mPlacement;
  drn_mDepthView = V;
  drn_mDepthProjection = mthOrtho(C.x0, C.x1, C.y1, C.y0, 0.0f, -C.z0);
  if (!irnAreBakeMatricesFinite(M)) return;

  PIX w = 0, h = 0;
  if (!irnDirectionalLightDepthSize(bi, tblm, C.x1 - C.x0, C.y1 - C.y0, w, h)) return;
  drnSetDepthRenderingBuffer(w, h, 1);
  if (drn_pfDepthBuffer == nullptr || drn_pixDepthBufferWidth != w || drn_pixDepthBufferHeight != h) return;
  drnClearDepthRenderingBuffer();
  if (!ls_bDontCastShadows) {
    swlCurrentCanvas(nullptr, reinterpret_cast<ULONG*>(drn_pfDepthBuffer), w, h);
    swlCurrentDrawPort(0, 0, w, h);
    renRenderDepth();
  }

  irnBeginInversePass(bi, &swlPixBakeDirectionalLight);
  // The ambient-occlusion mask, when one of the right shape was made.
  CAmbientMaskCache* pamc = tblm.tb_pamcDirectionalAmbientMask.Get();
  const BOOL bMask = tblm.tb_bAmbientOcclusion && pamc != nullptr && pamc->HasMask();
  if (bMask) {
    swlBindTexture(1, reinterpret_cast<ULONG*>(pamc->amc_aubMask.sa_Array), pamc->amc_pixSizeX,
                   pamc->amc_pixSizeY);
  } else {
    swlBindTexture(1, nullptr, 1, 1);
  }
  // Toward the light in model space: the light's Z axis seen from the model, mirrored where the
  // instance mirrors its axes.
  const Vector3f& vStretch = mdlModelInstanceGetStretch(bi.bi_pmiModel);
  Vector3f d{M.m20, M.m21, M.m22};
  if (std::signbit(vStretch.x)) d.x = -d.x;
  if (std::signbit(vStretch.y)) d.y = -d.y;
  if (std::signbit(vStretch.z)) d.z = -d.z;
  const FLOAT fInv = std::min(1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 3e38f);
  d = d * fInv;

  Vector4f av[15] = {};
  av[0] = {d.x, d.y, d.z, ls_fDiffuseBias};
  av[1] = {AsFloat(ls_colDiffuse), AsFloat(colAdjustValue(ls_colAmbient, tblm.tb_fAmbientBrightness)),
           AsFloat(ULONG(ls_bDarkLight)), ls_fGINormalSkew};
  if (bMask) {
    av[2] = {FLOAT(pamc->amc_pixSizeX) / FLOAT(bi.bi_pixWidth), FLOAT(pamc->amc_pixSizeY) / FLOAT(bi.bi_pixHeight),
             std::bit_cast<FLOAT>(SLONG(pamc->amc_pixSizeX)), std::bit_cast<FLOAT>(SLONG(pamc->amc_pixSizeY))};
    swlPixelProgramConstants(11, 3, av);
  } else {
    swlPixelProgramConstants(11, 2, av);
  }
  if (pcgi != nullptr) {
    const FLOAT fScale = 1.0f + tblm.tb_fAmbientBrightness;
    for (INDEX i = 0; i < 9; i++) av[3 + i] = pcgi->gi_avSHC[i] * fScale;
    av[3].w = 1.0f;
  }
  const Matrix34f& mp = bi.bi_mPlacement;
  av[12] = {mp.m00, mp.m01, mp.m02, mp.m03};
  av[13] = {mp.m10, mp.m11, mp.m12, mp.m13};
  av[14] = {mp.m20, mp.m21, mp.m22, mp.m23};
  swlPixelProgramConstants(14, 9, &av[3]);
  swlPixelProgramConstants(23, 3, &av[12]);
  irnDrawInversePass(bi, M);
}

}  // namespace DrovaneEngine
