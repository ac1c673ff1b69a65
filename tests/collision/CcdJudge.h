// A judge of primitive contacts: fixed-seed tables of poses per pair kind (apart, touching,
// shallow, deep, rotated), libccd's GJK and EPA on support functions of the same shapes, and the
// rules a pose must meet. Shared by the comparison tests and the pair benchmarks.
#pragma once

#include <ccd/ccd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Core/Math.h"

namespace cldjudge {

using namespace DrovaneEngine;

// A shape in double precision: type, centre, rotation columns and sizes as the hull reads them.
struct CShape {
  PrimitiveType sh_prt = PRT_SPHERE;
  DOUBLE sh_c[3] = {0, 0, 0};
  DOUBLE sh_a[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // sh_a[k] = unit axis k
  DOUBLE sh_h[3] = {0, 0, 0};                             // box half sizes
  DOUBLE sh_r = 0;                                        // sphere, capsule and cylinder radius
  DOUBLE sh_s = 0;                                        // capsule inner half length, cylinder half height
  DOUBLE sh_fGrow = 0;                                    // grown (> 0) or shrunk (< 0)
};

struct CPose {
  const char* strCategory;
  CPrimitiveDesc pdA, pdB;
  QuatVect qvA, qvB;
};

inline CShape MakeShape(const CPrimitiveDesc& pd, const QuatVect& qv) {
  CShape sh;
  sh.sh_prt = pd.pd_prtType;
  const Matrix33f m = mthQuaternionToMatrix(qv.q);
  const FLOAT af[3][3] = {{m.m00, m.m10, m.m20}, {m.m01, m.m11, m.m21}, {m.m02, m.m12, m.m22}};
  for (int k = 0; k < 3; k++) {
    for (int i = 0; i < 3; i++) sh.sh_a[k][i] = af[k][i];
  }
  sh.sh_c[0] = qv.v.x;
  sh.sh_c[1] = qv.v.y;
  sh.sh_c[2] = qv.v.z;
  sh.sh_h[0] = std::fabs(pd.pd_fSizeX) * 0.5;
  sh.sh_h[1] = std::fabs(pd.pd_fSizeY) * 0.5;
  sh.sh_h[2] = std::fabs(pd.pd_fSizeZ) * 0.5;
  sh.sh_r = std::fabs(pd.pd_fSizeX) * 0.5;
  sh.sh_s = std::fmax(std::fabs(pd.pd_fSizeY) * 0.5 - sh.sh_r, 0.0);
  if (pd.pd_prtType == PRT_CYLINDER) {
    sh.sh_s = std::fabs(pd.pd_fSizeY) * 0.5;
  }
  return sh;
}

inline DOUBLE Dot3(const DOUBLE* a, const DOUBLE* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void Support(const void* pv, const ccd_vec3_t* pdir, ccd_vec3_t* pout) {
  const CShape& sh = *static_cast<const CShape*>(pv);
  const DOUBLE d[3] = {pdir->v[0], pdir->v[1], pdir->v[2]};
  const DOUBLE fLen = std::sqrt(Dot3(d, d));
  const DOUBLE u[3] = {fLen > 0 ? d[0] / fLen : 0, fLen > 0 ? d[1] / fLen : 0, fLen > 0 ? d[2] / fLen : 0};
  DOUBLE p[3] = {sh.sh_c[0], sh.sh_c[1], sh.sh_c[2]};
  DOUBLE fRound = sh.sh_fGrow;
  if (sh.sh_prt == PRT_BOX) {
    for (int k = 0; k < 3; k++) {
      const DOUBLE f = Dot3(sh.sh_a[k], d) >= 0 ? sh.sh_h[k] : -sh.sh_h[k];
      for (int i = 0; i < 3; i++) p[i] += sh.sh_a[k][i] * f;
    }
  } else if (sh.sh_prt == PRT_CYLINDER) {
    // The cap centre toward the direction, then the rim point across the axis.
    const DOUBLE fAlong = Dot3(sh.sh_a[1], u);
    const DOUBLE f = fAlong >= 0 ? sh.sh_s : -sh.sh_s;
    DOUBLE w[3] = {u[0] - sh.sh_a[1][0] * fAlong, u[1] - sh.sh_a[1][1] * fAlong, u[2] - sh.sh_a[1][2] * fAlong};
    const DOUBLE fAcross = std::sqrt(Dot3(w, w));
    // Nearly along the axis the part across it is rounding noise and points anywhere (along
    // the axis too); any cap point is a support point there.
    for (int i = 0; i < 3; i++) {
      p[i] += sh.sh_a[1][i] * f + (fAcross > 1e-7 ? w[i] / fAcross * sh.sh_r : 0.0);
    }
  } else {
    fRound += sh.sh_r;
    if (sh.sh_prt == PRT_CAPSULE) {
      const DOUBLE f = Dot3(sh.sh_a[1], d) >= 0 ? sh.sh_s : -sh.sh_s;
      for (int i = 0; i < 3; i++) p[i] += sh.sh_a[1][i] * f;
    }
  }
  for (int i = 0; i < 3; i++) pout->v[i] = p[i] + u[i] * fRound;
}

inline void Centre(const void* pv, ccd_vec3_t* pout) {
  const CShape& sh = *static_cast<const CShape*>(pv);
  for (int i = 0; i < 3; i++) pout->v[i] = sh.sh_c[i];
}

inline ccd_t MakeCcd() {
  ccd_t ccd;
  CCD_INIT(&ccd);
  ccd.support1 = &Support;
  ccd.support2 = &Support;
  ccd.center1 = &Centre;
  ccd.center2 = &Centre;
  ccd.max_iterations = 200;
  ccd.epa_tolerance = 1e-7;
  return ccd;
}

inline BOOL CcdIntersect(const CShape& shA, const CShape& shB) {
  ccd_t ccd = MakeCcd();
  return ccdGJKIntersect(&shA, &shB, &ccd) ? TRUE : FALSE;
}

// libccd's penetration depth, or -1 when the shapes do not intersect.
inline DOUBLE CcdDepth(const CShape& shA, const CShape& shB) {
  ccd_t ccd = MakeCcd();
  ccd_real_t fDepth = 0;
  ccd_vec3_t vDir, vPos;
  if (ccdGJKPenetration(&shA, &shB, &ccd, &fDepth, &vDir, &vPos) == 0 && fDepth > 1e-9) {
    return fDepth;
  }
  // EPA gives up on some rounded shapes; MPR's depth along the centres' line then stands in
  // (never below the least depth, so the judge only grows more lenient).
  if (ccdMPRPenetration(&shA, &shB, &ccd, &fDepth, &vDir, &vPos) != 0) {
    return -1;
  }
  return fDepth;
}

// Distance of a point to the solid shape (0 inside).
inline DOUBLE DistanceTo(const CShape& sh, const Vector3f& v) {
  const DOUBLE p[3] = {v.x - sh.sh_c[0], v.y - sh.sh_c[1], v.z - sh.sh_c[2]};
  if (sh.sh_prt == PRT_BOX) {
    DOUBLE f = 0;
    for (int k = 0; k < 3; k++) {
      const DOUBLE e = std::fmax(std::fabs(Dot3(p, sh.sh_a[k])) - sh.sh_h[k], 0.0);
      f += e * e;
    }
    return std::sqrt(f);
  }
  if (sh.sh_prt == PRT_CYLINDER) {
    const DOUBLE fAlong = Dot3(p, sh.sh_a[1]);
    const DOUBLE fAcross = std::sqrt(std::fmax(Dot3(p, p) - fAlong * fAlong, 0.0));
    const DOUBLE eAlong = std::fmax(std::fabs(fAlong) - sh.sh_s, 0.0);
    const DOUBLE eAcross = std::fmax(fAcross - sh.sh_r, 0.0);
    return std::sqrt(eAlong * eAlong + eAcross * eAcross);
  }
  DOUBLE t = 0;
  if (sh.sh_prt == PRT_CAPSULE) {
    t = std::fmax(std::fmin(Dot3(p, sh.sh_a[1]), sh.sh_s), -sh.sh_s);
  }
  const DOUBLE q[3] = {p[0] - sh.sh_a[1][0] * t, p[1] - sh.sh_a[1][1] * t, p[2] - sh.sh_a[1][2] * t};
  return std::fmax(std::sqrt(Dot3(q, q)) - sh.sh_r, 0.0);
}

// A contact as the judge reads it: the normal points from the pose's first shape to its second.
struct CJudgedContact {
  Vector3f vPoint, vNormal;
  FLOAT fDepth;
};

// TRUE when the projections of the shapes on the direction are disjoint: a proof that they do
// not intersect (GJK can stall on flat faces and curved rims nearly parallel to each other).
inline BOOL IsSeparatedAlong(const CShape& shA, const CShape& shB, const Vector3f& vDir) {
  const ccd_vec3_t d{{vDir.x, vDir.y, vDir.z}};
  const ccd_vec3_t dBack{{-vDir.x, -vDir.y, -vDir.z}};
  ccd_vec3_t vA, vB;
  Support(&shA, &d, &vA);
  Support(&shB, &dBack, &vB);
  const DOUBLE n[3] = {vDir.x, vDir.y, vDir.z};
  return Dot3(vA.v, n) < Dot3(vB.v, n) ? TRUE : FALSE;
}

// How far outside a shape a contact point may lie: cylinders clip their caps as the octagon
// circumscribed about the rim, whose corners lie r / cos(pi/8), 8.3 % of r, outside it.
inline DOUBLE PointTolerance(const CShape& sh) { return sh.sh_prt == PRT_CYLINDER ? 0.085 * sh.sh_r + 0.011 : 0.011; }

// "" when the pose passes, else the figures that fail it.
inline std::string Judge(const CPose& pose, BOOL bOursIntersect, const std::vector<CJudgedContact>& ajc) {
  CShape shA = MakeShape(pose.pdA, pose.qvA);
  CShape shB = MakeShape(pose.pdB, pose.qvB);
  const BOOL bCcd = CcdIntersect(shA, shB);
  char str[512];
  if (bOursIntersect != bCcd) {
    // A difference counts only if it stays with both shapes grown and shrunk by 0.001.
    CShape shA2 = shA, shB2 = shB;
    shA2.sh_fGrow = shB2.sh_fGrow = bOursIntersect ? 0.001 : -0.001;
    if (CcdIntersect(shA2, shB2) != bCcd) {
      return "";
    }
    std::snprintf(str, sizeof(str), "ours %s, libccd %s", bOursIntersect ? "intersect" : "apart",
                  bCcd ? "intersect" : "apart");
    return str;
  }
  if (!bCcd) {
    return "";
  }
  if (ajc.empty()) {
    return "intersecting, but no contact";
  }
  const CJudgedContact* pjcDeep = &ajc[0];
  for (const CJudgedContact& jc : ajc) {
    if (jc.fDepth > pjcDeep->fDepth) pjcDeep = &jc;
  }
  const DOUBLE fCcdDepth = CcdDepth(shA, shB);
  const DOUBLE fMove = 1.02 * pjcDeep->fDepth + 0.002;
  CShape shMoved = shB;
  shMoved.sh_c[0] += pjcDeep->vNormal.x * fMove;
  shMoved.sh_c[1] += pjcDeep->vNormal.y * fMove;
  shMoved.sh_c[2] += pjcDeep->vNormal.z * fMove;
  if (!IsSeparatedAlong(shA, shMoved, pjcDeep->vNormal) && CcdIntersect(shA, shMoved)) {
    std::snprintf(str, sizeof(str), "moved by %.5f along (%.4f %.4f %.4f) still intersecting (libccd depth %.5f)",
                  fMove, pjcDeep->vNormal.x, pjcDeep->vNormal.y, pjcDeep->vNormal.z, fCcdDepth);
    return str;
  }
  if (fCcdDepth >= 0 && pjcDeep->fDepth > fCcdDepth * 1.02 + 0.002) {
    std::snprintf(str, sizeof(str), "depth %.5f over libccd's %.5f", pjcDeep->fDepth, fCcdDepth);
    return str;
  }
  for (const CJudgedContact& jc : ajc) {
    const DOUBLE dA = DistanceTo(shA, jc.vPoint);
    const DOUBLE dB = DistanceTo(shB, jc.vPoint);
    if (dA > PointTolerance(shA) || dB > PointTolerance(shB)) {
      std::snprintf(str, sizeof(str), "point (%.4f %.4f %.4f) %.5f from the first, %.5f from the second",
                    jc.vPoint.x, jc.vPoint.y, jc.vPoint.z, dA, dB);
      return str;
    }
  }
  return "";
}

// A pose's description for a failure message.
inline std::string Describe(const CPose& p) {
  char str[512];
  std::snprintf(str, sizeof(str),
                "%s: A %d (%.4f %.4f %.4f) at (%.4f %.4f %.4f) q (%.5f %.5f %.5f %.5f); "
                "B %d (%.4f %.4f %.4f) at (%.4f %.4f %.4f) q (%.5f %.5f %.5f %.5f)",
                p.strCategory, int(p.pdA.pd_prtType), p.pdA.pd_fSizeX, p.pdA.pd_fSizeY, p.pdA.pd_fSizeZ, p.qvA.v.x,
                p.qvA.v.y, p.qvA.v.z, p.qvA.q.x, p.qvA.q.y, p.qvA.q.z, p.qvA.q.w, int(p.pdB.pd_prtType),
                p.pdB.pd_fSizeX, p.pdB.pd_fSizeY, p.pdB.pd_fSizeZ, p.qvB.v.x, p.qvB.v.y, p.qvB.v.z, p.qvB.q.x,
                p.qvB.q.y, p.qvB.q.z, p.qvB.q.w);
  return str;
}

inline Vector3f cldjudgeUnit(const Vector3f& v) {
  const FLOAT f = std::sqrt(Dot(v, v));
  return f > 0 ? v / f : Vector3f{0, 1, 0};
}

inline CPrimitiveDesc RandomShape(std::mt19937& rng, PrimitiveType prt) {
  std::uniform_real_distribution<FLOAT> fSize(0.2f, 2.0f);
  CPrimitiveDesc pd;
  pd.pd_prtType = prt;
  if (prt == PRT_BOX) {
    pd.pd_fSizeX = fSize(rng);
    pd.pd_fSizeY = fSize(rng);
    pd.pd_fSizeZ = fSize(rng);
  } else if (prt == PRT_CAPSULE) {
    const FLOAT fDiameter = std::uniform_real_distribution<FLOAT>(0.2f, 1.2f)(rng);
    pd.pd_fSizeX = fDiameter;
    pd.pd_fSizeY = fDiameter + std::uniform_real_distribution<FLOAT>(0.0f, 2.0f)(rng);
  } else if (prt == PRT_CYLINDER) {
    pd.pd_fSizeX = fSize(rng);
    pd.pd_fSizeY = fSize(rng);
  } else {
    pd.pd_fSizeX = fSize(rng);
  }
  return pd;
}

inline Quaternion4f RandomRotation(std::mt19937& rng) {
  std::normal_distribution<FLOAT> n(0.0f, 1.0f);
  Quaternion4f q{n(rng), n(rng), n(rng), n(rng)};
  const FLOAT f = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return Quaternion4f{q.x / f, q.y / f, q.z / f, q.w / f};
}

// The distance along vDir from A's centre at which B just touches A (libccd, by bisection).
inline FLOAT TouchDistance(const CPrimitiveDesc& pdA, const QuatVect& qvA, const CPrimitiveDesc& pdB,
                           const Quaternion4f& qB, const Vector3f& vDir) {
  FLOAT fIn = 0.0f;
  FLOAT fOut = 10.0f;
  const CShape shA = MakeShape(pdA, qvA);
  for (int i = 0; i < 40; i++) {
    const FLOAT f = (fIn + fOut) / 2;
    const CShape shB = MakeShape(pdB, QuatVect{qB, qvA.v + vDir * f});
    (CcdIntersect(shA, shB) ? fIn : fOut) = f;
  }
  return fIn;
}

// ct poses of the pair kind, a fifth of each category, always the same for the same seed.
inline std::vector<CPose> MakePoses(PrimitiveType prtA, PrimitiveType prtB, int ct, unsigned uSeed) {
  static const char* const astrCategory[5] = {"apart", "touching", "shallow", "deep", "rotated"};
  std::mt19937 rng(uSeed);
  std::uniform_real_distribution<FLOAT> fUnit(0.0f, 1.0f);
  std::normal_distribution<FLOAT> fNormal(0.0f, 1.0f);
  std::vector<CPose> apose;
  apose.reserve(ct);
  for (int i = 0; i < ct; i++) {
    const int iCat = i * 5 / ct;
    CPose p;
    p.strCategory = astrCategory[iCat];
    p.pdA = RandomShape(rng, prtA);
    p.pdB = RandomShape(rng, prtB);
    Vector3f vDir;
    Quaternion4f qA = RandomRotation(rng);
    Quaternion4f qB = RandomRotation(rng);
    if (iCat == 4) {
      // Near a stack: B above A, both turned about a random axis by up to a quarter turn.
      qA = Quaternion4f::Identity();
      const Vector3f vAxis = cldjudgeUnit({fNormal(rng), fNormal(rng), fNormal(rng)});
      qB = mthAxisAngleToQuaternion({vAxis.x, vAxis.y, vAxis.z, fUnit(rng) * 1.5708f});
      vDir = cldjudgeUnit({0.2f * fNormal(rng), 1.0f, 0.2f * fNormal(rng)});
    } else {
      vDir = cldjudgeUnit({fNormal(rng), fNormal(rng), fNormal(rng)});
    }
    const Vector3f vCentreA{4 * fNormal(rng), 4 * fNormal(rng), 4 * fNormal(rng)};
    p.qvA = QuatVect{qA, vCentreA};
    const FLOAT fTouch = TouchDistance(p.pdA, p.qvA, p.pdB, qB, vDir);
    FLOAT fAt = fTouch;
    switch (iCat) {
      case 0: fAt = fTouch + 0.003f + fUnit(rng) * 0.5f; break;
      case 1: fAt = fTouch - fUnit(rng) * 0.001f; break;
      case 2: fAt = fTouch - 0.002f - fUnit(rng) * 0.05f; break;
      case 3: fAt = fTouch * (0.8f + 0.15f * fUnit(rng)); break;  // 5 to 20 % of the way in
      default: fAt = fTouch - fUnit(rng) * 0.1f; break;
    }
    p.qvB = QuatVect{qB, vCentreA + vDir * fAt};
    apose.push_back(p);
  }
  return apose;
}

}  // namespace cldjudge
