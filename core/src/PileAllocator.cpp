// CPileAllocator: LIFO scratch memory in blocks, and the list of all piles for the check.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "Core/Console.h"
#include "Core/Memory.h"

namespace DrovaneEngine {

// A block: this header, then its data at PA_DATA_OFFSET. Blocks form a doubly linked chain in
// allocation order. The current block holds the newest live allocation; the blocks after it
// are empty spares of the normal size.
struct CPileAllocator::Block {
  Block* blk_pNext;
  Block* blk_pPrev;
  size_t blk_sizeData;  // bytes of data
  size_t blk_sizeUsed;  // bytes handed out, from the start of the data
  bool blk_bOwn;        // a block of its own for one request above the normal size

  UBYTE* Data();
};

namespace {

constexpr size_t PA_ALIGN = 16;
constexpr size_t PA_DATA_OFFSET = 48;  // the block header, rounded up to the alignment
constexpr size_t PA_FIRST_MARKS = 64;

size_t RoundUp16(size_t size) { return (size + PA_ALIGN - 1) & ~(PA_ALIGN - 1); }

constinit std::mutex _mxPiles;  // guards the list of all piles
constinit CPileAllocator* _ppaFirstPile = nullptr;

[[noreturn]] void FatalOutOfMemory(size_t size) { conFatalErrorF("Out of memory (%1 bytes).", UQUAD(size)); }

}  // namespace

UBYTE* CPileAllocator::Block::Data() { return reinterpret_cast<UBYTE*>(this) + PA_DATA_OFFSET; }

CPileAllocator::CPileAllocator(size_t sizeBlock)
    : pa_sizeBlock(RoundUp16(sizeBlock < PA_ALIGN ? PA_ALIGN : sizeBlock)) {
  std::lock_guard<std::mutex> lock(_mxPiles);
  pa_ppaNext = _ppaFirstPile;
  if (_ppaFirstPile != nullptr) {
    _ppaFirstPile->pa_ppaPrev = this;
  }
  _ppaFirstPile = this;
}

CPileAllocator::~CPileAllocator() {
  {
    std::lock_guard<std::mutex> lock(_mxPiles);
    if (pa_ppaPrev != nullptr) {
      pa_ppaPrev->pa_ppaNext = pa_ppaNext;
    } else {
      _ppaFirstPile = pa_ppaNext;
    }
    if (pa_ppaNext != nullptr) {
      pa_ppaNext->pa_ppaPrev = pa_ppaPrev;
    }
  }
  for (Block* pblk = pa_pblkFirst; pblk != nullptr;) {
    Block* pblkNext = pblk->blk_pNext;
    memFreeCounted_internal(pblk);
    pblk = pblkNext;
  }
  memFreeCounted_internal(pa_apubMarks);
}

CPileAllocator::Block* CPileAllocator::NewBlock(size_t sizeData) {
  static_assert(sizeof(Block) <= PA_DATA_OFFSET && PA_DATA_OFFSET % PA_ALIGN == 0);
  if (sizeData > SIZE_MAX - PA_DATA_OFFSET) {
    FatalOutOfMemory(sizeData);
  }
  Block* pblk = static_cast<Block*>(memAllocCounted_internal(PA_DATA_OFFSET + sizeData));
  if (pblk == nullptr) {
    FatalOutOfMemory(PA_DATA_OFFSET + sizeData);
  }
  pblk->blk_pNext = nullptr;
  pblk->blk_pPrev = nullptr;
  pblk->blk_sizeData = sizeData;
  pblk->blk_sizeUsed = 0;
  pblk->blk_bOwn = sizeData > pa_sizeBlock;
  return pblk;
}

void CPileAllocator::PushMark(UBYTE* pub) {
  if (pa_ctMarks == pa_ctMarksAllocated) {
    const size_t ctNew = pa_ctMarksAllocated == 0 ? PA_FIRST_MARKS : pa_ctMarksAllocated * 2;
    UBYTE** apubNew = static_cast<UBYTE**>(memAllocCounted_internal(ctNew * sizeof(UBYTE*)));
    if (apubNew == nullptr) {
      FatalOutOfMemory(ctNew * sizeof(UBYTE*));
    }
    if (pa_ctMarks > 0) {
      memcpy(apubNew, pa_apubMarks, pa_ctMarks * sizeof(UBYTE*));
    }
    memFreeCounted_internal(pa_apubMarks);
    pa_apubMarks = apubNew;
    pa_ctMarksAllocated = ctNew;
  }
  pa_apubMarks[pa_ctMarks++] = pub;
}

void* CPileAllocator::Allocate(size_t size) {
  if (size > SIZE_MAX - PA_ALIGN) {
    FatalOutOfMemory(size);
  }
  // Size 0 still takes 16 bytes, so that every allocation has its own address.
  const size_t sizeTake = size == 0 ? PA_ALIGN : RoundUp16(size);
  Block* pblk = pa_pblkCurrent;
  if (pblk == nullptr || pblk->blk_sizeUsed + sizeTake > pblk->blk_sizeData) {
    Block* pblkNext = pblk != nullptr ? pblk->blk_pNext : nullptr;
    if (sizeTake <= pa_sizeBlock && pblkNext != nullptr && !pblkNext->blk_bOwn) {
      pblk = pblkNext;  // an empty spare
    } else {
      Block* pblkNew = NewBlock(sizeTake > pa_sizeBlock ? sizeTake : pa_sizeBlock);
      if (pblk == nullptr) {
        pa_pblkFirst = pblkNew;
      } else {
        pblkNew->blk_pPrev = pblk;
        pblkNew->blk_pNext = pblk->blk_pNext;
        if (pblk->blk_pNext != nullptr) {
          pblk->blk_pNext->blk_pPrev = pblkNew;
        }
        pblk->blk_pNext = pblkNew;
      }
      pblk = pblkNew;
    }
    pa_pblkCurrent = pblk;
  }
  UBYTE* pub = pblk->Data() + pblk->blk_sizeUsed;
  pblk->blk_sizeUsed += sizeTake;
  PushMark(pub);
#ifndef NDEBUG
  // Makes reliance on zeroed scratch memory show.
  memset(pub, 0xCD, sizeTake);
#endif
  return pub;
}

void CPileAllocator::FreeLast() {
  if (pa_ctMarks == 0) {
    return;
  }
  UBYTE* pub = pa_apubMarks[--pa_ctMarks];
  Block* pblk = pa_pblkCurrent;
  // The newest live allocation is always in the current block: a block that runs empty hands
  // the role back to its predecessor at once.
  pblk->blk_sizeUsed = size_t(pub - pblk->Data());
  if (pblk->blk_sizeUsed == 0 && pblk != pa_pblkFirst) {
    Block* pblkPrev = pblk->blk_pPrev;
    if (pblk->blk_bOwn) {
      pblkPrev->blk_pNext = pblk->blk_pNext;
      if (pblk->blk_pNext != nullptr) {
        pblk->blk_pNext->blk_pPrev = pblkPrev;
      }
      memFreeCounted_internal(pblk);
    }
    pa_pblkCurrent = pblkPrev;
  }
}

void CPileAllocator::FreeAll() {
  pa_ctMarks = 0;
  if (pa_pblkFirst == nullptr) {
    return;
  }
  for (Block* pblk = pa_pblkFirst->blk_pNext; pblk != nullptr;) {
    Block* pblkNext = pblk->blk_pNext;
    memFreeCounted_internal(pblk);
    pblk = pblkNext;
  }
  pa_pblkFirst->blk_pNext = nullptr;
  pa_pblkFirst->blk_sizeUsed = 0;
  pa_pblkCurrent = pa_pblkFirst;
}

BOOL CPileAllocator::CheckConsistency() const {
  if (pa_pblkFirst == nullptr) {
    return pa_pblkCurrent == nullptr && pa_ctMarks == 0;
  }
  if (pa_pblkFirst->blk_pPrev != nullptr || pa_ctMarks > pa_ctMarksAllocated) {
    return FALSE;
  }
  size_t iMark = 0;
  bool bPastCurrent = false;
  for (Block* pblk = pa_pblkFirst; pblk != nullptr; pblk = pblk->blk_pNext) {
    if (pblk->blk_pNext != nullptr && pblk->blk_pNext->blk_pPrev != pblk) {
      return FALSE;
    }
    if (pblk->blk_sizeUsed > pblk->blk_sizeData || pblk->blk_sizeUsed % PA_ALIGN != 0) {
      return FALSE;
    }
    if (bPastCurrent) {
      // Spares after the current block are empty blocks of the normal size.
      if (pblk->blk_sizeUsed != 0 || pblk->blk_bOwn) {
        return FALSE;
      }
      continue;
    }
    // The live allocations of this block, in order, all below its used mark.
    // Addresses compare as integers: the marks of other blocks are unrelated pointers.
    const uintptr_t uipData = reinterpret_cast<uintptr_t>(pblk->Data());
    uintptr_t uipLast = 0;
    while (iMark < pa_ctMarks) {
      const uintptr_t uip = reinterpret_cast<uintptr_t>(pa_apubMarks[iMark]);
      if (uip < uipData || uip >= uipData + pblk->blk_sizeData) {
        break;
      }
      if ((uipLast != 0 && uip <= uipLast) || uip >= uipData + pblk->blk_sizeUsed) {
        return FALSE;
      }
      uipLast = uip;
      iMark++;
    }
    if (pblk == pa_pblkCurrent) {
      bPastCurrent = true;
    }
  }
  return bPastCurrent && iMark == pa_ctMarks;
}

BOOL CPileAllocator::CheckAllPiles() {
  std::lock_guard<std::mutex> lock(_mxPiles);
  for (CPileAllocator* ppa = _ppaFirstPile; ppa != nullptr; ppa = ppa->pa_ppaNext) {
    if (!ppa->CheckConsistency()) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace DrovaneEngine
