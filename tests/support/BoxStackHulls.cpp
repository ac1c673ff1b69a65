// The hull side of the box stack: it includes collision's hull headers but not the bodies'.
#include "Core/MetaDeclare.h"
#include "collision/CollisionDeclarationUnits.h"
#include "collision/hulls/PrimitiveHull.h"
#include "tests/support/BoxStack.h"

namespace DrovaneEngine {
void mdDeclareMaterials();
}  // namespace DrovaneEngine

namespace tstsupport {

void tstDeclareHullTypes() {
  // A declarer called again returns at once.
  mdDeclareCollisionDomain();
  mdDeclareCollisionGrid();
  mdDeclareHull();
  mdDeclareMaterials();
  mdDeclarePrimitiveHull();
}

CHull* tstNewBoxHull(FLOAT x, FLOAT y, FLOAT z, const QuatVect& qv) {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = x;
  pd.pd_fSizeY = y;
  pd.pd_fSizeZ = z;
  CPrimitiveHull* phu = new CPrimitiveHull;
  phu->SetPrimitive(pd);
  phu->SetAbsPlacement(qv);
  return phu;
}

void tstAttachHull(CHull* phu, CAspect* pasParent, CBody* pbo) {
  if (pasParent != nullptr) phu->SetParent(pasParent);
  phu->SetBody(pbo);
  phu->Initialize();
  if (pbo != nullptr) phu->Activate();
}

void tstDeleteHull(CHull* phu) { delete phu; }

}  // namespace tstsupport
