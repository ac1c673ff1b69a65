// The keyboard and mouse device over the scripted source and the test clock: the state-word
// values of keys and buttons, the wheel, mouse speeds with smoothing, sensitivity, inversion and
// the clamped frame time, the basic controls, the names and texts, and exclusive mode.
#include <algorithm>
#include <cmath>

#include "Core/Window.h"
#include "InputTestSupport.h"
#include "media/InputKbdMouse.h"

namespace DrovaneEngine {
namespace {

constexpr INDEX A = 37, ENTER = 75, ESCAPE = 70, LSHIFT = 77, RCONTROL = 80, BUTTON1 = 113, WHEELUP = 118,
                WHEELDOWN = 119, XPLUS = 120, XMINUS = 121, YPLUS = 122, YMINUS = 123;

class KbdMouse : public InputFixture {
 protected:
  CInputDevice* pind = nullptr;
  void SetUp() override {
    wndSetCursorPos(300, 200);
    InputFixture::SetUp();
    pind = inpGetRegisteredDevice(1);
  }
  void TearDown() override {
    wndDestroyWorkbench();
    wndSetCursorPos(0, 0);
    InputFixture::TearDown();
  }
  FLOAT Poll(INDEX iControl, DOUBLE dSeconds = 0.01) {
    Advance(dSeconds);
    inpPollValues();
    return pind->GetControlValue(iControl);
  }
};

TEST_F(KbdMouse, KeyEventsBetweenPollsGiveTheirValues) {
  // Each step lists the events before a poll (d = down, u = up) and the value that poll reads.
  struct {
    const char* strName;
    std::vector<std::string> astrSteps;
    std::vector<FLOAT> afValues;
  } acase[] = {
      {"press and release", {"du", ""}, {0.25f, 0.0f}},
      {"press and hold", {"d", "", "", "u", ""}, {0.5f, 1.0f, 1.0f, 0.5f, 0.0f}},
      {"auto-repeat", {"d", "ddd", "dd", "u"}, {0.5f, 1.0f, 1.0f, 0.5f}},
      {"press, release, press", {"dud", "u"}, {0.3f, 0.5f}},
      {"held, release, press", {"d", "ud", "u"}, {0.5f, 0.75f, 0.5f}},
      {"held, release, press, release", {"d", "udu", ""}, {0.5f, 0.2f, 0.0f}},
      {"release only", {"u", ""}, {0.0f, 0.0f}},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    inpResetValues();
    for (size_t i = 0; i < c.astrSteps.size(); i++) {
      for (char ch : c.astrSteps[i]) {
        if (ch == 'd') kms.KeyDown(0x1E, FALSE);
        if (ch == 'u') kms.KeyUp(0x1E, FALSE);
      }
      EXPECT_FLOAT_EQ(Poll(A), c.afValues[i]) << "poll " << i;
    }
  }
}

TEST_F(KbdMouse, ScanCodesAndExtendedFlagChooseTheKey) {
  struct {
    INDEX iScan;
    BOOL bExtended;
    INDEX iControl;
  } acase[] = {
      {0x1E, FALSE, A},  {0x2A, FALSE, LSHIFT}, {0x1D, TRUE, RCONTROL}, {0x1D, FALSE, 79}, {0x1C, TRUE, 112},
      {0x45, TRUE, 107}, {0x45, FALSE, 95},     {0x148, FALSE, -1},  // not a scan code
      {0x7F, FALSE, -1}, {-5, FALSE, -1},
  };
  for (const auto& c : acase) {
    kms.KeyDown(c.iScan, c.bExtended);
    Poll(0);
    for (INDEX i = 12; i < 113; i++) {
      EXPECT_EQ(pind->GetControlValue(i), i == c.iControl ? 0.5f : 0.0f) << c.iScan << " " << i;
    }
    kms.KeyUp(c.iScan, c.bExtended);
    Poll(0);
    Poll(0);
  }
}

TEST_F(KbdMouse, ButtonsAndDoubleClicksPressTheirRows) {
  for (INDEX iButton = 0; iButton < 5; iButton++) {
    SCOPED_TRACE(iButton);
    kms.Button(iButton, PBA_PRESS);
    EXPECT_EQ(Poll(BUTTON1 + iButton), 0.5f);
    EXPECT_EQ(Poll(BUTTON1 + iButton), 1.0f);
    kms.Button(iButton, PBA_RELEASE);
    kms.Button(iButton, PBA_DOUBLECLICK);
    EXPECT_EQ(Poll(BUTTON1 + iButton), 0.75f);
    kms.Button(iButton, PBA_RELEASE);
    EXPECT_EQ(Poll(BUTTON1 + iButton), 0.5f);
    EXPECT_EQ(Poll(BUTTON1 + iButton), 0.0f);
  }
  kms.Button(5, PBA_PRESS);  // no such button
  kms.Button(-1, PBA_PRESS);
  Poll(0);
  for (INDEX i = 0; i < 124; i++) EXPECT_EQ(pind->GetControlValue(i), 0.0f) << i;
}

TEST_F(KbdMouse, EveryWheelNotchReadsOnceThenRests) {
  kms.Wheel(240);
  std::vector<FLOAT> afUp;
  for (INDEX i = 0; i < 5; i++) afUp.push_back(Poll(WHEELUP));
  EXPECT_EQ(afUp, (std::vector<FLOAT>{1, 0, 1, 0, 0}));
  kms.Wheel(-120);
  kms.Wheel(120);  // cancels out
  EXPECT_EQ(Poll(WHEELUP), 0.0f);
  EXPECT_EQ(pind->GetControlValue(WHEELDOWN), 0.0f);
  // A notch reads 1 on one poll; the toggle left set by the last notch may delay it by one.
  kms.Wheel(-120);
  std::vector<FLOAT> afDown;
  for (INDEX i = 0; i < 3; i++) afDown.push_back(Poll(WHEELDOWN));
  EXPECT_EQ(std::count(afDown.begin(), afDown.end(), 1.0f), 1);
  // Parts of a notch are dropped, and absurd deltas are taken as the largest word.
  kms.Wheel(119);
  EXPECT_EQ(Poll(WHEELUP), 0.0f);
  kms.Wheel(1 << 30);
  INDEX ctOnes = 0;
  for (INDEX i = 0; i < 1000; i++) ctOnes += Poll(WHEELUP) == 1.0f ? 1 : 0;
  EXPECT_EQ(ctOnes, 32767 / 120 < 500 ? 32767 / 120 : 500);
}

TEST_F(KbdMouse, MouseSpeedsArePixelsPerMillisecond) {
  struct {
    const char* strName;
    BOOL bSmoothing;
    FLOAT fSensitivity;
    BOOL bInvert;
    PIX dx, dy;
    DOUBLE dSeconds;
    FLOAT afValues[4];  // X+, X-, Y+, Y-
  } acase[] = {
      {"right", FALSE, 1.0f, FALSE, 10, 0, 0.01, {1.0f, 0, 0, 0}},
      {"right, smoothed", TRUE, 1.0f, FALSE, 10, 0, 0.01, {0.5f, 0, 0, 0}},
      {"left and down", FALSE, 2.0f, FALSE, -10, 5, 0.01, {0, 2.0f, 1.0f, 0}},
      {"down, inverted", FALSE, 1.0f, TRUE, 0, 10, 0.01, {0, 0, 0, 1.0f}},
      {"slow poll", FALSE, 1.0f, FALSE, 100, 0, 0.5, {1.0f, 0, 0, 0}},       // dt = 0.1
      {"fast poll", FALSE, 1.0f, FALSE, 1, 0, 0.000001, {100.0f, 0, 0, 0}},  // dt = 0.00001
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    inp_bMouseSmoothing = c.bSmoothing;
    inp_fMouseSensitivity = c.fSensitivity;
    inp_bInvertMouseY = c.bInvert;
    inpResetValues();
    Poll(0, 0.01);  // a still poll: the previous movement is 0
    PIX x, y;
    wndGetCursorPos(x, y);
    wndSetCursorPos(x + c.dx, y + c.dy);
    Poll(0, c.dSeconds);
    for (INDEX i = 0; i < 4; i++) EXPECT_NEAR(pind->GetControlValue(XPLUS + i), c.afValues[i], 1e-4) << i;
  }
}

TEST_F(KbdMouse, FirstPollMeasuresFromTheCursorAtStartup) {
  inp_bMouseSmoothing = FALSE;
  // The cursor was at (300, 200) when the device was made; it has not moved.
  EXPECT_EQ(Poll(XPLUS), 0.0f);
  EXPECT_EQ(pind->GetControlValue(YPLUS), 0.0f);
}

TEST_F(KbdMouse, BasicControlsCopyTheirKeys) {
  kms.KeyDown(0x1C, FALSE);  // Enter
  Poll(0);
  Poll(0);
  EXPECT_EQ(pind->GetControlValue(ICI_ENTER), 1.0f);
  EXPECT_EQ(inpGetBasicControlValue(ICI_ENTER), 1.0f);
  EXPECT_EQ(pind->GetControlValue(ENTER), 1.0f);
  kms.KeyDown(0x01, FALSE);  // Escape
  Poll(0);
  Poll(0);
  for (INDEX i : {ICI_BACK, ICI_MENU}) EXPECT_EQ(pind->GetControlValue(i), 1.0f) << i;
  EXPECT_EQ(pind->GetControlValue(ESCAPE), 1.0f);
  for (INDEX i : {ICI_NONE, ICI_F1, ICI_F4, ICI_ARROWUP}) EXPECT_EQ(pind->GetControlValue(i), 0.0f) << i;
  kms.KeyDown(0x48, TRUE);  // Arrow Up
  Poll(0);
  EXPECT_EQ(pind->GetControlValue(ICI_ARROWUP), 0.5f);
}

TEST_F(KbdMouse, NamesAndTexts) {
  struct {
    INDEX i;
    const char* strName;
    const char* strText;  // as the device gives it
  } acase[] = {
      {0, "None", ""},
      {1, "Enter", "Ok"},
      {12, "1", "1"},
      {36, "\\", "\\"},
      {A, "A", "A"},
      {57, "/", "/"},
      {58, "F1", "ZIZAKbdMInput.F1=F1"},
      {74, "Caps Lock", "ZIZAKbdMInput.CapsLock=Caps Lock"},
      {95, "Pause", "ZIZAKbdMInput.Puse=Pause"},
      {112, "Num Enter", "ZIZAKbdMInput.NumEnter=Num Enter"},
      {116, "Mouse Button 4", "ZIZAKbdMInput.MouseButton4=Mouse Button 4"},
      {XPLUS, "Mouse X+", "ZIZAKbdMInput.MouseX+=Mouse X+"},
      {YMINUS, "Mouse Y-", "ZIZAKbdMInput.MouseY-=Mouse Y-"},
      {124, "", ""},
      {-1, "", ""},
  };
  for (const auto& c : acase) {
    EXPECT_STREQ(pind->GetControlName(c.i).c_str(), c.strName) << c.i;
    EXPECT_STREQ(pind->GetControlText(c.i).c_str(), c.strText) << c.i;
  }
  EXPECT_STREQ(inpGetControlText(1, 74).c_str(), "Caps Lock");
  EXPECT_EQ(pind->GetControlValue(124), 0.0f);
  EXPECT_EQ(pind->GetControlValue(-1), 0.0f);
}

TEST_F(KbdMouse, ExclusiveModeKeepsTheCursorOnTheCentre) {
  wndCreateWorkbench();  // 1024 x 768: the centre is (512, 384)
  inp_bMouseSmoothing = TRUE;
  inpStartExclusiveMode();
  PIX x, y;
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 384);
  EXPECT_FALSE(wndIsCursorVisible());
  EXPECT_EQ(wndGetMouseCapture(), wndGetWorkbench());
  EXPECT_FALSE(wndAreMouseEventsEnabled());
  // The jump to the centre reads as movement at the first poll (and half of it, smoothed, at the
  // second), as the cursor really moved.
  EXPECT_GT(Poll(XPLUS), 0.0f);
  Poll(0);
  wndSetCursorPos(522, 384);
  EXPECT_NEAR(Poll(XPLUS), 0.5f, 1e-5);
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, 512);
  // Still: the first still poll carries half the movement before, then 0.
  EXPECT_NEAR(Poll(XPLUS), 0.5f, 1e-5);
  EXPECT_EQ(Poll(XPLUS), 0.0f);
  EXPECT_EQ(Poll(XMINUS), 0.0f);
  inpStopExclusiveMode();
  wndGetCursorPos(x, y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  EXPECT_TRUE(wndIsCursorVisible());
  EXPECT_EQ(wndGetMouseCapture(), nullptr);
  EXPECT_TRUE(wndAreMouseEventsEnabled());
  CTRect rect;
  EXPECT_FALSE(wndGetCursorClip(rect));
}

TEST_F(KbdMouse, ResetForgetsPendingInput) {
  kms.KeyDown(0x1E, FALSE);
  kms.Wheel(120);
  inpResetValues();
  EXPECT_EQ(Poll(A), 0.0f);
  EXPECT_EQ(pind->GetControlValue(WHEELUP), 0.0f);
}

}  // namespace
}  // namespace DrovaneEngine
