// The physics domain's registry of bodies, its declaration, and the fills of the records
// through which the world and collision reach physics.
#include "physics/PhysicsDomain.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "collision/PhysicsHooks.h"
#include "physics/Body.h"
#include "physics/ContactJoint.h"
#include "physics/PhysicsSettings.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/mechanisms/MechanismScript.h"
#include "startup/Engine.h"
#include "world/entities/WorldDomains.h"

namespace DrovaneEngine {

namespace {

// A world's physics domain, made and deleted by the world through its hook record.
const CWorldDomainFill _wdfPhysics(WDK_PHYSICS, {&wldNewDomain<CPhysicsDomain>, &wldDeleteDomain<CPhysicsDomain>});

ULONG GetBodyFlags(CBody* pbo) { return pbo != nullptr ? pbo->as_ulFlags : 0; }
void ActivateBody(CBody* pbo) {
  if (pbo != nullptr) pbo->Activate();
}
void ClearBodyFlags(CBody* pbo, ULONG ulFlags) {
  if (pbo != nullptr) pbo->as_ulFlags &= ~ulFlags;
}

// Collision asks bodies for their flags, clears the ones its debug views have shown, and wakes
// bodies through its record of physics calls.
struct CBodyHooksFill {
  CBodyHooksFill() {
    cld_cphPhysics.cph_pfnGetBodyFlags = &GetBodyFlags;
    cld_cphPhysics.cph_pfnActivateBody = &ActivateBody;
    cld_cphPhysics.cph_pfnClearBodyFlags = &ClearBodyFlags;
  }
};
const CBodyHooksFill _bhfBodies;

}  // namespace

CPhysicsDomain::CPhysicsDomain() = default;

CPhysicsDomain::~CPhysicsDomain() {
  // The mechanisms entity scripts built in this world go with it.
  mchDeleteEntityMechanismsOf(this);
  if (!pd_bListsChecked) {
    return;  // a read that failed: the bodies were never claimed
  }
  // Every listed body points back at this domain (the hooks below keep it so) and is alive.
  for (INDEX i = 0; i < pd_cboBodies.Count(); i++) {
    CBody* pbo = pd_cboBodies.Pointer(i);
    if (pbo->bo_ppdDomain == this) {
      pbo->bo_ppdDomain = nullptr;
      pbo->as_ulFlags &= ~ULONG(ASF_ADDEDTODOMAIN);
    }
  }
  for (INDEX i = 0; i < pd_cboActiveBodies.Count(); i++) {
    CBody* pbo = pd_cboActiveBodies.Pointer(i);
    if (pbo->bo_ppdDomain == this) {
      pbo->bo_ppdDomain = nullptr;
    }
  }
}

void CPhysicsDomain::AddActiveBody(CBody* pbo) { pd_cboActiveBodies.Add(pbo); }

void CPhysicsDomain::RemoveActiveBody(CBody* pbo) { pd_cboActiveBodies.Remove(pbo); }

void CPhysicsDomain::AddBody(CBody* pbo) {
  // A listed body points back here with ASF_ADDEDTODOMAIN set (the hooks keep it so), which
  // makes the check cheap.
  if (pbo->bo_ppdDomain == this && (pbo->as_ulFlags & ASF_ADDEDTODOMAIN)) {
    return;
  }
  pd_cboBodies.Add(pbo);
  pbo->bo_ppdDomain = this;
  pbo->as_ulFlags |= ASF_ADDEDTODOMAIN;
}

void CPhysicsDomain::AddCopiedBody(CBody* pbo) {
  if (!pd_cboBodies.IsMember(pbo)) {
    pd_cboBodies.Add(pbo);
  }
  pbo->bo_ppdDomain = this;
  pbo->as_ulFlags |= ASF_ADDEDTODOMAIN;
}

void CPhysicsDomain::RemBody(CBody* pbo) {
  pd_cboBodies.Remove(pbo);
  // Its kept contacts go with it: a body made later at the same address must not inherit them.
  INDEX ctKept = 0;
  for (INDEX i = 0; i < pd_akcKept.Count(); i++) {
    if (pd_akcKept[i].kc_pboBody1 == pbo || pd_akcKept[i].kc_pboBody2 == pbo) continue;
    if (ctKept != i) pd_akcKept[ctKept] = pd_akcKept[i];
    ctKept++;
  }
  if (ctKept != pd_akcKept.Count()) pd_akcKept.PopUntil(ctKept - 1);
  if (pbo->bo_ppdDomain == this) {
    pbo->as_ulFlags &= ~ULONG(ASF_ADDEDTODOMAIN);
  }
}

void CPhysicsDomain::KeepOwnBodies(BOOL bClaim) {
  std::unordered_set<CBody*> setBodies;
  CDynamicContainer<CBody> cboKept;
  for (INDEX i = 0; i < pd_cboBodies.Count(); i++) {
    CBody* pbo = pd_cboBodies.Pointer(i);
    if (pbo == nullptr || setBodies.count(pbo) != 0) continue;
    if (bClaim && pbo->bo_ppdDomain == nullptr) {
      pbo->bo_ppdDomain = this;
      pbo->as_ulFlags |= ASF_ADDEDTODOMAIN;
    }
    // A copy lists the originals of bodies that were not copied with it: they are not its own.
    if (pbo->bo_ppdDomain != this) continue;
    setBodies.insert(pbo);
    cboKept.Add(pbo);
  }
  std::unordered_set<CBody*> setActive;
  CDynamicContainer<CBody> cboActive;
  for (INDEX i = 0; i < pd_cboActiveBodies.Count(); i++) {
    CBody* pbo = pd_cboActiveBodies.Pointer(i);
    if (pbo == nullptr || setBodies.count(pbo) == 0 || setActive.count(pbo) != 0) continue;
    setActive.insert(pbo);
    cboActive.Add(pbo);
  }
  const BOOL bDamaged = cboKept.Count() != pd_cboBodies.Count() || cboActive.Count() != pd_cboActiveBodies.Count();
  pd_cboBodies.PopAll();
  for (INDEX i = 0; i < cboKept.Count(); i++) pd_cboBodies.Add(cboKept.Pointer(i));
  pd_cboActiveBodies.PopAll();
  for (INDEX i = 0; i < cboActive.Count(); i++) pd_cboActiveBodies.Add(cboActive.Pointer(i));
  if (bClaim) {
    // A read domain decides which of its bodies are awake.
    for (INDEX i = 0; i < pd_cboBodies.Count(); i++) {
      CBody* pbo = pd_cboBodies.Pointer(i);
      if (setActive.count(pbo) != 0) {
        pbo->as_ulFlags |= ASF_ACTIVE;
      } else {
        pbo->as_ulFlags &= ~ULONG(ASF_ACTIVE);
      }
    }
    if (bDamaged) {
      conErrorF("The physics domain listed bodies that are missing, repeated or not its own; they were left out.\n");
    }
  }
}

void CPhysicsDomain::mdPostCopy(CMetaPointer) {
  KeepOwnBodies(FALSE);
  CheckKeptContacts(FALSE);
}

void CPhysicsDomain::mdPostRead(CMetaPointer) {
  KeepOwnBodies(TRUE);
  CheckKeptContacts(TRUE);
  pd_bListsChecked = TRUE;
}

void CPhysicsDomain::mdRead_t(CMetaFrame& mf) {
  pd_bListsChecked = FALSE;
  mdReadObjectDefault_t(mf);
}

void CPhysicsDomain::CheckKeptContacts(BOOL bReport) {
  std::unordered_set<CBody*> setBodies;
  for (INDEX i = 0; i < pd_cboBodies.Count(); i++) setBodies.insert(pd_cboBodies.Pointer(i));
  auto Finite = [](const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  CStaticStackArray<CKeptContact> akc;
  BOOL bDropped = FALSE;
  for (INDEX i = 0; i < pd_akcKept.Count(); i++) {
    const CKeptContact& kc = pd_akcKept[i];
    const BOOL bOk = kc.kc_pboBody1 != nullptr && setBodies.count(kc.kc_pboBody1) != 0 &&
                     (kc.kc_pboBody2 == nullptr || setBodies.count(kc.kc_pboBody2) != 0) &&
                     Finite(kc.kc_vInBody1) && Finite(kc.kc_vNormal) &&
                     Finite(kc.kc_vFrictionForce) && std::isfinite(kc.kc_fNormalForce) && kc.kc_fNormalForce >= 0.0f;
    if (!bOk) {
      bDropped = TRUE;
      continue;
    }
    akc.Push() = kc;
  }
  // The copied bodies lie elsewhere in memory: grouped again by first body, each group in its
  // kept order, as KeepContacts leaves them.
  if (akc.Count() > 1) {
    std::stable_sort(&akc[0], &akc[0] + akc.Count(),
                     [](const CKeptContact& a, const CKeptContact& b) { return a.kc_pboBody1 < b.kc_pboBody1; });
  }
  pd_akcKept.PopAll();
  for (INDEX i = 0; i < akc.Count(); i++) pd_akcKept.Push() = akc[i];
  if (bDropped && bReport) {
    conErrorF("The physics domain kept contacts of bodies that are not its own or with values that are not finite; they were left out.\n");
  }
}

void mdDeclarePhysicsDomain() {
  phyDeclareDomainSettings();
  if (CPhysicsDomain::md_pdtDataType != nullptr && CPhysicsDomain::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CKeptContact, "CKeptContact", 1, "", 0);
  MD_MEMBER(kc_pboBody1, "CBody*", "", "1", 0);
  MD_MEMBER(kc_pboBody2, "CBody*", "", "2", 0);
  MD_MEMBER(kc_vInBody1, "Vector3f", "", "3", 0);
  MD_MEMBER(kc_vNormal, "Vector3f", "", "4", 0);
  MD_MEMBER(kc_fNormalForce, "FLOAT", "", "5", 0);
  MD_MEMBER(kc_vFrictionForce, "Vector3f", "", "6", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CPhysicsDomain, "CPhysicsDomain", 1, "", 0);
  // The entities own their bodies: the lists only refer to them.
  MD_MEMBER(pd_cboBodies, "CDynamicContainer<CBody>", "", "1", 0);
  MD_MEMBER(pd_cboActiveBodies, "CDynamicContainer<CBody>", "", "2", 0);
  MD_MEMBER(pd_akcKept, "CStaticStackArray<CKeptContact>", "", "3", 0);
  MD_HOOK(MD_POSTCOPY, &CPhysicsDomain::mdPostCopy);
  MD_HOOK(MD_POSTREAD, &CPhysicsDomain::mdPostRead);
  MD_HOOK(MD_READ, &CPhysicsDomain::mdRead_t);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
