// The inverse-kinematics motion handler and its meta-data.
#include "models/ModelIK.h"

#include <algorithm>
#include <cmath>

#include "Core/MetaDeclare.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelQueries.h"
#include "models/Skeleton.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

constexpr FLOAT IK_PI = 3.1415927f;
constexpr FLOAT IK_2PI = 6.2831855f;

// An angle brought into -π..π.
FLOAT Wrap(FLOAT f) {
  FLOAT r = std::fmod(f + IK_PI, IK_2PI);
  // fmod keeps the sign of its dividend, so an input below -π needs this lift: -4 leaves -0.858,
  // which becomes 5.425 and returns as 2.283. An input of exactly π comes back as -π.
  if (r < 0.0f) r += IK_2PI;
  return r - IK_PI;
}

FLOAT Component(const Vector3f& v, INDEX k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
void SetComponent(Vector3f& v, INDEX k, FLOAT f) { (k == 0 ? v.x : (k == 1 ? v.y : v.z)) = f; }

// The bone's placement in the instance's space; the identity when it has none.
QuatVect AbsolutePlacement(CModelInstance* pmi, IDENT idBone, BOOL* pbFound = nullptr) {
  Matrix34f m = Matrix34f::Identity();
  const BOOL bFound = idBone.IsValid() && mdlGetBoneAbsolutePlacement(pmi, idBone, m);
  if (pbFound != nullptr) *pbFound = bFound;
  return mthMatrixToQuatVect(bFound ? m : Matrix34f::Identity());
}

}  // namespace

// Two passes: the walk from tip to root records each bone's absolute placement, then the last loop
// makes each one relative to the record after it. A null instance, skeleton or LOD returns before
// the old chain is dropped.
void CIKMotionHandler::SetupIKMotionHandler(CModelInstance* pmi, IDENT idRoot, IDENT idTip) {
  if (pmi == nullptr) return;
  CSkeleton* pskl = mdlModelConfigurationGetSkeleton(mdlModelInstanceGetConfiguration(pmi));
  if (pskl == nullptr) return;
  CSkeletonLOD* pslod = sklGetSkeletonLOD(pskl, sklFindSkeletonLOD(pskl, 0.0f));
  if (pslod == nullptr) return;
  // A second set-up starts a new chain: the old records are relative already and would be
  // converted again.
  ikmh_aikeEnvelopeData.PopAll();
  IDENT id = idTip;
  const INDEX ctMaxBones = pslod->slod_asbBones.Count();
  for (INDEX iStep = 0;; iStep++) {
    SkeletonBone* psb = sklFindBone(pslod, id);
    if (psb == nullptr) return;
    BOOL bFound = FALSE;
    const QuatVect qv = AbsolutePlacement(pmi, id, &bFound);
    // A bone without a placement gets no record, but the walk goes on; the record below it then
    // becomes relative to the next bone that was found.
    if (bFound) {
      CIKEnvelopeData& ike = ikmh_aikeEnvelopeData.Push();
      ike = CIKEnvelopeData();
      ike.ike_idEnvelope = id;
      ike.ike_qvEnvelope = qv;
      ike.ike_fBoneLength = sklGetBoneLength(psb);
      ike.ike_vMinLimit = sklGetBoneMinLimits(psb);
      ike.ike_vMaxLimit = sklGetBoneMaxLimits(psb);
      const ULONG ulFlags = sklGetBoneIKFlags(psb);
      for (INDEX k = 0; k < 3; k++) ike.ike_abIKControlledAxis[k] = (ulFlags & (1u << k)) != 0;
    }
    // Compared before id moves to the parent, so the root bone itself is still recorded and id
    // ends up as the root's parent.
    const BOOL bRoot = id == idRoot;
    id = sklGetBoneParent(psb);
    // A damaged skeleton whose parents loop ends after as many steps as it has bones.
    if (bRoot || !id.IsValid() || iStep >= ctMaxBones) break;
  }
  ikmh_idWorldEnvelope = id;
  ikmh_pmi = pmi;
  const QuatVect qvWorld = AbsolutePlacement(pmi, ikmh_idWorldEnvelope);
  const INDEX ct = ikmh_aikeEnvelopeData.Count();
  // Tip to root is the order that works: record i needs the absolute placement of record i + 1,
  // which has not been converted yet.
  for (INDEX i = 0; i < ct; i++) {
    const QuatVect& qvParent = i + 1 < ct ? ikmh_aikeEnvelopeData[i + 1].ike_qvEnvelope : qvWorld;
    ikmh_aikeEnvelopeData[i].ike_qvEnvelope = Inverse(qvParent) * ikmh_aikeEnvelopeData[i].ike_qvEnvelope;
  }
}

// Ten passes in the manner of cyclic coordinate descent. Each pass carries the target down from
// the root into every bone's frame, then turns the bones from the tip upward. A bone's goal
// depends only on itself and the bones above it, so turning the ones below leaves it valid.
void CIKMotionHandler::ApplyIK(const QuatVect& qvTarget, FLOAT s) {
  const INDEX ct = ikmh_aikeEnvelopeData.Count();
  // Nothing without a chain, or after a set-up that found no instance to follow.
  if (ct == 0 || ikmh_pmi == nullptr) return;
  const QuatVect qvWorldInv = Inverse(AbsolutePlacement(ikmh_pmi, ikmh_idWorldEnvelope));
  // Taken once, before the passes: step and limits are measured from these angles, so ten passes
  // together cannot turn an axis further than fMaxStep.
  for (INDEX i = 0; i < ct; i++) ikmh_aikeEnvelopeData[i].ike_qOld = ikmh_aikeEnvelopeData[i].ike_qvEnvelope.q;
  const FLOAT fMaxStep = s * 3.0f;
  for (INDEX iIteration = 0; iIteration < 10; iIteration++) {
    QuatVect qvGoal = qvWorldInv * qvTarget;
    for (INDEX i = ct - 1; i >= 0; i--) {
      qvGoal = Inverse(ikmh_aikeEnvelopeData[i].ike_qvEnvelope) * qvGoal;
      ikmh_aikeEnvelopeData[i].ike_vEffectorLocal = qvGoal.v;
    }
    // The chain's end, the tip bone's (0, 0, -length), carried into each bone's frame in turn:
    // every bone turns so that the end of the chain below it points at the target.
    Vector3f p{0.0f, 0.0f, -ikmh_aikeEnvelopeData[0].ike_fBoneLength};
    for (INDEX i = 0; i < ct; i++) {
      CIKEnvelopeData& ike = ikmh_aikeEnvelopeData[i];
      const Vector3f d = p;
      const Vector3f e = ike.ike_vEffectorLocal;
      const Vector3f vDiff = d - e;
      // Compares the points themselves, not their directions: a chain end within about 0.032 units
      // of the goal leaves the bone as it is, while p is still carried on to the parent.
      if (Dot(vDiff, vDiff) > IK_ALIGNED_DISTANCE2) {
        const Vector3f dn = Normalize(d), en = Normalize(e);
        const Vector3f vAxis = Normalize(Cross(dn, en));
        // Rounding can push the dot product just past 1, where acos would return NaN.
        const FLOAT fAngle = std::acos(std::clamp(Dot(dn, en), -1.0f, 1.0f));
        const Quaternion4f r = Normalize(mthAxisAngleToQuaternion(Vector4f{vAxis.x, vAxis.y, vAxis.z, fAngle}));
        // r multiplies from the right because d and e, and so the axis, are in the bone's own
        // frame.
        const Quaternion4f qNew = Normalize(ike.ike_qvEnvelope.q * r);
        const Vector3f aNew = mthQuaternionToEuler(qNew);
        const Vector3f aOld = mthQuaternionToEuler(ike.ike_qOld);
        Vector3f a = aOld;
        for (INDEX k = 0; k < 3; k++) {
          if (!ike.ike_abIKControlledAxis[k]) continue;
          const FLOAT fMin = Component(ike.ike_vMinLimit, k), fMax = Component(ike.ike_vMaxLimit, k);
          FLOAT c = Component(aOld, k);
          if (c < fMin) c = fMin;
          // Written as a negated test so that a NaN angle also ends at fMax.
          if (!(c < fMax)) c = fMax;
          // Signed ways from c to the two limits. A limit more than half a turn away wraps to the
          // other sign, and the sign tests below then ignore it, as a wrapped step cannot reach
          // it.
          const FLOAT lo = Wrap(fMin - c), hi = Wrap(fMax - c);
          // Wrap picks the short way round. With c = 0.5, a wanted angle of 1.0, fMax = 0.6 and
          // fMaxStep = 0.3, the step of 0.5 is cut to 0.3, then to hi = 0.1, and the axis stops at
          // 0.6.
          FLOAT fDelta = std::clamp(Wrap(Component(aNew, k) - c), -fMaxStep, fMaxStep);
          if (hi >= 0.0f && hi < fDelta) fDelta = hi;
          if (lo <= 0.0f && fDelta < lo) fDelta = lo;
          SetComponent(a, k, Wrap(c + fDelta));
        }
        ike.ike_qvEnvelope.q = Normalize(mthEulerToQuaternion(a));
      }
      // Uses the rotation just chosen, so the parent aims the chain end where it now is.
      p = Rotate(ike.ike_qvEnvelope.q, p) + ike.ike_qvEnvelope.v;
    }
  }
}

// Overwrites the results of the envelopes that name a bone of the chain and leaves the others
// alone. A result array is written only if its length matches the names; the return value reports
// a matching name, even when neither array was written.
BOOL CIKMotionHandler::Evaluate(CEvaluationQuery& eq) {
  const INDEX ctNames = eq.eq_aidEnvelopes.Count();
  const BOOL bPositions = eq.eq_apePositions.Count() == ctNames;
  const BOOL bRotations = eq.eq_areRotations.Count() == ctNames;
  BOOL bAny = FALSE;
  for (INDEX j = 0; j < ctNames; j++) {
    for (INDEX i = 0; i < ikmh_aikeEnvelopeData.Count(); i++) {
      const CIKEnvelopeData& ike = ikmh_aikeEnvelopeData[i];
      if (ike.ike_idEnvelope != eq.eq_aidEnvelopes[j]) continue;
      if (bPositions) eq.eq_apePositions[j].er_vResult = ike.ike_qvEnvelope.v;
      if (bRotations) eq.eq_areRotations[j].er_vResult = ike.ike_qvEnvelope.q;
      bAny = TRUE;
    }
  }
  return bAny;
}

void mdDeclareIKMotionHandler() {
  // Makes repeated calls harmless. CIKEnvelopeData is declared ahead of the handler, whose array
  // member names it as its element type.
  if (mdIsDeclared(CIKMotionHandler::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CIKEnvelopeData, "CIKEnvelopeData", 5, "", 0);
  MD_MEMBER(ike_idEnvelope, "IDENT", "", "1", 0);
  MD_MEMBER(ike_qvEnvelope, "QuatVect", "", "2", 0);
  MD_MEMBER(ike_qOld, "Quaternion4f", "", "5", 0);
  MD_MEMBER(ike_fBoneLength, "FLOAT", "", "3", 0);
  MD_MEMBER(ike_vMinLimit, "Vector3f", "", "6", 0);
  MD_MEMBER(ike_vMaxLimit, "Vector3f", "", "7", 0);
  MD_MEMBER(ike_abIKControlledAxis, "BOOL[3]", "", "8", 0);
  MD_MEMBER(ike_vEffectorLocal, "Vector3f", "", "4", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CIKMotionHandler, "CIKMotionHandler", 2, "CMotionHandler", 0);
  MD_MEMBER(ikmh_aikeEnvelopeData, "CStaticStackArray<CIKEnvelopeData>", "", "1", 0);
  MD_MEMBER(ikmh_idWorldEnvelope, "IDENT", "", "2", 0);
  MD_MEMBER(ikmh_pmi, "CModelInstance*", "", "3", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
