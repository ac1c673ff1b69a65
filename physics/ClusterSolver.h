// CClusterSolver: advances one island of bodies and joints over one simulation step in
// substeps, solving the joints' rows by projected Gauss-Seidel iteration with warm starting,
// then writes the placements back with tunnelling protection and puts resting bodies to sleep.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/MathN.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "physics/ClusterData.h"

namespace DrovaneEngine {

class CAspect;
class CBody;
class CJoint;

// The rows 0 .. ct - 1 ordered by their last change, descending or ascending, rows of equal
// change in their own order (the row orders 2 and 3).
void phyOrderRowsByChange(const FLOAT* afDelta, INDEX ct, BOOL bDescending, INDEX* aiOrder);

class CClusterSolver {
 public:
  // Solves one island; nothing for an island without bodies or a step that is not positive.
  // The owners' overload and tunnelling callbacks are queued, not raised.
  void SolveCluster(CStaticStackArray<CBody*>& apbo, CStaticStackArray<CJoint*>& apjo);
  // Raises the queued callbacks, each joint and body found again by handle (a callback may
  // delete or move what a later one names). The domain calls it once its islands are done.
  void RaiseCallbacks();

  // The one solver of the process, built on first use.
  static CClusterSolver& Get();

  CClusterData cs_cd;
  // The last island's substep count and duration (for tests and the profiler).
  INDEX cs_ctSubsteps = 0;
  FLOAT cs_fSubstep = 0.0f;
  INDEX cs_ctLastSweeps = 0;  // sweeps of the last iteration

 private:
  struct Row {
    INDEX o1, d1, o2, d2;
  };
  struct Overload {
    Handle<CJoint> hjo;
    FLOAT fLoad;
  };
  struct Tunnel {
    Handle<CBody> hbo;
    Handle<CAspect> has;
  };

  void PrepareBodies(CStaticStackArray<CBody*>& apbo);
  void CollectRows(CStaticStackArray<CJoint*>& apjo);
  void SetupSystem();
  void WarmStart();
  void Iterate();
  void ReorderEquations();
  void CheckBreakForces(CStaticStackArray<CJoint*>& apjo);
  // Puts to sleep the bodies of each group tied by joints that has been still since tmThreshold.
  void PutStillBodiesToSleep(CStaticStackArray<CBody*>& apbo, CStaticStackArray<CJoint*>& apjo, Time tmThreshold);
  void Integrate(CStaticStackArray<CBody*>& apbo, const Time& tmThreshold);
  void UpdatePlacementsAndVelocities(CStaticStackArray<CBody*>& apbo);

  INDEX cs_ctBodies = 0;
  INDEX cs_ctRows = 0;
  FLOAT cs_fDamping = 1.0f;
  Vector3f cs_vGravity{0.0f, 0.0f, 0.0f};
  Time cs_tmNow{0};
  std::vector<FLOAT> cs_afInvMass;     // per body
  std::vector<Matrix33f> cs_amInvI;    // per body, world space; zero unless awake with 6 DOF
  std::vector<FLOAT> cs_afF;           // 6 per body
  std::vector<FLOAT> cs_afSaved;       // 6 per body: the external forces handed over
  std::vector<FLOAT> cs_afA;           // 6 per body: M^-1 J^T lambda
  std::vector<FLOAT> cs_afB1, cs_afB2;  // 6 per row
  std::vector<FLOAT> cs_afC;           // per row: the scaled softness
  std::vector<FLOAT> cs_afRhs;         // per row: the scaled right-hand side
  std::vector<FLOAT> cs_afDelta;       // per row: the last change of its force
  std::vector<INDEX> cs_aiOrder;
  std::vector<INDEX> cs_aiSleepGroup;         // per body: its parent in the joint groups
  std::vector<UBYTE> cs_abSleepGroupMoving;   // per group root: a body of it still moves
  std::vector<Row> cs_arRows;
  std::vector<INDEX> cs_actJointRows;  // per joint
  CVector cs_vLambda;
  std::vector<Overload> cs_aoOverloads;
  std::vector<Tunnel> cs_atTunnels;
};

}  // namespace DrovaneEngine
