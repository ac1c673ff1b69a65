// Conditions over time as a waiting thread sees them, with the simulation's clock set step by
// step: periods, counters, once, every, and how and, and then, or and Not pass their operands'
// state along.
#include <string>
#include <vector>

#include "MacroExpressionTestSupport.h"

using namespace DrovaneEngine;
using mactest::CExpressionTest;
using mactest::CRunningThread;
using mactest::Seconds;

namespace {

class MacroConditionTimeTest : public CExpressionTest {
 protected:
  void SetUp() override {
    CExpressionTest::SetUp();
    m_prt.reset(new CRunningThread);
  }
  void TearDown() override {
    m_prt.reset();
    m_pbme.reset();
    CExpressionTest::TearDown();
  }
  // The condition the thread waits on, with its IDs.
  CBoolMacroExpression* Condition(const char* strText) {
    mactest::CParsed p = Parse(strText);
    EXPECT_EQ(p.p_strError, "") << strText;
    CMacroExpression* pme = p.p_pme.release();
    CBoolMacroExpression* pbme = dynamic_cast<CBoolMacroExpression*>(pme);
    EXPECT_NE(pbme, nullptr) << strText;
    m_pbme.reset(pme);
    AssignIDs(pbme);
    return pbme;
  }
  void SetVar(const char* strName, const CVariant& vnt) {
    m_prt->rt_mt.SetVarValue(strConvertStringToID(strName), vnt);
  }
  static void At(double dSeconds) { tstSetSimulationClock(Seconds(dSeconds), 0.05f); }
  // The evaluation times at which the condition held, from t0 to t1 in steps.
  std::vector<double> FulfilledAt(CBoolMacroExpression* pbme, double t0, double t1, double dStep) {
    std::vector<double> ad;
    for (double t = t0; t <= t1 + 1e-9; t += dStep) {
      At(t);
      if (pbme->IsFulfilled()) ad.push_back(t);
    }
    return ad;
  }

  std::unique_ptr<CRunningThread> m_prt;
  CMacroNodePtr<CMacroExpression> m_pbme;
};

TEST_F(MacroConditionTimeTest, APeriodElapsesAtTheFirstEvaluationAfterItAndOnlyThen) {
  struct {
    const char* strText;
    const char* strSetVar;  // an INDEX 2 or FLOAT 2 variable the period names; "" for none
    BOOL bFloatVar;
  } const acases[] = {
      {"2 sec", "", FALSE},
      {"2.0 sec", "", FALSE},
      {"n sec", "n", TRUE},
      // An integer period counts as that many seconds.
      {"n sec", "n", FALSE},
      {"(n + 1) sec", "n", FALSE},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(std::string(c.strText) + (c.bFloatVar ? " (FLOAT)" : ""));
    if (*c.strSetVar != 0) {
      const BOOL bPlusOne = std::string(c.strText).find('+') != std::string::npos;
      SetVar(c.strSetVar, c.bFloatVar ? vntFLOATToVariant(2.0f) : vntINDEXToVariant(bPlusOne ? 1 : 2));
    }
    CBoolMacroExpression* pbme = Condition(c.strText);
    // The clock starts at the first evaluation, at 10 s.
    At(10.0);
    EXPECT_FALSE(pbme->IsFulfilled());
    At(11.0);
    EXPECT_FALSE(pbme->IsFulfilled());
    At(12.0);
    EXPECT_FALSE(pbme->IsFulfilled());  // exactly at the deadline: not yet
    tstSetSimulationClock(Time{Seconds(12.0).value + 1}, 0.05f);
    EXPECT_TRUE(pbme->IsFulfilled());
    At(13.0);
    EXPECT_FALSE(pbme->IsFulfilled());  // once per instance
    At(20.0);
    EXPECT_FALSE(pbme->IsFulfilled());
    // A reset starts the clock again at the next evaluation.
    pbme->Reset();
    At(30.0);
    EXPECT_FALSE(pbme->IsFulfilled());
    At(32.5);
    EXPECT_TRUE(pbme->IsFulfilled());
    pbme->Reset();
  }
}

TEST_F(MacroConditionTimeTest, APeriodThatIsNoNumberNeverElapses) {
  SetVar("s", vntStringToVariant("2"));
  CBoolMacroExpression* pbme = Condition("s sec");
  At(0.0);
  EXPECT_FALSE(pbme->IsFulfilled());
  At(1000.0);
  EXPECT_FALSE(pbme->IsFulfilled());
  // A huge period saturates instead of wrapping around to the past.
  CBoolMacroExpression* pbmeHuge = Condition("1e30 sec");
  At(5.0);
  EXPECT_FALSE(pbmeHuge->IsFulfilled());
  At(1e9);
  EXPECT_FALSE(pbmeHuge->IsFulfilled());
}

TEST_F(MacroConditionTimeTest, ACounterHoldsAtTheNthFulfilmentOnly) {
  struct {
    const char* strText;
    std::vector<bool> abExpected;
  } const acases[] = {
      {"3 times True", {false, false, true, false, false, false}},
      {"2.7 times True", {false, true, false, false}},
      {"1 times True", {true, false, false}},
      {"0 times True", {false, false, false}},
      {"3 times False", {false, false, false, false}},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strText);
    CBoolMacroExpression* pbme = Condition(c.strText);
    std::vector<bool> ab;
    for (size_t i = 0; i < c.abExpected.size(); i++) ab.push_back(pbme->IsFulfilled() != FALSE);
    EXPECT_EQ(ab, c.abExpected);
    // A reset counts from 0 again.
    pbme->Reset();
  }
  // The counter resets its condition at each fulfilment: three periods of 1 s in a row, each
  // from the evaluation after the last one ended (1.5, 3.5, 5.5).
  CBoolMacroExpression* pbme = Condition("3 times (1 sec)");
  EXPECT_EQ(FulfilledAt(pbme, 0.0, 7.0, 0.5), (std::vector<double>{5.5}));
}

TEST_F(MacroConditionTimeTest, OncePassesTheFirstFulfilmentOnly) {
  CBoolMacroExpression* pbme = Condition("Once True");
  EXPECT_TRUE(pbme->IsFulfilled());
  EXPECT_FALSE(pbme->IsFulfilled());
  EXPECT_FALSE(pbme->IsFulfilled());
  pbme->Deactivate();  // keeps its state
  EXPECT_FALSE(pbme->IsFulfilled());
  pbme->Reset();
  EXPECT_TRUE(pbme->IsFulfilled());
}

TEST_F(MacroConditionTimeTest, EveryRestartsItsPeriodAfterEachFulfilment) {
  CBoolMacroExpression* pbme = Condition("every 1 sec");
  EXPECT_EQ(FulfilledAt(pbme, 0.0, 5.0, 0.25), (std::vector<double>{1.25, 2.75, 4.25}));
}

TEST_F(MacroConditionTimeTest, TheRightSideOfAndStartsOnlyOnceTheLeftHolds) {
  SetVar("ready", vntINDEXToVariant(0));
  CBoolMacroExpression* pbme = Condition("ready and 2 sec");
  for (double t = 0.0; t <= 5.0; t += 1.0) {
    At(t);
    EXPECT_FALSE(pbme->IsFulfilled());
  }
  SetVar("ready", vntINDEXToVariant(1));
  // The period's clock starts now, at 5 s, not when the wait began.
  EXPECT_EQ(FulfilledAt(pbme, 5.0, 10.0, 1.0), (std::vector<double>{8.0}));
}

TEST_F(MacroConditionTimeTest, OrDoesNotAdvanceItsRightSideWhileTheLeftHolds) {
  SetVar("x", vntINDEXToVariant(1));
  CBoolMacroExpression* pbme = Condition("(x == 1) or (2 times True)");
  EXPECT_TRUE(pbme->IsFulfilled());
  EXPECT_TRUE(pbme->IsFulfilled());
  EXPECT_TRUE(pbme->IsFulfilled());
  SetVar("x", vntINDEXToVariant(0));
  // The counter counts from its first evaluation here.
  EXPECT_FALSE(pbme->IsFulfilled());
  EXPECT_TRUE(pbme->IsFulfilled());
}

TEST_F(MacroConditionTimeTest, AndThenWaitsForTheLeftThenTheRight) {
  SetVar("a", vntINDEXToVariant(0));
  SetVar("b", vntINDEXToVariant(1));
  CBoolMacroExpression* pbme = Condition("a and then b");
  EXPECT_FALSE(pbme->IsFulfilled());  // b alone is not enough
  SetVar("b", vntINDEXToVariant(0));
  SetVar("a", vntINDEXToVariant(1));
  EXPECT_FALSE(pbme->IsFulfilled());  // a held; b not yet
  SetVar("a", vntINDEXToVariant(0));
  EXPECT_FALSE(pbme->IsFulfilled());
  SetVar("b", vntINDEXToVariant(1));
  EXPECT_TRUE(pbme->IsFulfilled());  // a before, b now
  // The first operand's flag is never cleared: b alone fulfils it again from now on.
  EXPECT_TRUE(pbme->IsFulfilled());
  // A sequence of periods: 1 s, then 2 s more from the first evaluation after that.
  CBoolMacroExpression* pbmeTimes = Condition("1 sec and then 2 sec");
  EXPECT_EQ(FulfilledAt(pbmeTimes, 0.0, 6.0, 0.5), (std::vector<double>{4.0}));
}

TEST_F(MacroConditionTimeTest, NotReachesOverTheWholeRestButOnceOnlyOverItsOperand) {
  SetVar("a", vntINDEXToVariant(1));
  SetVar("b", vntINDEXToVariant(0));
  // Not(a and b): TRUE, where (Not a) and b would be FALSE.
  EXPECT_TRUE(Condition("Not a and b")->IsFulfilled());
  EXPECT_FALSE(Condition("(Not a) and b")->IsFulfilled());
  // Once a and b is (once a) and b.
  SetVar("b", vntINDEXToVariant(1));
  CBoolMacroExpression* pbme = Condition("Once a and b");
  EXPECT_TRUE(pbme->IsFulfilled());
  EXPECT_FALSE(pbme->IsFulfilled());
}

TEST_F(MacroConditionTimeTest, WithoutARunningThreadConditionsAreFalseAfterOneBreach) {
  CBoolMacroExpression* pbme = Condition("2 times True");
  m_prt.reset();
  mactest::CConsoleCapture cc;
  EXPECT_FALSE(pbme->IsFulfilled());
  EXPECT_FALSE(pbme->IsFulfilled());
  EXPECT_GE(mactest::CountGuardBreaches(cc.End()), 1);
}

}  // namespace
