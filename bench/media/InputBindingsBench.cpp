// Benchmark of the bindings' per-frame poll: 300 commands of 3 bindings each (two plain, one
// combo) over a scripted pad and the keyboard, with a tenth of the controls held. Reports the
// allocations of a poll (expected 0).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Core/Ident.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "media/Input.h"
#include "media/InputBindings.h"
#include "platform/KbdMouse.h"
#include "tests/support/ScriptedInputDevice.h"

namespace DrovaneEngine {
namespace {

void BM_InputBindingsPoll300x3(benchmark::State& state) {
  CPlatformScriptedKbdMouse kms;
  plfSetKbdMouseSource(&kms);
  inpStartup();
  std::vector<std::string> astrControls;
  for (INDEX i = 0; i < 100; i++) astrControls.push_back("Control" + std::to_string(i));
  CScriptedInputDevice sid("Pad", "Pad", astrControls);
  inpRegisterDevice(&sid);
  for (INDEX i = 0; i < 100; i += 10) sid.Stage(12 + i, 1.0f);
  sid.Stage(12 + 99, 1.0f);  // the combos' modifier
  inpPollValues();

  CInputBindings ib;
  for (INDEX i = 0; i < 300; i++) {
    const IDENT id = strConvertStringToID(("Command" + std::to_string(i)).c_str());
    ib.AddCommand(id, "Command", 0);
    ib.AddBinding("Pad", astrControls[size_t(i % 99)].c_str(), id);
    ib.AddBinding("Keyboard+Mouse", i % 2 == 0 ? "A" : "Space", id);
    ib.AddComboBinding("Pad", astrControls[size_t((i * 7) % 99)].c_str(), "Pad", "Control99", id);
  }
  ib.ResolveBindings();
  ib.PollValues();  // the combo list reaches its size

  SQUAD ctAllocations = 0;
  INDEX ctPolls = 0;
  for (auto _ : state) {
    const SQUAD ctBefore = memGetAllocationCount();
    ib.PollValues();
    ctAllocations += memGetAllocationCount() - ctBefore;
    ctPolls++;
  }
  benchmark::DoNotOptimize(ib.GetCommandValue(strConvertStringToID("Command0")));
  state.counters["allocations_per_poll"] = benchmark::Counter(DOUBLE(ctAllocations) / DOUBLE(ctPolls));
  corResetForTests();
}
BENCHMARK(BM_InputBindingsPoll300x3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace DrovaneEngine
