// CManipulatorJoint: drags the grabbed frame on the source body toward the target frame on the
// destination body (or in the world) with bounded velocity and force and, when a torque is
// allowed, turns it toward the target's orientation; CManipulatorJointTemplate holds the bounds.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"

namespace DrovaneEngine {

class CManipulatorJoint : public CJoint {
  MD_DECLARE_CLASS(CManipulatorJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 6; }
  SLONG GetNuc() override { return 6; }
  // Three linear rows, and three angular ones while |jo_fMaxTorque| > 0.00001.
  SLONG GetJik(CClusterData& cd) override;

  // Sets the grabbed frame and the target frame; wakes nothing.
  void SetDesiredPlacements(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
    OnSetPlacement(qvInSrc, qvInDst);
  }
  void SetMaxLinVel(FLOAT f) { jo_fMaxLinVel = f; }

  // A world file's bounds that are not numbers become the template's defaults, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();  // the grabbed frame, source space
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // the target, destination or world space
  // The template's defaults, so that a joint made without it has bounds.
  FLOAT jo_fMaxLinVel = 10.0f;       // largest correcting velocity
  FLOAT jo_fMaxAngVel = 6.2831855f;  // radians per second
  FLOAT jo_fMaxForce = 3e38f;        // force scale of the linear rows
  FLOAT jo_fMaxTorque = 3e38f;       // 0.00001 or less in magnitude: orientation free
};

class CManipulatorJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CManipulatorJointTemplate)
 public:
  CJoint* CreateJoint() override;
  CString mdGetName() const { return CString("Manipulator joint"); }

  FLOAT jt_fMaxLinVel = 10.0f;
  FLOAT jt_fMaxAngVel = 6.2831855f;
  FLOAT jt_fMaxForce = 3e38f;
  FLOAT jt_fMaxTorque = 3e38f;
};

}  // namespace DrovaneEngine
