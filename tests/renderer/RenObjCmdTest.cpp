// Object and effect commands: culling and distances when prepared (a table of the edge cases),
// the occlusion test read one frame late over three frames, the query keys, the visibility
// group's marks and the effect's box.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Profile.h"
#include "RenFrameTestSupport.h"

namespace rentest {
namespace {

class RenObjCmdTest : public CRenFrameTest {};

struct CullCase {
  const char* strName;
  Vector3f vPos;  // the renderable's position; the viewer is at the origin looking along -z
  FLOAT fHalf;    // half size of its box
  ULONG ulFlags;  // aspect flags
  FLOAT fCullDistance;
  BOOL bBoxDistance;
  FLOAT fLODBias;  // ren_fLODBias before the settings are clamped
  FLOAT fForced;   // _ren_fForcedDistance
  BOOL bFreeze;    // ren_bFreezeVisibility
  BOOL bKept;
  FLOAT fLOD;   // expected LOD distance (kept only; < 0: not checked)
  FLOAT fSort;  // expected sort distance (kept only; < 0: not checked)
};

TEST_F(RenObjCmdTest, PrepareCullsAndMeasuresAsTheSettingsSay) {
  const FLOAT F = -3e38f;  // not forced
  const CullCase acase[] = {
      {"beyond-cull-distance", {0, 0, -100}, 0.5f, 0, 50, FALSE, 1, F, 0, FALSE, -1, -1},
      {"edit-mode-never-culled", {0, 0, -100}, 0.5f, ASF_INEDITMODE, 50, FALSE, 1, F, 0, TRUE, 100, 100},
      {"within-cull-distance", {0, 0, -40}, 0.5f, 0, 50, FALSE, 1, F, 0, TRUE, 40, 40},
      // LOD bias 0.25: the cull bias is 0.5 and the distance limit doubles...
      {"lod-bias-doubles-limit", {0, 0, -90}, 0.5f, 0, 50, FALSE, 0.25f, F, 0, TRUE, 90, 90},
      {"lod-bias-limit-100", {0, 0, -110}, 0.5f, 0, 50, FALSE, 0.25f, F, 0, FALSE, -1, -1},
      {"lod-bias-doubles-large-too", {0, 0, -90}, 6.0f, 0, 50, FALSE, 0.25f, F, 0, TRUE, 90, 90},
      // LOD bias 4: the cull bias is 2 and the limit halves to 25, except for a box whose
      // volume is above the threshold (10³): it keeps the plain 50 and does not pop out early.
      {"lod-bias-halves-limit", {0, 0, -40}, 0.5f, 0, 50, FALSE, 4.0f, F, 0, FALSE, -1, -1},
      {"lod-bias-halved-near", {0, 0, -20}, 0.5f, 0, 50, FALSE, 4.0f, F, 0, TRUE, 20, 20},
      {"large-volume-not-biased", {0, 0, -40}, 6.0f, 0, 50, FALSE, 4.0f, F, 0, TRUE, 40, 40},
      {"large-volume-beyond", {0, 0, -60}, 6.0f, 0, 50, FALSE, 4.0f, F, 0, FALSE, -1, -1},
      {"behind-the-viewer", {0, 0, 100}, 0.5f, 0, 3e38f, FALSE, 1, F, 0, FALSE, -1, -1},
      {"beside-the-frustum", {-200, 0, -10}, 0.5f, 0, 3e38f, FALSE, 1, F, 0, FALSE, -1, -1},
      // The box distance of a viewer inside the box is 0: LOD and sort distances 0.
      {"viewer-inside-box-distance", {0, 0, -1}, 5.0f, 0, 3e38f, TRUE, 1, F, 0, TRUE, 0, 0},
      // Inside the placed box and nearer than half its diagonal: sorted at 0.001 of its distance.
      {"viewer-inside-origin-distance", {0, 0, -2}, 5.0f, 0, 3e38f, FALSE, 1, F, 0, TRUE, 2, 0.002f},
      // A forced distance culls with 20 and gives both distances exactly 20.
      {"forced-near", {0, 0, -15}, 0.5f, 0, 3e38f, FALSE, 1, 20, 0, TRUE, 20, 20},
      {"forced-far", {0, 0, -25}, 0.5f, 0, 3e38f, FALSE, 1, 20, 0, FALSE, -1, -1},
      // Frozen: only what was drawn when visibility froze, culled by nothing else.
      {"frozen-unflagged-in-front", {0, 0, -10}, 0.5f, 0, 3e38f, FALSE, 1, F, 2, FALSE, -1, -1},
      {"frozen-flagged-behind", {0, 0, 10}, 0.5f, ASF_FROZENVISIBLE, 1, FALSE, 1, F, 2, TRUE, 33, 33},
  };
  for (const CullCase& c : acase) {
    SCOPED_TRACE(c.strName);
    ren_fLODBias = c.fLODBias;
    renClampSettings();
    _ren_fForcedDistance = c.fForced;
    ren_bFreezeVisibility = c.bFreeze;
    CTstCmdRenderable* pre =
        NewCmd(QuatVect{Quaternion4f::Identity(), c.vPos}, c.fHalf, c.strName, c.ulFlags);
    pre->re_fFrozenDistance = 33.0f;
    CViewRenCmd* pvrc = BeginView();
    CObjRenCmd* porc = pre->AddObjRenCmd(c.fCullDistance, c.bBoxDistance);
    EXPECT_EQ(porc != nullptr, c.bKept);
    // A rejected command is taken back at once.
    EXPECT_EQ(pvrc->GetChildCount(), c.bKept ? 1 : 0);
    if (porc != nullptr) {
      EXPECT_EQ(porc->orc_preRenderable, pre);
      if (c.fLOD >= 0) {
        EXPECT_NEAR(porc->orc_fLODDistance, c.fLOD, 1e-4f);
      }
      if (c.fSort >= 0) {
        EXPECT_NEAR(porc->rc_fDistance, c.fSort, 1e-4f);
      }
    }
    EndView(pvrc);
    _ren_fForcedDistance = -3e38f;
    ren_bFreezeVisibility = 0;
  }
}

TEST_F(RenObjCmdTest, FreezingRecordsTheLODDistanceAndTheDrawnRenderables) {
  ren_bFreezeVisibility = 1;
  CTstCmdRenderable* pre = NewCmd(At(0, 0, -2), 5.0f);  // nearer than half its diagonal
  CViewRenCmd* pvrc = BeginView();
  CObjRenCmd* porc = pre->AddObjRenCmd(3e38f, FALSE);
  ASSERT_NE(porc, nullptr);
  EXPECT_FLOAT_EQ(pre->re_fFrozenDistance, 2.0f);
  // While freezing the sort factor stays 1.
  EXPECT_FLOAT_EQ(porc->rc_fDistance, 2.0f);
  EXPECT_FALSE(pre->as_ulFlags & ASF_FROZENVISIBLE);
  EndView(pvrc, TRUE);
  EXPECT_TRUE(pre->as_ulFlags & ASF_FROZENVISIBLE);
  EXPECT_EQ(pre->tc_ctDrawn, 1);
}

TEST_F(RenObjCmdTest, QueryKeysAreStableForARenderableInAViewAndDifferBetweenThem) {
  CTstCmdRenderable* preA = NewCmd(At(0, 0, -10));
  CTstCmdRenderable* preB = NewCmd(At(1, 0, -10));
  ULONG aulIDs[3][2];
  const ULONG aulViews[3] = {7, 7, 8};
  for (INDEX i = 0; i < 3; i++) {
    CViewRenCmd* pvrc = BeginView(Matrix34f::Identity(), aulViews[i]);
    aulIDs[i][0] = preA->AddObjRenCmd(3e38f, FALSE)->GetUniqueID();
    aulIDs[i][1] = preB->AddObjRenCmd(3e38f, FALSE)->GetUniqueID();
    EndView(pvrc);
  }
  EXPECT_EQ(aulIDs[0][0], aulIDs[1][0]);
  EXPECT_EQ(aulIDs[0][1], aulIDs[1][1]);
  EXPECT_NE(aulIDs[0][0], aulIDs[0][1]);
  EXPECT_NE(aulIDs[0][0], aulIDs[2][0]);
  EXPECT_NE(preA->re_ulSerial, preB->re_ulSerial);
}

TEST_F(RenObjCmdTest, CommandsMarkTheVisibilityGroupTestTheyBelongTo) {
  CTstCmdRenderable* pre = NewCmd(At(0, 0, -10));
  CTstCmdRenderable* preGroup = NewCmd(At(0, 0, -10), 2.0f);
  CViewRenCmd* pvrc = BeginView();
  CTestRenCmd* ptrc = new CTestRenCmd;
  ASSERT_TRUE(ptrc->Prepare(preGroup, 3e38f, TRUE));
  ptrc->rc_ulKey = RCK_VISIBLETEST;
  ren_ptrcCurrent = ptrc;
  CObjRenCmd* porc = pre->AddObjRenCmd(3e38f, FALSE);
  ren_ptrcCurrent = nullptr;
  ASSERT_NE(porc, nullptr);
  EXPECT_EQ(porc->orc_ptrcTest, ptrc);
  EXPECT_EQ(ptrc->rc_ulKey, ULONG(RCK_VISIBLETEST | RCF_TESTPREPARED));
  porc->Execute();
  EXPECT_EQ(ptrc->rc_ulKey, ULONG(RCK_VISIBLETEST | RCF_TESTPREPARED | RCF_TESTDRAWN));
  EndView(pvrc);
}

TEST_F(RenObjCmdTest, OpaqueOnlySkipsNegativeDistances) {
  ren_bOpaqueOnly = 1;
  CTstCmdRenderable* preOpaque = NewCmd(At(0, 0, -10));
  CTstCmdRenderable* preTranslucent = NewCmd(At(0, 0, -12));
  preTranslucent->tc_ulKey = RCK_TRANSLUCENT;
  preTranslucent->tc_bNegate = TRUE;
  CViewRenCmd* pvrc = BeginView();
  preOpaque->AddToRendering();
  preTranslucent->AddToRendering();
  EndView(pvrc, TRUE);
  EXPECT_EQ(preOpaque->tc_ctDrawn, 1);
  EXPECT_EQ(preTranslucent->tc_ctDrawn, 0);
}

TEST_F(RenObjCmdTest, AnEffectNeedsTheViewerInItsBoxBoundsIncluded) {
  struct Case {
    FLOAT fZ;
    BOOL bKept;
  };
  // A box of half size 1: the viewer at the origin lies on its face at z = -1 from -1.
  const Case acase[] = {{-1.0f, TRUE}, {-1.001f, FALSE}, {0.0f, TRUE}, {0.999f, TRUE}, {1.001f, FALSE}};
  for (const Case& c : acase) {
    CTstCmdRenderable* pre = NewCmd(At(0, 0, c.fZ), 1.0f);
    CViewRenCmd* pvrc = BeginView();
    CEffectRenCmd* perc = pre->AddEffectRenCmd();
    EXPECT_EQ(perc != nullptr, c.bKept) << c.fZ;
    EXPECT_EQ(pvrc->GetChildCount(), c.bKept ? 1 : 0);
    if (perc != nullptr) {
      EXPECT_EQ(perc->rc_fDistance, 0.0f);
    }
    EndView(pvrc, TRUE);
    EXPECT_EQ(pre->tc_ctEffects, c.bKept ? 1 : 0);
  }
}

// The occlusion test over whole frames: the answer of one frame's query decides the next.
class RenObjCmdOcclusionTest : public RenObjCmdTest {
 protected:
  void SetUp() override {
    RenObjCmdTest::SetUp();
    ren_fOcclusionSizeTreshold = 1.0f;  // a query for every object the viewer is not in
  }
  // The recorded calls of the query slots and the colour mask, and whether the object drew.
  std::vector<std::string> Frame(CTstCmdRenderable* pre) {
    rgfxClearCalls();
    const INDEX ctBefore = pre->tc_ctDrawn;
    renRender();
    std::vector<std::string> astr;
    for (const CGfxCall& gc : rgfxCalls()) {
      if (gc.gc_strName == "_gfxIssueQueryBegin") astr.push_back("begin");
      if (gc.gc_strName == "_gfxIssueQueryEnd") astr.push_back("end");
      if (gc.gc_strName == "_gfxGetQueryResult") astr.push_back("result");
      if (gc.gc_strName == "_gfxMaskColorChannel") astr.push_back("mask(" + gc.gc_strArgs + ")");
    }
    if (pre->tc_ctDrawn > ctBefore) {
      // Where the object drew among the calls: after the calls recorded before its drawing.
      astr.push_back("drawn");
    }
    return astr;
  }
};

TEST_F(RenObjCmdOcclusionTest, ThreeFramesFirstDrawThenBoxOnlyThenDrawAgain) {
  CTstCmdRenderable* pre = NewCmd(At(0, 0, -20));
  pre->tc_ulKey = RCK_OPAQUE | RCF_OCCLUSIONTEST;
  // Frame 1: no query exists, so the object counts as passed, draws, and a query is issued
  // around its drawing.
  const std::vector<std::string> astr1 = Frame(pre);
  EXPECT_EQ(astr1, (std::vector<std::string>{"begin", "end", "drawn"}));
  EXPECT_EQ(pre->tc_ctDrawn, 1);
  // Frame 2: that query saw no pixels: only the invisible box goes into a new query.
  rgfxConfig().rgc_aslQueryAnswers = {0};
  const std::vector<std::string> astr2 = Frame(pre);
  EXPECT_EQ(astr2,
            (std::vector<std::string>{"result", "begin", "mask(0, 0, 0, 0)", "mask(1, 1, 1, 1)", "end"}));
  EXPECT_EQ(pre->tc_ctDrawn, 1);
  // Frame 3: the box's query saw enough pixels: the object draws inside a new query again.
  rgfxConfig().rgc_aslQueryAnswers = {100};
  const std::vector<std::string> astr3 = Frame(pre);
  EXPECT_EQ(astr3, (std::vector<std::string>{"result", "begin", "end", "drawn"}));
  EXPECT_EQ(pre->tc_ctDrawn, 2);
  // An answer not ready yet counts as passed.
  rgfxConfig().rgc_aslQueryAnswers = {-1};
  Frame(pre);
  EXPECT_EQ(pre->tc_ctDrawn, 3);
}

TEST_F(RenObjCmdOcclusionTest, AnObjectCrossingTheFrustumThatPassedStillDraws) {
  // Straddling the left plane: status 3 (crossed and passed) comes back with the next answer.
  CTstCmdRenderable* pre = NewCmd(At(-20, 0, -20), 1.0f);
  pre->tc_ulKey = RCK_OPAQUE | RCF_OCCLUSIONTEST;
  Frame(pre);
  EXPECT_EQ(pre->tc_ctDrawn, 1);
  rgfxConfig().rgc_aslQueryAnswers = {0};
  const std::vector<std::string> astr = Frame(pre);
  EXPECT_EQ(pre->tc_ctDrawn, 2);
  // Occluded all the same: its box went into the new query.
  EXPECT_EQ(astr, (std::vector<std::string>{"result", "begin", "mask(0, 0, 0, 0)", "mask(1, 1, 1, 1)", "end",
                                            "drawn"}));
}

TEST_F(RenObjCmdOcclusionTest, ProfiledFramesNestTheirSamplesUnderTheFrame) {
  CTstCmdRenderable* pre = NewCmd(At(0, 0, -20));
  pre->tc_ulKey = RCK_OPAQUE | RCF_OCCLUSIONTEST;
  NewCmd(At(0, 0, 20));               // rejected: its sample ends too
  ren_fOcclusionSizeTreshold = 0.5f;  // the size test samples as well
  const INDEX ctBreaches = corGetGuardBreachCount();
  CProfileNode* pnPrepare = prf_pnGlobal.GetSubNode("PrepareScene()");
  CProfileNode* pnRender = prf_pnGlobal.GetSubNode("RenderScene()");
  CProfileNode* apn[5] = {
      pnPrepare, pnRender, pnPrepare->GetSubNode("CViewRenCmd::Collect")->GetSubNode("ObjectCulling"),
      pnRender->GetSubNode("GetOcclusionCullingResult"), pnRender->GetSubNode("TestOcclusionCulling")};
  INDEX actBefore[5];
  for (INDEX i = 0; i < 5; i++) actBefore[i] = apn[i]->pn_ctCalls;
  prf_bShowProfiler = TRUE;
  for (INDEX i = 0; i < 3; i++) {
    rgfxConfig().rgc_aslQueryAnswers = {i == 1 ? 0 : 100};
    Frame(pre);
  }
  prf_bShowProfiler = FALSE;
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches);
  // Three frames, two renderables culled in each, one occlusion test in each.
  const INDEX actExpected[5] = {3, 3, 6, 3, 3};
  for (INDEX i = 0; i < 5; i++)
    EXPECT_EQ(apn[i]->pn_ctCalls - actBefore[i], actExpected[i]) << apn[i]->pn_strName.c_str();
}

TEST_F(RenObjCmdOcclusionTest, WithoutQueriesOrTheFlagEveryObjectDraws) {
  CTstCmdRenderable* pre = NewCmd(At(0, 0, -20));
  // Without the flag a leftover query is only dropped.
  Frame(pre);
  EXPECT_EQ(pre->tc_ctDrawn, 1);
  EXPECT_TRUE(rgfxCallsOf("_gfxIssueQueryBegin").empty());
  // A viewer inside the box's bounding sphere issues no query.
  pre->tc_ulKey = RCK_OPAQUE | RCF_OCCLUSIONTEST;
  CTstCmdRenderable* preAround = NewCmd(At(0, 0, -0.5f), 2.0f);
  preAround->tc_ulKey = RCK_OPAQUE | RCF_OCCLUSIONTEST;
  pre->Hide();
  Frame(preAround);
  EXPECT_EQ(preAround->tc_ctDrawn, 1);
  EXPECT_TRUE(rgfxCallsOf("_gfxIssueQueryBegin").empty());
  // A pass threshold set to 0 or below is raised to 1.
  ren_ctOcclusionPassThreshold = -5;
  Frame(preAround);
  EXPECT_EQ(ren_ctOcclusionPassThreshold, 1);
}

}  // namespace
}  // namespace rentest
