// The application frame: corRun and corRunWinMain, the arguments and the executable's name.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Runs an application: keeps the arguments, sets the application root (unless set already),
// readies Core, opens the log "Temp/<strName>.log" as output 1, installs the crash handlers,
// calls pfnMain, shuts down and closes the logs. An exception escaping pfnMain (or start-up)
// is reported as an error and makes the result 1; otherwise the result is 0 or the code set
// with corSetExitCode.
int corRun(void (*pfnMain)(), int argc, char** argv, const char* strName);
// The same for a single command line, split by the Windows rules; argv[0] is the executable's
// path. The show command is kept for corGetShowCommand.
SLONG corRunWinMain(void (*pfnMain)(), const char* strCmdLine, SLONG iShow, const char* strName);
void corSetExitCode(int iExitCode);

// The steps of corRun that facilities built later fill in; null (the default) skips a step.
enum CorRunHook : INDEX {
  CRH_PREPARE_TYPES = 0,   // readies the registry's base types (before the log opens)
  CRH_LOWER_SERVICES = 1,  // lowers every service group to 0 (after the main function)
  CRH_REPORT_UNUSED = 2,   // the unused-object report, when the registry's setting asks
  CRH_COUNT = 3,
};
// Returns the hook it replaces.
using CorRunHookFunction = void (*)();
CorRunHookFunction corSetRunHook(CorRunHook eHook, CorRunHookFunction pfnHook);

INDEX corGetArgC();
const char* corGetArgV(INDEX iArg);  // "" out of range, never null
// The executable as a soft path when it lies under the application root ("Bin/Game"),
// otherwise "$" and its absolute path.
CString corGetExeFileName();
void corSetApplicationRoot(const char* strRoot);
CString corGetApplicationName();
SLONG corGetShowCommand();

// The platform number the editor emulates while loading worlds.
extern INDEX cor_iEmulatePlatform;

}  // namespace DrovaneEngine
