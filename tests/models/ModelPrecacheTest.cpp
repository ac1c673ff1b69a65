// The model precache: culling and fading per mesh, LOD choice, children dropped with a missing
// target bone or hidden, the animation cache evaluating once per engine time, the bone-chain
// reduction of bone and child queries, weight links, placements of attached models, and the
// rest pose without animations.
#include "MdlDrawSupport.h"
#include "models/ModelMutator.h"

namespace mdldraw {
namespace {

// Adds nothing to the base fixture and gives these tests a suite of their own. In the precached
// model and bone arrays the real entries start at index 1, after entry 0, while LODs and links
// count from 0.
class MdlPrecache : public CMdlPrecacheFixture {};

// The surfaces of one LOD, for tests where the geometry does not matter. NewMesh takes a list of
// LODs, so {OneQuad()} is a mesh with one LOD and three calls make three.
std::vector<SurfaceSpec> OneQuad() { return {QuadSurface(-1, -1, 1, 1)}; }

TEST_F(MdlPrecache, CullsAndFadesEachMeshByDistance) {
  // A negative forced value means "not forced", and fFade is checked only where bTaken is set. The
  // fade is the distance left to the cull distance divided by the fade length: (100 - 95) / 10 =
  // 0.5, with the cull forced to 50 (50 - 45) / 10 = 0.5, with the length forced to 40 (100 - 80)
  // / 40 = 0.5. A stretch of -2 counts as 2, so 190 becomes 95 and fades to 0.5.
  struct {
    FLOAT fCull, fFadeLength, fDistance, fForcedCull, fForcedFade, fForcedDistance;
    Vector3f vStretch;
    BOOL bTaken;
    FLOAT fFade;
  } acases[] = {
      {-1.0f, 10.0f, 0.0f, -1.0f, -1.0f, -1.0f, {1, 1, 1}, FALSE, 0.0f},     // never computed: never drawn
      {100.0f, 10.0f, 100.0f, -1.0f, -1.0f, -1.0f, {1, 1, 1}, FALSE, 0.0f},  // at the cull distance
      {100.0f, 10.0f, 50.0f, -1.0f, -1.0f, -1.0f, {1, 1, 1}, TRUE, 1.0f},
      {100.0f, 10.0f, 95.0f, -1.0f, -1.0f, -1.0f, {1, 1, 1}, TRUE, 0.5f},    // linear in the fade zone
      {100.0f, 10.0f, 97.5f, -1.0f, -1.0f, -1.0f, {1, 1, 1}, TRUE, 0.25f},
      {100.0f, 0.0f, 99.0f, -1.0f, -1.0f, -1.0f, {1, 1, 1}, TRUE, 1.0f},     // no fade length
      {100.0f, 10.0f, 45.0f, 50.0f, -1.0f, -1.0f, {1, 1, 1}, TRUE, 0.5f},    // forced cull caps
      {100.0f, 10.0f, 45.0f, 200.0f, -1.0f, -1.0f, {1, 1, 1}, TRUE, 1.0f},   // ... never raises
      {100.0f, 10.0f, 80.0f, -1.0f, 40.0f, -1.0f, {1, 1, 1}, TRUE, 0.5f},    // forced fade length
      {100.0f, 10.0f, 10.0f, -1.0f, -1.0f, 95.0f, {1, 1, 1}, TRUE, 0.5f},    // forced fade distance
      {100.0f, 10.0f, 190.0f, -1.0f, -1.0f, -1.0f, {1, -2, 1}, TRUE, 0.5f},  // stretch divides
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(testing::Message() << "cull " << c.fCull << " at " << c.fDistance);
    // The LOD's distance is far beyond every distance tested, so LOD choice cannot interfere and
    // culling alone decides whether the mesh is taken.
    Ptr<CMesh> pmsh = NewMesh({OneQuad()}, {3e38f}, c.fCull, c.fFadeLength);
    Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
    CModelInstance* pmi = NewInstance(pmc.Get());
    pmi->mi_vStretch = c.vStretch;
    if (c.fForcedCull >= 0.0f) mdlForceMeshCullDistance(c.fForcedCull);
    if (c.fForcedFade >= 0.0f) mdlForceMeshFadeLength(c.fForcedFade);
    mdl_fForcedFadeDistance = c.fForcedDistance;
    PrecacheModelData(pmi, Matrix34f::Identity(), c.fDistance);
    // Put back by hand and before the ASSERT, which leaves the test when it fails. The forced cull
    // distance and fade length are different: the checks below expect them to be back at -1
    // without the test's help.
    mdl_fForcedFadeDistance = -1.0f;
    ASSERT_EQ(mdlPrecachedLODCount(), c.bTaken ? 1 : 0);
    if (c.bTaken) {
      EXPECT_FLOAT_EQ(mdlPrecachedLOD(0).fFade, c.fFade);
    }
    ResetModelData();
    // The forced values last for one precache.
    EXPECT_EQ(mdl_fForcedCullDistance, -1.0f);
    EXPECT_EQ(mdl_fForcedFadeLength, -1.0f);
  }
}

TEST_F(MdlPrecache, TakesTheFirstLODServingTheDistanceElseTheLast) {
  Ptr<CMesh> pmsh = NewMesh({OneQuad(), OneQuad(), OneQuad()}, {10.0f, 20.0f, 30.0f});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()});
  CModelInstance* pmi = NewInstance(pmc.Get());
  CRenderMesh* prm = pmsh->msh_prmRender;
  // A LOD serves distances below its own limit and not the limit itself: 10 already goes to LOD 1,
  // 25 lies between 20 and 30 and takes LOD 2, and 500 is past every limit and stays with the
  // last.
  for (auto [fDistance, iLOD] : std::vector<std::pair<FLOAT, INDEX>>{{0.0f, 0}, {10.0f, 1}, {25.0f, 2}, {500.0f, 2}}) {
    PrecacheModelData(pmi, Matrix34f::Identity(), fDistance);
    ASSERT_EQ(mdlPrecachedLODCount(), 1);
    // Comparing addresses shows which element of the render mesh was picked, as the three LODs
    // have the same content.
    EXPECT_EQ(mdlPrecachedLOD(0).prmlLOD, &prm->rm_aMeshLODs[iLOD]) << fDistance;
    EXPECT_EQ(mdlPrecachedLOD(0).ctSurfaces, 1);
    ResetModelData();
  }
}

TEST_F(MdlPrecache, AChildOnAMissingBoneIsDroppedWithItsSubtreeAndHiddenChildrenAreSkipped) {
  Ptr<CSkeleton> pskl = NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Hand", "Root", {1, 0, 0}}});
  Ptr<CMesh> pmsh = NewMesh({OneQuad()});
  Ptr<CModelConfiguration> pmcRoot = NewConfig({pmsh.Get()}, pskl.Get());
  Ptr<CModelConfiguration> pmcLost = NewConfig({pmsh.Get()}, pskl.Get());
  Ptr<CModelConfiguration> pmcGrand = NewConfig({pmsh.Get()});
  Ptr<CModelConfiguration> pmcHidden = NewConfig({pmsh.Get()});
  AddChild(pmcRoot.Get(), "Lost", "NoSuchBone", pmcLost.Get());
  // Grand's own target bone does exist in Lost's skeleton. It can be absent from the result only
  // because its parent was dropped.
  AddChild(pmcLost.Get(), "Grand", "Hand", pmcGrand.Get());
  CModelConfigChild* pmccHidden = AddChild(pmcRoot.Get(), "Hidden", "Hand", pmcHidden.Get());
  mdlHideChild(pmccHidden);
  AddChild(pmcRoot.Get(), "Empty", nullptr, nullptr);  // no configuration
  CModelInstance* pmi = NewInstance(pmcRoot.Get());

  PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
  EXPECT_EQ(mdlPrecachedModelCount(), 2);  // entry 0 and the root
  EXPECT_EQ(mdlPrecachedLODCount(), 1);
  EXPECT_EQ(FindChildModelEntry(Id("Hidden")), -1);
  EXPECT_EQ(PrecacheModelDataForChild(pmi, Id("Hidden"), Matrix34f::Identity(), 0.0f), -1);

  // The switch is global, so it is cleared for this one call and set again before the ASSERT; a
  // failure there cannot leave it cleared for later tests.
  mdl_bSkipHiddenChildren = FALSE;
  const INDEX iModel = PrecacheModelDataForChild(pmi, Id("Hidden"), Matrix34f::Identity(), 0.0f);
  mdl_bSkipHiddenChildren = TRUE;
  // Index 2 follows entry 0 and the root directly: the dropped "Lost", which was added earlier,
  // leaves no gap.
  ASSERT_EQ(iModel, 2);
  EXPECT_EQ(mdlPrecachedModel(iModel).pmccChild, pmccHidden);
  // The empty child comes too while the switch is cleared, and draws nothing.
  EXPECT_EQ(mdlPrecachedModelCount(), 4);
  EXPECT_EQ(mdlPrecachedModel(3).ctLODs, 0);
}

TEST_F(MdlPrecache, AMutatorsChildrenComeBeforeTheConfigurationsAndHiddenOnesAreSkipped) {
  Ptr<CMesh> pmsh = NewMesh({OneQuad()});
  Ptr<CModelConfiguration> pmcRoot = NewConfig({pmsh.Get()});
  Ptr<CModelConfiguration> pmcChild = NewConfig({pmsh.Get()});
  AddChild(pmcRoot.Get(), "Fixed", nullptr, pmcChild.Get());
  CModelInstance* pmi = NewInstance(pmcRoot.Get());
  // Makes a child with the shared configuration and hands it to the instance. The returned pointer
  // is only borrowed, for hiding the child or comparing it later.
  auto DynamicChild = [&](const char* strName) {
    CModelConfigChild* pmcc = mdlCreateChild();
    mdlSetChildName(pmcc, Id(strName));
    mdlSetChildModel(pmcc, pmcChild.Get());
    mdlDynamicallyAddChild(pmi, pmcc);
    return pmcc;
  };
  CModelConfigChild* pmccCarried = DynamicChild("Carried");
  // Hidden after it was attached, and still skipped by the precache that follows.
  mdlHideChild(DynamicChild("Holstered"));

  PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
  ASSERT_EQ(mdlPrecachedModelCount(), 4);  // entry 0, the root, the carried one, the fixed one
  EXPECT_EQ(mdlPrecachedModel(2).pmccChild, pmccCarried);
  EXPECT_EQ(mdlPrecachedModel(3).pmccChild->mcc_idName, Id("Fixed"));
  EXPECT_EQ(FindChildModelEntry(Id("Holstered")), -1);
  // The query by name gives the same index that the full precache gave this child.
  EXPECT_EQ(PrecacheModelDataForChild(pmi, Id("Carried"), Matrix34f::Identity(), 0.0f), 2);
}

TEST_F(MdlPrecache, ACachedInstanceEvaluatesOncePerEngineTimeUnlessItHasMorphs) {
  Ptr<CSkeleton> pskl = NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Arm", "Root", {0, 1, 0}}});
  SurfaceSpec ssMorphed = QuadSurface(-1, -1, 1, 1);
  // The morph is the only difference between the two passes; skeleton, handler and times are the
  // same.
  ssMorphed.ss_amsMorphs.push_back({"Smile", TRUE, {0}, {{0, 0, 1}}, {}, {}});
  Ptr<CMesh> pmshPlain = NewMesh({OneQuad()});
  Ptr<CMesh> pmshMorphed = NewMesh({{ssMorphed}});
  for (BOOL bMorphs : {FALSE, TRUE}) {
    SCOPED_TRACE(bMorphs ? "with a morph" : "without morphs");
    Ptr<CModelConfiguration> pmc = NewConfig({bMorphs ? pmshMorphed.Get() : pmshPlain.Get()}, pskl.Get());
    CModelInstance* pmi = NewInstance(pmc.Get());
    CPoseHandler ph;
    aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
    // The evaluation counter is not reset for each pass, so the test compares differences. The
    // handler is new in each pass and its ph_ctBegins can be compared directly.
    const ULONG ulBefore = mdlPrecacheEvaluationCount();
    PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
    EXPECT_TRUE(mdlPrecachedModel(1).bAnimated);
    ResetModelData();
    PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
    EXPECT_TRUE(mdlPrecachedModel(1).bAnimated);  // copied from the cache
    ResetModelData();
    // Two precaches ran at the same engine time. Without morphs the second takes the cached
    // result, which makes one evaluation; with a morph both evaluate, which makes two.
    EXPECT_EQ(ph.ph_ctBegins, bMorphs ? 2 : 1);
    EXPECT_EQ(mdlPrecacheEvaluationCount() - ulBefore, bMorphs ? 2u : 1u);
    // Another engine time evaluates again.
    aniSetTime(Time::FromSeconds(2.0f));
    PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
    ResetModelData();
    EXPECT_EQ(ph.ph_ctBegins, bMorphs ? 3 : 2);
    // The handler is local to this loop pass, so it is detached before it goes out of scope.
    aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
    // Back to one second for the next pass. Otherwise that pass would begin at two seconds, and
    // setting the time to two would change nothing.
    aniSetTime(Time::FromSeconds(1.0f));
  }
}

TEST_F(MdlPrecache, ABoneQueryEvaluatesOnlyTheChainIntoTheDummyEntry) {
  // LegL stands between Spine and Head in the list, so the chain to Head is not a contiguous run:
  // skeleton bones 0, 1 and 3 have to be packed into entries 1, 2 and 3.
  Ptr<CSkeleton> pskl = NewSkeleton({{"Root", nullptr, {0, 0, 0}},
                                     {"Spine", "Root", {0, 1, 0}},
                                     {"LegL", "Root", {-1, 0, 0}},
                                     {"Head", "Spine", {0, 1, 0}},
                                     {"FootL", "LegL", {0, -1, 0}}});
  Ptr<CMesh> pmsh = NewMesh({OneQuad()});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
  CModelInstance* pmi = NewInstance(pmc.Get());
  CPoseHandler ph;
  ph.ph_mapRotations[Id("Spine").id_ulValue] = TurnZ(1.5707964f);
  aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);

  // The full precache supplies the reference placement of Head that the reduced one must
  // reproduce.
  PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
  Matrix34f mFull;
  CalculateBoneAbsolutePlacement(FindBoneEntry(Id("Head")), mFull);
  ResetModelData();

  aniSetTime(Time::FromSeconds(3.0f));  // the instance's entry no longer holds
  CModelInstanceCache* pmic = mdlGetInstanceCache(pmi);
  // The age and the matrix count are noted before the query and compared after it, to show that
  // the query leaves the instance's own cache entry as it was.
  const ULONG ulAge = pmic->mic_ulQueueAge;
  const INDEX ctMatrices = pmic->mic_amBoneTransform.Count();
  PrecacheModelDataForBone(pmi, Id("Head"), Matrix34f::Identity(), 0.0f);
  ASSERT_EQ(mdlPrecachedBoneCount(), 4);  // bone 0, Root, Spine, Head
  const char* astrChain[] = {"Root", "Spine", "Head"};
  for (INDEX b = 1; b < 4; b++) {
    EXPECT_EQ(mdlPrecachedBone(b).psbBone->sb_idName, Id(astrChain[b - 1]));
    // Parent indices refer to the packed list, so each bone's parent is the entry just before it.
    // For Root that is entry 0.
    EXPECT_EQ(mdlPrecachedBone(b).iParent, b - 1);
  }
  const PrecachedModel& pm = mdlPrecachedModel(1);
  EXPECT_EQ(pm.iFirstBone, 1);
  EXPECT_EQ(pm.ctBones, 3);
  ASSERT_EQ(pm.ctBoneLookups, 3);
  for (INDEX r = 0; r < 3; r++) {
    const BoneLookup& bl = pm.pblBoneLookups[r];
    // bl_iBoneIndex counts from the model's first bone, so iFirstBone has to be added to reach the
    // global entry.
    EXPECT_EQ(mdlPrecachedBone(pm.iFirstBone + bl.bl_iBoneIndex).psbBone->sb_idName, bl.bl_idBoneName);
    if (r > 0) {
      // The lookups are in strictly rising order of id value, which also rules out duplicates.
      // This order has to survive the reduction to three bones.
      EXPECT_LT(pm.pblBoneLookups[r - 1].bl_idBoneName.id_ulValue, bl.bl_idBoneName.id_ulValue);
    }
  }
  Matrix34f mChain;
  CalculateBoneAbsolutePlacement(FindBoneEntry(Id("Head")), mChain);
  // Walks the matrix as twelve floats starting at m00, which relies on its elements lying next to
  // each other without padding.
  for (INDEX i = 0; i < 12; i++) EXPECT_NEAR((&mChain.m00)[i], (&mFull.m00)[i], 1e-6f);
  // Head's offset (0, 1, 0), turned a quarter around Z by the spine, becomes (-1, 0, 0). Root and
  // Spine add nothing in x, so m03 is -1.
  EXPECT_NEAR(mChain.m03, -1.0f, 1e-5f);  // the spine turned a quarter: the head lies to the left
  // The query works in the entry that a null instance yields and not in the instance's own.
  EXPECT_EQ(mdlPrecachedCacheEntry(), mdlGetInstanceCache(nullptr));
  EXPECT_EQ(pmic->mic_ulQueueAge, ulAge);
  EXPECT_EQ(pmic->mic_amBoneTransform.Count(), ctMatrices);
  ResetModelData();
  // A name no bone has evaluates nothing.
  const INDEX ctBegins = ph.ph_ctBegins;
  PrecacheModelDataForBone(pmi, Id("Tail"), Matrix34f::Identity(), 0.0f);
  EXPECT_EQ(ph.ph_ctBegins, ctBegins);
  ResetModelData();
  aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
}

TEST_F(MdlPrecache, AttachedModelsArePlacedOnTheirBonesAndWeightLinksFindTheFirstBoneOfTheirName) {
  // Both skeletons have a bone called "Hand" on purpose, so that the search for a link by name has
  // two candidates.
  Ptr<CSkeleton> pskl = NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Hand", "Root", {2, 0, 0}}});
  Ptr<CSkeleton> psklSword = NewSkeleton({{"Hand", nullptr, {0, 0, 0}}, {"Tip", "Hand", {0, 3, 0}}});
  SurfaceSpec ss = QuadSurface(-1, -1, 1, 1);
  // The links come out in the order of these names: 0 for Tip, 1 for Hand, 2 for Nobody.
  ss.ss_astrWeightMaps = {"Tip", "Hand", "Nobody"};
  Ptr<CMesh> pmshSword = NewMesh({{ss}});
  Ptr<CMesh> pmsh = NewMesh({OneQuad()});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
  Ptr<CModelConfiguration> pmcSword = NewConfig({pmshSword.Get()}, psklSword.Get());
  AddChild(pmc.Get(), "Sword", "Hand", pmcSword.Get(), {0, 0, 1});
  CModelInstance* pmi = NewInstance(pmc.Get());
  pmi->mi_vStretch = {2.0f, 2.0f, 2.0f};
  const Matrix34f mPlacement{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0};
  PrecacheModelData(pmi, mPlacement, 0.0f);
  // Runs after the precache, which finds the bones, and before the link matrices are read at the
  // end.
  PrepareLinkMatrices();
  ASSERT_EQ(mdlPrecachedModelCount(), 3);
  const PrecachedModel& pmSword = mdlPrecachedModel(2);
  EXPECT_EQ(pmSword.iParentBone, FindBoneEntry(Id("Hand")));
  // The root's placement (stretched twice) times the hand (2, 0, 0) times the offset (0, 0, 1);
  // the sword's own stretch is 1.
  EXPECT_FLOAT_EQ(pmSword.mPlacement.m03, 14.0f);
  // In numbers: x is 10 + 2 * 2 = 14, the hand's offset being doubled by the root's stretch, and z
  // is 2 * 1 = 2 from the child's offset.
  EXPECT_FLOAT_EQ(pmSword.mPlacement.m23, 2.0f);
  EXPECT_FLOAT_EQ(pmSword.mPlacement.m00, 2.0f);
  EXPECT_FLOAT_EQ(mdlPrecachedModel(1).mPlacement.m00, 2.0f);  // the root's stretch
  // "Hand" binds to the first bone of that name: the parent's, not the sword's own.
  ASSERT_EQ(mdlPrecachedLinkCount(), 3);
  // Tip exists only in the sword's skeleton, so the search covers the bones of attached models as
  // well as the root's.
  EXPECT_EQ(mdlPrecachedLink(0).iBone, FindBoneEntry(Id("Tip")));
  EXPECT_EQ(mdlPrecachedLink(1).iBone, FindBoneEntry(Id("Hand")));
  EXPECT_EQ(mdlPrecachedBone(mdlPrecachedLink(1).iBone).iModel, 1);
  EXPECT_EQ(mdlPrecachedLink(2).iBone, -1);
  const Matrix34f mIdentity = Matrix34f::Identity();
  // A link without a bone gets an identity matrix, compared here byte for byte.
  EXPECT_EQ(std::memcmp(&mdlPrecachedLinkMatrices()[2], &mIdentity, sizeof(Matrix34f)), 0);
}

TEST_F(MdlPrecache, WithoutAnimationsTheBonesRestAndNothingIsAnimated) {
  Ptr<CSkeleton> pskl = NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Arm", "Root", {0, 1, 0}}});
  Ptr<CMesh> pmsh = NewMesh({OneQuad()});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
  CModelInstance* pmi = NewInstance(pmc.Get());
  CPoseHandler ph;
  // The handler moves Arm to (5, 5, 5) while its rest offset is (0, 1, 0), so the y value m13
  // tells the two apart: 5 when animated, 1 at rest.
  ph.ph_mapPositions[Id("Arm").id_ulValue] = {5, 5, 5};
  aniAttachMotionHandler(&pmi->mi_aqAnimQueue, &ph, 0);
  for (BOOL bAllow : {FALSE, TRUE}) {
    mdl_bAllowAnimations = bAllow;
    // Each pass has its own engine time, so the second cannot be answered with the rest pose
    // cached by the first.
    aniSetTime(Time::FromSeconds(bAllow ? 4.0f : 5.0f));
    PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
    // Global, so it is set again at once, ahead of the checks.
    mdl_bAllowAnimations = TRUE;
    EXPECT_EQ(mdlPrecachedModel(1).bAnimated, bAllow);
    Matrix34f m;
    CalculateBoneAbsolutePlacement(FindBoneEntry(Id("Arm")), m);
    EXPECT_FLOAT_EQ(m.m13, bAllow ? 5.0f : 1.0f);
    ResetModelData();
  }
  aniDetachMotionHandler(&pmi->mi_aqAnimQueue, &ph);
  // A model without bones or morphs is never evaluated and never animated.
  Ptr<CModelConfiguration> pmcStatic = NewConfig({pmsh.Get()});
  CModelInstance* pmiStatic = NewInstance(pmcStatic.Get());
  PrecacheModelData(pmiStatic, Matrix34f::Identity(), 0.0f);
  EXPECT_FALSE(mdlPrecachedModel(1).bAnimated);
  // With nothing to evaluate there is no cache entry at all, not even the dummy one that bone
  // queries use.
  EXPECT_EQ(mdlPrecachedCacheEntry(), nullptr);
}

}  // namespace
}  // namespace mdldraw
