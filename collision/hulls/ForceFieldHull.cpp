// The force-field hull and its template, and the push, damping and notification of the
// primitive-force-field interaction.
#include "collision/hulls/ForceFieldHull.h"

#include <algorithm>
#include <cmath>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "collision/ColliderRegistry.h"
#include "collision/PhysicsHooks.h"
#include "collision/hulls/FluidHull.h"
#include "collision/hulls/PrimitiveHull.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "startup/Benchmark.h"
#include "world/entities/Entity.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {

// The angular velocity's share kept per collision step inside a field, whatever the step.
constexpr FLOAT CLD_FIELD_ANGULAR_KEEP = 0.99f;

ULONG BodyFlags(CBody* pbo) {
  return cld_cphPhysics.cph_pfnGetBodyFlags != nullptr ? cld_cphPhysics.cph_pfnGetBodyFlags(pbo) : 0;
}

Vector3f BodyVector(Vector3f (*pfn)(CBody*), CBody* pbo) {
  return pfn != nullptr ? pfn(pbo) : Vector3f{0.0f, 0.0f, 0.0f};
}

void ToBody(void (*pfn)(CBody*, const Vector3f&), CBody* pbo, const Vector3f& v) {
  if (pfn != nullptr) pfn(pbo, v);
}

}  // namespace

void cldApplyForceFieldToPrimitive(CPrimitiveHull* phuPrimitive, CForceFieldHull* phuField) {
  CBody* pbo = phuPrimitive->hu_pboBody;
  if (pbo == nullptr || (BodyFlags(pbo) & CLD_BODY_NOGRAVITY) || cld_bRenderingContacts) {
    return;
  }
  // Touching the box is all it takes: a primitive whose box touches the field's gets the full
  // force.
  if (!cldDoesPrimitiveTouchVolume(phuPrimitive, phuField)) {
    return;
  }
  // The unit direction in world space; min(1 / |d|, 3e38) leaves a zero direction zero.
  const Vector3f& d = phuField->hu_vDirection;
  const FLOAT s = std::min(1.0f / Length(d), 3e38f);
  const Vector3f u = Rotate(phuField->as_qvAbsPlacement.q, d * s);
  const Vector3f v = BodyVector(cld_cphPhysics.cph_pfnGetBodyVelocity, pbo);
  // Full force at rest and against the field, fading to none at the target speed along it. A
  // target speed that is not positive has no fade to divide by: such a field pushes nothing.
  const FLOAT fVelocity = phuField->hu_fVelocity;
  Vector3f f{0.0f, 0.0f, 0.0f};
  if (fVelocity > 0.0f) {
    const FLOAT t = std::clamp(Dot(u, v) / fVelocity, 0.0f, 1.0f);
    f = u * ((1.0f - t) * phuField->hu_fForce);
  }
  if (!mthIsFiniteV3f(f)) {
    f = Vector3f{0.0f, 0.0f, 0.0f};  // a hostile force or direction pushes nothing
  }
  if (simGetCurrent() == nullptr) {
    return;
  }
  ToBody(cld_cphPhysics.cph_pfnAddBodyForce, pbo, f);
  ToBody(cld_cphPhysics.cph_pfnSetBodyVelocity, pbo, v * cldGetDampingFactor(phuField->hu_fDampingFactor));
  ToBody(cld_cphPhysics.cph_pfnSetBodyAngVelocity, pbo,
         BodyVector(cld_cphPhysics.cph_pfnGetBodyAngVelocity, pbo) * CLD_FIELD_ANGULAR_KEEP);
  CEntity* penOwner = phuPrimitive->GetOwner();
  if (penOwner != nullptr) {
    bmkChangeTimer(BMT_AI);
    penOwner->OnForceFieldTouched(phuPrimitive, phuField, f);
    bmkChangeTimer(BMT_PHY);
  }
}

void cldCollidePrimitiveForceField(CHull* phuPrimitive, CHull* phuField) {
  cldApplyForceFieldToPrimitive(static_cast<CPrimitiveHull*>(phuPrimitive),
                                static_cast<CForceFieldHull*>(phuField));
}

void CForceFieldHull::mdPostRead(CMetaPointer mp) {
  CHull::mdPostRead(mp);
  FLOAT* apf[6] = {&hu_fForce,       &hu_fVelocity,    &hu_fDampingFactor,
                   &hu_vDirection.x, &hu_vDirection.y, &hu_vDirection.z};
  BOOL bChanged = FALSE;
  for (FLOAT* pf : apf) {
    if (!std::isfinite(*pf)) {
      *pf = 0.0f;
      bChanged = TRUE;
    }
  }
  if (bChanged) {
    conOutputOnce(CMT_WARNING,
                  "A force field hull with a force, speed, damping or direction that is not a number; "
                  "it was set to 0.\n");
  }
  cldSanitiseVolumeBox(hu_boxField, "A force field hull");
}

Box3f CForceFieldHull::GetRelBoundingBox() {
  const Box3f& b = hu_boxField;
  const BOOL bFinite = std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.z0) &&
                       std::isfinite(b.x1) && std::isfinite(b.y1) && std::isfinite(b.z1);
  return bFinite && !b.IsEmpty() ? b : Box3f::Empty();
}

Box3f CForceFieldHull::GetAbsBoundingBox() {
  const Box3f box = GetRelBoundingBox();
  if (box.IsEmpty()) {
    return box;  // linked nowhere
  }
  return mthTransformBoxM34f(mthQuatVectToMatrix(as_qvAbsPlacement), box);
}

void CForceFieldHull::Render() {
  const Box3f box = GetRelBoundingBox();
  if (box.IsEmpty()) {
    return;
  }
  // The box is drawn where it is (for the usual box around the hull's origin, at the origin).
  QuatVect qv = as_qvAbsPlacement;
  qv.v += Rotate(qv.q, box.Centre());
  cldSetModelTransform(qv);
  _gfxEnableDepthBuffer();
  _gfxDisableDepthWrite();
  _gfxDisableAlphaTest();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  const Vector3f vSize = box.Size();
  pd.pd_fSizeX = vSize.x;
  pd.pd_fSizeY = vSize.y;
  pd.pd_fSizeZ = vSize.z;
  gfuDrawPrimitive(pd, 0x80FFFF00, 0);
  _gfxDisableBlend();
}

CHull* CForceFieldHullTemplate::CreateHull(CMaterialAttributes*, FLOAT, const Vector3f&) {
  return new CForceFieldHull;
}

}  // namespace DrovaneEngine

namespace DrovaneEngine {

void mdDeclareForceFieldHull() {
  if (CForceFieldHull::md_pdtDataType != nullptr && CForceFieldHull::md_pdtDataType->IsRegistered())
    return;  // a second start-up
  MD_BEGIN_CLASS(CForceFieldHull, "CForceFieldHull", 1, "CHull", 0);
  MD_MEMBER(hu_fForce, "FLOAT", "", "52", 0);
  MD_MEMBER(hu_fVelocity, "FLOAT", "", "53", 0);
  MD_MEMBER(hu_vDirection, "Vector3f", "", "54", 0);
  MD_MEMBER(hu_fDampingFactor, "FLOAT", "", "50", 0);
  MD_MEMBER(hu_boxField, "Box3f", "", "51", 0);
  MD_HOOK(MD_POSTREAD, &CForceFieldHull::mdPostRead);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CForceFieldHullTemplate, "CForceFieldHullTemplate", 1, "CHullTemplate", 0);
  MD_DISPLAY_NAME("Force field hull");
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
