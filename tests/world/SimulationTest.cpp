// The simulation's step under a fake uptime clock: step limits, the sync rate, the real-time
// factor, long and tiny frames, pause; the forwarders without a simulation; the list.
#include <algorithm>
#include <functional>

#include "Core/Time.h"
#include "WorldTestSupport.h"
#include "network/LocalInterface.h"
#include "world/simulation/Simulation.h"

namespace wldtest {
namespace {

class SimulationTest : public CWorldTest {
 protected:
  void SetUp() override {
    CWorldTest::SetUp();
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    m_psim = simAddNewSimulation();
    simSetCurrent(m_psim);
    m_psim->ResetTime();
    m_psim->si_pwoWorld = m_pwo;  // a running world: no change pending
  }
  void TearDown() override {
    simSetCurrent(nullptr);
    simRemoveSimulation_t(m_psim);
    mdDelete(CMetaPointer(CSimulation::md_pdtDataType, m_psim));
    CWorldTest::TearDown();
  }
  // One host frame of that much real time; the length of the step it took (0 for none).
  FLOAT Frame(DOUBLE dSeconds) {
    timAdvanceTestUptime(Time::FromSecondsD(dSeconds));
    const Time tmBefore = m_psim->Now();
    m_psim->Step();
    return FLOAT((m_psim->Now() - tmBefore).GetSecondsD());
  }
  CSimulation* m_psim = nullptr;
};

TEST_F(SimulationTest, StepLimitsAreBroughtIntoRangeAtTheNextStep) {
  const struct {
    FLOAT fMin, fMax, fMinAfter, fMaxAfter;
  } acase[] = {{0.0f, 0.1f, 0.001f, 0.1f},
               {1.0f, 0.05f, 0.1f, 0.1f},
               {0.02f, 0.01f, 0.02f, 0.02f},
               {0.01f, 5.0f, 0.01f, 0.1f},
               {-3.0f, 0.0f, 0.001f, 0.001f}};
  for (const auto& c : acase) {
    sim_fStepMin = c.fMin;
    sim_fStepMax = c.fMax;
    Frame(0.05);
    EXPECT_FLOAT_EQ(sim_fStepMin, c.fMinAfter) << c.fMin << " " << c.fMax;
    EXPECT_FLOAT_EQ(sim_fStepMax, c.fMaxAfter) << c.fMin << " " << c.fMax;
  }
}

TEST_F(SimulationTest, SyncRateAdvancesAFixedAmountPerCallWhateverTheRealTime) {
  sim_fSyncRate = 50;
  for (DOUBLE dReal : {0.0, 0.001, 0.3, 2.0}) {
    EXPECT_NEAR(Frame(dReal), 0.02f, 1e-6f) << dReal;
    EXPECT_NEAR(m_psim->GetStep(), 0.02f, 1e-6f);
  }
  EXPECT_NEAR(m_psim->Now().GetSecondsD(), 0.08, 1e-5);
  EXPECT_EQ(m_psim->si_ctSteps, 4);
}

TEST_F(SimulationTest, RealTimeFramesGiveStepsBoundedAbove) {
  EXPECT_NEAR(Frame(0.016), 0.016f, 1e-6f);
  // A long frame takes one step of the maximum; the rest is dropped, not caught up later.
  EXPECT_NEAR(Frame(0.5), 0.1f, 1e-6f);
  EXPECT_EQ(m_psim->si_tmCursor, m_psim->si_tmNow);
  EXPECT_NEAR(Frame(0.01), 0.01f, 1e-6f);
  // A jump of the real clock past the cap adds 10000 s to the cursor, of which one step is taken.
  timAdvanceTestUptime(Time::FromSecondsD(50000.0));
  const Time tmBefore = m_psim->si_tmCursor;
  m_psim->AdvanceCursorTime();
  EXPECT_NEAR((m_psim->si_tmCursor - tmBefore).GetSecondsD(), 10000.0, 1e-2);
  EXPECT_NEAR(Frame(0.0), 0.1f, 1e-6f);
}

TEST_F(SimulationTest, TinyFramesAccumulateUntilTheyMakeAMinimalStep) {
  std::vector<FLOAT> afSteps;
  for (INDEX i = 0; i < 9; i++) afSteps.push_back(Frame(0.0004));
  for (INDEX i = 0; i < 9; i++) {
    if (i % 3 == 2) {
      EXPECT_NEAR(afSteps[i], 0.0012f, 1e-6f) << i;
    } else {
      EXPECT_EQ(afSteps[i], 0.0f) << i;
    }
  }
}

TEST_F(SimulationTest, RealTimeFactorScalesTheClockAndZeroStopsIt) {
  sim_fRealTimeFactor = 0.5f;
  EXPECT_NEAR(Frame(0.04), 0.02f, 1e-6f);
  sim_fRealTimeFactor = 0.0f;
  for (INDEX i = 0; i < 5; i++) EXPECT_EQ(Frame(0.05), 0.0f);
  sim_fRealTimeFactor = -2.0f;
  EXPECT_EQ(Frame(0.05), 0.0f);
  EXPECT_EQ(sim_fRealTimeFactor, 0.0f);
}

TEST_F(SimulationTest, RealTimeThatPassesDuringAPauseIsNeverSimulated) {
  CLocalInterface li;  // a local pause holds a single-player game only
  li.Initialize();
  netSetCurrent(&li);
  m_psim->Pause();
  EXPECT_EQ(Frame(0.05), 0.0f);
  EXPECT_EQ(Frame(3.0), 0.0f);
  m_psim->UnPause();
  EXPECT_NEAR(Frame(0.02), 0.02f, 1e-6f);
  m_psim->LocalPause();
  EXPECT_TRUE(m_psim->LocalIsPaused());
  EXPECT_EQ(Frame(0.05), 0.0f);
  m_psim->LocalUnPause();
  EXPECT_NEAR(Frame(0.03), 0.03f, 1e-6f);
  netSetCurrent(nullptr);
  m_psim->LocalPause();
  EXPECT_FALSE(m_psim->LocalIsPaused());
  EXPECT_NEAR(Frame(0.02), 0.02f, 1e-6f);
  m_psim->LocalUnPause();
}

TEST_F(SimulationTest, StepSetsTheEngineClock) {
  Frame(0.05);
  EXPECT_EQ(_tmCurrentTime, m_psim->Now());
  EXPECT_EQ(simNow(), m_psim->Now());
}

TEST_F(SimulationTest, SetNowGoesOnFromTheNewTimeAtOnce) {
  // A saved game loaded at an hour of simulated time, in a process up for 100 s.
  m_psim->SetNow(Time::FromSeconds(3600.0f));
  EXPECT_NEAR(Frame(0.02), 0.02f, 1e-5f);
  EXPECT_NEAR(m_psim->Now().GetSecondsD(), 3600.02, 1e-4);
  // And the other way round: set far behind the uptime, it takes ordinary steps too.
  timAdvanceTestUptime(Time::FromSecondsD(5000.0));
  m_psim->SetNow(Time::FromSeconds(1.0f));
  EXPECT_NEAR(Frame(0.02), 0.02f, 1e-5f);
}

TEST_F(SimulationTest, JogForwardMovesTheCursorButStepsAtMostTheMaximum) {
  m_psim->JogForward(-5.0f);
  EXPECT_EQ(Frame(0.0), 0.0f);
  m_psim->JogForward(0.35f);
  EXPECT_NEAR(Frame(0.0), 0.1f, 1e-6f);
}

TEST_F(SimulationTest, TheCurrentSimulationCannotBeRemoved) {
  EXPECT_THROW(simRemoveSimulation_t(m_psim), CException);
  EXPECT_TRUE(simAreSimulationsRunning());
  EXPECT_EQ(simGetCurrent(), m_psim);
}

TEST_F(SimulationTest, ForwardersWithoutASimulationGiveNeutralValuesAndBreachOnce) {
  simSetCurrent(nullptr);
  EXPECT_EQ(wldGetCurrent(), nullptr);
  struct CCase {
    const char* strName;
    std::function<SQUAD()> fn;
    SQUAD slNeutral;
    bool bBreach;
  };
  const CCase acase[] = {
      {"simIsStarted", [] { return SQUAD(simIsStarted()); }, 0, false},
      {"simGetStep", [] { return SQUAD(simGetStep() * 1000); }, 0, true},
      {"simNow", [] { return simNow().value; }, 0, true},
      {"simIsPauseRequested", [] { return SQUAD(simIsPauseRequested()); }, 1, true},
      {"simIsPaused", [] { return SQUAD(simIsPaused()); }, 1, true},
      {"simIsConnected", [] { return SQUAD(simIsConnected()); }, 0, true},
      {"simIsLoading", [] { return SQUAD(simIsLoading()); }, 0, false},
      {"simGetWorldName", [] { return SQUAD(simGetWorldName().Length()); }, 0, false},
      {"simGetLoadingWorldPath", [] { return SQUAD(simGetLoadingWorldPath().Length()); }, 0, true},
      {"simPause",
       [] {
         simPause();
         return SQUAD(0);
       },
       0, true},
      {"simReset",
       [] {
         simReset();
         return SQUAD(0);
       },
       0, true},
      {"simStop",
       [] {
         simStop();
         return SQUAD(0);
       },
       0, true},
  };
  for (const CCase& c : acase) {
    // The first call warns once for a breaching forwarder; the second call is quiet.
    for (INDEX iCall = 0; iCall < 2; iCall++) {
      SQUAD sl = -1;
      const std::vector<std::string> astr = CaptureLines([&] { sl = c.fn(); });
      EXPECT_EQ(sl, c.slNeutral) << c.strName;
      const bool bWarned = std::any_of(astr.begin(), astr.end(), [&](const std::string& str) {
        return str.find("Guard breach in " + std::string(c.strName)) != std::string::npos;
      });
      EXPECT_EQ(bWarned, c.bBreach && iCall == 0) << c.strName << " call " << iCall;
    }
  }
}

TEST_F(SimulationTest, SettingsAreDeclaredWithTheirEditorNames) {
  const struct {
    const char* strName;
    const char* strAlias;
  } acase[] = {{"sim_fStepMin", "Min allowed step"},
               {"sim_fStepMax", "Max allowed step"},
               {"sim_fSyncRate", "Sync rate"},
               {"sim_fRealTimeFactor", "Real time factor"},
               {"sim_bCheckWorldVersion", "Check world version before simulation"},
               {"sim_bReportMemoryUsage", "Report memory usage"},
               {"sim_bReportOpenedFiles", "Report opened files"}};
  for (const auto& c : acase) {
    CDataInstance* pdi = mdFindDataByName(c.strName);
    ASSERT_NE(pdi, nullptr) << c.strName;
    EXPECT_STREQ(strConvertIDToString(pdi->GetAlias()), c.strAlias);
  }
}

}  // namespace
}  // namespace wldtest
