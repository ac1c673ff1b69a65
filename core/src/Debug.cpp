// Stealth mode, the crash commands, and the memory profiling and tracking commands.
#include "Core/Debug.h"

#include <csignal>

#include "Core/Console.h"
#include "Core/Memory.h"
#include "Core/Reset.h"

namespace DrovaneEngine {

BOOL dbg_bStealthMode = FALSE;
BOOL dbg_bLockStealthMode = FALSE;

SLONG mmp_slMinBlockSize = 0;
SLONG mmp_bIgnoreBlocksWithDesc = 0;
CString mmp_strAcceptedDescs("");
CString mmp_strIgnoredDescs("");
CString mmp_strAcceptedTypes("");
BOOL mmt_bTrackStrings = FALSE;
CString mmt_strTrackString("");
BOOL mmt_bSortOnlyBySize = FALSE;
SLONG mmt_slMinBlockSize = 0;

namespace {

INDEX _mmp_iBeginAge = -1;
INDEX _mmp_iEndAge = -1;
INDEX _mmt_iBeginAge = -1;
INDEX _mmt_iEndAge = -1;

void ResetDebug() {
  dbg_bStealthMode = FALSE;
  dbg_bLockStealthMode = FALSE;
  _mmp_iBeginAge = _mmp_iEndAge = -1;
  _mmt_iBeginAge = _mmt_iEndAge = -1;
}
CResetHook _rhDebug(&ResetDebug);

// Any console line (the remote console's too) can call the crash commands, so they act only
// behind the C++ switch.
BOOL CrashCommandsAllowed() {
  if (!dbg_bAllowCrashCommands) {
    conLogF("Crash commands are disabled.\n");
    return FALSE;
  }
  return TRUE;
}

// Each level keeps a frame alive and calls the next through a volatile pointer, so the
// compiler can neither fold the recursion into a loop nor drop it.
SLONG Recurse(SLONG i);
SLONG (*volatile _pfnRecurse)(SLONG) = &Recurse;
SLONG Recurse(SLONG i) {
  volatile UBYTE aubFrame[256];
  aubFrame[i & 255] = UBYTE(i);
  return _pfnRecurse(i + 1) + aubFrame[(i + 1) & 255];
}

void PrintWindow(const char* strWhat, INDEX iBegin, INDEX iEnd) {
  conLogF("%1: trace window from age %2 to age %3 (now %4).\n", strWhat, iBegin, iEnd, mmtGetAllocationAge());
  // NOTE: the allocator keeps no per-block records yet, so the dump has no rows.
  conLogF("No allocation records are kept by this build.\n");
}

}  // namespace

void dbgApplyStealthLock() {
  if (dbg_bLockStealthMode) {
    dbg_bStealthMode = TRUE;
  }
}

void dbgMakeAccessViolation(SLONG i) {
  if (!CrashCommandsAllowed()) {
    return;
  }
  conLogF("Access violation requested (%1).\n", i);
  raise(SIGSEGV);
}

void dbgMakeStackOverflow(SLONG i) {
  if (!CrashCommandsAllowed()) {
    return;
  }
  conLogF("Stack overflow requested (%1).\n", i);
  _pfnRecurse(i);
}

void dbgMakeFatalError(SLONG i) {
  if (!CrashCommandsAllowed()) {
    return;
  }
  conFatalErrorF("Fatal error requested (%1).", i);
}

void mmpSetBeginTraceAge() { _mmp_iBeginAge = mmtGetAllocationAge(); }
void mmpSetEndTraceAge() { _mmp_iEndAge = mmtGetAllocationAge(); }
void mmpDumpDescriptors() { PrintWindow("Memory profile by description", _mmp_iBeginAge, _mmp_iEndAge); }
void mmpDumpTracedDataTypes() { PrintWindow("Memory profile by data type", _mmp_iBeginAge, _mmp_iEndAge); }
void mmpDumpStackTrace() { conLogF("Stack traces of allocations are not recorded.\n"); }

void mmtSetTraceBeginAge() { _mmt_iBeginAge = mmtGetAllocationAge(); }
void mmtSetTraceEndAge() { _mmt_iEndAge = mmtGetAllocationAge(); }
void mmtSetSpecificTraceBeginAge(INDEX iAge) { _mmt_iBeginAge = iAge; }
void mmtSetSpecificTraceEndAge(INDEX iAge) { _mmt_iEndAge = iAge; }
void mmtDumpDescriptions() { PrintWindow("Memory tracking by description", _mmt_iBeginAge, _mmt_iEndAge); }
void mmtDumpDataType() { PrintWindow("Memory tracking by data type", _mmt_iBeginAge, _mmt_iEndAge); }
void mmtDumpStackTrace() { conLogF("Stack traces of allocations are not recorded.\n"); }

INDEX mmpGetTraceBeginAge() { return _mmp_iBeginAge; }
INDEX mmpGetTraceEndAge() { return _mmp_iEndAge; }
INDEX mmtGetTraceBeginAge() { return _mmt_iBeginAge; }
INDEX mmtGetTraceEndAge() { return _mmt_iEndAge; }

}  // namespace DrovaneEngine
