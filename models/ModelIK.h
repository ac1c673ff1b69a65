// Inverse kinematics: a motion handler that bends a chain of a model instance's bones so that
// the chain's end reaches a target, by per-bone alignment with per-axis angle limits and a
// per-call limit on how far each bone may turn. Every evaluation of the queue it is attached to
// hands out the chain's placements in place of the animated ones.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "models/EvaluationQuery.h"

namespace DrovaneEngine {

class CModelInstance;

// One bone of the chain.
struct CIKEnvelopeData {
  MD_DECLARE_CLASS(CIKEnvelopeData)
 public:
  IDENT ike_idEnvelope;  // the bone, and the envelope its placement is evaluated under
  QuatVect ike_qvEnvelope{Quaternion4f::Identity(), {0.0f, 0.0f, 0.0f}};  // relative to the next record
  Quaternion4f ike_qOld = Quaternion4f::Identity();  // the rotation when the current ApplyIK began
  FLOAT ike_fBoneLength = 0.0f;
  Vector3f ike_vMinLimit{0.0f, 0.0f, 0.0f};  // Euler angles
  Vector3f ike_vMaxLimit{0.0f, 0.0f, 0.0f};
  BOOL ike_abIKControlledAxis[3] = {FALSE, FALSE, FALSE};
  Vector3f ike_vEffectorLocal{0.0f, 0.0f, 0.0f};  // the target in this bone's frame
};

class CIKMotionHandler : public CMotionHandler {
  MD_DECLARE_CLASS(CIKMotionHandler)
 public:
  CIKMotionHandler() { ikmh_aikeEnvelopeData.SetAllocationStep(16); }
  ~CIKMotionHandler() override = default;
  // Builds the chain from idTip up to idRoot (or the top of the skeleton). A second set-up
  // replaces the chain.
  void SetupIKMotionHandler(CModelInstance* pmi, IDENT idRoot, IDENT idTip);
  // Moves the chain toward the target (in the instance's space), each controlled axis turning
  // at most 3·s radians from its angle when the call began, within its limits.
  void ApplyIK(const QuatVect& qvTarget, FLOAT s);
  BOOL Evaluate(CEvaluationQuery& eq) override;

  CStaticStackArray<CIKEnvelopeData> ikmh_aikeEnvelopeData;  // tip first
  IDENT ikmh_idWorldEnvelope;       // the chain root's parent; invalid at the skeleton's top
  CModelInstance* ikmh_pmi = nullptr;
};

// Below this squared distance between a bone's direction and its goal the bone keeps its turn.
constexpr FLOAT IK_ALIGNED_DISTANCE2 = 0.00099982438f;

}  // namespace DrovaneEngine
