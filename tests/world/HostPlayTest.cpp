// The host program playing the sample world headless as a user runs it: the entities' trace,
// a game played in two halves with a save and a load between them printing what one run prints,
// refused files with their exit status, and the committed sample world as its tool writes it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CRun {
  int iStatus = -1;
  std::string strOut;  // standard output
  std::string strErr;  // standard error
};

class HostPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_play_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    // The game's files as a game ships them, and the programs beside them, so that the compiled
    // script goes to this folder and not to the build's.
    fs::create_directories(m_strDir + "/content");
    fs::create_directories(m_strDir + "/bin");
    for (const char* str : {"Sample.ssc", "Sample.scm", "Sample.wld"}) {
      fs::copy_file(fs::path(DROVANE_CONTENT_DIR) / str, fs::path(m_strDir) / "content" / str);
    }
    fs::copy_file(DROVANE_HOST_PROGRAM, m_strDir + "/bin/drovane");
    fs::copy_file(DROVANE_SAMPLE_TOOL, m_strDir + "/bin/drovane_sample_world");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }

  // Runs a program of the folder's bin/ in the folder (the application root).
  CRun Run(const char* strProgram, const std::vector<std::string>& astrArgs) {
    const pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(m_strDir.c_str()) != 0) _exit(120);
      if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr) ||
          !freopen("/dev/null", "r", stdin))
        _exit(121);
      const std::string strPath = m_strDir + "/bin/" + strProgram;
      std::vector<char*> apch;
      apch.push_back(const_cast<char*>(strPath.c_str()));
      for (const std::string& str : astrArgs) apch.push_back(const_cast<char*>(str.c_str()));
      apch.push_back(nullptr);
      execv(strPath.c_str(), apch.data());
      _exit(122);
    }
    CRun r;
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    r.iStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    r.strOut = ReadFile("out.txt");
    r.strErr = ReadFile("err.txt");
    return r;
  }
  CRun Play(const std::vector<std::string>& astrArgs) { return Run("drovane", astrArgs); }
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
      if (str.rfind(" Ann ", 0) == 0 || str.rfind(" Bob ", 0) == 0) astr.push_back(str);
    }
    return astr;
  }

  std::string m_strDir;
};

TEST_F(HostPlayTest, TheSampleWorldPlaysAndItsEntitiesSayWhatTheyDo) {
  const CRun r = Play({"--world", "content/Sample.wld", "--run", "4"});
  ASSERT_EQ(r.iStatus, 0) << r.strErr;
  const std::vector<std::string> astr = Trace(r.strOut);
  const std::vector<std::string> astrFirst = {
      " Ann takes step  1 ", " Bob takes step  1 ", " Ann takes step  2 ", " Bob takes step  2 ",
      " Ann stops walking ", " Ann sits down ",     " Ann rests "};
  ASSERT_GE(astr.size(), astrFirst.size()) << r.strOut;
  EXPECT_EQ(std::vector<std::string>(astr.begin(), astr.begin() + astrFirst.size()), astrFirst) << r.strOut;
  EXPECT_NE(r.strOut.find("Played \"content/Sample.wld\" at 4.00 seconds."), std::string::npos) << r.strOut;
  EXPECT_EQ(r.strErr, "");
}

TEST_F(HostPlayTest, HalfAGameSavedAndLoadedForTheOtherHalfPrintsTheWholeGamesTrace) {
  const CRun rWhole = Play({"--world", "content/Sample.wld", "--run", "10", "--step", "0.02"});
  ASSERT_EQ(rWhole.iStatus, 0) << rWhole.strErr;
  const CRun rFirst =
      Play({"--world", "content/Sample.wld", "--run", "5", "--step", "0.02", "--save", "Game.sav"});
  ASSERT_EQ(rFirst.iStatus, 0) << rFirst.strErr;
  ASSERT_TRUE(fs::exists(m_strDir + "/Game.sav"));
  const CRun rSecond = Play({"--load", "Game.sav", "--run", "5", "--step", "0.02"});
  ASSERT_EQ(rSecond.iStatus, 0) << rSecond.strErr;
  EXPECT_NE(rSecond.strOut.find("Played \"content/Sample.wld\" at 10.00 seconds."), std::string::npos)
      << rSecond.strOut;
  std::vector<std::string> astrHalves = Trace(rFirst.strOut);
  const std::vector<std::string> astrSecond = Trace(rSecond.strOut);
  ASSERT_FALSE(astrSecond.empty());
  astrHalves.insert(astrHalves.end(), astrSecond.begin(), astrSecond.end());
  EXPECT_EQ(astrHalves, Trace(rWhole.strOut));
}

TEST_F(HostPlayTest, MissingOrDamagedFilesAreRefusedWithAnErrorStatus) {
  const CRun rSave = Play({"--world", "content/Sample.wld", "--run", "1", "--save", "Game.sav"});
  ASSERT_EQ(rSave.iStatus, 0) << rSave.strErr;
  const std::string strSave = ReadFile("Game.sav");
  {
    std::ofstream f(m_strDir + "/Cut.sav", std::ios::binary);
    f << strSave.substr(0, strSave.size() / 2);
  }
  {
    std::ofstream f(m_strDir + "/Noise.wld", std::ios::binary);
    f << std::string(500, '\x17');
  }
  const struct {
    std::vector<std::string> astrArgs;
    int iStatus;
  } acase[] = {{{"--load", "Cut.sav", "--run", "1"}, 1},
               {{"--world", "Noise.wld", "--run", "1"}, 1},
               {{"--world", "content/Missing.wld"}, 1},
               {{"--load", "Missing.sav"}, 1},
               {{"--world", "content/Sample.wld", "--step", "0.5"}, 2},
               {{"--world", "content/Sample.wld", "--load", "Game.sav"}, 2},
               {{"--save", "Game.sav"}, 2}};
  for (const auto& c : acase) {
    const CRun r = Play(c.astrArgs);
    EXPECT_EQ(r.iStatus, c.iStatus) << c.astrArgs[0] << " " << c.astrArgs[1] << "\n" << r.strErr;
    EXPECT_NE(r.strErr, "") << c.astrArgs[0] << " " << c.astrArgs[1];
    EXPECT_TRUE(Trace(r.strOut).empty()) << r.strOut;
  }
  EXPECT_EQ(ReadFile("Game.sav"), strSave) << "a refused run writes no save";
}

TEST_F(HostPlayTest, TheCommittedSampleWorldIsWhatItsToolWrites) {
  const CRun r = Run("drovane_sample_world", {"content/Sample.scm", "content/Made.wld"});
  ASSERT_EQ(r.iStatus, 0) << r.strErr;
  EXPECT_EQ(ReadFile("content/Made.wld"), ReadFile("content/Sample.wld"));
}

}  // namespace
