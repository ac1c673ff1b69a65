// The force-feedback mouse, driven through an outside wrapper module ("Bin/IFeel.module")
// reached by eight named entries: loading the wrapper and creating the device, the project file
// of effects for the mouse found, playing and stopping effects, the gain.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"
#include "platform/Process.h"

namespace DrovaneEngine {

// The wrapper's file name, which the dynamic loader opens.
constexpr const char* IFEEL_WRAPPER_MODULE = "Bin/IFeel.module";

// The wrapper's entries, with the C calling convention.
extern "C" {
typedef int (*IFeelCreateDevice)(HINSTANCE* phInstance, HWND* phWnd);
typedef void (*IFeelDeleteDevice)();
typedef int (*IFeelGetProductName)(char* strBuffer, int ctBuffer);
typedef int (*IFeelLoadFile)(const char* strPath);
typedef void (*IFeelUnloadFile)();
typedef void (*IFeelPlayEffect)(char* strEffect);
typedef void (*IFeelStopEffect)(char* strEffect);
typedef void (*IFeelChangeGain)(float fGain);
}

// Loads the wrapper and creates the device; FALSE (with the reason logged) when there is none.
BOOL IFeel_InitDevice(HINSTANCE& hInstance, HWND& hWnd);
// Deletes the device and unloads the wrapper; harmless without one.
void IFeel_DeleteDevice();
// The mouse's product name; "" without a wrapper or a name.
CString IFeel_GetProductName();
// The project file that "Data/IFeel.txt" lists for the mouse found, else the default
// "Data/Default.ifr"; "" (after an error) when the list cannot be read.
CString IFeel_GetProjectFileName();
BOOL IFeel_LoadFile(CString strFileName);
void IFeel_PlayEffect(char* strEffect);
void IFeel_StopEffect(char* strEffect);
void IFeel_ChangeGain(FLOAT fGain);

}  // namespace DrovaneEngine
