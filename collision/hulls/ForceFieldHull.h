// CForceFieldHull: a box that pushes the bodies of the primitive hulls touching it along a
// direction up to a target speed (a wind, a current, a lift) and damps them; and its template.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "collision/Hull.h"

namespace DrovaneEngine {

class CPrimitiveHull;

class CForceFieldHull : public CHull {
  MD_DECLARE_CLASS_TYPE(CForceFieldHull)
 public:
  CForceFieldHull() = default;
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // A hull read from a file keeps numbers the interaction can use (see the .cpp).
  void mdPostRead(CMetaPointer mp) override;

  FLOAT GetFieldForce() const { return hu_fForce; }
  FLOAT GetFieldVelocity() const { return hu_fVelocity; }
  Vector3f GetFieldDirection() const { return hu_vDirection; }

  // The field's box; one that is not finite or inside out is the empty box, which acts nowhere.
  Box3f GetRelBoundingBox() override;
  Box3f GetAbsBoundingBox() override;
  // Rays never hit a force field.
  BOOL CheckRay() override { return 0; }
  void Render() override;

  FLOAT hu_fForce = 1.0f;                     // magnitude of the force at rest
  FLOAT hu_fVelocity = 5.0f;                  // target speed along the field; no force at and above it
  Vector3f hu_vDirection{0.0f, 0.0f, -1.0f};  // in the hull's frame, of any length
  FLOAT hu_fDampingFactor = 0.0f;             // linear velocity damping rate per second
  Box3f hu_boxField = Box3f::Empty();         // in the hull's frame; empty until its creator sets it
};

class CForceFieldHullTemplate : public CHullTemplate {
  MD_DECLARE_CLASS_TYPE(CForceFieldHullTemplate)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // A default hull; the material, mass and stretch do not apply to a field.
  CHull* CreateHull(CMaterialAttributes* pma, FLOAT fMass, const Vector3f& vStretch) override;
  void OnStretch(const Vector3f&) override {}
  void GetMassProperties(FLOAT, FLOAT&, Vector3f&) override {}
};

// The push of a field on a primitive's body, once per collision step for every touching pair:
// (1 - t) x force along the field's world direction, t being the body's speed along it over the
// target speed within 0..1; linear damping; the angular velocity times 0.99; then the owner's
// OnForceFieldTouched with the force. A target speed that is not positive pushes nothing. It
// makes no contact and applies no torque.
void cldApplyForceFieldToPrimitive(CPrimitiveHull* phuPrimitive, CForceFieldHull* phuField);
// The registered collider of (primitive, force field): the interaction.
void cldCollidePrimitiveForceField(CHull* phuPrimitive, CHull* phuField);

}  // namespace DrovaneEngine
