// Skeletons: LOD choice, bone access with its guard answers, the sorted lookup tables after
// read and copy, finalising for a platform, the editing kit, both file forms and damaged files.
#include <cmath>

#include "ModelTestSupport.h"

namespace mdltest {
namespace {

// Builds small skeletons in memory and checks what the skl functions and the meta-data layer make
// of them. NewSkeleton fills the LODs and bones directly, then has the lookup tables built. Apart
// from the check of plain defaults, the tests start from its result: they look up LODs and bones,
// write and read them back, or pass them to Finalize and the editing kit. ExpectSortedLookup is
// the shared check that a table matches its bones. The assigned kit lives outside any skeleton, so
// the test that sets one must also remove it.
class Skl : public CModelFixture {};

// A skeleton of LODs with these max distances and platform masks, each with bones by name.
Ptr<CSkeleton> NewSkeleton(std::initializer_list<FLOAT> afMax, std::initializer_list<ULONG> aulMasks = {},
                           std::initializer_list<const char*> astrBones = {}) {
  Ptr<CSkeleton> pskl(sklCreateSkeleton());
  pskl->skl_aslodSkeletonLODs.New(INDEX(afMax.size()));
  INDEX i = 0;
  for (FLOAT f : afMax) pskl->skl_aslodSkeletonLODs[i++].slod_fMaxDistance = f;
  i = 0;
  // The list of masks may be shorter than the list of distances, and the remaining LODs then keep
  // the default mask 0xFFFFFFFF. It must not be longer, because it indexes the LODs made above.
  for (ULONG ul : aulMasks) pskl->skl_aslodSkeletonLODs[i++].slod_plaPlatform = EPlatform(ul);
  for (INDEX iLOD = 0; iLOD < pskl->skl_aslodSkeletonLODs.Count(); iLOD++) {
    const char* strParent = nullptr;
    for (const char* str : astrBones) {
      SkeletonBone& sb = pskl->skl_aslodSkeletonLODs[iLOD].slod_asbBones.Push();
      sb.sb_idName = strConvertStringToID(str);
      // The bones form a chain, each the child of the name before it: {"Spine", "Head", "Arm"}
      // makes Arm a child of Head and Head a child of Spine. The first bone keeps the invalid
      // parent ID and so is the root.
      if (strParent != nullptr) sb.sb_idParent = strConvertStringToID(strParent);
      strParent = str;
    }
  }
  // The bones were pushed straight into the arrays, so the tables must be built here, after the
  // last bone, before anything searches by name.
  sklUpdateLookupTable(pskl.Get());
  return pskl;
}

TEST_F(Skl, FindsTheLODWithTheSmallestMaxDistanceAboveTheDistanceTheLaterOfEquals) {
  struct {
    FLOAT fDistance;
    INDEX iExpected;
  } aCases[] = {{20.0f, 2}, {5.0f, 0}, {50.0f, -1}, {60.0f, -1}, {NAN, -1}};
  Ptr<CSkeleton> pskl = NewSkeleton({10.0f, 50.0f, 50.0f});
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.fDistance);
    EXPECT_EQ(sklFindSkeletonLOD(pskl.Get(), c.fDistance), c.iExpected);
  }
  EXPECT_EQ(sklFindSkeletonLOD(NewSkeleton({}).Get(), 0.0f), -1);
  // The default max distance serves every distance below it.
  Ptr<CSkeleton> psklDefault = NewSkeleton({});
  psklDefault->skl_aslodSkeletonLODs.New(1);
  EXPECT_EQ(sklFindSkeletonLOD(psklDefault.Get(), 999999.0f), 0);
  EXPECT_EQ(sklFindSkeletonLOD(psklDefault.Get(), 1000000.0f), -1);
}

TEST_F(Skl, ANewBoneHasItsDefaults) {
  SkeletonBone sb;
  EXPECT_STREQ(strConvertIDToString(sb.sb_idName), "Unnamed");
  EXPECT_EQ(sb.sb_idParent, _st_idInvalid);
  EXPECT_EQ(sb.sb_fLength, 1.0f);
  EXPECT_EQ(sb.sb_vMinLimit.x, -3.1415927f);
  EXPECT_EQ(sb.sb_vMaxLimit.z, 3.1415927f);
  EXPECT_EQ(sb.sb_qvRelPlacement.q.w, 1.0f);
  EXPECT_EQ(sb.sb_mInvAbsPlacement.m11, 1.0f);
  CSkeletonLOD slod;
  EXPECT_EQ(slod.slod_fMaxDistance, 1000000.0f);
  EXPECT_EQ(ULONG(slod.slod_plaPlatform), 0xFFFFFFFFu);
}

TEST_F(Skl, BoneAccessAnswersMisuseWithNeutralValuesAndOneBreachPerSite) {
  // The repeated name makes bone 2 a Spine whose parent is also called Spine, which gives the
  // searches below a duplicate to deal with.
  Ptr<CSkeleton> pskl = NewSkeleton({100.0f}, {}, {"Root", "Spine", "Spine"});
  CSkeletonLOD* pslod = sklGetSkeletonLOD(pskl.Get(), 0);
  ASSERT_NE(pslod, nullptr);
  EXPECT_EQ(sklGetBone(pslod, 0), &pslod->slod_asbBones[0]);
  {
    CConsoleRecorder cr;
    EXPECT_EQ(sklGetBone(pslod, 3), nullptr);
    EXPECT_EQ(sklGetBone(pslod, 3), nullptr);
    // Both calls get nullptr, but only the first is reported, so the count stays at 1 after two
    // misuses.
    EXPECT_EQ(cr.Count("Guard breach in sklGetBone"), 1) << cr.All();
  }
  // With two bones of this name, the one with the lower index is expected.
  EXPECT_EQ(sklFindBone(pslod, strConvertStringToID("Spine")), &pslod->slod_asbBones[1]);
  EXPECT_EQ(sklFindBone(pslod, strConvertStringToID("Tail")), nullptr);
  EXPECT_EQ(sklGetRootBone(pslod), &pslod->slod_asbBones[0]);
  // Only bone 2 names Spine as its parent; bone 1 names Root.
  EXPECT_EQ(sklEnumerateChildBones(pslod, strConvertStringToID("Spine")).Count(), 1);
  EXPECT_EQ(sklGetSkeletonLOD(pskl.Get(), 1), nullptr);
  EXPECT_EQ(sklGetSkeletonLODCount(nullptr), 0);
  EXPECT_EQ(sklGetSkeletonLODMaxDistance(nullptr), -1.0f);
  EXPECT_EQ(sklGetBoneCount(nullptr), 0);
  EXPECT_EQ(sklGetBoneLength(nullptr), 1.0f);
  EXPECT_EQ(sklGetBoneMinLimits(nullptr).x, 0.0f);
  EXPECT_EQ(sklGetBoneIKFlags(nullptr), 0u);
  EXPECT_EQ(sklGetBoneName(nullptr), _st_idInvalid);
  EXPECT_EQ(sklGetBoneRelativePlacement(nullptr).q.w, 1.0f);
  EXPECT_EQ(sklEnumerateChildBones(nullptr, _st_idInvalid).Count(), 0);
}

// Equal counts, matching names and strictly rising IDs together mean that every bone has exactly
// one entry. The strict comparison also means that the bones passed in must have distinct names. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectSortedLookup(CSkeletonLOD& slod) {
  ASSERT_EQ(slod.slod_ablBoneLookupTable.Count(), slod.slod_asbBones.Count());
  for (INDEX i = 0; i < slod.slod_ablBoneLookupTable.Count(); i++) {
    const BoneLookup& bl = slod.slod_ablBoneLookupTable[i];
    EXPECT_EQ(slod.slod_asbBones[bl.bl_iBoneIndex].sb_idName, bl.bl_idBoneName);
    if (i > 0) {
      EXPECT_LT(slod.slod_ablBoneLookupTable[i - 1].bl_idBoneName.id_ulValue, bl.bl_idBoneName.id_ulValue);
    }
  }
}

TEST_F(Skl, BothFormsRoundTripAndRebuildTheSortedLookupTable) {
  // Interned in another order than the bones, so that the sort has work to do.
  strConvertStringToID("Head");
  strConvertStringToID("Arm");
  Ptr<CSkeleton> pskl = NewSkeleton({10.0f, 50.0f}, {1, 2}, {"Spine", "Head", "Arm"});
  // Only this bone, Arm in the first LOD, gets values that differ from the defaults, so a field
  // lost on the way shows up as a default in the comparisons below.
  SkeletonBone& sb = pskl->skl_aslodSkeletonLODs[0].slod_asbBones[2];
  sb.sb_ulIKFlags = SIKF_HEADING | SIKF_BANKING;
  sb.sb_fOffsetLength = 0.25f;
  sb.sb_qvRelPlacement.v = {1.0f, 2.0f, 3.0f};
  sb.sb_mInvAbsPlacement.m03 = -4.0f;
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteObject(*pskl, bText);
    Ptr<CSkeleton> psklRead = ReadObject_t<CSkeleton>(str);
    ASSERT_NE(psklRead.Get(), nullptr);
    ASSERT_EQ(psklRead->skl_aslodSkeletonLODs.Count(), 2);
    CSkeletonLOD& slod = psklRead->skl_aslodSkeletonLODs[0];
    EXPECT_EQ(slod.slod_fMaxDistance, 10.0f);
    EXPECT_EQ(ULONG(psklRead->skl_aslodSkeletonLODs[1].slod_plaPlatform), 2u);
    ASSERT_EQ(slod.slod_asbBones.Count(), 3);
    const SkeletonBone& sbRead = slod.slod_asbBones[2];
    EXPECT_STREQ(strConvertIDToString(sbRead.sb_idName), "Arm");
    EXPECT_STREQ(strConvertIDToString(sbRead.sb_idParent), "Head");
    EXPECT_EQ(sbRead.sb_ulIKFlags, ULONG(SIKF_HEADING | SIKF_BANKING));
    EXPECT_EQ(sbRead.sb_fOffsetLength, 0.25f);
    EXPECT_EQ(sbRead.sb_qvRelPlacement.v.z, 3.0f);
    EXPECT_EQ(sbRead.sb_mInvAbsPlacement.m03, -4.0f);
    ExpectSortedLookup(slod);
    EXPECT_EQ(slod.slod_ablBoneLookupTable.Count(), 3);
    // Writing the object just read must give the same characters again, which also covers the
    // fields that are not compared one by one above.
    EXPECT_EQ(WriteObject(*psklRead, bText), str);
  }
  // A meta-data copy rebuilds the table too (it is not copied).
  CMetaPointer mpCopy = mdNew_t(CSkeleton::md_pdtDataType);
  mdCopy(mpCopy, CMetaPointer(CSkeleton::md_pdtDataType, pskl.Get()));
  // The Ptr takes over the object made by mdNew_t, so it is released at the end of the test.
  Ptr<CSkeleton> psklCopy(static_cast<CSkeleton*>(mpCopy.mp_pObject));
  ExpectSortedLookup(psklCopy->skl_aslodSkeletonLODs[1]);
}

TEST_F(Skl, FinalizeKeepsTheLODsOfThePlatformInOrder) {
  // The masks are tested as bits against platform 2: 1 & 2 is 0, so the first LOD goes, while 2 &
  // 2 and 3 & 2 are both 2, so the LODs at 20 and 30 stay and move up to indices 0 and 1.
  Ptr<CSkeleton> pskl = NewSkeleton({10.0f, 20.0f, 30.0f}, {1, 2, 3}, {"Root"});
  pskl->Finalize(EPlatform(2), "Skeleton.skl");
  ASSERT_EQ(pskl->skl_aslodSkeletonLODs.Count(), 2);
  EXPECT_EQ(pskl->skl_aslodSkeletonLODs[0].slod_fMaxDistance, 20.0f);
  EXPECT_EQ(pskl->skl_aslodSkeletonLODs[1].slod_fMaxDistance, 30.0f);
  EXPECT_EQ(pskl->skl_aslodSkeletonLODs[1].slod_asbBones.Count(), 1);
  ExpectSortedLookup(pskl->skl_aslodSkeletonLODs[1]);
}

TEST_F(Skl, EditModeGoesThroughTheKit) {
  Ptr<CSkeleton> pskl = NewSkeleton({10.0f});
  CRecordingSkeletonKit kit;
  {
    CConsoleRecorder cr;
    sklEnableEditMode(*pskl);  // no kit: a breach only
    sklAssignEditingKit(&kit);
    sklDisableEditMode(*pskl);  // no edit object: a breach only
    EXPECT_EQ(cr.Count("Guard breach in sklEnableEditMode"), 1) << cr.All();
    EXPECT_EQ(cr.Count("Guard breach in sklDisableEditMode"), 1) << cr.All();
  }
  // Neither refused call reached the kit, although it was already assigned when the second one was
  // made.
  EXPECT_TRUE(kit.rk_astrCalls.empty());
  sklEnableEditMode(*pskl);
  // Enabling twice calls the kit's Enable twice but creates the edit object only once, as the
  // recorded calls below show.
  sklEnableEditMode(*pskl);
  EXPECT_TRUE(sklIsOpenForEdit(*pskl));
  sklDisableEditMode(*pskl);
  // Disabling keeps the edit object; it goes only with the skeleton.
  EXPECT_NE(sklGetEditSkeleton(*pskl), nullptr);
  // The skeleton is released while the kit is still alive and assigned, so that Delete is
  // recorded. Left to the end of the scope, the kit would be destroyed first, as it was declared
  // later.
  pskl = nullptr;
  EXPECT_EQ(kit.rk_astrCalls, (std::vector<std::string>{"Create", "Enable", "Enable", "Disable", "Delete"}));
  // The kit is a local object, so the global assignment must not outlive this test.
  sklAssignEditingKit(nullptr);
}

TEST_F(Skl, DamagedFilesAreRefusedOrReadWithoutHarm) {
  Ptr<CSkeleton> pskl = NewSkeleton({10.0f, 50.0f}, {1, 2}, {"Spine", "Head", "Arm"});
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteObject(*pskl, bText);
    // The result must be above 0, so that a run in which the helper counts nothing cannot pass.
    EXPECT_GT(ReadDamagedForms<CSkeleton>(str), 0);
  }
}

}  // namespace
}  // namespace mdltest
