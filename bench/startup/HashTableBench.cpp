// Benchmark of CHashTable against std::unordered_map on the same handle keys (ratio counter).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <unordered_map>
#include <vector>

#include "Core/Handles.h"
#include "startup/HashTable.h"

using namespace DrovaneEngine;

namespace {

double Seconds(std::chrono::steady_clock::time_point tp0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp0).count();
}

// Value i stands for the handle word aulKeys[i], as in the network client's handle maps.
struct CHandleKeys {
  std::vector<ULONG> aulKeys;
};
ULONG GetValueHash(void* pv, INDEX iValue) {
  return hvGetHash(static_cast<CHandleKeys*>(pv)->aulKeys[size_t(iValue)]);
}
ULONG GetKeyHash(void*, ULONG ulKey) { return hvGetHash(ulKey); }
BOOL CompareKey(void* pv, ULONG ulKey, INDEX iValue) {
  return static_cast<CHandleKeys*>(pv)->aulKeys[size_t(iValue)] == ulKey;
}

CHandleKeys MakeKeys(INDEX ct) {
  CHandleKeys hk;
  std::mt19937 rng(7u);
  for (INDEX i = 0; i < ct; i++) {
    hk.aulKeys.push_back((rng() & 0xFFF00000u) | ULONG(i));  // generation bits over a slot index
  }
  return hk;
}

// Probe sequence: uniform when bSkewed is false, otherwise nine in ten probes go to 1% of keys.
std::vector<ULONG> MakeProbes(const CHandleKeys& hk, bool bSkewed) {
  std::mt19937 rng(11u);
  const size_t ctKeys = hk.aulKeys.size();
  const size_t ctHot = ctKeys / 100 + 1;
  std::vector<ULONG> aul;
  for (size_t i = 0; i < 4 * ctKeys; i++) {
    const size_t iKey = (bSkewed && rng() % 10 != 0) ? rng() % ctHot : rng() % ctKeys;
    aul.push_back(hk.aulKeys[iKey]);
  }
  return aul;
}

// Fill, probe, then remove half and add it back; "ratio" is CHashTable's time over the map's.
// The table keeps its 500 buckets (it never rehashes), so its chains lengthen with the key count.
void RunMix(benchmark::State& state, bool bSkewed) {
  const INDEX ctKeys = INDEX(state.range(0));
  CHandleKeys hk = MakeKeys(ctKeys);
  const std::vector<ULONG> aulProbes = MakeProbes(hk, bSkewed);
  double dTable = 0, dMap = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    {
      CHashTable ht;
      ht.SetFunctions(&GetValueHash, &GetKeyHash, &CompareKey, &hk);
      ht.SetAllocationParameters(500, 10, 10);
      for (INDEX i = 0; i < ctKeys; i++) ht.Add(i);
      INDEX iSum = 0;
      for (ULONG ulKey : aulProbes) {
        INDEX iValue = 0;
        if (ht.Find(ulKey, iValue)) iSum += iValue;
      }
      for (INDEX i = 0; i < ctKeys; i += 2) ht.Remove(i);
      for (INDEX i = 0; i < ctKeys; i += 2) ht.Add(i);
      benchmark::DoNotOptimize(iSum);
    }
    dTable += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    {
      std::unordered_map<ULONG, INDEX> map;
      for (INDEX i = 0; i < ctKeys; i++) map.emplace(hk.aulKeys[size_t(i)], i);
      INDEX iSum = 0;
      for (ULONG ulKey : aulProbes) {
        const auto it = map.find(ulKey);
        if (it != map.end()) iSum += it->second;
      }
      for (INDEX i = 0; i < ctKeys; i += 2) map.erase(hk.aulKeys[size_t(i)]);
      for (INDEX i = 0; i < ctKeys; i += 2) map.emplace(hk.aulKeys[size_t(i)], i);
      benchmark::DoNotOptimize(iSum);
    }
    dMap += Seconds(tp0);
  }
  state.SetItemsProcessed(state.iterations() * SQUAD(aulProbes.size() + 2 * size_t(ctKeys)));
  state.counters["ratio"] = dMap > 0 ? dTable / dMap : 0;
}

void BM_HashTableUniformVsUnorderedMap(benchmark::State& state) { RunMix(state, false); }
void BM_HashTableSkewedVsUnorderedMap(benchmark::State& state) { RunMix(state, true); }
BENCHMARK(BM_HashTableUniformVsUnorderedMap)->Arg(500)->Arg(5000)->Arg(50000);
BENCHMARK(BM_HashTableSkewedVsUnorderedMap)->Arg(500)->Arg(5000)->Arg(50000);

}  // namespace
