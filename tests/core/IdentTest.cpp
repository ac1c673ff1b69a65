// Interned identifiers and the pool of shared texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/Reset.h"

using namespace DrovaneEngine;

namespace {

// Checks that each distinct text maps to one stable IDENT and, separately, to one shared pointer
// from the literal pool. Tests intern texts, then convert the values back and compare them with
// the source. The identifier table is shared, and values are expected to rise by one per new text,
// so a test that compares values needs names nobody interned before; the helper for unique names
// supplies them. Both reset calls bracket a test, but the checks never assume that the table is
// empty afterwards.
class IdentTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

// Texts no other test interns, so the values they get are new.
std::string Unique(const char* strTag, INDEX i) {
  // The tag keeps the tests apart and the index keeps the names apart: ("Order", 7) gives
  // "IdentTest.Order.7". Reusing a tag in another test could make its values old ones and break
  // the checks for consecutive values.
  return std::string("IdentTest.") + strTag + "." + std::to_string(i);
}

}  // namespace

TEST_F(IdentTest, NullAndEmptyAreInvalid) {
  EXPECT_EQ(strConvertStringToID(nullptr), _st_idInvalid);
  EXPECT_EQ(strConvertStringToID(""), _st_idInvalid);
  EXPECT_FALSE(_st_idInvalid.IsValid());
  EXPECT_EQ(_st_idInvalid.id_ulValue, 0u);
  EXPECT_STREQ(strConvertIDToString(_st_idInvalid), "");
  EXPECT_STREQ(strConvertIDToString(IDENT(0xFFFFFFF0u)), "");  // never handed out
}

TEST_F(IdentTest, SameTextSameValueCaseSensitive) {
  IDENT id1 = strConvertStringToID("IdentTest.Name");
  // The temporary string puts the same characters at another address, so equal values prove a
  // comparison by text and not by pointer.
  IDENT id2 = strConvertStringToID(std::string("IdentTest.Name").c_str());
  IDENT id3 = strConvertStringToID("identtest.name");
  EXPECT_TRUE(id1.IsValid());
  EXPECT_EQ(id1, id2);
  EXPECT_NE(id1, id3);
  EXPECT_STREQ(strConvertIDToString(id1), "IdentTest.Name");
  EXPECT_STREQ(strConvertIDToString(id3), "identtest.name");
  // The text stays at one address for the life of the process.
  EXPECT_EQ(strConvertIDToString(id1), strConvertIDToString(id2));
}

TEST_F(IdentTest, ValuesFollowCreationOrder) {
  IDENT idPrev = strConvertStringToID(Unique("Order", 0).c_str());
  for (INDEX i = 1; i < 3000; i++) {  // crosses several storage chunks
    IDENT id = strConvertStringToID(Unique("Order", i).c_str());
    // This holds only while nothing else interns between two rounds: one extra new text would make
    // the step 2.
    ASSERT_EQ(id.id_ulValue, idPrev.id_ulValue + 1) << i;
    ASSERT_TRUE(idPrev < id);
    idPrev = id;
  }
  // The second pass interns the same names again and must get the old values, whose texts still
  // read back after all the later insertions.
  for (INDEX i = 0; i < 3000; i++) {
    IDENT id = strConvertStringToID(Unique("Order", i).c_str());
    ASSERT_EQ(strConvertIDToString(id), Unique("Order", i)) << i;
  }
}

TEST_F(IdentTest, LiteralPoolGivesOnePointerPerText) {
  std::string strText = "IdentTest.Literal";
  const char* str1 = strAddLiteralToStringTable(strText.c_str());
  const char* str2 = strAddLiteralToStringTable("IdentTest.Literal");
  EXPECT_EQ(str1, str2);
  EXPECT_NE(str1, strText.c_str());
  EXPECT_STREQ(str1, "IdentTest.Literal");
  strText[0] = 'X';  // the pool holds its own copy
  EXPECT_STREQ(str1, "IdentTest.Literal");
  EXPECT_NE(strAddLiteralToStringTable("IdentTest.literal"), str1);
  EXPECT_STREQ(strAddLiteralToStringTable(nullptr), "");
  EXPECT_EQ(strAddLiteralToStringTable(""), strAddLiteralToStringTable(""));
  // The pool does not take identifier values.
  IDENT idBefore = strConvertStringToID(Unique("Pool", 0).c_str());
  // If this call took an identifier value, idAfter would be idBefore + 2 instead of + 1.
  strAddLiteralToStringTable("IdentTest.PoolOnly");
  IDENT idAfter = strConvertStringToID(Unique("Pool", 1).c_str());
  EXPECT_EQ(idAfter.id_ulValue, idBefore.id_ulValue + 1);
}

TEST_F(IdentTest, ThreadsAgreeOnValuesAndTexts) {
  constexpr INDEX CT_THREADS = 8;
  constexpr INDEX CT_NAMES = 2000;
  // Each thread writes only its own row, and the rows have their full size before the threads
  // start, so no lock is needed. The rows are compared after the joins.
  std::vector<std::vector<ULONG>> aaulValues(CT_THREADS, std::vector<ULONG>(CT_NAMES));
  std::vector<std::vector<const char*>> aapchLiterals(CT_THREADS, std::vector<const char*>(CT_NAMES));
  std::vector<INDEX> actBadTexts(CT_THREADS, 0);
  std::vector<std::thread> athreads;
  for (INDEX iThread = 0; iThread < CT_THREADS; iThread++) {
    athreads.emplace_back([&, iThread]() {
      for (INDEX j = 0; j < CT_NAMES; j++) {
        // Every thread walks the names in its own order.
        const INDEX i = (j * 7 + iThread * 311) % CT_NAMES;
        // The step 7 shares no factor with 2000, so j * 7 visits each index once per thread. The
        // offset of 311 per thread makes the threads meet new names in different orders.
        const std::string strName = Unique("Threads", i);
        IDENT id = strConvertStringToID(strName.c_str());
        aaulValues[size_t(iThread)][size_t(i)] = id.id_ulValue;
        if (strName != strConvertIDToString(id)) actBadTexts[size_t(iThread)]++;
        aapchLiterals[size_t(iThread)][size_t(i)] = strAddLiteralToStringTable(strName.c_str());
      }
    });
  }
  for (std::thread& th : athreads) th.join();
  for (INDEX iThread = 0; iThread < CT_THREADS; iThread++) {
    EXPECT_EQ(actBadTexts[size_t(iThread)], 0);
    EXPECT_EQ(aaulValues[size_t(iThread)], aaulValues[0]);
    // This compares addresses, not characters: the threads must have received the same pooled
    // copy.
    EXPECT_EQ(aapchLiterals[size_t(iThread)], aapchLiterals[0]);
  }
  // The values are distinct and dense: CT_NAMES new identifiers were made.
  std::vector<ULONG> aulSorted = aaulValues[0];
  std::sort(aulSorted.begin(), aulSorted.end());
  // 2000 values spanning exactly 1999, with no duplicates found below, leave no gap in the range.
  EXPECT_EQ(aulSorted.back() - aulSorted.front(), ULONG(CT_NAMES - 1));
  EXPECT_EQ(std::unique(aulSorted.begin(), aulSorted.end()), aulSorted.end());
}

TEST_F(IdentTest, DumpPrintsEveryIdentifierAndTheCount) {
  IDENT id = strConvertStringToID("IdentTest.Dumped");
  conBeginCapture();
  dbgDumpIDENTs();
  CStringArray astrLines = conEndCapture();
  ASSERT_GE(astrLines.Count(), 2);
  const std::string strExpected = std::to_string(id.id_ulValue) + ": IdentTest.Dumped";
  INDEX ctFound = 0;
  for (INDEX i = 0; i < astrLines.Count(); i++) {
    if (strExpected == astrLines[i].c_str()) ctFound++;
  }
  EXPECT_EQ(ctFound, 1);
  EXPECT_STREQ(astrLines[0].c_str(), ("1: " + std::string(strConvertIDToString(IDENT(1)))).c_str());
  // The last line gives the count, which is also the highest value.
  CString strLast = astrLines[astrLines.Count() - 1];
  INDEX ctIdents = 0;
  EXPECT_GT(strScanF(strLast, "%1 identifiers.", &ctIdents), 0) << strLast.c_str();
  // The dump has one line per identifier plus the closing count line.
  EXPECT_EQ(ctIdents + 1, astrLines.Count());
  EXPECT_GE(ULONG(ctIdents), id.id_ulValue);
}
