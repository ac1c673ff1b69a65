// Tests of the application frame: command-line splitting, corRun's result, log and steps, and
// the argument and executable queries.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "core/src/CommandLine_local.h"
#include "core/src/Path_local.h"

using namespace DrovaneEngine;

namespace {

// In the first case a single backslash before a quote gives a literal quote and starts no quoted
// part, so d\"e stays one argument. Two backslashes before a quote give one backslash, and the
// quote then opens a quoted part, which keeps the space of "g h" inside the fourth argument.
TEST(CommandLineTest, SplitsByTheWindowsRules) {
  struct CCase {
    const char* strLine;
    std::vector<std::string> astrArgs;
  };
  // The lines are raw literals, read as typed, while the expected arguments are ordinary literals
  // with escapes. In the last case the backslash before the second quote makes that quote literal,
  // so the quoted part runs to the end of the line and " y" belongs to the one argument.
  const CCase acases[] = {
      {R"(a "b c" d\"e f\\"g h")", {"a", "b c", "d\"e", "f\\g h"}},
      {"", {}},
      {" \t ", {}},
      {"  one\ttwo   three ", {"one", "two", "three"}},
      {R"("")", {""}},  // a quoted empty argument
      {R"(a "" b)", {"a", "", "b"}},
      {R"(x"y z"w)", {"xy zw"}},                     // quotes inside an argument
      {R"(\\server\share)", {"\\\\server\\share"}},  // backslashes without a quote are literal
      {R"(a\\\"b)", {"a\\\"b"}},                     // 3 backslashes + quote: 1 backslash, literal quote
      {R"(a\\\\"b c")", {"a\\\\b c"}},               // 4 backslashes + quote: 2 backslashes, a quote
      {R"(a\)", {"a\\"}},                            // a trailing backslash stays
      {R"("unterminated arg)", {"unterminated arg"}},
      {R"("C:\Program Files\x\" y)", {"C:\\Program Files\\x\" y"}},
  };
  for (const CCase& c : acases) {
    // The list starts with an entry of its own, so the comparison also fails if the split appends
    // instead of replacing the old content.
    std::vector<std::string> astr = {"left over"};
    corSplitCommandLine(c.strLine, astr);
    EXPECT_EQ(astr, c.astrArgs) << c.strLine;
  }
  // A null line counts as an empty one: the list must still be cleared.
  std::vector<std::string> astr = {"left over"};
  corSplitCommandLine(nullptr, astr);
  EXPECT_TRUE(astr.empty());
}

// Each test runs corRun with an application root in a fresh temporary folder.
class ApplicationTest : public ::testing::Test {
 protected:
  // The reset comes first so that state of an earlier test cannot reach this one. The old root is
  // saved before the new one replaces it, and mkdtemp writes the folder name into the array
  // itself, which is why the template is no string constant.
  void SetUp() override {
    corResetForTests();
    char achTemplate[] = "/tmp/drvappXXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRoot(m_strRoot.c_str());
  }
  // The old root goes back before the folder is deleted, so the application root does not point at
  // a folder that is gone.
  void TearDown() override {
    corSetApplicationRoot(m_strOldRoot.c_str());
    const std::string strCommand = "rm -rf '" + m_strRoot + "'";
    ASSERT_EQ(system(strCommand.c_str()), 0);
    corResetForTests();
  }
  // Binary mode keeps the bytes as written, so line ends can be compared exactly. A file that
  // cannot be opened reads as "", the same as an empty one.
  std::string ReadSoft(const char* strSoft) const {
    std::ifstream f(m_strRoot + "/" + strSoft, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Builds an argument array in the form main gets: writable strings and a closing null that the
  // count leaves out. The pointers lead into the by-value astrArgs and end with this call, so
  // tests copy argument texts while pfnMain runs.
  static int Run(void (*pfnMain)(), std::vector<std::string> astrArgs, const char* strName = "app") {
    std::vector<char*> apch;
    for (std::string& str : astrArgs) apch.push_back(str.data());
    apch.push_back(nullptr);
    return corRun(pfnMain, int(astrArgs.size()), apch.data(), strName);
  }

  std::string m_strRoot;
  std::string m_strOldRoot;
};

TEST_F(ApplicationTest, RunReturnsZeroOrTheExitCodeSet) {
  EXPECT_EQ(Run([] {}, {"prog"}), 0);
  EXPECT_EQ(Run([] { corSetExitCode(7); }, {"prog"}), 7);
  EXPECT_EQ(Run([] {}, {"prog"}), 0);  // each run starts from 0 again
}

TEST_F(ApplicationTest, RunReportsAnEscapedExceptionAndReturnsOne) {
  struct CCase {
    void (*pfnMain)();
    const char* strReported;
  };
  // The text "Bad file 100%." must arrive unchanged although it holds a percent sign, while
  // ThrowF_t does replace its %1. The last case sets exit code 5 first and still expects 1: an
  // escaped exception overrides the code.
  const CCase acases[] = {
      {[] { ThrowF_t("Cannot load \"%1\".", "x.wld"); }, "Cannot load \"x.wld\"."},
      {[] { throw CFileException("Bad file 100%.", "y.tex"); }, "Bad file 100%."},
      {[] { throw std::runtime_error("runtime trouble"); }, "runtime trouble"},
      {[] {
         corSetExitCode(5);
         throw CSimpleException("after setting a code");
       },
       "after setting a code"},
  };
  for (const CCase& c : acases) {
    EXPECT_EQ(Run(c.pfnMain, {"prog"}), 1) << c.strReported;
    ConsoleMessageType eType = CMT_NONE;
    // Index 0 is the newest line, so the report has to be the last thing the run prints.
    EXPECT_EQ(conGetLine(0, &eType), c.strReported);
    EXPECT_EQ(eType, CMT_ERROR);
  }
}

TEST_F(ApplicationTest, RunWritesTheApplicationLogAndClosesIt) {
  EXPECT_EQ(Run([] { conInfoF("hello from %1\n", corGetApplicationName()); }, {"prog"}, "my_app"), 0);
  const std::string strLog = ReadSoft("Temp/my_app.log");
  // The uptime in front of the line varies, so the search starts at the bracket that ends the tag.
  EXPECT_NE(strLog.find("] hello from my_app\n"), std::string::npos) << strLog;
  conInfoF("after the run\n");
  EXPECT_EQ(ReadSoft("Temp/my_app.log"), strLog);  // output 1 is closed
  // Mode "w": a second run starts the log afresh.
  EXPECT_EQ(Run([] { conInfoF("second\n"); }, {"prog"}, "my_app"), 0);
  EXPECT_EQ(ReadSoft("Temp/my_app.log").find("hello"), std::string::npos);
}

TEST_F(ApplicationTest, ArgumentsAreKeptAndOutOfRangeGivesEmpty) {
  // corRun takes a plain function pointer, so the lambda cannot capture a local. A static is
  // reachable without capture, but it outlives the test and has to be cleared first.
  static std::vector<std::string> astrSeen;
  astrSeen.clear();
  Run(
      [] {
        // The loop goes one step past both ends: with three arguments it asks for -1 to 3, and the
        // first and last answers are empty.
        for (INDEX i = -1; i <= corGetArgC(); i++) astrSeen.push_back(corGetArgV(i));
      },
      {"prog", "+name", "value"});
  EXPECT_EQ(astrSeen, (std::vector<std::string>{"", "prog", "+name", "value", ""}));
  EXPECT_EQ(corGetArgC(), 3);
  EXPECT_STREQ(corGetArgV(3), "");
  EXPECT_STREQ(corGetArgV(1000000), "");
  corResetForTests();
  EXPECT_EQ(corGetArgC(), 0);
  EXPECT_STREQ(corGetArgV(0), "");
}

TEST_F(ApplicationTest, RunWinMainSplitsTheLineAndPutsTheExecutableFirst) {
  static std::vector<std::string> astrSeen;
  astrSeen.clear();
  const SLONG slResult = corRunWinMain(
      [] {
        for (INDEX i = 0; i < corGetArgC(); i++) astrSeen.push_back(corGetArgV(i));
        conInfoF("in the log\n");
        corSetExitCode(4);
      },
      R"(a "b c" d\"e f\\"g h")", 3, "win_app");
  EXPECT_EQ(slResult, 4);
  EXPECT_EQ(corGetShowCommand(), 3);
  // This has to stop the test on a wrong count, since the checks below use the first element and
  // begin() + 1. Five is the executable path plus the four arguments of the line.
  ASSERT_EQ(astrSeen.size(), 5u);
  // readlink adds no terminator. The zeroed buffer, read with one byte less than its size,
  // supplies it.
  char achExe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", achExe, sizeof(achExe) - 1), 0);
  EXPECT_EQ(astrSeen[0], achExe);
  EXPECT_EQ(std::vector<std::string>(astrSeen.begin() + 1, astrSeen.end()),
            (std::vector<std::string>{"a", "b c", "d\"e", "f\\g h"}));
  EXPECT_NE(ReadSoft("Temp/win_app.log").find("in the log"), std::string::npos);
}

TEST_F(ApplicationTest, RunHooksRunInTheirStepsAndAFailingStartUpSkipsMain) {
  // The hooks reach the local vector through this static pointer, so the old hooks must be back
  // and the pointer null before the vector is gone.
  static std::vector<std::string>* pastr = nullptr;
  std::vector<std::string> astr;
  pastr = &astr;
  const CorRunHookFunction pfnOldPrepare =
      corSetRunHook(CRH_PREPARE_TYPES, [] { pastr->push_back("prepare"); });
  const CorRunHookFunction pfnOldLower = corSetRunHook(CRH_LOWER_SERVICES, [] { pastr->push_back("lower"); });
  const CorRunHookFunction pfnOldReport =
      corSetRunHook(CRH_REPORT_UNUSED, [] { pastr->push_back("report"); });
  EXPECT_EQ(Run([] { pastr->push_back("main"); }, {"prog"}), 0);
  EXPECT_EQ(astr, (std::vector<std::string>{"prepare", "main", "lower", "report"}));

  // A start-up step that throws (a declaration that fails) is reported; main does not run,
  // the shut-down steps still do.
  astr.clear();
  // Just the first hook is exchanged. The other two stay installed and show that the shut-down
  // steps run after the failure.
  corSetRunHook(CRH_PREPARE_TYPES, [] { ThrowF_t("Declaration failed."); });
  EXPECT_EQ(Run([] { pastr->push_back("main"); }, {"prog"}), 1);
  EXPECT_EQ(astr, (std::vector<std::string>{"lower", "report"}));
  EXPECT_EQ(conGetLine(0), "Declaration failed.");

  corSetRunHook(CRH_PREPARE_TYPES, pfnOldPrepare);
  corSetRunHook(CRH_LOWER_SERVICES, pfnOldLower);
  corSetRunHook(CRH_REPORT_UNUSED, pfnOldReport);
  EXPECT_EQ(corSetRunHook(CorRunHook(CRH_COUNT), [] {}), nullptr);  // no such step
  pastr = nullptr;
}

TEST_F(ApplicationTest, RunPutsBackTheSignalHandlersItFound) {
  struct sigaction saBefore {};
  // With a null new action sigaction changes nothing and just reports the current handler.
  sigaction(SIGSEGV, nullptr, &saBefore);
  static bool bInstalled = false;
  bInstalled = false;
  Run(
      [] {
        struct sigaction saDuring {};
        sigaction(SIGSEGV, nullptr, &saDuring);
        // SA_ONSTACK makes the handler run on an alternate stack when one is set up, which it
        // needs if the normal stack has overflowed.
        bInstalled = saDuring.sa_handler != SIG_DFL && (saDuring.sa_flags & SA_ONSTACK) != 0;
      },
      {"prog"});
  EXPECT_TRUE(bInstalled);
  struct sigaction saAfter {};
  sigaction(SIGSEGV, nullptr, &saAfter);
  EXPECT_EQ(saAfter.sa_handler, saBefore.sa_handler);
  EXPECT_EQ(saAfter.sa_flags & (SA_ONSTACK | SA_RESETHAND), saBefore.sa_flags & (SA_ONSTACK | SA_RESETHAND));
}

TEST_F(ApplicationTest, ExeFileNameIsSoftUnderTheRootAndHardElsewhere) {
  char achExe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", achExe, sizeof(achExe) - 1), 0);
  const std::string strExe = achExe;
  EXPECT_EQ(std::string(corGetExeFileName().c_str()), "$" + strExe);  // not under the temporary root

  const std::string strDir = strExe.substr(0, strExe.rfind('/'));
  const std::string strParent = strDir.substr(0, strDir.rfind('/'));
  // With the executable at /b/bin/t the root becomes /b and the expected name bin/t; the + 1 skips
  // the slash. The second root ends in a slash and must give the same name.
  corSetApplicationRoot(strParent.c_str());
  EXPECT_EQ(std::string(corGetExeFileName().c_str()), strExe.substr(strParent.size() + 1));
  corSetApplicationRoot((strParent + "/").c_str());
  EXPECT_EQ(std::string(corGetExeFileName().c_str()), strExe.substr(strParent.size() + 1));
}

TEST_F(ApplicationTest, NameAndEmulatedPlatformDefaults) {
  EXPECT_EQ(cor_iEmulatePlatform, 0);
  EXPECT_EQ(corGetApplicationName(), "");
  Run([] {}, {"prog"}, "named");
  EXPECT_EQ(corGetApplicationName(), "named");
  corResetForTests();
  EXPECT_EQ(corGetApplicationName(), "");
}

}  // namespace
