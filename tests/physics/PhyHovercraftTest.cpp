// Hovercraft joints: rays that miss or are not cast, a rear jet alone, a hit at full length,
// the velocity flags, and a craft over a floor hovering at its jets' height and driving.
#include <cmath>

#include "JointsTestSupport.h"
#include "tests/support/JointScenes.h"
#include "tests/support/VehicleScene.h"

namespace phytest {
namespace {

const Vector3f X_AXIS{1.0f, 0.0f, 0.0f};

CPrimitiveDesc Slab(FLOAT x, FLOAT z) {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = x;
  pd.pd_fSizeY = 1.0f;
  pd.pd_fSizeZ = z;
  return pd;
}

class PhyHovercraft : public CJointsTest {
 protected:
  void SetUp() override {
    CJointsTest::SetUp();
    vsDeclareHulls();
  }
  void TearDown() override {
    for (CHull* phu : m_aphu) vsDeleteHull(phu);
    CJointsTest::TearDown();
  }
  // A static slab whose top is at y = 0, centred at (x, z).
  void Floor(FLOAT x, FLOAT z, FLOAT fSizeX, FLOAT fSizeZ) {
    m_aphu.push_back(vsNewPrimitiveHull(Slab(fSizeX, fSizeZ), At({x, -0.5f, z}), nullptr, nullptr));
  }
  CHovercraftJoint* Craft(const QuatVect& qv) {
    m_pbo = BodyAt(qv, 100.0f);
    CHovercraftJoint* pjo = static_cast<CHovercraftJoint*>(m_jt.CreateJoint());
    pjo->Initialize(nullptr, m_pbo, nullptr, qv);
    m_apjo.push_back(pjo);
    return pjo;
  }
  SLONG Rows(CHovercraftJoint* pjo, CClusterData& cd) {
    Data(cd, {m_pbo}, 10);
    return pjo->GetJik(cd);
  }
  CHovercraftJointTemplate m_jt;
  CBody* m_pbo = nullptr;
  std::vector<CHull*> m_aphu;
};

TEST_F(PhyHovercraft, NoGroundInReachOrTooSteepAddsNoRows) {
  EXPECT_STREQ(m_jt.mdGetName().c_str(), "Hovercraft joint");
  Floor(0, 0, 100, 100);
  struct CCase {
    const char* strName;
    QuatVect qv;
  };
  const CCase acs[] = {
      {"high above", At({0, 3, 0})},
      {"tilted past 60 degrees", At({0, 0.5f, 0}, Turn(X_AXIS, 65.0f * JT_DEG))},
  };
  for (const CCase& c : acs) {
    SCOPED_TRACE(c.strName);
    CHovercraftJoint* pjo = Craft(c.qv);
    pjo->SetPropulsionForce(100.0f);
    CClusterData cd;
    EXPECT_EQ(Rows(pjo, cd), 0);
    EXPECT_FALSE(pjo->IsTouchingGround());
    EXPECT_EQ(pjo->jo_fFrontJetHitDist, 1.0f);
    EXPECT_EQ(pjo->jo_fRearJetHitDist, 1.0f);
  }
}

TEST_F(PhyHovercraft, OnlyTheRearJetOverGroundPushesAndOnlyUp) {
  Floor(0, 1, 4, 0.5f);  // under the rear jet (z = +1) only
  CHovercraftJoint* pjo = Craft(At({0, 0.6f, 0}));
  CClusterData cd;
  ASSERT_EQ(Rows(pjo, cd), 3);  // rear jet, propulsion, side jet
  EXPECT_TRUE(pjo->IsTouchingGround());
  EXPECT_EQ(pjo->jo_fFrontJetHitDist, 1.0f);
  EXPECT_NEAR(pjo->jo_fRearJetHitDist, 0.6f, 1e-4f);
  const FLOAT cfm = 1.0f / (0.01f * 60000.0f + 5000.0f);
  EXPECT_NEAR(cd.cl_vRhs[0], 0.4f * 60000.0f * cfm, 1e-3f);
  EXPECT_EQ(cd.cl_vAbsSoftness[0], cfm);
  EXPECT_EQ(cd.cl_vLow[0], 0.0f);  // never pulls down
  EXPECT_EQ(cd.cl_mJ1(0, 1), 1.0f);
  EXPECT_NEAR(cd.cl_mJ1(0, 3), -1.0f, 1e-6f);  // (Z at +1) × heading axis
  EXPECT_EQ(pjo->jo_uwActiveEquation, 0x0100);
  // Propulsion along −Z, side jet along X.
  EXPECT_EQ(cd.cl_mJ1(1, 2), -1.0f);
  EXPECT_EQ(cd.cl_mJ1(2, 0), 1.0f);
  CHovercraftJoint joLone;
  EXPECT_EQ(joLone.GetJik(cd), 0);
  EXPECT_EQ(joLone.GetMaxm(), 10);
}

TEST_F(PhyHovercraft, GroundAtTheRaysFullLengthIsOutOfReach) {
  Floor(0, 0, 100, 100);
  CHovercraftJoint* pjo = Craft(At({0, 0.75f, 0}));
  CClusterData cd;
  Rows(pjo, cd);
  const FLOAT fHit = pjo->jo_fRearJetHitDist;
  ASSERT_NEAR(fHit, 0.75f, 1e-4f);
  // Rays exactly as long as the way to the ground: the query's end is not a hit, so the craft
  // counts as airborne; a hair longer, the jets touch and push by the hair.
  pjo->jo_fMaxFrontHeight = pjo->jo_fMaxRearHeight = fHit;
  EXPECT_EQ(Rows(pjo, cd), 0);
  EXPECT_FALSE(pjo->IsTouchingGround());
  pjo->jo_fMaxFrontHeight = pjo->jo_fMaxRearHeight = fHit + 1e-4f;
  EXPECT_EQ(Rows(pjo, cd), 4);
  EXPECT_TRUE(pjo->IsTouchingGround());
  EXPECT_NEAR(cd.cl_vRhs[0], 1e-4f * 60000.0f / (0.01f * 60000.0f + 5000.0f), 1e-5f);
}

TEST_F(PhyHovercraft, OnlyRealVelocitiesWakeTheCraft) {
  CHovercraftJoint* pjo = Craft(At({0, 1, 0}));
  pjo->SetPropulsionVelocity(0.000005f);
  EXPECT_FALSE(pjo->jo_bPropulsionVelUpdated);
  SleepAll();
  pjo->ActivateBodiesIfNeeded();
  EXPECT_FALSE(m_pbo->IsActive());
  pjo->SetSideJetVelocity(-2.0f);
  EXPECT_TRUE(pjo->jo_bSideJetVelUpdated);
  pjo->ActivateBodiesIfNeeded();
  EXPECT_TRUE(m_pbo->IsActive());
}

class PhyHovercraftScene : public CJointsTest {
 protected:
  void SetUp() override {
    CJointsTest::SetUp();
    vsDeclareHulls();
    m_hs.Build(1);
  }
  void TearDown() override {
    for (CBody* pbo : m_hs.hs_apboCrafts) pbo->bo_iClusterIndex = -1;
    m_hs.Destroy();
    CJointsTest::TearDown();
  }
  CHovercraftScene m_hs;
};

TEST_F(PhyHovercraftScene, HoversLevelAtItsJetsHeightAndReachesItsSpeed) {
  CBody* pbo = m_hs.hs_apboCrafts[0];
  Run(200);
  EXPECT_NEAR(pbo->GetAbsPlacement().v.y, 1.0f, 0.05f);
  m_hs.Propel(8.0f, 5000.0f);
  Run(300);
  const QuatVect qv = pbo->GetAbsPlacement();
  EXPECT_NEAR(qv.v.y, 1.0f, 0.05f);
  EXPECT_GT(Rotate(qv.q, Vector3f{0, 1, 0}).y, 0.999f);  // level
  EXPECT_NEAR(-pbo->bo_vVelocity.z, 8.0f, 0.4f);
  EXPECT_TRUE(m_hs.hs_apjoJets[0]->IsTouchingGround());
}

}  // namespace
}  // namespace phytest
