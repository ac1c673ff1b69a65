// The collision grid: node and link allocation, cell ranges, linking, moves, near-box queries,
// the ray's span in a cell and debug drawing.
#include "collision/CollisionGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Core/Console.h"
#include "Core/Profile.h"
#include "collision/Hull.h"
#include "collision/hulls/PrimitiveHull.h"
#include "graphics/DrawUtil.h"

namespace DrovaneEngine {

namespace {

constexpr INDEX CGD_ALLOCATION_STEP = 16;
// Slightly below 1/log10(2): an extent of exactly 2^-k gives level k-1, so a box is never
// larger than its cell.
constexpr DOUBLE CGD_LEVEL_FACTOR = 3.321928094887;

// The result of the running near-box query (queries do not nest).
CDynamicContainer<CHull>* _pdcQueryResult = nullptr;

// Pops a free index; an empty stack first grows the array and pushes the new indices from the
// highest down, so that the lowest comes off first. The array grows by half its size (at least
// the step): growing by a fixed step copied the whole array every few hulls, so that linking n
// hulls took time in n squared.
template <class T>
INDEX PopFreeIndex(CStaticArray<T>& aItems, CStaticStackArray<INDEX>& aiFree) {
  if (aiFree.Count() == 0) {
    const INDEX ctOld = aItems.Count();
    const INDEX ctGrow = ctOld / 2 > CGD_ALLOCATION_STEP ? ctOld / 2 : CGD_ALLOCATION_STEP;
    aItems.Expand(ctOld + ctGrow);
    for (INDEX i = ctOld + ctGrow - 1; i >= ctOld; i--) {
      aiFree.Push() = i;
    }
  }
  const INDEX i = aiFree[aiFree.Count() - 1];
  aiFree.Pop();
  return i;
}

FLOAT Clamp(FLOAT f, FLOAT fLo, FLOAT fHi) { return f < fLo ? fLo : (f > fHi ? fHi : f); }

// A walk's candidates in serial order (equal serials by address), each hull once: a hull linked
// in several cells of the walk appears once.
void SortCandidates(CStaticStackArray<CGridCandidate>& agc) {
  const INDEX ctFound = agc.Count();
  if (ctFound < 2) {
    return;
  }
  CGridCandidate* pgc = &agc[0];
  std::sort(pgc, pgc + ctFound, [](const CGridCandidate& a, const CGridCandidate& b) {
    return a.gc_ulSerial != b.gc_ulSerial ? a.gc_ulSerial < b.gc_ulSerial
                                          : reinterpret_cast<uintptr_t>(a.gc_phu) < reinterpret_cast<uintptr_t>(b.gc_phu);
  });
  INDEX ctKept = 1;
  for (INDEX i = 1; i < ctFound; i++) {
    if (pgc[i].gc_phu != pgc[ctKept - 1].gc_phu) {
      pgc[ctKept++] = pgc[i];
    }
  }
  agc.PopUntil(ctKept - 1);
}

INDEX CellOf(FLOAT u, INDEX n) {
  const INDEX i = INDEX(std::floor(DOUBLE(u) * DOUBLE(n)));
  return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

BOOL InRange(INDEX ix, INDEX iy, INDEX ix0, INDEX ix1, INDEX iy0, INDEX iy1) {
  return ix >= ix0 && ix <= ix1 && iy >= iy0 && iy <= iy1;
}

}  // namespace

void CCollisionGrid::Initialize(INDEX ctLevels, FLOAT fWorldSize) {
  if (ctLevels < 0 || ctLevels > CGD_MAX_LEVELS) {
    conWarningF("Collision grid subdivision %1 is outside 0..%2; using %3.\n", ctLevels, CGD_MAX_LEVELS,
                CGD_DEFAULT_LEVELS);
    ctLevels = CGD_DEFAULT_LEVELS;
  }
  if (!(std::isfinite(fWorldSize) && fWorldSize > 0.0f)) {
    conWarningF("Collision grid world size %1 is not a positive number; using %2.\n", fWorldSize,
                CGD_DEFAULT_WORLD_SIZE);
    fWorldSize = CGD_DEFAULT_WORLD_SIZE;
  }
  cgd_iGridLevels = ctLevels;
  cgd_fGridWorldSize = fWorldSize;
  cgd_ulChanges++;
  cgd_agndNodes.Clear();
  cgd_aglnkLinks.Clear();
  cgd_aNodesFreeIndices.Clear();
  cgd_aLinksFreeIndices.Clear();
  cgd_aghbBoxes.Clear();
  const INDEX iRoot = AllocateNode();
  (void)iRoot;  // the lowest free index: 0
}

Box2f CCollisionGrid::GetWorldBox() const {
  const FLOAT fHalf = cgd_fGridWorldSize * 0.5f;
  return Box2f{-fHalf, -fHalf, fHalf, fHalf};
}

INDEX CCollisionGrid::AllocateNode() {
  cgd_ulChanges++;
  const INDEX i = PopFreeIndex(cgd_agndNodes, cgd_aNodesFreeIndices);
  cgd_agndNodes[i] = CGridNode();
  return i;
}

void CCollisionGrid::LinkHull(CHull* phu, INDEX iNode) {
  cgd_ulChanges++;
  const INDEX il = PopFreeIndex(cgd_aglnkLinks, cgd_aLinksFreeIndices);
  cgd_aglnkLinks[il].glnk_pHull = phu;
  cgd_aglnkLinks[il].glnk_iNextLink = cgd_agndNodes[iNode].gnd_iFirstLink;
  cgd_aglnkLinks[il].glnk_ulSerial = phu->hu_ulSerial;
  cgd_agndNodes[iNode].gnd_iFirstLink = il;
  phu->hu_bHullTested = 0;
}

BOOL CCollisionGrid::GetCellRange(const Box3f& box, INDEX& ix0, INDEX& ix1, INDEX& iy0, INDEX& iy1,
                                  INDEX& iLevel) const {
  if (!(std::isfinite(box.x0) && std::isfinite(box.x1) && std::isfinite(box.z0) && std::isfinite(box.z1))) {
    ix0 = ix1 = iy0 = iy1 = iLevel = 0;
    return FALSE;
  }
  const Box2f w = GetWorldBox();
  const FLOAT fx0 = (Clamp(box.x0, w.x0, w.x1) - w.x0) / (w.x1 - w.x0);
  const FLOAT fx1 = (Clamp(box.x1, w.x0, w.x1) - w.x0) / (w.x1 - w.x0);
  const FLOAT fz0 = (Clamp(box.z0, w.y0, w.y1) - w.y0) / (w.y1 - w.y0);
  const FLOAT fz1 = (Clamp(box.z1, w.y0, w.y1) - w.y0) / (w.y1 - w.y0);
  const INDEX ctLevels = cgd_iGridLevels < 0 ? 0 : (cgd_iGridLevels > CGD_MAX_LEVELS ? CGD_MAX_LEVELS : cgd_iGridLevels);
  FLOAT e = (fx1 - fx0) > (fz1 - fz0) ? (fx1 - fx0) : (fz1 - fz0);
  const FLOAT fFinest = std::ldexp(1.0f, -ctLevels);
  e = e > fFinest ? e : fFinest;
  const DOUBLE dLevel = std::floor(-std::log10(DOUBLE(e)) * CGD_LEVEL_FACTOR);
  iLevel = dLevel < 0.0 ? 0 : (dLevel > DOUBLE(ctLevels) ? ctLevels : INDEX(dLevel));
  const INDEX n = INDEX(1) << iLevel;
  ix0 = CellOf(fx0, n);
  ix1 = CellOf(fx1, n);
  iy0 = CellOf(fz0, n);
  iy1 = CellOf(fz1, n);
  return TRUE;
}

void CCollisionGrid::AddHullToCell(CHull* phu, INDEX ix, INDEX iy, INDEX iLevel) {
  // A grid used before Initialize gets its root here instead of walking from nothing.
  if (cgd_agndNodes.Count() == 0) {
    Initialize(cgd_iGridLevels, cgd_fGridWorldSize);
  }
  INDEX iNode = 0;
  for (INDEX d = 0; d < iLevel; d++) {
    const INDEX iBit = iLevel - 1 - d;
    const INDEX iChild = ((iy >> iBit) & 1) * 2 + ((ix >> iBit) & 1);
    INDEX iNext = cgd_agndNodes[iNode].gnd_aiChild[iChild];
    if (iNext == -1) {
      iNext = AllocateNode();  // may move the node array: index it again afterwards
      cgd_agndNodes[iNode].gnd_aiChild[iChild] = iNext;
    }
    iNode = iNext;
  }
  LinkHull(phu, iNode);
}

void CCollisionGrid::RemHullFromCell(CHull* phu, INDEX ix, INDEX iy, INDEX iLevel) {
  if (cgd_agndNodes.Count() == 0 || iLevel < 0 || iLevel > CGD_MAX_LEVELS) {
    return;
  }
  cgd_ulChanges++;
  INDEX aiPath[CGD_MAX_LEVELS + 1];
  INDEX aiSlot[CGD_MAX_LEVELS + 1];
  INDEX iNode = 0;
  aiPath[0] = 0;
  for (INDEX d = 0; d < iLevel; d++) {
    const INDEX iBit = iLevel - 1 - d;
    const INDEX iChild = ((iy >> iBit) & 1) * 2 + ((ix >> iBit) & 1);
    const INDEX iNext = cgd_agndNodes[iNode].gnd_aiChild[iChild];
    if (iNext == -1) {
      return;  // the hull is not linked there
    }
    aiSlot[d + 1] = iChild;
    aiPath[d + 1] = iNext;
    iNode = iNext;
  }
  INDEX iPrev = -1;
  for (INDEX il = cgd_agndNodes[iNode].gnd_iFirstLink; il != -1; il = cgd_aglnkLinks[il].glnk_iNextLink) {
    if (cgd_aglnkLinks[il].glnk_pHull == phu) {
      if (iPrev == -1) {
        cgd_agndNodes[iNode].gnd_iFirstLink = cgd_aglnkLinks[il].glnk_iNextLink;
      } else {
        cgd_aglnkLinks[iPrev].glnk_iNextLink = cgd_aglnkLinks[il].glnk_iNextLink;
      }
      cgd_aglnkLinks[il] = CGridLink();
      cgd_aLinksFreeIndices.Push() = il;
      break;
    }
    iPrev = il;
  }
  // Free the nodes that hold nothing any more, bottom-up; the root stays.
  for (INDEX d = iLevel; d >= 1; d--) {
    const CGridNode& gnd = cgd_agndNodes[aiPath[d]];
    if (gnd.gnd_iFirstLink != -1 || gnd.gnd_aiChild[0] != -1 || gnd.gnd_aiChild[1] != -1 ||
        gnd.gnd_aiChild[2] != -1 || gnd.gnd_aiChild[3] != -1) {
      break;
    }
    cgd_aNodesFreeIndices.Push() = aiPath[d];
    cgd_agndNodes[aiPath[d - 1]].gnd_aiChild[aiSlot[d]] = -1;
  }
}

void CCollisionGrid::StoreHullBox(CHull* phu, const Box3f& box) {
  const ULONG ulSerial = phu->hu_ulSerial;
  // Serials are dense within a domain; one far beyond the hulls linked (from a damaged file)
  // gets no entry rather than a huge table.
  if (ulSerial == 0 || ulSerial >= ULONG(4 * cgd_aglnkLinks.Count() + 4096)) {
    ForgetHullBox(phu);
    return;
  }
  const INDEX i = INDEX(ulSerial);
  if (i >= cgd_aghbBoxes.Count()) {
    const INDEX ctOld = cgd_aghbBoxes.Count();
    const INDEX ctNew = i + 1 > ctOld + ctOld / 2 ? i + 1 : ctOld + ctOld / 2;
    cgd_aghbBoxes.Push(ctNew - ctOld);
  }
  CGridHullBox& ghb = cgd_aghbBoxes[i];
  const QuatVect& qv = phu->as_qvAbsPlacement;
  const FLOAT fQ2 = qv.q.x * qv.q.x + qv.q.y * qv.q.y + qv.q.z * qv.q.z + qv.q.w * qv.q.w;
  const FLOAT fMax = std::max({std::fabs(box.x0), std::fabs(box.x1), std::fabs(box.y0), std::fabs(box.y1),
                               std::fabs(box.z0), std::fabs(box.z1)});
  // Only primitive hulls with a unit rotation and a finite box: their ray test finds nothing
  // outside the box (a rotation off unit length would scale the hull's local ray).
  if (phu->mdGetDataType() != CPrimitiveHull::md_pdtDataType || !(std::fabs(fQ2 - 1.0f) <= 1e-5f) ||
      !(fMax <= 1e30f)) {
    ghb.ghb_phu = nullptr;
    return;
  }
  const FLOAT m = 1e-3f + 1e-4f * fMax;
  ghb.ghb_phu = phu;
  ghb.ghb_box = Box3f{box.x0 - m, box.y0 - m, box.z0 - m, box.x1 + m, box.y1 + m, box.z1 + m};
}

void CCollisionGrid::ForgetHullBox(CHull* phu) {
  const ULONG ulSerial = phu->hu_ulSerial;
  if (ulSerial < ULONG(cgd_aghbBoxes.Count()) && cgd_aghbBoxes[INDEX(ulSerial)].ghb_phu == phu) {
    cgd_aghbBoxes[INDEX(ulSerial)].ghb_phu = nullptr;
  }
}

void CCollisionGrid::AddHull(CHull* phu) {
  INDEX ix0, ix1, iy0, iy1, iLevel;
  const Box3f box = phu->GetAbsBoundingBox();
  if (!GetCellRange(box, ix0, ix1, iy0, iy1, iLevel)) {
    corLogGuardBreach();  // a placement gone non-finite: the hull waits at the root
  }
  StoreHullBox(phu, box);
  for (INDEX ix = ix0; ix <= ix1; ix++) {
    for (INDEX iy = iy0; iy <= iy1; iy++) {
      phu->StoreCollisionGridData(ix0, ix1, iy0, iy1, iLevel);
      AddHullToCell(phu, ix, iy, iLevel);
    }
  }
}

void CCollisionGrid::RemHull(CHull* phu) {
  ForgetHullBox(phu);
  for (INDEX ix = phu->hu_ix0; ix <= phu->hu_ix1; ix++) {
    for (INDEX iy = phu->hu_iy0; iy <= phu->hu_iy1; iy++) {
      RemHullFromCell(phu, ix, iy, phu->hu_iSubLevel);
    }
  }
  phu->StoreCollisionGridData(0, -1, 0, -1, -1);
}

void CCollisionGrid::MoveHull(CHull* phu) {
  INDEX ix0, ix1, iy0, iy1, iLevel;
  const Box3f box = phu->GetAbsBoundingBox();
  if (!GetCellRange(box, ix0, ix1, iy0, iy1, iLevel)) {
    corLogGuardBreach();  // a placement gone non-finite: the hull waits at the root
  }
  StoreHullBox(phu, box);
  const INDEX ox0 = phu->hu_ix0, ox1 = phu->hu_ix1, oy0 = phu->hu_iy0, oy1 = phu->hu_iy1;
  const INDEX oLevel = phu->hu_iSubLevel;
  const BOOL bSameLevel = iLevel == oLevel;
  for (INDEX ix = ix0; ix <= ix1; ix++) {
    for (INDEX iy = iy0; iy <= iy1; iy++) {
      if (!bSameLevel || !InRange(ix, iy, ox0, ox1, oy0, oy1)) {
        AddHullToCell(phu, ix, iy, iLevel);
      }
    }
  }
  for (INDEX ix = ox0; ix <= ox1; ix++) {
    for (INDEX iy = oy0; iy <= oy1; iy++) {
      if (!bSameLevel || !InRange(ix, iy, ix0, ix1, iy0, iy1)) {
        RemHullFromCell(phu, ix, iy, oLevel);
      }
    }
  }
  phu->StoreCollisionGridData(ix0, ix1, iy0, iy1, iLevel);
}

void CCollisionGrid::CollectNode(INDEX iNode, const Box2f& rectNode, const Box2f& q) {
  // Depth first with a stack of its own (children pushed last first, so they are visited in
  // order 0..3 as the recursive walk would); missing children are never entered.
  struct CVisit {
    INDEX iNode;
    Box2f rect;
  };
  CVisit av[4 * (CGD_MAX_LEVELS + 2)];
  INDEX ct = 0;
  if (iNode != -1) av[ct++] = {iNode, rectNode};
  while (ct > 0) {
    const CVisit vs = av[--ct];
    const CGridNode& gnd = cgd_agndNodes[vs.iNode];
    for (INDEX il = gnd.gnd_iFirstLink; il != -1; il = cgd_aglnkLinks[il].glnk_iNextLink) {
      CHull* phu = cgd_aglnkLinks[il].glnk_pHull;
      if (phu != nullptr && !phu->hu_bHullTested) {
        _pdcQueryResult->Add(phu);
        phu->hu_bHullTested = 1;
      }
    }
    const Box2f& r = vs.rect;
    const FLOAT cx = (r.x0 + r.x1) * 0.5f;
    const FLOAT cz = (r.y0 + r.y1) * 0.5f;
    const INDEX* ai = gnd.gnd_aiChild;
    if (ai[3] != -1 && q.x1 >= cx && q.y1 >= cz) av[ct++] = {ai[3], Box2f{cx, cz, r.x1, r.y1}};
    if (ai[2] != -1 && q.x0 <= cx && q.y1 >= cz) av[ct++] = {ai[2], Box2f{r.x0, cz, cx, r.y1}};
    if (ai[1] != -1 && q.x1 >= cx && q.y0 <= cz) av[ct++] = {ai[1], Box2f{cx, r.y0, r.x1, cz}};
    if (ai[0] != -1 && q.x0 <= cx && q.y0 <= cz) av[ct++] = {ai[0], Box2f{r.x0, r.y0, cx, cz}};
  }
}

void CCollisionGrid::GetCandidatesNearBox(CStaticStackArray<CGridCandidate>& agc, const Box3f& box) const {
  agc.PopAll();
  if (cgd_agndNodes.Count() == 0) {
    return;
  }
  // The walk of CollectNode (the same nodes), taking the links' serials instead of marking hulls.
  struct CVisit {
    INDEX iNode;
    Box2f rect;
  };
  CVisit av[4 * (CGD_MAX_LEVELS + 2)];
  INDEX ct = 0;
  av[ct++] = {0, GetWorldBox()};
  const Box2f q{box.x0, box.z0, box.x1, box.z1};
  // The walk waits on node and link memory: the children to visit and a node's first link are
  // fetched ahead, while the rest of the node is worked on.
  const CGridNode* agnd = &cgd_agndNodes[0];
  const CGridLink* aglnk = cgd_aglnkLinks.Count() > 0 ? &cgd_aglnkLinks[0] : nullptr;
  while (ct > 0) {
    const CVisit vs = av[--ct];
    const INDEX ctBefore = ct;
    const CGridNode& gnd = agnd[vs.iNode];
    const INDEX ilFirst = gnd.gnd_iFirstLink;
    if (ilFirst != -1) __builtin_prefetch(&aglnk[ilFirst]);
    const Box2f& r = vs.rect;
    const FLOAT cx = (r.x0 + r.x1) * 0.5f;
    const FLOAT cz = (r.y0 + r.y1) * 0.5f;
    const INDEX* ai = gnd.gnd_aiChild;
    const Box2f rect = r;
    if (ai[3] != -1 && q.x1 >= cx && q.y1 >= cz) av[ct++] = {ai[3], Box2f{cx, cz, rect.x1, rect.y1}};
    if (ai[2] != -1 && q.x0 <= cx && q.y1 >= cz) av[ct++] = {ai[2], Box2f{rect.x0, cz, cx, rect.y1}};
    if (ai[1] != -1 && q.x1 >= cx && q.y0 <= cz) av[ct++] = {ai[1], Box2f{cx, rect.y0, rect.x1, cz}};
    if (ai[0] != -1 && q.x0 <= cx && q.y0 <= cz) av[ct++] = {ai[0], Box2f{rect.x0, rect.y0, cx, cz}};
    for (INDEX k = ctBefore; k < ct; k++) __builtin_prefetch(&agnd[av[k].iNode]);
    for (INDEX il = ilFirst; il != -1; il = aglnk[il].glnk_iNextLink) {
      const CGridLink& lnk = aglnk[il];
      if (lnk.glnk_pHull != nullptr) {
        agc.Push() = CGridCandidate{lnk.glnk_ulSerial, lnk.glnk_pHull};
        __builtin_prefetch(&lnk.glnk_pHull->hu_ulTurnPass);  // the broad phase reads it next
      }
    }
  }
  SortCandidates(agc);
}

void CCollisionGrid::GetCandidatesNearBoxes(CStaticStackArray<CGridCandidate>* aagc, const Box3f* abox,
                                            INDEX ct) const {
  for (INDEX iQuery = 0; iQuery < ct; iQuery++) aagc[iQuery].PopAll();
  if (cgd_agndNodes.Count() == 0 || ct <= 0) {
    return;
  }
  // The nodes of every walk at one level; a level's nodes are read while the next level's and
  // their links are fetched. The nodes visited are those of the single walk (the same child
  // tests); the order they are visited in differs, which the sort by serial undoes.
  struct CVisit {
    INDEX vs_iQuery;
    INDEX vs_iNode;
    Box2f vs_rect;
  };
  struct CLinks {
    INDEX lk_iQuery;
    INDEX lk_iFirst;
  };
  static std::vector<CVisit> _avsLevel, _avsNext;
  static std::vector<CLinks> _alkLevel, _alkNext;
  _avsLevel.clear();
  _alkLevel.clear();
  const Box2f rectWorld = GetWorldBox();
  for (INDEX iQuery = 0; iQuery < ct; iQuery++) _avsLevel.push_back({iQuery, 0, rectWorld});
  const CGridNode* agnd = &cgd_agndNodes[0];
  const CGridLink* aglnk = cgd_aglnkLinks.Count() > 0 ? &cgd_aglnkLinks[0] : nullptr;
  while (!_avsLevel.empty() || !_alkLevel.empty()) {
    _avsNext.clear();
    _alkNext.clear();
    for (const CVisit& vs : _avsLevel) {
      const CGridNode& gnd = agnd[vs.vs_iNode];
      if (gnd.gnd_iFirstLink != -1) {
        __builtin_prefetch(&aglnk[gnd.gnd_iFirstLink]);
        _alkNext.push_back({vs.vs_iQuery, gnd.gnd_iFirstLink});
      }
      const Box3f& box = abox[vs.vs_iQuery];
      const Box2f q{box.x0, box.z0, box.x1, box.z1};
      const Box2f& r = vs.vs_rect;
      const FLOAT cx = (r.x0 + r.x1) * 0.5f;
      const FLOAT cz = (r.y0 + r.y1) * 0.5f;
      const INDEX* ai = gnd.gnd_aiChild;
      const size_t ctBefore = _avsNext.size();
      if (ai[3] != -1 && q.x1 >= cx && q.y1 >= cz) _avsNext.push_back({vs.vs_iQuery, ai[3], Box2f{cx, cz, r.x1, r.y1}});
      if (ai[2] != -1 && q.x0 <= cx && q.y1 >= cz) _avsNext.push_back({vs.vs_iQuery, ai[2], Box2f{r.x0, cz, cx, r.y1}});
      if (ai[1] != -1 && q.x1 >= cx && q.y0 <= cz) _avsNext.push_back({vs.vs_iQuery, ai[1], Box2f{cx, r.y0, r.x1, cz}});
      if (ai[0] != -1 && q.x0 <= cx && q.y0 <= cz) _avsNext.push_back({vs.vs_iQuery, ai[0], Box2f{r.x0, r.y0, cx, cz}});
      for (size_t k = ctBefore; k < _avsNext.size(); k++) __builtin_prefetch(&agnd[_avsNext[k].vs_iNode]);
    }
    // The links of the level before, fetched while this level was read.
    for (const CLinks& lk : _alkLevel) {
      CStaticStackArray<CGridCandidate>& agc = aagc[lk.lk_iQuery];
      for (INDEX il = lk.lk_iFirst; il != -1; il = aglnk[il].glnk_iNextLink) {
        const CGridLink& lnk = aglnk[il];
        if (lnk.glnk_pHull != nullptr) {
          agc.Push() = CGridCandidate{lnk.glnk_ulSerial, lnk.glnk_pHull};
          __builtin_prefetch(&lnk.glnk_pHull->hu_ulTurnPass);  // the broad phase reads it next
        }
      }
    }
    _avsLevel.swap(_avsNext);
    _alkLevel.swap(_alkNext);
  }
  for (INDEX iQuery = 0; iQuery < ct; iQuery++) SortCandidates(aagc[iQuery]);
}

void CCollisionGrid::GetHullsNearBox(CDynamicContainer<CHull>& dcResult, const Box3f& box) {
  CProfileSample ps("GetCollisionHullsNearBox()");
  if (cgd_agndNodes.Count() != 0) {
    _pdcQueryResult = &dcResult;
    CollectNode(0, GetWorldBox(), Box2f{box.x0, box.z0, box.x1, box.z1});
    _pdcQueryResult = nullptr;
  }
  for (INDEX i = 0; i < dcResult.Count(); i++) {
    if (dcResult[i] != nullptr) {
      dcResult[i]->hu_bHullTested = 0;
    }
  }
}

void CCollisionGrid::GetHullNeighbours(CDynamicContainer<CHull>& dcResult, CHull* phu) {
  GetHullsNearBox(dcResult, phu->GetAbsBoundingBox());
}

Box1f CCollisionGrid::GetRayInterval(const Box2f& rect, const Vector3f& vOrigin, const Vector3f& vDir) {
  FLOAT fStart = 0.0f;
  FLOAT fEnd = MTH_NOLIMIT;
  const FLOAT afCentre[2] = {(rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f};
  const FLOAT afHalf[2] = {(rect.x1 - rect.x0) * 0.5f, (rect.y1 - rect.y0) * 0.5f};
  const FLOAT afOrigin[2] = {vOrigin.x, vOrigin.z};
  const FLOAT afDir[2] = {vDir.x, vDir.z};
  for (INDEX i = 0; i < 2; i++) {
    const FLOAT h = afHalf[i];
    const FLOAT r = afOrigin[i] - afCentre[i];
    const FLOAT d = afDir[i];
    if (std::fabs(d) < 0.00001f) {
      if (h < std::fabs(r)) {
        return Box1f::Empty();
      }
      continue;
    }
    FLOAT fNear = (h - r) / d;
    FLOAT fFar = (-h - r) / d;
    if (fNear > fFar) {
      const FLOAT f = fNear;
      fNear = fFar;
      fFar = f;
    }
    if (fEnd < fNear || fStart > fFar) {
      return Box1f::Empty();
    }
    fStart = fNear > fStart ? fNear : fStart;
    fEnd = fFar < fEnd ? fFar : fEnd;
  }
  return Box1f{fStart, fEnd};
}

void CCollisionGrid::RenderNode(INDEX iNode, FLOAT fSide, FLOAT cx, FLOAT cz) {
  if (iNode < 0 || iNode >= cgd_agndNodes.Count()) {
    return;
  }
  const FLOAT h = fSide * 0.5f;
  const Vector3f av[4] = {{cx - h, 1.0f, cz - h}, {cx + h, 1.0f, cz - h}, {cx + h, 1.0f, cz + h}, {cx - h, 1.0f, cz + h}};
  for (INDEX i = 0; i < 4; i++) {
    gfuDrawLine3f(av[i], av[(i + 1) % 4], 0xFFFFFF00, 0xFFFFFFFF);
  }
  for (INDEX i = 0; i < 4; i++) {
    const INDEX iChild = cgd_agndNodes[iNode].gnd_aiChild[i];
    if (iChild != -1) {
      const FLOAT sx = (i & 1) ? 1.0f : -1.0f;
      const FLOAT sz = (i & 2) ? 1.0f : -1.0f;
      RenderNode(iChild, fSide * 0.5f, cx + sx * fSide * 0.25f, cz + sz * fSide * 0.25f);
    }
  }
}

}  // namespace DrovaneEngine
