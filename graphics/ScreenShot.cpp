// Screenshots: a request sets a flag, and the host's call at the chosen point of the frame
// grabs a draw port and writes it as a numbered TGA file in "Temp/ScreenShots/".
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/ResourceFile.h"
#include "Core/Translate.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/TGA.h"
#include "startup/NativeCall.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {
BOOL gfu_bTakeScreenShot = FALSE;
CResetHook _rhScreenShot([] { gfu_bTakeScreenShot = FALSE; });
}  // namespace

CString _gfuScreenShotBaseName(const char* strWorldName) {
  CString str = strWorldName != nullptr ? strFileName(strWorldName) : CString("");
  // A world's name is game data: characters that a file system refuses, or that would change
  // what the name means (separators, wildcards, control codes), become "_".
  CString strSafe;
  for (INDEX i = 0; i < str.Length(); i++) {
    const char ch = str[i];
    const BOOL bRefused = UBYTE(ch) < 32 || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' ||
                          ch == '"' || ch == '<' || ch == '>' || ch == '|';
    strSafe += bRefused ? '_' : ch;
  }
  return strSafe.Length() > 0 ? strSafe : CString("SShot");
}

void gfuTakeScreenShot() { gfu_bTakeScreenShot = TRUE; }

CString gfuMakeScreenShotFileName() {
  if (!filCreateDirectoryPath("Temp/ScreenShots/")) {
    conWarningF(strTranslate("ZIZAScreenShot.CannotCreateFolder=Cannot create folder for screenshots.\n"));
    return "";
  }
  CString strWorld = simGetCurrent() != nullptr ? simGetWorldName() : CString("");
  if (strWorld.Length() == 0) {
    CWorld* pwo = wldGetCurrent();
    if (pwo != nullptr && pwo->GetResourceFile() != nullptr && !pwo->GetResourceFile()->IsUnnamed()) {
      strWorld = pwo->GetFileName();
    }
  }
  const CString strBase = _gfuScreenShotBaseName(strWorld.c_str());
  CString strName;
  for (INDEX i = 0; i < 10000; i++) {
    strName = "Temp/ScreenShots/" + strBase + strPrintF("_%1", strArg(i, "04")) + ".tga";
    if (!filExistsOnDisk(strName.c_str())) {
      break;
    }
  }
  return strName;  // number 9999 when every number is taken
}

void gfuPerformScreenShotTaking(CDrawPort* pdp) {
  if (!gfu_bTakeScreenShot) {
    return;
  }
  gfu_bTakeScreenShot = FALSE;
  const CString strName = gfuMakeScreenShotFileName();
  if (strName.Length() == 0) {
    return;
  }
  _gfxCurrentDrawPort(pdp);
  SLONG pixWidth = 0;
  SLONG pixHeight = 0;
  ULONG* pulPixels = gfxGrabContent(pixWidth, pixHeight);
  if (pulPixels == nullptr) {
    conWarningF(strTranslate("ZIZAScreenShot.CannotGrab=Cannot grab drawport content.\n"));
    return;
  }
  try {
    bmpSaveTGA_t(strName.c_str(), pulPixels, pixWidth, pixHeight, FALSE);
    conInfoF(strTranslate("ZIZAScreenShot.ScreenShotTaken=Screenshot taken (%1, %2 x %3)\n"), strName,
             pixWidth, pixHeight);
  } catch (const CException& ex) {
    conWarningF(strTranslate("ZIZAScreenShot.CannotSave=Cannot save screenshot: %1\n"), ex.GetDescription());
  }
  memFree(pulPixels);
}

void mdDeclareScreenShot() {
  if (mdFindDataByName("gfuTakeScreenShot") != nullptr) {
    return;
  }
  mdDeclareFunction("gfuTakeScreenShot", "void", {}, 0, DIF_CONSOLE, "",
                    vmNativeStubAddress<&gfuTakeScreenShot>());
}

}  // namespace DrovaneEngine
