// The wheel joint's rows, suspension, steering and driving, warm starting and drawing, its
// template, and their declarations.
#include "physics/joints/WheelJoint.h"

#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "graphics/DrawUtil.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsScript.h"
#include "physics/PhysicsSettings.h"
#include "physics/joints/Joints_local.h"
#include "startup/NativeCall.h"
#include "startup/Engine.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {

// Ties a wheel body to a vehicle body with a sprung anchor, one row that keeps the steering and
// driving axes perpendicular, and a limit with a motor for either axis. The template or the
// setters fill in the limits and suspension constants, and GetJik reads them on every build, so a
// change takes effect at the next one. GetJik also leaves the two world axes in jo_avAxes for
// RenderJoint and marks the rows in jo_uwActiveEquation, which the storing and restoring of
// solutions pass on. Stops are given in degrees and held in radians.
constexpr FLOAT WHEEL_FREE_STOP = 3.2288592f;  // 185°: the two stops span more than a turn

// The angles GetJik takes from atan2 lie within 180 degrees either way, five short of these stops,
// so neither stop is met. The zero force and speed leave the motor idle.
void FreeLimit(CJointLimit& jol) {
  jol.jol_fLoStop = -WHEEL_FREE_STOP;
  jol.jol_fHiStop = WHEEL_FREE_STOP;
  jol.jol_fFmax = 0.0f;
  jol.jol_fVelocity = 0.0f;
}

}  // namespace

CWheelJoint::CWheelJoint() {
  FreeLimit(jo_jolSteerLimit);
  FreeLimit(jo_jolDriveLimit);
}

void CWheelJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CWheelJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

// Writes the rows from cl_iFirstRow onwards and returns how many it used, from 0 up to the 10 of
// GetMaxm. The source body is required; a null destination means that the frame jo_qvPosInDst is
// in the world.
SLONG CWheelJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr && jo_pboDst == nullptr) return 0;
  if (jo_pboSrc == nullptr) return 0;  // the rows read the wheel's placement
  // Frames that are not finite (a damaged file) would put NaN into every row: none is written.
  if (!jntIsFinite(jo_qvPosInSrc) || !jntIsFinite(jo_qvPosInDst)) return 0;
  const FLOAT dt = cd.cl_fStepTime;
  const INDEX r0 = cd.cl_iFirstRow;
  // Nearly the whole anchor error is taken back in one step: at 0.01 s k is 98, so a gap of 0.01 m
  // asks for 0.98 m/s.
  const FLOAT k = 0.98f / dt;

  const CJointAnchors ja = jntAnchors(cd, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  jntWriteAnchorRows(cd, r0, ja, jo_pboDst);
  const Vector3f vErr = k * (ja.ja_a2 - ja.ja_a1);
  cd.cl_vRhs[r0 + 0] = vErr.x;
  cd.cl_vRhs[r0 + 1] = vErr.y;
  cd.cl_vRhs[r0 + 2] = vErr.z;
  // The three anchor rows share the ball joint softness; the spring below adds its own absolute
  // softness to the Y row.
  for (INDEX i = 0; i < 3; i++) cd.cl_vRelSoftness[r0 + i] = phy_fBallCsp;

  // The suspension: the world-Y row as a spring-damper of stiffness c and damping k in ERP and
  // CFM form (cfm = 1/(dt·c + k), erp = c·cfm), resting with the destination anchor the offset
  // above the source anchor. Constants that make no spring (not finite, dt·c + k not positive,
  // or either negative) leave the row rigid.
  const FLOAT fDen = dt * jo_fc + jo_fk;
  // The constants are tested on each build because SetSuspension stores whatever it is given. With
  // both at zero fDen is 0 and the division below would fail, so the row keeps the rigid value
  // written above.
  const BOOL bSpring = !jo_bFixedSuspension && std::isfinite(fDen) && fDen > 0.0f && jo_fc >= 0.0f &&
                       jo_fk >= 0.0f && std::isfinite(jo_fSpringOffset);
  if (bSpring) {
    const FLOAT cfm = 1.0f / fDen;
    const FLOAT erp = jo_fc * cfm;
    cd.cl_vAbsSoftness[r0 + 1] = cfm;
    // Replaces the rigid right side of the Y row. With the default constants and a 0.01 s step,
    // fDen is 5100, cfm about 0.000196 and erp about 1.96; anchors 0.3 m apart against an offset
    // of 0.2 m then ask for about 0.196 m/s. At exactly 0.2 m the value is 0 and the spring rests.
    cd.cl_vRhs[r0 + 1] = ((ja.ja_a2.y - ja.ja_a1.y) - jo_fSpringOffset) * erp;
  }

  // Steering about the vehicle frame's Y, driving about the wheel frame's X.
  const Quaternion4f qD = ja.ja_q2 * jo_qvPosInDst.q;
  const Quaternion4f qS = ja.ja_q1 * jo_qvPosInSrc.q;
  // Kept in the joint and not in locals, because RenderJoint draws these axes later.
  jo_avAxes[0] = Rotate(qD, Vector3f{0.0f, 1.0f, 0.0f});
  jo_avAxes[1] = Rotate(qS, Vector3f{1.0f, 0.0f, 0.0f});
  jntWritePerpendicularRow(cd, r0 + 3, jo_avAxes[1], jo_avAxes[0], jo_pboDst, k);
  jo_uwActiveEquation |= 0x000F;

  const Vector3f vDriveInDst = Rotate(Conj(qD), jo_avAxes[1]);
  // Steering is the direction of the driving axis within the vehicle frame's XZ plane: (0, 0, -1)
  // gives +90 degrees. Driving is found the same way below, from the steering axis seen in the
  // wheel's YZ plane.
  const FLOAT fSteer = jntWrap(-FLOAT(std::atan2(vDriveInDst.z, vDriveInDst.x)));
  const Vector3f vSteerInSrc = Rotate(Conj(qS), jo_avAxes[0]);
  const FLOAT fDrive = jntWrap(-FLOAT(std::atan2(vSteerInSrc.z, vSteerInSrc.y)));
  SLONG iRow = r0 + 4;
  // The steering rows come first and advance iRow, so the driving rows follow without a gap. If
  // steering adds one row and driving none, iRow ends at r0 + 5 and the result is 5.
  jo_jolSteerLimit.AddAngularLimit(cd, jo_avAxes[0], fSteer, jo_pboSrc, jo_pboDst, iRow, jo_uwActiveEquation,
                                   4);
  jo_jolDriveLimit.AddAngularLimit(cd, jo_avAxes[1], fDrive, jo_pboSrc, jo_pboDst, iRow, jo_uwActiveEquation,
                                   7);
  return iRow - r0;
}

// The four fixed rows have the same place in each build, so their solutions can be matched by
// position. The limit rows behind them shift with whichever limits are active, which is why the
// count stays at 4 here and in RestoreJointSolutions.
void CWheelJoint::StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  StoreSolutions(jo_afSolution, 4, jo_uwActiveEquation, vSolution, iFirstRow);
}

void CWheelJoint::RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  RestoreSolutions(jo_afSolution, 4, jo_uwActiveEquation, vSolution, iFirstRow);
}

// Sets target, speed and force on both limits, replacing what SetVelocities and SetForces stored
// before, and then wakes the bodies so that the motors can act.
void CWheelJoint::SetDesiredPosition(const QuatVect& qvRel) {
  // Core's Euler angles are (heading, pitch, banking): the steering follows the heading of the
  // rotation, the driving the pitch of its inverse.
  const Vector3f vAngles = mthQuaternionToEuler(qvRel.q);
  // Conj gives the inverse for a unit quaternion only, so qvRel.q has to be normalised. Taking the
  // driving angle from the inverse mirrors GetJik, which measures it in the wheel's frame.
  const Vector3f vInverse = mthQuaternionToEuler(Conj(qvRel.q));
  jo_jolSteerLimit.SetDesiredAngPosition(vAngles.x);
  jo_jolSteerLimit.SetAngVelocity(JNT_HALF_TURN / 2.0f);
  jo_jolSteerLimit.SetForce(2000.0f);
  jo_jolDriveLimit.SetDesiredAngPosition(vInverse.y);
  jo_jolDriveLimit.SetAngVelocity(JNT_HALF_TURN / 2.0f);
  jo_jolDriveLimit.SetForce(2000.0f);
  ActivateBodies();
}

void CWheelJoint::ActivateBodiesIfNeeded() {
  // The bodies are left alone only if both limits hold an unchanged target and have no speed set;
  // one limit with work to do is enough to wake both.
  if (jo_jolSteerLimit.IsSetSameAngPosition() && !jo_jolSteerLimit.IsAngVelocitySet() &&
      jo_jolDriveLimit.IsSetSameAngPosition() && !jo_jolDriveLimit.IsAngVelocitySet()) {
    return;
  }
  ActivateBodies();
  const Time tmNow = simNow();
  // Stamping the time of the last move along with the waking makes the bodies count as having just
  // moved.
  if (jo_pboSrc != nullptr) jo_pboSrc->bo_tmLastMove = tmNow;
  if (jo_pboDst != nullptr) jo_pboDst->bo_tmLastMove = tmNow;
}

// The stops are stored as given, without a check that fLo lies below fHi. An input of 30 is kept
// as about 0.5236.
void CWheelJoint::SetSteeringLimits(FLOAT fLo, FLOAT fHi) {
  jo_jolSteerLimit.jol_fLoStop = fLo * JNT_ONE_DEGREE;
  jo_jolSteerLimit.jol_fHiStop = fHi * JNT_ONE_DEGREE;
}

void CWheelJoint::SetDrivingLimits(FLOAT fLo, FLOAT fHi) {
  jo_jolDriveLimit.jol_fLoStop = fLo * JNT_ONE_DEGREE;
  jo_jolDriveLimit.jol_fHiStop = fHi * JNT_ONE_DEGREE;
}

// Returns the stored radians. Passing them back to SetSteeringLimits would convert them a second
// time and turn 0.5236 into about 0.0091.
void CWheelJoint::GetSteeringLimits(FLOAT& fLo, FLOAT& fHi) const {
  fLo = jo_jolSteerLimit.jol_fLoStop;
  fHi = jo_jolSteerLimit.jol_fHiStop;
}

void CWheelJoint::GetDrivingLimits(FLOAT& fLo, FLOAT& fHi) const {
  fLo = jo_jolDriveLimit.jol_fLoStop;
  fHi = jo_jolDriveLimit.jol_fHiStop;
}

void CWheelJoint::SetForces(FLOAT fSteer, FLOAT fDrive) {
  jo_jolSteerLimit.SetForce(fSteer);
  jo_jolDriveLimit.SetForce(fDrive);
}

void CWheelJoint::SetVelocities(FLOAT fSteer, FLOAT fDrive) {
  jo_jolSteerLimit.SetAngVelocity(fSteer);
  jo_jolDriveLimit.SetAngVelocity(fDrive);
}

// Has no effect on the rows while jo_bFixedSuspension is TRUE.
void CWheelJoint::SetSuspension(FLOAT fC, FLOAT fK) {
  jo_fc = fC;
  jo_fk = fK;
}

void CWheelJoint::RenderJoint() {
  QuatVect qvSrc = jo_qvPosInSrc;
  // A frame with a body is composed onto that body's placement; without one it already stands in
  // the world and is used as it is.
  if (jo_pboSrc != nullptr) qvSrc = jo_pboSrc->as_qvRelPlacement * jo_qvPosInSrc;
  const QuatVect qvDst = jo_pboDst != nullptr ? jo_pboDst->as_qvRelPlacement * jo_qvPosInDst : jo_qvPosInDst;
  gfuDrawLine3f(qvDst.v, qvDst.v + jo_avAxes[0], 0xFF00FF00, GFU_LINE_SOLID);
  gfuDrawLine3f(qvSrc.v, qvSrc.v + jo_avAxes[1], 0xFFFF0000, GFU_LINE_SOLID);
}

void CWheelJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = jntMakeLimitFinite(jo_jolSteerLimit);
  // Called before the || so that the driving limit is checked even after the steering limit was
  // replaced.
  bReplaced = jntMakeLimitFinite(jo_jolDriveLimit) || bReplaced;
  // The pair is replaced together, even when one constant is good. A single zero is accepted, such
  // as a pure damper with jo_fc at 0, but not two, since GetJik could make no spring of them. The
  // sum is tested as !(x > 0) so that NaN fails too.
  if (!std::isfinite(jo_fc) || jo_fc < 0.0f || !std::isfinite(jo_fk) || jo_fk < 0.0f ||
      !(jo_fc + jo_fk > 0.0f)) {
    conErrorF("A wheel joint had the suspension constants %1 and %2; it keeps 10000 and 5000.\n", jo_fc,
              jo_fk);
    jo_fc = 10000.0f;
    jo_fk = 5000.0f;
  }
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (!std::isfinite(jo_fSpringOffset)) {
    jo_fSpringOffset = 0.2f;
    bReplaced = TRUE;
  }
  if (bReplaced) {
    conErrorF("A wheel joint had limits, frames or a spring offset that were not finite; they are reset.\n");
  }
}

// Limits are converted to radians, while the suspension values are copied as they are. Running out
// of memory gives null, which the mechanism build treats as a failure.
CJoint* CWheelJointTemplate::CreateJoint() {
  CWheelJoint* pjo = new (std::nothrow) CWheelJoint;
  if (pjo == nullptr) return nullptr;
  pjo->jo_jolSteerLimit.jol_fLoStop = jt_fLimitLo_Steer * JNT_ONE_DEGREE;
  pjo->jo_jolSteerLimit.jol_fHiStop = jt_fLimitHi_Steer * JNT_ONE_DEGREE;
  pjo->jo_jolDriveLimit.jol_fLoStop = jt_fLimitLo_Drive * JNT_ONE_DEGREE;
  pjo->jo_jolDriveLimit.jol_fHiStop = jt_fLimitHi_Drive * JNT_ONE_DEGREE;
  pjo->jo_jolSteerLimit.jol_fFmax = pjo->jo_jolDriveLimit.jol_fFmax = 0.0f;
  pjo->jo_jolSteerLimit.jol_fVelocity = pjo->jo_jolDriveLimit.jol_fVelocity = 0.0f;
  pjo->jo_fc = jt_fc;
  pjo->jo_fk = jt_fk;
  pjo->jo_fSpringOffset = jt_fSpringOffset;
  pjo->jo_bFixedSuspension = jt_bFixedSuspension;
  return pjo;
}

void CWheelJointTemplate::RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) {
  // The figure gets the template's degrees, unconverted.
  jntDrawTwoAxisFigure(qvPlacement, colJoint, jt_fLimitLo_Steer, jt_fLimitHi_Steer, jt_fLimitLo_Drive,
                       jt_fLimitHi_Drive);
}

Box3f CWheelJointTemplate::GetJointBoundingBox() { return jntSmallTemplateBox(); }

void mdDeclareWheelJoint() {
  // The wheel's data type stands for both classes, so a second call declares neither again.
  if (mdIsDeclared(CWheelJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CWheelJoint, "CWheelJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_jolSteerLimit, "CJointLimit", "", "10", 0);
    MD_MEMBER(jo_jolDriveLimit, "CJointLimit", "", "11", 0);
    MD_MEMBER(jo_avAxes, "Vector3f[2]", "", "8", 0);
    MD_MEMBER(jo_fc, "FLOAT", "", "12", 0);
    MD_MEMBER(jo_fk, "FLOAT", "", "13", 0);
    MD_MEMBER(jo_fSpringOffset, "FLOAT", "", "14", 0);
    MD_MEMBER(jo_bFixedSuspension, "BOOL", "", "15", 0);
    MD_MEMBER(jo_afSolution, "FLOAT[10]", "", "16", 0);
    MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "17", 0);
    MD_HOOK(MD_POSTREAD, &CWheelJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CWheelJointTemplate, "CWheelJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CWheelJointTemplate::mdGetName);
    MD_MEMBER(jt_fLimitLo_Steer, "FLOAT", "Steer Low", "1", 0);
    MD_MEMBER(jt_fLimitHi_Steer, "FLOAT", "Steer High", "2", 0);
    MD_MEMBER(jt_fLimitLo_Drive, "FLOAT", "Drive Low", "3", 0);
    MD_MEMBER(jt_fLimitHi_Drive, "FLOAT", "Drive High", "4", 0);
    MD_MEMBER(jt_fc, "FLOAT", "Suspension spring constant", "6", 0);
    MD_MEMBER(jt_fk, "FLOAT", "Suspension damping constant", "7", 0);
    MD_MEMBER(jt_fSpringOffset, "FLOAT", "Spring offset", "8", 0);
    MD_MEMBER(jt_bFixedSuspension, "BOOL", "Fixed suspension", "9", 0);
    MD_END_CLASS();
  }
  // Read after the class block above, because before it the type is not yet declared.
  CDataType* pdt = CWheelJoint::md_pdtDataType;
  const CMetaArgumentDeclaration fLo = {"FLOAT", "fLo"};
  const CMetaArgumentDeclaration fHi = {"FLOAT", "fHi"};
  const CMetaArgumentDeclaration fSteer = {"FLOAT", "fSteer"};
  const CMetaArgumentDeclaration fDrive = {"FLOAT", "fDrive"};
  phyDeclareOperation(pdt, "SetSteeringLimits", "void", {fLo, fHi},
                      vmNativeStubAddress<&CWheelJoint::SetSteeringLimits>());
  phyDeclareOperation(pdt, "SetDrivingLimits", "void", {fLo, fHi},
                      vmNativeStubAddress<&CWheelJoint::SetDrivingLimits>());
  phyDeclareOperation(pdt, "SetForces", "void", {fSteer, fDrive},
                      vmNativeStubAddress<&CWheelJoint::SetForces>());
  phyDeclareOperation(pdt, "SetVelocities", "void", {fSteer, fDrive},
                      vmNativeStubAddress<&CWheelJoint::SetVelocities>());
  phyDeclareOperation(pdt, "SetSuspension", "void", {{"FLOAT", "fC"}, {"FLOAT", "fK"}},
                      vmNativeStubAddress<&CWheelJoint::SetSuspension>());
}

}  // namespace DrovaneEngine
