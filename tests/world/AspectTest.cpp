// Aspects: placement through re-parenting and moves, activation, destruction and tree deletion.
#include <cmath>

#include "WorldTestSupport.h"

namespace wldtest {
namespace {

// Tests how aspects keep their placements, links and flags while they are attached, moved,
// activated, copied and deleted. CTstAspect overrides the notifications of CAspect: moves go into
// the list shared through Moves(), and parent changes are kept in the aspect itself. The
// AspectTest fixture declares that class, empties the list before each test and deletes whatever
// aspects are left in m_apas afterwards. A test that deletes an aspect itself must therefore call
// Forget for it, and one that gets an aspect by another way than New must add it to m_apas.
struct CMoveRecord {
  const void* mr_pas;
  QuatVect mr_qvOld;
  QuatVect mr_qvNew;
};
// One list for the whole process, in the order the calls arrive; SetUp empties it, so no test sees
// another's moves.
std::vector<CMoveRecord>& Moves() {
  static std::vector<CMoveRecord> _amr;
  return _amr;
}

// An aspect as the derived subsystems write them: it keeps the activation contract and records
// its moves.
class CTstAspect : public CAspect {
  MD_DECLARE_CLASS(CTstAspect)
 public:
  void OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) override {
    // Recorded before the base class runs, so any move the base call sets off is listed after this
    // one.
    Moves().push_back({this, qvOld, qvNew});
    CAspect::OnMoved(qvOld, qvNew);
  }
  void OnParentChanged(CAspect* pasOld, CAspect* pasNew) override {
    // The count adds up, but the two pointers show only the latest change.
    ta_ctParentChanges++;
    ta_pasOld = pasOld;
    ta_pasNew = pasNew;
  }
  void Activate() override {
    // An aspect that is already active returns here, and the flag is set before the base call, so
    // a repeated Activate does nothing.
    if (as_ulFlags & ASF_ACTIVE) return;
    as_ulFlags |= ASF_ACTIVE;
    CAspect::Activate();
  }
  INDEX ta_ctParentChanges = 0;
  CAspect* ta_pasOld = nullptr;
  CAspect* ta_pasNew = nullptr;
};

class AspectTest : public CWorldTest {
 protected:
  void SetUp() override {
    CWorldTest::SetUp();
    static bool bDeclared = false;
    // The class is declared once per process, while SetUp runs for each test.
    if (!bDeclared) {
      bDeclared = true;
      MD_BEGIN_CLASS(CTstAspect, "CTstAspect", 1, "CAspect", 0);
      MD_END_CLASS();
    }
    Moves().clear();
  }
  void TearDown() override {
    // Runs before the base TearDown, so the aspects are gone by the time the fixture below cleans
    // up. Slots emptied by Forget are skipped.
    for (CTstAspect* pas : m_apas) {
      if (pas != nullptr) mdDelete(CMetaPointer(pas->mdGetDataType(), pas));
    }
    m_apas.clear();
    CWorldTest::TearDown();
  }
  // The aspect is a root and not yet initialised, so qvRel is its absolute placement too and no
  // move is recorded.
  CTstAspect* New(const QuatVect& qvRel = QuatVect::Identity()) {
    CTstAspect* pas = NewObject<CTstAspect>();
    pas->SetRelPlacement(qvRel);
    m_apas.push_back(pas);
    return pas;
  }
  // The aspect is deleted by the test itself.
  void Forget(CAspect* pas) {
    // Empties the slot instead of removing it; without this TearDown would delete the aspect a
    // second time.
    for (CTstAspect*& p : m_apas) {
      if (p == pas) p = nullptr;
    }
  }
  std::vector<CTstAspect*> m_apas;
};

TEST_F(AspectTest, NewAspectIsADetachedRootAtTheIdentity) {
  // Made without New, which would set the placement and hide what the constructor leaves. The
  // tolerance of 0 asks for the exact identity.
  CTstAspect* pas = NewObject<CTstAspect>();
  m_apas.push_back(pas);
  EXPECT_EQ(pas->GetParent(), nullptr);
  EXPECT_EQ(pas->GetFirstChild(), nullptr);
  EXPECT_EQ(pas->GetOwner(), nullptr);
  EXPECT_EQ(pas->as_ulFlags, 0u);
  ExpectNear(pas->GetRelPlacement(), QuatVect::Identity(), 0.0f);
  ExpectNear(pas->GetAbsPlacement(), QuatVect::Identity(), 0.0f);
}

// Re-parenting keeps the absolute placement and makes the relative one inverse(parent) ∘ abs.
TEST_F(AspectTest, ReparentingKeepsTheAbsolutePlacement) {
  // The first case has no rotation, so the relative placement is the plain difference (4, 5, 6) -
  // (1, 2, 3) = (3, 3, 3). The others turn the parent, where a mere subtraction would be wrong.
  struct {
    QuatVect qvParent;
    QuatVect qvChild;
  } aCases[] = {
      {Placement(0.0f, {1, 2, 3}), Placement(0.0f, {4, 5, 6})},
      {Placement(1.5707963f, {0, 0, 0}), Placement(0.0f, {1, 0, 0})},
      {Placement(0.7f, {10, -2, 5}), Placement(-2.1f, {-3, 4, 1})},
  };
  for (const auto& c : aCases) {
    CTstAspect* pasParent = New(c.qvParent);
    CTstAspect* pasChild = New(c.qvChild);
    pasParent->Initialize();
    pasChild->Initialize();
    pasChild->SetParent(pasParent);
    ExpectNear(pasChild->GetAbsPlacement(), c.qvChild);
    // The stored placement and the one worked out through the parents have to agree.
    ExpectNear(pasChild->CalculateAbsPlacement(), c.qvChild);
    ExpectNear(pasChild->GetRelPlacement(), Inverse(c.qvParent) * c.qvChild);
    // And back to a root at the same placement.
    pasChild->SetParent(nullptr);
    ExpectNear(pasChild->GetRelPlacement(), c.qvChild);
  }
  EXPECT_TRUE(Moves().empty());  // SetParent reports no move
}

TEST_F(AspectTest, SetParentOfARootToNullOnlyReportsTheChange) {
  CTstAspect* pas = New(Placement(0.3f, {1, 1, 1}));
  pas->SetParent(nullptr);
  // Old and new parent are both null, yet the notification still comes once.
  EXPECT_EQ(pas->ta_ctParentChanges, 1);
  EXPECT_EQ(pas->ta_pasOld, nullptr);
  EXPECT_EQ(pas->ta_pasNew, nullptr);
  ExpectNear(pas->GetRelPlacement(), Placement(0.3f, {1, 1, 1}));
}

TEST_F(AspectTest, ChildrenAreListedNewestFirst) {
  CTstAspect* pasParent = New();
  CTstAspect* pasA = New();
  CTstAspect* pasB = New();
  CTstAspect* pasC = New();
  // Each newcomer goes to the front: A, then B A, then C B A.
  for (CTstAspect* pas : {pasA, pasB, pasC}) pas->SetParent(pasParent);
  EXPECT_EQ(pasParent->GetFirstChild(), pasC);
  EXPECT_EQ(pasC->GetNextSibling(), pasB);
  EXPECT_EQ(pasParent->GetLastChild(), pasA);
  EXPECT_EQ(pasC->GetPreviousSibling(), nullptr);
  EXPECT_EQ(pasA->GetPreviousSibling(), pasB);
  EXPECT_EQ(pasParent->GetPreviousSibling(), nullptr);
  pasB->SetParent(nullptr);  // unlinking from the middle
  EXPECT_EQ(pasC->GetNextSibling(), pasA);
}

// A parent inside the aspect's own subtree would make CalculateAbsPlacement recurse forever.
TEST_F(AspectTest, SetParentRefusesACycle) {
  CTstAspect* pasRoot = New();
  CTstAspect* pasChild = New();
  CTstAspect* pasGrandchild = New();
  pasChild->SetParent(pasRoot);
  pasGrandchild->SetParent(pasChild);
  // Tries the aspect itself, its child and its grandchild, so the check has to look further up
  // than the direct parent.
  for (CTstAspect* pasBelow : {pasRoot, pasChild, pasGrandchild}) {
    const std::vector<std::string> astr = CaptureLines([&] { pasRoot->SetParent(pasBelow); });
    ASSERT_EQ(astr.size(), 1u);
    EXPECT_EQ(astr[0], "An aspect cannot be attached below itself.");
    // A refused call must leave the root detached, not half linked.
    EXPECT_EQ(pasRoot->GetParent(), nullptr);
  }
  EXPECT_EQ(pasGrandchild->GetParent(), pasChild);
  ExpectNear(pasGrandchild->CalculateAbsPlacement(), QuatVect::Identity());
}

TEST_F(AspectTest, AttachingToAnActiveParentActivatesTheSubtree) {
  CTstAspect* pasActive = New();
  pasActive->Activate();
  CTstAspect* pasInactive = New();
  CTstAspect* pasChild = New();
  CTstAspect* pasGrandchild = New();
  // The subtree is built first, so the grandchild can become active only through pasChild.
  pasGrandchild->SetParent(pasChild);
  pasChild->SetParent(pasInactive);
  EXPECT_FALSE(pasChild->IsActive());
  EXPECT_FALSE(pasGrandchild->IsActive());
  // Moves straight from the inactive parent to the active one, with no detaching between.
  pasChild->SetParent(pasActive);
  EXPECT_TRUE(pasChild->IsActive());
  EXPECT_TRUE(pasGrandchild->IsActive());
}

TEST_F(AspectTest, MovesReachOnlyInitializedAspects) {
  CTstAspect* pasRoot = New();
  CTstAspect* pasUninit = New(Placement(0.0f, {1, 0, 0}));
  CTstAspect* pasBelowUninit = New(Placement(0.0f, {0, 1, 0}));
  pasBelowUninit->SetParent(pasUninit);
  pasBelowUninit->Initialize();
  // Leaves an uninitialised aspect between two that will be initialised, which is the gap the
  // moves must not cross.
  pasUninit->SetParent(pasRoot);
  // An uninitialised aspect moves silently.
  pasUninit->SetRelPlacement(Placement(0.0f, {2, 0, 0}));
  EXPECT_TRUE(Moves().empty());
  ExpectNear(pasUninit->GetAbsPlacement(), Placement(0.0f, {2, 0, 0}));

  pasRoot->Initialize();
  // Kept to show that the next move of the root does not touch this aspect, although it is
  // initialised itself.
  const QuatVect qvStale = pasBelowUninit->GetAbsPlacement();
  pasRoot->SetRelPlacement(Placement(0.0f, {0, 0, 10}));
  ASSERT_EQ(Moves().size(), 1u);
  EXPECT_EQ(Moves()[0].mr_pas, pasRoot);
  ExpectNear(Moves()[0].mr_qvOld, QuatVect::Identity());
  ExpectNear(Moves()[0].mr_qvNew, Placement(0.0f, {0, 0, 10}));
  // The uninitialised child got its absolute placement; its own child was not reached.
  ExpectNear(pasUninit->GetAbsPlacement(), Placement(0.0f, {2, 0, 10}));
  ExpectNear(pasBelowUninit->GetAbsPlacement(), qvStale);

  pasUninit->Initialize();
  Moves().clear();
  // With the gap closed, the move reaches all three aspects, the root first and the lowest last.
  pasRoot->SetAbsPlacement(Placement(0.0f, {0, 0, 20}));
  ASSERT_EQ(Moves().size(), 3u);
  EXPECT_EQ(Moves()[2].mr_pas, pasBelowUninit);
  // Attached at (0, 1, 0) below an aspect at (1, 0, 0), it sits at (-1, 1, 0) relative to it.
  ExpectNear(Moves()[2].mr_qvOld, Placement(0.0f, {1, 1, 10}));
  // The old placement above is the parent's (2, 0, 10) plus (-1, 1, 0), so (1, 1, 10), and not the
  // stale one, whose z was 0. The root's step of 10 along z gives the new one.
  ExpectNear(Moves()[2].mr_qvNew, Placement(0.0f, {1, 1, 20}));
}

TEST_F(AspectTest, SetAbsPlacementUnderARotatedParent) {
  CTstAspect* pasParent = New(Placement(1.5707963f, {5, 0, 0}));
  CTstAspect* pasChild = New();
  pasChild->SetParent(pasParent);
  pasChild->SetAbsPlacement(Placement(0.0f, {5, 0, -3}));
  ExpectNear(pasChild->GetAbsPlacement(), Placement(0.0f, {5, 0, -3}));
  // Checks the relative placement by joining it to the parent's again, since the quarter turn
  // makes it differ from the plain offset (0, 0, -3).
  ExpectNear(pasParent->GetAbsPlacement() * pasChild->GetRelPlacement(), Placement(0.0f, {5, 0, -3}));
}

TEST_F(AspectTest, VelocitiesComeFromTheRoot) {
  CTstAspect* pasRoot = New();
  CTstAspect* pasChild = New();
  pasChild->SetParent(pasRoot);
  const Vector3f v = pasChild->GetVelocity();
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
}

TEST_F(AspectTest, DestroyingAParentLeavesTheChildrenAsRoots) {
  CTstAspect* pasParent = New(Placement(0.5f, {3, 0, 0}));
  CTstAspect* pasA = New(Placement(0.0f, {1, 0, 0}));
  CTstAspect* pasB = New(Placement(-0.5f, {0, 2, 0}));
  pasParent->Initialize();
  pasA->SetParent(pasParent);
  pasB->SetParent(pasParent);
  // Read while the parent still exists; these are the values the children must have as their
  // relative placements once they are roots.
  const QuatVect qvA = pasA->GetAbsPlacement();
  const QuatVect qvB = pasB->GetAbsPlacement();
  Forget(pasParent);
  mdDelete(CMetaPointer(pasParent->mdGetDataType(), pasParent));
  EXPECT_EQ(pasA->GetParent(), nullptr);
  EXPECT_EQ(pasB->GetParent(), nullptr);
  // A was linked behind B in the parent's list, so the sibling links must be cleared along with
  // the parent.
  EXPECT_EQ(pasA->GetNextSibling(), nullptr);
  ExpectNear(pasA->GetRelPlacement(), qvA);
  ExpectNear(pasB->GetRelPlacement(), qvB);
}

TEST_F(AspectTest, DeleteOwnedTreeDeletesOnlyTheOwnersParts) {
  // Made-up addresses that only have to differ from each other; there is no entity behind them, so
  // nothing may read through them.
  CEntity* penMine = reinterpret_cast<CEntity*>(0x10);
  CEntity* penOther = reinterpret_cast<CEntity*>(0x20);
  CTstAspect* pasRoot = New();
  CTstAspect* pasMine = New();
  CTstAspect* pasForeign = New(Placement(0.0f, {0, 0, 7}));
  CTstAspect* pasBelowForeign = New();
  pasRoot->SetOwner(penMine);
  pasMine->SetOwner(penMine);
  pasForeign->SetOwner(penOther);
  // Has the root's owner but hangs below a foreign aspect. It must survive, because the deletion
  // stops at the foreign one and does not look beneath it.
  pasBelowForeign->SetOwner(penMine);
  pasMine->SetParent(pasRoot);
  pasForeign->SetParent(pasRoot);
  pasBelowForeign->SetParent(pasForeign);
  // Counted once all four exist, so the difference shows just what DeleteOwnedTree removes: the
  // root and pasMine.
  const SLONG ctLive = CTstAspect::md_pdtDataType->dt_ctObjects.load();
  Forget(pasRoot);
  Forget(pasMine);
  pasRoot->DeleteOwnedTree();
  EXPECT_EQ(CTstAspect::md_pdtDataType->dt_ctObjects.load(), ctLive - 2);
  EXPECT_EQ(pasForeign->GetParent(), nullptr);
  // The root stood at the identity, so the foreign aspect keeps (0, 0, 7) when it becomes a root.
  ExpectNear(pasForeign->GetRelPlacement(), Placement(0.0f, {0, 0, 7}));
  EXPECT_EQ(pasBelowForeign->GetParent(), pasForeign);
}

TEST_F(AspectTest, DeleteTreeDeletesEveryDescendant) {
  CTstAspect* pasRoot = New();
  CTstAspect* pasChild = New();
  CTstAspect* pasGrandchild = New();
  pasChild->SetParent(pasRoot);
  pasGrandchild->SetParent(pasChild);
  const SLONG ctLive = CTstAspect::md_pdtDataType->dt_ctObjects.load();
  // All three go with the tree, so none may be left for TearDown.
  for (CAspect* pas : {pasRoot, pasChild, pasGrandchild}) Forget(pas);
  pasRoot->DeleteTree();
  EXPECT_EQ(CTstAspect::md_pdtDataType->dt_ctObjects.load(), ctLive - 3);
}

TEST_F(AspectTest, CopyJoinsNoDomainAndInitializes) {
  CTstAspect* pas = New(Placement(0.0f, {1, 2, 3}));
  // Set by hand, without joining a domain, to see whether the copy takes the flag over.
  pas->as_ulFlags = ASF_ADDEDTODOMAIN;
  const CMetaPointer mp = mdCopy(CMetaPointer(pas->mdGetDataType(), pas));
  CTstAspect* pasCopy = static_cast<CTstAspect*>(mp.mp_pObject);
  ASSERT_NE(pasCopy, nullptr);
  // Handed to the fixture only after the null check, and from then on TearDown deletes the copy.
  m_apas.push_back(pasCopy);
  // Compares the whole flag word: the domain flag is gone, and the copy is initialised although
  // its source never was.
  EXPECT_EQ(pasCopy->as_ulFlags, ULONG(ASF_INITIALIZED));
  ExpectNear(pasCopy->GetAbsPlacement(), Placement(0.0f, {1, 2, 3}));
}

}  // namespace
}  // namespace wldtest
