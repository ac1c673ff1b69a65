// strPrintF against snprintf on the same formats: integers, floats with a precision, texts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "Core/Format.h"
#include "Core/String.h"

using namespace DrovaneEngine;

namespace {

// The cases, each formatted by both; the reference writes into a stack buffer.
struct CIntegers {
  // The ULONG cast does what unsigned() does in Reference, so both sides format the same value as
  // eight hex digits: for i = 3 the text is "3 21 00000003".
  static CString Ours(INDEX i) { return strPrintF("%1 %2 %3", i, i * 7, strArg(ULONG(i), "08X")); }
  static int Reference(char* pch, size_t ct, INDEX i) {
    return snprintf(pch, ct, "%d %d %08X", i, i * 7, unsigned(i));
  }
};
struct CFloats {
  static CString Ours(INDEX i) {
    DOUBLE d = i * 0.37;
    // The second value is narrowed to FLOAT, so formatting a single-precision argument is measured
    // too. For i = 3, d is 1.11.
    return strPrintF("%1 ms, %2 fps", strArg(d, ".2f"), strArg(FLOAT(d), "6.1f"));
  }
  static int Reference(char* pch, size_t ct, INDEX i) {
    DOUBLE d = i * 0.37;
    // The inner cast drops d to FLOAT precision as Ours does, so both print the same number; the
    // outer one spells out the promotion a variadic call makes anyway.
    return snprintf(pch, ct, "%.2f ms, %6.1f fps", d, DOUBLE(FLOAT(d)));
  }
};
struct CTexts {
  static CString Ours(INDEX i) {
    return strPrintF("Content/%1/%2.tex", (i & 1) ? "Walls" : "Floors", strArg("Stone", "-8"));
  }
  static int Reference(char* pch, size_t ct, INDEX i) {
    // For an odd i this gives "Content/Walls/Stone   .tex": "Stone" is padded on the right to
    // eight columns, as the "-8" in Ours asks.
    return snprintf(pch, ct, "Content/%s/%-8s.tex", (i & 1) ? "Walls" : "Floors", "Stone");
  }
};

template <class C>
void BM_PrintF(benchmark::State& state) {
  INDEX i = 0;
  for (auto _ : state) {
    // The string is made and destroyed in each pass, so the cost of its storage is part of the
    // result; Reference has no such cost.
    CString str = C::Ours(i++);
    benchmark::DoNotOptimize(str.c_str());
  }
}

template <class C>
void BM_snprintf(benchmark::State& state) {
  INDEX i = 0;
  char ach[256];
  for (auto _ : state) {
    C::Reference(ach, sizeof(ach), i++);
    benchmark::DoNotOptimize(ach);
    // Makes the compiler treat the bytes written to ach as read, so the stores can't be dropped.
    benchmark::ClobberMemory();
  }
}

// Both in alternating batches, so one run reports the ratio (strPrintF time / snprintf time).
template <class C>
void BM_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  // Three clock reads are spread over 512 formatting calls, which keeps the clock's own cost small
  // in both sums.
  constexpr INDEX CT_BATCH = 256;
  Clock::duration durOurs{}, durReference{};
  char ach[256];
  INDEX i = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    for (INDEX j = 0; j < CT_BATCH; j++) {
      CString str = C::Ours(i + j);
      benchmark::DoNotOptimize(str.c_str());
    }
    Clock::time_point t1 = Clock::now();
    for (INDEX j = 0; j < CT_BATCH; j++) {
      // Takes the same i + j as the loop above, so both sides format equal values in a batch.
      C::Reference(ach, sizeof(ach), i + j);
      benchmark::DoNotOptimize(ach);
      benchmark::ClobberMemory();
    }
    Clock::time_point t2 = Clock::now();
    durOurs += t1 - t0;
    durReference += t2 - t1;
    i += CT_BATCH;
  }
  // Calls made by each side, not by both together: 10 iterations are 2,560 calls of each.
  const double dCalls = double(state.iterations()) * CT_BATCH;
  const double dOurs = std::chrono::duration<double, std::nano>(durOurs).count() / dCalls;
  const double dReference = std::chrono::duration<double, std::nano>(durReference).count() / dCalls;
  state.counters["ns_strPrintF"] = dOurs;
  state.counters["ns_snprintf"] = dReference;
  state.counters["ratio"] = dReference > 0 ? dOurs / dReference : 0;
}

}  // namespace

BENCHMARK_TEMPLATE(BM_PrintF, CIntegers);
BENCHMARK_TEMPLATE(BM_snprintf, CIntegers);
BENCHMARK_TEMPLATE(BM_Ratio, CIntegers);
BENCHMARK_TEMPLATE(BM_PrintF, CFloats);
BENCHMARK_TEMPLATE(BM_snprintf, CFloats);
BENCHMARK_TEMPLATE(BM_Ratio, CFloats);
BENCHMARK_TEMPLATE(BM_PrintF, CTexts);
BENCHMARK_TEMPLATE(BM_snprintf, CTexts);
BENCHMARK_TEMPLATE(BM_Ratio, CTexts);
