// The anchor rows, the small template box and the gizmo drawing that the joint kinds share.
#include <algorithm>

#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "physics/JointLimit.h"
#include "physics/joints/Joints_local.h"

namespace DrovaneEngine {

CJointAnchors jntAnchors(const CClusterData& cd, const CBody* pboSrc, const CBody* pboDst,
                         const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  const QuatVect qv1 = jntRowPlacement(cd, pboSrc);
  const QuatVect qv2 = jntRowPlacement(cd, pboDst);
  CJointAnchors ja;
  ja.ja_q1 = qv1.q;
  ja.ja_q2 = qv2.q;
  ja.ja_r1 = Rotate(qv1.q, qvInSrc.v);
  ja.ja_r2 = Rotate(qv2.q, qvInDst.v);
  ja.ja_a1 = qv1.v + ja.ja_r1;
  ja.ja_a2 = qv2.v + ja.ja_r2;
  return ja;
}

void jntWriteAnchorRows(CClusterData& cd, INDEX iRow, const CJointAnchors& ja, const CBody* pboDst) {
  // ω × r1 = −star(r1)·ω and r2 × ω = star(r2)·ω.
  const Matrix33f m1 = mthStarMatrix(ja.ja_r1);
  const Matrix33f m2 = mthStarMatrix(ja.ja_r2);
  const Vector3f av1[3] = {
      {-m1.m00, -m1.m01, -m1.m02}, {-m1.m10, -m1.m11, -m1.m12}, {-m1.m20, -m1.m21, -m1.m22}};
  const Vector3f av2[3] = {{m2.m00, m2.m01, m2.m02}, {m2.m10, m2.m11, m2.m12}, {m2.m20, m2.m21, m2.m22}};
  for (INDEX i = 0; i < 3; i++) {
    Vector3f vUnit{0.0f, 0.0f, 0.0f};
    (&vUnit.x)[i] = 1.0f;
    mthSetRowV3f(cd.cl_mJ1, iRow + i, 0, vUnit);
    mthSetRowV3f(cd.cl_mJ1, iRow + i, 3, av1[i]);
    if (pboDst != nullptr) {
      mthSetRowV3f(cd.cl_mJ2, iRow + i, 0, -vUnit);
      mthSetRowV3f(cd.cl_mJ2, iRow + i, 3, av2[i]);
    }
  }
}

void jntWritePerpendicularRow(CClusterData& cd, INDEX iRow, const Vector3f& vDrive, const Vector3f& vSteer,
                              const CBody* pboDst, FLOAT k) {
  const Vector3f n = jntCappedUnit(Cross(vDrive, vSteer));
  mthSetRowV3f(cd.cl_mJ1, iRow, 3, n);
  if (pboDst != nullptr) mthSetRowV3f(cd.cl_mJ2, iRow, 3, -n);
  cd.cl_vRhs[iRow] = -k * Dot(vDrive, vSteer);
}

BOOL jntMakeLimitFinite(CJointLimit& jol) {
  BOOL bReplaced = FALSE;
  auto fix = [&bReplaced](FLOAT& f, FLOAT fNew) {
    if (!std::isfinite(f)) {
      f = fNew;
      bReplaced = TRUE;
    }
  };
  fix(jol.jol_fLoStop, -3e38f);
  fix(jol.jol_fHiStop, 3e38f);
  fix(jol.jol_fStopCsp, 1e-5f);
  fix(jol.jol_fFmax, 0.0f);
  fix(jol.jol_fVelocity, 0.0f);
  fix(jol.jol_fDesiredPosition, -3e38f);
  fix(jol.jol_fBounce, 0.0f);
  return bReplaced;
}

void jntWriteAngularRows(CClusterData& cd, INDEX iRow, const CBody* pboDst) {
  for (INDEX i = 0; i < 3; i++) {
    Vector3f vUnit{0.0f, 0.0f, 0.0f};
    (&vUnit.x)[i] = 1.0f;
    mthSetRowV3f(cd.cl_mJ1, iRow + i, 3, vUnit);
    if (pboDst != nullptr) mthSetRowV3f(cd.cl_mJ2, iRow + i, 3, -vUnit);
  }
}

Vector3f jntServoCommand(const Quaternion4f& q1, const Quaternion4f& q2, const Quaternion4f& qDesired,
                         FLOAT fMaxSpeed, FLOAT fStep) {
  // A target that is not a number (a script's division by zero) asks for no turn.
  if (!jntIsFinite(qDesired)) return Vector3f{0.0f, 0.0f, 0.0f};
  // The error e turns the current relative rotation into the desired one: qDesired = e·qRel,
  // so its axis, in the source's frame, is the way the destination has to turn.
  const Quaternion4f qRel = Normalize(Conj(q1) * q2);
  Quaternion4f e = Normalize(qDesired * Conj(qRel));
  if (e.w < 0.0f) e = Quaternion4f{-e.x, -e.y, -e.z, e.w};  // the shorter way round
  const Vector3f vAxis{e.x, e.y, e.z};
  const FLOAT s = Length(vAxis);
  const FLOAT fAngle = 2.0f * std::asin(std::min(1.0f, std::max(-1.0f, s)));
  const FLOAT fSpeed = std::min(0.8f * fAngle / fStep, fMaxSpeed);
  if (!(s > 0.00001f)) return Vector3f{0.0f, 0.0f, 0.0f};
  return Rotate(q1, vAxis * (fSpeed / s));
}

Box3f jntSmallTemplateBox() {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_SPHERE;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 0.025f;
  return pd.GetBoundingBox();
}

void jntSetModelPlacement(const QuatVect& qv) {
  _gfx_mCurrentModel = mthQuatVectToMatrix(qv);
  _gfx_vCurrentModelPos = qv.v;
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
}

void jntDrawTwoAxisFigure(const QuatVect& qvPlacement, ULONG colJoint, FLOAT fLoA, FLOAT fHiA, FLOAT fLoB,
                          FLOAT fHiB) {
  jntSetModelPlacement(qvPlacement);
  _gfxDisableDepthWrite();
  _gfxDisableDepthBuffer();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_SPHERE;
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 0.025f;
  gfuDrawPrimitive(pd, colJoint, FALSE);
  const Vector3f vX{1.0f, 0.0f, 0.0f};
  const Vector3f vY{0.0f, 1.0f, 0.0f};
  const Vector3f vZ{0.0f, 0.0f, 1.0f};
  const Vector3f v0{0.0f, 0.0f, 0.0f};
  // The plates of the two axes: the first axis (steering, heading) is Y, the second X.
  gfuFillQuad(Vector3f{0.0f, 0.0375f, 0.0f}, vY, vZ, 0.075f, 0.05f, 0x55FF0000);
  gfuFillQuad(Vector3f{0.0375f, 0.0f, 0.0f}, vX, vY, 0.075f, 0.05f, 0x550000FF);
  // The first range turns about Y (in the XZ plane), the second about X (in the YZ plane).
  const FLOAT fLoARad = fLoA * JNT_ONE_DEGREE, fHiARad = fHiA * JNT_ONE_DEGREE;
  const FLOAT fLoBRad = fLoB * JNT_ONE_DEGREE, fHiBRad = fHiB * JNT_ONE_DEGREE;
  if (fLoARad < fHiARad) {
    gfuFillSlice(v0, vX, -vZ, 0.075f, 0.075f, fLoARad, fHiARad, 0x55FFFF00);
    gfuDrawConeSlice(v0, vX, -vZ, 0.075f, 0.075f, 0.0f, fLoARad, fHiARad, 0xFFFFFF00);
  }
  if (fLoBRad < fHiBRad) {
    gfuFillSlice(v0, vY, vZ, 0.075f, 0.075f, fLoBRad, fHiBRad, 0x5500FFFF);
    gfuDrawConeSlice(v0, vY, vZ, 0.075f, 0.075f, 0.0f, fLoBRad, fHiBRad, 0xFF00FFFF);
  }
}

}  // namespace DrovaneEngine
