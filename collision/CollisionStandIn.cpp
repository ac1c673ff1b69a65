// Do-nothing stand-ins for the start-up calls into collision, until that code exists.
#include "collision/CollisionStandIn.h"

#include "Core/MetaDeclare.h"
#include "collision/Hull.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareCollisionDomain() {
  if (CCollisionDomain::md_pdtDataType != nullptr && CCollisionDomain::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CCollisionDomain, "CCollisionDomain", 1, "", 0);
  MD_END_CLASS();
}
void mdDeclareCollisionGrid() {
  if (CCollisionGrid::md_pdtDataType != nullptr && CCollisionGrid::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CCollisionGrid, "CCollisionGrid", 1, "", 0);
  MD_END_CLASS();
}
void mdDeclareFluidHull() {}
void mdDeclareForceFieldHull() {}
// The hull bases as far as the hull kinds' declarations need them; their members come with the
// hull's own declarations.
void mdDeclareHull() {
  if (CHull::md_pdtDataType != nullptr && CHull::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CHull, "CHull", 1, "CAspect", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CHullTemplate, "CHullTemplate", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();
}
void mdDeclareCollisionMeshSettings() {}

}  // namespace DrovaneEngine
