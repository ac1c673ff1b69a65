// Console commands: lines compiled and run on the machine, their output and errors, the
// registers they leave, and commands run from inside running commands.
#include "ConsoleTestSupport.h"
#include "compiler/Compiler.h"
#include "world/machine/Bytecode.h"
#include "world/machine/ScriptModule.h"

namespace contest {
namespace {

class ConsoleCommandTest : public CConsoleFixture {
 protected:
  void SetUp() override {
    CConsoleFixture::SetUp();
    if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
  }
};

TEST_F(ConsoleCommandTest, AssignmentWithoutSemicolonRunsAndTheCallersLineGainsOne) {
  CString strLine("tst_iValue = 42");
  vmGetVirtualMachine()->RunCommand_t(strLine, FALSE);
  EXPECT_EQ(Settings().tst_iValue, 42);
  EXPECT_STREQ(strLine.c_str(), "tst_iValue = 42;");
}

// One console line and what it does: its output lines (errors included) and a check of the
// settings it leaves.
struct ConsoleLineCase {
  const char* clc_strLine;
  std::vector<std::string> clc_astrOutput;  // exact lines; {"*..."} only asks for a line containing "..."
  INDEX clc_iValue;                         // tst_iValue afterwards
  FLOAT clc_fValue;                         // tst_fValue afterwards
};

TEST_F(ConsoleCommandTest, LinesGiveTheirOutputAndErrorsAndTheConsoleGoesOn) {
  const ConsoleLineCase aclc[] = {
      // Assignments of settings, with and without the semicolon; an assignment is an expression,
      // so its value shows.
      {"tst_iValue = 7", {" 7 "}, 7, 0.0f},
      {"tst_fValue = 2.5;", {" 2.5 "}, 0, 2.5f},
      {"tstval = 8", {" 8 "}, 8, 0.0f},
      {"{ tst_iValue = 6; tst_fValue = 0.5; }", {}, 6, 0.5f},
      // A math function's result assigned, and printed.
      {"tst_fValue = mthAbsF(-3.25)", {" 3.25 "}, 0, 3.25f},
      {"mthMaxL(4, 9)", {" 9 "}, 0, 0.0f},
      // An expression's value is printed between blanks.
      {"tst_iValue", {" 0 "}, 0, 0.0f},
      {"3 + 4 * 2", {" 11 "}, 0, 0.0f},
      // Errors are reported and change nothing.
      {"tst_nothing = 3", {"*tst_nothing", "Syntax error in command."}, 0, 0.0f},
      {"tst_iValue = ", {"*error", "Syntax error in command."}, 0, 0.0f},
      {"tst_iValue = \"text\"", {"*error", "Syntax error in command."}, 0, 0.0f},
      {"mthAbsF", {"*expected '()' after function name", "Syntax error in command."}, 0, 0.0f},
  };
  for (const ConsoleLineCase& clc : aclc) {
    SCOPED_TRACE(clc.clc_strLine);
    Settings().tst_iValue = 0;
    Settings().tst_fValue = 0.0f;
    const std::vector<std::string> astrOutput = Run(clc.clc_strLine);
    ASSERT_EQ(astrOutput.size(), clc.clc_astrOutput.size()) << Joined(astrOutput);
    for (size_t i = 0; i < astrOutput.size(); i++) {
      const std::string& strExpected = clc.clc_astrOutput[i];
      if (!strExpected.empty() && strExpected[0] == '*') {
        EXPECT_NE(astrOutput[i].find(strExpected.substr(1)), std::string::npos) << astrOutput[i];
      } else {
        EXPECT_EQ(astrOutput[i], strExpected);
      }
    }
    EXPECT_EQ(Settings().tst_iValue, clc.clc_iValue);
    EXPECT_EQ(Settings().tst_fValue, clc.clc_fValue);
    // The console goes on: the next line runs.
    EXPECT_TRUE(vmExecuteConsoleLine("tst_bTemp = 1"));
    EXPECT_EQ(Settings().tst_bTemp, TRUE);
    Settings().tst_bTemp = FALSE;
  }
}

// A later line's code goes behind the earlier lines' code: a function declared on one line is
// called from the next ones.
TEST_F(ConsoleCommandTest, FunctionDeclaredOnALineIsCalledFromLaterLines) {
  EXPECT_TRUE(
      vmExecuteConsoleLine("function SLONG Twice(SLONG i) { return i * 2; } "
                           "function void SetTwice(SLONG i) { tst_iValue = Twice(i); }"));
  EXPECT_TRUE(vmExecuteConsoleLine("SetTwice(21)"));
  EXPECT_EQ(Settings().tst_iValue, 42);
  EXPECT_TRUE(vmExecuteConsoleLine("tst_fValue = 1.5"));
  EXPECT_EQ(Run("Twice(5)"), std::vector<std::string>{" 10 "});
}

// Running a settings or configuration file makes a new command module: the functions that the
// old one's lines declared go with it, and a call of one is an error, not a jump into freed code.
TEST_F(ConsoleCommandTest, FunctionsOfAReplacedCommandModuleAreGoneWithIt) {
  EXPECT_TRUE(vmExecuteConsoleLine("function SLONG Twice(SLONG i) { return i * 2; }"));
  EXPECT_EQ(Run("Twice(3)"), std::vector<std::string>{" 6 "});
  conQueueBatchedCommand(BCO_SETTINGSFILE, "ConsoleTest", "", "\ntst_iValue = 2;\n");
  vmExecuteBatchedCommands();
  EXPECT_EQ(Settings().tst_iValue, 2);
  const std::vector<std::string> astr = Run("Twice(3)");
  ASSERT_FALSE(astr.empty());
  EXPECT_EQ(astr.back(), "Syntax error in command.");
  // Declared again, it is called again.
  EXPECT_TRUE(vmExecuteConsoleLine("function SLONG Twice(SLONG i) { return i * 3; }"));
  EXPECT_EQ(Run("Twice(3)"), std::vector<std::string>{" 9 "});
}

TEST_F(ConsoleCommandTest, StringSettingTakesAQuotedTextWithEscapes) {
  EXPECT_TRUE(vmExecuteConsoleLine("{ tst_strName = \"a\\\"b;\\\\c\"; }"));
  EXPECT_STREQ(Settings().tst_strName.c_str(), "a\"b;\\c");
}

TEST_F(ConsoleCommandTest, SyntaxErrorRaisesAndLeavesTheRegisters) {
  CAssembledCode code;
  cdc_pmodCurrentModule = &code;
  cdc_slCurrentAddress = 12;
  const SLONG slStackPointer = vm_slStackPointer;
  CString strLine("tst_iValue = = 1");
  sccSuppressErrorReports();
  try {
    vmGetVirtualMachine()->RunCommand_t(strLine, FALSE);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.GetDescription(), "Syntax error in command.");
  }
  sccAllowErrorReports();
  EXPECT_EQ(cdc_pmodCurrentModule, &code);
  EXPECT_EQ(cdc_slCurrentAddress, 12);
  EXPECT_EQ(vm_slStackPointer, slStackPointer);
  EXPECT_FALSE(scc_bRunningCommand);
  EXPECT_FALSE(scc_bConsoleCommand);
  EXPECT_EQ(vmGetCommandDepth(), 0);
  cdc_pmodCurrentModule = nullptr;
  cdc_slCurrentAddress = 0;
}

TEST_F(ConsoleCommandTest, LinesGoIntoTheHistoryWhenAsked) {
  CString strLine("tst_iValue = 1");
  vmGetVirtualMachine()->RunCommand_t(strLine, TRUE);
  CString strQuiet("tst_iValue = 2");
  vmGetVirtualMachine()->RunCommand_t(strQuiet, FALSE);
  ASSERT_EQ(vmGetConsoleInput().GetCommandsCount(), 1);
  EXPECT_STREQ(vmGetConsoleInput().GetCommand(0).c_str(), "tst_iValue = 1");
}

TEST_F(ConsoleCommandTest, CommandRunFromARunningCommandKeepsTheRunningCode) {
  // The outer line's code after the call must still run: the nested line compiles elsewhere.
  NestedCommand() = "tst_iValue = 7";
  CScriptModule* psmBefore = vmGetCommandModule();
  EXPECT_TRUE(vmExecuteConsoleLine("tst_iValue = 0"));
  const INDEX ctGlobalBindings = scc_pscCompiler->sc_symSymbols.GetBindingsCount();
  EXPECT_TRUE(vmExecuteConsoleLine("{ tstRunNested(); tst_fValue = 1.5; tst_aiTable[2] = 9; }"));
  EXPECT_EQ(Settings().tst_iValue, 7);
  EXPECT_EQ(Settings().tst_fValue, 1.5f);
  EXPECT_EQ(Settings().tst_aiTable[2], 9);
  EXPECT_EQ(vmGetCommandModule(), psmBefore);
  EXPECT_EQ(vmGetCommandDepth(), 0);
  // The nested module's names went with it; the command module's own still work.
  EXPECT_EQ(scc_pscCompiler->sc_symSymbols.GetBindingsCount(), ctGlobalBindings);
  EXPECT_TRUE(vmExecuteConsoleLine("{ tst_iValue = tst_iValue + 1; }"));
  EXPECT_EQ(Settings().tst_iValue, 8);
}

TEST_F(ConsoleCommandTest, QueueRunFromARunningCommandReplacesTheModuleAfterwards) {
  conQueueBatchedCommand(BCO_CONFIGFILE, "ConsoleTest", "", "\ntst_iValue = 5;\n");
  EXPECT_TRUE(vmExecuteConsoleLine("tstRunQueue(); tst_fValue = 2"));
  EXPECT_EQ(Settings().tst_iValue, 5);
  EXPECT_EQ(Settings().tst_fValue, 2.0f);
  EXPECT_EQ(conGetBatchedCommandsCount(), 0);
}

TEST_F(ConsoleCommandTest, ResetDefaultModuleMakesAnEmptyModule) {
  EXPECT_TRUE(vmExecuteConsoleLine("tst_iValue = 3"));
  EXPECT_GT(vmGetCommandModule()->scm_aubCode.Count(), 0);
  vmGetVirtualMachine()->ResetDefaultModule_t();
  EXPECT_EQ(vmGetCommandModule()->scm_aubCode.Count(), 0);
  EXPECT_TRUE(vmExecuteConsoleLine("tst_iValue = 4"));
  EXPECT_EQ(Settings().tst_iValue, 4);
}

TEST_F(ConsoleCommandTest, LinesFailCleanlyWhileNoCompilerIsInstalled) {
  // The world reaches the compiler only through the calls its service installs: once the service
  // stops, a line is refused and changes nothing, and a restarted service compiles again.
  sccStopCompilerService();
  Settings().tst_iValue = 5;
  conBeginCapture();
  EXPECT_FALSE(vmExecuteConsoleLine("tst_iValue = 6"));
  const CStringArray astrOut = conEndCapture();
  BOOL bReported = FALSE;
  for (INDEX i = 0; i < astrOut.Count(); i++) {
    if (strFindSubstrS(astrOut[i].c_str(), "Syntax error in command.") >= 0) bReported = TRUE;
  }
  EXPECT_TRUE(bReported);
  EXPECT_EQ(Settings().tst_iValue, 5);
  EXPECT_FALSE(scc_bRunningCommand);
  EXPECT_FALSE(scc_bConsoleCommand);
  sccStartCompilerService();
  EXPECT_TRUE(vmExecuteConsoleLine("tst_iValue = 6"));
  EXPECT_EQ(Settings().tst_iValue, 6);
}

}  // namespace
}  // namespace contest
