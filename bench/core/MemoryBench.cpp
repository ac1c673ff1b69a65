// Benchmarks of the typed memory protocol against plain new/delete of the same size.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Core/Memory.h"
#include "Core/MetaData.h"

using namespace DrovaneEngine;

namespace {

constexpr SLONG BM_OBJECT_BYTES = 64;

// One object through the whole protocol: new, pre-delete, free, post-delete.
inline void TypedRoundTrip(CDataType* pdt) {
  void* p = memNewRC_internal(BM_OBJECT_BYTES, pdt);
  benchmark::DoNotOptimize(p);
  memPreDeleteRC_internal(p, pdt);
  memDelete_internal(p);
  memPostDeleteRC_internal(pdt);
}

// The reference: what a C++ program without the protocol does for the same block.
inline void PlainRoundTrip() {
  char* p = new char[BM_OBJECT_BYTES];
  benchmark::DoNotOptimize(p);
  delete[] p;
}

void BM_TypedProtocol(benchmark::State& state) {
  CDataType dt;
  for (auto _ : state) {
    TypedRoundTrip(&dt);
  }
}
BENCHMARK(BM_TypedProtocol);

void BM_PlainNewDelete(benchmark::State& state) {
  for (auto _ : state) {
    PlainRoundTrip();
  }
}
BENCHMARK(BM_PlainNewDelete);

// Both in one run, reporting typed time / plain time as "ratio".
void BM_TypedVsPlainRatio(benchmark::State& state) {
  CDataType dt;
  constexpr INDEX CT_BATCH = 10000;
  double dTyped = 0;
  double dPlain = 0;
  for (auto _ : state) {
    const auto tm0 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < CT_BATCH; i++) {
      TypedRoundTrip(&dt);
    }
    const auto tm1 = std::chrono::steady_clock::now();
    for (INDEX i = 0; i < CT_BATCH; i++) {
      PlainRoundTrip();
    }
    const auto tm2 = std::chrono::steady_clock::now();
    dTyped += std::chrono::duration<double>(tm1 - tm0).count();
    dPlain += std::chrono::duration<double>(tm2 - tm1).count();
  }
  state.counters["ratio"] = dPlain > 0 ? dTyped / dPlain : 0.0;
}
BENCHMARK(BM_TypedVsPlainRatio);

}  // namespace
