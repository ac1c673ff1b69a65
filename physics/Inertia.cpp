/*
 * Computes the principal moments of inertia of solid spheres, boxes and cylinders about their
 * centres, and publishes the three formulas to the collision code. A static object stores their
 * addresses in collision's record during static initialization, so no start-up call is needed.
 */
#include "physics/Inertia.h"

#include "collision/PhysicsHooks.h"

namespace DrovaneEngine {

Vector3f phyGetSphereInertia(FLOAT fMass, FLOAT fRadius) {
  const FLOAT f = 0.4f * fMass * fRadius * fRadius;
  return {f, f, f};
}

Vector3f phyGetBoxInertia(FLOAT fMass, FLOAT fSizeX, FLOAT fSizeY, FLOAT fSizeZ) {
  const FLOAT fTwelfth = 0.083333336f;
  const FLOAT fX2 = fSizeX * fSizeX;
  const FLOAT fY2 = fSizeY * fSizeY;
  const FLOAT fZ2 = fSizeZ * fSizeZ;
  // Sizes are full edge lengths, not half extents: mass 12 with edges 1, 2 and 3 gives 13, 10 and
  // 5.
  return {fMass * fTwelfth * (fY2 + fZ2), fMass * fTwelfth * (fX2 + fZ2), fMass * fTwelfth * (fX2 + fY2)};
}

Vector3f phyGetCylinderInertia(FLOAT fMass, FLOAT fRadius, FLOAT fHeight) {
  const FLOAT fR2 = fRadius * fRadius;
  const FLOAT fAcross = fMass * (fR2 / 4.0f + fHeight * fHeight / 12.0f);
  return {fAcross, fMass * fR2 / 2.0f, fAcross};
}

namespace {
// Collision's hull templates reach the formulas through its record of physics calls.
struct CInertiaFill {
  CInertiaFill() {
    cld_cphPhysics.cph_pfnGetSphereInertia = &phyGetSphereInertia;
    cld_cphPhysics.cph_pfnGetBoxInertia = &phyGetBoxInertia;
    cld_cphPhysics.cph_pfnGetCylinderInertia = &phyGetCylinderInertia;
  }
};
const CInertiaFill _ifInertia;
}  // namespace

}  // namespace DrovaneEngine
