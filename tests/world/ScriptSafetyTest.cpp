// Scripts that misuse memory or never end, as console lines: an object used after it was
// deleted (through 'this', a raw pointer, a pointer to a member), a destructor that deletes its
// own object, recursion without end on the console, in a configuration file and through native
// code, and endless loops stopped by an interrupt request from another thread. Each stops its
// script with an error; the console goes on and nothing is lost.
#include <atomic>
#include <chrono>
#include <thread>

#include "ConsoleTestSupport.h"
#include "Core/Handles.h"
#include "Core/Memory.h"

namespace contest {
namespace {

class ScriptSafetyTest : public CConsoleFixture {
 protected:
  void SetUp() override {
    CConsoleFixture::SetUp();
    if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
    vmClearInterrupt();
  }
  void TearDown() override {
    vmClearInterrupt();
    CConsoleFixture::TearDown();
  }

  // Runs the lines in order; the output of the last one.
  std::vector<std::string> RunLines(const std::vector<std::string>& astrLines) {
    std::vector<std::string> astr;
    for (const std::string& strLine : astrLines) astr = Run(strLine.c_str());
    return astr;
  }
  static size_t CountContaining(const std::vector<std::string>& astr, const std::string& strPart) {
    size_t ct = 0;
    for (const std::string& str : astr) ct += str.find(strPart) != std::string::npos;
    return ct;
  }
  // The handles in use, as hvDumpUsage counts them.
  static INDEX HandlesInUse() {
    conBeginCapture();
    hvDumpUsage();
    const std::vector<std::string> astr = Lines(conEndCapture());
    return astr.empty() ? -1 : INDEX(std::atoi(astr[0].c_str()));
  }
  // The console still runs lines and prints their values.
  void ExpectConsoleGoesOn() {
    EXPECT_EQ(Run("40 + 2"), std::vector<std::string>{" 42 "});
    EXPECT_EQ(vmGetRunDepth(), 0);
    EXPECT_EQ(vm_slStackPointer, 0);
  }
};

const char* const _strItemClass =
    "ver(1) class CItem { var INDEX m_v; var STRING m_str; function INDEX Get() { return m_v; } };";

// One use of a deleted object: the function that makes it and uses it after its deletion, and
// the access the machine reports.
struct DeletedUseCase {
  const char* duc_strName;
  const char* duc_strFunction;  // declares the function Use<n>() of the case
  const char* duc_strReport;    // "Write access ..." or "Read access ..."
};

TEST_F(ScriptSafetyTest, UsingADeletedObjectIsAnInvalidAccessThatStopsTheScript) {
  const DeletedUseCase aduc[] = {
      {"a member written through 'this' after the object deleted itself",
       "ver(1) class CSelfKill { var INDEX m_v; function void Kill() {"
       " var Handle<CSelfKill> me = this; memDelete(me); m_v = 7; tst_iValue = 1; } };"
       "function void Use1() { var Handle<CSelfKill> h = memNew(CSelfKill); h.Kill(); tst_iValue = 2; }",
       "Write access on an invalid pointer detected."},
      {"a member read through 'this' after the object deleted itself",
       "ver(1) class CSelfRead { var INDEX m_v; function void Kill() {"
       " var Handle<CSelfRead> me = this; memDelete(me); tst_iValue = m_v + 1; } };"
       "function void Use2() { var Handle<CSelfRead> h = memNew(CSelfRead); h.Kill(); }",
       "Read access on an invalid pointer detected."},
      {"a raw pointer kept after memDelete of its handle",
       "function void Use3() { var Handle<CItem> h = memNew(CItem); var CItem* p = h;"
       " memDelete(h); p.m_v = 7; tst_iValue = 1; }",
       "Write access on an invalid pointer detected."},
      {"a string member of a deleted object read through a raw pointer",
       "function void Use4() { var Handle<CItem> h = memNew(CItem); var CItem* p = h;"
       " p.m_str = \"text\"; memDelete(h); tst_strName = p.m_str; tst_iValue = 1; }",
       "Read access on an invalid pointer detected."},
      {"a pointer to a member of a deleted object",
       "function void Use5() { var Handle<CItem> h = memNew(CItem); var INDEX* pv = &h.m_v;"
       " memDelete(h); *pv = 9; tst_iValue = 1; }",
       "Write access on an invalid pointer detected."},
      {"a method called through a raw pointer to a deleted object",
       "function void Use6() { var Handle<CItem> h = memNew(CItem); var CItem* p = h;"
       " memDelete(h); tst_iValue = p.Get() + 1; }",
       "Read access on an invalid pointer detected."},
      {"a handle made again from a raw pointer to a deleted object",
       "function void Use7() { var Handle<CItem> h = memNew(CItem); var CItem* p = h;"
       " memDelete(h); var Handle<CItem> h2 = p; memDelete(h2); tst_iValue = 1; }",
       "Read access on an invalid pointer detected."},
  };
  ASSERT_TRUE(vmExecuteConsoleLine(_strItemClass));
  INDEX iCase = 0;
  for (const DeletedUseCase& duc : aduc) {
    SCOPED_TRACE(duc.duc_strName);
    iCase++;
    Settings().tst_iValue = 0;
    const std::vector<std::string> astrDeclared = Run(duc.duc_strFunction);
    ASSERT_TRUE(astrDeclared.empty()) << Joined(astrDeclared);
    const INDEX ctHandles = HandlesInUse();
    const std::vector<std::string> astr = Run(("Use" + std::to_string(iCase) + "()").c_str());
    EXPECT_EQ(CountContaining(astr, duc.duc_strReport), 1u) << Joined(astr);
    EXPECT_EQ(CountContaining(astr, "the object at that address was deleted"), 1u) << Joined(astr);
    // The script stopped at the access: nothing after it ran.
    EXPECT_EQ(Settings().tst_iValue, 0);
    // The deleted object's handle is gone; once the line ended its memory was freed (a leak
    // would fail the sanitizer build).
    EXPECT_LE(HandlesInUse(), ctHandles);
    ExpectConsoleGoesOn();
  }
}

TEST_F(ScriptSafetyTest, ObjectsDeletedInARunAreUsableUntilDeletedAndFreedWhenTheRunEnds) {
  ASSERT_TRUE(vmExecuteConsoleLine(_strItemClass));
  // A correct program that deletes objects in a loop is not disturbed by the retired blocks.
  ASSERT_TRUE(vmExecuteConsoleLine(
      "function void Churn() { var INDEX i = 0; var INDEX s = 0;"
      " for (i = 0; i < 200; i += 1) { var Handle<CItem> h = memNew(CItem); h.m_v = i; h.m_str = \"x\";"
      " s = s + h.Get(); memDelete(h); } tst_iValue = s; }"));
  const std::vector<std::string> astr = Run("Churn()");
  EXPECT_TRUE(astr.empty()) << Joined(astr);
  EXPECT_EQ(Settings().tst_iValue, 199 * 200 / 2);
  // The 200 objects' memory goes back when the line's run ends (the line is kept out of the
  // history, which would hold a copy).
  const ULONG ulLiveBytes = memGetMemSizeInfo().msi_ulApplication;
  {
    CString strLine("Churn()");
    vmGetVirtualMachine()->RunCommand_t(strLine, FALSE);
  }
  EXPECT_EQ(vm_iStopReason, VSR_HALTED);
  EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulLiveBytes);
  ExpectConsoleGoesOn();
}

TEST_F(ScriptSafetyTest, DestructorThatDeletesItsOwnObjectStopsWithoutRecursion) {
  ASSERT_TRUE(vmExecuteConsoleLine(
      "ver(1) class CSelf { var INDEX m_v; destructor { tst_iValue = tst_iValue + 1;"
      " var Handle<CSelf> me = this; memDelete(me); tst_fValue = 9.0; } };"
      "function void KillSelf() { var Handle<CSelf> h = memNew(CSelf); memDelete(h); tst_aiTable[0] = 5; }"));
  const INDEX ctHandles = HandlesInUse();
  const std::vector<std::string> astr = Run("KillSelf()");
  EXPECT_EQ(CountContaining(astr, "the object is being deleted already"), 1u) << Joined(astr);
  // The destructor ran once and stopped at the second deletion; the caller went on.
  EXPECT_EQ(Settings().tst_iValue, 1);
  EXPECT_EQ(Settings().tst_fValue, 0.0f);
  EXPECT_EQ(Settings().tst_aiTable[0], 5);
  EXPECT_EQ(HandlesInUse(), ctHandles);
  ExpectConsoleGoesOn();
}

// One recursion without end: what declares it and the line that starts it.
struct RunawayCase {
  const char* rc_strName;
  const char* rc_strDeclaration;
  const char* rc_strLine;
  const char* rc_strError;
};

TEST_F(ScriptSafetyTest, RecursionWithoutEndIsOneScriptErrorAndTheConsoleGoesOn) {
  const RunawayCase arc[] = {
      {"a script function calling itself",
       "function void Forever(INDEX i) { Forever(i + 1); tst_iValue = 1; }", "Forever(0)", "stack overflow"},
      {"a constructor making an object of its own class",
       "ver(1) class CNode { var Handle<CNode> m_next; constructor { m_next = memNew(CNode); } };"
       "function void MakeNode() { var Handle<CNode> h = memNew(CNode); tst_iValue = 1; }",
       "MakeNode()", ""},
      {"a console function running the line that calls it", "", "tstRunNested()", ""},
  };
  NestedCommand() = "tstRunNested()";
  for (const RunawayCase& rc : arc) {
    SCOPED_TRACE(rc.rc_strName);
    Settings().tst_iValue = 0;
    if (rc.rc_strDeclaration[0] != 0) {
      ASSERT_TRUE(vmExecuteConsoleLine(rc.rc_strDeclaration));
    }
    const std::vector<std::string> astr = Run(rc.rc_strLine);
    // One error for the whole line, however deep it went: the stack overflow, or the runs
    // nested too deeply through native code.
    const size_t ctErrors = CountContaining(astr, "Script error at");
    EXPECT_EQ(ctErrors, 1u) << Joined(astr);
    if (rc.rc_strError[0] != 0) {
      EXPECT_EQ(CountContaining(astr, rc.rc_strError), 1u) << Joined(astr);
    } else {
      EXPECT_EQ(CountContaining(astr, "stack overflow") + CountContaining(astr, "calls nested too deeply"),
                1u)
          << Joined(astr);
    }
    EXPECT_EQ(CountContaining(astr, "Fatal"), 0u);
    EXPECT_EQ(Settings().tst_iValue, 0);
    EXPECT_EQ(vmGetCommandDepth(), 0);
    ExpectConsoleGoesOn();
  }
}

TEST_F(ScriptSafetyTest, RecursionInAConfigurationFileStopsItsLineAndTheSettingsAreStillSaved) {
  UseTempRoot();
  // The file's line runs a console command that runs the same line again, without end.
  NestedCommand() = "tstRunNested()";
  WriteFile("Settings.ini", "[ConsoleTest]\ntst_iValue = 1;\n");
  WriteFile("Runaway.cfg", "[ConsoleTest]\ntst_fValue = 2.5;\ntstRunNested();\ntst_uwWord = 3;\n");
  vmLoadCvars("Settings.ini");
  EXPECT_EQ(Settings().tst_iValue, 1);
  conBeginCapture();
  vmProcessConfigFile("Runaway.cfg");
  const std::vector<std::string> astr = Lines(conEndCapture());
  EXPECT_GE(CountContaining(astr, "Script error at"), 1u) << Joined(astr);
  EXPECT_EQ(vmGetCommandDepth(), 0);
  // The line before took effect; the file's script stopped at the runaway line.
  EXPECT_EQ(Settings().tst_fValue, 2.5f);
  // A setting changed on the console is saved at exit, also after a runaway line there.
  EXPECT_TRUE(vmExecuteConsoleLine("tst_iValue = 17"));
  ASSERT_TRUE(vmExecuteConsoleLine("function void Forever(INDEX i) { Forever(i + 1); }"));
  EXPECT_EQ(CountContaining(Run("Forever(0)"), "stack overflow"), 1u);
  vmSaveCvars();
  const std::string str = ReadFile("Settings.ini");
  EXPECT_NE(str.find("tst_iValue = 17;"), std::string::npos) << str;
  EXPECT_NE(str.find("tst_fValue = 2.5;"), std::string::npos) << str;
  ExpectConsoleGoesOn();
}

// Requests an interrupt from another thread once the machine runs the line, as the host's
// signal handler does.
class CInterrupter {
 public:
  CInterrupter()
      : in_th([this]() {
          // Wait until a run is active, then a little longer, so that the line is inside its loop.
          while (!in_bStop.load() && vmGetRunDepth() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (!in_bStop.load()) vmRequestInterrupt();
        }) {}
  ~CInterrupter() {
    in_bStop.store(true);
    in_th.join();
  }

 private:
  std::atomic<bool> in_bStop{false};
  std::thread in_th;
};

TEST_F(ScriptSafetyTest, InterruptFromAnotherThreadStopsAnEndlessLineWithAMessage) {
  ASSERT_TRUE(
      vmExecuteConsoleLine("function void Spin() { while (1) { tst_iValue = tst_iValue + 1; } }"
                           "function void SpinDeep(INDEX i) { if (i > 0) { SpinDeep(i - 1); } else { Spin(); "
                           "} tst_fValue = 1.0; }"));
  NestedCommand() = "{ while (1) {} }";
  const char* astrLines[] = {
      "{ while (1) {} }",
      "Spin()",
      "SpinDeep(20)",
      // The endless loop runs in a command nested in the line: both stop, with one message.
      "{ tstRunNested(); tst_fValue = 1.0; }",
  };
  for (const char* strLine : astrLines) {
    SCOPED_TRACE(strLine);
    Settings().tst_fValue = 0.0f;
    std::vector<std::string> astr;
    {
      CInterrupter in;
      astr = Run(strLine);
    }
    EXPECT_EQ(CountContaining(astr, "interrupted"), 1u) << Joined(astr);
    EXPECT_EQ(Settings().tst_fValue, 0.0f);
    // The request stays until it is cleared: every line stops at once (a line enters its own
    // frame, where the machine polls the request); once it is cleared, lines run again.
    EXPECT_TRUE(vmIsInterruptRequested());
    EXPECT_EQ(CountContaining(Run("Spin()"), "interrupted"), 1u);
    EXPECT_EQ(CountContaining(Run("1 + 2"), "interrupted"), 1u);
    vmClearInterrupt();
    EXPECT_EQ(Run("1 + 2"), std::vector<std::string>{" 3 "});
    ExpectConsoleGoesOn();
  }
}

TEST_F(ScriptSafetyTest, InterruptOfTheRunningScriptStopsThatRunOnly) {
  ASSERT_TRUE(vmExecuteConsoleLine("function void Spin() { while (1) { tst_iValue = tst_iValue + 1; } }"));
  // Outside any run it asks nothing.
  vmInterruptRunningScript();
  EXPECT_FALSE(vmIsInterruptRequested());
  // A game stopping its play on a signal: the script that runs is stopped once, and the runs
  // after it (the other entities' scripts of the step) run as usual.
  std::atomic<bool> bStop{false};
  std::thread th([&bStop]() {
    while (!bStop.load() && vmGetRunDepth() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!bStop.load()) vmInterruptRunningScript();
  });
  const std::vector<std::string> astr = Run("Spin()");
  bStop.store(true);
  th.join();
  EXPECT_EQ(CountContaining(astr, "interrupted"), 1u) << Joined(astr);
  EXPECT_FALSE(vmIsInterruptRequested());
  EXPECT_EQ(Run("1 + 2"), std::vector<std::string>{" 3 "});
  ExpectConsoleGoesOn();
}

TEST_F(ScriptSafetyTest, InterruptStopsEndlessForLoopsWhoseStepAndTestRunTogether) {
  // Steps by a constant and by a variable, tests against a constant and a variable.
  ASSERT_TRUE(vmExecuteConsoleLine(
      "function void SpinFor(INDEX n) { var INDEX i = 0; var INDEX s = 0;"
      " for (i = 0; i < 10; i += 0) { s = s + (i & 7); } tst_fValue = 1.0; }"
      "function void SpinForVar(INDEX n) { var INDEX i = 0; var INDEX z = 0;"
      " for (i = 0; i < n; i += z) { tst_iValue = tst_iValue + 1; } tst_fValue = 1.0; }"));
  for (const char* strLine : {"SpinFor(5)", "SpinForVar(5)"}) {
    SCOPED_TRACE(strLine);
    Settings().tst_fValue = 0.0f;
    std::vector<std::string> astr;
    {
      CInterrupter in;
      astr = Run(strLine);
    }
    EXPECT_EQ(CountContaining(astr, "interrupted"), 1u) << Joined(astr);
    EXPECT_EQ(Settings().tst_fValue, 0.0f);
    vmClearInterrupt();
    ExpectConsoleGoesOn();
  }
}

}  // namespace
}  // namespace contest
