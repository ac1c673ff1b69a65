// Windows on the X display (Xlib), their presents (MIT-SHM where the server offers it), and the
// display's modes, monitors and gamma ramp (XRandR).
#include "platform/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "Core/Window.h"
#include "platform/Display.h"

namespace DrovaneEngine {

namespace {

Display* _pdpy = nullptr;
bool _bTriedOpen = false;  // an open failed; not tried again until the connection is reset
bool _bShm = false;        // the server offers MIT-SHM and it works with this client
int _iShmCompletion = 0;
Atom _atomProtocols = None, _atomDelete = None, _atomState = None, _atomFullScreen = None;
Atom _atomNetName = None, _atomUTF8 = None;

// What a window system keeps per window.
struct CX11Window {
  CWindow* xw_pwnd = nullptr;
  Window xw_wnd = 0;
  GC xw_gc = nullptr;
  // The present image: shared memory when the server offers it, else our own buffer.
  XImage* xw_pimg = nullptr;
  XShmSegmentInfo xw_shm = {};
  bool xw_bShmAttached = false;
  SLONG xw_slImageWidth = 0, xw_slImageHeight = 0;
  bool xw_bFullScreen = false;
  CTRect xw_rectWindowed = {0, 0, 0, 0};  // the rectangle full screen gives back
  bool xw_bMapped = false;
};
std::vector<CX11Window*> _apxwWindows;  // owned

int _iLastXError = 0;
int OnXError(Display*, XErrorEvent* pev) {
  _iLastXError = pev->error_code;
  return 0;
}
// The server's errors of the calls in between, instead of Xlib's default (which ends the process).
struct CTrapErrors {
  int (*te_pfnOld)(Display*, XErrorEvent*);
  CTrapErrors() {
    XSync(_pdpy, False);
    _iLastXError = 0;
    te_pfnOld = XSetErrorHandler(&OnXError);
  }
  int End() {
    XSync(_pdpy, False);
    XSetErrorHandler(te_pfnOld);
    te_pfnOld = nullptr;
    return _iLastXError;
  }
  ~CTrapErrors() {
    if (te_pfnOld != nullptr) End();
  }
};

bool OpenDisplay() {
  if (_pdpy != nullptr) return true;
  if (_bTriedOpen) return false;
  _bTriedOpen = true;
  const char* strDisplay = getenv("DISPLAY");
  if (strDisplay == nullptr || strDisplay[0] == 0) return false;
  _pdpy = XOpenDisplay(strDisplay);
  if (_pdpy == nullptr) {
    conWarningF("Cannot open the X display %1: the engine stays headless.\n", strArg(strDisplay, "q"));
    return false;
  }
  _atomProtocols = XInternAtom(_pdpy, "WM_PROTOCOLS", False);
  _atomDelete = XInternAtom(_pdpy, "WM_DELETE_WINDOW", False);
  _atomState = XInternAtom(_pdpy, "_NET_WM_STATE", False);
  _atomFullScreen = XInternAtom(_pdpy, "_NET_WM_STATE_FULLSCREEN", False);
  _atomNetName = XInternAtom(_pdpy, "_NET_WM_NAME", False);
  _atomUTF8 = XInternAtom(_pdpy, "UTF8_STRING", False);
  int iMajor = 0, iMinor = 0;
  Bool bPixmaps = False;
  // A server on another machine offers the extension but cannot see our memory: the attach
  // below fails then, and presents copy through the connection.
  _bShm = XShmQueryVersion(_pdpy, &iMajor, &iMinor, &bPixmaps) != 0;
  _iShmCompletion = _bShm ? XShmGetEventBase(_pdpy) + ShmCompletion : 0;
  return true;
}

CX11Window* Record(CWindow* pwnd) { return static_cast<CX11Window*>(pwnd->wnd_pvNative); }

void FreeImage(CX11Window* pxw) {
  if (pxw->xw_pimg == nullptr) return;
  if (pxw->xw_bShmAttached) {
    XShmDetach(_pdpy, &pxw->xw_shm);
    XSync(_pdpy, False);
    pxw->xw_pimg->data = nullptr;
    XDestroyImage(pxw->xw_pimg);
    shmdt(pxw->xw_shm.shmaddr);
    pxw->xw_bShmAttached = false;
  } else {
    // Our own buffer, freed by XDestroyImage with free().
    XDestroyImage(pxw->xw_pimg);
  }
  pxw->xw_pimg = nullptr;
  pxw->xw_slImageWidth = pxw->xw_slImageHeight = 0;
}

// A 32-bit image of the default visual for w x h pixels: shared memory when it attaches.
bool MakeImage(CX11Window* pxw, SLONG w, SLONG h) {
  FreeImage(pxw);
  const int iScreen = DefaultScreen(_pdpy);
  Visual* pvis = DefaultVisual(_pdpy, iScreen);
  const unsigned int uDepth = unsigned(DefaultDepth(_pdpy, iScreen));
  if (_bShm) {
    XImage* pimg = XShmCreateImage(_pdpy, pvis, uDepth, ZPixmap, nullptr, &pxw->xw_shm, unsigned(w), unsigned(h));
    if (pimg != nullptr) {
      const size_t ctBytes = size_t(pimg->bytes_per_line) * size_t(h);
      pxw->xw_shm.shmid = shmget(IPC_PRIVATE, ctBytes, IPC_CREAT | 0600);
      if (pxw->xw_shm.shmid >= 0) {
        pxw->xw_shm.shmaddr = static_cast<char*>(shmat(pxw->xw_shm.shmid, nullptr, 0));
        // Marked for removal at once: it goes when both sides have detached, even after a crash.
        shmctl(pxw->xw_shm.shmid, IPC_RMID, nullptr);
        if (pxw->xw_shm.shmaddr != reinterpret_cast<char*>(-1)) {
          pimg->data = pxw->xw_shm.shmaddr;
          pxw->xw_shm.readOnly = False;
          CTrapErrors te;
          XShmAttach(_pdpy, &pxw->xw_shm);
          if (te.End() == 0) {
            pxw->xw_pimg = pimg;
            pxw->xw_bShmAttached = true;
            pxw->xw_slImageWidth = w;
            pxw->xw_slImageHeight = h;
            return true;
          }
          shmdt(pxw->xw_shm.shmaddr);
        }
      }
      pimg->data = nullptr;
      XDestroyImage(pimg);
    }
    _bShm = false;  // the server cannot share our memory: copy from now on
  }
  XImage* pimg = XCreateImage(_pdpy, pvis, uDepth, ZPixmap, 0, nullptr, unsigned(w), unsigned(h), 32, 0);
  if (pimg == nullptr) return false;
  pimg->data = static_cast<char*>(malloc(size_t(pimg->bytes_per_line) * size_t(h)));
  if (pimg->data == nullptr) {
    XDestroyImage(pimg);
    return false;
  }
  pxw->xw_pimg = pimg;
  pxw->xw_slImageWidth = w;
  pxw->xw_slImageHeight = h;
  return true;
}

void SetTitle(CX11Window* pxw) {
  const char* strTitle = pxw->xw_pwnd->GetTitle();
  XStoreName(_pdpy, pxw->xw_wnd, strTitle);
  XChangeProperty(_pdpy, pxw->xw_wnd, _atomNetName, _atomUTF8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strTitle), int(strlen(strTitle)));
}

SLONG Width(const CTRect& rect) { return std::max(SLONG(rect.right - rect.left), SLONG(1)); }
SLONG Height(const CTRect& rect) { return std::max(SLONG(rect.bottom - rect.top), SLONG(1)); }

void Map(CX11Window* pxw, bool bVisible) {
  if (bVisible && !pxw->xw_bMapped) {
    XMapRaised(_pdpy, pxw->xw_wnd);
    // Wait until it shows, so that the first present is not lost to an unmapped window; a
    // window manager that keeps it hidden longer than two seconds is not waited for.
    auto IsMapNotify = [](Display*, XEvent* pev, XPointer p) -> Bool {
      return pev->type == MapNotify && pev->xmap.window == *reinterpret_cast<Window*>(p);
    };
    XEvent ev;
    for (int i = 0; i < 200; i++) {
      XSync(_pdpy, False);
      if (XCheckIfEvent(_pdpy, &ev, IsMapNotify, reinterpret_cast<XPointer>(&pxw->xw_wnd))) break;
      usleep(10000);
    }
  } else if (!bVisible && pxw->xw_bMapped) {
    XUnmapWindow(_pdpy, pxw->xw_wnd);
  }
  pxw->xw_bMapped = bVisible;
}

BOOL Realize(CWindow* pwnd) {
  if (!OpenDisplay()) return FALSE;
  const CTRect rect = pwnd->wnd_rectClient;
  const int iScreen = DefaultScreen(_pdpy);
  CTrapErrors te;
  const Window wnd = XCreateSimpleWindow(_pdpy, RootWindow(_pdpy, iScreen), int(rect.left), int(rect.top),
                                         unsigned(Width(rect)), unsigned(Height(rect)), 0,
                                         BlackPixel(_pdpy, iScreen), BlackPixel(_pdpy, iScreen));
  if (te.End() != 0 || wnd == 0) {
    conErrorF("Cannot make a window on the X display.\n");
    return FALSE;
  }
  CX11Window* pxw = new CX11Window;
  pxw->xw_pwnd = pwnd;
  pxw->xw_wnd = wnd;
  pxw->xw_gc = XCreateGC(_pdpy, wnd, 0, nullptr);
  // Where the window manager should put it: where the engine asked, not where it likes.
  XSizeHints* psh = XAllocSizeHints();
  psh->flags = PPosition | PSize | USPosition;
  psh->x = int(rect.left);
  psh->y = int(rect.top);
  psh->width = int(Width(rect));
  psh->height = int(Height(rect));
  XSetWMNormalHints(_pdpy, wnd, psh);
  XFree(psh);
  XSetWMProtocols(_pdpy, wnd, &_atomDelete, 1);
  XSelectInput(_pdpy, wnd, StructureNotifyMask | ExposureMask | FocusChangeMask);
  pwnd->wnd_pvNative = pxw;
  pwnd->wnd_ulNativeWindow = ULONG(wnd);
  pwnd->wnd_bCloseRequested = FALSE;
  _apxwWindows.push_back(pxw);
  SetTitle(pxw);
  Map(pxw, pwnd->IsVisible() != 0);
  XSync(_pdpy, False);
  return TRUE;
}

void Release(CWindow* pwnd) {
  CX11Window* pxw = Record(pwnd);
  if (pxw == nullptr) return;
  _apxwWindows.erase(std::find(_apxwWindows.begin(), _apxwWindows.end(), pxw));
  if (_pdpy != nullptr) {
    FreeImage(pxw);
    XFreeGC(_pdpy, pxw->xw_gc);
    XDestroyWindow(_pdpy, pxw->xw_wnd);
    XSync(_pdpy, False);
  }
  delete pxw;
  pwnd->wnd_pvNative = nullptr;
  pwnd->wnd_ulNativeWindow = 0;
}

void Update(CWindow* pwnd) {
  CX11Window* pxw = Record(pwnd);
  if (pxw == nullptr) return;
  const CTRect rect = pwnd->wnd_rectClient;
  XMoveResizeWindow(_pdpy, pxw->xw_wnd, int(rect.left), int(rect.top), unsigned(Width(rect)), unsigned(Height(rect)));
  SetTitle(pxw);
  Map(pxw, pwnd->IsVisible() != 0);
  XSync(_pdpy, False);
}

BOOL SetFullScreen(CWindow* pwnd, BOOL bFullScreen) {
  CX11Window* pxw = Record(pwnd);
  if (pxw == nullptr || bool(bFullScreen) == pxw->xw_bFullScreen) return pxw != nullptr;
  CTRect rectTarget;
  if (bFullScreen) {
    pxw->xw_rectWindowed = pwnd->wnd_rectClient;
    SLONG l, t, r, b;
    const CTRect& rc = pwnd->wnd_rectClient;
    if (!plfGetMonitorRect((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2, l, t, r, b) &&
        !plfGetMonitorRect(0, 0, l, t, r, b)) {
      return FALSE;
    }
    rectTarget = CTRect{PIX(l), PIX(t), PIX(r), PIX(b)};
  } else {
    rectTarget = pxw->xw_rectWindowed;
  }
  if (plfHasWindowManager()) {
    // The window manager's full-screen state: it takes the decorations away and covers the
    // monitor; the ConfigureNotify that follows brings the size.
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = pxw->xw_wnd;
    ev.xclient.message_type = _atomState;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = bFullScreen ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    ev.xclient.data.l[1] = long(_atomFullScreen);
    ev.xclient.data.l[3] = 1;  // a normal application asks
    XSendEvent(_pdpy, DefaultRootWindow(_pdpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }
  // Without a window manager nothing else moves the window: it covers the monitor itself. With
  // one, the request tells the manager what is wanted should it ignore the state.
  pwnd->wnd_rectClient = rectTarget;
  XMoveResizeWindow(_pdpy, pxw->xw_wnd, int(rectTarget.left), int(rectTarget.top), unsigned(Width(rectTarget)),
                    unsigned(Height(rectTarget)));
  if (bFullScreen) XRaiseWindow(_pdpy, pxw->xw_wnd);
  XSync(_pdpy, False);
  pxw->xw_bFullScreen = bFullScreen != 0;
  return TRUE;
}

BOOL Present(CWindow* pwnd, const ULONG* pulPixels, SLONG w, SLONG h, SLONG slStride) {
  CX11Window* pxw = Record(pwnd);
  if (pxw == nullptr || w <= 0 || h <= 0 || slStride < w) return FALSE;
  if ((pxw->xw_slImageWidth != w || pxw->xw_slImageHeight != h) && !MakeImage(pxw, w, h)) return FALSE;
  XImage* pimg = pxw->xw_pimg;
  // 0xAARRGGBB words are the 32-bit pixels of a 24-bit TrueColor visual on a little-endian
  // client; the server swaps bytes itself if it must.
  if (slStride == w && pimg->bytes_per_line == w * 4) {
    memcpy(pimg->data, pulPixels, size_t(w) * size_t(h) * 4);
  } else {
    for (SLONG y = 0; y < h; y++) {
      memcpy(pimg->data + size_t(y) * size_t(pimg->bytes_per_line), pulPixels + size_t(y) * size_t(slStride),
             size_t(w) * 4);
    }
  }
  if (pxw->xw_bShmAttached) {
    XShmPutImage(_pdpy, pxw->xw_wnd, pxw->xw_gc, pimg, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
  } else {
    XPutImage(_pdpy, pxw->xw_wnd, pxw->xw_gc, pimg, 0, 0, 0, 0, unsigned(w), unsigned(h));
  }
  // The server has read the shared image once this returns, so the next frame may overwrite it.
  XSync(_pdpy, False);
  return TRUE;
}

// The window's client rectangle in screen pixels, as the server has it now.
void ReadRect(CX11Window* pxw, int w, int h) {
  int x = 0, y = 0;
  Window wndChild;
  XTranslateCoordinates(_pdpy, pxw->xw_wnd, DefaultRootWindow(_pdpy), 0, 0, &x, &y, &wndChild);
  pxw->xw_pwnd->wnd_rectClient = CTRect{PIX(x), PIX(y), PIX(x + w), PIX(y + h)};
}

CX11Window* FindWindow(Window wnd) {
  for (CX11Window* pxw : _apxwWindows) {
    if (pxw->xw_wnd == wnd) return pxw;
  }
  return nullptr;
}

void Pump() {
  if (_pdpy == nullptr) return;
  while (XPending(_pdpy) > 0) {
    XEvent ev;
    XNextEvent(_pdpy, &ev);
    CX11Window* pxw = FindWindow(ev.xany.window);
    if (pxw == nullptr) continue;
    if (ev.type == ClientMessage && ev.xclient.message_type == _atomProtocols &&
        Atom(ev.xclient.data.l[0]) == _atomDelete) {
      pxw->xw_pwnd->wnd_bCloseRequested = TRUE;
    } else if (ev.type == ConfigureNotify) {
      ReadRect(pxw, ev.xconfigure.width, ev.xconfigure.height);
    }
  }
}

void* GetNativeDisplay() { return OpenDisplay() ? _pdpy : nullptr; }

const CWindowSystem _wsX11 = {&Realize, &Release, &Update, &SetFullScreen, &Present, &Pump, &GetNativeDisplay};

// Installed when the library loads; nothing is opened until a window is realized.
struct CX11Installer {
  CX11Installer() { wndSetWindowSystem(&_wsX11); }
} _xiInstaller;

CResetHook _rhX11(&plfCloseX11Display);

// The first monitor's CRTC and the output that drives it.
struct CRandR {
  XRRScreenResources* rr_psr = nullptr;
  RRCrtc rr_crtc = 0;
  XRRCrtcInfo* rr_pci = nullptr;
  CRandR() {
    int iEvent, iError;
    if (_pdpy == nullptr || !XRRQueryExtension(_pdpy, &iEvent, &iError)) return;
    rr_psr = XRRGetScreenResourcesCurrent(_pdpy, DefaultRootWindow(_pdpy));
    if (rr_psr == nullptr) return;
    const RROutput outPrimary = XRRGetOutputPrimary(_pdpy, DefaultRootWindow(_pdpy));
    for (int i = 0; i < rr_psr->ncrtc && rr_pci == nullptr; i++) {
      XRRCrtcInfo* pci = XRRGetCrtcInfo(_pdpy, rr_psr, rr_psr->crtcs[i]);
      if (pci == nullptr) continue;
      bool bTake = pci->mode != None && pci->noutput > 0;
      if (bTake && outPrimary != None) {
        bTake = std::find(pci->outputs, pci->outputs + pci->noutput, outPrimary) != pci->outputs + pci->noutput ||
                i == rr_psr->ncrtc - 1;
      }
      if (bTake) {
        rr_crtc = rr_psr->crtcs[i];
        rr_pci = pci;
      } else {
        XRRFreeCrtcInfo(pci);
      }
    }
  }
  ~CRandR() {
    if (rr_pci != nullptr) XRRFreeCrtcInfo(rr_pci);
    if (rr_psr != nullptr) XRRFreeScreenResources(rr_psr);
  }
  bool Valid() const { return rr_pci != nullptr; }
  const XRRModeInfo* Mode(RRMode id) const {
    for (int i = 0; i < rr_psr->nmode; i++) {
      if (rr_psr->modes[i].id == id) return &rr_psr->modes[i];
    }
    return nullptr;
  }
  static SLONG Rate(const XRRModeInfo& mi) {
    if (mi.hTotal == 0 || mi.vTotal == 0) return 0;
    return SLONG(std::lround(double(mi.dotClock) / (double(mi.hTotal) * double(mi.vTotal))));
  }
  // The modes the CRTC's first output can show.
  std::vector<RRMode> OutputModes() const {
    std::vector<RRMode> aid;
    XRROutputInfo* poi = XRRGetOutputInfo(_pdpy, rr_psr, rr_pci->outputs[0]);
    if (poi == nullptr) return aid;
    aid.assign(poi->modes, poi->modes + poi->nmode);
    XRRFreeOutputInfo(poi);
    return aid;
  }
};

// The mode the first change replaced, given back by a change to "the stored settings".
RRMode _idOriginalMode = None;
int _iOriginalWidth = 0, _iOriginalHeight = 0;

SLONG X11ChangeDisplaySettings(const CPlatformDisplayMode* pdm, ULONG) {
  CRandR rr;
  if (!rr.Valid()) return PLF_DISP_CHANGE_FAILED;
  RRMode idMode = None;
  int iScreenW = 0, iScreenH = 0;
  if (pdm == nullptr) {
    if (_idOriginalMode == None || _idOriginalMode == rr.rr_pci->mode) return PLF_DISP_CHANGE_SUCCESSFUL;
    idMode = _idOriginalMode;
    iScreenW = _iOriginalWidth;
    iScreenH = _iOriginalHeight;
  } else {
    const SLONG slRate = (pdm->pdm_ulFields & PLF_DM_DISPLAYFREQUENCY) ? SLONG(pdm->pdm_ulDisplayFrequency) : 0;
    for (RRMode id : rr.OutputModes()) {
      const XRRModeInfo* pmi = rr.Mode(id);
      if (pmi == nullptr || pmi->width != pdm->pdm_ulWidth || pmi->height != pdm->pdm_ulHeight) continue;
      if (slRate > 0 && CRandR::Rate(*pmi) != slRate) continue;
      idMode = id;
      break;
    }
    // Only 32 bits a pixel exist here (and 24, which is the same pixels).
    if ((pdm->pdm_ulFields & PLF_DM_BITSPERPEL) && pdm->pdm_ulBitsPerPel != 32 && pdm->pdm_ulBitsPerPel != 24) {
      return PLF_DISP_CHANGE_BADMODE;
    }
    if (idMode == None) return PLF_DISP_CHANGE_BADMODE;
    if (idMode == rr.rr_pci->mode) return PLF_DISP_CHANGE_SUCCESSFUL;
    iScreenW = int(pdm->pdm_ulWidth) + rr.rr_pci->x;
    iScreenH = int(pdm->pdm_ulHeight) + rr.rr_pci->y;
  }
  const int iScreen = DefaultScreen(_pdpy);
  if (_idOriginalMode == None) {
    _idOriginalMode = rr.rr_pci->mode;
    _iOriginalWidth = DisplayWidth(_pdpy, iScreen);
    _iOriginalHeight = DisplayHeight(_pdpy, iScreen);
  }
  CTrapErrors te;
  // A bigger mode needs the screen grown first; a smaller one shrinks it after the switch.
  const bool bGrow = iScreenW > DisplayWidth(_pdpy, iScreen) || iScreenH > DisplayHeight(_pdpy, iScreen);
  const int iMMW = DisplayWidthMM(_pdpy, iScreen), iMMH = DisplayHeightMM(_pdpy, iScreen);
  if (bGrow) {
    XRRSetScreenSize(_pdpy, DefaultRootWindow(_pdpy), std::max(iScreenW, DisplayWidth(_pdpy, iScreen)),
                     std::max(iScreenH, DisplayHeight(_pdpy, iScreen)), iMMW, iMMH);
  }
  const Status st = XRRSetCrtcConfig(_pdpy, rr.rr_psr, rr.rr_crtc, CurrentTime, rr.rr_pci->x, rr.rr_pci->y, idMode,
                                     rr.rr_pci->rotation, rr.rr_pci->outputs, rr.rr_pci->noutput);
  if (st == Success && rr.rr_psr->ncrtc == 1) {
    XRRSetScreenSize(_pdpy, DefaultRootWindow(_pdpy), iScreenW, iScreenH, iMMW, iMMH);
  }
  if (te.End() != 0 || st != Success) return PLF_DISP_CHANGE_FAILED;
  if (pdm == nullptr) _idOriginalMode = None;
  return PLF_DISP_CHANGE_SUCCESSFUL;
}

}  // namespace

void* plfGetX11Display() { return OpenDisplay() ? _pdpy : nullptr; }

void plfCloseX11Display() {
  // Core's windows lose their system windows; they stay as headless windows.
  while (!_apxwWindows.empty()) Release(_apxwWindows.back()->xw_pwnd);
  if (_pdpy != nullptr) {
    if (_idOriginalMode != None) X11ChangeDisplaySettings(nullptr, 0);
    XCloseDisplay(_pdpy);
  }
  _pdpy = nullptr;
  _bTriedOpen = false;
  _bShm = false;
  _idOriginalMode = None;
}

INDEX plfGetDisplayModes(CPlatformMode* apm, INDEX ctMax) {
  if (!OpenDisplay()) return 0;
  CRandR rr;
  if (!rr.Valid()) return 0;
  std::vector<CPlatformMode> apmAll;
  for (RRMode id : rr.OutputModes()) {
    const XRRModeInfo* pmi = rr.Mode(id);
    if (pmi == nullptr) continue;
    CPlatformMode pm;
    pm.pm_slWidth = SLONG(pmi->width);
    pm.pm_slHeight = SLONG(pmi->height);
    pm.pm_slRefreshRate = CRandR::Rate(*pmi);
    const bool bSeen = std::any_of(apmAll.begin(), apmAll.end(), [&](const CPlatformMode& pmOther) {
      return pmOther.pm_slWidth == pm.pm_slWidth && pmOther.pm_slHeight == pm.pm_slHeight &&
             pmOther.pm_slRefreshRate == pm.pm_slRefreshRate;
    });
    if (!bSeen) apmAll.push_back(pm);
  }
  std::stable_sort(apmAll.begin(), apmAll.end(), [](const CPlatformMode& a, const CPlatformMode& b) {
    if (a.pm_slWidth != b.pm_slWidth) return a.pm_slWidth > b.pm_slWidth;
    if (a.pm_slHeight != b.pm_slHeight) return a.pm_slHeight > b.pm_slHeight;
    return a.pm_slRefreshRate > b.pm_slRefreshRate;
  });
  for (INDEX i = 0; i < INDEX(apmAll.size()) && i < ctMax; i++) apm[i] = apmAll[size_t(i)];
  return INDEX(apmAll.size());
}

BOOL plfGetCurrentDisplayMode(CPlatformMode& pm) {
  if (!OpenDisplay()) return FALSE;
  CRandR rr;
  if (!rr.Valid()) {
    const int iScreen = DefaultScreen(_pdpy);
    pm = CPlatformMode{SLONG(DisplayWidth(_pdpy, iScreen)), SLONG(DisplayHeight(_pdpy, iScreen)), 0};
    return TRUE;
  }
  const XRRModeInfo* pmi = rr.Mode(rr.rr_pci->mode);
  pm = CPlatformMode{SLONG(rr.rr_pci->width), SLONG(rr.rr_pci->height), pmi != nullptr ? CRandR::Rate(*pmi) : 0};
  return TRUE;
}

BOOL plfGetMonitorRect(SLONG x, SLONG y, SLONG& slLeft, SLONG& slTop, SLONG& slRight, SLONG& slBottom) {
  if (!OpenDisplay()) return FALSE;
  int ctMonitors = 0;
  XRRMonitorInfo* ami = XRRGetMonitors(_pdpy, DefaultRootWindow(_pdpy), True, &ctMonitors);
  bool bFound = false;
  for (int i = 0; i < ctMonitors && !bFound; i++) {
    const XRRMonitorInfo& mi = ami[i];
    if (x >= mi.x && y >= mi.y && x < mi.x + mi.width && y < mi.y + mi.height) {
      slLeft = mi.x;
      slTop = mi.y;
      slRight = mi.x + mi.width;
      slBottom = mi.y + mi.height;
      bFound = true;
    }
  }
  if (ami != nullptr) XRRFreeMonitors(ami);
  if (!bFound && ctMonitors == 0) {
    // No monitor list: the whole screen is the one monitor.
    const int iScreen = DefaultScreen(_pdpy);
    slLeft = slTop = 0;
    slRight = DisplayWidth(_pdpy, iScreen);
    slBottom = DisplayHeight(_pdpy, iScreen);
    bFound = x >= 0 && y >= 0 && x < slRight && y < slBottom;
  }
  return bFound;
}

BOOL plfSetGammaRamp(const UWORD* auwRamp) {
  if (!OpenDisplay()) return FALSE;
  CRandR rr;
  if (!rr.Valid()) return FALSE;
  const int ctSize = XRRGetCrtcGammaSize(_pdpy, rr.rr_crtc);
  if (ctSize < 2) return FALSE;
  XRRCrtcGamma* pg = XRRAllocGamma(ctSize);
  if (pg == nullptr) return FALSE;
  // Each entry of the server's ramp takes the nearest of our 256.
  for (int i = 0; i < ctSize; i++) {
    const int j = int(std::lround(double(i) * 255.0 / double(ctSize - 1)));
    pg->red[i] = auwRamp[j];
    pg->green[i] = auwRamp[256 + j];
    pg->blue[i] = auwRamp[512 + j];
  }
  CTrapErrors te;
  XRRSetCrtcGamma(_pdpy, rr.rr_crtc, pg);
  bool bSet = te.End() == 0;
  // A server may take the request and keep nothing (Xvfb): only a ramp that reads back is set.
  XRRCrtcGamma* pgBack = bSet ? XRRGetCrtcGamma(_pdpy, rr.rr_crtc) : nullptr;
  bSet = pgBack != nullptr && pgBack->size == ctSize &&
         memcmp(pgBack->red, pg->red, size_t(ctSize) * sizeof(unsigned short)) == 0 &&
         memcmp(pgBack->green, pg->green, size_t(ctSize) * sizeof(unsigned short)) == 0 &&
         memcmp(pgBack->blue, pg->blue, size_t(ctSize) * sizeof(unsigned short)) == 0;
  if (pgBack != nullptr) XRRFreeGamma(pgBack);
  XRRFreeGamma(pg);
  return bSet;
}

BOOL plfGetGammaRamp(UWORD* auwRamp) {
  if (!OpenDisplay()) return FALSE;
  CRandR rr;
  if (!rr.Valid()) return FALSE;
  const int ctSize = XRRGetCrtcGammaSize(_pdpy, rr.rr_crtc);
  if (ctSize < 2) return FALSE;
  XRRCrtcGamma* pg = XRRGetCrtcGamma(_pdpy, rr.rr_crtc);
  if (pg == nullptr) return FALSE;
  for (int i = 0; i < 256; i++) {
    const int j = int(std::lround(double(i) * double(ctSize - 1) / 255.0));
    auwRamp[i] = pg->red[j];
    auwRamp[256 + i] = pg->green[j];
    auwRamp[512 + i] = pg->blue[j];
  }
  XRRFreeGamma(pg);
  return TRUE;
}

BOOL plfHasWindowManager() {
  if (!OpenDisplay()) return FALSE;
  const Atom atomCheck = XInternAtom(_pdpy, "_NET_SUPPORTING_WM_CHECK", True);
  if (atomCheck == None) return FALSE;
  Atom atomType;
  int iFormat;
  unsigned long ctItems, ctAfter;
  unsigned char* pub = nullptr;
  const bool bHas = XGetWindowProperty(_pdpy, DefaultRootWindow(_pdpy), atomCheck, 0, 1, False, XA_WINDOW, &atomType,
                                       &iFormat, &ctItems, &ctAfter, &pub) == Success &&
                    pub != nullptr && ctItems == 1;
  if (pub != nullptr) XFree(pub);
  return bHas;
}

// The display-settings functions of platform/Display.h on the X display.
SLONG plfX11ChangeDisplaySettings(const CPlatformDisplayMode* pdm, ULONG ulFlags) {
  return X11ChangeDisplaySettings(pdm, ulFlags);
}

void plfX11GetDesktopInfo(CPlatformDesktopInfo& pdi) {
  const int iScreen = DefaultScreen(_pdpy);
  int ctFormats = 0;
  XPixmapFormatValues* apf = XListPixmapFormats(_pdpy, &ctFormats);
  pdi.pdi_slPlanes = 1;
  pdi.pdi_slBitsPerPixel = DefaultDepth(_pdpy, iScreen);
  for (int i = 0; i < ctFormats; i++) {
    if (apf[i].depth == DefaultDepth(_pdpy, iScreen)) pdi.pdi_slBitsPerPixel = apf[i].bits_per_pixel;
  }
  if (apf != nullptr) XFree(apf);
  pdi.pdi_slVirtualWidth = DisplayWidth(_pdpy, iScreen);
  pdi.pdi_slVirtualHeight = DisplayHeight(_pdpy, iScreen);
  // The desktop resolution is the primary monitor's, as the screen metrics give it.
  int ctMonitors = 0;
  XRRMonitorInfo* ami = XRRGetMonitors(_pdpy, DefaultRootWindow(_pdpy), True, &ctMonitors);
  pdi.pdi_slMonitors = std::max(ctMonitors, 1);
  pdi.pdi_slScreenWidth = pdi.pdi_slVirtualWidth;
  pdi.pdi_slScreenHeight = pdi.pdi_slVirtualHeight;
  for (int i = 0; i < ctMonitors; i++) {
    if (ami[i].primary || i == 0) {
      pdi.pdi_slScreenWidth = ami[i].width;
      pdi.pdi_slScreenHeight = ami[i].height;
      if (ami[i].primary) break;
    }
  }
  if (ami != nullptr) XRRFreeMonitors(ami);
}

}  // namespace DrovaneEngine
