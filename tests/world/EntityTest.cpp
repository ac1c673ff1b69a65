// Entities: defaults, deletion with its network notices and class references, iteration.
#include "WorldTestSupport.h"

namespace wldtest {
namespace {

// Spawns entities from properties, or makes one bare, then reads, deletes, copies or walks them in
// the fixture's world. World membership and class reference counts show that an entity really came
// or went, and two iterator classes turn a walk into a vector to compare. Switches(),
// en_bAllowClientDelete and the current network lie outside the entity, so the tests set them
// before the calls they are meant to affect.
class EntityTest : public CWorldTest {
 protected:
  // The cast is unchecked, so a given pec has to produce entities derived from CTstEntity.
  CTstEntity* Spawn(CEntityClass* pec = nullptr) {
    CTstProperties* pep = NewProperties("spawner", pec);
    return static_cast<CTstEntity*>(pep->SpawnEntity());
  }
};

TEST_F(EntityTest, DefaultsOfAnEntityMadeWithoutProperties) {
  CTstEntity* pen = NewObject<CTstEntity>();
  EXPECT_EQ(pen->en_ulEntityID, 0xFFFFFFFFu);
  EXPECT_EQ(pen->GetTemplateID(), 0xFFFFFFFFu);
  EXPECT_EQ(pen->GetLastUpdateSequence(), -1);
  const Box3f box = pen->GetBoundingBox();
  EXPECT_EQ(box.x0, -1.0f);
  EXPECT_EQ(box.y0, -1.0f);
  EXPECT_EQ(box.z0, -1.0f);
  EXPECT_EQ(box.x1, 1.0f);
  EXPECT_EQ(box.y1, 1.0f);
  EXPECT_EQ(box.z1, 1.0f);
  ExpectNear(pen->GetAbsPlacement(), QuatVect::Identity(), 0.0f);
  EXPECT_TRUE(pen->OnHullTouched({}, {}, nullptr, nullptr, {}, {}, 0.0f));
  EXPECT_TRUE(pen->IsRenderableVisible(nullptr));
  // The qualified name bypasses virtual dispatch, so the answer is CEntity's own and not that of
  // an override.
  EXPECT_EQ(pen->CEntity::GetNetBehavior(), NEB_INVALID);
  EXPECT_FALSE(pen->PreWorldChange());
  EXPECT_EQ(std::string(pen->mdGetName().c_str()), "CTstEntity");
  pen->DeleteInternally();
}

// Only a client's deletion of a NEB_DYNAMIC entity that nobody allowed is reported; the
// entity goes in every case.
TEST_F(EntityTest, ClientDeleteWarningTable) {
  // The first row is the one that warns. Each later row changes one of its conditions, except the
  // fourth, which sets both the entity's flag and the global permission.
  struct {
    ENetBehavior eneb;
    BOOL bFlag;
    INDEX bGlobal;
    BOOL bRemote;
    bool bWarns;
  } aCases[] = {
      {NEB_DYNAMIC, FALSE, 0, TRUE, true},  {NEB_DYNAMIC, TRUE, 0, TRUE, false},
      {NEB_DYNAMIC, FALSE, 1, TRUE, false}, {NEB_DYNAMIC, TRUE, 1, TRUE, false},
      {NEB_STATIC, FALSE, 0, TRUE, false},  {NEB_PREDICTED, FALSE, 0, TRUE, false},
      {NEB_NONE, FALSE, 0, TRUE, false},    {NEB_DYNAMIC, FALSE, 0, FALSE, false},
  };
  CFakeNetwork fn;
  netSetCurrent(&fn);
  for (const auto& c : aCases) {
    fn.fn_bRemote = c.bRemote;
    Switches().ts_eneb = c.eneb;
    CTstEntity* pen = Spawn();
    ASSERT_NE(pen, nullptr);
    if (c.bFlag) pen->en_ulFlags |= ENF_ALLOW_CLIENT_DELETE;
    en_bAllowClientDelete = c.bGlobal;
    const INDEX ctBefore = m_pwo->wo_cenEntities.Count();
    const std::vector<std::string> astr = CaptureLines([&] { pen->Delete(); });
    // Cleared at once because the global outlives the row: left at 1, it would silence warnings
    // expected later.
    en_bAllowClientDelete = 0;
    EXPECT_EQ(m_pwo->wo_cenEntities.Count(), ctBefore - 1);
    if (c.bWarns) {
      ASSERT_EQ(astr.size(), 1u);
      EXPECT_EQ(astr[0], "Client is deleting a NEB_DYNAMIC entity of type CTstEntity.");
    } else {
      // The streamed operand is evaluated only when the check fails, so astr[0] is never read from
      // an empty vector.
      EXPECT_TRUE(astr.empty()) << astr[0];
    }
  }
}

TEST_F(EntityTest, HostRemovesEveryDeletedEntityFromTheRelevantSet) {
  CFakeNetwork fn;
  fn.fn_bHost = TRUE;
  netSetCurrent(&fn);
  for (ENetBehavior eneb : {NEB_INVALID, NEB_NONE, NEB_STATIC, NEB_DYNAMIC, NEB_PREDICTED}) {
    Switches().ts_eneb = eneb;
    CTstEntity* pen = Spawn();
    // The handle is taken while the entity still exists; after Delete the pointer must not be used
    // for it.
    const HANDLE h = hvPointerToHandle(pen);
    pen->Delete();
    ASSERT_FALSE(fn.fn_ahRemoved.empty());
    EXPECT_EQ(fn.fn_ahRemoved.back(), h);
  }
  // Five deletions give five removals, so each sends exactly one, even for the three behaviours
  // that were never added.
  EXPECT_EQ(fn.fn_ahRemoved.size(), 5u);
  // Only dynamic and predicted spawned entities joined it.
  EXPECT_EQ(fn.fn_ahAdded.size(), 2u);
}

// Delete and DeleteInternally both give back the class reference that a live entity holds.
TEST_F(EntityTest, DeletionReleasesTheClassReference) {
  const SLONG ctRefs = m_pec->GetReferencesCount();
  CTstProperties* pep = NewProperties("holder");
  const SLONG ctWithProperties = m_pec->GetReferencesCount();
  EXPECT_EQ(ctWithProperties, ctRefs + 2);  // ep_pecClass and the properties' own reference
  CEntity* penA = pep->SpawnEntity();
  CEntity* penB = pep->SpawnEntity();
  // Each of the two entities holds two references, en_pecClass and the live one, hence 4. Each
  // deletion below gives back 2, leaving +2 and then +0.
  EXPECT_EQ(m_pec->GetReferencesCount(), ctWithProperties + 4);
  penA->Delete();
  EXPECT_EQ(m_pec->GetReferencesCount(), ctWithProperties + 2);
  penB->DeleteInternally();
  EXPECT_EQ(m_pec->GetReferencesCount(), ctWithProperties);
  EXPECT_EQ(m_pwo->wo_cenEntities.Count(), 0);
}

TEST_F(EntityTest, GetEntityPropertiesFindsVisibleAndHiddenNotSpawned) {
  CTstProperties* pepVisible = NewProperties("visible");
  CTstProperties* pepHidden = NewProperties("hidden");
  pepVisible->CreateEntity();
  pepHidden->CreateEntity();
  CEntity* penHidden = pepHidden->ep_penEntity;
  ASSERT_NE(penHidden, nullptr);
  m_pwo->wo_cepProperties.Remove(pepHidden);
  m_pwo->wo_cepHidden.Add(pepHidden);
  EXPECT_EQ(pepVisible->ep_penEntity->GetEntityProperties(), pepVisible);
  EXPECT_EQ(penHidden->GetEntityProperties(), pepHidden);
  CEntity* penSpawned = pepVisible->SpawnEntity();
  EXPECT_EQ(penSpawned->GetEntityProperties(), nullptr);
}

// Records each visited entity and, in its first call, deletes the listed ones other than the one
// being visited. Disarming follows the loop, so one call can delete several.
class CDeletingIterator : public CEntityIterator {
 public:
  void ProcessEntity(Handle<CEntity> hen) override {
    di_apenSeen.push_back(hen.Get());
    for (CEntity* pen : di_apenToDelete) {
      if (pen != nullptr && pen != hen.Get() && hvPointerToHandle(pen) != 0 && m_bArmed) {
        pen->Delete();
      }
    }
    m_bArmed = false;
  }
  std::vector<CEntity*> di_apenSeen;
  std::vector<CEntity*> di_apenToDelete;
  bool m_bArmed = true;
};

TEST_F(EntityTest, IteratorNeverReceivesAnEntityItDeleted) {
  std::vector<CEntity*> apen;
  for (INDEX i = 0; i < 5; i++) apen.push_back(Spawn());
  CDeletingIterator di;
  di.di_apenToDelete = {apen[2], apen[4]};
  wldIterateEntities(&di);
  // The first call deletes entities 2 and 4 while the walk is under way, so of 0 to 4 only 0, 1
  // and 3 are seen.
  ASSERT_EQ(di.di_apenSeen.size(), 3u);
  for (CEntity* pen : di.di_apenSeen) {
    EXPECT_NE(pen, apen[2]);
    EXPECT_NE(pen, apen[4]);
  }
}

class CRecordingIterator : public CEntityIterator {
 public:
  void ProcessEntity(Handle<CEntity> hen) override { ri_apen.push_back(hen.Get()); }
  std::vector<CEntity*> ri_apen;
};

// Every entity comes after the entities it depends on, in world order otherwise.
TEST_F(EntityTest, SortedIterationPutsDependenciesFirst) {
  CEntityClass* pecDependent = NewClass("CTstDependentEntity", "CTstProperties");
  struct {
    std::vector<INDEX> aiDependsOn;  // per entity, the index it depends on or -1
    std::vector<INDEX> aiExpected;
  } aCases[] = {
      {{-1, -1, -1}, {0, 1, 2}},
      {{1, -1, -1}, {1, 0, 2}},
      {{2, 0, -1}, {2, 0, 1}},
      {{-1, 3, 1, -1}, {0, 3, 1, 2}},
  };
  for (const auto& c : aCases) {
    std::vector<CTstDependentEntity*> apen;
    for (size_t i = 0; i < c.aiDependsOn.size(); i++) {
      apen.push_back(static_cast<CTstDependentEntity*>(Spawn(pecDependent)));
    }
    // Linking needs a second pass because an entity may depend on a later one: in {1, -1, -1}
    // entity 0 points to 1, which is spawned after it.
    for (size_t i = 0; i < c.aiDependsOn.size(); i++) {
      if (c.aiDependsOn[i] >= 0) apen[i]->td_henDependsOn = Handle<CEntity>(apen[size_t(c.aiDependsOn[i])]);
    }
    CRecordingIterator ri;
    // With {-1, 3, 1, -1}, 0 comes first, 1 pulls 3 ahead of itself, 2 finds 1 already placed and
    // 3 is not repeated: 0, 3, 1, 2.
    wldIterateEntitiesSorted(&ri);
    ASSERT_EQ(ri.ri_apen.size(), c.aiExpected.size());
    for (size_t i = 0; i < c.aiExpected.size(); i++) {
      EXPECT_EQ(ri.ri_apen[i], apen[size_t(c.aiExpected[i])]) << "position " << i;
    }
    // Empties the world for the next case, whose size check would otherwise count these entities
    // too.
    for (CEntity* pen : apen) pen->Delete();
  }
}

// An entity that leaves itself out of the collection must not stall the walk: it is reported once
// and still delivered, here in its usual place after penA.
TEST_F(EntityTest, SortedIterationEndsDespiteAnOverrideThatForgetsItself) {
  CEntityClass* pecForgetful = NewClass("CTstForgetfulEntity", "CTstProperties");
  CEntity* penA = Spawn();
  CEntity* penB = Spawn(pecForgetful);
  CRecordingIterator ri;
  const std::vector<std::string> astr = CaptureLines([&] { wldIterateEntitiesSorted(&ri); });
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0], "CTstForgetfulEntity did not collect itself for sorted iteration.");
  EXPECT_EQ(ri.ri_apen, (std::vector<CEntity*>{penA, penB}));
}

TEST_F(EntityTest, CopyJoinsTheCurrentWorldAndTakesTheClassReference) {
  CTstEntity* pen = Spawn();
  pen->te_slHealth = 42;
  // Counted after the original was spawned, so the 2 references gained below belong to the copy
  // alone.
  const SLONG ctRefs = m_pec->GetReferencesCount();
  const CMetaPointer mp = mdCopy(CMetaPointer(pen->mdGetDataType(), pen));
  CTstEntity* penCopy = static_cast<CTstEntity*>(mp.mp_pObject);
  ASSERT_NE(penCopy, nullptr);
  EXPECT_EQ(penCopy->te_slHealth, 42);
  EXPECT_TRUE(m_pwo->wo_cenEntities.IsMember(penCopy));
  EXPECT_EQ(m_pec->GetReferencesCount(), ctRefs + 2);  // en_pecClass and the live reference
}

}  // namespace
}  // namespace wldtest
