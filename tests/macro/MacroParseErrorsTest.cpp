// Tests of the error routine: the text it skips, the error marker, the token it stops at, the
// records with their messages, lines and columns, and errors placed after lexer failures.
#include <gtest/gtest.h>

#include "MacroTestSupport.h"

using namespace DrovaneEngine;
using mactest::CMacroTest;

namespace {

class MacroParseErrorsTest : public CMacroTest {
 protected:
  void SetUp() override {
    CMacroTest::SetUp();
    m_pmp = new CMacroProgram;
    mpaSetCurrentProgram(m_pmp);
  }
  void TearDown() override {
    mpaSetCurrentProgram(nullptr);
    m_pmp = nullptr;
    CMacroTest::TearDown();
  }
  // Reads tokens until one with the text (an end of line for "\n"), then raises the error there.
  // Returns the exception's text; fails the test when the error is not thrown.
  static std::string RaiseAt(const char* strAt, const char* strMessage, INDEX iLine = -1) {
    for (INDEX i = 0; i < 1000; i++) {
      CToken* ptok = mpaNextToken();
      if (ptok->tk_strText == strAt) break;
      if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
        ADD_FAILURE() << "no token " << strAt;
        return "";
      }
    }
    try {
      mpaThrowError(strMessage, iLine >= 0 ? iLine : mpaGetCurrentLine());
    } catch (const CMacroException& mex) {
      EXPECT_EQ(mex.GetErrorIndex(), mpaGetErrorCount() - 1);
      return mex.GetDescription();
    }
    return "";
  }
  CMacroSourceMarker* LastMarker() const {
    const CDynamicContainer<CMacroSourceMarker>& c = m_pmp->mp_msProgramSource.msrc_cmsmMarkers;
    return c.Count() > 0 ? c.Pointer(c.Count() - 1) : nullptr;
  }

  Ptr<CMacroProgram> m_pmp;
};

TEST_F(MacroParseErrorsTest, SkipsToASafePointAndMarksTheText) {
  struct {
    const char* strInput;
    const char* strAt;  // the token at which the error is raised
    const char* strSkipped;
    INDEX iStartLine, iStartPos, iEndLine, iEndPos;  // of the error marker
    SLONG iNextKind;                                 // the current token afterwards
    const char* strNextText;
  } const acases[] = {
      // The end of the line stops and stays current, for the enclosing parser.
      {"Wait bad foo\nNext", "bad", " bad foo", 0, 5, 0, 12, TOKEN_ENDOFLINE, "\n"},
      // An error at the end of a line skips nothing.
      {"Wait\nNext", "\n", "", 0, 4, 0, 4, TOKEN_ENDOFLINE, "\n"},
      // A comment is consumed with the text.
      {"Wait bad // note\nNext", "bad", " bad // note", 0, 5, 0, 15, TOKEN_ENDOFLINE, "\n"},
      // At the last token: the marker ends one column before the end of the input.
      {"Wait bad", "bad", " bad", 0, 5, 0, 7, TOKEN_ENDOFINPUT, ""},
      {"Wait bad x\n", "bad", " bad x", 0, 5, 0, 10, TOKEN_ENDOFLINE, "\n"},
      // A "{" takes its whole block, up to the matching "}", which is consumed.
      {"Wait bad {\n  Print 1\n}\nNext", "bad", " bad {\n  Print 1\n}", 0, 5, 2, 0, TOKEN_ENDOFLINE, "\n"},
      {"If bad { If { x } y } z\nNext", "bad", " bad { If { x } y }", 0, 3, 0, 20, TOKEN_IDENTIFIER, "z"},
      {"If bad {\n  If x {\n  }\n  Wait 1 sec\n}\n}\nNext", "bad", " bad {\n  If x {\n  }\n  Wait 1 sec\n}",
       0, 3, 4, 0, TOKEN_ENDOFLINE, "\n"},
      // An unclosed block ends with the input.
      {"If bad { x\n y", "bad", " bad { x\n y", 0, 3, 1, 1, TOKEN_ENDOFINPUT, ""},
      // A "}" alone is no safe point.
      {"Wait bad } x\nNext", "bad", " bad } x", 0, 5, 0, 12, TOKEN_ENDOFLINE, "\n"},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strInput);
    PrepareLexer(c.strInput);
    const INDEX ctMarkers = m_pmp->mp_msProgramSource.msrc_cmsmMarkers.Count();
    EXPECT_EQ(RaiseAt(c.strAt, "Statement expected."), c.strSkipped);
    ASSERT_EQ(m_pmp->mp_msProgramSource.msrc_cmsmMarkers.Count(), ctMarkers + 1);
    CMacroSourceMarker* pmsm = LastMarker();
    EXPECT_EQ(pmsm->mdGetDataType(), CStatementErrorMarker::md_pdtDataType);
    EXPECT_EQ(pmsm->GetSintaxAttribute(), MSA_STATEMENT_ERROR);
    EXPECT_EQ(pmsm->msm_iStartLine, c.iStartLine);
    EXPECT_EQ(pmsm->msm_iStartPos, c.iStartPos);
    EXPECT_EQ(pmsm->msm_iEndLine, c.iEndLine);
    EXPECT_EQ(pmsm->msm_iEndPos, c.iEndPos);
    CToken* ptok = mpaGetCurrentToken();
    EXPECT_EQ(ptok->tk_iKind, c.iNextKind);
    EXPECT_STREQ(ptok->tk_strText.c_str(), c.strNextText);
    // The parser that catches the exception cuts the same text from either mark.
    EXPECT_EQ(mpa_iTokenStart, mpa_iTokenEnd);
    EXPECT_FALSE(mpa_bNoErrors);
    ASSERT_EQ(mpaGetErrorCount(), 1);
    EXPECT_STREQ(mpaGetError(0).GetErrorDescription().c_str(), "Statement expected.");
    EXPECT_STREQ(mpaGetError(0).mer_strSourceCode.c_str(), "");
  }
}

TEST_F(MacroParseErrorsTest, RecordsKeepMessagesLinesAndColumns) {
  PrepareLexer("Macro A ?\n  Wait x\n\n    If y\nMacro");
  EXPECT_TRUE(mpa_bNoErrors);
  EXPECT_EQ(mpaGetErrorCount(), 0);
  RaiseAt("?", "Function definition is missing.");
  RaiseAt("x", "Time expected.");
  RaiseAt("y", "Condition expected.", 0);  // no line given: the token's own
  ASSERT_EQ(mpaGetErrorCount(), 3);
  struct {
    const char* strMessage;
    INDEX iLine, iColumn;
  } const aexpected[] = {
      {"Function definition is missing.", 1, 8},
      {"Time expected.", 2, 7},
      {"Condition expected.", 4, 7},
  };
  for (INDEX i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(mpaGetError(i).GetErrorDescription().c_str(), aexpected[i].strMessage);
    EXPECT_EQ(mpaGetError(i).mer_iLineNumber, aexpected[i].iLine);
    EXPECT_EQ(mpaGetError(i).mer_iColumn, aexpected[i].iColumn);
  }
  // The next preparation starts a new list.
  PrepareLexer("Macro");
  EXPECT_EQ(mpaGetErrorCount(), 0);
  EXPECT_TRUE(mpa_bNoErrors);
}

TEST_F(MacroParseErrorsTest, LexerFailuresGetTheirRealPosition) {
  struct {
    const char* strInput;
    INDEX ctGoodTokens;  // read before the failing read
    const char* strSkipped;
    INDEX iLine, iColumn;
    SLONG iNextKind;
  } const acases[] = {
      {"Wait 99999999999 sec\nNext", 1, " 99999999999 sec", 1, 5, TOKEN_ENDOFLINE},
      {"Macro Main\n  Print \"open\nNext", 4, " \"open", 2, 8, TOKEN_ENDOFLINE},
      {"Wait 1x\n", 1, " 1x", 1, 5, TOKEN_ENDOFLINE},
      {"x\n/* never closed\n\n", 2, "/* never closed\n\n", 2, 0, TOKEN_ENDOFINPUT},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strInput);
    PrepareLexer(c.strInput);
    for (INDEX i = 0; i < c.ctGoodTokens; i++) mpaNextToken();
    CString strDescription;
    try {
      mpaNextToken();
      ADD_FAILURE() << "the read did not fail";
    } catch (const CSimpleException& ex) {
      strDescription = ex.GetDescription();
    }
    // As the function parser passes a lexer failure on: its description and line 0.
    try {
      mpaThrowError(strDescription, 0);
    } catch (const CMacroException& mex) {
      EXPECT_STREQ(mex.GetDescription(), c.strSkipped);
    }
    ASSERT_EQ(mpaGetErrorCount(), 1);
    EXPECT_EQ(mpaGetError(0).mer_iLineNumber, c.iLine);
    EXPECT_EQ(mpaGetError(0).mer_iColumn, c.iColumn);
    EXPECT_EQ(mpaGetCurrentToken()->tk_iKind, c.iNextKind);
    CMacroSourceMarker* pmsm = LastMarker();
    ASSERT_NE(pmsm, nullptr);
    EXPECT_EQ(pmsm->msm_iStartLine, c.iLine - 1);
    EXPECT_EQ(pmsm->msm_iStartPos, c.iColumn);
  }
}

TEST_F(MacroParseErrorsTest, FailureWhileSkippingIsReportedAndTheErrorStillRecorded) {
  PrepareLexer("Wait bad \"open\nNext");
  mactest::CConsoleCapture cc;
  const std::string strSkipped = RaiseAt("bad", "Time expected.");
  const std::vector<std::string> astrLines = cc.End();
  ASSERT_EQ(astrLines.size(), 1u);
  EXPECT_NE(astrLines[0].find("unterminated string constant"), std::string::npos);
  EXPECT_EQ(strSkipped, " bad");
  ASSERT_EQ(mpaGetErrorCount(), 1);
  EXPECT_EQ(mpaGetError(0).mer_iLineNumber, 1);
  // The marker went with the failure.
  EXPECT_EQ(m_pmp->mp_msProgramSource.msrc_cmsmMarkers.Count(), 0);
}

TEST_F(MacroParseErrorsTest, OutsideACompilationTheMarkerGoesAndOneBreachIsLogged) {
  mpaSetCurrentProgram(nullptr);
  mactest::CConsoleCapture cc;
  for (int i = 0; i < 2; i++) {
    PrepareLexer("Wait bad\n");
    EXPECT_EQ(RaiseAt("bad", "Time expected."), " bad");
  }
  EXPECT_EQ(mactest::CountGuardBreaches(cc.End()), 1);
  EXPECT_EQ(mpaGetErrorCount(), 1);
}

}  // namespace

namespace {

TEST_F(MacroParseErrorsTest, ResetForTestsClearsParserStateAndRunContext) {
  PrepareLexer("Wait bad\n");
  try {
    mpaNextToken();
    mpaNextToken();
    mpaThrowError("Time expected.", 1);
  } catch (const CMacroException& mex) {
    // The exception's copy has a record of its own.
    const CMacroException mexCopy(mex);
    EXPECT_STREQ(mexCopy.GetDescription(), mex.GetDescription());
    EXPECT_EQ(mexCopy.GetErrorIndex(), 0);
  }
  CMacroThread mt;
  mac_pmtCurrentThread = &mt;
  mac_pmpCurrentProgram = m_pmp;
  mac_idCurrentEvent = strConvertStringToID("Opened");
  corResetForTests();
  EXPECT_EQ(mpa_pLexer, nullptr);
  EXPECT_EQ(mpa_iTokenStart, -1);
  EXPECT_EQ(mpa_iTokenEnd, -1);
  EXPECT_EQ(mpa_pmpCompiledProgram, nullptr);
  EXPECT_EQ(mpaGetErrorCount(), 0);
  EXPECT_EQ(mac_pmtCurrentThread, nullptr);
  EXPECT_EQ(mac_pmpCurrentProgram.Get(), nullptr);
  EXPECT_FALSE(mac_idCurrentEvent.IsValid());
}

}  // namespace
