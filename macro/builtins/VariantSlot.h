// The value-stack slot of a CVariant parameter or result, for the native-call adapters of the
// functions that take or return variants. A call by name pushes a constructed variant for each
// such parameter, and an empty constructed one for such a result; the adapter reads a copy of
// each argument, releases the argument slots it owns (destroyed and left zero, which the
// caller's own pop passes over) and assigns the result to the result slot.
#pragma once

#include <cstring>
#include <new>

#include "startup/Variant.h"
#include "startup/NativeCall.h"

namespace DrovaneEngine {
namespace NativeCallDetail {

template <>
struct CSlot<CVariant> {
  static constexpr SLONG slSize = SLONG(sizeof(CVariant));
  // The slot may be of any alignment: the variant is moved through an aligned buffer.
  static CVariant Read(const UBYTE* p) {
    alignas(CVariant) UBYTE aub[sizeof(CVariant)];
    memcpy(aub, p, sizeof(CVariant));
    const CVariant* pvnt = std::launder(reinterpret_cast<const CVariant*>(aub));
    if (pvnt->vnt_pviVariantImp == nullptr) return CVariant();
    return CVariant(*pvnt);
  }
  static void Write(UBYTE* p, const CVariant& vnt) {
    alignas(CVariant) UBYTE aub[sizeof(CVariant)];
    memcpy(aub, p, sizeof(CVariant));
    CVariant* pvnt = std::launder(reinterpret_cast<CVariant*>(aub));
    if (pvnt->vnt_pviVariantImp == nullptr) {
      ::new (aub) CVariant(vnt);
    } else {
      *pvnt = vnt;
    }
    memcpy(p, aub, sizeof(CVariant));
  }
  static void Release(UBYTE* p) {
    alignas(CVariant) UBYTE aub[sizeof(CVariant)];
    memcpy(aub, p, sizeof(CVariant));
    std::launder(reinterpret_cast<CVariant*>(aub))->~CVariant();
    memset(p, 0, sizeof(CVariant));
  }
};

}  // namespace NativeCallDetail
}  // namespace DrovaneEngine
