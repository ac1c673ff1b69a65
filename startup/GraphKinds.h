// The concrete value graphs: single value, linear, random, sine, steps, step up, step down and
// the combination of two graphs.
#pragma once

#include "startup/Graph.h"

namespace DrovaneEngine {

enum GraphCombineOperation : SLONG { GCO_MIN = 0, GCO_MAX = 1, GCO_MULTIPLY = 2, GCO_ADD = 3, GCO_SUB = 4 };

// A constant: its one point's y.
class CValueGraph : public CGraph {
  MD_DECLARE_CLASS(CValueGraph)
 public:
  CControlPoint vg_cpControlPoint;
  CValueGraph() = default;
  explicit CValueGraph(FLOAT fValue) : vg_cpControlPoint(Vector2f{0.0f, fValue}) {}
  FLOAT GetValue(FLOAT x) const override;
  CControlPoint* GetControlPoint(INDEX i) const override;
  INDEX GetCountOfControlPoints() const override { return 1; }
  BOOL CanEditSingleValue() const override { return 1; }
  void SetSingleValue() override;
  void GetSingleValue() override;
  CString GetExpression() const override;
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
};

// A piecewise-linear curve through its points, run through lg_fRepeatFactor times between the
// first and the last point. It keeps at least one point.
class CLinearGraph : public CGraph {
  MD_DECLARE_CLASS(CLinearGraph)
 public:
  FLOAT lg_fRepeatFactor = 1.0f;
  CStaticStackArray<CControlPoint> lg_acpControlPoints;
  CLinearGraph();
  explicit CLinearGraph(FLOAT fValue);
  // One point per vector, in order; an empty list gives the point (0, 0).
  explicit CLinearGraph(const CStaticStackArray<Vector2f>& avPoints);
  void DeleteControlPoint(INDEX i) override;
  BOOL DeleteControlPoints(CStaticStackArray<INDEX>& aiIndices) override;
  BOOL SetControlPointPos(INDEX i, Vector2f vPos, BOOL bForce) override;
  FLOAT GetValue(FLOAT x) const override;
  BOOL IsValid() const override;
  BOOL MoveControlPoints(Vector2f vDelta, CStaticStackArray<INDEX>& aiIndices) override;
  INDEX AddControlPoint(Vector2f vPos, INDEX iID) override;
  CControlPoint* GetControlPoint(INDEX i) const override;
  INDEX GetCountOfControlPoints() const override { return lg_acpControlPoints.Count(); }
  CString GetExpression() const override { return CString("Linear"); }
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
};

// The kinds with exactly two points p0 and p1.
#define GR_TWO_POINT_KIND(C, arr)                                                     \
  CControlPoint* GetControlPoint(INDEX i) const override {                            \
    return i >= 0 && i < arr.Count() ? const_cast<CControlPoint*>(&arr[i]) : nullptr; \
  }                                                                                   \
  INDEX GetCountOfControlPoints() const override { return arr.Count(); }              \
  void Copy(const CObject* pobjSource) override;                                      \
  CObject* Clone() const override;

// One random constant per interval of width p1.x - p0.x, between p0.y and p1.y.
class CRandomGraph : public CGraph {
  MD_DECLARE_CLASS(CRandomGraph)
 public:
  INDEX rg_iRndBase = 0;
  CStaticStackArray<CControlPoint> rg_acpControlPoints;
  CRandomGraph();
  FLOAT GetValue(FLOAT x) const override;
  CString GetExpression() const override { return CString("Random"); }
  GR_TWO_POINT_KIND(CRandomGraph, rg_acpControlPoints)
};

// A sine with phase p0.x, period p1.x - p0.x, middle p0.y and amplitude p1.y - p0.y.
class CSineGraph : public CGraph {
  MD_DECLARE_CLASS(CSineGraph)
 public:
  CStaticStackArray<CControlPoint> sg_acpControlPoints;
  CSineGraph();
  FLOAT GetValue(FLOAT x) const override;
  CString GetExpression() const override { return CString("Sine"); }
  GR_TWO_POINT_KIND(CSineGraph, sg_acpControlPoints)
};

// An unclamped staircase of sg_ctSteps steps from p0 to p1.
class CStepGraph : public CGraph {
  MD_DECLARE_CLASS(CStepGraph)
 public:
  CStaticStackArray<CControlPoint> sg_acpControlPoints;
  INDEX sg_ctSteps = 5;
  CStepGraph();
  FLOAT GetValue(FLOAT x) const override;
  CString GetExpression() const override { return CString("Step"); }
  GR_TWO_POINT_KIND(CStepGraph, sg_acpControlPoints)
};

// A ramp from p0 to p1, clamped at both ends.
class CStepUpGraph : public CGraph {
  MD_DECLARE_CLASS(CStepUpGraph)
 public:
  CStaticStackArray<CControlPoint> sug_acpControlPoints;
  CStepUpGraph();
  CStepUpGraph(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1);
  FLOAT GetValue(FLOAT x) const override;
  CString GetExpression() const override { return CString("StepUp"); }
  GR_TWO_POINT_KIND(CStepUpGraph, sug_acpControlPoints)
};

// The same ramp, with default points that go down.
class CStepDownGraph : public CGraph {
  MD_DECLARE_CLASS(CStepDownGraph)
 public:
  CStaticStackArray<CControlPoint> sdg_acpControlPoints;
  CStepDownGraph();
  FLOAT GetValue(FLOAT x) const override;
  CString GetExpression() const override { return CString("StepDown"); }
  GR_TWO_POINT_KIND(CStepDownGraph, sdg_acpControlPoints)
};

#undef GR_TWO_POINT_KIND

// Two owned graphs evaluated at the same x and combined; its own stretches are not applied.
class CCombineGraph : public CGraph {
  MD_DECLARE_CLASS(CCombineGraph)
 public:
  GraphCombineOperation cg_gcoOperation = GCO_ADD;
  CGraph* cg_pgrFirst = nullptr;   // owned; a null operand (damaged data) evaluates to 0
  CGraph* cg_pgrSecond = nullptr;  // owned; likewise
  CCombineGraph();
  CCombineGraph(const CCombineGraph& cg);
  CCombineGraph& operator=(const CCombineGraph& cg);
  ~CCombineGraph() override;
  FLOAT GetValue(FLOAT x) const override;
  CString GetExpression() const override;
  void Copy(const CObject* pobjSource) override;
  CObject* Clone() const override;
};

}  // namespace DrovaneEngine
