// Tests of CHashTable: set-up, head insertion, move-to-front, slot recycling, growth, copies,
// bad arguments, and a randomised comparison with std::unordered_map.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Reset.h"
#include "startup/HashTable.h"

using namespace DrovaneEngine;

namespace {

// Keeps bucket numbers readable in the tests: with 10 buckets, key 23 lands in bucket 3.
ULONG IdentityHash(ULONG ul) { return ul; }
// Rotates right by 3 bits, so key 8 hashes to 1. No bits are lost, so distinct keys keep distinct
// hashes.
ULONG RotateHash(ULONG ul) { return (ul >> 3) | (ul << 29); }
// Makes all keys collide in both bucket and stored hash, which leaves the key comparison as the
// only way to tell them apart.
ULONG ConstantHash(ULONG) { return 0x12345u; }
ULONG HandleHash(ULONG ul) { return hvGetHash(ul); }

// A user's array: value i stands for the key aulKeys[i]. The key hash and the value hash come
// from the same function of the key, as every user of the table does it.
struct CKeyedArray {
  // The table itself stores only the index and the hash, so this array must keep a value's key in
  // place for as long as the value is in a table.
  std::vector<ULONG> aulKeys;
  ULONG (*pfnHash)(ULONG) = IdentityHash;
  // Counts the calls of CompareKey, so a test can prove that a lookup skipped entries without
  // comparing their keys.
  INDEX ctCompares = 0;
};

ULONG GetValueHash(void* pvContext, INDEX iValue) {
  CKeyedArray& ka = *static_cast<CKeyedArray*>(pvContext);
  // at() throws on an index outside the array, so a wrong value index handed over by the table
  // fails the test instead of reading stray memory.
  return ka.pfnHash(ka.aulKeys.at(size_t(iValue)));
}
ULONG GetKeyHash(void* pvContext, ULONG ulKey) {
  return static_cast<CKeyedArray*>(pvContext)->pfnHash(ulKey);
}
BOOL CompareKey(void* pvContext, ULONG ulKey, INDEX iValue) {
  CKeyedArray& ka = *static_cast<CKeyedArray*>(pvContext);
  ka.ctCompares++;
  return ka.aulKeys.at(size_t(iValue)) == ulKey;
}

// The table keeps the address of ka as its context, so ka must outlive its use by the table. Keys
// are read through that address at each call, not copied here.
void Bind(CHashTable& ht, CKeyedArray& ka) { ht.SetFunctions(&GetValueHash, &GetKeyHash, &CompareKey, &ka); }

// The slot indexes of a bucket's chain, head first (empty for an empty bucket).
std::vector<INDEX> ChainSlots(const CHashTable& ht, INDEX iBucket) {
  std::vector<INDEX> ai;
  // A head slot always exists, so emptiness is marked in its link. HTE_EMPTY means that the bucket
  // holds nothing, HTE_END that an entry is the last of its chain.
  if (ht.ht_aeSlots[iBucket].hte_iNext == HTE_EMPTY) {
    return ai;
  }
  for (INDEX i = iBucket; i != HTE_END; i = ht.ht_aeSlots[i].hte_iNext) {
    ai.push_back(i);
    // A chain can't have more entries than the table has slots. A longer one must have come back
    // to a slot already visited, and the break keeps the test from hanging.
    if (ai.size() > size_t(ht.ht_aeSlots.Count())) {
      // ADD_FAILURE is used because the ASSERT macros need a function that returns void.
      ADD_FAILURE() << "chain of bucket " << iBucket << " loops";
      break;
    }
  }
  return ai;
}
// The values of a bucket's chain, head first.
std::vector<INDEX> ChainValues(const CHashTable& ht, INDEX iBucket) {
  std::vector<INDEX> ai;
  for (INDEX iSlot : ChainSlots(ht, iBucket)) {
    ai.push_back(ht.ht_aeSlots[iSlot].hte_iValue);
  }
  return ai;
}

// Checks every invariant of the table's layout against the user's hash function.
void ExpectConsistent(const CHashTable& ht, CKeyedArray& ka) {
  const INDEX ctSlots = ht.ht_aeSlots.Count();
  // A failed ASSERT leaves only this helper. The calling test carries on with its next statement.
  ASSERT_GE(ctSlots, ht.ht_ctBuckets);
  // Counts the references to each slot, from chains and from the free stack together, so that lost
  // and doubly used slots both show up.
  std::vector<int> aiUses(size_t(ctSlots), 0);
  INDEX ctOnChains = 0;
  for (INDEX iBucket = 0; iBucket < ht.ht_ctBuckets; iBucket++) {
    const std::vector<INDEX> aiSlots = ChainSlots(ht, iBucket);
    for (size_t j = 0; j < aiSlots.size(); j++) {
      const INDEX iSlot = aiSlots[j];
      ASSERT_GE(iSlot, 0);
      ASSERT_LT(iSlot, ctSlots);
      if (j == 0) {
        // Slots 0 to ht_ctBuckets - 1 are the bucket heads, each at its bucket's own index.
        // Overflow slots begin at ht_ctBuckets, and only they may appear further down a chain.
        EXPECT_EQ(iSlot, iBucket);
      } else {
        EXPECT_GE(iSlot, ht.ht_ctBuckets) << "a chain runs through another bucket's head";
      }
      const CHashTableEntry& hte = ht.ht_aeSlots[iSlot];
      EXPECT_NE(hte.hte_iNext, HTE_EMPTY);
      EXPECT_EQ(INDEX(hte.hte_ulHash % ULONG(ht.ht_ctBuckets)), iBucket);
      // A lookup uses the stored hash to skip entries, so a stale hash left behind when an entry
      // is moved between slots would make its key impossible to find.
      EXPECT_EQ(hte.hte_ulHash, GetValueHash(&ka, hte.hte_iValue));
      aiUses[size_t(iSlot)]++;
      ctOnChains++;
    }
  }
  for (INDEX k = 0; k < ht.ht_aiFreeSlots.Count(); k++) {
    const INDEX iSlot = ht.ht_aiFreeSlots[k];
    // A head belongs to its bucket for good. If its index got onto the free stack, another
    // bucket's entry could be written over it.
    ASSERT_GE(iSlot, ht.ht_ctBuckets);
    ASSERT_LT(iSlot, ctSlots);
    aiUses[size_t(iSlot)]++;
  }
  for (INDEX iSlot = ht.ht_ctBuckets; iSlot < ctSlots; iSlot++) {
    // Each overflow slot is either on one chain or on the free stack. A count of 0 means that the
    // slot is lost, and 2 that two owners share it.
    EXPECT_EQ(aiUses[size_t(iSlot)], 1) << "overflow slot " << iSlot;
  }
  EXPECT_EQ(ctOnChains, ht.ht_ctEntries);
}

class HashTableTest : public ::testing::Test {
 protected:
  // Resetting before and after each test makes the guard breach counts below start from zero,
  // whatever ran earlier.
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }

  // Value i gets key aulKeys[i].
  void SetKeys(std::vector<ULONG> aulKeys) { ka.aulKeys = std::move(aulKeys); }

  // Declared before ht because members are destroyed in reverse order: the table goes first, while
  // the context it points to still exists.
  CKeyedArray ka;
  CHashTable ht;
};

TEST_F(HashTableTest, ConstructsEmptyWithStepSixteen) {
  EXPECT_EQ(ht.ht_ctBuckets, 0);
  EXPECT_EQ(ht.ht_ctEntries, 0);
  EXPECT_EQ(ht.ht_aeSlots.Count(), 0);
  // Nothing is allocated until the table is set up. The step of 16 is replaced then as well.
  EXPECT_EQ(ht.ht_aeSlots.GetAllocatedCount(), 0);
  EXPECT_EQ(ht.ht_aeSlots.sa_ctAllocationStep, 16);
  EXPECT_EQ(ht.ht_aiFreeSlots.Count(), 0);
  EXPECT_EQ(ht.ht_aiFreeSlots.sa_ctAllocationStep, 16);
  const CHashTableEntry hte;
  EXPECT_EQ(hte.hte_iNext, -2);
  EXPECT_EQ(hte.hte_iValue, 0);
  EXPECT_EQ(hte.hte_ulHash, 0u);
}

TEST_F(HashTableTest, SetAllocationParametersSizesBucketsAndSteps) {
  struct Case {
    // Each argument is first raised to at least 1. The allocation is then buckets * first and the
    // step buckets * growth: 100, 3, 2 gives 300 slots and a step of 200.
    INDEX ctBuckets, ctFirst, ctGrowth;
    INDEX ctExpectBuckets, ctExpectAllocated, ctExpectStep;
  };
  const Case acases[] = {
      {500, 10, 10, 500, 5000, 5000},  // the network client's handle maps
      {0, 0, 0, 1, 1, 1},
      {-7, -3, -1, 1, 1, 1},
      {100, 3, 2, 100, 300, 200},
      {1000, 10, 10, 1000, 10000, 10000},
      {64, 16, 1, 64, 1024, 64},
      {5, 0, 4, 5, 5, 20},
  };
  for (const Case& c : acases) {
    SCOPED_TRACE(std::to_string(c.ctBuckets) + "," + std::to_string(c.ctFirst) + "," +
                 std::to_string(c.ctGrowth));
    CHashTable htCase;
    htCase.SetAllocationParameters(c.ctBuckets, c.ctFirst, c.ctGrowth);
    EXPECT_EQ(htCase.ht_ctBuckets, c.ctExpectBuckets);
    EXPECT_EQ(htCase.ht_ctEntries, 0);
    // Only the heads are in use after set-up. The rest of the allocation waits for overflow
    // entries, so Count and the allocated count differ.
    EXPECT_EQ(htCase.ht_aeSlots.Count(), c.ctExpectBuckets);
    EXPECT_EQ(htCase.ht_aeSlots.GetAllocatedCount(), c.ctExpectAllocated);
    EXPECT_EQ(htCase.ht_aeSlots.sa_ctAllocationStep, c.ctExpectStep);
    for (INDEX i = 0; i < htCase.ht_ctBuckets; i++) {
      EXPECT_EQ(htCase.ht_aeSlots[i].hte_iNext, HTE_EMPTY);
      EXPECT_EQ(htCase.ht_aeSlots[i].hte_iValue, 0);
      EXPECT_EQ(htCase.ht_aeSlots[i].hte_ulHash, 0u);
    }
  }
  // Raising zero or negative arguments to 1 is normal behaviour and is not reported as a breach.
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(HashTableTest, EmptyBucketTakesHeadAndSecondValueTakesOverflowSlot) {
  SetKeys({3, 13, 23, 4});
  Bind(ht, ka);
  ht.SetAllocationParameters(10, 2, 2);

  ht.Add(0);  // key 3 -> bucket 3
  EXPECT_EQ(ht.ht_ctEntries, 1);
  EXPECT_EQ(ht.ht_aeSlots.Count(), 10);
  EXPECT_EQ(ht.ht_aeSlots[3].hte_iNext, HTE_END);
  EXPECT_EQ(ht.ht_aeSlots[3].hte_iValue, 0);
  EXPECT_EQ(ht.ht_aeSlots[3].hte_ulHash, 3u);

  ht.Add(1);  // key 13 -> bucket 3 again: the old head moves to slot 10
  EXPECT_EQ(ht.ht_ctEntries, 2);
  // The first overflow slot is the one right after the ten heads, index 10, so the count becomes
  // 11.
  EXPECT_EQ(ht.ht_aeSlots.Count(), 11);
  EXPECT_EQ(ChainSlots(ht, 3), (std::vector<INDEX>{3, 10}));
  EXPECT_EQ(ChainValues(ht, 3), (std::vector<INDEX>{1, 0}));
  EXPECT_EQ(ht.ht_aeSlots[3].hte_ulHash, 13u);
  EXPECT_EQ(ht.ht_aeSlots[10].hte_ulHash, 3u);

  ht.Add(2);  // key 23: newest first, the older entries keep their order behind it
  // The new entry takes head slot 3, the former head's content moves to the new slot 11, and slot
  // 11 links on to slot 10. Entries further back are not touched.
  EXPECT_EQ(ChainSlots(ht, 3), (std::vector<INDEX>{3, 11, 10}));
  EXPECT_EQ(ChainValues(ht, 3), (std::vector<INDEX>{2, 1, 0}));

  ht.Add(3);  // key 4: its own empty bucket
  EXPECT_EQ(ChainSlots(ht, 4), (std::vector<INDEX>{4}));
  EXPECT_EQ(ht.ht_aeSlots.Count(), 12);

  // The newer value is the first one seen: finding it changes nothing.
  ka.ctCompares = 0;
  INDEX iFound = -1;
  EXPECT_TRUE(ht.Find(23, iFound));
  EXPECT_EQ(iFound, 2);
  EXPECT_EQ(ka.ctCompares, 1);
  EXPECT_EQ(ChainValues(ht, 3), (std::vector<INDEX>{2, 1, 0}));
  ExpectConsistent(ht, ka);
}

TEST_F(HashTableTest, FindMovesTheMatchToTheFront) {
  // Five values in bucket 0 of 4 buckets; added 0..4, so the chain reads 4 3 2 1 0.
  struct Case {
    // Position 0 is the head. The chain holds values 4 to 0 in falling order, so position p
    // belongs to value 4 - p.
    INDEX iPosition;              // position of the looked-up value in the chain
    std::vector<INDEX> aiValues;  // chain afterwards
    std::vector<INDEX> aiSlots;   // slot indexes of the chain afterwards
  };
  // Before: slots 0, 7, 6, 5, 4 hold values 4, 3, 2, 1, 0.
  const Case acases[] = {
      {0, {4, 3, 2, 1, 0}, {0, 7, 6, 5, 4}}, {1, {3, 4, 2, 1, 0}, {0, 7, 6, 5, 4}},
      {2, {2, 4, 3, 1, 0}, {0, 6, 7, 5, 4}},  // found, former head, former second, ...
      {3, {1, 4, 3, 2, 0}, {0, 5, 7, 6, 4}}, {4, {0, 4, 3, 2, 1}, {0, 4, 7, 6, 5}},
  };
  for (const Case& c : acases) {
    SCOPED_TRACE(c.iPosition);
    CKeyedArray kaCase;
    // Multiples of 4, so with 4 buckets the five keys all share bucket 0.
    kaCase.aulKeys = {0, 4, 8, 12, 16};
    CHashTable htCase;
    Bind(htCase, kaCase);
    htCase.SetAllocationParameters(4, 4, 1);
    for (INDEX i = 0; i < 5; i++) {
      htCase.Add(i);
    }
    ASSERT_EQ(ChainValues(htCase, 0), (std::vector<INDEX>{4, 3, 2, 1, 0}));
    ASSERT_EQ(ChainSlots(htCase, 0), (std::vector<INDEX>{0, 7, 6, 5, 4}));

    const INDEX iWanted = 4 - c.iPosition;
    INDEX iFound = -1;
    EXPECT_TRUE(htCase.Find(kaCase.aulKeys[size_t(iWanted)], iFound));
    EXPECT_EQ(iFound, iWanted);
    EXPECT_EQ(ChainValues(htCase, 0), c.aiValues);
    // The head slot can't move, so contents are swapped and links changed. For position 2, value 2
    // goes from slot 6 to slot 0, the old head value 4 goes into slot 6, and slot 6 is linked in
    // directly behind the head: 0, 6, 7, 5, 4. For position 1 the swap alone is enough and the
    // slot order stays.
    EXPECT_EQ(ChainSlots(htCase, 0), c.aiSlots);
    EXPECT_EQ(htCase.ht_ctEntries, 5);
    ExpectConsistent(htCase, kaCase);
  }
}

TEST_F(HashTableTest, FindOfAbsentKeyLeavesValueAndChainUntouched) {
  SetKeys({1, 6, 11});
  Bind(ht, ka);
  ht.SetAllocationParameters(5, 2, 1);
  for (INDEX i = 0; i < 3; i++) {
    ht.Add(i);
  }
  const std::vector<INDEX> aiBefore = ChainValues(ht, 1);
  // An arbitrary marker: a failed lookup must leave the caller's variable as it was, so callers
  // have to test the return value.
  INDEX iValue = 77;
  EXPECT_FALSE(ht.Find(16, iValue));  // same bucket, no such key
  EXPECT_FALSE(ht.Find(2, iValue));   // empty bucket
  EXPECT_EQ(iValue, 77);
  // Only a hit reorders a chain. The miss with key 16 walked the whole of bucket 1 and left its
  // order alone.
  EXPECT_EQ(ChainValues(ht, 1), aiBefore);
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(HashTableTest, EqualHashesAreToldApartByTheComparison) {
  SetKeys({100, 200, 300, 400});
  ka.pfnHash = ConstantHash;
  Bind(ht, ka);
  ht.SetAllocationParameters(8, 1, 1);
  for (INDEX i = 0; i < 4; i++) {
    ht.Add(i);
  }
  // The constant hash is 74565, which leaves 5 when divided by 8, so the four entries sit in
  // bucket 5.
  const INDEX iBucket = INDEX(ConstantHash(0) % 8);
  EXPECT_EQ(ChainValues(ht, iBucket).size(), 4u);
  // The order mixes entries from the front, middle and back of the chain. The second 1 looks up a
  // value that is already at the head.
  for (INDEX i : {2, 0, 3, 1, 1}) {
    INDEX iFound = -1;
    EXPECT_TRUE(ht.Find(ka.aulKeys[size_t(i)], iFound));
    EXPECT_EQ(iFound, i);
    EXPECT_EQ(ht.ht_aeSlots[iBucket].hte_iValue, i);
  }
  INDEX iFound = -1;
  // Key 500 has the same hash as the stored keys, so each of the four entries is compared and
  // rejected.
  EXPECT_FALSE(ht.Find(500, iFound));
  ExpectConsistent(ht, ka);
}

TEST_F(HashTableTest, StoredHashSkipsComparisonsWithOtherHashes) {
  // Keys 2, 12, 22, 32 all land in bucket 2 of 10 with different hashes.
  SetKeys({2, 12, 22, 32});
  Bind(ht, ka);
  ht.SetAllocationParameters(10, 1, 1);
  for (INDEX i = 0; i < 4; i++) {
    ht.Add(i);
  }
  ka.ctCompares = 0;
  INDEX iFound = -1;
  EXPECT_TRUE(ht.Find(2, iFound));  // the last of the chain
  EXPECT_EQ(iFound, 0);
  // Value 0 is behind three entries of the same bucket whose hashes are 12, 22 and 32. They are
  // passed over by hash, so only the match itself is compared.
  EXPECT_EQ(ka.ctCompares, 1);
  EXPECT_FALSE(ht.Find(42, iFound));  // no hash matches: no comparison at all
  EXPECT_EQ(ka.ctCompares, 1);
}

TEST_F(HashTableTest, BucketIsTheUnsignedRemainder) {
  SetKeys({0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu});
  Bind(ht, ka);
  ht.SetAllocationParameters(7, 1, 1);
  for (INDEX i = 0; i < 3; i++) {
    ht.Add(i);
  }
  // With signed arithmetic the first key would be -1 and its remainder -1, an index before the
  // first slot. The first two keys have the top bit set to catch that.
  EXPECT_EQ(ChainValues(ht, INDEX(0xFFFFFFFFu % 7u)), (std::vector<INDEX>{0}));  // 3
  EXPECT_EQ(ChainValues(ht, INDEX(0x80000000u % 7u)), (std::vector<INDEX>{1}));  // 2
  EXPECT_EQ(ChainValues(ht, INDEX(0x7FFFFFFFu % 7u)), (std::vector<INDEX>{2}));  // 1
  for (INDEX i = 0; i < 3; i++) {
    INDEX iFound = -1;
    EXPECT_TRUE(ht.Find(ka.aulKeys[size_t(i)], iFound));
    EXPECT_EQ(iFound, i);
  }
  ExpectConsistent(ht, ka);
}

TEST_F(HashTableTest, RemovingHeadOfTwoEntryChainPullsSecondUpAndRecyclesItsSlot) {
  // Bucket 1 of 4 gets keys 1 and 5; bucket 2 gets keys 2 and 6.
  SetKeys({1, 5, 2, 6, 3});
  Bind(ht, ka);
  ht.SetAllocationParameters(4, 4, 1);
  ht.Add(0);
  ht.Add(1);  // slot 4 takes value 0
  ASSERT_EQ(ChainSlots(ht, 1), (std::vector<INDEX>{1, 4}));
  ASSERT_EQ(ChainValues(ht, 1), (std::vector<INDEX>{1, 0}));

  ht.Remove(1);  // the head
  EXPECT_EQ(ht.ht_ctEntries, 1);
  EXPECT_EQ(ChainSlots(ht, 1), (std::vector<INDEX>{1}));
  EXPECT_EQ(ht.ht_aeSlots[1].hte_iNext, HTE_END);
  // Value 0 was in overflow slot 4. Since a chain must start in its bucket's head slot, its
  // content is copied into slot 1 and slot 4 is the one set free.
  EXPECT_EQ(ht.ht_aeSlots[1].hte_iValue, 0);
  EXPECT_EQ(ht.ht_aeSlots[1].hte_ulHash, 1u);
  ASSERT_EQ(ht.ht_aiFreeSlots.Count(), 1);
  EXPECT_EQ(ht.ht_aiFreeSlots[0], 4);
  ExpectConsistent(ht, ka);

  // An addition to an empty bucket uses its head and leaves the free slot alone.
  ht.Add(2);
  EXPECT_EQ(ht.ht_aiFreeSlots.Count(), 1);
  // The next addition that needs an overflow slot, in any bucket, reuses it.
  ht.Add(3);
  EXPECT_EQ(ht.ht_aiFreeSlots.Count(), 0);
  // Freed slots stay in the array and are only listed for reuse, so the count remains 5: four
  // heads and the recycled slot.
  EXPECT_EQ(ht.ht_aeSlots.Count(), 5);
  EXPECT_EQ(ChainSlots(ht, 2), (std::vector<INDEX>{2, 4}));
  EXPECT_EQ(ChainValues(ht, 2), (std::vector<INDEX>{3, 2}));
  ExpectConsistent(ht, ka);
}

TEST_F(HashTableTest, RemoveUnlinksEachPositionOfAChain) {
  // Chain of bucket 0 (3 buckets): values 3 2 1 0 in slots 0, 5, 4, 3.
  struct Case {
    // Value index to remove, not a chain position. iFreed is the slot expected on the free stack
    // afterwards.
    INDEX iRemoved;
    std::vector<INDEX> aiValues;
    std::vector<INDEX> aiSlots;
    INDEX iFreed;
  };
  // Removing value 3 or value 2 frees the same slot 5. For the head, value 2 moves from slot 5
  // into slot 0; in the other case slot 5 itself held the removed value.
  const Case acases[] = {
      {3, {2, 1, 0}, {0, 4, 3}, 5},  // head: the second's content moves up
      {2, {3, 1, 0}, {0, 4, 3}, 5},
      {1, {3, 2, 0}, {0, 5, 3}, 4},
      {0, {3, 2, 1}, {0, 5, 4}, 3},  // tail
  };
  for (const Case& c : acases) {
    SCOPED_TRACE(c.iRemoved);
    CKeyedArray kaCase;
    // Multiples of 3, so with 3 buckets the four values form one chain in bucket 0.
    kaCase.aulKeys = {0, 3, 6, 9};
    CHashTable htCase;
    Bind(htCase, kaCase);
    htCase.SetAllocationParameters(3, 3, 1);
    for (INDEX i = 0; i < 4; i++) {
      htCase.Add(i);
    }
    ASSERT_EQ(ChainSlots(htCase, 0), (std::vector<INDEX>{0, 5, 4, 3}));
    htCase.Remove(c.iRemoved);
    EXPECT_EQ(ChainValues(htCase, 0), c.aiValues);
    EXPECT_EQ(ChainSlots(htCase, 0), c.aiSlots);
    ASSERT_EQ(htCase.ht_aiFreeSlots.Count(), 1);
    EXPECT_EQ(htCase.ht_aiFreeSlots[0], c.iFreed);
    EXPECT_EQ(htCase.ht_ctEntries, 3);
    INDEX iFound = -1;
    EXPECT_FALSE(htCase.Find(kaCase.aulKeys[size_t(c.iRemoved)], iFound));
    ExpectConsistent(htCase, kaCase);
  }
}

TEST_F(HashTableTest, RemovingTheOnlyEntryEmptiesTheHead) {
  SetKeys({2});
  Bind(ht, ka);
  ht.SetAllocationParameters(4, 1, 1);
  ht.Add(0);
  ht.Remove(0);
  EXPECT_EQ(ht.ht_ctEntries, 0);
  EXPECT_EQ(ht.ht_aeSlots[2].hte_iNext, HTE_EMPTY);
  // The emptied head is only marked as empty. It must not go onto the free stack, which holds
  // overflow slots alone.
  EXPECT_EQ(ht.ht_aiFreeSlots.Count(), 0);
  INDEX iFound = -1;
  EXPECT_FALSE(ht.Find(2, iFound));
  ht.Add(0);  // the head is reused
  EXPECT_EQ(ChainSlots(ht, 2), (std::vector<INDEX>{2}));
  EXPECT_EQ(ht.ht_aeSlots.Count(), 4);
}

TEST_F(HashTableTest, RemovingAnAbsentValueChangesNothing) {
  SetKeys({1, 5, 9, 2});
  Bind(ht, ka);
  ht.SetAllocationParameters(4, 2, 1);
  ht.Add(0);
  ht.Add(1);
  const CHashTable htBefore = ht;
  // Key 9 falls into bucket 1 like keys 1 and 5, so the whole chain is walked without a match.
  ht.Remove(2);  // same bucket, not stored
  ht.Remove(3);  // empty bucket
  EXPECT_EQ(ht.ht_ctEntries, 2);
  EXPECT_EQ(ChainValues(ht, 1), (std::vector<INDEX>{1, 0}));
  EXPECT_EQ(ht.ht_aiFreeSlots.Count(), 0);
  EXPECT_EQ(ht.ht_aeSlots.Count(), htBefore.ht_aeSlots.Count());
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(HashTableTest, FreedSlotsAreReusedLastFreedFirst) {
  // One bucket: every value after the first takes an overflow slot.
  SetKeys({0, 1, 2, 3, 4, 5, 6, 7});
  Bind(ht, ka);
  // Eight slots are allocated at once, so none of the additions below makes the array grow and
  // slot numbers follow from reuse alone.
  ht.SetAllocationParameters(1, 8, 8);
  for (INDEX i = 0; i < 5; i++) {
    ht.Add(i);
  }
  // Chain 4 3 2 1 0 in slots 0 4 3 2 1.
  ASSERT_EQ(ChainSlots(ht, 0), (std::vector<INDEX>{0, 4, 3, 2, 1}));
  ht.Remove(1);  // slot 2
  ht.Remove(3);  // slot 4
  ht.Remove(0);  // slot 1
  ASSERT_EQ(ht.ht_aiFreeSlots.Count(), 3);
  EXPECT_EQ(ht.ht_aiFreeSlots[0], 2);
  EXPECT_EQ(ht.ht_aiFreeSlots[1], 4);
  EXPECT_EQ(ht.ht_aiFreeSlots[2], 1);
  ExpectConsistent(ht, ka);

  // Each addition moves the head's content into the recycled slot it takes.
  const INDEX aiExpectSlots[] = {1, 4, 2};
  for (INDEX k = 0; k < 3; k++) {
    ht.Add(5 + k);
    // The head's link names the slot that has just received the former head's content, so it shows
    // which free slot was taken: 1, 4, 2 is the reverse of the order of removal.
    EXPECT_EQ(ht.ht_aeSlots[0].hte_iNext, aiExpectSlots[k]);
  }
  EXPECT_EQ(ht.ht_aiFreeSlots.Count(), 0);
  EXPECT_EQ(ht.ht_aeSlots.Count(), 5);  // nothing appended
  EXPECT_EQ(ChainValues(ht, 0), (std::vector<INDEX>{7, 6, 5, 4, 2}));
  ht.Add(0);  // free stack empty: appended
  // The array held 5 slots, 0 to 4, so the appended one has index 5.
  EXPECT_EQ(ht.ht_aeSlots[0].hte_iNext, 5);
  ExpectConsistent(ht, ka);
}

TEST_F(HashTableTest, GrowthAddsOneStepAndKeepsEveryEntry) {
  struct Case {
    INDEX ctBuckets, ctFirst, ctGrowth, ctValues;
    // Begins with the allocation right after set-up. For 2, 2, 3 it is 4 slots, growing by a step
    // of 6 to 10, 16 and 22, which is enough for 17 entries.
    std::vector<INDEX> actAllocations;  // allocated slot counts seen, in order
  };
  const Case acases[] = {
      {0, 0, 0, 6, {1, 2, 3, 4, 5, 6}},  // one bucket, step 1: every overflow entry grows
      {2, 2, 3, 17, {4, 10, 16, 22}},
      {100, 3, 2, 450, {300, 500}},
      {4, 1, 1, 11, {4, 8, 12}},
  };
  for (const Case& c : acases) {
    SCOPED_TRACE(std::to_string(c.ctBuckets) + "," + std::to_string(c.ctFirst) + "," +
                 std::to_string(c.ctGrowth));
    CKeyedArray kaCase;
    for (INDEX i = 0; i < c.ctValues; i++) {
      // With these bucket counts, multiples of 7 fill each head before any bucket gets a second
      // entry. From then on each value needs one overflow slot, so slots used equal values added
      // and the growth points can be predicted.
      kaCase.aulKeys.push_back(ULONG(i) * 7u);
    }
    CHashTable htCase;
    Bind(htCase, kaCase);
    htCase.SetAllocationParameters(c.ctBuckets, c.ctFirst, c.ctGrowth);
    std::vector<INDEX> actSeen = {htCase.ht_aeSlots.GetAllocatedCount()};
    for (INDEX i = 0; i < c.ctValues; i++) {
      htCase.Add(i);
      if (htCase.ht_aeSlots.GetAllocatedCount() != actSeen.back()) {
        actSeen.push_back(htCase.ht_aeSlots.GetAllocatedCount());
      }
    }
    EXPECT_EQ(actSeen, c.actAllocations);
    EXPECT_EQ(htCase.ht_ctEntries, c.ctValues);
    // Links are slot indexes, not addresses, so the chains must still hold after the array has
    // been reallocated.
    for (INDEX i = 0; i < c.ctValues; i++) {
      INDEX iFound = -1;
      EXPECT_TRUE(htCase.Find(kaCase.aulKeys[size_t(i)], iFound));
      EXPECT_EQ(iFound, i);
    }
    ExpectConsistent(htCase, kaCase);
  }
}

TEST_F(HashTableTest, AddingAValueTwiceStoresItTwice) {
  SetKeys({3, 7});
  Bind(ht, ka);
  ht.SetAllocationParameters(4, 2, 1);
  ht.Add(0);
  ht.Add(0);
  ht.Add(1);
  EXPECT_EQ(ht.ht_ctEntries, 3);
  // Add does not look for duplicates, and both copies of value 0 count as entries. A user who
  // wants unique values must check before adding.
  EXPECT_EQ(ChainValues(ht, 3), (std::vector<INDEX>{1, 0, 0}));
  ht.Remove(0);  // the first copy
  // Remove unlinks one copy, the first it meets on the chain, so a value added twice has to be
  // removed twice.
  EXPECT_EQ(ChainValues(ht, 3), (std::vector<INDEX>{1, 0}));
  INDEX iFound = -1;
  EXPECT_TRUE(ht.Find(3, iFound));
  EXPECT_EQ(iFound, 0);
  ht.Remove(0);
  EXPECT_FALSE(ht.Find(3, iFound));
  EXPECT_EQ(ht.ht_ctEntries, 1);
  ExpectConsistent(ht, ka);
}

TEST_F(HashTableTest, ClearFreesEverythingAndKeepsTheFunctions) {
  SetKeys({1, 2, 3, 9});
  Bind(ht, ka);
  ht.SetAllocationParameters(8, 2, 2);
  for (INDEX i = 0; i < 4; i++) {
    ht.Add(i);
  }
  // Keys 1 and 9 share bucket 1, so this leaves an overflow slot on the free stack for Clear to
  // drop as well.
  ht.Remove(3);
  ASSERT_EQ(ht.ht_aiFreeSlots.Count(), 1);
  ht.Clear();
  EXPECT_EQ(ht.ht_ctBuckets, 0);
  EXPECT_EQ(ht.ht_ctEntries, 0);
  EXPECT_EQ(ht.ht_aeSlots.Count(), 0);
  EXPECT_EQ(ht.ht_aeSlots.GetAllocatedCount(), 0);
  EXPECT_EQ(ht.ht_aeSlots.sa_Array, nullptr);
  EXPECT_EQ(ht.ht_aiFreeSlots.Count(), 0);
  EXPECT_EQ(ht.ht_aiFreeSlots.sa_Array, nullptr);
  // The context survives, so the table can be set up and used again below without another call of
  // Bind.
  EXPECT_EQ(ht.ht_pvContext, &ka);

  ht.SetAllocationParameters(500, 10, 10);
  ht.Add(2);
  INDEX iFound = -1;
  EXPECT_TRUE(ht.Find(3, iFound));
  EXPECT_EQ(iFound, 2);
  EXPECT_FALSE(ht.Find(1, iFound));
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

TEST_F(HashTableTest, UseBeforeSetUpIsAGuardBreachWithNeutralResults) {
  SetKeys({1});
  Bind(ht, ka);
  conBeginCapture();
  ht.Add(0);
  INDEX iValue = 5;
  EXPECT_FALSE(ht.Find(1, iValue));
  EXPECT_EQ(iValue, 5);
  ht.Remove(0);
  // One breach for each of the three calls. Find returns false and leaves the value at 5, the same
  // answer as for an absent key.
  EXPECT_EQ(corGetGuardBreachCount(), 3);
  EXPECT_EQ(ht.ht_ctEntries, 0);
  EXPECT_EQ(ht.ht_aeSlots.Count(), 0);

  // The same after Clear.
  ht.SetAllocationParameters(4, 1, 1);
  ht.Add(0);
  ht.Clear();
  ht.Add(0);
  EXPECT_FALSE(ht.Find(1, iValue));
  ht.Remove(0);
  // The Add between set-up and Clear is valid and counts nothing. The three calls after Clear
  // bring the total from 3 to 6.
  EXPECT_EQ(corGetGuardBreachCount(), 6);
  EXPECT_EQ(ht.ht_ctEntries, 0);

  // And without the user's functions.
  CHashTable htBare;
  // The buckets exist here but no functions are bound. Both are needed before an entry can be
  // added, found or removed.
  htBare.SetAllocationParameters(4, 1, 1);
  htBare.Add(0);
  EXPECT_FALSE(htBare.Find(1, iValue));
  htBare.Remove(0);
  EXPECT_EQ(corGetGuardBreachCount(), 9);
  EXPECT_EQ(htBare.ht_ctEntries, 0);
  const CStringArray astr = conEndCapture();
  ASSERT_GT(astr.Count(), 0);
  EXPECT_NE(std::string(astr[0].c_str()).find("Guard breach in "), std::string::npos);
}

TEST_F(HashTableTest, SettingUpATableInUseStartsOver) {
  SetKeys({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Bind(ht, ka);
  ht.SetAllocationParameters(1, 4, 4);
  for (INDEX i = 0; i < 6; i++) {
    ht.Add(i);
  }
  ht.Remove(2);
  ht.Remove(4);  // overflow slots 1..5 on chains and the free stack
  ASSERT_EQ(ht.ht_aiFreeSlots.Count(), 2);

  // Setting up again drops the entries but keeps the bound functions, as the additions below rely
  // on them.
  ht.SetAllocationParameters(10, 2, 1);
  EXPECT_EQ(ht.ht_ctBuckets, 10);
  EXPECT_EQ(ht.ht_ctEntries, 0);
  EXPECT_EQ(ht.ht_aeSlots.Count(), 10);
  EXPECT_EQ(ht.ht_aeSlots.GetAllocatedCount(), 20);
  // The old free stack held slots 3 and 5. With 10 buckets these are now heads, so keeping them
  // would let overflow entries overwrite buckets.
  EXPECT_EQ(ht.ht_aiFreeSlots.Count(), 0);
  ExpectConsistent(ht, ka);
  // Ten values added twice make 20 entries, which fill the 20 allocated slots exactly: ten heads
  // and ten overflow slots.
  for (INDEX i = 0; i < 10; i++) {
    ht.Add(i);
    ht.Add(i);  // the second copy goes to an overflow slot behind the head
  }
  ExpectConsistent(ht, ka);
  for (INDEX i = 0; i < 10; i++) {
    INDEX iFound = -1;
    EXPECT_TRUE(ht.Find(ULONG(i), iFound));
    EXPECT_EQ(iFound, i);
  }
}

TEST_F(HashTableTest, CopiesAreIndependent) {
  SetKeys({1, 5, 9, 2, 6});
  Bind(ht, ka);
  ht.SetAllocationParameters(4, 2, 3);
  for (INDEX i = 0; i < 5; i++) {
    ht.Add(i);
  }
  ht.Remove(1);
  CHashTable htCopy(ht);
  EXPECT_EQ(htCopy.ht_ctBuckets, ht.ht_ctBuckets);
  EXPECT_EQ(htCopy.ht_ctEntries, ht.ht_ctEntries);
  ASSERT_EQ(htCopy.ht_aeSlots.Count(), ht.ht_aeSlots.Count());
  for (INDEX i = 0; i < ht.ht_aeSlots.Count(); i++) {
    EXPECT_EQ(htCopy.ht_aeSlots[i].hte_iNext, ht.ht_aeSlots[i].hte_iNext);
    EXPECT_EQ(htCopy.ht_aeSlots[i].hte_iValue, ht.ht_aeSlots[i].hte_iValue);
    EXPECT_EQ(htCopy.ht_aeSlots[i].hte_ulHash, ht.ht_aeSlots[i].hte_ulHash);
  }
  ASSERT_EQ(htCopy.ht_aiFreeSlots.Count(), 1);
  EXPECT_EQ(htCopy.ht_aiFreeSlots[0], ht.ht_aiFreeSlots[0]);
  // The growth step is copied too: 4 buckets * 3 = 12.
  EXPECT_EQ(htCopy.ht_aeSlots.sa_ctAllocationStep, 12);
  EXPECT_NE(htCopy.ht_aeSlots.sa_Array, ht.ht_aeSlots.sa_Array);

  // Changing the copy leaves the original as it was.
  INDEX iFound = -1;
  // Even a lookup changes the layout, so a shared slot array would show up as a changed order in
  // the original.
  EXPECT_TRUE(htCopy.Find(1, iFound));  // value 0 is last in bucket 1: moves to the front
  htCopy.Remove(3);
  EXPECT_EQ(ChainValues(ht, 1), (std::vector<INDEX>{2, 0}));
  EXPECT_EQ(ChainValues(htCopy, 1), (std::vector<INDEX>{0, 2}));
  EXPECT_EQ(ChainValues(ht, 2), (std::vector<INDEX>{4, 3}));
  EXPECT_EQ(ChainValues(htCopy, 2), (std::vector<INDEX>{4}));
  ExpectConsistent(ht, ka);
  ExpectConsistent(htCopy, ka);

  CHashTable htAssigned;
  htAssigned = htCopy;
  // Assigning a table to itself must not free the slots before they are copied. The checks below
  // find the contents unchanged.
  htAssigned = htAssigned;
  EXPECT_EQ(ChainValues(htAssigned, 1), (std::vector<INDEX>{0, 2}));
  EXPECT_EQ(htAssigned.ht_ctEntries, 3);
  ExpectConsistent(htAssigned, ka);
}

TEST_F(HashTableTest, OversizedArgumentsAreClampedWithAGuardBreach) {
  conBeginCapture();
  CHashTable htWide;
  htWide.SetAllocationParameters(0x7FFFFFFF, 1, 1);
  // An excessive bucket count is reduced to the limit and set-up still completes, so the table is
  // usable after the breach.
  EXPECT_EQ(htWide.ht_ctBuckets, CHashTable::HT_MAXBUCKETS);
  EXPECT_EQ(htWide.ht_aeSlots.Count(), CHashTable::HT_MAXBUCKETS);
  EXPECT_EQ(corGetGuardBreachCount(), 1);
  // Releases the very large slot array before the next table is allocated.
  htWide.Clear();

  CHashTable htSteep;
  htSteep.SetAllocationParameters(1000, 0x7FFFFFFF, 1 << 30);  // products far beyond 32 bits
  EXPECT_EQ(htSteep.ht_ctBuckets, 1000);
  EXPECT_EQ(htSteep.ht_aeSlots.GetAllocatedCount(), CHashTable::HT_MAXSTEP);
  EXPECT_EQ(htSteep.ht_aeSlots.sa_ctAllocationStep, CHashTable::HT_MAXSTEP);
  // The first allocation and the growth step are clamped separately, each with its own breach: 1 +
  // 2 = 3.
  EXPECT_EQ(corGetGuardBreachCount(), 3);
  conEndCapture();

  SetKeys({5, 1005});
  // The functions are bound after set-up here, the reverse of the other tests, and either order
  // works. Keys 5 and 1005 share bucket 5, so an overflow slot of the clamped table is used as
  // well.
  Bind(htSteep, ka);
  htSteep.Add(0);
  htSteep.Add(1);
  INDEX iFound = -1;
  EXPECT_TRUE(htSteep.Find(5, iFound));
  EXPECT_EQ(iFound, 0);
}

// Random adds, removals and lookups, checked against std::unordered_map from key to value.
TEST_F(HashTableTest, MatchesUnorderedMapUnderRandomOperations) {
  struct Case {
    const char* strName;
    ULONG (*pfnHash)(ULONG);
    INDEX ctBuckets, ctFirst, ctGrowth;
    INDEX ctKeys, ctOperations;
  };
  const Case acases[] = {
      {"handle hash", HandleHash, 500, 10, 10, 3000, 40000},
      {"rotated", RotateHash, 100, 3, 2, 2000, 30000},
      {"identity, few buckets", IdentityHash, 7, 1, 1, 500, 20000},
      {"one bucket", IdentityHash, 0, 0, 0, 200, 6000},
      {"all hashes equal", ConstantHash, 16, 1, 1, 150, 4000},
  };
  for (const Case& c : acases) {
    SCOPED_TRACE(c.strName);
    // A fixed seed makes a failing run repeatable. Adding the key count gives each case its own
    // sequence.
    std::mt19937 rng(12345u + ULONG(c.ctKeys));
    CKeyedArray kaCase;
    kaCase.pfnHash = c.pfnHash;
    // Distinct keys; small key ranges for some cases so that lookups of absent keys share
    // buckets and hashes with stored ones.
    while (kaCase.aulKeys.size() < size_t(c.ctKeys)) {
      const ULONG ulKey = (kaCase.aulKeys.size() % 2 == 0) ? rng() : rng() % ULONG(c.ctKeys * 4);
      // Keys must be distinct because the map holds one value per key. Two values with the same
      // key would make it unclear which of them Find should return.
      if (std::find(kaCase.aulKeys.begin(), kaCase.aulKeys.end(), ulKey) == kaCase.aulKeys.end()) {
        kaCase.aulKeys.push_back(ulKey);
      }
    }
    CHashTable htCase;
    Bind(htCase, kaCase);
    htCase.SetAllocationParameters(c.ctBuckets, c.ctFirst, c.ctGrowth);
    std::unordered_map<ULONG, INDEX> mapRef;
    std::uniform_int_distribution<INDEX> distValue(0, c.ctKeys - 1);
    for (INDEX iOp = 0; iOp < c.ctOperations; iOp++) {
      const INDEX iValue = distValue(rng);
      const ULONG ulKey = kaCase.aulKeys[size_t(iValue)];
      // Adding a stored value again would store a second copy in the table but not in the map, so
      // additions are skipped for stored keys.
      const bool bStored = mapRef.count(ulKey) != 0;
      // Of the eight kinds, 0 to 2 add, 3 and 4 remove, and 5 to 7 look up.
      const ULONG ulKind = rng() % 8;
      if (ulKind < 3) {
        if (!bStored) {
          htCase.Add(iValue);
          mapRef[ulKey] = iValue;
        }
      } else if (ulKind < 5) {
        // Removal runs without checking bStored, so removing absent values is exercised too.
        // Erasing a missing key from the map does nothing either.
        htCase.Remove(iValue);
        mapRef.erase(ulKey);
      } else {
        // A stored key, an absent one, or a key no value has.
        const ULONG ulProbe = (ulKind == 7) ? rng() % ULONG(c.ctKeys * 4) + 0x40000000u : ulKey;
        INDEX iFound = -1;
        const BOOL bFound = htCase.Find(ulProbe, iFound);
        // Even a probe of kind 7 may happen to equal a stored full-range key, so the map decides
        // what to expect instead of a fixed miss.
        const auto it = mapRef.find(ulProbe);
        ASSERT_EQ(bFound != 0, it != mapRef.end()) << "operation " << iOp;
        if (bFound) {
          ASSERT_EQ(iFound, it->second);
          // Uses the table's own bucket count, since the case that asks for 0 buckets gets 1 and a
          // remainder by 0 is undefined.
          const INDEX iBucket = INDEX(c.pfnHash(ulProbe) % ULONG(htCase.ht_ctBuckets));
          ASSERT_EQ(htCase.ht_aeSlots[iBucket].hte_iValue, iFound);  // moved to the front
        }
      }
      ASSERT_EQ(htCase.ht_ctEntries, INDEX(mapRef.size()));
      // The full check visits all slots and is too slow for each operation. The first one comes
      // after operation 0.
      if (iOp % 2000 == 0) {
        ExpectConsistent(htCase, kaCase);
      }
    }
    ExpectConsistent(htCase, kaCase);
    // The closing pass proves that no stored entry was lost, including those the random lookups
    // never asked for.
    for (const auto& [ulKey, iValue] : mapRef) {
      INDEX iFound = -1;
      ASSERT_TRUE(htCase.Find(ulKey, iFound));
      EXPECT_EQ(iFound, iValue);
    }
  }
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

}  // namespace
