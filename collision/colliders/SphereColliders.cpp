// The primitive-primitive dispatch and the sphere colliders.
#include "collision/colliders/SphereColliders.h"

#include <cmath>
#include <optional>

#include "Core/Profile.h"
#include "collision/ColliderRegistry.h"
#include "collision/colliders/BoxColliders.h"
#include "collision/colliders/CylinderColliders.h"
#include "collision/colliders/MeshColliders.h"
#include "collision/colliders/PairColliders_local.h"
#include "collision/hulls/PrimitiveHull.h"
#include "materials/Material.h"

namespace DrovaneEngine {

namespace {

using cldpair::CountPair;

constexpr FLOAT CLD_NOLIMIT = 3e38f;

// v x min(1 / |v|, 3e38): a zero vector stays zero.
Vector3f Normalised(const Vector3f& v) {
  const FLOAT fLen = std::sqrt(Dot(v, v));
  const FLOAT fInv = fLen > 0.0f ? 1.0f / fLen : CLD_NOLIMIT;
  return v * (fInv < CLD_NOLIMIT ? fInv : CLD_NOLIMIT);
}

// M^T v: a world vector in the hull's frame.
Vector3f ToLocal(const Matrix33f& m, const Vector3f& v) { return Transpose(m) * v; }

// B's material is read first, then A's (each takes a pending replacement).
BOOL Emit(CPrimitiveHull* phuA, CPrimitiveHull* phuB, const Vector3f& vPoint, const Vector3f& vNormal, FLOAT fDepth,
          ULONG ulFlags) {
  CMaterialAttributes* pmaB = phuB->hu_pmaMaterial.Get();
  CMaterialAttributes* pmaA = phuA->hu_pmaMaterial.Get();
  phuA->SetTested();
  phuB->SetTested();
  return cldEmitContact(phuA, phuB, pmaA, pmaB, vPoint, vNormal, fDepth, ulFlags);
}

// x * 0 is 0 for a finite x and NaN for an infinity or a NaN, so the sum of the seven is 0
// exactly when all are finite: one test instead of seven.
inline BOOL IsPlacementFinite(const QuatVect& qv) {
  const FLOAT f = (qv.q.x * 0.0f + qv.q.y * 0.0f) + (qv.q.z * 0.0f + qv.q.w * 0.0f) +
                  (qv.v.x * 0.0f + qv.v.y * 0.0f + qv.v.z * 0.0f);
  return f == 0.0f;
}


// The sphere colliders' bodies, called straight from the primitive dispatch below (the exported
// names go through the library's symbol table, a hop on every pair).
inline void SphereSphere(CPrimitiveHull* phuA, CPrimitiveHull* phuB) {
  const FLOAT ra = std::fabs(0.5f * phuA->hu_pdPrimitive.pd_fSizeX);
  const FLOAT rb = std::fabs(0.5f * phuB->hu_pdPrimitive.pd_fSizeX);
  const Vector3f ca = phuA->as_qvAbsPlacement.v;
  const Vector3f cb = phuB->as_qvAbsPlacement.v;
  const Vector3f vD = cb - ca;
  const FLOAT d2 = Dot(vD, vD);
  const FLOAT s = ra + rb;
  if (d2 > s * s * 1.0001f) {
    return;  // plainly apart: no root taken
  }
  const FLOAT d = std::sqrt(d2);
  if (!(d <= ra + rb)) {
    return;  // touching counts as intersecting
  }
  CountPair();
  cld_bHullsIntersect = 1;
  if (cld_bDoNotGenerateContacts) {
    return;
  }
  const Vector3f n = std::fabs(d) <= 0.00001f ? Vector3f{0.0f, 1.0f, 0.0f} : vD * (1.0f / d);
  const Vector3f vPoint = ca + n * ((d + ra - rb) / 2.0f);
  const ULONG ulFlags = (phuA->hu_bUseRollingFriction || phuB->hu_bUseRollingFriction) ? 1 : 0;
  Emit(phuA, phuB, vPoint, n, ra + rb - d, ulFlags);
}

inline void SphereBox(CPrimitiveHull* phuA, CPrimitiveHull* phuB) {
  const FLOAT r = std::fabs(0.5f * phuA->hu_pdPrimitive.pd_fSizeX);
  const Vector3f c = phuA->as_qvAbsPlacement.v;
  const Matrix33f M = phuB->GetRotationMatrix();
  const Vector3f b = phuB->as_qvAbsPlacement.v;
  const CPrimitiveDesc& pd = phuB->hu_pdPrimitive;
  const FLOAT h[3] = {std::fabs(0.5f * pd.pd_fSizeX), std::fabs(0.5f * pd.pd_fSizeY), std::fabs(0.5f * pd.pd_fSizeZ)};
  const Vector3f vP = ToLocal(M, c - b);
  const FLOAT p[3] = {vP.x, vP.y, vP.z};
  FLOAT o[3] = {0.0f, 0.0f, 0.0f};
  FLOAT v[3] = {0.0f, 0.0f, 0.0f};
  FLOAT so = 0.0f;
  FLOAT si = 0.0f;
  FLOAT best = CLD_NOLIMIT;
  FLOAT f[3] = {0.0f, 0.0f, 0.0f};
  for (INDEX i = 0; i < 3; i++) {
    if (p[i] < -h[i]) {
      o[i] = p[i] + h[i];
      so += o[i] * o[i];
    } else if (p[i] > h[i]) {
      o[i] = p[i] - h[i];
      so += o[i] * o[i];
    } else {
      // The faces' distances, and the same with a face farther than r taken as 0.
      const FLOAT fLoFace = -h[i] - p[i];
      const FLOAT fUpFace = h[i] - p[i];
      const FLOAT lo = -r > fLoFace ? 0.0f : fLoFace;
      const FLOAT up = fUpFace > r ? 0.0f : fUpFace;
      const FLOAT vi = -lo <= up ? lo : up;
      v[i] = vi;
      si += vi * vi;
      // The nearest face over the inside axes, by the faces' own distances.
      if (vi <= 0.0f) {
        if (std::fabs(fLoFace) < best) {
          best = std::fabs(fLoFace);
          f[0] = f[1] = f[2] = 0.0f;
          f[i] = -1.0f;
        }
        if (fUpFace < best) {
          best = fUpFace;
          f[0] = f[1] = f[2] = 0.0f;
          f[i] = 1.0f;
        }
      }
    }
  }
  if (so > r * r) {
    return;
  }
  CountPair();
  cld_bHullsIntersect = 1;
  if (cld_bDoNotGenerateContacts) {
    return;
  }
  Vector3f vNormal, vPoint;
  FLOAT fDepth;
  if (so > 0.0f) {
    const Vector3f u = Normalised(M * Vector3f{o[0], o[1], o[2]});
    const FLOAT dist = std::sqrt(so);
    vNormal = -u;
    vPoint = c - u * dist;
    fDepth = r - dist;
  } else if (si == 0.0f) {
    const Vector3f g = Normalised(M * Vector3f{f[0], f[1], f[2]});
    vNormal = -g;
    vPoint = c + g * best;
    fDepth = r + best;
  } else {
    const Vector3f g = Normalised(M * Vector3f{v[0], v[1], v[2]});
    const FLOAT s = std::sqrt(si);
    vNormal = -g;
    vPoint = c + g * s;
    fDepth = s + r;
  }
  Emit(phuA, phuB, vPoint, vNormal, fDepth, phuA->hu_bUseRollingFriction ? 1 : 0);
}

inline void CylinderSphere(CPrimitiveHull* phuA, CPrimitiveHull* phuB) {
  const Matrix33f M = phuA->GetRotationMatrix();
  const Vector3f a = phuA->as_qvAbsPlacement.v;
  const FLOAT rc = std::fabs(0.5f * phuA->hu_pdPrimitive.pd_fSizeX);
  const FLOAT H = 0.5f * std::fabs(phuA->hu_pdPrimitive.pd_fSizeY);
  const Vector3f c = phuB->as_qvAbsPlacement.v;
  const FLOAT r = std::fabs(0.5f * phuB->hu_pdPrimitive.pd_fSizeX);
  const Vector3f p = ToLocal(M, c - a);
  const FLOAT rho = std::sqrt(p.x * p.x + p.z * p.z);
  Vector3f vNormal, vPoint;
  FLOAT fDepth;
  ULONG ulFlags;
  if (-H < p.y && p.y < H) {
    if (rho > r + rc) {
      return;
    }
    CountPair();
    cld_bHullsIntersect = 1;
    if (cld_bDoNotGenerateContacts) {
      return;
    }
    const Vector3f W = a + M * Vector3f{0.0f, p.y, 0.0f};
    vNormal = Normalised(c - W);
    if (Dot(vNormal, vNormal) == 0.0f) {
      vNormal = M * Vector3f{1.0f, 0.0f, 0.0f};  // a centre on the axis: push along local x
    }
    const Vector3f u = ToLocal(M, vNormal);
    vPoint = a + M * Vector3f{rc * u.x, p.y, rc * u.z};
    fDepth = r + rc - rho;
    ulFlags = (phuA->hu_bUseRollingFriction || phuB->hu_bUseRollingFriction) ? 1 : 0;
  } else {
    // A centre exactly on a cap plane belongs to the cap (e = 0): were both regions strict, a
    // ball resting there would get no contact and fall through.
    const BOOL bAbove = p.y >= H;
    const FLOAT e = bAbove ? p.y - H : -H - p.y;
    const FLOAT Y = bAbove ? H : -H;
    if (!(e < r)) {
      return;
    }
    if (rho < rc) {
      cld_bHullsIntersect = 1;
      if (cld_bDoNotGenerateContacts) {
        return;
      }
      const Vector3f vAxis = M * Vector3f{0.0f, 1.0f, 0.0f};
      vNormal = bAbove ? vAxis : -vAxis;
      vPoint = a + M * Vector3f{p.x, Y, p.z};
      fDepth = r - e;
    } else {
      const FLOAT fInv = rho > 0.0f && 1.0f / rho < CLD_NOLIMIT ? 1.0f / rho : CLD_NOLIMIT;
      const Vector3f q{rc * p.x * fInv, Y, rc * p.z * fInv};
      const Vector3f vQP = q - p;
      const FLOAT k = std::sqrt(Dot(vQP, vQP));
      if (!(k < r)) {
        return;
      }
      cld_bHullsIntersect = 1;
      if (cld_bDoNotGenerateContacts) {
        return;
      }
      const Vector3f w = a + M * q;
      vNormal = Normalised(c - w);
      if (Dot(vNormal, vNormal) == 0.0f) {
        // A centre on the rim of a cylinder without radius: push out of the cap.
        const Vector3f vAxis = M * Vector3f{0.0f, 1.0f, 0.0f};
        vNormal = bAbove ? vAxis : -vAxis;
      }
      vPoint = w;
      fDepth = r - k;
    }
    ulFlags = phuB->hu_bUseRollingFriction ? 1 : 0;
  }
  Emit(phuA, phuB, vPoint, vNormal, fDepth, ulFlags);
}

}  // namespace

void cldCollidePrimitivePrimitive(CHull* phuFirst, CHull* phuSecond) {
  CPrimitiveHull* phuA = static_cast<CPrimitiveHull*>(phuFirst);
  CPrimitiveHull* phuB = static_cast<CPrimitiveHull*>(phuSecond);
  const CPrimitiveDesc& pdA = phuA->hu_pdPrimitive;
  const CPrimitiveDesc& pdB = phuB->hu_pdPrimitive;
  // Damaged values never reach a shape routine: no table is read with an unknown type and no
  // NaN comes out of a collider.
  if (!cldIsPrimitiveUsable(pdA) || !cldIsPrimitiveUsable(pdB) || !IsPlacementFinite(phuA->as_qvAbsPlacement) ||
      !IsPlacementFinite(phuB->as_qvAbsPlacement)) {
    return;
  }
  std::optional<CProfileSample> ps;
  if (prf_bShowProfiler) {
    ps.emplace("prim-prim");
  }
  const PrimitiveType tA = pdA.pd_prtType;
  const PrimitiveType tB = pdB.pd_prtType;
  if (tA == PRT_SPHERE && tB == PRT_SPHERE) {
    SphereSphere(phuA, phuB);
  } else if (tA == PRT_SPHERE && tB == PRT_BOX) {
    SphereBox(phuA, phuB);
  } else if (tA == PRT_BOX && tB == PRT_SPHERE) {
    SphereBox(phuB, phuA);
  } else if (tA == PRT_SPHERE && tB == PRT_CYLINDER) {
    CylinderSphere(phuB, phuA);
  } else if (tA == PRT_CYLINDER && tB == PRT_SPHERE) {
    CylinderSphere(phuA, phuB);
  } else if (tA == PRT_BOX && tB == PRT_BOX) {
    cldCollideBoxBox(phuB, phuA);  // box-box takes the second hull first
  } else if (tA == PRT_CAPSULE && tB == PRT_CAPSULE) {
    cldCollideCapsuleCapsule(phuA, phuB);
  } else if (tA == PRT_CAPSULE && tB == PRT_SPHERE) {
    cldCollideCapsuleSphere(phuA, phuB);
  } else if (tA == PRT_SPHERE && tB == PRT_CAPSULE) {
    cldCollideCapsuleSphere(phuB, phuA);
  } else if (tA == PRT_CAPSULE && tB == PRT_BOX) {
    cldCollideCapsuleBox(phuA, phuB);
  } else if (tA == PRT_BOX && tB == PRT_CAPSULE) {
    cldCollideCapsuleBox(phuB, phuA);
  } else if (tA == PRT_CYLINDER && tB == PRT_BOX) {
    cldCollideCylinderBox(phuA, phuB);
  } else if (tA == PRT_BOX && tB == PRT_CYLINDER) {
    cldCollideCylinderBox(phuB, phuA);
  } else if (tA == PRT_CYLINDER && tB == PRT_CAPSULE) {
    cldCollideCylinderCapsule(phuA, phuB);
  } else if (tA == PRT_CAPSULE && tB == PRT_CYLINDER) {
    cldCollideCylinderCapsule(phuB, phuA);
  } else if (tA == PRT_CYLINDER && tB == PRT_CYLINDER) {
    cldCollideCylinderCylinder(phuA, phuB);
  }
}

void cldCollidePrimitiveModel(CHull* phuPrimitive, CHull* phuModel) {
  // Each mesh collider checks the model's collision mesh and the hulls' values itself.
  switch (static_cast<CPrimitiveHull*>(phuPrimitive)->hu_pdPrimitive.pd_prtType) {
    case PRT_SPHERE:
      cldCollideSphereMesh(phuPrimitive, phuModel);
      break;
    case PRT_BOX:
      cldCollideBoxMesh(phuPrimitive, phuModel);
      break;
    case PRT_CAPSULE:
      cldCollideCapsuleMesh(phuPrimitive, phuModel);
      break;
    case PRT_CYLINDER:
      cldCollideCylinderMesh(phuPrimitive, phuModel);
      break;
    default:
      break;
  }
}

void cldCollidePrimitiveDummy(CHull*, CHull*) {}

void cldCollideSphereSphere(CPrimitiveHull* phuA, CPrimitiveHull* phuB) { SphereSphere(phuA, phuB); }

void cldCollideSphereBox(CPrimitiveHull* phuA, CPrimitiveHull* phuB) { SphereBox(phuA, phuB); }

void cldCollideCylinderSphere(CPrimitiveHull* phuA, CPrimitiveHull* phuB) { CylinderSphere(phuA, phuB); }

}  // namespace DrovaneEngine
