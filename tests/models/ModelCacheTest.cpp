// The model instance cache: lending and the dummy entry, the limit and its clamp, ageing by
// frames, validity within one engine time, release on deletion and the service's stop.
#include "ModelTestSupport.h"
#include "graphics/Graphics.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "world/simulation/Simulation.h"

namespace mdltest {
namespace {

void DeclareCacheTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  mdDeclareModelInstanceCache();
  mdDeclareModelCacheSettings();
  mdDeclareModelSettings();
  mdModuleDeclareEnd();
}

class ModelCache : public CModelFixture {
 protected:
  void SetUp() override {
    CModelFixture::SetUp();
    DeclareCacheTypes();
    mc_iFrameBefore = gfx_iFrameNumber;
    gfx_iFrameNumber = 100;
    svcStartService(_svc_ModelCache.svc_idName);
  }
  void TearDown() override {
    svcStopService(_svc_ModelCache.svc_idName);
    gfx_iFrameNumber = mc_iFrameBefore;
    aniResetTime();
    CModelFixture::TearDown();
  }
  INDEX mc_iFrameBefore = 0;
};

TEST_F(ModelCache, AnInstanceKeepsItsEntryAndItIsValidOnlyWithinOneTime) {
  CModelInstance mi;
  CModelInstanceCache* pmic = mdlGetInstanceCache(&mi);
  EXPECT_EQ(mi.mi_pmicCache, pmic);
  EXPECT_EQ(pmic->mic_pmiOwner, &mi);
  EXPECT_EQ(mdlGetInstanceCache(&mi), pmic);
  EXPECT_EQ(mdlCountUsedInstanceCaches(), 1);
  EXPECT_FALSE(pmic->IsUpToDate());
  aniSetTime(Time::FromSeconds(1.0f));
  pmic->MarkUsed();
  EXPECT_TRUE(pmic->IsUpToDate());
  aniSetTime(Time::FromSeconds(1.5f));
  EXPECT_FALSE(pmic->IsUpToDate());
}

TEST_F(ModelCache, CachingOffOrALimitOfZeroLendsOnlyTheDummy) {
  CModelInstance mi;
  mdl_bCacheAnimations = FALSE;
  CModelInstanceCache* pmicDummy = mdlGetInstanceCache(&mi);
  EXPECT_EQ(mi.mi_pmicCache, nullptr);
  pmicDummy->MarkUsed();
  EXPECT_FALSE(pmicDummy->IsUpToDate());
  mdl_bCacheAnimations = TRUE;
  CModelInstance miOther;
  EXPECT_NE(mdlGetInstanceCache(&miOther), pmicDummy);
  // A limit of 0: the existing entry goes at the next frame's purge, and none is lent.
  mdl_ctMaxCachedModels = 0;
  gfx_iFrameNumber++;
  EXPECT_EQ(mdlGetInstanceCache(&mi), pmicDummy);
  EXPECT_EQ(miOther.mi_pmicCache, nullptr);
  EXPECT_EQ(mdlCountUsedInstanceCaches() + mdlCountFreeInstanceCaches(), 0);
}

TEST_F(ModelCache, TheLimitIsClampedAtTheNextFramesRequest) {
  CModelInstance mi;
  struct {
    INDEX iSet, iRead;
  } acases[] = {{5000, 2048}, {-3, 0}, {64, 64}};
  for (const auto& c : acases) {
    mdl_ctMaxCachedModels = c.iSet;
    gfx_iFrameNumber++;
    mdlGetInstanceCache(&mi);
    EXPECT_EQ(mdl_ctMaxCachedModels, c.iRead) << c.iSet;
  }
}

TEST_F(ModelCache, AnEntryIdleThreeFramesGoesBackAndTwoFramesStays) {
  // A request in every frame; the old one was last used at frame 100, the recent one at 101.
  CModelInstance miOld, miRecent, miNow;
  mdlGetInstanceCache(&miOld)->MarkUsed();
  gfx_iFrameNumber = 101;
  mdlGetInstanceCache(&miRecent)->MarkUsed();
  gfx_iFrameNumber = 102;
  mdlGetInstanceCache(&miNow)->MarkUsed();
  EXPECT_NE(miOld.mi_pmicCache, nullptr);
  gfx_iFrameNumber = 103;
  mdlGetInstanceCache(&miNow)->MarkUsed();
  EXPECT_EQ(miOld.mi_pmicCache, nullptr);
  EXPECT_NE(miRecent.mi_pmicCache, nullptr);
  EXPECT_EQ(mdlCountFreeInstanceCaches(), 1);
  // The next request lends the free entry again.
  EXPECT_NE(mdlGetInstanceCache(&miOld), nullptr);
  EXPECT_EQ(mdlCountFreeInstanceCaches(), 0);
  EXPECT_EQ(mdlCountUsedInstanceCaches(), 3);
}

TEST_F(ModelCache, DeletingAnInstanceGivesItsEntryBackAndCopiesHaveNone) {
  CModelInstance* pmi = new CModelInstance;
  CModelInstanceCache* pmic = mdlGetInstanceCache(pmi);
  CModelInstance miCopy(*pmi);
  EXPECT_EQ(miCopy.mi_pmicCache, nullptr);
  delete pmi;
  EXPECT_EQ(mdlCountFreeInstanceCaches(), 1);
  EXPECT_EQ(mdlCountUsedInstanceCaches(), 0);
  EXPECT_EQ(pmic->mic_pmiOwner, nullptr);
  EXPECT_EQ(pmic->mic_iLastAccess, -1);
}

TEST_F(ModelCache, StoppingTheServiceDetachesEntriesStillLentOut) {
  CModelInstance* pmi = new CModelInstance;
  mdlGetInstanceCache(pmi);
  svcStopService(_svc_ModelCache.svc_idName);
  EXPECT_EQ(pmi->mi_pmicCache, nullptr);
  delete pmi;  // nothing to give back: no crash under the sanitizer
  CModelInstance mi;
  gfx_iFrameNumber++;
  mdlGetInstanceCache(&mi);  // without the service: the dummy
  EXPECT_EQ(mi.mi_pmicCache, nullptr);
  svcStartService(_svc_ModelCache.svc_idName);
}

}  // namespace
}  // namespace mdltest
