// The mesh colliders on a rolling terrain of 10,000 triangles, beside Bullet's convex-versus-
// triangle-mesh collision (a persistent pair's algorithm with the internal-edge utility) on the
// same resting poses. Counter vs_bullet: our time per pair over Bullet's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "collision/ColliderRegistry.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "collision/hulls/ModelHull.h"
#include "collision/hulls/PrimitiveHull.h"
#include "tests/collision/MeshTerrain.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"

namespace DrovaneEngine {
void mdDeclarePrimitiveHull();
void mdDeclareModelHull();
void mdDeclareModelInstance();
void mdDeclareModelConfiguration();
void mdDeclareMaterials();
}  // namespace DrovaneEngine

using namespace DrovaneEngine;
using namespace cldtest;

namespace {

// Each timed iteration runs all the poses once on each side, so the clock is read around a whole
// batch and not around a single short call.
constexpr INDEX CT_POSES = 2000;

INDEX _ctContacts = 0;

// Stands in for the physics side's contact hook: it drops the contact and only counts it, so that
// the time measured is that of the collider. The bodies are not looked at, and the hulls here are
// given none.
void CountContact(CBody*, CBody*, CMaterialAttributes*, CMaterialAttributes*, const Vector3f&,
                  const Vector3f&, FLOAT, ULONG) {
  _ctContacts++;
}

bool AdjustInternalEdges(btManifoldPoint& cp, const btCollisionObjectWrapper* pw0, int, int,
                         const btCollisionObjectWrapper* pw1, int iPart1, int iIndex1) {
  // The utility wants the mesh's wrapper first. The mesh is the second object of each pair below,
  // so the wrappers are passed swapped, along with the part and triangle index of the second side.
  btAdjustInternalEdgeContacts(cp, pw1, pw0, iPart1, iIndex1);
  return true;
}

// The world, the terrain as a model hull and as a Bullet scene, made once.
struct CTerrainScene {
  // Both sides are built from this one mesh, so they collide with the same triangles. It is
  // declared first, and so is ready before the constructor body uses it.
  CTstMesh tm = TerrainMesh();
  CModelHull* phuModel = nullptr;
  std::unique_ptr<CBulletMeshScene> pbs;
  CTerrainScene() {
    DeclareWorldTypes();
    mdDeclarePrimitiveHull();
    mdDeclareModelHull();
    mdDeclareModelInstance();
    mdDeclareModelConfiguration();
    mdDeclareMaterials();
    wldSetCurrent(wldCreateWorld());
    phuModel = new CModelHull;
    phuModel->SetAbsPlacement(QuatVect::Identity());
    phuModel->SetModel(MeshModel(tm));
    pbs.reset(new CBulletMeshScene(tm));
  }
};

// Built on the first call and then shared by the four benchmarks, so the type declarations and the
// building of the terrain run once and outside the timed loop.
CTerrainScene& Scene() {
  static CTerrainScene _ts;
  return _ts;
}

// Times one primitive type against the terrain. The poses are made once and given to both sides,
// and each iteration runs our colliders over all of them and then Bullet's.
void RunMeshKind(benchmark::State& state, PrimitiveType prt, unsigned uSeed) {
  CTerrainScene& ts = Scene();
  cldRegisterAllColliders();
  cld_cphPhysics.cph_pfnAddContact = &CountContact;
  const std::vector<CMeshPose> apose = RestingPoses(prt, CT_POSES, uSeed);
  std::vector<std::unique_ptr<CPrimitiveHull>> aphu;
  for (const CMeshPose& p : apose) {
    aphu.emplace_back(new CPrimitiveHull);
    aphu.back()->SetPrimitive(p.pd);
    aphu.back()->SetAbsPlacement(p.qv);
  }
  // Bullet's side: one object, manifold and algorithm per pose, as a world keeps them for a
  // persistent pair.
  btCollisionWorld& bw = ts.pbs->world;
  btCollisionDispatcher& bd = ts.pbs->dispatcher;
  const btCollisionObject* pboMesh = ts.pbs->pObject.get();
  // The shapes and objects are owned here and must outlive the algorithms and manifolds, which
  // come from Bullet's dispatcher and are handed back to it by hand at the end.
  std::vector<std::unique_ptr<btConvexShape>> aShapes;
  std::vector<std::unique_ptr<btCollisionObject>> aObjects;
  std::vector<btPersistentManifold*> aManifolds;
  std::vector<btCollisionAlgorithm*> aAlgorithms;
  const btTransform trMesh = pboMesh->getWorldTransform();
  for (const CMeshPose& p : apose) {
    aShapes.push_back(BulletShape(p.pd));
    aObjects.emplace_back(new btCollisionObject);
    aObjects.back()->setCollisionShape(aShapes.back().get());
    aObjects.back()->setWorldTransform(BulletTransform(p.qv));
    // These wrappers serve only to choose the algorithm for the two shape types. They hold plain
    // pointers to the shape and object, so the timed loop can make its own cheaply.
    btCollisionObjectWrapper w0(nullptr, aShapes.back().get(), aObjects.back().get(),
                                aObjects.back()->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper w1(nullptr, pboMesh->getCollisionShape(), pboMesh, trMesh, -1, -1);
    aManifolds.push_back(bd.getNewManifold(aObjects.back().get(), pboMesh));
    aAlgorithms.push_back(bd.findAlgorithm(&w0, &w1, aManifolds.back(), BT_CONTACT_POINT_ALGORITHMS));
  }
  // The callback is a global of Bullet, so the old one is kept and put back after the loop.
  ContactAddedCallback pfnKept = gContactAddedCallback;
  gContactAddedCallback = &AdjustInternalEdges;
  double tmOurs = 0, tmBullet = 0;
  INDEX ctBullet = 0;
  _ctContacts = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < aphu.size(); i++) {
      // The current pair is set before every call, as the collider is invoked for one pair at a
      // time. This cost is part of our time.
      cldSetCurrentPair(aphu[i].get(), ts.phuModel);
      cldInvokeCollider(aphu[i].get(), ts.phuModel);
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < aObjects.size(); i++) {
      // Building the wrappers and the result object falls inside Bullet's time, as setting the
      // pair falls inside ours.
      btCollisionObjectWrapper w0(nullptr, aShapes[i].get(), aObjects[i].get(),
                                  aObjects[i]->getWorldTransform(), -1, -1);
      btCollisionObjectWrapper w1(nullptr, pboMesh->getCollisionShape(), pboMesh, trMesh, -1, -1);
      aManifolds[i]->clearManifold();
      btManifoldResult mr(&w0, &w1);
      mr.setPersistentManifold(aManifolds[i]);
      aAlgorithms[i]->processCollision(&w0, &w1, bw.getDispatchInfo(), &mr);
      ctBullet += aManifolds[i]->getNumContacts();
    }
    const auto t2 = std::chrono::steady_clock::now();
    const double fOurs = std::chrono::duration<double>(t1 - t0).count();
    tmOurs += fOurs;
    tmBullet += std::chrono::duration<double>(t2 - t1).count();
    // Only our half is reported as the iteration's time. Bullet's half shows up in the ratio
    // alone.
    state.SetIterationTime(fOurs);
  }
  benchmark::DoNotOptimize(ctBullet);
  // A ratio of sums over all iterations: 3 ms against 6 ms gives 0.5, which means that ours took
  // half the time. Without any Bullet time it is 0 and not a division by zero.
  state.counters["vs_bullet"] = benchmark::Counter(tmBullet > 0 ? tmOurs / tmBullet : 0);
  // Seconds to nanoseconds, shared out over every pair of every iteration: 0.006 s over 3
  // iterations of 2000 poses is 6e6 / 6000 = 1000 ns.
  state.counters["ns_per_pair"] = benchmark::Counter(
      state.iterations() > 0 ? 1e9 * tmOurs / (double(state.iterations()) * apose.size()) : 0);
  // The counter was reset once, before the loop, so it spans all iterations and is divided by them
  // too: 12000 contacts over 3 iterations of 2000 poses make 2 per pair.
  state.counters["contacts_per_pair"] = benchmark::Counter(
      state.iterations() > 0 ? double(_ctContacts) / (double(state.iterations()) * apose.size()) : 0);
  gContactAddedCallback = pfnKept;
  for (size_t i = 0; i < aAlgorithms.size(); i++) {
    // The dispatcher supplied the raw memory, so the destructor is called by hand and the memory
    // then given back; delete would be wrong here.
    aAlgorithms[i]->~btCollisionAlgorithm();
    bd.freeCollisionAlgorithm(aAlgorithms[i]);
    bd.releaseManifold(aManifolds[i]);
  }
  // The hook and the flag are globals that outlive this run, so neither is left set for the next
  // benchmark.
  cld_cphPhysics.cph_pfnAddContact = nullptr;
  cld_bHullsIntersect = FALSE;
}

// Each primitive type has its own seed for its poses.
void BM_CldMesh_Sphere(benchmark::State& state) { RunMeshKind(state, PRT_SPHERE, 851); }
void BM_CldMesh_Box(benchmark::State& state) { RunMeshKind(state, PRT_BOX, 852); }
void BM_CldMesh_Capsule(benchmark::State& state) { RunMeshKind(state, PRT_CAPSULE, 853); }
void BM_CldMesh_Cylinder(benchmark::State& state) { RunMeshKind(state, PRT_CYLINDER, 854); }

}  // namespace

// UseManualTime makes the library take the time given to SetIterationTime. Otherwise the figure
// would include Bullet's half of the loop.
BENCHMARK(BM_CldMesh_Sphere)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldMesh_Box)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldMesh_Capsule)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CldMesh_Cylinder)->Unit(benchmark::kMicrosecond)->UseManualTime();
