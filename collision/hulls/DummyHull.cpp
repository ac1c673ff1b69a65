// The dummy hull and its template.
#include "collision/hulls/DummyHull.h"

#include "Core/MetaDeclare.h"
#include "Core/Geometry.h"
#include "collision/CollisionQueries.h"
#include "collision/hulls/PrimitiveHull.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

// A single sphere descriptor serves both ray tests and both draw routines, so what is hit and what
// is drawn keep the same shape. Hull and template each take the ray into the local frame of a
// placement, and an accepted hit shortens the shared ray_fHitDistance, which the next candidate
// must then beat.
CPrimitiveDesc cldDummySphere() {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_SPHERE;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 1.0f;
  return pd;
}

Box3f CDummyHull::GetRelBoundingBox() { return Box3f{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}; }

// Rotation is ignored because a turned sphere keeps its extents: a hull at x = 2 spans 1.5 to 2.5.
Box3f CDummyHull::GetAbsBoundingBox() {
  const Vector3f& v = as_qvAbsPlacement.v;
  return Box3f{v.x - 0.5f, v.y - 0.5f, v.z - 0.5f, v.x + 0.5f, v.y + 0.5f, v.z + 0.5f};
}

BOOL CDummyHull::CheckRay() {
  const CPrimitiveDesc pd = cldDummySphere();
  const Ray3f rayLocal = cldRayToLocal(ray_ray, as_qvAbsPlacement);
  const FLOAT fD = mthIntersectRayPrimitive(rayLocal, pd).x0;
  // The negated form also rejects a NaN distance. Both limits are strict, so on a tie the earlier
  // hit stays.
  if (!(ray_fMinDistance - ray_fRayRadius < fD && fD < ray_fHitDistance)) {
    return 0;
  }
  ray_fHitDistance = fD;
  const Vector3f vLocalHit = rayLocal.pos + rayLocal.dir * fD;
  cld_vHitNormal = Rotate(as_qvAbsPlacement.q, mthPrimitiveHitNormal(vLocalHit, pd));
  // Cleared so that a material left by a farther hit is not reported with this one.
  cld_pmaHitMaterial = nullptr;
  return 1;
}

void CDummyHull::Render() {
  cldSetModelTransform(as_qvAbsPlacement);
  _gfxEnableDepthBuffer();
  _gfxDisableDepthWrite();
  _gfxDisableAlphaTest();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  gfuDrawPrimitive(cldDummySphere(), 0xC0FF00FF, 0);
}

// Material, mass and stretch are ignored; only the part index passes to the new hull.
CHull* CDummyHullTemplate::CreateHull(CMaterialAttributes*, FLOAT, const Vector3f&) {
  CDummyHull* phu = new CDummyHull;
  phu->hu_iPartIndex = hut_iPartIndex;
  return phu;
}

void CDummyHullTemplate::GetMassProperties(FLOAT, FLOAT& fMass, Vector3f& vInertia) {
  fMass = 0.0f;
  vInertia = Vector3f{0.0f, 0.0f, 0.0f};
}

void CDummyHullTemplate::RenderHull(const QuatVect& qvPlacement, ULONG ulColor) {
  cldSetModelTransform(qvPlacement);
  _gfxDisableDepthWrite();
  // With the depth test off, unlike in CDummyHull::Render, nearer geometry does not hide the
  // sphere.
  _gfxDisableDepthBuffer();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  gfuDrawPrimitive(cldDummySphere(), ulColor, 0);
}

// Records only the distance, leaving the hit normal and material untouched.
BOOL CDummyHullTemplate::HullCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) {
  const Ray3f rayLocal = cldRayToLocal(ray, qvPlacement);
  const CPrimitiveDesc pd = cldDummySphere();
  const FLOAT fD = cld_fRayTestRadius > 0.0f ? mthIntersectThickRayPrimitive(rayLocal, pd, cld_fRayTestRadius).x0
                                             : mthIntersectRayPrimitive(rayLocal, pd).x0;
  if (!(ray_fMinDistance - ray_fRayRadius < fD && fD < ray_fHitDistance)) {
    return 0;
  }
  ray_fHitDistance = fD;
  return 1;
}

Box3f CDummyHullTemplate::GetHullBoundingBox() { return Box3f{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}; }

}  // namespace DrovaneEngine

namespace DrovaneEngine {

void mdDeclareDummyHull() {
  // This one check guards both classes, so they must be declared together.
  if (CDummyHull::md_pdtDataType != nullptr && CDummyHull::md_pdtDataType->IsRegistered()) return;  // a second start-up
  MD_BEGIN_CLASS(CDummyHull, "CDummyHull", 1, "CHull", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CDummyHullTemplate, "CDummyHullTemplate", 1, "CHullTemplate", 0);
  MD_DISPLAY_NAME("Dummy hull");
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
