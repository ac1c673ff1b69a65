// Math value types: layout, boxes, vector and quaternion operations, the Euler convention,
// conversions, inversions, box transforms and primitive measures.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Core/Math.h"

using namespace DrovaneEngine;

namespace {

// Checks the math value types by computing the same thing in two ways and comparing: a composed
// rotation against two single ones, a matrix against its quaternion, an inverse against the
// identity, a transformed box against its eight corners. The helpers below do the comparing with a
// tolerance, where 0 asks for equal values. Expected angles and volumes are worked out in DOUBLE
// from this constant and narrowed to FLOAT where an argument needs it. The tests share no state
// and can run in any order.
constexpr DOUBLE PI = 3.14159265358979323846;

// With dTol = 0 the values must be equal, though +0 and −0 still match; a NaN fails at any
// tolerance.
void ExpectNear(const Vector3f& a, const Vector3f& b, DOUBLE dTol, const char* strWhat = "") {
  EXPECT_NEAR(a.x, b.x, dTol) << strWhat;
  EXPECT_NEAR(a.y, b.y, dTol) << strWhat;
  EXPECT_NEAR(a.z, b.z, dTol) << strWhat;
}

// Views any type made only of FLOAT fields as a flat array, so it serves the matrices and also
// Box3f. A type with padding or other fields must not be passed. The element number in a failure
// counts in declared order: element 7 of a Matrix34f is m13.
template <class M>
void ExpectNearMatrix(const M& a, const M& b, DOUBLE dTol, const char* strWhat = "") {
  constexpr size_t ct = sizeof(M) / sizeof(FLOAT);
  FLOAT afA[ct], afB[ct];
  // Copying the bytes avoids reading a struct through a FLOAT pointer, which the aliasing rules do
  // not cover for a whole matrix.
  memcpy(afA, &a, sizeof(M));
  memcpy(afB, &b, sizeof(M));
  for (size_t i = 0; i < ct; i++) EXPECT_NEAR(afA[i], afB[i], dTol) << strWhat << " element " << i;
}

// The same rotation, up to the sign of the quaternion.
void ExpectSameRotation(const Quaternion4f& a, const Quaternion4f& b, DOUBLE dTol, const char* strWhat = "") {
  // q and −q are the same rotation, hence the absolute value; both inputs must have unit length.
  // The dot product is the cosine of half the angle between them, so it reacts weakly: a tolerance
  // of 1e-6 still admits about 0.0028 radians.
  DOUBLE dDot = DOUBLE(a.x) * b.x + DOUBLE(a.y) * b.y + DOUBLE(a.z) * b.z + DOUBLE(a.w) * b.w;
  EXPECT_NEAR(std::fabs(dDot), 1.0, dTol) << strWhat;
}

bool IsOrthonormalRotation(const Matrix33f& m, DOUBLE dTol) {
  // The product with the transpose is the identity when the columns are perpendicular and of unit
  // length. A mirror such as Diagonal(1, 1, −1) passes this too, so the determinant must also be
  // +1.
  Matrix33f mI = Transpose(m) * m;
  Matrix33f mE = Matrix33f::Identity();
  FLOAT afI[9], afE[9];
  memcpy(afI, &mI, sizeof(afI));
  memcpy(afE, &mE, sizeof(afE));
  for (INDEX i = 0; i < 9; i++) {
    // A NaN does not trip this comparison. It is caught at the end, because a NaN element also
    // enters the determinant and the final < is then false.
    if (std::fabs(afI[i] - afE[i]) > dTol) return false;
  }
  DOUBLE dDet = m.m00 * (DOUBLE(m.m11) * m.m22 - DOUBLE(m.m12) * m.m21) -
                m.m01 * (DOUBLE(m.m10) * m.m22 - DOUBLE(m.m12) * m.m20) +
                m.m02 * (DOUBLE(m.m10) * m.m21 - DOUBLE(m.m11) * m.m20);
  return std::fabs(dDet - 1.0) < dTol;
}

}  // namespace

TEST(MathTypes, FieldsAreInDeclaredOrderWithFourByteAlignment) {
  EXPECT_EQ(offsetof(QuatVect, q), 0u);
  EXPECT_EQ(offsetof(QuatVect, v), 16u);
  EXPECT_EQ(offsetof(Ray3f, dir), 12u);
  // The three offsets are 16 bytes apart, so a row is four FLOATs with the translation in the last
  // one.
  EXPECT_EQ(offsetof(Matrix34f, m03), 12u);
  EXPECT_EQ(offsetof(Matrix34f, m13), 28u);
  EXPECT_EQ(offsetof(Matrix34f, m23), 44u);
  EXPECT_EQ(offsetof(Box3f, x1), 12u);
  EXPECT_EQ(offsetof(Box2l, x1), 8u);
  EXPECT_EQ(offsetof(OBox3f, vHalfSize), 48u);
  EXPECT_EQ(offsetof(CPrimitiveDesc, pd_fSizeZ), 12u);
  EXPECT_EQ(alignof(Vector3f), 4u);
  EXPECT_EQ(alignof(Matrix34f), 4u);
}

// The limit is a large finite number, below the infinity pattern 0x7F800000. An empty box has its
// limits reversed, so a union with it takes both limits from the other box.
TEST(MathTypes, NoLimitAndEmptyBoxesHaveTheirBitPatterns) {
  EXPECT_EQ(std::bit_cast<ULONG>(MTH_NOLIMIT), 0x7F61B1E6u);
  EXPECT_EQ(std::bit_cast<ULONG>(-MTH_NOLIMIT), 0xFF61B1E6u);
  Box3f box = Box3f::Empty();
  EXPECT_EQ(box.x0, MTH_NOLIMIT);
  EXPECT_EQ(box.z0, MTH_NOLIMIT);
  EXPECT_EQ(box.x1, -MTH_NOLIMIT);
  EXPECT_EQ(box.z1, -MTH_NOLIMIT);
  EXPECT_TRUE(box.IsEmpty());
  Box2l boxl = Box2l::Empty();
  EXPECT_EQ(boxl.x0, 2147483647);
  EXPECT_EQ(boxl.y1, -2147483647 - 1);
  EXPECT_TRUE(boxl.IsEmpty());
  EXPECT_TRUE(Box1f::Empty().IsEmpty());
  // A box of zero size holds one point and is not empty. The extra parentheses keep the macro from
  // splitting its argument at the comma inside the braces.
  EXPECT_FALSE((Box1f{2.0f, 2.0f}.IsEmpty()));
  // A NaN limit counts as empty. This needs the test in the form !(x0 <= x1), since x0 > x1 is
  // false for a NaN.
  EXPECT_TRUE((Box1f{std::numeric_limits<FLOAT>::quiet_NaN(), 1.0f}.IsEmpty()));
}

TEST(MathTypes, BoxUnionSizeAndCentre) {
  Box3f a{-1, -2, -3, 1, 2, 3};
  Box3f b{0, 0, 0, 5, 1, 1};
  Box3f u = a.Union(b);
  EXPECT_EQ(u.x0, -1.0f);
  EXPECT_EQ(u.x1, 5.0f);
  EXPECT_EQ(u.z1, 3.0f);
  Box3f e = Box3f::Empty().Union(a);
  EXPECT_EQ(e.x0, a.x0);
  EXPECT_EQ(e.z1, a.z1);
  ExpectNear(u.Size(), {6, 4, 6}, 0);
  ExpectNear(u.Centre(), {2, 0, 0}, 0);
  // A box reaching the no-limit values does not overflow its centre.
  Box3f big{-MTH_NOLIMIT, 0, 0, MTH_NOLIMIT, 0, 0};
  // The width of this box, 6e38, does not fit a FLOAT, so a centre taken as x0 plus half the width
  // would be infinite.
  EXPECT_EQ(big.Centre().x, 0.0f);

  Box2l l{-10, 4, 10, 8};
  EXPECT_EQ(l.Size().x, 20);
  EXPECT_EQ(l.Centre().y, 6);
  // The empty integer box's size saturates instead of overflowing.
  Vector2l vEmpty = Box2l::Empty().Size();
  // The true difference is −2147483648 − 2147483647 = −4294967295, which is held at the lowest
  // value. Wrapping would give 1 and make an empty box look one unit wide.
  EXPECT_EQ(vEmpty.x, -2147483647 - 1);
  Box2l full{-2147483647 - 1, 0, 2147483647, 0};
  EXPECT_EQ(full.Size().x, 2147483647);
  // The limits add up to −1, whose half truncates to 0; a right shift would give −1.
  EXPECT_EQ(full.Centre().x, 0);
}

TEST(MathTypes, PrimitiveDescDefaultsToUnitSphere) {
  CPrimitiveDesc pd;
  EXPECT_EQ(pd.pd_prtType, PRT_SPHERE);
  EXPECT_EQ(pd.pd_fSizeX, 1.0f);
  EXPECT_EQ(pd.pd_fSizeY, 1.0f);
  EXPECT_EQ(pd.pd_fSizeZ, 1.0f);
  // Pins the number itself, so inserting an enumerator before this one or reordering the list
  // fails here.
  EXPECT_EQ(INDEX(PRT_ELIPSOID), 5);
}

TEST(MathVectors, NormalizeKeepsZeroAndScalesOthers) {
  Vector3f v0 = Normalize(Vector3f{0, 0, 0});
  EXPECT_EQ(v0.x, 0.0f);
  EXPECT_EQ(v0.y, 0.0f);
  EXPECT_EQ(v0.z, 0.0f);
  ExpectNear(Normalize(Vector3f{3, 0, 4}), {0.6f, 0, 0.8f}, 1e-7);
  // A tiny vector is scaled by at most 3e38.
  Vector3f vTiny = Normalize(Vector3f{1e-40f, 0, 0});
  // The reciprocal of 1e-40 is 1e40, beyond the FLOAT range. With the capped scale the result is
  // about 0.03, so a normalized vector is not of unit length for such tiny input.
  EXPECT_FLOAT_EQ(vTiny.x, 1e-40f * MTH_NOLIMIT);
  // NaN input must come out as NaN and not be taken for the zero vector.
  EXPECT_TRUE(std::isnan(Normalize(Vector3f{std::numeric_limits<FLOAT>::quiet_NaN(), 0, 0}).x));
  Vector2f v2 = Normalize(Vector2f{0, -2});
  EXPECT_EQ(v2.y, -1.0f);
  EXPECT_FLOAT_EQ(Length(Vector4f{1, 1, 1, 1}), 2.0f);
  ExpectNear(Cross(Vector3f{1, 0, 0}, Vector3f{0, 1, 0}), {0, 0, 1}, 0);
  EXPECT_EQ(Dot(Vector3f{1, 2, 3}, Vector3f{4, 5, 6}), 32.0f);
  Vector3f v{1, 2, 3};
  v += Vector3f{1, 1, 1};
  v *= 2.0f;
  ExpectNear(v, {4, 6, 8}, 0);
}

TEST(MathQuaternions, NormalizeOfZeroIsIdentityAndProductComposes) {
  Quaternion4f q = Normalize(Quaternion4f{0, 0, 0, 0});
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_TRUE(std::isnan(Normalize(Quaternion4f{std::numeric_limits<FLOAT>::quiet_NaN(), 0, 0, 1}).x));
  Quaternion4f qn = Normalize(Quaternion4f{0, 0, 2, 2});
  EXPECT_NEAR(qn.z, std::sqrt(0.5), 1e-7);

  Quaternion4f qa = mthAxisAngleToQuaternion({0, 1, 0, 0.7f});
  Quaternion4f qb = mthAxisAngleToQuaternion({1, 0, 0, -0.4f});
  Vector3f v{0.3f, -1.2f, 2.0f};
  // The right-hand factor acts first: qa * qb turns by qb, then by qa.
  ExpectNear(Rotate(qa * qb, v), Rotate(qa, Rotate(qb, v)), 1e-6, "product");
  ExpectNear(Rotate(Conj(qa), Rotate(qa, v)), v, 1e-6, "conjugate");
  ExpectNear(Rotate(qa, v), mthQuaternionToMatrix(qa) * v, 1e-6, "matrix");
  // A quarter turn about +Z takes +X to +Y (right-handed).
  ExpectNear(Rotate(mthAxisAngleToQuaternion({0, 0, 1, FLOAT(PI / 2)}), {1, 0, 0}), {0, 1, 0}, 1e-7);
}

TEST(MathQuaternions, PlacementCompositionAndInverse) {
  QuatVect a{mthEulerToQuaternion({0.3f, 0.2f, -0.5f}), {1, 2, 3}};
  QuatVect b{mthEulerToQuaternion({-1.1f, 0.4f, 0.9f}), {-4, 0.5f, 2}};
  Vector3f p{0.25f, -3, 1};
  // Spells out what a placement means, rotate and then move, without using the placement product.
  // The product, the inverse and the matrix form are measured against it.
  auto Place = [](const QuatVect& qv, const Vector3f& v) { return Rotate(qv.q, v) + qv.v; };
  ExpectNear(Place(a * b, p), Place(a, Place(b, p)), 1e-5, "composition");
  QuatVect id = a * Inverse(a);
  ExpectNear(id.v, {0, 0, 0}, 1e-6, "inverse position");
  ExpectSameRotation(id.q, Quaternion4f::Identity(), 1e-6, "inverse rotation");
  Matrix34f m = mthQuatVectToMatrix(a);
  ExpectNear(m * p, Place(a, p), 1e-5, "as matrix");
  QuatVect back = mthMatrixToQuatVect(m);
  ExpectSameRotation(back.q, a.q, 1e-6);
  // The position passes through the matrix unchanged, so it must be exact; only the rotation is
  // recomputed and needs a tolerance.
  ExpectNear(back.v, a.v, 0);
}

// The engine's Euler convention: q·(0, 0, −1) = (−sin h·cos p, sin p, −cos h·cos p), banking
// about the forward axis, and the inverse's ranges.
TEST(MathEuler, ConventionPinnedByForwardAndUpAxes) {
  struct Case {
    FLOAT h, p, b;
  };
  const Case acases[] = {
      {0, 0, 0},           {0.5f, 0, 0},
      {0, 0.5f, 0},        {0, 0, 0.5f},
      {1.2f, -0.7f, 2.5f}, {-2.9f, 1.3f, -0.2f},
      {3.0f, -1.5f, 1.0f}, {FLOAT(PI / 2), FLOAT(PI / 4), FLOAT(-PI / 3)},
  };
  for (const Case& c : acases) {
    Quaternion4f q = mthEulerToQuaternion({c.h, c.p, c.b});
    Matrix33f m = mthEulerToMatrix({c.h, c.p, c.b});
    DOUBLE sh = std::sin(c.h), ch = std::cos(c.h), sp = std::sin(c.p), cp = std::cos(c.p);
    // For h = 0.5 and p = 0 this is (−0.479, 0, −0.878): a positive heading turns the view from −Z
    // towards −X, and a positive pitch raises it.
    Vector3f vForward{FLOAT(-sh * cp), FLOAT(sp), FLOAT(-ch * cp)};
    ExpectNear(Rotate(q, {0, 0, -1}), vForward, 1e-6, "forward by quaternion");
    ExpectNear(m * Vector3f{0, 0, -1}, vForward, 1e-6, "forward by matrix");
    ExpectNearMatrix(mthQuaternionToMatrix(q), m, 1e-6, "quaternion and matrix agree");
    // Banking turns the up axis about the forward axis: with h = p = 0, up goes to (−sin b, cos b, 0).
    if (c.h == 0 && c.p == 0) {
      // For b = 0.5 the up axis goes to (−0.479, 0.878, 0). The formula holds only while the
      // forward axis is still −Z, hence the condition.
      ExpectNear(Rotate(q, {0, 1, 0}), {FLOAT(-std::sin(c.b)), FLOAT(std::cos(c.b)), 0}, 1e-6, "banking");
    }
  }
}

TEST(MathEuler, InverseRoundTripsAndHandlesGimbalLock) {
  struct Case {
    FLOAT h, p, b;
  };
  // A round trip can return the same three angles only inside the ranges of the inverse: pitch
  // between −π/2 and π/2, heading and banking in (−π, π]. Outside them another triple would
  // describe the same rotation. The last row puts the heading just below π.
  const Case acases[] = {
      {0, 0, 0}, {0.5f, 0.2f, -0.3f}, {-3.0f, 1.2f, 3.0f}, {2.0f, -1.4f, -2.8f}, {3.1415925f, 0.1f, 0.1f},
  };
  for (const Case& c : acases) {
    Vector3f v = mthQuaternionToEuler(mthEulerToQuaternion({c.h, c.p, c.b}));
    ExpectNear(v, {c.h, c.p, c.b}, 2e-5, "round trip");
  }
  // Looking straight up or down: banking becomes 0, the heading absorbs it, the rotation stays.
  for (FLOAT fPitch : {FLOAT(PI / 2), FLOAT(-PI / 2)}) {
    // At this pitch heading and banking turn about the same vertical line, so only one combined
    // angle is left: looking up it is 0.4 − 0.3 = 0.1, looking down 0.4 + 0.3 = 0.7.
    Quaternion4f q = mthEulerToQuaternion({0.4f, fPitch, 0.3f});
    Vector3f v = mthQuaternionToEuler(q);
    EXPECT_EQ(v.z, 0.0f);
    // Near ±1 the arcsine is very steep: a rounding error of 6e-8 in the sine moves the angle by
    // about 3.5e-4, so a tight tolerance would fail.
    EXPECT_NEAR(v.y, fPitch, 1e-3);
    ExpectSameRotation(mthEulerToQuaternion(v), q, 1e-6, "gimbal rotation kept");
  }
  // Heading and banking lie in (−π, π]: a half turn comes back as +π.
  Vector3f vHalf = mthQuaternionToEuler({0, 1, 0, 0});  // half turn about +Y
  EXPECT_NEAR(vHalf.x, PI, 1e-6);
  // −π would be the same half turn, so the sign is checked as well as the size.
  EXPECT_GT(vHalf.x, 0.0f);
  Vector3f vBank = mthQuaternionToEuler({0, 0, 1, 0});  // half turn about +Z
  // The sum leaves open whether heading or banking carries the half turn, but it must come back
  // positive.
  EXPECT_GT(vBank.x + vBank.z, 0.0f);
  // A quaternion that is not of unit length is read as its rotation.
  ExpectNear(mthQuaternionToEuler(Quaternion4f{0, 0, 0, 5}), {0, 0, 0}, 0);
  ExpectNear(mthQuaternionToEuler(Quaternion4f{0, 0, 0, 0}), {0, 0, 0}, 0);
}

TEST(MathConversions, MatrixQuaternionRoundTripsInEveryBranch) {
  // Rotations that make each of w, x, y, z the largest component.
  const Quaternion4f aq[] = {
      Normalize(Quaternion4f{0.1f, 0.2f, 0.3f, 0.9f}),
      Normalize(Quaternion4f{0.9f, 0.2f, -0.3f, 0.1f}),
      Normalize(Quaternion4f{-0.2f, 0.9f, 0.3f, 0.1f}),
      Normalize(Quaternion4f{0.2f, 0.1f, 0.9f, -0.3f}),
      Quaternion4f{1, 0, 0, 0},
      Quaternion4f{0, 0, 1, 0},
  };
  for (const Quaternion4f& q : aq) {
    // The last two quaternions are half turns with w = 0. Their matrices have trace −1, so a
    // conversion that worked from w alone would divide by zero; starting from the largest
    // component avoids that.
    ExpectSameRotation(mthMatrixToQuaternion(mthQuaternionToMatrix(q)), q, 1e-6);
  }
  // A matrix with scale still gives a unit rotation.
  Matrix33f mScaled = mthEulerToMatrix({0.3f, 0.1f, 0.2f}) * Matrix33f::Diagonal(2, 3, 4);
  Quaternion4f q = mthMatrixToQuaternion(mScaled);
  EXPECT_NEAR(Length(Vector4f{q.x, q.y, q.z, q.w}), 1.0, 1e-6);
}

TEST(MathConversions, AxisAngle) {
  Vector3f vAxis;
  FLOAT fAngle;
  mthQuaternionToAxisAngle(mthAxisAngleToQuaternion({0, 0.6f, 0.8f, 1.25f}), vAxis, fAngle);
  ExpectNear(vAxis, {0, 0.6f, 0.8f}, 1e-6);
  EXPECT_NEAR(fAngle, 1.25, 1e-6);
  mthQuaternionToAxisAngle(Quaternion4f::Identity(), vAxis, fAngle);
  // The identity has no axis of its own, so +X with angle 0 is the agreed answer.
  ExpectNear(vAxis, {1, 0, 0}, 0);
  EXPECT_EQ(fAngle, 0.0f);
  // The zero axis makes a quaternion without vector part.
  Quaternion4f q = mthAxisAngleToQuaternion({0, 0, 0, 2.0f});
  EXPECT_EQ(q.x, 0.0f);
  // w is the cosine of half the angle, cos(2 / 2) = 0.54, so a zero axis gives a quaternion that
  // is not of unit length.
  EXPECT_NEAR(q.w, std::cos(1.0), 1e-7);
}

TEST(MathConversions, AxisToMatrixGivesRotationsWithThatAxis) {
  // Both signs of Y and Z are included, and one direction almost equal to +Y, because a basis
  // built from a cross product with a fixed axis breaks down when the two are parallel. (2, 2, 2)
  // shows that the input need not be normalized.
  const Vector3f adirs[] = {{0, 0, 1}, {0, 0, -1},          {0, 1, 0},     {0, -1, 0},
                            {1, 0, 0}, {0.3f, -0.4f, 0.5f}, {1e-9f, 1, 0}, {2, 2, 2}};
  for (const Vector3f& d : adirs) {
    Vector3f u = Normalize(d);
    Matrix33f mZ = mthZAxisToMatrix33f(d);
    EXPECT_TRUE(IsOrthonormalRotation(mZ, 1e-6));
    ExpectNear({mZ.m02, mZ.m12, mZ.m22}, u, 1e-6, "Z column");
    Matrix33f mY = mthYAxisToMatrix33f(d);
    EXPECT_TRUE(IsOrthonormalRotation(mY, 1e-6));
    ExpectNear({mY.m01, mY.m11, mY.m21}, u, 1e-6, "Y column");
  }
  ExpectNearMatrix(mthZAxisToMatrix33f({0, 0, 1}), Matrix33f::Identity(), 0, "Z identity");
  ExpectNearMatrix(mthYAxisToMatrix33f({0, 1, 0}), Matrix33f::Identity(), 0, "Y identity");
  ExpectNearMatrix(mthZAxisToMatrix33f({0, 0, 0}), Matrix33f::Identity(), 0, "zero direction");
  // A level direction keeps the X axis level.
  Matrix33f m = mthZAxisToMatrix33f({0.6f, 0, 0.8f});
  // m10 is the Y component of the X column, which is the height of the X axis.
  EXPECT_NEAR(m.m10, 0.0, 1e-7);
}

TEST(MathConversions, StarDiffQuatAndPlaneSpace) {
  Vector3f a{1, -2, 3}, b{0.5f, 4, -1};
  // The star matrix turns a cross product into a matrix product; here both sides are (−10, 2.5,
  // 5).
  ExpectNear(mthStarMatrix(a) * b, Cross(a, b), 1e-6);

  // ½(ω, 0)·q: for q the identity and ω = (0, 0, 2), the derivative is (0, 0, 1, 0).
  Quaternion4f dq = mthDiffQuat(Quaternion4f::Identity(), {0, 0, 2});
  EXPECT_EQ(dq.z, 1.0f);
  EXPECT_EQ(dq.w, 0.0f);
  // One small step along the derivative turns the quaternion by about ω·h.
  Quaternion4f q = mthEulerToQuaternion({0.2f, 0.3f, 0.1f});
  Vector3f vOmega{0.3f, -0.2f, 0.5f};
  FLOAT h = 1e-3f;
  // The derivative is perpendicular to q, so adding it makes the quaternion slightly longer; it
  // must be normalized before it is compared as a rotation.
  Quaternion4f q1 = Normalize(q + h * mthDiffQuat(q, vOmega));
  Quaternion4f qExpected = mthAxisAngleToQuaternion({0, 0, 0, 0});
  FLOAT fLen = Length(vOmega);
  Vector3f vAxis = vOmega / fLen;
  // ω stands to the left of q in the derivative, so the exact step, a turn by |ω|·h about ω, is
  // also multiplied from the left.
  qExpected = mthAxisAngleToQuaternion({vAxis.x, vAxis.y, vAxis.z, fLen * h}) * q;
  ExpectSameRotation(q1, qExpected, 1e-6);

  const Vector3f ans[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.3f, 0.4f, -0.5f}, {0.1f, 0.1f, 0.99f}};
  for (const Vector3f& n : ans) {
    Vector3f t1, t2;
    mthPlaneSpaceVectors(n, t1, t2);
    Vector3f u = Normalize(n);
    EXPECT_NEAR(Length(t1), 1.0, 1e-6);
    EXPECT_NEAR(Length(t2), 1.0, 1e-6);
    EXPECT_NEAR(Dot(t1, u), 0.0, 1e-6);
    EXPECT_NEAR(Dot(t2, u), 0.0, 1e-6);
    EXPECT_NEAR(Dot(t1, t2), 0.0, 1e-6);
    // The value +1 fixes the order as well as the directions: t1, t2 and the normal form a
    // right-handed set, and exchanging t1 and t2 would give −1.
    EXPECT_NEAR(Dot(Cross(t1, t2), u), 1.0, 1e-6);
  }
  Vector3f t1, t2;
  mthPlaneSpaceVectors({0, 0, 0}, t1, t2);
  EXPECT_EQ(Dot(t1, t2), 0.0f);
  // A zero normal must still yield usable tangents, not zeros or NaN.
  EXPECT_EQ(Length(t1), 1.0f);
}

TEST(MathInversion, ProductWithInverseIsIdentity) {
  // Rotation and translation only. The inverse for that special case, mthInvertRTM34f, is used on
  // this matrix and not on the scaled one below.
  Matrix34f mRT = Matrix34f::Make(mthEulerToMatrix({0.7f, -0.3f, 1.9f}), {5, -2, 0.5f});
  // Combines uneven scale, a mirrored axis and shear. The determinant is 2 · −0.5 · 3 = −3, so a
  // negative determinant must be inverted too and not be treated as singular.
  Matrix34f mAffine =
      Matrix34f::Make(mthEulerToMatrix({-0.2f, 0.5f, 0.1f}) * Matrix33f::Diagonal(2, -0.5f, 3) *
                          Matrix33f{1, 0.3f, 0, 0, 1, 0, 0.2f, 0, 1},
                      {-1, 4, 7});
  ExpectNearMatrix(mRT * mthInvertRTM34f(mRT), Matrix34f::Identity(), 1e-6, "RT");
  ExpectNearMatrix(mthInvertRTM34f(mRT) * mRT, Matrix34f::Identity(), 1e-6, "RT left");
  ExpectNearMatrix(mRT * mthInvertM34f(mRT), Matrix34f::Identity(), 1e-6, "general on RT");
  ExpectNearMatrix(mAffine * mthInvertM34f(mAffine), Matrix34f::Identity(), 1e-5, "affine");
  ExpectNearMatrix(mthInvertM34f(mAffine) * mAffine, Matrix34f::Identity(), 1e-5, "affine left");
  Matrix33f mR = mRT.GetRotation();
  ExpectNearMatrix(mR * mthInvertR(mR), Matrix33f::Identity(), 1e-6, "rotation");

  // The last row is not (0, 0, 0, 1), so the general 4x4 inverse cannot take the affine shortcut.
  Matrix44f m44{2, 0.5f, 0, 1, 0, 1, -0.3f, 2, 0.1f, 0, 3, -1, 0, 0.2f, -1, 1};
  Matrix44f mInv = mthInvertM44f(m44);
  ExpectNearMatrix(m44 * mInv, Matrix44f::Identity(), 1e-5, "4x4");
  ExpectNearMatrix(mInv * m44, Matrix44f::Identity(), 1e-5, "4x4 left");
}

TEST(MathInversion, SingularOrNonFiniteGivesIdentity) {
  Matrix34f mFlat = Matrix34f::Make(Matrix33f::Diagonal(1, 0, 1), {1, 2, 3});
  // The whole result is the identity, so the translation (1, 2, 3) is dropped as well. Callers
  // cannot tell this fallback from a true inverse by its value.
  ExpectNearMatrix(mthInvertM34f(mFlat), Matrix34f::Identity(), 0);
  Matrix34f mNaN = Matrix34f::Identity();
  // A NaN determinant is not equal to zero, so a test for zero alone would let it through.
  mNaN.m11 = std::numeric_limits<FLOAT>::quiet_NaN();
  ExpectNearMatrix(mthInvertM34f(mNaN), Matrix34f::Identity(), 0);
  Matrix44f mZero{};
  ExpectNearMatrix(mthInvertM44f(mZero), Matrix44f::Identity(), 0);
}

TEST(MathTransforms, TransformedBoxBoundsEveryCorner) {
  // The factor −1 mirrors an axis, so a lower limit can become an upper one and the limits must be
  // sorted again.
  Matrix34f m =
      Matrix34f::Make(mthEulerToMatrix({0.6f, -0.4f, 0.3f}) * Matrix33f::Diagonal(1, 2, -1), {3, -1, 2});
  Box3f box{-1, -0.5f, 0, 2, 0.5f, 3};
  Box3f r = mthTransformBoxM34f(m, box);
  Box3f rSwapped = mthTransformBoxM34f(box, m);
  ExpectNearMatrix(r, rSwapped, 0, "both argument orders");
  Box3f rCorners = Box3f::Empty();
  for (INDEX i = 0; i < 8; i++) {
    // Bits 0, 1 and 2 of i choose the upper limit in x, y and z: i = 5 gives (x1, y0, z1).
    Vector3f c{(i & 1) ? box.x1 : box.x0, (i & 2) ? box.y1 : box.y0, (i & 4) ? box.z1 : box.z0};
    Vector3f t = m * c;
    // A corner joins the union as a box of zero size, with the point as both limits.
    rCorners = rCorners.Union({t.x, t.y, t.z, t.x, t.y, t.z});
  }
  ExpectNearMatrix(r, rCorners, 1e-5, "tight around the corners");
  // The empty box stays empty instead of producing huge values.
  Box3f e = mthTransformBoxM34f(m, Box3f::Empty());
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_EQ(e.x0, MTH_NOLIMIT);
}

TEST(MathMatrices, ProductsFollowColumnVectors) {
  Matrix33f a = mthEulerToMatrix({0.3f, 0, 0});
  Matrix33f b = mthEulerToMatrix({0, 0.4f, 0});
  Vector3f v{1, 2, 3};
  ExpectNear((a * b) * v, a * (b * v), 1e-6);
  Matrix34f ma = Matrix34f::Make(a, {1, 0, 0}), mb = Matrix34f::Make(b, {0, 2, 0});
  ExpectNear((ma * mb) * v, ma * (mb * v), 1e-5);
  Matrix44f m4 = Matrix44f::Identity();
  m4.m03 = 5;
  // m03 lies in the last column and is multiplied by w: 1 · 1 + 5 · 1 = 6.
  Vector4f w = m4 * Vector4f{1, 1, 1, 1};
  EXPECT_EQ(w.x, 6.0f);
  EXPECT_EQ(Transpose(Matrix33f{1, 2, 3, 4, 5, 6, 7, 8, 9}).m01, 4.0f);
}

TEST(MathPrimitives, MeasuresOfEachKind) {
  struct Case {
    PrimitiveType prt;
    FLOAT x, y, z;
    Box3f boxWant;
    DOUBLE dVolume;
    FLOAT fInner;
  };
  const DOUBLE dPi = PI;
  // Sizes are full extents, so a sphere of size 2 has radius 1. The capsule of height 6 includes
  // its caps: a straight part of 6 − 2 = 4 with volume 4π, plus a sphere of 4/3·π. The one of
  // width 4 and height 1 has no straight part left and becomes a sphere of radius 2. For the cone,
  // the inner radius is the distance from the centre to the slanted side 2x + y = 1, which is 1 /
  // √5.
  const Case acases[] = {
      {PRT_SPHERE, 2, 0, 0, {-1, -1, -1, 1, 1, 1}, 4.0 / 3.0 * dPi, 1.0f},
      {PRT_BOX, 2, 4, 6, {-1, -2, -3, 1, 2, 3}, 48.0, 1.0f},
      {PRT_CAPSULE, 2, 6, 0, {-1, -3, -1, 1, 3, 1}, dPi * 4.0 + 4.0 / 3.0 * dPi, 1.0f},
      {PRT_CAPSULE, 4, 1, 0, {-2, -2, -2, 2, 2, 2}, 32.0 / 3.0 * dPi, 2.0f},  // shorter than its caps
      {PRT_CYLINDER, 2, 6, 0, {-1, -3, -1, 1, 3, 1}, 6.0 * dPi, 1.0f},
      {PRT_CONE, 2, 2, 0, {-1, -1, -1, 1, 1, 1}, 2.0 / 3.0 * dPi, FLOAT(1.0 / std::sqrt(5.0))},
      {PRT_ELIPSOID, 2, 4, 6, {-1, -2, -3, 1, 2, 3}, 8.0 * dPi, 1.0f},
      {PRT_BOX, -2, 4, -6, {-1, -2, -3, 1, 2, 3}, 48.0, 1.0f},  // sizes read as absolute values
  };
  for (const Case& c : acases) {
    CPrimitiveDesc pd;
    pd.pd_prtType = c.prt;
    pd.pd_fSizeX = c.x, pd.pd_fSizeY = c.y, pd.pd_fSizeZ = c.z;
    ExpectNearMatrix(pd.GetBoundingBox(), c.boxWant, 1e-6, "bounding box");
    // The tolerance is relative, because the volumes run from about 2 to 48.
    EXPECT_NEAR(pd.GetVolume(), c.dVolume, 1e-5 * c.dVolume) << INDEX(c.prt);
    EXPECT_NEAR(pd.GetInnerRadius(), c.fInner, 1e-6) << INDEX(c.prt);
  }
}

TEST(MathPrimitives, KeepSizesPositive) {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = -2;
  pd.pd_fSizeY = std::numeric_limits<FLOAT>::quiet_NaN();
  pd.pd_fSizeZ = -0.0f;
  // TRUE reports that a size was changed; here all three were: −2 becomes 2, NaN and −0 become +0.
  EXPECT_EQ(pd.KeepSizesPositive(), TRUE);
  EXPECT_EQ(pd.pd_fSizeX, 2.0f);
  // Compared by bits, because −0 equals 0 under == and would pass unnoticed.
  EXPECT_EQ(std::bit_cast<ULONG>(pd.pd_fSizeY), 0u);
  EXPECT_EQ(std::bit_cast<ULONG>(pd.pd_fSizeZ), 0u);
  EXPECT_EQ(pd.pd_prtType, PRT_BOX);
}
