// Linear motion joints: the rows and their bounds, the setters' dead band, the up axis, the
// joint's own brake force beside the base's break threshold, the offset, and a body driven
// along an axis by the step.
#include <cmath>

#include "JointsTestSupport.h"

namespace phytest {
namespace {

using PhyLinearMotion = CJointsTest;

TEST_F(PhyLinearMotion, RowsBoundTheDirectionByAccelAndBrakeAndTheSidesByBrake) {
  CBody* pboS = BodyAt(At({0, 0, 0}));
  CBody* pboD = BodyAt(At({0, 0, 3}));
  CLinearMotionJoint* pjo = Make<CLinearMotionJoint>(pboS, pboD);
  CClusterData cd;
  // At construction the axes are zero: rows of zeros.
  Data(cd, {pboS, pboD}, 3);
  ASSERT_EQ(pjo->GetJik(cd), 2);
  for (INDEX c = 0; c < 6; c++) EXPECT_EQ(cd.cl_mJ1(0, c), 0.0f);
  // Accel 0 with a positive velocity can only brake.
  pjo->SetFreedomAxes(Vector3f{0, 0, 2}, Vector3f{1, 0, 0}, TRUE);
  pjo->SetBreakForce(40.0f);
  pjo->SetVelocity(5.0f);
  EXPECT_EQ(pjo->GetMaxm(), 3);
  Data(cd, {pboS, pboD}, 3);
  ASSERT_EQ(pjo->GetJik(cd), 3);
  EXPECT_EQ(cd.cl_vLow[0], -40.0f);
  EXPECT_EQ(cd.cl_vHigh[0], 0.0f);
  EXPECT_EQ(cd.cl_vRhs[0], 5.0f);
  EXPECT_EQ(cd.cl_mJ1(0, 2), 2.0f);  // the axis as given, not normalised
  EXPECT_EQ(cd.cl_mJ2(0, 2), -2.0f);
  for (INDEX r = 1; r < 3; r++) {
    EXPECT_EQ(cd.cl_vLow[r], -40.0f);
    EXPECT_EQ(cd.cl_vHigh[r], 40.0f);
    EXPECT_EQ(cd.cl_vRhs[r], 0.0f);
    for (INDEX c = 3; c < 6; c++) EXPECT_EQ(cd.cl_mJ1(r, c), 0.0f);  // no torque
  }
  EXPECT_EQ(cd.cl_mJ1(2, 1), 2.0f);  // up = direction × side = (0, 2, 0)
  pjo->SetAccelForce(60.0f);
  Data(cd, {pboS, pboD}, 3);
  pjo->GetJik(cd);
  EXPECT_EQ(cd.cl_vHigh[0], 60.0f);
  // Dropping the up axis keeps it but drops its row.
  pjo->SetFreedomAxes(Vector3f{1, 0, 0}, Vector3f{0, 0, 1}, FALSE);
  EXPECT_EQ(pjo->GetMaxm(), 2);
  EXPECT_EQ(pjo->jo_vUpAxis.y, 2.0f);
  Data(cd, {pboS, pboD}, 3);
  EXPECT_EQ(pjo->GetJik(cd), 2);
  EXPECT_EQ(pjo->GetNuc(), 0);
}

TEST_F(PhyLinearMotion, SettersWithinAThousandthNeitherChangeNorWake) {
  CBody* pbo = BodyAt(At({0, 0, 0}));
  CLinearMotionJoint* pjo = Make<CLinearMotionJoint>(pbo, nullptr);
  pjo->SetVelocity(2.0f);
  pjo->SetAccelForce(10.0f);
  struct CCase {
    FLOAT fValue;
    BOOL bChanged;
  };
  const CCase acs[] = {{2.0005f, FALSE}, {1.9995f, FALSE}, {2.002f, TRUE}, {-2.0f, TRUE}};
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fValue);
    const FLOAT fBefore = pjo->jo_fVelocity;
    SleepAll();
    pjo->SetVelocity(c.fValue);
    EXPECT_EQ(pjo->jo_fVelocity, c.bChanged ? c.fValue : fBefore);
    EXPECT_EQ(pbo->IsActive(), c.bChanged);
    const FLOAT fAccel = pjo->jo_fAccelForce;
    SleepAll();
    pjo->SetAccelForce(fAccel + (c.bChanged ? 1.0f : 0.0005f));
    EXPECT_EQ(pbo->IsActive(), c.bChanged);
  }
  // Axes and the brake force change without waking.
  SleepAll();
  pjo->SetDirectionAxis(Vector3f{0, 1, 0});
  pjo->SetSideAxis(Vector3f{0, 0, 1});
  pjo->SetBreakForce(3.0f);
  EXPECT_FALSE(pbo->IsActive());
  EXPECT_EQ(pjo->jo_vDirectionAxis.y, 1.0f);
}

TEST_F(PhyLinearMotion, ItsBrakeForceIsItsOwnMemberBesideTheBasesBreakThreshold) {
  CLinearMotionJoint jo;
  jo.SetBreakForce(12.0f);
  jo.CJoint::SetBreakForce(99.0f);
  EXPECT_EQ(jo.jo_fBreakForce, 12.0f);
  EXPECT_EQ(jo.CJoint::jo_fBreakForce, 99.0f);
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(CLinearMotionJoint::md_pdtDataType);
  CDataType_StructMember* pdtsm = pdts->FindMemberByName("jo_fBreakForce");
  ASSERT_NE(pdtsm, nullptr);
  // A lookup by name finds the derived member; the ids tell the two apart.
  EXPECT_EQ(pdts->FindChainMemberOffset("jo_fBreakForce"),
            SLONG(reinterpret_cast<UBYTE*>(&jo.jo_fBreakForce) - reinterpret_cast<UBYTE*>(&jo)));
  CDataType_StructMember* pdtsmBase =
      static_cast<CDataType_Struct*>(CJoint::md_pdtDataType)->FindMemberByName("jo_fBreakForce");
  ASSERT_NE(pdtsmBase, nullptr);
  EXPECT_STREQ(pdtsm->GetID(), "6");
  EXPECT_STREQ(pdtsmBase->GetID(), "7");
  EXPECT_NE(pdtsm->GetOffset(), pdtsmBase->GetOffset());
  // The template's axes and no forces.
  CLinearMotionJointTemplate jt;
  EXPECT_STREQ(jt.mdGetName().c_str(), "Linear motion joint");
  std::unique_ptr<CJoint> pjo(jt.CreateJoint());
  CLinearMotionJoint* plj = static_cast<CLinearMotionJoint*>(pjo.get());
  EXPECT_EQ(plj->jo_vDirectionAxis.z, -1.0f);
  EXPECT_EQ(plj->jo_vSideAxis.x, 1.0f);
  EXPECT_EQ(plj->jo_im, 2);
  EXPECT_EQ(plj->jo_fAccelForce, 0.0f);
}

TEST_F(PhyLinearMotion, TheOffsetIsTakenInTheSourcesAxesAndIsZeroWithoutASource) {
  CBody* pboS = BodyAt(At({1, 2, 3}, Turn(Vector3f{0, 1, 0}, JT_TWO_PI / 4.0f)));
  CBody* pboD = BodyAt(At({1, 0, 0}));
  CLinearMotionJoint* pjo = Make<CLinearMotionJoint>(pboS, pboD);
  // (0, 2, 3) turned back by a quarter about Y: (-3, 2, 0).
  EXPECT_NEAR(pjo->jo_vOffset.x, -3.0f, 1e-5f);
  EXPECT_NEAR(pjo->jo_vOffset.y, 2.0f, 1e-5f);
  EXPECT_NEAR(pjo->jo_vOffset.z, 0.0f, 1e-5f);
  CLinearMotionJoint* pjoWorld = Make<CLinearMotionJoint>(pboS, nullptr);
  EXPECT_EQ(pjoWorld->jo_vOffset.z, 3.0f);
  // No source body: nothing to read, the offset is zero.
  CLinearMotionJoint jo;
  jo.jo_vOffset = Vector3f{7, 7, 7};
  jo.OnSetPlacement(At({1, 1, 1}), At({2, 2, 2}));
  EXPECT_EQ(jo.jo_vOffset.x, 0.0f);
  EXPECT_EQ(jo.jo_vOffset.z, 0.0f);
  EXPECT_EQ(jo.jo_qvPosInDst.v.y, 2.0f);
}

TEST_F(PhyLinearMotion, TheStepDrivesABodyToTheVelocityAndHoldsItsSides) {
  CBody* pbo = BodyAt(At({0, 5, 0}), 4.0f);
  pbo->SetGravityOff();
  pbo->bo_vVelocity = Vector3f{1.0f, 0.0f, 0.0f};  // a sideways drift the brake takes out
  CLinearMotionJoint* pjo = Make<CLinearMotionJoint>(pbo, nullptr);
  pjo->SetFreedomAxes(Vector3f{0, 0, 1}, Vector3f{1, 0, 0}, TRUE);
  pjo->SetBreakForce(200.0f);
  pjo->SetAccelForce(100.0f);
  pjo->SetVelocity(3.0f);
  Run(100);
  EXPECT_NEAR(pbo->bo_vVelocity.z, 3.0f, 0.01f);
  EXPECT_NEAR(pbo->bo_vVelocity.x, 0.0f, 0.01f);
  EXPECT_NEAR(Length(pbo->bo_vAngVelocity), 0.0f, 1e-5f);
  // Asked to stop: the brake force holds it back.
  pjo->SetVelocity(0.0f);
  Run(50);
  EXPECT_NEAR(pbo->bo_vVelocity.z, 0.0f, 0.01f);
}

// ---- Manipulator ----

using PhyManipulator = CJointsTest;

TEST_F(PhyManipulator, MadeWithoutItsTemplateItHasTheTemplatesBounds) {
  CManipulatorJoint jo;
  CManipulatorJointTemplate jt;
  EXPECT_STREQ(jt.mdGetName().c_str(), "Manipulator joint");
  EXPECT_EQ(jo.jo_fMaxLinVel, jt.jt_fMaxLinVel);
  EXPECT_EQ(jo.jo_fMaxLinVel, 10.0f);
  EXPECT_EQ(jo.jo_fMaxAngVel, 6.2831855f);
  EXPECT_EQ(jo.jo_fMaxForce, 3e38f);
  EXPECT_EQ(jo.jo_fMaxTorque, 3e38f);
  jt.jt_fMaxLinVel = 2.0f;
  jt.jt_fMaxTorque = 0.0f;
  std::unique_ptr<CJoint> pjo(jt.CreateJoint());
  EXPECT_EQ(static_cast<CManipulatorJoint*>(pjo.get())->jo_fMaxLinVel, 2.0f);
  EXPECT_EQ(static_cast<CManipulatorJoint*>(pjo.get())->jo_fMaxTorque, 0.0f);
  EXPECT_EQ(jo.GetMaxm(), 6);
  EXPECT_EQ(jo.GetNuc(), 6);
}

TEST_F(PhyManipulator, TheDragIsCappedAtTheLargestVelocityAndBoundedByTheForce) {
  CBody* pbo = BodyAt(At({0, 0, 0}));
  CManipulatorJoint* pjo = Make<CManipulatorJoint>(pbo, nullptr);
  // The target 10 away: 0.2 / 0.01 · 10 = 200 asked, 10 given.
  pjo->SetDesiredPlacements(At({0, 0, 0}), At({6, 0, 8}));
  CClusterData cd;
  Data(cd, {pbo}, 6);
  ASSERT_EQ(pjo->GetJik(cd), 6);
  EXPECT_NEAR(cd.cl_vRhs[0], 6.0f, 1e-4f);
  EXPECT_NEAR(cd.cl_vRhs[2], 8.0f, 1e-4f);
  // F = 3e38: a hundred times that is no bound sideways; down F, up a tenth of F.
  EXPECT_TRUE(std::isinf(cd.cl_vHigh[0]) && cd.cl_vHigh[0] > 0);
  EXPECT_TRUE(std::isinf(cd.cl_vLow[2]) && cd.cl_vLow[2] < 0);
  EXPECT_EQ(cd.cl_vLow[1], -3e38f);
  EXPECT_FLOAT_EQ(cd.cl_vHigh[1], 3e37f);
  EXPECT_EQ(cd.cl_vHigh[3], 3e38f);
  // Without a torque the orientation is left free: three rows.
  pjo->jo_fMaxTorque = 0.0f;
  Data(cd, {pbo}, 6);
  EXPECT_EQ(pjo->GetJik(cd), 3);
  pjo->SetMaxLinVel(1.0f);
  Data(cd, {pbo}, 6);
  pjo->GetJik(cd);
  EXPECT_NEAR(cd.cl_vRhs[0], 0.6f, 1e-5f);
}

TEST_F(PhyManipulator, AtTheTargetNothingIsAskedAndPastAHalfTurnItTurnsTheShortWay) {
  CBody* pbo = BodyAt(At({1, 2, 3}, Turn(Vector3f{0, 0, 1}, 0.7f)));
  CManipulatorJoint* pjo = Make<CManipulatorJoint>(pbo, nullptr, At({1.5f, 2, 3}));
  CClusterData cd;
  Data(cd, {pbo}, 6);
  ASSERT_EQ(pjo->GetJik(cd), 6);
  for (INDEX r = 0; r < 6; r++) EXPECT_NEAR(cd.cl_vRhs[r], 0.0f, 1e-4f) << r;
  // A target turned 3/4 of a turn about Y is a quarter turn the other way.
  pjo->jo_qvPosInDst.q = pjo->jo_qvPosInDst.q * Turn(Vector3f{0, 1, 0}, 0.75f * JT_TWO_PI);
  pjo->jo_fMaxAngVel = 1000.0f;
  Data(cd, {pbo}, 6);
  pjo->GetJik(cd);
  const Vector3f w{cd.cl_vRhs[3], cd.cl_vRhs[4], cd.cl_vRhs[5]};
  const Vector3f vAxisWorld =
      Rotate(pbo->GetAbsPlacement().q, Rotate(pjo->jo_qvPosInSrc.q, Vector3f{0, 1, 0}));
  EXPECT_LT(Dot(w, vAxisWorld), 0.0f);
  EXPECT_NEAR(Length(w), 2.0f * 20.0f * std::sin(JT_TWO_PI / 8.0f), 1e-2f);
  pjo->jo_fMaxAngVel = 2.0f;
  Data(cd, {pbo}, 6);
  pjo->GetJik(cd);
  EXPECT_NEAR(Length(Vector3f{cd.cl_vRhs[3], cd.cl_vRhs[4], cd.cl_vRhs[5]}), 2.0f, 1e-4f);
}

TEST_F(PhyManipulator, TheStepDragsABodyToItsTarget) {
  CBody* pbo = BodyAt(At({0, 1, 0}), 2.0f);
  CManipulatorJoint* pjo = Make<CManipulatorJoint>(pbo, nullptr, At({0, 1, 0}));
  pjo->SetDesiredPlacements(At({0, 0, 0}), At({3, 2, -1}, Turn(Vector3f{0, 1, 0}, 1.0f)));
  Run(200);
  const QuatVect qv = pbo->GetAbsPlacement();
  EXPECT_NEAR(Length(qv.v - Vector3f{3, 2, -1}), 0.0f, 0.05f);
  const Vector3f vX = Rotate(qv.q, Vector3f{1, 0, 0});
  EXPECT_NEAR(FLOAT(-std::atan2(vX.z, vX.x)), 1.0f, 0.02f);
}

}  // namespace
}  // namespace phytest
