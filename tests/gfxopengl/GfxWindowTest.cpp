// Both graphics back-ends on an X display (an Xvfb server the tests start on a display number of
// their own): the frame shown in the output window, display modes and their failures, the gamma
// ramp through XRandR, and the host program ended by closing its window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Window.h"
#include "graphics/DrawUtil.h"
#include "graphics/Font.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "graphics/Text.h"
#include "platform/X11Display.h"
#include "tests/gfxopengl/BothBackEndsRoot.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace windowtest {
namespace {

using namespace DrovaneEngine;
namespace fs = std::filesystem;

// An Xvfb server of 1280 x 1024 for the whole program, on a display number taken from the
// process id so that engineers' runs at the same time do not meet; -noreset keeps it from
// restarting (and refusing clients for a moment) each time its last client goes.
class CXvfb {
 public:
  // The constructor runs once, at the first call, so the server starts with the first test that
  // asks for it. The outcome, a failure included, then holds for the rest of the program: a failed
  // start is not tried again.
  static CXvfb& Get() {
    static CXvfb* pxv = new CXvfb;  // stopped at exit by the atexit below
    return *pxv;
  }
  bool Running() const { return xv_pid > 0; }
  const std::string& Name() const { return xv_strName; }
  const std::string& Why() const { return xv_strWhy; }

 private:
  CXvfb() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
      xv_strWhy = "Xvfb is not installed (Debian package xvfb)";
      return;
    }
    // Up to eight display numbers from 100 to 899 are tried, 97 apart. Process 12345 starts at 100
    // + 345 = 445 and goes on to 542. A number whose socket file exists uses up its try.
    for (int iTry = 0; iTry < 8 && xv_pid <= 0; iTry++) {
      const int iDisplay = 100 + int((getpid() + iTry * 97) % 800);
      const std::string strSocket = "/tmp/.X11-unix/X" + std::to_string(iDisplay);
      if (access(strSocket.c_str(), F_OK) == 0) continue;  // someone else's server
      const std::string strName = ":" + std::to_string(iDisplay);
      const pid_t pid = fork();
      // The child leaves through _exit when a step fails, because exit would run the exit handlers
      // it inherited from the test program.
      if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(121);
        // The tests rely on this one screen of 1280 x 1024: the full-screen cases, the list of
        // resolutions and the desktop report all expect its size. A change here has to be made
        // there as well.
        execl("/usr/bin/Xvfb", "Xvfb", strName.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              "-noreset", static_cast<char*>(nullptr));
        _exit(122);
      }
      // Ready when a client gets through.
      for (int i = 0; i < 100; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int iStatus = 0;
        if (waitpid(pid, &iStatus, WNOHANG) == pid) break;  // it did not start (taken display)
        // An opened connection shows that the server answers clients, which the socket file alone
        // would not. The probe closes its connection at once; -noreset keeps the server as it is
        // after that.
        Display* pdpy = XOpenDisplay(strName.c_str());
        if (pdpy != nullptr) {
          XCloseDisplay(pdpy);
          // The process id is stored only once a client got through, so Running() means a server
          // that answers. Setting it also ends the outer loop.
          xv_pid = pid;
          xv_strName = strName;
          break;
        }
      }
      if (xv_pid <= 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    if (xv_pid <= 0) {
      xv_strWhy = "Xvfb did not start";
      return;
    }
    // Registered only for a server that runs. The lambda captures nothing, as atexit takes a plain
    // function pointer, and so it reaches the object through Get(). Waiting after the signal reaps
    // the server before the test program is gone.
    atexit([] {
      CXvfb& xv = Get();
      if (xv.xv_pid > 0) {
        kill(xv.xv_pid, SIGTERM);
        waitpid(xv.xv_pid, nullptr, 0);
        xv.xv_pid = -1;
      }
    });
  }
  pid_t xv_pid = -1;
  std::string xv_strName;
  std::string xv_strWhy;
};

// The pixels of a window as the server shows them, read by a client of its own.
std::vector<ULONG> ReadWindow(const std::string& strDisplay, ULONG ulWindow, SLONG w, SLONG h) {
  // The result holds w * h pixels row by row from the top, pixel (x, y) at y * w + x. It is empty
  // when the display cannot be opened or no image comes back, so callers check its size before
  // they index it. The rectangle has to lie inside the window, or the server answers XGetImage
  // with an error.
  std::vector<ULONG> aul;
  Display* pdpy = XOpenDisplay(strDisplay.c_str());
  if (pdpy == nullptr) return aul;
  XImage* pimg = XGetImage(pdpy, Window(ulWindow), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (pimg != nullptr) {
    aul.resize(size_t(w) * size_t(h));
    for (SLONG y = 0; y < h; y++) {
      // The screen has 24 bits of colour and the top byte carries none. Setting it to 0xFF lets a
      // pixel be compared with opaque constants such as 0xFF000080.
      for (SLONG x = 0; x < w; x++) aul[size_t(y * w + x)] = ULONG(XGetPixel(pimg, x, y)) | 0xFF000000u;
    }
    XDestroyImage(pimg);
  }
  XCloseDisplay(pdpy);
  return aul;
}

// A window's geometry in screen pixels, from another client.
CTRect WindowRect(const std::string& strDisplay, ULONG ulWindow) {
  // Stays all zero when the display cannot be opened or the window's attributes cannot be read.
  CTRect rect{0, 0, 0, 0};
  Display* pdpy = XOpenDisplay(strDisplay.c_str());
  if (pdpy == nullptr) return rect;
  XWindowAttributes wa;
  if (XGetWindowAttributes(pdpy, Window(ulWindow), &wa)) {
    int x = 0, y = 0;
    Window wndChild;
    // The attributes give a position relative to the parent window. Translating the window's own
    // corner (0, 0) to the root gives screen coordinates whatever the parent is. Right and bottom
    // are exclusive: a window 320 wide at x 40 gives left 40 and right 360.
    XTranslateCoordinates(pdpy, Window(ulWindow), DefaultRootWindow(pdpy), 0, 0, &x, &y, &wndChild);
    rect = CTRect{PIX(x), PIX(y), PIX(x + wa.width), PIX(y + wa.height)};
  }
  XCloseDisplay(pdpy);
  return rect;
}

// The host's test card, which both back-ends draw: a checkerboard, a gradient, a fill, a disc
// and "Drovane" in the default font.
void DrawCard(CDrawPort* pdp) {
  // The tests read single pixels of this card: the first checker square at the top left is white,
  // the next one, from x 16, is black, and the bottom right corner keeps the fill 0xFF000080.
  // Changing the layout or the colours breaks those checks.
  const SLONG w = pdp->GetWidth(), h = pdp->GetHeight();
  _gfxDisableBlend();
  _gfxDisableDepthBuffer();
  {
    CCurrentDrawPort cdp(pdp, TRUE);
    gfuClear(0xFF000000);
  }
  {
    // The sub-port is declared before the object that makes it current and is therefore destroyed
    // after it. The braces end each current port before the next one is set.
    CDrawPort dpLeft = pdp->CreateSubDrawPort(Box2l{0, 0, w / 2, h});
    CCurrentDrawPort cdp(&dpLeft, TRUE);
    gfuCheckerboard(16, 0xFFFFFFFF, 0xFF000000);
  }
  {
    CDrawPort dpRight = pdp->CreateSubDrawPort(Box2l{w / 2, h / 2, w, h});
    CCurrentDrawPort cdp(&dpRight, TRUE);
    gfuFill(0xFF000080);
  }
  CCurrentDrawPort cdp(pdp, TRUE);
  gfuGradient3f(Box3f{FLOAT(w / 2), 0.0f, 0.0f, FLOAT(w), FLOAT(h / 2), 0.0f}, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                0xFFFFFFFF);
  // The centre lies at three quarters of the width and height, the radius is an eighth of the
  // height. On 320 x 240 that is (240, 180) with radius 30, which leaves the corner pixel (319,
  // 239) to the fill.
  gfuFillCircle(Vector3f{FLOAT(w) * 0.75f, FLOAT(h) * 0.75f, 0.0f}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0},
                FLOAT(h) / 8.0f, FLOAT(h) / 8.0f, 0xFFFFFF00);
  Ptr<CFont> pfnt = static_cast<CFont*>(fntCreateDefaultFont(IDENT()));
  CFontInstance fi(pfnt);
  // The flag is global, so its value is kept here and put back after the text.
  const BOOL bNoAlphaBlending = gfx_bNoAlphaBlending;
  gfx_bNoAlphaBlending = TRUE;
  fi.SetSize(FNT_FONT_HEIGHT, 3.0f);
  gfuSetCurrentFont(&fi);
  gfuPutColorText3f("Drovane", Vector3f{FLOAT(w / 2) + 8.0f, FLOAT(h / 2) + 8.0f, 0.0f}, 0xFFFFFFFF);
  // The current font was set to the address of a local variable, so it is cleared before that
  // variable goes out of scope.
  gfuSetCurrentFont(nullptr);
  gfx_bNoAlphaBlending = bNoAlphaBlending;
  fi.SetFont(nullptr);
}

// What the console printed while one is alive.
class CConsoleCapture {
 public:
  CConsoleCapture() { conBeginCapture(); }
  ~CConsoleCapture() { End(); }
  // The first call ends the capture and joins the lines, each with a newline after it; later calls
  // return the same text. A test can therefore call it in a check and again in that check's
  // message, and the destructor can call it once more. What the console prints after the first
  // call is not included. The reference is valid as long as the object is.
  const std::string& End() {
    if (!cc_bEnded) {
      CStringArray astr = conEndCapture();
      for (INDEX i = 0; i < astr.Count(); i++) cc_str += std::string(astr[i].c_str()) + "\n";
      cc_bEnded = true;
    }
    return cc_str;
  }

 private:
  std::string cc_str;
  bool cc_bEnded = false;
};

// Fixture for the tests that need a display. SetUp starts or reuses the shared server, points
// DISPLAY at it and only then runs the base SetUp; the window settings are assigned after that, so
// each test begins windowed, at (0, 0) and not maximized.
class GfxWindowTest : public CBothBackEndsRoot {
 protected:
  void SetUp() override {
    CXvfb& xv = CXvfb::Get();
    // The skip returns from this function before m_strDisplay is set. TearDown takes the empty
    // name as the sign that the base SetUp did not run, and leaves the base TearDown out as well.
    if (!xv.Running()) GTEST_SKIP() << "No X server for the window tests: " << xv.Why();
    m_strDisplay = xv.Name();
    setenv("DISPLAY", m_strDisplay.c_str(), 1);
    CBothBackEndsRoot::SetUp();
    gfx_bFullScreen = FALSE;
    gfx_pixWinPosX = 0;
    gfx_pixWinPosY = 0;
    gfx_bMaximized = FALSE;
  }
  void TearDown() override {
    if (m_strDisplay.empty()) return;
    // Runs while DISPLAY is still set; the variable is removed only after the engine has let go of
    // the display.
    CBothBackEndsRoot::TearDown();  // the reset closes the connection, too
    unsetenv("DISPLAY");
  }
  std::string m_strDisplay;
};

// The name is more than a label for traces: the display mode test builds the expected error
// message from it, so it has to match the engine's own wording.
struct CBackEnd {
  GfxAPI be_eAPI;
  const char* be_strName;
};
const CBackEnd _abeBackEnds[] = {{GFX_API_SWR, "Software rendering"}, {GFX_API_OGL, "OpenGL"}};

TEST_F(GfxWindowTest, EachBackEndShowsItsScreenshotInTheWindow) {
  for (const CBackEnd& be : _abeBackEnds) {
    SCOPED_TRACE(be.be_strName);
    gfx_pixWinPosX = 40;
    gfx_pixWinPosY = 30;
    ASSERT_NO_THROW(gfxStartDisplayMode_t(be.be_eAPI, 320, 240, 0, 0, 0));
    ASSERT_NE(_gfx_pwcCommon, nullptr);
    CWindow* pwnd = _gfx_pwcCommon->wc_pwndWindow;
    ASSERT_NE(pwnd, nullptr);
    ASSERT_NE(pwnd->wnd_ulNativeWindow, 0u);
    EXPECT_EQ(_gfx_pwcCommon->cv_pixWidth, 320);
    EXPECT_EQ(_gfx_pwcCommon->cv_pixHeight, 240);
    EXPECT_EQ(gfx_ulFlags & GFXF_FULLSCREEN, 0u);
    const CTRect rect = WindowRect(m_strDisplay, pwnd->wnd_ulNativeWindow);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 30);
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 240);

    // Two frames: the second shows the card over whatever the first left.
    for (INDEX i = 0; i < 2; i++) {
      DrawCard(_gfx_pwcCommon->cv_pdpDrawPort);
      gfxSwapBuffers(_gfx_pwcCommon, 0);
    }
    // The block belongs to the caller. Its pixels are copied into a vector and it is given back
    // with memFree before any check can leave the function.
    ULONG* pulShot = _gfx_pwcCommon->GetContent();
    ASSERT_NE(pulShot, nullptr);
    std::vector<ULONG> aulShot(pulShot, pulShot + 320 * 240);
    memFree(pulShot);
    // A window shows no alpha (text leaves its own in the canvas): the colours are compared.
    for (ULONG& ul : aulShot) ul |= 0xFF000000u;
    const std::vector<ULONG> aulShown = ReadWindow(m_strDisplay, pwnd->wnd_ulNativeWindow, 320, 240);
    ASSERT_EQ(aulShown.size(), aulShot.size());
    // Three exact pixels prove that the card is there and the right way round: (0, 0), (16, 0) and
    // (319, 239). Without them the comparison below would also pass for two equally empty
    // pictures.
    EXPECT_EQ(aulShown[0], 0xFFFFFFFFu);
    EXPECT_EQ(aulShown[16], 0xFF000000u);
    EXPECT_EQ(aulShown[239 * 320 + 319], 0xFF000080u);
    const CDifference d = Compare(aulShown, aulShot);
    // One pixel in a hundred may differ, which is 768 of the 76800.
    EXPECT_GE(d.d_fWithin, 0.99) << d.d_fMean;
    gfxStopDisplayMode();
    // The window object is read after the stop: it outlives the display mode, and only its native
    // handle goes to zero.
    EXPECT_EQ(pwnd->wnd_ulNativeWindow, 0u) << "the window goes with the display mode";
  }
}

TEST_F(GfxWindowTest, DisplayModeRequestsGiveTheModesOrTheirFailures) {
  // One request and what has to come of it. The window rectangle is used only for cases that
  // start, and its width is also the expected width of the canvas.
  struct CCase {
    const char* c_strName;
    BOOL c_bFullScreen;
    SLONG c_slWidth, c_slHeight;
    INDEX c_iRefreshRate;
    bool c_bStarts;
    CTRect c_rectWindow;  // where the window is when the mode starts
    const char* c_strLog;  // a line the start logs; "" for none
  };
  const CCase acCases[] = {
      {"windowed", FALSE, 400, 300, 0, true, {0, 0, 400, 300}, ""},
      {"windowed, odd size", FALSE, 333, 222, 0, true, {0, 0, 333, 222}, ""},
      {"full screen in the monitor's mode", TRUE, 1280, 1024, 0, true, {0, 0, 1280, 1024}, ""},
      {"full screen in a missing mode", TRUE, 800, 600, 0, false, {0, 0, 0, 0}, "CDS error: DISP_CHANGE_BADMODE"},
      {"full screen in a missing mode and rate", TRUE, 640, 480, 85, false, {0, 0, 0, 0},
       "CDS: 85 Hz refresh rate is not supported."},
      // The rate is dropped with a warning and the mode is set at the monitor's own rate.
      {"full screen at a missing rate", TRUE, 1280, 1024, 85, true, {0, 0, 1280, 1024},
       "CDS: 85 Hz refresh rate is not supported."},
  };
  // Six cases on two back-ends make twelve runs in one engine session. Each run has to leave no
  // display mode behind, either by failing cleanly or through the stop at the end of the loop.
  for (const CBackEnd& be : _abeBackEnds) {
    for (const CCase& c : acCases) {
      SCOPED_TRACE(std::string(be.be_strName) + ": " + c.c_strName);
      gfx_bFullScreen = c.c_bFullScreen;
      gfx_iRefreshRate = c.c_iRefreshRate;
      // Made before the start so that the lines logged during it are caught; the checks below end
      // the capture.
      CConsoleCapture cc;
      std::string strError;
      try {
        gfxStartDisplayMode_t(be.be_eAPI, c.c_slWidth, c.c_slHeight, 0, 0, 0);
      } catch (const CException& ex) {
        // The text is kept instead of failing here, so a refused case can compare it word for word
        // and a case that should start shows it when it does not.
        strError = ex.GetDescription();
      }
      if (!c.c_bStarts) {
        EXPECT_NE(cc.End().find(c.c_strLog), std::string::npos) << cc.End();
        char ach[160];
        std::snprintf(ach, sizeof(ach), "GfxAPI error: %s cannot set the display mode %d x %d.", be.be_strName,
                      int(c.c_slWidth), int(c.c_slHeight));
        EXPECT_EQ(strError, ach);
        // A failed start leaves no API selected, no output window and no native window. A
        // workbench window object may or may not exist; if it does, its handle must be zero.
        EXPECT_EQ(gfx_eCurrentAPI, GFX_API_NULL);
        EXPECT_EQ(cdsGetOutputWindow(), nullptr);
        CWindow* pwnd = wndGetWorkbench();
        if (pwnd != nullptr) {
          EXPECT_EQ(pwnd->wnd_ulNativeWindow, 0u);
        }
        continue;
      }
      ASSERT_EQ(strError, "");
      EXPECT_NE(cc.End().find(c.c_strLog), std::string::npos) << cc.End();
      CWindow* pwnd = _gfx_pwcCommon->wc_pwndWindow;
      ASSERT_NE(pwnd, nullptr);
      const CTRect rect = WindowRect(m_strDisplay, pwnd->wnd_ulNativeWindow);
      EXPECT_EQ(rect.left, c.c_rectWindow.left);
      EXPECT_EQ(rect.top, c.c_rectWindow.top);
      EXPECT_EQ(rect.right, c.c_rectWindow.right);
      EXPECT_EQ(rect.bottom, c.c_rectWindow.bottom);
      EXPECT_EQ(_gfx_pwcCommon->cv_pixWidth, c.c_rectWindow.right - c.c_rectWindow.left);
      EXPECT_EQ((gfx_ulFlags & GFXF_FULLSCREEN) != 0, c.c_bFullScreen != 0);
      // The display's one mode is the list of resolutions.
      INDEX ct = 0;
      // Passes the count by reference and reads it back; the entries are looked at only after the
      // count has been checked.
      const CResolution* ares = gfuListResolutions(ct, -1, 0);
      ASSERT_EQ(ct, 1);
      EXPECT_EQ(ares[0].res_slWidth, 1280);
      EXPECT_EQ(ares[0].res_slHeight, 1024);
      if (!c.c_bFullScreen) {
        // Moved and resized by the engine, then by the user (another client): the canvas
        // follows after the next pump.
        wndSetClientRect(pwnd, CTRect{100, 50, 300, 200});
        EXPECT_EQ(WindowRect(m_strDisplay, pwnd->wnd_ulNativeWindow).left, 100);
        EXPECT_EQ(WindowRect(m_strDisplay, pwnd->wnd_ulNativeWindow).right, 300);
        EXPECT_TRUE(gfxResizeWindowCanvas(_gfx_pwcCommon));
        EXPECT_EQ(_gfx_pwcCommon->cv_pixWidth, 200);
        EXPECT_EQ(_gfx_pwcCommon->cv_pixHeight, 150);
        Display* pdpy = XOpenDisplay(m_strDisplay.c_str());
        ASSERT_NE(pdpy, nullptr);
        XResizeWindow(pdpy, Window(pwnd->wnd_ulNativeWindow), 256, 128);
        // Makes the server carry out the resize before this client disconnects.
        XSync(pdpy, False);
        XCloseDisplay(pdpy);
        // A round trip on the engine's own connection: once the reply is in, the event for the
        // resize has been read as well. False keeps it in the queue for the pump on the next line,
        // which could otherwise run before the event arrived.
        XSync(static_cast<Display*>(wndGetNativeDisplay()), False);
        wndPumpMessages();
        EXPECT_TRUE(gfxResizeWindowCanvas(_gfx_pwcCommon));
        EXPECT_EQ(_gfx_pwcCommon->cv_pixWidth, 256);
        EXPECT_EQ(_gfx_pwcCommon->cv_pixHeight, 128);
        // The reshaped canvas draws and shows (a window surface takes the new size at a swap,
        // so the second frame is the one read).
        for (INDEX i = 0; i < 2; i++) {
          DrawCard(_gfx_pwcCommon->cv_pdpDrawPort);
          gfxSwapBuffers(_gfx_pwcCommon, 0);
        }
        const std::vector<ULONG> aul = ReadWindow(m_strDisplay, pwnd->wnd_ulNativeWindow, 256, 128);
        ASSERT_EQ(aul.size(), 256u * 128u);
        EXPECT_EQ(aul[0], 0xFFFFFFFFu);
        EXPECT_EQ(aul[127 * 256 + 255], 0xFF000080u);
      }
      gfxStopDisplayMode();
    }
  }
  // The last case leaves 85 in this global, and GfxWindowTest::SetUp does not set it.
  gfx_iRefreshRate = 0;
}

TEST_F(GfxWindowTest, TheDesktopReportGivesTheDisplaysFigures) {
  CConsoleCapture cc;
  ASSERT_NO_THROW(gfxStartDisplayMode_t(GFX_API_SWR, 64, 64, 0, 0, 0));
  // The lines are searched in one captured text, as the first End() closes the capture and the
  // later calls repeat it. The report is expected to say 32-bit although the server's screen was
  // started with depth 24.
  for (const char* str : {"  Color depth: 32-bit", "  Desktop resolution: 1280 x 1024", "  Virtual screen: 1280 x 1024",
                          "  Monitors attached: 1"}) {
    EXPECT_NE(cc.End().find(str), std::string::npos) << str << "\n" << cc.End();
  }
}

// The monitor's ramp as the server keeps it.
bool ReadServerRamp(const std::string& strDisplay, std::vector<UWORD>& auw) {
  // Fills 768 words, 256 each for red, green and blue in that order, from the first CRTC. It
  // returns false and leaves the vector as it was when there is no CRTC, its ramp has another size
  // than 256 or no ramp is returned.
  Display* pdpy = XOpenDisplay(strDisplay.c_str());
  if (pdpy == nullptr) return false;
  XRRScreenResources* psr = XRRGetScreenResourcesCurrent(pdpy, DefaultRootWindow(pdpy));
  bool bRead = false;
  if (psr != nullptr && psr->ncrtc > 0 && XRRGetCrtcGammaSize(pdpy, psr->crtcs[0]) == 256) {
    XRRCrtcGamma* pg = XRRGetCrtcGamma(pdpy, psr->crtcs[0]);
    if (pg != nullptr) {
      auw.assign(pg->red, pg->red + 256);
      auw.insert(auw.end(), pg->green, pg->green + 256);
      auw.insert(auw.end(), pg->blue, pg->blue + 256);
      XRRFreeGamma(pg);
      bRead = true;
    }
  }
  if (psr != nullptr) XRRFreeScreenResources(psr);
  XCloseDisplay(pdpy);
  return bRead;
}

// Sets a ramp from a client of its own; TRUE when the server keeps it (it reads back).
bool WriteServerRamp(const std::string& strDisplay, const std::vector<UWORD>& auw) {
  // The vector has to hold 768 words in the order ReadServerRamp gives them.
  Display* pdpy = XOpenDisplay(strDisplay.c_str());
  if (pdpy == nullptr) return false;
  XRRScreenResources* psr = XRRGetScreenResourcesCurrent(pdpy, DefaultRootWindow(pdpy));
  if (psr != nullptr && psr->ncrtc > 0 && XRRGetCrtcGammaSize(pdpy, psr->crtcs[0]) == 256) {
    XRRCrtcGamma* pg = XRRAllocGamma(256);
    std::copy(auw.begin(), auw.begin() + 256, pg->red);
    std::copy(auw.begin() + 256, auw.begin() + 512, pg->green);
    std::copy(auw.begin() + 512, auw.end(), pg->blue);
    XRRSetCrtcGamma(pdpy, psr->crtcs[0], pg);
    XRRFreeGamma(pg);
  }
  if (psr != nullptr) XRRFreeScreenResources(psr);
  XCloseDisplay(pdpy);
  // The read goes through a second connection, after the first was closed and its request handled.
  // A server that accepts the request and drops it is found out only by this comparison.
  std::vector<UWORD> auwBack;
  return ReadServerRamp(strDisplay, auwBack) && auwBack == auw;
}

TEST_F(GfxWindowTest, FullScreenSetsTheGammaRampThroughXRandRAndGivesItBack) {
  std::vector<UWORD> auwSystem(768);
  // A straight ramp for each channel: multiplying by 257 spreads 0..255 over the 16-bit range, so
  // 128 becomes 32896 and 255 becomes 65535. Writing it first also gives the test a known ramp to
  // look for after the stop.
  for (INDEX i = 0; i < 768; i++) auwSystem[size_t(i)] = UWORD((i % 256) * 257);
  if (!WriteServerRamp(m_strDisplay, auwSystem)) {
    // Xvfb takes the request and keeps nothing: the back-ends then apply the ramp themselves.
    GTEST_SKIP() << "This X server keeps no gamma ramp (Xvfb does not): nothing to read back.";
  }
  for (const CBackEnd& be : _abeBackEnds) {
    SCOPED_TRACE(be.be_strName);
    gfx_bFullScreen = TRUE;
    gfx_fGamma = 2.0f;
    gfx_fRedBias = 0.5f;
    ASSERT_NO_THROW(gfxStartDisplayMode_t(be.be_eAPI, 1280, 1024, 0, 0, 0));
    ASSERT_NE(gfx_ulFlags & GFXF_GAMMARAMP, 0u);
    gfxSwapBuffers(nullptr, 0);  // full screen: the common canvas, with the ramp first
    UWORD auwExpected[768];
    // The same gamma of 2 and red bias of 0.5 as set above, with the other values neutral. Red
    // differs from green and blue, so channels stored in the wrong order would show.
    gfuGenerateGammaRampTable(2.0f, 0.0f, 1.0f, 0.5f, 1.0f, 1.0f, 256, auwExpected);
    std::vector<UWORD> auwNow;
    ASSERT_TRUE(ReadServerRamp(m_strDisplay, auwNow));
    EXPECT_EQ(auwNow, std::vector<UWORD>(auwExpected, auwExpected + 768));
    gfxStopDisplayMode();
    // The stop has to bring back the ramp from before the start, for the second back-end as well
    // as the first.
    ASSERT_TRUE(ReadServerRamp(m_strDisplay, auwNow));
    EXPECT_EQ(auwNow, auwSystem);
    gfx_fGamma = 1.0f;
    gfx_fRedBias = 1.0f;
  }
}

TEST_F(GfxWindowTest, WhereTheMonitorKeepsNoRampTheSoftwareBackEndShowsThePixelsThroughIt) {
  std::vector<UWORD> auwIdentity(768);
  for (INDEX i = 0; i < 768; i++) auwIdentity[size_t(i)] = UWORD((i % 256) * 257);
  // The counterpart of the test before: the same probe with the opposite condition, so a server
  // that keeps the ramp runs that one and a server that does not runs this one.
  if (WriteServerRamp(m_strDisplay, auwIdentity)) GTEST_SKIP() << "This X server keeps the ramp itself.";
  gfx_bFullScreen = TRUE;
  gfx_fGamma = 2.0f;
  ASSERT_NO_THROW(gfxStartDisplayMode_t(GFX_API_SWR, 1280, 1024, 0, 0, 0));
  {
    CCurrentDrawPort cdp(_gfx_pwcCommon->cv_pdpDrawPort, TRUE);
    // Three different channel values, so a mix-up of channels would change the result.
    gfuClear(0xFF406080);
  }
  gfxSwapBuffers(nullptr, 0);
  UWORD auwRamp[768];
  gfuGenerateGammaRampTable(2.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 256, auwRamp);
  // Each channel is looked up in its own third of the table, red at 64, green at 256 + 96 = 352
  // and blue at 512 + 128 = 640, and the high byte of the 16-bit entry is the shown value. With
  // the straight ramp, entry 64 would be 0x4040 and give 0x40 back.
  const ULONG ulExpected = 0xFF000000u | (ULONG(auwRamp[0x40] >> 8) << 16) | (ULONG(auwRamp[256 + 0x60] >> 8) << 8) |
                           ULONG(auwRamp[512 + 0x80] >> 8);
  const std::vector<ULONG> aul = ReadWindow(m_strDisplay, _gfx_pwcCommon->wc_pwndWindow->wnd_ulNativeWindow, 4, 4);
  ASSERT_EQ(aul.size(), 16u);
  // Index 5 in a picture four pixels wide is the pixel (1, 1).
  EXPECT_EQ(aul[5], ulExpected);
  gfxStopDisplayMode();
  gfx_fGamma = 1.0f;
}

// The host program as a user runs it in a terminal on the display: a window that the user
// closes ends the frames, and the settings are written at the exit.
class GfxWindowHostTest : public GfxWindowTest {
 protected:
  void SetUp() override {
    GfxWindowTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before files are copied.
    if (IsSkipped()) return;
    // Two folders whose names differ in case only: the program goes into bin, the graphics modules
    // into Bin.
    fs::create_directories(m_sfHost.GetPath() + "/bin");
    fs::create_directories(m_sfHost.GetPath() + "/Bin");
    fs::copy_file(DROVANE_HOST_PROGRAM, m_sfHost.GetPath() + "/bin/drovane");
    fs::copy_file(DROVANE_GFX_OPENGL_MODULE, m_sfHost.GetPath() + "/Bin/GfxOpenGL.module");
    fs::copy_file(DROVANE_GFX_SOFTWARE_MODULE, m_sfHost.GetPath() + "/Bin/GfxSoftware.module");
  }
  // Starts the host in the scratch folder and returns at once, with -1 when the fork failed. The
  // child inherits DISPLAY as it is at this moment. Relative names such as Settings.ini are
  // resolved in that folder, and out.txt and err.txt are emptied at each start, so Read gives the
  // output of the latest run. The caller has to collect the process with Wait.
  pid_t Start(const std::vector<std::string>& astrArgs) {
    const std::string strDir = m_sfHost.GetPath();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(strDir.c_str()) != 0) _exit(120);
      if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr) || !freopen("/dev/null", "r", stdin))
        _exit(121);
      const std::string strPath = strDir + "/bin/drovane";
      // The pointers refer to strings that live until execv replaces the process. The list has to
      // end with a null pointer.
      std::vector<char*> apch;
      apch.push_back(const_cast<char*>(strPath.c_str()));
      for (const std::string& str : astrArgs) apch.push_back(const_cast<char*>(str.c_str()));
      apch.push_back(nullptr);
      execv(strPath.c_str(), apch.data());
      _exit(122);
    }
    return pid;
  }
  // The top-level window named strTitle, waited for up to 30 seconds; 0 when none came.
  Window FindWindow(Display* pdpy, const char* strTitle) {
    for (int i = 0; i < 600; i++) {
      Window wndRoot, wndParent, *awnd = nullptr;
      unsigned int ct = 0;
      Window wndFound = 0;
      // Only direct children of the root are listed. That is enough on this server, where no
      // window manager puts windows into frames of its own.
      if (XQueryTree(pdpy, DefaultRootWindow(pdpy), &wndRoot, &wndParent, &awnd, &ct)) {
        for (unsigned int j = 0; j < ct && wndFound == 0; j++) {
          char* strName = nullptr;
          if (XFetchName(pdpy, awnd[j], &strName) && strName != nullptr) {
            if (std::string(strName) == strTitle) wndFound = awnd[j];
            XFree(strName);
          }
        }
        if (awnd != nullptr) XFree(awnd);
      }
      if (wndFound != 0) return wndFound;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  // Returns the exit code, -1 when a signal ended the process, or -2 when it was still running
  // after iSeconds and had to be killed. The process is reaped in each of these cases.
  int Wait(pid_t pid, int iSeconds) {
    for (int i = 0; i < iSeconds * 20; i++) {
      int iStatus = 0;
      if (waitpid(pid, &iStatus, WNOHANG) == pid) return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -2;
  }
  // A file that does not exist reads as an empty string.
  std::string Read(const char* strFile) {
    std::ifstream ifs(m_sfHost.GetPath() + "/" + strFile);
    std::stringstream ss;
    ss << ifs.rdbuf();
    return ss.str();
  }
  CScratchFolder m_sfHost{"drovane_window_"};
};

TEST_F(GfxWindowHostTest, ClosingTheWindowEndsTheFramesAndTheSettingsAreWritten) {
  for (const char* strAPI : {"3", "1"}) {
    SCOPED_TRACE(strAPI);
    // Removes the file of the run before, so that the check at the end proves this run wrote its
    // own.
    fs::remove(m_sfHost.GetPath() + "/Settings.ini");
    const pid_t pid = Start({"--settings", "Settings.ini", "+gfxapi", strAPI, "+fullscreen", "0", "+winwidth", "200",
                             "+winheight", "150", "--frames", "0", "--testcard"});
    ASSERT_GT(pid, 0);
    Display* pdpy = XOpenDisplay(m_strDisplay.c_str());
    ASSERT_NE(pdpy, nullptr);
    const Window wnd = FindWindow(pdpy, "drovane");
    // A missing window is noted without leaving the test, so the process is still waited for, and
    // killed if need be, further down.
    EXPECT_NE(wnd, 0u) << Read("err.txt");
    if (wnd != 0) {
      // The card shows before the window goes (the window is there before the first frame).
      std::vector<ULONG> aul;
      // Polls for up to about ten seconds until the first checker square is white. The size is
      // tested first because an empty read has no pixel 0.
      for (int i = 0; i < 200 && (aul.size() != 200u * 150u || aul[0] != 0xFFFFFFFFu); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        aul = ReadWindow(m_strDisplay, ULONG(wnd), 200, 150);
      }
      ASSERT_EQ(aul.size(), 200u * 150u);
      EXPECT_EQ(aul[0], 0xFFFFFFFFu);
      EXPECT_EQ(aul[149 * 200 + 199], 0xFF000080u);
      // The message a window manager sends when the user clicks the close button, built by hand as
      // none runs here. Format 32 means that the data is read as longs, the first being the
      // protocol's atom. With an empty event mask the server delivers it to the client that
      // created the window.
      XEvent ev = {};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = wnd;
      ev.xclient.message_type = XInternAtom(pdpy, "WM_PROTOCOLS", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = long(XInternAtom(pdpy, "WM_DELETE_WINDOW", False));
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(pdpy, wnd, False, NoEventMask, &ev);
      XSync(pdpy, False);
    }
    XCloseDisplay(pdpy);
    // Closing the window has to end the program by itself with code 0; -2 here would mean that it
    // went on drawing for a minute.
    EXPECT_EQ(Wait(pid, 60), 0) << Read("err.txt");
    const std::string strSettings = Read("Settings.ini");
    EXPECT_NE(strSettings.find("gfx_pixWinWidth"), std::string::npos) << strSettings;
  }
}

TEST_F(GfxWindowHostTest, AWorldPlaysInTheWindowUntilItIsClosed) {
  // The sample's scripts name their files from the application root.
  fs::create_directories(m_sfHost.GetPath() + "/content");
  // The world is named relative to the scratch folder, in which the host starts, so its files are
  // copied to the same relative place.
  for (const char* strFile : {"Sample.wld", "Sample.scm", "Sample.ssc"}) {
    fs::copy_file(std::string(DROVANE_CONTENT_DIR) + "/" + strFile, m_sfHost.GetPath() + "/content/" + strFile);
  }
  const pid_t pid = Start({"+gfxapi", "3", "+fullscreen", "0", "--world", "content/Sample.wld", "--frames", "0"});
  ASSERT_GT(pid, 0);
  Display* pdpy = XOpenDisplay(m_strDisplay.c_str());
  ASSERT_NE(pdpy, nullptr);
  const Window wnd = FindWindow(pdpy, "drovane");
  EXPECT_NE(wnd, 0u) << Read("err.txt");
  if (wnd != 0) {
    // Half a second of play, then the user closes the window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The same close request as in the test above; the time field is left at zero, which is the
    // value of CurrentTime.
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = wnd;
    ev.xclient.message_type = XInternAtom(pdpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(pdpy, "WM_DELETE_WINDOW", False));
    XSendEvent(pdpy, wnd, False, NoEventMask, &ev);
    XSync(pdpy, False);
  }
  XCloseDisplay(pdpy);
  EXPECT_EQ(Wait(pid, 60), 0) << Read("err.txt");
  EXPECT_NE(Read("out.txt").find("Played \"content/Sample.wld\""), std::string::npos) << Read("out.txt");
}

TEST_F(GfxWindowHostTest, FramesShowInTheWindowAndFramesZeroNeedsADisplay) {
  // With a fixed number of frames the host ends on its own, without anyone closing the window.
  const pid_t pid = Start({"+gfxapi", "3", "+fullscreen", "0", "--frames", "3", "--testcard"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid, 60), 0) << Read("err.txt");
  // Headless, --frames 0 has no window to wait for.
  unsetenv("DISPLAY");
  const pid_t pidHeadless = Start({"+gfxapi", "3", "--frames", "0"});
  setenv("DISPLAY", m_strDisplay.c_str(), 1);
  ASSERT_GT(pidHeadless, 0);
  // The refusal is told apart by its exit code 2 and by its text. err.txt was emptied at this
  // second start, so the message comes from the headless run.
  EXPECT_EQ(Wait(pidHeadless, 60), 2);
  EXPECT_NE(Read("err.txt").find("--frames 0 draws until the window is closed"), std::string::npos) << Read("err.txt");
}

}  // namespace
}  // namespace windowtest
