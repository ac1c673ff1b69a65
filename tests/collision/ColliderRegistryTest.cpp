// Tests of the collider registry: lookups in either order, the first registration winning,
// unregistered types warned about once per type, refused nested dispatch, and turning a
// collision triangle around.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Core/Console.h"
#include "collision/ColliderRegistry.h"
#include "collision/Hull.h"

using namespace DrovaneEngine;

namespace {

// The registry is keyed on these objects' addresses in the tests below, while the quoted names are
// what a warning is searched for.
CDataType _dtTstA(DTT_SIMPLE, "CTstHullA");
CDataType _dtTstB(DTT_SIMPLE, "CTstHullB");
CDataType _dtTstC(DTT_SIMPLE, "CTstHullC");
CDataType _dtTstStray(DTT_SIMPLE, "CTstHullStray");

class CTstTypedHull : public CHull {
 public:
  explicit CTstTypedHull(CDataType* pdt) : m_pdt(pdt) {}
  CDataType* mdGetDataType() const override { return m_pdt; }
  Box3f GetAbsBoundingBox() override { return Box3f{0, 0, 0, 0, 0, 0}; }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
  CDataType* m_pdt;
};

std::vector<std::pair<CHull*, CHull*>> _aCalls;
CHull* _phuNestedA = nullptr;
CHull* _phuNestedB = nullptr;

void RecordFirst(CHull* a, CHull* b) { _aCalls.push_back({a, b}); }
// Stores the pair exchanged, so a call with (B, A) leaves (A, B) in _aCalls.
void RecordSecond(CHull* a, CHull* b) { _aCalls.push_back({b, a}); }  // marks itself by the order
// Starts a second dispatch from inside a running one. The test must set both nested pointers
// first, since they start out null.
void Nesting(CHull* a, CHull* b) {
  _aCalls.push_back({a, b});
  cldInvokeCollider(_phuNestedA, _phuNestedB);
}
void Throwing(CHull*, CHull*) { throw std::runtime_error("collider failed"); }

// Ends the capture that conBeginCapture started and joins its lines with nothing between them, so
// the two calls belong in pairs.
std::string Captured() {
  const CStringArray astr = conEndCapture();
  std::string str;
  for (INDEX i = 0; i < astr.Count(); i++) str += astr[i].c_str();
  return str;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& str, const std::string& strPart) {
  size_t ct = 0;
  for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) ct++;
  return ct;
}

class CldRegistryTest : public ::testing::Test {
 protected:
  // The registry is global, so it is emptied on both sides of a test; type indices then start from
  // 0 again and no type counts as known or already warned about.
  void SetUp() override {
    cldClearColliders();
    _aCalls.clear();
  }
  void TearDown() override { cldClearColliders(); }
  CTstTypedHull m_huA{&_dtTstA}, m_huB{&_dtTstB}, m_huC{&_dtTstC}, m_huStray{&_dtTstStray};
};

TEST_F(CldRegistryTest, PairsAreFoundInEitherOrderAndTheFirstRegistrationStays) {
  cldRegisterCollider(&_dtTstB, &_dtTstA, &RecordFirst);
  cldRegisterCollider(&_dtTstA, &_dtTstB, &RecordSecond);  // the reverse order: ignored
  // Had this taken effect, RecordSecond would be called with (B, A) and store (A, B), and the
  // comparisons below would fail.
  cldRegisterCollider(&_dtTstB, &_dtTstA, &RecordSecond);  // the same pair again: ignored
  // Indices follow the order in which types are first seen: B is the first argument of the first
  // registration and gets 0, A gets 1.
  EXPECT_EQ(cldGetHullTypeIndex(&_dtTstB), 0);
  EXPECT_EQ(cldGetHullTypeIndex(&_dtTstA), 1);
  cldInvokeCollider(&m_huA, &m_huB);  // registered as (B, A): called with the hulls exchanged
  cldInvokeCollider(&m_huB, &m_huA);
  ASSERT_EQ(_aCalls.size(), 2u);
  EXPECT_EQ(_aCalls[0], (std::pair<CHull*, CHull*>{&m_huB, &m_huA}));
  EXPECT_EQ(_aCalls[1], (std::pair<CHull*, CHull*>{&m_huB, &m_huA}));
  // Adding a type keeps the table's entries.
  cldGetHullTypeIndex(&_dtTstC);
  cldInvokeCollider(&m_huA, &m_huB);
  EXPECT_EQ(_aCalls.size(), 3u);
  // A known pair without a collider is skipped silently.
  conBeginCapture();
  // C became a known type through cldGetHullTypeIndex above, which is why this pair gives no
  // warning.
  cldInvokeCollider(&m_huA, &m_huC);
  EXPECT_EQ(Captured(), "");
  EXPECT_EQ(_aCalls.size(), 3u);
}

TEST_F(CldRegistryTest, UnregisteredHullTypesAreWarnedAboutOncePerType) {
  cldRegisterCollider(&_dtTstA, &_dtTstA, &RecordFirst);
  CTstTypedHull huStray2(&_dtTstC);
  conBeginCapture();
  // Fifteen dispatches with the stray type on either side must give two warnings, one for each
  // stray type.
  for (INDEX i = 0; i < 5; i++) {
    cldInvokeCollider(&m_huA, &m_huStray);
    cldInvokeCollider(&m_huStray, &m_huA);
    cldInvokeCollider(&huStray2, &m_huA);
  }
  const std::string str = Captured();
  EXPECT_EQ(Occurrences(str, "Unregistered hull type"), 2u) << str;
  EXPECT_EQ(Occurrences(str, "CTstHullStray"), 1u) << str;
  EXPECT_EQ(Occurrences(str, "CTstHullC"), 1u) << str;
  EXPECT_TRUE(_aCalls.empty());
}

TEST_F(CldRegistryTest, NestedDispatchIsRefusedAndTheGuardAlwaysClears) {
  cldRegisterCollider(&_dtTstA, &_dtTstB, &Nesting);
  cldRegisterCollider(&_dtTstA, &_dtTstA, &RecordFirst);
  cldRegisterCollider(&_dtTstC, &_dtTstC, &Throwing);
  // The nested pair (A, A) has a collider of its own, so nothing but the guard keeps it from
  // adding a second call.
  _phuNestedA = &m_huA;
  _phuNestedB = &m_huA;
  // The breach count is global; it starts from zero here for the exact comparison below and is
  // cleared again at the end.
  corResetGuardBreaches();
  conBeginCapture();
  cldInvokeCollider(&m_huA, &m_huB);
  const std::string str = Captured();
  EXPECT_EQ(_aCalls.size(), 1u);  // the nested (A, A) pair did not run
  EXPECT_EQ(corGetGuardBreachCount(), 1);
  EXPECT_NE(str.find("Recursive entry into non-reentrant function: cldInvokeCollider"), std::string::npos) << str;
  EXPECT_FALSE(cld_bInColliderDispatch);
  // The exception leaves through the dispatcher, which must clear its flag while unwinding, or the
  // (A, A) call below would be refused.
  EXPECT_THROW(cldInvokeCollider(&m_huC, &m_huC), std::runtime_error);
  EXPECT_FALSE(cld_bInColliderDispatch);
  cldInvokeCollider(&m_huA, &m_huA);  // dispatch works again
  EXPECT_EQ(_aCalls.size(), 2u);
  corResetGuardBreaches();
}

TEST(CldRegistrySwapTest, TurningATriangleAroundExchangesCornersAndEdgeBits) {
  // Bits 0x01 and 0x02 change places, as do 0x10 and 0x20; 0x04 and 0x08 stay, and the top two
  // bits are dropped, which turns 0xFF into 0x3F.
  struct {
    UBYTE ubIn, ubOut;
  } aCases[] = {{0x01, 0x02}, {0x02, 0x01}, {0x04, 0x04}, {0x08, 0x08}, {0x10, 0x20},
                {0x20, 0x10}, {0xC0, 0x00}, {0xFF, 0x3F}, {0x00, 0x00}};
  for (const auto& c : aCases) {
    Vector3f v0{1, 2, 3}, v1{4, 5, 6}, v2{7, 8, 9};
    INDEX i0 = 10, i1 = 11, i2 = 12;
    UBYTE ub = c.ubIn;
    cldSwapContactSides(&v0, &v1, &v2, &i0, &i1, &i2, &ub);
    EXPECT_EQ(ub, c.ubOut) << int(c.ubIn);
    // Corners 0 and 1 are exchanged together with their indices, 10 and 11, while the third corner
    // and index 12 stay where they are.
    EXPECT_EQ(v0.x, 4);
    EXPECT_EQ(v1.x, 1);
    EXPECT_EQ(v2.x, 7);
    EXPECT_EQ(i0, 11);
    EXPECT_EQ(i1, 10);
    EXPECT_EQ(i2, 12);
  }
}

}  // namespace
