// Tests of Time's conversions and arithmetic, the clocks, the tick counter and the test clocks.
#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

#include "Core/Reset.h"
#include "Core/Time.h"

using namespace DrovaneEngine;

namespace {

// Checks a time type that stores seconds as a signed 64-bit number with 32 fractional bits, so one
// second is 2^32 units. Conversions are compared as raw integers against fixed tables, which pins
// down rounding, truncation and saturation to the last unit. The real clocks can only be held to
// bounds, while the test clocks return injected values and are compared exactly. Those clocks are
// shared global state, so the fixture resets the core before and after each test.
constexpr SQUAD ONE_SECOND = SQUAD(1) << 32;
// Saturation is symmetric: the lower limit is -MAX_TIME and not INT64_MIN, whose negation does not
// fit in 64 bits.
constexpr SQUAD MAX_TIME = INT64_MAX;

class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

TEST_F(TimeTest, FromSecondsRoundsInSinglePrecisionAndSaturates) {
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  struct CCase {
    FLOAT f;
    SQUAD sqExpected;
  };
  // The FLOAT nearest 0.1 is 13421773 / 2^27, and times 2^32 that is 13421773 * 32 = 429496736.
  // The largest FLOAT below 2^31 is 2^31 - 128, which gives 2^63 - 2^39 units and still fits.
  const CCase acases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {1.0f, ONE_SECOND},
      {-1.0f, -ONE_SECOND},
      {0.5f, ONE_SECOND / 2},
      {0.1f, 429496736},           // the FLOAT nearest 0.1, exactly scaled; a double would give ...730
      {std::ldexp(1.0f, -33), 0},  // half a unit: ties to even
      {std::ldexp(3.0f, -33), 2},  // 1.5 units
      {std::ldexp(5.0f, -33), 2},  // 2.5 units
      {std::ldexp(7.0f, -33), 4},  // 3.5 units
      {std::ldexp(-3.0f, -33), -2},
      {std::ldexp(-5.0f, -33), -2},
      {2147483520.0f, SQUAD(9223371487098961920ull)},  // the largest FLOAT below 2^31
      {2147483648.0f, MAX_TIME},                       // 2^31 s is 2^63 units: beyond the range
      {-2147483648.0f, -MAX_TIME},
      {3.0e9f, MAX_TIME},
      {-3.0e9f, -MAX_TIME},
      {fInf, MAX_TIME},
      {-fInf, -MAX_TIME},
      {std::numeric_limits<FLOAT>::quiet_NaN(), 0},
      {-std::numeric_limits<FLOAT>::quiet_NaN(), 0},
  };
  for (const CCase& c : acases) {
    EXPECT_EQ(Time::FromSeconds(c.f).value, c.sqExpected) << c.f;
  }
}

TEST_F(TimeTest, FromSecondsDRoundsInDoublePrecisionAndSaturates) {
  const DOUBLE dInf = std::numeric_limits<DOUBLE>::infinity();
  struct CCase {
    DOUBLE d;
    SQUAD sqExpected;
  };
  // A DOUBLE has 53 significant bits, so the last value below the limit is 2^31 - 2^-22 seconds,
  // or 2^63 - 1024 units. One step further saturates.
  const CCase acases[] = {
      {0.0, 0},
      {1.0, ONE_SECOND},
      {-2.5, -ONE_SECOND * 5 / 2},
      {0.1, 429496730},  // 429496729.6 rounded
      {std::ldexp(5.0, -33), 2},
      {std::ldexp(7.0, -33), 4},
      {std::ldexp(-7.0, -33), -4},
      {2147483648.0 - std::ldexp(1.0, -22), SQUAD(9223372036854774784ull)},
      {2147483648.0, MAX_TIME},
      {-2147483648.0, -MAX_TIME},
      {1e300, MAX_TIME},
      {-1e300, -MAX_TIME},
      {dInf, MAX_TIME},
      {-dInf, -MAX_TIME},
      {std::numeric_limits<DOUBLE>::quiet_NaN(), 0},
  };
  for (const CCase& c : acases) {
    EXPECT_EQ(Time::FromSecondsD(c.d).value, c.sqExpected) << c.d;
  }
}

TEST_F(TimeTest, FromMillisecondsScalesIn64BitIntegers) {
  struct CCase {
    SLONG ms;
    SQUAD sqExpected;
  };
  // For 3 ms, 3 * 65536 / 1000 is 196 after truncation, and 196 * 65536 = 12845056. Negative input
  // truncates toward zero, so -1 mirrors 1. The first product needs 64 bits: INT32_MAX * 65536 is
  // about 1.4e14.
  const CCase acases[] = {
      {0, 0},
      {1, 4259840},  // (65536 / 1000) * 65536: the division truncates before the last factor
      {-1, -4259840},
      {3, 12845056},
      {1000, ONE_SECOND},
      {1500, 6442450944},
      {-1500, -6442450944},
      {INT32_MAX, 9223372032507904},
      {INT32_MIN, -9223372036833280},
  };
  for (const CCase& c : acases) {
    EXPECT_EQ(Time::FromMilliseconds(c.ms).value, c.sqExpected) << c.ms;
  }
  // Compiles only while the conversion stays usable in constant expressions.
  static_assert(Time::FromMilliseconds(1000).value == ONE_SECOND);
}

TEST_F(TimeTest, GetSecondsDividesByTwoToThe32) {
  EXPECT_EQ(Time{ONE_SECOND / 2}.GetSeconds(), 0.5f);
  EXPECT_EQ(Time{-ONE_SECOND * 3}.GetSeconds(), -3.0f);
  EXPECT_EQ(Time{1}.GetSecondsD(), std::ldexp(1.0, -32));
  EXPECT_EQ(Time{ONE_SECOND + 1}.GetSeconds(), 1.0f);  // rounded once, to the nearest FLOAT
  // 2^63 - 1 has more significant bits than a FLOAT or a DOUBLE holds, so both results round up to
  // 2^31 exactly.
  EXPECT_EQ(Time{MAX_TIME}.GetSeconds(), 2147483648.0f);
  EXPECT_EQ(Time{MAX_TIME}.GetSecondsD(), 2147483648.0);
  // Round trips where the value is exact.
  for (FLOAT f : {0.25f, -7.75f, 1000.125f}) {
    EXPECT_EQ(Time::FromSeconds(f).GetSeconds(), f);
    EXPECT_EQ(Time::FromSecondsD(f).GetSecondsD(), DOUBLE(f));
  }
}

TEST_F(TimeTest, ArithmeticAndComparisonsAreOnTheSignedValue) {
  Time tmA{ONE_SECOND};
  // A small negative value shows up unsigned arithmetic: compared as unsigned, -5 would be larger
  // than one second.
  const Time tmB{-5};
  EXPECT_EQ((tmA + tmB).value, ONE_SECOND - 5);
  EXPECT_EQ((tmA - tmB).value, ONE_SECOND + 5);
  EXPECT_EQ((-tmA).value, -ONE_SECOND);
  tmA += Time{10};
  EXPECT_EQ(tmA.value, ONE_SECOND + 10);
  tmA -= Time{20};
  EXPECT_EQ(tmA.value, ONE_SECOND - 10);
  EXPECT_TRUE(tmB < tmA);
  EXPECT_TRUE(tmB <= tmB);
  EXPECT_TRUE(tmA > tmB);
  EXPECT_TRUE(tmA >= tmA);
  EXPECT_TRUE(tmA != tmB);
  EXPECT_TRUE(Time{7} == Time{7});
  EXPECT_EQ((-Time::FromSeconds(-1e30f)).value, MAX_TIME);  // saturation keeps negation safe
  EXPECT_EQ(tim_tmQuantum.value, 1);
  EXPECT_EQ(Time{}.value, 0);
}

TEST_F(TimeTest, UptimeAdvancesAndNeverDecreases) {
  const Time tm0 = timUptimeNow();
  EXPECT_GE(tm0.value, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const Time tm1 = timUptimeNow();
  // The bound is 1 ms below the sleep, which leaves room for rounding in the clock's conversion.
  EXPECT_GE((tm1 - tm0).value, Time::FromMilliseconds(4).value);
  Time tmLast = tm1;
  for (INDEX i = 0; i < 10000; i++) {
    const Time tm = timUptimeNow();
    // Neighbouring calls may return the same value, so equality is accepted and only a step back
    // fails.
    ASSERT_GE(tm.value, tmLast.value);
    tmLast = tm;
  }
}

TEST_F(TimeTest, UTCHasTheSecondsInTheHigh32Bits) {
  // Reading the system time before and after brackets the result, so the test holds even when a
  // second passes in between.
  const SQUAD sqBefore = SQUAD(time(nullptr));
  const Time tm = timUTCNow();
  const SQUAD sqAfter = SQUAD(time(nullptr));
  EXPECT_GE(tm.value >> 32, sqBefore);
  EXPECT_LE(tm.value >> 32, sqAfter);
}

TEST_F(TimeTest, ToStringGivesTheDateWithoutZoneConversion) {
  EXPECT_EQ(timToString(Time{0}), "1970-01-01 00:00:00");
  EXPECT_EQ(timToString(Time{SQUAD(1700000000) << 32}), "2023-11-14 22:13:20");
  // One unit short of the next second still prints :20, so the fraction is dropped and not
  // rounded. Below, -1 second lands on the last second of 1969.
  EXPECT_EQ(timToString(Time{(SQUAD(1700000000) << 32) + ONE_SECOND - 1}), "2023-11-14 22:13:20");
  EXPECT_EQ(timToString(Time{-ONE_SECOND}), "1969-12-31 23:59:59");
}

TEST_F(TimeTest, UTCToLocalAddsTheZoneOffset) {
  const char* strOldTZ = getenv("TZ");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string strSaved = strOldTZ != nullptr ? strOldTZ : "";
  setenv("TZ", "XYZ-2", 1);  // POSIX notation: two hours east of UTC
  tzset();
  // Two hours are 7200 seconds, added as 7200 * 2^32 units; the 5 units of fraction pass through
  // unchanged. Each change of TZ needs tzset before it takes effect.
  EXPECT_EQ(timUTCToLocal(Time{5}).value, 5 + 2 * 3600 * ONE_SECOND);
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(timUTCToLocal(Time{ONE_SECOND * 1000}).value, ONE_SECOND * 1000);
  if (strOldTZ != nullptr) {
    setenv("TZ", strSaved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(TimeTest, TicksAdvanceAndFrequencyIsCalibratedOnce) {
  const SQUAD sqFrequency = timGetCPUFrequency();
  EXPECT_GT(sqFrequency, 1000000);  // at least 1 MHz, whichever counter is in use
  // Ticks are turned into seconds with this number, so a second measurement with a slightly
  // different result would make earlier and later intervals disagree.
  EXPECT_EQ(timGetCPUFrequency(), sqFrequency);
  const SQUAD sqTicks0 = timGetTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const SQUAD sqTicks1 = timGetTicks();
  const FLOAT fSeconds = timTicksToFloat(sqTicks1 - sqTicks0);
  EXPECT_GT(fSeconds, 0.015f);
  // The upper bound is far above the 20 ms slept because a busy machine may wake the thread late.
  EXPECT_LT(fSeconds, 5.0f);
}

TEST_F(TimeTest, TestClocksReturnTheInjectedValues) {
  timSetTestClocks(TRUE);
  // Until set, the test clocks start from zero at 1 GHz.
  EXPECT_EQ(timUptimeNow().value, 0);
  EXPECT_EQ(timUTCNow().value, 0);
  EXPECT_EQ(timGetTicks(), 0);
  EXPECT_EQ(timGetCPUFrequency(), 1000000000);

  timSetTestUptime(Time::FromMilliseconds(2000));
  timAdvanceTestUptime(Time::FromMilliseconds(500));
  EXPECT_EQ(timUptimeNow().value, Time::FromMilliseconds(2000).value + Time::FromMilliseconds(500).value);
  // An advance may be negative: this one sets the clock back by a single unit.
  timAdvanceTestUptime(Time{-1});
  EXPECT_EQ(timUptimeNow().value, Time::FromMilliseconds(2000).value + Time::FromMilliseconds(500).value - 1);
  timSetTestUTC(Time{SQUAD(1700000000) << 32});
  EXPECT_EQ(timUTCNow().value >> 32, 1700000000);
  timSetTestTicks(1234567, 1000000);
  EXPECT_EQ(timGetTicks(), 1234567);
  EXPECT_EQ(timGetCPUFrequency(), 1000000);
  // 500000 ticks at the injected 1000000 ticks per second are half a second.
  EXPECT_EQ(timTicksToFloat(500000), 0.5f);
  EXPECT_EQ(timTicksToFloat(1), FLOAT(1.0 / 1000000.0));
  timSetTestTicks(10, 0);
  EXPECT_EQ(timTicksToFloat(10), 0.0f);  // no frequency: a neutral 0 instead of a division by 0

  // Off again: the real clocks answer, and the injected values are kept for the next time.
  timSetTestClocks(FALSE);
  EXPECT_NE(timUTCNow().value >> 32, 1700000000);
  EXPECT_GT(timGetCPUFrequency(), 1000000);
  timSetTestClocks(TRUE);
  EXPECT_EQ(timGetTicks(), 10);
}

TEST_F(TimeTest, ResetTurnsTheTestClocksOff) {
  timSetTestClocks(TRUE);
  timSetTestTicks(42, 7);
  timSetTestUTC(Time{5});
  // Unlike switching the test clocks off, which keeps the injected values, a reset also clears
  // them.
  corResetForTests();
  EXPECT_NE(timGetCPUFrequency(), 7);
  EXPECT_GT(timUTCNow().value >> 32, 1600000000);
  timSetTestClocks(TRUE);
  EXPECT_EQ(timGetTicks(), 0);  // the injected values are cleared too
  EXPECT_EQ(timUTCNow().value, 0);
}

TEST_F(TimeTest, TestClocksAreReadableFromOtherThreads) {
  timSetTestClocks(TRUE);
  timSetTestUptime(Time{77});
  SQUAD sqSeen = 0;
  // The result goes into a plain variable, which is read only after the join.
  std::thread th([&sqSeen] { sqSeen = timUptimeNow().value; });
  th.join();
  EXPECT_EQ(sqSeen, 77);
}

}  // namespace
