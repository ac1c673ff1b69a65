// The frame benchmark over injected clocks: its states, the exact report of controlled frame
// sets, the console's warnings, the running summary, hostile arguments and the frame array.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "startup/Benchmark.h"

using namespace DrovaneEngine;

namespace {

// Drives the frame benchmark with a tick counter and an uptime that are moved by hand, so that
// reports can be compared as exact text. The uptime decides when a run starts and ends, while the
// counter measures the frames and their sections. A start request takes effect only at a later
// bmkTick; after that, each tick closes one frame, and bmkStopBenchmarking ticks the last one
// itself. The benchmark keeps its state in globals, so the fixture resets them around each test.
// Console output is collected between conBeginCapture and Captured.
constexpr SQUAD FREQUENCY = 1000000000;  // ticks are nanoseconds

class CBenchmarkFixture : public ::testing::Test {
 protected:
  // The reset comes first, so that nothing it restores can overwrite the clocks set below. Uptime
  // begins at one second because Time{0} in bmk_tmStart stands for no run, and a start at uptime
  // zero would look the same.
  void SetUp() override {
    corResetForTests();
    timSetTestClocks(TRUE);
    m_tmUptime = Time::FromSeconds(1.0f);
    timSetTestUptime(m_tmUptime);
    timSetTestTicks(m_sqTicks, FREQUENCY);
  }
  void TearDown() override { corResetForTests(); }

  // Real time passes: the counter and the uptime move together.
  void Spend(DOUBLE dSeconds) {
    // Rounding to the nearest tick keeps a binary fraction such as 0.05 from losing a tick: it
    // gives exactly 50000000.
    m_sqTicks += SQUAD(std::llround(dSeconds * DOUBLE(FREQUENCY)));
    timSetTestTicks(m_sqTicks, FREQUENCY);
    m_tmUptime += Time::FromSecondsD(dSeconds);
    timSetTestUptime(m_tmUptime);
  }
  // One frame as the host runs it: its time in each section (msc, AI, phy, sfx, gfx, in that
  // order), back to msc, and the tick. Without bTick the frame's work is done but not ticked.
  void Frame(DOUBLE dMsc, DOUBLE dAI, DOUBLE dPhy, DOUBLE dSfx, DOUBLE dGfx, bool bTick = true) {
    // The section is switched before its time passes, since time counts for the section that is
    // current while the clock moves. The last switch closes the gfx section before the tick.
    bmkChangeTimer(BMT_MSC);
    Spend(dMsc);
    bmkChangeTimer(BMT_AI);
    Spend(dAI);
    bmkChangeTimer(BMT_PHY);
    Spend(dPhy);
    bmkChangeTimer(BMT_SFX);
    Spend(dSfx);
    bmkChangeTimer(BMT_GFX);
    Spend(dGfx);
    bmkChangeTimer(BMT_MSC);
    // A frame meant to be closed by bmkStopBenchmarking must stay unticked here, or the stop would
    // add one more frame to the count.
    if (bTick) bmkTick();
  }
  // Starts a run without an end at once (at this tick).
  void StartNow() {
    // No delay makes the run due at once, and a duration of zero means no end. The tick is still
    // needed, as the request alone starts nothing.
    bmkStartBenchmarking(0.0f, 0.0f);
    bmkTick();
    ASSERT_TRUE(bmkIsRunning());
  }

  SQUAD m_sqTicks = 5000;
  Time m_tmUptime{0};
};

// Ends the capture that conBeginCapture opened, so the two must be paired even where the text is
// not used. Each line gets a newline, which is why the expected texts end with one.
std::string Captured() {
  CStringArray astr = conEndCapture();
  std::string str;
  for (INDEX i = 0; i < astr.Count(); i++) {
    str += astr[i].c_str();
    str += "\n";
  }
  return str;
}

class FrameBenchmarkStateTest : public CBenchmarkFixture {};

TEST_F(FrameBenchmarkStateTest, AScheduledRunStartsAtItsTimeAndEndsWithOneReport) {
  EXPECT_FALSE(bmkIsScheduled());
  // Uptime is 1.0 here, so the run is due at 2.0 and ends at 4.0. The first tick below comes at
  // 1.5, too early.
  bmkStartBenchmarking(1.0f, 2.0f);
  EXPECT_TRUE(bmkIsScheduled());
  EXPECT_FALSE(bmkIsRunning());
  Spend(0.5);
  bmkTick();
  EXPECT_FALSE(bmkIsRunning());
  Spend(0.5);
  bmkTick();  // uptime 2.0: the start
  EXPECT_TRUE(bmkIsRunning());
  EXPECT_FALSE(bmkIsScheduled());
  conBeginCapture();
  INDEX ctFrames = 0;
  // The limit keeps a run that fails to end from looping forever.
  while (bmkIsRunning() && ctFrames < 1000) {
    Frame(0.05, 0, 0, 0, 0);
    ctFrames++;
  }
  const std::string str = Captured();
  EXPECT_FALSE(bmkIsRunning());
  EXPECT_FALSE(bmkIsScheduled());
  EXPECT_EQ(ctFrames, 40);  // 2 seconds of 50 ms frames
  EXPECT_EQ(bmk_afFrameTimes.Count(), 40);
  // Counts each occurrence of the title, because a single find could not tell one report from two.
  size_t ctReports = 0;
  for (size_t i = str.find("- benchmark results -"); i != std::string::npos;
       i = str.find("- benchmark results -", i + 1)) {
    ctReports++;
  }
  EXPECT_EQ(ctReports, 1u) << str;
  EXPECT_NE(str.find(" Duration: 2.0 seconds (40 frames)"), std::string::npos) << str;
}

TEST_F(FrameBenchmarkStateTest, ARunWithoutDurationGoesOnUntilStopped) {
  StartNow();
  for (INDEX i = 0; i < 300; i++) Frame(0.1, 0, 0, 0, 0);
  EXPECT_TRUE(bmkIsRunning());
  Frame(0.1, 0, 0, 0, 0, false);
  conBeginCapture();
  bmkStopBenchmarking();  // ticks the last frame
  const std::string str = Captured();
  EXPECT_FALSE(bmkIsRunning());
  // 300 ticked frames and the one that the stop ticks.
  EXPECT_NE(str.find("(301 frames)"), std::string::npos) << str;
  EXPECT_EQ(bmk_tmStart, Time{0});
}

TEST_F(FrameBenchmarkStateTest, SectionsAreOnlySwitchedWhileRunning) {
  bmkChangeTimer(BMT_GFX);
  EXPECT_EQ(bmk_eCurrentTimer, BMT_MSC);
  StartNow();
  bmkChangeTimer(BMT_PHY);
  EXPECT_EQ(bmk_eCurrentTimer, BMT_PHY);
  // A value outside the sections is ignored and the current one stays.
  bmkChangeTimer(BmkTimer(7));  // no such section
  EXPECT_EQ(bmk_eCurrentTimer, BMT_PHY);
}

TEST_F(FrameBenchmarkStateTest, TheFrameArrayIsReservedAndGrowsInSteps) {
  StartNow();
  EXPECT_GE(bmk_afFrameTimes.sa_ctAllocated, 4096);
  EXPECT_EQ(bmk_afFrameTimes.sa_ctAllocationStep, 2048);
  const INDEX ctAllocated = bmk_afFrameTimes.sa_ctAllocated;
  // Growing would move the storage, so an unchanged address shows that no allocation took place.
  const FLOAT* pfStorage = bmk_afFrameTimes.sa_Array;
  // The tick that started the run recorded no frame, so this many ticks fill the reservation
  // exactly and the next one makes it grow by one step.
  for (INDEX i = 0; i < ctAllocated; i++) bmkTick();
  EXPECT_EQ(bmk_afFrameTimes.sa_Array, pfStorage);  // no allocation inside the reservation
  bmkTick();
  EXPECT_EQ(bmk_afFrameTimes.sa_ctAllocated, ctAllocated + 2048);
}

class FrameBenchmarkReportTest : public CBenchmarkFixture {};

TEST_F(FrameBenchmarkReportTest, ControlledFrameSetsGiveTheirExactReports) {
  struct Frames {
    INDEX ct;
    DOUBLE adSections[5];  // msc, AI, phy, sfx, gfx
  };
  struct Case {
    const char* strName;
    std::vector<Frames> aFrames;
    const char* strReport;
  };
  // In the first case nine frames of 10 ms and one of 100 ms last 0.19 s: 10 / 0.19 = 52.6 FPS,
  // and 100.0 without the slow frame. In the last, 19 * 10 + 40 = 230 ms for 20 frames gives 87.0
  // FPS. Frames of zero length show 0 FPS but count in the band above 60.
  const Case acase[] = {
      {"one slow frame is a low, bands at 0 % are left out",
       {{9, {0.005, 0.0025, 0.0025, 0, 0}}, {1, {0.05, 0.025, 0.025, 0, 0}}},
       "\n- benchmark results -\n\n"
       " Duration: 0.2 seconds (10 frames)\n"
       "  Average: 52.6 FPS (100.0 w/o peaks)\n"
       "   Spikes: 100.0 max, 10.0 min\n"
       " Sections: AI=25%, phy=25%, sfx=0%, gfx=0%, msc=50%\n"
       "     Lows: 1 in 0.1 seconds (10.0 FPS)\n"
       " < 15 FPS: 10%\n"
       " > 60 FPS: 90%\n"},
      {"one fast frame is a high",
       {{9, {0.02, 0, 0, 0, 0}}, {1, {0.002, 0, 0, 0, 0}}},
       "\n- benchmark results -\n\n"
       " Duration: 0.2 seconds (10 frames)\n"
       "  Average: 54.9 FPS (50.0 w/o peaks)\n"
       "   Spikes: 500.0 max, 50.0 min\n"
       " Sections: AI=0%, phy=0%, sfx=0%, gfx=0%, msc=100%\n"
       "    Highs: 1 in 0.0 seconds (500.0 FPS)\n"
       "30-60 FPS: 90%\n"
       " > 60 FPS: 10%\n"},
      {"equal frames have no peak-free frame: the average stands for it",
       {{4, {0, 0, 0, 0, 0.03125}}},
       "\n- benchmark results -\n\n"
       " Duration: 0.1 seconds (4 frames)\n"
       "  Average: 32.0 FPS (32.0 w/o peaks)\n"
       "   Spikes: 32.0 max, 32.0 min\n"
       " Sections: AI=0%, phy=0%, sfx=0%, gfx=100%, msc=0%\n"
       "30-60 FPS: 100%\n"},
      {"frames of zero ticks report 0 FPS",
       {{3, {0, 0, 0, 0, 0}}},
       "\n- benchmark results -\n\n"
       " Duration: 0.0 seconds (3 frames)\n"
       "  Average: 0.0 FPS (0.0 w/o peaks)\n"
       "   Spikes: 0.0 max, 0.0 min\n"
       " Sections: AI=0%, phy=0%, sfx=0%, gfx=0%, msc=0%\n"
       " > 60 FPS: 100%\n"},
      {"bands of one frame in twenty show 5 % with two places",
       {{19, {0.01, 0, 0, 0, 0}}, {1, {0.04, 0, 0, 0, 0}}},
       "\n- benchmark results -\n\n"
       " Duration: 0.2 seconds (20 frames)\n"
       "  Average: 87.0 FPS (100.0 w/o peaks)\n"
       "   Spikes: 100.0 max, 25.0 min\n"
       " Sections: AI=0%, phy=0%, sfx=0%, gfx=0%, msc=100%\n"
       "     Lows: 1 in 0.0 seconds (25.0 FPS)\n"
       "15-30 FPS:  5%\n"
       " > 60 FPS: 95%\n"},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    StartNow();
    // Counts over all groups of the case, so that only its very last frame is left for the stop to
    // tick.
    INDEX ctLeft = 0;
    for (const Frames& f : c.aFrames) ctLeft += f.ct;
    for (const Frames& f : c.aFrames) {
      for (INDEX i = 0; i < f.ct; i++) {
        const bool bLast = --ctLeft == 0;
        Frame(f.adSections[0], f.adSections[1], f.adSections[2], f.adSections[3], f.adSections[4], !bLast);
      }
    }
    // The stop ends a run once a millisecond of uptime has passed since its start, also when
    // the counter stood still.
    m_tmUptime += Time::FromSeconds(0.01f);
    timSetTestUptime(m_tmUptime);
    conBeginCapture();
    bmkStopBenchmarking();
    conEndCapture();
    // bmkReport gives the full report only after the run has ended; during a run it returns the
    // short summary.
    ASSERT_FALSE(bmkIsRunning());
    EXPECT_EQ(std::string(bmkReport().c_str()), c.strReport);
  }
}

TEST_F(FrameBenchmarkReportTest, TheConsoleWarnsBeforeDuringAndOnASecondStart) {
  conBeginCapture();
  bmkResults();
  EXPECT_EQ(Captured(), "Benchmark hasn't been run yet.\n");
  StartNow();
  Frame(0.01, 0, 0, 0, 0);
  conBeginCapture();
  bmkResults();
  // The second start is refused with a warning and leaves the current run as it was.
  bmkStartBenchmarking(5.0f, 5.0f);
  EXPECT_EQ(Captured(),
            "Cannot report results while benchmark is still running.\n"
            "Benchmark is already running.\n");
  EXPECT_TRUE(bmkIsRunning());
  // The last run's report stays until the next start.
  Frame(0.01, 0, 0, 0, 0, false);
  conBeginCapture();
  bmkStopBenchmarking();
  const std::string strEnd = Captured();
  conBeginCapture();
  bmkResults();
  // bmkResults repeats exactly what the stop printed.
  EXPECT_EQ(Captured(), strEnd);
  EXPECT_NE(strEnd.find("(2 frames)"), std::string::npos) << strEnd;
}

TEST_F(FrameBenchmarkReportTest, StopWithNothingScheduledOnlyMovesTheEnd) {
  conBeginCapture();
  bmkStopBenchmarking();
  EXPECT_EQ(Captured(), "");
  EXPECT_EQ(bmk_tmStart, Time{0});
  // The stop puts the end a millisecond after the start, and the start is still Time{0} here.
  EXPECT_EQ(bmk_tmEnd, Time::FromSeconds(0.001f));
  EXPECT_FALSE(bmkIsRunning());
  EXPECT_EQ(bmk_afFrameTimes.Count(), 0);
}

TEST_F(FrameBenchmarkReportTest, TheRunningSummaryFollowsTheOnScreenSetting) {
  StartNow();
  // Each frame lasts 31.25 ms, which is 32 FPS, a quarter of it in AI and the rest in gfx.
  for (INDEX i = 0; i < 4; i++) Frame(0, 0.03125 / 4, 0, 0, 0.03125 * 3 / 4);
  EXPECT_EQ(std::string(bmkReport().c_str()), "FPS: 32\n AI: 25%\nPhy:  0%\nSfx:  0%\nGfx: 75%\nmsc:  0%\n");
  // The setting hides only the running summary; the full report still appears after the stop, as
  // the last check shows.
  bmk_bOnScreenReport = FALSE;
  EXPECT_EQ(std::string(bmkReport().c_str()), "");
  Frame(0, 0.03125 / 4, 0, 0, 0.03125 * 3 / 4, false);
  conBeginCapture();
  bmkStopBenchmarking();
  Captured();
  EXPECT_NE(std::string(bmkReport().c_str()).find(" Sections: AI=25%, phy=0%, sfx=0%, gfx=75%, msc=0%\n"),
            std::string::npos);
}

TEST_F(FrameBenchmarkReportTest, HostileSecondsNeverLeaveTheClocksRange) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  struct Case {
    FLOAT fStart, fDuration;
    bool bScheduled;  // a start after now
  };
  // NaN and negative starts count as now, so nothing is left scheduled for later, while infinite
  // and huge starts remain in the future whatever the duration is.
  const Case acase[] = {
      {fNaN, fNaN, false},    {fInf, fInf, true},   {-fInf, fInf, false},     {1e30f, -1e30f, true},
      {-1e30f, 1e30f, false}, {fNaN, 1e30f, false}, {3.0e38f, 3.0e38f, true},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(testing::Message() << c.fStart << ", " << c.fDuration);
    bmkStartBenchmarking(c.fStart, c.fDuration);
    EXPECT_EQ(bmkIsScheduled(), c.bScheduled);
    EXPECT_FALSE(bmkIsRunning());
    // The first tick starts a run that is due, and the second gives it a frame. A run set for the
    // far future stays idle through both.
    Frame(0.01, 0, 0, 0, 0);
    Frame(0.01, 0, 0, 0, 0);
    conBeginCapture();
    bmkStopBenchmarking();
    bmkResults();
    Captured();
    // A run that started goes on (a stop ends it a millisecond after its start).
    if (bmkIsRunning()) {
      Frame(0.01, 0, 0, 0, 0, false);
      conBeginCapture();
      bmkStopBenchmarking();
      Captured();
    }
    EXPECT_FALSE(bmkIsRunning());
    // Clears what a start in the far future may leave behind, so that the next case begins with
    // nothing scheduled.
    bmk_tmStart = Time{0};
    bmk_tmEnd = Time{0};
  }
}

}  // namespace
