// Anim hosts: the name index beside a host's sets, the search by animation name, the editing
// kit and edit mode, and the declarations of hosts and envelope providers.
#include "models/AnimHost.h"

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "models/EnvelopeProvider.h"
#include "startup/EngineDeclarations.h"

namespace DrovaneEngine {

namespace {

IAnimationEditingKit* _paekEditingKit = nullptr;  // not owned; the host program's

}  // namespace

void aniAssignEditingKit(IAnimationEditingKit* paek) { _paekEditingKit = paek; }
IAnimationEditingKit* aniGetEditingKit() { return _paekEditingKit; }

// ---- The name index ----

// The first animation of each name over the host's sets in search order, in an open-addressing
// table (power-of-two size, at most half full, linear probing), with a stamp of every set it
// was built from: the set itself (after taking a reloaded set's replacement) and the serial of
// its last lookup-table rebuild. A search whose stamps differ builds the table anew, so a set
// added, removed, replaced or rebuilt is seen at the next search.
class CAnimHostIndex {
 public:
  struct CStamp {
    const CAnimSet* s_pas;  // null for a null set
    ULONG s_ulSerial;
  };
  struct CSlot {
    ULONG s_ulName;          // 0 (the invalid name): empty
    const CAnimation* s_pan;
  };

  BOOL IsCurrent(const CAnimHost& ah) const {
    const INDEX ct = ah.ah_aasiAnimSets.Count();
    if (ahi_aSlots.Count() == 0 || ct != ahi_aStamps.Count()) return FALSE;
    for (INDEX i = 0; i < ct; i++) {
      const CAnimSet* pas = ah.ah_aasiAnimSets[i].asi_pasAnimSet.Get();
      const CStamp& s = ahi_aStamps[i];
      if (pas != s.s_pas || (pas != nullptr && pas->as_ulLayoutSerial != s.s_ulSerial)) return FALSE;
    }
    return TRUE;
  }

  void Build(const CAnimHost& ah) {
    ahi_aStamps.PopAll();
    INDEX ctAnimations = 0;
    for (INDEX i = 0; i < ah.ah_aasiAnimSets.Count(); i++) {
      const CAnimSet* pas = ah.ah_aasiAnimSets[i].asi_pasAnimSet.Get();
      ahi_aStamps.Push() = CStamp{pas, pas != nullptr ? pas->as_ulLayoutSerial : 0};
      if (pas != nullptr) ctAnimations += pas->as_canAnimations.Count();
    }
    INDEX ctSlots = 16;
    while (ctSlots < ctAnimations * 2) ctSlots *= 2;
    ahi_aSlots.New(ctSlots);
    for (INDEX i = 0; i < ctSlots; i++) ahi_aSlots[i] = CSlot{0, nullptr};
    ahi_ulMask = ULONG(ctSlots - 1);
    for (INDEX i = 0; i < ahi_aStamps.Count(); i++) {
      const CAnimSet* pas = ahi_aStamps[i].s_pas;
      if (pas == nullptr) continue;
      for (INDEX j = 0; j < pas->as_canAnimations.Count(); j++) {
        const CAnimation* pan = pas->as_canAnimations[j];
        if (pan == nullptr || !pan->an_idAnimationName.IsValid()) continue;
        const ULONG ulName = pan->an_idAnimationName.id_ulValue;
        ULONG ul = Hash(ulName);
        while (ahi_aSlots[INDEX(ul)].s_ulName != 0 && ahi_aSlots[INDEX(ul)].s_ulName != ulName) {
          ul = (ul + 1) & ahi_ulMask;
        }
        // The earlier set (and the earlier animation of one set) keeps the name.
        if (ahi_aSlots[INDEX(ul)].s_ulName == 0) ahi_aSlots[INDEX(ul)] = CSlot{ulName, pan};
      }
    }
  }

  const CAnimation* Find(IDENT id) const {
    if (!id.IsValid()) return nullptr;
    ULONG ul = Hash(id.id_ulValue);
    for (;;) {
      const CSlot& s = ahi_aSlots[INDEX(ul)];
      if (s.s_ulName == id.id_ulValue) return s.s_pan;
      if (s.s_ulName == 0) return nullptr;
      ul = (ul + 1) & ahi_ulMask;
    }
  }

 private:
  // Identifiers are handed out densely from 1; a multiplicative hash spreads them over the table.
  ULONG Hash(ULONG ulName) const { return (ulName * 0x9E3779B1u >> 7) & ahi_ulMask; }

  CStaticStackArray<CStamp> ahi_aStamps;
  CStaticArray<CSlot> ahi_aSlots;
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
}

BOOL CAnimHost::IsOpenForEdit() {
  return ah_peahEdit != nullptr && _paekEditingKit != nullptr && _paekEditingKit->IsEditAnimHostOpen(ah_peahEdit)
             ? TRUE
             : FALSE;
}

CAnimHostIndex* CAnimHost::GetIndex() const {
  if (ah_pahiIndex == nullptr) ah_pahiIndex = new CAnimHostIndex;
  if (!ah_pahiIndex->IsCurrent(*this)) ah_pahiIndex->Build(*this);
  return ah_pahiIndex;
}

const CAnimation* aniFindAnimationInAnimHost(const CAnimHost& ah, IDENT idAnimation) {
  return ah.GetIndex()->Find(idAnimation);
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
