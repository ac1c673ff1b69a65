// The prototypes of the declaration functions of meta-data module "Engine" and of module "Core",
// and of the console's batched-command run that follows each module's declaration. The folder
// that defines one may include this header; start-up calls the units only through the table of
// startup/DeclarationUnits.h, which engine/DeclarationTable.cpp fills.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"
#include "platform/Process.h"
#include "startup/DeclarationUnits.h"

namespace DrovaneEngine {

class CDataType;

// TRUE when the class is declared already: a declarer called again (a second start-up in one
// process, or a declarer that another one needs first) returns at once.
BOOL mdIsDeclared(const CDataType* pdt);

// The declaration units of module "Engine" in their call order: startup/DeclarationUnits.h.
#define ENG_DECLARE_UNIT_PROTOTYPE(fn) void fn();
ENG_DECLARATION_UNITS(ENG_DECLARE_UNIT_PROTOTYPE)
#undef ENG_DECLARE_UNIT_PROTOTYPE

// The base library's declarations, registered under module "Core" before module "Engine".
void mdDeclareModuleCore();

// Runs the queued settings-file, configuration and command-line sections whose module is now
// declared (world/console/Settings.cpp).
void vmExecuteBatchedCommands();
// Creates and registers the resource file type of compiled script modules
// (world/machine/ScriptModuleFile.cpp).
void vmRegisterScriptModuleFileType();
// Create and register the resource file types of wave and of MP3 sounds (media/).
void sndCreateWaveFileType();
void sndCreateMP3FileType();
// Creates and registers the resource file type of TGA pictures (materials/TextureTGA.cpp).
void texRegisterTGAFileType();
// The per-frame network step and the server's sending switch (network/): the texture start-up
// services the network with sending held while it re-uploads many textures.
void netStep();
extern BOOL ser_bAllowSend;
// The sound back-ends (media/SfxBackEnd.h); start-up installs 0, the do-nothing back-end, and
// an error leaves as a CException (media/Sound.cpp).
enum SfxAPI : INDEX;
void sfxLoadAPIModule(SfxAPI eAPI);
// Registers the input devices and creates the control block table (media/Input.cpp).
void inpStartup();
// The force-feedback mouse (media/IFeel.cpp): loads the wrapper and creates the device (0 when
// there is none), the project file for the device ("" when the list cannot be read), loads a
// project file (0 on failure), deletes the device (harmless without one).
BOOL IFeel_InitDevice(HINSTANCE& hInstance, HWND& hWnd);
CString IFeel_GetProjectFileName();
BOOL IFeel_LoadFile(CString strFileName);
void IFeel_DeleteDevice();

}  // namespace DrovaneEngine
