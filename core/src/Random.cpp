// The shared random state, its generator step and the stateless random number of an index.
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/Reset.h"

namespace DrovaneEngine {

ULONG mth_ulRandom1 = 1;
ULONG mth_ulRandom2 = 1;

static void ResetRandom() {
  mth_ulRandom1 = 1;
  mth_ulRandom2 = 1;
}
static CResetHook _rhRandom(&ResetRandom);

// r2 is a 32-bit shift register whose new top bit is bit 0 XOR bit 3; r1 is a multiplicative
// congruential generator with the multiplier 5^13. Their XOR hides the weak low bits of r1.
ULONG mthRndL() {
  ULONG r2 = mth_ulRandom2;
  mth_ulRandom2 = ((((r2 >> 3) ^ r2) & 1u) << 31) | (r2 >> 1);
  mth_ulRandom1 = mth_ulRandom1 * 1220703125u;
  return mth_ulRandom1 ^ mth_ulRandom2;
}

// The product is exact in double; the one rounding to FLOAT makes results ≥ 2^32 − 128 exactly 1.
FLOAT mthRndF() { return FLOAT(DOUBLE(mthRndL()) * (1.0 / 4294967296.0)); }

// The MurmurHash3 32-bit finaliser of k × 2654435761 (Knuth's multiplicative hash), whose top
// 24 bits fill a FLOAT's mantissa exactly: the result is in [0, 1) and never rounds up to 1.
FLOAT rtGetRandomF(INDEX k) {
  const ULONG h = hvGetHash(HANDLE(ULONG(k) * 2654435761u));  // the same finaliser
  return FLOAT(h >> 8) * (1.0f / 16777216.0f);
}

}  // namespace DrovaneEngine
