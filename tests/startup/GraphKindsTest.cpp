// Tests of the concrete graphs: evaluation at the points that matter, the linear graph's
// editing, expressions, copies and the degenerate cases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ValuesTestSupport.h"
#include "startup/GraphKinds.h"

using namespace DrovaneEngine;
using valtest::CValuesTest;

namespace {

// Evaluates each concrete graph through GetValue and checks the text from GetExpression, then
// exercises the editing calls of the linear graph. Graphs made by grNewGraph or Clone are released
// with grDeleteGraph, while those on the stack clean up after themselves. The linear graph keeps
// its points ordered by x, and its add, move and delete calls are tested for keeping that order
// and at least one point. Random values are compared with rtGetRandomF at the index the graph
// should draw.
class GraphKindsTest : public CValuesTest {};

// Builds on the default point (0, 0), so the result is a straight line to (1, 10) and
// GetValue(0.25) is 2.5. The caller owns the graph and must pass it to grDeleteGraph.
CLinearGraph* RampTo10() {
  CLinearGraph* pgr = grNewGraph<CLinearGraph>();
  pgr->AddControlPoint(Vector2f{1.0f, 10.0f}, -1);
  return pgr;
}

// One row of the evaluation table. fnMake builds a fresh graph for its row, so a changed field
// such as the repeat factor can't leak into the next one. A tolerance is given only where the
// expected value can't be hit exactly, such as multiples of 0.2 or the sine at half a period.
struct EvalCase {
  const char* strGraph;
  std::function<CGraph*()> fnMake;
  FLOAT x;
  FLOAT fExpected;
  FLOAT fTolerance;  // 0: exact
};

TEST_F(GraphKindsTest, EveryKindEvaluatesToItsFormula) {
  const EvalCase acases[] = {
      {"default linear", [] { return grNewGraph<CLinearGraph>(); }, 3.0f, 0.0f, 0},
      {"default linear", [] { return grNewGraph<CLinearGraph>(); }, -3.0f, 0.0f, 0},
      {"ramp", RampTo10, 0.25f, 2.5f, 0},
      {"ramp", RampTo10, -1.0f, 0.0f, 0},
      {"ramp", RampTo10, 5.0f, 10.0f, 0},
      {"ramp x2",
       [] {
         auto* p = RampTo10();
         p->lg_fRepeatFactor = 2;
         return p;
       },
       0.25f, 5.0f, 0},
      {"ramp x2",
       [] {
         // The factor runs the ramp twice over its own width: 0.75 * 2 = 1.5 folds to 0.5, halfway
         // up the second run.
         auto* p = RampTo10();
         p->lg_fRepeatFactor = 2;
         return p;
       },
       0.75f, 5.0f, 0},
      {"ramp x2",
       [] {
         // The end of the last run must not fold back to the start: 1 * 2 = 2 would become 0 and
         // read 0 instead of 10.
         auto* p = RampTo10();
         p->lg_fRepeatFactor = 2;
         return p;
       },
       1.0f, 10.0f, 0},
      {"ramp x2 huge t folds without overflow",
       [] {
         // 0.5 * 1e30 is far beyond any integer type, so the fold can't go through an integer
         // conversion. The tolerance of 10 accepts any value on the ramp, since no meaningful
         // fraction is left in a float of that size.
         auto* p = RampTo10();
         p->lg_fRepeatFactor = 1e30f;
         return p;
       },
       0.5f, 0.0f, 10.0f},
      {"steps", [] { return grNewGraph<CStepGraph>(); }, 0.5f, 0.4f, 1e-6f},
      {"steps", [] { return grNewGraph<CStepGraph>(); }, 1.0f, 1.0f, 1e-6f},
      {"steps", [] { return grNewGraph<CStepGraph>(); }, 1.5f, 1.4f, 1e-6f},
      {"steps", [] { return grNewGraph<CStepGraph>(); }, -0.1f, 0.0f, 0},
      {"steps of zero count stay at p0",
       [] {
         auto* p = grNewGraph<CStepGraph>();
         p->sg_ctSteps = 0;
         return p;
       },
       0.5f, 0.0f, 0},
      {"step down", [] { return grNewGraph<CStepDownGraph>(); }, 0.25f, 0.75f, 0},
      {"step down", [] { return grNewGraph<CStepDownGraph>(); }, -3.0f, 1.0f, 0},
      {"step down", [] { return grNewGraph<CStepDownGraph>(); }, 3.0f, 0.0f, 0},
      {"step up", [] { return grNewGraph<CStepUpGraph>(2.0f, 1.0f, 4.0f, 3.0f); }, 3.0f, 2.0f, 0},
      {"step up, p1 first", [] { return grNewGraph<CStepUpGraph>(2.0f, 1.0f, 1.0f, 3.0f); }, 1.5f, 3.0f, 0},
      {"sine", [] { return grNewGraph<CSineGraph>(); }, 0.25f, 1.0f, 0},
      {"sine", [] { return grNewGraph<CSineGraph>(); }, 0.5f, 0.0f, 1e-6f},
      {"value", [] { return grNewGraph<CValueGraph>(2.5f); }, 77.0f, 2.5f, 0},
      {"combine default", [] { return grNewGraph<CCombineGraph>(); }, 1.0f, 0.0f, 0},
      {"combine stretch ignored",
       [] {
         auto* p = grNewGraph<CCombineGraph>();
         p->SetStretchY(5);
         p->SetStretchX(5);
         return p;
       },
       1.0f, 0.0f, 0},
  };
  for (const EvalCase& c : acases) {
    CGraph* pgr = c.fnMake();
    const FLOAT f = pgr->GetValue(c.x);
    if (c.fTolerance == 0) {
      EXPECT_EQ(f, c.fExpected) << c.strGraph << " at " << c.x;
    } else {
      EXPECT_NEAR(f, c.fExpected, c.fTolerance) << c.strGraph << " at " << c.x;
    }
    grDeleteGraph(pgr);
  }
}

TEST_F(GraphKindsTest, CombineOperationsAndExpressions) {
  CCombineGraph gc;
  // The combine graph owns its operands, so the default ones are deleted before their pointers are
  // replaced. The two new graphs then belong to gc.
  grDeleteGraph(gc.cg_pgrFirst);
  grDeleteGraph(gc.cg_pgrSecond);
  gc.cg_pgrFirst = grNewGraph<CValueGraph>(2.0f);
  gc.cg_pgrSecond = grNewGraph<CValueGraph>(3.0f);
  struct {
    GraphCombineOperation gco;
    FLOAT f;
    const char* strExpression;
  } const acases[] = {{GCO_MIN, 2, "Min(2.00, 3.00)"}, {GCO_MAX, 3, "Max(2.00, 3.00)"},
                      {GCO_MULTIPLY, 6, "2.00*3.00"},  {GCO_ADD, 5, "2.00+3.00"},
                      {GCO_SUB, -1, "2.00-3.00"},      {GraphCombineOperation(9), 0, ""}};
  // Subtraction takes the second operand from the first, 2 - 3 = -1. A value outside the
  // enumeration evaluates to 0 and prints an empty string. It is the last case, so gc keeps that
  // operation for the copies below.
  for (const auto& c : acases) {
    gc.cg_gcoOperation = c.gco;
    EXPECT_EQ(gc.GetValue(0.0f), c.f) << c.gco;
    EXPECT_STREQ(gc.GetExpression().c_str(), c.strExpression);
  }
  EXPECT_STREQ(CCombineGraph().GetExpression().c_str(), "0.00+0.00");
  // Copies own their operands.
  CCombineGraph gcCopy(gc);
  EXPECT_NE(gcCopy.cg_pgrFirst, gc.cg_pgrFirst);
  CGraph* pgrClone = static_cast<CGraph*>(gc.Clone());
  EXPECT_NE(static_cast<CCombineGraph*>(pgrClone)->cg_pgrSecond, gc.cg_pgrSecond);
  EXPECT_EQ(pgrClone->GetValue(0.0f), 0.0f);  // operation 9
  grDeleteGraph(pgrClone);
  // A null operand (damaged data) reads 0 and prints nothing.
  grDeleteGraph(gc.cg_pgrSecond);
  // The pointer must be cleared after the deletion, or the GetValue call below would read a
  // deleted graph.
  gc.cg_pgrSecond = nullptr;
  gc.cg_gcoOperation = GCO_ADD;
  EXPECT_EQ(gc.GetValue(0.0f), 2.0f);
  EXPECT_STREQ(gc.GetExpression().c_str(), "2.00+");
}

TEST_F(GraphKindsTest, ExpressionsNameTheKinds) {
  EXPECT_STREQ(CLinearGraph().GetExpression().c_str(), "Linear");
  EXPECT_STREQ(CRandomGraph().GetExpression().c_str(), "Random");
  EXPECT_STREQ(CSineGraph().GetExpression().c_str(), "Sine");
  EXPECT_STREQ(CStepGraph().GetExpression().c_str(), "Step");
  EXPECT_STREQ(CStepUpGraph().GetExpression().c_str(), "StepUp");
  EXPECT_STREQ(CStepDownGraph().GetExpression().c_str(), "StepDown");
  EXPECT_STREQ(CValueGraph(2.5f).GetExpression().c_str(), "2.50");
}

// gr_fSingleValue is an editable copy of the point's y with the y stretch applied. It is filled
// only when the graph pulls, as SetStretchY does, so it is still 0 after construction.
TEST_F(GraphKindsTest, SingleValueGraphPushesAndPullsItsValue) {
  CValueGraph gv(2.5f);
  EXPECT_EQ(gv.gr_fSingleValue, 0.0f);
  EXPECT_TRUE(gv.CanEditSingleValue());
  gv.SetStretchY(2.0f);  // pulls: 2.5 * 2
  EXPECT_EQ(gv.gr_fSingleValue, 5.0f);
  gv.gr_fSingleValue = 8.0f;
  // Pushing divides the stretch out again: 8 / 2 = 4 is stored in the point, so that evaluation
  // scales it back to 8.
  gv.SetSingleValue();
  EXPECT_EQ(gv.vg_cpControlPoint.cp_vPos.y, 4.0f);
  EXPECT_EQ(gv.GetControlPoint(1), nullptr);
  EXPECT_EQ(gv.GetControlPoint(0), &gv.vg_cpControlPoint);
}

// The index drawn is the base plus the number of whole intervals in x: 0.05 and 0.15 both fall
// into interval 0, and 0.45 / 0.2 = 2.25 into interval 2. The interval comes from the x distance
// of the two control points, so equal x values make it zero.
TEST_F(GraphKindsTest, RandomGraphDrawsOneValuePerInterval) {
  CRandomGraph gr;  // interval 0.2
  const FLOAT f0 = gr.GetValue(0.05f);
  EXPECT_EQ(gr.GetValue(0.15f), f0);
  EXPECT_EQ(f0, rtGetRandomF(0));
  EXPECT_EQ(gr.GetValue(0.45f), rtGetRandomF(2));
  gr.rg_iRndBase = 5;
  EXPECT_EQ(gr.GetValue(0.05f), rtGetRandomF(5));
  // Points of one x give no interval: the base alone is drawn, never undefined behaviour.
  gr.rg_acpControlPoints[1].cp_vPos.x = 0.0f;
  EXPECT_EQ(gr.GetValue(0.3f), rtGetRandomF(5));
  EXPECT_EQ(gr.GetValue(std::numeric_limits<FLOAT>::quiet_NaN()), rtGetRandomF(5));
}

TEST_F(GraphKindsTest, AddingPointsKeepsOrderAndHandsOutIds) {
  CLinearGraph gl;
  // An ID of -1 asks the graph for the next one from gr_ctControlPointsID. A given ID, such as 42
  // below, is stored as it is and leaves that counter alone. The return value is the index at
  // which the point was inserted.
  EXPECT_EQ(gl.AddControlPoint(Vector2f{1.0f, 10.0f}, -1), 1);
  EXPECT_EQ(gl.lg_acpControlPoints[1].cp_iID, 0);
  EXPECT_EQ(gl.gr_ctControlPointsID, 1);
  EXPECT_EQ(gl.gr_ctChanges, 1);
  // An equal x goes after the existing point; both equal points evaluate to their mean.
  EXPECT_EQ(gl.AddControlPoint(Vector2f{1.0f, 20.0f}, 42), 2);
  EXPECT_EQ(gl.lg_acpControlPoints[2].cp_iID, 42);
  EXPECT_EQ(gl.gr_ctControlPointsID, 1);
  EXPECT_EQ(gl.AddControlPoint(Vector2f{0.5f, 0.0f}, -1), 1);
  EXPECT_EQ(gl.AddControlPoint(Vector2f{2.0f, 0.0f}, -1), 4);
  // Points x: 0, 0.5, 1, 1, 2. At t = 1 the first point with x >= 1 is the first 1.
  EXPECT_EQ(gl.GetValue(1.0f), 10.0f);
  CLinearGraph gl2;
  gl2.AddControlPoint(Vector2f{0.0f, 6.0f}, -1);
  gl2.AddControlPoint(Vector2f{1.0f, 1.0f}, -1);
  // Points (0, 0), (0, 6), (1, 1): t slightly above 0 interpolates from the second point.
  EXPECT_EQ(gl2.lg_acpControlPoints[1].cp_vPos.y, 6.0f);
  CStaticStackArray<Vector2f> av;
  av.Push() = Vector2f{0.0f, 0.0f};
  av.Push() = Vector2f{0.0f, 4.0f};
  av.Push() = Vector2f{0.0f, 8.0f};
  av.Push() = Vector2f{1.0f, 8.0f};
  CLinearGraph gl3(av);
  gl3.lg_fRepeatFactor = 1.0f;
  EXPECT_EQ(gl3.GetValue(0.0f), 0.0f);  // t <= x0
  // The lookup has to pass all three points at x = 0 and use the segment from (0, 8) to (1, 8).
  EXPECT_EQ(gl3.GetValue(0.5f), 8.0f);
}

TEST_F(GraphKindsTest, EqualXAtTheLookedUpPositionGivesTheMean) {
  // Points (0, 0), (0, 6), (1, 6) with the ramp run twice: t = 0.5 folds onto f = 0, where the
  // first point with x >= f is (0, 6) and its predecessor has the same x.
  CStaticStackArray<Vector2f> av;
  av.Push() = Vector2f{0.0f, 0.0f};
  av.Push() = Vector2f{0.0f, 6.0f};
  av.Push() = Vector2f{1.0f, 6.0f};
  CLinearGraph gl(av);
  gl.lg_fRepeatFactor = 2.0f;
  // The segment between the two points has no width, so interpolating would divide by zero. The
  // mean (0 + 6) / 2 = 3 is returned instead, and the y stretch below applies to it as well.
  EXPECT_EQ(gl.GetValue(0.5f), 3.0f);
  gl.SetStretchY(2.0f);
  EXPECT_EQ(gl.GetValue(0.5f), 6.0f);
  // 0.75 * 2 = 1.5 folds to 0.5, on the flat part at 6, which the stretch doubles to 12.
  EXPECT_EQ(gl.GetValue(0.75f), 12.0f);
}

TEST_F(GraphKindsTest, DeletingPointsKeepsAtLeastOne) {
  CLinearGraph gl;
  gl.AddControlPoint(Vector2f{1, 1}, -1);
  gl.AddControlPoint(Vector2f{2, 2}, -1);
  CStaticStackArray<INDEX> ai;
  ai.Push() = 0;
  ai.Push() = 1;
  ai.Push() = 2;
  conBeginCapture();
  // The list names every point, so the call drops its last entry and the point at index 2
  // survives. The caller's own array is shortened, which the count of 2 below confirms.
  EXPECT_EQ(gl.DeleteControlPoints(ai), 1);
  std::string strLog = valtest::EndCapture();
  EXPECT_NE(strLog.find("Can't delete all control points."), std::string::npos);
  ASSERT_EQ(gl.GetCountOfControlPoints(), 1);
  EXPECT_EQ(gl.lg_acpControlPoints[0].cp_vPos.x, 2.0f);
  EXPECT_EQ(ai.Count(), 2);
  conBeginCapture();
  gl.DeleteControlPoint(0);
  strLog = valtest::EndCapture();
  EXPECT_NE(strLog.find("Can't delete last control point. "), std::string::npos);
  EXPECT_EQ(gl.GetCountOfControlPoints(), 1);
  // An index outside the points is ignored and changes nothing.
  gl.DeleteControlPoint(5);
  EXPECT_EQ(gl.GetCountOfControlPoints(), 1);
  // Repeated indices that would name every point leave the point of the last entry.
  gl.AddControlPoint(Vector2f{3, 3}, -1);
  gl.AddControlPoint(Vector2f{4, 4}, -1);
  CStaticStackArray<INDEX> aiRepeat;
  // The points now have x = 2, 3 and 4. The list has more entries than there are points, and index
  // 1 must not be deleted twice, as that would take a neighbour with it.
  for (INDEX i : {0, 1, 1, 2}) aiRepeat.Push() = i;
  EXPECT_EQ(gl.DeleteControlPoints(aiRepeat), 1);
  ASSERT_EQ(gl.GetCountOfControlPoints(), 1);
  EXPECT_EQ(gl.lg_acpControlPoints[0].cp_vPos.x, 4.0f);
  // A proper subset is deleted as listed.
  gl.AddControlPoint(Vector2f{5, 5}, -1);
  gl.AddControlPoint(Vector2f{6, 6}, -1);
  CStaticStackArray<INDEX> aiOne;
  aiOne.Push() = 1;
  gl.DeleteControlPoints(aiOne);
  ASSERT_EQ(gl.GetCountOfControlPoints(), 2);
  EXPECT_EQ(gl.lg_acpControlPoints[1].cp_vPos.x, 6.0f);
  gl.DeleteControlPoint(0);
  EXPECT_EQ(gl.lg_acpControlPoints[0].cp_vPos.x, 6.0f);
}

TEST_F(GraphKindsTest, PointMovesThatBreakTheOrderAreRefusedUnlessForced) {
  CLinearGraph gl;
  gl.AddControlPoint(Vector2f{1, 1}, -1);
  gl.AddControlPoint(Vector2f{2, 2}, -1);
  const INDEX ctChanges = gl.gr_ctChanges;
  // Point 1 lies between x = 0 and x = 2, so moving it to 3 would pass its right neighbour. The
  // refusal leaves both the position and the change counter untouched.
  EXPECT_EQ(gl.SetControlPointPos(1, Vector2f{3.0f, 1.0f}, FALSE), 0);
  EXPECT_EQ(gl.gr_ctChanges, ctChanges);
  EXPECT_EQ(gl.lg_acpControlPoints[1].cp_vPos.x, 1.0f);
  EXPECT_EQ(gl.SetControlPointPos(1, Vector2f{1.5f, 7.0f}, FALSE), 1);
  EXPECT_EQ(gl.lg_acpControlPoints[1].cp_vPos.y, 7.0f);
  // Forcing skips the order check and leaves x = 0, 3, 2, which IsValid reports. It doesn't lift
  // the range check, so index 9 is still refused below.
  EXPECT_EQ(gl.SetControlPointPos(1, Vector2f{3.0f, 1.0f}, TRUE), 1);
  EXPECT_FALSE(gl.IsValid());
  EXPECT_EQ(gl.SetControlPointPos(9, Vector2f{0, 0}, TRUE), 0);
}

TEST_F(GraphKindsTest, MovesAreAllOrNothing) {
  CLinearGraph gl;
  gl.AddControlPoint(Vector2f{1, 1}, -1);
  gl.AddControlPoint(Vector2f{2, 2}, -1);
  CStaticStackArray<INDEX> aiOne;
  aiOne.Push() = 0;
  // Point 0 alone would land at 1.5, beyond its neighbour at 1, so nothing moves.
  EXPECT_EQ(gl.MoveControlPoints(Vector2f{1.5f, 0.0f}, aiOne), 0);
  EXPECT_EQ(gl.lg_acpControlPoints[0].cp_vPos.x, 0.0f);
  CStaticStackArray<INDEX> aiAll;
  for (INDEX i : {0, 1, 2}) aiAll.Push() = i;
  // The order is judged on the final positions. Point 0 goes to 10, past the old position of point
  // 1, but all three shift together and stay sorted.
  EXPECT_EQ(gl.MoveControlPoints(Vector2f{10.0f, 1.0f}, aiAll), 1);
  EXPECT_EQ(gl.lg_acpControlPoints[0].cp_vPos.x, 10.0f);
  EXPECT_EQ(gl.lg_acpControlPoints[2].cp_vPos.y, 3.0f);
}

TEST_F(GraphKindsTest, DegenerateLinearGraphsEvaluateSafely) {
  CStaticStackArray<Vector2f> avEmpty;
  CLinearGraph glEmpty(avEmpty);
  // An empty list of positions still gives one point, in line with the rule that deletion never
  // removes the last one.
  EXPECT_EQ(glEmpty.GetCountOfControlPoints(), 1);
  CLinearGraph glNone;
  glNone.lg_acpControlPoints.Clear();  // as a damaged file may leave it
  EXPECT_EQ(glNone.GetValue(1.0f), 0.0f);
  CLinearGraph* pgr = RampTo10();
  EXPECT_EQ(pgr->GetValue(std::numeric_limits<FLOAT>::quiet_NaN()), 0.0f);
  grDeleteGraph(pgr);
}

TEST_F(GraphKindsTest, CloneCopiesEveryFieldIntoANewGraph) {
  CLinearGraph* pgr = RampTo10();
  pgr->lg_fRepeatFactor = 3.0f;
  pgr->SetStretchX(2.0f);
  CLinearGraph* pgrClone = static_cast<CLinearGraph*>(pgr->Clone());
  // The clone is made through the graph interface, so its runtime type must be the linear graph's
  // and not that of the base.
  EXPECT_EQ(pgrClone->mdGetDataType(), CLinearGraph::md_pdtDataType);
  // The stretch is stored as its reciprocal, 1 / 2 = 0.5.
  EXPECT_EQ(pgrClone->gr_fOoStretchX, 0.5f);
  EXPECT_EQ(pgrClone->gr_ctChanges, pgr->gr_ctChanges);
  EXPECT_EQ(pgrClone->lg_fRepeatFactor, 3.0f);
  // Each graph needs its own point storage. With a shared array, editing one would change the
  // other, and the two deletions below would release it twice.
  EXPECT_NE(pgrClone->lg_acpControlPoints.sa_Array, pgr->lg_acpControlPoints.sa_Array);
  EXPECT_EQ(pgrClone->GetValue(0.3f), pgr->GetValue(0.3f));
  grDeleteGraph(pgr);
  grDeleteGraph(pgrClone);
}

}  // namespace
