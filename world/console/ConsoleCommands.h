// Console commands: running a line of script text on the virtual machine (the members
// CVirtualMachine::RunCommand_t and ResetDefaultModule_t live in ConsoleCommands.cpp).
#pragma once

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CScriptModule;

// Runs one console line as the console does: into the history, and an error (a line that does
// not compile, a missing compiler) printed with conErrorF instead of thrown. FALSE on an error.
BOOL vmExecuteConsoleLine(const char* strLine);

// The command module of the machine (made on first use).
CScriptModule* vmGetCommandModule();
// The depth of the console commands running now: 0 outside any, 1 inside one, more when
// commands nest.
INDEX vmGetCommandDepth();

}  // namespace DrovaneEngine
