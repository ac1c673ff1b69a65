// Tests of the variant makers, readers, kind tests, element access and CVariantList.
#include <gtest/gtest.h>

#include <string>

#include "Core/Console.h"
#include "Core/Resource.h"
#include "ValuesTestSupport.h"
#include "startup/GraphKinds.h"
#include "startup/VariantList.h"

using namespace DrovaneEngine;
using valtest::CValuesTest;

namespace {

// Exercises the conversions between plain values and CVariant, element access on handle arrays,
// and the growth, copying and equality of CVariantList. Variants are built with the
// vnt...ToVariant makers and read back through the vntVariantTo... readers and the element
// getters, on top of the reset and type declarations done by the base fixture. Where a report on
// the console is the expected result, the calls run between conBeginCapture and EndCapture, and
// the test counts the message in the returned text.
class VariantListTest : public CValuesTest {};

// Readers do not convert between kinds: FLOAT 2.5 read as INDEX gives 0, not 2, and INDEX 2 read
// as FLOAT gives 0.
TEST_F(VariantListTest, ReadersGiveNeutralValuesForOtherKinds) {
  const CVariant vFloat = vntFLOATToVariant(2.5f);
  const CVariant vIndex = vntINDEXToVariant(2);
  const CVariant vVoid;
  const CVariant vString = vntStringToVariant("abc");
  EXPECT_EQ(vntVariantToINDEX(vFloat), 0);
  EXPECT_EQ(vntVariantToINDEX(vIndex), 2);
  EXPECT_EQ(vntVariantToFLOAT(vIndex), 0.0f);
  EXPECT_EQ(vntVariantToFLOAT(vFloat), 2.5f);
  // The neutral rotation is the identity, with w = 1, not four zeros.
  const Quaternion4f q = vntVariantToQuaternion(vVoid);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
  const QuatVect qv = vntVariantToQuatVect(vIndex);
  EXPECT_EQ(qv.q.w, 1.0f);
  EXPECT_EQ(qv.v.x, 0.0f);
  EXPECT_EQ(vntVariantToVector3f(vIndex).z, 0.0f);
  // This compares addresses, not characters: the reader must hand out the buffer held by the
  // implementation, so the pointer is only good while that implementation lives unchanged.
  EXPECT_EQ(vntVariantToString(vString),
            static_cast<CVariantImpString*>(vString.vnt_pviVariantImp)->vi_strString.c_str());
  EXPECT_STREQ(vntVariantToString(vIndex), "");
  EXPECT_EQ(vntVariantToHandle(vIndex).mh_hHandle, 0u);
  EXPECT_TRUE(vntVariantToMetaPointer(vIndex).IsNull());
  EXPECT_EQ(vntVariantToResourcePointer(vIndex).Get(), nullptr);
  EXPECT_EQ(vntVariantToMetaHandleArray(vIndex).Count(), 0);
  EXPECT_EQ(vntVariantToMetaHandleArray(vIndex).sa_ctAllocationStep, 16);
  EXPECT_EQ(vntGetMembersCount(vIndex), 0);
  EXPECT_EQ(vntVariantToObjectContainer(vIndex).Count(), 0);
}

TEST_F(VariantListTest, KindTestsMatchExactlyOneKind) {
  // Entry n here belongs to test n in apfn, so both lists must keep the same order. The quaternion
  // and the void variant stand last because they have no partner: with 11 variants and 9 tests,
  // they must fail every test.
  const CVariant av[] = {vntINDEXToVariant(1),
                         vntFLOATToVariant(1),
                         vntStringToVariant("s"),
                         vntMetaPointerToVariant(CMetaPointer()),
                         vntResourcePointerToVariant(Ptr<CResource>()),
                         vntHandleToVariant(CMetaHandle()),
                         vntMetaHandleArrayToVariant(CStaticStackArray<CMetaHandle>()),
                         vntVector3fToVariant(Vector3f{0, 0, 0}),
                         vntQuatVectToVariant(QuatVect::Identity()),
                         vntQuaternionToVariant(Quaternion4f::Identity()),
                         CVariant()};
  BOOL(*apfn[])
  (const CVariant&) = {vntIsIndex,           vntIsFloat,           vntIsString,
                       vntIsMetaPointer,     vntIsResourcePointer, vntIsMetaHandle,
                       vntIsMetaHandleArray, vntIsVector3f,        vntIsQuatVect};
  for (INDEX iv = 0; iv < INDEX(std::size(av)); iv++) {
    for (INDEX it = 0; it < INDEX(std::size(apfn)); it++) {
      // The "!= 0" turns the BOOL into a bool, so a nonzero result other than TRUE still matches.
      EXPECT_EQ(apfn[it](av[iv]) != 0, iv == it) << "variant " << iv << " test " << it;
    }
  }
}

TEST_F(VariantListTest, ObjectContainerRoundTripKeepsNullEntries) {
  CLinearGraph* pgrA = grNewGraph<CLinearGraph>();
  CSineGraph* pgrB = grNewGraph<CSineGraph>();
  CDynamicContainer<CObject> cobj;
  cobj.Add(pgrA);
  // The null in the middle must keep its slot, otherwise pgrB would move from index 2 to index 1.
  cobj.Add(nullptr);
  cobj.Add(pgrB);
  const CVariant v = vntObjectContainerToVariant(cobj);
  ASSERT_EQ(vntGetMembersCount(v), 3);
  EXPECT_EQ(vntGetMetaHandleMember(v, 1).mh_hHandle, 0u);
  EXPECT_EQ(vntGetMetaHandleMember(v, 1).mh_pdtType, nullptr);
  EXPECT_EQ(vntGetMetaHandleMember(v, 2).mh_pdtType, CSineGraph::md_pdtDataType);
  const CDynamicContainer<CObject> cBack = vntVariantToObjectContainer(v);
  ASSERT_EQ(cBack.Count(), 3);
  EXPECT_EQ(cBack.Pointer(0), pgrA);
  EXPECT_EQ(cBack.Pointer(1), nullptr);
  EXPECT_EQ(cBack.Pointer(2), pgrB);
  EXPECT_EQ(vntGetObjectMember(v, 0), pgrA);
  // The null entry counts as a member but not as a valid one, hence 3 and 2.
  EXPECT_STREQ(v.ToString().c_str(), "Meta handle array: 3 members, 2 are valid");
  // A single handle gives one entry; an element that is not a CObject gives null.
  EXPECT_EQ(
      vntVariantToObjectContainer(vntHandleToVariant(CMetaHandle(pgrA, pgrA->mdGetDataType()))).Pointer(0),
      pgrA);
  INDEX iPlain = 0;
  CStaticStackArray<CMetaHandle> amh;
  amh.Push() = CMetaHandle(&iPlain, md_pdtINDEX);
  EXPECT_EQ(vntGetObjectMember(vntMetaHandleArrayToVariant(amh), 0), nullptr);
  // The variant does not own the graphs, so the test deletes them. Its handles then resolve to
  // null, while the array keeps its three entries.
  grDeleteGraph(pgrA);
  grDeleteGraph(pgrB);
  EXPECT_EQ(vntVariantToObjectContainer(v).Pointer(0), nullptr);
  EXPECT_EQ(vntVariantToObjectContainer(v).Count(), 3);
}

TEST_F(VariantListTest, OutOfRangeElementsAreReported) {
  CStaticStackArray<CMetaHandle> amh;
  // A single empty handle makes 0 the only index in range, so -1 and 1 lie just outside either
  // end.
  amh.Push();
  const CVariant v = vntMetaHandleArrayToVariant(amh);
  conBeginCapture();
  EXPECT_EQ(vntGetObjectMember(v, -1), nullptr);
  EXPECT_EQ(vntGetObjectMember(v, 1), nullptr);
  std::string strLog = valtest::EndCapture();
  size_t ctWarnings = 0;
  for (size_t i = strLog.find("Out of range object requested"); i != std::string::npos;
       i = strLog.find("Out of range object requested", i + 1)) {
    ctWarnings++;
  }
  EXPECT_EQ(ctWarnings, 2u);

  // The guard breach is printed the first time only.
  conBeginCapture();
  for (INDEX i = 0; i < 3; i++) {
    EXPECT_EQ(vntGetMetaHandleMember(v, -1).mh_pdtType, nullptr);
  }
  // Another kind: an empty handle, no report.
  EXPECT_EQ(vntGetMetaHandleMember(vntINDEXToVariant(1), 5).mh_hHandle, 0u);
  strLog = valtest::EndCapture();
  size_t ctBreaches = 0;
  for (size_t i = strLog.find("Guard breach"); i != std::string::npos;
       i = strLog.find("Guard breach", i + 1)) {
    ctBreaches++;
  }
  EXPECT_EQ(ctBreaches, 1u) << strLog;
}

TEST_F(VariantListTest, ListGrowsByItsStepAndKeepsOrder) {
  CVariantList vl;
  EXPECT_EQ(vl.Count(), 0);
  // The 17th element is the first that no longer fits in 16, and the allocation then stands at 32.
  for (INDEX i = 0; i < 17; i++) {
    vl.Add(vntINDEXToVariant(i * 10));
  }
  ASSERT_EQ(vl.Count(), 17);
  EXPECT_EQ(vl.vl_avnt.GetAllocatedCount(), 32);
  for (INDEX i = 0; i < 17; i++) {
    EXPECT_EQ(vntVariantToINDEX(vl[i]), i * 10);
  }
  CVariantList vlCopy(vl);
  EXPECT_EQ(vlCopy.vl_avnt.GetAllocatedCount(), 32);
  EXPECT_TRUE(vlCopy == vl);
  vlCopy[3] = vntStringToVariant("30");
  // INDEX 30 equals the text "30" from either side.
  EXPECT_TRUE(vlCopy == vl);
  // Element 3 of the original is INDEX 30, so 31.0 differs by value, not merely by kind.
  vlCopy[3] = vntFLOATToVariant(31.0f);
  EXPECT_TRUE(vlCopy != vl);
  // Clear also gives the storage back: the allocated count drops from 32 to 0.
  vl.Clear();
  EXPECT_EQ(vl.Count(), 0);
  EXPECT_EQ(vl.vl_avnt.GetAllocatedCount(), 0);
}

TEST_F(VariantListTest, ListEqualityNeedsEqualCountsAndElements) {
  CVariantList a, b;
  a.AddInteger(1);
  a.AddFloat(2.0f);
  a.AddString("x");
  b = a;
  EXPECT_TRUE(a == b);
  // Adding to b must leave a alone, so the counts become 3 and 4 although the first three elements
  // still match.
  b.AddInteger(4);
  EXPECT_FALSE(a == b);
  CVariantList va, vb;
  va.Add(CVariant());
  vb.Add(CVariant());
  EXPECT_FALSE(va == vb);  // void variants never compare equal
  // Empty lists hold no element that could compare unequal, so they are equal, unlike the two
  // lists of one void each.
  EXPECT_TRUE(CVariantList() == CVariantList());
}

}  // namespace
