// CGenericGrid2D: a loose quadtree of cells over a square of the world, for finding the boxes
// near a box.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CGridNode2D {
  MD_DECLARE_CLASS(CGridNode2D)
 public:
  // Child c covers the quarter whose x half is bit 0 of c and y half bit 1 (1 the upper).
  INDEX gn_aiChild[4] = {-1, -1, -1, -1};  // node indices, -1 for none
  INDEX gn_iFirstLink = -1;                // index into gg_aglLinks, -1 for none
};

class CGridLink2D {
  MD_DECLARE_CLASS(CGridLink2D)
 public:
  INDEX gl_iEntry = -1;     // -1 while the link is free
  INDEX gl_iNextLink = -1;  // next link of the same node, -1 at the end
};

class CGridEntry2D {
  MD_DECLARE_CLASS(CGridEntry2D)
 public:
  INDEX ge_ix0 = 0;         // first cell column
  INDEX ge_ix1 = -1;        // last cell column (inclusive)
  INDEX ge_iy0 = 0;         // first cell row
  INDEX ge_iy1 = -1;        // last cell row (inclusive)
  INDEX ge_iSubLevel = -1;  // level at which the entry is linked; -1 while free
};

// Draws one line of RenderGrid: from, to, colour, pattern. The graphics core installs it.
typedef void (*GridLineDrawer)(const Vector3f& vFrom, const Vector3f& vTo, COLOR col, ULONG ulPattern);
void ggSetLineDrawer(GridLineDrawer pfn);

class CGenericGrid2D {
  MD_DECLARE_ROOT_CLASS(CGenericGrid2D)
 public:
  CStaticArray<CGridNode2D> gg_agnNodes;    // node 0 is the root
  CStaticStackArray<INDEX> gg_aiFreeNodes;  // used as a stack
  CStaticArray<CGridLink2D> gg_aglLinks;
  CStaticStackArray<INDEX> gg_aiFreeLinks;
  CStaticArray<CGridEntry2D> gg_aglEntries;  // an entry's index is the user's handle
  CStaticStackArray<INDEX> gg_aiFreeEntries;
  INDEX gg_iGridLevels = 12;             // levels below the root, 0..30
  FLOAT gg_fGridWorldSize = 4096.0f;     // side of the covered square
  CStaticArray<UBYTE> gg_aubQueryMarks;  // one byte per entry slot; not declared

  CGenericGrid2D() = default;
  CGenericGrid2D(const CGenericGrid2D&) = default;
  CGenericGrid2D& operator=(const CGenericGrid2D&) = default;
  virtual ~CGenericGrid2D() = default;

  void InitializeGrid(INDEX ctLevels, FLOAT fWorldSize);
  Box2f GetWorldBox() const;
  INDEX AddEntry(const Box2f& box);
  void MoveEntry(INDEX iEntry, const Box2f& box);
  void RemoveEntry(INDEX iEntry);
  // Appends the entries linked to every node the box touches, each once; aiResult must be
  // empty on entry.
  void GetEntriesNearBox(CStaticStackArray<INDEX>& aiResult, const Box2f& box);
  void RenderGrid(FLOAT fHeight, COLOR col);

  void CalculateGridCoordinates(const Box2f& box, INDEX& ix0, INDEX& ix1, INDEX& iy0, INDEX& iy1,
                                INDEX& iLevel) const;
  INDEX NewNode();
  void NewLink(INDEX iEntry, INDEX iNode);
  void AddEntryToNode(INDEX iEntry, INDEX ix, INDEX iy, INDEX iLevel);
  void RemoveEntryFromNode(INDEX iEntry, INDEX ix, INDEX iy, INDEX iLevel);
  void CollectEntriesRecursive(CStaticStackArray<INDEX>& aiResult, INDEX iNode, const Box2f& boxNode,
                               const Box2f& boxQuery);
  void RenderNodesRecursive(INDEX iNode, const Box3f& box, COLOR col);
  static void GetMaskIndicesForChildNode(INDEX iChild, INDEX& iSignX, INDEX& iSignY);

 private:
  INDEX NewEntry();
  // Walks from the root to the node of a cell, creating the missing nodes.
  INDEX ReachNode(INDEX ix, INDEX iy, INDEX iLevel);
};

}  // namespace DrovaneEngine
