// The point light's light-map bake: the scene's depth seen from the light (one frustum aimed at
// the model, or six cube faces when the model surrounds the light), then the model drawn in
// light-map space with the point-light pixel program, which adds the light's ambient and its
// shadowed diffuse term to every texel.
#include <algorithm>
#include <cmath>

#include "Core/Geometry.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/Bakers.h"
#include "models/ModelInstance.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/lighting/InverseRendering.h"
#include "renderer/lighting/LightMapBaker.h"
#include "renderer/lighting/LightSource.h"

namespace DrovaneEngine {

namespace {

constexpr FLOAT FULL_ANGLE = 6.2831855f;   // 2π as a float
constexpr FLOAT MAX_HALF_ANGLE = 3.1101768f;  // 0.99π: a frustum's half angle stays below 90° · 2
constexpr PIX POINT_MIN_SIDE = 32;
constexpr PIX POINT_MAX_SIDE = 2048;

// The cube faces' rotations Rf (rows), in face order; face 0 looks along -Z as the light does.
// A face's view is Rfᵀ × V, so its view-space position is the swizzle the pixel program makes.
const Matrix33f _amFaceRotations[6] = {
    {1, 0, 0, 0, 1, 0, 0, 0, 1},   {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, -1, 0, 1, 0, 1, 0, 0},
    {0, 0, 1, 0, 1, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 0, 1, 0},  {1, 0, 0, 0, 0, 1, 0, -1, 0},
};

Matrix34f TransposedTimes(const Matrix33f& r, const Matrix34f& m) {
  const Matrix33f rt{r.m00, r.m10, r.m20, r.m01, r.m11, r.m21, r.m02, r.m12, r.m22};
  return Matrix34f::Make(rt, Vector3f{0, 0, 0}) * m;
}

FLOAT LargestSide(const Box3f& box) { return std::max({box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0}); }

FLOAT AsFloat(ULONG ul) { return std::bit_cast<FLOAT>(ul); }

}  // namespace

PIX irnPointLightDepthSide(const CBakingInterface& bi, CTextureBakerLightMap& tblm, FLOAT fExtent,
                           FLOAT fModelSide) {
  tblm.tb_fDepthPrecision = irnClampDepthPrecision(tblm.tb_fDepthPrecision);
  const FLOAT s = std::min(1.0f, fExtent / fModelSide);
  const FLOAT fSide = std::trunc(FLOAT(irnLightMapSide(bi)) * tblm.tb_fDepthPrecision * s);
  // Not a number (a model of no size seen by a frustum of none) takes the least side.
  if (!(fSide >= FLOAT(POINT_MIN_SIDE))) return POINT_MIN_SIDE;
  return PIX(std::min(fSide, FLOAT(POINT_MAX_SIDE)));
}

void CPointLightSource::BakeLightMap(CBakingInterface& bi, CTextureBakerLightMap& tblm) {
  if (!ls_bLightMap || bi.bi_pmiModel == nullptr) return;
  // Angles above a full turn light as a full turn: the frustum and the pixel program then agree
  // on what is omnidirectional.
  const FLOAT fConeAngle = std::min(ls_fConeAngle, FULL_ANGLE);
  const FLOAT fSoftAngle = std::min(ls_fSoftAngle, FULL_ANGLE);
  Matrix34f mLight = mthQuatVectToMatrix(GetAbsPlacement());
  const Box3f boxModel = mdlModelInstanceGetBoundingBox(bi.bi_pmiModel);
  if (boxModel.IsEmpty()) return;
  const Box3f boxWorld = mthTransformBoxM34f(bi.bi_mPlacement, boxModel);
  const BOOL bOmni = fConeAngle >= FULL_ANGLE;
  if (bOmni) {
    // An omnidirectional light looks at the model's centre with its -Z axis.
    const Vector3f vCentre{(boxWorld.x0 + boxWorld.x1) * 0.5f, (boxWorld.y0 + boxWorld.y1) * 0.5f,
                           (boxWorld.z0 + boxWorld.z1) * 0.5f};
    const Vector3f d = vCentre - mLight.GetTranslation();
    const FLOAT fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (fLength > 0.01f) {
      mLight = Matrix34f::Make(mthZAxisToMatrix33f(Vector3f{-d.x / fLength, -d.y / fLength, -d.z / fLength}),
                               mLight.GetTranslation());
    }
  }
  const Matrix34f V = mthInvertRTM34f(mLight);
  const Matrix34f M = V * bi.bi_mPlacement;
  const Box3f B = mthTransformBoxM34f(M, boxModel);
  drn_mDepthView = V;

  FLOAT fFar = std::min(ls_fFallOff, -B.z0);
  // Nothing of the model lies in front of the light within its range (or the range is no number).
  if (!(fFar >= 0.001f)) return;
  FLOAT fNear = std::max(std::min(fFar * 0.5f, 0.01f), std::log10(fFar) - 1.0f);
  INDEX ctFaces = 1;
  FLOAT fLeft, fRight, fTop, fBottom;
  if (!bOmni) {
    const FLOAT h = std::min(fSoftAngle * 0.5f, MAX_HALF_ANGLE);
    const FLOAT s = fNear * std::tan(h);
    fLeft = -s, fRight = s, fTop = s, fBottom = -s;
  } else {
    const FLOAT q = B.z1 < 0.0f ? -1.0f / B.z1 : 0.0f;
    if (fFar > fNear && B.z1 < 0.0f && std::fabs(B.x0 * q) < 1.0f && std::fabs(B.x1 * q) < 1.0f &&
        std::fabs(B.y1 * q) < 1.0f && std::fabs(B.y0 * q) < 1.0f) {
      // One frustum that encloses the model's box.
      const FLOAT k = fNear * q;
      fLeft = B.x0 * k, fRight = B.x1 * k, fTop = B.y1 * k, fBottom = B.y0 * k;
    } else {
      // The model surrounds the light: a cube of six 90° faces over the whole range.
      fFar = ls_fFallOff;
      fNear = std::max(std::min(fFar * 0.5f, 0.01f), std::log10(fFar) - 1.0f);
      fLeft = -fNear, fRight = fNear, fTop = fNear, fBottom = -fNear;
      ctFaces = 6;
    }
  }
  drn_mDepthProjection = mthFrustum(fLeft, fRight, fTop, fBottom, fNear, fFar);
  if (!irnAreBakeMatricesFinite(M)) return;

  const FLOAT fExtent = std::max((fRight - fLeft) * fFar / fNear, (fTop - fBottom) * fFar / fNear);
  const PIX pixSide = irnPointLightDepthSide(bi, tblm, fExtent, LargestSide(B));
  // An omnidirectional light picks its cube face per texel even when one frustum holds the
  // model's box; a mesh that reaches outside its configuration's box (a damaged file) would then
  // read faces past the first. The memory of all six is kept cleared (lit) beneath one face.
  // No memory for the depth: the light bakes nothing rather than reading a buffer of another shape.
  auto HasShape = [&](INDEX ct) {
    return drn_pfDepthBuffer != nullptr && drn_pixDepthBufferWidth == pixSide && drn_pixDepthBufferHeight == pixSide &&
           drn_ctDepthBufferFaces == ct;
  };
  if (bOmni) {
    drnSetDepthRenderingBuffer(pixSide, pixSide, 6);
    if (!HasShape(6)) return;
    drnClearDepthRenderingBuffer();
  }
  drnSetDepthRenderingBuffer(pixSide, pixSide, ctFaces);
  if (!HasShape(ctFaces)) return;
  drnClearDepthRenderingBuffer();
  if (!ls_bDontCastShadows) {
    const SQUAD sqFace = SQUAD(pixSide) * pixSide;
    for (INDEX f = 0; f < ctFaces; f++) {
      drn_mDepthView = f == 0 ? V : TransposedTimes(_amFaceRotations[f], V);
      swlCurrentCanvas(nullptr, reinterpret_cast<ULONG*>(drn_pfDepthBuffer + f * sqFace), pixSide, pixSide);
      swlCurrentDrawPort(0, 0, pixSide, pixSide);
      renRenderDepth();
    }
    drn_mDepthView = V;
  }

  irnBeginInversePass(bi, &swlPixBakePointLight);
  const FLOAT fHot = std::max(0.0f, ls_fHotSpot);
  const FLOAT fFall = std::max(fHot + 0.01f, ls_fFallOff);
  const FLOAT ci = std::cos(fConeAngle * 0.5f), cs = std::cos(fSoftAngle * 0.5f);
  const Vector4f av[3] = {
      {AsFloat(ls_colDiffuse), AsFloat(ls_colAmbient), AsFloat(ULONG(ls_bDarkLight)), 0.0f},
      {fHot, fFall, 1.0f / (fFall - fHot), fHot * fHot},
      {ci, cs, 1.0f / (cs - ci), fFall * fFall},
  };
  swlPixelProgramConstants(11, 3, av);
  irnDrawInversePass(bi, M);
}

}  // namespace DrovaneEngine
