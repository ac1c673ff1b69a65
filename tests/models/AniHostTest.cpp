// Anim hosts: finding animations by name across sets (sets added, removed, rebuilt and
// reloaded), edit mode through a recording editing kit, copies, and the envelope provider's
// default operations with its ray pick and target drawing.
#include <string>
#include <vector>

#include "AniTestSupport.h"
#include "Core/Application.h"
#include "graphics/Graphics.h"
#include "models/EnvelopeProvider.h"
#include "tests/support/RecordingAnimKit.h"
#include "tests/support/RecordingGfx.h"
#include "tests/support/ScratchFolder.h"
#include "world/entities/RayQueries.h"

namespace anitest {
namespace {

// A host over the given sets (null entries allowed).
void SetSets(CAnimHost& ah, std::initializer_list<CAnimSet*> apas) {
  // New replaces the whole list, so a second call on the same host also drops the sets of the
  // first.
  ah.ah_aasiAnimSets.New(INDEX(apas.size()));
  INDEX i = 0;
  for (CAnimSet* pas : apas) ah.ah_aasiAnimSets[i++].asi_pasAnimSet = pas;
}

class AniHostFind : public CAniFixture {};

TEST_F(AniHostFind, TheFirstHitInSetOrderAnswers) {
  Ptr<CAnimSet> pasA = NewNamedSet("A", {"Run", "Walk", "Run"});
  Ptr<CAnimSet> pasB = NewNamedSet("B", {"Walk", "Jump", "Crouch"});
  CAnimHost ah;
  // The null entry in the middle must not end the search: Jump and Crouch lie behind it.
  SetSets(ah, {pasA.Get(), nullptr, pasB.Get()});
  struct Case {
    const char* c_strName;
    const CAnimation* c_panExpected;
  };
  const Case acase[] = {
      {"Walk", pasA->as_canAnimations[1]},  // both sets hold it: the earlier set
      {"Run", pasA->as_canAnimations[0]},   // twice in one set: the earlier animation
      {"Jump", pasB->as_canAnimations[1]},
      {"Crouch", pasB->as_canAnimations[2]},
      {"Swim", nullptr},
      {"", nullptr},
  };
  for (const Case& c : acase) {
    EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id(c.c_strName)), c.c_panExpected) << c.c_strName;
  }
  CAnimHost ahEmpty;
  EXPECT_EQ(aniFindAnimationInAnimHost(ahEmpty, Id("Walk")), nullptr);
}

TEST_F(AniHostFind, SetsAddedRemovedOrRebuiltAreSeenAtTheNextSearch) {
  Ptr<CAnimSet> pasA = NewNamedSet("A", {"Walk"});
  Ptr<CAnimSet> pasB = NewNamedSet("B", {"Walk", "Jump"});
  CAnimHost ah;
  SetSets(ah, {pasA.Get()});
  // This miss comes before B is added, so an answer kept from it would show up in the next search.
  // The host gets no notice of the change; its list is simply written.
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Jump")), nullptr);
  SetSets(ah, {pasA.Get(), pasB.Get()});
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Jump")), pasB->as_canAnimations[1]);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Walk")), pasA->as_canAnimations[0]);
  SetSets(ah, {pasB.Get()});
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Walk")), pasB->as_canAnimations[0]);
  // The editor renames an animation and rebuilds the set's tables.
  pasB->as_canAnimations[1]->an_idAnimationName = Id("Leap");
  // The line above changes just the animation's own name; the set's tables learn of it through
  // this call.
  aniUpdateLookupTable(pasB.Get());
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Jump")), nullptr);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Leap")), pasB->as_canAnimations[1]);
  // A set swapped in place (same slot, another set).
  ah.ah_aasiAnimSets[0].asi_pasAnimSet = pasA.Get();
  // The number of sets is still one, so a count alone could not reveal this swap.
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Leap")), nullptr);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Walk")), pasA->as_canAnimations[0]);
}

// Hosts of few and of many sets, and copies, see a set swapped in the last slot.
TEST_F(AniHostFind, SwapsInTheLastSlotAreSeenForAnyNumberOfSetsAndInCopies) {
  Ptr<CAnimSet> pasOther = NewNamedSet("Other", {"Swapped"});
  // The counts lie below, at and above eight, and the swap is in the last slot, the one that a
  // check of just the first sets would miss.
  for (INDEX ctSets : {1, 7, 8, 9, 12}) {
    std::vector<Ptr<CAnimSet>> apas;
    CAnimHost ah;
    ah.ah_aasiAnimSets.New(ctSets);
    for (INDEX i = 0; i < ctSets; i++) {
      apas.push_back(NewNamedSet(("S" + std::to_string(i)).c_str(), {("Anim" + std::to_string(i)).c_str()}));
      ah.ah_aasiAnimSets[i].asi_pasAnimSet = apas.back().Get();
    }
    const std::string strLast = "Anim" + std::to_string(ctSets - 1);
    // The host is searched once before it is copied and changed, so an index built here would be
    // out of date after the swap.
    EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id(strLast.c_str())), apas.back()->as_canAnimations[0]) << ctSets;
    CAnimHost ahCopy(ah);
    EXPECT_EQ(aniFindAnimationInAnimHost(ahCopy, Id("Anim0")), apas[0]->as_canAnimations[0]) << ctSets;
    ah.ah_aasiAnimSets[ctSets - 1].asi_pasAnimSet = pasOther.Get();
    EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id(strLast.c_str())), nullptr) << ctSets;
    EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Swapped")), pasOther->as_canAnimations[0]) << ctSets;
    // The swap went into ah after the copy was made, so the copy still answers from its own list
    // of sets.
    EXPECT_EQ(aniFindAnimationInAnimHost(ahCopy, Id("Swapped")), nullptr) << ctSets;
    EXPECT_EQ(aniFindAnimationInAnimHost(ahCopy, Id(strLast.c_str())), apas.back()->as_canAnimations[0]) << ctSets;
    // Assigning a host takes the other's sets; its own index follows at the next search.
    ahCopy = ah;
    EXPECT_EQ(aniFindAnimationInAnimHost(ahCopy, Id("Swapped")), pasOther->as_canAnimations[0]) << ctSets;
  }
}

TEST_F(AniHostFind, ManyNamesAreAllFound) {
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  for (INDEX i = 0; i < 500; i++) {
    pas->as_canAnimations.Add(NewAnimation(("Many" + std::to_string(i)).c_str()));
  }
  aniUpdateLookupTable(pas.Get());
  CAnimHost ah;
  SetSets(ah, {pas.Get()});
  for (INDEX i = 0; i < 500; i++) {
    ASSERT_EQ(aniFindAnimationInAnimHost(ah, Id(("Many" + std::to_string(i)).c_str())), pas->as_canAnimations[i]);
  }
  // Many500 is one past the last name and in no set. The two searches after it use the default ID
  // and one with all bits set, which no animation carries either.
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Many500")), nullptr);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, IDENT()), nullptr);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, IDENT(0xFFFFFFFFu)), nullptr);
}

// Names interned far apart (other texts came between them) take the hashed form of the index.
TEST_F(AniHostFind, NamesFarApartAreFoundToo) {
  std::vector<std::string> astrNames;
  for (INDEX i = 0; i < 4; i++) {
    astrNames.push_back("Sparse" + std::to_string(i));
    Id(astrNames.back().c_str());
    // 300 other texts follow each name, so two neighbours among the four names are interned 301
    // texts apart.
    for (INDEX j = 0; j < 300; j++) Id(("SparseFiller" + std::to_string(i) + "_" + std::to_string(j)).c_str());
  }
  // Sparse0 is in both sets, and A comes first in the host, so A's index 1 must win over B's index
  // 0. The other three names are in one set each.
  Ptr<CAnimSet> pasA = NewNamedSet("A", {astrNames[2].c_str(), astrNames[0].c_str()});
  Ptr<CAnimSet> pasB = NewNamedSet("B", {astrNames[0].c_str(), astrNames[3].c_str(), astrNames[1].c_str()});
  CAnimHost ah;
  SetSets(ah, {pasA.Get(), pasB.Get()});
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id(astrNames[0].c_str())), pasA->as_canAnimations[1]);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id(astrNames[1].c_str())), pasB->as_canAnimations[2]);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id(astrNames[2].c_str())), pasA->as_canAnimations[0]);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id(astrNames[3].c_str())), pasB->as_canAnimations[1]);
  // Tries every seventh filler, 0 to 294. They were interned between Sparse1 and Sparse2, but no
  // animation carries them.
  for (INDEX j = 0; j < 300; j += 7) {
    EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id(("SparseFiller1_" + std::to_string(j)).c_str())), nullptr);
  }
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, IDENT()), nullptr);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, IDENT(0xFFFFFFFFu)), nullptr);
}

TEST_F(AniHostFind, AReloadedSetIsFoundThroughThePtr) {
  CScratchFolder sf("anihost");
  ASSERT_FALSE(sf.GetPath().empty());
  const std::string strFile = sf.GetSoftPath() + "/Soldier.ans";
  // Writes a new binary set to the same path. The length comes from str.size(), as binary data may
  // hold zero bytes, and the file is closed before it is read.
  auto Save = [&](std::initializer_list<const char*> astr) {
    Ptr<CAnimSet> pas = NewNamedSet("Soldier", astr);
    const std::string str = WriteSet(*pas, FALSE);
    CStream strm;
    strm.OpenFile_t(strFile.c_str(), "w");
    strm.Write_t(str.data(), SLONG(str.size()));
    strm.Close_t();
  };
  Save({"Walk", "Run"});
  {
    // The host lives in a block of its own so that its reference to the set is gone before
    // resFreeUnusedStock runs.
    CAnimHost ah;
    ah.ah_aasiAnimSets.New(1);
    ah.ah_aasiAnimSets[0].asi_pasAnimSet =
        static_cast<CAnimSet*>(resObtainResource_t(CAnimSet::md_pdtDataType, strFile.c_str()));
    // Just an address to compare with: it does not keep the old set alive and must not be followed
    // after the reload.
    const CAnimSet* pasOld = ah.ah_aasiAnimSets[0].asi_pasAnimSet.Get();
    // Searches the old content first, so that an index which missed the reload would still find
    // Run below.
    ASSERT_NE(aniFindAnimationInAnimHost(ah, Id("Run")), nullptr);
    Save({"Walk", "Sprint"});
    resReloadFile_t(strFile.c_str());
    const CAnimation* pan = aniFindAnimationInAnimHost(ah, Id("Sprint"));
    ASSERT_NE(pan, nullptr);
    EXPECT_NE(ah.ah_aasiAnimSets[0].asi_pasAnimSet.Get(), pasOld);
    EXPECT_EQ(pan, ah.ah_aasiAnimSets[0].asi_pasAnimSet->as_canAnimations[1]);
    EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Run")), nullptr);
  }
  resFreeUnusedStock();
}

TEST_F(AniHostFind, EnumerationSkipsNullSets) {
  Ptr<CAnimSet> pasA = NewNamedSet("A", {"Walk"});
  Ptr<CAnimSet> pasB = NewNamedSet("B", {"Jump"});
  CAnimHost ah;
  SetSets(ah, {nullptr, pasA.Get(), nullptr, pasB.Get()});
  CDynamicContainer<const CAnimSet> cas;
  aniAnimHostEnumerateAnimSets(ah, cas);
  // The nulls leave no gaps: A from slot 1 and B from slot 3 come out as 0 and 1.
  ASSERT_EQ(cas.Count(), 2);
  EXPECT_EQ(cas[0], pasA.Get());
  EXPECT_EQ(cas[1], pasB.Get());
}

// Runs edit mode against a kit that writes its calls down as text, with H and S numbers for the
// editor hosts and sets in the order they were made. The tests compare whole lists, so the order
// of the calls counts too.
class AniHostEdit : public CAniFixture {
 protected:
  void SetUp() override {
    CAniFixture::SetUp();
    aniAssignEditingKit(&ahe_rak);
  }
  CRecordingAnimKit ahe_rak;
};

TEST_F(AniHostEdit, DisableAfterTheEditorDeletedOneSetAndCreatedOneFollowsTheEditor) {
  Ptr<CAnimSet> pasA = NewNamedSet("A", {"Walk"});
  Ptr<CAnimSet> pasB = NewNamedSet("B", {"Run"});
  Ptr<CAnimSet> pasC = NewNamedSet("C", {"Jump"});
  CAnimHost ah;
  // The null slot gets no editor object, so A, B and C become S1, S2 and S3.
  SetSets(ah, {pasA.Get(), nullptr, pasB.Get(), pasC.Get()});
  aniEnableEditMode(ah);
  EXPECT_EQ(ahe_rak.rak_astrCalls,
            (std::vector<std::string>{"CreateEditAnimHost() = H1", "OpenEditAnimHost(H1)", "CreateEditAnimSet() = S1",
                                      "BindEditAnimSet(S1)", "AddEditAnimSet(H1, S1)", "CreateEditAnimSet() = S2",
                                      "BindEditAnimSet(S2)", "AddEditAnimSet(H1, S2)", "CreateEditAnimSet() = S3",
                                      "BindEditAnimSet(S3)", "AddEditAnimSet(H1, S3)", "EndEnableEditMode(H1)"}));
  EXPECT_TRUE(ah.IsOpenForEdit());
  ASSERT_NE(aniGetEditAnimHost(ah), nullptr);
  CEditAnimSet* peasB = pasB->as_peasEdit;
  ASSERT_NE(peasB, nullptr);

  // The editor deletes B and creates a set of its own.
  ahe_rak.EditorDeletesSet(aniGetEditAnimHost(ah), peasB);
  // The editor's list is now S1, S3, S4, while the host still holds A, null, B and C until edit
  // mode is disabled.
  CTestEditAnimSet* peasNew = ahe_rak.EditorCreatesSet(aniGetEditAnimHost(ah));
  ahe_rak.rak_astrCalls.clear();
  aniDisableEditMode(ah);
  // Disabling reads the editor's list, asks for the set behind each entry and binds a new set to
  // S4, which has none. Then come the keep calls for the three that stay, and the end call last.
  // S2 does not appear.
  EXPECT_EQ(ahe_rak.rak_astrCalls,
            (std::vector<std::string>{"GetEditAnimSets(H1)", "GetEditAnimSetResource(S1)",
                                      "GetEditAnimSetResource(S3)", "GetEditAnimSetResource(S4)",
                                      "BindEditAnimSet(S4)", "KeepEditAnimSet(H1, S1)", "KeepEditAnimSet(H1, S3)",
                                      "KeepEditAnimSet(H1, S4)", "EndDisableEditMode(H1)"}));
  // B's slot closes up, the null slot stays where it was, and the set for S4 goes to the end: A,
  // null, C, new.
  ASSERT_EQ(ah.ah_aasiAnimSets.Count(), 4);
  EXPECT_EQ(ah.ah_aasiAnimSets[0].asi_pasAnimSet.Get(), pasA.Get());
  EXPECT_EQ(ah.ah_aasiAnimSets[1].asi_pasAnimSet.Get(), nullptr);
  EXPECT_EQ(ah.ah_aasiAnimSets[2].asi_pasAnimSet.Get(), pasC.Get());
  CAnimSet* pasNew = ah.ah_aasiAnimSets[3].asi_pasAnimSet.Get();
  ASSERT_NE(pasNew, nullptr);
  EXPECT_EQ(Str(aniAnimSetGetName(*pasNew)), "Invalid");
  // The link runs both ways: the set points to the editor object and the editor object to the set.
  EXPECT_EQ(pasNew->as_peasEdit, peasNew);
  EXPECT_EQ(peasNew->teas_pasBound, pasNew);
  EXPECT_EQ(pasNew->GetResourceFile(), nullptr);
  // The editor host outlives disabling, which is why the next enable opens H1 and creates no
  // other.
  EXPECT_NE(aniGetEditAnimHost(ah), nullptr);
  EXPECT_FALSE(ah.IsOpenForEdit());
  // Searches see the new list.
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Run")), nullptr);
  EXPECT_EQ(aniFindAnimationInAnimHost(ah, Id("Jump")), pasC->as_canAnimations[0]);

  // Enabling again reuses every editor object; the removed set keeps its own until it goes.
  ahe_rak.rak_astrCalls.clear();
  aniEnableEditMode(ah);
  EXPECT_EQ(ahe_rak.rak_astrCalls,
            (std::vector<std::string>{"OpenEditAnimHost(H1)", "AddEditAnimSet(H1, S1)", "AddEditAnimSet(H1, S3)",
                                      "AddEditAnimSet(H1, S4)", "EndEnableEditMode(H1)"}));
  ahe_rak.rak_astrCalls.clear();
  // The host dropped B when edit mode was disabled, so this is the last reference, and the end of
  // the set releases S2.
  pasB = nullptr;
  EXPECT_EQ(ahe_rak.rak_astrCalls, (std::vector<std::string>{"ReleaseEditAnimSet(S2)"}));
}

TEST_F(AniHostEdit, WithoutAKitOrAnEditorHostNothingChanges) {
  Ptr<CAnimSet> pasA = NewNamedSet("A", {"Walk"});
  CAnimHost ah;
  SetSets(ah, {pasA.Get()});
  // A breach is reported once per place, so earlier ones are reset before the capture starts.
  corResetGuardBreaches();
  conBeginCapture();
  // Six calls lead to three reports: disabling without an editor host, enabling without a kit and
  // disabling without a kit. The second call of each pair has to stay silent.
  aniDisableEditMode(ah);  // no editor host yet
  aniDisableEditMode(ah);
  aniAssignEditingKit(nullptr);
  aniEnableEditMode(ah);
  aniEnableEditMode(ah);
  aniDisableEditMode(ah);
  aniDisableEditMode(ah);
  // One report per case, each once.
  const std::string str = EndCapture();
  EXPECT_EQ(CountOf(str, "Guard breach in aniEnableEditMode"), 1) << str;
  EXPECT_EQ(CountOf(str, "Guard breach in aniDisableEditMode"), 2) << str;
  EXPECT_EQ(aniGetEditAnimHost(ah), nullptr);
  EXPECT_EQ(pasA->as_peasEdit, nullptr);
  EXPECT_FALSE(ah.IsOpenForEdit());
  EXPECT_TRUE(ahe_rak.rak_astrCalls.empty());
}

TEST_F(AniHostEdit, ACopiedHostLeavesTheEditorObjectWithTheOriginal) {
  Ptr<CAnimSet> pasA = NewNamedSet("A", {"Walk"});
  {
    CAnimHost ah;
    SetSets(ah, {pasA.Get()});
    aniEnableEditMode(ah);
    CAnimHost ahCopy(ah);
    CAnimHost ahAssigned;
    ahAssigned = ah;
    EXPECT_EQ(aniGetEditAnimHost(ahCopy), nullptr);
    EXPECT_EQ(aniGetEditAnimHost(ahAssigned), nullptr);
    ASSERT_EQ(ahCopy.ah_aasiAnimSets.Count(), 1);
    EXPECT_EQ(ahCopy.ah_aasiAnimSets[0].asi_pasAnimSet.Get(), pasA.Get());
    EXPECT_EQ(aniFindAnimationInAnimHost(ahCopy, Id("Walk")), pasA->as_canAnimations[0]);
    ahe_rak.rak_astrCalls.clear();
  }
  // Three hosts end with the block, but H1 is released once. S1 is not released, since pasA still
  // holds its set.
  EXPECT_EQ(ahe_rak.rak_astrCalls, (std::vector<std::string>{"ReleaseEditAnimHost(H1)"}));
  // A set whose editor object was forgotten does not release it.
  aniClearAnimSetEditPtr(pasA.Get());
  ahe_rak.rak_astrCalls.clear();
  // The set no longer knows S1, so its end has nothing to release.
  pasA = nullptr;
  EXPECT_TRUE(ahe_rak.rak_astrCalls.empty());
}

// The editor saves a set it has open: the file holds no editor object, and the set reads back
// whole and outside edit mode.
TEST_F(AniHostEdit, ASetSavedInEditModeReadsBackWithoutTheEditorObject) {
  Ptr<CAnimSet> pas = NewSampleSet();
  CAnimHost ah;
  SetSets(ah, {pas.Get()});
  aniEnableEditMode(ah);
  ASSERT_NE(pas->as_peasEdit, nullptr);
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    conBeginCapture();
    Ptr<CAnimSet> pasRead = ReadSet_t(WriteSet(*pas, bText));
    EndCapture();
    ASSERT_NE(pasRead.Get(), nullptr);
    EXPECT_EQ(pasRead->as_peasEdit, nullptr);
    ASSERT_EQ(pasRead->as_canAnimations.Count(), 3);
    // The first animation is compared in full; for the other two the count above has to do.
    ExpectAnimationsEqual(*pas->as_canAnimations[0], *pasRead->as_canAnimations[0]);
  }
}

// ---- Envelope providers ----

// A provider of two targets with boxes; the rest of the interface is the base's.
class CTestProvider : public CEnvelopeProvider {
 public:
  CAnimHost* GetAnimHost() override { return nullptr; }
  CAnimQueue* GetAnimQueue() override { return nullptr; }
  void GetEnvelopeTargets(CStaticStackArray<CEnvelopeTarget>& aet) override {
    if (!tp_bTargets) return;
    aet.Push() = CEnvelopeTarget{Id("Spine"), IDENT()};
    aet.Push() = CEnvelopeTarget{Id("Head"), Id("Spine")};
  }
  Box3f GetTargetBBox(IDENT id) override {
    if (id == Id("Head")) return Box3f{-1, -1, -1, 1, 1, 1};
    // Spine gets the base's box, whose minimum lies above its maximum. The ray and drawing tests
    // use it as the target without a box.
    return CEnvelopeProvider::GetTargetBBox(id);
  }
  BOOL tp_bTargets = TRUE;
};

// Overrides just the two getters, so the other answers come from the base class.
class CBareProvider : public CEnvelopeProvider {
 public:
  CAnimHost* GetAnimHost() override { return nullptr; }
  CAnimQueue* GetAnimQueue() override { return nullptr; }
};

class AniHostProvider : public CAniFixture {
 protected:
  void SetUp() override {
    CAniFixture::SetUp();
    rayInit();
  }
};

TEST_F(AniHostProvider, DefaultOperationsGiveNeutralAnswers) {
  CBareProvider bp;
  const Matrix34f m = bp.GetTargetAbsPlacement(Id("Head"));
  // Reads the matrix as 12 floats in a row from m00. A target's default placement is all zeros,
  // not the identity that the provider itself gets below.
  const FLOAT* pf = &m.m00;
  for (INDEX i = 0; i < 12; i++) EXPECT_EQ(pf[i], 0.0f) << i;
  const Matrix34f mIdentity = bp.GetProviderAbsPlacement();
  const Matrix34f mExpected = Matrix34f::Identity();
  EXPECT_EQ(0, memcmp(&mIdentity, &mExpected, sizeof(Matrix34f)));
  const Matrix34f mAny{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Matrix34f mSame = bp.TargetAbsoluteToRelative(Id("Head"), mAny);
  EXPECT_EQ(0, memcmp(&mSame, &mAny, sizeof(Matrix34f)));
  const Box3f box = bp.GetTargetBBox(Id("Head"));
  // Minimum 3e38 and maximum -3e38 make an inverted box that holds no point.
  EXPECT_EQ(box.x0, 3e38f);
  EXPECT_EQ(box.z0, 3e38f);
  EXPECT_EQ(box.x1, -3e38f);
  EXPECT_EQ(box.z1, -3e38f);
  EXPECT_FALSE(bp.GetTargetParent(Id("Head")).IsValid());
  CStaticStackArray<CEnvelopeTarget> aet;
  bp.GetEnvelopeTargets(aet);
  EXPECT_EQ(aet.Count(), 0);
  CTestProvider tp;
  // CTestProvider does not override GetTargetParent: the base works it out from the target list.
  // Tail is not in that list and gets an invalid ID, like the root Spine.
  EXPECT_EQ(tp.GetTargetParent(Id("Head")), Id("Spine"));
  EXPECT_FALSE(tp.GetTargetParent(Id("Spine")).IsValid());
  EXPECT_FALSE(tp.GetTargetParent(Id("Tail")).IsValid());
}

TEST_F(AniHostProvider, TargetCheckRayTakesOnlyStrictlyNearerHitsOfNonEmptyBoxes) {
  CTestProvider tp;
  // The target sits 10 units down -z, turned a quarter around y (its x axis along -z).
  const Matrix34f m{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, -10};
  // The target's x axis, the first matrix column, is (0, 0, -1). The box reaches 1 unit each way
  // around z = -10, so this ray enters it at z = -9, a distance of 9.
  const Ray3f ray{{0, 0, 0}, {0, 0, -1}};
  struct Case {
    const char* c_strTarget;
    FLOAT c_fHitBefore;
    BOOL c_bTaken;
    FLOAT c_fHitAfter;
  };
  const Case acase[] = {
      {"Spine", 100.0f, FALSE, 100.0f},  // empty box
      {"Head", 100.0f, TRUE, 9.0f},      // the box's near face at 9
      {"Head", 9.0f, FALSE, 9.0f},       // exactly at the hit distance: refused
      {"Head", 8.5f, FALSE, 8.5f},
      {"Head", 9.0001f, TRUE, 9.0f},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(std::string(c.c_strTarget) + " " + std::to_string(c.c_fHitBefore));
    rayInit();
    raySetRay(ray);
    raySetMinDistance(0.0f);
    raySetRayRadius(0.0f);
    raySetMaxDistance(1000.0f);
    // Set last, after rayInit and the setters, so that nothing in the setup can overwrite the
    // distance under test.
    ray_fHitDistance = c.c_fHitBefore;
    EXPECT_EQ(tp.TargetCheckRay(m, Id(c.c_strTarget), ray), c.c_bTaken);
    EXPECT_FLOAT_EQ(ray_fHitDistance, c.c_fHitAfter);
  }
  // A ray beside the box misses it.
  rayInit();
  ray_fHitDistance = 100.0f;
  // The quarter turn leaves the box spanning -1 to 1 in world x, so a ray at x = 5 passes 4 units
  // beside it.
  EXPECT_FALSE(tp.TargetCheckRay(m, Id("Head"), Ray3f{{5, 0, 0}, {0, 0, -1}}));
  EXPECT_EQ(ray_fHitDistance, 100.0f);
}

// RenderTarget draws on the recording back-end.
class AniHostRender : public CAniFixture {
 protected:
  // Starts a small display mode on the registered back-end and makes its draw port current. The
  // calls are cleared last, so those made during the start do not count in a test.
  void SetUp() override {
    CAniFixture::SetUp();
    rgfxReset();
    rgfxRegister("Bin/GfxSoftware.module");
    gfxLoadAPIModule(GFX_API_NULL);
    gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
    _gfxCurrentDrawPort(_gfx_pwcCommon->cv_pdpDrawPort);
    rgfxClearCalls();
  }
  void TearDown() override {
    // The draw port belongs to the display mode, so it is let go before the mode stops; the
    // back-end is unregistered after that.
    _gfxCurrentDrawPort(nullptr);
    gfxStopDisplayMode();
    rgfxUnregister("Bin/GfxSoftware.module");
    rgfxReset();
    CAniFixture::TearDown();
  }
};

TEST_F(AniHostRender, TheTargetBoxIsTwelveLinesUnderItsPlacement) {
  CTestProvider tp;
  // This matrix and the 0xF below are marks: a call that draws nothing has to leave both as they
  // are.
  const Matrix34f mBefore{2, 0, 0, 7, 0, 2, 0, 8, 0, 0, 2, 9};
  _gfx_mCurrentModel = mBefore;
  _gfx_ulCachedMatrices = 0xF;
  const Matrix34f m{1, 0, 0, 3, 0, 1, 0, 4, 0, 0, 1, 5};
  // Hidden, or a target without a box: nothing drawn, the transform left alone.
  tp.RenderTarget(m, Id("Head"), FALSE, TRUE);
  tp.RenderTarget(m, Id("Spine"), TRUE, TRUE);
  EXPECT_TRUE(rgfxCallsOf("_gfxDrawVertices").empty());
  EXPECT_EQ(0, memcmp(&_gfx_mCurrentModel, &mBefore, sizeof(Matrix34f)));
  EXPECT_EQ(_gfx_ulCachedMatrices, 0xFu);

  tp.RenderTarget(m, Id("Head"), TRUE, FALSE);
  // The placement replaces the model transform. Were it multiplied with mBefore, the scale of 2
  // would show. The position is the last column of m.
  EXPECT_EQ(0, memcmp(&_gfx_mCurrentModel, &m, sizeof(Matrix34f)));
  EXPECT_EQ(_gfx_vCurrentModelPos.x, 3.0f);
  EXPECT_EQ(_gfx_vCurrentModelPos.y, 4.0f);
  EXPECT_EQ(_gfx_vCurrentModelPos.z, 5.0f);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  ASSERT_EQ(agc.size(), 12u);
  // Every edge joins two corners of the box that differ in one coordinate.
  INDEX ctEdges = 0;
  for (const CGfxCall& gc : agc) {
    ASSERT_FALSE(gc.gc_aaubData.empty());
    // Four bytes make one float. The first six floats are the x, y and z of the line's two ends.
    std::vector<FLOAT> af(gc.gc_aaubData[0].size() / 4);
    memcpy(af.data(), gc.gc_aaubData[0].data(), af.size() * 4);
    ASSERT_GE(af.size(), 6u);
    INDEX ctDiffer = 0;
    for (INDEX k = 0; k < 3; k++) {
      // The vertices stay in the box's own space, at -1 or 1, although the target sits at 3, 4, 5:
      // the model transform moves them.
      EXPECT_EQ(std::abs(af[size_t(k)]), 1.0f);
      // One differing coordinate makes an edge; two would be a face diagonal, three a diagonal
      // through the box, none a point.
      ctDiffer += af[size_t(k)] != af[size_t(k + 3)] ? 1 : 0;
    }
    ctEdges += ctDiffer == 1 ? 1 : 0;
  }
  EXPECT_EQ(ctEdges, 12);
}

}  // namespace
}  // namespace anitest
