// The device router over scripted devices, and the control block table as the registry's poll
// frees it.
#include "InputTestSupport.h"
#include "media/InputRouter.h"

namespace DrovaneEngine {
namespace {

using InputRouter = InputFixture;

TEST_F(InputRouter, TriggerElectsTheDeviceWithTheLargestValue) {
  CScriptedInputDevice& sidA = AddDevice("PadA", {"Fire", "X+"});
  CScriptedInputDevice& sidB = AddDevice("PadB", {"Fire", "X+"});
  CInputDeviceRouter idr;
  idr.AddDeviceToRouter(&sidA);
  idr.AddDeviceToRouter(&sidB);
  idr.AddTriggerControl("Fire");
  ASSERT_EQ(idr.idr_aiTriggerControls.Count(), 1);
  EXPECT_EQ(idr.idr_aiTriggerControls[0], 12);
  sidA.Set(13, 0.25f);
  sidB.Set(13, 0.5f);
  EXPECT_EQ(idr.GetControlValue(13), 0.5f);  // not a trigger: the largest, no election
  EXPECT_EQ(idr.GetTargetDevice(), nullptr);
  sidB.Set(12, 1.0f);
  conBeginCapture();
  EXPECT_EQ(idr.GetControlValue(12), 1.0f);
  const CStringArray astr = conEndCapture();
  EXPECT_EQ(idr.GetTargetDeviceIndex(), 1);
  EXPECT_EQ(idr.GetTargetDevice(), &sidB);
  EXPECT_EQ(Lines(astr), std::vector<std::string>{"Device 1 selected as target device."});
  sidA.Set(13, 0.9f);
  EXPECT_EQ(idr.GetControlValue(13), 0.5f);  // the first device no longer reaches it
  idr.AssignTargetDevice(-1);
  EXPECT_EQ(idr.GetControlValue(13), 0.9f);
}

TEST_F(InputRouter, ElectionGoesToTheFirstLargestAndNeedsAutoSelection) {
  CScriptedInputDevice& sidA = AddDevice("PadA", {"Fire"});
  CScriptedInputDevice& sidB = AddDevice("PadB", {"Fire"});
  CScriptedInputDevice& sidC = AddDevice("PadC", {"Fire"});
  CInputDeviceRouter idr;
  for (CInputDevice* pind : {static_cast<CInputDevice*>(&sidA), static_cast<CInputDevice*>(&sidB),
                             static_cast<CInputDevice*>(&sidC)}) {
    idr.AddDeviceToRouter(pind);
  }
  idr.AddTriggerControl("Fire");
  sidA.Set(12, 0.5f);
  sidB.Set(12, 1.0f);
  sidC.Set(12, 1.0f);
  idr.EnableAutoSelection(FALSE);
  EXPECT_FALSE(idr.IsAutoSelectEnabled());
  EXPECT_EQ(idr.GetControlValue(12), 1.0f);
  EXPECT_EQ(idr.GetTargetDeviceIndex(), -1);
  idr.EnableAutoSelection(TRUE);
  conBeginCapture();
  EXPECT_EQ(idr.GetControlValue(12), 1.0f);
  EXPECT_EQ(conEndCapture().Count(), 2);  // A, then B; C only ties
  EXPECT_EQ(idr.GetTargetDeviceIndex(), 1);
  // A device that is not connected is not asked.
  CInputDeviceRouter idr2;
  idr2.AddDeviceToRouter(&sidB);
  sidB.sid_bConnected = FALSE;
  EXPECT_EQ(idr2.GetControlValue(12), 0.0f);
}

TEST_F(InputRouter, AnswersWhatAllDevicesShare) {
  CScriptedInputDevice& sidA = AddDevice("PadA", {"Fire", "Jump"});
  CScriptedInputDevice& sidB = AddDevice("PadB", {"Fire", "Duck", "Run"});
  sidB.sid_astrTexts = {"Shoot"};
  CInputDeviceRouter idr;
  EXPECT_STREQ(idr.GetDeviceName().c_str(), "InputRouter");
  EXPECT_STREQ(idr.GetDeviceDesc().c_str(), "InputRouter");
  EXPECT_EQ(idr.GetControlsCount(), 0);
  EXPECT_STREQ(idr.GetControlName(12).c_str(), "Error");
  EXPECT_EQ(idr.GetControlValue(12), 0.0f);
  EXPECT_TRUE(idr.IsDeviceConnected());
  conBeginCapture();
  idr.AddDeviceToRouter(nullptr);
  conEndCapture();
  EXPECT_EQ(idr.idr_apindDevices.Count(), 0);
  idr.AddDeviceToRouter(&sidA);
  idr.AddDeviceToRouter(&sidB);
  idr.AddTriggerControl("Nothing");
  EXPECT_EQ(idr.idr_aiTriggerControls[0], -1);
  EXPECT_EQ(idr.GetControlsCount(), 0);
  EXPECT_STREQ(idr.GetControlName(12).c_str(), "Fire");
  EXPECT_STREQ(idr.GetControlName(13).c_str(), "Error");
  EXPECT_STREQ(idr.GetControlText(12).c_str(), "Error");  // "Fire" and "Shoot"
  EXPECT_STREQ(idr.GetControlName(ICI_BACK).c_str(), "Back");
  idr.SetRouterName("Pads");
  idr.SetRouterDesc("Both pads");
  EXPECT_STREQ(idr.GetDeviceName().c_str(), "Pads");
  conBeginCapture();
  idr.AssignTargetDevice(1);
  conEndCapture();
  EXPECT_EQ(idr.GetControlsCount(), 15);
  EXPECT_STREQ(idr.GetControlText(12).c_str(), "Shoot");
  idr.AssignTargetDevice(7);  // outside the list: none
  EXPECT_EQ(idr.GetTargetDevice(), nullptr);
  // Copies share the devices.
  CInputDeviceRouter idrCopy(idr);
  EXPECT_EQ(idrCopy.idr_apindDevices.Count(), 2);
  EXPECT_EQ(idrCopy.idr_apindDevices[1], &sidB);
  // A registered router is found by name like any device.
  inpRegisterDevice(&idr);
  EXPECT_EQ(inpGetDeviceByName("Pads"), 4);
}

using InputBlockTable = InputFixture;

TEST_F(InputBlockTable, BlockedControlsGoAtThePollWhereTheyReadZero) {
  CScriptedInputDevice& sid = AddDevice("Pad", {"Fire", "Jump"});
  CControlBlockTable* pcbt = inpGetBlockTable();
  ASSERT_NE(pcbt, nullptr);
  const ULONG ulFire = inpMakeControlCode(2, 12), ulJump = inpMakeControlCode(2, 13);
  sid.Stage(12, 1.0f);
  sid.Stage(13, 1.0f);
  inpPollValues();
  pcbt->BlockControl(ulFire);
  pcbt->BlockControl(ulFire);
  pcbt->BlockControl(ulJump);
  EXPECT_TRUE(pcbt->IsControlBlocked(ulFire));
  inpPollValues();
  EXPECT_EQ(pcbt->cbt_aulBlocked.Count(), 3);
  sid.Stage(12, 0.0f);  // both entries of a control blocked twice go at once
  inpPollValues();
  EXPECT_FALSE(pcbt->IsControlBlocked(ulFire));
  EXPECT_TRUE(pcbt->IsControlBlocked(ulJump));
  // Blocked and released in the same frame: freed at the next poll.
  sid.Stage(13, 0.0f);
  inpPollValues();
  EXPECT_TRUE(pcbt->IsEmpty());
  // A code of no device reads 0 and goes too.
  pcbt->BlockControl(0x00090001u);
  inpPollValues();
  EXPECT_TRUE(pcbt->IsEmpty());
}

TEST_F(InputBlockTable, CreateReplacesAndDeleteRemovesTheTable) {
  inpGetBlockTable()->BlockControl(5);
  inpCreateBlockTable();  // the old table is deleted (the sanitizer build checks the leak)
  ASSERT_NE(inpGetBlockTable(), nullptr);
  EXPECT_TRUE(inpGetBlockTable()->IsEmpty());
  CControlBlockTable cbtCopy;
  cbtCopy.BlockControl(7);
  CControlBlockTable cbt2(cbtCopy);
  EXPECT_TRUE(cbt2.IsControlBlocked(7));
  inpDeleteBlockTable();
  EXPECT_EQ(inpGetBlockTable(), nullptr);
  inpPollValues();  // skips unblocking
}

}  // namespace
}  // namespace DrovaneEngine
