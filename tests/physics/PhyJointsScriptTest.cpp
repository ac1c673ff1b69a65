// The hinge, slider, wheel, turret, linear motion and manipulator joints as a game script sets
// them: stops, motors, suspension, axes and bounds through the operations declared to the script
// language.
#include "JointsTestSupport.h"
#include "startup/NativeCall.h"
#include "tests/compiler/CompilerTestFixture.h"

namespace phytest {
namespace {

// Script functions take no arguments and know nothing of the fixture, so they reach its joints
// through these pointers. SetUp fills them for each test and TearDown clears them.
CHingeJoint* _phj = nullptr;
CSliderJoint* _psj = nullptr;
CWheelJoint* _pwj = nullptr;
CTurretJoint* _ptj = nullptr;
CLinearMotionJoint* _plj = nullptr;
CManipulatorJoint* _pmj = nullptr;
CHingeJoint* ScriptHinge() { return _phj; }
CSliderJoint* ScriptSlider() { return _psj; }
CWheelJoint* ScriptWheel() { return _pwj; }
CTurretJoint* ScriptTurret() { return _ptj; }
CLinearMotionJoint* ScriptLinear() { return _plj; }
CManipulatorJoint* ScriptManipulator() { return _pmj; }

// Declared once per process, while the fixture and its joints are new for each test; hence the
// functions look the joint up at call time.
void DeclareScriptHandles() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  mdModuleDeclareBeg("PhyJointsScriptTest");
  // The return type is given as text, and it decides which operations a script may call on the
  // result, so it must name the same class as the C++ function returns.
  mdDeclareFunction("tstHinge", "CHingeJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptHinge>());
  mdDeclareFunction("tstSlider", "CSliderJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptSlider>());
  mdDeclareFunction("tstWheel", "CWheelJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptWheel>());
  mdDeclareFunction("tstTurret", "CTurretJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptTurret>());
  mdDeclareFunction("tstLinear", "CLinearMotionJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptLinear>());
  mdDeclareFunction("tstManipulator", "CManipulatorJoint*", {}, 0, 0, "",
                    vmNativeStubAddress<&ScriptManipulator>());
  mdModuleDeclareEnd();
}

class PhyJointsScriptTest : public CCompilerTest {
 protected:
  // Joint kinds are declared before the handles, whose return types name them.
  void SetUp() override {
    DeclareJointKindsForTests();
    DeclareScriptHandles();
    CCompilerTest::SetUp();
    m_pwo = wldCreateWorld();
    wldSetCurrent(m_pwo);
    m_pbo = NewBody<CDynamicBody>();
    m_pbo->Initialize();
    _phj = &m_hj;
    _psj = &m_sj;
    _pwj = &m_wj;
    _ptj = &m_tj;
    _plj = &m_lj;
    _pmj = &m_mj;
    // All six joints share one body and have no destination. That is enough here, because the test
    // only reads members back and never steps the world.
    for (CJoint* pjo : std::initializer_list<CJoint*>{&m_hj, &m_sj, &m_wj, &m_tj, &m_lj, &m_mj}) {
      pjo->Initialize(nullptr, m_pbo, nullptr, QuatVect::Identity());
    }
  }
  void TearDown() override {
    // The joints are members and outlive TearDown, so they are unlinked from the body by hand
    // before it is deleted.
    for (CJoint* pjo : std::initializer_list<CJoint*>{&m_hj, &m_sj, &m_wj, &m_tj, &m_lj, &m_mj})
      pjo->Unlink();
    _phj = nullptr;
    _psj = nullptr;
    _pwj = nullptr;
    _ptj = nullptr;
    _plj = nullptr;
    _pmj = nullptr;
    DeleteBody(m_pbo);
    // The world is taken out of use before it is destroyed, so the current world is never a dead
    // one.
    wldSetCurrent(nullptr);
    wldDestroyWorld(m_pwo);
    CCompilerTest::TearDown();
  }
  CWorld* m_pwo = nullptr;
  CDynamicBody* m_pbo = nullptr;
  CHingeJoint m_hj;
  CSliderJoint m_sj;
  CWheelJoint m_wj;
  CTurretJoint m_tj;
  CLinearMotionJoint m_lj;
  CManipulatorJoint m_mj;
};

TEST_F(PhyJointsScriptTest, ScriptSetsStopsMotorsSuspensionAxesAndBounds) {
  const CScriptOutcome so = CompileAndRun(
      "function void Main() {\n"
      "  var CHingeJoint* phj = tstHinge();\n"
      "  phj.SetLimits(-30, 45);\n"
      "  var CSliderJoint* psj = tstSlider();\n"
      "  psj.SetLimits(-0.5, 2);\n"
      "  psj.jo_jolAxisLimit.SetForce(25);\n"
      "  psj.jo_jolAxisLimit.SetLinVelocity(-1);\n"
      "  phj.jo_jolAxisLimit.SetDesiredAngPosition(0.5);\n"
      "  var CWheelJoint* pwj = tstWheel();\n"
      "  pwj.SetSteeringLimits(-30, 30);\n"
      "  pwj.SetDrivingLimits(-90, 90);\n"
      "  pwj.SetForces(100, 200);\n"
      "  pwj.SetVelocities(1, 4);\n"
      "  pwj.SetSuspension(8000, 900);\n"
      "  var CTurretJoint* ptj = tstTurret();\n"
      "  ptj.SetForces(300, 400);\n"
      "  ptj.SetVelocities(0.5, -0.5);\n"
      "  var CLinearMotionJoint* plj = tstLinear();\n"
      "  var Vector3f vDir;\n"
      "  vDir.z = 1;\n"
      "  var Vector3f vSide;\n"
      "  vSide.x = 1;\n"
      "  plj.SetFreedomAxes(vDir, vSide, TRUE);\n"
      "  plj.SetBreakForce(50);\n"
      "  plj.SetAccelForce(70);\n"
      "  plj.SetVelocity(3);\n"
      "  var CManipulatorJoint* pmj = tstManipulator();\n"
      "  pmj.SetMaxLinVel(2.5);\n"
      "  conInfo(plj.GetBreakForce());\n"
      "}\n");
  // Without a compiled script the checks below would only report untouched defaults, so the test
  // stops here and shows the compiler's messages.
  ASSERT_TRUE(so.so_bCompiled) << sccTestJoin(so.so_astrErrors);
  // Through the script, too, GetBreakForce must reach the joint's own 50 and not the -1 of its
  // base.
  EXPECT_EQ(so.so_strOutput, " 50 \n");
  EXPECT_NEAR(m_hj.jo_jolAxisLimit.jol_fHiStop, 45.0f * JT_DEG, 1e-6f);
  // A slider's stops are lengths and are stored as given, unlike the hinge's 45 degrees, which
  // become about 0.785.
  EXPECT_EQ(m_sj.jo_jolAxisLimit.jol_fHiStop, 2.0f);
  // The limits' own operations reach the joint's limit in place.
  EXPECT_EQ(m_sj.jo_jolAxisLimit.jol_fFmax, 25.0f);
  EXPECT_EQ(m_sj.jo_jolAxisLimit.jol_fVelocity, -1.0f);
  // The limit's own operation takes the angle as stored, so 0.5 stays 0.5, with no conversion from
  // degrees.
  EXPECT_EQ(m_hj.jo_jolAxisLimit.jol_fDesiredPosition, 0.5f);
  // -30 degrees is -30 * pi / 180 = -0.5235988; in the same way the driving limit of 90 becomes
  // 1.5707964.
  EXPECT_NEAR(m_wj.jo_jolSteerLimit.jol_fLoStop, -0.5235988f, 1e-6f);
  EXPECT_NEAR(m_wj.jo_jolDriveLimit.jol_fHiStop, 1.5707964f, 1e-6f);
  EXPECT_EQ(m_wj.jo_jolDriveLimit.jol_fFmax, 200.0f);
  EXPECT_EQ(m_wj.jo_jolDriveLimit.jol_fVelocity, 4.0f);
  EXPECT_EQ(m_wj.jo_fc, 8000.0f);
  EXPECT_EQ(m_wj.jo_fk, 900.0f);
  // The second argument of each turret setter belongs to axis 1: 400 from SetForces and -0.5 from
  // SetVelocities.
  EXPECT_EQ(m_tj.jo_jolAxisLimit[1].jol_fFmax, 400.0f);
  EXPECT_EQ(m_tj.jo_jolAxisLimit[1].jol_fVelocity, -0.5f);
  // The TRUE passed from the script arrives as the third row, for the up axis.
  EXPECT_EQ(m_lj.jo_im, 3);
  EXPECT_EQ(m_lj.jo_vUpAxis.y, 1.0f);  // z × x
  EXPECT_EQ(m_lj.jo_fBreakForce, 50.0f);
  EXPECT_EQ(m_lj.CJoint::jo_fBreakForce, -1.0f);  // the base's threshold untouched
  EXPECT_EQ(m_lj.jo_fAccelForce, 70.0f);
  EXPECT_EQ(m_lj.jo_fVelocity, 3.0f);
  EXPECT_EQ(m_mj.jo_fMaxLinVel, 2.5f);
}

}  // namespace
}  // namespace phytest
