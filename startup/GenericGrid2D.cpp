// The generic 2D grid: index allocation, placement of boxes, moves, queries, debug drawing and
// the declarations.
#include "startup/GenericGrid2D.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {

namespace {

// Keeps boxes in a quadtree over a square centred on the world origin, so that those near a query
// box can be found without visiting them all. A box's size picks a level and its position a range
// of cells there; the entry is linked into the node of each such cell. Nodes, links and entries
// live in arrays addressed by index and recycled through free lists, with -1 for none. The stored
// range leads moves and removals back to the same nodes. Queries and drawing descend from node 0,
// the root. InitializeGrid empties all the arrays, so entry indices handed out earlier no longer
// hold.
constexpr INDEX GG_ALLOCATION_STEP = 16;
// It also sizes the path arrays in RemoveEntryFromNode, which need one slot for each depth from 0
// to this level.
constexpr INDEX GG_MAX_LEVELS = 30;  // 2^level cells must fit an INDEX

// One drawer serves all grids; while it is null, RenderGrid walks the tree but draws nothing.
GridLineDrawer _pfnDrawLine = nullptr;

// Pops a free index of one kind; an empty free list first grows the array by the step and
// pushes the new indices from the highest to the lowest, so that the lowest comes out first.
template <class T>
INDEX PopFreeIndex(CStaticArray<T>& aItems, CStaticStackArray<INDEX>& aiFree) {
  if (aiFree.Count() == 0) {
    const INDEX ctOld = aItems.Count();
    aItems.Expand(ctOld + GG_ALLOCATION_STEP);
    // On an empty array this pushes 15 down to 0, so the first index popped is 0. The root relies
    // on that order.
    for (INDEX i = ctOld + GG_ALLOCATION_STEP - 1; i >= ctOld; i--) {
      aiFree.Push() = i;
    }
  }
  const INDEX i = aiFree[aiFree.Count() - 1];
  aiFree.Pop();
  return i;
}

// A coordinate clamped into [lo, hi] and normalised to [0, 1]; NaN and an empty square give 0.
FLOAT Normalise(FLOAT f, FLOAT fLo, FLOAT fHi) {
  const FLOAT fClamped = f < fLo ? fLo : (f > fHi ? fHi : f);
  const FLOAT u = (fClamped - fLo) / (fHi - fLo);
  // NaN fails the first comparison, which is why the test is u >= 0 and not u < 0. In a 4096
  // square, a coordinate of 1024 gives 3072 / 4096 = 0.75.
  return u >= 0.0f ? (u > 1.0f ? 1.0f : u) : 0.0f;
}

INDEX CellOf(FLOAT u, INDEX n) {
  INDEX i = INDEX(std::floor(u * FLOAT(n)));
  return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

BOOL InRange(INDEX ix, INDEX iy, const CGridEntry2D& ge) {
  return ix >= ge.ge_ix0 && ix <= ge.ge_ix1 && iy >= ge.ge_iy0 && iy <= ge.ge_iy1;
}

}  // namespace

void ggSetLineDrawer(GridLineDrawer pfn) { _pfnDrawLine = pfn; }

void CGenericGrid2D::InitializeGrid(INDEX ctLevels, FLOAT fWorldSize) {
  gg_iGridLevels = ctLevels < 0 ? 0 : (ctLevels > GG_MAX_LEVELS ? GG_MAX_LEVELS : ctLevels);
  gg_fGridWorldSize = fWorldSize;
  gg_agnNodes.Clear();
  gg_aglLinks.Clear();
  gg_aglEntries.Clear();
  gg_aubQueryMarks.Clear();
  gg_aiFreeNodes.Clear();
  gg_aiFreeLinks.Clear();
  gg_aiFreeEntries.Clear();
  // The arrays are empty here, so this node gets index 0, where every walk starts.
  NewNode();
}

Box2f CGenericGrid2D::GetWorldBox() const {
  const FLOAT fHalf = gg_fGridWorldSize * 0.5f;
  return Box2f{-fHalf, -fHalf, fHalf, fHalf};
}

// Growing the array may move the nodes, so a reference to a node must not be held across this
// call.
INDEX CGenericGrid2D::NewNode() {
  const INDEX i = PopFreeIndex(gg_agnNodes, gg_aiFreeNodes);
  gg_agnNodes[i] = CGridNode2D();
  return i;
}

// The slot still reads as free (level -1) until AddEntry writes the cell range into it.
INDEX CGenericGrid2D::NewEntry() { return PopFreeIndex(gg_aglEntries, gg_aiFreeEntries); }

// Puts the new link at the head of the node's list, so no walk is needed and the latest entry
// comes first.
void CGenericGrid2D::NewLink(INDEX iEntry, INDEX iNode) {
  const INDEX il = PopFreeIndex(gg_aglLinks, gg_aiFreeLinks);
  gg_aglLinks[il].gl_iEntry = iEntry;
  gg_aglLinks[il].gl_iNextLink = gg_agnNodes[iNode].gn_iFirstLink;
  gg_agnNodes[iNode].gn_iFirstLink = il;
}

// Turns a box into an inclusive cell range and a level whose cells are at least as large as the
// box, so it spans at most two cells per axis. Parts outside the square are clamped into the
// border cells. In a 4096 square, a box from 0 to 100 on both axes has extent 0.0244, giving level
// 5 with 32 cells of 128 units; 0.5 and 0.5244 both fall in cell 16.
void CGenericGrid2D::CalculateGridCoordinates(const Box2f& box, INDEX& ix0, INDEX& ix1, INDEX& iy0,
                                              INDEX& iy1, INDEX& iLevel) const {
  const FLOAT fLo = gg_fGridWorldSize * -0.5f;
  const FLOAT fHi = gg_fGridWorldSize * 0.5f;
  const FLOAT nx0 = Normalise(box.x0, fLo, fHi);
  const FLOAT nx1 = Normalise(box.x1, fLo, fHi);
  const FLOAT ny0 = Normalise(box.y0, fLo, fHi);
  const FLOAT ny1 = Normalise(box.y1, fLo, fHi);
  // The field is public and may be set without InitializeGrid, so its range is enforced again
  // before it is used as an exponent and a shift.
  const INDEX ctLevels =
      gg_iGridLevels < 0 ? 0 : (gg_iGridLevels > GG_MAX_LEVELS ? GG_MAX_LEVELS : gg_iGridLevels);
  const FLOAT e = (nx1 - nx0) > (ny1 - ny0) ? (nx1 - nx0) : (ny1 - ny0);
  // The lower bound keeps a point box, whose extent is 0, away from the logarithm of zero.
  const FLOAT fSmallest = std::ldexp(1.0f, -ctLevels);
  const FLOAT m = e > fSmallest ? e : fSmallest;
  // The factor is slightly below 1/log10(2): an m of exactly 2^-k gives level k-1, so the
  // deepest level is never used.
  const DOUBLE dLevel = std::floor(-std::log10(DOUBLE(m)) * 3.321928094887);
  iLevel = dLevel < 0.0 ? 0 : (dLevel > DOUBLE(ctLevels) ? ctLevels : INDEX(dLevel));
  const INDEX n = INDEX(1) << iLevel;
  ix0 = CellOf(nx0, n);
  ix1 = CellOf(nx1, n);
  iy0 = CellOf(ny0, n);
  iy1 = CellOf(ny1, n);
}

INDEX CGenericGrid2D::ReachNode(INDEX ix, INDEX iy, INDEX iLevel) {
  // A grid used before InitializeGrid gets its root here instead of walking from nothing.
  if (gg_agnNodes.Count() == 0) {
    NewNode();
  }
  INDEX iNode = 0;
  for (INDEX d = 0; d < iLevel; d++) {
    const INDEX iBit = iLevel - 1 - d;
    // The cell numbers are read from the highest bit down, one bit of each per level. At level 3,
    // ix = 5 (101) and iy = 2 (010) lead through children 1, 2 and 1. RemoveEntryFromNode must use
    // the same formula to find the node again.
    const INDEX iChild = 2 * ((iy >> iBit) & 1) + ((ix >> iBit) & 1);
    INDEX iNext = gg_agnNodes[iNode].gn_aiChild[iChild];
    if (iNext == -1) {
      iNext = NewNode();  // may move the node array: index again afterwards
      gg_agnNodes[iNode].gn_aiChild[iChild] = iNext;
    }
    iNode = iNext;
  }
  return iNode;
}

void CGenericGrid2D::AddEntryToNode(INDEX iEntry, INDEX ix, INDEX iy, INDEX iLevel) {
  NewLink(iEntry, ReachNode(ix, iy, iLevel));
}

void CGenericGrid2D::RemoveEntryFromNode(INDEX iEntry, INDEX ix, INDEX iy, INDEX iLevel) {
  if (gg_agnNodes.Count() == 0) {
    return;
  }
  // aiPath[d] is the node at depth d and aiSlot[d] its child slot in the parent, so the pruning
  // below can climb without parent indices in the nodes.
  INDEX aiPath[GG_MAX_LEVELS + 1];
  INDEX aiSlot[GG_MAX_LEVELS + 1];
  INDEX iNode = 0;
  aiPath[0] = 0;
  for (INDEX d = 0; d < iLevel; d++) {
    const INDEX iBit = iLevel - 1 - d;
    const INDEX iChild = 2 * ((iy >> iBit) & 1) + ((ix >> iBit) & 1);
    const INDEX iNext = gg_agnNodes[iNode].gn_aiChild[iChild];
    if (iNext == -1) {
      return;  // nothing is linked there
    }
    aiSlot[d + 1] = iChild;
    aiPath[d + 1] = iNext;
    iNode = iNext;
  }
  // Unlink the first link of the entry.
  INDEX iPrev = -1;
  // An entry has at most one link per node, because the cells of one level are distinct nodes; the
  // search can stop at the first match.
  for (INDEX il = gg_agnNodes[iNode].gn_iFirstLink; il != -1; il = gg_aglLinks[il].gl_iNextLink) {
    if (gg_aglLinks[il].gl_iEntry == iEntry) {
      if (iPrev == -1) {
        gg_agnNodes[iNode].gn_iFirstLink = gg_aglLinks[il].gl_iNextLink;
      } else {
        gg_aglLinks[iPrev].gl_iNextLink = gg_aglLinks[il].gl_iNextLink;
      }
      // This wipes the next index as well, so the neighbour must be joined up first and the loop
      // left at once.
      gg_aglLinks[il] = CGridLink2D();
      gg_aiFreeLinks.Push() = il;
      break;
    }
    iPrev = il;
  }
  // Prune the nodes that hold nothing any more, up to (not including) the root.
  for (INDEX d = iLevel; d >= 1; d--) {
    const CGridNode2D& gn = gg_agnNodes[aiPath[d]];
    if (gn.gn_iFirstLink != -1 || gn.gn_aiChild[0] != -1 || gn.gn_aiChild[1] != -1 ||
        gn.gn_aiChild[2] != -1 || gn.gn_aiChild[3] != -1) {
      break;
    }
    gg_aiFreeNodes.Push() = aiPath[d];
    // Clearing the slot lets the next round see the parent as empty too.
    gg_agnNodes[aiPath[d - 1]].gn_aiChild[aiSlot[d]] = -1;
  }
}

// Returns the index the caller keeps as its handle; it stays valid through MoveEntry until
// RemoveEntry.
INDEX CGenericGrid2D::AddEntry(const Box2f& box) {
  const INDEX iEntry = NewEntry();
  CGridEntry2D ge;
  CalculateGridCoordinates(box, ge.ge_ix0, ge.ge_ix1, ge.ge_iy0, ge.ge_iy1, ge.ge_iSubLevel);
  gg_aglEntries[iEntry] = ge;
  for (INDEX ix = ge.ge_ix0; ix <= ge.ge_ix1; ix++) {
    for (INDEX iy = ge.ge_iy0; iy <= ge.ge_iy1; iy++) {
      AddEntryToNode(iEntry, ix, iy, ge.ge_iSubLevel);
    }
  }
  return iEntry;
}

void CGenericGrid2D::RemoveEntry(INDEX iEntry) {
  // Removing a free entry twice would put its index on the free list twice.
  if (iEntry < 0 || iEntry >= gg_aglEntries.Count() || gg_aglEntries[iEntry].ge_iSubLevel == -1) {
    corLogGuardBreach();
    return;
  }
  const CGridEntry2D ge = gg_aglEntries[iEntry];
  for (INDEX ix = ge.ge_ix0; ix <= ge.ge_ix1; ix++) {
    for (INDEX iy = ge.ge_iy0; iy <= ge.ge_iy1; iy++) {
      RemoveEntryFromNode(iEntry, ix, iy, ge.ge_iSubLevel);
    }
  }
  // The default entry has level -1, which the guards in RemoveEntry and MoveEntry take as free.
  gg_aglEntries[iEntry] = CGridEntry2D();
  gg_aiFreeEntries.Push() = iEntry;
}

void CGenericGrid2D::MoveEntry(INDEX iEntry, const Box2f& box) {
  if (iEntry < 0 || iEntry >= gg_aglEntries.Count() || gg_aglEntries[iEntry].ge_iSubLevel == -1) {
    corLogGuardBreach();
    return;
  }
  const CGridEntry2D geOld = gg_aglEntries[iEntry];
  CGridEntry2D geNew;
  CalculateGridCoordinates(box, geNew.ge_ix0, geNew.ge_ix1, geNew.ge_iy0, geNew.ge_iy1, geNew.ge_iSubLevel);
  gg_aglEntries[iEntry] = geNew;
  // Cell numbers compare only within one level; after a level change every old link is dropped and
  // every new one made. At the same level and row, a move from columns 3..4 to 4..5 adds 5,
  // removes 3 and leaves 4 alone.
  const BOOL bSameLevel = geOld.ge_iSubLevel == geNew.ge_iSubLevel;
  // Add to the cells that enter, then remove from the cells that leave; cells in both stay.
  for (INDEX ix = geNew.ge_ix0; ix <= geNew.ge_ix1; ix++) {
    for (INDEX iy = geNew.ge_iy0; iy <= geNew.ge_iy1; iy++) {
      // Adding first keeps shared ancestors occupied, so the removals below do not prune nodes the
      // new cells need.
      if (!bSameLevel || !InRange(ix, iy, geOld)) {
        AddEntryToNode(iEntry, ix, iy, geNew.ge_iSubLevel);
      }
    }
  }
  for (INDEX ix = geOld.ge_ix0; ix <= geOld.ge_ix1; ix++) {
    for (INDEX iy = geOld.ge_iy0; iy <= geOld.ge_iy1; iy++) {
      if (!bSameLevel || !InRange(ix, iy, geNew)) {
        RemoveEntryFromNode(iEntry, ix, iy, geOld.ge_iSubLevel);
      }
    }
  }
}

// Works by cells, not by the entries' own boxes: it may return entries that do not overlap the
// query, and those linked to the root always come back. A caller that needs true overlap must test
// for it.
void CGenericGrid2D::GetEntriesNearBox(CStaticStackArray<INDEX>& aiResult, const Box2f& box) {
  if (gg_agnNodes.Count() == 0) {
    return;
  }
  if (gg_aubQueryMarks.Count() < gg_aglEntries.Count()) {
    gg_aubQueryMarks.Expand(gg_aglEntries.Count());  // the new bytes are zero
  }
  // Only the marks this query set are cleared, so indices the caller left in the result are
  // never used to address the marks.
  const INDEX ctBefore = aiResult.Count();
  CollectEntriesRecursive(aiResult, 0, GetWorldBox(), box);
  // The marks must be all zero between queries, or a later query would skip the entries left
  // marked.
  for (INDEX i = ctBefore; i < aiResult.Count(); i++) {
    gg_aubQueryMarks[aiResult[i]] = 0;
  }
}

void CGenericGrid2D::CollectEntriesRecursive(CStaticStackArray<INDEX>& aiResult, INDEX iNode,
                                             const Box2f& boxNode, const Box2f& boxQuery) {
  const CGridNode2D& gn = gg_agnNodes[iNode];
  for (INDEX il = gn.gn_iFirstLink; il != -1; il = gg_aglLinks[il].gl_iNextLink) {
    const INDEX iEntry = gg_aglLinks[il].gl_iEntry;
    // An entry spanning several cells is met once in each visited node; the mark lets only the
    // first meeting add it.
    if (gg_aubQueryMarks[iEntry] == 0) {
      aiResult.Push() = iEntry;
      gg_aubQueryMarks[iEntry] = 1;
    }
  }
  const FLOAT cx = (boxNode.x0 + boxNode.x1) * 0.5f;
  const FLOAT cy = (boxNode.y0 + boxNode.y1) * 0.5f;
  // Only the centre line is tested, not the outer edges, so a query outside the square still
  // reaches the border cells where outside boxes were clamped. Both tests include equality, so a
  // box touching the centre reaches both halves. With the centre at 0, a query from 10 to 50 in x
  // reaches only children 1 and 3.
  const BOOL abReachX[2] = {boxQuery.x0 <= cx, boxQuery.x1 >= cx};
  const BOOL abReachY[2] = {boxQuery.y0 <= cy, boxQuery.y1 >= cy};
  for (INDEX c = 0; c < 4; c++) {
    const INDEX bx = c & 1;
    const INDEX by = (c >> 1) & 1;
    const INDEX iChild = gg_agnNodes[iNode].gn_aiChild[c];
    if (!abReachX[bx] || !abReachY[by] || iChild == -1) {
      continue;
    }
    const Box2f boxChild{bx ? cx : boxNode.x0, by ? cy : boxNode.y0, bx ? boxNode.x1 : cx,
                         by ? boxNode.y1 : cy};
    CollectEntriesRecursive(aiResult, iChild, boxChild, boxQuery);
  }
}

void CGenericGrid2D::RenderGrid(FLOAT fHeight, COLOR col) {
  if (gg_agnNodes.Count() == 0) {
    return;
  }
  const FLOAT fHalf = gg_fGridWorldSize * 0.5f;
  // The grid's second axis is drawn along world z; the box has no height, so all levels lie in one
  // plane at fHeight.
  RenderNodesRecursive(0, Box3f{-fHalf, fHeight, -fHalf, fHalf, fHeight, fHalf}, col);
}

void CGenericGrid2D::RenderNodesRecursive(INDEX iNode, const Box3f& box, COLOR col) {
  if (_pfnDrawLine != nullptr) {
    const Vector3f v00{box.x0, box.y0, box.z0};
    const Vector3f v01{box.x0, box.y0, box.z1};
    const Vector3f v11{box.x1, box.y0, box.z1};
    const Vector3f v10{box.x1, box.y0, box.z0};
    _pfnDrawLine(v00, v01, col, 0xFFFFFFFF);
    _pfnDrawLine(v01, v11, col, 0xFFFFFFFF);
    _pfnDrawLine(v11, v10, col, 0xFFFFFFFF);
    _pfnDrawLine(v10, v00, col, 0xFFFFFFFF);
  }
  const FLOAT fHalfX = (box.x1 - box.x0) * 0.5f;
  const FLOAT fHalfY = (box.y1 - box.y0) * 0.5f;
  const FLOAT fHalfZ = (box.z1 - box.z0) * 0.5f;
  for (INDEX c = 0; c < 4; c++) {
    const INDEX iChild = gg_agnNodes[iNode].gn_aiChild[c];
    if (iChild == -1) {
      continue;
    }
    const FLOAT x0 = box.x0 + ((c & 1) ? fHalfX : 0.0f);
    // Bit 1 of the child number, the y half in the tree, moves the square along z here.
    const FLOAT z0 = box.z0 + ((c & 2) ? fHalfZ : 0.0f);
    RenderNodesRecursive(iChild, Box3f{x0, box.y0, z0, x0 + fHalfX, box.y0 + fHalfY, z0 + fHalfZ}, col);
  }
}

// Gives the side of the parent's centre on which a child lies: child 0 gives (-1, -1), 1 gives (1,
// -1), 2 gives (-1, 1) and 3 gives (1, 1).
void CGenericGrid2D::GetMaskIndicesForChildNode(INDEX iChild, INDEX& iSignX, INDEX& iSignY) {
  iSignX = (iChild & 1) ? 1 : -1;
  iSignY = (iChild & 2) ? 1 : -1;
}

// Declares the three element classes before the grid, whose member types name them.
void mdDeclareGenericGrid2D() {
  if (CGenericGrid2D::md_pdtDataType != nullptr && CGenericGrid2D::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CGridNode2D, "CGridNode2D", 1, "", 0);
  MD_MEMBER(gn_aiChild, "INDEX[4]", "", "1", 0);
  MD_MEMBER(gn_iFirstLink, "INDEX", "", "2", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CGridLink2D, "CGridLink2D", 1, "", 0);
  MD_MEMBER(gl_iEntry, "INDEX", "", "1", 0);
  MD_MEMBER(gl_iNextLink, "INDEX", "", "2", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CGridEntry2D, "CGridEntry2D", 1, "", 0);
  MD_MEMBER(ge_ix0, "INDEX", "", "1", 0);
  MD_MEMBER(ge_ix1, "INDEX", "", "2", 0);
  MD_MEMBER(ge_iy0, "INDEX", "", "3", 0);
  MD_MEMBER(ge_iy1, "INDEX", "", "4", 0);
  MD_MEMBER(ge_iSubLevel, "INDEX", "", "5", 0);
  MD_END_CLASS();

  // The query marks are left out: they hold nothing between queries, and GetEntriesNearBox grows
  // them to the entry count when needed.
  MD_BEGIN_CLASS(CGenericGrid2D, "CGenericGrid2D", 2, "", 0);
  MD_MEMBER(gg_agnNodes, "CStaticArray<CGridNode2D>", "", "1", 0);
  MD_MEMBER(gg_aiFreeNodes, "CStaticStackArray<INDEX>", "", "2", 0);
  MD_MEMBER(gg_aglLinks, "CStaticArray<CGridLink2D>", "", "3", 0);
  MD_MEMBER(gg_aiFreeLinks, "CStaticStackArray<INDEX>", "", "4", 0);
  MD_MEMBER(gg_aglEntries, "CStaticArray<CGridEntry2D>", "", "5", 0);
  MD_MEMBER(gg_aiFreeEntries, "CStaticStackArray<INDEX>", "", "6", 0);
  MD_MEMBER(gg_iGridLevels, "INDEX", "", "7", 0);
  MD_MEMBER(gg_fGridWorldSize, "FLOAT", "", "8", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
