// The frame benchmark: a run of frames scheduled on the uptime clock, timed per section of work
// with the time-stamp counter, its console commands and its text report.
#pragma once

#include "Core/Containers.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CDrawPort;  // graphics/GfxBackEnd.h

// The sections a frame's time is divided into; the values index the tick arrays.
enum BmkTimer : INDEX {
  BMT_MSC = 0,
  BMT_AI = 1,
  BMT_PHY = 2,
  BMT_SFX = 3,
  BMT_GFX = 4,
};
constexpr INDEX BMT_COUNT = 5;

// Settings.
extern BOOL bmk_bOnScreenReport;  // the running report holds the on-screen summary; default TRUE
extern BOOL bmk_bBenchmarkDemos;  // the simulation benchmarks every demo played back; FALSE

// The benchmark's state. A section's entry holds elapsed ticks while the section is closed:
// entering subtracts the counter's reading, leaving adds it.
extern BOOL bmk_bRunning;
extern BmkTimer bmk_eCurrentTimer;
extern SQUAD bmk_asqFrameTicks[BMT_COUNT];         // ticks of the frame being recorded
extern SQUAD bmk_asqTotalTicks[BMT_COUNT];         // ticks of the whole run
extern SQUAD bmk_sqRunTicks;                       // ticks from the run's first tick to its last
extern Time bmk_tmStart;                           // uptime the scheduled run starts at; 0 = none
extern Time bmk_tmEnd;                             // uptime it ends at; not after bmk_tmStart = no end
extern CStaticStackArray<FLOAT> bmk_afFrameTimes;  // seconds of each recorded frame

// Console commands. A run starts tmStartIn seconds from now and lasts tmDuration seconds (0 or
// less: until bmkStopBenchmarking).
void bmkStartBenchmarking(FLOAT tmStartIn, FLOAT tmDuration);
void bmkStopBenchmarking();
void bmkResults();

// The host's calls: one tick per frame, and the switch of the section being charged.
void bmkTick();
void bmkChangeTimer(BmkTimer eTimer);
// The summary while running (empty when bmk_bOnScreenReport is off), the results table after a
// run, "" before any frame was recorded.
CString bmkReport();
// Draws the running summary into the draw port (defined with the graphics layer's displays).
void bmkShowProgress(CDrawPort* pdp);
BOOL bmkIsRunning();
BOOL bmkIsScheduled();

}  // namespace DrovaneEngine
