// Macro programs run in a world against script entities: the passes over threads and their
// limit, threads that end and are removed, deletion of the interpreter from inside its own pass,
// remote clients, Run in its forms, the block walk with loops and On handlers, and the limit on
// threads.
#include "MacroRunTestSupport.h"
#include "network/NetworkInterface.h"

using namespace DrovaneEngine;
using mactest::CConsoleCapture;
using mactest::Lines;
using mactest::Record;

namespace {

class MacroInterpreterTest : public mactest::CMacroRunTest {};

TEST_F(MacroInterpreterTest, AThreadStopsAtEachWaitAndGoesOnInTheStepAfterItsPeriod) {
  Program(
      "Macro Main CObject\n{\n"
      "  Print \"a\"\n"
      "  Wait (1 sec)\n"
      "  Action lamp2.Switch(7)\n"
      "  Print \"b\"\n"
      "}\n");
  Start("Main");
  EXPECT_TRUE(Step(0.0));
  EXPECT_EQ(Trace(), (Lines{"print a"}));
  // The period is measured from the first test of the condition, in the run after the arrival.
  EXPECT_TRUE(Step(0.5));
  EXPECT_TRUE(Step(1.5));
  EXPECT_EQ(Trace(), Lines{});
  // The function ends in this run; the thread is removed at the end of the pass.
  EXPECT_FALSE(Step(1.55));
  EXPECT_EQ(Trace(), (Lines{"switch 7", "print b"}));
  EXPECT_EQ(Threads(), 0);
}

TEST_F(MacroInterpreterTest, PrintNumbersEveryLineOfEveryThreadInOneSequence) {
  Program("Macro Main CObject\n{\n  Print 1\n  Print lamp9\n}\nMacro Other CObject\n{\n  Print 2.5\n}\n");
  Start("Main");
  Start("Other");
  CConsoleCapture cc;
  m_pmi->OnStep();
  const Lines astr = cc.End();
  ASSERT_EQ(astr.size(), 3u);
  // A void value prints as the variant's text for void.
  EXPECT_EQ(astr[0], "Macro" + std::to_string(m_ctPrintedAtStart) + ": 1");
  EXPECT_EQ(astr[1], "Macro" + std::to_string(m_ctPrintedAtStart + 1) + ": " + CVariant().ToString().c_str());
  EXPECT_EQ(astr[2], "Macro" + std::to_string(m_ctPrintedAtStart + 2) + ": 2.5");
  EXPECT_EQ(mac_ctPrinted, m_ctPrintedAtStart + 3);
}

TEST_F(MacroInterpreterTest, StartingAFunctionTakesTheFirstExecutableOneOfItsName) {
  Program(
      "// Main is the name every function gets before it is parsed\n"
      "\n"
      "Macro Main CObject\n{\n  Print \"first\"\n}\n"
      "Macro Main CObject\n{\n  Print \"second\"\n}\n"
      "Macro Helper CObject\n{\n  Run lamp1.Main\n  Print \"after\"\n}\n");
  Start("Main");
  Step(0.0);
  EXPECT_EQ(Trace(), (Lines{"print first"}));
  // Run finds the same function: the comment in front is no function to run.
  Start("Helper");
  Step(0.05);
  EXPECT_EQ(Trace(), (Lines{"print first", "print after"}));
  // Names that no executable function has start nothing.
  Start("Nothing");
  EXPECT_FALSE(Step(0.1));
}

TEST_F(MacroInterpreterTest, NestedPassesStopAtOneHundredWithOneWarning) {
  // Each call of Recurse steps the interpreter again from inside the action, which runs the same
  // thread at the same action again.
  Program("Macro Main CObject\n{\n  Action lamp1.Recurse()\n  Wait ?\n}\n");
  Start("Main");
  // The warning has no line end of its own.
  Capture([&] {
    m_pmi->OnStep();
    conInfoF("|\n");
  });
  const Lines astr = Trace();
  INDEX ctCalls = 0, ctWarnings = 0;
  for (const std::string& str : astr) {
    ctCalls += str == "switch 1";
    ctWarnings += str == "log Inifinite recursion occured in macro program interpreter.|";
  }
  EXPECT_EQ(ctCalls, 100);
  EXPECT_EQ(ctWarnings, 1) << ::testing::PrintToString(astr);
  EXPECT_EQ(m_pmi->mi_pmii->mi_ctRecursionPass, 0);
}

TEST_F(MacroInterpreterTest, DeletingTheInterpreterInsideItsPassWaitsForThePassToEnd) {
  Program(
      "Macro Main CObject\n{\n  Action lamp1.Kill()\n  Print \"still running\"\n  Wait ?\n}\n"
      "Macro Other CObject\n{\n  Print \"other\"\n  Wait ?\n}\n");
  Start("Main");
  Start("Other");
  DrovaneEngine::Handle<CMacroInterpreterImp> hmii(m_pmi->mi_pmii);
  Step(0.0);
  EXPECT_EQ(Trace(), (Lines{"print still running", "print other"}));
  // The implementation went when the pass ended.
  EXPECT_EQ(m_pmi, nullptr);
  EXPECT_EQ(hmii.Get(), nullptr);
}

class CRemoteInterface : public CNetworkInterface {
 public:
  void Initialize() override {}
  void Close() override {}
  Time GetServerTime() override { return Time{0}; }
  void UpadateServerTime(Time) override {}
  void Step() override {}
  BOOL IsDemoPlayback() override { return TRUE; }
};

TEST_F(MacroInterpreterTest, ARemoteClientStartsStepsAndDeliversNothing) {
  Program("Macro Main CObject\n{\n  Print \"a\"\n  Wait (event(lamp1.Rang))\n  Print \"b\"\n}\n");
  Start("Main");
  Step(0.0);
  EXPECT_EQ(Trace(), (Lines{"print a"}));
  {
    CRemoteInterface ri;
    netSetCurrent(&ri);
    ASSERT_TRUE(netIsRemote());
    Start("Main");
    EXPECT_EQ(Threads(), 1);
    EXPECT_FALSE(Step(0.1));
    macSendEvent(m_apenLamps[0], strConvertStringToID("Rang"));
    m_pmi->ProcessEvent(m_apenLamps[0], strConvertStringToID("Rang"));
    // Disabling acts, enabling does not.
    m_pmi->DisableExecution();
    m_pmi->EnableExecution();
    EXPECT_FALSE(m_pmi->mi_pmii->mi_cThreads.Pointer(0)->mt_bAllowExecution);
    netSetCurrent(nullptr);
  }
  EXPECT_EQ(Trace(), Lines{});
  m_pmi->EnableExecution();
  Capture([&] { macSendEvent(m_apenLamps[0], strConvertStringToID("Rang")); });
  EXPECT_EQ(Trace(), (Lines{"print b"}));
}

TEST_F(MacroInterpreterTest, RunWaitsForTheFunctionItStartsAndRunAsyncDoesNot) {
  Program(
      "Macro Main CObject\n{\n  Print \"a\"\n  Run lamp2.Sub\n  Print \"b\"\n  RunAsync lamp3.Sub\n  Print "
      "\"c\"\n}\n"
      "Macro Sub CObject\n{\n  Print \"sub\"\n  Wait (1 sec)\n  Print \"sub done\"\n}\n");
  Start("Main");
  Step(0.0);
  // The new thread runs later in the same pass.
  EXPECT_EQ(Trace(), (Lines{"print a", "print sub"}));
  Step(0.05);
  Step(1.0);
  EXPECT_EQ(Trace(), Lines{});
  // The caller goes on after its Run in the same call that ends the function.
  Step(1.1);
  EXPECT_EQ(Trace(), (Lines{"print sub done", "print b", "print c", "print sub"}));
  Step(1.15);
  Step(2.2);
  EXPECT_EQ(Trace(), (Lines{"print sub done"}));
  EXPECT_EQ(Threads(), 0);
}

TEST_F(MacroInterpreterTest, RunEachResumesTheCallerWhenTheLastStartedThreadEnds) {
  Program(
      "Macro Main CObject\n{\n  Run each lamps.Sub\n  Print \"back\"\n}\n"
      "Macro Sub CObject\n{\n  Wait (event(This.Done))\n  Print \"done\"\n}\n");
  // This is the lamp each thread was started for.
  Start("Main");
  Step(0.0);
  EXPECT_EQ(Threads(), 4);
  Capture([&] { macSendEvent(m_apenLamps[2], strConvertStringToID("Done")); });
  // The caller stands after its Run now; while an event is delivered only waiting threads
  // execute, so it prints in the next step.
  EXPECT_EQ(Trace(), (Lines{"print done"}));
  Step(0.05);
  EXPECT_EQ(Trace(), (Lines{"print back"}));
  Capture([&] {
    macSendEvent(m_apenLamps[0], strConvertStringToID("Done"));
    macSendEvent(m_apenLamps[1], strConvertStringToID("Done"));
  });
  EXPECT_EQ(Trace(), (Lines{"print done", "print done"}));
  EXPECT_FALSE(Step(0.1));
}

TEST_F(MacroInterpreterTest, AThreadWhoseStatementIsGoneEndsAndItsCallerResumes) {
  Program(
      "Macro Main CObject\n{\n  Run lamp1.Sub\n  Print \"back\"\n}\n"
      "Macro Sub CObject\n{\n  Wait ?\n}\n");
  Start("Main");
  Step(0.0);
  ASSERT_EQ(Threads(), 2);
  // The sub thread's statement goes: the function it runs is compiled again elsewhere.
  CMacroThread* pmtSub = m_pmi->mi_pmii->mi_cThreads.Pointer(1);
  Ptr<CMacroProgram> pmpOther = new CMacroProgram;
  pmpOther->Compile("Macro Sub CObject\n{\n  Wait ?\n}\n");
  pmtSub->mt_pmpMacro = pmpOther;
  pmtSub->mt_hmsCurrentStatement = DrovaneEngine::Handle<CMacroStatement>();
  EXPECT_FALSE(Step(0.05));
  EXPECT_EQ(Trace(), (Lines{"print back"}));
}

TEST_F(MacroInterpreterTest, LoopsEnterTheirFirstStatementOnEveryIteration) {
  // A wait for an event standing first in a loop body registers its wait each time round.
  Program(
      "Macro Main CObject\n{\n"
      "  Foreach l in lamps {\n"
      "    Wait (event(l.Rang))\n"
      "    Print \"rang\"\n"
      "  }\n"
      "  Print \"all rang\"\n"
      "}\n");
  Start("Main");
  Step(0.0);
  for (int i = 0; i < 3; i++) {
    Capture([&] { macSendEvent(m_apenLamps[i], strConvertStringToID("Rang")); });
    EXPECT_EQ(Trace(), i < 2 ? Lines{"print rang"} : (Lines{"print rang", "print all rang"})) << i;
  }
  EXPECT_FALSE(Step(0.05));
  // The last wait of the body was left with it: no registration stays behind.
  EXPECT_EQ(m_pwo->wo_pmdMacro->md_ateEvents.Count(), 0);
}

TEST_F(MacroInterpreterTest, ControlFlowWalksIfElseForeachForAndBreak) {
  Program(
      "Macro Main CObject\n{\n"
      "  n = 0\n"
      "  Foreach l in lamps {\n"
      "    If (n == 1) {\n"
      "      Print \"one\"\n"
      "    } else If (n == 2) {\n"
      "      Break\n"
      "    } else {\n"
      "      Print \"other\"\n"
      "    }\n"
      "    n = n + 1\n"
      "  }\n"
      "  Print n\n"
      "  For (i = 0; i < 3; i = i + 1) {\n"
      "    Print i\n"
      "  }\n"
      "  Break\n"
      "  Print \"end\"\n"
      "  ExitThread\n"
      "  Print \"never\"\n"
      "}\n");
  Start("Main");
  EXPECT_FALSE(Step(0.0));
  EXPECT_EQ(Trace(),
            (Lines{"print other", "print one", "print 2", "print 0", "print 1", "print 2", "print end"}));
}

TEST_F(MacroInterpreterTest, OnHandlersStartThreadsWhileTheBlockRunsAlsoWhenBlocked) {
  Program(
      "Macro Main CObject\n{\n"
      "  Action lamp1.Hold(1)\n"
      "  Print \"free\"\n"
      "  Wait ?\n"
      "} On (event(lamp2.Rang)) do {\n"
      "  Print \"handler\"\n"
      "}\n");
  Start("Main");
  Step(0.0);
  ASSERT_EQ(Threads(), 1);
  // The handler is tested on every run of the thread, which is blocked by the latent call.
  Capture([&] { m_pmi->ProcessEvent(m_apenLamps[1], strConvertStringToID("Rang")); });
  // The handler's thread was started in that pass; while the event is delivered only waiting
  // threads execute, so it prints in the next step.
  EXPECT_EQ(Threads(), 2);
  EXPECT_EQ(Trace(), Lines{});
  EXPECT_TRUE(Step(0.05));
  EXPECT_EQ(Trace(), (Lines{"print handler"}));
  // Ending the ticket resumes the thread after the action at once.
  Capture([&] { Record().rr_mapTickets[1].EndLatent(); });
  EXPECT_EQ(Trace(), (Lines{"print free"}));
  EXPECT_TRUE(Step(0.1));
}

TEST_F(MacroInterpreterTest, AnAlwaysTrueHandlerStopsAtTheThreadLimitWithOneWarning) {
  Program(
      "Macro Main CObject\n{\n"
      "  Wait ?\n"
      "} On (1 == 1) do {\n"
      "  RunAsync lamp1.Main\n"
      "  Wait ?\n"
      "}\n");
  Start("Main");
  for (int i = 0; i < 40 && Threads() < MAC_MAX_THREADS; i++) Step(0.05 * i);
  Step(5.0);
  EXPECT_EQ(Threads(), MAC_MAX_THREADS);
  INDEX ctWarnings = 0;
  for (const std::string& str : Trace()) ctWarnings += str.find("no more are started") != std::string::npos;
  EXPECT_EQ(ctWarnings, 1);
}

TEST_F(MacroInterpreterTest, ExitAllThreadsEndsEveryThreadAndTheirWaitsAreDroppedBySends) {
  Program(
      "Macro Main CObject\n{\n  Wait (event(lamp1.Rang))\n}\n"
      "Macro Stop CObject\n{\n  Wait (1 sec)\n  ExitAllThreads\n  Print \"never\"\n}\n");
  Start("Main");
  Start("Main");
  Start("Stop");
  Step(0.0);
  EXPECT_EQ(m_pwo->wo_pmdMacro->md_ateEvents.Count(), 2);
  EXPECT_TRUE(Step(0.05));
  EXPECT_FALSE(Step(1.1));
  EXPECT_EQ(Trace(), Lines{});
  // The threads are gone; their registrations go with the next send.
  macSendEvent(m_apenLamps[0], strConvertStringToID("Rang"));
  EXPECT_EQ(m_pwo->wo_pmdMacro->md_ateEvents.Count(), 0);
}

TEST_F(MacroInterpreterTest, GlobalDeclarationsAndAssignmentsReachTheInterpreterVariables) {
  Program(
      "Macro Main CObject\n{\n"
      "  global var INDEX score\n"
      "  score = 5\n"
      "  local = 3\n"
      "}\n");
  m_pmi->SetVarValue(strConvertStringToID("score"), vntINDEXToVariant(9));
  Start("Main");
  Step(0.0);
  EXPECT_EQ(vntVariantToINDEX(m_pmi->GetVarValue(strConvertStringToID("score"))), 5);
  EXPECT_TRUE(m_pmi->GetVarValue(strConvertStringToID("local")).IsVoid());
}

}  // namespace
