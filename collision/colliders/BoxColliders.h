// The box and capsule pair colliders: box-box (fifteen separating axes, a face clip or a pair of
// crossing edges), capsule-capsule, capsule-sphere and capsule-box. Normals point from the
// routine's first hull toward its second.
#pragma once

namespace DrovaneEngine {

class CPrimitiveHull;

void cldCollideBoxBox(CPrimitiveHull* phuA, CPrimitiveHull* phuB);
// Two parallel capsules side by side make one contact; crossing capsules up to two.
void cldCollideCapsuleCapsule(CPrimitiveHull* phuA, CPrimitiveHull* phuB);
// A sphere centred on the capsule's axis segment takes the capsule's local X as normal.
void cldCollideCapsuleSphere(CPrimitiveHull* phuCapsule, CPrimitiveHull* phuSphere);
// Only capsule ends inside the box make contacts; a segment the box's faces clip away entirely
// makes one contact at its point nearest the box.
void cldCollideCapsuleBox(CPrimitiveHull* phuCapsule, CPrimitiveHull* phuBox);

}  // namespace DrovaneEngine
