// Objects: CObject, the reference-counted CSmartObject with replacement, and Ptr<T>.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "Core/Types.h"

namespace DrovaneEngine {

class CDataType;

// The base of declared polymorphic classes. No data besides the virtual table pointer.
class CObject {
 public:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
  // Dismisses the object's handle, so that objects deleted by any path stop resolving.
  virtual ~CObject();
  virtual CDataType* mdGetDataType() const = 0;
};

// Bits of CSmartObject::so_ulFlags.
constexpr ULONG SOF_REPLACEMENTREADY = 0x1;  // so_psoReplacement may be taken
constexpr ULONG SOF_DELAYEDLOADPENDING = 0x2;

// A reference-counted object. When the count drops to 0 the object deletes itself. After a
// reload the old object points to its replacement, which every Ptr takes at its next read.
// Copying an object copies neither its references nor its replacement.
class CSmartObject : public CObject {
 public:
  CSmartObject() = default;
  CSmartObject(const CSmartObject&) : CObject() {}
  CSmartObject& operator=(const CSmartObject&) { return *this; }
  ~CSmartObject() override;  // releases the reference held on the replacement

  // The owner is the holder's address (a Ptr passes its own), or none. Counts are atomic.
  // NOTE: the owner is accepted but not recorded yet; the reference-holder dump will need it.
  void AddRef(const void* pOwner = nullptr);
  // Removing the last reference runs DeleteSelf(). A reference that was never added is
  // ignored.
  void RemRef(const void* pOwner = nullptr);
  SLONG GetReferencesCount() const { return so_ctReferences.load(std::memory_order_acquire); }

  // Called when the last reference goes: deletes the object through its dynamic data type
  // (plain `delete` for a class that is not declared).
  virtual void DeleteSelf();
  // The last object of the replacement chain, with a reference added for the caller; null
  // when there is no replacement.
  virtual CSmartObject* AcquireReplacement();
  // TRUE when a replacement exists and may be taken.
  virtual BOOL IsReplacementReady();
  // Starts loading the real object (proxies); nothing by default.
  virtual void InitiateDelayedLoad();
  // TRUE when a replacement is set, ready or not.
  BOOL IsReplaced() const { return so_psoReplacement.load(std::memory_order_acquire) != nullptr; }
  // Sets the replacement (holding a reference on it) and marks it ready; null clears both.
  void SetReplacement(CSmartObject* psoReplacement);

  std::atomic<SLONG> so_ctReferences{0};
  std::atomic<CSmartObject*> so_psoReplacement{nullptr};  // referenced; null when none
  std::atomic<ULONG> so_ulFlags{0};                       // SOF_*
};

// Takes the ready replacement of the object that pso points to: the holder's reference moves
// from the old object to the new one. pso is left unchanged when nothing can be taken.
void ptrTakeReplacement_internal(CSmartObject*& pso, const void* pOwner);

// A counted reference to a CSmartObject: one pointer. Assignment adds the new reference before
// it removes the old one, so self-assignment is safe; a move counts like a copy. Every read
// takes a ready replacement first. T may be incomplete wherever the Ptr is only held, copied
// or destroyed; reads and construction from T* need it complete. A Ptr may be relocated by
// its bytes, never duplicated that way.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(T* p) : ptr_pso(ToSmart(p)) { AddOwnRef(); }
  Ptr(const Ptr& p) : ptr_pso(p.ptr_pso) { AddOwnRef(); }
  Ptr(Ptr&& p) : ptr_pso(p.ptr_pso) { AddOwnRef(); }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ptr(const Ptr<U>& p) : ptr_pso(ToSmart(static_cast<T*>(p.Get()))) {
    AddOwnRef();
  }
  ~Ptr() {
    if (ptr_pso != nullptr) {
      ptr_pso->RemRef(this);
    }
  }

  Ptr& operator=(const Ptr& p) {
    Assign(p.ptr_pso);
    return *this;
  }
  Ptr& operator=(Ptr&& p) {
    Assign(p.ptr_pso);
    return *this;
  }
  Ptr& operator=(T* p) {
    Assign(ToSmart(p));
    return *this;
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ptr& operator=(const Ptr<U>& p) {
    Assign(ToSmart(static_cast<T*>(p.Get())));
    return *this;
  }

  T* Get() const {
    CSmartObject* pso = ptr_pso;
    if (pso != nullptr && (pso->so_ulFlags.load(std::memory_order_acquire) & SOF_REPLACEMENTREADY) != 0) {
      ptrTakeReplacement_internal(ptr_pso, this);
    }
    return static_cast<T*>(ptr_pso);
  }
  T* operator->() const { return Get(); }
  operator T*() const { return Get(); }

  // The held object without the replacement check (for the generic code that moves Ptrs).
  CSmartObject* GetRawObject() const { return ptr_pso; }

 private:
  static CSmartObject* ToSmart(T* p) { return p; }
  void AddOwnRef() {
    if (ptr_pso != nullptr) {
      ptr_pso->AddRef(this);
    }
  }
  void Assign(CSmartObject* psoNew) {
    if (psoNew != nullptr) {
      psoNew->AddRef(this);
    }
    CSmartObject* psoOld = ptr_pso;
    ptr_pso = psoNew;
    if (psoOld != nullptr) {
      psoOld->RemRef(this);
    }
  }

  mutable CSmartObject* ptr_pso = nullptr;  // referenced; null when empty
};
static_assert(sizeof(Ptr<CSmartObject>) == sizeof(void*));

}  // namespace DrovaneEngine
