// The input registry: the engine's two devices, names and control codes, reads of codes and
// basic controls, polling, exclusive mode, and the vibration-effects list as files leave it.
#include <cstring>

#include "Core/Stream.h"
#include "InputTestSupport.h"
#include "media/InputRouter.h"
#include "tests/support/ScratchFolder.h"

namespace DrovaneEngine {
namespace {

using InputRegistry = InputFixture;

TEST_F(InputRegistry, StartupRegistersNoneAndTheKeyboard) {
  // An assert, because the lines below read devices 0 and 1.
  ASSERT_EQ(inpGetDevicesCount(), 2);
  EXPECT_STREQ(inpGetDeviceName(0).c_str(), "None");
  EXPECT_STREQ(inpGetDeviceName(1).c_str(), "Keyboard+Mouse");
  EXPECT_STREQ(inpGetDeviceDescription(1).c_str(), "Keyboard+Mouse");
  EXPECT_EQ(inpGetControlsCount(0), 0);
  EXPECT_EQ(inpGetControlsCount(1), 124);
  EXPECT_TRUE(inpIsDeviceEnabled(0) && inpIsDeviceEnabled(1));
  EXPECT_NE(inpGetBlockTable(), nullptr);
  // The null device names the basic controls although it counts none.
  EXPECT_STREQ(inpGetControlName(0, ICI_MENU).c_str(), "Menu");
  EXPECT_STREQ(inpGetControlText(0, ICI_ENTER).c_str(), "Enter");
}

TEST_F(InputRegistry, ControlNamesResolveFromIndexTwelveUp) {
  // A code holds the device index in its upper 16 bits and the control index in its lower 16:
  // 0x1004B is device 1, control 75. Names are searched only from index 12, after the basic
  // controls, and a failed search gives 0.
  struct {
    INDEX iDevice;
    const char* strControl;
    ULONG ulCode;
  } acase[] = {
      {1, "Enter", 0x1004B},       // the Enter key, not basic control 1
      {1, "Arrow Left", 0x10055},  // index 85
      {1, "A", 0x10025},
      {1, "Mouse X+", 0x10078},
      {1, "None", 0},  // a basic control's name is not searched
      {1, "Nothing", 0},
      {2, "A", 0},  // beyond the list
      {-1, "A", 0},
      {0, "Enter", 0},
  };
  for (const auto& c : acase) {
    EXPECT_EQ(inpGetControlByName(c.iDevice, c.strControl), c.ulCode) << c.iDevice << " " << c.strControl;
  }
  EXPECT_EQ(inpGetDeviceByName("Keyboard+Mouse"), 1);
  // An unknown device name gives 0, the index of the None device, and not -1 as the index lookups
  // do.
  EXPECT_EQ(inpGetDeviceByName("Joystick9"), 0);
  // Unlike inpGetControlByName, this search includes the basic controls, so the same name gives 1
  // here and 75 there.
  EXPECT_EQ(inpGetControlIndex(inpGetRegisteredDevice(1), "Enter"), 1);
  EXPECT_EQ(inpGetControlIndex(inpGetRegisteredDevice(1), "Nothing"), -1);
  EXPECT_EQ(inpGetControlIndex(nullptr, "Enter"), -1);
}

TEST_F(InputRegistry, FirstRegisteredNameWins) {
  CScriptedInputDevice& sid1 = AddDevice("Pad", {"Fire"});
  // This one lands at index 3, after the two startup devices and the first Pad. A search by name
  // stops at index 2 and does not reach it.
  AddDevice("Pad", {"Fire"});
  EXPECT_EQ(inpGetDeviceByName("Pad"), 2);
  EXPECT_EQ(inpGetDeviceIndex(&sid1), 2);
  EXPECT_EQ(inpGetDeviceIndex(nullptr), -1);
}

TEST_F(InputRegistry, BadIndicesGiveNeutralResults) {
  // With only the two startup devices registered, 2 is the first index past the end.
  for (INDEX i : {INDEX(-1), INDEX(2), INDEX(1000)}) {
    EXPECT_EQ(inpGetRegisteredDevice(i), nullptr);
    EXPECT_STREQ(inpGetDeviceName(i).c_str(), "");
    EXPECT_STREQ(inpGetDeviceDescription(i).c_str(), "");
    EXPECT_EQ(inpGetControlsCount(i), 0);
    EXPECT_STREQ(inpGetControlName(i, 12).c_str(), "");
    EXPECT_STREQ(inpGetControlText(i, 12).c_str(), "");
    EXPECT_FALSE(inpIsDeviceConnected(i));
    EXPECT_FALSE(inpIsDeviceEnabled(i));
    // Switching a device that does not exist must do nothing; the count after the loop shows that
    // the list did not grow.
    inpEnableDevice(i);
    inpDisableDevice(i);
  }
  EXPECT_EQ(inpGetDevicesCount(), 2);
}

TEST_F(InputRegistry, CodesReadTheirDeviceUnlessDisabled) {
  CScriptedInputDevice& sid = AddDevice("Pad", {"Fire", "Jump"});
  // A staged value becomes readable only at the next poll, whereas Set changes it at once.
  sid.Stage("Fire", 0.5f);
  sid.Stage("Jump", 1.0f);
  inpPollValues();
  const ULONG ulFire = inpGetControlByName(2, "Fire");
  ASSERT_EQ(ulFire, 0x2000Cu);
  // Both halves of a code are read as signed 16-bit numbers: 0xFFFF in the lower half is control
  // -1, and 0x7FFF is 32767, far past Pad's last control, 13.
  struct {
    ULONG ulCode;
    FLOAT fValue;
  } acase[] = {
      {ulFire, 0.5f},      {ulFire + 1, 1.0f},
      {0, 0.0f},           {0x8002000Cu, 0.0f},  // bit 31: a negative device index
      {0x0003000Cu, 0.0f},                       // no such device
      {0x0002FFFFu, 0.0f},                       // control -1
      {0x00027FFFu, 0.0f},                       // beyond the device's controls
  };
  for (const auto& c : acase) EXPECT_EQ(inpGetControlValue(c.ulCode), c.fValue) << std::hex << c.ulCode;
  inpDisableDevice(2);
  EXPECT_EQ(inpGetControlValue(ulFire), 0.0f);
  // A disabled device is not polled either.
  const INDEX ctPolls = sid.sid_ctPolls;
  inpPollValues();
  EXPECT_EQ(sid.sid_ctPolls, ctPolls);
  inpEnableDevice(2);
  // The value returns without a new poll: disabling only hides what the device holds and does not
  // clear it.
  EXPECT_EQ(inpGetControlValue(ulFire), 0.5f);
}

TEST_F(InputRegistry, BasicControlsTakeTheLargestEnabledValue) {
  CScriptedInputDevice& sidA = AddDevice("A", {});
  CScriptedInputDevice& sidB = AddDevice("B", {});
  EXPECT_EQ(inpGetBasicControlValue(ICI_ENTER), 0.0f);
  sidA.Set(ICI_ENTER, 0.25f);
  sidB.Set(ICI_ENTER, 0.75f);
  EXPECT_EQ(inpGetBasicControlValue(ICI_ENTER), 0.75f);
  // Index 3 is B, as A took 2, so the largest value left is A's 0.25.
  inpDisableDevice(3);
  EXPECT_EQ(inpGetBasicControlValue(ICI_ENTER), 0.25f);
  // ICI_NONE is read like the other basic controls, with no special case for its name.
  sidA.Set(ICI_NONE, 1.0f);
  EXPECT_EQ(inpGetBasicControlValue(ICI_NONE), 1.0f);
  // Basic controls are 0 to 11. Index 12 is where a device's own controls begin, so it is out of
  // range here, as is -1.
  EXPECT_EQ(inpGetBasicControlValue(InputControlIndex(12)), 0.0f);
  EXPECT_EQ(inpGetBasicControlValue(InputControlIndex(-1)), 0.0f);
  EXPECT_STREQ(inpGetBasicControlName(ICI_F4).c_str(), "F4");
  EXPECT_STREQ(inpGetBasicControlText(ICI_F4).c_str(), "Function 4");
  EXPECT_STREQ(inpGetBasicControlName(InputControlIndex(12)).c_str(), "");
  EXPECT_STREQ(inpGetBasicControlText(InputControlIndex(-1)).c_str(), "");
}

TEST_F(InputRegistry, ExclusiveModeReachesEveryDeviceOnce) {
  CScriptedInputDevice& sid = AddDevice("Pad", {});
  inpDisableDevice(2);  // disabled devices are switched too
  inpStartExclusiveMode();
  inpStartExclusiveMode();
  EXPECT_TRUE(inpIsExclusiveMode());
  inpStopExclusiveMode();
  inpStopExclusiveMode();
  EXPECT_FALSE(inpIsExclusiveMode());
  // Two starts and two stops leave one call of each kind: only a change of mode is passed on to
  // the devices.
  EXPECT_EQ(sid.sid_astrCalls, (std::vector<std::string>{"StartExclusiveMode", "StopExclusiveMode"}));
}

TEST_F(InputRegistry, ResetReachesEnabledDevices) {
  CScriptedInputDevice& sidA = AddDevice("A", {"X"});
  CScriptedInputDevice& sidB = AddDevice("B", {"X"});
  sidA.Set(12, 1.0f);
  inpDisableDevice(3);
  inpResetValues();
  EXPECT_EQ(sidA.GetControlValue(12), 0.0f);
  EXPECT_EQ(sidA.sid_astrCalls, std::vector<std::string>{"ResetValues"});
  // B is disabled, and a reset passes it by, unlike the switch to exclusive mode, which also
  // reaches disabled devices.
  EXPECT_TRUE(sidB.sid_astrCalls.empty());
}

// Load writes a list to a scratch file, has the registry read it and returns the console lines
// captured meanwhile. The devices must be added before Load, since a record goes to those
// registered at that time.
class InputVibroEffectsList : public InputFixture {
 protected:
  CScratchFolder sf{"input-vibro-"};
  CStringArray Load(const std::string& strText) {
    EXPECT_TRUE(sf.Write("Effects.txt", strText));
    conBeginCapture();
    inpLoadVibroEffects((sf.GetSoftPath() + "/Effects.txt").c_str());
    return conEndCapture();
  }
};

TEST_F(InputVibroEffectsList, RecordsReachTheDevicesOfTheirDescription) {
  // The third argument is the description, which is what a record is matched against. Joystick0
  // and Joystick1 share "Pad", so each gets both of its records.
  CScriptedInputDevice& sidA = AddDevice("Joystick0", {}, "Pad");
  CScriptedInputDevice& sidB = AddDevice("Joystick1", {}, "Pad");
  CScriptedInputDevice& sidC = AddDevice("Wheel", {}, "Racing: Wheel");
  // A colon separates the two fields, so a description that contains one has to be quoted. The
  // record for "Nobody" matches no device and is passed over without an error.
  const CStringArray astr = Load(
      "Keyboard+Mouse:Data/Kbd.vfxl\n"
      "Pad:Data/Pad.vfxl\n"
      "Nobody:Data/None.vfxl\n"
      "\"Racing: Wheel\":\"Data/Wheel 1.vfxl\"\n"
      "PAD:Data/Pad2.vfxl\n");
  EXPECT_FALSE(HasLine(astr, "error")) << Lines(astr).size();
  // Descriptions compare without regard to case.
  const std::vector<std::string> astrPad{"LoadVibrationEffects Data/Pad.vfxl",
                                         "LoadVibrationEffects Data/Pad2.vfxl"};
  EXPECT_EQ(sidA.sid_astrCalls, astrPad);
  EXPECT_EQ(sidB.sid_astrCalls, astrPad);
  EXPECT_EQ(sidC.sid_astrCalls, std::vector<std::string>{"LoadVibrationEffects Data/Wheel 1.vfxl"});
}

TEST_F(InputVibroEffectsList, DamagedListsLoadWhatTheyCanWithAMessage) {
  // The damaged cases begin with a good record, which must still load. Reading stops at the first
  // bad one: in "no separator", C.vfxl is never loaded although its own line is well formed. The
  // binary text is given a length because it contains a zero byte, which would otherwise end it.
  struct {
    const char* strName;
    std::string strText;
    std::vector<std::string> astrCalls;
    bool bMessage;
  } acase[] = {
      {"empty", "", {}, false},
      {"no separator", "Pad:A.vfxl\nPad B.vfxl\nPad:C.vfxl\n", {"LoadVibrationEffects A.vfxl"}, true},
      {"open quote", "Pad:A.vfxl\n\"Pad:B.vfxl\n", {"LoadVibrationEffects A.vfxl"}, true},
      {"binary",
       std::string("Pad:A.vfxl\n\x01\xFF\x00\x7F:\x80\n", 17),
       {"LoadVibrationEffects A.vfxl"},
       true},
      {"huge line",
       "Pad:A.vfxl\nPad:" + std::string(200000, 'x') + "\n",
       {"LoadVibrationEffects A.vfxl"},
       false},
      {"no final line break", "Pad:A.vfxl", {"LoadVibrationEffects A.vfxl"}, false},
  };
  CScriptedInputDevice& sid = AddDevice("Joystick0", {}, "Pad");
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    // One device serves all the cases, so the calls of the case before must go first.
    sid.sid_astrCalls.clear();
    const CStringArray astr = Load(c.strText);
    if (std::string(c.strName) == "huge line") {
      // The long record loads like any other: the name is the device's business.
      ASSERT_EQ(sid.sid_astrCalls.size(), 2u);
      EXPECT_EQ(sid.sid_astrCalls[0], c.astrCalls[0]);
      // Only the length is compared: 21 characters of call name and space plus the 200000 of the
      // file name, 200021 in all.
      EXPECT_EQ(sid.sid_astrCalls[1].size(), std::string("LoadVibrationEffects ").size() + 200000);
    } else {
      EXPECT_EQ(sid.sid_astrCalls, c.astrCalls);
    }
    // Checked in both directions: an empty list or a missing final line break is not damage and
    // must give no message.
    EXPECT_EQ(HasLine(astr, "not a vibration-effects record"), c.bMessage);
  }
}

TEST_F(InputVibroEffectsList, MissingFileIsReportedAndNullIsIgnored) {
  CScriptedInputDevice& sid = AddDevice("Joystick0", {}, "Pad");
  conBeginCapture();
  inpLoadVibroEffects((sf.GetSoftPath() + "/Missing.txt").c_str());
  // Null means there is no list to load: it returns without reaching a device.
  inpLoadVibroEffects(nullptr);
  const CStringArray astr = conEndCapture();
  // The message has to name the file, so that the user can tell which list was not found.
  EXPECT_TRUE(HasLine(astr, "Missing.txt"));
  EXPECT_TRUE(sid.sid_astrCalls.empty());
}

}  // namespace
}  // namespace DrovaneEngine
