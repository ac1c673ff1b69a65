// The world's side of the compiler's service: what a compile does while no compiler is
// installed, and the switches the world sets for the compiler.
#include "world/machine/CompilerService.h"

#include "Core/Console.h"
#include "Core/Reset.h"
#include "world/machine/ScriptModule.h"

namespace DrovaneEngine {

namespace {

void NoCompiler(CScriptModule& sm) {
  conErrorF("Script module %1 cannot be compiled: no script compiler is present.\n", sm.scm_strPath);
  sm.scm_bCompiled = FALSE;
}

// A console line needs the compiler as much as a module does; the caller reports the failure.
BOOL NoCompilerText(CScriptModule* psm, const CString&) {
  corLogGuardBreach();
  if (psm != nullptr) psm->scm_bCompiled = FALSE;
  return FALSE;
}

void NoMark(CScriptNamesMark& mk) { mk = CScriptNamesMark(); }
void NoRestore(const CScriptNamesMark&) {}

void ResetCompilerService() {
  scc_pfnCompile = &NoCompiler;
  scc_pfnCompileText = &NoCompilerText;
  scc_pfnMarkNames = &NoMark;
  scc_pfnRestoreNames = &NoRestore;
  scc_bReportErrors = TRUE;
  scc_bConsoleCommand = FALSE;
  scc_bRunningCommand = FALSE;
}
CResetHook _rhCompilerService(&ResetCompilerService);

}  // namespace

ScriptCompileFunction scc_pfnCompile = &NoCompiler;
ScriptCompileTextFunction scc_pfnCompileText = &NoCompilerText;
ScriptMarkNamesFunction scc_pfnMarkNames = &NoMark;
ScriptRestoreNamesFunction scc_pfnRestoreNames = &NoRestore;

BOOL scc_bReportErrors = TRUE;
BOOL scc_bConsoleCommand = FALSE;
BOOL scc_bRunningCommand = FALSE;

void sccAllowErrorReports() { scc_bReportErrors = TRUE; }
void sccSuppressErrorReports() { scc_bReportErrors = FALSE; }

}  // namespace DrovaneEngine
