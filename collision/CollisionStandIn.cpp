// Do-nothing stand-ins for the start-up calls into collision, until that code exists.
#include "collision/CollisionStandIn.h"

#include "Core/MetaDeclare.h"
#include "models/CollisionHooks.h"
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
void mdDeclareDummyHull() {}
void mdDeclareFluidHull() {}
void mdDeclareForceFieldHull() {}
void mdDeclareHull() {}
void mdDeclareModelHull() {}
void mdDeclarePrimitiveHull() {}
void mdDeclareCollisionMeshSettings() {}

BOOL cld_bUseCollisionMeshTree = TRUE;
BOOL cld_bRenderSplitPlanes = FALSE;
BOOL cld_bRenderCollisionMeshFeatures = FALSE;
BOOL cld_bRenderSingleCollisionMeshNode = FALSE;
INDEX cld_iCollisionMeshNodeToRender = 0;
FLOAT _cld_fRayRadius = 0.0f;
Vector3f _cld_vHitNormal{0.0f, 0.0f, 0.0f};
SLONG _cld_iHitTriangle = -1;
CMaterialAttributes* _cld_pmaHitMaterial = nullptr;
Vector3f _cld_avVtx[3] = {};
SLONG _cld_aiIdx[3] = {};
Vector3f cldGetHitNormal() { return _cld_vHitNormal; }
SLONG cldGetHitTriangleIndex() { return _cld_iHitTriangle; }
CMaterialAttributes* cldGetHitMaterial() { return _cld_pmaHitMaterial; }

namespace {
// Lends the state above to the models' collision queries.
struct CModelCollisionFill {
  CModelCollisionFill() {
    mdl_mchCollision.mch_pbUseCollisionMeshTree = &cld_bUseCollisionMeshTree;
    mdl_mchCollision.mch_pfRayRadius = &_cld_fRayRadius;
    mdl_mchCollision.mch_pvHitNormal = &_cld_vHitNormal;
    mdl_mchCollision.mch_piHitTriangle = &_cld_iHitTriangle;
    mdl_mchCollision.mch_ppmaHitMaterial = &_cld_pmaHitMaterial;
    mdl_mchCollision.mch_avHitVertices = _cld_avVtx;
    mdl_mchCollision.mch_aiHitIndices = _cld_aiIdx;
    mdl_mchCollision.mch_pbRenderSplitPlanes = &cld_bRenderSplitPlanes;
    mdl_mchCollision.mch_pbRenderCollisionMeshFeatures = &cld_bRenderCollisionMeshFeatures;
    mdl_mchCollision.mch_pbRenderSingleCollisionMeshNode = &cld_bRenderSingleCollisionMeshNode;
    mdl_mchCollision.mch_piCollisionMeshNodeToRender = &cld_iCollisionMeshNodeToRender;
  }
};
const CModelCollisionFill _mcfFill;
}  // namespace

}  // namespace DrovaneEngine
