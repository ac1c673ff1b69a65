// Principal moments of inertia of solid shapes, for bodies and for the hull templates that
// give their shapes' mass properties.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// 0.4 m r^2 on every axis.
Vector3f phyGetSphereInertia(FLOAT fMass, FLOAT fRadius);
// m/12 times the sum of the squares of the two other edges, per axis.
Vector3f phyGetBoxInertia(FLOAT fMass, FLOAT fSizeX, FLOAT fSizeY, FLOAT fSizeZ);
// The axis is Y: m r^2 / 2 about it, m (r^2/4 + h^2/12) about X and Z.
Vector3f phyGetCylinderInertia(FLOAT fMass, FLOAT fRadius, FLOAT fHeight);

}  // namespace DrovaneEngine
