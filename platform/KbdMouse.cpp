// The scripted keyboard and mouse source, the choice of the default source and the table that
// turns X key codes into scan codes.
#include "platform/KbdMouse.h"

#include <cstdlib>
#include <deque>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "Core/Window.h"

namespace DrovaneEngine {

struct CPlatformScriptedKbdMouse::CEvent {
  enum Kind { KEYDOWN, KEYUP, BUTTON, WHEEL } e_eKind;
  INDEX e_iValue;  // scan code, button or wheel delta
  INDEX e_iExtra;  // extended flag or button action
};
struct CPlatformScriptedKbdMouse::CQueue {
  std::deque<CEvent> q_aeEvents;
};

CPlatformScriptedKbdMouse::CPlatformScriptedKbdMouse() : skm_pQueue(new CQueue) {}
CPlatformScriptedKbdMouse::~CPlatformScriptedKbdMouse() { delete skm_pQueue; }

void CPlatformScriptedKbdMouse::KeyDown(INDEX iScanCode, BOOL bExtended) {
  skm_pQueue->q_aeEvents.push_back({CEvent::KEYDOWN, iScanCode, bExtended ? 1 : 0});
}
void CPlatformScriptedKbdMouse::KeyUp(INDEX iScanCode, BOOL bExtended) {
  skm_pQueue->q_aeEvents.push_back({CEvent::KEYUP, iScanCode, bExtended ? 1 : 0});
}
void CPlatformScriptedKbdMouse::Button(INDEX iButton, PlatformButtonAction eAction) {
  skm_pQueue->q_aeEvents.push_back({CEvent::BUTTON, iButton, eAction});
}
void CPlatformScriptedKbdMouse::Wheel(INDEX iDelta) {
  skm_pQueue->q_aeEvents.push_back({CEvent::WHEEL, iDelta, 0});
}

void CPlatformScriptedKbdMouse::Pump(CPlatformKbdMouseHandler& h) {
  std::deque<CEvent> aeEvents;
  aeEvents.swap(skm_pQueue->q_aeEvents);
  for (const CEvent& e : aeEvents) {
    switch (e.e_eKind) {
      case CEvent::KEYDOWN:
        h.OnKeyDown(e.e_iValue, e.e_iExtra != 0);
        break;
      case CEvent::KEYUP:
        h.OnKeyUp(e.e_iValue, e.e_iExtra != 0);
        break;
      case CEvent::BUTTON:
        h.OnMouseButton(e.e_iValue, PlatformButtonAction(e.e_iExtra));
        break;
      case CEvent::WHEEL:
        h.OnWheel(e.e_iValue);
        break;
    }
  }
}

void CPlatformScriptedKbdMouse::GetCursorPos(PIX& x, PIX& y) { wndGetCursorPos(x, y); }
void CPlatformScriptedKbdMouse::SetCursorPos(PIX x, PIX y) { wndSetCursorPos(x, y); }

void CPlatformScriptedKbdMouse::Capture(const CTRect& rect) {
  wndHideCursor();
  wndCaptureMouse(wndGetWorkbench());
  wndClipCursor(rect);
}

void CPlatformScriptedKbdMouse::Release() {
  wndReleaseMouse();
  wndUnclipCursor();
  wndShowCursor();
}

CTRect CPlatformScriptedKbdMouse::GetClientRect() { return wndGetWindowClientRect(wndGetWorkbench()); }

namespace {

CPlatformKbdMouseSource* _pkmsOverride = nullptr;  // not owned
CPlatformKbdMouseSource* _pkmsDefault = nullptr;   // owned; made on first use, kept

void ResetSource() { _pkmsOverride = nullptr; }
CResetHook _rhSource(&ResetSource);

}  // namespace

CPlatformKbdMouseSource* plfGetKbdMouseSource() {
  if (_pkmsOverride != nullptr) return _pkmsOverride;
  if (_pkmsDefault == nullptr) {
    const char* strDisplay = getenv("DISPLAY");
    if (strDisplay != nullptr && strDisplay[0] != 0) {
      _pkmsDefault = plfOpenX11KbdMouseSource(strDisplay);
    }
    if (_pkmsDefault == nullptr) {
      conLogF("No X display: the keyboard and mouse give no input.\n");
      _pkmsDefault = new CPlatformScriptedKbdMouse;
    }
  }
  return _pkmsDefault;
}

CPlatformKbdMouseSource* plfSetKbdMouseSource(CPlatformKbdMouseSource* pkms) {
  CPlatformKbdMouseSource* pkmsOld = _pkmsOverride;
  _pkmsOverride = pkms;
  return pkmsOld;
}

namespace {

// Linux input codes (X key codes minus 8) whose scan code is not the code itself: the extended
// keys, and Num Lock and Pause, which trade places.
struct CKeyCodeRow {
  INDEX kcr_iInputCode;
  INDEX kcr_iScanCode;
  BOOL kcr_bExtended;
};
constexpr CKeyCodeRow _akcrSpecial[] = {
    {69, 0x45, TRUE},    // Num Lock
    {96, 0x1C, TRUE},    // keypad Enter
    {97, 0x1D, TRUE},    // Right Control
    {98, 0x35, TRUE},    // keypad /
    {99, 0x37, TRUE},    // Print Screen (SysRq)
    {100, 0x38, TRUE},   // Right Alt
    {102, 0x47, TRUE},   // Home
    {103, 0x48, TRUE},   // Up
    {104, 0x49, TRUE},   // Page Up
    {105, 0x4B, TRUE},   // Left
    {106, 0x4D, TRUE},   // Right
    {107, 0x4F, TRUE},   // End
    {108, 0x50, TRUE},   // Down
    {109, 0x51, TRUE},   // Page Down
    {110, 0x52, TRUE},   // Insert
    {111, 0x53, TRUE},   // Delete
    {119, 0x45, FALSE},  // Pause
};

}  // namespace

BOOL plfX11KeyCodeToScanCode(INDEX iKeyCode, INDEX& iScanCode, BOOL& bExtended) {
  const INDEX iInput = iKeyCode - 8;
  for (const CKeyCodeRow& r : _akcrSpecial) {
    if (r.kcr_iInputCode == iInput) {
      iScanCode = r.kcr_iScanCode;
      bExtended = r.kcr_bExtended;
      return TRUE;
    }
  }
  // For codes 1 to 88 the input code is the set-1 scan code.
  if (iInput >= 1 && iInput <= 88) {
    iScanCode = iInput;
    bExtended = FALSE;
    return TRUE;
  }
  return FALSE;
}

INDEX plfScanCodeToX11KeyCode(INDEX iScanCode, BOOL bExtended) {
  for (const CKeyCodeRow& r : _akcrSpecial) {
    if (r.kcr_iScanCode == iScanCode && (r.kcr_bExtended != FALSE) == (bExtended != FALSE)) {
      return r.kcr_iInputCode + 8;
    }
  }
  if (!bExtended && iScanCode >= 1 && iScanCode <= 88 && iScanCode != 69) return iScanCode + 8;
  return 0;
}

}  // namespace DrovaneEngine
