// The physics domain's debug views on the recording graphics back-end: each draws its lines
// and points, solid, one colour per line.
#include "PhysicsTestSupport.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "physics/FrameJoints.h"
#include "support/RecordingGfx.h"

namespace phytest {

namespace {

// The fixture registers a recording module under the path below and starts a 640×480 display mode,
// so drawing can be checked without looking at pixels. The test then calls the four debug views in
// turn and looks up the recorded calls by name.
constexpr const char* PHY_RECORDER_MODULE = "Bin/GfxSoftware.module";

class PhyViews : public CPhysicsTest {
 protected:
  void SetUp() override {
    CPhysicsTest::SetUp();
    rgfxReset();
    rgfxRegister(PHY_RECORDER_MODULE);
    gfxLoadAPIModule(GFX_API_NULL);
    gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
    _gfxCurrentDrawPort(_gfx_pwcCommon->cv_pdpDrawPort);
    rgfxClearCalls();
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the draw port is deselected while its display
    // mode still exists, and the base fixture goes last.
    _gfxCurrentDrawPort(nullptr);
    gfxStopDisplayMode();
    rgfxUnregister(PHY_RECORDER_MODULE);
    rgfxReset();
    CPhysicsTest::TearDown();
  }
};

}  // namespace

TEST_F(PhyViews, EachViewDrawsWithoutTheDepthBuffer) {
  CBody* pbo1 = Body();
  CBody* pbo2 = Body();
  pbo2->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{1, 0, 0}});
  // Gives the velocities view a non-zero vector to show; the other body's velocity is not set
  // here.
  pbo1->bo_vVelocity = Vector3f{1, 0, 0};
  CBallJoint* pjo = new CBallJoint;
  m_apjo.push_back(pjo);
  pjo->Initialize(nullptr, pbo1, pbo2, QuatVect{Quaternion4f::Identity(), Vector3f{0.5f, 0, 0}});
  const char* astrViews[] = {"bodies", "joints", "contacts", "velocities"};
  for (INDEX i = 0; i < 4; i++) {
    SCOPED_TRACE(astrViews[i]);
    // Without this, a call recorded for an earlier view would satisfy the checks for a later one.
    rgfxClearCalls();
    switch (i) {
      case 0: m_ppd->RenderBodies(); break;
      case 1: m_ppd->RenderJoints(); break;
      case 2: m_ppd->RenderContacts(); break;
      default: m_ppd->RenderVelocities(); break;
    }
    EXPECT_FALSE(rgfxCallsOf("_gfxDisableDepthBuffer").empty());
    // No step runs in this test and the contact records are empty, so the contacts view need not
    // draw vertices.
    if (i != 2) {
      EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty());
    }
  }
  EXPECT_TRUE(m_ppd->pd_aContactRecords.empty());
  EXPECT_TRUE(m_ppd->pd_bActivateOnContact);
}

}  // namespace phytest
