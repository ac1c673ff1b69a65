// CEntity: members, default virtual behaviour, deletion and the declarations of entities and
// entity iterators.
#include "world/entities/Entity.h"

#include <algorithm>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "world/WorldDeclarationUnits.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"
#include "world/entities/NetworkHooks.h"
#include "world/machine/ScriptModule.h"
#include "world/entities/ScriptingDomain.h"
#include "world/simulation/Simulation.h"
#include "world/machine/VirtualMachine.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

// Implements the life of an entity from copying or reading, through its default behaviour, to its
// deletion, and declares entities and their iterators to the meta-data. Copied and read entities
// take a counted reference on the class found through their data type, and the deletion paths and
// the destructor give it back once. Stepping, thinking and property lookups go through the current
// world and fall back to doing nothing, FALSE or null without it. Delete notifies first, then
// destroys the object, then clears the state manager, while DeleteInternally only releases the
// reference and destroys.
INDEX en_bAllowClientDelete = 0;

// en_pecReferenced is left out on purpose of the count: the copy starts with null there, so its
// destructor cannot give back a reference that only the source took.
CEntity::CEntity(const CEntity& en)
    : CObject(en),
      en_ulEntityID(en.en_ulEntityID),
      en_pecClass(en.en_pecClass),
      en_ulTemplateID(en.en_ulTemplateID),
      en_ulFlags(en.en_ulFlags),
      en_slLastUpdateSequence(en.en_slLastUpdateSequence) {}

// The target keeps its own en_pecReferenced, which still matches the one reference it took itself.
CEntity& CEntity::operator=(const CEntity& en) {
  en_ulEntityID = en.en_ulEntityID;
  en_pecClass = en.en_pecClass;
  en_ulTemplateID = en.en_ulTemplateID;
  en_ulFlags = en.en_ulFlags;
  en_slLastUpdateSequence = en.en_slLastUpdateSequence;
  return *this;
}

CEntity::~CEntity() {
  wldRemEntity(this);
  en_pecClass = nullptr;
  // An entity that dies by another path (the generic delete of a container) still gives its
  // class reference back.
  ReleaseClassReference();
}

// The cast is unchecked, so the class slot of a data type may hold only a CEntityClass or null.
CEntityClass* entClassOfType(CDataType* pdt) {
  return pdt != nullptr ? static_cast<CEntityClass*>(pdt->GetClassSlot()) : nullptr;
}

void CEntity::TakeClassReference() {
  CEntityClass* pec = entClassOfType(mdGetDataType());
  // A second call for the same class returns here, so the reference is counted once however often
  // the hooks run. A type without a class leaves the present state as it is.
  if (pec == nullptr || pec == en_pecReferenced) {
    return;
  }
  ReleaseClassReference();
  pec->AddRef();
  en_pecReferenced = pec;
}

void CEntity::ReleaseClassReference() {
  CEntityClass* pec = en_pecReferenced;
  if (pec != nullptr) {
    // Cleared before RemRef, so a further call, even one made while the class reacts to RemRef,
    // finds null and releases nothing twice.
    en_pecReferenced = nullptr;
    pec->RemRef();
  }
}

// Runs for meta-data copies; the C++ copy constructor neither joins the world nor takes the class
// reference.
void CEntity::mdPostCopy(CMetaPointer) {
  wldAddEntity(this);
  TakeClassReference();
}

// Unlike mdPostCopy, this does not add the entity to the world's list.
void CEntity::mdPostRead(CMetaPointer) { TakeClassReference(); }

CString CEntity::mdGetName() {
  CDataType* pdt = mdGetDataType();
  return CString(pdt != nullptr ? pdt->GetNameText() : "");
}

// The notifications do nothing by default. CEntityAdapter falls back to these versions when the
// script class has no matching function or that function fails to run.
void CEntity::OnCreate(CEntityProperties*) {}
void CEntity::OnNetCreate(CEntityProperties*) {}
void CEntity::OnUpdate(CEntityProperties*) {}
void CEntity::OnDelete() {}
void CEntity::OnJointUnlinked(CJoint*) {}
void CEntity::OnJointOverload(CJoint*, FLOAT) {}
BOOL CEntity::OnHullTouched(Handle<CHull>, Handle<CHull>, CMaterialAttributes*, CMaterialAttributes*,
                            Vector3f, Vector3f, FLOAT) {
  return TRUE;
}
void CEntity::OnFluidTouched(Handle<CHull>, Handle<CHull>, FLOAT) {}
void CEntity::OnForceFieldTouched(CHull*, CHull*, const Vector3f&) {}
void CEntity::OnBodyTunneling(Handle<CBody>, Handle<CAspect>) {}
BOOL CEntity::IsRenderableVisible(CRenderable*) { return TRUE; }
void CEntity::OnSimStart() {}
void CEntity::OnPostSimStart() {}
void CEntity::OnSpawn() {}
void CEntity::OnStep() {}
// A plain entity stores no placement: setting one is ignored and reading one gives the identity. A
// derived class with a position has to override both.
void CEntity::SetAbsPlacement(QuatVect) {}
QuatVect CEntity::GetAbsPlacement() { return QuatVect::Identity(); }
BOOL CEntity::PreWorldChange() { return FALSE; }
void CEntity::PostWorldChange() {}

void CEntity::CollectForSortedIteration() {
  // An entity that is not pending is left where it is, so calling this on it has no effect.
  if (wldIsPendingForSortedIteration(this)) {
    wldMoveToSortedList(this);
  }
}

// The request is dropped silently when there is no current world or it has no scripting domain.
// Otherwise the state manager keeps it under a handle that pairs the entity with its actual data
// type.
void CEntity::SetNextThink(FLOAT fDelay, IDENT idThinker) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || pwo->wo_psdScripting == nullptr) {
    return;
  }
  pwo->wo_psdScripting->GetStateManager()->SetNextThink(CMetaHandle(this, mdGetDataType()), fDelay,
                                                        idThinker);
}

void CEntity::ClearNextThink() {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || pwo->wo_psdScripting == nullptr) {
    return;
  }
  pwo->wo_psdScripting->GetStateManager()->ClearNextThink(CMetaHandle(this, mdGetDataType()));
}

// Because the default is not NEB_DYNAMIC, Delete gives no client warning for a class that does not
// override this.
ENetBehavior CEntity::GetNetBehavior() { return NEB_INVALID; }
FLOAT CEntity::GetUpdatePriority() { return 0.0f; }
FLOAT CEntity::GetRelevantDistance() { return 0.0f; }
ULONG CEntity::GetTemplateID() { return en_ulTemplateID; }
void CEntity::SetTemplateID(ULONG ulID) { en_ulTemplateID = ulID; }
void CEntity::CopyToTemplate(CEntity*) {}
void CEntity::CopyFromTemplate(CEntity*) {}
SLONG CEntity::GetLastUpdateSequence() { return en_slLastUpdateSequence; }
void CEntity::SetLastUpdateSequence(SLONG sl) { en_slLastUpdateSequence = sl; }
void CEntity::PreSendUpdate() {}
void CEntity::AdjustBaseline(CEntity*, SLONG) {}
void CEntity::PostReceiveUpdate() {}
Box3f CEntity::GetBoundingBox() { return Box3f{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f}; }
void CEntity::RenderRanges() {}

CEntityProperties* CEntity::GetEntityProperties() {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) {
    return nullptr;
  }
  // A linear search, visible properties before hidden ones, where the first match wins. Empty
  // slots are skipped.
  for (CDynamicContainer<CEntityProperties>* pc : {&pwo->wo_cepProperties, &pwo->wo_cepHidden}) {
    for (INDEX i = 0; i < pc->Count(); i++) {
      CEntityProperties* pep = pc->Pointer(i);
      if (pep != nullptr && pep->ep_penEntity == this) {
        return pep;
      }
    }
  }
  return nullptr;
}

BOOL CEntity::IsOnStepEnabled() {
  CWorld* pwo = wldGetCurrent();
  return pwo != nullptr && pwo->wo_psdScripting != nullptr && pwo->wo_psdScripting->IsSteppingEnabled(this);
}

// Has no effect without a current world and its scripting domain, so a caller that depends on
// stepping can confirm it with IsOnStepEnabled.
void CEntity::EnableOnStep(SLONG slPrecedence) {
  CWorld* pwo = wldGetCurrent();
  if (pwo != nullptr && pwo->wo_psdScripting != nullptr) {
    pwo->wo_psdScripting->EnableStepping(this, slPrecedence);
  }
}

void CEntity::DisableOnStep() {
  CWorld* pwo = wldGetCurrent();
  if (pwo != nullptr && pwo->wo_psdScripting != nullptr) {
    pwo->wo_psdScripting->DisableStepping(this);
  }
}

namespace {
// The entities whose OnDelete runs: a Delete of one of them from inside it (a script's OnDelete
// calling Delete) would start the deletion again for ever.
std::vector<const CEntity*> _apenDeleting;
}  // namespace

void CEntity::Delete() {
  if (std::find(_apenDeleting.begin(), _apenDeleting.end(), this) != _apenDeleting.end()) {
    return;  // its deletion is under way
  }
  {
    // The entry is removed by a destructor, so it also goes when OnDelete throws. Removing the
    // last entry is right because nested deletions end in reverse order: if A's OnDelete deletes
    // B, the list grows to A, B, then loses B, then A.
    _apenDeleting.push_back(this);
    struct CDeleting {
      ~CDeleting() { _apenDeleting.pop_back(); }
    } dl;
    OnDelete();
  }
  // This only warns; the deletion goes on. The warning needs all four conditions, so either the
  // entity's own ENF_ALLOW_CLIENT_DELETE or the global en_bAllowClientDelete is enough to silence
  // it.
  if (netIsRemote() && GetNetBehavior() == NEB_DYNAMIC && (en_ulFlags & ENF_ALLOW_CLIENT_DELETE) == 0 &&
      en_bAllowClientDelete == 0) {
    conWarningF("Client is deleting a NEB_DYNAMIC entity of type %1.\n", mdGetName());
  }
  // Done while the entity still exists, since the handle is made from its pointer.
  if (netIsHost()) {
    netRemoveFromRelevant(Handle<CEntity>(this));
  }
  // The destructor calls this again and then finds nothing left to release.
  ReleaseClassReference();
  // The state manager forgets the entity after it is destroyed: a script destructor runs on
  // the machine, and the removal must be the last word when the entity is the one running.
  const CMetaHandle mh(this, mdGetDataType());
  // The object is gone after this call, so the rest uses only mh, built beforehand, and the
  // current world, and touches no member.
  DestroyObject();
  CWorld* pwo = wldGetCurrent();
  if (pwo != nullptr && pwo->wo_psdScripting != nullptr) {
    pwo->wo_psdScripting->RemoveEntity(mh);
  }
}

// OnDelete is not called, and neither the relevance list nor the state manager is told, so a
// caller that needs those must use Delete. The destructor still takes the entity out of the
// world's list.
void CEntity::DeleteInternally() {
  ReleaseClassReference();
  DestroyObject();
}

// mdDelete gets the most derived type together with the start of the complete object, which
// dynamic_cast to void yields even when the CEntity part lies elsewhere in it.
void CEntity::DestroyObject() { mdDelete(CMetaPointer(mdGetDataType(), dynamic_cast<void*>(this))); }

void CEntityIterator::ProcessEntity(Handle<CEntity>) {}

void mdDeclareEntity() {
  if (CEntity::md_pdtDataType != nullptr && CEntity::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_ENUM("ENetBehavior", MD_PLAIN,
          {{NEB_INVALID, "NEB_INVALID", ""},
           {NEB_NONE, "NEB_NONE", "None"},
           {NEB_STATIC, "NEB_STATIC", "Static"},
           {NEB_DYNAMIC, "NEB_DYNAMIC", "Dynamic"},
           {NEB_PREDICTED, "NEB_PREDICTED", "Predicted"}});
  // en_ulFlags is declared below under this enum's name, so a new flag has to be added here as
  // well as in the header.
  MD_ENUM("EEntityFlags", MD_FLAGSET,
          {{ENF_NONE, "ENF_NONE", ""},
           {ENF_BASELINE, "ENF_BASELINE", "Baseline"},
           {ENF_ALLOW_CLIENT_DELETE, "ENF_ALLOW_CLIENT_DELETE", "Allow client delete"}});
  {
    MD_BEGIN_CLASS(CEntity, "CEntity", 1, "CObject", DTF_ABSTRACT | DTF_SCRIPTED);
    MD_MEMBER(en_ulEntityID, "ULONG", "", "1", 0);
    MD_MEMBER(en_pecClass, "Ptr<CEntityClass>", "", "2", 0);
    MD_MEMBER(en_ulTemplateID, "ULONG", "", "4", 0);
    MD_MEMBER(en_ulFlags, "EEntityFlags", "", "5", 0);
    MD_HOOK(MD_POSTCOPY, &CEntity::mdPostCopy);
    MD_HOOK(MD_POSTREAD, &CEntity::mdPostRead);
    MD_HOOK(MD_GETNAME, &CEntity::mdGetName);
    MD_END_CLASS();
  }
  entDeclareScriptOperations();
  {
    // The adapter names CEntity as its base and is therefore declared after it.
    MD_BEGIN_CLASS(CEntityAdapter, "CEntityAdapter", 1, "CEntity", DTF_ADAPTER);
    MD_MEMBER(ena_ulDataType, "CDataType*", "", "1", SMF_TEMPORARY);
    // Entity states carry SMF_NETUPDATE, whereas the iterator adapter's state is marked temporary,
    // as iterators have no states.
    MD_MEMBER(ena_iCurrentState, "SLONG", "", "2", SMF_NETUPDATE);
    MD_END_CLASS();
  }
}

// Follows the same pattern as mdDeclareEntity: skip when already registered, then declare the base
// before the adapter that names it.
void mdDeclareEntityIterator() {
  if (CEntityIterator::md_pdtDataType != nullptr && CEntityIterator::md_pdtDataType->IsRegistered()) {
    return;
  }
  // Scripts derive their iterators through the adapter.
  MD_BEGIN_CLASS(CEntityIterator, "CEntityIterator", 1, "", DTF_SCRIPTED);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEntityIteratorAdapter, "CEntityIteratorAdapter", 1, "CEntityIterator", DTF_ADAPTER);
  MD_MEMBER(ena_ulDataType, "CDataType*", "", "1", SMF_TEMPORARY);
  MD_MEMBER(ena_iCurrentState, "SLONG", "", "2", SMF_TEMPORARY);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
