// The keyboard and mouse device reading an X display: each test starts its own Xvfb server,
// presses keys and buttons and moves the pointer through XTest, and polls the device.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Core/Window.h"
#include "InputTestSupport.h"
#include "media/InputKbdMouse.h"

// Last: Xlib's macros (None, Bool, True) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace DrovaneEngine {
namespace {

// An Xvfb server on a display number it chooses itself (-displayfd), stopped with the object.
class CXvfb {
 public:
  CXvfb() {
    int aiPipe[2];
    if (pipe(aiPipe) != 0) return;
    xv_pid = fork();
    if (xv_pid == 0) {
      close(aiPipe[0]);
      const std::string strFD = std::to_string(aiPipe[1]);
      execl(DROVANE_XVFB_PROGRAM, "Xvfb", "-displayfd", strFD.c_str(), "-nolisten", "tcp", "-screen", "0",
            "1024x768x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(aiPipe[1]);
    std::string strNumber;
    char ch;
    while (read(aiPipe[0], &ch, 1) == 1 && ch != '\n') strNumber += ch;
    close(aiPipe[0]);
    if (!strNumber.empty()) xv_strDisplay = ":" + strNumber;
  }
  ~CXvfb() {
    if (xv_pid > 0) {
      kill(xv_pid, SIGTERM);
      waitpid(xv_pid, nullptr, 0);
    }
  }
  const std::string& GetDisplay() const { return xv_strDisplay; }

 private:
  pid_t xv_pid = -1;
  std::string xv_strDisplay;  // "" when the server did not start
};

class KbdMouseX11 : public InputFixture {
 protected:
  std::unique_ptr<CXvfb> pxv;
  CPlatformKbdMouseSource* pkms = nullptr;  // the engine's connection
  Display* pdpy = nullptr;                  // the user's connection, which presses through XTest
  CInputDevice* pind = nullptr;

  void SetUp() override {
    pxv = std::make_unique<CXvfb>();
    ASSERT_NE(pxv->GetDisplay(), "") << "Xvfb did not start";
    pdpy = XOpenDisplay(pxv->GetDisplay().c_str());
    ASSERT_NE(pdpy, nullptr);
    int iEvent, iError, iMajor, iMinor;
    ASSERT_TRUE(XTestQueryExtension(pdpy, &iEvent, &iError, &iMajor, &iMinor));
    XAutoRepeatOn(pdpy);
    XTestFakeMotionEvent(pdpy, 0, 100, 100, CurrentTime);
    XSync(pdpy, False);
    pkms = plfOpenX11KbdMouseSource(pxv->GetDisplay().c_str());
    ASSERT_NE(pkms, nullptr);
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    plfSetKbdMouseSource(pkms);
    inpStartup();
    pind = inpGetRegisteredDevice(1);
    inp_bMouseSmoothing = FALSE;
  }
  void TearDown() override {
    corResetForTests();
    delete pkms;
    if (pdpy != nullptr) XCloseDisplay(pdpy);
    pxv.reset();
  }
  void Key(INDEX iKeyCode, bool bDown) {
    XTestFakeKeyEvent(pdpy, unsigned(iKeyCode), bDown, CurrentTime);
    XSync(pdpy, False);
  }
  void Button(unsigned uButton, bool bDown) {
    XTestFakeButtonEvent(pdpy, uButton, bDown, CurrentTime);
    XSync(pdpy, False);
  }
  FLOAT Poll(INDEX iControl) {
    Advance(0.01);
    inpPollValues();
    return pind->GetControlValue(iControl);
  }
};

TEST_F(KbdMouseX11, KeysReadTheirControls) {
  // "A" and Left Shift: X key codes 38 and 50, controls 37 and 77.
  Key(38, true);
  Key(50, true);
  EXPECT_EQ(Poll(37), 0.5f);
  EXPECT_EQ(pind->GetControlValue(77), 0.5f);
  EXPECT_EQ(Poll(37), 1.0f);
  EXPECT_EQ(pind->GetControlValue(77), 1.0f);
  Key(38, false);
  Key(50, false);
  EXPECT_EQ(Poll(37), 0.5f);
  EXPECT_EQ(Poll(77), 0.0f);
  // Extended keys: Right Control (105) and Arrow Up (111); Pause (127).
  struct {
    INDEX iKeyCode;
    INDEX iControl;
  } acase[] = {{105, 80}, {111, 83}, {127, 95}, {77, 107}, {36, 75}};
  for (const auto& c : acase) {
    Key(c.iKeyCode, true);
    EXPECT_EQ(Poll(c.iControl), 0.5f) << c.iKeyCode;
    Key(c.iKeyCode, false);
    Poll(0);
  }
}

TEST_F(KbdMouseX11, HeldKeyReadsOneThroughAutoRepeat) {
  Key(38, true);
  EXPECT_EQ(Poll(37), 0.5f);
  // Past the server's repeat delay; a repeat never reads as a release.
  for (INDEX i = 0; i < 20; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Poll(37), 1.0f) << i;
  }
  Key(38, false);
  EXPECT_EQ(Poll(37), 0.5f);
  EXPECT_EQ(Poll(37), 0.0f);
}

TEST_F(KbdMouseX11, WheelNotchesAndButtons) {
  for (INDEX i = 0; i < 2; i++) {
    Button(4, true);
    Button(4, false);
  }
  std::vector<FLOAT> af;
  for (INDEX i = 0; i < 4; i++) af.push_back(Poll(118));
  EXPECT_EQ(af, (std::vector<FLOAT>{1, 0, 1, 0}));
  Button(5, true);
  Button(5, false);
  // One poll reads the notch (the toggle the last notch left set may delay it by one).
  std::vector<FLOAT> afDown;
  for (INDEX i = 0; i < 3; i++) afDown.push_back(Poll(119));
  EXPECT_EQ(std::count(afDown.begin(), afDown.end(), 1.0f), 1);
  // X buttons 1, 2, 3 are left, middle and right; 8 and 9 the side buttons 4 and 5.
  struct {
    unsigned uButton;
    INDEX iControl;
  } acase[] = {{1, 113}, {2, 115}, {3, 114}, {8, 116}, {9, 117}};
  for (const auto& c : acase) {
    Button(c.uButton, true);
    EXPECT_EQ(Poll(c.iControl), 0.5f) << c.uButton;
    EXPECT_EQ(Poll(c.iControl), 1.0f) << c.uButton;
    Button(c.uButton, false);
    EXPECT_EQ(Poll(c.iControl), 0.5f) << c.uButton;
  }
}

TEST_F(KbdMouseX11, MotionReadsOnTheMouseDirections) {
  EXPECT_EQ(Poll(120), 0.0f);  // measured from the pointer at start-up
  XTestFakeMotionEvent(pdpy, 0, 110, 100, CurrentTime);
  XSync(pdpy, False);
  EXPECT_NEAR(Poll(120), 1.0f, 1e-5);  // 10 pixels in 10 ms
  EXPECT_EQ(pind->GetControlValue(121), 0.0f);
  XTestFakeMotionEvent(pdpy, 0, 110, 95, CurrentTime);
  XSync(pdpy, False);
  EXPECT_NEAR(Poll(123), 0.5f, 1e-5);
  EXPECT_EQ(pind->GetControlValue(120), 0.0f);
}

TEST_F(KbdMouseX11, ExclusiveModeWarpsAndGivesThePointerBack) {
  inpStartExclusiveMode();
  Window wndRoot, wndChild;
  int x, y, xWin, yWin;
  unsigned uMask;
  XQueryPointer(pdpy, DefaultRootWindow(pdpy), &wndRoot, &wndChild, &x, &y, &xWin, &yWin, &uMask);
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 384);
  Poll(0);
  XTestFakeMotionEvent(pdpy, 0, 522, 384, CurrentTime);
  XSync(pdpy, False);
  EXPECT_NEAR(Poll(120), 1.0f, 1e-5);
  XQueryPointer(pdpy, DefaultRootWindow(pdpy), &wndRoot, &wndChild, &x, &y, &xWin, &yWin, &uMask);
  EXPECT_EQ(x, 512);  // back on the centre
  inpStopExclusiveMode();
  XQueryPointer(pdpy, DefaultRootWindow(pdpy), &wndRoot, &wndChild, &x, &y, &xWin, &yWin, &uMask);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
}

TEST(KbdMouseX11KeyCodes, EveryKeyOfTheDeviceHasAnXKeyCode) {
  CPlatformScriptedKbdMouse kms;
  plfSetKbdMouseSource(&kms);
  CKbdMouseInputDevice kmid;
  class CRecorder : public CPlatformKbdMouseHandler {
   public:
    INDEX r_iScan = -1;
    BOOL r_bExtended = FALSE;
    void OnKeyDown(INDEX iScan, BOOL bExtended) override {
      r_iScan = iScan;
      r_bExtended = bExtended;
    }
    void OnKeyUp(INDEX, BOOL) override {}
    void OnMouseButton(INDEX, PlatformButtonAction) override {}
    void OnWheel(INDEX) override {}
  };
  // Every X key code that maps gives a scan code that maps back to it, and the 101 keys of the
  // device are all reached.
  std::vector<bool> abReached(124, false);
  for (INDEX iKeyCode = 0; iKeyCode < 256; iKeyCode++) {
    INDEX iScan;
    BOOL bExtended;
    if (!plfX11KeyCodeToScanCode(iKeyCode, iScan, bExtended)) continue;
    EXPECT_EQ(plfScanCodeToX11KeyCode(iScan, bExtended), iKeyCode);
    kms.KeyDown(iScan, bExtended);
    kmid.PollValues();
    for (INDEX i = 12; i < 113; i++) {
      if (kmid.GetControlValue(i) > 0) abReached[size_t(i)] = true;
    }
    kms.KeyUp(iScan, bExtended);
    kmid.PollValues();
    kmid.PollValues();
  }
  for (INDEX i = 12; i < 113; i++) EXPECT_TRUE(abReached[size_t(i)]) << kmid.GetControlName(i).c_str();
  EXPECT_EQ(plfScanCodeToX11KeyCode(0x1D, TRUE), 105);
  EXPECT_EQ(plfScanCodeToX11KeyCode(0x45, TRUE), 77);    // Num Lock
  EXPECT_EQ(plfScanCodeToX11KeyCode(0x45, FALSE), 127);  // Pause
  corResetForTests();
}

TEST(KbdMouseX11NoDisplay, WithoutADisplayNothingIsReadAndThatIsSaidOnce) {
  unsetenv("DISPLAY");
  conBeginCapture();
  CPlatformKbdMouseSource* pkms = plfGetKbdMouseSource();
  EXPECT_EQ(plfGetKbdMouseSource(), pkms);
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_STREQ(astr[0].c_str(), "No X display: the keyboard and mouse give no input.");
  EXPECT_EQ(plfOpenX11KbdMouseSource(":4095"), nullptr);
}

// With an engine window on the display (a display mode's output window), a press counts only
// while that window has the input: here, with no window manager, while the pointer is in it.
TEST_F(KbdMouseX11, GfxWindowInputCountsOnlyWhatGoesToTheEngineWindow) {
  setenv("DISPLAY", pxv->GetDisplay().c_str(), 1);
  CWindow* pwnd = wndCreateWorkbench();
  wndSetClientRect(pwnd, CTRect{200, 100, 400, 300});
  ASSERT_TRUE(wndRealizeWindow(pwnd));
  const CTRect rect = pkms->GetClientRect();
  EXPECT_EQ(rect.left, 200);
  EXPECT_EQ(rect.top, 100);
  EXPECT_EQ(rect.right, 400);
  EXPECT_EQ(rect.bottom, 300);
  // The pointer at (100, 100) is outside: the press goes to another window, and so does its
  // release, which leaves nothing down.
  Key(38, true);
  EXPECT_EQ(Poll(37), 0.0f);
  Key(38, false);
  EXPECT_EQ(Poll(37), 0.0f);
  XTestFakeMotionEvent(pdpy, 0, 250, 150, CurrentTime);
  XSync(pdpy, False);
  Key(38, true);
  EXPECT_EQ(Poll(37), 0.5f);
  // A release counts wherever the pointer went meanwhile.
  XTestFakeMotionEvent(pdpy, 0, 100, 100, CurrentTime);
  Key(38, false);
  EXPECT_EQ(Poll(37), 0.5f);
  EXPECT_EQ(Poll(37), 0.0f);
  corResetForTests();  // the window goes while its server runs
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace DrovaneEngine
