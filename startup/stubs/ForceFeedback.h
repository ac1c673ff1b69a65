// The force-feedback mouse's calls, as start-up sees them until its device code is built; then
// the prototypes move into startup/EngineDeclarations.h.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"
#include "platform/Process.h"

namespace DrovaneEngine {

// Loads the device's wrapper and creates the device; 0 when there is none.
BOOL IFeel_InitDevice(HINSTANCE& hInstance, HWND& hWnd);
// The project file for the attached device; "" when the device list cannot be read.
CString IFeel_GetProjectFileName();
// Loads a project file into the device; 0 on failure.
BOOL IFeel_LoadFile(CString strFileName);
// Deletes the device; harmless without one.
void IFeel_DeleteDevice();

// Test seam of the stand-in (goes with it). By default no device is attached. With one
// attached, IFeel_GetProjectFileName gives strProjectFile and the first two loads give the
// two results (later loads succeed); IFeel_GetStubLoads lists the files loaded so far.
void IFeel_SetStubDevice(BOOL bAttached, const char* strProjectFile, BOOL bFirstLoad, BOOL bSecondLoad);
INDEX IFeel_GetStubLoadsCount();
CString IFeel_GetStubLoad(INDEX iLoad);  // "" out of range

}  // namespace DrovaneEngine
