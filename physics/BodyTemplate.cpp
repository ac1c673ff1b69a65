// The body templates: the saved definitions of bodies, the bodies they create, and their
// editor markers.
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "physics/Body.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

namespace {

// Turns a saved template into a live body, and draws and ray-tests a small marker in its place.
// Each CreateBody allocates its kind through the metadata, writes the mass (and the inertia for a
// dynamic body), has unusable values replaced, then lets ApplyTo copy the surface settings; the
// caller places, owns and initializes the result. The markers are built anew by Primitive on each
// call and share RenderMarker and CheckRayMarker, which work on global graphics and ray-query
// state.
CPrimitiveDesc Primitive(PrimitiveType eType, FLOAT fX, FLOAT fY, FLOAT fZ) {
  CPrimitiveDesc pd;
  pd.pd_prtType = eType;
  pd.pd_fSizeX = fX;
  pd.pd_fSizeY = fY;
  pd.pd_fSizeZ = fZ;
  return pd;
}

}  // namespace

void CBodyTemplate::RenderBody(const QuatVect&, ULONG) {}

BOOL CBodyTemplate::BodyCheckRay(const QuatVect&, const Ray3f&) { return FALSE; }

// A cube of side 0.02 about the origin, so a template that does not override this still has some
// extent.
Box3f CBodyTemplate::GetBodyBoundingBox() { return Box3f{-0.01f, -0.01f, -0.01f, 0.01f, 0.01f, 0.01f}; }

void CBodyTemplate::RenderMarker(const QuatVect& qvPlacement, ULONG colBody, const CPrimitiveDesc& pd) {
  _gfx_mCurrentModel = mthQuatVectToMatrix(qvPlacement);
  _gfx_vCurrentModelPos = qvPlacement.v;
  // The model matrix was just replaced, so the bits of the cached matrices are cleared with it.
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
  // Without the depth test the marker shows through whatever stands in front of it. Neither depth
  // state is restored here, so later drawing must set its own.
  _gfxDisableDepthWrite();
  _gfxDisableDepthBuffer();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  gfuDrawPrimitive(pd, colBody, FALSE);
}

// Hits compete through the shared ray_fHitDistance: with it at 10, a marker at 4 returns TRUE and
// lowers it to 4, and a later one at 6 then fails. Moving the ray by a rigid transform keeps
// distances, so t compares directly with the world-space limits.
BOOL CBodyTemplate::CheckRayMarker(const QuatVect& qvPlacement, const Ray3f& ray, const CPrimitiveDesc& pd) {
  // The ray in the placement's frame: the origin offset and rotated back, the direction rotated.
  const QuatVect qvInv = Inverse(qvPlacement);
  Ray3f rayLocal;
  rayLocal.pos = Rotate(qvInv.q, ray.pos) + qvInv.v;
  rayLocal.dir = Rotate(qvInv.q, ray.dir);
  const FLOAT t = mthIntersectRayPrimitive(rayLocal, pd).x0;
  // The near limit is loosened by the ray's radius: minimum 1 and radius 0.25 accept t above 0.75.
  // Both tests are strict, so an equally distant later marker does not replace the first.
  if (ray_fMinDistance - ray_fRayRadius < t && t < ray_fHitDistance) {
    ray_fHitDistance = t;
    return TRUE;
  }
  return FALSE;
}

void CBodyTemplate::ApplyTo(CBody* pbo, BOOL bMultipliers) const {
  // The flag is cleared as well as set, so the template decides it whatever the body held before.
  if (bot_bUseRandomizedFriction) {
    pbo->SetRandomFriction();
  } else {
    pbo->RemoveRandomFriction();
  }
  if (bMultipliers) {
    pbo->SetBounceMultiplier(bot_fBounceMultiplier);
    pbo->SetFrictionMultiplier(bot_fFrictionMultiplier);
  }
}

CBody* CDynamicBodyTemplate::CreateBody(const Vector3f& vI, FLOAT fMass) {
  CDynamicBody* pbo = static_cast<CDynamicBody*>(mdNew_t(CDynamicBody::md_pdtDataType).mp_pObject);
  pbo->bo_vI = vI;
  pbo->bo_fMass = fMass;
  // Must follow both assignments: the solver divides by mass and moments, so a zero has to be
  // replaced before the body is used.
  pbo->KeepMassPositiveForTemplate(TRUE);
  ApplyTo(pbo, TRUE);
  return pbo;
}

void CDynamicBodyTemplate::RenderBody(const QuatVect& qvPlacement, ULONG colBody) {
  // BodyCheckRay and GetBodyBoundingBox build this same box; change all three together, or picking
  // no longer matches the drawing.
  RenderMarker(qvPlacement, colBody, Primitive(PRT_BOX, 0.05f, 0.05f, 0.05f));
}

BOOL CDynamicBodyTemplate::BodyCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) {
  return CheckRayMarker(qvPlacement, ray, Primitive(PRT_BOX, 0.05f, 0.05f, 0.05f));
}

Box3f CDynamicBodyTemplate::GetBodyBoundingBox() { return Primitive(PRT_BOX, 0.05f, 0.05f, 0.05f).GetBoundingBox(); }

// The inertia argument is ignored, since a hybrid body has three degrees of freedom and does not
// rotate.
CBody* CHibridBodyTemplate::CreateBody(const Vector3f&, FLOAT fMass) {
  CHybridBody* pbo = static_cast<CHybridBody*>(mdNew_t(CHybridBody::md_pdtDataType).mp_pObject);
  pbo->bo_fMass = fMass;
  pbo->KeepMassPositiveForTemplate(FALSE);
  ApplyTo(pbo, TRUE);
  return pbo;
}

void CHibridBodyTemplate::RenderBody(const QuatVect& qvPlacement, ULONG colBody) {
  RenderMarker(qvPlacement, colBody, Primitive(PRT_CYLINDER, 0.05f, 0.1f, 0.0f));
}

BOOL CHibridBodyTemplate::BodyCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) {
  return CheckRayMarker(qvPlacement, ray, Primitive(PRT_CYLINDER, 0.05f, 0.1f, 0.05f));
}

Box3f CHibridBodyTemplate::GetBodyBoundingBox() {
  return Primitive(PRT_CYLINDER, 0.05f, 0.1f, 0.05f).GetBoundingBox();
}

CBody* CKinematicBodyTemplate::CreateBody(const Vector3f&, FLOAT fMass) {
  CKinematicBody* pbo = static_cast<CKinematicBody*>(mdNew_t(CKinematicBody::md_pdtDataType).mp_pObject);
  pbo->bo_fMass = fMass;
  // FALSE leaves the inertia out of the check: the constructor's zero moments are intended and
  // must not become 1.
  pbo->KeepMassPositiveForTemplate(FALSE);
  ApplyTo(pbo, FALSE);  // a kinematic body keeps multipliers of 1
  return pbo;
}

void CKinematicBodyTemplate::RenderBody(const QuatVect& qvPlacement, ULONG colBody) {
  RenderMarker(qvPlacement, colBody, Primitive(PRT_SPHERE, 0.05f, 0.05f, 0.05f));
}

BOOL CKinematicBodyTemplate::BodyCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) {
  return CheckRayMarker(qvPlacement, ray, Primitive(PRT_SPHERE, 0.05f, 0.05f, 0.05f));
}

void phyDeclareBodyTemplates() {
  // A repeated call returns here, so the types are declared once.
  if (CBodyTemplate::md_pdtDataType != nullptr && CBodyTemplate::md_pdtDataType->IsRegistered()) {
    return;
  }
  {
    // The base comes first because the three declarations below name it as their parent.
    MD_BEGIN_CLASS(CBodyTemplate, "CBodyTemplate", 1, "", DTF_ABSTRACT);
    MD_MEMBER(bot_bUseRandomizedFriction, "BOOL", "Random friction", "1", 0);
    MD_MEMBER(bot_fBounceMultiplier, "FLOAT", "Bounce multiplier", "2", 0);
    MD_MEMBER(bot_fFrictionMultiplier, "FLOAT", "Friction multiplier", "3", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CDynamicBodyTemplate, "CDynamicBodyTemplate", 1, "CBodyTemplate", 0);
    MD_HOOK(MD_GETNAME, &CDynamicBodyTemplate::mdGetName);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CHibridBodyTemplate, "CHibridBodyTemplate", 1, "CBodyTemplate", 0);
    MD_HOOK(MD_GETNAME, &CHibridBodyTemplate::mdGetName);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CKinematicBodyTemplate, "CKinematicBodyTemplate", 1, "CBodyTemplate", 0);
    MD_HOOK(MD_GETNAME, &CKinematicBodyTemplate::mdGetName);
    MD_END_CLASS();
  }
}

}  // namespace DrovaneEngine
