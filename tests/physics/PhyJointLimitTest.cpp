// Joint limits: the stop, friction and motor rows about an axis and along one, at the values a
// hand computation gives, and the motor's flags.
#include <cmath>
#include <cstring>
#include <limits>

#include "PhysicsTestSupport.h"
#include "physics/PhysicsSettings.h"

namespace phytest {
namespace {

constexpr FLOAT DEG30 = 0.5235988f;
constexpr FLOAT TWO_PI = 6.2831855f;

class PhyJointLimitTest : public CPhysicsTest {
 protected:
  void SetUp() override {
    CPhysicsTest::SetUp();
    m_cd.SetSize(8, 2);
    m_cd.cl_fStepTime = 0.01f;  // with phy_fLimitSp 0.2 the gain is 20 per unit of error
    m_pboSrc = Body();
    m_pboDst = Body();
  }
  // Rows written from row 0 about (or along) the y axis.
  SLONG Angular(CJointLimit& jl, FLOAT fAngle, UWORD& uw, CBody* pboDst = nullptr) {
    SLONG iRow = 0;
    jl.AddAngularLimit(m_cd, Vector3f{0.0f, 1.0f, 0.0f}, fAngle, m_pboSrc, pboDst, iRow, uw, 0);
    return iRow;
  }
  SLONG Linear(CJointLimit& jl, FLOAT fPos, UWORD& uw) {
    SLONG iRow = 0;
    jl.AddLinearLimit(m_cd, Vector3f{1.0f, 0.0f, 0.0f}, fPos, m_pboSrc, m_pboDst, iRow, uw, 3);
    return iRow;
  }
  CClusterData m_cd;
  CBody* m_pboSrc = nullptr;
  CBody* m_pboDst = nullptr;
};

TEST_F(PhyJointLimitTest, ConstructionValuesAndTheUnsetMark) {
  CJointLimit jl;
  EXPECT_EQ(jl.jol_fLoStop, -3e38f);
  EXPECT_EQ(jl.jol_fHiStop, 3e38f);
  EXPECT_EQ(jl.jol_fStopCsp, 1e-5f);
  EXPECT_EQ(jl.jol_fFmax, 0.0f);
  EXPECT_TRUE(jl.jol_bSameAngPosition);
  EXPECT_FALSE(jl.jol_bAngVelocityUpdated);
  ULONG ul;
  memcpy(&ul, &jl.jol_fDesiredPosition, 4);
  EXPECT_EQ(ul, 0xFF61B1E6u);
  const FLOAT fHigh = 3e38f;
  memcpy(&ul, &fHigh, 4);
  EXPECT_EQ(ul, 0x7F61B1E6u);
  EXPECT_FALSE(jl.HasDesiredPosition());
  EXPECT_FALSE(jl.CheckIfValidAngularLimits());
  jl.jol_fLoStop = -DEG30;
  jl.jol_fHiStop = DEG30;
  EXPECT_TRUE(jl.CheckIfValidAngularLimits());
}

TEST_F(PhyJointLimitTest, AngularStopRowsTakeTheShorterWayBack) {
  struct CCase {
    const char* strName;
    FLOAT fLo, fHi, fAngle;
    SLONG ctRows;
    FLOAT fRhs, fLow, fHigh;
  };
  const CCase acase[] = {
      {"default stops", -3e38f, 3e38f, 1.0f, 0, 0, 0, 0},
      {"default stops, far angle", -3e38f, 3e38f, -100.0f, 0, 0, 0, 0},
      {"locked at 0", 0.0f, 0.0f, 0.1f, 1, -2.0f, -3e38f, 3e38f},
      {"locked at 0, just below", 0.0f, 0.0f, -0.1f, 1, 2.0f, -3e38f, 3e38f},
      {"past +30", -DEG30, DEG30, 0.6f, 1, -1.528024f, -3e38f, 0.0f},
      {"past -30", -DEG30, DEG30, TWO_PI - 0.6f, 1, 1.528024f, 0.0f, 3e38f},
      {"inside the stops", -DEG30, DEG30, 0.3f, 0, 0, 0, 0},
  };
  for (const CCase& c : acase) {
    SCOPED_TRACE(c.strName);
    m_cd.ResetRows();
    CJointLimit jl;
    jl.jol_fLoStop = c.fLo;
    jl.jol_fHiStop = c.fHi;
    UWORD uw = 0xFFFF;
    ASSERT_EQ(Angular(jl, c.fAngle, uw, m_pboDst), c.ctRows);
    EXPECT_EQ(uw & 0x1, 0);  // no joint friction by default
    EXPECT_EQ((uw >> 1) & 0x1, c.ctRows);
    EXPECT_EQ(uw & 0x4, 0);  // no motor
    if (c.ctRows == 0) continue;
    EXPECT_NEAR(m_cd.cl_vRhs[0], c.fRhs, 1e-4f);
    EXPECT_EQ(m_cd.cl_vLow[0], c.fLow);
    EXPECT_EQ(m_cd.cl_vHigh[0], c.fHigh);
    EXPECT_EQ(m_cd.cl_vRelSoftness[0], 1e-5f);
    EXPECT_EQ(m_cd.cl_mJ1(0, 4), 1.0f);
    EXPECT_EQ(m_cd.cl_mJ1(0, 1), 0.0f);
    EXPECT_EQ(m_cd.cl_mJ2(0, 4), -1.0f);
  }
}

TEST_F(PhyJointLimitTest, FrictionAndMotorRowsAndTheirBits) {
  phy_fJointFriction = 0.5f;
  CJointLimit jl;
  jl.jol_fLoStop = -DEG30;
  jl.jol_fHiStop = DEG30;
  jl.SetForce(40.0f);
  jl.SetAngVelocity(100.0f);  // faster than the stop allows in one substep
  UWORD uw = 0;
  // A hybrid destination has no angular columns.
  CHybridBody* pboH = Body<CHybridBody>();
  ASSERT_EQ(Angular(jl, 0.0f, uw, pboH), 2);
  EXPECT_EQ(uw, UWORD(0x1 | 0x4));
  EXPECT_EQ(m_cd.cl_vLow[0], -0.5f);
  EXPECT_EQ(m_cd.cl_vHigh[0], 0.5f);
  EXPECT_EQ(m_cd.cl_vRhs[0], 0.0f);
  EXPECT_EQ(m_cd.cl_mJ2(0, 4), 0.0f);
  // The motor does not run past the high stop within the substep: 30° in 0.01 s.
  EXPECT_NEAR(m_cd.cl_vRhs[1], DEG30 / 0.01f, 1e-2f);
  EXPECT_EQ(m_cd.cl_vLow[1], -40.0f);
  EXPECT_EQ(m_cd.cl_vHigh[1], 40.0f);
  EXPECT_EQ(m_cd.cl_vRelSoftness[1], 0.01f);

  // A servo towards a desired angle, within its speed limit.
  phy_fJointFriction = 0.0f;
  jl.SetAngVelocity(1.0f);
  jl.SetDesiredAngPosition(0.01f);
  m_cd.ResetRows();
  ASSERT_EQ(Angular(jl, 0.0f, uw), 1);
  EXPECT_EQ(uw, UWORD(0x4));
  EXPECT_NEAR(m_cd.cl_vRhs[0], 0.2f, 1e-5f);
  // Within 0.001 / 20 of the desired angle the motor row is left out.
  ASSERT_EQ(Angular(jl, 0.01f - 0.00004f, uw), 0);
  EXPECT_EQ(uw, 0);
  // Without a motor force there is no motor row at all.
  jl.SetForce(0.0f);
  ASSERT_EQ(Angular(jl, 0.4f, uw), 0);
}

TEST_F(PhyJointLimitTest, MotorFlagsFollowVelocityAndDesiredAngle) {
  CJointLimit jl;
  jl.SetAngVelocity(0.01f);
  EXPECT_FALSE(jl.IsAngVelocitySet());
  jl.SetAngVelocity(-0.02f);
  EXPECT_TRUE(jl.IsAngVelocitySet());
  jl.SetDesiredAngPosition(1.0f);
  EXPECT_FALSE(jl.IsSetSameAngPosition());
  EXPECT_TRUE(jl.IsAngVelocitySet());
  jl.SetDesiredAngPosition(1.0f);
  EXPECT_TRUE(jl.IsSetSameAngPosition());
  EXPECT_FALSE(jl.IsAngVelocitySet());
  jl.SetDesiredAngPosition(1.05f);  // more than a degree away
  EXPECT_FALSE(jl.IsSetSameAngPosition());
  jl.SetLinVelocity(3.0f);
  jl.SetDesiredLinPosition(2.0f);
  EXPECT_EQ(jl.jol_fVelocity, 3.0f);
  EXPECT_EQ(jl.jol_fDesiredPosition, 2.0f);
  EXPECT_FALSE(jl.IsSetSameLinPosition());
  EXPECT_FALSE(jl.IsLinVelocitySet());
}

TEST_F(PhyJointLimitTest, LinearStopAndMotorRows) {
  CJointLimit jl;
  UWORD uw = 0;
  EXPECT_EQ(Linear(jl, 1e30f, uw), 0);  // default stops: none for any finite position
  jl.jol_fLoStop = -1.0f;
  jl.jol_fHiStop = 1.0f;
  ASSERT_EQ(Linear(jl, 1.5f, uw), 1);
  EXPECT_EQ(uw, UWORD(1u << 3));
  EXPECT_NEAR(m_cd.cl_vRhs[0], -10.0f, 1e-4f);  // -0.5 x 20
  EXPECT_EQ(m_cd.cl_vLow[0], -3e38f);
  EXPECT_EQ(m_cd.cl_vHigh[0], 0.0f);
  EXPECT_EQ(m_cd.cl_mJ1(0, 0), 1.0f);
  EXPECT_EQ(m_cd.cl_mJ2(0, 0), -1.0f);
  EXPECT_EQ(m_cd.cl_mJ1(0, 3), 0.0f);
  m_cd.ResetRows();
  ASSERT_EQ(Linear(jl, -1.25f, uw), 1);
  EXPECT_NEAR(m_cd.cl_vRhs[0], 5.0f, 1e-4f);
  EXPECT_EQ(m_cd.cl_vLow[0], 0.0f);
  EXPECT_EQ(m_cd.cl_vHigh[0], 3e38f);
  // The motor pulls back between the stops within one substep.
  jl.SetForce(10.0f);
  jl.SetLinVelocity(2.0f);
  m_cd.ResetRows();
  ASSERT_EQ(Linear(jl, 1.5f, uw), 2);
  EXPECT_EQ(uw, UWORD((1u << 3) | (1u << 4)));
  EXPECT_NEAR(m_cd.cl_vRhs[1], -50.0f, 1e-3f);
  EXPECT_EQ(m_cd.cl_vRelSoftness[1], 1e-5f);
  // A desired position: the servo clamped to the velocity, left out when nearly there.
  jl.SetDesiredLinPosition(0.5f);
  m_cd.ResetRows();
  ASSERT_EQ(Linear(jl, 0.0f, uw), 1);
  EXPECT_EQ(uw, UWORD(1u << 4));
  EXPECT_NEAR(m_cd.cl_vRhs[0], 2.0f, 1e-5f);
  ASSERT_EQ(Linear(jl, 0.5f - 0.00004f, uw), 0);
  EXPECT_EQ(uw, 0);
}

// A body gone wild must not turn into rows of NaN.
TEST_F(PhyJointLimitTest, NonFiniteAnglesAndPositionsWriteNoRows) {
  CJointLimit jl;
  jl.jol_fLoStop = 0.0f;
  jl.jol_fHiStop = 0.0f;
  jl.SetForce(5.0f);
  phy_fJointFriction = 1.0f;
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  for (FLOAT f : {fNaN, fInf, -fInf}) {
    UWORD uw = 0xFFFF;
    EXPECT_EQ(Angular(jl, f, uw), 0);
    EXPECT_EQ(uw & 0x7, 0);
    uw = 0xFFFF;
    EXPECT_EQ(Linear(jl, f, uw), 0);
    EXPECT_EQ(uw & 0x18, 0);
  }
}

}  // namespace
}  // namespace phytest
