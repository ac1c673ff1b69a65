// The primitive hull and its template: material and buoyancy, the tunnelling test, ray tests,
// boxes, debug drawing, hull creation and mass properties.
#include "collision/hulls/PrimitiveHull.h"

#include <cmath>

#include "Core/MetaDeclare.h"
#include "Core/Console.h"
#include "Core/Geometry.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionQueries.h"
#include "collision/PhysicsHooks.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "materials/Material.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

namespace {

// The buoyancy density of a hull without a material.
constexpr FLOAT CLD_NO_MATERIAL_DENSITY = 10000.0f;

// NaN and infinity fail as well as zero and negatives, so a caller may divide by a value that
// passes.
BOOL IsPositiveFinite(FLOAT f) { return std::isfinite(f) && f > 0.0f; }

// A physics hook that is not installed gives zero moments instead of a call through null.
Vector3f Inertia(Vector3f (*pfn)(FLOAT, FLOAT), FLOAT a, FLOAT b) {
  return pfn != nullptr ? pfn(a, b) : Vector3f{0.0f, 0.0f, 0.0f};
}

}  // namespace

// The body decides first: with a body, the hull's own tested mark is neither shown nor cleared. An
// active body is tested before the just-slept flag, so that flag survives until the body is drawn
// inactive. Without the flags hook a body counts as having no flags and gets the 0x3F3F3F grey.
ULONG cldHullStateColor(CHull* phu, ULONG ulAlpha) {
  CBody* pbo = phu->hu_pboBody;
  if (pbo != nullptr) {
    const ULONG ulFlags =
        cld_cphPhysics.cph_pfnGetBodyFlags != nullptr ? cld_cphPhysics.cph_pfnGetBodyFlags(pbo) : 0;
    if (ulFlags & ASF_ACTIVE) {
      return ulAlpha | 0xFFFF00;
    }
    if (ulFlags & CLD_BODY_JUSTSLEPT) {
      if (cld_cphPhysics.cph_pfnClearBodyFlags != nullptr) {
        cld_cphPhysics.cph_pfnClearBodyFlags(pbo, CLD_BODY_JUSTSLEPT);
      }
      return ulAlpha | 0xFF0000;
    }
    return ulAlpha | 0x3F3F3F;
  }
  if (phu->IsTested()) {
    phu->RemoveTested();
    return ulAlpha | 0xFF7FFF;
  }
  return ulAlpha | 0x00007F;
}

void cldSanitisePrimitive(CPrimitiveDesc& pd, const char* strKind) {
  FLOAT* apf[3] = {&pd.pd_fSizeX, &pd.pd_fSizeY, &pd.pd_fSizeZ};
  BOOL bChanged = FALSE;
  for (FLOAT* pf : apf) {
    // Infinity is cut to the limit by the next test; a size of -2 becomes 2.
    FLOAT f = std::isnan(*pf) ? 0.0f : std::fabs(*pf);
    if (f > CLD_MAX_PRIMITIVE_SIZE) {
      f = CLD_MAX_PRIMITIVE_SIZE;
    }
    // Written as a negated equality because NaN equals nothing, itself included, so a NaN size
    // counts as changed.
    if (!(f == *pf)) {
      bChanged = TRUE;
    }
    *pf = f;
  }
  if (bChanged) {
    conOutputOnce(CMT_WARNING, "%1 with sizes that are negative, not numbers or larger than %2; they were corrected.\n",
                  strKind, CLD_MAX_PRIMITIVE_SIZE);
  }
  if (pd.pd_prtType < PRT_SPHERE || pd.pd_prtType > PRT_ELIPSOID) {
    conOutputOnce(CMT_WARNING, "%1 with the unknown primitive type %2; nothing collides with it.\n", strKind,
                  SLONG(pd.pd_prtType));
  }
}

// Undoes the placement in reverse order: first the offset, then the rotation through the
// conjugate, which is the inverse only for a unit quaternion. The direction is rotated but not
// moved, so distances along the local ray equal those along the original and can be compared with
// the query's limits directly.
Ray3f cldRayToLocal(const Ray3f& ray, const QuatVect& qv) {
  const Quaternion4f qInv = Conj(qv.q);
  return Ray3f{Rotate(qInv, ray.pos - qv.v), Rotate(qInv, ray.dir)};
}

void cldSetModelTransform(const QuatVect& qv) {
  _gfx_mCurrentModel = Matrix34f::Make(mthQuaternionToMatrix(qv.q), qv.v);
  _gfx_vCurrentModelPos = qv.v;
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

CPrimitiveHull::~CPrimitiveHull() { hu_pmaMaterial = nullptr; }

// The buoyancy adjustment is kept as read, not recomputed from the corrected sizes; only a value
// that is not finite is replaced.
void CPrimitiveHull::mdPostRead(CMetaPointer mp) {
  CHull::mdPostRead(mp);
  cldSanitisePrimitive(hu_pdPrimitive, "A primitive hull");
  if (!std::isfinite(hu_fBuoyancyAdjustment)) {
    hu_fBuoyancyAdjustment = 0.0f;
  }
}

// Sizes are stored as given, without cldSanitisePrimitive. The buoyancy adjustment still belongs
// to the old volume until SetMaterial or CalculateBuoyancyAdjustment runs.
void CPrimitiveHull::SetPrimitive(const CPrimitiveDesc& pd) {
  hu_pdPrimitive = pd;
  // A hull in a domain is linked again at once: the grid files its cells and its box for rays.
  if (hu_pcdDomain != nullptr && (as_ulFlags & ASF_ADDEDTODOMAIN)) {
    hu_pcdDomain->MoveHull(this);
  }
}

void CPrimitiveHull::SetMaterial(CMaterialAttributes* pma, FLOAT fMass) {
  if (pma != nullptr) {
    if (pma->IsShared()) {
      hu_pmaMaterial = pma;
    } else {
      CMetaPointer mpCopy = mdCopy(CMetaPointer(pma->mdGetDataType(), pma));
      if (mpCopy.mp_pObject != nullptr &&
          mdIsDerivedFrom(mpCopy.mp_pdtType, CMaterialAttributes::md_pdtDataType)) {
        hu_pmaMaterial = static_cast<CMaterialAttributes*>(mpCopy.mp_pObject);
      } else {
        // A copy of the wrong type is deleted here because nothing else holds it; the hull is then
        // left without a material.
        if (mpCopy.mp_pObject != nullptr) {
          mdDelete(mpCopy);
        }
        hu_pmaMaterial = nullptr;
      }
    }
  }
  // Read back from the member, so that a null argument uses the density of the material kept and a
  // failed copy falls back to CLD_NO_MATERIAL_DENSITY.
  CMaterialAttributes* pmaNow = hu_pmaMaterial.Get();
  CalculateBuoyancyAdjustment(fMass, pmaNow != nullptr ? pmaNow->ma_fBuoyancyDensity : CLD_NO_MATERIAL_DENSITY);
}

void CPrimitiveHull::CalculateBuoyancyAdjustment(FLOAT fMass, FLOAT fDensity) {
  const FLOAT fVolume = hu_pdPrimitive.GetVolume();
  if (!IsPositiveFinite(fVolume) || !IsPositiveFinite(fDensity) || !std::isfinite(fMass)) {
    hu_fBuoyancyAdjustment = 0.0f;  // nothing to buoy: no division by zero
    return;
  }
  // A mass of 500 in a volume of 2 is a density of 250; against a material density of 1000 the
  // adjustment is 0.25.
  hu_fBuoyancyAdjustment = fMass / fVolume / fDensity;
}

// Lowers fFraction and sets pasHit only for a hit earlier than the one passed in, so both must
// hold valid values before the call. Moves shorter than r, nine tenths of the inner radius, are
// not tested.
void CPrimitiveHull::CheckMove(const QuatVect& qvOld, const QuatVect& qvNew, FLOAT& fFraction, CAspect*& pasHit) {
  const Vector3f d = qvNew.v - qvOld.v;
  const FLOAT r = 0.9f * hu_pdPrimitive.GetInnerRadius();
  const FLOAT fLen2 = Dot(d, d);
  // A zero-length move (or one that is not a number) has no direction to test along.
  if (!(fLen2 > 0.0f) || !std::isfinite(fLen2) || !std::isfinite(r) || r * r > fLen2) {
    return;
  }
  const FLOAT fLen = std::sqrt(fLen2);
  rayInit();
  raySetRay(Ray3f{qvOld.v, d / fLen});
  // The ray runs from the centre and reaches r past the end of the move, and r is taken off the
  // hit distance again below. With r = 0.9 and a move of 3 the ray is 3.9 long; a hit at 2.4
  // leaves 1.5, a fraction of 0.5. A hit nearer than r gives 0.
  raySetMaxDistance(fLen + r);
  cldSetAvatar(as_penOwner);
  cldSetAvatarMechanism(hu_pmchMechanism);
  cldSetRayCategory(hu_idCategory);
  if (cldCheckRay()) {
    const FLOAT fHit = rayGetHitDistance() - r;
    const FLOAT t = (fHit > 0.0f ? fHit : 0.0f) / fLen;
    if (t < fFraction) {
      fFraction = t;
      pasHit = cldGetHitAspect();
    }
  }
  // These settings outlast the query; left in place, they would make later rays skip this hull's
  // entity and mechanism.
  cldSetAvatar(nullptr);
  cldSetAvatarMechanism(nullptr);
}

// Works on the shared state of the current query: a hit must be nearer than ray_fHitDistance and
// then replaces it, so testing hull after hull leaves the nearest. A miss changes nothing.
BOOL CPrimitiveHull::CheckRay() {
  const Ray3f rayLocal = cldRayToLocal(ray_ray, as_qvAbsPlacement);
  const Box1f bx = cld_fRayTestRadius > 0.0f ? mthIntersectThickRayPrimitive(rayLocal, hu_pdPrimitive, cld_fRayTestRadius)
                                             : mthIntersectRayPrimitive(rayLocal, hu_pdPrimitive);
  const FLOAT fD = bx.x0;
  // The negated form makes a NaN distance a miss. The ray's radius widens the near limit: with a
  // minimum of 0 and a radius of 0.5, distances above -0.5 still count.
  if (!(ray_fMinDistance - ray_fRayRadius < fD && fD < ray_fHitDistance)) {
    return 0;
  }
  ray_fHitDistance = fD;
  // The hit position goes through cldRayToLocal as a ray without direction; only its origin is
  // used. The normal is found in the hull's frame and rotated back to the world.
  const Vector3f vLocalHit = cldRayToLocal(Ray3f{rayGetHitPosition(), Vector3f{0, 0, 0}}, as_qvAbsPlacement).pos;
  cld_vHitNormal = Rotate(as_qvAbsPlacement.q, mthPrimitiveHitNormal(vLocalHit, hu_pdPrimitive));
  cld_pmaHitMaterial = hu_pmaMaterial.Get();
  return 1;
}

void CPrimitiveHull::Render() {
  cldSetModelTransform(as_qvAbsPlacement);
  _gfxEnableDepthBuffer();
  _gfxDisableDepthWrite();
  _gfxDisableAlphaTest();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  gfuDrawPrimitive(hu_pdPrimitive, GetRenderColor(), 0);
  _gfxDisableBlend();
}

Box3f CPrimitiveHull::GetRelBoundingBox() { return hu_pdPrimitive.GetBoundingBox(); }

Box3f CPrimitiveHull::GetAbsBoundingBox() {
  return mthTransformBoxM34f(mthQuatVectToMatrix(as_qvAbsPlacement), GetRelBoundingBox());
}

void CPrimitiveHullTemplate::mdPostRead(CMetaPointer) { cldSanitisePrimitive(pht_pdPrimitive, "A primitive hull template"); }

// The stretch goes into a local copy, so one template can make hulls of different sizes. The
// primitive is set before the material because the buoyancy adjustment needs the final volume. The
// caller receives the new hull.
CHull* CPrimitiveHullTemplate::CreateHull(CMaterialAttributes* pma, FLOAT fMass, const Vector3f& vStretch) {
  CPrimitiveHull* phu = new CPrimitiveHull;
  CPrimitiveDesc pd = pht_pdPrimitive;
  pd.pd_fSizeX *= vStretch.x;
  pd.pd_fSizeY *= vStretch.y;
  pd.pd_fSizeZ *= vStretch.z;
  phu->SetPrimitive(pd);
  phu->SetMaterial(pma, fMass);
  phu->hu_iPartIndex = hut_iPartIndex;
  phu->hu_bUseRollingFriction = pht_bUseRollingFriction;
  return phu;
}

// Changes the template itself, so calls accumulate: stretches of 2 and then 1.5 leave a size three
// times the first.
void CPrimitiveHullTemplate::OnStretch(const Vector3f& vStretch) {
  pht_pdPrimitive.pd_fSizeX *= vStretch.x;
  pht_pdPrimitive.pd_fSizeY *= vStretch.y;
  pht_pdPrimitive.pd_fSizeZ *= vStretch.z;
}

void CPrimitiveHullTemplate::GetMassProperties(FLOAT fDensity, FLOAT& fMass, Vector3f& vInertia) {
  const CPrimitiveDesc& pd = pht_pdPrimitive;
  fMass = pd.GetVolume() * fDensity;
  switch (pd.pd_prtType) {
    case PRT_SPHERE:
      // The sizes are full extents, so the radius is half of X; the cylinder case does the same
      // and passes Y as the length.
      vInertia = Inertia(cld_cphPhysics.cph_pfnGetSphereInertia, fMass, pd.pd_fSizeX / 2.0f);
      break;
    case PRT_BOX:
      vInertia = cld_cphPhysics.cph_pfnGetBoxInertia != nullptr
                     ? cld_cphPhysics.cph_pfnGetBoxInertia(fMass, pd.pd_fSizeX, pd.pd_fSizeY, pd.pd_fSizeZ)
                     : Vector3f{0.0f, 0.0f, 0.0f};
      break;
    case PRT_CAPSULE:
    case PRT_CYLINDER:
      vInertia = cld_cphPhysics.cph_pfnGetCylinderInertia != nullptr
                     ? cld_cphPhysics.cph_pfnGetCylinderInertia(fMass, pd.pd_fSizeX / 2.0f, pd.pd_fSizeY)
                     : Vector3f{0.0f, 0.0f, 0.0f};
      break;
    default:
      break;  // cones, ellipsoids and unknown types have no moments here
  }
}

// Unlike CPrimitiveHull::Render, this turns the depth buffer off, so the shape also shows through
// geometry in front of it.
void CPrimitiveHullTemplate::RenderHull(const QuatVect& qvPlacement, ULONG ulColor) {
  cldSetModelTransform(qvPlacement);
  _gfxDisableDepthWrite();
  _gfxDisableDepthBuffer();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  gfuDrawPrimitive(pht_pdPrimitive, ulColor, 0);
}

// The ray comes from the caller, but the distance limits are those of the current query, so a hit
// also shortens that query for whatever is tested next.
BOOL CPrimitiveHullTemplate::HullCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) {
  const FLOAT fD = mthIntersectRayPrimitive(cldRayToLocal(ray, qvPlacement), pht_pdPrimitive).x0;
  if (!(ray_fMinDistance - ray_fRayRadius < fD && fD < ray_fHitDistance)) {
    return 0;
  }
  ray_fHitDistance = fD;
  return 1;
}

Box3f CPrimitiveHullTemplate::GetHullBoundingBox() { return pht_pdPrimitive.GetBoundingBox(); }

}  // namespace DrovaneEngine

namespace DrovaneEngine {

void mdDeclarePrimitiveHull() {
  if (CPrimitiveHull::md_pdtDataType != nullptr && CPrimitiveHull::md_pdtDataType->IsRegistered()) return;  // a second start-up
  MD_BEGIN_CLASS(CPrimitiveHull, "CPrimitiveHull", 1, "CHull", 0);
  MD_MEMBER(hu_pdPrimitive, "CPrimitiveDesc", "", "49", 0);
  MD_MEMBER(hu_pmaMaterial, "Ptr<CMaterialAttributes>", "", "50", 0);
  MD_MEMBER(hu_fBuoyancyAdjustment, "FLOAT", "", "51", 0);
  MD_MEMBER(hu_bUseRollingFriction, "BOOL", "", "52", 0);
  // Reading a hull reaches the size correction through this hook; the template has its own below.
  MD_HOOK(MD_POSTREAD, &CPrimitiveHull::mdPostRead);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CPrimitiveHullTemplate, "CPrimitiveHullTemplate", 1, "CHullTemplate", 0);
  MD_DISPLAY_NAME("Primitive hull");
  MD_MEMBER(pht_pdPrimitive, "CPrimitiveDesc", "Primitive", "49", 0);
  MD_MEMBER(pht_bUseRollingFriction, "BOOL", "Rolling friction", "50", 0);
  MD_HOOK(MD_POSTREAD, &CPrimitiveHullTemplate::mdPostRead);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
