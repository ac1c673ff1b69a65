// Input devices and the process-wide device registry: the basic controls, the device contract,
// the null device, control codes and the inp* functions that name, read, poll and configure
// devices.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The basic controls that every device answers (indices 0 to 11 of every device).
enum InputControlIndex : INDEX {
  ICI_NONE = 0,
  ICI_ENTER = 1,
  ICI_BACK = 2,
  ICI_ARROWLEFT = 3,
  ICI_ARROWRIGHT = 4,
  ICI_ARROWUP = 5,
  ICI_ARROWDOWN = 6,
  ICI_MENU = 7,
  ICI_F1 = 8,
  ICI_F2 = 9,
  ICI_F3 = 10,
  ICI_F4 = 11,
};
constexpr INDEX INP_BASIC_CONTROLS = 12;

// A source of player input. Devices number their controls from 0: the basic ones at 0 to 11,
// their own from 12. The engine never deletes the devices it registers.
class CInputDevice {
 public:
  CInputDevice() = default;
  CInputDevice(const CInputDevice&) = default;
  CInputDevice& operator=(const CInputDevice&) = default;
  virtual ~CInputDevice() = default;

  virtual CString GetDeviceName() = 0;  // bindings find the device by it
  virtual CString GetDeviceDesc() = 0;  // shown to users; the vibration-effects list matches it
  virtual INDEX GetControlsCount() = 0;
  virtual CString GetControlName(INDEX iControl) = 0;
  virtual CString GetControlText(INDEX iControl) = 0;  // final or a "ZIZA" literal
  virtual BOOL IsDeviceConnected() = 0;
  virtual void StartExclusiveMode() = 0;
  virtual void StopExclusiveMode() = 0;
  virtual void PollValues() = 0;
  virtual void ResetValues() = 0;
  virtual FLOAT GetControlValue(INDEX iControl) = 0;  // 0 at rest and for a missing index
  virtual void LoadVibrationEffects(const char* strFile) = 0;
  virtual void BeginVibroEffectUpdating(const Time& tm) = 0;
  virtual void EndVibroEffectUpdating(const Time& tm) = 0;
  virtual void PlayVibroEffectOnce(IDENT idEffect, FLOAT fIntensity, const Time& tm) = 0;
  virtual void PlayVibroEffectLooping(IDENT idEffect, FLOAT fIntensity, const Time& tm) = 0;
  virtual void StopVibration() = 0;

  BOOL ind_bEnabled = FALSE;  // polled and read by the registry; set by inpRegisterDevice
};

// A device whose six vibration operations do nothing: the base of the engine's own devices.
class CSilentInputDevice : public CInputDevice {
 public:
  void LoadVibrationEffects(const char*) override {}
  void BeginVibroEffectUpdating(const Time&) override {}
  void EndVibroEffectUpdating(const Time&) override {}
  void PlayVibroEffectOnce(IDENT, FLOAT, const Time&) override {}
  void PlayVibroEffectLooping(IDENT, FLOAT, const Time&) override {}
  void StopVibration() override {}
};

// Device 0, "None": no controls, every value 0, so device index 0 and control code 0 name
// nothing.
class CNulInputDevice : public CSilentInputDevice {
 public:
  CString GetDeviceName() override { return "None"; }
  CString GetDeviceDesc() override { return "None"; }
  INDEX GetControlsCount() override { return 0; }
  CString GetControlName(INDEX iControl) override;
  CString GetControlText(INDEX iControl) override;
  BOOL IsDeviceConnected() override { return TRUE; }
  void StartExclusiveMode() override {}
  void StopExclusiveMode() override {}
  void PollValues() override {}
  void ResetValues() override {}
  FLOAT GetControlValue(INDEX) override { return 0.0f; }
};

// A control code: the device's registry index in the high 16 bits, the control's index in the
// low 16 bits; 0 means no control.
inline ULONG inpMakeControlCode(INDEX iDevice, INDEX iControl) {
  return (ULONG(iDevice) << 16) | (ULONG(iControl) & 0xFFFFu);
}

// The mouse settings (declared under module "Engine").
extern BOOL inp_bMouseSmoothing;
extern FLOAT inp_fMouseSensitivity;
extern BOOL inp_bInvertMouseY;

// Registers the null device, the keyboard and mouse and creates the control block table.
void inpStartup();

// The registry. A device index outside the list gives the neutral result.
void inpRegisterDevice(CInputDevice* pind);
INDEX inpGetDevicesCount();
CInputDevice* inpGetRegisteredDevice(INDEX iDevice);
INDEX inpGetDeviceIndex(CInputDevice* pind);    // -1 when not registered
INDEX inpGetDeviceByName(const char* strName);  // 0 when no device has the name
CString inpGetDeviceName(INDEX iDevice);
CString inpGetDeviceDescription(INDEX iDevice);
INDEX inpGetControlsCount(INDEX iDevice);
CString inpGetControlName(INDEX iDevice, INDEX iControl);
CString inpGetControlText(INDEX iDevice, INDEX iControl);  // translated
BOOL inpIsDeviceConnected(INDEX iDevice);
void inpEnableDevice(INDEX iDevice);
void inpDisableDevice(INDEX iDevice);
BOOL inpIsDeviceEnabled(INDEX iDevice);
// The code of the first control from index 12 up with the name; 0 when none.
ULONG inpGetControlByName(INDEX iDevice, const char* strControl);
// The first control from index 0 up with the name; -1 when none.
INDEX inpGetControlIndex(CInputDevice* pind, const char* strControl);
FLOAT inpGetControlValue(ULONG ulCode);
FLOAT inpGetBasicControlValue(InputControlIndex eControl);  // the largest over enabled devices
CString inpGetBasicControlName(InputControlIndex eControl);
CString inpGetBasicControlText(InputControlIndex eControl);  // translated

// Polls every enabled device, then frees the blocked controls that read 0.
void inpPollValues();
void inpResetValues();
void inpStartExclusiveMode();
void inpStopExclusiveMode();
BOOL inpIsExclusiveMode();
// Reads the vibration-effects list: records "description:file" hand each file to the devices
// of that description.
void inpLoadVibroEffects(const char* strFile);

}  // namespace DrovaneEngine
