// UTF-8 / UTF-16 conversion, reading characters out of UTF-8, and the character tests.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Core/String.h"
#include "Core/Unicode.h"

using namespace DrovaneEngine;

namespace {

// Runs the text converters against tables of byte sequences and 16-bit units, then against wide
// sweeps of code points, byte values and seeded random bytes. Units and WStr turn CWString into
// plain vectors and back, so expected results can be written as lists of units. The tables fix one
// replacement rule: a broken sequence gives one 0xFFFD for each of its bytes, and the cursor
// reader steps over broken bytes in the same way. The two differ above 0xFFFF, where the converter
// gives a surrogate pair and the reader a single 0xFFFD.
std::vector<UWORD> Units(const CWString& wstr) {
  return std::vector<UWORD>(wstr.c_str(), wstr.c_str() + wstr.Length());
}

// The constructor gets only a pointer, so the copy needs a closing zero to mark the end. A zero
// unit inside auw would cut the string short there.
CWString WStr(const std::vector<UWORD>& auw) {
  std::vector<UWORD> auwZ = auw;
  auwZ.push_back(0);
  return CWString(auwZ.data());
}

// U+FFFD, the replacement character. In UTF-8 it is EF BF BD, the bytes the encoder table below
// spells out.
constexpr UWORD R = 0xFFFD;

}  // namespace

TEST(UnicodeTest, UTF8DecodesValidAndReplacesBrokenSequences) {
  struct Case {
    const char* strName;
    const char* str;
    std::vector<UWORD> auw;
  };
  // F0 9F 98 80 is 0x1F600; less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give 0xD83D
  // and lower ten bits 0x200 give 0xDE00. Some literals are split because a hex escape takes in
  // every hex digit after it, so "\x82" and "A" must stay apart.
  const Case acases[] = {
      {"ascii", "Az", {'A', 'z'}},
      {"2-byte", "\xC3\xA9", {0xE9}},
      {"3-byte", "\xE2\x82\xAC", {0x20AC}},
      {"4-byte", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"highest", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"lowest 2-byte", "\xC2\x80", {0x80}},
      {"lowest 3-byte", "\xE0\xA0\x80", {0x800}},
      {"lowest 4-byte", "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
      {"overlong 2-byte", "\xC0\x80", {R, R}},
      {"overlong 2-byte C1", "\xC1\xBF", {R, R}},
      {"overlong 3-byte", "\xE0\x80\x80", {R, R, R}},
      {"overlong 4-byte", "\xF0\x80\x80\x80", {R, R, R, R}},
      {"truncated 3-byte then ascii",
       "\xE2\x82"
       "A",
       {R, R, 'A'}},
      {"truncated at the end", "a\xE2", {'a', R}},
      {"truncated 4-byte", "\xF0\x9F\x98", {R, R, R}},
      {"surrogate in UTF-8", "\xED\xA0\x80", {R, R, R}},
      {"low surrogate in UTF-8", "\xED\xBF\xBF", {R, R, R}},
      {"last before surrogates", "\xED\x9F\xBF", {0xD7FF}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"F5 lead", "\xF5\x80", {R, R}},
      {"FF byte",
       "\xFF"
       "b",
       {R, 'b'}},
      {"lone continuation", "\x80\xBF", {R, R}},
      {"lead after lead", "\xC3\xC3\xA9", {R, 0xE9}},
  };
  for (const Case& c : acases) {
    EXPECT_EQ(Units(strUTF8ToUTF16(CString(c.str))), c.auw) << c.strName;
  }
  EXPECT_EQ(strUTF8ToUTF16(CString()).Length(), 0);
}

TEST(UnicodeTest, UTF16EncodesAndReplacesUnpairedSurrogates) {
  struct Case {
    const char* strName;
    std::vector<UWORD> auw;
    const char* str;
  };
  // A high surrogate pairs only with the unit right after it. In the last case the first 0xD800 is
  // replaced, while the second joins 0xDC00 to make 0x10000, which is F0 90 80 80.
  const Case acases[] = {
      {"ascii", {'h', 'i'}, "hi"},
      {"latin", {0xE9}, "\xC3\xA9"},
      {"bmp", {0x20AC, 0xFFFF}, "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"lone high at end", {'a', 0xD83D}, "a\xEF\xBF\xBD"},
      {"lone high then ascii",
       {0xD83D, 'b'},
       "\xEF\xBF\xBD"
       "b"},
      {"lone low",
       {0xDE00, 'c'},
       "\xEF\xBF\xBD"
       "c"},
      {"reversed pair", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs then low", {0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const Case& c : acases) {
    EXPECT_STREQ(strUTF16ToUTF8(WStr(c.auw)).c_str(), c.str) << c.strName;
  }
}

TEST(UnicodeTest, EveryCodePointRoundTrips) {
  std::vector<UWORD> auw;
  // Starts at 1 because the sweep is joined into one zero-terminated string.
  for (ULONG ul = 1; ul < 0x110000; ul++) {
    // Surrogate values are not characters by themselves and would come back as 0xFFFD.
    if (ul >= 0xD800 && ul <= 0xDFFF) continue;
    if (ul < 0x10000) {
      auw.push_back(UWORD(ul));
    } else {
      // Ten bits go into each half: 0x10FFFF less 0x10000 is 0xFFFFF, giving 0xDBFF and 0xDFFF.
      auw.push_back(UWORD(0xD800 | ((ul - 0x10000) >> 10)));
      auw.push_back(UWORD(0xDC00 | ((ul - 0x10000) & 0x3FF)));
    }
  }
  CWString wstr = WStr(auw);
  CString str = strUTF16ToUTF8(wstr);
  EXPECT_TRUE(strUTF8ToUTF16(str) == wstr);
}

TEST(UnicodeTest, ASCIIToUTF16TakesBytesAsLatin1) {
  // Each byte becomes the unit of the same value, so 0xE9 must not be sign-extended to 0xFFE9 nor
  // decoded as UTF-8.
  EXPECT_EQ(Units(strASCIIToUTF16("A\xE9\xFF")), (std::vector<UWORD>{'A', 0xE9, 0xFF}));
  EXPECT_EQ(strASCIIToUTF16(nullptr).Length(), 0);
}

TEST(UnicodeTest, ReadWCharAdvancesByCharacter) {
  struct Step {
    UWORD uw;
    // Expected position after the read, counted in bytes.
    INDEX iPos;
  };
  struct Case {
    const char* strName;
    const char* str;
    std::vector<Step> asteps;
  };
  const Case acases[] = {
      {"mixed", "A\xC3\xA9\xE2\x82\xAC", {{'A', 1}, {0xE9, 3}, {0x20AC, 6}, {0, 6}}},
      {"astral is replaced",
       "\xF0\x9F\x98\x80"
       "x",
       {{R, 4}, {'x', 5}, {0, 5}}},
      {"invalid byte",
       "\xFF"
       "a",
       {{R, 1}, {'a', 2}}},
      {"truncated at the end", "\xE2\x82", {{R, 1}, {R, 2}, {0, 2}, {0, 2}}},
      {"overlong", "\xC0\xAF", {{R, 1}, {R, 2}}},
      {"surrogate", "\xED\xA0\x80", {{R, 1}, {R, 2}, {R, 3}, {0, 3}}},
      {"empty", "", {{0, 0}}},
  };
  for (const Case& c : acases) {
    INDEX iPos = 0;
    for (const Step& s : c.asteps) {
      // The peek must give the same character as the read that follows, yet leave the position
      // alone.
      INDEX iBefore = iPos;
      EXPECT_EQ(strGetWChar(c.str, iPos), s.uw) << c.strName << " at " << iPos;
      EXPECT_EQ(iPos, iBefore);
      EXPECT_EQ(strReadWChar(c.str, iPos), s.uw) << c.strName << " at " << iBefore;
      EXPECT_EQ(iPos, s.iPos) << c.strName;
    }
  }
  INDEX iPos = 0;
  EXPECT_EQ(strReadWChar(nullptr, iPos), 0);
  // A negative position reads as the end of the text and is not moved.
  iPos = -3;
  EXPECT_EQ(strReadWChar("abc", iPos), 0);
  EXPECT_EQ(iPos, -3);
}

TEST(UnicodeTest, CharacterTestsCoverEveryByte) {
  for (INDEX i = 0; i < 256; i++) {
    // Where char is signed, 128 to 255 arrive as negative values, and the tests must still class
    // them by byte value.
    const char ch = char(i);
    const bool bValid = i == 9 || i == 10 || i == 13 || (i >= 32 && i <= 126) || i >= 128;
    const bool bAlpha = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z');
    const bool bDigit = i >= '0' && i <= '9';
    const bool bSpace = (i >= 9 && i <= 13) || i == 32;
    EXPECT_EQ(chIsValidChar(ch) != 0, bValid) << i;
    EXPECT_EQ(chIsAlpha(ch) != 0, bAlpha) << i;
    EXPECT_EQ(chIsDigit(ch) != 0, bDigit) << i;
    EXPECT_EQ(chIsSpace(ch) != 0, bSpace) << i;
    EXPECT_EQ(chIsAlphaNum(ch) != 0, bAlpha || bDigit || i == '_') << i;
  }
}

TEST(UnicodeTest, WideSpaceTestCoversTheListedCodePoints) {
  const UWORD auwSpaces[] = {9,      10,     11,     12,     13,     32,     0x85,   0xA0,  0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // One flag for each 16-bit value. The list names only three units of the run 0x2000 to 0x200A;
  // the loop below fills in the rest.
  std::vector<bool> abSpace(0x10000, false);
  for (UWORD uw : auwSpaces) abSpace[uw] = true;
  for (ULONG ul = 0x2000; ul <= 0x200A; ul++) abSpace[ul] = true;
  for (ULONG ul = 0; ul < 0x10000; ul++) {
    ASSERT_EQ(wchIsSpace(UWORD(ul)) != 0, abSpace[ul]) << ul;
  }
}

TEST(UnicodeTest, RandomBytesDecodeWithinTheText) {
  std::mt19937 rng(4242);
  for (INDEX iCase = 0; iCase < 5000; iCase++) {
    // Room for at most 15 bytes and the terminator.
    char ach[17];
    INDEX ct = INDEX(rng() % 16);
    for (INDEX i = 0; i < ct; i++) {
      // Mostly bytes of multi-byte sequences, where the decoding rules bite.
      UBYTE ub = UBYTE(rng() % 4 == 0 ? rng() % 256 : 0x80 + rng() % 0x78);
      // A zero byte would end the text before ct, so it becomes 'a'.
      ach[i] = char(ub != 0 ? ub : 'a');
    }
    ach[ct] = 0;
    // Every character read advances, and the walk ends at the terminator.
    INDEX iPos = 0, ctChars = 0;
    while (strGetWChar(ach, iPos) != 0) {
      INDEX iBefore = iPos;
      strReadWChar(ach, iPos);
      ASSERT_GT(iPos, iBefore);
      ASSERT_LE(iPos, ct);
      ctChars++;
    }
    ASSERT_EQ(iPos, ct);
    // Decoding gives valid UTF-16, which then round-trips through UTF-8.
    CWString wstr = strUTF8ToUTF16(CString(ach));
    CString str = strUTF16ToUTF8(wstr);
    ASSERT_TRUE(strUTF8ToUTF16(str) == wstr);
    // No sequence yields more units than it has bytes: a four-byte one gives two units, a replaced
    // byte gives one.
    ASSERT_LE(wstr.Length(), ct);
  }
}
