// The keyboard and mouse device: the key and mouse tables, the state words that the source's
// events set, and the per-poll values of keys, buttons, wheel and mouse directions.
#include "media/InputKbdMouse.h"

#include <cstring>

#include "Core/String.h"
#include "Core/Window.h"

namespace DrovaneEngine {

namespace {

// Turns raw key, button, wheel and cursor input into one value per control at each poll. During
// Pump the platform source calls the handlers, which only set bits in a control's state word or
// count wheel notches. PollValues then maps the words to values, adds the cursor's speed and fills
// in the basic controls; GetControlValue reads what was stored. A control's index is its place in
// the key or mouse table plus an offset, so the order of the rows matters to names, lookups and
// stored values alike.
struct CKeyRow {
  ULONG kr_ulCode;  // scan code, + 0x100 for an extended key
  const char* kr_strName;
};
// Rows in control order from index 12.
constexpr CKeyRow _akrKeys[] = {
    {0x02, "1"},
    {0x03, "2"},
    {0x04, "3"},
    {0x05, "4"},
    {0x06, "5"},
    {0x07, "6"},
    {0x08, "7"},
    {0x09, "8"},
    {0x0A, "9"},
    {0x0B, "0"},
    {0x0C, "-"},
    {0x0D, "="},
    {0x10, "Q"},
    {0x11, "W"},
    {0x12, "E"},
    {0x13, "R"},
    {0x14, "T"},
    {0x15, "Y"},
    {0x16, "U"},
    {0x17, "I"},
    {0x18, "O"},
    {0x19, "P"},
    {0x1A, "["},
    {0x1B, "]"},
    {0x2B, "\\"},
    {0x1E, "A"},
    {0x1F, "S"},
    {0x20, "D"},
    {0x21, "F"},
    {0x22, "G"},
    {0x23, "H"},
    {0x24, "J"},
    {0x25, "K"},
    {0x26, "L"},
    {0x27, ";"},
    {0x28, "'"},
    {0x2C, "Z"},
    {0x2D, "X"},
    {0x2E, "C"},
    {0x2F, "V"},
    {0x30, "B"},
    {0x31, "N"},
    {0x32, "M"},
    {0x33, ","},
    {0x34, "."},
    {0x35, "/"},
    {0x3B, "F1"},
    {0x3C, "F2"},
    {0x3D, "F3"},
    {0x3E, "F4"},
    {0x3F, "F5"},
    {0x40, "F6"},
    {0x41, "F7"},
    {0x42, "F8"},
    {0x43, "F9"},
    {0x44, "F10"},
    {0x57, "F11"},
    {0x58, "F12"},
    {0x01, "Escape"},
    {0x29, "Tilde"},
    {0x0E, "Backspace"},
    {0x0F, "Tab"},
    {0x3A, "Caps Lock"},
    {0x1C, "Enter"},
    {0x39, "Space"},
    {0x2A, "Left Shift"},
    {0x36, "Right Shift"},
    {0x1D, "Left Control"},
    {0x11D, "Right Control"},
    {0x38, "Left Alt"},
    {0x138, "Right Alt"},
    {0x148, "Arrow Up"},
    {0x150, "Arrow Down"},
    {0x14B, "Arrow Left"},
    {0x14D, "Arrow Right"},
    {0x152, "Insert"},
    {0x153, "Delete"},
    {0x147, "Home"},
    {0x14F, "End"},
    {0x149, "Page Up"},
    {0x151, "Page Down"},
    {0x137, "Print Screen"},
    {0x46, "Scroll Lock"},
    {0x45, "Pause"},
    {0x52, "Num 0"},
    {0x4F, "Num 1"},
    {0x50, "Num 2"},
    {0x51, "Num 3"},
    {0x4B, "Num 4"},
    {0x4C, "Num 5"},
    {0x4D, "Num 6"},
    {0x47, "Num 7"},
    {0x48, "Num 8"},
    {0x49, "Num 9"},
    {0x53, "Num ."},
    {0x145, "Num Lock"},
    {0x135, "Num /"},
    {0x37, "Num *"},
    {0x4A, "Num -"},
    {0x4E, "Num +"},
    {0x11C, "Num Enter"},
};
constexpr INDEX _ctKeys = INDEX(sizeof(_akrKeys) / sizeof(_akrKeys[0]));
// A row added or removed shifts every key after it, so the KMI_ constants and the bound of 58 in
// GetControlText, which is the index of "F1", have to follow.
static_assert(_ctKeys == 101);
static_assert(KMI_FIRST_KEY + _ctKeys == KMI_FIRST_BUTTON);

constexpr const char* _astrMouseNames[] = {
    "Mouse Button 1", "Mouse Button 2", "Mouse Button 3",   "Mouse Button 4",
    "Mouse Button 5", "Mouse Wheel Up", "Mouse Wheel Down", "Mouse X+",
    "Mouse X-",       "Mouse Y+",       "Mouse Y-",
};
// Only the count is checked here. The order must be kept in step with the KMI_ constants by hand:
// name 5 is 113 + 5 = 118, KMI_WHEEL_UP.
static_assert(KMI_FIRST_BUTTON + INDEX(sizeof(_astrMouseNames) / sizeof(_astrMouseNames[0])) == KMI_CONTROLS);

const char* RowName(INDEX i) {
  if (i >= KMI_FIRST_KEY && i < KMI_FIRST_BUTTON) return _akrKeys[i - KMI_FIRST_KEY].kr_strName;
  if (i >= KMI_FIRST_BUTTON && i < KMI_CONTROLS) return _astrMouseNames[i - KMI_FIRST_BUTTON];
  return nullptr;
}

// The source control of basic controls 1 to 7.
constexpr const char* _astrBasicSources[8] = {
    nullptr, "Enter", "Escape", "Arrow Left", "Arrow Right", "Arrow Up", "Arrow Down", "Escape",
};

// Gives a control index, not a row: 0x10 is row 12, "Q", so the result is 24. A code without a row
// gives -1, which the key handlers drop.
INDEX KeyIndex(ULONG ulCode) {
  for (INDEX i = 0; i < _ctKeys; i++) {
    if (_akrKeys[i].kr_ulCode == ulCode) return KMI_FIRST_KEY + i;
  }
  return -1;
}

// The whole word has to match a case. A key tapped between two polls goes from 0 to 9 on the press
// and to 3 on the release, so it still reads 0.25 instead of being missed.
FLOAT ValueOfState(ULONG ulState) {
  switch (ulState) {
    case 12:
      return 1.0f;  // held through the whole frame
    case 15:
      return 0.75f;  // held, released and pressed again
    case 9:
      return 0.5f;  // pressed, down now
    case 6:
      return 0.5f;  // held, released
    case 11:
      return 0.3f;  // pressed, released and pressed again
    case 3:
      return 0.25f;  // pressed and released
    case 7:
      return 0.2f;  // held, released, pressed and released again
    default:
      return 0.0f;
  }
}

}  // namespace

CKbdMouseInputDevice::CKbdMouseInputDevice() {
  memset(kmi_aulState, 0, sizeof(kmi_aulState));
  memset(kmi_afValues, 0, sizeof(kmi_afValues));
  for (INDEX i = 0; i < 8; i++) {
    kmi_aiBasicSources[i] = -1;
    if (_astrBasicSources[i] == nullptr) continue;
    // The search starts at the first key because RowName gives null below it and strcmp needs a
    // text. The match is exact, so "Enter" finds control 75 and not "Num Enter".
    for (INDEX iControl = KMI_FIRST_KEY; iControl < KMI_CONTROLS; iControl++) {
      if (strcmp(RowName(iControl), _astrBasicSources[i]) == 0) {
        kmi_aiBasicSources[i] = iControl;
        break;
      }
    }
  }
  // The first poll measures from here, not from (0, 0).
  plfGetKbdMouseSource()->GetCursorPos(kmi_pixLastX, kmi_pixLastY);
}

CString CKbdMouseInputDevice::GetControlName(INDEX iControl) {
  if (iControl >= 0 && iControl < KMI_FIRST_KEY) return inpGetBasicControlName(InputControlIndex(iControl));
  const char* strName = RowName(iControl);
  return strName != nullptr ? CString(strName) : CString("");
}

CString CKbdMouseInputDevice::GetControlText(INDEX iControl) {
  if (iControl >= 0 && iControl < KMI_FIRST_KEY) return inpGetBasicControlText(InputControlIndex(iControl));
  const char* strName = RowName(iControl);
  if (strName == nullptr) return "";
  // The letter, digit and punctuation keys are their own texts.
  if (iControl < 58) return strName;
  if (strcmp(strName, "Pause") == 0) return "ZIZAKbdMInput.Puse=Pause";
  // Blanks are dropped from the identifier only: "Caps Lock" gives "ZIZAKbdMInput.CapsLock=Caps
  // Lock".
  CString strText("ZIZAKbdMInput.");
  for (const char* pch = strName; *pch != 0; pch++) {
    if (*pch != ' ') strText += *pch;
  }
  strText += "=";
  strText += strName;
  return strText;
}

FLOAT CKbdMouseInputDevice::GetControlValue(INDEX iControl) {
  if (iControl < 0 || iControl >= KMI_CONTROLS) return 0.0f;
  return kmi_afValues[iControl];
}

void CKbdMouseInputDevice::OnKeyDown(INDEX iScanCode, BOOL bExtended) {
  // The extended flag keeps twin keys apart: 0x1D is Left Control, and with the flag 0x11D is
  // Right Control.
  const INDEX i = KeyIndex((ULONG(iScanCode) & 0xFF) | (bExtended ? 0x100u : 0u));
  // The mask alone would fold a larger scan code onto another key, such as 0x110 onto "Q".
  if (i < 0 || (iScanCode & ~0xFF) != 0) return;
  // A repeated key-down while the key is held changes nothing.
  if ((kmi_aulState[i] & SW_DOWN) == 0) kmi_aulState[i] |= SW_DOWN | SW_PRESSED;
}

void CKbdMouseInputDevice::OnKeyUp(INDEX iScanCode, BOOL bExtended) {
  const INDEX i = KeyIndex((ULONG(iScanCode) & 0xFF) | (bExtended ? 0x100u : 0u));
  if (i < 0 || (iScanCode & ~0xFF) != 0) return;
  // A key-up with no recorded key-down changes nothing.
  if (kmi_aulState[i] & SW_DOWN) {
    kmi_aulState[i] &= ~SW_DOWN;
    kmi_aulState[i] |= SW_RELEASED;
  }
}

void CKbdMouseInputDevice::OnMouseButton(INDEX iButton, PlatformButtonAction eAction) {
  if (iButton < 0 || iButton >= 5) return;
  ULONG& ulState = kmi_aulState[KMI_FIRST_BUTTON + iButton];
  if (eAction == PBA_PRESS || eAction == PBA_DOUBLECLICK) {
    ulState |= SW_DOWN | SW_PRESSED;
  } else if (eAction == PBA_RELEASE) {
    ulState &= ~SW_DOWN;
    ulState |= SW_RELEASED;
  }
}

void CKbdMouseInputDevice::OnWheel(INDEX iDelta) {
  // The delta is the 16-bit word of a wheel message.
  if (iDelta > 32767) iDelta = 32767;
  if (iDelta < -32768) iDelta = -32768;
  // Only whole notches count: 240 adds 2, -120 adds -1 and 60 adds 0.
  kmi_ctWheelNotches += iDelta / 120;
}

void CKbdMouseInputDevice::PollValues() {
  CPlatformKbdMouseSource* pkms = plfGetKbdMouseSource();
  pkms->Pump(*this);

  // 1. Every notch gives one poll that reads 1 and one that reads 0.
  if (kmi_ctWheelNotches == 0) {
    kmi_aulState[KMI_WHEEL_UP] = 0;
    kmi_aulState[KMI_WHEEL_DOWN] = 0;
  } else {
    const INDEX iWheel = kmi_ctWheelNotches > 0 ? KMI_WHEEL_UP : KMI_WHEEL_DOWN;
    // The poll at 0 keeps two notches apart as separate presses. With the toggle clear at the
    // start, 2 notches up read 1, 0, 1, 0 over four polls.
    if (!kmi_bWheelToggle) {
      kmi_ctWheelNotches += kmi_ctWheelNotches > 0 ? -1 : 1;
      kmi_aulState[iWheel] = SW_WASDOWN | SW_DOWN;
      kmi_bWheelToggle = TRUE;
    } else {
      kmi_aulState[iWheel] = 0;
      kmi_bWheelToggle = FALSE;
    }
  }

  // 2. Values from the state words.
  for (INDEX i = 0; i < KMI_CONTROLS; i++) {
    // This writes the whole array, including the mouse directions and basic controls, whose words
    // stay 0. Their real values must therefore be written after this loop.
    kmi_afValues[i] = ValueOfState(kmi_aulState[i]);
    // Press and release bits last for one poll. A key that is down carries over as 12 and reads
    // 1.0 next time if nothing happens to it.
    kmi_aulState[i] = (kmi_aulState[i] & SW_DOWN) ? (SW_WASDOWN | SW_DOWN) : 0;
  }

  // 3. The cursor's movement since the last poll.
  PIX x = kmi_pixLastX, y = kmi_pixLastY;
  pkms->GetCursorPos(x, y);
  FLOAT fDX = FLOAT(x - kmi_pixLastX);
  FLOAT fDY = FLOAT(y - kmi_pixLastY);
  if (inp_bInvertMouseY) fDY = -fDY;
  // The average uses the previous raw movement, not the previous average, so a single move of 10
  // pixels comes out as 5 and 5 and keeps its total.
  if (inp_bMouseSmoothing) {
    const FLOAT fRawX = fDX, fRawY = fDY;
    fDX = (fDX + kmi_fPrevDX) * 0.5f;
    fDY = (fDY + kmi_fPrevDY) * 0.5f;
    kmi_fPrevDX = fRawX;
    kmi_fPrevDY = fRawY;
  }

  // 4. The frame time, clamped so that a stall or a burst gives no absurd speed.
  const Time tmNow = timUptimeNow();
  // The time value has 32 fraction bits, so the division gives seconds. At the first poll the last
  // time is still 0, and the upper clamp limits the long difference to 0.1.
  FLOAT fDT = FLOAT(DOUBLE((tmNow - kmi_tmLastPoll).value) / 4294967296.0);
  if (fDT < 0.00001f) fDT = 0.00001f;
  if (fDT > 0.1f) fDT = 0.1f;
  kmi_tmLastPoll = tmNow;
  kmi_pixLastX = x;
  kmi_pixLastY = y;

  // 5. and 6. Pixels per millisecond, times the sensitivity.
  const FLOAT fScale = inp_fMouseSensitivity / fDT * 0.001f;
  fDX *= fScale;
  fDY *= fScale;
  kmi_afValues[KMI_MOUSE_XPLUS + 0] = fDX > 0 ? fDX : 0.0f;
  kmi_afValues[KMI_MOUSE_XPLUS + 1] = fDX < 0 ? -fDX : 0.0f;
  kmi_afValues[KMI_MOUSE_XPLUS + 2] = fDY > 0 ? fDY : 0.0f;
  kmi_afValues[KMI_MOUSE_XPLUS + 3] = fDY < 0 ? -fDY : 0.0f;

  // 7. The basic controls copy their sources.
  for (INDEX i = 1; i < 8; i++) {
    // Has to follow the steps that fill the sources. Basic controls 2 and 7 both read Escape.
    if (kmi_aiBasicSources[i] >= 0) kmi_afValues[i] = kmi_afValues[kmi_aiBasicSources[i]];
  }

  // 8. Exclusive mode keeps the cursor on the centre.
  if (kmi_bExclusive) {
    pkms->SetCursorPos(kmi_pixCentreX, kmi_pixCentreY);
    // The centre becomes the new reference, or the next poll would take the jump back for
    // movement: from 110 to a centre at 100 that is -10.
    kmi_pixLastX = kmi_pixCentreX;
    kmi_pixLastY = kmi_pixCentreY;
  }
}

void CKbdMouseInputDevice::ResetValues() {
  memset(kmi_aulState, 0, sizeof(kmi_aulState));
  memset(kmi_afValues, 0, sizeof(kmi_afValues));
  CPlatformKbdMouseSource* pkms = plfGetKbdMouseSource();
  // Input that was pending is forgotten with the values.
  class CDiscard : public CPlatformKbdMouseHandler {
    void OnKeyDown(INDEX, BOOL) override {}
    void OnKeyUp(INDEX, BOOL) override {}
    void OnMouseButton(INDEX, PlatformButtonAction) override {}
    void OnWheel(INDEX) override {}
  } discard;
  pkms->Pump(discard);
  // Read after the pump, so that movement made before the reset does not show in the next poll.
  pkms->GetCursorPos(kmi_pixLastX, kmi_pixLastY);
  kmi_fPrevDX = 0.0f;
  kmi_fPrevDY = 0.0f;
  kmi_ctWheelNotches = 0;
}

void CKbdMouseInputDevice::StartExclusiveMode() {
  CPlatformKbdMouseSource* pkms = plfGetKbdMouseSource();
  kmi_bExclusive = TRUE;
  wndDisableMouseEvents();
  const CTRect rect = pkms->GetClientRect();
  kmi_pixCentreX = (rect.left + rect.right) / 2;
  kmi_pixCentreY = (rect.top + rect.bottom) / 2;
  // Saved before the cursor is moved, or StopExclusiveMode would put it back on the centre.
  pkms->GetCursorPos(kmi_pixSavedX, kmi_pixSavedY);
  pkms->SetCursorPos(kmi_pixCentreX, kmi_pixCentreY);
  pkms->Capture(rect);
}

// Needs StartExclusiveMode before it: the saved position starts as (0, 0), and the cursor would be
// sent there.
void CKbdMouseInputDevice::StopExclusiveMode() {
  CPlatformKbdMouseSource* pkms = plfGetKbdMouseSource();
  pkms->Release();
  pkms->SetCursorPos(kmi_pixSavedX, kmi_pixSavedY);
  wndEnableKeyboardEvents();
  wndEnableMouseEvents();
  kmi_bExclusive = FALSE;
}

}  // namespace DrovaneEngine
