// CAspect: the tree, placements and the default behaviour of the virtual operations.
#include "world/entities/Aspect.h"

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/MetaDeclare.h"
#include "world/WorldDeclarationUnits.h"

namespace DrovaneEngine {

namespace {
// Parent chains deeper than this are taken as damaged (a cycle left by a damaged file).
constexpr INDEX MAX_ASPECT_DEPTH = 1 << 20;
}  // namespace

// The flag is cleared before Initialize because the copied bit describes the source, and derived
// classes register with the domain in Initialize. Initialize is virtual, so the derived class's
// version runs here and also recomputes the absolute placement.
void CAspect::mdPostCopy(CMetaPointer) {
  as_ulFlags &= ~ULONG(ASF_ADDEDTODOMAIN);
  Initialize();
}

// Works from the relative placements up to the root, so it does not matter whether the ancestors
// have recomputed their own cached placements yet.
void CAspect::mdPostRead(CMetaPointer) { as_qvAbsPlacement = CalculateAbsPlacement(); }

CAspect::~CAspect() {
  // The derived parts are gone: only CAspect's own OnParentChanged runs.
  CAspect::SetParent(nullptr);
  // Each child becomes a root by hand, without SetParent and so without OnParentChanged. Its
  // relative placement turns absolute: with this aspect at x = 10 and the child at x = 2 relative
  // to it, unrotated, the child ends with 12. The next pointer is saved first because the loop
  // clears it.
  for (CAspect* pas = as_pasFirstChild; pas != nullptr;) {
    CAspect* pasNext = pas->as_pasNextSibling;
    pas->as_qvRelPlacement = as_qvAbsPlacement * pas->as_qvRelPlacement;
    pas->as_pasParent = nullptr;
    pas->as_pasNextSibling = nullptr;
    pas = pasNext;
  }
  as_pasFirstChild = nullptr;
  // An aspect deleted with plain delete (not through its data type) must not leave a handle
  // that still resolves to its memory; one without a handle is ignored.
  hvDismissPointer(this);
}

BOOL CAspect::IsInSubtreeOf(const CAspect* pasAncestor) const {
  INDEX ct = 0;
  // The walk starts at the aspect itself, so an aspect counts as part of its own subtree;
  // SetParent relies on this to refuse an aspect as its own parent. The depth limit ends the walk
  // when damaged links form a cycle.
  for (const CAspect* pas = this; pas != nullptr && ct < MAX_ASPECT_DEPTH; pas = pas->as_pasParent, ct++) {
    if (pas == pasAncestor) {
      return TRUE;
    }
  }
  return FALSE;
}

void CAspect::DetachFromParent() {
  if (as_pasParent == nullptr) {
    return;
  }
  // The aspect keeps its absolute placement as a root.
  as_qvRelPlacement = as_qvAbsPlacement;
  // The list is singly linked: a first child is replaced as the head, a later one is bridged over
  // from its previous sibling. Both need as_pasParent, which is therefore cleared only afterwards.
  if (as_pasParent->as_pasFirstChild == this) {
    as_pasParent->as_pasFirstChild = as_pasNextSibling;
  } else {
    CAspect* pasPrev = GetPreviousSibling();
    if (pasPrev != nullptr) {
      pasPrev->as_pasNextSibling = as_pasNextSibling;
    }
  }
  as_pasParent = nullptr;
  as_pasNextSibling = nullptr;
}

void CAspect::SetParent(CAspect* pasParent) {
  if (pasParent != nullptr && pasParent->IsInSubtreeOf(this)) {
    conErrorF("An aspect cannot be attached below itself.\n");
    return;
  }
  // Called while the old links and placements still stand, so an override can still inspect the
  // old parent's tree.
  OnParentChanged(as_pasParent, pasParent);
  DetachFromParent();
  if (pasParent == nullptr) {
    return;
  }
  // The relative placement is absolute at this point in both cases: DetachFromParent has just made
  // it so for a former child, and for a root it already was.
  const QuatVect qvAbs = as_qvRelPlacement;
  // Insertion at the head makes the newest child the first one. Giving the current parent again
  // therefore moves the aspect to the front of the list.
  as_pasNextSibling = pasParent->as_pasFirstChild;
  pasParent->as_pasFirstChild = this;
  as_pasParent = pasParent;
  // Chosen so that parent absolute times relative gives the old absolute placement: a parent at x
  // = 10 and an aspect at x = 12, unrotated, give 2. The cached absolute placement needs no change
  // and no move is reported.
  as_qvRelPlacement = Inverse(pasParent->as_qvAbsPlacement) * qvAbs;
  // A child joining an active parent is activated with it. Joining an inactive parent does not
  // deactivate the aspect.
  if (pasParent->as_ulFlags & ASF_ACTIVE) {
    Activate();
  }
}

void CAspect::Initialize() {
  as_ulFlags |= ASF_INITIALIZED;
  as_qvAbsPlacement = CalculateAbsPlacement();
}

void CAspect::OnParentChanged(CAspect*, CAspect*) {}

void CAspect::OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) {
  // The next sibling is read after the call, as a child may not detach during a move.
  for (CAspect* pas = as_pasFirstChild; pas != nullptr; pas = pas->as_pasNextSibling) {
    // The caller has already updated this aspect's own cached placement; only the children's are
    // set here. If the parent goes from x = 0 to x = 5 and the child sits at 2, the child is told
    // of a move from 2 to 7.
    pas->as_qvAbsPlacement = qvNew * pas->as_qvRelPlacement;
    if (pas->as_ulFlags & ASF_INITIALIZED) {
      pas->OnMoved(qvOld * pas->as_qvRelPlacement, pas->as_qvAbsPlacement);
    }
  }
}

// Each initialised child is checked along the path it would take, with its relative placement held
// fixed. The same fFraction and pasHit pass through the whole walk, and this base version leaves
// both unchanged.
void CAspect::CheckMove(const QuatVect& qvFrom, const QuatVect& qvTo, FLOAT& fFraction, CAspect*& pasHit) {
  for (CAspect* pas = as_pasFirstChild; pas != nullptr; pas = pas->as_pasNextSibling) {
    if (pas->as_ulFlags & ASF_INITIALIZED) {
      pas->CheckMove(qvFrom * pas->as_qvRelPlacement, qvTo * pas->as_qvRelPlacement, fFraction, pasHit);
    }
  }
}

// The request climbs the tree until an override answers it; a root without one stands still.
Vector3f CAspect::GetVelocity() {
  return as_pasParent != nullptr ? as_pasParent->GetVelocity() : Vector3f{0.0f, 0.0f, 0.0f};
}

Vector3f CAspect::GetAngVelocity() {
  return as_pasParent != nullptr ? as_pasParent->GetAngVelocity() : Vector3f{0.0f, 0.0f, 0.0f};
}

// The next sibling is read before each call, so a child may detach itself during it.
void CAspect::Activate() {
  for (CAspect* pas = as_pasFirstChild; pas != nullptr;) {
    CAspect* pasNext = pas->as_pasNextSibling;
    pas->Activate();
    pas = pasNext;
  }
}

// Only passes the call on to the children; ASF_ACTIVE is left to the derived classes, as in
// Activate.
void CAspect::Deactivate() {
  for (CAspect* pas = as_pasFirstChild; pas != nullptr;) {
    CAspect* pasNext = pas->as_pasNextSibling;
    pas->Deactivate();
    pas = pasNext;
  }
}

void CAspect::ActivatePhysicsInRange() {
  for (CAspect* pas = as_pasFirstChild; pas != nullptr;) {
    CAspect* pasNext = pas->as_pasNextSibling;
    pas->ActivatePhysicsInRange();
    pas = pasNext;
  }
}

// Children are inserted at the front, so the last one is the one attached longest ago. Null when
// there are no children.
CAspect* CAspect::GetLastChild() const {
  CAspect* pas = as_pasFirstChild;
  while (pas != nullptr && pas->as_pasNextSibling != nullptr) {
    pas = pas->as_pasNextSibling;
  }
  return pas;
}

CAspect* CAspect::GetPreviousSibling() const {
  if (as_pasParent == nullptr) {
    return nullptr;
  }
  // Siblings have no back link, so the parent's list is searched from its head. A first child is
  // found by no entry and gives null.
  for (CAspect* pas = as_pasParent->as_pasFirstChild; pas != nullptr; pas = pas->as_pasNextSibling) {
    if (pas->as_pasNextSibling == this) {
      return pas;
    }
  }
  return nullptr;
}

void CAspect::SetRelPlacement(const QuatVect& qvRel) {
  const QuatVect qvBase = as_pasParent != nullptr ? as_pasParent->as_qvAbsPlacement : QuatVect::Identity();
  const QuatVect qvOld = qvBase * as_qvRelPlacement;
  as_qvRelPlacement = qvRel;
  // Stored before OnMoved, which refreshes the children only and not this aspect.
  as_qvAbsPlacement = qvBase * qvRel;
  if (as_ulFlags & ASF_INITIALIZED) {
    OnMoved(qvOld, as_qvAbsPlacement);
  }
}

void CAspect::SetAbsPlacement(const QuatVect& qvAbs) {
  if (as_pasParent == nullptr) {
    SetRelPlacement(qvAbs);
  } else {
    SetRelPlacement(Inverse(as_pasParent->as_qvAbsPlacement) * qvAbs);
  }
}

QuatVect CAspect::CalculateAbsPlacement() const {
  // Iterative, from the aspect up: qvAbs = p_root ∘ ... ∘ p_parent ∘ p_this.
  QuatVect qv = as_qvRelPlacement;
  INDEX ct = 0;
  for (const CAspect* pas = as_pasParent; pas != nullptr && ct < MAX_ASPECT_DEPTH;
       pas = pas->as_pasParent, ct++) {
    // Each ancestor is multiplied on the left. With unrotated placements of 10 at the root, 2 at
    // the parent and 1 here, qv goes 1, 3, 13.
    qv = pas->as_qvRelPlacement * qv;
  }
  return qv;
}

// The cast to void gives the address of the complete object, which must match the most derived
// type that mdGetDataType returns. The aspect must not be touched after this call.
void CAspect::DeleteSelf() { mdDelete(CMetaPointer(mdGetDataType(), dynamic_cast<void*>(this))); }

// Children go first, and the next sibling is read before a child is deleted, since its memory and
// links are gone afterwards.
void CAspect::DeleteTree() {
  for (CAspect* pas = as_pasFirstChild; pas != nullptr;) {
    CAspect* pasNext = pas->as_pasNextSibling;
    pas->DeleteTree();
    pas = pasNext;
  }
  DeleteSelf();
}

void CAspect::DeleteOwnedTree() {
  for (CAspect* pas = as_pasFirstChild; pas != nullptr;) {
    CAspect* pasNext = pas->as_pasNextSibling;
    // Owners are compared by pointer, so aspects without an owner count as having the same one. A
    // child of another owner is detached through SetParent, which notifies its OnParentChanged,
    // and takes its whole subtree along.
    if (pas->as_penOwner == as_penOwner) {
      pas->DeleteOwnedTree();
    } else {
      pas->SetParent(nullptr);
    }
    pas = pasNext;
  }
  DeleteSelf();
}

void mdDeclareAspect() {
  if (CAspect::md_pdtDataType != nullptr && CAspect::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_ENUM("AspectFlags", MD_FLAGSET,
          {{ASF_INITIALIZED, "ASF_INITIALIZED", "Initialized"},
           {ASF_ACTIVE, "ASF_ACTIVE", "Active"},
           {ASF_ADDEDTODOMAIN, "ASF_ADDEDTODOMAIN", "Added to domain"}});
  MD_BEGIN_CLASS(CAspect, "CAspect", 1, "", DTF_ABSTRACT);
  MD_MEMBER(as_pasParent, "CAspect*", "", "1", SMF_OWNED);
  MD_MEMBER(as_pasFirstChild, "CAspect*", "", "2", SMF_OWNED);
  MD_MEMBER(as_pasNextSibling, "CAspect*", "", "3", SMF_OWNED);
  MD_MEMBER(as_qvRelPlacement, "QuatVect", "", "4", 0);
  MD_MEMBER(as_qvAbsPlacement, "QuatVect", "", "7", 0);
  MD_MEMBER(as_penOwner, "CEntity*", "", "5", SMF_OWNED);
  MD_MEMBER(as_ulFlags, "AspectFlags", "", "6", 0);
  // These hooks make meta-data reads and copies finish with the placement and registration work of
  // mdPostRead and mdPostCopy.
  MD_HOOK(MD_POSTREAD, &CAspect::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CAspect::mdPostCopy);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
