// Containers: static arrays, stack arrays, non-owning pointer containers, intrusive lists,
// string arrays and the sort.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/Memory.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CDataType;

// The data type that container storage of T reports to the memory statistics. The general
// form knows none (null: the untyped bucket). The meta-data registry adds a partial
// specialisation for declared classes, e.g. on the presence of T::md_pdtDataType:
//   template <class T> struct mdStaticDataTypeTrait<T, std::void_t<decltype(T::md_pdtDataType)>>
// It must be visible wherever a container of such a T is instantiated.
template <class T, class Enable = void>
struct mdStaticDataTypeTrait {
  static CDataType* Get() { return nullptr; }
};
template <class T>
CDataType* mdStaticDataType() {
  return mdStaticDataTypeTrait<std::remove_cv_t<T>>::Get();
}

// Storage for ct elements through the typed protocol: zero-filled, no count word. A byte
// count beyond 2^31 - 1 is fatal like any other failed allocation.
void* ctrAllocateStorage_internal(SQUAD sqBytes, INDEX ctElements, CDataType* pdt);

namespace ContainerDetail {

template <class T>
T* AllocateElements(INDEX ct) {
  static_assert(alignof(T) <= 16, "container storage is 16-byte aligned");
  return static_cast<T*>(
      ctrAllocateStorage_internal(SQUAD(ct) * SQUAD(sizeof(T)), ct, mdStaticDataType<T>()));
}
// Destroys the first ct elements and frees the storage, in the protocol's order.
template <class T>
void FreeElements(T* pa, INDEX ct) {
  if (pa == nullptr) {
    return;
  }
  CDataType* pdt = mdStaticDataType<T>();
  memPreDeleteArrayRC_internal(pa, pdt);
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (INDEX i = 0; i < ct; i++) {
      pa[i].~T();
    }
  }
  memDeleteArray_internal(pa);
  memPostDeleteArrayRC_internal(pdt);
}
// Moves ct elements into raw storage and ends them at their old place.
template <class T>
void RelocateElements(T* paDst, T* paSrc, INDEX ct) {
  if constexpr (std::is_trivially_copyable_v<T>) {
    if (ct > 0) {
      memcpy(static_cast<void*>(paDst), static_cast<const void*>(paSrc), size_t(ct) * sizeof(T));
    }
  } else {
    for (INDEX i = 0; i < ct; i++) {
      ::new (static_cast<void*>(&paDst[i])) T(std::move(paSrc[i]));
      paSrc[i].~T();
    }
  }
}
template <class T>
void ConstructElements(T* pa, INDEX ct) {
  for (INDEX i = 0; i < ct; i++) {
    ::new (static_cast<void*>(&pa[i])) T();
  }
}
template <class T>
void DestroyElements(T* pa, INDEX ct) {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (INDEX i = 0; i < ct; i++) {
      pa[i].~T();
    }
  }
}

}  // namespace ContainerDetail

// An array sized once (or expanded explicitly). Copies element by element.
template <class T>
class CStaticArray {
 public:
  INDEX sa_Count = 0;     // constructed elements
  T* sa_Array = nullptr;  // owned; null while empty

  CStaticArray() = default;
  CStaticArray(const CStaticArray& sa) { CopyFrom(sa); }
  CStaticArray(CStaticArray&& sa) noexcept : sa_Count(sa.sa_Count), sa_Array(sa.sa_Array) {
    sa.sa_Count = 0;
    sa.sa_Array = nullptr;
  }
  ~CStaticArray() { Delete(); }
  CStaticArray& operator=(const CStaticArray& sa) {
    if (this != &sa) {
      Delete();
      CopyFrom(sa);
    }
    return *this;
  }
  CStaticArray& operator=(CStaticArray&& sa) noexcept {
    if (this != &sa) {
      Delete();
      std::swap(sa_Count, sa.sa_Count);
      std::swap(sa_Array, sa.sa_Array);
    }
    return *this;
  }

  // Exactly ct default-constructed elements; elements held before are deleted first.
  void New(INDEX ct) {
    Delete();
    if (ct <= 0) {
      return;
    }
    sa_Array = ContainerDetail::AllocateElements<T>(ct);
    ContainerDetail::ConstructElements(sa_Array, ct);
    sa_Count = ct;
  }
  // Grows to ct elements, keeping the existing ones; a smaller ct changes nothing.
  void Expand(INDEX ct) {
    if (ct <= sa_Count) {
      return;
    }
    T* paNew = ContainerDetail::AllocateElements<T>(ct);
    ContainerDetail::RelocateElements(paNew, sa_Array, sa_Count);
    ContainerDetail::ConstructElements(paNew + sa_Count, ct - sa_Count);
    ContainerDetail::FreeElements(sa_Array, 0);
    sa_Array = paNew;
    sa_Count = ct;
  }
  // Destroys the elements and frees the storage.
  void Delete() {
    ContainerDetail::FreeElements(sa_Array, sa_Count);
    sa_Array = nullptr;
    sa_Count = 0;
  }
  void Clear() { Delete(); }
  INDEX Count() const { return sa_Count; }
  T& operator[](INDEX i) {
    assert(i >= 0 && i < sa_Count);
    return sa_Array[i];
  }
  const T& operator[](INDEX i) const {
    assert(i >= 0 && i < sa_Count);
    return sa_Array[i];
  }

 private:
  void CopyFrom(const CStaticArray& sa) {
    if (sa.sa_Count <= 0) {
      return;
    }
    sa_Array = ContainerDetail::AllocateElements<T>(sa.sa_Count);
    for (INDEX i = 0; i < sa.sa_Count; i++) {
      ::new (static_cast<void*>(&sa_Array[i])) T(sa.sa_Array[i]);
    }
    sa_Count = sa.sa_Count;
  }
};

// A growable array used as a stack. The member order is part of the interface: back-ends read
// exported tables directly. Storage grows to the next multiple of the allocation step, and
// element addresses stay valid while no push needs to grow it.
template <class T>
class CStaticStackArray {
 public:
  INDEX sa_ctAllocated = 0;        // elements the storage has room for
  T* sa_Array = nullptr;           // owned; null while nothing is allocated
  INDEX sa_UsedCount = 0;          // constructed elements
  INDEX sa_ctAllocationStep = 16;  // growth granularity, >= 1

  CStaticStackArray() = default;
  CStaticStackArray(const CStaticStackArray& sa) : sa_ctAllocationStep(sa.sa_ctAllocationStep) {
    CopyFrom(sa);
  }
  CStaticStackArray(CStaticStackArray&& sa) noexcept
      : sa_ctAllocated(sa.sa_ctAllocated),
        sa_Array(sa.sa_Array),
        sa_UsedCount(sa.sa_UsedCount),
        sa_ctAllocationStep(sa.sa_ctAllocationStep) {
    sa.sa_ctAllocated = 0;
    sa.sa_Array = nullptr;
    sa.sa_UsedCount = 0;
  }
  ~CStaticStackArray() { Clear(); }
  CStaticStackArray& operator=(const CStaticStackArray& sa) {
    if (this != &sa) {
      Clear();
      sa_ctAllocationStep = sa.sa_ctAllocationStep;
      CopyFrom(sa);
    }
    return *this;
  }
  CStaticStackArray& operator=(CStaticStackArray&& sa) noexcept {
    if (this != &sa) {
      Clear();
      std::swap(sa_ctAllocated, sa.sa_ctAllocated);
      std::swap(sa_Array, sa.sa_Array);
      std::swap(sa_UsedCount, sa.sa_UsedCount);
      sa_ctAllocationStep = sa.sa_ctAllocationStep;
    }
    return *this;
  }

  // A step below 1 is ignored.
  void SetAllocationStep(INDEX ctStep) {
    if (ctStep >= 1) {
      sa_ctAllocationStep = ctStep;
    }
  }
  // Room for at least ct elements (rounded up to a multiple of the step).
  void Reserve(INDEX ct) {
    if (ct > sa_ctAllocated) {
      Reallocate(RoundUp(ct));
    }
  }

  // Appends one default-constructed element.
  T& Push() { return *Push(1); }
  // Appends ct default-constructed elements; returns the first of them (the end for ct <= 0).
  T* Push(INDEX ct) {
    if (ct <= 0) {
      return sa_Array + sa_UsedCount;
    }
    if (sa_UsedCount + ct > sa_ctAllocated) {
      Reallocate(RoundUp(sa_UsedCount + ct));
    }
    T* p = sa_Array + sa_UsedCount;
    ContainerDetail::ConstructElements(p, ct);
    sa_UsedCount += ct;
    return p;
  }
  // Removes the last element; nothing when empty.
  void Pop() {
    assert(sa_UsedCount > 0);
    if (sa_UsedCount > 0) {
      sa_UsedCount--;
      ContainerDetail::DestroyElements(sa_Array + sa_UsedCount, 1);
    }
  }
  // Keeps elements 0..i (i = -1 empties).
  void PopUntil(INDEX i) {
    const INDEX ctKeep = i < -1 ? 0 : i + 1;
    if (ctKeep < sa_UsedCount) {
      ContainerDetail::DestroyElements(sa_Array + ctKeep, sa_UsedCount - ctKeep);
      sa_UsedCount = ctKeep;
    }
  }
  // Empties the array and keeps the storage.
  void PopAll() { PopUntil(-1); }
  // Empties the array and frees the storage.
  void Clear() {
    ContainerDetail::FreeElements(sa_Array, sa_UsedCount);
    sa_Array = nullptr;
    sa_UsedCount = 0;
    sa_ctAllocated = 0;
  }

  // Inserts a default-constructed element at i (0..Count()), keeping the order.
  T& Insert(INDEX i) {
    assert(i >= 0 && i <= sa_UsedCount);
    if (i < 0) i = 0;
    if (i > sa_UsedCount) i = sa_UsedCount;
    if (sa_UsedCount == i) {
      return Push();
    }
    if (sa_UsedCount + 1 > sa_ctAllocated) {
      Reallocate(RoundUp(sa_UsedCount + 1));
    }
    ::new (static_cast<void*>(&sa_Array[sa_UsedCount])) T(std::move(sa_Array[sa_UsedCount - 1]));
    for (INDEX j = sa_UsedCount - 1; j > i; j--) {
      sa_Array[j] = std::move(sa_Array[j - 1]);
    }
    sa_UsedCount++;
    sa_Array[i].~T();
    ::new (static_cast<void*>(&sa_Array[i])) T();
    return sa_Array[i];
  }
  // Removes element i, keeping the order of the rest.
  void Delete(INDEX i) {
    assert(i >= 0 && i < sa_UsedCount);
    if (i < 0 || i >= sa_UsedCount) {
      return;
    }
    for (INDEX j = i; j + 1 < sa_UsedCount; j++) {
      sa_Array[j] = std::move(sa_Array[j + 1]);
    }
    Pop();
  }
  // Removes element i by moving the last element into its place.
  void DeleteSwap(INDEX i) {
    assert(i >= 0 && i < sa_UsedCount);
    if (i < 0 || i >= sa_UsedCount) {
      return;
    }
    if (i != sa_UsedCount - 1) {
      sa_Array[i] = std::move(sa_Array[sa_UsedCount - 1]);
    }
    Pop();
  }

  INDEX Count() const { return sa_UsedCount; }
  INDEX GetAllocatedCount() const { return sa_ctAllocated; }
  T& operator[](INDEX i) {
    assert(i >= 0 && i < sa_UsedCount);
    return sa_Array[i];
  }
  const T& operator[](INDEX i) const {
    assert(i >= 0 && i < sa_UsedCount);
    return sa_Array[i];
  }
  // Frees the unused tail of the storage.
  void Trim() {
    if (sa_UsedCount == 0) {
      Clear();
    } else if (sa_UsedCount < sa_ctAllocated) {
      Reallocate(sa_UsedCount);
    }
  }

 private:
  INDEX RoundUp(INDEX ct) const {
    const SQUAD sqStep = sa_ctAllocationStep >= 1 ? sa_ctAllocationStep : 1;
    const SQUAD sq = (SQUAD(ct) + sqStep - 1) / sqStep * sqStep;
    return sq > 0x7FFFFFFF ? ct : INDEX(sq);
  }
  void Reallocate(INDEX ctNew) {
    T* paNew = ContainerDetail::AllocateElements<T>(ctNew);
    ContainerDetail::RelocateElements(paNew, sa_Array, sa_UsedCount);
    ContainerDetail::FreeElements(sa_Array, 0);
    sa_Array = paNew;
    sa_ctAllocated = ctNew;
  }
  void CopyFrom(const CStaticStackArray& sa) {
    if (sa.sa_UsedCount <= 0) {
      return;
    }
    const INDEX ctAlloc = RoundUp(sa.sa_UsedCount);
    sa_Array = ContainerDetail::AllocateElements<T>(ctAlloc);
    sa_ctAllocated = ctAlloc;
    for (INDEX i = 0; i < sa.sa_UsedCount; i++) {
      ::new (static_cast<void*>(&sa_Array[i])) T(sa.sa_Array[i]);
    }
    sa_UsedCount = sa.sa_UsedCount;
  }
};

// A non-owning, growable list of T* (entries may be null). Copyable by value.
template <class T>
class CDynamicContainer {
 public:
  void Add(T* p) { dc_apObjects.Push() = p; }
  // Removes the first entry equal to p; the last entry moves into its place. An absent p
  // leaves the container unchanged.
  void Remove(T* p) {
    const INDEX i = Index(p);
    if (i >= 0) {
      dc_apObjects.DeleteSwap(i);
    }
  }
  // Removes the entry at i (as Remove does, the last entry moves into its place); nothing
  // for a position outside the container.
  void RemoveAt(INDEX i) {
    if (i >= 0 && i < dc_apObjects.Count()) {
      dc_apObjects.DeleteSwap(i);
    }
  }
  // Removes the first entry equal to p, keeping the order of the rest.
  void RemoveKeepOrder(T* p) {
    const INDEX i = Index(p);
    if (i >= 0) {
      dc_apObjects.Delete(i);
    }
  }
  BOOL IsMember(T* p) const { return Index(p) >= 0; }
  // Position of the first entry equal to p, or -1.
  INDEX Index(T* p) const {
    for (INDEX i = 0; i < dc_apObjects.Count(); i++) {
      if (dc_apObjects[i] == p) {
        return i;
      }
    }
    return -1;
  }
  INDEX Count() const { return dc_apObjects.Count(); }
  // The entry itself, so that a walker can null it.
  T*& operator[](INDEX i) { return dc_apObjects[i]; }
  T* operator[](INDEX i) const { return dc_apObjects[i]; }
  T* Pointer(INDEX i) const { return dc_apObjects[i]; }
  void PopAll() { dc_apObjects.PopAll(); }
  void Clear() { dc_apObjects.Clear(); }
  void SetAllocationStep(INDEX ctStep) { dc_apObjects.SetAllocationStep(ctStep); }
  INDEX GetAllocatedCount() const { return dc_apObjects.GetAllocatedCount(); }

 private:
  CStaticStackArray<T*> dc_apObjects;
};

// ---- Values by object address ----
// Open addressing with linear probing in a power-of-two table kept at most half full; a removal
// shifts the later entries of its run back, so no tombstones build up: a look-up, an insertion
// and a removal are each one short probe. Null is no key. The storage is the owner's to free
// (Free): the handle table, which static destructors use to the end, never frees it, so the
// table itself has nothing to destroy and may be constant-initialised.
template <class V>
class CAddressTable {
 public:
  struct CEntry {
    const void* e_p;  // null: empty
    V e_v;
  };
  constexpr CAddressTable() = default;
  CAddressTable(const CAddressTable&) = delete;
  CAddressTable& operator=(const CAddressTable&) = delete;

  // The value of an address; null when it has none.
  const V* Find(const void* p) const {
    if (at_ctCapacity == 0) return nullptr;
    for (size_t i = Home(p);; i = (i + 1) & (at_ctCapacity - 1)) {
      const CEntry& e = at_aEntries[i];
      if (e.e_p == p) return &e.e_v;
      if (e.e_p == nullptr) return nullptr;
    }
  }
  // The entry of an address, or the empty entry where it goes (filled with Fill); the table
  // grows first when one more entry would make it more than half full.
  CEntry& Probe(const void* p) {
    MakeRoom(1);
    return ProbeInRoom(p);
  }
  // Grows the table, when needed, so that ct more entries keep it at most half full.
  void MakeRoom(size_t ct) {
    if ((at_ctUsed + ct) * 2 <= at_ctCapacity) return;
    size_t ctNew = at_ctCapacity == 0 ? 16 : at_ctCapacity * 2;
    while ((at_ctUsed + ct) * 2 > ctNew) ctNew *= 2;
    Grow(ctNew);
  }
  // Probe in a table that has room for the entry (MakeRoom made it for as many as are filled).
  CEntry& ProbeInRoom(const void* p) {
    size_t i = Home(p);
    while (at_aEntries[i].e_p != nullptr && at_aEntries[i].e_p != p) i = (i + 1) & (at_ctCapacity - 1);
    return at_aEntries[i];
  }
  void Fill(CEntry& e, const void* p, V v) {
    e = {p, v};
    at_ctUsed++;
  }
  // Sets the value of an address (not null); TRUE when it had none.
  bool Set(const void* p, V v) {
    CEntry& e = Probe(p);
    if (e.e_p == p) {
      e.e_v = v;
      return false;
    }
    Fill(e, p, v);
    return true;
  }
  // Removes an address; FALSE when it had no entry.
  bool Erase(const void* p) {
    if (at_ctCapacity == 0) return false;
    const size_t ctMask = at_ctCapacity - 1;
    size_t i = Home(p);
    for (;; i = (i + 1) & ctMask) {
      if (at_aEntries[i].e_p == p) break;
      if (at_aEntries[i].e_p == nullptr) return false;
    }
    // Later entries of the run move into the gap when their home is not between the gap and
    // them, so that every entry stays reachable from its home.
    size_t j = i;
    for (;;) {
      j = (j + 1) & ctMask;
      const CEntry& e = at_aEntries[j];
      if (e.e_p == nullptr) break;
      const size_t iHome = Home(e.e_p);
      if (((j - iHome) & ctMask) >= ((j - i) & ctMask)) {
        at_aEntries[i] = e;
        i = j;
      }
    }
    at_aEntries[i] = CEntry{nullptr, V{}};
    at_ctUsed--;
    return true;
  }
  // Empties the table, with room for ctExpected entries (the storage is kept when it fits).
  void Clear(size_t ctExpected) {
    size_t ctNeeded = 16;
    while (ctNeeded < ctExpected * 2) ctNeeded *= 2;
    if (ctNeeded > at_ctCapacity) {
      Free();
      Grow(ctNeeded);
      return;
    }
    for (size_t i = 0; i < at_ctCapacity; i++) at_aEntries[i] = CEntry{nullptr, V{}};
    at_ctUsed = 0;
  }
  void Free() {
    delete[] at_aEntries;
    at_aEntries = nullptr;
    at_ctCapacity = 0;
    at_ctUsed = 0;
    at_ctShift = 64;
  }
  // Starts loading the line an address's probe begins at (many look-ups in a row). Only for a
  // table that has storage.
  void Prefetch(const void* p) const { __builtin_prefetch(at_aEntries + Home(p)); }

 private:
  size_t Home(const void* p) const {
    // Two multiplications with a fold between them, the top bits taken. One multiplication
    // alone (Fibonacci hashing) maps addresses of some strides, such as blocks made in a
    // repeating pattern, onto a few runs of the table, whose probes then walk far.
    UQUAD uq = UQUAD(reinterpret_cast<uintptr_t>(p)) * 0xFF51AFD7ED558CCDull;
    uq ^= uq >> 32;
    uq *= 0x9E3779B97F4A7C15ull;
    return size_t(uq >> at_ctShift);
  }
  void Grow(size_t ctNew) {
    CEntry* aeOld = at_aEntries;
    const size_t ctOld = at_ctCapacity;
    at_aEntries = new CEntry[ctNew]();
    at_ctCapacity = ctNew;
    at_ctShift = UBYTE(64 - std::countr_zero(ctNew));
    at_ctUsed = 0;
    for (size_t i = 0; i < ctOld; i++) {
      if (aeOld[i].e_p != nullptr) Fill(Probe(aeOld[i].e_p), aeOld[i].e_p, aeOld[i].e_v);
    }
    delete[] aeOld;
  }
  CEntry* at_aEntries = nullptr;  // owned; see Free
  size_t at_ctCapacity = 0;       // a power of two, or 0
  size_t at_ctUsed = 0;
  UBYTE at_ctShift = 64;
};

// ---- Intrusive doubly linked lists ----

// A link embedded in an object. Copying an object copies its node unlinked (and assignment
// keeps the target's own links); a node destroyed while linked unlinks itself.
class CListNode {
 public:
  CListNode() = default;
  CListNode(const CListNode&) {}
  CListNode& operator=(const CListNode&) { return *this; }
  ~CListNode() {
    if (IsLinked()) {
      Remove();
    }
  }
  BOOL IsLinked() const { return ln_pNext != nullptr; }
  // Unlinks the node from its list; nothing when it is not linked.
  void Remove();

 private:
  friend class CListHead;
  template <class T>
  friend class CListIter;
  CListNode* ln_pNext = nullptr;  // null while unlinked
  CListNode* ln_pPrev = nullptr;
};

// The head of a list. A copy is an empty list (nodes belong to one list); a move takes the
// nodes over. Destroying a head unlinks its nodes.
class CListHead {
 public:
  CListHead();
  CListHead(const CListHead&) : CListHead() {}
  CListHead(CListHead&& lh) noexcept;
  CListHead& operator=(const CListHead&) { return *this; }
  ~CListHead();

  // A node that is linked elsewhere is unlinked first.
  void AddHead(CListNode& ln);
  void AddTail(CListNode& ln);
  BOOL IsEmpty() const { return lh_lnSentinel.ln_pNext == &lh_lnSentinel; }
  INDEX Count() const;
  CListNode* Head() const { return IsEmpty() ? nullptr : lh_lnSentinel.ln_pNext; }  // null when empty
  CListNode* Tail() const { return IsEmpty() ? nullptr : lh_lnSentinel.ln_pPrev; }

 private:
  template <class T>
  friend class CListIter;
  // Circular: the first node follows it, the last precedes it. Its links are never null while
  // the head lives.
  CListNode lh_lnSentinel;
};

// The offset of a CListNode member inside T. Under the Itanium C++ ABI that g++ uses, a
// pointer to a data member holds exactly that offset, also for classes that are not
// standard-layout (where offsetof is only conditionally supported).
template <class T>
size_t lstNodeOffset(CListNode T::*pln) {
  static_assert(sizeof(CListNode T::*) == sizeof(ptrdiff_t));
  return size_t(std::bit_cast<ptrdiff_t>(pln));
}

// Walks the objects of a list from head to tail. The current object may be removed (or
// deleted) meanwhile, but not the next one.
template <class T>
class CListIter {
 public:
  CListIter(const CListHead& lh, CListNode T::*pln)
      : li_slOffset(lstNodeOffset<T>(pln)), li_plnEnd(&lh.lh_lnSentinel) {
    li_plnCurrent = lh.lh_lnSentinel.ln_pNext;
    li_plnNext = li_plnCurrent->ln_pNext;
  }
  BOOL IsPastEnd() const { return li_plnCurrent == li_plnEnd; }
  void MoveToNext() {
    li_plnCurrent = li_plnNext;
    if (li_plnCurrent != li_plnEnd) {
      li_plnNext = li_plnCurrent->ln_pNext;
    }
  }
  T* Current() const { return reinterpret_cast<T*>(reinterpret_cast<char*>(li_plnCurrent) - li_slOffset); }
  T* operator->() const { return Current(); }
  T& operator*() const { return *Current(); }
  operator T*() const { return Current(); }

 private:
  size_t li_slOffset;
  const CListNode* li_plnEnd;  // the head's sentinel
  CListNode* li_plnCurrent;
  CListNode* li_plnNext;  // taken before the body runs, so the current node may go
};

// for each object of type T in list `head`, linked through its CListNode member `member`:
//   FOREACHINLIST(CSound, so_lnInActive, _lhActive, itso) { itso->Stop(); }
#define FOREACHINLIST(T, member, head, iter) \
  for (::DrovaneEngine::CListIter<T> iter((head), &T::member); !iter.IsPastEnd(); iter.MoveToNext())

// A growable array of CString with an allocation step.
class CStringArray : public CStaticStackArray<CString> {
 public:
  // Position of the first string equal to str (case-sensitive; null acts as ""), or -1.
  INDEX Find(const char* str) const;
};

// Sorts in place with the C library's qsort: equal elements end up in no defined order. A
// comparator returns the sign of the difference (never a truncated float difference).
void srtQuickSort(void* pArray, INDEX ctElements, INDEX slElementSize,
                  int (*pfnCompare)(const void*, const void*));

}  // namespace DrovaneEngine
