// Moving a built mechanism as a whole, kinematic parts by hand, and driving the parts toward the
// model's animated pose.
#include <cmath>

#include "Core/Profile.h"
#include "collision/Hull.h"
#include "models/AnimQueue.h"
#include "models/ModelInstance.h"
#include "models/ModelQueries.h"
#include "physics/Body.h"
#include "physics/Joint.h"
#include "physics/mechanisms/Mechanism.h"
#include "physics/mechanisms/MechanismMotionHandler.h"
#include "renderer/renderables/ModelRenderable.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// Moves a mechanism's parts in two ways: at once to a new placement, or step by step after the
// animated pose. SetAbsPlacement applies one world-space change to the root and the parts with
// bodies, then corrects the joints that tie the mechanism to the outside. EvaluateAnimation
// samples the bones and turns them into velocities for kinematic bodies, desired positions for
// joints and direct placements for hull-only parts. TeleportKinematicParts carries out such
// velocities by hand for one simulation step, and StopKinematicParts clears them.
QuatVect mchOrthonormalPlacement(const Matrix34f& m);

namespace {

QuatVect NormalisedRotation(QuatVect qv) {
  qv.q = Normalize(qv.q);
  return qv;
}

BOOL IsKinematicBody(const CBody* pbo) { return pbo != nullptr && (pbo->as_ulFlags & ASF_KINEMATIC) != 0; }

// The bone records of the current pose; kept for the whole run and reused by every call.
CStaticStackArray<BonePlacement> _abpBones;

}  // namespace

// With bit 0x1 set, the move is tested first and FALSE means that nothing was moved. Without it
// the parts are placed unconditionally.
BOOL CMechanism::SetAbsPlacement(const QuatVect& qvPlacement, ULONG ulFlags) {
  CModelRenderable* pmr = mch_hre.Get();
  const QuatVect qvOld = pmr != nullptr ? pmr->as_qvAbsPlacement : QuatVect::Identity();
  if (GetPartsCount() == 0) {
    if (pmr != nullptr) pmr->SetAbsPlacement(qvPlacement);
    return TRUE;
  }
  // The change in world space that takes the old placement to the new one. Without rotation, going
  // from x = 2 to x = 5 gives a shift of 3, and a part at x = 4 lands at 7.
  const QuatVect qvD = qvPlacement * Inverse(qvOld);
  // The parts moved: the root and every part with a body; the others ride on their ancestors.
  CStaticStackArray<QuatVect> aqvTargets;
  aqvTargets.Push(GetPartsCount());
  // All targets are computed before the first part moves. Read later, the placement of a part that
  // had moved along with its ancestor would get the change twice.
  for (INDEX i = 0; i < GetPartsCount(); i++) aqvTargets[i] = qvD * mch_aptMechanismParts[i].GetAbsPlacement();
  auto IsMoved = [&](INDEX i) { return i == 0 || mch_aptMechanismParts[i].mp_pboBody != nullptr; };
  if (ulFlags & 0x1) {
    for (INDEX i = 0; i < GetPartsCount(); i++) {
      // A result below 1 means that the part cannot complete its move. Every moved part is tested
      // before the first is placed, so a refusal leaves no half-moved mechanism.
      if (IsMoved(i) && mch_aptMechanismParts[i].CheckMove(aqvTargets[i]) < 1.0f) return FALSE;
    }
  }
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    if (!IsMoved(i)) continue;
    CMechanismPart& mp = mch_aptMechanismParts[i];
    mp.SetAbsPlacement(aqvTargets[i]);
    if (mp.mp_phuHull != nullptr && mp.mp_phuHull->hu_pboBody != nullptr) mp.mp_phuHull->hu_pboBody->Activate();
  }
  // Joints to the outside keep their place relative to the moved mechanism.
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CMechanismPart& mp = mch_aptMechanismParts[i];
    // Only the root and its direct children can hold such a joint here. The children are reached
    // only when the root has no body, because the loop ends after a root with one.
    if (i != 0 && mp.mp_iParent != 0) continue;
    if (mp.mp_pboBody != nullptr && mp.mp_pjoJoint != nullptr && mp.mp_pjoJoint->GetSrcBody() != nullptr) {
      QuatVect qvInSrc, qvInDst;
      mp.mp_pjoJoint->GetPlacement(qvInSrc, qvInDst);
      CBody* pboDst = mp.mp_pjoJoint->GetDstBody();
      const QuatVect qvDst = pboDst != nullptr ? pboDst->as_qvAbsPlacement : QuatVect::Identity();
      // The world-space change is rewritten in the destination body's space before it is applied.
      // Without rotation, a destination at x = 10, a shift of 3 and an old offset of 1 give -10 +
      // 3 + 10 + 1 = 4, so the joint goes from x = 11 to x = 14 in the world.
      const QuatVect qvNewInDst = NormalisedRotation(Inverse(qvDst) * qvD * qvDst * qvInDst);
      mp.mp_pjoJoint->OnSetPlacement(qvInSrc, qvNewInDst);
    }
    if (i == 0 && mp.mp_pboBody != nullptr) break;
  }
  return TRUE;
}

void CMechanism::TeleportKinematicParts() {
  const FLOAT fStep = simGetStep();
  // Without a simulation step there is nothing to integrate over.
  if (!(fStep > 0.0f) || !std::isfinite(fStep)) return;
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CBody* pbo = mch_aptMechanismParts[i].mp_pboBody;
    if (!IsKinematicBody(pbo)) continue;
    const Vector3f v = pbo->GetVelocity();
    const Vector3f w = pbo->GetAngVelocity();
    QuatVect qv = pbo->as_qvAbsPlacement;
    qv.v += v * fStep;
    const FLOAT fW = Length(w);
    // A body that does not spin has no axis; the zero vector avoids a division by zero, and the
    // angle is zero as well.
    const Vector3f vAxis = fW > 0.0f ? w / fW : Vector3f{0.0f, 0.0f, 0.0f};
    const Quaternion4f qR = mthAxisAngleToQuaternion(Vector4f{vAxis.x, vAxis.y, vAxis.z, fW * fStep});
    // The turn is about world axes, so it multiplies from the left, matching how EvaluateAnimation
    // derives the angular velocity. Normalizing keeps rounding errors from building up over many
    // steps.
    qv.q = Normalize(qR * qv.q);
    pbo->SetAbsPlacement(qv);
  }
}

void CMechanism::StopKinematicParts() {
  for (INDEX i = 0; i < GetPartsCount(); i++) {
    CBody* pbo = mch_aptMechanismParts[i].mp_pboBody;
    if (!IsKinematicBody(pbo)) continue;
    pbo->SetVelocity(Vector3f{0.0f, 0.0f, 0.0f});
    pbo->SetAngVelocity(Vector3f{0.0f, 0.0f, 0.0f});
  }
}

void CMechanism::EvaluateAnimation() {
  if (GetPartsCount() == 0 || mch_pmmhMotionHandler == nullptr) return;
  CModelRenderable* pmr = mch_hre.Get();
  if (pmr == nullptr || pmr->mr_pmiModelInstance == nullptr) return;
  const FLOAT fStep = simGetStep();
  // Without a simulation step no velocity reaches the pose in one step.
  if (!(fStep > 0.0f) || !std::isfinite(fStep)) return;
  CProfileSample ps("CMechanism::EvaluateAnimation()");

  // The pure animated pose: the handler keeps out of this evaluation.
  CAnimQueue* paq = mdlModelInstanceGetAnimQueue(pmr->mr_pmiModelInstance);
  mch_pmmhMotionHandler->mmh_bEvaluatingAnim = TRUE;
  // The cache is dropped on both sides of the evaluation: here so that no pose shaped by the
  // handler is reused, and again afterwards so that later readers do not get the pure animated
  // pose.
  aniInvalidateCache(paq);
  _abpBones.PopAll();
  mdlGetBonesAbsPlacement(pmr->mr_pmiModelInstance, _abpBones);
  const INDEX ctParts = GetPartsCount();
  CStaticStackArray<QuatVect> aqvBones;
  aqvBones.Push(ctParts);
  for (INDEX i = 0; i < ctParts; i++) {
    // A part whose name matches no bone keeps the identity, which is the model's origin.
    aqvBones[i] = QuatVect::Identity();
    for (INDEX b = 0; b < _abpBones.Count(); b++) {
      if (_abpBones[b].bp_idBone == mch_aptMechanismParts[i].mp_idPartName) {
        aqvBones[i] = mchOrthonormalPlacement(_abpBones[b].bp_mPlacement);
        break;
      }
    }
  }
  mch_pmmhMotionHandler->mmh_bEvaluatingAnim = FALSE;
  aniInvalidateCache(paq);

  const FLOAT fInvStep = 1.0f / fStep;
  const QuatVect qvRen = pmr->as_qvAbsPlacement;
  for (INDEX i = 0; i < ctParts; i++) {
    CMechanismPart& mp = mch_aptMechanismParts[i];
    CBody* pbo = mp.mp_pboBody;
    // A parent counts only if it comes earlier in the array; otherwise the part is treated as a
    // root. A hull-only part can therefore rely on its parent having been handled already in this
    // loop.
    const INDEX p = mp.mp_iParent >= 0 && mp.mp_iParent < i ? mp.mp_iParent : -1;
    if (IsKinematicBody(pbo)) {
      const QuatVect qvTarget = qvRen * aqvBones[i] * mp.mp_qvAspectOffset;
      const QuatVect qvCurrent = pbo->as_qvAbsPlacement;
      // This velocity closes the whole gap in one step: 0.1 units with a step of 0.05 gives 2
      // units per second.
      pbo->SetVelocity((qvTarget.v - qvCurrent.v) * fInvStep);
      Quaternion4f qT = qvTarget.q;
      const Quaternion4f& qC = qvCurrent.q;
      // A quaternion and its negative are the same rotation. Flipping the sign when the dot
      // product is negative picks the shorter way round, 10 degrees instead of 350.
      if (qT.x * qC.x + qT.y * qC.y + qT.z * qC.z + qT.w * qC.w < 0.0f) qT = qT * -1.0f;
      Vector3f vAxis;
      FLOAT fAngle = 0.0f;
      mthQuaternionToAxisAngle(Normalize(qT * Conj(qC)), vAxis, fAngle);
      pbo->SetAngVelocity(vAxis * (fAngle * fInvStep));
    } else if (pbo != nullptr || mp.mp_phuHull == nullptr) {
      if (mp.mp_pjoJoint == nullptr) continue;
      QuatVect qvParentPose = p >= 0 ? aqvBones[p] : QuatVect::Identity();
      QuatVect qvOwnPose = aqvBones[i];
      // Without a parent body the joint is tied to the world, so the own pose is taken in world
      // space and the parent pose is the identity.
      if (p < 0 || mch_aptMechanismParts[p].mp_pboBody == nullptr) {
        qvParentPose = QuatVect::Identity();
        qvOwnPose = qvRen * aqvBones[i];
      }
      mp.mp_pjoJoint->SetDesiredPosition(Inverse(qvOwnPose) * qvParentPose);
    } else {
      const QuatVect qvParentAbs = p < 0 ? qvRen : mch_aptMechanismParts[p].GetAbsPlacement();
      const QuatVect qvParentBone = p < 0 ? QuatVect::Identity() : aqvBones[p];
      // The bone's offset from its parent bone is applied to where the parent really is, not to
      // its animated place. Without rotation, a parent at x = 10 with bones at 2 and 3 puts the
      // part at x = 11.
      mp.SetAbsPlacement(qvParentAbs * Inverse(qvParentBone) * aqvBones[i]);
    }
  }
}

}  // namespace DrovaneEngine
