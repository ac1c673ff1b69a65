// The handle table: slots in chunks that never move, FIFO reuse with generations, the
// pointer-to-handle map, reserved handles and the remapper.
#include "Core/Handles.h"

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "Core/String.h"

namespace DrovaneEngine {

namespace {

constexpr ULONG HV_CHUNK_BITS = 12;
constexpr ULONG HV_CHUNK_SLOTS = 1u << HV_CHUNK_BITS;                 // 4,096
constexpr ULONG HV_MAX_CHUNKS = (HV_SLOT_MASK + 1) >> HV_CHUNK_BITS;  // 256

// One slot. hs_ulHandle and hs_pObject are read without the lock; the rest belongs to the
// mutex. The handle word is stored before the object is cleared and after it is set, so a
// reader that sees the same word before and after reading the object read a bound object.
// Release stores and acquire loads are enough for that (the writers are ordered by the mutex);
// a sequentially consistent store is a locked exchange that waits for every earlier store,
// and binding thousands of handles in a read paid for that twice per handle.
struct CHandleSlot {
  std::atomic<ULONG> hs_ulHandle{0};       // the live word; 0 while the slot is free
  std::atomic<void*> hs_pObject{nullptr};  // null while free or reserved
  CDataType* hs_pdtType = nullptr;         // for hvDumpUsage; may be null
  ULONG hs_ulGeneration = 0;               // generation of the slot's next handle
  bool hs_bReserved = false;               // handed out by hvReserveHandle and unbound
};

// All constant-initialised: handles are taken by constructors of static objects too.
constinit std::atomic<CHandleSlot*> _aphsChunks[HV_MAX_CHUNKS] = {};  // owned, never freed
constinit std::mutex _mxHandles;
constinit ULONG _iNextFreshSlot = 1;  // slot 0 is never used: the word 0 is the null handle

// Released slots, first in first out, as a ring of slot numbers under the mutex. A ring rather
// than a chain through the slots: the slots are released in the order their objects go, which
// scatters them, and following a chain would wait for each slot's line in turn.
class CFreeQueue {
 public:
  bool IsEmpty() const { return fq_ct == 0; }
  ULONG Pop() {
    const ULONG iSlot = fq_aiSlots[fq_iHead];
    fq_iHead = (fq_iHead + 1) & (fq_ctCapacity - 1);
    fq_ct--;
    return iSlot;
  }
  // The slot that the i-th next Pop gives; 0 when the queue is shorter.
  ULONG Peek(size_t i) const { return i < fq_ct ? fq_aiSlots[(fq_iHead + i) & (fq_ctCapacity - 1)] : 0; }
  void Push(ULONG iSlot) {
    if (fq_ct == fq_ctCapacity && !Grow()) {
      return;  // no memory for a longer ring: the slot is never used again, which is safe
    }
    fq_aiSlots[(fq_iHead + fq_ct) & (fq_ctCapacity - 1)] = iSlot;
    fq_ct++;
  }

 private:
  bool Grow() {
    const size_t ctNew = fq_ctCapacity == 0 ? 1024 : fq_ctCapacity * 2;
    ULONG* aiNew = new (std::nothrow) ULONG[ctNew];
    if (aiNew == nullptr) {
      return false;
    }
    for (size_t i = 0; i < fq_ct; i++) {
      aiNew[i] = fq_aiSlots[(fq_iHead + i) & (fq_ctCapacity - 1)];
    }
    delete[] fq_aiSlots;
    fq_aiSlots = aiNew;
    fq_ctCapacity = ctNew;
    fq_iHead = 0;
    return true;
  }
  ULONG* fq_aiSlots = nullptr;  // owned; kept for the whole process
  size_t fq_ctCapacity = 0;     // a power of two
  size_t fq_iHead = 0;
  size_t fq_ct = 0;
};
constinit CFreeQueue _fqFree;
constinit std::atomic<INDEX> _ctMappedPointers{0};  // entries of the map; 0 skips dismissal

// Changes the map's entry count; only under the mutex, so a plain store of the new value.
void AddMapped(INDEX ct) {
  _ctMappedPointers.store(_ctMappedPointers.load(std::memory_order_relaxed) + ct, std::memory_order_release);
}
constinit std::atomic<HANDLE (*)(HANDLE)> _pfnRemapper{nullptr};

// Object address -> its handle word, under the mutex. A read that binds thousands of handles
// costs one probe each instead of a node allocation and a bucket walk.
using CPointerMap = CAddressTable<HANDLE>;

// The handle of an address in the map; 0 when it has none.
HANDLE FindHandle(const CPointerMap& map, const void* p) {
  const HANDLE* ph = map.Find(p);
  return ph != nullptr ? *ph : 0;
}

constinit CPointerMap _pmPointers;

CPointerMap& PointerMap() { return _pmPointers; }

// The slot of an index that the table handed out (its chunk exists): the common case of
// binding, twice per handle, with nothing to check.
inline CHandleSlot* SlotInUse(ULONG iSlot) {
  return &_aphsChunks[iSlot >> HV_CHUNK_BITS].load(std::memory_order_acquire)[iSlot & (HV_CHUNK_SLOTS - 1)];
}

// The slot of a word's index; null for index 0 or a chunk that was never made.
CHandleSlot* SlotOf(ULONG iSlot) {
  if (iSlot == 0 || iSlot > HV_SLOT_MASK) {
    return nullptr;
  }
  CHandleSlot* phsChunk = _aphsChunks[iSlot >> HV_CHUNK_BITS].load(std::memory_order_acquire);
  return phsChunk != nullptr ? &phsChunk[iSlot & (HV_CHUNK_SLOTS - 1)] : nullptr;
}

// The slot of a live handle word (bound or reserved), or null.
CHandleSlot* LiveSlotOf(HANDLE h) {
  CHandleSlot* phs = SlotOf(h & HV_SLOT_MASK);
  return phs != nullptr && h != 0 && phs->hs_ulHandle.load(std::memory_order_acquire) == h ? phs : nullptr;
}

// A fresh slot, its chunk made when it is the chunk's first; 0 when all are in use. Under the
// mutex.
ULONG AcquireFreshSlot() {
  if (_iNextFreshSlot > HV_SLOT_MASK) {
    return 0;
  }
  const ULONG iSlot = _iNextFreshSlot++;
  std::atomic<CHandleSlot*>& aphs = _aphsChunks[iSlot >> HV_CHUNK_BITS];
  if (aphs.load(std::memory_order_relaxed) == nullptr) {
    aphs.store(new CHandleSlot[HV_CHUNK_SLOTS], std::memory_order_release);
  }
  return iSlot;
}

// Takes the oldest released slot, else a fresh one; 0 when all are in use. Under the mutex.
inline __attribute__((always_inline)) ULONG AcquireSlot() {
  if (!_fqFree.IsEmpty()) [[likely]] {
    const ULONG iSlot = _fqFree.Pop();
    // Binding many handles takes slots in a row: the line of one a few places ahead is
    // loaded while this one is bound.
    const ULONG iAhead = _fqFree.Peek(7);
    if (iAhead != 0) {
      __builtin_prefetch(SlotInUse(iAhead));
    }
    return iSlot;
  }
  return AcquireFreshSlot();
}

HANDLE MakeWord(ULONG iSlot, const CHandleSlot& hs) { return (hs.hs_ulGeneration << HV_SLOT_BITS) | iSlot; }

// Ends a handle: the word stops resolving, the generation advances and the slot joins the
// end of the free queue. Under the mutex.
void ReleaseSlot(ULONG iSlot) {
  CHandleSlot* phs = SlotInUse(iSlot);
  phs->hs_ulHandle.store(0, std::memory_order_release);
  phs->hs_pObject.store(nullptr, std::memory_order_release);
  phs->hs_pdtType = nullptr;
  phs->hs_bReserved = false;
  phs->hs_ulGeneration = (phs->hs_ulGeneration + 1) & HV_GENERATION_MASK;
  _fqFree.Push(iSlot);
}

void ResetHandles() { _pfnRemapper.store(nullptr); }
CResetHook _rhHandles(&ResetHandles);

}  // namespace

namespace {

// The handle of a non-null object, made when it has none; 0 when the table is full. Under the
// mutex, with room in the map for the entry; ctAdded counts the entries added, for the caller's
// AddMapped.
inline __attribute__((always_inline)) HANDLE BindInRoom(void* p, CDataType* pdt, INDEX& ctAdded) {
  CPointerMap& map = PointerMap();
  CPointerMap::CEntry& e = map.ProbeInRoom(p);
  if (e.e_p == p) {
    CHandleSlot* phs = SlotInUse(e.e_v & HV_SLOT_MASK);
    if (phs->hs_pdtType == nullptr) {
      phs->hs_pdtType = pdt;
    }
    return e.e_v;
  }
  const ULONG iSlot = AcquireSlot();
  if (iSlot == 0) {
    return 0;
  }
  CHandleSlot* phs = SlotInUse(iSlot);
  const HANDLE h = MakeWord(iSlot, *phs);
  phs->hs_pdtType = pdt;
  phs->hs_bReserved = false;
  phs->hs_pObject.store(p, std::memory_order_release);
  phs->hs_ulHandle.store(h, std::memory_order_release);
  map.Fill(e, p, h);
  ctAdded++;
  return h;
}

// The same for one object. Under the mutex.
HANDLE BindLocked(void* p, CDataType* pdt) {
  PointerMap().MakeRoom(1);
  INDEX ctAdded = 0;
  const HANDLE h = BindInRoom(p, pdt, ctAdded);
  AddMapped(ctAdded);
  return h;
}

void ReportFullTable() { conErrorF("No free handles left (%1 in use).\n", HV_SLOT_MASK); }

}  // namespace

HANDLE hvPointerToHandle(void* p, CDataType* pdt) {
  if (p == nullptr) {
    return 0;
  }
  HANDLE h;
  {
    std::lock_guard<std::mutex> lock(_mxHandles);
    h = BindLocked(p, pdt);
  }
  if (h == 0) {
    ReportFullTable();
  }
  return h;
}

void hvPointersToHandles(void* const* ap, CDataType* const* apdt, HANDLE* ah, INDEX ct) {
  INDEX ctFailed = 0;
  INDEX ctAdded = 0;
  {
    std::lock_guard<std::mutex> lock(_mxHandles);
    // The map's lines are loaded a few objects ahead: the addresses scatter over the table.
    constexpr INDEX PREFETCH_AHEAD = 8;
    // Room for every object at once (a few more than needed when some have handles already).
    CPointerMap& map = PointerMap();
    if (ct > 0) map.MakeRoom(size_t(ct));
    for (INDEX i = 0; i < ct && i < PREFETCH_AHEAD; i++) {
      if (ap[i] != nullptr) map.Prefetch(ap[i]);
    }
    for (INDEX i = 0; i < ct; i++) {
      if (i + PREFETCH_AHEAD < ct && ap[i + PREFETCH_AHEAD] != nullptr) map.Prefetch(ap[i + PREFETCH_AHEAD]);
      ah[i] = ap[i] != nullptr ? BindInRoom(ap[i], apdt != nullptr ? apdt[i] : nullptr, ctAdded) : 0;
      if (ap[i] != nullptr && ah[i] == 0) {
        ctFailed++;
      }
    }
    AddMapped(ctAdded);
  }
  // The error of each failed call, outside the lock as hvPointerToHandle gives it.
  for (INDEX i = 0; i < ctFailed; i++) {
    ReportFullTable();
  }
}

HANDLE hvPointerToHandle_internal(void* p, CDataType* pdt) { return hvPointerToHandle(p, pdt); }

void* hvHandleToPointer(HANDLE h) {
  CHandleSlot* phs = SlotOf(h & HV_SLOT_MASK);
  if (phs == nullptr || h == 0 || phs->hs_ulHandle.load(std::memory_order_acquire) != h) {
    return nullptr;
  }
  void* p = phs->hs_pObject.load(std::memory_order_acquire);
  // A dismissal between the two reads changes the word: the object may be on its way out.
  return phs->hs_ulHandle.load(std::memory_order_acquire) == h ? p : nullptr;
}

CDataType* hvHandleType(HANDLE h) {
  std::lock_guard<std::mutex> lock(_mxHandles);
  CHandleSlot* phs = LiveSlotOf(h);
  return phs != nullptr ? phs->hs_pdtType : nullptr;
}

void hvDismissPointer(void* p) {
  if (p == nullptr || _ctMappedPointers.load(std::memory_order_acquire) == 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(_mxHandles);
  CPointerMap& map = PointerMap();
  const HANDLE h = FindHandle(map, p);
  if (h == 0) {
    return;
  }
  map.Erase(p);
  AddMapped(-1);
  ReleaseSlot(h & HV_SLOT_MASK);
}

HANDLE hvReserveHandle() {
  {
    std::lock_guard<std::mutex> lock(_mxHandles);
    const ULONG iSlot = AcquireSlot();
    if (iSlot != 0) {
      CHandleSlot* phs = SlotInUse(iSlot);
      const HANDLE h = MakeWord(iSlot, *phs);
      phs->hs_pdtType = nullptr;
      phs->hs_bReserved = true;
      phs->hs_pObject.store(nullptr, std::memory_order_release);
      phs->hs_ulHandle.store(h, std::memory_order_release);
      return h;
    }
  }
  conErrorF("No free handles left (%1 in use).\n", HV_SLOT_MASK);
  return 0;
}

BOOL hvIsHandleReserved(HANDLE h) {
  std::lock_guard<std::mutex> lock(_mxHandles);
  CHandleSlot* phs = LiveSlotOf(h);
  return phs != nullptr && phs->hs_bReserved;
}

void hvSwapPointer(HANDLE h, void* p) {
  std::lock_guard<std::mutex> lock(_mxHandles);
  CHandleSlot* phs = LiveSlotOf(h);
  if (phs == nullptr) {
    return;
  }
  CPointerMap& map = PointerMap();
  CDataType* pdtInherited = nullptr;
  if (p != nullptr) {
    const HANDLE hOld = FindHandle(map, p);
    if (hOld != 0) {
      if (hOld == h) {
        return;  // already bound here
      }
      // The object keeps one handle: its old one ends, and its type comes along.
      pdtInherited = SlotOf(hOld & HV_SLOT_MASK)->hs_pdtType;
      map.Erase(p);
      AddMapped(-1);
      ReleaseSlot(hOld & HV_SLOT_MASK);
    }
  }
  // The object bound so far loses its handle.
  void* pOld = phs->hs_pObject.load(std::memory_order_relaxed);
  if (pOld != nullptr) {
    map.Erase(pOld);
    AddMapped(-1);
  }
  if (p == nullptr) {
    phs->hs_pObject.store(nullptr, std::memory_order_release);
    phs->hs_bReserved = true;
    return;
  }
  if (pdtInherited != nullptr) {
    phs->hs_pdtType = pdtInherited;
  }
  phs->hs_bReserved = false;
  phs->hs_pObject.store(p, std::memory_order_release);
  map.Set(p, h);
  AddMapped(1);
}

HANDLE hvRemapHandle(HANDLE h) {
  HANDLE (*pfn)(HANDLE) = _pfnRemapper.load();
  return pfn != nullptr ? pfn(h) : h;
}

void hvSetHandleRemapper(HANDLE (*pfnRemap)(HANDLE)) { _pfnRemapper.store(pfnRemap); }

ULONG hvGetHash(HANDLE h) {
  ULONG ul = h;
  ul ^= ul >> 16;
  ul *= 0x85EBCA6Bu;
  ul ^= ul >> 13;
  ul *= 0xC2B2AE35u;
  ul ^= ul >> 16;
  return ul;
}

// NOTE: the single place that turns a type into the name hvDumpUsage prints.
const char* hvTypeName(CDataType* pdt) {
  if (pdt == nullptr) {
    return "(unknown type)";
  }
  const char* strName = pdt->GetNameText();
  return strName != nullptr && strName[0] != 0 ? strName : "(unknown type)";
}

void hvDumpUsage() {
  // Counted under the lock; named after it (a name may need the registry's own locks) and
  // sorted by name, so that the dump reads the same in every run.
  INDEX ctInUse = 0;
  std::unordered_map<CDataType*, INDEX> mapPerType;
  {
    std::lock_guard<std::mutex> lock(_mxHandles);
    for (ULONG iSlot = 1; iSlot < _iNextFreshSlot; iSlot++) {
      CHandleSlot* phs = SlotOf(iSlot);
      if (phs->hs_ulHandle.load() != 0) {
        ctInUse++;
        mapPerType[phs->hs_pdtType]++;
      }
    }
  }
  std::map<CString, INDEX> mapPerName;
  for (const auto& [pdt, ct] : mapPerType) {
    mapPerName[CString(hvTypeName(pdt))] += ct;
  }
  conInfoF("%1 handles still in use.\n", ctInUse);
  for (const auto& [strName, ct] : mapPerName) {
    conInfoF("  %1: %2\n", strName, ct);
  }
}

}  // namespace DrovaneEngine
