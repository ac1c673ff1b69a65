// Time conversions, the uptime and UTC clocks, the time-stamp counter and the test clocks.
#include "Core/Time.h"

#include <cpuid.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Core/Reset.h"

namespace DrovaneEngine {

std::atomic<INDEX> _tim_iTicksSource{TTS_UNKNOWN};

namespace {

constexpr SQUAD NS_PER_SECOND = 1000000000;
constexpr SQUAD CALIBRATION_NS = 20000000;  // 20 ms

// The test clocks; read from any thread.
std::atomic<bool> _bTestClocks{false};
std::atomic<SQUAD> _sqTestUptime{0};
std::atomic<SQUAD> _sqTestUTC{0};
std::atomic<SQUAD> _sqTestTicks{0};
std::atomic<SQUAD> _sqTestFrequency{NS_PER_SECOND};

// A Time of a timespec; tv_nsec < 10^9, so tv_nsec * 2^32 fits in 64 bits.
Time TimeFromTimespec(const timespec& ts) {
  return Time{SQUAD(ts.tv_sec) * 4294967296LL + (SQUAD(ts.tv_nsec) << 32) / NS_PER_SECOND};
}

SQUAD ClockNanoseconds(clockid_t idClock) {
  timespec ts{};
  clock_gettime(idClock, &ts);
  return SQUAD(ts.tv_sec) * NS_PER_SECOND + SQUAD(ts.tv_nsec);
}

Time MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return TimeFromTimespec(ts);
}

// The uptime's origin: fixed by the first reading, which the library's load makes.
Time UptimeOrigin() {
  static const Time tmOrigin = MonotonicNow();
  return tmOrigin;
}

// TRUE when the processor says its time-stamp counter runs at a constant rate in every state
// (CPUID leaf 0x80000007, EDX bit 8). Virtual machines often hide it.
bool HasInvariantTSC() {
  static const bool bInvariant = [] {
    unsigned int uiEAX = 0, uiEBX = 0, uiECX = 0, uiEDX = 0;
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000007u) {
      return false;
    }
    if (!__get_cpuid(0x80000007u, &uiEAX, &uiEBX, &uiECX, &uiEDX)) {
      return false;
    }
    return (uiEDX & (1u << 8)) != 0;
  }();
  return bInvariant;
}

INDEX HardwareTicksSource() { return HasInvariantTSC() ? TTS_TSC : TTS_OTHER; }

// Counts time-stamp ticks against CLOCK_MONOTONIC_RAW over 20 ms.
SQUAD CalibrateFrequency() {
  if (!HasInvariantTSC()) {
    return NS_PER_SECOND;
  }
  const SQUAD sqNs0 = ClockNanoseconds(CLOCK_MONOTONIC_RAW);
  const UQUAD uqTicks0 = __builtin_ia32_rdtsc();
  // Sleep most of the interval, then spin to its end so the two readings are close together.
  const timespec tsSleep{0, long(CALIBRATION_NS - 2000000)};
  nanosleep(&tsSleep, nullptr);
  SQUAD sqNs1 = 0;
  UQUAD uqTicks1 = 0;
  do {
    sqNs1 = ClockNanoseconds(CLOCK_MONOTONIC_RAW);
    uqTicks1 = __builtin_ia32_rdtsc();
  } while (sqNs1 - sqNs0 < CALIBRATION_NS);
  const __int128 iTicks = __int128(uqTicks1 - uqTicks0);
  const SQUAD sqFrequency = SQUAD(iTicks * NS_PER_SECOND / (sqNs1 - sqNs0));
  return sqFrequency > 0 ? sqFrequency : NS_PER_SECOND;
}

void ResetTime() {
  timSetTestClocks(FALSE);
  _sqTestUptime = 0;
  _sqTestUTC = 0;
  _sqTestTicks = 0;
  _sqTestFrequency = NS_PER_SECOND;
}
CResetHook _rhTime(&ResetTime);

// Fixes the uptime's origin and the ticks source when the library loads.
const bool _bTimeInitialised = [] {
  UptimeOrigin();
  INDEX iExpected = TTS_UNKNOWN;
  _tim_iTicksSource.compare_exchange_strong(iExpected, HardwareTicksSource());
  return true;
}();

// Rounds a scaled value to the nearest integer (ties to even) with saturation; NaN gives 0.
template <class F>
Time SaturatedTime(F fUnits) {
  constexpr F fLimit = F(9223372036854775808.0);  // 2^63, exact in both precisions
  if (std::isnan(fUnits)) {
    return Time{0};
  }
  if (fUnits >= fLimit) {
    return Time{INT64_MAX};
  }
  if (fUnits <= -fLimit) {
    return Time{-INT64_MAX};
  }
  if constexpr (sizeof(F) == sizeof(FLOAT)) {
    return Time{SQUAD(std::llrintf(fUnits))};
  } else {
    return Time{SQUAD(std::llrint(fUnits))};
  }
}

}  // namespace

Time Time::FromSeconds(FLOAT f) {
  const FLOAT fUnits = f * 4294967296.0f;
  return SaturatedTime(fUnits);
}

Time Time::FromSecondsD(DOUBLE d) {
  const DOUBLE dUnits = d * 4294967296.0;
  return SaturatedTime(dUnits);
}

Time timUptimeNow() {
  if (_bTestClocks.load(std::memory_order_relaxed)) {
    return Time{_sqTestUptime.load(std::memory_order_relaxed)};
  }
  return MonotonicNow() - UptimeOrigin();
}

Time timUTCNow() {
  if (_bTestClocks.load(std::memory_order_relaxed)) {
    return Time{_sqTestUTC.load(std::memory_order_relaxed)};
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return TimeFromTimespec(ts);
}

Time timUTCToLocal(Time tm) {
  const time_t tSeconds = time_t(tm.value >> 32);
  struct tm tmLocal {};
  if (localtime_r(&tSeconds, &tmLocal) == nullptr) {
    return tm;
  }
  return Time{tm.value + SQUAD(tmLocal.tm_gmtoff) * 4294967296LL};
}

CString timToString(Time tm) {
  const time_t tSeconds = time_t(tm.value >> 32);
  struct tm tmUTC {};
  if (gmtime_r(&tSeconds, &tmUTC) == nullptr) {
    return CString("");
  }
  char achText[64];
  snprintf(achText, sizeof(achText), "%04d-%02d-%02d %02d:%02d:%02d", tmUTC.tm_year + 1900, tmUTC.tm_mon + 1,
           tmUTC.tm_mday, tmUTC.tm_hour, tmUTC.tm_min, tmUTC.tm_sec);
  return CString(achText);
}

SQUAD timGetTicksSlow() {
  if (_bTestClocks.load(std::memory_order_relaxed)) {
    return _sqTestTicks.load(std::memory_order_relaxed);
  }
  // Called before the library's initialisation decided the source: decide it now, unless the
  // test clocks got there first.
  INDEX iExpected = TTS_UNKNOWN;
  _tim_iTicksSource.compare_exchange_strong(iExpected, HardwareTicksSource());
  if (HasInvariantTSC()) {
    return SQUAD(__builtin_ia32_rdtsc());
  }
  return ClockNanoseconds(CLOCK_MONOTONIC);
}

SQUAD timGetCPUFrequency() {
  if (_bTestClocks.load(std::memory_order_relaxed)) {
    return _sqTestFrequency.load(std::memory_order_relaxed);
  }
  static const SQUAD sqFrequency = CalibrateFrequency();
  return sqFrequency;
}

FLOAT timTicksToFloat(SQUAD ticks) {
  const SQUAD sqFrequency = timGetCPUFrequency();
  if (sqFrequency <= 0) {
    return 0.0f;
  }
  return FLOAT(DOUBLE(ticks) / DOUBLE(sqFrequency));
}

void timSetTestClocks(BOOL bOn) {
  _bTestClocks = bOn != FALSE;
  // The inline tick reading must leave its fast path while the test ticks are injected.
  _tim_iTicksSource = bOn ? TTS_OTHER : HardwareTicksSource();
}

void timSetTestUptime(Time tm) { _sqTestUptime = tm.value; }
void timAdvanceTestUptime(Time tmDelta) { _sqTestUptime += tmDelta.value; }
void timSetTestUTC(Time tm) { _sqTestUTC = tm.value; }
void timSetTestTicks(SQUAD ticks, SQUAD frequency) {
  _sqTestTicks = ticks;
  _sqTestFrequency = frequency;
}

}  // namespace DrovaneEngine
