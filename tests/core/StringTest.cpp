// CString, CWString, CSmartString and the str* string functions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Core/Exception.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "Core/String.h"
#include "core/src/Path_local.h"

using namespace DrovaneEngine;

namespace {

class StringTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

// A temporary folder of its own, removed with everything in it.
class TempFolder {
 public:
  // A constructor cannot return a failure, so an empty path stands for a folder that could not be
  // made. Tests check Path() before they use it, and the destructor then has nothing to remove.
  TempFolder() {
    char achTemplate[] = "/tmp/drovane-string-XXXXXX";
    const char* str = mkdtemp(achTemplate);
    tf_strPath = str != nullptr ? str : "";
  }
  ~TempFolder() {
    if (!tf_strPath.empty()) {
      std::string strCommand = "rm -rf '" + tf_strPath + "'";
      // Reported with ADD_FAILURE because the fatal assertions return from the function and cannot
      // be used in a destructor.
      if (system(strCommand.c_str()) != 0) ADD_FAILURE() << "cannot remove " << tf_strPath;
    }
  }
  const std::string& Path() const { return tf_strPath; }
  // Writes a file and gives its hard path in the form file functions accept ("$" + path).
  std::string Write(const char* strName, const std::string& strBytes) const {
    std::string strPath = tf_strPath + "/" + strName;
    FILE* pf = fopen(strPath.c_str(), "wb");
    // An empty result tells the caller that the file could not be created.
    if (pf == nullptr) return "";
    // Writes by size, so texts with zero bytes, such as the UTF-16 ones, reach the file whole.
    fwrite(strBytes.data(), 1, strBytes.size(), pf);
    fclose(pf);
    return "$" + strPath;
  }

 private:
  std::string tf_strPath;
};

}  // namespace

TEST_F(StringTest, NullDiffersFromEmpty) {
  CString strNull;
  CString strEmpty("");
  EXPECT_TRUE(strNull.IsNull());
  EXPECT_FALSE(strEmpty.IsNull());
  EXPECT_TRUE(CString(nullptr).IsNull());
  // A null string still reads as "" and equals "".
  ASSERT_NE(strNull.c_str(), nullptr);
  EXPECT_STREQ(strNull.c_str(), "");
  EXPECT_STREQ(static_cast<const char*>(strNull), "");
  // Comparison does not see the difference between null and empty; IsNull() is the only way to
  // tell them apart here.
  EXPECT_TRUE(strNull == strEmpty);
  EXPECT_TRUE(strNull == "");
  EXPECT_TRUE(strNull == static_cast<const char*>(nullptr));
  EXPECT_FALSE(strNull != strEmpty);
  EXPECT_EQ(strNull.Length(), 0);
  // Copies keep the difference.
  CString strNullCopy = strNull;
  CString strEmptyCopy = strEmpty;
  EXPECT_TRUE(strNullCopy.IsNull());
  EXPECT_FALSE(strEmptyCopy.IsNull());
  // Assigning a null string makes the target null, even though it was a non-null empty string
  // before.
  strEmptyCopy = strNull;
  EXPECT_TRUE(strEmptyCopy.IsNull());
  // Appending nothing changes nothing; appending "" makes a string.
  CString str;
  str += CString();
  str += static_cast<const char*>(nullptr);
  EXPECT_TRUE(str.IsNull());
  EXPECT_TRUE((CString() + CString()).IsNull());
  str += "";
  EXPECT_FALSE(str.IsNull());
  EXPECT_FALSE((CString() + "").IsNull());
  // Clear makes it null again.
  CString strText = "abc";
  strText.Clear();
  EXPECT_TRUE(strText.IsNull());
  // A pointer that is not null gives a string even for 0 characters. With a null pointer the count
  // does not matter and the result is null.
  EXPECT_FALSE(CString("abc", 0).IsNull());
  EXPECT_TRUE(CString(nullptr, 5).IsNull());
}

TEST_F(StringTest, IsOnePointerAndRelocatesByBytes) {
  // These sizes are checked when the test is compiled: a second member in any of the three classes
  // would stop the build.
  static_assert(sizeof(CString) == sizeof(void*));
  static_assert(sizeof(CWString) == sizeof(void*));
  static_assert(sizeof(CSmartString) == sizeof(void*));
  // The virtual machine moves whole frames with their strings by copying bytes: the moved
  // bytes own the block, the old bytes are dropped without destruction.
  alignas(CString) unsigned char aubFrom[sizeof(CString)];
  alignas(CString) unsigned char aubTo[sizeof(CString)];
  // Built by placement new in a plain byte array, so no destructor runs for it at the end of the
  // scope. That matters because after the copy both arrays hold the same pointer and only one may
  // free it.
  CString* pstrFrom = new (aubFrom) CString("relocated");
  memcpy(aubTo, aubFrom, sizeof(CString));
  (void)pstrFrom;
  CString* pstrTo = reinterpret_cast<CString*>(aubTo);
  EXPECT_STREQ(pstrTo->c_str(), "relocated");
  pstrTo->~CString();  // exactly one destruction: the sanitizer build catches a double free
}

TEST_F(StringTest, OperationsKeepTheirTexts) {
  CString str = "abc";
  str += "def";
  str += 'g';
  str += '\0';  // a NUL cannot be held: nothing is added
  EXPECT_STREQ(str.c_str(), "abcdefg");
  EXPECT_EQ(str.Length(), 7);
  EXPECT_STREQ((CString("x") + "y").c_str(), "xy");
  EXPECT_STREQ(("x" + CString("y")).c_str(), "xy");
  EXPECT_STREQ((CString("x") + CString("y")).c_str(), "xy");
  EXPECT_TRUE(CString("a") < CString("b"));
  EXPECT_FALSE(CString("b") < CString("a"));
  // A null string sorts as an empty one, before any text.
  EXPECT_TRUE(CString() < CString("a"));
  EXPECT_TRUE(CString("abc") != "abd");
  EXPECT_FALSE(CString("abc") == "ABC");  // case-sensitive
  EXPECT_EQ(str[2], 'c');
  // The index operator gives access to the character itself, so text can be changed in place.
  str[0] = 'A';
  EXPECT_STREQ(str.c_str(), "Abcdefg");
  CString strNull;
  strNull[0] = 0;  // writing the terminator of a null string makes it ""
  EXPECT_FALSE(strNull.IsNull());
  EXPECT_STREQ(CString("abcdef", 3).c_str(), "abc");
  // The count is an upper limit, not the length: the text ends at the first zero byte. In the next
  // line a negative count is taken as 0.
  EXPECT_STREQ(CString("ab\0cd", 5).c_str(), "ab");  // never past a terminator
  EXPECT_STREQ(CString("ab", -4).c_str(), "");
}

TEST_F(StringTest, AssignmentFromItselfOrItsOwnText) {
  CString str = "abcdef";
  str = str;
  EXPECT_STREQ(str.c_str(), "abcdef");
  // The source lies inside the block the string owns, two characters in. The new text must be
  // copied before the old block is freed, or it would be read from freed memory.
  str = str.c_str() + 2;
  EXPECT_STREQ(str.c_str(), "cdef");
  // Appending may move the text to a larger block while the source still points into the old one.
  // The length doubles here from 4 to 8, and with the next line to 16.
  str += str.c_str();
  EXPECT_STREQ(str.c_str(), "cdefcdef");
  str += str;
  EXPECT_STREQ(str.c_str(), "cdefcdefcdefcdef");
  // The cast does what std::move does. Moving a string onto itself must keep the text, though a
  // move normally leaves its source null, as the next one shows.
  str = static_cast<CString&&>(str);
  EXPECT_STREQ(str.c_str(), "cdefcdefcdefcdef");
  CString strMoved = static_cast<CString&&>(str);
  EXPECT_TRUE(str.IsNull());
  EXPECT_STREQ(strMoved.c_str(), "cdefcdefcdefcdef");
}

TEST_F(StringTest, InsertClampsThePosition) {
  struct Case {
    const char* str;
    INDEX iPos;
    const char* strInsert;
    const char* strResult;
  };
  // Positions past the end append, as 9 does for a text of 3, and negative ones insert at the
  // front. Neither is an error.
  const Case acases[] = {
      {"abc", 0, "X", "Xabc"}, {"abc", 1, "X", "aXbc"},  {"abc", 3, "X", "abcX"},
      {"abc", 9, "X", "abcX"}, {"abc", -2, "X", "Xabc"}, {"abc", 1, "", "abc"},
  };
  for (const Case& c : acases) {
    CString str = c.str;
    str.Insert(c.iPos, c.strInsert);
    EXPECT_STREQ(str.c_str(), c.strResult) << c.iPos;
  }
  CString str = "abc";
  // The inserted text is the string's own: "a" + "abc" + "bc". It has to be the content from
  // before the characters are shifted.
  str.Insert(1, str.c_str());
  EXPECT_STREQ(str.c_str(), "aabcbc");
  str.Insert(0, nullptr);
  EXPECT_STREQ(str.c_str(), "aabcbc");
}

TEST_F(StringTest, AdoptAndReleaseHandOverTheBlock) {
  // Four bytes, for three characters and the terminator. The block comes from memMAlloc because
  // the string takes it over as its own and it is later given to memFree.
  char* p = static_cast<char*>(memMAlloc(4));
  memcpy(p, "abc", 4);
  CString str = CString::Adopt(p);
  EXPECT_EQ(str.c_str(), p);
  // The same pointer comes back, so nothing was copied either way. From here the caller owns the
  // block and must free it, as the string no longer knows of it.
  char* pBack = str.Release();
  EXPECT_EQ(pBack, p);
  EXPECT_TRUE(str.IsNull());
  memFree(pBack);
}

// A text of a given length stops at its first 0 byte, wherever it is, and takes the block that
// text's length asks for, with one allocation; the bytes come from a block of exactly the
// given length, so the sanitizer build fails a read past it.
TEST_F(StringTest, TextOfAGivenLengthStopsAtItsFirstZeroByte) {
  for (INDEX ct = 1; ct <= 40; ct++) {
    // -1 stands for a text with no zero byte; the other values put one at each possible place, the
    // first and the last included.
    for (INDEX iZero = -1; iZero < ct; iZero++) {
      char* pch = new char[size_t(ct)];
      // Letters only, so the zero placed below is the sole one. There is no terminator after them.
      for (INDEX i = 0; i < ct; i++) pch[i] = char('A' + (i * 7 + ct) % 26);
      if (iZero >= 0) pch[iZero] = 0;
      const INDEX ctText = iZero >= 0 ? iZero : ct;
      const std::string strExpected(pch, size_t(ctText));
      // Read right before the constructor, so that only its own allocation is counted. The
      // memMAlloc call further down would add another, and so it comes after the check.
      const SQUAD ctAllocations = memGetAllocationCount();
      CString str(pch, ct);
      EXPECT_EQ(memGetAllocationCount(), ctAllocations + 1) << ct << " " << iZero;
      ASSERT_FALSE(str.IsNull()) << ct << " " << iZero;
      EXPECT_EQ(str.Length(), ctText) << ct << " " << iZero;
      EXPECT_EQ(std::string(str.c_str()), strExpected) << ct << " " << iZero;
      // An allocator may round sizes up, so the block is compared with one requested for the same
      // text and its terminator. For ct = 5 and iZero = 2 that is a request of 3 bytes, not 6.
      void* pSame = memMAlloc(ctText + 1);
      EXPECT_EQ(memSize(str.c_str()), memSize(pSame)) << ct << " " << iZero;
      memFree(pSame);
      delete[] pch;
    }
  }
  // The test switch fails the short texts' allocation as it fails the others.
  memSetFailAfter(1);
  CString strFailed("abcdefgh", 8);
  EXPECT_TRUE(strFailed.IsNull());
  // -1 leaves no failure armed for what runs afterwards.
  memSetFailAfter(-1);
}

TEST_F(StringTest, FailedAllocationLeavesANullString) {
  // With 1 the very next allocation fails. The constructor does not throw; the string is simply
  // null and can still be read as "".
  memSetFailAfter(1);
  CString str = "abc";
  EXPECT_TRUE(str.IsNull());
  EXPECT_STREQ(str.c_str(), "");
  CString strOk = "abc";  // the switch fails only once
  EXPECT_STREQ(strOk.c_str(), "abc");
  memSetFailAfter(1);
  // A failed append loses the old text too: the result is empty, not "abc". Code that must keep
  // the text has to hold a copy of its own.
  strOk += "def";
  EXPECT_STREQ(strOk.c_str(), "");
  memSetFailAfter(-1);
}

TEST_F(StringTest, LoadTextReadsEveryEncoding) {
  TempFolder tf;
  ASSERT_FALSE(tf.Path().empty());
  struct Case {
    const char* strName;
    std::string strBytes;
    const char* strText;
  };
  // A mark at the start selects the encoding and is not part of the text; the result is UTF-8. In
  // the "utf16le" case the units D83D and DE00 are a surrogate pair and become one character of
  // four bytes. A single byte left at the end of UTF-16 data is dropped. The UTF-8 mark stands in
  // a literal of its own because "caf" would otherwise extend its last \x escape.
  const Case acases[] = {
      {"plain", "line 1\nline 2\r\n", "line 1\nline 2\r\n"},
      {"empty", "", ""},
      {"utf8 mark",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\xC3\xA9"},
      {"utf16le",
       std::string("\xFF\xFE"
                   "a\0\xE9\0\x3D\xD8\x00\xDE",
                   10),
       "a\xC3\xA9\xF0\x9F\x98\x80"},
      {"utf16be", std::string("\xFE\xFF\0a\0\n\x20\xAC", 8), "a\n\xE2\x82\xAC"},
      {"utf16 odd byte",
       std::string("\xFF\xFE"
                   "b\0c",
                   5),
       "b"},
      {"nul ends the text", std::string("ab\0cd", 5), "ab"},
  };
  for (const Case& c : acases) {
    std::string strFile = tf.Write(c.strName, c.strBytes);
    // Old content shows that loading replaces the text. For the empty file the result must be ""
    // and not null, which the IsNull() check tells apart.
    CString str = "old";
    str.LoadText_t(strFile.c_str());
    EXPECT_FALSE(str.IsNull()) << c.strName;
    EXPECT_STREQ(str.c_str(), c.strText) << c.strName;
  }
  // A large file comes in whole.
  std::string strBig(200000, 'z');
  CString str;
  // The path returned by Write() is a temporary, which lives until the end of this statement and
  // so through the whole call.
  str.LoadText_t(tf.Write("big", strBig).c_str());
  EXPECT_EQ(str.Length(), 200000);
}

TEST_F(StringTest, LoadTextNamesTheRootAndThrowsOnMissingFiles) {
  TempFolder tf;
  ASSERT_FALSE(tf.Path().empty());
  tf.Write("Root.txt", "under the root");
  // Copied into a string because the root is changed in the next line and has to be put back at
  // the end.
  const std::string strOldRoot = corGetApplicationRootPath();
  corSetApplicationRootPath(tf.Path().c_str());
  CString str;
  // Without the leading "$" the name is looked up under the application root.
  str.LoadText_t("Root.txt");
  EXPECT_STREQ(str.c_str(), "under the root");
  try {
    str.LoadText_t("Missing/File.txt");
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& ex) {
    // The exception carries the name as the caller gave it, without the root in front.
    EXPECT_STREQ(ex.GetFileName(), "Missing/File.txt");
    EXPECT_NE(strstr(ex.GetDescription(), "Missing/File.txt"), nullptr);
  }
  EXPECT_STREQ(str.c_str(), "under the root");  // unchanged after the failure
  corSetApplicationRootPath(strOldRoot.c_str());
}

TEST_F(StringTest, WideStringsFollowTheSameRules) {
  // The characters are 16-bit units and there is no literal for them here, so each array brings
  // its own terminating zero.
  const UWORD awAbc[] = {'a', 'b', 'c', 0};
  const UWORD awD[] = {'d', 0};
  CWString wstrNull;
  EXPECT_TRUE(wstrNull.IsNull());
  ASSERT_NE(wstrNull.c_str(), nullptr);
  EXPECT_EQ(wstrNull.c_str()[0], 0);
  // A count of 0 gives an empty string, and null equals empty for wide strings as well.
  EXPECT_TRUE(wstrNull == CWString(awAbc, 0));
  CWString wstr(awAbc);
  EXPECT_EQ(wstr.Length(), 3);
  wstr += CWString(awD);
  // One unit appended as a number: with "abc" and "d" before it, it lands at index 4.
  wstr += UWORD(0x20AC);
  EXPECT_EQ(wstr.Length(), 5);
  EXPECT_EQ(wstr[3], 'd');
  EXPECT_EQ(wstr[4], 0x20AC);
  // The count takes "ab", and with "d" added it is "abd", which differs from "abc" only in the
  // last unit.
  EXPECT_TRUE(CWString(awAbc, 2) + CWString(awD) != CWString(awAbc));
  CWString wstrCopy = wstr;
  wstrCopy = wstrCopy;
  EXPECT_TRUE(wstrCopy == wstr);
  wstrCopy.Clear();
  EXPECT_TRUE(wstrCopy.IsNull());
  CWString wstrEmpty;
  wstrEmpty += CWString();
  EXPECT_TRUE(wstrEmpty.IsNull());
}

TEST_F(StringTest, SmartStringsShareOneImmutableText) {
  CSmartString sstrNull;
  EXPECT_STREQ(sstrNull.c_str(), "");
  CSmartString sstr("shared");
  CSmartString sstrCopy = sstr;
  // Equal addresses and not just equal texts: copying shares the block instead of duplicating it.
  EXPECT_EQ(sstr.c_str(), sstrCopy.c_str());
  // Self-assignment must not give up the text before taking it again.
  sstrCopy = sstrCopy;
  EXPECT_STREQ(sstrCopy.c_str(), "shared");
  {
    CSmartString sstrOther("other");
    // sstrOther is gone after this block, but its text must live on as long as sstrCopy refers to
    // it. The earlier text stays with sstr.
    sstrCopy = sstrOther;
  }
  EXPECT_STREQ(sstrCopy.c_str(), "other");
  EXPECT_STREQ(sstr.c_str(), "shared");
  sstr = CSmartString();
  EXPECT_STREQ(static_cast<const char*>(sstr), "");
}

TEST_F(StringTest, ComparisonAndSearchFunctions) {
  EXPECT_EQ(strLen(nullptr), 0);
  EXPECT_EQ(strLen("abc"), 3);
  // The functions without S ignore letter case, and those ending in S respect it.
  EXPECT_EQ(strCompare("abc", "ABC"), 0);
  EXPECT_LT(strCompare("abc", "abd"), 0);
  EXPECT_GT(strCompare("b", "A"), 0);
  // A null pointer counts as an empty string in these functions.
  EXPECT_EQ(strCompare(nullptr, ""), 0);
  EXPECT_NE(strCompareS("abc", "ABC"), 0);
  EXPECT_EQ(strCompareS("abc", "abc"), 0);
  // The first byte, C3, is 195 and "z" is 122. As signed characters the first would be negative
  // and the order would turn around.
  EXPECT_GT(strCompareS("\xC3\xA9", "z"), 0);  // bytes compare unsigned
  EXPECT_LT(strCompareS(nullptr, "a"), 0);
  EXPECT_TRUE(strHasHead("Data/Locales", "data/"));
  EXPECT_FALSE(strHasHeadS("Data/Locales", "data/"));
  // An empty head fits every text, and in the same way an empty search text is found at index 0
  // further down.
  EXPECT_TRUE(strHasHeadS("Data", ""));
  EXPECT_FALSE(strHasHeadS("Da", "Data"));
  EXPECT_EQ(strFindSubstr("Hello World", "WORLD"), 6);
  EXPECT_EQ(strFindSubstrS("Hello World", "WORLD"), -1);
  EXPECT_EQ(strFindSubstrS("Hello World", "o"), 4);
  EXPECT_EQ(strFindSubstr("abc", ""), 0);
  EXPECT_EQ(strFindSubstr(nullptr, "a"), -1);
  // The search fails at index 0 on the second "a" and must start again from index 1, not after the
  // characters already compared.
  EXPECT_EQ(strFindSubstr("aab", "AB"), 1);
}

TEST_F(StringTest, WildcardMatching) {
  struct Case {
    const char* str;
    const char* strPattern;
    // The expected result of strMatches; bCase below is that of strMatchesS. They differ only in
    // the rows where the letter case differs.
    bool bCaseFree;
    bool bCase;
  };
  const Case acases[] = {
      {"", "", true, true},
      {"", "*", true, true},
      {"", "?", false, false},
      {"abc", "abc", true, true},
      {"abc", "ABC", true, false},
      {"abc", "a*", true, true},
      {"abc", "*c", true, true},
      {"abc", "*b*", true, true},
      {"abc", "a?c", true, true},
      {"abc", "a??c", false, false},
      {"abc", "ab", false, false},  // the whole text must match
      {"abc", "*", true, true},
      {"abc", "**c", true, true},
      {"a*c", "a*c", true, true},
      {"Textures/Wall.tex", "*.TEX", true, false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*c", false, false},
      {"mississippi", "m*iss*ppi", true, true},
      {"mississippi", "m*iss*ppx", false, false},
  };
  for (const Case& c : acases) {
    EXPECT_EQ(strMatches(c.str, c.strPattern) != 0, c.bCaseFree) << c.str << " ~ " << c.strPattern;
    EXPECT_EQ(strMatchesS(c.str, c.strPattern) != 0, c.bCase) << c.str << " ~ " << c.strPattern;
  }
  EXPECT_TRUE(strMatches(nullptr, "*"));
  EXPECT_TRUE(strMatches("", nullptr));
}

TEST_F(StringTest, EditingFunctions) {
  CString str = "one two one";
  EXPECT_TRUE(strReplaceSubstrS(str, "one", "1"));
  EXPECT_STREQ(str.c_str(), "1 two one");  // the first occurrence only
  EXPECT_FALSE(strReplaceSubstrS(str, "ONE", "1"));
  EXPECT_TRUE(strReplaceSubstr(str, "ONE", "1"));
  EXPECT_STREQ(str.c_str(), "1 two 1");
  // An empty search text replaces nothing and gives false, unlike strFindSubstr, which finds it at
  // 0.
  EXPECT_FALSE(strReplaceSubstr(str, "", "x"));
  // The replacement is the string's own text, so it must be taken as it was before the change: "1
  // " + "1 two 1" + " 1".
  EXPECT_TRUE(strReplaceSubstr(str, "two", str.c_str()));
  EXPECT_STREQ(str.c_str(), "1 1 two 1 1");

  str = "abc";
  strDeleteChar(str, 1);
  EXPECT_STREQ(str.c_str(), "ac");
  // The text is "ac", so 2 is the position of the terminator. Deleting there or at a negative
  // position does nothing.
  strDeleteChar(str, 2);
  strDeleteChar(str, -1);
  EXPECT_STREQ(str.c_str(), "ac");

  str = "Content/World.wld";
  EXPECT_FALSE(strRemoveHead(str, "content/"));
  EXPECT_TRUE(strRemoveHead(str, "Content/"));
  EXPECT_STREQ(str.c_str(), "World.wld");
  EXPECT_FALSE(strRemoveTail(str, ".WLD"));
  // A tail longer than the text must be refused before any position is worked out, as that would
  // lie before the start.
  EXPECT_FALSE(strRemoveTail(str, "a longer tail than the text"));
  EXPECT_TRUE(strRemoveTail(str, ".wld"));
  EXPECT_STREQ(str.c_str(), "World");
  // This form takes a number of characters. 0 and negative numbers change nothing, and more than
  // the length empties the string.
  strRemoveTail(str, 2);
  EXPECT_STREQ(str.c_str(), "Wor");
  strRemoveTail(str, 0);
  strRemoveTail(str, -5);
  EXPECT_STREQ(str.c_str(), "Wor");
  strRemoveTail(str, 10);
  EXPECT_STREQ(str.c_str(), "");

  EXPECT_STREQ(strGetTail("abcdef", 2).c_str(), "ef");
  EXPECT_STREQ(strGetTail("abcdef", 10).c_str(), "abcdef");
  EXPECT_STREQ(strGetTail("abcdef", -1).c_str(), "");

  struct Sub {
    INDEX iFirst, ct;
    const char* strResult;
  };
  // The range is cut to the text on both sides. {-2, 3} covers -2 to 0, and only index 0 exists,
  // so the result is "a"; {-2, 1} ends before the text and gives "". The largest count simply
  // means the rest.
  const Sub asubs[] = {{0, 3, "abc"}, {2, 2, "cd"}, {4, 10, "ef"},
                       {6, 1, ""},    {9, 1, ""},   {-2, 3, "a"},
                       {-2, 1, ""},   {1, -1, ""},  {0, 0x7FFFFFFF, "abcdef"}};
  for (const Sub& s : asubs) {
    EXPECT_STREQ(strGetSubstr("abcdef", s.iFirst, s.ct).c_str(), s.strResult) << s.iFirst << "," << s.ct;
  }

  str = "first\r\nsecond\nthird";
  // The line is returned without its line ending and taken off the source together with it, so
  // repeated calls walk through the text. The last line needs no line feed.
  EXPECT_STREQ(strExtractFirstLine(str).c_str(), "first");
  EXPECT_STREQ(str.c_str(), "second\nthird");
  EXPECT_STREQ(strExtractFirstLine(str).c_str(), "second");
  EXPECT_STREQ(strExtractFirstLine(str).c_str(), "third");
  EXPECT_STREQ(str.c_str(), "");
  // A lone line feed is one empty line. It is used up, so a loop that runs until the source is
  // empty comes to an end.
  str = "\n";
  EXPECT_STREQ(strExtractFirstLine(str).c_str(), "");
  EXPECT_STREQ(str.c_str(), "");

  CString strHead, strTail;
  // The character at the position goes to the tail, so the "=" stays in front of the value. A
  // position past the end puts everything into the head.
  strSplit("key=value", 3, strHead, strTail);
  EXPECT_STREQ(strHead.c_str(), "key");
  EXPECT_STREQ(strTail.c_str(), "=value");
  strSplit("abc", 10, strHead, strTail);
  EXPECT_STREQ(strHead.c_str(), "abc");
  EXPECT_STREQ(strTail.c_str(), "");
  strHead = "head tail";
  // Both parts have to be taken from the source before the head is assigned, or the tail would be
  // cut from a text that is already shortened.
  strSplit(strHead, 4, strHead, strTail);  // the source is one of the outputs
  EXPECT_STREQ(strHead.c_str(), "head");
  EXPECT_STREQ(strTail.c_str(), " tail");

  str = " \t padded \t";
  strTrimSpaces(str);
  EXPECT_STREQ(str.c_str(), "padded");
  str = "\t \t";
  strTrimSpaces(str);
  EXPECT_STREQ(str.c_str(), "");
  str = "\nkept\n";  // only blanks and tabs go
  strTrimSpaces(str);
  EXPECT_STREQ(str.c_str(), "\nkept\n");
  CString strNull;
  strTrimSpaces(strNull);
  EXPECT_TRUE(strNull.IsNull());

  str = "mixed Case 123 \xC3\xA9";
  strToUpper(str);
  // Only the plain letters change. The two bytes of the accented character are left as they are,
  // so the UTF-8 text stays valid.
  EXPECT_STREQ(str.c_str(), "MIXED CASE 123 \xC3\xA9");
}

TEST_F(StringTest, PathFunctions) {
  struct Case {
    const char* strPath;
    const char* strName;
    const char* strExt;
    const char* strNoExt;
    const char* strDir;
  };
  // Both kinds of slash separate folders. The extension starts at the last dot after the last
  // separator, so "Dir.d/File" has none and "a.b.c" has ".c". The folder keeps its separator and
  // the extension its dot, so in each row folder, name and extension joined give the path again.
  const Case acases[] = {
      {"Bin/Game.scm", "Game", ".scm", "Bin/Game", "Bin/"},
      {"Temp/Sounds/a.wav", "a", ".wav", "Temp/Sounds/a", "Temp/Sounds/"},
      {"Save.sav", "Save", ".sav", "Save", ""},
      {"NoExt", "NoExt", "", "NoExt", ""},
      {"Dir.d/File", "File", "", "Dir.d/File", "Dir.d/"},
      {"Win\\Path\\x.tex", "x", ".tex", "Win\\Path\\x", "Win\\Path\\"},
      {"Mixed/Path\\y.z", "y", ".z", "Mixed/Path\\y", "Mixed/Path\\"},
      {"a.b.c", "a.b", ".c", "a.b", ""},
      {"Folder/", "", "", "Folder/", "Folder/"},
      {"", "", "", "", ""},
  };
  for (const Case& c : acases) {
    EXPECT_STREQ(strFileName(c.strPath).c_str(), c.strName) << c.strPath;
    EXPECT_STREQ(strFileExt(c.strPath).c_str(), c.strExt) << c.strPath;
    EXPECT_STREQ(strNoFileExt(c.strPath).c_str(), c.strNoExt) << c.strPath;
    EXPECT_STREQ(strFileDir(c.strPath).c_str(), c.strDir) << c.strPath;
  }
  EXPECT_STREQ(strFileName(nullptr).c_str(), "");
}

TEST_F(StringTest, NumbersAndVersionsAsText) {
  EXPECT_STREQ(strFromIndex(0).c_str(), "0");
  // The smallest value has no positive counterpart in 32 bits, so a conversion that negates first
  // would fail here.
  EXPECT_STREQ(strFromIndex(INT32_MIN).c_str(), "-2147483648");
  EXPECT_STREQ(strFromFloat(1.0f).c_str(), "1");
  // Both float values are exact in binary and print without trailing zeros or a needless decimal
  // point.
  EXPECT_STREQ(strFromFloat(-0.125f).c_str(), "-0.125");
  CVersion ver = {1, 22, 333, 4};
  EXPECT_STREQ(verVersionToString(ver).c_str(), "1.22.333.4");
}
