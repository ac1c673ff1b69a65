// 10,000 macro threads against 10,000 Lua 5.4 coroutines doing the same thing: each loops over a
// wait of 0.1 seconds, and the world is stepped at 0.05 seconds, so every second step ends each
// wait. One iteration steps both sides through one simulated second (20 steps), each timed on
// its own in processor time. The "ratio" counter is the macro side's time over Lua's; the goal
// is at most 2.0.
#include <benchmark/benchmark.h>

#include <ctime>
#include <lua.hpp>
#include <stdexcept>

#include "bench/macro/MacroRunSupport.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX THREADS = 10000;
constexpr INDEX STEPS_PER_ITERATION = 20;
constexpr double STEP = 0.05;

const char* const _strMacroProgram =
    "Macro Main CObject\n"
    "{\n"
    "  For (i = 0; i >= 0; i = i + 1) {\n"
    "    Wait (0.1 sec)\n"
    "  }\n"
    "}\n";

// The same in Lua: a wait yields until the scheduler's clock reaches its end; the scheduler
// resumes every coroutine once per step, as the interpreter's pass runs every thread once.
const char* const _strLuaProgram =
    "now = 0\n"
    "local function wait(s)\n"
    "  local t = now + s\n"
    "  while now < t do coroutine.yield() end\n"
    "end\n"
    "local function body()\n"
    "  local i = 0\n"
    "  while i >= 0 do\n"
    "    wait(0.1)\n"
    "    i = i + 1\n"
    "  end\n"
    "end\n"
    "local threads = {}\n"
    "function start(n)\n"
    "  for k = 1, n do\n"
    "    local co = coroutine.create(body)\n"
    "    coroutine.resume(co)\n"
    "    threads[#threads + 1] = co\n"
    "  end\n"
    "end\n"
    "function step(t)\n"
    "  now = t\n"
    "  local resume = coroutine.resume\n"
    "  for k = 1, #threads do resume(threads[k]) end\n"
    "  return #threads\n"
    "end\n";

// The thread's processor time: the two sides are compared on a shared, loaded machine.
double CPUSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_MacroThreadsVsLuaCoroutines(benchmark::State& state) {
  macbench::CMacroRunFixture rf;
  rf.Compile(_strMacroProgram);
  rf.Start(THREADS);
  rf.rf_pmi->OnStep();
  if (rf.Threads() != THREADS) {
    state.SkipWithError("the macro threads did not start");
    return;
  }
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, _strLuaProgram) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  lua_getglobal(L, "start");
  lua_pushinteger(L, THREADS);
  lua_call(L, 1, 0);

  double dNow = 0.0;
  double dMacro = 0.0, dLua = 0.0;
  for (auto _ : state) {
    const double dFirst = dNow;
    double d0 = CPUSeconds();
    for (INDEX i = 0; i < STEPS_PER_ITERATION; i++) {
      rf.At(dFirst + STEP * (i + 1));
      benchmark::DoNotOptimize(rf.rf_pmi->OnStep());
    }
    dMacro += CPUSeconds() - d0;
    d0 = CPUSeconds();
    for (INDEX i = 0; i < STEPS_PER_ITERATION; i++) {
      lua_getglobal(L, "step");
      lua_pushnumber(L, dFirst + STEP * (i + 1));
      lua_call(L, 1, 1);
      benchmark::DoNotOptimize(lua_tointeger(L, -1));
      lua_pop(L, 1);
    }
    dLua += CPUSeconds() - d0;
    dNow = dFirst + STEP * STEPS_PER_ITERATION;
  }
  // Every thread is still looping: none ended, and the Lua side kept all its coroutines.
  if (rf.Threads() != THREADS) state.SkipWithError("macro threads ended");
  lua_close(L);
  const double ctSteps = double(state.iterations()) * STEPS_PER_ITERATION;
  state.counters["macro_us_per_step"] = dMacro / ctSteps * 1e6;
  state.counters["lua_us_per_step"] = dLua / ctSteps * 1e6;
  state.counters["ratio"] = dLua > 0 ? dMacro / dLua : 0.0;
}
BENCHMARK(BM_MacroThreadsVsLuaCoroutines)->Unit(benchmark::kMillisecond);

}  // namespace
