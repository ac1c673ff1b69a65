// The collision domain: hull registration, the active list and the broad phase.
#include "collision/CollisionDomain.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "Core/Handles.h"
#include "Core/Profile.h"
#include "collision/ColliderRegistry.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "graphics/GfxBackEnd.h"
#include "world/entities/World.h"
#include "world/entities/WorldDomains.h"

namespace DrovaneEngine {

BOOL cld_bUseCollisionGrid = TRUE;
CCollisionPhysicsHooks cld_cphPhysics;

namespace {

// The broad phase's scratch lists, reused across hulls and steps; empty between uses.
CStaticStackArray<CGridCandidate> _agcNeighbours;
CStaticStackArray<HANDLE> _ahPartners;
CStaticStackArray<void*> _apPartners;  // the retained neighbours before their handles are taken

// The pair is taken from the hull with the higher serial (a fixed order that survives runs).
BOOL Before(const CHull* phuA, const CHull* phuB) { return phuA->hu_ulSerial < phuB->hu_ulSerial; }

BOOL Ignored() { return ((cld_ulPairFlagsFirst | cld_ulPairFlagsSecond) & HCF_IGNORE) != 0; }

// The neighbours of the next active hulls, found together ahead of their turns by the grid's
// batched walk, which waits on memory once for many hulls. A list found for a box holds while the
// grid keeps its change count: a turn takes it when its hull's box and the grid are as they were,
// and asks the grid again otherwise (a notification that moved, added or deleted a hull), so a
// pass pairs exactly as with one query per turn. A batch spoiled before its end makes the next
// smaller, a batch used up the next larger, so that a pass whose notifications keep changing the
// grid does not pay for many lists it cannot use.
constexpr INDEX CT_MAX_AHEAD = 16;
struct CFoundAhead {
  CStaticStackArray<CGridCandidate> fa_aagc[CT_MAX_AHEAD];
  Box3f fa_abox[CT_MAX_AHEAD];
  INDEX fa_aiIndex[CT_MAX_AHEAD];   // the hull's place in the active list
  INDEX fa_ct = 0;                  // lists found
  INDEX fa_iNext = 0;               // the first list not passed by yet
  const CCollisionGrid* fa_pcg = nullptr;
  ULONG fa_ulChanges = 0;           // the grid's change count when they were found
  INDEX fa_ctBatch = CT_MAX_AHEAD;  // the size of the next batch
};
CFoundAhead _fa;

BOOL SameBox(const Box3f& a, const Box3f& b) { return memcmp(&a, &b, sizeof(Box3f)) == 0; }

// Finds the lists of the hulls from index i on whose turns are still to come (hull i's own first).
void FindAhead(const CDynamicContainer<CHull>& dcActive, INDEX i, const Box3f& boxFirst, ULONG ulPass,
               const CCollisionGrid* pcg) {
  _fa.fa_ct = 0;
  _fa.fa_iNext = 0;
  _fa.fa_pcg = pcg;
  _fa.fa_ulChanges = pcg->cgd_ulChanges;
  _fa.fa_aiIndex[0] = i;
  _fa.fa_abox[0] = boxFirst;
  _fa.fa_ct = 1;
  for (INDEX k = i + 1; k < dcActive.Count() && _fa.fa_ct < _fa.fa_ctBatch; k++) {
    CHull* phu = dcActive[k];
    if (phu == nullptr || phu->hu_ulTurnPass == ulPass) {
      continue;
    }
    _fa.fa_aiIndex[_fa.fa_ct] = k;
    _fa.fa_abox[_fa.fa_ct] = phu->GetAbsBoundingBox();
    _fa.fa_ct++;
  }
  pcg->GetCandidatesNearBoxes(_fa.fa_aagc, _fa.fa_abox, _fa.fa_ct);
}

// The neighbours of active hull i with the box, found ahead or now.
const CStaticStackArray<CGridCandidate>& NeighboursOf(const CDynamicContainer<CHull>& dcActive, INDEX i,
                                                      const Box3f& box, ULONG ulPass, const CCollisionGrid* pcg) {
  const BOOL bValid = _fa.fa_pcg == pcg && _fa.fa_ulChanges == pcg->cgd_ulChanges;
  while (_fa.fa_iNext < _fa.fa_ct && _fa.fa_aiIndex[_fa.fa_iNext] < i) {
    _fa.fa_iNext++;
  }
  if (!bValid || _fa.fa_iNext >= _fa.fa_ct) {
    if (!bValid && _fa.fa_iNext < _fa.fa_ct) {
      _fa.fa_ctBatch = _fa.fa_ctBatch > 1 ? _fa.fa_ctBatch / 2 : 1;  // spoiled before its end
    } else if (_fa.fa_ct > 0) {
      _fa.fa_ctBatch = _fa.fa_ctBatch + 2 < CT_MAX_AHEAD ? _fa.fa_ctBatch + 2 : CT_MAX_AHEAD;
    }
    FindAhead(dcActive, i, box, ulPass, pcg);
  }
  const INDEX iSlot = _fa.fa_iNext;
  if (_fa.fa_aiIndex[iSlot] == i && SameBox(_fa.fa_abox[iSlot], box)) {
    _fa.fa_iNext++;
    return _fa.fa_aagc[iSlot];
  }
  pcg->GetCandidatesNearBox(_agcNeighbours, box);
  return _agcNeighbours;
}

// A world's collision domain, made, re-gridded and deleted by the world through its hook record.
void ResetCollisionGrid(void* pv, INDEX ctLevels, FLOAT fWorldSize) {
  static_cast<CCollisionDomain*>(pv)->ResetGrid(ctLevels, fWorldSize);
}
const CWorldDomainFill _wdfCollision(WDK_COLLISION, {&wldNewDomain<CCollisionDomain>,
                                                     &wldDeleteDomain<CCollisionDomain>, &ResetCollisionGrid});

}  // namespace

CCollisionDomain::CCollisionDomain() : cd_pcgCollisionGrid(new CCollisionGrid) {
  cd_chuHulls.SetAllocationStep(16);
  cd_chuActiveHulls.SetAllocationStep(16);
}

CCollisionDomain::~CCollisionDomain() {
  if (!cd_bHullsKnowDomain) {
    delete cd_pcgCollisionGrid;
    return;
  }
  for (INDEX i = 0; i < cd_chuHulls.Count(); i++) {
    CHull* phu = cd_chuHulls[i];
    phu->as_ulFlags &= ~ULONG(ASF_ADDEDTODOMAIN);
    phu->StoreCollisionGridData(0, -1, 0, -1, -1);
    phu->hu_pcdDomain = nullptr;
  }
  for (INDEX i = 0; i < cd_chuActiveHulls.Count(); i++) {
    if (cd_chuActiveHulls[i] != nullptr) {
      cd_chuActiveHulls[i]->hu_pcdDomain = nullptr;
    }
  }
  delete cd_pcgCollisionGrid;
}

void CCollisionDomain::AddHull(CHull* phu) {
  // A hull read from a file carries the flag without a domain: it joins like a new one.
  if ((phu->as_ulFlags & ASF_ADDEDTODOMAIN) && phu->hu_pcdDomain != nullptr) {
    return;
  }
  if (phu->hu_ulSerial == 0 || phu->hu_ulSerial == ULONG(-1)) {
    phu->hu_ulSerial = NextSerial();
  } else if (phu->hu_ulSerial >= cd_ulNextSerial) {
    cd_ulNextSerial = phu->hu_ulSerial + 1;  // a hull read with its serial
  }
  cd_bHullsKnowDomain = TRUE;
  cd_chuHulls.Add(phu);
  cd_pcgCollisionGrid->AddHull(phu);
  phu->as_ulFlags |= ASF_ADDEDTODOMAIN;
  phu->hu_pcdDomain = this;
}

ULONG CCollisionDomain::NextSerial() {
  if (cd_ulNextSerial == 0 || cd_ulNextSerial == ULONG(-1)) {
    cd_ulNextSerial = 1;  // 0 means none; the range is 32 bits wide, as in the files
  }
  return cd_ulNextSerial++;
}

void CCollisionDomain::RemHull(CHull* phu) {
  if (!(phu->as_ulFlags & ASF_ADDEDTODOMAIN) || phu->hu_pcdDomain != this) {
    return;
  }
  cd_chuHulls.Remove(phu);
  cd_pcgCollisionGrid->RemHull(phu);
  phu->as_ulFlags &= ~ULONG(ASF_ADDEDTODOMAIN);
  // An active hull stays on the active list, which the domain's destructor clears; any other
  // forgets the domain, which may die before it.
  if (!(phu->as_ulFlags & ASF_ACTIVE)) {
    phu->hu_pcdDomain = nullptr;
  }
}

void CCollisionDomain::MoveHull(CHull* phu) {
  if (phu->as_ulFlags & ASF_ADDEDTODOMAIN) {
    cd_pcgCollisionGrid->MoveHull(phu);
  }
}

void CCollisionDomain::AddToActiveHulls(CHull* phu) {
  if (!cd_chuActiveHulls.IsMember(phu)) {
    cd_bHullsKnowDomain = TRUE;
    cd_chuActiveHulls.Add(phu);
  }
}

void CCollisionDomain::RemoveFromActiveHulls(CHull* phu) {
  if (!cd_bProcessingCollisions) {
    cd_chuActiveHulls.Remove(phu);
    return;
  }
  const INDEX i = cd_chuActiveHulls.Index(phu);
  if (i >= 0) {
    cd_chuActiveHulls[i] = nullptr;
  }
}

BOOL CCollisionDomain::IsHullInActiveHulls(CHull* phu) const { return cd_chuActiveHulls.IsMember(phu); }

void CCollisionDomain::ResetGrid(INDEX ctLevels, FLOAT fWorldSize) {
  cd_pcgCollisionGrid->Initialize(ctLevels, fWorldSize);
  for (INDEX i = 0; i < cd_chuHulls.Count(); i++) {
    cd_chuHulls[i]->StoreCollisionGridData(0, -1, 0, -1, -1);
    cd_pcgCollisionGrid->AddHull(cd_chuHulls[i]);
  }
}

void CCollisionDomain::mdPostRead(CMetaPointer) {
  cd_bHullsKnowDomain = TRUE;
  cd_bProcessingCollisions = FALSE;
  if (cd_pcgCollisionGrid == nullptr) {
    cd_pcgCollisionGrid = new CCollisionGrid;  // a damaged file wrote none
  }
  std::unordered_set<CHull*> setHulls;
  CDynamicContainer<CHull> dcRead;
  dcRead.SetAllocationStep(16);
  for (INDEX i = 0; i < cd_chuHulls.Count(); i++) {
    CHull* phu = cd_chuHulls[i];
    if (phu != nullptr && setHulls.insert(phu).second) {
      dcRead.Add(phu);
    }
  }
  cd_chuHulls.Clear();
  cd_chuHulls.SetAllocationStep(16);
  // Serial numbers: the ones read stay unless taken twice; the others follow the highest.
  std::unordered_set<ULONG> setSerials;
  ULONG ulHighest = 0;
  for (INDEX i = 0; i < dcRead.Count(); i++) {
    ulHighest = std::max(ulHighest, dcRead[i]->hu_ulSerial);
  }
  if (cd_ulNextSerial <= ulHighest || cd_ulNextSerial == ULONG(-1)) {
    cd_ulNextSerial = ulHighest + 1;
  }
  // Numbers at the top of the range (a damaged file) would wrap: the hulls are numbered anew.
  const BOOL bRenumber = ulHighest >= ULONG(-1) - ULONG(dcRead.Count()) - 1;
  if (bRenumber) {
    cd_ulNextSerial = 1;
  }
  for (INDEX i = 0; i < dcRead.Count(); i++) {
    CHull* phu = dcRead[i];
    if (bRenumber || phu->hu_ulSerial == 0 || !setSerials.insert(phu->hu_ulSerial).second) {
      phu->hu_ulSerial = NextSerial();
      setSerials.insert(phu->hu_ulSerial);
    }
    phu->as_ulFlags |= ASF_ADDEDTODOMAIN;
    phu->hu_pcdDomain = this;
    phu->StoreCollisionGridData(0, -1, 0, -1, -1);
    cd_chuHulls.Add(phu);
  }
  // Active entries: each once, and only hulls that say they are active.
  std::unordered_set<CHull*> setActive;
  CDynamicContainer<CHull> dcActive;
  for (INDEX i = 0; i < cd_chuActiveHulls.Count(); i++) {
    CHull* phu = cd_chuActiveHulls[i];
    if (phu != nullptr && (phu->as_ulFlags & ASF_ACTIVE) && setActive.insert(phu).second) {
      dcActive.Add(phu);
    }
  }
  cd_chuActiveHulls.Clear();
  cd_chuActiveHulls.SetAllocationStep(16);
  for (INDEX i = 0; i < dcActive.Count(); i++) {
    dcActive[i]->hu_pcdDomain = this;
    cd_chuActiveHulls.Add(dcActive[i]);
  }
  ResetGrid(cd_pcgCollisionGrid->cgd_iGridLevels, cd_pcgCollisionGrid->cgd_fGridWorldSize);
}

void CCollisionDomain::FindCollisionsWithGrid() {
  // Each active hull has one turn per pass, in list order (hulls activated by notifications
  // join at the end). A turn takes every neighbour whose own turn has not come in this pass, so
  // each pair is taken once, also when a notification activates, moves or deletes hulls.
  cd_ulPass++;
  _fa.fa_ct = 0;
  _fa.fa_iNext = 0;
  _fa.fa_pcg = nullptr;
  for (INDEX i = 0; i < cd_chuActiveHulls.Count(); i++) {
    CHull* phu = cd_chuActiveHulls[i];
    if (phu == nullptr || phu->hu_ulTurnPass == cd_ulPass) {
      continue;  // gone, or deactivated and activated again in this pass
    }
    phu->hu_ulTurnPass = cd_ulPass;
    // The neighbours come by serial, not in the grid's link order: that order depends on how
    // the hulls came and moved, and a loaded grid is linked anew, so a loaded game pairs as the
    // saved one would.
    const CStaticStackArray<CGridCandidate>& agc =
        NeighboursOf(cd_chuActiveHulls, i, phu->GetAbsBoundingBox(), cd_ulPass, cd_pcgCollisionGrid);
    for (INDEX j = 0; j < agc.Count(); j++) {
      CHull* phuN = agc[j].gc_phu;
      if (phuN->hu_ulTurnPass != cd_ulPass && phu->CanCollideWith(phuN)) {
        _apPartners.Push() = phuN;
      }
    }
    _agcNeighbours.PopAll();
    // One batch of handles for all of them (a single lock).
    const INDEX ctPartners = _apPartners.Count();
    if (ctPartners == 0) {
      continue;  // nothing to pair: no handle needed
    }
    HANDLE* ah = _ahPartners.Push(ctPartners);
    hvPointersToHandles(&_apPartners[0], nullptr, ah, ctPartners);
    _apPartners.PopAll();
    const HANDLE hHull = hvPointerToHandle(phu);
    for (INDEX j = 0; j < _ahPartners.Count(); j++) {
      CHull* phuN = static_cast<CHull*>(hvHandleToPointer(_ahPartners[j]));
      if (phuN == nullptr) {
        continue;  // deleted by an earlier notification
      }
      CHull* phuH = static_cast<CHull*>(hvHandleToPointer(hHull));
      if (phuH == nullptr) {
        break;  // the hull itself is gone: its remaining pairs are dropped
      }
      // Of two active hulls the one with the higher serial comes first, else the active one.
      const BOOL bSwap = (phuN->as_ulFlags & ASF_ACTIVE) && Before(phuH, phuN);
      CHull* phuFirst = bSwap ? phuN : phuH;
      CHull* phuSecond = bSwap ? phuH : phuN;
      cldSetCurrentPair(phuFirst, phuSecond);
      if (!Ignored()) {
        cldInvokeCollider(phuFirst, phuSecond);
        cld_bHullsIntersect = FALSE;
      }
    }
    _ahPartners.PopAll();
  }
}

void CCollisionDomain::FindCollisionsAllPairs() {
  // Held by handle as in the grid pass: a notification may delete any hull, and the list then
  // changes under the loop.
  CStaticStackArray<HANDLE> ah;
  for (INDEX i = 0; i < cd_chuHulls.Count(); i++) {
    ah.Push() = hvPointerToHandle(cd_chuHulls[i]);
  }
  for (INDEX i = 0; i < ah.Count(); i++) {
    for (INDEX j = i + 1; j < ah.Count(); j++) {
      CHull* phuI = static_cast<CHull*>(hvHandleToPointer(ah[i]));
      if (phuI == nullptr) {
        break;
      }
      CHull* phuJ = static_cast<CHull*>(hvHandleToPointer(ah[j]));
      if (phuJ == nullptr || !phuI->CanCollideWith(phuJ)) {
        continue;
      }
      cldSetCurrentPair(phuI, phuJ);
      if (!Ignored()) {
        cldInvokeCollider(phuI, phuJ);
      }
    }
  }
}

void CCollisionDomain::FindCollisions() {
  CProfileSample ps("CollisionDetection");
  cldRegisterAllColliders();
  cld_bHullsIntersect = FALSE;
  cd_bProcessingCollisions = TRUE;
  // Clears the flag and compacts the active list on every way out, exceptions included.
  struct CEndPass {
    CCollisionDomain* pcd;
    ~CEndPass() {
      _agcNeighbours.PopAll();
      _ahPartners.PopAll();
      _apPartners.PopAll();
      CDynamicContainer<CHull>& dc = pcd->cd_chuActiveHulls;
      for (INDEX i = 0; i < dc.Count();) {
        if (dc[i] == nullptr) {
          dc.RemoveAt(i);  // the last entry moves here: look at the same index again
        } else {
          i++;
        }
      }
      pcd->cd_bProcessingCollisions = FALSE;
    }
  } ep{this};
  if (cld_bUseCollisionGrid) {
    FindCollisionsWithGrid();
  } else {
    FindCollisionsAllPairs();
  }
}

void CCollisionDomain::RenderGrid() {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) {
    return;
  }
  // The grid's lines are in world coordinates: the model matrix becomes the identity.
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_vCurrentModelPos = Vector3f{0.0f, 0.0f, 0.0f};
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
  if (cd_pcgCollisionGrid->cgd_agndNodes.Count() > 0) {
    cd_pcgCollisionGrid->RenderNode(0, pwo->GetGrid2DWorldSize(), 0.0f, 0.0f);
  }
}

void CCollisionDomain::RenderPrimitiveHulls() {
  for (INDEX i = 0; i < cd_chuHulls.Count(); i++) {
    // Looked up per hull: the hull classes may be declared after the view was first drawn.
    if (cd_chuHulls[i]->mdGetDataType() != mdFindByName("CModelHull")) {
      cd_chuHulls[i]->Render();
    }
  }
}

void CCollisionDomain::RenderModelHullTrees() {
  for (INDEX i = 0; i < cd_chuHulls.Count(); i++) {
    if (cd_chuHulls[i]->mdGetDataType() != mdFindByName("CPrimitiveHull")) {
      cd_chuHulls[i]->Render();
    }
  }
}

}  // namespace DrovaneEngine
