// How a mechanism spreads its template's total mass over its parts: the mechanism-wide factors,
// each part's mass, centre of mass and inertia, and the shape-based inertia.
#include <cmath>

#include "Core/Math.h"
#include "collision/Hull.h"
#include "materials/Material.h"
#include "physics/Inertia.h"
#include "physics/mechanisms/Mechanism.h"

namespace DrovaneEngine {

namespace {

// Turns a template's total mass into a mass, a centre of mass and an inertia for each part.
// DistributeMassOverParts comes first: it walks the template tree through GetMechanismVirtualMass
// and derives the mass per size and the density factor. CalculateProperties then fills a record
// prepared by Initialize, sharing mass by the diagonal of the stretched shape boxes and treating
// the part as a sphere for inertia. CalculateRealPartInertia replaces that inertia with one summed
// from the shapes, and needs the centre of mass already in the record.
constexpr FLOAT SQRT3 = 1.7320508f;

// The box multiplied by the stretch, its corners sorted again per axis (a negative stretch
// swaps them).
Box3f StretchBox(const Box3f& box, const Vector3f& vStretch) {
  const FLOAT ax0 = box.x0 * vStretch.x, ax1 = box.x1 * vStretch.x;
  const FLOAT ay0 = box.y0 * vStretch.y, ay1 = box.y1 * vStretch.y;
  const FLOAT az0 = box.z0 * vStretch.z, az1 = box.z1 * vStretch.z;
  return Box3f{std::min(ax0, ax1), std::min(ay0, ay1), std::min(az0, az1),
               std::max(ax0, ax1), std::max(ay0, ay1), std::max(az0, az1)};
}

// The length of the box's diagonal.
FLOAT BoxSize(const Box3f& box) { return Length(Vector3f{box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0}); }

}  // namespace

void CMechanism::DistributeMassOverParts(CMechanismPartTemplate* pptRoot) {
  const FLOAT fTotal = mch_pmtTemplate != nullptr ? mch_pmtTemplate->mt_fTotalMass : 100.0f;
  // An unstretched mechanism has stretch (1, 1, 1), whose length is the square root of 3, so the
  // factor is 1. Mass grows linearly with stretch: 100 at (2, 2, 2) becomes 200.
  mch_fMass = Length(GetStretch()) / SQRT3 * fTotal;
  if (mch_pmtTemplate != nullptr && mch_pmtTemplate->mt_pmaMaterial.Get() != nullptr) {
    CMaterialAttributes* pma = mch_pmtTemplate->mt_pmaMaterial.Get();
    // A shared material is used directly. Any other is copied, so that the mechanism does not work
    // on the template's own object; a copy of the wrong type is deleted and the pointer becomes
    // null.
    if (pma->IsShared()) {
      mch_pma = pma;
    } else {
      CMetaPointer mp = mdCopy(CMetaPointer(pma->mdGetDataType(), static_cast<void*>(pma)));
      if (mp.mp_pObject != nullptr && mdIsDerivedFrom(mp.mp_pdtType, CMaterialAttributes::md_pdtDataType)) {
        mch_pma = static_cast<CMaterialAttributes*>(mp.mp_pObject);
      } else {
        if (mp.mp_pObject != nullptr) mdDelete(mp);
        mch_pma = nullptr;
      }
    }
  }
  // The tree walk adds to this sum, so it must start at zero. Sums that are not positive become 1
  // afterwards to keep the divisions below valid.
  mch_fShapeSizeSum = 0.0f;
  mch_fMassPerSize = 0.0f;
  FLOAT fVirtualMass = GetMechanismVirtualMass(pptRoot);
  if (!(mch_fShapeSizeSum > 0.0f)) mch_fShapeSizeSum = 1.0f;
  if (!(fVirtualMass > 0.0f)) fVirtualMass = 1.0f;
  mch_fMassPerSize = mch_fMass / mch_fShapeSizeSum;
  // The unstretched total is used because the virtual mass comes from unstretched hulls. A total
  // of 100 over a virtual mass of 50 gives 2; the stretch is applied later, in
  // CalculateRealPartInertia.
  mch_fDensityFactor = fTotal / fVirtualMass;
}

// Returns the summed hull masses of this part and its descendants and, as a side effect, adds
// their sizes to mch_fShapeSizeSum. The depth limit ends the recursion.
FLOAT CMechanism::GetMechanismVirtualMass(CMechanismPartTemplate* ppt, INDEX iDepth) {
  if (ppt == nullptr || iDepth >= MCH_MAX_PART_DEPTH) return 0.0f;
  const Vector3f vStretch = GetStretch();
  FLOAT fResult = 0.0f;
  for (INDEX j = 0; j < ppt->mpt_astShapes.Count(); j++) {
    CMechanismShapeTemplate& st = ppt->mpt_astShapes[j];
    if (st.mst_phtHull == nullptr) continue;
    FLOAT fMass = 0.0f;
    Vector3f vInertia{0.0f, 0.0f, 0.0f};
    st.mst_phtHull->GetMassProperties(st.mst_fRelativeDesity, fMass, vInertia);
    fResult += fMass;
    // Weighting by the relative mass here matches the multiplication in CalculateProperties, so
    // the part masses add up to the mechanism's. Two parts of size 2 with relative masses 1 and 3
    // sum to 8; a mass of 80 gives 10 per size, and the parts weigh 20 and 60.
    mch_fShapeSizeSum += BoxSize(StretchBox(st.mst_phtHull->GetHullBoundingBox(), vStretch)) * ppt->mpt_fRelativeMass;
  }
  for (INDEX i = 0; i < ppt->mpt_aptChildren.Count(); i++) {
    fResult += GetMechanismVirtualMass(&ppt->mpt_aptChildren[i], iDepth + 1);
  }
  return fResult;
}

// Must run before each CalculateProperties, which adds to the mass left here and writes into the
// shape array sized here.
void CMechanismPartMassProperties::Initialize(CMechanismPartTemplate* ppt) {
  mpmp_pmpTemplate = ppt;
  mpmp_afShapeMass.PopAll();
  if (ppt != nullptr && ppt->mpt_astShapes.Count() > 0) {
    mpmp_afShapeMass.Push(ppt->mpt_astShapes.Count());
    for (INDEX j = 0; j < mpmp_afShapeMass.Count(); j++) mpmp_afShapeMass[j] = 0.0f;
  }
  mpmp_fMass = 0.0f;
  mpmp_vInertia = Vector3f{0.0f, 0.0f, 0.0f};
  mpmp_qvOffset = QuatVect::Identity();
}

void CMechanismPartMassProperties::CalculateProperties(const Vector3f& vStretch, FLOAT fMassPerSize,
                                                       FLOAT /*fDensityFactor*/) {
  CMechanismPartTemplate* ppt = mpmp_pmpTemplate;
  if (ppt == nullptr) return;
  Vector3f vSum{0.0f, 0.0f, 0.0f};
  Box3f boxUnion = Box3f::Empty();
  for (INDEX j = 0; j < ppt->mpt_astShapes.Count(); j++) {
    CMechanismShapeTemplate& st = ppt->mpt_astShapes[j];
    if (st.mst_phtHull == nullptr) continue;
    const Box3f boxShape = st.mst_phtHull->GetHullBoundingBox();
    const FLOAT fMass = BoxSize(StretchBox(boxShape, vStretch)) * fMassPerSize;
    mpmp_afShapeMass[j] = fMass;
    // Sums towards a mass-weighted centre: masses of 1 at x = 0 and 3 at x = 4 put it at x = 3.
    vSum += st.mst_phtHull->hut_qvRelPlacement.v * fMass;
    mpmp_fMass += fMass;
    boxUnion = boxUnion.Union(boxShape);
  }
  if (!(mpmp_fMass > 0.0f)) mpmp_fMass = 1.0f;
  Vector3f vCentre = vSum / mpmp_fMass;
  // The flag replaces the weighted centre with the part's origin; the template's offset is added
  // in both cases.
  if (ppt->mpt_bCenterOfMassInPartPosition) vCentre = Vector3f{0.0f, 0.0f, 0.0f};
  vCentre += ppt->mpt_vMassCenterOffset;
  mpmp_qvOffset = QuatVect{Quaternion4f::Identity(),
                           Vector3f{vCentre.x * vStretch.x, vCentre.y * vStretch.y, vCentre.z * vStretch.z}};
  // Applied after the centre has been divided out, so it changes the part's weight without
  // shifting its centre. The entries in mpmp_afShapeMass stay without this factor.
  mpmp_fMass *= ppt->mpt_fRelativeMass;
  // The empty union (no shape) stays empty: its size is about 3e38, the sphere's inertia then
  // not finite, and the fallback below gives (1, 1, 1).
  const Box3f boxStretched = boxUnion.IsEmpty() ? boxUnion : StretchBox(boxUnion, vStretch);
  // For a cube this is half its side: side 2 has a diagonal of about 3.46, which gives a radius of
  // 1.
  const FLOAT fRadius = BoxSize(boxStretched) / SQRT3 * 0.5f;
  mpmp_vInertia = phyGetSphereInertia(mpmp_fMass, fRadius);
  if (!(std::isfinite(mpmp_vInertia.x) && std::isfinite(mpmp_vInertia.y) && std::isfinite(mpmp_vInertia.z))) {
    mpmp_vInertia = Vector3f{1.0f, 1.0f, 1.0f};
  }
}

void CMechanism::CalculateRealPartInertia(CMechanismPartTemplate* ppt, const Vector3f& vStretch,
                                          CMechanismPartMassProperties& mpmp) {
  const FLOAT s = Length(vStretch) / SQRT3;
  Vector3f vSum{0.0f, 0.0f, 0.0f};
  for (INDEX j = 0; j < ppt->mpt_astShapes.Count(); j++) {
    CMechanismShapeTemplate& st = ppt->mpt_astShapes[j];
    if (st.mst_phtHull == nullptr) continue;
    FLOAT m = 0.0f;
    Vector3f vI{0.0f, 0.0f, 0.0f};
    st.mst_phtHull->GetMassProperties(st.mst_fRelativeDesity * mch_fDensityFactor, m, vI);
    m *= s;
    vI *= s;
    // The diagonal of R·diag(I)·Rᵀ: the moments about the part's axes.
    const Matrix33f mR = mthQuaternionToMatrix(st.mst_phtHull->hut_qvRelPlacement.q);
    const Vector3f vIp{mR.m00 * mR.m00 * vI.x + mR.m01 * mR.m01 * vI.y + mR.m02 * mR.m02 * vI.z,
                       mR.m10 * mR.m10 * vI.x + mR.m11 * mR.m11 * vI.y + mR.m12 * mR.m12 * vI.z,
                       mR.m20 * mR.m20 * vI.x + mR.m21 * mR.m21 * vI.y + mR.m22 * mR.m22 * vI.z};
    // The distance from the centre of mass feeds the parallel-axis terms below: a mass of 2 at (3,
    // 0, 0) adds nothing about x and 18 about y and z, before the stretch factors.
    const Vector3f d = st.mst_phtHull->hut_qvRelPlacement.v - mpmp.mpmp_qvOffset.v;
    vSum.x += (vIp.x + m * (d.y * d.y + d.z * d.z)) * vStretch.x * vStretch.x;
    vSum.y += (vIp.y + m * (d.x * d.x + d.z * d.z)) * vStretch.y * vStretch.y;
    vSum.z += (vIp.z + m * (d.x * d.x + d.y * d.y)) * vStretch.z * vStretch.z;
  }
  mpmp.mpmp_vInertia = vSum;
}

}  // namespace DrovaneEngine
