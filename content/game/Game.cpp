// The sample game: a program of its own, built against the installed engine. It plays the
// sample world "content/Sample.wld" (under its working directory) headless for ten simulated
// seconds through the same project as the host program's, then draws one frame on the software
// graphics back-end (found in the installed package's modules) and exits with the result.
#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "graphics/DrawUtil.h"
#include "graphics/Graphics.h"
#include "host/HostProject.h"
#include "startup/Engine.h"

using namespace DrovaneEngine;

namespace {

void GameMain() {
  drovane_host::CPlayOptions po;
  po.po_strWorld = "content/Sample.wld";
  po.po_dRunSeconds = 10.0;
  const int iResult = drovane_host::hpPlay(po);
  if (iResult != 0) {
    corSetExitCode(iResult);
    return;
  }
  try {
    gfxStartDisplayMode_t(GFX_API_SWR, 320, 240, 0, 0, 0);
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
    corSetExitCode(1);
    return;
  }
  CDrawPort* pdp = _gfx_pwcCommon->cv_pdpDrawPort;
  {
    CCurrentDrawPort cdp(pdp, TRUE);
    gfuClear(0xFF000080);
  }
  gfxSwapBuffers(_gfx_pwcCommon, 0);
  conInfoF("Drew a frame of %1 x %2 on the software back-end.\n", pdp->GetWidth(), pdp->GetHeight());
  gfxStopDisplayMode();
}

}  // namespace

int main(int argc, char** argv) { return engRun(&GameMain, argc, argv, "sample_game"); }
