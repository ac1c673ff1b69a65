// A small host that starts Core through corRun and prints through the console.
#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Time.h"

using namespace DrovaneEngine;

namespace {

void DemoMain() {
  conInfoF("%1 is running with %2 argument(s).\n", corGetApplicationName(), corGetArgC());
  conInfoF("Executable: %1\n", corGetExeFileName());
  conInfoF("Time-stamp counter: %1 MHz.\n", strArg(DOUBLE(timGetCPUFrequency()) / 1e6, ".1f"));
}

}  // namespace

int main(int argc, char** argv) { return corRun(&DemoMain, argc, argv, "core_demo"); }
