// The engine's entry points, its start-up and shut-down, and the objects start-up keeps.
#pragma once

#include "Core/Module.h"
#include "Core/Object.h"
#include "Core/ResourceFile.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CDataType;

// The host hands its main function (the whole life of the application) to one entry point,
// once. Each returns what Core's application frame returns, unchanged: 0, the code the host set
// with corSetExitCode, or 1 after an escaped exception. The name names the log file.
int engRun(void (*pfnMain)(), int argc, char** argv, const char* strName);
SLONG engRunWinMain(void (*pfnMain)(), const char* strCmdLine, SLONG iShow, const char* strName);

// What the application frame runs: start-up, the host's main function, shut-down.
void engMainCallback();
// The start-up sequence.
void engStartup();
// Declares meta-data module "Engine" and runs the console commands that waited for it.
void mdDeclareModuleEngine();

// TRUE when the class is declared already: a declarer called again (a second start-up in one
// process, or a declarer that another one needs first) returns at once.
BOOL mdIsDeclared(const CDataType* pdt);

// The engine's module resource file "Bin/Engine.module"; made at start-up, never freed.
extern CResourceFile* engModuleFile;
// Keeps the module's resource file alive; released when the library is unloaded.
extern Ptr<CModuleBeacon> engBeacon;
// Module resource 1000 "Beacon" of engModuleFile, which owns it.
extern CModuleBeacon* engModuleBeacon;

}  // namespace DrovaneEngine
