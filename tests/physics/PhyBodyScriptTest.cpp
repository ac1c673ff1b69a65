// Bodies and joints as a game script uses them: a script pushes a body of the current world
// and sets a joint's values through the operations declared to the script language.
#include "PhysicsTestSupport.h"
#include "startup/NativeCall.h"
#include "tests/compiler/CompilerTestFixture.h"

namespace phytest {
namespace {

// The script functions take no arguments, so the objects reach them through these globals, which
// hold the fixture's body and joint only while a test runs.
CBody* _pboScripted = nullptr;
CJoint* _pjoScripted = nullptr;
CBody* ScriptedBody() { return _pboScripted; }
CJoint* ScriptedJoint() { return _pjoScripted; }

void DeclareScriptHandles() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  mdModuleDeclareBeg("PhyBodyScriptTest");
  // The script calls the function by the name given here, and the stub is generated from the C++
  // function passed as template argument.
  mdDeclareFunction("tstScriptedBody", "CBody*", {}, 0, 0, "", vmNativeStubAddress<&ScriptedBody>());
  mdDeclareFunction("tstScriptedJoint", "CJoint*", {}, 0, 0, "", vmNativeStubAddress<&ScriptedJoint>());
  mdModuleDeclareEnd();
}

class PhyBodyScriptTest : public CCompilerTest {
 protected:
  // The declarations come before the compiler fixture's set-up, and the world is made current
  // before the body is initialized, because a body joins the current world's domain.
  void SetUp() override {
    DeclarePhysicsForTests();
    DeclareScriptHandles();
    CCompilerTest::SetUp();
    m_pwo = wldCreateWorld();
    wldSetCurrent(m_pwo);
    m_pbo = NewBody<CDynamicBody>();
    m_pbo->Initialize();
    m_pbo->Deactivate();
    // A body wakes once per step; with this mark left set, the script's AddForce could not wake it
    // again.
    m_pbo->as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED);
    m_jo.Initialize(nullptr, m_pbo, nullptr, QuatVect::Identity());
    // Setting up the joint can wake its body, so the body is put to sleep a second time.
    m_pbo->Deactivate();
    m_pbo->as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED);
    _pboScripted = m_pbo;
    _pjoScripted = &m_jo;
  }
  void TearDown() override {
    _pboScripted = nullptr;
    _pjoScripted = nullptr;
    // The joint is a member and outlives the body, so it is unlinked first; the body then goes
    // before its world.
    m_jo.Unlink();
    DeleteBody(m_pbo);
    wldSetCurrent(nullptr);
    wldDestroyWorld(m_pwo);
    CCompilerTest::TearDown();
  }
  CWorld* m_pwo = nullptr;
  CDynamicBody* m_pbo = nullptr;
  CTstJoint m_jo;
};

TEST_F(PhyBodyScriptTest, ScriptPushesABodyAndSetsAJoint) {
  const CScriptOutcome so = CompileAndRun(
      "function void Main() {\n"
      "  var CBody* pbo = tstScriptedBody();\n"
      "  var Vector3f v;\n"
      "  v.y = 50;\n"
      "  pbo.AddForce(v);\n"
      "  pbo.AddForce(v);\n"
      "  var Vector3f vForce = pbo.GetForce();\n"
      "  conInfo(vForce.y, pbo.IsActive(), pbo.GetMass(), pbo.IsDynamic());\n"
      "  pbo.SetGravityOff();\n"
      "  var CJoint* pjo = tstScriptedJoint();\n"
      "  pjo.SetBreakForce(75);\n"
      "  pjo.SetEnabled(FALSE);\n"
      "  conInfo(pjo.GetBreakForce(), pjo.IsEnabled());\n"
      "}\n");
  ASSERT_TRUE(so.so_bCompiled) << sccTestJoin(so.so_astrErrors);
  // The two pushes of 50 add up to 100, the first 1 shows that the push woke the sleeping body,
  // and the mass is the default 1.
  EXPECT_EQ(so.so_strOutput, " 100  1  1  1 \n 75  0 \n");
  // The same values are read back in C++, which shows that the script worked on these very objects
  // and not on copies.
  EXPECT_EQ(m_pbo->bo_vForce.y, 100.0f);
  EXPECT_TRUE(m_pbo->IsActive());
  EXPECT_FALSE(m_pbo->IsAffectedByGravity());
  EXPECT_EQ(m_jo.GetBreakForce(), 75.0f);
  EXPECT_FALSE(m_jo.IsEnabled());
}

}  // namespace
}  // namespace phytest
