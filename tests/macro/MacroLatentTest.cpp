// Latent calls from macro actions: tickets that block the calling thread until script code ends
// them, stale and re-taken tickets, ends during the call that began the block, threads that
// share a statement, ActionAsync, calls that fail, and starts as blocking calls without a caller.
#include <algorithm>

#include "MacroRunTestSupport.h"

using namespace DrovaneEngine;
using mactest::CConsoleCapture;
using mactest::Lines;
using mactest::Record;

namespace {

class MacroLatentTest : public mactest::CMacroRunTest {};

TEST_F(MacroLatentTest, AnActionWaitsForTheTicketItsFunctionTookAndGoesOnWhenItEnds) {
  Program("Macro Main CObject\n{\n  Action lamp1.Hold(1)\n  Print \"after\"\n}\n");
  Start("Main");
  Step(0.0);
  ASSERT_EQ(Record().rr_mapTickets.count(1), 1u);
  CMacroLatentID& mlid = Record().rr_mapTickets[1];
  EXPECT_TRUE(mlid.IsValid());
  EXPECT_EQ(mlid.mlid_ctLatentBlock, 1);
  EXPECT_TRUE(Step(0.05));
  EXPECT_TRUE(Step(5.0));
  EXPECT_EQ(Trace(), Lines{});
  Capture([&] { mlid.EndLatent(); });
  EXPECT_EQ(Trace(), (Lines{"print after"}));
  EXPECT_FALSE(mlid.IsValid());
  // Ending it again does nothing.
  mlid.EndLatent();
  EXPECT_FALSE(Step(5.05));
}

TEST_F(MacroLatentTest, OnlyTheLatestTicketResumesTheThread) {
  // One call per lamp: each takes its own ticket, so the first two are stale.
  Program("Macro Main CObject\n{\n  Action lamps.Hold(0)\n  Print \"after\"\n}\n");
  Start("Main");
  Step(0.0);
  ASSERT_EQ(Record().rr_mapTickets.size(), 1u);
  EXPECT_EQ(Record().rr_mapTickets[0].mlid_ctLatentBlock, 3);
  // Three calls on one key: the ticket was taken three times by the same statement.
  Program("Macro Main CObject\n{\n  Action lamp1.Hold(5)\n  Action lamp2.Hold(6)\n  Print \"after\"\n}\n");
  Start("Main");
  Step(0.05);
  CMacroLatentID mlidFive = Record().rr_mapTickets[5];
  Capture([&] { Record().rr_mapTickets[5].EndLatent(); });
  EXPECT_EQ(Trace(), Lines{});
  // The thread now waits in the second action under a newer ticket: the copy of the old one
  // is stale.
  mlidFive.EndLatent();
  Capture([&] { Record().rr_mapTickets[6].EndLatent(); });
  EXPECT_EQ(Trace(), (Lines{"print after"}));
}

TEST_F(MacroLatentTest, AnEndDuringTheCallThatBeganTheBlockLetsTheActionGoOn) {
  Program("Macro Main CObject\n{\n  Action lamp1.Quick()\n  Print \"after\"\n}\n");
  Start("Main");
  EXPECT_FALSE(Step(0.0));
  EXPECT_EQ(Trace(), (Lines{"print after"}));
}

TEST_F(MacroLatentTest, ATicketEndedByAnotherThreadAtTheSameStatementResumesItsOwnThread) {
  // Both threads stand at the same action; the second one's call ends the first one's ticket.
  Program("Macro Main CObject\n{\n  Action lamp1.Take()\n  Print \"resumed\"\n  Wait ?\n}\n");
  Start("Main");
  Step(0.0);
  EXPECT_EQ(Trace(), Lines{});
  Start("Main");
  Step(0.05);
  EXPECT_EQ(Trace(), (Lines{"print resumed"}));
  CMacroThread* pmtFirst = m_pmi->mi_pmii->mi_cThreads.Pointer(0);
  CMacroThread* pmtSecond = m_pmi->mi_pmii->mi_cThreads.Pointer(1);
  EXPECT_FALSE(pmtFirst->mt_bBlockedByLatent);
  EXPECT_TRUE(pmtSecond->mt_bBlockedByLatent);
}

TEST_F(MacroLatentTest, ActionAsyncGoesOnAndItsTicketNoLongerHoldsTheThread) {
  Program("Macro Main CObject\n{\n  ActionAsync lamp1.Hold(1)\n  Print \"after\"\n  Wait ?\n}\n");
  Start("Main");
  Step(0.0);
  EXPECT_EQ(Trace(), (Lines{"print after"}));
  // The ticket is valid but its thread is not blocked: ending it does nothing.
  Capture([&] { Record().rr_mapTickets[1].EndLatent(); });
  EXPECT_EQ(Trace(), Lines{});
  EXPECT_TRUE(m_pmi->mi_pmii->mi_cThreads.Pointer(0)->mt_bBlockedByWait);
}

TEST_F(MacroLatentTest, ACallThatFailsIsReportedAndLeavesTheRunContextAndArgumentsAsTheyWere) {
  Program("Macro Main CObject\n{\n  Action lamp1.Jam()\n  Action lamp1.Switch(3)\n}\n");
  Start("Main");
  Step(0.0);
  const Lines astr = Trace();
  ASSERT_FALSE(astr.empty());
  BOOL bReported = FALSE;
  for (const std::string& str : astr)
    bReported |= str.rfind("log ", 0) == 0 && str.find("Jammed.") != std::string::npos;
  EXPECT_TRUE(bReported) << ::testing::PrintToString(astr);
  EXPECT_NE(std::find(astr.begin(), astr.end(), "switch 3"), astr.end());
  EXPECT_EQ(mac_pmtCurrentThread, nullptr);
  EXPECT_EQ(mac_pmiiCurrentInterpreterImp, nullptr);
  EXPECT_EQ(mac_pmiCurrentInterpreter, nullptr);
  CConsoleCapture cc;
  EXPECT_EQ(macArgC(), 0);  // nothing was left on the argument stack
  EXPECT_EQ(mactest::CountGuardBreaches(cc.End()), 1);
}

TEST_F(MacroLatentTest, ActionsOnObjectsThatAreGoneOrNoHandlesCallNothing) {
  Program(
      "Macro Main CObject\n{\n"
      "  Action lamps.Switch(1)\n"
      "  Action lamp2.Switch(2)\n"
      "  Action nothing.Switch(3)\n"
      "  n = 4\n"
      "  Action n.Switch(4)\n"
      "}\n");
  m_apenLamps[1]->GetEntityProperties()->DeleteEntity();
  Start("Main");
  Step(0.0);
  EXPECT_EQ(
      Trace(),
      (Lines{"switch 1", "switch 1", "log Macro action Switch requested on empty variable.",
             "log Macro action Switch requested on variable that is not handle nor array of handles."}));
}

TEST_F(MacroLatentTest, AStartAsABlockingCallWithoutARunningThreadBlocksNobody) {
  Program("Macro Main CObject\n{\n  Print \"ran\"\n}\n");
  m_pmi->StartProgramFunction(m_pmp, strConvertStringToID("Main"), CVariant(), TRUE);
  ASSERT_EQ(Threads(), 1);
  EXPECT_FALSE(m_pmi->mi_pmii->mi_cThreads.Pointer(0)->mt_mlidCaller.IsValid());
  EXPECT_FALSE(Step(0.0));
  EXPECT_EQ(Trace(), (Lines{"print ran"}));
  // A ticket taken outside any thread blocks nothing either.
  CMacroLatentID mlid;
  mlid.BeginLatent();
  EXPECT_FALSE(mlid.IsValid());
}

}  // namespace
