// The console and log: typed messages, numbered outputs, line callbacks, history, once-only
// output, guard breaches, fatal errors, crash-report dumpers and the batched-command queue.
#pragma once

#include "Core/Format.h"
#include "Core/String.h"

namespace DrovaneEngine {

class CStringArray;  // Containers.h

enum ConsoleMessageType : ULONG {
  CMT_NONE = 0,
  CMT_LOG = 1,
  CMT_TRACE = 2,
  CMT_INFO = 4,
  CMT_DEBUG = 8,
  CMT_WARNING = 16,
  CMT_ERROR = 32,
  CMT_FATAL = 64,
};

// Prints a message of one type. A message without a final "\n" leaves its line open (per
// thread); the next message on that thread continues it.
void conPrintFV(ConsoleMessageType eType, const char* strFormat, const CFormatArgs& args);
// Ends the process after printing (exit code 3), unless the test hook throws instead.
[[noreturn]] void conFatalErrorFV(const char* strFormat, const CFormatArgs& args);
void conOutputOnceV(ConsoleMessageType eType, const char* strFormat, const CFormatArgs& args);

#define CORE_CON_PRINT(name, type)                     \
  template <class... A>                                \
  void name(const char* strFormat, const A&... args) { \
    CORE_FORMAT_ARGS(fas, args);                       \
    conPrintFV(type, strFormat, fas);                  \
  }
CORE_CON_PRINT(conLogF, CMT_LOG)
CORE_CON_PRINT(conTraceF, CMT_TRACE)
CORE_CON_PRINT(conInfoF, CMT_INFO)
CORE_CON_PRINT(conDebugF, CMT_DEBUG)
CORE_CON_PRINT(conWarningF, CMT_WARNING)
CORE_CON_PRINT(conErrorF, CMT_ERROR)
#undef CORE_CON_PRINT

template <class... A>
[[noreturn]] void conFatalErrorF(const char* strFormat, const A&... args) {
  CORE_FORMAT_ARGS(fas, args);
  conFatalErrorFV(strFormat, fas);
}
template <class... A>
[[noreturn]] void FatalError_old(const char* strFormat, const A&... args) {
  CORE_FORMAT_ARGS(fas, args);
  conFatalErrorFV(strFormat, fas);
}
// Prints only the first time the same type and formatted text come by.
template <class... A>
void conOutputOnce(ConsoleMessageType eType, const char* strFormat, const A&... args) {
  CORE_FORMAT_ARGS(fas, args);
  conOutputOnceV(eType, strFormat, fas);
}

// The history of the last 1,024 complete lines; 0 is the newest. Beyond it: "" and CMT_NONE.
CString conGetLine(INDEX iLine, ConsoleMessageType* peType = nullptr);

// Called once per complete line (without its "\n"), in registration order, outside the lock.
// A callback may print. Once conRemLineCallback returns (called from outside a callback), the
// callback is neither running on another thread nor called again.
typedef void (*ConsoleLineCallback)(void* pUser, const char* strLine, ConsoleMessageType eType);
void conAddLineCallback(ConsoleLineCallback pfn, void* pUser);
void conRemLineCallback(ConsoleLineCallback pfn, void* pUser);

// Outputs: 0 the history and callbacks, 1 the application log, 2 standard error, 3..7 free.
constexpr INDEX CON_MAX_OUTPUTS = 8;
// Outputs 1 and 3..7 take files (soft paths; "$" for a hard path), mode "w" or "a"; missing
// folders are made. A failure prints a warning and gives FALSE. Each line reaches the file as
// it completes.
BOOL conOpenLog(INDEX iOutput, const char* strFileName, const char* strMode);  // soft fail
// Closes a file output; on output 2 it silences standard error until the next test reset.
void conCloseLog(INDEX iOutput);
// Completes the calling thread's open line, so that its text reaches the outputs.
void conFlushLogs();
// Tags ("[ssss.mmm] " uptime, then "W: ", "E: ", "F: ") are a plain flag per output, on by
// default for outputs 1..7; output 0 is never tagged.
void conDisableTags(INDEX iOutput);
void conEnableTags(INDEX iOutput);
BOOL conIsTagsEnabled(INDEX iOutput);
// Limits outputs 1..7 to the message types in the mask (default: every type). Output 0 always
// receives every line.
void conSetOutputTypes(INDEX iOutput, ULONG ulTypeMask);

// Test capture: the complete lines printed in between.
void conBeginCapture();
CStringArray conEndCapture();

// Test hook: called with the message of a fatal error before the process would end; it may
// throw (a CSimpleException) to keep the process alive. Null restores the real exit.
void conSetFatalErrorHook(void (*pfn)(const char* strMessage));

// Crash-report dumpers run at a fatal error and from the crash signal handlers. The print
// function is safe to call from a signal handler.
typedef void (*ReportPrintFunction)(const char* str);
void rptAddReportDumper(void (*pfnDump)(ReportPrintFunction pfnPrint));
void rptRemReportDumper(void (*pfnDump)(ReportPrintFunction pfnPrint));
void rptRunReportDumpers(ReportPrintFunction pfnPrint);
void rptPrintToCrashOutputs(const char* str);  // write(2) to standard error and the log

// Guard breaches: the first time a site is reached it warns "Guard breach in %1 (%2:%3).\n";
// the function then returns its neutral value: `if (bad) { corLogGuardBreach(); return 0; }`.
struct CGuardBreachSite {
  const char* gbs_strFunction;
  const char* gbs_strFile;
  INDEX gbs_iLine;
  bool gbs_bReported;
  CGuardBreachSite* gbs_pNext;
};
void corReportGuardBreach(CGuardBreachSite& site);
#define corLogGuardBreach()                                                                              \
  do {                                                                                                   \
    static ::DrovaneEngine::CGuardBreachSite _gbs_site = {__func__, __FILE__, __LINE__, false, nullptr}; \
    ::DrovaneEngine::corReportGuardBreach(_gbs_site);                                                    \
  } while (0)
INDEX corGetGuardBreachCount();
void corResetGuardBreaches();

// The crash commands act only while this switch is set (by a debug build or a test); it is a
// plain C++ global, not a declared setting, so no console line can change it.
extern BOOL dbg_bAllowCrashCommands;

// The queue of batched console commands: settings-file and configuration-file sections and
// command-line pairs that wait until their module is declared.
enum BatchedCommandOrigin { BCO_SETTINGSFILE = 1, BCO_CONFIGFILE = 2, BCO_COMMANDLINE = 3, BCO_HOST = 4 };
struct CBatchedCommand {
  INDEX bc_iOrigin;      // BatchedCommandOrigin
  CString bc_strModule;  // section name; "" for a command-line pair
  CString bc_strName;    // command-line pair: the setting's name or alias; else ""
  CString bc_strText;    // section: its raw script text; pair: the value text
};
void conQueueBatchedCommand(INDEX iOrigin, const char* strModule, const char* strName, const char* strText);
INDEX conGetBatchedCommandsCount();
// Calls pfn for each entry in queue order, outside the queue's lock; TRUE removes the entry.
void conForEachBatchedCommand(BOOL (*pfn)(void* pUser, CBatchedCommand& bc), void* pUser);
void conClearBatchedCommands();

}  // namespace DrovaneEngine
