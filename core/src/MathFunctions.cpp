// The script-callable math functions and the trap-free integer division.
//
// The results were defined on a processor that computed in extended precision and rounded once
// when storing a FLOAT; computing in double and rounding once comes closest to that. Every rule
// below is total: NaN, infinities, signed zeros and the extreme integers have defined results.
#include <bit>
#include <cmath>
#include <limits>

#include "Core/Math.h"

namespace DrovaneEngine {

namespace {
constexpr FLOAT PI_F = 3.1415927f;      // π rounded to FLOAT
constexpr FLOAT TWO_PI_F = 6.2831855f;  // 2π rounded to FLOAT
constexpr FLOAT E_F = 2.7182817f;       // e rounded to FLOAT
constexpr FLOAT DEG_TO_RAD_F = 0.017453292f;
constexpr FLOAT RAD_TO_DEG_F = 57.295776f;  // 0x42652EE0, one step below the FLOAT nearest 180/π
constexpr DOUBLE LOG2_OF_10 = 3.321928094887;

inline ULONG Bits(FLOAT f) { return std::bit_cast<ULONG>(f); }
}  // namespace

static_assert(std::bit_cast<ULONG>(RAD_TO_DEG_F) == 0x42652EE0u);
static_assert(std::bit_cast<ULONG>(MTH_NOLIMIT) == 0x7F61B1E6u);

SLONG mthDivL(SLONG slA, SLONG slB) {
  if (slB == 0) return 0;
  if (slB == -1) return SLONG(0u - ULONG(slA));  // INT_MIN / −1 wraps back to INT_MIN
  return slA / slB;
}

SLONG mthModL(SLONG slA, SLONG slB) {
  if (slB == 0 || slB == -1) return 0;
  return slA % slB;
}

FLOAT mthAbsF(FLOAT f) { return std::bit_cast<FLOAT>(Bits(f) & 0x7FFFFFFFu); }
SLONG mthAbsL(SLONG sl) { return sl < 0 ? SLONG(0u - ULONG(sl)) : sl; }

FLOAT mthSgnF(FLOAT f) {
  ULONG ul = Bits(f);
  if ((ul & 0x7FFFFFFFu) == 0) return f;
  return (ul & 0x80000000u) ? -1.0f : 1.0f;
}
SLONG mthSgnL(SLONG sl) { return sl < 0 ? -1 : sl > 0 ? 1 : 0; }
FLOAT mthSgnNZF(FLOAT f) { return (Bits(f) & 0x80000000u) ? -1.0f : 1.0f; }
SLONG mthSgnNZL(SLONG sl) { return sl < 0 ? -1 : 1; }
FLOAT mthStepF(FLOAT f) { return f >= 0.0f ? 1.0f : 0.0f; }
SLONG mthStepL(SLONG sl) { return sl >= 0 ? 1 : 0; }

FLOAT mthFloorF(FLOAT f) { return FLOAT(std::floor(DOUBLE(f))); }
FLOAT mthCeilF(FLOAT f) { return FLOAT(std::ceil(DOUBLE(f))); }
// f + 0.5 is exact in double for every FLOAT, so halves go up: −0.5 gives +0, −1.5 gives −1.
FLOAT mthRoundF(FLOAT f) { return FLOAT(std::floor(DOUBLE(f) + 0.5)); }

// The conversion to a 64-bit integer is defined only below 2^63 in magnitude; beyond it (and for
// NaN and the infinities) the processor produced its "integer indefinite" 0x8000000000000000,
// whose low word is 0.
FLOAT mthTruncF(FLOAT f) {
  DOUBLE d = f;
  if (!(std::fabs(d) < 9223372036854775808.0)) return 0.0f;
  UQUAD uq = UQUAD(SQUAD(d));
  return FLOAT(SLONG(ULONG(uq & 0xFFFFFFFFu)));
}

FLOAT mthMaxF(FLOAT f0, FLOAT f1) { return (f0 <= f1) ? f1 : f0; }
FLOAT mthMinF(FLOAT f0, FLOAT f1) { return (f1 >= f0) ? f0 : f1; }
SLONG mthMaxL(SLONG sl0, SLONG sl1) { return sl0 < sl1 ? sl1 : sl0; }
SLONG mthMinL(SLONG sl0, SLONG sl1) { return sl0 > sl1 ? sl1 : sl0; }
FLOAT mthClampDnF(FLOAT f, FLOAT fDnLimit) { return mthMaxF(f, fDnLimit); }
FLOAT mthClampUpF(FLOAT f, FLOAT fUpLimit) { return mthMinF(f, fUpLimit); }
SLONG mthClampDnL(SLONG sl, SLONG slDnLimit) { return mthMaxL(sl, slDnLimit); }
SLONG mthClampUpL(SLONG sl, SLONG slUpLimit) { return mthMinL(sl, slUpLimit); }

FLOAT mthClampF(FLOAT f, FLOAT fDnLimit, FLOAT fUpLimit) {
  FLOAT r = (f < fDnLimit || std::isnan(f)) ? fDnLimit : f;
  return (r >= fUpLimit) ? fUpLimit : r;
}

SLONG mthClampL(SLONG sl, SLONG slDnLimit, SLONG slUpLimit) {
  SLONG r = sl < slDnLimit ? slDnLimit : sl;
  return r > slUpLimit ? slUpLimit : r;
}

FLOAT mthFmodF(FLOAT fX, FLOAT fY) { return FLOAT(std::fmod(DOUBLE(fX), DOUBLE(fY))); }

FLOAT mthWrapAngle(FLOAT f) {
  DOUBLE r = std::fmod(DOUBLE(f) + DOUBLE(PI_F), DOUBLE(TWO_PI_F));
  if (r < 0.0) r += DOUBLE(TWO_PI_F);
  return FLOAT(r - DOUBLE(PI_F));
}

FLOAT mthSinF(FLOAT fRad) { return FLOAT(std::sin(DOUBLE(fRad))); }
FLOAT mthCosF(FLOAT fRad) { return FLOAT(std::cos(DOUBLE(fRad))); }
FLOAT mthTanF(FLOAT fRad) { return FLOAT(std::tan(DOUBLE(fRad))); }
void mthSinCosF(FLOAT fRad, FLOAT& fSin, FLOAT& fCos) {
  fSin = FLOAT(std::sin(DOUBLE(fRad)));
  fCos = FLOAT(std::cos(DOUBLE(fRad)));
}
FLOAT mthASinF(FLOAT fY) { return FLOAT(std::asin(DOUBLE(mthClampF(fY, -1.0f, 1.0f)))); }
FLOAT mthACosF(FLOAT fX) { return FLOAT(std::acos(DOUBLE(mthClampF(fX, -1.0f, 1.0f)))); }
FLOAT mthATanF(FLOAT fYoX) { return FLOAT(std::atan(DOUBLE(fYoX))); }
FLOAT mthATan2F(FLOAT fY, FLOAT fX) { return FLOAT(std::atan2(DOUBLE(fY), DOUBLE(fX))); }

FLOAT mthSqrtF(FLOAT f) { return FLOAT(std::sqrt(DOUBLE(f))); }
FLOAT mthSafeSqrtF(FLOAT f) { return f > 0.0f ? FLOAT(std::sqrt(DOUBLE(f))) : 0.0f; }

FLOAT mthLogEF(FLOAT f) { return FLOAT(std::log(DOUBLE(f))); }
FLOAT mthLog10F(FLOAT f) { return FLOAT(std::log10(DOUBLE(f))); }
FLOAT mthLog2F(FLOAT f) { return FLOAT(std::log10(DOUBLE(f)) * LOG2_OF_10); }
// The base 1 makes the divisor ±0; the IEEE quotient is spelled out rather than left to
// a division by zero: ±∞ by the signs, NaN for 0/0 and NaN.
FLOAT mthLogAF(FLOAT fA, FLOAT f) {
  DOUBLE dNum = std::log10(DOUBLE(f)), dDen = std::log10(DOUBLE(fA));
  if (dDen == 0.0) {
    if (dNum == 0.0 || std::isnan(dNum)) return std::numeric_limits<FLOAT>::quiet_NaN();
    return FLOAT(std::copysign(HUGE_VAL, dNum) * std::copysign(1.0, dDen));
  }
  return FLOAT(dNum / dDen);
}

FLOAT mthPow2F(FLOAT f) { return FLOAT(std::pow(2.0, DOUBLE(f))); }
FLOAT mthPow10F(FLOAT f) { return FLOAT(std::pow(10.0, DOUBLE(f))); }
FLOAT mthPowEF(FLOAT f) { return FLOAT(std::pow(DOUBLE(E_F), DOUBLE(f))); }
FLOAT mthPowAF(FLOAT fA, FLOAT f) { return FLOAT(std::pow(DOUBLE(fA), DOUBLE(f))); }

FLOAT mthDegToRad(FLOAT fDeg) { return FLOAT(DOUBLE(fDeg) * DOUBLE(DEG_TO_RAD_F)); }
FLOAT mthRadToDeg(FLOAT fRad) { return FLOAT(DOUBLE(fRad) * DOUBLE(RAD_TO_DEG_F)); }

FLOAT mthStepUpF(FLOAT fCur, FLOAT fMin, FLOAT fMax) {
  if (fCur <= fMin) return 0.0f;
  if (fCur >= fMax) return 1.0f;
  return FLOAT((DOUBLE(fCur) - fMin) / (DOUBLE(fMax) - fMin));
}

FLOAT mthStepDownF(FLOAT fCur, FLOAT fMin, FLOAT fMax) {
  if (fCur <= fMin) return 1.0f;
  if (fCur >= fMax) return 0.0f;
  return FLOAT((DOUBLE(fMax) - fCur) / (DOUBLE(fMax) - fMin));
}

// Past the range tests fStart ≤ fRatio ≤ fEnd (or fRatio is NaN), so a zero fade-in fails
// fStart + 0 > fRatio and a zero fade-out fails fEnd − 0 < fRatio: neither divides by zero.
FLOAT mthCalcRatio(FLOAT fRatio, FLOAT fStart, FLOAT fEnd, FLOAT fFadeIn, FLOAT fFadeOut) {
  if (fRatio < fStart || fRatio > fEnd) return 0.0f;
  DOUBLE dLength = DOUBLE(fEnd) - fStart;
  DOUBLE dIn = fFadeIn * dLength;
  if (fStart + dIn > fRatio) return FLOAT((DOUBLE(fRatio) - fStart) / dIn);
  DOUBLE dOut = fFadeOut * dLength;
  if (fEnd - dOut < fRatio) return FLOAT((DOUBLE(fEnd) - fRatio) / dOut);
  return 1.0f;
}

}  // namespace DrovaneEngine
