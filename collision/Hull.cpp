// The hull base: the defaults its subclasses inherit.
#include "collision/Hull.h"

namespace DrovaneEngine {

void CHull::GetTrianglesNearBox(const Matrix34f&, const Box3f&, CStaticStackArray<Vector3f>&) {}

Box3f CHull::GetRelBoundingBox() { return Box3f{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f}; }

}  // namespace DrovaneEngine
