// Tests of the headless window (windows, the stored cursor states and event delivery) and of a
// window system behind it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Core/Reset.h"
#include "Core/Window.h"

using namespace DrovaneEngine;

namespace {

// Drives the window functions first without a window system and then with a recording fake behind
// them. The main window, cursor, clip, capture, event queue and listeners are global state that
// outlives a test, so the fixture resets it before and after each one. Injected events wait in the
// queue until wndPumpMessages hands them to the listeners, which write to a log or counter owned
// by the test. The fake notes its calls as text in the same manner, so a test can compare whole
// sequences, including the calls that must not happen.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

// The checks are non-fatal, so a wrong rectangle reports each differing edge and not just the
// first.
void ExpectRect(const CTRect& rect, PIX left, PIX top, PIX right, PIX bottom) {
  EXPECT_EQ(rect.left, left);
  EXPECT_EQ(rect.top, top);
  EXPECT_EQ(rect.right, right);
  EXPECT_EQ(rect.bottom, bottom);
}

TEST_F(WindowTest, WorkbenchExistsOnlyBetweenCreateAndDestroy) {
  EXPECT_EQ(wndGetWorkbench(), nullptr);
  CWindow* pwnd = wndCreateWorkbench();
  ASSERT_NE(pwnd, nullptr);
  EXPECT_EQ(wndGetWorkbench(), pwnd);
  // A second create hands back the existing window, so callers need not ask first whether it is
  // there.
  EXPECT_EQ(wndCreateWorkbench(), pwnd);  // one main window
  ExpectRect(wndGetWindowClientRect(pwnd), 0, 0, 1024, 768);
  EXPECT_TRUE(pwnd->IsVisible());
  EXPECT_EQ(pwnd->GetNativeHandle(), nullptr);
  wndDestroyWorkbench();
  EXPECT_EQ(wndGetWorkbench(), nullptr);
  ExpectRect(wndGetWindowClientRect(pwnd), 0, 0, 0, 0);  // no longer a live window
  wndDestroyWorkbench();                                 // harmless twice
}

TEST_F(WindowTest, FurtherWindowsKeepRectangleStyleAndTitle) {
  // The rectangle holds corners, not a size: {10, 20, 330, 260} is 320 wide and 240 high.
  CWindow* pwnd = wndCreateWindow(CTRect{10, 20, 330, 260}, 3);
  ASSERT_NE(pwnd, nullptr);
  EXPECT_EQ(pwnd->wnd_iStyle, 3);
  ExpectRect(wndGetWindowClientRect(pwnd), 10, 20, 330, 260);
  pwnd->SetTitle("TestPerf");
  EXPECT_STREQ(pwnd->GetTitle(), "TestPerf");
  pwnd->Show(FALSE);
  EXPECT_FALSE(pwnd->IsVisible());
  wndSetClientRect(pwnd, CTRect{0, 0, 640, 480});
  ExpectRect(wndGetWindowClientRect(pwnd), 0, 0, 640, 480);
  wndDeleteWindow(pwnd);
  // Deleting null is allowed and does nothing.
  wndDeleteWindow(nullptr);
}

TEST_F(WindowTest, DeadOrNullWindowGivesAnEmptyRectangle) {
  ExpectRect(wndGetWindowClientRect(nullptr), 0, 0, 0, 0);
  CWindow* pwnd = wndCreateWindow(CTRect{1, 2, 3, 4}, 0);
  wndDeleteWindow(pwnd);
  ExpectRect(wndGetWindowClientRect(pwnd), 0, 0, 0, 0);
  wndDeleteWindow(pwnd);  // a guard breach, not a double delete
}

TEST_F(WindowTest, CursorStatesAreStored) {
  // Preset to a value other than the expected zero, so the call is seen to write both outputs.
  PIX x = -1, y = -1;
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  wndSetCursorPos(-50, 3000);  // unclipped: stored as given
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, -50);
  EXPECT_EQ(y, 3000);

  EXPECT_TRUE(wndIsCursorVisible());
  wndHideCursor();
  EXPECT_FALSE(wndIsCursorVisible());
  wndShowCursor();
  EXPECT_TRUE(wndIsCursorVisible());

  CWindow* pwnd = wndCreateWorkbench();
  EXPECT_EQ(wndGetMouseCapture(), nullptr);
  wndCaptureMouse(pwnd);
  EXPECT_EQ(wndGetMouseCapture(), pwnd);
  wndReleaseMouse();
  EXPECT_EQ(wndGetMouseCapture(), nullptr);
  wndCaptureMouse(pwnd);
  wndDestroyWorkbench();  // a deleted window is no longer captured
  EXPECT_EQ(wndGetMouseCapture(), nullptr);
}

TEST_F(WindowTest, ClippingClampsTheCursor) {
  // Outside the coming clip on both axes, so that setting the clip alone has to move the cursor.
  wndSetCursorPos(500, 500);
  wndClipCursor(CTRect{100, 50, 300, 150});
  CTRect rect;
  ASSERT_TRUE(wndGetCursorClip(rect));
  ExpectRect(rect, 100, 50, 300, 150);
  PIX x, y;
  wndGetCursorPos(x, y);  // clamped at once
  // The last column inside is right - 1, here 300 - 1; the last row is 150 - 1.
  EXPECT_EQ(x, 299);
  EXPECT_EQ(y, 149);

  // Each axis is clamped without regard to the other: for {5000, -5000}, x stops at right - 1 =
  // 299 and y at top = 50.
  struct {
    PIX inX, inY, outX, outY;
  } acases[] = {
      {200, 100, 200, 100},  // inside
      {100, 50, 100, 50},    // the top-left corner is inside
      {300, 150, 299, 149},  // right and bottom are exclusive
      {-7, 1000, 100, 149}, {5000, -5000, 299, 50},
  };
  for (const auto& c : acases) {
    wndSetCursorPos(c.inX, c.inY);
    wndGetCursorPos(x, y);
    EXPECT_EQ(x, c.outX) << c.inX << "," << c.inY;
    EXPECT_EQ(y, c.outY) << c.inX << "," << c.inY;
  }

  // Lifting the clip also makes wndGetCursorClip return false, and positions are again stored as
  // given.
  wndUnclipCursor();
  EXPECT_FALSE(wndGetCursorClip(rect));
  wndSetCursorPos(-7, 1000);
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, 1000);
}

TEST_F(WindowTest, ClipWithoutAreaHoldsTheCursorAtItsCorner) {
  // Zero width and negative height. The last inside positions would be 39 and 9, which lie before
  // left and top; the left and top limits win, so the cursor rests at 40, 30.
  wndClipCursor(CTRect{40, 30, 40, 10});
  wndSetCursorPos(0, 0);
  PIX x, y;
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
}

// The code goes into both the scan code and the button field. CRecorder logs only the scan code,
// so button events show their number in the log too.
CWindowEvent MakeEvent(CWindowEvent::Kind eKind, INDEX iCode = 0, PIX x = 0, PIX y = 0) {
  CWindowEvent we;
  we.we_eKind = eKind;
  we.we_iScanCode = iCode;
  we.we_iButton = iCode;
  we.we_pixX = x;
  we.we_pixY = y;
  return we;
}

// Writes each event it hears as "<tag><kind>:<code>" into a shared log.
struct CRecorder {
  // Recorders may share one log, and its order then shows the order of delivery between them. The
  // log and the recorder must outlive the registration, since the listener reaches both through
  // raw pointers.
  std::vector<std::string>* re_pastrLog;
  const char* re_strTag;
  // Static because a listener is registered as a plain function with a user pointer, and that
  // pointer brings the recorder back. In the logs the kinds appear as numbers: 0 is key down, 1
  // key up, 2 button down and 3 button up.
  static void Listen(void* pUser, const CWindowEvent& we) {
    CRecorder& re = *static_cast<CRecorder*>(pUser);
    re.re_pastrLog->push_back(std::string(re.re_strTag) + std::to_string(INDEX(we.we_eKind)) + ":" +
                              std::to_string(we.we_iScanCode));
  }
};

TEST_F(WindowTest, PumpDeliversQueuedEventsInOrderToListenersInOrder) {
  std::vector<std::string> astrLog;
  CRecorder reA{&astrLog, "A"};
  CRecorder reB{&astrLog, "B"};
  wndAddEventListener(&CRecorder::Listen, &reA);
  wndAddEventListener(&CRecorder::Listen, &reB);
  // A registration is the pair of function and user pointer. reA and reB share the function and
  // still count as two, while this repeated pair is ignored.
  wndAddEventListener(&CRecorder::Listen, &reA);  // no second registration

  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 30));
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_BUTTONDOWN, 1));
  EXPECT_TRUE(astrLog.empty());  // nothing before the pump
  wndPumpMessages();
  // Each event goes to all listeners before the next event is taken: both hear 0:30, then both
  // hear 2:1.
  const std::vector<std::string> astrExpected = {"A0:30", "B0:30", "A2:1", "B2:1"};
  EXPECT_EQ(astrLog, astrExpected);

  astrLog.clear();
  wndPumpMessages();  // the queue was emptied
  EXPECT_TRUE(astrLog.empty());

  // Removal matches the pair as well, so B stays registered although it uses the same function.
  wndRemEventListener(&CRecorder::Listen, &reA);
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYUP, 30));
  wndPumpMessages();
  EXPECT_EQ(astrLog, std::vector<std::string>{"B1:30"});
}

TEST_F(WindowTest, DisabledKindsAreDroppedButMovesStillSetTheCursor) {
  std::vector<std::string> astrLog;
  CRecorder re{&astrLog, ""};
  wndAddEventListener(&CRecorder::Listen, &re);

  // The switch works by kind: the move, button, double click and wheel events below reach no
  // listener, while the key event in the same queue does.
  wndDisableMouseEvents();
  EXPECT_FALSE(wndAreMouseEventsEnabled());
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_MOUSEMOVE, 0, 12, 34));
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_BUTTONDOWN, 0));
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_DOUBLECLICK, 0));
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_WHEEL, 0));
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 57));
  wndPumpMessages();
  EXPECT_EQ(astrLog, std::vector<std::string>{"0:57"});
  PIX x, y;
  wndGetCursorPos(x, y);
  // The position came with the move event that the listener never heard.
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 34);

  astrLog.clear();
  wndEnableMouseEvents();
  wndDisableKeyboardEvents();
  EXPECT_FALSE(wndAreKeyboardEventsEnabled());
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 57));
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYUP, 57));
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_BUTTONUP, 2));
  wndPumpMessages();
  EXPECT_EQ(astrLog, std::vector<std::string>{"3:2"});

  // The switch acts at delivery: events queued while off arrive once it is on again.
  astrLog.clear();
  // Keyboard events are still disabled at this point.
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 44));
  wndEnableKeyboardEvents();
  wndPumpMessages();
  EXPECT_EQ(astrLog, std::vector<std::string>{"0:44"});
}

TEST_F(WindowTest, PumpedMoveHonoursTheClip) {
  wndClipCursor(CTRect{0, 0, 100, 100});
  // The event carries a position, not a distance. With the clip set, 250 becomes 100 - 1 = 99 and
  // -3 becomes 0.
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_MOUSEMOVE, 0, 250, -3));
  wndPumpMessages();
  PIX x, y;
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, 99);
  EXPECT_EQ(y, 0);
}

// Injects one event and removes a second listener the first time it is called.
struct CMeddler {
  std::vector<std::string>* me_pastrLog;
  CRecorder* me_preVictim;
  // Limits the meddling to the first call; otherwise each delivered event would inject another one
  // for the next pump.
  INDEX me_ctCalls = 0;
  static void Listen(void* pUser, const CWindowEvent& we) {
    CMeddler& me = *static_cast<CMeddler*>(pUser);
    me.me_pastrLog->push_back("M" + std::to_string(we.we_iScanCode));
    if (me.me_ctCalls++ == 0) {
      wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 99));
      // Removes the victim while the pump is still going through the listeners for the current
      // event.
      wndRemEventListener(&CRecorder::Listen, me.me_preVictim);
    }
  }
};

TEST_F(WindowTest, ListenersMayInjectAndRemoveDuringDelivery) {
  std::vector<std::string> astrLog;
  CRecorder re{&astrLog, "R"};
  CMeddler me{&astrLog, &re};
  // Registered before the recorder, so the removal happens before the recorder's turn for event 1
  // comes.
  wndAddEventListener(&CMeddler::Listen, &me);
  wndAddEventListener(&CRecorder::Listen, &re);
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 1));
  wndPumpMessages();
  // The removed listener misses even the event being delivered; the injected one waits.
  EXPECT_EQ(astrLog, std::vector<std::string>{"M1"});
  // Delivers the event injected during the first pump. The call counter is now 1, so nothing
  // further is queued.
  wndPumpMessages();
  EXPECT_EQ(astrLog, (std::vector<std::string>{"M1", "M99"}));
}

TEST_F(WindowTest, EventsInjectedFromOtherThreadsAllArrive) {
  INDEX ctHeard = 0;
  // The lambda captures nothing and so converts to a plain function pointer; the counter travels
  // as the user pointer. It needs no lock, as only the pump on this thread calls the listener.
  auto pfn = [](void* pUser, const CWindowEvent&) { (*static_cast<INDEX*>(pUser))++; };
  wndAddEventListener(pfn, &ctHeard);
  std::vector<std::thread> ath;
  for (INDEX t = 0; t < 4; t++) {
    ath.emplace_back([] {
      for (INDEX i = 0; i < 250; i++) {
        wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, i));
      }
    });
  }
  for (std::thread& th : ath) {
    // All threads must have finished before the pump, so that the full 4 * 250 = 1000 events are
    // already queued.
    th.join();
  }
  wndPumpMessages();
  EXPECT_EQ(ctHeard, 1000);
}

TEST_F(WindowTest, ResetRestoresTheInitialState) {
  // Each piece of state is first moved away from its default, because a reset that forgot one
  // could not be noticed otherwise.
  CWindow* pwnd = wndCreateWorkbench();
  wndCaptureMouse(pwnd);
  wndHideCursor();
  wndClipCursor(CTRect{5, 5, 10, 10});
  wndDisableMouseEvents();
  wndDisableKeyboardEvents();
  INDEX ctHeard = 0;
  auto pfn = [](void* pUser, const CWindowEvent&) { (*static_cast<INDEX*>(pUser))++; };
  wndAddEventListener(pfn, &ctHeard);
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 1));

  corResetForTests();
  EXPECT_EQ(wndGetWorkbench(), nullptr);
  EXPECT_EQ(wndGetMouseCapture(), nullptr);
  EXPECT_TRUE(wndIsCursorVisible());
  CTRect rect;
  EXPECT_FALSE(wndGetCursorClip(rect));
  EXPECT_TRUE(wndAreMouseEventsEnabled());
  EXPECT_TRUE(wndAreKeyboardEventsEnabled());
  wndPumpMessages();
  EXPECT_EQ(ctHeard, 0);  // queue and listeners are gone
}

TEST_F(WindowTest, ProcessHandleIsStableAndNotNull) {
  EXPECT_NE(corGetProcessHandle(), nullptr);
  EXPECT_EQ(corGetProcessHandle(), corGetProcessHandle());
}

// A window system that records what Core asks of it and plays the system's side (a close
// request, a resize by the user) at its pump.
struct CFakeSystem {
  std::vector<std::string> fs_astrCalls;
  // FALSE plays a machine without a display: realize fails and the display query gives null.
  BOOL fs_bDisplay = TRUE;
  // Counts up with each realized window, so the log tells a first system window (100) from its
  // successor (101).
  ULONG fs_ulNextId = 100;
  // The window that gets a close request and the new rectangle at each pump, or null for a pump
  // that does neither.
  CWindow* fs_pwndCloseAtPump = nullptr;
  CTRect fs_rectAtPump = {0, 0, 0, 0};
};
// The callbacks below capture nothing and get no user pointer, so they find the running test's
// fake through this global. It is set only between SetUp and TearDown, and they must not run
// outside that span.
CFakeSystem* _pfs = nullptr;
// Only its address is used, as a handle that is not null.
int _iFakeRecord = 0;  // what wnd_pvNative points at

// The entries are matched by position: realize, release, update, full screen, present, pump and
// display. The display query is the one that leaves no log entry.
const CWindowSystem _wsFake = {
    [](CWindow* pwnd) -> BOOL {
      // Logged before the display check, so a refused attempt shows up as well.
      _pfs->fs_astrCalls.push_back("realize " + std::string(pwnd->GetTitle()));
      if (!_pfs->fs_bDisplay) return FALSE;
      pwnd->wnd_pvNative = &_iFakeRecord;
      pwnd->wnd_ulNativeWindow = _pfs->fs_ulNextId++;
      return TRUE;
    },
    [](CWindow* pwnd) {
      // The number has to be logged before it is cleared below.
      _pfs->fs_astrCalls.push_back("release " + std::to_string(pwnd->wnd_ulNativeWindow));
      pwnd->wnd_pvNative = nullptr;
      pwnd->wnd_ulNativeWindow = 0;
    },
    [](CWindow* pwnd) {
      const CTRect& r = pwnd->wnd_rectClient;
      // Logs the width, not the height: a client rectangle of {0, 0, 640, 480} gives 640.
      _pfs->fs_astrCalls.push_back("update " + std::string(pwnd->GetTitle()) + " " + std::to_string(r.right - r.left) +
                                   (pwnd->IsVisible() ? " shown" : " hidden"));
    },
    [](CWindow*, BOOL bFull) -> BOOL {
      _pfs->fs_astrCalls.push_back(bFull ? "full" : "windowed");
      return TRUE;
    },
    [](CWindow*, const ULONG* pul, SLONG w, SLONG h, SLONG) -> BOOL {
      // Logs the size and the first pixel only, enough to show that the caller's pixels arrived.
      _pfs->fs_astrCalls.push_back("present " + std::to_string(w) + "x" + std::to_string(h) + " " +
                                   std::to_string(pul[0]));
      return TRUE;
    },
    [] {
      _pfs->fs_astrCalls.push_back("pump");
      if (_pfs->fs_pwndCloseAtPump != nullptr) {
        // Writes straight into the window's fields, as a real system would report a user's action,
        // without going through wndSetClientRect.
        _pfs->fs_pwndCloseAtPump->wnd_bCloseRequested = TRUE;
        _pfs->fs_pwndCloseAtPump->wnd_rectClient = _pfs->fs_rectAtPump;
      }
    },
    []() -> void* { return _pfs->fs_bDisplay ? &_iFakeRecord : nullptr; },
};

class GfxWindowSystemTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Set before the fake is installed, because its callbacks go through _pfs.
    _pfs = &m_fs;
    m_pwsOld = wndSetWindowSystem(&_wsFake);
  }
  void TearDown() override {
    // The order matters: this reset releases realized windows through the fake, so both the fake
    // and _pfs must still be in place. Only then does the former system return and _pfs go back to
    // null.
    corResetForTests();  // the windows go while the fake is installed
    wndSetWindowSystem(m_pwsOld);
    _pfs = nullptr;
    WindowTest::TearDown();
  }
  // GoogleTest builds a new fixture for each test, so the log starts empty and the numbers start
  // at 100.
  CFakeSystem m_fs;
  const CWindowSystem* m_pwsOld = nullptr;
};

TEST_F(GfxWindowSystemTest, AWindowGetsItsSystemWindowOnlyWhenRealized) {
  CWindow* pwnd = wndCreateWindow(CTRect{0, 0, 320, 240}, 1);
  pwnd->SetTitle("Game");
  pwnd->Show(FALSE);
  wndSetClientRect(pwnd, CTRect{0, 0, 300, 200});
  EXPECT_TRUE(m_fs.fs_astrCalls.empty()) << "a headless window asks the system for nothing";
  EXPECT_EQ(pwnd->GetNativeHandle(), nullptr);
  // fs_ulNextId merely serves as a readable pixel; the call is refused because the window is not
  // realized.
  EXPECT_FALSE(wndPresentPixels(pwnd, &m_fs.fs_ulNextId, 1, 1, 1));
  EXPECT_FALSE(wndSetFullScreen(pwnd, TRUE));

  ASSERT_TRUE(wndRealizeWindow(pwnd));
  EXPECT_TRUE(wndRealizeWindow(pwnd)) << "a second realize makes nothing new";
  // The handle is the system window's number turned into a pointer, not the wnd_pvNative record.
  EXPECT_EQ(pwnd->GetNativeHandle(), reinterpret_cast<void*>(uintptr_t(100)));
  pwnd->Show(TRUE);
  wndSetClientRect(pwnd, CTRect{0, 0, 640, 480});
  const ULONG ul = 0xFF102030;
  EXPECT_TRUE(wndPresentPixels(pwnd, &ul, 1, 1, 1));
  // Null pixels are turned down before the system is asked, so the log holds a single present.
  EXPECT_FALSE(wndPresentPixels(pwnd, nullptr, 1, 1, 1));
  EXPECT_TRUE(wndSetFullScreen(pwnd, TRUE));
  wndReleaseNativeWindow(pwnd);
  EXPECT_EQ(pwnd->GetNativeHandle(), nullptr);
  EXPECT_TRUE(wndRealizeWindow(pwnd));
  wndDeleteWindow(pwnd);
  // The first update says 300 because the size set while headless was kept. 4279246896 is
  // 0xFF102030 in decimal. A new realize after the release gets a new number, 101, and deleting
  // the window releases it again.
  const std::vector<std::string> astrExpected = {
      "realize Game", "update Game 300 shown", "update Game 640 shown", "present 1x1 4279246896", "full",
      "release 100",  "realize Game",          "release 101"};
  EXPECT_EQ(m_fs.fs_astrCalls, astrExpected);
}

TEST_F(GfxWindowSystemTest, ThePumpBringsCloseRequestsAndNewSizes) {
  CWindow* pwnd = wndCreateWorkbench();
  ASSERT_TRUE(wndRealizeWindow(pwnd));
  EXPECT_FALSE(wndIsCloseRequested(pwnd));
  m_fs.fs_pwndCloseAtPump = pwnd;
  m_fs.fs_rectAtPump = CTRect{10, 20, 210, 170};
  wndPumpMessages();
  // The request stays set after the pump until it is cleared.
  EXPECT_TRUE(wndIsCloseRequested(pwnd));
  ExpectRect(wndGetWindowClientRect(pwnd), 10, 20, 210, 170);
  wndClearCloseRequest(pwnd);
  EXPECT_FALSE(wndIsCloseRequested(pwnd));
  m_fs.fs_pwndCloseAtPump = nullptr;
  EXPECT_EQ(wndGetNativeDisplay(), &_iFakeRecord);
}

TEST_F(GfxWindowSystemTest, WithoutADisplayWindowsStayHeadless) {
  m_fs.fs_bDisplay = FALSE;
  CWindow* pwnd = wndCreateWindow(CTRect{0, 0, 64, 64}, 0);
  EXPECT_FALSE(wndRealizeWindow(pwnd));
  EXPECT_EQ(pwnd->GetNativeHandle(), nullptr);
  EXPECT_EQ(wndGetNativeDisplay(), nullptr);
  // A pointer that is no live window is refused.
  CWindow wndStray;
  // Built directly and not through wndCreateWindow, so it is not among the live windows.
  EXPECT_FALSE(wndRealizeWindow(&wndStray));
  EXPECT_FALSE(wndIsCloseRequested(&wndStray));
}

TEST_F(GfxWindowSystemTest, ReplacingTheSystemReleasesTheOldSystemsWindows) {
  CWindow* pwnd = wndCreateWindow(CTRect{0, 0, 64, 64}, 0);
  ASSERT_TRUE(wndRealizeWindow(pwnd));
  // Taking the system away first gives each realized window back to it, hence the release entry.
  // The window itself lives on without a native handle.
  wndSetWindowSystem(nullptr);
  EXPECT_EQ(pwnd->GetNativeHandle(), nullptr);
  EXPECT_EQ(m_fs.fs_astrCalls.back(), "release 100");
  EXPECT_FALSE(wndRealizeWindow(pwnd)) << "headless again";
  // Puts the fake back, since TearDown expects it to be installed.
  wndSetWindowSystem(&_wsFake);
}

}  // namespace
