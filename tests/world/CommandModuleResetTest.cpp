// Replacing the machine's command module: the names that earlier console lines declared go with
// the module, so later lines neither reach the freed declarations nor find the names taken.
#include "ConsoleTestSupport.h"

namespace contest {
namespace {

// A console function that asks for the command module's replacement, as loading a settings
// file does.
void tstResetCommands() { vmGetVirtualMachine()->ResetDefaultModule_t(); }

class CommandModuleResetTest : public CConsoleFixture {
 protected:
  void SetUp() override {
    CConsoleFixture::SetUp();
    static bool _bDeclared = false;
    if (!_bDeclared) {
      _bDeclared = true;
      mdModuleDeclareBeg("CommandModuleResetTest");
      mdDeclareFunction("tstResetCommands", "void", {}, 0, DIF_CONSOLE, "",
                        vmNativeStubAddress<&tstResetCommands>());
      mdModuleDeclareEnd();
    }
    if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
  }
  static void Reset() { vmGetVirtualMachine()->ResetDefaultModule_t(); }
};

TEST_F(CommandModuleResetTest, DeclaredNamesGoWithTheReplacedModule) {
  EXPECT_EQ(Run("function SLONG Twice(SLONG i) { return i + i; }"), std::vector<std::string>{});
  EXPECT_EQ(Run("enum EReset { R_ONE = 1, R_FOUR = 4 };"), std::vector<std::string>{});
  EXPECT_EQ(Run("{ tst_iValue = Twice(R_FOUR); }"), std::vector<std::string>{});
  EXPECT_EQ(Settings().tst_iValue, 8);

  Reset();
  // The function and the enumeration's entries are unknown now, not calls into freed code.
  EXPECT_EQ(
      Run("{ tst_iValue = Twice(3); }"),
      (std::vector<std::string>{"(1) : error : Unknown identifier: 'Twice'.", "Syntax error in command."}));
  EXPECT_EQ(
      Run("{ tst_iValue = R_FOUR; }"),
      (std::vector<std::string>{"(1) : error : Unknown identifier: 'R_FOUR'.", "Syntax error in command."}));
  EXPECT_EQ(Settings().tst_iValue, 8);
  // The names may be declared again, as in a fresh console.
  EXPECT_EQ(Run("function SLONG Twice(SLONG i) { return i * 3; }"), std::vector<std::string>{});
  EXPECT_EQ(Run("enum EReset { R_ONE = 1, R_FOUR = 5 };"), std::vector<std::string>{});
  EXPECT_EQ(Run("{ tst_iValue = Twice(R_FOUR); }"), std::vector<std::string>{});
  EXPECT_EQ(Settings().tst_iValue, 15);
  // The engine's names stay reachable.
  EXPECT_EQ(Run("{ tst_fValue = 2.5; }"), std::vector<std::string>{});
  EXPECT_EQ(Settings().tst_fValue, 2.5f);
}

TEST_F(CommandModuleResetTest, ResetAskedForByARunningCommandDropsTheNamesWhenItEnds) {
  EXPECT_EQ(Run("function SLONG Twice(SLONG i) { return i + i; }"), std::vector<std::string>{});
  // The replacement waits for the end of the command that asked for it, whose code goes on.
  EXPECT_EQ(Run("{ tstResetCommands(); tst_iValue = Twice(2); }"), std::vector<std::string>{});
  EXPECT_EQ(Settings().tst_iValue, 4);
  EXPECT_EQ(
      Run("{ tst_iValue = Twice(3); }"),
      (std::vector<std::string>{"(1) : error : Unknown identifier: 'Twice'.", "Syntax error in command."}));
  EXPECT_EQ(Settings().tst_iValue, 4);
}

// A script module whose functions console lines linked goes away: the lines' names for them are
// gone, and code that already calls them stops with a script error instead of calling freed code.
TEST_F(CommandModuleResetTest, FunctionsOfADeletedModuleAreUnlinkedFromTheConsole) {
  CScriptModule* psm = new CScriptModule;
  ASSERT_TRUE(sccCompile(psm, CString("function SLONG ModFn(SLONG i) { return i * 10; }")) &&
              psm->scm_bCompiled);
  // Console lines call the module's function, directly and from a function they declare.
  EXPECT_EQ(Run("{ tst_iValue = ModFn(2); }"), std::vector<std::string>{});
  EXPECT_EQ(Settings().tst_iValue, 20);
  EXPECT_EQ(Run("function SLONG CallIt() { return ModFn(3); }"), std::vector<std::string>{});
  EXPECT_EQ(Run("{ tst_iValue = CallIt(); }"), std::vector<std::string>{});
  EXPECT_EQ(Settings().tst_iValue, 30);
  Settings().tst_iValue = 20;

  delete psm;
  EXPECT_EQ(
      Run("{ tst_iValue = ModFn(2); }"),
      (std::vector<std::string>{"(1) : error : Unknown identifier: 'ModFn'.", "Syntax error in command."}));
  const std::vector<std::string> astrOut = Run("{ tst_iValue = CallIt(); }");
  ASSERT_FALSE(astrOut.empty());
  EXPECT_NE(astrOut[0].find("does not exist"), std::string::npos) << astrOut[0];
  EXPECT_EQ(Settings().tst_iValue, 20);
  // The console goes on.
  EXPECT_EQ(Run("{ tst_iValue = 7; }"), std::vector<std::string>{});
  EXPECT_EQ(Settings().tst_iValue, 7);
}

}  // namespace
}  // namespace contest
