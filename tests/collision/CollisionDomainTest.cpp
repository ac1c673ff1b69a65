// Tests of the collision domain and its broad phase: registration, the active list, the pair
// filter, every overlapping pair reaching a collider once (against brute force), colliders
// that delete, move and activate hulls mid-pass, the same pair sequence whatever the hulls'
// addresses, and a grid re-initialised under hulls it holds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"

using namespace DrovaneEngine;

namespace {

// One type serves all the hulls in these tests, so a single registration covers each pair.
CDataType _dtBoxHull(DTT_SIMPLE, "CTstDomainHull");

class CTstHull : public CHull {
 public:
  explicit CTstHull(const Box3f& box) : m_box(box) {}
  CDataType* mdGetDataType() const override { return &_dtBoxHull; }
  Box3f GetAbsBoundingBox() override { return m_box; }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
  // Handed out as it is. Assigning a new box does not tell the grid, so a test that moves a hull
  // must call MoveHull afterwards.
  Box3f m_box;
};

// Stand-ins for bodies: only their addresses and flags matter to collision.
struct CTstBody {
  ULONG ulFlags = 0;
};
// The result must not be used as a real CBody; TstBodyFlags, installed as the flags hook, casts it
// back before reading.
CBody* AsBody(CTstBody* p) { return reinterpret_cast<CBody*>(p); }
ULONG TstBodyFlags(CBody* pbo) { return reinterpret_cast<CTstBody*>(pbo)->ulFlags; }

// The y range is centred on 0, so two cubes overlap whenever their x and z ranges do. Cube(50, 0,
// 2) spans 49 to 51 in x and -1 to 1 in y and z.
Box3f Cube(FLOAT x, FLOAT z, FLOAT fSide) {
  const FLOAT h = fSide * 0.5f;
  return Box3f{x - h, -h, z - h, x + h, h, z + h};
}
// The comparisons include equality, so boxes that merely touch count as overlapping.
BOOL Overlap(const Box3f& a, const Box3f& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

// What the recording collider saw, and what it does to the world while it runs.
std::vector<std::pair<CHull*, CHull*>> _aPairs;
// Serial numbers are kept beside the pointers because a hull may be deleted during a pass and its
// address used again, while its number still tells it apart.
std::vector<std::pair<ULONG, ULONG>> _aSerials;
void (*_pfnOnPair)(CHull*, CHull*) = nullptr;

// The broad phase may deliver neighbours whose boxes do not meet, so they are dropped here and the
// records can be compared with brute force. Both records are made before the hook runs, since the
// hook may delete a or b.
void RecordingCollider(CHull* a, CHull* b) {
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  if (Overlap(a->GetAbsBoundingBox(), b->GetAbsBoundingBox())) {
    _aPairs.push_back({a, b});
    _aSerials.push_back({a->hu_ulSerial, b->hu_ulSerial});
    if (_pfnOnPair != nullptr) _pfnOnPair(a, b);
  }
}

class CldDomainTest : public ::testing::Test {
 public:
  // The physics record is saved before its flags hook is replaced; without that hook the bodies of
  // these tests would be read as real ones. The collider and the hook must be in place before a
  // pass runs.
  void SetUp() override {
    m_cphKept = cld_cphPhysics;
    cldClearColliders();
    cldClearCategories();
    cldRegisterCollider(&_dtBoxHull, &_dtBoxHull, &RecordingCollider);
    cld_cphPhysics.cph_pfnGetBodyFlags = &TstBodyFlags;
    cld_bUseCollisionGrid = TRUE;
    _aPairs.clear();
    _aSerials.clear();
    _pfnOnPair = nullptr;
    m_pcd = new CCollisionDomain;
    m_pcd->cd_pcgCollisionGrid->Initialize(12, 4096.0f);
  }
  // The hulls go before the domain, so they leave it while it still exists. The bodies in m_abo
  // outlive both, as they are freed with the fixture itself.
  void TearDown() override {
    for (CTstHull* phu : m_ahu) delete phu;
    m_ahu.clear();
    delete m_pcd;
    cld_cphPhysics = m_cphKept;
    cld_bUseCollisionGrid = TRUE;
    _pfnOnPair = nullptr;
    cldClearColliders();
  }  CCollisionPhysicsHooks m_cphKept;  // the record as the engine filled it

  // A hull of its own dynamic body, in the domain, active or not.
  CTstHull* NewHull(const Box3f& box, BOOL bActive) {
    // Each body is allocated on its own, so its address stays valid when the vector grows.
    m_abo.push_back(std::make_unique<CTstBody>());
    CTstHull* phu = new CTstHull(box);
    phu->SetBody(AsBody(m_abo.back().get()));
    // Joining the domain hands out the serial number, so hulls are numbered in the order of the
    // NewHull calls, starting from 1 in a fresh domain.
    m_pcd->AddHull(phu);
    if (bActive) phu->Activate();
    m_ahu.push_back(phu);
    return phu;
  }
  // Takes the hull out of m_ahu before freeing it, so that neither Expected nor TearDown meets a
  // dead pointer. A hull that is not listed is left alone.
  void DeleteHull(CHull* phu) {
    for (size_t i = 0; i < m_ahu.size(); i++) {
      if (m_ahu[i] == phu) {
        m_ahu.erase(m_ahu.begin() + i);
        delete phu;
        return;
      }
    }
  }
  // The pairs brute force expects: boxes overlap and at least one hull is active.
  std::set<std::pair<CHull*, CHull*>> Expected() {
    std::set<std::pair<CHull*, CHull*>> set;
    for (size_t i = 0; i < m_ahu.size(); i++) {
      for (size_t j = i + 1; j < m_ahu.size(); j++) {
        CTstHull* a = m_ahu[i];
        CTstHull* b = m_ahu[j];
        if ((a->IsActive() || b->IsActive()) && Overlap(a->m_box, b->m_box)) {
          set.insert({std::min<CHull*>(a, b), std::max<CHull*>(a, b)});
        }
      }
    }
    return set;
  }
  // A pair reported a second time counts as a duplicate in either order: (A, B) followed by (B, A)
  // gives one entry and a count of 1.
  static std::set<std::pair<CHull*, CHull*>> Unordered(const std::vector<std::pair<CHull*, CHull*>>& a,
                                                       size_t& ctDuplicates) {
    std::set<std::pair<CHull*, CHull*>> set;
    ctDuplicates = 0;
    for (const auto& p : a) {
      if (!set.insert({std::min(p.first, p.second), std::max(p.first, p.second)}).second) ctDuplicates++;
    }
    return set;
  }
  CCollisionDomain* m_pcd = nullptr;
  std::vector<CTstHull*> m_ahu;
  std::vector<std::unique_ptr<CTstBody>> m_abo;
};

TEST_F(CldDomainTest, RegistrationIsOnceAndTheActiveListHasNoNullsOutsideThePass) {
  CTstHull* phu = NewHull(Cube(0, 0, 1), TRUE);
  // Adding the hull again must change neither the list nor its serial number.
  m_pcd->AddHull(phu);
  EXPECT_EQ(m_pcd->cd_chuHulls.Count(), 1);
  EXPECT_TRUE(phu->as_ulFlags & ASF_ADDEDTODOMAIN);
  EXPECT_EQ(phu->hu_ulSerial, 1u);
  CTstHull huStray(Cube(0, 0, 1));
  m_pcd->RemHull(&huStray);  // never added: nothing
  EXPECT_EQ(m_pcd->cd_chuHulls.Count(), 1);
  phu->Activate();
  EXPECT_EQ(m_pcd->cd_chuActiveHulls.Count(), 1);
  // Setting the flag by hand imitates a running pass. Deactivation then leaves a null in the slot
  // instead of shortening the list, which would shift entries under the pass's index.
  m_pcd->cd_bProcessingCollisions = TRUE;
  phu->Deactivate();
  EXPECT_EQ(m_pcd->cd_chuActiveHulls.Count(), 1);
  EXPECT_EQ(m_pcd->cd_chuActiveHulls[0], nullptr);
  m_pcd->cd_bProcessingCollisions = FALSE;
  // A real pass closes the gaps at its end, so the null left above is gone.
  m_pcd->FindCollisions();
  EXPECT_EQ(m_pcd->cd_chuActiveHulls.Count(), 0);
  DeleteHull(phu);
  EXPECT_EQ(m_pcd->cd_chuHulls.Count(), 0);
  // Nodes in use are the allocated ones less the free ones; a single node stays when the last hull
  // has left.
  EXPECT_EQ(m_pcd->cd_pcgCollisionGrid->cgd_agndNodes.Count() - m_pcd->cd_pcgCollisionGrid->cgd_aNodesFreeIndices.Count(), 1);
}

TEST_F(CldDomainTest, EveryOverlappingPairReachesAColliderOnceInBothPasses) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<FLOAT> pos(-150.0f, 150.0f), size(0.5f, 20.0f);
  // About two thirds of the hulls are active, which gives pairs with two active hulls, with one
  // and with none.
  for (INDEX i = 0; i < 400; i++) NewHull(Cube(pos(rng), pos(rng), size(rng)), rng() % 3 != 0);
  // Both passes run over the same hulls in the same domain, so the second also shows that the
  // first left nothing behind that hides a pair.
  for (BOOL bGrid : {TRUE, FALSE}) {
    cld_bUseCollisionGrid = bGrid;
    _aPairs.clear();
    m_pcd->FindCollisions();
    size_t ctDuplicates;
    const auto set = Unordered(_aPairs, ctDuplicates);
    EXPECT_EQ(ctDuplicates, 0u);
    if (bGrid) {
      EXPECT_EQ(set, Expected());
      // Two active hulls: the one with the higher serial comes first; else the active one.
      for (const auto& p : _aPairs) {
        if (p.first->IsActive() && p.second->IsActive()) {
          EXPECT_GT(p.first->hu_ulSerial, p.second->hu_ulSerial);
        } else {
          EXPECT_TRUE(p.first->IsActive());
        }
      }
    } else {
      // Without the grid, two inactive hulls meet as well.
      std::set<std::pair<CHull*, CHull*>> setAll;
      for (size_t i = 0; i < m_ahu.size(); i++)
        for (size_t j = i + 1; j < m_ahu.size(); j++)
          if (Overlap(m_ahu[i]->m_box, m_ahu[j]->m_box))
            setAll.insert({std::min<CHull*>(m_ahu[i], m_ahu[j]), std::max<CHull*>(m_ahu[i], m_ahu[j])});
      EXPECT_EQ(set, setAll);
    }
  }
}

TEST_F(CldDomainTest, FiltersKeepSameBodyStillAndIgnoredPairsFromColliders) {
  CTstBody boKinematic;
  boKinematic.ulFlags = ASF_KINEMATIC;
  // The hulls stand in three clusters, at x = 0, 50 and -50, too far apart to meet. Each cluster
  // tries its own reasons for a refusal, and one pair, kinematic with dynamic, is left over.
  CTstHull* phuA = NewHull(Cube(0, 0, 2), TRUE);
  CTstHull* phuSameBody = NewHull(Cube(0, 0, 2), TRUE);
  // Replaces the body NewHull gave, so the two overlapping active hulls now share one.
  phuSameBody->SetBody(phuA->GetBody());
  CTstHull* phuKinematic = NewHull(Cube(50, 0, 2), TRUE);
  phuKinematic->SetBody(AsBody(&boKinematic));
  CTstHull* phuBodiless = NewHull(Cube(50, 0, 2), FALSE);
  phuBodiless->SetBody(nullptr);
  CTstHull* phuDynamic = NewHull(Cube(50, 0, 2), FALSE);
  const IDENT idGhost = strConvertStringToID("CldTstGhost");
  CTstHull* phuGhost = NewHull(Cube(-50, 0, 2), TRUE);
  CTstHull* phuOther = NewHull(Cube(-50, 0, 2), FALSE);
  phuGhost->SetCategory(idGhost);
  // The flag belongs to the category and is looked at when a pair is about to be dispatched, so
  // CanCollideWith below still accepts the pair.
  cldSetHullCategoryDefaultFlags(idGhost, HCF_IGNORE);
  m_pcd->FindCollisions();
  size_t ctDuplicates;
  const auto set = Unordered(_aPairs, ctDuplicates);
  const std::set<std::pair<CHull*, CHull*>> setExpected{
      {std::min<CHull*>(phuKinematic, phuDynamic), std::max<CHull*>(phuKinematic, phuDynamic)}};
  // Two inactive hulls are never paired through the grid.
  EXPECT_TRUE(phuBodiless->CanCollideWith(phuDynamic));
  EXPECT_EQ(set, setExpected);
  EXPECT_FALSE(phuA->CanCollideWith(phuSameBody));
  EXPECT_FALSE(phuKinematic->CanCollideWith(phuBodiless));
  EXPECT_TRUE(phuGhost->CanCollideWith(phuOther));  // the category, not the body, keeps them apart
  // TearDown does not clear the categories, so the ghost's flag is removed here before it can
  // reach another test.
  cldClearCategories();
}

TEST_F(CldDomainTest, MechanismPartsAndIgnoredMechanismsDoNotCollide) {
  CStaticStackArray<UBYTE> aubTable;
  aubTable.Push(1);
  // The table starts as a single zero byte: no two parts are marked until _cldSetPartFlag marks 0
  // and 1.
  aubTable[0] = 0;
  // The lambda captures nothing, so it reaches the table through a static pointer, which is set
  // again on each run because the table is a local.
  static CStaticStackArray<UBYTE>* _paub;
  _paub = &aubTable;
  cld_cphPhysics.cph_pfnGetIntercollisionTable = [](CMechanism*) { return _paub; };
  // Deliberately one-sided: 0x1000 < 0x2000 makes A ignore B but not B ignore A, so the order of
  // the call decides the result.
  cld_cphPhysics.cph_pfnIsIgnored = [](CMechanism* a, CMechanism* b) { return BOOL(a < b); };
  // Made-up addresses that are handed around and compared; nothing may read through them.
  CMechanism* pmchA = reinterpret_cast<CMechanism*>(0x1000);
  CMechanism* pmchB = reinterpret_cast<CMechanism*>(0x2000);
  CTstHull* aphu[4];
  for (INDEX i = 0; i < 4; i++) aphu[i] = NewHull(Cube(0, 0, 1), TRUE);
  aphu[0]->SetMechanism(pmchA);
  aphu[1]->SetMechanism(pmchA);
  aphu[0]->hu_iPartIndex = 0;
  aphu[1]->hu_iPartIndex = 1;
  EXPECT_TRUE(aphu[0]->CanCollideWith(aphu[1]));
  _cldSetPartFlag(aubTable, 0, 1);
  EXPECT_FALSE(aphu[0]->CanCollideWith(aphu[1]));
  aphu[1]->hu_iPartIndex = 0;
  EXPECT_FALSE(aphu[0]->CanCollideWith(aphu[1]));  // one part
  aphu[2]->SetMechanism(pmchB);
  EXPECT_FALSE(aphu[0]->CanCollideWith(aphu[2]));  // A ignores B
  EXPECT_TRUE(aphu[2]->CanCollideWith(aphu[0]));
  EXPECT_TRUE(aphu[0]->CanCollideWith(aphu[3]));   // no mechanism on one side
}

TEST_F(CldDomainTest, BodiesReachTheHullSubtreeAndLeaveWithTheParent) {
  CTstBody bo;
  CTstHull* phuRoot = NewHull(Cube(0, 0, 1), FALSE);
  CTstHull* phuChild = NewHull(Cube(0, 0, 1), FALSE);
  phuChild->SetParent(phuRoot);
  // The body set on the root replaces the one that NewHull gave the child, because the child is
  // already attached.
  phuRoot->SetBody(AsBody(&bo));
  EXPECT_EQ(phuChild->GetBody(), AsBody(&bo));
  // The child had the parent's body, so it leaves without one; its earlier body is not restored,
  // and the root keeps its own.
  phuChild->SetParent(nullptr);  // away from a hull of the same body
  EXPECT_EQ(phuChild->GetBody(), nullptr);
  EXPECT_EQ(phuRoot->GetBody(), AsBody(&bo));
}

TEST(CldHullTest, NewHullsAndTemplatesStartOutsideAnyPartAndGrid) {
  struct CTstTemplate : CHullTemplate {
    CDataType* mdGetDataType() const override { return nullptr; }
    CHull* CreateHull(CMaterialAttributes*, FLOAT, const Vector3f&) override { return nullptr; }
    void OnStretch(const Vector3f&) override {}
    void GetMassProperties(FLOAT, FLOAT&, Vector3f&) override {}
  } ht;
  // Zero is a valid part index, so -1 has to mark a hull that belongs to no part.
  EXPECT_EQ(ht.hut_iPartIndex, -1);
  // A template that does not override the box gets a small one around the origin, 0.01 to each
  // side, instead of an empty one.
  const Box3f box = ht.GetHullBoundingBox();
  EXPECT_EQ(box.x0, -0.01f);
  EXPECT_EQ(box.z1, 0.01f);
  CTstHull hu(Cube(0, 0, 1));
  EXPECT_EQ(hu.hu_iPartIndex, -1);
  EXPECT_EQ(hu.hu_iSubLevel, -1);
  EXPECT_EQ(hu.hu_ix1, -1);
  EXPECT_EQ(hu.hu_idCategory, _st_idInvalid);
  EXPECT_FALSE(hu.IsTested());
  hu.SetTested();
  EXPECT_TRUE(hu.IsTested());
  hu.RemoveTested();
  EXPECT_FALSE(hu.IsTested());
  const Box3f boxRel = hu.GetRelBoundingBox();
  EXPECT_EQ(boxRel.x0, -1.0f);
  EXPECT_EQ(boxRel.y1, 1.0f);
}

// Colliders whose notifications delete, move and activate hulls while the pass runs.
CldDomainTest* _pTest = nullptr;
std::vector<CTstHull*> _ahuVictims;
CTstHull* _phuMover = nullptr;
CTstHull* _phuSleeper = nullptr;

TEST_F(CldDomainTest, CollidersMayDeleteMoveAndActivateHullsMidPass) {
  std::mt19937 rng(79);
  std::uniform_real_distribution<FLOAT> pos(-40.0f, 40.0f), size(2.0f, 12.0f);
  for (INDEX i = 0; i < 200; i++) NewHull(Cube(pos(rng), pos(rng), size(rng)), rng() % 2 == 0);
  _pTest = this;
  // Hulls 20 to 59, deleted from the back. The mover, hull 5, and the sleeper, added last, lie
  // outside that range.
  _ahuVictims.assign(m_ahu.begin() + 20, m_ahu.begin() + 60);
  _phuMover = m_ahu[5];
  // Spans -100 to 100, while the others stay within 46 of the origin when the pass begins.
  _phuSleeper = NewHull(Cube(0, 0, 200), FALSE);  // meets everything once awake
  _pfnOnPair = [](CHull* a, CHull* b) {
    // The size already includes the present pair, so a victim goes at the third, sixth, ninth pair
    // and so on. After this a and b may be dangling and must not be touched.
    if (!_ahuVictims.empty() && (_aPairs.size() % 3 == 0)) {
      CTstHull* phu = _ahuVictims.back();
      _ahuVictims.pop_back();
      if (phu != _phuMover && phu != _phuSleeper) _pTest->DeleteHull(phu);  // maybe a or b
    }
    if (_aPairs.size() % 7 == 0) {
      // The new centre is the old left edge plus 3 and half the side is 2.5, so the left edge
      // moves by 0.5 each time: from 10 to 10.5. The z centre becomes 0.
      _phuMover->m_box = Cube(_phuMover->m_box.x0 + 3.0f, 0.0f, 5.0f);
      _pTest->m_pcd->MoveHull(_phuMover);
    }
    // Waking a hull lengthens the active list while the pass walks it; the new entry has to be
    // coped with there and still be listed at the end.
    if (_aPairs.size() == 10) _phuSleeper->Activate();
    (void)a;
    (void)b;
  };
  m_pcd->FindCollisions();
  size_t ctDuplicates;
  std::set<std::pair<ULONG, ULONG>> setSerials;
  for (const auto& p : _aSerials) {
    // However the world changes during the pass, two hulls may meet once at most, whichever of
    // them comes first.
    EXPECT_TRUE(setSerials.insert({std::min(p.first, p.second), std::max(p.first, p.second)}).second);
  }
  EXPECT_GT(_aPairs.size(), 50u);
  for (INDEX i = 0; i < m_pcd->cd_chuActiveHulls.Count(); i++) EXPECT_NE(m_pcd->cd_chuActiveHulls[i], nullptr);
  EXPECT_TRUE(m_pcd->IsHullInActiveHulls(_phuSleeper));
  EXPECT_FALSE(m_pcd->cd_bProcessingCollisions);
  // The next pass sees the world as it is now: exactly the overlapping pairs.
  _pfnOnPair = nullptr;
  _aPairs.clear();
  m_pcd->FindCollisions();
  EXPECT_EQ(Unordered(_aPairs, ctDuplicates), Expected());
  EXPECT_EQ(ctDuplicates, 0u);
}

// One pass as the broad phase takes it, with one grid query at each turn and nothing found
// ahead: the reference that the pass must match pair for pair.
void ReferencePass(CCollisionDomain* pcd) {
  pcd->cd_bProcessingCollisions = TRUE;
  // Hulls that have had their turn. A pair of two active hulls is taken in the earlier turn and
  // skipped in the later one, which keeps it single.
  std::set<CHull*> setTurned;
  CStaticStackArray<CGridCandidate> agc;
  // The count is read again at each step, because a collider may wake a hull and lengthen the
  // list.
  for (INDEX i = 0; i < pcd->cd_chuActiveHulls.Count(); i++) {
    CHull* phu = pcd->cd_chuActiveHulls[i];
    // A null is a hull that left the list during the pass; a failed insertion is one that is
    // listed twice and has been dealt with.
    if (phu == nullptr || !setTurned.insert(phu).second) continue;
    pcd->cd_pcgCollisionGrid->GetCandidatesNearBox(agc, phu->GetAbsBoundingBox());
    // The partners are all chosen before the first collider of this turn runs, so changes made by
    // colliders do not alter the choice. Handles are used because any of these hulls may be
    // deleted meanwhile.
    std::vector<Handle<CHull>> ahPartners;
    for (INDEX j = 0; j < agc.Count(); j++) {
      CHull* phuN = agc[j].gc_phu;
      if (setTurned.count(phuN) == 0 && phu->CanCollideWith(phuN)) ahPartners.emplace_back(phuN);
    }
    const Handle<CHull> hHull(phu);
    for (const Handle<CHull>& h : ahPartners) {
      CHull* phuN = h.Get();
      // A deleted partner costs one pair, but when the hull whose turn it is has gone, the rest of
      // its turn goes with it.
      if (phuN == nullptr) continue;
      CHull* phuH = hHull.Get();
      if (phuH == nullptr) break;
      // The partner comes first only if it is active and has the higher serial. For hull 3 meeting
      // hull 8 that gives (8, 3) when 8 is active and (3, 8) when it is not. The flag is read now,
      // since an earlier collider may have woken the partner.
      const BOOL bSwap = (phuN->as_ulFlags & ASF_ACTIVE) && phuH->hu_ulSerial < phuN->hu_ulSerial;
      CHull* phuFirst = bSwap ? phuN : phuH;
      CHull* phuSecond = bSwap ? phuH : phuN;
      // Must come before the test below, which reads the flags of the current pair.
      cldSetCurrentPair(phuFirst, phuSecond);
      if (((cld_ulPairFlagsFirst | cld_ulPairFlagsSecond) & HCF_IGNORE) == 0) cldInvokeCollider(phuFirst, phuSecond);
    }
  }
  CDynamicContainer<CHull>& dc = pcd->cd_chuActiveHulls;
  // The index stays put after a removal, because another entry may now occupy the slot.
  for (INDEX i = 0; i < dc.Count();) {
    if (dc[i] == nullptr) {
      dc.RemoveAt(i);
    } else {
      i++;
    }
  }
  pcd->cd_bProcessingCollisions = FALSE;
}

// The pass finds the neighbours of many hulls ahead of their turns; colliders that delete and
// move hulls (changing the grid under lists found already) and wake one must still see exactly
// the pairs, in exactly the order, of a pass that asks the grid at every turn.
TEST_F(CldDomainTest, PairsFoundAheadAreThePairsOfOneQueryPerTurn) {
  // Builds the world from a fixed seed, runs two passes and returns the serial numbers of the
  // pairs in order. Both kinds of pass thus start from equal worlds, and their lists can be
  // compared element by element.
  auto run = [this](BOOL bReference, BOOL bChanges) {
    std::mt19937 rng(97);
    std::uniform_real_distribution<FLOAT> pos(-40.0f, 40.0f), size(2.0f, 12.0f);
    for (INDEX i = 0; i < 300; i++) NewHull(Cube(pos(rng), pos(rng), size(rng)), rng() % 3 != 0);
    _pTest = this;
    _ahuVictims.assign(m_ahu.begin() + 20, m_ahu.begin() + 90);
    _phuMover = m_ahu[5];
    _phuSleeper = NewHull(Cube(0, 0, 200), FALSE);
    _pfnOnPair = nullptr;
    if (bChanges) {
      _pfnOnPair = [](CHull*, CHull*) {
        if (!_ahuVictims.empty() && (_aPairs.size() % 5 == 0)) {
          CTstHull* phu = _ahuVictims.back();
          _ahuVictims.pop_back();
          if (phu != _phuMover && phu != _phuSleeper) _pTest->DeleteHull(phu);
        }
        // _aPairs is not emptied between the two passes, so these counts run on through the second
        // and the sleeper is woken at one point of the whole run.
        if (_aPairs.size() % 11 == 0) {
          // The left edge becomes the old one plus 2 less half of 6, so the mover drifts by 1
          // towards negative x at each step.
          _phuMover->m_box = Cube(_phuMover->m_box.x0 + 2.0f, 0.0f, 6.0f);
          _pTest->m_pcd->MoveHull(_phuMover);
        }
        if (_aPairs.size() == 30) _phuSleeper->Activate();
      };
    }
    _aPairs.clear();
    _aSerials.clear();
    std::vector<std::pair<ULONG, ULONG>> a;
    for (INDEX iPass = 0; iPass < 2; iPass++) {
      if (bReference) {
        ReferencePass(m_pcd);
      } else {
        m_pcd->FindCollisions();
      }
      a.insert(a.end(), _aSerials.begin(), _aSerials.end());
      // No hull has serial 0, so the marker cannot be taken for a pair, and a pair that slips from
      // one pass into the next shows up as a difference.
      a.push_back({0, 0});  // the end of a pass
      _aSerials.clear();
    }
    _pfnOnPair = nullptr;
    for (CTstHull* phu : m_ahu) delete phu;
    m_ahu.clear();
    // A fresh domain numbers its hulls from 1 again; with the old one the next run's serials would
    // go on from here and the lists could not match.
    delete m_pcd;
    m_pcd = new CCollisionDomain;
    m_pcd->cd_pcgCollisionGrid->Initialize(12, 4096.0f);
    return a;
  };
  for (BOOL bChanges : {FALSE, TRUE}) {
    SCOPED_TRACE(bChanges ? "colliders change the world" : "colliders only look");
    const auto aPass = run(FALSE, bChanges);
    const auto aReference = run(TRUE, bChanges);
    EXPECT_GT(aPass.size(), 300u);
    EXPECT_EQ(aPass, aReference);
  }
}

TEST_F(CldDomainTest, AllPairsPassSurvivesDeletionsMidPass) {
  cld_bUseCollisionGrid = FALSE;
  // The centres are 0, 1 and 2 and the side is 4, so each hull overlaps all the others.
  for (INDEX i = 0; i < 30; i++) NewHull(Cube(FLOAT(i % 3), 0, 4), i % 2 == 0);
  _pTest = this;
  _pfnOnPair = [](CHull* a, CHull*) {
    // Deletes the first hull of pairs 1, 5, 9 and so on, while the pass is still working through
    // the pairs of that hull.
    if (_aPairs.size() % 4 == 1) _pTest->DeleteHull(a);
  };
  m_pcd->FindCollisions();
  for (INDEX i = 0; i < m_pcd->cd_chuActiveHulls.Count(); i++) EXPECT_NE(m_pcd->cd_chuActiveHulls[i], nullptr);
  EXPECT_EQ(m_pcd->cd_chuHulls.Count(), INDEX(m_ahu.size()));
}

TEST_F(CldDomainTest, PairSequenceDoesNotDependOnAddresses) {
  auto run = [this](INDEX ctPadding) {
    std::vector<std::vector<char>> aPadding;
    std::mt19937 rng(11);
    std::uniform_real_distribution<FLOAT> pos(-60.0f, 60.0f), size(1.0f, 15.0f);
    for (INDEX i = 0; i < 150; i++) {
      // With a padding of 97 the blocks take sizes from 0 to 1164 bytes (194 for i = 1) and live
      // until the run ends, so the hulls land at other addresses than in the run with 0.
      aPadding.emplace_back(size_t(ctPadding * ((i * 7919) % 13)));  // scatter the heap
      const Box3f box = Cube(pos(rng), pos(rng), size(rng));
      NewHull(box, rng() % 2 == 0);
    }
    _aSerials.clear();
    m_pcd->FindCollisions();
    // Serial numbers are compared, not pointers, since the addresses are meant to differ between
    // the runs.
    std::vector<std::pair<ULONG, ULONG>> a = _aSerials;
    for (CTstHull* phu : m_ahu) delete phu;
    m_ahu.clear();
    delete m_pcd;
    m_pcd = new CCollisionDomain;
    m_pcd->cd_pcgCollisionGrid->Initialize(12, 4096.0f);
    return a;
  };
  const auto a1 = run(0);
  const auto a2 = run(97);
  EXPECT_GT(a1.size(), 20u);
  EXPECT_EQ(a1, a2);
}

TEST_F(CldDomainTest, ReinitialisingTheGridLinksItsHullsAgain) {
  CTstHull* phuA = NewHull(Cube(10, 10, 2), TRUE);
  CTstHull* phuB = NewHull(Cube(11, 11, 2), FALSE);
  // Both hulls are linked in the old grid at this point, so the reset has to link them afresh in
  // the new subdivision.
  m_pcd->ResetGrid(8, 1024.0f);
  EXPECT_EQ(m_pcd->cd_pcgCollisionGrid->cgd_iGridLevels, 8);
  m_pcd->FindCollisions();
  ASSERT_EQ(_aPairs.size(), 1u);
  // The boxes span 9 to 11 and 10 to 12 and overlap. A comes first although B has the higher
  // serial, because B is not active.
  EXPECT_EQ(_aPairs[0], (std::pair<CHull*, CHull*>{phuA, phuB}));
  // Moving and removing still find the links where the new grid put them.
  phuA->m_box = Cube(-300, -300, 2);
  m_pcd->MoveHull(phuA);
  _aPairs.clear();
  m_pcd->FindCollisions();
  EXPECT_TRUE(_aPairs.empty());
  DeleteHull(phuA);
  DeleteHull(phuB);
  const CCollisionGrid& cg = *m_pcd->cd_pcgCollisionGrid;
  // No link is left in use, so removal found and freed the links that the reset had made.
  EXPECT_EQ(cg.cgd_aglnkLinks.Count() - cg.cgd_aLinksFreeIndices.Count(), 0);
}

TEST_F(CldDomainTest, HullsLeaveTheDomainTheyJoinedAndOutliveTheirDomain) {
  CCollisionDomain* pcdOther = new CCollisionDomain;
  pcdOther->cd_pcgCollisionGrid->Initialize(12, 4096.0f);
  CTstHull* phu = new CTstHull(Cube(0, 0, 1));
  pcdOther->AddHull(phu);
  phu->Activate();
  EXPECT_EQ(pcdOther->cd_chuActiveHulls.Count(), 1);
  // The hull is registered elsewhere, so this domain must leave it, and the other domain's list,
  // alone.
  m_pcd->RemHull(phu);  // another domain: not this hull's
  EXPECT_EQ(pcdOther->cd_chuHulls.Count(), 1);
  // The domain goes first here and has to clear the hull's pointer to it, or the hull's destructor
  // would reach into freed memory.
  delete pcdOther;  // the hull forgets the domain
  EXPECT_EQ(phu->hu_pcdDomain, nullptr);
  EXPECT_FALSE(phu->as_ulFlags & ASF_ADDEDTODOMAIN);
  delete phu;  // touches nothing freed (the sanitizer build checks)
  CTstHull* phu2 = new CTstHull(Cube(0, 0, 1));
  m_pcd->AddHull(phu2);
  phu2->Activate();
  // The opposite order: an active hull that dies first takes itself out of both lists.
  delete phu2;
  EXPECT_EQ(m_pcd->cd_chuHulls.Count(), 0);
  EXPECT_EQ(m_pcd->cd_chuActiveHulls.Count(), 0);
}

}  // namespace
