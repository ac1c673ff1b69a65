// Collision queries: the ray state and its reset, the front-to-back walk of the grid with the
// per-hull filters, the box, range and triangle queries.
#include "collision/CollisionQueries.h"

#include <cmath>
#include <limits>

#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionGrid.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "collision/hulls/PrimitiveHull.h"
#include "scriptabi/NativeCall.h"
#include "world/entities/RayQueries.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

IDENT cld_idRayCategory = _st_idInvalid;
IDENT cld_idThickRayCategory = _st_idInvalid;
BOOL cld_bRayTestsFluids = 0;
FLOAT cld_fRayTestRadius = 0.0f;
CMaterialAttributes* cld_pmaHitMaterial = nullptr;
CHull* cld_phuHitHull = nullptr;
CHull* cld_phuSkipHull = nullptr;
CEntity* cld_penAvatar = nullptr;
CMechanism* cld_pmchAvatarMechanism = nullptr;
Vector3f cld_vHitNormal = {0.0f, 1.0f, 0.0f};
SLONG cld_iHitTriangleIndex = -1;
Vector3f _cld_avVtx[3] = {};
SLONG _cld_aiIdx[3] = {-1, -1, -1};
CDynamicContainer<CHull> cld_chuTestedHulls;

namespace {

// Resets the collision ray state at the next rayInit.
class CCollisionRayCleanup : public CRayCleanup {
 public:
  void Cleanup() override { cldResetRayState(); }
};
CCollisionRayCleanup _rcCollisionRay;

void RegisterCleanup() {
  if (!_rcCollisionRay.rc_lnNode.IsLinked()) {
    rayAddCleanup(&_rcCollisionRay);
  }
}

void ResetForTests() {
  if (_rcCollisionRay.rc_lnNode.IsLinked()) {
    _rcCollisionRay.rc_lnNode.Remove();
  }
  cldResetRayState();
  cld_chuTestedHulls.Clear();
}
CResetHook _rhCollisionQueries(&ResetForTests);

constexpr FLOAT CLD_THIN_RAY = 0.00001f;
constexpr FLOAT CLD_INF = std::numeric_limits<FLOAT>::infinity();

// The running walk's grid and the radius its cells are widened by: the query's own radius for
// the whole walk, so that a hull tested thin (its category refused the thick ray) does not
// narrow the cells for the hulls after it.
CCollisionGrid* _pcgWalk = nullptr;
FLOAT _fWalkRadius = 0.0f;

// One linked hull of a visited node: the filters, the mark and its own ray test.
void TestHull(CHull* phu) {
  if (phu == nullptr || phu->hu_bHullTested) {
    return;
  }
  if ((cld_penAvatar != nullptr && phu->as_penOwner == cld_penAvatar) || phu == cld_phuSkipHull) {
    return;
  }
  if (cld_pmchAvatarMechanism != nullptr && phu->hu_pmchMechanism != nullptr) {
    if (cld_pmchAvatarMechanism == phu->hu_pmchMechanism) {
      return;
    }
    if (cld_cphPhysics.cph_pfnIsIgnored != nullptr &&
        cld_cphPhysics.cph_pfnIsIgnored(cld_pmchAvatarMechanism, phu->hu_pmchMechanism)) {
      return;
    }
  }
  auto Refused = [](IDENT idRay, IDENT idHull) {
    cldComputePairFlags(idRay, idHull);
    return ((cld_ulPairFlagsFirst | cld_ulPairFlagsSecond) & (HCF_IGNORE | HCF_PASS)) != 0;
  };
  cld_fRayTestRadius = 0.0f;
  const FLOAT fR = rayGetRayRadius();
  if (!(std::fabs(fR) > CLD_THIN_RAY)) {
    if (Refused(cld_idRayCategory, phu->hu_idCategory)) {
      return;
    }
  } else if (!Refused(cld_idThickRayCategory, phu->hu_idCategory)) {
    cld_fRayTestRadius = fR;
  } else if (Refused(cld_idRayCategory, phu->hu_idCategory)) {
    return;  // refused both ways; otherwise tested as a thin ray
  }
  cld_chuTestedHulls.Add(phu);
  phu->hu_bHullTested = 1;
  if (phu->CheckRay()) {
    cld_phuHitHull = phu;
  }
}

// The ray's span in x and z inside a rectangle whose sides on the world's border reach out to
// infinity: hulls outside the world square are clamped into the border cells, so a ray that
// runs outside the square must still reach those cells.
Box1f RayInterval(const Box2f& rect, const BOOL abOpen[4]) {
  const Vector3f& o = ray_ray.pos;
  const Vector3f& d = ray_ray.dir;
  if (!abOpen[0] && !abOpen[1] && !abOpen[2] && !abOpen[3]) {
    return CCollisionGrid::GetRayInterval(rect, o, d);
  }
  FLOAT fStart = 0.0f;
  FLOAT fEnd = MTH_NOLIMIT;
  const FLOAT afLo[2] = {abOpen[0] ? -CLD_INF : rect.x0, abOpen[1] ? -CLD_INF : rect.y0};
  const FLOAT afHi[2] = {abOpen[2] ? CLD_INF : rect.x1, abOpen[3] ? CLD_INF : rect.y1};
  const FLOAT afO[2] = {o.x, o.z};
  const FLOAT afD[2] = {d.x, d.z};
  for (INDEX i = 0; i < 2; i++) {
    if (std::fabs(afD[i]) < CLD_THIN_RAY) {
      if (!(afLo[i] <= afO[i] && afO[i] <= afHi[i])) {
        return Box1f::Empty();
      }
      continue;
    }
    FLOAT fNear = (afLo[i] - afO[i]) / afD[i];
    FLOAT fFar = (afHi[i] - afO[i]) / afD[i];
    if (fNear > fFar) {
      const FLOAT f = fNear;
      fNear = fFar;
      fFar = f;
    }
    if (!(fEnd >= fNear && fStart <= fFar)) {
      return Box1f::Empty();
    }
    fStart = fNear > fStart ? fNear : fStart;
    fEnd = fFar < fEnd ? fFar : fEnd;
  }
  return Box1f{fStart, fEnd};
}

// abOpen: the node's sides (x0, z0, x1, z1) that lie on the world's border.
void WalkNode(INDEX iNode, const Box2f& rect, const BOOL abOpen[4]) {
  CCollisionGrid& cg = *_pcgWalk;
  for (INDEX il = cg.cgd_agndNodes[iNode].gnd_iFirstLink; il != -1; il = cg.cgd_aglnkLinks[il].glnk_iNextLink) {
    TestHull(cg.cgd_aglnkLinks[il].glnk_pHull);
  }
  const INDEX sx = ray_ray.dir.x < 0.0f ? 1 : 0;
  const INDEX sz = ray_ray.dir.z < 0.0f ? 1 : 0;
  const FLOAT cx = (rect.x0 + rect.x1) * 0.5f;
  const FLOAT cz = (rect.y0 + rect.y1) * 0.5f;
  for (INDEX i = 0; i < 4; i++) {
    const INDEX j = (sz * 2 + sx) ^ i;
    const INDEX iChild = cg.cgd_agndNodes[iNode].gnd_aiChild[j];
    if (iChild == -1) {
      continue;
    }
    const BOOL bHiX = (j & 1) != 0;
    const BOOL bHiZ = (j & 2) != 0;
    const Box2f rectChild{bHiX ? cx : rect.x0, bHiZ ? cz : rect.y0, bHiX ? rect.x1 : cx, bHiZ ? rect.y1 : cz};
    const BOOL abChildOpen[4] = {!bHiX && abOpen[0], !bHiZ && abOpen[1], bHiX && abOpen[2], bHiZ && abOpen[3]};
    const FLOAT w = _fWalkRadius;
    const Box2f rectTest{rectChild.x0 - w, rectChild.y0 - w, rectChild.x1 + w, rectChild.y1 + w};
    const Box1f bx = RayInterval(rectTest, abChildOpen);
    if (bx.x1 > ray_fMinDistance && bx.x0 < ray_fHitDistance) {
      WalkNode(iChild, rectChild, abChildOpen);
    }
  }
}

CCollisionDomain* CurrentDomain() {
  CWorld* pwo = wldGetCurrent();
  return pwo != nullptr ? pwo->wo_pcdCollision : nullptr;
}

}  // namespace

void cldResetRayState() {
  cld_idRayCategory = _st_idInvalid;
  cld_idThickRayCategory = _st_idInvalid;
  cld_bRayTestsFluids = 0;
  cld_fRayTestRadius = 0.0f;
  cld_pmaHitMaterial = nullptr;
  cld_phuHitHull = nullptr;
  cld_phuSkipHull = nullptr;
  cld_penAvatar = nullptr;
  cld_pmchAvatarMechanism = nullptr;
  cld_vHitNormal = Vector3f{0.0f, 1.0f, 0.0f};
  cld_iHitTriangleIndex = -1;
}

// The setters register the reset too, so that a query which sets them and never casts does not
// leave them to the next one.
void cldSetAvatar(CEntity* pen) {
  RegisterCleanup();
  cld_penAvatar = pen;
}
void cldSetAvatarMechanism(CMechanism* pmch) {
  RegisterCleanup();
  cld_pmchAvatarMechanism = pmch;
}
void cldSetRayCategory(IDENT idCategory) {
  RegisterCleanup();
  cld_idRayCategory = idCategory;
  if (cld_idThickRayCategory == _st_idInvalid) {
    cld_idThickRayCategory = idCategory;
  }
}
void cldSetThickRayCategory(IDENT idCategory) {
  RegisterCleanup();
  cld_idThickRayCategory = idCategory;
}
void cldSetRayTestsFluids(BOOL b) {
  RegisterCleanup();
  cld_bRayTestsFluids = b;
}
BOOL cldGetRayTestsFluids() { return cld_bRayTestsFluids; }
CHull* cldGetHitAspect() { return cld_phuHitHull; }
Vector3f cldGetHitNormal() { return cld_vHitNormal; }
SLONG cldGetHitTriangleIndex() { return cld_iHitTriangleIndex; }
CMaterialAttributes* cldGetHitMaterial() { return cld_pmaHitMaterial; }

BOOL cldCheckRay() {
  CProfileSample ps("cldCheckRay()");
  RegisterCleanup();
  return cldCastRay();
}

BOOL cldContinueRay() {
  cld_phuSkipHull = cld_phuHitHull;
  cld_pmaHitMaterial = nullptr;
  cld_phuHitHull = nullptr;
  cld_vHitNormal = Vector3f{0.0f, 1.0f, 0.0f};
  rayContinue();
  return cldCastRay();
}

BOOL cldCastRay() {
  CCollisionDomain* pcd = CurrentDomain();
  if (pcd == nullptr || _pcgWalk != nullptr) {
    return 0;  // no world, or a nested query (a hull's ray test must not start one)
  }
  CCollisionGrid* pcg = pcd->cd_pcgCollisionGrid;
  if (pcg->cgd_agndNodes.Count() > 0) {
    // Ends the walk on every way out, exceptions included.
    struct CWalkScope {
      explicit CWalkScope(CCollisionGrid* pcg) { _pcgWalk = pcg; }
      ~CWalkScope() { _pcgWalk = nullptr; }
      CWalkScope(const CWalkScope&) = delete;
      CWalkScope& operator=(const CWalkScope&) = delete;
    } ws(pcg);
    const FLOAT fR = std::fabs(rayGetRayRadius());
    _fWalkRadius = fR > CLD_THIN_RAY && std::isfinite(fR) ? fR : 0.0f;
    const BOOL abOpen[4] = {TRUE, TRUE, TRUE, TRUE};
    WalkNode(0, pcg->GetWorldBox(), abOpen);
  }
  for (INDEX i = 0; i < cld_chuTestedHulls.Count(); i++) {
    cld_chuTestedHulls[i]->hu_bHullTested = 0;
  }
  cld_chuTestedHulls.Clear();
  if (cld_phuHitHull == nullptr) {
    return 0;
  }
  if (ray_fHitDistance < 0.0f) {
    ray_fHitDistance = 0.0f;  // the ray started inside the hull
  }
  return 1;
}

void cldGetHullsInBox(CDynamicContainer<CHull>& dcResult, const Box3f& box) {
  CCollisionDomain* pcd = CurrentDomain();
  if (pcd != nullptr && pcd->cd_pcgCollisionGrid != nullptr) {
    pcd->cd_pcgCollisionGrid->GetHullsNearBox(dcResult, box);
  }
}

void renGetTrianglesNearBox(const Matrix34f& mPlacement, const Box3f& box, CStaticStackArray<Vector3f>& avTriangles) {
  static CDynamicContainer<CHull> _dcHulls;
  cldGetHullsInBox(_dcHulls, mthTransformBoxM34f(mPlacement, box));
  for (INDEX i = 0; i < _dcHulls.Count(); i++) {
    _dcHulls[i]->GetTrianglesNearBox(mPlacement, box, avTriangles);
  }
  _dcHulls.PopAll();
}

void CCollisionDomain::GetHullsInRange(const Vector3f& vCentre, FLOAT fRange, CDynamicContainer<CHull>& dcResult) {
  cldRegisterAllColliders();
  cld_bDoNotGenerateContacts = 1;
  CPrimitiveHull* phuRange = new CPrimitiveHull;
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_SPHERE;
  pd.pd_fSizeX = 2.0f * fRange;
  pd.pd_fSizeY = pd.pd_fSizeZ = 0.0f;
  phuRange->SetPrimitive(pd);
  phuRange->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), vCentre});
  phuRange->hu_pcdDomain = this;  // this domain, whatever world is current
  phuRange->Initialize();
  phuRange->Activate();
  const INDEX ctBefore = dcResult.Count();
  cd_pcgCollisionGrid->GetHullNeighbours(dcResult, phuRange);
  for (INDEX i = ctBefore; i < dcResult.Count(); i++) {
    if (dcResult[i] == phuRange) {
      dcResult.RemoveAt(i);
      break;
    }
  }
  cld_bHullsIntersect = 0;
  for (INDEX i = ctBefore; i < dcResult.Count();) {
    CHull* phu = dcResult[i];
    cldSetCurrentPair(phu, phuRange);
    cldInvokeCollider(phu, phuRange);
    if (cld_bHullsIntersect) {
      cld_bHullsIntersect = 0;
      i++;
    } else {
      dcResult.RemoveKeepOrder(phu);
    }
  }
  cld_bDoNotGenerateContacts = 0;
  delete phuRange;
}

void cldGetHullsInRange(const Vector3f& vCentre, FLOAT fRange, CDynamicContainer<CHull>& dcResult) {
  CCollisionDomain* pcd = CurrentDomain();
  if (pcd != nullptr) {
    pcd->GetHullsInRange(vCentre, fRange, dcResult);
  }
}

void mdDeclareCollisionQueries() {
  if (mdFindDataByName("cldCheckRay") != nullptr) {
    return;  // a second start-up in the same process
  }
  // The world's ray record, so that a script can set up the query it casts.
  MD_FUNCTION(rayInit, "void", {}, 0, 0, "", vmNativeStubAddress<&rayInit>());
  MD_FUNCTION(raySetRay, "void", {{"Ray3f", "ray"}}, 0, 0, "", vmNativeStubAddress<&raySetRay>());
  MD_FUNCTION(raySetMaxDistance, "void", {{"FLOAT", "fDistance"}}, 0, 0, "", vmNativeStubAddress<&raySetMaxDistance>());
  MD_FUNCTION(raySetRayRadius, "void", {{"FLOAT", "fRadius"}}, 0, 0, "", vmNativeStubAddress<&raySetRayRadius>());
  MD_FUNCTION(rayGetHitDistance, "FLOAT", {}, 0, 0, "", vmNativeStubAddress<&rayGetHitDistance>());
  MD_FUNCTION(rayGetHitPosition, "Vector3f", {}, 0, 0, "", vmNativeStubAddress<&rayGetHitPosition>());
  MD_FUNCTION(cldSetAvatar, "void", {{"CEntity*", "penAvatar"}}, 0, 0, "", vmNativeStubAddress<&cldSetAvatar>());
  MD_FUNCTION(cldSetRayCategory, "void", {{"IDENT", "idCategory"}}, 0, 0, "",
              vmNativeStubAddress<&cldSetRayCategory>());
  MD_FUNCTION(cldSetThickRayCategory, "void", {{"IDENT", "idCategory"}}, 0, 0, "",
              vmNativeStubAddress<&cldSetThickRayCategory>());
  MD_FUNCTION(cldSetRayTestsFluids, "void", {{"BOOL", "bTestsFluids"}}, 0, 0, "",
              vmNativeStubAddress<&cldSetRayTestsFluids>());
  MD_FUNCTION(cldGetRayTestsFluids, "BOOL", {}, 0, 0, "", vmNativeStubAddress<&cldGetRayTestsFluids>());
  MD_FUNCTION(cldCheckRay, "BOOL", {}, 0, 0, "", vmNativeStubAddress<&cldCheckRay>());
  MD_FUNCTION(cldContinueRay, "BOOL", {}, 0, 0, "", vmNativeStubAddress<&cldContinueRay>());
  MD_FUNCTION(cldGetHitAspect, "CAspect*", {}, 0, 0, "", vmNativeStubAddress<&cldGetHitAspect>());
  MD_FUNCTION(cldGetHitNormal, "Vector3f", {}, 0, 0, "", vmNativeStubAddress<&cldGetHitNormal>());
  MD_FUNCTION(cldGetHitTriangleIndex, "SLONG", {}, 0, 0, "", vmNativeStubAddress<&cldGetHitTriangleIndex>());
}

}  // namespace DrovaneEngine
