// A world's lists of entities and properties as a game sees them: entities and properties
// added, added again (refused), removed (absent ones ignored), hidden and shown, the lists
// edited directly between those calls, a world started from a copy and torn down; contents
// and order compared after every step with plain lists that do what the engine promises.
#include <algorithm>
#include <string>
#include <vector>

#include "WorldTestSupport.h"
#include "world/simulation/Simulation.h"

namespace wldtest {
namespace {

// A list that removes as the world's do: the first equal entry, the last one into its place.
template <class T>
void RemoveSwapping(std::vector<T*>& ap, T* p) {
  auto it = std::find(ap.begin(), ap.end(), p);
  if (it != ap.end()) {
    *it = ap.back();
    ap.pop_back();
  }
}

template <class T>
void RemoveKeepingOrder(std::vector<T*>& ap, T* p) {
  auto it = std::find(ap.begin(), ap.end(), p);
  if (it != ap.end()) ap.erase(it);
}

template <class T>
std::vector<T*> Entries(const CDynamicContainer<T>& c) {
  std::vector<T*> ap;
  for (INDEX i = 0; i < c.Count(); i++) ap.push_back(c.Pointer(i));
  return ap;
}

// Random choices that every run repeats.
class CSteps {
 public:
  ULONG Next(ULONG ulRange) {
    st_ul = st_ul * 1664525u + 1013904223u;
    return (st_ul >> 8) % ulRange;
  }

 private:
  ULONG st_ul = 12345;
};

class WorldMembershipTest : public CWorldTest {
 protected:
  void ExpectLists(const char* strStep) {
    SCOPED_TRACE(strStep);
    EXPECT_EQ(Entries(m_pwo->wo_cenEntities), m_apen);
    EXPECT_EQ(Entries(m_pwo->wo_cepProperties), m_apep);
    EXPECT_EQ(Entries(m_pwo->wo_cepHidden), m_apepHidden);
  }

  std::vector<CEntity*> m_apen;  // what the world's lists must hold, in their order
  std::vector<CEntityProperties*> m_apep;
  std::vector<CEntityProperties*> m_apepHidden;
};

// A long editing session of every kind of change, the lists checked after each one.
TEST_F(WorldMembershipTest, EveryChangeKeepsTheListsAndTheirOrder) {
  std::vector<CEntity*> apenDetached;  // taken out of the world, still alive
  CSteps st;
  for (INDEX iStep = 0; iStep < 600; iStep++) {
    const ULONG ulKind = iStep < 40 ? 0 : st.Next(10);
    std::string strStep = "step " + std::to_string(iStep) + " kind " + std::to_string(ulKind);
    CEntityProperties* pep = m_apep.empty() ? nullptr : m_apep[st.Next(ULONG(m_apep.size()))];
    switch (ulKind) {
      case 0: {  // new properties, and mostly their entity
        CTstProperties* pepNew = NewProperties("");
        m_apep.push_back(pepNew);
        if (iStep % 4 != 3) {
          pepNew->CreateEntity();
          m_apen.push_back(pepNew->ep_penEntity);
        }
        break;
      }
      case 1:  // an entity made for properties without one
        if (pep != nullptr && pep->ep_penEntity == nullptr) {
          pep->CreateEntity();
          m_apen.push_back(pep->ep_penEntity);
        }
        break;
      case 2:  // an entity deleted
        if (pep != nullptr && pep->ep_penEntity != nullptr) {
          RemoveSwapping(m_apen, pep->ep_penEntity);
          pep->DeleteEntity();
        }
        break;
      case 3:  // everything added again: refused
        for (CEntity* pen : m_apen) wldAddEntity(pen);
        for (CEntityProperties* pepListed : m_apep) wldAddEntityProperties(pepListed, FALSE);
        for (CEntityProperties* pepHidden : m_apepHidden) wldAddEntityProperties(pepHidden, FALSE);
        break;
      case 4:  // an entity taken out of the world, and taken out again (ignored)
        if (!m_apen.empty()) {
          CEntity* pen = m_apen[st.Next(ULONG(m_apen.size()))];
          // Its properties forget it, so that they do not delete it later.
          for (CEntityProperties* pepOwner : m_apep) {
            if (pepOwner->ep_penEntity == pen) pepOwner->ep_penEntity = nullptr;
          }
          wldRemEntity(pen);
          wldRemEntity(pen);
          RemoveSwapping(m_apen, pen);
          apenDetached.push_back(pen);
        }
        break;
      case 5:  // a detached entity comes back at the end
        if (!apenDetached.empty()) {
          CEntity* pen = apenDetached.back();
          apenDetached.pop_back();
          wldAddEntity(pen);
          wldAddEntity(pen);
          m_apen.push_back(pen);
        }
        break;
      case 6:  // hidden: its entity goes, the properties move keeping the others' order
        if (pep != nullptr) {
          if (pep->ep_penEntity != nullptr) RemoveSwapping(m_apen, pep->ep_penEntity);
          pep->Hide();
          RemoveKeepingOrder(m_apep, pep);
          m_apepHidden.push_back(pep);
        }
        break;
      case 7:  // shown again with a new entity
        if (!m_apepHidden.empty()) {
          CEntityProperties* pepShown = m_apepHidden[st.Next(ULONG(m_apepHidden.size()))];
          pepShown->Show();
          RemoveKeepingOrder(m_apepHidden, pepShown);
          m_apep.push_back(pepShown);
          m_apen.push_back(pepShown->ep_penEntity);
        }
        break;
      case 8:  // properties deleted with their entity
        if (pep != nullptr) {
          if (pep->ep_penEntity != nullptr) RemoveSwapping(m_apen, pep->ep_penEntity);
          RemoveSwapping(m_apep, pep);
          pep->Delete();
        }
        break;
      case 9: {  // removals of what the world does not hold: nothing changes
        CTstProperties* pepStray = static_cast<CTstProperties*>(m_pec->CreateEntityProperties());
        wldRemEntityProperties(pepStray);
        for (CEntity* pen : apenDetached) wldRemEntity(pen);
        wldAddEntity(nullptr);
        wldAddEntityProperties(nullptr, TRUE);
        pepStray->Delete();
        break;
      }
    }
    ExpectLists(strStep.c_str());
    if (HasFailure()) break;
  }
  for (CEntity* pen : apenDetached) pen->Delete();
  ExpectLists("detached entities deleted");
}

// Direct edits of the public lists between the world's calls, the world's indices warmed up
// before each: the calls still answer from the lists as they are.
TEST_F(WorldMembershipTest, DirectEditsOfTheListsAreSeenByTheNextCall) {
  for (INDEX i = 0; i < 6; i++) {
    CTstProperties* pep = NewProperties("");
    pep->CreateEntity();
    m_apep.push_back(pep);
    m_apen.push_back(pep->ep_penEntity);
  }
  auto Warm = [&] {
    for (CEntity* pen : m_apen) wldAddEntity(pen);
    for (CEntityProperties* pep : m_apep) wldAddEntityProperties(pep, FALSE);
    for (CEntity* pen : m_apen) wldAddEntity(pen);
  };

  // Taken out directly, added again through the world: at the end.
  Warm();
  CEntityProperties* pepMoved = m_apep[1];
  m_pwo->wo_cepProperties.Remove(pepMoved);
  wldAddEntityProperties(pepMoved, FALSE);
  RemoveSwapping(m_apep, pepMoved);
  m_apep.push_back(pepMoved);
  ExpectLists("removed directly, added again");

  // Taken out and put back directly (the count is as before): removal still finds it.
  Warm();
  CEntity* penBack = m_apen[2];
  m_pwo->wo_cenEntities.Remove(penBack);
  m_pwo->wo_cenEntities.Add(penBack);
  RemoveSwapping(m_apen, penBack);
  m_apen.push_back(penBack);
  wldAddEntity(penBack);
  ExpectLists("put back directly");

  // An entity added directly is not added twice.
  Warm();
  CTstProperties* pepDirect = NewProperties("");
  m_apep.push_back(pepDirect);
  pepDirect->CreateEntity();  // through the world
  m_apen.push_back(pepDirect->ep_penEntity);
  CEntity* penDirect = pepDirect->ep_penEntity;
  wldRemEntity(penDirect);
  m_pwo->wo_cenEntities.Add(penDirect);
  wldAddEntity(penDirect);
  RemoveSwapping(m_apen, penDirect);
  m_apen.push_back(penDirect);
  ExpectLists("added directly");

  // An entry written over in place, announced: the old entity is gone, the new one listed.
  Warm();
  CEntity* penOld = m_apen[0];
  CEntity* penNew = m_apen[4];
  m_pwo->wo_cenEntities.Remove(penNew);  // the last entry moves into its place
  RemoveSwapping(m_apen, penNew);
  const INDEX iOld = m_pwo->wo_cenEntities.Index(penOld);
  Warm();
  m_pwo->wo_cenEntities[iOld] = penNew;
  m_pwo->MarkMembersChanged();
  wldAddEntity(penNew);
  wldAddEntity(penOld);
  m_apen[size_t(iOld)] = penNew;
  m_apen.push_back(penOld);
  ExpectLists("written over in place");
}

// What a damaged file can leave, a list with a repeated entry and a null: removals take the
// first equal entry, as they always did, also the null's.
TEST_F(WorldMembershipTest, RemovalsTakeTheFirstEqualEntryOfADamagedList) {
  for (INDEX i = 0; i < 5; i++) {
    CTstProperties* pep = NewProperties("");
    pep->CreateEntity();
    m_apep.push_back(pep);
    m_apen.push_back(pep->ep_penEntity);
  }
  wldAddEntity(m_apen[0]);
  wldAddEntity(m_apen[1]);
  CEntity* penTwice = m_apen[1];
  for (CEntity* pen : {penTwice, static_cast<CEntity*>(nullptr), m_apen[3]}) {
    m_pwo->wo_cenEntities.Add(pen);
    m_apen.push_back(pen);
  }
  wldAddEntity(penTwice);  // refused
  wldAddEntity(m_apen[3]);
  ExpectLists("damaged");
  wldRemEntity(penTwice);
  RemoveSwapping(m_apen, penTwice);
  ExpectLists("first of a repeated entry removed");
  wldRemEntity(nullptr);
  RemoveSwapping(m_apen, static_cast<CEntity*>(nullptr));
  ExpectLists("null removed");
  wldRemEntity(m_apen[3]);
  RemoveSwapping(m_apen, m_apen[3]);
  ExpectLists("first of the other repeated entry removed");
  // The lists hold each entity once again; the fixture's end deletes them once.
  EXPECT_EQ(std::count(m_apen.begin(), m_apen.end(), penTwice), 1);
}

// A world start: the level's entities copied into a new world, each listed once in the level's
// order, then the new world edited and torn down in today's order.
TEST_F(WorldMembershipTest, AStartedWorldListsEachCopyOnceAndEndsInOrder) {
  for (INDEX i = 0; i < 40; i++) {
    CTstProperties* pep = NewProperties(("level " + std::to_string(i)).c_str());
    pep->CreateEntity();
    pep->ep_penEntity = nullptr;  // a level keeps its entities apart from the properties
  }
  // The level's own order after a few removals, which move the last entry forward.
  for (ULONG ulID : {3u, 17u, 0u}) m_pwo->FindEntityByID(ulID)->Delete();
  std::vector<ULONG> aulLevel;
  for (INDEX i = 0; i < m_pwo->wo_cenEntities.Count(); i++) {
    aulLevel.push_back(m_pwo->wo_cenEntities.Pointer(i)->en_ulEntityID);
  }

  std::vector<std::string> astrLog;
  CWorld* pwoStarted = nullptr;
  {
    CSimulation sim;
    Ptr<CWorld> pwo = sim.LoadWorld(m_pwo);
    pwoStarted = pwo.Get();
    pwoStarted->AddRef();
    wldSetCurrent(nullptr);
  }
  {
    CSetCurrentWorld scw(pwoStarted);
    std::vector<ULONG> aulStarted;
    for (INDEX i = 0; i < pwoStarted->wo_cenEntities.Count(); i++) {
      CEntity* pen = pwoStarted->wo_cenEntities.Pointer(i);
      aulStarted.push_back(pen->en_ulEntityID);
      EXPECT_EQ(m_pwo->wo_cenEntities.Index(pen), -1);  // copies, not the level's entities
    }
    EXPECT_EQ(aulStarted, aulLevel);
    EXPECT_EQ(pwoStarted->wo_cepProperties.Count(), 0);  // the editor's data stays behind

    // Added again: refused; a spawned entity joins at the end; one leaves from the middle.
    m_apen = Entries(pwoStarted->wo_cenEntities);
    for (CEntity* pen : m_apen) wldAddEntity(pen);
    EXPECT_EQ(Entries(pwoStarted->wo_cenEntities), m_apen);
    CEntity* penSpawned = m_pwo->wo_cepProperties.Pointer(0)->SpawnEntity();
    ASSERT_NE(penSpawned, nullptr);
    m_apen.push_back(penSpawned);
    CEntity* penMiddle = m_apen[10];
    RemoveSwapping(m_apen, penMiddle);
    penMiddle->Delete();
    EXPECT_EQ(Entries(pwoStarted->wo_cenEntities), m_apen);
  }

  // The end deletes the first entry until none is left; each removal moves the last entry
  // to the front.
  std::vector<std::string> astrExpected;
  for (std::vector<CEntity*> apen = m_apen; !apen.empty();) {
    astrExpected.push_back("entity " + std::to_string(apen[0]->en_ulEntityID));
    RemoveSwapping(apen, apen[0]);
  }
  Switches().ts_pastrLog = &astrLog;
  pwoStarted->RemRef();
  Switches().ts_pastrLog = nullptr;
  EXPECT_EQ(astrLog, astrExpected);
}

}  // namespace
}  // namespace wldtest
