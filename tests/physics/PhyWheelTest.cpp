// Wheel joints: the anchor, suspension and perpendicularity rows at hand-computed values, the
// steering and driving limits and motors, warm starting, the template, and a four-wheel chassis
// stepped by the physics domain (its springs' rest deflection, driving straight).
#include <cmath>

#include "JointsTestSupport.h"
#include "tests/support/VehicleScene.h"

namespace phytest {
namespace {

const Vector3f X_AXIS{1.0f, 0.0f, 0.0f};
const Vector3f Y_AXIS{0.0f, 1.0f, 0.0f};
const Vector3f Z_AXIS{0.0f, 0.0f, 1.0f};

class PhyWheel : public CJointsTest {
 protected:
  // A wheel at the origin on a chassis above it, the joint at the wheel's centre.
  CWheelJoint* Wheel(const Quaternion4f& qFrame = Quaternion4f::Identity()) {
    m_pboWheel = BodyAt(At({0, 0, 0}), 5.0f, PRT_SPHERE, 0.7f);
    m_pboChassis = BodyAt(At({0, 0.5f, 0}), 100.0f);
    return Make<CWheelJoint>(m_pboWheel, m_pboChassis, At({0, 0, 0}, qFrame));
  }
  SLONG Rows(CWheelJoint* pjo, CClusterData& cd) {
    Data(cd, {m_pboWheel, m_pboChassis}, 10);
    return pjo->GetJik(cd);
  }
  CBody* m_pboWheel = nullptr;
  CBody* m_pboChassis = nullptr;
};

TEST_F(PhyWheel, WithoutBodiesNoRowsAndAtConstructionNoStops) {
  CWheelJoint jo;
  CClusterData cd;
  cd.SetSize(10, 1);
  cd.cl_fStepTime = 0.01f;
  EXPECT_EQ(jo.GetJik(cd), 0);
  EXPECT_EQ(jo.GetMaxm(), 10);
  EXPECT_EQ(jo.GetNuc(), 4);
  EXPECT_NEAR(jo.jo_jolSteerLimit.jol_fLoStop, -3.2288592f, 1e-6f);
  EXPECT_NEAR(jo.jo_jolDriveLimit.jol_fHiStop, 3.2288592f, 1e-6f);
  EXPECT_EQ(jo.jo_fc, 10000.0f);
  EXPECT_EQ(jo.jo_fk, 5000.0f);
  EXPECT_EQ(jo.jo_fSpringOffset, 0.2f);
  // Turned far about both axes, the ±185° stops still add no row.
  CWheelJoint* pjo = Wheel();
  m_pboWheel->SetAbsPlacement(At({0, 0, 0}, Turn(Y_AXIS, 2.0f) * Turn(X_AXIS, 2.5f)));
  EXPECT_EQ(Rows(pjo, cd), 4);
  EXPECT_EQ(pjo->jo_uwActiveEquation, 0x000F);
}

TEST_F(PhyWheel, SuspensionRestsAtTheOffsetAndFixedSuspensionIsRigid) {
  CWheelJoint* pjo = Wheel();
  CClusterData cd;
  // The chassis anchor exactly the spring offset above the wheel's: no correction on world Y.
  m_pboChassis->SetAbsPlacement(At({0, 0.7f, 0}));
  ASSERT_EQ(Rows(pjo, cd), 4);
  const FLOAT fCfm = 1.0f / (0.01f * 10000.0f + 5000.0f);
  EXPECT_NEAR(cd.cl_vRhs[1], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(cd.cl_vAbsSoftness[1], fCfm);
  EXPECT_EQ(cd.cl_vAbsSoftness[0], phy_fGlobalCsp);
  EXPECT_EQ(cd.cl_vRelSoftness[1], phy_fBallCsp);
  // 0.1 short of the offset: the spring pushes with erp = c·cfm of the shortfall.
  m_pboChassis->SetAbsPlacement(At({0, 0.6f, 0}));
  Rows(pjo, cd);
  EXPECT_NEAR(cd.cl_vRhs[1], -0.1f * 10000.0f * fCfm, 1e-5f);
  // Kept as the kind defines it: the spring acts along world Y, whatever the chassis' attitude.
  m_pboChassis->SetAbsPlacement(At({0, 0.7f, 0}, Turn(Z_AXIS, 0.5f)));
  Rows(pjo, cd);
  EXPECT_EQ(cd.cl_mJ1(1, 1), 1.0f);
  EXPECT_EQ(cd.cl_mJ1(1, 0), 0.0f);
  EXPECT_FLOAT_EQ(cd.cl_vAbsSoftness[1], fCfm);
  // Rigid: the Y row is a point row like the others, 98 % of the gap per substep.
  pjo->jo_bFixedSuspension = TRUE;
  m_pboChassis->SetAbsPlacement(At({0.1f, 0.7f, 0}));
  Rows(pjo, cd);
  EXPECT_NEAR(cd.cl_vRhs[1], 98.0f * 0.2f, 1e-3f);
  EXPECT_NEAR(cd.cl_vRhs[0], 98.0f * 0.1f, 1e-3f);
  EXPECT_EQ(cd.cl_vAbsSoftness[1], cd.cl_vAbsSoftness[0]);
  EXPECT_EQ(cd.cl_vRelSoftness[1], cd.cl_vRelSoftness[0]);
}

TEST_F(PhyWheel, ParallelAxesGiveAZeroPerpendicularityRow) {
  // The wheel frame turned a third about (1, 1, 1), which takes X exactly onto Y: the driving
  // axis lies along the chassis Y, the steering axis.
  CWheelJoint* pjo = Wheel();
  pjo->jo_qvPosInSrc.q = Quaternion4f{0.5f, 0.5f, 0.5f, 0.5f};
  CClusterData cd;
  Rows(pjo, cd);
  for (INDEX c = 0; c < 6; c++) {
    EXPECT_NEAR(cd.cl_mJ1(3, c), 0.0f, 1e-6f) << c;
    EXPECT_NEAR(cd.cl_mJ2(3, c), 0.0f, 1e-6f) << c;
  }
  EXPECT_TRUE(std::isfinite(cd.cl_vRhs[3]));
  EXPECT_NEAR(cd.cl_vRhs[3], -98.0f, 1e-2f);
  // At right angles: a unit row about the third axis and no correction.
  pjo->jo_qvPosInSrc.q = Quaternion4f::Identity();
  Rows(pjo, cd);
  EXPECT_NEAR(cd.cl_mJ1(3, 3), 0.0f, 1e-6f);
  EXPECT_NEAR(cd.cl_mJ1(3, 5), 1.0f, 1e-6f);  // X × Y = Z
  EXPECT_NEAR(cd.cl_mJ2(3, 5), -1.0f, 1e-6f);
  EXPECT_NEAR(cd.cl_vRhs[3], 0.0f, 1e-6f);
}

TEST_F(PhyWheel, SteeringAndDrivingLimitsAreDegreesInRadiansOut) {
  CWheelJoint jo;
  jo.SetSteeringLimits(-30.0f, 30.0f);
  jo.SetDrivingLimits(-90.0f, 45.0f);
  FLOAT fLo = 0, fHi = 0;
  jo.GetSteeringLimits(fLo, fHi);
  EXPECT_NEAR(fLo, -0.5235988f, 1e-6f);
  EXPECT_NEAR(fHi, 0.5235988f, 1e-6f);
  jo.GetDrivingLimits(fLo, fHi);
  EXPECT_NEAR(fLo, -1.5707964f, 1e-6f);
  EXPECT_NEAR(fHi, 0.7853982f, 1e-6f);
  jo.SetForces(10.0f, 20.0f);
  jo.SetVelocities(1.0f, -2.0f);
  jo.SetSuspension(300.0f, 40.0f);
  EXPECT_EQ(jo.jo_jolSteerLimit.jol_fFmax, 10.0f);
  EXPECT_EQ(jo.jo_jolDriveLimit.jol_fFmax, 20.0f);
  EXPECT_EQ(jo.jo_jolDriveLimit.jol_fVelocity, -2.0f);
  EXPECT_EQ(jo.jo_fc, 300.0f);
  EXPECT_EQ(jo.jo_fk, 40.0f);
}

TEST_F(PhyWheel, AStopRowAppearsWhenTheSteeringLeavesItsRange) {
  struct CCase {
    FLOAT fSteer;  // the wheel turned about the chassis Y, radians
    SLONG ctRows;
    FLOAT fLow, fHigh;
  };
  const CCase acs[] = {
      {0.2f, 4, 0, 0},
      {0.7f, 5, PHY_NOLOWBOUND, 0.0f},    // past +30°: pushed back down
      {-0.7f, 5, 0.0f, PHY_NOHIGHBOUND},  // past -30°: pushed back up
  };
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fSteer);
    CWheelJoint* pjo = Wheel();
    pjo->SetSteeringLimits(-30.0f, 30.0f);
    m_pboWheel->SetAbsPlacement(At({0, 0, 0}, Turn(Y_AXIS, c.fSteer)));
    CClusterData cd;
    ASSERT_EQ(Rows(pjo, cd), c.ctRows);
    if (c.ctRows == 4) continue;
    EXPECT_EQ(pjo->jo_uwActiveEquation, 0x000F | 0x0020);
    EXPECT_EQ(cd.cl_vLow[4], c.fLow);
    EXPECT_EQ(cd.cl_vHigh[4], c.fHigh);
    EXPECT_NEAR(cd.cl_vRhs[4], (c.fSteer > 0 ? -20.0f : 20.0f) * (0.7f - 0.5235988f), 1e-3f);
    EXPECT_NEAR(cd.cl_mJ1(4, 4), 1.0f, 1e-6f);  // about the steering axis, world Y
  }
}

TEST_F(PhyWheel, OnlyTheFourFixedRowsAreWarmStarted) {
  CWheelJoint jo;
  jo.jo_uwActiveEquation = 0x000F | 0x0090;  // the fixed rows, a steering stop, a driving motor
  jo.jo_afSolution[5] = 7.0f;
  CVector v(8);
  for (INDEX i = 0; i < 8; i++) v[i] = FLOAT(i + 1);
  jo.StoreJointSolutions(v, 2);
  EXPECT_EQ(jo.jo_uwActiveEquation, 0x0090);
  EXPECT_EQ(jo.jo_afSolution[0], 3.0f);
  EXPECT_EQ(jo.jo_afSolution[3], 6.0f);
  EXPECT_EQ(jo.jo_afSolution[5], 7.0f);  // elements past 3 are left alone
  CVector w(8);
  w.Zero();
  jo.jo_uwActiveEquation = 0x0005;  // rows 0 and 2 only, written as the first two
  jo.RestoreJointSolutions(w, 1);
  EXPECT_EQ(w[1], 3.0f);
  EXPECT_EQ(w[2], 5.0f);
  EXPECT_EQ(w[3], 0.0f);
  EXPECT_EQ(jo.jo_uwActiveEquation, 0x0005);
}

// Core's Euler angles are (heading, pitch, banking): Ry(heading)·Rx(pitch)·Rz(banking). The
// steering motor follows the heading of the rotation, the driving motor the pitch of its inverse.
TEST_F(PhyWheel, DesiredPositionSteersByHeadingAndDrivesByTheInversesPitch) {
  CWheelJoint* pjo = Wheel();
  struct CCase {
    Vector3f vEuler;  // of the relative rotation
    FLOAT fSteer, fDrive;
  };
  const CCase acs[] = {
      {{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
      {{0.3f, 0.0f, 0.0f}, 0.3f, 0.0f},
      {{0.0f, 0.2f, 0.0f}, 0.0f, -0.2f},
  };
  for (const CCase& c : acs) {
    SleepAll();
    pjo->SetDesiredPosition(At({5, 6, 7}, mthEulerToQuaternion(c.vEuler)));
    EXPECT_NEAR(pjo->jo_jolSteerLimit.jol_fDesiredPosition, c.fSteer, 1e-5f);
    EXPECT_NEAR(pjo->jo_jolDriveLimit.jol_fDesiredPosition, c.fDrive, 1e-5f);
    EXPECT_NEAR(pjo->jo_jolSteerLimit.jol_fVelocity, 1.5707964f, 1e-6f);
    EXPECT_EQ(pjo->jo_jolDriveLimit.jol_fFmax, 2000.0f);
    EXPECT_TRUE(m_pboWheel->IsActive());  // woken even when nothing moves
    EXPECT_TRUE(m_pboChassis->IsActive());
  }
  // The same targets again: the motors' speed of π/2 still asks for motion and wakes them.
  pjo->SetDesiredPosition(At({0, 0, 0}, mthEulerToQuaternion({0.0f, 0.2f, 0.0f})));
  EXPECT_TRUE(pjo->jo_jolSteerLimit.IsSetSameAngPosition());
  SleepAll();
  pjo->ActivateBodiesIfNeeded();
  EXPECT_TRUE(m_pboWheel->IsActive());
  // With the speeds set to zero nothing asks for motion: they stay asleep.
  pjo->SetVelocities(0.0f, 0.0f);
  SleepAll();
  pjo->ActivateBodiesIfNeeded();
  EXPECT_FALSE(m_pboWheel->IsActive());
  pjo->SetVelocities(0.0f, 5.0f);
  m_psim->si_tmNow = Time::FromSeconds(3.0f);
  pjo->ActivateBodiesIfNeeded();
  EXPECT_TRUE(m_pboWheel->IsActive());
  EXPECT_EQ(m_pboChassis->bo_tmLastMove, Time::FromSeconds(3.0f));
}

TEST_F(PhyWheel, TheTemplateCopiesItsValuesAndPicksASmallSphere) {
  CWheelJointTemplate jt;
  EXPECT_STREQ(jt.mdGetName().c_str(), "Wheel joint");
  jt.jt_fLimitLo_Steer = -30.0f;
  jt.jt_fLimitHi_Steer = 20.0f;
  jt.jt_fc = 2000.0f;
  jt.jt_fk = 300.0f;
  jt.jt_fSpringOffset = 0.4f;
  jt.jt_bFixedSuspension = TRUE;
  std::unique_ptr<CJoint> pjo(jt.CreateJoint());
  CWheelJoint* pwj = dynamic_cast<CWheelJoint*>(pjo.get());
  ASSERT_NE(pwj, nullptr);
  EXPECT_NEAR(pwj->jo_jolSteerLimit.jol_fLoStop, -30.0f * JT_DEG, 1e-6f);
  EXPECT_NEAR(pwj->jo_jolSteerLimit.jol_fHiStop, 20.0f * JT_DEG, 1e-6f);
  EXPECT_NEAR(pwj->jo_jolDriveLimit.jol_fHiStop, 185.0f * JT_DEG, 1e-5f);
  EXPECT_EQ(pwj->jo_fc, 2000.0f);
  EXPECT_EQ(pwj->jo_fk, 300.0f);
  EXPECT_EQ(pwj->jo_fSpringOffset, 0.4f);
  EXPECT_TRUE(pwj->jo_bFixedSuspension);
  const Box3f box = jt.GetJointBoundingBox();
  EXPECT_NEAR(box.x1 - box.x0, 0.025f, 1e-6f);
  EXPECT_NEAR(box.y0, -0.0125f, 1e-6f);
}

// ---- The chassis ----

class PhyWheelChassis : public CJointsTest {
 protected:
  void SetUp() override {
    CJointsTest::SetUp();
    vsDeclareHulls();
    m_vs.Build();
  }
  void TearDown() override {
    m_vs.Destroy();
    CJointsTest::TearDown();
  }
  CVehicleScene m_vs;
};

TEST_F(PhyWheelChassis, SettlesWithTheSpringsDeflectedByItsWeight) {
  Run(300);
  // m·g/(4c) = 100 · 30 / 40000.
  EXPECT_NEAR(m_vs.Deflection(), 0.075f, 0.075f * 0.05f);
  for (CBody* pbo : m_vs.vs_apboWheels) EXPECT_NEAR(pbo->GetAbsPlacement().v.y, 0.35f, 0.03f);
  EXPECT_TRUE(BodiesAreFinite({m_vs.vs_pboChassis}));
}

TEST_F(PhyWheelChassis, DrivenByItsRearWheelsItDrivesStraight) {
  Run(100);
  const Vector3f v0 = m_vs.vs_pboChassis->GetAbsPlacement().v;
  for (INDEX i = 0; i < 300; i++) {
    m_vs.DriveRear(10.0f, 2000.0f);
    Run(1);
  }
  const Vector3f v1 = m_vs.vs_pboChassis->GetAbsPlacement().v;
  const FLOAT fDistance = v1.z - v0.z;
  EXPECT_GT(fDistance, 5.0f);                            // it moved forward (+Z)...
  EXPECT_LT(std::fabs(v1.x - v0.x), 0.02f * fDistance);  // ...and straight
  EXPECT_NEAR(m_vs.Deflection(), 0.075f, 0.03f);
}

}  // namespace
}  // namespace phytest
