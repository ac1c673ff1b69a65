// Running macro programs: sending an event to 10,000 waiting threads (every registration
// matches, each thread waits again) and past them (an event nobody waits for, so the send only
// walks the registrations); and one thread walking a block of N statements in one run, whose
// cost must grow linearly with N.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/macro/MacroRunSupport.h"
#include "macro/interpreter/MacroEvents.h"
#include "startup/VariantList.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX REGISTRATIONS = 10000;

const char* const _strWaiter =
    "Macro Main CObject\n"
    "{\n"
    "  For (i = 0; i >= 0; i = i + 1) {\n"
    "    Wait (event(bell.Rang))\n"
    "  }\n"
    "}\n";

// 10,000 threads wait for the bell (the program itself, an object like any other) to ring.
struct CBellFixture : macbench::CMacroRunFixture {
  CBellFixture() {
    Compile(_strWaiter);
    bf_pobBell = rf_pmp.Get();
    rf_pmi->SetVarValue(strConvertStringToID("bell"),
                        vntHandleToVariant(CMetaHandle(bf_pobBell, bf_pobBell->mdGetDataType())));
    Start(REGISTRATIONS);
    rf_pmi->OnStep();
  }
  INDEX Registrations() const { return rf_pwo->wo_pmdMacro->md_ateEvents.Count(); }
  CObject* bf_pobBell;
};

void BM_MacroSendEventToWaitingThreads(benchmark::State& state) {
  CBellFixture bf;
  if (bf.Registrations() != REGISTRATIONS) {
    state.SkipWithError("the threads did not register");
    return;
  }
  const IDENT idRang = strConvertStringToID("Rang");
  CObject* pobBell = bf.bf_pobBell;
  for (auto _ : state) macSendEvent(pobBell, idRang);
  if (bf.Registrations() != REGISTRATIONS) state.SkipWithError("the threads did not wait again");
  state.counters["registrations"] = double(REGISTRATIONS);
  state.SetItemsProcessed(state.iterations() * REGISTRATIONS);
}
BENCHMARK(BM_MacroSendEventToWaitingThreads)->Unit(benchmark::kMillisecond);

void BM_MacroSendEventNobodyWaitsFor(benchmark::State& state) {
  CBellFixture bf;
  if (bf.Registrations() != REGISTRATIONS) {
    state.SkipWithError("the threads did not register");
    return;
  }
  const IDENT idOther = strConvertStringToID("Tolled");
  CObject* pobBell = bf.bf_pobBell;
  for (auto _ : state) macSendEvent(pobBell, idOther);
  state.counters["registrations"] = double(REGISTRATIONS);
  state.SetItemsProcessed(state.iterations() * REGISTRATIONS);
}
BENCHMARK(BM_MacroSendEventNobodyWaitsFor)->Unit(benchmark::kMicrosecond);

// One thread runs a block of N assignments and ends; each iteration starts it and steps once.
void BM_MacroBlockWalk(benchmark::State& state) {
  const INDEX ct = INDEX(state.range(0));
  macbench::CMacroRunFixture rf;
  std::string str = "Macro Main CObject\n{\n";
  for (INDEX i = 0; i < ct; i++) str += "  n = " + std::to_string(i) + "\n";
  str += "}\n";
  rf.Compile(str);
  rf.rf_pmi->SetVarValue(strConvertStringToID("n"), vntINDEXToVariant(-1));
  for (auto _ : state) {
    rf.Start(1);
    benchmark::DoNotOptimize(rf.rf_pmi->OnStep());
  }
  if (vntVariantToINDEX(rf.rf_pmi->GetVarValue(strConvertStringToID("n"))) != ct - 1) {
    state.SkipWithError("the block was not walked to its end");
  }
  state.SetComplexityN(ct);
  state.SetItemsProcessed(state.iterations() * ct);
}
BENCHMARK(BM_MacroBlockWalk)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace
