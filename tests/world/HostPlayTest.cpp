// The host program playing the sample world headless as a user runs it: the entities' trace,
// a game played in two halves with a save and a load between them printing what one run prints,
// refused files with their exit status, and the committed sample world as its tool writes it.
#include <gtest/gtest.h>

#include <cstdlib>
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

// Plays worlds by running the built programs in a temporary folder made for each test, then judges
// them by exit status, captured output and the files left behind. SetUp fills the folder, Run and
// Play start a program with it as the root, and Trace cuts the output down to the walkers' lines
// so that runs can be compared. State passes from one run to the next through files there, such as
// a save that a later run loads. The collision tests reuse the fixture with edited world text.
class HostPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_play_XXXXXX";
    // mkdtemp writes the final name into the array, so the array must be writable and m_strDir is
    // taken from it afterwards. A failure here ends SetUp and the test body does not run.
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    // The game's files as a game ships them, and the programs beside them, so that the compiled
    // script goes to this folder and not to the build's.
    fs::create_directories(m_strDir + "/content");
    fs::create_directories(m_strDir + "/bin");
    for (const char* str : {"Sample.ssc", "Sample.scm", "Sample.wld"}) {
      fs::copy_file(fs::path(DROVANE_CONTENT_DIR) / str, fs::path(m_strDir) / "content" / str);
    }
    // The copies get fixed names, whatever the build paths are, because Run finds a program by its
    // name in bin/.
    fs::copy_file(DROVANE_HOST_PROGRAM, m_strDir + "/bin/drovane");
    fs::copy_file(DROVANE_ONLINE_MODULE, m_strDir + "/bin/Online.module");
    fs::copy_file(DROVANE_SAMPLE_TOOL, m_strDir + "/bin/drovane_sample_world");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload does not throw on a file system error, so a failed cleanup cannot
    // fail a test.
    fs::remove_all(m_strDir, ec);
  }

  // Runs a program of the folder's bin/ in the folder (the application root).
  CProgramRun Run(const char* strProgram, const std::vector<std::string>& astrArgs) {
    return tstRunProgram(m_strDir + "/bin/" + strProgram, astrArgs, m_strDir);
  }
  CProgramRun Play(const std::vector<std::string>& astrArgs) { return Run("drovane", astrArgs); }
  // Reads bytes unchanged, which the exact comparisons need. A missing file reads as empty text,
  // so existence has to be checked separately.
  std::string ReadFile(const std::string& strName) const {
    std::ifstream f(m_strDir + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The lines the sample's walkers print, in order.
  static std::vector<std::string> Trace(const std::string& strOut) {
    std::vector<std::string> astr;
    std::istringstream ss(strOut);
    std::string str;
    while (std::getline(ss, str)) {
      // rfind with position 0 can match only at the start of the line, so a name further along
      // does not count.
      if (str.rfind(" Ann ", 0) == 0 || str.rfind(" Bob ", 0) == 0) astr.push_back(str);
    }
    return astr;
  }

  std::string m_strDir;
};

TEST_F(HostPlayTest, TheSampleWorldPlaysAndItsEntitiesSayWhatTheyDo) {
  const CProgramRun r = Play({"--world", "content/Sample.wld", "--run", "4"});
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  const std::vector<std::string> astr = Trace(r.pr_strOut);
  // The walkers set out by themselves when the world starts: the world file queues nothing.
  const std::vector<std::string> astrFirst = {
      " Ann sets out ",      " Ann starts walking ", " Bob sets out ",      " Bob starts walking ",
      " Ann takes step  1 ", " Bob takes step  1 ",  " Ann takes step  2 ", " Bob takes step  2 ",
      " Ann stops walking ", " Ann sits down ",      " Ann rests "};
  // Guards the iterator range below, which would run past the end of a shorter trace. Only these
  // 11 leading lines are fixed; later ones may follow.
  ASSERT_GE(astr.size(), astrFirst.size()) << r.pr_strOut;
  EXPECT_EQ(std::vector<std::string>(astr.begin(), astr.begin() + astrFirst.size()), astrFirst)
      << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("Played \"content/Sample.wld\" at 4.00 seconds."), std::string::npos)
      << r.pr_strOut;
  EXPECT_EQ(r.pr_strErr, "");
  // First and last position being equal means that the name occurs no more than once.
  EXPECT_EQ(ReadFile("content/Sample.wld").find("CSMEntry"), ReadFile("content/Sample.wld").rfind("CSMEntry"))
      << "the sample world queues no think entries (only the state manager's current entry)";
}

TEST_F(HostPlayTest, HalfAGameSavedAndLoadedForTheOtherHalfPrintsTheWholeGamesTrace) {
  const CProgramRun rWhole = Play({"--world", "content/Sample.wld", "--run", "10", "--step", "0.02"});
  ASSERT_EQ(rWhole.pr_iStatus, 0) << rWhole.pr_strErr;
  const CProgramRun rFirst =
      Play({"--world", "content/Sample.wld", "--run", "5", "--step", "0.02", "--save", "Game.sav"});
  ASSERT_EQ(rFirst.pr_iStatus, 0) << rFirst.pr_strErr;
  ASSERT_TRUE(fs::exists(m_strDir + "/Game.sav"));
  // No world is named here: the save has to supply both the world's name and its clock, so the
  // closing message reads 5 + 5 = 10.00 seconds.
  const CProgramRun rSecond = Play({"--load", "Game.sav", "--run", "5", "--step", "0.02"});
  ASSERT_EQ(rSecond.pr_iStatus, 0) << rSecond.pr_strErr;
  EXPECT_NE(rSecond.pr_strOut.find("Played \"content/Sample.wld\" at 10.00 seconds."), std::string::npos)
      << rSecond.pr_strOut;
  std::vector<std::string> astrHalves = Trace(rFirst.pr_strOut);
  const std::vector<std::string> astrSecond = Trace(rSecond.pr_strOut);
  // Without this, a silent second half would pass if the walkers had nothing to say after the
  // fifth second.
  ASSERT_FALSE(astrSecond.empty());
  astrHalves.insert(astrHalves.end(), astrSecond.begin(), astrSecond.end());
  // Compares order and count too, so a line lost or printed twice where the halves meet fails.
  EXPECT_EQ(astrHalves, Trace(rWhole.pr_strOut));
}

TEST_F(HostPlayTest, MissingOrDamagedFilesAreRefusedWithAnErrorStatus) {
  const CProgramRun rSave = Play({"--world", "content/Sample.wld", "--run", "1", "--save", "Game.sav"});
  ASSERT_EQ(rSave.pr_iStatus, 0) << rSave.pr_strErr;
  const std::string strSave = ReadFile("Game.sav");
  {
    // The inner scope closes the file, so its text is written out before a program reads it.
    std::ofstream f(m_strDir + "/Cut.sav", std::ios::binary);
    f << strSave.substr(0, strSave.size() / 2);
  }
  {
    std::ofstream f(m_strDir + "/Noise.wld", std::ios::binary);
    f << std::string(500, '\x17');
  }
  // Status 1 goes with files that are missing or cannot be read, status 2 with arguments that are
  // refused. Each row needs at least two arguments, because the failure messages print the first
  // two.
  const struct {
    std::vector<std::string> astrArgs;
    int iStatus;
  } acase[] = {{{"--load", "Cut.sav", "--run", "1"}, 1},
               {{"--world", "Noise.wld", "--run", "1"}, 1},
               {{"--world", "content/Missing.wld"}, 1},
               {{"--load", "Missing.sav"}, 1},
               {{"--world", "content/Sample.wld", "--step", "0.5"}, 2},
               {{"--world", "content/Sample.wld", "--load", "Game.sav"}, 2},
               {{"--save", "Game.sav"}, 2},
               // A save onto the world file it plays, by its own name or through a link.
               {{"--world", "content/Sample.wld", "--run", "1", "--save", "content/Sample.wld"}, 2},
               {{"--world", "content/Sample.wld", "--run", "1", "--save", "Link.wld"}, 2}};
  // Taken before the refused runs, two of which name this file as their save target.
  const std::string strWorld = ReadFile("content/Sample.wld");
  fs::create_symlink(fs::path(m_strDir) / "content" / "Sample.wld", fs::path(m_strDir) / "Link.wld");
  for (const auto& c : acase) {
    const CProgramRun r = Play(c.astrArgs);
    EXPECT_EQ(r.pr_iStatus, c.iStatus) << c.astrArgs[0] << " " << c.astrArgs[1] << "\n" << r.pr_strErr;
    EXPECT_NE(r.pr_strErr, "") << c.astrArgs[0] << " " << c.astrArgs[1];
    EXPECT_TRUE(Trace(r.pr_strOut).empty()) << r.pr_strOut;
  }
  // Two rows name Game.sav, one to load and one to save, and neither may change it.
  EXPECT_EQ(ReadFile("Game.sav"), strSave) << "a refused run writes no save";
  EXPECT_EQ(ReadFile("content/Sample.wld"), strWorld) << "a refused save leaves the world file";
}

TEST_F(HostPlayTest, TheCommittedSampleWorldIsWhatItsToolWrites) {
  // The tool writes to a second name, so the committed copy stays available for the byte
  // comparison. A change that alters the tool's output fails here until the committed world is
  // made again.
  const CProgramRun r = Run("drovane_sample_world", {"content/Sample.scm", "content/Made.wld"});
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  EXPECT_EQ(ReadFile("content/Made.wld"), ReadFile("content/Sample.wld"));
}

}  // namespace

namespace {

// The sample world's text with its first occurrence of strFrom replaced.
std::string Replaced(std::string str, const std::string& strFrom, const std::string& strTo) {
  const size_t i = str.find(strFrom);
  // Text that is not found comes back unchanged; the caller detects that by comparing with the
  // original.
  if (i != std::string::npos) str.replace(i, strFrom.size(), strTo);
  return str;
}

// Adds nothing to the fixture; the name gives these tests a suite of their own.
class HostPlayCollisionTest : public HostPlayTest {};

TEST_F(HostPlayCollisionTest, DamagedAndOlderCollisionDomainsPlayWithWarnings) {
  const std::string strWorld = ReadFile("content/Sample.wld");
  const size_t i0 = strWorld.find("level CCollisionDomain 1 {");
  const size_t i1 = strWorld.find("};  // wo_pcdCollision");
  ASSERT_NE(i0, std::string::npos);
  ASSERT_NE(i1, std::string::npos);
  // Steps back to the line break before the closing line, so the older text keeps that line and
  // loses only the domain's own members.
  const size_t iLine = strWorld.rfind('\n', i1);
  // An older world: its collision domain wrote no members.
  const std::string strOlder = strWorld.substr(0, i0) + "level CCollisionDomain 1 { }" + strWorld.substr(iLine);
  // Each damaged grid value is paired with the exact warning that names it and its replacement,
  // for example 99 becoming 12. The last case sets the serial to the largest 32-bit value and
  // expects no grid warning.
  const struct {
    const char* strWhat;
    std::string strText;
    const char* strWarning;  // "" for none
  } aCases[] = {
      {"older domain", strOlder, ""},
      {"grid subdivision", Replaced(strWorld, "5 = 12;  // cgd_iGridLevels", "5 = 99;  // cgd_iGridLevels"),
       "Collision grid subdivision 99 is outside 0..16; using 12."},
      {"grid size", Replaced(strWorld, "6 = 4096;  // cgd_fGridWorldSize", "6 = nan;  // cgd_fGridWorldSize"),
       "Collision grid world size nan is not a positive number; using 4096."},
      {"world subdivision", Replaced(strWorld, "16 = 12;  // wo_iGridSubdivision", "16 = -7;  // wo_iGridSubdivision"),
       "Collision grid subdivision -7 is outside 0..16; using 12."},
      {"world size", Replaced(strWorld, "17 = 4096;  // wo_fGridWorldSize", "17 = -1;  // wo_fGridWorldSize"),
       "Collision grid world size -1 is not a positive number; using 4096."},
      {"serials and flags", Replaced(Replaced(strWorld, "5 = 1;  // cd_ulNextSerial", "5 = 4294967295;  // cd_ulNextSerial"),
                                     "4 = 0;  // cd_bProcessingCollisions", "4 = 1;  // cd_bProcessingCollisions"),
       ""},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strWhat);
    // Catches a search text that no longer occurs in the sample world; the case would otherwise
    // play the undamaged world.
    ASSERT_NE(c.strText, strWorld);
    {
      std::ofstream f(m_strDir + "/content/Damaged.wld", std::ios::binary);
      f << c.strText;
    }
    const CProgramRun r = Play({"--world", "content/Damaged.wld", "--run", "1"});
    EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strOut << r.pr_strErr;
    EXPECT_NE(r.pr_strOut.find("Played \"content/Damaged.wld\" at 1.00 seconds."), std::string::npos) << r.pr_strOut;
    // The streams are joined so that a warning counts on either one.
    const std::string strAll = r.pr_strOut + r.pr_strErr;
    if (c.strWarning[0] != 0) {
      EXPECT_NE(strAll.find(c.strWarning), std::string::npos) << strAll;
    } else {
      EXPECT_EQ(strAll.find("Collision grid"), std::string::npos) << strAll;
    }
  }
}

}  // namespace
