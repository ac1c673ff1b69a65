// Baking a whole world: every renderable once, highest bake priority first, and the shadow
// buffers of directional lights filled by their bakers on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/lighting/LightBake.h"
#include "renderer/lighting/ShadowBuffer.h"
#include "tests/renderer/RendererTestSupport.h"

namespace {

using namespace DrovaneEngine;

// A box that records the order it was baked in.
class CBakeRecorder : public rentest::CTstBoxRenderable {
 public:
  INDEX br_iPriority = 0;
  std::string br_strName;
  // Shared by the boxes and owned by the test. It must be set before the bake, as Bake uses it
  // without a null check.
  std::vector<std::string>* br_pastrOrder = nullptr;
  INDEX GetBakePriority() const override { return br_iPriority; }
  // Also checks that the bake makes each box the current renderable while its turn lasts.
  void Bake() override {
    EXPECT_EQ(renGetCurrentRenderable(), this);
    br_pastrOrder->push_back(br_strName);
  }
};

class RenLightBakeWorld : public rentest::CRendererTest {};

TEST_F(RenLightBakeWorld, EveryRenderableOnceHighestPriorityFirst) {
  std::vector<std::string> astrOrder;
  std::vector<CBakeRecorder*> apbr;
  const struct {
    const char* strName;
    INDEX iPriority;
  } aItems[] = {{"low", -5}, {"high", 10}, {"middle a", 0}, {"middle b", 0}, {"highest", 20}};
  // The boxes are created out of priority order, 3 units apart along x. The two with priority 0
  // must keep their order of creation.
  for (const auto& it : aItems) {
    CBakeRecorder* pbr = NewBox<CBakeRecorder>(rentest::At(FLOAT(apbr.size()) * 3.0f, 0, 0));
    pbr->br_strName = it.strName;
    pbr->br_iPriority = it.iPriority;
    pbr->br_pastrOrder = &astrOrder;
    apbr.push_back(pbr);
  }
  // Starts from no current renderable, so the check after the bake shows that the last box baked
  // is not left behind as current.
  renSetCurrentRenderable(nullptr);
  EXPECT_EQ(renBakeWorld(), 5);
  EXPECT_EQ(astrOrder, (std::vector<std::string>{"highest", "high", "middle a", "middle b", "low"}));
  EXPECT_EQ(renGetCurrentRenderable(), nullptr);
  for (CBakeRecorder* pbr : apbr) delete pbr;
  // No world, nothing to bake.
  wldSetCurrent(nullptr);
  EXPECT_EQ(renBakeWorld(), 0);
  // Gives the fixture its world back.
  wldSetCurrent(m_pwo);
}

TEST_F(RenLightBakeWorld, DirectionalLightsShadowBufferIsBakedWithTheWorld) {
  mdDeclareShadowBuffer();
  CDirectionalLightSource* pdl = new CDirectionalLightSource;
  pdl->ls_boxInfluence = Box3f{-4, -4, -20, 4, 4, 0};
  pdl->ls_psbDepth = Ptr<CShadowBuffer>(new CShadowBuffer);
  // Only the width is set, yet 64 * 64 entries are expected below: the buffer is square.
  pdl->ls_psbDepth->sb_pixWidth = 64;
  pdl->Initialize();
  CShadowBufferBaker* psbb = new CShadowBufferBaker;
  psbb->SetParent(pdl);
  psbb->Initialize();
  // The baker, a child of the light, is what fills the buffer during this call.
  EXPECT_GE(renBakeWorld(), 1);
  EXPECT_EQ(pdl->ls_psbDepth->sb_auwContent.Count(), 64 * 64);
  // Detaches the baker first, so that light and baker can be deleted one by one.
  psbb->SetParent(nullptr);
  delete psbb;
  delete pdl;
}

}  // namespace
