// Twenty unit boxes of mass 1 stacked on a static floor, 1,000 steps of 0.01 s with collision,
// in our engine beside ODE's quick step and Bullet's discrete dynamics world on the same scene.
// Counters: vs_ode and vs_bullet (our time over theirs) and, for each engine, standing (1 when
// after 10 s every box is within 0.1 of its column and the top one above 19), penetration (the
// deepest overlap of neighbours at rest, from the boxes' heights) and sleep_s (seconds until
// every box sleeps; -1 when they never do).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <ode/ode.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Core/Reset.h"
#include "tests/support/BoxStack.h"

namespace {

using namespace DrovaneEngine;

constexpr int CT_BOXES = 20;
constexpr int CT_STEPS = 1000;
constexpr double F_STEP = 0.01;
constexpr double F_GRAVITY = -30.0;
// Our sleep thresholds (phy_fLinearVelocityThreshold, phy_fAngularVelocityThreshold,
// phy_fSleepDelta) and our default contact coefficients (about 0.5 friction, 0.3 bounce).
constexpr double F_SLEEP_VELOCITY = 0.031622775;
// ODE and Bullet are both given this time and the velocity threshold above, so that their sleep_s
// values can be compared with ours.
constexpr double F_SLEEP_TIME = 0.5;
// ODE takes these two directly on each contact, while Bullet gets their square roots on each body.
constexpr double F_MU = 0.5;
constexpr double F_BOUNCE = 0.3;

struct CResult {
  double r_fSeconds = 0.0;
  double r_fStanding = 0.0;
  double r_fPenetration = 0.0;
  // -1 also serves as the "not asleep yet" mark: the loops write it only while it is negative, so
  // the first moment of full sleep is kept even if a box wakes later.
  double r_fSleep = -1.0;
};

double Seconds(std::chrono::steady_clock::time_point tm0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count();
}

// The same measures for every engine, from the boxes' positions bottom up.
void Measure(const std::vector<std::array<double, 3>>& av, CResult& r) {
  bool bStanding = true;
  // Starting at 0, the top of the floor, makes the lowest box's sinking into the floor count as an
  // overlap too.
  double fBelow = 0.0;
  for (const auto& v : av) {
    bStanding = bStanding && std::sqrt(v[0] * v[0] + v[2] * v[2]) <= 0.1;
    // The top of the box below minus the bottom of this one. Centres at 0.49 and 1.47 give 0.01
    // against the floor, then 0.99 - 0.97 = 0.02, so 0.02 is kept. A gap is negative and cannot
    // lower the maximum, which starts at 0.
    r.r_fPenetration = std::max(r.r_fPenetration, fBelow - (v[1] - 0.5));
    fBelow = v[1] + 0.5;
  }
  // The top box ideally rests at 19.5, so the limit of 19 allows half a box of total sinking but
  // not the loss of a level. The empty test must come before back().
  bStanding = bStanding && !av.empty() && av.back()[1] > CT_BOXES - 1.0;
  r.r_fStanding = bStanding ? 1.0 : 0.0;
}

// ---- Ours ----

CResult RunOurs() {
  CResult r;
  {
    // The inner block ends the stack's life before corResetForTests runs, so the reset does not
    // happen under a live scene.
    tstsupport::CBoxStack bs(CT_BOXES, FLOAT(F_GRAVITY));
    const auto tm0 = std::chrono::steady_clock::now();
    for (int s = 0; s < CT_STEPS; s++) {
      bs.Step(FLOAT(F_STEP));
      // Step s has already finished here, hence s + 1: the whole stack first asleep after step
      // index 149 gives 1.5 s.
      if (r.r_fSleep < 0.0 && bs.AllAsleep()) r.r_fSleep = (s + 1) * F_STEP;
    }
    r.r_fSeconds = Seconds(tm0);
    std::vector<std::array<double, 3>> av;
    for (CBody* pbo : bs.bs_apbo) {
      const Vector3f v = bs.BodyPosition(pbo);
      av.push_back({v.x, v.y, v.z});
    }
    Measure(av, r);
  }
  corResetForTests();
  return r;
}

// ---- ODE ----

struct COdeScene {
  dWorldID w;
  dJointGroupID jg;
};

// ODE calls this for each pair of geoms that may touch; it turns their actual contact points into
// joints that last for one step.
void OdeNear(void* pv, dGeomID g1, dGeomID g2) {
  COdeScene* ps = static_cast<COdeScene*>(pv);
  dBodyID b1 = dGeomGetBody(g1), b2 = dGeomGetBody(g2);
  if (b1 == nullptr && b2 == nullptr) return;
  dContact ac[8];
  // At most 8 points are written. The stride is the size of dContact because each geom record sits
  // inside a larger dContact, whose surface part is filled in below.
  const int ct = dCollide(g1, g2, 8, &ac[0].geom, sizeof(dContact));
  for (int i = 0; i < ct; i++) {
    // dContactApprox1 makes mu a friction coefficient scaled by the normal force; without it ODE
    // reads mu as a force limit.
    ac[i].surface.mode = dContactApprox1 | dContactBounce;
    ac[i].surface.mu = F_MU;
    ac[i].surface.bounce = F_BOUNCE;
    // Slower impacts do not bounce. The limit is 0.33, just above the 0.3 that gravity adds in one
    // step (30 * 0.01), so a resting box is not thrown up again by its own weight.
    ac[i].surface.bounce_vel = 33.0 * F_STEP;
    dJointID j = dJointCreateContact(ps->w, ps->jg, &ac[i]);
    // The floor has no body, so one of the two may be null, which ODE takes as the static
    // environment.
    dJointAttach(j, b1, b2);
  }
}

CResult RunOde() {
  dInitODE();
  COdeScene sc;
  sc.w = dWorldCreate();
  sc.jg = dJointGroupCreate(0);
  dSpaceID sp = dHashSpaceCreate(nullptr);
  dWorldSetGravity(sc.w, 0, F_GRAVITY, 0);
  dWorldSetQuickStepNumIterations(sc.w, 10);
  dWorldSetERP(sc.w, 0.2);
  dWorldSetCFM(sc.w, 1e-9);
  dWorldSetContactSurfaceLayer(sc.w, 0.015);
  dWorldSetContactMaxCorrectingVel(sc.w, 1.0);
  // New bodies copy the world's auto-disable settings when they are created, so these calls must
  // stay ahead of the loop that makes the boxes.
  dWorldSetAutoDisableFlag(sc.w, 1);
  dWorldSetAutoDisableLinearThreshold(sc.w, F_SLEEP_VELOCITY);
  dWorldSetAutoDisableAngularThreshold(sc.w, F_SLEEP_VELOCITY);
  dWorldSetAutoDisableTime(sc.w, F_SLEEP_TIME);
  // Zero steps leaves the idle time as the only duration a body must meet before it is disabled.
  dWorldSetAutoDisableSteps(sc.w, 0);
  // A geom without a body is static. One unit thick and centred at -0.5, it has its top at 0,
  // where Measure expects the floor.
  dGeomID gFloor = dCreateBox(sp, 100, 1, 100);
  dGeomSetPosition(gFloor, 0, -0.5, 0);
  std::vector<dBodyID> abo;
  for (int i = 0; i < CT_BOXES; i++) {
    dBodyID b = dBodyCreate(sc.w);
    dMass m;
    dMassSetBoxTotal(&m, 1.0, 1.0, 1.0, 1.0);
    dBodySetMass(b, &m);
    dBodySetPosition(b, 0, i + 0.5, 0);
    dGeomID g = dCreateBox(sp, 1, 1, 1);
    dGeomSetBody(g, b);
    abo.push_back(b);
  }
  CResult r;
  const auto tm0 = std::chrono::steady_clock::now();
  for (int s = 0; s < CT_STEPS; s++) {
    // The order matters: collision creates the contact joints, the step uses them, and emptying
    // the group drops them before new ones are made. Without the last call old contacts would pile
    // up and go on acting.
    dSpaceCollide(sp, &sc, &OdeNear);
    dWorldQuickStep(sc.w, F_STEP);
    dJointGroupEmpty(sc.jg);
    if (r.r_fSleep < 0.0 && std::none_of(abo.begin(), abo.end(), [](dBodyID b) { return dBodyIsEnabled(b) != 0; })) {
      r.r_fSleep = (s + 1) * F_STEP;
    }
  }
  r.r_fSeconds = Seconds(tm0);
  std::vector<std::array<double, 3>> av;
  for (dBodyID b : abo) {
    const dReal* p = dBodyGetPosition(b);
    av.push_back({p[0], p[1], p[2]});
  }
  Measure(av, r);
  // Contact joints go first, then the space with its geoms, then the world with its bodies, and
  // the library is closed last.
  dJointGroupDestroy(sc.jg);
  dSpaceDestroy(sp);
  dWorldDestroy(sc.w);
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
  // Bullet keeps the sleep delay in a global, so the old value is saved here and restored before
  // returning.
  const btScalar fSleep = gDeactivationTime;
  gDeactivationTime = btScalar(F_SLEEP_TIME);
  // Bullet takes half extents, so this is the same 100 by 1 by 100 floor as in ODE.
  btBoxShape shFloor(btVector3(50, 0.5, 50));
  btBoxShape shBox(btVector3(0.5, 0.5, 0.5));
  // Bullet multiplies the two bodies' coefficients, as we do: each side gets the square root.
  const btScalar fFriction = btScalar(std::sqrt(F_MU)), fRestitution = btScalar(std::sqrt(F_BOUNCE));
  btTransform tFloor;
  tFloor.setIdentity();
  tFloor.setOrigin(btVector3(0, -0.5, 0));
  btDefaultMotionState msFloor(tFloor);
  // Zero mass makes the body static.
  btRigidBody boFloor(btRigidBody::btRigidBodyConstructionInfo(0.0, &msFloor, &shFloor));
  boFloor.setFriction(fFriction);
  boFloor.setRestitution(fRestitution);
  w.addRigidBody(&boFloor);
  std::vector<std::unique_ptr<btRigidBody>> abo;
  std::vector<std::unique_ptr<btDefaultMotionState>> ams;
  for (int i = 0; i < CT_BOXES; i++) {
    btVector3 vI(0, 0, 0);
    shBox.calculateLocalInertia(1.0, vI);
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(0, btScalar(i + 0.5), 0));
    ams.emplace_back(new btDefaultMotionState(t));
    abo.emplace_back(new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1.0, ams.back().get(), &shBox, vI)));
    abo.back()->setSleepingThresholds(btScalar(F_SLEEP_VELOCITY), btScalar(F_SLEEP_VELOCITY));
    abo.back()->setFriction(fFriction);
    abo.back()->setRestitution(fRestitution);
    w.addRigidBody(abo.back().get());
  }
  CResult r;
  const auto tm0 = std::chrono::steady_clock::now();
  for (int s = 0; s < CT_STEPS; s++) {
    w.stepSimulation(btScalar(F_STEP), 1, btScalar(F_STEP));
    if (r.r_fSleep < 0.0 &&
        std::none_of(abo.begin(), abo.end(), [](const std::unique_ptr<btRigidBody>& b) { return b->isActive(); })) {
      r.r_fSleep = (s + 1) * F_STEP;
    }
  }
  r.r_fSeconds = Seconds(tm0);
  std::vector<std::array<double, 3>> av;
  for (auto& pb : abo) {
    // Read from the body itself rather than its motion state, which may hold an interpolated
    // transform.
    const btVector3 p = pb->getCenterOfMassPosition();
    av.push_back({p.x(), p.y(), p.z()});
  }
  Measure(av, r);
  // The world is destroyed after the boxes and the floor, so it must let go of them while they
  // still exist.
  for (auto& pb : abo) w.removeRigidBody(pb.get());
  w.removeRigidBody(&boFloor);
  gDeactivationTime = fSleep;
  return r;
}

void BM_PhyStack20(benchmark::State& state) {
  CResult rOurs;
  for (auto _ : state) {
    rOurs = RunOurs();
    benchmark::ClobberMemory();
  }
  // The reference engines run once each, outside the timed loop, and are compared with the last of
  // our three passes.
  const CResult rOde = RunOde();
  const CResult rBullet = RunBullet();
  state.counters["vs_ode"] = rOde.r_fSeconds > 0.0 ? rOurs.r_fSeconds / rOde.r_fSeconds : 0.0;
  state.counters["vs_bullet"] = rBullet.r_fSeconds > 0.0 ? rOurs.r_fSeconds / rBullet.r_fSeconds : 0.0;
  state.counters["standing"] = rOurs.r_fStanding;
  state.counters["penetration"] = rOurs.r_fPenetration;
  state.counters["sleep_s"] = rOurs.r_fSleep;
  state.counters["ode_standing"] = rOde.r_fStanding;
  state.counters["ode_penetration"] = rOde.r_fPenetration;
  state.counters["ode_sleep_s"] = rOde.r_fSleep;
  state.counters["bullet_standing"] = rBullet.r_fStanding;
  state.counters["bullet_penetration"] = rBullet.r_fPenetration;
  state.counters["bullet_sleep_s"] = rBullet.r_fSleep;
}
BENCHMARK(BM_PhyStack20)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
