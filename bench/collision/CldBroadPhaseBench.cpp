// The broad phase of one physics step: 20,000 boxes in a domain, 2,000 of them moved per step,
// and a collider that counts the pairs whose boxes overlap. The same boxes and moves go through
// ODE's quadtree space (dSpaceCollide) and Bullet's dynamic-tree broad phase
// (btDbvtBroadphase), each counting the same overlapping pairs; vs_ode and vs_bullet are our
// time per step over theirs.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <ode/ode.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "Core/MetaData.h"
#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/Hull.h"
#include "collision/PhysicsHooks.h"

using namespace DrovaneEngine;

namespace {

constexpr size_t CT_BOXES = 20000;
constexpr INDEX CT_MOVED = 2000;

CDataType _dtBenchHull(DTT_SIMPLE, "CBenchBoxHull");

class CBenchHull : public CHull {
 public:
  CDataType* mdGetDataType() const override { return &_dtBenchHull; }
  Box3f GetAbsBoundingBox() override { return m_box; }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
  Box3f m_box{};
};

// Stand-ins for bodies: only their addresses matter. Their flags come from the hook below, not
// from physics (which would read a CBody where there is none).
struct CBenchBody {};
ULONG NoBodyFlags(CBody*) { return 0; }

BOOL Overlap(const Box3f& p, const Box3f& q) {
  return p.x0 <= q.x1 && q.x0 <= p.x1 && p.y0 <= q.y1 && q.y0 <= p.y1 && p.z0 <= q.z1 && q.z0 <= p.z1;
}

INDEX _ctOverlapping = 0;
void CountOverlaps(CHull* a, CHull* b) {
  if (Overlap(static_cast<CBenchHull*>(a)->m_box, static_cast<CBenchHull*>(b)->m_box)) {
    _ctOverlapping++;
  }
}

Box3f RandomBox(std::mt19937& rng) {
  std::uniform_real_distribution<FLOAT> pos(-1000.0f, 1000.0f), size(0.5f, 8.0f), height(0.0f, 50.0f);
  const FLOAT x = pos(rng), z = pos(rng), y = height(rng), s = size(rng);
  return Box3f{x, y, z, x + s, y + s, z + s};
}

// The scene: every box and, per step, which boxes move where (the same for all three).
struct CScene {
  std::vector<Box3f> aboxStart;
  std::vector<std::vector<std::pair<size_t, Box3f>>> aaMoves;  // per step
};

CScene MakeScene(size_t ctSteps) {
  CScene sc;
  std::mt19937 rng(20000);
  for (size_t i = 0; i < CT_BOXES; i++) sc.aboxStart.push_back(RandomBox(rng));
  sc.aaMoves.resize(ctSteps);
  for (auto& aMoves : sc.aaMoves) {
    for (INDEX i = 0; i < CT_MOVED; i++) {
      const size_t iBox = rng() % CT_BOXES;
      aMoves.push_back({iBox, RandomBox(rng)});
    }
  }
  return sc;
}

// ODE: a quadtree space over the same square, one box geom per box.
struct COdeWorld {
  dSpaceID space = nullptr;
  std::vector<dGeomID> ageoms;
  std::vector<Box3f> aboxes;
  INDEX ctOverlapping = 0;

  explicit COdeWorld(const std::vector<Box3f>& aboxStart) : aboxes(aboxStart) {
    const dVector3 vCentre = {0, 25, 0, 0};
    const dVector3 vExtents = {2048, 64, 2048, 0};
    space = dQuadTreeSpaceCreate(nullptr, vCentre, vExtents, 7);
    for (size_t i = 0; i < aboxes.size(); i++) {
      dGeomID g = dCreateBox(space, 1, 1, 1);
      dGeomSetData(g, reinterpret_cast<void*>(i));
      ageoms.push_back(g);
      Place(i, aboxes[i]);
    }
  }
  ~COdeWorld() { dSpaceDestroy(space); }
  void Place(size_t i, const Box3f& box) {
    aboxes[i] = box;
    dGeomBoxSetLengths(ageoms[i], box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0);
    dGeomSetPosition(ageoms[i], (box.x0 + box.x1) * 0.5, (box.y0 + box.y1) * 0.5, (box.z0 + box.z1) * 0.5);
  }
  static void Near(void* pv, dGeomID a, dGeomID b) {
    COdeWorld* pow = static_cast<COdeWorld*>(pv);
    const size_t ia = reinterpret_cast<size_t>(dGeomGetData(a));
    const size_t ib = reinterpret_cast<size_t>(dGeomGetData(b));
    if (Overlap(pow->aboxes[ia], pow->aboxes[ib])) pow->ctOverlapping++;
  }
  INDEX Step() {
    ctOverlapping = 0;
    dSpaceCollide(space, this, &Near);
    return ctOverlapping;
  }
};

// Bullet: the dynamic-tree broad phase with its pair cache, one proxy per box.
struct CBulletWorld {
  btDefaultCollisionConfiguration cfg;
  btCollisionDispatcher dispatcher{&cfg};
  btDbvtBroadphase broadphase;
  std::vector<btBroadphaseProxy*> aproxies;
  std::vector<Box3f> aboxes;

  explicit CBulletWorld(const std::vector<Box3f>& aboxStart) : aboxes(aboxStart) {
    for (size_t i = 0; i < aboxes.size(); i++) {
      const Box3f& b = aboxes[i];
      aproxies.push_back(broadphase.createProxy(btVector3(b.x0, b.y0, b.z0), btVector3(b.x1, b.y1, b.z1),
                                                BOX_SHAPE_PROXYTYPE, reinterpret_cast<void*>(i), 1, -1,
                                                &dispatcher));
    }
  }
  ~CBulletWorld() {
    for (btBroadphaseProxy* p : aproxies) broadphase.destroyProxy(p, &dispatcher);
  }
  void Place(size_t i, const Box3f& b) {
    aboxes[i] = b;
    broadphase.setAabb(aproxies[i], btVector3(b.x0, b.y0, b.z0), btVector3(b.x1, b.y1, b.z1), &dispatcher);
  }
  INDEX Step() {
    broadphase.calculateOverlappingPairs(&dispatcher);
    // The cache may keep a pair a little after its boxes part: count those that overlap.
    btBroadphasePairArray& apairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    INDEX ct = 0;
    for (int i = 0; i < apairs.size(); i++) {
      const size_t ia = reinterpret_cast<size_t>(apairs[i].m_pProxy0->m_clientObject);
      const size_t ib = reinterpret_cast<size_t>(apairs[i].m_pProxy1->m_clientObject);
      if (Overlap(aboxes[ia], aboxes[ib])) ct++;
    }
    return ct;
  }
};

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CldBroadPhase(benchmark::State& state) {
  constexpr size_t CT_STEPS = 64;
  const CScene sc = MakeScene(CT_STEPS);
  cldClearColliders();
  cldRegisterCollider(&_dtBenchHull, &_dtBenchHull, &CountOverlaps);
  const CCollisionPhysicsHooks cphKept = cld_cphPhysics;
  cld_cphPhysics.cph_pfnGetBodyFlags = &NoBodyFlags;
  CCollisionDomain cd;
  cd.cd_pcgCollisionGrid->Initialize(12, 4096.0f);
  std::vector<std::unique_ptr<CBenchBody>> abo(CT_BOXES);
  std::vector<std::unique_ptr<CBenchHull>> ahu(CT_BOXES);
  for (size_t i = 0; i < CT_BOXES; i++) {
    abo[i] = std::make_unique<CBenchBody>();
    ahu[i] = std::make_unique<CBenchHull>();
    ahu[i]->m_box = sc.aboxStart[i];
    ahu[i]->SetBody(reinterpret_cast<CBody*>(abo[i].get()));
    cd.AddHull(ahu[i].get());
    ahu[i]->Activate();
  }
  dInitODE2(0);
  {
    COdeWorld ow(sc.aboxStart);
    CBulletWorld bw(sc.aboxStart);
    bw.Step();  // Bullet builds its pair cache on the first step: not part of a moved step
    double tmOurs = 0, tmOde = 0, tmBullet = 0;
    size_t iStep = 0;
    INDEX ctPairs = 0;
    for (auto _ : state) {
      const auto& aMoves = sc.aaMoves[iStep++ % CT_STEPS];
      auto t0 = std::chrono::steady_clock::now();
      for (const auto& mv : aMoves) {
        ahu[mv.first]->m_box = mv.second;
        cd.MoveHull(ahu[mv.first].get());
      }
      _ctOverlapping = 0;
      cd.FindCollisions();
      const double tmStep = Seconds(t0);
      tmOurs += tmStep;
      state.SetIterationTime(tmStep);
      ctPairs = _ctOverlapping;

      t0 = std::chrono::steady_clock::now();
      for (const auto& mv : aMoves) ow.Place(mv.first, mv.second);
      const INDEX ctOde = ow.Step();
      tmOde += Seconds(t0);

      t0 = std::chrono::steady_clock::now();
      for (const auto& mv : aMoves) bw.Place(mv.first, mv.second);
      const INDEX ctBullet = bw.Step();
      tmBullet += Seconds(t0);

      if (ctOde != ctPairs || ctBullet != ctPairs) {
        state.SkipWithError("the three broad phases counted different overlapping pairs");
        break;
      }
    }
    state.counters["overlapping_pairs"] = benchmark::Counter(double(ctPairs));
    state.counters["vs_ode"] = benchmark::Counter(tmOde > 0 ? tmOurs / tmOde : 0);
    state.counters["vs_bullet"] = benchmark::Counter(tmBullet > 0 ? tmOurs / tmBullet : 0);
  }
  dCloseODE();
  for (auto& phu : ahu) phu.reset();
  cldClearColliders();
  cld_cphPhysics = cphKept;
}
BENCHMARK(BM_CldBroadPhase)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
