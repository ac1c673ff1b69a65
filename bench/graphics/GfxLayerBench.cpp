// Benchmarks of the graphics layer's hot paths: a call through a back-end slot against a direct
// call of the same function, and re-making the current draw port current.
#include <benchmark/benchmark.h>

#include "Core/Reset.h"
#include "graphics/Graphics.h"

using namespace DrovaneEngine;

namespace {

SLONG _slSink = 0;
// Kept out of line, as a back-end's entry would be.
__attribute__((noinline)) void CountingEntry(FLOAT f) { _slSink += SLONG(f); }

void BM_SlotCall(benchmark::State& state) {
  gfxLoadAPIModule(GFX_API_NULL);
  _gfxPointSize = &CountingEntry;
  for (auto _ : state) {
    _gfxPointSize(1.0f);
  }
  benchmark::DoNotOptimize(_slSink);
  corResetForTests();
}
BENCHMARK(BM_SlotCall);

// The reference: the same entry called directly.
void BM_DirectCall(benchmark::State& state) {
  for (auto _ : state) {
    CountingEntry(1.0f);
  }
  benchmark::DoNotOptimize(_slSink);
}
BENCHMARK(BM_DirectCall);

void BM_RemakeCurrentDrawPort(benchmark::State& state) {
  gfxLoadAPIModule(GFX_API_NULL);
  CCanvas cv;
  cv.cv_pixWidth = 1920;
  cv.cv_pixHeight = 1080;
  CDrawPort dp(&cv);
  _gfxCurrentDrawPort(&dp);
  for (auto _ : state) {
    _gfxCurrentDrawPort(&dp);
  }
  _gfxCurrentDrawPort(nullptr);
  corResetForTests();
}
BENCHMARK(BM_RemakeCurrentDrawPort);

}  // namespace
