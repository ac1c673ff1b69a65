// The lighting target, the light list and its approximation by a dominant light and harmonics.
#include "materials/Lights.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Core/CRC.h"
#include "Core/Reset.h"
#include "graphics/Color.h"
#include "materials/Harmonics.h"

namespace DrovaneEngine {

namespace {

constexpr FLOAT SHA_2PI = 6.2831855f;

// The fields are filled together by shaSetLightingTarget; those after the placement and the box
// are derived from these two and must be updated with them.
struct CLightingTarget {
  Matrix34f lt_mPlacement;
  Matrix34f lt_mInverse;  // lights are stored in local space through it
  Box3f lt_box;           // local space
  Vector3f lt_vLocalCentre;
  Vector3f lt_vTargetPoint;  // position plus the unrotated local centre; planar lights use it
  Vector3f lt_vSize;
  FLOAT lt_fRadius2;  // squared half-diagonal
  ULONG lt_ulID;
};

CLightingTarget InitialTarget() {
  CLightingTarget lt;
  lt.lt_mPlacement = Matrix34f::Identity();
  lt.lt_mInverse = Matrix34f::Identity();
  lt.lt_box = Box3f::Empty();
  lt.lt_vLocalCentre = {0, 0, 0};
  lt.lt_vTargetPoint = {0, 0, 0};
  lt.lt_vSize = {0, 0, 0};
  // With so large a radius, planar lights added before a target is set are not turned away for
  // their distance.
  lt.lt_fRadius2 = 3e38f;
  lt.lt_ulID = 0;
  return lt;
}

CLightingTarget _sha_lt = InitialTarget();
ShaFetchLightsFunction _sha_pfnFetchLights = nullptr;

// Records are reused after a reset: a kind keeps the fields it does not set from earlier lights.
std::vector<CShaLight> _sha_asl;
// This count, not the vector's size, says how many lights exist; records past it are leftovers
// waiting for reuse.
INDEX _sha_ctLights = 0;

COLOR _sha_colAmbient = 0;
Vector4f _sha_avExtraSHC[SPH_COEFFICIENTS] = {};
// The direction doubles as the flag that shaApproximateLights tests, so a finished approximation
// has to leave it non-zero.
Vector3f _sha_vDominantDir = {0, 0, 0};  // (0, 0, 0) while the lights are not approximated
COLOR _sha_colDominant = 0;
Vector4f _sha_avRemainderSHC[SPH_COEFFICIENTS] = {};  // all lights but the dominant one

// The approximation's working lists of (direction, colour), kept between calls.
struct CDirectionColor {
  Vector3f dc_vDirection;
  COLOR dc_col;
};
std::vector<CDirectionColor> _sha_adcAdding;
std::vector<CDirectionColor> _sha_adcMultiplying;

// Goes further than shaResetLights: the target, the fetch function and the stored records go as
// well, which returns the module to its initial state.
void ResetLights() {
  _sha_lt = InitialTarget();
  _sha_pfnFetchLights = nullptr;
  _sha_asl.clear();
  _sha_ctLights = 0;
  _sha_colAmbient = 0;
  for (Vector4f& v : _sha_avExtraSHC) v = {0, 0, 0, 0};
  for (Vector4f& v : _sha_avRemainderSHC) v = {0, 0, 0, 0};
  _sha_vDominantDir = {0, 0, 0};
  _sha_colDominant = 0;
  _sha_adcAdding.clear();
  _sha_adcMultiplying.clear();
}
CResetHook _rhLights(&ResetLights);

// The next record of the list; a fresh one starts neutral, a reused one keeps its old fields.
CShaLight& AppendLight() {
  // Growing the vector can move its records, so a reference returned from here holds only until
  // the next append.
  if (_sha_ctLights >= INDEX(_sha_asl.size())) {
    if (_sha_asl.size() == _sha_asl.capacity()) _sha_asl.reserve(_sha_asl.size() + 16);
    CShaLight sl;
    sl.sl_vPosition = {0, 0, 0};
    sl.sl_vDirection = {0, 0, 0};
    sl.sl_colColor = 0;
    sl.sl_fNear = 0.0f;
    sl.sl_fFar = 0.0f;
    sl.sl_fHotSpot = SHA_2PI;
    sl.sl_fFallOff = SHA_2PI;
    sl.sl_ubType = 0;
    sl.sl_ubMultiply = 0;
    _sha_asl.push_back(sl);
  }
  return _sha_asl[_sha_ctLights++];
}

const CShaLight* GetLight(INDEX iLight) {
  // The check is against the live count, so a leftover record from before a reset is never handed
  // out.
  if (iLight < 0 || iLight >= _sha_ctLights) return nullptr;
  return &_sha_asl[iLight];
}

SLONG RoundToInt(FLOAT f) { return SLONG(std::lround(f)); }

// The 0x5F3759DF estimate of 1/sqrt(f) and one Newton step.
FLOAT ApproximateInvSqrt(FLOAT f) {
  // For f = 4 the estimate is 0.4831 and the Newton step brings it to 0.4992 instead of 0.5.
  // Vectors scaled with it come out up to about 0.2 percent short of unit length. f must be above
  // zero.
  const FLOAT fY = std::bit_cast<FLOAT>(ULONG(0x5F3759DF) - (std::bit_cast<ULONG>(f) >> 1));
  return fY * (1.5f - 0.5f * f * fY * fY);
}

}  // namespace

// Lights already in the list are not touched and stay in the previous target's space, so the
// target has to be set before its lights are collected.
void shaSetLightingTarget(const Matrix34f& mPlacement, const Box3f& box) {
  CLightingTarget& lt = _sha_lt;
  lt.lt_mPlacement = mPlacement;
  lt.lt_mInverse = mthInvertM34f(mPlacement);
  lt.lt_box = box;
  lt.lt_vLocalCentre = box.Centre();
  lt.lt_vTargetPoint = mPlacement.GetTranslation() + lt.lt_vLocalCentre;
  lt.lt_vSize = {box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0};
  // A quarter of the squared diagonal is the square of half of it: a box of 2 by 2 by 2 gives 12 /
  // 4 = 3.
  lt.lt_fRadius2 = Dot(lt.lt_vSize, lt.lt_vSize) / 4.0f;
  // The placement's 12 floats, then the box's 6, in memory order.
  ULONG ulCRC = CRC_Start();
  // The raw bytes are hashed, so values that compare equal but differ in bits, such as 0 and -0,
  // lead to different ids. The derived fields add nothing and are left out.
  CRC_AddBlock(ulCRC, &lt.lt_mPlacement, sizeof(Matrix34f));
  CRC_AddBlock(ulCRC, &lt.lt_box, sizeof(Box3f));
  lt.lt_ulID = CRC_Finish(ulCRC);
}

void shaGetLightingTarget(Matrix34f& mPlacement, Box3f& box) {
  mPlacement = _sha_lt.lt_mPlacement;
  box = _sha_lt.lt_box;
}

ULONG shaGetLightingTargetID() { return _sha_lt.lt_ulID; }

void shaSetFetchLightsFunction(ShaFetchLightsFunction pfn) { _sha_pfnFetchLights = pfn; }
ShaFetchLightsFunction shaGetFetchLightsFunction() { return _sha_pfnFetchLights; }

// The remainder coefficients are not cleared, since shaApproximateLights overwrites them on either
// of its paths. Records also stay in the vector for reuse.
void shaResetLights() {
  _sha_colAmbient = 0;
  _sha_ctLights = 0;
  _sha_vDominantDir = {0, 0, 0};
  _sha_colDominant = 0;
  for (Vector4f& v : _sha_avExtraSHC) v = {0, 0, 0, 0};
}

BOOL shaAddAmbientLight(COLOR col, BOOL bMultiply) {
  // Multiplying affects only the ambient colour gathered so far, so the result depends on the
  // order in which lights are added.
  _sha_colAmbient = bMultiply ? colMul(_sha_colAmbient, col) : colAdd(_sha_colAmbient, col);
  return TRUE;
}

void shaAddSHLight(const Vector4f* avSHC) {
  for (INDEX i = 0; i < SPH_COEFFICIENTS; i++) _sha_avExtraSHC[i] += avSHC[i];
}

BOOL shaAddDistantLight(COLOR colLight, COLOR colAmbient, const Vector3f& vDirection, BOOL bMultiply) {
  CShaLight& sl = AppendLight();
  // The caller gives the way the light travels and the record keeps the way toward it, hence the
  // minus. Only the rotation part is applied, since a direction must not be shifted by the
  // target's position.
  sl.sl_vDirection = Normalize(_sha_lt.lt_mInverse.GetRotation() * -vDirection);
  sl.sl_colColor = colLight;
  sl.sl_ubType = SHA_LIGHT_DISTANT;
  sl.sl_ubMultiply = bMultiply ? 1 : 0;
  shaAddAmbientLight(colAmbient, bMultiply);
  return TRUE;
}

BOOL shaAddPointLight(COLOR colLight, COLOR colAmbient, const Vector3f& vPosition, FLOAT fNear, FLOAT fFar,
                      BOOL bMultiply) {
  // The limits are the same as in sphConvertSpotToDistantLight, so the stored range passes through
  // that function unchanged.
  fNear = std::max(fNear, 0.0f);
  fFar = std::max(fFar, fNear + 0.01f);
  const Vector3f vLocal = _sha_lt.lt_mInverse * vPosition;
  const Vector3f vToCentre = _sha_lt.lt_vLocalCentre - vLocal;
  const FLOAT fDist2 = Dot(vToCentre, vToCentre);
  // The test comes before the append and the ambient part, so a light out of range leaves no trace
  // in the list or in the ambient colour.
  if (fFar * fFar < fDist2) return FALSE;
  CShaLight& sl = AppendLight();
  sl.sl_vPosition = vLocal;
  sl.sl_vDirection = Normalize(vLocal);
  sl.sl_colColor = colLight;
  sl.sl_fNear = fNear;
  sl.sl_fFar = fFar;
  // A reused record may still hold the cone of an earlier spot light, so both angles are set back
  // to no cone.
  sl.sl_fHotSpot = SHA_2PI;
  sl.sl_fFallOff = SHA_2PI;
  sl.sl_ubType = SHA_LIGHT_POINT;
  sl.sl_ubMultiply = bMultiply ? 1 : 0;
  // Half of the ambient colour, faded with distance toward the colour that changes nothing.
  COLOR colPart = (colAmbient >> 1) & 0x7F7F7F;
  // Within the near distance the halved colour is used unfaded. With near 10, far 30 and a
  // distance of 20 the blend step is 255 * 10 / 20 = 127.5, rounded to 128.
  if (fDist2 > fNear * fNear) {
    const COLOR colNeutral = bMultiply ? 0xFFFFFF : 0;
    colPart = colLerpL(colNeutral, colPart, RoundToInt(255.0f * (fFar - std::sqrt(fDist2)) / (fFar - fNear)));
  }
  shaAddAmbientLight(colPart, bMultiply);
  return TRUE;
}

BOOL shaAddSpotLight(COLOR colLight, COLOR colAmbient, const Vector3f& vPosition, const Vector3f& vDirection,
                     FLOAT fNear, FLOAT fFar, FLOAT fHotSpot, FLOAT fFallOff, BOOL bMultiply) {
  // The point light call does the range test, the append and the ambient part; the code below then
  // turns the record it appended, the last of the list, into a spot light.
  if (!shaAddPointLight(colLight, colAmbient, vPosition, fNear, fFar, bMultiply)) return FALSE;
  fHotSpot = std::clamp(fHotSpot, 0.0f, SHA_2PI);
  // A falloff narrower than the hotspot is widened to it, so the outer cone never lies inside the
  // inner one.
  fFallOff = std::clamp(std::max(fFallOff, fHotSpot), 0.0f, SHA_2PI);
  // With a full-circle hotspot the record stays a point light, and shaIsPointLight rather than
  // shaIsSpotLight reports it.
  if (fHotSpot < SHA_2PI) {
    CShaLight& sl = _sha_asl[_sha_ctLights - 1];
    // The axis goes into local space with the position, so the cone test of the harmonics
    // compares two local vectors however the target is turned.
    sl.sl_vDirection = Normalize(_sha_lt.lt_mInverse.GetRotation() * vDirection);
    sl.sl_fHotSpot = fHotSpot;
    sl.sl_fFallOff = fFallOff;
    sl.sl_ubType = SHA_LIGHT_SPOT;
  }
  return TRUE;
}

BOOL shaAddPlanarLight(COLOR colLight, COLOR colAmbient, const Vector3f& vDirection, const Vector3f& vPosition,
                       const Box3f& box, BOOL /*bMultiply*/) {
  const Matrix33f m = mthZAxisToMatrix33f(-vDirection);
  // The target point in the light's frame: its offset along each of the frame's axes.
  const Vector3f vPoint = Transpose(m) * (_sha_lt.lt_vTargetPoint - vPosition);
  // Gives how far a value lies beyond an interval, 0 inside it: for -1 to 1, a value of 3 gives 2
  // and -1.5 gives 0.5.
  auto Outside = [](FLOAT f, FLOAT f0, FLOAT f1) { return f < f0 ? f0 - f : (f > f1 ? f - f1 : 0.0f); };
  const Vector3f vOut = {Outside(vPoint.x, box.x0, box.x1), Outside(vPoint.y, box.y0, box.y1),
                         Outside(vPoint.z, box.z0, box.z1)};
  const FLOAT fDist2 = Dot(vOut, vOut);
  // The target is treated as a sphere around its centre; when that does not reach the light's box,
  // nothing is added.
  if (fDist2 > _sha_lt.lt_fRadius2) return FALSE;
  // The light fades as the centre moves out of the box: a squared distance of 1 against a squared
  // radius of 4 leaves 1 - 0.5, so ulF is 128 and both colours are multiplied by 0x808080.
  if (fDist2 > 0.0f) {
    const ULONG ulF = ULONG(RoundToInt(255.0f * (1.0f - std::sqrt(fDist2 / _sha_lt.lt_fRadius2))));
    const COLOR colGray = (ulF << 16) | (ulF << 8) | ulF;
    colLight = colMul(colLight, colGray);
    colAmbient = colMul(colAmbient, colGray);
  }
  // From here on it is an ordinary distant light: the list keeps neither its box nor its position,
  // and shaIsDistantLight returns TRUE for it.
  return shaAddDistantLight(colLight, colAmbient, vDirection, FALSE);
}

INDEX shaGetLightsCount() { return _sha_ctLights; }

BOOL shaIsDistantLight(INDEX iLight) {
  const CShaLight* psl = GetLight(iLight);
  return psl != nullptr && psl->sl_ubType == SHA_LIGHT_DISTANT;
}
BOOL shaIsPointLight(INDEX iLight) {
  const CShaLight* psl = GetLight(iLight);
  return psl != nullptr && psl->sl_ubType == SHA_LIGHT_POINT;
}
BOOL shaIsSpotLight(INDEX iLight) {
  const CShaLight* psl = GetLight(iLight);
  return psl != nullptr && psl->sl_ubType == SHA_LIGHT_SPOT;
}

COLOR shaGetAsDistantLight(INDEX iLight, Vector3f& vDirection, BOOL& bMultiply) {
  const CShaLight* psl = GetLight(iLight);
  if (psl == nullptr) {
    vDirection = {0, 0, -1};
    bMultiply = FALSE;
    return 0;
  }
  bMultiply = psl->sl_ubMultiply != 0;
  if (psl->sl_ubType == SHA_LIGHT_DISTANT) {
    vDirection = psl->sl_vDirection;
    return psl->sl_colColor;
  }
  COLOR col = psl->sl_colColor;
  // For a spot light this is the cone's axis, which the conversion reads before replacing it with
  // the direction toward the light. When the light gives nothing because of range or cone, the
  // stored direction remains.
  vDirection = psl->sl_vDirection;
  // The returned strength can be ignored because it is already blended into col; a light without
  // effect comes back as 0, or as 0xFFFFFF when multiplying.
  sphConvertSpotToDistantLight(col, vDirection, psl->sl_vPosition, _sha_lt.lt_box, psl->sl_fNear, psl->sl_fFar,
                               psl->sl_fHotSpot, psl->sl_fFallOff, bMultiply);
  return col;
}

COLOR shaGetAsPointLight(INDEX iLight, Vector3f& vPosition, FLOAT& fNear, FLOAT& fFar, BOOL& bMultiply) {
  const CShaLight* psl = GetLight(iLight);
  if (psl == nullptr) {
    vPosition = {0, 0, 0};
    fNear = 0.0f;
    fFar = 1.0f;
    bMultiply = FALSE;
    return 0;
  }
  // A distant light never sets its position and range, so its record may hold those of an earlier
  // light; returning here keeps them from the caller.
  if (psl->sl_ubType != SHA_LIGHT_POINT && psl->sl_ubType != SHA_LIGHT_SPOT) return 0;
  vPosition = psl->sl_vPosition;
  fNear = psl->sl_fNear;
  fFar = psl->sl_fFar;
  bMultiply = psl->sl_ubMultiply != 0;
  return psl->sl_colColor;
}

void shaCollectLights() {
  // An installed function takes over completely, including the call to shaResetLights, because
  // nothing is cleared on this path.
  if (_sha_pfnFetchLights != nullptr) {
    _sha_pfnFetchLights();
    return;
  }
  shaResetLights();
  shaAddDistantLight(0x9F9F9F, 0x1F1F1F, {-1, -1, -1}, FALSE);
}

void shaApproximateLights() {
  // Collecting comes first on every call, since it decides whether the approximation is still
  // good: a reset zeroes the dominant direction and forces the work below, while a kept list
  // leaves it set. The early return relies on the harmonics accumulator still holding the sum of
  // the last run.
  shaCollectLights();
  const Vector3f& vDom = _sha_vDominantDir;
  if (vDom.x != 0.0f || vDom.y != 0.0f || vDom.z != 0.0f) return;  // this target is done

  sphPrepare();
  // Ambient light and the extra coefficients go in before the lights, so that multiplying lights
  // darken them too.
  sphAddAmbientLight(_sha_colAmbient, FALSE);
  sphAddSHC(_sha_avExtraSHC);
  _sha_adcAdding.clear();
  _sha_adcMultiplying.clear();

  Vector3f vDominant = {0, 0, 0};
  for (INDEX i = 0; i < _sha_ctLights; i++) {
    Vector3f vDir;
    BOOL bMultiply;
    const COLOR col = shaGetAsDistantLight(i, vDir, bMultiply);
    // Lights that change nothing are skipped, which also keeps their directions out of the
    // dominant one.
    if ((!bMultiply && col == 0) || (bMultiply && col == 0xFFFFFF)) continue;
    sphAddDistantLight(col & 0xFFFFFF, vDir, bMultiply);
    // The light's brightness weighs its direction: luminance 0..1, inverted for darkening.
    const FLOAT fR = FLOAT((col >> 16) & 0xFF), fG = FLOAT((col >> 8) & 0xFF), fB = FLOAT(col & 0xFF);
    // The factors add up to 257 and 257 * 255 = 65535, so white weighs exactly 1; the default
    // light's 0x9F9F9F weighs 159 * 257 / 65535, about 0.62.
    FLOAT fWeight = (72.0f * fR + 152.0f * fG + 33.0f * fB) / 65535.0f;
    if (bMultiply) fWeight = 1.0f - fWeight;
    (bMultiply ? _sha_adcMultiplying : _sha_adcAdding).push_back({vDir, col});
    vDominant += vDir * fWeight;
  }

  // This copy of the full sum is needed because the dominant light is later subtracted in the
  // accumulator itself.
  Vector4f avAll[SPH_COEFFICIENTS];
  sphGetSHC(avAll);
  if (vDominant.x == 0.0f && vDominant.y == 0.0f && vDominant.z == 0.0f) {
    // No light has a direction: nothing is dominant, and the remainder is everything.
    _sha_vDominantDir = {0, 0, -1};
    // The direction stored above only has to be non-zero, to mark the work as done. The dominant
    // colour is still 0 from the reset, and the accumulator already holds all lights.
    for (INDEX i = 0; i < SPH_COEFFICIENTS; i++) _sha_avRemainderSHC[i] = avAll[i];
    return;
  }
  // The sum is known to be non-zero here, as the inverse square root requires.
  vDominant = vDominant * ApproximateInvSqrt(Dot(vDominant, vDominant));
  _sha_vDominantDir = vDominant;

  FLOAT fR = 0.0f, fG = 0.0f, fB = 0.0f;
  for (const CDirectionColor& dc : _sha_adcAdding) {
    // Lights count by the cosine of their angle to the dominant direction, and those behind it not
    // at all. Two of colour 0x800000, each 30 degrees away, give 2 * 0.866 * 128, about 222 in
    // red.
    const FLOAT fC = std::max(0.0f, Dot(vDominant, dc.dc_vDirection));
    fR += fC * FLOAT((dc.dc_col >> 16) & 0xFF);
    fG += fC * FLOAT((dc.dc_col >> 8) & 0xFF);
    fB += fC * FLOAT(dc.dc_col & 0xFF);
  }
  // Capping comes before the multiplying lights, so that darkening starts from full white at most
  // and is not swallowed by excess brightness.
  fR = std::min(fR, 255.0f);
  fG = std::min(fG, 255.0f);
  fB = std::min(fB, 255.0f);
  for (const CDirectionColor& dc : _sha_adcMultiplying) {
    const FLOAT fC = std::max(0.0f, Dot(vDominant, dc.dc_vDirection));
    // The factor runs from 255, no change, for a light at right angles to the light's own channel
    // for an aligned one: channel 55 at a cosine of 0.5 gives (55 - 255) * 0.5 + 255 = 155.
    fR = ((FLOAT((dc.dc_col >> 16) & 0xFF) - 255.0f) * fC + 255.0f) * fR / 255.0f;
    fG = ((FLOAT((dc.dc_col >> 8) & 0xFF) - 255.0f) * fC + 255.0f) * fG / 255.0f;
    fB = ((FLOAT(dc.dc_col & 0xFF) - 255.0f) * fC + 255.0f) * fB / 255.0f;
  }
  _sha_colDominant = (ULONG(RoundToInt(fR)) << 16) | (ULONG(RoundToInt(fG)) << 8) | ULONG(RoundToInt(fB));

  // The accumulator keeps all lights; the remainder is what is left without the dominant one.
  sphSubDistantLight(_sha_colDominant, _sha_vDominantDir);
  // The dominant light and this remainder together make up the whole, so a shader that draws the
  // dominant light separately does not count it twice.
  sphGetSHC(_sha_avRemainderSHC);
  // The full sum has to be put back, because shaGetSphericalHarmonics reads the accumulator for
  // all lights; clearing first matters, as sphAddSHC only adds.
  sphPrepare();
  sphAddSHC(avAll);
}

// This colour is already part of the harmonics, so using both would count it twice.
COLOR shaGetAmbientLight() { return _sha_colAmbient; }

COLOR shaGetAverageLight(Vector3f& vDirection) {
  // Meaningful only after shaApproximateLights; between a reset and that call it yields direction
  // (0, 0, 0) and colour 0.
  vDirection = _sha_vDominantDir;
  return _sha_colDominant;
}

void shaGetSphericalHarmonics(Vector4f* avSHC, BOOL bWithoutDominant) {
  // The remainder comes from this module's own copy, but the full set is read from the shared
  // accumulator, so any sph call that changes it in between also changes what is returned here.
  if (bWithoutDominant) {
    for (INDEX i = 0; i < SPH_COEFFICIENTS; i++) avSHC[i] = _sha_avRemainderSHC[i];
  } else {
    sphGetSHC(avSHC);
  }
}

}  // namespace DrovaneEngine
