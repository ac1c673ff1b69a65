// The hull base: its registration with the collision domain, bodies and the pair filter.
#include "collision/Hull.h"

#include "Core/Handles.h"
#include "collision/CollisionDomain.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

CCollisionDomain* CurrentDomain() {
  CWorld* pwo = wldGetCurrent();
  return pwo != nullptr ? pwo->wo_pcdCollision : nullptr;
}

// Without the hook the answer is 0, so CanCollideWith then takes each body for one the solver
// moves.
ULONG BodyFlags(CBody* pbo) {
  return cld_cphPhysics.cph_pfnGetBodyFlags != nullptr ? cld_cphPhysics.cph_pfnGetBodyFlags(pbo) : 0;
}

// The limits count as inside: x spans 0..1 and 1..2 overlap, so boxes that just touch pass.
BOOL Overlap(const Box3f& a, const Box3f& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

}  // namespace

CHull::~CHull() {
  if (hu_pcdDomain != nullptr) {
    hu_pcdDomain->RemHull(this);
  }
  // The subclass part is already gone here, so this runs CHull's own version, and nothing reached
  // from this destructor may need the pure virtual GetAbsBoundingBox.
  Deactivate();
  hvDismissPointer(this);
}

void CHull::mdPostCopy(CMetaPointer mp) {
  // The copy is in no domain and no grid yet, whatever the original was in.
  hu_pcdDomain = nullptr;
  hu_ulSerial = 0;
  StoreCollisionGridData(0, -1, 0, -1, -1);
  hu_bHullTested = 0;
  if (CurrentDomain() == nullptr) {
    // There is no active list to join, and a flag left set would make a later Activate return
    // without joining one.
    as_ulFlags &= ~ULONG(ASF_ACTIVE);
    return;
  }
  CAspect::mdPostCopy(mp);
  // With the flag already set Activate would return at once, so the copy joins the list directly;
  // the stored domain tells Initialize not to list it again.
  if (as_ulFlags & ASF_ACTIVE) {
    CurrentDomain()->AddToActiveHulls(this);
    hu_pcdDomain = CurrentDomain();
  }
}

void CHull::Initialize() {
  CAspect::Initialize();
  CCollisionDomain* pcd = hu_pcdDomain != nullptr ? hu_pcdDomain : CurrentDomain();
  if (pcd == nullptr) {
    return;
  }
  // A hull read as active from a world whose domain did not list it (an older world) joins
  // the active list here; one its domain adopted on reading is there already.
  const BOOL bAdopted = hu_pcdDomain == pcd;
  pcd->AddHull(this);
  if ((as_ulFlags & ASF_ACTIVE) && !bAdopted) {
    pcd->AddToActiveHulls(this);
    hu_pcdDomain = pcd;
  }
}

// A hull that leaves its body, or another hull of the same body, drops the body. The body is
// compared by address, which works only while CAspect lies at the start of CBody.
void CHull::OnParentChanged(CAspect* pasOld, CAspect* pasNew) {
  CAspect::OnParentChanged(pasOld, pasNew);
  if (pasOld == nullptr || pasOld == pasNew) {
    return;
  }
  CHull* phuOld = dynamic_cast<CHull*>(pasOld);
  if ((hu_pboBody != nullptr && static_cast<void*>(pasOld) == static_cast<void*>(hu_pboBody)) ||
      (phuOld != nullptr && phuOld->hu_pboBody == hu_pboBody)) {
    hu_pboBody = nullptr;
  }
}

void CHull::OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) {
  // Activate stores a domain without adding the hull to its grid, so the pointer alone does not
  // show that there is a place to update.
  if (hu_pcdDomain != nullptr && (as_ulFlags & ASF_ADDEDTODOMAIN)) {
    hu_pcdDomain->MoveHull(this);
  }
  CAspect::OnMoved(qvOld, qvNew);
}

void CHull::Activate() {
  if (as_ulFlags & ASF_ACTIVE) {
    return;
  }
  // A domain joined earlier wins over the current world's, so a change of world cannot spread one
  // hull over two domains.
  CCollisionDomain* pcd = hu_pcdDomain != nullptr ? hu_pcdDomain : CurrentDomain();
  if (pcd == nullptr) {
    return;  // no world: nothing to be active in
  }
  as_ulFlags |= ASF_ACTIVE;
  pcd->AddToActiveHulls(this);
  hu_pcdDomain = pcd;
  CAspect::Activate();
}

void CHull::Deactivate() {
  if (!(as_ulFlags & ASF_ACTIVE)) {
    return;
  }
  as_ulFlags &= ~ULONG(ASF_ACTIVE);
  if (hu_pcdDomain != nullptr) {
    hu_pcdDomain->RemoveFromActiveHulls(this);
    if (!(as_ulFlags & ASF_ADDEDTODOMAIN)) {
      hu_pcdDomain = nullptr;  // in neither list: the domain may die before the hull
    }
  }
  CAspect::Deactivate();
}

void CHull::ActivatePhysicsInRange() {
  CCollisionDomain* pcd = hu_pcdDomain != nullptr ? hu_pcdDomain : CurrentDomain();
  if (pcd != nullptr) {
    const Box3f box = GetAbsBoundingBox();
    CDynamicContainer<CHull> dc;
    pcd->cd_pcgCollisionGrid->GetHullsNearBox(dc, box);
    for (INDEX i = 0; i < dc.Count(); i++) {
      CHull* phu = dc[i];
      // The grid links hulls by x and z cells, so these are candidates; this test adds the height
      // and the exact spans.
      if (phu->hu_pboBody != nullptr && Overlap(phu->GetAbsBoundingBox(), box) &&
          cld_cphPhysics.cph_pfnActivateBody != nullptr) {
        cld_cphPhysics.cph_pfnActivateBody(phu->hu_pboBody);
      }
    }
  }
  CAspect::ActivatePhysicsInRange();
}

void CHull::SetBody(CBody* pbo) {
  // The descent follows hull children only: a child of another kind ends it, and hulls beneath
  // that child keep their body.
  for (CAspect* pas = GetFirstChild(); pas != nullptr; pas = pas->GetNextSibling()) {
    if (CHull* phu = dynamic_cast<CHull*>(pas)) {
      phu->SetBody(pbo);
    }
  }
  hu_pboBody = pbo;
}

BOOL CHull::CanCollideWith(CHull* phuOther) const {
  if (hu_pboBody == phuOther->hu_pboBody) {
    return FALSE;
  }
  // A side is still without a body or with a kinematic one, so a bodiless hull never meets a
  // kinematic body's hull.
  const BOOL bStillA = hu_pboBody == nullptr || (BodyFlags(hu_pboBody) & ASF_KINEMATIC);
  const BOOL bStillB = phuOther->hu_pboBody == nullptr || (BodyFlags(phuOther->hu_pboBody) & ASF_KINEMATIC);
  if (bStillA && bStillB) {
    return FALSE;
  }
  if (hu_pmchMechanism != nullptr && phuOther->hu_pmchMechanism != nullptr) {
    if (hu_pmchMechanism == phuOther->hu_pmchMechanism) {
      // Two hulls without a part (both -1) are refused here too; when just one is -1,
      // _cldIsFlagSet answers FALSE and the pair may collide.
      if (hu_iPartIndex == phuOther->hu_iPartIndex) {
        return FALSE;
      }
      CStaticStackArray<UBYTE>* paub = cld_cphPhysics.cph_pfnGetIntercollisionTable != nullptr
                                           ? cld_cphPhysics.cph_pfnGetIntercollisionTable(hu_pmchMechanism)
                                           : nullptr;
      if (paub != nullptr && _cldIsFlagSet(*paub, hu_iPartIndex, phuOther->hu_iPartIndex)) {
        return FALSE;
      }
    } else if (cld_cphPhysics.cph_pfnIsIgnored != nullptr &&
               cld_cphPhysics.cph_pfnIsIgnored(hu_pmchMechanism, phuOther->hu_pmchMechanism)) {
      return FALSE;
    }
  }
  return TRUE;
}

void CHull::GetTrianglesNearBox(const Matrix34f&, const Box3f&, CStaticStackArray<Vector3f>&) {}

Box3f CHull::GetRelBoundingBox() { return Box3f{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f}; }

void CHullTemplate::RenderHull(const QuatVect&, ULONG) {}

BOOL CHullTemplate::HullCheckRay(const QuatVect&, const Ray3f&) { return FALSE; }

Box3f CHullTemplate::GetHullBoundingBox() { return Box3f{-0.01f, -0.01f, -0.01f, 0.01f, 0.01f, 0.01f}; }

}  // namespace DrovaneEngine
