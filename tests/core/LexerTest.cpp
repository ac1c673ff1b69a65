// Tests of CLexer: the text rules, modes, markers, commit and rollback, inputs and damaged text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Lexer.h"
#include "Core/Reset.h"
#include "Core/Stream.h"

using namespace DrovaneEngine;

namespace {

// A small C-like language: one-character operators keep their code, longer ones count from 256.
enum : SLONG {
  // Starting at 256 keeps these codes clear of one-character tokens, whose kind is the byte value,
  // 0 to 255.
  OP_SHL = 256,
  OP_SHLASSIGN,
  OP_LE,
  OP_EQ,
  OP_NE,
  OP_ARROW,
  OP_SCOPE,
  OP_ELLIPSIS,
  OP_AND,
  OP_DIVASSIGN,
  OP_SHRASSIGN,
};
// The table is passed without a length, so the entry with the empty text has to stay last. It has
// no ":" and no ">>"; LongestOperatorMatch depends on both gaps, so adding either changes its
// expected tokens.
const COperatorToken _aotOperators[] = {
    {"+", '+'},       {"-", '-'},           {"*", '*'},
    {"/", '/'},       {"=", '='},           {"<", '<'},
    {">", '>'},       {";", ';'},           {",", ','},
    {".", '.'},       {"(", '('},           {")", ')'},
    {"{", '{'},       {"}", '}'},           {"!", '!'},
    {"&", '&'},       {"<<", OP_SHL},       {"<<=", OP_SHLASSIGN},
    {"<=", OP_LE},    {"==", OP_EQ},        {"!=", OP_NE},
    {"->", OP_ARROW}, {"::", OP_SCOPE},     {"...", OP_ELLIPSIS},
    {"&&", OP_AND},   {"/=", OP_DIVASSIGN}, {">>=", OP_SHRASSIGN},
    {"", -1},
};

// 512 lies above the last operator code, 266, and below the lexer's own kinds seen in the trace
// test, such as 1028 for a string, so a kind alone tells the groups apart.
enum : SLONG { KW_IF = 512, KW_ELSE, KW_WHILE, KW_TRUE, KW_NULL, KW_FOREACH };
// "True", "NULL" and "Foreach" are spelled in mixed or upper case on purpose of comparison: in
// case-free mode the token text must be this spelling, whatever the source wrote.
const CKeywordToken _aktKeywords[] = {
    {"if", KW_IF},           {"else", KW_ELSE}, {"while", KW_WHILE}, {"True", KW_TRUE}, {"NULL", KW_NULL},
    {"Foreach", KW_FOREACH}, {"", -1},
};

const char* const FILE_NAME = "Scripts/test.es";

// Gives the complete description expected from an exception, for example "Scripts/test.es(3) :
// error : invalid number constant", so a wrong file, line or wording fails the comparison.
std::string ErrorText(INDEX iLine, const char* strMessage) {
  return std::string(FILE_NAME) + "(" + std::to_string(iLine) + ") : error : " + strMessage;
}

// GoogleTest builds a new fixture for each test, so modes, history and tables set on m_lex do not
// leak into the next one. Tests feed it through Prepare and then either read tokens singly, to
// check history and markers, or use LexAll and LexError.
class LexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    m_lex.SetOperatorTable(_aotOperators);
    m_lex.SetKeywordTable(_aktKeywords);
  }
  void TearDown() override { corResetForTests(); }

  // The explicit length lets the input hold NUL bytes. Callers often pass a temporary that is gone
  // when the first token is read, so the tests depend on the lexer not needing these bytes after
  // the call.
  void Prepare(const std::string& str) { m_lex.PrepareInputText(FILE_NAME, str.data(), INDEX(str.size())); }

  // Every token up to and including the end of input, as copies.
  std::vector<CToken> LexAll(const std::string& str) {
    Prepare(str);
    std::vector<CToken> atok;
    // The limit ends the loop if the end of input never comes. The last token then has another
    // kind, which ExpectTokens reports instead of the test hanging.
    for (INDEX i = 0; i < 10000; i++) {
      atok.push_back(*m_lex.GetNextToken_t());
      if (atok.back().tk_iKind == TOKEN_ENDOFINPUT) break;
    }
    return atok;
  }

  // The error text that reading the whole input throws, or "" when it throws none.
  std::string LexError(const std::string& str) {
    // Reading stops at the first exception, so later errors in the same input are not seen. The
    // description is copied into the returned string before the exception object goes away.
    try {
      LexAll(str);
    } catch (const CSimpleException& ex) {
      return ex.GetDescription();
    }
    return "";
  }

  CLexer m_lex;
};

struct KindText {
  SLONG iKind;
  const char* strText;
};

// The expected list leaves out the end of input, hence the size + 1. A failed ASSERT leaves only
// this helper and the calling test runs on, so strWhere is what identifies the input in the
// output.
void ExpectTokens(const std::vector<CToken>& atok, const std::vector<KindText>& akt,
                  const std::string& strWhere) {
  ASSERT_EQ(atok.size(), akt.size() + 1) << strWhere;
  for (size_t i = 0; i < akt.size(); i++) {
    EXPECT_EQ(atok[i].tk_iKind, akt[i].iKind) << strWhere << " token " << i;
    EXPECT_STREQ(atok[i].tk_strText.c_str(), akt[i].strText) << strWhere << " token " << i;
  }
  EXPECT_EQ(atok.back().tk_iKind, TOKEN_ENDOFINPUT) << strWhere;
}

TEST_F(LexerTest, IdentifiersAndExactKeywords) {
  const auto atok = LexAll("if If IF _x x1 __ a_b9 else whilex True true NULL");
  ExpectTokens(atok,
               {{KW_IF, "if"},
                {TOKEN_IDENTIFIER, "If"},
                {TOKEN_IDENTIFIER, "IF"},
                {TOKEN_IDENTIFIER, "_x"},
                {TOKEN_IDENTIFIER, "x1"},
                {TOKEN_IDENTIFIER, "__"},
                {TOKEN_IDENTIFIER, "a_b9"},
                {KW_ELSE, "else"},
                {TOKEN_IDENTIFIER, "whilex"},
                {KW_TRUE, "True"},
                {TOKEN_IDENTIFIER, "true"},
                {KW_NULL, "NULL"}},
               "exact");
  EXPECT_TRUE(atok[0].IsKeyword());
  EXPECT_FALSE(atok[0].IsOperator());
  EXPECT_FALSE(atok[1].IsKeyword());
  EXPECT_FALSE(atok[1].IsConst());
}

TEST_F(LexerTest, CaseFreeKeywordsGiveTheTableSpelling) {
  m_lex.SetLexerMode(1);
  const auto atok = LexAll("IF If TRUE true null Null foreach FOREACH whilex");
  // Kind and text both come from the table entry: "TRUE" and "true" each give KW_TRUE with the
  // text "True". An identifier such as "whilex" keeps its own spelling.
  ExpectTokens(atok,
               {{KW_IF, "if"},
                {KW_IF, "if"},
                {KW_TRUE, "True"},
                {KW_TRUE, "True"},
                {KW_NULL, "NULL"},
                {KW_NULL, "NULL"},
                {KW_FOREACH, "Foreach"},
                {KW_FOREACH, "Foreach"},
                {TOKEN_IDENTIFIER, "whilex"}},
               "case-free");
  // Mode 0 makes keywords exact again.
  m_lex.SetLexerMode(0);
  ExpectTokens(LexAll("IF if"), {{TOKEN_IDENTIFIER, "IF"}, {KW_IF, "if"}}, "reset");
}

TEST_F(LexerTest, KeywordTableChangesTakeEffectForNewTokens) {
  // "dup" is listed twice, with 600 and 602. The first entry wins even with exact matching, so 602
  // must not appear in any result.
  static const CKeywordToken aktDup[] = {{"dup", 600}, {"Dup", 601}, {"dup", 602}, {"", -1}};
  m_lex.SetKeywordTable(aktDup);
  ExpectTokens(LexAll("dup Dup DUP"), {{600, "dup"}, {601, "Dup"}, {TOKEN_IDENTIFIER, "DUP"}}, "exact dup");
  // Case-free: the first of the equal names wins.
  m_lex.SetLexerMode(1);
  ExpectTokens(LexAll("dup Dup DUP"), {{600, "dup"}, {600, "dup"}, {600, "dup"}}, "free dup");
  m_lex.SetKeywordTable(nullptr);
  m_lex.SetOperatorTable(nullptr);
  // Without tables "if" is a plain identifier, and "<<" falls apart into two one-character tokens
  // whose kind is the character code.
  ExpectTokens(LexAll("if <<"), {{TOKEN_IDENTIFIER, "if"}, {'<', "<"}, {'<', "<"}}, "no tables");
}

TEST_F(LexerTest, IntegerConstants) {
  struct Case {
    const char* strText;
    INDEX iValue;
  };
  // The limit is 32 bits of value, not a number of digits. Constants above 2147483647 keep their
  // bit pattern, so 4294967295 reads as -1, and sixteen hexadecimal digits are accepted when the
  // leading ones are zero.
  const Case acases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", INDEX(0x80000000u)},
      {"4294967295", -1},
      {"0x0", 0},
      {"0xFF", 255},
      {"0Xff", 255},
      {"0xFFFFFFFF", -1},
      {"0x00000000000000FF", 255},
      {"0x7fffffff", 0x7FFFFFFF},
      {"0xDeadBeef", INDEX(0xDEADBEEFu)},
  };
  for (const Case& c : acases) {
    const auto atok = LexAll(c.strText);
    ASSERT_EQ(atok.size(), 2u) << c.strText;
    EXPECT_EQ(atok[0].tk_iKind, TOKEN_INTEGER) << c.strText;
    EXPECT_EQ(atok[0].tk_slValue, c.iValue) << c.strText;
    EXPECT_STREQ(atok[0].tk_strText.c_str(), c.strText);
    EXPECT_TRUE(atok[0].IsConst());
    // The input is the constant alone and begins at marker 0, so the end marker equals its length.
    EXPECT_EQ(atok[0].tk_iEnd, INDEX(strlen(c.strText)));
  }
}

TEST_F(LexerTest, FloatConstantsInEveryForm) {
  struct Case {
    const char* strText;
    FLOAT fValue;
  };
  // A number becomes a FLOAT through a dot or an exponent; the suffix f is accepted only in
  // addition to one of them, as "2f" in InvalidNumberConstants shows. A value too small for a
  // FLOAT, such as 1e-50, becomes 0 and is not an error.
  const Case acases[] = {
      {"1.", 1.0f},
      {"5.", 5.0f},
      {"1.5", 1.5f},
      {".5", 0.5f},
      {"2e3", 2000.0f},
      {"2E3", 2000.0f},
      {"1.5e-3", 1.5e-3f},
      {"1.5E+3", 1500.0f},
      {"1.e2", 100.0f},
      {"1.5f", 1.5f},
      {"1.5F", 1.5f},
      {".5f", 0.5f},
      {"2e3f", 2000.0f},
      {"0.1", 0.1f},
      {"1e-50", 0.0f},
      {"0.0", 0.0f},
      {"3.4028234663852886e38", FLT_MAX},
      // Just above FLT_MAX, but below the midpoint to infinity: rounds down to FLT_MAX.
      {"3.4028235e38", FLT_MAX},
      // Slightly above the midpoint between 1 and the next FLOAT: a direct rounding would go up,
      // but strtod gives the midpoint itself as a double, whose rounding to even gives 1.
      {"1.00000005960464477539062582718061255302767487140869206996285356581211090087890625", 1.0f},
  };
  for (const Case& c : acases) {
    const auto atok = LexAll(c.strText);
    ASSERT_EQ(atok.size(), 2u) << c.strText;
    EXPECT_EQ(atok[0].tk_iKind, TOKEN_FLOAT) << c.strText;
    // The comparison is exact, because the rounding cases at the end of the table differ from a
    // wrong result by a single FLOAT step, which a tolerance would hide.
    EXPECT_EQ(atok[0].tk_fValue, c.fValue) << c.strText;
    EXPECT_STREQ(atok[0].tk_strText.c_str(), c.strText);
    EXPECT_TRUE(atok[0].IsConst());
  }
}

TEST_F(LexerTest, DotsAroundNumbers) {
  // A number takes one dot at most: "1.5.5" ends after "1.5", and the next dot starts ".5". In the
  // same way "1..2" gives "1." and ".2". Four dots give the ellipsis first and then a single dot.
  ExpectTokens(LexAll("1.5.5 x.y a...b . 1..2 ...."),
               {{TOKEN_FLOAT, "1.5"},
                {TOKEN_FLOAT, ".5"},
                {TOKEN_IDENTIFIER, "x"},
                {'.', "."},
                {TOKEN_IDENTIFIER, "y"},
                {TOKEN_IDENTIFIER, "a"},
                {OP_ELLIPSIS, "..."},
                {TOKEN_IDENTIFIER, "b"},
                {'.', "."},
                {TOKEN_FLOAT, "1."},
                {TOKEN_FLOAT, ".2"},
                {OP_ELLIPSIS, "..."},
                {'.', "."}},
               "dots");
  // No negative literals: "-" is always an operator.
  ExpectTokens(LexAll("-1 -.5"), {{'-', "-"}, {TOKEN_INTEGER, "1"}, {'-', "-"}, {TOKEN_FLOAT, ".5"}},
               "minus");
}

TEST_F(LexerTest, InvalidNumberConstants) {
  // The groups cover range and form. 4294967296 is one past the largest 32-bit value, and 3.5e38
  // fits a double but not a FLOAT. In "12abc", "1.x" or "1.5f2" the number runs straight into
  // further name characters, which makes the whole of it an error instead of two tokens.
  const char* const astrBad[] = {
      "0x100000000", "4294967296", "99999999999999999999999",
      "0x",          "0xg",        "0x1g",
      "12abc",       "1_",         "2f",
      "2e",          "2e+",        "1.x",
      "1.5fx",       "1.5f2",      "1.5_",
      "1e999",       "3.5e38",     "1e39f",
      "0x1.5p3",
  };
  for (const char* str : astrBad) {
    EXPECT_EQ(LexError(str), ErrorText(1, "invalid number constant")) << str;
  }
  // The error names the line of the number.
  EXPECT_EQ(LexError("a\n\nb 12x"), ErrorText(3, "invalid number constant"));
}

TEST_F(LexerTest, ReadingGoesOnAfterAnError) {
  // Three errors in one input, each with its own point to go on from: after the bad number, on the
  // line after the open string, and at the end of input for the open comment.
  Prepare("a 0x1FFFFFFFF b \"open\nc /*");
  EXPECT_EQ(m_lex.GetNextToken_t()->tk_strText, "a");
  EXPECT_THROW(m_lex.GetNextToken_t(), CSimpleException);
  // The current token is still the one before the error.
  ASSERT_NE(m_lex.GetCurrentToken_t(), nullptr);
  EXPECT_EQ(m_lex.GetCurrentToken_t()->tk_strText, "a");
  EXPECT_EQ(m_lex.GetNextToken_t()->tk_strText, "b");
  EXPECT_THROW(m_lex.GetNextToken_t(), CSimpleException);
  CToken* ptok = m_lex.GetNextToken_t();
  EXPECT_EQ(ptok->tk_strText, "c");
  EXPECT_EQ(ptok->tk_iLine, 2);
  EXPECT_THROW(m_lex.GetNextToken_t(), CSimpleException);
  EXPECT_EQ(m_lex.GetNextToken_t()->tk_iKind, TOKEN_ENDOFINPUT);
}

TEST_F(LexerTest, StringEscapes) {
  struct Case {
    const char* strSource;
    std::string strValue;
  };
  // "\x" takes up to two hexadecimal digits: "\x4g" is byte 4 followed by "g". With no digit after
  // it, the "x" stands for itself, like the "q" in "\q". Raw control characters and bytes above
  // 127 pass through, apart from the line feed, which UnterminatedStrings covers.
  const Case acases[] = {
      {R"("")", ""},
      {R"("plain text")", "plain text"},
      {R"("a\nb\tc\rd\\e\"f\'g")", "a\nb\tc\rd\\e\"f'g"},
      {R"("\x41\x4a\x7e")", "AJ~"},
      {R"("\x4g")", std::string("\x04g")},
      {R"("\xg")", "xg"},
      {R"("\q\%\ ")", "q% "},
      {R"("a\0b")", std::string("a\0b", 3)},
      {R"("\x00z")", std::string("\0z", 2)},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {"\"tab\tcr\rdel\x7F\x01\"", "tab\tcr\rdel\x7F\x01"},
      {R"("// not a comment /* */")", "// not a comment /* */"},
  };
  for (const Case& c : acases) {
    const auto atok = LexAll(c.strSource);
    ASSERT_EQ(atok.size(), 2u) << c.strSource;
    EXPECT_EQ(atok[0].tk_iKind, TOKEN_STRING) << c.strSource;
    // The length is part of the comparison because a value can hold a NUL; comparing C strings
    // would stop at it and accept "a" for "a\0b".
    EXPECT_EQ(std::string(atok[0].tk_strText.c_str(), atok[0].tk_strText.Length()), c.strValue)
        << c.strSource;
    EXPECT_TRUE(atok[0].IsConst());
    // The markers span the quotes.
    EXPECT_EQ(atok[0].tk_iStart, 0);
    // The end counts source bytes, not value bytes: "\x41\x4a\x7e" with its quotes spans 14 bytes
    // and yields 3.
    EXPECT_EQ(atok[0].tk_iEnd, INDEX(strlen(c.strSource)));
  }
}

TEST_F(LexerTest, QuotedFormatterOutputReadsBackUnchanged) {
  const char* const astrValues[] = {
      "",
      "x",
      "a\"b",
      "back\\slash",
      "line\nfeed",
      "tab\tcr\r",
      "ctl\x01\x1F\x7F",
      "caf\xC3\xA9",
      "\"; quit(); \"",
      "\\\"\\n",
  };
  for (const char* str : astrValues) {
    // The formatter's "q" form and the lexer's escape rules have to stay inverse to each other;
    // changing one side alone breaks this round trip.
    const CString strQuoted = strPrintF("%1", strArg(str, "q"));
    const auto atok = LexAll(strQuoted.c_str());
    // A quote left unescaped by the formatter would end the string early, and the rest of the
    // value would show up here as extra tokens.
    ASSERT_EQ(atok.size(), 2u) << strQuoted.c_str();
    EXPECT_EQ(atok[0].tk_iKind, TOKEN_STRING);
    EXPECT_EQ(atok[0].tk_strText, str) << strQuoted.c_str();
  }
}

TEST_F(LexerTest, UnterminatedStrings) {
  struct Case {
    const char* strSource;
    INDEX iLine;
  };
  // A string must close on its own line, and a backslash before the line feed does not carry it
  // over. An escaped quote does not close it either. The line expected is the one with the opening
  // quote, such as 3 for the string after two line feeds.
  const Case acases[] = {
      {"\"abc", 1},   {"\"abc\ndef\"", 1}, {"\"abc\\", 1}, {"\"ab\\\ncd\"", 1},
      {"x\n\n\"", 3}, {"\"", 1},           {"\"\\\"", 1},
  };
  for (const Case& c : acases) {
    EXPECT_EQ(LexError(c.strSource), ErrorText(c.iLine, "unterminated string constant")) << c.strSource;
  }
}

TEST_F(LexerTest, CommentsAreSkipped) {
  struct Case {
    const char* strSource;
    std::vector<KindText> akt;
  };
  const Case acases[] = {
      {"a // c\nb", {{TOKEN_IDENTIFIER, "a"}, {TOKEN_IDENTIFIER, "b"}}},
      {"a /* x\n y */ b", {{TOKEN_IDENTIFIER, "a"}, {TOKEN_IDENTIFIER, "b"}}},
      {"a/**/b", {{TOKEN_IDENTIFIER, "a"}, {TOKEN_IDENTIFIER, "b"}}},
      {"/*/ */x", {{TOKEN_IDENTIFIER, "x"}}},
      {"/* /* */x", {{TOKEN_IDENTIFIER, "x"}}},
      {"/***/x", {{TOKEN_IDENTIFIER, "x"}}},
      {"// only", {}},
      {"a/ b/=c",
       {{TOKEN_IDENTIFIER, "a"},
        {'/', "/"},
        {TOKEN_IDENTIFIER, "b"},
        {OP_DIVASSIGN, "/="},
        {TOKEN_IDENTIFIER, "c"}}},
  };
  for (const Case& c : acases) ExpectTokens(LexAll(c.strSource), c.akt, c.strSource);
  // Lines go on counting through comments.
  const auto atok = LexAll("/*\n\n*/ a // x\n b");
  EXPECT_EQ(atok[0].tk_iLine, 3);
  EXPECT_EQ(atok[1].tk_iLine, 4);
}

TEST_F(LexerTest, UnterminatedCommentNamesItsFirstLine) {
  EXPECT_EQ(LexError("a /* x"), ErrorText(1, "unterminated comment"));
  EXPECT_EQ(LexError("a\n/*\n\n"), ErrorText(2, "unterminated comment"));
  EXPECT_EQ(LexError("/*/"), ErrorText(1, "unterminated comment"));
  EXPECT_EQ(LexError("/**"), ErrorText(1, "unterminated comment"));
}

TEST_F(LexerTest, EndOfLineTokensInMode3) {
  // Four line feeds give only three end-of-line tokens, since the one inside the block comment is
  // part of the comment. The feed that ends a line comment still counts, and "\r\n" gives one
  // token with the text "\n".
  m_lex.SetLexerMode(3);
  const auto atok = LexAll("a\nb // c\n/*\n*/ d\r\n");
  ExpectTokens(atok,
               {{TOKEN_IDENTIFIER, "a"},
                {TOKEN_ENDOFLINE, "\n"},
                {TOKEN_IDENTIFIER, "b"},
                {TOKEN_ENDOFLINE, "\n"},
                {TOKEN_IDENTIFIER, "d"},
                {TOKEN_ENDOFLINE, "\n"}},
               "mode 3");
  const INDEX aiLines[] = {1, 1, 2, 2, 4, 4, 5};
  for (size_t i = 0; i < atok.size(); i++) EXPECT_EQ(atok[i].tk_iLine, aiLines[i]) << i;
  EXPECT_EQ(atok[1].tk_iStart, 1);
  EXPECT_EQ(atok[1].tk_iEnd, 2);
  EXPECT_FALSE(atok[1].IsConst());
}

TEST_F(LexerTest, CommentTokensInMode5) {
  m_lex.SetLexerMode(5);
  const auto atok = LexAll("a // c\nb /* d\n e */ f");
  ExpectTokens(atok,
               {{TOKEN_IDENTIFIER, "a"},
                {TOKEN_COMMENT, "// c"},
                {TOKEN_IDENTIFIER, "b"},
                {TOKEN_COMMENT, "/* d\n e */"},
                {TOKEN_IDENTIFIER, "f"}},
               "mode 5");
  // A comment over several lines has the number of its first line, while the token after it
  // already has the new one.
  EXPECT_EQ(atok[3].tk_iLine, 2);
  EXPECT_EQ(atok[4].tk_iLine, 3);
  EXPECT_EQ(atok[1].tk_iStart, 2);
  // The token ends before the line feed: "// c" covers markers 2 to 6.
  EXPECT_EQ(atok[1].tk_iEnd, 6);
  // Modes add up: the macro parser's 3, 5, then 1.
  m_lex.SetLexerMode(3);
  // Modes 3 and 1 are added to the 5 set above, so the next input shows all three effects
  // together: a keyword in any case, a comment token and an end-of-line token. Only mode 0
  // switches them off again.
  m_lex.SetLexerMode(1);
  ExpectTokens(LexAll("IF // x\nelse"),
               {{KW_IF, "if"}, {TOKEN_COMMENT, "// x"}, {TOKEN_ENDOFLINE, "\n"}, {KW_ELSE, "else"}},
               "modes 3 5 1");
  m_lex.SetLexerMode(0);
  ExpectTokens(LexAll("IF // x\nelse"), {{TOKEN_IDENTIFIER, "IF"}, {KW_ELSE, "else"}}, "mode 0 again");
}

TEST_F(LexerTest, UnknownModeIsAGuardBreach) {
  const INDEX ctBefore = corGetGuardBreachCount();
  m_lex.SetLexerMode(2);
  EXPECT_EQ(corGetGuardBreachCount(), ctBefore + 1);
  // The line feed gives no token and "a" is read normally, so the refused mode has switched on
  // nothing.
  ExpectTokens(LexAll("a\n"), {{TOKEN_IDENTIFIER, "a"}}, "unchanged");
}

TEST_F(LexerTest, LongestOperatorMatch) {
  // The longest entry that fits wins at each position. In "<<<=" no entry is "<<<", so "<<" is
  // taken first and "<=" is left. ">>" has no entry of its own, although ">>=" has one, and
  // becomes two ">" tokens.
  const auto atok = LexAll("<<= << <= < <<<= -> -- ::: != ! && & >>= >> ==");
  ExpectTokens(atok,
               {{OP_SHLASSIGN, "<<="},
                {OP_SHL, "<<"},
                {OP_LE, "<="},
                {'<', "<"},
                {OP_SHL, "<<"},
                {OP_LE, "<="},
                {OP_ARROW, "->"},
                {'-', "-"},
                {'-', "-"},
                {OP_SCOPE, "::"},
                {':', ":"},
                {OP_NE, "!="},
                {'!', "!"},
                {OP_AND, "&&"},
                {'&', "&"},
                {OP_SHRASSIGN, ">>="},
                {'>', ">"},
                {'>', ">"},
                {OP_EQ, "=="}},
               "operators");
  EXPECT_TRUE(atok[0].IsOperator());
  EXPECT_FALSE(atok[0].IsKeyword());
  EXPECT_FALSE(atok[10].IsOperator());  // ":" is not in the table
  EXPECT_EQ(atok[0].tk_iEnd, 3);
  // An operator cut by the end of the input is not read past it.
  ExpectTokens(LexAll("<<"), {{OP_SHL, "<<"}}, "at end");
  // Two dots are only the start of "..."; a partial match has to fall back to the one-character
  // entry.
  ExpectTokens(LexAll(".."), {{'.', "."}, {'.', "."}}, "two dots");
}

TEST_F(LexerTest, OtherCharactersAreOneCharacterTokens) {
  const auto atok = LexAll("@#$`\\'?~");
  ExpectTokens(
      atok,
      {{'@', "@"}, {'#', "#"}, {'$', "$"}, {'`', "`"}, {'\\', "\\"}, {'\'', "'"}, {'?', "?"}, {'~', "~"}},
      "characters");
  for (size_t i = 0; i + 1 < atok.size(); i++) {
    // A character outside the operator table gets its code as the kind but is not an operator, so
    // callers have to ask IsOperator and not judge by the kind being small.
    EXPECT_FALSE(atok[i].IsOperator());
    EXPECT_EQ(atok[i].tk_iEnd - atok[i].tk_iStart, 1);
  }
}

TEST_F(LexerTest, BytesThatAreNotText) {
  // The literal is split because a "\x" escape in C++ takes every hexadecimal digit after it:
  // "\x01b" would be a single escape. The count 13 is needed to carry the string past its embedded
  // NUL.
  const std::string str(
      "a\x01"
      "b\0c\x7F"
      "caf\xC3\xA9 \xFF",
      13);
  const auto atok = LexAll(str);
  // Kinds of high bytes are unsigned, 0xC3 and not a negative number. Such bytes are not name
  // characters, so "caf" ends in front of them and each becomes its own token.
  const SLONG aiKinds[] = {
      TOKEN_IDENTIFIER, 1, TOKEN_IDENTIFIER, 0, TOKEN_IDENTIFIER, 127, TOKEN_IDENTIFIER, 0xC3, 0xA9, 0xFF,
      TOKEN_ENDOFINPUT};
  ASSERT_EQ(atok.size(), std::size(aiKinds));
  for (size_t i = 0; i < atok.size(); i++) EXPECT_EQ(atok[i].tk_iKind, aiKinds[i]) << i;
  EXPECT_EQ(atok[3].tk_iStart, 3);  // the NUL inside the input is a token, not the end
  EXPECT_EQ(atok[3].tk_strText.Length(), 1);
  EXPECT_EQ(atok[6].tk_strText, "caf");
  EXPECT_EQ(atok.back().tk_iStart, 13);
}

TEST_F(LexerTest, RollbackByOneAndByN) {
  Prepare("a b c d e");
  // The pointers are kept to compare identity: after a rollback the lexer must hand out the very
  // same token objects, not equal new ones.
  CToken* aptok[5];
  for (CToken*& ptok : aptok) ptok = m_lex.GetNextToken_t();
  m_lex.Rollback(1);
  EXPECT_EQ(m_lex.GetCurrentToken_t(), aptok[3]);
  // The marker follows the current token, so a rollback moves it back as well.
  EXPECT_EQ(m_lex.GetMarker(), aptok[3]->tk_iEnd);
  EXPECT_EQ(m_lex.GetNextToken_t(), aptok[4]);
  m_lex.Rollback(3);
  // With "e" current, three steps back make "b" current, and the next read gives "c".
  EXPECT_EQ(m_lex.GetCurrentToken_t(), aptok[1]);
  EXPECT_EQ(m_lex.GetNextToken_t(), aptok[2]);
  EXPECT_EQ(m_lex.GetNextToken_t(), aptok[3]);
  EXPECT_EQ(m_lex.GetNextToken_t(), aptok[4]);
  // Past the last token read, reading goes on with new tokens.
  CToken* ptokEnd = m_lex.GetNextToken_t();
  EXPECT_EQ(ptokEnd->tk_iKind, TOKEN_ENDOFINPUT);
  // Back to before the first token: no current token.
  m_lex.Rollback(6);
  // Five names and the end of input make six steps, so the rollback by 6 uses up the history
  // exactly. Marker and line return to their starting values, and no guard breach is counted.
  EXPECT_EQ(m_lex.GetCurrentToken_t(), nullptr);
  EXPECT_EQ(m_lex.GetMarker(), 0);
  EXPECT_EQ(m_lex.GetCurrentLine(), 1);
  EXPECT_EQ(m_lex.GetNextToken_t(), aptok[0]);
  m_lex.Rollback(0);
  EXPECT_EQ(m_lex.GetCurrentToken_t(), aptok[0]);
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(LexerTest, RollbackToTheLastCommit) {
  Prepare("a b c d");
  CToken* ptokA = m_lex.GetNextToken_t();
  m_lex.Commit();
  CToken* ptokB = m_lex.GetNextToken_t();
  m_lex.GetNextToken_t();
  // -1 means back to the commit, however many tokens were read since; here it is two. The token
  // that was current at the commit becomes current again.
  m_lex.Rollback(-1);
  EXPECT_EQ(m_lex.GetCurrentToken_t(), ptokA);
  EXPECT_EQ(m_lex.GetNextToken_t(), ptokB);
  // The parser's use: exactly one token since the commit.
  m_lex.Commit();
  CToken* ptokC = m_lex.GetNextToken_t();
  m_lex.Rollback(-1);
  EXPECT_EQ(m_lex.GetCurrentToken_t(), ptokB);
  EXPECT_EQ(m_lex.GetNextToken_t(), ptokC);
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(LexerTest, RollbackBeyondTheHistoryStopsAtTheCommit) {
  Prepare("a b c d");
  m_lex.GetNextToken_t();
  CToken* ptokB = m_lex.GetNextToken_t();
  m_lex.Commit();
  CToken* ptokC = m_lex.GetNextToken_t();
  m_lex.GetNextToken_t();
  const INDEX ctBefore = corGetGuardBreachCount();
  // Only two tokens follow the commit, so five steps are too many. The rollback counts one breach
  // and still goes as far back as it may, which leaves "b" current.
  m_lex.Rollback(5);
  EXPECT_EQ(corGetGuardBreachCount(), ctBefore + 1);
  EXPECT_EQ(m_lex.GetCurrentToken_t(), ptokB);
  EXPECT_EQ(m_lex.GetNextToken_t(), ptokC);
  // Other negative counts do nothing but report.
  m_lex.Rollback(-2);
  EXPECT_EQ(m_lex.GetCurrentToken_t(), ptokC);
  EXPECT_GE(corGetGuardBreachCount(), ctBefore + 1);
}

TEST_F(LexerTest, InitRestartsAndReleasesTokens) {
  Prepare("a\nb c");
  m_lex.GetNextToken_t();
  m_lex.GetNextToken_t();
  EXPECT_EQ(m_lex.GetCurrentLine(), 2);
  // Init goes back to the start of the same input, so the text does not have to be prepared again.
  // Token pointers obtained before it must not be used afterwards.
  m_lex.Init();
  EXPECT_EQ(m_lex.GetCurrentToken_t(), nullptr);
  EXPECT_EQ(m_lex.GetCurrentLine(), 1);
  EXPECT_EQ(m_lex.GetMarker(), 0);
  CToken* ptok = m_lex.GetNextToken_t();
  EXPECT_EQ(ptok->tk_strText, "a");
  EXPECT_EQ(ptok->tk_iLine, 1);
  // Nothing to roll back into after Init.
  m_lex.Rollback(1);
  // One token was read since Init, so one step back reaches the start and is no breach.
  EXPECT_EQ(m_lex.GetCurrentToken_t(), nullptr);
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(LexerTest, TokensStayValidAcrossInputsUntilInit) {
  std::vector<CToken*> aptok;
  std::string strLong(100000, 'q');  // a text longer than a pool block
  Prepare("first_input \"" + strLong + "\" 12");
  for (INDEX i = 0; i < 3; i++) aptok.push_back(m_lex.GetNextToken_t());
  // With a length of -1 the text is passed without a count, as a C string. The new input drops the
  // current token but leaves the three tokens of the first input usable.
  m_lex.PrepareInputText("Scripts/second.es", "second // x\n 3.5", -1);
  EXPECT_EQ(m_lex.GetCurrentToken_t(), nullptr);
  EXPECT_EQ(m_lex.GetFileName(), "Scripts/second.es");
  // After "second" and 3.5, the other 4998 reads each give an end-of-input token. Storing that
  // many must neither move nor overwrite the tokens held in aptok.
  for (INDEX i = 0; i < 5000; i++) {
    CToken* ptok = m_lex.GetNextToken_t();
    if (i == 0) {
      EXPECT_EQ(ptok->tk_strText, "second");
    } else if (i == 1) {
      EXPECT_EQ(ptok->tk_iLine, 2);
      EXPECT_EQ(ptok->tk_fValue, 3.5f);
    }
  }
  EXPECT_EQ(aptok[0]->tk_strText, "first_input");
  EXPECT_EQ(aptok[1]->tk_strText, strLong.c_str());
  EXPECT_EQ(aptok[2]->tk_slValue, 12);
  // A rollback does not cross into the previous input.
  m_lex.PrepareInputText("third", "z", -1);
  m_lex.GetNextToken_t();
  const INDEX ctBefore = corGetGuardBreachCount();
  m_lex.Rollback(2);
  EXPECT_EQ(corGetGuardBreachCount(), ctBefore + 1);
  // One token was read from this input and two steps were asked for. The rollback stops at the
  // start of "third", with no current token, and does not bring back one from the second input.
  EXPECT_EQ(m_lex.GetCurrentToken_t(), nullptr);
}

TEST_F(LexerTest, CopiesOwnTheirText) {
  // Declared outside the block so that it outlives the lexer: both Init and the lexer's destructor
  // have run before its text is compared. Assignment and copy construction are separate paths, and
  // the block uses both.
  CToken tokCopy;
  {
    CLexer lex;
    lex.PrepareInputText("x", "name 2.5 \"str\"", -1);
    tokCopy = *lex.GetNextToken_t();
    CToken tokSecond(*lex.GetNextToken_t());
    EXPECT_EQ(tokSecond.tk_fValue, 2.5f);
    lex.Init();
  }
  EXPECT_EQ(tokCopy.tk_strText, "name");
  EXPECT_EQ(tokCopy.tk_iKind, TOKEN_IDENTIFIER);
  tokCopy.tk_strText = "renamed";
  CToken tokOther = tokCopy;
  tokOther.tk_strText = tokOther.tk_strText;  // self-assignment keeps the text
  EXPECT_EQ(tokOther.tk_strText, "renamed");
  EXPECT_EQ(CString(tokOther.tk_strText), CString("renamed"));
  EXPECT_EQ(strPrintF("<%1>", tokOther.tk_strText), CString("<renamed>"));
}

TEST_F(LexerTest, EndOfInputRepeats) {
  Prepare("a\n\n");
  m_lex.GetNextToken_t();
  for (INDEX i = 0; i < 3; i++) {
    CToken* ptok = m_lex.GetNextToken_t();
    ASSERT_NE(ptok, nullptr);
    EXPECT_EQ(ptok->tk_iKind, TOKEN_ENDOFINPUT);
    EXPECT_EQ(ptok->tk_iLine, 3);
    EXPECT_EQ(ptok->tk_iStart, 3);
    EXPECT_EQ(ptok->tk_iEnd, 3);
    EXPECT_EQ(ptok->tk_strText, "");
  }
  // Each read is its own step of the history.
  m_lex.Rollback(3);
  // Three end-of-input reads were undone, so the name before them is current again.
  EXPECT_EQ(m_lex.GetCurrentToken_t()->tk_strText, "a");
  Prepare("");
  EXPECT_EQ(m_lex.GetNextToken_t()->tk_iKind, TOKEN_ENDOFINPUT);
  EXPECT_EQ(m_lex.GetNextToken_t()->tk_iKind, TOKEN_ENDOFINPUT);
}

TEST_F(LexerTest, MarkersLinesAndColumns) {
  Prepare("ab cd\n  ef\r\ngh");
  struct Case {
    const char* strText;
    INDEX iStart, iEnd, iLine, iColumn;
  };
  // Markers are byte offsets from 0, lines count from 1 and columns from 0. "ef" starts at byte 8;
  // its line starts at byte 6, which gives column 2. The "\r" at byte 10 does not start a line,
  // only the "\n" at byte 11 does.
  const Case acases[] = {{"ab", 0, 2, 1, 0}, {"cd", 3, 5, 1, 3}, {"ef", 8, 10, 2, 2}, {"gh", 12, 14, 3, 0}};
  for (const Case& c : acases) {
    CToken* ptok = m_lex.GetNextToken_t();
    EXPECT_EQ(ptok->tk_strText, c.strText);
    EXPECT_EQ(ptok->tk_iStart, c.iStart) << c.strText;
    EXPECT_EQ(ptok->tk_iEnd, c.iEnd) << c.strText;
    EXPECT_EQ(ptok->tk_iLine, c.iLine) << c.strText;
    EXPECT_EQ(m_lex.GetMarker(), c.iEnd);
    EXPECT_EQ(m_lex.GetCurrentLine(), c.iLine);
    INDEX iLine = 0, iColumn = 0;
    m_lex.GetPosForMarker(c.iStart, iLine, iColumn);
    EXPECT_EQ(iLine, c.iLine) << c.strText;
    EXPECT_EQ(iColumn, c.iColumn) << c.strText;
    EXPECT_EQ(m_lex.GetStringBetweenMarkers(ptok->tk_iStart, ptok->tk_iEnd), CString(c.strText));
  }
  INDEX iLine = 0, iColumn = 0;
  m_lex.GetPosForMarker(5, iLine, iColumn);  // on the line feed
  EXPECT_EQ(iLine, 1);
  EXPECT_EQ(iColumn, 5);
  m_lex.GetPosForMarker(6, iLine, iColumn);  // just after it
  EXPECT_EQ(iLine, 2);
  EXPECT_EQ(iColumn, 0);
  m_lex.GetPosForMarker(-1, iLine, iColumn);
  EXPECT_EQ(iLine, 1);
  EXPECT_EQ(iColumn, 0);
  // A marker outside the input is clamped: 1000 becomes 14, the end, which is two bytes after the
  // start of "gh".
  m_lex.GetPosForMarker(1000, iLine, iColumn);
  EXPECT_EQ(iLine, 3);
  EXPECT_EQ(iColumn, 2);
  EXPECT_EQ(m_lex.GetStringBetweenMarkers(0, 5), CString("ab cd"));
  // A range whose end lies before its start gives an empty text, while one that reaches past both
  // ends gives the whole input.
  EXPECT_EQ(m_lex.GetStringBetweenMarkers(5, 3), CString(""));
  EXPECT_EQ(m_lex.GetStringBetweenMarkers(4, 4), CString(""));
  EXPECT_EQ(m_lex.GetStringBetweenMarkers(-1, 1000), CString("ab cd\n  ef\r\ngh"));
}

TEST_F(LexerTest, ErrorMarkerIsWhereTheRefusedTextBegins) {
  struct {
    const char* strSource;
    INDEX iMarker;
  } const acases[] = {
      {"a 99999999999 b", 2},
      {"a\n  1x", 4},
      {"a \"open\nb", 2},
      {"a\n/* never closed", 2},
  };
  for (const auto& c : acases) {
    Prepare(c.strSource);
    // -1 means that no error has occurred in this input. It cannot be mistaken for a position, as
    // markers start at 0.
    EXPECT_EQ(m_lex.GetErrorMarker(), -1) << c.strSource;
    m_lex.GetNextToken_t();
    try {
      // The failing read must come within ten calls; ADD_FAILURE is reached only if none of them
      // throws.
      for (int i = 0; i < 10; i++) m_lex.GetNextToken_t();
      ADD_FAILURE() << "no failure: " << c.strSource;
    } catch (const CSimpleException&) {
    }
    EXPECT_EQ(m_lex.GetErrorMarker(), c.iMarker) << c.strSource;
  }
  // A new input forgets it.
  Prepare("a");
  EXPECT_EQ(m_lex.GetErrorMarker(), -1);
}

TEST_F(LexerTest, PrepareFromAStreamReadsTheRest) {
  CStream strm;
  strm.OpenMemory();
  const char strText[] = "skip this; take that";
  strm.Write_t(strText, SLONG(strlen(strText)));
  // Offset 11 is the "t" of "take", after "skip this; ".
  strm.SeekBeg_t(11);
  m_lex.PrepareInput_t(strm);
  // Closing the stream before the first token is read checks that PrepareInput_t has already taken
  // the whole text.
  strm.Close();
  EXPECT_EQ(m_lex.GetFileName(), "memory stream");
  CToken* ptok = m_lex.GetNextToken_t();
  EXPECT_EQ(ptok->tk_strText, "take");
  // Markers count from where the stream stood, not from its beginning, so "take" is at 0 and not
  // at 11.
  EXPECT_EQ(ptok->tk_iStart, 0);
  EXPECT_EQ(m_lex.GetNextToken_t()->tk_strText, "that");
}

TEST_F(LexerTest, StreamReadFailureKeepsThePreviousInput) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char achFolder[] = "/tmp/drvlexerXXXXXX";
  ASSERT_NE(mkdtemp(achFolder), nullptr);
  const std::string strHard = std::string(achFolder) + "/script.es";
  {
    // The inner block closes the file, and so writes out its buffer, before the stream below opens
    // it.
    std::ofstream f(strHard, std::ios::binary);
    f << std::string(1000, 'x');
  }
  Prepare("kept");
  {
    CStream strm;
    strm.OpenFile_t(("$" + strHard).c_str(), "r");
    fil_iReadFailRange = 10;
    EXPECT_THROW(m_lex.PrepareInput_t(strm), CFileException);
    // The setting is global: left at 10, it could also fail the complete read further down.
    fil_iReadFailRange = 0;
  }
  EXPECT_EQ(m_lex.GetFileName(), FILE_NAME);
  // A failed read must leave the name, the text and the position of the old input alone, so the
  // first token of "kept" is still to come.
  EXPECT_EQ(m_lex.GetNextToken_t()->tk_strText, "kept");
  // A closed stream fails too.
  CStream strmClosed;
  EXPECT_THROW(m_lex.PrepareInput_t(strmClosed), CFileException);
  // Read whole, the file's name is the stream's description.
  {
    CStream strm;
    strm.OpenFile_t(("$" + strHard).c_str(), "r");
    m_lex.PrepareInput_t(strm);
    EXPECT_EQ(m_lex.GetFileName(), strm.GetDescription());
  }
  EXPECT_EQ(m_lex.GetNextToken_t()->tk_strText.Length(), 1000);
  // The file goes first, because rmdir removes only an empty folder.
  unlink(strHard.c_str());
  rmdir(achFolder);
}

TEST_F(LexerTest, ErrorTables) {
  // An entry is a code, a name and a description. Without a description the name stands in, as for
  // 10004; with neither, as for code 7, the result is an empty string and not null.
  static const ErrorTableEntry aete[] = {
      {10004, "WSAEINTR", nullptr},
      {10035, "WSAEWOULDBLOCK", "Operation would block"},
      {7, nullptr, nullptr},
  };
  const ErrorTable et = {3, aete};
  EXPECT_STREQ(ErrorDescription(&et, 10004), "WSAEINTR");
  EXPECT_STREQ(ErrorDescription(&et, 10035), "Operation would block");
  EXPECT_STREQ(ErrorName(&et, 10035), "WSAEWOULDBLOCK");
  EXPECT_STREQ(ErrorDescription(&et, 1), "");
  EXPECT_STREQ(ErrorName(&et, 1), "");
  EXPECT_STREQ(ErrorDescription(&et, 7), "");
  const INDEX ctBefore = corGetGuardBreachCount();
  // A null table also gives an empty string but counts as a guard breach, unlike a code that is
  // simply not in the table.
  EXPECT_STREQ(ErrorDescription(nullptr, 1), "");
  EXPECT_EQ(corGetGuardBreachCount(), ctBefore + 1);
}

TEST_F(LexerTest, TracePrintsEveryTokenReadWithItsName) {
  // Only OP_SHL has a name here. The "+" is missing from this table, so its trace line shows the
  // general word "operator" with the code 43.
  static const ErrorTableEntry aeteOps[] = {{OP_SHL, "TID_OP_SHL", "TID_OP_SHL"}};
  const ErrorTable etOps = {1, aeteOps};
  m_lex.SetOperatorTable(_aotOperators, &etOps);
  m_lex.EnableTrace();
  conBeginCapture();
  ExpectTokens(LexAll("a << \"q\"\n+"),
               {{TOKEN_IDENTIFIER, "a"}, {OP_SHL, "<<"}, {TOKEN_STRING, "q"}, {'+', "+"}}, "trace");
  // The last token LexAll read is the end of input, so that is the one replayed. It appears twice
  // in the expected lines; the third read comes after DisableTrace and must leave no line.
  m_lex.Rollback(1);
  m_lex.GetNextToken_t();  // a replayed token is traced again
  m_lex.DisableTrace();
  m_lex.Rollback(1);
  m_lex.GetNextToken_t();
  CStringArray astrLines = conEndCapture();
  const char* const astrExpected[] = {
      "Scripts/test.es(1) : identifier 1029 \"a\"",      "Scripts/test.es(1) : TID_OP_SHL 256 \"<<\"",
      "Scripts/test.es(1) : string constant 1028 \"q\"", "Scripts/test.es(2) : operator 43 \"+\"",
      "Scripts/test.es(2) : end of input 1032 \"\"",     "Scripts/test.es(2) : end of input 1032 \"\"",
  };
  std::vector<std::string> astrTrace;
  for (INDEX i = 0; i < astrLines.Count(); i++) {
    const char* str = astrLines[i].c_str();
    // Each line is cut to start at the file name, so anything the console puts in front does not
    // matter, and captured lines without the name are ignored.
    if (strstr(str, FILE_NAME) != nullptr) astrTrace.push_back(strstr(str, FILE_NAME));
  }
  ASSERT_EQ(astrTrace.size(), std::size(astrExpected));
  for (size_t i = 0; i < astrTrace.size(); i++) EXPECT_EQ(astrTrace[i], astrExpected[i]) << i;
}

// Random bytes and mutated snippets give only tokens or a CSimpleException, always make
// progress, and keep their markers inside the input.
class LexerFuzzTest : public LexerTest {
 protected:
  // Each bit of iModes switches on one mode: 1 for mode 1, 2 for mode 3 and 4 for mode 5, so 6
  // gives end-of-line and comment tokens. Starting from mode 0 clears what the previous case left
  // on. A failed ASSERT leaves only this method, so callers have to check HasFatalFailure.
  void LexChecked(const std::string& str, INDEX iModes) {
    m_lex.SetLexerMode(0);
    if (iModes & 1) m_lex.SetLexerMode(1);
    if (iModes & 2) m_lex.SetLexerMode(3);
    if (iModes & 4) m_lex.SetLexerMode(5);
    Prepare(str);
    const INDEX ctBytes = INDEX(str.size());
    INDEX iLastEnd = 0;
    for (INDEX iCall = 0;; iCall++) {
      // Each call should use up at least one byte or reach the end. Calls that throw count as
      // well, so an error that is raised again at the same place breaks the limit instead of
      // looping forever.
      ASSERT_LE(iCall, ctBytes + 2) << "no progress";
      CToken* ptok = nullptr;
      try {
        ptok = m_lex.GetNextToken_t();
      } catch (const CSimpleException& ex) {
        ASSERT_EQ(strncmp(ex.GetDescription(), FILE_NAME, strlen(FILE_NAME)), 0);
        continue;
      }
      ASSERT_NE(ptok, nullptr);
      // Tokens may have gaps between them, for spaces and skipped comments, but must not overlap
      // or go backwards.
      ASSERT_LE(iLastEnd, ptok->tk_iStart);
      ASSERT_LE(ptok->tk_iStart, ptok->tk_iEnd);
      ASSERT_LE(ptok->tk_iEnd, ctBytes);
      ASSERT_GE(ptok->tk_iLine, 1);
      iLastEnd = ptok->tk_iEnd;
      INDEX iLine, iColumn;
      m_lex.GetPosForMarker(ptok->tk_iStart, iLine, iColumn);
      // The line stored in the token and the line worked out from its marker come by different
      // calls and must agree.
      ASSERT_EQ(iLine, ptok->tk_iLine);
      ASSERT_LE(m_lex.GetStringBetweenMarkers(ptok->tk_iStart, ptok->tk_iEnd).Length(),
                ptok->tk_iEnd - ptok->tk_iStart);
      if (ptok->tk_iKind == TOKEN_ENDOFINPUT) break;
    }
    // Releases the tokens of this case, so that thousands of cases do not pile up in one lexer.
    m_lex.Init();
  }
};

TEST_F(LexerFuzzTest, RandomBytesGiveTokensOrErrors) {
  // The fixed seed repeats the same inputs in each run, so a failing case can be reproduced.
  std::mt19937 rng(12345);
  for (INDEX iCase = 0; iCase < 3000; iCase++) {
    std::string str(rng() % 64, '\0');
    // Half of the cases draw from the bytes that matter to the rules, to reach deeper.
    static const char achRich[] = "aZ_09.xXeEfF+-\"\\/*\n\r\t <=>!&:0x";
    // The - 1 leaves out the terminating NUL of achRich. Odd cases use any byte value, NUL
    // included.
    for (char& ch : str) ch = (iCase & 1) ? char(rng()) : achRich[rng() % (sizeof(achRich) - 1)];
    LexChecked(str, iCase & 7);
    if (HasFatalFailure()) return;
  }
}

TEST_F(LexerFuzzTest, MutatedSnippetsGiveTokensOrErrors) {
  const char* const astrSnippets[] = {
      "if (a <<= 0x1F) { b = \"x\\n\\x41\" /* c */; } // d\n",
      "x = 1.5e-3f + .5 - 5. * 4294967295;\r\n",
      "Foreach o in Objects { Print \"\\\"q\\\"\"; }\n",
      "a...b->c::d != e && f",
  };
  std::mt19937 rng(777);
  for (INDEX iCase = 0; iCase < 3000; iCase++) {
    std::string str = astrSnippets[iCase % std::size(astrSnippets)];
    const INDEX ctMutations = 1 + INDEX(rng() % 4);
    // An erase or a cut can empty the string, and rng() % str.size() would then divide by zero, so
    // the loop stops early.
    for (INDEX i = 0; i < ctMutations && !str.empty(); i++) {
      const size_t iPos = rng() % str.size();
      switch (rng() % 3) {
        case 0:
          str[iPos] = char(rng());
          break;
        case 1:
          // Erasing up to three bytes near the end is fine, as std::string::erase stops at the end
          // of the string.
          str.erase(iPos, 1 + rng() % 3);
          break;
        default:
          // Cuts the snippet at a random place, which leaves strings, comments and numbers open at
          // the end of the input.
          str.resize(iPos);
          break;
      }
    }
    LexChecked(str, INDEX(rng() % 8));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
