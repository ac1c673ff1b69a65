// The physics domain's step: contacts, their reduction, contact joints and the islands.
#include <algorithm>
#include <cmath>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "collision/CollisionDomain.h"
#include "collision/PhysicsHooks.h"
#include "physics/Body.h"
#include "physics/ClusterSolver.h"
#include "physics/ContactJoint.h"
#include "physics/Joint.h"
#include "physics/PhysicsDomain.h"
#include "physics/PhysicsSettings.h"
#include "world/entities/World.h"
#include "world/entities/WorldDomains.h"

namespace DrovaneEngine {

namespace {

// Collision reports its contacts to the current world's domain.
void AddContactHook(CBody* pboA, CBody* pboB, CMaterialAttributes* pmaA, CMaterialAttributes* pmaB,
                    const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth, ULONG ulFlags) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || pwo->wo_ppdPhysics == nullptr) return;
  pwo->wo_ppdPhysics->AddContact(pboA, pboB, pmaA, pmaB, vPoint, vNormal, fDepth, ulFlags != 0);
}

// The simulation steps the domain through the world's record of domain hooks.
void StepHook(void* pv, const Time&) { static_cast<CPhysicsDomain*>(pv)->Step(); }

struct CStepHooksFill {
  CStepHooksFill() {
    cld_cphPhysics.cph_pfnAddContact = &AddContactHook;
    wld_awdhDomains[WDK_PHYSICS].wdh_pfnStep = &StepHook;
  }
};
const CStepHooksFill _shfStep;

// The reduction's scratch lists, reused every step.
struct ContactCluster {
  Vector3f cc_vNormal{0.0f, 0.0f, 0.0f};
  std::vector<INDEX> cc_aiMembers;
};
std::vector<ContactRecord> _acrSorted;
std::vector<ContactRecord> _acrGrouped;
std::vector<ContactCluster> _accClusters;
std::vector<INDEX> _aiKey;
std::vector<size_t> _aiGroupStart;

// The four keys of a contact group, hashed by their bits.
struct GroupKey {
  const void* apv[4];
  bool operator==(const GroupKey& o) const {
    return apv[0] == o.apv[0] && apv[1] == o.apv[1] && apv[2] == o.apv[2] && apv[3] == o.apv[3];
  }
  size_t Hash() const {
    size_t h = 0;
    for (const void* pv : apv) h = (h ^ std::hash<const void*>()(pv)) * 0x9E3779B97F4A7C15ull;
    return h;
  }
};
// An open-addressing table from group keys to group numbers, its storage kept between steps.
struct GroupTable {
  std::vector<GroupKey> gt_akey;
  std::vector<INDEX> gt_aiGroup;  // -1: an empty slot
  INDEX gt_ctGroups = 0;
  void Clear(size_t ctRecords) {
    size_t ct = 16;
    while (ct < 2 * ctRecords) ct *= 2;
    gt_akey.resize(ct);
    gt_aiGroup.assign(ct, -1);
    gt_ctGroups = 0;
  }
  // The key's group, numbered in the order groups first appear.
  INDEX Find(const GroupKey& key) {
    const size_t ctMask = gt_aiGroup.size() - 1;
    for (size_t i = key.Hash() & ctMask;; i = (i + 1) & ctMask) {
      if (gt_aiGroup[i] < 0) {
        gt_akey[i] = key;
        gt_aiGroup[i] = gt_ctGroups++;
        return gt_aiGroup[i];
      }
      if (gt_akey[i] == key) return gt_aiGroup[i];
    }
  }
};
GroupTable _gtGroups;

// The island pass's lists, reused every step.
std::vector<CBody*> _apboWork;
CStaticStackArray<CBody*> _apboIsland;
CStaticStackArray<CJoint*> _apjoIsland;

BOOL SameKeys(const ContactRecord& a, const ContactRecord& b) {
  return a.cr_pboBody1 == b.cr_pboBody1 && a.cr_pboBody2 == b.cr_pboBody2 &&
         a.cr_pmaMaterial1 == b.cr_pmaMaterial1 && a.cr_pmaMaterial2 == b.cr_pmaMaterial2;
}

}  // namespace

BOOL CPhysicsDomain::IsRecordValid(const ContactRecord& cr) const {
  if (hvHandleToPointer(cr.cr_hBody1) != cr.cr_pboBody1 || cr.cr_pboBody1 == nullptr) return FALSE;
  if (cr.cr_pboBody2 == nullptr) return TRUE;
  return hvHandleToPointer(cr.cr_hBody2) == cr.cr_pboBody2;
}

void CPhysicsDomain::AddContact(CBody* pbo1, CBody* pbo2, CMaterialAttributes* pma1, CMaterialAttributes* pma2,
                                const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth,
                                BOOL bUseRollingFriction) {
  if (pbo1 == nullptr && pbo2 == nullptr) return;
  Vector3f vN = vNormal;
  if (pbo1 == nullptr) {
    pbo1 = pbo2;
    pbo2 = nullptr;
    vN = -vN;
  }
  if (pd_bActivateOnContact) {
    pbo1->Activate();
    if (pbo2 != nullptr) pbo2->Activate();
  }
  ContactRecord cr;
  cr.cr_hBody1 = hvPointerToHandle(pbo1);
  cr.cr_hBody2 = pbo2 != nullptr ? hvPointerToHandle(pbo2) : 0;
  cr.cr_pboBody1 = pbo1;
  cr.cr_pboBody2 = pbo2;
  cr.cr_pmaMaterial1 = pma1;
  cr.cr_pmaMaterial2 = pma2;
  cr.cr_vPoint = vPoint;
  cr.cr_vNormal = vN;
  cr.cr_fDepth = fDepth > 0.0f ? fDepth : 0.0f;  // a NaN depth is stored as 0 too
  cr.cr_bUseRollingFriction = bUseRollingFriction;
  pd_aContactRecords.push_back(cr);
}

void CPhysicsDomain::ReduceContacts() {
  if (!phy_bContactReduction) return;
  _acrSorted.clear();
  for (const ContactRecord& cr : pd_aContactRecords) {
    if (IsRecordValid(cr)) _acrSorted.push_back(cr);
  }
  if (_acrSorted.empty()) return;
  // Records of the same bodies and materials are brought together, the groups in the order
  // their first record was reported: the order hangs on what collision reported, never on
  // where the objects happen to lie in memory.
  {
    // Each record's group is found by its four keys (compared for equality only, so where the
    // objects lie in memory never orders anything), numbered in the order groups first appear.
    _aiKey.resize(_acrSorted.size());
    _gtGroups.Clear(_acrSorted.size());
    for (size_t i = 0; i < _acrSorted.size(); i++) {
      const ContactRecord& cr = _acrSorted[i];
      _aiKey[i] = _gtGroups.Find(GroupKey{{cr.cr_pboBody1, cr.cr_pboBody2, cr.cr_pmaMaterial1, cr.cr_pmaMaterial2}});
    }
    // A counting sort by group: stable, so each group keeps its records in reported order.
    _aiGroupStart.assign(size_t(_gtGroups.gt_ctGroups) + 1, 0);
    for (INDEX iKey : _aiKey) _aiGroupStart[size_t(iKey) + 1]++;
    for (size_t g = 1; g < _aiGroupStart.size(); g++) _aiGroupStart[g] += _aiGroupStart[g - 1];
    _acrGrouped.resize(_acrSorted.size());
    for (size_t i = 0; i < _acrSorted.size(); i++) _acrGrouped[_aiGroupStart[size_t(_aiKey[i])]++] = _acrSorted[i];
    _acrSorted.swap(_acrGrouped);
  }
  pd_aContactRecords.clear();
  INDEX iFirst = 0;
  const INDEX ct = INDEX(_acrSorted.size());
  for (INDEX i = 1; i <= ct; i++) {
    if (i < ct && SameKeys(_acrSorted[i], _acrSorted[i - 1])) continue;
    const INDEX ctGroup = i - iFirst;
    if (ctGroup <= 5) {
      for (INDEX j = iFirst; j < i; j++) pd_aContactRecords.push_back(_acrSorted[j]);
    } else {
      ClusterContactGroup(iFirst, ctGroup);
    }
    iFirst = i;
  }
  _acrSorted.clear();
}

void CPhysicsDomain::ClusterContactGroup(INDEX iFirst, INDEX ct) {
  // At least one cluster, else the records would be filed into a cluster that does not exist.
  const INDEX ctClusters = std::min<INDEX>(ct, std::max<INDEX>(phy_iContactClusters, 1));
  _accClusters.resize(ctClusters);
  for (INDEX c = 0; c < ctClusters; c++) {
    _accClusters[c].cc_vNormal = _acrSorted[iFirst + c].cr_vNormal;
    _accClusters[c].cc_aiMembers.clear();
  }
  for (INDEX iPass = 0; iPass < 3; iPass++) {
    for (ContactCluster& cc : _accClusters) cc.cc_aiMembers.clear();
    for (INDEX j = iFirst; j < iFirst + ct; j++) {
      FLOAT fBest = -3e38f;
      INDEX iBest = 0;
      for (INDEX c = 0; c < INDEX(_accClusters.size()); c++) {
        const FLOAT f = Dot(_accClusters[c].cc_vNormal, _acrSorted[j].cr_vNormal);
        if (f > fBest) {
          fBest = f;
          iBest = c;
        }
      }
      _accClusters[iBest].cc_aiMembers.push_back(j);
    }
    for (ContactCluster& cc : _accClusters) {
      if (cc.cc_aiMembers.empty()) continue;
      Vector3f vSum{0.0f, 0.0f, 0.0f};
      for (INDEX j : cc.cc_aiMembers) vSum += _acrSorted[j].cr_vNormal;
      const FLOAT fLen2 = Dot(vSum, vSum);
      // Normals that cancel exactly leave the cluster's previous normal: the group's contacts
      // still hold the bodies apart.
      if (fLen2 > 0.0f && std::isfinite(fLen2)) cc.cc_vNormal = Normalize(vSum);
    }
  }
  // Merging: empty clusters go, then clusters within 0.3 of an earlier one join it.
  for (INDEX c = INDEX(_accClusters.size()) - 1; c >= 0; c--) {
    if (_accClusters[c].cc_aiMembers.empty()) {
      _accClusters[c] = std::move(_accClusters.back());
      _accClusters.pop_back();
    }
  }
  for (INDEX l = 0; l < INDEX(_accClusters.size()); l++) {
    for (INDEX k = INDEX(_accClusters.size()) - 1; k > l; k--) {
      const Vector3f vD = _accClusters[k].cc_vNormal - _accClusters[l].cc_vNormal;
      if (Dot(vD, vD) <= 0.09f) {
        for (INDEX j : _accClusters[k].cc_aiMembers) _accClusters[l].cc_aiMembers.push_back(j);
        _accClusters[k] = std::move(_accClusters.back());
        _accClusters.pop_back();
      }
    }
  }
  // Keeping: the extremes along both tangents and the deepest member of each cluster.
  for (const ContactCluster& cc : _accClusters) {
    if (cc.cc_aiMembers.empty()) continue;
    const Vector3f n = cc.cc_vNormal;
    Vector3f t1, t2;
    mthPlaneSpaceVectors(n, t1, t2);
    INDEX aiPick[5];
    FLOAT afBest[5];
    for (INDEX p = 0; p < 5; p++) aiPick[p] = cc.cc_aiMembers[0];
    auto Measures = [&](INDEX j, FLOAT& f1, FLOAT& f2) {
      const Vector3f p = _acrSorted[j].cr_vPoint;
      const Vector3f q = p - Dot(p, n) * n;
      f1 = Dot(q, t1);
      f2 = Dot(q, t2);
    };
    Measures(cc.cc_aiMembers[0], afBest[0], afBest[2]);
    afBest[1] = afBest[0];
    afBest[3] = afBest[2];
    afBest[4] = _acrSorted[cc.cc_aiMembers[0]].cr_fDepth;
    for (INDEX j : cc.cc_aiMembers) {
      FLOAT f1, f2;
      Measures(j, f1, f2);
      if (f1 < afBest[0]) { afBest[0] = f1; aiPick[0] = j; }
      if (f1 > afBest[1]) { afBest[1] = f1; aiPick[1] = j; }
      if (f2 < afBest[2]) { afBest[2] = f2; aiPick[2] = j; }
      if (f2 > afBest[3]) { afBest[3] = f2; aiPick[3] = j; }
      if (_acrSorted[j].cr_fDepth > afBest[4]) { afBest[4] = _acrSorted[j].cr_fDepth; aiPick[4] = j; }
    }
    for (INDEX p = 0; p < 5; p++) {
      BOOL bSeen = FALSE;
      for (INDEX q = 0; q < p; q++) bSeen = bSeen || aiPick[q] == aiPick[p];
      if (!bSeen) pd_aContactRecords.push_back(_acrSorted[aiPick[p]]);
    }
  }
  _accClusters.clear();
}

// A contact that the bodies' motion carried less than this far from where a contact of the
// same bodies lay in the step before, with a normal within about 25 degrees of that one's, is
// the same contact found again.
constexpr FLOAT PHY_CONTACTMATCH2 = 0.05f * 0.05f;
constexpr FLOAT PHY_CONTACTMATCHNORMAL = 0.9f;

Vector3f InFrame(const QuatVect& qv, const Vector3f& v) {
  return (Inverse(qv) * QuatVect{Quaternion4f::Identity(), v}).v;
}

void CPhysicsDomain::KeepContacts() {
  pd_akcKept.PopAll();
  for (INDEX j = 0; j < pd_ctContactJoints; j++) {
    const CContactJoint& cj = *pd_apcjContactJoints[j];
    if (!cj.cj_bHasSolution || cj.jo_pboSrc == nullptr) continue;
    // A force that is not finite (a setting out of its range) is no guess for the next step.
    const Vector3f& vF = cj.cj_vFrictionForce;
    if (!std::isfinite(cj.cj_fNormalForce) || !std::isfinite(vF.x) || !std::isfinite(vF.y) || !std::isfinite(vF.z)) {
      continue;
    }
    const QuatVect qv = cj.jo_pboSrc->GetAbsPlacement();
    CKeptContact& kc = pd_akcKept.Push();
    kc.kc_pboBody1 = cj.jo_pboSrc;
    kc.kc_pboBody2 = cj.jo_pboDst;
    // The point as the first body carried it through the step.
    kc.kc_vInBody1 = InFrame(qv, qv.v + cj.jo_vInSrc);
    kc.kc_vNormal = cj.jo_vNormal;
    kc.kc_fNormalForce = cj.cj_fNormalForce;
    kc.kc_vFrictionForce = cj.cj_vFrictionForce;
  }
  // Grouped by first body for the look-up; within a group the order the contacts were made,
  // so which of two equally near contacts wins does not hang on where bodies lie in memory.
  if (pd_akcKept.Count() > 1) {
    std::stable_sort(&pd_akcKept[0], &pd_akcKept[0] + pd_akcKept.Count(),
                     [](const CKeptContact& a, const CKeptContact& b) { return a.kc_pboBody1 < b.kc_pboBody1; });
  }
}

void CPhysicsDomain::WarmStartContact(CContactJoint& cj) {
  const INDEX ct = pd_akcKept.Count();
  if (ct == 0 || cj.jo_pboSrc == nullptr) return;
  const CKeptContact* pkc = &pd_akcKept[0];
  const CKeptContact* pkcEnd = pkc + ct;
  pkc = std::lower_bound(pkc, pkcEnd, cj.jo_pboSrc,
                         [](const CKeptContact& kc, CBody* pbo) { return kc.kc_pboBody1 < pbo; });
  const Vector3f vIn = InFrame(cj.jo_pboSrc->GetAbsPlacement(), cj.jo_vPosition);
  const CKeptContact* pkcBest = nullptr;
  FLOAT fBest = PHY_CONTACTMATCH2;
  for (; pkc != pkcEnd && pkc->kc_pboBody1 == cj.jo_pboSrc; pkc++) {
    if (pkc->kc_pboBody2 != cj.jo_pboDst || Dot(pkc->kc_vNormal, cj.jo_vNormal) < PHY_CONTACTMATCHNORMAL) continue;
    const Vector3f vD = pkc->kc_vInBody1 - vIn;
    const FLOAT f = Dot(vD, vD);
    if (f < fBest) {  // the nearest wins; of equals, the first kept
      fBest = f;
      pkcBest = pkc;
    }
  }
  if (pkcBest == nullptr) return;
  cj.cj_fNormalForce = pkcBest->kc_fNormalForce;
  // Only the part of the friction force that lies in the new contact plane carries over.
  const Vector3f n = cj.jo_vNormal;
  cj.cj_vFrictionForce = pkcBest->kc_vFrictionForce - Dot(pkcBest->kc_vFrictionForce, n) * n;
  // A contact found again carries its forces whole: the solver scales every restored force by
  // phy_fWarmStartFactor, and a resting contact that lost a tenth of its force each step is
  // rebuilt unevenly by the sweeps, so stacks jitter and lean. The first restore hands the
  // forces over ahead of that scale.
  const FLOAT fFactor = phy_fWarmStartFactor;
  cj.cj_fRestoreScale = (fFactor > 0.0f && fFactor < 1.0f) ? 1.0f / fFactor : 1.0f;
  cj.cj_bHasSolution = TRUE;
}

void CPhysicsDomain::Step() {
  pd_aContactRecords.clear();
  // Activation may append bodies: the count is read again each time.
  for (INDEX i = 0; i < pd_cboActiveBodies.Count(); i++) pd_cboActiveBodies.Pointer(i)->Activate();
  CWorld* pwo = wldGetCurrent();
  if (pwo != nullptr && pwo->wo_pcdCollision != nullptr) pwo->wo_pcdCollision->FindCollisions();
  ReduceContacts();

  // Every contact joint of the step is made before the first is linked, so none moves.
  INDEX ctValid = 0;
  for (const ContactRecord& cr : pd_aContactRecords) ctValid += IsRecordValid(cr) ? 1 : 0;
  while (INDEX(pd_apcjContactJoints.size()) < ctValid) pd_apcjContactJoints.emplace_back(new CContactJoint);
  pd_ctContactJoints = 0;
  for (const ContactRecord& cr : pd_aContactRecords) {
    if (!IsRecordValid(cr)) continue;
    CContactJoint* pcj = pd_apcjContactJoints[pd_ctContactJoints++].get();
    pcj->Initialize(cr.cr_pboBody1, cr.cr_pboBody2, cr.cr_pmaMaterial1, cr.cr_pmaMaterial2, cr.cr_vPoint,
                    cr.cr_vNormal, cr.cr_fDepth, cr.cr_bUseRollingFriction);
    WarmStartContact(*pcj);
  }

  // Islands grown from the awake bodies along their joints. A body's island position is its
  // cluster index while the island is built, so membership is one comparison.
  // The working list removes by moving its last entry into the hole; each body's place in it
  // is kept in the body, so a removal costs no search.
  std::vector<CBody*>& apboWork = _apboWork;
  apboWork.clear();
  for (INDEX i = 0; i < pd_cboActiveBodies.Count(); i++) pd_cboActiveBodies.Pointer(i)->bo_iWorkIndex = -1;
  for (INDEX i = 0; i < pd_cboActiveBodies.Count(); i++) {
    CBody* pbo = pd_cboActiveBodies.Pointer(i);
    if (pbo->bo_iWorkIndex >= 0) continue;  // listed twice: once is enough
    pbo->bo_iWorkIndex = INDEX(apboWork.size());
    apboWork.push_back(pbo);
  }
  for (CBody* pbo : apboWork) pbo->bo_iClusterIndex = -1;
  CStaticStackArray<CBody*>& apboIsland = _apboIsland;
  CStaticStackArray<CJoint*>& apjoIsland = _apjoIsland;
  auto InIsland = [&](CBody* pbo) {
    const INDEX i = pbo->bo_iClusterIndex;
    return i >= 0 && i < apboIsland.Count() && apboIsland[i] == pbo;
  };
  auto RemoveAt = [&](size_t i) {
    apboWork[i]->bo_iWorkIndex = -1;
    if (i + 1 < apboWork.size()) {
      apboWork[i] = apboWork.back();
      apboWork[i]->bo_iWorkIndex = INDEX(i);
    }
    apboWork.pop_back();
  };
  auto RemoveFromWork = [&](CBody* pbo) {
    const INDEX i = pbo->bo_iWorkIndex;
    if (i >= 0 && size_t(i) < apboWork.size() && apboWork[size_t(i)] == pbo) RemoveAt(size_t(i));
  };
  while (!apboWork.empty()) {
    CBody* pboSeed = apboWork[0];
    RemoveAt(0);
    apboIsland.PopAll();
    apjoIsland.PopAll();
    apboIsland.Push() = pboSeed;
    pboSeed->bo_iClusterIndex = 0;
    for (INDEX b = 0; b < apboIsland.Count(); b++) {
      CBody* pbo = apboIsland[b];
      for (CJoint* pjo = pbo->bo_pjoFirst; pjo != nullptr; pjo = pjo->GetNextInBody(pbo)) {
        if (pjo->jo_ulFlags & JOF_CLOSED) continue;
        apjoIsland.Push() = pjo;
        pjo->jo_ulFlags |= JOF_CLOSED;
        CBody* pboOther = pjo->jo_pboDst == pbo ? pjo->jo_pboSrc : pjo->jo_pboDst;
        if (pboOther == nullptr || InIsland(pboOther)) continue;
        pboOther->bo_iClusterIndex = apboIsland.Count();
        apboIsland.Push() = pboOther;
        if (pboOther->IsActive()) RemoveFromWork(pboOther);
      }
    }
    CClusterSolver::Get().SolveCluster(apboIsland, apjoIsland);
    for (INDEX b = 0; b < apboIsland.Count(); b++) {
      CBody* pbo = apboIsland[b];
      pbo->as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED);
      pbo->bo_iClusterIndex = -1;
    }
    for (INDEX j = 0; j < apjoIsland.Count(); j++) apjoIsland[j]->jo_ulFlags &= ~ULONG(JOF_CLOSED);
  }
  KeepContacts();
  for (INDEX j = 0; j < pd_ctContactJoints; j++) pd_apcjContactJoints[j]->Unlink();
  pd_ctContactJoints = 0;
  pd_aContactRecords.clear();
  // The owners hear of overloads and tunnelling once no island is being built or solved, so
  // a handler may delete, disable or move any body or joint.
  CClusterSolver::Get().RaiseCallbacks();
}

}  // namespace DrovaneEngine
