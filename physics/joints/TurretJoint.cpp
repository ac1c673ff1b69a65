// The turret joint's rows, its template and their declarations.
#include "physics/joints/TurretJoint.h"

#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsScript.h"
#include "physics/joints/Joints_local.h"
#include "physics/joints/WheelJoint.h"
#include "startup/NativeCall.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Holds a gun body to a base body at a shared anchor and lets it turn about two axes, with stops
// and a motor on both. The template creates the joint and turns its limits from degrees into
// radians; GetJik then writes four fixed rows into the cluster data, followed by the rows of the
// two limits. The setters reach those rows through jo_jolAxisLimit, where index 0 is heading and
// index 1 is pitch. Values read from a file are checked in mdPostRead.
CTurretJoint::CTurretJoint() {
  // Both axes locked until a template or the game opens them.
  for (CJointLimit& jol : jo_jolAxisLimit) {
    jol.jol_fLoStop = 0.0f;
    jol.jol_fHiStop = 0.0f;
    jol.jol_fFmax = 0.0f;
    jol.jol_fVelocity = 0.0f;
  }
}

void CTurretJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CTurretJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

SLONG CTurretJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // A NaN in either frame would spread into the rows, so the joint reports zero rows instead.
  if (!jntIsFinite(jo_qvPosInSrc) || !jntIsFinite(jo_qvPosInDst)) return 0;
  // This gain takes back a fifth of the error per step. With a 0.01 s step k is 20, so an anchor
  // gap of 0.05 m asks for 1 m/s.
  const FLOAT k = 0.2f / cd.cl_fStepTime;
  const INDEX r0 = cd.cl_iFirstRow;
  const CJointAnchors ja = jntAnchors(cd, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  jntWriteAnchorRows(cd, r0, ja, jo_pboDst);
  const Vector3f vErr = k * (ja.ja_a2 - ja.ja_a1);
  cd.cl_vRhs[r0 + 0] = vErr.x;
  cd.cl_vRhs[r0 + 1] = vErr.y;
  cd.cl_vRhs[r0 + 2] = vErr.z;

  const Quaternion4f qD = ja.ja_q2 * jo_qvPosInDst.q;
  const Quaternion4f qS = ja.ja_q1 * jo_qvPosInSrc.q;
  // The heading axis is fixed in the base and the pitch axis in the gun; row r0 + 3 keeps the two
  // perpendicular.
  const Vector3f avAxes[2] = {Rotate(qD, Vector3f{0.0f, 1.0f, 0.0f}), Rotate(qS, Vector3f{1.0f, 0.0f, 0.0f})};
  jntWritePerpendicularRow(cd, r0 + 3, avAxes[1], avAxes[0], jo_pboDst, k);
  jo_uwActiveEquation |= 0x000F;

  const Vector3f vPitchInDst = Rotate(Conj(qD), avAxes[1]);
  const Vector3f vHeadingInSrc = Rotate(Conj(qS), avAxes[0]);
  // Each angle is read from the other axis, seen in the frame that stays still for that turn. A
  // pitch axis of (0.866, 0, -0.5) in the base gives a heading of 30 degrees; a heading axis of
  // (0, 0.985, -0.174) in the gun gives a pitch of 10 degrees.
  const FLOAT afAngles[2] = {jntWrap(-FLOAT(std::atan2(vPitchInDst.z, vPitchInDst.x))),
                             jntWrap(-FLOAT(std::atan2(vHeadingInSrc.z, vHeadingInSrc.y)))};
  SLONG iRow = r0 + 4;
  for (INDEX i = 0; i < 2; i++) {
    // The bit argument is 4 for heading and 7 for pitch, matching the layout of
    // jo_uwActiveEquation.
    jo_jolAxisLimit[i].AddAngularLimit(cd, avAxes[i], afAngles[i], jo_pboSrc, jo_pboDst, iRow,
                                       jo_uwActiveEquation, UBYTE(4 + 3 * i));
  }
  return iRow - r0;
}

void CTurretJoint::SetForces(FLOAT fHeading, FLOAT fPitch) {
  jo_jolAxisLimit[0].SetForce(fHeading);
  jo_jolAxisLimit[1].SetForce(fPitch);
}

void CTurretJoint::SetVelocities(FLOAT fHeading, FLOAT fPitch) {
  jo_jolAxisLimit[0].SetAngVelocity(fHeading);
  jo_jolAxisLimit[1].SetAngVelocity(fPitch);
}

void CTurretJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = jntMakeLimitFinite(jo_jolAxisLimit[0]);
  // The call stands before the || so that it still runs when an earlier one has reported a
  // replacement.
  bReplaced = jntMakeLimitFinite(jo_jolAxisLimit[1]) || bReplaced;
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (bReplaced)
    conErrorF("A turret joint had limit values or frames that were not finite; they are reset.\n");
}

// Motor force and speed keep the constructor's zeros. A null result makes
// CMechanism::CreatePartJoint fail, and with it the whole build.
CJoint* CTurretJointTemplate::CreateJoint() {
  CTurretJoint* pjo = new (std::nothrow) CTurretJoint;
  if (pjo == nullptr) return nullptr;
  pjo->jo_jolAxisLimit[0].jol_fLoStop = jt_fLimitLo_H * JNT_ONE_DEGREE;
  pjo->jo_jolAxisLimit[0].jol_fHiStop = jt_fLimitHi_H * JNT_ONE_DEGREE;
  pjo->jo_jolAxisLimit[1].jol_fLoStop = jt_fLimitLo_P * JNT_ONE_DEGREE;
  pjo->jo_jolAxisLimit[1].jol_fHiStop = jt_fLimitHi_P * JNT_ONE_DEGREE;
  return pjo;
}

void CTurretJointTemplate::RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) {
  // The limits are passed in degrees here, unlike the radians given to the joint.
  jntDrawTwoAxisFigure(qvPlacement, colJoint, jt_fLimitLo_H, jt_fLimitHi_H, jt_fLimitLo_P, jt_fLimitHi_P);
}

Box3f CTurretJointTemplate::GetJointBoundingBox() { return jntSmallTemplateBox(); }

void mdDeclareTurretJoint() {
  if (mdIsDeclared(CTurretJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CTurretJoint, "CTurretJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_jolAxisLimit, "CJointLimit[2]", "", "3", 0);
    MD_MEMBER(jo_afSolution, "FLOAT[10]", "", "4", 0);
    MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "5", 0);
    MD_HOOK(MD_POSTREAD, &CTurretJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTurretJointTemplate, "CTurretJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CTurretJointTemplate::mdGetName);
    MD_MEMBER(jt_fLimitLo_H, "FLOAT", "Limit Low H", "1", 0);
    MD_MEMBER(jt_fLimitHi_H, "FLOAT", "Limit High H", "2", 0);
    MD_MEMBER(jt_fLimitLo_P, "FLOAT", "Limit Low P", "3", 0);
    MD_MEMBER(jt_fLimitHi_P, "FLOAT", "Limit High P", "4", 0);
    MD_END_CLASS();
  }
  CDataType* pdt = CTurretJoint::md_pdtDataType;
  const CMetaArgumentDeclaration fHeading = {"FLOAT", "fHeading"};
  const CMetaArgumentDeclaration fPitch = {"FLOAT", "fPitch"};
  // The argument list has to agree with the method in order and type.
  phyDeclareOperation(pdt, "SetForces", "void", {fHeading, fPitch},
                      vmNativeStubAddress<&CTurretJoint::SetForces>());
  phyDeclareOperation(pdt, "SetVelocities", "void", {fHeading, fPitch},
                      vmNativeStubAddress<&CTurretJoint::SetVelocities>());
}

}  // namespace DrovaneEngine
