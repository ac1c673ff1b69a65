// The script compiler as the world sees it: the calls the Compiler service installs when it
// starts, and the switches the world sets for it.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

class CScriptModule;
class CString;

// The compiler sits above the world (it generates code for the world's machine), so the world
// never includes it. It reaches it through these pointers instead: the Compiler service puts its
// own functions in when it starts and the previous ones back when it stops. Until then a compile
// fails as when the sources had errors and the other calls do nothing.

// Compiles a module's source files into it and sets scm_bCompiled; errors never leave the call.
typedef void (*ScriptCompileFunction)(CScriptModule& sm);
extern ScriptCompileFunction scc_pfnCompile;

// Compiles one text (a console line or a batch of lines) into the module and sets its compiled
// flag; TRUE on success.
typedef BOOL (*ScriptCompileTextFunction)(CScriptModule* psm, const CString& strText);
extern ScriptCompileTextFunction scc_pfnCompileText;

// A point in the compiler's global names. A console command run from inside another one takes
// its names away with its own module: the world marks the names before the command and goes
// back to the mark after it. The counts are the compiler's business.
struct CScriptNamesMark {
  BOOL snm_bValid = FALSE;           // FALSE when no compiler took the mark
  const void* snm_pOwner = nullptr;  // the compiler whose names were marked; only it restores
  INDEX snm_ctBindings = 0;
  INDEX snm_ctOperands = 0;
};
typedef void (*ScriptMarkNamesFunction)(CScriptNamesMark& mk);
typedef void (*ScriptRestoreNamesFunction)(const CScriptNamesMark& mk);
extern ScriptMarkNamesFunction scc_pfnMarkNames;        // leaves the mark invalid without a compiler
extern ScriptRestoreNamesFunction scc_pfnRestoreNames;  // ignores an invalid mark

// Switches the compiler reads.
extern BOOL scc_bReportErrors;    // reported errors are also printed
extern BOOL scc_bConsoleCommand;  // a console line is being compiled
extern BOOL scc_bRunningCommand;  // a console line is being compiled or run

// Set and clear scc_bReportErrors: reported errors are still raised and still fail the compile.
void sccAllowErrorReports();
void sccSuppressErrorReports();

}  // namespace DrovaneEngine
