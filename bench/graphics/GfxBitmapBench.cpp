// Benchmarks of the bitmap hot paths, in MB/s of source pixels: a mipmap chain of 2048 x 2048
// and the 3x3 filter over 1024 x 1024.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/Bitmap.h"

using namespace DrovaneEngine;

namespace {

void BM_GfxMakeMipmaps(benchmark::State& state) {
  const SLONG slSize = 2048;
  // The top level and room for every smaller level (a third more).
  std::vector<ULONG> aul(size_t(slSize) * slSize * 4 / 3 + 16);
  for (size_t i = 0; i < size_t(slSize) * slSize; i++) aul[i] = ULONG(i * 2654435761u);
  for (auto _ : state) {
    bmpMakeMipmaps(aul.data(), slSize, slSize, FALSE);
    benchmark::DoNotOptimize(aul.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(slSize) * slSize * 4);
}
BENCHMARK(BM_GfxMakeMipmaps)->Unit(benchmark::kMillisecond);

void BM_GfxApplyFilter(benchmark::State& state) {
  const SLONG slSize = 1024;
  std::vector<ULONG> aulSrc(size_t(slSize) * slSize);
  for (size_t i = 0; i < aulSrc.size(); i++) aulSrc[i] = ULONG(i * 2654435761u);
  std::vector<ULONG> aulDst(aulSrc.size());
  for (auto _ : state) {
    bmpApplyFilter(SLONG(state.range(0)), aulSrc.data(), aulDst.data(), slSize, slSize, 0, 0);
    benchmark::DoNotOptimize(aulDst.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(slSize) * slSize * 4);
}
BENCHMARK(BM_GfxApplyFilter)->Arg(1)->Arg(-5)->Unit(benchmark::kMillisecond);

}  // namespace
