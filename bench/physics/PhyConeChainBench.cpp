// Ten links hanging on cone joints of 30° by 30° (twist ±30°) from a world anchor, kicked
// sideways every half second and stepped for 10 s (1,000 steps of 0.01 s), in our solver beside
// Bullet's discrete dynamics world with btConeTwistConstraint on the same chain and kicks.
// Counters: vs_bullet (our time per step over Bullet's, with our solver at 15 fixed iterations
// as ragdolls set it), cone_excess (our largest swing past a cone over the run, degrees),
// cone_excess_adaptive (the same with the solver's default adaptive iterations).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsDomain.h"
#include "physics/PhysicsSettings.h"
#include "tests/support/JointScenes.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace {

using namespace DrovaneEngine;
using phytest::CConeChainScene;

// 1,000 steps of 0.01 s make the 10 s run. Both engines share this step count, so the ratio of
// their total times is also the ratio of their times per step.
constexpr int CT_STEPS = 1000;
constexpr double F_STEP = 0.01;
constexpr double F_GRAVITY = -30.0;
constexpr double F_KICK = 6.0;
// 50 steps of 0.01 s are 0.5 s between kicks. F_KICK and this interval drive only the Bullet loop;
// our chain takes its kicks from the scene's Shake, so the two must be kept equal by hand.
constexpr int CT_KICK_EVERY = 50;

struct CResult {
  double r_fSeconds = 0.0;
  // Largest swing past a cone, in degrees. Only RunOurs fills it; RunBullet leaves it at 0.
  double r_fExcess = 0.0;
};

double Seconds(std::chrono::steady_clock::time_point tm0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count();
}

// ---- Ours ----

void DeclareOnce() {
  // RunOurs is entered several times in one process, so the flag keeps the declarations to the
  // first call.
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
  mdDeclareConeJoint();
}

CResult RunOurs(BOOL bFixedIterations) {
  DeclareOnce();
  // The iteration settings are globals, so they are saved here and put back at the end; otherwise
  // the fixed 15 iterations would leak into the later adaptive run. With bFixedIterations false
  // the current settings are used untouched.
  const BOOL bAdaptive = phy_bAdaptiveIterations;
  const INDEX ctIterations = phy_iAccIterations;
  if (bFixedIterations) {
    phy_bAdaptiveIterations = FALSE;
    phy_iAccIterations = 15;
  }
  CSimulation sim;
  simSetCurrent(&sim);
  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  pwo->SetGravity(Vector3f{0.0f, FLOAT(F_GRAVITY), 0.0f});
  sim.si_tmNow = Time::FromSeconds(1.0f);
  CConeChainScene cc;
  cc.Build();
  CResult r;
  const auto tm0 = std::chrono::steady_clock::now();
  for (int s = 0; s < CT_STEPS; s++) {
    // The kick is applied before the step that has to absorb it, and the clock and step length are
    // set before Step. The excess is sampled after each step, so the maximum covers the whole run
    // and not just its end.
    cc.Shake(s);
    sim.si_fStep = FLOAT(F_STEP);
    sim.si_tmNow += Time::FromSeconds(FLOAT(F_STEP));
    pwo->wo_ppdPhysics->Step();
    r.r_fExcess = std::max(r.r_fExcess, double(cc.LargestExcess()));
  }
  r.r_fSeconds = Seconds(tm0);
  // Teardown runs backwards: links, then the world, then the simulation. The current simulation is
  // a local object, so it is unset before the function returns.
  cc.Destroy();
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
  simSetCurrent(nullptr);
  phy_bAdaptiveIterations = bAdaptive;
  phy_iAccIterations = ctIterations;
  return r;
}

// ---- Bullet ----

CResult RunBullet() {
  btDefaultCollisionConfiguration cfg;
  btCollisionDispatcher disp(&cfg);
  btDbvtBroadphase bp;
  btSequentialImpulseConstraintSolver solver;
  // The world keeps pointers to the four objects above, so it is declared after them and destroyed
  // before them.
  btDiscreteDynamicsWorld w(&disp, &bp, &solver, &cfg);
  w.setGravity(btVector3(0, btScalar(F_GRAVITY), 0));
  w.getSolverInfo().m_numIterations = 10;
  // Links along Y, 0.2 by 1 by 0.2; the cone's axis (the frames' X) turned down the chain.
  btBoxShape shape(btVector3(0.1f, 0.5f, 0.1f));
  btTransform tFrameTop, tFrameBottom;
  tFrameTop.setIdentity();
  // A turn of -90° about Z maps the frame's X axis (1, 0, 0) to (0, -1, 0), the way the chain
  // hangs.
  tFrameTop.setRotation(btQuaternion(btVector3(0, 0, 1), -SIMD_HALF_PI));
  tFrameBottom = tFrameTop;
  tFrameTop.setOrigin(btVector3(0, 0.5f, 0));
  tFrameBottom.setOrigin(btVector3(0, -0.5f, 0));
  const btScalar fSwing = btScalar(30.0 * SIMD_PI / 180.0);
  std::vector<std::unique_ptr<btRigidBody>> abo;
  std::vector<std::unique_ptr<btDefaultMotionState>> ams;
  std::vector<std::unique_ptr<btConeTwistConstraint>> ajo;
  // Link i is centred at -i - 0.5. Link 0 spans 0 to -1 and link 1 spans -1 to -2, so each top
  // frame starts exactly on the bottom frame of the link above and no joint begins stretched.
  for (int i = 0; i < CConeChainScene::CT_LINKS; i++) {
    btVector3 vI(0, 0, 0);
    shape.calculateLocalInertia(1.0, vI);
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(0, btScalar(-i - 0.5), 0));
    ams.emplace_back(new btDefaultMotionState(t));
    btRigidBody::btRigidBodyConstructionInfo ci(1.0, ams.back().get(), &shape, vI);
    abo.emplace_back(new btRigidBody(ci));
    abo.back()->setSleepingThresholds(0.031622775f, 0.031622775f);
    w.addRigidBody(abo.back().get(), 0, 0);  // the links do not collide, as in ours
    if (i == 0) {
      // The one-body form ties the link to the world instead of to another link.
      ajo.emplace_back(new btConeTwistConstraint(*abo.back(), tFrameTop));
    } else {
      ajo.emplace_back(new btConeTwistConstraint(*abo.back(), *abo[size_t(i - 1)], tFrameTop, tFrameBottom));
    }
    ajo.back()->setLimit(fSwing, fSwing, fSwing);
    // The last argument turns off collision between the two jointed bodies.
    w.addConstraint(ajo.back().get(), true);
  }
  const btVector3 avKick[4] = {btVector3(btScalar(F_KICK), 0, 0), btVector3(0, 0, btScalar(F_KICK)),
                               btVector3(btScalar(-F_KICK), 0, 0), btVector3(0, 0, btScalar(-F_KICK))};
  CResult r;
  const auto tm0 = std::chrono::steady_clock::now();
  for (int s = 0; s < CT_STEPS; s++) {
    // Kicks go to the lowest link and cycle through +X, +Z, -X, -Z: step 0 takes entry 0, step 50
    // entry 1, step 200 entry 0 again. That gives 20 kicks over the run.
    if (s % CT_KICK_EVERY == 0) {
      btRigidBody& rb = *abo.back();
      rb.setLinearVelocity(rb.getLinearVelocity() + avKick[(s / CT_KICK_EVERY) % 4]);
      // Setting a velocity does not wake a sleeping body in Bullet, so the whole chain is
      // activated with each kick.
      for (auto& pb : abo) pb->activate(true);
    }
    // With the fixed step equal to the time passed in and at most one substep, each call simulates
    // one 0.01 s step.
    w.stepSimulation(btScalar(F_STEP), 1, btScalar(F_STEP));
  }
  r.r_fSeconds = Seconds(tm0);
  // The world outlives the vectors that own the joints and bodies, so both are taken out first,
  // joints before the bodies they refer to.
  for (auto& pj : ajo) w.removeConstraint(pj.get());
  for (auto& pb : abo) w.removeRigidBody(pb.get());
  return r;
}

void BM_PhyConeChain(benchmark::State& state) {
  CResult rOurs;
  for (auto _ : state) {
    // Each pass overwrites the result, so the counters describe the last of the three. The
    // adaptive and Bullet runs happen once, outside the loop, and do not count towards the
    // benchmark's own time.
    rOurs = RunOurs(TRUE);
    benchmark::DoNotOptimize(rOurs.r_fExcess);
  }
  const CResult rAdaptive = RunOurs(FALSE);
  const CResult rBullet = RunBullet();
  // Below 1 means our solver was faster; 0 stands for a Bullet time too small to divide by.
  state.counters["vs_bullet"] = rBullet.r_fSeconds > 0.0 ? rOurs.r_fSeconds / rBullet.r_fSeconds : 0.0;
  state.counters["cone_excess"] = rOurs.r_fExcess;
  state.counters["cone_excess_adaptive"] = rAdaptive.r_fExcess;
  state.counters["us_per_step"] = 1e6 * rOurs.r_fSeconds / CT_STEPS;
  state.counters["bullet_us_per_step"] = 1e6 * rBullet.r_fSeconds / CT_STEPS;
}
BENCHMARK(BM_PhyConeChain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
