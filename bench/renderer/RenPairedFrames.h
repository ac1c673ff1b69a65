// The two runs of an engine-against-GL frame benchmark. The machine is shared: each iteration of
// the engine's run measures the GL reference and then the engine's frames, and the ratio
// (vs_direct_gl) is that of the best of each, which load from elsewhere only makes slower.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "graphics/Graphics.h"

namespace renbench {

using namespace DrovaneEngine;

// Seconds a frame over ctFrames frames, or a value not above 0 with strError set.
using FrameTimeFn = double (*)(INDEX ctFrames, std::string& strError);

inline void RunEngineBesideGL(benchmark::State& state, void (*pfnStart)(), FrameTimeFn pfnEngine,
                              FrameTimeFn pfnDirect, INDEX ctFrames) {
  pfnStart();
  std::string strError;
  double fBestEngine = 1e30, fBestDirect = 1e30, fSum = 0.0;
  INDEX ct = 0;
  for (auto _ : state) {
    const double fDirect = pfnDirect(ctFrames, strError);
    const double fEngine = fDirect > 0.0 ? pfnEngine(ctFrames, strError) : -1.0;
    if (fDirect <= 0.0 || fEngine <= 0.0) {
      state.SkipWithError(strError.c_str());
      break;
    }
    fBestDirect = std::min(fBestDirect, fDirect);
    fBestEngine = std::min(fBestEngine, fEngine);
    fSum += fEngine;
    ct++;
    state.SetIterationTime(fEngine);
  }
  if (ct > 0) {
    state.counters["fps"] = double(ct) / fSum;
    state.counters["vs_direct_gl"] = fBestEngine / fBestDirect;
  }
  gfxLoadAPIModule(GFX_API_NULL);
}

inline void RunDirectGL(benchmark::State& state, void (*pfnStart)(), FrameTimeFn pfnDirect, INDEX ctFrames) {
  pfnStart();
  std::string strError;
  double fSum = 0.0;
  INDEX ct = 0;
  for (auto _ : state) {
    const double f = pfnDirect(ctFrames, strError);
    if (f <= 0.0) {
      state.SkipWithError(strError.c_str());
      break;
    }
    fSum += f;
    ct++;
    state.SetIterationTime(f);
  }
  if (ct > 0) state.counters["fps"] = double(ct) / fSum;
  gfxLoadAPIModule(GFX_API_NULL);
}

}  // namespace renbench
