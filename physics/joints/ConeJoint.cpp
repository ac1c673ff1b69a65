// The cone joint's rows, warm starting and setters, its template with its gizmo, and their
// declarations.
#include "physics/joints/ConeJoint.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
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

// Holds two bodies together at an anchor while limiting how far the source may swing and twist.
// GetJik writes the rows in a fixed order: anchor, then stiffness or servo, then twist limit, then
// cone and its friction; optional groups are left out, so row numbers shift. jo_uwActiveEquation
// records which equations got rows, and the solution store and restore calls pass that mask along.
// The joint works in radians; the template holds degrees, converts them in CreateJoint and draws
// the same ellipse as a gizmo.
constexpr FLOAT CONE_DEAD_BAND = 0.015f;   // positional error left uncorrected
constexpr FLOAT CONE_RIM_SHRINK = 1e-10f;  // the first rim search runs on a hair smaller ellipse
constexpr FLOAT CONE_RIM_TOLERANCE = 1e-10f;
constexpr INDEX CONE_RIM_ITERATIONS = 10;

// A half-angle as the cone test uses it: below the least (zero, negative, not a number) it is the least.
FLOAT ConeAngle(FLOAT f) { return f >= JNT_MIN_CONE_ANGLE ? f : JNT_MIN_CONE_ANGLE; }

// The rotation by the swing vector (cx, cy): its length is the angle, its direction the axis.
Quaternion4f SwingRotation(const Vector2f& v) {
  const FLOAT fLen = Length(v);
  // Up to the length 1 / JNT_RECIPROCAL_CAP the cap replaces the reciprocal, so a zero swing gives
  // a zero axis and a zero angle instead of a division by zero. For (0.3, 0.4) the length is 0.5,
  // the axis (0.6, 0.8, 0) and the angle 0.5.
  const FLOAT fInv = fLen > 1.0f / JNT_RECIPROCAL_CAP ? 1.0f / fLen : JNT_RECIPROCAL_CAP;
  return mthAxisAngleToQuaternion(Vector4f{v.x * fInv, v.y * fInv, 0.0f, fLen});
}

}  // namespace

void CConeJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CConeJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

// Returns the number of rows written from cl_iFirstRow on. r always points at the next free row,
// so each optional block must advance it by exactly what it wrote and set the matching equation
// bits.
SLONG CConeJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // Values that are not finite (a script's division by zero) write no rows rather than rows
  // that would put NaN into the bodies.
  if (std::isnan(jo_fStiffnessTorque) || std::isnan(jo_fMotorForce) || std::isnan(jo_fMotorVelocity) ||
      !jntIsFinite(jo_qvPosInSrc) || !jntIsFinite(jo_qvPosInDst)) {
    return 0;
  }
  const INDEX r0 = cd.cl_iFirstRow;
  SLONG r = r0;
  // Turns an error into the speed that removes 80 percent of it in one step. With a step of 0.02
  // s, k is 40.
  const FLOAT k = 0.8f / cd.cl_fStepTime;
  const CJointAnchors ja = jntAnchors(cd, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  const Quaternion4f& q1 = ja.ja_q1;
  const Quaternion4f& q2 = ja.ja_q2;

  // The anchors held together; an error inside the dead band is left alone, and the correction
  // never asks for more than 1 per second.
  jntWriteAnchorRows(cd, r, ja, jo_pboDst);
  const Vector3f e = ja.ja_a2 - ja.ja_a1;
  const FLOAT d = Length(e);
  // With k at 40, a distance of 0.02 leaves 0.005 past the dead band and asks for 0.2; a distance
  // of 0.05 would ask for 1.4 and is cut to 1.
  const FLOAT c = std::min(1.0f, std::max(0.0f, d - CONE_DEAD_BAND) * k);
  // c is a speed, so e is scaled by c / d to get that length. At a tiny d the division is avoided
  // and e itself, practically zero, is used.
  const Vector3f vRhs = d > 0.00001f ? e * (c / d) : e;
  for (INDEX i = 0; i < 3; i++) {
    cd.cl_vRhs[r + i] = (&vRhs.x)[i];
    cd.cl_vRelSoftness[r + i] = phy_fBallCsp;
  }
  jo_uwActiveEquation |= 0x0007;
  r += 3;

  // Four zeros are no rotation, so they serve as the mark for "no target". Identity has w = 1 and
  // does count as a target.
  const BOOL bTarget = jo_qDesiredDstInSrc.x != 0.0f || jo_qDesiredDstInSrc.y != 0.0f ||
                       jo_qDesiredDstInSrc.z != 0.0f || jo_qDesiredDstInSrc.w != 0.0f;
  // Stiffness and servo share rows and equation bits 3 to 5, so only one can be active: a
  // stiffness other than 0 switches the servo off even when a target is set.
  if (jo_fStiffnessTorque != 0.0f) {
    // A constant torque resisting any relative rotation.
    jntWriteAngularRows(cd, r, jo_pboDst);
    for (INDEX i = 0; i < 3; i++) {
      cd.cl_vRhs[r + i] = 0.0f;
      cd.cl_vLow[r + i] = -jo_fStiffnessTorque;
      cd.cl_vHigh[r + i] = jo_fStiffnessTorque;
    }
    jo_uwActiveEquation |= 0x0038;
    r += 3;
  } else if (bTarget) {
    // The balance joint's servo, capped at the motor velocity itself.
    jntWriteAngularRows(cd, r, jo_pboDst);
    const Vector3f vCmd = jntServoCommand(q1, q2, jo_qDesiredDstInSrc, jo_fMotorVelocity, cd.cl_fStepTime);
    for (INDEX i = 0; i < 3; i++) {
      cd.cl_vRhs[r + i] = -(&vCmd.x)[i];
      cd.cl_vLow[r + i] = -jo_fMotorForce;
      cd.cl_vHigh[r + i] = jo_fMotorForce;
    }
    jo_uwActiveEquation |= 0x0038;
    r += 3;
  }

  // The source body's rotation seen from the destination joint frame, split into a twist about
  // Z and a swing vector (s1, s2) whose length is the swing angle.
  const Quaternion4f qD = q2 * jo_qvPosInDst.q;
  // qD * rel gives the source rotation back, which the cone part below relies on for vNow.
  // Normalising keeps the length of the vector part usable as a sine.
  const Quaternion4f rel = Normalize(Conj(qD) * q1);
  // A pure 30 degree turn about Z has z = sin 15 and w = cos 15 degrees, so doubling the
  // half-angle gives 30 degrees.
  const FLOAT fTwist = 2.0f * FLOAT(std::atan2(rel.z, rel.w));
  // Half the swing angle, between 0 and a quarter turn, because both arguments are square roots
  // and never negative.
  const FLOAT fBeta =
      FLOAT(std::atan2(std::sqrt(rel.x * rel.x + rel.y * rel.y), std::sqrt(rel.z * rel.z + rel.w * rel.w)));
  // sin(x) / x tends to 1 at zero, so 1 is put in there rather than dividing zero by zero.
  const FLOAT f = std::fabs(fBeta) < 0.00001f ? 1.0f : FLOAT(std::sin(fBeta)) / fBeta;
  const FLOAT fc = FLOAT(std::cos(fTwist * 0.5f)), fs = FLOAT(std::sin(fTwist * 0.5f));
  // Turning (x, y) by half the twist removes the twist from the swing part, and 2 / f changes its
  // length from the sine of the half-angle to the full angle. For a pure 60 degree swing about X,
  // x is 0.5 and f about 0.955, so s1 is about 1.047, which is 60 degrees in radians.
  const FLOAT s1 = (fc * rel.x - fs * rel.y) * 2.0f / f;
  const FLOAT s2 = (fs * rel.x + fc * rel.y) * 2.0f / f;

  jo_avAxes[0] = Rotate(q1 * jo_qvPosInSrc.q, Vector3f{0.0f, 0.0f, 1.0f});
  // The limit's equations start at bit 6, after the servo's bits and before the cone's bit 9.
  jo_jolTwistLimit.AddAngularLimit(cd, jo_avAxes[0], fTwist, jo_pboSrc, jo_pboDst, r, jo_uwActiveEquation, 6);

  const FLOAT fX = ConeAngle(jo_fSwingX), fY = ConeAngle(jo_fSwingY);
  // Negative inside the ellipse, 0 on the rim. With half-angles 0.5 and 1, a swing of (0.3, 0.4)
  // gives 0.36 + 0.16 - 1 = -0.48 and needs no cone row, while (0.6, 0) gives 0.44 and does.
  // ConeAngle keeps both divisors above zero.
  const FLOAT g = (s1 / fX) * (s1 / fX) + (s2 / fY) * (s2 / fY) - 1.0f;
  if (g < 0.0f) return r - r0;

  // On or outside the rim: the nearest rim point C, and the axis turning the source back to it.
  INDEX iStatus = 0;
  Vector2f vC{0.0f, 0.0f};
  FLOAT fDist = mthDistancePointEllipse(s1, s2, fX - CONE_RIM_SHRINK, fY - CONE_RIM_SHRINK,
                                        CONE_RIM_TOLERANCE, CONE_RIM_ITERATIONS, iStatus, vC);
  if (iStatus == -1) {
    // The flag limits the message to one per joint, since the search could fail again at every
    // build. The anchor, servo and twist rows already written still count.
    if (!jo_bSearchFailReported) {
      jo_bSearchFailReported = TRUE;
      conErrorF(
          "A cone joint found no nearest point on its cone (swing %1, %2); its swing is not limited "
          "while that lasts.\n",
          s1, s2);
    }
    return r - r0;
  }
  // The ellipse's gradient is (x / fX², y / fY²); multiplied by fX² / 2 it takes this form. With
  // fX = 1, fY = 0.5 and C = (0.6, 0.4) the result is (0.3, 0.8).
  Vector2f vN{0.5f * vC.x, 0.5f * vC.y * fX * fX / (fY * fY)};  // along the ellipse's normal at C
  // When C lies on the Y axis the normal is set straight along Y, by the sign of C.y.
  if (std::fabs(1.5f * vC.x) < 0.000001f)
    vN = Vector2f{0.0f, vC.y > 0.0f ? 1.0f : (vC.y < 0.0f ? -1.0f : vC.y)};
  const Vector2f vP{vC.x + 25.0f * vN.x, vC.y + 25.0f * vN.y};
  const Vector3f ez{0.0f, 0.0f, 1.0f};
  const Vector3f vRim = Rotate(qD * SwingRotation(vC), ez);
  const Vector3f vOut = Rotate(qD * SwingRotation(vP), ez);
  const Vector3f vNow = Rotate(qD * rel, ez);
  // Turning about this axis by the right-hand rule carries the source's Z toward the rim
  // direction. The product vanishes when the two directions coincide, as they do right on the rim,
  // hence the second choice below.
  Vector3f vU = Cross(vNow, vRim);
  if (Length(vU) < 0.00001f) vU = Cross(vOut, vRim);  // the source points along the rim direction
  if ((vC.x / fX) * (vC.x / fX) + (vC.y / fY) * (vC.y / fY) - 1.0f > 0.0f) {
    // C still lies outside the true rim: add the rest of the way.
    INDEX iStatus2 = 0;
    Vector2f vC2{0.0f, 0.0f};
    const FLOAT fDist2 =
        mthDistancePointEllipse(vC.x, vC.y, fX, fY, CONE_RIM_TOLERANCE, CONE_RIM_ITERATIONS, iStatus2, vC2);
    if ((vC2.x / fX) * (vC2.x / fX) + (vC2.y / fY) * (vC2.y / fY) - 1.0f > 0.0f) fDist += fDist2;
  }

  // One-sided: the row only turns the source back toward the cone.
  const Vector3f u = jntCappedUnit(vU);
  jo_avAxes[1] = u;
  // The row measures the relative spin about -u, so a negative right side turns the source about
  // +u, back to the rim. Columns from 3 on take the angular part.
  mthSetRowV3f(cd.cl_mJ1, r, 3, -u);
  if (jo_pboDst != nullptr) mthSetRowV3f(cd.cl_mJ2, r, 3, u);
  // With k at 40, an overshoot of 0.05 radians asks for -2, which is 2 radians per second back
  // toward the cone. An overshoot of 0 only stops further outward motion.
  cd.cl_vRhs[r] = -fDist * k;
  cd.cl_vLow[r] = PHY_NOLOWBOUND;
  // The upper bound of 0 lets the solver push inward only; a positive bound would let the row hold
  // the source at the rim.
  cd.cl_vHigh[r] = 0.0f;
  jo_uwActiveEquation |= 0x0200;
  r++;
  // Friction acts about the same axis, and only while the source is on or outside the rim. Its
  // right side of 0 and two-sided bounds resist motion either way.
  if (phy_fJointFriction > 0.0f) {
    mthSetRowV3f(cd.cl_mJ1, r, 3, -u);
    if (jo_pboDst != nullptr) mthSetRowV3f(cd.cl_mJ2, r, 3, u);
    cd.cl_vRhs[r] = 0.0f;
    cd.cl_vLow[r] = -phy_fJointFriction;
    cd.cl_vHigh[r] = phy_fJointFriction;
    cd.cl_vRelSoftness[r] = 0.0001f;
    jo_uwActiveEquation |= 0x0400;
    r++;
  }
  return r - r0;
}

// Any target other than four zeros enables the servo; it stays without effect while the stiffness
// torque is not 0.
void CConeJoint::SetDesiredPosition(const QuatVect& qvRel) {
  jo_qDesiredDstInSrc = qvRel.q;
  ActivateBodies();
}

// The mask goes along because rows move: without servo or stiffness the twist rows start 3 after
// the first row, with either of them 6 after it, yet their bits stay the same.
void CConeJoint::StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  StoreSolutions(jo_afSolution, 3, jo_uwActiveEquation, vSolution, iFirstRow);
}

void CConeJoint::RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  RestoreSolutions(jo_afSolution, 3, jo_uwActiveEquation, vSolution, iFirstRow);
}

// Takes radians and stores them unchecked; GetJik raises values that are too small on each use.
// Unlike SetDesiredPosition, this does not wake the bodies.
void CConeJoint::SetSwingLimits(FLOAT fSwingX, FLOAT fSwingY) {
  jo_fSwingX = fSwingX;
  jo_fSwingY = fSwingY;
}

void CConeJoint::SetTwistLimits(FLOAT fLo, FLOAT fHi) {
  jo_jolTwistLimit.jol_fLoStop = fLo;
  jo_jolTwistLimit.jol_fHiStop = fHi;
}

// Both values matter only to the servo, so they do nothing without a target or while stiffness is
// set.
void CConeJoint::SetMotor(FLOAT fForce, FLOAT fVelocity) {
  jo_fMotorForce = fForce;
  jo_fMotorVelocity = fVelocity;
}

void CConeJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = jntMakeLimitFinite(jo_jolTwistLimit);
  // Going through pointers lets the loop repair the members themselves. A bad swing becomes the
  // narrowest cone, not a free one.
  for (FLOAT* pf : {&jo_fSwingX, &jo_fSwingY})
    bReplaced = jntMakeFinite(*pf, JNT_MIN_CONE_ANGLE) || bReplaced;
  for (FLOAT* pf : {&jo_fStiffnessTorque, &jo_fMotorForce, &jo_fMotorVelocity}) {
    bReplaced = jntMakeFinite(*pf, 0.0f) || bReplaced;
  }
  for (FLOAT& f : jo_afSolution) bReplaced = jntMakeFinite(f, 0.0f) || bReplaced;
  if (!jntIsFinite(jo_qDesiredDstInSrc)) {
    // Reset to the "no target" mark; identity would switch the servo on.
    jo_qDesiredDstInSrc = Quaternion4f{0.0f, 0.0f, 0.0f, 0.0f};
    bReplaced = TRUE;
  }
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (bReplaced)
    conErrorF("A cone joint had limits, motor values or frames that were not finite; they are reset.\n");
}

CJoint* CConeJointTemplate::CreateJoint() {
  CConeJoint* pjo = new (std::nothrow) CConeJoint;
  if (pjo == nullptr) return nullptr;
  // The only place where the template's degrees become radians: 45 becomes about 0.785. The
  // setters called later expect radians already.
  pjo->jo_jolTwistLimit.jol_fLoStop = jt_fTwistLimit_Lo * JNT_ONE_DEGREE;
  pjo->jo_jolTwistLimit.jol_fHiStop = jt_fTwistLimit_Hi * JNT_ONE_DEGREE;
  pjo->jo_fSwingX = jt_fSwingX * JNT_ONE_DEGREE;
  pjo->jo_fSwingY = jt_fSwingY * JNT_ONE_DEGREE;
  pjo->jo_fStiffnessTorque = jt_fStiffnessTorque;
  pjo->jo_fMotorForce = jt_fMotorForce;
  pjo->jo_fMotorVelocity = jt_fMotorVelocity;
  return pjo;
}

void CConeJointTemplate::RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) {
  jntSetModelPlacement(qvPlacement);
  // With depth testing and writing off, the gizmo shows through whatever was drawn before it.
  _gfxDisableDepthWrite();
  _gfxDisableDepthBuffer();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_SPHERE;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 0.025f;
  gfuDrawPrimitive(pd, colJoint, FALSE);
  // The cone: 45 segments of 8° whose rim follows the ellipse of the two half-angles.
  const FLOAT fLength = 0.075f;
  const Vector3f v0{0.0f, 0.0f, 0.0f};
  const Vector3f ez{0.0f, 0.0f, 1.0f};
  const FLOAT fX = jt_fSwingX * JNT_ONE_DEGREE, fY = jt_fSwingY * JNT_ONE_DEGREE;
  auto Rim = [&](INDEX i) {
    const FLOAT a = FLOAT(i) * 8.0f * JNT_ONE_DEGREE;
    // The swing vector runs round the ellipse while Z is tilted by it, so at i = 0 the line leans
    // by fX about X and a quarter of the way round by fY about Y.
    return Rotate(SwingRotation(Vector2f{fX * FLOAT(std::cos(a)), fY * FLOAT(std::sin(a))}), ez) * fLength;
  };
  for (INDEX i = 0; i < 45; i++) {
    // Rim(45) is at 360 degrees and meets Rim(0), which closes the outline.
    const Vector3f vA = Rim(i), vB = Rim(i + 1);
    gfuDrawLine3f(vA, vB, 0xFFFFFF00, 0xFFFFFFFF);
    gfuDrawLine3f(v0, vA, 0x80FFFF00, 0xFFFFFFFF);
  }
  const Vector3f vX{1.0f, 0.0f, 0.0f};
  const Vector3f vY{0.0f, 1.0f, 0.0f};
  gfuFillQuad(Vector3f{0.0f, 0.0375f, 0.0f}, vY, ez, 0.075f, 0.05f, 0x55FF0000);
  gfuDrawQuad(Vector3f{0.0f, 0.0375f, 0.0f}, vY, ez, 0.075f, 0.05f, 0xFFFF0000);
  gfuFillQuad(Vector3f{0.0375f, 0.0f, 0.0f}, vX, vY, 0.075f, 0.05f, 0x550000FF);
  gfuDrawQuad(Vector3f{0.0375f, 0.0f, 0.0f}, vX, vY, 0.075f, 0.05f, 0xFF0000FF);
  // The twist range about Z.
  const FLOAT fLo = jt_fTwistLimit_Lo * JNT_ONE_DEGREE, fHi = jt_fTwistLimit_Hi * JNT_ONE_DEGREE;
  // An empty or reversed twist range draws no slice.
  if (fLo < fHi) {
    gfuFillSlice(v0, vX, vY, 0.0375f, 0.0375f, fLo, fHi, 0x5500FFFF);
    gfuDrawSlice(v0, vX, vY, 0.0375f, 0.0375f, fLo, fHi, 0xFF00FFFF);
  }
  gfuDrawLine3f(v0, ez * fLength, 0xFFFFFFFF, 0xFFFFFFFF);
  pd.pd_prtType = PRT_CYLINDER;
  pd.pd_fSizeX = pd.pd_fSizeZ = 0.0075f;
  pd.pd_fSizeY = fLength;
  gfuDrawPrimitive(pd, 0xFFFFFFFF, FALSE);
}

Box3f CConeJointTemplate::GetJointBoundingBox() { return jntSmallTemplateBox(); }

void mdDeclareConeJoint() {
  if (mdIsDeclared(CConeJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CConeJoint, "CConeJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_jolTwistLimit, "CJointLimit", "", "11", 0);
    MD_MEMBER(jo_avAxes, "Vector3f[3]", "", "5", 0);
    MD_MEMBER(jo_fSwingX, "FLOAT", "", "6", 0);
    MD_MEMBER(jo_fSwingY, "FLOAT", "", "7", 0);
    MD_MEMBER(jo_qDesiredDstInSrc, "Quaternion4f", "", "8", 0);
    MD_MEMBER(jo_fStiffnessTorque, "FLOAT", "", "14", 0);
    MD_MEMBER(jo_fMotorForce, "FLOAT", "", "9", 0);
    MD_MEMBER(jo_fMotorVelocity, "FLOAT", "", "10", 0);
    // Eleven values, matching the equation bits 0 to 10 that GetJik uses; another equation would
    // need a larger array and a new type string here.
    MD_MEMBER(jo_afSolution, "FLOAT[11]", "", "13", 0);
    MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "12", 0);
    MD_HOOK(MD_POSTREAD, &CConeJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CConeJointTemplate, "CConeJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CConeJointTemplate::mdGetName);
    MD_MEMBER(jt_fSwingX, "FLOAT", "Swing P", "9", 0);
    MD_MEMBER(jt_fSwingY, "FLOAT", "Swing H", "10", 0);
    MD_MEMBER(jt_fTwistLimit_Lo, "FLOAT", "Twist Lo", "11", 0);
    MD_MEMBER(jt_fTwistLimit_Hi, "FLOAT", "Twist Hi", "12", 0);
    MD_MEMBER(jt_fStiffnessTorque, "FLOAT", "Stiffness torque", "15", 0);
    MD_MEMBER(jt_fMotorForce, "FLOAT", "Motor force", "13", 0);
    MD_MEMBER(jt_fMotorVelocity, "FLOAT", "Motor velocity", "14", 0);
    MD_END_CLASS();
  }
  CDataType* pdt = CConeJoint::md_pdtDataType;
  // Parameter types and names are plain strings, so a changed setter signature has to be carried
  // over here by hand.
  phyDeclareOperation(pdt, "SetSwingLimits", "void", {{"FLOAT", "fSwingX"}, {"FLOAT", "fSwingY"}},
                      vmNativeStubAddress<&CConeJoint::SetSwingLimits>());
  phyDeclareOperation(pdt, "SetTwistLimits", "void", {{"FLOAT", "fLo"}, {"FLOAT", "fHi"}},
                      vmNativeStubAddress<&CConeJoint::SetTwistLimits>());
  phyDeclareOperation(pdt, "SetStiffnessTorque", "void", {{"FLOAT", "f"}},
                      vmNativeStubAddress<&CConeJoint::SetStiffnessTorque>());
  phyDeclareOperation(pdt, "SetMotor", "void", {{"FLOAT", "fForce"}, {"FLOAT", "fVelocity"}},
                      vmNativeStubAddress<&CConeJoint::SetMotor>());
}

}  // namespace DrovaneEngine
