// The parachuting joint's drag row, its template and their declarations.
#include "physics/joints/ParachutingJoint.h"

#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/joints/Joints_local.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

void CParachutingJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CParachutingJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

SLONG CParachutingJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // Values that are not finite (a script's division by zero) write no rows rather than rows
  // that would put NaN into the bodies.
  if (!std::isfinite(jo_fParachuteCoefficient) || !jntIsFinite(jo_qvPosInSrc)) return 0;
  const INDEX r = cd.cl_iFirstRow;
  const Quaternion4f q1 = jntRowPlacement(cd, jo_pboSrc).q;
  const Vector3f d = jntCappedUnit(Rotate(q1 * jo_qvPosInSrc.q, Vector3f{0.0f, 1.0f, 0.0f}));
  const INDEX iVel = 6 * jo_pboSrc->bo_iClusterIndex;
  const Vector3f v{cd.cl_vVelocities[iVel], cd.cl_vVelocities[iVel + 1], cd.cl_vVelocities[iVel + 2]};
  // The whole speed, not the speed along d: the drag grows with how fast the body moves.
  const FLOAT s = Length(v);
  // The row stops all motion along d, pushing only along +d, with at most coefficient·s².
  mthSetRowV3f(cd.cl_mJ1, r, 0, d);
  cd.cl_vLow[r] = 0.0f;
  cd.cl_vHigh[r] = jo_fParachuteCoefficient * s * s;
  cd.cl_vRhs[r] = 0.0f;
  cd.cl_vRelSoftness[r] = 0.0f;
  return 1;
}

void CParachutingJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = jntMakeFinite(jo_fParachuteCoefficient, JNT_PARACHUTE_COEFFICIENT);
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (bReplaced)
    conErrorF("A parachuting joint had a coefficient or frames that were not finite; they are reset.\n");
}

CJoint* CParachutingJointTemplate::CreateJoint() {
  CParachutingJoint* pjo = new (std::nothrow) CParachutingJoint;
  if (pjo == nullptr) return nullptr;
  pjo->jo_fParachuteCoefficient = jt_fParachuteCoefficient;
  return pjo;
}

void mdDeclareParachutingJoint() {
  if (mdIsDeclared(CParachutingJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CParachutingJoint, "CParachutingJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_fParachuteCoefficient, "FLOAT", "", "3", 0);
    MD_HOOK(MD_POSTREAD, &CParachutingJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CParachutingJointTemplate, "CParachutingJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CParachutingJointTemplate::mdGetName);
    MD_MEMBER(jt_fParachuteCoefficient, "FLOAT", "Parachute coeff", "1", 0);
    MD_END_CLASS();
  }
}

}  // namespace DrovaneEngine
