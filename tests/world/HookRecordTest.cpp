// The hook records through which the world reaches the subsystems above it: what a world does
// while an owner has left its entry empty, and that the owners fill their entries at load.
#include "WorldTestSupport.h"
#include "graphics/Graphics.h"
#include "tests/support/RecordingGfx.h"
#include "world/entities/LinkDisplay.h"
#include "world/entities/WorldDomains.h"
#include "world/simulation/AnimationClock.h"

namespace wldtest {
namespace {

class HookRecordTest : public CWorldTest {};

TEST_F(HookRecordTest, EveryDomainKindIsFilledWhenTheLibraryLoads) {
  for (INDEX i = 0; i < WDK_COUNT; i++) {
    SCOPED_TRACE(i);
    EXPECT_NE(wld_awdhDomains[i].wdh_pfnCreate, nullptr);
    EXPECT_NE(wld_awdhDomains[i].wdh_pfnDestroy, nullptr);
  }
  // The grids belong to the rendering and collision domains, the steps to the sync lists.
  EXPECT_NE(wld_awdhDomains[WDK_RENDERING].wdh_pfnResetGrids, nullptr);
  EXPECT_NE(wld_awdhDomains[WDK_COLLISION].wdh_pfnResetGrids, nullptr);
  for (WorldDomainKind ewdk : {WDK_SOUND, WDK_MOVIE, WDK_VIBRO}) {
    EXPECT_NE(wld_awdhDomains[ewdk].wdh_pfnStep, nullptr);
    EXPECT_NE(wld_awdhDomains[ewdk].wdh_pfnSuspend, nullptr);
  }
  EXPECT_NE(wld_ldhLinkDisplay.ldh_pfnDrawArrow, nullptr);
  EXPECT_NE(sim_pfnSetAnimationTime, nullptr);
}

TEST_F(HookRecordTest, AWorldWithoutTheOwnersHoldsNoSuchDomainsAndStepsNothing) {
  CWorldDomainHook awdhKept[WDK_COUNT];
  for (INDEX i = 0; i < WDK_COUNT; i++) {
    awdhKept[i] = wld_awdhDomains[i];
    wld_awdhDomains[i] = CWorldDomainHook();
  }
  CWorld* pwo = wldCreateWorld();
  EXPECT_EQ(pwo->wo_prdRendering, nullptr);
  EXPECT_EQ(pwo->wo_ppdPhysics, nullptr);
  EXPECT_EQ(pwo->wo_pcdCollision, nullptr);
  EXPECT_EQ(pwo->wo_pmdMacro, nullptr);
  EXPECT_EQ(pwo->wo_psslSoundList, nullptr);
  EXPECT_EQ(pwo->wo_pmslMovieList, nullptr);
  EXPECT_EQ(pwo->wo_pvslVibroList, nullptr);
  // The world's own parts are there all the same.
  EXPECT_NE(pwo->wo_psdScripting, nullptr);
  EXPECT_NE(pwo->wo_pelrLinks, nullptr);
  wldSetCurrent(pwo);
  wldUpdateSyncLists();
  wldSuspendSyncList();
  wldSetGridInfo(7, 512.0f);
  EXPECT_EQ(wldGetSoundSyncList(), nullptr);
  wldSetCurrent(m_pwo);
  wldDestroyWorld(pwo);
  for (INDEX i = 0; i < WDK_COUNT; i++) {
    wld_awdhDomains[i] = awdhKept[i];
  }
  // With the owners back, a new world has its domains again.
  CWorld* pwoAgain = wldCreateWorld();
  EXPECT_NE(pwoAgain->wo_prdRendering, nullptr);
  EXPECT_NE(pwoAgain->wo_pvslVibroList, nullptr);
  wldDestroyWorld(pwoAgain);
}

TEST_F(HookRecordTest, TheLinkDisplayWithoutGraphicsDrawsNothing) {
  rgfxReset();
  rgfxRegister("Bin/GfxSoftware.module");
  gfxLoadAPIModule(GFX_API_SWR);
  const CLinkDisplayHooks ldhKept = wld_ldhLinkDisplay;
  wld_ldhLinkDisplay = CLinkDisplayHooks();
  CEntityLinkRegistry elr;
  elr.AddLink(NewProperties("a"), NewProperties("b"));
  rgfxClearCalls();
  elr.RenderLinks();
  EXPECT_TRUE(rgfxCalls().empty());
  wld_ldhLinkDisplay = ldhKept;
  rgfxClearCalls();
  elr.RenderLinks();
  EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}).size(), 1u);
  gfxLoadAPIModule(GFX_API_NULL);
  rgfxUnregister("Bin/GfxSoftware.module");
  rgfxReset();
}

}  // namespace
}  // namespace wldtest
