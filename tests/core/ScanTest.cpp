// Scanning numbers and texts out of a text with numbered placeholders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/Reset.h"
#include "Core/String.h"

using namespace DrovaneEngine;

namespace {

// Exercises strScanF, which matches a source text against a format of literals and numbered
// placeholders and gives the count of source characters consumed, or -1 on failure. Outputs go in
// by address, or through strScanArg when a specifier such as "x" or "q" changes how the field is
// read. The tests check the count together with the outputs, since a caller needs both to go on
// from where a scan stopped. Some feed strPrintF output back in to show that the two functions
// agree. The core is reset before and after each test.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

}  // namespace

TEST_F(ScanTest, ColonSeparatedFieldsSplitAtTheLiteral) {
  CString strName;
  INDEX iValue = 0;
  // The count covers fields and literals alike: 5 for "Speed", 1 for the colon and 2 for "12" make
  // 8.
  EXPECT_EQ(strScanF("Speed:12", "%1:%2", &strName, &iValue), 8);
  EXPECT_STREQ(strName.c_str(), "Speed");
  EXPECT_EQ(iValue, 12);
  // The text runs up to the literal, blanks included; the number skips blanks before it.
  EXPECT_EQ(strScanF("Top speed:  -7 rest", "%1:%2", &strName, &iValue), 14);
  // 9 characters of text, the colon, 2 blanks and "-7" make 14; " rest" stays unread, which is no
  // failure.
  EXPECT_STREQ(strName.c_str(), "Top speed");
  EXPECT_EQ(iValue, -7);
  // Placeholders may come in any order.
  EXPECT_EQ(strScanF("3=x", "%2=%1", &strName, &iValue), 3);
  // The digit in the placeholder picks the output, not its place in the format: "%2" comes first
  // here, yet fills the second argument.
  EXPECT_STREQ(strName.c_str(), "x");
  EXPECT_EQ(iValue, 3);
}

TEST_F(ScanTest, ResultCountsTheSourceCharactersConsumed) {
  struct Case {
    const char* strSource;
    const char* strFormat;
    INDEX iResult;
    INDEX iValue;
  };
  const Case acases[] = {
      {"12 rest", "%1", 2, 12},
      {"   12", "%1", 5, 12},
      {"+5", "%1", 2, 5},
      {"x=5;", "x=%1;", 4, 5},
      {"x =   5", "x = %1", 7, 5},
      {"x=5", "x = %1", 3, 5},  // a blank also matches no white space
      {"50%", "%1%%", 3, 50},
      {"%5", "%%%1", 2, 5},
      {"007", "%1", 3, 7},
      {"-2147483648", "%1", 11, INT32_MIN},
      {"2147483647", "%1", 10, INT32_MAX},
  };
  for (const Case& c : acases) {
    // No row expects 999, so an output that was never written fails the value check.
    INDEX i = 999;
    EXPECT_EQ(strScanF(c.strSource, c.strFormat, &i), c.iResult) << c.strSource << " / " << c.strFormat;
    EXPECT_EQ(i, c.iValue) << c.strSource << " / " << c.strFormat;
  }
}

TEST_F(ScanTest, FailureGivesMinusOneAndTouchesNoOutput) {
  struct Case {
    const char* strSource;
    const char* strFormat;
  };
  // Each row scans into a number and a text. In the "%1 %2!" row both fields match before the "!"
  // is found missing, so values must be held back until the whole format has matched.
  const Case acases[] = {
      {"", "%1 %2"},
      {"abc", "%1 %2"},    // no number
      {"12", "%1 %2"},     // the text is missing
      {"12 x", "%1:%2"},   // the literal is missing
      {"12 x", "%1 %2!"},  // a literal after the last field is missing
      {"+", "%1 %2"},
      {"-", "%1 %2"},
      {"2147483648 x", "%1 %2"},  // beyond an INDEX
      {"-2147483649 x", "%1 %2"},
      {"99999999999999999999 x", "%1 %2"},
      {"5 x", "y%1 %2"},
      {"5x", "%1%%%2"},  // only "%" matches "%%"
  };
  for (const Case& c : acases) {
    INDEX i = 999;
    CString str = "untouched";
    EXPECT_EQ(strScanF(c.strSource, c.strFormat, &i, &str), -1) << c.strSource << " / " << c.strFormat;
    EXPECT_EQ(i, 999) << c.strSource;
    EXPECT_STREQ(str.c_str(), "untouched") << c.strSource;
  }
  // The first field matched, the second did not: still nothing written.
  INDEX i1 = 1, i2 = 2;
  EXPECT_EQ(strScanF("10 x", "%1 %2", &i1, &i2), -1);
  EXPECT_EQ(i1, 1);
  EXPECT_EQ(i2, 2);
}

TEST_F(ScanTest, EmptyFormatGivesZero) {
  INDEX i = 5;
  EXPECT_EQ(strScanF("12", "", &i), 0);
  EXPECT_EQ(strScanF("12", nullptr, &i), 0);
  // A null source is accepted as long as the format asks for nothing; with a placeholder to fill
  // it fails with -1, as below.
  EXPECT_EQ(strScanF(nullptr, ""), 0);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(strScanF(nullptr, "%1", &i), -1);
}

TEST_F(ScanTest, HexadecimalWithTheXSpecifier) {
  struct Case {
    const char* strSource;
    INDEX iResult;
    ULONG ulValue;
  };
  // Eight digits fill 32 bits, so the nine of "100000000" are refused rather than cut. In rows
  // with result -1 the value column is not looked at.
  const Case acases[] = {
      {"0000ABCD", 8, 0xABCD},     {"ff", 2, 0xFF}, {"0x1F", 4, 0x1F}, {"0X1f", 4, 0x1F},
      {"FFFFFFFF", 8, 0xFFFFFFFF}, {"0xg", 1, 0},  // "0" is the number; "xg" is left over
      {"100000000", -1, 0},        {"g", -1, 0},
  };
  for (const Case& c : acases) {
    ULONG ul = 0;
    EXPECT_EQ(strScanF(c.strSource, "%1", strScanArg(&ul, "x")), c.iResult) << c.strSource;
    if (c.iResult > 0) {
      EXPECT_EQ(ul, c.ulValue) << c.strSource;
    }
    // Into a signed word the same bit patterns are accepted: "FFFFFFFF" is -1.
    INDEX i = 0;
    EXPECT_EQ(strScanF(c.strSource, "%1", strScanArg(&i, "X")), c.iResult) << c.strSource;
    if (c.iResult > 0) {
      EXPECT_EQ(ULONG(i), c.ulValue) << c.strSource;
    }
  }
  INDEX iId = -1;
  CString strName = "0000001A";  // a client id as the file transport names it
  EXPECT_EQ(strScanF(strName, "%1", strScanArg(&iId, "x")), 8);
  EXPECT_EQ(iId, 0x1A);
  // Without "x" hexadecimal digits are not read.
  EXPECT_EQ(strScanF("1A", "%1", &iId), 1);
  // The scan stops at the "A", so one character is consumed and the value is 1, not 26.
  EXPECT_EQ(iId, 1);
}

TEST_F(ScanTest, IntegerOutputsCheckTheirRange) {
  SBYTE sb = 0;
  UBYTE ub = 0;
  SWORD sw = 0;
  UWORD uw = 0;
  ULONG ul = 0;
  SQUAD sq = 0;
  EXPECT_EQ(strScanF("-128", "%1", &sb), 4);
  EXPECT_EQ(sb, -128);
  // One beyond the largest SBYTE is a failure; it must not wrap to -128.
  EXPECT_EQ(strScanF("128", "%1", &sb), -1);
  EXPECT_EQ(strScanF("255", "%1", &ub), 3);
  EXPECT_EQ(ub, 255);
  EXPECT_EQ(strScanF("256", "%1", &ub), -1);
  // A negative number does not fit an unsigned output, though "-0" further down does because its
  // value is 0.
  EXPECT_EQ(strScanF("-1", "%1", &ub), -1);
  EXPECT_EQ(strScanF("-32768", "%1", &sw), 6);
  EXPECT_EQ(sw, -32768);
  EXPECT_EQ(strScanF("65535", "%1", &uw), 5);
  EXPECT_EQ(uw, 65535);
  EXPECT_EQ(strScanF("65536", "%1", &uw), -1);
  EXPECT_EQ(strScanF("4294967295", "%1", &ul), 10);
  EXPECT_EQ(ul, 4294967295u);
  EXPECT_EQ(strScanF("-0", "%1", &ul), 2);
  EXPECT_EQ(ul, 0u);
  // The magnitude 9223372036854775808 fits only with the minus sign, so the sign has to take part
  // in the range check; without it the same digits fail below.
  EXPECT_EQ(strScanF("-9223372036854775808", "%1", &sq), 20);
  EXPECT_EQ(sq, INT64_MIN);
  EXPECT_EQ(strScanF("9223372036854775808", "%1", &sq), -1);
  EXPECT_EQ(strScanF("FFFFFFFFFFFFFFFF", "%1", strScanArg(&sq, "x")), 16);
  EXPECT_EQ(sq, -1);
  // Hexadecimal input is checked by width, not by signed range: FF fills the 8 bits of an SBYTE
  // and reads as -1.
  EXPECT_EQ(strScanF("FF", "%1", strScanArg(&sb, "x")), 2);
  EXPECT_EQ(sb, -1);
}

TEST_F(ScanTest, FloatsFollowStrtod) {
  struct Case {
    const char* strSource;
    INDEX iResult;
    DOUBLE dValue;
  };
  const Case acases[] = {
      {"1.5e3", 5, 1500.0}, {"-0.25", 5, -0.25}, {" .5x", 3, 0.5}, {"7", 1, 7.0}, {"1e", 1, 1.0},
      {"0x10", 4, 16.0},    {"+2.", 3, 2.0},     {"abc", -1, 0.0}, {"", -1, 0.0}, {".", -1, 0.0},
  };
  for (const Case& c : acases) {
    DOUBLE d = 0;
    FLOAT f = 0;
    EXPECT_EQ(strScanF(c.strSource, "%1", &d), c.iResult) << c.strSource;
    EXPECT_EQ(strScanF(c.strSource, "%1", &f), c.iResult) << c.strSource;
    if (c.iResult > 0) {
      EXPECT_EQ(d, c.dValue) << c.strSource;
      // Equality is exact here because each value in the table can be held by a FLOAT without
      // rounding.
      EXPECT_EQ(f, FLOAT(c.dValue)) << c.strSource;
    }
  }
  FLOAT f = 0;
  EXPECT_EQ(strScanF("0.1", "%1", &f), 3);
  EXPECT_EQ(f, 0.1f);  // rounded once, straight to FLOAT
  EXPECT_EQ(strScanF("inf", "%1", &f), 3);
  EXPECT_TRUE(std::isinf(f));
  // The default float text reads back exactly.
  const FLOAT afValues[] = {1.0f / 3.0f, 1e-30f, 3.4028235e38f, -0.0f, 16777217.0f};
  for (FLOAT fValue : afValues) {
    FLOAT fBack = 1;
    CString str = strPrintF("%1", fValue);
    EXPECT_GT(strScanF(str, "%1", &fBack), 0);
    // Comparing bytes catches a lost sign on -0.0f, which == would treat as equal to 0.0f.
    EXPECT_EQ(memcmp(&fBack, &fValue, sizeof(FLOAT)), 0) << str.c_str();
  }
}

TEST_F(ScanTest, QuotedTextsWithTheQSpecifier) {
  CString strProduct, strFile;
  EXPECT_EQ(
      strScanF("\"My Mouse\" Data/My.ifr", "%1 %2", strScanArg(&strProduct, "q"), strScanArg(&strFile, "q")),
      22);
  // The quotes count as consumed but are not stored: 10 for the quoted name, 1 blank and 11 for
  // the path make 22.
  EXPECT_STREQ(strProduct.c_str(), "My Mouse");
  EXPECT_STREQ(strFile.c_str(), "Data/My.ifr");
  // Without quotes the field is as without "q".
  EXPECT_EQ(
      strScanF("Default Data/Default.ifr", "%1 %2", strScanArg(&strProduct, "q"), strScanArg(&strFile, "q")),
      24);
  EXPECT_STREQ(strProduct.c_str(), "Default");
  // Without "q" a quote is an ordinary character.
  EXPECT_EQ(strScanF("\"a b\"", "%1", &strProduct), 2);
  // The field ends at the blank, so only the quote and the "a" are taken.
  EXPECT_STREQ(strProduct.c_str(), "\"a");

  struct Case {
    const char* strSource;
    INDEX iResult;
    const char* strValue;
  };
  // Counts are of source characters, escapes included: five two-character escapes and two quotes
  // make 12. An escape that is not known, or "\x" without hexadecimal digits, loses only its
  // backslash. A null value marks a text that never closes and must fail.
  const Case acases[] = {
      {"\"\"", 2, ""},
      {"\"a\\\"b\\\\c\"", 9, "a\"b\\c"},
      {"\"\\n\\t\\r\\'\\q\"", 12, "\n\t\r'q"},
      {"\"\\x41\\x4a\\xZZ\"", 14, "AJxZZ"},
      {"  \"x\" ", 5, "x"},
      {"\"open", -1, nullptr},
      {"\"ends in escape\\", -1, nullptr},
  };
  for (const Case& c : acases) {
    CString str = "untouched";
    EXPECT_EQ(strScanF(c.strSource, "%1", strScanArg(&str, "q")), c.iResult) << c.strSource;
    EXPECT_STREQ(str.c_str(), c.strValue != nullptr ? c.strValue : "untouched") << c.strSource;
  }
}

TEST_F(ScanTest, QuotedOutputOfTheFormatterReadsBack) {
  const char* astrTexts[] = {
      "",         "plain",       "with blank", "q\"uote", "back\\slash", "line\nfeed\ttab\r",
      "\x01\x7F", "caf\xC3\xA9", "\\\"\\\"",   "%1 %%"};
  for (const char* strText : astrTexts) {
    CString strQuoted = strPrintF("%1", strArg(strText, "q"));
    CString strBack;
    // A count equal to the full length shows that the closing quote was found where the formatter
    // put it, not at an escaped quote inside the text.
    EXPECT_EQ(strScanF(strQuoted, "%1", strScanArg(&strBack, "q")), strQuoted.Length()) << strText;
    EXPECT_STREQ(strBack.c_str(), strText);
  }
}

TEST_F(ScanTest, IdentifierOutputsAreInterned) {
  IDENT id;
  EXPECT_EQ(strScanF("ScanTest.Name rest", "%1", &id), 13);
  EXPECT_EQ(id, strConvertStringToID("ScanTest.Name"));
}

TEST_F(ScanTest, PlaceholdersOutsideTheRulesAreLiterals) {
  INDEX i = 0;
  // "%2" does not name one of the outputs, so it must appear in the source as written.
  EXPECT_EQ(strScanF("%2 5", "%2 %1", &i), 4);
  // "%2" and the blank are matched as 3 literal characters, then "5" makes 4.
  EXPECT_EQ(i, 5);
  EXPECT_EQ(strScanF("5 6", "%2 %1", &i), -1);
  // Two digits are read only when they name an output.
  CString str;
  EXPECT_EQ(strScanF("abc0", "%10", &str), 4);
  // With one output "%10" is "%1" followed by a literal "0", which ends the text after "abc".
  EXPECT_STREQ(str.c_str(), "abc");
  EXPECT_EQ(strScanF("%x", "%x"), 2);
}

TEST_F(ScanTest, LoopAdvancingByTheResultEnds) {
  // A caller walks a list by the consumed count and stops at a result <= 0.
  const char* strList = "Alpha  Beta\tGamma  ";
  std::vector<std::string> astrItems;
  INDEX iPos = 0;
  for (INDEX iGuard = 0; iGuard < 100; iGuard++) {
    CString strItem;
    INDEX ct = strScanF(strList + iPos, "%1", &strItem);
    // The counts are 5, 6 and 6, as the blanks before an item belong to its scan; the trailing
    // blanks then hold no item. Zero has to stop the loop too, since it would leave iPos in place.
    if (ct <= 0) break;
    astrItems.push_back(strItem.c_str());
    iPos += ct;
  }
  EXPECT_EQ(astrItems, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(ScanTest, NullOutputsAreSkipped) {
  // The casts give each null pointer a type to scan by; both fields are still matched and counted.
  EXPECT_EQ(strScanF("1 2", "%1 %2", static_cast<INDEX*>(nullptr), static_cast<CString*>(nullptr)), 3);
}

TEST_F(ScanTest, RandomInputsNeverBreak) {
  const char achSource[] = "0123456789 -+.xXeE\"\\:,%abcq\t";
  const char achFormat[] = "%%%123 :,.\"abc";
  // The fixed seed makes a failing case come up again at the same iCase.
  std::mt19937 rng(99);
  for (INDEX iCase = 0; iCase < 20000; iCase++) {
    char achS[20], achF[12];
    // At most 18 and 10 characters, so both buffers have room for the terminating zero.
    INDEX ctS = INDEX(rng() % 19), ctF = INDEX(rng() % 11);
    // The - 1 leaves out the terminating zero of the alphabet; drawn into the text, it would end
    // it before ctS.
    for (INDEX i = 0; i < ctS; i++) achS[i] = achSource[rng() % (sizeof(achSource) - 1)];
    for (INDEX i = 0; i < ctF; i++) achF[i] = achFormat[rng() % (sizeof(achFormat) - 1)];
    achS[ctS] = 0;
    achF[ctF] = 0;
    INDEX i = 0;
    FLOAT f = 0;
    CString str;
    // The two low bits of iCase run through the four mixes of specifiers; case 3, for example,
    // uses both "x" and "q".
    INDEX iResult = strScanF(achS, achF, strScanArg(&i, (iCase & 1) ? "x" : ""), &f,
                             strScanArg(&str, (iCase & 2) ? "q" : ""));
    ASSERT_GE(iResult, -1);
    // A larger count would send a caller that advances by the result past the end of its text.
    ASSERT_LE(iResult, ctS) << achS << " / " << achF;
  }
}
