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
  // The broad phase of one physics step.
  void FindCollisions();
  // Appends the hulls that a sphere of the range around the centre intersects, by their
  // colliders against a temporary sphere hull (collision/CollisionQueries.cpp).
  void GetHullsInRange(const Vector3f& vCentre, FLOAT fRange, CDynamicContainer<CHull>& dcResult);
  void RenderGrid(FLOAT fWorldSize);

  CDynamicContainer<CHull> cd_chuHulls;        // every hull in the domain; not owned
  CCollisionGrid* cd_pcgCollisionGrid;         // owned, never null
  CDynamicContainer<CHull> cd_chuActiveHulls;  // may hold nulls while collisions are processed
  BOOL cd_bProcessingCollisions = FALSE;
  ULONG cd_ulNextSerial = 1;                   // serial of the next hull without one
  ULONG cd_ulPass = 0;                         // counts the grid passes (hulls' turn marks)

 private:
  void FindCollisionsWithGrid();
  void FindCollisionsAllPairs();
};

}  // namespace DrovaneEngine
