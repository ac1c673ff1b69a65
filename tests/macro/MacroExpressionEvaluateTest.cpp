// Values and comparisons as a running macro thread computes them: arithmetic over every kind,
// void and dead objects, the argument forms, the bool adapter, assignments to thread and global
// variables, and how constants and arguments print.
#include <string>
#include <vector>

#include "Core/MetaDeclare.h"
#include "MacroExpressionTestSupport.h"

using namespace DrovaneEngine;
using mactest::CExpressionTest;
using mactest::CRunningThread;

namespace {

// An object that macro values refer to by handle.
class CTstMacroObject : public CObject {
  MD_DECLARE_CLASS(CTstMacroObject)
 public:
  // The one member that SetUp declares to the type system, by name through MD_MEMBER, so a rename
  // or a change of its type must be made there as well.
  SLONG tmo_sl = 0;
};

// The kind and value of a variant, as the tables write them.
std::string Describe(const CVariant& vnt) {
  // Kinds are tested in turn and the first match gives the text, so a void is answered before a
  // conversion is tried. A kind without a test of its own reads as "other", which no table
  // expects.
  if (vnt.IsVoid()) return "void";
  if (vntIsIndex(vnt)) return "INDEX " + std::to_string(vntVariantToINDEX(vnt));
  // The "g" format drops trailing zeros, so f * 2 with f at 1.5 reads "FLOAT 3". The prefix is
  // then all that tells it from the integer 3.
  if (vntIsFloat(vnt))
    return std::string("FLOAT ") + strPrintF("%1", strArg(vntVariantToFLOAT(vnt), "g")).c_str();
  if (vntIsString(vnt)) return std::string("String ") + vntVariantToString(vnt);
  if (vntIsMetaHandle(vnt)) return "HANDLE";
  // An array shows its length and not its members, so "ARRAY 2" does not say which objects it
  // refers to.
  if (vntIsMetaHandleArray(vnt)) return "ARRAY " + std::to_string(vntGetMembersCount(vnt));
  return "other";
}

// Gives each test a fresh running thread with six variables: obj, dead, i, f, s and group. The
// tables also use names that are not set here, such as nothing and missing, and expect void from
// them; giving those a value changes the expected results. A seventh variable also changes the
// count that the assignment test compares with.
class MacroExpressionEvaluateTest : public CExpressionTest {
 protected:
  void SetUp() override {
    CExpressionTest::SetUp();
    // SetUp runs before each test, while the class is declared once per process. The static flag
    // outlives the fixture objects and skips the declaration from the second test on. The
    // declaration comes before the mdNew_t calls, which need the type.
    static bool _bDeclared = false;
    if (!_bDeclared) {
      _bDeclared = true;
      mdModuleDeclareBeg("MacroExpressionTest");
      MD_BEGIN_CLASS(CTstMacroObject, "CTstMacroObject", 1, "CObject", 0);
      MD_MEMBER(tmo_sl, "SLONG", "", "1", 0);
      MD_END_CLASS();
      mdModuleDeclareEnd();
    }
    m_prt.reset(new CRunningThread);
    m_pobLive = static_cast<CTstMacroObject*>(mdNew_t(CTstMacroObject::md_pdtDataType).mp_pObject);
    // Made only to be deleted again a few lines below. Its handle is taken while the object lives,
    // so that "dead" afterwards holds a handle whose object is gone. Deleting it before the handle
    // is made would test something else.
    CTstMacroObject* pobDead =
        static_cast<CTstMacroObject*>(mdNew_t(CTstMacroObject::md_pdtDataType).mp_pObject);
    SetVar("obj", vntHandleToVariant(CMetaHandle(m_pobLive, CTstMacroObject::md_pdtDataType)));
    SetVar("dead", vntHandleToVariant(CMetaHandle(pobDead, CTstMacroObject::md_pdtDataType)));
    mdDelete(CMetaPointer(CTstMacroObject::md_pdtDataType, pobDead));
    SetVar("i", vntINDEXToVariant(7));
    SetVar("f", vntFLOATToVariant(1.5f));
    SetVar("s", vntStringToVariant("n="));
    // The same object is pushed twice and both entries count, which is why "group" reads "ARRAY
    // 2".
    CStaticStackArray<CMetaHandle> amh;
    amh.Push() = CMetaHandle(m_pobLive, CTstMacroObject::md_pdtDataType);
    amh.Push() = CMetaHandle(m_pobLive, CTstMacroObject::md_pdtDataType);
    SetVar("group", vntMetaHandleArrayToVariant(amh));
  }
  void TearDown() override {
    // The thread goes before the object, because its variables hold handles to it. The null check
    // covers a SetUp that ended before the object was made.
    m_prt.reset();
    if (m_pobLive != nullptr) mdDelete(CMetaPointer(CTstMacroObject::md_pdtDataType, m_pobLive));
    m_pobLive = nullptr;
    CExpressionTest::TearDown();
  }
  // Writes to the thread's own variables, not to the globals, which a test reaches through rt_mii.
  // An existing variable gets the new value whatever kind it held.
  void SetVar(const char* strName, const CVariant& vnt) {
    m_prt->rt_mt.SetVarValue(strConvertStringToID(strName), vnt);
  }
  CVariant GetVar(const char* strName) {
    CVariant vnt;
    m_prt->rt_mt.GetVarValue(strConvertStringToID(strName), vnt);
    return vnt;
  }
  // The text's value for the running thread: a condition gives "BOOL 0" or "BOOL 1".
  std::string Evaluate(const char* strText) {
    mactest::CParsed p = Parse(strText);
    // EXPECT records the error and lets the function go on, as ASSERT cannot be used in a function
    // that returns a value. The null check that follows then returns a text that matches no row.
    EXPECT_EQ(p.p_strError, "") << strText;
    if (p.p_pme == nullptr) return "<no tree>";
    // Conditions are tried first and get their IDs before they are asked. Plain values are
    // evaluated without that step.
    if (auto pbme = dynamic_cast<CBoolMacroExpression*>(p.p_pme.get())) {
      AssignIDs(pbme);
      return pbme->IsFulfilled() ? "BOOL 1" : "BOOL 0";
    }
    if (auto poe = dynamic_cast<CObjectExpression*>(p.p_pme.get())) {
      CVariant vnt;
      poe->Evaluate(vnt);
      return Describe(vnt);
    }
    return "<not a value>";
  }

  std::unique_ptr<CRunningThread> m_prt;
  // Owned by the fixture, which deletes it in TearDown. The thread's variables refer to it by
  // handle and do not keep it alive.
  CTstMacroObject* m_pobLive = nullptr;
};

// Two integers give an integer, so 7 / 2 is 3, and one float operand makes the result a float, so
// 7.0 / 2 is 3.5. With i at 7, i * 2 - 4 is 14 - 4 = 10. A string on either side of + joins the
// texts, while the other operators give void for strings.
TEST_F(MacroExpressionEvaluateTest, ArithmeticAndComparisonsFollowTheVariantRules) {
  // The comparison rows pin how mixed kinds meet. 10 > "9" holds, so the two are compared as
  // numbers: as texts, "10" would sort before "9". 10 > "nine" does not hold, so a text that is no
  // number does not count as zero.
  struct {
    const char* strText;
    const char* strValue;
  } const acases[] = {
      {"1 + 2", "INDEX 3"},
      {"1 + 2.5", "FLOAT 3.5"},
      {"7 / 2", "INDEX 3"},
      {"7.0 / 2", "FLOAT 3.5"},
      {"i * 2 - 4", "INDEX 10"},
      {"f * 2", "FLOAT 3"},
      {"-i", "INDEX -7"},
      {"-f", "FLOAT -1.5"},
      {"\"n=\" + 5", "String n=5"},
      {"s + i", "String n=7"},
      {"5 + \"x\"", "String 5x"},
      {"\"s\" - 1", "void"},
      {"\"s\" * 2", "void"},
      {"-\"s\"", "void"},
      {"nothing + 1", "void"},
      {"obj + 1", "void"},
      {"a + ?", "void"},
      {"-?", "void"},
      // Comparisons.
      {"1 == 1", "BOOL 1"},
      {"1 == 1.0", "BOOL 1"},
      {"2 > 1.5", "BOOL 1"},
      {"\"b\" > \"a\"", "BOOL 1"},
      {"\"abc\" == \"abc\"", "BOOL 1"},
      {"5 == \"5\"", "BOOL 1"},
      {"10 > \"9\"", "BOOL 1"},
      {"10 > \"nine\"", "BOOL 0"},
      {"i != 7", "BOOL 0"},
      {"i < 8", "BOOL 1"},
      {"i <= 7", "BOOL 1"},
      {"i >= 8", "BOOL 0"},
      // A void side: only !=, >= and <= hold; void is not even equal to void.
      {"nothing == 1", "BOOL 0"},
      {"nothing != 1", "BOOL 1"},
      {"nothing > 1", "BOOL 0"},
      {"nothing < 1", "BOOL 0"},
      {"nothing >= 1", "BOOL 1"},
      {"nothing <= 1", "BOOL 1"},
      {"nothing == nothing", "BOOL 0"},
      // Handles: the same object, and objects that no longer exist, which equal NULL.
      {"obj == obj", "BOOL 1"},
      {"obj == NULL", "BOOL 0"},
      {"dead == NULL", "BOOL 1"},
      {"dead != :", "BOOL 0"},
      {"obj > NULL", "BOOL 0"},
      {"obj >= NULL", "BOOL 1"},
      // A missing operand is not fulfilled.
      {"a == ?", "BOOL 0"},
      {"? != a", "BOOL 0"},
      // Values.
      {"NULL", "HANDLE"},
      {"group", "ARRAY 2"},
      {"(x = 5) + 1", "INDEX 6"},
  };
  // The rows share one thread, so an assignment made by a row stays for the rows after it. The row
  // that sets x stands last, and no other row reads x.
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strText);
    EXPECT_EQ(Evaluate(c.strText), c.strValue);
  }
}

TEST_F(MacroExpressionEvaluateTest, AnIntegerDividedByZeroDoesNotFault) {
  // Both have no result: void.
  EXPECT_EQ(Evaluate("7 / 0"), "void");
  // The left side is -2147483648, built by a subtraction because 2147483648 does not fit a signed
  // 32-bit integer. Divided by -1 it would give that same number, one past the largest value, so
  // the expected result is void, as for a zero divisor.
  EXPECT_EQ(Evaluate("(-2147483647 - 1) / -1"), "void");
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with "FLOAT". The digits or the word that follow are left unchecked.
  EXPECT_EQ(Evaluate("7.0 / 0").rfind("FLOAT", 0), 0u);
}

// The operands of "and" must be conditions, so the plain variable v is wrapped in the adapter.
// With True on the other side, the outcome depends on v alone. Neither 1.5 nor the string "1"
// counts as fulfilled, though both look like non-zero numbers.
TEST_F(MacroExpressionEvaluateTest, TheAdapterFulfilsOnlyANonZeroInteger) {
  struct {
    CVariant vnt;
    BOOL bFulfilled;
  } const acases[] = {
      {vntINDEXToVariant(0), FALSE},    {vntINDEXToVariant(2), TRUE},     {vntINDEXToVariant(-1), TRUE},
      {vntFLOATToVariant(1.5f), FALSE}, {vntStringToVariant("1"), FALSE}, {CVariant(), FALSE},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(Describe(c.vnt));
    SetVar("v", c.vnt);
    EXPECT_EQ(Evaluate("v and True"), c.bFulfilled ? "BOOL 1" : "BOOL 0");
  }
}

TEST_F(MacroExpressionEvaluateTest, EveryArgumentFormEvaluatesForTheRunningThread) {
  // The This argument takes its value from the thread, so this must be set before the arguments
  // are evaluated.
  m_prt->rt_mt.mt_vntThis = vntHandleToVariant(CMetaHandle(m_pobLive, CTstMacroObject::md_pdtDataType));
  mactest::CParsed p = Parse("obj.Func(1, \"a\", i, -2.5, True, False, NULL, This, ?, missing, -3)");
  ASSERT_EQ(p.p_strError, "");
  CFunctionObjectExpression* pfoe = dynamic_cast<CFunctionObjectExpression*>(p.p_pme.get());
  ASSERT_NE(pfoe, nullptr);
  // True and False arrive as the integers 1 and 0. The placeholder and the unset variable both
  // give void. NULL and This both read "HANDLE", which Describe cannot tell apart, so they are
  // looked at again below. The call itself is not evaluated, only its arguments.
  const std::vector<std::string> astrExpected = {"INDEX 1", "String a", "INDEX 7", "FLOAT -2.5",
                                                 "INDEX 1", "INDEX 0",  "HANDLE",  "HANDLE",
                                                 "void",    "void",     "INDEX -3"};
  // An ASSERT, because the loop indexes the expected texts by argument number and would run past
  // their end if there were more arguments.
  ASSERT_EQ(pfoe->foe_cmvFunctionArguments.Count(), INDEX(astrExpected.size()));
  for (INDEX i = 0; i < pfoe->foe_cmvFunctionArguments.Count(); i++) {
    SCOPED_TRACE(i);
    CVariant vnt;
    pfoe->foe_cmvFunctionArguments.Pointer(i)->Evaluate(vnt);
    EXPECT_EQ(Describe(vnt), astrExpected[i]);
  }
  // NULL refers to nothing, This to the thread's object.
  CVariant vnt;
  pfoe->foe_cmvFunctionArguments.Pointer(6)->Evaluate(vnt);
  EXPECT_EQ(hvHandleToPointer(vntVariantToHandle(vnt).mh_hHandle), nullptr);
  EXPECT_EQ(vntVariantToHandle(vnt).mh_pdtType, md_pdtVoidPointer);
  pfoe->foe_cmvFunctionArguments.Pointer(7)->Evaluate(vnt);
  EXPECT_EQ(hvHandleToPointer(vntVariantToHandle(vnt).mh_hHandle), m_pobLive);
}

TEST_F(MacroExpressionEvaluateTest, AssignmentsChangeAGlobalWhereOneExistsAndElseTheThread) {
  const IDENT idGlobal = strConvertStringToID("gScore");
  // The global must exist before the text runs, since that decides where the assignment goes. The
  // right side reads the old value, 1 + 10 gives 11, and the assignment itself has that value as
  // its result.
  m_prt->rt_mii.SetVarValue(idGlobal, vntINDEXToVariant(1));
  EXPECT_EQ(Evaluate("gScore = gScore + 10"), "INDEX 11");
  EXPECT_EQ(Describe(m_prt->rt_mii.GetVarValue(idGlobal)), "INDEX 11");
  EXPECT_EQ(m_prt->rt_mt.mt_cVariables.Count(), 6);  // the fixture's; no thread copy of the global
  // No variable of this name exists in either place, so the assignment makes one in the thread.
  // The two checks after it look at the thread and at the globals.
  EXPECT_EQ(Evaluate("fresh = \"x\""), "String x");
  EXPECT_EQ(Describe(GetVar("fresh")), "String x");
  EXPECT_FALSE(m_prt->rt_mii.IsGlobalVar(strConvertStringToID("fresh")));
  // A thread variable of that name is assigned as it stands.
  EXPECT_EQ(Evaluate("i = 2.5"), "FLOAT 2.5");
  // The variable held INDEX 7 before. An assignment replaces kind and value together and does not
  // convert the new value to the old kind.
  EXPECT_EQ(Describe(GetVar("i")), "FLOAT 2.5");
  // The collected variables of an assignment are its own name only.
  mactest::CParsed p = Parse("x = a + b");
  CStaticStackArray<IDENT> aid;
  p.p_pme->CollectVariables(aid);
  ASSERT_EQ(aid.Count(), 1);
  EXPECT_EQ(aid[0], strConvertStringToID("x"));
}

TEST_F(MacroExpressionEvaluateTest, ConstantsKeepTheirTypeAndRebuildTheirValueAfterAnEdit) {
  mactest::CParsed p = Parse("12");
  CIntegerConstObjectExpression* pice = dynamic_cast<CIntegerConstObjectExpression*>(p.p_pme.get());
  ASSERT_NE(pice, nullptr);
  EXPECT_EQ(pice->GetObjectDataType(), mdFindByName("SLONG"));
  EXPECT_EQ(Describe(pice->me_vntValue), "INDEX 12");
  // The constant is held twice, as the plain integer and as the ready variant that evaluation
  // hands out. Writing the integer leaves the variant at 12 until the post-change hook rebuilds
  // it.
  pice->me_slValue = 40;
  // As the editor's generic edit calls the hook.
  mdCallPostChange(CMetaPointer(pice->mdGetDataType(), pice), CMetaPointer());
  EXPECT_EQ(Describe(pice->me_vntValue), "INDEX 40");
  mactest::CParsed pf = Parse("2.5");
  EXPECT_EQ(dynamic_cast<CObjectExpression*>(pf.p_pme.get())->GetObjectDataType(), mdFindByName("FLOAT"));
  mactest::CParsed ps = Parse("\"t\"");
  EXPECT_EQ(dynamic_cast<CObjectExpression*>(ps.p_pme.get())->GetObjectDataType(), mdFindByName("CString"));
}

// Two decimals are used when they read back to the same FLOAT. 0.126 would become 0.13, another
// value, so it prints as "0.126". 123456.789 may print as "123456.79", because both round to the
// same FLOAT at that size.
TEST_F(MacroExpressionEvaluateTest, FloatsPrintWithTwoDecimalsUnlessThatChangesTheValue) {
  struct {
    FLOAT f;
    const char* strPrinted;
  } const acases[] = {
      {2.5f, "2.50"},   {-2.5f, "-2.50"},           {5.0f, "5.00"},
      {0.13f, "0.13"},  {0.126f, "0.126"},          {0.1f, "0.10"},
      {1e-5f, "1e-05"}, {123456.789f, "123456.79"}, {1.0f / 3.0f, "0.33333334"},
      {0.0f, "0.00"},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strPrinted);
    CFloatConstObjectExpression fce(c.f);
    EXPECT_EQ(mactest::Print(&fce), c.strPrinted);
    CMacroVariantFloat mvf(c.f);
    EXPECT_EQ(mactest::Print(&mvf), c.strPrinted);
    // The lexer reads the text back to the same FLOAT.
    mactest::CParsed p = Parse(c.strPrinted);
    ASSERT_EQ(p.p_strError, "");
    CVariant vnt;
    dynamic_cast<CObjectExpression*>(p.p_pme.get())->Evaluate(vnt);
    // The comparison is exact on purpose, as the printed text must lose nothing. A negative number
    // is checked by its description instead, and that text is fixed to the table's one negative
    // row, so another negative row needs its own expectation.
    if (c.f >= 0.0f) {
      EXPECT_EQ(vntVariantToFLOAT(vnt), c.f);
    } else {
      EXPECT_EQ(Describe(vnt), "FLOAT -2.5");
    }
  }
}

TEST_F(MacroExpressionEvaluateTest, StringsAndArgumentsPrintAsTheLexerReadsThem) {
  // "line\nbreak" holds a real newline, while "back\\n" holds a backslash and the letter n. The
  // two must print differently, so the printer has to escape the backslash itself as well.
  const char* const astrTexts[] = {"plain",       "say \"hi\"", "line\nbreak",
                                   "back\\slash", "back\\n",    "tab\there"};
  for (const char* str : astrTexts) {
    SCOPED_TRACE(str);
    // Braces are needed: with round brackets, this line would declare a function that takes a
    // CString named str.
    CStringConstObjectExpression sce{CString(str)};
    const std::string strPrinted = mactest::Print(&sce);
    EXPECT_EQ(strPrinted.find('\n'), std::string::npos);  // one line
    mactest::CParsed p = Parse(strPrinted);
    ASSERT_EQ(p.p_strError, "") << strPrinted;
    CVariant vnt;
    dynamic_cast<CObjectExpression*>(p.p_pme.get())->Evaluate(vnt);
    EXPECT_STREQ(vntVariantToString(vnt), str);
    CMacroVariantString mvs{CString(str)};
    EXPECT_EQ(mactest::Print(&mvs), strPrinted);
  }
  CMacroVariantBOOL mvbTrue(TRUE), mvbFalse(FALSE);
  EXPECT_EQ(mactest::Print(&mvbTrue), "TRUE");
  EXPECT_EQ(mactest::Print(&mvbFalse), "FALSE");
  CVariant vnt;
  mvbTrue.Evaluate(vnt);
  EXPECT_EQ(Describe(vnt), "INDEX 1");
  CMacroVariant mv;
  EXPECT_EQ(mactest::Print(&mv), "?");
  // The variant still holds INDEX 1 from the call above, so reading void afterwards shows that
  // Evaluate overwrites its target even when there is no value.
  mv.Evaluate(vnt);
  EXPECT_EQ(Describe(vnt), "void");
}

TEST_F(MacroExpressionEvaluateTest, NotWithoutOperandIsNotFulfilled) {
  // Built directly, so its operand was never set. Asking, resetting, activating and deactivating
  // it must all cope with the missing operand, which prints as "?".
  CNotBoolMacroExpression nbme;
  EXPECT_FALSE(nbme.IsFulfilled());
  nbme.Reset();
  nbme.Activate();
  nbme.Deactivate();
  EXPECT_EQ(mactest::Print(&nbme), "Not ?");
  EXPECT_EQ(Evaluate("Not ?"), "BOOL 0");
}

}  // namespace
