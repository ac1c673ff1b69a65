// Core's allocator: the typed protocol with per-type statistics, raw buffers, memory figures,
// the test switches and the pile allocator.
#pragma once

#include <atomic>
#include <cstddef>

#include "Core/Types.h"

namespace DrovaneEngine {

class CDataType;  // MetaData.h; the protocol touches only its four statistics counters

// ---- The typed protocol (declared objects) ----
// Order of a single delete: memPreDeleteRC_internal(p, dynamic type), the destructor,
// memDelete_internal(block), memPostDeleteRC_internal(dynamic type). Arrays use the *Array*
// forms in the same order. A null type counts into the untyped bucket.

// Zero-filled memory for one object; the caller constructs it in place. Failure is fatal.
void* memNewRC_internal(SLONG slSize, CDataType* pdt);
// Zero-filled memory for an array of ctCount elements. slBytes includes the 16-byte array
// header when the caller wants a count word. ctCount 0 still gives a valid, non-null block.
void* memNewArrayRC_internal(SLONG slBytes, INDEX ctCount, CDataType* pdt);
// Before the destructor: statistics and dismissal of the object's handle.
void memPreDeleteRC_internal(void* pObj, CDataType* pdt);
// Frees a block of memNewRC_internal or of global operator new. Null is ignored.
void memDelete_internal(void* p);
// After the free: the type's bytes and age.
void memPostDeleteRC_internal(CDataType* pdt);
void memPreDeleteArrayRC_internal(void* pElements, CDataType* pdt);
// Frees an array block (the address memNewArrayRC_internal returned). Null is ignored.
void memDeleteArray_internal(void* pBlock);
void memPostDeleteArrayRC_internal(CDataType* pdt);

// Bytes in front of the elements of an array that carries a count word. The count is the
// INDEX at element address - 4; the 12 bytes before it are zero. 16 keeps elements aligned.
constexpr SLONG MEM_ARRAY_HEADER = 16;
// The count word of such an array; 0 for null.
INDEX memGetArrayCount(const void* pElements);

// Figures of one statistics bucket, as read at one moment.
struct CMemTypeStatistics {
  SLONG mts_ctObjects = 0;      // live single objects
  SLONG mts_ctArrays = 0;       // live arrays
  SLONG mts_slAge = 0;          // allocation age of the last change
  SLONG mts_slApproxBytes = 0;  // usable bytes of the live blocks
};
// The bucket of allocations made with a null data type.
CMemTypeStatistics memGetUntypedStatistics();
// Decrements that would have driven a counter below zero (each counter that saturated counts
// once). Objects allocated before their type existed and deleted under it end up here.
extern std::atomic<INDEX> mem_ctStatisticMismatches;

// ---- Raw buffers ----
// Null on failure; not zeroed; size 0 gives a unique non-null block; a negative size fails.
// Small blocks come from Core's size classes, like typed blocks: free them with memFree, not
// free() (memFree takes C-library blocks as well).
void* memMAlloc(SLONG slSize);
// Like realloc; null p allocates. On failure (null) the old block stays valid.
void* memReAlloc(void* p, SLONG slSize);
void memFree(void* p);         // null is ignored
SLONG memSize(const void* p);  // usable bytes of a block (a typed one too); 0 for null
// Zero-filled block for one script object; null on failure.
void* memMAllocSingle(SLONG slSize);
// Zero-filled array of script objects behind the 16-byte header that holds the count; returns
// the first element, null on failure.
void* memMAllocArray(SLONG slElementSize, INDEX ctCount);
void memFreeSingle(void* p);
void memFreeArray(void* pElements);  // the address memMAllocArray returned
// Accounts memory held outside the allocator (+ at creation, - at deletion).
void memCountExternalAlloc(SLONG slDelta, ULONG ulCategory);
// TRUE selects the C library's allocator for typed and raw blocks made from now on (plain
// blocks that outside code may free with free()); FALSE, the default, takes small ones from
// Core's own size classes. Blocks made either way free the same way whenever they are freed.
BOOL memGetUseOSMemManagerState();
void memSetUseOSMemManagerState(BOOL bUse);

// ---- Figures for the memory displays ----
// Free memory of the machine in bytes, saturated at 0x7FFFFFFF.
SLONG memGetFreeMemory();
// Fields numbered from 1 as the memory display counts them; each saturates at 0xFFFFFFFF.
struct CMemSizeInfo {
  ULONG msi_ulArena = 0;         // 1: bytes the heap got from the system
  ULONG msi_ulOrdBlocks = 0;     // 2: free ordinary blocks
  ULONG msi_ulSmallBlocks = 0;   // 3: free fast-bin blocks
  ULONG msi_ulMappedBlocks = 0;  // 4: blocks mapped on their own
  ULONG msi_ulMappedBytes = 0;   // 5: bytes of those
  ULONG msi_ulMaxUsed = 0;       // 6: (unused by the C library: 0)
  ULONG msi_ulFastFree = 0;      // 7: bytes in free fast-bin blocks
  ULONG msi_ulInUse = 0;         // 8: bytes in use
  ULONG msi_ulFree = 0;          // 9: free bytes inside the heap
  ULONG msi_ulKeepCost = 0;      // 10: releasable bytes at the top of the heap
  ULONG msi_ulApplication = 0;   // 11: live bytes allocated through Core (all paths)
  ULONG msi_ulExternal = 0;      // 12: total of memCountExternalAlloc
};
CMemSizeInfo memGetMemSizeInfo();
// Checks Core's own bookkeeping (no negative counter, the pile allocators' chains); TRUE when
// everything is consistent. Call it while no other thread uses a pile allocator.
BOOL memCheckMemory();
// Allocations made through Core on every path (typed, raw, piles, global new) since start.
SQUAD memGetAllocationCount();
// The allocation sequence number: advances with every typed allocation and free.
INDEX mmtGetAllocationAge();
// TRUE when this build routes global operator new/delete through Core.
BOOL memIsGlobalNewReplaced();

// Test switch: the ctAllocations-th raw allocation from now (memMAlloc/memReAlloc; 1 is the
// next one) returns null, once. A value below 1 (-1 by convention) turns the switch off; so
// does corResetForTests(). Typed allocations are not affected: they stay fatal on failure.
void memSetFailAfter(SQUAD ctAllocations);
// Raw allocations (memMAlloc/memReAlloc) of a valid size that returned null on this thread
// since it started, by the test switch or by the C library. A text whose allocation fails is left
// null rather than reported, so work that cannot tell that from a real empty string compares the
// count before and after.
SQUAD memGetFailedAllocationCount();

// ---- Used inside Core: counted plain blocks without the test switch ----
// malloc (or calloc when bZeroed) and the accounting of every path; null on failure.
void* memAllocCounted_internal(size_t size, BOOL bZeroed = FALSE);
// Accounts a block that was allocated by other means (posix_memalign).
void memCountAllocation_internal(void* p);
// The accounting and free; null is ignored.
void memFreeCounted_internal(void* p);

// ---- The pile allocator: LIFO scratch memory for one user (not thread-safe) ----
class CPileAllocator {
 public:
  static constexpr size_t PA_DEFAULT_BLOCK = 64 * 1024;
  explicit CPileAllocator(size_t sizeBlock = PA_DEFAULT_BLOCK);
  ~CPileAllocator();
  CPileAllocator(const CPileAllocator&) = delete;
  CPileAllocator& operator=(const CPileAllocator&) = delete;

  // 16-byte aligned memory, not zeroed (filled with 0xCD in builds without NDEBUG). A request
  // above the block size gets a block of its own. Out of memory is fatal.
  void* Allocate(size_t size);
  // Frees the most recent allocation that is still live; nothing when there is none.
  void FreeLast();
  // Frees everything; the first block stays for reuse.
  void FreeAll();
  // Walks the chain of blocks and allocations; TRUE when it is consistent.
  BOOL CheckConsistency() const;

 private:
  struct Block;
  Block* pa_pblkFirst = nullptr;    // owned chain; null until the first allocation
  Block* pa_pblkCurrent = nullptr;  // the block that takes the next allocation
  size_t pa_sizeBlock;              // data bytes of a normal block
  UBYTE** pa_apubMarks = nullptr;   // owned; start of each live allocation, oldest first
  size_t pa_ctMarks = 0;
  size_t pa_ctMarksAllocated = 0;
  CPileAllocator* pa_ppaNext = nullptr;  // in the list of all piles (for memCheckMemory)
  CPileAllocator* pa_ppaPrev = nullptr;
  friend BOOL memCheckMemory();
  static BOOL CheckAllPiles();

  Block* NewBlock(size_t sizeData);
  void PushMark(UBYTE* pub);
};

}  // namespace DrovaneEngine
