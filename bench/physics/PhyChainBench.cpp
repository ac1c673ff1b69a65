// Twenty ball-jointed links released level from a world anchor, 1,000 steps of 0.01 s, in our
// solver beside ODE's quick step and Bullet's discrete dynamics world on the same scene.
// Counters: vs_ode and vs_bullet (our time over theirs), each engine's separation (largest
// anchor gap over the run's last second) and sleep_s (seconds until every link sleeps; -1
// when they never do).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <ode/ode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "physics/Body.h"
#include "physics/FrameJoints.h"
#include "physics/Joint.h"
#include "physics/PhysicsDomain.h"
#include "physics/PhysicsSettings.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace {

using namespace DrovaneEngine;

constexpr int CT_LINKS = 20;
// 1,000 steps of 0.01 s make 10 s of simulated time in each engine.
constexpr int CT_STEPS = 1000;
constexpr double F_STEP = 0.01;
constexpr double F_GRAVITY = -30.0;
// A unit box of mass 1: I = 1/6 about every axis.
constexpr double F_INERTIA = 1.0 / 6.0;

struct CResult {
  double r_fSeconds = 0.0;
  double r_fSeparation = 0.0;
  // Stays at -1 unless some step ends with every link asleep.
  double r_fSleep = -1.0;
};

double Seconds(std::chrono::steady_clock::time_point tm0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count();
}

// ---- Ours ----

void DeclareOnce() {
  // RunOurs runs once per benchmark pass, and the flag keeps the declarations to the first.
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  DeclareWorldTypes();
  mdDeclareBody();
  mdDeclareDynamicBody();
  mdDeclareJoint();
  mdDeclarePhysicsDomain();
  mdDeclareClusterSolverSettings();
  mdDeclareBallJoint();
}

CResult RunOurs() {
  DeclareOnce();
  CSimulation sim;
  // The simulation and the world are made current before any body or joint is created.
  simSetCurrent(&sim);
  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  pwo->SetGravity(Vector3f{0.0f, FLOAT(F_GRAVITY), 0.0f});
  sim.si_tmNow = Time::FromSeconds(1.0f);
  std::vector<CBody*> apbo;
  std::vector<CBallJoint*> apjo;
  for (int i = 0; i < CT_LINKS; i++) {
    CBody* pbo = static_cast<CBody*>(mdNew_t(CDynamicBody::md_pdtDataType).mp_pObject);
    // Link i is centred at i + 0.5 and is 1 long, so it spans i to i + 1 along x.
    pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{FLOAT(i) + 0.5f, 0.0f, 0.0f}});
    // The bodies get no hull here, so the inertia of the unit box is written by hand, before
    // Initialize.
    pbo->bo_vI = Vector3f{FLOAT(F_INERTIA), FLOAT(F_INERTIA), FLOAT(F_INERTIA)};
    pbo->Initialize();
    CBallJoint* pjo = static_cast<CBallJoint*>(mdNew_t(CBallJoint::md_pdtDataType).mp_pObject);
    // The joint sits at x = i, where the previous link ends: link 3 has its centre at 3.5 and
    // shares the point 3 with link 2. Link 0 has no second body and is held to the world at the
    // origin.
    pjo->Initialize(nullptr, pbo, i > 0 ? apbo.back() : nullptr,
                    QuatVect{Quaternion4f::Identity(), Vector3f{FLOAT(i), 0.0f, 0.0f}});
    apbo.push_back(pbo);
    apjo.push_back(pjo);
  }
  CResult r;
  const auto tm0 = std::chrono::steady_clock::now();
  for (int s = 0; s < CT_STEPS; s++) {
    sim.si_fStep = FLOAT(F_STEP);
    sim.si_tmNow += Time::FromSeconds(FLOAT(F_STEP));
    pwo->wo_ppdPhysics->Step();
    // Steps 900 to 999 are the last second. The measuring lies inside the timed stretch in all
    // three engines, so each pays for its own.
    if (s >= CT_STEPS - 100) {
      for (CBallJoint* pjo : apjo) {
        const Vector3f a = (pjo->jo_pboSrc->GetAbsPlacement() * pjo->jo_qvPosInSrc).v;
        // Without a second body jo_qvPosInDst is already a world placement, so it is used as it
        // is.
        const Vector3f b = pjo->jo_pboDst != nullptr ? (pjo->jo_pboDst->GetAbsPlacement() * pjo->jo_qvPosInDst).v
                                                     : pjo->jo_qvPosInDst.v;
        r.r_fSeparation = std::max(r.r_fSeparation, double(Length(a - b)));
      }
    }
    // Keeps the first step after which no body is active: s = 499 gives 5 s. Links that wake later
    // do not change it.
    if (r.r_fSleep < 0.0 && pwo->wo_ppdPhysics->pd_cboActiveBodies.Count() == 0) r.r_fSleep = (s + 1) * F_STEP;
  }
  r.r_fSeconds = Seconds(tm0);
  // Joints go before the bodies they refer to, and both before the world.
  for (CBallJoint* pjo : apjo) mdDelete(CMetaPointer(pjo->mdGetDataType(), static_cast<void*>(pjo)));
  for (CBody* pbo : apbo) mdDelete(CMetaPointer(pbo->mdGetDataType(), static_cast<void*>(pbo)));
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
  simSetCurrent(nullptr);
  return r;
}

// ---- ODE ----

CResult RunOde() {
  dInitODE();
  dWorldID w = dWorldCreate();
  dWorldSetGravity(w, 0, F_GRAVITY, 0);
  // Bullet's solver below is given the same ten iterations.
  dWorldSetQuickStepNumIterations(w, 10);
  // Each step aims to remove a fifth of a joint's error: a gap of 0.01 is corrected by about
  // 0.002.
  dWorldSetERP(w, 0.2);
  dWorldSetContactSurfaceLayer(w, 0.015);
  // New bodies take the auto-disable settings from the world, so these lines must come before the
  // bodies are created.
  dWorldSetAutoDisableFlag(w, 1);
  dWorldSetAutoDisableLinearThreshold(w, 0.031622775);
  dWorldSetAutoDisableAngularThreshold(w, 0.031622775);
  // A link must stay below both speed limits for 0.5 s, which is 50 steps; the step count of 0
  // below adds no condition of its own.
  dWorldSetAutoDisableTime(w, 0.5);
  dWorldSetAutoDisableSteps(w, 0);
  std::vector<dBodyID> abo;
  std::vector<dJointID> ajo;
  for (int i = 0; i < CT_LINKS; i++) {
    dBodyID b = dBodyCreate(w);
    dMass m;
    // A total mass of 1 and sides of 1 give the inertia 1/6 that our links get from F_INERTIA.
    dMassSetBoxTotal(&m, 1.0, 1.0, 1.0, 1.0);
    dBodySetMass(b, &m);
    dBodySetPosition(b, i + 0.5, 0, 0);
    dJointID j = dJointCreateBall(w, nullptr);
    dJointAttach(j, b, i > 0 ? abo.back() : nullptr);
    // The anchor is stored relative to the attached bodies where they now stand, so it is set
    // after the attachment and the positions.
    dJointSetBallAnchor(j, i, 0, 0);
    abo.push_back(b);
    ajo.push_back(j);
  }
  CResult r;
  const auto tm0 = std::chrono::steady_clock::now();
  for (int s = 0; s < CT_STEPS; s++) {
    dWorldQuickStep(w, F_STEP);
    if (s >= CT_STEPS - 100) {
      for (dJointID j : ajo) {
        dVector3 a, b;
        // The two calls return the anchor as seen from the first and from the second body; their
        // distance is the joint's gap.
        dJointGetBallAnchor(j, a);
        dJointGetBallAnchor2(j, b);
        r.r_fSeparation = std::max(r.r_fSeparation, std::sqrt((a[0] - b[0]) * (a[0] - b[0]) +
                                                              (a[1] - b[1]) * (a[1] - b[1]) +
                                                              (a[2] - b[2]) * (a[2] - b[2])));
      }
    }
    if (r.r_fSleep < 0.0 && std::none_of(abo.begin(), abo.end(), [](dBodyID b) { return dBodyIsEnabled(b) != 0; })) {
      r.r_fSleep = (s + 1) * F_STEP;
    }
  }
  r.r_fSeconds = Seconds(tm0);
  // Destroying the world also frees its bodies and its joints, so they are not freed one by one.
  dWorldDestroy(w);
  dCloseODE();
  return r;
}

// ---- Bullet ----

CResult RunBullet() {
  btDefaultCollisionConfiguration cfg;
  btCollisionDispatcher disp(&cfg);
  btDbvtBroadphase bp;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld w(&disp, &bp, &solver, &cfg);
  w.setGravity(btVector3(0, btScalar(F_GRAVITY), 0));
  w.getSolverInfo().m_numIterations = 10;
  // Half extents of a unit box; all links share this one shape.
  btBoxShape shape(btVector3(0.5, 0.5, 0.5));
  std::vector<std::unique_ptr<btRigidBody>> abo;
  std::vector<std::unique_ptr<btDefaultMotionState>> ams;
  std::vector<std::unique_ptr<btPoint2PointConstraint>> ajo;
  for (int i = 0; i < CT_LINKS; i++) {
    btVector3 vI(0, 0, 0);
    shape.calculateLocalInertia(1.0, vI);
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(btScalar(i + 0.5), 0, 0));
    ams.emplace_back(new btDefaultMotionState(t));
    btRigidBody::btRigidBodyConstructionInfo ci(1.0, ams.back().get(), &shape, vI);
    abo.emplace_back(new btRigidBody(ci));
    // The same speed limits as in RunOde, for linear and angular motion.
    abo.back()->setSleepingThresholds(0.031622775f, 0.031622775f);
    // The links do not collide: the scene measures the joints alone, as in the other engines.
    w.addRigidBody(abo.back().get(), 0, 0);
    if (i == 0) {
      // With one body, Bullet pins the pivot to where it now lies in the world: 0.5 - 0.5 = 0, the
      // origin.
      ajo.emplace_back(new btPoint2PointConstraint(*abo.back(), btVector3(-0.5, 0, 0)));
    } else {
      // The left end of this link meets the right end of the one before.
      ajo.emplace_back(new btPoint2PointConstraint(*abo.back(), *abo[size_t(i - 1)], btVector3(-0.5, 0, 0),
                                                   btVector3(0.5, 0, 0)));
    }
    w.addConstraint(ajo.back().get(), true);
  }
  CResult r;
  const auto tm0 = std::chrono::steady_clock::now();
  for (int s = 0; s < CT_STEPS; s++) {
    // One substep of the same length as the time passed makes each call exactly one step.
    w.stepSimulation(btScalar(F_STEP), 1, btScalar(F_STEP));
    if (s >= CT_STEPS - 100) {
      for (auto& pj : ajo) {
        const btVector3 a = pj->getRigidBodyA().getCenterOfMassTransform() * pj->getPivotInA();
        // For link 0 body B is Bullet's fixed body at the origin and its pivot is a world point,
        // so the formula needs no special case.
        const btVector3 b = pj->getRigidBodyB().getCenterOfMassTransform() * pj->getPivotInB();
        r.r_fSeparation = std::max(r.r_fSeparation, double((a - b).length()));
      }
    }
    if (r.r_fSleep < 0.0 &&
        std::none_of(abo.begin(), abo.end(), [](const std::unique_ptr<btRigidBody>& b) { return b->isActive(); })) {
      r.r_fSleep = (s + 1) * F_STEP;
    }
  }
  r.r_fSeconds = Seconds(tm0);
  // The world is destroyed after the vectors, so they must not leave it holding freed constraints
  // and bodies.
  for (auto& pj : ajo) w.removeConstraint(pj.get());
  for (auto& pb : abo) w.removeRigidBody(pb.get());
  return r;
}

void BM_PhyChain20(benchmark::State& state) {
  CResult rOurs;
  for (auto _ : state) {
    // Each pass overwrites the result, so the counters below describe our last run.
    rOurs = RunOurs();
    benchmark::DoNotOptimize(rOurs.r_fSeparation);
  }
  // ODE and Bullet run once each, outside the timed loop, so the benchmark's own time is ours
  // alone.
  const CResult rOde = RunOde();
  const CResult rBullet = RunBullet();
  // Our 0.03 s against 0.02 s would give 1.5, so below 1 we are faster. A zero time on the other
  // side gives 0.
  state.counters["vs_ode"] = rOde.r_fSeconds > 0.0 ? rOurs.r_fSeconds / rOde.r_fSeconds : 0.0;
  state.counters["vs_bullet"] = rBullet.r_fSeconds > 0.0 ? rOurs.r_fSeconds / rBullet.r_fSeconds : 0.0;
  state.counters["separation"] = rOurs.r_fSeparation;
  state.counters["sleep_s"] = rOurs.r_fSleep;
  state.counters["ode_separation"] = rOde.r_fSeparation;
  state.counters["ode_sleep_s"] = rOde.r_fSleep;
  state.counters["bullet_separation"] = rBullet.r_fSeparation;
  state.counters["bullet_sleep_s"] = rBullet.r_fSleep;
}
BENCHMARK(BM_PhyChain20)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
