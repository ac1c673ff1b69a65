// Point and directional lights baking a floor model's light map on the software rasteriser:
// every texel equals what the light-map formulas give for its surface point (ambient, fall-off,
// cone, harmonics, ambient-occlusion mask, diffuse and the lit share against the depth pass the
// bake left), and the sizes, frusta, faces and mends of the bakes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Geometry.h"
#include "RenLightBakeSupport.h"
#include "graphics/Color.h"

namespace {

using namespace DrovaneEngine;

constexpr FLOAT PI = 3.14159265f;

// ---- The light-map formulas, written out ----

SLONG Strength(FLOAT x) { return SLONG(std::lrint(x * 255.0f)); }
ULONG Byte(ULONG ul, int iShift) { return (ul >> iShift) & 255; }

ULONG AddColor(ULONG ulTexel, ULONG ulColor, SLONG k) {
  ULONG ul = 0xFF000000;
  for (int s = 0; s <= 16; s += 8) ul |= std::min<ULONG>(255, Byte(ulTexel, s) + ((Byte(ulColor, s) * ULONG(k + 1)) >> 8)) << s;
  return ul;
}
ULONG DarkenColor(ULONG ulTexel, ULONG ulColor, SLONG k) {
  const ULONG ulD = colLerpL(0xFFFFFF, ulColor, k);
  ULONG ul = 0xFF000000;
  for (int s = 0; s <= 16; s += 8) ul |= (((Byte(ulD, s) + 1) * Byte(ulTexel, s)) >> 8) << s;
  return ul;
}
ULONG ApplyColor(ULONG ulTexel, ULONG ulColor, SLONG k, BOOL bDark) {
  return bDark ? DarkenColor(ulTexel, ulColor, k) : AddColor(ulTexel, ulColor, k);
}

Vector4f Times(const Matrix44f& m, const Vector3f& v) { return m * Vector4f{v.x, v.y, v.z, 1.0f}; }
Matrix44f To44(const Matrix34f& m) {
  return {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13, m.m20, m.m21, m.m22, m.m23, 0, 0, 0, 1};
}
Vector3f Rotate(const Matrix34f& m, const Vector3f& v) { return m.GetRotation() * v; }
Vector3f Normalized(const Vector3f& v) { return v * std::min(1.0f / std::sqrt(Dot(v, v)), 3e38f); }

// The lit share of clip coordinates against a depth image of w x h floats.
FLOAT LitShare(const Vector4f& c, const FLOAT* pfDepth, PIX w, PIX h) {
  const FLOAT a = 0.5f / c.w;
  const FLOAT u = std::clamp(c.x * a + 0.5f, 0.0f, 1.0f) * FLOAT(w);
  const FLOAT v = std::clamp(1.0f - (c.y * a + 0.5f), 0.0f, 1.0f) * FLOAT(h);
  const FLOAT z = std::clamp(c.z * a + 0.5f, 0.0f, 1.0f);
  const PIX x0 = std::min(PIX(u), w - 1), y0 = std::min(PIX(v), h - 1);
  const PIX x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const FLOAT fx = u - FLOAT(x0), fy = v - FLOAT(y0);
  auto Lit = [&](PIX x, PIX y) { return pfDepth[y * w + x] >= z ? 1.0f : 0.0f; };
  return Lit(x0, y0) * (1 - fx) * (1 - fy) + Lit(x1, y0) * fx * (1 - fy) + Lit(x0, y1) * (1 - fx) * fy +
         Lit(x1, y1) * fx * fy;
}

// Texels that the formulas found partly or wholly in shadow, lit otherwise.
INDEX _ctShadowed = 0;

// A texel of the floor: its surface point and normal in model space.
struct CSurfacePoint {
  Vector3f sp_vP, sp_vN;
};
CSurfacePoint FloorPoint(FLOAT fHalf, PIX x, PIX y, PIX w, PIX h) {
  const FLOAT u = (FLOAT(x) + 0.5f) / FLOAT(w), v = (FLOAT(y) + 0.5f) / FLOAT(h);
  return {Vector3f{-fHalf + 2.0f * fHalf * u, 0.0f, -fHalf + 2.0f * fHalf * v}, Vector3f{0, 1, 0}};
}

// What a point light gives one texel; M model to light view, the depth the bake left.
ULONG PointTexel(ULONG ulTexel, const CSurfacePoint& sp, const CPointLightSource& pl, const Matrix34f& M) {
  ulTexel |= 0xFF000000;
  const FLOAT fHot = std::max(0.0f, pl.ls_fHotSpot), fFall = std::max(fHot + 0.01f, pl.ls_fFallOff);
  const FLOAT fCone = std::min(pl.ls_fConeAngle, 6.2831855f), fSoft = std::min(pl.ls_fSoftAngle, 6.2831855f);
  const FLOAT ci = std::cos(fCone / 2), cs = std::cos(fSoft / 2);
  const Vector3f L = M * sp.sp_vP;
  const FLOAT r = Dot(L, L);
  if (!(r >= 0.001f && r < fFall * fFall)) return ulTexel;
  FLOAT w = 1.0f;
  if (r > fHot * fHot) w = 1.0f - (std::sqrt(r) - fHot) * (1.0f / (fFall - fHot));
  const FLOAT fInvL = 1.0f / std::sqrt(r);
  const FLOAT E = -L.z * fInvL;
  if (E < cs) return ulTexel;
  if (E < ci) w = w * (1.0f - (E - ci) * (1.0f / (cs - ci)));
  ulTexel = ApplyColor(ulTexel, pl.ls_colAmbient, Strength(w), pl.ls_bDarkLight);
  const Vector3f n = Normalized(Rotate(M, sp.sp_vN));
  const FLOAT f = w * Dot(n, L * -fInvL);
  if (f < 0.001f) return ulTexel;
  Vector3f vLook = L;
  INDEX iFace = 0;
  if (ci <= -1.0f) {
    const FLOAT ax = std::fabs(L.x), ay = std::fabs(L.y), az = std::fabs(L.z);
    if (az >= ax && az >= ay) {
      iFace = L.z < 0 ? 0 : 1;
      vLook = L.z < 0 ? L : Vector3f{-L.x, L.y, -L.z};
    } else if (ay >= ax && ay >= az) {
      iFace = L.y >= 0 ? 4 : 5;
      vLook = L.y >= 0 ? Vector3f{L.x, L.z, -L.y} : Vector3f{L.x, -L.z, L.y};
    } else {
      iFace = L.x >= 0 ? 2 : 3;
      vLook = L.x >= 0 ? Vector3f{L.z, L.y, -L.x} : Vector3f{-L.z, L.y, L.x};
    }
  }
  const PIX s = drn_pixDepthBufferWidth;
  const FLOAT fShare = LitShare(Times(drn_mDepthProjection, vLook), drn_pfDepthBuffer + iFace * s * s, s, s);
  _ctShadowed += fShare < 0.99f;
  if (fShare < 0.001f) return ulTexel;
  return ApplyColor(ulTexel, pl.ls_colDiffuse, Strength(fShare * f), pl.ls_bDarkLight);
}

// What a directional light gives one texel at column x, row y.
ULONG DirectionalTexel(ULONG ulTexel, const CSurfacePoint& sp, PIX x, PIX y, const CBakingInterface& bi,
                       const CDirectionalLightSource& dl, const CTextureBakerLightMap& tblm, const Matrix34f& M) {
  ulTexel |= 0xFF000000;
  const Vector4f c = (drn_mDepthProjection * To44(M)) * Vector4f{sp.sp_vP.x, sp.sp_vP.y, sp.sp_vP.z, 1.0f};
  const FLOAT fLimit = std::fabs(c.w + 0.0001f);
  if (std::fabs(c.x) > fLimit || std::fabs(c.y) > fLimit || std::fabs(c.z) > fLimit) return ulTexel;
  ULONG ulA = colAdjustValue(dl.ls_colAmbient, tblm.tb_fAmbientBrightness);
  if (dl.ls_pcgiSHC.Get() != nullptr) {
    const Vector4f* av = dl.ls_pcgiSHC->gi_avSHC;
    const FLOAT fScale = 1.0f + tblm.tb_fAmbientBrightness;
    const Vector3f q = Normalized(Rotate(bi.bi_mPlacement, sp.sp_vP));
    const Vector3f s = Normalized(q * dl.ls_fGINormalSkew + Rotate(bi.bi_mPlacement, sp.sp_vN));
    ULONG ulSH = 0;
    for (int j = 0; j < 3; j++) {
      auto C = [&](INDEX i) { return (&av[i].x)[j] * fScale; };
      const FLOAT fValue = C(0) + C(1) * s.x + C(2) * s.y + C(3) * s.z + C(4) * s.z * s.x + C(5) * s.z * s.y +
                           C(6) * s.y * s.x + C(7) * (3 * s.z * s.z - 1) + C(8) * (s.x * s.x - s.y * s.y);
      ulSH |= ULONG(Strength(std::clamp(fValue, 0.0f, 1.0f))) << (16 - 8 * j);
    }
    ULONG ul = 0;
    for (int b = 0; b <= 16; b += 8) ul |= std::min<ULONG>(255, Byte(ulSH, b) + Byte(ulA, b)) << b;
    ulA = ul;
  }
  const CAmbientMaskCache* pamc = tblm.tb_pamcDirectionalAmbientMask.Get();
  if (tblm.tb_bAmbientOcclusion && pamc != nullptr && pamc->HasMask()) {
    const PIX mw = pamc->amc_pixSizeX, mh = pamc->amc_pixSizeY;
    const FLOAT u = FLOAT(x) * (FLOAT(mw) / FLOAT(bi.bi_pixWidth)), v = FLOAT(y) * (FLOAT(mh) / FLOAT(bi.bi_pixHeight));
    const PIX x0 = PIX(u), y0 = PIX(v), x1 = std::min(x0 + 1, mw - 1), y1 = std::min(y0 + 1, mh - 1);
    const FLOAT fx = u - FLOAT(x0), fy = v - FLOAT(y0);
    auto Mask = [&](PIX mx, PIX my) { return FLOAT(pamc->amc_aubMask[my * mw + mx]); };
    const ULONG m = ULONG(std::lrint(fy * (Mask(x0, y1) * (1 - fx) + Mask(x1, y1) * fx) +
                                     (1 - fy) * (Mask(x1, y0) * fx + Mask(x0, y0) * (1 - fx))));
    ULONG ul = 0;
    for (int b = 0; b <= 16; b += 8) ul |= ((Byte(ulA, b) * m) >> 8) << b;
    ulA = ul;
  }
  ULONG ulOut = 0xFF000000;
  for (int b = 0; b <= 16; b += 8) {
    const ULONG t = Byte(ulTexel, b), a = Byte(ulA, b);
    ulOut |= (dl.ls_bDarkLight ? ((a + 1) * t) >> 8 : std::min<ULONG>(255, t + a)) << b;
  }
  ulTexel = ulOut;
  // Toward the light in model space.
  const Vector3f d = Normalized(Vector3f{M.m20, M.m21, M.m22});
  FLOAT f = std::max(0.0f, Dot(Normalized(sp.sp_vN), d));
  if (dl.ls_fDiffuseBias != 1.0f) f = std::pow(f, dl.ls_fDiffuseBias);
  if (f < 0.001f) return ulTexel;
  const FLOAT fShare = LitShare(c, drn_pfDepthBuffer, drn_pixDepthBufferWidth, drn_pixDepthBufferHeight);
  _ctShadowed += fShare < 0.99f;
  if (fShare < 0.001f) return ulTexel;
  return ApplyColor(ulTexel, dl.ls_colDiffuse, Strength(fShare * f), dl.ls_bDarkLight);
}

// Texels of the light map that differ from the expected ones, with the first few named.
INDEX CountDifferences(const std::vector<ULONG>& aulActual, const std::vector<ULONG>& aulExpected, PIX w) {
  INDEX ct = 0;
  for (size_t i = 0; i < aulActual.size(); i++) {
    if (aulActual[i] == aulExpected[i]) continue;
    if (ct++ < 5) {
      ADD_FAILURE() << "texel " << i % size_t(w) << ", " << i / size_t(w) << ": " << std::hex << aulActual[i]
                    << " instead of " << aulExpected[i];
    }
  }
  return ct;
}

QuatVect Place(const Vector3f& vAngles, const Vector3f& vPos) {
  return mthMatrixToQuatVect(Matrix34f::Make(mthEulerToMatrix(vAngles), vPos));
}

class RenLightBakeQuad : public lbtest::CLightBakeTest {};
class RenLightBakePoint : public lbtest::CLightBakeTest {};
class RenLightBakeDirectional : public lbtest::CLightBakeTest {};

// ---- The floor baked under both kinds of light ----

TEST_F(RenLightBakeQuad, EveryTexelIsWhatTheFormulasGive) {
  constexpr FLOAT HALF = 2.0f;
  constexpr PIX W = 48, H = 32;
  CModelInstance* pmi = NewFloor(HALF);
  const Matrix34f mPlacement = Matrix34f::Make(mthEulerToMatrix(Vector3f{0.5f, 0, 0}), Vector3f{1.0f, 0.0f, 0.5f});
  // A small square a metre above the floor shadows part of it.
  lbtest::CTstDepthQuad* pdq = new lbtest::CTstDepthQuad(0.4f);
  pdq->SetAbsPlacement(rentest::At(1.4f, 1.0f, 0.3f));
  pdq->Initialize();
  CTextureBakerLightMap tblm;
  tblm.tb_fDepthPrecision = 1.5f;
  tblm.tb_bAmbientOcclusion = FALSE;
  tblm.tb_fAmbientBrightness = 0.25f;

  // Lights as a level has them: bright and dark, omnidirectional and spot.
  struct PointCase {
    const char* strCase;
    Vector3f vPos, vAngles;
    FLOAT fHot, fFall, fCone, fSoft;
    COLOR colDiffuse, colAmbient;
    BOOL bDark, bNoShadows;
  } apc[] = {
      {"omnidirectional over the floor", {1.3f, 2.0f, 0.7f}, {0, 0, 0}, 0.5f, 4.0f, 2 * PI, 2 * PI, 0xC08040, 0x102030,
       FALSE, FALSE},
      {"spot cone looking down", {1.0f, 2.5f, 0.5f}, {0, -PI / 2, 0}, 0.0f, 6.0f, 1.2f, 1.8f, 0x80FF40, 0x000000,
       FALSE, FALSE},
      {"dark omnidirectional", {0.5f, 1.5f, 0.0f}, {0, 0, 0}, 0.0f, 3.0f, 2 * PI, 2 * PI, 0x604020, 0x202020, TRUE,
       FALSE},
      {"omnidirectional casting no shadow", {1.2f, 1.8f, 0.4f}, {0, 0, 0}, 1.0f, 5.0f, 2 * PI, 2 * PI, 0x404040,
       0x101010, FALSE, TRUE},
  };
  CLightMap lm(pmi, mPlacement, W, H, 0x00404040);
  std::vector<ULONG> aulExpected = lm.lm_aul;
  for (const PointCase& c : apc) {
    SCOPED_TRACE(c.strCase);
    CPointLightSource pl;
    pl.SetAbsPlacement(Place(c.vAngles, c.vPos));
    pl.ls_fHotSpot = c.fHot;
    pl.ls_fFallOff = c.fFall;
    pl.ls_fConeAngle = c.fCone;
    pl.ls_fSoftAngle = c.fSoft;
    pl.ls_colDiffuse = c.colDiffuse;
    pl.ls_colAmbient = c.colAmbient;
    pl.ls_bDarkLight = c.bDark;
    pl.ls_bDontCastShadows = c.bNoShadows;
    pdq->dq_ctDrawn = 0;
    pl.BakeLightMap(lm.lm_bi, tblm);
    // The square is drawn into every face whose frustum it meets.
    if (c.bNoShadows) {
      EXPECT_EQ(pdq->dq_ctDrawn, 0);
    } else {
      EXPECT_GE(pdq->dq_ctDrawn, 1);
    }
    const Matrix34f M = drn_mDepthView * mPlacement;
    _ctShadowed = 0;
    for (PIX y = 0; y < H; y++) {
      for (PIX x = 0; x < W; x++) {
        ULONG& ul = aulExpected[size_t(y) * W + size_t(x)];
        ul = PointTexel(ul, FloorPoint(HALF, x, y, W, H), pl, M);
      }
    }
    EXPECT_EQ(CountDifferences(lm.lm_aul, aulExpected, W), 0);
    // The square's shadow falls on the floor unless the light casts none.
    if (c.bNoShadows) {
      EXPECT_EQ(_ctShadowed, 0);
    } else {
      EXPECT_GT(_ctShadowed, 0);
    }
    aulExpected = lm.lm_aul;
  }

  // Then a directional light with harmonics and an occlusion mask, the diffuse term squared.
  CDirectionalLightSource dl;
  dl.SetAbsPlacement(Place(Vector3f{0.4f, -1.1f, 0.0f}, Vector3f{1.0f, 6.0f, 0.5f}));
  dl.ls_boxInfluence = Box3f{-10, -10, -30, 10, 10, 0};
  dl.ls_colDiffuse = 0x6080A0;
  dl.ls_colAmbient = 0x202020;
  dl.ls_fDiffuseBias = 2.0f;
  dl.ls_fGINormalSkew = 0.5f;
  dl.ls_pcgiSHC = Ptr<CCubeGISHC>(new CCubeGISHC);
  const Vector4f avSHC[9] = {{0.10f, 0.05f, 0.02f, 0}, {0.03f, 0.01f, 0.0f, 0}, {0.08f, 0.06f, 0.04f, 0},
                             {0.01f, 0.02f, 0.03f, 0}, {0.02f, 0.0f, 0.01f, 0},  {0.0f, 0.01f, 0.02f, 0},
                             {0.01f, 0.01f, 0.01f, 0}, {0.02f, 0.03f, 0.01f, 0}, {0.01f, 0.0f, 0.02f, 0}};
  std::copy_n(avSHC, 9, dl.ls_pcgiSHC->gi_avSHC);
  tblm.tb_bAmbientOcclusion = TRUE;
  tblm.tb_bAntiAliasing = FALSE;
  tblm.tb_pamcDirectionalAmbientMask = Ptr<CAmbientMaskCache>(new CAmbientMaskCache);
  CAmbientMaskCache& amc = *tblm.tb_pamcDirectionalAmbientMask;
  amc.amc_pixSizeX = 24;
  amc.amc_pixSizeY = 16;
  amc.amc_aubMask.New(24 * 16);
  for (INDEX i = 0; i < 24 * 16; i++) amc.amc_aubMask[i] = UBYTE(80 + (i * 37) % 176);
  // Made for this model where it stands (a model built in code has no configuration file), so
  // the bake reuses it.
  amc.amc_mPlacement = lm.lm_bi.bi_mPlacement;
  pdq->dq_ctDrawn = 0;
  dl.BakeLightMap(lm.lm_bi, tblm);
  EXPECT_EQ(pdq->dq_ctDrawn, 1);
  ASSERT_TRUE(tblm.tb_pamcDirectionalAmbientMask.Get() != nullptr);
  const Matrix34f M = drn_mDepthView * mPlacement;
  _ctShadowed = 0;
  for (PIX y = 0; y < H; y++) {
    for (PIX x = 0; x < W; x++) {
      ULONG& ul = aulExpected[size_t(y) * W + size_t(x)];
      ul = DirectionalTexel(ul, FloorPoint(HALF, x, y, W, H), x, y, lm.lm_bi, dl, tblm, M);
    }
  }
  EXPECT_EQ(CountDifferences(lm.lm_aul, aulExpected, W), 0);
  EXPECT_GT(_ctShadowed, 0);
  delete pdq;
}

// ---- Point lights ----

TEST_F(RenLightBakePoint, DepthSideFollowsTheLightMapAndThePrecision) {
  CModelInstance* pmi = NewFloor(1.0f);
  struct {
    PIX pixMap;
    FLOAT fPrecision, fStored;
    PIX pixSide;
  } acases[] = {{256, 1.0f, 1.0f, 256}, {256, 5.0f, 2.0f, 512}, {8, 1.0f, 1.0f, 32}, {256, 0.0f, 0.1f, 32},
                {2048, 2.0f, 2.0f, 2048}, {100, 0.5f, 0.5f, 50}};
  for (const auto& c : acases) {
    SCOPED_TRACE(c.pixMap);
    CLightMap lm(pmi, Matrix34f::Identity(), c.pixMap, c.pixMap);
    CTextureBakerLightMap tblm;
    tblm.tb_fDepthPrecision = c.fPrecision;
    EXPECT_EQ(irnPointLightDepthSide(lm.lm_bi, tblm, 3.0f, 2.0f), c.pixSide);
    EXPECT_EQ(tblm.tb_fDepthPrecision, c.fStored);
  }
  // A frustum narrower at its far plane than the model scales the side down.
  CLightMap lm(pmi, Matrix34f::Identity(), 256, 256);
  CTextureBakerLightMap tblm;
  tblm.tb_fDepthPrecision = 1.0f;
  EXPECT_EQ(irnPointLightDepthSide(lm.lm_bi, tblm, 1.0f, 4.0f), 64);
  // A whole bake: a light 4 m over a model a metre deep sees all of it, s = 1.
  mdlModelConfigurationSetBoundingBox(pmi->mi_pmcConfiguration.Get(), Box3f{-1, -1, -1, 1, 0, 1});
  CPointLightSource pl;
  pl.SetAbsPlacement(rentest::At(0, 4, 0));
  pl.BakeLightMap(lm.lm_bi, tblm);
  EXPECT_EQ(drn_pixDepthBufferWidth, 256);
  EXPECT_EQ(drn_pixDepthBufferHeight, 256);
  EXPECT_EQ(drn_ctDepthBufferFaces, 1);
}

TEST_F(RenLightBakePoint, OneFaceAimedFromOutsideSixFacesInsideARoom) {
  CModelInstance* pmiFloor = NewFloor(1.0f);
  CModelInstance* pmiRoom = NewFloor(1.0f);
  // The room's box surrounds the light.
  mdlModelConfigurationSetBoundingBox(pmiRoom->mi_pmcConfiguration.Get(), Box3f{-3, -1, -3, 3, 3, 3});
  struct {
    const char* strCase;
    CModelInstance* pmi;
    Vector3f vLight;
    INDEX ctFaces;
  } acases[] = {
      {"far outside", pmiFloor, {5.0f, 3.0f, -2.0f}, 1},
      {"just above", pmiFloor, {0.0f, 0.5f, 0.0f}, 6},
      {"inside a room", pmiRoom, {0.0f, 1.0f, 0.0f}, 6},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strCase);
    CLightMap lm(c.pmi, Matrix34f::Identity(), 32, 32);
    CTextureBakerLightMap tblm;
    CPointLightSource pl;
    pl.ls_fFallOff = 20.0f;
    pl.SetAbsPlacement(rentest::At(c.vLight.x, c.vLight.y, c.vLight.z));
    pl.BakeLightMap(lm.lm_bi, tblm);
    EXPECT_EQ(drn_ctDepthBufferFaces, c.ctFaces);
    if (c.ctFaces == 1) {
      // The light's -Z axis points at the model's centre.
      const Vector3f v = drn_mDepthView * Vector3f{0, 0, 0};
      const FLOAT fDistance = std::sqrt(Dot(c.vLight, c.vLight));
      EXPECT_NEAR(v.x, 0.0f, 1e-5f);
      EXPECT_NEAR(v.y, 0.0f, 1e-5f);
      EXPECT_NEAR(v.z, -fDistance, 1e-5f);
    } else {
      // The whole range: the frustum's far plane is the fall-off.
      EXPECT_NEAR(mthGetFarClipDistance(drn_mDepthProjection), 20.0f, 1e-3f);
    }
    // Every texel under the model is marked, lit or not.
    for (ULONG ul : lm.lm_aul) EXPECT_EQ(ul >> 24, 0xFFu);
  }
}

TEST_F(RenLightBakePoint, SpotWithAFullSoftAngleGetsAFiniteFrustum) {
  CModelInstance* pmi = NewFloor(1.0f);
  CLightMap lm(pmi, Matrix34f::Identity(), 16, 16);
  CTextureBakerLightMap tblm;
  CPointLightSource pl;
  pl.SetAbsPlacement(Place(Vector3f{0, -PI / 2, 0}, Vector3f{0, 2, 0}));
  pl.ls_fConeAngle = 1.0f;
  pl.ls_fSoftAngle = 2 * PI;
  pl.BakeLightMap(lm.lm_bi, tblm);
  const FLOAT fFar = std::min(pl.ls_fFallOff, 2.0f);  // the floor lies 2 m below, flat
  const FLOAT fNear = std::max(std::min(fFar * 0.5f, 0.01f), std::log10(fFar) - 1.0f);
  const FLOAT s = fNear * std::tan(3.1101768f);
  const Matrix44f mExpected = mthFrustum(-s, s, s, -s, fNear, fFar);
  const FLOAT* pf = &drn_mDepthProjection.m00;
  for (INDEX i = 0; i < 16; i++) {
    EXPECT_TRUE(std::isfinite(pf[i])) << i;
    EXPECT_NEAR(pf[i], (&mExpected.m00)[i], 1e-3f * std::max(1.0f, std::fabs((&mExpected.m00)[i]))) << i;
  }
}

TEST_F(RenLightBakePoint, HotSpotFullStrengthFallOffNothingDarkLightsDarken) {
  // A 3 x 3 map: the middle texel's centre is the floor's centre, 2 m below the light.
  CModelInstance* pmi = NewFloor(2.0f);
  struct {
    const char* strCase;
    FLOAT fHot, fFall;
    BOOL bDark;
    ULONG ulFill;
    ULONG ulMiddle;  // the floor's centre
    ULONG ulCorner;  // 2.4 m away: beyond a fall-off of 2.4
    ULONG ulEdgeTop; // dark light: never above what it was
  } acases[] = {
      {"hot spot at the centre", 2.0f, 2.4f, FALSE, 0, 0xFF7F7F7F + 0x00101010, 0xFF000000, 0},
      {"dark light", 2.0f, 2.4f, TRUE, 0x00C0C0C0, 0, 0xFFC0C0C0, 0xC0},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strCase);
    CLightMap lm(pmi, Matrix34f::Identity(), 3, 3, c.ulFill);
    CTextureBakerLightMap tblm;
    CPointLightSource pl;
    pl.SetAbsPlacement(rentest::At(0, 2, 0));
    pl.ls_fHotSpot = c.fHot;
    pl.ls_fFallOff = c.fFall;
    pl.ls_colDiffuse = 0x7F7F7F;
    pl.ls_colAmbient = 0x101010;
    pl.ls_bDarkLight = c.bDark;
    pl.BakeLightMap(lm.lm_bi, tblm);
    // Texel (0, 0) lies 2 m below and 1.886 m aside: 2.75 m, beyond the fall-off.
    EXPECT_EQ(lm.At(0, 0), c.ulCorner);
    if (!c.bDark) {
      // Full strength: the ambient and the diffuse colour added whole.
      EXPECT_EQ(lm.At(1, 1), c.ulMiddle);
    } else {
      // White at full strength leaves the texel; 0x7F7F7F and 0x101010 darken it.
      const ULONG ulAmbient = DarkenColor(c.ulFill, 0x101010, 255);
      EXPECT_EQ(lm.At(1, 1), DarkenColor(ulAmbient, 0x7F7F7F, 255));
      for (ULONG ul : lm.lm_aul) EXPECT_LE(ul & 0xFF, c.ulEdgeTop);
    }
    for (ULONG ul : lm.lm_aul) EXPECT_EQ(ul >> 24, 0xFFu);
  }
}

TEST_F(RenLightBakePoint, AnglesAboveAFullTurnLightAsAFullTurn) {
  CModelInstance* pmi = NewFloor(1.0f, 2);
  // Inside a room and from outside: the same light map with 2π and with 7 radians.
  for (const Vector3f& vLight : {Vector3f{0.2f, 0.5f, 0.1f}, Vector3f{0.5f, 3.0f, 0.0f}}) {
    std::vector<ULONG> aulFull;
    for (FLOAT fAngle : {2 * PI, 7.0f, 100.0f}) {
      SCOPED_TRACE(fAngle);
      CLightMap lm(pmi, Matrix34f::Identity(), 24, 24);
      CTextureBakerLightMap tblm;
      CPointLightSource pl;
      pl.SetAbsPlacement(rentest::At(vLight.x, vLight.y, vLight.z));
      pl.ls_colAmbient = 0x202020;
      pl.ls_fConeAngle = fAngle;
      pl.ls_fSoftAngle = fAngle;
      pl.BakeLightMap(lm.lm_bi, tblm);
      if (aulFull.empty()) {
        aulFull = lm.lm_aul;
        EXPECT_NE(aulFull[12 * 24 + 12] & 0xFFFFFF, 0u);
      } else {
        EXPECT_EQ(CountDifferences(lm.lm_aul, aulFull, 24), 0);
      }
    }
  }
}

TEST_F(RenLightBakePoint, ALightBehindOrOffLeavesTheMapUntouched) {
  CModelInstance* pmi = NewFloor(1.0f);
  struct {
    const char* strCase;
    Vector3f vPos, vAngles;
    FLOAT fCone;
    BOOL bLightMap;
    ULONG ulResult;
  } acases[] = {
      {"spot looking away", {0, 2, 0}, {0, PI / 2, 0}, 1.0f, TRUE, 0x00123456},
      {"not a light-map light", {0, 2, 0}, {0, 0, 0}, 2 * PI, FALSE, 0x00123456},
      // Values no number (a damaged file, the console) place nothing.
      {"cone angle no number", {0, 2, 0}, {0, -PI / 2, 0}, NAN, TRUE, 0x00123456},
      {"position no number", {NAN, 2, 0}, {0, 0, 0}, 2 * PI, TRUE, 0x00123456},
      // In front but out of range: the texels are only marked.
      {"out of range", {0, 30, 0}, {0, 0, 0}, 2 * PI, TRUE, 0xFF123456},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strCase);
    CLightMap lm(pmi, Matrix34f::Identity(), 8, 8, 0x00123456);
    CTextureBakerLightMap tblm;
    CPointLightSource pl;
    pl.SetAbsPlacement(Place(c.vAngles, c.vPos));
    pl.ls_fConeAngle = c.fCone;
    pl.ls_fSoftAngle = c.fCone;
    pl.ls_bLightMap = c.bLightMap;
    pl.BakeLightMap(lm.lm_bi, tblm);
    for (ULONG ul : lm.lm_aul) EXPECT_EQ(ul, c.ulResult);
    EXPECT_EQ(shaGetForcedShader(), nullptr);
  }
}

TEST_F(RenLightBakePoint, AMeshWithoutNormalsOrUVMapIsMarkedNowhere) {
  CModelInstance* pmiNoNormals = NewFloor(1.0f, 1, "LightMap", FALSE);
  CModelInstance* pmiOtherMap = NewFloor(1.0f, 1, "Detail");
  for (CModelInstance* pmi : {pmiNoNormals, pmiOtherMap}) {
    CLightMap lm(pmi, Matrix34f::Identity(), 8, 8);
    CTextureBakerLightMap tblm;
    CPointLightSource pl;
    pl.SetAbsPlacement(rentest::At(0, 2, 0));
    pl.BakeLightMap(lm.lm_bi, tblm);
    for (ULONG ul : lm.lm_aul) EXPECT_EQ(ul, 0u);
    // The forced shader, the UV name and face culling are back.
    EXPECT_EQ(shaGetForcedShader(), nullptr);
    EXPECT_FALSE(irn_psaInverseShaderArgs->sp_idUVMap.value.IsValid());
    EXPECT_EQ(_swr_eCullFace, GFX_BACK);
  }
}

// ---- Directional lights ----

TEST_F(RenLightBakeDirectional, DepthSizeFollowsTheLightMapThePrecisionAndTheBox) {
  CModelInstance* pmi = NewFloor(1.0f);
  struct {
    PIX pixMap;
    FLOAT fPrecision, fStored, fBoxW, fBoxH;
    PIX pixW, pixH;
  } acases[] = {
      {512, 1.0f, 1.0f, 2.0f, 1.0f, 512, 256},  {512, 0.05f, 0.1f, 2.0f, 1.0f, 64, 64},
      {4096, 2.0f, 2.0f, 1.0f, 1.0f, 4096, 4096}, {512, 1.0f, 1.0f, 1.0f, 100.0f, 512, 4096},
      {16, 1.0f, 1.0f, 1.0f, 1.0f, 64, 64},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.pixMap);
    CLightMap lm(pmi, Matrix34f::Identity(), c.pixMap, c.pixMap);
    CTextureBakerLightMap tblm;
    tblm.tb_fDepthPrecision = c.fPrecision;
    PIX w = 0, h = 0;
    EXPECT_TRUE(irnDirectionalLightDepthSize(lm.lm_bi, tblm, c.fBoxW, c.fBoxH, w, h));
    EXPECT_EQ(w, c.pixW);
    EXPECT_EQ(h, c.pixH);
    EXPECT_EQ(tblm.tb_fDepthPrecision, c.fStored);
  }
  // A whole bake of a 2 x 1 m floor straight below the light: 512 x 256.
  CModelInstance* pmiWide = NewFloor(1.0f);
  mdlModelInstanceSetStretch(pmiWide, Vector3f{1.0f, 1.0f, 0.5f});
  CLightMap lm(pmiWide, Matrix34f::Identity(), 512, 512);
  CTextureBakerLightMap tblm;
  tblm.tb_fDepthPrecision = 1.0f;
  tblm.tb_bAmbientOcclusion = FALSE;
  CDirectionalLightSource dl;
  dl.SetAbsPlacement(Place(Vector3f{0, -PI / 2, 0}, Vector3f{0, 5, 0}));
  dl.ls_boxInfluence = Box3f{-10, -10, -20, 10, 10, 0};
  dl.BakeLightMap(lm.lm_bi, tblm);
  EXPECT_EQ(drn_pixDepthBufferWidth, 512);
  EXPECT_EQ(drn_pixDepthBufferHeight, 256);
}

TEST_F(RenLightBakeDirectional, NoInfluenceOrAModelOutsideItBakesNothing) {
  CModelInstance* pmi = NewFloor(1.0f);
  const struct {
    const char* strCase;
    Box3f boxInfluence;
  } acases[] = {
      {"still empty", Box3f{3e38f, 3e38f, 3e38f, -3e38f, -3e38f, -3e38f}},
      {"no width", Box3f{0, -10, -20, 0, 10, 0}},
      {"no depth", Box3f{-10, -10, -3, 10, 10, -3}},
      {"beside the model", Box3f{5, -10, -20, 9, 10, 0}},
      {"behind the light", Box3f{-10, -10, 1, 10, 10, 5}},
      {"no number", Box3f{-10, NAN, -20, 10, 10, 0}},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strCase);
    CLightMap lm(pmi, Matrix34f::Identity(), 16, 16, 0x00345678);
    CTextureBakerLightMap tblm;
    tblm.tb_bAmbientOcclusion = FALSE;
    CDirectionalLightSource dl;
    dl.SetAbsPlacement(Place(Vector3f{0, -PI / 2, 0}, Vector3f{0, 5, 0}));
    dl.ls_boxInfluence = c.boxInfluence;
    dl.BakeLightMap(lm.lm_bi, tblm);
    for (ULONG ul : lm.lm_aul) EXPECT_EQ(ul, 0x00345678u);
  }
}

TEST_F(RenLightBakeDirectional, FacingAwayGetsAmbientOnlyAndMirroringTurnsTheDirection) {
  CModelInstance* pmi = NewFloor(1.0f);
  CTextureBakerLightMap tblm;
  tblm.tb_bAmbientOcclusion = FALSE;
  CDirectionalLightSource dl;
  // From below, tilted: the floor faces away from the light.
  dl.SetAbsPlacement(Place(Vector3f{0, PI / 2 - 0.3f, 0}, Vector3f{0, -5, 0}));
  dl.ls_boxInfluence = Box3f{-10, -10, -20, 10, 10, 0};
  dl.ls_colAmbient = 0x303030;
  CLightMap lm(pmi, Matrix34f::Identity(), 16, 16);
  dl.BakeLightMap(lm.lm_bi, tblm);
  for (ULONG ul : lm.lm_aul) EXPECT_EQ(ul, 0xFF303030u);
  const Vector4f vDirection = swl_avConstants[11];
  // The same light on the floor mirrored on x and on z: those components turn.
  mdlModelInstanceSetStretch(pmi, Vector3f{-1.0f, 1.0f, -2.0f});
  CLightMap lmMirrored(pmi, Matrix34f::Identity(), 16, 16);
  dl.BakeLightMap(lmMirrored.lm_bi, tblm);
  const Vector4f vMirrored = swl_avConstants[11];
  EXPECT_FLOAT_EQ(vMirrored.x, -vDirection.x);
  EXPECT_FLOAT_EQ(vMirrored.y, vDirection.y);
  EXPECT_FLOAT_EQ(vMirrored.z, -vDirection.z);
  EXPECT_EQ(vMirrored.w, 1.0f);
}

TEST_F(RenLightBakeDirectional, HarmonicsFollowTheCubeMapsChanges) {
  CModelInstance* pmi = NewFloor(1.0f);
  CTextureBakerLightMap tblm;
  tblm.tb_bAmbientOcclusion = FALSE;
  CDirectionalLightSource dl;
  dl.SetAbsPlacement(Place(Vector3f{0, -PI / 2, 0}, Vector3f{0, 5, 0}));
  dl.ls_boxInfluence = Box3f{-10, -10, -20, 10, 10, 0};
  dl.ls_pcgiSHC = Ptr<CCubeGISHC>(new CCubeGISHC);
  // A texture that is no cube map adds no light: harmonics made from it are all zero.
  Ptr<CStaticTexture> ptex = Ptr<CStaticTexture>(new CStaticTexture);
  ptex->Prepare(2, 2, TXF_RGBA8, 0);
  dl.ls_ptxGICube = Ptr<CTexture>(ptex.Get());
  auto Fill = [&] { dl.ls_pcgiSHC->gi_avSHC[0] = Vector4f{0.5f, 0.5f, 0.5f, 0}; };
  auto Bake = [&] {
    CLightMap lm(pmi, Matrix34f::Identity(), 8, 8);
    dl.BakeLightMap(lm.lm_bi, tblm);
  };
  const SQUAD sqCounter = SQUAD(ptex->GetChangeCounter());
  Fill();
  Bake();  // a fresh light (-1) always makes them
  EXPECT_EQ(dl.ls_pcgiSHC->gi_avSHC[0].x, 0.0f);
  EXPECT_EQ(dl.ls_sqCubeChanges, sqCounter);
  Fill();
  Bake();  // unchanged since: kept
  EXPECT_EQ(dl.ls_pcgiSHC->gi_avSHC[0].x, 0.5f);
  ptex->MarkChanged(0);
  Bake();  // changed: made again
  EXPECT_EQ(dl.ls_pcgiSHC->gi_avSHC[0].x, 0.0f);
  EXPECT_EQ(dl.ls_sqCubeChanges, sqCounter + 1);
  dl.ls_ptxGICube = nullptr;
}

}  // namespace
