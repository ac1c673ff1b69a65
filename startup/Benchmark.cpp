// The frame benchmark: scheduling on the uptime clock, per-section tick counting, the report
// and the console commands.
#include "startup/Benchmark.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/MetaData.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "startup/NativeCall.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {

// Measures how long frames take and how that time is split between sections of work.
// bmkStartBenchmarking only stores a start and an end time and empties the counters; bmkTick opens
// the run once the start has come, closes one frame on each later call, and finally ends the run
// and prints the report. Between ticks, bmkChangeTimer moves the charge from one section to
// another. bmkReport works from the totals of finished frames, so it can be called in the middle
// of a run as well as after it.
BOOL bmk_bOnScreenReport = TRUE;
BOOL bmk_bBenchmarkDemos = FALSE;

BOOL bmk_bRunning = FALSE;
BmkTimer bmk_eCurrentTimer = BMT_MSC;
SQUAD bmk_asqFrameTicks[BMT_COUNT] = {};
SQUAD bmk_asqTotalTicks[BMT_COUNT] = {};
SQUAD bmk_sqRunTicks = 0;
Time bmk_tmStart{0};
Time bmk_tmEnd{0};
CStaticStackArray<FLOAT> bmk_afFrameTimes;

namespace {

constexpr INDEX BMK_RESERVED_FRAMES = 4096;
constexpr INDEX BMK_GROWTH_STEP = 2048;
// Seconds beyond this are taken as this (about 31 years), so that the uptime plus a start and a
// duration stays inside the range of Time.
constexpr FLOAT BMK_MAX_SECONDS = 1.0e9f;

// Puts settings, counters and schedule back to their initial values. The allocation step is set
// too, because a run leaves it at BMK_GROWTH_STEP.
CResetHook _rhBenchmark([] {
  bmk_bOnScreenReport = TRUE;
  bmk_bBenchmarkDemos = FALSE;
  bmk_bRunning = FALSE;
  bmk_eCurrentTimer = BMT_MSC;
  for (INDEX i = 0; i < BMT_COUNT; i++) {
    bmk_asqFrameTicks[i] = 0;
    bmk_asqTotalTicks[i] = 0;
  }
  bmk_sqRunTicks = 0;
  bmk_tmStart = Time{0};
  bmk_tmEnd = Time{0};
  bmk_afFrameTimes.Clear();
  bmk_afFrameTimes.SetAllocationStep(16);
});

// Seconds from the console as a Time: NaN counts as 0 and magnitudes are capped, so the sums
// below never leave the range of Time.
Time SecondsToTime(FLOAT fSeconds) {
  // NaN is the only value that differs from itself. It would pass both caps below, since
  // comparisons with it are false.
  if (!(fSeconds == fSeconds)) fSeconds = 0.0f;
  if (fSeconds > BMK_MAX_SECONDS) fSeconds = BMK_MAX_SECONDS;
  if (fSeconds < -BMK_MAX_SECONDS) fSeconds = -BMK_MAX_SECONDS;
  return Time::FromSeconds(fSeconds);
}

// A rate of ct events in fSeconds; 0 when the time is not positive (an empty or zero-tick set
// of frames), so no infinity or NaN reaches a report or an INDEX.
FLOAT Rate(FLOAT ct, FLOAT fSeconds) { return fSeconds > 0.0f ? ct / fSeconds : 0.0f; }

// Truncation toward zero into an INDEX; NaN gives 0 and out-of-range values the nearest bound.
INDEX ToIndex(FLOAT f) {
  if (!(f == f)) return 0;
  // The largest FLOAT below 2^31. The cast at the end is undefined for values outside the range of
  // INDEX, so they have to be caught first.
  if (f >= 2147483520.0f) return 2147483647;
  if (f <= -2147483648.0f) return -2147483647 - 1;
  return INDEX(f);
}

// Halves round up: 12.4 gives 12 and 33.5 gives 34.
INDEX RoundedPercent(FLOAT f) { return ToIndex(std::floor(f + 0.5f)); }

}  // namespace

// With an uptime of 100 s, a start of 5 and a duration of 10 give a run from 105 to 115. A run
// that is still waiting for its start is replaced, and the frames of an earlier run are dropped.
void bmkStartBenchmarking(FLOAT tmStartIn, FLOAT tmDuration) {
  if (bmk_bRunning) {
    conWarningF("Benchmark is already running.\n");
    return;
  }
  bmk_tmStart = timUptimeNow() + SecondsToTime(tmStartIn);
  bmk_tmEnd = bmk_tmStart + SecondsToTime(tmDuration);
  for (INDEX i = 0; i < BMT_COUNT; i++) {
    bmk_asqFrameTicks[i] = 0;
    bmk_asqTotalTicks[i] = 0;
  }
  bmk_afFrameTimes.PopAll();
  if (bmk_afFrameTimes.sa_ctAllocated < BMK_RESERVED_FRAMES) {
    // Reserve rounds up to a multiple of the step in force.
    bmk_afFrameTimes.Reserve(BMK_RESERVED_FRAMES);
  }
  // Set after the reservation: beyond the reserved frames the array grows in large steps, so a
  // push seldom has to reallocate while frames are being timed.
  bmk_afFrameTimes.SetAllocationStep(BMK_GROWTH_STEP);
  bmk_eCurrentTimer = BMT_MSC;
  bmk_sqRunTicks = 0;
  bmk_bRunning = FALSE;
}

void bmkStopBenchmarking() {
  // The end must lie after the start, because bmkTick takes any other end as "no end". A running
  // benchmark then finishes in the tick below, or in a later one if it is less than a millisecond
  // old.
  bmk_tmEnd = bmk_tmStart + SecondsToTime(0.001f);
  bmkTick();
}

void bmkTick() {
  const Time tmNow = timUptimeNow();
  if (bmk_bRunning) {
    // Closes the open section so that its entry holds elapsed ticks: opened at 1000 and closed at
    // 1500, it goes from -1000 to 500. The entries can be summed only after this.
    bmk_asqFrameTicks[bmk_eCurrentTimer] += timGetTicks();
    FLOAT& fFrame = bmk_afFrameTimes.Push();
    SQUAD sqFrame = 0;
    for (INDEX i = 0; i < BMT_COUNT; i++) {
      bmk_asqTotalTicks[i] += bmk_asqFrameTicks[i];
      sqFrame += bmk_asqFrameTicks[i];
      bmk_asqFrameTicks[i] = 0;
    }
    fFrame = timTicksToFloat(sqFrame);
    // Tested after the frame is stored, so the frame that crosses the end time still counts.
    if (bmk_tmEnd > bmk_tmStart && tmNow >= bmk_tmEnd) {
      bmk_sqRunTicks += timGetTicks();
      // Cleared before the report, which bmkResults refuses while a run is on. The zero start time
      // keeps the next tick from opening the run again.
      bmk_bRunning = FALSE;
      bmk_tmStart = Time{0};
      bmk_tmEnd = Time{0};
      bmkResults();
      return;
    }
    // The same section stays open across the frame boundary, and its new entry starts from this
    // reading.
    bmk_asqFrameTicks[bmk_eCurrentTimer] -= timGetTicks();
    return;
  }
  // This tick only opens the run; the first frame is recorded by the next one.
  if (bmk_tmStart > Time{0} && tmNow >= bmk_tmStart) {
    bmk_bRunning = TRUE;
    bmk_sqRunTicks -= timGetTicks();
    bmk_asqFrameTicks[bmk_eCurrentTimer] -= timGetTicks();
  }
}

void bmkChangeTimer(BmkTimer eTimer) {
  // The range check protects the tick arrays, which the value indexes directly.
  if (!bmk_bRunning || eTimer == bmk_eCurrentTimer || INDEX(eTimer) < 0 || INDEX(eTimer) >= BMT_COUNT) {
    return;
  }
  bmk_asqFrameTicks[bmk_eCurrentTimer] += timGetTicks();
  bmk_asqFrameTicks[eTimer] -= timGetTicks();
  bmk_eCurrentTimer = eTimer;
}

CString bmkReport() {
  const INDEX ctFrames = bmk_afFrameTimes.Count();
  if (ctFrames < 1) {
    return "";
  }
  const FLOAT f1oN = 1.0f / FLOAT(ctFrames);
  FLOAT afAverage[BMT_COUNT];
  FLOAT fT = 0.0f;
  for (INDEX i = 0; i < BMT_COUNT; i++) {
    // Average seconds per frame in each section; their sum fT is the average frame time. With 10
    // ms of AI in a 20 ms frame the rate is 50 and the AI share 100 * 50 * 0.01 = 50%.
    afAverage[i] = timTicksToFloat(bmk_asqTotalTicks[i]) * f1oN;
    fT += afAverage[i];
  }
  const FLOAT fFPS = Rate(1.0f, fT);
  INDEX aiPercent[BMT_COUNT];
  for (INDEX i = 0; i < BMT_COUNT; i++) {
    aiPercent[i] = RoundedPercent(100.0f * fFPS * afAverage[i]);
  }

  if (bmk_bRunning) {
    if (!bmk_bOnScreenReport) {
      return "";
    }
    return strPrintF("FPS: %1\n AI: %2%%\nPhy: %3%%\nSfx: %4%%\nGfx: %5%%\nmsc: %6%%\n", ToIndex(fFPS),
                     strArg(aiPercent[BMT_AI], "2"), strArg(aiPercent[BMT_PHY], "2"),
                     strArg(aiPercent[BMT_SFX], "2"), strArg(aiPercent[BMT_GFX], "2"),
                     strArg(aiPercent[BMT_MSC], "2"));
  }

  const FLOAT fDuration = timTicksToFloat(bmk_sqRunTicks);
  FLOAT fSquares = 0.0f;
  FLOAT fShortest = 3.0e38f, fLongest = -3.0e38f;
  for (INDEX i = 0; i < ctFrames; i++) {
    const FLOAT t = bmk_afFrameTimes[i];
    fSquares += (t - fT) * (t - fT);
    if (t < fShortest) fShortest = t;
    if (t > fLongest) fLongest = t;
  }
  // For frames of 10, 10, 10 and 50 ms the average is 20 ms and the deviation about 17.3 ms. The
  // 50 ms frame is a low, and the other three give a peak-free rate of 100 FPS against an average
  // of 50.
  const FLOAT fSD = std::sqrt(fSquares * f1oN);
  INDEX ctHighs = 0, ctLows = 0, ctPeakFree = 0;
  FLOAT fHighs = 0.0f, fLows = 0.0f, fPeakFree = 0.0f;
  INDEX ctBelow15 = 0, ct15to30 = 0, ct30to60 = 0;
  for (INDEX i = 0; i < ctFrames; i++) {
    const FLOAT t = bmk_afFrameTimes[i];
    // Highs and lows refer to the frame rate, so short frames are the highs.
    if (t < fT - fSD) {
      ctHighs++;
      fHighs += t;
    } else if (t > fT + fSD) {
      ctLows++;
      fLows += t;
    } else if (t > fT - 2.0f * fSD && t < fT + 2.0f * fSD) {
      ctPeakFree++;
      fPeakFree += t;
    }
    // The limits are 1/15, 1/30 and 1/60 s cut slightly short, so a frame of exactly 1/60 s falls
    // into the 30-60 band. They must be tested from the longest down.
    if (t > 0.06666f) {
      ctBelow15++;
    } else if (t > 0.03333f) {
      ct15to30++;
    } else if (t > 0.01666f) {
      ct30to60++;
    }
  }
  const INDEX ctAbove60 = ctFrames - ctBelow15 - ct15to30 - ct30to60;
  const FLOAT f100oN = 100.0f / FLOAT(ctFrames);
  // With every frame equal to the average none is peak-free: the average stands for the rate.
  const FLOAT fPeakFreeFPS = ctPeakFree > 0 ? Rate(FLOAT(ctPeakFree), fPeakFree) : fFPS;

  CString str = "\n- benchmark results -\n\n";
  str += strPrintF(" Duration: %1 seconds (%2 frames)\n", strArg(DOUBLE(fDuration), ".1"), ctFrames);
  str += strPrintF("  Average: %1 FPS (%2 w/o peaks)\n", strArg(DOUBLE(fFPS), ".1"),
                   strArg(DOUBLE(fPeakFreeFPS), ".1"));
  str += strPrintF("   Spikes: %1 max, %2 min\n", strArg(DOUBLE(Rate(1.0f, fShortest)), ".1"),
                   strArg(DOUBLE(Rate(1.0f, fLongest)), ".1"));
  str += strPrintF(" Sections: AI=%1%%, phy=%2%%, sfx=%3%%, gfx=%4%%, msc=%5%%\n", aiPercent[BMT_AI],
                   aiPercent[BMT_PHY], aiPercent[BMT_SFX], aiPercent[BMT_GFX], aiPercent[BMT_MSC]);
  if (ctHighs >= 1) {
    str += strPrintF("    Highs: %1 in %2 seconds (%3 FPS)\n", ctHighs, strArg(DOUBLE(fHighs), ".1"),
                     strArg(DOUBLE(Rate(FLOAT(ctHighs), fHighs)), ".1"));
  }
  if (ctLows >= 1) {
    str += strPrintF("     Lows: %1 in %2 seconds (%3 FPS)\n", ctLows, strArg(DOUBLE(fLows), ".1"),
                     strArg(DOUBLE(Rate(FLOAT(ctLows), fLows)), ".1"));
  }
  const struct {
    const char* strFormat;
    INDEX ct;
  } abands[] = {{" < 15 FPS: %1%%\n", ctBelow15},
                {"15-30 FPS: %1%%\n", ct15to30},
                {"30-60 FPS: %1%%\n", ct30to60},
                {" > 60 FPS: %1%%\n", ctAbove60}};
  for (const auto& band : abands) {
    const INDEX iPercent = RoundedPercent(FLOAT(band.ct) * f100oN);
    // A band that rounds to 0% is left out, such as 1 frame in 300.
    if (iPercent > 0) {
      str += strPrintF(band.strFormat, strArg(iPercent, "2"));
    }
  }
  return str;
}

void bmkResults() {
  if (bmk_bRunning) {
    conWarningF("Cannot report results while benchmark is still running.\n");
    return;
  }
  const CString strReport = bmkReport();
  if (strReport.Length() == 0) {
    conWarningF("Benchmark hasn't been run yet.\n");
  } else {
    conInfoF("%1\n", strReport);
  }
}

BOOL bmkIsRunning() { return bmk_bRunning; }

// True only while the start lies ahead; it turns false once the start time is reached.
BOOL bmkIsScheduled() { return bmk_tmStart > timUptimeNow(); }

void mdDeclareBenchmark() {
  MD_SETTING(bmk_bOnScreenReport, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(bmk_bBenchmarkDemos, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_FUNCTION(bmkStartBenchmarking, "void", {{"FLOAT", "tmStartIn"}, {"FLOAT", "tmDuration"}}, 0, DIF_CONSOLE,
              "", vmNativeStubAddress<&bmkStartBenchmarking>());
  MD_FUNCTION(bmkStopBenchmarking, "void", {}, 0, DIF_CONSOLE, "",
              reinterpret_cast<void*>(&bmkStopBenchmarking));
  MD_FUNCTION(bmkResults, "void", {}, 0, DIF_CONSOLE, "", reinterpret_cast<void*>(&bmkResults));
}

}  // namespace DrovaneEngine
