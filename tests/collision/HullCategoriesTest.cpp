// Tests of the hull category table (defaults, one-way pair entries, copies, lookups that add
// nothing) and of the mechanism part-pair bits, including the refused part indices.
#include <gtest/gtest.h>

#include <string>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "collision/HullCategories.h"

using namespace DrovaneEngine;

namespace {

// Checks the two bookkeeping structures that filter collisions: a global table of flags between
// hull categories, and a packed array with one bit per pair of mechanism parts. The category tests
// fill the table through the setters, then read it through cldComputePairFlags, which leaves its
// two answers in globals, or directly from the arrays. Since that table outlives a test, the
// fixture clears it on both sides of each one, and the indices expected below count from an empty
// table. The part tests need no fixture, as each passes its own byte array.
class CldCategoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cldClearCategories();
    m_idA = strConvertStringToID("CldTestA");
    m_idB = strConvertStringToID("CldTestB");
    m_idC = strConvertStringToID("CldTestC");
  }
  void TearDown() override { cldClearCategories(); }
  IDENT m_idA, m_idB, m_idC;
};

TEST_F(CldCategoryTest, DefaultFlagsKeepTheFirstDefinition) {
  cldSetHullCategoryDefaultFlags(m_idA, HCF_NOTIFY);
  cldSetHullCategoryDefaultFlags(m_idA, HCF_IGNORE);
  EXPECT_EQ(cld_aulCategoryDefaultFlags[cldGetCategoryIndex(m_idA)], ULONG(HCF_NOTIFY | HCF_REGISTERED));
}

TEST_F(CldCategoryTest, PairEntriesOverrideTheDefaultInTheirOwnDirectionOnly) {
  cldSetHullCategoryDefaultFlags(m_idA, HCF_NOTIFY);
  cldSetHullCategoryDefaultFlags(m_idB, HCF_PASS);
  cldSetHullCategoryPairFlags(m_idA, m_idB, HCF_IGNORE);
  // The first answer is a's flags towards b, the second b's towards a. For (A, B) the entry gives
  // IGNORE, while B has no entry for A and falls back to its default, PASS.
  struct {
    IDENT a, b;
    ULONG ulFirst, ulSecond;
  } aCases[] = {
      {m_idA, m_idB, HCF_IGNORE | HCF_REGISTERED, HCF_PASS | HCF_REGISTERED},
      {m_idB, m_idA, HCF_PASS | HCF_REGISTERED, HCF_IGNORE | HCF_REGISTERED},
      {m_idA, m_idA, HCF_NOTIFY | HCF_REGISTERED, HCF_NOTIFY | HCF_REGISTERED},
      {m_idA, m_idC, HCF_NOTIFY | HCF_REGISTERED, 0},  // C was never registered: collide
      {_st_idInvalid, _st_idInvalid, 0, 0},
  };
  const INDEX ctBefore = cld_aiCategories.Count();
  for (const auto& c : aCases) {
    cldComputePairFlags(c.a, c.b);
    EXPECT_EQ(cld_ulPairFlagsFirst, c.ulFirst);
    EXPECT_EQ(cld_ulPairFlagsSecond, c.ulSecond);
  }
  EXPECT_EQ(cld_aiCategories.Count(), ctBefore);  // lookups add nothing
  cldSetHullCategoryPairFlags(m_idA, m_idB, HCF_NOTIFY);  // later calls overwrite
  cldComputePairFlags(m_idA, m_idB);
  EXPECT_EQ(cld_ulPairFlagsFirst, ULONG(HCF_NOTIFY | HCF_REGISTERED));
}

TEST_F(CldCategoryTest, GrowingTheTableKeepsEveryEntry) {
  cldSetHullCategoryPairFlags(m_idA, m_idB, HCF_PASS);
  cldSetHullCategoryPairFlags(m_idB, m_idA, HCF_NOTIFY);
  // Asking for the index of an unknown category adds it, so the count goes from 2 to 42. Entries
  // sit at row * count + column, so B's entry for A has to move from 1 * 2 + 0 = 2 to 1 * 42 + 0 =
  // 42.
  for (INDEX i = 0; i < 40; i++) {
    cldGetCategoryIndex(strConvertStringToID(("CldGrow" + std::to_string(i)).c_str()));
  }
  cldComputePairFlags(m_idA, m_idB);
  EXPECT_EQ(cld_ulPairFlagsFirst, ULONG(HCF_PASS | HCF_REGISTERED));
  EXPECT_EQ(cld_ulPairFlagsSecond, ULONG(HCF_NOTIFY | HCF_REGISTERED));
  EXPECT_EQ(cldGetCategoryIndex(m_idA), 0);
  EXPECT_EQ(cldGetCategoryIndex(m_idB), 1);
}

TEST_F(CldCategoryTest, CopyingFillsOnlyZeroEntriesAndAlwaysTheDefault) {
  cldSetHullCategoryDefaultFlags(m_idA, HCF_NOTIFY);
  cldSetHullCategoryDefaultFlags(m_idC, HCF_PASS);
  cldSetHullCategoryPairFlags(m_idA, m_idB, HCF_IGNORE);  // row of the source
  cldSetHullCategoryPairFlags(m_idB, m_idA, HCF_NOTIFY);  // column of the source
  cldSetHullCategoryPairFlags(m_idC, m_idB, HCF_PASS);    // the target's own entry stays
  cldCopyCategory(m_idA, m_idC);
  // Indices follow the order of first use above: A is 0, C is 1 and B is 2. With three categories,
  // C's entry for B is at 1 * 3 + 2 = 5 and B's entry for C at 2 * 3 + 1 = 7.
  const INDEX iA = cldGetCategoryIndex(m_idA), iB = cldGetCategoryIndex(m_idB), iC = cldGetCategoryIndex(m_idC);
  const INDEX n = cld_aiCategories.Count();
  EXPECT_EQ(cld_aulCategoryDefaultFlags[iC], cld_aulCategoryDefaultFlags[iA]);
  EXPECT_EQ(cld_aulCategoryPairFlags[iC * n + iB], ULONG(HCF_PASS | HCF_REGISTERED));
  EXPECT_EQ(cld_aulCategoryPairFlags[iB * n + iC], ULONG(HCF_NOTIFY | HCF_REGISTERED));
}

TEST_F(CldCategoryTest, PairFlagsFollowCategoriesAddedChangedAndClearedBetweenPairs) {
  // The same pair asked again after each change of the table: nothing stale is answered.
  cldComputePairFlags(m_idA, m_idB);
  EXPECT_EQ(cld_ulPairFlagsFirst, 0u);
  EXPECT_EQ(cld_ulPairFlagsSecond, 0u);
  cldSetHullCategoryDefaultFlags(m_idA, HCF_NOTIFY);  // A added; B still missing
  cldComputePairFlags(m_idA, m_idB);
  EXPECT_EQ(cld_ulPairFlagsFirst, ULONG(HCF_NOTIFY | HCF_REGISTERED));
  EXPECT_EQ(cld_ulPairFlagsSecond, 0u);
  cldSetHullCategoryDefaultFlags(m_idB, HCF_PASS);  // B added
  cldComputePairFlags(m_idA, m_idB);
  EXPECT_EQ(cld_ulPairFlagsSecond, ULONG(HCF_PASS | HCF_REGISTERED));
  cldSetHullCategoryPairFlags(m_idB, m_idA, HCF_IGNORE | HCF_REGISTERED);
  cldComputePairFlags(m_idA, m_idB);
  EXPECT_EQ(cld_ulPairFlagsSecond, ULONG(HCF_IGNORE | HCF_REGISTERED));
  cldClearCategories();
  // An index for A remembered from before the clear would now find C's PASS flags instead of
  // nothing.
  cldSetHullCategoryDefaultFlags(m_idC, HCF_PASS);  // C takes the index A had
  cldComputePairFlags(m_idA, m_idB);
  EXPECT_EQ(cld_ulPairFlagsFirst, 0u);
  EXPECT_EQ(cld_ulPairFlagsSecond, 0u);
}

TEST(CldPartFlagTest, PairsOfPartsUseOneBitEach) {
  CStaticStackArray<UBYTE> aub;
  aub.Push(4);
  for (INDEX i = 0; i < 4; i++) aub[i] = 0;
  // With the larger part as hi, the bit is hi * (hi - 1) / 2 + lo. Parts 2 and 5 give 10 + 2 = 12,
  // which is byte 1, mask 0x10; 7 and 6 give 27, the last pair among eight parts, so four bytes
  // are enough.
  struct {
    SLONG a, b;
    INDEX iByte;
    UBYTE ubMask;
  } aCases[] = {{0, 1, 0, 0x01}, {1, 0, 0, 0x01}, {2, 5, 1, 0x10}, {5, 2, 1, 0x10}, {7, 6, 3, 0x08}};
  for (const auto& c : aCases) {
    EXPECT_FALSE(_cldIsFlagSet(aub, c.a, c.b));
    _cldSetPartFlag(aub, c.a, c.b);
    EXPECT_EQ(aub[c.iByte], c.ubMask) << c.a << "," << c.b;
    EXPECT_TRUE(_cldIsFlagSet(aub, c.b, c.a));
    _cldRemovePartFlag(aub, c.b, c.a);
    EXPECT_EQ(aub[c.iByte], 0);
  }
}

TEST(CldPartFlagTest, NoPartEqualPartsAndPairsPastTheTableAreRefused) {
  CStaticStackArray<UBYTE> aub;
  aub.Push(1);  // pairs up to (4, 3), bit 7 ... only the first byte
  // With every bit set, a refused pair that was looked up anyway inside this byte would read as
  // TRUE.
  aub[0] = 0xFF;
  corResetGuardBreaches();
  struct {
    // Parts 5 and 4 would need bit 14, past the single byte. For the largest indices the product
    // hi * (hi - 1) itself no longer fits in 32 bits.
    SLONG a, b;
  } aCases[] = {{-1, 0}, {0, -1}, {-1, -1}, {1, 1}, {2, 2}, {5, 4}, {100000, 3}, {0x7fffffff, 0x7ffffffe}};
  for (const auto& c : aCases) {
    EXPECT_FALSE(_cldIsFlagSet(aub, c.a, c.b)) << c.a << "," << c.b;
    _cldRemovePartFlag(aub, c.a, c.b);
    _cldSetPartFlag(aub, c.a, c.b);
  }
  EXPECT_EQ(aub[0], 0xFF);  // (1, 1) would have aliased the pair (2, 0)
  EXPECT_EQ(aub.Count(), 1);
  EXPECT_GT(corGetGuardBreachCount(), 0);
  corResetGuardBreaches();
}

}  // namespace
