// Parachuting joints: the drag row's cap from the speed, the coefficient of a joint made
// directly or from the template, and a body falling at its terminal speed.
#include <cmath>

#include "JointsTestSupport.h"

namespace phytest {
namespace {

class PhyParachute : public CJointsTest {};

TEST_F(PhyParachute, TheCapGrowsWithTheSquaredSpeed) {
  CParachutingJointTemplate jt;
  EXPECT_STREQ(jt.mdGetName().c_str(), "Parachuting joint");
  CBody* pbo = BodyAt(At({0, 5, 0}));
  CParachutingJoint* pjo = static_cast<CParachutingJoint*>(jt.CreateJoint());
  pjo->Initialize(nullptr, pbo, nullptr, At({0, 5, 0}));
  m_apjo.push_back(pjo);
  EXPECT_EQ(pjo->jo_fParachuteCoefficient, 13.3f);
  CParachutingJoint joDirect;  // made without a template: the same coefficient, not garbage
  EXPECT_EQ(joDirect.jo_fParachuteCoefficient, 13.3f);
  CClusterData cd;
  struct CCase {
    Vector3f vVelocity;
    FLOAT fCap;
  };
  // The whole speed counts, not the speed along the drag axis.
  const CCase acs[] = {{{0, 0, 0}, 0.0f}, {{0, -10, 0}, 1330.0f}, {{6, 0, -8}, 1330.0f}};
  for (const CCase& c : acs) {
    Data(cd, {pbo}, 1);
    cd.cl_vVelocities[0] = c.vVelocity.x;
    cd.cl_vVelocities[1] = c.vVelocity.y;
    cd.cl_vVelocities[2] = c.vVelocity.z;
    ASSERT_EQ(pjo->GetJik(cd), 1);
    EXPECT_NEAR(cd.cl_vHigh[0], c.fCap, 1e-2f);
    EXPECT_EQ(cd.cl_vLow[0], 0.0f);
    EXPECT_EQ(cd.cl_vRhs[0], 0.0f);
    EXPECT_EQ(cd.cl_mJ1(0, 1), 1.0f);  // along the frame's Y axis
  }
  CParachutingJoint joLone;
  EXPECT_EQ(joLone.GetJik(cd), 0);
  EXPECT_EQ(joLone.GetMaxm(), 1);
  EXPECT_EQ(joLone.GetNuc(), 1);
}

TEST_F(PhyParachute, ABodyFallsAtItsTerminalSpeedAndRisesFreely) {
  const FLOAT fMass = 10.0f;
  CBody* pbo = BodyAt(At({0, 1000, 0}), fMass);
  Make<CParachutingJoint>(pbo, nullptr, At({0, 1000, 0}));
  pbo->SetVelocity({0, -20, 0});
  Run(300);
  const FLOAT fTerminal = std::sqrt(fMass * Length(m_pwo->GetGravity()) / 13.3f);
  EXPECT_NEAR(-pbo->bo_vVelocity.y, fTerminal, 0.05f * fTerminal);
  // Rising along the drag axis: no drag, only gravity slows it.
  pbo->SetVelocity({0, 20, 0});
  Run(10);
  EXPECT_NEAR(pbo->bo_vVelocity.y, 20.0f - 0.1f * Length(m_pwo->GetGravity()), 0.05f);
}

}  // namespace
}  // namespace phytest
