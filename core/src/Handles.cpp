// The handle table: slots in chunks that never move, FIFO reuse with generations, the
// pointer-to-handle map, reserved handles and the remapper.
#include "Core/Handles.h"

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Core/Console.h"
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
struct CHandleSlot {
  std::atomic<ULONG> hs_ulHandle{0};       // the live word; 0 while the slot is free
  std::atomic<void*> hs_pObject{nullptr};  // null while free or reserved
  CDataType* hs_pdtType = nullptr;         // for hvDumpUsage; may be null
  ULONG hs_ulGeneration = 0;               // generation of the slot's next handle
  ULONG hs_iNextFree = 0;                  // next slot in the free queue; 0 at its end
  bool hs_bReserved = false;               // handed out by hvReserveHandle and unbound
};

// All constant-initialised: handles are taken by constructors of static objects too.
constinit std::atomic<CHandleSlot*> _aphsChunks[HV_MAX_CHUNKS] = {};  // owned, never freed
constinit std::mutex _mxHandles;
constinit ULONG _iNextFreshSlot = 1;  // slot 0 is never used: the word 0 is the null handle
constinit ULONG _iFreeHead = 0;       // first-in-first-out queue of released slots
constinit ULONG _iFreeTail = 0;
constinit std::atomic<INDEX> _ctMappedPointers{0};  // entries of the map; 0 skips dismissal
constinit std::atomic<HANDLE (*)(HANDLE)> _pfnRemapper{nullptr};

// Object address -> its handle word, under the mutex. Open addressing with linear probing in
// a power-of-two table at most half full; a removal shifts the entries of its run back, so no
// tombstones build up. A read that binds thousands of handles costs one probe each instead of
// a node allocation and a bucket walk.
class CPointerMap {
 public:
  // The handle of an address; 0 when it has none.
  HANDLE Find(const void* p) const {
    if (pm_ctCapacity == 0) {
      return 0;
    }
    for (size_t i = Home(p);; i = (i + 1) & (pm_ctCapacity - 1)) {
      const CEntry& e = pm_aEntries[i];
      if (e.e_p == p) {
        return e.e_h;
      }
      if (e.e_p == nullptr) {
        return 0;
      }
    }
  }
  // Adds an address that has no entry yet.
  void Insert(const void* p, HANDLE h) {
    if ((pm_ctUsed + 1) * 2 > pm_ctCapacity) {
      Grow();
    }
    size_t i = Home(p);
    while (pm_aEntries[i].e_p != nullptr) {
      i = (i + 1) & (pm_ctCapacity - 1);
    }
    pm_aEntries[i] = {p, h};
    pm_ctUsed++;
  }
  // Removes an address; FALSE when it had no entry.
  bool Erase(const void* p) {
    if (pm_ctCapacity == 0) {
      return false;
    }
    const size_t ctMask = pm_ctCapacity - 1;
    size_t i = Home(p);
    for (;; i = (i + 1) & ctMask) {
      if (pm_aEntries[i].e_p == p) {
        break;
      }
      if (pm_aEntries[i].e_p == nullptr) {
        return false;
      }
    }
    // Moves later entries of the run into the gap when their home is not between the gap
    // and them, so that every entry stays reachable from its home.
    size_t j = i;
    for (;;) {
      j = (j + 1) & ctMask;
      const CEntry& e = pm_aEntries[j];
      if (e.e_p == nullptr) {
        break;
      }
      const size_t iHome = Home(e.e_p);
      if (((j - iHome) & ctMask) >= ((j - i) & ctMask)) {
        pm_aEntries[i] = e;
        i = j;
      }
    }
    pm_aEntries[i] = {nullptr, 0};
    pm_ctUsed--;
    return true;
  }

 private:
  struct CEntry {
    const void* e_p;  // null: empty
    HANDLE e_h;
  };
  size_t Home(const void* p) const {
    // Fibonacci hashing of the address (whose low bits are alignment): the top bits mix all.
    const UQUAD uq = UQUAD(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
    return size_t(uq >> pm_ctShift);
  }
  void Grow() {
    const size_t ctNew = pm_ctCapacity == 0 ? 1024 : pm_ctCapacity * 2;
    CEntry* aeOld = pm_aEntries;
    const size_t ctOld = pm_ctCapacity;
    pm_aEntries = new CEntry[ctNew]();
    pm_ctCapacity = ctNew;
    pm_ctShift = 64 - UBYTE(__builtin_ctzll(ctNew));
    pm_ctUsed = 0;
    for (size_t i = 0; i < ctOld; i++) {
      if (aeOld[i].e_p != nullptr) {
        Insert(aeOld[i].e_p, aeOld[i].e_h);
      }
    }
    delete[] aeOld;
  }
  CEntry* pm_aEntries = nullptr;  // owned; kept for the whole process
  size_t pm_ctCapacity = 0;
  size_t pm_ctUsed = 0;
  UBYTE pm_ctShift = 64;
};
constinit CPointerMap _pmPointers;

CPointerMap& PointerMap() { return _pmPointers; }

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
  return phs != nullptr && h != 0 && phs->hs_ulHandle.load() == h ? phs : nullptr;
}

// Takes the oldest released slot, else a fresh one; 0 when all are in use. Under the mutex.
ULONG AcquireSlot() {
  if (_iFreeHead != 0) {
    const ULONG iSlot = _iFreeHead;
    _iFreeHead = SlotOf(iSlot)->hs_iNextFree;
    if (_iFreeHead == 0) {
      _iFreeTail = 0;
    }
    return iSlot;
  }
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

HANDLE MakeWord(ULONG iSlot, const CHandleSlot& hs) { return (hs.hs_ulGeneration << HV_SLOT_BITS) | iSlot; }

// Ends a handle: the word stops resolving, the generation advances and the slot joins the
// end of the free queue. Under the mutex.
void ReleaseSlot(ULONG iSlot) {
  CHandleSlot* phs = SlotOf(iSlot);
  phs->hs_ulHandle.store(0);
  phs->hs_pObject.store(nullptr);
  phs->hs_pdtType = nullptr;
  phs->hs_bReserved = false;
  phs->hs_ulGeneration = (phs->hs_ulGeneration + 1) & HV_GENERATION_MASK;
  phs->hs_iNextFree = 0;
  if (_iFreeTail != 0) {
    SlotOf(_iFreeTail)->hs_iNextFree = iSlot;
  } else {
    _iFreeHead = iSlot;
  }
  _iFreeTail = iSlot;
}

void ResetHandles() { _pfnRemapper.store(nullptr); }
CResetHook _rhHandles(&ResetHandles);

}  // namespace

namespace {

// The handle of a non-null object, made when it has none; 0 when the table is full. Under the
// mutex.
HANDLE BindLocked(void* p, CDataType* pdt) {
  CPointerMap& map = PointerMap();
  const HANDLE hFound = map.Find(p);
  if (hFound != 0) {
    CHandleSlot* phs = SlotOf(hFound & HV_SLOT_MASK);
    if (phs->hs_pdtType == nullptr) {
      phs->hs_pdtType = pdt;
    }
    return hFound;
  }
  const ULONG iSlot = AcquireSlot();
  if (iSlot == 0) {
    return 0;
  }
  CHandleSlot* phs = SlotOf(iSlot);
  const HANDLE h = MakeWord(iSlot, *phs);
  phs->hs_pdtType = pdt;
  phs->hs_bReserved = false;
  phs->hs_pObject.store(p);
  phs->hs_ulHandle.store(h);
  map.Insert(p, h);
  _ctMappedPointers.fetch_add(1);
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
  {
    std::lock_guard<std::mutex> lock(_mxHandles);
    for (INDEX i = 0; i < ct; i++) {
      ah[i] = ap[i] != nullptr ? BindLocked(ap[i], apdt != nullptr ? apdt[i] : nullptr) : 0;
      if (ap[i] != nullptr && ah[i] == 0) {
        ctFailed++;
      }
    }
  }
  // The error of each failed call, outside the lock as hvPointerToHandle gives it.
  for (INDEX i = 0; i < ctFailed; i++) {
    ReportFullTable();
  }
}

HANDLE hvPointerToHandle_internal(void* p, CDataType* pdt) { return hvPointerToHandle(p, pdt); }

void* hvHandleToPointer(HANDLE h) {
  CHandleSlot* phs = SlotOf(h & HV_SLOT_MASK);
  if (phs == nullptr || h == 0 || phs->hs_ulHandle.load() != h) {
    return nullptr;
  }
  void* p = phs->hs_pObject.load();
  // A dismissal between the two reads changes the word: the object may be on its way out.
  return phs->hs_ulHandle.load() == h ? p : nullptr;
}

void hvDismissPointer(void* p) {
  if (p == nullptr || _ctMappedPointers.load(std::memory_order_acquire) == 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(_mxHandles);
  CPointerMap& map = PointerMap();
  const HANDLE h = map.Find(p);
  if (h == 0) {
    return;
  }
  map.Erase(p);
  _ctMappedPointers.fetch_sub(1);
  ReleaseSlot(h & HV_SLOT_MASK);
}

HANDLE hvReserveHandle() {
  {
    std::lock_guard<std::mutex> lock(_mxHandles);
    const ULONG iSlot = AcquireSlot();
    if (iSlot != 0) {
      CHandleSlot* phs = SlotOf(iSlot);
      const HANDLE h = MakeWord(iSlot, *phs);
      phs->hs_pdtType = nullptr;
      phs->hs_bReserved = true;
      phs->hs_pObject.store(nullptr);
      phs->hs_ulHandle.store(h);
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
    const HANDLE hOld = map.Find(p);
    if (hOld != 0) {
      if (hOld == h) {
        return;  // already bound here
      }
      // The object keeps one handle: its old one ends, and its type comes along.
      pdtInherited = SlotOf(hOld & HV_SLOT_MASK)->hs_pdtType;
      map.Erase(p);
      _ctMappedPointers.fetch_sub(1);
      ReleaseSlot(hOld & HV_SLOT_MASK);
    }
  }
  // The object bound so far loses its handle.
  void* pOld = phs->hs_pObject.load();
  if (pOld != nullptr) {
    map.Erase(pOld);
    _ctMappedPointers.fetch_sub(1);
  }
  if (p == nullptr) {
    phs->hs_pObject.store(nullptr);
    phs->hs_bReserved = true;
    return;
  }
  if (pdtInherited != nullptr) {
    phs->hs_pdtType = pdtInherited;
  }
  phs->hs_bReserved = false;
  phs->hs_pObject.store(p);
  map.Insert(p, h);
  _ctMappedPointers.fetch_add(1);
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
