// Script machine speed: instructions per second on a hand-assembled loop and on recursive
// calls, each with the same work done by native code as the reference ("ratio" is the
// machine's time over the native time).
#include <benchmark/benchmark.h>

#include <chrono>

#include "Core/Console.h"
#include "Core/Profile.h"
#include "tests/support/ScriptAssembler.h"
#include "startup/NativeCall.h"
#include "world/machine/VirtualMachine.h"

using namespace DrovaneEngine;

namespace {

double Seconds(std::chrono::steady_clock::time_point tp0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp0).count();
}

// Runs a function of one SLONG argument and an SLONG result; the instructions it executed.
SLONG RunScript(CScriptCode& code, SLONG slAddress, SLONG slArgument, SQUAD& ctInstructions) {
  CProfileNode* ppn = prf_pnGlobal.GetSubNode("VM Execute");
  ppn->pn_fCounter = 0.0f;  // exact while below 2^24 instructions per run
  CVMScriptCall sc;
  sc.PushArgument<SLONG>(slArgument);
  sc.ReserveResult(4);
  sc.Call_t(&code, slAddress, nullptr);
  ctInstructions += SQUAD(ppn->pn_fCounter);
  return sc.GetResult<SLONG>();
}

// The sum of n, n-1, ..., 1: three instructions per step.
void BM_ScriptLoop(benchmark::State& state) {
  vmGetVirtualMachine();
  CAssembledCode code;
  vmAssemble_t(code,
               "    OP_END\n"
               "sum: OP_CALL_ENTER #8, #0\n"
               "    OP_MOV_L2L [bp+0], [bp+RESULT-8]\n"
               "    OP_MOV_L2L [bp+RESULT-4], #0\n"
               "again:\n"
               "    OP_ADD_L [bp+RESULT-4], [bp+RESULT-4], [bp+0]\n"
               "    OP_DEC_L [bp+0], #1\n"
               "    OP_BRA_EQ [bp+0], @again\n"
               "    OP_RET\n");
  const SLONG slSum = code.GetLabel("sum");
  const SLONG n = SLONG(state.range(0));
  SQUAD ctInstructions = 0;
  double dScript = 0, dNative = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(RunScript(code, slSum, n, ctInstructions));
    dScript += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    // The same steps, each one observed so that the compiler keeps the loop.
    ULONG ulSum = 0;
    for (SLONG i = n; i != 0; i--) {
      ulSum += ULONG(i);
      benchmark::DoNotOptimize(ulSum);
    }
    dNative += Seconds(tp0);
  }
  state.counters["instructions/s"] = benchmark::Counter(double(ctInstructions), benchmark::Counter::kIsRate);
  state.counters["ratio"] = dNative > 0 ? dScript / dNative : 0;
}
BENCHMARK(BM_ScriptLoop)->Arg(100000);

[[gnu::noinline]] SLONG NativeFib(SLONG n) { return n < 2 ? n : NativeFib(n - 1) + NativeFib(n - 2); }

// Fibonacci by recursive script calls: call, frame entry, return and argument pops per call.
void BM_ScriptRecursion(benchmark::State& state) {
  vmGetVirtualMachine();
  CAssembledCode code;
  vmAssemble_t(code,
               "    OP_END\n"
               ".function Fib\n"
               "fib: OP_CALL_ENTER #12, #0\n"
               "    OP_CMP_LT_LS [bp+0], [bp+RESULT-8], #2\n"
               "    OP_BRA_EQ [bp+0], @small\n"
               "    OP_SUB_L [bp+4], [bp+RESULT-8], #1\n"
               "    OP_PUSH_L [bp+4]\n"
               "    OP_PUSH_L #0\n"
               "    OP_CALL [bp+0], #0\n"
               "    OP_POP_L [bp+8]\n"
               "    OP_CALL_EXIT #4\n"
               "    OP_SUB_L [bp+4], [bp+RESULT-8], #2\n"
               "    OP_PUSH_L [bp+4]\n"
               "    OP_PUSH_L #0\n"
               "    OP_CALL [bp+0], #0\n"
               "    OP_POP_L [bp+4]\n"
               "    OP_CALL_EXIT #4\n"
               "    OP_ADD_L [bp+RESULT-4], [bp+4], [bp+8]\n"
               "    OP_RET\n"
               "small:\n"
               "    OP_MOV_L2L [bp+RESULT-4], [bp+RESULT-8]\n"
               "    OP_RET\n");
  const SLONG slFib = code.GetFunction("Fib");
  const SLONG n = SLONG(state.range(0));
  SQUAD ctInstructions = 0;
  SQUAD ctCalls = 0;
  double dScript = 0, dNative = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    const SLONG slScript = RunScript(code, slFib, n, ctInstructions);
    dScript += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    const SLONG slNative = NativeFib(n);
    dNative += Seconds(tp0);
    if (slScript != slNative) {
      state.SkipWithError("the script computed another number");
      break;
    }
    // fib(n) calls: 2 fib(n+1) - 1.
    ctCalls += 2 * SQUAD(NativeFib(n + 1)) - 1;
  }
  state.counters["instructions/s"] = benchmark::Counter(double(ctInstructions), benchmark::Counter::kIsRate);
  state.counters["calls/s"] = benchmark::Counter(double(ctCalls), benchmark::Counter::kIsRate);
  state.counters["ratio"] = dNative > 0 ? dScript / dNative : 0;
}
BENCHMARK(BM_ScriptRecursion)->Arg(20);

FLOAT Scale(FLOAT f) { return f * 0.5f; }

// A FLOAT(FLOAT) native called from the script in a loop: the adapter's cost per call.
void BM_ScriptNativeCall(benchmark::State& state) {
  vmGetVirtualMachine();
  static CDataType_Function dtf;
  CDataInstance di("Scale", vmNativeStubAddress<&Scale>(), CTypeID(&dtf), 0);
  CAssembledCode code;
  code.AddInstanceLink(&di);
  vmAssemble_t(code,
               "    OP_END\n"
               "calls: OP_CALL_ENTER #8, #0\n"
               "    OP_MOV_L2L [bp+0], [bp+RESULT-8]\n"
               "again:\n"
               "    OP_PUSH_F #3.0\n"
               "    OP_PUSH_F #0\n"
               "    OP_CALL_EXTERN [bp+0], #0\n"
               "    OP_POP_F [bp+4]\n"
               "    OP_CALL_EXIT #4\n"
               "    OP_DEC_L [bp+0], #1\n"
               "    OP_BRA_EQ [bp+0], @again\n"
               "    OP_RET\n");
  const SLONG slCalls = code.GetLabel("calls");
  const SLONG n = SLONG(state.range(0));
  SQUAD ctInstructions = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunScript(code, slCalls, n, ctInstructions));
  }
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
  state.counters["instructions/s"] = benchmark::Counter(double(ctInstructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptNativeCall)->Arg(100000);

}  // namespace
