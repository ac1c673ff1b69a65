// Visibility boxes and groups over the recording back-end: the test command's key, distance
// and visibility as frames go by with scripted query answers, nested boxes, groups switched
// off, the member list and the debug box's ray test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/MetaData.h"
#include "RenFrameTestSupport.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/renderables/VisGroupRenderable.h"

namespace rentest {
namespace {

class RenVisGroupTest : public CRenFrameTest {
 protected:
  void SetUp() override {
    CRenFrameTest::SetUp();
    mdDeclareVisBoxRenderable();
    ren_fOcclusionSizeTreshold = 1.0f;  // members get a query whenever the viewer is not in them
  }
  CVisBoxRenderable* NewVisBox(const QuatVect& qv, const Vector3f& vSize) {
    auto* pvb = new CVisBoxRenderable;
    pvb->SetSize(vSize);
    pvb->SetAbsPlacement(qv);
    pvb->Initialize();
    m_apreGroups.push_back(pvb);
    return pvb;
  }
  // A member with its own occlusion test, as models have.
  CTstCmdRenderable* NewMember(const QuatVect& qv, const char* strName) {
    CTstCmdRenderable* pre = NewCmd(qv, 0.5f, strName);
    pre->tc_ulKey = RCK_OPAQUE | RCF_OCCLUSIONTEST;
    return pre;
  }
  void TearDown() override {
    // Groups go first, so they hand their members back to the domain while these still exist.
    for (auto it = m_apreGroups.rbegin(); it != m_apreGroups.rend(); ++it) delete *it;
    m_apreGroups.clear();
    CRenFrameTest::TearDown();
  }

  // What one frame of the box left: its test command's key, distance and visibility when
  // collected (none when culled), and the box queries that the execution issued.
  struct FrameResult {
    BOOL bTested = FALSE;
    ULONG ulKey = 0;
    FLOAT fDistance = -1.0f;
    BOOL bVisible = FALSE;
    INDEX ctBegins = 0;  // queries begun during the execution
  };
  FrameResult Frame(CVisBoxRenderable* pvb, std::vector<SLONG> aslAnswers = {}) {
    rgfxConfig().rgc_aslQueryAnswers = std::move(aslAnswers);
    FrameResult fr;
    CViewRenCmd* pvrc = BeginView();
    pvb->MaybeAddToRendering();
    for (INDEX i = 0; i < pvrc->GetChildCount(); i++) {
      auto* ptrc = dynamic_cast<CTestRenCmd*>(pvrc->GetChild(i));
      if (ptrc == nullptr || ptrc->orc_preRenderable != pvb) continue;
      fr.bTested = TRUE;
      fr.ulKey = ptrc->rc_ulKey;
      fr.fDistance = ptrc->rc_fDistance;
      fr.bVisible = ptrc->trc_bVisible;
    }
    rgfxClearCalls();
    EndView(pvrc, TRUE);
    fr.ctBegins = INDEX(rgfxCallsOf("_gfxIssueQueryBegin").size());
    gfx_iFrameNumber++;
    return fr;
  }

  std::vector<CRenderable*> m_apreGroups;
};

TEST_F(RenVisGroupTest, MembersJoinTheirBoxAndTheListKeepsEachOnce) {
  CVisBoxRenderable* pvb = NewVisBox(At(0, 0, -20), {10, 10, 10});
  EXPECT_TRUE(pvb->IsVisGroup());
  CTstCmdRenderable* pre1 = NewMember(At(0, 0, -20), "a");
  CTstCmdRenderable* pre2 = NewMember(At(1, 0, -20), "b");
  CTstCmdRenderable* pre3 = NewMember(At(2, 0, -20), "c");
  ASSERT_EQ(pvb->re_creMembers.Count(), 3);
  EXPECT_EQ(pre1->re_preVisGroup, pvb);
  // A second add lists the member once: a later removal must leave no stale entry.
  pvb->AddVisMember(pre2);
  EXPECT_EQ(pvb->re_creMembers.Count(), 3);
  // Removing the first moves the last into its place.
  pvb->RemVisMember(pre1);
  ASSERT_EQ(pvb->re_creMembers.Count(), 2);
  EXPECT_EQ(pvb->re_creMembers[0], pre3);
  EXPECT_EQ(pre1->re_preVisGroup, nullptr);
  pvb->AddVisMember(pre1);
  // Hidden members and those of the avatar are not collected.
  pre3->Hide();
  CViewRenCmd* pvrc = BeginView();
  pvb->MaybeAddToRendering();
  EndView(pvrc);
  EXPECT_EQ(pre1->tb_ctAdded, 1);
  EXPECT_EQ(pre2->tb_ctAdded, 1);
  EXPECT_EQ(pre3->tb_ctAdded, 0);
  // A group that goes hands its members back to the domain, which files them in no group.
  m_apreGroups.clear();
  delete pvb;
  EXPECT_EQ(pre1->re_preVisGroup, nullptr);
  EXPECT_EQ(pre2->re_preVisGroup, nullptr);
  EXPECT_TRUE(Domain()->rd_creRootRenderables.IsMember(pre2));
}

TEST_F(RenVisGroupTest, AMetaDataCopyOfAGroupStartsWithoutMembers) {
  CVisBoxRenderable* pvb = NewVisBox(At(0, 0, -20), {6, 4, 2});
  NewMember(At(0, 0, -20), "a");
  NewMember(At(1, 0, -20), "b");
  ASSERT_EQ(pvb->re_creMembers.Count(), 2);
  const CMetaPointer mp = mdCopy(CMetaPointer(pvb->mdGetDataType(), pvb));
  ASSERT_NE(mp.mp_pObject, nullptr);
  auto* pvbCopy = static_cast<CVisBoxRenderable*>(mp.mp_pObject);
  EXPECT_EQ(pvbCopy->re_creMembers.Count(), 0);
  EXPECT_EQ(pvbCopy->re_vSize.x, 6.0f);
  EXPECT_TRUE(pvbCopy->IsVisGroup());
  mdDelete(mp);
  // The original keeps its members.
  EXPECT_EQ(pvb->re_creMembers.Count(), 2);
}

TEST_F(RenVisGroupTest, GroupsOffCollectEveryMemberEvenBehindTheViewer) {
  CVisBoxRenderable* pvb = NewVisBox(At(0, 0, 20), {4, 4, 4});
  CTstCmdRenderable* pre = NewMember(At(0, 0, 20), "m");
  ren_bVisibilityGroups = FALSE;
  const FrameResult fr = Frame(pvb);
  EXPECT_FALSE(fr.bTested);
  EXPECT_EQ(pre->tb_ctAdded, 1);
  // With groups on, the box behind the viewer is culled and so is every member.
  ren_bVisibilityGroups = TRUE;
  const FrameResult fr2 = Frame(pvb);
  EXPECT_FALSE(fr2.bTested);
  EXPECT_EQ(pre->tb_ctAdded, 1);
}

TEST_F(RenVisGroupTest, TwoOccludedMembersHideTheGroupUntilTheBoxIsSeenAgain) {
  CVisBoxRenderable* pvb = NewVisBox(At(0, 0, -20), {10, 10, 10});
  CTstCmdRenderable* preA = NewMember(At(-1, 0, -20), "a");
  CTstCmdRenderable* preB = NewMember(At(1, 0, -20), "b");
  struct Step {
    const char* strWhat;
    std::vector<SLONG> aslAnswers;  // in the order the frame asks: box, then members
    ULONG ulKey;
    FLOAT fDistance;
    BOOL bVisible;
    INDEX ctAdded;  // each member's collections so far
    INDEX ctDrawn;  // each member's draws so far
    INDEX ctBegins;
  };
  const Step astep[] = {
      // No query of the box: visible (the key as collected: members prepared); both members
      // draw inside their first queries, which marks the test drawn: no box query.
      {"first", {}, RCK_VISIBLETEST | RCF_TESTPREPARED, 0, TRUE, 1, 1, 2},
      // Both members' queries saw nothing: prepared, none drawn: a fake occluded answer.
      {"members-occluded", {0, 0}, RCK_VISIBLETEST | RCF_TESTPREPARED, 0, TRUE, 2, 1, 2},
      // The fake answer hides the group: the members are skipped and the box goes into a query.
      {"hidden", {}, RCK_HIDDENTEST, 0, FALSE, 2, 1, 1},
      // Still nothing of the box.
      {"still-hidden", {0}, RCK_HIDDENTEST, 0, FALSE, 2, 1, 1},
      // The box is seen: the members are collected again; their own answers are not ready
      // yet, which counts as passed: they draw.
      {"seen-again", {500}, RCK_VISIBLETEST | RCF_TESTPREPARED, 0, TRUE, 3, 2, 2},
  };
  for (const Step& s : astep) {
    const FrameResult fr = Frame(pvb, s.aslAnswers);
    ASSERT_TRUE(fr.bTested) << s.strWhat;
    EXPECT_EQ(fr.ulKey, s.ulKey) << s.strWhat;
    EXPECT_EQ(fr.fDistance, s.fDistance) << s.strWhat;
    EXPECT_EQ(fr.bVisible, s.bVisible) << s.strWhat;
    EXPECT_EQ(preA->tb_ctAdded, s.ctAdded) << s.strWhat;
    EXPECT_EQ(preB->tb_ctAdded, s.ctAdded) << s.strWhat;
    EXPECT_EQ(preA->tc_ctDrawn, s.ctDrawn) << s.strWhat;
    EXPECT_EQ(fr.ctBegins, s.ctBegins) << s.strWhat;
  }
}

TEST_F(RenVisGroupTest, AHiddenBoxAtTheViewerIsNotQueried) {
  struct Case {
    const char* strName;
    FLOAT fZ;  // the box's centre; half size 0.5, near clip 1
    INDEX ctBegins;
  };
  const Case acase[] = {
      {"beyond-near-plus-0.1", -1.7f, 1},  // 1.2 away
      {"within-near-plus-0.1", -1.5f, 0},  // 1.0 away
  };
  for (const Case& c : acase) {
    CVisBoxRenderable* pvb = NewVisBox(At(0, 0, c.fZ), {1, 1, 1});
    pvb->re_fCullDistance = 3e38f;
    // A member that is prepared and never drawn: its own query sees nothing.
    CTstCmdRenderable* pre = NewMember(At(0, 0, c.fZ), c.strName);
    pre->tc_ulKey = RCK_OPAQUE | RCF_OCCLUSIONTEST;
    pre->tb_box = Box3f{-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f};
    Frame(pvb);
    Frame(pvb, {0});
    const FrameResult fr = Frame(pvb);
    EXPECT_EQ(fr.ulKey & RCK_KEYMASK, ULONG(RCK_HIDDENTEST)) << c.strName;
    EXPECT_EQ(fr.ctBegins, c.ctBegins) << c.strName;
    pre->Hide();
    pvb->Hide();
  }
}

TEST_F(RenVisGroupTest, AVisibleNestedBoxMarksItsOuterBoxAndSortsAfterIt) {
  CVisBoxRenderable* pvbOuter = NewVisBox(At(0, 0, -20), {10, 10, 10});
  CVisBoxRenderable* pvbInner = NewVisBox(At(0, 0, -20), {2, 2, 2});
  EXPECT_EQ(pvbInner->re_preVisGroup, pvbOuter);
  CTstCmdRenderable* pre = NewMember(At(0, 0, -20), "m");
  EXPECT_EQ(pre->re_preVisGroup, pvbInner);
  CViewRenCmd* pvrc = BeginView();
  pvbOuter->MaybeAddToRendering();
  ASSERT_EQ(pvrc->GetChildCount(), 3);
  auto* ptrcOuter = dynamic_cast<CTestRenCmd*>(pvrc->GetChild(0));
  auto* ptrcInner = dynamic_cast<CTestRenCmd*>(pvrc->GetChild(1));
  ASSERT_NE(ptrcOuter, nullptr);
  ASSERT_NE(ptrcInner, nullptr);
  EXPECT_EQ(ptrcOuter->rc_ulKey, ULONG(RCK_VISIBLETEST | RCF_TESTPREPARED | RCF_TESTDRAWN));
  EXPECT_EQ(ptrcInner->orc_ptrcTest, ptrcOuter);
  EXPECT_EQ(ptrcInner->rc_fDistance, ptrcOuter->rc_fDistance + 1.0f);
  EXPECT_EQ(pre->tc_porcLast->orc_ptrcTest, ptrcInner);
  EndView(pvrc, TRUE);
  EXPECT_EQ(pre->tc_ctDrawn, 1);
}

TEST_F(RenVisGroupTest, WithoutTheOcclusionTestOrQueriesTheBoxIsNeverQueried) {
  struct Case {
    const char* strName;
    BOOL bOcclusionTest;
    ULONG ulGfxFlags;
    BOOL bCulling;
  };
  const Case acase[] = {
      {"box-without-test", FALSE, GFXF_OCCLUSIONQUERIES, TRUE},
      {"no-query-support", TRUE, 0, TRUE},
      {"culling-off", TRUE, GFXF_OCCLUSIONQUERIES, FALSE},
  };
  const ULONG ulFlagsBefore = gfx_ulFlags;
  for (const Case& c : acase) {
    CVisBoxRenderable* pvb = NewVisBox(At(0, 0, -20), {4, 4, 4});
    pvb->re_bOcclusionTest = c.bOcclusionTest;
    // Its member draws without a test of its own, or is culled.
    CTstCmdRenderable* pre = NewCmd(At(0, 0, -20), 0.5f, c.strName);
    pre->tc_fCullDistance = 1.0f;
    gfx_ulFlags = (ulFlagsBefore & ~GFXF_OCCLUSIONQUERIES) | c.ulGfxFlags;
    ren_bOcclusionCulling = c.bCulling;
    for (INDEX i = 0; i < 3; i++) {
      const FrameResult fr = Frame(pvb, {0, 0, 0});
      EXPECT_EQ(fr.ulKey & RCK_KEYMASK, ULONG(RCK_VISIBLETEST)) << c.strName << i;
      EXPECT_TRUE(fr.bVisible) << c.strName << i;
      EXPECT_EQ(fr.ctBegins, 0) << c.strName << i;
    }
    EXPECT_EQ(pre->tb_ctAdded, 3) << c.strName;
    gfx_ulFlags = ulFlagsBefore;
    ren_bOcclusionCulling = TRUE;
    pre->Hide();
    pvb->Hide();
  }
}

// With ren_bShowOccludees the box's outline tells its state: magenta hidden, light green tested
// (or its members drawn), cyan never tested.
TEST_F(RenVisGroupTest, TheOccludeesOutlineTellsHiddenTestedAndUntested) {
  struct Case {
    const char* strName;
    BOOL bOcclusionTest;
    std::vector<std::vector<SLONG>> aaslFrames;  // the answers of each frame before the last
    COLOR col;
  };
  const Case acase[] = {
      {"tested", TRUE, {}, 0x003FFF3Fu},
      {"hidden", TRUE, {{}, {0, 0}}, 0x00FF00FFu},
      {"untested", FALSE, {}, 0x0000FFFFu},
  };
  // The outline colour as the constant the drawing kit hands the pixel program.
  auto Drawn = [](COLOR col) {
    const FLOAT af[4] = {FLOAT((col >> 16) & 0xFF) / 255.0f, FLOAT((col >> 8) & 0xFF) / 255.0f,
                         FLOAT(col & 0xFF) / 255.0f, FLOAT((col >> 24) & 0xFF) / 255.0f};
    for (const CGfxCall& gc : rgfxCallsOf("_gfxPixelProgramConstants")) {
      if (!gc.gc_aaubData.empty() && gc.gc_aaubData[0].size() >= sizeof(af) &&
          std::memcmp(gc.gc_aaubData[0].data(), af, sizeof(af)) == 0) {
        return TRUE;
      }
    }
    return FALSE;
  };
  const COLOR acolAll[] = {0x003FFF3Fu, 0x00FF00FFu, 0x0000FFFFu};
  ren_bShowOccludees = TRUE;
  for (const Case& c : acase) {
    CVisBoxRenderable* pvb = NewVisBox(At(0, 0, -20), {10, 10, 10});
    pvb->re_bOcclusionTest = c.bOcclusionTest;
    CTstCmdRenderable* preA = NewMember(At(-1, 0, -20), c.strName);
    CTstCmdRenderable* preB = NewMember(At(1, 0, -20), c.strName);
    for (const std::vector<SLONG>& asl : c.aaslFrames) Frame(pvb, asl);
    Frame(pvb);
    for (COLOR col : acolAll) EXPECT_EQ(Drawn(col), col == c.col) << c.strName << " " << std::hex << col;
    preA->Hide();
    preB->Hide();
    pvb->Hide();
  }
  ren_bShowOccludees = FALSE;
}

TEST_F(RenVisGroupTest, TheDebugBoxShowsAndIsHitOnlyWithTheVisibilityFlag) {
  CVisBoxRenderable* pvb = NewVisBox(At(0, 0, -20), {4, 4, 4});
  ray_ray = Ray3f{{0, 0, 0}, {0, 0, -1}};
  ray_fMinDistance = 0.0f;
  ray_fRayRadius = 0.0f;
  ray_fHitDistance = 3e38f;
  EXPECT_FALSE(pvb->CheckRay());
  ren_rs.rs_ulFlags |= RSF_VISIBILITY;
  EXPECT_TRUE(pvb->CheckRay());
  EXPECT_FLOAT_EQ(ray_fHitDistance, 18.0f);
  // A hit beyond the nearest one so far is no hit.
  ray_fHitDistance = 10.0f;
  EXPECT_FALSE(pvb->CheckRay());
  EXPECT_EQ(ray_fHitDistance, 10.0f);
  CViewRenCmd* pvrc = BeginView();
  pvb->MaybeAddToRendering();
  ASSERT_EQ(pvrc->GetChildCount(), 2);
  EXPECT_EQ(pvrc->GetChild(0)->rc_ulKey, ULONG(RCK_TRANSLUCENT));
  EXPECT_LT(pvrc->GetChild(0)->rc_fDistance, 0.0f);
  EndView(pvrc, TRUE);
  ren_rs.rs_ulFlags &= ~ULONG(RSF_VISIBILITY);
}

}  // namespace
}  // namespace rentest
