// The joint base: linking into the bodies' joint lists, initialization at a placement, the
// checked row count, warm-start bookkeeping, the template's editor defaults and declarations.
#include "physics/Joint.h"

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/Handles.h"
#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Shape.h"
#include "physics/Body.h"
#include "physics/PhysicsScript.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "startup/Engine.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

namespace {

// Longest joint list a repair walk follows before it calls the list damaged.
constexpr INDEX MAX_LIST_WALK = 1 << 20;

// The walk follows the links that belong to this body and ends at a joint that does not name it.
// The cap makes a list that loops back on itself end as not found.
BOOL IsListedIn(const CJoint* pjo, CBody* pbo) {
  INDEX ct = 0;
  for (CJoint* p = pbo->bo_pjoFirst; p != nullptr && ct < MAX_LIST_WALK; p = p->GetNextInBody(pbo), ct++) {
    if (p == pjo) return TRUE;
  }
  return FALSE;
}

}  // namespace

void CJoint::OnSetPlacement(const QuatVect&, const QuatVect&) {}

void CJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = QuatVect::Identity();
  qvInDst = QuatVect::Identity();
}

void CJoint::Unlink() {
  if (jo_pboSrc == nullptr && jo_pboDst == nullptr) {
    return;
  }
  // Waking comes first because UnlinkInternal clears the body pointers that ActivateBodies needs.
  ActivateBodies();
  UnlinkInternal();
}

// While a read's ends are unchecked the body pointers may not be followed, so the joint dies
// without touching any list. The derived part is already gone here, so the base Unlink is named
// outright.
CJoint::~CJoint() {
  if (jo_bEndsChecked) {
    CJoint::Unlink();
  }
  hvDismissPointer(this);  // the physics step's queued callbacks find the joint gone
}

QuatVect CJoint::GetPosInSrc() { return QuatVect::Identity(); }

void CJoint::RenderJoint() {}

void CJoint::SetDesiredPosition(const QuatVect&) {}

void CJoint::ActivateBodiesIfNeeded() {}

void CJoint::StoreJointSolutions(CVector&, SLONG) {}

void CJoint::RestoreJointSolutions(CVector&, SLONG) {}

// Can be used again on a linked joint: it leaves the old lists first, since Link would overwrite
// the next pointers those lists still run through. The enabled flag is set last because unlinking
// clears it.
void CJoint::Initialize(CEntity* penOwner, CBody* pboSrc, CBody* pboDst, const QuatVect& qvPlacement) {
  jo_penOwner = penOwner;
  Unlink();
  Link(pboSrc, pboDst);
  const QuatVect qvSrc = pboSrc != nullptr ? pboSrc->as_qvAbsPlacement : QuatVect::Identity();
  const QuatVect qvDst = pboDst != nullptr ? pboDst->as_qvAbsPlacement : QuatVect::Identity();
  // Expresses the one world placement in each body's own frame. Without rotations, a source at x =
  // 2 and a joint at x = 5 give 3 in the source, and 5 at the destination end when that is the
  // world.
  OnSetPlacement(Inverse(qvSrc) * qvPlacement, Inverse(qvDst) * qvPlacement);
  jo_ulFlags |= JOF_ENABLED;
}

// Puts the joint at the head of each body's list. It must not be linked already, as its old next
// pointers are overwritten without repairing the lists they came from.
void CJoint::Link(CBody* pboSrc, CBody* pboDst) {
  if (pboSrc != nullptr) {
    jo_pjoNextInSrc = pboSrc->bo_pjoFirst;
    pboSrc->bo_pjoFirst = this;
  }
  if (pboDst != nullptr) {
    // One body at both ends is listed once, through the source link.
    if (pboDst != pboSrc) {
      jo_pjoNextInDst = pboDst->bo_pjoFirst;
      pboDst->bo_pjoFirst = this;
    }
  }
  jo_pboSrc = pboSrc;
  jo_pboDst = pboDst;
  if (pboSrc != nullptr) pboSrc->Activate();
  if (pboDst != nullptr) pboDst->Activate();
}

// Takes the joint out of each body's list without waking the bodies. In a list A, B, C, removing B
// points A's link for that body at C.
void CJoint::UnlinkInternal() {
  CBody* apbo[2] = {jo_pboSrc, jo_pboDst};
  for (INDEX i = 0; i < 2; i++) {
    CBody* pbo = apbo[i];
    // A joint with one body at both ends is in its list once, so the second pass is skipped.
    if (pbo == nullptr || (i == 1 && pbo == apbo[0])) continue;
    CJoint* pjoNext = GetNextInBody(pbo);
    if (pbo->bo_pjoFirst == this) {
      pbo->bo_pjoFirst = pjoNext;
      continue;
    }
    CJoint* pjoPrev = GetPrevInBody(pbo);
    if (pjoPrev == nullptr) continue;  // not in the list: nothing to change
    // The previous joint may hold this body at either end, so the link to change depends on its
    // role there. The source is tested first, in the same order as the list walks.
    if (pjoPrev->jo_pboSrc == pbo) {
      pjoPrev->jo_pjoNextInSrc = pjoNext;
    } else if (pjoPrev->jo_pboDst == pbo) {
      pjoPrev->jo_pjoNextInDst = pjoNext;
    }
  }
  // Cleared only after both lists are repaired: GetNextInBody compares against these pointers, and
  // clearing them sooner would cut off the rest of a list.
  jo_pboSrc = nullptr;
  jo_pboDst = nullptr;
  jo_pjoNextInSrc = nullptr;
  jo_pjoNextInDst = nullptr;
  jo_ulFlags &= ~ULONG(JOF_ENABLED);
}

CJoint* CJoint::GetNextInBody(CBody* pbo) const {
  if (pbo == nullptr) return nullptr;
  // With one body at both ends the source link is the one Link fills, so it has to be tested
  // first.
  if (pbo == jo_pboSrc) return jo_pjoNextInSrc;
  if (pbo == jo_pboDst) return jo_pjoNextInDst;
  return nullptr;
}

// Null means either that the joint is first or that it is not listed. UnlinkInternal tells the two
// apart by testing the list head before it calls this.
CJoint* CJoint::GetPrevInBody(CBody* pbo) const {
  if (pbo == nullptr) return nullptr;
  CJoint* pjoPrev = nullptr;
  INDEX ct = 0;
  for (CJoint* pjo = pbo->bo_pjoFirst; pjo != nullptr && ct < MAX_LIST_WALK; ct++) {
    if (pjo == this) return pjoPrev;
    pjoPrev = pjo;
    if (pbo == pjo->jo_pboSrc) {
      pjo = pjo->jo_pjoNextInSrc;
    } else if (pbo == pjo->jo_pboDst) {
      pjo = pjo->jo_pjoNextInDst;
    } else {
      // A listed joint that names this body at neither end has no link to follow, so the search
      // gives up.
      return nullptr;
    }
  }
  return nullptr;
}

void CJoint::ActivateBodies() {
  if (jo_pboSrc != nullptr) jo_pboSrc->Activate();
  if (jo_pboDst != nullptr) jo_pboDst->Activate();
}

// Changes only the flag: the joint stays in its lists and the bodies are not woken.
void CJoint::SetEnabled(BOOL b) {
  if (b) {
    jo_ulFlags |= JOF_ENABLED;
  } else {
    jo_ulFlags &= ~ULONG(JOF_ENABLED);
  }
}

SLONG CJoint::GetJikChecked(CClusterData& cd) {
  if (jo_pboSrc == nullptr) {
    return 0;
  }
  const SLONG ctRows = GetJik(cd);
  const SLONG ctMax = GetMaxm();
  // A kind with a GetMaxm of 3 that reports 4 rows is logged and counted as 3; a negative count is
  // logged and counted as 0.
  if (ctRows > ctMax || ctRows < 0) {
    corLogGuardBreach();
    return ctRows < 0 ? 0 : ctMax;
  }
  return ctRows;
}

// Packs the kept values without gaps. With uwActive 0b101 and iFirstRow 10, value 0 goes to row 10
// and value 2 to row 11. The bits stay set, because StoreSolutions needs the same mapping after
// the solve.
void CJoint::RestoreSolutions(const FLOAT* afSolution, INDEX ctKept, UWORD uwActive, CVector& vSolution,
                              SLONG iFirstRow) {
  SLONG j = 0;
  for (INDEX k = 0; k < ctKept && k < 16; k++) {
    if (uwActive & (1u << k)) {
      vSolution[iFirstRow + j] = afSolution[k];
      j++;
    }
  }
}

void CJoint::StoreSolutions(FLOAT* afSolution, INDEX ctKept, UWORD& uwActive, const CVector& vSolution,
                            SLONG iFirstRow) {
  SLONG j = 0;
  for (INDEX k = 0; k < ctKept && k < 16; k++) {
    const UWORD uwBit = UWORD(1u << k);
    if (uwActive & uwBit) {
      afSolution[k] = vSolution[iFirstRow + j];
      j++;
      // Clearing the bit makes each store use up its GetJik. A second store with no new rows in
      // between finds no bits and sets the kept values to zero.
      uwActive = UWORD(uwActive & ~uwBit);
    } else {
      afSolution[k] = 0.0f;
    }
  }
}

void CJoint::KeepListedEnds() {
  // A joint is in a body's list exactly while it points at the body: an end whose body does
  // not list it (a reference left by a copy or a damaged file) is dropped, so that the joint
  // never holds a body that would not unlink it when it dies.
  if (jo_pboSrc != nullptr && !IsListedIn(this, jo_pboSrc)) {
    conWarningF("A joint was not in its source body's joint list; it lets go of that body.\n");
    jo_pboSrc = nullptr;
    jo_pjoNextInSrc = nullptr;
  }
  // The same body at both ends was already checked through the source. If that check has just
  // dropped it, the two pointers differ again and the destination is tested by itself.
  if (jo_pboDst != nullptr && jo_pboDst != jo_pboSrc && !IsListedIn(this, jo_pboDst)) {
    conWarningF("A joint was not in its destination body's joint list; it lets go of that body.\n");
    jo_pboDst = nullptr;
    jo_pjoNextInDst = nullptr;
  }
  // A next pointer means nothing without its body, so none is left behind for an empty end.
  if (jo_pboSrc == nullptr) jo_pjoNextInSrc = nullptr;
  if (jo_pboDst == nullptr) jo_pjoNextInDst = nullptr;
  // JOF_CLOSED marks a step's island search, never a file or a copy; unknown bits go.
  jo_ulFlags &= JOF_ENABLED;
}

// The body lists hold the address of the joint copied from, not of the copy, so a copy normally
// lets go of both bodies and must be linked by itself.
void CJoint::mdPostCopy(CMetaPointer) { KeepListedEnds(); }

void CJoint::mdPostRead(CMetaPointer) {
  KeepListedEnds();
  // From here on the destructor may unlink the joint, as each remaining end is known to list it.
  jo_bEndsChecked = TRUE;
}

void CJoint::mdRead_t(CMetaFrame& mf) {
  // Lowered before any member is read, so that a joint destroyed before its post-read hook runs
  // does not follow body pointers that were never checked.
  jo_bEndsChecked = FALSE;
  mdReadObjectDefault_t(mf);
}

void CJointTemplate::RenderJoint(const QuatVect& qvPlacement, ULONG) {
  _gfx_mCurrentModel = mthQuatVectToMatrix(qvPlacement);
  _gfx_vCurrentModelPos = qvPlacement.v;
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
  _gfxEnableDepthWrite();
  _gfxEnableDepthBuffer();
  _gfxDisableBlend();
  _gfxDisableAlphaTest();
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_SPHERE;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 0.2f;
  gfuDrawPrimitive(pd, 0xFF00FF00, FALSE);
}

// Tests the ray in the joint's own frame. The direction is rotated but not moved, so it keeps its
// length and the distance found can be compared with the world ray's.
BOOL CJointTemplate::JointCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) {
  const QuatVect qvInv = Inverse(qvPlacement);
  Ray3f rayLocal;
  rayLocal.pos = Rotate(qvInv.q, ray.pos) + qvInv.v;
  rayLocal.dir = Rotate(qvInv.q, ray.dir);
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_SPHERE;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 0.025f;
  const FLOAT t = mthIntersectRayPrimitive(rayLocal, pd).x0;
  if (t > ray_fMinDistance - ray_fRayRadius && t < ray_fHitDistance) {
    // Narrows the query for later tests. After a hit at 4, a joint at 6 no longer counts, so the
    // nearest hit wins whatever the order of calls.
    ray_fHitDistance = t;
    return TRUE;
  }
  return FALSE;
}

Box3f CJointTemplate::GetJointBoundingBox() { return Box3f{-0.01f, -0.01f, -0.01f, 0.01f, 0.01f, 0.01f}; }

void mdDeclareJoint() {
  if (CJoint::md_pdtDataType != nullptr && CJoint::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  // The flag set is declared before the class because the jo_ulFlags member refers to it by name.
  MD_ENUM("JointFlags", MD_FLAGSET,
          {{JOF_ENABLED, "JOF_ENABLED", "Enabled"}, {JOF_CLOSED, "JOF_CLOSED", "Closed"}});
  {
    MD_BEGIN_CLASS(CJoint, "CJoint", 1, "", DTF_ABSTRACT);
    // The owner is referred to, not owned: the entity owns its joints.
    MD_MEMBER(jo_penOwner, "CEntity*", "", "1", 0);
    MD_MEMBER(jo_ulFlags, "JointFlags", "", "2", 0);
    MD_MEMBER(jo_pboSrc, "CBody*", "", "3", 0);
    MD_MEMBER(jo_pjoNextInSrc, "CJoint*", "", "4", 0);
    MD_MEMBER(jo_pboDst, "CBody*", "", "5", 0);
    MD_MEMBER(jo_pjoNextInDst, "CJoint*", "", "6", 0);
    MD_MEMBER(jo_fBreakForce, "FLOAT", "", "7", 0);
    MD_HOOK(MD_POSTCOPY, &CJoint::mdPostCopy);
    MD_HOOK(MD_POSTREAD, &CJoint::mdPostRead);
    // The read hook lowers jo_bEndsChecked and the post-read hook raises it, so the two have to be
    // declared together.
    MD_HOOK(MD_READ, &CJoint::mdRead_t);
    MD_END_CLASS();
  }
  phyDeclareJointScriptOperations();
  {
    MD_BEGIN_CLASS(CJointTemplate, "CJointTemplate", 1, "", DTF_ABSTRACT);
    MD_MEMBER(jt_qvRelPlacement, "QuatVect", "Rel. placement", "1", 0);
    MD_END_CLASS();
  }
}

}  // namespace DrovaneEngine
