// The headless window stand-in: window records, the stored cursor state and the event queue.
#include "Core/Window.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "Core/Console.h"
#include "Core/Reset.h"

namespace DrovaneEngine {

namespace {

// Engine-thread state.
std::vector<CWindow*> _apwndWindows;  // owned; every live window, the workbench included
CWindow* _pwndWorkbench = nullptr;    // one of _apwndWindows, or null
PIX _pixCursorX = 0;
PIX _pixCursorY = 0;
BOOL _bCursorVisible = TRUE;
BOOL _bCursorClipped = FALSE;
CTRect _rectClip = {0, 0, 0, 0};
// Null or a live window: RemoveWindow clears it before the window is deleted.
CWindow* _pwndCapture = nullptr;
BOOL _bMouseEvents = TRUE;
BOOL _bKeyboardEvents = TRUE;

// The function and user pointer together identify a listener, so one function may be registered
// several times with different user pointers.
struct CListener {
  WindowEventListener li_pfn;
  void* li_pUser;
};
std::vector<CListener> _aliListeners;
const CWindowSystem* _pwsSystem = nullptr;  // not owned; null: headless windows

bool IsListening(const CListener& li) {
  for (const CListener& liOther : _aliListeners) {
    if (liOther.li_pfn == li.li_pfn && liOther.li_pUser == li.li_pUser) {
      return true;
    }
  }
  return false;
}

// The queue is filled from any thread.
std::mutex& QueueMutex() {
  static std::mutex* pmx = new std::mutex;  // leaked: used at exit too
  return *pmx;
}
std::deque<CWindowEvent> _aweQueue;  // guarded by QueueMutex()

// Only compares addresses and never reads through pwnd, so a pointer to an already deleted window
// can be tested. A newer window that reuses the address passes as live.
bool IsLiveWindow(const CWindow* pwnd) {
  return pwnd != nullptr &&
         std::find(_apwndWindows.begin(), _apwndWindows.end(), pwnd) != _apwndWindows.end();
}

// With a range of 10 to 20, 25 becomes 19 and 3 becomes 10. With an empty range of 10 to 10, the
// first test gives 9 and the second restores 10, so the order of the tests matters.
PIX ClampCoord(PIX pix, PIX pixMin, PIX pixEnd) {
  // pixEnd is exclusive; with no room left the position stays at the minimum.
  if (pix >= pixEnd) {
    pix = pixEnd - 1;
  }
  if (pix < pixMin) {
    pix = pixMin;
  }
  return pix;
}

void StoreCursor(PIX x, PIX y) {
  if (_bCursorClipped) {
    x = ClampCoord(x, _rectClip.left, _rectClip.right);
    y = ClampCoord(y, _rectClip.top, _rectClip.bottom);
  }
  _pixCursorX = x;
  _pixCursorY = y;
}

// The window must be in _apwndWindows, because the result of the find is erased unchecked. The
// native part is released first, while the record is still intact, and the capture and workbench
// pointers are cleared before the delete so neither dangles.
void RemoveWindow(CWindow* pwnd) {
  if (_pwsSystem != nullptr && pwnd->wnd_pvNative != nullptr) {
    _pwsSystem->ws_pfnRelease(pwnd);
  }
  _apwndWindows.erase(std::find(_apwndWindows.begin(), _apwndWindows.end(), pwnd));
  if (_pwndCapture == pwnd) {
    _pwndCapture = nullptr;
  }
  if (_pwndWorkbench == pwnd) {
    _pwndWorkbench = nullptr;
  }
  delete pwnd;
}

void ResetWindows() {
  // Each call erases the window it is given, so the loop ends. The window system stays installed,
  // and its native windows are released on the way.
  while (!_apwndWindows.empty()) {
    RemoveWindow(_apwndWindows.back());
  }
  _pixCursorX = 0;
  _pixCursorY = 0;
  _bCursorVisible = TRUE;
  _bCursorClipped = FALSE;
  _rectClip = CTRect{0, 0, 0, 0};
  _pwndCapture = nullptr;
  _bMouseEvents = TRUE;
  _bKeyboardEvents = TRUE;
  _aliListeners.clear();
  std::lock_guard<std::mutex> lock(QueueMutex());
  _aweQueue.clear();
}
CResetHook _rhWindows(&ResetWindows);

// Deletes the windows that are left when the library unloads.
struct CWindowsExitGuard {
  // Runs before _apwndWindows is destroyed, since statics of one file are destroyed in reverse
  // order of construction. It deletes the records directly and makes no call into the window
  // system.
  ~CWindowsExitGuard() {
    for (CWindow* pwnd : _apwndWindows) {
      delete pwnd;
    }
    _apwndWindows.clear();
    _pwndWorkbench = nullptr;
    _pwndCapture = nullptr;
  }
} _wegExit;

}  // namespace

CWindow* wndGetWorkbench() { return _pwndWorkbench; }

CWindow* wndCreateWorkbench() {
  if (_pwndWorkbench == nullptr) {
    _pwndWorkbench = wndCreateWindow(CTRect{0, 0, 1024, 768}, 0);
  }
  return _pwndWorkbench;
}

void wndDestroyWorkbench() {
  if (_pwndWorkbench != nullptr) {
    RemoveWindow(_pwndWorkbench);
  }
}

// Creates the record only; the window system is first asked for a native window in
// wndRealizeWindow. The list owns the result, so it must be freed through wndDeleteWindow and not
// by a plain delete.
CWindow* wndCreateWindow(const CTRect& rectClient, INDEX iStyle) {
  CWindow* pwnd = new CWindow;
  pwnd->wnd_rectClient = rectClient;
  pwnd->wnd_iStyle = iStyle;
  _apwndWindows.push_back(pwnd);
  return pwnd;
}

void wndDeleteWindow(CWindow* pwnd) {
  if (pwnd == nullptr) {
    return;
  }
  if (!IsLiveWindow(pwnd)) {
    corLogGuardBreach();
    return;
  }
  RemoveWindow(pwnd);
}

CTRect wndGetWindowClientRect(const CWindow* pwnd) {
  if (!IsLiveWindow(pwnd)) {
    return CTRect{0, 0, 0, 0};
  }
  return pwnd->wnd_rectClient;
}

void wndSetClientRect(CWindow* pwnd, const CTRect& rectClient) {
  if (!IsLiveWindow(pwnd)) {
    corLogGuardBreach();
    return;
  }
  pwnd->wnd_rectClient = rectClient;
  // The new rectangle is already stored, so the window system can read it from the record; a
  // window without a native part just keeps the value.
  if (_pwsSystem != nullptr && pwnd->wnd_pvNative != nullptr) {
    _pwsSystem->ws_pfnUpdate(pwnd);
  }
}

void CWindow::SetTitle(const char* strTitle) {
  wnd_strTitle = strTitle;
  if (_pwsSystem != nullptr && wnd_pvNative != nullptr) {
    _pwsSystem->ws_pfnUpdate(this);
  }
}

void CWindow::Show(BOOL bVisible) {
  wnd_bVisible = bVisible;
  if (_pwsSystem != nullptr && wnd_pvNative != nullptr) {
    _pwsSystem->ws_pfnUpdate(this);
  }
}

// Passing the current system again releases nothing. The old system is returned so that a caller
// can put it back later.
const CWindowSystem* wndSetWindowSystem(const CWindowSystem* pws) {
  const CWindowSystem* pwsOld = _pwsSystem;
  // The old system's windows go first: the new one knows nothing of them.
  if (pwsOld != nullptr && pwsOld != pws) {
    for (CWindow* pwnd : _apwndWindows) {
      if (pwnd->wnd_pvNative != nullptr) pwsOld->ws_pfnRelease(pwnd);
    }
  }
  _pwsSystem = pws;
  return pwsOld;
}

BOOL wndRealizeWindow(CWindow* pwnd) {
  if (!IsLiveWindow(pwnd)) {
    corLogGuardBreach();
    return FALSE;
  }
  if (_pwsSystem == nullptr) {
    return FALSE;
  }
  // A window that already has a native part counts as success without a second call to the window
  // system.
  return pwnd->wnd_pvNative != nullptr || _pwsSystem->ws_pfnRealize(pwnd);
}

void wndReleaseNativeWindow(CWindow* pwnd) {
  if (IsLiveWindow(pwnd) && _pwsSystem != nullptr && pwnd->wnd_pvNative != nullptr) {
    _pwsSystem->ws_pfnRelease(pwnd);
  }
}

BOOL wndSetFullScreen(CWindow* pwnd, BOOL bFullScreen) {
  if (!IsLiveWindow(pwnd) || _pwsSystem == nullptr || pwnd->wnd_pvNative == nullptr) {
    return FALSE;
  }
  return _pwsSystem->ws_pfnSetFullScreen(pwnd, bFullScreen);
}

BOOL wndPresentPixels(CWindow* pwnd, const ULONG* pulPixels, SLONG slWidth, SLONG slHeight, SLONG slStride) {
  if (!IsLiveWindow(pwnd) || _pwsSystem == nullptr || pwnd->wnd_pvNative == nullptr || pulPixels == nullptr) {
    return FALSE;
  }
  return _pwsSystem->ws_pfnPresent(pwnd, pulPixels, slWidth, slHeight, slStride);
}

void* wndGetNativeDisplay() { return _pwsSystem != nullptr ? _pwsSystem->ws_pfnGetNativeDisplay() : nullptr; }

BOOL wndIsCloseRequested(const CWindow* pwnd) { return IsLiveWindow(pwnd) && pwnd->wnd_bCloseRequested; }

void wndClearCloseRequest(CWindow* pwnd) {
  if (IsLiveWindow(pwnd)) {
    pwnd->wnd_bCloseRequested = FALSE;
  }
}

void wndGetCursorPos(PIX& x, PIX& y) {
  x = _pixCursorX;
  y = _pixCursorY;
}

void wndSetCursorPos(PIX x, PIX y) { StoreCursor(x, y); }

void wndShowCursor() { _bCursorVisible = TRUE; }

void wndHideCursor() { _bCursorVisible = FALSE; }

BOOL wndIsCursorVisible() { return _bCursorVisible; }

// Takes effect at once: with the cursor at (0, 0), a clip from (100, 50) to (300, 200) moves it to
// (100, 50).
void wndClipCursor(const CTRect& rectClip) {
  _bCursorClipped = TRUE;
  _rectClip = rectClip;
  StoreCursor(_pixCursorX, _pixCursorY);
}

void wndUnclipCursor() { _bCursorClipped = FALSE; }

// The output rectangle is left untouched when no clip is active, so check the result before using
// it.
BOOL wndGetCursorClip(CTRect& rectClip) {
  if (_bCursorClipped) {
    rectClip = _rectClip;
  }
  return _bCursorClipped;
}

// Null is accepted and ends the capture, as wndReleaseMouse does.
void wndCaptureMouse(CWindow* pwnd) {
  if (pwnd != nullptr && !IsLiveWindow(pwnd)) {
    corLogGuardBreach();
    return;
  }
  _pwndCapture = pwnd;
}

void wndReleaseMouse() { _pwndCapture = nullptr; }

CWindow* wndGetMouseCapture() { return _pwndCapture; }

void wndEnableMouseEvents() { _bMouseEvents = TRUE; }

void wndDisableMouseEvents() { _bMouseEvents = FALSE; }

void wndEnableKeyboardEvents() { _bKeyboardEvents = TRUE; }

void wndDisableKeyboardEvents() { _bKeyboardEvents = FALSE; }

BOOL wndAreMouseEventsEnabled() { return _bMouseEvents; }

BOOL wndAreKeyboardEventsEnabled() { return _bKeyboardEvents; }

// A pair that is already registered is not added again, so a single removal is enough however
// often it was added.
void wndAddEventListener(WindowEventListener pfn, void* pUser) {
  if (pfn == nullptr) {
    return;
  }
  for (const CListener& li : _aliListeners) {
    if (li.li_pfn == pfn && li.li_pUser == pUser) {
      return;
    }
  }
  _aliListeners.push_back(CListener{pfn, pUser});
}

void wndRemEventListener(WindowEventListener pfn, void* pUser) {
  for (size_t i = 0; i < _aliListeners.size(); i++) {
    if (_aliListeners[i].li_pfn == pfn && _aliListeners[i].li_pUser == pUser) {
      _aliListeners.erase(_aliListeners.begin() + i);
      return;
    }
  }
}

void wndInjectEvent(const CWindowEvent& we) {
  std::lock_guard<std::mutex> lock(QueueMutex());
  _aweQueue.push_back(we);
}

void wndPumpMessages() {
  if (_pwsSystem != nullptr) {
    // Comes before the queue is taken, so events the window system queues here are delivered by
    // this same call.
    _pwsSystem->ws_pfnPump();
  }
  std::deque<CWindowEvent> aweEvents;
  {
    std::lock_guard<std::mutex> lock(QueueMutex());
    // Taking the whole queue keeps the lock short. Listeners run without it and may call
    // wndInjectEvent, which would otherwise deadlock; what they add waits for the next pump.
    aweEvents.swap(_aweQueue);
  }
  for (const CWindowEvent& we : aweEvents) {
    // Done before the enabled check, so the stored cursor follows mouse moves even while mouse
    // events are disabled.
    if (we.we_eKind == CWindowEvent::WEK_MOUSEMOVE) {
      StoreCursor(we.we_pixX, we.we_pixY);
    }
    // Every event that is not a keyboard event obeys the mouse switch. The switches are read per
    // event, so a listener that changes one affects the rest of this batch.
    const BOOL bEnabled = we.IsKeyboardEvent() ? _bKeyboardEvents : _bMouseEvents;
    if (!bEnabled) {
      continue;
    }
    // A copy, so that a listener may add or remove listeners while it is called; one that
    // was removed meanwhile is skipped, since its object may be gone.
    const std::vector<CListener> aliListeners = _aliListeners;
    for (const CListener& li : aliListeners) {
      // Looks in the current list, not the copy. A listener added during this event is absent from
      // the copy and first hears the next one.
      if (IsListening(li)) {
        li.li_pfn(li.li_pUser, we);
      }
    }
  }
}

void* corGetProcessHandle() {
  static char _chProcess = 0;  // its address is the handle
  return &_chProcess;
}

}  // namespace DrovaneEngine
