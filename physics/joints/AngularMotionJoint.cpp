// The angular motion joint's rows, its template and their declarations.
#include "physics/joints/AngularMotionJoint.h"

#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsScript.h"
#include "physics/PhysicsSettings.h"
#include "physics/joints/Joints_local.h"
#include "startup/NativeCall.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Drives the relative spin of two bodies through three solver rows, one for each world axis.
// SetParams leaves an axis, a speed and a torque bound in the joint, and GetJik turns them into
// right sides and bounds, so a change shows from the next build on. The two placement frames are
// stored and handed back without affecting the rows. After a load, mdPostRead repairs the stored
// values, and the declaration function registers the types and the script operation.
void CAngularMotionJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CAngularMotionJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

SLONG CAngularMotionJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // Values that are not finite (a script's division by zero) write no rows rather than rows
  // that would put NaN into the bodies.
  if (!jntIsFinite(jo_vRotAxis) || !std::isfinite(jo_fAngVelocity) || std::isnan(jo_fTorque)) return 0;
  const INDEX r = cd.cl_iFirstRow;
  jntWriteAngularRows(cd, r, jo_pboDst);
  // A zero axis stays zero: the rows then hold the relative spin at 0.
  const Vector3f vRhs = jntCappedUnit(jo_vRotAxis) * jo_fAngVelocity;
  for (INDEX i = 0; i < 3; i++) {
    cd.cl_vRhs[r + i] = (&vRhs.x)[i];
    // The bound holds per world axis, not for the whole torque vector: with 10 on each row, a
    // diagonal torque can reach about 17.3. An infinite torque passes the check above and leaves
    // the rows unbounded.
    cd.cl_vLow[r + i] = -jo_fTorque;
    cd.cl_vHigh[r + i] = jo_fTorque;
    cd.cl_vRelSoftness[r + i] = phy_fBallCsp;
  }
  return 3;
}

void CAngularMotionJoint::SetParams(const Vector3f& vAxis, FLOAT fAngVelocity, FLOAT fTorque) {
  jo_vRotAxis = vAxis;
  jo_fAngVelocity = fAngVelocity;
  jo_fTorque = fTorque;
  ActivateBodies();
}

void CAngularMotionJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = jntMakeFinite(jo_fAngVelocity, 0.0f);
  // The repair call stands left of ||, so it still runs when an earlier value was already
  // replaced.
  bReplaced = jntMakeFinite(jo_fTorque, 0.0f) || bReplaced;
  if (!jntIsFinite(jo_vRotAxis)) {
    jo_vRotAxis = Vector3f{1.0f, 0.0f, 0.0f};
    bReplaced = TRUE;
  }
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (bReplaced)
    conErrorF(
        "An angular motion joint had an axis, velocity, torque or frames that were not finite; they are "
        "reset.\n");
}

// A new joint has torque 0, so its rows push nothing until SetParams gives it one. The result is
// null when memory runs out.
CJoint* CAngularMotionJointTemplate::CreateJoint() { return new (std::nothrow) CAngularMotionJoint; }

void mdDeclareAngularMotionJoint() {
  if (mdIsDeclared(CAngularMotionJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CAngularMotionJoint, "CAngularMotionJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_fAngVelocity, "FLOAT", "", "3", 0);
    MD_MEMBER(jo_fTorque, "FLOAT", "", "4", 0);
    MD_MEMBER(jo_vRotAxis, "Vector3f", "", "5", 0);
    MD_HOOK(MD_POSTREAD, &CAngularMotionJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CAngularMotionJointTemplate, "CAngularMotionJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CAngularMotionJointTemplate::mdGetName);
    MD_END_CLASS();
  }
  phyDeclareOperation(CAngularMotionJoint::md_pdtDataType, "SetParams", "void",
                      {{"Vector3f", "vAxis"}, {"FLOAT", "fAngVelocity"}, {"FLOAT", "fTorque"}},
                      vmNativeStubAddress<&CAngularMotionJoint::SetParams>());
}

}  // namespace DrovaneEngine
