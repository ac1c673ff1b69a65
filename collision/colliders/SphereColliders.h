// The primitive colliders: the dispatch by the two primitive types and the shape routines of
// spheres against spheres, boxes and cylinders. Each emits at most one contact, with the
// normal pointing from its first hull toward its second.
#pragma once

namespace DrovaneEngine {

class CHull;
class CPrimitiveHull;

// The collider of two primitive hulls: the shape routine of their types, in the order it takes
// them. Cones, ellipsoids, unknown types and primitives with sizes no collider can use (not
// numbers, or far too large) do nothing.
void cldCollidePrimitivePrimitive(CHull* phuA, CHull* phuB);
// The collider of a primitive and a model hull: the mesh collider of the primitive's type
// (MeshColliders.h) when the model has a usable collision mesh.
void cldCollidePrimitiveModel(CHull* phuPrimitive, CHull* phuModel);
// The collider of a primitive and a dummy hull: nothing collides with a dummy.
void cldCollidePrimitiveDummy(CHull* phuPrimitive, CHull* phuDummy);

void cldCollideSphereSphere(CPrimitiveHull* phuA, CPrimitiveHull* phuB);
void cldCollideSphereBox(CPrimitiveHull* phuSphere, CPrimitiveHull* phuBox);
// A centre exactly on a cap plane takes the cap's case, so a ball resting on a cap is held.
void cldCollideCylinderSphere(CPrimitiveHull* phuCylinder, CPrimitiveHull* phuSphere);

}  // namespace DrovaneEngine
