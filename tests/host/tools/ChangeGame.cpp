// A headless game for the host's tests, built against the engine as a game is: it plays a world
// with a macro program through hpPlay and declares, as a game would, the script-callable
// function with which its scripts ask for another world:
//   tstChangeWorld(CString strWorld)
// Usage: drovane_change_game WORLD MACRO SECONDS (a step of 0.05 seconds). The engine's lines
// go to standard output, its warnings and errors to standard error; the exit status is hpPlay's.
#include <cstdio>
#include <cstdlib>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "host/HostProject.h"
#include "startup/Engine.h"
#include "startup/NativeCall.h"
#include "world/simulation/Simulation.h"

using namespace DrovaneEngine;

namespace {

constexpr ULONG PROBLEM_TYPES = CMT_WARNING | CMT_ERROR | CMT_FATAL;

void PrintLine(void*, const char* strLine, ConsoleMessageType eType) {
  if ((ULONG(eType) & PROBLEM_TYPES) != 0) return;
  fputs(strLine, stdout);
  fputc('\n', stdout);
}

// The world changes when the running step is done, as a level's exit changes it.
void tstChangeWorld(CString strWorld) { simChangeWorld(strWorld); }

void GameMain() {
  if (corGetArgC() != 4) {
    fputs("Usage: drovane_change_game WORLD MACRO SECONDS\n", stderr);
    corSetExitCode(2);
    return;
  }
  mdModuleDeclareBeg("ChangeGame");
  mdDeclareFunction("tstChangeWorld", "void", {{"CString", "strWorld"}}, 0, 0, "",
                    vmNativeStubAddress<&tstChangeWorld>());
  mdModuleDeclareEnd();
  drovane_host::CPlayOptions po;
  po.po_strWorld = corGetArgV(1);
  po.po_strMacro = corGetArgV(2);
  po.po_dRunSeconds = atof(corGetArgV(3));
  po.po_dStepSeconds = 0.05;
  const int iResult = drovane_host::hpPlay(po);
  if (iResult != 0) corSetExitCode(iResult);
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  conSetOutputTypes(2, PROBLEM_TYPES);
  conAddLineCallback(&PrintLine, nullptr);
  const int iResult = engRun(&GameMain, argc, argv, "drovane_change_game");
  conRemLineCallback(&PrintLine, nullptr);
  return iResult;
}
