// The console: per-thread open lines, history, outputs with tags, line callbacks, capture,
// once-only output, guard breaches, fatal errors and crash-report dumpers.
#include "Core/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/Containers.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "Path_local.h"

namespace DrovaneEngine {

BOOL dbg_bAllowCrashCommands = FALSE;

namespace {

constexpr INDEX HISTORY_LINES = 1024;
constexpr INDEX OUTPUT_STDERR = 2;
constexpr ULONG ALL_TYPES = 0xFFFFFFFFu;
constexpr INDEX MAX_CALLBACK_DEPTH = 8;  // a callback that prints without guarding stops here
constexpr INDEX MAX_REPORT_DUMPERS = 64;
constexpr int EXIT_CODE_FATAL = 3;

struct CLine {
  std::string li_strText;  // without "\n"
  ConsoleMessageType li_eType;
};

struct COutput {
  // The descriptor the output writes to; -1 when off. Atomic because the crash printer reads
  // it from a signal handler.
  std::atomic<int> out_iFD{-1};
  bool out_bOwned = false;  // the descriptor is ours to close
  bool out_bTags = true;
  ULONG out_ulTypes = ALL_TYPES;
};

struct CCallback {
  ConsoleLineCallback cb_pfn;
  void* cb_pUser;
};

// Everything behind the console lock. Leaked, so that printing still works from static
// destructors at exit.
struct CConsole {
  std::mutex con_mutex;
  std::condition_variable con_cvDispatch;  // signalled when con_ctDispatching drops
  INDEX con_ctDispatching = 0;             // threads calling line callbacks right now

  std::vector<CLine> con_aHistory = std::vector<CLine>(HISTORY_LINES);
  INDEX con_iNextLine = 0;  // slot of the next line
  INDEX con_ctLines = 0;    // lines in the history, at most HISTORY_LINES

  COutput con_aOutputs[CON_MAX_OUTPUTS];
  std::vector<CCallback> con_aCallbacks;

  bool con_bCapturing = false;
  std::vector<std::string> con_astrCaptured;

  CConsole() { con_aOutputs[OUTPUT_STDERR].out_iFD = STDERR_FILENO; }
};

CConsole& Con() {
  static CConsole* pcon = new CConsole;
  return *pcon;
}

// Fixes the console's creation at library load, before any thread can race for it.
const bool _bConsoleCreated = (Con(), true);

// The calling thread's open line. The flag outlives the line's destructor (it is trivially
// destructible), so prints from later thread-exit code go out without the open-line buffer.
thread_local bool _bOpenLineGone = false;
struct COpenLine {
  std::string ol_strText;
  ConsoleMessageType ol_eType = CMT_NONE;  // type of the message that began the line
  bool ol_bOpen = false;
  ~COpenLine() { _bOpenLineGone = true; }
};
thread_local COpenLine _olThread;
thread_local INDEX _ctCallbackDepth = 0;  // nesting of line callbacks on this thread

COpenLine* ThreadOpenLine() { return _bOpenLineGone ? nullptr : &_olThread; }

// Writes all of a text to a descriptor; usable from a signal handler.
void WriteAll(int iFD, const char* pch, size_t ctBytes) {
  while (ctBytes > 0) {
    const ssize_t ctWritten = ::write(iFD, pch, ctBytes);
    if (ctWritten < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    pch += ctWritten;
    ctBytes -= size_t(ctWritten);
  }
}

const char* TypeTag(ConsoleMessageType eType) {
  switch (eType) {
    case CMT_WARNING:
      return "W: ";
    case CMT_ERROR:
      return "E: ";
    case CMT_FATAL:
      return "F: ";
    default:
      return "";
  }
}

// "[ssss.mmm] " of an uptime.
std::string UptimeTag(Time tmUptime) {
  // Milliseconds: value * 1000 / 2^32, in 128 bits so that no uptime overflows.
  SQUAD sqMs = SQUAD((__int128(tmUptime.value) * 1000) >> 32);
  if (sqMs < 0) {
    sqMs = 0;
  }
  char achTag[48];
  snprintf(achTag, sizeof(achTag), "[%04lld.%03lld] ", static_cast<long long>(sqMs / 1000),
           static_cast<long long>(sqMs % 1000));
  return achTag;
}

void RemoveCallbackLocked(CConsole& con, ConsoleLineCallback pfn, void* pUser) {
  for (size_t i = 0; i < con.con_aCallbacks.size(); i++) {
    if (con.con_aCallbacks[i].cb_pfn == pfn && con.con_aCallbacks[i].cb_pUser == pUser) {
      con.con_aCallbacks.erase(con.con_aCallbacks.begin() + ptrdiff_t(i));
      return;
    }
  }
}

// Puts complete lines into the history, the capture and the outputs under the lock, then
// hands them to the callbacks outside it.
void EmitLines(const std::vector<CLine>& alines) {
  if (alines.empty()) {
    return;
  }
  CConsole& con = Con();
  const std::string strUptime = UptimeTag(timUptimeNow());
  std::vector<CCallback> acallbacks;
  const bool bCallbacks = _ctCallbackDepth < MAX_CALLBACK_DEPTH;
  {
    std::lock_guard<std::mutex> lock(con.con_mutex);
    for (const CLine& line : alines) {
      con.con_aHistory[size_t(con.con_iNextLine)] = line;
      con.con_iNextLine = (con.con_iNextLine + 1) % HISTORY_LINES;
      if (con.con_ctLines < HISTORY_LINES) {
        con.con_ctLines++;
      }
      if (con.con_bCapturing) {
        con.con_astrCaptured.push_back(line.li_strText);
      }
      for (INDEX iOutput = 1; iOutput < CON_MAX_OUTPUTS; iOutput++) {
        COutput& out = con.con_aOutputs[iOutput];
        const int iFD = out.out_iFD.load();
        if (iFD < 0) {
          continue;
        }
        if (out.out_ulTypes != ALL_TYPES && (out.out_ulTypes & ULONG(line.li_eType)) == 0) {
          continue;
        }
        std::string strOut;
        if (out.out_bTags) {
          strOut = strUptime;
          strOut += TypeTag(line.li_eType);
        }
        strOut += line.li_strText;
        strOut += '\n';
        WriteAll(iFD, strOut.data(), strOut.size());
      }
    }
    if (bCallbacks && !con.con_aCallbacks.empty()) {
      acallbacks = con.con_aCallbacks;
      con.con_ctDispatching++;
    }
  }
  if (acallbacks.empty()) {
    return;
  }
  // The count drops again even when a callback throws (a fatal error under the test hook).
  struct CDispatchScope {
    CConsole& ds_con;
    explicit CDispatchScope(CConsole& con) : ds_con(con) { _ctCallbackDepth++; }
    ~CDispatchScope() {
      _ctCallbackDepth--;
      {
        std::lock_guard<std::mutex> lock(ds_con.con_mutex);
        ds_con.con_ctDispatching--;
      }
      ds_con.con_cvDispatch.notify_all();
    }
  } scope(con);
  for (const CLine& line : alines) {
    for (const CCallback& cb : acallbacks) {
      cb.cb_pfn(cb.cb_pUser, line.li_strText.c_str(), line.li_eType);
    }
  }
}

// Splits a message into the lines it completes, joining the thread's open line.
void PrintText(ConsoleMessageType eType, const char* strText) {
  if (strText == nullptr || *strText == 0) {
    return;
  }
  std::vector<CLine> alines;
  COpenLine* pol = ThreadOpenLine();
  const char* pch = strText;
  while (*pch != 0) {
    const char* pchEnd = strchr(pch, '\n');
    if (pchEnd == nullptr) {
      if (pol == nullptr) {
        alines.push_back(CLine{pch, eType});  // no open-line storage left on this thread
      } else {
        if (!pol->ol_bOpen) {
          pol->ol_bOpen = true;
          pol->ol_eType = eType;
          pol->ol_strText.clear();
        }
        pol->ol_strText += pch;
      }
      break;
    }
    CLine line{std::string(pch, pchEnd), eType};
    if (pol != nullptr && pol->ol_bOpen) {
      line.li_strText = pol->ol_strText + line.li_strText;
      line.li_eType = pol->ol_eType;
      pol->ol_bOpen = false;
      pol->ol_strText.clear();
    }
    alines.push_back(std::move(line));
    pch = pchEnd + 1;
  }
  EmitLines(alines);
}

// ---- Once-only output ----
std::mutex& OnceMutex() {
  static std::mutex* pmutex = new std::mutex;
  return *pmutex;
}
std::set<std::pair<ULONG, std::string>>& OnceTexts() {
  static auto* pset = new std::set<std::pair<ULONG, std::string>>;
  return *pset;
}

// ---- Guard breaches ----
std::mutex& GuardMutex() {
  static std::mutex* pmutex = new std::mutex;
  return *pmutex;
}
// The registered sites end in this sentinel, so a null gbs_pNext means "not registered yet".
CGuardBreachSite _gbsEnd = {"", "", 0, false, nullptr};
CGuardBreachSite* _pgbsFirst = &_gbsEnd;
std::atomic<INDEX> _ctGuardBreaches{0};

// ---- Fatal errors and crash reports ----
std::atomic<void (*)(const char*)> _pfnFatalHook{nullptr};
std::atomic<bool> _bInFatalError{false};
// The dumpers in registration order; atomics so that a signal handler may walk them.
std::atomic<void (*)(ReportPrintFunction)> _apfnDumpers[MAX_REPORT_DUMPERS];
std::mutex& DumperMutex() {
  static std::mutex* pmutex = new std::mutex;
  return *pmutex;
}

void CloseFileOutputs() {
  for (INDEX iOutput = 1; iOutput < CON_MAX_OUTPUTS; iOutput++) {
    if (iOutput != OUTPUT_STDERR) {
      conCloseLog(iOutput);
    }
  }
}

void ResetConsole() {
  CConsole& con = Con();
  {
    std::lock_guard<std::mutex> lock(con.con_mutex);
    con.con_bCapturing = false;
    con.con_astrCaptured.clear();
    for (CLine& line : con.con_aHistory) {
      line = CLine{std::string(), CMT_NONE};
    }
    con.con_iNextLine = 0;
    con.con_ctLines = 0;
    for (INDEX iOutput = 0; iOutput < CON_MAX_OUTPUTS; iOutput++) {
      con.con_aOutputs[iOutput].out_bTags = true;
      con.con_aOutputs[iOutput].out_ulTypes = ALL_TYPES;
    }
    if (con.con_aOutputs[OUTPUT_STDERR].out_iFD.load() < 0) {
      con.con_aOutputs[OUTPUT_STDERR].out_iFD = STDERR_FILENO;
    }
  }
  {
    std::lock_guard<std::mutex> lock(OnceMutex());
    OnceTexts().clear();
  }
  corResetGuardBreaches();
  _pfnFatalHook = nullptr;
  COpenLine* pol = ThreadOpenLine();
  if (pol != nullptr) {
    pol->ol_bOpen = false;
    pol->ol_strText.clear();
  }
}
CResetHook _rhConsole(&ResetConsole);

}  // namespace

void conPrintFV(ConsoleMessageType eType, const char* strFormat, const CFormatArgs& args) {
  if (strFormat == nullptr) {
    return;
  }
  const CString strText = strPrintFV(strFormat, args);
  PrintText(eType, strText.c_str());
}

void conOutputOnceV(ConsoleMessageType eType, const char* strFormat, const CFormatArgs& args) {
  if (strFormat == nullptr) {
    return;
  }
  const CString strText = strPrintFV(strFormat, args);
  {
    std::lock_guard<std::mutex> lock(OnceMutex());
    if (!OnceTexts().emplace(ULONG(eType), std::string(strText.c_str())).second) {
      return;
    }
  }
  PrintText(eType, strText.c_str());
}

CString conGetLine(INDEX iLine, ConsoleMessageType* peType) {
  CConsole& con = Con();
  std::lock_guard<std::mutex> lock(con.con_mutex);
  if (iLine < 0 || iLine >= con.con_ctLines) {
    if (peType != nullptr) {
      *peType = CMT_NONE;
    }
    return CString("");
  }
  const INDEX iSlot = (con.con_iNextLine - 1 - iLine + 2 * HISTORY_LINES) % HISTORY_LINES;
  const CLine& line = con.con_aHistory[size_t(iSlot)];
  if (peType != nullptr) {
    *peType = line.li_eType;
  }
  return CString(line.li_strText.c_str());
}

void conAddLineCallback(ConsoleLineCallback pfn, void* pUser) {
  if (pfn == nullptr) {
    return;
  }
  CConsole& con = Con();
  std::lock_guard<std::mutex> lock(con.con_mutex);
  con.con_aCallbacks.push_back(CCallback{pfn, pUser});
}

void conRemLineCallback(ConsoleLineCallback pfn, void* pUser) {
  CConsole& con = Con();
  std::unique_lock<std::mutex> lock(con.con_mutex);
  RemoveCallbackLocked(con, pfn, pUser);
  // Other threads may still be calling it from the list they took. Wait for them, unless this
  // thread is inside a callback itself: two callbacks waiting for each other would never end.
  if (_ctCallbackDepth == 0) {
    con.con_cvDispatch.wait(lock, [&con] { return con.con_ctDispatching == 0; });
  }
}

BOOL conOpenLog(INDEX iOutput, const char* strFileName, const char* strMode) {
  if (iOutput < 1 || iOutput >= CON_MAX_OUTPUTS || iOutput == OUTPUT_STDERR) {
    conWarningF("Cannot open log output %1: outputs 1 and 3..%2 take files.\n", iOutput, CON_MAX_OUTPUTS - 1);
    return FALSE;
  }
  const char* strName = strFileName != nullptr ? strFileName : "";
  int iFlags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (strMode != nullptr && strMode[0] == 'w') {
    iFlags |= O_TRUNC;
  } else if (strMode != nullptr && strMode[0] == 'a') {
    iFlags |= O_APPEND;
  } else {
    conWarningF("Cannot open log file \"%1\": mode \"%2\" is neither \"w\" nor \"a\".\n", strName,
                strMode != nullptr ? strMode : "");
    return FALSE;
  }
  if (*strName == 0) {
    conWarningF("Cannot open log output %1: no file name.\n", iOutput);
    return FALSE;
  }
  const std::string strHard = corSoftToHardPath(strName);
  int iFD = -1;
  int iError = 0;
  if (!corMakeDirsForFile(strHard)) {
    iError = errno;
  } else {
    iFD = ::open(strHard.c_str(), iFlags, 0666);
    iError = errno;
  }
  if (iFD < 0) {
    conWarningF("Cannot open log file \"%1\": %2\n", strName, strerror(iError));
    return FALSE;
  }
  conCloseLog(iOutput);
  CConsole& con = Con();
  std::lock_guard<std::mutex> lock(con.con_mutex);
  con.con_aOutputs[iOutput].out_iFD = iFD;
  con.con_aOutputs[iOutput].out_bOwned = true;
  return TRUE;
}

void conCloseLog(INDEX iOutput) {
  if (iOutput < 1 || iOutput >= CON_MAX_OUTPUTS) {
    return;
  }
  CConsole& con = Con();
  std::lock_guard<std::mutex> lock(con.con_mutex);
  COutput& out = con.con_aOutputs[iOutput];
  const int iFD = out.out_iFD.exchange(-1);
  if (iFD >= 0 && out.out_bOwned) {
    ::close(iFD);
  }
  out.out_bOwned = false;
}

void conFlushLogs() {
  // Lines go to the files as they complete; only the calling thread's open line waits.
  COpenLine* pol = ThreadOpenLine();
  if (pol == nullptr || !pol->ol_bOpen) {
    return;
  }
  std::vector<CLine> alines;
  alines.push_back(CLine{std::move(pol->ol_strText), pol->ol_eType});
  pol->ol_bOpen = false;
  pol->ol_strText.clear();
  EmitLines(alines);
}

void conDisableTags(INDEX iOutput) {
  if (iOutput < 1 || iOutput >= CON_MAX_OUTPUTS) {
    return;
  }
  CConsole& con = Con();
  std::lock_guard<std::mutex> lock(con.con_mutex);
  con.con_aOutputs[iOutput].out_bTags = false;
}

void conEnableTags(INDEX iOutput) {
  if (iOutput < 1 || iOutput >= CON_MAX_OUTPUTS) {
    return;
  }
  CConsole& con = Con();
  std::lock_guard<std::mutex> lock(con.con_mutex);
  con.con_aOutputs[iOutput].out_bTags = true;
}

BOOL conIsTagsEnabled(INDEX iOutput) {
  if (iOutput < 1 || iOutput >= CON_MAX_OUTPUTS) {
    return FALSE;
  }
  CConsole& con = Con();
  std::lock_guard<std::mutex> lock(con.con_mutex);
  return con.con_aOutputs[iOutput].out_bTags ? TRUE : FALSE;
}

void conSetOutputTypes(INDEX iOutput, ULONG ulTypeMask) {
  if (iOutput < 1 || iOutput >= CON_MAX_OUTPUTS) {
    return;
  }
  CConsole& con = Con();
  std::lock_guard<std::mutex> lock(con.con_mutex);
  con.con_aOutputs[iOutput].out_ulTypes = ulTypeMask;
}

void conBeginCapture() {
  CConsole& con = Con();
  std::lock_guard<std::mutex> lock(con.con_mutex);
  con.con_bCapturing = true;
  con.con_astrCaptured.clear();
}

CStringArray conEndCapture() {
  std::vector<std::string> astrLines;
  {
    CConsole& con = Con();
    std::lock_guard<std::mutex> lock(con.con_mutex);
    con.con_bCapturing = false;
    astrLines.swap(con.con_astrCaptured);
  }
  CStringArray astr;
  for (const std::string& str : astrLines) {
    astr.Push() = str.c_str();
  }
  return astr;
}

void conSetFatalErrorHook(void (*pfn)(const char* strMessage)) { _pfnFatalHook = pfn; }

void conFatalErrorFV(const char* strFormat, const CFormatArgs& args) {
  const CString strMessage = strPrintFV(strFormat != nullptr ? strFormat : "", args);
  std::string strLine = strMessage.c_str();
  if (strLine.empty() || strLine.back() != '\n') {
    strLine += '\n';
  }
  // A fatal error inside a fatal error (a dumper that fails) only says so and ends.
  if (_bInFatalError.exchange(true)) {
    rptPrintToCrashOutputs(strLine.c_str());
    fflush(nullptr);
    _exit(EXIT_CODE_FATAL);
  }
  conFlushLogs();  // an open line of this thread stays a line of its own
  PrintText(CMT_FATAL, strLine.c_str());
  rptRunReportDumpers(&rptPrintToCrashOutputs);

  void (*pfnHook)(const char*) = _pfnFatalHook.load();
  if (pfnHook != nullptr) {
    // The hook may throw to keep the process alive; the next fatal error must work again.
    struct CRearm {
      ~CRearm() { _bInFatalError = false; }
    } rearm;
    pfnHook(strMessage.c_str());
  }
  CloseFileOutputs();
  // Our outputs are unbuffered descriptors; stdio's buffers are flushed here. _exit skips the
  // static destructors, which another thread may still be using.
  fflush(nullptr);
  _exit(EXIT_CODE_FATAL);
}

void rptAddReportDumper(void (*pfnDump)(ReportPrintFunction pfnPrint)) {
  if (pfnDump == nullptr) {
    return;
  }
  bool bAdded = false;
  {
    std::lock_guard<std::mutex> lock(DumperMutex());
    for (INDEX i = 0; i < MAX_REPORT_DUMPERS; i++) {
      if (_apfnDumpers[i].load() == nullptr) {
        _apfnDumpers[i] = pfnDump;
        bAdded = true;
        break;
      }
    }
  }
  if (!bAdded) {
    conWarningF("Too many crash-report dumpers; at most %1 are kept.\n", MAX_REPORT_DUMPERS);
  }
}

void rptRemReportDumper(void (*pfnDump)(ReportPrintFunction pfnPrint)) {
  std::lock_guard<std::mutex> lock(DumperMutex());
  for (INDEX i = 0; i < MAX_REPORT_DUMPERS; i++) {
    if (_apfnDumpers[i].load() != pfnDump) {
      continue;
    }
    // Close the gap so the registration order stays the walking order.
    for (INDEX j = i; j + 1 < MAX_REPORT_DUMPERS; j++) {
      _apfnDumpers[j] = _apfnDumpers[j + 1].load();
    }
    _apfnDumpers[MAX_REPORT_DUMPERS - 1] = nullptr;
    return;
  }
}

void rptRunReportDumpers(ReportPrintFunction pfnPrint) {
  // No lock: this runs in signal handlers too. A dumper removed meanwhile may be skipped.
  if (pfnPrint == nullptr) {
    return;
  }
  for (INDEX i = 0; i < MAX_REPORT_DUMPERS; i++) {
    void (*pfnDump)(ReportPrintFunction) = _apfnDumpers[i].load();
    if (pfnDump == nullptr) {
      break;
    }
    pfnDump(pfnPrint);
  }
}

void rptPrintToCrashOutputs(const char* str) {
  if (str == nullptr) {
    return;
  }
  const size_t ctBytes = strlen(str);
  CConsole& con = Con();
  const int iStderr = con.con_aOutputs[OUTPUT_STDERR].out_iFD.load();
  WriteAll(iStderr >= 0 ? iStderr : STDERR_FILENO, str, ctBytes);
  const int iLog = con.con_aOutputs[1].out_iFD.load();
  if (iLog >= 0) {
    WriteAll(iLog, str, ctBytes);
  }
}

void corReportGuardBreach(CGuardBreachSite& site) {
  _ctGuardBreaches++;
  {
    std::lock_guard<std::mutex> lock(GuardMutex());
    if (site.gbs_pNext == nullptr) {
      site.gbs_pNext = _pgbsFirst;
      _pgbsFirst = &site;
    }
    if (site.gbs_bReported) {
      return;
    }
    site.gbs_bReported = true;
  }
  conWarningF("Guard breach in %1 (%2:%3).\n", site.gbs_strFunction, site.gbs_strFile, site.gbs_iLine);
}

INDEX corGetGuardBreachCount() { return _ctGuardBreaches.load(); }

void corResetGuardBreaches() {
  std::lock_guard<std::mutex> lock(GuardMutex());
  for (CGuardBreachSite* psite = _pgbsFirst; psite != &_gbsEnd; psite = psite->gbs_pNext) {
    psite->gbs_bReported = false;
  }
  _ctGuardBreaches = 0;
}

}  // namespace DrovaneEngine
