// The cone, generic motor and hovercraft templates' gizmos and the hovercraft's debug drawing on
// the recording graphics back-end: each draws, with the depth and blending states its figure
// asks for.
#include <iterator>

#include "JointsTestSupport.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "support/RecordingGfx.h"

namespace phytest {
namespace {

constexpr const char* PHY_RECORDER_MODULE = "Bin/GfxSoftware.module";

class PhyServoJointsDraw : public CJointsTest {
 protected:
  void SetUp() override {
    CJointsTest::SetUp();
    rgfxReset();
    rgfxRegister(PHY_RECORDER_MODULE);
    gfxLoadAPIModule(GFX_API_NULL);
    gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
    _gfxCurrentDrawPort(_gfx_pwcCommon->cv_pdpDrawPort);
    rgfxClearCalls();
  }
  void TearDown() override {
    _gfxCurrentDrawPort(nullptr);
    gfxStopDisplayMode();
    rgfxUnregister(PHY_RECORDER_MODULE);
    rgfxReset();
    CJointsTest::TearDown();
  }
};

TEST_F(PhyServoJointsDraw, GizmosDrawWithTheirDepthAndBlending) {
  CConeJointTemplate jtCone;
  CConeJointTemplate jtConeFlat;  // no cone and an inverted twist range: still draws, nothing breaks
  jtConeFlat.jt_fSwingX = jtConeFlat.jt_fSwingY = 0.0f;
  jtConeFlat.jt_fTwistLimit_Lo = 10.0f;
  jtConeFlat.jt_fTwistLimit_Hi = -10.0f;
  CGenericMotorJointTemplate jtMotor;
  CHovercraftJointTemplate jtHovercraft;
  struct CCase {
    CJointTemplate* pjt;
    BOOL bDepth;  // depth test on (and no blending); otherwise off
  };
  const CCase acs[] = {{&jtCone, FALSE}, {&jtConeFlat, FALSE}, {&jtMotor, TRUE}, {&jtHovercraft, FALSE}};
  const QuatVect qv = At({1, 2, 3}, Turn(Vector3f{0, 1, 0}, 0.3f));
  for (INDEX i = 0; i < INDEX(std::size(acs)); i++) {
    const CCase& c = acs[i];
    SCOPED_TRACE(i);
    rgfxClearCalls();
    c.pjt->RenderJoint(qv, 0xFF00FFFF);
    EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty());
    if (c.bDepth) {
      EXPECT_FALSE(rgfxCallsOf("_gfxEnableDepthBuffer").empty());
      EXPECT_FALSE(rgfxCallsOf("_gfxDisableBlend").empty());
    } else {
      EXPECT_FALSE(rgfxCallsOf("_gfxDisableDepthBuffer").empty());
    }
  }
}

TEST_F(PhyServoJointsDraw, OnlyTheHovercraftDrawsAtRunTime) {
  CBody* pbo = BodyAt(At({0, 3, 0}));
  CHovercraftJoint* phj = Make<CHovercraftJoint>(pbo, nullptr);
  CClusterData cd;
  Data(cd, {pbo}, 10);
  phj->GetJik(cd);
  rgfxClearCalls();
  phj->RenderJoint();
  EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty());
  rgfxClearCalls();
  Make<CConeJoint>(pbo, nullptr)->RenderJoint();
  Make<CGenericMotorJoint>(pbo, nullptr)->RenderJoint();
  Make<CAircraftJoint>(pbo, nullptr)->RenderJoint();
  EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
}

}  // namespace
}  // namespace phytest
