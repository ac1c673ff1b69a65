// The cylinder pair colliders: cylinder-box (39 separating axes, side or cap contacts),
// cylinder-capsule (10 axes, the capsule's near line clipped to the cylinder) and
// cylinder-cylinder (13 axes, cap, rim or side contacts), and the reading of a cylinder hull
// they share. Where a curved rim makes the candidate axes inexact, a downhill walk over
// directions after the search finds the least overlap. Normals point from the routine's first
// hull toward its second.
#pragma once

#include <cmath>

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CPrimitiveHull;

// A cylinder hull as the narrow phase reads it: it stands along its local y axis with radius
// half of pd_fSizeX and height pd_fSizeY (caps at plus and minus half of it). The rotation comes
// from the normalised quaternion and the axis is normalised again, so the extents below, which
// assume a unit axis, hold for any stored quaternion.
struct CCylinder {
  Matrix33f cy_m;                      // columns: local x, y (the axis) and z in world space
  Vector3f cy_vCentre{0, 0, 0};
  Vector3f cy_vAxis{0, 1, 0};          // unit
  FLOAT cy_fRadius = 0.0f;             // |pd_fSizeX| / 2
  FLOAT cy_fHeight = 0.0f;             // |pd_fSizeY|, the full length along the axis
  FLOAT cy_fHalf = 0.0f;               // cy_fHeight / 2

  void SetUp(const CPrimitiveHull* phu);
  Vector3f Top() const { return cy_vCentre + cy_vAxis * cy_fHalf; }
  Vector3f Bottom() const { return cy_vCentre - cy_vAxis * cy_fHalf; }
  // Half the length of the cylinder's projection on the unit direction n.
  FLOAT Extent(const Vector3f& n) const {
    FLOAT v = Dot(n, cy_vAxis);
    if (v > 1.0f) {
      v = 1.0f;
    }
    const FLOAT fAcross2 = 1.0f - v * v;
    return std::fabs(v * cy_fHalf) + (fAcross2 > 0.0f ? cy_fRadius * std::sqrt(fAcross2) : 0.0f);
  }
  // The point of the cylinder farthest along n (a cap centre's rim point; the cap centre when n
  // runs along the axis).
  Vector3f Support(const Vector3f& n) const;
  // The squared distance of a world point to the solid cylinder, and its nearest point there.
  FLOAT Distance2To(const Vector3f& vWorld, Vector3f& vNearest) const;
  Vector3f ToLocal(const Vector3f& vWorld) const { return Transpose(cy_m) * (vWorld - cy_vCentre); }
  Vector3f ToWorld(const Vector3f& vLocal) const { return cy_m * vLocal + cy_vCentre; }
};

// The eight side-plane normals of the octagon circumscribed about a cap circle, in cap-local
// coordinates (y along the axis): (-sin t, 0, -cos t) for t = pi/8 + k pi/4. The plane
// {normal, r} keeps the octagon's inside, so its corners lie r / cos(pi/8) from the axis.
const Vector3f* cldRimOctagonNormals();
// The octagon's corners at unit radius over cos(pi/8), at pi/4 + k pi/4 (between the planes
// k and k + 1); multiply by the radius.
const Vector3f* cldRimOctagonCorners();

// Box corners in box-local signs: 0 (-,+,-), 1 (+,+,-), 2 (-,-,-), 3 (+,-,-), 4 (+,+,+),
// 5 (+,-,+), 6 (-,-,+), 7 (-,+,+).
extern const FLOAT cld_afBoxCornerSigns[8][3];

// Cylinder first, whatever order the pair came in; the normal points from the cylinder toward
// the box. Side contacts are the cylinder's side line clipped to the box (a line the box clips
// away entirely gives one contact where box and line come nearest, and a box corner poking the
// side beside the line is a contact of its own); cap contacts are the box face clipped to the
// cap's octagon.
void cldCollideCylinderBox(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuBox);
// Cylinder first; up to two contacts on the capsule's line nearest the cylinder.
void cldCollideCylinderCapsule(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuCapsule);
// Up to 17 contacts of two facing caps, one where two rims cross, or two along a side.
void cldCollideCylinderCylinder(CPrimitiveHull* phu1, CPrimitiveHull* phu2);

}  // namespace DrovaneEngine
