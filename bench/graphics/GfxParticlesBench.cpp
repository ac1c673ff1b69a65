// Benchmarks of particle batches: a frame of 100000 squares added and rendered, and the same
// number of lines, through the shading state (without a shader nothing is drawn).
#include <benchmark/benchmark.h>

#include "Core/Reset.h"
#include "graphics/Particles.h"
#include "materials/ShadingState.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX CT_PARTICLES = 100000;

void BM_ParticleSquaresBatch(benchmark::State& state) {
  for (auto _ : state) {
    prtStartParticles();
    for (INDEX i = 0; i < CT_PARTICLES; i++) {
      prtAddParticleSquare({FLOAT(i), 1.0f, 2.0f}, 0.5f, 0.0f, 0, 0xFFFFFFFF);
    }
    prtRenderParticles(nullptr, nullptr);
    benchmark::DoNotOptimize(prtGetPositions());
  }
  state.SetItemsProcessed(state.iterations() * CT_PARTICLES);
}
BENCHMARK(BM_ParticleSquaresBatch)->Unit(benchmark::kMillisecond);

void BM_ParticleLinesBatch(benchmark::State& state) {
  for (auto _ : state) {
    prtStartParticles();
    for (INDEX i = 0; i < CT_PARTICLES; i++) {
      prtAddParticleLine({FLOAT(i), 1.0f, 2.0f}, {FLOAT(i), 3.0f, 2.0f}, 0.1f, 0, 0xFFFFFFFF);
    }
    prtRenderParticles(nullptr, nullptr);
    benchmark::DoNotOptimize(prtGetPositions());
  }
  state.SetItemsProcessed(state.iterations() * CT_PARTICLES);
}
BENCHMARK(BM_ParticleLinesBatch)->Unit(benchmark::kMillisecond);

}  // namespace
