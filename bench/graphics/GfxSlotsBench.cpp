// Benchmarks of the slot tables and the occlusion-query pool: lock/unlock pairs on system and
// static buffers, and a frame of 1024 query begins and pulls with the per-frame upkeep, over a
// back-end whose entries do nothing but answer.
#include <benchmark/benchmark.h>

#include <vector>

#include "Core/Reset.h"
#include "graphics/Graphics.h"

using namespace DrovaneEngine;

namespace {

std::vector<UBYTE> _aubStatic(4096);
ULONG CreateStatic(SLONG, SLONG, const void*) { return 1; }
void* LockStatic(ULONG, BOOL, GfxAccessType, SLONG, SLONG slOffset) { return _aubStatic.data() + slOffset; }
void UnlockStatic(ULONG, BOOL, SLONG) {}
void ReleaseStatic(ULONG, BOOL) {}
void QueryEntry(SLONG) {}
BOOL QueryResult(SLONG iQuery, SLONG& slVisible, BOOL) {
  slVisible = iQuery;
  return TRUE;
}

// The do-nothing back-end with static buffers and queries that answer at once.
void InstallBackEnd() {
  gfxLoadAPIModule(GFX_API_NULL);
  _gfxCreateStaticVertexBuffer = &CreateStatic;
  _gfxLockStaticVertexBuffer = &LockStatic;
  _gfxUnlockStaticVertexBuffer = &UnlockStatic;
  _gfxReleaseStaticVertexBuffer = &ReleaseStatic;
  _gfxIssueQueryBegin = &QueryEntry;
  _gfxIssueQueryEnd = &QueryEntry;
  _gfxReleaseQuery = &QueryEntry;
  _gfxGetQueryResult = &QueryResult;
  gfx_ulFlags |= GFXF_OCCLUSIONQUERIES;
}

void BM_LockUnlockBuffer(benchmark::State& state) {
  InstallBackEnd();
  const GfxBufferType eKind = state.range(0) != 0 ? GFX_STATIC : GFX_SYSTEM;
  // A few buffers in the table before the one locked, as a frame would have.
  SLONG h = 0;
  for (INDEX i = 0; i < 8; i++) {
    h = gfxCreateVertexBuffer(4096, eKind, nullptr);
  }
  for (auto _ : state) {
    void* pv = gfxLockVertexBuffer(h, GFX_WRITEONLY, 256, 1024);
    benchmark::DoNotOptimize(pv);
    gfxUnlockVertexBuffer(h);
  }
  state.SetLabel(state.range(0) != 0 ? "static" : "system");
  corResetForTests();
}
BENCHMARK(BM_LockUnlockBuffer)->Arg(0)->Arg(1);

// One frame: 1024 objects pull last frame's answer and issue a new query; then the upkeep.
// Each iteration is 1000 such frames.
void BM_OcclusionQueryFrames(benchmark::State& state) {
  InstallBackEnd();
  gfx_ctMaxOcclusionQueries = 2048;
  gfxStartupOcclusionQueries();
  SLONG slVisible = 0;
  for (auto _ : state) {
    for (INDEX iFrame = 0; iFrame < 1000; iFrame++) {
      gfx_iFrameNumber++;
      for (SLONG iKey = 1; iKey <= 1024; iKey++) {
        gfxPullOcclusionQuery(iKey * 977, &slVisible, nullptr, FALSE);
        if (gfxBeginOcclusionTest(iKey * 977, 0.5f, 0)) {
          gfxEndOcclusionTest();
        }
      }
      gfxUpdateOcclusionQueries();
    }
  }
  benchmark::DoNotOptimize(slVisible);
  state.SetItemsProcessed(state.iterations() * 1000 * 1024);
  gfxShutdownOcclusionQueries();
  corResetForTests();
}
BENCHMARK(BM_OcclusionQueryFrames)->Unit(benchmark::kMillisecond);

}  // namespace
