// The generic motor joint's rows, values and setters, its template with its gizmo and ray test,
// and their declarations.
#include "physics/joints/GenericMotorJoint.h"

#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Shape.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsScript.h"
#include "physics/joints/Joints_local.h"
#include "startup/NativeCall.h"
#include "startup/Engine.h"
#include "world/entities/RayQueries.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {
// Turns five controlled axes between two bodies into constraint rows: heading, pitch and travel
// along three axes. Each axis has its own CJointLimit, which the setters, SetValues or the
// template's stops fill and which GetJik reads to add rows in the order heading, pitch, X, Y, Z.
// GetJik measures the current angles and offsets itself and hands them to the limits, so the
// limits hold settings and GetJik holds the geometry. A desired position of -3e38 marks an axis
// without a target, and GetValues and SetValues translate that mark to and from a bit mask. The
// template works in degrees for the angles, the joint in radians.
constexpr FLOAT GMJ_NO_POSITION = -3e38f;
constexpr FLOAT GMJ_SAME_VEL = 0.00001f;  // pitch velocities this small ask for no motion
constexpr FLOAT GMJ_BOX = 0.1f;           // the template's gizmo and pick box
}  // namespace

// The table follows the order of GenericMotorAxis, so bit i of the mask and element i of the value
// arrays mean the same axis as Limit(i). The index is not checked: it must be 0 to 4.
CJointLimit* CGenericMotorJoint::Limit(INDEX iAxis) {
  CJointLimit* apjol[GMA_COUNT] = {&jo_jolXAxisLimit, &jo_jolYAxisLimit, &jo_jolZAxisLimit,
                                   &jo_jolHeadingLimit, &jo_jolPitchLimit};
  return apjol[iAxis];
}

void CGenericMotorJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CGenericMotorJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

SLONG CGenericMotorJoint::GetJik(CClusterData& cd) {
  // The destination may be null, in which case its frame is given in the world, but without a
  // source there is nothing to drive.
  if (jo_pboSrc == nullptr) return 0;
  // Values that are not finite (a script's division by zero) write no rows rather than rows
  // that would put NaN into the bodies.
  if (!jntIsFinite(jo_qvPosInSrc) || !jntIsFinite(jo_qvPosInDst)) return 0;
  const INDEX r0 = cd.cl_iFirstRow;
  SLONG r = r0;
  // The anchors and rotations come through the cluster data, so all the rows of one build are
  // measured from the same placements.
  const CJointAnchors ja = jntAnchors(cd, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  const Quaternion4f qS = ja.ja_q1 * jo_qvPosInSrc.q;
  const Quaternion4f qD = ja.ja_q2 * jo_qvPosInDst.q;
  const Vector3f vX{1.0f, 0.0f, 0.0f}, vY{0.0f, 1.0f, 0.0f}, vZ{0.0f, 0.0f, 1.0f};
  // Heading turns about the destination's Y and pitch about the source's X, so the two axes belong
  // to different bodies and need not be perpendicular.
  jo_avAxes[0] = Rotate(qD, vY);
  jo_avAxes[1] = Rotate(qS, vX);
  // Heading: the source's X axis seen from the destination frame, turned about its Y axis.
  const Vector3f vXInD = Rotate(Conj(qD), jo_avAxes[1]);
  // A turn by h about Y takes X to (cos h, 0, -sin h), hence the minus. With the source a quarter
  // turn ahead of the destination, vXInD is (0, 0, -1), atan2(-1, 0) is -1.571 and the heading is
  // +1.571.
  const FLOAT fHeading = jntWrap(-FLOAT(std::atan2(vXInD.z, vXInD.x)));
  // Pitch: the destination's Y axis seen from the source frame, turned about its X axis.
  const Vector3f vYInS = Rotate(Conj(qS), jo_avAxes[0]);
  // The destination's Y is seen from the source, so the minus makes this the source's turn
  // relative to the destination, the same sense as the heading. A source pitched by +30 degrees
  // sees that axis at (0, 0.866, -0.5), which gives -30 and then +30 degrees.
  const FLOAT fPitch = jntWrap(-FLOAT(std::atan2(vYInS.z, vYInS.y)));
  // An axis without a positive force adds no rows at all, its stops included: it is free.
  if (jo_jolHeadingLimit.jol_fFmax > 0.0f) {
    // The last argument is the first status bit of this axis. Heading owns bits 0 to 2 and pitch 3
    // to 5, so the two ranges must not overlap if the row counts change.
    jo_jolHeadingLimit.AddAngularLimit(cd, jo_avAxes[0], fHeading, jo_pboSrc, jo_pboDst, r,
                                       jo_uwActiveEquation, 0);
  }
  if (jo_jolPitchLimit.jol_fFmax > 0.0f) {
    jo_jolPitchLimit.AddAngularLimit(cd, jo_avAxes[1], fPitch, jo_pboSrc, jo_pboDst, r, jo_uwActiveEquation,
                                     3);
  }
  // Source anchor minus destination anchor: a positive position means that the source lies further
  // along the destination's axis.
  const Vector3f e = ja.ja_a1 - ja.ja_a2;
  CJointLimit* apjol[3] = {&jo_jolXAxisLimit, &jo_jolYAxisLimit, &jo_jolZAxisLimit};
  const Vector3f avLocal[3] = {vX, vY, vZ};
  for (INDEX i = 0; i < 3; i++) {
    // Written as a negated comparison so that a NaN force also skips the axis; a test for <= 0
    // would let it through.
    if (!(apjol[i]->jol_fFmax > 0.0f)) continue;
    const Vector3f a = Rotate(qD, avLocal[i]);
    // Each linear axis has two status bits: X starts at 6, Y at 8 and Z at 10. The last one used
    // is 11, which matches the twelve rows that GetMaxm promises.
    apjol[i]->AddLinearLimit(cd, a, Dot(e, a), jo_pboSrc, jo_pboDst, r, jo_uwActiveEquation,
                             UBYTE(6 + 2 * i));
  }
  // The limits advance r past the rows they write, so the difference is the number of rows added,
  // and 0 when no axis has a force.
  return r - r0;
}

// The motor must keep its bodies awake while it has work, yet let them sleep once the heading has
// no new target and the pitch velocity is within 0.00001 of zero, in either direction.
void CGenericMotorJoint::ActivateBodiesIfNeeded() {
  if (jo_jolHeadingLimit.IsSetSameAngPosition() &&
      std::fabs(jo_jolPitchLimit.jol_fVelocity) <= GMJ_SAME_VEL) {
    return;
  }
  ActivateBodies();
  const Time tmNow = simNow();
  // The time stamp marks the bodies as just moved, so a slow motor does not let them fall asleep
  // between steps.
  if (jo_pboSrc != nullptr) jo_pboSrc->bo_tmLastMove = tmNow;
  if (jo_pboDst != nullptr) jo_pboDst->bo_tmLastMove = tmNow;
}

void CGenericMotorJoint::GetValues(CGenericMotorJointValues& jov) {
  for (INDEX i = 0; i < GMA_COUNT; i++) {
    const CJointLimit& jol = *Limit(i);
    jov.jov_afForce[i] = jol.jol_fFmax;
    jov.jov_afVelocity[i] = jol.jol_fVelocity;
    jov.jov_afPosition[i] = jol.jol_fDesiredPosition;
    const UBYTE ubBit = UBYTE(1u << i);
    // An exact comparison is enough because SetValues stores this same constant. With no target on
    // Y and pitch, bits 1 and 4 are set and the mask is 0x12.
    if (jol.jol_fDesiredPosition == GMJ_NO_POSITION) {
      jov.jov_ubNoDesiredPos |= ubBit;
    } else {
      // Both branches write the bit, so a reused jov keeps no stale state for the five axes; bits
      // 5 to 7 stay as the caller had them.
      jov.jov_ubNoDesiredPos &= UBYTE(~ubBit);
    }
  }
}

void CGenericMotorJoint::SetValues(const CGenericMotorJointValues& jov) {
  CGenericMotorJointValues jovOld;
  // The old values must be read before the loop below overwrites them, or no change could be
  // found.
  GetValues(jovOld);
  // The fields are written directly: the limits' own setters would touch their status flags.
  for (INDEX i = 0; i < GMA_COUNT; i++) {
    CJointLimit& jol = *Limit(i);
    jol.jol_fFmax = jov.jov_afForce[i];
    jol.jol_fVelocity = jov.jov_afVelocity[i];
    // The mask wins over the position array: with the bit set, the array's number is not stored.
    // GetValues puts -3e38 in the array for such an axis, so values read and written back
    // unchanged compare equal.
    jol.jol_fDesiredPosition = (jov.jov_ubNoDesiredPos & (1u << i)) ? GMJ_NO_POSITION : jov.jov_afPosition[i];
  }
  BOOL bChanged = jov.jov_ubNoDesiredPos != jovOld.jov_ubNoDesiredPos;
  for (INDEX i = 0; i < GMA_COUNT; i++) {
    if (jov.jov_afForce[i] != jovOld.jov_afForce[i] || jov.jov_afVelocity[i] != jovOld.jov_afVelocity[i] ||
        jov.jov_afPosition[i] != jovOld.jov_afPosition[i]) {
      bChanged = TRUE;
    }
  }
  // Sending the same values every step therefore does not keep resting bodies awake.
  if (bChanged) ActivateBodies();
}

// A missing body counts as standing still. With the source at 3 and the destination at 5 along
// world X, the difference is (2, 0, 0); if the destination frame is turned a quarter turn about Y,
// the result is (0, 0, 2).
Vector3f CGenericMotorJoint::GetRelVelocity() {
  const Vector3f vZero{0.0f, 0.0f, 0.0f};
  const Vector3f vSrc = jo_pboSrc != nullptr ? jo_pboSrc->GetVelocity() : vZero;
  const Vector3f vDst = jo_pboDst != nullptr ? jo_pboDst->GetVelocity() : vZero;
  const Quaternion4f qd = jo_pboDst != nullptr ? jo_pboDst->as_qvAbsPlacement.q : Quaternion4f::Identity();
  return Rotate(Conj(qd * jo_qvPosInDst.q), vDst - vSrc);
}

void CGenericMotorJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = FALSE;
  // The repair call stands left of the || on purpose: the other way round, the first replaced
  // limit would short-circuit the calls for the rest. The frames below follow the same pattern.
  for (INDEX i = 0; i < GMA_COUNT; i++) bReplaced = jntMakeLimitFinite(*Limit(i)) || bReplaced;
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (bReplaced)
    conErrorF("A generic motor joint had limit values or frames that were not finite; they are reset.\n");
}

CJoint* CGenericMotorJointTemplate::CreateJoint() {
  CGenericMotorJoint* pjo = new (std::nothrow) CGenericMotorJoint;
  if (pjo == nullptr) return nullptr;
  // Angles are converted here once. The default stops of 3e38 degrees become about 5.2e36 radians,
  // still finite and far beyond any angle, so they act as no stop.
  pjo->jo_jolHeadingLimit.jol_fLoStop = jt_fLo_H * JNT_ONE_DEGREE;
  pjo->jo_jolHeadingLimit.jol_fHiStop = jt_fHi_H * JNT_ONE_DEGREE;
  pjo->jo_jolPitchLimit.jol_fLoStop = jt_fLo_P * JNT_ONE_DEGREE;
  pjo->jo_jolPitchLimit.jol_fHiStop = jt_fHi_P * JNT_ONE_DEGREE;
  // Linear stops are lengths and are copied unscaled. Force, velocity and target are not part of
  // the template and keep the defaults of CJointLimit.
  pjo->jo_jolXAxisLimit.jol_fLoStop = jt_fLo_X;
  pjo->jo_jolXAxisLimit.jol_fHiStop = jt_fHi_X;
  pjo->jo_jolYAxisLimit.jol_fLoStop = jt_fLo_Y;
  pjo->jo_jolYAxisLimit.jol_fHiStop = jt_fHi_Y;
  pjo->jo_jolZAxisLimit.jol_fLoStop = jt_fLo_Z;
  pjo->jo_jolZAxisLimit.jol_fHiStop = jt_fHi_Z;
  return pjo;
}

void CGenericMotorJointTemplate::RenderJoint(const QuatVect& qvPlacement, ULONG /*colJoint*/) {
  jntSetModelPlacement(qvPlacement);
  // The gizmo is solid, so it sets its own depth and blend state instead of relying on what was
  // drawn before; the hinge's gizmo, for one, turns depth off.
  _gfxEnableDepthBuffer();
  _gfxEnableDepthWrite();
  _gfxDisableBlend();
  _gfxDisableAlphaTest();
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = GMJ_BOX;
  gfuDrawPrimitive(pd, 0xFFC0C0C0, FALSE);
  // Two arrows along the frame's Y (heading, green) and X (pitch, red) axes: a shaft of radius
  // 0.025 and length 0.3 with a cone head of radius 0.045 and length 0.05, 0.165 along the arrow.
  struct CArrow {
    Quaternion4f q;  // turns the primitives' Y axis onto the arrow's axis
    COLOR col;
  };
  const CArrow aar[2] = {
      {Quaternion4f::Identity(), 0xFF00FF00},
      {mthAxisAngleToQuaternion(Vector4f{0.0f, 0.0f, 1.0f, -JNT_HALF_TURN * 0.5f}), 0xFFFF0000},
  };
  for (const CArrow& ar : aar) {
    const Vector3f vAxis = Rotate(ar.q, Vector3f{0.0f, 1.0f, 0.0f});
    CPrimitiveDesc pdShaft;
    pdShaft.pd_prtType = PRT_CYLINDER;
    // Sizes are full widths, so 0.05 is twice the shaft's radius.
    pdShaft.pd_fSizeX = pdShaft.pd_fSizeZ = 0.05f;
    pdShaft.pd_fSizeY = 0.3f;
    jntSetModelPlacement(qvPlacement * QuatVect{ar.q, {0.0f, 0.0f, 0.0f}});
    gfuDrawPrimitive(pdShaft, ar.col, FALSE);
    CPrimitiveDesc pdHead;
    pdHead.pd_prtType = PRT_CONE;
    pdHead.pd_fSizeX = pdHead.pd_fSizeZ = 0.09f;
    pdHead.pd_fSizeY = 0.05f;
    // A placement rotates first and then adds its offset, so the offset has to be the already
    // turned axis: (0.165, 0, 0) for the pitch arrow.
    jntSetModelPlacement(qvPlacement * QuatVect{ar.q, vAxis * 0.165f});
    gfuDrawPrimitive(pdHead, ar.col, FALSE);
  }
}

BOOL CGenericMotorJointTemplate::JointCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) {
  const QuatVect qvInv = Inverse(qvPlacement);
  Ray3f rayLocal;
  rayLocal.pos = Rotate(qvInv.q, ray.pos) + qvInv.v;
  // The direction is only rotated, which keeps its length, so t can be compared with the distances
  // of the untransformed ray.
  rayLocal.dir = Rotate(qvInv.q, ray.dir);
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = GMJ_BOX;
  const FLOAT t = mthIntersectRayPrimitive(rayLocal, pd).x0;
  if (t > ray_fMinDistance - ray_fRayRadius && t < ray_fHitDistance) {
    // The hit distance is shared by the whole ray query and only shrinks here: with 5 stored, a
    // hit at 3 replaces it and a later one at 4 is refused.
    ray_fHitDistance = t;
    return TRUE;
  }
  return FALSE;
}

Box3f CGenericMotorJointTemplate::GetJointBoundingBox() { return jntSmallTemplateBox(); }

void mdDeclareGenericMotorJoint() {
  if (mdIsDeclared(CGenericMotorJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CGenericMotorJointValues, "CGenericMotorJointValues", 1, "", 0);
    // The array sizes in these type strings repeat GMA_COUNT and the header's declarations by
    // hand, so they must change together.
    MD_MEMBER(jov_afForce, "FLOAT[5]", "", "1", SMF_NETUPDATE);
    MD_MEMBER(jov_afVelocity, "FLOAT[5]", "", "2", SMF_NETUPDATE);
    MD_MEMBER(jov_afPosition, "FLOAT[5]", "", "3", SMF_NETUPDATE);
    MD_MEMBER(jov_ubNoDesiredPos, "UBYTE", "", "4", SMF_NETUPDATE);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CGenericMotorJoint, "CGenericMotorJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_jolXAxisLimit, "CJointLimit", "", "1", 0);
    MD_MEMBER(jo_jolYAxisLimit, "CJointLimit", "", "2", 0);
    MD_MEMBER(jo_jolZAxisLimit, "CJointLimit", "", "3", 0);
    MD_MEMBER(jo_jolHeadingLimit, "CJointLimit", "", "4", 0);
    MD_MEMBER(jo_jolPitchLimit, "CJointLimit", "", "5", 0);
    MD_MEMBER(jo_avAxes, "Vector3f[2]", "", "6", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "9", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "10", 0);
    MD_MEMBER(jo_afSolution, "FLOAT[12]", "", "11", 0);
    MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "12", 0);
    MD_HOOK(MD_POSTREAD, &CGenericMotorJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CGenericMotorJointTemplate, "CGenericMotorJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CGenericMotorJointTemplate::mdGetName);
    MD_MEMBER(jt_fLo_H, "FLOAT", "Heading Lo", "1", 0);
    MD_MEMBER(jt_fHi_H, "FLOAT", "Heading Hi", "2", 0);
    MD_MEMBER(jt_fLo_P, "FLOAT", "Pitch Lo", "3", 0);
    MD_MEMBER(jt_fHi_P, "FLOAT", "Pitch Hi", "4", 0);
    MD_MEMBER(jt_fLo_X, "FLOAT", "X Lo", "5", 0);
    MD_MEMBER(jt_fHi_X, "FLOAT", "X Hi", "6", 0);
    MD_MEMBER(jt_fLo_Y, "FLOAT", "Y Lo", "7", 0);
    MD_MEMBER(jt_fHi_Y, "FLOAT", "Y Hi", "8", 0);
    MD_MEMBER(jt_fLo_Z, "FLOAT", "Z Lo", "9", 0);
    MD_MEMBER(jt_fHi_Z, "FLOAT", "Z Hi", "10", 0);
    MD_END_CLASS();
  }
  CDataType* pdt = CGenericMotorJoint::md_pdtDataType;
  const CMetaArgumentDeclaration f = {"FLOAT", "f"};
// The method's name also becomes the script's name, so renaming a setter in C++ renames it for
// scripts. Both macros use the local pdt.
#define GMJ_SETTER(name) \
  phyDeclareOperation(pdt, #name, "void", {f}, vmNativeStubAddress<&CGenericMotorJoint::name>())
#define GMJ_CLEARER(name) \
  phyDeclareOperation(pdt, #name, "void", {}, vmNativeStubAddress<&CGenericMotorJoint::name>())
  GMJ_SETTER(SetTorqueH);
  GMJ_SETTER(SetTorqueP);
  GMJ_SETTER(SetAngVelH);
  GMJ_SETTER(SetAngVelP);
  GMJ_SETTER(SetAngPosH);
  GMJ_SETTER(SetAngPosP);
  GMJ_CLEARER(SetNoDesiredPositionH);
  GMJ_CLEARER(SetNoDesiredPositionP);
  GMJ_SETTER(SetForceX);
  GMJ_SETTER(SetForceY);
  GMJ_SETTER(SetForceZ);
  GMJ_SETTER(SetVelX);
  GMJ_SETTER(SetVelY);
  GMJ_SETTER(SetVelZ);
  GMJ_SETTER(SetPosX);
  GMJ_SETTER(SetPosY);
  GMJ_SETTER(SetPosZ);
  GMJ_CLEARER(SetNoDesiredPositionX);
  GMJ_CLEARER(SetNoDesiredPositionY);
  GMJ_CLEARER(SetNoDesiredPositionZ);
#undef GMJ_SETTER
#undef GMJ_CLEARER
  // Spelled out because both macros declare a void result.
  phyDeclareOperation(pdt, "GetRelVelocity", "Vector3f", {},
                      vmNativeStubAddress<&CGenericMotorJoint::GetRelVelocity>());
}

}  // namespace DrovaneEngine
