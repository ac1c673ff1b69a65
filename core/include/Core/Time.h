// Time (64-bit fixed point, 2^32 units per second), the uptime and UTC clocks, the time-stamp
// counter with its calibrated frequency, and the test clocks.
#pragma once

#include <atomic>

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Signed fixed point: value / 2^32 seconds. Construction leaves it as it is (Time{} is zero).
struct Time {
  SQUAD value;

  // f * 2^32 computed in single precision and rounded to nearest, ties to even. NaN gives 0;
  // results beyond the range saturate at +-(2^63 - 1), so negating a Time never overflows.
  static Time FromSeconds(FLOAT f);
  // The same in double precision.
  static Time FromSecondsD(DOUBLE d);
  // ((ms * 65536) / 1000) * 65536 in 64-bit integers (truncating toward zero).
  static constexpr Time FromMilliseconds(SLONG ms) { return Time{((SQUAD(ms) * 65536) / 1000) * 65536}; }
  FLOAT GetSeconds() const { return FLOAT(DOUBLE(value) / 4294967296.0); }
  DOUBLE GetSecondsD() const { return DOUBLE(value) / 4294967296.0; }

  constexpr Time operator+(const Time& tm) const { return Time{value + tm.value}; }
  constexpr Time operator-(const Time& tm) const { return Time{value - tm.value}; }
  constexpr Time operator-() const { return Time{-value}; }
  constexpr Time& operator+=(const Time& tm) {
    value += tm.value;
    return *this;
  }
  constexpr Time& operator-=(const Time& tm) {
    value -= tm.value;
    return *this;
  }
  constexpr bool operator==(const Time& tm) const { return value == tm.value; }
  constexpr bool operator!=(const Time& tm) const { return value != tm.value; }
  constexpr bool operator<(const Time& tm) const { return value < tm.value; }
  constexpr bool operator<=(const Time& tm) const { return value <= tm.value; }
  constexpr bool operator>(const Time& tm) const { return value > tm.value; }
  constexpr bool operator>=(const Time& tm) const { return value >= tm.value; }
};
static_assert(sizeof(Time) == 8);

// The smallest step a yielding thinker waits: one unit, so it is due at the next tick.
inline constexpr Time tim_tmQuantum{1};

// Real time since Core was loaded (CLOCK_MONOTONIC); never decreases; any thread.
Time timUptimeNow();
// UTC since 1970-01-01: the high 32 bits are the seconds, the low 32 bits the fraction.
Time timUTCNow();
// Adds the local time zone's offset at that moment.
Time timUTCToLocal(Time tm);
// "YYYY-MM-DD HH:MM:SS" of the time taken as seconds since 1970, without zone conversion.
CString timToString(Time tm);

// The time-stamp counter. Without an invariant counter, timGetTicks() gives CLOCK_MONOTONIC
// nanoseconds and the frequency is 1,000,000,000.
enum TimTicksSource : INDEX {
  TTS_UNKNOWN = 0,  // not decided yet (before the library's initialisation ran)
  TTS_TSC = 1,
  TTS_OTHER = 2,  // monotonic nanoseconds or the test ticks
};
extern std::atomic<INDEX> _tim_iTicksSource;  // TimTicksSource
SQUAD timGetTicksSlow();                      // the reading when the source is not TTS_TSC
inline SQUAD timGetTicks() {
  if (_tim_iTicksSource.load(std::memory_order_relaxed) == TTS_TSC) {
    return SQUAD(__builtin_ia32_rdtsc());
  }
  return timGetTicksSlow();
}
// Ticks per second, calibrated once (20 ms against CLOCK_MONOTONIC_RAW) and cached.
SQUAD timGetCPUFrequency();
// Seconds: (DOUBLE)ticks / frequency, rounded once to FLOAT.
FLOAT timTicksToFloat(SQUAD ticks);

// Test clocks: while on, the uptime, UTC, ticks and frequency are the injected values
// (uptime and UTC 0, ticks 0, frequency 1,000,000,000 until set). corResetForTests() turns
// them off and clears the values.
void timSetTestClocks(BOOL bOn);
void timSetTestUptime(Time tm);
void timAdvanceTestUptime(Time tmDelta);
void timSetTestUTC(Time tm);
void timSetTestTicks(SQUAD ticks, SQUAD frequency);

}  // namespace DrovaneEngine
