// Anim hosts: the name index beside a host's sets, the search by animation name, the editing
// kit and edit mode, and the declarations of hosts and envelope providers.
#include "models/AnimHost.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "models/EnvelopeProvider.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

IAnimationEditingKit* _paekEditingKit = nullptr;  // not owned; the host program's

}  // namespace

void aniAssignEditingKit(IAnimationEditingKit* paek) { _paekEditingKit = paek; }
IAnimationEditingKit* aniGetEditingKit() { return _paekEditingKit; }

// ---- The name index ----

// The first animation of each name over the host's sets in search order, in an open-addressing
// table (power-of-two size, at most half full, linear probing), with the sets it was built from
// (after taking reloaded sets' replacements) and the sets' epoch then. A search that finds
// another set in the host's array, or a set made, destroyed or rebuilt since, builds the table
// anew, so a set added, removed, replaced or edited is seen at the next search.
class CAnimHostIndex {
 public:
  // Runs before every search, so it stays small: the sets' epoch, then the objects the host's
  // array holds (a set swapped in the array), compared without a branch per set, and the
  // replacement flag of an object that is no set yet (a proxy of one still loading).
  BOOL IsCurrent(const CAnimHost& ah) const {
    const INDEX ct = ah.ah_aasiAnimSets.sa_Count;
    if (ct != ahi_ctSets || ahi_ulEpoch != _ani_ulSetEpoch.load(std::memory_order_acquire)) return FALSE;
    const CAnimSetInstance* pasi = ah.ah_aasiAnimSets.sa_Array;
    const CSmartObject* const* ppso = ahi_apsoSets.data();
    uintptr_t uDiffer = 0;
    for (INDEX i = 0; i < ct; i++) {
      uDiffer |= uintptr_t(pasi[i].asi_pasAnimSet.GetRawObject()) ^ uintptr_t(ppso[i]);
    }
    if (uDiffer != 0) return FALSE;
    if (!ahi_bAllSets) {
      for (INDEX i = 0; i < ct; i++) {
        if (ppso[i] != nullptr && (ppso[i]->so_ulFlags.load(std::memory_order_acquire) & SOF_REPLACEMENTREADY) != 0) {
          return FALSE;
        }
      }
    }
    return TRUE;
  }

  void Build(const CAnimHost& ah) {
    ahi_ulEpoch = _ani_ulSetEpoch.load(std::memory_order_acquire);
    ahi_apsoSets.clear();
    ahi_bAllSets = TRUE;
    std::vector<const CAnimSet*> apas;
    size_t ctAnimations = 0;
    for (INDEX i = 0; i < ah.ah_aasiAnimSets.Count(); i++) {
      // Reading the Ptr takes a reloaded set's replacement.
      const CSmartObject* pso = ah.ah_aasiAnimSets[i].asi_pasAnimSet.Get();
      const BOOL bSet = pso != nullptr && mdIsDerivedFrom(pso->mdGetDataType(), CAnimSet::md_pdtDataType);
      ahi_apsoSets.push_back(pso);
      if (pso != nullptr && !bSet) ahi_bAllSets = FALSE;
      const CAnimSet* pas = bSet ? static_cast<const CAnimSet*>(pso) : nullptr;
      apas.push_back(pas);
      if (pas != nullptr) ctAnimations += size_t(pas->as_canAnimations.Count());
    }
    ahi_ctSets = INDEX(ahi_apsoSets.size());
    // Identifiers are handed out densely from 1 as texts are first seen, so the names of the
    // sets of one host, interned as their files were read, usually lie close together: then the
    // index is a table by name value (one subtraction and one load per search); else a hash.
    ULONG ulMin = 0xFFFFFFFFu, ulMax = 0;
    for (const CAnimSet* pas : apas) {
      for (INDEX j = 0; pas != nullptr && j < pas->as_canAnimations.Count(); j++) {
        const CAnimation* pan = pas->as_canAnimations[j];
        if (pan == nullptr || !pan->an_idAnimationName.IsValid()) continue;
        ulMin = std::min(ulMin, pan->an_idAnimationName.id_ulValue);
        ulMax = std::max(ulMax, pan->an_idAnimationName.id_ulValue);
      }
    }
    ahi_aulNames.clear();
    ahi_apanSlots.clear();
    ahi_ulBase = 1;
    ahi_bDirect = TRUE;
    if (ulMin > ulMax) return;  // no names
    const ULONG ulRange = ulMax - ulMin + 1;
    ahi_bDirect = ulRange <= std::max<ULONG>(64u, ULONG(ctAnimations) * 4u);
    if (ahi_bDirect) {
      ahi_ulBase = ulMin;
      ahi_apanSlots.assign(ulRange, nullptr);
      for (const CAnimSet* pas : apas) {
        for (INDEX j = 0; pas != nullptr && j < pas->as_canAnimations.Count(); j++) {
          const CAnimation* pan = pas->as_canAnimations[j];
          if (pan == nullptr || !pan->an_idAnimationName.IsValid()) continue;
          // The earlier set (and the earlier animation of one set) keeps the name.
          const CAnimation*& panSlot = ahi_apanSlots[pan->an_idAnimationName.id_ulValue - ulMin];
          if (panSlot == nullptr) panSlot = pan;
        }
      }
      return;
    }
    size_t ctSlots = 16;
    while (ctSlots < ctAnimations * 2) ctSlots *= 2;
    ahi_aulNames.assign(ctSlots, 0);
    ahi_apanSlots.assign(ctSlots, nullptr);
    ahi_ulMask = ULONG(ctSlots - 1);
    for (const CAnimSet* pas : apas) {
      if (pas == nullptr) continue;
      for (INDEX j = 0; j < pas->as_canAnimations.Count(); j++) {
        const CAnimation* pan = pas->as_canAnimations[j];
        if (pan == nullptr || !pan->an_idAnimationName.IsValid()) continue;
        const ULONG ulName = pan->an_idAnimationName.id_ulValue;
        ULONG ul = Hash(ulName);
        while (ahi_aulNames[ul] != 0 && ahi_aulNames[ul] != ulName) ul = (ul + 1) & ahi_ulMask;
        if (ahi_aulNames[ul] == 0) {
          ahi_aulNames[ul] = ulName;
          ahi_apanSlots[ul] = pan;
        }
      }
    }
  }

  // Hands the host what its inline search needs, or marks that it must take the full path.
  void PublishQuick(const CAnimHost& ah) const {
    const BOOL bQuick = ahi_bDirect && ahi_bAllSets && ahi_ctSets <= CAnimHost::ah_ctQuickSetsMax;
    ah.ah_ctQuickSets = bQuick ? ahi_ctSets : -1;
    ah.ah_ulQuickEpoch = ahi_ulEpoch;
    ah.ah_ulQuickBase = ahi_ulBase;
    ah.ah_ctQuickSlots = ULONG(ahi_apanSlots.size());
    ah.ah_apanQuickSlots = ahi_apanSlots.data();
    for (INDEX i = 0; i < CAnimHost::ah_ctQuickSetsMax; i++) {
      ah.ah_apsoQuickSets[i] = bQuick && i < ahi_ctSets ? ahi_apsoSets[size_t(i)] : nullptr;
    }
  }

  const CAnimation* Find(IDENT id) const {
    const ULONG ulName = id.id_ulValue;
    if (ahi_bDirect) {
      // The invalid name (0) lies below every base (at least 1) and wraps past the end.
      const ULONG ul = ulName - ahi_ulBase;
      return ul < ahi_apanSlots.size() ? ahi_apanSlots[ul] : nullptr;
    }
    if (ulName == 0) return nullptr;
    const ULONG* pul = ahi_aulNames.data();
    for (ULONG ul = Hash(ulName);; ul = (ul + 1) & ahi_ulMask) {
      if (pul[ul] == ulName) return ahi_apanSlots[ul];
      if (pul[ul] == 0) return nullptr;
    }
  }

 private:
  // Identifiers are handed out densely from 1; a multiplicative hash spreads them over the table.
  ULONG Hash(ULONG ulName) const { return ((ulName * 0x9E3779B1u) >> 7) & ahi_ulMask; }

  std::vector<const CSmartObject*> ahi_apsoSets;  // what the host's array held; null for a null set
  INDEX ahi_ctSets = -1;                           // their count; -1 until built
  BOOL ahi_bAllSets = TRUE;                        // every non-null one is a set
  ULONG ahi_ulEpoch = 0;                           // _ani_ulSetEpoch when built
  // Direct: ahi_apanSlots[name - ahi_ulBase] (null: no animation of that name). Hashed: the
  // names of the slots (0: empty) and their animations, a power of two at most half full.
  BOOL ahi_bDirect = TRUE;
  ULONG ahi_ulBase = 1;
  std::vector<ULONG> ahi_aulNames;
  std::vector<const CAnimation*> ahi_apanSlots;
  ULONG ahi_ulMask = 0;
};

// ---- Hosts ----

CAnimHost::CAnimHost(const CAnimHost& ah) : ah_aasiAnimSets(ah.ah_aasiAnimSets) {}

CAnimHost& CAnimHost::operator=(const CAnimHost& ah) {
  if (this != &ah) ah_aasiAnimSets = ah.ah_aasiAnimSets;
  return *this;
}

CAnimHost::~CAnimHost() {
  if (_paekEditingKit != nullptr && ah_peahEdit != nullptr) _paekEditingKit->ReleaseEditAnimHost(ah_peahEdit);
  ah_peahEdit = nullptr;
  ah_aasiAnimSets.Clear();
  delete ah_pahiIndex;
  ah_pahiIndex = nullptr;
  ah_ctQuickSets = -1;
}

BOOL CAnimHost::IsOpenForEdit() {
  return ah_peahEdit != nullptr && _paekEditingKit != nullptr && _paekEditingKit->IsEditAnimHostOpen(ah_peahEdit)
             ? TRUE
             : FALSE;
}

const CAnimation* aniFindAnimationInAnimHostIndexed(const CAnimHost& ah, IDENT idAnimation) {
  if (ah.ah_pahiIndex == nullptr) ah.ah_pahiIndex = new CAnimHostIndex;
  CAnimHostIndex* pahi = ah.ah_pahiIndex;
  if (!pahi->IsCurrent(ah)) pahi->Build(ah);
  pahi->PublishQuick(ah);
  return pahi->Find(idAnimation);
}

void aniAnimHostEnumerateAnimSets(const CAnimHost& ah, CDynamicContainer<const CAnimSet>& casResult) {
  for (INDEX i = 0; i < ah.ah_aasiAnimSets.Count(); i++) {
    const CAnimSet* pas = ah.ah_aasiAnimSets[i].asi_pasAnimSet.Get();
    if (pas != nullptr) casResult.Add(pas);
  }
}

CEditAnimHost* aniGetEditAnimHost(CAnimHost& ah) { return ah.ah_peahEdit; }

// ---- Edit mode ----

void aniEnableEditMode(CAnimHost& ah) {
  IAnimationEditingKit* paek = _paekEditingKit;
  if (paek == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (ah.ah_peahEdit == nullptr) ah.ah_peahEdit = paek->CreateEditAnimHost();
  paek->OpenEditAnimHost(ah.ah_peahEdit, &ah);
  for (INDEX i = 0; i < ah.ah_aasiAnimSets.Count(); i++) {
    CAnimSet* pas = ah.ah_aasiAnimSets[i].asi_pasAnimSet.Get();
    if (pas == nullptr) continue;
    if (pas->as_peasEdit == nullptr) {
      pas->as_peasEdit = paek->CreateEditAnimSet();
      paek->BindEditAnimSet(pas->as_peasEdit, pas);
    }
    paek->AddEditAnimSet(ah.ah_peahEdit, pas->as_peasEdit);
  }
  paek->EndEnableEditMode(ah.ah_peahEdit);
}

void aniDisableEditMode(CAnimHost& ah) {
  IAnimationEditingKit* paek = _paekEditingKit;
  if (paek == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (ah.ah_peahEdit == nullptr) {
    corLogGuardBreach();
    return;
  }
  CStaticStackArray<CEditAnimSet*> apeas;
  paek->GetEditAnimSets(apeas, ah.ah_peahEdit);
  CStaticStackArray<CAnimSet*> apasResources;
  for (INDEX i = 0; i < apeas.Count(); i++) apasResources.Push() = paek->GetEditAnimSetResource(apeas[i]);

  // The sets the editor still has (and null entries) stay in their order; the editor's new
  // sets follow in its order.
  CStaticStackArray<CAnimSet*> apasKept;
  for (INDEX i = 0; i < ah.ah_aasiAnimSets.Count(); i++) {
    CAnimSet* pas = ah.ah_aasiAnimSets[i].asi_pasAnimSet.Get();
    BOOL bKept = pas == nullptr;
    for (INDEX j = 0; !bKept && j < apasResources.Count(); j++) bKept = apasResources[j] == pas;
    if (bKept) apasKept.Push() = pas;
  }
  INDEX ctNew = 0;
  for (INDEX j = 0; j < apasResources.Count(); j++) ctNew += apasResources[j] == nullptr ? 1 : 0;
  CStaticArray<CAnimSetInstance> aasi;
  aasi.New(apasKept.Count() + ctNew);
  for (INDEX i = 0; i < apasKept.Count(); i++) aasi[i].asi_pasAnimSet = apasKept[i];
  // Take the new list before the removed sets go, so their destructors see the host as it is.
  ah.ah_aasiAnimSets = std::move(aasi);
  INDEX iNext = apasKept.Count();
  for (INDEX j = 0; j < apeas.Count(); j++) {
    if (apasResources[j] != nullptr) continue;
    CAnimSet* pas = aniNewObject<CAnimSet>();
    ah.ah_aasiAnimSets[iNext++].asi_pasAnimSet = pas;
    pas->as_peasEdit = apeas[j];
    paek->BindEditAnimSet(apeas[j], pas);
  }
  for (INDEX i = 0; i < ah.ah_aasiAnimSets.Count(); i++) {
    CAnimSet* pas = ah.ah_aasiAnimSets[i].asi_pasAnimSet.Get();
    if (pas != nullptr && pas->as_peasEdit != nullptr) paek->KeepEditAnimSet(ah.ah_peahEdit, pas->as_peasEdit);
  }
  paek->EndDisableEditMode(ah.ah_peahEdit);
}

// ---- Declarations ----

void mdDeclareAnimHost() {
  if (mdIsDeclared(CAnimHost::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CEditAnimHost, "CEditAnimHost", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CAnimSetInstance, "CAnimSetInstance", 1, "", 0);
  MD_MEMBER(asi_pasAnimSet, "Ptr<CAnimSet>", "Animset", "1", 0xB);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CAnimHost, "CAnimHost", 1, "", 0);
  MD_MEMBER(ah_aasiAnimSets, "CStaticArray<CAnimSetInstance>", "AnimSets", "1", 0x231);
  MD_MEMBER(ah_peahEdit, "CEditAnimHost*", "", "2", SMF_OWNED | SMF_EDIT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEnvelopeTarget, "CEnvelopeTarget", 1, "", 0);
  MD_MEMBER(et_idTargetName, "IDENT", "", "1", 0);
  MD_MEMBER(et_idParentTargetName, "IDENT", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CChannelDefault, "CChannelDefault", 1, "", 0);
  MD_MEMBER(cd_idName, "IDENT", "", "1", 0);
  MD_MEMBER(cd_fValue, "FLOAT", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEnvelopeProvider, "CEnvelopeProvider", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
