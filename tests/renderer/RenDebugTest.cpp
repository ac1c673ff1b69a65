// The debug-drawing pass: nothing without a flag, the views in their fixed order whatever order
// the flags were set in, the hook entries that collision, physics and networking fill, and the
// frozen view's frustum drawn from the saved matrices while the camera moves.
#include <gtest/gtest.h>

#include <cstring>

#include "RenFrameTestSupport.h"

namespace rentest {
namespace {

std::vector<std::string>* _pastrViews = nullptr;
template <int N>
void LogWorldView(CWorld*) {
  static const char* const astrNames[] = {"grid",   "prims",    "meshes",    "bodies",
                                          "joints", "contacts", "velocities"};
  _pastrViews->push_back(astrNames[N]);
}
void LogNetwork() { _pastrViews->push_back("network"); }

class RenDebugTest : public CRenFrameTest {
 protected:
  void SetUp() override {
    CRenFrameTest::SetUp();
    m_dvhSaved = ren_dvhDebugViews;
    _pastrViews = &m_astrViews;
  }
  void TearDown() override {
    ren_dvhDebugViews = m_dvhSaved;
    _pastrViews = nullptr;
    CRenFrameTest::TearDown();
  }
  void InstallRecorders() {
    ren_dvhDebugViews.dvh_pfnRenderCollisionGrid = &LogWorldView<0>;
    ren_dvhDebugViews.dvh_pfnRenderPrimitiveHulls = &LogWorldView<1>;
    ren_dvhDebugViews.dvh_pfnRenderModelHullTrees = &LogWorldView<2>;
    ren_dvhDebugViews.dvh_pfnRenderBodies = &LogWorldView<3>;
    ren_dvhDebugViews.dvh_pfnRenderJoints = &LogWorldView<4>;
    ren_dvhDebugViews.dvh_pfnRenderContacts = &LogWorldView<5>;
    ren_dvhDebugViews.dvh_pfnRenderVelocities = &LogWorldView<6>;
    ren_dvhDebugViews.dvh_pfnRenderNetworkInfo = &LogNetwork;
  }
  CRenDebugViewHooks m_dvhSaved;
  std::vector<std::string> m_astrViews;
};

TEST_F(RenDebugTest, CollisionPhysicsAndNetworkingFillTheirEntries) {
  const CRenDebugViewHooks& dvh = ren_dvhDebugViews;
  EXPECT_NE(dvh.dvh_pfnRenderCollisionGrid, nullptr);
  EXPECT_NE(dvh.dvh_pfnRenderPrimitiveHulls, nullptr);
  EXPECT_NE(dvh.dvh_pfnRenderModelHullTrees, nullptr);
  EXPECT_NE(dvh.dvh_pfnRenderBodies, nullptr);
  EXPECT_NE(dvh.dvh_pfnRenderJoints, nullptr);
  EXPECT_NE(dvh.dvh_pfnRenderContacts, nullptr);
  EXPECT_NE(dvh.dvh_pfnRenderVelocities, nullptr);
  EXPECT_NE(dvh.dvh_pfnRenderNetworkInfo, nullptr);
  // The real collision grid view draws through the pass of a frame.
  ren_rs.rs_ulFlags |= RSF_COLLISIONGRID;
  renRender();
  EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty());
}

TEST_F(RenDebugTest, WithoutFlagsThePassDrawsNothing) {
  InstallRecorders();
  ren_rs.rs_ulFlags = RSF_DEFAULT;
  renRenderDebugViews(nullptr);
  EXPECT_TRUE(m_astrViews.empty());
  EXPECT_TRUE(rgfxCalls().empty());
}

TEST_F(RenDebugTest, ViewsRunInTheirFixedOrder) {
  InstallRecorders();
  struct Case {
    std::vector<ULONG> aulFlags;  // in the order they are set
    std::vector<std::string> astrViews;
  };
  const Case acase[] = {
      {{RSF_BODIES, RSF_COLLISIONGRID}, {"grid", "bodies"}},
      {{RSF_COLLISIONGRID, RSF_BODIES}, {"grid", "bodies"}},
      {{RSF_NETWORK, RSF_VELOCITIES, RSF_CONTACTS, RSF_JOINTS, RSF_BODIES, RSF_COLLISIONMESH,
        RSF_COLLISIONPRIM, RSF_COLLISIONGRID},
       {"grid", "prims", "meshes", "bodies", "joints", "contacts", "velocities", "network"}},
      {{RSF_NETWORK}, {"network"}},
  };
  for (const Case& c : acase) {
    m_astrViews.clear();
    ren_rs.rs_ulFlags = RSF_DEFAULT;
    for (ULONG ul : c.aulFlags) ren_rs.rs_ulFlags |= ul;
    renRenderDebugViews(nullptr);
    EXPECT_EQ(m_astrViews, c.astrViews);
  }
}

// The two ends of every line drawn, from the vertex arrays bound at each draw.
std::vector<std::vector<Vector3f>> LinesDrawn() {
  std::vector<std::vector<Vector3f>> aav;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
    if (gc.gc_aaubData.empty()) continue;
    const std::vector<UBYTE>& aub = gc.gc_aaubData[0];
    std::vector<Vector3f> av(aub.size() / sizeof(Vector3f));
    if (!av.empty()) std::memcpy(static_cast<void*>(av.data()), aub.data(), av.size() * sizeof(Vector3f));
    aav.push_back(av);
  }
  return aav;
}

TEST_F(RenDebugTest, AFrozenViewsFrustumIsDrawnFromTheSavedMatricesWhileTheCameraMoves) {
  InstallRecorders();
  ren_rs.rs_ulFlags = RSF_DEFAULT;
  ren_bFreezeVisibility = 1;
  renRender();
  ASSERT_EQ(ren_bFreezeVisibility, 2);
  std::vector<std::vector<Vector3f>> aavFirst;
  for (INDEX iFrame = 0; iFrame < 2; iFrame++) {
    _gfx_mCurrentView = Matrix34f::Make(Matrix33f::Identity(), Vector3f{FLOAT(iFrame) * 5.0f, 0.0f, 3.0f});
    rgfxClearCalls();
    renRender();
    const std::vector<std::vector<Vector3f>> aav = LinesDrawn();
    ASSERT_EQ(aav.size(), 12u);
    if (iFrame == 0) {
      aavFirst = aav;
      // The frozen view was the identity with near 1 and far 1000 at 90°: the near face's
      // corners at (±1, ±0.75, -1), the far face's at (±1000, ±750, -1000).
      FLOAT fMaxZ = -3e38f, fMinZ = 3e38f, fMaxX = 0;
      for (const auto& av : aav) {
        for (const Vector3f& v : av) {
          fMaxZ = std::max(fMaxZ, v.z);
          fMinZ = std::min(fMinZ, v.z);
          fMaxX = std::max(fMaxX, v.x);
        }
      }
      EXPECT_NEAR(fMaxZ, -1.0f, 1e-2f);
      EXPECT_NEAR(fMinZ, -1000.0f, 1.0f);
      EXPECT_NEAR(fMaxX, 1000.0f, 1.0f);
    } else {
      for (size_t i = 0; i < aav.size(); i++) {
        ASSERT_EQ(aav[i].size(), aavFirst[i].size());
        for (size_t j = 0; j < aav[i].size(); j++) {
          EXPECT_EQ(aav[i][j].x, aavFirst[i][j].x);
          EXPECT_EQ(aav[i][j].z, aavFirst[i][j].z);
        }
      }
    }
  }
  ren_bFreezeVisibility = 0;
  rgfxClearCalls();
  renRender();
  EXPECT_TRUE(LinesDrawn().empty());
}

}  // namespace
}  // namespace rentest
