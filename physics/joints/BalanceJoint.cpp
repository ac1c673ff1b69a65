// The balance joint's orientation servo, its template and their declarations.
#include "physics/joints/BalanceJoint.h"

#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsSettings.h"
#include "physics/joints/Joints_local.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Steers the relative rotation of two bodies toward a target with three angular rows.
// SetDesiredPosition sets the target and wakes the bodies; GetJik then compares it with the
// current rotations at each build and asks for a limited turning speed. Force and speed come from
// the template when it creates the joint, and from the stored members after a load, where
// mdPostRead first replaces values that are not finite.
void CBalanceJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CBalanceJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

SLONG CBalanceJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // Written as a negated comparison so that a force that is not a number also ends here, along
  // with zero and negative ones.
  if (!(jo_fMotorForce > 0.0f)) return 0;
  const INDEX r = cd.cl_iFirstRow;
  const Quaternion4f q1 = jntRowPlacement(cd, jo_pboSrc).q;
  const Quaternion4f q2 = jntRowPlacement(cd, jo_pboDst).q;
  jntWriteAngularRows(cd, r, jo_pboDst);
  // The rows measure ω_src − ω_dst, so −c turns the destination by c relative to the source.
  const Vector3f c = jntServoCommand(q1, q2, jo_qDesiredDstInSrc, 2.0f * jo_fMotorVelocity, cd.cl_fStepTime);
  for (INDEX i = 0; i < 3; i++) {
    // A command of 0.5 about Y gives a right side of -0.5: the source is to spin 0.5 slower than
    // the destination, which is the destination turning forward.
    cd.cl_vRhs[r + i] = -(&c.x)[i];
    cd.cl_vLow[r + i] = -jo_fMotorForce;
    cd.cl_vHigh[r + i] = jo_fMotorForce;
    cd.cl_vRelSoftness[r + i] = phy_fBallCsp;
  }
  return 3;
}

void CBalanceJoint::SetDesiredPosition(const QuatVect& qvRel) {
  jo_qDesiredDstInSrc = qvRel.q;
  ActivateBodies();
}

void CBalanceJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = jntMakeFinite(jo_fMotorForce, 0.0f);
  bReplaced = jntMakeFinite(jo_fMotorVelocity, 0.0f) || bReplaced;
  if (!jntIsFinite(jo_qDesiredDstInSrc)) {
    // Identity is a real target here: the servo then aligns the two bodies, since this joint has
    // no state for "no target".
    jo_qDesiredDstInSrc = Quaternion4f::Identity();
    bReplaced = TRUE;
  }
  if (!jntIsFinite(jo_vOffset)) {
    jo_vOffset = Vector3f{0.0f, 0.0f, 0.0f};
    bReplaced = TRUE;
  }
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (bReplaced)
    conErrorF("A balance joint had a target, motor values or frames that were not finite; they are reset.\n");
}

CJoint* CBalanceJointTemplate::CreateJoint() {
  CBalanceJoint* pjo = new (std::nothrow) CBalanceJoint;
  if (pjo == nullptr) return nullptr;
  // Without this copy the force would stay at its default of 0 and the joint would write no rows.
  pjo->jo_fMotorForce = jt_fMotorForce;
  pjo->jo_fMotorVelocity = jt_fMotorVelocity;
  return pjo;
}

void mdDeclareBalanceJoint() {
  if (mdIsDeclared(CBalanceJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CBalanceJoint, "CBalanceJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_vOffset, "Vector3f", "", "3", 0);
    MD_MEMBER(jo_qDesiredDstInSrc, "Quaternion4f", "", "4", 0);
    MD_MEMBER(jo_fMotorForce, "FLOAT", "", "5", 0);
    MD_MEMBER(jo_fMotorVelocity, "FLOAT", "", "6", 0);
    MD_HOOK(MD_POSTREAD, &CBalanceJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CBalanceJointTemplate, "CBalanceJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CBalanceJointTemplate::mdGetName);
    MD_MEMBER(jt_fMotorForce, "FLOAT", "Motor force", "1", 0);
    MD_MEMBER(jt_fMotorVelocity, "FLOAT", "Motor velocity", "2", 0);
    MD_END_CLASS();
  }
}

}  // namespace DrovaneEngine
