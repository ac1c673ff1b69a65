// Expressions are outside input: texts that a small grammar of the language generates, the same
// texts mutated, and deep nesting go through the parser. Seeded and bounded; every text either
// compiles (and then prints back to text that compiles to the same tree, and evaluates) or ends
// in parse errors with a line and a column inside it; never a crash, a hang or a leak (the
// sanitizer build checks).
#include <random>
#include <string>
#include <vector>

#include "MacroExpressionTestSupport.h"
#include "tests/support/FuzzGuard.h"

using namespace DrovaneEngine;
using mactest::CExpressionTest;

namespace {

// Texts of the expression grammar, depth-bounded.
class CExpressionGenerator {
 public:
  // The seed fixes the engine's sequence of numbers, so a failing run can be repeated with the
  // same seed.
  explicit CExpressionGenerator(ULONG ulSeed) : eg_rng(ulSeed) {}

  std::string Condition(int iDepth) {
    // Each recursive call passes one level less, and at zero the text shrinks to a comparison of
    // atoms. That bounds both the recursion and the length of the text.
    if (iDepth <= 0) return Comparison(0);
    // The number given to Pick goes with the cases: 0 to 7 have their own and 8 falls to the
    // default. A new case needs a larger number here, or it takes a share from the default.
    switch (Pick(9)) {
      case 0:
        return Condition(iDepth - 1) + " and " + Condition(iDepth - 1);
      case 1:
        return Condition(iDepth - 1) + " or " + Condition(iDepth - 1);
      case 2:
        return Condition(iDepth - 1) + " and then " + Condition(iDepth - 1);
      case 3:
        return "Not " + Condition(iDepth - 1);
      case 4:
        return "(" + Condition(iDepth - 1) + ")";
      case 5:
        return std::to_string(Pick(5)) + " times (" + Condition(iDepth - 1) + ")";
      case 6:
        return (Pick(2) == 0 ? "Once " : "every ") + Atom();
      case 7:
        return Event();
      default:
        return Comparison(iDepth - 1);
    }
  }
  std::string Comparison(int iDepth) {
    static const char* const astrOps[] = {"==", "!=", "<", ">", "<=", ">="};
    switch (Pick(4)) {
      case 0:
        return Value(iDepth) + " " + astrOps[Pick(6)] + " " + Value(iDepth);
      case 1:
        return Value(iDepth) + " sec";
      case 2:
        return Pick(2) == 0 ? "True" : "False";
      default:
        return Value(iDepth);
    }
  }
  std::string Value(int iDepth) {
    if (iDepth <= 0) return Atom();
    static const char* const astrOps[] = {"+", "-", "*", "/"};
    // Two of the six outcomes share the two-operand form, so it comes up twice as often as a
    // bracket, a negation or an assignment.
    switch (Pick(6)) {
      case 0:
      case 1:
        return Value(iDepth - 1) + " " + astrOps[Pick(4)] + " " + Value(iDepth - 1);
      case 2:
        return "(" + Value(iDepth - 1) + ")";
      case 3:
        return "-" + Value(iDepth - 1);
      case 4:
        return Name() + " = " + Value(iDepth - 1);
      default:
        return Atom();
    }
  }
  std::string Atom() {
    switch (Pick(10)) {
      case 0:
        return std::to_string(Pick(1000));
      case 1:
        // The digits after the point are not padded: 3 and 7 give "3.7", not "3.007".
        return std::to_string(Pick(100)) + "." + std::to_string(Pick(1000));
      case 2:
        // The backslash is part of the generated text, so the lexer has to decode an escaped
        // newline or an escaped quote inside the string.
        return "\"t" + std::string(Pick(2) == 0 ? "\\n" : "\\\"") + "\"";
      case 3:
        return "NULL";
      case 4:
        return "This";
      case 5:
        return "?";
      case 6:
        return Name() + "." + Name() + "(" + Arguments() + ")";
      case 7:
        return Name() + "(" + Arguments() + ")";
      default:
        return Name();
    }
  }
  std::string Arguments() {
    static const char* const astrArgs[] = {"1", "-2",   "2.5",  "-0.5", "\"s\"",
                                           "v", "True", "NULL", "This", "?"};
    std::string str;
    // Zero to three arguments, so empty lists occur too. Arguments are single forms from the table
    // and not whole expressions, which the argument parser refuses.
    const INDEX ct = Pick(4);
    for (INDEX i = 0; i < ct; i++) str += (i > 0 ? ", " : "") + std::string(astrArgs[Pick(10)]);
    return str;
  }
  std::string Event() {
    // The second draw happens only when the first is not zero. Its two outcomes halve the
    // remaining two thirds, so the three forms are equally likely.
    std::string str = Pick(3) == 0 ? "event all(" : Pick(2) == 0 ? "event any(" : "event(";
    const INDEX ct = 1 + Pick(3);
    for (INDEX i = 0; i < ct; i++) str += (i > 0 ? ", " : "") + Name() + "." + Name();
    return str + ")";
  }
  std::string Name() {
    static const char* const astrNames[] = {"a", "b", "door", "lever", "Rnd", "x1", "bOpen"};
    return astrNames[Pick(7)];
  }
  // A mutation of the text: bytes and tokens inserted, removed or swapped.
  std::string Mutate(std::string str) {
    static const char* const astrPieces[] = {"(",   ")",     ",",  ".",           "?",   "and", "then",
                                             "sec", "times", "\"", "=",           "-",   "Not", "event",
                                             "\n",  "{",     ";",  "99999999999", "1e99"};
    const INDEX ctEdits = 1 + Pick(4);
    // The loop ends once the text is empty, because Pick(0) would take a remainder by zero.
    for (INDEX i = 0; i < ctEdits && !str.empty(); i++) {
      const size_t iAt = size_t(Pick(INDEX(str.size())));
      switch (Pick(4)) {
        case 0:
          str.insert(iAt, std::string(" ") + astrPieces[Pick(19)] + " ");
          break;
        case 1:
          // Near the end fewer characters may be left than asked for; erase then removes just
          // those that remain.
          str.erase(iAt, size_t(1 + Pick(3)));
          break;
        case 2:
          // Any byte value can come up, including zero, a newline and bytes outside ASCII.
          str[iAt] = char(Pick(256));
          break;
        default:
          std::swap(str[iAt], str[size_t(Pick(INDEX(str.size())))]);
          break;
      }
    }
    return str;
  }
  // Gives 0 to ct - 1, so ct must be greater than zero. The remainder is taken unsigned and cannot
  // be negative.
  INDEX Pick(INDEX ct) { return INDEX(eg_rng() % ULONG(ct)); }

 private:
  std::mt19937 eg_rng;
};

class MacroExpressionFuzzTest : public CExpressionTest {
 protected:
  // One text: compiles and round-trips, or ends in errors placed inside it.
  void Try(const std::string& strText, INDEX& ctCompiled) {
    // Paired with an End on each way out of the function, the early return included. A new return
    // needs its own End.
    m_wd.Begin(strText);
    // The fixture's source is shared by the calls within a test, so each text starts without the
    // markers of the one before.
    m_pmp->mp_msProgramSource.ClearMarkers();
    mactest::CParsed p = Parse(strText);
    if (p.p_strError.empty()) {
      ctCompiled++;
      // A lone placeholder builds no tree; its statement prints the "?".
      if (p.p_pme == nullptr) {
        m_wd.End();
        return;
      }
      const std::string strPrinted = mactest::Print(p.p_pme.get());
      mactest::CParsed pAgain = Parse(strPrinted);
      EXPECT_EQ(pAgain.p_strError, "") << strText << " printed " << strPrinted;
      // The trees are compared and not the texts, since printing may drop brackets and spaces the
      // text had. The next check asks that printing has settled: the printed text must print as
      // itself.
      EXPECT_EQ(mactest::Shape(pAgain.p_pme.get()), mactest::Shape(p.p_pme.get())) << strText;
      EXPECT_EQ(mactest::Print(pAgain.p_pme.get()), strPrinted);
      Run(p.p_pme.get());
    } else {
      EXPECT_EQ(p.p_pme, nullptr);
      // Lines count from 1, so a text with one newline has two. Columns count from 0 and may equal
      // the length, for an error at the very end. The column is held against the whole text, not
      // against its line.
      INDEX ctLines = 1;
      for (char ch : strText) ctLines += ch == '\n';
      EXPECT_GE(p.p_iLine, 1) << strText;
      EXPECT_LE(p.p_iLine, ctLines) << strText;
      EXPECT_GE(p.p_iColumn, 0) << strText;
      EXPECT_LE(p.p_iColumn, INDEX(strText.size())) << strText;
    }
    m_wd.End();
  }
  // Evaluates the tree as a waiting thread would: activate, a few runs, deactivate.
  void Run(CMacroExpression* pme) {
    if (pme == nullptr) return;
    CStaticStackArray<IDENT> aid;
    // The list is not looked at; the call is there to walk the tree.
    pme->CollectVariables(aid);
    mactest::CRunningThread rt;
    // One integer and one float are set. Other names stay unset, so evaluation also meets operands
    // without a value.
    rt.rt_mt.SetVarValue(strConvertStringToID("a"), vntINDEXToVariant(1));
    rt.rt_mt.SetVarValue(strConvertStringToID("b"), vntFLOATToVariant(0.5f));
    AssignIDs(pme);
    // Held until the capture ends below, so that what evaluation prints does not fill the test's
    // output.
    conBeginCapture();
    if (auto pbme = dynamic_cast<CBoolMacroExpression*>(pme)) {
      pbme->Activate();
      for (INDEX i = 0; i < 3; i++) {
        // The three runs see the clock at 0, 1 and 2 seconds, so a short time condition can go
        // from waiting to fulfilled within them. The answers are ignored; the calls just have to
        // return.
        tstSetSimulationClock(Time::FromSeconds(FLOAT(i)), 0.05f);
        pbme->IsFulfilled();
      }
      pbme->Reset();
      pbme->Deactivate();
    } else if (auto poe = dynamic_cast<CObjectExpression*>(pme)) {
      CVariant vnt;
      poe->Evaluate(vnt);
    }
    conEndCapture();
  }

  CFuzzWatchdog m_wd{"MacroExpressionFuzzTest", std::chrono::seconds(30)};
  CFuzzCrashReport m_cr{"MacroExpressionFuzzTest"};
};

TEST_F(MacroExpressionFuzzTest, GeneratedTextsCompileAndPrintBackToTheSameTree) {
  CExpressionGenerator eg(20261227u);
  INDEX ctCompiled = 0;
  // The depth cycles through 0 to 3, which mixes bare comparisons with nested conditions.
  for (INDEX i = 0; i < 1500; i++) Try(eg.Condition(INDEX(i % 4)), ctCompiled);
  // The grammar is the language's: nearly everything it makes compiles.
  EXPECT_GT(ctCompiled, 1400);
}

TEST_F(MacroExpressionFuzzTest, MutatedTextsCompileOrEndInPlacedErrors) {
  CExpressionGenerator eg(4611u);
  INDEX ctCompiled = 0;
  // The condition is generated first and then mutated with the same engine, so the seed fixes
  // both.
  for (INDEX i = 0; i < 3000; i++) Try(eg.Mutate(eg.Condition(INDEX(i % 4))), ctCompiled);
  EXPECT_GT(ctCompiled, 0);
}

TEST_F(MacroExpressionFuzzTest, DeepNestingEndsInAnErrorAtEveryShape) {
  CExpressionGenerator eg(77u);
  INDEX ctCompiled = 0;
  // The brackets and the event list are never closed, so these shapes are errors at any depth. The
  // prefix operators form a whole expression once the final "a" is added, and there the depth
  // decides.
  const char* const astrOpen[] = {"(", "Not ", "-", "Once ", "every ", "2 times ", "a + (", "event(a."};
  for (const char* strOpen : astrOpen) {
    for (INDEX ctDepth : {60, 70, 200, 3000}) {
      std::string str;
      for (INDEX i = 0; i < ctDepth; i++) str += strOpen;
      str += "a";
      Try(str, ctCompiled);
      // The mutated copy breaks the nesting at a random place, so errors also arise in the middle
      // of deep recursion and not just at its end.
      Try(eg.Mutate(str), ctCompiled);
    }
  }
  std::string strChain = "a";
  // This text has no nesting of its own: the depth comes from the tree, which grows with every
  // operator. The compiled count is not checked here, as the checks in Try are the test.
  for (INDEX i = 0; i < 20000; i++) strChain += " and a";
  Try(strChain, ctCompiled);
}

}  // namespace
