// The input registry: devices in registration order, control codes, the per-frame poll,
// exclusive mode, the vibration-effects list and the mouse settings.
#include "media/Input.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Stream.h"
#include "Core/Translate.h"
#include "media/InputKbdMouse.h"
#include "media/InputRouter.h"
#include "media/MediaDeclarationUnits.h"

namespace DrovaneEngine {

// Keeps one process-wide list of input devices and answers every query by a device's position in
// it. Control codes carry that position in their high half, so registration order gives a code its
// meaning and devices are only appended until a reset empties the list. inpStartup must run before
// other registrations, so that the null device takes position 0. Each frame inpPollValues
// refreshes the enabled devices, and the value getters then read them.
BOOL inp_bMouseSmoothing = TRUE;
FLOAT inp_fMouseSensitivity = 1.0f;
BOOL inp_bInvertMouseY = FALSE;

namespace {

// The name is returned as it stands, for matching and lookup; the text goes through strTranslate
// before it is shown.
struct CBasicControl {
  const char* bc_strName;
  const char* bc_strText;
};
// Indexed directly by InputControlIndex, so the rows must keep the enum's order: ICI_MENU is 7 and
// reads the row "Menu". A missing row would still compile and leave null strings at the end.
constexpr CBasicControl _abcBasicControls[INP_BASIC_CONTROLS] = {
    {"None", ""},
    {"Enter", "ZIZAInput.BasicControlOk=Ok"},
    {"Back", "ZIZAInput.BasicControlBack=Back"},
    {"Arrow Left", "ZIZAInput.BasicControlLeft=Left"},
    {"Arrow Right", "ZIZAInput.BasicControlRight=Right"},
    {"Arrow Up", "ZIZAInput.BasicControlUp=Up"},
    {"Arrow Down", "ZIZAInput.BasicControlDown=Down"},
    {"Menu", "ZIZAInput.BasicControlMenu=Menu"},
    {"F1", "ZIZAInput.BasicControlF1=Function 1"},
    {"F2", "ZIZAInput.BasicControlF2=Function 2"},
    {"F3", "ZIZAInput.BasicControlF3=Function 3"},
    {"F4", "ZIZAInput.BasicControlF4=Function 4"},
};

// Two lists with different ownership: ir_apindDevices holds every registered device, while
// ir_apindOwn repeats only those that a reset may delete.
struct CInputRegistry {
  CStaticStackArray<CInputDevice*> ir_apindDevices;  // not owned; index = position
  BOOL ir_bExclusive = FALSE;
  // The devices inpStartup made. The engine keeps them for the life of the process; the test
  // reset deletes them with the registry's list.
  CStaticStackArray<CInputDevice*> ir_apindOwn;
  CInputRegistry() {
    ir_apindDevices.SetAllocationStep(16);
    ir_apindOwn.SetAllocationStep(16);
  }
};
CInputRegistry& Registry() {
  // Made on first use and never destroyed, so static constructors and destructors in other units
  // can still reach it.
  static CInputRegistry* pir = new CInputRegistry;
  return *pir;
}

// Returns the module to its state before inpStartup. Devices registered from outside are dropped
// from the list but not deleted, since their callers own them. Pointers to the start-up devices
// are dangling afterwards.
void ResetInput() {
  CInputRegistry& ir = Registry();
  for (INDEX i = 0; i < ir.ir_apindOwn.Count(); i++) {
    delete ir.ir_apindOwn[i];
  }
  ir.ir_apindOwn.Clear();
  ir.ir_apindDevices.Clear();
  ir.ir_bExclusive = FALSE;
  inpDeleteBlockTable();
  inp_bMouseSmoothing = TRUE;
  inp_fMouseSensitivity = 1.0f;
  inp_bInvertMouseY = FALSE;
}
CResetHook _rhInput(&ResetInput);

// The one range check behind the index-taking functions. The negative test matters because a
// control code with its top bit set decodes to a negative device index.
CInputDevice* Device(INDEX iDevice) {
  CInputRegistry& ir = Registry();
  if (iDevice < 0 || iDevice >= ir.ir_apindDevices.Count()) return nullptr;
  return ir.ir_apindDevices[iDevice];
}

}  // namespace

// The null device reports a count of 0 but still names indices 0 to 11; the range check in the
// callee turns other indices into "".
CString CNulInputDevice::GetControlName(INDEX iControl) {
  return inpGetBasicControlName(InputControlIndex(iControl));
}
CString CNulInputDevice::GetControlText(INDEX iControl) {
  return inpGetBasicControlName(InputControlIndex(iControl));
}

void inpStartup() {
  CInputRegistry& ir = Registry();
  // Must be registered first to become device 0. The keyboard and mouse device then gets index 1,
  // so its first own control, 12, has the code 0x0001000C.
  CInputDevice* pindNul = new CNulInputDevice;
  ir.ir_apindOwn.Push() = pindNul;
  inpRegisterDevice(pindNul);
  CInputDevice* pindKbd = new CKbdMouseInputDevice;
  ir.ir_apindOwn.Push() = pindKbd;
  inpRegisterDevice(pindKbd);
  inpCreateBlockTable();
}

// Registering also enables the device. The list is not searched first, so a pointer registered
// twice takes two positions and inpGetDeviceIndex gives the lower one.
void inpRegisterDevice(CInputDevice* pind) {
  if (pind == nullptr) {
    corLogGuardBreach();
    return;
  }
  Registry().ir_apindDevices.Push() = pind;
  pind->ind_bEnabled = TRUE;
}

INDEX inpGetDevicesCount() { return Registry().ir_apindDevices.Count(); }

CInputDevice* inpGetRegisteredDevice(INDEX iDevice) { return Device(iDevice); }

INDEX inpGetDeviceIndex(CInputDevice* pind) {
  CInputRegistry& ir = Registry();
  for (INDEX i = 0; i < ir.ir_apindDevices.Count(); i++) {
    if (ir.ir_apindDevices[i] == pind) return i;
  }
  return -1;
}

INDEX inpGetDeviceByName(const char* strName) {
  CInputRegistry& ir = Registry();
  for (INDEX i = 0; i < ir.ir_apindDevices.Count(); i++) {
    if (ir.ir_apindDevices[i]->GetDeviceName() == CString(strName != nullptr ? strName : "")) return i;
  }
  // The fallback is the null device, which has no controls, so a lookup by control name on an
  // unknown device ends in code 0.
  return 0;
}

CString inpGetDeviceName(INDEX iDevice) {
  CInputDevice* pind = Device(iDevice);
  return pind != nullptr ? pind->GetDeviceName() : CString("");
}

CString inpGetDeviceDescription(INDEX iDevice) {
  CInputDevice* pind = Device(iDevice);
  return pind != nullptr ? pind->GetDeviceDesc() : CString("");
}

INDEX inpGetControlsCount(INDEX iDevice) {
  CInputDevice* pind = Device(iDevice);
  return pind != nullptr ? pind->GetControlsCount() : 0;
}

CString inpGetControlName(INDEX iDevice, INDEX iControl) {
  CInputDevice* pind = Device(iDevice);
  return pind != nullptr ? pind->GetControlName(iControl) : CString("");
}

CString inpGetControlText(INDEX iDevice, INDEX iControl) {
  CInputDevice* pind = Device(iDevice);
  if (pind == nullptr) return "";
  const CString strText = pind->GetControlText(iControl);
  return strTranslate(strText.c_str());
}

BOOL inpIsDeviceConnected(INDEX iDevice) {
  CInputDevice* pind = Device(iDevice);
  return pind != nullptr ? pind->IsDeviceConnected() : FALSE;
}

void inpEnableDevice(INDEX iDevice) {
  if (CInputDevice* pind = Device(iDevice)) pind->ind_bEnabled = TRUE;
}

void inpDisableDevice(INDEX iDevice) {
  if (CInputDevice* pind = Device(iDevice)) pind->ind_bEnabled = FALSE;
}

BOOL inpIsDeviceEnabled(INDEX iDevice) {
  CInputDevice* pind = Device(iDevice);
  return pind != nullptr ? pind->ind_bEnabled : FALSE;
}

ULONG inpGetControlByName(INDEX iDevice, const char* strControl) {
  CInputDevice* pind = Device(iDevice);
  if (pind == nullptr) return 0;
  const CString str(strControl != nullptr ? strControl : "");
  // A code holds 16 bits of control index.
  const INDEX ct = pind->GetControlsCount();
  // Basic controls are skipped, so they cannot be found by name here. The limit is 0x7FFF because
  // inpGetControlValue reads the low half as a signed 16-bit number: index 0x8000 would come back
  // as -32768.
  for (INDEX i = INP_BASIC_CONTROLS; i < ct && i <= 0x7FFF; i++) {
    if (pind->GetControlName(i) == str) return inpMakeControlCode(iDevice, i);
  }
  return 0;
}

INDEX inpGetControlIndex(CInputDevice* pind, const char* strControl) {
  if (pind == nullptr) return -1;
  const CString str(strControl != nullptr ? strControl : "");
  const INDEX ct = pind->GetControlsCount();
  for (INDEX i = 0; i < ct; i++) {
    if (pind->GetControlName(i) == str) return i;
  }
  return -1;
}

FLOAT inpGetControlValue(ULONG ulCode) {
  // Undoes inpMakeControlCode: 0x0001000C gives device 1 and control 12. Code 0 gives the null
  // device and so reads 0.
  const INDEX iDevice = INDEX(SLONG(ulCode) >> 16);
  CInputDevice* pind = Device(iDevice);
  if (pind == nullptr || !pind->ind_bEnabled) return 0.0f;
  return pind->GetControlValue(INDEX(SWORD(ulCode & 0xFFFFu)));
}

FLOAT inpGetBasicControlValue(InputControlIndex eControl) {
  if (eControl < 0 || eControl >= INP_BASIC_CONTROLS) return 0.0f;
  // Starting from 0 means that a negative device value never wins.
  FLOAT f = 0.0f;
  CInputRegistry& ir = Registry();
  for (INDEX i = 0; i < ir.ir_apindDevices.Count(); i++) {
    CInputDevice* pind = ir.ir_apindDevices[i];
    if (!pind->ind_bEnabled) continue;
    const FLOAT fDevice = pind->GetControlValue(eControl);
    if (fDevice > f) f = fDevice;
  }
  return f;
}

CString inpGetBasicControlName(InputControlIndex eControl) {
  if (eControl < 0 || eControl >= INP_BASIC_CONTROLS) return "";
  return _abcBasicControls[eControl].bc_strName;
}

CString inpGetBasicControlText(InputControlIndex eControl) {
  if (eControl < 0 || eControl >= INP_BASIC_CONTROLS) return "";
  return strTranslate(_abcBasicControls[eControl].bc_strText);
}

void inpPollValues() {
  CInputRegistry& ir = Registry();
  for (INDEX i = 0; i < ir.ir_apindDevices.Count(); i++) {
    // A disabled device keeps its last polled state, but the value getters answer 0 for it without
    // asking it.
    if (ir.ir_apindDevices[i]->ind_bEnabled) ir.ir_apindDevices[i]->PollValues();
  }
  // Has to follow the polling, so that blocks are judged by this frame's values and not by the
  // last frame's.
  if (CControlBlockTable* pcbt = inpGetBlockTable()) pcbt->UnblockAllControls();
}

void inpResetValues() {
  CInputRegistry& ir = Registry();
  for (INDEX i = 0; i < ir.ir_apindDevices.Count(); i++) {
    // Disabled devices are passed over, so whatever values they hold survive the reset.
    if (ir.ir_apindDevices[i]->ind_bEnabled) ir.ir_apindDevices[i]->ResetValues();
  }
}

void inpStartExclusiveMode() {
  CInputRegistry& ir = Registry();
  // Starts are not counted: after two starts a single stop ends the mode. Unlike polling, the
  // switch reaches disabled devices too.
  if (ir.ir_bExclusive) return;
  ir.ir_bExclusive = TRUE;
  for (INDEX i = 0; i < ir.ir_apindDevices.Count(); i++) ir.ir_apindDevices[i]->StartExclusiveMode();
}

void inpStopExclusiveMode() {
  CInputRegistry& ir = Registry();
  if (!ir.ir_bExclusive) return;
  ir.ir_bExclusive = FALSE;
  for (INDEX i = 0; i < ir.ir_apindDevices.Count(); i++) ir.ir_apindDevices[i]->StopExclusiveMode();
}

BOOL inpIsExclusiveMode() { return Registry().ir_bExclusive; }

// Works in two passes: the whole list is read first, then each device is matched by its
// description. Devices must therefore be registered before this call to receive their effects.
void inpLoadVibroEffects(const char* strFile) {
  if (strFile == nullptr) return;
  struct CRecord {
    CString r_strDesc;
    CString r_strFile;
  };
  CStaticStackArray<CRecord> arRecords;
  arRecords.SetAllocationStep(16);
  try {
    CStream strm;
    strm.OpenFile_t(strFile, "r");
    // Reading stops at the first line that does not scan as a record; what came before it is
    // kept, and the stop is reported rather than silent.
    for (INDEX iLine = 1; !strm.IsAtEOF_t(); iLine++) {
      CString strDesc, strEffects;
      // The scan gives the characters it read, or -1 for a line that does not match.
      const INDEX ct = strm.FScanF("%1:%2\n", strScanArg(&strDesc, "q"), strScanArg(&strEffects, "q"));
      if (ct <= 0) {
        conErrorF("%1(%2) : not a vibration-effects record; the rest is ignored.\n", strFile, iLine);
        break;
      }
      CRecord& r = arRecords.Push();
      r.r_strDesc = strDesc;
      r.r_strFile = strEffects;
    }
  } catch (const CException& ex) {
    // Control goes on to the matching below, so records read before the exception still take
    // effect; a file that fails to open leaves no records and loads nothing.
    conErrorF("%1\n", ex.GetDescription());
  }
  for (INDEX iDevice = 0; iDevice < inpGetDevicesCount(); iDevice++) {
    const CString strDesc = inpGetDeviceDescription(iDevice);
    // There is no stop at the first match: several records with one description are all handed
    // over in file order, and devices sharing a description each get them.
    for (INDEX i = 0; i < arRecords.Count(); i++) {
      if (strCompare(arRecords[i].r_strDesc.c_str(), strDesc.c_str()) == 0) {
        Device(iDevice)->LoadVibrationEffects(arRecords[i].r_strFile.c_str());
      }
    }
  }
}

// ---- Declarations ----

void mdDeclareInput() {
  // One setting stands for all three, since they are declared together.
  if (mdFindDataByName("inp_bMouseSmoothing") != nullptr) return;  // a second start-up
  constexpr ULONG ul = DIF_CONSOLE | DIF_PERSISTENT;
  MD_SETTING(inp_bMouseSmoothing, "BOOL", ul, "Mouse smoothing");
  MD_SETTING(inp_fMouseSensitivity, "FLOAT", ul, "Mouse sensitivity");
  MD_SETTING(inp_bInvertMouseY, "BOOL", ul, "Invert mouse Y");
}

}  // namespace DrovaneEngine
