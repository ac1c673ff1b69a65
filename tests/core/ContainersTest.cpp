// Tests of the containers: static and stack arrays, pointer containers, intrusive lists,
// string arrays and the sort.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"

using namespace DrovaneEngine;

namespace {

// Runs the containers through small cases, mostly by comparing their contents after each edit with
// a list of expected values. The fixture resets the core before and after each test and zeroes a
// shared live-instance count. CCounted raises that count in its constructors and lowers it in its
// destructor, so a container is right when the count equals the elements it holds. Values and
// ListValues turn a container into a vector for comparison, and FillValues appends 0, 1, 2 and so
// on. Tests that depend on object lifetime use inner scopes, so what a destructor does can be
// checked after the closing brace.
class ContainersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    // The counter is static and outlives a test, so a leak in one test would otherwise shift the
    // counts in the next.
    CCounted::ctLive = 0;
  }
  void TearDown() override { corResetForTests(); }

 public:
  // An element that counts its live instances, so construction and destruction show.
  struct CCounted {
    static inline INDEX ctLive = 0;
    // -1 marks an element that was default constructed and never assigned; FillValues writes only
    // 0 and up, so the two can't be confused.
    INDEX c_iValue = -1;
    CString c_strText = "text";  // a real destructor frees this; leaks show under the sanitizer
    CCounted() { ctLive++; }
    // Declaring the copy constructor suppresses the implicit move constructor, so elements
    // relocated by a container are counted through here too.
    CCounted(const CCounted& c) : c_iValue(c.c_iValue), c_strText(c.c_strText) { ctLive++; }
    // Assignment leaves the count alone because both objects already exist.
    CCounted& operator=(const CCounted&) = default;
    ~CCounted() { ctLive--; }
  };
};
using CCounted = ContainersTest::CCounted;

std::vector<INDEX> Values(const CStaticStackArray<CCounted>& sa) {
  std::vector<INDEX> ai;
  for (INDEX i = 0; i < sa.Count(); i++) {
    ai.push_back(sa[i].c_iValue);
  }
  return ai;
}

void FillValues(CStaticStackArray<CCounted>& sa, INDEX ct) {
  for (INDEX i = 0; i < ct; i++) {
    sa.Push().c_iValue = i;
  }
}

// ---- CStaticStackArray ----

TEST_F(ContainersTest, StackArrayGrowsToMultiplesOfTheStep) {
  // The allocation is the push count rounded up to a multiple of the step: step 5 with 6 pushes
  // gives 10, and step 16 moves from 16 to 32 only at the 17th push.
  struct {
    INDEX ctStep;
    INDEX ctPushes;
    INDEX ctAllocated;
  } aCases[] = {{16, 1, 16}, {16, 16, 16}, {16, 17, 32}, {16, 33, 48}, {5, 6, 10}, {1, 3, 3}};
  for (const auto& c : aCases) {
    CStaticStackArray<INDEX> sa;
    sa.SetAllocationStep(c.ctStep);
    for (INDEX i = 0; i < c.ctPushes; i++) {
      sa.Push() = i;
    }
    EXPECT_EQ(sa.Count(), c.ctPushes);
    EXPECT_EQ(sa.GetAllocatedCount(), c.ctAllocated) << "step " << c.ctStep << ", pushes " << c.ctPushes;
  }
  CStaticStackArray<INDEX> sa;
  sa.SetAllocationStep(0);  // ignored
  EXPECT_EQ(sa.sa_ctAllocationStep, 16);
  // Reserve rounds up as well, 20 becoming 32 with step 16, and creates no elements, so the count
  // stays 0.
  sa.Reserve(20);
  EXPECT_EQ(sa.GetAllocatedCount(), 32);
  EXPECT_EQ(sa.Count(), 0);
  // Push with a count returns the first of the new elements, which in an empty array is element 0.
  INDEX* pi = sa.Push(5);
  EXPECT_EQ(pi, &sa[0]);
  EXPECT_EQ(sa.Count(), 5);
}

TEST_F(ContainersTest, StackArrayMembersKeepTheirExportedOrder) {
  typedef CStaticStackArray<INDEX> SSA;
  // Only the relative order of the members is compared, so their sizes and padding may differ
  // between platforms.
  EXPECT_LT(offsetof(SSA, sa_ctAllocated), offsetof(SSA, sa_Array));
  EXPECT_LT(offsetof(SSA, sa_Array), offsetof(SSA, sa_UsedCount));
  EXPECT_LT(offsetof(SSA, sa_UsedCount), offsetof(SSA, sa_ctAllocationStep));
}

TEST_F(ContainersTest, StackArrayConstructsAndDestroysEveryElement) {
  {
    CStaticStackArray<CCounted> sa;
    FillValues(sa, 20);
    EXPECT_EQ(CCounted::ctLive, 20);
    sa.Pop();
    EXPECT_EQ(CCounted::ctLive, 19);
    sa.PopUntil(9);  // keeps 0..9
    EXPECT_EQ(sa.Count(), 10);
    EXPECT_EQ(CCounted::ctLive, 10);
    // One insertion and two deletions take the count from 10 to 9; each edit must construct or
    // destroy exactly one element for the live count to agree.
    sa.Insert(3);
    sa.Delete(0);
    sa.DeleteSwap(0);
    EXPECT_EQ(CCounted::ctLive, sa.Count());
    CStaticStackArray<CCounted> saCopy(sa);
    EXPECT_EQ(CCounted::ctLive, 2 * sa.Count());
    saCopy = sa;
    // Self-assignment must neither destroy the source before reading it nor construct a second
    // set, so the total stays at 2 * 9 = 18.
    saCopy = saCopy;
    EXPECT_EQ(CCounted::ctLive, 2 * sa.Count());
    sa.PopAll();
    EXPECT_EQ(sa.Count(), 0);
    EXPECT_EQ(sa.GetAllocatedCount(), 32);  // storage kept
    EXPECT_EQ(CCounted::ctLive, saCopy.Count());
    saCopy.Clear();
    EXPECT_EQ(saCopy.GetAllocatedCount(), 0);
    EXPECT_EQ(saCopy.sa_Array, nullptr);
    // The kept block holds 32 elements, so the 33rd push has to regrow while 32 elements are
    // alive; a relocation that skipped a destructor would leave more than 40.
    FillValues(sa, 40);  // regrowth moves live elements
    EXPECT_EQ(CCounted::ctLive, 40);
  }
  EXPECT_EQ(CCounted::ctLive, 0);
}

TEST_F(ContainersTest, StackArrayEditsKeepOrMoveTheOrderAsDocumented) {
  // Each case starts from 0 1 2 3 4. Delete closes the gap and keeps the order, while
  // DeleteSwap(1) puts the last value, 4, into slot 1. PopUntil takes the last index to keep, so
  // -1 empties the array and an index past the end changes nothing. The lambdas capture nothing,
  // which lets them convert to plain function pointers.
  struct {
    const char* strOp;
    void (*pfn)(CStaticStackArray<CCounted>&);
    std::vector<INDEX> aiExpected;
  } aCases[] = {
      {"Insert(0)", [](CStaticStackArray<CCounted>& sa) { sa.Insert(0).c_iValue = 9; }, {9, 0, 1, 2, 3, 4}},
      {"Insert(2)", [](CStaticStackArray<CCounted>& sa) { sa.Insert(2).c_iValue = 9; }, {0, 1, 9, 2, 3, 4}},
      {"Insert(5)", [](CStaticStackArray<CCounted>& sa) { sa.Insert(5).c_iValue = 9; }, {0, 1, 2, 3, 4, 9}},
      {"Insert default", [](CStaticStackArray<CCounted>& sa) { sa.Insert(1); }, {0, -1, 1, 2, 3, 4}},
      {"Delete(0)", [](CStaticStackArray<CCounted>& sa) { sa.Delete(0); }, {1, 2, 3, 4}},
      {"Delete(2)", [](CStaticStackArray<CCounted>& sa) { sa.Delete(2); }, {0, 1, 3, 4}},
      {"Delete(4)", [](CStaticStackArray<CCounted>& sa) { sa.Delete(4); }, {0, 1, 2, 3}},
      {"DeleteSwap(1)", [](CStaticStackArray<CCounted>& sa) { sa.DeleteSwap(1); }, {0, 4, 2, 3}},
      {"DeleteSwap(4)", [](CStaticStackArray<CCounted>& sa) { sa.DeleteSwap(4); }, {0, 1, 2, 3}},
      {"PopUntil(1)", [](CStaticStackArray<CCounted>& sa) { sa.PopUntil(1); }, {0, 1}},
      {"PopUntil(-1)", [](CStaticStackArray<CCounted>& sa) { sa.PopUntil(-1); }, {}},
      {"PopUntil(9)", [](CStaticStackArray<CCounted>& sa) { sa.PopUntil(9); }, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : aCases) {
    CStaticStackArray<CCounted> sa;
    FillValues(sa, 5);
    c.pfn(sa);
    EXPECT_EQ(Values(sa), c.aiExpected) << c.strOp;
    // The previous case's array is destroyed at the end of its iteration, so the count covers this
    // array alone.
    EXPECT_EQ(CCounted::ctLive, sa.Count()) << c.strOp;
  }
}

TEST_F(ContainersTest, StackArrayInsertedElementIsFreshlyConstructed) {
  CStaticStackArray<CString> sa;
  sa.Push() = "a";
  sa.Push() = "b";
  sa.Insert(0);
  // A null string shows that slot 0 was constructed anew and doesn't still hold the "a" that was
  // shifted to slot 1.
  EXPECT_TRUE(sa[0].IsNull());
  EXPECT_STREQ(sa[1].c_str(), "a");
  EXPECT_STREQ(sa[2].c_str(), "b");
}

TEST_F(ContainersTest, StackArrayElementAddressesStayWhileNoGrowthIsNeeded) {
  CStaticStackArray<CCounted> sa;
  // Room for 32 elements up front means none of the 32 pushes has to move the block, so the
  // pointer taken from the first stays valid.
  sa.Reserve(32);
  CCounted* pFirst = &sa.Push();
  for (INDEX i = 1; i < 32; i++) {
    sa.Push();
  }
  EXPECT_EQ(&sa[0], pFirst);
  sa.Pop();
  sa.Push();
  EXPECT_EQ(&sa[0], pFirst);
}

TEST_F(ContainersTest, StackArrayTrimFreesTheUnusedTail) {
  CStaticStackArray<INDEX> sa;
  for (INDEX i = 0; i < 20; i++) {
    sa.Push() = i;
  }
  sa.PopUntil(2);
  sa.Trim();
  // Trim cuts to the exact count, 3, and not to a multiple of the step.
  EXPECT_EQ(sa.GetAllocatedCount(), 3);
  EXPECT_EQ(sa[2], 2);
  sa.PopAll();
  // Trimming an empty array releases the block altogether and leaves a null pointer.
  sa.Trim();
  EXPECT_EQ(sa.GetAllocatedCount(), 0);
  EXPECT_EQ(sa.sa_Array, nullptr);
}

TEST_F(ContainersTest, StackArrayCopyIsDeep) {
  CStaticStackArray<CString> sa;
  sa.SetAllocationStep(4);
  sa.Push() = "one";
  sa.Push() = "two";
  CStaticStackArray<CString> saCopy = sa;
  // Changing the source after the copy shows whether the two share string storage.
  sa[0] = "changed";
  EXPECT_STREQ(saCopy[0].c_str(), "one");
  EXPECT_NE(saCopy.sa_Array, sa.sa_Array);
  EXPECT_EQ(saCopy.sa_ctAllocationStep, 4);
  CStaticStackArray<CString> saMoved = std::move(saCopy);
  EXPECT_STREQ(saMoved[1].c_str(), "two");
}

// ---- Storage statistics ----

struct CDeclaredElement {
  INDEX de_i = 0;
  // A static pointer lets a test plug in its own local CDataType, which the trait below then hands
  // to the containers.
  static inline CDataType* de_pdtType = nullptr;
};

}  // namespace

// A specialization has to stand in a namespace enclosing the template, so the unnamed namespace is
// closed before it and reopened after. It must also come before the first container of
// CDeclaredElement is instantiated.
template <>
struct DrovaneEngine::mdStaticDataTypeTrait<CDeclaredElement> {
  static CDataType* Get() { return CDeclaredElement::de_pdtType; }
};

namespace {

TEST_F(ContainersTest, StorageIsCountedUnderTheElementsDataType) {
  CDataType dt;
  CDeclaredElement::de_pdtType = &dt;
  {
    CStaticStackArray<CDeclaredElement> sa;
    sa.Push();
    EXPECT_EQ(dt.dt_ctArrays.load(), 1);
    EXPECT_GT(dt.dt_slApproxBytes.load(), 0);
    // 41 elements with the default step of 16 need blocks of 16, 32 and 48, yet the array count
    // stays at 1 because each old block is taken off when it is replaced.
    for (INDEX i = 0; i < 40; i++) {
      sa.Push();  // regrowth: a new block replaces the old one
    }
    EXPECT_EQ(dt.dt_ctArrays.load(), 1);
    CStaticArray<CDeclaredElement> sta;
    sta.New(3);
    EXPECT_EQ(dt.dt_ctArrays.load(), 2);
  }
  EXPECT_EQ(dt.dt_ctArrays.load(), 0);
  EXPECT_EQ(dt.dt_slApproxBytes.load(), 0);
  // dt is a local variable, so the static pointer must not outlive it.
  CDeclaredElement::de_pdtType = nullptr;

  // Undeclared elements count into the untyped bucket.
  const INDEX ctBefore = memGetUntypedStatistics().mts_ctArrays;
  CStaticStackArray<INDEX> sai;
  sai.Push();
  // The untyped bucket is shared by other arrays too, so only the difference from the earlier
  // reading is compared.
  EXPECT_EQ(memGetUntypedStatistics().mts_ctArrays, ctBefore + 1);
  sai.Clear();
  EXPECT_EQ(memGetUntypedStatistics().mts_ctArrays, ctBefore);
}

// ---- CStaticArray ----

TEST_F(ContainersTest, StaticArrayNewExpandDeleteAndCopy) {
  CStaticArray<CCounted> sa;
  sa.New(4);
  EXPECT_EQ(sa.Count(), 4);
  EXPECT_EQ(CCounted::ctLive, 4);
  for (INDEX i = 0; i < 4; i++) {
    sa[i].c_iValue = i * 10;
  }
  sa.New(2);  // the old elements go first
  EXPECT_EQ(CCounted::ctLive, 2);
  EXPECT_EQ(sa[0].c_iValue, -1);
  sa[1].c_iValue = 7;
  // Expand keeps the two existing elements and default constructs three more, so index 1 still
  // reads 7 and index 4 reads -1.
  sa.Expand(5);
  EXPECT_EQ(sa.Count(), 5);
  EXPECT_EQ(sa[1].c_iValue, 7);
  EXPECT_EQ(sa[4].c_iValue, -1);
  sa.Expand(3);  // never shrinks
  EXPECT_EQ(sa.Count(), 5);
  EXPECT_EQ(CCounted::ctLive, 5);

  CStaticArray<CCounted> saCopy(sa);
  EXPECT_EQ(saCopy[1].c_iValue, 7);
  EXPECT_EQ(CCounted::ctLive, 10);
  saCopy = sa;
  saCopy = saCopy;
  EXPECT_EQ(CCounted::ctLive, 10);
  sa.Delete();
  EXPECT_EQ(sa.Count(), 0);
  EXPECT_EQ(sa.sa_Array, nullptr);
  saCopy.Clear();
  EXPECT_EQ(CCounted::ctLive, 0);
  sa.New(0);
  EXPECT_EQ(sa.Count(), 0);
}

// ---- CDynamicContainer ----

TEST_F(ContainersTest, DynamicContainerRemoveMovesTheLastEntryIntoTheHole) {
  // The container stores only addresses, so the values don't matter; the fifth entry is never
  // added and serves as the absent pointer.
  INDEX ai[5] = {};
  CDynamicContainer<INDEX> dc;
  for (INDEX i = 0; i < 4; i++) {
    dc.Add(&ai[i]);
  }
  dc.Remove(&ai[1]);
  ASSERT_EQ(dc.Count(), 3);
  EXPECT_EQ(dc[0], &ai[0]);
  EXPECT_EQ(dc[1], &ai[3]);
  EXPECT_EQ(dc[2], &ai[2]);
  dc.Remove(&ai[4]);  // absent: unchanged
  EXPECT_EQ(dc.Count(), 3);
  EXPECT_EQ(dc[1], &ai[3]);

  // The entries are 0, 3, 2 at this point, and removing the first while keeping the order gives 3,
  // 2, where Remove would have given 2, 3.
  dc.RemoveKeepOrder(&ai[0]);
  ASSERT_EQ(dc.Count(), 2);
  EXPECT_EQ(dc.Pointer(0), &ai[3]);
  EXPECT_EQ(dc.Pointer(1), &ai[2]);
  EXPECT_TRUE(dc.IsMember(&ai[2]));
  EXPECT_FALSE(dc.IsMember(&ai[0]));
  EXPECT_EQ(dc.Index(&ai[2]), 1);
  EXPECT_EQ(dc.Index(&ai[0]), -1);
}

TEST_F(ContainersTest, DynamicContainerHoldsNullsAndCopiesByValue) {
  INDEX ai[3] = {};
  CDynamicContainer<const INDEX> dc;
  dc.Add(&ai[0]);
  dc.Add(nullptr);
  dc.Add(&ai[2]);
  dc[0] = nullptr;  // a walker may null entries
  // Null is searched for like any other pointer; entries 0 and 1 are both null and the first one
  // wins.
  EXPECT_EQ(dc.Index(nullptr), 0);
  auto MakeCopy = [](const CDynamicContainer<const INDEX>& dcSrc) { return dcSrc; };
  CDynamicContainer<const INDEX> dcCopy = MakeCopy(dc);
  EXPECT_EQ(dcCopy.Count(), 3);
  EXPECT_EQ(dcCopy[2], &ai[2]);
  dc.PopAll();
  EXPECT_EQ(dc.Count(), 0);
  // PopAll keeps the block, still one default step of 16, and only Clear frees it.
  EXPECT_EQ(dc.GetAllocatedCount(), 16);
  dc.Clear();
  EXPECT_EQ(dc.GetAllocatedCount(), 0);
  EXPECT_EQ(dcCopy.Count(), 3);  // the copy is independent
}

// ---- Intrusive lists ----

// The node sits behind a virtual table pointer and other members, so the offset matters.
class CListed {
 public:
  virtual ~CListed() = default;
  INDEX li_iValue;
  DOUBLE li_dPadding = 0;
  CListNode li_lnNode;
  explicit CListed(INDEX i) : li_iValue(i) {}
};

std::vector<INDEX> ListValues(const CListHead& lh) {
  std::vector<INDEX> ai;
  // The macro is given the type and its node member so that it can get from each linked node back
  // to the object around it.
  FOREACHINLIST(CListed, li_lnNode, lh, itli) { ai.push_back(itli->li_iValue); }
  return ai;
}

TEST_F(ContainersTest, ListAddsAtBothEndsAndCounts) {
  CListHead lh;
  EXPECT_TRUE(lh.IsEmpty());
  EXPECT_EQ(lh.Head(), nullptr);
  EXPECT_EQ(lh.Tail(), nullptr);
  CListed a(1), b(2), c(3);
  lh.AddTail(a.li_lnNode);
  lh.AddTail(b.li_lnNode);
  lh.AddHead(c.li_lnNode);
  EXPECT_EQ(ListValues(lh), (std::vector<INDEX>{3, 1, 2}));
  EXPECT_EQ(lh.Count(), 3);
  EXPECT_EQ(lh.Head(), &c.li_lnNode);
  EXPECT_EQ(lh.Tail(), &b.li_lnNode);
  a.li_lnNode.Remove();
  EXPECT_FALSE(a.li_lnNode.IsLinked());
  a.li_lnNode.Remove();  // twice is harmless
  EXPECT_EQ(ListValues(lh), (std::vector<INDEX>{3, 2}));
  // The node is unlinked from its old place first, so 3, 2 becomes 2, 3 and doesn't gain an entry.
  lh.AddHead(b.li_lnNode);  // a linked node moves
  EXPECT_EQ(ListValues(lh), (std::vector<INDEX>{2, 3}));
}

TEST_F(ContainersTest, ListNodeUnlinksItselfWhenDestroyed) {
  CListHead lh;
  CListed a(1);
  {
    CListed b(2);
    lh.AddTail(a.li_lnNode);
    lh.AddTail(b.li_lnNode);
  }
  EXPECT_EQ(ListValues(lh), (std::vector<INDEX>{1}));
  // A head that dies first leaves its nodes unlinked.
  CListed c(3);
  {
    CListHead lhShort;
    lhShort.AddTail(c.li_lnNode);
  }
  EXPECT_FALSE(c.li_lnNode.IsLinked());
}

TEST_F(ContainersTest, CopyOfALinkedObjectIsUnlinked) {
  CListHead lh;
  CListed a(1);
  lh.AddTail(a.li_lnNode);
  // The copy must start unlinked: its neighbours point at the original's node, not at the new one.
  CListed aCopy(a);
  EXPECT_FALSE(aCopy.li_lnNode.IsLinked());
  EXPECT_TRUE(a.li_lnNode.IsLinked());
  CListed b(2);
  lh.AddTail(b.li_lnNode);
  CListed c(3);
  // Only the value is assigned, so b keeps its place in the list and now reads 3, which is why the
  // moved list ends as 1, 3.
  b = c;  // the target keeps its own links
  EXPECT_TRUE(b.li_lnNode.IsLinked());
  EXPECT_FALSE(c.li_lnNode.IsLinked());
  EXPECT_EQ(lh.Count(), 2);
  // A node can be in one list at a time, so copying a head gives an empty list, while moving it
  // hands the nodes over.
  CListHead lhCopy(lh);
  EXPECT_TRUE(lhCopy.IsEmpty());
  CListHead lhMoved(std::move(lh));
  EXPECT_TRUE(lh.IsEmpty());
  EXPECT_EQ(ListValues(lhMoved), (std::vector<INDEX>{1, 3}));
}

TEST_F(ContainersTest, ListIterationSurvivesDeletingTheCurrentObject) {
  CListHead lh;
  for (INDEX i = 0; i < 6; i++) {
    lh.AddTail((new CListed(i))->li_lnNode);
  }
  // Deleting the object also destroys its node, so the iteration must not read the current node
  // again to find the next one.
  FOREACHINLIST(CListed, li_lnNode, lh, itli) {
    if (itli->li_iValue % 2 == 0) {
      delete &*itli;
    }
  }
  EXPECT_EQ(ListValues(lh), (std::vector<INDEX>{1, 3, 5}));
  // The list doesn't own its objects, so the three that are left have to be deleted here.
  FOREACHINLIST(CListed, li_lnNode, lh, itli) { delete itli.Current(); }
  EXPECT_TRUE(lh.IsEmpty());
}

// ---- CStringArray and the sort ----

TEST_F(ContainersTest, StringArrayFindIsCaseSensitive) {
  CStringArray astr;
  astr.Push() = "alpha";
  astr.Push() = "Beta";
  astr.Push() = "";
  astr.Push() = "beta";
  // A null search string counts as empty and finds the "" at index 2.
  struct {
    const char* str;
    INDEX iExpected;
  } aCases[] = {{"alpha", 0}, {"Beta", 1}, {"beta", 3}, {"BETA", -1}, {"", 2}, {nullptr, 2}, {"gamma", -1}};
  for (const auto& c : aCases) {
    EXPECT_EQ(astr.Find(c.str), c.iExpected) << (c.str != nullptr ? c.str : "(null)");
  }
  CStringArray astrCopy = astr;
  EXPECT_EQ(astrCopy.Find("beta"), 3);
  CStringArray astrEmpty;
  EXPECT_EQ(astrEmpty.Find("x"), -1);
}

int CompareIndex(const void* p1, const void* p2) {
  const INDEX i1 = *static_cast<const INDEX*>(p1);
  const INDEX i2 = *static_cast<const INDEX*>(p2);
  // Subtracting the values would overflow for pairs such as the smallest integer and 5; the two
  // comparisons give -1, 0 or 1 without that.
  return (i1 > i2) - (i1 < i2);
}

TEST_F(ContainersTest, QuickSortSortsInPlaceAndIgnoresDegenerateInput) {
  // Both 32-bit extremes and a repeated 5 are included; the smallest value is written as a
  // subtraction because its magnitude doesn't fit a signed 32-bit literal.
  INDEX ai[] = {5, -3, 9, 0, 5, 0x7FFFFFFF, -0x7FFFFFFF - 1, 2};
  srtQuickSort(ai, 8, sizeof(INDEX), &CompareIndex);
  const INDEX aiSorted[] = {-0x7FFFFFFF - 1, -3, 0, 2, 5, 5, 9, 0x7FFFFFFF};
  for (INDEX i = 0; i < 8; i++) {
    EXPECT_EQ(ai[i], aiSorted[i]) << i;
  }
  // A null array, a negative count, a zero element size and a null comparison function must each
  // return without touching memory.
  srtQuickSort(nullptr, 5, 4, &CompareIndex);
  srtQuickSort(ai, -1, 4, &CompareIndex);
  srtQuickSort(ai, 8, 0, &CompareIndex);
  srtQuickSort(ai, 8, 4, nullptr);
  EXPECT_EQ(ai[0], aiSorted[0]);
}

}  // namespace
