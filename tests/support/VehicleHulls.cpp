// The hulls of the four-wheel chassis scene: primitive hulls in the current world's domain.
#include "collision/CollisionDeclarationUnits.h"
#include "collision/hulls/PrimitiveHull.h"

namespace phytest {

using namespace DrovaneEngine;

CHull* vsNewPrimitiveHull(const CPrimitiveDesc& pd, const QuatVect& qv, CBody* pbo, CAspect* pasBody) {
  CPrimitiveHull* phu = new CPrimitiveHull;
  phu->SetPrimitive(pd);
  phu->SetAbsPlacement(qv);
  if (pasBody != nullptr) phu->SetParent(pasBody);
  if (pbo != nullptr) phu->SetBody(pbo);
  phu->Initialize();
  if (pbo != nullptr) phu->Activate();
  return phu;
}

void vsDeleteHull(CHull* phu) { delete phu; }

void vsDeclareHulls() {
  mdDeclareHull();
  mdDeclarePrimitiveHull();
}

}  // namespace phytest
