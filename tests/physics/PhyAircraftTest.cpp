// Aircraft joints: the three thrust rows of a fresh joint, the attitude angles against the
// limits' stops, the pitch clamp, one-sided thrust and waking.
#include <cmath>

#include "JointsTestSupport.h"

namespace phytest {
namespace {

const Vector3f X_AXIS{1.0f, 0.0f, 0.0f};
const Vector3f Y_AXIS{0.0f, 1.0f, 0.0f};

class PhyAircraft : public CJointsTest {
 protected:
  CAircraftJoint* Plane() {
    m_pbo = BodyAt(At({0, 5, 0}));
    CAircraftJoint* pjo = static_cast<CAircraftJoint*>(m_jt.CreateJoint());
    pjo->Initialize(nullptr, m_pbo, nullptr, At({0, 5, 0}));
    m_apjo.push_back(pjo);
    return pjo;
  }
  SLONG Rows(CAircraftJoint* pjo, CClusterData& cd) {
    Data(cd, {m_pbo}, 12);
    return pjo->GetJik(cd);
  }
  CAircraftJointTemplate m_jt;
  CBody* m_pbo = nullptr;
};

TEST_F(PhyAircraft, FreshJointAddsItsThreeThrustRowsAtZero) {
  EXPECT_STREQ(m_jt.mdGetName().c_str(), "Aircraft joint");
  CAircraftJoint* pjo = Plane();
  CClusterData cd;
  ASSERT_EQ(Rows(pjo, cd), 3);
  EXPECT_EQ(pjo->jo_uwActiveEquation, 0x0E00);
  // Right, up, front; every force and velocity 0 until a creator sets them.
  const Vector3f av[3] = {X_AXIS, Y_AXIS, {0, 0, 1}};
  for (INDEX r = 0; r < 3; r++) {
    EXPECT_EQ(cd.cl_mJ1(r, 0), av[r].x);
    EXPECT_EQ(cd.cl_mJ1(r, 1), av[r].y);
    EXPECT_EQ(cd.cl_mJ1(r, 2), av[r].z);
    EXPECT_EQ(cd.cl_mJ1(r, 3), 0.0f);
    EXPECT_EQ(cd.cl_vLow[r], 0.0f);
    EXPECT_EQ(cd.cl_vHigh[r], 0.0f);
    EXPECT_EQ(cd.cl_vRhs[r], 0.0f);
    EXPECT_EQ(cd.cl_vRelSoftness[r], 0.0f);
  }
  pjo->SetAccelForces(30.0f, 10.0f, 20.0f);
  pjo->SetBreakForces(3.0f, 1.0f, 2.0f);
  pjo->SetFrontVelocity(7.0f);
  Rows(pjo, cd);
  EXPECT_EQ(cd.cl_vHigh[0], 10.0f);  // right
  EXPECT_EQ(cd.cl_vLow[1], -2.0f);   // up
  EXPECT_EQ(cd.cl_vHigh[2], 30.0f);  // front
  EXPECT_EQ(cd.cl_vRhs[2], 7.0f);
  CAircraftJoint joLone;
  EXPECT_EQ(joLone.GetJik(cd), 0);
  EXPECT_EQ(joLone.GetMaxm(), 12);
}

TEST_F(PhyAircraft, AttitudeAnglesMeetTheStops) {
  CAircraftJoint* pjo = Plane();
  CClusterData cd;
  struct CCase {
    Quaternion4f q;
    INDEX iLimit;    // 0 heading, 1 banking, 2 pitch
    FLOAT fLo, fHi;  // stops just below the angle: the row asks back by the excess
    FLOAT fAngle;
  };
  const FLOAT fPi = 3.1415927f;
  const CCase acs[] = {
      {Turn(Y_AXIS, fPi / 6.0f), 0, 0.4f, 0.5f, fPi / 6.0f},
      {Turn(Y_AXIS, -fPi / 6.0f), 0, 5.6f, 5.7f, 11.0f * fPi / 6.0f},  // wrapped, not -π/6
      {Turn({0, 0, 1}, 0.3f), 1, 0.1f, 0.2f, 0.3f},
      {Turn(X_AXIS, 0.3f), 2, 0.1f, 0.2f, 0.3f},
  };
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fAngle);
    CJointLimit* apjol[3] = {&pjo->jo_jolHeadingLimit, &pjo->jo_jolBankingLimit, &pjo->jo_jolPitchLimit};
    for (CJointLimit* pjol : apjol) {
      pjol->jol_fLoStop = -3.2288592f;
      pjol->jol_fHiStop = 3.2288592f;
    }
    apjol[c.iLimit]->jol_fLoStop = c.fLo;
    apjol[c.iLimit]->jol_fHiStop = c.fHi;
    m_pbo->SetAbsPlacement(At({0, 5, 0}, c.q));
    ASSERT_EQ(Rows(pjo, cd), 4);
    EXPECT_NEAR(cd.cl_vRhs[0], -20.0f * (c.fAngle - c.fHi), 1e-3f);
  }
}

TEST_F(PhyAircraft, APitchJustPastAQuarterTurnIsClamped) {
  CAircraftJoint* pjo = Plane();
  pjo->jo_jolPitchLimit.jol_fLoStop = 0.0f;
  pjo->jo_jolPitchLimit.jol_fHiStop = 1.5f;
  CClusterData cd;
  Data(cd, {m_pbo}, 12);
  // A pitch of +90° whose quaternion is a little long: −M12 comes out above 1.
  const Quaternion4f q = Turn(X_AXIS, 1.5707964f) * 1.0002f;
  mthSetQuatVectToMatrixRow(cd.cl_mPlacements, 0, QuatVect{q, {0, 5, 0}});
  ASSERT_EQ(pjo->GetJik(cd), 4);  // a number, so the stop row is there
  EXPECT_NEAR(cd.cl_vRhs[0], -20.0f * (1.5707964f - 1.5f), 1e-2f);
}

TEST_F(PhyAircraft, ThrustWithoutBrakingNeverSlowsTheCraft) {
  CBody* pbo = BodyAt(At({0, 5, 0}));
  pbo->SetGravityOff();
  CAircraftJoint* pjo = Make<CAircraftJoint>(pbo, nullptr, At({0, 5, 0}));
  pjo->SetAccelForces(100.0f, 0.0f, 0.0f);
  pjo->SetBreakForces(0.0f, 0.0f, 0.0f);
  pjo->SetFrontVelocity(2.0f);
  pbo->SetVelocity({0, 0, 5});  // faster than asked
  SleepAll();
  pjo->ActivateBodiesIfNeeded();
  EXPECT_TRUE(pbo->IsActive());
  Run(50);
  EXPECT_NEAR(pbo->bo_vVelocity.z, 5.0f, 1e-3f);
  // Braking allowed: brought down to the velocity asked for.
  pjo->SetBreakForces(100.0f, 0.0f, 0.0f);
  Run(50);
  EXPECT_NEAR(pbo->bo_vVelocity.z, 2.0f, 1e-2f);
  // Nothing asked for: no waking.
  pjo->SetFrontVelocity(0.0f);
  SleepAll();
  pjo->ActivateBodiesIfNeeded();
  EXPECT_FALSE(pbo->IsActive());
}

}  // namespace
}  // namespace phytest
