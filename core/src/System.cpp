// Running programs with posix_spawnp, the empty registry and the foreground flag.
#include "Core/System.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CommandLine_local.h"
#include "Core/Reset.h"

extern char** environ;

namespace DrovaneEngine {

namespace {

constexpr INDEX EXECUTE_FAILED = 127;  // what a shell answers for a program it cannot run

// Registry keys that tests set; the real registry is empty.
std::mutex& RegistryMutex() {
  static std::mutex* pmx = new std::mutex;  // leaked: used at exit too
  return *pmx;
}
std::vector<std::pair<CString, CString>> _aRegistry;  // key, value; guarded by RegistryMutex()

std::atomic<BOOL> _bAppForeground{TRUE};

void ResetSystem() {
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    _aRegistry.clear();
  }
  _bAppForeground = TRUE;
}
CResetHook _rhSystem(&ResetSystem);

// Spawn attributes that give the child default signal handling and an empty signal mask,
// whatever this process ignores or blocks.
class CSpawnAttributes {
 public:
  CSpawnAttributes() {
    sa_bValid = posix_spawnattr_init(&sa_attr) == 0;
    if (!sa_bValid) {
      return;
    }
    sigset_t sigsAll;
    sigset_t sigsNone;
    sigfillset(&sigsAll);
    sigemptyset(&sigsNone);
    posix_spawnattr_setsigdefault(&sa_attr, &sigsAll);
    posix_spawnattr_setsigmask(&sa_attr, &sigsNone);
    posix_spawnattr_setflags(&sa_attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~CSpawnAttributes() {
    if (sa_bValid) {
      posix_spawnattr_destroy(&sa_attr);
    }
  }
  const posix_spawnattr_t* Get() const { return sa_bValid ? &sa_attr : nullptr; }

 private:
  posix_spawnattr_t sa_attr;
  bool sa_bValid;
};

}  // namespace

INDEX sysExecute(const char* strCommandLine) {
  std::vector<std::string> astrArgs;
  corSplitCommandLine(strCommandLine != nullptr ? strCommandLine : "", astrArgs);
  if (astrArgs.empty() || astrArgs[0].empty()) {
    return EXECUTE_FAILED;
  }
  std::vector<char*> apchArgs;
  for (std::string& str : astrArgs) {
    apchArgs.push_back(str.data());
  }
  apchArgs.push_back(nullptr);

  const CSpawnAttributes sa;
  pid_t pid = 0;
  // The program is searched on PATH and given the argument list itself; nothing passes
  // through a shell, so no character of an argument has a meaning of its own.
  const int iError = posix_spawnp(&pid, apchArgs[0], nullptr, sa.Get(), apchArgs.data(), environ);
  if (iError != 0) {
    return EXECUTE_FAILED;
  }
  int iStatus = 0;
  pid_t pidWaited;
  do {
    pidWaited = waitpid(pid, &iStatus, 0);
  } while (pidWaited < 0 && errno == EINTR);
  if (pidWaited != pid) {
    return EXECUTE_FAILED;
  }
  if (WIFEXITED(iStatus)) {
    return WEXITSTATUS(iStatus);
  }
  if (WIFSIGNALED(iStatus)) {
    return 128 + WTERMSIG(iStatus);
  }
  return EXECUTE_FAILED;
}

CString sysGetRegistryString(const char* strKey) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (const auto& kv : _aRegistry) {
    if (strCompare(kv.first, strKey) == 0) {
      return kv.second;
    }
  }
  return CString("");
}

void sysSetTestRegistryString(const char* strKey, const char* strValue) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (size_t i = 0; i < _aRegistry.size(); i++) {
    if (strCompare(_aRegistry[i].first, strKey) == 0) {
      if (strValue == nullptr) {
        _aRegistry.erase(_aRegistry.begin() + i);
      } else {
        _aRegistry[i].second = strValue;
      }
      return;
    }
  }
  if (strValue != nullptr) {
    _aRegistry.emplace_back(CString(strKey != nullptr ? strKey : ""), CString(strValue));
  }
}

BOOL sysIsAppForeground() { return _bAppForeground.load(); }

void sysSetAppForeground(BOOL bForeground) { _bAppForeground = bForeground; }

}  // namespace DrovaneEngine
