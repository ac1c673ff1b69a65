// An adapter call of a math function on the script value stack against the direct C++ call;
// the ratio of the two is the adapter's overhead.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "coredecl/CoreDeclarations.h"
#include "startup/VMABI.h"
#include "world/machine/VirtualMachine.h"

namespace {

using namespace DrovaneEngine;

void (*ClampAdapter())() {
  static void (*pfn)() = nullptr;
  if (pfn == nullptr) {
    mdDeclareModuleCore();
    vmGetVirtualMachine();
    pfn = reinterpret_cast<void (*)()>(mdFindDataByName("mthClampF")->GetAddress());
  }
  return pfn;
}

// Reference: the direct call with the same arguments.
void BM_ClampFDirect(benchmark::State& state) {
  FLOAT f = 0.25f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f);
    FLOAT fResult = mthClampF(f, -1.0f, 1.0f);
    benchmark::DoNotOptimize(fResult);
  }
}
BENCHMARK(BM_ClampFDirect);

// The adapter reads three FLOATs below the result and object slots, calls, stores the result and
// drops the object slot; the loop restores the stack pointer as the caller's OP_CALL_EXIT would.
void BM_ClampFAdapter(benchmark::State& state) {
  void (*pfnAdapter)() = ClampAdapter();
  UBYTE* pubStack = vm_aubStackRAM.sa_Array;
  const FLOAT afArgs[3] = {1.0f, -1.0f, 0.25f};  // fUpLimit, fDnLimit, f: last argument lowest
  memcpy(pubStack, afArgs, sizeof(afArgs));
  const SLONG slTop = SLONG(sizeof(afArgs)) + 4 + VM_OBJECT_SLOT;
  for (auto _ : state) {
    vm_slStackPointer = slTop;
    pfnAdapter();
    benchmark::DoNotOptimize(pubStack[sizeof(afArgs)]);
  }
  vm_slStackPointer = 0;
}
BENCHMARK(BM_ClampFAdapter);

}  // namespace
