// Tests of the headless window: windows, the stored cursor states and event delivery.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Core/Reset.h"
#include "Core/Window.h"

using namespace DrovaneEngine;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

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
  wndSetCursorPos(500, 500);
  wndClipCursor(CTRect{100, 50, 300, 150});
  CTRect rect;
  ASSERT_TRUE(wndGetCursorClip(rect));
  ExpectRect(rect, 100, 50, 300, 150);
  PIX x, y;
  wndGetCursorPos(x, y);  // clamped at once
  EXPECT_EQ(x, 299);
  EXPECT_EQ(y, 149);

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

  wndUnclipCursor();
  EXPECT_FALSE(wndGetCursorClip(rect));
  wndSetCursorPos(-7, 1000);
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, 1000);
}

TEST_F(WindowTest, ClipWithoutAreaHoldsTheCursorAtItsCorner) {
  wndClipCursor(CTRect{40, 30, 40, 10});
  wndSetCursorPos(0, 0);
  PIX x, y;
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
}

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
  std::vector<std::string>* re_pastrLog;
  const char* re_strTag;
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
  wndAddEventListener(&CRecorder::Listen, &reA);  // no second registration

  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 30));
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_BUTTONDOWN, 1));
  EXPECT_TRUE(astrLog.empty());  // nothing before the pump
  wndPumpMessages();
  const std::vector<std::string> astrExpected = {"A0:30", "B0:30", "A2:1", "B2:1"};
  EXPECT_EQ(astrLog, astrExpected);

  astrLog.clear();
  wndPumpMessages();  // the queue was emptied
  EXPECT_TRUE(astrLog.empty());

  wndRemEventListener(&CRecorder::Listen, &reA);
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYUP, 30));
  wndPumpMessages();
  EXPECT_EQ(astrLog, std::vector<std::string>{"B1:30"});
}

TEST_F(WindowTest, DisabledKindsAreDroppedButMovesStillSetTheCursor) {
  std::vector<std::string> astrLog;
  CRecorder re{&astrLog, ""};
  wndAddEventListener(&CRecorder::Listen, &re);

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
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 44));
  wndEnableKeyboardEvents();
  wndPumpMessages();
  EXPECT_EQ(astrLog, std::vector<std::string>{"0:44"});
}

TEST_F(WindowTest, PumpedMoveHonoursTheClip) {
  wndClipCursor(CTRect{0, 0, 100, 100});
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
  INDEX me_ctCalls = 0;
  static void Listen(void* pUser, const CWindowEvent& we) {
    CMeddler& me = *static_cast<CMeddler*>(pUser);
    me.me_pastrLog->push_back("M" + std::to_string(we.we_iScanCode));
    if (me.me_ctCalls++ == 0) {
      wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 99));
      wndRemEventListener(&CRecorder::Listen, me.me_preVictim);
    }
  }
};

TEST_F(WindowTest, ListenersMayInjectAndRemoveDuringDelivery) {
  std::vector<std::string> astrLog;
  CRecorder re{&astrLog, "R"};
  CMeddler me{&astrLog, &re};
  wndAddEventListener(&CMeddler::Listen, &me);
  wndAddEventListener(&CRecorder::Listen, &re);
  wndInjectEvent(MakeEvent(CWindowEvent::WEK_KEYDOWN, 1));
  wndPumpMessages();
  // The removed listener misses even the event being delivered; the injected one waits.
  EXPECT_EQ(astrLog, std::vector<std::string>{"M1"});
  wndPumpMessages();
  EXPECT_EQ(astrLog, (std::vector<std::string>{"M1", "M99"}));
}

TEST_F(WindowTest, EventsInjectedFromOtherThreadsAllArrive) {
  INDEX ctHeard = 0;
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
    th.join();
  }
  wndPumpMessages();
  EXPECT_EQ(ctHeard, 1000);
}

TEST_F(WindowTest, ResetRestoresTheInitialState) {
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

}  // namespace
