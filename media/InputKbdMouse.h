// The keyboard and mouse device: 101 keys, five buttons, the wheel and four mouse directions as
// 124 controls, fed by the platform's keyboard and mouse source.
#pragma once

#include "media/Input.h"
#include "platform/KbdMouse.h"

namespace DrovaneEngine {

constexpr INDEX KMI_FIRST_KEY = 12;
constexpr INDEX KMI_FIRST_BUTTON = 113;
constexpr INDEX KMI_WHEEL_UP = 118;
constexpr INDEX KMI_WHEEL_DOWN = 119;
constexpr INDEX KMI_MOUSE_XPLUS = 120;
constexpr INDEX KMI_CONTROLS = 124;

class CKbdMouseInputDevice : public CSilentInputDevice, private CPlatformKbdMouseHandler {
 public:
  CKbdMouseInputDevice();

  CString GetDeviceName() override { return "Keyboard+Mouse"; }
  CString GetDeviceDesc() override { return "Keyboard+Mouse"; }
  INDEX GetControlsCount() override { return KMI_CONTROLS; }
  CString GetControlName(INDEX iControl) override;
  CString GetControlText(INDEX iControl) override;
  BOOL IsDeviceConnected() override { return TRUE; }
  void StartExclusiveMode() override;
  void StopExclusiveMode() override;
  // Takes the source's events since the last poll, then turns them and the cursor's movement
  // into values.
  void PollValues() override;
  void ResetValues() override;
  FLOAT GetControlValue(INDEX iControl) override;

 private:
  void OnKeyDown(INDEX iScanCode, BOOL bExtended) override;
  void OnKeyUp(INDEX iScanCode, BOOL bExtended) override;
  void OnMouseButton(INDEX iButton, PlatformButtonAction eAction) override;
  void OnWheel(INDEX iDelta) override;

  // State word bits.
  static constexpr ULONG SW_PRESSED = 1;   // pressed since the last poll
  static constexpr ULONG SW_RELEASED = 2;  // released since the last poll
  static constexpr ULONG SW_WASDOWN = 4;   // down at the last poll
  static constexpr ULONG SW_DOWN = 8;      // down now

  ULONG kmi_aulState[KMI_CONTROLS];
  FLOAT kmi_afValues[KMI_CONTROLS];
  PIX kmi_pixLastX = 0;  // the cursor at the last poll (at construction before the first)
  PIX kmi_pixLastY = 0;
  FLOAT kmi_fPrevDX = 0.0f;  // the previous raw movement, for smoothing
  FLOAT kmi_fPrevDY = 0.0f;
  Time kmi_tmLastPoll{0};
  INDEX kmi_ctWheelNotches = 0;  // pending; positive upwards
  BOOL kmi_bWheelToggle = FALSE;
  BOOL kmi_bExclusive = FALSE;
  PIX kmi_pixSavedX = 0;  // the cursor when exclusive mode started
  PIX kmi_pixSavedY = 0;
  PIX kmi_pixCentreX = 0;  // where exclusive mode keeps the cursor
  PIX kmi_pixCentreY = 0;
  INDEX kmi_aiBasicSources[8];  // by basic control 1 to 7; -1 for none
};

}  // namespace DrovaneEngine
