// The application frame: corRun, corRunWinMain, the arguments and the crash handlers.
#include "Core/Application.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <vector>

#include "CommandLine_local.h"
#include "Core/CRC.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "Path_local.h"

namespace DrovaneEngine {

INDEX cor_iEmulatePlatform = 0;

namespace {

// What corRun keeps. Leaked, so the queries still answer from static destructors.
struct CApplication {
  std::vector<std::string> app_astrArgs;
  std::string app_strExePath;  // absolute, from /proc/self/exe; "" until read
  std::string app_strName;
  SLONG app_slShowCommand = 0;
  int app_iExitCode = 0;
  CorRunHookFunction app_apfnHooks[CRH_COUNT] = {};
};
CApplication& App() {
  static CApplication* papp = new CApplication;
  return *papp;
}

std::string ReadExePath() {
  char achPath[PATH_MAX + 1];
  const ssize_t ctBytes = readlink("/proc/self/exe", achPath, PATH_MAX);
  if (ctBytes <= 0) {
    return std::string();
  }
  return std::string(achPath, size_t(ctBytes));
}

const std::string& ExePath() {
  CApplication& app = App();
  if (app.app_strExePath.empty()) {
    app.app_strExePath = ReadExePath();
  }
  return app.app_strExePath;
}

std::string CurrentDirectory() {
  char achPath[PATH_MAX + 1];
  if (getcwd(achPath, sizeof(achPath)) == nullptr) {
    return std::string(".");
  }
  return std::string(achPath);
}

void RunHook(CorRunHook eHook) {
  const CorRunHookFunction pfnHook = App().app_apfnHooks[eHook];
  if (pfnHook != nullptr) {
    pfnHook();
  }
}

// Runs one step, reporting an exception that escapes it. FALSE when one escaped.
template <class F>
bool RunReported(F fnStep) {
  try {
    fnStep();
    return true;
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
  } catch (const std::exception& ex) {
    conErrorF("%1\n", ex.what());
  } catch (...) {
    conErrorF("%1\n", "An unknown exception escaped.");
  }
  return false;
}

// ---- Crash signals ----
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t CT_CRASH_SIGNALS = sizeof(CRASH_SIGNALS) / sizeof(CRASH_SIGNALS[0]);
struct sigaction _asaPrevious[CT_CRASH_SIGNALS];
bool _bHandlersInstalled = false;
// The handlers run on a stack of their own, so a stack overflow can still be reported.
constexpr size_t CRASH_STACK_SIZE = 64 * 1024;
char* _pchCrashStack = nullptr;
stack_t _stPrevious;

const char* SignalName(int iSignal) {
  switch (iSignal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Only async-signal-safe work: fixed buffers and write(2) through the crash printer.
void CrashHandler(int iSignal) {
  char achLine[64] = "Crash: ";
  size_t iPos = strlen(achLine);
  const char* strName = SignalName(iSignal);
  while (*strName != 0 && iPos < sizeof(achLine) - 3) {
    achLine[iPos++] = *strName++;
  }
  achLine[iPos++] = '.';
  achLine[iPos++] = '\n';
  achLine[iPos] = 0;
  rptPrintToCrashOutputs(achLine);
  rptRunReportDumpers(&rptPrintToCrashOutputs);
  // SA_RESETHAND restored the default action: raising again ends the process by the signal.
  raise(iSignal);
}

void InstallCrashHandlers() {
  if (_bHandlersInstalled) {
    return;
  }
  _pchCrashStack = new char[CRASH_STACK_SIZE];
  stack_t st{};
  st.ss_sp = _pchCrashStack;
  st.ss_size = CRASH_STACK_SIZE;
  st.ss_flags = 0;
  sigaltstack(&st, &_stPrevious);
  for (size_t i = 0; i < CT_CRASH_SIGNALS; i++) {
    struct sigaction sa {};
    sa.sa_handler = &CrashHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigaction(CRASH_SIGNALS[i], &sa, &_asaPrevious[i]);
  }
  _bHandlersInstalled = true;
}

// corRun puts back what it found, so a process (a test) may run it more than once.
void RemoveCrashHandlers() {
  if (!_bHandlersInstalled) {
    return;
  }
  for (size_t i = 0; i < CT_CRASH_SIGNALS; i++) {
    sigaction(CRASH_SIGNALS[i], &_asaPrevious[i], nullptr);
  }
  sigaltstack(&_stPrevious, nullptr);
  delete[] _pchCrashStack;
  _pchCrashStack = nullptr;
  _bHandlersInstalled = false;
}

void ResetApplication() {
  CApplication& app = App();
  app.app_astrArgs.clear();
  app.app_strName.clear();
  app.app_slShowCommand = 0;
  app.app_iExitCode = 0;
  cor_iEmulatePlatform = 0;
}
CResetHook _rhApplication(&ResetApplication);

}  // namespace

int corRun(void (*pfnMain)(), int argc, char** argv, const char* strName) {
  CApplication& app = App();
  // 1. Records the arguments, the executable and the application's name.
  app.app_astrArgs.clear();
  for (int iArg = 0; iArg < argc && argv != nullptr; iArg++) {
    app.app_astrArgs.push_back(argv[iArg] != nullptr ? argv[iArg] : "");
  }
  app.app_strExePath = ReadExePath();
  app.app_strName = strName != nullptr ? strName : "";
  if (app.app_strName.empty()) {
    app.app_strName = strFileName(app.app_strExePath.c_str()).c_str();
  }
  app.app_iExitCode = 0;

  // 2. Sets the application root: the current directory unless the host chose one.
  if (corGetApplicationRootPath().empty()) {
    corSetApplicationRootPath(CurrentDirectory().c_str());
  }

  // 3. Prepares Core's tables and clocks, and the registry's base types when that step is filled.
  bool bFailed = false;
  CRCT_Init();
  timUptimeNow();
  timGetCPUFrequency();
  bFailed = !RunReported([] { RunHook(CRH_PREPARE_TYPES); });

  // 4. Opens the application log.
  const std::string strLog = "Temp/" + app.app_strName + ".log";
  conOpenLog(1, strLog.c_str(), "w");

  // 5. Installs the handlers that report a crash from the signals of a broken program.
  InstallCrashHandlers();

  // 6. Runs the host's main function.
  if (!bFailed && pfnMain != nullptr) {
    bFailed = !RunReported(pfnMain);
  }

  // 7. and 8. Shuts the services down and reports the objects left unused.
  RunReported([] { RunHook(CRH_LOWER_SERVICES); });
  RunReported([] { RunHook(CRH_REPORT_UNUSED); });

  // 9. Closes the logs. The handlers go first: a crash after this point has no log to write to.
  RemoveCrashHandlers();
  conFlushLogs();
  for (INDEX iOutput = 1; iOutput < CON_MAX_OUTPUTS; iOutput++) {
    if (iOutput != 2) {
      conCloseLog(iOutput);
    }
  }

  // 10. Returns 1 after a failure, else the exit code the host set.
  return bFailed ? 1 : app.app_iExitCode;
}

SLONG corRunWinMain(void (*pfnMain)(), const char* strCmdLine, SLONG iShow, const char* strName) {
  App().app_slShowCommand = iShow;
  std::vector<std::string> astrArgs;
  corSplitCommandLine(strCmdLine, astrArgs);
  astrArgs.insert(astrArgs.begin(), ReadExePath());
  std::vector<char*> apchArgs;
  for (std::string& str : astrArgs) {
    apchArgs.push_back(str.data());
  }
  apchArgs.push_back(nullptr);
  return SLONG(corRun(pfnMain, int(astrArgs.size()), apchArgs.data(), strName));
}

void corSetExitCode(int iExitCode) { App().app_iExitCode = iExitCode; }

CorRunHookFunction corSetRunHook(CorRunHook eHook, CorRunHookFunction pfnHook) {
  if (eHook < 0 || eHook >= CRH_COUNT) {
    return nullptr;
  }
  const CorRunHookFunction pfnOld = App().app_apfnHooks[eHook];
  App().app_apfnHooks[eHook] = pfnHook;
  return pfnOld;
}

INDEX corGetArgC() { return INDEX(App().app_astrArgs.size()); }

const char* corGetArgV(INDEX iArg) {
  const std::vector<std::string>& astrArgs = App().app_astrArgs;
  if (iArg < 0 || size_t(iArg) >= astrArgs.size()) {
    return "";
  }
  return astrArgs[size_t(iArg)].c_str();
}

CString corGetExeFileName() {
  const std::string& strExe = ExePath();
  std::string strRoot = corGetApplicationRootPath();
  if (strRoot.empty()) {
    strRoot = CurrentDirectory();
  }
  // The executable's path is canonical; compare it with the canonical root.
  char* pchReal = realpath(strRoot.c_str(), nullptr);
  if (pchReal != nullptr) {
    strRoot = pchReal;
    free(pchReal);
  }
  if (!strRoot.empty() && strRoot.back() != '/') {
    strRoot += '/';
  }
  if (!strExe.empty() && strExe.size() > strRoot.size() && strExe.compare(0, strRoot.size(), strRoot) == 0) {
    return CString(strExe.c_str() + strRoot.size());
  }
  return CString(("$" + strExe).c_str());
}

void corSetApplicationRoot(const char* strRoot) { corSetApplicationRootPath(strRoot); }

CString corGetApplicationName() { return CString(App().app_strName.c_str()); }

SLONG corGetShowCommand() { return App().app_slShowCommand; }

}  // namespace DrovaneEngine
