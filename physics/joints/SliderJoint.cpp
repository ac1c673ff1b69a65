// The slider joint's rows, its drawing, its template's gizmo and their declarations.
#include "physics/joints/SliderJoint.h"

#include <new>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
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

// Holds two bodies together so that they can only slide along one axis, and draws that axis with
// its stops. GetJik locks the relative orientation, then the two directions across the axis, and
// hands the remaining rows to the axis limit. It marks the rows it writes in jo_uwActiveEquation,
// which the store and restore of solutions then read, so those depend on GetJik having run. The
// joint and its template share one drawing function, which keeps the editor figure and the live
// figure alike.
void CSliderJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CSliderJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

SLONG CSliderJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // Frames that are not finite (a damaged file) would put NaN into every row: none is written.
  if (!jntIsFinite(jo_qvPosInSrc) || !jntIsFinite(jo_qvPosInDst)) return 0;
  // Row layout from M: 0 to 2 lock the orientation, 3 and 4 hold the axis, and 5 onward belong to
  // the limit. The bits of jo_uwActiveEquation follow the same numbering.
  const INDEX M = cd.cl_iFirstRow;
  phyWriteOrientationBlock(cd, M, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  for (INDEX i = 0; i < 3; i++) cd.cl_vAbsSoftness[M + i] = 0.00001f;
  jo_uwActiveEquation |= 0x7;

  const QuatVect qvS = jntRowPlacement(cd, jo_pboSrc);
  const QuatVect qvD = jntRowPlacement(cd, jo_pboDst);
  // The slide axis belongs to the destination side: its joint frame's X, turned into world space.
  // It therefore turns with the destination body.
  const Vector3f a = Rotate(qvD.q, Rotate(jo_qvPosInDst.q, Vector3f{1.0f, 0.0f, 0.0f}));
  Vector3f t1, t2;
  // Two directions across the axis are enough: blocking motion along both leaves only sliding
  // along a.
  mthPlaneSpaceVectors(a, t1, t2);
  const Vector3f rs = Rotate(qvS.q, jo_qvPosInSrc.v);
  const Vector3f rd = Rotate(qvD.q, jo_qvPosInDst.v);
  // From the source body's joint point to the destination body's.
  const Vector3f e = (qvD.v + rd) - (qvS.v + rs);
  // The share of the error to remove, per unit of time; the step time must not be zero.
  const FLOAT k = phy_fGlobalSp / cd.cl_fStepTime;
  const Vector3f at[2] = {t1, t2};
  for (INDEX i = 0; i < 2; i++) {
    const INDEX r = M + 3 + i;
    mthSetRowV3f(cd.cl_mJ1, r, 0, at[i]);
    if (jo_pboDst != nullptr) {
      mthSetRowV3f(cd.cl_mJ2, r, 0, -at[i]);
      mthSetRowV3f(cd.cl_mJ2, r, 3, 0.5f * Cross(qvD.v - qvS.v, at[i]));
    }
    // Asks for the velocity that closes the sideways gap. With k at 10, a gap of 0.02 along this
    // direction asks for 0.2. The part of e along the slide axis is not corrected, as neither
    // direction contains it.
    cd.cl_vRhs[r] = k * Dot(e, at[i]);
  }
  jo_uwActiveEquation |= 0x18;

  // e runs from source to destination, so the minus sign gives the source's position along the
  // axis. A source 0.3 ahead of the destination's joint point has Dot(e, a) = -0.3 and s = 0.3,
  // which can be compared with the stops directly.
  const FLOAT s = -Dot(e, a);
  // iRow starts at the first free row and moves on as the limit adds its own, so the difference
  // returned below is 5 when the limit adds none. The last argument, 5, is the first bit the limit
  // may use.
  SLONG iRow = M + 5;
  jo_jolAxisLimit.AddLinearLimit(cd, a, s, jo_pboSrc, jo_pboDst, iRow, jo_uwActiveEquation, 5);
  return iRow - M;
}

void CSliderJoint::ActivateBodiesIfNeeded() {
  if (jo_jolAxisLimit.IsSetSameLinPosition()) return;
  ActivateBodies();
  // The time is read once so that both bodies get the same stamp.
  const Time tmNow = simNow();
  if (jo_pboSrc != nullptr) jo_pboSrc->bo_tmLastMove = tmNow;
  if (jo_pboDst != nullptr) jo_pboDst->bo_tmLastMove = tmNow;
}

void CSliderJoint::StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  // Only the five locking rows are kept for a warm start. The limit's rows come and go with the
  // stops, and the last two slots of the array are not used here.
  StoreSolutions(jo_afSolution, 5, jo_uwActiveEquation, vSolution, iFirstRow);
}

void CSliderJoint::RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  // The count and the bits must match those used when storing, or values would return to the wrong
  // rows.
  RestoreSolutions(jo_afSolution, 5, jo_uwActiveEquation, vSolution, iFirstRow);
}

void CSliderJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  // The frames are repaired in a statement of their own, so that neither repair can be skipped by
  // the || below.
  const BOOL bFrames = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst);
  if (jntMakeLimitFinite(jo_jolAxisLimit) || bFrames) {
    conErrorF("A slider joint had limit values or frames that were not finite; they are reset.\n");
  }
}

// The values are neither sorted nor checked against each other, and the bodies are not woken.
void CSliderJoint::SetLimits(FLOAT fLo, FLOAT fHi) {
  jo_jolAxisLimit.jol_fLoStop = fLo;
  jo_jolAxisLimit.jol_fHiStop = fHi;
}

void CSliderJoint::GetLimits(FLOAT& fLo, FLOAT& fHi) const {
  fLo = jo_jolAxisLimit.jol_fLoStop;
  fHi = jo_jolAxisLimit.jol_fHiStop;
}

void CSliderJoint::RenderJoint() {
  // Without a destination body the target frame is already in world space and is used as it
  // stands.
  const QuatVect qvDst = jo_pboDst != nullptr ? jo_pboDst->as_qvRelPlacement * jo_qvPosInDst : jo_qvPosInDst;
  jntDrawSliderFigure(qvDst, jo_jolAxisLimit.jol_fLoStop, jo_jolAxisLimit.jol_fHiStop, 0xFFFFFF00);
}

void jntDrawSliderFigure(const QuatVect& qvPlacement, FLOAT fLo, FLOAT fHi, ULONG colRange) {
  _gfxEnableDepthWrite();
  _gfxEnableDepthBuffer();
  _gfxDisableBlend();
  _gfxDisableAlphaTest();
  // The range as a cylinder turned from Y onto X, centred between the stops.
  const QuatVect qvRange{mthEulerToQuaternion(Vector3f{0.0f, 0.0f, JNT_HALF_TURN / 2.0f}),
                         Vector3f{0.5f * (fLo + fHi), 0.0f, 0.0f}};
  // Stops at -1 and 3 give a cylinder of length 4 centred at X = 1 in the joint's frame.
  jntSetModelPlacement(qvPlacement * qvRange);
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_CYLINDER;
  pd.pd_fSizeX = 0.025f;
  pd.pd_fSizeY = fHi - fLo;
  pd.pd_fSizeZ = 0.0f;
  gfuDrawPrimitive(pd, colRange, FALSE);
  // Goes back to the joint's own frame; otherwise the sphere and the faces would be shifted to the
  // middle of the range and turned with the cylinder.
  jntSetModelPlacement(qvPlacement);
  pd.pd_prtType = PRT_SPHERE;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 0.2f;
  gfuDrawPrimitive(pd, 0xFF00FF00, FALSE);
  // Equal or reversed stops enclose no range, so no faces are drawn.
  if (fLo < fHi) {
    const Vector3f vY{0.0f, 1.0f, 0.0f};
    const Vector3f vZ{0.0f, 0.0f, 1.0f};
    gfuFillQuad(Vector3f{fLo, 0.0f, 0.0f}, vY, vZ, 0.15f, 0.15f, 0xFFFF0000);
    // The same square with Y negated has the opposite winding, so each stop is filled facing both
    // ways along the axis.
    gfuFillQuad(Vector3f{fLo, 0.0f, 0.0f}, -vY, vZ, 0.15f, 0.15f, 0xFFFF0000);
    gfuFillQuad(Vector3f{fHi, 0.0f, 0.0f}, vY, vZ, 0.15f, 0.15f, 0xFF00FF00);
    gfuFillQuad(Vector3f{fHi, 0.0f, 0.0f}, -vY, vZ, 0.15f, 0.15f, 0xFF00FF00);
    // The fills leave depth off; the gizmo draws with it on.
    _gfxEnableDepthWrite();
    _gfxEnableDepthBuffer();
  }
}

CJoint* CSliderJointTemplate::CreateJoint() {
  CSliderJoint* pjo = new (std::nothrow) CSliderJoint;
  if (pjo == nullptr) return nullptr;
  // Replaces the limit's own starting stops; joints already made keep theirs when the template
  // changes.
  pjo->jo_jolAxisLimit.jol_fLoStop = jt_fLoLimit;
  pjo->jo_jolAxisLimit.jol_fHiStop = jt_fHiLimit;
  return pjo;
}

void CSliderJointTemplate::RenderJoint(const QuatVect& qvPlacement, ULONG colJoint) {
  // colJoint colours only the range cylinder; the sphere and the faces keep their fixed colours.
  jntDrawSliderFigure(qvPlacement, jt_fLoLimit, jt_fHiLimit, colJoint);
}

void mdDeclareSliderJoint() {
  if (mdIsDeclared(CSliderJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CSliderJoint, "CSliderJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_jolAxisLimit, "CJointLimit", "", "3", 0);
    // The length in this type string must stay equal to the array's length in the class.
    MD_MEMBER(jo_afSolution, "FLOAT[7]", "", "4", 0);
    MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "5", 0);
    MD_HOOK(MD_POSTREAD, &CSliderJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CSliderJointTemplate, "CSliderJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CSliderJointTemplate::mdGetName);
    MD_MEMBER(jt_fLoLimit, "FLOAT", "Low Limit", "1", 0);
    MD_MEMBER(jt_fHiLimit, "FLOAT", "High Limit", "2", 0);
    MD_END_CLASS();
  }
  // Scripts can set the stops, but GetLimits is not declared for them.
  phyDeclareOperation(CSliderJoint::md_pdtDataType, "SetLimits", "void", {{"FLOAT", "fLo"}, {"FLOAT", "fHi"}},
                      vmNativeStubAddress<&CSliderJoint::SetLimits>());
}

}  // namespace DrovaneEngine
