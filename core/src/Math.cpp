// Vector, quaternion and matrix operations, the Euler convention, conversions, inversions and
// the primitive description's measures.
#include "Core/Math.h"

#include <cmath>
#include <cstring>

namespace DrovaneEngine {

namespace {

constexpr DOUBLE PI = 3.14159265358979323846;

// The matrices as flat arrays of their elements in field order (they have no padding).
template <class M, size_t N>
inline void ToFloats(const M& m, FLOAT (&af)[N]) {
  static_assert(sizeof(M) == sizeof(af));
  memcpy(af, &m, sizeof(af));
}
template <class M, size_t N>
inline M FromFloats(const FLOAT (&af)[N]) {
  static_assert(sizeof(M) == sizeof(af));
  M m;
  memcpy(&m, af, sizeof(m));
  return m;
}

// Multiplies by min(1/len, 3e38), written so that a zero (or NaN) length never divides.
inline FLOAT NormalizingFactor(DOUBLE dLength) {
  if (!(dLength > 0.0)) return MTH_NOLIMIT;
  DOUBLE dInv = 1.0 / dLength;
  return dInv < MTH_NOLIMIT ? FLOAT(dInv) : MTH_NOLIMIT;
}

// Unit-length double vectors for building orthonormal frames.
struct Vec3d {
  DOUBLE x, y, z;
};
inline Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline DOUBLE Len2(const Vec3d& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
inline Vec3d Scale(const Vec3d& a, DOUBLE d) { return {a.x * d, a.y * d, a.z * d}; }
inline Vec3d Unit(const Vec3d& a) {
  DOUBLE d = std::sqrt(Len2(a));
  return d > 0.0 ? Scale(a, 1.0 / d) : Vec3d{0, 0, 0};
}

inline Matrix33f FromColumns(const Vec3d& x, const Vec3d& y, const Vec3d& z) {
  return {FLOAT(x.x), FLOAT(y.x), FLOAT(z.x), FLOAT(x.y), FLOAT(y.y),
          FLOAT(z.y), FLOAT(x.z), FLOAT(y.z), FLOAT(z.z)};
}

inline bool IsFinite(DOUBLE d) { return std::isfinite(d); }

struct Quatd {
  DOUBLE x, y, z, w;
};
inline Quatd Mul(const Quatd& a, const Quatd& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The rotation matrix of a quaternion, normalised first (a zero one is the identity).
void QuaternionToMatrixD(const Quaternion4f& q, DOUBLE am[3][3]) {
  DOUBLE x = q.x, y = q.y, z = q.z, w = q.w;
  DOUBLE dLen2 = x * x + y * y + z * z + w * w;
  if (dLen2 > 0.0 && IsFinite(dLen2)) {
    DOUBLE dInv = 1.0 / std::sqrt(dLen2);
    x *= dInv, y *= dInv, z *= dInv, w *= dInv;
  } else if (!(dLen2 > 0.0)) {
    x = y = z = 0.0, w = 1.0;
  }
  am[0][0] = 1 - 2 * (y * y + z * z), am[0][1] = 2 * (x * y - z * w), am[0][2] = 2 * (x * z + y * w);
  am[1][0] = 2 * (x * y + z * w), am[1][1] = 1 - 2 * (x * x + z * z), am[1][2] = 2 * (y * z - x * w);
  am[2][0] = 2 * (x * z - y * w), am[2][1] = 2 * (y * z + x * w), am[2][2] = 1 - 2 * (x * x + y * y);
}

// Shepperd's method: take the square root of the largest of the four diagonal sums, so the
// division is always by a value of at least 1/2.
Quaternion4f MatrixToQuaternionD(const DOUBLE am[3][3]) {
  DOUBLE dTrace = am[0][0] + am[1][1] + am[2][2];
  Quatd q;
  if (dTrace > am[0][0] && dTrace > am[1][1] && dTrace > am[2][2]) {
    DOUBLE s = std::sqrt(1.0 + dTrace) * 2.0;  // 4w
    q = {(am[2][1] - am[1][2]) / s, (am[0][2] - am[2][0]) / s, (am[1][0] - am[0][1]) / s, 0.25 * s};
  } else if (am[0][0] >= am[1][1] && am[0][0] >= am[2][2]) {
    DOUBLE s = std::sqrt(std::fmax(1.0 + am[0][0] - am[1][1] - am[2][2], 1e-300)) * 2.0;  // 4x
    q = {0.25 * s, (am[0][1] + am[1][0]) / s, (am[0][2] + am[2][0]) / s, (am[2][1] - am[1][2]) / s};
  } else if (am[1][1] >= am[2][2]) {
    DOUBLE s = std::sqrt(std::fmax(1.0 + am[1][1] - am[0][0] - am[2][2], 1e-300)) * 2.0;  // 4y
    q = {(am[0][1] + am[1][0]) / s, 0.25 * s, (am[1][2] + am[2][1]) / s, (am[0][2] - am[2][0]) / s};
  } else {
    DOUBLE s = std::sqrt(std::fmax(1.0 + am[2][2] - am[0][0] - am[1][1], 1e-300)) * 2.0;  // 4z
    q = {(am[0][2] + am[2][0]) / s, (am[1][2] + am[2][1]) / s, 0.25 * s, (am[1][0] - am[0][1]) / s};
  }
  // A matrix with scale gives a quaternion of other length; hand back a rotation.
  DOUBLE dLen2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (!(dLen2 > 0.0) || !IsFinite(dLen2)) return Quaternion4f::Identity();
  DOUBLE dInv = 1.0 / std::sqrt(dLen2);
  return {FLOAT(q.x * dInv), FLOAT(q.y * dInv), FLOAT(q.z * dInv), FLOAT(q.w * dInv)};
}

void M33ToD(const Matrix33f& m, DOUBLE am[3][3]) {
  am[0][0] = m.m00, am[0][1] = m.m01, am[0][2] = m.m02;
  am[1][0] = m.m10, am[1][1] = m.m11, am[1][2] = m.m12;
  am[2][0] = m.m20, am[2][1] = m.m21, am[2][2] = m.m22;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

FLOAT Length(const Vector2f& v) { return FLOAT(std::sqrt(DOUBLE(v.x) * v.x + DOUBLE(v.y) * v.y)); }
FLOAT Length(const Vector3f& v) {
  return FLOAT(std::sqrt(DOUBLE(v.x) * v.x + DOUBLE(v.y) * v.y + DOUBLE(v.z) * v.z));
}
FLOAT Length(const Vector4f& v) {
  return FLOAT(std::sqrt(DOUBLE(v.x) * v.x + DOUBLE(v.y) * v.y + DOUBLE(v.z) * v.z + DOUBLE(v.w) * v.w));
}
Vector2f Normalize(const Vector2f& v) { return v * NormalizingFactor(Length(v)); }
Vector3f Normalize(const Vector3f& v) { return v * NormalizingFactor(Length(v)); }
Vector4f Normalize(const Vector4f& v) { return v * NormalizingFactor(Length(v)); }

Quaternion4f Normalize(const Quaternion4f& q) {
  DOUBLE dLen = std::sqrt(DOUBLE(q.x) * q.x + DOUBLE(q.y) * q.y + DOUBLE(q.z) * q.z + DOUBLE(q.w) * q.w);
  if (dLen == 0.0) return Quaternion4f::Identity();
  DOUBLE dInv = 1.0 / dLen;  // NaN and infinite lengths stay visible to mthIsFiniteQV
  return {FLOAT(q.x * dInv), FLOAT(q.y * dInv), FLOAT(q.z * dInv), FLOAT(q.w * dInv)};
}

// v' = v + 2w (u × v) + 2 u × (u × v), with u the vector part.
Vector3f Rotate(const Quaternion4f& q, const Vector3f& v) {
  Vector3f u{q.x, q.y, q.z};
  Vector3f t = Cross(u, v) * 2.0f;
  return v + t * q.w + Cross(u, t);
}

QuatVect operator*(const QuatVect& a, const QuatVect& b) { return {a.q * b.q, a.v + Rotate(a.q, b.v)}; }

QuatVect Inverse(const QuatVect& qv) {
  Quaternion4f qInv = Conj(qv.q);
  return {qInv, -Rotate(qInv, qv.v)};
}

Matrix33f operator*(const Matrix33f& a, const Matrix33f& b) {
  return {a.m00 * b.m00 + a.m01 * b.m10 + a.m02 * b.m20, a.m00 * b.m01 + a.m01 * b.m11 + a.m02 * b.m21,
          a.m00 * b.m02 + a.m01 * b.m12 + a.m02 * b.m22, a.m10 * b.m00 + a.m11 * b.m10 + a.m12 * b.m20,
          a.m10 * b.m01 + a.m11 * b.m11 + a.m12 * b.m21, a.m10 * b.m02 + a.m11 * b.m12 + a.m12 * b.m22,
          a.m20 * b.m00 + a.m21 * b.m10 + a.m22 * b.m20, a.m20 * b.m01 + a.m21 * b.m11 + a.m22 * b.m21,
          a.m20 * b.m02 + a.m21 * b.m12 + a.m22 * b.m22};
}

Vector3f operator*(const Matrix33f& m, const Vector3f& v) {
  return {m.m00 * v.x + m.m01 * v.y + m.m02 * v.z, m.m10 * v.x + m.m11 * v.y + m.m12 * v.z,
          m.m20 * v.x + m.m21 * v.y + m.m22 * v.z};
}

Matrix33f Transpose(const Matrix33f& m) {
  return {m.m00, m.m10, m.m20, m.m01, m.m11, m.m21, m.m02, m.m12, m.m22};
}

Matrix34f operator*(const Matrix34f& a, const Matrix34f& b) {
  Matrix33f r = a.GetRotation() * b.GetRotation();
  Vector3f t = a * b.GetTranslation();
  return Matrix34f::Make(r, t);
}

Vector3f operator*(const Matrix34f& m, const Vector3f& p) {
  return {m.m00 * p.x + m.m01 * p.y + m.m02 * p.z + m.m03, m.m10 * p.x + m.m11 * p.y + m.m12 * p.z + m.m13,
          m.m20 * p.x + m.m21 * p.y + m.m22 * p.z + m.m23};
}

Matrix44f operator*(const Matrix44f& a, const Matrix44f& b) {
  FLOAT aa[16], ab[16], ar[16];
  ToFloats(a, aa);
  ToFloats(b, ab);
  for (INDEX i = 0; i < 4; i++) {
    for (INDEX j = 0; j < 4; j++) {
      ar[i * 4 + j] = aa[i * 4 + 0] * ab[0 * 4 + j] + aa[i * 4 + 1] * ab[1 * 4 + j] +
                      aa[i * 4 + 2] * ab[2 * 4 + j] + aa[i * 4 + 3] * ab[3 * 4 + j];
    }
  }
  return FromFloats<Matrix44f>(ar);
}

Vector4f operator*(const Matrix44f& m, const Vector4f& v) {
  return {m.m00 * v.x + m.m01 * v.y + m.m02 * v.z + m.m03 * v.w,
          m.m10 * v.x + m.m11 * v.y + m.m12 * v.z + m.m13 * v.w,
          m.m20 * v.x + m.m21 * v.y + m.m22 * v.z + m.m23 * v.w,
          m.m30 * v.x + m.m31 * v.y + m.m32 * v.z + m.m33 * v.w};
}

// ---------------------------------------------------------------------------------------------
// Euler angles. With ch = cos h, sh = sin h and so on, R = Ry(h)·Rx(p)·Rz(b) is
//   | ch·cb + sh·sp·sb   −ch·sb + sh·sp·cb   sh·cp |
//   | cp·sb               cp·cb              −sp    |
//   | −sh·cb + ch·sp·sb   sh·sb + ch·sp·cb   ch·cp |
// so m12 = −sin p, m02/m22 = tan h and m10/m11 = tan b. When cos p vanishes, only h − b (or
// h + b) is defined: banking is taken as 0 and the heading read from m00 = ch, m20 = −sh.

Matrix33f mthEulerToMatrix(const Vector3f& vAngles) {
  DOUBLE sh = std::sin(DOUBLE(vAngles.x)), ch = std::cos(DOUBLE(vAngles.x));
  DOUBLE sp = std::sin(DOUBLE(vAngles.y)), cp = std::cos(DOUBLE(vAngles.y));
  DOUBLE sb = std::sin(DOUBLE(vAngles.z)), cb = std::cos(DOUBLE(vAngles.z));
  return {FLOAT(ch * cb + sh * sp * sb),
          FLOAT(-ch * sb + sh * sp * cb),
          FLOAT(sh * cp),
          FLOAT(cp * sb),
          FLOAT(cp * cb),
          FLOAT(-sp),
          FLOAT(-sh * cb + ch * sp * sb),
          FLOAT(sh * sb + ch * sp * cb),
          FLOAT(ch * cp)};
}

Quaternion4f mthEulerToQuaternion(const Vector3f& vAngles) {
  DOUBLE h = 0.5 * vAngles.x, p = 0.5 * vAngles.y, b = 0.5 * vAngles.z;
  Quatd qh{0, std::sin(h), 0, std::cos(h)};
  Quatd qp{std::sin(p), 0, 0, std::cos(p)};
  Quatd qb{0, 0, std::sin(b), std::cos(b)};
  Quatd q = Mul(Mul(qh, qp), qb);
  return {FLOAT(q.x), FLOAT(q.y), FLOAT(q.z), FLOAT(q.w)};
}

Vector3f mthQuaternionToEuler(const Quaternion4f& q) {
  DOUBLE am[3][3];
  QuaternionToMatrixD(q, am);
  DOUBLE dSinP = -am[1][2];
  dSinP = dSinP < -1.0 ? -1.0 : dSinP > 1.0 ? 1.0 : dSinP;
  DOUBLE p = std::asin(dSinP);
  DOUBLE h, b;
  if (std::fabs(am[1][2]) > 0.99999) {
    b = 0.0;
    h = std::atan2(-am[2][0], am[0][0]);
  } else {
    h = std::atan2(am[0][2], am[2][2]);
    b = std::atan2(am[1][0], am[1][1]);
  }
  // atan2 gives [−π, π]; the convention's range is (−π, π].
  if (h <= -PI) h = PI;
  if (b <= -PI) b = PI;
  Vector3f v{FLOAT(h), FLOAT(p), FLOAT(b)};
  // Rounding π to FLOAT goes just above π; keep the float inside the range's ends.
  if (v.x <= -FLOAT(PI)) v.x = FLOAT(PI);
  if (v.z <= -FLOAT(PI)) v.z = FLOAT(PI);
  return v;
}

Matrix33f mthQuaternionToMatrix(const Quaternion4f& q) {
  DOUBLE am[3][3];
  QuaternionToMatrixD(q, am);
  return {FLOAT(am[0][0]), FLOAT(am[0][1]), FLOAT(am[0][2]), FLOAT(am[1][0]), FLOAT(am[1][1]),
          FLOAT(am[1][2]), FLOAT(am[2][0]), FLOAT(am[2][1]), FLOAT(am[2][2])};
}

Quaternion4f mthMatrixToQuaternion(const Matrix33f& m) {
  DOUBLE am[3][3];
  M33ToD(m, am);
  return MatrixToQuaternionD(am);
}

QuatVect mthMatrixToQuatVect(const Matrix34f& m) {
  return {mthMatrixToQuaternion(m.GetRotation()), m.GetTranslation()};
}

Matrix34f mthQuatVectToMatrix(const QuatVect& qv) {
  return Matrix34f::Make(mthQuaternionToMatrix(qv.q), qv.v);
}

Quaternion4f mthAxisAngleToQuaternion(const Vector4f& vAxisAngle) {
  DOUBLE dHalf = 0.5 * vAxisAngle.w;
  DOUBLE s = std::sin(dHalf);
  return {FLOAT(vAxisAngle.x * s), FLOAT(vAxisAngle.y * s), FLOAT(vAxisAngle.z * s), FLOAT(std::cos(dHalf))};
}

void mthQuaternionToAxisAngle(const Quaternion4f& q, Vector3f& vAxis, FLOAT& fAngle) {
  DOUBLE dSin = std::sqrt(DOUBLE(q.x) * q.x + DOUBLE(q.y) * q.y + DOUBLE(q.z) * q.z);
  if (!(dSin > 0.0) || !IsFinite(dSin)) {
    vAxis = {1.0f, 0.0f, 0.0f};
    fAngle = 0.0f;
    return;
  }
  // atan2 of the half angle is accurate near 0 and π, where acos(w) is not.
  fAngle = FLOAT(2.0 * std::atan2(dSin, DOUBLE(q.w)));
  DOUBLE dInv = 1.0 / dSin;
  vAxis = {FLOAT(q.x * dInv), FLOAT(q.y * dInv), FLOAT(q.z * dInv)};
}

// The other two axes are built from a reference axis that is far from the given one: the up
// axis Y for a Z direction (so that a level direction gives a level X axis), Z for a Y
// direction; the X axis stands in when the direction lies along the reference.
Matrix33f mthZAxisToMatrix33f(const Vector3f& vDir) {
  Vec3d z = Unit({vDir.x, vDir.y, vDir.z});
  if (!(Len2(z) > 0.5)) return Matrix33f::Identity();
  Vec3d x = Cross({0, 1, 0}, z);
  if (Len2(x) < 1e-12) {
    Vec3d y = Unit(Cross(z, {1, 0, 0}));
    x = Cross(y, z);
    return FromColumns(x, y, z);
  }
  x = Unit(x);
  return FromColumns(x, Cross(z, x), z);
}

Matrix33f mthYAxisToMatrix33f(const Vector3f& vDir) {
  Vec3d y = Unit({vDir.x, vDir.y, vDir.z});
  if (!(Len2(y) > 0.5)) return Matrix33f::Identity();
  Vec3d x = Cross(y, {0, 0, 1});
  if (Len2(x) < 1e-12) {
    Vec3d z = Unit(Cross({1, 0, 0}, y));
    return FromColumns(Cross(y, z), y, z);
  }
  x = Unit(x);
  return FromColumns(x, y, Cross(x, y));
}

Matrix33f mthStarMatrix(const Vector3f& v) { return {0, -v.z, v.y, v.z, 0, -v.x, -v.y, v.x, 0}; }

Quaternion4f mthDiffQuat(const Quaternion4f& q, const Vector3f& vOmega) {
  Quaternion4f qOmega{vOmega.x, vOmega.y, vOmega.z, 0.0f};
  return (qOmega * q) * 0.5f;
}

// t1 lies in the coordinate plane that is most nearly perpendicular to n, so it never comes
// from a near-zero cross product; t2 = n × t1.
void mthPlaneSpaceVectors(const Vector3f& vN, Vector3f& vT1, Vector3f& vT2) {
  Vec3d n = Unit({vN.x, vN.y, vN.z});
  if (!(Len2(n) > 0.5)) {
    vT1 = {1.0f, 0.0f, 0.0f};
    vT2 = {0.0f, 1.0f, 0.0f};
    return;
  }
  Vec3d t1;
  if (std::fabs(n.z) > 0.7071067811865476) {
    DOUBLE k = 1.0 / std::sqrt(n.y * n.y + n.z * n.z);
    t1 = {0.0, -n.z * k, n.y * k};
  } else {
    DOUBLE k = 1.0 / std::sqrt(n.x * n.x + n.y * n.y);
    t1 = {-n.y * k, n.x * k, 0.0};
  }
  Vec3d t2 = Cross(n, t1);
  vT1 = {FLOAT(t1.x), FLOAT(t1.y), FLOAT(t1.z)};
  vT2 = {FLOAT(t2.x), FLOAT(t2.y), FLOAT(t2.z)};
}

// ---------------------------------------------------------------------------------------------
// Inversions, in double.

Matrix34f mthInvertM34f(const Matrix34f& m) {
  DOUBLE a[3][3] = {{m.m00, m.m01, m.m02}, {m.m10, m.m11, m.m12}, {m.m20, m.m21, m.m22}};
  // Inverse by the adjugate: inv = adj / det.
  DOUBLE c[3][3];
  c[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  c[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  c[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  c[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  c[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  c[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  c[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  c[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  c[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  DOUBLE dDet = a[0][0] * c[0][0] + a[0][1] * c[1][0] + a[0][2] * c[2][0];
  if (dDet == 0.0 || !IsFinite(dDet)) return Matrix34f::Identity();
  DOUBLE dInv = 1.0 / dDet;
  DOUBLE t[3] = {m.m03, m.m13, m.m23};
  FLOAT pr[12];
  for (INDEX i = 0; i < 3; i++) {
    DOUBLE dT = 0.0;
    for (INDEX j = 0; j < 3; j++) {
      DOUBLE d = c[i][j] * dInv;
      pr[i * 4 + j] = FLOAT(d);
      dT -= d * t[j];
    }
    pr[i * 4 + 3] = FLOAT(dT);
  }
  return FromFloats<Matrix34f>(pr);
}

Matrix34f mthInvertRTM34f(const Matrix34f& m) {
  Matrix33f rT = Transpose(m.GetRotation());
  return Matrix34f::Make(rT, -(rT * m.GetTranslation()));
}

Matrix33f mthInvertR(const Matrix33f& m) { return Transpose(m); }

Matrix44f mthInvertM44f(const Matrix44f& m) {
  FLOAT pm[16];
  ToFloats(m, pm);
  DOUBLE a[16];
  for (INDEX i = 0; i < 16; i++) a[i] = pm[i];
  // Cofactors from the 2x2 minors of the upper and lower row pairs (Laplace expansion).
  DOUBLE s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2], s2 = a[0] * a[7] - a[4] * a[3];
  DOUBLE s3 = a[1] * a[6] - a[5] * a[2], s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
  DOUBLE c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11],
         c3 = a[9] * a[14] - a[13] * a[10];
  DOUBLE c2 = a[8] * a[15] - a[12] * a[11], c1 = a[8] * a[14] - a[12] * a[10],
         c0 = a[8] * a[13] - a[12] * a[9];
  DOUBLE dDet = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (dDet == 0.0 || !IsFinite(dDet)) return Matrix44f::Identity();
  DOUBLE k = 1.0 / dDet;
  DOUBLE r[16];
  r[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * k;
  r[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k;
  r[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * k;
  r[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k;
  r[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k;
  r[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * k;
  r[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k;
  r[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * k;
  r[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * k;
  r[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k;
  r[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * k;
  r[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k;
  r[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k;
  r[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * k;
  r[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k;
  r[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * k;
  FLOAT pr[16];
  for (INDEX i = 0; i < 16; i++) pr[i] = FLOAT(r[i]);
  return FromFloats<Matrix44f>(pr);
}

// Each output coordinate is the translation plus, per input axis, the smaller (for the minimum)
// or larger (for the maximum) of the matrix element times the box's two bounds: the exact
// bounds of the eight transformed corners without transforming them.
Box3f mthTransformBoxM34f(const Matrix34f& m, const Box3f& box) {
  if (box.IsEmpty()) return Box3f::Empty();
  FLOAT pm[12];
  ToFloats(m, pm);
  const FLOAT afMin[3] = {box.x0, box.y0, box.z0};
  const FLOAT afMax[3] = {box.x1, box.y1, box.z1};
  FLOAT afLo[3], afHi[3];
  for (INDEX i = 0; i < 3; i++) {
    FLOAT fLo = pm[i * 4 + 3], fHi = pm[i * 4 + 3];
    for (INDEX j = 0; j < 3; j++) {
      FLOAT fA = pm[i * 4 + j] * afMin[j];
      FLOAT fB = pm[i * 4 + j] * afMax[j];
      if (fA < fB) {
        fLo += fA, fHi += fB;
      } else {
        fLo += fB, fHi += fA;
      }
    }
    afLo[i] = fLo, afHi[i] = fHi;
  }
  return {afLo[0], afLo[1], afLo[2], afHi[0], afHi[1], afHi[2]};
}

Box3f mthTransformBoxM34f(const Box3f& box, const Matrix34f& m) { return mthTransformBoxM34f(m, box); }

// ---------------------------------------------------------------------------------------------
// Primitive measures. Sizes are read as absolute values, so a description that has not been
// through KeepSizesPositive() still measures sensibly.

namespace {
struct PrimitiveHalves {
  DOUBLE x, y, z;  // half sizes
};
PrimitiveHalves HalvesOf(const CPrimitiveDesc& pd) {
  return {std::fabs(DOUBLE(pd.pd_fSizeX)) * 0.5, std::fabs(DOUBLE(pd.pd_fSizeY)) * 0.5,
          std::fabs(DOUBLE(pd.pd_fSizeZ)) * 0.5};
}
Box3f CentredBox(DOUBLE x, DOUBLE y, DOUBLE z) {
  return {FLOAT(-x), FLOAT(-y), FLOAT(-z), FLOAT(x), FLOAT(y), FLOAT(z)};
}
}  // namespace

Box3f CPrimitiveDesc::GetBoundingBox() const {
  PrimitiveHalves h = HalvesOf(*this);
  switch (pd_prtType) {
    case PRT_BOX:
    case PRT_ELIPSOID:
      return CentredBox(h.x, h.y, h.z);
    case PRT_CAPSULE:
      return CentredBox(h.x, std::fmax(h.y, h.x), h.x);
    case PRT_CYLINDER:
    case PRT_CONE:
      return CentredBox(h.x, h.y, h.x);
    case PRT_SPHERE:
    default:
      return CentredBox(h.x, h.x, h.x);
  }
}

FLOAT CPrimitiveDesc::GetVolume() const {
  PrimitiveHalves h = HalvesOf(*this);
  DOUBLE r = h.x;
  switch (pd_prtType) {
    case PRT_BOX:
      return FLOAT(8.0 * h.x * h.y * h.z);
    case PRT_ELIPSOID:
      return FLOAT(4.0 / 3.0 * PI * h.x * h.y * h.z);
    case PRT_CAPSULE: {
      DOUBLE dCyl = std::fmax(2.0 * h.y - 2.0 * r, 0.0);  // the cylinder between the caps
      return FLOAT(PI * r * r * dCyl + 4.0 / 3.0 * PI * r * r * r);
    }
    case PRT_CYLINDER:
      return FLOAT(PI * r * r * 2.0 * h.y);
    case PRT_CONE:
      return FLOAT(PI * r * r * 2.0 * h.y / 3.0);
    case PRT_SPHERE:
    default:
      return FLOAT(4.0 / 3.0 * PI * r * r * r);
  }
}

FLOAT CPrimitiveDesc::GetInnerRadius() const {
  PrimitiveHalves h = HalvesOf(*this);
  switch (pd_prtType) {
    case PRT_BOX:
    case PRT_ELIPSOID:
      return FLOAT(std::fmin(h.x, std::fmin(h.y, h.z)));
    case PRT_CAPSULE:
      return FLOAT(h.x);
    case PRT_CYLINDER:
      return FLOAT(std::fmin(h.x, h.y));
    case PRT_CONE: {
      // The base is h.y below the origin; the slanted side runs from (r, −H) to the apex (0, H)
      // in the (radial, y) plane, at distance r·H / sqrt(4H² + r²) from the origin.
      DOUBLE r = h.x, H = h.y;
      DOUBLE dDen = std::sqrt(4.0 * H * H + r * r);
      DOUBLE dSide = dDen > 0.0 ? r * H / dDen : 0.0;
      return FLOAT(std::fmin(H, dSide));
    }
    case PRT_SPHERE:
    default:
      return FLOAT(h.x);
  }
}

BOOL CPrimitiveDesc::KeepSizesPositive() {
  FLOAT* apf[3] = {&pd_fSizeX, &pd_fSizeY, &pd_fSizeZ};
  for (FLOAT* pf : apf) {
    *pf = std::isnan(*pf) ? 0.0f : std::fabs(*pf);
  }
  return TRUE;
}

}  // namespace DrovaneEngine
