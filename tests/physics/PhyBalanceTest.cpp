// Balance joints: the orientation servo's rows, its speed from the remaining angle and its
// cap, no rows without motor force, all-zero and unset targets, and a body turned to a target.
#include <cmath>

#include "JointsTestSupport.h"

namespace phytest {
namespace {

const Vector3f Y_AXIS{0.0f, 1.0f, 0.0f};

class PhyBalance : public CJointsTest {
 protected:
  CBalanceJoint* Balance(CBody* pboS, CBody* pboD) {
    CBalanceJoint* pjo = static_cast<CBalanceJoint*>(m_jt.CreateJoint());
    pjo->Initialize(nullptr, pboS, pboD, At({0, 0, 0}));
    m_apjo.push_back(pjo);
    return pjo;
  }
  CBalanceJointTemplate m_jt;
};

TEST_F(PhyBalance, ServoSpeedFollowsTheRemainingAngleUnderItsCap) {
  EXPECT_STREQ(m_jt.mdGetName().c_str(), "Balance joint");
  CBody* pboS = BodyAt(At({0, 0, 0}));
  CBody* pboD = BodyAt(At({0, 1, 0}));
  CBalanceJoint* pjo = Balance(pboS, pboD);
  // Made without a target: the identity, not whatever the allocation held.
  EXPECT_EQ(pjo->jo_qDesiredDstInSrc.w, 1.0f);
  EXPECT_EQ(pjo->jo_vOffset.x, 0.0f);
  EXPECT_EQ(pjo->jo_fMotorForce, 10000.0f);
  struct CCase {
    FLOAT fAngle;     // the destination's turn about Y away from the target (the identity)
    FLOAT fVelocity;  // the motor velocity
    FLOAT fSpeed;     // the servo's speed
  };
  const FLOAT fHalfPi = 1.5707964f;
  const CCase acs[] = {
      {0.0f, 1000.0f, 0.0f},                       // at the target: hold
      {fHalfPi, 1000.0f, 0.8f * fHalfPi / 0.01f},  // 125.66 stays under the cap of 2000
      {fHalfPi, 50.0f, 100.0f},                    // capped at twice the motor velocity
  };
  CClusterData cd;
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fSpeed);
    pjo->jo_fMotorVelocity = c.fVelocity;
    pboD->SetAbsPlacement(At({0, 1, 0}, Turn(Y_AXIS, c.fAngle)));
    Data(cd, {pboS, pboD}, 3);
    ASSERT_EQ(pjo->GetJik(cd), 3);
    // ω_src − ω_dst = −c: the destination turns back, about −Y.
    EXPECT_NEAR(cd.cl_vRhs[1], c.fSpeed, 1e-2f);
    EXPECT_EQ(cd.cl_vRhs[0], 0.0f);
    EXPECT_EQ(cd.cl_vHigh[1], 10000.0f);
    EXPECT_EQ(cd.cl_vLow[1], -10000.0f);
    EXPECT_EQ(cd.cl_vRelSoftness[1], phy_fBallCsp);
  }
  // An all-zero target makes the error the identity (the normalisation fallback): the rows
  // hold the relative spin at zero, with no number lost.
  pjo->SetDesiredPosition(QuatVect{Quaternion4f{0, 0, 0, 0}, {0, 0, 0}});
  pjo->jo_fMotorVelocity = 1000.0f;
  Data(cd, {pboS, pboD}, 3);
  ASSERT_EQ(pjo->GetJik(cd), 3);
  for (INDEX r = 0; r < 3; r++) EXPECT_EQ(cd.cl_vRhs[r], 0.0f);
  // No motor force, no rows.
  for (FLOAT f : {0.0f, -5.0f}) {
    pjo->jo_fMotorForce = f;
    EXPECT_EQ(pjo->GetJik(cd), 0);
  }
}

TEST_F(PhyBalance, TheStepTurnsABodyToItsTargetWithinASecond) {
  CBody* pbo = BodyAt(At({0, 2, 0}), 5.0f);
  pbo->SetGravityOff();
  CBalanceJoint* pjo = Balance(pbo, nullptr);
  // The source on the world: the world (destination) seen from the body shall be the target,
  // so the body turns to the target's inverse.
  const Quaternion4f qGoal = Turn(Normalize(Vector3f{1, 2, -1}), 2.0f);
  pjo->SetDesiredPosition(QuatVect{Conj(qGoal), {0, 0, 0}});
  Run(100);
  const Quaternion4f q = pbo->GetAbsPlacement().q;
  const FLOAT fDot = std::fabs(q.x * qGoal.x + q.y * qGoal.y + q.z * qGoal.z + q.w * qGoal.w);
  EXPECT_LT(2.0f * std::acos(std::min(1.0f, fDot)), 1.0f * JT_DEG);
}

}  // namespace
}  // namespace phytest
