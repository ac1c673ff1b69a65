// Benchmarks of the typed memory protocol against plain new/delete of the same size, of a
// graph's typed blocks made again after a large graph was freed against calloc of the same, and
// of the allocation paths a file's read takes: typed blocks of a few sizes and types, and short
// texts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/String.h"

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

// The protocol's free of a single object or an array.
inline void TypedFree(void* p, CDataType* pdt, BOOL bArray) {
  if (bArray) {
    memPreDeleteArrayRC_internal(p, pdt);
    memDeleteArray_internal(p);
    memPostDeleteArrayRC_internal(pdt);
  } else {
    memPreDeleteRC_internal(p, pdt);
    memDelete_internal(p);
    memPostDeleteRC_internal(pdt);
  }
}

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

// A read's pattern after a large graph was freed: a large buffer first (the C library merges
// the freed blocks then), then per node an object, two arrays and a name, all freed again. The
// typed blocks go through the protocol; the reference makes the same blocks with calloc.
constexpr INDEX BM_GRAPH_NODES = 25000;
constexpr size_t BM_GRAPH_BUFFER = 4 * 1024 * 1024;
constexpr SLONG BM_GRAPH_SIZES[] = {160, 64 + 16, 128 + 16};

void MakeAndFreeTypedGraph(CDataType* pdt, std::vector<void*>& ap) {
  void* pvBuffer = memMAlloc(SLONG(BM_GRAPH_BUFFER));
  memset(pvBuffer, 1, BM_GRAPH_BUFFER);
  for (INDEX i = 0; i < BM_GRAPH_NODES; i++) {
    ap.push_back(memNewRC_internal(BM_GRAPH_SIZES[0], pdt));
    ap.push_back(memNewArrayRC_internal(BM_GRAPH_SIZES[1], 16, pdt));
    ap.push_back(memNewArrayRC_internal(BM_GRAPH_SIZES[2], 128, pdt));
    ap.push_back(memMAlloc(12));
  }
  benchmark::DoNotOptimize(ap.data());
  memFree(pvBuffer);
  for (size_t i = 0; i < ap.size(); i += 4) {
    TypedFree(ap[i], pdt, FALSE);
    TypedFree(ap[i + 1], pdt, TRUE);
    TypedFree(ap[i + 2], pdt, TRUE);
    memFree(ap[i + 3]);
  }
  ap.clear();
}

void MakeAndFreeCallocGraph(std::vector<void*>& ap) {
  void* pvBuffer = malloc(BM_GRAPH_BUFFER);
  memset(pvBuffer, 1, BM_GRAPH_BUFFER);
  for (INDEX i = 0; i < BM_GRAPH_NODES; i++) {
    for (SLONG sl : BM_GRAPH_SIZES) ap.push_back(calloc(1, size_t(sl)));
    ap.push_back(malloc(12));
  }
  benchmark::DoNotOptimize(ap.data());
  free(pvBuffer);
  for (void* p : ap) free(p);
  ap.clear();
}

void BM_TypedGraphAfterFree(benchmark::State& state) {
  CDataType dt;
  std::vector<void*> ap;
  ap.reserve(size_t(BM_GRAPH_NODES) * 4);
  MakeAndFreeTypedGraph(&dt, ap);  // the graph freed before the first timed one
  for (auto _ : state) {
    MakeAndFreeTypedGraph(&dt, ap);
  }
  state.SetItemsProcessed(state.iterations() * BM_GRAPH_NODES * 3);
}
BENCHMARK(BM_TypedGraphAfterFree)->Unit(benchmark::kMillisecond);

void BM_CallocGraphAfterFree(benchmark::State& state) {
  std::vector<void*> ap;
  ap.reserve(size_t(BM_GRAPH_NODES) * 4);
  MakeAndFreeCallocGraph(ap);
  for (auto _ : state) {
    MakeAndFreeCallocGraph(ap);
  }
  state.SetItemsProcessed(state.iterations() * BM_GRAPH_NODES * 3);
}
BENCHMARK(BM_CallocGraphAfterFree)->Unit(benchmark::kMillisecond);

// Typed blocks of four sizes and three types made and freed again, as a reader makes a file's
// objects and arrays (a reader gathers their counts in a batch; here they are counted at once).
constexpr INDEX BM_BLOCKS = 10000;
constexpr SLONG BM_BLOCK_SIZES[] = {24, 104, 200, 488};

void BM_TypedBlocksOfFewSizes(benchmark::State& state) {
  CDataType adt[3];
  std::vector<void*> ap(BM_BLOCKS);
  for (auto _ : state) {
    for (INDEX i = 0; i < BM_BLOCKS; i++) {
      CDataType* pdt = &adt[i % 3];
      ap[size_t(i)] = i % 2 == 0 ? memNewRC_internal(BM_BLOCK_SIZES[i % 4], pdt)
                                 : memNewArrayRC_internal(BM_BLOCK_SIZES[i % 4], 1, pdt);
    }
    benchmark::DoNotOptimize(ap.data());
    for (INDEX i = 0; i < BM_BLOCKS; i++) TypedFree(ap[size_t(i)], &adt[i % 3], i % 2 != 0);
  }
  state.SetItemsProcessed(state.iterations() * BM_BLOCKS);
}
BENCHMARK(BM_TypedBlocksOfFewSizes);

// Texts of 1 to 40 bytes made from a pointer and a length and freed again, as a reader makes
// a file's names.
void BM_ShortTexts(benchmark::State& state) {
  char achText[40];
  for (size_t i = 0; i < sizeof(achText); i++) achText[i] = char('a' + i % 26);
  std::vector<CString> astr(BM_BLOCKS);
  for (auto _ : state) {
    for (INDEX i = 0; i < BM_BLOCKS; i++) astr[size_t(i)] = CString(achText, 1 + i % 40);
    benchmark::DoNotOptimize(astr.data());
    for (CString& str : astr) str.Clear();
  }
  state.SetItemsProcessed(state.iterations() * BM_BLOCKS);
}
BENCHMARK(BM_ShortTexts);

}  // namespace
