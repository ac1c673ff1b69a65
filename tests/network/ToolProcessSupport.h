// A network test program (the relay, the injector) run as a separate process: its first line
// of output is read while it runs, it is stopped with SIGTERM, and its exit status and whole
// output are collected.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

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

}  // namespace nettest
