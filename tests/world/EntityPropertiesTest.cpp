// Entity properties: tree and placement, creating and spawning entities, links, hiding,
// names, copies, editing and destruction.
#include "WorldTestSupport.h"

namespace wldtest {
namespace {

// Takes entity properties through their life in a test world: construction, tree and placement,
// creating and spawning entities, links, hiding, copying, editing hooks and destruction.
// Properties from NewProperties already have a world ID, while those straight from the class get
// theirs in CreateEntity. The checks follow the pairing of properties and entity and see that the
// world's containers, the links and the class's reference count agree with it. Shared switches
// count the calls to the test types' hooks and can make them throw. Two closing cases cover the
// editing kit and spawning into a reserved handle.
class EntityPropertiesTest : public CWorldTest {};

TEST_F(EntityPropertiesTest, CreateEntityGivesTheWorldsNextIdToPropertiesAndEntity) {
  CTstProperties* pep = static_cast<CTstProperties*>(m_pec->CreateEntityProperties());
  pep->ep_strName = "first";
  // All bits set means no ID has been given yet; 0 is a valid ID, as the next step shows.
  EXPECT_EQ(pep->ep_ulEntityID, 0xFFFFFFFFu);
  pep->CreateEntity();
  EXPECT_EQ(pep->ep_ulEntityID, 0u);
  ASSERT_NE(pep->ep_penEntity, nullptr);
  EXPECT_EQ(pep->ep_penEntity->en_ulEntityID, 0u);
  EXPECT_EQ(pep->ep_penEntity->GetTemplateID(), 0u);
  EXPECT_EQ(pep->ep_penEntity->en_pecClass.Get(), m_pec);
  EXPECT_TRUE(m_pwo->wo_cepProperties.IsMember(pep));
  EXPECT_EQ(Switches().ts_ctCreates, 1);
  EXPECT_EQ(Switches().ts_ctUpdates, 1);
  CTstProperties* pepSecond = NewProperties("second");
  // The ID is 1 and not 2, because the first properties and their entity took a single number
  // between them.
  EXPECT_EQ(pepSecond->ep_ulEntityID, 1u);
}

// SpawnEntity makes a further entity; the properties' own entity stays theirs.
TEST_F(EntityPropertiesTest, SpawnEntityLeavesThePropertiesEntityReachable) {
  CTstProperties* pep = NewProperties("spawner");
  pep->CreateEntity();
  CEntity* penOwn = pep->ep_penEntity;
  ASSERT_NE(penOwn, nullptr);
  CEntity* penSpawned = pep->SpawnEntity();
  ASSERT_NE(penSpawned, nullptr);
  EXPECT_EQ(pep->ep_penEntity, penOwn);
  EXPECT_EQ(penOwn->GetEntityProperties(), pep);
  // A spawned entity has no way back to the properties and no world ID, which is how it differs
  // from the one made by CreateEntity.
  EXPECT_EQ(penSpawned->GetEntityProperties(), nullptr);
  EXPECT_EQ(penSpawned->en_ulEntityID, 0xFFFFFFFFu);
  EXPECT_EQ(Switches().ts_ctSpawns, 1);
  // Hiding still reaches the properties' entity.
  pep->Hide();
  EXPECT_FALSE(m_pwo->wo_cenEntities.IsMember(penOwn));
  EXPECT_TRUE(m_pwo->wo_cenEntities.IsMember(penSpawned));
}

TEST_F(EntityPropertiesTest, SpawnOfPropertiesWithoutAnEntityLeavesItNull) {
  CTstProperties* pep = NewProperties("template");
  CEntity* pen = pep->SpawnEntity();
  ASSERT_NE(pen, nullptr);
  // There was no entity to put back, so the pointer must return to null and not stay on the
  // spawned one.
  EXPECT_EQ(pep->ep_penEntity, nullptr);
}

TEST_F(EntityPropertiesTest, CreateEntityLeavesNothingHalfMadeAfterAnException) {
  CTstProperties* pepTarget = NewProperties("target");
  CTstProperties* pep = NewProperties("failing");
  pep->tp_pepTarget = pepTarget;
  // Taken before the attempts, because an entity refers to its class: one left over from a failure
  // would show as an extra reference.
  const SLONG ctRefs = m_pec->GetReferencesCount();
  // The first pass fails in the creation hook and the second in the update hook, so clearing up is
  // tested at two different stages.
  for (int iWhere = 0; iWhere < 2; iWhere++) {
    Switches().ts_bThrowOnCreate = iWhere == 0;
    Switches().ts_bThrowOnUpdate = iWhere == 1;
    // The exception must not leave CreateEntity; its text comes out as one reported line instead.
    const std::vector<std::string> astr = CaptureLines([&] { pep->CreateEntity(); });
    ASSERT_EQ(astr.size(), 1u);
    EXPECT_EQ(astr[0], iWhere == 0 ? "Creation refused." : "Update refused.");
    EXPECT_EQ(pep->ep_penEntity, nullptr);
    EXPECT_EQ(m_pwo->wo_cenEntities.Count(), 0);
    // The object itself must be destroyed, not merely taken out of the world's list.
    EXPECT_EQ(CTstEntity::md_pdtDataType->dt_ctObjects.load(), 0);
    CDynamicContainer<CEntityProperties> cep;
    pep->GetTargets(cep);
    EXPECT_EQ(cep.Count(), 0);
    EXPECT_EQ(m_pec->GetReferencesCount(), ctRefs);
  }
  Switches().ts_bThrowOnCreate = Switches().ts_bThrowOnUpdate = FALSE;
  pep->CreateEntity();
  CDynamicContainer<CEntityProperties> cep;
  pep->GetTargets(cep);
  // Exactly one link after three attempts: the two failed ones left none behind and did not stop
  // the third from working.
  ASSERT_EQ(cep.Count(), 1);
  EXPECT_EQ(cep.Pointer(0), pepTarget);
}

TEST_F(EntityPropertiesTest, CreateEntityRegistersLinksToReferencedPropertiesOnly) {
  CTstProperties* pepParent = NewProperties("parent");
  CTstProperties* pepB = NewProperties("b");
  CTstProperties* pepC = NewProperties("c");
  CTstProperties* pepA = NewProperties("a");
  pepA->SetParent(pepParent);
  pepA->tp_pepTarget = pepB;
  pepA->tp_pepOther = pepC;
  pepA->CreateEntity();
  CDynamicContainer<CEntityProperties> cep;
  pepA->GetTargets(cep);
  ASSERT_EQ(cep.Count(), 2);  // the parent is structure, not a target
  EXPECT_TRUE(cep.IsMember(pepB));
  EXPECT_TRUE(cep.IsMember(pepC));
  CDynamicContainer<CEntityProperties> cepTargeters;
  pepB->GetTargeters(cepTargeters);
  ASSERT_EQ(cepTargeters.Count(), 1);
  EXPECT_EQ(cepTargeters.Pointer(0), pepA);
  CDynamicContainer<CEntityProperties> cepChain;
  pepC->GetChain(cepChain);
  // The chain runs both ways along links. pepC targets nothing, so the walk must go back to pepA
  // and from there on to pepB, which makes three with pepC itself. The parent is not linked and
  // does not count.
  EXPECT_EQ(cepChain.Count(), 3);
}

// A parent that is the properties themselves or lies below them is refused: they stay a root at
// their absolute placement.
TEST_F(EntityPropertiesTest, SetParentRefusesCycles) {
  CTstProperties* pepRoot = NewProperties("root");
  CTstProperties* pepChild = NewProperties("child");
  CTstProperties* pepGrandchild = NewProperties("grandchild");
  CTstProperties* pepGreat = NewProperties("great");
  CTstProperties* pepOther = NewProperties("other");
  // The other parent is turned and moved away from the origin, so a root whose absolute placement
  // shifted on losing it would be noticed.
  pepOther->ep_qvPlacement = Placement(0.4f, {0, 5, 0});
  pepChild->SetParent(pepRoot);
  pepGrandchild->SetParent(pepChild);
  pepGreat->SetParent(pepGrandchild);
  pepRoot->SetParent(pepOther);
  // The four candidates lie zero to three levels below pepRoot, so the search must cover the
  // properties themselves and the whole depth of the tree.
  for (CTstProperties* pepBelow : {pepRoot, pepChild, pepGrandchild, pepGreat}) {
    // Each refusal leaves pepRoot without a parent, so it is attached again to give every pass the
    // same start.
    pepRoot->SetParent(pepOther);
    const QuatVect qvAbs = pepRoot->GetPlacement();
    pepRoot->SetParent(pepBelow);
    EXPECT_EQ(pepRoot->GetParent(), nullptr) << pepBelow->ep_strName.c_str();
    ExpectNear(pepRoot->GetPlacement(), qvAbs);
  }
  EXPECT_TRUE(pepGreat->IsDescendantOf(pepRoot));
  EXPECT_FALSE(pepRoot->IsDescendantOf(pepGreat));
  CDynamicContainer<CEntityProperties> cep;
  pepRoot->GetDescendants(cep);
  // The list leaves out pepRoot itself and runs from the nearest level down to the deepest.
  ASSERT_EQ(cep.Count(), 3);
  EXPECT_EQ(cep.Pointer(0), pepChild);
  EXPECT_EQ(cep.Pointer(2), pepGreat);
}

TEST_F(EntityPropertiesTest, PlacementIsKeptThroughTheTreeAndNormalised) {
  CTstProperties* pepParent = NewProperties("parent");
  CTstProperties* pepChild = NewProperties("child");
  pepParent->SetPlacement(Placement(1.0f, {1, 2, 3}));
  pepChild->SetPlacement(Placement(-0.5f, {4, 0, 0}));
  pepChild->SetParent(pepParent);
  // Gaining a parent must not move the child: its absolute placement stays what it was as a root.
  ExpectNear(pepChild->GetPlacement(), Placement(-0.5f, {4, 0, 0}));
  // A quaternion of length zero cannot be scaled to length one, so the identity rotation is stored
  // instead.
  pepChild->SetPlacement(QuatVect{Quaternion4f{0, 0, 0, 0}, {1, 1, 1}});
  EXPECT_EQ(pepChild->ep_qvPlacement.q.w, 1.0f);
  EXPECT_EQ(pepChild->ep_qvPlacement.q.x, 0.0f);
  // A length of 2 is scaled down to 1.
  pepChild->SetPlacement(QuatVect{Quaternion4f{0, 0, 0, 2}, {0, 0, 0}});
  const Quaternion4f& q = pepChild->ep_qvPlacement.q;
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
}

// The stem is the entity type's name without its leading C or S and without a trailing Entity, so
// CDoorEntity and SDoor both give Door. The number is one above the highest in use for that stem,
// and gaps are not filled: 001 and 007 give 008. A bare Door or another stem such as Window004
// does not count, and 099 moves on to 100.
TEST_F(EntityPropertiesTest, AutoNameTable) {
  CEntityClass* pecDoor = NewClass("CDoorEntity", "CTstProperties");
  CEntityClass* pecSDoor = NewClass("SDoor", "CTstProperties");
  struct {
    CEntityClass* pec;
    std::vector<const char*> astrExisting;
    const char* strExpected;
  } aCases[] = {
      {pecDoor, {"Door001", "Door007"}, "Door008"},
      {pecDoor, {}, "Door001"},
      {pecDoor, {"Door", "Window004"}, "Door001"},
      {pecSDoor, {"Door012"}, "Door013"},
      {m_pec, {"Tst099"}, "Tst100"},
  };
  for (const auto& c : aCases) {
    std::vector<CTstProperties*> apep;
    for (const char* str : c.astrExisting) apep.push_back(NewProperties(str));
    CTstProperties* pep = NewProperties("", c.pec);
    pep->AutoName();
    EXPECT_STREQ(pep->ep_strName.c_str(), c.strExpected);
    // Names left in the world would affect the next row: the second one expects Door001 and would
    // get Door009 if this row's entries stayed.
    pep->Delete();
    for (CTstProperties* pepOld : apep) pepOld->Delete();
  }
}

TEST_F(EntityPropertiesTest, HideAndShowMoveThePropertiesAndTheirEntity) {
  CTstProperties* pep = NewProperties("hideable");
  pep->CreateEntity();
  pep->Hide();
  // Hide takes the entity away and Show provides one again, so an entity pointer must be read
  // afresh after the pair.
  EXPECT_EQ(pep->ep_penEntity, nullptr);
  EXPECT_TRUE(m_pwo->wo_cepHidden.IsMember(pep));
  EXPECT_FALSE(m_pwo->wo_cepProperties.IsMember(pep));
  wldAddEntityProperties(pep, TRUE);  // already hidden: not added again
  EXPECT_FALSE(m_pwo->wo_cepProperties.IsMember(pep));
  pep->Show();
  EXPECT_NE(pep->ep_penEntity, nullptr);
  EXPECT_TRUE(m_pwo->wo_cepProperties.IsMember(pep));

  CTstProperties* pepInfo = NewProperties("world info");
  pepInfo->CreateEntity();
  wldSetWorldInfo(pepInfo->ep_penEntity);
  // Hide is refused in two cases, and the properties then stay in the visible list: when their
  // entity is the world info, and when they are marked as not hideable.
  pepInfo->Hide();
  EXPECT_TRUE(m_pwo->wo_cepProperties.IsMember(pepInfo));
  CTstProperties* pepFixed = NewProperties("fixed");
  pepFixed->tp_bHideable = FALSE;
  pepFixed->Hide();
  EXPECT_TRUE(m_pwo->wo_cepProperties.IsMember(pepFixed));
}

TEST_F(EntityPropertiesTest, StretchReachesOnlyPropertiesWithoutAnEntity) {
  CTstProperties* pep = NewProperties("stretch");
  const Vector3f v = pep->GetStretch();
  EXPECT_EQ(v.x, 1.0f);
  pep->CreateEntity();
  pep->Stretch(Vector3f{2, 2, 2});  // nothing, and nothing breaks
  EXPECT_NE(pep->ep_penEntity, nullptr);
}

// A copy of a child joins the same parent's list at the source's absolute placement.
TEST_F(EntityPropertiesTest, CopyOfAChildJoinsTheParent) {
  CTstProperties* pepParent = NewProperties("parent");
  CTstProperties* pepChild = NewProperties("child");
  CTstProperties* pepGrandchild = NewProperties("grandchild");
  pepParent->SetPlacement(Placement(0.3f, {0, 1, 0}));
  pepChild->SetPlacement(Placement(0.0f, {2, 0, 0}));
  pepChild->SetParent(pepParent);
  pepGrandchild->SetParent(pepChild);
  // The source has an entity of its own, so the null pointer expected in the copy shows that it
  // was not carried over.
  pepChild->CreateEntity();
  CEntityProperties* pepCopy = epCopyEntityProperties(pepChild);
  ASSERT_NE(pepCopy, nullptr);
  EXPECT_EQ(pepCopy->GetParent(), pepParent);
  // New children are put at the head of the parent's list, so the copy comes before its source.
  EXPECT_EQ(pepParent->GetFirstChild(), pepCopy);
  EXPECT_EQ(pepCopy->ep_penEntity, nullptr);
  EXPECT_EQ(pepCopy->GetFirstChild(), nullptr);  // the copy does not claim the grandchild
  ExpectNear(pepCopy->GetPlacement(), pepChild->GetPlacement());
  pepCopy->Delete();
}

// Destroying properties without Delete (the generic delete of a container) creates nothing.
TEST_F(EntityPropertiesTest, DestructorNeverCreatesAnEntity) {
  CTstProperties* pepParent = NewProperties("parent");
  CTstProperties* pep = NewProperties("child");
  pep->SetParent(pepParent);
  pep->CreateEntity();
  CEntity* pen = pep->ep_penEntity;
  const INDEX ctCreates = Switches().ts_ctCreates;
  // Runs the destructor through the data type and bypasses Delete, so the destructor alone has to
  // leave the parent's child list and the world's container.
  mdDelete(CMetaPointer(pep->mdGetDataType(), pep));
  EXPECT_EQ(Switches().ts_ctCreates, ctCreates);
  EXPECT_EQ(pepParent->GetFirstChild(), nullptr);
  // The object is gone by now, so pep serves only as an address to look for and must not be
  // followed.
  EXPECT_FALSE(m_pwo->wo_cepProperties.IsMember(reinterpret_cast<CEntityProperties*>(pep)));
  // The entity outlives its properties here and has to be deleted separately.
  pen->Delete();
}

TEST_F(EntityPropertiesTest, EditingTheParentRebuildsTheTree) {
  CTstProperties* pepParent = NewProperties("parent");
  CTstProperties* pep = NewProperties("child");
  pep->CreateEntity();
  const INDEX ctCreates = Switches().ts_ctCreates;
  const CMetaPointer mpObject(pep->mdGetDataType(), pep);
  const CMetaPointer mpMember(CEntityProperties::md_pdtDataType, &pep->ep_pepParent);
  EXPECT_FALSE(mdCallPreChange(mpObject, mpMember));
  // Written straight to the field, between the two hooks as an editor would do it. Nothing updates
  // the parent's child list at this point; the post-change hook has to do that.
  pep->ep_pepParent = pepParent;
  EXPECT_TRUE(mdCallPostChange(mpObject, mpMember));
  EXPECT_EQ(pep->GetParent(), pepParent);
  EXPECT_EQ(pepParent->GetFirstChild(), pep);
  ASSERT_NE(pep->ep_penEntity, nullptr);
  EXPECT_EQ(Switches().ts_ctCreates, ctCreates + 2);  // rebuilt by each half of the change
  // Two more creations but still one entity, so each rebuild removed the entity before it.
  EXPECT_EQ(m_pwo->wo_cenEntities.Count(), 1);
}

TEST_F(EntityPropertiesTest, LostClassIsFoundAgain) {
  CTstProperties* pep = NewProperties("lost");
  pep->ep_pecClass = nullptr;
  // With the stored class pointer gone, the class can still be found from the properties alone.
  EXPECT_EQ(entFindEntityClass(pep), m_pec);
  CEntity* pen = pep->SpawnEntity();
  ASSERT_NE(pen, nullptr);
  // Spawning also stores the class it found, so the pointer has to be cleared again for the
  // CreateEntity half below.
  EXPECT_EQ(pep->ep_pecClass.Get(), m_pec);
  pep->ep_pecClass = nullptr;
  const std::vector<std::string> astr = CaptureLines([&] { pep->CreateEntity(); });
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0], "Invaild ep_pecClass pointer saved. Please report.");
  EXPECT_NE(pep->ep_penEntity, nullptr);
}

TEST_F(EntityPropertiesTest, ReadPropertiesWithAnEntityPointerAreReportedAndCleared) {
  CTstProperties* pep = NewProperties("read");
  // Not a real object, only a value other than null: the read hook may test and clear it but must
  // not follow it. The message names ID 0 because these are the first properties in the world.
  pep->ep_penEntity = reinterpret_cast<CEntity*>(0x1);
  const std::vector<std::string> astr =
      CaptureLines([&] { mdCallPostRead(CMetaPointer(pep->mdGetDataType(), pep)); });
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0], "Entity properties (ID: 0) should have a NULL pointer to the entity.");
  EXPECT_EQ(pep->ep_penEntity, nullptr);
}

TEST_F(EntityPropertiesTest, NameHookGivesNameAndType) {
  CTstProperties* pep = NewProperties("Door042");
  EXPECT_STREQ(mdCallGetName(CMetaPointer(pep->mdGetDataType(), pep)).c_str(), "Door042 (CTstProperties)");
}

}  // namespace
}  // namespace wldtest

namespace wldtest {
namespace {

// Keeps the pointers in order of construction without owning them, so they are valid only until
// the properties are deleted.
class CRecordingKit : public IEntityEditingKit {
 public:
  void OnPropertiesConstructed(CEntityProperties* pep) override { rk_apep.push_back(pep); }
  std::vector<CEntityProperties*> rk_apep;
};

class EntityPropertiesSpawnTest : public CWorldTest {};

TEST_F(EntityPropertiesSpawnTest, TheEditingKitSeesEveryNewPropertiesObject) {
  CRecordingKit rk;
  entAssignEditingKit(&rk);
  CEntityProperties* pep = m_pec->CreateEntityProperties();
  // The kit lives on this test's stack, so it is detached before any assertion can return early
  // and leave a dangling pointer behind.
  entAssignEditingKit(nullptr);
  ASSERT_EQ(rk.rk_apep.size(), 1u);
  EXPECT_EQ(rk.rk_apep[0], pep);
  pep->Delete();
}

// A client's create message binds the entity to the handle the client reserved for it.
TEST_F(EntityPropertiesSpawnTest, RemoteSpawnBindsAReservedHandle) {
  CTstProperties* pep = NewProperties("remote");
  CTstEntity* penBaseline = NewObject<CTstEntity>();
  penBaseline->en_ulFlags = ENF_BASELINE;
  // The handle is reserved while no entity stands behind it. The spawn must fill this very handle
  // and not take a new one, or whatever already uses the reserved value would never reach the
  // entity.
  Handle<CEntity> hen(hvReserveHandle());
  const HANDLE hReserved = hen.GetHandle();
  CEntity* pen = pep->RemoteSpawnEntity(penBaseline, hen, nullptr);
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(hen.GetHandle(), hReserved);
  EXPECT_EQ(hen.Get(), pen);
  EXPECT_EQ(pep->ep_penEntity, nullptr);
  EXPECT_TRUE(m_pwo->wo_cenEntities.IsMember(pen));
  EXPECT_EQ(Switches().ts_ctSpawns, 1);
  // With nothing reserved, the spawn sets the handle to the new entity itself.
  Handle<CEntity> henFree;
  CEntity* penOther = pep->RemoteSpawnEntity(penBaseline, henFree, nullptr);
  EXPECT_EQ(henFree.Get(), penOther);
  EXPECT_EQ(pep->RemoteSpawnEntity(nullptr, henFree, nullptr), nullptr);  // the baseline is required
  // The baseline was made by the test and is only read for spawning, so the test also disposes of
  // it.
  penBaseline->DeleteInternally();
}

}  // namespace
}  // namespace wldtest
