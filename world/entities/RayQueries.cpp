// The ray query record and its clean-up list.
#include "world/entities/RayQueries.h"

#include <algorithm>

#include "Core/Reset.h"

namespace DrovaneEngine {

// Keeps the state of one ray query at a time in globals. rayInit runs the registered clean-ups and
// restores the defaults; the caller then sets the ray and its limits, and testers offer distances
// to rayUpdateHitDistanceIfValid, which keeps the nearest. rayContinue moves the near limit past
// that hit to look for the next.
Ray3f ray_ray = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
FLOAT ray_fMinDistance = 0.0f;
FLOAT ray_fMaxDistance = 3e38f;
FLOAT ray_fHitDistance = 3e38f;
FLOAT ray_fRayRadius = 0.0f;
void* ray_pvHitType = nullptr;

namespace {

CListHead& Cleanups() {
  static CListHead _lh;
  return _lh;
}

void ResetRayQueries() {
  // Unlike rayInit, a reset unlinks the clean-ups without calling them.
  while (!Cleanups().IsEmpty()) {
    Cleanups().Head()->Remove();
  }
  ray_ray = Ray3f{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  ray_fMinDistance = 0.0f;
  ray_fMaxDistance = 3e38f;
  ray_fHitDistance = 3e38f;
  ray_fRayRadius = 0.0f;
  ray_pvHitType = nullptr;
}
CResetHook _rhRayQueries(&ResetRayQueries);

}  // namespace

void CRayCleanup::Add() {
  if (!rc_lnNode.IsLinked()) {
    Cleanups().AddTail(rc_lnNode);
  }
}

void rayAddCleanup(CRayCleanup* prc) {
  if (prc != nullptr) {
    prc->Add();
  }
}

void rayInit() {
  // Each clean-up is unlinked before its call, so it may register itself again or die.
  while (!Cleanups().IsEmpty()) {
    CListIter<CRayCleanup> itrc(Cleanups(), &CRayCleanup::rc_lnNode);
    CRayCleanup* prc = itrc.Current();
    prc->rc_lnNode.Remove();
    prc->Cleanup();
  }
  ray_ray = Ray3f{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
  ray_fMinDistance = 0.0f;
  ray_fMaxDistance = 3e38f;
  ray_fHitDistance = 3e38f;
  ray_pvHitType = nullptr;
  ray_fRayRadius = 0.0f;
}

void raySetRay(const Ray3f& ray) { ray_ray = ray; }
Ray3f rayGetRay() { return ray_ray; }
void raySetMaxDistance(FLOAT f) {
  ray_fMaxDistance = f;
  // Keeps rayIsHit false until something nearer is accepted, so set the maximum before casting:
  // with 100, a hit at 40 gives 40 < 100.
  ray_fHitDistance = f;
}
FLOAT rayGetMaxDistance() { return ray_fMaxDistance; }
void raySetMinDistance(FLOAT f) { ray_fMinDistance = f; }
FLOAT rayGetMinDistance() { return ray_fMinDistance; }
void raySetRayRadius(FLOAT f) { ray_fRayRadius = f; }
FLOAT rayGetRayRadius() { return ray_fRayRadius; }
BOOL rayIsHit() { return ray_fHitDistance < ray_fMaxDistance; }
FLOAT rayGetHitDistance() { return ray_fHitDistance; }
Vector3f rayGetHitPosition() { return ray_ray.pos + ray_ray.dir * ray_fHitDistance; }
void* rayGetHitType() { return ray_pvHitType; }

void rayContinue() {
  const FLOAT fHit = ray_fHitDistance;
  // The step grows with the distance so that rounding does not swallow it: a hit at 10 adds
  // 1.2e-6, one at 0.5 the floor of 1.2e-7.
  ray_fMinDistance = fHit + std::max(fHit * 1.2e-7f, 1.2e-7f);
  ray_fHitDistance = ray_fMaxDistance;
  ray_pvHitType = nullptr;
}

INDEX rayUpdateHitDistanceIfValid(FLOAT fDistance) {
  // Both bounds are strict, so of two equal distances the first stays.
  if (ray_fMinDistance - ray_fRayRadius < fDistance && fDistance < ray_fHitDistance) {
    ray_fHitDistance = fDistance;
    return 1;
  }
  return 0;
}

}  // namespace DrovaneEngine
