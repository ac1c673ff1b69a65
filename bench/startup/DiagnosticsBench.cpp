// Benchmarks of the diagnostics inside the measured frame: a benchmark section switch against a
// bare counter read (ratio counter, goal within 3x), and the references analysis with its sort
// over 3,000 named types per frame against std::sort of the same rows (ratio counter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "startup/Benchmark.h"
#include "startup/MemoryDebugging.h"

using namespace DrovaneEngine;

namespace {

double Seconds(std::chrono::steady_clock::time_point tp0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp0).count();
}

// Switches between two sections of a running benchmark; each switch reads the counter twice.
void BM_ChangeTimerAgainstCounterRead(benchmark::State& state) {
  constexpr INDEX CT_SWITCHES = 4096;
  bmkStartBenchmarking(-1.0f, 0.0f);  // starts at the next tick, without an end
  bmkTick();
  double dSwitches = 0, dReads = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < CT_SWITCHES; i += 2) {
      bmkChangeTimer(BMT_AI);
      bmkChangeTimer(BMT_PHY);
    }
    dSwitches += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < CT_SWITCHES; i++) {
      benchmark::DoNotOptimize(timGetTicks());
    }
    dReads += Seconds(tp0);
    bmkTick();  // one frame per iteration; the array holds them without allocating
  }
  const double ct = double(state.iterations()) * CT_SWITCHES;
  state.counters["ns_per_switch"] = dSwitches / ct * 1e9;
  state.counters["ns_per_read"] = dReads / ct * 1e9;
  state.counters["ratio"] = dReads > 0 ? dSwitches / dReads : 0;
  bmk_bRunning = FALSE;
  bmk_tmStart = Time{0};
  bmk_tmEnd = Time{0};
}
BENCHMARK(BM_ChangeTimerAgainstCounterRead);

// 3,000 named types with varied statistics, registered for the run.
struct CBenchTypes {
  std::vector<std::unique_ptr<CDataType>> apdt;
  CBenchTypes() {
    std::mt19937 rng(5u);
    for (INDEX i = 0; i < 3000; i++) {
      auto pdt = std::make_unique<CDataType>();
      pdt->SetName(strConvertStringToID(strPrintF("CBenchDiagType%1", strArg(i, "04")).c_str()));
      pdt->dt_ctObjects = SLONG(rng() % 50);
      pdt->dt_ctArrays = SLONG(rng() % 5);
      pdt->dt_slApproxBytes = SLONG(rng() % 4096);
      if (mdRegister(pdt.get())) apdt.push_back(std::move(pdt));
    }
  }
  ~CBenchTypes() {
    for (auto& pdt : apdt) mdUnregister(pdt.get());
  }
};

// One frame of the references table: refresh, collect every row, sort; "ratio" is that time
// over std::sort of a copy of the same rows with the same order.
void BM_ReferencesAnalysisAgainstSort(benchmark::State& state) {
  CBenchTypes bt;
  CStaticStackArray<CDataTypeReferencesAnalyses> adra;
  std::vector<CDataTypeReferencesAnalyses> adraCopy;
  double dAnalysis = 0, dSort = 0;
  INDEX ctRows = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    adra.PopAll();
    dbgAnalyzeDataTypeReferences(adra, Time::FromSeconds(-1.0f));
    dbgSortDataTypeReferences(adra);
    dAnalysis += Seconds(tp0);
    ctRows = adra.Count();
    state.PauseTiming();
    adraCopy.assign(adra.sa_Array, adra.sa_Array + adra.Count());
    std::shuffle(adraCopy.begin(), adraCopy.end(), std::mt19937(3u));
    state.ResumeTiming();
    tp0 = std::chrono::steady_clock::now();
    std::sort(adraCopy.begin(), adraCopy.end(),
              [](const CDataTypeReferencesAnalyses& a, const CDataTypeReferencesAnalyses& b) {
                if (a.dra_slBytes != b.dra_slBytes) return a.dra_slBytes > b.dra_slBytes;
                if (a.dra_ctObjects != b.dra_ctObjects) return a.dra_ctObjects > b.dra_ctObjects;
                if (a.dra_ctArrays != b.dra_ctArrays) return a.dra_ctArrays > b.dra_ctArrays;
                return strCompareS(strConvertIDToString(a.dra_idName), strConvertIDToString(b.dra_idName)) <
                       0;
              });
    dSort += Seconds(tp0);
    benchmark::DoNotOptimize(adraCopy.data());
  }
  state.counters["rows"] = double(ctRows);
  state.counters["us_per_frame"] = dAnalysis / double(state.iterations()) * 1e6;
  state.counters["ratio"] = dSort > 0 ? dAnalysis / dSort : 0;
}
BENCHMARK(BM_ReferencesAnalysisAgainstSort);

}  // namespace
