// The aircraft, hovercraft, angular motion, balance, cone and generic motor joints as a game
// script sets them: thrust, targets, cone limits and motor values through the operations
// declared to the script language.
#include <vector>

#include "JointsTestSupport.h"
#include "startup/NativeCall.h"
#include "tests/compiler/CompilerTestFixture.h"

namespace phytest {
namespace {

// Runs one script that drives six joints through the operations declared to the script language,
// then reads the joints' fields in C++ to see where each argument landed. The fixture holds the
// joints as members and publishes their addresses in these file-level pointers; the getter
// functions return them, and the script calls the getters under their tst names. The pointers must
// therefore be set before the script runs, and they are cleared once the joints are unlinked.
CAircraftJoint* _paj = nullptr;
CHovercraftJoint* _phj = nullptr;
CAngularMotionJoint* _pamj = nullptr;
CBalanceJoint* _pbj = nullptr;
CConeJoint* _pcj = nullptr;
CGenericMotorJoint* _pgj = nullptr;
CAircraftJoint* ScriptAircraft() { return _paj; }
CHovercraftJoint* ScriptHovercraft() { return _phj; }
CAngularMotionJoint* ScriptSpinner() { return _pamj; }
CBalanceJoint* ScriptBalance() { return _pbj; }
CConeJoint* ScriptCone() { return _pcj; }
CGenericMotorJoint* ScriptMotor() { return _pgj; }

// The static flag lets the declarations run once per process although SetUp calls this for each
// test. That is enough because a getter reads its pointer when called, so a new fixture only has
// to change the pointer and not the declaration.
void DeclareScriptHandles() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  mdModuleDeclareBeg("PhyServoJointsScriptTest");
  mdDeclareFunction("tstAircraft", "CAircraftJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptAircraft>());
  mdDeclareFunction("tstHovercraft", "CHovercraftJoint*", {}, 0, 0, "",
                    vmNativeStubAddress<&ScriptHovercraft>());
  mdDeclareFunction("tstSpinner", "CAngularMotionJoint*", {}, 0, 0, "",
                    vmNativeStubAddress<&ScriptSpinner>());
  mdDeclareFunction("tstBalance", "CBalanceJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptBalance>());
  mdDeclareFunction("tstCone", "CConeJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptCone>());
  mdDeclareFunction("tstMotor", "CGenericMotorJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptMotor>());
  mdModuleDeclareEnd();
}

class PhyServoJointsScriptTest : public CCompilerTest {
 protected:
  void SetUp() override {
    DeclareJointKindsForTests();
    DeclareScriptHandles();
    CCompilerTest::SetUp();
    m_pwo = wldCreateWorld();
    wldSetCurrent(m_pwo);
    m_pbo = NewBody<CDynamicBody>();
    m_pbo->Initialize();
    _paj = &m_aj;
    _phj = &m_hj;
    _pamj = &m_amj;
    _pbj = &m_bj;
    _pcj = &m_cj;
    _pgj = &m_gj;
    // All six joints hang on the same body with no second body. They cannot disturb each other,
    // because the test never runs a solver step.
    for (CJoint* pjo : Joints()) pjo->Initialize(nullptr, m_pbo, nullptr, QuatVect::Identity());
  }
  void TearDown() override {
    // The joints are members and outlive TearDown, so they are unlinked and not deleted. This
    // comes before DeleteBody so that the body is not deleted with joints still on it.
    for (CJoint* pjo : Joints()) pjo->Unlink();
    _paj = nullptr;
    _phj = nullptr;
    _pamj = nullptr;
    _pbj = nullptr;
    _pcj = nullptr;
    _pgj = nullptr;
    DeleteBody(m_pbo);
    wldSetCurrent(nullptr);
    wldDestroyWorld(m_pwo);
    CCompilerTest::TearDown();
  }
  std::vector<CJoint*> Joints() { return {&m_aj, &m_hj, &m_amj, &m_bj, &m_cj, &m_gj}; }
  CWorld* m_pwo = nullptr;
  CDynamicBody* m_pbo = nullptr;
  CAircraftJoint m_aj;
  CHovercraftJoint m_hj;
  CAngularMotionJoint m_amj;
  CBalanceJoint m_bj;
  CConeJoint m_cj;
  CGenericMotorJoint m_gj;
};

TEST_F(PhyServoJointsScriptTest, ScriptSetsThrustTargetsConeLimitsAndMotorValues) {
  // Arguments in one call differ where the checks need to tell them apart, so a swapped parameter
  // shows up. The quaternion (0, 0.6, 0, 0.8) has unit length, since 0.36 + 0.64 = 1.
  const CScriptOutcome so = CompileAndRun(
      "function void Main() {\n"
      "  var CAircraftJoint* paj = tstAircraft();\n"
      "  paj.SetTorques(1, 2, 3);\n"
      "  paj.SetAccelForces(10, 20, 30);\n"
      "  paj.SetBreakForces(4, 5, 6);\n"
      "  paj.SetFrontVelocity(7);\n"
      "  paj.SetPitchAngleDesiredPosition(0.5);\n"
      "  var Vector3f vUp;\n"
      "  vUp.y = 2;\n"
      "  paj.SetFreedomAxes(vUp, vUp, vUp);\n"
      "  var CHovercraftJoint* phj = tstHovercraft();\n"
      "  phj.SetPropulsionForce(500);\n"
      "  phj.SetPropulsionVelocity(3);\n"
      "  phj.SetTorques(10, 20);\n"
      "  phj.SetSpringCoefficient(30000);\n"
      "  conInfo(phj.IsTouchingGround());\n"
      "  var CAngularMotionJoint* pamj = tstSpinner();\n"
      "  pamj.SetParams(vUp, 2, 30);\n"
      "  var CConeJoint* pcj = tstCone();\n"
      "  pcj.SetSwingLimits(0.3, 0.4);\n"
      "  pcj.SetTwistLimits(-0.2, 0.2);\n"
      "  pcj.SetMotor(5, 1);\n"
      "  pcj.SetStiffnessTorque(2);\n"
      "  var QuatVect qv;\n"
      "  qv.q.y = 0.6;\n"
      "  qv.q.w = 0.8;\n"
      "  pcj.SetDesiredPosition(qv);\n"
      "  var CBalanceJoint* pbj = tstBalance();\n"
      "  pbj.SetDesiredPosition(qv);\n"
      "  var CGenericMotorJoint* pgj = tstMotor();\n"
      "  pgj.SetForceY(80);\n"
      "  pgj.SetPosZ(0.5);\n"
      "  pgj.SetNoDesiredPositionX();\n"
      "  pgj.SetTorqueH(9);\n"
      "  pgj.SetAngVelP(-1);\n"
      "}\n");
  ASSERT_TRUE(so.so_bCompiled) << sccTestJoin(so.so_astrErrors);
  // The only output comes from conInfo: the hovercraft reports no ground, as nothing has been
  // simulated.
  EXPECT_EQ(so.so_strOutput, " 0 \n");
  // The third argument of SetTorques(1, 2, 3) belongs to pitch.
  EXPECT_EQ(m_aj.jo_jolPitchLimit.jol_fFmax, 3.0f);
  EXPECT_EQ(m_aj.jo_fRightAxisAccelForce, 20.0f);
  EXPECT_EQ(m_aj.jo_fUpAxisDeccelForce, 6.0f);
  EXPECT_EQ(m_aj.jo_fFrontAxisVel, 7.0f);
  EXPECT_EQ(m_aj.jo_jolPitchLimit.jol_fDesiredPosition, 0.5f);
  EXPECT_EQ(m_aj.jo_vRightAxis.y, 2.0f);  // stored as given
  EXPECT_EQ(m_hj.jo_fMaxPropulsionJetForce, 500.0f);
  // For the propulsion velocity the test reads the update mark and not the value 3.
  EXPECT_TRUE(m_hj.jo_bPropulsionVelUpdated);
  EXPECT_EQ(m_hj.jo_jolBankingLimit.jol_fFmax, 20.0f);
  EXPECT_EQ(m_hj.jo_fc, 30000.0f);
  EXPECT_EQ(m_amj.jo_fTorque, 30.0f);
  EXPECT_EQ(m_amj.jo_vRotAxis.y, 2.0f);
  EXPECT_EQ(m_cj.jo_fSwingY, 0.4f);
  EXPECT_EQ(m_cj.jo_jolTwistLimit.jol_fLoStop, -0.2f);
  EXPECT_EQ(m_cj.jo_fMotorForce, 5.0f);
  EXPECT_EQ(m_cj.jo_fStiffnessTorque, 2.0f);
  EXPECT_EQ(m_cj.jo_qDesiredDstInSrc.y, 0.6f);
  EXPECT_EQ(m_bj.jo_qDesiredDstInSrc.w, 0.8f);
  EXPECT_EQ(m_gj.jo_jolYAxisLimit.jol_fFmax, 80.0f);
  EXPECT_EQ(m_gj.jo_jolZAxisLimit.jol_fDesiredPosition, 0.5f);
  // SetNoDesiredPositionX leaves this huge negative number in the field, where SetPosZ(0.5) stores
  // its argument unchanged.
  EXPECT_EQ(m_gj.jo_jolXAxisLimit.jol_fDesiredPosition, -3e38f);
  EXPECT_EQ(m_gj.jo_jolHeadingLimit.jol_fFmax, 9.0f);
  EXPECT_EQ(m_gj.jo_jolPitchLimit.jol_fVelocity, -1.0f);
}

}  // namespace
}  // namespace phytest
