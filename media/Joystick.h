// The joystick device: 32 buttons, the two directions of six axes and four hat directions of
// one evdev joystick, laid out after the basic controls as every device is. The host derives its
// own class, which implements the vibration operations.
#pragma once

#include "media/Input.h"
#include "platform/Joystick.h"

namespace DrovaneEngine {

constexpr INDEX JOY_FIRST_BUTTON = 12;  // Button1 to Button32
constexpr INDEX JOY_FIRST_AXIS = 44;    // X+ X- Y+ Y- Z+ Z- R+ R- U+ U- V+ V-
constexpr INDEX JOY_FIRST_HAT = 56;     // NORTH SOUTH WEST EAST
constexpr INDEX JOY_CONTROLS = 60;

class CJoystickInputDevice : public CInputDevice {
 public:
  explicit CJoystickInputDevice(INDEX iJoystick);
  CJoystickInputDevice(const CJoystickInputDevice&) = delete;
  CJoystickInputDevice& operator=(const CJoystickInputDevice&) = delete;

  CString GetDeviceName() override { return jid_strName; }
  CString GetDeviceDesc() override { return jid_bConnected ? jid_strDesc : CString(""); }
  INDEX GetControlsCount() override { return jid_ctControls; }
  CString GetControlName(INDEX iControl) override;
  CString GetControlText(INDEX iControl) override;  // translated
  BOOL IsDeviceConnected() override { return jid_bConnected; }
  void StartExclusiveMode() override {}
  void StopExclusiveMode() override {}
  void PollValues() override;
  void ResetValues() override;
  FLOAT GetControlValue(INDEX iControl) override;
  void LoadVibrationEffects(const char*) override {}

  BOOL jid_bConnected = TRUE;  // the joystick opened
  CString jid_strDesc;         // the registry's name for it, else the device's own
  CString jid_strName;         // "Joystick<n>"
  INDEX jid_ctControls = JOY_CONTROLS;
  INDEX jid_iJoystickID = -1;
  FLOAT jid_afValues[JOY_CONTROLS] = {};
  SLONG jid_aslAxisRanges[2 * PLF_JOY_AXES] = {};  // minimum and maximum of X, Y, Z, R, U, V
  CPlatformJoystick jid_pj;

 private:
  INDEX jid_aiBasicSources[8];  // by basic control 1 to 7; -1 for none
};

}  // namespace DrovaneEngine
