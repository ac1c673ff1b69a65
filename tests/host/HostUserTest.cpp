// The host program as a new user meets it, run as a separate process in a scratch folder that
// holds no "Bin/": the back-end modules come from beside the program, Ctrl-C and SIGTERM end
// every kind of play within two seconds with the signal's exit status and the play's files
// written, the frame loop keeps its frame-rate cap and draws the displays, and the options are
// checked before the engine starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a play may take to end after a signal: 2 s, and twice that in the sanitizer build,
// whose programs run several times slower on a machine busy with the other tests.
#ifdef DROVANE_SANITIZE_BUILD
constexpr double kStopSeconds = 4.0;
#else
constexpr double kStopSeconds = 2.0;
#endif

std::string ReadFile(const std::string& strPath) {
  std::ifstream f(strPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

size_t CountOf(const std::string& str, const std::string& strWhat) {
  size_t ct = 0;
  for (size_t i = str.find(strWhat); i != std::string::npos; i = str.find(strWhat, i + 1)) ct++;
  return ct;
}

// A scratch application root with a copy of the content the plays need.
class HostUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_hostuser_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    const fs::path pathContent = fs::path(DROVANE_SOURCE_DIR) / "content";
    fs::create_directories(m_strDir + "/content/NetSample");
    for (const char* str : {"Sample.wld", "Sample.ssc", "Sample.scm"}) {
      if (fs::exists(pathContent / str)) fs::copy_file(pathContent / str, m_strDir + "/content/" + str);
    }
    fs::copy(pathContent / "NetSample", m_strDir + "/content/NetSample", fs::copy_options::recursive);
  }
  void TearDown() override {
    for (pid_t pid : m_apid) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }

  CProgramRun Run(const std::vector<std::string>& astrArgs, const std::string& strInput = "") {
    return tstRunProgram(DROVANE_HOST_PROGRAM, astrArgs, m_strDir, strInput, true);
  }

  // Starts the host in the root with its output in the file; returns its process.
  pid_t Start(const std::vector<std::string>& astrArgs, const std::string& strOut) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(m_strDir.c_str()) != 0) _exit(120);
      const int fd = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(121);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      const int fdNull = open("/dev/null", O_RDONLY);
      dup2(fdNull, STDIN_FILENO);
      std::vector<char*> apch;
      apch.push_back(const_cast<char*>(DROVANE_HOST_PROGRAM));
      for (const std::string& str : astrArgs) apch.push_back(const_cast<char*>(str.c_str()));
      apch.push_back(nullptr);
      execv(DROVANE_HOST_PROGRAM, apch.data());
      _exit(122);
    }
    if (pid > 0) m_apid.push_back(pid);
    return pid;
  }
  std::string Output(const std::string& strOut) const { return ReadFile(m_strDir + "/" + strOut); }
  // Waits until the output holds the text (past the first iFrom bytes); FALSE after the limit.
  bool WaitForOutput(const std::string& strOut, const std::string& str, int iSeconds = 60, size_t iFrom = 0) const {
    const auto tmEnd = Clock::now() + std::chrono::seconds(iSeconds);
    while (Clock::now() < tmEnd) {
      if (Output(strOut).find(str, iFrom) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The exit status once the process ended, -1 after the time limit; the seconds it took.
  int WaitForExit(pid_t pid, double& dSeconds, double dLimit = 20.0) {
    const auto tmStart = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - tmStart).count() < dLimit) {
      int iStatus = 0;
      if (waitpid(pid, &iStatus, WNOHANG) == pid) {
        dSeconds = std::chrono::duration<double>(Clock::now() - tmStart).count();
        std::erase(m_apid, pid);
        return iStatus;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // Sends the signal and waits for the end: the exit status (-1 when it did not end) and the
  // seconds from the signal to the end.
  int SignalAndWait(pid_t pid, int iSignal, double& dSeconds) {
    if (kill(pid, iSignal) != 0) return -1;
    return WaitForExit(pid, dSeconds);
  }
  // A port for this run's server, apart from other test programs' ports.
  static std::string Port() { return std::to_string(26000 + (getpid() % 3000)); }

  std::string m_strDir;
  std::vector<pid_t> m_apid;
};

TEST_F(HostUserTest, ModulesComeFromBesideTheProgramWithoutAnErrorLine) {
  ASSERT_FALSE(fs::exists(m_strDir + "/Bin"));
  const CProgramRun pr = Run({"--frames", "1"});
  EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strOut;
  EXPECT_EQ(pr.pr_strOut.find("Cannot load module"), std::string::npos) << pr.pr_strOut;
  EXPECT_EQ(pr.pr_strOut.find("] E: "), std::string::npos) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find("This build offers no online services."), std::string::npos) << pr.pr_strOut;
  // The force-feedback wrapper, which this build does not make: one plain line.
  EXPECT_EQ(CountOf(pr.pr_strOut, "IFeel"), 1u) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find("  IFeel is disabled."), std::string::npos) << pr.pr_strOut;
}

TEST_F(HostUserTest, SignalsEndEveryPlayWithinTwoSecondsAndItsFilesAreWritten) {
  const std::string strPort = Port();
  struct Case {
    const char* strName;
    std::vector<std::string> astrArgs;
    const char* strUnderWay;  // printed once the play runs
    int iSignal;
    const char* strFile;  // written at the end of the play
  };
  const std::vector<Case> acases = {
      {"world", {"--world", "content/Sample.wld", "--run", "1000000", "--save", "Game.sav"}, "takes step", SIGINT,
       "Game.sav"},
      {"world, SIGTERM", {"--world", "content/Sample.wld", "--run", "1000000", "--settings", "s.ini"}, "takes step",
       SIGTERM, "s.ini"},
      {"server",
       {"--server", "content/NetSample/NetSample.wld", "--port", strPort, "--seconds", "60", "--state-dump",
        "server.txt"},
       "Serving",
       SIGINT,
       "server.txt"},
      {"frames", {"--frames", "1000000", "--settings", "f.ini"}, "Monitors attached", SIGTERM, "f.ini"},
  };
  for (const Case& c : acases) {
    SCOPED_TRACE(c.strName);
    const std::string strOut = std::string("out-") + std::to_string(&c - acases.data()) + ".txt";
    const pid_t pid = Start(c.astrArgs, strOut);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForOutput(strOut, c.strUnderWay)) << Output(strOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double dSeconds = 0;
    int iStatus = -1;
    iStatus = SignalAndWait(pid, c.iSignal, dSeconds);
    ASSERT_NE(iStatus, -1) << "the host did not end\n" << Output(strOut);
    const std::string str = Output(strOut);
    ASSERT_TRUE(WIFEXITED(iStatus)) << "ended by signal " << WTERMSIG(iStatus) << "\n" << str;
    EXPECT_EQ(WEXITSTATUS(iStatus), 128 + c.iSignal) << str;
    EXPECT_LT(dSeconds, kStopSeconds) << str;
    EXPECT_TRUE(fs::exists(m_strDir + "/" + c.strFile)) << str;
    // The step under way ends as usual: no script of the sample is stopped midway.
    EXPECT_EQ(CountOf(str, "interrupted."), 0u) << str;
    EXPECT_NE(str.find(c.iSignal == SIGINT ? "Stopped by SIGINT." : "Stopped by SIGTERM."), std::string::npos)
        << str;
  }
}

TEST_F(HostUserTest, AStoppedClientLeavesTheServerCleanlyAndAStoppedServerEndsItsClient) {
  const std::string strPort = Port();
  const pid_t pidServer = Start({"--server", "content/NetSample/NetSample.wld", "--port", strPort, "--seconds",
                                 "60", "--state-dump", "server.txt"},
                                "server.out");
  ASSERT_TRUE(WaitForOutput("server.out", "Serving")) << Output("server.out");
  // A client stopped by Ctrl-C: it says goodbye and writes its dump.
  const pid_t pidClient =
      Start({"--connect", "127.0.0.1:" + strPort, "--seconds", "60", "--state-dump", "client.txt"}, "client.out");
  ASSERT_TRUE(WaitForOutput("server.out", "Client 0 has avatar")) << Output("server.out");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double dSeconds = 0;
  int iStatus = -1;
  iStatus = SignalAndWait(pidClient, SIGINT, dSeconds);
  ASSERT_NE(iStatus, -1) << Output("client.out");
  ASSERT_TRUE(WIFEXITED(iStatus)) << "ended by signal " << WTERMSIG(iStatus) << "\n" << Output("client.out");
  EXPECT_EQ(WEXITSTATUS(iStatus), 130) << Output("client.out");
  EXPECT_LT(dSeconds, kStopSeconds);
  EXPECT_TRUE(fs::exists(m_strDir + "/client.txt"));
  ASSERT_TRUE(WaitForOutput("server.out", "Server received a disconnect message from 0.", 5))
      << Output("server.out");
  // A second client, then the server stopped by SIGTERM: the client hears the shutdown.
  const size_t iLeft = Output("server.out").size();
  const pid_t pidClient2 = Start({"--connect", "127.0.0.1:" + strPort, "--seconds", "60"}, "client2.out");
  ASSERT_TRUE(WaitForOutput("server.out", "has avatar", 60, iLeft)) << Output("server.out");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  iStatus = SignalAndWait(pidServer, SIGTERM, dSeconds);
  ASSERT_NE(iStatus, -1) << Output("server.out");
  ASSERT_TRUE(WIFEXITED(iStatus)) << Output("server.out");
  EXPECT_EQ(WEXITSTATUS(iStatus), 143) << Output("server.out");
  EXPECT_LT(dSeconds, kStopSeconds);
  EXPECT_TRUE(fs::exists(m_strDir + "/server.txt"));
  EXPECT_EQ(Output("server.out").find("interrupted."), std::string::npos) << Output("server.out");
  iStatus = WaitForExit(pidClient2, dSeconds);
  ASSERT_TRUE(WIFEXITED(iStatus)) << Output("client2.out");
  EXPECT_EQ(WEXITSTATUS(iStatus), 0) << Output("client2.out");
}

TEST_F(HostUserTest, ASignalBeforeADemoEndsStopsItWithTheSignalsStatus) {
  const CProgramRun prRecord = Run(
      {"--world", "content/NetSample/NetSample.wld", "--run", "3000", "--record-demo", "Game.dem"});
  ASSERT_EQ(prRecord.pr_iStatus, 0) << prRecord.pr_strOut;
  // The playback runs as fast as it can: the signal comes while it loads or plays.
  const pid_t pid = Start({"--demo", "Game.dem", "--net-trace", "trace.txt"}, "demo.out");
  // The host takes signals once the start-up report is out: before that one ends the process
  // as any program's does.
  ASSERT_TRUE(WaitForOutput("demo.out", "Disk:")) << Output("demo.out");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double dSeconds = 0;
  int iStatus = -1;
  iStatus = SignalAndWait(pid, SIGINT, dSeconds);
  ASSERT_NE(iStatus, -1) << Output("demo.out");
  ASSERT_TRUE(WIFEXITED(iStatus)) << Output("demo.out");
  // Stopped (130), or, when the signal came after the whole run, played to its end (0).
  const std::string str = Output("demo.out");
  if (WEXITSTATUS(iStatus) == 130) {
    EXPECT_NE(str.find("Stopped by SIGINT."), std::string::npos) << str;
  } else {
    EXPECT_EQ(WEXITSTATUS(iStatus), 0) << str;
    EXPECT_NE(str.find("Played the demo"), std::string::npos) << str;
  }
  EXPECT_LT(dSeconds, kStopSeconds);
}

TEST_F(HostUserTest, TheFrameLoopKeepsItsCapRunsItsLinesOnTheBackEndAndDrawsTheFrameRate) {
  {
    const auto tmStart = Clock::now();
    const CProgramRun pr = Run({"+maxfps", "5", "--frames", "10"});
    const double dSeconds = std::chrono::duration<double>(Clock::now() - tmStart).count();
    EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strOut;
    EXPECT_GE(dSeconds, 1.8);
  }
  {
    const CProgramRun pr = Run({"--frames", "3", "--script", "-"}, "gfxInfo()\ntexInfo()\n");
    EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strOut;
    EXPECT_NE(pr.pr_strOut.find("Graphics API: Software Renderer"), std::string::npos) << pr.pr_strOut;
    EXPECT_NE(pr.pr_strOut.find("Uncompressed:"), std::string::npos) << pr.pr_strOut;
  }
  // The frame rate shows near the top right once it has been measured (a second of frames).
  auto NonBlackPixels = [this](const std::vector<std::string>& astrSettings) {
    fs::remove_all(m_strDir + "/Temp/ScreenShots");
    std::vector<std::string> astrArgs = astrSettings;
    for (const char* str : {"+maxfps", "25", "--frames", "35", "--screenshot"}) astrArgs.push_back(str);
    const CProgramRun pr = Run(astrArgs);
    EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strOut;
    const std::string strShot = ReadFile(m_strDir + "/Temp/ScreenShots/SShot_0000.tga");
    size_t ct = 0;
    for (size_t i = 18; i + 2 < strShot.size(); i += 3) {
      ct += (strShot[i] | strShot[i + 1] | strShot[i + 2]) != 0;
    }
    EXPECT_GT(strShot.size(), 18u);
    return ct;
  };
  EXPECT_EQ(NonBlackPixels({}), 0u);
  EXPECT_GT(NonBlackPixels({"+prf_bShowFPS", "1"}), 20u);
}

TEST_F(HostUserTest, OptionErrorsComeBeforeTheStartUpReport) {
  struct Case {
    std::vector<std::string> astrArgs;
    int iStatus;
    const char* strMessage;
    bool bReport;  // the engine started
  };
  const std::vector<Case> acases = {
      {{"--help"}, 0, "Usage: drovane", false},
      {{"--world", "--run", "5"}, 2, "--world needs a value", false},
      {{"+gfx_iAPI", "--frames", "1"}, 2, "+gfx_iAPI needs a value", false},
      {{"+gfx_iAPI"}, 2, "+gfx_iAPI needs a value", false},
      {{"--nonsense"}, 2, "unknown option --nonsense", false},
      {{"+no_such_setting", "3"}, 2, "Unknown setting +no_such_setting", true},
      {{"+gfxapi", "3"}, 0, "", true},
  };
  for (const Case& c : acases) {
    SCOPED_TRACE(c.astrArgs[0]);
    const CProgramRun pr = Run(c.astrArgs);
    EXPECT_EQ(pr.pr_iStatus, c.iStatus) << pr.pr_strOut;
    EXPECT_NE(pr.pr_strOut.find(c.strMessage), std::string::npos) << pr.pr_strOut;
    EXPECT_EQ(pr.pr_strOut.find("Drovane Engine Startup") != std::string::npos, c.bReport) << pr.pr_strOut;
  }
}

TEST_F(HostUserTest, PathsAreTakenFromTheCurrentFolderAndAbsoluteOnesMustBeUnderTheRoot) {
  std::ofstream(m_strDir + "/s.ini") << "[Engine]\n";
  // An absolute path inside the root reads and writes that file.
  CProgramRun pr = Run({"--settings", m_strDir + "/s.ini", "+fil_iReportStats", "2"});
  EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strOut;
  EXPECT_EQ(pr.pr_strOut.find("does not exist"), std::string::npos) << pr.pr_strOut;
  EXPECT_NE(ReadFile(m_strDir + "/s.ini").find("fil_iReportStats = 2;"), std::string::npos);
  // So does a relative one, and the world under the root plays from an absolute path.
  pr = Run({"--settings", "s.ini", "--world", m_strDir + "/content/Sample.wld", "--run", "1"});
  EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find("Played \"content/Sample.wld\""), std::string::npos) << pr.pr_strOut;
  // One outside the root is refused, naming the root.
  pr = Run({"--world", std::string(DROVANE_SOURCE_DIR) + "/content/Sample.wld"});
  EXPECT_EQ(pr.pr_iStatus, 2) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find("is outside the application root"), std::string::npos) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find(fs::canonical(m_strDir).string()), std::string::npos) << pr.pr_strOut;
}

TEST_F(HostUserTest, FailuresGiveTheirExitStatus) {
  // A sound that could play, with no sound back-end chosen: 100 samples of 16-bit mono PCM.
  {
    auto U32 = [](std::string& str, uint32_t ul) {
      for (int i = 0; i < 4; i++) str += char((ul >> (8 * i)) & 0xFF);
    };
    auto U16 = [](std::string& str, uint16_t uw) {
      str += char(uw & 0xFF);
      str += char(uw >> 8);
    };
    std::string str = "RIFF";
    U32(str, 36 + 200);
    str += "WAVEfmt ";
    U32(str, 16);
    U16(str, 1);
    U16(str, 1);
    U32(str, 22050);
    U32(str, 44100);
    U16(str, 2);
    U16(str, 16);
    str += "data";
    U32(str, 200);
    str += std::string(200, '\0');
    std::ofstream(m_strDir + "/tone.wav", std::ios::binary) << str;
  }
  CProgramRun pr = Run({"--play", "tone.wav"});
  EXPECT_EQ(pr.pr_iStatus, 1) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find("no sound back-end runs"), std::string::npos) << pr.pr_strOut;
  // A script whose line fails exits 1, after running the rest.
  pr = Run({"--script", "-"}, "no_such_function()\n2+3\n");
  EXPECT_EQ(pr.pr_iStatus, 1) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find(" 5 "), std::string::npos) << pr.pr_strOut;
  pr = Run({"--script", "-"}, "2+3\n");
  EXPECT_EQ(pr.pr_iStatus, 0) << pr.pr_strOut;
  // A world away from its script modules is refused, not played without its entities.
  fs::create_directories(m_strDir + "/lonely");
  fs::copy_file(m_strDir + "/content/Sample.wld", m_strDir + "/lonely/Sample.wld");
  pr = Run({"--world", "lonely/Sample.wld", "--run", "1"});
  EXPECT_EQ(pr.pr_iStatus, 1) << pr.pr_strOut;
  EXPECT_NE(pr.pr_strOut.find("needs the class CSampleWalker, which no script module (*.scm) in \"lonely/\""),
            std::string::npos)
      << pr.pr_strOut;
  EXPECT_EQ(pr.pr_strOut.find("Played"), std::string::npos) << pr.pr_strOut;
}

}  // namespace
