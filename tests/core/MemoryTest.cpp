// Tests of the typed memory protocol, its statistics, raw buffers, figures and test switches.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Handles.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"

using namespace DrovaneEngine;

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override {
    conSetFatalErrorHook(nullptr);
    corResetForTests();
  }
};

// The protocol's single delete, in its documented order.
void DeleteSingle(void* p, CDataType* pdt) {
  memPreDeleteRC_internal(p, pdt);
  memDelete_internal(p);
  memPostDeleteRC_internal(pdt);
}
void DeleteArray(void* pBlock, void* pElements, CDataType* pdt) {
  memPreDeleteArrayRC_internal(pElements, pdt);
  memDeleteArray_internal(pBlock);
  memPostDeleteArrayRC_internal(pdt);
}

void ThrowOnFatal(const char* strMessage) { throw CSimpleException(strMessage); }

TEST_F(MemoryTest, SingleObjectStatisticsGoUpAndBackDown) {
  CDataType dt;
  void* p = memNewRC_internal(100, &dt);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dt.dt_ctObjects.load(), 1);
  EXPECT_EQ(dt.dt_ctArrays.load(), 0);
  EXPECT_GE(dt.dt_slApproxBytes.load(), 100);
  const SLONG slAgeAfterNew = dt.dt_slAge.load();
  EXPECT_EQ(slAgeAfterNew, mmtGetAllocationAge());

  DeleteSingle(p, &dt);
  EXPECT_EQ(dt.dt_ctObjects.load(), 0);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), 0);
  EXPECT_NE(dt.dt_slAge.load(), slAgeAfterNew);  // a change of the figures shows in the age
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

TEST_F(MemoryTest, ArrayStatisticsGoUpAndBackDownIncludingEmptyArrays) {
  CDataType dt;
  void* pa = memNewArrayRC_internal(10 * 24, 10, &dt);
  void* paEmpty = memNewArrayRC_internal(0, 0, &dt);
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(paEmpty, nullptr);  // count 0 still gives a valid block
  EXPECT_NE(pa, paEmpty);
  EXPECT_EQ(dt.dt_ctArrays.load(), 2);
  EXPECT_EQ(dt.dt_ctObjects.load(), 0);
  EXPECT_GE(dt.dt_slApproxBytes.load(), 240);

  DeleteArray(pa, pa, &dt);
  DeleteArray(paEmpty, paEmpty, &dt);
  EXPECT_EQ(dt.dt_ctArrays.load(), 0);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), 0);
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

TEST_F(MemoryTest, TypedBlocksAreZeroFilled) {
  // Dirty some memory of the same size first, so a reused block would show.
  for (INDEX i = 0; i < 8; i++) {
    void* p = memMAlloc(200);
    memset(p, 0xAB, 200);
    memFree(p);
  }
  UBYTE* pub = static_cast<UBYTE*>(memNewRC_internal(200, nullptr));
  UBYTE* pubArray = static_cast<UBYTE*>(memNewArrayRC_internal(200, 4, nullptr));
  for (INDEX i = 0; i < 200; i++) {
    ASSERT_EQ(pub[i], 0) << i;
    ASSERT_EQ(pubArray[i], 0) << i;
  }
  DeleteSingle(pub, nullptr);
  DeleteArray(pubArray, pubArray, nullptr);
}

TEST_F(MemoryTest, NullTypeCountsIntoTheUntypedBucket) {
  const CMemTypeStatistics mtsBefore = memGetUntypedStatistics();
  void* p = memNewRC_internal(64, nullptr);
  void* pa = memNewArrayRC_internal(64, 2, nullptr);
  const CMemTypeStatistics mtsDuring = memGetUntypedStatistics();
  EXPECT_EQ(mtsDuring.mts_ctObjects, mtsBefore.mts_ctObjects + 1);
  EXPECT_EQ(mtsDuring.mts_ctArrays, mtsBefore.mts_ctArrays + 1);
  EXPECT_GE(mtsDuring.mts_slApproxBytes, mtsBefore.mts_slApproxBytes + 128);
  DeleteSingle(p, nullptr);
  DeleteArray(pa, pa, nullptr);
  const CMemTypeStatistics mtsAfter = memGetUntypedStatistics();
  EXPECT_EQ(mtsAfter.mts_ctObjects, mtsBefore.mts_ctObjects);
  EXPECT_EQ(mtsAfter.mts_ctArrays, mtsBefore.mts_ctArrays);
  EXPECT_EQ(mtsAfter.mts_slApproxBytes, mtsBefore.mts_slApproxBytes);
}

TEST_F(MemoryTest, DeleteUnderAnotherTypeSaturatesAtZeroAndCountsMismatches) {
  // An object allocated before its type existed (null type) and deleted under its real type.
  CDataType dtReal;
  void* p = memNewRC_internal(48, nullptr);
  DeleteSingle(p, &dtReal);
  EXPECT_EQ(dtReal.dt_ctObjects.load(), 0);
  EXPECT_EQ(dtReal.dt_slApproxBytes.load(), 0);
  // Both the object count and the byte count would have gone below zero.
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 2);

  void* pa = memNewArrayRC_internal(48, 3, nullptr);
  DeleteArray(pa, pa, &dtReal);
  EXPECT_EQ(dtReal.dt_ctArrays.load(), 0);
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 4);

  // With live objects of the type around, only the undercount is clamped.
  void* pLive = memNewRC_internal(48, &dtReal);
  void* pStray = memNewRC_internal(48, nullptr);
  DeleteSingle(pStray, &dtReal);
  DeleteSingle(pLive, &dtReal);
  EXPECT_EQ(dtReal.dt_ctObjects.load(), 0);
  EXPECT_GE(dtReal.dt_slApproxBytes.load(), 0);

  corResetForTests();
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

TEST_F(MemoryTest, ArrayHeaderKeepsElementsAlignedAndHoldsTheCount) {
  struct alignas(16) CWide {
    DOUBLE d[2];
  };
  const INDEX ct = 7;
  UBYTE* pubBlock =
      static_cast<UBYTE*>(memNewArrayRC_internal(ct * SLONG(sizeof(CWide)) + MEM_ARRAY_HEADER, ct, nullptr));
  CWide* pElements = reinterpret_cast<CWide*>(pubBlock + MEM_ARRAY_HEADER);
  reinterpret_cast<INDEX*>(pElements)[-1] = ct;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pElements) % 16, 0u);
  EXPECT_EQ(memGetArrayCount(pElements), ct);
  for (INDEX i = 0; i < MEM_ARRAY_HEADER - 4; i++) {
    EXPECT_EQ(pubBlock[i], 0) << "header byte " << i;
  }
  DeleteArray(pubBlock, pElements, nullptr);
  EXPECT_EQ(memGetArrayCount(nullptr), 0);
}

TEST_F(MemoryTest, ScriptArraysCarryTheCountWordInTheSameHeader) {
  struct {
    SLONG slElementSize;
    INDEX ctCount;
  } aCases[] = {{4, 0}, {1, 1}, {12, 5}, {32, 100}};
  for (const auto& c : aCases) {
    UBYTE* pub = static_cast<UBYTE*>(memMAllocArray(c.slElementSize, c.ctCount));
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pub) % 16, 0u);
    EXPECT_EQ(memGetArrayCount(pub), c.ctCount);
    for (INDEX i = 0; i < c.slElementSize * c.ctCount; i++) {
      ASSERT_EQ(pub[i], 0);
    }
    for (INDEX i = 1; i <= MEM_ARRAY_HEADER - 4; i++) {
      EXPECT_EQ(pub[-4 - i], 0);
    }
    memFreeArray(pub);
  }
  EXPECT_EQ(memMAllocArray(-1, 3), nullptr);
  EXPECT_EQ(memMAllocArray(4, -3), nullptr);
  memFreeArray(nullptr);

  UBYTE* pubSingle = static_cast<UBYTE*>(memMAllocSingle(40));
  for (INDEX i = 0; i < 40; i++) {
    ASSERT_EQ(pubSingle[i], 0);
  }
  memFreeSingle(pubSingle);
}

TEST_F(MemoryTest, RawBuffersBehaveLikeMalloc) {
  void* p0a = memMAlloc(0);
  void* p0b = memMAlloc(0);
  ASSERT_NE(p0a, nullptr);
  ASSERT_NE(p0b, nullptr);
  EXPECT_NE(p0a, p0b);
  EXPECT_EQ(memMAlloc(-5), nullptr);

  char* pch = static_cast<char*>(memMAlloc(16));
  memcpy(pch, "0123456789abcdef", 16);
  EXPECT_GE(memSize(pch), 16);
  pch = static_cast<char*>(memReAlloc(pch, 100000));
  ASSERT_NE(pch, nullptr);
  EXPECT_EQ(memcmp(pch, "0123456789abcdef", 16), 0);
  EXPECT_GE(memSize(pch), 100000);
  pch = static_cast<char*>(memReAlloc(pch, 4));
  ASSERT_NE(pch, nullptr);
  EXPECT_EQ(memcmp(pch, "0123", 4), 0);
  EXPECT_EQ(memReAlloc(pch, -1), nullptr);  // refused; the block stays valid
  EXPECT_EQ(pch[0], '0');

  void* pNew = memReAlloc(nullptr, 10);
  EXPECT_NE(pNew, nullptr);
  EXPECT_EQ(memSize(nullptr), 0);

  // C-library blocks cross over both ways: pch grew past the small sizes into one and stayed
  // one when it shrank.
  free(pch);
  memFree(malloc(24));
  memFree(pNew);
  memFree(p0a);
  memFree(p0b);
  memFree(nullptr);
}

TEST_F(MemoryTest, FailSwitchFailsExactlyTheNthRawAllocation) {
  struct {
    SQUAD ctFailAt;
  } aCases[] = {{1}, {2}, {5}};
  for (const auto& c : aCases) {
    memSetFailAfter(c.ctFailAt);
    std::vector<void*> ap;
    for (SQUAD i = 1; i <= c.ctFailAt + 2; i++) {
      // Alternate the two raw paths: both count.
      void* p = (i % 2 == 0) ? memReAlloc(nullptr, 8) : memMAlloc(8);
      if (i == c.ctFailAt) {
        EXPECT_EQ(p, nullptr) << "allocation " << i << " of case " << c.ctFailAt;
      } else {
        EXPECT_NE(p, nullptr) << "allocation " << i << " of case " << c.ctFailAt;
        ap.push_back(p);
      }
    }
    for (void* p : ap) {
      memFree(p);
    }
  }
}

TEST_F(MemoryTest, FailedRawAllocationsAreCounted) {
  const SQUAD sqBefore = memGetFailedAllocationCount();
  void* p = memMAlloc(8);
  ASSERT_NE(p, nullptr);
  // A refused size is the caller's error, not a failed allocation.
  EXPECT_EQ(memMAlloc(-1), nullptr);
  EXPECT_EQ(memReAlloc(p, -1), nullptr);
  EXPECT_EQ(memGetFailedAllocationCount(), sqBefore);
  // Each path that the switch fails counts once.
  memSetFailAfter(1);
  EXPECT_EQ(memMAlloc(8), nullptr);
  EXPECT_EQ(memGetFailedAllocationCount(), sqBefore + 1);
  memSetFailAfter(1);
  EXPECT_EQ(memReAlloc(p, 64), nullptr);
  memSetFailAfter(1);
  EXPECT_EQ(memReAlloc(nullptr, 64), nullptr);
  EXPECT_EQ(memGetFailedAllocationCount(), sqBefore + 3);
  memFree(p);
}

TEST_F(MemoryTest, FailSwitchLeavesTheOldBlockOfAFailedReAlloc) {
  char* pch = static_cast<char*>(memMAlloc(4));
  memcpy(pch, "abc", 4);
  memSetFailAfter(1);
  EXPECT_EQ(memReAlloc(pch, 400), nullptr);
  EXPECT_STREQ(pch, "abc");
  memFree(pch);
}

TEST_F(MemoryTest, FailSwitchTurnsOffAndSparesTypedAllocations) {
  memSetFailAfter(1);
  // Typed allocations neither fail nor use up the switch.
  void* pTyped = memNewRC_internal(16, nullptr);
  EXPECT_NE(pTyped, nullptr);
  DeleteSingle(pTyped, nullptr);
  EXPECT_EQ(memMAlloc(16), nullptr);

  memSetFailAfter(1);
  memSetFailAfter(-1);
  void* p = memMAlloc(16);
  EXPECT_NE(p, nullptr);
  memFree(p);

  memSetFailAfter(1);
  corResetForTests();
  p = memMAlloc(16);
  EXPECT_NE(p, nullptr);
  memFree(p);
}

TEST_F(MemoryTest, FailedRawAllocationsAreCountedPerThread) {
  memSetFailAfter(1);
  EXPECT_EQ(memMAlloc(8), nullptr);
  const SQUAD ctMine = memGetFailedAllocationCount();
  // Another thread counts its own failures only.
  SQUAD ctOther = -1;
  std::thread th([&ctOther]() {
    memSetFailAfter(1);
    memFree(memMAlloc(8));
    ctOther = memGetFailedAllocationCount();
  });
  th.join();
  EXPECT_EQ(ctOther, 1);
  EXPECT_EQ(memGetFailedAllocationCount(), ctMine);
}

TEST_F(MemoryTest, TypedOutOfMemoryIsFatal) {
  conSetFatalErrorHook(&ThrowOnFatal);
  try {
    memNewRC_internal(-1, nullptr);
    FAIL() << "no fatal error";
  } catch (const CSimpleException& ex) {
    EXPECT_STREQ(ex.GetDescription(), "Out of memory (-1 bytes).");
  }
  EXPECT_THROW(memNewArrayRC_internal(-16, 1, nullptr), CSimpleException);
}

TEST_F(MemoryTest, AllocationCountMovesOnEveryPath) {
  struct {
    const char* strPath;
    void (*pfn)();
  } aCases[] = {
      {"memMAlloc", [] { memFree(memMAlloc(8)); }},
      {"memReAlloc", [] { memFree(memReAlloc(nullptr, 8)); }},
      {"memMAllocSingle", [] { memFreeSingle(memMAllocSingle(8)); }},
      {"memMAllocArray", [] { memFreeArray(memMAllocArray(8, 2)); }},
      {"memNewRC_internal", [] { DeleteSingle(memNewRC_internal(8, nullptr), nullptr); }},
      {"memNewArrayRC_internal",
       [] {
         void* p = memNewArrayRC_internal(8, 1, nullptr);
         DeleteArray(p, p, nullptr);
       }},
      {"pile",
       [] {
         CPileAllocator pa;
         pa.Allocate(8);
       }},
  };
  for (const auto& c : aCases) {
    const SQUAD ctBefore = memGetAllocationCount();
    c.pfn();
    EXPECT_GT(memGetAllocationCount(), ctBefore) << c.strPath;
  }
}

TEST_F(MemoryTest, PlainNewMovesTheAllocationCount) {
  if (!memIsGlobalNewReplaced()) {
    GTEST_SKIP() << "global operator new is not replaced in this build";
  }
  // The asm statements keep the compiler from eliding the new/delete pairs.
  const SQUAD ctBefore = memGetAllocationCount();
  int* pi = new int(5);
  __asm__ volatile("" : "+r"(pi));
  const SQUAD ctAfterNew = memGetAllocationCount();
  delete pi;
  int* pai = new int[3];
  __asm__ volatile("" : "+r"(pai));
  delete[] pai;
  struct alignas(64) CAligned {
    char ach[64];
  };
  CAligned* pal = new CAligned;
  __asm__ volatile("" : "+r"(pal));
  const bool bAligned = reinterpret_cast<uintptr_t>(pal) % 64 == 0;
  delete pal;
  const SQUAD ctAfterAll = memGetAllocationCount();
  EXPECT_EQ(ctAfterNew, ctBefore + 1);
  EXPECT_EQ(ctAfterAll, ctBefore + 3);
  EXPECT_TRUE(bAligned);
}

TEST_F(MemoryTest, GlobalNewBlocksHaveNoHiddenHeader) {
  if (!memIsGlobalNewReplaced()) {
    GTEST_SKIP() << "global operator new is not replaced in this build";
  }
  // A block from new may be freed by free, and the other way round. The asm hides the
  // deliberate crossing from the compiler's mismatch warning.
  void* pNew = ::operator new(40);
  void* pMalloc = malloc(40);
  __asm__ volatile("" : "+r"(pNew), "+r"(pMalloc));
  free(pNew);
  ::operator delete(pMalloc);
  void* p = ::operator new(0);
  void* q = ::operator new(0);
  EXPECT_NE(p, q);
  ::operator delete(p);
  ::operator delete(q);
}

TEST_F(MemoryTest, GlobalNewFailureThrowsAndNothrowGivesNull) {
  if (!memIsGlobalNewReplaced()) {
    GTEST_SKIP() << "global operator new is not replaced in this build";
  }
  const size_t sizeHuge = SIZE_MAX / 2;
  EXPECT_THROW((void)::operator new(sizeHuge), std::bad_alloc);
  EXPECT_EQ(::operator new(sizeHuge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](sizeHuge, std::nothrow), nullptr);
  EXPECT_THROW((void)::operator new(sizeHuge, std::align_val_t(64)), std::bad_alloc);
  EXPECT_EQ(::operator new(sizeHuge, std::align_val_t(64), std::nothrow), nullptr);
}

TEST_F(MemoryTest, SizeInfoTracksApplicationAndExternalBytes) {
  const CMemSizeInfo msiBefore = memGetMemSizeInfo();
  void* p = memMAlloc(1 << 20);
  memCountExternalAlloc(5000, 4096);
  const CMemSizeInfo msiDuring = memGetMemSizeInfo();
  EXPECT_GE(msiDuring.msi_ulApplication, msiBefore.msi_ulApplication + (1u << 20));
  EXPECT_EQ(msiDuring.msi_ulExternal, msiBefore.msi_ulExternal + 5000);
  memFree(p);
  memCountExternalAlloc(-5000, 4096);
  const CMemSizeInfo msiAfter = memGetMemSizeInfo();
  EXPECT_EQ(msiAfter.msi_ulExternal, msiBefore.msi_ulExternal);
  EXPECT_LT(msiAfter.msi_ulApplication, msiDuring.msi_ulApplication);
}

TEST_F(MemoryTest, FreeMemoryIsPositiveAndSaturated) {
  const SLONG slFree = memGetFreeMemory();
  EXPECT_GT(slFree, 0);
  EXPECT_LE(slFree, 0x7FFFFFFF);
}

TEST_F(MemoryTest, CheckMemoryPassesOnConsistentBookkeeping) {
  CPileAllocator pa(256);
  for (INDEX i = 0; i < 20; i++) {
    pa.Allocate(40);
  }
  EXPECT_TRUE(memCheckMemory());
  memCountExternalAlloc(-1, 0);  // more released than counted
  EXPECT_FALSE(memCheckMemory());
  memCountExternalAlloc(1, 0);
  EXPECT_TRUE(memCheckMemory());
}

TEST_F(MemoryTest, UseOSMemManagerFlagIsStoredAndReturned) {
  EXPECT_FALSE(memGetUseOSMemManagerState());
  memSetUseOSMemManagerState(TRUE);
  EXPECT_TRUE(memGetUseOSMemManagerState());
  memSetUseOSMemManagerState(FALSE);
  EXPECT_FALSE(memGetUseOSMemManagerState());
}

// The flag and the test switch are independent: setting either leaves the other as it was.
TEST_F(MemoryTest, UseOSMemManagerFlagAndFailSwitchLeaveEachOtherAlone) {
  memSetFailAfter(3);
  memSetUseOSMemManagerState(TRUE);  // the switch still counts down
  void* ap[3] = {memMAlloc(16), memMAlloc(16), memMAlloc(16)};
  EXPECT_NE(ap[0], nullptr);
  EXPECT_NE(ap[1], nullptr);
  EXPECT_EQ(ap[2], nullptr);
  EXPECT_TRUE(memGetUseOSMemManagerState());
  memSetFailAfter(2);  // the flag stays on
  EXPECT_TRUE(memGetUseOSMemManagerState());
  memSetUseOSMemManagerState(FALSE);  // the count stays
  EXPECT_FALSE(memGetUseOSMemManagerState());
  void* p = memMAlloc(16);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(memMAlloc(16), nullptr);
  void* pAfter = memMAlloc(16);  // the switch is off again
  EXPECT_NE(pAfter, nullptr);
  for (void* pv : {ap[0], ap[1], p, pAfter}) memFree(pv);
}

TEST_F(MemoryTest, PreDeleteDismissesTheObjectsHandle) {
  CDataType dt;
  void* p = memNewRC_internal(32, &dt);
  const HANDLE h = hvPointerToHandle(p);
  ASSERT_EQ(hvHandleToPointer(h), p);
  DeleteSingle(p, &dt);
  EXPECT_EQ(hvHandleToPointer(h), nullptr);

  void* pa = memNewArrayRC_internal(32, 2, &dt);
  const HANDLE hArray = hvPointerToHandle(pa);
  DeleteArray(pa, pa, &dt);
  EXPECT_EQ(hvHandleToPointer(hArray), nullptr);
}

// A graph deleted and made again gets the same small blocks back from the C library; every
// figure must read as if each block were new.
TEST_F(MemoryTest, ReusedBlocksKeepEveryFigureExact) {
  CDataType dt;
  std::vector<void*> ap;
  ap.reserve(3000);
  // The usable bytes of the live blocks: what the type's and the application's figures hold.
  auto UsableBytes = [&ap] {
    SLONG sl = 0;
    for (void* p : ap) sl += memSize(p);
    return sl;
  };
  const SLONG slUntypedBefore = memGetUntypedStatistics().mts_slApproxBytes;
  const ULONG ulAppBefore = memGetMemSizeInfo().msi_ulApplication;
  const SQUAD ctBefore = memGetAllocationCount();
  for (INDEX i = 0; i < 3000; i++) {
    void* p = memNewRC_internal(8 + (i % 70) * 16, &dt);
    memset(p, 0xA5, size_t(8 + (i % 70) * 16));  // a reused block must come back zeroed
    ap.push_back(p);
  }
  EXPECT_EQ(dt.dt_slApproxBytes.load(), UsableBytes());
  EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulAppBefore + ULONG(UsableBytes()));
  for (void* p : ap) DeleteSingle(p, &dt);
  ap.clear();
  EXPECT_EQ(dt.dt_ctObjects.load(), 0);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), 0);
  EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulAppBefore);

  for (INDEX i = 0; i < 3000; i++) {
    const size_t size = size_t(8 + (i % 70) * 16);
    UBYTE* pub = static_cast<UBYTE*>(memNewRC_internal(SLONG(size), &dt));
    bool bZero = true;
    for (size_t j = 0; j < size; j++) bZero = bZero && pub[j] == 0;
    EXPECT_TRUE(bZero) << "block of " << size << " bytes";
    ap.push_back(pub);
  }
  EXPECT_EQ(dt.dt_ctObjects.load(), 3000);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), UsableBytes());
  EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulAppBefore + ULONG(UsableBytes()));
  EXPECT_EQ(memGetAllocationCount(), ctBefore + 6000);  // a reuse is an allocation too
  for (void* p : ap) DeleteSingle(p, &dt);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), 0);
  EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulAppBefore);
  EXPECT_EQ(memGetUntypedStatistics().mts_slApproxBytes, slUntypedBefore);
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

// What the leak report reads: objects kept alive among freed and remade ones of the same type
// and size stay counted, and the type's age moves with every change.
TEST_F(MemoryTest, LiveObjectsStayCountedAmongReusedBlocks) {
  CDataType dt;
  std::vector<void*> apKept, apFreed;
  for (INDEX i = 0; i < 100; i++) {
    (i % 3 == 0 ? apKept : apFreed).push_back(memNewRC_internal(48, &dt));
  }
  const SLONG slAge = dt.dt_slAge.load();
  for (void* p : apFreed) DeleteSingle(p, &dt);
  EXPECT_NE(dt.dt_slAge.load(), slAge);
  EXPECT_EQ(dt.dt_ctObjects.load(), INDEX(apKept.size()));
  for (void*& p : apFreed) p = memNewRC_internal(48, &dt);
  EXPECT_EQ(dt.dt_ctObjects.load(), 100);
  SLONG slKept = 0, slAll = 0;
  for (void* p : apKept) slKept += memSize(p);
  slAll = slKept;
  for (void* p : apFreed) slAll += memSize(p);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), slAll);
  for (void* p : apFreed) DeleteSingle(p, &dt);
  EXPECT_EQ(dt.dt_ctObjects.load(), INDEX(apKept.size()));
  EXPECT_EQ(dt.dt_slApproxBytes.load(), slKept);
  for (void* p : apKept) DeleteSingle(p, &dt);
  EXPECT_EQ(dt.dt_ctObjects.load(), 0);
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

// A block freed by one path and taken again by another holds at least the bytes asked for,
// at every size of the C library's small classes, and whoever gets it may free it with
// free() or realloc it; the application bytes come back to where they were.
TEST_F(MemoryTest, ReusedRawBlocksHoldTheRequestedBytes) {
  std::vector<void*> ap;
  ap.reserve(1100);
  const ULONG ulAppBefore = memGetMemSizeInfo().msi_ulApplication;
  for (SLONG sl = 1; sl <= 1100; sl++) ap.push_back(memMAlloc(sl));
  for (void* p : ap) memFree(p);
  ap.clear();
  for (SLONG sl = 1100; sl >= 1; sl--) {
    UBYTE* pub = static_cast<UBYTE*>(memMAllocSingle(sl));
    ASSERT_NE(pub, nullptr);
    EXPECT_GE(memSize(pub), sl);
    bool bZero = true;
    for (SLONG i = 0; i < sl; i++) bZero = bZero && pub[i] == 0;
    EXPECT_TRUE(bZero) << sl;
    memset(pub, 0x5A, size_t(sl));
    ap.push_back(pub);
  }
  for (size_t i = 0; i < ap.size(); i++) {
    if (i % 3 == 0) {
      ap[i] = memReAlloc(ap[i], 2000);
      ASSERT_NE(ap[i], nullptr);
      EXPECT_EQ(static_cast<UBYTE*>(ap[i])[0], 0x5A);
    }
  }
  for (void* p : ap) memFree(p);
  EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulAppBefore);
  if (memIsGlobalNewReplaced()) {
    // A block that went back and came again is a plain C-library block for free().
    void* p = ::operator new(40);
    __asm__ volatile("" : "+r"(p));
    ::operator delete(p);
    void* q = ::operator new(40);
    __asm__ volatile("" : "+r"(q));
    free(q);
  }
}

// The allocation count and the application bytes are kept per thread and summed when read:
// blocks made on one thread and freed on another, read while the making thread runs and
// after it ended, must add up exactly.
TEST_F(MemoryTest, FiguresAddUpAcrossThreadsThatAllocateAndFree) {
  std::vector<void*> ap;
  ap.reserve(1000);
  std::mutex mx;
  std::condition_variable cv;
  INDEX iStep = 0;  // 1: make the blocks; 2: made; 3: end
  auto WaitFor = [&](INDEX i) {
    std::unique_lock<std::mutex> lock(mx);
    cv.wait(lock, [&] { return iStep == i; });
  };
  auto Go = [&](INDEX i) {
    std::lock_guard<std::mutex> lock(mx);
    iStep = i;
    cv.notify_all();
  };
  std::thread th([&] {
    WaitFor(1);
    for (INDEX i = 0; i < 1000; i++) ap.push_back(memMAlloc(100 + i % 50));
    Go(2);
    WaitFor(3);
  });
  const SQUAD ctBefore = memGetAllocationCount();
  const ULONG ulAppBefore = memGetMemSizeInfo().msi_ulApplication;
  Go(1);
  WaitFor(2);
  ULONG ulMade = 0;
  for (void* p : ap) ulMade += ULONG(memSize(p));
  EXPECT_EQ(memGetAllocationCount(), ctBefore + 1000);  // the running thread's own tally
  EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulAppBefore + ulMade);
  ULONG ulFreed = 0;
  for (size_t i = 0; i < 500; i++) {
    ulFreed += ULONG(memSize(ap[i]));
    memFree(ap[i]);  // freed here, made there
  }
  EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulAppBefore + ulMade - ulFreed);
  Go(3);
  th.join();
  // The ended thread's tally is folded into the process figures.
  EXPECT_EQ(memGetAllocationCount(), ctBefore + 1000);
  for (size_t i = 500; i < 1000; i++) memFree(ap[i]);
  EXPECT_EQ(memGetAllocationCount(), ctBefore + 1000);
  EXPECT_LE(memGetMemSizeInfo().msi_ulApplication, ulAppBefore);  // the thread's own state is gone too
}

TEST_F(MemoryTest, StatisticsStayExactUnderConcurrentUse) {
  CDataType dt;
  auto Work = [&dt] {
    std::vector<void*> ap;
    for (INDEX i = 0; i < 20000; i++) {
      ap.push_back(memNewRC_internal(16 + (i % 7) * 8, &dt));
      if (ap.size() > 50) {
        for (void* p : ap) {
          DeleteSingle(p, &dt);
        }
        ap.clear();
      }
    }
    for (void* p : ap) {
      DeleteSingle(p, &dt);
    }
  };
  std::thread th1(Work);
  std::thread th2(Work);
  th1.join();
  th2.join();
  EXPECT_EQ(dt.dt_ctObjects.load(), 0);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), 0);
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

}  // namespace
