// The broad phase of one physics step: 20,000 boxes in a domain, 2,000 of them moved per step,
// and a collider that counts the pairs whose boxes overlap.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "Core/MetaData.h"
#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/Hull.h"

using namespace DrovaneEngine;

namespace {

CDataType _dtBenchHull(DTT_SIMPLE, "CBenchBoxHull");

class CBenchHull : public CHull {
 public:
  CDataType* mdGetDataType() const override { return &_dtBenchHull; }
  Box3f GetAbsBoundingBox() override { return m_box; }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
  Box3f m_box{};
};

struct CBenchBody {};

INDEX _ctOverlapping = 0;
void CountOverlaps(CHull* a, CHull* b) {
  const Box3f& p = static_cast<CBenchHull*>(a)->m_box;
  const Box3f& q = static_cast<CBenchHull*>(b)->m_box;
  if (p.x0 <= q.x1 && q.x0 <= p.x1 && p.y0 <= q.y1 && q.y0 <= p.y1 && p.z0 <= q.z1 && q.z0 <= p.z1) {
    _ctOverlapping++;
  }
}

Box3f RandomBox(std::mt19937& rng) {
  std::uniform_real_distribution<FLOAT> pos(-1000.0f, 1000.0f), size(0.5f, 8.0f), height(0.0f, 50.0f);
  const FLOAT x = pos(rng), z = pos(rng), y = height(rng), s = size(rng);
  return Box3f{x, y, z, x + s, y + s, z + s};
}

void BM_CldBroadPhase(benchmark::State& state) {
  cldClearColliders();
  cldRegisterCollider(&_dtBenchHull, &_dtBenchHull, &CountOverlaps);
  CCollisionDomain cd;
  cd.cd_pcgCollisionGrid->Initialize(12, 4096.0f);
  std::mt19937 rng(20000);
  std::vector<std::unique_ptr<CBenchBody>> abo(20000);
  std::vector<std::unique_ptr<CBenchHull>> ahu(20000);
  for (size_t i = 0; i < ahu.size(); i++) {
    abo[i] = std::make_unique<CBenchBody>();
    ahu[i] = std::make_unique<CBenchHull>();
    ahu[i]->m_box = RandomBox(rng);
    ahu[i]->SetBody(reinterpret_cast<CBody*>(abo[i].get()));
    cd.AddHull(ahu[i].get());
    ahu[i]->Activate();
  }
  INDEX ctPairs = 0;
  for (auto _ : state) {
    for (INDEX i = 0; i < 2000; i++) {
      CBenchHull* phu = ahu[rng() % ahu.size()].get();
      phu->m_box = RandomBox(rng);
      cd.MoveHull(phu);
    }
    _ctOverlapping = 0;
    cd.FindCollisions();
    ctPairs = _ctOverlapping;
  }
  state.counters["overlapping_pairs"] = benchmark::Counter(FLOAT(ctPairs));
  for (auto& phu : ahu) phu.reset();
  cldClearColliders();
}
BENCHMARK(BM_CldBroadPhase)->Unit(benchmark::kMillisecond);

}  // namespace
