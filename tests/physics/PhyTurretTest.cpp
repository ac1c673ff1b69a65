// Turret joints: locked axes when made directly, the template's free heading and ±10° pitch,
// the softer gain of the anchor rows, and a turret turned to a commanded heading by the step.
#include <cmath>

#include "JointsTestSupport.h"

namespace phytest {
namespace {

const Vector3f X_AXIS{1.0f, 0.0f, 0.0f};
const Vector3f Y_AXIS{0.0f, 1.0f, 0.0f};

class PhyTurret : public CJointsTest {
 protected:
  // A gun at the origin on a base below it, the joint at the gun's centre.
  template <class F>
  CTurretJoint* Turret(F make) {
    m_pboGun = BodyAt(At({0, 0, 0}));
    m_pboBase = BodyAt(At({0, -1, 0}), 50.0f);
    CTurretJoint* pjo = make();
    pjo->Initialize(nullptr, m_pboGun, m_pboBase, At({0, 0, 0}));
    m_apjo.push_back(pjo);
    return pjo;
  }
  SLONG Rows(CTurretJoint* pjo, CClusterData& cd) {
    Data(cd, {m_pboGun, m_pboBase}, 10);
    return pjo->GetJik(cd);
  }
  CBody* m_pboGun = nullptr;
  CBody* m_pboBase = nullptr;
};

TEST_F(PhyTurret, MadeDirectlyBothAxesAreLocked) {
  CTurretJoint* pjo = Turret([] { return new CTurretJoint; });
  CClusterData cd;
  EXPECT_EQ(Rows(pjo, cd), 4);  // exactly at 0 on both axes: nothing to hold
  struct CCase {
    Quaternion4f q;
    UWORD uwBits;
    Vector3f vAxis;
  };
  const CCase acs[] = {
      {Turn(Y_AXIS, 0.1f), 0x0020, Y_AXIS},   // heading off 0: the heading stop (bit 5)
      {Turn(X_AXIS, -0.1f), 0x0100, X_AXIS},  // pitch off 0: the pitch stop (bit 8)
  };
  for (const CCase& c : acs) {
    m_pboGun->SetAbsPlacement(At({0, 0, 0}, c.q));
    ASSERT_EQ(Rows(pjo, cd), 5);
    EXPECT_EQ(pjo->jo_uwActiveEquation, 0x000F | c.uwBits);
    // Locked: a stop of unbounded force either way.
    EXPECT_EQ(cd.cl_vLow[4], PHY_NOLOWBOUND);
    EXPECT_EQ(cd.cl_vHigh[4], PHY_NOHIGHBOUND);
    EXPECT_NEAR(Dot(Vector3f{cd.cl_mJ1(4, 3), cd.cl_mJ1(4, 4), cd.cl_mJ1(4, 5)}, c.vAxis), 1.0f, 1e-5f);
  }
  CTurretJoint joLone;
  EXPECT_EQ(joLone.GetJik(cd), 0);
  EXPECT_EQ(joLone.GetMaxm(), 10);
  EXPECT_EQ(joLone.GetNuc(), 4);
}

TEST_F(PhyTurret, FromItsTemplateTheHeadingIsFreeAndThePitchWithinTenDegrees) {
  CTurretJointTemplate jt;
  EXPECT_STREQ(jt.mdGetName().c_str(), "Turret joint");
  CTurretJoint* pjo = Turret([&] { return static_cast<CTurretJoint*>(jt.CreateJoint()); });
  EXPECT_NEAR(pjo->jo_jolAxisLimit[1].jol_fHiStop, 10.0f * JT_DEG, 1e-6f);
  CClusterData cd;
  struct CCase {
    FLOAT fHeading, fPitch;
    SLONG ctRows;
  };
  const CCase acs[] = {{2.0f, 0.0f, 4}, {-2.5f, 0.15f, 4}, {1.0f, 0.3f, 5}, {0.0f, -0.3f, 5}};
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fPitch);
    m_pboGun->SetAbsPlacement(At({0, 0, 0}, Turn(Y_AXIS, c.fHeading) * Turn(X_AXIS, c.fPitch)));
    EXPECT_EQ(Rows(pjo, cd), c.ctRows);
    EXPECT_EQ(pjo->jo_uwActiveEquation & 0x0070, 0);  // never a heading row
  }
  const Box3f box = jt.GetJointBoundingBox();
  EXPECT_NEAR(box.x1, 0.0125f, 1e-6f);
}

TEST_F(PhyTurret, AnchorRowsCorrectAFifthPerSubstepWithoutBallSoftness) {
  CTurretJoint* pjo = Turret([] { return new CTurretJoint; });
  const FLOAT fBallCsp = phy_fBallCsp;
  phy_fBallCsp = 0.5f;
  m_pboGun->SetAbsPlacement(At({0.1f, 0, -0.05f}));
  CClusterData cd;
  Rows(pjo, cd);
  phy_fBallCsp = fBallCsp;
  EXPECT_NEAR(cd.cl_vRhs[0], -20.0f * 0.1f, 1e-4f);  // 0.2 / 0.01 of the gap
  EXPECT_NEAR(cd.cl_vRhs[2], 20.0f * 0.05f, 1e-4f);
  for (INDEX r = 0; r < 4; r++) EXPECT_EQ(cd.cl_vRelSoftness[r], phy_fGlobalCsp);
  // Solutions are not kept.
  CVector v(10);
  v[0] = 5.0f;
  pjo->StoreJointSolutions(v, 0);
  EXPECT_EQ(pjo->jo_afSolution[0], 0.0f);
  EXPECT_EQ(pjo->jo_uwActiveEquation & 0x000F, 0x000F);
}

TEST_F(PhyTurret, TheStepTurnsItToACommandedHeading) {
  // A gun on the world, free in heading from its template; gravity off, so only the motor works.
  CTurretJointTemplate jt;
  CBody* pbo = BodyAt(At({0, 2, 0}), 10.0f);
  pbo->SetGravityOff();
  CTurretJoint* pjo = static_cast<CTurretJoint*>(jt.CreateJoint());
  pjo->Initialize(nullptr, pbo, nullptr, At({0, 2, 0}));
  m_apjo.push_back(pjo);
  pjo->SetForces(500.0f, 500.0f);
  pjo->SetVelocities(0.0f, 0.0f);
  pjo->jo_jolAxisLimit[0].SetDesiredAngPosition(1.2f);
  pjo->jo_jolAxisLimit[0].SetAngVelocity(2.0f);
  pjo->ActivateBodies();
  Run(300);
  // The gun's X axis, seen from above, turned by the heading.
  const Vector3f vX = Rotate(pbo->GetAbsPlacement().q, X_AXIS);
  EXPECT_NEAR(FLOAT(-std::atan2(vX.z, vX.x)), 1.2f, 0.02f);
  EXPECT_NEAR(vX.y, 0.0f, 0.02f);  // the pitch held at 0
  EXPECT_NEAR(Length(pbo->GetAbsPlacement().v - Vector3f{0, 2, 0}), 0.0f, 0.01f);
}

}  // namespace
}  // namespace phytest
