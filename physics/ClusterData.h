// CClusterData: the part of the cluster solver that joints see. The solver sizes it for each
// island and resets its rows every substep; each joint writes its constraint rows into it.
#pragma once

#include "Core/Containers.h"
#include "Core/MathN.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The bounds that stand for "none".
constexpr FLOAT PHY_NOLOWBOUND = -3e38f;
constexpr FLOAT PHY_NOHIGHBOUND = 3e38f;

class CClusterData {
 public:
  // Room for ctRows rows and ctBodies bodies (storage only grows); every row reset.
  void SetSize(INDEX ctRows, INDEX ctBodies);
  // The values every row starts a substep with: Jacobians and right-hand sides 0, both
  // softnesses phy_fGlobalCsp, bounds -3e38 and +3e38, no friction index.
  void ResetRows();
  INDEX GetRows() const { return cl_vRhs.Count(); }

  CMatrix cl_mJ1;                            // rows x 6: body 1's linear (0..2) and angular (3..5) coefficients
  CMatrix cl_mJ2;                            // rows x 6: the same for body 2; 0 without one
  CVector cl_vRhs;                           // per row, the velocity the row shall have
  CVector cl_vLow;                           // per row, the lowest row force
  CVector cl_vHigh;                          // per row, the highest row force (a friction row: its coefficient)
  CVector cl_vRelSoftness;                   // per row, relative to the row's effective inverse mass
  CVector cl_vAbsSoftness;                   // per row, absolute
  CStaticStackArray<INDEX> cl_aiFrictionIndex;  // per row, the row bounding its force, or -1
  CMatrix cl_mPlacements;                    // bodies x 7: placements at the substep's start
  CVector cl_vVelocities;                    // 6 per body: linear at 6i, angular at 6i + 3
  INDEX cl_iFirstRow = 0;                    // the first row the joint being asked may write
  FLOAT cl_fStepTime = 0.0f;                 // the substep's duration, seconds
};

}  // namespace DrovaneEngine
