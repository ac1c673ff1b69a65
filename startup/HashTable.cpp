// CHashTable: set-up, insertion at the chain head, move-to-front lookup and removal.
#include "startup/HashTable.h"

#include <utility>

#include "Core/Console.h"

namespace DrovaneEngine {

namespace {

// Buckets × factor slots (factor at least 1), computed without overflow and clamped to the
// table's bound on one growth step.
INDEX SlotStep(INDEX ctBuckets, INDEX ctFactor) {
  const SQUAD sqStep = SQUAD(ctBuckets) * SQUAD(ctFactor < 1 ? 1 : ctFactor);
  if (sqStep > CHashTable::HT_MAXSTEP) {
    corLogGuardBreach();
    return ctBuckets > CHashTable::HT_MAXSTEP ? ctBuckets : CHashTable::HT_MAXSTEP;
  }
  return INDEX(sqStep);
}

}  // namespace

void CHashTable::SetFunctions(HashTableValueHashFunction pfnGetValueHash,
                              HashTableKeyHashFunction pfnGetKeyHash, HashTableCompareFunction pfnCompareKey,
                              void* pvContext) {
  ht_pfnGetValueHash = pfnGetValueHash;
  ht_pfnGetKeyHash = pfnGetKeyHash;
  ht_pfnCompareKey = pfnCompareKey;
  ht_pvContext = pvContext;
}

void CHashTable::SetAllocationParameters(INDEX ctBuckets, INDEX ctFirstFactor, INDEX ctGrowthFactor) {
  // Appending new heads behind the slots of a table in use would leave its chains, and free
  // slots that now lie among the new heads, pointing into the bucket area: start over instead.
  if (ht_ctBuckets != 0 || ht_aeSlots.Count() != 0 || ht_aiFreeSlots.Count() != 0) {
    Clear();
  }
  if (ctBuckets < 1) {
    ctBuckets = 1;
  }
  if (ctBuckets > HT_MAXBUCKETS) {
    corLogGuardBreach();
    ctBuckets = HT_MAXBUCKETS;
  }
  // The first allocation is the smallest multiple of the first step that holds the heads,
  // which is exactly one step.
  ht_aeSlots.SetAllocationStep(SlotStep(ctBuckets, ctFirstFactor));
  ht_ctBuckets = ctBuckets;
  ht_ctEntries = 0;
  CHashTableEntry* pteHeads = ht_aeSlots.Push(ctBuckets);
  for (INDEX i = 0; i < ctBuckets; i++) {
    pteHeads[i] = CHashTableEntry();
  }
  ht_aeSlots.SetAllocationStep(SlotStep(ctBuckets, ctGrowthFactor));
}

void CHashTable::Clear() {
  ht_aeSlots.Clear();
  ht_aiFreeSlots.Clear();
  ht_ctBuckets = 0;
  ht_ctEntries = 0;
}

void CHashTable::Add(INDEX iValue) {
  if (ht_ctBuckets <= 0 || ht_pfnGetValueHash == nullptr) {
    corLogGuardBreach();
    return;
  }
  const ULONG ulHash = ht_pfnGetValueHash(ht_pvContext, iValue);
  const INDEX iHead = BucketOf(ulHash);
  if (ht_aeSlots[iHead].hte_iNext == HTE_EMPTY) {
    CHashTableEntry& hteHead = ht_aeSlots[iHead];
    hteHead.hte_iNext = HTE_END;
    hteHead.hte_iValue = iValue;
    hteHead.hte_ulHash = ulHash;
    ht_ctEntries++;
    return;
  }

  // The head's current entry moves to an overflow slot behind it: a recycled one first, else a
  // new one at the end of the array, which grows by its step when it is full.
  INDEX iSlot;
  if (ht_aiFreeSlots.Count() > 0) {
    iSlot = ht_aiFreeSlots[ht_aiFreeSlots.Count() - 1];
    ht_aiFreeSlots.Pop();
  } else {
    const INDEX ctAllocated = ht_aeSlots.GetAllocatedCount();
    if (ht_aeSlots.Count() >= ctAllocated) {
      if (ctAllocated >= HT_MAXSLOTS) {
        corLogGuardBreach();
        return;
      }
      const INDEX ctStep = ht_aeSlots.sa_ctAllocationStep;
      const SQUAD sqWanted = SQUAD(ctAllocated) + SQUAD(ctStep);
      // Reserve rounds up to a multiple of the step; with a step of 1 it reserves exactly the
      // old allocation plus one step.
      ht_aeSlots.SetAllocationStep(1);
      ht_aeSlots.Reserve(sqWanted > HT_MAXSLOTS ? HT_MAXSLOTS : INDEX(sqWanted));
      ht_aeSlots.SetAllocationStep(ctStep);
    }
    ht_aeSlots.Push();
    iSlot = ht_aeSlots.Count() - 1;
  }
  CHashTableEntry& hteHead = ht_aeSlots[iHead];
  ht_aeSlots[iSlot] = hteHead;
  hteHead.hte_iNext = iSlot;
  hteHead.hte_iValue = iValue;
  hteHead.hte_ulHash = ulHash;
  ht_ctEntries++;
}

BOOL CHashTable::Find(ULONG ulKey, INDEX& iValue) {
  if (ht_ctBuckets <= 0 || ht_pfnGetKeyHash == nullptr || ht_pfnCompareKey == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  const ULONG ulHash = ht_pfnGetKeyHash(ht_pvContext, ulKey);
  const INDEX iHead = BucketOf(ulHash);
  CHashTableEntry* pae = ht_aeSlots.sa_Array;
  if (pae[iHead].hte_iNext == HTE_EMPTY) {
    return FALSE;
  }
  INDEX iPrev = HTE_END;
  for (INDEX i = iHead; i != HTE_END; iPrev = i, i = pae[i].hte_iNext) {
    CHashTableEntry& hte = pae[i];
    if (hte.hte_ulHash != ulHash || !ht_pfnCompareKey(ht_pvContext, ulKey, hte.hte_iValue)) {
      continue;
    }
    if (i != iHead) {
      CHashTableEntry& hteHead = pae[iHead];
      // Relink the match as the second entry (already there when its predecessor is the head),
      // then swap contents with the head: the found value ends up first, the former head's value
      // second, and the rest of the chain keeps its order.
      if (iPrev != iHead) {
        pae[iPrev].hte_iNext = hte.hte_iNext;
        hte.hte_iNext = hteHead.hte_iNext;
        hteHead.hte_iNext = i;
      }
      std::swap(hteHead.hte_iValue, hte.hte_iValue);
      std::swap(hteHead.hte_ulHash, hte.hte_ulHash);
    }
    iValue = pae[iHead].hte_iValue;
    return TRUE;
  }
  return FALSE;
}

void CHashTable::Remove(INDEX iValue) {
  if (ht_ctBuckets <= 0 || ht_pfnGetValueHash == nullptr) {
    corLogGuardBreach();
    return;
  }
  const ULONG ulHash = ht_pfnGetValueHash(ht_pvContext, iValue);
  const INDEX iHead = BucketOf(ulHash);
  CHashTableEntry* pae = ht_aeSlots.sa_Array;
  if (pae[iHead].hte_iNext == HTE_EMPTY) {
    return;
  }
  INDEX iPrev = HTE_END;
  for (INDEX i = iHead; i != HTE_END; iPrev = i, i = pae[i].hte_iNext) {
    if (pae[i].hte_iValue != iValue) {
      continue;
    }
    if (i == iHead) {
      // The head slot never leaves its bucket: its successor's content moves up into it and the
      // successor's slot is freed.
      const INDEX iNext = pae[i].hte_iNext;
      if (iNext >= 0) {
        pae[i] = pae[iNext];
        ht_aiFreeSlots.Push() = iNext;
      } else {
        pae[i].hte_iNext = HTE_EMPTY;
      }
    } else {
      pae[iPrev].hte_iNext = pae[i].hte_iNext;
      ht_aiFreeSlots.Push() = i;
    }
    ht_ctEntries--;
    return;
  }
}

}  // namespace DrovaneEngine
