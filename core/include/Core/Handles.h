// Handles: 32-bit weak references to objects that may die while referenced.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

class CDataType;

// A handle word is (generation << 20) | slot; 0 is the null handle. Slots are reused first in,
// first out, and the 12-bit generation advances at each release, so a stale handle resolves to
// null and can meet a new object only after 4,096 reuses of its slot. Resolving is lock-free;
// creation, dismissal and reservation take a mutex. All of them are safe from any thread.
constexpr ULONG HV_SLOT_BITS = 20;
constexpr ULONG HV_SLOT_MASK = (1u << HV_SLOT_BITS) - 1;
constexpr ULONG HV_GENERATION_MASK = 0xFFFu;

// The object's handle, created on first use; the same object keeps the same handle until it
// is dismissed. Null gives 0, and so does a full table (with an error). The type is kept only
// for hvDumpUsage. The object is never looked at, so a constructor may call this.
HANDLE hvPointerToHandle(void* p, CDataType* pdt = nullptr);
HANDLE hvPointerToHandle_internal(void* p, CDataType* pdt = nullptr);
// The handles of ct objects at once, as ct calls of hvPointerToHandle in order would give them
// (ah[i] for ap[i] of type apdt[i]; apdt may be null), under one lock: for a reader that binds
// thousands of handles.
void hvPointersToHandles(void* const* ap, CDataType* const* apdt, HANDLE* ah, INDEX ct);
// The object, or null when h is 0, stale, reserved but unbound, or out of range.
void* hvHandleToPointer(HANDLE h);
// The type the handle's object was first bound with (it may be a base of the object's own);
// null when none was given or h is not live.
CDataType* hvHandleType(HANDLE h);
// Invalidates the object's handle; an object without one is ignored (cheaply).
void hvDismissPointer(void* p);
// A new handle bound to no object.
HANDLE hvReserveHandle();
// TRUE for a reserved handle that is still unbound.
BOOL hvIsHandleReserved(HANDLE h);
// Binds the live handle h to p: fills a reserved handle, or moves a handle to another object
// (which then has no handle). A previous handle of p is dismissed first. A null p leaves h
// reserved and unbound. A stale or unknown h changes nothing.
void hvSwapPointer(HANDLE h, void* p);
// The current remapper applied to h; h itself without one.
HANDLE hvRemapHandle(HANDLE h);
// Installs a remapper, or removes it with null. Engine thread only.
void hvSetHandleRemapper(HANDLE (*pfnRemap)(HANDLE));
// A well-mixed hash of the handle word (the 32-bit finaliser of MurmurHash3).
ULONG hvGetHash(HANDLE h);
// Prints "%1 handles still in use.\n" and the count per type name.
void hvDumpUsage();
// The name hvDumpUsage prints for a type; "(unknown type)" for null or an unnamed type.
const char* hvTypeName(CDataType* pdt);

// A typed handle: one HANDLE word. T may be incomplete.
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(T* p) : h_hHandle(hvPointerToHandle(const_cast<void*>(static_cast<const void*>(p)))) {}
  explicit Handle(HANDLE h) : h_hHandle(h) {}

  T* operator->() const { return Get(); }
  operator T*() const { return Get(); }
  T* Get() const { return static_cast<T*>(hvHandleToPointer(h_hHandle)); }
  // Compare the words: handles of two dead objects differ here but both resolve to null.
  bool operator==(const Handle& h) const { return h_hHandle == h.h_hHandle; }
  bool operator!=(const Handle& h) const { return h_hHandle != h.h_hHandle; }
  BOOL IsNull() const { return h_hHandle == 0; }
  HANDLE GetHandle() const { return h_hHandle; }

 private:
  HANDLE h_hHandle = 0;
};
static_assert(sizeof(Handle<void>) == 4);

// A handle together with the data type of its object.
class CMetaHandle {
 public:
  HANDLE mh_hHandle = 0;
  CDataType* mh_pdtType = nullptr;

  CMetaHandle() = default;
  CMetaHandle(void* pObject, CDataType* pdt) : mh_hHandle(hvPointerToHandle(pObject, pdt)), mh_pdtType(pdt) {}
  bool operator==(const CMetaHandle& mh) const {
    return mh_hHandle == mh.mh_hHandle && mh_pdtType == mh.mh_pdtType;
  }
  bool operator!=(const CMetaHandle& mh) const { return !(*this == mh); }
  // The object, or null when it is gone.
  void* GetPointer() const { return hvHandleToPointer(mh_hHandle); }
};
static_assert(sizeof(CMetaHandle) == 16);

}  // namespace DrovaneEngine
