// Contact emission: the categories' notify and pass rules, the owners' veto, and the contacts
// that reach the physics domain.
#include <cmath>
#include <optional>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Profile.h"
#include "collision/ColliderRegistry.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "materials/Material.h"
#include "startup/Benchmark.h"
#include "world/entities/Entity.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {

// TRUE when the side's owner is told: it asked to be, and it is not a side without HCF_PASS
// told of a contact the other side passes through.
BOOL Notifies(CHull* phu, ULONG ulOwn, ULONG ulOther) {
  return (ulOwn & HCF_NOTIFY) && phu->GetOwner() != nullptr && ((ulOwn & HCF_PASS) || !(ulOther & HCF_PASS)) &&
         !cld_bRenderingContacts && simGetCurrent() != nullptr;
}

// A contact the solver can use: a finite point and depth and a normal of unit length.
BOOL IsContactSound(const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth) {
  // x * 0 is 0 for a finite x and NaN otherwise: one test for the four.
  if (!((vPoint.x * 0.0f + vPoint.y * 0.0f) + (vPoint.z * 0.0f + fDepth * 0.0f) == 0.0f)) {
    return FALSE;
  }
  const FLOAT fLen2 = vNormal.x * vNormal.x + vNormal.y * vNormal.y + vNormal.z * vNormal.z;
  return std::fabs(fLen2 - 1.0f) <= 0.001f;  // also false for a NaN
}

}  // namespace

BOOL cldEmitContact(CHull* phuA, CHull* phuB, CMaterialAttributes* pmaA, CMaterialAttributes* pmaB,
                    const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth, ULONG ulFlags) {
  // The sample only while the profiler shows: this runs for every contact.
  std::optional<CProfileSample> ps;
  if (prf_bShowProfiler) {
    ps.emplace("EmitContact");
  }
  // A collider fault never reaches the owners or the solver; the hulls are untouched, so the
  // collider goes on.
  if (!IsContactSound(vPoint, vNormal, fDepth)) {
    corLogGuardBreach();
    return TRUE;
  }
  ULONG fA = cld_ulPairFlagsFirst;
  ULONG fB = cld_ulPairFlagsSecond;
  if (phuA == cld_phuPairSecond) {
    const ULONG f = fA;
    fA = fB;
    fB = f;
  }
  const BOOL bPass = ((fA | fB) & HCF_PASS) != 0;
  BOOL bAccept = TRUE;
  const BOOL bNotifyA = Notifies(phuA, fA, fB);
  if (!bNotifyA && !Notifies(phuB, fB, fA)) {
    // No owner is told, so neither hull can go away and no script can replace the default
    // material: the handles that watch for that and the default's reference are skipped on
    // this, the common path.
    if (!bPass) {
      if (prf_bShowProfiler) {
        _prfIncCounter(1.0f, nullptr, 1);
      }
      if (cld_cphPhysics.cph_pfnAddContact != nullptr) {
        if (pmaA == nullptr || pmaB == nullptr) {
          CMaterialAttributes* pmaDefault = _mtrPeekDefaultMaterial();
          if (pmaA == nullptr) pmaA = pmaDefault;
          if (pmaB == nullptr) pmaB = pmaDefault;
        }
        cld_cphPhysics.cph_pfnAddContact(phuA->hu_pboBody, phuB->hu_pboBody, pmaA, pmaB, vPoint, vNormal, fDepth,
                                         ulFlags);
      }
    }
    return TRUE;
  }
  // The default material stands in for a missing one; the reference keeps it alive while the
  // owners' scripts run.
  Ptr<CMaterialAttributes> pmaDefault;
  if (pmaA == nullptr || pmaB == nullptr) {
    pmaDefault = _mtrGetDefaultMaterial();
    if (pmaA == nullptr) pmaA = pmaDefault.Get();
    if (pmaB == nullptr) pmaB = pmaDefault.Get();
  }
  bmkChangeTimer(BMT_AI);
  const Handle<CHull> hhuA(phuA);
  const Handle<CHull> hhuB(phuB);
  if (bNotifyA) {
    bAccept = phuA->GetOwner()->OnHullTouched(hhuA, hhuB, pmaA, pmaB, vPoint, vNormal, fDepth) && bAccept;
  }
  if (hhuA.Get() == nullptr || hhuB.Get() == nullptr) {
    bmkChangeTimer(BMT_PHY);
    return FALSE;
  }
  if (Notifies(phuB, fB, fA)) {
    const Vector3f vNegated{-vNormal.x, -vNormal.y, -vNormal.z};
    bAccept = phuB->GetOwner()->OnHullTouched(hhuB, hhuA, pmaB, pmaA, vPoint, vNegated, fDepth) && bAccept;
  }
  bmkChangeTimer(BMT_PHY);
  if (hhuA.Get() == nullptr || hhuB.Get() == nullptr) {
    return FALSE;
  }
  if (bAccept && !bPass) {
    if (prf_bShowProfiler) {
      _prfIncCounter(1.0f, nullptr, 1);
    }
    if (cld_cphPhysics.cph_pfnAddContact != nullptr) {
      cld_cphPhysics.cph_pfnAddContact(phuA->hu_pboBody, phuB->hu_pboBody, pmaA, pmaB, vPoint, vNormal, fDepth,
                                       ulFlags);
    }
  }
  return TRUE;
}

}  // namespace DrovaneEngine
