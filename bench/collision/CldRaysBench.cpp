// Rays through a world of 10,000 spheres, boxes and capsules: 100,000 thin rays and 100,000
// rays of radius 0.2, cast through the collision grid and, beside them, through Bullet's
// collision world (rayTest with a closest-hit callback, convexSweepTest of the sphere) on the
// same shapes. Both must find the same hull, within 1e-4 of the same distance, on every ray;
// the counters report the rays where they differ and our time over Bullet's.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionQueries.h"
#include "collision/hulls/PrimitiveHull.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/RayQueries.h"
#include "world/entities/World.h"

namespace DrovaneEngine {
void mdDeclarePrimitiveHull();
}

using namespace DrovaneEngine;

namespace {

constexpr INDEX CT_HULLS = 10000;
constexpr INDEX CT_RAYS = 100000;
constexpr FLOAT RAY_LENGTH = 150.0f;
constexpr FLOAT THICK_RADIUS = 0.2f;

struct CShape {
  CPrimitiveDesc pd;
  QuatVect qv;
};
struct CRay {
  Vector3f vFrom, vDir;
};

// One scene, built once: the shapes, the rays, our world and Bullet's.
struct CScene {
  std::vector<CShape> asc;
  std::vector<CRay> ar;
  CWorld* pwo = nullptr;
  std::vector<CPrimitiveHull*> aphu;
  std::unique_ptr<btDefaultCollisionConfiguration> pcc;
  std::unique_ptr<btCollisionDispatcher> pdi;
  std::unique_ptr<btDbvtBroadphase> pbp;
  std::unique_ptr<btCollisionWorld> pcw;
  std::vector<std::unique_ptr<btCollisionShape>> ashBt;
  std::vector<std::unique_ptr<btCollisionObject>> acoBt;

  CScene() {
    DeclareWorldTypes();
    mdDeclarePrimitiveHull();
    std::mt19937 rng(4242);
    std::uniform_real_distribution<FLOAT> pos(-500.0f, 500.0f), height(0.0f, 40.0f), size(0.5f, 4.0f),
        unit(-1.0f, 1.0f), angle(0.0f, 6.2831853f);
    for (INDEX i = 0; i < CT_HULLS; i++) {
      CShape sc;
      sc.pd.pd_prtType = PrimitiveType(i % 3);  // sphere, box, capsule
      sc.pd.pd_fSizeX = size(rng);
      sc.pd.pd_fSizeY = sc.pd.pd_prtType == PRT_CAPSULE ? sc.pd.pd_fSizeX + size(rng) : size(rng);
      sc.pd.pd_fSizeZ = size(rng);
      const Vector3f vAxis = Normalize(Vector3f{unit(rng), unit(rng), unit(rng)});
      sc.qv.q = Normalize(mthAxisAngleToQuaternion(Vector4f{vAxis.x, vAxis.y, vAxis.z, angle(rng)}));
      sc.qv.v = Vector3f{pos(rng), height(rng), pos(rng)};
      asc.push_back(sc);
    }
    // Ours.
    pwo = wldCreateWorld();
    wldSetCurrent(pwo);
    pwo->wo_pcdCollision->ResetGrid(12, 1024.0f);
    for (const CShape& sc : asc) {
      CPrimitiveHull* phu = new CPrimitiveHull;
      phu->SetPrimitive(sc.pd);
      phu->SetAbsPlacement(sc.qv);
      phu->Initialize();
      aphu.push_back(phu);
    }
    // Rays start outside every shape's box grown by more than the thick radius: a sweep that
    // starts in contact is a hit at 0 for Bullet and no hit for a ray query, which counts only
    // hits ahead of its start.
    CDynamicContainer<CHull> dcNear;
    while (INDEX(ar.size()) < CT_RAYS) {
      CRay r;
      r.vFrom = Vector3f{pos(rng), height(rng), pos(rng)};
      r.vDir = Normalize(Vector3f{unit(rng), 0.1f * unit(rng), unit(rng)});
      const FLOAT g = 2.0f * THICK_RADIUS;
      dcNear.PopAll();
      cldGetHullsInBox(dcNear, Box3f{r.vFrom.x - 8, -100, r.vFrom.z - 8, r.vFrom.x + 8, 100, r.vFrom.z + 8});
      BOOL bInside = FALSE;
      for (INDEX i = 0; i < dcNear.Count() && !bInside; i++) {
        const Box3f b = dcNear[i]->GetAbsBoundingBox();
        bInside = r.vFrom.x > b.x0 - g && r.vFrom.x < b.x1 + g && r.vFrom.y > b.y0 - g && r.vFrom.y < b.y1 + g &&
                  r.vFrom.z > b.z0 - g && r.vFrom.z < b.z1 + g;
      }
      if (!bInside) ar.push_back(r);
    }
    // Bullet's, shape by shape the same.
    pcc = std::make_unique<btDefaultCollisionConfiguration>();
    pdi = std::make_unique<btCollisionDispatcher>(pcc.get());
    pbp = std::make_unique<btDbvtBroadphase>();
    pcw = std::make_unique<btCollisionWorld>(pdi.get(), pbp.get(), pcc.get());
    for (size_t i = 0; i < asc.size(); i++) {
      const CShape& sc = asc[i];
      btCollisionShape* psh = nullptr;
      switch (sc.pd.pd_prtType) {
        case PRT_SPHERE:
          psh = new btSphereShape(sc.pd.pd_fSizeX * 0.5f);
          break;
        case PRT_BOX:
          psh = new btBoxShape(btVector3(sc.pd.pd_fSizeX * 0.5f, sc.pd.pd_fSizeY * 0.5f, sc.pd.pd_fSizeZ * 0.5f));
          psh->setMargin(0.0f);  // sharp corners, as ours
          break;
        default:
          psh = new btCapsuleShape(sc.pd.pd_fSizeX * 0.5f, sc.pd.pd_fSizeY - sc.pd.pd_fSizeX);
          break;
      }
      ashBt.emplace_back(psh);
      auto pco = std::make_unique<btCollisionObject>();
      pco->setCollisionShape(psh);
      pco->setWorldTransform(
          btTransform(btQuaternion(sc.qv.q.x, sc.qv.q.y, sc.qv.q.z, sc.qv.q.w), btVector3(sc.qv.v.x, sc.qv.v.y, sc.qv.v.z)));
      pco->setUserIndex(int(i));
      pcw->addCollisionObject(pco.get());
      acoBt.push_back(std::move(pco));
    }
    pcw->updateAabbs();
    wldSetCurrent(nullptr);
  }
};

CScene& Scene() {
  static CScene _sc;
  return _sc;
}

// Our nearest hit of a ray: the hull's index and the distance, -1 for none.
struct CHit {
  INDEX iHull = -1;
  FLOAT fDistance = 0.0f;
};

CHit OurRay(const CRay& r, FLOAT fRadius) {
  rayInit();
  raySetRay(Ray3f{r.vFrom, r.vDir});
  raySetMaxDistance(RAY_LENGTH);
  raySetRayRadius(fRadius);
  CHit h;
  if (cldCheckRay()) {
    CPrimitiveHull* phu = static_cast<CPrimitiveHull*>(cldGetHitAspect());
    h.iHull = INDEX(phu->hu_ulSerial) - 1;  // serials follow the order of initialisation
    h.fDistance = rayGetHitDistance();
  }
  return h;
}

CHit BulletRay(CScene& sc, const CRay& r) {
  const btVector3 vFrom(r.vFrom.x, r.vFrom.y, r.vFrom.z);
  const btVector3 vTo = vFrom + btVector3(r.vDir.x, r.vDir.y, r.vDir.z) * RAY_LENGTH;
  btCollisionWorld::ClosestRayResultCallback cb(vFrom, vTo);
  sc.pcw->rayTest(vFrom, vTo, cb);
  CHit h;
  if (cb.hasHit()) {
    h.iHull = cb.m_collisionObject->getUserIndex();
    h.fDistance = cb.m_closestHitFraction * RAY_LENGTH;
  }
  return h;
}

CHit BulletSweep(CScene& sc, const CRay& r, const btSphereShape& shSphere) {
  const btVector3 vFrom(r.vFrom.x, r.vFrom.y, r.vFrom.z);
  const btVector3 vTo = vFrom + btVector3(r.vDir.x, r.vDir.y, r.vDir.z) * RAY_LENGTH;
  btCollisionWorld::ClosestConvexResultCallback cb(vFrom, vTo);
  const btTransform tFrom(btQuaternion::getIdentity(), vFrom);
  const btTransform tTo(btQuaternion::getIdentity(), vTo);
  sc.pcw->convexSweepTest(&shSphere, tFrom, tTo, cb);
  CHit h;
  if (cb.hasHit()) {
    h.iHull = cb.m_hitCollisionObject->getUserIndex();
    h.fDistance = cb.m_closestHitFraction * RAY_LENGTH;
  }
  return h;
}

// Rays where the two disagree: another hull, or hit fractions (distance over the ray's
// length, Bullet's measure) more than 1e-4 apart. NOTE: Bullet's default ray cast against
// convex shapes (the sub-simplex cast) is off by up to a few hundredths on boxes and capsules
// and reports some rays that pass beside a box as hits; spot checks of boxes against an exact
// slab test in double agree with ours to 1e-4 and not with Bullet's. Its GJK cast
// (kF_UseGjkConvexCastRaytest) misses boxes without margins entirely.
INDEX Disagreements(const std::vector<CHit>& ahOurs, const std::vector<CHit>& ahBullet) {
  INDEX ct = 0;
  for (size_t i = 0; i < ahOurs.size(); i++) {
    const CHit& a = ahOurs[i];
    const CHit& b = ahBullet[i];
    if (a.iHull != b.iHull || std::fabs(a.fDistance - b.fDistance) > 1e-4f * RAY_LENGTH) {
      ct++;
    }
  }
  return ct;
}

template <class FOurs, class FBullet>
void RunRays(benchmark::State& state, FOurs fnOurs, FBullet fnBullet) {
  CScene& sc = Scene();
  wldSetCurrent(sc.pwo);
  std::vector<CHit> ahOurs(sc.ar.size()), ahBullet(sc.ar.size());
  double dOurs = 0.0, dBullet = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < sc.ar.size(); i++) ahOurs[i] = fnOurs(sc, sc.ar[i]);
    const auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    const auto t2 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < sc.ar.size(); i++) ahBullet[i] = fnBullet(sc, sc.ar[i]);
    const auto t3 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    dOurs += std::chrono::duration<double>(t1 - t0).count();
    dBullet += std::chrono::duration<double>(t3 - t2).count();
    benchmark::DoNotOptimize(ahOurs.data());
  }
  INDEX ctHits = 0;
  for (const CHit& h : ahOurs) ctHits += h.iHull >= 0;
  state.counters["rays"] = double(sc.ar.size());
  state.counters["hits"] = double(ctHits);
  state.counters["disagreements"] = double(Disagreements(ahOurs, ahBullet));
  state.counters["vs_bullet"] = dBullet > 0.0 ? dOurs / dBullet : 0.0;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.ar.size()));
  wldSetCurrent(nullptr);
}

void BM_CldRays(benchmark::State& state) {
  RunRays(state, [](CScene&, const CRay& r) { return OurRay(r, 0.0f); },
          [](CScene& sc, const CRay& r) { return BulletRay(sc, r); });
}
BENCHMARK(BM_CldRays)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CldThickRays(benchmark::State& state) {
  static btSphereShape _shSphere(THICK_RADIUS);
  RunRays(state, [](CScene&, const CRay& r) { return OurRay(r, THICK_RADIUS); },
          [](CScene& sc, const CRay& r) { return BulletSweep(sc, r, _shSphere); });
}
BENCHMARK(BM_CldThickRays)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
