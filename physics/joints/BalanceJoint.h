// CBalanceJoint: an orientation servo turning the destination body, relative to the source
// body, toward a desired relative rotation, with a speed cap and a torque limit;
// CBalanceJointTemplate makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"

namespace DrovaneEngine {

class CBalanceJoint : public CJoint {
  MD_DECLARE_CLASS(CBalanceJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 3; }
  SLONG GetNuc() override { return 3; }
  // Three rows on ω_src − ω_dst, or none while the motor force is not above 0.
  SLONG GetJik(CClusterData& cd) override;
  // The rotation of qvRel becomes the target (its position is ignored); wakes the bodies.
  void SetDesiredPosition(const QuatVect& qvRel) override;

  // A world file's values that are not finite are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();                // not read by the rows
  QuatVect jo_qvPosInDst = QuatVect::Identity();                // not read by the rows
  Vector3f jo_vOffset{0.0f, 0.0f, 0.0f};                        // declared and copied, not read
  Quaternion4f jo_qDesiredDstInSrc = Quaternion4f::Identity();  // the destination in the source's frame
  FLOAT jo_fMotorForce = 0.0f;     // torque bound of each row; no rows when not above 0
  FLOAT jo_fMotorVelocity = 0.0f;  // the servo turns at most twice this fast (radians per second)
};

class CBalanceJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CBalanceJointTemplate)
 public:
  CJoint* CreateJoint() override;
  CString mdGetName() const { return CString("Balance joint"); }

  FLOAT jt_fMotorForce = 10000.0f;
  FLOAT jt_fMotorVelocity = 1000.0f;
};

}  // namespace DrovaneEngine
