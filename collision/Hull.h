// CHull: the base of every collision shape, an aspect that lives in its world's collision
// domain and grid. The subclasses add the shape.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/Types.h"
#include "world/entities/Aspect.h"

namespace DrovaneEngine {

class CBody;
class CMechanism;

// Bits of as_ulFlags beside CAspect's own.
enum HullAspectFlags : ULONG {
  ASF_WASTESTED = 0x10000,  // a collider generated contacts for the hull in this pass
};

class CHull : public CAspect {
 public:
  CHull() { as_ulFlags &= ~ULONG(ASF_WASTESTED); }

  // The hull's box in world space; the grid links the hull by its x and z spans.
  virtual Box3f GetAbsBoundingBox() = 0;
  virtual void GetTrianglesNearBox(const Matrix34f& mPlacement, const Box3f& box,
                                   CStaticStackArray<Vector3f>& avTriangles);
  virtual BOOL CheckRay() = 0;
  virtual void Render() = 0;
  virtual Box3f GetRelBoundingBox();

  void SetCategory(IDENT id) { hu_idCategory = id; }
  CBody* GetBody() const { return hu_pboBody; }
  void SetMechanism(CMechanism* pmch) { hu_pmchMechanism = pmch; }
  CMechanism* GetMechanism() const { return hu_pmchMechanism; }
  void StoreCollisionGridData(SLONG ix0, SLONG ix1, SLONG iy0, SLONG iy1, SLONG iSubLevel) {
    hu_ix0 = ix0;
    hu_ix1 = ix1;
    hu_iy0 = iy0;
    hu_iy1 = iy1;
    hu_iSubLevel = iSubLevel;
  }
  BOOL IsTested() const { return (as_ulFlags & ASF_WASTESTED) != 0; }
  void SetTested() { as_ulFlags |= ASF_WASTESTED; }
  void RemoveTested() { as_ulFlags &= ~ULONG(ASF_WASTESTED); }

  CBody* hu_pboBody = nullptr;             // rigid body the hull belongs to
  IDENT hu_idCategory = _st_idInvalid;     // hull category for the combination flags
  INDEX hu_ix0 = 0;                        // grid cell range: columns (x) ...
  INDEX hu_ix1 = -1;
  INDEX hu_iy0 = 0;                        // ... and rows (z); 0, -1 while not in a grid
  INDEX hu_iy1 = -1;
  INDEX hu_iSubLevel = -1;                 // grid level of the cells, -1 while not in a grid
  BOOL hu_bHullTested = 0;                 // mark of grid queries and ray walks
  CMechanism* hu_pmchMechanism = nullptr;  // mechanism the hull belongs to
  INDEX hu_iPartIndex = -1;                // mechanism part, -1 for none
};

}  // namespace DrovaneEngine
