// Debugging switches and commands of the base library: stealth mode, the crash commands, and the
// memory profiling and tracking settings and commands.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// While set, the settings file is not written. Default FALSE.
extern BOOL dbg_bStealthMode;
// Once set, the per-frame update service sets dbg_bStealthMode back to TRUE every frame, so that
// a console line cannot lift stealth mode. Default FALSE.
extern BOOL dbg_bLockStealthMode;
// The per-frame work of the stealth lock (run by _svc_PerFrameUpdates' callback).
void dbgApplyStealthLock();

// The crash commands. They act only while dbg_bAllowCrashCommands (Core/Console.h) is set;
// otherwise they print "Crash commands are disabled.\n" and return. When they act: a segment
// violation signal, unbounded recursion, and the fatal error "Fatal error requested (%1).".
void dbgMakeAccessViolation(SLONG i);
void dbgMakeStackOverflow(SLONG i);
void dbgMakeFatalError(SLONG i);

// Filters of the memory profiling dumps (wildcard lists separated by ";").
extern SLONG mmp_slMinBlockSize;         // 0
extern SLONG mmp_bIgnoreBlocksWithDesc;  // 0; a 32-bit integer, not a BOOL
extern CString mmp_strAcceptedDescs;     // ""
extern CString mmp_strIgnoredDescs;      // ""
extern CString mmp_strAcceptedTypes;     // ""
// Filters and order of the memory tracking dumps.
extern BOOL mmt_bTrackStrings;      // FALSE
extern CString mmt_strTrackString;  // ""
extern BOOL mmt_bSortOnlyBySize;    // FALSE
extern SLONG mmt_slMinBlockSize;    // 0

// The profiling trace window: opened and closed at the current allocation age.
void mmpSetBeginTraceAge();
void mmpSetEndTraceAge();
void mmpDumpDescriptors();
void mmpDumpStackTrace();
void mmpDumpTracedDataTypes();
// The tracking trace window: at the current age or at a given one.
void mmtSetTraceBeginAge();
void mmtSetTraceEndAge();
void mmtSetSpecificTraceBeginAge(INDEX iAge);
void mmtSetSpecificTraceEndAge(INDEX iAge);
void mmtDumpDescriptions();
void mmtDumpStackTrace();
void mmtDumpDataType();
// The ages of the two windows; -1 while a bound is not set (for tests and dumps).
INDEX mmpGetTraceBeginAge();
INDEX mmpGetTraceEndAge();
INDEX mmtGetTraceBeginAge();
INDEX mmtGetTraceEndAge();

}  // namespace DrovaneEngine
