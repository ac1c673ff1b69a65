// The mesh colliders: spheres, boxes, capsules and cylinders against the collision mesh of a
// model hull. Each gathers the triangles near the primitive, makes face, edge and vertex
// contacts, keeps only those on the mesh feature that owns them (a smooth surface of many
// triangles gives contacts at the primitive's own corners and on marked edges and corners) and
// emits them with the normal pointing from the primitive toward the mesh.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

class CHull;

// One mesh-collider call keeps at most this many contacts; the triangles after that are skipped
// (with one guard breach), so a large primitive over a dense mesh cannot take all memory.
constexpr INDEX CLD_MAX_MESH_CONTACTS = 65536;

// Each collider does nothing when the model has no usable collision mesh, when a placement or
// size is not a usable number, or when the primitive is not of its type. Triangles with a zero
// normal or corners that are not finite are skipped.
void cldCollideSphereMesh(CHull* phuSphere, CHull* phuModel);
// The box's sizes are taken as absolute values, as the pair colliders take them.
void cldCollideBoxMesh(CHull* phuBox, CHull* phuModel);
void cldCollideCapsuleMesh(CHull* phuCapsule, CHull* phuModel);
// The cylinder's sizes are taken as absolute values; its cap rests on the octagon inscribed in
// the cap circle.
void cldCollideCylinderMesh(CHull* phuCylinder, CHull* phuModel);

}  // namespace DrovaneEngine
