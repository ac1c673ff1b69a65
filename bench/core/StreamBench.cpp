// Benchmarks of CStream file reading against stdio's fread of the same bytes (ratio counters).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Stream.h"

using namespace DrovaneEngine;

namespace {

// 16 << 20 is 16777216 bytes, a multiple of 4, so the file holds exactly 4194304 values and the
// typed readers leave no tail.
constexpr SLONG BENCH_FILE_BYTES = 16 << 20;

// One 16 MiB file of counting ULONGs for every benchmark of this file, removed at exit.
const std::string& BenchFile() {
  // The lambda runs on the first call only. The string is never deleted, so the returned reference
  // stays valid until the process ends.
  static std::string* pstr = [] {
    // mkdtemp overwrites the six X's in place, so this must be a writable array; afterwards it
    // holds the real directory name.
    char achTemplate[] = "/tmp/drvstreambenchXXXXXX";
    if (mkdtemp(achTemplate) == nullptr) abort();
    auto* pstrPath = new std::string(std::string(achTemplate) + "/data.bin");
    FILE* pf = fopen(pstrPath->c_str(), "wb");
    for (ULONG ul = 0; ul < ULONG(BENCH_FILE_BYTES / 4); ul++) fwrite(&ul, 4, 1, pf);
    fclose(pf);
    // The atexit handler captures nothing and can reach only static storage. Constructing this
    // string before registering the handler means it is destroyed after the handler has run.
    static std::string strDir = achTemplate;
    atexit([] {
      // The file goes first because rmdir removes only empty directories.
      unlink((strDir + "/data.bin").c_str());
      rmdir(strDir.c_str());
    });
    return pstrPath;
  }();
  return *pstr;
}

double Seconds(std::chrono::steady_clock::time_point tp0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp0).count();
}

ULONG ReadStreamValues(const std::string& strPath) {
  CStream strm;
  strm.OpenFile_t(("$" + strPath).c_str(), "r");
  // The sum wraps at 32 bits: the values 0 to 4194303 give 4292870144 here and in FreadValues.
  ULONG ulSum = 0;
  const SLONG ct = strm.GetSize_t() / 4;
  for (SLONG i = 0; i < ct; i++) {
    ULONG ul;
    strm.Read_t(ul);
    ulSum += ul;
  }
  return ulSum;
}

ULONG FreadValues(const std::string& strPath) {
  FILE* pf = fopen(strPath.c_str(), "rb");
  ULONG ulSum = 0;
  ULONG ul;
  while (fread(&ul, 4, 1, pf) == 1) ulSum += ul;
  fclose(pf);
  return ulSum;
}

ULONG ReadStreamBlocks(const std::string& strPath, std::vector<UBYTE>& aub) {
  CStream strm;
  strm.OpenFile_t(("$" + strPath).c_str(), "r");
  ULONG ulSum = 0;
  SLONG slLeft = strm.GetSize_t();
  while (slLeft > 0) {
    // The last block is cut to what is left. The buffer must not be empty, or slNow would be 0 and
    // the loop would never end.
    const SLONG slNow = slLeft < SLONG(aub.size()) ? slLeft : SLONG(aub.size());
    strm.Read_t(aub.data(), slNow);
    ulSum += aub[0];
    slLeft -= slNow;
  }
  return ulSum;
}

ULONG FreadBlocks(const std::string& strPath, std::vector<UBYTE>& aub) {
  FILE* pf = fopen(strPath.c_str(), "rb");
  ULONG ulSum = 0;
  // A count of 0, at end of file or on an error, ends the loop; a short last block still counts.
  size_t ct;
  while ((ct = fread(aub.data(), 1, aub.size(), pf)) > 0) ulSum += aub[0];
  fclose(pf);
  return ulSum;
}

// Typed 4-byte reads of the whole file; "ratio" is CStream's time over fread's.
void BM_StreamTypedReadVsFread(benchmark::State& state) {
  const std::string& strPath = BenchFile();
  double dStream = 0, dFread = 0;
  for (auto _ : state) {
    // Both readers run in every iteration, and each timed span includes opening the file.
    auto tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadStreamValues(strPath));
    dStream += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(FreadValues(strPath));
    dFread += Seconds(tp0);
  }
  // Times two because each iteration reads the file once per reader, 32 MiB in all.
  state.SetBytesProcessed(state.iterations() * SQUAD(BENCH_FILE_BYTES) * 2);
  state.counters["ratio"] = dFread > 0 ? dStream / dFread : 0;
}
BENCHMARK(BM_StreamTypedReadVsFread)->Unit(benchmark::kMillisecond);

// Whole-block reads of the given size; "ratio" is CStream's time over fread's.
void BM_StreamBlockReadVsFread(benchmark::State& state) {
  const std::string& strPath = BenchFile();
  std::vector<UBYTE> aub(size_t(state.range(0)));
  double dStream = 0, dFread = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadStreamBlocks(strPath, aub));
    dStream += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(FreadBlocks(strPath, aub));
    dFread += Seconds(tp0);
  }
  state.SetBytesProcessed(state.iterations() * SQUAD(BENCH_FILE_BYTES) * 2);
  state.counters["ratio"] = dFread > 0 ? dStream / dFread : 0;
}
BENCHMARK(BM_StreamBlockReadVsFread)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);

// Typed writes into a memory stream (no reference: the cost per value).
void BM_MemoryStreamTypedWrite(benchmark::State& state) {
  for (auto _ : state) {
    // A new stream per iteration makes every pass write from empty, so the cost of setting it up
    // is timed too.
    CStream strm;
    strm.OpenMemory();
    for (ULONG ul = 0; ul < 1u << 20; ul++) strm.Write_t(ul);
    benchmark::DoNotOptimize(strm.GetData());
  }
  // 1 << 20 values of 4 bytes make 4 << 20 bytes.
  state.SetBytesProcessed(state.iterations() * SQUAD(4 << 20));
}
BENCHMARK(BM_MemoryStreamTypedWrite)->Unit(benchmark::kMillisecond);

}  // namespace
