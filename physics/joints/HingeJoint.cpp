// The hinge joint's rows, angle and motor drive, its template's gizmo and their declarations.
#include "physics/joints/HingeJoint.h"

#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/FrameJoints.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsScript.h"
#include "physics/PhysicsSettings.h"
#include "physics/joints/Joints_local.h"
#include "startup/NativeCall.h"
#include "startup/Engine.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// Holds two bodies together at an anchor and lets them turn against each other only about the Y
// axis of their joint frames. GetJik writes five fixed rows, three for the anchor and two that
// line up the axes, and then lets the axis limit add rows for the stops or the motor. The angle it
// passes on comes from GetHingeAngleInternal, which SetDesiredPosition also uses, so target and
// measurement share one zero and one sign. Only the five fixed rows keep their solutions between
// steps. The template and SetLimits take degrees, while the joint stores radians.
void CHingeJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CHingeJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

SLONG CHingeJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // Frames that are not finite (a damaged file) would put NaN into every row: none is written.
  if (!jntIsFinite(jo_qvPosInSrc) || !jntIsFinite(jo_qvPosInDst)) return 0;
  const INDEX M = cd.cl_iFirstRow;
  phyWritePointBlock(cd, M, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  // Set after the point block is written, for its three rows only.
  for (INDEX i = 0; i < 3; i++) cd.cl_vRelSoftness[M + i] = phy_fBallCsp;
  jo_uwActiveEquation |= 0x7;

  // The hinge axis (the frames' Y) as each body sees it; the two rows across the source's axis
  // turn the two into line at the point block's gain.
  const QuatVect qvS = jntRowPlacement(cd, jo_pboSrc);
  const QuatVect qvD = jntRowPlacement(cd, jo_pboDst);
  const Vector3f vY{0.0f, 1.0f, 0.0f};
  const Vector3f aS = Rotate(qvS.q, Rotate(jo_qvPosInSrc.q, vY));
  const Vector3f aD = Rotate(qvD.q, Rotate(jo_qvPosInDst.q, vY));
  Vector3f t1, t2;
  // Any two directions across the axis will do: together they block tilting and leave the turn
  // about aS free.
  mthPlaneSpaceVectors(aS, t1, t2);
  // Dividing by the step time turns an angle error into a correcting speed. With a factor of 0.2
  // and a step of 0.02, k is 10, so an error of 0.01 radians asks for 0.1 radians per second.
  const FLOAT k = phy_fGlobalSp / cd.cl_fStepTime;
  // The cross product points along the axis that turns aS toward aD, and its length is the sine of
  // the angle between them, close to the angle itself for small errors. It is zero when they line
  // up.
  const Vector3f vErr = Cross(aS, aD);
  const Vector3f at[2] = {t1, t2};
  for (INDEX i = 0; i < 2; i++) {
    const INDEX r = M + 3 + i;
    // The angular part of a row starts at column 3. The opposite sign for the destination makes
    // the row act on the difference of the two angular velocities; against the world only the
    // source's part exists.
    mthSetRowV3f(cd.cl_mJ1, r, 3, at[i]);
    if (jo_pboDst != nullptr) mthSetRowV3f(cd.cl_mJ2, r, 3, -at[i]);
    cd.cl_vRhs[r] = k * Dot(vErr, at[i]);
  }
  // Bits 3 and 4, the two alignment rows, following the three point rows in 0x7.
  jo_uwActiveEquation |= 0x18;

  const FLOAT fTheta = GetHingeAngle(cd.cl_mPlacements);
  SLONG iRow = M + 5;
  // The limit continues at row M + 5 and status bit 5, right after the fixed rows, and advances
  // iRow, so the count returned is 5 when it adds nothing.
  jo_jolAxisLimit.AddAngularLimit(cd, aS, fTheta, jo_pboSrc, jo_pboDst, iRow, jo_uwActiveEquation, 5);
  return iRow - M;
}

// Reads the rotations from the cluster's matrix rather than from the bodies, so each body's
// cluster index must belong to the matrix passed in. A missing body counts as unrotated, which
// makes its frame a world frame.
FLOAT CHingeJoint::GetHingeAngle(const CMatrix& mPlacements) const {
  const Quaternion4f qs = jo_pboSrc != nullptr
                              ? mthGetQuatVectFromMatrixRow(mPlacements, jo_pboSrc->bo_iClusterIndex).q
                              : Quaternion4f::Identity();
  const Quaternion4f qd = jo_pboDst != nullptr
                              ? mthGetQuatVectFromMatrixRow(mPlacements, jo_pboDst->bo_iClusterIndex).q
                              : Quaternion4f::Identity();
  return GetHingeAngleInternal(Conj(qs) * qd);
}

FLOAT CHingeJoint::GetHingeAngleInternal(const Quaternion4f& qRel) const {
  // Taking out both joint frames leaves only the turn about the hinge, expressed in the source's
  // space. When the frames coincide, the product is the identity and the angle is 0.
  const Quaternion4f q = qRel * (jo_qvPosInDst.q * Conj(jo_qvPosInSrc.q));
  const Vector3f v{q.x, q.y, q.z};
  // The length is never negative, so this gives 0 to a full turn without a direction; the next
  // line takes the sign from whether the rotation axis points along the hinge or against it.
  FLOAT fPhi = 2.0f * FLOAT(std::atan2(Length(v), q.w));
  if (Dot(v, Rotate(jo_qvPosInSrc.q, Vector3f{0.0f, 1.0f, 0.0f})) < 0.0f) fPhi = -fPhi;
  // With w = -0.707 and a length of 0.707 the angle is 270 degrees, which is the same pose as -90.
  if (fPhi > JNT_HALF_TURN) fPhi -= JNT_FULL_TURN;
  // The quaternion describes the destination as seen from the source; the minus makes it the
  // source's turn. A destination turned by +30 degrees with the source at rest gives -30.
  return jntWrap(-fPhi);
}

// Only the rotation of qvRel is used, and it must be the destination's relative to the source, as
// in GetHingeAngle. The call replaces the motor's earlier velocity and force, so custom values
// have to be set again afterwards.
void CHingeJoint::SetDesiredPosition(const QuatVect& qvRel) {
  const FLOAT fTheta = GetHingeAngleInternal(qvRel.q);
  jo_jolAxisLimit.SetDesiredAngPosition(fTheta);
  jo_jolAxisLimit.SetAngVelocity(300.0f);
  jo_jolAxisLimit.SetForce(100000.0f);
  ActivateBodies();
}

void CHingeJoint::ActivateBodiesIfNeeded() {
  if (jo_jolAxisLimit.IsSetSameAngPosition()) return;
  ActivateBodies();
  // Stamped as moving, so that they do not fall asleep while the motor works.
  const Time tmNow = simNow();
  if (jo_pboSrc != nullptr) jo_pboSrc->bo_tmLastMove = tmNow;
  if (jo_pboDst != nullptr) jo_pboDst->bo_tmLastMove = tmNow;
}

void CHingeJoint::StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  // Five covers the point and alignment rows. The limit's rows come and go with the angle and the
  // motor, so their solutions are not carried over. Restoring must use the same count and row
  // order.
  StoreSolutions(jo_afSolution, 5, jo_uwActiveEquation, vSolution, iFirstRow);
}

void CHingeJoint::RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  RestoreSolutions(jo_afSolution, 5, jo_uwActiveEquation, vSolution, iFirstRow);
}

void CHingeJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  // Kept in a variable so that the frames are repaired whether or not the limit needed it; the
  // limit's call stands first in the || for the same reason.
  const BOOL bFrames = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst);
  if (jntMakeLimitFinite(jo_jolAxisLimit) || bFrames) {
    conErrorF("A hinge joint had limit values or frames that were not finite; they are reset.\n");
  }
}

// Degrees in, radians stored: 45 becomes about 0.785, and GetLimits turns it back. Only the stops
// change; the motor settings stay and no body is woken.
void CHingeJoint::SetLimits(FLOAT fLo, FLOAT fHi) {
  jo_jolAxisLimit.jol_fLoStop = fLo * JNT_ONE_DEGREE;
  jo_jolAxisLimit.jol_fHiStop = fHi * JNT_ONE_DEGREE;
}

void CHingeJoint::GetLimits(FLOAT& fLo, FLOAT& fHi) const {
  fLo = jo_jolAxisLimit.jol_fLoStop * JNT_RADIAN;
  fHi = jo_jolAxisLimit.jol_fHiStop * JNT_RADIAN;
}

CJoint* CHingeJointTemplate::CreateJoint() {
  CHingeJoint* pjo = new (std::nothrow) CHingeJoint;
  // A failed allocation is passed on as null, so the caller has to check the result.
  if (pjo == nullptr) return nullptr;
  pjo->jo_jolAxisLimit.jol_fLoStop = jt_fLoLimit * JNT_ONE_DEGREE;
  pjo->jo_jolAxisLimit.jol_fHiStop = jt_fHiLimit * JNT_ONE_DEGREE;
  return pjo;
}

void CHingeJointTemplate::RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) {
  // Drawn with the hinge axis along the gizmo's Y turned a quarter turn about Y.
  jntSetModelPlacement(qvPlacement *
                       QuatVect{mthEulerToQuaternion(Vector3f{JNT_HALF_TURN / 2.0f, 0.0f, 0.0f}), {0, 0, 0}});
  _gfxDisableDepthWrite();
  // Without depth testing the gizmo stays visible through the geometry around it.
  _gfxDisableDepthBuffer();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_CYLINDER;
  pd.pd_fSizeX = 0.025f;
  pd.pd_fSizeY = 0.125f;
  pd.pd_fSizeZ = 0.0f;
  gfuDrawPrimitive(pd, colJoint, FALSE);
  const Vector3f vX{1.0f, 0.0f, 0.0f};
  const Vector3f vY{0.0f, 1.0f, 0.0f};
  const Vector3f vZ{0.0f, 0.0f, 1.0f};
  const Vector3f v0{0.0f, 0.0f, 0.0f};
  // The offset 0.0375 is half the quad's width of 0.075, so one edge lies on the hinge axis and
  // the other reaches the rim of the slice below.
  gfuDrawQuad(Vector3f{0.0375f, 0.0f, 0.0f}, vY, vX, 0.125f, 0.075f, 0xFFFF0000);
  gfuFillQuad(Vector3f{0.0375f, 0.0f, 0.0f}, vY, vX, 0.125f, 0.075f, 0x55FF0000);
  const FLOAT fLo = jt_fLoLimit * JNT_ONE_DEGREE;
  const FLOAT fHi = jt_fHiLimit * JNT_ONE_DEGREE;
  gfuDrawSlice(v0, vX, vZ, 0.075f, 0.075f, fLo, fHi, 0xFFFFFF00);
  gfuFillSlice(v0, vX, vZ, 0.075f, 0.075f, fLo, fHi, 0x55FFFF00);
  for (const FLOAT fAlpha : {fLo, fHi}) {
    // The X axis turned by fAlpha about Y, so each yellow quad stands at the edge of the slice: 0
    // degrees gives +X and 90 degrees gives -Z.
    const Vector3f d = jntCappedUnit(Vector3f{FLOAT(std::cos(fAlpha)), 0.0f, -FLOAT(std::sin(fAlpha))});
    gfuDrawQuad(0.0375f * d, vY, d, 0.125f, 0.075f, 0xFFFFFF00);
    gfuFillQuad(0.0375f * d, vY, d, 0.125f, 0.075f, 0x19FFFF00);
  }
}

void mdDeclareHingeJoint() {
  if (mdIsDeclared(CHingeJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CHingeJoint, "CHingeJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "Placement in Source", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "Placement in Destination", "2", 0);
    MD_MEMBER(jo_jolAxisLimit, "CJointLimit", "Limits", "4", 0);
    // Five fixed rows plus up to three of the limit make eight, though only the first five are
    // filled by StoreJointSolutions.
    MD_MEMBER(jo_afSolution, "FLOAT[8]", "", "5", 0);
    MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "6", 0);
    MD_HOOK(MD_POSTREAD, &CHingeJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CHingeJointTemplate, "CHingeJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CHingeJointTemplate::mdGetName);
    MD_MEMBER(jt_fLoLimit, "FLOAT", "Low Limit", "1", 0);
    MD_MEMBER(jt_fHiLimit, "FLOAT", "High Limit", "2", 0);
    MD_END_CLASS();
  }
  CDataType* pdt = CHingeJoint::md_pdtDataType;
  const CMetaArgumentDeclaration fLo = {"FLOAT", "fLo"};
  const CMetaArgumentDeclaration fHi = {"FLOAT", "fHi"};
  // Scripts pass degrees, since the operation calls SetLimits directly.
  phyDeclareOperation(pdt, "SetLimits", "void", {fLo, fHi}, vmNativeStubAddress<&CHingeJoint::SetLimits>());
}

}  // namespace DrovaneEngine
