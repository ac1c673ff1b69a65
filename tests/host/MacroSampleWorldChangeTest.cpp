// A sample-like game whose world changes while its macro program runs, played by the test game
// (tools/ChangeGame.cpp) as a player runs it: the program leaves the old world while that world
// still exists (no guard breach from its waits), starts again in the new world with the new
// world's entity names as its globals, and a change to a world that cannot be read ends the play
// with an error instead of waiting for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

std::string ReadFile(const std::string& strPath) {
  std::ifstream f(strPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Every occurrence of strFrom replaced; the text must hold at least one.
std::string Replace(std::string str, const std::string& strFrom, const std::string& strTo) {
  size_t i = str.find(strFrom);
  EXPECT_NE(i, std::string::npos) << strFrom;
  for (; i != std::string::npos; i = str.find(strFrom, i + strTo.size()))
    str.replace(i, strFrom.size(), strTo);
  return str;
}

// The program watches walkers of both worlds by name; a name the running world does not have is
// a variable without value, so an Action on it does nothing and an event of it never comes.
const char* const _strProgramHead =
    "Macro Main CObject\n"
    "{\n"
    "  Print \"Main starts.\"\n"
    "  Action Ann.Wave(1)\n"
    "  Action Cid.Wave(2)\n";
const char* const _strProgramTail =
    "  Wait (20 sec)\n"
    "} On (event(Bob.SatDown)) do {\n"
    "  Print \"Bob sat down.\"\n"
    "} On (event(Dee.SatDown)) do {\n"
    "  Print \"Dee sat down.\"\n"
    "}\n";

class MacroSampleWorldChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_world_change_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    fs::create_directories(m_strRoot + "/bin");
    fs::create_directories(m_strRoot + "/content");
    fs::copy_file(DROVANE_CHANGE_GAME_PROGRAM, m_strRoot + "/bin/game");
    // The sample's walkers, of which Ann asks for the second world when she first sits down and
    // anyone can be sent there by the macro program.
    std::string strScript = ReadFile(DROVANE_SOURCE_DIR "/content/Sample.ssc");
    strScript = Replace(strScript, "hpSendMacroEvent(this, \"SatDown\"); }",
                        "hpSendMacroEvent(this, \"SatDown\");\n"
                        "      if (sw_strName == \"Ann\") { tstChangeWorld(\"content/Second.wld\"); }\n"
                        "    }");
    strScript = Replace(
        strScript, "  state Walk {",
        "  macro function void Leave(CString strWorld) { tstChangeWorld(strWorld); }\n  state Walk {");
    Write("content/Sample.ssc", strScript);
    // The host loads the folder's compiled modules: the sample's, older than the source above,
    // which is compiled in its place.
    fs::copy_file(DROVANE_SOURCE_DIR "/content/Sample.scm", m_strRoot + "/content/Sample.scm");
    fs::last_write_time(m_strRoot + "/content/Sample.scm",
                        fs::last_write_time(m_strRoot + "/content/Sample.ssc") - std::chrono::hours(1));
    // The first world is the sample; the second has the same two walkers (the same entity ids)
    // under other names.
    m_strFirst = ReadFile(DROVANE_SOURCE_DIR "/content/Sample.wld");
    Write("content/First.wld", m_strFirst);
    m_strSecond = Renamed("Cid", "Dee");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strRoot, ec);
  }
  void Write(const std::string& strName, const std::string& strText) {
    std::ofstream f(m_strRoot + "/" + strName, std::ios::binary);
    f << strText;
  }
  // The first world's text with the walkers named so.
  std::string Renamed(const std::string& strAnn, const std::string& strBob) {
    return Replace(Replace(m_strFirst, "\"Ann\"", "\"" + strAnn + "\""), "\"Bob\"", "\"" + strBob + "\"");
  }
  CProgramRun Play(const std::string& strProgram, const char* strSeconds) {
    Write("Change.macro", strProgram);
    return tstRunProgram(m_strRoot + "/bin/game", {"content/First.wld", "Change.macro", strSeconds},
                         m_strRoot);
  }

  std::string m_strRoot;
  std::string m_strFirst;   // the first world's text
  std::string m_strSecond;  // the second world's text
};

// The program's lines, the waves and the sit-downs, in order.
Lines Trace(const std::string& strOut) {
  Lines astr;
  std::istringstream ss(strOut);
  for (std::string str; std::getline(ss, str);) {
    if (str.rfind("Macro", 0) == 0 || str.find(" waves ") != std::string::npos ||
        str.find(" sits down ") != std::string::npos) {
      astr.push_back(str);
    }
  }
  return astr;
}

// The warnings and errors, without their time tags.
Lines Problems(const std::string& strErr) {
  Lines astr;
  std::istringstream ss(strErr);
  for (std::string str; std::getline(ss, str);) {
    const size_t i = str.find("] ");
    astr.push_back(str[0] == '[' && i != std::string::npos ? str.substr(i + 2) : str);
  }
  return astr;
}

TEST_F(MacroSampleWorldChangeTest, TheProgramStartsAgainInTheNewWorldWithItsNames) {
  Write("content/Second.wld", m_strSecond);
  Write("content/Third.wld", Renamed("Eve", "Fay"));
  const char* const strEmpty = "W: Macro action Wave requested on empty variable.";
  const char* const strEmptyLeave = "W: Macro action Leave requested on empty variable.";
  const struct {
    const char* strCase;
    std::string strProgram;
    Lines astrWant;
    Lines astrProblems;
    const char* strPlayed;
  } acase[] = {
      // Ann's script asks for the change as she sits down; Main waits for time, and its
      // handlers for events, in the old world.
      {"asked by a script",
       std::string(_strProgramHead) + _strProgramTail,
       {"Macro0: Main starts.", " Ann waves  1 ", " Ann sits down ", "Macro1: Main starts.", " Cid waves  2 ",
        " Cid sits down ", " Dee sits down ", "Macro2: Dee sat down."},
       {strEmpty, strEmpty},
       "Second"},
      // The program's own Action asks for it, inside the interpreter's pass. In the second
      // world no Ann leaves: the change is not asked again.
      {"asked by the program",
       std::string(_strProgramHead) + "  Wait (1 sec)\n  Action Ann.Leave(\"content/Second.wld\")\n" +
           _strProgramTail,
       {"Macro0: Main starts.", " Ann waves  1 ", "Macro1: Main starts.", " Cid waves  2 ", " Cid sits down ",
        " Dee sits down ", "Macro2: Dee sat down."},
       {strEmpty, strEmpty, strEmptyLeave},
       "Second"},
      // The second world's program asks for a third world in its first pass, in the step that
      // started the second world: that one stops before a step of its own, its program with it.
      {"asked as the new world starts",
       std::string(_strProgramHead) + "  Action Cid.Leave(\"content/Third.wld\")\n  Action Eve.Wave(3)\n" +
           _strProgramTail,
       {"Macro0: Main starts.", " Ann waves  1 ", " Ann sits down ", "Macro1: Main starts.", " Cid waves  2 ",
        "Macro2: Main starts.", " Eve waves  3 ", " Eve sits down ", " Fay sits down "},
       {strEmpty, strEmptyLeave, strEmpty, strEmpty, strEmpty, strEmpty, strEmpty, strEmptyLeave},
       "Third"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    const CProgramRun r = Play(c.strProgram, "5");
    ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
    EXPECT_EQ(r.pr_strErr.find("Guard breach"), std::string::npos) << r.pr_strErr;
    // Only the names the running world lacks: Cid and Eve in the first, Ann in the second.
    EXPECT_EQ(Problems(r.pr_strErr), c.astrProblems) << r.pr_strErr;
    EXPECT_EQ(Trace(r.pr_strOut), c.astrWant) << r.pr_strOut;
    EXPECT_NE(r.pr_strOut.find("Played \"content/" + std::string(c.strPlayed) + ".wld\" at 5.00 seconds."),
              std::string::npos)
        << r.pr_strOut;
  }
}

TEST_F(MacroSampleWorldChangeTest, AChangeToAWorldThatCannotBeReadEndsThePlayWithAnError) {
  // No second world: Ann's change finds nothing to load. Or a second world cut short.
  for (const bool bCut : {false, true}) {
    SCOPED_TRACE(bCut ? "cut short" : "missing");
    if (bCut) Write("content/Second.wld", m_strSecond.substr(0, m_strSecond.size() / 2));
    const CProgramRun r = Play(std::string(_strProgramHead) + _strProgramTail, "5");
    EXPECT_EQ(r.pr_iStatus, 1) << r.pr_strErr;
    EXPECT_NE(r.pr_strErr.find("The world \"content/Second.wld\" did not start."), std::string::npos)
        << r.pr_strErr;
    EXPECT_EQ(r.pr_strErr.find("Guard breach"), std::string::npos) << r.pr_strErr;
    EXPECT_EQ(Trace(r.pr_strOut), (Lines{"Macro0: Main starts.", " Ann waves  1 ", " Ann sits down "}))
        << r.pr_strOut;
  }
}

}  // namespace
