// Tests of the simple statement parser: templates as a reader of a small settings-like file
// writes them, the safe roll-back, the error text, table errors and re-opening.
#include <gtest/gtest.h>

#include "Core/Exception.h"
#include "TextTestSupport.h"
#include "startup/SimpleParser.h"

using namespace DrovaneEngine;

namespace {

// The keyword codes start at 300 so that they cannot collide with operators that use their
// character code, such as '=' (61).
constexpr INDEX TK_KEYWORD = 300;
constexpr INDEX TK_SIZE = 301;
constexpr INDEX TK_NAME = 302;

// An entry with an empty name and -1 ends each table. A table holding nothing else is refused when
// the parser begins.
const CKeywordToken _aktKeywords[] = {
    {"keyword", TK_KEYWORD}, {"size", TK_SIZE}, {"name", TK_NAME}, {"", -1}};
// The minus has a code of its own because a negative number arrives as two tokens, the sign and
// the digits, which the number slots join.
const COperatorToken _aotOperators[] = {{"-", SP_TOKEN_MINUS}, {"=", '='}, {";", ';'}, {"", -1}};

class SimpleParserTest : public txttest::CTextTest {
 protected:
  // Opens a file of the given text with the tables above.
  void Open(CSimpleParser& sp, const char* strText, const char* strFile = "Data/Parsed.txt") {
    WriteHard(strFile, strText);
    // Beginning also makes sp the current parser. The statement functions take no parser argument
    // and work on whichever one is current.
    sp.ParserBegin_t(strFile, _aktKeywords, _aotOperators);
  }
};

TEST_F(SimpleParserTest, KeywordAndNegativeIndex) {
  CSimpleParser sp;
  Open(sp, "keyword -5 keyword 7");
  INDEX i = 0;
  // A template lists tags, each followed by its token code or by the address that receives the
  // value, and must end with SPT_END.
  spParseStatement_t("", SPT_TOKEN, TK_KEYWORD, SPT_INDEX, &i, SPT_END);
  EXPECT_EQ(i, -5);
  // The three tokens are gone: the next statement starts at the second keyword.
  spParseStatement_t("", SPT_TOKEN, TK_KEYWORD, SPT_INDEX, &i, SPT_END);
  EXPECT_EQ(i, 7);
}

TEST_F(SimpleParserTest, ValueSlots) {
  struct {
    const char* strText;
    BOOL bMatch;
    FLOAT f;
  } const acases[] = {
      {"size = 3;", TRUE, 3.0f},
      {"size = -2.5;", TRUE, -2.5f},
      {"size = x;", FALSE, 0.0f},
      {"size = 0.125;", TRUE, 0.125f},
      {"size = 4294967295;", TRUE, 4294967296.0f},
      {"size = - ;", FALSE, 0.0f},
      {"size = \"3\";", FALSE, 0.0f},
      {"size =", FALSE, 0.0f},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strText);
    CSimpleParser sp;
    Open(sp, c.strText);
    // The value 99 occurs in none of the texts, so finding it afterwards proves that a failed
    // match did not store anything.
    FLOAT f = 99.0f;
    // 4294967295 needs 32 significant bits and a FLOAT has 24, so it rounds to 4294967296. A minus
    // without digits and a quoted "3" are both mismatches for a number slot.
    EXPECT_EQ(spSafeParseStatement("", SPT_TOKEN, TK_SIZE, SPT_TOKEN2, INDEX('='), SPT_FLOAT, &f, SPT_TOKEN,
                                   INDEX(';'), SPT_END),
              c.bMatch);
    EXPECT_EQ(f, c.bMatch ? c.f : 99.0f);
  }

  CSimpleParser sp;
  Open(sp, "name = \"Drovane \\\"quoted\\\"\"; size = -2147483648;");
  CString str;
  INDEX i = 0;
  spParseStatement_t("", SPT_TOKEN, TK_NAME, SPT_TOKEN, INDEX('='), SPT_STRING, &str, SPT_TOKEN, INDEX(';'),
                     SPT_END);
  EXPECT_STREQ(str.c_str(), "Drovane \"quoted\"");
  spParseStatement_t("", SPT_TOKEN, TK_SIZE, SPT_TOKEN, INDEX('='), SPT_INDEX, &i, SPT_TOKEN, INDEX(';'),
                     SPT_END);
  // The digits alone, 2147483648, exceed the largest positive INDEX, so this checks that the
  // lowest value survives being read as sign and magnitude.
  EXPECT_EQ(i, INDEX(0x80000000u));
  // At the end of the input nothing matches, however often it is asked.
  for (INDEX iTry = 0; iTry < 3; iTry++) EXPECT_FALSE(spSafeParseStatement("", SPT_TOKEN, TK_SIZE, SPT_END));
  // A template without entries has nothing to mismatch, so it succeeds even at the end of the
  // input as long as a parser is current.
  EXPECT_TRUE(spSafeParseStatement("", SPT_END));
}

TEST_F(SimpleParserTest, SafeParseRollsBackTheWholeStatement) {
  CSimpleParser sp;
  Open(sp, "size = 12;");
  INDEX i = 0;
  FLOAT f = 0.0f;
  // Fails on its third entry: all three tokens stay buffered.
  EXPECT_FALSE(
      spSafeParseStatement("", SPT_TOKEN, TK_SIZE, SPT_TOKEN, INDEX('='), SPT_STRING, nullptr, SPT_END));
  // Another template can be tried because the failed one gave its tokens back; a reader can test
  // alternatives in turn this way.
  EXPECT_FALSE(spSafeParseStatement("", SPT_TOKEN, TK_NAME, SPT_END));
  // An unknown tag is a mismatch, too.
  EXPECT_FALSE(spSafeParseStatement("", SPT_TOKEN, TK_SIZE, 0x12345678u, SPT_END));
  EXPECT_TRUE(spSafeParseStatement("", SPT_TOKEN, TK_SIZE, SPT_TOKEN, INDEX('='), SPT_FLOAT, &f, SPT_TOKEN,
                                   INDEX(';'), SPT_END));
  EXPECT_EQ(f, 12.0f);
  // The successful match did consume its tokens, so nothing is left for an index.
  EXPECT_FALSE(spSafeParseStatement("", SPT_INDEX, &i, SPT_END));
}

TEST_F(SimpleParserTest, StrictParseReportsTheLineAndKeepsTheFailingEntry) {
  CSimpleParser sp;
  Open(sp, "size = 1;\n\n\n\n\n\nsize = oops;\nsize = 3;\n");
  INDEX i = 0;
  spParseStatement_t("", SPT_TOKEN, TK_SIZE, SPT_TOKEN, INDEX('='), SPT_INDEX, &i, SPT_TOKEN, INDEX(';'),
                     SPT_END);
  EXPECT_EQ(i, 1);
  try {
    spParseStatement_t("", SPT_TOKEN, TK_SIZE, SPT_TOKEN, INDEX('='), SPT_INDEX, &i, SPT_TOKEN, INDEX(';'),
                       SPT_END);
    ADD_FAILURE() << "matched";
  } catch (const CException& ex) {
    EXPECT_STREQ(ex.GetDescription(), "(7) : error : while parsing file");
  }
  // "size" and "=" were consumed; "oops" is still there to be read.
  CString strUnused;
  // Unlike the safe form, the strict one does not return the entries it had matched, so "size" is
  // no longer next.
  EXPECT_FALSE(spSafeParseStatement("", SPT_TOKEN, TK_SIZE, SPT_END));
  // Reading the identifier and the semicolon skips the rest of the bad statement, so the following
  // one parses normally.
  EXPECT_TRUE(spSafeParseStatement("", SPT_TOKEN, TOKEN_IDENTIFIER, SPT_TOKEN, INDEX(';'), SPT_END));
  spParseStatement_t("", SPT_TOKEN, TK_SIZE, SPT_TOKEN, INDEX('='), SPT_INDEX, &i, SPT_TOKEN, INDEX(';'),
                     SPT_END);
  EXPECT_EQ(i, 3);
}

// A mismatch and a lexer error differ: the safe form answers FALSE to the first but lets the
// second out as an exception, just as the strict form does.
TEST_F(SimpleParserTest, LexerErrorsReachTheCallerWithTheirLine) {
  for (BOOL bSafe : {TRUE, FALSE}) {
    SCOPED_TRACE(bSafe ? "safe" : "strict");
    CSimpleParser sp;
    Open(sp, "size = 1;\nname = \"never closed\n");
    INDEX i = 0;
    CString str;
    spParseStatement_t("", SPT_TOKEN, TK_SIZE, SPT_TOKEN, INDEX('='), SPT_INDEX, &i, SPT_TOKEN, INDEX(';'),
                       SPT_END);
    try {
      if (bSafe) {
        spSafeParseStatement("", SPT_TOKEN, TK_NAME, SPT_TOKEN, INDEX('='), SPT_STRING, &str, SPT_END);
      } else {
        spParseStatement_t("", SPT_TOKEN, TK_NAME, SPT_TOKEN, INDEX('='), SPT_STRING, &str, SPT_END);
      }
      ADD_FAILURE() << "no error";
    } catch (const CException& ex) {
      EXPECT_NE(std::string(ex.GetDescription()).find("(2) : error : "), std::string::npos)
          << ex.GetDescription();
    }
    // The attempt was rewound: the tokens read before the error are read again.
    EXPECT_EQ(spSafeParseStatement("", SPT_TOKEN, TK_NAME, SPT_TOKEN, INDEX('='), SPT_END), bSafe);
  }
}

TEST_F(SimpleParserTest, InvalidTablesAreRefused) {
  const CKeywordToken aktEmpty[] = {{"", -1}};
  const COperatorToken aotEmpty[] = {{"", -1}};
  // The file is present and valid, so a refusal can only come from the tables.
  WriteHard("Data/Parsed.txt", "size = 1;");
  struct {
    const CKeywordToken* pkt;
    const COperatorToken* pot;
    const char* strError;
  } const acases[] = {
      {nullptr, _aotOperators, "Keyword table is invalid"},
      {aktEmpty, _aotOperators, "Keyword table is invalid"},
      {_aktKeywords, nullptr, "Operator table is invalid"},
      {_aktKeywords, aotEmpty, "Operator table is invalid"},
  };
  for (const auto& c : acases) {
    CSimpleParser sp;
    try {
      sp.ParserBegin_t("Data/Parsed.txt", c.pkt, c.pot);
      ADD_FAILURE() << "opened";
    } catch (const CException& ex) {
      EXPECT_STREQ(ex.GetDescription(), c.strError);
    }
    EXPECT_EQ(sp.sp_psps, nullptr);
    EXPECT_FALSE(spSafeParseStatement("", SPT_END));  // no current parser
  }
  CSimpleParser sp;
  EXPECT_THROW(sp.ParserBegin_t("Data/Missing.txt", _aktKeywords, _aotOperators), CException);
  EXPECT_EQ(sp.sp_psps, nullptr);
  // Without a current parser the strict form throws where the safe form returns FALSE, even for an
  // empty template.
  EXPECT_THROW(spParseStatement_t("", SPT_END), CException);
}

TEST_F(SimpleParserTest, BeginningAgainClosesTheOpenFile) {
  WriteHard("Data/Second.txt", "keyword 2");
  CSimpleParser sp;
  Open(sp, "keyword 1");
  CSimpleParserState* pspsFirst = sp.sp_psps;
  ASSERT_NE(pspsFirst, nullptr);
  INDEX i = 0;
  EXPECT_FALSE(spSafeParseStatement("", SPT_TOKEN, TK_NAME, SPT_END));  // leaves tokens buffered
  // No ParserEnd comes first. Reading 2 and not 1 shows that the tokens buffered from the first
  // file went with it.
  sp.ParserBegin_t("Data/Second.txt", _aktKeywords, _aotOperators);
  spParseStatement_t("", SPT_TOKEN, TK_KEYWORD, SPT_INDEX, &i, SPT_END);
  EXPECT_EQ(i, 2);

  // The parser opened last is the current one; ending another leaves it current.
  {
    CSimpleParser spOther;
    Open(spOther, "keyword 3", "Data/Third.txt");
    // sp is no longer current here, so ending it must not disturb spOther, whose file is read
    // next.
    sp.ParserEnd();
    spParseStatement_t("", SPT_TOKEN, TK_KEYWORD, SPT_INDEX, &i, SPT_END);
    EXPECT_EQ(i, 3);
  }
  // spOther ended with its scope and sp was ended explicitly, so no parser is current and even an
  // empty template fails.
  EXPECT_FALSE(spSafeParseStatement("", SPT_END));
}

}  // namespace
