// Matrices and vectors of run-time size: sizes, zeroing, the 3D accessors, the seven-column
// placement layout, out-of-range access and allocation-free reuse.
#include <gtest/gtest.h>

#include "Core/Console.h"
#include "Core/MathN.h"
#include "Core/Memory.h"
#include "Core/Reset.h"

using namespace DrovaneEngine;

// Exercises matrices and vectors whose size is set at run time. The tests size a container, zero
// it, write through the element operators or the block helpers, and read single cells back,
// including neighbours that must stay untouched. The range test also compares the global
// guard-breach count before and after, and the reuse test does the same with the allocation count.
class MathN : public ::testing::Test {
 protected:
  void SetUp() override { corResetForTests(); }
  void TearDown() override { corResetForTests(); }
};

TEST_F(MathN, SizesZeroAndRowMajorAccess) {
  CMatrix m;
  EXPECT_EQ(m.GetRows(), 0);
  m.SetSize(3, 4);
  m.Zero();
  EXPECT_EQ(m.GetRows(), 3);
  EXPECT_EQ(m.GetColumns(), 4);
  for (INDEX r = 0; r < 3; r++) {
    for (INDEX c = 0; c < 4; c++) {
      EXPECT_EQ(m(r, c), 0.0f);
      // The value encodes its own position, so exchanged indices would show: (2, 3) holds 23, (3,
      // 2) would be 32.
      m(r, c) = FLOAT(r * 10 + c);
    }
  }
  EXPECT_EQ(m(2, 3), 23.0f);
  m.Zero();
  EXPECT_EQ(m(2, 3), 0.0f);
  m.SetSize(-2, 5);  // a negative size counts as 0
  EXPECT_EQ(m.GetRows(), 0);

  CVector v(5);
  v.Zero();
  EXPECT_EQ(v.Count(), 5);
  v[4] = 2.5f;
  EXPECT_EQ(v[4], 2.5f);
  v.Zero();
  EXPECT_EQ(v[4], 0.0f);
}

TEST_F(MathN, VectorAndBlockAccessors) {
  CVector v(7);
  v.Zero();
  mthSetV3f(v, 3, {1, 2, 3});
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_EQ(v[3], 1.0f);
  EXPECT_EQ(v[5], 3.0f);
  Vector3f g = mthGetV3f(v, 3);
  EXPECT_EQ(g.y, 2.0f);

  CMatrix m(6, 6);
  m.Zero();
  mthSetRowV3f(m, 1, 3, {4, 5, 6});
  EXPECT_EQ(m(1, 2), 0.0f);
  EXPECT_EQ(m(1, 3), 4.0f);
  EXPECT_EQ(m(1, 5), 6.0f);
  mthSetSubMatrix(m, 2, 1, Matrix33f{1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(m(2, 1), 1.0f);
  EXPECT_EQ(m(2, 3), 3.0f);
  EXPECT_EQ(m(3, 1), 4.0f);
  EXPECT_EQ(m(4, 3), 9.0f);
  EXPECT_EQ(m(4, 4), 0.0f);
  EXPECT_EQ(m(5, 1), 0.0f);
}

TEST_F(MathN, PlacementRowLayoutIsPositionThenQuaternion) {
  CMatrix m(2, 7);
  m.Zero();
  QuatVect qv{{0.1f, 0.2f, 0.3f, 0.9f}, {4, 5, 6}};
  mthSetQuatVectToMatrixRow(m, 1, qv);
  const FLOAT afWant[7] = {4, 5, 6, 0.1f, 0.2f, 0.3f, 0.9f};  // vx vy vz qx qy qz qw
  for (INDEX c = 0; c < 7; c++) {
    EXPECT_EQ(m(1, c), afWant[c]) << c;
    EXPECT_EQ(m(0, c), 0.0f) << c;
  }
  QuatVect back = mthGetQuatVectFromMatrixRow(m, 1);
  EXPECT_EQ(back.q.w, 0.9f);
  EXPECT_EQ(back.v.x, 4.0f);
}

TEST_F(MathN, OutOfRangeReportsAndChangesNothing) {
  CMatrix m(2, 6);  // too narrow for a placement row
  m.Zero();
  CVector v(4);
  v.Zero();
  INDEX ctBefore = corGetGuardBreachCount();
  mthSetQuatVectToMatrixRow(m, 0, QuatVect::Identity());
  QuatVect qv = mthGetQuatVectFromMatrixRow(m, 0);
  // A failed read returns the identity placement, so w is 1 and not 0.
  EXPECT_EQ(qv.q.w, 1.0f);
  mthSetV3f(v, 2, {1, 1, 1});
  EXPECT_EQ(mthGetV3f(v, -1).x, 0.0f);
  // Columns 4 and 5 exist but 6 does not; the whole write is dropped, with no part stored.
  mthSetRowV3f(m, 1, 4, {1, 1, 1});
  mthSetSubMatrix(m, 0, 4, Matrix33f::Identity());
  m(2, 0) = 5.0f;
  m(-1, 0) = 5.0f;
  v[4] = 5.0f;
  // The write to v[4] just before must not show up in a later out-of-range read.
  EXPECT_EQ(v[-7], 0.0f);
  EXPECT_GT(corGetGuardBreachCount(), ctBefore);
  for (INDEX r = 0; r < 2; r++) {
    for (INDEX c = 0; c < 6; c++) EXPECT_EQ(m(r, c), 0.0f);
  }
  for (INDEX i = 0; i < 4; i++) EXPECT_EQ(v[i], 0.0f);
}

TEST_F(MathN, NoAllocationWhileTheSizeDoesNotGrow) {
  if (!memIsGlobalNewReplaced()) GTEST_SKIP() << "allocations are only counted through Core's operator new";
  CMatrix m;
  CVector v;
  m.SetSize(40, 7);
  v.SetSize(240);
  SQUAD ctBefore = memGetAllocationCount();
  for (INDEX i = 0; i < 100; i++) {
    m.SetSize(40 - i % 20, 7);
    m.Zero();
    v.SetSize(240 - i);
    v.Zero();
    // 20 · 14 = 280 cells, as many as 40 · 7, so reuse must depend on the cell count and not on
    // the shape.
    m.SetSize(20, 14);
  }
  EXPECT_EQ(memGetAllocationCount(), ctBefore);
  // 41 · 7 = 287 cells, more than the 280 held so far.
  m.SetSize(41, 7);  // growing does allocate
  EXPECT_GT(memGetAllocationCount(), ctBefore);
}
