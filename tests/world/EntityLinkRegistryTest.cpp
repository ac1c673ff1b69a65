// The entity link registry: order, duplicates, slot reuse, growth and the link display.
#include "WorldTestSupport.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "tests/support/RecordingGfx.h"

namespace wldtest {
namespace {

// Drives a CEntityLinkRegistry directly with made-up pointers, so most of the tests need no world,
// and reads results back through two helpers that copy the registry's containers into vectors that
// compare in one assertion. The made-up addresses are 16 bytes apart and serve only as keys; code
// that follows them would crash, which is why the drawing test creates real properties in a world
// fixture. Several tests also look into the link array and the two hash tables, so slot order and
// growth are fixed here along with the query results.
CEntityProperties* Fake(INDEX i) { return reinterpret_cast<CEntityProperties*>(uintptr_t(0x1000 + 16 * i)); }

std::vector<CEntityProperties*> Targets(CEntityLinkRegistry& elr, CEntityProperties* pep) {
  CDynamicContainer<CEntityProperties> cep;
  elr.GetTargets(pep, cep);
  std::vector<CEntityProperties*> apep;
  for (INDEX i = 0; i < cep.Count(); i++) apep.push_back(cep.Pointer(i));
  return apep;
}
std::vector<CEntityProperties*> Targeters(CEntityLinkRegistry& elr, CEntityProperties* pep) {
  CDynamicContainer<CEntityProperties> cep;
  elr.GetTargeters(pep, cep);
  std::vector<CEntityProperties*> apep;
  for (INDEX i = 0; i < cep.Count(); i++) apep.push_back(cep.Pointer(i));
  return apep;
}

TEST(EntityLinkRegistryTest, LinksComeNewestFirstInBothDirections) {
  CEntityLinkRegistry elr;
  CEntityProperties* pepA = Fake(1);
  CEntityProperties* pepB = Fake(2);
  CEntityProperties* pepC = Fake(3);
  elr.AddLink(pepA, pepB);
  elr.AddLink(pepA, pepC);
  elr.AddLink(pepA, pepA);  // ignored
  EXPECT_EQ(Targets(elr, pepA), (std::vector<CEntityProperties*>{pepC, pepB}));
  EXPECT_EQ(Targeters(elr, pepB), (std::vector<CEntityProperties*>{pepA}));
  EXPECT_TRUE(Targeters(elr, pepA).empty());
  // pepC is the newest target and so comes first in pepA's list; taking it out must leave pepB
  // still reachable behind it.
  elr.RemoveLinksTo(pepC);
  EXPECT_EQ(Targets(elr, pepA), (std::vector<CEntityProperties*>{pepB}));
}

TEST(EntityLinkRegistryTest, DuplicatesAreSeparateLinksRemovedTogether) {
  CEntityLinkRegistry elr;
  elr.AddLink(Fake(1), Fake(2));
  elr.AddLink(Fake(1), Fake(2));
  EXPECT_EQ(Targets(elr, Fake(1)).size(), 2u);
  elr.RemoveLinksFrom(Fake(1));
  EXPECT_TRUE(Targets(elr, Fake(1)).empty());
  EXPECT_TRUE(Targeters(elr, Fake(2)).empty());
  // Both copies must leave both tables, not just drop out of the query results.
  EXPECT_EQ(elr.elr_htByTargeter.ht_ctEntries, 0);
  EXPECT_EQ(elr.elr_htByTarget.ht_ctEntries, 0);
}

TEST(EntityLinkRegistryTest, FreedSlotsAreReusedLastFreedFirst) {
  CEntityLinkRegistry elr;
  for (INDEX i = 0; i < 4; i++) elr.AddLink(Fake(10 + i), Fake(20 + i));
  EXPECT_EQ(elr.elr_alnkLinks[0].lnk_pepTargeter, Fake(10));  // the lowest index first
  elr.RemoveLinksFrom(Fake(11));                              // slot 1
  elr.RemoveLinksFrom(Fake(13));                              // slot 3, pushed last
  elr.AddLink(Fake(30), Fake(31));
  EXPECT_EQ(elr.elr_alnkLinks[3].lnk_pepTargeter, Fake(30));
  elr.AddLink(Fake(32), Fake(33));
  EXPECT_EQ(elr.elr_alnkLinks[1].lnk_pepTargeter, Fake(32));
}

TEST(EntityLinkRegistryTest, TheArrayGrowsInChunks) {
  CEntityLinkRegistry elr;
  EXPECT_EQ(elr.elr_alnkLinks.Count(), 0);
  for (INDEX i = 0; i < 256; i++) elr.AddLink(Fake(i), Fake(1000 + i));
  EXPECT_EQ(elr.elr_alnkLinks.Count(), 256);
  elr.AddLink(Fake(5000), Fake(5001));
  EXPECT_EQ(elr.elr_alnkLinks.Count(), 512);
  // The 257th link takes index 256, the lowest slot of the part just added.
  EXPECT_EQ(elr.elr_alnkLinks[256].lnk_pepTargeter, Fake(5000));
  // Every link is still found through both tables.
  for (INDEX i = 0; i < 256; i += 51) {
    // The step of 51 ends exactly on 255, so the first and the last link made before the growth
    // are both looked up.
    EXPECT_EQ(Targets(elr, Fake(i)), (std::vector<CEntityProperties*>{Fake(1000 + i)}));
    EXPECT_EQ(Targeters(elr, Fake(1000 + i)), (std::vector<CEntityProperties*>{Fake(i)}));
  }
}

// 0x80 rotated by three is 0x10, while the single bit of 0x1 wraps round to bit 29. In the last
// case the halves 0x8 and 0x40 combine to 0x48, which rotates to 0x9, so the upper 32 bits count
// too.
TEST(EntityLinkRegistryTest, HashFoldsThePointerAndRotatesRightByThree) {
  EXPECT_EQ(CEntityLinkRegistry::HashKey(reinterpret_cast<CEntityProperties*>(uintptr_t(0x80))), 0x10u);
  EXPECT_EQ(CEntityLinkRegistry::HashKey(reinterpret_cast<CEntityProperties*>(uintptr_t(0x1))), 0x20000000u);
  EXPECT_EQ(
      CEntityLinkRegistry::HashKey(reinterpret_cast<CEntityProperties*>(uintptr_t(0x0000000800000040ull))),
      0x9u);
}

class EntityLinkDisplayTest : public CWorldTest {};

TEST_F(EntityLinkDisplayTest, DrawsOneArrowPerLinkAndRestoresTheDepthRange) {
  // A back-end whose setters keep the cached depth range, so gfxGetState sees it.
  rgfxReset();
  rgfxRegister("Bin/GfxSoftware.module");
  gfxLoadAPIModule(GFX_API_SWR);
  // An unusual range, so that finding it again after RenderLinks means it was put back rather than
  // reset to a default.
  _gfxDepthRange(0.25f, 0.75f);
  CEntityLinkRegistry elr;
  // Each arrow draws its shaft as one line (the entities stand on one spot: no head).
  rgfxClearCalls();
  elr.RenderLinks();
  EXPECT_TRUE(rgfxCallTexts({"_gfxDrawVertices"}).empty());
  FLOAT af[2] = {};
  gfxGetState(GFX_DEPTH_RANGE, af);
  EXPECT_EQ(af[0], 0.25f);
  EXPECT_EQ(af[1], 0.75f);
  CTstProperties* pepA = NewProperties("a");
  CTstProperties* pepB = NewProperties("b");
  elr.AddLink(pepA, pepB);
  elr.AddLink(pepB, pepA);
  rgfxClearCalls();
  elr.RenderLinks();
  EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}),
            (std::vector<std::string>{"_gfxDrawVertices(151, 1, 0)", "_gfxDrawVertices(151, 1, 0)"}));
  EXPECT_EQ(rgfxCallTexts({"_gfxDepthRange"}).back(), "_gfxDepthRange(0.25, 0.75)");
  // Switch to the null API first, so the module is no longer the active one when it is
  // unregistered.
  gfxLoadAPIModule(GFX_API_NULL);
  rgfxUnregister("Bin/GfxSoftware.module");
  rgfxReset();
}

}  // namespace
}  // namespace wldtest
