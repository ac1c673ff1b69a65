// Fifty hovercraft of mass 100 over a static box floor: 1 s settling on their jets, then 4 s
// driven at 8 per second, 500 steps of 0.01 s in our physics step (two jet rays per craft per
// substep through the collision queries).
// Counters: us_per_step (our time per step, to keep), height (the crafts' mean height at the
// end, 1 ideally, a little less under their weight) and speed (their mean speed at the end).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsDomain.h"
#include "tests/support/JointScenes.h"
#include "tests/support/VehicleScene.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace {

using namespace DrovaneEngine;
using phytest::CHovercraftScene;

constexpr int CT_CRAFTS = 50;
constexpr int CT_SETTLE = 100;
constexpr int CT_DRIVE = 400;
constexpr double F_STEP = 0.01;

void DeclareOnce() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  DeclareWorldTypes();
  mdDeclareBody();
  mdDeclareDynamicBody();
  mdDeclareJointLimit();
  mdDeclareJoint();
  mdDeclarePhysicsDomain();
  mdDeclareClusterSolverSettings();
  mdDeclareHovercraftJoint();
  phytest::vsDeclareHulls();
}

void BM_PhyHovercraft50(benchmark::State& state) {
  DeclareOnce();
  double fSeconds = 0.0, fHeight = 0.0, fSpeed = 0.0;
  for (auto _ : state) {
    CSimulation sim;
    simSetCurrent(&sim);
    CWorld* pwo = wldCreateWorld();
    wldSetCurrent(pwo);
    sim.si_tmNow = Time::FromSeconds(1.0f);
    CHovercraftScene hs;
    hs.Build(CT_CRAFTS);
    const auto tm0 = std::chrono::steady_clock::now();
    for (int s = 0; s < CT_SETTLE + CT_DRIVE; s++) {
      if (s == CT_SETTLE) hs.Propel(8.0f, 5000.0f);
      sim.si_fStep = FLOAT(F_STEP);
      sim.si_tmNow += Time::FromSeconds(FLOAT(F_STEP));
      pwo->wo_ppdPhysics->Step();
    }
    fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count();
    fHeight = fSpeed = 0.0;
    for (CBody* pbo : hs.hs_apboCrafts) {
      fHeight += pbo->GetAbsPlacement().v.y / CT_CRAFTS;
      fSpeed += Length(pbo->bo_vVelocity) / CT_CRAFTS;
    }
    hs.Destroy();
    wldSetCurrent(nullptr);
    wldDestroyWorld(pwo);
    simSetCurrent(nullptr);
  }
  state.counters["us_per_step"] = 1e6 * fSeconds / (CT_SETTLE + CT_DRIVE);
  state.counters["height"] = fHeight;
  state.counters["speed"] = fSpeed;
}
BENCHMARK(BM_PhyHovercraft50)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
