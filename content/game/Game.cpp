// The sample game: a program of its own, built against the installed engine. It plays the
// sample world "content/Sample.wld" (under its working directory) headless for ten simulated
// seconds through the same project as the host program's, and exits with the play's result.
#include "Core/Application.h"
#include "host/HostProject.h"
#include "startup/Engine.h"

using namespace DrovaneEngine;

namespace {

void GameMain() {
  drovane_host::CPlayOptions po;
  po.po_strWorld = "content/Sample.wld";
  po.po_dRunSeconds = 10.0;
  const int iResult = drovane_host::hpPlay(po);
  if (iResult != 0) corSetExitCode(iResult);
}

}  // namespace

int main(int argc, char** argv) { return engRun(&GameMain, argc, argv, "sample_game"); }
