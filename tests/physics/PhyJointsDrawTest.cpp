// The joint templates' gizmos and the slider's and wheel's debug drawing on the recording
// graphics back-end: each draws, with the depth and blending states its figure asks for.
#include "JointsTestSupport.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "support/RecordingGfx.h"

namespace phytest {
namespace {

constexpr const char* PHY_RECORDER_MODULE = "Bin/GfxSoftware.module";

class PhyJointsDraw : public CJointsTest {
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

TEST_F(PhyJointsDraw, GizmosDrawTranslucentOrSolidAsTheirFiguresAsk) {
  CHingeJointTemplate jtHinge;
  CSliderJointTemplate jtSlider;
  CWheelJointTemplate jtWheel;
  CTurretJointTemplate jtTurret;
  CLinearMotionJointTemplate jtLinear;
  CManipulatorJointTemplate jtManipulator;
  struct CCase {
    CJointTemplate* pjt;
    BOOL bTranslucent;  // depth off and blending; otherwise depth on and no blending
  };
  const CCase acs[] = {{&jtHinge, TRUE},  {&jtSlider, FALSE}, {&jtWheel, TRUE},
                       {&jtTurret, TRUE}, {&jtLinear, FALSE}, {&jtManipulator, FALSE}};
  const QuatVect qv = At({1, 2, 3}, Turn(Vector3f{0, 1, 0}, 0.3f));
  for (INDEX i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    rgfxClearCalls();
    acs[i].pjt->RenderJoint(qv, 0xFF00FFFF);
    EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty());
    if (acs[i].bTranslucent) {
      EXPECT_FALSE(rgfxCallsOf("_gfxDisableDepthBuffer").empty());
      EXPECT_FALSE(rgfxCallsOf("_gfxEnableBlend").empty());
    } else {
      EXPECT_FALSE(rgfxCallsOf("_gfxEnableDepthBuffer").empty());
      EXPECT_FALSE(rgfxCallsOf("_gfxDisableBlend").empty());
    }
  }
  // A slider whose stops are inverted draws no stop faces, and nothing breaks.
  jtSlider.jt_fLoLimit = 1.0f;
  jtSlider.jt_fHiLimit = -1.0f;
  rgfxClearCalls();
  jtSlider.RenderJoint(qv, 0xFF00FFFF);
  EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty());
}

TEST_F(PhyJointsDraw, RunTimeJointsDrawTheirRangeAndAxes) {
  CBody* pboS = BodyAt(At({0, 0, 0}));
  CBody* pboD = BodyAt(At({0, 1, 0}));
  CSliderJoint* psj = Make<CSliderJoint>(pboS, pboD);
  CWheelJoint* pwj = Make<CWheelJoint>(pboS, pboD);
  CClusterData cd;
  Data(cd, {pboS, pboD}, 10);
  pwj->GetJik(cd);
  rgfxClearCalls();
  psj->RenderJoint();
  EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty());
  EXPECT_FALSE(rgfxCallsOf("_gfxEnableDepthBuffer").empty());
  rgfxClearCalls();
  pwj->RenderJoint();
  EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty());
  // The kinds without a drawing of their own draw nothing.
  rgfxClearCalls();
  Make<CHingeJoint>(pboS, pboD)->RenderJoint();
  Make<CTurretJoint>(pboS, pboD)->RenderJoint();
  EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
}

}  // namespace
}  // namespace phytest
