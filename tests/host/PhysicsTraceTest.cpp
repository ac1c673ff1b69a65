// The host's physics trace as a user writes and compares it: a world of props that own bodies
// (a ball tumbling off a crate, the crate going to sleep, a ball drifting awake without gravity,
// a ball of an entity without a name) played with --physics-trace. The lines' form and order,
// the same bytes on every run, a game saved and loaded tracing on as the game that went on, the
// game built against the installed package tracing as the host, paths that cannot be written,
// and the comparison tool over traces that agree and differ.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "InstalledGame.h"
#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

const char* const _strScript =
    "// Props that own a body with a hull on it, or a hull alone (the floor's).\n"
    "ver(1) class CTraceProp : CEntity {\n"
    "  var _(1) owned CBody* tp_pbo;\n"
    "  var _(2) CPrimitiveHull* tp_phu;            // on the body, which owns it as its child\n"
    "  var _(3) owned CPrimitiveHull* tp_phuOwned;  // a hull without a body: the floor's\n"
    "};\n"
    "ver(1) class CTracePropProperties : CEntityProperties { var _(1) SLONG tpp_slUnused; };\n"
    "entityclass(1, CTraceProp, CTracePropProperties);\n";

// A number as the trace prints it: an optional sign, digits, a point and six decimals.
bool IsTraceNumber(const std::string& str) {
  const size_t iDigits = str.rfind('-', 0) == 0 ? 1 : 0;
  const size_t iPoint = str.find('.');
  if (iPoint == std::string::npos || iPoint == iDigits || str.size() != iPoint + 7) return false;
  for (size_t i = iDigits; i < str.size(); i++) {
    if (i != iPoint && !std::isdigit(static_cast<unsigned char>(str[i]))) return false;
  }
  return true;
}

// The comma-separated numbers after the prefix ("p=") of the word, ct of them; false when the
// word is not of that form.
bool ReadNumbers(const std::string& strWord, const std::string& strPrefix, size_t ct, double* pf) {
  if (strWord.rfind(strPrefix, 0) != 0) return false;
  std::istringstream ss(strWord.substr(strPrefix.size()));
  std::string str;
  size_t i = 0;
  while (std::getline(ss, str, ',')) {
    if (i >= ct || !IsTraceNumber(str)) return false;
    pf[i++] = std::stod(str);
  }
  return i == ct;
}

// One line of a trace, read back.
struct CTraceLine {
  std::string tl_strTime;
  std::string tl_strName;
  double tl_afValues[10] = {};  // p, q, v
  bool tl_bAwake = false;
};

class PhysicsTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_physicstrace_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    fs::create_directories(m_strDir + "/root/content");
    std::ofstream(m_strDir + "/root/content/TraceGame.ssc") << _strScript;
    std::ofstream(m_strDir + "/root/content/TraceGame.scm")
        << "// The trace game's props.\ncontent/TraceGame.ssc\n";
    const CProgramRun r =
        tstRunProgram(DROVANE_TRACE_WORLD_TOOL, {"content/TraceGame.scm", "content/TraceGame.wld"}, Root());
    ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut << r.pr_strErr;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  std::string Root() const { return m_strDir + "/root"; }
  CProgramRun Play(const std::vector<std::string>& astrArgs) {
    return tstRunProgram(DROVANE_HOST_PROGRAM, astrArgs, Root());
  }
  // Plays the world for the seconds at 0.01 s a step (and more options) with the trace in the
  // file, and gives the trace back.
  std::string PlayTraced(const std::vector<std::string>& astrStart, const std::string& strSeconds,
                         const std::string& strTrace, const std::vector<std::string>& astrMore = {}) {
    std::vector<std::string> astrArgs = astrStart;
    astrArgs.insert(astrArgs.end(), {"--run", strSeconds, "--step", "0.01", "--physics-trace", strTrace});
    astrArgs.insert(astrArgs.end(), astrMore.begin(), astrMore.end());
    const CProgramRun r = Play(astrArgs);
    EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strOut << r.pr_strErr;
    return ReadFile(Root() + "/" + strTrace);
  }
  static std::string ReadFile(const std::string& strFile) {
    std::ifstream f(strFile, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> astr;
    std::istringstream ss(strText);
    std::string str;
    while (std::getline(ss, str)) astr.push_back(str);
    return astr;
  }
  // Every line read back; a line that is not of the trace's form fails the test.
  static std::vector<CTraceLine> Parse(const std::string& strText) {
    std::vector<CTraceLine> atl;
    for (const std::string& str : Lines(strText)) {
      std::istringstream ss(str);
      std::vector<std::string> astrWords;
      std::string strWord;
      while (ss >> strWord) astrWords.push_back(strWord);
      CTraceLine tl;
      double fTime = 0.0;
      const bool bLine = astrWords.size() == 7 && astrWords[0] == "phy" &&
                         ReadNumbers(astrWords[1], "t=", 1, &fTime) &&
                         ReadNumbers(astrWords[3], "p=", 3, tl.tl_afValues) &&
                         ReadNumbers(astrWords[4], "q=", 4, tl.tl_afValues + 3) &&
                         ReadNumbers(astrWords[5], "v=", 3, tl.tl_afValues + 7) &&
                         (astrWords[6] == "awake" || astrWords[6] == "asleep") &&
                         str == astrWords[0] + " " + astrWords[1] + " " + astrWords[2] + " " + astrWords[3] +
                                    " " + astrWords[4] + " " + astrWords[5] + " " + astrWords[6];
      if (!bLine) {
        ADD_FAILURE() << "not a trace line: " << str;
        continue;
      }
      tl.tl_strTime = astrWords[1].substr(2);
      tl.tl_strName = astrWords[2];
      tl.tl_bAwake = astrWords[6] == "awake";
      atl.push_back(tl);
    }
    return atl;
  }

  std::string m_strDir;
};

TEST_F(PhysicsTraceTest, TracesEveryBodyEveryHalfSecondAndAtTheEndSortedByName) {
  const std::string strTrace = PlayTraced({"--world", "content/TraceGame.wld"}, "3.25", "Temp/trace.txt");
  EXPECT_EQ(strTrace.find("-0.000000"), std::string::npos) << strTrace;
  const std::vector<CTraceLine> atl = Parse(strTrace);
  // Five bodies (the floor has none) at 0.5 s to 3 s and at the end; the entity without a name
  // is its id, which sorts first.
  const std::vector<std::string> astrTimes = {"0.500000", "1.000000", "1.500000", "2.000000",
                                              "2.500000", "3.000000", "3.250000"};
  ASSERT_EQ(atl.size(), astrTimes.size() * 5) << strTrace;
  for (size_t i = 0; i < atl.size(); i++) {
    EXPECT_EQ(atl[i].tl_strTime, astrTimes[i / 5]) << i;
    const char* const astrNames[] = {"#", "Amy", "Crate", "Drifter", "Zed"};
    EXPECT_EQ(atl[i].tl_strName.rfind(astrNames[i % 5], 0), 0u) << atl[i].tl_strName;
  }
  EXPECT_GT(atl[0].tl_strName.size(), 1u);
  EXPECT_EQ(atl[0].tl_strName.find_first_not_of("0123456789", 1), std::string::npos) << atl[0].tl_strName;
  // The drifter keeps its velocity and stays awake; its rotation stays the identity.
  for (size_t i = 3; i < atl.size(); i += 5) {
    const CTraceLine& tl = atl[i];
    const double fT = std::stod(tl.tl_strTime);
    EXPECT_NEAR(tl.tl_afValues[0], -10.0 + fT, 1e-3) << tl.tl_strTime;
    EXPECT_NEAR(tl.tl_afValues[1], 5.0, 1e-6);
    EXPECT_NEAR(tl.tl_afValues[2], -0.5 * fT, 1e-3);
    EXPECT_EQ(tl.tl_afValues[6], 1.0);
    EXPECT_NEAR(tl.tl_afValues[7], 1.0, 1e-6);
    EXPECT_TRUE(tl.tl_bAwake) << tl.tl_strTime;
  }
  // Every body is awake at first; by the end the crate and the balls at rest sleep, while the
  // drifter and the ball still rolling on the crate are awake.
  for (size_t i = 0; i < 5; i++) EXPECT_TRUE(atl[i].tl_bAwake) << atl[i].tl_strName;
  const size_t iEnd = atl.size() - 5;
  EXPECT_FALSE(atl[iEnd + 0].tl_bAwake);
  EXPECT_FALSE(atl[iEnd + 1].tl_bAwake);
  EXPECT_FALSE(atl[iEnd + 2].tl_bAwake);
  EXPECT_TRUE(atl[iEnd + 4].tl_bAwake);
  // A sleeping body is at rest where it lies: the crate on the floor.
  const CTraceLine& tlCrate = atl[iEnd + 2];
  EXPECT_NEAR(tlCrate.tl_afValues[1], 0.5, 0.05);
  EXPECT_EQ(tlCrate.tl_afValues[7] * tlCrate.tl_afValues[7] +
                tlCrate.tl_afValues[8] * tlCrate.tl_afValues[8] +
                tlCrate.tl_afValues[9] * tlCrate.tl_afValues[9],
            0.0);
  // The same command writes the same bytes.
  EXPECT_EQ(PlayTraced({"--world", "content/TraceGame.wld"}, "3.25", "Temp/again.txt"), strTrace);
}

TEST_F(PhysicsTraceTest, AGameSavedAndLoadedTracesOnAsTheGameThatWentOn) {
  const std::string strWhole = PlayTraced({"--world", "content/TraceGame.wld"}, "10", "Temp/whole.txt");
  ASSERT_EQ(Lines(strWhole).size(), 100u) << strWhole;  // five bodies, 20 times
  // Saved at 5 s, as the ball rolls away from the crate it fell off, and at 4.4 s, as it falls
  // off the crate's edge. The first play ends with the state that was saved (a line of its own
  // when the save is between two traced times); the loaded one goes on from it.
  struct CCase {
    std::string strFirst, strSecond;
    size_t ctEndLines;  // the first play's lines of its end that the whole play does not trace
  };
  const std::vector<CCase> acs = {{"5", "5", 0}, {"4.4", "5.6", 5}};
  for (const CCase& cs : acs) {
    std::string strFirst = PlayTraced({"--world", "content/TraceGame.wld"}, cs.strFirst, "Temp/first.txt",
                                      {"--save", "Temp/P.sav"});
    const std::string strSecond = PlayTraced({"--load", "Temp/P.sav"}, cs.strSecond, "Temp/second.txt");
    std::vector<std::string> astrFirst = Lines(strFirst);
    ASSERT_GE(astrFirst.size(), cs.ctEndLines);
    astrFirst.resize(astrFirst.size() - cs.ctEndLines);
    std::vector<std::string> astrBoth = Lines(strSecond);
    astrBoth.insert(astrBoth.begin(), astrFirst.begin(), astrFirst.end());
    EXPECT_EQ(astrBoth, Lines(strWhole)) << "saved at " << cs.strFirst;
    // The ball still moved after the save, so the load had state to keep.
    bool bRolling = false;
    for (const CTraceLine& tl : Parse(strSecond))
      bRolling = bRolling || (tl.tl_bAwake && tl.tl_strName == "Zed");
    EXPECT_TRUE(bRolling) << strSecond;
  }
}

TEST_F(PhysicsTraceTest, RefusesATraceItCannotWrite) {
  struct CCase {
    std::string strTrace;
    int iStatus;
    std::string strMessage;
  };
  const std::vector<CCase> acs = {
      {"content", 1, "Cannot write the physics trace \"content\""},
      {"content/TraceGame.ssc/trace.txt", 1,
       "Cannot write the physics trace \"content/TraceGame.ssc/trace.txt\""},
      {"content/TraceGame.wld", 2,
       "The physics trace \"content/TraceGame.wld\" is a file the play reads or writes"},
      {"/trace.txt", 2, "--physics-trace \"/trace.txt\" is outside the application root"},
  };
  const std::string strWorld = ReadFile(Root() + "/content/TraceGame.wld");
  for (const CCase& cs : acs) {
    const CProgramRun r =
        Play({"--world", "content/TraceGame.wld", "--run", "1", "--physics-trace", cs.strTrace});
    EXPECT_EQ(r.pr_iStatus, cs.iStatus) << cs.strTrace << "\n" << r.pr_strOut << r.pr_strErr;
    EXPECT_NE(r.pr_strErr.find(cs.strMessage), std::string::npos) << r.pr_strErr;
    EXPECT_EQ(r.pr_strOut.find("Played "), std::string::npos) << cs.strTrace;
  }
  EXPECT_EQ(ReadFile(Root() + "/content/TraceGame.wld"), strWorld);
  EXPECT_TRUE(fs::is_regular_file(Root() + "/content/TraceGame.ssc"));
  const CProgramRun r = Play({"--physics-trace", "Temp/trace.txt"});
  EXPECT_EQ(r.pr_iStatus, 2);
  EXPECT_NE(r.pr_strErr.find("--physics-trace needs --world or --load"), std::string::npos) << r.pr_strErr;
}

TEST_F(PhysicsTraceTest, TheComparisonToolTakesSmallDifferencesAndRefusesOthers) {
  const std::string strTrace = PlayTraced({"--world", "content/TraceGame.wld"}, "1", "Temp/trace.txt");
  const std::vector<std::string> astrLines = Lines(strTrace);
  ASSERT_EQ(astrLines.size(), 10u);
  // The drifter's first line (it is awake) changed as each case says.
  const std::string strDrifter = astrLines[3];
  ASSERT_NE(strDrifter.find(",5.000000,"), std::string::npos) << strDrifter;
  auto Replace = [&](const std::string& strFrom, const std::string& strTo) {
    std::string str = strDrifter;
    str.replace(str.find(strFrom), strFrom.size(), strTo);
    return str;
  };
  struct CCase {
    const char* strWhat;
    std::vector<std::string> astrLines;  // of the other trace
    int iStatus;
  };
  std::vector<std::string> astrSwapped = astrLines;
  std::swap(astrSwapped[1], astrSwapped[2]);
  std::vector<std::string> astrShort(astrLines.begin(), astrLines.end() - 1);
  auto With = [&](const std::string& strLine) {
    std::vector<std::string> astr = astrLines;
    astr[3] = strLine;
    return astr;
  };
  const std::vector<CCase> acs = {
      {"the same trace", astrLines, 0},
      {"a number 0.0009 off", With(Replace(",5.000000,", ",5.000900,")), 0},
      {"a number 0.002 off", With(Replace(",5.000000,", ",4.998000,")), 1},
      {"asleep instead of awake", With(Replace(" awake", " asleep")), 1},
      {"another name", With(Replace(" Drifter ", " Drifted ")), 1},
      {"two bodies in the other order", astrSwapped, 1},
      {"a line missing", astrShort, 1},
      {"a line that is no trace line", With("phy t=1.000000 Drifter p=1,2,3"), 2},
  };
  for (const CCase& cs : acs) {
    std::ofstream f(Root() + "/other.txt", std::ios::binary | std::ios::trunc);
    for (const std::string& str : cs.astrLines) f << str << "\n";
    f.close();
    const CProgramRun r = tstRunProgram(std::string(DROVANE_SOURCE_DIR) + "/tools/compare-physics-trace.py",
                                        {"Temp/trace.txt", "other.txt"}, Root());
    EXPECT_EQ(r.pr_iStatus, cs.iStatus) << cs.strWhat << "\n" << r.pr_strOut << r.pr_strErr;
  }
}

TEST_F(PhysicsTraceTest, TheGameBuiltAgainstTheInstalledPackageTracesAsTheHost) {
  const std::string strHost = PlayTraced({"--world", "content/TraceGame.wld"}, "10", "Temp/host.txt");
  std::string strError;
  const std::string strGame = hosttest::BuildInstalledGame(m_strDir, strError);
  ASSERT_FALSE(strGame.empty()) << strError;
  CProgramRun r = tstRunProgram(strGame,
                                {"--world", "content/TraceGame.wld", "--run", "10", "--step", "0.01",
                                 "--physics-trace", "Temp/game.txt"},
                                Root());
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut << r.pr_strErr;
  EXPECT_NE((r.pr_strOut + r.pr_strErr).find("Drew a frame of 320 x 240 on the software back-end."),
            std::string::npos)
      << r.pr_strOut << r.pr_strErr;
  EXPECT_EQ(ReadFile(Root() + "/Temp/game.txt"), strHost);
  // A game given an option it does not know says so and plays nothing.
  r = tstRunProgram(strGame, {"--world", "content/TraceGame.wld", "--runs", "10"}, Root());
  EXPECT_EQ(r.pr_iStatus, 2);
  EXPECT_NE((r.pr_strOut + r.pr_strErr).find("Unknown option --runs."), std::string::npos) << r.pr_strErr;
}

}  // namespace
