// Rays through a world of 10,000 spheres, boxes and capsules: 100,000 thin rays and 100,000
// rays of radius 0.2, cast through the collision grid and, beside them, through Bullet's
// collision world (rayTest with a closest-hit callback, convexSweepTest of the sphere) on the
// same shapes. Agreement is judged against an exact reference in double precision (each ray
// against every shape near it, analytically): ours must find the same hull within 1e-4 of the
// same distance on every ray. The counters report the rays where ours and where Bullet's
// differ from the reference, and our time over Bullet's.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <array>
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

// ---------------------------------------------------------------------------------------------
// The exact reference: every shape near the ray, in double precision, in the shape's frame.

using V3 = std::array<double, 3>;
constexpr double NO_HIT = 1e300;

V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 AddScaled(const V3& a, const V3& b, double f) { return {a[0] + b[0] * f, a[1] + b[1] * f, a[2] + b[2] * f}; }
double Dot3(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The nearest t >= 0 where o + t d enters the sphere (d of unit length).
double RaySphere(const V3& o, const V3& d, const V3& c, double r) {
  const V3 w = Sub(o, c);
  const double b = Dot3(w, d);
  const double q = Dot3(w, w) - r * r;
  const double disc = b * b - q;
  if (disc < 0) return NO_HIT;
  const double t = -b - std::sqrt(disc);
  return t >= 0 ? t : (q <= 0 ? 0.0 : NO_HIT);
}

// The slab test of a centred box.
double RayBox(const V3& o, const V3& d, const V3& h) {
  double t0 = 0, t1 = NO_HIT;
  for (int k = 0; k < 3; k++) {
    if (std::fabs(d[k]) < 1e-300) {
      if (std::fabs(o[k]) > h[k]) return NO_HIT;
      continue;
    }
    double a = (-h[k] - o[k]) / d[k], b = (h[k] - o[k]) / d[k];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return NO_HIT;
  }
  return t0;
}

// The capsule around segment a-b.
double RayCapsule(const V3& o, const V3& d, const V3& a, const V3& b, double r) {
  double t = std::min(RaySphere(o, d, a, r), RaySphere(o, d, b, r));
  const V3 m = Sub(b, a);
  const double fLen = std::sqrt(Dot3(m, m));
  if (fLen <= 0) return t;
  const V3 u = {m[0] / fLen, m[1] / fLen, m[2] / fLen};
  const V3 w = Sub(o, a);
  const V3 dp = AddScaled(d, u, -Dot3(d, u));
  const V3 wp = AddScaled(w, u, -Dot3(w, u));
  const double A = Dot3(dp, dp), B = Dot3(wp, dp), C = Dot3(wp, wp) - r * r;
  const double disc = B * B - A * C;
  if (A > 1e-300 && disc >= 0) {
    const double tc = (-B - std::sqrt(disc)) / A;
    const double y = Dot3(w, u) + tc * Dot3(d, u);
    if (tc >= 0 && y >= 0 && y <= fLen) t = std::min(t, tc);
  }
  return t;
}

// The box grown by a sphere of radius R: three boxes grown along one axis each and a capsule
// on each of the twelve edges.
double RayRoundedBox(const V3& o, const V3& d, const V3& h, double R) {
  if (R <= 0) return RayBox(o, d, h);
  double t = NO_HIT;
  for (int k = 0; k < 3; k++) {
    V3 g = h;
    g[k] += R;
    t = std::min(t, RayBox(o, d, g));
  }
  for (int k = 0; k < 3; k++) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    for (int s = 0; s < 4; s++) {
      V3 a{}, b{};
      a[i] = b[i] = (s & 1) ? h[i] : -h[i];
      a[j] = b[j] = (s & 2) ? h[j] : -h[j];
      a[k] = -h[k];
      b[k] = h[k];
      t = std::min(t, RayCapsule(o, d, a, b, R));
    }
  }
  return t;
}

// The ray's entry into one shape grown by R.
double RayShape(const CShape& sc, const CRay& r, double R) {
  const Matrix33f m = mthQuaternionToMatrix(sc.qv.q);
  const double M[3][3] = {{m.m00, m.m01, m.m02}, {m.m10, m.m11, m.m12}, {m.m20, m.m21, m.m22}};
  const V3 wo = {double(r.vFrom.x) - sc.qv.v.x, double(r.vFrom.y) - sc.qv.v.y, double(r.vFrom.z) - sc.qv.v.z};
  const V3 wd = {r.vDir.x, r.vDir.y, r.vDir.z};
  V3 o{}, d{};
  for (int k = 0; k < 3; k++) {
    o[k] = M[0][k] * wo[0] + M[1][k] * wo[1] + M[2][k] * wo[2];
    d[k] = M[0][k] * wd[0] + M[1][k] * wd[1] + M[2][k] * wd[2];
  }
  const double fLen = std::sqrt(Dot3(d, d));
  d = {d[0] / fLen, d[1] / fLen, d[2] / fLen};
  const double sx = std::fabs(sc.pd.pd_fSizeX) * 0.5, sy = std::fabs(sc.pd.pd_fSizeY) * 0.5;
  switch (sc.pd.pd_prtType) {
    case PRT_SPHERE: return RaySphere(o, d, {0, 0, 0}, sx + R);
    case PRT_BOX: return RayRoundedBox(o, d, {sx, sy, std::fabs(sc.pd.pd_fSizeZ) * 0.5}, R);
    default: {
      const double s = std::max(sy - sx, 0.0);
      return RayCapsule(o, d, {0, -s, 0}, {0, s, 0}, sx + R);
    }
  }
}

// Shapes filed by centre in square cells over x and z, to find those near a ray.
struct CReference {
  static constexpr double CELL = 8.0;
  static constexpr int CT_CELLS = 136;  // 1088 units: the shapes' square and their reach
  std::vector<std::vector<INDEX>> aai = std::vector<std::vector<INDEX>>(CT_CELLS * CT_CELLS);
  std::vector<double> afReach;  // each shape's bounding radius
  double fMaxReach = 0;

  static int Cell(double f) { return std::clamp(int(std::floor((f + 544.0) / CELL)), 0, CT_CELLS - 1); }

  explicit CReference(const std::vector<CShape>& asc) {
    for (size_t i = 0; i < asc.size(); i++) {
      const CPrimitiveDesc& pd = asc[i].pd;
      const double sx = pd.pd_fSizeX * 0.5, sy = pd.pd_fSizeY * 0.5, sz = pd.pd_fSizeZ * 0.5;
      const double f = pd.pd_prtType == PRT_SPHERE ? sx
                       : pd.pd_prtType == PRT_BOX  ? std::sqrt(sx * sx + sy * sy + sz * sz)
                                                   : std::max(sy, sx);
      afReach.push_back(f);
      fMaxReach = std::max(fMaxReach, f);
      aai[Cell(asc[i].qv.v.z) * CT_CELLS + Cell(asc[i].qv.v.x)].push_back(INDEX(i));
    }
  }

  CHit Cast(const std::vector<CShape>& asc, const CRay& r, double R) const {
    const double g = fMaxReach + R;
    const double x0 = r.vFrom.x, z0 = r.vFrom.z;
    const double x1 = x0 + r.vDir.x * RAY_LENGTH, z1 = z0 + r.vDir.z * RAY_LENGTH;
    double tBest = NO_HIT;
    INDEX iBest = -1;
    for (int cz = Cell(std::min(z0, z1) - g); cz <= Cell(std::max(z0, z1) + g); cz++) {
      for (int cx = Cell(std::min(x0, x1) - g); cx <= Cell(std::max(x0, x1) + g); cx++) {
        for (INDEX i : aai[cz * CT_CELLS + cx]) {
          // The bounding sphere first.
          const V3 c = {asc[i].qv.v.x, asc[i].qv.v.y, asc[i].qv.v.z};
          const V3 o = {r.vFrom.x, r.vFrom.y, r.vFrom.z}, d = {r.vDir.x, r.vDir.y, r.vDir.z};
          const double fDir = std::sqrt(Dot3(d, d));
          const V3 u = {d[0] / fDir, d[1] / fDir, d[2] / fDir};
          const double tc = std::clamp(Dot3(Sub(c, o), u), 0.0, double(RAY_LENGTH));
          const V3 p = AddScaled(o, u, tc);
          const V3 q = Sub(c, p);
          if (Dot3(q, q) > (afReach[i] + R) * (afReach[i] + R)) continue;
          const double t = RayShape(asc[i], r, R) / fDir;
          if (t <= RAY_LENGTH && t < tBest) {
            tBest = t;
            iBest = i;
          }
        }
      }
    }
    CHit h;
    if (iBest >= 0) {
      h.iHull = iBest;
      h.fDistance = FLOAT(tBest);
    }
    return h;
  }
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

// Rays where a result differs from the reference: another hull (unless both hit at the same
// distance), a distance more than 1e-4 of the ray's length away, or a hit where the other has
// none (unless that hit is at the end of the ray). NOTE: Bullet's default ray cast against
// convex shapes (the sub-simplex cast) is off by up to a few hundredths on boxes and capsules
// and reports some rays that pass beside a box as hits; its GJK cast
// (kF_UseGjkConvexCastRaytest) misses boxes without margins entirely.
INDEX Disagreements(const std::vector<CHit>& ahResult, const std::vector<CHit>& ahReference) {
  constexpr FLOAT TOLERANCE = 1e-4f * RAY_LENGTH;
  INDEX ct = 0;
  for (size_t i = 0; i < ahResult.size(); i++) {
    const CHit& a = ahResult[i];
    const CHit& b = ahReference[i];
    if (a.iHull < 0 || b.iHull < 0) {
      const CHit& h = a.iHull < 0 ? b : a;
      ct += h.iHull >= 0 && h.fDistance < RAY_LENGTH - TOLERANCE;
    } else {
      ct += std::fabs(a.fDistance - b.fDistance) > TOLERANCE;
    }
  }
  return ct;
}

template <class FOurs, class FBullet>
void RunRays(benchmark::State& state, FOurs fnOurs, FBullet fnBullet, FLOAT fRadius) {
  CScene& sc = Scene();
  // The reference, once, outside the timing.
  static const CReference _ref(sc.asc);
  std::vector<CHit> ahExact(sc.ar.size());
  for (size_t i = 0; i < sc.ar.size(); i++) ahExact[i] = _ref.Cast(sc.asc, sc.ar[i], fRadius);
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
  state.counters["disagreements"] = double(Disagreements(ahOurs, ahExact));
  state.counters["bullet_disagreements"] = double(Disagreements(ahBullet, ahExact));
  state.counters["vs_bullet"] = dBullet > 0.0 ? dOurs / dBullet : 0.0;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.ar.size()));
  wldSetCurrent(nullptr);
}

void BM_CldRays(benchmark::State& state) {
  RunRays(state, [](CScene&, const CRay& r) { return OurRay(r, 0.0f); },
          [](CScene& sc, const CRay& r) { return BulletRay(sc, r); }, 0.0f);
}
BENCHMARK(BM_CldRays)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CldThickRays(benchmark::State& state) {
  static btSphereShape _shSphere(THICK_RADIUS);
  RunRays(state, [](CScene&, const CRay& r) { return OurRay(r, THICK_RADIUS); },
          [](CScene& sc, const CRay& r) { return BulletSweep(sc, r, _shSphere); }, THICK_RADIUS);
}
BENCHMARK(BM_CldThickRays)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
