// Cone joints: the point rows and their dead band, stiffness over motor, the twist and swing
// rows, the least cone angle, warm starting, and a shaken chain held inside its cones.
#include <cmath>

#include "JointsTestSupport.h"
#include "tests/support/JointScenes.h"
#include "tests/support/VehicleScene.h"

namespace phytest {
namespace {

const Vector3f X_AXIS{1.0f, 0.0f, 0.0f};
const Vector3f Y_AXIS{0.0f, 1.0f, 0.0f};

class PhyCone : public CJointsTest {
 protected:
  // A link at the origin on a parent above it, the joint at the link's origin; both frames
  // identity, so the cone's axis is Z.
  CConeJoint* Cone() {
    m_pboLink = BodyAt(At({0, 0, 0}));
    m_pboParent = BodyAt(At({0, 1, 0}), 5.0f);
    CConeJoint* pjo = static_cast<CConeJoint*>(m_jt.CreateJoint());
    pjo->Initialize(nullptr, m_pboLink, m_pboParent, At({0, 0, 0}));
    m_apjo.push_back(pjo);
    return pjo;
  }
  SLONG Rows(CConeJoint* pjo, CClusterData& cd, FLOAT fStep = 0.01f) {
    Data(cd, {m_pboLink, m_pboParent}, 11, fStep);
    return pjo->GetJik(cd);
  }
  CConeJointTemplate m_jt;
  CBody* m_pboLink = nullptr;
  CBody* m_pboParent = nullptr;
};

TEST_F(PhyCone, TemplateDefaultsInsideTheConeAddTheThreePointRows) {
  EXPECT_STREQ(m_jt.mdGetName().c_str(), "Cone joint");
  CConeJoint* pjo = Cone();
  EXPECT_NEAR(pjo->jo_fSwingX, 30.0f * JT_DEG, 1e-6f);
  EXPECT_NEAR(pjo->jo_jolTwistLimit.jol_fLoStop, -30.0f * JT_DEG, 1e-6f);
  CClusterData cd;
  // Swings and twists inside the cone and the twist stops.
  for (const Quaternion4f& q : {Quaternion4f::Identity(), Turn(X_AXIS, 0.4f), Turn({0, 0, 1}, 0.3f)}) {
    m_pboLink->SetAbsPlacement(At({0, 0, 0}, q));
    EXPECT_EQ(Rows(pjo, cd), 3);
    EXPECT_EQ(pjo->jo_uwActiveEquation, 0x0007);
  }
  EXPECT_EQ(cd.cl_vRelSoftness[0], phy_fBallCsp);
  CConeJoint joLone;
  EXPECT_EQ(joLone.GetJik(cd), 0);
  EXPECT_EQ(joLone.GetMaxm(), 11);
  EXPECT_EQ(joLone.GetNuc(), 3);
}

TEST_F(PhyCone, PointRowsLeaveTheDeadBandAndCorrectAtMostOnePerSecond) {
  CConeJoint* pjo = Cone();
  CClusterData cd;
  struct CCase {
    FLOAT fGap;
    FLOAT fRhs;  // along the gap, toward the parent's anchor
  };
  const CCase acs[] = {{0.01f, 0.0f}, {0.02f, (0.02f - 0.015f) * 80.0f}, {1.0f, 1.0f}};
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fGap);
    m_pboLink->SetAbsPlacement(At({c.fGap, 0, 0}));
    Rows(pjo, cd);
    EXPECT_NEAR(cd.cl_vRhs[0], -c.fRhs, 1e-5f);
    EXPECT_EQ(cd.cl_vRhs[1], 0.0f);
  }
}

TEST_F(PhyCone, StiffnessWinsOverTheMotorAndTheMotorNeedsATarget) {
  CConeJoint* pjo = Cone();
  CClusterData cd;
  pjo->SetDesiredPosition(At({0, 0, 0}, Turn(Y_AXIS, 0.3f)));
  pjo->SetMotor(50.0f, 2.0f);
  pjo->SetStiffnessTorque(7.0f);
  ASSERT_EQ(Rows(pjo, cd), 6);
  EXPECT_EQ(pjo->jo_uwActiveEquation & 0x0038, 0x0038);
  for (INDEX r = 3; r < 6; r++) {
    EXPECT_EQ(cd.cl_vRhs[r], 0.0f);
    EXPECT_EQ(cd.cl_vHigh[r], 7.0f);
    EXPECT_EQ(cd.cl_vLow[r], -7.0f);
  }
  // The motor: the identity target turns it on, all zeros off.
  pjo->SetStiffnessTorque(0.0f);
  pjo->SetDesiredPosition(QuatVect::Identity());
  m_pboLink->SetAbsPlacement(At({0, 0, 0}, Turn(Y_AXIS, 0.4f)));
  ASSERT_EQ(Rows(pjo, cd), 6);
  // The link (source) is turned +0.4 about Y against a target of the parent at the identity:
  // the parent turns by +0.4 relative to the link, at the motor's cap of 2 (not twice it).
  EXPECT_NEAR(cd.cl_vRhs[4], -2.0f, 1e-4f);
  EXPECT_EQ(cd.cl_vHigh[4], 50.0f);
  EXPECT_EQ(cd.cl_vRelSoftness[4], phy_fGlobalCsp);
  pjo->SetDesiredPosition(QuatVect{Quaternion4f{0, 0, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(Rows(pjo, cd), 3);
  EXPECT_EQ(pjo->jo_uwActiveEquation & 0x0038, 0x0038);  // kept: never cleared
}

TEST_F(PhyCone, OutsideTheConeASwingRowTurnsBackByTheDistance) {
  CConeJoint* pjo = Cone();
  CClusterData cd;
  struct CCase {
    FLOAT fSwing;     // about X, radians
    FLOAT fDistance;  // past the 30° rim
  };
  // Exactly on the rim (g = 0) counts as outside, with a distance near 0.
  const CCase acs[] = {{30.0f * JT_DEG, 0.0f}, {0.7f, 0.7f - 30.0f * JT_DEG}};
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.fSwing);
    m_pboLink->SetAbsPlacement(At({0, 0, 0}, Turn(X_AXIS, c.fSwing)));
    ASSERT_EQ(Rows(pjo, cd), 4);
    EXPECT_EQ(pjo->jo_uwActiveEquation & 0x0200, 0x0200);
    EXPECT_NEAR(cd.cl_vRhs[3], -c.fDistance * 80.0f, 2e-3f);
    EXPECT_EQ(cd.cl_vLow[3], PHY_NOLOWBOUND);
    EXPECT_EQ(cd.cl_vHigh[3], 0.0f);
    // The row's axis is X: the swing turns back about it.
    EXPECT_NEAR(std::fabs(pjo->jo_avAxes[1].x), 1.0f, 1e-4f);
  }
  // With joint friction the swing gets its friction row.
  const FLOAT fFriction = phy_fJointFriction;
  phy_fJointFriction = 3.0f;
  // The twist limit's friction row (row 3), the swing row, then its friction row.
  EXPECT_EQ(Rows(pjo, cd), 6);
  phy_fJointFriction = fFriction;
  EXPECT_EQ(cd.cl_vHigh[4], 0.0f);
  EXPECT_EQ(cd.cl_vHigh[5], 3.0f);
  EXPECT_EQ(cd.cl_vRelSoftness[5], 0.0001f);
}

TEST_F(PhyCone, ZeroOrNegativeHalfAnglesLockTheSwing) {
  CConeJoint* pjo = Cone();
  CClusterData cd;
  for (FLOAT f : {0.0f, -0.5f, NAN}) {
    SCOPED_TRACE(f);
    pjo->SetSwingLimits(f, f);
    m_pboLink->SetAbsPlacement(At({0, 0, 0}, Turn(X_AXIS, 0.2f)));
    ASSERT_EQ(Rows(pjo, cd), 4);  // a swing row, not a free limb
    EXPECT_NEAR(cd.cl_vRhs[3], -(0.2f - JNT_MIN_CONE_ANGLE) * 80.0f, 2e-3f);
    for (INDEX r = 0; r < 4; r++) EXPECT_TRUE(std::isfinite(cd.cl_vRhs[r]));
  }
}

TEST_F(PhyCone, AFailedRimSearchIsToldOncePerJoint) {
  CConeJoint* pjo = Cone();
  CClusterData cd;
  // A source gone wild (a rotation that is not a number): no nearest rim point can be found.
  auto build = [&] {
    Data(cd, {m_pboLink, m_pboParent}, 11);
    mthSetQuatVectToMatrixRow(cd.cl_mPlacements, 0, QuatVect{Quaternion4f{NAN, 0, 0, 1}, {0, 0, 0}});
    return pjo->GetJik(cd);
  };
  std::string strAll;
  for (const std::string& str : CaptureLines([&] {
         EXPECT_EQ(build(), 3);  // the point rows only: no swing row from a failed search
         EXPECT_EQ(build(), 3);
       })) {
    strAll += str + "\n";
  }
  EXPECT_EQ(strAll.find("found no nearest point"), strAll.rfind("found no nearest point")) << strAll;
  EXPECT_NE(strAll.find("found no nearest point"), std::string::npos) << strAll;
}

TEST_F(PhyCone, StoreKeepsThePointRowsOnlyAndClearsTheirBits) {
  CConeJoint* pjo = Cone();
  CClusterData cd;
  pjo->SetStiffnessTorque(1.0f);
  Rows(pjo, cd);
  CVector v(11);
  for (INDEX i = 0; i < 6; i++) v[i] = FLOAT(i + 1);
  pjo->StoreJointSolutions(v, 0);
  EXPECT_EQ(pjo->jo_afSolution[0], 1.0f);
  EXPECT_EQ(pjo->jo_afSolution[2], 3.0f);
  EXPECT_EQ(pjo->jo_afSolution[3], 0.0f);
  EXPECT_EQ(pjo->jo_uwActiveEquation & 0x0007, 0);
  Rows(pjo, cd);
  CVector w(11);
  pjo->RestoreJointSolutions(w, 0);
  EXPECT_EQ(w[1], 2.0f);
  EXPECT_EQ(w[3], 0.0f);
}

class PhyConeChain : public CJointsTest {
 protected:
  void SetUp() override {
    CJointsTest::SetUp();
    m_cc.Build();
  }
  void TearDown() override {
    for (CBody* pbo : m_cc.cc_apboLinks) pbo->bo_iClusterIndex = -1;
    m_cc.Destroy();
    CJointsTest::TearDown();
  }
  CConeChainScene m_cc;
};

TEST_F(PhyConeChain, AShakenChainStaysInsideItsCones) {
  // Fixed iterations, as a game sets them for ragdolls: with the adaptive count a chain of ten
  // stops iterating before its rows agree and jitters past the cones by a few degrees.
  const BOOL bAdaptive = phy_bAdaptiveIterations;
  const INDEX ctIterations = phy_iAccIterations;
  phy_bAdaptiveIterations = FALSE;
  phy_iAccIterations = 15;
  FLOAT fWorst = 0.0f;
  for (INDEX i = 0; i < 1000; i++) {
    m_cc.Shake(i);
    Run(1);
    fWorst = std::max(fWorst, m_cc.LargestExcess());
  }
  phy_bAdaptiveIterations = bAdaptive;
  phy_iAccIterations = ctIterations;
  EXPECT_LT(fWorst, 2.0f);
  std::vector<CBody*> apbo(m_cc.cc_apboLinks.begin(), m_cc.cc_apboLinks.end());
  EXPECT_TRUE(BodiesAreFinite(apbo));
  // Still hanging together: the lowest link's end within the chain's length of the anchor.
  EXPECT_LT(Length(m_cc.cc_apboLinks.back()->GetAbsPlacement().v), 10.0f);
}

}  // namespace
}  // namespace phytest
