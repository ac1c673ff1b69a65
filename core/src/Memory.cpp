// The typed memory protocol with per-type statistics, raw buffers, memory figures and the
// allocator's test switches.
#include "Core/Memory.h"

#include <emmintrin.h>
#include <malloc.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "Memory_local.h"

namespace DrovaneEngine {

std::atomic<INDEX> mem_ctStatisticMismatches{0};

namespace {

// Every global here is constant-initialised: global operator new runs through this file
// before any dynamic initialiser of the process may have run.
constinit std::atomic<SQUAD> _sqAllocationCount{0};   // allocations on every path
constinit std::atomic<SQUAD> _sqApplicationBytes{0};  // live usable bytes through Core
constinit std::atomic<SQUAD> _sqExternalBytes{0};     // total of memCountExternalAlloc
constinit std::atomic<SLONG> _slAllocationAge{0};     // advances at every typed change
// The two switches that take allocations off their fast paths, in one word so that a raw
// allocation checks both with one load: bit 0 selects the C library's allocator
// (memSetUseOSMemManagerState), the bits above count down the test switch (0: off; n: the n-th
// raw allocation from now fails).
constinit std::atomic<SQUAD> _sqSlowPaths{0};
constexpr SQUAD SP_OS_ALLOCATOR = 1;
constexpr SQUAD SP_FAIL_STEP = 2;              // one raw allocation of the test switch's count
constexpr SQUAD SP_FAIL_MAX = SQUAD(1) << 61;  // larger counts are never reached anyway
inline bool UseOSAllocator() { return (_sqSlowPaths.load(std::memory_order_relaxed) & SP_OS_ALLOCATOR) != 0; }

// The statistics of allocations made with a null data type.
struct CUntypedBucket {
  std::atomic<SLONG> ub_ctObjects{0};
  std::atomic<SLONG> ub_ctArrays{0};
  std::atomic<SLONG> ub_slAge{0};
  std::atomic<SLONG> ub_slApproxBytes{0};
};
constinit CUntypedBucket _ubUntyped;

// Bytes of the block that memDelete_internal or memDeleteArray_internal freed last on this
// thread, handed to the post-delete call that follows at once. Only the post-delete needs
// it: it is not known before (the pre-delete sees the object, which need not be the block).
__attribute__((tls_model("initial-exec"))) thread_local SLONG _tslFreedBytes = 0;
// Raw allocations of this thread that returned null.
__attribute__((tls_model("initial-exec"))) thread_local SQUAD _tsqFailedAllocations = 0;

// The four counters of a type, or of the untyped bucket.
struct CCounters {
  std::atomic<SLONG>& ctObjects;
  std::atomic<SLONG>& ctArrays;
  std::atomic<SLONG>& slAge;
  std::atomic<SLONG>& slBytes;
};
CCounters CountersOf(CDataType* pdt) {
  if (pdt == nullptr) {
    return {_ubUntyped.ub_ctObjects, _ubUntyped.ub_ctArrays, _ubUntyped.ub_slAge,
            _ubUntyped.ub_slApproxBytes};
  }
  return {pdt->dt_ctObjects, pdt->dt_ctArrays, pdt->dt_slAge, pdt->dt_slApproxBytes};
}

SLONG SaturateToSLONG(size_t size) { return size > 0x7FFFFFFF ? 0x7FFFFFFF : SLONG(size); }

void AddSaturating(std::atomic<SLONG>& a, SLONG slDelta) {
  SLONG sl = a.load(std::memory_order_relaxed);
  for (;;) {
    const SLONG slNew = sl > 0x7FFFFFFF - slDelta ? 0x7FFFFFFF : sl + slDelta;
    if (a.compare_exchange_weak(sl, slNew, std::memory_order_relaxed)) {
      return;
    }
  }
}

// Never below zero: a decrement that would go there stops at 0 and counts a mismatch.
void SubSaturating(std::atomic<SLONG>& a, SLONG slDelta) {
  SLONG sl = a.load(std::memory_order_relaxed);
  for (;;) {
    if (sl < slDelta) {
      if (a.compare_exchange_weak(sl, 0, std::memory_order_relaxed)) {
        mem_ctStatisticMismatches.fetch_add(1, std::memory_order_relaxed);
        return;
      }
    } else if (a.compare_exchange_weak(sl, sl - slDelta, std::memory_order_relaxed)) {
      return;
    }
  }
}

SLONG NextAge() { return _slAllocationAge.fetch_add(1, std::memory_order_relaxed) + 1; }

// ---- Batched statistics of typed blocks (CTypedCountsBatch) ----
// The changes a thread's open batch has gathered, per type (or the untyped bucket), one entry
// per type in the order the types came, from entry 1 on; entry 0 matches no type. A batch only
// gathers new blocks (a delete flushes it first), so every gathered object or array is one
// change of the type's age. Each field is an array of its own, indexed by the entry.
constexpr INDEX PENDING_TYPES = 8;  // a file's objects are of a few types; more flush early
constexpr INDEX PENDING_HINTS = 16;
struct CCountsBatch {
  INDEX cb_ctOpen;     // nesting of the thread's open batches
  INDEX cb_ctPending;  // entries in use
  // Per hash of a type's key, the entry that holds the type, if it was the last of its hash
  // to be looked up; 0 otherwise.
  UBYTE cb_aubHint[PENDING_HINTS];
  UQUAD cb_auqKey[PENDING_TYPES + 1];  // KeyOf the entry's type; 0 in entry 0
  SLONG cb_actObjects[PENDING_TYPES + 1];
  SLONG cb_actArrays[PENDING_TYPES + 1];
  SQUAD cb_asqBytes[PENDING_TYPES + 1];
};
inline CCountsBatch& ThreadBatch();  // the thread's, in its CThreadMemory

// A type's key in the batch: its address with the lowest bit set (types are aligned), so that
// the untyped bucket's null has a key too and no key is 0.
inline UQUAD KeyOf(CDataType* pdt) { return UQUAD(reinterpret_cast<uintptr_t>(pdt)) | 1u; }
inline INDEX HintOf(UQUAD uqKey) { return INDEX((uqKey * 0x9E3779B97F4A7C15ull) >> 60); }
static_assert(PENDING_HINTS == 16, "HintOf gives 4 bits");
inline CDataType* TypeOfKey(UQUAD uqKey) {
  return reinterpret_cast<CDataType*>(uintptr_t(uqKey & ~UQUAD(1)));
}

// Adds the gathered changes to the types' counters, in the order the types were first
// gathered, and empties the batch.
__attribute__((noinline)) void FlushPendingCounts() {
  CCountsBatch& cb = ThreadBatch();
  for (INDEX i = 1; i <= cb.cb_ctPending; i++) {
    CCounters c = CountersOf(TypeOfKey(cb.cb_auqKey[i]));
    const SLONG ctObjects = cb.cb_actObjects[i];
    const SLONG ctArrays = cb.cb_actArrays[i];
    const SQUAD sqBytes = cb.cb_asqBytes[i];
    if (ctObjects != 0) c.ctObjects.fetch_add(ctObjects, std::memory_order_relaxed);
    if (ctArrays != 0) c.ctArrays.fetch_add(ctArrays, std::memory_order_relaxed);
    AddSaturating(c.slBytes, SLONG(sqBytes > 0x7FFFFFFF ? 0x7FFFFFFF : sqBytes));
    const SLONG ctChanges = ctObjects + ctArrays;
    c.slAge.store(_slAllocationAge.fetch_add(ctChanges, std::memory_order_relaxed) + ctChanges,
                  std::memory_order_relaxed);
  }
  cb.cb_ctPending = 0;
  memset(cb.cb_aubHint, 0, sizeof(cb.cb_aubHint));
}

// Before a typed block is deleted: the thread's gathered counts go to the types first.
inline void FlushPendingCountsBeforeDelete() {
  if (ThreadBatch().cb_ctPending != 0) [[unlikely]]
    FlushPendingCounts();
}

// Makes the hint of a key whose hint missed name the key's entry of the open batch: found
// among the entries, else a new one (the batch is flushed first when it is full).
__attribute__((noinline)) void FindPendingCounts(UQUAD uqKey) {
  CCountsBatch& cb = ThreadBatch();
  INDEX i = 1;
  while (i <= cb.cb_ctPending && cb.cb_auqKey[i] != uqKey) i++;
  if (i > cb.cb_ctPending) {
    if (cb.cb_ctPending == PENDING_TYPES) FlushPendingCounts();
    i = ++cb.cb_ctPending;
    cb.cb_auqKey[i] = uqKey;
    cb.cb_actObjects[i] = 0;
    cb.cb_actArrays[i] = 0;
    cb.cb_asqBytes[i] = 0;
  }
  cb.cb_aubHint[HintOf(uqKey)] = UBYTE(i);
}

// TRUE when the test switch makes this raw allocation fail. The switch turns itself off.
bool TakeFailure() {
  SQUAD sq = _sqSlowPaths.load(std::memory_order_relaxed);
  while (sq >= SP_FAIL_STEP) {
    if (_sqSlowPaths.compare_exchange_weak(sq, sq - SP_FAIL_STEP, std::memory_order_relaxed)) {
      return sq / SP_FAIL_STEP == 1;
    }
  }
  return false;
}

// Counts a raw allocation that gives null; returns null for the caller to pass on.
void* CountFailure() {
  _tsqFailedAllocations++;
  return nullptr;
}

// ---- Per-thread tallies of the allocation count and the application bytes ----
// Every allocation and free moves the two process-wide figures; a locked add on a line that
// all threads share costs about as much as the C library's fast path. Each thread therefore
// adds to a tally of its own with plain stores, and a reader of the figures sums the global
// value and every live thread's tally under a lock. A thread's tally is folded into the global
// value when the thread ends; what it allocates or frees after that, and what any thread
// does before its tally is set up, goes to the global value straight away. The sums are as
// exact as before: every change is in exactly one place at every moment.
enum : UBYTE { TTS_UNUSED, TTS_OPEN, TTS_CLOSED };
struct CThreadTally {
  std::atomic<SQUAD> tt_sqAllocations;
  std::atomic<SQUAD> tt_sqBytes;
  CThreadTally* tt_pttNext;
  CThreadTally* tt_pttPrev;
  UBYTE tt_ubState;
};
inline CThreadTally& ThreadTally();  // the thread's, in its CThreadMemory
constinit std::mutex _mxTallies;
constinit CThreadTally* _pttTallies = nullptr;  // the live threads' tallies

struct CTallyCloser {
  ~CTallyCloser() {
    std::lock_guard<std::mutex> lock(_mxTallies);
    CThreadTally& tt = ThreadTally();
    _sqAllocationCount.fetch_add(tt.tt_sqAllocations.load(std::memory_order_relaxed),
                                 std::memory_order_relaxed);
    _sqApplicationBytes.fetch_add(tt.tt_sqBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    tt.tt_sqAllocations.store(0, std::memory_order_relaxed);
    tt.tt_sqBytes.store(0, std::memory_order_relaxed);
    if (tt.tt_pttPrev != nullptr) {
      tt.tt_pttPrev->tt_pttNext = tt.tt_pttNext;
    } else {
      _pttTallies = tt.tt_pttNext;
    }
    if (tt.tt_pttNext != nullptr) tt.tt_pttNext->tt_pttPrev = tt.tt_pttPrev;
    tt.tt_ubState = TTS_CLOSED;
  }
};
__attribute__((noinline)) void OpenTally() {
  static thread_local CTallyCloser tc;  // the first use registers its destructor
  (void)&tc;
  std::lock_guard<std::mutex> lock(_mxTallies);
  CThreadTally& tt = ThreadTally();
  tt.tt_pttPrev = nullptr;
  tt.tt_pttNext = _pttTallies;
  if (_pttTallies != nullptr) _pttTallies->tt_pttPrev = &tt;
  _pttTallies = &tt;
  tt.tt_ubState = TTS_OPEN;
}

// Counts into the thread's tally, which is open. Only this thread writes its tally; readers
// load it under the lock.
inline void TallyOpen(CThreadTally& tt, SQUAD sqAllocations, SQUAD sqBytes) {
  tt.tt_sqAllocations.store(tt.tt_sqAllocations.load(std::memory_order_relaxed) + sqAllocations,
                            std::memory_order_relaxed);
  tt.tt_sqBytes.store(tt.tt_sqBytes.load(std::memory_order_relaxed) + sqBytes, std::memory_order_relaxed);
}

// Counts sqAllocations allocations and a change of sqBytes live bytes.
inline void Tally(SQUAD sqAllocations, SQUAD sqBytes) {
  CThreadTally& tt = ThreadTally();
  if (tt.tt_ubState != TTS_OPEN) [[unlikely]] {
    if (tt.tt_ubState == TTS_UNUSED) OpenTally();
    if (tt.tt_ubState != TTS_OPEN) {
      _sqAllocationCount.fetch_add(sqAllocations, std::memory_order_relaxed);
      _sqApplicationBytes.fetch_add(sqBytes, std::memory_order_relaxed);
      return;
    }
  }
  TallyOpen(tt, sqAllocations, sqBytes);
}

// The global value of a figure plus every live thread's tally of it.
SQUAD SumTallies(const std::atomic<SQUAD>& sqGlobal, std::atomic<SQUAD> CThreadTally::*psqTally) {
  std::lock_guard<std::mutex> lock(_mxTallies);
  SQUAD sq = sqGlobal.load(std::memory_order_relaxed);
  for (const CThreadTally* ptt = _pttTallies; ptt != nullptr; ptt = ptt->tt_pttNext) {
    sq += (ptt->*psqTally).load(std::memory_order_relaxed);
  }
  return sq;
}

SLONG CountFree(void* p) {
  const size_t size = malloc_usable_size(p);
  Tally(0, -SQUAD(size));
  return SaturateToSLONG(size);
}

[[noreturn]] void FatalOutOfMemory(SQUAD sqBytes) { conFatalErrorF("Out of memory (%1 bytes).", sqBytes); }

#if CORE_REPLACE_GLOBAL_NEW
// ---- Small typed blocks ----
// Typed blocks of up to SB_MAX_BYTES come from size classes of 16-byte steps. Each block has
// one header word in front of it: SB_MAGIC in its upper bytes and the class in its lowest byte.
// The C library keeps a chunk's size word in the same place, and a size word is always below
// 2^48, so the word tells a small block from a C-library block wherever a typed block or a
// block of global new is freed or sized. Every class's stride is a multiple of 16 bytes and
// the headers sit 8 bytes before a 16-byte boundary, so every block is 16-byte aligned.
// Every thread keeps one free list per class. A thread whose list is empty takes a batch from
// the shared depot, else carves the block from its current chunk, in address order, so that a
// graph made on fresh memory lies in the order it was made. A block freed on another thread
// goes to that thread's lists; an ending thread hands its lists to the depot. Blocks in a list
// are counted as freed in every figure; chunks are never given back.
constexpr UQUAD SB_MAGIC = UQUAD(0xD7A5C0DE0B10C000ull);  // the class fills the low byte
constexpr UQUAD SB_MAGIC_MASK = ~UQUAD(0xFF);
constexpr size_t SB_HEADER = 8;
constexpr size_t SB_STEP = 16;
constexpr INDEX SB_CLASSES = 64;  // strides 16 .. 1024 bytes
constexpr size_t SB_MAX_BYTES = SB_CLASSES * SB_STEP - SB_HEADER;
constexpr size_t SB_CHUNK = 1024 * 1024;
constexpr INDEX SB_BATCH = 64;  // blocks taken from the depot at once
// Bytes a thread's list of one class may hold. A thread that frees more than it makes (the
// engine thread freeing what the loader thread made) hands the older half to the depot, so
// that the making thread finds them there instead of carving ever more memory.
constexpr size_t SB_LIST_BYTES = 8 * 1024 * 1024;

inline size_t ClassStride(size_t iClass) { return iClass * SB_STEP; }
inline size_t ClassUsable(size_t iClass) { return iClass * SB_STEP - SB_HEADER; }

// Null for a C-library block; the class of a small block otherwise.
inline INDEX SmallClassOf(const void* p) {
  UQUAD uq;
  memcpy(&uq, static_cast<const UBYTE*>(p) - SB_HEADER, sizeof(uq));
  return (uq & SB_MAGIC_MASK) == SB_MAGIC ? INDEX(uq & 0xFF) : 0;
}

enum : UBYTE { SBS_UNUSED, SBS_OPEN, SBS_CLOSED };
struct CSmallBlocks {
  // Per class, first in first out: a graph freed in the order it was made is made again at
  // the same addresses in the same order. A free block's first word links the next.
  void* sb_apvFree[SB_CLASSES + 1];
  void* sb_apvLast[SB_CLASSES + 1];     // the last block of a list that is not empty
  size_t sb_asizeFree[SB_CLASSES + 1];  // bytes (strides) in each list
  UBYTE* sb_pubCarve;                   // header of the next carved block
  UBYTE* sb_pubCarveEnd;
  UBYTE sb_ubState;
};
inline CSmallBlocks& ThreadSmallBlocks();  // the thread's, in its CThreadMemory

// What ended threads left: free blocks per class and the unused ends of their chunks.
struct CSmallBlockDepot {
  void* sbd_apvFree[SB_CLASSES + 1];
  UBYTE* sbd_pubSpare;  // a list of unused chunk ends: {end, next} at the start of each
};
constinit std::mutex _mxDepot;
constinit CSmallBlockDepot _sbdDepot = {};

inline void*& NextOf(void* p) { return *static_cast<void**>(p); }
// Takes p, the first block of the thread's list of a class, off the list; gives the block after
// it (null at the list's end).
inline void* UnlinkFirst(CSmallBlocks& sb, size_t iClass, void* p) {
  void* pNext = NextOf(p);
  sb.sb_apvFree[iClass] = pNext;
  sb.sb_asizeFree[iClass] -= ClassStride(iClass);
  return pNext;
}

void PushToDepot(void* p, INDEX iClass) {
  NextOf(p) = _sbdDepot.sbd_apvFree[iClass];
  _sbdDepot.sbd_apvFree[iClass] = p;
}

struct CSmallBlocksCloser {
  ~CSmallBlocksCloser() {
    CSmallBlocks& sb = ThreadSmallBlocks();
    std::lock_guard<std::mutex> lock(_mxDepot);
    for (INDEX iClass = 1; iClass <= SB_CLASSES; iClass++) {
      // The list goes in front of the depot's as it is, in its order.
      if (void* p = sb.sb_apvFree[iClass]; p != nullptr) {
        NextOf(sb.sb_apvLast[iClass]) = _sbdDepot.sbd_apvFree[iClass];
        _sbdDepot.sbd_apvFree[iClass] = p;
        sb.sb_apvFree[iClass] = nullptr;
      }
      sb.sb_asizeFree[iClass] = 0;
    }
    // The rest of the chunk waits for the next thread that carves.
    if (sb.sb_pubCarveEnd - sb.sb_pubCarve >= ptrdiff_t(4 * 1024)) {
      UBYTE* pub = sb.sb_pubCarve;
      memcpy(pub, &sb.sb_pubCarveEnd, sizeof(UBYTE*));
      memcpy(pub + sizeof(UBYTE*), &_sbdDepot.sbd_pubSpare, sizeof(UBYTE*));
      _sbdDepot.sbd_pubSpare = pub;
    }
    sb.sb_pubCarve = sb.sb_pubCarveEnd = nullptr;
    sb.sb_ubState = SBS_CLOSED;
  }
};

// The thread's first use of its lists: registers the destructor that hands them to the depot.
__attribute__((noinline)) void OpenSmallBlocks() {
  static thread_local CSmallBlocksCloser sbc;
  (void)&sbc;
  ThreadSmallBlocks().sb_ubState = SBS_OPEN;
}

// Hands the older half of this thread's list of the class to the depot.
__attribute__((noinline)) void SpillSmall(INDEX iClass) {
  CSmallBlocks& sb = ThreadSmallBlocks();
  const size_t sizeStride = ClassStride(iClass);
  void* pFirst = sb.sb_apvFree[iClass];
  void* pLast = pFirst;
  size_t sizeMoved = sizeStride;
  while (sizeMoved < SB_LIST_BYTES / 2 && NextOf(pLast) != nullptr) {
    pLast = NextOf(pLast);
    sizeMoved += sizeStride;
  }
  sb.sb_apvFree[iClass] = NextOf(pLast);
  sb.sb_asizeFree[iClass] -= sizeMoved;
  std::lock_guard<std::mutex> lock(_mxDepot);
  NextOf(pLast) = _sbdDepot.sbd_apvFree[iClass];
  _sbdDepot.sbd_apvFree[iClass] = pFirst;
}

// Gives a freed small block to this thread's list (the depot's once the thread is ending).
inline void FreeSmall(void* p, INDEX iClass) {
  CSmallBlocks& sb = ThreadSmallBlocks();
  if (sb.sb_ubState == SBS_OPEN) [[likely]] {
    NextOf(p) = nullptr;
    if (sb.sb_apvFree[iClass] != nullptr) {
      NextOf(sb.sb_apvLast[iClass]) = p;
    } else {
      sb.sb_apvFree[iClass] = p;
    }
    sb.sb_apvLast[iClass] = p;
    sb.sb_asizeFree[iClass] += ClassStride(iClass);
    if (sb.sb_asizeFree[iClass] > SB_LIST_BYTES) [[unlikely]]
      SpillSmall(iClass);
    return;
  }
  if (sb.sb_ubState == SBS_UNUSED) {
    OpenSmallBlocks();
    FreeSmall(p, iClass);
    return;
  }
  std::lock_guard<std::mutex> lock(_mxDepot);
  PushToDepot(p, iClass);
}

// A block of the class when this thread's list is empty: a batch from the depot, else carved.
// Null when the thread is ending (the caller takes a C-library block then). Carved memory is
// zero already; *pbZero tells the caller.
__attribute__((noinline)) void* RefillSmall(INDEX iClass, bool* pbZero) {
  CSmallBlocks& sb = ThreadSmallBlocks();
  if (sb.sb_ubState != SBS_OPEN) {
    if (sb.sb_ubState == SBS_CLOSED) return nullptr;
    OpenSmallBlocks();
  }
  *pbZero = false;
  {
    std::lock_guard<std::mutex> lock(_mxDepot);
    void* p = _sbdDepot.sbd_apvFree[iClass];
    if (p != nullptr) {
      // The first block is the caller's, up to SB_BATCH - 1 more go to the thread's list.
      void* pLast = p;
      INDEX ct = 1;
      while (ct < SB_BATCH && NextOf(pLast) != nullptr) {
        pLast = NextOf(pLast);
        ct++;
      }
      _sbdDepot.sbd_apvFree[iClass] = NextOf(pLast);
      NextOf(pLast) = nullptr;
      sb.sb_apvFree[iClass] = NextOf(p);
      sb.sb_apvLast[iClass] = pLast;
      sb.sb_asizeFree[iClass] = size_t(ct - 1) * ClassStride(iClass);
      return p;
    }
  }
  const size_t sizeStride = ClassStride(iClass);
  if (sb.sb_pubCarveEnd - sb.sb_pubCarve < ptrdiff_t(sizeStride)) {
    UBYTE* pubBegin = nullptr;
    UBYTE* pubEnd = nullptr;
    {
      std::lock_guard<std::mutex> lock(_mxDepot);
      if (_sbdDepot.sbd_pubSpare != nullptr) {
        pubBegin = _sbdDepot.sbd_pubSpare;
        memcpy(&pubEnd, pubBegin, sizeof(UBYTE*));
        memcpy(&_sbdDepot.sbd_pubSpare, pubBegin + sizeof(UBYTE*), sizeof(UBYTE*));
        memset(pubBegin, 0, 2 * sizeof(UBYTE*));
      }
    }
    if (pubBegin == nullptr) {
      // calloc clears only what the heap used before; fresh pages are zero already.
      pubBegin = static_cast<UBYTE*>(calloc(1, SB_CHUNK));
      if (pubBegin == nullptr) return nullptr;
      pubEnd = pubBegin + SB_CHUNK;
      pubBegin += SB_HEADER;  // so that the block after each header is 16-byte aligned
    }
    sb.sb_pubCarve = pubBegin;
    sb.sb_pubCarveEnd = pubEnd;
  }
  UBYTE* pubHeader = sb.sb_pubCarve;
  sb.sb_pubCarve += sizeStride;
  const UQUAD uqHeader = SB_MAGIC | UQUAD(iClass);
  memcpy(pubHeader, &uqHeader, sizeof(uqHeader));
  *pbZero = true;
  return pubHeader + SB_HEADER;
}

// One step of ZeroSmall for the blocks of class C and above: the 16-byte store at 16 (C - 2), and
// at every fourth class the prefetch of the line at 64 ((C - 1) / 4) of the next block.
template <INDEX C>
inline void ZeroStep(UBYTE* pub, const UBYTE* pubNext, __m128i m0) {
  if constexpr ((C - 1) % 4 == 0) __builtin_prefetch(pubNext + (C - 1) / 4 * 64, 1);
  if constexpr (C >= 2) _mm_store_si128(reinterpret_cast<__m128i*>(pub + (C - 2) * 16), m0);
}

// Zeroes a small block of the class (16-byte aligned, 16n - 8 usable bytes) and prefetches the
// lines of pNext, a block of the same class, for writing: the class's next block, whose link is
// read at the next allocation and whose stores (zeroing, construction) then hit the cache. One
// jump into a run of aligned 16-byte stores that falls through to the block's start, then the
// last 8 bytes: a loop took five instructions per 16 bytes, and the compiler's inline memset for
// such sizes is `rep stos`, which takes longer to start than these stores take.
inline __attribute__((always_inline)) void ZeroSmall(void* p, const void* pNext, size_t iClass) {
  UBYTE* pub = static_cast<UBYTE*>(p);
  const UBYTE* pubNext = static_cast<const UBYTE*>(pNext);
  __m128i m0 = _mm_setzero_si128();
  // Opaque to the compiler, which would otherwise clear a register again before every store.
  __asm__("" : "+x"(m0));
#define ZS_CASE(c)                   \
  case (c):                          \
    ZeroStep<(c)>(pub, pubNext, m0); \
    [[fallthrough]];
#define ZS_SEVEN(b) \
  ZS_CASE(b + 8) ZS_CASE(b + 7) ZS_CASE(b + 6) ZS_CASE(b + 5) ZS_CASE(b + 4) ZS_CASE(b + 3) ZS_CASE(b + 2)
#define ZS_EIGHT(b) ZS_SEVEN(b) ZS_CASE(b + 1)
  switch (iClass) {
    ZS_EIGHT(56)
    ZS_EIGHT(48)
    ZS_EIGHT(40)
    ZS_EIGHT(32)
    ZS_EIGHT(24)
    ZS_EIGHT(16)
    ZS_EIGHT(8)
    ZS_SEVEN(0)
    case 1:
      ZeroStep<1>(pub, pubNext, m0);
      break;
    default:
      __builtin_unreachable();  // the classes are 1 .. SB_CLASSES
  }
#undef ZS_EIGHT
#undef ZS_SEVEN
#undef ZS_CASE
  static_assert(SB_CLASSES == 64, "ZeroSmall has a step per class");
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pub + ClassUsable(iClass) - 8), m0);
}

// Prefetches the lines of a small block for writing.
inline void PrefetchSmall(const void* p, size_t sizeUsable) {
  const UBYTE* pub = static_cast<const UBYTE*>(p);
  for (size_t i = 0; i < sizeUsable; i += 64) __builtin_prefetch(pub + i, 1);
}

// The class of a small block of size bytes (0 .. SB_MAX_BYTES; 0 falls in the class of 1).
inline size_t ClassOfSize(size_t size) { return (size + SB_HEADER + SB_STEP - 1) / SB_STEP; }

// A small block of size bytes (1 .. SB_MAX_BYTES), zero-filled when bZero; null when none can
// be had.
inline void* NewSmall(size_t size, size_t& sizeUsable, bool bZero = true) {
  const INDEX iClass = INDEX(ClassOfSize(size));
  sizeUsable = ClassUsable(iClass);
  CSmallBlocks& sb = ThreadSmallBlocks();
  void* p = sb.sb_apvFree[iClass];
  if (p != nullptr) [[likely]] {
    void* pNext = UnlinkFirst(sb, size_t(iClass), p);
    if (bZero) {
      ZeroSmall(p, pNext != nullptr ? pNext : p, iClass);
    } else if (pNext != nullptr) {
      PrefetchSmall(pNext, sizeUsable);
    }
    return p;
  }
  bool bZeroAlready = false;
  p = RefillSmall(iClass, &bZeroAlready);
  if (p != nullptr && bZero && !bZeroAlready) ZeroSmall(p, p, iClass);
  return p;
}

// With the small typed blocks out of the C library's heap, nothing long-lived need sit above a
// large buffer that is freed (a read's bookkeeping), and the heap would give its top back to the
// system at such a free and fault the pages in again at the next large block. The heap starts
// where the C library's own adjustment of both bounds ends: blocks up to 32 MB come from it, and
// it shrinks only when 64 MB at its top are free.
const int _iHeapBounds = [] {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  return 0;
}();

// A counted small block of size bytes, zero-filled when bZero; null when the size is above the
// classes, when the C library's allocator is selected (typed and raw blocks are then plain
// C-library blocks that outside code may free itself) or when none can be had.
inline void* NewSmallCounted(size_t size, bool bZero, size_t& sizeUsable) {
  if (size > SB_MAX_BYTES || UseOSAllocator()) return nullptr;
  void* p = NewSmall(size, sizeUsable, bZero);
  if (p != nullptr) [[likely]]
    Tally(1, SQUAD(sizeUsable));
  return p;
}

// Frees a counted block of either kind; gives its usable bytes.
inline SLONG FreeCountedBlock(void* p) {
  if (const INDEX iClass = SmallClassOf(p); iClass != 0) {
    const size_t sizeUsable = ClassUsable(iClass);
    Tally(0, -SQUAD(sizeUsable));
    FreeSmall(p, iClass);
    return SLONG(sizeUsable);
  }
  const SLONG slUsable = CountFree(p);
  free(p);
  return slUsable;
}
#endif  // CORE_REPLACE_GLOBAL_NEW

// A thread's allocator state in one block, so that a fast path finds all of it from one offset
// to the thread pointer.
struct CThreadMemory {
  CThreadTally tm_tt;
  CCountsBatch tm_cb;
#if CORE_REPLACE_GLOBAL_NEW
  CSmallBlocks tm_sb;
#endif
};
__attribute__((tls_model("initial-exec"))) constinit thread_local CThreadMemory _tmThread = {};
inline CThreadTally& ThreadTally() { return _tmThread.tm_tt; }
inline CCountsBatch& ThreadBatch() { return _tmThread.tm_cb; }
#if CORE_REPLACE_GLOBAL_NEW
inline CSmallBlocks& ThreadSmallBlocks() { return _tmThread.tm_sb; }
#endif

#if CORE_REPLACE_GLOBAL_NEW
// The fast paths' common case: the first block of this thread's list of the class, taken off
// the list, when there is one and the thread's tally is open; null otherwise. pNext is the block
// after it (null at the list's end).
inline __attribute__((always_inline)) void* TakeListed(size_t iClass, void*& pNext) {
  CSmallBlocks& sb = ThreadSmallBlocks();
  void* p = sb.sb_apvFree[iClass];
  if (p == nullptr || ThreadTally().tt_ubState != TTS_OPEN) [[unlikely]]
    return nullptr;
  pNext = UnlinkFirst(sb, iClass, p);
  return p;
}
#endif

// A zero-filled, counted block for the typed protocol; fatal on failure. Gives the block's
// usable bytes too.
void* NewTypedBlock(SLONG slBytes, SLONG& slUsable) {
  if (slBytes < 0) {
    FatalOutOfMemory(slBytes);
  }
  const size_t size = slBytes > 0 ? size_t(slBytes) : 1;
#if CORE_REPLACE_GLOBAL_NEW
  size_t sizeSmall;
  if (void* pSmall = NewSmallCounted(size, true, sizeSmall); pSmall != nullptr) [[likely]] {
    slUsable = SLONG(sizeSmall);
    return pSmall;
  }
  void* p = calloc(1, size);
#else
  // Without our global new the C++ runtime's allocator is not malloc: take typed blocks from it,
  // so that an object made by `new` and one made by the protocol free the same way.
  void* p = ::operator new(size, std::nothrow);
  if (p != nullptr) memset(p, 0, size);
#endif
  if (p == nullptr) {
    FatalOutOfMemory(slBytes);
  }
  const size_t sizeUsable = malloc_usable_size(p);
  Tally(1, SQUAD(sizeUsable));
  slUsable = SaturateToSLONG(sizeUsable);
  return p;
}

void ResetMemory() {
  _sqSlowPaths.store(0, std::memory_order_relaxed);  // the test switch off, Core's allocator
  mem_ctStatisticMismatches.store(0, std::memory_order_relaxed);
}
CResetHook _rhMemory(&ResetMemory);

ULONG SaturateToULONG(size_t size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(size); }

// A counted raw block (not zeroed): a small one from the size classes, as the typed blocks
// (strings are most of them), unless the C library's allocator is selected; null when none.
void* NewRawBlock(size_t size) {
#if CORE_REPLACE_GLOBAL_NEW
  size_t sizeSmall;
  if (void* pSmall = NewSmallCounted(size, false, sizeSmall); pSmall != nullptr) [[likely]]
    return pSmall;
#endif
  return memAllocCounted_internal(size);
}

}  // namespace

// ---- Counted plain blocks ----

void* memAllocCounted_internal(size_t size, BOOL bZeroed) {
  void* p = bZeroed ? calloc(1, size) : malloc(size);
  if (p != nullptr) {
    memCountAllocation_internal(p);
  }
  return p;
}

void memCountAllocation_internal(void* p) { Tally(1, SQUAD(malloc_usable_size(p))); }

void memFreeCounted_internal(void* p) {
  if (p == nullptr) {
    return;
  }
#if CORE_REPLACE_GLOBAL_NEW
  FreeCountedBlock(p);
#else
  CountFree(p);
  free(p);
#endif
}

// ---- The typed protocol ----

CTypedCountsBatch::CTypedCountsBatch() { ThreadBatch().cb_ctOpen++; }

CTypedCountsBatch::~CTypedCountsBatch() {
  if (--ThreadBatch().cb_ctOpen == 0) FlushPendingCounts();
}

namespace {

// Outside a batch: the type's counters at once.
__attribute__((noinline)) void CountNewBlockNow(CDataType* pdt, SLONG slUsable, bool bArray) {
  CCounters c = CountersOf(pdt);
  (bArray ? c.ctArrays : c.ctObjects).fetch_add(1, std::memory_order_relaxed);
  AddSaturating(c.slBytes, slUsable);
  c.slAge.store(NextAge(), std::memory_order_relaxed);
}

// Counts a new typed block of slUsable bytes into the thread's open batch when the hint names
// its type's entry; FALSE, with nothing counted, when no batch is open or the hint missed.
inline bool CountByHint(CDataType* pdt, SLONG slUsable, bool bArray) {
  CCountsBatch& cb = ThreadBatch();
  if (cb.cb_ctOpen == 0) return false;
  const UQUAD uqKey = KeyOf(pdt);
  const INDEX i = cb.cb_aubHint[HintOf(uqKey)];
  if (cb.cb_auqKey[i] != uqKey) [[unlikely]]
    return false;
  (bArray ? cb.cb_actArrays : cb.cb_actObjects)[i]++;
  cb.cb_asqBytes[i] += slUsable;
  return true;
}

// Counts a new typed block of slUsable bytes into its type (an object's or an array's count):
// gathered by the thread's open batch, else at once. The batch finds the type's entry by its
// hint, else among its entries (which makes the hint name it).
inline void CountNewBlock(CDataType* pdt, SLONG slUsable, bool bArray) {
  if (CountByHint(pdt, slUsable, bArray)) return;
  if (ThreadBatch().cb_ctOpen != 0) {
    FindPendingCounts(KeyOf(pdt));
    CountByHint(pdt, slUsable, bArray);
    return;
  }
  CountNewBlockNow(pdt, slUsable, bArray);
}

// A counted, zero-filled typed block, counted into its type; every case.
__attribute__((noinline)) void* NewTypedSlow(SLONG slBytes, CDataType* pdt, bool bArray) {
  SLONG slUsable;
  void* p = NewTypedBlock(slBytes, slUsable);
  CountNewBlock(pdt, slUsable, bArray);
  return p;
}

#if CORE_REPLACE_GLOBAL_NEW
// CountNewBlock for NewTyped when the hint missed or no batch is open; gives p back, so that
// NewTyped hands its rare cases on in a jump and needs no frame of its own.
__attribute__((noinline)) void* CountNewBlockAndGive(void* p, CDataType* pdt, SLONG slUsable, bool bArray) {
  CountNewBlock(pdt, slUsable, bArray);
  return p;
}
#endif

// The same, with the common case inline: a small block from this thread's list of its class
// while Core's allocator is selected and the thread's tally is open. The work is that of
// NewTypedSlow's in the same order; the rare cases go there.
template <bool bArray>
inline __attribute__((always_inline)) void* NewTyped(SLONG slBytes, CDataType* pdt) {
#if CORE_REPLACE_GLOBAL_NEW
  if (ULONG(slBytes) <= SB_MAX_BYTES && !UseOSAllocator()) [[likely]] {
    const size_t iClass = ClassOfSize(ULONG(slBytes));
    void* pNext;
    if (void* p = TakeListed(iClass, pNext); p != nullptr) [[likely]] {
      ZeroSmall(p, pNext != nullptr ? pNext : p, iClass);
      const size_t sizeUsable = ClassUsable(iClass);
      TallyOpen(ThreadTally(), 1, SQUAD(sizeUsable));
      if (CountByHint(pdt, SLONG(sizeUsable), bArray)) [[likely]]
        return p;
      return CountNewBlockAndGive(p, pdt, SLONG(sizeUsable), bArray);
    }
  }
#endif
  return NewTypedSlow(slBytes, pdt, bArray);
}

}  // namespace

void* memNewRC_internal(SLONG slSize, CDataType* pdt) { return NewTyped<false>(slSize, pdt); }

void* memNewArrayRC_internal(SLONG slBytes, INDEX ctCount, CDataType* pdt) {
  (void)ctCount;  // the caller keeps the count (in its header when it wants one)
  return NewTyped<true>(slBytes, pdt);
}

void memPreDeleteRC_internal(void* pObj, CDataType* pdt) {
  FlushPendingCountsBeforeDelete();
  if (pObj == nullptr) {
    return;
  }
  SubSaturating(CountersOf(pdt).ctObjects, 1);
  hvDismissPointer(pObj);
}

void memDelete_internal(void* p) {
  if (p == nullptr) {
    return;
  }
#if CORE_REPLACE_GLOBAL_NEW
  _tslFreedBytes = FreeCountedBlock(p);
#else
  _tslFreedBytes = CountFree(p);
  ::operator delete(p);
#endif
}

void memPostDeleteRC_internal(CDataType* pdt) {
  FlushPendingCountsBeforeDelete();
  CCounters c = CountersOf(pdt);
  const SLONG slBytes = _tslFreedBytes;
  _tslFreedBytes = 0;
  if (slBytes > 0) {
    SubSaturating(c.slBytes, slBytes);
  }
  c.slAge.store(NextAge(), std::memory_order_relaxed);
}

void memPreDeleteArrayRC_internal(void* pElements, CDataType* pdt) {
  FlushPendingCountsBeforeDelete();
  if (pElements == nullptr) {
    return;
  }
  SubSaturating(CountersOf(pdt).ctArrays, 1);
  hvDismissPointer(pElements);
}

void memDeleteArray_internal(void* pBlock) { memDelete_internal(pBlock); }

void memPostDeleteArrayRC_internal(CDataType* pdt) { memPostDeleteRC_internal(pdt); }

INDEX memGetArrayCount(const void* pElements) {
  if (pElements == nullptr) {
    return 0;
  }
  INDEX ct;
  memcpy(&ct, static_cast<const UBYTE*>(pElements) - sizeof(INDEX), sizeof(ct));
  return ct;
}

CMemTypeStatistics memGetUntypedStatistics() {
  CMemTypeStatistics mts;
  mts.mts_ctObjects = _ubUntyped.ub_ctObjects.load(std::memory_order_relaxed);
  mts.mts_ctArrays = _ubUntyped.ub_ctArrays.load(std::memory_order_relaxed);
  mts.mts_slAge = _ubUntyped.ub_slAge.load(std::memory_order_relaxed);
  mts.mts_slApproxBytes = _ubUntyped.ub_slApproxBytes.load(std::memory_order_relaxed);
  return mts;
}

// ---- Raw buffers ----

namespace {

// memMAlloc in every case.
__attribute__((noinline)) void* MAllocSlow(SLONG slSize) {
  if (slSize < 0) {
    return nullptr;
  }
  if (TakeFailure()) {
    return CountFailure();
  }
  // malloc(0) may give null; a size-0 block is a unique non-null one here.
  void* p = NewRawBlock(slSize > 0 ? size_t(slSize) : 1);
  return p != nullptr ? p : CountFailure();
}

}  // namespace

void* memMAlloc(SLONG slSize) {
#if CORE_REPLACE_GLOBAL_NEW
  // The common case inline, as MAllocSlow does it: one load tells that neither the test switch
  // nor the C library's allocator is on, and a small block comes from this thread's list.
  if (ULONG(slSize) <= SB_MAX_BYTES && _sqSlowPaths.load(std::memory_order_relaxed) == 0) [[likely]] {
    const size_t iClass = ClassOfSize(ULONG(slSize));
    void* pNext;
    if (void* p = TakeListed(iClass, pNext); p != nullptr) [[likely]] {
      const size_t sizeUsable = ClassUsable(iClass);
      if (pNext != nullptr) PrefetchSmall(pNext, sizeUsable);
      TallyOpen(ThreadTally(), 1, SQUAD(sizeUsable));
      return p;
    }
  }
#endif
  return MAllocSlow(slSize);
}

void* memReAlloc(void* p, SLONG slSize) {
  if (slSize < 0) {
    return nullptr;
  }
  if (TakeFailure()) {
    return CountFailure();
  }
  const size_t size = slSize > 0 ? size_t(slSize) : 1;  // realloc(p, 0) would free p
  if (p == nullptr) {
    void* pNew = NewRawBlock(size);
    return pNew != nullptr ? pNew : CountFailure();
  }
#if CORE_REPLACE_GLOBAL_NEW
  if (const INDEX iClass = SmallClassOf(p); iClass != 0) {
    // A small block keeps its place while the size fits its class; otherwise the bytes move
    // to a new block, and the old one stays valid when none can be had.
    const size_t sizeOld = ClassUsable(iClass);
    if (size <= sizeOld) {
      Tally(1, 0);
      return p;
    }
    void* pNew = NewRawBlock(size);
    if (pNew == nullptr) {
      return CountFailure();
    }
    memcpy(pNew, p, sizeOld);
    memFreeCounted_internal(p);
    return pNew;
  }
#endif
  const size_t sizeOld = malloc_usable_size(p);
  void* pNew = realloc(p, size);
  if (pNew == nullptr) {
    return CountFailure();
  }
  Tally(1, SQUAD(malloc_usable_size(pNew)) - SQUAD(sizeOld));
  return pNew;
}

void memFree(void* p) { memFreeCounted_internal(p); }

SLONG memSize(const void* p) {
  if (p == nullptr) return 0;
#if CORE_REPLACE_GLOBAL_NEW
  if (const INDEX iClass = SmallClassOf(p); iClass != 0) return SLONG(ClassUsable(iClass));
#endif
  return SaturateToSLONG(malloc_usable_size(const_cast<void*>(p)));
}

void* memMAllocSingle(SLONG slSize) {
  if (slSize < 0) {
    return nullptr;
  }
  return memAllocCounted_internal(slSize > 0 ? size_t(slSize) : 1, TRUE);
}

void* memMAllocArray(SLONG slElementSize, INDEX ctCount) {
  if (slElementSize < 0 || ctCount < 0) {
    return nullptr;
  }
  const UQUAD uqBytes = UQUAD(slElementSize) * UQUAD(ctCount) + MEM_ARRAY_HEADER;
  UBYTE* pub = static_cast<UBYTE*>(memAllocCounted_internal(size_t(uqBytes), TRUE));
  if (pub == nullptr) {
    return nullptr;
  }
  memcpy(pub + MEM_ARRAY_HEADER - sizeof(INDEX), &ctCount, sizeof(ctCount));
  return pub + MEM_ARRAY_HEADER;
}

void memFreeSingle(void* p) { memFreeCounted_internal(p); }

void memFreeArray(void* pElements) {
  if (pElements != nullptr) {
    memFreeCounted_internal(static_cast<UBYTE*>(pElements) - MEM_ARRAY_HEADER);
  }
}

void memCountExternalAlloc(SLONG slDelta, ULONG ulCategory) {
  (void)ulCategory;  // only the total is shown
  _sqExternalBytes.fetch_add(slDelta, std::memory_order_relaxed);
}

BOOL memGetUseOSMemManagerState() { return UseOSAllocator() ? TRUE : FALSE; }
void memSetUseOSMemManagerState(BOOL bUse) {
  if (bUse) {
    _sqSlowPaths.fetch_or(SP_OS_ALLOCATOR, std::memory_order_relaxed);
  } else {
    _sqSlowPaths.fetch_and(~SP_OS_ALLOCATOR, std::memory_order_relaxed);
  }
}

// ---- Figures ----

SLONG memGetFreeMemory() {
  // MemAvailable counts reclaimable caches too, which is what "free" means to a user.
  UQUAD uqBytes = 0;
  bool bFound = false;
  if (FILE* pf = fopen("/proc/meminfo", "r")) {
    char achLine[256];
    while (fgets(achLine, sizeof(achLine), pf) != nullptr) {
      unsigned long long ullKB = 0;
      if (sscanf(achLine, "MemAvailable: %llu kB", &ullKB) == 1) {
        uqBytes = UQUAD(ullKB) * 1024u;
        bFound = true;
        break;
      }
    }
    fclose(pf);
  }
  if (!bFound) {
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
      uqBytes = UQUAD(si.freeram) * UQUAD(si.mem_unit);
    }
  }
  return uqBytes > 0x7FFFFFFFu ? 0x7FFFFFFF : SLONG(uqBytes);
}

CMemSizeInfo memGetMemSizeInfo() {
  const struct mallinfo2 mi = mallinfo2();
  CMemSizeInfo msi;
  msi.msi_ulArena = SaturateToULONG(mi.arena);
  msi.msi_ulOrdBlocks = SaturateToULONG(mi.ordblks);
  msi.msi_ulSmallBlocks = SaturateToULONG(mi.smblks);
  msi.msi_ulMappedBlocks = SaturateToULONG(mi.hblks);
  msi.msi_ulMappedBytes = SaturateToULONG(mi.hblkhd);
  msi.msi_ulMaxUsed = SaturateToULONG(mi.usmblks);
  msi.msi_ulFastFree = SaturateToULONG(mi.fsmblks);
  msi.msi_ulInUse = SaturateToULONG(mi.uordblks);
  msi.msi_ulFree = SaturateToULONG(mi.fordblks);
  msi.msi_ulKeepCost = SaturateToULONG(mi.keepcost);
  const SQUAD sqApp = SumTallies(_sqApplicationBytes, &CThreadTally::tt_sqBytes);
  msi.msi_ulApplication = sqApp <= 0 ? 0 : SaturateToULONG(size_t(sqApp));
  const SQUAD sqExt = _sqExternalBytes.load(std::memory_order_relaxed);
  msi.msi_ulExternal = sqExt <= 0 ? 0 : SaturateToULONG(size_t(sqExt));
  return msi;
}

BOOL memCheckMemory() {
  BOOL bOK = TRUE;
  if (_ubUntyped.ub_ctObjects.load() < 0 || _ubUntyped.ub_ctArrays.load() < 0 ||
      _ubUntyped.ub_slApproxBytes.load() < 0) {
    conErrorF("Memory check: the untyped statistics are negative.\n");
    bOK = FALSE;
  }
  if (_sqExternalBytes.load() < 0) {
    conErrorF("Memory check: more external memory was released than counted.\n");
    bOK = FALSE;
  }
  if (!CPileAllocator::CheckAllPiles()) {
    conErrorF("Memory check: a pile allocator's chain is damaged.\n");
    bOK = FALSE;
  }
  return bOK;
}

SQUAD memGetAllocationCount() { return SumTallies(_sqAllocationCount, &CThreadTally::tt_sqAllocations); }

INDEX mmtGetAllocationAge() { return _slAllocationAge.load(std::memory_order_relaxed); }

BOOL memIsGlobalNewReplaced() {
#ifdef CORE_REPLACE_GLOBAL_NEW
  return TRUE;
#else
  return FALSE;
#endif
}

void memSetFailAfter(SQUAD ctAllocations) {
  const SQUAD sqCount = ctAllocations < 1 ? 0 : ctAllocations > SP_FAIL_MAX ? SP_FAIL_MAX : ctAllocations;
  SQUAD sq = _sqSlowPaths.load(std::memory_order_relaxed);
  while (!_sqSlowPaths.compare_exchange_weak(sq, (sq & SP_OS_ALLOCATOR) | sqCount * SP_FAIL_STEP,
                                             std::memory_order_relaxed)) {
  }
}

SQUAD memGetFailedAllocationCount() { return _tsqFailedAllocations; }

}  // namespace DrovaneEngine
