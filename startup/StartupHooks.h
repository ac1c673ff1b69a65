// The steps of start-up and shut-down that subsystems above start-up carry out, as start-up sees
// them: one hook record that each owning folder fills.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"
#include "platform/Process.h"

namespace DrovaneEngine {

// Start-up sits below every subsystem, so it calls them only through these pointers. Each owner
// fills its entries from a static object of its own folder, so they are there whenever the
// engine library is loaded. An empty entry has a defined answer: the step does nothing, and the
// force-feedback device's start reports that there is no device.
struct CEngineStartupHooks {
  void (*esh_pfnRegisterScriptModuleFileType)() = nullptr;  // world: vmRegisterScriptModuleFileType
  void (*esh_pfnExecuteBatchedCommands)() = nullptr;        // world: vmExecuteBatchedCommands
  void (*esh_pfnRegisterTGAFileType)() = nullptr;           // materials: texRegisterTGAFileType
  void (*esh_pfnInitializeMaterials)() = nullptr;           // materials: _mtrInitializeMaterials
  // Installs the do-nothing graphics back-end; an error leaves as a CException (graphics).
  void (*esh_pfnLoadNullGraphics)() = nullptr;
  void (*esh_pfnCreateWaveFileType)() = nullptr;  // media: sndCreateWaveFileType
  void (*esh_pfnCreateMP3FileType)() = nullptr;   // media: sndCreateMP3FileType
  void (*esh_pfnStartInput)() = nullptr;          // media: inpStartup
  // Installs the do-nothing sound back-end; an error leaves as a CException (media).
  void (*esh_pfnLoadNullSound)() = nullptr;
  // The force-feedback mouse (media: IFeel_InitDevice, IFeel_GetProjectFileName, IFeel_LoadFile,
  // IFeel_DeleteDevice).
  BOOL (*esh_pfnVibroInitDevice)(HINSTANCE& hInstance, HWND& hWnd) = nullptr;
  CString (*esh_pfnVibroGetProjectFileName)() = nullptr;
  BOOL (*esh_pfnVibroLoadFile)(CString strFileName) = nullptr;
  void (*esh_pfnVibroDeleteDevice)() = nullptr;
};
extern CEngineStartupHooks eng_eshHooks;

// Calls one entry of eng_eshHooks when it is filled.
template <class F, class... A>
void engCallStartupHook(F pfn, A&&... a) {
  if (pfn != nullptr) {
    pfn(static_cast<A&&>(a)...);
  }
}

}  // namespace DrovaneEngine
