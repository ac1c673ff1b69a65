// The ball and fixed joints: the point block, the orientation-lock block and their
// declarations.
#include "physics/FrameJoints.h"

#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsSettings.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// The rotation and position of a body's row of the cluster data; identity without a body.
QuatVect RowPlacement(const CClusterData& cd, CBody* pbo) {
  // A missing destination body stands for the world, so joint frames given for that end are
  // already world frames.
  if (pbo == nullptr) return QuatVect::Identity();
  // The row is picked by the body's index in this cluster, so that index has to be set for the
  // cluster being solved before rows are written.
  return mthGetQuatVectFromMatrixRow(cd.cl_mPlacements, pbo->bo_iClusterIndex);
}

void SetRow(CMatrix& m, INDEX iRow, INDEX iColumn, const Vector3f& v) { mthSetRowV3f(m, iRow, iColumn, v); }

}  // namespace

// Asks that the source point's velocity relative to the destination point close a share of the gap
// in one step. A point on a body moves with v + w x r, which is v - r x w: this gives the minus
// sign on the source's angular block and, since the destination's row is negated as a whole, the
// plus sign on its own.
void phyWritePointBlock(CClusterData& cd, INDEX iRow, CBody* pboSrc, CBody* pboDst, const QuatVect& qvInSrc,
                        const QuatVect& qvInDst) {
  const QuatVect qvS = RowPlacement(cd, pboSrc);
  const QuatVect qvD = RowPlacement(cd, pboDst);
  const Vector3f rs = Rotate(qvS.q, qvInSrc.v);
  const Vector3f rd = Rotate(qvD.q, qvInDst.v);
  // Turns a distance into a correcting velocity. With phy_fGlobalSp at 0.2 and a step of 0.01, k
  // is 20, and a gap of 0.02 asks for a speed of 0.4.
  const FLOAT k = phy_fGlobalSp / cd.cl_fStepTime;
  const Matrix33f mS = mthStarMatrix(rs);
  const Matrix33f mD = mthStarMatrix(rd);
  const FLOAT afS[3][3] = {{mS.m00, mS.m01, mS.m02}, {mS.m10, mS.m11, mS.m12}, {mS.m20, mS.m21, mS.m22}};
  const FLOAT afD[3][3] = {{mD.m00, mD.m01, mD.m02}, {mD.m10, mD.m11, mD.m12}, {mD.m20, mD.m21, mD.m22}};
  // Measured from source to destination, matching the rows' source-minus-destination velocity;
  // swapping the two would drive the points apart.
  const Vector3f vErr = k * ((qvD.v + rd) - (qvS.v + rs));
  const FLOAT afErr[3] = {vErr.x, vErr.y, vErr.z};
  for (INDEX i = 0; i < 3; i++) {
    const INDEX r = iRow + i;
    Vector3f vUnit{0.0f, 0.0f, 0.0f};
    (&vUnit.x)[i] = 1.0f;
    // Columns 0 to 2 hold the linear part of a row and columns 3 to 5 the angular part.
    SetRow(cd.cl_mJ1, r, 0, vUnit);
    SetRow(cd.cl_mJ1, r, 3, Vector3f{-afS[i][0], -afS[i][1], -afS[i][2]});
    // Against the world there is no second body to move, so the second Jacobian is not written for
    // these rows.
    if (pboDst != nullptr) {
      SetRow(cd.cl_mJ2, r, 0, -vUnit);
      SetRow(cd.cl_mJ2, r, 3, Vector3f{afD[i][0], afD[i][1], afD[i][2]});
    }
    cd.cl_vRhs[r] = afErr[i];
  }
}

// Drives the relative angular velocity towards closing the turn between the two joint frames. Only
// the angular columns are written, as orientation does not depend on the bodies' linear motion.
void phyWriteOrientationBlock(CClusterData& cd, INDEX iRow, CBody* pboSrc, CBody* pboDst, const QuatVect& qvInSrc,
                              const QuatVect& qvInDst) {
  const QuatVect qvS = RowPlacement(cd, pboSrc);
  const QuatVect qvD = RowPlacement(cd, pboDst);
  const FLOAT k = phy_fGlobalSp / cd.cl_fStepTime;
  const Quaternion4f qA = qvS.q * qvInSrc.q;
  const Quaternion4f qB = qvD.q * qvInDst.q;
  // The turn that takes the source's joint frame to the destination's, expressed in the source's
  // joint frame.
  Quaternion4f qe = Conj(qA) * qB;
  const FLOAT fLen2 = qe.x * qe.x + qe.y * qe.y + qe.z * qe.z + qe.w * qe.w;
  // A product of zero length cannot be normalized; identity then gives a zero error instead of
  // NaN.
  qe = fLen2 > 0.0f ? Normalize(qe) : Quaternion4f::Identity();
  // A quaternion and its negative are the same rotation, so a negative w means the long way round.
  // A turn of 350 degrees has w near -0.996 and a vector part of 0.087; flipped, it becomes a turn
  // of -10 degrees. The sign of w itself is left, because it is not used again.
  if (qe.w < 0.0f) {
    qe.x = -qe.x;
    qe.y = -qe.y;
    qe.z = -qe.z;
  }
  // Twice the vector part approximates angle times axis for small errors: at 90 degrees it gives
  // 1.41 instead of 1.57. Rotating by qA brings it into world axes, in which the rows are written.
  const Vector3f vErr = Rotate(qA, (2.0f * k) * Vector3f{qe.x, qe.y, qe.z});
  const FLOAT afErr[3] = {vErr.x, vErr.y, vErr.z};
  for (INDEX i = 0; i < 3; i++) {
    const INDEX r = iRow + i;
    Vector3f vUnit{0.0f, 0.0f, 0.0f};
    (&vUnit.x)[i] = 1.0f;
    SetRow(cd.cl_mJ1, r, 3, vUnit);
    if (pboDst != nullptr) SetRow(cd.cl_mJ2, r, 3, -vUnit);
    cd.cl_vRhs[r] = afErr[i];
  }
}

// ---- CBallJoint ----

void CBallJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CBallJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

SLONG CBallJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  const INDEX M = cd.cl_iFirstRow;
  phyWritePointBlock(cd, M, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  for (INDEX i = 0; i < 3; i++) cd.cl_vRelSoftness[M + i] = phy_fBallCsp;
  // Marks all three rows as written. StoreJointSolutions clears these bits again, so they have to
  // be set anew each time the rows are built.
  jo_uwActiveEquation |= 0x7;
  return 3;
}

void CBallJoint::StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  StoreSolutions(jo_afSolution, 3, jo_uwActiveEquation, vSolution, iFirstRow);
}

// Relies on the bits GetJik has set, so it has to run after GetJik and before the store that
// clears them.
void CBallJoint::RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  RestoreSolutions(jo_afSolution, 3, jo_uwActiveEquation, vSolution, iFirstRow);
}

// ---- CFixedJoint ----

void CFixedJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CFixedJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

SLONG CFixedJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  const INDEX M = cd.cl_iFirstRow;
  phyWritePointBlock(cd, M, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  // The orientation rows follow directly after the three point rows, so kept values 0 to 2 belong
  // to the point and 3 to 5 to the orientation.
  phyWriteOrientationBlock(cd, M + 3, jo_pboSrc, jo_pboDst, jo_qvPosInSrc, jo_qvPosInDst);
  jo_uwActiveEquation |= 0x3F;
  return 6;
}

void CFixedJoint::StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  StoreSolutions(jo_afSolution, 6, jo_uwActiveEquation, vSolution, iFirstRow);
}

void CFixedJoint::RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) {
  RestoreSolutions(jo_afSolution, 6, jo_uwActiveEquation, vSolution, iFirstRow);
}

// Made through the class's meta-data allocation; the template's placement is the mechanism's
// to use when it places the joint.
CJoint* CBallJointTemplate::CreateJoint() {
  return static_cast<CBallJoint*>(mdNew(CBallJoint::md_pdtDataType).mp_pObject);
}

Box3f CBallJointTemplate::GetJointBoundingBox() {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_SPHERE;
  // The same size as the sphere CJointTemplate::JointCheckRay tests, so the box encloses what a
  // ray can pick.
  pd.pd_fSizeX = pd.pd_fSizeY = pd.pd_fSizeZ = 0.025f;
  return pd.GetBoundingBox();
}

CJoint* CFixedJointTemplate::CreateJoint() {
  return static_cast<CFixedJoint*>(mdNew(CFixedJoint::md_pdtDataType).mp_pObject);
}

void mdDeclareBallJoint() {
  // The joint class stands for its template too: both are declared together, so one test guards
  // both.
  if (CBallJoint::md_pdtDataType != nullptr && CBallJoint::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CBallJoint, "CBallJoint", 1, "CJoint", 0);
  MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
  MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
  // The array length in the type text has to match the member's own, here and for the fixed
  // joint's six values.
  MD_MEMBER(jo_afSolution, "FLOAT[3]", "", "3", 0);
  MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "4", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CBallJointTemplate, "CBallJointTemplate", 1, "CJointTemplate", 0);
  MD_HOOK(MD_GETNAME, &CBallJointTemplate::mdGetName);
  MD_END_CLASS();
}

void mdDeclareFixedJoint() {
  if (CFixedJoint::md_pdtDataType != nullptr && CFixedJoint::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CFixedJoint, "CFixedJoint", 1, "CJoint", 0);
  MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
  MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
  MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "3", 0);
  MD_MEMBER(jo_afSolution, "FLOAT[6]", "", "4", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CFixedJointTemplate, "CFixedJointTemplate", 1, "CJointTemplate", 0);
  MD_HOOK(MD_GETNAME, &CFixedJointTemplate::mdGetName);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
