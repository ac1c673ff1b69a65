// The manipulator joint's rows, its template and their declarations.
#include "physics/joints/ManipulatorJoint.h"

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

namespace {
// Pulls a grabbed frame on one body toward a target frame by asking the solver for a bounded
// correcting velocity, and turns it the same way when a torque is allowed. Each GetJik call
// measures the remaining error anew from the stored frames, so moving the target between steps is
// enough to drag the body. The bounds start from the template, can be changed on the joint, and
// are checked after loading by mdPostRead and again before rows are written.
constexpr FLOAT MNP_NO_TORQUE = 0.00001f;
}  // namespace

// SetDesiredPlacements also ends here, so a new target simply waits for the next GetJik.
void CManipulatorJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CManipulatorJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

// Returns 0, 3 or 6 rows. The linear rows come first, so the angular ones can be left out without
// moving anything.
SLONG CManipulatorJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // A target or bound that is not a number (a damaged file, a script's 0/0) writes no rows
  // rather than rows that would put NaN into the body. Infinite force bounds are meant.
  if (!jntIsFinite(jo_qvPosInSrc) || !jntIsFinite(jo_qvPosInDst) || std::isnan(jo_fMaxLinVel) ||
      std::isnan(jo_fMaxAngVel) || std::isnan(jo_fMaxForce) || std::isnan(jo_fMaxTorque)) {
    return 0;
  }
  // Converts a position error into the velocity that removes part of it in one step. With
  // phy_fGlobalSp at 0.2 and a step of 0.01, k is 20, so an error of 0.1 asks for a velocity of 2.
  const FLOAT k = phy_fGlobalSp / cd.cl_fStepTime;
  const INDEX r = cd.cl_iFirstRow;
  const CJointAnchors ja = jntAnchors(cd, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  jntWriteAnchorRows(cd, r, ja, jo_pboDst);
  // The length is limited rather than each component, so a far target slows the pull without
  // bending its direction. With k at 20 and the default limit of 10, errors longer than 0.5 are
  // cut.
  const Vector3f v = jntClampLength(k * (ja.ja_a2 - ja.ja_a1), jo_fMaxLinVel);
  // A hundred times F sideways (overflowing to no bound for F near the largest FLOAT), and
  // along world Y down with F but up with a tenth of it.
  const FLOAT F = jo_fMaxForce;
  // The three rows follow world X, Y and Z, which is why the middle entry differs. F = 50 gives
  // -5000 to 5000 on X and Z, and -50 to 5 on Y.
  const FLOAT afLow[3] = {-100.0f * F, -F, -100.0f * F};
  const FLOAT afHigh[3] = {100.0f * F, 0.1f * F, 100.0f * F};
  const FLOAT afRhs[3] = {v.x, v.y, v.z};
  for (INDEX i = 0; i < 3; i++) {
    cd.cl_vRhs[r + i] = afRhs[i];
    cd.cl_vLow[r + i] = afLow[i];
    cd.cl_vHigh[r + i] = afHigh[i];
  }
  // A torque this close to zero leaves the orientation free, and the three angular rows are not
  // written.
  if (std::fabs(jo_fMaxTorque) <= MNP_NO_TORQUE) return 3;

  // The rotation from the grabbed frame to the target, the shorter way round.
  const Quaternion4f qA = ja.ja_q1 * jo_qvPosInSrc.q;
  Quaternion4f qe = Normalize(Conj(qA) * (ja.ja_q2 * jo_qvPosInDst.q));
  // A quaternion and its negative are the same rotation, but a negative w describes the long way
  // round. A 270 degree turn about Y has w = -0.707 and y = 0.707; flipping y gives 90 degrees the
  // other way. Only x, y and z are used below, so w is left alone.
  if (qe.w < 0.0f) {
    qe.x = -qe.x;
    qe.y = -qe.y;
    qe.z = -qe.z;
  }
  // Twice the vector part of a unit quaternion is close to the angle in radians when the angle is
  // small: 0.1 radians gives 0.09996. At half a turn it gives 2 rather than 3.14, so large errors
  // are corrected more gently.
  const Vector3f w = jntClampLength(Rotate(ja.ja_q1, (2.0f * k) * Vector3f{qe.x, qe.y, qe.z}), jo_fMaxAngVel);
  const FLOAT afW[3] = {w.x, w.y, w.z};
  for (INDEX i = 0; i < 3; i++) {
    Vector3f vUnit{0.0f, 0.0f, 0.0f};
    (&vUnit.x)[i] = 1.0f;
    // Columns from 3 hold the angular part, so each of these rows acts on rotation about one world
    // axis.
    mthSetRowV3f(cd.cl_mJ1, r + 3 + i, 3, vUnit);
    if (jo_pboDst != nullptr) mthSetRowV3f(cd.cl_mJ2, r + 3 + i, 3, -vUnit);
    cd.cl_vRhs[r + 3 + i] = afW[i];
    cd.cl_vLow[r + 3 + i] = -jo_fMaxTorque;
    cd.cl_vHigh[r + 3 + i] = jo_fMaxTorque;
  }
  return 6;
}

// Only NaN bounds are replaced. Infinite ones are kept, in line with what GetJik accepts.
void CManipulatorJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  // A freshly built joint supplies the defaults, so the numbers are written in the class alone and
  // cannot drift apart from a copy here.
  const CManipulatorJoint mjDefault;
  BOOL bReplaced = FALSE;
  // This list and afDefault below must keep the same order, since they are paired by index.
  FLOAT* apf[4] = {&jo_fMaxLinVel, &jo_fMaxAngVel, &jo_fMaxForce, &jo_fMaxTorque};
  const FLOAT afDefault[4] = {mjDefault.jo_fMaxLinVel, mjDefault.jo_fMaxAngVel, mjDefault.jo_fMaxForce,
                              mjDefault.jo_fMaxTorque};
  for (INDEX i = 0; i < 4; i++) {
    if (std::isnan(*apf[i])) {
      *apf[i] = afDefault[i];
      bReplaced = TRUE;
    }
  }
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (bReplaced)
    conErrorF("A manipulator joint had bounds or frames that were not numbers; they are reset.\n");
}

CJoint* CManipulatorJointTemplate::CreateJoint() {
  CManipulatorJoint* pjo = new (std::nothrow) CManipulatorJoint;
  if (pjo == nullptr) return nullptr;
  // The bounds are copied once; later changes to the template do not reach joints already made.
  pjo->jo_fMaxLinVel = jt_fMaxLinVel;
  pjo->jo_fMaxAngVel = jt_fMaxAngVel;
  pjo->jo_fMaxForce = jt_fMaxForce;
  pjo->jo_fMaxTorque = jt_fMaxTorque;
  return pjo;
}

void mdDeclareManipulatorJoint() {
  if (mdIsDeclared(CManipulatorJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CManipulatorJoint, "CManipulatorJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_fMaxLinVel, "FLOAT", "", "3", 0);
    MD_MEMBER(jo_fMaxAngVel, "FLOAT", "", "4", 0);
    MD_MEMBER(jo_fMaxForce, "FLOAT", "", "5", 0);
    MD_MEMBER(jo_fMaxTorque, "FLOAT", "", "6", 0);
    MD_HOOK(MD_POSTREAD, &CManipulatorJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CManipulatorJointTemplate, "CManipulatorJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CManipulatorJointTemplate::mdGetName);
    // Unlike the joint's own members, the template's carry a display name in the third argument.
    MD_MEMBER(jt_fMaxLinVel, "FLOAT", "Max linear vel", "1", 0);
    MD_MEMBER(jt_fMaxAngVel, "FLOAT", "Max angular vel", "2", 0);
    MD_MEMBER(jt_fMaxForce, "FLOAT", "Max force", "3", 0);
    MD_MEMBER(jt_fMaxTorque, "FLOAT", "Max torque", "4", 0);
    MD_END_CLASS();
  }
  CDataType* pdt = CManipulatorJoint::md_pdtDataType;
  // Neither operation wakes the bodies, and the angular, force and torque bounds have no script
  // operation here.
  phyDeclareOperation(pdt, "SetDesiredPlacements", "void", {{"QuatVect", "qvInSrc"}, {"QuatVect", "qvInDst"}},
                      vmNativeStubAddress<&CManipulatorJoint::SetDesiredPlacements>());
  phyDeclareOperation(pdt, "SetMaxLinVel", "void", {{"FLOAT", "f"}},
                      vmNativeStubAddress<&CManipulatorJoint::SetMaxLinVel>());
}

}  // namespace DrovaneEngine
