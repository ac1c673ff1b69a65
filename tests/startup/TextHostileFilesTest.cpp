// Hostile and damaged files offered to the text file type and to the simple parser: each gives
// a clear error naming the file or a clean result, never a crash, a hang or a leak.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Core/Exception.h"
#include "TextTestSupport.h"
#include "startup/SimpleParser.h"

using namespace DrovaneEngine;
using txttest::CTextTest;

namespace {

// The difference between the two refusals: in one the text type takes the file and then fails to
// load it, in the other no file type takes it at all.
enum Outcome { OC_LOADS, OC_REFUSED_BY_TEXT, OC_NOT_CLAIMED };

struct CHostileFile {
  const char* hf_strName;
  std::string hf_strBytes;
  Outcome hf_eOutcome;
  const char* hf_strErrorPart;  // a part of the error text (refused files)
};

// The generator starts from a fixed seed and its sequence is laid down by the C++ standard, so a
// failing case can be repeated with the same bytes.
std::string RandomBytes(size_t ct, unsigned uSeed) {
  std::mt19937 rng(uSeed);
  std::string str(ct, '\0');
  for (char& ch : str) ch = char(rng() & 0xFF);
  return str;
}

std::string Utf16LE(const std::u16string& wstr) {
  // The length is given because the mark is raw bytes, not text. Each unit follows with its low
  // byte first and without checks, so unpaired surrogates and 0 units reach the file as they are.
  std::string str("\xFF\xFE", 2);
  for (char16_t wch : wstr) {
    str += char(wch & 0xFF);
    str += char(wch >> 8);
  }
  return str;
}

// Two cases lie exactly one above a limit: 4,000,001 lines and 67,108,865 bytes (64 MiB + 1).
// Their error text must contain that count, so changing a limit means changing the expected text
// as well.
std::vector<CHostileFile> TextCorpus() {
  std::string strHeaderThenControl(300, 'a');
  // Offsets 280 and 290 lie past the first 256 bytes, which are what the type looks at when it
  // decides whether a file is text. Both files are therefore claimed, and the trouble, if there is
  // to be one, comes only in loading.
  strHeaderThenControl[280] = '\x07';
  std::string strHeaderThenZero(300, 'a');
  strHeaderThenZero[290] = '\0';
  return {
      {"random binary", RandomBytes(4096, 1), OC_NOT_CLAIMED, "No resource file type can load"},
      {"picture header", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), OC_NOT_CLAIMED,
       "No resource file type can load"},
      {"control bytes first", "\x01\x02\x03 text", OC_NOT_CLAIMED, "No resource file type can load"},
      {"control byte after the first 256", strHeaderThenControl, OC_LOADS, ""},
      {"0 byte after the first 256", strHeaderThenZero, OC_REFUSED_BY_TEXT, "0 byte"},
      {"empty", "", OC_LOADS, ""},
      {"only a UTF-8 mark", "\xEF\xBB\xBF", OC_LOADS, ""},
      {"only a UTF-16 mark", "\xFF\xFE", OC_LOADS, ""},
      {"UTF-16 of odd length", Utf16LE(u"odd\n") + "x", OC_LOADS, ""},
      {"UTF-16 with unpaired surrogates",
       Utf16LE(std::u16string(u"a\xD800"
                              "b\xDC00\n")),
       OC_LOADS, ""},
      {"UTF-16 with a 0 unit", Utf16LE(std::u16string(u"ab\0cd", 5)), OC_REFUSED_BY_TEXT, "0 character"},
      {"UTF-16 mark and random bytes", "\xFE\xFF" + RandomBytes(999, 2), OC_LOADS, ""},
      {"invalid UTF-8", "bad \xC0\x80 \xFF\xFE\xFD lone \x80\x80 cut \xE2\x82\n", OC_LOADS, ""},
      {"only carriage returns", std::string(1000, '\r'), OC_LOADS, ""},
      {"only line feeds", std::string(100000, '\n'), OC_LOADS, ""},
      {"one huge line", std::string(8 * 1024 * 1024, 'w'), OC_LOADS, ""},
      {"more lines than a text may have", std::string(size_t(TXT_MAX_LINES) + 1, '\n'), OC_REFUSED_BY_TEXT,
       "4000001 lines"},
      {"bigger than a text may be", std::string(size_t(TXT_MAX_FILE_BYTES) + 1, 'x'), OC_REFUSED_BY_TEXT,
       "67108865 bytes"},
      {"generic binary magic and junk", "DRVB" + RandomBytes(64, 3), OC_REFUSED_BY_TEXT, "Hostile.txt"},
  };
}

class TextResourceHostileFilesTest : public CTextTest {};

TEST_F(TextResourceHostileFilesTest, EveryFileLoadsCleanlyOrIsRefusedByName) {
  for (const CHostileFile& hf : TextCorpus()) {
    SCOPED_TRACE(hf.hf_strName);
    // Each case overwrites the same file, which works only because the stock is reset at the end
    // of the previous round.
    WriteHard("Content/Hostile.txt", hf.hf_strBytes);
    try {
      Ptr<CText> ptxt =
          static_cast<CText*>(resObtainResource_t(CText::md_pdtDataType, "Content/Hostile.txt"));
      EXPECT_EQ(hf.hf_eOutcome, OC_LOADS);
      // An empty file still gives one line, which is empty.
      ASSERT_GE(ptxt->txt_chlHardLines.Count(), 1);
      SQUAD sqBytes = 0;
      for (INDEX i = 0; i < ptxt->txt_chlHardLines.Count(); i++) {
        const CHardLine* phl = ptxt->txt_chlHardLines.Pointer(i);
        ASSERT_NE(phl, nullptr);
        // One attribute byte for each character of the line, whatever the file contained.
        EXPECT_EQ(phl->hl_aubAttributes.Count(), phl->hl_strLine.Length());
        sqBytes += phl->hl_strLine.Length();
      }
      // The line lengths must add up to the joined text, so that splitting neither loses nor
      // invents characters.
      EXPECT_EQ(sqBytes, SQUAD(ptxt->ToString().Length()));
      // Saving it back gives a file that loads to the same text.
      const std::string strSaved(ptxt->ToString().c_str());
      ptxt->GetResourceFile()->SaveFile_t();
      // Compared with the joined text and not with the original bytes, because byte order marks
      // and UTF-16 are not written back.
      EXPECT_EQ(ReadHard("Content/Hostile.txt"), strSaved);
    } catch (const CException& ex) {
      // Either refusal ends up here; the expected part of the message tells the two apart, and the
      // file name must be in both.
      EXPECT_NE(hf.hf_eOutcome, OC_LOADS) << ex.GetDescription();
      const std::string strError = ex.GetDescription();
      EXPECT_NE(strError.find("Content/Hostile.txt"), std::string::npos) << strError;
      EXPECT_NE(strError.find(hf.hf_strErrorPart), std::string::npos) << strError;
    }
    corResetForTests();  // the stock lets the file go; the next case loads afresh
  }
}

// A reader that takes every statement it can and skips single tokens otherwise, as a tolerant
// caller would; it stops at the end of the input.
INDEX ReadEverything(INDEX& ctErrors) {
  // Must equal the number the test below gives the keyword "size" in its table.
  constexpr INDEX TK_SIZE = 301;
  INDEX ctSteps = 0;
  // A bound against endless reading: only a run that uses up its steps returns 200000, and the
  // caller demands less.
  for (; ctSteps < 200000; ctSteps++) {
    try {
      INDEX i = 0;
      FLOAT f = 0.0f;
      CString str;
      // The longest form is tried first and || stops at the first match, so one step takes at most
      // one statement, such as "size = 5;".
      if (spSafeParseStatement("", SPT_TOKEN, TK_SIZE, SPT_TOKEN, INDEX('='), SPT_INDEX, &i, SPT_TOKEN,
                               INDEX(';'), SPT_END) ||
          spSafeParseStatement("", SPT_TOKEN, TK_SIZE, SPT_FLOAT, &f, SPT_END) ||
          spSafeParseStatement("", SPT_STRING, &str, SPT_END)) {
        continue;
      }
      BOOL bSkipped = FALSE;
      // TOKEN_ENDOFINPUT itself is left out, so at the end of the input no kind matches, bSkipped
      // stays FALSE and the loop ends.
      for (INDEX iKind = 0; iKind < TOKEN_ENDOFINPUT && !bSkipped; iKind++) {
        // Kinds 256 to 299 and those from 303 up to TOKEN_INTEGER are passed over; characters and
        // the numbers 300 to 302 are tried.
        if ((iKind >= 256 && iKind < 300) || (iKind > 302 && iKind < TOKEN_INTEGER)) continue;
        bSkipped = spSafeParseStatement("", SPT_TOKEN, iKind, SPT_END);
      }
      if (!bSkipped) {
        break;  // only the end of the input is left
      }
    } catch (const CException& ex) {
      // The lexer's errors name the line; reading goes on past the bad text.
      EXPECT_NE(std::string(ex.GetDescription()).find(") : error : "), std::string::npos)
          << ex.GetDescription();
      // The break is reached at error 10001, and the caller accepts at most 10000, so a lexer that
      // reports errors without end fails the test instead of hanging it.
      if (++ctErrors > 10000) break;
    }
  }
  return ctSteps;
}

class SimpleParserHostileFilesTest : public CTextTest {};

TEST_F(SimpleParserHostileFilesTest, EveryFileIsReadToItsEndOrRefusedByName) {
  // Both tables end with an entry of an empty name and -1.
  const CKeywordToken akt[] = {{"size", 301}, {"", -1}};
  const COperatorToken aot[] = {{"-", SP_TOKEN_MINUS}, {"=", '='}, {";", ';'}, {"", -1}};
  struct {
    const char* strName;
    std::string strBytes;
    BOOL bOpens;
  } const acases[] = {
      {"random binary", RandomBytes(4096, 4), TRUE},
      {"0 bytes", std::string(64, '\0'), TRUE},
      {"unterminated string", "size = \"no end\nsize = 1;\n", TRUE},
      {"unterminated comment", "size = 1; /* never closed", TRUE},
      {"huge numbers", "size = 99999999999999999999999; size 1e999999; size -0x; size = 1;", TRUE},
      {"invalid UTF-8", "size = \xC0\x80; \xFF\xFE \"\xE2\x82\";", TRUE},
      {"long identifier", "size = " + std::string(100000, 'q') + ";", TRUE},
      {"only line feeds", std::string(100000, '\n'), TRUE},
      {"empty", "", TRUE},
      {"many statements",
       [] {
         // 20,000 statements at one step each stay far below the limit of 200,000 steps.
         std::string str;
         for (INDEX i = 0; i < 20000; i++) str += "size = " + std::to_string(i) + ";\n";
         return str;
       }(),
       TRUE},
      {"bigger than a parsed file may be", std::string(size_t(SP_MAX_FILE_BYTES) + 1, ' '), FALSE},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strName);
    WriteHard("Data/Hostile.txt", c.strBytes);
    CSimpleParser sp;
    try {
      sp.ParserBegin_t("Data/Hostile.txt", akt, aot);
    } catch (const CException& ex) {
      EXPECT_FALSE(c.bOpens) << ex.GetDescription();
      EXPECT_NE(std::string(ex.GetDescription()).find("Data/Hostile.txt"), std::string::npos)
          << ex.GetDescription();
      // After a failed begin the parser holds no state, so the loop goes on without calling
      // ParserEnd.
      EXPECT_EQ(sp.sp_psps, nullptr);
      continue;
    }
    EXPECT_TRUE(c.bOpens);
    INDEX ctErrors = 0;
    EXPECT_LT(ReadEverything(ctErrors), 200000);
    EXPECT_LE(ctErrors, 10000);
    // Only a begin that succeeded is paired with an end, and that before the next case rewrites
    // the file.
    sp.ParserEnd();
  }
}

}  // namespace
