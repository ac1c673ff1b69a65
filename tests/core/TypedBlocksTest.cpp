// Tests of Core's own allocator: small typed and raw blocks by size class beside C-library
// blocks, freed through the protocol, global delete and memFree, across threads, with exact
// figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "core/src/Memory_local.h"

using namespace DrovaneEngine;

namespace {

class TypedBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

void DeleteSingle(void* p, CDataType* pdt) {
  memPreDeleteRC_internal(p, pdt);
  memDelete_internal(p);
  memPostDeleteRC_internal(pdt);
}

// Every figure a block moves, read at one moment.
struct CFigures {
  SQUAD fi_ctAllocations;
  ULONG fi_ulApplication;
  SLONG fi_slTypeBytes;
  SLONG fi_ctObjects;
  SLONG fi_ctArrays;
};
CFigures ReadFigures(const CDataType& dt) {
  return {memGetAllocationCount(), memGetMemSizeInfo().msi_ulApplication, dt.dt_slApproxBytes.load(),
          dt.dt_ctObjects.load(), dt.dt_ctArrays.load()};
}

bool AllBytesAre(const void* p, size_t size, UBYTE ub) {
  const UBYTE* pub = static_cast<const UBYTE*>(p);
  for (size_t i = 0; i < size; i++) {
    if (pub[i] != ub) return false;
  }
  return true;
}

// Sizes 1 to 1,200 cover every size class and the C-library blocks above them. Each block is
// aligned, zeroed over all its usable bytes, and its own: a block filled to its usable size
// touches no other. Freed and made again in another order, every block comes back zeroed and
// the figures read as if each were new.
TEST_F(TypedBlocksTest, EverySizeIsAlignedZeroedAndItsOwn) {
  CDataType dt;
  constexpr SLONG SL_MAX = 1200;
  std::vector<void*> ap;
  std::vector<SLONG> aslSize;
  ap.reserve(2 * SL_MAX);
  aslSize.reserve(2 * SL_MAX);
  const CFigures fiBefore = ReadFigures(dt);
  for (INDEX iRound = 0; iRound < 2; iRound++) {
    ap.clear();
    aslSize.clear();
    SLONG slUsable = 0;
    for (SLONG i = 0; i < 2 * SL_MAX; i++) {
      const SLONG sl = iRound == 0 ? 1 + i / 2 : SL_MAX - i / 2;
      void* p = i % 2 == 0 ? memNewRC_internal(sl, &dt) : memNewArrayRC_internal(sl, 1, &dt);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << sl;
      const SLONG slSize = memSize(p);
      EXPECT_GE(slSize, sl);
      EXPECT_TRUE(AllBytesAre(p, size_t(slSize), 0)) << "block of " << sl << " bytes, round " << iRound;
      memset(p, UBYTE(i), size_t(slSize));  // dirty for the next round
      ap.push_back(p);
      aslSize.push_back(slSize);
      slUsable += slSize;
    }
    for (size_t i = 0; i < ap.size(); i++) {
      EXPECT_TRUE(AllBytesAre(ap[i], size_t(aslSize[i]), UBYTE(i))) << "block " << i << " was overwritten";
    }
    const CFigures fi = ReadFigures(dt);
    EXPECT_EQ(fi.fi_ctAllocations, fiBefore.fi_ctAllocations + (iRound + 1) * 2 * SL_MAX);
    EXPECT_EQ(fi.fi_ulApplication, fiBefore.fi_ulApplication + ULONG(slUsable));
    EXPECT_EQ(fi.fi_slTypeBytes, slUsable);
    EXPECT_EQ(fi.fi_ctObjects, SL_MAX);
    EXPECT_EQ(fi.fi_ctArrays, SL_MAX);
    for (size_t i = 0; i < ap.size(); i++) {
      if (i % 2 == 0) {
        DeleteSingle(ap[i], &dt);
      } else {
        memPreDeleteArrayRC_internal(ap[i], &dt);
        memDeleteArray_internal(ap[i]);
        memPostDeleteArrayRC_internal(&dt);
      }
    }
    const CFigures fiAfter = ReadFigures(dt);
    EXPECT_EQ(fiAfter.fi_ulApplication, fiBefore.fi_ulApplication);
    EXPECT_EQ(fiAfter.fi_slTypeBytes, 0);
    EXPECT_EQ(fiAfter.fi_ctObjects, 0);
    EXPECT_EQ(fiAfter.fi_ctArrays, 0);
  }
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

// A typed block may be freed by global delete (a declared object deleted with `delete`) and a
// block of global new by the protocol, in every form of delete, small and large alike.
TEST_F(TypedBlocksTest, GlobalDeleteAndTheProtocolFreeEachOthersBlocks) {
  if (!memIsGlobalNewReplaced()) {
    GTEST_SKIP() << "global operator new is not replaced in this build";
  }
  enum EMake { MAKE_TYPED, MAKE_NEW };
  enum EFree { FREE_PROTOCOL, FREE_DELETE, FREE_SIZED, FREE_ARRAY, FREE_ALIGNED };
  const struct {
    EMake eMake;
    EFree eFree;
  } aCases[] = {
      {MAKE_TYPED, FREE_PROTOCOL}, {MAKE_TYPED, FREE_DELETE}, {MAKE_TYPED, FREE_SIZED},
      {MAKE_TYPED, FREE_ARRAY},    {MAKE_NEW, FREE_PROTOCOL}, {MAKE_NEW, FREE_DELETE},
      {MAKE_NEW, FREE_SIZED},      {MAKE_NEW, FREE_ALIGNED},
  };
  const SLONG aslSizes[] = {1, 24, 200, 1000, 1016, 1017, 1024, 5000, 300000};
  for (const auto& c : aCases) {
    for (SLONG sl : aslSizes) {
      CDataType dt;
      const ULONG ulAppBefore = memGetMemSizeInfo().msi_ulApplication;
      void* p = nullptr;
      if (c.eMake == MAKE_TYPED) {
        p = memNewRC_internal(sl, &dt);
      } else if (c.eFree == FREE_ALIGNED) {
        p = ::operator new(size_t(sl), std::align_val_t(64));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
      } else {
        p = ::operator new(size_t(sl));
      }
      __asm__ volatile("" : "+r"(p));
      memset(p, 0x77, size_t(sl));
      if (c.eMake == MAKE_TYPED) memPreDeleteRC_internal(p, &dt);
      switch (c.eFree) {
        case FREE_PROTOCOL:
          memDelete_internal(p);
          break;
        case FREE_DELETE:
          ::operator delete(p);
          break;
        case FREE_SIZED:
          ::operator delete(p, size_t(sl));
          break;
        case FREE_ARRAY:
          ::operator delete[](p);
          break;
        case FREE_ALIGNED:
          ::operator delete(p, std::align_val_t(64));
          break;
      }
      if (c.eMake == MAKE_TYPED) {
        // Global delete forwards to the protocol's free, so the post-delete finds its bytes.
        memPostDeleteRC_internal(&dt);
        EXPECT_EQ(dt.dt_slApproxBytes.load(), 0) << sl;
        EXPECT_EQ(dt.dt_ctObjects.load(), 0) << sl;
      }
      EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulAppBefore) << "size " << sl;
    }
  }
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

// Blocks made on one thread are freed on others, one of which ends; a thread that starts later
// gets the ended thread's blocks again before taking new memory. Every figure is exact at each
// step.
TEST_F(TypedBlocksTest, BlocksFreedOnOtherThreadsAndAfterAThreadEndedAreUsedAgain) {
  CDataType dt;
  constexpr INDEX CT_BLOCKS = 6000;
  auto SizeOf = [](INDEX i) { return SLONG(8 + (i * 37) % 900); };
  std::vector<void*> ap(CT_BLOCKS);
  std::vector<void*> apEndedThreads;  // what the ended thread freed, sorted
  apEndedThreads.reserve(CT_BLOCKS);
  std::vector<void*> apAgain;
  apAgain.reserve(CT_BLOCKS);
  const CFigures fiBefore = ReadFigures(dt);
  SLONG slUsable = 0;
  SQUAD ctMade = 0;
  std::thread thMaker([&] {
    const SQUAD ct0 = memGetAllocationCount();
    for (INDEX i = 0; i < CT_BLOCKS; i++) ap[size_t(i)] = memNewRC_internal(SizeOf(i), &dt);
    ctMade = memGetAllocationCount() - ct0;
  });
  thMaker.join();  // the maker has ended; its blocks live on
  EXPECT_EQ(ctMade, CT_BLOCKS);
  for (void* p : ap) slUsable += memSize(p);
  CFigures fi = ReadFigures(dt);
  EXPECT_EQ(fi.fi_ulApplication, fiBefore.fi_ulApplication + ULONG(slUsable));
  EXPECT_EQ(fi.fi_slTypeBytes, slUsable);
  EXPECT_EQ(fi.fi_ctObjects, CT_BLOCKS);

  // The odd blocks are freed here, the even ones on a thread that then ends.
  for (INDEX i = 1; i < CT_BLOCKS; i += 2) DeleteSingle(ap[size_t(i)], &dt);
  std::thread thFreer([&] {
    for (INDEX i = 0; i < CT_BLOCKS; i += 2) {
      apEndedThreads.push_back(ap[size_t(i)]);
      DeleteSingle(ap[size_t(i)], &dt);
    }
  });
  thFreer.join();
  std::sort(apEndedThreads.begin(), apEndedThreads.end());
  fi = ReadFigures(dt);
  EXPECT_EQ(fi.fi_ulApplication, fiBefore.fi_ulApplication);
  EXPECT_EQ(fi.fi_slTypeBytes, 0);
  EXPECT_EQ(fi.fi_ctObjects, 0);

  // A new thread makes blocks of the sizes the ended thread freed, and frees them again.
  SLONG slAgain = 0, slAgainLive = -1;
  SQUAD ctMadeAgain = 0;
  std::thread thUser([&] {
    const SQUAD ct0 = memGetAllocationCount();
    for (INDEX i = 0; i < CT_BLOCKS; i += 2) {
      void* p = memNewRC_internal(SizeOf(i), &dt);
      slAgain += memSize(p);
      apAgain.push_back(p);
    }
    ctMadeAgain = memGetAllocationCount() - ct0;
    slAgainLive = dt.dt_slApproxBytes.load();
    for (void* p : apAgain) DeleteSingle(p, &dt);
  });
  thUser.join();
  EXPECT_EQ(ctMadeAgain, CT_BLOCKS / 2);
  EXPECT_EQ(slAgainLive, slAgain);
  INDEX ctAgain = 0;
  for (void* p : apAgain) ctAgain += std::binary_search(apEndedThreads.begin(), apEndedThreads.end(), p);
  if (memIsGlobalNewReplaced()) {
    EXPECT_EQ(ctAgain, CT_BLOCKS / 2) << "blocks an ended thread freed were not handed on";
  }
  fi = ReadFigures(dt);
  EXPECT_EQ(fi.fi_ulApplication, fiBefore.fi_ulApplication);
  EXPECT_EQ(fi.fi_slTypeBytes, 0);
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

// The loader's pattern: one thread makes blocks, another frees them, again and again. The
// freeing thread keeps only so many of them; the rest reach the making threads again, so the
// memory in use stays bounded instead of growing with every round.
TEST_F(TypedBlocksTest, BlocksFreedByAnotherThreadReachTheMakingThreadAgain) {
  if (!memIsGlobalNewReplaced()) {
    GTEST_SKIP() << "the C++ runtime's allocator serves typed blocks in this build";
  }
  CDataType dt;
  constexpr INDEX CT_ROUNDS = 16, CT_BLOCKS = 4096;
  constexpr SLONG SL_BLOCK = 1000;  // 4 MB a round
  std::vector<void*> ap(CT_BLOCKS);
  std::vector<void*> apSeen;
  apSeen.reserve(size_t(CT_ROUNDS * CT_BLOCKS));
  for (INDEX iRound = 0; iRound < CT_ROUNDS; iRound++) {
    std::thread th([&] {
      for (void*& p : ap) p = memNewRC_internal(SL_BLOCK, &dt);
    });
    th.join();
    apSeen.insert(apSeen.end(), ap.begin(), ap.end());
    for (void* p : ap) DeleteSingle(p, &dt);
  }
  std::sort(apSeen.begin(), apSeen.end());
  const size_t ctDistinct = size_t(std::unique(apSeen.begin(), apSeen.end()) - apSeen.begin());
  // At most what this thread may keep (8 MB) and two rounds' worth more.
  EXPECT_LE(ctDistinct, size_t(4 * CT_BLOCKS))
      << "blocks made on one thread and freed on another are not reused";
  EXPECT_EQ(dt.dt_slApproxBytes.load(), 0);
  EXPECT_EQ(dt.dt_ctObjects.load(), 0);
}

// Several threads pass blocks to each other through a shared ring while making and freeing
// their own; at the end every figure is back where it started.
TEST_F(TypedBlocksTest, ThreadsTradingBlocksKeepTheFiguresExact) {
  CDataType dt;
  constexpr INDEX CT_THREADS = 4, CT_STEPS = 20000, CT_RING = 256;
  std::atomic<void*> apRing[CT_RING];
  for (auto& a : apRing) a.store(nullptr);
  auto Work = [&](INDEX iThread) {
    UBYTE ubMark = UBYTE(0x10 + iThread);
    for (INDEX i = 0; i < CT_STEPS; i++) {
      const SLONG sl = SLONG(1 + (i * 131 + iThread * 17) % 1100);
      UBYTE* pub = static_cast<UBYTE*>(memNewRC_internal(sl, &dt));
      if (pub[0] != 0 || pub[sl - 1] != 0) ADD_FAILURE() << "a block came back not zeroed";
      pub[0] = ubMark;
      void* pOld = apRing[(i * 7 + iThread) % CT_RING].exchange(pub);
      if (pOld != nullptr) DeleteSingle(pOld, &dt);  // most often made by another thread
    }
  };
  std::vector<std::thread> ath;
  ath.reserve(CT_THREADS);
  const CFigures fiStart = ReadFigures(dt);
  for (INDEX i = 0; i < CT_THREADS; i++) ath.emplace_back(Work, i);
  for (auto& th : ath) th.join();
  for (auto& a : apRing) {
    if (void* p = a.exchange(nullptr)) DeleteSingle(p, &dt);
  }
  const CFigures fi = ReadFigures(dt);
  // Each thread's start costs one block of global new besides the typed ones, where Core counts
  // global new.
  const SQUAD ctPerThread = CT_STEPS + (memIsGlobalNewReplaced() ? 1 : 0);
  EXPECT_EQ(fi.fi_ctAllocations, fiStart.fi_ctAllocations + CT_THREADS * ctPerThread);
  EXPECT_EQ(fi.fi_ulApplication, fiStart.fi_ulApplication);
  EXPECT_EQ(fi.fi_slTypeBytes, 0);
  EXPECT_EQ(fi.fi_ctObjects, 0);
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

// A thread's own thread_local objects may make and free typed blocks while the thread ends,
// after its lists went to the depot.
struct CLateFreer {
  CDataType* lf_pdt = nullptr;
  std::vector<void*> lf_ap;
  ~CLateFreer() {
    for (void* p : lf_ap) DeleteSingle(p, lf_pdt);
    for (SLONG sl : {40, 400, 4000}) DeleteSingle(memNewRC_internal(sl, lf_pdt), lf_pdt);
  }
};

TEST_F(TypedBlocksTest, BlocksMadeAndFreedWhileAThreadEnds) {
  CDataType dt;
  const CFigures fiBefore = ReadFigures(dt);
  std::thread th([&dt] {
    // Constructed before the thread's first typed block, so destroyed after its lists are gone.
    static thread_local CLateFreer lf;
    lf.lf_pdt = &dt;
    lf.lf_ap.reserve(300);
    for (INDEX i = 0; i < 300; i++) lf.lf_ap.push_back(memNewRC_internal(16 + i * 3, &dt));
  });
  th.join();
  const CFigures fi = ReadFigures(dt);
  EXPECT_EQ(fi.fi_ulApplication, fiBefore.fi_ulApplication);
  EXPECT_EQ(fi.fi_slTypeBytes, 0);
  EXPECT_EQ(fi.fi_ctObjects, 0);
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

// With the C library's allocator selected, typed blocks are plain C-library blocks that outside
// code may free itself; blocks made on either side of a change free the normal way after it.
TEST_F(TypedBlocksTest, TheOSAllocatorFlagSelectsCLibraryBlocks) {
  CDataType dt;
  void* pBefore = memNewRC_internal(100, &dt);
  memSetUseOSMemManagerState(TRUE);
  void* pDuring = memNewRC_internal(100, &dt);
  EXPECT_TRUE(AllBytesAre(pDuring, 100, 0));
  DeleteSingle(pBefore, &dt);
  void* pOutside = memNewRC_internal(64, nullptr);
  __asm__ volatile("" : "+r"(pOutside));
  if (memIsGlobalNewReplaced()) {
    free(pOutside);  // what outside code does with a block it was given
  } else {
    memDelete_internal(pOutside);  // the C++ runtime's block here
  }
  memSetUseOSMemManagerState(FALSE);
  void* pAfter = memNewRC_internal(100, &dt);
  DeleteSingle(pDuring, &dt);
  DeleteSingle(pAfter, &dt);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), 0);
  EXPECT_EQ(dt.dt_ctObjects.load(), 0);
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

// Raw blocks (strings are most of them) come from the size classes too. Growing within the
// class keeps the block; growing past it moves the bytes, into a small block or a C-library
// one; a refused growth leaves the block as it was; memFree takes both kinds, and the figures
// come back to where they were.
TEST_F(TypedBlocksTest, RawBlocksGrowMoveAndFreeAcrossTheKinds) {
  const SQUAD ctBefore = memGetAllocationCount();
  const ULONG ulBefore = memGetMemSizeInfo().msi_ulApplication;
  char* pch = static_cast<char*>(memMAlloc(5));
  ASSERT_NE(pch, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pch) % 16, 0u);
  memcpy(pch, "abcd", 5);
  const SLONG slClass = memSize(pch);
  EXPECT_GE(slClass, 5);
  char* pchSame = static_cast<char*>(memReAlloc(pch, slClass));
  ASSERT_NE(pchSame, nullptr);
  if (memIsGlobalNewReplaced()) {
    EXPECT_EQ(pchSame, pch);  // a small block keeps its place in its class
  }
  pch = pchSame;
  for (SLONG sl : {SLONG(100), SLONG(1000), SLONG(5000), SLONG(12)}) {
    char* pchNew = static_cast<char*>(memReAlloc(pch, sl));
    ASSERT_NE(pchNew, nullptr) << sl;
    EXPECT_STREQ(pchNew, "abcd") << sl;
    EXPECT_GE(memSize(pchNew), sl);
    pch = pchNew;
  }
  memSetFailAfter(1);
  EXPECT_EQ(memReAlloc(pch, 400), nullptr);
  EXPECT_STREQ(pch, "abcd");                             // the old block stays
  char* pchLarge = static_cast<char*>(memMAlloc(3000));  // a C-library block
  ASSERT_NE(pchLarge, nullptr);
  memFree(pch);
  memFree(pchLarge);
  EXPECT_EQ(memGetMemSizeInfo().msi_ulApplication, ulBefore);
  EXPECT_GT(memGetAllocationCount(), ctBefore);

  // With the C library's allocator selected, a small raw block is one that outside code may
  // free itself.
  memSetUseOSMemManagerState(TRUE);
  void* pOutside = memMAlloc(40);
  memSetUseOSMemManagerState(FALSE);
  ASSERT_NE(pOutside, nullptr);
  __asm__ volatile("" : "+r"(pOutside));
  free(pOutside);
}

}  // namespace

namespace {

// While a batch is open, the blocks a thread makes are counted into their types only when the
// outermost batch closes (another thread sees the counters as before until then); a delete on
// the batch's thread counts the gathered blocks first, so no counter ever falls short. Blocks of
// more types than a batch gathers at once, and untyped ones, count exactly too.
TEST_F(TypedBlocksTest, BatchedCountsReachTheTypesWhenTheBatchCloses) {
  constexpr INDEX CT_TYPES = 20;
  std::vector<CDataType> adt(CT_TYPES);
  auto Figures = [&](INDEX i) {
    return std::vector<SLONG>{adt[size_t(i)].dt_ctObjects.load(), adt[size_t(i)].dt_ctArrays.load(),
                              adt[size_t(i)].dt_slApproxBytes.load()};
  };
  auto FiguresFromAnotherThread = [&](INDEX i) {
    std::vector<SLONG> asl;
    std::thread([&] { asl = Figures(i); }).join();
    return asl;
  };
  std::vector<std::pair<void*, CDataType*>> aObjects, aArrays;
  auto Make = [&](INDEX iType, INDEX i) {
    CDataType* pdt = &adt[size_t(iType)];
    aObjects.emplace_back(memNewRC_internal(40 + i, pdt), pdt);
    aArrays.emplace_back(memNewArrayRC_internal(100 + i, 4, pdt), pdt);
  };
  const INDEX iAgeBefore = mmtGetAllocationAge();
  {
    CTypedCountsBatch tcbOuter;
    {
      CTypedCountsBatch tcbInner;
      for (INDEX i = 0; i < 6; i++) Make(i % 2, i);
      aObjects.emplace_back(memNewRC_internal(24, nullptr), nullptr);
    }
    // The inner batch closed inside the outer one: the counts still wait.
    EXPECT_EQ(FiguresFromAnotherThread(0), (std::vector<SLONG>{0, 0, 0}));
    EXPECT_EQ(FiguresFromAnotherThread(1), (std::vector<SLONG>{0, 0, 0}));
    EXPECT_EQ(mmtGetAllocationAge(), iAgeBefore);
    // More types than the batch gathers at once.
    for (INDEX i = 0; i < 3 * CT_TYPES; i++) Make(i % CT_TYPES, i);
  }
  EXPECT_GT(mmtGetAllocationAge(), iAgeBefore);
  for (INDEX i = 0; i < CT_TYPES; i++) {
    const std::vector<SLONG> asl = Figures(i);
    const SLONG ctMade = i < 2 ? 6 : 3;
    EXPECT_EQ(asl[0], ctMade) << "type " << i;
    EXPECT_EQ(asl[1], ctMade) << "type " << i;
    EXPECT_GT(asl[2], 0) << "type " << i;
  }
  // A delete inside a batch: everything made before it is counted first.
  {
    CTypedCountsBatch tcb;
    CDataType* pdt = &adt[0];
    void* p = memNewRC_internal(64, pdt);
    EXPECT_EQ(pdt->dt_ctObjects.load(), 6);
    DeleteSingle(p, pdt);
    EXPECT_EQ(pdt->dt_ctObjects.load(), 6);
    for (auto& [pObject, pdtObject] : aObjects) DeleteSingle(pObject, pdtObject);
    for (auto& [pArray, pdtArray] : aArrays) {
      memPreDeleteArrayRC_internal(pArray, pdtArray);
      memDeleteArray_internal(pArray);
      memPostDeleteArrayRC_internal(pdtArray);
    }
  }
  for (INDEX i = 0; i < CT_TYPES; i++) EXPECT_EQ(Figures(i), (std::vector<SLONG>{0, 0, 0})) << "type " << i;
  EXPECT_EQ(mem_ctStatisticMismatches.load(), 0);
}

// A batch hands each type its counts and its age in the order the types first came, as if
// each type's blocks had been counted at once one type after the other: the k-th type gets
// the age after all blocks of the types before it and its own. The types come in rotation,
// as a reader makes an object and its arrays, each a different number of times.
TEST_F(TypedBlocksTest, ABatchGivesTheTypesTheirAgesInTheOrderTheyCameFirst) {
  std::vector<CDataType> adt(6);
  const size_t aiOrder[] = {4, 0, 5, 2, 1, 3};  // the k-th makes k + 1 blocks
  std::vector<std::pair<void*, CDataType*>> aObjects, aArrays;
  const INDEX iAgeBefore = mmtGetAllocationAge();
  {
    CTypedCountsBatch tcb;
    for (size_t iRound = 0; iRound < 6; iRound++) {
      for (size_t k = iRound; k < 6; k++) {
        CDataType* pdt = &adt[aiOrder[k]];
        if (iRound % 2 == 0) {
          aObjects.emplace_back(memNewRC_internal(SLONG(24 + 40 * k), pdt), pdt);
        } else {
          aArrays.emplace_back(memNewArrayRC_internal(SLONG(24 + 40 * k), 2, pdt), pdt);
        }
      }
    }
    EXPECT_EQ(mmtGetAllocationAge(), iAgeBefore);
  }
  INDEX iAge = iAgeBefore;
  for (size_t k = 0; k < 6; k++) {
    const CDataType& dt = adt[aiOrder[k]];
    iAge += INDEX(k + 1);
    EXPECT_EQ(dt.dt_slAge.load(), iAge) << "type " << k;
    EXPECT_EQ(dt.dt_ctObjects.load(), SLONG((k + 2) / 2)) << "type " << k;
    EXPECT_EQ(dt.dt_ctArrays.load(), SLONG((k + 1) / 2)) << "type " << k;
    EXPECT_EQ(dt.dt_slApproxBytes.load(), SLONG(k + 1) * memSize(aObjects[k].first)) << "type " << k;
  }
  EXPECT_EQ(mmtGetAllocationAge(), iAge);
  for (auto& [p, pdt] : aObjects) DeleteSingle(p, pdt);
  for (auto& [p, pdt] : aArrays) {
    memPreDeleteArrayRC_internal(p, pdt);
    memDeleteArray_internal(p);
    memPostDeleteArrayRC_internal(pdt);
  }
  for (const CDataType& dt : adt) EXPECT_EQ(dt.dt_ctObjects.load() + dt.dt_ctArrays.load(), 0);
}

// A graph of small blocks over many of the chunks they are carved from: every block is
// aligned, zeroed and its own.
TEST_F(TypedBlocksTest, ManyMegabytesOfSmallBlocksStayAlignedZeroedAndApart) {
  CDataType dt;
  constexpr INDEX CT_BLOCKS = 48 * 1024;  // about 48 MB of 1,000-byte blocks
  std::vector<UBYTE*> apub;
  apub.reserve(CT_BLOCKS);
  for (INDEX i = 0; i < CT_BLOCKS; i++) {
    UBYTE* pub = static_cast<UBYTE*>(memNewRC_internal(1000, &dt));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(pub) % 16, 0u) << "block " << i;
    if (pub[0] != 0 || pub[999] != 0) ADD_FAILURE() << "block " << i << " not zeroed";
    memcpy(pub, &i, sizeof(i));
    memcpy(pub + 996, &i, sizeof(i));
    apub.push_back(pub);
  }
  for (INDEX i = 0; i < CT_BLOCKS; i++) {
    INDEX iFirst, iLast;
    memcpy(&iFirst, apub[size_t(i)], sizeof(iFirst));
    memcpy(&iLast, apub[size_t(i)] + 996, sizeof(iLast));
    if (iFirst != i || iLast != i) ADD_FAILURE() << "block " << i << " overlaps another";
  }
  EXPECT_EQ(dt.dt_ctObjects.load(), CT_BLOCKS);
  for (UBYTE* pub : apub) DeleteSingle(pub, &dt);
  EXPECT_EQ(dt.dt_ctObjects.load(), 0);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), 0);
}

}  // namespace
