// Collision queries: the ray state and its reset, the front-to-back walk of the grid with the
// per-hull filters, the box, range and triangle queries.
#include "collision/CollisionQueries.h"

#include <cmath>
#include <limits>

#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "collision/ColliderRegistry.h"
#include "collision/CollisionDeclarationUnits.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionGrid.h"
#include "collision/CollisionMeshSettings.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "collision/hulls/PrimitiveHull.h"
#include "models/CollisionHooks.h"
#include "startup/NativeCall.h"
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

// Lends the ray state above and the collision-mesh settings (collision/CollisionDeclarations.cpp)
// to the models' collision-mesh queries, which sit below collision.
struct CModelCollisionFill {
  CModelCollisionFill() {
    mdl_mchCollision.mch_pbUseCollisionMeshTree = &cld_bUseCollisionMeshTree;
    mdl_mchCollision.mch_pfRayRadius = &cld_fRayTestRadius;
    mdl_mchCollision.mch_pvHitNormal = &cld_vHitNormal;
    mdl_mchCollision.mch_piHitTriangle = &cld_iHitTriangleIndex;
    mdl_mchCollision.mch_ppmaHitMaterial = &cld_pmaHitMaterial;
    mdl_mchCollision.mch_avHitVertices = _cld_avVtx;
    mdl_mchCollision.mch_aiHitIndices = _cld_aiIdx;
    mdl_mchCollision.mch_pbRenderSplitPlanes = &cld_bRenderSplitPlanes;
    mdl_mchCollision.mch_pbRenderCollisionMeshFeatures = &cld_bRenderCollisionMeshFeatures;
    mdl_mchCollision.mch_pbRenderSingleCollisionMeshNode = &cld_bRenderSingleCollisionMeshNode;
    mdl_mchCollision.mch_piCollisionMeshNodeToRender = &cld_iCollisionMeshNodeToRender;
  }
};
const CModelCollisionFill _mcfFill;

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

// The running walk: its grid's arrays (they do not change while a walk runs, since a hull's ray
// test must not move hulls), the radius its cells are widened by (the query's own radius for
// the whole walk, so that a hull tested thin because its category refused the thick ray does not
// narrow the cells for the hulls after it) and the ray's origin and inverse direction in x and z.
struct CRayWalk {
  CCollisionGrid* rw_pcg = nullptr;
  const CGridNode* rw_agnd = nullptr;
  const CGridLink* rw_aglnk = nullptr;
  FLOAT rw_fRadius = 0.0f;
  FLOAT rw_afOrigin[2] = {0.0f, 0.0f};
  FLOAT rw_afInvDir[2] = {0.0f, 0.0f};
  BOOL rw_abThin[2] = {FALSE, FALSE};  // the axis along which the ray does not move
  INDEX rw_iFirstChild = 0;            // the quadrant the ray meets first
  // The grid's boxes by serial and the ray in 3D for the test against them: origin, inverse
  // direction (0 where the ray does not move along an axis) and the margin the boxes are
  // widened by (the walk's radius and the rounding of the ray's origin in the hull's test).
  const CGridHullBox* rw_aghb = nullptr;
  ULONG rw_ctBoxes = 0;
  FLOAT rw_afOrigin3[3] = {0.0f, 0.0f, 0.0f};
  FLOAT rw_afInvDir3[3] = {0.0f, 0.0f, 0.0f};
  BOOL rw_abStill3[3] = {FALSE, FALSE, FALSE};
  FLOAT rw_fBoxMargin = 0.0f;
};
CRayWalk _rw;

// TRUE when the ray cannot hit anything inside the box over the distances a hull's ray test
// accepts: the box grown by the walk's margin is missed, entered at or beyond the hit distance,
// or left before the least distance. A NaN in any of it rejects nothing.
inline BOOL RayMissesBox(const Box3f& box) {
  const FLOAT m = _rw.rw_fBoxMargin;
  const FLOAT afLo[3] = {box.x0 - m, box.y0 - m, box.z0 - m};
  const FLOAT afHi[3] = {box.x1 + m, box.y1 + m, box.z1 + m};
  FLOAT tEnter = -CLD_INF;
  FLOAT tExit = CLD_INF;
  for (INDEX i = 0; i < 3; i++) {
    const FLOAT o = _rw.rw_afOrigin3[i];
    if (_rw.rw_abStill3[i]) {
      if (o < afLo[i] || o > afHi[i]) {
        return TRUE;
      }
      continue;
    }
    FLOAT t0 = (afLo[i] - o) * _rw.rw_afInvDir3[i];
    FLOAT t1 = (afHi[i] - o) * _rw.rw_afInvDir3[i];
    if (_rw.rw_afInvDir3[i] < 0.0f) {
      const FLOAT f = t0;
      t0 = t1;
      t1 = f;
    }
    tEnter = t0 > tEnter ? t0 : tEnter;
    tExit = t1 < tExit ? t1 : tExit;
  }
  return tEnter > tExit || tEnter >= ray_fHitDistance || tExit < ray_fMinDistance - std::fabs(ray_fRayRadius);
}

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

// The walk from a node whose rectangle (widened by the walk's radius) the ray crosses over
// [fStart, fEnd]. A child shares two sides with its node, so its span is the node's cut by the
// two centre lines alone (widened the same way): that is the slab test of the grid's
// GetRayInterval on the child's rectangle, with the shared sides' work done once above. The
// root's sides lie on the world's border and set no bound: hulls outside the world square are
// clamped into the border cells, so a ray that runs outside the square must still reach them.
void WalkNode(INDEX iNode, const Box2f& rect, FLOAT fStart, FLOAT fEnd) {
  const CGridNode& gnd = _rw.rw_agnd[iNode];
  // The node's hulls are gathered and fetched ahead before they are tested, so that their
  // memory arrives together rather than one hull at a time.
  CHull* aphu[16];
  INDEX ctGathered = 0;
  for (INDEX il = gnd.gnd_iFirstLink; il != -1; il = _rw.rw_aglnk[il].glnk_iNextLink) {
    const CGridLink& lnk = _rw.rw_aglnk[il];
    CHull* phu = lnk.glnk_pHull;
    if (phu == nullptr) {
      continue;
    }
    // A primitive hull whose box the ray misses is passed without reading the hull: its own
    // test would find nothing there either.
    if (lnk.glnk_ulSerial < _rw.rw_ctBoxes) {
      const CGridHullBox& ghb = _rw.rw_aghb[lnk.glnk_ulSerial];
      if (ghb.ghb_phu == phu && RayMissesBox(ghb.ghb_box)) {
        continue;
      }
    }
    __builtin_prefetch(phu);
    __builtin_prefetch(&phu->hu_bHullTested);
    if (ctGathered == 16) {
      for (INDEX i = 0; i < ctGathered; i++) TestHull(aphu[i]);
      ctGathered = 0;
    }
    aphu[ctGathered++] = phu;
  }
  for (INDEX i = 0; i < ctGathered; i++) TestHull(aphu[i]);
  const FLOAT afCentre[2] = {(rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f};
  const FLOAT w = _rw.rw_fRadius;
  // Per axis, the bounds a low and a high child put on the span: the low child lies below the
  // centre + w, the high child above the centre - w.
  FLOAT afLoMin[2], afLoMax[2], afHiMin[2], afHiMax[2];
  BOOL abLoOut[2], abHiOut[2];
  for (INDEX i = 0; i < 2; i++) {
    const FLOAT o = _rw.rw_afOrigin[i];
    afLoMin[i] = afHiMin[i] = -CLD_INF;
    afLoMax[i] = afHiMax[i] = CLD_INF;
    abLoOut[i] = abHiOut[i] = FALSE;
    if (_rw.rw_abThin[i]) {
      abLoOut[i] = !(o <= afCentre[i] + w);
      abHiOut[i] = !(afCentre[i] - w <= o);
      continue;
    }
    const FLOAT tLo = (afCentre[i] + w - o) * _rw.rw_afInvDir[i];  // where the ray meets centre + w
    const FLOAT tHi = (afCentre[i] - w - o) * _rw.rw_afInvDir[i];  // and centre - w
    if (_rw.rw_afInvDir[i] > 0.0f) {
      afLoMax[i] = tLo;
      afHiMin[i] = tHi;
    } else {
      afLoMin[i] = tLo;
      afHiMax[i] = tHi;
    }
  }
  // The children's spans first (their nodes fetched ahead), then the walk into them front to
  // back, each with the hit distance as the children before it left it.
  INDEX aiChild[4];
  INDEX aj[4];
  FLOAT afS0[4], afS1[4];
  INDEX ctChildren = 0;
  for (INDEX k = 0; k < 4; k++) {
    const INDEX j = _rw.rw_iFirstChild ^ k;
    const INDEX iChild = gnd.gnd_aiChild[j];
    if (iChild == -1) {
      continue;
    }
    const INDEX ax = (j & 1) != 0 ? 1 : 0;  // 1: the high x half
    const INDEX az = (j & 2) != 0 ? 1 : 0;
    if ((ax ? abHiOut[0] : abLoOut[0]) || (az ? abHiOut[1] : abLoOut[1])) {
      continue;
    }
    FLOAT s0 = fStart;
    FLOAT s1 = fEnd;
    const FLOAT fMinX = ax ? afHiMin[0] : afLoMin[0], fMaxX = ax ? afHiMax[0] : afLoMax[0];
    const FLOAT fMinZ = az ? afHiMin[1] : afLoMin[1], fMaxZ = az ? afHiMax[1] : afLoMax[1];
    s0 = fMinX > s0 ? fMinX : s0;
    s0 = fMinZ > s0 ? fMinZ : s0;
    s1 = fMaxX < s1 ? fMaxX : s1;
    s1 = fMaxZ < s1 ? fMaxZ : s1;
    if (s0 <= s1 && s1 > ray_fMinDistance && s0 < ray_fHitDistance) {
      __builtin_prefetch(&_rw.rw_agnd[iChild]);
      aiChild[ctChildren] = iChild;
      aj[ctChildren] = j;
      afS0[ctChildren] = s0;
      afS1[ctChildren] = s1;
      ctChildren++;
    }
  }
  for (INDEX k = 0; k < ctChildren; k++) {
    if (!(afS1[k] > ray_fMinDistance && afS0[k] < ray_fHitDistance)) {
      continue;  // a hit in an earlier child lies before this one
    }
    const INDEX j = aj[k];
    const BOOL bHiX = (j & 1) != 0;
    const BOOL bHiZ = (j & 2) != 0;
    const FLOAT cx = afCentre[0], cz = afCentre[1];
    const Box2f rectChild{bHiX ? cx : rect.x0, bHiZ ? cz : rect.y0, bHiX ? rect.x1 : cx, bHiZ ? rect.y1 : cz};
    WalkNode(aiChild[k], rectChild, afS0[k], afS1[k]);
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
  if (pcd == nullptr || _rw.rw_pcg != nullptr) {
    return 0;  // no world, or a nested query (a hull's ray test must not start one)
  }
  CCollisionGrid* pcg = pcd->cd_pcgCollisionGrid;
  if (pcg->cgd_agndNodes.Count() > 0) {
    // Ends the walk on every way out, exceptions included.
    struct CWalkScope {
      explicit CWalkScope(CCollisionGrid* pcg) { _rw.rw_pcg = pcg; }
      ~CWalkScope() { _rw.rw_pcg = nullptr; }
      CWalkScope(const CWalkScope&) = delete;
      CWalkScope& operator=(const CWalkScope&) = delete;
    } ws(pcg);
    _rw.rw_agnd = &pcg->cgd_agndNodes[0];
    _rw.rw_aglnk = pcg->cgd_aglnkLinks.Count() > 0 ? &pcg->cgd_aglnkLinks[0] : nullptr;
    const FLOAT fR = std::fabs(rayGetRayRadius());
    _rw.rw_fRadius = fR > CLD_THIN_RAY && std::isfinite(fR) ? fR : 0.0f;
    const FLOAT afDir[2] = {ray_ray.dir.x, ray_ray.dir.z};
    _rw.rw_afOrigin[0] = ray_ray.pos.x;
    _rw.rw_afOrigin[1] = ray_ray.pos.z;
    for (INDEX i = 0; i < 2; i++) {
      _rw.rw_abThin[i] = !(std::fabs(afDir[i]) >= CLD_THIN_RAY);  // NaN counts as not moving
      _rw.rw_afInvDir[i] = _rw.rw_abThin[i] ? 0.0f : 1.0f / afDir[i];
    }
    _rw.rw_aghb = pcg->cgd_aghbBoxes.Count() > 0 ? &pcg->cgd_aghbBoxes[0] : nullptr;
    _rw.rw_ctBoxes = ULONG(pcg->cgd_aghbBoxes.Count());
    const FLOAT afDir3[3] = {ray_ray.dir.x, ray_ray.dir.y, ray_ray.dir.z};
    const FLOAT afPos3[3] = {ray_ray.pos.x, ray_ray.pos.y, ray_ray.pos.z};
    FLOAT fOriginMax = 0.0f;
    for (INDEX i = 0; i < 3; i++) {
      _rw.rw_afOrigin3[i] = afPos3[i];
      _rw.rw_abStill3[i] = afDir3[i] == 0.0f;
      _rw.rw_afInvDir3[i] = _rw.rw_abStill3[i] ? 0.0f : 1.0f / afDir3[i];
      fOriginMax = std::fabs(afPos3[i]) > fOriginMax ? std::fabs(afPos3[i]) : fOriginMax;
    }
    // The hull's test takes the ray's origin relative to the hull in single precision: the
    // margin covers that rounding many times over. A ray that is not finite tests every hull.
    _rw.rw_fBoxMargin = _rw.rw_fRadius + 1e-4f * fOriginMax;
    if (!std::isfinite(_rw.rw_fBoxMargin) || !std::isfinite(afDir3[0] + afDir3[1] + afDir3[2])) {
      _rw.rw_ctBoxes = 0;
    }
    // Front to back: the quadrant on the ray's near side first (sz x 2 + sx), then the others
    // by XOR.
    _rw.rw_iFirstChild = (ray_ray.dir.z < 0.0f ? 2 : 0) + (ray_ray.dir.x < 0.0f ? 1 : 0);
    WalkNode(0, pcg->GetWorldBox(), 0.0f, MTH_NOLIMIT);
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
