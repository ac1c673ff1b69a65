// CFluidHull: a box of liquid that buoys, turns and damps the bodies of the primitive hulls in
// it, and tells their owners how much of them is under its surface; its template; and the
// submerged-volume geometry of spheres, boxes and prisms that the buoyancy rests on.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "collision/Hull.h"

namespace DrovaneEngine {

class CPrimitiveHull;

class CFluidHull : public CHull {
  MD_DECLARE_CLASS_TYPE(CFluidHull)
 public:
  CFluidHull() = default;
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // A hull read from a file keeps numbers the interaction can use (see the .cpp).
  void mdPostRead(CMetaPointer mp) override;

  void SetFluidDensity(FLOAT fDensity) { hu_fFluidDensity = fDensity; }
  FLOAT GetFluidDensity() const { return hu_fFluidDensity; }
  // A hull in a domain is linked again in its grid at once: a fluid rarely moves, so a box set
  // after it was initialised would otherwise never be indexed where it now reaches.
  void SetBox(const Box3f& box);

  // The box in the hull's frame; a box with a coordinate that is not a finite number, or with
  // its minimum above its maximum on an axis, is the empty box, which acts nowhere.
  Box3f GetRelBoundingBox() override;
  Box3f GetAbsBoundingBox() override;
  // Answers only while rays test fluids (cldSetRayTestsFluids).
  BOOL CheckRay() override;
  void Render() override;

  // Unset members start at no liquid and an empty box: a fluid placed before its owner fills
  // it in does nothing.
  FLOAT hu_fFluidDensity = 0.0f;       // mass per volume of the liquid
  FLOAT hu_fDampingFactor = 0.0f;      // velocity damping rate per second of the bodies in it
  Box3f hu_boxFluid = Box3f::Empty();  // the liquid in the hull's frame; its top face is the surface
};

class CFluidHullTemplate : public CHullTemplate {
  MD_DECLARE_CLASS_TYPE(CFluidHullTemplate)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // A default hull; the material, mass and stretch do not apply to a liquid.
  CHull* CreateHull(CMaterialAttributes* pma, FLOAT fMass, const Vector3f& vStretch) override;
  void OnStretch(const Vector3f&) override {}
  void GetMassProperties(FLOAT, FLOAT&, Vector3f&) override {}
};

// The interaction of a primitive and a fluid, once per collision step for every overlapping
// pair: buoyancy by the submerged volume, the torque of its centre about the body's centre of
// mass, damping of both velocities, and the owner's OnFluidTouched. It makes no contact.
void cldApplyFluidToPrimitive(CPrimitiveHull* phuPrimitive, CFluidHull* phuFluid);
// The registered collider of (primitive, fluid): the interaction.
void cldCollidePrimitiveFluid(CHull* phuPrimitive, CHull* phuFluid);

// The part of a primitive below the fluid's surface plane (the plane of the fluid box's top
// face; the box's sides and bottom do not cut it): its volume and centre in world space. A
// sphere gives an exact cap (volume -1 when wholly above), a box its exact clipped polyhedron,
// a capsule or cylinder the octagonal prism around its circle over its full length; cones,
// ellipsoids and unknown types give 0.
void cldGetSubmergedPart(CPrimitiveHull* phuPrimitive, CFluidHull* phuFluid, FLOAT& fVolume,
                         Vector3f& vCentre);
// Adds the tetrahedra from the apex over the polygon's fan (signed: outward-wound faces of a
// solid around the apex add up to its volume) to the volume, and their volumes times their
// centroids, measured from the apex, to the moment.
void cldAccumulatePolygonVolume(const Vector3f& vApex, const Vector3f* avPolygon, INDEX ctVertices,
                                FLOAT& fVolume, Vector3f& vMoment);
// The volume the submerged part is measured against (a prism for capsules and cylinders), -1
// for the kinds that float on nothing.
FLOAT cldGetFluidReferenceVolume(CPrimitiveHull* phuPrimitive);
// Submerged volume over the reference volume; 0 when the reference is not a positive number.
FLOAT cldGetSubmergedFraction(CPrimitiveHull* phuPrimitive, CFluidHull* phuFluid);

// Shared by the fluid and the force field: the hull's relative box placed by its absolute
// placement as an oriented box; FALSE for an empty box or a placement or box that is not
// finite, which touches nothing.
BOOL cldGetHullOrientedBox(CHull* phu, OBox3f& box);
// Whether the oriented boxes of a primitive and of a volume (fluid or field) touch; a volume's
// box that holds the primitive's centre touches it without the full test.
BOOL cldDoesPrimitiveTouchVolume(CHull* phuPrimitive, CHull* phuVolume);
// e^(-step x rate), at most 1 (a negative rate never amplifies), the step being the current
// simulation's or 0.02 without one; 1 when the product is not a number.
FLOAT cldGetDampingFactor(FLOAT fRatePerSecond);
// A box read from a file: not finite or inside out becomes the empty box (a warning names the
// hull kind once).
void cldSanitiseVolumeBox(Box3f& box, const char* strKind);

}  // namespace DrovaneEngine
