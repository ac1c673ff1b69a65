// Benchmark of Core's CRC-32 against zlib's crc32 over the same block (ratio counter).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Core/CRC.h"

using namespace DrovaneEngine;

namespace {

// zlib's crc32, looked up in the library Core already loaded (Core links zlib privately).
typedef unsigned long (*CRC32Function)(unsigned long ulCRC, const unsigned char* pub, unsigned int ct);
CRC32Function ZlibCRC32() {
  static void* pLibrary = dlopen("libz.so.1", RTLD_NOW);
  static CRC32Function pfn =
      pLibrary != nullptr ? reinterpret_cast<CRC32Function>(dlsym(pLibrary, "crc32")) : nullptr;
  if (pfn == nullptr) abort();
  return pfn;
}

double Seconds(std::chrono::steady_clock::time_point tp0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp0).count();
}

// Blocks of the given size; "ratio" is Core's time over zlib's (zlib folds several bytes per
// step, Core's table loop takes one byte per step).
void BM_CRCBlockVsZlib(benchmark::State& state) {
  std::vector<UBYTE> aub(size_t(state.range(0)));
  for (size_t i = 0; i < aub.size(); i++) aub[i] = UBYTE(i * 2654435761u >> 24);
  const CRC32Function pfnZlib = ZlibCRC32();
  double dCore = 0, dZlib = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    ULONG ulCRC = CRC_Start();
    CRC_AddBlock(ulCRC, aub.data(), aub.size());
    benchmark::DoNotOptimize(CRC_Finish(ulCRC));
    dCore += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pfnZlib(0, aub.data(), unsigned(aub.size())));
    dZlib += Seconds(tp0);
  }
  state.SetBytesProcessed(state.iterations() * SQUAD(aub.size()) * 2);
  state.counters["ratio"] = dZlib > 0 ? dCore / dZlib : 0;
}
BENCHMARK(BM_CRCBlockVsZlib)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace
