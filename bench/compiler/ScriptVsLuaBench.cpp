// Compiled scripts against embedded Lua 5.4 on the same algorithms: recursive Fibonacci, an
// integer loop, a float loop with square roots, string building, method calls on an object,
// summing an array by index and a native integer function called in a loop; and the code games
// write: a sieve over a local array, an array member summed through 'this', strings joined from
// pieces, integers and floats and compared, objects with float members reached through 'this',
// pointers and a handle, virtual and super calls, math natives of several arguments and switches
// over integers (a value's low bits and a small state machine); and state code: 1,000 entities
// that think in every simulation step, each going from state to state with 'gotostate' after a
// 'sleep', against the same schedule of Lua coroutines.
// Each pair runs side by side; the script benchmark's "vs_lua" counter and the summary printed
// at exit give the script's time over Lua's.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <limits>
#include <lua.hpp>
#include <map>
#include <memory>
#include <string>

#include "Core/Console.h"
#include "Core/MetaData.h"
#include "Core/Profile.h"
#include "Core/ResourceFile.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "coredecl/CoreDeclarations.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/entities/World.h"
#include "world/machine/GenericCall.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"
#include "world/simulation/Simulation.h"

using namespace DrovaneEngine;

namespace {

// The pair name "fib(27)" in both Fib benchmarks and the literal FIB_RESULT are tied to this
// value, so a change here needs all three changed with it.
constexpr SLONG FIB_N = 27;
// Must stay a multiple of 8: LOOP_RESULT divides by 8 in integers, and a remainder would make the
// expected sum differ from what the loops return.
constexpr SLONG INT_LOOP_N = 10000000;
constexpr SLONG FLOAT_LOOP_N = 1000000;
constexpr SLONG STRING_PIECES = 2000;
constexpr SLONG CALL_LOOP_N = 1000000;
// Must be a multiple of 100, the length of the summed array. The expected sum is 49.5 times this
// count, 495,000,000 here, so beyond about 43 million it would no longer fit a 32-bit integer.
constexpr SLONG ARRAY_SUM_N = 10000000;
// A multiple of 16, because the expected sum is built from whole periods of i & 15.
constexpr SLONG NATIVE_LOOP_N = 1000000;
constexpr SLONG SIEVE_ROUNDS = 200;
constexpr SLONG SIEVE_SIZE = 2000;  // a local array of SLONGs inside the value stack
constexpr SLONG MEMBER_SUM_N = 5000000;
// Has to be above 10, since the one string that compares equal is built at i = 10.
constexpr SLONG STRING_MIX_N = 2000;
constexpr SLONG OBJECTS_N = 1000000;
constexpr SLONG HANDLES_N = 1000000;
constexpr SLONG VIRTUAL_N = 1000000;
// A multiple of 32, so that MATH_RESULT counts whole periods of i & 31.
constexpr SLONG MATH_N = 1000000;
// A multiple of both 8 and 5: the first switch repeats every 8 steps and the second every 5, and
// SWITCH_RESULT counts whole periods of each.
constexpr SLONG SWITCH_N = 2000000;
constexpr INDEX CT_THINKERS = 1000;
constexpr SLONG THINK_STEPS = 100;  // simulation steps of 0.05 s per run

// ---- timing table: seconds per iteration of each side, for the ratios

struct CPairTimes {
  // Thread processor seconds for one benchmark iteration, that is one call of the measured
  // function; 0 means that this side has not been recorded.
  double pt_dScript = 0;
  double pt_dLua = 0;
};

// Prints the ratios when the program ends, after every benchmark has run.
struct CPairTable {
  // Keyed by the pair's name, so both sides must pass exactly the same string to Record or they
  // end up as two half-measured rows. The map's order also makes the summary alphabetical.
  std::map<std::string, CPairTimes> pt_map;
  ~CPairTable() {
    if (pt_map.empty()) {
      return;
    }
    std::printf("\nScript time over Lua time (lower is better for the scripts):\n");
    for (const auto& [strName, pt] : pt_map) {
      // Both sides are needed for a ratio. A benchmark filter or a run skipped with an error can
      // leave one at 0, and the row then names the missing side instead of dividing by zero.
      if (pt.pt_dScript > 0 && pt.pt_dLua > 0) {
        std::printf("  %-10s %8.2f\n", strName.c_str(), pt.pt_dScript / pt.pt_dLua);
      } else {
        std::printf("  %-10s   (not measured: %s)\n", strName.c_str(), pt.pt_dScript > 0 ? "Lua" : "script");
      }
    }
  }
};
// The table is made by the first call, which comes from Record, and is destroyed at normal program
// exit, when its destructor prints the summary.
CPairTable& Pairs() {
  static CPairTable _pt;
  return _pt;
}

// The processor time of the calling thread: both sides of a pair run on it, and time the
// thread waited for a processor (the machine may be busy with other work) counts for neither.
double ThreadSeconds() {
  // The clock's zero point has no use here; only the difference of two readings taken on the same
  // thread means anything.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Thread time passed since dStart, which must be a ThreadSeconds() reading from this same thread.
double Seconds(double dStart) {
  return ThreadSeconds() - dStart;
}

// Records one side's time per iteration; the script side also reports its ratio to Lua's
// (the Lua benchmark of a pair is registered, and so runs, first).
void Record(benchmark::State& state, const char* strPair, bool bScript, double dSeconds) {
  // Without a finished iteration there is no time per iteration, and the division below would be
  // by zero.
  if (state.iterations() == 0) {
    return;
  }
  // The library may call a benchmark function several times with growing iteration counts.
  // Dividing by the count makes those runs comparable, and each later run overwrites the earlier
  // value in the table.
  const double dPerIteration = dSeconds / double(state.iterations());
  // The first side to be recorded creates the entry with both times 0, and the other side fills in
  // the rest.
  CPairTimes& pt = Pairs().pt_map[strPair];
  (bScript ? pt.pt_dScript : pt.pt_dLua) = dPerIteration;
  // The counter is left out when the Lua side was not recorded before, for example when a filter
  // runs the script side alone. With 0.03 s for the script and 0.02 s for Lua it shows 1.5.
  if (bScript && pt.pt_dLua > 0) {
    state.counters["vs_lua"] = dPerIteration / pt.pt_dLua;
  }
}

// ---- Lua side

const char* const _strLuaSource = R"(
function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

function int_loop(n)
  local s = 0
  for i = 0, n - 1 do s = s + (i & 7) end
  return s
end

function float_loop(n)
  local f = 0.0
  local x = 0.0
  local sqrt = math.sqrt
  for i = 1, n do
    f = f + sqrt(x)
    x = x + 1.0
  end
  return f
end

function string_build(n)
  local s = ""
  for i = 1, n do s = s .. "ab" end
  return #s
end

local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({sum = 0}, Counter) end
function Counter:add(i) self.sum = self.sum + i end
function Counter:loop(n)
  for i = 0, n - 1 do self:add(i & 7) end
  return self.sum
end

function method_loop(n)
  local c = Counter.new()
  return c:loop(n)
end

function array_sum(n)
  local a = {}
  for i = 0, 99 do a[i + 1] = i end
  local s = 0
  for k = 0, n - 1 do s = s + a[k % 100 + 1] end
  return s
end

function native_loop(n)
  local s = 0
  local max = math.max
  for i = 0, n - 1 do s = s + max(i & 15, 8) end
  return s
end

function sieve(rounds)
  local flags = {}
  local ct = 0
  for r = 1, rounds do
    for i = 0, 1999 do flags[i + 1] = 1 end
    ct = 0
    for i = 2, 1999 do
      if flags[i + 1] ~= 0 then
        ct = ct + 1
        local k = i + i
        while k < 2000 do
          flags[k + 1] = 0
          k = k + i
        end
      end
    end
  end
  return ct
end

local Table = {}
Table.__index = Table
function Table.new() return setmetatable({a = {}}, Table) end
function Table:sum(n)
  for i = 0, 99 do self.a[i + 1] = i end
  local s = 0
  for i = 0, n - 1 do s = s + self.a[i % 100 + 1] end
  return s
end

function member_sum(n)
  return Table.new():sum(n)
end

function string_mix(n)
  local s = ""
  local ctEqual = 0
  for i = 0, n - 1 do
    local t = "item" .. i .. ":" .. (i & 3) * 0.5
    if t == "item10:1.0" then ctEqual = ctEqual + 1 end
    s = s .. t
  end
  return ctEqual
end

local Body = {}
Body.__index = Body
function Body.new() return setmetatable({x = 0.0, v = 0.0}, Body) end
function Body:step(dt) self.x = self.x + self.v * dt end
function Body:distance(other) return other.x - self.x end
local function push_body(b, f) b.v = b.v + f end

function objects(n)
  local a = Body.new()
  local b = Body.new()
  b.v = 1.0
  local sum = 0.0
  for i = 0, n - 1 do
    a:step(0.5)
    b:step(0.25)
    push_body(a, 0.001)
    sum = sum + a:distance(b)
  end
  return n
end

function handles(n)
  local h = Body.new()
  local ct = 0
  for i = 0, n - 1 do
    h.x = h.x + 1.0
    h:step(0.5)
    if h.x > 1000.0 then
      h.x = 0.0
      ct = ct + 1
    end
  end
  return ct
end

local Shape = {}
Shape.__index = Shape
function Shape.new() return setmetatable({i = 0}, Shape) end
function Shape:area() return self.i end
function Shape:twice() return self:area() * 2 end
local Square = setmetatable({}, {__index = Shape})
Square.__index = Square
function Square.new() return setmetatable({i = 0}, Square) end
function Square:area() return Shape.area(self) + 1 end

function virtual_calls(n)
  local sq = Square.new()
  local s = 0
  for i = 0, n - 1 do
    sq.i = i & 7
    s = s + sq:twice()
  end
  return s
end

function math_calls(n)
  local s = 0
  local f = 0.0
  local x = 0.0
  local min, max, sin, atan = math.min, math.max, math.sin, math.atan
  for i = 0, n - 1 do
    s = s + min(max(i & 31, 4), 20)
    f = f + min(max(sin(x), -0.5), 0.5) + atan(x, 2.0)
    x = x + 0.001
  end
  return s
end

-- Walkers: each thinks in its own coroutine, sleeps 0.05 s between steps and goes from state to
-- state, each state with its begin and end functions, as the script entities do.
local now = 0.0
local walkers = {}
local function sleep(w, t)
  w.wake = now + t
  coroutine.yield()
end
local walk, rest
local function walk_begin(w) end
local function walk_end(w) end
local function rest_begin(w) end
local function rest_end(w) end
walk = {begin = walk_begin, finish = walk_end, main = function(w)
  w.steps = w.steps + 1
  sleep(w, 0.05)
  return rest
end}
rest = {begin = rest_begin, finish = rest_end, main = function(w)
  w.steps = w.steps + 1
  sleep(w, 0.05)
  return walk
end}
for i = 1, 1000 do
  local w = {steps = 0, wake = 0.0}
  w.co = coroutine.create(function()
    local state = walk
    state.begin(w)
    while true do
      local next = state.main(w)
      state.finish(w)
      next.begin(w)
      state = next
    end
  end)
  walkers[i] = w
end

function think_steps(n)
  for s = 1, n do
    now = now + 0.05
    for i = 1, #walkers do
      local w = walkers[i]
      if w.wake <= now then coroutine.resume(w.co) end
    end
  end
  return walkers[1].steps
end

local IDLE, WALK, RUN, JUMP, FALL = 0, 1, 2, 3, 4
function switch_loop(n)
  local s = 0
  local kind = IDLE
  for i = 0, n - 1 do
    local v = i & 7
    if v == 0 then s = s + 3
    elseif v == 1 then s = s + 5
    elseif v == 2 then s = s + 7
    elseif v == 3 then s = s + 11
    elseif v == 4 then s = s + 13
    else s = s + 1 end
    if kind == IDLE then kind = WALK; s = s + 1
    elseif kind == WALK then kind = RUN; s = s + 2
    elseif kind == RUN then kind = JUMP; s = s + 3
    elseif kind == JUMP then kind = FALL; s = s + 4
    else kind = IDLE end
  end
  return s
end
)";

// Deleter that lets a unique_ptr own a Lua state, so every early return in MakeLua and RunLua
// closes it. unique_ptr does not call it for a null pointer.
struct CLuaCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};
using LuaPtr = std::unique_ptr<lua_State, CLuaCloser>;

// A state with the standard libraries and the algorithms loaded; null with the error text set.
LuaPtr MakeLua(std::string& strError) {
  LuaPtr L(luaL_newstate());
  if (!L) {
    strError = "lua_newstate failed";
    return nullptr;
  }
  luaL_openlibs(L.get());
  // Running the chunk defines the global functions and also creates the 1,000 walkers with their
  // coroutines, which stay unstarted until think_steps resumes them. This happens for every state
  // made, whichever function is then measured.
  if (luaL_dostring(L.get(), _strLuaSource) != LUA_OK) {
    // The message is a string inside the Lua state, which closes when this function returns, so it
    // is copied into strError first.
    strError = lua_tostring(L.get(), -1);
    return nullptr;
  }
  return L;
}

// Calls a global Lua function of one integer; its number result (NaN on error, text set).
double CallLua(lua_State* L, const char* strFunction, lua_Integer iArgument, std::string& strError) {
  // The function goes on the stack before its argument, as lua_pcall expects. The call removes
  // both and leaves one value, either the result or the error message.
  lua_getglobal(L, strFunction);
  lua_pushinteger(L, iArgument);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    strError = lua_tostring(L, -1);
    // Each path pops the one value left by the call, so the stack does not grow over the many
    // calls made on one state.
    lua_pop(L, 1);
    // RunLua detects a failure by the error text and not by this value; NaN only keeps a failed
    // call from looking like a number.
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Integer results come back as doubles, which hold whole numbers exactly up to 2^53, so the
  // exact comparison in RunLua works for these sums.
  const double d = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return d;
}

// Runs one Lua function as the Lua half of a pair: a new state, the timed loop, the check of the
// last result, then Record. A negative dExpected turns the check off. An error or a wrong result
// skips the benchmark before Record, so no time from it enters the table.
void RunLua(benchmark::State& state, const char* strPair, const char* strFunction, lua_Integer iArgument,
            double dExpected) {
  std::string strError;
  // The state is made before the clock is read, so loading the source is not part of the measured
  // time. All iterations of this run share the state, and anything the Lua code keeps, such as the
  // walkers, carries over between them.
  LuaPtr L = MakeLua(strError);
  if (!L) {
    state.SkipWithError(strError.c_str());
    return;
  }
  // The pair's ratio uses this thread clock, read just outside the loop, and not the time that the
  // benchmark library shows.
  const double tp0 = ThreadSeconds();
  double dResult = 0;
  for (auto _ : state) {
    dResult = CallLua(L.get(), strFunction, iArgument, strError);
    // strError stays empty as long as the calls succeed. After SkipWithError the loop has to be
    // left explicitly, which the return does.
    if (!strError.empty()) {
      state.SkipWithError(strError.c_str());
      return;
    }
    // Keeps the compiler from treating the result as unused.
    benchmark::DoNotOptimize(dResult);
  }
  const double dSeconds = Seconds(tp0);
  // Only the last iteration's result is compared.
  if (dExpected >= 0 && dResult != dExpected) {
    state.SkipWithError(("wrong result " + std::to_string(dResult)).c_str());
    return;
  }
  Record(state, strPair, false, dSeconds);
}

// ---- script side

// The same algorithms in the script language. FLOAT is 32-bit, so the float loop sums fewer
// square roots than would lose precision; its result is not compared with Lua's.
const char* const _strScriptSource = R"(
function SLONG BenchFib(SLONG n) {
  if (n < 2) {
    return n;
  }
  return BenchFib(n - 1) + BenchFib(n - 2);
}

function SLONG BenchIntLoop(SLONG n) {
  var SLONG s = 0;
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    s = s + (i & 7);
  }
  return s;
}

function SLONG BenchFloatLoop(SLONG n) {
  var FLOAT f = 0.0;
  var FLOAT x = 0.0;
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    f = f + mthSqrtF(x);
    x = x + 1.0;
  }
  var SLONG iResult = f;
  return iResult;
}

function CString BenchStringBuild(SLONG n) {
  var CString s = "";
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    s = s + "ab";
  }
  return s;
}

function SLONG BenchArraySum(SLONG n) {
  var SLONG a[100];
  var SLONG i = 0;
  for (i = 0; i < 100; i += 1) {
    a[i] = i;
  }
  var SLONG s = 0;
  var SLONG k = 0;
  for (k = 0; k < n; k += 1) {
    s = s + a[k % 100];
  }
  return s;
}

function SLONG BenchNativeLoop(SLONG n) {
  var SLONG s = 0;
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    s = s + mthMaxL(i & 15, 8);
  }
  return s;
}

ver(1) struct CBenchCounter {
  var SLONG m_iSum;
  function void Add(SLONG i) {
    m_iSum = m_iSum + i;
  }
  function SLONG Loop(SLONG n) {
    var SLONG i = 0;
    for (i = 0; i < n; i += 1) {
      Add(i & 7);
    }
    return m_iSum;
  }
};

function SLONG BenchSieve(SLONG nRounds) {
  var SLONG aFlags[2000];
  var SLONG ct = 0;
  var SLONG r = 0;
  for (r = 0; r < nRounds; r += 1) {
    var SLONG i = 0;
    for (i = 0; i < 2000; i += 1) {
      aFlags[i] = 1;
    }
    ct = 0;
    for (i = 2; i < 2000; i += 1) {
      if (aFlags[i] != 0) {
        ct += 1;
        var SLONG k = i + i;
        while (k < 2000) {
          aFlags[k] = 0;
          k += i;
        }
      }
    }
  }
  return ct;
}

ver(1) struct CBenchTable {
  var SLONG m_a[100];
  function SLONG Sum(SLONG n) {
    var SLONG i = 0;
    for (i = 0; i < 100; i += 1) {
      m_a[i] = i;
    }
    var SLONG s = 0;
    for (i = 0; i < n; i += 1) {
      s = s + m_a[i % 100];
    }
    return s;
  }
};

function SLONG BenchStringMix(SLONG n) {
  var CString s = "";
  var SLONG ctEqual = 0;
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    var FLOAT f = i & 3;
    var CString t = "item" + i + ":" + f * 0.5;
    if (t == "item10:1") {
      ctEqual += 1;
    }
    s = s + t;
  }
  return ctEqual;
}

ver(1) class CBenchBody {
  var FLOAT m_fX;
  var FLOAT m_fV;
  function void Step(FLOAT fDt) {
    m_fX = m_fX + m_fV * fDt;
  }
  function FLOAT Distance(CBenchBody* pOther) {
    return pOther.m_fX - m_fX;
  }
};

function void BenchPushBody(CBenchBody* pBody, FLOAT f) {
  pBody.m_fV = pBody.m_fV + f;
}

function SLONG BenchObjects(SLONG n) {
  var CBenchBody a;
  var CBenchBody b;
  b.m_fV = 1.0;
  var FLOAT fSum = 0.0;
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    a.Step(0.5);
    b.Step(0.25);
    BenchPushBody(&a, 0.001);
    fSum = fSum + a.Distance(&b);
  }
  return n;
}

function SLONG BenchHandles(SLONG n) {
  var Handle<CBenchBody> h = memNew(CBenchBody);
  var SLONG ct = 0;
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    h.m_fX = h.m_fX + 1.0;
    h.Step(0.5);
    if (h.m_fX > 1000.0) {
      h.m_fX = 0.0;
      ct += 1;
    }
  }
  memDelete(h);
  return ct;
}

ver(1) class CBenchShape {
  var SLONG m_i;
  function SLONG Area() {
    return m_i;
  }
  function SLONG Twice() {
    return Area() * 2;
  }
};

ver(1) class CBenchSquare : CBenchShape {
  function SLONG Area() {
    return super.Area() + 1;
  }
};

function SLONG BenchVirtual(SLONG n) {
  var CBenchSquare sq;
  var SLONG s = 0;
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    sq.m_i = i & 7;
    s = s + sq.Twice();
  }
  return s;
}

function SLONG BenchMath(SLONG n) {
  var SLONG s = 0;
  var FLOAT f = 0.0;
  var FLOAT x = 0.0;
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    s = s + mthClampL(i & 31, 4, 20);
    f = f + mthClampF(mthSinF(x), -0.5, 0.5) + mthATan2F(x, 2.0);
    x = x + 0.001;
  }
  return s;
}

function SLONG BenchSwitch(SLONG n) {
  var SLONG s = 0;
  var SLONG slKind = 0;  // idle, walk, run, jump, fall
  var SLONG i = 0;
  for (i = 0; i < n; i += 1) {
    switch (i & 7) {
      case 0: { s += 3; }
      case 1: { s += 5; }
      case 2: { s += 7; }
      case 3: { s += 11; }
      case 4: { s += 13; }
      default: { s += 1; }
    }
    switch (slKind) {
      case 0: { slKind = 1; s += 1; }
      case 1: { slKind = 2; s += 2; }
      case 2: { slKind = 3; s += 3; }
      case 3: { slKind = 4; s += 4; }
      default: { slKind = 0; }
    }
  }
  return s;
}
)";

// The benchmark module, compiled once per process; null with the reason when it failed.
struct CScriptSide {
  // Set only after a successful compile. RunScript tests it for null and otherwise skips with the
  // text in ss_strError.
  CScriptModule* ss_psm = nullptr;
  std::string ss_strError;
};

// The initializer runs on the first call only, and a failure is kept as well: every later script
// benchmark finds the same null module and reports the same reason without compiling again.
CScriptSide& ScriptSide() {
  static CScriptSide _ss = [] {
    CScriptSide ss;
    // These steps come before the compile because the source calls natives such as mthSqrtF, which
    // have to be declared by then. ThinkerClass also calls ScriptSide just to have this setup
    // done.
    mdInitRegistry();
    DeclareWorldTypes();  // the natives the scripts call (mthSqrtF) and the entities of the states
    vmGetVirtualMachine();
    sccStartCompilerService();
    CScriptModule* psm = new CScriptModule;
    // Collects what the compiler writes to the console, so that its first line can serve as the
    // error text if the compile fails without an exception.
    conBeginCapture();
    BOOL bOK = FALSE;
    try {
      bOK = sccCompile(psm, CString(_strScriptSource));
    } catch (const CException& e) {
      // An exception's description takes precedence; the captured lines are used only when this
      // text stays empty.
      ss.ss_strError = e.GetDescription();
    }
    // Reached after success, after a plain failure and after a caught CException, so the capture
    // is ended in all three cases.
    const CStringArray astrLines = conEndCapture();
    // Cleared before psm may be deleted below, so that this global cannot be left holding a
    // pointer to a freed module.
    cdc_pmodCurrentModule = nullptr;
    if (bOK) {
      ss.ss_psm = psm;  // kept for the whole run
    } else {
      if (ss.ss_strError.empty()) {
        ss.ss_strError = astrLines.Count() > 0 ? astrLines[0].c_str() : "the script did not compile";
      }
      // Trailing line breaks are cut because the text is put into a benchmark error message.
      while (!ss.ss_strError.empty() && ss.ss_strError.back() == '\n') {
        ss.ss_strError.pop_back();
      }
      delete psm;
    }
    return ss;
  }();
  return _ss;
}

// Finds a compiled function by its name, which for a method includes the class, as in
// "CBenchCounter::Loop". An unknown name and a negative di_slValue both give null, so callers have
// one test to make; CallScript passes the value on to identify the function to run.
CDataInstance* ScriptFunction(const char* strName) {
  CDataInstance* pdi = mdFindDataByName(strName);
  return pdi != nullptr && pdi->di_slValue >= 0 ? pdi : nullptr;
}

// Calls a script function of one SLONG argument for the object (or none). Its SLONG result, or
// the length of its CString result.
SLONG CallScript(CScriptModule* psm, CDataInstance* pdi, SLONG slArgument, void* pObject, bool bString,
                 BOOL& bOK) {
  CVMScriptCall sc;
  sc.PushArgument<SLONG>(slArgument);
  // The room for the result is reserved before the call, and its kind must match how it is read
  // afterwards: a string for GetStringResult, or 4 bytes for GetResult<SLONG>.
  if (bString) {
    sc.ReserveStringResult();
  } else {
    sc.ReserveResult(4);
  }
  bOK = sc.Call_t(psm, pdi->di_slValue, pObject);
  // No result is read after a failed call. The -1 is only a filler, and callers must look at bOK.
  if (!bOK) {
    return -1;
  }
  return bString ? SLONG(sc.GetStringResult().Length()) : sc.GetResult<SLONG>();
}

// Script counterpart of RunLua. It looks up the function, makes an object if strClass is given,
// times the calls, makes one extra call to count bytecode, and then checks and records. A negative
// slExpected turns the check off. With bString the result, and so the expected value, is the
// length of the returned string.
void RunScript(benchmark::State& state, const char* strPair, const char* strFunction, SLONG slArgument,
               SLONG slExpected, const char* strClass = nullptr, bool bString = false) {
  // The first script benchmark pays for the compile here, before the clock is read.
  CScriptSide& ss = ScriptSide();
  if (ss.ss_psm == nullptr) {
    state.SkipWithError(("script compile failed: " + ss.ss_strError).c_str());
    return;
  }
  CDataInstance* pdi = ScriptFunction(strFunction);
  if (pdi == nullptr) {
    state.SkipWithError((std::string("no script function ") + strFunction).c_str());
    return;
  }
  // Stays as default-made for a global function; only a method needs an object, and the cleanup
  // below deletes one only if it was made.
  CMetaPointer mpObject;
  if (strClass != nullptr) {
    CDataType* pdtClass = mdFindByName(strClass);
    if (pdtClass == nullptr) {
      state.SkipWithError((std::string("no script class ") + strClass).c_str());
      return;
    }
    mpObject = mdNew(pdtClass);
    if (mpObject.mp_pObject == nullptr) {
      state.SkipWithError((std::string("cannot make a ") + strClass).c_str());
      return;
    }
  }
  // Lookup and allocation of the object are done by now, so they are outside the measured time.
  const double tp0 = ThreadSeconds();
  SLONG slResult = 0;
  BOOL bOK = TRUE;
  for (auto _ : state) {
    // CBenchCounter::Loop adds to a member, so without the rebuild a second call would return
    // 7,000,000 instead of 3,500,000. The rebuild reuses the same memory and counts in the time,
    // much as Lua's method_loop makes a new counter in each call.
    if (strClass != nullptr) {
      // A fresh sum for every run: the counter's member follows its hidden class word.
      mdDestruct(mpObject.mp_pdtType, mpObject.mp_pObject);
      mdConstruct(mpObject.mp_pdtType, mpObject.mp_pObject);
    }
    slResult = CallScript(ss.ss_psm, pdi, slArgument, mpObject.mp_pObject, bString, bOK);
    if (!bOK) {
      // Leaves the loop without returning, so that the object is still deleted below before the
      // error is reported.
      break;
    }
    benchmark::DoNotOptimize(slResult);
  }
  // Read before the extra call that follows, which must not add to the time.
  const double dSeconds = Seconds(tp0);
  // One more run counts the bytecode instructions of a call (the machine adds them to its
  // profile node's counter), for instructions per bytecode instruction under a profiler.
  CProfileNode* ppnExecute = prf_pnGlobal.GetSubNode("VM Execute");
  if (bOK && ppnExecute != nullptr) {
    // The counter is a 32-bit float, exact for whole numbers only up to 16,777,216. Counting this
    // call from zero loses less than subtracting two large totals would; the old total is put back
    // afterwards.
    const FLOAT fBefore = ppnExecute->pn_fCounter;
    ppnExecute->pn_fCounter = 0.0f;
    if (strClass != nullptr) {
      mdDestruct(mpObject.mp_pdtType, mpObject.mp_pObject);
      mdConstruct(mpObject.mp_pdtType, mpObject.mp_pObject);
    }
    // This call replaces slResult and bOK, so when the profile node exists the checks below judge
    // this untimed run and not the last timed one.
    slResult = CallScript(ss.ss_psm, pdi, slArgument, mpObject.mp_pObject, bString, bOK);
    state.counters["bytecode"] = ppnExecute->pn_fCounter;
    ppnExecute->pn_fCounter = fBefore;
  }
  if (mpObject.mp_pObject != nullptr) {
    // Comes before all the checks that may return, so a failed or wrong run frees its object too.
    mdDelete(mpObject);
  }
  if (!bOK) {
    state.SkipWithError("the script stopped with an error");
    return;
  }
  // A wrong result means that the two sides did not do the same work, so its time is kept out of
  // the table.
  if (slExpected >= 0 && slResult != slExpected) {
    state.SkipWithError(("wrong result " + std::to_string(slResult)).c_str());
    return;
  }
  Record(state, strPair, true, dSeconds);
}

// ---- state code: entities that think in every simulation step

const char* const _strThinkerSource =
    "ver(1) class CBenchThinker : CEntity {\n"
    "  var _(1) SLONG bt_slSteps;\n"
    "  function void Start() { gotostate Walk; }\n"
    "  state Walk {\n"
    "    function void OnBegin() {}\n"
    "    function void OnEnd() {}\n"
    "    { bt_slSteps = bt_slSteps + 1; sleep(0.05); gotostate Rest; }\n"
    "  }\n"
    "  state Rest {\n"
    "    function void OnBegin() {}\n"
    "    function void OnEnd() {}\n"
    "    { bt_slSteps = bt_slSteps + 1; sleep(0.05); gotostate Walk; }\n"
    "  }\n"
    "};\n"
    "ver(1) class CBenchThinkerProperties : CEntityProperties { var _(1) SLONG btp_sl; };\n"
    "entityclass(19, CBenchThinker, CBenchThinkerProperties);\n";

// The thinkers' entity class, compiled once per process into a module of a named file; null
// when it did not compile.
CEntityClass* ThinkerClass() {
  // Built on the first call and kept for the rest of the process; a failed compile is remembered
  // as null and not tried again.
  static CEntityClass* _pec = [] {
    ScriptSide();  // the declarations and the compiler
    CScriptModule* psm = new CScriptModule;
    CResourceFile* prf = new CResourceFile;
    // This reference is never given back, which keeps the file, and with it the module and entity
    // class found through it, for the whole run.
    prf->AddRef();
    prf->SetFileName("Temp/ScriptVsLuaThinkers.scm");
    prf->RegisterResource(psm, -1);
    conBeginCapture();
    BOOL bOK = FALSE;
    try {
      bOK = sccCompile(psm, CString(_strThinkerSource));
      if (bOK) {
        // Done only for a module that compiled, and inside the try, so that an exception from
        // registering counts as a failure like one from compiling.
        resRegisterClassesInModule_t(psm);
      }
    } catch (const CException&) {
      bOK = FALSE;
    }
    // The captured lines are dropped; the benchmark reports a failure here with a fixed text.
    conEndCapture();
    cdc_pmodCurrentModule = nullptr;
    // 19 is the id given by the entityclass line at the end of the thinkers' source, so the two
    // have to change together.
    return bOK ? static_cast<CEntityClass*>(prf->FindResourceByID(19)) : static_cast<CEntityClass*>(nullptr);
  }();
  return _pec;
}

// The result is not compared because the walkers live on between iterations: the first call
// returns 100 steps, the second 200. Each wake time is now + 0.05, the same sum that the next step
// computes for now, so the test w.wake <= now holds exactly and every walker is resumed in every
// step.
void BM_States_Lua(benchmark::State& state) { RunLua(state, "states", "think_steps", THINK_STEPS, -1); }

// THINK_STEPS simulation steps of 0.05 s, in each of which every thinker wakes once, counts a
// step and goes to its other state.
void BM_States_Script(benchmark::State& state) {
  // Compiles on first use, outside the measured time.
  CEntityClass* pec = ThinkerClass();
  if (pec == nullptr) {
    state.SkipWithError("the thinkers' script did not compile");
    return;
  }
  CWorld* pwo = wldCreateWorld();
  {
    // Makes pwo the current world for this block only, while the thinkers are being added to it.
    CSetCurrentWorld scw(pwo);
    for (INDEX i = 0; i < CT_THINKERS; i++) {
      // The properties object is created and added to the world first, then makes its entity,
      // which is read back from ep_penEntity.
      CEntityProperties* pep = pec->CreateEntityProperties();
      wldAddEntityProperties(pep, TRUE);
      pep->CreateEntity();
      CEntity* pen = pep->ep_penEntity;
      // Start is called by name through the entity's own data type. It goes to the Walk state,
      // which sets the thinker going before the first timed step.
      vmGenericFunctionCall_t(CMetaPointer(pen->mdGetDataType(), pen), "Start", nullptr, TRUE);
    }
  }
  CSimulation* psim = simAddNewSimulation();
  simSetCurrent(psim);
  psim->ResetTime();
  psim->si_pwoWorld = pwo;
  // A global setting, saved here and restored after the run so that other simulations do not
  // inherit it.
  const FLOAT fOldSyncRate = sim_fSyncRate;
  // 20 steps per second make a step 1 / 20 = 0.05 s long, the same as the thinkers' sleep. With
  // another rate they would no longer wake once in each step, and the schedule would differ from
  // the Lua side's.
  sim_fSyncRate = 20.0f;
  // From here on the console output is collected, and a single line of it makes the benchmark fail
  // at the end, so script errors during the steps cannot pass as a good time.
  conBeginCapture();
  const double tp0 = ThreadSeconds();
  for (auto _ : state) {
    // One iteration is 100 steps for 1,000 thinkers, about 100,000 wakes, like one call of
    // think_steps(100) in Lua.
    for (SLONG i = 0; i < THINK_STEPS; i++) {
      psim->Step();
    }
  }
  const double dSeconds = Seconds(tp0);
  // Runs of the machine per step: one per thinker that woke (a sleep that ends resumes it).
  CProfileNode* ppnExecute = prf_pnGlobal.GetSubNode("VM Execute");
  // The call count is only read before and after the extra step, while the instruction counter is
  // set to zero for it and put back later.
  const SQUAD ctRunsBefore = ppnExecute != nullptr ? SQUAD(ppnExecute->pn_ctCalls) : 0;
  const FLOAT fInstructionsBefore = ppnExecute != nullptr ? ppnExecute->pn_fCounter : 0.0f;
  if (ppnExecute != nullptr) {
    ppnExecute->pn_fCounter = 0.0f;
  }
  // One more step, outside the measured time, to count the machine's runs and instructions.
  psim->Step();
  if (ppnExecute != nullptr) {
    // About 1,000 when each thinker wakes once. A clearly different number shows that the entities
    // do not follow the intended schedule.
    state.counters["runs_per_step"] = DOUBLE(SQUAD(ppnExecute->pn_ctCalls) - ctRunsBefore);
    // Only one step was counted, so it is multiplied by the steps of an iteration. The cast to
    // DOUBLE comes first, so the product is not rounded to a 32-bit float.
    state.counters["bytecode"] = DOUBLE(ppnExecute->pn_fCounter) * THINK_STEPS;  // per run of the loop
    ppnExecute->pn_fCounter = fInstructionsBefore;
  }
  const CStringArray astrLines = conEndCapture();
  // Taken down in order: the simulation stops being the current one and lets go of the world, then
  // it is removed and deleted, and only after that is the world itself destroyed.
  simSetCurrent(nullptr);
  psim->si_pwoWorld = nullptr;
  simRemoveSimulation_t(psim);
  delete psim;
  sim_fSyncRate = fOldSyncRate;
  // No world may be left current when pwo is destroyed on the next line.
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
  // Tested after the teardown, so the early return leaves no world, simulation or changed sync
  // rate behind for the benchmarks that follow.
  if (astrLines.Count() > 0) {
    state.SkipWithError(("the thinkers reported: " + std::string(astrLines[0].c_str())).c_str());
    return;
  }
  Record(state, "states", true, dSeconds);
}

// ---- the pairs (Lua first, so that the script side can report its ratio)

constexpr SLONG FIB_RESULT = 196418;                // fib(27)
// 10,000,000 / 8 * 28 = 35,000,000. The division comes first, which keeps the intermediate values
// small.
constexpr SLONG LOOP_RESULT = INT_LOOP_N / 8 * 28;  // (0 + 1 + ... + 7) per 8 steps
// 1,000,000 / 8 * 28 = 3,500,000, the sum of i & 7 added through one method call per step.
constexpr SLONG CALL_RESULT = CALL_LOOP_N / 8 * 28;
// Each step appends the two characters "ab", so 2,000 steps give a length of 4,000.
constexpr SLONG STRING_RESULT = 2 * STRING_PIECES;
constexpr SLONG ARRAY_SUM_RESULT = ARRAY_SUM_N / 100 * 4950;    // (0 + 1 + ... + 99) per 100 steps
// i & 15 is raised to 8 for 0 to 7, giving 64, and 8 to 15 add 92, so a period gives 156 and the
// whole loop 62,500 * 156 = 9,750,000.
constexpr SLONG NATIVE_LOOP_RESULT = NATIVE_LOOP_N / 16 * 156;  // 8 * 8 + (8 + ... + 15) per 16

void BM_Fib_Lua(benchmark::State& state) { RunLua(state, "fib(27)", "fib", FIB_N, FIB_RESULT); }
void BM_Fib_Script(benchmark::State& state) { RunScript(state, "fib(27)", "BenchFib", FIB_N, FIB_RESULT); }
void BM_IntLoop_Lua(benchmark::State& state) {
  RunLua(state, "int loop", "int_loop", INT_LOOP_N, LOOP_RESULT);
}
void BM_IntLoop_Script(benchmark::State& state) {
  RunScript(state, "int loop", "BenchIntLoop", INT_LOOP_N, LOOP_RESULT);
}
void BM_FloatLoop_Lua(benchmark::State& state) {
  RunLua(state, "float loop", "float_loop", FLOAT_LOOP_N, -1);
}
void BM_FloatLoop_Script(benchmark::State& state) {
  RunScript(state, "float loop", "BenchFloatLoop", FLOAT_LOOP_N, -1);
}
void BM_StringBuild_Lua(benchmark::State& state) {
  RunLua(state, "strings", "string_build", STRING_PIECES, STRING_RESULT);
}
// The script function returns the string itself, and the last argument makes CallScript take its
// length, which matches the #s that the Lua function returns.
void BM_StringBuild_Script(benchmark::State& state) {
  RunScript(state, "strings", "BenchStringBuild", STRING_PIECES, STRING_RESULT, nullptr, true);
}
void BM_MethodCall_Lua(benchmark::State& state) {
  RunLua(state, "methods", "method_loop", CALL_LOOP_N, CALL_RESULT);
}
// The class name makes RunScript create a counter and rebuild it before each call. Lua's
// method_loop makes its object itself.
void BM_MethodCall_Script(benchmark::State& state) {
  RunScript(state, "methods", "CBenchCounter::Loop", CALL_LOOP_N, CALL_RESULT, "CBenchCounter");
}

void BM_ArraySum_Lua(benchmark::State& state) {
  RunLua(state, "array sum", "array_sum", ARRAY_SUM_N, ARRAY_SUM_RESULT);
}
void BM_ArraySum_Script(benchmark::State& state) {
  RunScript(state, "array sum", "BenchArraySum", ARRAY_SUM_N, ARRAY_SUM_RESULT);
}
void BM_NativeLoop_Lua(benchmark::State& state) {
  RunLua(state, "natives", "native_loop", NATIVE_LOOP_N, NATIVE_LOOP_RESULT);
}
void BM_NativeLoop_Script(benchmark::State& state) {
  RunScript(state, "natives", "BenchNativeLoop", NATIVE_LOOP_N, NATIVE_LOOP_RESULT);
}

// (0 + 1 + ... + 7) per 8 steps plus one per call from the square's area, twice.
constexpr SLONG VIRTUAL_RESULT = VIRTUAL_N / 8 * (28 + 8) * 2;
// Clamped (i & 31) to [4, 20]: 4 * 5 + (5 + ... + 19) + 20 * 12 per 32 steps.
constexpr SLONG MATH_RESULT = MATH_N / 32 * (4 * 5 + 180 + 20 * 12);
// Per 8 steps: 3 + 5 + 7 + 11 + 13 + 1 + 1 + 1; per 5 steps: 1 + 2 + 3 + 4.
constexpr SLONG SWITCH_RESULT = SWITCH_N / 8 * 42 + SWITCH_N / 5 * 10;

// There are 303 primes below 2,000. The flags and the count are reset in each round, so the number
// of rounds changes the time but not the result.
void BM_Sieve_Lua(benchmark::State& state) { RunLua(state, "sieve", "sieve", SIEVE_ROUNDS, 303); }
void BM_Sieve_Script(benchmark::State& state) { RunScript(state, "sieve", "BenchSieve", SIEVE_ROUNDS, 303); }
void BM_MemberSum_Lua(benchmark::State& state) {
  RunLua(state, "member sum", "member_sum", MEMBER_SUM_N, MEMBER_SUM_N / 100 * 4950);
}
// The array is a member, so this runs as a method on a CBenchTable object. The expected sum is
// 50,000 * 4,950 = 247,500,000.
void BM_MemberSum_Script(benchmark::State& state) {
  RunScript(state, "member sum", "CBenchTable::Sum", MEMBER_SUM_N, MEMBER_SUM_N / 100 * 4950, "CBenchTable");
}
// Only i = 10 matches: 10 & 3 is 2, and 2 * 0.5 gives 1. The two sources compare with different
// texts, "item10:1.0" in Lua and "item10:1" in the script, because the languages write that float
// differently.
void BM_StringMix_Lua(benchmark::State& state) { RunLua(state, "string mix", "string_mix", STRING_MIX_N, 1); }
void BM_StringMix_Script(benchmark::State& state) {
  RunScript(state, "string mix", "BenchStringMix", STRING_MIX_N, 1);
}
// Both functions return n and not the float sum, so the check proves only that the calls ran to
// the end. The sums could differ anyway, as Lua computes in doubles and the script in 32-bit
// floats.
void BM_Objects_Lua(benchmark::State& state) { RunLua(state, "objects", "objects", OBJECTS_N, OBJECTS_N); }
void BM_Objects_Script(benchmark::State& state) {
  RunScript(state, "objects", "BenchObjects", OBJECTS_N, OBJECTS_N);
}
// v stays 0 here, so step leaves x as it is and x grows by 1 each turn. It passes 1,000 on every
// 1,001st turn and is reset, which makes 999 resets in a run; the count is not compared.
void BM_Handles_Lua(benchmark::State& state) { RunLua(state, "handles", "handles", HANDLES_N, -1); }
void BM_Handles_Script(benchmark::State& state) { RunScript(state, "handles", "BenchHandles", HANDLES_N, -1); }
// For i & 7 = 7, twice calls the square's area, which adds 1 to the base result: (7 + 1) * 2 = 16.
// If the call reached the base area instead, the total would miss the added ones and the check
// would fail.
void BM_Virtual_Lua(benchmark::State& state) {
  RunLua(state, "virtual", "virtual_calls", VIRTUAL_N, VIRTUAL_RESULT);
}
void BM_Virtual_Script(benchmark::State& state) {
  RunScript(state, "virtual", "BenchVirtual", VIRTUAL_N, VIRTUAL_RESULT);
}
// Only the integer sum, 31,250 * 440 = 13,750,000, is returned and checked. The float sum is
// computed for its cost and dropped.
void BM_Math_Lua(benchmark::State& state) { RunLua(state, "math", "math_calls", MATH_N, MATH_RESULT); }
void BM_Math_Script(benchmark::State& state) { RunScript(state, "math", "BenchMath", MATH_N, MATH_RESULT); }
void BM_Switch_Lua(benchmark::State& state) {
  RunLua(state, "switch", "switch_loop", SWITCH_N, SWITCH_RESULT);
}
// The script's cases must not run on into the next one for the sum to match Lua's elseif chain.
// Both sides are held to 250,000 * 42 + 400,000 * 10 = 14,500,000, so a fall-through would show up
// as a wrong result.
void BM_Switch_Script(benchmark::State& state) {
  RunScript(state, "switch", "BenchSwitch", SWITCH_N, SWITCH_RESULT);
}

// The order of these lines is the order of the runs, so a new pair needs its Lua line above its
// script line. The unit only changes how times are displayed, not the seconds that Record keeps.
BENCHMARK(BM_Fib_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntLoop_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntLoop_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatLoop_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatLoop_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild_Lua)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringBuild_Script)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MethodCall_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodCall_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySum_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySum_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeLoop_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeLoop_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sieve_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sieve_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberSum_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberSum_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringMix_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringMix_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Objects_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Objects_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handles_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handles_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Virtual_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Virtual_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Math_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Math_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Switch_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Switch_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_States_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_States_Script)->Unit(benchmark::kMillisecond);

}  // namespace
