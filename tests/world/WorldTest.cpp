// Worlds: ids and lookups, the save counter, domains and grids, destruction order, current
// world, reinitialisation, and the world service.
#include "Core/Serialise.h"
#include "Core/Service.h"
#include "WorldTestSupport.h"

namespace wldtest {
namespace {

// CWorldTest gives each test a fresh current world in m_pwo and cleared switches, and destroys
// that world afterwards. Tests that watch a destruction or a change of the current world make a
// second world and destroy it themselves, while m_pwo is current again.
class WorldTest : public CWorldTest {};

TEST_F(WorldTest, NewWorldDefaults) {
  CWorld* pwo = wldCreateWorld();
  EXPECT_EQ(pwo->GetResourceFile()->FindDefaultResource(), pwo);
  EXPECT_EQ(pwo->wo_ulSaveCounter, 1u);
  EXPECT_EQ(pwo->GetGravity().y, -30.0f);
  EXPECT_EQ(pwo->GetGlobalDamping(), 0.5f);
  EXPECT_EQ(pwo->GetGrid2DSubdivision(), 12);
  EXPECT_EQ(pwo->GetGrid2DWorldSize(), 4096.0f);
  EXPECT_EQ(pwo->wo_pwsdSaveData, nullptr);
  ASSERT_NE(pwo->wo_prdRendering, nullptr);
  EXPECT_EQ(pwo->wo_prdRendering->rd_prgVisGroups->gg_iGridLevels, 12);
  EXPECT_EQ(pwo->wo_pcdCollision->cd_pcgCollisionGrid->cgd_fGridWorldSize, 4096.0f);
  EXPECT_NE(pwo->wo_pelrLinks, nullptr);
  // Ids are handed out from 0 and each call moves the counter on, so NewProperties in a fresh
  // world yields 0, 1, 2 and so on. Other tests here rely on that.
  EXPECT_EQ(pwo->GetNextEntityID(), 0u);
  EXPECT_EQ(pwo->GetNextEntityID(), 1u);
  pwo->SetGravity(Vector3f{0, -10, 0});
  // Setting up the global parameters overwrites the world's own gravity, so the -10 set just
  // before is back to -30.
  pwo->SetupGlobalPhysicsParams();
  EXPECT_EQ(pwo->GetGravity().y, -30.0f);
  EXPECT_FALSE(pwo->MayFileBeReferenced());
  wldDestroyWorld(pwo);
}

TEST_F(WorldTest, EveryWriteRaisesTheSaveCounter) {
  CStaticStackArray<CResourceEntry> aEntries;
  CResourceEntry& re = aEntries.Push();
  re.re_mpObject = CMetaPointer(m_pwo->mdGetDataType(), m_pwo);
  // The counter starts at 1, and the binary and the text write each add one, which gives the 3
  // expected below.
  for (BOOL bText : {FALSE, TRUE}) {
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, aEntries, bText);
  }
  EXPECT_EQ(m_pwo->wo_ulSaveCounter, 3u);
}

// Ids and lookups by id stay right while entities come and go (removal reorders the list).
TEST_F(WorldTest, LookupsByIdFollowAdditionsRemovalsAndChangedIds) {
  // The index in this array is also the id, since the world is fresh, and CreateEntity gives the
  // entity the id of its properties.
  std::vector<CTstProperties*> apep;
  for (INDEX i = 0; i < 8; i++) {
    apep.push_back(NewProperties(""));
    apep.back()->CreateEntity();
  }
  for (INDEX i = 0; i < 8; i++) {
    ASSERT_NE(m_pwo->FindEntityByID(ULONG(i)), nullptr);
    EXPECT_EQ(m_pwo->FindEntityByID(ULONG(i)), apep[size_t(i)]->ep_penEntity);
  }
  EXPECT_EQ(m_pwo->FindEntityByID(8), nullptr);
  // Removal moves the last entry into the gap. Deleting 2 from 0..7 leaves 0 1 7 3 4 5 6, and
  // deleting 0 then leaves 6 1 7 3 4 5, so a lookup that trusted old positions would return the
  // wrong entity.
  apep[2]->DeleteEntity();
  apep[0]->DeleteEntity();
  EXPECT_EQ(m_pwo->FindEntityByID(0), nullptr);
  EXPECT_EQ(m_pwo->FindEntityByID(2), nullptr);
  for (INDEX i : {1, 3, 4, 5, 6, 7})
    EXPECT_EQ(m_pwo->FindEntityByID(ULONG(i)), apep[size_t(i)]->ep_penEntity) << i;
  // The new entity takes id 0 from its properties again, not the next free id.
  apep[0]->CreateEntity();
  EXPECT_EQ(m_pwo->FindEntityByID(0), apep[0]->ep_penEntity);
  // An id written straight into an entity is found too.
  apep[7]->ep_penEntity->en_ulEntityID = 77;
  // The write to en_ulEntityID passes through no world call, so the lookup has to cope with an id
  // that changed without notice, and must also stop answering to the old one.
  EXPECT_EQ(m_pwo->FindEntityByID(77), apep[7]->ep_penEntity);
  EXPECT_EQ(m_pwo->FindEntityByID(7), nullptr);
  EXPECT_EQ(wldGetEntityWithID(3).Get(), apep[3]->ep_penEntity);
  EXPECT_TRUE(wldGetEntityWithID(1234).IsNull());
  // Of two entities with one id, the first of the list is found.
  CEntity* penTwin = apep[4]->SpawnEntity();
  // A spawned entity joins at the end of the list, so the twin stands behind the entity of
  // apep[4], which must win.
  penTwin->en_ulEntityID = 4;
  EXPECT_EQ(m_pwo->FindEntityByID(4), apep[4]->ep_penEntity);
  EXPECT_EQ(m_pwo->FindPropertiesByID(5), apep[5]);
  EXPECT_TRUE(m_pwo->DoPropertiesExist(apep[5]));
  EXPECT_FALSE(m_pwo->DoPropertiesExist(nullptr));
}

// Destruction: visible properties, hidden ones, entities, then the domains in their order, the
// link registry and the lists, and last the save data.
TEST_F(WorldTest, DestructionOrderWithLoggingDomains) {
  std::vector<std::string> astrLog;
  CWorld* pwo = wldCreateWorld();
  {
    CSetCurrentWorld scw(pwo);
    // The pointers below are simply overwritten, so the domains that wldCreateWorld made have to
    // be destroyed first.
    pwo->DestroyDomains();
    pwo->wo_prdRendering = NewObject<CLogRenderingDomain>();
    pwo->wo_ppdPhysics = NewObject<CLogPhysicsDomain>();
    pwo->wo_pcdCollision = NewObject<CLogCollisionDomain>();
    pwo->wo_psdScripting = NewObject<CLogScriptingDomain>();
    pwo->wo_pmdMacro = NewObject<CLogMacroDomain>();
    pwo->wo_pelrLinks = new CEntityLinkRegistry;
    pwo->wo_psslSoundList = NewObject<CLogSoundSyncList>();
    pwo->wo_pmslMovieList = NewObject<CLogMovieSyncList>();
    pwo->wo_pvslVibroList = NewObject<CLogVibroSyncList>();
    pwo->wo_pwsdSaveData = NewObject<CLogWorldSaveData>();
    NewProperties("v1");
    // The spawned entity does not belong to the properties, so it outlives them and is logged
    // after all of them. Its id was never assigned and shows as 4294967295, which is 0xFFFFFFFF.
    NewProperties("v2")->SpawnEntity();
    CTstProperties* pepHidden = NewProperties("h1");
    pepHidden->Hide();
  }
  Switches().ts_pastrLog = &astrLog;
  wldDestroyWorld(pwo);
  // The log is a local vector, and the fixture destroys m_pwo before it resets the switches, so
  // the pointer must not stay set past this test.
  Switches().ts_pastrLog = nullptr;
  // The logging classes write the name of their base class. The link registry is a plain object
  // and leaves no entry, so its place in the order does not show here.
  EXPECT_EQ(astrLog,
            (std::vector<std::string>{"properties v1", "properties v2", "properties h1", "entity 4294967295",
                                      "CRenderingDomain", "CPhysicsDomain", "CCollisionDomain",
                                      "CMacroDomain", "CScriptingDomain", "CSoundSyncList", "CMovieSyncList",
                                      "CVibroSyncList", "CWorldSaveData"}));
  EXPECT_EQ(wldGetCurrent(), m_pwo);
}

TEST_F(WorldTest, CurrentWorldActivatesItsStateManager) {
  EXPECT_EQ(stmGetStateManager(), m_pwo->wo_psdScripting->sd_pstmStateManager);
  CWorld* pwo = wldCreateWorld();
  {
    CSetCurrentWorld scw(pwo);
    EXPECT_EQ(wldGetCurrent(), pwo);
    EXPECT_EQ(stmGetStateManager(), pwo->wo_psdScripting->sd_pstmStateManager);
  }
  EXPECT_EQ(wldGetCurrent(), m_pwo);
  EXPECT_EQ(stmGetStateManager(), m_pwo->wo_psdScripting->sd_pstmStateManager);
  wldDestroyWorld(pwo);
  wldSetCurrent(nullptr);
  EXPECT_EQ(stmGetStateManager(), nullptr);
  EXPECT_EQ(wldGetWorldInfo(), nullptr);
  // With no current world there is no list to add to, and the call must simply return.
  wldAddEntity(nullptr);
  wldSetCurrent(m_pwo);
}

TEST_F(WorldTest, GridInfoTakesEffectAtTheNextDomainsOrCopy) {
  wldSetGridInfo(6, 512.0f);
  // The domains already built keep their 12 levels; the new values count only from the copy hook
  // called next.
  EXPECT_EQ(m_pwo->wo_prdRendering->rd_plgLightGrid->gg_iGridLevels, 12);
  mdCallPostCopy(CMetaPointer(m_pwo->mdGetDataType(), m_pwo));
  EXPECT_EQ(m_pwo->wo_prdRendering->rd_plgLightGrid->gg_iGridLevels, 6);
  EXPECT_EQ(m_pwo->wo_prdRendering->rd_prgRenderables->gg_fGridWorldSize, 512.0f);
  EXPECT_EQ(m_pwo->wo_pcdCollision->cd_pcgCollisionGrid->cgd_iGridLevels, 6);
}

TEST_F(WorldTest, ReinitializeKeepsHiddenPropertiesHiddenAndGivesIdsToThoseWithout) {
  CTstProperties* pepA = NewProperties("a");
  CTstProperties* pepB = NewProperties("b");
  CTstProperties* pepHidden = NewProperties("hidden");
  pepHidden->Hide();
  // The three properties took ids 0, 1 and 2. Wiping the last one makes reinitialising draw the
  // next id, 3, and not reuse 2; the spawned entity below uses up none.
  pepHidden->ep_ulEntityID = 0xFFFFFFFFu;
  pepB->SetPlacement(Placement(0.5f, {1, 2, 3}));
  pepB->SetParent(pepA);
  // Taken after SetParent, so that it holds the placement just before reinitialising. The
  // comparison below has a tolerance of zero and allows no drift.
  const QuatVect qvB = pepB->ep_qvPlacement;
  CEntity* penStray = pepA->SpawnEntity();
  CRenderingDomain* prdOld = m_pwo->wo_prdRendering;
  (void)prdOld;
  m_pwo->ReinitializeAllEntities();
  // The stray entity may be deleted by now, so its pointer is followed only if the list holds that
  // address, which a new entity could have reused.
  EXPECT_FALSE(m_pwo->wo_cenEntities.IsMember(penStray) && penStray->GetEntityProperties() == nullptr &&
               m_pwo->wo_cenEntities.Count() == 3);
  EXPECT_EQ(m_pwo->wo_cenEntities.Count(), 2);
  EXPECT_NE(pepA->ep_penEntity, nullptr);
  EXPECT_NE(pepB->ep_penEntity, nullptr);
  EXPECT_EQ(pepHidden->ep_penEntity, nullptr);
  EXPECT_TRUE(m_pwo->wo_cepHidden.IsMember(pepHidden));
  EXPECT_EQ(pepHidden->ep_ulEntityID, 3u);
  EXPECT_EQ(pepB->GetParent(), pepA);
  ExpectNear(pepB->ep_qvPlacement, qvB, 0.0f);
  EXPECT_EQ(stmGetStateManager(), m_pwo->wo_psdScripting->sd_pstmStateManager);
}

TEST_F(WorldTest, ReinitializeOfAWorldWithoutPropertiesChangesNothing) {
  CTstProperties* pep = NewProperties("spawner");
  CEntity* pen = pep->SpawnEntity();
  // Taken out directly, this leaves a world with an entity but no properties, in which
  // reinitialising must keep both the domains and the entity.
  m_pwo->wo_cepProperties.Remove(pep);
  CRenderingDomain* prd = m_pwo->wo_prdRendering;
  m_pwo->ReinitializeAllEntities();
  EXPECT_EQ(m_pwo->wo_prdRendering, prd);
  EXPECT_TRUE(m_pwo->wo_cenEntities.IsMember(pen));
  // Put back so that the world deletes the properties when the fixture destroys it.
  m_pwo->wo_cepProperties.Add(pep);
}

TEST_F(WorldTest, FinalizingForAPlatformUnhidesAndDropsOtherPlatforms) {
  CTstProperties* pepPC = NewProperties("pc");
  pepPC->ep_ulPlatforms = PLA_PC;
  CTstProperties* pepConsole = NewProperties("console");
  pepConsole->ep_ulPlatforms = PLA_CONSOLE;
  CTstProperties* pepHidden = NewProperties("hidden");
  pepHidden->Hide();
  const std::vector<std::string> astr = CaptureLines([&] { m_pwo->ReinitializeForPlatform(PLA_PC); });
  // Stops the test before astr[0] is read from an empty array. Further lines may follow the first
  // one.
  ASSERT_GE(astr.size(), 1u);
  EXPECT_EQ(astr[0], "1 entities were hidden, unhiding them during finalization.");
  // The unhidden properties stay because their default platforms include the PC; only the
  // console's are dropped.
  EXPECT_EQ(m_pwo->wo_cepProperties.Count(), 2);
  EXPECT_TRUE(m_pwo->wo_cepProperties.IsMember(pepPC));
  EXPECT_TRUE(m_pwo->wo_cepProperties.IsMember(pepHidden));
  EXPECT_EQ(m_pwo->wo_cepHidden.Count(), 0);
  EXPECT_NE(pepHidden->ep_penEntity, nullptr);
}

TEST_F(WorldTest, ServiceRegistersTheBrowseInfo) {
  const INDEX ctBefore = rscGetBrowseInfoCount();
  svcStartService(strConvertStringToID("Service.World"));
  ASSERT_EQ(rscGetBrowseInfoCount(), ctBefore + 1);
  // The new entry is appended, so its index equals the count from before the start.
  const CResourceBrowseInfo rbi = rscGetBrowseInfo(ctBefore);
  EXPECT_STREQ(rbi.rbi_strClass.c_str(), "CWorld");
  EXPECT_STREQ(rbi.rbi_strCategory.c_str(), "Worlds");
  EXPECT_STREQ(rbi.rbi_strPatterns.c_str(), "*.wld");
  EXPECT_STREQ(rbi.rbi_strItem.c_str(), "World");
  svcStopService(strConvertStringToID("Service.World"));
  EXPECT_EQ(rscGetBrowseInfoCount(), ctBefore);
}

TEST_F(WorldTest, SyncListsAreUpdatedOnlyWhenAWorldIsCurrent) {
  wldUpdateSyncLists();
  wldSuspendSyncList();
  EXPECT_EQ(wldGetSoundSyncList(), m_pwo->wo_psslSoundList);
  wldSetCurrent(nullptr);
  wldUpdateSyncLists();
  EXPECT_EQ(wldGetSoundSyncList(), nullptr);
  wldSetCurrent(m_pwo);
}

}  // namespace
}  // namespace wldtest

namespace wldtest {
namespace {

class WorldDamageTest : public CWorldTest {};

// Child lists that loop (as a damaged file can leave them) end the walks instead of hanging.
TEST_F(WorldDamageTest, LoopingChildListsDoNotHang) {
  CWorld* pwo = wldCreateWorld();
  {
    CSetCurrentWorld scw(pwo);
    CTstProperties* pepParent = NewProperties("parent");
    CTstProperties* pepA = NewProperties("a");
    CTstProperties* pepB = NewProperties("b");
    pepA->SetParent(pepParent);
    pepB->SetParent(pepParent);
    // SetParent puts a new child in front, so the list runs b, a; pointing a back to b closes the
    // loop.
    pepA->ep_pepNextSibling = pepB;  // b -> a -> b -> ...
    // A loop has no true last child, so the test asks only that the walk ends with some child.
    EXPECT_NE(pepParent->GetLastChild(), nullptr);
    EXPECT_EQ(pepA->GetPreviousSibling(), pepB);
    CTstProperties* pepStray = NewProperties("stray");
    pepStray->ep_pepParent = pepParent;  // claims a parent that does not list it
    EXPECT_EQ(pepStray->GetPreviousSibling(), nullptr);
    pepStray->ep_pepParent = nullptr;
  }
  wldDestroyWorld(pwo);
  // The parent, both looping children and the stray must all be gone; m_pwo holds no properties
  // that could add to the count.
  EXPECT_EQ(CTstProperties::md_pdtDataType->dt_ctObjects.load(), 0);
}

}  // namespace
}  // namespace wldtest

namespace wldtest {
namespace {

class WorldFinalizeTest : public CWorldTest {};

TEST_F(WorldFinalizeTest, FinalizeRebuildsForThePlatformAndKeepsTheCurrentWorld) {
  CWorld* pwo = wldCreateWorld();
  {
    CSetCurrentWorld scw(pwo);
    NewProperties("pc")->ep_ulPlatforms = PLA_PC;
    NewProperties("console")->ep_ulPlatforms = PLA_CONSOLE;
  }
  // The world is finalized while m_pwo is current, so the rebuild has to switch worlds by itself
  // and switch back.
  pwo->Finalize(PLA_CONSOLE, "");
  EXPECT_EQ(wldGetCurrent(), m_pwo);
  ASSERT_EQ(pwo->wo_cepProperties.Count(), 1);
  EXPECT_STREQ(pwo->wo_cepProperties.Pointer(0)->ep_strName.c_str(), "console");
  EXPECT_NE(pwo->wo_cepProperties.Pointer(0)->ep_penEntity, nullptr);
  // Entities created in the wrong world during the rebuild would turn up here.
  EXPECT_EQ(m_pwo->wo_cenEntities.Count(), 0);
  wldDestroyWorld(pwo);
}

}  // namespace
}  // namespace wldtest
