// The host program: starts the engine (which prints its start-up report) and shuts it down.
#include <cstdio>

#include "Core/Console.h"
#include "startup/Engine.h"
#include "startup/SystemInfo.h"

using namespace DrovaneEngine;

namespace {

// Ordinary lines go to standard output without tags; warnings, errors and fatal errors keep
// going to standard error, tagged, so that nothing shows twice on a terminal.
constexpr ULONG PROBLEM_TYPES = CMT_WARNING | CMT_ERROR | CMT_FATAL;

void PrintLine(void*, const char* strLine, ConsoleMessageType eType) {
  if ((ULONG(eType) & PROBLEM_TYPES) != 0) {
    return;
  }
  fputs(strLine, stdout);
  fputc('\n', stdout);
}

// The application's life. For now: show the memory and disk figures that start-up measured
// (the engine keeps them in settings without printing them) and return.
void HostMain() {
  conLogF("Memory: %1 MiB physical, %2 MiB swap\n", sys_iRAMPhys, sys_iRAMSwap);
  conLogF("Disk: %1 MiB, %2 MiB free, serial %3\n", sys_iHDDSize, sys_iHDDFree,
          strArg(ULONG(sys_iHDDMisc), "08X"));
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  conSetOutputTypes(2, PROBLEM_TYPES);
  conAddLineCallback(&PrintLine, nullptr);
  const int iResult = engRun(&HostMain, argc, argv, "drovane");
  conRemLineCallback(&PrintLine, nullptr);
  return iResult;
}
