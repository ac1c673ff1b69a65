// Generic motor joints: no rows while every force is 0, one axis driven alone, the values
// record and its waking, the wrapped heading and the relative velocity.
#include <cmath>

#include "JointsTestSupport.h"
#include "world/entities/RayQueries.h"

namespace phytest {
namespace {

const Vector3f Y_AXIS{0.0f, 1.0f, 0.0f};

class PhyGenericMotor : public CJointsTest {
 protected:
  CGenericMotorJoint* Motor() {
    m_pboS = BodyAt(At({0, 0, 0}));
    m_pboD = BodyAt(At({0, 1, 0}));
    CGenericMotorJoint* pjo = static_cast<CGenericMotorJoint*>(m_jt.CreateJoint());
    pjo->Initialize(nullptr, m_pboS, m_pboD, At({0, 0, 0}));
    m_apjo.push_back(pjo);
    return pjo;
  }
  SLONG Rows(CGenericMotorJoint* pjo, CClusterData& cd) {
    Data(cd, {m_pboS, m_pboD}, 12);
    return pjo->GetJik(cd);
  }
  CGenericMotorJointTemplate m_jt;
  CBody* m_pboS = nullptr;
  CBody* m_pboD = nullptr;
};

TEST_F(PhyGenericMotor, FreshJointIsFreeEvenWithNarrowStops) {
  EXPECT_STREQ(m_jt.mdGetName().c_str(), "Generic motor joint");
  m_jt.jt_fLo_H = m_jt.jt_fHi_H = 0.0f;
  m_jt.jt_fLo_Y = -0.01f;
  m_jt.jt_fHi_Y = 0.01f;
  CGenericMotorJoint* pjo = Motor();
  EXPECT_EQ(pjo->jo_jolYAxisLimit.jol_fHiStop, 0.01f);
  m_pboS->SetAbsPlacement(At({0.3f, 0.5f, 0}, Turn(Y_AXIS, 0.5f)));
  CClusterData cd;
  EXPECT_EQ(Rows(pjo, cd), 0);
  // Y powered alone, past its stop: the stop and the motor along the destination's Y axis.
  pjo->SetForceY(80.0f);
  pjo->SetVelY(0.5f);
  ASSERT_EQ(Rows(pjo, cd), 2);
  EXPECT_EQ(pjo->jo_uwActiveEquation, 0x0300);
  EXPECT_EQ(cd.cl_mJ1(0, 1), 1.0f);
  CGenericMotorJoint joLone;
  EXPECT_EQ(joLone.GetJik(cd), 0);
  EXPECT_EQ(joLone.GetMaxm(), 12);
}

TEST_F(PhyGenericMotor, HeadingWrapsIntoAFullTurn) {
  CGenericMotorJoint* pjo = Motor();
  pjo->SetTorqueH(50.0f);
  // Stops just below 6.1087: the row asks back by the excess, so the angle given is −10° wrapped.
  pjo->jo_jolHeadingLimit.jol_fLoStop = 6.0f;
  pjo->jo_jolHeadingLimit.jol_fHiStop = 6.05f;
  m_pboS->SetAbsPlacement(At({0, 0, 0}, Turn(Y_AXIS, -10.0f * JT_DEG)));
  CClusterData cd;
  ASSERT_EQ(Rows(pjo, cd), 2);
  EXPECT_NEAR(cd.cl_vRhs[0], -20.0f * (6.1087f - 6.05f), 2e-3f);
}

TEST_F(PhyGenericMotor, ValuesRecordRoundTripsAndWakesOnlyOnChange) {
  CGenericMotorJoint* pjo = Motor();
  pjo->SetNoDesiredPositionX();
  pjo->SetPosY(0.25f);
  CGenericMotorJointValues jov;
  jov.jov_ubNoDesiredPos = 0x80;  // bits beyond the axes stay as they were
  pjo->GetValues(jov);
  EXPECT_EQ(jov.jov_ubNoDesiredPos, 0x80 | 0x01 | 0x08 | 0x10 | 0x04);
  EXPECT_EQ(jov.jov_afPosition[0], -3e38f);
  EXPECT_EQ(jov.jov_afPosition[1], 0.25f);
  CGenericMotorJointValues jovFresh;
  pjo->GetValues(jovFresh);
  SleepAll();
  pjo->SetValues(jovFresh);
  EXPECT_FALSE(m_pboS->IsActive());
  jovFresh.jov_afVelocity[GMA_P] = 1.0f;
  pjo->SetValues(jovFresh);
  EXPECT_TRUE(m_pboS->IsActive());
  EXPECT_EQ(pjo->jo_jolPitchLimit.jol_fVelocity, 1.0f);
  // The no-position bit wins over the position written beside it.
  jovFresh.jov_afPosition[GMA_Z] = 3.0f;
  jovFresh.jov_ubNoDesiredPos |= 1u << GMA_Z;
  pjo->SetValues(jovFresh);
  EXPECT_EQ(pjo->jo_jolZAxisLimit.jol_fDesiredPosition, -3e38f);
}

TEST_F(PhyGenericMotor, RelativeVelocityIsInTheDestinationFrame) {
  CGenericMotorJoint* pjo = Motor();
  // The destination turned a quarter about Y: its frame's X axis is world −Z.
  m_pboD->SetAbsPlacement(At({0, 1, 0}, Turn(Y_AXIS, 1.5707964f)));
  m_pboS->SetVelocity(Rotate(Turn(Y_AXIS, 1.5707964f), Vector3f{1, 0, 0}));
  const Vector3f v = pjo->GetRelVelocity();
  EXPECT_NEAR(v.x, -1.0f, 1e-5f);
  EXPECT_NEAR(v.y, 0.0f, 1e-5f);
  EXPECT_NEAR(v.z, 0.0f, 1e-5f);
}

TEST_F(PhyGenericMotor, TheTemplateIsPickedByItsBox) {
  CGenericMotorJointTemplate jt;
  const QuatVect qv = At({0, 0, 5});
  struct CCase {
    FLOAT fSide;  // the ray's offset from the centre: inside the 0.1 box, outside the small sphere
    BOOL bHit;
  };
  const CCase acs[] = {{0.0f, TRUE}, {0.04f, TRUE}, {0.06f, FALSE}};
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fSide);
    rayInit();
    raySetRay(Ray3f{{c.fSide, 0, 0}, {0, 0, 1}});
    raySetMaxDistance(10.0f);
    EXPECT_EQ(jt.JointCheckRay(qv, Ray3f{{c.fSide, 0, 0}, {0, 0, 1}}), c.bHit);
    if (c.bHit) {
      EXPECT_NEAR(ray_fHitDistance, 4.95f, 1e-4f);
    }
  }
  rayInit();
}

}  // namespace
}  // namespace phytest
