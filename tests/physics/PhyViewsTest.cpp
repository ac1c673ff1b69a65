// The physics domain's debug views on the recording graphics back-end: each draws its lines
// and points, solid, one colour per line.
#include "PhysicsTestSupport.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "physics/FrameJoints.h"
#include "support/RecordingGfx.h"

namespace phytest {

namespace {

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
  pbo1->bo_vVelocity = Vector3f{1, 0, 0};
  CBallJoint* pjo = new CBallJoint;
  m_apjo.push_back(pjo);
  pjo->Initialize(nullptr, pbo1, pbo2, QuatVect{Quaternion4f::Identity(), Vector3f{0.5f, 0, 0}});
  struct Case {
    const char* strName;
    void (CPhysicsDomain::*pfn)();
  };
  for (const Case& c : {Case{"bodies", &CPhysicsDomain::RenderBodies}, Case{"joints", &CPhysicsDomain::RenderJoints},
                        Case{"contacts", &CPhysicsDomain::RenderContacts},
                        Case{"velocities", &CPhysicsDomain::RenderVelocities}}) {
    SCOPED_TRACE(c.strName);
    rgfxClearCalls();
    (m_ppd->*c.pfn)();
    EXPECT_FALSE(rgfxCallsOf("_gfxDisableDepthBuffer").empty());
    if (std::string(c.strName) != "contacts") {
      EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty());
    }
  }
  EXPECT_TRUE(m_ppd->pd_aContactRecords.empty());
  EXPECT_TRUE(m_ppd->pd_bActivateOnContact);
}

}  // namespace phytest
