// Worlds and entities: creating the entities of 10,000 properties; finding entities by id in a
// world of 10,000 against a plain std::unordered_map lookup of the same ids (the reference; the
// goal is to stay within twice its time); moving the root of a 1,000-aspect tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <unordered_map>
#include <vector>

#include "Core/MetaDeclare.h"
#include "coredecl/CoreDeclarations.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/Aspect.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/entities/World.h"

using namespace DrovaneEngine;

namespace {

class CBenchEntity : public CEntity {
  MD_DECLARE_CLASS(CBenchEntity)
 public:
  SLONG be_slValue = 0;
};
class CBenchProperties : public CEntityProperties {
  MD_DECLARE_CLASS(CBenchProperties)
 public:
  SLONG bp_slValue = 0;
};
class CBenchAspect : public CAspect {
  MD_DECLARE_CLASS(CBenchAspect)
};

CEntityClass* BenchClass() {
  static CEntityClass* _pec = [] {
    DeclareWorldTypes();
    {
      MD_BEGIN_CLASS(CBenchEntity, "CBenchEntity", 1, "CEntity", 0);
      MD_MEMBER(be_slValue, "SLONG", "", "1", 0);
      MD_END_CLASS();
    }
    {
      MD_BEGIN_CLASS(CBenchProperties, "CBenchProperties", 1, "CEntityProperties", 0);
      MD_MEMBER(bp_slValue, "SLONG", "", "1", 0);
      MD_END_CLASS();
    }
    {
      MD_BEGIN_CLASS(CBenchAspect, "CBenchAspect", 1, "CAspect", 0);
      MD_END_CLASS();
    }
    CEntityClass* pec = new CEntityClass("CBenchEntity", "CBenchProperties");
    pec->AddRef();
    return pec;
  }();
  return _pec;
}

// A current world with ct properties (and their entities when asked).
CWorld* NewWorld(INDEX ct, BOOL bEntities) {
  BenchClass();
  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  for (INDEX i = 0; i < ct; i++) {
    CEntityProperties* pep = BenchClass()->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    if (bEntities) {
      pep->CreateEntity();
    }
  }
  return pwo;
}

void EndWorld(CWorld* pwo) {
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
}

void BM_CreateEntity10k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    CWorld* pwo = NewWorld(10000, FALSE);
    state.ResumeTiming();
    for (INDEX i = 0; i < pwo->wo_cepProperties.Count(); i++) {
      pwo->wo_cepProperties.Pointer(i)->CreateEntity();
    }
    state.PauseTiming();
    EndWorld(pwo);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CreateEntity10k)->Unit(benchmark::kMillisecond);

// The ids looked up: every id of the world once, in a shuffled order.
std::vector<ULONG> ShuffledIDs(INDEX ct) {
  std::vector<ULONG> aul;
  for (INDEX i = 0; i < ct; i++) aul.push_back(ULONG(i));
  std::mt19937 rng(12345);
  std::shuffle(aul.begin(), aul.end(), rng);
  return aul;
}

void BM_UnorderedMapLookup10k(benchmark::State& state) {
  std::unordered_map<ULONG, CEntity*> map;
  std::vector<CEntity*> apen(10000);
  for (INDEX i = 0; i < 10000; i++) map.emplace(ULONG(i), reinterpret_cast<CEntity*>(&apen[size_t(i)]));
  const std::vector<ULONG> aul = ShuffledIDs(10000);
  for (auto _ : state) {
    for (ULONG ul : aul) {
      auto it = map.find(ul);
      benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * INDEX(aul.size()));
}
BENCHMARK(BM_UnorderedMapLookup10k);

void BM_FindEntityByID10k(benchmark::State& state) {
  CWorld* pwo = NewWorld(10000, TRUE);
  const std::vector<ULONG> aul = ShuffledIDs(10000);
  // The reference on the same ids, timed here so the ratio is reported beside the result.
  std::unordered_map<ULONG, CEntity*> map;
  for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
    map.emplace(pwo->wo_cenEntities.Pointer(i)->en_ulEntityID, pwo->wo_cenEntities.Pointer(i));
  }
  pwo->FindEntityByID(0);  // builds the index, as the first lookup after creation does
  auto Time = [&](auto fn) {
    const auto t0 = std::chrono::steady_clock::now();
    for (INDEX iRound = 0; iRound < 50; iRound++) {
      for (ULONG ul : aul) benchmark::DoNotOptimize(fn(ul));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  const double dReference = Time([&](ULONG ul) {
    auto it = map.find(ul);
    return it == map.end() ? nullptr : it->second;
  });
  const double dOurs = Time([&](ULONG ul) { return pwo->FindEntityByID(ul); });
  for (auto _ : state) {
    for (ULONG ul : aul) benchmark::DoNotOptimize(pwo->FindEntityByID(ul));
  }
  state.SetItemsProcessed(state.iterations() * INDEX(aul.size()));
  state.counters["ratio_vs_unordered_map"] = dOurs / dReference;
  EndWorld(pwo);
}
BENCHMARK(BM_FindEntityByID10k);

// A tree of 1,000 initialised aspects, ten levels of a hundred-wide fan below the root's
// children; the root's move reaches every aspect.
void BM_OnMovedTree1000(benchmark::State& state) {
  BenchClass();
  std::vector<CBenchAspect*> apas;
  for (INDEX i = 0; i < 1000; i++) {
    CBenchAspect* pas = static_cast<CBenchAspect*>(mdNew_t(CBenchAspect::md_pdtDataType).mp_pObject);
    if (i > 0) pas->SetParent(apas[size_t((i - 1) / 3)]);
    pas->SetRelPlacement(QuatVect{Quaternion4f::Identity(), {FLOAT(i % 7), 1.0f, 0.0f}});
    pas->Initialize();
    apas.push_back(pas);
  }
  FLOAT f = 0.0f;
  for (auto _ : state) {
    f += 0.001f;
    apas[0]->SetRelPlacement(QuatVect{Quaternion4f{0.0f, f, 0.0f, 1.0f}, {f, 0.0f, 0.0f}});
  }
  benchmark::DoNotOptimize(apas[999]->GetAbsPlacement());
  state.SetItemsProcessed(state.iterations() * 1000);
  apas[0]->DeleteTree();
}
BENCHMARK(BM_OnMovedTree1000);

}  // namespace
