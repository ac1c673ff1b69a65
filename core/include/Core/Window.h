// The window and mouse calls of the graphics and input layers, over a headless stand-in:
// windows without a screen, a stored cursor, and input events that tests inject. A window
// system (the X display's, installed by the platform layer) can give a window a real one.
#pragma once

#include "Core/Math.h"
#include "Core/String.h"

namespace DrovaneEngine {

// A window: client rectangle, title and visibility. Only the wnd* functions make and delete
// windows.
class CWindow {
 public:
  CTRect wnd_rectClient = {0, 0, 0, 0};  // in pixels
  CString wnd_strTitle;
  BOOL wnd_bVisible = TRUE;
  INDEX wnd_iStyle = 0;  // as given to wndCreateWindow; 0 for the workbench

  void* wnd_pvNative = nullptr;      // the window system's record; null while headless
  ULONG wnd_ulNativeWindow = 0;      // the system window's id; 0 while there is none
  BOOL wnd_bCloseRequested = FALSE;  // the user asked the system window to close

  void SetTitle(const char* strTitle);
  const char* GetTitle() const { return wnd_strTitle.c_str(); }
  void Show(BOOL bVisible);
  BOOL IsVisible() const { return wnd_bVisible; }
  // The system's handle of the window (its id as a pointer); null while it has none.
  void* GetNativeHandle() const { return reinterpret_cast<void*>(uintptr_t(wnd_ulNativeWindow)); }
};

// A window system: what gives windows a system window. Every entry may be called only after
// wndSetWindowSystem installed the record; a window system keeps the CWindow's fields current
// (the client rectangle when the user resizes, the close request).
struct CWindowSystem {
  // Makes the system window of a window (its rectangle, title and visibility as they are);
  // FALSE when there is no display.
  BOOL (*ws_pfnRealize)(CWindow* pwnd);
  void (*ws_pfnRelease)(CWindow* pwnd);  // deletes the system window, if any
  void (*ws_pfnUpdate)(CWindow* pwnd);   // the rectangle, title or visibility changed
  // Covers the window's monitor (TRUE) or gives the window its rectangle back (FALSE).
  BOOL (*ws_pfnSetFullScreen)(CWindow* pwnd, BOOL bFullScreen);
  // Shows 32-bit pixels (0xAARRGGBB, rows from the top, slStride pixels a row) in the window.
  BOOL (*ws_pfnPresent)(CWindow* pwnd, const ULONG* pulPixels, SLONG slWidth, SLONG slHeight, SLONG slStride);
  void (*ws_pfnPump)();           // reads what the system sent the windows
  void* (*ws_pfnGetNativeDisplay)();  // the system's display connection; null without one
};
// Installs a window system (not owned; null goes back to headless windows). Returns the old one.
const CWindowSystem* wndSetWindowSystem(const CWindowSystem* pws);
// Gives a live window its system window: TRUE when it has one (made now or before).
BOOL wndRealizeWindow(CWindow* pwnd);
// Deletes the system window of a live window; the window itself stays.
void wndReleaseNativeWindow(CWindow* pwnd);
// Covers the monitor with a realized window, or gives it its rectangle back; FALSE without a
// system window or when the system refuses.
BOOL wndSetFullScreen(CWindow* pwnd, BOOL bFullScreen);
// Shows pixels in a realized window; FALSE without a system window.
BOOL wndPresentPixels(CWindow* pwnd, const ULONG* pulPixels, SLONG slWidth, SLONG slHeight, SLONG slStride);
// The window system's display connection (an X Display*); null while headless.
void* wndGetNativeDisplay();
// TRUE once the user asked the window to close (the system's close button); the request stays
// until wndClearCloseRequest.
BOOL wndIsCloseRequested(const CWindow* pwnd);
void wndClearCloseRequest(CWindow* pwnd);

// The main window: null until wndCreateWorkbench().
CWindow* wndGetWorkbench();
// Makes the main window with a 1024 x 768 client area, or returns the one there is. The
// window service calls it when it starts.
CWindow* wndCreateWorkbench();
// Deletes the main window; the window service calls it when it stops.
void wndDestroyWorkbench();

// A further window (style 3 is the progress window of the texture start-up).
CWindow* wndCreateWindow(const CTRect& rectClient, INDEX iStyle);
// Deletes a window made by wndCreateWindow or the workbench. Null is ignored; a pointer that
// is no live window is a guard breach.
void wndDeleteWindow(CWindow* pwnd);

// {left, top, right, bottom}; all 0 for null or for a pointer that is no live window.
CTRect wndGetWindowClientRect(const CWindow* pwnd);
void wndSetClientRect(CWindow* pwnd, const CTRect& rectClient);

// The stored cursor position. While a clip is set, positions are clamped into it.
void wndGetCursorPos(PIX& x, PIX& y);
void wndSetCursorPos(PIX x, PIX y);

void wndShowCursor();
void wndHideCursor();
BOOL wndIsCursorVisible();
// Keeps later cursor positions in left <= x < right, top <= y < bottom (a rectangle with
// no area keeps them at its left and top edges). The current position is clamped at once.
void wndClipCursor(const CTRect& rectClip);
void wndUnclipCursor();
// TRUE and the rectangle while a clip is set.
BOOL wndGetCursorClip(CTRect& rectClip);
void wndCaptureMouse(CWindow* pwnd);
void wndReleaseMouse();
CWindow* wndGetMouseCapture();  // null when the mouse is not captured

// Delivery of mouse and keyboard events to the listeners; both are on at start.
void wndEnableMouseEvents();
void wndDisableMouseEvents();
void wndEnableKeyboardEvents();
void wndDisableKeyboardEvents();
BOOL wndAreMouseEventsEnabled();
BOOL wndAreKeyboardEventsEnabled();

// An input event as a window delivers it.
struct CWindowEvent {
  enum Kind : INDEX {
    WEK_KEYDOWN,
    WEK_KEYUP,
    WEK_BUTTONDOWN,
    WEK_BUTTONUP,
    WEK_DOUBLECLICK,
    WEK_WHEEL,
    WEK_MOUSEMOVE,
  };
  Kind we_eKind = WEK_MOUSEMOVE;
  INDEX we_iScanCode = 0;     // keys: the keyboard's scan code
  BOOL we_bExtended = FALSE;  // keys: the extended-key flag
  INDEX we_iButton = 0;       // buttons: 0 left, 1 right, 2 middle, 3 and 4 the side buttons
  INDEX we_iWheelDelta = 0;   // wheel: 120 per notch, positive away from the user
  PIX we_pixX = 0;            // mouse events: the cursor position
  PIX we_pixY = 0;

  BOOL IsKeyboardEvent() const { return we_eKind == WEK_KEYDOWN || we_eKind == WEK_KEYUP; }
};

typedef void (*WindowEventListener)(void* pUser, const CWindowEvent& we);
// Listeners get the pumped events in the order they were added. Adding a listener twice
// with the same user pointer has no further effect.
void wndAddEventListener(WindowEventListener pfn, void* pUser);
void wndRemEventListener(WindowEventListener pfn, void* pUser);

// Queues an event; safe from any thread.
void wndInjectEvent(const CWindowEvent& we);
// Reads what the window system sent (resizes, close requests), then delivers the queued events
// in order on the calling (engine) thread. A mouse move sets
// the cursor position (through the clip) also while mouse events are off; a disabled kind
// is then dropped. Events queued by a listener wait for the next pump.
void wndPumpMessages();

// The opaque value that stands for the process's executable module; never null.
void* corGetProcessHandle();

}  // namespace DrovaneEngine
