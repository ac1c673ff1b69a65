// Angular motion joints: the three rows on the relative spin, a torque of 0 and a zero axis,
// waking, and a body spun up by the step.
#include <cmath>

#include "JointsTestSupport.h"

namespace phytest {
namespace {

class PhyAngularMotion : public CJointsTest {};

TEST_F(PhyAngularMotion, RowsAskForTheAxisTimesTheSpeedWithinTheTorque) {
  CAngularMotionJointTemplate jt;
  EXPECT_STREQ(jt.mdGetName().c_str(), "Angular motion joint");
  CBody* pboS = BodyAt(At({0, 0, 0}));
  CBody* pboD = BodyAt(At({0, 1, 0}));
  CAngularMotionJoint* pjo = static_cast<CAngularMotionJoint*>(jt.CreateJoint());
  pjo->Initialize(nullptr, pboS, pboD, At({0, 0, 0}));
  m_apjo.push_back(pjo);
  struct CCase {
    Vector3f vAxis;
    FLOAT fVel, fTorque;
    Vector3f vRhs;
  };
  const CCase acs[] = {
      {{0, 2, 0}, 3.0f, 40.0f, {0, 3, 0}},  // normalised
      {{1, 0, 0}, 3.0f, 0.0f, {3, 0, 0}},   // torque 0: bounds [0, 0], nothing exerted
      {{0, 0, 0}, 3.0f, 40.0f, {0, 0, 0}},  // a zero axis holds the relative spin at 0
  };
  CClusterData cd;
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fTorque);
    SleepAll();
    pjo->SetParams(c.vAxis, c.fVel, c.fTorque);
    EXPECT_TRUE(pboS->IsActive());
    Data(cd, {pboS, pboD}, 3);
    ASSERT_EQ(pjo->GetJik(cd), 3);
    for (INDEX r = 0; r < 3; r++) {
      EXPECT_NEAR(cd.cl_vRhs[r], (&c.vRhs.x)[r], 1e-6f);
      EXPECT_EQ(cd.cl_vLow[r], -c.fTorque);
      EXPECT_EQ(cd.cl_vHigh[r], c.fTorque);
      EXPECT_EQ(cd.cl_mJ1(r, 3 + r), 1.0f);
      EXPECT_EQ(cd.cl_mJ2(r, 3 + r), -1.0f);
      EXPECT_EQ(cd.cl_mJ1(r, r), 0.0f);
      EXPECT_EQ(cd.cl_vRelSoftness[r], phy_fBallCsp);
    }
  }
  CAngularMotionJoint joLone;
  EXPECT_EQ(joLone.GetJik(cd), 0);
}

TEST_F(PhyAngularMotion, TheStepSpinsABodyUpToTheSpeed) {
  CBody* pbo = BodyAt(At({0, 2, 0}));
  pbo->SetGravityOff();
  CAngularMotionJoint* pjo = Make<CAngularMotionJoint>(pbo, nullptr, At({0, 2, 0}));
  pjo->SetParams({0, 0, 1}, 4.0f, 100.0f);
  Run(50);
  EXPECT_NEAR(pbo->bo_vAngVelocity.z, 4.0f, 0.01f);
  EXPECT_NEAR(pbo->bo_vAngVelocity.x, 0.0f, 0.01f);
}

}  // namespace
}  // namespace phytest
