// Round trips of graphs, gradients, variants and grids through resource entries in the binary
// and the text form, and generic copies of them.
#include <gtest/gtest.h>

#include <string>

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/MetaDeclare.h"
#include "ValuesTestSupport.h"
#include "startup/GenericGrid2D.h"
#include "startup/Gradient.h"
#include "startup/GraphKinds.h"
#include "startup/VariantList.h"

using namespace DrovaneEngine;
using valtest::CValuesTest;

namespace {

// Every test here builds values from math types such as Vector2f and Box2f, so the fixture adds
// their declaration as a condition for running at all.
class ValuesSerialiseTest : public CValuesTest {
 protected:
  void SetUp() override {
    CValuesTest::SetUp();
    // A skip raised in SetUp keeps the test body from running, while TearDown still runs, so the
    // base set-up is undone as usual.
    if (!valtest::HaveMathTypes()) GTEST_SKIP() << "math value types are not declared";
  }
};

// A holder class of this test that carries a gradient, a graph holder and a variant list.
class CValuesTestHolder : public CObject {
  MD_DECLARE_CLASS(CValuesTestHolder)
 public:
  // Destroying a holder releases its graph, so two holders must never point to the same one, or it
  // would be deleted twice.
  ~CValuesTestHolder() override { grDeleteGraph(vth_pgrGraph); }
  CGraph* vth_pgrGraph = nullptr;  // owned
  CGradient vth_grad;
  CGraphHolder vth_gh;
  CVariantList vth_vl;
  CGenericGrid2D vth_gg;
};

// Declares the holder class once per process; the static flag makes later calls return at once. It
// has to run before the class's md_pdtDataType is used, which is why MakeHolder calls it first.
void DeclareHolder() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("ValuesSerialiseTest");
  MD_BEGIN_CLASS(CValuesTestHolder, "CValuesTestHolder", 1, "CObject", 0);
  // The owned flag matches the destructor, which deletes this graph. The copy test relies on it
  // being duplicated rather than shared.
  MD_MEMBER(vth_pgrGraph, "CGraph*", "Graph", "1", SMF_OWNED);
  MD_MEMBER(vth_grad, "CGradient", "Gradient", "2", 0);
  MD_MEMBER(vth_gh, "CGraphHolder", "Holder", "3", 0);
  MD_MEMBER(vth_vl, "CVariantList", "List", "4", 0);
  MD_MEMBER(vth_gg, "CGenericGrid2D", "Grid", "5", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

// Builds the reference object that the tests write, read back or copy. The caller owns the result
// and frees it with mdDelete. The variant list stays empty, so a test that needs variants adds
// them itself.
CValuesTestHolder* MakeHolder() {
  DeclareHolder();
  CValuesTestHolder* p =
      static_cast<CValuesTestHolder*>(mdNew_t(CValuesTestHolder::md_pdtDataType).mp_pObject);
  // The combination keeps operands of the kind its constructor makes: the reader replaces
  // constructed pointees by the file's, and that path is exercised by the holder below.
  CCombineGraph* pgc = grNewGraph<CCombineGraph>();
  pgc->cg_gcoOperation = GCO_MULTIPLY;
  // The casts are unchecked: they hold only as long as the constructor of CCombineGraph makes both
  // operands CValueGraph objects.
  static_cast<CValueGraph*>(pgc->cg_pgrFirst)->vg_cpControlPoint.cp_vPos.y = 2.0f;
  static_cast<CValueGraph*>(pgc->cg_pgrSecond)->vg_cpControlPoint.cp_vPos.y = -3.0f;
  pgc->cg_pgrSecond->SetStretchY(0.5f);
  p->vth_pgrGraph = pgc;
  p->vth_grad = CGradient(0xFF102030, 0x80FFEEDD);
  p->vth_grad.AddColorKeyFrame(CColorKeyFrame(0.3f, 0x12345678));
  p->vth_gh.SetValue(2.5f);
  CStaticStackArray<Vector2f> av;
  av.Push() = Vector2f{0.0f, 1.0f};
  av.Push() = Vector2f{3.0f, -1.0f};
  p->vth_gh.SetLinearGraph(av);
  // SetLinearGraph has just put a linear graph into the holder, which is what makes this cast
  // valid. Its two points and the two added below give the four that ExpectSameContent asserts.
  CLinearGraph* pgl = static_cast<CLinearGraph*>(p->vth_gh.gh_pgrGraph);
  pgl->AddControlPoint(Vector2f{4.0f, 10.0f}, -1);
  // This point ends up at index 3 with ID 7. The point before it has -1, which stands for no ID in
  // the tally, so the expected gr_ctControlPointsID is 1.
  pgl->AddControlPoint(Vector2f{8.0f, 0.1f}, 7);
  pgl->lg_fRepeatFactor = 2.0f;
  // The graph also keeps the reciprocal of this factor, 1 / 4 = 0.25, which a float holds exactly
  // and which can therefore be compared for equality later.
  pgl->SetStretchX(4.0f);
  p->vth_gg.InitializeGrid(8, 1000.0f);
  p->vth_gg.AddEntry(Box2f{-10, -10, 10, 10});
  p->vth_gg.AddEntry(Box2f{100, 100, 300, 120});
  return p;
}

// Compares a read or copied holder pb with its source pa. Several expected values are fixed
// numbers from MakeHolder, so a change there must be repeated here. A failing ASSERT leaves only
// this helper; the calling test carries on.
void ExpectSameContent(CValuesTestHolder* pa, CValuesTestHolder* pb) {
  ASSERT_NE(pb->vth_pgrGraph, nullptr);
  EXPECT_EQ(pb->vth_pgrGraph->mdGetDataType(), CCombineGraph::md_pdtDataType);
  EXPECT_STREQ(pb->vth_pgrGraph->GetExpression().c_str(), pa->vth_pgrGraph->GetExpression().c_str());
  for (FLOAT x : {-1.0f, 0.3f, 1.7f, 2.9f, 5.5f, 9.0f}) {
    EXPECT_EQ(pb->vth_pgrGraph->GetValue(x), pa->vth_pgrGraph->GetValue(x)) << x;
    EXPECT_EQ(pb->vth_gh.GetValue(x), pa->vth_gh.GetValue(x)) << x;
    // Multiplying by ten widens the samples to the range -10 to 90, far outside the span of the
    // control points, so the behaviour beyond both ends is compared too.
    EXPECT_EQ(pb->vth_gh.GetValue(x * 10.0f), pa->vth_gh.GetValue(x * 10.0f)) << x;
  }
  const CLinearGraph* pgl = static_cast<const CLinearGraph*>(pb->vth_gh.gh_pgrGraph);
  EXPECT_EQ(pgl->mdGetDataType(), CLinearGraph::md_pdtDataType);
  EXPECT_EQ(pgl->gr_fOoStretchX, 0.25f);  // rebuilt after the read
  // This must stop the helper on a mismatch, because the next check reads index 3.
  ASSERT_EQ(pgl->GetCountOfControlPoints(), 4);
  EXPECT_EQ(pgl->lg_acpControlPoints[3].cp_iID, 7);
  EXPECT_EQ(pgl->gr_ctControlPointsID, 1);
  EXPECT_TRUE(pb->vth_grad == pa->vth_grad);
  EXPECT_EQ(pb->vth_gh.gh_fValue, 2.5f);
  CStaticStackArray<INDEX> aiA, aiB;
  // The query box encloses both entries that MakeHolder adds. The indices are compared position by
  // position, so their order must survive as well.
  pa->vth_gg.GetEntriesNearBox(aiA, Box2f{-500, -500, 500, 500});
  pb->vth_gg.GetEntriesNearBox(aiB, Box2f{-500, -500, 500, 500});
  ASSERT_EQ(aiB.Count(), aiA.Count());
  for (INDEX i = 0; i < aiA.Count(); i++) EXPECT_EQ(aiB[i], aiA[i]);
  EXPECT_EQ(pb->vth_gg.gg_iGridLevels, 8);
}

// The entries refer to objects that the caller has to delete. Clearing the array afterwards leaves
// no pointers to freed objects behind.
void DeleteEntries(CStaticStackArray<CResourceEntry>& aEntries) {
  for (INDEX i = 0; i < aEntries.Count(); i++) mdDelete(aEntries[i].re_mpObject);
  aEntries.Clear();
}

TEST_F(ValuesSerialiseTest, ValueTypesRoundTripInBothForms) {
  CValuesTestHolder* p = MakeHolder();
  // Both passes write the same source object, and each starts with fresh arrays.
  for (BOOL bText : {FALSE, TRUE}) {
    CStaticStackArray<CResourceEntry> aEntries;
    CResourceEntry& re = aEntries.Push();
    re.re_mpObject = CMetaPointer(p->mdGetDataType(), p);
    const std::string strFile = valtest::WriteEntries(aEntries, bText);
    CStaticStackArray<CResourceEntry> aRead;
    valtest::ReadEntries(strFile, aRead);
    ASSERT_EQ(aRead.Count(), 1);
    CValuesTestHolder* pRead = static_cast<CValuesTestHolder*>(aRead[0].re_mpObject.mp_pObject);
    ExpectSameContent(p, pRead);
    // Write, read and write again give the same bytes.
    EXPECT_EQ(valtest::WriteEntries(aRead, bText), strFile) << (bText ? "text" : "binary");
    // The text form must name classes and enum values in readable words; the binary form carries
    // no such check.
    if (bText) {
      EXPECT_NE(strFile.find("CCombineGraph"), std::string::npos);
      EXPECT_NE(strFile.find("GCO_MULTIPLY"), std::string::npos);
    }
    // Only the objects that were read are deleted here. The entry in aEntries points to p, which
    // the next pass still needs and which is freed after the loop.
    DeleteEntries(aRead);
  }
  mdDelete(CMetaPointer(p->mdGetDataType(), p));
}

// Adds six variants with the void one last; ExpectSameVariants depends on that count and position.
void FillVariants(CVariantList& vl) {
  vl.AddInteger(-7);
  vl.AddFloat(0.1f);
  // The inner quotes make the text form prove that it can escape and restore them.
  vl.AddString("text \"quoted\"");
  vl.Add(vntVector3fToVariant(Vector3f{1, 2, 3}));
  vl.Add(vntQuatVectToVariant(QuatVect{{0, 0.6f, 0, 0.8f}, {4, 5, 6}}));
  vl.Add(CVariant());
}

void ExpectSameVariants(const CVariantList& vlA, const CVariantList& vlB) {
  ASSERT_EQ(vlB.Count(), 6);
  for (INDEX i = 0; i < 5; i++) {
    EXPECT_TRUE(vlB[i] == vlA[i]) << i;
    // Equal values must sit in separate implementation objects, so that deleting one list cannot
    // affect the other.
    EXPECT_NE(vlB[i].vnt_pviVariantImp, vlA[i].vnt_pviVariantImp);
  }
  EXPECT_TRUE(vlB[5].IsVoid());
}

// Every variant starts with a void implementation that the file's replaces: the reader deletes
// the constructed one under its own type, which the sanitizer build checks.
TEST_F(ValuesSerialiseTest, VariantListsRoundTripInBothForms) {
  CValuesTestHolder* p = MakeHolder();
  FillVariants(p->vth_vl);
  for (BOOL bText : {FALSE, TRUE}) {
    CStaticStackArray<CResourceEntry> aEntries;
    aEntries.Push().re_mpObject = CMetaPointer(p->mdGetDataType(), p);
    const std::string strFile = valtest::WriteEntries(aEntries, bText);
    CStaticStackArray<CResourceEntry> aRead;
    valtest::ReadEntries(strFile, aRead);
    ASSERT_EQ(aRead.Count(), 1);
    ExpectSameVariants(p->vth_vl, static_cast<CValuesTestHolder*>(aRead[0].re_mpObject.mp_pObject)->vth_vl);
    EXPECT_EQ(valtest::WriteEntries(aRead, bText), strFile);
    DeleteEntries(aRead);
  }
  mdDelete(CMetaPointer(p->mdGetDataType(), p));
}

// A damaged file that stores no implementation for a variant reads as a void variant, never as
// a variant whose implementation is null.
TEST_F(ValuesSerialiseTest, VariantStoredWithoutImplementationReadsAsVoid) {
  CValuesTestHolder* p = MakeHolder();
  p->vth_vl.AddInteger(5);
  CStaticStackArray<CResourceEntry> aEntries;
  aEntries.Push().re_mpObject = CMetaPointer(p->mdGetDataType(), p);
  // The text form is needed because the edit below finds the object by its written class name.
  std::string strFile = valtest::WriteEntries(aEntries, TRUE);
  // Cut the implementation object out and store null in its place.
  const size_t iBegin = strFile.find("CVariantImpINDEX #");
  ASSERT_NE(iBegin, std::string::npos);
  size_t iEnd = strFile.find('{', iBegin);
  ASSERT_NE(iEnd, std::string::npos);
  // Walks to the brace that closes the object, counting nested ones: for "{ a { b } }" the count
  // goes 1, 2, 1, 0 and the loop stops at the last brace. If none matches, iEnd reaches the file
  // size and the assertion below fails.
  for (INDEX ctOpen = 0; iEnd < strFile.size(); iEnd++) {
    if (strFile[iEnd] == '{') ctOpen++;
    if (strFile[iEnd] == '}' && --ctOpen == 0) break;
  }
  ASSERT_LT(iEnd, strFile.size());
  // The added 1 includes the closing brace: with iBegin 10 and iEnd 25, 16 characters are
  // replaced.
  strFile.replace(iBegin, iEnd + 1 - iBegin, "null");

  CStaticStackArray<CResourceEntry> aRead;
  valtest::ReadEntries(strFile, aRead);
  ASSERT_EQ(aRead.Count(), 1);
  const CVariantList& vl = static_cast<CValuesTestHolder*>(aRead[0].re_mpObject.mp_pObject)->vth_vl;
  // The list must keep its element; only the content of the variant is lost.
  ASSERT_EQ(vl.Count(), 1);
  EXPECT_NE(vl[0].vnt_pviVariantImp, nullptr);
  EXPECT_TRUE(vl[0].IsVoid());
  DeleteEntries(aRead);
  mdDelete(CMetaPointer(p->mdGetDataType(), p));
}

TEST_F(ValuesSerialiseTest, GenericCopyGivesIndependentGraphsAndVariants) {
  CValuesTestHolder* p = MakeHolder();
  FillVariants(p->vth_vl);
  CMetaPointer mpCopy = mdCopy(CMetaPointer(p->mdGetDataType(), p));
  ASSERT_NE(mpCopy.mp_pObject, nullptr);
  CValuesTestHolder* pCopy = static_cast<CValuesTestHolder*>(mpCopy.mp_pObject);
  // Comparing addresses first shows that the graphs were duplicated; the content checks alone
  // would also pass for a shared graph.
  EXPECT_NE(pCopy->vth_pgrGraph, p->vth_pgrGraph);
  EXPECT_NE(pCopy->vth_gh.gh_pgrGraph, p->vth_gh.gh_pgrGraph);
  ExpectSameContent(p, pCopy);
  ExpectSameVariants(p->vth_vl, pCopy->vth_vl);
  mdDelete(mpCopy);
  mdDelete(CMetaPointer(p->mdGetDataType(), p));
}

TEST_F(ValuesSerialiseTest, VariantDeclarationsCarryTheirVersionsAndDisplayNames) {
  struct {
    const char* strName;
    SLONG slVersion;
    const char* strDisplay;
  } const atypes[] = {{"CVariant", 1, ""},
                      {"CVariantImp", 1, ""},
                      {"CVariantImpVoid", 1, ""},
                      {"CVariantImpINDEX", 1, "INDEX"},
                      {"CVariantImpFLOAT", 1, "FLOAT"},
                      {"CVariantImpString", 1, "String"},
                      {"CVariantImpHANDLE", 2, "Handle"},
                      {"CVariantImpMetaPointer", 2, "Meta pointer"},
                      {"CVariantImpResourcePointer", 1, "Resource"},
                      {"CVariantImpMetaHandleArray", 2, "Handle array"},
                      {"CVariantImpV3f", 1, "Vector3f"},
                      {"CVariantImpQ", 1, "Quaternion"},
                      {"CVariantImpQV", 1, "QuatVect"},
                      {"CVariantList", 1, ""},
                      {"CGradient", 2, ""},
                      {"CColorKeyFrame", 1, ""},
                      {"CGenericGrid2D", 2, ""},
                      {"CGridNode2D", 1, ""},
                      {"CGridLink2D", 1, ""},
                      {"CGridEntry2D", 1, ""}};
  // A missing type ends the test before its null pointer is used, whereas a wrong version or
  // display name is reported and the loop goes on.
  for (const auto& t : atypes) {
    CDataType* pdt = mdFindByName(t.strName);
    ASSERT_NE(pdt, nullptr) << t.strName;
    EXPECT_EQ(pdt->GetVersion(), t.slVersion) << t.strName;
    EXPECT_STREQ(strConvertIDToString(pdt->GetDisplayName()), t.strDisplay) << t.strName;
  }
  // Both names are in the table above, so the loop has already established that these lookups
  // succeed.
  EXPECT_TRUE(mdIsAbstract(mdFindByName("CVariantImp")));
  EXPECT_FALSE(mdIsAbstract(mdFindByName("CVariantImpVoid")));
}

}  // namespace
