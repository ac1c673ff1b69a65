// Helpers the mechanism files share: deep copies and deletes of owned objects through their
// dynamic data types.
#pragma once

#include "Core/MetaData.h"

namespace DrovaneEngine {

// A meta-data copy of an owned object of a declared polymorphic class; null stays null, and so
// does a copy that could not be made or is not of the class.
template <class T>
T* mchCopyOwned(T* p) {
  if (p == nullptr) return nullptr;
  CMetaPointer mp = mdCopy(CMetaPointer(p->mdGetDataType(), static_cast<void*>(p)));
  if (mp.mp_pObject == nullptr) return nullptr;
  if (mp.mp_pdtType == nullptr || !mdIsDerivedFrom(mp.mp_pdtType, T::md_pdtDataType)) {
    mdDelete(mp);
    return nullptr;
  }
  return static_cast<T*>(mp.mp_pObject);
}

// Deletes an owned object through its dynamic data type; null is ignored.
template <class T>
void mchDeleteOwned(T* p) {
  if (p != nullptr) mdDelete(CMetaPointer(p->mdGetDataType(), static_cast<void*>(p)));
}

}  // namespace DrovaneEngine
