// CLinearMotionJoint: a linear motor driving the source body's velocity relative to the
// destination body (or the world) along a direction axis, and resisting sideways (and
// optionally upward) motion with the brake force; its rows pass through the centres of mass.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"

namespace DrovaneEngine {

class CLinearMotionJoint : public CJoint {
  MD_DECLARE_CLASS(CLinearMotionJoint)
 public:
  // Stores the frames and takes the offset from the bodies' current placements.
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  // Two rows, or three with the up axis; a count other than 3 counts as 2.
  SLONG GetMaxm() override { return jo_im == 3 ? 3 : 2; }
  SLONG GetNuc() override { return 0; }
  SLONG GetJik(CClusterData& cd) override;

  void SetDirectionAxis(const Vector3f& v) { jo_vDirectionAxis = v; }
  void SetSideAxis(const Vector3f& v) { jo_vSideAxis = v; }
  // The up axis, direction × side, joins as a third row when bWithUp is TRUE.
  void SetFreedomAxes(const Vector3f& vDirection, const Vector3f& vSide, BOOL bWithUp);
  // The joint's own brake force (not the base's break threshold of the same name).
  void SetBreakForce(FLOAT f) { jo_fBreakForce = f; }
  FLOAT GetBreakForce() const { return jo_fBreakForce; }
  // Each wakes the bodies when the value changes by more than 0.001.
  void SetAccelForce(FLOAT f);
  void SetVelocity(FLOAT f);

  // A world file's axes, forces and row count that would break the rows are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();
  QuatVect jo_qvPosInDst = QuatVect::Identity();
  Vector3f jo_vOffset{0.0f, 0.0f, 0.0f};         // source relative to destination, source axes
  Vector3f jo_vDirectionAxis{0.0f, 0.0f, 0.0f};  // world space, used as given
  Vector3f jo_vSideAxis{0.0f, 0.0f, 0.0f};
  Vector3f jo_vUpAxis{0.0f, 0.0f, 0.0f};  // used when jo_im is 3
  FLOAT jo_fBreakForce = 0.0f;            // bound of the side and up rows and of braking
  FLOAT jo_fAccelForce = 0.0f;            // bound of the forward push
  FLOAT jo_fVelocity = 0.0f;              // desired relative velocity along the direction
  INDEX jo_im = 2;                        // rows: 2, or 3 with the up axis
};

class CLinearMotionJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CLinearMotionJointTemplate)
 public:
  CJoint* CreateJoint() override;
  CString mdGetName() const { return CString("Linear motion joint"); }
};

}  // namespace DrovaneEngine
