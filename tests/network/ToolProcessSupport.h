// A network test program (the relay, the injector) run as a separate process: its first line
// of output is read while it runs, it is stopped with SIGTERM, and its exit status and whole
// output are collected. Beside it, the fixture of tests that run host processes in application
// roots of their own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/network/NetSampleRoot.h"

namespace nettest {

class CToolProcess {
 public:
  pid_t tp_pid = -1;
  int tp_fdOut = -1;  // standard output and standard error, merged
  std::string tp_strOut;
  int tp_iStatus = -1;  // exit status; -1 while running or after a signal

  CToolProcess(const std::string& strProgram, const std::vector<std::string>& astrArgs) {
    int afd[2];
    if (pipe2(afd, O_CLOEXEC) != 0) return;
    std::vector<std::string> astr = {strProgram};
    astr.insert(astr.end(), astrArgs.begin(), astrArgs.end());
    std::vector<char*> apch;
    for (std::string& str : astr) apch.push_back(str.data());
    apch.push_back(nullptr);
    tp_pid = fork();
    if (tp_pid == 0) {
      dup2(afd[1], 1);
      dup2(afd[1], 2);
      execv(strProgram.c_str(), apch.data());
      _exit(127);
    }
    close(afd[1]);
    tp_fdOut = afd[0];
  }
  ~CToolProcess() {
    if (tp_pid > 0) {
      kill(tp_pid, SIGKILL);
      waitpid(tp_pid, nullptr, 0);
    }
    if (tp_fdOut >= 0) close(tp_fdOut);
  }
  CToolProcess(const CToolProcess&) = delete;
  CToolProcess& operator=(const CToolProcess&) = delete;

  // Reads output until it holds a whole line after what was read before, at most dSeconds;
  // returns that line ("" when none came).
  std::string ReadLine(double dSeconds = 30.0) {
    const size_t iFrom = tp_strOut.size();
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(dSeconds);
    // A slow start (a loaded machine, the sanitizer build) only waits longer; the end of the
    // output ends the wait.
    while (tp_strOut.find('\n', iFrom) == std::string::npos && std::chrono::steady_clock::now() < tpEnd &&
           !tp_bEnded) {
      ReadSome(100);
    }
    const size_t iEnd = tp_strOut.find('\n', iFrom);
    return iEnd == std::string::npos ? "" : tp_strOut.substr(iFrom, iEnd - iFrom);
  }
  // Sends SIGTERM (unless bTerminate is false) and waits for the end, at most dSeconds; true
  // when it exited by itself then, with its status in tp_iStatus.
  bool Stop(bool bTerminate = true, double dSeconds = 60.0) {
    if (tp_pid <= 0) return false;
    if (bTerminate) kill(tp_pid, SIGTERM);
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(dSeconds);
    for (;;) {
      int iWait = 0;
      const pid_t pid = waitpid(tp_pid, &iWait, WNOHANG);
      if (pid == tp_pid) {
        while (ReadSome(0)) {
        }
        tp_pid = -1;
        tp_iStatus = WIFEXITED(iWait) ? WEXITSTATUS(iWait) : -1;
        return WIFEXITED(iWait);
      }
      if (std::chrono::steady_clock::now() >= tpEnd) return false;
      ReadSome(20);
    }
  }
  // Still running (an ended process is not reaped here, so Stop still reads its status).
  bool IsRunning() const {
    if (tp_pid <= 0) return false;
    siginfo_t si{};
    return waitid(P_PID, id_t(tp_pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == 0;
  }

 private:
  bool tp_bEnded = false;  // the output reached its end
  // Reads what is there, waiting at most iTimeoutMs; true when something was read.
  bool ReadSome(int iTimeoutMs) {
    if (tp_bEnded) return false;
    pollfd pfd{tp_fdOut, POLLIN, 0};
    if (poll(&pfd, 1, iTimeoutMs) <= 0) return false;
    char ach[4096];
    const ssize_t ct = read(tp_fdOut, ach, sizeof(ach));
    if (ct <= 0) {
      tp_bEnded = ct == 0;
      return false;
    }
    tp_strOut.append(ach, size_t(ct));
    return true;
  }
};

// The port in a line "<text> <port>" that starts with strPrefix; 0 when the line is otherwise.
inline unsigned short PortFromLine(const std::string& strLine, const std::string& strPrefix) {
  if (strLine.rfind(strPrefix, 0) != 0) return 0;
  const int i = atoi(strLine.c_str() + strPrefix.size());
  return i > 0 && i < 65536 ? (unsigned short)i : 0;
}

// A test that runs host processes, each in an application root of the network sample inside
// one scratch folder of the test's own.
class CHostProcessTest : public ::testing::Test {
 protected:
  explicit CHostProcessTest(const char* strPrefix) : m_strPrefix(strPrefix) {}
  void SetUp() override {
    std::string strTemplate = "/tmp/" + m_strPrefix + "XXXXXX";
    ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
    m_strDir = strTemplate;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_strDir, ec);
  }
  // A new application root of the network sample, the host linked into it (or copied).
  std::string Root(const std::string& strName, bool bLinkHost = true) {
    const std::string strRoot = m_strDir + "/" + strName;
    MakeNetSampleRoot(strRoot, bLinkHost);
    return strRoot;
  }
  static std::string Read(const std::string& strFile) {
    std::ifstream f(strFile, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static int Count(const std::string& str, const std::string& strPart) {
    int ct = 0;
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) ct++;
    return ct;
  }
  // The process's resident memory in KiB; 0 when it cannot be read.
  static long ResidentKiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string str; std::getline(f, str);) {
      if (str.rfind("VmRSS:", 0) == 0) return atol(str.c_str() + 6);
    }
    return 0;
  }
  std::string m_strPrefix;
  std::string m_strDir;
};

}  // namespace nettest
