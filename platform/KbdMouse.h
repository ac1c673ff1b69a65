// Sources of keyboard and mouse events for the keyboard and mouse device: key down and up by
// scan code, button presses, double-clicks and releases, wheel deltas, and the cursor (query,
// warp, capture). An X11 source reads the display of $DISPLAY; a scripted source replays what a
// test queued; without a display nothing arrives.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Buttons as the device numbers them: 0 left, 1 right, 2 middle, 3 and 4 the side buttons.
enum PlatformButtonAction : INDEX {
  PBA_PRESS = 0,
  PBA_DOUBLECLICK = 1,
  PBA_RELEASE = 2,
};

// What a source calls while it is pumped.
class CPlatformKbdMouseHandler {
 public:
  virtual ~CPlatformKbdMouseHandler() = default;
  // iScanCode: the keyboard's set-1 scan code (1 to 0x7F); bExtended: the extended-key flag.
  virtual void OnKeyDown(INDEX iScanCode, BOOL bExtended) = 0;
  virtual void OnKeyUp(INDEX iScanCode, BOOL bExtended) = 0;
  virtual void OnMouseButton(INDEX iButton, PlatformButtonAction eAction) = 0;
  virtual void OnWheel(INDEX iDelta) = 0;  // 120 a notch, positive away from the user
};

class CPlatformKbdMouseSource {
 public:
  virtual ~CPlatformKbdMouseSource() = default;
  // Delivers what arrived since the last pump, in order.
  virtual void Pump(CPlatformKbdMouseHandler& h) = 0;
  virtual void GetCursorPos(PIX& x, PIX& y) = 0;
  virtual void SetCursorPos(PIX x, PIX y) = 0;
  // Keeps the cursor in the rectangle, hidden, and the mouse's events to us; Release undoes it.
  virtual void Capture(const CTRect& rect) = 0;
  virtual void Release() = 0;
  // The area exclusive mode centres the cursor in.
  virtual CTRect GetClientRect() = 0;
};

// The source the keyboard and mouse device reads: the one set by plfSetKbdMouseSource, else the
// X11 source of $DISPLAY when it opens, else the headless one (Core's stored cursor, no events),
// which says once that nothing will be read.
CPlatformKbdMouseSource* plfGetKbdMouseSource();
// Replaces the source (not owned; null goes back to the default). Returns the previous one.
CPlatformKbdMouseSource* plfSetKbdMouseSource(CPlatformKbdMouseSource* pkms);

// The X11 source on a display name (null: $DISPLAY); null when the display does not open or
// lacks XInput2.
CPlatformKbdMouseSource* plfOpenX11KbdMouseSource(const char* strDisplay);

// The X key code of a scan code (with its extended flag), and the reverse; 0 when none.
INDEX plfScanCodeToX11KeyCode(INDEX iScanCode, BOOL bExtended);
BOOL plfX11KeyCodeToScanCode(INDEX iKeyCode, INDEX& iScanCode, BOOL& bExtended);

// A source for tests: events are queued and delivered at the next pump; the cursor is Core's
// stored one (wndGetCursorPos), so tests move it with wndSetCursorPos.
class CPlatformScriptedKbdMouse : public CPlatformKbdMouseSource {
 public:
  CPlatformScriptedKbdMouse();
  ~CPlatformScriptedKbdMouse() override;
  void KeyDown(INDEX iScanCode, BOOL bExtended);
  void KeyUp(INDEX iScanCode, BOOL bExtended);
  void Button(INDEX iButton, PlatformButtonAction eAction);
  void Wheel(INDEX iDelta);

  void Pump(CPlatformKbdMouseHandler& h) override;
  void GetCursorPos(PIX& x, PIX& y) override;
  void SetCursorPos(PIX x, PIX y) override;
  void Capture(const CTRect& rect) override;
  void Release() override;
  CTRect GetClientRect() override;

 private:
  struct CEvent;
  struct CQueue;
  CQueue* skm_pQueue;
};

}  // namespace DrovaneEngine
