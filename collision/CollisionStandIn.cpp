// Do-nothing stand-ins for the start-up calls into collision, until that code exists.
#include "collision/CollisionStandIn.h"

#include "Core/MetaDeclare.h"
#include "collision/CollisionDeclarationUnits.h"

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
void mdDeclareDummyHull() {}
void mdDeclareFluidHull() {}
void mdDeclareForceFieldHull() {}
void mdDeclareHull() {}
void mdDeclareModelHull() {}
void mdDeclarePrimitiveHull() {}
void mdDeclareCollisionMeshSettings() {}

}  // namespace DrovaneEngine
