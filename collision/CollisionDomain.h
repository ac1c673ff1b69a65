// CCollisionDomain: a world's collision manager. It knows every initialised hull of the world,
// keeps them in its grid, keeps the list of active hulls, and once per physics step pairs the
// active hulls with their neighbours and hands the surviving pairs to the colliders.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "collision/CollisionGrid.h"

namespace DrovaneEngine {

class CHull;

// Broad phase through the grid; 0 tests all pairs of hulls.
extern BOOL cld_bUseCollisionGrid;

class CCollisionDomain {
  MD_DECLARE_ROOT_CLASS(CCollisionDomain)
 public:
  CCollisionDomain();
  CCollisionDomain(const CCollisionDomain&) = delete;
  CCollisionDomain& operator=(const CCollisionDomain&) = delete;
  // Deletes the grid; hulls still in the domain forget it (they are not deleted).
  virtual ~CCollisionDomain();

  // Joins the hull (once) and links it into the grid; it gets the domain's next serial number
  // when it has none.
  void AddHull(CHull* phu);
  void RemHull(CHull* phu);
  void MoveHull(CHull* phu);
  void AddToActiveHulls(CHull* phu);
  // During the broad phase the entry becomes null (indices stay valid) and is compacted after.
  void RemoveFromActiveHulls(CHull* phu);
  BOOL IsHullInActiveHulls(CHull* phu) const;
  // Re-initialises the grid and links every hull of the domain again (a copied or loaded world).
  void ResetGrid(INDEX ctLevels, FLOAT fWorldSize);
  // A read domain keeps each hull of its lists once (the references of hulls that were not
  // written read as null), gives hulls without a serial number (older worlds) or with one taken
  // twice (damaged files) a new one, and links them into its grid again.
  void mdPostRead(CMetaPointer mp);
  // The broad phase of one physics step.
  void FindCollisions();
  // Debug views, drawn with the current graphics state: the grid's node squares (in world
  // coordinates, with the current world's grid size), and the hulls other than model hulls, or
  // other than primitive hulls.
  void RenderGrid();
  void RenderPrimitiveHulls();
  void RenderModelHullTrees();
  // Appends the hulls that a sphere of the range around the centre intersects, by their
  // colliders against a temporary sphere hull (collision/CollisionQueries.cpp).
  void GetHullsInRange(const Vector3f& vCentre, FLOAT fRange, CDynamicContainer<CHull>& dcResult);

  CDynamicContainer<CHull> cd_chuHulls;        // every hull in the domain; not owned
  CCollisionGrid* cd_pcgCollisionGrid;         // owned, never null
  CDynamicContainer<CHull> cd_chuActiveHulls;  // may hold nulls while collisions are processed
  BOOL cd_bProcessingCollisions = FALSE;
  ULONG cd_ulNextSerial = 1;                   // serial of the next hull without one
  ULONG cd_ulPass = 0;                         // counts the grid passes (hulls' turn marks)
  // FALSE while the lists hold only what a reader put there: a read that fails deletes the
  // domain after hulls its lists may still name, so the destructor must not reach them.
  BOOL cd_bHullsKnowDomain = FALSE;

 private:
  ULONG NextSerial();
  void FindCollisionsWithGrid();
  void FindCollisionsAllPairs();
};

}  // namespace DrovaneEngine
