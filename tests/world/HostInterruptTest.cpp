// The host program given a script whose line never ends, sent SIGINT as a user's Ctrl-C does:
// the line stops with a message, the rest of the script is skipped, the settings are saved and
// the process exits; a script that waits for its input ends the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

class HostInterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_host_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(m_strDir, ec);
  }

  void WriteFile(const char* strName, const std::string& strText) {
    std::ofstream f(m_strDir + "/" + strName, std::ios::binary);
    f << strText;
  }
  std::string ReadFile(const char* strName) const {
    std::ifstream f(m_strDir + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  // Starts the host in the folder with its output going to "out.txt".
  void Start(const std::vector<std::string>& astrArgs) {
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      if (chdir(m_strDir.c_str()) != 0) _exit(120);
      const int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  }
  // Waits until the output holds the text; FALSE after the time limit.
  bool WaitForOutput(const std::string& str) const {
    for (int i = 0; i < 2000; i++) {
      if (ReadFile("out.txt").find(str) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The exit status once the host ended; -1 when it still runs after the time limit.
  int WaitForExit() {
    for (int i = 0; i < 3000; i++) {
      int iStatus = 0;
      if (waitpid(m_pid, &iStatus, WNOHANG) == m_pid) {
        m_pid = -1;
        return iStatus;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  std::string m_strDir;
  pid_t m_pid = -1;
};

TEST_F(HostInterruptTest, SigintStopsTheEndlessLineSkipsTheRestAndSavesTheSettings) {
  WriteFile("endless.txt",
            "fil_iReportStats = 2\n"
            "{ while (1) {} }\n"
            "fil_iReportStats = 3\n");
  Start({"--settings", "settings.ini", "--script", "endless.txt"});
  ASSERT_TRUE(WaitForOutput(" 2 ")) << ReadFile("out.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(kill(m_pid, SIGINT), 0);
  const int iStatus = WaitForExit();
  ASSERT_NE(iStatus, -1) << "the host did not end after SIGINT\n" << ReadFile("out.txt");
  const std::string strOut = ReadFile("out.txt");
  ASSERT_TRUE(WIFEXITED(iStatus)) << strOut;
  EXPECT_EQ(WEXITSTATUS(iStatus), 130) << strOut;
  EXPECT_NE(strOut.find(": interrupted."), std::string::npos) << strOut;
  EXPECT_NE(strOut.find("Interrupted: the rest of \"endless.txt\" is not run."), std::string::npos) << strOut;
  EXPECT_EQ(strOut.find(" 3 "), std::string::npos) << strOut;
  // The setting assigned before the endless line is saved; the line after it never ran.
  const std::string strSettings = ReadFile("settings.ini");
  EXPECT_NE(strSettings.find("fil_iReportStats = 2;"), std::string::npos) << strSettings;
}

TEST_F(HostInterruptTest, SigintEndsAScriptThatWaitsForItsInput) {
  // Standard input that never ends: the script mode reads it line by line.
  int afd[2];
  ASSERT_EQ(pipe(afd), 0);
  m_pid = fork();
  ASSERT_GE(m_pid, 0);
  if (m_pid == 0) {
    if (chdir(m_strDir.c_str()) != 0) _exit(120);
    const int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    dup2(afd[0], STDIN_FILENO);
    close(afd[1]);
    execl(DROVANE_HOST_PROGRAM, DROVANE_HOST_PROGRAM, "--settings", "settings.ini", "--script", "-",
          static_cast<char*>(nullptr));
    _exit(122);
  }
  close(afd[0]);
  const std::string strLine = "fil_iReportStats = 2\n";
  ASSERT_EQ(write(afd[1], strLine.data(), strLine.size()), ssize_t(strLine.size()));
  ASSERT_TRUE(WaitForOutput(" 2 ")) << ReadFile("out.txt");
  ASSERT_EQ(kill(m_pid, SIGINT), 0);
  const int iStatus = WaitForExit();
  close(afd[1]);
  ASSERT_NE(iStatus, -1) << "the host did not end after SIGINT\n" << ReadFile("out.txt");
  ASSERT_TRUE(WIFEXITED(iStatus)) << ReadFile("out.txt");
  EXPECT_EQ(WEXITSTATUS(iStatus), 130);
  EXPECT_NE(ReadFile("settings.ini").find("fil_iReportStats = 2;"), std::string::npos);
}

}  // namespace
