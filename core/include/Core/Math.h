// Math value types (vectors, quaternions, placements, matrices, boxes, planes, rays, primitives),
// their conversions, the shared random state and the script-callable math functions.
#pragma once

#include <type_traits>

#include "Core/Types.h"

namespace DrovaneEngine {

// "No limit": the single-precision float nearest to 3e38 (bit pattern 0x7F61B1E6). The empty
// box and a missed ray use it, and normalisation never scales by more than it.
constexpr FLOAT MTH_NOLIMIT = 3e38f;

// ---------------------------------------------------------------------------------------------
// Value types. Plain records with public fields and 4-byte alignment, so that a script class may
// hold them at any 4-byte offset. The default constructor leaves the fields undefined (except
// CPrimitiveDesc's); initialise with braces: Vector3f v{1, 2, 3}.

struct Vector2l {
  SLONG x, y;
};

struct Vector2f {
  FLOAT x, y;
};

struct Vector3f {
  FLOAT x, y, z;
};

struct Vector4f {
  FLOAT x, y, z, w;
};

// A rotation (unit length) or a general quaternion; w is the scalar part.
struct Quaternion4f {
  FLOAT x, y, z, w;
  static constexpr Quaternion4f Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};

// A placement: the rotation q followed by the position v. A point p is placed at q(p) + v.
struct QuatVect {
  Quaternion4f q;
  Vector3f v;
  static constexpr QuatVect Identity() { return {Quaternion4f::Identity(), {0.0f, 0.0f, 0.0f}}; }
};

// Row-major 3x3; matrices act on column vectors (v' = M·v), so a rotation's columns are the
// local axes.
struct Matrix33f {
  FLOAT m00, m01, m02;
  FLOAT m10, m11, m12;
  FLOAT m20, m21, m22;
  static constexpr Matrix33f Identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
  static constexpr Matrix33f Diagonal(FLOAT fX, FLOAT fY, FLOAT fZ) { return {fX, 0, 0, 0, fY, 0, 0, 0, fZ}; }
};

// Row-major 3x4: a 3x3 part and the translation in the last column (elements 3, 7, 11).
struct Matrix34f {
  FLOAT m00, m01, m02, m03;
  FLOAT m10, m11, m12, m13;
  FLOAT m20, m21, m22, m23;
  static constexpr Matrix34f Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; }
  static constexpr Matrix34f Make(const Matrix33f& m, const Vector3f& v) {
    return {m.m00, m.m01, m.m02, v.x, m.m10, m.m11, m.m12, v.y, m.m20, m.m21, m.m22, v.z};
  }
  constexpr Matrix33f GetRotation() const { return {m00, m01, m02, m10, m11, m12, m20, m21, m22}; }
  constexpr Vector3f GetTranslation() const { return {m03, m13, m23}; }
};

// Row-major 4x4 acting on column vectors.
struct Matrix44f {
  FLOAT m00, m01, m02, m03;
  FLOAT m10, m11, m12, m13;
  FLOAT m20, m21, m22, m23;
  FLOAT m30, m31, m32, m33;
  static constexpr Matrix44f Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
};

// An interval: x0 is the entry (minimum), x1 the exit (maximum); empty when x0 > x1 (or NaN).
struct Box1f {
  FLOAT x0, x1;
  static constexpr Box1f Empty() { return {MTH_NOLIMIT, -MTH_NOLIMIT}; }
  constexpr bool IsEmpty() const { return !(x0 <= x1); }
};

// The vector type that goes with a box's coordinates.
template <class T, int N>
struct AABBoxVector;
template <>
struct AABBoxVector<SLONG, 2> {
  typedef Vector2l Type;
};
template <>
struct AABBoxVector<FLOAT, 2> {
  typedef Vector2f Type;
};
template <>
struct AABBoxVector<FLOAT, 3> {
  typedef Vector3f Type;
};

// Per-coordinate helpers of the generic box. Integer boxes go through 64 bits, so the size and
// centre of the empty box (or any box) never overflow.
inline SLONG _mthBoxSpan(SLONG sl0, SLONG sl1) {
  SQUAD sq = SQUAD(sl1) - SQUAD(sl0);
  return sq > 0x7FFFFFFF ? SLONG(0x7FFFFFFF) : sq < -SQUAD(0x80000000) ? SLONG(-0x7FFFFFFF - 1) : SLONG(sq);
}
inline FLOAT _mthBoxSpan(FLOAT f0, FLOAT f1) { return f1 - f0; }
inline SLONG _mthBoxMid(SLONG sl0, SLONG sl1) { return SLONG((SQUAD(sl0) + SQUAD(sl1)) / 2); }
inline FLOAT _mthBoxMid(FLOAT f0, FLOAT f1) { return f0 * 0.5f + f1 * 0.5f; }  // no overflow near 3e38
template <class T>
constexpr T _mthBoxEmptyMin();
template <>
constexpr SLONG _mthBoxEmptyMin<SLONG>() {
  return 0x7FFFFFFF;
}
template <>
constexpr FLOAT _mthBoxEmptyMin<FLOAT>() {
  return MTH_NOLIMIT;
}
template <class T>
constexpr T _mthBoxEmptyMax();
template <>
constexpr SLONG _mthBoxEmptyMax<SLONG>() {
  return -0x7FFFFFFF - 1;
}
template <>
constexpr FLOAT _mthBoxEmptyMax<FLOAT>() {
  return -MTH_NOLIMIT;
}
template <class T>
constexpr T _mthBoxMin(T a, T b) {
  return b < a ? b : a;
}
template <class T>
constexpr T _mthBoxMax(T a, T b) {
  return a < b ? b : a;
}

// The axis-aligned box: the minimum corner, then the maximum corner. The empty box has its
// minimum at the largest value and its maximum at the smallest, so a union with it changes
// nothing: (3e38, ...)–(−3e38, ...) for floats, (2147483647, ...)–(−2147483648, ...) for SLONG.
template <class T, int N>
struct AABBox;

template <class T>
struct AABBox<T, 2> {
  T x0, y0, x1, y1;
  typedef typename AABBoxVector<T, 2>::Type Vector;
  static constexpr AABBox Empty() {
    return {_mthBoxEmptyMin<T>(), _mthBoxEmptyMin<T>(), _mthBoxEmptyMax<T>(), _mthBoxEmptyMax<T>()};
  }
  constexpr bool IsEmpty() const { return x0 > x1 || y0 > y1; }
  constexpr AABBox Union(const AABBox& b) const {
    return {_mthBoxMin(x0, b.x0), _mthBoxMin(y0, b.y0), _mthBoxMax(x1, b.x1), _mthBoxMax(y1, b.y1)};
  }
  Vector Size() const { return {_mthBoxSpan(x0, x1), _mthBoxSpan(y0, y1)}; }
  Vector Centre() const { return {_mthBoxMid(x0, x1), _mthBoxMid(y0, y1)}; }
};

template <class T>
struct AABBox<T, 3> {
  T x0, y0, z0, x1, y1, z1;
  typedef typename AABBoxVector<T, 3>::Type Vector;
  static constexpr AABBox Empty() {
    return {_mthBoxEmptyMin<T>(), _mthBoxEmptyMin<T>(), _mthBoxEmptyMin<T>(),
            _mthBoxEmptyMax<T>(), _mthBoxEmptyMax<T>(), _mthBoxEmptyMax<T>()};
  }
  constexpr bool IsEmpty() const { return x0 > x1 || y0 > y1 || z0 > z1; }
  constexpr AABBox Union(const AABBox& b) const {
    return {_mthBoxMin(x0, b.x0), _mthBoxMin(y0, b.y0), _mthBoxMin(z0, b.z0),
            _mthBoxMax(x1, b.x1), _mthBoxMax(y1, b.y1), _mthBoxMax(z1, b.z1)};
  }
  Vector Size() const { return {_mthBoxSpan(x0, x1), _mthBoxSpan(y0, y1), _mthBoxSpan(z0, z1)}; }
  Vector Centre() const { return {_mthBoxMid(x0, x1), _mthBoxMid(y0, y1), _mthBoxMid(z0, z1)}; }
};

typedef AABBox<SLONG, 2> Box2l;
typedef AABBox<FLOAT, 2> Box2f;
typedef AABBox<FLOAT, 3> Box3f;

// A plane: normal (x, y, z) and offset w; the signed distance of p is x·p.x + y·p.y + z·p.z + w.
struct Plane4f {
  FLOAT x, y, z, w;
};

// A ray: origin, then a direction of unit length.
struct Ray3f {
  Vector3f pos;
  Vector3f dir;
};

// A window rectangle in pixels.
struct CTRect {
  PIX left, top, right, bottom;
};

// An oriented box: the placement's rotation columns are the box's unit axes and its translation
// is the centre; the half sizes are measured along those axes.
struct OBox3f {
  Matrix34f m;
  Vector3f vHalfSize;
};

enum PrimitiveType : SLONG {
  PRT_SPHERE = 0,
  PRT_BOX = 1,
  PRT_CAPSULE = 2,
  PRT_CYLINDER = 3,
  PRT_CONE = 4,
  PRT_ELIPSOID = 5,
};

// A collision or picking primitive, centred on its local origin. Sizes are full extents:
//   sphere     radius x/2;
//   box        edges x, y, z;
//   capsule    radius x/2, total length y (caps included) along local y;
//   cylinder   radius x/2, height y along local y (caps at ±y/2);
//   cone       base radius x/2 at y = −y/2, apex at +y/2;
//   ellipsoid  semi-axes x/2, y/2, z/2.
// An unknown type behaves as a sphere.
class CPrimitiveDesc {
 public:
  PrimitiveType pd_prtType = PRT_SPHERE;
  FLOAT pd_fSizeX = 1.0f;
  FLOAT pd_fSizeY = 1.0f;
  FLOAT pd_fSizeZ = 1.0f;

  Box3f GetBoundingBox() const;  // in local space
  FLOAT GetVolume() const;
  FLOAT GetInnerRadius() const;  // of the largest sphere about the origin that fits inside
  // Replaces each size by its absolute value (NaN by 0), so that edits cannot turn the shape
  // inside out. The meta-data's post-change hook calls it. Returns TRUE.
  BOOL KeepSizesPositive();
};

static_assert(sizeof(Vector2l) == 8 && sizeof(Vector2f) == 8 && sizeof(Vector3f) == 12 &&
              sizeof(Vector4f) == 16);
static_assert(sizeof(Quaternion4f) == 16 && sizeof(QuatVect) == 28);
static_assert(sizeof(Matrix33f) == 36 && sizeof(Matrix34f) == 48 && sizeof(Matrix44f) == 64);
static_assert(sizeof(Box1f) == 8 && sizeof(Box2l) == 16 && sizeof(Box2f) == 16 && sizeof(Box3f) == 24);
static_assert(sizeof(Plane4f) == 16 && sizeof(Ray3f) == 24 && sizeof(CTRect) == 16 && sizeof(OBox3f) == 60);
static_assert(sizeof(PrimitiveType) == 4 && sizeof(CPrimitiveDesc) == 16);
static_assert(alignof(QuatVect) == 4 && alignof(Matrix44f) == 4 && alignof(OBox3f) == 4 &&
              alignof(CPrimitiveDesc) == 4);
static_assert(std::is_trivial_v<Vector3f> && std::is_trivial_v<QuatVect> && std::is_trivial_v<Matrix44f> &&
              std::is_trivial_v<Box3f> && std::is_trivial_v<Box2l> && std::is_trivial_v<OBox3f>);
static_assert(std::is_trivially_copyable_v<CPrimitiveDesc>);

// ---------------------------------------------------------------------------------------------
// Vector arithmetic.

inline Vector2f operator+(const Vector2f& a, const Vector2f& b) { return {a.x + b.x, a.y + b.y}; }
inline Vector2f operator-(const Vector2f& a, const Vector2f& b) { return {a.x - b.x, a.y - b.y}; }
inline Vector2f operator-(const Vector2f& a) { return {-a.x, -a.y}; }
inline Vector2f operator*(const Vector2f& a, FLOAT f) { return {a.x * f, a.y * f}; }
inline Vector2f operator*(FLOAT f, const Vector2f& a) { return {a.x * f, a.y * f}; }
inline Vector2f operator/(const Vector2f& a, FLOAT f) { return {a.x / f, a.y / f}; }

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3f operator-(const Vector3f& a) { return {-a.x, -a.y, -a.z}; }
inline Vector3f operator*(const Vector3f& a, FLOAT f) { return {a.x * f, a.y * f, a.z * f}; }
inline Vector3f operator*(FLOAT f, const Vector3f& a) { return {a.x * f, a.y * f, a.z * f}; }
inline Vector3f operator/(const Vector3f& a, FLOAT f) { return {a.x / f, a.y / f, a.z / f}; }

inline Vector4f operator+(const Vector4f& a, const Vector4f& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vector4f operator-(const Vector4f& a, const Vector4f& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vector4f operator-(const Vector4f& a) { return {-a.x, -a.y, -a.z, -a.w}; }
inline Vector4f operator*(const Vector4f& a, FLOAT f) { return {a.x * f, a.y * f, a.z * f, a.w * f}; }
inline Vector4f operator*(FLOAT f, const Vector4f& a) { return {a.x * f, a.y * f, a.z * f, a.w * f}; }
inline Vector4f operator/(const Vector4f& a, FLOAT f) { return {a.x / f, a.y / f, a.z / f, a.w / f}; }

#define CORE_VECTOR_ASSIGN_OPS(V)                              \
  inline V& operator+=(V& a, const V& b) { return a = a + b; } \
  inline V& operator-=(V& a, const V& b) { return a = a - b; } \
  inline V& operator*=(V& a, FLOAT f) { return a = a * f; }    \
  inline V& operator/=(V& a, FLOAT f) { return a = a / f; }
CORE_VECTOR_ASSIGN_OPS(Vector2f)
CORE_VECTOR_ASSIGN_OPS(Vector3f)
CORE_VECTOR_ASSIGN_OPS(Vector4f)
#undef CORE_VECTOR_ASSIGN_OPS

inline FLOAT Dot(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
inline FLOAT Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline FLOAT Dot(const Vector4f& a, const Vector4f& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline Vector3f Cross(const Vector3f& a, const Vector3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
FLOAT Length(const Vector2f& v);
FLOAT Length(const Vector3f& v);
FLOAT Length(const Vector4f& v);
// v times min(1/|v|, 3e38): a zero vector stays zero instead of becoming infinite.
Vector2f Normalize(const Vector2f& v);
Vector3f Normalize(const Vector3f& v);
Vector4f Normalize(const Vector4f& v);

// ---------------------------------------------------------------------------------------------
// Quaternions, placements and matrices.

// The Hamilton product: (a·b)(v) = a(b(v)).
inline Quaternion4f operator*(const Quaternion4f& a, const Quaternion4f& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quaternion4f operator*(const Quaternion4f& q, FLOAT f) { return {q.x * f, q.y * f, q.z * f, q.w * f}; }
inline Quaternion4f operator*(FLOAT f, const Quaternion4f& q) { return {q.x * f, q.y * f, q.z * f, q.w * f}; }
inline Quaternion4f operator+(const Quaternion4f& a, const Quaternion4f& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Quaternion4f& operator+=(Quaternion4f& a, const Quaternion4f& b) { return a = a + b; }
inline Quaternion4f Conj(const Quaternion4f& q) { return {-q.x, -q.y, -q.z, q.w}; }
// Unit length; a zero-length quaternion becomes the identity.
Quaternion4f Normalize(const Quaternion4f& q);
// The vector turned by a unit quaternion.
Vector3f Rotate(const Quaternion4f& q, const Vector3f& v);

// Composition: (a·b)(p) = a(b(p)) = (a.q·b.q, a.v + a.q(b.v)).
QuatVect operator*(const QuatVect& a, const QuatVect& b);
QuatVect Inverse(const QuatVect& qv);  // (conj q, −(conj q)(v))

Matrix33f operator*(const Matrix33f& a, const Matrix33f& b);
Vector3f operator*(const Matrix33f& m, const Vector3f& v);
Matrix33f Transpose(const Matrix33f& m);
// The 3x4 product: the 3x3 parts multiply, the translation is a's part times b's translation
// plus a's translation (both taken as 4x4 with the last row 0, 0, 0, 1).
Matrix34f operator*(const Matrix34f& a, const Matrix34f& b);
Vector3f operator*(const Matrix34f& m, const Vector3f& p);  // the placed point
Matrix44f operator*(const Matrix44f& a, const Matrix44f& b);
Vector4f operator*(const Matrix44f& m, const Vector4f& v);

// ---------------------------------------------------------------------------------------------
// Conversions. Euler angles are (heading, pitch, banking) in radians stored as (x, y, z); the
// rotation is Ry(heading)·Rx(pitch)·Rz(banking) on column vectors, so the forward axis −Z goes
// to (−sin h·cos p, sin p, −cos h·cos p). The inverse gives heading and banking in (−π, π] and
// pitch in [−π/2, π/2]; at |sin p| > 0.99999 the banking is 0.

Quaternion4f mthEulerToQuaternion(const Vector3f& vAngles);
Vector3f mthQuaternionToEuler(const Quaternion4f& q);
Matrix33f mthEulerToMatrix(const Vector3f& vAngles);
Quaternion4f mthMatrixToQuaternion(const Matrix33f& m);  // the unit quaternion nearest a rotation
Matrix33f mthQuaternionToMatrix(const Quaternion4f& q);  // of a unit quaternion
QuatVect mthMatrixToQuatVect(const Matrix34f& m);
Matrix34f mthQuatVectToMatrix(const QuatVect& qv);
// Axis (x, y, z, taken as given, normally of unit length) and angle w in radians.
Quaternion4f mthAxisAngleToQuaternion(const Vector4f& vAxisAngle);
// A unit axis and an angle in [0, 2π]; the identity gives the axis (1, 0, 0) and angle 0.
void mthQuaternionToAxisAngle(const Quaternion4f& q, Vector3f& vAxis, FLOAT& fAngle);
// A rotation whose Z (or Y) axis is the direction; a zero direction gives the identity.
Matrix33f mthZAxisToMatrix33f(const Vector3f& vDir);
Matrix33f mthYAxisToMatrix33f(const Vector3f& vDir);
Matrix33f mthStarMatrix(const Vector3f& v);  // star(v)·w = v × w
// The time derivative of q under the angular velocity ω: ½ (ω, 0)·q.
Quaternion4f mthDiffQuat(const Quaternion4f& q, const Vector3f& vOmega);
// Two unit vectors orthogonal to n and to each other; (t1, t2, n) is right-handed. A zero n
// gives the X and Y axes.
void mthPlaneSpaceVectors(const Vector3f& vN, Vector3f& vT1, Vector3f& vT2);

// Inversions. A singular or non-finite matrix gives the identity.
Matrix34f mthInvertM34f(const Matrix34f& m);    // any affine matrix
Matrix34f mthInvertRTM34f(const Matrix34f& m);  // rotation and translation only
Matrix33f mthInvertR(const Matrix33f& m);       // a rotation: its transpose
Matrix44f mthInvertM44f(const Matrix44f& m);

// The axis-aligned box around a transformed box; the empty box stays empty.
Box3f mthTransformBoxM34f(const Matrix34f& m, const Box3f& box);
Box3f mthTransformBoxM34f(const Box3f& box, const Matrix34f& m);

// ---------------------------------------------------------------------------------------------
// The random state, shared by everything that draws random numbers. One step:
//   r2 = (r2 >> 1) with bit 31 = bit 0 XOR bit 3 of the old r2;  r1 = r1 · 5^13 (mod 2^32);
//   result = r1 XOR r2.
// Both seeds start at 1; corResetForTests() sets them back.
extern ULONG mth_ulRandom1;
extern ULONG mth_ulRandom2;
ULONG mthRndL();
FLOAT mthRndF();  // result × 2^−32 rounded to FLOAT: 0 … 1, exactly 1.0 for results ≥ 2^32 − 128
// A number in [0, 1) that depends only on k (no state).
FLOAT rtGetRandomF(INDEX k);

// ---------------------------------------------------------------------------------------------
// Integer arithmetic without traps: x / 0 → 0, INT_MIN / −1 → INT_MIN, x % 0 → 0,
// INT_MIN % −1 → 0. Division truncates toward zero as in C.
SLONG mthDivL(SLONG slA, SLONG slB);
SLONG mthModL(SLONG slA, SLONG slB);

// ---------------------------------------------------------------------------------------------
// The script-callable math functions. They compute in double and round to FLOAT once; every
// input (NaN, ±0, infinities, the extreme integers) has a defined result.

FLOAT mthAbsF(FLOAT f);   // the sign bit cleared
SLONG mthAbsL(SLONG sl);  // −2^31 stays −2^31
FLOAT mthSgnF(FLOAT f);   // by the bit pattern: ±1, or f itself for ±0; a NaN gives its sign
SLONG mthSgnL(SLONG sl);
FLOAT mthSgnNZF(FLOAT f);   // −1 when the sign bit is set, else 1
SLONG mthSgnNZL(SLONG sl);  // −1 when negative, else 1
FLOAT mthStepF(FLOAT f);    // 1 when f ≥ 0 (−0 included), else 0 (NaN included)
SLONG mthStepL(SLONG sl);
FLOAT mthFloorF(FLOAT f);
FLOAT mthCeilF(FLOAT f);
FLOAT mthRoundF(FLOAT f);  // floor(f + 0.5)
// Truncated toward zero as a 64-bit integer whose low 32 bits are read as an SLONG; NaN,
// infinities and magnitudes of 2^63 or more give +0.
FLOAT mthTruncF(FLOAT f);
// One comparison each: MaxF is f0 when f1 < f0 or unordered, else f1; MinF is f0 when f1 ≥ f0,
// else f1. ClampDn is the maximum's rule, ClampUp the minimum's, with (value, limit).
FLOAT mthMaxF(FLOAT f0, FLOAT f1);
FLOAT mthMinF(FLOAT f0, FLOAT f1);
SLONG mthMaxL(SLONG sl0, SLONG sl1);
SLONG mthMinL(SLONG sl0, SLONG sl1);
FLOAT mthClampDnF(FLOAT f, FLOAT fDnLimit);
FLOAT mthClampUpF(FLOAT f, FLOAT fUpLimit);
SLONG mthClampDnL(SLONG sl, SLONG slDnLimit);
SLONG mthClampUpL(SLONG sl, SLONG slUpLimit);
// The lower limit first (a NaN value takes it), then the upper: crossed limits give the upper.
FLOAT mthClampF(FLOAT f, FLOAT fDnLimit, FLOAT fUpLimit);
SLONG mthClampL(SLONG sl, SLONG slDnLimit, SLONG slUpLimit);
FLOAT mthFmodF(FLOAT fX, FLOAT fY);
FLOAT mthWrapAngle(FLOAT f);  // into [−π, π)
FLOAT mthSinF(FLOAT fRad);
FLOAT mthCosF(FLOAT fRad);
FLOAT mthTanF(FLOAT fRad);
void mthSinCosF(FLOAT fRad, FLOAT& fSin, FLOAT& fCos);
FLOAT mthASinF(FLOAT fY);  // argument clamped to [−1, 1] as by mthClampF: NaN gives −π/2
FLOAT mthACosF(FLOAT fX);  // NaN gives π
FLOAT mthATanF(FLOAT fYoX);
FLOAT mthATan2F(FLOAT fY, FLOAT fX);
FLOAT mthSqrtF(FLOAT f);
FLOAT mthSafeSqrtF(FLOAT f);  // +0 for f ≤ 0 and NaN
FLOAT mthLogEF(FLOAT f);
FLOAT mthLog10F(FLOAT f);
FLOAT mthLog2F(FLOAT f);            // log10(f) × 3.321928094887
FLOAT mthLogAF(FLOAT fA, FLOAT f);  // log10(f) / log10(fA)
FLOAT mthPow2F(FLOAT f);
FLOAT mthPow10F(FLOAT f);
FLOAT mthPowEF(FLOAT f);  // 2.7182817 to the power f
FLOAT mthPowAF(FLOAT fA, FLOAT f);
FLOAT mthDegToRad(FLOAT fDeg);  // × 0.017453292
FLOAT mthRadToDeg(FLOAT fRad);  // × 57.295776
// Ramps; the fMin test comes first, so equal or crossed limits never divide.
FLOAT mthStepUpF(FLOAT fCur, FLOAT fMin, FLOAT fMax);
FLOAT mthStepDownF(FLOAT fCur, FLOAT fMin, FLOAT fMax);
// A 0-to-1 envelope over [fStart, fEnd] with fade zones given as fractions of the span; the
// fade-in is tested first, zero fades never divide, a NaN ratio gives 1.
FLOAT mthCalcRatio(FLOAT fRatio, FLOAT fStart, FLOAT fEnd, FLOAT fFadeIn, FLOAT fFadeOut);

}  // namespace DrovaneEngine
