// Formatting with numbered placeholders and attached specifiers; exceptions that format.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/Reset.h"
#include "Core/String.h"
#include "Core/Time.h"

using namespace DrovaneEngine;

namespace {

// Resets the engine before and after a test, so that identifiers made by one test do not carry
// over into the next.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

// Turns the result into a std::string so that comparisons go by content and a failure prints the
// text.
std::string Str(const CString& str) { return std::string(str.c_str()); }

}  // namespace

// A specifier is written like a printf one but without the "%", and the conversion letter may be
// left out.
TEST_F(FormatTest, SpecifierExamplesGiveTheDocumentedTexts) {
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(5), "2"))), " 5");
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(7), "03"))), "007");
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(12), "04"))), "0012");
  EXPECT_EQ(Str(strPrintF("%1", strArg("abc", "-34"))), "abc" + std::string(31, ' '));
  EXPECT_EQ(Str(strPrintF("%1", strArg(ULONG(0xFF), "08X"))), "000000FF");
  // The "0X" prefix counts toward the width: two characters plus "001234" make the eight asked
  // for.
  EXPECT_EQ(Str(strPrintF("%1", strArg(ULONG(0x1234), "#08X"))), "0X001234");
  EXPECT_EQ(Str(strPrintF("%1", strArg(ULONG(0xAB), "#X"))), "0XAB");
  EXPECT_EQ(Str(strPrintF("%1", strArg(ULONG(255), "X"))), "FF");
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(2.5f), ".2f"))), "2.50");
  // A precision without a letter selects fixed notation for a float, so 0.5 gives "0.50" and not
  // the shortest text.
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(0.5f), ".2"))), "0.50");
  EXPECT_EQ(Str(strPrintF("%1", strArg(DOUBLE(3.14159), "6.2f"))), "  3.14");
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(12.345f), "9.1f"))), "     12.3");
  EXPECT_EQ(Str(strPrintF("%1", FLOAT(1.0f))), "1");
  EXPECT_EQ(Str(strPrintF("%1", strArg("x", "q"))), "\"x\"");
  EXPECT_EQ(Str(strPrintF("%1", strArg("a\"b", "q"))), "\"a\\\"b\"");
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(12.345f), "5.1f"))), " 12.3");
}

TEST_F(FormatTest, QuotingEscapesWhatWouldEndOrBreakAString) {
  struct Case {
    const char* strIn;
    const char* strOut;
  };
  // Control characters with a short escape use it; others become \x with two upper-case digits, as
  // 0x1F does. Bytes from 0x80 up pass through, otherwise UTF-8 text would be torn into escapes.
  const Case acases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\"", "\"\\\"\""},
      {"\"; Quit(); \"", "\"\\\"; Quit(); \\\"\""},  // the settings-file injection attempt
      {"line\nfeed", "\"line\\nfeed\""},
      {"tab\tcr\r", "\"tab\\tcr\\r\""},
      {"\x01\x1F\x7F", "\"\\x01\\x1F\\x7F\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // UTF-8 stays as it is
  };
  for (const Case& c : acases) {
    EXPECT_EQ(Str(strPrintF("%1", strArg(c.strIn, "q"))), c.strOut) << c.strIn;
  }
  // Quoting applies to the natural text of any argument.
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(42), "q"))), "\"42\"");
  // A default-constructed string still yields the pair of quotes, so the output keeps a value in
  // that place.
  EXPECT_EQ(Str(strPrintF("%1", strArg(CString(), "q"))), "\"\"");
}

// A second digit belongs to the placeholder when the argument count reaches that number. Otherwise
// the first digit is the placeholder and the second is plain text, so a digit written after a
// placeholder can change meaning as arguments are added.
TEST_F(FormatTest, TwoDigitPlaceholdersNeedThatManyArguments) {
  // With 12 arguments "%12" is the twelfth; with 2 it is the first followed by "2".
  EXPECT_EQ(Str(strPrintF("%12|%10|%1", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l")),
            "l|j|a");
  EXPECT_EQ(Str(strPrintF("%12", "a", "b")), "a2");
  EXPECT_EQ(Str(strPrintF("%21", "a", "b")), "b1");
  // 99 is beyond the nine arguments, so "%9" gives the ninth, "9", and the other 9 follows as
  // text.
  EXPECT_EQ(Str(strPrintF("%99", 1, 2, 3, 4, 5, 6, 7, 8, 9)), "99");
}

TEST_F(FormatTest, PlaceholdersOutsideTheRulesAreKeptAsWritten) {
  struct Case {
    const char* strFormat;
    const char* strOut;
  };
  // "%%" is consumed as a pair, so in "%%1" the 1 is left as plain text. In "%s%1%s" the numbered
  // placeholder does not move the counter, and the second "%s" therefore gives B.
  const Case acases[] = {
      {"100%%", "100%"},  {"%%1", "%1"},     {"%3", "%3"},  // beyond the two arguments
      {"%34", "%34"},                                       // neither 34 nor 3 names an argument
      {"%0", "%0"},       {"%x%y", "%x%y"},  {"%", "%"},
      {"end %", "end %"}, {"%-1", "%-1"},    {"%s %s %s", "A B %s"},  // the counter runs past the arguments
      {"%1%2%1", "ABA"},  {"%s%1%s", "AAB"},                          // "%s" has a counter of its own
      {"", ""},
  };
  for (const Case& c : acases) {
    EXPECT_EQ(Str(strPrintF(c.strFormat, "A", "B")), c.strOut) << c.strFormat;
  }
  // Without arguments a placeholder has nothing to name and stays in the text.
  EXPECT_EQ(Str(strPrintF("%1 %s")), "%1 %s");
  EXPECT_TRUE(strPrintF(nullptr, 1) == "");
  // An empty format gives an empty string, which is distinct from a null one.
  EXPECT_FALSE(strPrintF("").IsNull());
}

TEST_F(FormatTest, MalformedSpecifiersFormatNaturally) {
  // A specifier is accepted whole or dropped whole: "5.2z" must not leave its width of 5 behind.
  // The entries include unknown letters, text after the conversion and numbers that are too large;
  // 9999 is still accepted as a width in a later test.
  const char* astrSpecs[] = {"abc", "5.2z", "--5q", "qq", "99999", ".99999f", "5d5", "%d", "#", ""};
  for (const char* strSpec : astrSpecs) {
    CString str = strPrintF("[%1|%2|%3]", strArg(INDEX(-7), strSpec), strArg(FLOAT(0.25f), strSpec),
                            strArg("txt", strSpec));
    EXPECT_EQ(Str(str), "[-7|0.25|txt]") << strSpec;
  }
}

// Without a specifier the text depends on the static type: a char prints as a character, while
// SBYTE and UBYTE print as numbers.
TEST_F(FormatTest, NaturalConversionsByArgumentType) {
  IDENT id = strConvertStringToID("FormatTest.SomeIdentifier");
  // 0xD83D and 0xDE00 are a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes
  // four bytes in UTF-8. Converting the two words one by one would give invalid text.
  const UWORD awText[] = {'c', 'a', 'f', 0xE9, 0xD83D, 0xDE00, 0};
  CWString wstr(awText);
  EXPECT_EQ(Str(strPrintF("%1", INDEX(-5))), "-5");
  EXPECT_EQ(Str(strPrintF("%1", ULONG(0xFFFFFFFFu))), "4294967295");
  EXPECT_EQ(Str(strPrintF("%1", SQUAD(INT64_MIN))), "-9223372036854775808");
  EXPECT_EQ(Str(strPrintF("%1", UQUAD(UINT64_MAX))), "18446744073709551615");
  EXPECT_EQ(Str(strPrintF("%1 %2", SBYTE(-128), UBYTE(255))), "-128 255");
  EXPECT_EQ(Str(strPrintF("%1 %2", SWORD(-32768), UWORD(65535))), "-32768 65535");
  EXPECT_EQ(Str(strPrintF("%1 %2", BOOL(3), true)), "3 1");  // a BOOL keeps its word
  EXPECT_EQ(Str(strPrintF("%1%2", 'o', 'k')), "ok");
  EXPECT_EQ(Str(strPrintF("%1", id)), "FormatTest.SomeIdentifier");
  // The invalid identifier gives no text, and neither does a null string or a null char pointer in
  // the next check.
  EXPECT_EQ(Str(strPrintF("[%1]", _st_idInvalid)), "[]");
  EXPECT_EQ(Str(strPrintF("[%1|%2|%3]", CString(), static_cast<const char*>(nullptr), CString(""))), "[||]");
  EXPECT_EQ(Str(strPrintF("%1", wstr)), "caf\xC3\xA9\xF0\x9F\x98\x80");
  // A time is written in seconds, so 1500 milliseconds read as 1.5.
  EXPECT_EQ(Str(strPrintF("%1", Time::FromMilliseconds(1500))), "1.5");
  EXPECT_EQ(Str(strPrintF("%1", reinterpret_cast<const void*>(uintptr_t(0xBEEF)))), "0xbeef");
  EXPECT_EQ(Str(strPrintF("%1", static_cast<const void*>(nullptr))), "0x0");
  enum ETest { ET_A = 3 };
  EXPECT_EQ(Str(strPrintF("%1", ET_A)), "3");
}

// The text has the fewest digits that read back as the same value of that type. Fixed notation
// runs from 1e-5 to just below 1e16; outside that range an exponent is used.
TEST_F(FormatTest, DefaultFloatTextIsShortestWithTheFixedRange) {
  struct Case {
    DOUBLE d;
    bool bFloat;
    const char* strOut;
  };
  const float fInf = std::numeric_limits<float>::infinity();
  // 123456789 is not a float; the nearest one is 123456792, and "123456790" is the shortest text
  // that still leads back to it. The sign of zero is kept and the sign of a NaN is dropped.
  const Case acases[] = {
      {1.0, true, "1"},
      {0.05f, true, "0.05"},
      {100000.0, true, "100000"},
      {-0.0, true, "-0"},
      {0.0, true, "0"},
      {0.1f, true, "0.1"},
      {123456789.0f, true, "123456790"},
      {1e-5f, true, "0.00001"},
      {1.5e-5f, true, "0.000015"},
      {9.99e-6f, true, "9.99e-06"},
      {1e16f, true, "1e+16"},
      {1e15f, true, "1000000000000000"},
      {3.0e38f, true, "3e+38"},
      {FLT_MAX, true, "3.4028235e+38"},
      {FLT_TRUE_MIN, true, "1e-45"},
      {fInf, true, "inf"},
      {-fInf, true, "-inf"},
      {std::nan(""), true, "nan"},
      {-std::nan(""), true, "nan"},
      {0.1, false, "0.1"},
      {1.0 / 3.0, false, "0.3333333333333333"},
      {1e16, false, "1e+16"},
      {9999999999999998.0, false, "9999999999999998"},
      {-2.5e-300, false, "-2.5e-300"},
      {2.5, false, "2.5"},
  };
  for (const Case& c : acases) {
    // The table stores doubles, but a float widened to double is exact, so the cast back returns
    // the float that was written in the row. The flag picks the type, because 0.1 needs different
    // digits as a float and as a double in general.
    CString str = c.bFloat ? strPrintF("%1", FLOAT(c.d)) : strPrintF("%1", c.d);
    EXPECT_EQ(Str(str), c.strOut) << c.d;
  }
  EXPECT_EQ(Str(strFromFloat(0.75f)), "0.75");
}

TEST_F(FormatTest, DefaultFloatTextRoundTripsEveryFloat) {
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  INDEX ctChecked = 0;
  while (ctChecked < 100000) {
    // Random bits rather than random numbers spread the values over the whole exponent range, the
    // denormals included.
    ULONG ulBits = rng();
    FLOAT f;
    memcpy(&f, &ulBits, sizeof(f));
    // Infinities and NaNs are not counted, so the loop really checks 100000 finite values.
    if (!std::isfinite(f)) continue;
    CString str = strPrintF("%1", f);
    char* pchEnd = nullptr;
    FLOAT fBack = strtof(str.c_str(), &pchEnd);
    // strtof stops at the first character it cannot read, so reaching the terminator shows that
    // the whole text was a number.
    ASSERT_EQ(*pchEnd, 0) << str.c_str();
    ULONG ulBack;
    memcpy(&ulBack, &fBack, sizeof(ulBack));
    // Comparing the bits also catches a lost sign of zero, which == on the floats would let
    // through.
    ASSERT_EQ(ulBack, ulBits) << str.c_str();
    ctChecked++;
  }
  // Doubles round-trip by their own precision.
  for (INDEX i = 0; i < 2000; i++) {
    UQUAD uqBits = (UQUAD(rng()) << 32) | rng();
    DOUBLE d;
    memcpy(&d, &uqBits, sizeof(d));
    if (!std::isfinite(d)) continue;
    CString str = strPrintF("%1", d);
    EXPECT_EQ(strtod(str.c_str(), nullptr), d) << str.c_str();
  }
}

// Uses the C library as the reference: the same specifier behind a "%" must give the same text,
// over flags, widths, precisions and letters.
TEST_F(FormatTest, IntegerConversionsMatchPrintf) {
  const char* astrSpecs[] = {"d",     "i",   "5d",   "-5d", "05d", "+d",     " d", "+05d", ".3d",   "8.3d",
                             "-8.3d", ".0d", "u",    "x",   "X",   "#x",     "#X", "08x",  "#010x", "-#8X",
                             "o",     "#o",  "#.0o", ".0x", "#5o", "012.4X", "+u", " x"};
  // Zero matters for ".0d" and ".0x", which print no characters for it, while "#.0o" still prints
  // "0". The two ends of the range catch a negation that overflows.
  const SLONG aslValues[] = {0, 1, -1, 7, -42, 255, 4096, 123456789, INT32_MAX, INT32_MIN};
  for (const char* strSpec : astrSpecs) {
    const char chConv = strSpec[strlen(strSpec) - 1];
    const std::string strPrintfFormat = std::string("%") + strSpec;
    for (SLONG sl : aslValues) {
      char achExpected[128];
      // snprintf reads a variadic argument by the letter, so the signed letters get an int and the
      // others an unsigned.
      if (chConv == 'd' || chConv == 'i') {
        snprintf(achExpected, sizeof(achExpected), strPrintfFormat.c_str(), int(sl));
      } else {
        snprintf(achExpected, sizeof(achExpected), strPrintfFormat.c_str(), unsigned(sl));
      }
      EXPECT_EQ(Str(strPrintF("%1", strArg(sl, strSpec))), achExpected) << strSpec << " " << sl;
    }
  }
}

// A negative value shows as the bits of its own type. SWORD(-1) is 16 bits wide and gives "ffff";
// widened to 32 bits first it would give "ffffffff".
TEST_F(FormatTest, HexadecimalAndOctalUseTheArgumentsOwnWidth) {
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(-1), "X"))), "FFFFFFFF");
  EXPECT_EQ(Str(strPrintF("%1", strArg(SWORD(-1), "x"))), "ffff");
  EXPECT_EQ(Str(strPrintF("%1", strArg(SBYTE(-1), "o"))), "377");
  EXPECT_EQ(Str(strPrintF("%1", strArg(SQUAD(-1), "X"))), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Str(strPrintF("%1", strArg(UQUAD(0x123456789ABCDEFull), "x"))), "123456789abcdef");
  // "u" reads the same bits unsigned, "d" reads an unsigned word signed, as printf does.
  EXPECT_EQ(Str(strPrintF("%1", strArg(SWORD(-2), "u"))), "65534");
  // 0xFFFFFFFE read as a signed 32-bit number is 0xFFFFFFFE - 2^32 = -2.
  EXPECT_EQ(Str(strPrintF("%1", strArg(ULONG(0xFFFFFFFEu), "d"))), "-2");
  EXPECT_EQ(Str(strPrintF("%1", strArg(reinterpret_cast<void*>(uintptr_t(0xAB)), "#X"))), "0XAB");
}

TEST_F(FormatTest, FloatConversionsMatchPrintf) {
  const char* astrSpecs[] = {"f",   ".0f", ".2f",   "10.3f", "-10.3f", "+.1f", " .1f", "010.2f",  "F", "e",
                             ".3e", "E",   "12.2E", "g",     ".3g",    "G",    ".10g", "-+12.4g", "0", ".0"};
  // 0.125 and 2.5 are exact ties, so ".2f" and ".0f" test the rounding rule: the C library gives
  // "0.12" and "2" in its default mode. -2.675 is stored slightly nearer zero and becomes "-2.67".
  const DOUBLE adValues[] = {0.0,  -0.0,        1.0,  -1.5,   0.125, 2.5, 3.14159265358979,
                             1e-7, 123456789.0, 1e20, -2.675, 0.3};
  for (const char* strSpec : astrSpecs) {
    const char chLast = strSpec[strlen(strSpec) - 1];
    const bool bNatural = chLast >= '0' && chLast <= '9';
    // A specifier with neither letter nor precision selects the shortest text, for which printf
    // has no counterpart, so "0" is left out. ".0" has a precision and is compared with "%.0f".
    if (bNatural && strchr(strSpec, '.') == nullptr) continue;
    const std::string strPrintfFormat = std::string("%") + strSpec + (bNatural ? "f" : "");
    for (DOUBLE d : adValues) {
      char achExpected[128];
      snprintf(achExpected, sizeof(achExpected), strPrintfFormat.c_str(), d);
      EXPECT_EQ(Str(strPrintF("%1", strArg(d, strSpec))), achExpected) << strSpec << " " << d;
      // A FLOAT goes through its exact value, promoted to double.
      FLOAT f = FLOAT(d);
      snprintf(achExpected, sizeof(achExpected), strPrintfFormat.c_str(), DOUBLE(f));
      EXPECT_EQ(Str(strPrintF("%1", strArg(f, strSpec))), achExpected) << strSpec << " " << f;
    }
  }
  const DOUBLE dInf = std::numeric_limits<DOUBLE>::infinity();
  // Infinity takes the width as usual, three blanks before "inf" for a width of 6, and an
  // upper-case letter makes the word upper case.
  EXPECT_EQ(Str(strPrintF("%1|%2|%3", strArg(dInf, "6.2f"), strArg(-dInf, "E"), strArg(std::nan(""), "F"))),
            "   inf|-INF|NAN");
}

// snprintf and strtod take the decimal sign from the process locale. Texts made here must read the
// same everywhere, so the point has to stay a point.
TEST_F(FormatTest, FloatConversionsIgnoreTheProcessLocale) {
  const char* astrLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  const char* strSet = nullptr;
  for (const char* strLocale : astrLocales) {
    // setlocale returns null and changes nothing when the locale is not installed, so the loop
    // tries several spellings before the test is skipped.
    strSet = setlocale(LC_NUMERIC, strLocale);
    if (strSet != nullptr) break;
  }
  if (strSet == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  CString str = strPrintF("%1 %2 %3", strArg(2.5, ".2f"), strArg(FLOAT(0.5f), "e"), 1.25);
  // The locale goes back before the comparison. It belongs to the whole process, and the tests
  // that compare with snprintf would otherwise expect commas.
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(Str(str), "2.50 5.000000e-01 1.25");
}

// The letter decides the kind of conversion and the argument is converted to suit it. Floats lose
// their fraction toward zero, so 2.9 gives 2 and -2.9 gives -2.
TEST_F(FormatTest, IntegersAndFloatsConvertIntoEachOther) {
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(2.9f), "d"))), "2");
  EXPECT_EQ(Str(strPrintF("%1", strArg(-2.9, "d"))), "-2");
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(NAN), "d"))), "0");
  // Values beyond 64 bits stop at the nearest end of the range and NaN becomes 0. A plain C++ cast
  // would be undefined for these.
  EXPECT_EQ(Str(strPrintF("%1", strArg(1e300, "d"))), "9223372036854775807");
  EXPECT_EQ(Str(strPrintF("%1", strArg(-1e300, "i"))), "-9223372036854775808");
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(7.5f), "05d"))), "00007");
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(3), ".2f"))), "3.00");
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(-3), "e"))), "-3.000000e+00");
  // The unsigned value must be converted as unsigned; taken as a signed word it would print -1.
  EXPECT_EQ(Str(strPrintF("%1", strArg(ULONG(0xFFFFFFFFu), ".0f"))), "4294967295");
}

TEST_F(FormatTest, DefaultFloatTextTakesWidthAndFlags) {
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(1.5f), "8"))), "     1.5");
  // Zeros go between the sign and the digits: "-" plus "00001.5" fills the eight columns. Infinity
  // is padded with blanks even when "0" is given, as the last check shows.
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(-1.5f), "08"))), "-00001.5");
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(1.5f), "-6"))), "1.5   ");
  EXPECT_EQ(Str(strPrintF("%1", strArg(FLOAT(1.5f), "+"))), "+1.5");
  EXPECT_EQ(Str(strPrintF("%1", strArg(DOUBLE(INFINITY), "06"))), "   inf");
}

// "c" takes the number as a Unicode code point. Surrogates and numbers outside the range give the
// replacement character U+FFFD, so the result stays valid UTF-8.
TEST_F(FormatTest, CharacterConversionWritesUTF8) {
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(65), "c"))), "A");
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(0xE9), "c"))), "\xC3\xA9");
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(0x20AC), "3c"))), "\xE2\x82\xAC");  // one column per byte
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(0x1F600), "c"))), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(0xD800), "c"))), "\xEF\xBF\xBD");
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(-1), "c"))), "\xEF\xBF\xBD");
  // A zero would end the string early, so it adds no text at all.
  EXPECT_EQ(Str(strPrintF("[%1]", strArg(INDEX(0), "c"))), "[]");
  EXPECT_EQ(Str(strPrintF("%1", strArg(INDEX(66), "-3c"))), "B  ");
}

TEST_F(FormatTest, TextsTakeWidthAndPrecision) {
  EXPECT_EQ(Str(strPrintF("[%1]", strArg("abc", "5"))), "[  abc]");
  EXPECT_EQ(Str(strPrintF("[%1]", strArg("abc", "-5"))), "[abc  ]");
  EXPECT_EQ(Str(strPrintF("[%1]", strArg("abc", "05"))), "[  abc]");  // no zeros for texts
  EXPECT_EQ(Str(strPrintF("[%1]", strArg("abcdef", ".2"))), "[ab]");
  // The precision is applied before the width: "abcdef" is cut to "ab" and then filled to four
  // columns.
  EXPECT_EQ(Str(strPrintF("[%1]", strArg("abcdef", "4.2s"))), "[  ab]");
  // A precision never splits a UTF-8 sequence.
  EXPECT_EQ(Str(strPrintF("[%1]", strArg("\xC3\xA9x", ".1"))), "[]");
  // The accented letter is two bytes long. A precision of 1 would cut through it, so it is left
  // out entirely there, while 2 just fits.
  EXPECT_EQ(Str(strPrintF("[%1]", strArg("\xC3\xA9x", ".2"))), "[\xC3\xA9]");
  // Numeric conversions of a text keep the text.
  EXPECT_EQ(Str(strPrintF("[%1]", strArg("abc", "08X"))), "[     abc]");
  EXPECT_EQ(Str(strPrintF("[%1]", strArg(INDEX(12345), "s"))), "[12345]");
  EXPECT_EQ(Str(strPrintF("[%1]", strArg(FLOAT(0.5f), "6s"))), "[   0.5]");
}

// Results far beyond any small fixed buffer must arrive uncut, whether the length comes from an
// argument, a width or a precision.
TEST_F(FormatTest, LongResultsAreComplete) {
  std::string strLong(5000, 'x');
  CString str = strPrintF("<%1><%2><%1>", strLong.c_str(), strArg(INDEX(1), "9999"));
  // Two copies of 5000 characters, one field of 9999 and six angle brackets add up to 20005.
  ASSERT_EQ(str.Length(), 5000 * 2 + 9999 + 6);
  EXPECT_EQ(Str(str).substr(0, 6), "<xxxxx");
  EXPECT_EQ(Str(str).substr(15000, 4), " 1><");  // 9998 blanks end at 15000
  CString strPrecise = strPrintF("%1", strArg(1e300, ".600f"));
  // 1e300 has 301 digits before the point; the point and 600 decimals follow.
  EXPECT_EQ(strPrecise.Length(), 301 + 1 + 600);
}

// strPrintFV takes an array and a count in place of a variable argument list, and reads the same
// placeholders and specifiers.
TEST_F(FormatTest, VectorFormIsTheEngine) {
  CFormatArg afa[2] = {strMakeFormatArg(INDEX(4)), strArg("z", "q")};
  EXPECT_EQ(Str(strPrintFV("%2=%1", CFormatArgs{afa, 2})), "\"z\"=4");
  // A null array counts as no arguments even with a count of 3, so the placeholder is kept and
  // nothing is read through the pointer.
  EXPECT_EQ(Str(strPrintFV("%1", CFormatArgs{nullptr, 3})), "%1");
  CString str;
  str.PrintF("%1-%2", 1, "b");
  EXPECT_EQ(Str(str), "1-b");
  EXPECT_EQ(Str(strFromIndex(-123)), "-123");
}

// Checks that the thrown text is the formatted one and can be caught through the base class, with
// what() and GetDescription() giving the same string.
TEST(ExceptionTest, ThrowFormatsAndKeepsTheDescriptionExact) {
  try {
    ThrowF_t("Cannot open %1 (%2).", "a.txt", strArg(INDEX(5), "03"));
    FAIL();
  } catch (const CException& ex) {
    EXPECT_STREQ(ex.GetDescription(), "Cannot open a.txt (005).");
    EXPECT_STREQ(ex.what(), ex.GetDescription());
  }
  // A finished text goes through "%1", so its "%" is not read as a placeholder.
  try {
    // The inserted text is not scanned again, so its "%1" survives. Passed as the format itself,
    // it would be read as a placeholder.
    ThrowF_t("%1", "100%1 sure");
    FAIL();
  } catch (const CSimpleException& ex) {
    // The copy has to hold the description in its own right, as exceptions may be copied while
    // being thrown or stored.
    CSimpleException exCopy = ex;
    EXPECT_STREQ(exCopy.GetDescription(), "100%1 sure");
  }
  CFileException exFile("Damaged file.", "Content/a.bin");
  EXPECT_STREQ(exFile.GetDescription(), "Damaged file.");
  EXPECT_STREQ(exFile.GetFileName(), "Content/a.bin");
}

// Takes errno numbers in spite of its name. An unknown number still gives a text, so a message
// built from it is not left blank.
TEST(ExceptionTest, SystemErrorTextIsStrerror) {
  EXPECT_EQ(Str(GetWindowsError(ENOENT)), strerror(ENOENT));
  EXPECT_EQ(Str(GetWindowsError(EACCES)), strerror(EACCES));
  EXPECT_FALSE(GetWindowsError(123456).IsNull());
  EXPECT_GT(GetWindowsError(123456).Length(), 0);
}

// Feeds 20000 random formats to arguments of mixed types, with specifiers that often do not suit
// them. No exact text is expected, just a string that is not null.
TEST_F(FormatTest, RandomFormatsAndSpecifiersNeverBreak) {
  // Hostile formats and specifiers come from data in the worst case; they must only ever give
  // some text (the sanitizer build checks the reads).
  const char achFormat[] = "%%%123456789sq.-+ #0xXdiuofFeEgGc ab";
  const char achSpec[] = "-+ #0123456789.diuxXoceEfFgGsqz%";
  std::mt19937 rng(777);
  CSmartString sstr("smart");
  for (INDEX iCase = 0; iCase < 20000; iCase++) {
    // At most 22 format characters and 10 per specifier are written, which leaves room for the
    // terminator in arrays of 24 and 12. The "- 1" in the index keeps the alphabet's own
    // terminator from being picked.
    char achF[24], achS[3][12];
    INDEX ctF = INDEX(rng() % 23);
    for (INDEX i = 0; i < ctF; i++) achF[i] = achFormat[rng() % (sizeof(achFormat) - 1)];
    achF[ctF] = 0;
    for (auto& ach : achS) {
      INDEX ct = INDEX(rng() % 11);
      for (INDEX i = 0; i < ct; i++) ach[i] = achSpec[rng() % (sizeof(achSpec) - 1)];
      ach[ct] = 0;
    }
    const DOUBLE ad[] = {0.0, -1.5, 1e300, -1e-300, NAN, INFINITY};
    CString str = strPrintF(achF, strArg(SQUAD(rng()) - SQUAD(rng()) * 65536, achS[0]),
                            strArg(ad[rng() % 6], achS[1]), strArg("t\"x\\t", achS[2]), sstr,
                            strArg(FLOAT(ad[rng() % 6]), achS[0]), strArg(UBYTE(rng()), achS[1]));
    ASSERT_FALSE(str.IsNull()) << achF;
  }
}

// A CSmartString can be passed directly, like a CString. The order in which flags are written
// makes no difference, so conflicts follow a fixed precedence, as in printf.
TEST_F(FormatTest, SmartStringsAndFlagOrder) {
  CSmartString sstr("shared");
  EXPECT_EQ(Str(strPrintF("%1", sstr)), "shared");
  EXPECT_EQ(Str(strPrintF("[%1]", strArg(INDEX(5), "0-3"))), "[5  ]");  // "-" wins over "0"
  EXPECT_EQ(Str(strPrintF("[%1]", strArg(INDEX(5), "+ d"))), "[+5]");   // "+" wins over " "
}
