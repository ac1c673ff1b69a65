// CAngularMotionJoint: spins the source body relative to the destination body (or the world) at
// a given angular velocity about a world axis, with a torque limit per world axis;
// CAngularMotionJointTemplate makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"

namespace DrovaneEngine {

class CAngularMotionJoint : public CJoint {
  MD_DECLARE_CLASS(CAngularMotionJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 3; }
  SLONG GetNuc() override { return 0; }
  // Three rows on ω_src − ω_dst in world axes asking for the axis times the angular velocity.
  SLONG GetJik(CClusterData& cd) override;

  // Stores the three values and wakes the bodies.
  void SetParams(const Vector3f& vAxis, FLOAT fAngVelocity, FLOAT fTorque);

  // A world file's values that are not finite are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();  // not read by the rows
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // not read by the rows
  FLOAT jo_fAngVelocity = 0.0f;                   // radians per second
  FLOAT jo_fTorque = 0.0f;                        // bound of each row
  Vector3f jo_vRotAxis{1.0f, 0.0f, 0.0f};         // world space; normalised by the build
};

class CAngularMotionJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CAngularMotionJointTemplate)
 public:
  CJoint* CreateJoint() override;
  CString mdGetName() const { return CString("Angular motion joint"); }
};

}  // namespace DrovaneEngine
