// Model shadows reach collision through models' hook record (models/CollisionHooks.h): the ray
// of a spot shadow, and the solid model hulls in a shadow's volume that receive it.
#include "Core/MetaData.h"
#include "collision/CollisionQueries.h"
#include "collision/hulls/ModelHull.h"
#include "models/CollisionHooks.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {
namespace {

// On a miss this returns FALSE and leaves fHitDistance and vHitNormal untouched, so read them only
// after TRUE.
BOOL ShadowRay(const Vector3f& vOrigin, const Vector3f& vDirection, FLOAT fMaxDistance, CEntity* penAvatar,
               IDENT idCategory, FLOAT& fHitDistance, Vector3f& vHitNormal) {
  // The query's inputs and results live in shared ray state: set everything before cldCheckRay,
  // and copy the hit out before another query runs.
  rayInit();
  raySetRay(Ray3f{vOrigin, vDirection});
  raySetMaxDistance(fMaxDistance);
  cldSetRayCategory(idCategory);
  cldSetAvatar(penAvatar);
  if (!cldCheckRay()) return FALSE;
  fHitDistance = ray_fHitDistance;
  vHitNormal = cldGetHitNormal();
  return TRUE;
}

// Adds to asr without emptying it first.
void ShadowReceivers(const Box3f& boxWorld, IDENT idCategory, CStaticStackArray<CShadowReceiver>& asr) {
  // One container serves every call, so calls must not overlap.
  static CDynamicContainer<CHull> dchu;
  dchu.Clear();
  cldGetHullsInBox(dchu, boxWorld);
  for (INDEX i = 0; i < dchu.Count(); i++) {
    CHull* phu = dchu.Pointer(i);
    // The type check must precede the static_cast, since the list holds plain CHull pointers.
    if (phu == nullptr || !mdIsDerivedFrom(phu->mdGetDataType(), CModelHull::md_pdtDataType)) continue;
    CModelHull* pmh = static_cast<CModelHull*>(phu);
    if (pmh->hu_idCategory != idCategory || pmh->hu_pmiModel == nullptr) continue;
    asr.Push() = CShadowReceiver{pmh->hu_pmiModel, pmh->as_qvAbsPlacement};
  }
  // Keeps no hull pointers between calls, when they could go stale.
  dchu.Clear();
}

struct CShadowQueryHooksFill {
  CShadowQueryHooksFill() {
    mdl_mchCollision.mch_pfnShadowRay = &ShadowRay;
    mdl_mchCollision.mch_pfnShadowReceivers = &ShadowReceivers;
  }
};
// Constructing this object during static initialisation installs both hooks.
const CShadowQueryHooksFill _sqhfFill;

}  // namespace
}  // namespace DrovaneEngine
