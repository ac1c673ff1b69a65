// Tests of the abstract graph's editing operations, the graph holder and the change pair.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "ValuesTestSupport.h"
#include "startup/Graph.h"
#include "startup/GraphKinds.h"

using namespace DrovaneEngine;
using valtest::CValuesTest;

namespace {

class GraphTest : public CValuesTest {};

TEST_F(GraphTest, NewGraphsOfEveryKindStartUnstretchedAndUnchanged) {
  CValueGraph gv;
  CLinearGraph gl;
  CRandomGraph gr;
  CSineGraph gs;
  CStepGraph gst;
  CStepUpGraph gu;
  CStepDownGraph gd;
  CCombineGraph gc;
  // Reading through CGraph pointers checks the part that the eight kinds share. The flags are
  // compared separately below because their starting value differs between kinds.
  for (const CGraph* pgr : std::initializer_list<const CGraph*>{&gv, &gl, &gr, &gs, &gst, &gu, &gd, &gc}) {
    EXPECT_EQ(pgr->gr_fStretchX, 1.0f);
    EXPECT_EQ(pgr->gr_fStretchY, 1.0f);
    EXPECT_EQ(pgr->gr_fOoStretchX, 1.0f);
    EXPECT_EQ(pgr->gr_ctChanges, 0);
  }
  EXPECT_EQ(gl.gr_ulFlags, 3u);
  EXPECT_EQ(gr.gr_ulFlags, 4u);
  EXPECT_EQ(gu.gr_ulFlags, 0u);
}

TEST_F(GraphTest, StretchScalesPositionsAndEvaluation) {
  CStepUpGraph gr;  // points (0, 0) and (1, 1)
  gr.SetStretchX(2.0f);
  EXPECT_EQ(gr.gr_fOoStretchX, 0.5f);
  // Each successful setter call counts as one change.
  EXPECT_EQ(gr.gr_ctChanges, 1);
  Vector2f v;
  ASSERT_TRUE(gr.GetControlPointPos(1, v));
  EXPECT_EQ(v.x, 2.0f);
  EXPECT_EQ(v.y, 1.0f);
  // External x is multiplied by the reciprocal stretch before evaluation: 1.0 * 0.5 gives 0.5
  // along the curve, while the stored points stay at 0 and 1.
  EXPECT_EQ(gr.GetValue(1.0f), 0.5f);  // t = 0.5
  gr.SetStretchY(3.0f);
  // External x of 2 maps back to the stored point (1, 1), whose y is then multiplied by the
  // stretch of 3.
  EXPECT_EQ(gr.GetValue(2.0f), 3.0f);
  EXPECT_FALSE(gr.GetControlPointPos(2, v));
  // A stretch of 0 is accepted and evaluation stays defined.
  gr.SetStretchX(0.0f);
  // The reciprocal of 0 is infinite in floating point, so the evaluation below multiplies by
  // infinity. Its result is not checked, only that the call returns.
  EXPECT_TRUE(std::isinf(gr.gr_fOoStretchX));
  (void)gr.GetValue(1.0f);
}

TEST_F(GraphTest, SnappingRoundsExternalXBeforeStoring) {
  CStepUpGraph gr;
  // The flag has to be set before the edits, since rounding happens while a position is being set
  // and not when it is read.
  gr.gr_ulFlags |= GRF_SNAPX;
  gr.SetStretchX(2.0f);
  ASSERT_TRUE(gr.SetControlPointPos(1, Vector2f{2.5f, 4.0f}, FALSE));
  EXPECT_EQ(gr.sug_acpControlPoints[1].cp_vPos.x, 1.5f);  // 3 / 2
  ASSERT_TRUE(gr.SetControlPointPos(0, Vector2f{-2.5f, 0.0f}, FALSE));
  // Halves round upwards, not away from zero: 2.5 became 3 above, while -2.5 becomes -2. The
  // rounded value is then divided by the stretch of 2.
  EXPECT_EQ(gr.sug_acpControlPoints[0].cp_vPos.x, -1.0f);  // -2 / 2
  EXPECT_EQ(gr.SetControlPointPos(5, Vector2f{0, 0}, FALSE), 0);
}

TEST_F(GraphTest, MinAndMaxComeFromThePointsOnly) {
  CStepDownGraph gr;  // (0, 1), (1, 0)
  gr.SetStretchY(2.0f);
  EXPECT_EQ(gr.GetMinValue(), 0.0f);
  EXPECT_EQ(gr.GetMaxValue(), 2.0f);
  CCombineGraph gc;
  // With no control point to look at, the search returns its starting bounds, so the minimum lies
  // above the maximum. Callers have to expect that inverted range from an empty combination.
  EXPECT_EQ(gc.GetMinValue(), 3e38f);
  EXPECT_EQ(gc.GetMaxValue(), -3e38f);
}

TEST_F(GraphTest, UnsupportedEditsReportAndChangeNothing) {
  CSineGraph gr;
  CStaticStackArray<INDEX> ai;
  ai.Push() = 0;
  // The refusals are reported on the console, so capture must be running before the three calls
  // and is ended before the text is searched.
  conBeginCapture();
  EXPECT_EQ(gr.AddControlPoint(Vector2f{0.5f, 0.5f}, -1), -1);
  gr.DeleteControlPoint(0);
  EXPECT_EQ(gr.DeleteControlPoints(ai), 0);
  const std::string strLog = valtest::EndCapture();
  EXPECT_NE(strLog.find("Control point can be added only to linear type of graph."), std::string::npos);
  EXPECT_NE(strLog.find("Can't delete control point"), std::string::npos);
  EXPECT_NE(strLog.find("Can't delete control points."), std::string::npos);
  EXPECT_EQ(gr.GetCountOfControlPoints(), 2);
  EXPECT_EQ(gr.gr_ctChanges, 0);
  // The qualified call bypasses virtual dispatch and reaches the base version even though the
  // object is a sine graph.
  EXPECT_STREQ(CSineGraph().CGraph::GetExpression().c_str(), "Base");
}

TEST_F(GraphTest, MoveOfATwoPointKindMovesEachListedPoint) {
  CStepUpGraph gr;
  CStaticStackArray<INDEX> ai;
  ai.Push() = 1;
  ai.Push() = 7;  // no such point: skipped
  EXPECT_TRUE(gr.MoveControlPoints(Vector2f{1.0f, 2.0f}, ai));
  EXPECT_EQ(gr.sug_acpControlPoints[1].cp_vPos.x, 2.0f);
  EXPECT_EQ(gr.sug_acpControlPoints[1].cp_vPos.y, 3.0f);
  // Only index 1 counts here. Its point goes from (1, 1) to (2, 3), which is one change, and the
  // move as a whole adds the second. The skipped index 7 adds none.
  EXPECT_EQ(gr.gr_ctChanges, 2);  // the point's own edit, then the move
}

TEST_F(GraphTest, PostChangeOfTheSingleValueMovesThePointFirst) {
  CValueGraph gr(1.0f);
  gr.gr_fSingleValue = 6.0f;
  // The fields are written directly, so no setter has run: the point, the reciprocal stretch and
  // the change count are stale until the post-change call below.
  gr.gr_fStretchY = 2.0f;
  gr.gr_fStretchX = 4.0f;
  // The member pointer tells the handler which field was edited, so it must address the field
  // inside this very graph.
  CMetaPointer mpMember(md_pdtFLOAT, &gr.gr_fSingleValue);
  mdCallPostChange(CMetaPointer(gr.mdGetDataType(), &gr), mpMember);
  // The single value is an external one, so it is divided by the y stretch before it is stored: 6
  // / 2 = 3. Evaluation multiplies it back to 6.
  EXPECT_EQ(gr.vg_cpControlPoint.cp_vPos.y, 3.0f);
  EXPECT_EQ(gr.GetValue(0.0f), 6.0f);
  EXPECT_EQ(gr.gr_fOoStretchX, 0.25f);
  // Three fields were written, but one notification counts as one change.
  EXPECT_EQ(gr.gr_ctChanges, 1);
  // Another member: no SetSingleValue, the value is pulled back instead.
  gr.gr_fSingleValue = 100.0f;
  mdCallPostChange(CMetaPointer(gr.mdGetDataType(), &gr), CMetaPointer(md_pdtFLOAT, &gr.gr_fStretchX));
  // The point still holds 3 and the stretch is 2, so the value of 100 is overwritten with 6.
  EXPECT_EQ(gr.gr_fSingleValue, 6.0f);
  // A null member changes nothing.
  mdCallPostChange(CMetaPointer(gr.mdGetDataType(), &gr), CMetaPointer());
  EXPECT_EQ(gr.gr_ctChanges, 2);
}

TEST_F(GraphTest, HolderPrefersItsGraphAndCopiesDoNotShareIt) {
  CGraphHolder gh;
  gh.SetValue(7.0f);
  // Without a graph the holder returns its plain value whatever x is asked for.
  EXPECT_EQ(gh.GetValue(123.0f), 7.0f);
  EXPECT_EQ(gh.GetMaxValue(), 7.0f);
  CStaticStackArray<Vector2f> av;
  av.Push() = Vector2f{0, 0};
  av.Push() = Vector2f{1, 10};
  gh.SetLinearGraph(av);
  gh.SetValue(3.0f);
  // The value 3 set after the graph stays hidden: halfway between (0, 0) and (1, 10) the graph
  // gives 5.
  EXPECT_EQ(gh.GetValue(0.5f), 5.0f);
  EXPECT_EQ(gh.GetMaxValue(), 10.0f);
  // A graph built by SetLinearGraph has no flags set, unlike a newly constructed CLinearGraph,
  // which starts with 3.
  EXPECT_EQ(gh.gh_pgrGraph->gr_ulFlags, 0u);
  CGraphHolder ghCopy(gh);
  CGraphHolder ghAssigned;
  ghAssigned = gh;
  // Different pointers show that each holder owns a graph of its own, so editing or destroying one
  // cannot affect the other.
  EXPECT_NE(ghCopy.gh_pgrGraph, gh.gh_pgrGraph);
  EXPECT_NE(ghAssigned.gh_pgrGraph, gh.gh_pgrGraph);
  EXPECT_EQ(ghAssigned.GetValue(0.5f), 5.0f);
  ghAssigned = CGraphHolder();
  EXPECT_EQ(ghAssigned.gh_pgrGraph, nullptr);
}

TEST_F(GraphTest, ChangeablePairIsUpToDateUntilTheFirstChange) {
  CSimpleChangeable sc;
  CSimpleUpdateable su;
  // Two fresh objects count as up to date, so a user that must do its first update has to call
  // MarkChanged or Invalidate first.
  EXPECT_TRUE(sc.IsUpToDate(su));
  sc.MarkChanged();
  EXPECT_FALSE(sc.IsUpToDate(su));
  su.MarkUpdated(sc);
  EXPECT_TRUE(sc.IsUpToDate(su));
  su.Invalidate();
  EXPECT_EQ(su.GetUpdateTime(), -1);
  EXPECT_FALSE(sc.IsUpToDate(su));
}

TEST_F(GraphTest, GraphDeclarationsCarryVersionsAndDisplayNames) {
  struct {
    const char* strName;
    SLONG slVersion;
    const char* strDisplay;
  } const atypes[] = {{"CGraph", 3, ""},
                      {"CControlPoint", 2, "Control point"},
                      {"CGraphHolder", 1, ""},
                      {"CValueGraph", 2, "Single value"},
                      {"CLinearGraph", 2, "Linear"},
                      {"CRandomGraph", 3, "Random"},
                      {"CSineGraph", 2, "Sine"},
                      {"CStepGraph", 2, "Steps"},
                      {"CStepUpGraph", 1, "Step up"},
                      {"CStepDownGraph", 1, "Step down"},
                      {"CCombineGraph", 3, "Combine graphs"}};
  for (const auto& t : atypes) {
    CDataType* pdt = mdFindByName(t.strName);
    // ASSERT stops the test here, because the next lines dereference the pointer.
    ASSERT_NE(pdt, nullptr) << t.strName;
    EXPECT_EQ(pdt->GetVersion(), t.slVersion) << t.strName;
    EXPECT_STREQ(strConvertIDToString(pdt->GetDisplayName()), t.strDisplay) << t.strName;
  }
  EXPECT_TRUE(mdIsAbstract(mdFindByName("CGraph")));
  EXPECT_TRUE(mdIsDerivedFrom(mdFindByName("CCombineGraph"), mdFindByName("CGraph")));
  EXPECT_NE(mdFindByName("GraphCombineOperation"), nullptr);
  EXPECT_NE(mdFindByName("ControlPointType"), nullptr);
}

}  // namespace
