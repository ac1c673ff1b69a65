// A four-wheel chassis of mass 100 settling for 1 s and then driven by its rear wheels' motors
// for 10 s over a static box floor, in our physics step (wheel joints, cylinder hulls along the
// axles) beside the same car in ODE (hinge-2 joints whose suspension is ERP h·c/(h·c + k) and
// CFM 1/(h·c + k), cylinder geoms on a box geom). Both engines find their own contacts each step.
// Counters: vs_ode (our time per step over ODE's), deflection (our springs' rest deflection in
// metres, m·g/(4c) = 0.075 ideally), ode_deflection, and the distances driven and the sideways
// drifts of both.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <chrono>
#include <cmath>

#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/ContactJoint.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsDomain.h"
#include "physics/joints/WheelJoint.h"
#include "tests/support/VehicleScene.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace {

using namespace DrovaneEngine;
using phytest::CVehicleScene;

constexpr int CT_SETTLE = 100;  // 1 s at rest
constexpr int CT_DRIVE = 1000;  // then 10 s driving
constexpr double F_STEP = 0.01;
constexpr double F_GRAVITY = -30.0;
constexpr double F_SPRING = 10000.0;    // c
constexpr double F_DAMPING = 1000.0;    // k, as the scene sets it
constexpr double F_WHEEL_SPEED = 10.0;  // rad/s of the rear wheels' motors
constexpr double F_WHEEL_FORCE = 2000.0;

struct CResult {
  double r_fSeconds = 0.0;     // of the driving steps
  double r_fDeflection = 0.0;  // after settling
  double r_fDistance = 0.0;    // along +Z while driving
  double r_fDrift = 0.0;       // sideways while driving
};

double Seconds(std::chrono::steady_clock::time_point tm0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tm0).count();
}

// ---- Ours ----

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
  mdDeclareContactJoint();
  mdDeclareWheelJoint();
  phytest::vsDeclareHulls();
}

CResult RunOurs() {
  DeclareOnce();
  CSimulation sim;
  simSetCurrent(&sim);
  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  pwo->SetGravity(Vector3f{0.0f, FLOAT(F_GRAVITY), 0.0f});
  sim.si_tmNow = Time::FromSeconds(1.0f);
  CVehicleScene vs;
  vs.Build();
  auto step = [&] {
    sim.si_fStep = FLOAT(F_STEP);
    sim.si_tmNow += Time::FromSeconds(FLOAT(F_STEP));
    pwo->wo_ppdPhysics->Step();
  };
  for (int s = 0; s < CT_SETTLE; s++) step();
  CResult r;
  r.r_fDeflection = vs.Deflection();
  const Vector3f v0 = vs.vs_pboChassis->GetAbsPlacement().v;
  const auto tm0 = std::chrono::steady_clock::now();
  for (int s = 0; s < CT_DRIVE; s++) {
    vs.DriveRear(FLOAT(F_WHEEL_SPEED), FLOAT(F_WHEEL_FORCE));
    step();
  }
  r.r_fSeconds = Seconds(tm0);
  const Vector3f v1 = vs.vs_pboChassis->GetAbsPlacement().v;
  r.r_fDistance = v1.z - v0.z;
  r.r_fDrift = std::fabs(v1.x - v0.x);
  vs.Destroy();
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
  simSetCurrent(nullptr);
  return r;
}

// ---- ODE ----

struct COdeScene {
  dWorldID os_w;
  dJointGroupID os_jgContacts;
};

void NearCallback(void* pv, dGeomID g1, dGeomID g2) {
  COdeScene* pos = static_cast<COdeScene*>(pv);
  dBodyID b1 = dGeomGetBody(g1);
  dBodyID b2 = dGeomGetBody(g2);
  if (b1 != nullptr && b2 != nullptr) return;  // only wheels on the floor
  dContact ac[4];
  const int ct = dCollide(g1, g2, 4, &ac[0].geom, sizeof(dContact));
  for (int i = 0; i < ct; i++) {
    ac[i].surface.mode = dContactApprox1 | dContactSoftERP;
    ac[i].surface.mu = 0.5;
    ac[i].surface.soft_erp = 0.2;
    dJointID j = dJointCreateContact(pos->os_w, pos->os_jgContacts, &ac[i]);
    dJointAttach(j, b1, b2);
  }
}

CResult RunOde() {
  dInitODE();
  COdeScene os;
  os.os_w = dWorldCreate();
  os.os_jgContacts = dJointGroupCreate(0);
  dSpaceID sp = dSimpleSpaceCreate(nullptr);
  dWorldSetGravity(os.os_w, 0, F_GRAVITY, 0);
  dWorldSetQuickStepNumIterations(os.os_w, 10);
  dWorldSetERP(os.os_w, 0.2);
  dWorldSetCFM(os.os_w, 1e-9);
  dWorldSetContactSurfaceLayer(os.os_w, 0.015);
  dWorldSetContactMaxCorrectingVel(os.os_w, 1.0);
  dGeomID gFloor = dCreateBox(sp, 400.0, 1.0, 400.0);
  dGeomSetPosition(gFloor, 0, -0.5, 0);
  const double r = CVehicleScene::WHEEL_RADIUS;
  dBodyID bChassis = dBodyCreate(os.os_w);
  dMass m;
  dMassSetBoxTotal(&m, CVehicleScene::CHASSIS_MASS, 2.0 * CVehicleScene::HALF_TRACK,
                   CVehicleScene::CHASSIS_HEIGHT, 2.0 * CVehicleScene::HALF_BASE + 0.8);
  dBodySetMass(bChassis, &m);
  dBodySetPosition(bChassis, 0, r, 0);
  dJointID ajWheels[4];
  const double fErp = F_STEP * F_SPRING / (F_STEP * F_SPRING + F_DAMPING);
  const double fCfm = 1.0 / (F_STEP * F_SPRING + F_DAMPING);
  for (int i = 0; i < 4; i++) {
    const double x = (i % 2) ? CVehicleScene::HALF_TRACK : -CVehicleScene::HALF_TRACK;
    const double z = (i < 2) ? CVehicleScene::HALF_BASE : -CVehicleScene::HALF_BASE;
    dBodyID b = dBodyCreate(os.os_w);
    // ODE's cylinder stands along its local Z: a quarter turn about Y lays it along the axle.
    dMassSetCylinderTotal(&m, CVehicleScene::WHEEL_MASS, 3, r, CVehicleScene::WHEEL_WIDTH);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, r, z);
    dMatrix3 mAxle;
    dRFromAxisAndAngle(mAxle, 0, 1, 0, M_PI / 2.0);
    dBodySetRotation(b, mAxle);
    dGeomID g = dCreateCylinder(sp, r, CVehicleScene::WHEEL_WIDTH);
    dGeomSetBody(g, b);
    dJointID j = dJointCreateHinge2(os.os_w, nullptr);
    dJointAttach(j, bChassis, b);
    dJointSetHinge2Anchor(j, x, r, z);
    const dReal aSteer[3] = {0, 1, 0};
    const dReal aDrive[3] = {1, 0, 0};
    dJointSetHinge2Axes(j, aSteer, aDrive);
    dJointSetHinge2Param(j, dParamSuspensionERP, fErp);
    dJointSetHinge2Param(j, dParamSuspensionCFM, fCfm);
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
    ajWheels[i] = j;
  }
  auto step = [&] {
    dSpaceCollide(sp, &os, &NearCallback);
    dWorldQuickStep(os.os_w, F_STEP);
    dJointGroupEmpty(os.os_jgContacts);
  };
  // ODE's hinge-2 rests with the wheel at its anchor: its deflection is the chassis anchor's drop
  // below the wheel's anchor position at the start (our wheel joint rests 0.2 above instead).
  for (int s = 0; s < CT_SETTLE; s++) step();
  CResult res;
  {
    double f = 0.0;
    for (int i = 0; i < 4; i++) {
      dVector3 a1, a2;
      dJointGetHinge2Anchor(ajWheels[i], a1);
      dJointGetHinge2Anchor2(ajWheels[i], a2);
      f += a2[1] - a1[1];
    }
    res.r_fDeflection = f / 4.0;
  }
  const double z0 = dBodyGetPosition(bChassis)[2];
  const double x0 = dBodyGetPosition(bChassis)[0];
  const auto tm0 = std::chrono::steady_clock::now();
  for (int s = 0; s < CT_DRIVE; s++) {
    // Our wheel's driving axis is its own X; hinge-2's second axis turns with the wheel as well.
    for (int i = 2; i < 4; i++) {
      dJointSetHinge2Param(ajWheels[i], dParamVel2, -F_WHEEL_SPEED);
      dJointSetHinge2Param(ajWheels[i], dParamFMax2, F_WHEEL_FORCE);
    }
    step();
  }
  res.r_fSeconds = Seconds(tm0);
  res.r_fDistance = dBodyGetPosition(bChassis)[2] - z0;
  res.r_fDrift = std::fabs(dBodyGetPosition(bChassis)[0] - x0);
  dJointGroupDestroy(os.os_jgContacts);
  dSpaceDestroy(sp);
  dWorldDestroy(os.os_w);
  dCloseODE();
  return res;
}

void BM_PhyVehicle(benchmark::State& state) {
  CResult rOurs;
  for (auto _ : state) {
    rOurs = RunOurs();
    benchmark::DoNotOptimize(rOurs);
  }
  const CResult rOde = RunOde();
  state.counters["vs_ode"] = rOde.r_fSeconds > 0.0 ? rOurs.r_fSeconds / rOde.r_fSeconds : 0.0;
  state.counters["deflection"] = rOurs.r_fDeflection;
  state.counters["ode_deflection"] = rOde.r_fDeflection;
  state.counters["distance"] = rOurs.r_fDistance;
  state.counters["ode_distance"] = rOde.r_fDistance;
  state.counters["drift"] = rOurs.r_fDrift;
  state.counters["ode_drift"] = rOde.r_fDrift;
}
BENCHMARK(BM_PhyVehicle)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
