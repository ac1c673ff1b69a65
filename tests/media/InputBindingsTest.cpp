// Input bindings over scripted devices and the keyboard: combos against plain bindings, the
// modifier threshold, the auto-repeat timeline, accepting and blocking, the table's queries and
// the texts of bound controls.
#include "Core/Ident.h"
#include "InputTestSupport.h"
#include "media/InputBindings.h"
#include "media/InputRouter.h"

namespace DrovaneEngine {
namespace {

IDENT ID(const char* str) { return strConvertStringToID(str); }

class InputBindingsTest : public InputFixture {
 protected:
  CInputBindings ib;
  CScriptedInputDevice* psid = nullptr;
  void SetUp() override {
    InputFixture::SetUp();
    psid = &AddDevice("Pad", {"Key", "Shift", "Space", "Other"});
  }
  void Frame(DOUBLE dSeconds = 0.01) {
    Advance(dSeconds);
    inpPollValues();
    ib.PollValues();
  }
};

TEST_F(InputBindingsTest, ComboTakesTheKeyWhileItsModifierIsHeld) {
  ib.AddCommand(ID("Plain"), "Plain", 0);
  ib.AddCommand(ID("Combo"), "Combo", 0);
  ib.AddBinding("Pad", "Key", ID("Plain"));
  ib.AddComboBinding("Pad", "Key", "Pad", "Shift", ID("Combo"));
  ib.ResolveBindings();
  EXPECT_EQ(ib.GetCommand(0), ID("Combo"));  // sorted first: it has a resolved combo
  struct {
    FLOAT fKey, fShift, fPlain, fCombo;
  } acase[] = {
      {1.0f, 0.0f, 1.0f, 0.0f},  {1.0f, 1.0f, 0.0f, 1.0f},
      {0.5f, 0.1f, 0.0f, 0.0f},   // 0.1 does not enable the combo, yet the plain one yields
      {0.5f, 0.11f, 0.0f, 0.5f},  // above 0.1 it does
      {0.0f, 1.0f, 0.0f, 0.0f},
  };
  for (const auto& c : acase) {
    psid->Stage("Key", c.fKey);
    psid->Stage("Shift", c.fShift);
    Frame();
    EXPECT_EQ(ib.GetCommandValue(ID("Plain")), c.fPlain) << c.fKey << " " << c.fShift;
    EXPECT_EQ(ib.GetCommandValue(ID("Combo")), c.fCombo) << c.fKey << " " << c.fShift;
  }
}

TEST_F(InputBindingsTest, PlainBindingYieldsOnlyToTheFirstComboOfItsControl) {
  // Two combos on Key: with Shift (listed first) and with Other. While Shift is up, the plain
  // binding reads Key even though Other, the second combo's modifier, is held.
  ib.AddCommand(ID("ShiftKey"), "", 0);
  ib.AddCommand(ID("OtherKey"), "", 0);
  ib.AddCommand(ID("Plain"), "", 0);
  ib.AddComboBinding("Pad", "Key", "Pad", "Shift", ID("ShiftKey"));
  ib.AddComboBinding("Pad", "Key", "Pad", "Other", ID("OtherKey"));
  ib.AddBinding("Pad", "Key", ID("Plain"));
  ib.ResolveBindings();
  ASSERT_EQ(ib.GetCommand(2), ID("Plain"));
  psid->Stage("Key", 1.0f);
  psid->Stage("Other", 1.0f);
  Frame();
  EXPECT_EQ(ib.GetCommandValue(ID("OtherKey")), 1.0f);
  EXPECT_EQ(ib.GetCommandValue(ID("Plain")), 1.0f);
  psid->Stage("Shift", 1.0f);
  Frame();
  EXPECT_EQ(ib.GetCommandValue(ID("Plain")), 0.0f);
  // Many combos (past the index's first size) keep the rule.
  CInputBindings ibMany;
  for (INDEX i = 0; i < 200; i++) {
    const IDENT id = ID(("C" + std::to_string(i)).c_str());
    ibMany.AddCommand(id, "", 0);
    ibMany.AddComboBinding("Pad", i == 150 ? "Key" : "Space", "Pad", i == 150 ? "Shift" : "Other", id);
  }
  ibMany.AddCommand(ID("P"), "", 0);
  ibMany.AddBinding("Pad", "Key", ID("P"));
  ibMany.AddBinding("Pad", "Space", ID("P"));
  ibMany.ResolveBindings();
  psid->Stage("Space", 0.5f);
  Frame();
  ibMany.PollValues();
  EXPECT_EQ(ibMany.GetCommandValue(ID("P")), 0.0f);  // Key under Shift, Space under Other
  psid->Stage("Shift", 0.0f);
  Frame();
  ibMany.PollValues();
  EXPECT_EQ(ibMany.GetCommandValue(ID("P")), 1.0f);
}

TEST_F(InputBindingsTest, HeldCommandRepeatsAfterThreeTenthsThenEveryTwentieth) {
  ib.AddCommand(ID("Fire"), "Fire", 0);
  ib.AddBinding("Pad", "Key", ID("Fire"));
  ib.ResolveBindings();
  psid->Stage("Key", 1.0f);
  std::vector<INDEX> aiRepeats;
  std::vector<INDEX> aiPressed;
  // Polls 1/128 s apart (a step the clock holds exactly), for one second.
  for (INDEX iPoll = 0; iPoll < 128; iPoll++) {
    Frame(1.0 / 128);
    if (ib.IsCommandPressedOrRepeated(ID("Fire"))) aiRepeats.push_back(iPoll);
    if (ib.IsCommandPressed(ID("Fire"))) aiPressed.push_back(iPoll);
    EXPECT_FALSE(ib.IsCommandReleased(ID("Fire")));
    EXPECT_TRUE(ib.IsCommandDown(ID("Fire")));
  }
  // The first repeat comes at the first poll more than 0.3 s after the press (39 x 1/128 s),
  // later ones at the first poll more than 0.05 s after the one before (7 polls).
  std::vector<INDEX> aiExpected{0, 39};
  while (aiExpected.back() + 7 < 128) aiExpected.push_back(aiExpected.back() + 7);
  EXPECT_EQ(aiRepeats, aiExpected);
  EXPECT_EQ(aiPressed, std::vector<INDEX>{0});
  psid->Stage("Key", 0.0f);
  Frame();
  EXPECT_TRUE(ib.IsCommandReleased(ID("Fire")));
  EXPECT_FALSE(ib.IsCommandDown(ID("Fire")));
  Frame();
  EXPECT_FALSE(ib.IsCommandReleased(ID("Fire")));
}

TEST_F(InputBindingsTest, AcceptedPressIsBlockedForEveryCommandOfTheControl) {
  ib.AddCommand(ID("Jump"), "Jump", 0);
  ib.AddCommand(ID("Use"), "Use", 0);
  ib.AddBinding("Pad", "Space", ID("Jump"));
  ib.AddBinding("Pad", "Space", ID("Use"));
  ib.AddBinding("Pad", "Other", ID("Use"));
  ib.ResolveBindings();
  psid->Stage("Space", 1.0f);
  Frame();
  EXPECT_TRUE(ib.IsCommandPressed(ID("Jump")));
  EXPECT_TRUE(ib.AcceptCommand(ID("Jump")));
  EXPECT_FALSE(ib.AcceptCommand(ID("Jump")));  // the press is taken
  EXPECT_FALSE(ib.AcceptCommand(ID("Use")));
  for (const char* str : {"Jump", "Use"}) {
    EXPECT_TRUE(ib.IsCommandBlocked(ID(str)));
    EXPECT_FALSE(ib.IsCommandPressed(ID(str)));
    EXPECT_FALSE(ib.IsCommandDown(ID(str)));
    EXPECT_EQ(ib.GetCommandValue(ID(str)), 0.0f);
  }
  // Repeats still come through while blocked.
  bool bRepeated = false;
  for (INDEX i = 0; i < 40; i++) {
    Frame();
    bRepeated = bRepeated || ib.IsCommandPressedOrRepeated(ID("Jump"));
    EXPECT_TRUE(ib.IsCommandBlocked(ID("Jump")));
  }
  EXPECT_TRUE(bRepeated);
  psid->Stage("Space", 0.0f);
  Frame();
  EXPECT_FALSE(ib.IsCommandBlocked(ID("Jump")));
  psid->Stage("Space", 1.0f);
  Frame();
  EXPECT_TRUE(ib.IsCommandPressed(ID("Use")));
  // Blocking without a table, or a missing command, changes nothing.
  const INDEX ctBreaches = corGetGuardBreachCount();
  conBeginCapture();
  ib.BlockCommand(ID("Nothing"));
  inpDeleteBlockTable();
  ib.BlockCommand(ID("Use"));
  conEndCapture();
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 2);
  EXPECT_FALSE(ib.IsCommandBlocked(ID("Use")));
  EXPECT_TRUE(ib.IsCommandPressed(ID("Use")));
}

TEST_F(InputBindingsTest, TableQueriesAndEdits) {
  ib.AddCommand(ID("A"), "Alpha", ICF_HIDDEN);
  ib.AddCommand(ID("B"), "Beta", ICF_READONLY_UNIX);
  ib.AddCommand(ID("C"), "Gamma", ICF_READONLY_PC | ICF_READONLY_XBOX);
  ib.AddCommand(ID("A"), "Other", 0);  // an existing id changes nothing
  EXPECT_EQ(ib.GetCommandsCount(), 3);
  EXPECT_STREQ(ib.GetCommandHRF(0), "Alpha");
  EXPECT_EQ(ib.GetCommandFlags(ID("A")), ULONG(ICF_HIDDEN));
  EXPECT_EQ(ib.GetCommandSortOrder(ID("C")), 3);
  EXPECT_EQ(ib.GetCommandSortOrder(ID("Z")), -1);
  EXPECT_TRUE(ib.IsCommandHidden(ID("A")));
  // Read-only on this platform means the Unix flag.
  EXPECT_TRUE(ib.IsCommandReadOnly(ID("B")));
  EXPECT_FALSE(ib.IsCommandReadOnly(ID("C")));
  EXPECT_FALSE(ib.IsCommandReadOnly(ID("Z")));
  EXPECT_STREQ(ib.GetCommandHRF(-1), "NONE");
  EXPECT_EQ(ib.GetCommandBindingsCount(99), -1);
  EXPECT_EQ(ib.GetCommand(3), IDENT());
  ib.AddBinding("Pad", "Key", ID("A"));
  ib.AddComboBinding("Pad", "Key", "Pad", "Shift", ID("A"));
  ib.AddBinding("Pad", "Key", ID("B"));
  EXPECT_EQ(ib.GetCommandBindingsCount(0), 2);
  EXPECT_STREQ(ib.GetCommandBindingModControl(0, 1).c_str(), "Shift");
  EXPECT_STREQ(ib.GetCommandBindingModDevice(0, 0).c_str(), "");
  EXPECT_STREQ(ib.GetCommandBindingControl(0, 2).c_str(), "");
  EXPECT_STREQ(ib.GetCommandBindingDevice(5, 0).c_str(), "");
  EXPECT_EQ(ib.GetCommandFromControl("Pad", "Key"), ID("A"));
  EXPECT_EQ(ib.GetCommandFromControl("Pad", "Shift"), IDENT());
  const INDEX ctBreaches = corGetGuardBreachCount();
  conBeginCapture();
  ib.AddBinding("Pad", "Key", ID("Z"));
  ib.AddComboBinding("Pad", "Key", "Pad", "Shift", ID("Z"));
  conEndCapture();
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 2);
  ib.UnbindControl("Pad", "Key");  // plain bindings only
  EXPECT_EQ(ib.GetCommandBindingsCount(0), 1);
  EXPECT_EQ(ib.GetCommandBindingsCount(1), 0);
  ib.UnbindComboControl("Pad", "Key", "Pad", "Shift");
  EXPECT_EQ(ib.GetCommandBindingsCount(0), 0);
  ib.RemoveCommand(ID("A"));  // the last command takes its place
  EXPECT_EQ(ib.GetCommandsCount(), 2);
  EXPECT_EQ(ib.GetData()->FindCommand(ID("A")), nullptr);
  ib.RemoveCommand(ID("Z"));
  EXPECT_EQ(ib.GetCommandsCount(), 2);
  // A copy owns its own data.
  CInputBindings ibCopy(ib);
  ib.Clear();
  EXPECT_EQ(ib.GetCommandsCount(), 0);
  EXPECT_EQ(ibCopy.GetCommandsCount(), 2);
  ib = ibCopy;
  EXPECT_EQ(ib.GetCommandsCount(), 2);
  EXPECT_NE(ib.ib_pibdData, ibCopy.ib_pibdData);
}

TEST_F(InputBindingsTest, UnresolvedNamesReadZero) {
  ib.AddCommand(ID("A"), "A", 0);
  ib.AddBinding("Joystick7", "Button1", ID("A"));
  ib.AddBinding("Pad", "Nothing", ID("A"));
  psid->Stage("Key", 1.0f);
  Frame();
  EXPECT_EQ(ib.GetCommandValue(ID("A")), 0.0f);  // not resolved yet
  ib.ResolveBindings();
  Frame();
  EXPECT_EQ(ib.GetCommandValue(ID("A")), 0.0f);
  EXPECT_EQ(ib.GetCommandValue(ID("Missing")), 0.0f);
  EXPECT_FALSE(ib.IsCommandPressedOrRepeated(ID("Missing")));
}

TEST_F(InputBindingsTest, PlaceholdersBecomeTheTextsOfBoundControls) {
  ib.AddCommand(ID("Jump"), "Jump", 0);
  ib.AddCommand(ID("Crouch"), "Crouch", 0);
  ib.AddCommand(ID("Fly"), "Fly", 0);
  ib.AddBinding("Keyboard+Mouse", "Space", ID("Jump"));
  ib.AddComboBinding("Keyboard+Mouse", "Space", "Keyboard+Mouse", "Left Control", ID("Crouch"));
  ib.AddBinding("Keyboard+Mouse", "No such key", ID("Fly"));
  ib.ResolveBindings();
  struct {
    const char* strIn;
    const char* strOut;
  } acase[] = {
      {"Press {Jump} to jump", "Press Space to jump"},
      {"{Crouch}", "Left Control and Space"},
      {"{Fly}!", "Fly!"},
      {"No placeholders {here}", "No placeholders {here}"},
      {"{Jump}{Crouch}", "SpaceLeft Control and Space"},
      {"", ""},
  };
  for (const auto& c : acase) EXPECT_STREQ(ib.SubstituteCommands(c.strIn).c_str(), c.strOut) << c.strIn;
  CString str("{Jump}");
  inpSubstituteCommands(&ib, str);
  EXPECT_STREQ(str.c_str(), "Space");
}

}  // namespace
}  // namespace DrovaneEngine
