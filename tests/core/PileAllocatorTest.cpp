// Tests of CPileAllocator: alignment, LIFO release, reuse of the first block, big requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Memory.h"
#include "Core/Reset.h"

using namespace DrovaneEngine;

namespace {

class PileAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

bool IsAligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

TEST_F(PileAllocatorTest, AllocationsAreAlignedDistinctAndDoNotOverlap) {
  CPileAllocator pa;
  const size_t aSizes[] = {0, 1, 7, 15, 16, 17, 100, 4095, 33};
  std::vector<std::pair<UBYTE*, size_t>> aAllocs;
  for (size_t size : aSizes) {
    UBYTE* pub = static_cast<UBYTE*>(pa.Allocate(size));
    ASSERT_NE(pub, nullptr);
    EXPECT_TRUE(IsAligned16(pub)) << size;
    memset(pub, int(size & 0xFF), size);
    aAllocs.emplace_back(pub, size);
  }
  for (size_t i = 0; i < aAllocs.size(); i++) {
    for (size_t j = i + 1; j < aAllocs.size(); j++) {
      const uintptr_t a = reinterpret_cast<uintptr_t>(aAllocs[i].first);
      const uintptr_t b = reinterpret_cast<uintptr_t>(aAllocs[j].first);
      const size_t sizeA = aAllocs[i].second == 0 ? 1 : aAllocs[i].second;
      const size_t sizeB = aAllocs[j].second == 0 ? 1 : aAllocs[j].second;
      EXPECT_TRUE(a + sizeA <= b || b + sizeB <= a) << i << " overlaps " << j;
    }
  }
  // Each block still holds what was written into it.
  for (const auto& [pub, size] : aAllocs) {
    for (size_t k = 0; k < size; k++) {
      ASSERT_EQ(pub[k], UBYTE(size & 0xFF));
    }
  }
  EXPECT_TRUE(pa.CheckConsistency());
}

TEST_F(PileAllocatorTest, NewMemoryIsFilledInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the fill is for builds without NDEBUG";
#else
  CPileAllocator pa;
  UBYTE* pub = static_cast<UBYTE*>(pa.Allocate(64));
  memset(pub, 0, 64);
  pa.FreeLast();
  pub = static_cast<UBYTE*>(pa.Allocate(64));  // the same memory again
  for (INDEX i = 0; i < 64; i++) {
    ASSERT_EQ(pub[i], 0xCD) << i;
  }
#endif
}

TEST_F(PileAllocatorTest, FreeLastReleasesInReverseOrder) {
  CPileAllocator pa;
  void* pA = pa.Allocate(32);
  void* pB = pa.Allocate(32);
  pa.FreeLast();
  void* pC = pa.Allocate(32);
  EXPECT_EQ(pC, pB);  // B's room came back
  pa.FreeLast();
  pa.FreeLast();
  EXPECT_EQ(pa.Allocate(48), pA);
  pa.FreeLast();
  pa.FreeLast();  // nothing left: no effect
  EXPECT_EQ(pa.Allocate(16), pA);
  EXPECT_TRUE(pa.CheckConsistency());
}

TEST_F(PileAllocatorTest, FreeLastAcrossBlocksReusesTheSpareBlocks) {
  CPileAllocator pa(256);
  std::vector<void*> ap;
  for (INDEX i = 0; i < 40; i++) {
    ap.push_back(pa.Allocate(48));  // five per block
    ASSERT_TRUE(pa.CheckConsistency()) << i;
  }
  for (INDEX i = 0; i < 40; i++) {
    pa.FreeLast();
    ASSERT_TRUE(pa.CheckConsistency()) << i;
  }
  // The same pattern again lands on the same addresses without new blocks.
  const SQUAD ctBefore = memGetAllocationCount();
  for (INDEX i = 0; i < 40; i++) {
    EXPECT_EQ(pa.Allocate(48), ap[i]) << i;
  }
  EXPECT_EQ(memGetAllocationCount(), ctBefore);
}

TEST_F(PileAllocatorTest, FreeAllKeepsTheFirstBlockForReuse) {
  CPileAllocator pa;
  void* pFirst = pa.Allocate(100);
  for (INDEX i = 0; i < 2000; i++) {
    pa.Allocate(100);  // well beyond one block of 64 KiB
  }
  pa.FreeAll();
  EXPECT_TRUE(pa.CheckConsistency());
  // A frame that fits the first block allocates nothing from the heap.
  const SQUAD ctBefore = memGetAllocationCount();
  for (INDEX iFrame = 0; iFrame < 10; iFrame++) {
    EXPECT_EQ(pa.Allocate(100), pFirst);
    for (INDEX i = 0; i < 300; i++) {
      pa.Allocate(100);
    }
    pa.FreeAll();
  }
  EXPECT_EQ(memGetAllocationCount(), ctBefore);
}

TEST_F(PileAllocatorTest, BigRequestsGetABlockOfTheirOwn) {
  CPileAllocator pa(1024);
  void* pSmall1 = pa.Allocate(64);
  UBYTE* pubBig = static_cast<UBYTE*>(pa.Allocate(10000));
  ASSERT_TRUE(IsAligned16(pubBig));
  memset(pubBig, 0x5A, 10000);
  void* pSmall2 = pa.Allocate(64);
  EXPECT_TRUE(IsAligned16(pSmall2));
  EXPECT_TRUE(pa.CheckConsistency());
  EXPECT_TRUE(memCheckMemory());
  pa.FreeLast();
  pa.FreeLast();  // the big block goes
  EXPECT_TRUE(pa.CheckConsistency());
  // Allocation continues in the first block, right after the first small one.
  EXPECT_EQ(static_cast<UBYTE*>(pa.Allocate(64)), static_cast<UBYTE*>(pSmall1) + 64);
  // A big request as the very first one becomes the first block, and FreeAll keeps it.
  CPileAllocator paBigFirst(256);
  void* pBigFirst = paBigFirst.Allocate(5000);
  paBigFirst.Allocate(16);
  paBigFirst.FreeAll();
  EXPECT_EQ(paBigFirst.Allocate(16), pBigFirst);
  EXPECT_TRUE(paBigFirst.CheckConsistency());
}

}  // namespace
