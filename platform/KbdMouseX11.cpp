// The keyboard and mouse source on an X display: XInput2 raw events of every master device on
// the root window (keys by X key code, buttons), the pointer through XQueryPointer and
// XWarpPointer, capture through a pointer grab with a blank cursor. While the engine has a
// window on the display (the workbench), only input that goes to it counts, and capture keeps
// the pointer in it.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

#include "Core/Window.h"
#include "platform/KbdMouse.h"

namespace DrovaneEngine {

namespace {

class CX11KbdMouse : public CPlatformKbdMouseSource {
 public:
  CX11KbdMouse(Display* pdpy, int iOpcode) : xkm_pdpy(pdpy), xkm_iOpcode(iOpcode) {
    xkm_wndRoot = DefaultRootWindow(pdpy);
    memset(xkm_abKeyDown, 0, sizeof(xkm_abKeyDown));
  }
  ~CX11KbdMouse() override {
    if (xkm_bGrabbed) XUngrabPointer(xkm_pdpy, CurrentTime);
    if (xkm_curBlank != None) XFreeCursor(xkm_pdpy, xkm_curBlank);
    XCloseDisplay(xkm_pdpy);
  }

  void Pump(CPlatformKbdMouseHandler& h) override {
    // One round trip, so that every event the server made before this poll is here.
    XSync(xkm_pdpy, False);
    int iFocus = -1;  // -1 not asked yet, 0 another window has the input, 1 ours (or no window)
    while (XPending(xkm_pdpy) > 0) {
      XEvent ev;
      XNextEvent(xkm_pdpy, &ev);
      XGenericEventCookie* pcookie = &ev.xcookie;
      if (pcookie->type != GenericEvent || pcookie->extension != xkm_iOpcode) continue;
      if (!XGetEventData(xkm_pdpy, pcookie)) continue;
      const XIRawEvent* pre = static_cast<const XIRawEvent*>(pcookie->data);
      // A press while another window has the input is not ours; a release always counts, so
      // that a key held while the input moves away does not stay down.
      const bool bPress = pcookie->evtype == XI_RawKeyPress || pcookie->evtype == XI_RawButtonPress;
      if (bPress && iFocus < 0) iFocus = EngineHasInput() ? 1 : 0;
      if (!bPress || iFocus != 0) OnRawEvent(h, pcookie->evtype, pre->detail);
      XFreeEventData(xkm_pdpy, pcookie);
    }
  }

  void GetCursorPos(PIX& x, PIX& y) override {
    Window wndRoot, wndChild;
    int xRoot = 0, yRoot = 0, xWin, yWin;
    unsigned int uMask;
    if (XQueryPointer(xkm_pdpy, xkm_wndRoot, &wndRoot, &wndChild, &xRoot, &yRoot, &xWin, &yWin, &uMask)) {
      x = xRoot;
      y = yRoot;
    }
  }

  void SetCursorPos(PIX x, PIX y) override {
    XWarpPointer(xkm_pdpy, None, xkm_wndRoot, 0, 0, 0, 0, x, y);
    XSync(xkm_pdpy, False);
  }

  void Capture(const CTRect&) override {
    // The grab confines the pointer to the engine's window, or to the root window (the screen)
    // while it has none.
    const Window wndConfine = EngineWindow() != 0 ? EngineWindow() : xkm_wndRoot;
    if (xkm_curBlank == None) {
      static const char acEmpty[1] = {0};
      Pixmap pm = XCreateBitmapFromData(xkm_pdpy, xkm_wndRoot, acEmpty, 1, 1);
      XColor col;
      memset(&col, 0, sizeof(col));
      xkm_curBlank = XCreatePixmapCursor(xkm_pdpy, pm, pm, &col, &col, 0, 0);
      XFreePixmap(xkm_pdpy, pm);
    }
    xkm_bGrabbed =
        XGrabPointer(xkm_pdpy, xkm_wndRoot, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, wndConfine, xkm_curBlank, CurrentTime) == GrabSuccess;
    XSync(xkm_pdpy, False);
  }

  void Release() override {
    if (xkm_bGrabbed) XUngrabPointer(xkm_pdpy, CurrentTime);
    xkm_bGrabbed = false;
    XSync(xkm_pdpy, False);
  }

  CTRect GetClientRect() override {
    if (EngineWindow() != 0) return wndGetWindowClientRect(wndGetWorkbench());
    const int iScreen = DefaultScreen(xkm_pdpy);
    return CTRect{0, 0, PIX(DisplayWidth(xkm_pdpy, iScreen)), PIX(DisplayHeight(xkm_pdpy, iScreen))};
  }

 private:
  // The engine's system window on this display; 0 while it has none.
  static Window EngineWindow() {
    const CWindow* pwnd = wndGetWorkbench();
    return pwnd != nullptr ? Window(pwnd->wnd_ulNativeWindow) : 0;
  }
  // TRUE while the engine has no window, or its window has the keyboard focus (or, when the
  // focus follows the pointer, the pointer).
  bool EngineHasInput() {
    const Window wndEngine = EngineWindow();
    if (wndEngine == 0) return true;
    Window wndFocus = 0;
    int iRevert = 0;
    XGetInputFocus(xkm_pdpy, &wndFocus, &iRevert);
    if (wndFocus == wndEngine) return true;
    if (wndFocus != PointerRoot) return false;
    Window wndRoot, wndChild = 0;
    int xRoot, yRoot, xWin, yWin;
    unsigned int uMask;
    XQueryPointer(xkm_pdpy, xkm_wndRoot, &wndRoot, &wndChild, &xRoot, &yRoot, &xWin, &yWin, &uMask);
    return wndChild == wndEngine;
  }

  void OnRawEvent(CPlatformKbdMouseHandler& h, int iType, int iDetail) {
    switch (iType) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease: {
        if (iDetail < 0 || iDetail >= 256) return;
        const bool bDown = iType == XI_RawKeyPress;
        // A press of a key already down is auto-repeat: the device sees one press per hold.
        if (xkm_abKeyDown[iDetail] == bDown) return;
        xkm_abKeyDown[iDetail] = bDown;
        INDEX iScan;
        BOOL bExtended;
        if (!plfX11KeyCodeToScanCode(iDetail, iScan, bExtended)) return;
        if (bDown) {
          h.OnKeyDown(iScan, bExtended);
        } else {
          h.OnKeyUp(iScan, bExtended);
        }
        return;
      }
      case XI_RawButtonPress:
      case XI_RawButtonRelease: {
        const bool bDown = iType == XI_RawButtonPress;
        // X buttons 1, 2, 3 are left, middle, right; 4 and 5 the wheel; 8 and 9 the side buttons.
        static const INDEX aiButton[10] = {-1, 0, 2, 1, -1, -1, -1, -1, 3, 4};
        if (iDetail == 4 || iDetail == 5) {
          if (bDown) h.OnWheel(iDetail == 4 ? 120 : -120);
          return;
        }
        if (iDetail < 0 || iDetail >= 10 || aiButton[iDetail] < 0) return;
        h.OnMouseButton(aiButton[iDetail], bDown ? PBA_PRESS : PBA_RELEASE);
        return;
      }
      default:
        return;
    }
  }

  Display* xkm_pdpy;
  int xkm_iOpcode;  // XInput's major opcode
  Window xkm_wndRoot;
  Cursor xkm_curBlank = None;
  bool xkm_bGrabbed = false;
  bool xkm_abKeyDown[256];  // by X key code
};

}  // namespace

CPlatformKbdMouseSource* plfOpenX11KbdMouseSource(const char* strDisplay) {
  Display* pdpy = XOpenDisplay(strDisplay);
  if (pdpy == nullptr) return nullptr;
  int iOpcode, iEvent, iError;
  int iMajor = 2, iMinor = 0;
  if (!XQueryExtension(pdpy, "XInputExtension", &iOpcode, &iEvent, &iError) ||
      XIQueryVersion(pdpy, &iMajor, &iMinor) != Success) {
    XCloseDisplay(pdpy);
    return nullptr;
  }
  Bool bSupported = False;
  XkbSetDetectableAutoRepeat(pdpy, True, &bSupported);
  unsigned char aubMask[XIMaskLen(XI_LASTEVENT)];
  memset(aubMask, 0, sizeof(aubMask));
  XISetMask(aubMask, XI_RawKeyPress);
  XISetMask(aubMask, XI_RawKeyRelease);
  XISetMask(aubMask, XI_RawButtonPress);
  XISetMask(aubMask, XI_RawButtonRelease);
  XIEventMask em;
  em.deviceid = XIAllMasterDevices;
  em.mask_len = sizeof(aubMask);
  em.mask = aubMask;
  XISelectEvents(pdpy, DefaultRootWindow(pdpy), &em, 1);
  XSync(pdpy, False);
  return new CX11KbdMouse(pdpy, iOpcode);
}

}  // namespace DrovaneEngine
