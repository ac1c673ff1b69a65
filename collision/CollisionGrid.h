// CCollisionGrid: the collision domain's spatial index, a loose quadtree over the ground plane
// (world x and z). Each hull is linked into the at most 2 x 2 cells its box covers, at the level
// whose cell is at least as large as the box; the hull itself keeps its cell range and level.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CHull;

class CGridNode {
 public:
  // Child i covers the quadrant whose x half is the upper one when bit 0 of i is set and whose
  // z half is the upper one when bit 1 is set.
  INDEX gnd_aiChild[4] = {-1, -1, -1, -1};  // node indices, -1 for none
  INDEX gnd_iFirstLink = -1;                // first link of the node's list, -1 for none
};

class CGridLink {
 public:
  CHull* glnk_pHull = nullptr;  // null while the link is free
  INDEX glnk_iNextLink = -1;    // next link of the same node, -1 at the end
  // The hull's serial number when it was linked (its domain's numbers do not change while it is
  // linked): the broad phase orders and merges neighbours without reaching into the hulls.
  ULONG glnk_ulSerial = 0;
};

// A primitive hull's absolute box as the grid last placed it, filed by the hull's serial, so
// that a ray walk can pass hulls its ray misses without reading them. The box is grown by a
// margin that covers the rounding of the hull's own ray test.
struct CGridHullBox {
  CHull* ghb_phu = nullptr;  // the hull filed under this serial, null for none
  Box3f ghb_box;
};

// A hull the broad phase found near a box, with the serial it goes by.
struct CGridCandidate {
  ULONG gc_ulSerial;
  CHull* gc_phu;
};

class CCollisionGrid {
  MD_DECLARE_ROOT_CLASS(CCollisionGrid)
 public:
  static constexpr INDEX CGD_DEFAULT_LEVELS = 12;
  static constexpr FLOAT CGD_DEFAULT_WORLD_SIZE = 4096.0f;
  static constexpr INDEX CGD_MAX_LEVELS = 16;

  CCollisionGrid() = default;
  CCollisionGrid(const CCollisionGrid&) = delete;
  CCollisionGrid& operator=(const CCollisionGrid&) = delete;
  virtual ~CCollisionGrid() = default;

  // Drops every node and link and makes the root. Levels outside 0..16 and a world size that
  // is not positive and finite (from a damaged world file) are replaced by 12 and 4096 with a
  // warning. Hulls linked before must be linked again.
  void Initialize(INDEX ctLevels, FLOAT fWorldSize);
  // The square of the world covered, centred on the origin, as (x, z).
  Box2f GetWorldBox() const;
  void AddHull(CHull* phu);
  void RemHull(CHull* phu);
  // Re-links a hull after it moved; its old cells are read from the hull.
  void MoveHull(CHull* phu);
  // Appends every hull linked at a node the box touches, each once; the node's own rectangle is
  // not tested, so hulls of a visited node are reported even where their cells miss the box.
  // Queries must not nest (they use the hulls' hu_bHullTested marks).
  void GetHullsNearBox(CDynamicContainer<CHull>& dcResult, const Box3f& box);
  void GetHullNeighbours(CDynamicContainer<CHull>& dcResult, CHull* phu);
  // The same hulls as GetHullsNearBox, each once, in serial order (equal serials, of hulls in
  // no domain, by address); neither reads nor marks the hulls, so it may run inside a query.
  void GetCandidatesNearBox(CStaticStackArray<CGridCandidate>& agc, const Box3f& box) const;
  // GetCandidatesNearBox for ct boxes at once, each into its own array: the walks go down the
  // tree side by side, a level at a time, so that the nodes and links they wait on are fetched
  // from memory together instead of one after another. Each result is the single query's.
  void GetCandidatesNearBoxes(CStaticStackArray<CGridCandidate>* aagc, const Box3f* abox, INDEX ct) const;
  // Draws the node's square and its children's at height 1.
  void RenderNode(INDEX iNode, FLOAT fSide, FLOAT fCentreX, FLOAT fCentreZ);

  // The cells and level of a box. A box with a coordinate that is not finite gets the root
  // (level 0, cell 0, 0) and FALSE.
  BOOL GetCellRange(const Box3f& box, INDEX& ix0, INDEX& ix1, INDEX& iy0, INDEX& iy1, INDEX& iLevel) const;
  // The span of the ray (x and z only) inside a rectangle of (x, z); [3e38, -3e38] on a miss.
  static Box1f GetRayInterval(const Box2f& rect, const Vector3f& vOrigin, const Vector3f& vDir);

  INDEX AllocateNode();
  void LinkHull(CHull* phu, INDEX iNode);
  void AddHullToCell(CHull* phu, INDEX ix, INDEX iy, INDEX iLevel);
  void RemHullFromCell(CHull* phu, INDEX ix, INDEX iy, INDEX iLevel);

  CStaticArray<CGridNode> cgd_agndNodes;           // node 0 is the root
  CStaticStackArray<INDEX> cgd_aNodesFreeIndices;  // used as a stack
  CStaticArray<CGridLink> cgd_aglnkLinks;
  CStaticStackArray<INDEX> cgd_aLinksFreeIndices;  // used as a stack
  // Boxes by serial (temporary, rebuilt with the links); a hull without an entry is always
  // tested by rays.
  CStaticStackArray<CGridHullBox> cgd_aghbBoxes;
  INDEX cgd_iGridLevels = CGD_DEFAULT_LEVELS;      // deepest level; level L has 2^L x 2^L cells
  FLOAT cgd_fGridWorldSize = CGD_DEFAULT_WORLD_SIZE;
  // Counts the changes of the nodes and links (linking, unlinking, initialising): a query's
  // result stays valid while the count stays.
  ULONG cgd_ulChanges = 0;

 private:
  // Files or forgets the box of a hull the grid links (primitive hulls only: other kinds' ray
  // tests may reach beyond their boxes).
  void StoreHullBox(CHull* phu, const Box3f& box);
  void ForgetHullBox(CHull* phu);
  void CollectNode(INDEX iNode, const Box2f& rectNode, const Box2f& rectQuery);
};

}  // namespace DrovaneEngine
