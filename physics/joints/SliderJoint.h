// CSliderJoint: the source body moves relative to the destination body (or the world) along one
// axis without turning, between the stops of its limit; CSliderJointTemplate makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"
#include "physics/JointLimit.h"

namespace DrovaneEngine {

class CSliderJoint : public CJoint {
  MD_DECLARE_CLASS(CSliderJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 7; }
  SLONG GetNuc() override { return 5; }
  // The orientation lock, two rows across the slide axis and the limit's rows (5 to 7).
  SLONG GetJik(CClusterData& cd) override;
  // The stops and the run-time range in the destination side's joint frame.
  void RenderJoint() override;
  // Always wakes and stamps the bodies: a linear limit never reports its target reached.
  void ActivateBodiesIfNeeded() override;
  void StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;
  void RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;

  // Stops in metres, kept as given.
  void SetLimits(FLOAT fLo, FLOAT fHi);
  void GetLimits(FLOAT& fLo, FLOAT& fHi) const;

  // A world file's limit values that are not finite are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // the slide axis is this frame's X
  CJointLimit jo_jolAxisLimit;                    // stops in metres
  FLOAT jo_afSolution[7] = {};                    // warm start of rows 0-4
  UWORD jo_uwActiveEquation = 0;  // bits 0-2 orientation rows, 3-4 cross rows, 5-6 stop, motor
};

class CSliderJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CSliderJointTemplate)
 public:
  CJoint* CreateJoint() override;
  void RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) override;
  CString mdGetName() const { return CString("Slider joint"); }

  FLOAT jt_fLoLimit = -1.0f;  // metres
  FLOAT jt_fHiLimit = 1.0f;
};

// The slider's gizmo in the current model space: the range along X in colRange, the 0.2 sphere
// and, when fLo < fHi, the faces at the stops.
void jntDrawSliderFigure(const QuatVect& qvPlacement, FLOAT fLo, FLOAT fHi, ULONG colRange);

}  // namespace DrovaneEngine
