// CParachutingJoint: a one-sided drag on its source body along the joint frame's Y axis, its
// force capped by a coefficient times the squared speed; CParachutingJointTemplate makes it.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "physics/Joint.h"

namespace DrovaneEngine {

constexpr FLOAT JNT_PARACHUTE_COEFFICIENT = 13.3f;  // the template's default drag coefficient

class CParachutingJoint : public CJoint {
  MD_DECLARE_CLASS(CParachutingJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 1; }
  SLONG GetNuc() override { return 1; }
  SLONG GetJik(CClusterData& cd) override;

  // A world file's coefficient or frames that are not finite are reset, with an error.
  void mdPostRead(CMetaPointer mp);

  QuatVect jo_qvPosInSrc = QuatVect::Identity();
  QuatVect jo_qvPosInDst = QuatVect::Identity();  // not read by the row
  // The template's default, so that a joint made directly brakes as one made from a template.
  FLOAT jo_fParachuteCoefficient = JNT_PARACHUTE_COEFFICIENT;
};

class CParachutingJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CParachutingJointTemplate)
 public:
  CJoint* CreateJoint() override;
  CString mdGetName() const { return CString("Parachuting joint"); }

  FLOAT jt_fParachuteCoefficient = JNT_PARACHUTE_COEFFICIENT;
};

}  // namespace DrovaneEngine
