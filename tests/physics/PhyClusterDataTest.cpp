// The cluster data's sizes and the values every row starts a substep with.
#include "PhysicsTestSupport.h"
#include "physics/PhysicsSettings.h"

namespace phytest {
namespace {

TEST(PhyClusterDataTest, RowsStartEverySubstepFromTheResetValues) {
  corResetForTests();
  phy_fGlobalCsp = 0.25f;
  CClusterData cd;
  cd.SetSize(4, 2);
  EXPECT_EQ(cd.GetRows(), 4);
  EXPECT_EQ(cd.cl_mJ1.GetColumns(), 6);
  EXPECT_EQ(cd.cl_mPlacements.GetRows(), 2);
  EXPECT_EQ(cd.cl_mPlacements.GetColumns(), 7);
  EXPECT_EQ(cd.cl_vVelocities.Count(), 12);
  // Dirty every row, then reset as the solver does at the next substep.
  for (INDEX iRow = 0; iRow < 4; iRow++) {
    for (INDEX iCol = 0; iCol < 6; iCol++) {
      cd.cl_mJ1(iRow, iCol) = 5.0f;
      cd.cl_mJ2(iRow, iCol) = 6.0f;
    }
    cd.cl_vRhs[iRow] = 1.0f;
    cd.cl_vLow[iRow] = 2.0f;
    cd.cl_vHigh[iRow] = 3.0f;
    cd.cl_vRelSoftness[iRow] = 4.0f;
    cd.cl_vAbsSoftness[iRow] = 4.0f;
    cd.cl_aiFrictionIndex[iRow] = 2;
  }
  for (BOOL bResize : {FALSE, TRUE}) {
    if (bResize) {
      cd.SetSize(3, 1);  // smaller: storage kept, rows reset all the same
    } else {
      cd.ResetRows();
    }
    for (INDEX iRow = 0; iRow < cd.GetRows(); iRow++) {
      for (INDEX iCol = 0; iCol < 6; iCol++) {
        EXPECT_EQ(cd.cl_mJ1(iRow, iCol), 0.0f);
        EXPECT_EQ(cd.cl_mJ2(iRow, iCol), 0.0f);
      }
      EXPECT_EQ(cd.cl_vRhs[iRow], 0.0f);
      EXPECT_EQ(cd.cl_vLow[iRow], -3e38f);
      EXPECT_EQ(cd.cl_vHigh[iRow], 3e38f);
      EXPECT_EQ(cd.cl_vRelSoftness[iRow], 0.25f);
      EXPECT_EQ(cd.cl_vAbsSoftness[iRow], 0.25f);
      EXPECT_EQ(cd.cl_aiFrictionIndex[iRow], -1);
    }
  }
  corResetForTests();
  EXPECT_EQ(phy_fGlobalCsp, 0.0f);
}

}  // namespace
}  // namespace phytest
