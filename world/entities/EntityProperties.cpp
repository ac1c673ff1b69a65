// CEntityProperties: placement and tree, editing and copy hooks, creating and spawning
// entities, hiding, naming, destruction, and the declarations.
#include "world/entities/EntityProperties.h"

#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Handles.h"
#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "world/WorldDeclarationUnits.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityLinkRegistry.h"
#include "world/entities/NetworkHooks.h"
#include "world/entities/ScriptingDomain.h"
#include "world/simulation/AnimationClock.h"
#include "world/simulation/Simulation.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

IEntityEditingKit* _peekEditingKit = nullptr;  // not owned; null when no editor runs

// Trees deeper or child lists longer than this are taken as damaged (a cycle that a damaged
// file left): the walks stop there instead of running forever.
constexpr INDEX MAX_PROPERTIES_DEPTH = 1 << 20;

// Null when there is no current world or the world has no registry; each caller treats that as
// having no links.
CEntityLinkRegistry* CurrentLinks() {
  CWorld* pwo = wldGetCurrent();
  return pwo != nullptr ? pwo->wo_pelrLinks : nullptr;
}

// Scales the rotation to unit length and leaves the position alone. A quaternion (0, 0, 0, 2) has
// squared length 4 and is scaled by 0.5 to (0, 0, 0, 1). A zero quaternion, or one whose length is
// not a number, fails the comparison and becomes the identity.
QuatVect NormalizedPlacement(const QuatVect& qv) {
  QuatVect qvResult = qv;
  const Quaternion4f& q = qv.q;
  const FLOAT fLength2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (fLength2 > 0.0f) {
    qvResult.q = q * (1.0f / std::sqrt(fLength2));
  } else {
    qvResult.q = Quaternion4f::Identity();
  }
  return qvResult;
}

}  // namespace

void entAssignEditingKit(IEntityEditingKit* peek) { _peekEditingKit = peek; }

CEntityProperties::CEntityProperties() {
  if (_peekEditingKit != nullptr) {
    _peekEditingKit->OnPropertiesConstructed(this);
  } else {
    hvPointerToHandle_internal(this);
  }
}

// Copies the tree pointers as they are, without entering the copy into any child list; mdPostCopy
// repairs that. ep_pecReferenced is left out because it stands for one AddRef made by this very
// object: copied, it would lead to a second RemRef for a single AddRef.
CEntityProperties::CEntityProperties(const CEntityProperties& ep)
    : CObject(ep),
      ep_pecClass(ep.ep_pecClass),
      ep_penEntity(ep.ep_penEntity),
      ep_qvPlacement(ep.ep_qvPlacement),
      ep_strName(ep.ep_strName),
      ep_pepParent(ep.ep_pepParent),
      ep_ulPlatforms(ep.ep_ulPlatforms),
      ep_pepFirstChild(ep.ep_pepFirstChild),
      ep_pepNextSibling(ep.ep_pepNextSibling),
      ep_ulEntityID(ep.ep_ulEntityID) {}

// This object's own ep_pecReferenced stays as it was, so the class reference it holds is still
// released exactly once.
CEntityProperties& CEntityProperties::operator=(const CEntityProperties& ep) {
  ep_pecClass = ep.ep_pecClass;
  ep_penEntity = ep.ep_penEntity;
  ep_qvPlacement = ep.ep_qvPlacement;
  ep_strName = ep.ep_strName;
  ep_pepParent = ep.ep_pepParent;
  ep_ulPlatforms = ep.ep_ulPlatforms;
  ep_pepFirstChild = ep.ep_pepFirstChild;
  ep_pepNextSibling = ep.ep_pepNextSibling;
  ep_ulEntityID = ep.ep_ulEntityID;
  return *this;
}

// Leaves the tree in order for those that remain: this object is detached first, then its children
// become roots at their absolute placement. Links and the entity are not handled here; Delete
// drops both before it destroys the object.
CEntityProperties::~CEntityProperties() {
  // Detaching must not rebuild the entity: properties that die create nothing.
  ep_bDestroying = TRUE;
  SetParent(nullptr);
  const QuatVect qvThis = GetPlacement();
  INDEX ctChildren = 0;
  for (CEntityProperties* pep = ep_pepFirstChild; pep != nullptr && ctChildren < MAX_PROPERTIES_DEPTH;
       ctChildren++) {
    CEntityProperties* pepNext = pep->ep_pepNextSibling;
    // After the detachment qvThis is absolute, so the product is the child's absolute placement:
    // with this object at x = 10 and a child at local x = 2, unrotated, the child stays at 12. It
    // must be stored before the parent pointer is cleared, as a root's placement is read as
    // absolute.
    pep->ep_qvPlacement = qvThis * pep->ep_qvPlacement;
    pep->ep_pepParent = nullptr;
    pep->ep_pepNextSibling = nullptr;
    pep = pepNext;
  }
  ep_pepFirstChild = nullptr;
  wldRemEntityProperties(this);
  hvDismissPointer(this);
  ReleaseClassReference();
}

// Can be called repeatedly: the same class is not counted twice, and a different class replaces
// the old reference. When no class is found, the reference already held is kept.
void CEntityProperties::TakeClassReference() {
  CEntityClass* pec = entClassOfType(mdGetDataType());
  if (pec == nullptr || pec == ep_pecReferenced) {
    return;
  }
  ReleaseClassReference();
  pec->AddRef();
  ep_pecReferenced = pec;
}

void CEntityProperties::ReleaseClassReference() {
  CEntityClass* pec = ep_pecReferenced;
  if (pec != nullptr) {
    // The field is cleared before RemRef, so that a call coming back here during the release finds
    // nothing left to release.
    ep_pecReferenced = nullptr;
    pec->RemRef();
  }
}

CString CEntityProperties::mdGetName() {
  CDataType* pdt = mdGetDataType();
  return strPrintF("%1 (%2)", ep_strName, pdt != nullptr ? pdt->GetNameText() : "");
}

BOOL CEntityProperties::mdPreChange(CMetaPointer, CMetaPointer mpMember) {
  if (mpMember.mp_pObject == &ep_pepParent) {
    // The object must leave the old parent's child list while ep_pepParent still names that
    // parent; once the new value is written, the list can no longer be found from here.
    SetParent(nullptr);
  }
  return FALSE;
}

BOOL CEntityProperties::mdPostChange(CMetaPointer, CMetaPointer mpMember) {
  if (mpMember.mp_pObject == &ep_pepParent) {
    CEntityProperties* pepNew = ep_pepParent;
    // The field already holds the new parent, but the object is not in that parent's child list
    // yet. It is cleared so that Unlink inside SetParent sees a root and does not convert the
    // placement through a parent that was never attached.
    ep_pepParent = nullptr;
    SetParent(pepNew);
  } else if (ep_penEntity != nullptr) {
    Reinitialize();
  }
  return TRUE;
}

// Brings the copied tree pointers in line with the tree. The copy is entered into its parent's
// child list, gives up siblings when it has no parent, and must not share the source's entity.
void CEntityProperties::mdPostCopy(CMetaPointer) {
  TakeClassReference();
  if (ep_pepParent != nullptr) {
    BOOL bListed = FALSE;
    INDEX ct = 0;
    for (CEntityProperties* pep = ep_pepParent->ep_pepFirstChild;
         pep != nullptr && !bListed && ct < MAX_PROPERTIES_DEPTH; pep = pep->ep_pepNextSibling, ct++) {
      // When the parent was copied along, the copied child list may already contain this object;
      // inserting it a second time would turn the list into a loop.
      bListed = pep == this;
    }
    if (!bListed) {
      // The sibling pointer taken from the source is replaced here, because the copy goes to the
      // head of the list and not next to its source.
      ep_pepNextSibling = ep_pepParent->ep_pepFirstChild;
      ep_pepParent->ep_pepFirstChild = this;
    }
  } else {
    ep_pepNextSibling = nullptr;
  }
  // A copy made without its children must not claim the source's children.
  if (ep_pepFirstChild != nullptr && ep_pepFirstChild->ep_pepParent != this) {
    ep_pepFirstChild = nullptr;
  }
  if (ep_penEntity != nullptr) {
    conErrorF("Entity properties (ID: %1) should have a NULL pointer to the entity.\n", ep_ulEntityID);
    ep_penEntity = nullptr;
  }
}

void CEntityProperties::mdPostRead(CMetaPointer) {
  TakeClassReference();
  // In the editor an entity pointer that was read is kept; elsewhere it is reported and cleared,
  // as entities are made by CreateEntity.
  if (!md_bInEditor && ep_penEntity != nullptr) {
    conErrorF("Entity properties (ID: %1) should have a NULL pointer to the entity.\n", ep_ulEntityID);
    ep_penEntity = nullptr;
  }
}

void CEntityProperties::mdCollect_t(CMetaFrame& mf) {
  if (ep_penEntity != nullptr) {
    mdMarkObjectAsEdit(mf.GetObjectIndex());
    mf.mf_ulFlags |= SMF_EDIT;
  }
  mdCollectObjectDefault_t(mf);
}

void CEntityProperties::Finalize(EPlatform) {}

// Takes an absolute placement and stores it relative to the parent: with an unrotated parent at x
// = 10, an absolute x = 12 is stored as 2. Only the properties change; an entity that already
// exists is not moved or rebuilt here.
void CEntityProperties::SetPlacement(const QuatVect& qvAbsolute) {
  const QuatVect qv =
      ep_pepParent == nullptr ? qvAbsolute : Inverse(ep_pepParent->GetPlacement()) * qvAbsolute;
  ep_qvPlacement = NormalizedPlacement(qv);
}

QuatVect CEntityProperties::GetPlacement() {
  // Iterative up the parents: root ∘ ... ∘ parent ∘ this.
  QuatVect qv = ep_qvPlacement;
  INDEX ct = 0;
  for (CEntityProperties* pep = ep_pepParent; pep != nullptr && ct < MAX_PROPERTIES_DEPTH;
       pep = pep->ep_pepParent, ct++) {
    qv = pep->ep_qvPlacement * qv;
  }
  return qv;
}

CEntity* CEntityProperties::GetEffectiveEntity() { return ep_penEntity; }
Box3f CEntityProperties::GetBoundingBox() { return Box3f{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f}; }
void CEntityProperties::GetModels(CDynamicContainer<CModelRenderable>&) {}
void CEntityProperties::GetEnvelopeProviders(CDynamicContainer<CEnvelopeProvider>&) {}
BOOL CEntityProperties::OnStretch(Vector3f) { return FALSE; }
// Leaves the output untouched, so the 1, 1, 1 that GetStretch fills in beforehand stands.
BOOL CEntityProperties::OnGetStretch(Vector3f*) { return FALSE; }
void CEntityProperties::GetShellOpenPaths(CString&, CString&) {}
BOOL CEntityProperties::IsHideable() { return TRUE; }
BOOL CEntityProperties::IsImportant() { return FALSE; }
CVariant CEntityProperties::GetTargetEntityProperties() { return CVariant(); }

CEntityProperties* CEntityProperties::GetLastChild() const {
  CEntityProperties* pep = ep_pepFirstChild;
  for (INDEX ct = 0; pep != nullptr && pep->ep_pepNextSibling != nullptr && ct < MAX_PROPERTIES_DEPTH; ct++) {
    pep = pep->ep_pepNextSibling;
  }
  return pep;
}

// Siblings are linked forward only, so the parent's list is searched from its head. Null means a
// root or a first child; Unlink handles the first child before it calls this.
CEntityProperties* CEntityProperties::GetPreviousSibling() const {
  if (ep_pepParent == nullptr) {
    return nullptr;
  }
  INDEX ct = 0;
  for (CEntityProperties* pep = ep_pepParent->ep_pepFirstChild; pep != nullptr && ct < MAX_PROPERTIES_DEPTH;
       pep = pep->ep_pepNextSibling, ct++) {
    if (pep->ep_pepNextSibling == this) {
      return pep;
    }
  }
  return nullptr;
}

// Walks up the parents starting above this object, so an object is not its own descendant;
// SetParent tests that case separately.
BOOL CEntityProperties::IsDescendantOf(const CEntityProperties* pep) const {
  INDEX ct = 0;
  for (const CEntityProperties* pepUp = ep_pepParent; pepUp != nullptr && ct < MAX_PROPERTIES_DEPTH;
       pepUp = pepUp->ep_pepParent, ct++) {
    if (pepUp == pep) {
      return TRUE;
    }
  }
  return FALSE;
}

// Each child is added before its own descendants: children A and B, with A1 below A, give A, A1,
// B. The object itself is not included.
void CEntityProperties::GetDescendants(CDynamicContainer<CEntityProperties>& cep) {
  for (CEntityProperties* pep = ep_pepFirstChild; pep != nullptr; pep = pep->ep_pepNextSibling) {
    cep.Add(pep);
    pep->GetDescendants(cep);
  }
}

void CEntityProperties::Unlink() {
  if (ep_pepParent == nullptr) {
    return;
  }
  // Makes the placement absolute while the parent is still known. SetParent relies on this: after
  // Unlink the stored value is the absolute placement, whether or not there was a parent.
  ep_qvPlacement = ep_pepParent->GetPlacement() * ep_qvPlacement;
  if (ep_pepParent->ep_pepFirstChild == this) {
    ep_pepParent->ep_pepFirstChild = ep_pepNextSibling;
  } else {
    CEntityProperties* pepPrev = GetPreviousSibling();
    if (pepPrev != nullptr) {
      pepPrev->ep_pepNextSibling = ep_pepNextSibling;
    }
  }
  ep_pepParent = nullptr;
  ep_pepNextSibling = nullptr;
}

// Moves the object to the head of the new parent's children and keeps its absolute placement: at x
// = 12 under an unrotated parent at 10 it is stored as 2. With a null or refused parent it ends as
// a root, because Unlink has already run. An existing entity is rebuilt in either case.
void CEntityProperties::SetParent(CEntityProperties* pepParent) {
  Unlink();
  // A parent that is these properties or lies below them would close a cycle.
  if (pepParent != nullptr && pepParent != this && !pepParent->IsDescendantOf(this)) {
    const QuatVect qvAbs = ep_qvPlacement;
    ep_pepNextSibling = pepParent->ep_pepFirstChild;
    pepParent->ep_pepFirstChild = this;
    ep_pepParent = pepParent;
    ep_qvPlacement = Inverse(pepParent->GetPlacement()) * qvAbs;
  }
  if (ep_penEntity != nullptr && !ep_bDestroying) {
    Reinitialize();
  }
}

void CEntityProperties::GetTargets(CDynamicContainer<CEntityProperties>& cep) {
  CEntityLinkRegistry* pelr = CurrentLinks();
  if (pelr != nullptr) {
    pelr->GetTargets(this, cep);
  }
}

void CEntityProperties::GetTargeters(CDynamicContainer<CEntityProperties>& cep) {
  CEntityLinkRegistry* pelr = CurrentLinks();
  if (pelr != nullptr) {
    pelr->GetTargeters(this, cep);
  }
}

// Appends targets first, then targeters. Two objects that target each other appear twice, so
// callers who need distinct entries must filter, as GetChain does.
void CEntityProperties::GetConnections(CDynamicContainer<CEntityProperties>& cep) {
  GetTargets(cep);
  GetTargeters(cep);
}

void CEntityProperties::GetChain(CDynamicContainer<CEntityProperties>& cep) {
  // Breadth of the search on an explicit stack, so long chains cannot exhaust the C++ stack.
  CStaticStackArray<CEntityProperties*> apepToVisit;
  apepToVisit.Push() = this;
  while (apepToVisit.Count() > 0) {
    CEntityProperties* pep = apepToVisit[apepToVisit.Count() - 1];
    apepToVisit.Pop();
    // The result container doubles as the set of visited objects, which ends the search on cyclic
    // links. Anything the caller left in it counts as visited and is not expanded.
    if (cep.IsMember(pep)) {
      continue;
    }
    cep.Add(pep);
    CDynamicContainer<CEntityProperties> cepConnected;
    pep->GetConnections(cepConnected);
    // Pushed in reverse so that the first connection is popped first. If A connects to B and C,
    // and B to D, the order is A, B, D, C.
    for (INDEX i = cepConnected.Count() - 1; i >= 0; i--) {
      apepToVisit.Push() = cepConnected.Pointer(i);
    }
  }
}

void CEntityProperties::Stretch(Vector3f vStretch) {
  if (ep_penEntity == nullptr) {
    OnStretch(vStretch);
  }
}

Vector3f CEntityProperties::GetStretch() {
  Vector3f v{1.0f, 1.0f, 1.0f};
  OnGetStretch(&v);
  return v;
}

// Returns the stored class, or looks one up and stores it for the next call. CreateEntity asks for
// the class of the data type; the two spawn methods use entFindEntityClass. The result may still
// be null: NewEntity_t turns that into an exception, while the spawn methods return null first.
CEntityClass* CEntityProperties::ResolveClass(BOOL bFromTypeSlot) {
  CEntityClass* pec = ep_pecClass.Get();  // a ready replacement is taken by the read
  if (pec == nullptr) {
    if (bFromTypeSlot) {
      pec = entClassOfType(mdGetDataType());
      if (pec != nullptr) {
        conWarningF("Invaild ep_pecClass pointer saved. Please report.\n");
      }
    } else {
      pec = entFindEntityClass(this);
    }
    ep_pecClass = pec;
  }
  return pec;
}

CEntity* CEntityProperties::NewEntity_t(CEntityClass* pec) {
  if (pec == nullptr || pec->ec_pdtEntity == nullptr) {
    ThrowF_t("Entity properties %1 have no entity class.", strArg(ep_strName, "q"));
  }
  const CMetaPointer mp = mdNew_t(pec->ec_pdtEntity);
  return static_cast<CEntity*>(mp.mp_pObject);
}

void CEntityProperties::RegisterLinks() {
  CEntityLinkRegistry* pelr = CurrentLinks();
  if (pelr == nullptr) {
    return;
  }
  // The tree members are structure, not targets: they are left out of the search.
  CEntityProperties* apepTree[3] = {ep_pepParent, ep_pepFirstChild, ep_pepNextSibling};
  // The three pointers are cleared only during the search and must be back on each way out. The
  // handler restores them before rethrowing, since CreateEntity catches a CException and carries
  // on with this object.
  ep_pepParent = ep_pepFirstChild = ep_pepNextSibling = nullptr;
  CDynamicContainer<CMetaPointer> cmpRoots;
  CMetaPointer mpThis(mdGetDataType(), static_cast<void*>(this));
  cmpRoots.Add(&mpThis);
  CStaticStackArray<CMetaPointer> ampFound;
  try {
    mdFindReferences(cmpRoots, ampFound, MDFR_ONELEVEL);
  } catch (...) {
    ep_pepParent = apepTree[0];
    ep_pepFirstChild = apepTree[1];
    ep_pepNextSibling = apepTree[2];
    throw;
  }
  ep_pepParent = apepTree[0];
  ep_pepFirstChild = apepTree[1];
  ep_pepNextSibling = apepTree[2];
  for (INDEX i = 0; i < ampFound.Count(); i++) {
    const CMetaPointer& mp = ampFound[i];
    // The search can return references to other kinds of object; the type test makes the cast
    // below valid. A reference to the object itself is dropped by AddLink.
    if (mp.mp_pObject != nullptr && mdIsDerivedFrom(mp.mp_pdtType, CEntityProperties::md_pdtDataType)) {
      pelr->AddLink(this, static_cast<CEntityProperties*>(mp.mp_pObject));
    }
  }
}

// Expects that no entity exists, since ep_penEntity is overwritten; Reinitialize deletes the old
// one first. A CException is reported and undone here, so callers learn of a failure only from
// ep_penEntity being null.
void CEntityProperties::CreateEntity() {
  const Time tmRemembered = _tmCurrentTime;
  // Creation runs with the animation time at zero. The remembered time is put back at the end,
  // which the path through the handler reaches as well.
  simSetAnimationTime(Time{0});
  CEntity* pen = nullptr;
  try {
    CEntityClass* pec = ResolveClass(TRUE);
    pen = NewEntity_t(pec);
    // Set before the entity is added to the world and before its callbacks, so code called from
    // there can already reach the entity through its properties.
    ep_penEntity = pen;
    wldAddEntity(pen);
    wldAddEntityProperties(this, TRUE);
    pen->OnCreate(this);
    pen->OnUpdate(this);
    // The IDs are assigned after OnCreate and OnUpdate, so those two callbacks cannot rely on
    // them.
    pen->en_ulEntityID = ep_ulEntityID;
    pen->SetTemplateID(ep_ulEntityID);
    pen->en_pecClass = pec;
    pen->TakeClassReference();
    RegisterLinks();
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    // Nothing of the attempt stays: no links, no entity.
    CEntityLinkRegistry* pelr = CurrentLinks();
    if (pelr != nullptr) {
      pelr->RemoveLinksFrom(this);
    }
    if (pen != nullptr) {
      // The callbacks may have changed ep_penEntity in the meantime, so it is cleared only if it
      // still names the entity of this attempt.
      if (ep_penEntity == pen) {
        ep_penEntity = nullptr;
      }
      pen->DeleteInternally();
    }
  }
  simSetAnimationTime(tmRemembered);
}

// Unlike CreateEntity, this registers no links, assigns no ID and leaves ep_penEntity alone, so it
// can be called repeatedly on the same properties. The caller gets null when there is no class or
// creation throws.
CEntity* CEntityProperties::SpawnEntity() {
  try {
    CEntityClass* pec = ResolveClass(FALSE);
    if (pec == nullptr) {
      return nullptr;
    }
    // A spawned entity is not the properties' entity; the properties' own entity (when they
    // have one) stays theirs.
    CEntity* pen = NewEntity_t(pec);
    wldAddEntity(pen);
    pen->en_pecClass = pec;
    pen->OnCreate(this);
    pen->OnUpdate(this);
    pen->OnSpawn();
    const ENetBehavior eneb = pen->GetNetBehavior();
    // Only the host announces the entity, and only when its behaviour is dynamic or predicted.
    if (netIsHost() && (eneb == NEB_DYNAMIC || eneb == NEB_PREDICTED)) {
      netAddToRelevant(Handle<CEntity>(pen));
    }
    pen->TakeClassReference();
    return pen;
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    return nullptr;
  }
}

CEntity* CEntityProperties::RemoteSpawnEntity(CEntity* penBaseline, Handle<CEntity>& hen,
                                              CEntity* penTemplate) {
  try {
    CEntityClass* pec = ResolveClass(FALSE);
    if (pec == nullptr || penBaseline == nullptr) {
      return nullptr;
    }
    CEntity* pen = NewEntity_t(pec);
    // A handle reserved earlier is pointed at the new entity, so holders of that handle reach it.
    // Otherwise a new handle is made and returned through hen.
    if (hvIsHandleReserved(hen.GetHandle())) {
      hvSwapPointer(hen.GetHandle(), pen);
    } else {
      hen = Handle<CEntity>(pen);
    }
    wldAddEntity(pen);
    pen->en_pecClass = pec;
    // The order matters: the update is first read into the baseline, the baseline is copied into
    // the new entity, and the template is applied on top before the callbacks see the result.
    netReadUpdateObject(CMetaPointer(penBaseline->mdGetDataType(), static_cast<void*>(penBaseline)));
    netCopyObject(CMetaPointer(pen->mdGetDataType(), static_cast<void*>(pen)),
                  CMetaPointer(penBaseline->mdGetDataType(), static_cast<void*>(penBaseline)));
    if (penTemplate != nullptr) {
      pen->CopyFromTemplate(penTemplate);
    }
    // No properties are passed on this path, so OnNetCreate and OnUpdate of an entity class must
    // cope with null.
    pen->OnNetCreate(nullptr);
    pen->OnUpdate(nullptr);
    pen->OnSpawn();
    pen->TakeClassReference();
    return pen;
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    return nullptr;
  }
}

// Only outgoing links are removed. Links from others to these properties stay, so UpdateDependents
// can still find the targeters afterwards.
void CEntityProperties::DeleteEntity() {
  CEntityLinkRegistry* pelr = CurrentLinks();
  if (pelr != nullptr) {
    pelr->RemoveLinksFrom(this);
  }
  if (ep_penEntity != nullptr) {
    CEntity* pen = ep_penEntity;
    // Cleared before Delete, so that code running during the deletion no longer finds the entity
    // through its properties.
    ep_penEntity = nullptr;
    pen->Delete();
  }
}

// Does nothing when there is no entity, so hidden or not yet created properties stay that way. If
// creation fails, the targeters are still updated and then find these properties without an
// entity.
void CEntityProperties::Reinitialize() {
  if (ep_penEntity == nullptr) {
    return;
  }
  DeleteEntity();
  CreateEntity();
  UpdateDependents();
}

void CEntityProperties::ReinitializeTree() {
  Reinitialize();
  for (CEntityProperties* pep = ep_pepFirstChild; pep != nullptr; pep = pep->ep_pepNextSibling) {
    pep->ReinitializeTree();
  }
}

// Calls OnUpdate on the entities whose properties target this object. The targeters are gathered
// beforehand, so an update that changes links does not disturb the loop.
void CEntityProperties::UpdateDependents() {
  CDynamicContainer<CEntityProperties> cep;
  GetTargeters(cep);
  for (INDEX i = 0; i < cep.Count(); i++) {
    CEntityProperties* pep = cep.Pointer(i);
    if (pep != nullptr && pep->ep_penEntity != nullptr) {
      pep->ep_penEntity->OnUpdate(pep);
    }
  }
}

void CEntityProperties::Hide() {
  CWorld* pwo = wldGetCurrent();
  if (!IsHideable() || pwo == nullptr || !pwo->wo_cepProperties.IsMember(this)) {
    return;
  }
  // The properties behind the world info entity cannot be hidden, as that would delete the entity.
  if (ep_penEntity != nullptr && ep_penEntity == wldGetWorldInfo()) {
    return;
  }
  DeleteEntity();
  // The properties move from one list to the other, and Show accepts only those found in
  // wo_cepHidden. The order of the remaining entries is kept, but Show appends at the end, so the
  // old position is not restored.
  pwo->wo_cepProperties.RemoveKeepOrder(this);
  pwo->wo_cepHidden.Add(this);
  UpdateDependents();
}

void CEntityProperties::Show() {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || !pwo->wo_cepHidden.IsMember(this)) {
    return;
  }
  pwo->wo_cepHidden.RemoveKeepOrder(this);
  pwo->wo_cepProperties.Add(this);
  CreateEntity();
  UpdateDependents();
}

// Builds a name from the entity type and the next free number: CDoorEntity gives the prefix Door,
// and with Door001 and Door007 present the result is Door008. Gaps are not filled, hidden
// properties count too, and so does this object's current name if it is in one of the lists.
void CEntityProperties::AutoName() {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) {
    return;
  }
  CEntityClass* pec = ep_pecClass.Get();
  CDataType* pdtEntity = pec != nullptr ? pec->ec_pdtEntity : nullptr;
  CString strPrefix = pdtEntity != nullptr ? pdtEntity->GetNameText() : "";
  const char* str = strPrefix.c_str();
  if (str[0] == 'C' || str[0] == 'S') {
    // The temporary is built before strPrefix is replaced, as str points into the old text. One
    // letter at most is dropped: CSwitch becomes Switch, not witch.
    strPrefix = CString(str + 1);
  }
  const INDEX ctPrefix = INDEX(strlen(strPrefix.c_str()));
  if (ctPrefix >= 6 && strcmp(strPrefix.c_str() + ctPrefix - 6, "Entity") == 0) {
    strPrefix = CString(std::string(strPrefix.c_str(), size_t(ctPrefix - 6)).c_str());
  }
  const size_t ctLength = strlen(strPrefix.c_str());
  INDEX iNumber = 1;
  const CString strFormat = strPrefix + "%1";
  for (CDynamicContainer<CEntityProperties>* pc : {&pwo->wo_cepProperties, &pwo->wo_cepHidden}) {
    for (INDEX i = 0; i < pc->Count(); i++) {
      CEntityProperties* pep = pc->Pointer(i);
      if (pep == nullptr || strncmp(pep->ep_strName.c_str(), strPrefix.c_str(), ctLength) != 0) {
        continue;
      }
      INDEX iFound = -1;
      if (strScanF(pep->ep_strName.c_str(), strFormat.c_str(), &iFound) <= 0) {
        // A name that shares the prefix but yields no number falls back to -1 and cannot raise
        // iNumber.
        iFound = -1;
      }
      if (iFound + 1 > iNumber) {
        iNumber = iFound + 1;
      }
    }
  }
  ep_strName = strPrefix + strPrintF("%1", strArg(iNumber, "03"));
}

void CEntityProperties::Delete() {
  CEntityLinkRegistry* pelr = CurrentLinks();
  if (pelr != nullptr) {
    // Unlike DeleteEntity, this also drops incoming links, because the object itself goes away and
    // the registry would otherwise keep pointers to it.
    pelr->RemoveLinksTo(this);
    pelr->RemoveLinksFrom(this);
  }
  if (ep_penEntity != nullptr) {
    CEntity* pen = ep_penEntity;
    ep_penEntity = nullptr;
    pen->Delete();
  }
  ReleaseClassReference();
  // The cast to void yields the start of the complete object, whatever the derived class. This
  // must stay the last statement, since the object must not be used after it.
  mdDelete(CMetaPointer(mdGetDataType(), dynamic_cast<void*>(this)));
}

CEntityProperties* epCopyEntityProperties(CEntityProperties* pep) {
  if (pep == nullptr) {
    return nullptr;
  }
  const CMetaPointer mp = mdCopy(CMetaPointer(pep->mdGetDataType(), static_cast<void*>(pep)));
  CEntityProperties* pepCopy = static_cast<CEntityProperties*>(mp.mp_pObject);
  if (pepCopy != nullptr) {
    // The placement is declared with SMF_DONTCOPY, so it is set here. Passing the absolute value
    // lets SetPlacement convert it for whatever parent the copy has.
    pepCopy->SetPlacement(pep->GetPlacement());
  }
  return pepCopy;
}

CEntityProperties* epCopyEntityPropertiesWithLinks(CEntityProperties* pep) {
  const BOOL bWas = md_bCopyExternalHandles;
  md_bCopyExternalHandles = 1;
  CEntityProperties* pepCopy = nullptr;
  try {
    pepCopy = epCopyEntityProperties(pep);
  } catch (...) {
    md_bCopyExternalHandles = bWas;
    throw;
  }
  md_bCopyExternalHandles = 0;
  return pepCopy;
}

void mdDeclareEntityProperties() {
  // Both conditions are needed: a type object that exists but is not registered still has to be
  // declared.
  if (CEntityProperties::md_pdtDataType != nullptr && CEntityProperties::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  if (mdFindByName("EPlatform") == nullptr) {
    MD_ENUM("EPlatform", MD_FLAGSET,
            {{PLA_PC, "PLA_PC", "PC"},
             {PLA_CONSOLE, "PLA_CONSOLE", "Console"},
             {PLA_HANDHELD, "PLA_HANDHELD", "Handheld"}});
  }
  {
    MD_BEGIN_CLASS(CEntityProperties, "CEntityProperties", 1, "CObject", DTF_ABSTRACT | DTF_SCRIPTED);
    MD_MEMBER(ep_pecClass, "Ptr<CEntityClass>", "", "1", 0);
    MD_MEMBER(ep_penEntity, "CEntity*", "", "2", SMF_DONTCOPY);
    MD_MEMBER(ep_qvPlacement, "QuatVect", "", "3", SMF_DONTCOPY);
    MD_MEMBER(ep_strName, "CString", "Name", "4", 0);
    MD_MEMBER(ep_pepParent, "CEntityProperties*", "Parent", "5", SMF_NONE);
    MD_MEMBER(ep_ulPlatforms, "EPlatform", "Platforms", "9", 0);
    MD_MEMBER(ep_pepFirstChild, "CEntityProperties*", "", "6", 0);
    MD_MEMBER(ep_pepNextSibling, "CEntityProperties*", "", "7", 0);
    MD_MEMBER(ep_ulEntityID, "ULONG", "", "8", 0);
    MD_HOOK(MD_GETNAME, &CEntityProperties::mdGetName);
    MD_HOOK(MD_PRECHANGE, &CEntityProperties::mdPreChange);
    MD_HOOK(MD_POSTCHANGE, &CEntityProperties::mdPostChange);
    MD_HOOK(MD_POSTCOPY, &CEntityProperties::mdPostCopy);
    MD_HOOK(MD_POSTREAD, &CEntityProperties::mdPostRead);
    MD_HOOK(MD_COLLECT, &CEntityProperties::mdCollect_t);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CEntityPropertiesAdapter, "CEntityPropertiesAdapter", 1, "CEntityProperties", DTF_ADAPTER);
    MD_MEMBER(ena_ulDataType, "CDataType*", "", "1", SMF_TEMPORARY);
    // SMF_NETUPDATE is the flag CollectTypeAt looks for; when this type is collected, the state is
    // listed by its four-byte size as EMT_ULONG.
    MD_MEMBER(ena_iCurrentState, "SLONG", "", "2", SMF_NETUPDATE);
    MD_END_CLASS();
  }
}

}  // namespace DrovaneEngine
