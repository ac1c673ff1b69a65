// Tests of the profile tree, samples, counters, frame windows and the report, on test ticks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "Core/Threads.h"
#include "Core/Time.h"

using namespace DrovaneEngine;

namespace {

// Checks the profile tree on a clock that the tests set by hand, so the expected times are exact.
// Samples build nodes under prf_pnGlobal and add to the running window. Present stands for a shown
// frame: it calls prfCalcFPS, which closes the window once the refresh interval has passed. Report
// gives the closed window as averages per frame, so it needs a Present that closes one, while
// pn_sqTime can be read straight after a sample. Tree, settings and open samples are global, hence
// the reset around each test.
constexpr SQUAD FREQUENCY = 1000000;  // one tick is a microsecond
constexpr SQUAD T0 = 1000000;         // the frame-window stamp of the scenarios

class ProfileTest : public ::testing::Test {
 protected:
  // The reset has to come first: it also restores the settings and would switch prf_bShowProfiler
  // off again.
  void SetUp() override {
    corResetForTests();
    timSetTestClocks(TRUE);
    At(0);
    prf_bShowProfiler = TRUE;
  }
  void TearDown() override { corResetForTests(); }

  // Sets the test ticks to T0 + sqOffset.
  static void At(SQUAD sqOffset) { timSetTestTicks(T0 + sqOffset, FREQUENCY); }

  // The canvas state that prfCalcFPS keeps.
  FLOAT pt_fSwapSpeed = 0.0f;
  SQUAD pt_sqStamp = 0;
  INDEX pt_ctFrames = 0;
  void Present(SQUAD sqOffset) {
    // The clock is moved first because prfCalcFPS measures from the stamp to the current tick.
    // Starting from a stamp of 0, the first call only stores the time and counts no frame.
    At(sqOffset);
    prfCalcFPS(pt_fSwapSpeed, pt_sqStamp, pt_ctFrames);
  }

  // Two frames in a window of one second (500 ms per frame):
  //   Frame    400 + 300 ms       Render  200 + 100 ms, counters 10 + 6, "total:tris" 4
  //   Physics  50 ms in the first frame only
  void RunTwoFrames() {
    Present(0);  // sets the stamp
    At(0);
    prfStartProfile("Frame", 0);
    At(100000);
    prfStartProfile("Render", 0);
    prfIncCounter(10.0f, nullptr, 1);
    prfIncCounter(4.0f, "total:tris", 2);
    At(300000);
    prfStopProfile();
    prfStartProfile("Physics", 0);
    At(350000);
    prfStopProfile();
    At(400000);
    prfStopProfile();
    Present(500000);

    // The clock still stands at 500 ms, so Frame runs for 300 ms here. This frame goes partly
    // through the _prf functions, which must feed the same nodes as the prf ones.
    prfStartProfile("Frame", 0);
    At(550000);
    prfStartProfile("Render", 0);
    _prfIncCounter(6.0f, nullptr, 1);
    At(650000);
    _prfStopProfile();
    At(800000);
    _prfStopProfile();
    Present(1000000);  // closes the window
  }

  // The text is copied into a std::string because str ends with the function, and so that
  // EXPECT_EQ compares characters and not addresses.
  static std::string Report(SLONG slWidth, SLONG* pctLines = nullptr) {
    CString str;
    const SLONG ctLines = prfReportResults(slWidth, str);
    if (pctLines != nullptr) {
      *pctLines = ctLines;
    }
    return str.c_str();
  }
};

// The sums of both frames divided by two: Frame has (400 + 300) / 2 = 350 ms, which is 70 % of the
// 500 ms per frame, and the counter of Render has (10 + 6) / 2 = 8. Physics ran once in two
// frames, hence 0.50 calls. No sample named total:tris was started; its counter alone earns it a
// line.
const char* const REPORT_TWO_FRAMES =
    "Frame                              350.000 ms  70.00 %     1.00 calls       0.00\n"
    "  Render                           150.000 ms  30.00 %     1.00 calls       8.00\n"
    "    total:tris                       0.000 ms   0.00 %     0.00 calls       2.00\n"
    "  Physics                           25.000 ms   5.00 %     0.50 calls       0.00\n";

TEST_F(ProfileTest, SamplesNestAndReuseTheirNodes) {
  At(1000);
  prfStartProfile("Outer", 0);
  At(1200);
  prfStartProfile("Inner", 0);
  At(1700);
  prfStopProfile();
  At(1800);
  prfStartProfile("Inner", 0);
  At(1900);
  prfStopProfile();
  At(2000);
  prfStopProfile();

  // GetSubNode adds the child if there is none, so a missing sample would show as a node without
  // calls and not as a null pointer.
  CProfileNode* pnOuter = prf_pnGlobal.GetSubNode("Outer");
  CProfileNode* pnInner = pnOuter->GetSubNode("Inner");
  EXPECT_EQ(pnOuter->pn_pnParent, &prf_pnGlobal);
  EXPECT_EQ(pnInner->pn_pnParent, pnOuter);
  EXPECT_EQ(pnOuter->pn_sqTime, 1000);
  EXPECT_EQ(pnOuter->pn_ctCalls, 1);
  // Both runs share one node: 500 ticks from 1200 to 1700 and 100 from 1800 to 1900. The 1000
  // ticks of Outer include them.
  EXPECT_EQ(pnInner->pn_sqTime, 600);
  EXPECT_EQ(pnInner->pn_ctCalls, 2);
  EXPECT_EQ(pnOuter->pn_apnChildren.size(), 1u);
}

TEST_F(ProfileTest, NamesAreFoundByTextWhenThePointerDiffers) {
  char achName1[] = "ByText";
  char achName2[] = "ByText";
  CProfileNode* pn = prf_pnGlobal.GetSubNode(achName1);
  EXPECT_EQ(prf_pnGlobal.GetSubNode(achName2), pn);
  EXPECT_EQ(prf_pnGlobal.GetSubNode("ByText"), pn);
  EXPECT_STREQ(pn->pn_strName.c_str(), "ByText");
  // The same buffer with another text is another node.
  achName1[0] = 'b';
  // The address is the one pn was made from, so a lookup by pointer alone would wrongly give pn.
  // The texts differ only in case, which counts here, unlike in the output filter.
  CProfileNode* pnOther = prf_pnGlobal.GetSubNode(achName1);
  EXPECT_NE(pnOther, pn);
  EXPECT_STREQ(pnOther->pn_strName.c_str(), "byText");
  EXPECT_STREQ(prf_pnGlobal.GetSubNode(nullptr)->pn_strName.c_str(), "");
}

TEST_F(ProfileTest, CalcFPSClosesTheWindowAfterTheInterval) {
  Present(0);
  EXPECT_EQ(pt_sqStamp, T0);
  EXPECT_EQ(pt_ctFrames, 0);
  Present(400000);
  Present(999999);  // just short of one second
  EXPECT_EQ(pt_ctFrames, 2);
  EXPECT_EQ(pt_fSwapSpeed, 0.0f);
  // The third frame closes the window with its real length, not the nominal second: 3 frames in
  // 1.25 s are 2.4 per second. The ticks per frame are an integer division, 1250000 / 3 = 416666.
  Present(1250000);
  EXPECT_EQ(pt_ctFrames, 0);
  EXPECT_EQ(pt_sqStamp, T0 + 1250000);
  EXPECT_FLOAT_EQ(pt_fSwapSpeed, 3.0f / 1.25f);
  EXPECT_EQ(_prf_ctFramesDelta, 3);
  EXPECT_EQ(_prf_sqFramesTime, 1250000 / 3);

  prf_tmRefreshInterval = 0.1f;
  // Exactly 100000 ticks after the last stamp: reaching the interval is enough to close the
  // window.
  Present(1350000);
  EXPECT_EQ(_prf_ctFramesDelta, 1);
  EXPECT_EQ(_prf_sqFramesTime, 100000);
  EXPECT_FLOAT_EQ(pt_fSwapSpeed, 10.0f);
}

TEST_F(ProfileTest, ReportGivesMillisecondsPercentCallsAndCountersPerFrame) {
  RunTwoFrames();
  EXPECT_EQ(_prf_ctFramesDelta, 2);
  EXPECT_EQ(_prf_sqFramesTime, 500000);
  EXPECT_FLOAT_EQ(pt_fSwapSpeed, 2.0f);
  SLONG ctLines = 0;
  EXPECT_EQ(Report(200, &ctLines), REPORT_TWO_FRAMES);
  EXPECT_EQ(ctLines, 4);
  // The window in progress starts empty.
  EXPECT_EQ(prf_pnGlobal.GetSubNode("Frame")->pn_sqTime, 0);
  EXPECT_EQ(prf_pnGlobal.GetSubNode("Frame")->pn_sqLastTime, 700000);
}

// Patterns are separated by semicolons and ignore case, so PHYS* finds Physics; the question mark
// stands for one character. A filter with no pattern in it, such as ;;, lets everything through.
// Render is printed with its indentation although Frame above it is filtered out, so a match does
// not need a matching parent.
TEST_F(ProfileTest, FilterKeepsMatchingNamesAtTheirDepth) {
  RunTwoFrames();
  struct {
    const char* strFilter;
    const char* strExpected;
  } acases[] = {
      {"", REPORT_TWO_FRAMES},
      {";;", REPORT_TWO_FRAMES},
      {"ren*;PHYS*",
       "  Render                           150.000 ms  30.00 %     1.00 calls       8.00\n"
       "  Physics                           25.000 ms   5.00 %     0.50 calls       0.00\n"},
      {"total:?ris", "    total:tris                       0.000 ms   0.00 %     0.00 calls       2.00\n"},
      {"Nothing", ""},
  };
  for (const auto& c : acases) {
    prf_strOutputFilter = c.strFilter;
    EXPECT_EQ(Report(200), c.strExpected) << c.strFilter;
  }
}

TEST_F(ProfileTest, DepthLimitCutsDeeperNodes) {
  RunTwoFrames();
  // The limit counts levels below the root: 1 leaves Frame, 2 adds its children, 0 leaves nothing.
  prf_iMaxNodeDepth = 1;
  EXPECT_EQ(Report(200),
            "Frame                              350.000 ms  70.00 %     1.00 calls       0.00\n");
  prf_iMaxNodeDepth = 2;
  EXPECT_EQ(Report(200),
            "Frame                              350.000 ms  70.00 %     1.00 calls       0.00\n"
            "  Render                           150.000 ms  30.00 %     1.00 calls       8.00\n"
            "  Physics                           25.000 ms   5.00 %     0.50 calls       0.00\n");
  prf_iMaxNodeDepth = 0;
  SLONG ctLines = -1;
  EXPECT_EQ(Report(200, &ctLines), "");
  EXPECT_EQ(ctLines, 0);
}

TEST_F(ProfileTest, LinesAreCutAtTheWidth) {
  RunTwoFrames();
  SLONG ctLines = 0;
  // The width includes the indentation but not the line feed: four blanks and "total:" make ten.
  // At a width of 0 or less, each node still gives an empty line that is counted.
  EXPECT_EQ(Report(10, &ctLines), "Frame     \n  Render  \n    total:\n  Physics \n");
  EXPECT_EQ(ctLines, 4);
  EXPECT_EQ(Report(0, &ctLines), "\n\n\n\n");
  EXPECT_EQ(ctLines, 4);
  EXPECT_EQ(Report(-5), "\n\n\n\n");
}

TEST_F(ProfileTest, CutNeverSplitsACharacterAndControlCharactersBecomeBlanks) {
  Present(0);
  // The last letter is written as \x65 because a plain e is a hex digit and would be read as part
  // of the escape before it.
  prfStartProfile("Gr\xC3\xB6\xC3\x9F\x65", 0);  // "Größe": two of its characters take two bytes
  prfStopProfile();
  prfStartProfile("Two\nLines", 0);
  prfStopProfile();
  Present(1000000);
  // The width counts characters, not bytes: the first line holds four characters in six bytes. The
  // samples took no time, but a call is enough for a line.
  EXPECT_EQ(Report(4), "Gr\xC3\xB6\xC3\x9F\nTwo \n");
}

TEST_F(ProfileTest, IdleNodesAreLeftOut) {
  RunTwoFrames();
  // A second window in which only Frame runs.
  prfStartProfile("Frame", 0);
  At(1500000);
  prfStopProfile();
  Present(2000000);
  // The window from 1000 to 2000 ms holds one frame, so 500 ms are 50 % of it. Render, total:tris
  // and Physics had neither calls nor counters in it and lose their lines.
  EXPECT_EQ(Report(200),
            "Frame                              500.000 ms  50.00 %     1.00 calls       0.00\n");
}

TEST_F(ProfileTest, FrozenReportKeepsTheLastWindow) {
  RunTwoFrames();
  prfFreezeProfiler();
  EXPECT_EQ(prf_bFrozenProfiler, 1);
  prfStartProfile("Frame", 0);
  At(1500000);
  prfStopProfile();
  Present(2000000);
  EXPECT_EQ(Report(200), REPORT_TWO_FRAMES);
  EXPECT_EQ(_prf_ctFramesDelta, 1);  // the frame figures still follow the presents

  prfUnfreezeProfiler();
  EXPECT_EQ(prf_bFrozenProfiler, 0);
  // The frozen window was not carried over: the next one holds only its own samples.
  At(2000000);
  prfStartProfile("Frame", 0);
  At(2250000);
  prfStopProfile();
  Present(3000000);
  // Had the 500 ms sampled while frozen been carried over, this would read 750 ms.
  EXPECT_EQ(Report(200),
            "Frame                              250.000 ms  25.00 %     1.00 calls       0.00\n");
}

TEST_F(ProfileTest, OverheadIsChargedPerFrameAndDisplayTimeRestarts) {
  Present(0);
  _prf_sqProfilerTime -= 5000;  // the display starts drawing ...
  _prf_sqProfilerTime += 9000;  // ... and ends 4000 ticks later
  Present(500000);
  // The display took 9000 - 5000 = 4000 ticks, and this second frame closes the window, which
  // gives 2000 per frame.
  Present(1000000);
  // The test ticks stand still inside profiler calls, so only the display's time counts.
  EXPECT_EQ(_prf_sqProfilerOverhead, 2000);
  EXPECT_EQ(_prf_sqProfilerTime, 0);
}

TEST_F(ProfileTest, ScopedSampleEndsDuringAnException) {
  At(0);
  try {
    // The destructor runs during unwinding and must close ThrowInner too, which no object would
    // stop. Both end at tick 30, after starts at 0 and 10.
    CProfileSample ps("ThrowOuter");
    At(10);
    _prfStartProfile("ThrowInner", 0);  // left open by the throw
    At(30);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  CProfileNode* pnOuter = prf_pnGlobal.GetSubNode("ThrowOuter");
  CProfileNode* pnInner = pnOuter->GetSubNode("ThrowInner");
  EXPECT_EQ(pnOuter->pn_ctCalls, 1);
  EXPECT_EQ(pnOuter->pn_sqTime, 30);
  EXPECT_EQ(pnInner->pn_ctCalls, 1);
  EXPECT_EQ(pnInner->pn_sqTime, 20);
  // Nothing is left open: the next sample is a child of the root.
  prfStartProfile("ThrowAfter", 0);
  prfStopProfile();
  EXPECT_EQ(prf_pnGlobal.GetSubNode("ThrowAfter")->pn_ctCalls, 1);
}

TEST_F(ProfileTest, ScopedSampleDoesNothingWhileTheProfilerIsOff) {
  prf_bShowProfiler = FALSE;
  {
    // An end that looked only at the switch would stop a sample that was never started.
    CProfileSample ps("OffScoped");
    prf_bShowProfiler = TRUE;  // switched on inside: the end still matches the start
  }
  EXPECT_EQ(prf_pnGlobal.GetSubNode("OffScoped")->pn_ctCalls, 0);
  prfStartProfile("OffAfter", 0);
  prfStopProfile();
  EXPECT_EQ(prf_pnGlobal.GetSubNode("OffAfter")->pn_pnParent, &prf_pnGlobal);
}

TEST_F(ProfileTest, ManualSampleHoldsItsNodeAndEndsAtDestruction) {
  CProfileNode* pn = prf_pnGlobal.GetSubNode("ScriptBlock");
  {
    CProfileSampleManual psm;
    EXPECT_EQ(psm.psm_ulNode, 0u);
    At(100);
    psm.SetSectionName("ScriptBlock");
    // The index is stored plus one, which keeps 0 free to mean that no section is open.
    EXPECT_EQ(psm.psm_ulNode, ULONG(pn->pn_iIndex) + 1);
    At(400);
  }
  EXPECT_EQ(pn->pn_ctCalls, 1);
  EXPECT_EQ(pn->pn_sqTime, 300);

  // A second name ends the first section.
  CProfileNode* pnB = prf_pnGlobal.GetSubNode("ScriptB");
  {
    CProfileSampleManual psm;
    psm.SetSectionName("ScriptBlock");
    At(500);
    // The clock stood at 400 when the first section began, so it adds 100 ticks to the earlier
    // 300. It has to end before ScriptB starts, or ScriptB would be entered below it and pnB,
    // taken from the root, would show no call.
    psm.SetSectionName("ScriptB");
    At(550);
  }
  EXPECT_EQ(pn->pn_ctCalls, 2);
  EXPECT_EQ(pn->pn_sqTime, 400);
  EXPECT_EQ(pnB->pn_ctCalls, 1);
  EXPECT_EQ(pnB->pn_pnParent, &prf_pnGlobal);  // not nested in the ended section
  EXPECT_EQ(pnB->pn_sqTime, 50);
}

TEST_F(ProfileTest, ManualSampleEndedByAnOuterSampleIsNotCountedTwice) {
  // Made on the heap so that it outlives ps and can be deleted at a chosen moment. The end of
  // ManualOuter also ends the section nested in it, so the later delete must neither count
  // ManualInner again nor stop ManualKeep.
  CProfileSampleManual* ppsm = new CProfileSampleManual;
  {
    CProfileSample ps("ManualOuter");
    ppsm->SetSectionName("ManualInner");
  }
  CProfileNode* pnInner = prf_pnGlobal.GetSubNode("ManualOuter")->GetSubNode("ManualInner");
  EXPECT_EQ(pnInner->pn_ctCalls, 1);
  prfStartProfile("ManualKeep", 0);
  delete ppsm;  // its sample is gone; the open one stays open
  EXPECT_EQ(pnInner->pn_ctCalls, 1);
  prfStopProfile();
  EXPECT_EQ(prf_pnGlobal.GetSubNode("ManualKeep")->pn_ctCalls, 1);
}

TEST_F(ProfileTest, ManualSampleStaysIdleWhileTheProfilerIsOff) {
  prf_bShowProfiler = FALSE;
  CProfileSampleManual psm;
  psm.SetSectionName("ManualOff");
  EXPECT_EQ(psm.psm_ulNode, 0u);
  EXPECT_EQ(prf_pnGlobal.GetSubNode("ManualOff")->pn_ctCalls, 0);
}

TEST_F(ProfileTest, CountersGoToTheCurrentNodeOrANamedChild) {
  prfIncCounter(2.5f, nullptr, 3);  // no open sample: the root
  EXPECT_EQ(prf_pnGlobal.pn_fCounter, 2.5f);
  EXPECT_EQ(prf_pnGlobal.pn_ctCounter, 3);
  prfStartProfile("CountHere", 0);
  prfAddCounter(1.0f, nullptr, 1);
  _prfIncCounter(0.5f, nullptr, 0);
  // A named counter goes to a child of the open node. That child gets no call, since no sample was
  // started for it.
  prfIncCounter(7.0f, "playing:sounds", 4);
  prfStopProfile();
  CProfileNode* pn = prf_pnGlobal.GetSubNode("CountHere");
  EXPECT_EQ(pn->pn_fCounter, 1.5f);
  EXPECT_EQ(pn->pn_ctCounter, 1);
  EXPECT_EQ(pn->GetSubNode("playing:sounds")->pn_fCounter, 7.0f);
  EXPECT_EQ(pn->GetSubNode("playing:sounds")->pn_ctCounter, 4);
  EXPECT_EQ(pn->GetSubNode("playing:sounds")->pn_ctCalls, 0);
}

TEST_F(ProfileTest, UnmatchedStopAndRunawayNestingAreSurvived) {
  prfStopProfile();  // nothing open: a guard breach only
  // Each start nests in the one before, so the topmost Deep is entered only once. As many stops
  // must lead back to the root, however deep the nesting went.
  for (INDEX i = 0; i < 300; i++) {
    prfStartProfile("Deep", 0);
  }
  for (INDEX i = 0; i < 300; i++) {
    prfStopProfile();
  }
  // Balanced again: a new sample lands under the root.
  prfStartProfile("DeepAfter", 0);
  prfStopProfile();
  EXPECT_EQ(prf_pnGlobal.GetSubNode("DeepAfter")->pn_ctCalls, 1);
  EXPECT_EQ(prf_pnGlobal.GetSubNode("Deep")->pn_ctCalls, 1);
}

TEST_F(ProfileTest, LoaderThreadsLeaveTheTreeAlone) {
  struct CProfilingTask : CBaseTask {
    void OnExecute(CTaskPool*) override {
      prfStartProfile("FromLoader", 0);
      prfIncCounter(1.0f, "FromLoaderCounter", 1);
      prfStopProfile();
    }
  };
  // The children are counted because looking up FromLoader with GetSubNode would itself add the
  // node.
  const size_t ctChildren = prf_pnGlobal.pn_apnChildren.size();
  CTaskPool tp(1);
  tp.AddTask(new CProfilingTask);
  tp.WaitForAll();
  EXPECT_EQ(prf_pnGlobal.pn_apnChildren.size(), ctChildren);
}

TEST_F(ProfileTest, DumpPrintsTheReport) {
  RunTwoFrames();
  std::vector<std::string> astrLines;
  auto pfn = [](void* pUser, const char* strLine, ConsoleMessageType) {
    static_cast<std::vector<std::string>*>(pUser)->push_back(strLine);
  };
  // The callback writes through the pointer to astrLines, so it is removed, with the same function
  // and pointer, while the vector still exists.
  conAddLineCallback(pfn, &astrLines);
  prfDumpProfile();
  conRemLineCallback(pfn, &astrLines);
  std::string strJoined;
  for (const std::string& str : astrLines) {
    strJoined += str + "\n";
  }
  EXPECT_EQ(strJoined, REPORT_TWO_FRAMES);
}

TEST_F(ProfileTest, ResetClearsFiguresAndRestoresSettings) {
  RunTwoFrames();
  prf_strOutputFilter = "x";
  prf_iMaxNodeDepth = 2;
  prf_tmRefreshInterval = 0.25f;
  prf_bFrozenProfiler = TRUE;
  prf_bAutoFreezeProfiler = TRUE;
  prfStartProfile("ResetOpen", 0);
  corResetForTests();
  EXPECT_EQ(prf_bShowProfiler, FALSE);
  EXPECT_EQ(prf_bFrozenProfiler, FALSE);
  EXPECT_EQ(prf_bAutoFreezeProfiler, FALSE);
  EXPECT_EQ(prf_tmRefreshInterval, 1.0f);
  EXPECT_EQ(prf_iMaxNodeDepth, 8);
  EXPECT_STREQ(prf_strOutputFilter.c_str(), "");
  EXPECT_EQ(_prf_ctFramesDelta, 0);
  EXPECT_EQ(_prf_sqFramesTime, 0);
  EXPECT_EQ(Report(200), "");
  // The open sample was dropped: the next one is a child of the root.
  prfStartProfile("ResetAfter", 0);
  prfStopProfile();
  // The reset has switched the profiler off, yet this call is counted: the switch holds back
  // CProfileSample and CProfileSampleManual, but not prfStartProfile.
  EXPECT_EQ(prf_pnGlobal.GetSubNode("ResetAfter")->pn_ctCalls, 1);
}

}  // namespace
