// The simulation step's part in the frame benchmark: the sections it switches to, the benchmark
// of a demo started by itself, and the stop of a running benchmark when the world stops.
#include "Core/Time.h"
#include "WorldTestSupport.h"
#include "startup/Benchmark.h"
#include "world/simulation/Simulation.h"

namespace wldtest {
namespace {

class SimulationBenchmarkTest : public CWorldTest {
 protected:
  void SetUp() override {
    CWorldTest::SetUp();
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    m_psim = simAddNewSimulation();
    simSetCurrent(m_psim);
    m_psim->ResetTime();
    m_psim->si_pwoWorld = m_pwo;
  }
  void TearDown() override {
    m_psim->si_pwoWorld = nullptr;
    simSetCurrent(nullptr);
    simRemoveSimulation_t(m_psim);
    mdDelete(CMetaPointer(CSimulation::md_pdtDataType, m_psim));
    CWorldTest::TearDown();
  }
  void Frame(DOUBLE dSeconds) {
    timAdvanceTestUptime(Time::FromSecondsD(dSeconds));
    m_psim->Step();
  }
  CSimulation* m_psim = nullptr;
};

TEST_F(SimulationBenchmarkTest, AStepChargesScriptingThenPhysics) {
  bmkStartBenchmarking(0.0f, 0.0f);
  bmkTick();
  ASSERT_TRUE(bmkIsRunning());
  EXPECT_EQ(bmk_eCurrentTimer, BMT_MSC);
  Frame(0.05);
  EXPECT_EQ(bmk_eCurrentTimer, BMT_PHY);  // not switched back: the host does that
  bmk_bRunning = FALSE;
}

TEST_F(SimulationBenchmarkTest, ADemoPlaybackIsBenchmarkedFromTwoSecondsOnWhenAsked) {
  class CDemo : public CFakeNetwork {
   public:
    BOOL IsDemoPlayback() override { return TRUE; }
  } demo;
  netSetCurrent(&demo);
  Frame(0.05);
  EXPECT_FALSE(bmkIsScheduled());  // not asked
  bmk_bBenchmarkDemos = TRUE;
  Frame(0.05);
  EXPECT_TRUE(bmkIsScheduled());
  EXPECT_EQ(bmk_tmStart, timUptimeNow() + Time::FromSeconds(2.0f));
  EXPECT_EQ(bmk_tmEnd, bmk_tmStart);  // no end of its own
  const Time tmStart = bmk_tmStart;
  Frame(0.05);  // scheduled already: not started again
  EXPECT_EQ(bmk_tmStart, tmStart);
  netSetCurrent(nullptr);
  bmk_bBenchmarkDemos = FALSE;
  Frame(0.05);
}

TEST_F(SimulationBenchmarkTest, StoppingTheWorldEndsARunningBenchmarkWithItsReport) {
  bmkStartBenchmarking(0.0f, 0.0f);
  bmkTick();
  Frame(0.05);
  bmkTick();
  timAdvanceTestUptime(Time::FromSeconds(0.01f));
  const std::vector<std::string> astr = CaptureLines([&] { m_psim->StopWorld(FALSE); });
  EXPECT_FALSE(bmkIsRunning());
  bool bReport = false;
  for (const std::string& str : astr) bReport = bReport || str == "- benchmark results -";
  EXPECT_TRUE(bReport);
}

}  // namespace
}  // namespace wldtest
