// Fills the joint renderable's hook record (renderer/renderables/JointRenderable.h): the
// renderer lies below physics and reaches joint templates only through it.
#include "physics/Joint.h"
#include "renderer/renderables/JointRenderable.h"

namespace DrovaneEngine {

namespace {
CDataType* DataTypeOf(const CJointTemplate* pjt) { return pjt != nullptr ? pjt->mdGetDataType() : nullptr; }
void RenderJoint(CJointTemplate* pjt, const QuatVect& qvPlacement, ULONG colJoint) {
  if (pjt != nullptr) pjt->RenderJoint(qvPlacement, colJoint);
}
struct CPhysicsJointHooksFill {
  CPhysicsJointHooksFill() {
    ren_jrhJoints.jrh_pfnDataTypeOf = &DataTypeOf;
    ren_jrhJoints.jrh_pfnRenderJoint = &RenderJoint;
  }
};
const CPhysicsJointHooksFill _pjhfFill;
}  // namespace

}  // namespace DrovaneEngine
