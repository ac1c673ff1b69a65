// Events between macro threads and entities: a Wait that ends inside the sending statement, one
// run per event however many waits match, sends to arrays and to objects that are gone, the last
// sender, and registrations that outlive their threads.
#include "MacroRunTestSupport.h"

using namespace DrovaneEngine;
using mactest::Lines;

namespace {

class MacroEventTest : public mactest::CMacroRunTest {
 protected:
  IDENT Event(const char* str) { return strConvertStringToID(str); }
};

TEST_F(MacroEventTest, AWaitEndsInsideTheSendThatFulfilsIt) {
  Program(
      "Macro Listener CObject\n{\n  Wait (event(lamp1.Rang))\n  Print \"heard\"\n}\n"
      "Macro Main CObject\n{\n  Wait (1 sec)\n  Send event lamp1.Rang\n  Print \"sent\"\n}\n");
  Start("Listener");
  Start("Main");
  Step(0.0);
  Step(0.05);
  Step(1.1);
  EXPECT_EQ(Trace(), (Lines{"print heard", "print sent"}));
  EXPECT_FALSE(Step(1.15));
}

TEST_F(MacroEventTest, AThreadRunsOncePerEventHoweverManyOfItsWaitsMatch) {
  // The wait and the handler of its block both wait for the same event.
  Program(
      "Macro Main CObject\n{\n  Wait (event(lamp1.Rang) or event(lamp1.Rang))\n  Print \"heard\"\n  Wait ?\n"
      "} On (event(lamp1.Rang)) do {\n  Print \"handler\"\n}\n");
  Start("Main");
  Step(0.0);
  EXPECT_GE(m_pwo->wo_pmdMacro->md_ateEvents.Count(), 2);
  Capture([&] { macSendEvent(m_apenLamps[0], Event("Rang")); });
  EXPECT_EQ(Trace(), (Lines{"print heard"}));
  EXPECT_EQ(m_pmi->mi_pmii->mi_cThreads.Count(), 2);
}

TEST_F(MacroEventTest, SendToAnArraySendsOnePerLiveMemberAndToAGoneObjectWithoutSender) {
  Program(
      "Macro Main CObject\n{\n  Foreach l in lamps {\n    Wait (event(l.Rang))\n    Print \"rang\"\n  }\n}\n"
      "Macro Sender CObject\n{\n  Send event lamps.Rang\n  Send event lamp2.Rang\n}\n");
  Start("Main");
  Step(0.0);
  m_apenLamps[1]->GetEntityProperties()->DeleteEntity();
  Start("Sender");
  Step(0.05);
  // The first lamp rings; the loop skips the gone second one and waits for the third, whose
  // event comes next in the same send.
  EXPECT_EQ(Trace(), (Lines{"print rang", "print rang"}));
  EXPECT_EQ(Threads(), 0);
  EXPECT_EQ(macGetLastEventSender(), nullptr);
}

TEST_F(MacroEventTest, TheLastSenderIsForgottenWhenItIsFreed) {
  macSendEvent(m_apenLamps[2], Event("Rang"));
  EXPECT_EQ(macGetLastEventSender(), m_apenLamps[2]);
  m_apenLamps[2]->GetEntityProperties()->DeleteEntity();
  EXPECT_EQ(macGetLastEventSender(), nullptr);
}

TEST_F(MacroEventTest, SendingWithoutAWorldIsAGuardBreachAndRunsNothing) {
  Program("Macro Main CObject\n{\n  Wait (event(lamp1.Rang))\n  Print \"heard\"\n}\n");
  Start("Main");
  Step(0.0);
  wldSetCurrent(nullptr);
  Capture([&] { macSendEvent(m_apenLamps[0], Event("Rang")); });
  const Lines astr = Trace();
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_NE(astr[0].find("Guard breach in macSendEvent"), std::string::npos);
  EXPECT_FALSE(mac_idCurrentEvent.IsValid());
  wldSetCurrent(m_pwo);
}

}  // namespace
