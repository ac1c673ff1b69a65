// The cluster data's sizes and the reset of its rows.
#include "physics/ClusterData.h"

#include "physics/PhysicsSettings.h"

namespace DrovaneEngine {

// Keeps all per-row and per-body arrays at matching sizes and gives rows neutral values, so a
// joint need write only what differs. Negative counts become 0. The solver sizes once per island,
// then resets before collecting each substep's rows.
void CClusterData::SetSize(INDEX ctRows, INDEX ctBodies) {
  if (ctRows < 0) ctRows = 0;
  if (ctBodies < 0) ctBodies = 0;
  cl_mJ1.SetSize(ctRows, 6);
  cl_mJ2.SetSize(ctRows, 6);
  cl_vRhs.SetSize(ctRows);
  cl_vLow.SetSize(ctRows);
  cl_vHigh.SetSize(ctRows);
  cl_vRelSoftness.SetSize(ctRows);
  cl_vAbsSoftness.SetSize(ctRows);
  cl_aiFrictionIndex.PopAll();
  cl_aiFrictionIndex.Push(ctRows);
  cl_mPlacements.SetSize(ctBodies, 7);
  cl_vVelocities.SetSize(6 * ctBodies);
  cl_iFirstRow = 0;
  // Comes last, because ResetRows takes its row count from cl_vRhs.
  ResetRows();
}

void CClusterData::ResetRows() {
  cl_mJ1.Zero();
  cl_mJ2.Zero();
  cl_vRhs.Zero();
  const INDEX ct = cl_vRhs.Count();
  for (INDEX i = 0; i < ct; i++) {
    cl_vRelSoftness[i] = phy_fGlobalCsp;
    cl_vAbsSoftness[i] = phy_fGlobalCsp;
    cl_vLow[i] = PHY_NOLOWBOUND;
    cl_vHigh[i] = PHY_NOHIGHBOUND;
    cl_aiFrictionIndex[i] = -1;
  }
}

}  // namespace DrovaneEngine
