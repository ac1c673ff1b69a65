// Tests of the macro lexer as the parsers read it: a program's tokens with their lines and
// columns, the keyword, operator and precedence tables, and the token and marker services.
#include <gtest/gtest.h>

#include "MacroTestSupport.h"

using namespace DrovaneEngine;
using mactest::CMacroTest;

namespace {

// Feeds short macro texts to the lexer and compares what comes back with tables written by hand. A
// test calls PrepareLexer to install a text, then pulls tokens through mpaNextToken, which moves
// the parser's shared position and marks, so the order of the reads is part of what is tested.
// Three coordinate systems meet here: token lines count from 1, marker lines from 0, and the
// last-token marks are plain offsets into the text. The precedence test reads no text and checks
// the operator table directly.
class MacroLexerTest : public CMacroTest {};

// The text is borrowed from the token, not copied, so a row is usable only as long as that token's
// string lives.
struct CTokenRow {
  SLONG iKind;
  const char* strText;
  INDEX iLine;    // from 1
  INDEX iColumn;  // from 0
};

// Reads to the end of the input and includes the end token as the last row. The limit of 10000
// reads makes a lexer that never reports the end fail the size comparison instead of hanging the
// test.
std::vector<CTokenRow> ReadAllTokens() {
  std::vector<CTokenRow> arows;
  for (INDEX i = 0; i < 10000; i++) {
    CToken* ptok = mpaNextToken();
    INDEX iLine, iColumn;
    // The line is worked out from the token's start offset and must agree with the line the token
    // itself carries, so two separate sources are checked against each other.
    mpa_pLexer->GetPosForMarker(ptok->tk_iStart, iLine, iColumn);
    EXPECT_EQ(iLine, ptok->tk_iLine) << ptok->tk_strText.c_str();
    arows.push_back({ptok->tk_iKind, ptok->tk_strText.c_str(), iLine, iColumn});
    if (ptok->tk_iKind == TOKEN_ENDOFINPUT) break;
  }
  return arows;
}

TEST_F(MacroLexerTest, SampleProgramGivesGoldenTokens) {
  // As a level designer types it, with keywords in the spellings the printers use.
  PrepareLexer(
      "// gate\n"
      "Macro Main CDoor\n"
      "{\n"
      "  If TRUE and not x >= 2 {\n"
      "    Wait 1.5 sec /* pause */\n"
      "  } else {\n"
      "    foreach o in Null { once }\n"
      "    Print \"done\"\n"
      "  }\n"
      "}");
  // Keywords come back in the table's spelling, not the typed one: "TRUE" gives "True" and "once"
  // gives "Once". A string loses its quotes, but its column is that of the opening quote: "done"
  // is at 10, and the end of that line at 16.
  const std::vector<CTokenRow> aexpected = {
      {TOKEN_COMMENT, "// gate", 1, 0},
      {TOKEN_ENDOFLINE, "\n", 1, 7},
      {TID_MKWD_MACRO, "Macro", 2, 0},
      {TOKEN_IDENTIFIER, "Main", 2, 6},
      {TOKEN_IDENTIFIER, "CDoor", 2, 11},
      {TOKEN_ENDOFLINE, "\n", 2, 16},
      {'{', "{", 3, 0},
      {TOKEN_ENDOFLINE, "\n", 3, 1},
      {TID_MKWD_IF, "If", 4, 2},
      {TID_MKWD_TRUE, "True", 4, 5},
      {TID_MKWD_AND, "and", 4, 10},
      {TID_MKWD_NOT, "Not", 4, 14},
      {TOKEN_IDENTIFIER, "x", 4, 18},
      {TID_MOP_CMP_GE, ">=", 4, 20},
      {TOKEN_INTEGER, "2", 4, 23},
      {'{', "{", 4, 25},
      {TOKEN_ENDOFLINE, "\n", 4, 26},
      {TID_MKWD_WAIT, "Wait", 5, 4},
      {TOKEN_FLOAT, "1.5", 5, 9},
      {TID_MKWD_SEC, "sec", 5, 13},
      {TOKEN_COMMENT, "/* pause */", 5, 17},
      {TOKEN_ENDOFLINE, "\n", 5, 28},
      {'}', "}", 6, 2},
      {TID_MKWD_ELSE, "Else", 6, 4},
      {'{', "{", 6, 9},
      {TOKEN_ENDOFLINE, "\n", 6, 10},
      {TID_MKWD_FOREACH, "Foreach", 7, 4},
      {TOKEN_IDENTIFIER, "o", 7, 12},
      {TID_MKWD_IN, "in", 7, 14},
      {TID_MKWD_NULL, "NULL", 7, 17},
      {'{', "{", 7, 22},
      {TID_MKWD_ONCE, "Once", 7, 24},
      {'}', "}", 7, 29},
      {TOKEN_ENDOFLINE, "\n", 7, 30},
      {TID_MKWD_PRINT, "Print", 8, 4},
      {TOKEN_STRING, "done", 8, 10},
      {TOKEN_ENDOFLINE, "\n", 8, 16},
      {'}', "}", 9, 2},
      {TOKEN_ENDOFLINE, "\n", 9, 3},
      {'}', "}", 10, 0},
      {TOKEN_ENDOFINPUT, "", 10, 1},
  };
  const std::vector<CTokenRow> aread = ReadAllTokens();
  // Must stop the test on a mismatch, because the loop below indexes both lists with the size of
  // the first.
  ASSERT_EQ(aread.size(), aexpected.size());
  for (size_t i = 0; i < aread.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(aread[i].iKind, aexpected[i].iKind);
    EXPECT_STREQ(aread[i].strText, aexpected[i].strText);
    EXPECT_EQ(aread[i].iLine, aexpected[i].iLine);
    EXPECT_EQ(aread[i].iColumn, aexpected[i].iColumn);
  }
}

// The table ends at a row whose token is -1. A keyword is read as the table spells it, then in
// capitals, then in small letters, and all three must give the same id.
TEST_F(MacroLexerTest, EveryKeywordReadsInAnyCase) {
  for (INDEX i = 0; mac_aktKeywords[i].kt_iToken != -1; i++) {
    const std::string str = mac_aktKeywords[i].kt_strText;
    std::string strUpper = str, strLower = str;
    // The cast keeps the argument in the range toupper accepts; a negative char would be undefined
    // behaviour.
    for (char& ch : strUpper) ch = char(toupper(UBYTE(ch)));
    for (char& ch : strLower) ch = char(tolower(UBYTE(ch)));
    SCOPED_TRACE(str);
    PrepareLexer(str + " " + strUpper + " " + strLower);
    for (int j = 0; j < 3; j++) {
      CToken* ptok = mpaNextToken();
      EXPECT_EQ(ptok->tk_iKind, mac_aktKeywords[i].kt_iToken);
      EXPECT_TRUE(ptok->IsKeyword());
    }
    // Shows that the three spellings gave exactly three tokens, with nothing split off.
    EXPECT_EQ(mpaNextToken()->tk_iKind, TOKEN_ENDOFINPUT);
  }
  // The ids and the names of the error table: 512..547 in id order.
  ASSERT_EQ(mac_etKeywordNames.et_ctEntries, 36);
  for (INDEX i = 0; i < 36; i++) EXPECT_EQ(mac_etKeywordNames.et_aEntries[i].ete_slID, 512 + i);
  EXPECT_STREQ(ErrorName(&mac_etKeywordNames, TID_MKWD_EVENT), "TID_MKWD_EVENT");
  EXPECT_STREQ(ErrorName(&mac_etKeywordNames, TID_MKWD_EXIT_ALL_THREADS), "TID_MKWD_EXIT_ALL_THREADS");
}

TEST_F(MacroLexerTest, OperatorsReadLongestFirst) {
  // The last group has no blanks: "<=>=!" must split into "<=", ">=" and a lone "!", since no "="
  // follows it.
  PrepareLexer(". , : ; ? ( ) { } < > = + - * / <= >= == != <=>=!");
  // A one-character operator has its character code as its kind; the two-character ones have ids
  // of their own.
  const SLONG aiExpected[] = {'.',
                              ',',
                              ':',
                              ';',
                              '?',
                              '(',
                              ')',
                              '{',
                              '}',
                              '<',
                              '>',
                              '=',
                              '+',
                              '-',
                              '*',
                              '/',
                              TID_MOP_CMP_LE,
                              TID_MOP_CMP_GE,
                              TID_MOP_CMP_EQ,
                              TID_MOP_CMP_NE,
                              TID_MOP_CMP_LE,
                              TID_MOP_CMP_GE,
                              '!',
                              TOKEN_ENDOFINPUT};
  for (SLONG iKind : aiExpected) EXPECT_EQ(mpaNextToken()->tk_iKind, iKind);
  ASSERT_EQ(mac_etOperatorNames.et_ctEntries, 16);
  EXPECT_STREQ(ErrorName(&mac_etOperatorNames, '{'), "TID_MOP_BR_CURLY_OPEN");
  EXPECT_STREQ(ErrorName(&mac_etOperatorNames, TID_MOP_CMP_NE), "TID_MOP_CMP_NE");
  // An id without an entry gives an empty string, not a null pointer.
  EXPECT_STREQ(ErrorName(&mac_etOperatorNames, '+'), "");
}

TEST_F(MacroLexerTest, PrecedenceTableFindsMacroOperators) {
  // One token can own two rows, so the position takes part in the search: "-" is row 2 as infix
  // and row 5 as prefix.
  struct {
    SLONG iToken;
    SLONG ePosition;
    INDEX iRow;  // -1: none
  } const acases[] = {
      {'-', OPP_INFIX, 2},
      {'-', OPP_PREFIX, 5},
      {TID_MKWD_NOT, OPP_PREFIX, 14},
      {TID_MKWD_NOT, OPP_INFIX, -1},
      {TID_MKWD_THEN, OPP_INFIX, 15},
      {TID_MKWD_EVERY, OPP_PREFIX, 19},
      {'.', OPP_INFIX, 20},
      {'=', OPP_INFIX, 0},
      {'+', OPP_PREFIX, -1},
      {'.', OPP_POSTFIX, -1},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.iToken);
    const COperatorPrecedence* pop =
        c.ePosition == OPP_PREFIX  ? COperatorPrecedence::FindPrefix(c.iToken, mac_aopMacroOperators)
        : c.ePosition == OPP_INFIX ? COperatorPrecedence::FindInfix(c.iToken, mac_aopMacroOperators)
                                   : COperatorPrecedence::FindPostfix(c.iToken, mac_aopMacroOperators);
    if (c.iRow < 0) {
      EXPECT_EQ(pop, nullptr);
    } else {
      // Compares addresses: the finder must return the table's own row, not a copy.
      EXPECT_EQ(pop, &mac_aopMacroOperators[c.iRow]);
      EXPECT_EQ(macGetOperator(*pop), c.iRow);  // the operator column holds the row's index
    }
  }
  // Bindings: "." tightest, then prefix "-" and "Not" (right to left), then "* /", "+ -".
  EXPECT_EQ(mac_aopMacroOperators[MOP_DOT].op_slPrecedence, 10000);
  EXPECT_TRUE(mac_aopMacroOperators[MOP_NOT].IsRightToLeft());
  EXPECT_TRUE(mac_aopMacroOperators[MOP_NEGATE].IsUnary());
  // Comparisons at 3500 bind tighter than "and" at 2500, and that tighter than "or" at 2000, so "a
  // <= b and c or d" groups as "((a <= b) and c) or d".
  EXPECT_EQ(mac_aopMacroOperators[MOP_AND].op_slPrecedence, 2500);
  EXPECT_EQ(mac_aopMacroOperators[MOP_OR].op_slPrecedence, 2000);
  EXPECT_EQ(mac_aopMacroOperators[MOP_CMP_LE].op_slPrecedence, 3500);
  // The row behind the last operator closes the table. The finders are passed no count, so keep
  // this row when adding operators.
  const COperatorPrecedence& opEnd = mac_aopMacroOperators[MAC_PRECEDENCE_ENTRIES];
  EXPECT_EQ(opEnd.op_slToken, -1);
  EXPECT_EQ(SLONG(opEnd.op_eOperator), -1);
  EXPECT_EQ(opEnd.op_slPrecedence, -1);
  EXPECT_EQ(opEnd.op_ePosition, -1);
  EXPECT_EQ(opEnd.op_ctOperands, -1);
  EXPECT_EQ(opEnd.op_bRightToLeft, -1);
}

TEST_F(MacroLexerTest, TokenReaderKeepsTheMarksOfTheLastToken) {
  PrepareLexer("Wait  12 sec\nx");
  // Before the first read both marks are -1, which is no valid offset.
  EXPECT_EQ(mpa_iTokenStart, -1);
  EXPECT_EQ(mpa_iTokenEnd, -1);
  mpaNextToken();
  mpaNextToken();
  EXPECT_EQ(mpaGetLastTokenStart(), 4);  // the end of "Wait": the blanks belong to the token
  // The end mark is exclusive: "12" fills offsets 6 and 7, so the end is 8.
  EXPECT_EQ(mpaGetLastTokenEnd(), 8);
  EXPECT_STREQ(mpaGetLastTokenText().c_str(), "  12");
  EXPECT_EQ(mpaGetCurrentToken()->tk_iKind, TOKEN_INTEGER);
  EXPECT_STREQ(mpaGetTextBetween(0, 12).c_str(), "Wait  12 sec");
  // A rollback gives the token back but leaves the marks.
  mpaNextToken();
  // Three tokens have been read; giving back two makes "Wait" current again, while the end mark
  // stays at 12, behind "sec".
  mpaRollback(2);
  EXPECT_EQ(mpaGetCurrentToken()->tk_iKind, TID_MKWD_WAIT);
  EXPECT_EQ(mpaGetLastTokenEnd(), 12);
  EXPECT_EQ(mpaNextToken()->tk_iKind, TOKEN_INTEGER);
  EXPECT_TRUE(mpaIsNextToken(TID_MKWD_SEC));
  // The match above has already taken "sec", so this question meets the line end.
  EXPECT_FALSE(mpaIsNextToken(TOKEN_IDENTIFIER));  // the end of the line
  EXPECT_EQ(mpaGetCurrentLine(), 1);
  mpaSkipEndOfLine();
  EXPECT_EQ(mpaGetCurrentToken()->tk_iKind, TOKEN_IDENTIFIER);
  EXPECT_EQ(mpaGetCurrentLine(), 2);
  mpaSkipEndOfLine();  // not at an end of line: nothing
  EXPECT_EQ(mpaGetCurrentToken()->tk_iKind, TOKEN_IDENTIFIER);
}

TEST_F(MacroLexerTest, FailedReadLeavesNoTextBetweenTheMarks) {
  // The number is beyond 2147483647, the largest 32-bit signed integer, so reading it throws.
  PrepareLexer("Wait 99999999999 sec");
  mpaNextToken();
  EXPECT_THROW(mpaNextToken(), CSimpleException);
  // Equal marks make the text between them empty, so a caller that cuts text after a failure does
  // not get the previous token again.
  EXPECT_EQ(mpaGetLastTokenStart(), mpaGetLastTokenEnd());
  EXPECT_STREQ(mpaGetLastTokenText().c_str(), "");
  // Reading goes on behind the refused number.
  EXPECT_EQ(mpaNextToken()->tk_iKind, TID_MKWD_SEC);
  // The services that never let a failure escape.
  PrepareLexer("x \"open");
  mpaNextToken();
  mactest::CConsoleCapture cc;
  // The unclosed string makes the read fail, but here the failure becomes a FALSE answer and one
  // console line, which the capture started above collects.
  EXPECT_FALSE(mpaIsNextToken(TOKEN_STRING));
  const std::vector<std::string> astrLines = cc.End();
  ASSERT_EQ(astrLines.size(), 1u);
  EXPECT_NE(astrLines[0].find("unterminated string constant"), std::string::npos);
}

TEST_F(MacroLexerTest, MarkersTakeTokenPositions) {
  PrepareLexer("Macro Main\n  Wait 10 sec");
  // Marker ends are inclusive: "Macro" runs from 0 to 4. An empty span therefore ends one before
  // its start, as with 13 and 12 at the end of the input.
  struct {
    INDEX iToken;  // how many tokens to read
    INDEX iStartLine, iStartPos, iEndLine, iEndPos;
  } const acases[] = {
      {1, 0, 0, 0, 4},    // "Macro"
      {2, 0, 6, 0, 9},    // "Main"
      {3, 0, 10, 0, 10},  // the end of the line is its one character
      {5, 1, 7, 1, 8},    // "10"
      {7, 1, 13, 1, 12},  // the end of the input: empty, ending one column before its start
  };
  // The count runs on across the cases, so iToken must rise from row to row. A repeated or smaller
  // value would skip the read loop and leave ptok null where it is dereferenced.
  INDEX ctRead = 0;
  for (const auto& c : acases) {
    SCOPED_TRACE(c.iToken);
    CToken* ptok = nullptr;
    while (ctRead < c.iToken) {
      ptok = mpaNextToken();
      ctRead++;
    }
    CStringSourceMarker msm;
    mpaSetMarkerSpan(&msm, *ptok);
    EXPECT_EQ(msm.msm_iStartLine, c.iStartLine);
    EXPECT_EQ(msm.msm_iStartPos, c.iStartPos);
    EXPECT_EQ(msm.msm_iEndLine, c.iEndLine);
    EXPECT_EQ(msm.msm_iEndPos, c.iEndPos);
  }
}

}  // namespace
