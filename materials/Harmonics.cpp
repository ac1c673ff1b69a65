// The spherical-harmonics accumulator and its light sources.
#include "materials/Harmonics.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "graphics/Color.h"
#include "materials/Texture.h"

namespace DrovaneEngine {

// Bit patterns rather than decimal literals, so every build holds the same floats.
FLOAT sph_fC0 = std::bit_cast<FLOAT>(ULONG(0x3E70F107));  // 4/17
FLOAT sph_fC1 = std::bit_cast<FLOAT>(ULONG(0x3EF0F111));  // 8/17
FLOAT sph_fC2 = std::bit_cast<FLOAT>(ULONG(0x3F61E1D8));  // 15/17
FLOAT sph_fC3 = std::bit_cast<FLOAT>(ULONG(0x3D9696B1));  // 5/68
FLOAT sph_fC4 = std::bit_cast<FLOAT>(ULONG(0x3E61E1D8));  // 15/68

namespace {

// Both light helpers pass this same constant as their hotspot when they want no cone, so after
// clamping the test fHotSpot < SPH_2PI is exactly false for them.
constexpr FLOAT SPH_2PI = 6.2831855f;

// Every sphAdd and sphSub call changes this one array in place. A caller that needs two sums at
// once copies one out with sphGetSHC and later restores it with sphPrepare and sphAddSHC.
Vector4f _sph_avSHC[SPH_COEFFICIENTS] = {};

void ResetHarmonics() {
  for (Vector4f& v : _sph_avSHC) v = {0, 0, 0, 0};
}
CResetHook _rhHarmonics(&ResetHarmonics);

// The nine basis functions of a unit direction, each with its band's constant.
void WeightedBasis(const Vector3f& v, FLOAT* af) {
  // The constants make a light evaluate to exactly 1 in its own direction. For v = (0, 0, 1) the
  // terms are 4/17, 8/17 and 2 * 5/68; sphEval weighs them by 1, 1 and 2, giving 4/17 + 8/17 +
  // 5/17 = 1. This holds only for a unit vector.
  af[0] = sph_fC0;
  af[1] = sph_fC1 * v.x;
  af[2] = sph_fC1 * v.y;
  af[3] = sph_fC1 * v.z;
  af[4] = sph_fC2 * (v.x * v.z);
  af[5] = sph_fC2 * (v.y * v.z);
  af[6] = sph_fC2 * (v.x * v.y);
  af[7] = sph_fC3 * (3.0f * v.z * v.z - 1.0f);
  af[8] = sph_fC4 * (v.x * v.x - v.y * v.y);
}

void ColorToFloats(COLOR col, FLOAT& fR, FLOAT& fG, FLOAT& fB) {
  // The top byte is dropped, so a colour's alpha never reaches the fourth channel.
  fR = FLOAT((col >> 16) & 0xFF) / 255.0f;
  fG = FLOAT((col >> 8) & 0xFF) / 255.0f;
  fB = FLOAT(col & 0xFF) / 255.0f;
}

// The comparison is exact because (0, 0, 0) serves as a marker: sphConvertSpotToDistantLight
// produces it for a light at the origin, which has no direction.
BOOL IsZero(const Vector3f& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Adds (or with fSign -1 takes away) a distant light of (fR, fG, fB) from direction v.
void AccumulateDistant(FLOAT fR, FLOAT fG, FLOAT fB, const Vector3f& v, FLOAT fSign) {
  FLOAT afBasis[SPH_COEFFICIENTS];
  WeightedBasis(v, afBasis);
  for (INDEX i = 0; i < SPH_COEFFICIENTS; i++) {
    // The sign is applied to the basis, so adding and taking away run the same arithmetic and
    // cancel apart from rounding in the sums.
    const FLOAT f = afBasis[i] * fSign;
    _sph_avSHC[i].x += fR * f;
    _sph_avSHC[i].y += fG * f;
    _sph_avSHC[i].z += fB * f;
  }
}

SLONG RoundToInt(FLOAT f) { return SLONG(std::lround(f)); }

// The rows of the six cube faces in content order; a texel (u, t) looks along the face matrix
// times (u, t, -1).
constexpr Matrix33f _sph_amFaces[6] = {
    {0, 0, -1, 0, 1, 0, 1, 0, 0},  {0, 0, 1, 0, 1, 0, -1, 0, 0},  {1, 0, 0, 0, 0, -1, 0, 1, 0},
    {1, 0, 0, 0, 0, 1, 0, -1, 0},  {1, 0, 0, 0, 1, 0, 0, 0, 1},   {-1, 0, 0, 0, 1, 0, 0, 0, -1},
};

}  // namespace

void sphPrepare() { ResetHarmonics(); }

void sphGetSHC(Vector4f* avSHC) {
  for (INDEX i = 0; i < SPH_COEFFICIENTS; i++) avSHC[i] = _sph_avSHC[i];
}

void sphAddSHC(const Vector4f* avSHC) {
  for (INDEX i = 0; i < SPH_COEFFICIENTS; i++) _sph_avSHC[i] += avSHC[i];
}

void sphAddAmbientLight(COLOR col, BOOL bMultiply) {
  FLOAT fR, fG, fB;
  ColorToFloats(col, fR, fG, fB);
  if (bMultiply) {
    // Only what is already in coefficient 0 is scaled; ambient light added later keeps its full
    // colour, so the order of calls matters.
    _sph_avSHC[0].x *= fR;
    _sph_avSHC[0].y *= fG;
    _sph_avSHC[0].z *= fB;
  } else {
    _sph_avSHC[0].x += fR;
    _sph_avSHC[0].y += fG;
    _sph_avSHC[0].z += fB;
  }
}

void sphAddDistantLight(COLOR col, const Vector3f& vDirection, BOOL bMultiply) {
  if (IsZero(vDirection)) return;
  FLOAT fR, fG, fB;
  ColorToFloats(col, fR, fG, fB);
  if (bMultiply) {
    // The direction plays no part here beyond the zero test above. All that was accumulated so far
    // is darkened, while lights added afterwards are not.
    for (Vector4f& v : _sph_avSHC) {
      v.x *= fR;
      v.y *= fG;
      v.z *= fB;
    }
    return;
  }
  AccumulateDistant(fR, fG, fB, vDirection, 1.0f);
}

void sphSubDistantLight(COLOR col, const Vector3f& vDirection) {
  if (IsZero(vDirection)) return;
  FLOAT fR, fG, fB;
  ColorToFloats(col, fR, fG, fB);
  AccumulateDistant(fR, fG, fB, vDirection, -1.0f);
}

FLOAT sphConvertSpotToDistantLight(COLOR& col, Vector3f& vDirection, const Vector3f& vPosition, const Box3f& box,
                                   FLOAT fNear, FLOAT fFar, FLOAT fHotSpot, FLOAT fFallOff, BOOL bMultiply) {
  // Pushing the far distance past the near one keeps the fade's divisor fFar - fNear from being
  // zero when a caller passes equal distances.
  fNear = std::max(fNear, 0.0f);
  fFar = std::max(fFar, fNear + 0.01f);
  const COLOR colNeutral = bMultiply ? 0xFFFFFF : 0;
  // Only the squared length of this vector is used, so its sign does not matter. The range is
  // measured to the box centre, while the direction further down is taken from the origin.
  const Vector3f vToLight = box.Centre() - vPosition;
  const FLOAT fDist2 = Dot(vToLight, vToLight);
  // Comparing squares avoids a square root for lights out of range. This return leaves vDirection
  // as the caller passed it.
  if (fFar * fFar <= fDist2) {
    col = colNeutral;
    return 0.0f;
  }
  FLOAT fStrength = 1.0f;
  // Strength falls linearly between the two distances: with near 10, far 30 and a distance of 15
  // it is (30 - 15) / 20 = 0.75.
  if (fDist2 > fNear * fNear) fStrength = (fFar - std::sqrt(fDist2)) / (fFar - fNear);
  // The unit vector from the origin toward the light; a light at the origin gives (0, 0, 0).
  const FLOAT fLen = std::sqrt(Dot(vPosition, vPosition));
  const FLOAT fInv = fLen > 0.0f ? std::min(1.0f / fLen, 3e38f) : 3e38f;
  const Vector3f vP = fLen > 0.0f ? vPosition * fInv : Vector3f{0, 0, 0};
  fHotSpot = std::clamp(fHotSpot, 0.0f, SPH_2PI);
  // Cone angles are full angles, hence the halving before each cosine. A larger cosine means
  // closer to the axis: with a 60 degree hotspot, a 120 degree falloff and a light 45 degrees off
  // the axis, the factor is (0.5 - 0.707) / (0.5 - 0.866), about 0.57.
  if (fHotSpot < SPH_2PI) {
    const FLOAT fG = Dot(vP, vDirection);
    const FLOAT fH = std::cos(std::min(std::max(fFallOff, fHotSpot), SPH_2PI) / 2.0f);
    if (fG < fH) {
      col = colNeutral;
      return 0.0f;
    }
    const FLOAT fCosHot = std::cos(fHotSpot / 2.0f);
    // Equal hotspot and falloff cannot divide by zero here, because anything below the shared
    // cosine has already returned above.
    if (fG < fCosHot) fStrength *= (fH - fG) / (fH - fCosHot);
  }
  // Until this point vDirection is the cone's axis as input; it may be overwritten only after the
  // cone test has read it.
  vDirection = vP;
  const Vector3f vSize = {box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0};
  const FLOAT fSize = std::sqrt(Dot(vSize, vSize));
  // A box that is large against the light's range receives less: with near 0, far 25 and a
  // diagonal of 100 the factor is 2 * 25 / 100 = 0.5.
  const FLOAT fS = std::min(1.0f, 2.0f * (fNear + fFar) / fSize) * fStrength;
  col = colLerpL(colNeutral, col, RoundToInt(255.0f * fS));
  return fS;
}

namespace {
// The diagonal is about 0.00035 while 2 * (fNear + fFar) is at least 0.02, so the size factor
// stays at 1 for lights converted with this box.
const Box3f _sph_boxPoint = {-0.0001f, -0.0001f, -0.0001f, 0.0001f, 0.0001f, 0.0001f};
}

void sphAddPointLight(COLOR col, const Vector3f& vPosition, FLOAT fNear, FLOAT fFar, BOOL bMultiply) {
  Vector3f vDir = {0, 0, 0};
  if (sphConvertSpotToDistantLight(col, vDir, vPosition, _sph_boxPoint, fNear, fFar, SPH_2PI, SPH_2PI, bMultiply) >
      0.0f) {
    sphAddDistantLight(col, vDir, bMultiply);
  }
}

void sphAddSpotLight(COLOR col, const Vector3f& vPosition, const Vector3f& vDirection, FLOAT fNear, FLOAT fFar,
                     FLOAT fHotSpot, FLOAT fFallOff, BOOL bMultiply) {
  // The conversion replaces the axis with the direction toward the light, so it works on a copy.
  Vector3f vDir = vDirection;
  if (sphConvertSpotToDistantLight(col, vDir, vPosition, _sph_boxPoint, fNear, fFar, fHotSpot, fFallOff, bMultiply) >
      0.0f) {
    sphAddDistantLight(col, vDir, bMultiply);
  }
}

void sphAddCubeMap(CTexture* ptex, FLOAT fIntensity) {
  if (ptex == nullptr || !ptex->IsCubeMap()) {
    corLogGuardBreach();
    return;
  }
  const PIX pixW = ptex->GetWidth();
  const PIX pixH = ptex->GetHeight();
  if (pixW < 1 || pixH < 1) return;
  const ULONG* pulContent = ptex->GetContent(TRUE);
  if (pulContent == nullptr) return;
  // Each face holds its whole mip chain; level 0 comes first.
  const SQUAD sqFaceWords = texCalcSize(pixW, pixH, 1, TRUE, FALSE, GFX_RGBA8) / 4;
  // Texel weights: the solid angle of a texel on the unit cube is area / n^(3/2), and
  // k = 17/(16π) makes a uniform white map integrate to coefficient 0 = 1 after c0 = 4/17.
  const FLOAT fK = fIntensity * 17.0f / (16.0f * 3.14159265f);
  // A face spans -1 to 1 both ways, an area of 4 shared equally by its texels.
  const FLOAT fArea = 4.0f / (FLOAT(pixW) * FLOAT(pixH));
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    const Matrix33f& m = _sph_amFaces[iFace];
    const ULONG* pulFace = pulContent + sqFaceWords * iFace;
    for (PIX j = 0; j < pixH; j++) {
      // Texel centres are sampled, which keeps the grid symmetric: 4 rows give -0.75, -0.25, 0.25
      // and 0.75.
      const FLOAT fT = 2.0f * (FLOAT(j) + 0.5f) / FLOAT(pixH) - 1.0f;
      for (PIX i = 0; i < pixW; i++) {
        const FLOAT fU = 2.0f * (FLOAT(i) + 0.5f) / FLOAT(pixW) - 1.0f;
        const Vector3f v = m * Vector3f{fU, fT, -1.0f};
        const FLOAT fN = 1.0f + fU * fU + fT * fT;
        const FLOAT fSqrtN = std::sqrt(fN);
        // Texels near a face's corner cover a smaller solid angle; as fN approaches 3 there, they
        // weigh about a fifth of a central one.
        const FLOAT fW = fK * fArea / (fN * fSqrtN);
        const ULONG ul = pulFace[SQUAD(j) * pixW + i];
        FLOAT fR, fG, fB;
        ColorToFloats(ul, fR, fG, fB);
        // The face matrices only swap and negate axes, so v has length fSqrtN and the division
        // makes it a unit vector.
        AccumulateDistant(fR * fW, fG * fW, fB * fW, v / fSqrtN, 1.0f);
      }
    }
  }
}

COLOR sphEval(const Vector3f& v) {
  // The band constants are absent because they were applied on accumulation. A lone white light
  // gives 255 in its own direction and 1/17 of that, 15, in the opposite one.
  const FLOAT afBasis[SPH_COEFFICIENTS] = {
      1.0f, v.x, v.y, v.z, v.x * v.z, v.y * v.z, v.x * v.y, 3.0f * v.z * v.z - 1.0f, v.x * v.x - v.y * v.y,
  };
  Vector4f vSum = {0, 0, 0, 0};
  for (INDEX i = 0; i < SPH_COEFFICIENTS; i++) vSum += _sph_avSHC[i] * afBasis[i];
  // Each channel is clamped to its byte: a bright channel would otherwise spill into the next.
  auto Channel = [](FLOAT f) -> ULONG {
    const FLOAT fScaled = 255.0f * f;
    // Written as a negated comparison so that a NaN also ends up as 0 and never reaches the
    // rounding.
    if (!(fScaled > 0.0f)) return 0;
    if (fScaled >= 255.0f) return 255;
    return ULONG(RoundToInt(fScaled));
  };
  return (Channel(vSum.w) << 24) | (Channel(vSum.x) << 16) | (Channel(vSum.y) << 8) | Channel(vSum.z);
}

}  // namespace DrovaneEngine
