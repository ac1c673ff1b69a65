// Geometry: projections and their planes, oriented-box tests, ray intersections with boxes,
// primitives (thin and thick) and triangles, hit normals and point queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Core/Geometry.h"

using namespace DrovaneEngine;

namespace {

// The rotations narrow this to FLOAT only after dividing, and the brute-force ellipse scan uses it
// unrounded to place its 20000 sample angles.
constexpr DOUBLE PI = 3.14159265358979323846;
const FLOAT NaN = std::numeric_limits<FLOAT>::quiet_NaN();
const FLOAT INF = std::numeric_limits<FLOAT>::infinity();

// Scaling the direction to unit length makes a ray parameter equal to a distance, and the expected
// values in the ray tables depend on that: from (-5, -5, 0) along (1, 1, 0) a unit box is entered
// at 4√2, not at 4. Cases with a zero, NaN or infinite direction build Ray3f directly, so the odd
// value reaches the tested function untouched.
Ray3f MakeRay(Vector3f vPos, Vector3f vDir) { return {vPos, Normalize(vDir)}; }

// Sizes are full extents, not half extents: a box of 2, 4, 6 spans ±1, ±2, ±3, and a sphere of 2
// has radius 1. For a capsule y is the whole height with both caps, so 2, 4 ends at y = ±2. Sizes
// a kind does not need are passed as 0.
CPrimitiveDesc Prim(PrimitiveType prt, FLOAT x, FLOAT y, FLOAT z) {
  CPrimitiveDesc pd;
  pd.pd_prtType = prt;
  pd.pd_fSizeX = x, pd.pd_fSizeY = y, pd.pd_fSizeZ = z;
  return pd;
}

// Takes half extents, unlike Prim, so {1, 1, 1} here is a cube of side 2. The box axes are the
// columns of mR, and vCentre becomes the translation part of the matrix.
OBox3f MakeOBox(const Matrix33f& mR, const Vector3f& vCentre, const Vector3f& vHalf) {
  return {Matrix34f::Make(mR, vCentre), vHalf};
}

// Divides by w, so x, y and z can be compared with the clip cube's ±1 directly; w is handed back
// undivided. The point must not project to w = 0, since nothing guards the division.
Vector4f Project(const Matrix44f& m, const Vector3f& v) {
  Vector4f c = m * Vector4f{v.x, v.y, v.z, 1.0f};
  return {c.x / c.w, c.y / c.w, c.z / c.w, c.w};
}

// The signed distance, positive on the side the normal points to. It is a true length only for a
// unit normal; with any other normal only its sign and its zero mean anything.
FLOAT Distance(const Plane4f& pl, const Vector3f& v) { return pl.x * v.x + pl.y * v.y + pl.z * v.z + pl.w; }

// A tolerance of 0 demands equal components, and a NaN in either vector fails at any tolerance
// because its difference compares false.
void ExpectNear(const Vector3f& a, const Vector3f& b, DOUBLE dTol, const char* strWhat = "") {
  EXPECT_NEAR(a.x, b.x, dTol) << strWhat;
  EXPECT_NEAR(a.y, b.y, dTol) << strWhat;
  EXPECT_NEAR(a.z, b.z, dTol) << strWhat;
}

// Compares coefficients rather than the set of points, so a scaled or flipped copy of the right
// plane fails. This pins the unit length and the direction of the normal as well as the position.
void ExpectPlane(const Plane4f& pl, const Plane4f& plWant, DOUBLE dTol, const char* strWhat) {
  EXPECT_NEAR(pl.x, plWant.x, dTol) << strWhat;
  EXPECT_NEAR(pl.y, plWant.y, dTol) << strWhat;
  EXPECT_NEAR(pl.z, plWant.z, dTol) << strWhat;
  EXPECT_NEAR(pl.w, plWant.w, dTol) << strWhat;
}

// Compares any matrix type element by element without knowing its member names. M must be
// trivially copyable and hold nothing but FLOATs, or the copied bytes would not line up with the
// arrays. The element index in a message follows memory order.
template <class M>
void ExpectNearMatrix(const M& a, const M& b, DOUBLE dTol, const char* strWhat = "") {
  constexpr size_t ct = sizeof(M) / sizeof(FLOAT);
  FLOAT afA[ct], afB[ct];
  memcpy(afA, &a, sizeof(M));
  memcpy(afB, &b, sizeof(M));
  for (size_t i = 0; i < ct; i++) EXPECT_NEAR(afA[i], afB[i], dTol) << strWhat << " element " << i;
}

// A miss is exactly the empty interval (3e38, −3e38).
constexpr FLOAT MISS = MTH_NOLIMIT;

// boxGot is filled while a table is being initialised, so every intersection in that table has
// already run before CheckIntervals looks at the first row.
struct IntervalCase {
  const char* strName;
  Box1f boxGot;
  FLOAT fEntry, fExit;  // MISS, MISS for a miss
};

// Only fEntry decides whether a row is a miss; fExit is then ignored. A miss must match the two
// sentinels exactly, while a hit gets the tolerance. An unbounded hit starts at -MTH_NOLIMIT, so
// it takes the hit branch, where the tolerance is far below the spacing of FLOATs that large and
// in effect demands equality.
void CheckIntervals(const IntervalCase* acases, size_t ct, DOUBLE dTol) {
  for (size_t i = 0; i < ct; i++) {
    const IntervalCase& c = acases[i];
    if (c.fEntry == MISS) {
      EXPECT_EQ(c.boxGot.x0, MTH_NOLIMIT) << c.strName;
      EXPECT_EQ(c.boxGot.x1, -MTH_NOLIMIT) << c.strName;
      EXPECT_TRUE(c.boxGot.IsEmpty()) << c.strName;
    } else {
      EXPECT_NEAR(c.boxGot.x0, c.fEntry, dTol) << c.strName;
      EXPECT_NEAR(c.boxGot.x1, c.fExit, dTol) << c.strName;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(GeometryProjection, OrthoForTwoDimensionsLetsYGrowDownwards) {
  // The arguments run left, right, top, bottom, near, far. Clip distances are measured along -z,
  // so a far distance of -1 puts the far plane at z = 1 and depth grows with z.
  Matrix44f m = mthOrtho(0, 640, 0, 480, 0, -1);
  Vector4f vTopLeft = Project(m, {0, 0, 0});
  EXPECT_NEAR(vTopLeft.x, -1, 1e-6);
  EXPECT_NEAR(vTopLeft.y, 1, 1e-6);   // y = 0 is the top edge
  EXPECT_NEAR(vTopLeft.z, -1, 1e-6);  // z = 0 is the near plane
  Vector4f vBottomRight = Project(m, {640, 480, 0});
  EXPECT_NEAR(vBottomRight.x, 1, 1e-6);
  EXPECT_NEAR(vBottomRight.y, -1, 1e-6);
  // Halfway in depth gives exactly the middle of the clip range, since an orthographic depth is
  // linear: z = 0, 0.5, 1 become -1, 0, 1.
  EXPECT_NEAR(Project(m, {320, 240, 0.5f}).z, 0, 1e-6);
  EXPECT_NEAR(Project(m, {0, 0, 1}).z, 1, 1e-6);
}

TEST(GeometryProjection, FrustumMapsItsCornersToTheClipCube) {
  // The side values hold at the near plane, so at far = 10 they are ten times larger: left -1
  // becomes -10, right 2 becomes 20, bottom -0.5 becomes -5. The unequal sides exercise the
  // off-centre terms, which vanish in a symmetric frustum.
  Matrix44f m = mthFrustum(-1, 2, 1.5f, -0.5f, 1, 10);
  struct Case {
    Vector3f v;
    Vector3f vClip;
  };
  const Case acases[] = {
      {{-1, 1.5f, -1}, {-1, 1, -1}},  // left, top, near
      {{2, -0.5f, -1}, {1, -1, -1}},  // right, bottom, near
      {{-10, -5, -10}, {-1, -1, 1}},  // left, bottom, far
      {{20, 15, -10}, {1, 1, 1}},     // right, top, far
  };
  for (const Case& c : acases) {
    Vector4f p = Project(m, c.v);
    ExpectNear({p.x, p.y, p.z}, c.vClip, 1e-5, "corner");
  }
  // Degenerate ranges give the identity instead of dividing by zero.
  ExpectNearMatrix(mthFrustum(1, 1, 1, -1, 1, 10), Matrix44f::Identity(), 0);
  ExpectNearMatrix(mthOrtho(0, 1, 0, 1, 2, 2), Matrix44f::Identity(), 0);
}

TEST(GeometryProjection, PlanesPointIntoTheVolumeAndPassThroughItsCorners) {
  Matrix44f mF = mthFrustum(-1, 1, 1, -1, 1, 10);
  // With near = 1 and sides at ±1 each side plane leans by 45 degrees, so both non-zero parts of
  // its unit normal are √½. The side planes pass through the eye, which makes their w 0.
  const FLOAT s = FLOAT(std::sqrt(0.5));
  ExpectPlane(mthGetLeftPlane(mF), {s, 0, -s, 0}, 1e-6, "left");
  ExpectPlane(mthGetRightPlane(mF), {-s, 0, -s, 0}, 1e-6, "right");
  ExpectPlane(mthGetTopPlane(mF), {0, -s, -s, 0}, 1e-6, "top");
  ExpectPlane(mthGetBottomPlane(mF), {0, s, -s, 0}, 1e-6, "bottom");
  // Near is z = -1 with its normal along -z, and far is z = -10 with its normal along +z. A point
  // at z = -5 is thus 4 from near and 5 from far, both positive.
  ExpectPlane(mthGetNearPlane(mF), {0, 0, -1, -1}, 1e-6, "near");
  ExpectPlane(mthGetFarPlane(mF), {0, 0, 1, 10}, 1e-5, "far");
  // The left normal's x is the cosine of the half angle: tan(acos(x)) = 1 for 90 degrees.
  EXPECT_NEAR(std::tan(std::acos(mthGetLeftPlane(mF).x)), 1.0, 1e-6);

  // An off-axis frustum: each plane holds the corners on its side.
  Matrix44f mO = mthFrustum(-1, 2, 1.5f, -0.5f, 1, 10);
  // Two opposite corners are enough for six planes: left, top and near meet in the first, right,
  // bottom and far in the second, which is the near corner (2, -0.5, -1) scaled by 10. The larger
  // coordinates of the second also enlarge the rounding, hence its wider tolerance.
  Vector3f vLTN{-1, 1.5f, -1}, vRBF{20, -5, -10};
  EXPECT_NEAR(Distance(mthGetLeftPlane(mO), vLTN), 0, 1e-5);
  EXPECT_NEAR(Distance(mthGetTopPlane(mO), vLTN), 0, 1e-5);
  EXPECT_NEAR(Distance(mthGetNearPlane(mO), vLTN), 0, 1e-5);
  EXPECT_NEAR(Distance(mthGetRightPlane(mO), vRBF), 0, 1e-4);
  EXPECT_NEAR(Distance(mthGetBottomPlane(mO), vRBF), 0, 1e-4);
  EXPECT_NEAR(Distance(mthGetFarPlane(mO), vRBF), 0, 1e-4);
  // A zero distance at the corners does not tell which way a normal faces, so an inside point has
  // to settle the sign. At depth 5 the section covers x from -5 to 10 and y from -2.5 to 7.5,
  // which holds (0.2, 0.3) and leaves x = -30 outside the left plane.
  Vector3f vInside{0.2f, 0.3f, -5};
  for (Plane4f pl : {mthGetLeftPlane(mO), mthGetRightPlane(mO), mthGetTopPlane(mO), mthGetBottomPlane(mO),
                     mthGetNearPlane(mO), mthGetFarPlane(mO)}) {
    EXPECT_GT(Distance(pl, vInside), 0.0f);
  }
  EXPECT_LT(Distance(mthGetLeftPlane(mO), {-30, 0, -5}), 0.0f);

  Matrix44f mOrtho = mthOrtho(-2, 2, 1, -1, 0.5f, 5);
  ExpectPlane(mthGetLeftPlane(mOrtho), {1, 0, 0, 2}, 1e-6, "ortho left");
  ExpectPlane(mthGetTopPlane(mOrtho), {0, -1, 0, 1}, 1e-6, "ortho top");
  ExpectPlane(mthGetNearPlane(mOrtho), {0, 0, -1, -0.5f}, 1e-6, "ortho near");
  ExpectPlane(mthGetFarPlane(mOrtho), {0, 0, 1, 5}, 1e-6, "ortho far");
  // Here the volume lies on the +z side of its near plane, so the normal turns to +z, opposite to
  // the near planes above. Code that assumes a near normal along -z would fail on this projection.
  ExpectPlane(mthGetNearPlane(mthOrtho(0, 640, 0, 480, 0, -1)), {0, 0, 1, 0}, 1e-6, "2D near");
}

TEST(GeometryProjection, ClipDistancesReadBackAndChange) {
  // A far distance is read back from m22 + 1, which loses digits as far/near grows: the
  // tolerance is relative to far/near times the FLOAT epsilon.
  struct Case {
    Matrix44f m;
    FLOAT fNear, fFar;
  };
  const Case acases[] = {
      {mthFrustum(-1, 1, 1, -1, 1, 10), 1, 10},
      {mthFrustum(-0.1f, 0.2f, 0.1f, -0.1f, 0.1f, 500), 0.1f, 500},
      {mthOrtho(-2, 2, 1, -1, 0.5f, 5), 0.5f, 5},
      {mthOrtho(0, 640, 0, 480, 0, -1), 0, -1},
  };
  for (const Case& c : acases) {
    // The two-dimensional projection has near = 0, so the ratio is replaced by 1 to avoid dividing
    // by zero. For 0.1 to 500 the ratio is 5000 and the far tolerance is 4e-7 * 5000 * 500, about
    // 1 unit.
    DOUBLE dRatio = c.fNear != 0 ? std::fabs(c.fFar / c.fNear) : 1.0;
    EXPECT_NEAR(mthGetNearClipDistance(c.m), c.fNear, 1e-6 * (1 + std::fabs(c.fNear)));
    EXPECT_NEAR(mthGetFarClipDistance(c.m), c.fFar, 4e-7 * dRatio * std::fabs(c.fFar) + 1e-6);
  }
  // A perspective projection keeps its field of view: the same as building it at the new near.
  Matrix44f mSet = mthSetClipDistances(mthFrustum(-1, 1, 1, -1, 1, 10), 2, 50);
  ExpectNearMatrix(mSet, mthFrustum(-2, 2, 2, -2, 2, 50), 1e-6, "perspective");
  EXPECT_NEAR(mthGetNearClipDistance(mSet), 2, 1e-5);
  EXPECT_NEAR(mthGetFarClipDistance(mSet), 50, 1e-3);
  ExpectNearMatrix(mthSetClipDistances(mthOrtho(-2, 2, 1, -1, 0.5f, 5), 1, 3), mthOrtho(-2, 2, 1, -1, 1, 3),
                   1e-6, "ortho");
  Matrix44f m = mthFrustum(-1, 1, 1, -1, 1, 10);
  // Equal distances would make the depth range zero, so the matrix has to come back unchanged,
  // which the zero tolerance checks.
  ExpectNearMatrix(mthSetClipDistances(m, 4, 4), m, 0, "equal distances");
}

// ---------------------------------------------------------------------------------------------

TEST(GeometryBoxes, BoxAgainstPlane) {
  Plane4f pl{1, 0, 0, -5};  // x = 5, front side towards +x
  Matrix33f mR45 = mthEulerToMatrix({0, 0, FLOAT(PI / 4)});
  struct Case {
    OBox3f box;
    // -1 is wholly behind the plane, 1 wholly in front, and 0 crossing or touching.
    INDEX iWant;
  };
  // The turned boxes reach √2, about 1.414, along x instead of 1. From 3.6 that ends at 5.014 and
  // crosses, from 3.5 at 4.914 and stays behind, and from 6.5 the near corner is at 5.086, in
  // front. A test that used the plain half extent would get the 3.6 case wrong.
  const Case acases[] = {
      {MakeOBox(Matrix33f::Identity(), {0, 0, 0}, {1, 1, 1}), -1},
      {MakeOBox(Matrix33f::Identity(), {10, 0, 0}, {1, 1, 1}), 1},
      {MakeOBox(Matrix33f::Identity(), {4.5f, 0, 0}, {1, 1, 1}), 0},
      {MakeOBox(Matrix33f::Identity(), {4, 3, 0}, {1, 1, 1}), 0},  // touching counts as crossing
      {MakeOBox(mR45, {3.6f, 0, 0}, {1, 1, 1}), 0},                // its corner reaches √2 along x
      {MakeOBox(mR45, {3.5f, 0, 0}, {1, 1, 1}), -1},
      {MakeOBox(mR45, {6.5f, 0, 0}, {1, 1, 1}), 1},
  };
  // The message prints the centre's x, which differs in each row and so identifies the failing
  // one.
  for (const Case& c : acases) EXPECT_EQ(mthTestBoxAgainstPlane(pl, c.box), c.iWant) << c.box.m.m03;
}

TEST(GeometryBoxes, OrientedBoxesTouch) {
  Matrix33f mI = Matrix33f::Identity();
  Matrix33f mR45 = mthEulerToMatrix({0, 0, FLOAT(PI / 4)});
  OBox3f a = MakeOBox(mI, {0, 0, 0}, {1, 1, 1});
  // A thin rod across the edge of a along z at (1, 1): only the edge-edge axis (1, 1, 0) can
  // separate it, so the face axes alone would call both cases touching.
  Vector3f vRodAxis = Normalize(Vector3f{1, -1, 0});
  Vector3f vUp{0, 0, 1};
  Vector3f vSide = Normalize(Vector3f{1, 1, 0});
  // The rod's cross-section is turned by 45 degrees about its length. Without that turn one of its
  // own faces would point along (1, 1, 0) and a face axis could separate the boxes, so the
  // edge-edge test would go unchecked. Taking the cross product in this order keeps the three axes
  // right-handed.
  Vector3f vB1 = Normalize(vSide + vUp), vB2 = Cross(vRodAxis, vB1);
  // The values are given row by row, so each axis ends up as a column.
  Matrix33f mRod{vRodAxis.x, vB1.x, vB2.x, vRodAxis.y, vB1.y, vB2.y, vRodAxis.z, vB1.z, vB2.z};
  struct Case {
    const char* strName;
    OBox3f b;
    BOOL bWant;
  };
  // The turned cube's corner reaches 1.414 towards a: from 2.3 it gets to 0.886, inside the face
  // at 1, and from 2.5 only to 1.086. Along the diagonal, a ends at 1.414; the rod centred at
  // (1.05, 1.05) lies at 1.485 and is only about 0.014 thick that way, which leaves a gap, while
  // at (0.95, 0.95) it lies at 1.344 and overlaps.
  const Case acases[] = {
      {"apart along x", MakeOBox(mI, {2.5f, 0, 0}, {1, 1, 1}), FALSE},
      {"faces touching", MakeOBox(mI, {2, 0, 0}, {1, 1, 1}), TRUE},
      {"corners overlapping", MakeOBox(mI, {1.9f, 1.9f, 0}, {1, 1, 1}), TRUE},
      {"turned, corner inside", MakeOBox(mR45, {2.3f, 0, 0}, {1, 1, 1}), TRUE},
      {"turned, corner outside", MakeOBox(mR45, {2.5f, 0, 0}, {1, 1, 1}), FALSE},
      {"contained", MakeOBox(mR45, {0.1f, 0, 0}, {0.2f, 0.2f, 0.2f}), TRUE},
      {"rod beyond the edge", MakeOBox(mRod, {1.05f, 1.05f, 0}, {10, 0.01f, 0.01f}), FALSE},
      {"rod through the edge", MakeOBox(mRod, {0.95f, 0.95f, 0}, {10, 0.01f, 0.01f}), TRUE},
  };
  for (const Case& c : acases) {
    EXPECT_EQ(mthOBBoxTouchesOBBox(a, c.b), c.bWant) << c.strName;
    // Touching is symmetric, but the two boxes' axes play different parts in the test, so both
    // argument orders are checked.
    EXPECT_EQ(mthOBBoxTouchesOBBox(c.b, a), c.bWant) << c.strName << " swapped";
  }
}

TEST(GeometryBoxes, OrientedBoxContainsBoxAndPoint) {
  Matrix33f mI = Matrix33f::Identity();
  Matrix33f mR45 = mthEulerToMatrix({0, 0, FLOAT(PI / 4)});
  OBox3f outer = MakeOBox(mI, {0, 0, 0}, {2, 2, 2});
  // The last argument is how far the inner box may stick out. A half extent of 1 centred at 1.2
  // ends at 2.2, so it is 0.2 beyond the outer face at 2: refused at 0 and accepted at 0.25. The
  // turned boxes reach 1.414, which fits, and 1.5√2 = 2.12, which does not. Equal boxes contain
  // each other even with no tolerance.
  EXPECT_TRUE(mthOBBoxContainsOBBox(outer, MakeOBox(mI, {0.5f, 0, 0}, {1, 1, 1}), 0));
  EXPECT_FALSE(mthOBBoxContainsOBBox(outer, MakeOBox(mI, {1.2f, 0, 0}, {1, 1, 1}), 0));
  EXPECT_TRUE(mthOBBoxContainsOBBox(outer, MakeOBox(mI, {1.2f, 0, 0}, {1, 1, 1}), 0.25f));
  EXPECT_TRUE(mthOBBoxContainsOBBox(outer, MakeOBox(mR45, {0, 0, 0}, {1, 1, 1}), 0));
  EXPECT_FALSE(mthOBBoxContainsOBBox(outer, MakeOBox(mR45, {0, 0, 0}, {1.5f, 1.5f, 1}), 0));
  EXPECT_TRUE(mthOBBoxContainsOBBox(outer, outer, 0));

  // Turned by 45 degrees, the long axis runs along (1, 1, 0). Both points are 0.849 from the
  // centre, the first along that axis, within 1, the second across it, beyond 0.1. A test that
  // ignored the rotation, or turned it the wrong way, would fail one of the two.
  OBox3f thin = MakeOBox(mR45, {0, 0, 0}, {1, 0.1f, 1});
  EXPECT_TRUE(mthOBBoxTouchesPoint(thin, {0.6f, 0.6f, 0}));
  EXPECT_FALSE(mthOBBoxTouchesPoint(thin, {0.6f, -0.6f, 0}));
  EXPECT_TRUE(mthOBBoxTouchesPoint(MakeOBox(mI, {0, 0, 0}, {1, 1, 1}), {1, 1, 1}));  // the corner counts
  EXPECT_FALSE(mthOBBoxTouchesPoint(MakeOBox(mI, {0, 0, 0}, {1, 1, 1}), {NaN, 0, 0}));
}

// ---------------------------------------------------------------------------------------------

TEST(GeometryRays, RayBox) {
  Box3f b{-1, -1, -1, 1, 1, 1};
  Box3f bFlat{-1, -1, 0, 1, 1, 0};
  const FLOAT r2 = FLOAT(std::sqrt(2.0));
  // The interval covers the whole line, not just the part ahead: a box behind the origin gives
  // negative values, and a start inside gives a negative entry. A caller that wants hits in front
  // must check the sign itself. In the corner miss the ray climbs 1.5 per unit of x, so it is at y
  // = 6 when it reaches x = -1.
  const IntervalCase acases[] = {
      {"from outside", mthIntersectRayBox(MakeRay({-5, 0, 0}, {1, 0, 0}), b), 4, 6},
      {"starting inside", mthIntersectRayBox(MakeRay({0, 0, 0}, {1, 0, 0}), b), -1, 1},
      {"behind", mthIntersectRayBox(MakeRay({5, 0, 0}, {1, 0, 0}), b), -6, -4},
      {"diagonal", mthIntersectRayBox(MakeRay({-5, -5, 0}, {1, 1, 0}), b), 4 * r2, 6 * r2},
      {"parallel, grazing the face", mthIntersectRayBox(MakeRay({-5, 1, 0}, {1, 0, 0}), b), 4, 6},
      {"parallel, outside", mthIntersectRayBox(MakeRay({-5, 2, 0}, {1, 0, 0}), b), MISS, MISS},
      {"missing past the corner", mthIntersectRayBox(MakeRay({-5, 0, 0}, {1, 1.5f, 0}), b), MISS, MISS},
      {"flat box hit at one point", mthIntersectRayBox(MakeRay({0.5f, 0, 5}, {0, 0, -1}), bFlat), 5, 5},
      {"empty box", mthIntersectRayBox(MakeRay({0, 0, 0}, {1, 0, 0}), Box3f::Empty()), MISS, MISS},
      {"NaN origin", mthIntersectRayBox(Ray3f{{NaN, 0, 0}, {1, 0, 0}}, b), MISS, MISS},
      {"infinite direction", mthIntersectRayBox(Ray3f{{0, 0, 0}, {INF, 0, 0}}, b), MISS, MISS},
  };
  CheckIntervals(acases, std::size(acases), 1e-5);
  // A zero direction inside the box is inside for every parameter.
  Box1f all = mthIntersectRayBox(Ray3f{{0, 0, 0}, {0, 0, 0}}, b);
  EXPECT_EQ(all.x0, -MTH_NOLIMIT);
  EXPECT_EQ(all.x1, MTH_NOLIMIT);
}

TEST(GeometryRays, RaySphereAndCylinders) {
  const FLOAT r2 = FLOAT(std::sqrt(2.0));
  // These functions take a radius, where Prim takes a diameter, but the cylinder's last argument
  // is still its full height, centred on the origin along y. A ray at z = 0.6 cuts a unit circle
  // with a half chord of √(1 - 0.36) = 0.8, giving 5 ∓ 0.8. A radius of -1 gives the same answer
  // as 1.
  const IntervalCase acases[] = {
      {"sphere from outside", mthIntersectRaySphere(MakeRay({-5, 0, 0}, {1, 0, 0}), 1), 4, 6},
      {"sphere from inside", mthIntersectRaySphere(MakeRay({0, 0, 0}, {0, 0, 1}), 1), -1, 1},
      {"sphere tangent", mthIntersectRaySphere(MakeRay({-5, 1, 0}, {1, 0, 0}), 1), 5, 5},
      {"sphere missed", mthIntersectRaySphere(MakeRay({-5, 1.01f, 0}, {1, 0, 0}), 1), MISS, MISS},
      {"sphere negative radius", mthIntersectRaySphere(MakeRay({-5, 0, 0}, {1, 0, 0}), -1), 4, 6},
      {"infinite cylinder across", mthIntersectRayInfiniteCylinder(MakeRay({-5, 100, 0}, {1, 0, 0}), 1), 4,
       6},
      {"infinite cylinder along, inside",
       mthIntersectRayInfiniteCylinder(MakeRay({0.5f, 0, 0}, {0, 1, 0}), 1), -MTH_NOLIMIT, MTH_NOLIMIT},
      {"infinite cylinder along, outside", mthIntersectRayInfiniteCylinder(MakeRay({2, 0, 0}, {0, 1, 0}), 1),
       MISS, MISS},
      {"cylinder through the caps", mthIntersectRayCylinder(MakeRay({0.5f, -5, 0}, {0, 1, 0}), 1, 2), 4, 6},
      {"cylinder through the side", mthIntersectRayCylinder(MakeRay({-5, 0, 0.6f}, {1, 0, 0}), 1, 2), 4.2f,
       5.8f},
      {"cylinder passing above", mthIntersectRayCylinder(MakeRay({-5, 1.5f, 0}, {1, 0, 0}), 1, 2), MISS,
       MISS},
      {"cylinder diagonal", mthIntersectRayCylinder(MakeRay({-5, -5, 0}, {1, 1, 0}), 1, 2), 4 * r2, 6 * r2},
      {"cylinder from inside", mthIntersectRayCylinder(MakeRay({0, 0, 0}, {0, -1, 0}), 1, 4), -2, 2},
  };
  CheckIntervals(acases, std::size(acases), 1e-5);
}

TEST(GeometryRays, RayPrimitiveOfEachKind) {
  const FLOAT fR5 = FLOAT(std::sqrt(5.0));
  // The capsule of 2, 4 has cap centres at y = ±1, so a ray 0.5 off the axis meets each cap √0.75
  // beyond its centre. The cone of 2, 2 has its base at y = -1, its apex at y = 1 and radius (1 -
  // y) / 2: at x = 0.2 the ray leaves at y = 0.6, or 5.6 from the start. For the ray parallel to
  // the side the quadratic loses its squared term and has one root, so the other end comes from
  // the base.
  const IntervalCase acases[] = {
      {"sphere", mthIntersectRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_SPHERE, 2, 0, 0)), 4, 6},
      {"box along y", mthIntersectRayPrimitive(MakeRay({0, -10, 0}, {0, 1, 0}), Prim(PRT_BOX, 2, 4, 6)), 8,
       12},
      {"box from inside", mthIntersectRayPrimitive(MakeRay({0, 0, 0}, {0, 0, 1}), Prim(PRT_BOX, 2, 4, 6)), -3,
       3},
      {"box missed", mthIntersectRayPrimitive(MakeRay({1.5f, -10, 0}, {0, 1, 0}), Prim(PRT_BOX, 2, 4, 6)),
       MISS, MISS},
      {"capsule along its axis",
       mthIntersectRayPrimitive(MakeRay({0, -5, 0}, {0, 1, 0}), Prim(PRT_CAPSULE, 2, 4, 0)), 3, 7},
      {"capsule through a cap",
       mthIntersectRayPrimitive(MakeRay({0.5f, -5, 0}, {0, 1, 0}), Prim(PRT_CAPSULE, 2, 4, 0)),
       5 - 1 - FLOAT(std::sqrt(0.75)), 5 + 1 + FLOAT(std::sqrt(0.75))},
      {"capsule across a cap",
       mthIntersectRayPrimitive(MakeRay({-5, 1.5f, 0}, {1, 0, 0}), Prim(PRT_CAPSULE, 2, 4, 0)),
       5 - FLOAT(std::sqrt(0.75)), 5 + FLOAT(std::sqrt(0.75))},
      {"capsule across the middle",
       mthIntersectRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_CAPSULE, 2, 4, 0)), 4, 6},
      {"capsule shorter than its caps is a sphere",
       mthIntersectRayPrimitive(MakeRay({0, -5, 0}, {0, 1, 0}), Prim(PRT_CAPSULE, 2, 1, 0)), 4, 6},
      {"cylinder", mthIntersectRayPrimitive(MakeRay({0, -5, 0}, {0, 1, 0}), Prim(PRT_CYLINDER, 2, 2, 0)), 4,
       6},
      {"cone along its axis",
       mthIntersectRayPrimitive(MakeRay({0, -5, 0}, {0, 1, 0}), Prim(PRT_CONE, 2, 2, 0)), 4, 6},
      {"cone off its axis",
       mthIntersectRayPrimitive(MakeRay({0.2f, -5, 0}, {0, 1, 0}), Prim(PRT_CONE, 2, 2, 0)), 4, 5.6f},
      {"cone across the middle",
       mthIntersectRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_CONE, 2, 2, 0)), 4.5f, 5.5f},
      {"cone below the base",
       mthIntersectRayPrimitive(MakeRay({-5, -1.5f, 0}, {1, 0, 0}), Prim(PRT_CONE, 2, 2, 0)), MISS, MISS},
      {"cone above the apex",
       mthIntersectRayPrimitive(MakeRay({-5, 1.5f, 0}, {1, 0, 0}), Prim(PRT_CONE, 2, 2, 0)), MISS, MISS},
      {"cone, ray parallel to the side",
       mthIntersectRayPrimitive(MakeRay({0, 0, 0}, {-1, 2, 0}), Prim(PRT_CONE, 2, 2, 0)), -fR5 / 2, fR5 / 4},
      {"ellipsoid along x",
       mthIntersectRayPrimitive(MakeRay({0, 0, 0}, {1, 0, 0}), Prim(PRT_ELIPSOID, 2, 4, 6)), -1, 1},
      {"ellipsoid along z",
       mthIntersectRayPrimitive(MakeRay({0, 0, -10}, {0, 0, 1}), Prim(PRT_ELIPSOID, 2, 4, 6)), 7, 13},
      {"ellipsoid of zero size",
       mthIntersectRayPrimitive(MakeRay({0, 0, -10}, {0, 0, 1}), Prim(PRT_ELIPSOID, 2, 0, 6)), MISS, MISS},
      {"NaN direction", mthIntersectRayPrimitive(Ray3f{{0, 0, 0}, {NaN, 0, 0}}, Prim(PRT_SPHERE, 2, 0, 0)),
       MISS, MISS},
  };
  CheckIntervals(acases, std::size(acases), 1e-5);
}

TEST(GeometryRays, ThickRayPrimitiveGrowsEachKind) {
  const FLOAT R = 0.5f;
  // On a rim or edge 0.3 beyond the face, the grown surface lies sqrt(0.5² − 0.3²) = 0.4 out.
  const FLOAT fCone = 0.5f + 0.25f * FLOAT(std::sqrt(5.0));  // the cone's grown half width at y = 0
  // Growth rounds edges and corners: 0.4 beyond two faces at once is 0.566 from the edge, more
  // than R, so that ray misses although each face alone would let it through. At y = 1.4 the
  // cylinder is 0.4 above its cap, which leaves 0.3 of outward growth and a circle of radius 1.3;
  // at z = 1.25 its half chord is √(1.69 - 1.5625) = √0.1275, and z = 1.35 lies outside.
  const IntervalCase acases[] = {
      {"sphere", mthIntersectThickRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_SPHERE, 2, 0, 0), R),
       3.5f, 6.5f},
      {"capsule",
       mthIntersectThickRayPrimitive(MakeRay({0, -5, 0}, {0, 1, 0}), Prim(PRT_CAPSULE, 2, 4, 0), R), 2.5f,
       7.5f},
      {"box face", mthIntersectThickRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_BOX, 2, 2, 2), R),
       3.5f, 6.5f},
      {"box beside an edge",
       mthIntersectThickRayPrimitive(MakeRay({-5, 1.3f, 0}, {1, 0, 0}), Prim(PRT_BOX, 2, 2, 2), R), 3.6f,
       6.4f},
      {"box corner",
       mthIntersectThickRayPrimitive(MakeRay({-5, -5, -5}, {1, 1, 1}), Prim(PRT_BOX, 2, 2, 2), R),
       4 * FLOAT(std::sqrt(3.0)) - R, 6 * FLOAT(std::sqrt(3.0)) + R},
      {"box, past the rounded edge",
       mthIntersectThickRayPrimitive(MakeRay({-5, 1.4f, 1.4f}, {1, 0, 0}), Prim(PRT_BOX, 2, 2, 2), R), MISS,
       MISS},
      {"box missed",
       mthIntersectThickRayPrimitive(MakeRay({-5, 1.6f, 0}, {1, 0, 0}), Prim(PRT_BOX, 2, 2, 2), R), MISS,
       MISS},
      {"cylinder along its axis",
       mthIntersectThickRayPrimitive(MakeRay({0, -5, 0}, {0, 1, 0}), Prim(PRT_CYLINDER, 2, 2, 0), R), 3.5f,
       6.5f},
      {"cylinder side",
       mthIntersectThickRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_CYLINDER, 2, 2, 0), R), 3.5f,
       6.5f},
      {"cylinder over the rim",
       mthIntersectThickRayPrimitive(MakeRay({-5, 1.3f, 0}, {1, 0, 0}), Prim(PRT_CYLINDER, 2, 2, 0), R), 3.6f,
       6.4f},
      {"cylinder over the rim, off centre",
       mthIntersectThickRayPrimitive(MakeRay({-5, 1.4f, 1.25f}, {1, 0, 0}), Prim(PRT_CYLINDER, 2, 2, 0), R),
       5 - FLOAT(std::sqrt(0.1275)), 5 + FLOAT(std::sqrt(0.1275))},
      {"cylinder missing the rim",
       mthIntersectThickRayPrimitive(MakeRay({-5, 1.4f, 1.35f}, {1, 0, 0}), Prim(PRT_CYLINDER, 2, 2, 0), R),
       MISS, MISS},
      {"cylinder from inside",
       mthIntersectThickRayPrimitive(MakeRay({0, 0, 0}, {1, 0, 0}), Prim(PRT_CYLINDER, 2, 2, 0), R), -1.5f,
       1.5f},
      {"cone along its axis",
       mthIntersectThickRayPrimitive(MakeRay({0, -5, 0}, {0, 1, 0}), Prim(PRT_CONE, 2, 2, 0), R), 3.5f, 6.5f},
      {"cone across the middle",
       mthIntersectThickRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_CONE, 2, 2, 0), R), 5 - fCone,
       5 + fCone},
      {"cone missed",
       mthIntersectThickRayPrimitive(MakeRay({-5, 0, 1.2f}, {1, 0, 0}), Prim(PRT_CONE, 2, 2, 0), R), MISS,
       MISS},
      {"ellipsoid",
       mthIntersectThickRayPrimitive(MakeRay({0, 0, 0}, {1, 0, 0}), Prim(PRT_ELIPSOID, 2, 4, 6), R), -1.5f,
       1.5f},
      {"radius 0 is the thin test",
       mthIntersectThickRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_BOX, 2, 2, 2), 0), 4, 6},
      {"NaN radius is the thin test",
       mthIntersectThickRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_BOX, 2, 2, 2), NaN), 4, 6},
      {"infinite radius misses",
       mthIntersectThickRayPrimitive(MakeRay({-5, 0, 0}, {1, 0, 0}), Prim(PRT_BOX, 2, 2, 2), INF), MISS,
       MISS},
  };
  CheckIntervals(acases, std::size(acases), 2e-5);
}

TEST(GeometryRays, RayTriangle) {
  Vector3f a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  struct Case {
    const char* strName;
    Ray3f ray;
    FLOAT fWant;
  };
  // A single parameter is returned instead of an interval, and a hit behind the origin comes back
  // negative rather than as a miss. A ray lying in the triangle's plane counts as a miss even
  // though it passes over the triangle. The slanted ray drops 1 while moving 0.1 sideways, a
  // length of √1.01.
  const Case acases[] = {
      {"from above", MakeRay({0.2f, 0.2f, 5}, {0, 0, -1}), 5},
      {"from below (both sides)", MakeRay({0.2f, 0.2f, -3}, {0, 0, 1}), 3},
      {"on the long edge", MakeRay({0.5f, 0.5f, 1}, {0, 0, -1}), 1},
      {"at a corner", MakeRay({0, 0, 2}, {0, 0, -1}), 2},
      {"outside", MakeRay({0.6f, 0.6f, 1}, {0, 0, -1}), MTH_NOLIMIT},
      {"behind the origin", MakeRay({0.2f, 0.2f, -1}, {0, 0, -1}), -1},
      {"parallel to the plane", MakeRay({-1, 0.2f, 0}, {1, 0, 0}), MTH_NOLIMIT},
      {"slanted", MakeRay({0.25f, 0.25f, 1}, {0, 0.1f, -1}), FLOAT(std::sqrt(1.01))},
      {"NaN ray", Ray3f{{NaN, 0, 1}, {0, 0, -1}}, MTH_NOLIMIT},
  };
  for (const Case& k : acases) {
    FLOAT f = mthIntersectRayTriangle(k.ray, a, b, c);
    if (k.fWant == MTH_NOLIMIT) {
      EXPECT_EQ(f, MTH_NOLIMIT) << k.strName;
    } else {
      EXPECT_NEAR(f, k.fWant, 1e-5) << k.strName;
    }
  }
  // The three corners lie on one line, so there is no plane to hit, even though the ray passes
  // through a corner.
  EXPECT_EQ(mthIntersectRayTriangle(MakeRay({0, 0, 1}, {0, 0, -1}), a, b, {2, 0, 0}), MTH_NOLIMIT)
      << "degenerate";
}

TEST(GeometryRays, ThickRayTriangle) {
  Vector3f a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  Vector3f n{0, 0, 1};
  const FLOAT R = 0.5f;
  struct Case {
    const char* strName;
    Ray3f ray;
    FLOAT fWant;
  };
  // The result is where a sphere of radius R on the ray first touches the triangle, so a face hit
  // comes 0.5 early. At 0.3 beside an edge contact is at height 0.4, hence 4.6; at the corner the
  // squared offset is 0.18, which leaves √(0.25 - 0.18). A sphere that already overlaps gives the
  // negative parameter at which contact began: starting at z = 0.1, it touched at z = 0.5, or
  // -0.4.
  const Case acases[] = {
      {"onto the face", MakeRay({0.2f, 0.2f, 5}, {0, 0, -1}), 4.5f},
      {"onto the face from below", MakeRay({0.2f, 0.2f, -5}, {0, 0, 1}), 4.5f},
      {"beside an edge", MakeRay({-0.3f, 0.5f, 5}, {0, 0, -1}), 4.6f},
      {"too far beside an edge", MakeRay({-0.6f, 0.5f, 5}, {0, 0, -1}), MTH_NOLIMIT},
      {"near a corner", MakeRay({-0.3f, -0.3f, 5}, {0, 0, -1}), 5 - FLOAT(std::sqrt(0.07))},
      {"along the plane towards an edge", MakeRay({-5, 0.2f, 0.3f}, {1, 0, 0}), 4.6f},
      {"already touching", MakeRay({0.2f, 0.2f, 0.1f}, {0, 0, -1}), -0.4f},
  };
  for (const Case& k : acases) {
    // Both passes must agree, so callers may leave the normal out. The row from below also shows
    // that a normal facing away from the ray does not change the answer.
    for (const Vector3f& vN : {n, Vector3f{0, 0, 0}}) {  // a zero normal is taken from the corners
      FLOAT f = mthIntersectThickRayTriangle(k.ray, a, b, c, vN, R);
      if (k.fWant == MTH_NOLIMIT) {
        EXPECT_EQ(f, MTH_NOLIMIT) << k.strName;
      } else {
        EXPECT_NEAR(f, k.fWant, 1e-5) << k.strName;
      }
    }
  }
  // A zero radius behaves as the thin test on the face.
  EXPECT_NEAR(mthIntersectThickRayTriangle(MakeRay({0.2f, 0.2f, 5}, {0, 0, -1}), a, b, c, n, 0), 5, 1e-5);
}

TEST(GeometryRays, HitNormalPointsOutOfTheNearestSurface) {
  struct Case {
    const char* strName;
    CPrimitiveDesc pd;
    Vector3f vPoint, vWant;
  };
  const FLOAT fInvR5 = FLOAT(1.0 / std::sqrt(5.0));
  // The point need not lie exactly on the surface: the sphere's is at twice the radius and one
  // cylinder point is 0.2 below the base. For the box near an edge the gaps are 0.1 to the x face
  // and 0.02 to the y face, so +y wins. The capsule's cap normal runs from the cap centre (0, 1,
  // 0), giving (0.6, 0.8, 0). At the sphere's centre no direction is defined, and the answer falls
  // back to +y.
  const Case acases[] = {
      {"sphere", Prim(PRT_SPHERE, 2, 0, 0), {0, 2, 0}, {0, 1, 0}},
      {"sphere centre", Prim(PRT_SPHERE, 2, 0, 0), {0, 0, 0}, {0, 1, 0}},
      {"box +x face", Prim(PRT_BOX, 2, 2, 2), {1, 0.2f, 0.3f}, {1, 0, 0}},
      {"box -y face", Prim(PRT_BOX, 2, 2, 2), {-0.2f, -1, 0.1f}, {0, -1, 0}},
      {"box near an edge", Prim(PRT_BOX, 2, 4, 2), {0.9f, 1.98f, 0}, {0, 1, 0}},
      {"capsule top", Prim(PRT_CAPSULE, 2, 4, 0), {0, 2, 0}, {0, 1, 0}},
      {"capsule side", Prim(PRT_CAPSULE, 2, 4, 0), {1, 0.5f, 0}, {1, 0, 0}},
      {"capsule cap", Prim(PRT_CAPSULE, 2, 4, 0), {0.6f, 1.8f, 0}, {0.6f, 0.8f, 0}},
      {"cylinder cap", Prim(PRT_CYLINDER, 2, 2, 0), {0, 1, 0.1f}, {0, 1, 0}},
      {"cylinder side", Prim(PRT_CYLINDER, 2, 2, 0), {0, 0.2f, -1}, {0, 0, -1}},
      {"cylinder bottom", Prim(PRT_CYLINDER, 2, 2, 0), {0, -1.2f, 0.5f}, {0, -1, 0}},
      {"cone base", Prim(PRT_CONE, 2, 2, 0), {0, -1, 0.3f}, {0, -1, 0}},
      {"cone side", Prim(PRT_CONE, 2, 2, 0), {0.5f, 0, 0}, {2 * fInvR5, fInvR5, 0}},
      {"ellipsoid x", Prim(PRT_ELIPSOID, 2, 4, 6), {1, 0, 0}, {1, 0, 0}},
      {"ellipsoid z", Prim(PRT_ELIPSOID, 2, 4, 6), {0, 0, -3}, {0, 0, -1}},
  };
  for (const Case& c : acases) ExpectNear(mthPrimitiveHitNormal(c.vPoint, c.pd), c.vWant, 1e-6, c.strName);
  // A NaN point gives the same +y fallback, so the caller still gets a unit vector instead of
  // NaNs.
  ExpectNear(mthPrimitiveHitNormal({NaN, 0, 0}, Prim(PRT_SPHERE, 2, 0, 0)), {0, 1, 0}, 0, "NaN point");
}

// ---------------------------------------------------------------------------------------------

TEST(GeometryPoints, ClosestPointOnEdge) {
  // The result is clamped to the two ends, so points before a or past b give those ends exactly.
  // An edge of zero length gives its one point rather than a division by zero.
  Vector3f a{0, 0, 0}, b{2, 0, 0};
  ExpectNear(mthGetClosestPointOnEdge(a, b, {1, 1, 0}), {1, 0, 0}, 0);
  ExpectNear(mthGetClosestPointOnEdge(a, b, {-1, 1, 0}), a, 0);
  ExpectNear(mthGetClosestPointOnEdge(a, b, {5, 0, 3}), b, 0);
  ExpectNear(mthGetClosestPointOnEdge(a, a, {5, 0, 3}), a, 0);
}

TEST(GeometryPoints, PointInTriangle) {
  Vector3f a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  struct Case {
    Vector3f q;
    BOOL bWant;
  };
  const Case acases[] = {
      {{0.2f, 0.2f, 0}, TRUE},  {{0.2f, 0.2f, 5}, TRUE},  // projected along the normal
      {{0.5f, 0.5f, 0}, TRUE},                            // on an edge
      {{0, 0, 0}, TRUE},                                  // a corner
      {{0.6f, 0.6f, 0}, FALSE}, {{-0.1f, 0.5f, 0}, FALSE}, {{0.5f, -0.1f, 0}, FALSE}, {{NaN, 0, 0}, FALSE},
  };
  for (const Case& k : acases) {
    EXPECT_EQ(mthIsPointInTriangle(a, b, c, k.q), k.bWant) << k.q.x << "," << k.q.y;
    // Swapping two corners turns the triangle's normal round; the answer must not depend on that.
    EXPECT_EQ(mthIsPointInTriangle(a, c, b, k.q), k.bWant) << "other winding";
  }
  EXPECT_FALSE(mthIsPointInTriangle(a, b, {2, 0, 0}, {0.5f, 0, 0}));  // degenerate
}

TEST(GeometryPoints, FiniteChecks) {
  // 3e38 is still below the largest FLOAT, about 3.4e38, so the value used as the no-hit limit
  // passes as finite. A finite check alone therefore does not recognise a miss.
  EXPECT_TRUE(mthIsFiniteV3f({1, -2, 3e38f}));
  EXPECT_FALSE(mthIsFiniteV3f({1, INF, 3}));
  EXPECT_FALSE(mthIsFiniteV3f({1, 2, NaN}));
  EXPECT_TRUE(mthIsFiniteQV(QuatVect::Identity()));
  EXPECT_FALSE(mthIsFiniteQV({{0, 0, 0, NaN}, {0, 0, 0}}));
  // The second group is the vector part, which has to be checked as well as the quaternion.
  EXPECT_FALSE(mthIsFiniteQV({{0, 0, 0, 1}, {-INF, 0, 0}}));
}

TEST(GeometryPoints, DistancePointEllipseClosedForms) {
  struct Case {
    FLOAT x, y, a, b;
    FLOAT fDist;
    Vector2f vNearest;
  };
  // The centre of an ellipse is nearest to the ends of its minor axis, and of the two the positive
  // one is expected. For (0, 0.5) in the 1 by 2 ellipse the nearest point is off the axis: y = 4 *
  // 0.5 / (4 - 1) = 0.6667 and x = √(1 - y² / 4) = 0.9428, at distance 0.9574, while the end of
  // the minor axis would be 1.118 away.
  const Case acases[] = {
      {2, 0, 1, 1, 1, {1, 0}},
      {0, -3, 1, 1, 2, {0, -1}},
      {3, 4, 1, 1, 4, {0.6f, 0.8f}},
      {0, 0, 2, 1, 1, {0, 1}},
      {3, 0, 2, 1, 1, {2, 0}},
      {-3, 0, 2, 1, 1, {-2, 0}},
      {0, 5, 2, 1, 4, {0, 1}},
      {0, 0.5f, 1, 2, 0.9574271f, {0.9428090f, 0.6666667f}},  // inside, on the major axis
  };
  for (const Case& c : acases) {
    // Starts at a value the checks do not accept, so a call that never writes the status fails.
    // The same is done in the convergence test.
    INDEX iStatus = 7;
    Vector2f v;
    FLOAT f = mthDistancePointEllipse(c.x, c.y, c.a, c.b, 1e-10f, 10, iStatus, v);
    EXPECT_EQ(iStatus, 0);
    EXPECT_NEAR(f, c.fDist, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(v.x, c.vNearest.x, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(v.y, c.vNearest.y, 1e-6) << c.x << "," << c.y;
  }
}

TEST(GeometryPoints, DistancePointEllipseConvergesAndIsNearest) {
  struct Case {
    FLOAT x, y, a, b;
  };
  // The rows stress the iteration where it is hardest: almost on an axis, close to the centre,
  // very far away, taller than wide, and very thin at 0.01 by 3. Each must converge within the 10
  // iterations allowed.
  const Case acases[] = {
      {1, 1, 2, 1},        {-3, 0.5f, 2, 1},           {0.1f, 0.05f, 2, 1}, {1000, -1000, 2, 1},
      {1e-6f, 2, 2, 1},    {2, 1e-6f, 2, 1},           {1.9f, 0.1f, 2, 1},  {0.3f, -0.2f, 2, 1},
      {1e-7f, 0.5f, 2, 1}, {0.4f, 0.45f, 0.35f, 0.5f}, {-0.2f, 0.9f, 1, 2}, {5, 5, 0.01f, 3},
  };
  for (const Case& c : acases) {
    INDEX iStatus = 7;
    Vector2f v;
    FLOAT f = mthDistancePointEllipse(c.x, c.y, c.a, c.b, 1e-10f, 10, iStatus, v);
    EXPECT_EQ(iStatus, 0) << c.x << "," << c.y;
    // The point lies on the ellipse, in the quadrant of the query, at the returned distance.
    EXPECT_NEAR(DOUBLE(v.x) * v.x / (DOUBLE(c.a) * c.a) + DOUBLE(v.y) * v.y / (DOUBLE(c.b) * c.b), 1.0, 1e-5);
    // The product is not negative when both signs agree, and a zero coordinate passes with either
    // sign.
    EXPECT_GE(v.x * c.x, 0.0f);
    EXPECT_GE(v.y * c.y, 0.0f);
    EXPECT_NEAR(f, std::hypot(DOUBLE(c.x) - v.x, DOUBLE(c.y) - v.y), 1e-4 * (1 + f));
    // No point of the ellipse is nearer.
    DOUBLE dBest = 1e30;
    // The nearest of 20000 evenly stepped points serves as an independent reference. It can only
    // be equal to or farther than the true nearest point, never closer.
    for (INDEX i = 0; i < 20000; i++) {
      DOUBLE t = 2.0 * PI * i / 20000;
      dBest = std::fmin(dBest, std::hypot(c.x - c.a * std::cos(t), c.y - c.b * std::sin(t)));
    }
    // The two bounds differ on purpose in width: the answer may hardly exceed the best sample, but
    // it may be somewhat smaller, because the true nearest point usually falls between two
    // samples.
    EXPECT_LE(f, dBest + 1e-5 * (1 + f)) << c.x << "," << c.y;
    EXPECT_GE(f, dBest - 1e-3 * (1 + f)) << c.x << "," << c.y;
  }
}

TEST(GeometryPoints, DistancePointEllipseReportsFailure) {
  // Reset to the success value before each call, so every -1 must have been written by that call.
  INDEX iStatus = 0;
  // The 9s are overwritten even on failure: with a zero axis the nearest point's x comes back as
  // the query's own x, and the distance as 0. Such a result looks like a point lying on the
  // ellipse, so a caller has to test the status first.
  Vector2f v{9, 9};
  EXPECT_EQ(mthDistancePointEllipse(1, 1, 0, 1, 1e-10f, 10, iStatus, v), 0.0f);
  EXPECT_EQ(iStatus, -1);
  EXPECT_EQ(v.x, 1.0f);
  iStatus = 0;
  mthDistancePointEllipse(1, 1, 2, -1, 1e-10f, 10, iStatus, v);
  EXPECT_EQ(iStatus, -1);
  iStatus = 0;
  mthDistancePointEllipse(NaN, 1, 2, 1, 1e-10f, 10, iStatus, v);
  EXPECT_EQ(iStatus, -1);
  iStatus = 0;
  mthDistancePointEllipse(1, 1, INF, 1, 1e-10f, 10, iStatus, v);
  EXPECT_EQ(iStatus, -1);
  // No iterations allowed: no convergence, but still a point on the ellipse's bracket.
  iStatus = 0;
  // The sixth argument is the iteration limit. At 0 the same query that converges with 10 reports
  // -1, yet the distance is finite, unlike the fixed 0 for a zero axis.
  FLOAT f = mthDistancePointEllipse(1, 1, 2, 1, 1e-10f, 0, iStatus, v);
  EXPECT_EQ(iStatus, -1);
  EXPECT_TRUE(std::isfinite(f));
}
