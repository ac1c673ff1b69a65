// The joystick device over the evdev decoder, fed by a stand-in: capabilities the test gives and
// real input_event records written into a pipe. Axis values over signed ranges, buttons, the hat,
// the basic controls, a missing joystick, names, texts and the log lines.
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include "Core/System.h"
#include "InputTestSupport.h"
#include "media/Joystick.h"

namespace DrovaneEngine {
namespace {

// The host's class: vibration is its business.
class CTestJoystick : public CJoystickInputDevice {
 public:
  using CJoystickInputDevice::CJoystickInputDevice;
  void BeginVibroEffectUpdating(const Time&) override {}
  void EndVibroEffectUpdating(const Time&) override {}
  void PlayVibroEffectOnce(IDENT, FLOAT, const Time&) override {}
  void PlayVibroEffectLooping(IDENT, FLOAT, const Time&) override {}
  void StopVibration() override {}
};

// What the stand-in opener hands out.
CPlatformJoystickCaps _caps;
// Any value but PLF_JOYERR_NOERROR makes the next opening fail with that code, before capabilities
// or descriptor are touched.
INDEX _iResult = PLF_JOYERR_NOERROR;
int _iReadFD = -1;

INDEX StandInOpener(INDEX, CPlatformJoystickCaps& caps, int& iFD) {
  if (_iResult != PLF_JOYERR_NOERROR) return _iResult;
  caps = _caps;
  iFD = _iReadFD;
  // The descriptor is handed out once: TearDown then leaves it alone, and another opening gets -1
  // unless the test supplies a new pipe.
  _iReadFD = -1;
  return PLF_JOYERR_NOERROR;
}

class JoystickTest : public InputFixture {
 protected:
  // Set to -1 by a test that closes it early, so that TearDown does not close it twice.
  int iWriteFD = -1;
  void SetUp() override {
    InputFixture::SetUp();
    // _caps outlives the single test, so it starts from defaults here to drop what the previous
    // test changed.
    _caps = CPlatformJoystickCaps();
    _caps.pjc_strName = "Test Pad";
    _caps.pjc_ulVendor = 0x45E;
    _caps.pjc_ulProduct = 0x28E;
    // Only axes 0 to 3 are present; a test that wants 4 or 5 turns them on itself.
    for (INDEX i = 0; i < 4; i++) {
      _caps.pjc_abAxis[i] = TRUE;
      _caps.pjc_aslMin[i] = -32768;
      _caps.pjc_aslMax[i] = 32767;
    }
    _caps.pjc_bHat = TRUE;
    _caps.pjc_ctButtons = 12;
    for (INDEX i = 0; i < 12; i++) _caps.pjc_aiButtonCodes[i] = BTN_SOUTH + i;
    _iResult = PLF_JOYERR_NOERROR;
    int aiPipe[2];
    // Non-blocking, so that polling an empty pipe returns at once instead of hanging the test.
    ASSERT_EQ(pipe2(aiPipe, O_NONBLOCK | O_CLOEXEC), 0);
    _iReadFD = aiPipe[0];
    iWriteFD = aiPipe[1];
    plfSetJoystickOpener(&StandInOpener);
  }
  void TearDown() override {
    if (iWriteFD >= 0) close(iWriteFD);
    if (_iReadFD >= 0) close(_iReadFD);
    _iReadFD = -1;
    InputFixture::TearDown();
  }
  void Send(UWORD uwType, UWORD uwCode, SLONG slValue) {
    input_event ie = {};
    ie.type = uwType;
    ie.code = uwCode;
    ie.value = slValue;
    ASSERT_EQ(write(iWriteFD, &ie, sizeof(ie)), ssize_t(sizeof(ie)));
  }
  void Sync() { Send(EV_SYN, SYN_REPORT, 0); }
};

// Each half of a range is scaled to 0..1 from its middle. On -32768..32767, -16384 is half way
// down, so Y- reads 0.5 and Y+ 0. On 0..255 the middle is 127.5, so 0 gives a full U- and 255 a
// full U+.
TEST_F(JoystickTest, AxesMapTheirSignedRangeOntoBothDirections) {
  _caps.pjc_aslMin[4] = 0;  // U: an unsigned range
  _caps.pjc_aslMax[4] = 255;
  _caps.pjc_abAxis[4] = TRUE;
  _caps.pjc_aslMin[5] = 7;  // V: an empty range is no axis
  _caps.pjc_aslMax[5] = 7;
  _caps.pjc_abAxis[5] = TRUE;
  CTestJoystick joy(0);
  struct {
    UWORD uwCode;
    SLONG slValue;
    // The control of the positive direction; the negative one follows it. Pairs start at 44, so
    // axis 4 (ABS_RY) has 44 + 2 * 4 = 52 and 53.
    INDEX iPlus;
    FLOAT fPlus, fMinus;
  } acase[] = {
      {ABS_X, -32768, 44, 0.0f, 1.0f},                                   // the minimum
      {ABS_X, 32767, 44, 1.0f, 0.0f},                                    // the maximum
      {ABS_Y, -16384, 46, 0.0f, 0.5f}, {ABS_Z, 100000, 48, 1.0f, 0.0f},  // beyond the range: its end
      {ABS_RY, 0, 52, 0.0f, 1.0f},     {ABS_RY, 255, 52, 1.0f, 0.0f},
      {ABS_RZ, 7, 54, 0.0f, 0.0f},     {ABS_RZ, 1000, 54, 0.0f, 0.0f},
  };
  for (const auto& c : acase) {
    Send(EV_ABS, c.uwCode, c.slValue);
    Sync();
    joy.PollValues();
    // The tolerance is needed because the middle of -32768..32767 is -0.5, not 0: -16384 comes out
    // as 16383.5 / 32767.5, just under 0.5.
    EXPECT_NEAR(joy.GetControlValue(c.iPlus), c.fPlus, 1e-4) << c.uwCode << " " << c.slValue;
    EXPECT_NEAR(joy.GetControlValue(c.iPlus + 1), c.fMinus, 1e-4) << c.uwCode << " " << c.slValue;
  }
  // The middle of a range reads 0 on both directions.
  _iReadFD = -1;
  // A symmetrical range has its middle exactly at 0, which allows the exact comparisons below.
  _caps.pjc_aslMin[0] = -100;
  _caps.pjc_aslMax[0] = 100;
  int aiPipe[2];
  ASSERT_EQ(pipe2(aiPipe, O_NONBLOCK), 0);
  _iReadFD = aiPipe[0];
  CTestJoystick joy2(1);
  const input_event ie = {{0, 0}, EV_ABS, ABS_X, 0};
  ASSERT_EQ(write(aiPipe[1], &ie, sizeof(ie)), ssize_t(sizeof(ie)));
  joy2.PollValues();
  EXPECT_EQ(joy2.GetControlValue(44), 0.0f);
  EXPECT_EQ(joy2.GetControlValue(45), 0.0f);
  // The fixture closes only iWriteFD, so this second pipe's write end is closed by hand.
  close(aiPipe[1]);
}

TEST_F(JoystickTest, ButtonsAndHatReadAndFeedTheBasicControls) {
  CTestJoystick joy(2);
  // The registry numbers it after the engine's own devices; the 2 in the lookups below is that
  // number, not the joystick's.
  inpRegisterDevice(&joy);
  Send(EV_KEY, BTN_SOUTH, 1);       // Button1
  Send(EV_KEY, BTN_SOUTH + 2, 1);   // Button3
  Send(EV_KEY, BTN_SOUTH + 11, 2);  // Button12, auto-repeat
  Send(EV_KEY, KEY_A, 1);           // not one of its buttons
  Send(EV_ABS, ABS_HAT0X, -1);
  Send(EV_ABS, ABS_HAT0Y, 1);
  Sync();
  inpPollValues();
  for (INDEX i = 0; i < JOY_CONTROLS; i++) {
    if (i >= JOY_FIRST_AXIS && i < JOY_FIRST_HAT) continue;  // at rest, a signed axis is a hair off 0
    // Buttons start at control 12, so Button1, Button3 and Button12 are 12, 14 and 23. Hat left
    // and down are 58 and 57. The same presses also raise Enter, Menu and two arrows, while KEY_A
    // raises nothing.
    const bool bOn = i == 12 || i == 14 || i == 23 || i == 58 || i == 57 || i == ICI_ENTER || i == ICI_MENU ||
                     i == ICI_ARROWLEFT || i == ICI_ARROWDOWN;
    EXPECT_EQ(joy.GetControlValue(i), bOn ? 1.0f : 0.0f) << i;
  }
  // Buttons 2 to 8 keep their own values: the basic controls are apart.
  EXPECT_EQ(joy.GetControlValue(13), 0.0f);
  EXPECT_EQ(inpGetBasicControlValue(ICI_ENTER), 1.0f);
  // Every button, Button1 to Button12 among them, is bindable by name.
  EXPECT_EQ(inpGetControlByName(2, "Button1"), inpMakeControlCode(2, 12));
  EXPECT_EQ(inpGetControlByName(2, "Button12"), inpMakeControlCode(2, 23));
  EXPECT_EQ(inpGetControlByName(2, "WEST"), inpMakeControlCode(2, 58));
  EXPECT_EQ(inpGetControlValue(inpGetControlByName(2, "Button12")), 1.0f);
  // Button3, Button12 and hat down stay held, so Enter falling to 0 shows that it follows Button1.
  Send(EV_KEY, BTN_SOUTH, 0);
  Send(EV_ABS, ABS_HAT0X, 0);
  Sync();
  inpPollValues();
  EXPECT_EQ(joy.GetControlValue(12), 0.0f);
  EXPECT_EQ(joy.GetControlValue(58), 0.0f);
  EXPECT_EQ(joy.GetControlValue(ICI_ENTER), 0.0f);
}

TEST_F(JoystickTest, RecordsCutByAReadAreJoinedAndAFailedReadZeroesTheValues) {
  CTestJoystick joy(0);
  input_event ie = {};
  ie.type = EV_KEY;
  ie.code = BTN_SOUTH;
  ie.value = 1;
  const UBYTE* pub = reinterpret_cast<const UBYTE*>(&ie);
  // Five bytes are less than one input_event: the poll has to keep them without acting on them.
  ASSERT_EQ(write(iWriteFD, pub, 5), 5);
  joy.PollValues();
  EXPECT_EQ(joy.GetControlValue(12), 0.0f);
  // The remaining bytes make a record only together with the five kept ones; if those were
  // dropped, everything after would be read out of step.
  ASSERT_EQ(write(iWriteFD, pub + 5, sizeof(ie) - 5), ssize_t(sizeof(ie) - 5));
  joy.PollValues();
  EXPECT_EQ(joy.GetControlValue(12), 1.0f);
  // The device goes away: its values drop to 0.
  close(iWriteFD);
  iWriteFD = -1;
  joy.PollValues();
  // The axes count here too: at rest they are slightly off 0, so an exact 0 means the values were
  // cleared, not merely left at rest.
  for (INDEX i = 0; i < JOY_CONTROLS; i++) EXPECT_EQ(joy.GetControlValue(i), 0.0f) << i;
}

TEST_F(JoystickTest, MissingJoystickLogsAndReadsZero) {
  struct {
    INDEX iResult;
    INDEX iJoystick;
    const char* strLine;
  } acase[] = {
      {PLF_JOYERR_UNPLUGGED, 3, "JoystickID(3) : Joystick not available."},
      {13, 1, "JoystickID(1) : Error 0x00000d."},
  };
  for (const auto& c : acase) {
    // Unplugged has its own wording, while the other code is printed as six hex digits: 13 gives
    // 0x00000d.
    _iResult = c.iResult;
    conBeginCapture();
    CTestJoystick joy(c.iJoystick);
    const CStringArray astr = conEndCapture();
    EXPECT_EQ(Lines(astr), (std::vector<std::string>{"", c.strLine}));
    EXPECT_FALSE(joy.IsDeviceConnected());
    EXPECT_STREQ(joy.GetDeviceDesc().c_str(), "");
    // The name comes from the joystick's number alone, so it exists even when the opening failed;
    // the description stays empty.
    EXPECT_STREQ(joy.GetDeviceName().c_str(),
                 (std::string("Joystick") + std::to_string(c.iJoystick)).c_str());
    joy.PollValues();
    for (INDEX i = 0; i < JOY_CONTROLS; i++) EXPECT_EQ(joy.GetControlValue(i), 0.0f);
  }
  // Without the stand-in: evdev has no joystick of that number.
  plfSetJoystickOpener(nullptr);
  conBeginCapture();
  CTestJoystick joy(999);
  EXPECT_TRUE(HasLine(conEndCapture(), "JoystickID(999) : Joystick not available."));
  EXPECT_FALSE(joy.IsDeviceConnected());
}

TEST_F(JoystickTest, NamesTextsAndTheLog) {
  // The key is built from the vendor and product as four upper-case hex digits each: 0x45E and
  // 0x28E give VID_045E&PID_028E.
  sysSetTestRegistryString(
      "HKEY_LOCAL_"
      "MACHINE\\SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\Joystick\\OEM\\"
      "VID_045E&PID_028E\\OEMName",
      "Registered Pad");
  conBeginCapture();
  CTestJoystick joy(4);
  const CStringArray astr = conEndCapture();
  // The device keeps the description it read when it was made, so the registry entry can go before
  // the checks.
  sysSetTestRegistryString(
      "HKEY_LOCAL_"
      "MACHINE\\SYSTEM\\CurrentControlSet\\Control\\MediaProperties\\PrivateProperties\\Joystick\\OEM\\"
      "VID_045E&PID_028E\\OEMName",
      nullptr);
  EXPECT_EQ(Lines(astr), (std::vector<std::string>{
                             "", "JoystickID(4) : Name: Joystick4", "JoystickID(4) : Description: ",
                             "  (REG): Registered Pad", "  (JCAP): Test Pad", "JoystickID(4) : 4 axes",
                             "JoystickID(4) : 12 buttons", "JoystickID(4) : POV hat available.", ""}));
  EXPECT_STREQ(joy.GetDeviceDesc().c_str(), "Registered Pad");
  // 12 basic controls, 32 buttons, 6 axes in two directions and 4 hat directions make 60, however
  // few the pad really has.
  EXPECT_EQ(joy.GetControlsCount(), 60);
  struct {
    INDEX i;
    const char* strName;
    const char* strText;
  } acase[] = {
      {0, "None", ""},  {1, "Enter", "Ok"}, {12, "Button1", "Button1"}, {43, "Button32", "Button32"},
      {44, "X+", "X+"}, {55, "V-", "V-"},   {56, "NORTH", "NORTH"},     {59, "EAST", "EAST"},
      {60, "", ""},     {-1, "", ""},
  };
  for (const auto& c : acase) {
    EXPECT_STREQ(joy.GetControlName(c.i).c_str(), c.strName) << c.i;
    EXPECT_STREQ(joy.GetControlText(c.i).c_str(), c.strText) << c.i;
  }
  // Indices outside 0..59 read 0, just as they give empty names and texts above.
  EXPECT_EQ(joy.GetControlValue(60), 0.0f);
  EXPECT_EQ(joy.GetControlValue(64), 0.0f);
  EXPECT_EQ(joy.GetControlValue(-1), 0.0f);
  // Ranges are stored as pairs, minimum then maximum, so entries 0 and 1 belong to X.
  EXPECT_EQ(joy.jid_aslAxisRanges[0], -32768);
  EXPECT_EQ(joy.jid_aslAxisRanges[1], 32767);
}

TEST_F(JoystickTest, AbsurdCapabilitiesAreIgnored) {
  _caps.pjc_ctButtons = 1000;  // more than 32: 32
  for (INDEX i = 0; i < PLF_JOY_BUTTONS; i++) _caps.pjc_aiButtonCodes[i] = BTN_TRIGGER_HAPPY + i;
  _caps.pjc_aslMin[0] = 50;  // a reversed range
  _caps.pjc_aslMax[0] = -50;
  _caps.pjc_bHat = FALSE;
  CTestJoystick joy(0);
  // 40 lies between the two ends, yet both X directions must read 0: a reversed range counts as no
  // axis.
  Send(EV_ABS, ABS_X, 40);
  Send(EV_ABS, ABS_HAT0X, 1);  // no hat
  // The last button kept after the cut to 32: control 12 + 31 = 43.
  Send(EV_KEY, BTN_TRIGGER_HAPPY + 31, 1);
  // Types and codes this large must be skipped, not used as an index, and must not disturb the
  // button press sent before them.
  Send(0xFFFF, 0xFFFF, -1);  // nonsense records
  Send(EV_KEY, 0xFFFF, 1);
  Sync();
  joy.PollValues();
  EXPECT_EQ(joy.GetControlValue(44), 0.0f);
  EXPECT_EQ(joy.GetControlValue(45), 0.0f);
  EXPECT_EQ(joy.GetControlValue(59), 0.0f);
  EXPECT_EQ(joy.GetControlValue(43), 1.0f);  // Button32
}

}  // namespace
}  // namespace DrovaneEngine
