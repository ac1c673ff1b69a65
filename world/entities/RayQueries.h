// The module-wide ray query record that ray casts share, and the clean-ups that testers with
// per-query state register for the next query.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

extern Ray3f ray_ray;           // origin, then direction (not normalised by the query)
extern FLOAT ray_fMinDistance;  // hits nearer than this, less the radius, are ignored
extern FLOAT ray_fMaxDistance;  // length of the ray
extern FLOAT ray_fHitDistance;  // nearest hit so far; the maximum while nothing was hit
extern FLOAT ray_fRayRadius;    // thickness, for testers that support thick rays
extern void* ray_pvHitType;     // what was hit, written by the tester; null when nothing

// A tester's clean-up, run (and unlinked) by the next rayInit.
class CRayCleanup {
 public:
  CRayCleanup() = default;
  CRayCleanup(const CRayCleanup&) = delete;
  CRayCleanup& operator=(const CRayCleanup&) = delete;
  virtual ~CRayCleanup() = default;  // the node unlinks itself
  virtual void Cleanup() = 0;
  // Registers the clean-up unless it is registered already.
  void Add();
  BOOL IsAdded() const { return rc_lnNode.IsLinked(); }

  CListNode rc_lnNode;
};

void rayInit();
void rayAddCleanup(CRayCleanup* prc);
void raySetRay(const Ray3f& ray);
Ray3f rayGetRay();
void raySetMaxDistance(FLOAT f);
FLOAT rayGetMaxDistance();
void raySetMinDistance(FLOAT f);
FLOAT rayGetMinDistance();
void raySetRayRadius(FLOAT f);
FLOAT rayGetRayRadius();
BOOL rayIsHit();
FLOAT rayGetHitDistance();
Vector3f rayGetHitPosition();
void* rayGetHitType();
// Prepares the search for the next hit behind the current one.
void rayContinue();
// Accepts d when (minimum - radius) < d < hit distance: d becomes the hit distance, 1 returned.
INDEX rayUpdateHitDistanceIfValid(FLOAT fDistance);

}  // namespace DrovaneEngine
