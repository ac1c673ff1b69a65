// Projections and their planes, oriented-box tests, ray intersections and point queries.
// Everything computes in double and rounds once at the end.
#include "Core/Geometry.h"

#include <cmath>
#include <cstring>

namespace DrovaneEngine {

namespace {

constexpr DOUBLE INF = HUGE_VAL;

struct V3 {
  DOUBLE x, y, z;
};
inline V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(const V3& a, DOUBLE d) { return {a.x * d, a.y * d, a.z * d}; }
inline DOUBLE Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 D(const Vector3f& v) { return {v.x, v.y, v.z}; }
inline V3 Unit(const V3& v) {
  DOUBLE d = std::sqrt(Dot(v, v));
  return d > 0.0 ? v * (1.0 / d) : V3{0, 0, 0};
}
inline DOUBLE Clamp(DOUBLE d, DOUBLE dLo, DOUBLE dHi) { return d < dLo ? dLo : d > dHi ? dHi : d; }
inline bool IsFinite(const Vector3f& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A parameter interval along a line; empty when t0 > t1 (or NaN). The whole line is (−∞, ∞).
struct Ivl {
  DOUBLE t0, t1;
  bool IsEmpty() const { return !(t0 <= t1); }
};
constexpr Ivl IVL_ALL = {-INF, INF};
constexpr Ivl IVL_NONE = {INF, -INF};

inline Ivl Intersect(const Ivl& a, const Ivl& b) { return {std::fmax(a.t0, b.t0), std::fmin(a.t1, b.t1)}; }
// The hull of two intervals. The shapes built from pieces are convex, so the pieces' union is
// one interval and its hull is exact.
inline Ivl Hull(const Ivl& a, const Ivl& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::fmin(a.t0, b.t0), std::fmax(a.t1, b.t1)};
}

inline Box1f ToBox1f(const Ivl& ivl) {
  if (ivl.IsEmpty()) return Box1f::Empty();
  return {FLOAT(Clamp(ivl.t0, -MTH_NOLIMIT, MTH_NOLIMIT)), FLOAT(Clamp(ivl.t1, -MTH_NOLIMIT, MTH_NOLIMIT))};
}

// Where lo ≤ p + t·d ≤ hi.
inline Ivl Slab(DOUBLE p, DOUBLE d, DOUBLE dLo, DOUBLE dHi) {
  if (d == 0.0) return (p < dLo || p > dHi) ? IVL_NONE : IVL_ALL;
  DOUBLE t0 = (dLo - p) / d, t1 = (dHi - p) / d;
  return t0 <= t1 ? Ivl{t0, t1} : Ivl{t1, t0};
}

// Where a + b·t ≥ 0.
inline Ivl HalfLine(DOUBLE a, DOUBLE b) {
  if (b == 0.0) return a < 0.0 ? IVL_NONE : IVL_ALL;
  DOUBLE t = -a / b;
  return b > 0.0 ? Ivl{t, INF} : Ivl{-INF, t};
}

// Where a·t² + 2b·t + c ≤ 0, for a ≥ 0. The roots use the form that avoids cancellation.
Ivl QuadraticInside(DOUBLE a, DOUBLE b, DOUBLE c) {
  if (a <= 0.0) return c <= 0.0 ? IVL_ALL : IVL_NONE;  // the line runs along the surface's axis
  DOUBLE dDisc = b * b - a * c;
  if (dDisc < 0.0) return IVL_NONE;
  DOUBLE q = -(b + std::copysign(std::sqrt(dDisc), b));
  if (q == 0.0) return {0.0, 0.0};
  DOUBLE r0 = q / a, r1 = c / q;
  return r0 <= r1 ? Ivl{r0, r1} : Ivl{r1, r0};
}

struct Line {
  V3 p, d;
};
inline Line LineOf(const Ray3f& ray) { return {D(ray.pos), D(ray.dir)}; }

Ivl LineSphere(const Line& l, const V3& vCentre, DOUBLE r) {
  V3 m = l.p - vCentre;
  return QuadraticInside(Dot(l.d, l.d), Dot(m, l.d), Dot(m, m) - r * r);
}

Ivl LineBox(const Line& l, DOUBLE x0, DOUBLE y0, DOUBLE z0, DOUBLE x1, DOUBLE y1, DOUBLE z1) {
  Ivl ivl = Slab(l.p.x, l.d.x, x0, x1);
  ivl = Intersect(ivl, Slab(l.p.y, l.d.y, y0, y1));
  return Intersect(ivl, Slab(l.p.z, l.d.z, z0, z1));
}

Ivl LineInfiniteCylinderY(const Line& l, DOUBLE r) {
  return QuadraticInside(l.d.x * l.d.x + l.d.z * l.d.z, l.p.x * l.d.x + l.p.z * l.d.z,
                         l.p.x * l.p.x + l.p.z * l.p.z - r * r);
}

Ivl LineCylinderY(const Line& l, DOUBLE r, DOUBLE dHalfHeight) {
  Ivl ivl = Slab(l.p.y, l.d.y, -dHalfHeight, dHalfHeight);
  if (ivl.IsEmpty()) return IVL_NONE;
  return Intersect(ivl, LineInfiniteCylinderY(l, r));
}

// The capsule of radius r around the segment A–B: the cylinder part between the end planes,
// and the two end spheres.
Ivl LineCapsule(const Line& l, const V3& vA, const V3& vB, DOUBLE r) {
  V3 vAxis = vB - vA;
  DOUBLE dLen = std::sqrt(Dot(vAxis, vAxis));
  if (!(dLen > 0.0)) return LineSphere(l, vA, r);
  V3 u = vAxis * (1.0 / dLen);
  V3 m = l.p - vA;
  V3 mPerp = m - u * Dot(m, u);
  V3 dPerp = l.d - u * Dot(l.d, u);
  Ivl ivl = Intersect(QuadraticInside(Dot(dPerp, dPerp), Dot(mPerp, dPerp), Dot(mPerp, mPerp) - r * r),
                      Slab(Dot(m, u), Dot(l.d, u), 0.0, dLen));
  ivl = Hull(ivl, LineSphere(l, vA, r));
  return Hull(ivl, LineSphere(l, vB, r));
}

// The cone with its base of radius r at y = −H and its apex at y = +H. Inside the slab
// |y| ≤ H, the solid is where ρ² ≤ k²(H − y)² with k = r / 2H, a quadratic whose solution set may
// be an interval, the complement of one, a half-line or everything; the pieces that fall in the
// slab form one interval because the cone is convex.
Ivl LineCone(const Line& l, DOUBLE r, DOUBLE H) {
  if (!(H > 0.0)) return LineCylinderY(l, r, 0.0);  // a flat disc
  if (!(r > 0.0)) return LineCylinderY(l, 0.0, H);  // a segment
  Ivl ivlSlab = Slab(l.p.y, l.d.y, -H, H);
  if (ivlSlab.IsEmpty()) return IVL_NONE;
  DOUBLE k2 = (r / (2.0 * H)) * (r / (2.0 * H));
  DOUBLE w0 = H - l.p.y;  // H − y = w0 − t·dy
  DOUBLE a = l.d.x * l.d.x + l.d.z * l.d.z - k2 * l.d.y * l.d.y;
  DOUBLE b = l.p.x * l.d.x + l.p.z * l.d.z + k2 * w0 * l.d.y;
  DOUBLE c = l.p.x * l.p.x + l.p.z * l.p.z - k2 * w0 * w0;
  Ivl ivlA = IVL_NONE, ivlB = IVL_NONE;
  if (a > 0.0) {
    ivlA = QuadraticInside(a, b, c);
  } else if (a < 0.0) {
    DOUBLE dDisc = b * b - a * c;
    if (dDisc < 0.0) {
      ivlA = IVL_ALL;
    } else {
      DOUBLE s = std::sqrt(dDisc);
      DOUBLE r0 = (-b + s) / a, r1 = (-b - s) / a;  // a < 0, so r0 ≤ r1
      ivlA = {-INF, r0};
      ivlB = {r1, INF};
    }
  } else {
    ivlA = HalfLine(-c, -2.0 * b);
  }
  return Hull(Intersect(ivlA, ivlSlab), Intersect(ivlB, ivlSlab));
}

struct Halves {
  DOUBLE x, y, z;
};
inline Halves HalvesOf(const CPrimitiveDesc& pd) {
  return {std::fabs(DOUBLE(pd.pd_fSizeX)) * 0.5, std::fabs(DOUBLE(pd.pd_fSizeY)) * 0.5,
          std::fabs(DOUBLE(pd.pd_fSizeZ)) * 0.5};
}
// The half length of a capsule's inner segment: the total length includes both caps.
inline DOUBLE CapsuleSegment(const Halves& h) { return std::fmax(h.y - h.x, 0.0); }

Ivl LinePrimitive(const Line& l, const CPrimitiveDesc& pd) {
  Halves h = HalvesOf(pd);
  switch (pd.pd_prtType) {
    case PRT_BOX:
      return LineBox(l, -h.x, -h.y, -h.z, h.x, h.y, h.z);
    case PRT_CAPSULE: {
      DOUBLE s = CapsuleSegment(h);
      return LineCapsule(l, {0, -s, 0}, {0, s, 0}, h.x);
    }
    case PRT_CYLINDER:
      return LineCylinderY(l, h.x, h.y);
    case PRT_CONE:
      return LineCone(l, h.x, h.y);
    case PRT_ELIPSOID: {
      if (!(h.x > 0.0 && h.y > 0.0 && h.z > 0.0)) return IVL_NONE;
      // Scaling space to the unit sphere keeps the ray parameter.
      Line ls{{l.p.x / h.x, l.p.y / h.y, l.p.z / h.z}, {l.d.x / h.x, l.d.y / h.y, l.d.z / h.z}};
      return LineSphere(ls, {0, 0, 0}, 1.0);
    }
    case PRT_SPHERE:
    default:
      return LineSphere(l, {0, 0, 0}, h.x);
  }
}

// The box grown by r: the box grown along each axis alone, and a capsule around each of the 12
// edges (whose end spheres round the corners).
Ivl LineRoundedBox(const Line& l, const Halves& h, DOUBLE r) {
  Ivl ivlOuter = LineBox(l, -h.x - r, -h.y - r, -h.z - r, h.x + r, h.y + r, h.z + r);
  if (ivlOuter.IsEmpty()) return IVL_NONE;
  Ivl ivl = LineBox(l, -h.x - r, -h.y, -h.z, h.x + r, h.y, h.z);
  ivl = Hull(ivl, LineBox(l, -h.x, -h.y - r, -h.z, h.x, h.y + r, h.z));
  ivl = Hull(ivl, LineBox(l, -h.x, -h.y, -h.z - r, h.x, h.y, h.z + r));
  for (INDEX i = 0; i < 4; i++) {
    DOUBLE s0 = (i & 1) ? 1.0 : -1.0, s1 = (i & 2) ? 1.0 : -1.0;
    ivl = Hull(ivl, LineCapsule(l, {-h.x, s0 * h.y, s1 * h.z}, {h.x, s0 * h.y, s1 * h.z}, r));
    ivl = Hull(ivl, LineCapsule(l, {s0 * h.x, -h.y, s1 * h.z}, {s0 * h.x, h.y, s1 * h.z}, r));
    ivl = Hull(ivl, LineCapsule(l, {s0 * h.x, s1 * h.y, -h.z}, {s0 * h.x, s1 * h.y, h.z}, r));
  }
  return ivl;
}

// Distances from a point to solids of revolution about y, in the (radial, y) half-plane.
DOUBLE DistanceToCylinder(const V3& p, DOUBLE r, DOUBLE H) {
  DOUBLE dRho = std::sqrt(p.x * p.x + p.z * p.z);
  DOUBLE dr = std::fmax(dRho - r, 0.0), dy = std::fmax(std::fabs(p.y) - H, 0.0);
  return std::sqrt(dr * dr + dy * dy);
}

DOUBLE DistanceToSegment2(DOUBLE px, DOUBLE py, DOUBLE ax, DOUBLE ay, DOUBLE bx, DOUBLE by) {
  DOUBLE ex = bx - ax, ey = by - ay;
  DOUBLE dLen2 = ex * ex + ey * ey;
  DOUBLE t = dLen2 > 0.0 ? Clamp(((px - ax) * ex + (py - ay) * ey) / dLen2, 0.0, 1.0) : 0.0;
  DOUBLE dx = px - (ax + t * ex), dy = py - (ay + t * ey);
  return std::sqrt(dx * dx + dy * dy);
}

// The cone's half-plane section is the triangle (0, −H), (r, −H), (0, H).
DOUBLE DistanceToCone(const V3& p, DOUBLE r, DOUBLE H) {
  DOUBLE dRho = std::sqrt(p.x * p.x + p.z * p.z);
  if (p.y >= -H && p.y <= H && dRho * 2.0 * H <= r * (H - p.y)) return 0.0;
  DOUBLE d = DistanceToSegment2(dRho, p.y, 0.0, -H, r, -H);
  d = std::fmin(d, DistanceToSegment2(dRho, p.y, r, -H, 0.0, H));
  return std::fmin(d, DistanceToSegment2(dRho, p.y, 0.0, -H, 0.0, H));
}

// Where a convex solid grown by R meets the line, for solids whose grown surface has no closed
// form (a cylinder's and a cone's rims sweep tori). The distance to a convex solid is a convex
// function along a line, so the set where it is ≤ R is one interval: a golden-section search
// finds the least distance inside the grown bounding box, and bisection the two crossings.
template <class F>
Ivl LineGrownConvex(const Line& l, const Halves& hBox, DOUBLE R, F fnDistance) {
  Ivl ivlBox = LineBox(l, -hBox.x - R, -hBox.y - R, -hBox.z - R, hBox.x + R, hBox.y + R, hBox.z + R);
  if (ivlBox.IsEmpty()) return IVL_NONE;
  auto f = [&](DOUBLE t) { return fnDistance(l.p + l.d * t) - R; };
  if (!std::isfinite(ivlBox.t0) || !std::isfinite(ivlBox.t1)) {  // a zero direction
    return f(0.0) <= 0.0 ? IVL_ALL : IVL_NONE;
  }
  constexpr DOUBLE GOLD = 0.6180339887498949;
  DOUBLE a = ivlBox.t0, b = ivlBox.t1;
  DOUBLE c = b - GOLD * (b - a), d = a + GOLD * (b - a);
  DOUBLE fc = f(c), fd = f(d);
  for (INDEX i = 0; i < 90 && b - a > 0.0; i++) {
    if (fc <= fd) {
      b = d, d = c, fd = fc;
      c = b - GOLD * (b - a);
      fc = f(c);
    } else {
      a = c, c = d, fc = fd;
      d = a + GOLD * (b - a);
      fd = f(d);
    }
  }
  DOUBLE tMin = fc <= fd ? c : d;
  if (f(tMin) > 0.0) return IVL_NONE;
  auto Crossing = [&](DOUBLE tOut, DOUBLE tIn) {  // f(tOut) > 0 ≥ f(tIn)
    if (f(tOut) <= 0.0) return tOut;
    for (INDEX i = 0; i < 80; i++) {
      DOUBLE tMid = 0.5 * (tOut + tIn);
      if (tMid == tOut || tMid == tIn) break;
      (f(tMid) > 0.0 ? tOut : tIn) = tMid;
    }
    return tIn;
  };
  return {Crossing(ivlBox.t0, tMin), Crossing(ivlBox.t1, tMin)};
}

// An oriented box taken apart: centre, unit axes, half sizes.
struct OBox {
  V3 c;
  V3 a[3];
  DOUBLE h[3];
};
OBox Unpack(const OBox3f& box) {
  const Matrix34f& m = box.m;
  return {{m.m03, m.m13, m.m23},
          {{m.m00, m.m10, m.m20}, {m.m01, m.m11, m.m21}, {m.m02, m.m12, m.m22}},
          {std::fabs(DOUBLE(box.vHalfSize.x)), std::fabs(DOUBLE(box.vHalfSize.y)),
           std::fabs(DOUBLE(box.vHalfSize.z))}};
}

// The matrix as rows of four doubles.
void Rows(const Matrix44f& m, DOUBLE aa[4][4]) {
  FLOAT af[16];
  static_assert(sizeof(af) == sizeof(m));
  memcpy(af, &m, sizeof(af));
  for (INDEX i = 0; i < 16; i++) aa[i / 4][i % 4] = af[i];
}

// The plane a·x + b·y + c·z + d = 0 of row 3 + sign · row i, normalised. Clip-space points
// inside satisfy −w ≤ x, y, z ≤ w, so these combinations are ≥ 0 inside.
Plane4f ClipPlane(const Matrix44f& mProjection, INDEX iRow, DOUBLE dSign) {
  DOUBLE aa[4][4];
  Rows(mProjection, aa);
  DOUBLE p[4];
  for (INDEX j = 0; j < 4; j++) p[j] = aa[3][j] + dSign * aa[iRow][j];
  DOUBLE dLen = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  DOUBLE k = dLen > 0.0 ? 1.0 / dLen : 1.0;
  return {FLOAT(p[0] * k), FLOAT(p[1] * k), FLOAT(p[2] * k), FLOAT(p[3] * k)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Projections: the classic orthographic and frustum matrices on column vectors.

Matrix44f mthOrtho(FLOAT fLeft, FLOAT fRight, FLOAT fTop, FLOAT fBottom, FLOAT fNear, FLOAT fFar) {
  DOUBLE l = fLeft, r = fRight, t = fTop, b = fBottom, n = fNear, f = fFar;
  if (r == l || t == b || f == n) return Matrix44f::Identity();
  return {FLOAT(2.0 / (r - l)),
          0,
          0,
          FLOAT(-(r + l) / (r - l)),
          0,
          FLOAT(2.0 / (t - b)),
          0,
          FLOAT(-(t + b) / (t - b)),
          0,
          0,
          FLOAT(-2.0 / (f - n)),
          FLOAT(-(f + n) / (f - n)),
          0,
          0,
          0,
          1};
}

Matrix44f mthFrustum(FLOAT fLeft, FLOAT fRight, FLOAT fTop, FLOAT fBottom, FLOAT fNear, FLOAT fFar) {
  DOUBLE l = fLeft, r = fRight, t = fTop, b = fBottom, n = fNear, f = fFar;
  if (r == l || t == b || f == n) return Matrix44f::Identity();
  return {FLOAT(2.0 * n / (r - l)),
          0,
          FLOAT((r + l) / (r - l)),
          0,
          0,
          FLOAT(2.0 * n / (t - b)),
          FLOAT((t + b) / (t - b)),
          0,
          0,
          0,
          FLOAT(-(f + n) / (f - n)),
          FLOAT(-2.0 * f * n / (f - n)),
          0,
          0,
          -1,
          0};
}

Plane4f mthGetLeftPlane(const Matrix44f& m) { return ClipPlane(m, 0, +1.0); }
Plane4f mthGetRightPlane(const Matrix44f& m) { return ClipPlane(m, 0, -1.0); }
Plane4f mthGetBottomPlane(const Matrix44f& m) { return ClipPlane(m, 1, +1.0); }
Plane4f mthGetTopPlane(const Matrix44f& m) { return ClipPlane(m, 1, -1.0); }
Plane4f mthGetNearPlane(const Matrix44f& m) { return ClipPlane(m, 2, +1.0); }
Plane4f mthGetFarPlane(const Matrix44f& m) { return ClipPlane(m, 2, -1.0); }

// The near plane row 3 + row 2 vanishes at the view point (0, 0, −d, 1):
// (m32 + m22)(−d) + (m33 + m23) = 0, so d = (m33 + m23) / (m32 + m22); the far plane likewise
// with row 3 − row 2. This holds for perspective (m32 = −1, m33 = 0) and orthographic
// (m32 = 0, m33 = 1) projections alike.
FLOAT mthGetNearClipDistance(const Matrix44f& m) {
  DOUBLE dDen = DOUBLE(m.m32) + m.m22;
  return dDen != 0.0 ? FLOAT((DOUBLE(m.m33) + m.m23) / dDen) : 0.0f;
}

FLOAT mthGetFarClipDistance(const Matrix44f& m) {
  DOUBLE dDen = DOUBLE(m.m32) - m.m22;
  return dDen != 0.0 ? FLOAT((DOUBLE(m.m33) - m.m23) / dDen) : 0.0f;
}

// Only the z row depends on the distances. For a perspective projection w = m32·z, and z/w must
// be −1 at z = −n and 1 at z = −f: m22 = m32 (f + n)/(f − n), m23 = m32 · 2fn/(f − n). For an
// orthographic one (w = m33): m22 = −2 m33/(f − n), m23 = −m33 (f + n)/(f − n).
Matrix44f mthSetClipDistances(const Matrix44f& m, FLOAT fNear, FLOAT fFar) {
  DOUBLE n = fNear, f = fFar;
  if (f == n) return m;
  Matrix44f r = m;
  if (m.m32 != 0.0f) {
    r.m22 = FLOAT(m.m32 * (f + n) / (f - n));
    r.m23 = FLOAT(m.m32 * 2.0 * f * n / (f - n));
  } else {
    r.m22 = FLOAT(-2.0 * m.m33 / (f - n));
    r.m23 = FLOAT(-m.m33 * (f + n) / (f - n));
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Oriented boxes.

INDEX mthTestBoxAgainstPlane(const Plane4f& pl, const OBox3f& box) {
  OBox b = Unpack(box);
  V3 n{pl.x, pl.y, pl.z};
  DOUBLE dDist = Dot(n, b.c) + pl.w;
  // The box's extent along the normal.
  DOUBLE dRadius = 0.0;
  for (INDEX i = 0; i < 3; i++) dRadius += std::fabs(Dot(n, b.a[i])) * b.h[i];
  if (dDist < -dRadius) return -1;
  if (dDist > dRadius) return 1;
  return 0;
}

// The separating-axis test over the 15 candidate axes (three face normals of each box and the
// nine edge cross products), in A's frame. The small epsilon added to |R| keeps near-parallel
// edges, whose cross products are almost zero, from reporting a false separation.
BOOL mthOBBoxTouchesOBBox(const OBox3f& boxA, const OBox3f& boxB) {
  OBox A = Unpack(boxA), B = Unpack(boxB);
  DOUBLE R[3][3], AbsR[3][3];
  for (INDEX i = 0; i < 3; i++) {
    for (INDEX j = 0; j < 3; j++) {
      R[i][j] = Dot(A.a[i], B.a[j]);
      AbsR[i][j] = std::fabs(R[i][j]) + 1e-6;
    }
  }
  V3 vd = B.c - A.c;
  DOUBLE t[3] = {Dot(vd, A.a[0]), Dot(vd, A.a[1]), Dot(vd, A.a[2])};
  const DOUBLE* a = A.h;
  const DOUBLE* b = B.h;
  for (INDEX i = 0; i < 3; i++) {
    if (std::fabs(t[i]) > a[i] + b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2]) return FALSE;
  }
  for (INDEX j = 0; j < 3; j++) {
    DOUBLE dT = t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j];
    if (std::fabs(dT) > a[0] * AbsR[0][j] + a[1] * AbsR[1][j] + a[2] * AbsR[2][j] + b[j]) return FALSE;
  }
  // Axis A_i × B_j, with (i1, i2) and (j1, j2) the other two indices in cyclic order.
  for (INDEX i = 0; i < 3; i++) {
    INDEX i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (INDEX j = 0; j < 3; j++) {
      INDEX j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      DOUBLE ra = a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j];
      DOUBLE rb = b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1];
      if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return FALSE;
    }
  }
  return TRUE;
}

BOOL mthOBBoxContainsOBBox(const OBox3f& boxOuter, const OBox3f& boxInner, FLOAT fTolerance) {
  OBox O = Unpack(boxOuter), I = Unpack(boxInner);
  V3 vd = I.c - O.c;
  for (INDEX i = 0; i < 3; i++) {
    DOUBLE dExtent = 0.0;
    for (INDEX j = 0; j < 3; j++) dExtent += std::fabs(Dot(O.a[i], I.a[j])) * I.h[j];
    if (!(std::fabs(Dot(vd, O.a[i])) + dExtent <= O.h[i] + fTolerance)) return FALSE;
  }
  return TRUE;
}

BOOL mthOBBoxTouchesPoint(const OBox3f& box, const Vector3f& vPoint) {
  OBox b = Unpack(box);
  V3 vd = D(vPoint) - b.c;
  for (INDEX i = 0; i < 3; i++) {
    if (!(std::fabs(Dot(vd, b.a[i])) <= b.h[i])) return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Ray intersections.

Box1f mthIntersectRayBox(const Ray3f& ray, const Box3f& box) {
  if (!IsFinite(ray.pos) || !IsFinite(ray.dir) || box.IsEmpty()) return Box1f::Empty();
  return ToBox1f(LineBox(LineOf(ray), box.x0, box.y0, box.z0, box.x1, box.y1, box.z1));
}

Box1f mthIntersectRaySphere(const Ray3f& ray, FLOAT fRadius) {
  if (!IsFinite(ray.pos) || !IsFinite(ray.dir)) return Box1f::Empty();
  return ToBox1f(LineSphere(LineOf(ray), {0, 0, 0}, std::fabs(DOUBLE(fRadius))));
}

Box1f mthIntersectRayCylinder(const Ray3f& ray, FLOAT fRadius, FLOAT fHeight) {
  if (!IsFinite(ray.pos) || !IsFinite(ray.dir)) return Box1f::Empty();
  return ToBox1f(LineCylinderY(LineOf(ray), std::fabs(DOUBLE(fRadius)), std::fabs(DOUBLE(fHeight)) * 0.5));
}

Box1f mthIntersectRayInfiniteCylinder(const Ray3f& ray, FLOAT fRadius) {
  if (!IsFinite(ray.pos) || !IsFinite(ray.dir)) return Box1f::Empty();
  return ToBox1f(LineInfiniteCylinderY(LineOf(ray), std::fabs(DOUBLE(fRadius))));
}

Box1f mthIntersectRayPrimitive(const Ray3f& ray, const CPrimitiveDesc& pd) {
  if (!IsFinite(ray.pos) || !IsFinite(ray.dir)) return Box1f::Empty();
  return ToBox1f(LinePrimitive(LineOf(ray), pd));
}

Box1f mthIntersectThickRayPrimitive(const Ray3f& ray, const CPrimitiveDesc& pd, FLOAT fRadius) {
  if (!IsFinite(ray.pos) || !IsFinite(ray.dir)) return Box1f::Empty();
  Line l = LineOf(ray);
  DOUBLE R = fRadius;
  if (!(R > 0.0)) return ToBox1f(LinePrimitive(l, pd));
  if (!std::isfinite(R)) return Box1f::Empty();
  Halves h = HalvesOf(pd);
  switch (pd.pd_prtType) {
    case PRT_BOX:
      return ToBox1f(LineRoundedBox(l, h, R));
    case PRT_CAPSULE: {
      DOUBLE s = CapsuleSegment(h);
      return ToBox1f(LineCapsule(l, {0, -s, 0}, {0, s, 0}, h.x + R));
    }
    case PRT_CYLINDER:
      return ToBox1f(LineGrownConvex(l, {h.x, h.y, h.x}, R,
                                     [&](const V3& p) { return DistanceToCylinder(p, h.x, h.y); }));
    case PRT_CONE:
      return ToBox1f(
          LineGrownConvex(l, {h.x, h.y, h.x}, R, [&](const V3& p) { return DistanceToCone(p, h.x, h.y); }));
    case PRT_ELIPSOID: {
      CPrimitiveDesc pdGrown = pd;
      pdGrown.pd_fSizeX = FLOAT(2.0 * (h.x + R));
      pdGrown.pd_fSizeY = FLOAT(2.0 * (h.y + R));
      pdGrown.pd_fSizeZ = FLOAT(2.0 * (h.z + R));
      return ToBox1f(LinePrimitive(l, pdGrown));
    }
    case PRT_SPHERE:
    default:
      return ToBox1f(LineSphere(l, {0, 0, 0}, h.x + R));
  }
}

// Möller–Trumbore: solve o + t·d = A + u·(B − A) + v·(C − A) by Cramer's rule.
FLOAT mthIntersectRayTriangle(const Ray3f& ray, const Vector3f& vA, const Vector3f& vB, const Vector3f& vC) {
  if (!IsFinite(ray.pos) || !IsFinite(ray.dir)) return MTH_NOLIMIT;
  V3 o = D(ray.pos), d = D(ray.dir), a = D(vA);
  V3 e1 = D(vB) - a, e2 = D(vC) - a;
  V3 p = Cross(d, e2);
  DOUBLE dDet = Dot(e1, p);
  if (dDet == 0.0 || !std::isfinite(dDet)) return MTH_NOLIMIT;
  DOUBLE dInv = 1.0 / dDet;
  V3 s = o - a;
  DOUBLE u = Dot(s, p) * dInv;
  if (!(u >= 0.0 && u <= 1.0)) return MTH_NOLIMIT;
  V3 q = Cross(s, e1);
  DOUBLE v = Dot(d, q) * dInv;
  if (!(v >= 0.0 && u + v <= 1.0)) return MTH_NOLIMIT;
  DOUBLE t = Dot(e2, q) * dInv;
  return FLOAT(Clamp(t, -MTH_NOLIMIT, MTH_NOLIMIT));
}

// The triangle grown by the radius is the prism over it (thickness 2r along the normal) joined
// with a capsule around each edge; the first entry into that convex solid is the answer.
FLOAT mthIntersectThickRayTriangle(const Ray3f& ray, const Vector3f& vA, const Vector3f& vB,
                                   const Vector3f& vC, const Vector3f& vNormal, FLOAT fRadius) {
  if (!IsFinite(ray.pos) || !IsFinite(ray.dir) || !std::isfinite(fRadius)) return MTH_NOLIMIT;
  Line l = LineOf(ray);
  DOUBLE R = std::fabs(DOUBLE(fRadius));
  V3 aP[3] = {D(vA), D(vB), D(vC)};
  V3 n = Unit(D(vNormal));
  if (!(Dot(n, n) > 0.5)) n = Unit(Cross(aP[1] - aP[0], aP[2] - aP[0]));
  Ivl ivl = IVL_NONE;
  if (Dot(n, n) > 0.5) {
    DOUBLE dPlane = Dot(n, aP[0]);
    Ivl ivlPrism = Slab(Dot(n, l.p), Dot(n, l.d), dPlane - R, dPlane + R);
    for (INDEX i = 0; i < 3 && !ivlPrism.IsEmpty(); i++) {
      const V3& P = aP[i];
      const V3& Q = aP[(i + 1) % 3];
      const V3& O = aP[(i + 2) % 3];
      V3 m = Cross(n, Q - P);  // in the plane, perpendicular to the edge
      if (Dot(m, O - P) < 0.0) m = m * -1.0;
      ivlPrism = Intersect(ivlPrism, HalfLine(Dot(m, l.p - P), Dot(m, l.d)));
    }
    ivl = ivlPrism;
  }
  for (INDEX i = 0; i < 3; i++) ivl = Hull(ivl, LineCapsule(l, aP[i], aP[(i + 1) % 3], R));
  if (ivl.IsEmpty()) return MTH_NOLIMIT;
  return FLOAT(Clamp(ivl.t0, -MTH_NOLIMIT, MTH_NOLIMIT));
}

Vector3f mthPrimitiveHitNormal(const Vector3f& vPoint, const CPrimitiveDesc& pd) {
  Halves h = HalvesOf(pd);
  V3 p = D(vPoint);
  V3 n{0, 0, 0};
  switch (pd.pd_prtType) {
    case PRT_BOX: {
      // The face the point is nearest to, measured outwards from each face plane.
      DOUBLE aq[3] = {std::fabs(p.x) - h.x, std::fabs(p.y) - h.y, std::fabs(p.z) - h.z};
      INDEX iAxis = aq[1] > aq[0] ? 1 : 0;
      if (aq[2] > aq[iAxis]) iAxis = 2;
      DOUBLE ap[3] = {p.x, p.y, p.z};
      DOUBLE an[3] = {0, 0, 0};
      an[iAxis] = ap[iAxis] < 0.0 ? -1.0 : 1.0;
      n = {an[0], an[1], an[2]};
      break;
    }
    case PRT_CAPSULE: {
      DOUBLE s = CapsuleSegment(h);
      n = p - V3{0, Clamp(p.y, -s, s), 0};
      break;
    }
    case PRT_CYLINDER: {
      DOUBLE dRho = std::sqrt(p.x * p.x + p.z * p.z);
      if (std::fabs(p.y) - h.y > dRho - h.x) {
        n = {0, p.y < 0.0 ? -1.0 : 1.0, 0};
      } else {
        n = {p.x, 0, p.z};
      }
      break;
    }
    case PRT_CONE: {
      // Compare the distances outside the base plane and outside the slanted side.
      DOUBLE r = h.x, H = h.y;
      DOUBLE dRho = std::sqrt(p.x * p.x + p.z * p.z);
      DOUBLE dNorm = std::sqrt(4.0 * H * H + r * r);
      DOUBLE dBase = -H - p.y;
      DOUBLE dSide = dNorm > 0.0 ? (2.0 * H * dRho + r * p.y - r * H) / dNorm : -INF;
      if (dBase > dSide) {
        n = {0, -1, 0};
      } else if (dRho > 0.0) {
        n = {2.0 * H * p.x / dRho, r, 2.0 * H * p.z / dRho};
      } else {
        n = {0, 1, 0};
      }
      break;
    }
    case PRT_ELIPSOID:
      // The gradient of x²/a² + y²/b² + z²/c².
      n = {h.x > 0.0 ? p.x / (h.x * h.x) : 0.0, h.y > 0.0 ? p.y / (h.y * h.y) : 0.0,
           h.z > 0.0 ? p.z / (h.z * h.z) : 0.0};
      break;
    case PRT_SPHERE:
    default:
      n = p;
      break;
  }
  n = Unit(n);
  if (!(Dot(n, n) > 0.5)) return {0.0f, 1.0f, 0.0f};  // the centre or a non-finite point
  return {FLOAT(n.x), FLOAT(n.y), FLOAT(n.z)};
}

// ---------------------------------------------------------------------------------------------
// Point queries.

Vector3f mthGetClosestPointOnEdge(const Vector3f& vA, const Vector3f& vB, const Vector3f& vP) {
  V3 a = D(vA), e = D(vB) - a;
  DOUBLE dLen2 = Dot(e, e);
  if (!(dLen2 > 0.0)) return vA;
  DOUBLE t = Clamp(Dot(D(vP) - a, e) / dLen2, 0.0, 1.0);
  V3 c = a + e * t;
  return {FLOAT(c.x), FLOAT(c.y), FLOAT(c.z)};
}

BOOL mthIsPointInTriangle(const Vector3f& vP0, const Vector3f& vP1, const Vector3f& vP2, const Vector3f& vQ) {
  V3 aP[3] = {D(vP0), D(vP1), D(vP2)};
  V3 q = D(vQ);
  V3 n = Cross(aP[1] - aP[0], aP[2] - aP[0]);
  if (!(Dot(n, n) > 0.0)) return FALSE;
  for (INDEX i = 0; i < 3; i++) {
    const V3& P = aP[i];
    const V3& Pn = aP[(i + 1) % 3];
    if (!(Dot(Cross(Pn - P, q - P), n) >= 0.0)) return FALSE;
  }
  return TRUE;
}

BOOL mthIsFiniteV3f(const Vector3f& v) { return IsFinite(v) ? TRUE : FALSE; }

BOOL mthIsFiniteQV(const QuatVect& qv) {
  return IsFinite(qv.v) && std::isfinite(qv.q.x) && std::isfinite(qv.q.y) && std::isfinite(qv.q.z) &&
                 std::isfinite(qv.q.w)
             ? TRUE
             : FALSE;
}

// In the first quadrant with e0 ≥ e1, the nearest point X of the ellipse to Y satisfies
// X = (r0·y0 / (s + r0), y1 / (s + 1))·(e0, e1)-scaled, where s is the root of
//   G(s) = (r0·z0 / (s + r0))² + (z1 / (s + 1))² − 1,  z = y / e,  r0 = (e0/e1)²,
// a convex, decreasing function on s > −1 whose root lies in [z1 − 1, |(r0·z0, z1)| − 1]
// (or [z1 − 1, 0] inside the ellipse). Points on the axes have closed forms.
FLOAT mthDistancePointEllipse(FLOAT fX, FLOAT fY, FLOAT fA, FLOAT fB, FLOAT fTolerance, INDEX ctMaxIterations,
                              INDEX& iStatus, Vector2f& vNearest) {
  if (!(fA > 0.0f && fB > 0.0f) || !std::isfinite(fA) || !std::isfinite(fB) || !std::isfinite(fX) ||
      !std::isfinite(fY)) {
    iStatus = -1;
    vNearest = {fX, fY};
    return 0.0f;
  }
  const bool bSwap = fA < fB;
  DOUBLE e0 = bSwap ? fB : fA, e1 = bSwap ? fA : fB;
  DOUBLE y0 = std::fabs(DOUBLE(bSwap ? fY : fX)), y1 = std::fabs(DOUBLE(bSwap ? fX : fY));
  DOUBLE x0, x1;
  iStatus = 0;
  if (y1 > 0.0) {
    if (y0 > 0.0) {
      DOUBLE z0 = y0 / e0, z1 = y1 / e1;
      DOUBLE g = z0 * z0 + z1 * z1 - 1.0;
      if (g != 0.0) {
        DOUBLE r0 = (e0 / e1) * (e0 / e1);
        DOUBLE n0 = r0 * z0;
        DOUBLE s0 = z1 - 1.0;
        DOUBLE s1 = g < 0.0 ? 0.0 : std::hypot(n0, z1) - 1.0;
        // Newton works on K(s) = 1/sqrt(G(s) + 1) − 1 rather than on G: K has the same root, is
        // increasing and concave (a power mean of the linear terms (s + r)/n), and exactly
        // linear when one term dominates, so steps never overshoot to the right and converge
        // in a few iterations even next to the pole at s = −1. A step that would leave the
        // bracket is taken from its lower end instead, else the bracket is bisected.
        auto Eval = [&](DOUBLE sAt, DOUBLE& G, DOUBLE& K, DOUBLE& dK) {
          DOUBLE dR0 = n0 / (sAt + r0), dR1 = z1 / (sAt + 1.0);
          G = dR0 * dR0 + dR1 * dR1 - 1.0;
          DOUBLE dG = -2.0 * (dR0 * dR0 / (sAt + r0) + dR1 * dR1 / (sAt + 1.0));
          DOUBLE q = G + 1.0;
          K = 1.0 / std::sqrt(q) - 1.0;
          dK = -0.5 * dG / (q * std::sqrt(q));
        };
        DOUBLE G0, K0, dK0;
        Eval(s0, G0, K0, dK0);
        DOUBLE s = s1;
        bool bConverged = false;
        for (INDEX i = 0; i < ctMaxIterations; i++) {
          DOUBLE G, K, dK;
          Eval(s, G, K, dK);
          if (std::fabs(G) <= fTolerance) {
            bConverged = true;
            break;
          }
          if (G > 0.0) {
            s0 = s, K0 = K, dK0 = dK;
          } else {
            s1 = s;
          }
          DOUBLE sNext = s - K / dK;
          if (!(sNext > s0 && sNext < s1)) sNext = s0 - K0 / dK0;
          if (!(sNext > s0 && sNext < s1)) sNext = 0.5 * (s0 + s1);
          if (sNext == s) {  // the bracket has shrunk to one double
            bConverged = true;
            break;
          }
          s = sNext;
        }
        if (!bConverged) iStatus = -1;
        x0 = r0 * y0 / (s + r0);
        x1 = y1 / (s + 1.0);
      } else {
        x0 = y0, x1 = y1;
      }
    } else {
      x0 = 0.0, x1 = e1;
    }
  } else {
    DOUBLE dNumer = e0 * y0, dDenom = e0 * e0 - e1 * e1;
    if (dNumer < dDenom) {
      DOUBLE xde0 = dNumer / dDenom;
      x0 = e0 * xde0;
      x1 = e1 * std::sqrt(std::fmax(1.0 - xde0 * xde0, 0.0));
    } else {
      x0 = e0, x1 = 0.0;
    }
  }
  DOUBLE dDistance = std::hypot(x0 - y0, x1 - y1);
  // Back to the caller's quadrant and axis order.
  DOUBLE dNx = bSwap ? x1 : x0, dNy = bSwap ? x0 : x1;
  vNearest = {FLOAT(std::copysign(dNx, DOUBLE(fX))), FLOAT(std::copysign(dNy, DOUBLE(fY)))};
  return FLOAT(dDistance);
}

}  // namespace DrovaneEngine
