// The engine's entry points, start-up sequence and shut-down.
#include "startup/Engine.h"

#include <string.h>

#include "Core/Application.h"
#include "Core/CRC.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Handles.h"
#include "Core/MetaData.h"
#include "Core/MetaGlue.h"
#include "Core/Service.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "platform/Process.h"
#include "startup/DeclarationUnits.h"
#include "startup/StartupHooks.h"
#include "startup/StartupTrace.h"
#include "startup/SystemInfo.h"
#include "startup/Text.h"

namespace DrovaneEngine {

constinit CEngineStartupHooks eng_eshHooks = {};

constinit CDeclarationTable eng_dtDeclarations = {};

BOOL mdIsDeclared(const CDataType* pdt) { return pdt != nullptr && pdt->IsRegistered(); }

CResourceFile* engModuleFile = nullptr;
Ptr<CModuleBeacon> engBeacon;
CModuleBeacon* engModuleBeacon = nullptr;

namespace {

void (*_pfnHostMain)() = nullptr;  // set by the entry point, called once by engMainCallback

// A new object of a declared class, allocated and counted under its data type (which may not be
// declared yet: the beacons are made before module "Core" declares their class).
template <class C>
C* NewDeclared() {
  return static_cast<C*>(mdNewObject<C>(C::md_pdtDataType, -1).mp_pObject);
}

void Trace(const char* strStep) { engTraceStartupStep(strStep); }

// Starts the force-feedback mouse when one is attached; without one, this step adds nothing to
// what IFeel_InitDevice reported.
void StartForceFeedback() {
  HINSTANCE hInstance = plfGetModuleHandle(nullptr);
  HWND hWnd = nullptr;
  Trace("IFeel_InitDevice");
  const CEngineStartupHooks& esh = eng_eshHooks;
  if (esh.esh_pfnVibroInitDevice == nullptr || !esh.esh_pfnVibroInitDevice(hInstance, hWnd)) {
    return;
  }
  const CString strDefault("Data/Default.ifr");
  Trace("IFeel_GetProjectFileName");
  CString strFile = esh.esh_pfnVibroGetProjectFileName != nullptr ? esh.esh_pfnVibroGetProjectFileName() : CString();
  if (strFile.Length() == 0) {
    strFile = strDefault;
  }
  Trace(strPrintF("IFeel_LoadFile %1", strFile).c_str());
  // The default is not tried twice when it was the file that failed.
  const BOOL bLoaded = esh.esh_pfnVibroLoadFile != nullptr && esh.esh_pfnVibroLoadFile(strFile);
  if (!bLoaded && strcmp(strFile.c_str(), strDefault.c_str()) != 0) {
    Trace(strPrintF("IFeel_LoadFile %1", strDefault).c_str());
    engCallStartupHook(esh.esh_pfnVibroLoadFile, strDefault);
  }
  conLogF("\n");
}

}  // namespace

int engRun(void (*pfnMain)(), int argc, char** argv, const char* strName) {
  _pfnHostMain = pfnMain;
  return corRun(&engMainCallback, argc, argv, strName);
}

SLONG engRunWinMain(void (*pfnMain)(), const char* strCmdLine, SLONG iShow, const char* strName) {
  _pfnHostMain = pfnMain;
  return corRunWinMain(&engMainCallback, strCmdLine, iShow, strName);
}

void engMainCallback() {
  engStartup();

  Trace("main");
  if (_pfnHostMain != nullptr) {
    _pfnHostMain();
  }

  // Shut-down. Nothing else is torn down here: what the host made is the host's to release.
  Trace("svcChangeRunLevel Group.Application 10");
  svcChangeRunLevel("Group.Application", 10);
  Trace("hvDumpUsage");
  hvDumpUsage();
  Trace("CRCT_Clear");
  CRCT_Clear();
  Trace("IFeel_DeleteDevice");
  engCallStartupHook(eng_eshHooks.esh_pfnVibroDeleteDevice);
}

void engStartup() {
  // 1. to 3. Makes the engine's module resource file and its beacons.
  Trace("engModuleFile");
  engModuleFile = NewDeclared<CResourceFile>();
  engModuleFile->SetFileName("Bin/Engine.module");
  Trace("engBeacon");
  engBeacon = NewDeclared<CModuleBeacon>();
  Trace("engModuleBeacon");
  engModuleBeacon = NewDeclared<CModuleBeacon>();
  engModuleFile->RegisterModuleResource(engModuleBeacon, 1000, "Beacon");

  // 4. Registers the resource file types, in this order.
  Trace("vmRegisterScriptModuleFileType");
  engCallStartupHook(eng_eshHooks.esh_pfnRegisterScriptModuleFileType);
  Trace("texRegisterTGAFileType");
  engCallStartupHook(eng_eshHooks.esh_pfnRegisterTGAFileType);
  Trace("engCreateTextFileType");
  engCreateTextFileType();
  Trace("sndCreateWaveFileType");
  engCallStartupHook(eng_eshHooks.esh_pfnCreateWaveFileType);
  Trace("sndCreateMP3FileType");
  engCallStartupHook(eng_eshHooks.esh_pfnCreateMP3FileType);

  // 5. and 6. Declares module "Core", then module "Engine": "Core" is complete before any
  // declaration of "Engine" names its types.
  Trace("mdDeclareModuleCore");
  if (eng_dtDeclarations.dt_pfnDeclareModuleCore == nullptr) {
    conFatalErrorF("Start-up's declaration table has no declarer of module \"Core\": coredecl does "
                   "not fill it.\n");
  }
  eng_dtDeclarations.dt_pfnDeclareModuleCore();
  Trace("mdDeclareModuleEngine");
  mdDeclareModuleEngine();

  // 7. Marks the light-map cache type as a cache; step 6 declares it (the light-map baker's
  // unit). NOTE: until that unit exists the type is missing and the flag has nowhere to go.
  Trace("CAmbientMaskCache 0x80000");
  CDataType* pdtAmbientMaskCache = mdFindByName("CAmbientMaskCache");
  if (pdtAmbientMaskCache != nullptr) {
    pdtAmbientMaskCache->SetFlags(pdtAmbientMaskCache->GetFlags() | DTF_CACHE);
  }

  // 8. Starts every automatic service of the group up to level 20, before materials, input and
  // the back-ends start.
  Trace("svcChangeRunLevel Group.Application 20");
  svcChangeRunLevel("Group.Application", 20);

  // 9. and 10. Initialises the materials and the input, then the CRC table.
  Trace("_mtrInitializeMaterials");
  engCallStartupHook(eng_eshHooks.esh_pfnInitializeMaterials);
  Trace("inpStartup");
  engCallStartupHook(eng_eshHooks.esh_pfnStartInput);
  Trace("CRCT_Init");
  CRCT_Init();

  // 11. Loads the do-nothing back-ends; real ones are loaded later on the host's call. Without a
  // back-end nothing can run, so a failure here ends the process.
  try {
    Trace("gfxLoadAPIModule 0");
    engCallStartupHook(eng_eshHooks.esh_pfnLoadNullGraphics);
    Trace("sfxLoadAPIModule 0");
    engCallStartupHook(eng_eshHooks.esh_pfnLoadNullSound);
  } catch (const CException& ex) {
    conFatalErrorF("%1\n", ex.GetDescription());
  }

  // 12. Prints the banner and the system report (ends the process on a processor without MMX).
  Trace("engSystemReport");
  engSystemReport();

  // 13. and 14. Selects the fastest reading of generic files and starts the force-feedback device.
  Trace("md_bAllowRawLoading 2");
  md_bAllowRawLoading = 2;
  StartForceFeedback();
}

namespace {
// The units' names in the central list's order.
#define ENG_DECLARATION_UNIT_NAME(fn) #fn,
const char* const _astrDeclarationUnits[ENG_DECLARATION_UNIT_COUNT] = {
    ENG_DECLARATION_UNITS(ENG_DECLARATION_UNIT_NAME)};
#undef ENG_DECLARATION_UNIT_NAME
}  // namespace

const char* engFirstUnfilledDeclarationUnit() {
  for (INDEX iUnit = 0; iUnit < ENG_DECLARATION_UNIT_COUNT; iUnit++) {
    if (eng_dtDeclarations.dt_apfnEngineUnits[iUnit] == nullptr) return _astrDeclarationUnits[iUnit];
  }
  return nullptr;
}

void mdDeclareModuleEngine() {
  // A unit whose folder does not fill its entry stops start-up before the module is begun, so no
  // part of it is declared.
  const char* strUnfilled = engFirstUnfilledDeclarationUnit();
  if (strUnfilled != nullptr) {
    conFatalErrorF("Start-up's declaration table has no entry for declaration unit %1: the folder that "
                   "defines it does not fill it.\n",
                   strUnfilled);
  }
  mdModuleDeclareBeg("Engine");
  // The units in the central list's order, each traced by its name.
  for (INDEX iUnit = 0; iUnit < ENG_DECLARATION_UNIT_COUNT; iUnit++) {
    Trace(_astrDeclarationUnits[iUnit]);
    eng_dtDeclarations.dt_apfnEngineUnits[iUnit]();
  }
  mdModuleDeclareEnd();
  // Commands queued while the module was not declared (command line, configuration files).
  Trace("vmExecuteBatchedCommands");
  engCallStartupHook(eng_eshHooks.esh_pfnExecuteBatchedCommands);
}

}  // namespace DrovaneEngine
