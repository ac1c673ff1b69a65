// Event conditions in a world: a thread waits for events of entities, the waits go into the
// world's macro domain, and deliveries (set by the test as event delivery sets them) fulfil the
// plain, any and all forms; groups are fixed when the wait begins; stored single-event
// conditions load as all. Also: every expression that compiles saves and loads.
#include <string>
#include <vector>

#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "MacroExpressionTestSupport.h"
#include "world/WorldTestSupport.h"

using namespace DrovaneEngine;

namespace {

// The fixture has a world, a program and a running thread whose variables name six entities. A
// test parses a condition, activates it so that its waits enter the world, then delivers events by
// hand and checks the answer of each delivery.
class MacroConditionEventTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    wldtest::DeclareForWorldTests();
    mactest::DeclareExpressionTypes();
    wldtest::CWorldTest::SetUp();
    m_pmp = new CMacroProgram;
    mpaSetCurrentProgram(m_pmp);
    m_prt.reset(new mactest::CRunningThread);
    // The order fixes the indexes used in the tests: 0 is the door, 1 the lever, 2 to 4 the group
    // members and 5 the late one, which stays out of the group at first.
    for (const char* str : {"door", "lever", "g1", "g2", "g3", "late"}) {
      wldtest::CTstProperties* pep = NewProperties(str);
      pep->CreateEntity();
      m_apen.push_back(pep->ep_penEntity);
      SetVar(str, Handle(pep->ep_penEntity));
    }
    CStaticStackArray<CMetaHandle> amh;
    // The array holds the handles of g1, g2 and g3 as they are now; changing the group later takes
    // a new SetVar.
    for (INDEX i = 2; i < 5; i++) amh.Push() = MetaHandle(m_apen[i]);
    SetVar("group", vntMetaHandleArrayToVariant(amh));
  }
  void TearDown() override {
    // The thread goes first, while the world still exists, because a thread that ends takes its
    // waits out of the world's macro domain.
    m_prt.reset();
    m_apme.clear();
    mpaSetCurrentProgram(nullptr);
    mac_pmpCurrentProgram = nullptr;
    m_pmp = nullptr;
    mac_idCurrentEvent = IDENT();
    mac_pobCurrentEventSender = nullptr;
    wldtest::CWorldTest::TearDown();
  }
  static CMetaHandle MetaHandle(CEntity* pen) { return CMetaHandle(pen, pen->mdGetDataType()); }
  static CVariant Handle(CEntity* pen) { return vntHandleToVariant(MetaHandle(pen)); }
  // Writes to the fixture's thread, whichever thread is current. A test that runs another thread
  // has to set that thread's variables itself.
  void SetVar(const char* strName, const CVariant& vnt) {
    m_prt->rt_mt.SetVarValue(strConvertStringToID(strName), vnt);
  }
  // Parses the text and gives the nodes IDs, without which they could have no instance in a
  // thread. The returned pointer is borrowed: m_apme owns the tree until TearDown, so the
  // condition may outlive the thread that activated it.
  CEventBoolExpression* Condition(const char* strText) {
    mactest::CParsed p = mactest::ParseExpression(strText);
    EXPECT_EQ(p.p_strError, "") << strText;
    CEventBoolExpression* pebe = dynamic_cast<CEventBoolExpression*>(p.p_pme.get());
    EXPECT_NE(pebe, nullptr) << strText;
    // AssignID draws its numbers from this program. Several conditions in one test therefore get
    // different IDs and do not share instances.
    mac_pmpCurrentProgram = m_pmp;
    p.p_pme->AssignID();
    m_apme.push_back(std::move(p.p_pme));
    return pebe;
  }
  // Runs the condition as a delivery of the event by the entity runs the waiting thread.
  static BOOL Deliver(CBoolMacroExpression* pbme, CEntity* penSender, const char* strEvent) {
    // Sender and event name are set only around the evaluation. Clearing them afterwards makes a
    // later plain IsFulfilled an ordinary step without a delivery.
    mac_pobCurrentEventSender = penSender;
    mac_idCurrentEvent = strConvertStringToID(strEvent);
    const BOOL b = pbme->IsFulfilled();
    mac_pobCurrentEventSender = nullptr;
    mac_idCurrentEvent = IDENT();
    return b;
  }
  // Counts the waits of the whole world, those of other threads included.
  INDEX Waits() const { return m_pwo->wo_pmdMacro->md_ateEvents.Count(); }
  CEntity* Door() const { return m_apen[0]; }
  CEntity* Lever() const { return m_apen[1]; }

  Ptr<CMacroProgram> m_pmp;
  std::unique_ptr<mactest::CRunningThread> m_prt;
  std::vector<CEntity*> m_apen;
  std::vector<CMacroNodePtr<CMacroExpression>> m_apme;
};

TEST_F(MacroConditionEventTest, PlainAndAnyHoldAtTheFirstMatchingDeliveryOnly) {
  for (const char* strText : {"event(door.Opened, lever.Pulled)", "event any(door.Opened, lever.Pulled)"}) {
    SCOPED_TRACE(strText);
    CEventBoolExpression* pebe = Condition(strText);
    pebe->Activate();
    // One wait for each pair of entity and event.
    EXPECT_EQ(Waits(), 2);
    EXPECT_FALSE(pebe->IsFulfilled());  // the ordinary step delivers nothing
    // Both halves of a pair must match: "Pulled" is awaited, but from the lever, and "Opened" only
    // from the door.
    EXPECT_FALSE(Deliver(pebe, Door(), "Pulled"));
    EXPECT_FALSE(Deliver(pebe, Lever(), "Opened"));
    EXPECT_TRUE(Deliver(pebe, Lever(), "Pulled"));
    EXPECT_FALSE(Deliver(pebe, Door(), "Opened"));  // used up
    // A reset waits afresh for the same senders.
    pebe->Reset();
    EXPECT_EQ(Waits(), 2);
    EXPECT_TRUE(Deliver(pebe, Door(), "Opened"));
    pebe->Deactivate();
    EXPECT_EQ(Waits(), 0);
  }
}

TEST_F(MacroConditionEventTest, AllHoldsAtTheDeliveryThatCompletesEveryPairInEitherOrder) {
  const char* const astrOrders[2][2] = {{"door", "lever"}, {"lever", "door"}};
  for (const auto& astrOrder : astrOrders) {
    SCOPED_TRACE(astrOrder[0]);
    CEventBoolExpression* pebe = Condition("event all(door.Opened, lever.Pulled)");
    pebe->Activate();
    // Sends each entity with the event it is paired with, so the same steps can run in both
    // orders.
    auto deliver = [&](const char* str) {
      return std::string(str) == "door" ? Deliver(pebe, Door(), "Opened") : Deliver(pebe, Lever(), "Pulled");
    };
    EXPECT_FALSE(deliver(astrOrder[0]));
    // With the order door, lever the answers are FALSE, FALSE, TRUE: the repeated door counts
    // once, and the lever completes the set. The delivery after that finds the condition used up.
    EXPECT_FALSE(deliver(astrOrder[0]));  // the same pair again does not complete it
    EXPECT_TRUE(deliver(astrOrder[1]));
    EXPECT_FALSE(deliver(astrOrder[1]));
    pebe->Deactivate();
  }
}

TEST_F(MacroConditionEventTest, AGroupIsExpandedWhenTheWaitBegins) {
  CEventBoolExpression* pebe = Condition("event all(group.Destroyed)");
  pebe->Activate();
  EXPECT_EQ(Waits(), 3);
  // An entity added to the group afterwards is not waited for.
  CStaticStackArray<CMetaHandle> amh;
  // Runs one further than the fixture's loop, so the variable now holds four entities while the
  // wait still has its three.
  for (INDEX i = 2; i < 6; i++) amh.Push() = MetaHandle(m_apen[i]);
  SetVar("group", vntMetaHandleArrayToVariant(amh));
  EXPECT_FALSE(Deliver(pebe, m_apen[5], "Destroyed"));
  // The members answer in the order g1, g3, g2; the third one completes the wait, whatever the
  // order.
  EXPECT_FALSE(Deliver(pebe, m_apen[2], "Destroyed"));
  EXPECT_FALSE(Deliver(pebe, m_apen[4], "Destroyed"));
  EXPECT_TRUE(Deliver(pebe, m_apen[3], "Destroyed"));
  // Members that are not alive at activation add no wait.
  pebe->Deactivate();
  amh.Clear();
  amh.Push() = MetaHandle(m_apen[2]);
  amh.Push() = CMetaHandle();
  SetVar("group", vntMetaHandleArrayToVariant(amh));
  pebe->Activate();
  // The group has two entries, g1 and an empty handle, and only g1 gives a wait.
  EXPECT_EQ(Waits(), 1);
  pebe->Deactivate();
}

TEST_F(MacroConditionEventTest, ActivatingTwiceRegistersEveryWaitTwice) {
  CEventBoolExpression* pebe = Condition("event(door.Opened)");
  pebe->Activate();
  // Activation does not first remove what an earlier one registered, so the pair is in the list
  // twice. One delivery is still enough, and one Deactivate removes both waits.
  pebe->Activate();
  EXPECT_EQ(Waits(), 2);
  EXPECT_TRUE(Deliver(pebe, Door(), "Opened"));
  pebe->Deactivate();
  EXPECT_EQ(Waits(), 0);
}

TEST_F(MacroConditionEventTest, RegistrationNumbersStartAtOneAndKeepGrowing) {
  CMacroThread mtOther;
  std::vector<INDEX> aiNumbers;
  for (INDEX i = 0; i < 3; i++) {
    aiNumbers.push_back(macRegisterThreadEvent(Door(), &mtOther, strConvertStringToID("Opened")));
  }
  EXPECT_EQ(aiNumbers, (std::vector<INDEX>{1, 2, 3}));
  // Removing moves the last wait into the hole; numbers are never reused.
  macUnregisterThreadEvent(&mtOther, strConvertStringToID("Opened"), 1);
  ASSERT_EQ(Waits(), 2);
  // The waits 1, 2, 3 become 3, 2 when 1 is removed. The number, not the position, identifies a
  // wait, and the next one is 4 although only two are left.
  EXPECT_EQ(m_pwo->wo_pmdMacro->md_ateEvents[0].te_ulEventID, 3u);
  EXPECT_EQ(macRegisterThreadEvent(Door(), &mtOther, strConvertStringToID("Opened")), 4);
  // A wait of another thread or number is left alone.
  macUnregisterThreadEvent(&m_prt->rt_mt, strConvertStringToID("Opened"), 2);
  macUnregisterThreadEvent(&mtOther, strConvertStringToID("Closed"), 2);
  EXPECT_EQ(Waits(), 3);
  // Without a current world: -1 and one breach.
  wldSetCurrent(nullptr);
  mactest::CConsoleCapture cc;
  EXPECT_EQ(macRegisterThreadEvent(Door(), &mtOther, strConvertStringToID("Opened")), -1);
  macUnregisterThreadEvent(&mtOther, strConvertStringToID("Opened"), 2);
  // Two breaches in all: the registration and the removal each need a current world.
  EXPECT_EQ(mactest::CountGuardBreaches(cc.End()), 2);
  // Put back before mtOther is destroyed and the fixture is torn down, since the world still holds
  // that thread's waits.
  wldSetCurrent(m_pwo);
}

TEST_F(MacroConditionEventTest, AThreadThatGoesTakesItsWaitsWithIt) {
  {
    mactest::CRunningThread rtShort;
    // Set on the short thread directly, because the condition is activated for it and looks up its
    // names there.
    rtShort.rt_mt.SetVarValue(strConvertStringToID("door"), Handle(Door()));
    CStaticStackArray<CMetaHandle> amh;
    for (INDEX i = 2; i < 5; i++) amh.Push() = MetaHandle(m_apen[i]);
    rtShort.rt_mt.SetVarValue(strConvertStringToID("group"), vntMetaHandleArrayToVariant(amh));
    CEventBoolExpression* pebe = Condition("event all(door.Opened, group.Destroyed)");
    pebe->Activate();
    // One wait for the door and three for the group members. Nothing calls Deactivate; the end of
    // the block alone has to remove them.
    EXPECT_EQ(Waits(), 4);
  }
  EXPECT_EQ(Waits(), 0);
}

TEST_F(MacroConditionEventTest, AnEntryWithoutAnEventNameWaitsForNothing) {
  CEventBoolExpression* pebe = Condition("event(door.)");
  // The missing name is printed as a question mark, and the condition still parses without an
  // error.
  EXPECT_EQ(mactest::Print(pebe), "event(door.?)");
  pebe->Activate();
  EXPECT_EQ(Waits(), 0);
  EXPECT_FALSE(Deliver(pebe, Door(), "Opened"));
  EXPECT_FALSE(Deliver(pebe, Door(), ""));
}

TEST_F(MacroConditionEventTest, InsideCountersTheThirdDeliveryFulfils) {
  // Condition() is not used here because the outer node is the counter and not an event condition.
  // The local p owns the tree.
  mactest::CParsed p = mactest::ParseExpression("3 times event(door.Opened)");
  ASSERT_EQ(p.p_strError, "");
  CBoolMacroExpression* pbme = dynamic_cast<CBoolMacroExpression*>(p.p_pme.get());
  ASSERT_NE(pbme, nullptr);
  mac_pmpCurrentProgram = m_pmp;
  // Numbers the counter and the event condition inside it; both need an ID to keep their state in
  // the thread.
  pbme->AssignID();
  pbme->Activate();
  // Each fulfilment resets the event condition, which waits afresh.
  EXPECT_FALSE(Deliver(pbme, Door(), "Opened"));
  EXPECT_FALSE(Deliver(pbme, Door(), "Opened"));
  EXPECT_TRUE(Deliver(pbme, Door(), "Opened"));
  // The wait has been registered afresh and the used ones removed, so there is one wait and not
  // one for each round.
  EXPECT_EQ(Waits(), 1);
  pbme->Deactivate();
  EXPECT_EQ(Waits(), 0);
}

// Writes the object through the generic text form and reads it back.
CMetaPointer SaveAndLoad(CMetaPointer mp) {
  CStaticStackArray<CResourceEntry> aEntries;
  CResourceEntry& re = aEntries.Push();
  re.re_mpObject = mp;
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, aEntries, TRUE);
  // Writing leaves the position at the end of the stream, so it has to go back before reading.
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> aRead;
  mdReadResourceEntries_t(strm, aRead);
  return aRead.Count() == 1 ? aRead[0].re_mpObject : CMetaPointer();
}

// Reads a resource file of the text form; null when it holds no single object.
CMetaPointer LoadText(const std::string& strText) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strText.data(), SLONG(strText.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> aRead;
  mdReadResourceEntries_t(strm, aRead);
  return aRead.Count() == 1 ? aRead[0].re_mpObject : CMetaPointer();
}

// A stored event condition of the single-event form, as older versions wrote it.
std::string StoredEventCondition(SLONG slVersion, const char* strWaitForAll) {
  // The version and the line for field 3 vary. An empty strWaitForAll leaves the field out
  // altogether, which is a different case from storing 0.
  return std::string(
             "DRVT 1\n{\n"
             "  resource -1 null = CEventBoolExpression #0 {\n"
             "    level CMacroCodeSegment 1 { 1 = 7; }\n"
             "    level CEventBoolExpression ") +
         std::to_string(slVersion) +
         " {\n"
         "      1 = CVarObjectExpression #1 {\n"
         "        level CVarObjectExpression 1 { 1 = ident \"door\"; }\n"
         "      };\n"
         "      2 = ident \"Opened\";\n" +
         strWaitForAll +
         "    }\n"
         "  };\n"
         "}\n";
}

TEST_F(MacroConditionEventTest, AStoredSingleEventConditionLoadsInTheCurrentForm) {
  // The stored flag chooses the form: 1 loads as all, while 0 and a missing field both load as the
  // plain form, in either version.
  struct {
    SLONG slVersion;
    const char* strWaitForAll;
    const char* strShape;
  } const acases[] = {
      {1, "      3 = 1;\n", "EventAll(Var door.Opened)"},
      {2, "      3 = 0;\n", "Event(Var door.Opened)"},
      {1, "", "Event(Var door.Opened)"},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strShape);
    CMetaPointer mp = LoadText(StoredEventCondition(c.slVersion, c.strWaitForAll));
    ASSERT_NE(mp.mp_pObject, nullptr);
    // Takes over the loaded object, so it is freed even when a check ends the test early.
    CMacroNodePtr<CEventBoolExpression> pebe(static_cast<CEventBoolExpression*>(mp.mp_pObject));
    EXPECT_EQ(mactest::Shape(pebe.get()), c.strShape);
    // The old single-event fields are empty after loading, their content having moved into the
    // list of pairs. Left filled, they would describe the same wait a second time.
    EXPECT_FALSE(pebe->ebe_bWaitForAll);
    EXPECT_EQ(pebe->ebe_poeObject, nullptr);
    EXPECT_FALSE(pebe->ebe_idEvent.IsValid());
    // It waits as the current form does.
    pebe->Activate();
    EXPECT_EQ(Waits(), 1);
    // With a single pair, the all form is complete at its first delivery, so each of the three
    // cases answers TRUE here.
    EXPECT_TRUE(Deliver(pebe.get(), Door(), "Opened"));
    pebe->Deactivate();
  }
}

TEST_F(MacroConditionEventTest, AStoredTimeConditionOfTheFirstVersionGetsItsPeriod) {
  CMetaPointer mp = LoadText(
      "DRVT 1\n{\n"
      "  resource -1 null = CTimeMacroExpression #0 {\n"
      "    level CTimeMacroExpression 1 { 1 = 2.5; }\n"
      "  };\n"
      "}\n");
  ASSERT_NE(mp.mp_pObject, nullptr);
  CMacroNodePtr<CTimeMacroExpression> ptme(static_cast<CTimeMacroExpression*>(mp.mp_pObject));
  // The stored number 2.5 has become a constant expression under the time node, the form that can
  // also hold a computed period. Printing shows it with two decimals.
  EXPECT_EQ(mactest::Shape(ptme.get()), "Time(Float 2.5)");
  EXPECT_EQ(mactest::Print(ptme.get()), "2.50 sec");
}

// Needs no world, as it only parses, prints, saves and loads.
class MacroExpressionSaveTest : public mactest::CExpressionTest {};

TEST_F(MacroExpressionSaveTest, TheDeepestTreesThatCompileSaveAndLoad) {
  const INDEX ctLimit = MAC_MAX_EXPRESSION_DEPTH;
  auto repeat = [](const std::string& str, INDEX ct) {
    std::string strOut;
    for (INDEX i = 0; i < ct; i++) strOut += str;
    return strOut;
  };
  // Each count leaves room for the levels that the rest of the text needs. With a limit of 4 the
  // first text would be a+a+a+a: three nested additions and the innermost operand make four
  // levels. The last text is wide instead of deep, with 101 pairs in one list.
  const std::string astrTexts[] = {
      "a" + repeat("+a", ctLimit - 1),
      repeat("Not ", ctLimit - 2) + "a",
      "x" + repeat(".F(1)", ctLimit - 1),
      repeat("-", ctLimit - 1) + "a",
      repeat("Once ", ctLimit - 3) + "(n + 1) sec",
      "event all(" + repeat("door.Opened, ", 100) + "lever.Pulled)",
  };
  for (const std::string& strText : astrTexts) {
    SCOPED_TRACE(strText.substr(0, 40));
    mactest::CParsed p = Parse(strText);
    ASSERT_EQ(p.p_strError, "");
    ASSERT_NE(p.p_pme, nullptr);
    // Taken before saving, so the comparison is with the text of the tree as it was parsed.
    const std::string strPrinted = mactest::Print(p.p_pme.get());
    CMetaPointer mp = SaveAndLoad(CMetaPointer(p.p_pme->mdGetDataType(), p.p_pme.get()));
    ASSERT_NE(mp.mp_pObject, nullptr);
    CMacroNodePtr<CMacroExpression> pmeRead(static_cast<CMacroExpression*>(mp.mp_pObject));
    // The shape shows the nesting of the nodes and the print shows the text; both have to survive,
    // since the same text could come from trees nested differently.
    EXPECT_EQ(mactest::Shape(pmeRead.get()), mactest::Shape(p.p_pme.get()));
    EXPECT_EQ(mactest::Print(pmeRead.get()), strPrinted);
  }
}

}  // namespace
