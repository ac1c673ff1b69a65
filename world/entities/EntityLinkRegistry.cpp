// CEntityLinkRegistry: link slots with a free stack, the two hash tables over them, and the
// link display.
#include "world/entities/EntityLinkRegistry.h"

#include <cstdint>

#include "world/entities/EntityProperties.h"
#include "world/entities/LinkDisplay.h"

namespace DrovaneEngine {

namespace {

// The tables call back here with the registry as context and a link index as value, so the hash
// comes from whatever pointer the slot holds at that moment. A slot's pointers must be set before
// the index is added to a table and must stay unchanged until it is removed.
ULONG HashByTargeter(void* pvContext, INDEX iLink) {
  const CEntityLinkRegistry* pelr = static_cast<const CEntityLinkRegistry*>(pvContext);
  return CEntityLinkRegistry::HashKey(pelr->elr_alnkLinks[iLink].lnk_pepTargeter);
}
ULONG HashByTarget(void* pvContext, INDEX iLink) {
  const CEntityLinkRegistry* pelr = static_cast<const CEntityLinkRegistry*>(pvContext);
  return CEntityLinkRegistry::HashKey(pelr->elr_alnkLinks[iLink].lnk_pepTarget);
}

}  // namespace

ULONG CEntityLinkRegistry::HashKey(const CEntityProperties* pep) {
  // A 64-bit pointer is folded to 32 bits first; then rotated right by 3, as the low bits of
  // an aligned pointer carry nothing.
  const uint64_t u = reinterpret_cast<uintptr_t>(pep);
  // For the address 0x100000008 the low half 0x8 and the high half 0x1 give 0x9; the rotation then
  // moves the lowest bit to the top, giving 0x20000001.
  const ULONG ul = ULONG(u) ^ ULONG(u >> 32);
  return (ul >> 3) | (ul << 29);
}

CEntityLinkRegistry::CEntityLinkRegistry() {
  elr_aiFreeLinks.SetAllocationStep(16);
  // Lookups walk the chains themselves (every match is wanted), so the tables need no key
  // functions.
  elr_htByTargeter.SetFunctions(&HashByTargeter, nullptr, nullptr, this);
  elr_htByTarget.SetFunctions(&HashByTarget, nullptr, nullptr, this);
  elr_htByTargeter.SetAllocationParameters(1000, 10, 10);
  elr_htByTarget.SetAllocationParameters(1000, 10, 10);
}

CEntityLinkRegistry::~CEntityLinkRegistry() {
  elr_htByTargeter.Clear();
  elr_htByTarget.Clear();
  elr_aiFreeLinks.Clear();
  elr_alnkLinks.Clear();
}

void CEntityLinkRegistry::AddLink(CEntityProperties* pepTargeter, CEntityProperties* pepTarget) {
  if (pepTargeter == pepTarget) {
    return;
  }
  // With an empty registry and a chunk of 256, slots 0 to 255 are created and pushed from 255 down
  // to 0, so this link takes slot 0 and the next one slot 1.
  if (elr_aiFreeLinks.Count() == 0) {
    const INDEX ctOld = elr_alnkLinks.Count();
    elr_alnkLinks.Expand(ctOld + elr_ctLinkChunk);
    for (INDEX i = ctOld; i < ctOld + elr_ctLinkChunk; i++) {
      elr_alnkLinks[i] = CEntityLink();
    }
    // Highest first, so that the lowest new index is on top.
    for (INDEX i = ctOld + elr_ctLinkChunk - 1; i >= ctOld; i--) {
      elr_aiFreeLinks.Push() = i;
    }
  }
  const INDEX iLink = elr_aiFreeLinks[elr_aiFreeLinks.Count() - 1];
  elr_aiFreeLinks.Pop();
  elr_alnkLinks[iLink].lnk_pepTargeter = pepTargeter;
  elr_alnkLinks[iLink].lnk_pepTarget = pepTarget;
  elr_htByTargeter.Add(iLink);
  elr_htByTarget.Add(iLink);
}

// Appends to ai the indices of the links whose chosen end is pepKey. It changes neither the table
// nor the links, so callers can finish the walk before they modify anything.
void CEntityLinkRegistry::CollectLinks(CHashTable& ht, const CEntityProperties* pepKey, BOOL bByTargeter,
                                       CStaticStackArray<INDEX>& ai) {
  // Without buckets the modulo below would divide by zero.
  if (ht.ht_ctBuckets <= 0) {
    return;
  }
  const ULONG ulHash = HashKey(pepKey);
  const INDEX iHead = INDEX(ulHash % ULONG(ht.ht_ctBuckets));
  // HTE_EMPTY in the head slot means that the bucket holds no entry, while HTE_END closes a chain
  // that has entries. The loop tests only for HTE_END, so the empty case must leave here.
  if (ht.ht_aeSlots[iHead].hte_iNext == HTE_EMPTY) {
    return;
  }
  for (INDEX i = iHead; i != HTE_END; i = ht.ht_aeSlots[i].hte_iNext) {
    const CHashTableEntry& hte = ht.ht_aeSlots[i];
    // Different hashes can share a bucket, and different pointers can share a hash. The stored
    // hash rejects most strangers without touching the link; the pointer comparison below decides.
    if (hte.hte_ulHash != ulHash) {
      continue;
    }
    const CEntityLink& lnk = elr_alnkLinks[hte.hte_iValue];
    if ((bByTargeter ? lnk.lnk_pepTargeter : lnk.lnk_pepTarget) == pepKey) {
      ai.Push() = hte.hte_iValue;
    }
  }
}

// Each index must be a live link and appear once: a repeated index would be pushed twice and later
// given to two links. The slot pushed last is the first to be reused.
void CEntityLinkRegistry::RemoveLinks(const CStaticStackArray<INDEX>& ai) {
  for (INDEX i = 0; i < ai.Count(); i++) {
    const INDEX iLink = ai[i];
    // The tables find the entry through the link's pointers: they go before the slot is cleared.
    elr_htByTargeter.Remove(iLink);
    elr_htByTarget.Remove(iLink);
    elr_alnkLinks[iLink] = CEntityLink();
    elr_aiFreeLinks.Push() = iLink;
  }
}

// The matches are gathered before the first removal, because removing entries while following
// hte_iNext would change the chain under the walk.
void CEntityLinkRegistry::RemoveLinksFrom(CEntityProperties* pepTargeter) {
  CStaticStackArray<INDEX> ai;
  CollectLinks(elr_htByTargeter, pepTargeter, TRUE, ai);
  RemoveLinks(ai);
}

void CEntityLinkRegistry::RemoveLinksTo(CEntityProperties* pepTarget) {
  CStaticStackArray<INDEX> ai;
  CollectLinks(elr_htByTarget, pepTarget, FALSE, ai);
  RemoveLinks(ai);
}

void CEntityLinkRegistry::GetTargets(CEntityProperties* pepTargeter,
                                     CDynamicContainer<CEntityProperties>& cep) {
  CStaticStackArray<INDEX> ai;
  CollectLinks(elr_htByTargeter, pepTargeter, TRUE, ai);
  for (INDEX i = 0; i < ai.Count(); i++) {
    cep.Add(elr_alnkLinks[ai[i]].lnk_pepTarget);
  }
}

void CEntityLinkRegistry::GetTargeters(CEntityProperties* pepTarget,
                                       CDynamicContainer<CEntityProperties>& cep) {
  CStaticStackArray<INDEX> ai;
  CollectLinks(elr_htByTarget, pepTarget, FALSE, ai);
  for (INDEX i = 0; i < ai.Count(); i++) {
    cep.Add(elr_alnkLinks[ai[i]].lnk_pepTargeter);
  }
}

// Constant initialisation gives the hooks their null state before any dynamic initialiser runs, so
// hooks set by such an initialiser are not overwritten later.
constinit CLinkDisplayHooks wld_ldhLinkDisplay = {};

void CEntityLinkRegistry::RenderLinks() {
  const CLinkDisplayHooks& ldh = wld_ldhLinkDisplay;
  // The three hooks work as a set: with one missing, nothing is drawn and Begin is not left
  // without its End.
  if (ldh.ldh_pfnBegin == nullptr || ldh.ldh_pfnDrawArrow == nullptr || ldh.ldh_pfnEnd == nullptr) {
    return;
  }
  FLOAT afDepthRange[2] = {0.0f, 1.0f};
  ldh.ldh_pfnBegin(afDepthRange);
  for (INDEX i = 0; i < elr_alnkLinks.Count(); i++) {
    const CEntityLink& lnk = elr_alnkLinks[i];
    // The walk covers the whole slot array, including free slots, whose pointers are null and must
    // not be dereferenced.
    if (lnk.lnk_pepTargeter == nullptr || lnk.lnk_pepTarget == nullptr) {
      continue;
    }
    ldh.ldh_pfnDrawArrow(lnk.lnk_pepTargeter->GetPlacement().v, lnk.lnk_pepTarget->GetPlacement().v, 3.0f, 5.0f,
                         0xFFFFFFFFu);
  }
  ldh.ldh_pfnEnd(afDepthRange);
}

}  // namespace DrovaneEngine
