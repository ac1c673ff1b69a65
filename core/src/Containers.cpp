// The non-template parts of the containers: container storage, intrusive lists, string arrays
// and the sort.
#include "Core/Containers.h"

#include <cstdlib>
#include <cstring>

#include "Core/Console.h"

namespace DrovaneEngine {

// The size arrives as a 64-bit value so that it can be checked before the cast to SLONG:
// 0x7FFFFFFF bytes still pass, one more or a negative size is fatal.
void* ctrAllocateStorage_internal(SQUAD sqBytes, INDEX ctElements, CDataType* pdt) {
  if (sqBytes < 0 || sqBytes > 0x7FFFFFFF) {
    conFatalErrorF("Out of memory (%1 bytes).", sqBytes);
  }
  return memNewArrayRC_internal(SLONG(sqBytes), ctElements, pdt);
}

// A node that is not linked is left alone, so a repeated call does no harm. Null in both pointers
// marks the unlinked state.
void CListNode::Remove() {
  if (!IsLinked()) {
    return;
  }
  ln_pPrev->ln_pNext = ln_pNext;
  ln_pNext->ln_pPrev = ln_pPrev;
  ln_pNext = nullptr;
  ln_pPrev = nullptr;
}

// An empty list is a sentinel that points to itself, so adding and removing need no null checks at
// the ends.
CListHead::CListHead() {
  lh_lnSentinel.ln_pNext = &lh_lnSentinel;
  lh_lnSentinel.ln_pPrev = &lh_lnSentinel;
}

CListHead::CListHead(CListHead&& lh) noexcept : CListHead() {
  if (lh.IsEmpty()) {
    return;
  }
  // The nodes keep their order; only the two ends point to the new sentinel.
  lh_lnSentinel.ln_pNext = lh.lh_lnSentinel.ln_pNext;
  lh_lnSentinel.ln_pPrev = lh.lh_lnSentinel.ln_pPrev;
  lh_lnSentinel.ln_pNext->ln_pPrev = &lh_lnSentinel;
  lh_lnSentinel.ln_pPrev->ln_pNext = &lh_lnSentinel;
  // Without this reset the source's destructor would walk into nodes that now belong to this list.
  lh.lh_lnSentinel.ln_pNext = &lh.lh_lnSentinel;
  lh.lh_lnSentinel.ln_pPrev = &lh.lh_lnSentinel;
}

// The nodes are unlinked, not deleted. Each next pointer is read before it is cleared, or the walk
// would lose its way.
CListHead::~CListHead() {
  CListNode* pln = lh_lnSentinel.ln_pNext;
  while (pln != &lh_lnSentinel) {
    CListNode* plnNext = pln->ln_pNext;
    pln->ln_pNext = nullptr;
    pln->ln_pPrev = nullptr;
    pln = plnNext;
  }
  // The sentinel's own destructor must find it unlinked.
  lh_lnSentinel.ln_pNext = nullptr;
  lh_lnSentinel.ln_pPrev = nullptr;
}

void CListHead::AddHead(CListNode& ln) {
  // Leaving the old list first lets a linked node be moved, even within this same list.
  ln.Remove();
  ln.ln_pPrev = &lh_lnSentinel;
  ln.ln_pNext = lh_lnSentinel.ln_pNext;
  lh_lnSentinel.ln_pNext->ln_pPrev = &ln;
  lh_lnSentinel.ln_pNext = &ln;
}

void CListHead::AddTail(CListNode& ln) {
  ln.Remove();
  ln.ln_pNext = &lh_lnSentinel;
  ln.ln_pPrev = lh_lnSentinel.ln_pPrev;
  lh_lnSentinel.ln_pPrev->ln_pNext = &ln;
  lh_lnSentinel.ln_pPrev = &ln;
}

INDEX CListHead::Count() const {
  INDEX ct = 0;
  for (const CListNode* pln = lh_lnSentinel.ln_pNext; pln != &lh_lnSentinel; pln = pln->ln_pNext) {
    ct++;
  }
  return ct;
}

// The comparison is case-sensitive and the first match wins; a null string is looked up as "".
INDEX CStringArray::Find(const char* str) const {
  if (str == nullptr) {
    str = "";
  }
  for (INDEX i = 0; i < Count(); i++) {
    if (strcmp((*this)[i].c_str(), str) == 0) {
      return i;
    }
  }
  return -1;
}

// Elements are moved as raw bytes and equal ones may change order, so only trivially copyable
// types fit.
void srtQuickSort(void* pArray, INDEX ctElements, INDEX slElementSize,
                  int (*pfnCompare)(const void*, const void*)) {
  if (pArray == nullptr || ctElements < 2 || slElementSize <= 0 || pfnCompare == nullptr) {
    return;
  }
  qsort(pArray, size_t(ctElements), size_t(slElementSize), pfnCompare);
}

}  // namespace DrovaneEngine
