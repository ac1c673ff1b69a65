// The sample game: a program of its own, built against the installed engine. It plays a world
// (the sample world "content/Sample.wld" under its working directory unless its command line
// names another) headless through the same project as the host program's, can write the host's
// physics trace of it, then draws one frame on the software graphics back-end (found in the
// installed package's modules) and exits with the result.
//   sample_game [--world FILE] [--run SECONDS] [--step SECONDS] [--physics-trace FILE]
#include <cstdlib>
#include <cstring>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "graphics/DrawUtil.h"
#include "graphics/Graphics.h"
#include "host/HostProject.h"
#include "startup/Engine.h"

using namespace DrovaneEngine;

namespace {

// The options of the command line; false, with the reason printed, for one it does not know
// or a value that is missing or no number. hpPlay checks the ranges.
bool ReadOptions(drovane_host::CPlayOptions& po) {
  for (INDEX i = 1; i < corGetArgC(); i++) {
    const char* strOption = corGetArgV(i);
    if (strOption[0] == '+') {
      i++;  // a setting and its value, which the engine applied
      continue;
    }
    if (i + 1 >= corGetArgC()) {
      conErrorF("%1 needs a value.\n", strOption);
      return false;
    }
    const char* strValue = corGetArgV(++i);
    char* pchEnd = nullptr;
    if (strcmp(strOption, "--world") == 0) {
      po.po_strWorld = strValue;
    } else if (strcmp(strOption, "--physics-trace") == 0) {
      po.po_strPhysicsTrace = strValue;
    } else if (strcmp(strOption, "--run") == 0 || strcmp(strOption, "--step") == 0) {
      const double d = strtod(strValue, &pchEnd);
      if (pchEnd == strValue || *pchEnd != 0) {
        conErrorF("%1 needs seconds, not %2.\n", strOption, strValue);
        return false;
      }
      (strcmp(strOption, "--run") == 0 ? po.po_dRunSeconds : po.po_dStepSeconds) = d;
    } else {
      conErrorF("Unknown option %1.\n", strOption);
      return false;
    }
  }
  return true;
}

void GameMain() {
  drovane_host::CPlayOptions po;
  po.po_strWorld = "content/Sample.wld";
  po.po_dRunSeconds = 10.0;
  if (!ReadOptions(po)) {
    corSetExitCode(2);
    return;
  }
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
