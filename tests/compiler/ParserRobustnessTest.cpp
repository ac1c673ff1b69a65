// Tests of the parser on hostile input: deep nesting, long chains, lexical errors, and the
// state the parser leaves behind.
#include <string>

#include "ParserTestSupport.h"

namespace DrovaneEngine {

static std::string E1(const char* strMessage) { return sccTestErrorLine(1, strMessage); }
static const char* const NESTING = "statements or expressions nested too deeply.";

static std::string Repeat(const char* str, INDEX ct) {
  std::string strOut;
  for (INDEX i = 0; i < ct; i++) strOut += str;
  return strOut;
}

class ParserRobustnessTest : public CParserTest {
 protected:
  // The parser's counters are back at rest after every parse.
  static void ExpectAtRest() {
    EXPECT_EQ(scc_pscCompiler->sc_ctNesting, 0);
    EXPECT_EQ(scc_ctTemplateNesting, 0);
    EXPECT_FALSE(scc_pscCompiler->sc_bInStateCode);
  }
};

TEST_F(ParserRobustnessTest, DeepNestingReportsOneErrorAndTheParseGoesOn) {
  const INDEX ct = 100000;
  const std::string astrSources[] = {
      "x = " + Repeat("(", ct) + "a" + Repeat(")", ct) + ";",
      Repeat("{", ct) + Repeat("}", ct) + ";",
      Repeat("{", ct),
      "x = " + Repeat("-", ct) + "a;",
      "x = " + Repeat("!~", ct) + "a;",
      "x = " + Repeat("clone ", ct) + "a;",
      "x = " + Repeat("cast(T, ", ct) + "a" + Repeat(")", ct) + ";",
      "x = " + Repeat("f(", ct) + Repeat(")", ct) + ";",
      "x = " + Repeat("a[", ct) + "0" + Repeat("]", ct) + ";",
      "if (a) {}" + Repeat(" else if (a) {}", ct) + ";",
      "{" + Repeat(" if (a) {", ct) + Repeat("}", ct) + "};",
      "function void f() {" + Repeat("while (a) {", ct) + Repeat("}", ct) + "}",
      // Long chains build deep trees without recursing: the height is bounded as well.
      "x = a" + Repeat(" + a", ct) + ";",
      "x = a" + Repeat(" = a", ct) + ";",
      "x = a" + Repeat(".b", ct) + ";",
      "x = f" + Repeat("()", ct) + ";",
      "x = a" + Repeat("[0]", ct) + ";",
      "x = a" + Repeat("++", ct) + ";",
      "var SLONG x = a" + Repeat(" * a", ct) + ";",
  };
  for (const std::string& strSource : astrSources) {
    const std::string strWhole = strSource + "\nfunction void g() {}";
    const CParseOutcome po = sccTestParse(strWhole.c_str());
    EXPECT_FALSE(po.po_bOK) << strSource.substr(0, 40);
    ASSERT_FALSE(po.po_astrLines.empty()) << strSource.substr(0, 40);
    EXPECT_EQ(po.po_astrLines[0], E1(NESTING)) << strSource.substr(0, 40);
    EXPECT_EQ(po.po_astrLines.size(), 1u) << strSource.substr(0, 40) << "\n" << po.po_astrLines.back();
    ExpectAtRest();
  }
}

TEST_F(ParserRobustnessTest, NestingWithinTheLimitParses) {
  const INDEX ct = 100;
  const std::string astrSources[] = {
      "x = " + Repeat("(", ct) + "a" + Repeat(")", ct) + ";",
      Repeat("{", ct) + Repeat("}", ct) + ";",
      "x = a" + Repeat(" + a", 4 * ct) + ";",
      "x = " + Repeat("-", 4 * ct) + "a;",
      "if (a) {}" + Repeat(" else if (a) {}", ct) + ";",
  };
  for (const std::string& strSource : astrSources) {
    const CParseOutcome po = sccTestParse(strSource.c_str());
    EXPECT_TRUE(po.po_bOK) << strSource.substr(0, 40) << (po.po_astrLines.empty() ? "" : po.po_astrLines[0]);
    ExpectAtRest();
  }
}

TEST_F(ParserRobustnessTest, LongFlatInputParsesWithoutLimits) {
  const INDEX ct = 50000;
  const std::string strArguments = "f(" + Repeat("a, ", ct) + "a);";
  const std::string strBlock = "{" + Repeat(" a;", ct) + " }";
  const std::string strEnum = "enum E {" + Repeat(" A,", ct) + " };";
  const std::string strLongName = "x = " + std::string(size_t(ct) * 10, 'n') + ";";
  for (const std::string* pstr : {&strArguments, &strBlock, &strEnum, &strLongName}) {
    const CParseOutcome po = sccTestParse(pstr->c_str());
    EXPECT_TRUE(po.po_bOK) << pstr->substr(0, 40);
  }
}

TEST_F(ParserRobustnessTest, LexicalErrorIsReportedOnceAndFailsTheParse) {
  const struct {
    const char* strSource;
    std::vector<std::string> astrLines;
    const char* strTree;
  } acases[] = {
      // In an expression: the top-level recovery goes on after it.
      {"a = \"open\n; b = 1;",
       {E1("unterminated string constant")},
       "(OPERATOR '=' <ASSIGN> (IDENTIFIER b) (CONSTANT 1))"},
      // At the very first token: the source ends there.
      {"\"open", {E1("unterminated string constant")}, ""},
      // Right after an expression statement: the statement stands.
      {"a = 1; \"open",
       {E1("unterminated string constant")},
       "(OPERATOR '=' <ASSIGN> (IDENTIFIER a) (CONSTANT 1))"},
      {"a; /* never closed", {E1("unterminated comment")}, "(IDENTIFIER a)"},
      // After a declaration: the source ends there.
      {"function void f() {} 12abc",
       {E1("invalid number constant")},
       "(FUNCTION f (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))"},
      // While the top level skips after an error: "Syntax error." ends the source.
      {"a b \"open",
       {E1("operator expected in expression."), E1("unterminated string constant"), "Syntax error."},
       ""},
  };
  for (const auto& c : acases) {
    const CParseOutcome po = sccTestParse(c.strSource);
    EXPECT_FALSE(po.po_bOK) << c.strSource;
    EXPECT_EQ(po.po_astrLines, c.astrLines) << c.strSource;
    EXPECT_EQ(po.po_strTree, c.strTree) << c.strSource;
    ExpectAtRest();
  }
}

TEST_F(ParserRobustnessTest, LexicalErrorInsideABlockIsRecoveredThere) {
  const CParseOutcome po = sccTestParse("function void f() {\n  a = \"open\n  ; b;\n}\nfunction void g() {}");
  EXPECT_FALSE(po.po_bOK);
  ASSERT_GE(po.po_astrLines.size(), 1u);
  EXPECT_EQ(po.po_astrLines[0], sccTestErrorLine(2, "unterminated string constant"));
  EXPECT_NE(po.po_strTree.find("(FUNCTION g"), std::string::npos) << po.po_strTree;
  ExpectAtRest();
}

TEST_F(ParserRobustnessTest, ParseStateIsFreshForEverySource) {
  // A source that fails inside a state's code and inside a container type...
  sccTestParse("ver(1) struct C { state S { { L: var Handle<x y } } };");
  ExpectAtRest();
  // ...leaves nothing behind for the next one.
  const CParseOutcome po = sccTestParse("var Handle<C> h; function void f() {}");
  EXPECT_TRUE(po.po_bOK);
  EXPECT_EQ(scc_pscCompiler->sc_strCurrentState, "");
}

TEST_F(ParserRobustnessTest, EveryParsedSourceKeepsItsRootUntilReset) {
  CScriptCompiler& sc = *scc_pscCompiler;
  sc.Reset();
  sc.SetLexerTables();
  const char* astrSources[] = {"a = 1;", "b b;", "function void f() {}"};
  for (const char* str : astrSources) {
    sc.sc_pLexer->PrepareInputText("many.ssc", str);
    conBeginCapture();
    sc.ParseSource();
    conEndCapture();
  }
  ASSERT_EQ(sc.sc_apsnRoots.Count(), 3);
  // Trees of earlier sources still read their tokens after later sources were parsed.
  EXPECT_EQ(sccDumpSyntaxChildren(sc.sc_apsnRoots[0]), "(OPERATOR '=' <ASSIGN> (IDENTIFIER a) (CONSTANT 1))");
  EXPECT_EQ(sccDumpSyntaxChildren(sc.sc_apsnRoots[1]), "");
  EXPECT_EQ(sccDumpSyntaxChildren(sc.sc_apsnRoots[2]),
            "(FUNCTION f (TYPE void) (ARGUMENT_LIST ')') (BLOCK '}'))");
  sc.Reset();
  EXPECT_EQ(sc.sc_apsnRoots.Count(), 0);
}

}  // namespace DrovaneEngine
