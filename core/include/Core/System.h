// Calls into the operating system: running a program, the registry, the foreground test.
#pragma once

#include "Core/String.h"

namespace DrovaneEngine {

// Runs a program and waits for it. The line is split into arguments by the Windows rules
// (blanks and tabs separate, double quotes group, backslashes escape quotes); the first
// argument names the program, searched on PATH. The arguments reach the program as they are:
// no shell is involved. Returns the exit code; 128 + the signal number when a signal ended
// it; 127 when the line is empty or the program cannot be found or started.
INDEX sysExecute(const char* strCommandLine);

// The value of a registry key, "" when it is not found. The registry here is empty and
// read-only, so keys are found only when a test set them.
CString sysGetRegistryString(const char* strKey);
// Test hook: makes a key hold a value (compared without regard to case); a null value removes
// the key again.
void sysSetTestRegistryString(const char* strKey, const char* strValue);

// Whether the application is in the foreground: TRUE unless a test says otherwise.
BOOL sysIsAppForeground();
void sysSetAppForeground(BOOL bForeground);  // test hook

}  // namespace DrovaneEngine
