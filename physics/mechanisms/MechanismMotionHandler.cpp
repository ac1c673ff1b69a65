// The mechanism's motion handler: bones that have a part show the part's placement relative to
// its parent part, blended in from the animation over the first 0.2 s.
#include "physics/mechanisms/MechanismMotionHandler.h"

#include <cmath>

#include "physics/mechanisms/Mechanism.h"
#include "renderer/renderables/ModelRenderable.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

FLOAT CMechanismMotionHandler::GetLerpRatio() {
  // A clock that went back before the start (a new simulation from time 0) starts the blend
  // again there rather than showing the animation until the old start comes round.
  if (_tmCurrentTime.value < mmh_timStartTime.value) mmh_timStartTime = _tmCurrentTime;
  const DOUBLE dElapsed = DOUBLE(_tmCurrentTime.value - mmh_timStartTime.value) / 4294967296.0;
  const FLOAT f = FLOAT(dElapsed * 5.0);
  return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

CMechanismPart* CMechanismMotionHandler::GetMechanismPartByName(IDENT idName) {
  if (mmh_pmchMechanism == nullptr) return nullptr;
  for (INDEX i = 0; i < mmh_pmchMechanism->GetPartsCount(); i++) {
    if (mmh_pmchMechanism->mch_aptMechanismParts[i].mp_idPartName == idName) {
      return &mmh_pmchMechanism->mch_aptMechanismParts[i];
    }
  }
  return nullptr;
}

CMechanismPart* CMechanismMotionHandler::GetParentMechanismPart(CMechanismPart* pmp) {
  if (mmh_pmchMechanism == nullptr || pmp == nullptr) return nullptr;
  const INDEX i = pmp->mp_iParent;
  if (i < 0 || i >= mmh_pmchMechanism->GetPartsCount()) return nullptr;
  return &mmh_pmchMechanism->mch_aptMechanismParts[i];
}

BOOL CMechanismMotionHandler::Evaluate(CEvaluationQuery& eq) {
  if (mmh_bEvaluatingAnim || mmh_pmchMechanism == nullptr) return FALSE;
  const INDEX ct = eq.eq_aidEnvelopes.Count();
  if (eq.eq_apePositions.Count() != ct || eq.eq_areRotations.Count() != ct || eq.eq_afPosLengths.Count() != ct) {
    return FALSE;
  }
  CMechanism& mch = *mmh_pmchMechanism;
  CModelRenderable* pmr = mch.mch_hre.Get();
  const Vector3f vStretch = mch.GetStretch();
  const QuatVect qvRen = pmr != nullptr ? pmr->as_qvAbsPlacement : QuatVect::Identity();
  const FLOAT t = GetLerpRatio();
  const FLOAT fElapsed = FLOAT(DOUBLE(_tmCurrentTime.value - mmh_timStartTime.value) / 4294967296.0);
  BOOL bWritten = FALSE;
  for (INDEX i = 0; i < ct; i++) {
    CMechanismPart* pmp = GetMechanismPartByName(eq.eq_aidEnvelopes[i]);
    if (pmp == nullptr || pmp->mp_bDisableMotionHandler) continue;
    const Quaternion4f qa = eq.eq_areRotations[i].er_vResult;
    const Vector3f va = eq.eq_apePositions[i].er_vResult;
    const QuatVect qvOwn = pmp->GetAbsPlacement();
    QuatVect qvParent = qvRen;
    if (pmp->mp_iParent != -1) {
      CMechanismPart* pmpParent = GetParentMechanismPart(pmp);
      if (pmpParent == nullptr) continue;
      qvParent = pmpParent->GetAbsPlacement();
    }
    QuatVect qvRel = Inverse(qvParent) * qvOwn;
    qvRel.q = Normalize(qvRel.q);
    // A zero stretch component leaves that coordinate unscaled instead of dividing by zero.
    qvRel.v = Vector3f{vStretch.x != 0.0f ? qvRel.v.x / vStretch.x : qvRel.v.x,
                       vStretch.y != 0.0f ? qvRel.v.y / vStretch.y : qvRel.v.y,
                       vStretch.z != 0.0f ? qvRel.v.z / vStretch.z : qvRel.v.z};
    if (t >= 1.0f) {
      eq.eq_areRotations[i].er_vResult = qvRel.q;
      eq.eq_apePositions[i].er_vResult = qvRel.v;
      bWritten = TRUE;
      continue;
    }
    QuatVect qvBase{qa, va};
    if (pmp->mp_iParent == -1) {
      // The animated root as it would stand had the renderable kept moving from its starting
      // placement at the mechanism's velocity.
      QuatVect qvOrg = mch.mch_qvRenderableOrg;
      qvOrg.v += mch.mch_vVelocity * fElapsed;
      qvBase = Inverse(qvRen) * qvOrg * qvBase;
    }
    eq.eq_apePositions[i].er_vResult = qvBase.v + (qvRel.v - qvBase.v) * t;
    Quaternion4f qB = qvBase.q;
    Quaternion4f qR = qvRel.q;
    FLOAT c = qB.x * qR.x + qB.y * qR.y + qB.z * qR.z + qB.w * qR.w;
    if (c < 0.0f) {
      qR = qR * -1.0f;
      c = -c;
    }
    if (c < 0.99f) {
      const FLOAT fAngle = std::acos(c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c);
      const FLOAT fSin = std::sin(fAngle);
      eq.eq_areRotations[i].er_vResult = (qB * std::sin((1.0f - t) * fAngle) + qR * std::sin(t * fAngle)) * (1.0f / fSin);
    } else {
      eq.eq_areRotations[i].er_vResult = qB + (qR + qB * -1.0f) * t;
    }
    bWritten = TRUE;
  }
  return bWritten;
}

}  // namespace DrovaneEngine
