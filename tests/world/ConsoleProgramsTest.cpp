// Programs typed on the console: functions and classes declared on one line and used from the
// next, with strings, objects, pointers and converted arguments in the line's own code; lines
// that fail to compile, and variables at a line's top level.
#include "ConsoleTestSupport.h"

namespace contest {
namespace {

class ConsoleProgramsTest : public CConsoleFixture {
 protected:
  void SetUp() override {
    CConsoleFixture::SetUp();
    if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
  }
};

// Declarations typed first, then a line whose output is checked.
struct ConsoleProgramCase {
  const char* cpc_strName;
  std::vector<const char*> cpc_astrDeclarations;  // each must run without output
  const char* cpc_strLine;
  std::vector<std::string> cpc_astrOutput;  // exact lines
};

TEST_F(ConsoleProgramsTest, LinesUsingWhatEarlierLinesDeclaredPrintTheRightValues) {
  const ConsoleProgramCase acpc[] = {
      {"string argument and result kept in a local",
       {"function STRING Id(STRING s) { return s; }"},
       "{ var STRING x = Id(\"a\"); conInfo(x); }",
       {" a "}},
      {"string results dropped", {}, "{ Id(\"a\"); Id(\"b\"); }", {}},
      {"two string results in one statement", {}, "{ conInfo(Id(\"a\") + Id(\"b\")); }", {" ab "}},
      {"string result as the line's value", {}, "Id(\"shown\")", {" shown "}},
      {"memNew straight into a handle member",
       {"ver(1) class CNode { var Handle<CNode> m_next; var SLONG m_v; };"},
       "{ var Handle<CNode> a = memNew(CNode); a.m_next = memNew(CNode); var Handle<CNode> b = a.m_next;"
       " b.m_v = 4; conInfo(b != NULL, a.m_next.m_v); memDelete(b); memDelete(a); }",
       {" 1  4 "}},
      {"object local whose constructor sets a member",
       {"ver(1) class CBox { var SLONG m_v; var STRING m_str; constructor { m_v = 5; m_str = \"box\"; } };"},
       "{ var CBox b; conInfo(b.m_v, b.m_str); }",
       {" 5  box "}},
      {"two pointer arguments",
       {"function void Two(SLONG* a, SLONG* b) { *a = 1; *b = 2; }"},
       "{ var SLONG x = 7; var SLONG y = 8; Two(&x, &y); conInfo(x, y); }",
       {" 1  2 "}},
      {"arguments converted to the parameters' type",
       {"function DOUBLE Sum2(DOUBLE a, DOUBLE b) { return a + b; }"},
       "{ var DOUBLE d = Sum2(1, 2); conInfo(d == 3.0, Sum2(1, 2)); }",
       {" 1  3 "}},
      {"converted arguments as the line's value", {}, "Sum2(1, 2)", {" 3 "}},
      // The members are packed: strings and handles after numbers and bytes start at odd
      // addresses, and the generic copy of clone and copy must not bind them there. The copy's
      // handle to its source is redirected to the copy itself.
      {"clone of an object whose strings follow numbers",
       {"ver(1) class CPair { var SLONG m_v; var STRING m_s; var UBYTE m_ub; var STRING m_t; "
        "var Handle<CPair> m_h; };"},
       "{ var Handle<CPair> h = memNew(CPair); h.m_v = 3; h.m_s = \"abc\"; h.m_ub = 9; h.m_t = \"xyz\"; "
       "h.m_h = h;"
       " var Handle<CPair> h2 = clone h; h.m_s = \"changed\";"
       " conInfo(h2.m_v, h2.m_s, h2.m_ub, h2.m_t, h2.m_h == h2, h.m_s); memDelete(h2); memDelete(h); }",
       {" 3  abc  9  xyz  1  changed "}},
      {"copy between objects whose strings follow numbers",
       {},
       "{ var CPair a; var CPair b; a.m_v = 5; a.m_s = \"left\"; a.m_t = \"right\"; b.m_s = \"old\";"
       " copy(b, a); a.m_t = \"moved\"; conInfo(b.m_v, b.m_s, b.m_t, a.m_t); }",
       {" 5  left  right  moved "}},
      {"calls between the line's locals",
       {"function SLONG Add3(SLONG a, SLONG b, SLONG c) { return a + b + c; }"},
       "{ var SLONG i = 10; var STRING s = Id(\"x\"); var SLONG j = Add3(i, 20, 30); conInfo(i, s, j); }",
       {" 10  x  60 "}},
  };
  for (const ConsoleProgramCase& cpc : acpc) {
    SCOPED_TRACE(cpc.cpc_strName);
    for (const char* strDeclaration : cpc.cpc_astrDeclarations) {
      EXPECT_EQ(Run(strDeclaration), std::vector<std::string>{}) << strDeclaration;
    }
    EXPECT_EQ(Run(cpc.cpc_strLine), cpc.cpc_astrOutput) << cpc.cpc_strLine;
    // The console goes on.
    EXPECT_TRUE(vmExecuteConsoleLine("tst_iValue = 3"));
    EXPECT_EQ(Settings().tst_iValue, 3);
  }
}

// A line run from inside a running line (a console function that runs commands) gets a frame
// above the running line's, so neither overwrites the other's locals.
TEST_F(ConsoleProgramsTest, LineRunFromARunningLineKeepsBothLinesLocals) {
  EXPECT_EQ(Run("function STRING Id(STRING s) { return s; }"), std::vector<std::string>{});
  NestedCommand() = "{ var STRING x = \"inner\"; var SLONG k = mthMaxL(99, 1); conInfo(x, k); }";
  EXPECT_EQ(Run("{ var SLONG k = 3; var STRING s = Id(\"outer\"); tstRunNested(); conInfo(k, s); }"),
            (std::vector<std::string>{" inner  99 ", " 3  outer "}));
}

// A line that fails to compile leaves nothing of what it declared: a class whose base is not
// declared yet, or whose function does not compile, is not a type that later lines can make.
TEST_F(ConsoleProgramsTest, ClassOfAFailedLineIsNotRegistered) {
  sccSuppressErrorReports();
  EXPECT_FALSE(vmExecuteConsoleLine("ver(1) class CDer : CLater { var SLONG m_a; };"));
  EXPECT_FALSE(vmExecuteConsoleLine(
      "ver(1) class CBad { var SLONG m_v; function SLONG Get() { return m_v + nothing; } };"));
  sccAllowErrorReports();
  EXPECT_EQ(mdFindByName("CDer"), nullptr);
  EXPECT_EQ(mdFindByName("CBad"), nullptr);
  EXPECT_TRUE(vmExecuteConsoleLine("ver(1) class CLater { var SLONG m_b; var SLONG m_c; var SLONG m_d; };"));
  // The failed classes are unknown to later lines: using them is an error, nothing runs.
  const auto Contains = [](const std::vector<std::string>& astr, const char* strPart) {
    for (const std::string& str : astr) {
      if (str.find(strPart) != std::string::npos) return true;
    }
    return false;
  };
  const std::vector<std::string> astrDer = Run("{ var Handle<CDer> h = memNew(CDer); conInfo(1); }");
  EXPECT_TRUE(Contains(astrDer, "unknown type in a 'new' statement.")) << Joined(astrDer);
  EXPECT_FALSE(Contains(astrDer, " 1 ")) << Joined(astrDer);
  const std::vector<std::string> astrBad = Run("{ var CBad b; conInfo(b.Get()); }");
  EXPECT_TRUE(Contains(astrBad, "Unknown data type in declaration: CBad.")) << Joined(astrBad);
  EXPECT_TRUE(Contains(astrBad, "Syntax error in command.")) << Joined(astrBad);
  // Declared again once it compiles, the class has its whole size.
  EXPECT_TRUE(vmExecuteConsoleLine("ver(1) class CDer : CLater { var SLONG m_a; };"));
  EXPECT_EQ(Run("{ var Handle<CDer> h = memNew(CDer); h.m_a = 5; h.m_d = 6; conInfo(h.m_a + h.m_d); "
                "memDelete(h); }"),
            std::vector<std::string>{" 11 "});
  EXPECT_TRUE(
      vmExecuteConsoleLine("ver(1) class CBad { var SLONG m_v; function SLONG Get() { return m_v + 1; } };"));
  EXPECT_EQ(Run("{ var CBad b; conInfo(b.Get()); }"), std::vector<std::string>{" 1 "});
}

// A variable declared at a line's top level lives in that line's frame; a later line does not
// see it (it would read its own frame at that place).
TEST_F(ConsoleProgramsTest, LinesTopLevelVariableEndsWithTheLine) {
  EXPECT_EQ(Run("var SLONG x = 12;"), std::vector<std::string>{});
  const std::vector<std::string> astr = Run("tst_iValue = x");
  ASSERT_FALSE(astr.empty());
  EXPECT_NE(astr[0].find("Unknown identifier: 'x'."), std::string::npos) << Joined(astr);
  EXPECT_EQ(Settings().tst_iValue, 0);
}

}  // namespace
}  // namespace contest
