// Benchmark of Core's CRC-32 against zlib's crc32 over the same block (ratio counter).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <vector>

#include "Core/CRC.h"

using namespace DrovaneEngine;

namespace {

double Seconds(std::chrono::steady_clock::time_point tp0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp0).count();
}

// Blocks of the given size; "ratio" is Core's time over zlib's (zlib folds several bytes per
// step, Core's table loop takes one byte per step).
void BM_CRCBlockVsZlib(benchmark::State& state) {
  std::vector<UBYTE> aub(size_t(state.range(0)));
  for (size_t i = 0; i < aub.size(); i++) aub[i] = UBYTE(i * 2654435761u >> 24);
  double dCore = 0, dZlib = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    ULONG ulCRC = CRC_Start();
    CRC_AddBlock(ulCRC, aub.data(), aub.size());
    benchmark::DoNotOptimize(CRC_Finish(ulCRC));
    dCore += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(crc32(0, aub.data(), uInt(aub.size())));
    dZlib += Seconds(tp0);
  }
  state.SetBytesProcessed(state.iterations() * SQUAD(aub.size()) * 2);
  state.counters["ratio"] = dZlib > 0 ? dCore / dZlib : 0;
}
BENCHMARK(BM_CRCBlockVsZlib)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace
