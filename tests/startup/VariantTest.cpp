// Tests of variant values: the arithmetic and comparison matrix, texts, defaults and the
// quaternion and placement kinds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "ValuesTestSupport.h"
#include "startup/Variant.h"
#include "startup/VariantList.h"

using namespace DrovaneEngine;
using valtest::CValuesTest;

namespace {

// Pins down how CVariant values of different kinds combine, compare, print and get copied.
// Arithmetic, comparisons and refused operations are tables of lambdas that a loop evaluates one
// by one, with arithmetic results reduced to a text of kind and value by Describe. The remaining
// tests build variants directly and look at their stored type, their text or the object behind
// them. Types are looked up by name in the registry, so the tests rely on the declarations the
// base fixture makes before each of them.
class VariantTest : public CValuesTest {};

// These one-letter makers let a table row read like the expression it tests.
CVariant I(INDEX i) { return vntINDEXToVariant(i); }
CVariant F(FLOAT f) { return vntFLOATToVariant(f); }
CVariant S(const char* str) { return vntStringToVariant(str); }
CVariant V(FLOAT x, FLOAT y, FLOAT z) { return vntVector3fToVariant(Vector3f{x, y, z}); }
CVariant Void() { return CVariant(); }

// A result described as "<kind>:<text>": kind one of void, INDEX, FLOAT, String, V3f.
std::string Describe(const CVariant& v) {
  // Void is asked first because it stands for an operation that has no result, which many rows of
  // the arithmetic table expect.
  if (v.IsVoid()) return "void";
  if (vntIsIndex(v)) return "INDEX:" + std::string(v.ToString().c_str());
  if (vntIsFloat(v)) return "FLOAT:" + std::string(v.ToString().c_str());
  if (vntIsString(v)) return "String:" + std::string(v.ToString().c_str());
  if (vntIsVector3f(v)) {
    // The components are printed with std::to_string, which gives six decimals, so the expected
    // texts read "1.000000" and do not depend on the variant's own ToString.
    const Vector3f vec = vntVariantToVector3f(v);
    return "V3f:" + std::to_string(vec.x) + "," + std::to_string(vec.y) + "," + std::to_string(vec.z);
  }
  return "other";
}

// The result is a function, not a value, so each operation runs inside the checking loop.
struct ArithmeticCase {
  const char* strName;
  std::function<CVariant()> fnResult;
  std::string strExpected;
};

// Two INDEX operands stay INDEX and division truncates toward zero, so -7/2 is -3; a FLOAT on
// either side gives FLOAT. INDEX minus a string works on text: "5" is cut from the start of
// "5abc", leaving "abc", while "x5" does not start with it and comes back whole. Division by 0
// gives void, and so does INT_MIN / -1, whose quotient 2147483648 is one more than INT_MAX. Sums
// and negation wrap instead.
TEST_F(VariantTest, ArithmeticMatrixGivesTheKindAndValueOfEachPair) {
  const ArithmeticCase acases[] = {
      {"7/2", [] { return I(7) / I(2); }, "INDEX:3"},
      {"-7/2", [] { return I(-7) / I(2); }, "INDEX:-3"},
      {"1+0.5", [] { return I(1) + F(0.5f); }, "FLOAT:" + std::string(strFromFloat(1.5f).c_str())},
      {"5+'abc'", [] { return I(5) + S("abc"); }, "String:5abc"},
      {"5-'5abc'", [] { return I(5) - S("5abc"); }, "String:abc"},
      {"5-'x5'", [] { return I(5) - S("x5"); }, "String:x5"},
      {"'a'+void", [] { return S("a") + Void(); }, "String:a"},
      {"'a'+7", [] { return S("a") + I(7); }, "String:a7"},
      {"'a'-'a'", [] { return S("a") - S("a"); }, "void"},
      {"'a'*2", [] { return S("a") * I(2); }, "void"},
      {"3*4", [] { return I(3) * I(4); }, "INDEX:12"},
      {"3-4", [] { return I(3) - I(4); }, "INDEX:-1"},
      {"-(5)", [] { return -I(5); }, "INDEX:-5"},
      {"2.0+1", [] { return F(2.0f) + I(1); }, "FLOAT:" + std::string(strFromFloat(3.0f).c_str())},
      {"1/0 int", [] { return I(1) / I(0); }, "void"},
      {"INT_MIN/-1", [] { return I(INT_MIN) / I(-1); }, "void"},
      {"INT_MIN/1", [] { return I(INT_MIN) / I(1); }, "INDEX:-2147483648"},
      {"INT_MAX+1 wraps", [] { return I(INT_MAX) + I(1); }, "INDEX:-2147483648"},
      {"-INT_MIN wraps", [] { return -I(INT_MIN); }, "INDEX:-2147483648"},
      {"V3f/2", [] { return V(2, 4, 6) / I(2); }, "V3f:1.000000,2.000000,3.000000"},
      {"V3f*0.5", [] { return V(2, 4, 6) * F(0.5f); }, "V3f:1.000000,2.000000,3.000000"},
      {"V3f+V3f", [] { return V(1, 2, 3) + V(1, 1, 1); }, "V3f:2.000000,3.000000,4.000000"},
      {"V3f-V3f", [] { return V(1, 2, 3) - V(1, 1, 1); }, "V3f:0.000000,1.000000,2.000000"},
      {"-V3f", [] { return -V(1, 2, 3); }, "V3f:-1.000000,-2.000000,-3.000000"},
      {"V3f*V3f", [] { return V(1, 2, 3) * V(1, 2, 3); }, "void"},
      {"void+1", [] { return Void() + I(1); }, "void"},
      {"1+void", [] { return I(1) + Void(); }, "void"},
  };
  for (const ArithmeticCase& c : acases) {
    EXPECT_EQ(Describe(c.fnResult()), c.strExpected) << c.strName;
  }
}

// Unlike INDEX 1/0, which gives void, one FLOAT operand on either side is enough for a
// floating-point division: 1/0 is infinite and 0/0 is not a number.
TEST_F(VariantTest, FloatDivisionByZeroFollowsFloatingPointRules) {
  EXPECT_TRUE(std::isinf(vntVariantToFLOAT(F(1.0f) / F(0.0f))));
  EXPECT_TRUE(std::isnan(vntVariantToFLOAT(F(0.0f) / I(0))));
  EXPECT_TRUE(std::isinf(vntVariantToFLOAT(I(1) / F(0.0f))));
}

// The result is compared with EXPECT_EQ, so an operator has to yield exactly TRUE or FALSE, not
// just any nonzero value.
struct ComparisonCase {
  const char* strName;
  std::function<BOOL()> fnResult;
  BOOL bExpected;
};

// Swapping the operands can change the answer: 3 > "2" holds, yet "7" > 5 does not. A vector is
// compared by its length, so (3, 4, 0) equals 5 because 9 + 16 = 25, and (1, 0, 0) is not greater
// than (0, 2, 0) because 1 < 2. For two voids "<=" and ">=" hold although "<", ">" and "==" all
// fail, so "<=" must not be read as "less or equal" there.
TEST_F(VariantTest, ComparisonsAskTheLeftKindAndAreNotSymmetric) {
  const ComparisonCase acases[] = {
      {"2 == 2.0", [] { return I(2) == F(2.0f); }, TRUE},
      {"12 == '12'", [] { return I(12) == S("12"); }, TRUE},
      {"'12' == 12", [] { return S("12") == I(12); }, TRUE},
      {"3 > '2'", [] { return I(3) > S("2"); }, TRUE},
      {"3 > 'x'", [] { return I(3) > S("x"); }, FALSE},
      {"'7' > 5", [] { return S("7") > I(5); }, FALSE},
      {"'5' < 7", [] { return S("5") < I(7); }, TRUE},
      {"2.5 > '2'", [] { return F(2.5f) > S("2"); }, TRUE},
      {"'b' > 'a'", [] { return S("b") > S("a"); }, TRUE},
      {"'a' > 'b'", [] { return S("a") > S("b"); }, FALSE},
      {"void == void", [] { return Void() == Void(); }, FALSE},
      {"void != void", [] { return Void() != Void(); }, TRUE},
      {"void < void", [] { return Void() < Void(); }, FALSE},
      {"void > void", [] { return Void() > Void(); }, FALSE},
      {"void <= void", [] { return Void() <= Void(); }, TRUE},
      {"void >= void", [] { return Void() >= Void(); }, TRUE},
      {"V3f(3,4,0) == 5", [] { return V(3, 4, 0) == F(5.0f); }, TRUE},
      {"V3f(3,4,0) > 4", [] { return V(3, 4, 0) > F(4.0f); }, TRUE},
      {"V3f(1,0,0) > V3f(0,2,0)", [] { return V(1, 0, 0) > V(0, 2, 0); }, FALSE},
      {"V3f == V3f", [] { return V(1, 2, 3) == V(1, 2, 3); }, TRUE},
      {"3 >= 3", [] { return I(3) >= I(3); }, TRUE},
      {"3 <= 2", [] { return I(3) <= I(2); }, FALSE},
  };
  for (const ComparisonCase& c : acases) {
    EXPECT_EQ(c.fnResult(), c.bExpected) << c.strName;
  }
}

TEST_F(VariantTest, DefaultAndNullImplementationVariantsAreVoid) {
  CVariant vDefault;
  // The cast selects the constructor that takes an implementation pointer. A null one must behave
  // just like default construction: empty text and a null stored type, with nothing dereferenced.
  CVariant vNull(static_cast<CVariantImp*>(nullptr));
  for (const CVariant* pv : {&vDefault, &vNull}) {
    EXPECT_TRUE(pv->IsVoid());
    EXPECT_FALSE(pv->IsValid());
    EXPECT_STREQ(pv->ToString().c_str(), "");
    EXPECT_EQ(pv->GetStoredType(), nullptr);
  }
}

TEST_F(VariantTest, NewImplementationsMadeByTheRegistryHoldTheirInitialValues) {
  // Creation by type name bypasses the vnt makers, so what is seen here are the initial values of
  // the implementation itself: -1 for INDEX, not 0, and the identity rotation for CVariantImpQ.
  CMetaPointer mp = mdNew(mdFindByName("CVariantImpINDEX"));
  ASSERT_NE(mp.mp_pObject, nullptr);
  EXPECT_EQ(static_cast<CVariantImpINDEX*>(mp.mp_pObject)->vi_iValue, -1);
  // No variant took over this object, so the test has to release it through the registry that made
  // it.
  mdDelete(mp);
  CMetaPointer mpQ = mdNew(mdFindByName("CVariantImpQ"));
  ASSERT_NE(mpQ.mp_pObject, nullptr);
  const Quaternion4f q = static_cast<CVariantImpQ*>(mpQ.mp_pObject)->vi_qValue;
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  mdDelete(mpQ);
}

TEST_F(VariantTest, ToStringGivesTheTextOfEachKind) {
  EXPECT_STREQ(I(-12).ToString().c_str(), "-12");
  EXPECT_STREQ(F(2.5f).ToString().c_str(), strFromFloat(2.5f).c_str());
  EXPECT_STREQ(S("text").ToString().c_str(), "text");
  EXPECT_STREQ(Void().ToString().c_str(), "");
  EXPECT_STREQ(V(1, 2, 3).ToString().c_str(), strPrintF("%1, %2, %3", 1.0f, 2.0f, 3.0f).c_str());
  EXPECT_STREQ(vntResourcePointerToVariant(Ptr<CResource>()).ToString().c_str(), "NULL resource.");
  EXPECT_STREQ(vntMetaPointerToVariant(CMetaPointer()).ToString().c_str(),
               ("NULL data type: " + std::string(strPrintF("%1", strArg(UQUAD(0), "#08X")).c_str())).c_str());
  INDEX iObject = 0;
  CMetaPointer mp(md_pdtINDEX, &iObject);
  // The address differs from run to run, so the expected text is built with the same "#08X" format
  // instead of being written out.
  const std::string strAddress =
      strPrintF("%1", strArg(UQUAD(reinterpret_cast<uintptr_t>(&iObject)), "#08X")).c_str();
  EXPECT_EQ(std::string(vntMetaPointerToVariant(mp).ToString().c_str()), "INDEX: " + strAddress);
  // The placement prints its position, then its rotation's angles as the quaternion kind does.
  const Vector3f e = mthQuaternionToEuler(Quaternion4f{0, 0, 0, 1});
  // Factor from radians to degrees, 180 / pi. The texts must match exactly, so it has to be this
  // FLOAT value and not a rounded 57.3.
  const FLOAT k = 57.2957763671875f;
  EXPECT_STREQ(
      vntQuatVectToVariant(QuatVect{{0, 0, 0, 1}, {1, 2, 3}}).ToString().c_str(),
      strPrintF("Pos = %1, %2, %3 Rot = %4, %5, %6", 1.0f, 2.0f, 3.0f, e.x * k, e.y * k, e.z * k).c_str());
}

TEST_F(VariantTest, QuaternionToStringPrintsEulerAnglesInDegrees) {
  const Vector3f vAngles{0.5f, 0.25f, -0.125f};
  const Quaternion4f q = mthEulerToQuaternion(vAngles);
  // The expected angles are taken back from the quaternion, not from vAngles: the round trip may
  // change the last digits, and the text comparison would notice.
  const Vector3f vBack = mthQuaternionToEuler(q);
  const FLOAT k = 57.2957763671875f;
  EXPECT_STREQ(vntQuaternionToVariant(q).ToString().c_str(),
               strPrintF("%1, %2, %3", vBack.x * k, vBack.y * k, vBack.z * k).c_str());
}

TEST_F(VariantTest, QuaternionProductIsHamiltons) {
  const Quaternion4f a{0.1f, 0.2f, 0.3f, 0.9f};
  const Quaternion4f b{-0.4f, 0.5f, 0.2f, 0.7f};
  // The checks below compare floats exactly, so the order of the terms matters: regrouping a sum
  // may round differently. As a worked case, w is 0.63 + 0.04 - 0.10 - 0.06 = 0.51.
  const Quaternion4f r = vntVariantToQuaternion(vntQuaternionToVariant(a) * vntQuaternionToVariant(b));
  EXPECT_EQ(r.x, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y);
  EXPECT_EQ(r.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x);
  EXPECT_EQ(r.z, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w);
  EXPECT_EQ(r.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
  // Times a V3f: the angles become a quaternion first.
  const Vector3f vAngles{0.3f, 0.0f, 0.0f};
  // With the identity on the left the product is just the converted right side, so a mismatch
  // would point to the conversion of the angles.
  CVariant vRot = vntQuaternionToVariant(Quaternion4f{0, 0, 0, 1}) * vntVector3fToVariant(vAngles);
  const Quaternion4f qExpected = mthEulerToQuaternion(vAngles);
  EXPECT_TRUE(vRot == vntQuaternionToVariant(qExpected));
}

TEST_F(VariantTest, QuaternionAndPlacementRefuseOtherOperationsWithAnError) {
  const CVariant q = vntQuaternionToVariant(Quaternion4f{0, 0, 0, 1});
  const CVariant qv = vntQuatVectToVariant(QuatVect{{0, 0, 0, 1}, {0, 0, 0}});
  struct Refusal {
    std::function<BOOL()> fn;  // TRUE when the result is void or false
    const char* strMessage;
  };
  // The lambdas capture q and qv by reference, so both must outlive this table.
  const Refusal arefusals[] = {
      {[&] { return (q + q).IsVoid(); }, "Quaternion variant can't perform adding"},
      {[&] { return (q - q).IsVoid(); }, "Quaternion variant can't perform subtraction"},
      {[&] { return (q / q).IsVoid(); }, "Quaternion variant can't perform division"},
      {[&] { return (-q).IsVoid(); }, "Quaternion variant can't perform negation"},
      {[&] { return !(q > q); }, "Quaternion variant doesn't have \"is greater\" operator"},
      {[&] { return (qv + qv).IsVoid(); }, "QuatVect variant can't perform adding"},
      {[&] { return (qv - qv).IsVoid(); }, "QuatVect variant can't perform subtraction"},
      {[&] { return (qv / qv).IsVoid(); }, "QuatVect variant can't perform division"},
      {[&] { return (-qv).IsVoid(); }, "QuatVect variant can't perform negation"},
      {[&] { return !(qv > qv); }, "QuatVect variant doesn't have \"is greater\" operator"},
  };
  for (const Refusal& r : arefusals) {
    // A fresh capture for each row keeps a message printed by an earlier row from satisfying this
    // one.
    conBeginCapture();
    const BOOL bRefused = r.fn();
    const std::string strLog = valtest::EndCapture();
    EXPECT_TRUE(bRefused) << r.strMessage;
    EXPECT_NE(strLog.find(r.strMessage), std::string::npos) << strLog;
  }
}

TEST_F(VariantTest, PlacementProductComposesAndNormalisesTheRotation) {
  const QuatVect qvId{{0, 0, 0, 1}, {0, 0, 0}};
  EXPECT_TRUE((vntQuatVectToVariant(qvId) * vntQuatVectToVariant(qvId)) == vntQuatVectToVariant(qvId));
  // A zero rotation product gives the identity rotation; the position uses the stored ql.
  const QuatVect qvZero{{0, 0, 0, 0}, {1, 2, 3}};
  const QuatVect r = vntVariantToQuatVect(vntQuatVectToVariant(qvZero) *
                                          vntQuatVectToVariant(QuatVect{{0, 0, 0, 1}, {1, 1, 1}}));
  EXPECT_EQ(r.q.x, 0.0f);
  EXPECT_EQ(r.q.w, 1.0f);
  // R of a zero quaternion is the identity matrix: 1 + 1 = 2 and so on.
  EXPECT_EQ(r.v.x, 2.0f);
  EXPECT_EQ(r.v.y, 3.0f);
  EXPECT_EQ(r.v.z, 4.0f);
  // A half turn about y maps (1, 0, 0) to (-1, 0, 0).
  const QuatVect qvTurn{{0, 1, 0, 0}, {10, 0, 0}};
  const QuatVect t = vntVariantToQuatVect(vntQuatVectToVariant(qvTurn) *
                                          vntQuatVectToVariant(QuatVect{{0, 0, 0, 1}, {1, 0, 0}}));
  // The left position plus the turned right position: 10 + (-1) = 9. With the operands swapped it
  // would be 1 + 10 = 11, so this also fixes the order of composition.
  EXPECT_EQ(t.v.x, 9.0f);
  EXPECT_EQ(t.q.y, 1.0f);
}

TEST_F(VariantTest, HandleVariantsCompareTheirObjectsAndDeadOnesAreEqual) {
  INDEX* pa = new INDEX(1);
  INDEX* pb = new INDEX(2);
  CVariant va = vntHandleToVariant(CMetaHandle(pa, md_pdtINDEX));
  CVariant vb = vntHandleToVariant(CMetaHandle(pb, md_pdtINDEX));
  // A second variant on the same object: equality follows the object referred to, not the variant
  // that holds the handle.
  CVariant va2 = vntHandleToVariant(CMetaHandle(pa, md_pdtINDEX));
  EXPECT_TRUE(va == va2);
  EXPECT_FALSE(va == vb);
  EXPECT_TRUE(va.IsValid());
  EXPECT_EQ(va.GetStoredType(), md_pdtINDEX);
  // Dismissing kills every handle to the object while its memory still exists. It comes before the
  // delete because a plain INDEX has no destructor that could do it.
  hvDismissPointer(pa);
  hvDismissPointer(pb);
  // These two were unequal a moment ago; once both objects are gone, nothing tells the handles
  // apart.
  EXPECT_TRUE(va == vb);
  EXPECT_FALSE(va.IsValid());
  // Handle variants do not own what they refer to, so the test frees the objects itself.
  delete pa;
  delete pb;
}

TEST_F(VariantTest, HandleArrayFoldsTheCommonTypeOfItsTypedElements) {
  CDataType* pdtObject = mdFindByName("CObject");
  CDataType* pdtLinear = mdFindByName("CLinearGraph");
  CDataType* pdtSine = mdFindByName("CSineGraph");
  CDataType* pdtGraph = mdFindByName("CGraph");
  ASSERT_NE(pdtLinear, nullptr);
  CStaticStackArray<CMetaHandle> amh;
  // The untyped first element must be skipped by the fold, not turn the result into null.
  amh.Push() = CMetaHandle();
  // Only the type is set and no object is attached: the fold looks at types alone, which is also
  // why the text further down reports 4 members and 0 valid.
  amh.Push().mh_pdtType = pdtLinear;
  amh.Push().mh_pdtType = pdtSine;
  EXPECT_EQ(vntMetaHandleArrayToVariant(amh).GetStoredType(), pdtGraph);
  // A type outside the graph family widens the common base from CGraph to CObject.
  amh.Push().mh_pdtType = mdFindByName("CVariantImpINDEX");
  EXPECT_EQ(vntMetaHandleArrayToVariant(amh).GetStoredType(), pdtObject);
  CStaticStackArray<CMetaHandle> amhUntyped;
  amhUntyped.Push();
  amhUntyped.Push();
  // With no typed element there is nothing to fold, so the stored type is null, as it is for an
  // empty array.
  EXPECT_EQ(vntMetaHandleArrayToVariant(amhUntyped).GetStoredType(), nullptr);
  EXPECT_EQ(vntMetaHandleArrayToVariant(CStaticStackArray<CMetaHandle>()).GetStoredType(), nullptr);
  EXPECT_STREQ(vntMetaHandleArrayToVariant(amh).ToString().c_str(),
               "Meta handle array: 4 members, 0 are valid");
  EXPECT_TRUE(vntMetaHandleArrayToVariant(amh).IsContainer());
}

TEST_F(VariantTest, StoredTypesOfTheValueKinds) {
  EXPECT_EQ(I(1).GetStoredType(), md_pdtINDEX);
  EXPECT_EQ(F(1).GetStoredType(), md_pdtFLOAT);
  EXPECT_EQ(S("").GetStoredType(), md_pdtCString);
  // The skip leaves the test at once, so the checks that need no math types stand before it.
  if (!valtest::HaveMathTypes()) GTEST_SKIP() << "math types not declared";
  EXPECT_EQ(V(0, 0, 0).GetStoredType(), mdFindByName("Vector3f"));
  EXPECT_EQ(vntQuaternionToVariant(Quaternion4f{0, 0, 0, 1}).GetStoredType(), mdFindByName("Quaternion4f"));
}

TEST_F(VariantTest, CopyAndAssignmentOwnTheirOwnImplementation) {
  CVariant a = S("one");
  CVariant b(a);
  // Each variant must have an implementation of its own; a shared one would let a change to one
  // variant show up in the other.
  EXPECT_NE(a.vnt_pviVariantImp, b.vnt_pviVariantImp);
  CVariant c;
  c = a;
  // Self-assignment must not drop the implementation before copying from it; the text has to
  // survive.
  c = c;
  EXPECT_STREQ(c.ToString().c_str(), "one");
  // Assigning another kind replaces the implementation of a, from string to INDEX, while the copy
  // b keeps "one".
  a = I(3);
  EXPECT_STREQ(b.ToString().c_str(), "one");
  EXPECT_EQ(a.GetImpType(), mdFindByName("CVariantImpINDEX"));
}

}  // namespace
