// What the box, capsule and cylinder pair colliders share: a rotation's columns, the pair
// counter of the profiler, the rolling-friction flag of a pair and the emission of one contact
// with both hulls' materials.
#pragma once

#include "Core/Math.h"
#include "Core/Profile.h"
#include "collision/ColliderRegistry.h"
#include "collision/hulls/PrimitiveHull.h"

namespace DrovaneEngine {
namespace cldpair {

inline Vector3f Column(const Matrix33f& m, INDEX k) {
  return k == 0 ? Vector3f{m.m00, m.m10, m.m20} : (k == 1 ? Vector3f{m.m01, m.m11, m.m21} : Vector3f{m.m02, m.m12, m.m22});
}

inline void CountPair() {
  if (prf_bShowProfiler) {
    _prfIncCounter(1.0f, nullptr, 1);
  }
}

inline BOOL Emit(CPrimitiveHull* phuA, CPrimitiveHull* phuB, const Vector3f& vPoint, const Vector3f& vNormal,
                 FLOAT fDepth, ULONG ulFlags) {
  CMaterialAttributes* pmaA = phuA->hu_pmaMaterial.Get();
  CMaterialAttributes* pmaB = phuB->hu_pmaMaterial.Get();
  return cldEmitContact(phuA, phuB, pmaA, pmaB, vPoint, vNormal, fDepth, ulFlags);
}

inline ULONG RollingFlags(const CPrimitiveHull* phuA, const CPrimitiveHull* phuB) {
  return (phuA->hu_bUseRollingFriction || phuB->hu_bUseRollingFriction) ? 1 : 0;
}

}  // namespace cldpair
}  // namespace DrovaneEngine
