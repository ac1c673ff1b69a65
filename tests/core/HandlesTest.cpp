// Tests of the handle table: identity, death, reservation, generations, remapping, threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"

using namespace DrovaneEngine;

namespace {

class HandlesTest : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

struct CThing {
  INDEX th_i = 0;
};

ULONG SlotOf(HANDLE h) { return h & HV_SLOT_MASK; }

TEST_F(HandlesTest, NullAndBadWordsResolveToNull) {
  EXPECT_EQ(hvPointerToHandle(nullptr), 0u);
  const HANDLE aBad[] = {0u, 0xFFFFFFFFu, HV_SLOT_MASK, 0x00012345u, 0xABC00000u, 0x7FF00001u};
  for (HANDLE h : aBad) {
    EXPECT_EQ(hvHandleToPointer(h), nullptr) << std::hex << h;
    EXPECT_FALSE(hvIsHandleReserved(h)) << std::hex << h;
  }
  hvDismissPointer(nullptr);
  CThing th;
  hvDismissPointer(&th);            // an object without a handle is ignored
  hvSwapPointer(0xFFFFFFFFu, &th);  // an unknown handle changes nothing
  EXPECT_EQ(hvHandleToPointer(0xFFFFFFFFu), nullptr);
}

TEST_F(HandlesTest, SameObjectGivesTheSameHandleUntilDismissed) {
  CThing a, b;
  const HANDLE hA = hvPointerToHandle(&a);
  const HANDLE hB = hvPointerToHandle(&b);
  EXPECT_NE(hA, 0u);
  EXPECT_NE(hA, hB);
  EXPECT_EQ(hvPointerToHandle(&a), hA);
  EXPECT_EQ(hvPointerToHandle_internal(&a), hA);
  EXPECT_EQ(hvHandleToPointer(hA), &a);
  EXPECT_EQ(hvHandleToPointer(hB), &b);

  hvDismissPointer(&a);
  EXPECT_EQ(hvHandleToPointer(hA), nullptr);
  hvDismissPointer(&a);  // twice is harmless
  const HANDLE hA2 = hvPointerToHandle(&a);
  EXPECT_NE(hA2, hA);  // a new word for the same address
  EXPECT_EQ(hvHandleToPointer(hA2), &a);
  EXPECT_EQ(hvHandleToPointer(hA), nullptr);
  hvDismissPointer(&a);
  hvDismissPointer(&b);
}

// Many objects, dismissed in an order that punches holes into every run of the pointer map:
// each object still finds its own handle, and a dismissed one gets a new word.
TEST_F(HandlesTest, ManyObjectsKeepTheirHandlesThroughInterleavedDismissals) {
  constexpr INDEX CT = 20000;
  std::vector<CThing> ath(CT);
  std::vector<HANDLE> ah(CT);
  for (INDEX i = 0; i < CT; i++) ah[size_t(i)] = hvPointerToHandle(&ath[size_t(i)]);
  for (INDEX i = 0; i < CT; i += 3) hvDismissPointer(&ath[size_t(i)]);
  for (INDEX i = 0; i < CT; i++) {
    CThing* pth = &ath[size_t(i)];
    if (i % 3 == 0) {
      ASSERT_EQ(hvHandleToPointer(ah[size_t(i)]), nullptr) << i;
      const HANDLE hNew = hvPointerToHandle(pth);
      ASSERT_NE(hNew, ah[size_t(i)]) << i;
      ah[size_t(i)] = hNew;
    } else {
      ASSERT_EQ(hvPointerToHandle(pth), ah[size_t(i)]) << i;
    }
    ASSERT_EQ(hvHandleToPointer(ah[size_t(i)]), pth) << i;
  }
  for (INDEX i = CT - 1; i >= 0; i -= 2) hvDismissPointer(&ath[size_t(i)]);
  for (INDEX i = 0; i < CT; i++) {
    const bool bDismissed = (CT - 1 - i) % 2 == 0;
    ASSERT_EQ(hvHandleToPointer(ah[size_t(i)]), bDismissed ? nullptr : &ath[size_t(i)]) << i;
    if (!bDismissed) {
      ASSERT_EQ(hvPointerToHandle(&ath[size_t(i)]), ah[size_t(i)]) << i;
    }
  }
  for (CThing& th : ath) hvDismissPointer(&th);
  for (HANDLE h : ah) ASSERT_EQ(hvHandleToPointer(h), nullptr);
}

TEST_F(HandlesTest, ReservedHandleIsFilledBySwapPointer) {
  const HANDLE h = hvReserveHandle();
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(hvIsHandleReserved(h));
  EXPECT_EQ(hvHandleToPointer(h), nullptr);

  CThing th;
  const HANDLE hOld = hvPointerToHandle(&th);
  hvSwapPointer(h, &th);
  EXPECT_FALSE(hvIsHandleReserved(h));
  EXPECT_EQ(hvHandleToPointer(h), &th);
  EXPECT_EQ(hvPointerToHandle(&th), h);  // the object's handle stays unique
  EXPECT_EQ(hvHandleToPointer(hOld), nullptr);

  // Moving the handle to another object: the first one loses it.
  CThing thOther;
  hvSwapPointer(h, &thOther);
  EXPECT_EQ(hvHandleToPointer(h), &thOther);
  const HANDLE hNewOfFirst = hvPointerToHandle(&th);
  EXPECT_NE(hNewOfFirst, h);
  EXPECT_EQ(hvHandleToPointer(hNewOfFirst), &th);

  // Unbinding leaves the handle reserved.
  hvSwapPointer(h, nullptr);
  EXPECT_TRUE(hvIsHandleReserved(h));
  EXPECT_EQ(hvHandleToPointer(h), nullptr);
  const HANDLE hOfOther = hvPointerToHandle(&thOther);
  EXPECT_NE(hOfOther, h);
  hvDismissPointer(&th);
  hvDismissPointer(&thOther);
}

TEST_F(HandlesTest, FreedSlotsAreReusedFirstInFirstOut) {
  CThing a, b, c;
  const HANDLE ah[3] = {hvPointerToHandle(&a), hvPointerToHandle(&b), hvPointerToHandle(&c)};
  hvDismissPointer(&a);
  hvDismissPointer(&b);
  hvDismissPointer(&c);
  // New handles come from the oldest released slots first; ours appear in release order.
  std::vector<CThing> ath(4096);
  std::vector<ULONG> aiSeen;
  for (CThing& th : ath) {
    const ULONG iSlot = SlotOf(hvPointerToHandle(&th));
    for (HANDLE h : ah) {
      if (iSlot == SlotOf(h)) {
        aiSeen.push_back(iSlot);
      }
    }
    if (aiSeen.size() == 3) {
      break;
    }
  }
  EXPECT_EQ(aiSeen, (std::vector<ULONG>{SlotOf(ah[0]), SlotOf(ah[1]), SlotOf(ah[2])}));
  for (CThing& th : ath) {
    hvDismissPointer(&th);
  }
}

// Thousands of slots released in a scattered order, part of them taken again in between, so
// that the queue of released slots grows while it wraps: every slot still comes back once, in
// the order it was released.
TEST_F(HandlesTest, ManyScatteredReleasesComeBackInReleaseOrder) {
  constexpr INDEX CT = 6000;
  std::vector<CThing> athA(CT), athB(2000), athC(CT);
  std::vector<HANDLE> ahA(CT);
  for (INDEX i = 0; i < CT; i++) ahA[size_t(i)] = hvPointerToHandle(&athA[size_t(i)]);
  std::vector<ULONG> aiReleased;
  auto Release = [&](CThing* pth, HANDLE h) {
    hvDismissPointer(pth);
    aiReleased.push_back(SlotOf(h));
  };
  for (INDEX i = 0; i < 3000; i++) {
    const size_t iScattered = size_t((i * 7) % 3000);
    Release(&athA[iScattered], ahA[iScattered]);
  }
  // Binding in groups and one at a time take the same queue.
  std::vector<void*> apB;
  for (CThing& th : athB) apB.push_back(&th);
  std::vector<HANDLE> ahB(apB.size());
  hvPointersToHandles(apB.data(), nullptr, ahB.data(), INDEX(apB.size()));
  std::vector<ULONG> aiTaken;
  for (HANDLE h : ahB) aiTaken.push_back(SlotOf(h));
  ASSERT_EQ(aiTaken, std::vector<ULONG>(aiReleased.begin(), aiReleased.begin() + 2000));
  for (INDEX i = 0; i < 3000; i++) {
    const size_t iScattered = size_t(3000 + (i * 11) % 3000);
    Release(&athA[iScattered], ahA[iScattered]);
  }
  for (size_t i = 0; i < athB.size(); i++) Release(&athB[i], ahB[i]);
  for (CThing& th : athC) aiTaken.push_back(SlotOf(hvPointerToHandle(&th)));
  EXPECT_EQ(aiTaken, aiReleased);
  for (CThing& th : athC) hvDismissPointer(&th);
}

TEST_F(HandlesTest, StaleHandleMatchesAgainOnlyAfter4096Reuses) {
  CThing th;
  const HANDLE hFirst = hvPointerToHandle(&th);
  hvDismissPointer(&th);
  // Create and dismiss one handle at a time: the free queue rotates, and our slot comes back
  // every few rounds, each time with the next generation.
  INDEX ctReuses = 0;
  for (INDEX iRound = 0; iRound < 4096 * 64 && ctReuses < 4096; iRound++) {
    const HANDLE h = hvPointerToHandle(&th);
    if (SlotOf(h) == SlotOf(hFirst)) {
      ctReuses++;
      if (ctReuses < 4096) {
        ASSERT_NE(h, hFirst) << "reuse " << ctReuses;
      } else {
        EXPECT_EQ(h, hFirst);  // the 12-bit generation wrapped
      }
    }
    ASSERT_EQ(hvHandleToPointer(hFirst), h == hFirst ? &th : nullptr);
    hvDismissPointer(&th);
  }
  EXPECT_EQ(ctReuses, 4096);
}

TEST_F(HandlesTest, HashIsTheMurmurFinaliser) {
  struct {
    HANDLE h;
    ULONG ulHash;
  } aCases[] = {
      {0u, 0u}, {1u, 0x514E28B7u}, {2u, 0x30F4C306u}, {0x100001u, 0xAC114FA9u}, {0xFFFFFFFFu, 0x81F16F39u}};
  for (const auto& c : aCases) {
    EXPECT_EQ(hvGetHash(c.h), c.ulHash) << std::hex << c.h;
  }
}

HANDLE RemapPlusOne(HANDLE h) { return h + 1; }

TEST_F(HandlesTest, RemapperIsAppliedUntilRemovedOrReset) {
  EXPECT_EQ(hvRemapHandle(5), 5u);
  hvSetHandleRemapper(&RemapPlusOne);
  EXPECT_EQ(hvRemapHandle(5), 6u);
  hvSetHandleRemapper(nullptr);
  EXPECT_EQ(hvRemapHandle(5), 5u);
  hvSetHandleRemapper(&RemapPlusOne);
  corResetForTests();
  EXPECT_EQ(hvRemapHandle(5), 5u);
}

TEST_F(HandlesTest, TypedHandleResolvesAndComparesWords) {
  CThing a, b;
  Handle<CThing> ha(&a);
  Handle<CThing> ha2(&a);
  Handle<CThing> hb(&b);
  Handle<CThing> hNull;
  EXPECT_TRUE(hNull.IsNull());
  EXPECT_EQ(static_cast<CThing*>(hNull), nullptr);
  EXPECT_FALSE(ha.IsNull());
  EXPECT_TRUE(ha == ha2);
  EXPECT_TRUE(ha != hb);
  ha->th_i = 7;
  EXPECT_EQ(a.th_i, 7);
  EXPECT_EQ(static_cast<CThing*>(hb), &b);
  EXPECT_EQ(Handle<CThing>(ha.GetHandle()).Get(), &a);
  static_assert(sizeof(Handle<CThing>) == 4);

  // Two dead objects: different words, both resolve to null.
  hvDismissPointer(&a);
  hvDismissPointer(&b);
  EXPECT_TRUE(ha != hb);
  EXPECT_EQ(ha.Get(), nullptr);
  EXPECT_EQ(hb.Get(), nullptr);
}

TEST_F(HandlesTest, MetaHandleComparesHandleAndType) {
  CDataType dt1, dt2;
  CThing th;
  CMetaHandle mh1(&th, &dt1);
  CMetaHandle mh1b(&th, &dt1);
  CMetaHandle mh2(&th, &dt2);
  EXPECT_EQ(mh1.mh_hHandle, mh2.mh_hHandle);
  EXPECT_TRUE(mh1 == mh1b);
  EXPECT_TRUE(mh1 != mh2);
  EXPECT_EQ(mh1.GetPointer(), &th);
  EXPECT_EQ(sizeof(CMetaHandle), 16u);
  hvDismissPointer(&th);
  EXPECT_EQ(mh1.GetPointer(), nullptr);
  EXPECT_EQ(CMetaHandle().GetPointer(), nullptr);
}

TEST_F(HandlesTest, DumpUsageCountsHandlesPerType) {
  CThing a, b;
  hvPointerToHandle(&a);
  hvPointerToHandle(&b);
  conBeginCapture();
  hvDumpUsage();
  CStringArray astr = conEndCapture();
  hvDismissPointer(&a);
  hvDismissPointer(&b);
  ASSERT_GE(astr.Count(), 2);
  EXPECT_NE(strFindSubstrS(astr[0], " handles still in use."), -1) << astr[0].c_str();
  INDEX iUnknown = -1;
  for (INDEX i = 1; i < astr.Count(); i++) {
    if (strFindSubstrS(astr[i], "(unknown type)") != -1) {
      iUnknown = i;
    }
  }
  EXPECT_NE(iUnknown, -1);
  EXPECT_STREQ(hvTypeName(nullptr), "(unknown type)");
}

// Binding many objects at once gives what the same calls one by one give: an object's
// existing handle, new ones from the oldest released slots, 0 for null, one handle for an
// object named twice, and the type for the usage dump.
TEST_F(HandlesTest, BindingManyAtOnceGivesTheHandlesOfSingleCalls) {
  CThing thKept, thNew, thSecond, thOld1, thOld2;
  const HANDLE hKept = hvPointerToHandle(&thKept);
  const HANDLE hOld1 = hvPointerToHandle(&thOld1);
  const HANDLE hOld2 = hvPointerToHandle(&thOld2);
  hvDismissPointer(&thOld1);
  hvDismissPointer(&thOld2);

  void* const ap[] = {&thKept, &thNew, nullptr, &thSecond, &thNew};
  CDataType* const apdt[] = {nullptr, md_pdtSLONG, nullptr, nullptr, nullptr};
  HANDLE ah[5] = {1, 1, 1, 1, 1};
  hvPointersToHandles(ap, apdt, ah, 5);
  EXPECT_EQ(ah[0], hKept);
  EXPECT_EQ(SlotOf(ah[1]), SlotOf(hOld1));  // released first, reused first
  EXPECT_EQ(SlotOf(ah[3]), SlotOf(hOld2));
  EXPECT_NE(ah[1], hOld1);  // with a new generation
  EXPECT_EQ(ah[2], 0u);
  EXPECT_EQ(ah[4], ah[1]);
  EXPECT_EQ(hvHandleToPointer(ah[1]), &thNew);
  EXPECT_EQ(hvHandleToPointer(ah[3]), &thSecond);
  EXPECT_EQ(hvPointerToHandle(&thNew), ah[1]);
  hvPointersToHandles(nullptr, nullptr, nullptr, 0);  // nothing to bind

  conBeginCapture();
  hvDumpUsage();
  CStringArray astr = conEndCapture();
  bool bTyped = false;
  for (INDEX i = 0; i < astr.Count(); i++) {
    bTyped = bTyped || strFindSubstrS(astr[i], "SLONG: 1") != -1;
  }
  EXPECT_TRUE(bTyped);
  for (CThing* pth : {&thKept, &thNew, &thSecond}) hvDismissPointer(pth);
}

// A group many times larger than the pointer map binds in one call (the map grows for all of
// it first), half of its objects named twice; binding the same group again changes nothing,
// and after the dismissals no handle of it resolves.
TEST_F(HandlesTest, GroupLargerThanTheMapBindsAtOnce) {
  constexpr size_t CT = 40000;
  std::vector<CThing> ath(CT);
  std::vector<void*> ap;
  for (CThing& th : ath) ap.push_back(&th);
  for (size_t i = 0; i < CT; i += 2) ap.push_back(&ath[i]);
  std::vector<HANDLE> ah(ap.size()), ahAgain(ap.size());
  hvPointersToHandles(ap.data(), nullptr, ah.data(), INDEX(ap.size()));
  hvPointersToHandles(ap.data(), nullptr, ahAgain.data(), INDEX(ap.size()));
  EXPECT_EQ(ah, ahAgain);
  for (size_t i = 0; i < CT; i++) {
    ASSERT_NE(ah[i], 0u);
    ASSERT_EQ(hvHandleToPointer(ah[i]), &ath[i]);
    ASSERT_EQ(hvPointerToHandle(&ath[i]), ah[i]);
  }
  for (size_t i = CT; i < ap.size(); i++) ASSERT_EQ(ah[i], ah[(i - CT) * 2]);
  for (CThing& th : ath) hvDismissPointer(&th);
  for (size_t i = 0; i < CT; i++) ASSERT_EQ(hvHandleToPointer(ah[i]), nullptr);
  CThing thAfter;
  const HANDLE hAfter = hvPointerToHandle(&thAfter);
  EXPECT_EQ(hvHandleToPointer(hAfter), &thAfter);
  hvDismissPointer(&thAfter);
}

TEST_F(HandlesTest, ThreadsCreateResolveAndDismissConcurrently) {
  constexpr INDEX CT_OBJECTS = 512;
  constexpr INDEX CT_ROUNDS = 40;
  std::vector<CThing> athA(CT_OBJECTS), athB(CT_OBJECTS);
  std::atomic<INDEX> ctWrong{0};
  std::atomic<HANDLE> hPublished{0};
  std::atomic<bool> bDone{false};
  auto Work = [&](std::vector<CThing>& ath) {
    for (INDEX iRound = 0; iRound < CT_ROUNDS; iRound++) {
      std::vector<HANDLE> ah;
      for (CThing& th : ath) {
        const HANDLE h = hvPointerToHandle(&th);
        if (hvHandleToPointer(h) != &th || hvPointerToHandle(&th) != h) {
          ctWrong++;
        }
        hPublished.store(h);
        ah.push_back(h);
      }
      for (INDEX i = 0; i < CT_OBJECTS; i++) {
        hvDismissPointer(&ath[i]);
        if (hvHandleToPointer(ah[i]) != nullptr) {
          ctWrong++;
        }
      }
    }
  };
  // A reader resolves whatever was published: the result is null or one of the objects.
  auto Read = [&] {
    while (!bDone.load()) {
      CThing* p = static_cast<CThing*>(hvHandleToPointer(hPublished.load()));
      const bool bInA = p >= athA.data() && p < athA.data() + CT_OBJECTS;
      const bool bInB = p >= athB.data() && p < athB.data() + CT_OBJECTS;
      if (p != nullptr && !bInA && !bInB) {
        ctWrong++;
      }
    }
  };
  std::thread thReader(Read);
  std::thread th1([&] { Work(athA); });
  std::thread th2([&] { Work(athB); });
  th1.join();
  th2.join();
  bDone = true;
  thReader.join();
  EXPECT_EQ(ctWrong.load(), 0);
}

}  // namespace
