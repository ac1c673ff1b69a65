// Steering a built mechanism as one object: velocity, activation, sleeping, damping, gravity,
// friction, buoyancy and category; attaching it to another; its ignore lists and its box.
#include "collision/Hull.h"
#include "collision/hulls/PrimitiveHull.h"
#include "materials/Material.h"
#include "physics/Body.h"
#include "physics/Joint.h"
#include "physics/mechanisms/Mechanism.h"
#include "renderer/renderables/ModelRenderable.h"

namespace DrovaneEngine {

// Applies whole-object operations to a built mechanism by walking its part array, where a part may
// have a body, only a hull, or neither. Velocity is read from the root, part 0, and written to the
// parts that have bodies. Attach binds the root to a named part of another mechanism and records
// that mechanism as the parent, which IsIgnored later reads. Ignore entries are kept in pairs, one
// in each mechanism's list, and the add, remove and clear methods keep both sides in step.
// GetRelBoundingBox gathers hulls through CollectHullsRecursivelly and merges their boxes in the
// renderable's space.
Vector3f CMechanism::GetVelocity() {
  if (GetPartsCount() == 0) return Vector3f{0.0f, 0.0f, 0.0f};
  CMechanismPart& mp = mch_aptMechanismParts[0];
  if (mp.mp_pboBody != nullptr) return mp.mp_pboBody->GetVelocity();
  if (mp.mp_phuHull != nullptr && mp.mp_phuHull->hu_pboBody != nullptr) return mp.mp_phuHull->hu_pboBody->GetVelocity();
  return Vector3f{0.0f, 0.0f, 0.0f};
}

// The value is stored even when no part has a body. GetVelocity does not read the stored field but
// asks the root's body, so the two can differ once the simulation moves the parts.
void CMechanism::SetVelocity(const Vector3f& v) {
  mch_vVelocity = v;
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    if (mch_aptMechanismParts[i].mp_pboBody != nullptr) mch_aptMechanismParts[i].mp_pboBody->SetVelocity(v);
  }
}

// One active body or hull is enough, and the search stops there. A mechanism without parts counts
// as inactive.
BOOL CMechanism::IsActive() {
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    const CMechanismPart& mp = mch_aptMechanismParts[i];
    if (mp.mp_pboBody != nullptr && mp.mp_pboBody->IsActive()) return TRUE;
    if (mp.mp_phuHull != nullptr && mp.mp_phuHull->IsActive()) return TRUE;
  }
  return FALSE;
}

void CMechanism::Activate() {
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CMechanismPart& mp = mch_aptMechanismParts[i];
    if (mp.mp_pboBody != nullptr) mp.mp_pboBody->Activate();
    if (mp.mp_phuHull != nullptr) mp.mp_phuHull->Activate();
  }
}

void CMechanism::Deactivate() {
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CMechanismPart& mp = mch_aptMechanismParts[i];
    if (mp.mp_pboBody != nullptr) mp.mp_pboBody->Deactivate();
    if (mp.mp_phuHull != nullptr) mp.mp_phuHull->Deactivate();
  }
}

void CMechanism::ActivatePhysicsInRange() {
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CMechanismPart& mp = mch_aptMechanismParts[i];
    if (mp.mp_pboBody != nullptr) mp.mp_pboBody->ActivatePhysicsInRange();
    if (mp.mp_phuHull != nullptr) mp.mp_phuHull->ActivatePhysicsInRange();
  }
}

namespace {
// Parts with only a hull are skipped, so the flag and friction setters below have no effect on
// them. Those flag setters change a single flag in as_ulFlags and leave the others as they were.
template <class F>
void ForEachBody(CMechanism& mch, F fn) {
  for (INDEX i = 0; i < mch.GetPartsCount(); i++) {
    if (mch.mch_aptMechanismParts[i].mp_pboBody != nullptr) fn(mch.mch_aptMechanismParts[i].mp_pboBody);
  }
}
}  // namespace

void CMechanism::EnableQuickSleeping() {
  ForEachBody(*this, [](CBody* pbo) { pbo->as_ulFlags |= ASF_QUICKSLEEP; });
}
void CMechanism::EnableDamping() {
  ForEachBody(*this, [](CBody* pbo) { pbo->as_ulFlags |= ASF_DAMPING; });
}
void CMechanism::DisableDamping() {
  ForEachBody(*this, [](CBody* pbo) { pbo->as_ulFlags &= ~ULONG(ASF_DAMPING); });
}
void CMechanism::SetGravityOff() {
  ForEachBody(*this, [](CBody* pbo) { pbo->as_ulFlags |= ASF_NOGRAVITY; });
}
void CMechanism::SetGravityOn() {
  ForEachBody(*this, [](CBody* pbo) { pbo->as_ulFlags &= ~ULONG(ASF_NOGRAVITY); });
}
void CMechanism::SetFrictionMultiplier(FLOAT f) {
  ForEachBody(*this, [f](CBody* pbo) { pbo->SetFrictionMultiplier(f); });
}

// The factor divides the stored adjustment, so calls accumulate: 2 halves it, a second 2 leaves a
// quarter, and 0.5 then doubles it again. It must not be zero.
void CMechanism::SetBuoyancyMultiplier(FLOAT fFactor) {
  CModelRenderable* pmr = mch_hre.Get();
  CEntity* penOwner = pmr != nullptr ? pmr->as_penOwner : nullptr;
  auto Divide = [&](CAspect* pas) {
    // Aspects of other entities can hang under the same body; they keep their own buoyancy.
    // Without a renderable the owner is null, and only aspects without an owner match.
    if (pas->as_penOwner != penOwner) return;
    CPrimitiveHull* pph = dynamic_cast<CPrimitiveHull*>(pas);
    if (pph != nullptr) pph->hu_fBuoyancyAdjustment /= fFactor;
  };
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CMechanismPart& mp = mch_aptMechanismParts[i];
    if (mp.mp_pboBody != nullptr) {
      // When there is a body, its direct children are searched for primitive hulls and mp_phuHull
      // is not consulted, so a hull that is also a child is not divided twice.
      for (CAspect* pas = mp.mp_pboBody->as_pasFirstChild; pas != nullptr; pas = pas->as_pasNextSibling) Divide(pas);
    } else if (mp.mp_phuHull != nullptr) {
      Divide(mp.mp_phuHull);
    }
  }
}

void CMechanism::SetCategory(IDENT idCategory) {
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CMechanismPart& mp = mch_aptMechanismParts[i];
    if (mp.mp_pboBody != nullptr) {
      // Unlike SetBuoyancyMultiplier, this does not compare owners: every hull directly under the
      // body takes the category.
      for (CAspect* pas = mp.mp_pboBody->as_pasFirstChild; pas != nullptr; pas = pas->as_pasNextSibling) {
        CHull* phu = dynamic_cast<CHull*>(pas);
        if (phu != nullptr) phu->SetCategory(idCategory);
      }
    } else if (mp.mp_phuHull != nullptr) {
      mp.mp_phuHull->SetCategory(idCategory);
      for (CAspect* pas = mp.mp_phuHull->as_pasFirstChild; pas != nullptr; pas = pas->as_pasNextSibling) {
        CHull* phu = dynamic_cast<CHull*>(pas);
        if (phu != nullptr) phu->SetCategory(idCategory);
      }
    } else {
      return;
    }
  }
}

void CMechanism::Attach(CMechanism* pmchOther, IDENT idPart) {
  if (pmchOther == nullptr || GetPartsCount() == 0 || pmchOther->GetPartsCount() == 0) return;
  CMechanismPart* pmpTarget = nullptr;
  for (INDEX i = 0; i < pmchOther->GetPartsCount(); i++) {
    // The first part with the name wins. If none has it, the method returns before anything has
    // been changed.
    if (pmchOther->mch_aptMechanismParts[i].mp_idPartName == idPart) {
      pmpTarget = &pmchOther->mch_aptMechanismParts[i];
      break;
    }
  }
  if (pmpTarget == nullptr) return;
  // From here on IsIgnored returns TRUE for this pair in both directions, without an entry in
  // either ignore list.
  mch_hmchParentMechanism = Handle<CMechanism>(pmchOther);
  CBody* pboTarget = pmpTarget->mp_pboBody;
  // A target with only a hull lends the body that hull belongs to. This can still be null, and the
  // joint or hull is then given a null body.
  if (pboTarget == nullptr && pmpTarget->mp_phuHull != nullptr) pboTarget = pmpTarget->mp_phuHull->hu_pboBody;
  CMechanismPart& mpRoot = mch_aptMechanismParts[0];
  if (mpRoot.mp_pboBody != nullptr && mpRoot.mp_pjoJoint != nullptr) {
    CJoint* pjo = mpRoot.mp_pjoJoint;
    const CBody* pboSrc = pjo->GetSrcBody();
    const QuatVect qvSrc = pboSrc != nullptr ? pboSrc->as_qvAbsPlacement : QuatVect::Identity();
    // The joint's world placement is read from its old source body before Initialize sets the
    // joint up again, so the joint stays where it is and only its partners change. Without
    // rotation, a source at x = 2 and a joint at 1 within it give x = 3. A null source stands for
    // the world.
    const QuatVect qvJoint = qvSrc * pjo->GetPosInSrc();
    CModelRenderable* pmr = mch_hre.Get();
    pjo->Initialize(pmr != nullptr ? pmr->as_penOwner : nullptr, mpRoot.mp_pboBody, pboTarget, qvJoint);
  } else if (mpRoot.mp_pboBody == nullptr && mpRoot.mp_phuHull != nullptr) {
    CAspect* pasParent = pmpTarget->GetAspect();
    if (pasParent != nullptr) {
      mpRoot.mp_phuHull->SetBody(pboTarget);
      mpRoot.mp_phuHull->SetParent(pasParent);
    }
  }
  Activate();
  pmchOther->Activate();
}

// Both lists get an entry because IsIgnored searches only one of the two.
void CMechanism::AddToIgnoreList(CMechanism* pmchOther) {
  if (pmchOther == nullptr) return;
  mch_cmechIgnoreList.Add(pmchOther);
  pmchOther->mch_cmechIgnoreList.Add(this);
}

void CMechanism::AddIgnoreList(CDynamicContainer<CMechanism>& cmch) {
  for (INDEX i = 0; i < cmch.Count(); i++) AddToIgnoreList(cmch.Pointer(i));
}

void CMechanism::RemoveFromIgnoreList(CMechanism* pmchOther) {
  if (pmchOther == nullptr) return;
  if (mch_cmechIgnoreList.IsMember(pmchOther)) mch_cmechIgnoreList.Remove(pmchOther);
  if (pmchOther->mch_cmechIgnoreList.IsMember(this)) pmchOther->mch_cmechIgnoreList.Remove(this);
}

// The partners are visited while the own list still names them, and the list is cleared last. The
// inner loop takes out repeated entries too. An entry for this mechanism itself is skipped, since
// removing it would change the list being walked; the final Clear drops it.
void CMechanism::ClearIgnoreList() {
  for (INDEX i = 0; i < mch_cmechIgnoreList.Count(); i++) {
    CMechanism* pmch = mch_cmechIgnoreList.Pointer(i);
    if (pmch == nullptr || pmch == this) continue;
    while (pmch->mch_cmechIgnoreList.IsMember(this)) pmch->mch_cmechIgnoreList.Remove(this);
  }
  mch_cmechIgnoreList.Clear();
}

BOOL CMechanism::IsIgnored(CMechanism* pmchOther) {
  if (pmchOther == nullptr) return FALSE;
  if (pmchOther->mch_hmchParentMechanism.Get() == this || mch_hmchParentMechanism.Get() == pmchOther) return TRUE;
  // The lists mirror each other, so searching the shorter one is enough: with 2 entries here and
  // 50 there, only the 2 are looked at.
  const BOOL bOwnShorter = mch_cmechIgnoreList.Count() <= pmchOther->mch_cmechIgnoreList.Count();
  if (bOwnShorter) return mch_cmechIgnoreList.IsMember(pmchOther);
  return pmchOther->mch_cmechIgnoreList.IsMember(this);
}

void CMechanism::AddAspects(CDynamicContainer<CAspect>& cas) {
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CAspect* pas = mch_aptMechanismParts[i].GetAspect();
    if (pas != nullptr) cas.Add(pas);
  }
}

void CMechanism::CollectHullsRecursivelly(CAspect* pas, CEntity* pen, CDynamicContainer<CHull>& chu) {
  if (pas == nullptr || pas->as_penOwner != pen) return;
  CHull* phu = dynamic_cast<CHull*>(pas);
  if (phu != nullptr) {
    // A hull can be reached twice, once under another part's aspect and once as a part of its own.
    // Its branch was already walked the first time, so the walk stops here.
    if (chu.IsMember(phu)) return;
    // Only a hull whose handle leads back to the same pointer is collected; its children are
    // walked either way.
    if (hvHandleToPointer(hvPointerToHandle(phu)) == phu) chu.Add(phu);
  }
  for (CAspect* pasChild = pas->as_pasFirstChild; pasChild != nullptr; pasChild = pasChild->as_pasNextSibling) {
    CollectHullsRecursivelly(pasChild, pasChild->as_penOwner, chu);
  }
}

Box3f CMechanism::GetRelBoundingBox() {
  CModelRenderable* pmr = mch_hre.Get();
  // Each hull box goes from hull space to world space and then into the renderable's space.
  // Without a renderable the inverse is the identity and the result is in world space. With no
  // hulls the result is the empty box.
  const Matrix34f mInverse =
      mthInvertM34f(mthQuatVectToMatrix(pmr != nullptr ? pmr->as_qvAbsPlacement : QuatVect::Identity()));
  CDynamicContainer<CHull> chu;
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CAspect* pas = mch_aptMechanismParts[i].GetAspect();
    if (pas != nullptr) CollectHullsRecursivelly(pas, pas->as_penOwner, chu);
  }
  Box3f box = Box3f::Empty();
  for (INDEX i = 0; i < chu.Count(); i++) {
    CHull* phu = chu.Pointer(i);
    const Box3f boxHull =
        mthTransformBoxM34f(mInverse * mthQuatVectToMatrix(phu->as_qvAbsPlacement), phu->GetRelBoundingBox());
    box = box.Union(boxHull);
  }
  return box;
}

}  // namespace DrovaneEngine
