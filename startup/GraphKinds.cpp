// Evaluation, editing, copying and declarations of the concrete value graphs.
#include "startup/GraphKinds.h"

#include <algorithm>
#include <cmath>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "startup/Engine.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {

namespace {

// Implements the concrete curves: a constant, a piecewise linear curve, random levels, a sine, a
// staircase, two ramps and a combination of two graphs. Evaluation scales x by gr_fOoStretchX,
// computes the shape from control points in stored coordinates and multiplies the result by
// gr_fStretchY; the combination instead hands x unscaled to its two children. Kinds defined by two
// points share SetTwoPoints and PointOf, and the ramps share RampValue. Clone builds a default
// graph of the same kind and lets Copy assign everything over it.
void SetTwoPoints(CStaticStackArray<CControlPoint>& acp, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1) {
  acp.Clear();
  acp.Push() = CControlPoint(Vector2f{x0, y0});
  acp.Push() = CControlPoint(Vector2f{x1, y1});
}

// A point of a two-point kind; a loaded array may be short, so a missing point reads (0, 0).
Vector2f PointOf(const CStaticStackArray<CControlPoint>& acp, INDEX i) {
  return i < acp.Count() ? acp[i].cp_vPos : Vector2f{0.0f, 0.0f};
}

// Truncation toward zero of a value whose integer part must fit an INDEX; FALSE when it does
// not (infinite, NaN or too large), where the plain conversion would be undefined.
BOOL TruncToIndex(FLOAT f, INDEX& i) {
  // The comparison is negated so that NaN, for which it is false, is refused as well. The limit is
  // 2 to the power 31; the largest float below it still fits a 32-bit integer.
  if (!(std::fabs(f) < 2147483648.0f)) {
    return FALSE;
  }
  i = INDEX(f);
  return TRUE;
}

template <class T>
CObject* CloneOf(const T* p) {
  // T has to be the exact class of the source, because it selects both the size and the data type
  // of the allocation. Whatever the default constructor set up is replaced by Copy.
  T* pNew = grNewGraph<T>();
  pNew->Copy(p);
  return pNew;
}

}  // namespace

// ---- Single value ----

FLOAT CValueGraph::GetValue(FLOAT) const { return vg_cpControlPoint.cp_vPos.y * gr_fStretchY; }
// The const_cast lets this const accessor return a writable point; CGraph::SetControlPointPos
// edits through such a pointer.
CControlPoint* CValueGraph::GetControlPoint(INDEX i) const {
  return i == 0 ? const_cast<CControlPoint*>(&vg_cpControlPoint) : nullptr;
}
// Inverse of GetSingleValue: with gr_fStretchY 2, an edited value of 3 is stored as 1.5 and read
// back as 3.
void CValueGraph::SetSingleValue() { vg_cpControlPoint.cp_vPos.y = gr_fSingleValue / gr_fStretchY; }
void CValueGraph::GetSingleValue() { gr_fSingleValue = vg_cpControlPoint.cp_vPos.y * gr_fStretchY; }
CString CValueGraph::GetExpression() const { return strPrintF("%1", strArg(GetValue(0.0f), ".2f")); }
// A null source or one of another kind makes the dynamic_cast null and leaves this graph
// untouched. Otherwise the base fields are assigned too, so gr_ctChanges takes the source's count
// instead of being incremented.
void CValueGraph::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CValueGraph*>(pobjSource)) *this = *p;
}
CObject* CValueGraph::Clone() const { return CloneOf(this); }

// ---- Linear ----

CLinearGraph::CLinearGraph() {
  // Set by this constructor alone; the other two keep the 0 from CGraph. GRF_SNAPX is not among
  // these bits, so x positions are not snapped. A clone still ends up with its source's flags,
  // since Copy runs after this constructor.
  gr_ulFlags = 3;
  lg_acpControlPoints.Push() = CControlPoint(Vector2f{0.0f, 0.0f});
}

// A single point makes the curve constant, because GetValue then returns that point's y for any x.
CLinearGraph::CLinearGraph(FLOAT fValue) {
  lg_acpControlPoints.Push() = CControlPoint(Vector2f{0.0f, fValue});
}

// The points are taken in the given order, without sorting, and their ids stay -1. GetValue needs
// ascending x, which IsValid can check.
CLinearGraph::CLinearGraph(const CStaticStackArray<Vector2f>& avPoints) {
  for (INDEX i = 0; i < avPoints.Count(); i++) {
    lg_acpControlPoints.Push() = CControlPoint(avPoints[i]);
  }
  // Keeps at least one point in a constructed graph; DeleteControlPoint likewise refuses to remove
  // the last one.
  if (lg_acpControlPoints.Count() == 0) {
    lg_acpControlPoints.Push() = CControlPoint(Vector2f{0.0f, 0.0f});
  }
}

CControlPoint* CLinearGraph::GetControlPoint(INDEX i) const {
  return i >= 0 && i < lg_acpControlPoints.Count() ? const_cast<CControlPoint*>(&lg_acpControlPoints[i])
                                                   : nullptr;
}

FLOAT CLinearGraph::GetValue(FLOAT x) const {
  const CStaticStackArray<CControlPoint>& acp = lg_acpControlPoints;
  const INDEX ct = acp.Count();
  // A graph loaded without points acts as the single point (0, 0).
  if (ct == 0) {
    return 0.0f;
  }
  const FLOAT t = x * gr_fOoStretchX;
  const FLOAT x0 = acp[0].cp_vPos.x;
  // Outside the points the curve holds the y of the nearest end, and the repeat factor has no
  // effect there. The returns here and below also ensure that xl is greater than x0 for ascending
  // points, so the span is not zero.
  if (ct == 1 || t <= x0) {
    return acp[0].cp_vPos.y * gr_fStretchY;
  }
  const FLOAT xl = acp[ct - 1].cp_vPos.x;
  if (t >= xl) {
    return acp[ct - 1].cp_vPos.y * gr_fStretchY;
  }
  // Fold t into [x0, xl]: the ramp runs lg_fRepeatFactor times between the first and last
  // point. The run count is truncated in floating point, which equals the integer truncation
  // wherever that is defined and stays defined for any t.
  const FLOAT fSpan = xl - x0;
  // With points (0, 0) and (1, 10), a repeat factor of 2 and t 0.75, d is 1.5, n is 1 and f is
  // 0.5, halfway through the second run, which gives 5 before the Y stretch.
  const FLOAT d = (t - x0) * lg_fRepeatFactor;
  const FLOAT n = std::trunc(d / fSpan);
  const FLOAT f = d + (x0 - n * fSpan);
  for (INDEX i = 1; i < ct; i++) {
    const Vector2f& b = acp[i].cp_vPos;
    // The first point at or beyond f ends the segment. Where two later points share an x, the
    // exact position takes the earlier point's y, and anything just above it starts from the later
    // point.
    if (b.x >= f) {
      const Vector2f& a = acp[i - 1].cp_vPos;
      // Averaging avoids dividing by zero. Only the first two points can get here with one x, as a
      // later pair is already stopped at its earlier point. With (0, 2), (0, 4), (1, 5), a repeat
      // factor of 2 and t 0.5, f folds back to 0 and the result is 3 before the stretch.
      if (a.x == b.x) {
        return (a.y + b.y) * gr_fStretchY * 0.5f;
      }
      return (b.y + (a.y - b.y) * (f - b.x) / (a.x - b.x)) * gr_fStretchY;
    }
  }
  // With two or more points, a NaN x fails the comparisons above and ends here.
  return 0.0f;
}

// Equal neighbours are accepted, as they describe a jump; only a descending x breaks the order
// that GetValue's search relies on.
BOOL CLinearGraph::IsValid() const {
  for (INDEX i = 1; i < lg_acpControlPoints.Count(); i++) {
    if (lg_acpControlPoints[i].cp_vPos.x < lg_acpControlPoints[i - 1].cp_vPos.x) {
      return 0;
    }
  }
  return 1;
}

// The position is external and is converted first, so the order is decided on stored, possibly
// snapped x. An iID of -1 draws the next number from gr_ctControlPointsID; any other id is kept as
// given and does not advance that counter.
INDEX CLinearGraph::AddControlPoint(Vector2f vPos, INDEX iID) {
  CControlPoint cp(ToInternal(vPos));
  if (iID == -1) {
    cp.cp_iID = gr_ctControlPointsID++;
  } else {
    cp.cp_iID = iID;
  }
  // After any points of an equal x.
  INDEX iAt = lg_acpControlPoints.Count();
  // With stored x values 0, 1, 1, 2, a new point at 1 goes to index 3 and one at 5 is appended at
  // index 4.
  for (INDEX i = 0; i < lg_acpControlPoints.Count(); i++) {
    if (lg_acpControlPoints[i].cp_vPos.x > cp.cp_vPos.x) {
      iAt = i;
      break;
    }
  }
  // Points from iAt upwards move up by one, so indices held by a caller may now name other points,
  // while cp_iID stays with its point.
  lg_acpControlPoints.Insert(iAt) = cp;
  NotifyGraphChanged();
  return iAt;
}

void CLinearGraph::DeleteControlPoint(INDEX i) {
  if (i < 0 || i >= lg_acpControlPoints.Count()) {
    return;
  }
  if (lg_acpControlPoints.Count() == 1) {
    conInfoF("Can't delete last control point. \n");
    return;
  }
  lg_acpControlPoints.Delete(i);
  NotifyGraphChanged();
}

// The caller's list may be shortened here, so that afterwards it no longer names a point that was
// spared.
BOOL CLinearGraph::DeleteControlPoints(CStaticStackArray<INDEX>& aiIndices) {
  const INDEX ctPoints = lg_acpControlPoints.Count();
  // For three points and the list 0, 1, 2, the last entry is popped from the caller's list and
  // point 2 survives.
  if (aiIndices.Count() == ctPoints && ctPoints > 0) {
    conInfoF("Can't delete all control points.\n");
    aiIndices.Pop();
  }
  // Which points the list names; repeated indices count once, and a list that still names
  // every point (possible only with repeats) spares the point its last entry names.
  CStaticArray<UBYTE> aubDelete;
  aubDelete.New(ctPoints);
  for (INDEX i = 0; i < ctPoints; i++) aubDelete[i] = 0;
  INDEX ctNamed = 0;
  for (INDEX j = 0; j < aiIndices.Count(); j++) {
    const INDEX i = aiIndices[j];
    // Entries out of range are ignored, and the mark stops a repeated index from being counted
    // twice.
    if (i >= 0 && i < ctPoints && aubDelete[i] == 0) {
      aubDelete[i] = 1;
      ctNamed++;
    }
  }
  if (ctNamed == ctPoints && ctPoints > 0) {
    const INDEX iKeep = aiIndices[aiIndices.Count() - 1];
    aubDelete[iKeep] = 0;
    for (INDEX j = aiIndices.Count() - 1; j >= 0; j--) {
      if (aiIndices[j] == iKeep) aiIndices.Delete(j);
    }
  }
  // The indices refer to positions before the deletion. Collecting the survivors in a new array
  // keeps them valid throughout, whereas deleting one by one would shift the later ones.
  CStaticStackArray<CControlPoint> acpNew;
  for (INDEX i = 0; i < ctPoints; i++) {
    if (aubDelete[i] == 0) acpNew.Push() = lg_acpControlPoints[i];
  }
  lg_acpControlPoints = acpNew;
  NotifyGraphChanged();
  return 1;
}

BOOL CLinearGraph::SetControlPointPos(INDEX i, Vector2f vPos, BOOL bForce) {
  if (i < 0 || i >= lg_acpControlPoints.Count()) {
    return 0;
  }
  // The change is tried on a copy, so a refused position leaves this graph and its counter as they
  // were.
  CLinearGraph lgCopy(*this);
  lgCopy.lg_acpControlPoints[i].cp_vPos = ToInternal(vPos);
  // A forced move may leave the points out of order; MoveControlPoints uses this for its
  // intermediate states. The point keeps its index in either case, since nothing is sorted here.
  if (!bForce && !lgCopy.IsValid()) {
    return 0;
  }
  *this = lgCopy;
  NotifyGraphChanged();
  return 1;
}

// The move takes effect as a whole or not at all: the points are shifted in a copy, which replaces
// this graph only if the final order is valid.
BOOL CLinearGraph::MoveControlPoints(Vector2f vDelta, CStaticStackArray<INDEX>& aiIndices) {
  CLinearGraph lgCopy(*this);
  for (INDEX j = 0; j < aiIndices.Count(); j++) {
    Vector2f v;
    if (lgCopy.GetControlPointPos(aiIndices[j], v)) {
      // Force is needed because single steps may break the order. Moving the first two of x 0, 1,
      // 5 by 2 passes through 2, 1, 5 before it reaches the valid 2, 3, 5.
      lgCopy.SetControlPointPos(aiIndices[j], Vector2f{v.x + vDelta.x, v.y + vDelta.y}, 1);
    }
  }
  if (!lgCopy.IsValid()) {
    return 0;
  }
  *this = lgCopy;
  // The copy has already counted each shifted point, so moving two points raises gr_ctChanges by
  // three in all.
  NotifyGraphChanged();
  return 1;
}

void CLinearGraph::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CLinearGraph*>(pobjSource)) *this = *p;
}
CObject* CLinearGraph::Clone() const { return CloneOf(this); }

// ---- Random ----

CRandomGraph::CRandomGraph() {
  gr_ulFlags = 4;
  SetTwoPoints(rg_acpControlPoints, 0.0f, 0.0f, 0.2f, 1.0f);
}

// The distance in x between the two points is the width of one interval, and their y values are
// the ends between which the random number blends. With the default width 0.2 and a random base of
// 7, t 0.5 gives 2.5 + 7 = 9.5, hence k 9.
FLOAT CRandomGraph::GetValue(FLOAT x) const {
  const FLOAT t = x * gr_fOoStretchX;
  const Vector2f p0 = PointOf(rg_acpControlPoints, 0);
  const Vector2f p1 = PointOf(rg_acpControlPoints, 1);
  INDEX k;
  // Points of one x (or a t far out) give no interval number: the random base alone is used.
  if (!TruncToIndex((t - p0.x) / (p1.x - p0.x) + FLOAT(rg_iRndBase), k)) {
    k = rg_iRndBase;
  }
  // The position enters the draw only through k, so all positions within one interval ask for the
  // same number.
  const FLOAT r = rtGetRandomF(k);
  return (p0.y + r * (p1.y - p0.y)) * gr_fStretchY;
}

void CRandomGraph::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CRandomGraph*>(pobjSource)) *this = *p;
}
CObject* CRandomGraph::Clone() const { return CloneOf(this); }

// ---- Sine ----

CSineGraph::CSineGraph() {
  gr_ulFlags = 4;
  SetTwoPoints(sg_acpControlPoints, 0.0f, 0.0f, 1.0f, 1.0f);
}

// The first point gives the start of the wave and its middle level, the x distance to the second
// is the period and the y distance is the amplitude. With the default points, t 0.25 gives about 1
// and t 0.75 about -1.
FLOAT CSineGraph::GetValue(FLOAT x) const {
  const FLOAT t = x * gr_fOoStretchX;
  const Vector2f p0 = PointOf(sg_acpControlPoints, 0);
  const Vector2f p1 = PointOf(sg_acpControlPoints, 1);
  const FLOAT fTwoPi = 6.2831855f;
  return (p0.y + std::sin((t - p0.x) * fTwoPi / (p1.x - p0.x)) * (p1.y - p0.y)) * gr_fStretchY;
}

void CSineGraph::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CSineGraph*>(pobjSource)) *this = *p;
}
CObject* CSineGraph::Clone() const { return CloneOf(this); }

// ---- Steps ----

CStepGraph::CStepGraph() {
  gr_ulFlags = 4;
  SetTwoPoints(sg_acpControlPoints, 0.0f, 0.0f, 1.0f, 1.0f);
}

FLOAT CStepGraph::GetValue(FLOAT x) const {
  const FLOAT t = x * gr_fOoStretchX;
  const Vector2f p0 = PointOf(sg_acpControlPoints, 0);
  const Vector2f p1 = PointOf(sg_acpControlPoints, 1);
  const FLOAT n = FLOAT(sg_ctSteps);
  INDEX k;
  // No steps, or points of one x, give no step number: the value stays at p0.y.
  if (!TruncToIndex((t - p0.x) / ((p1.x - p0.x) / n), k) || sg_ctSteps == 0) {
    // Zero steps need their own test: with distinct x the step width becomes infinite, the
    // quotient is 0 and truncates without trouble, and the height below would then be 0 times
    // infinity, a NaN.
    return p0.y * gr_fStretchY;
  }
  // With points (0, 0) and (1, 1) and 4 steps, t 0.6 lies 2.4 step widths in, so k is 2 and the
  // result 0.5. The staircase is not clamped at the second point: t 1.3 gives k 5 and 1.25.
  return (p0.y + FLOAT(k) * ((p1.y - p0.y) / n)) * gr_fStretchY;
}

void CStepGraph::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CStepGraph*>(pobjSource)) *this = *p;
}
CObject* CStepGraph::Clone() const { return CloneOf(this); }

// ---- Step up and step down ----

namespace {
// Holds p0.y before the first point and p1.y after the second, with a straight line between.
FLOAT RampValue(const CStaticStackArray<CControlPoint>& acp, FLOAT t, FLOAT fStretchY) {
  const Vector2f p0 = PointOf(acp, 0);
  const Vector2f p1 = PointOf(acp, 1);
  // Testing the second point first means that points sharing an x act as a hard step which already
  // has p1.y at that x. The division below is reached only when p0.x is less than p1.x.
  if (t >= p1.x) {
    return p1.y * fStretchY;
  }
  if (t <= p0.x) {
    return p0.y * fStretchY;
  }
  return (p0.y + (p1.y - p0.y) / (p1.x - p0.x) * (t - p0.x)) * fStretchY;
}
}  // namespace

CStepUpGraph::CStepUpGraph() { SetTwoPoints(sug_acpControlPoints, 0.0f, 0.0f, 1.0f, 1.0f); }
CStepUpGraph::CStepUpGraph(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1) {
  SetTwoPoints(sug_acpControlPoints, x0, y0, x1, y1);
}
FLOAT CStepUpGraph::GetValue(FLOAT x) const {
  return RampValue(sug_acpControlPoints, x * gr_fOoStretchX, gr_fStretchY);
}
void CStepUpGraph::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CStepUpGraph*>(pobjSource)) *this = *p;
}
CObject* CStepUpGraph::Clone() const { return CloneOf(this); }

// Differs from the step up only in its default y values, so t 0.25 gives 0.75 here.
CStepDownGraph::CStepDownGraph() { SetTwoPoints(sdg_acpControlPoints, 0.0f, 1.0f, 1.0f, 0.0f); }
FLOAT CStepDownGraph::GetValue(FLOAT x) const {
  return RampValue(sdg_acpControlPoints, x * gr_fOoStretchX, gr_fStretchY);
}
void CStepDownGraph::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CStepDownGraph*>(pobjSource)) *this = *p;
}
CObject* CStepDownGraph::Clone() const { return CloneOf(this); }

// ---- Combination ----

CCombineGraph::CCombineGraph()
    : cg_pgrFirst(grNewGraph<CValueGraph>(0.0f)), cg_pgrSecond(grNewGraph<CValueGraph>(0.0f)) {}

// Both children are cloned, since each combination deletes its own. The base is named explicitly
// because a written copy constructor would otherwise default-construct it and lose stretch and
// flags.
CCombineGraph::CCombineGraph(const CCombineGraph& cg)
    : CGraph(cg),
      cg_gcoOperation(cg.cg_gcoOperation),
      cg_pgrFirst(grCloneGraph(cg.cg_pgrFirst)),
      cg_pgrSecond(grCloneGraph(cg.cg_pgrSecond)) {}

CCombineGraph& CCombineGraph::operator=(const CCombineGraph& cg) {
  if (this != &cg) {
    CGraph::operator=(cg);
    cg_gcoOperation = cg.cg_gcoOperation;
    // Both clones are taken before anything is deleted. The source may itself be a child of this
    // graph, in which case the deletions below destroy it.
    CGraph* pgrFirst = grCloneGraph(cg.cg_pgrFirst);
    CGraph* pgrSecond = grCloneGraph(cg.cg_pgrSecond);
    grDeleteGraph(cg_pgrFirst);
    grDeleteGraph(cg_pgrSecond);
    cg_pgrFirst = pgrFirst;
    cg_pgrSecond = pgrSecond;
  }
  return *this;
}

CCombineGraph::~CCombineGraph() {
  grDeleteGraph(cg_pgrFirst);
  grDeleteGraph(cg_pgrSecond);
}

FLOAT CCombineGraph::GetValue(FLOAT x) const {
  // A missing child counts as 0, so a product with one is 0 and a minimum is at most 0. Each child
  // applies its own stretch to x.
  const FLOAT a = cg_pgrFirst != nullptr ? cg_pgrFirst->GetValue(x) : 0.0f;
  const FLOAT b = cg_pgrSecond != nullptr ? cg_pgrSecond->GetValue(x) : 0.0f;
  switch (cg_gcoOperation) {
    case GCO_MIN:
      return std::min(a, b);
    case GCO_MAX:
      return std::max(a, b);
    case GCO_MULTIPLY:
      return a * b;
    case GCO_ADD:
      return a + b;
    case GCO_SUB:
      return a - b;
    // An operation value outside the enumeration yields 0.
    default:
      return 0.0f;
  }
}

// Built recursively from the children: two single values of 1 and 2.5 under GCO_MIN read
// "Min(1.00, 2.50)". A kind that does not override GetExpression contributes "Base", and a missing
// child contributes empty text.
CString CCombineGraph::GetExpression() const {
  const CString strA = cg_pgrFirst != nullptr ? cg_pgrFirst->GetExpression() : CString("");
  const CString strB = cg_pgrSecond != nullptr ? cg_pgrSecond->GetExpression() : CString("");
  switch (cg_gcoOperation) {
    case GCO_MIN:
      return "Min(" + strA + ", " + strB + ")";
    case GCO_MAX:
      return "Max(" + strA + ", " + strB + ")";
    case GCO_MULTIPLY:
      return strA + "*" + strB;
    case GCO_ADD:
      return strA + "+" + strB;
    case GCO_SUB:
      return strA + "-" + strB;
    default:
      return CString("");
  }
}

// The assignment replaces both children, so pointers to the previous ones are invalid afterwards.
void CCombineGraph::Copy(const CObject* pobjSource) {
  if (const auto* p = dynamic_cast<const CCombineGraph*>(pobjSource)) *this = *p;
}
CObject* CCombineGraph::Clone() const { return CloneOf(this); }

// ---- Declarations ----

void mdDeclareCombineGraph() {
  if (mdIsDeclared(CCombineGraph::md_pdtDataType)) return;
  // The name given here is the type name that the cg_gcoOperation member refers to below.
  MD_ENUM("GraphCombineOperation", MD_PLAIN,
          {{GCO_MIN, "GCO_MIN", "Min"},
           {GCO_MAX, "GCO_MAX", "Max"},
           {GCO_MULTIPLY, "GCO_MULTIPLY", "*"},
           {GCO_ADD, "GCO_ADD", "+"},
           {GCO_SUB, "GCO_SUB", "-"}});
  MD_BEGIN_CLASS(CCombineGraph, "CCombineGraph", 3, "CGraph", 0);
  MD_DISPLAY_NAME("Combine graphs");
  MD_MEMBER(cg_gcoOperation, "GraphCombineOperation", "Operation", "1", 0);
  // The owned flag on both children matches the destructor, which deletes them.
  MD_MEMBER(cg_pgrFirst, "CGraph*", "First graph", "2", SMF_NEW | SMF_OWNED);
  MD_MEMBER(cg_pgrSecond, "CGraph*", "Second graph", "3", SMF_NEW | SMF_OWNED);
  MD_END_CLASS();
}

void mdDeclareLinearGraph() {
  if (mdIsDeclared(CLinearGraph::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CLinearGraph, "CLinearGraph", 2, "CGraph", 0);
  MD_DISPLAY_NAME("Linear");
  MD_MEMBER(lg_fRepeatFactor, "FLOAT", "Repeat factor", "1", 0);
  // Declared as plain data, so a loaded graph may have no points, which is why GetValue handles an
  // empty array.
  MD_MEMBER(lg_acpControlPoints, "CStaticStackArray<CControlPoint>", "", "2", 0);
  MD_END_CLASS();
}

void mdDeclareRandomGraph() {
  if (mdIsDeclared(CRandomGraph::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CRandomGraph, "CRandomGraph", 3, "CGraph", 0);
  MD_DISPLAY_NAME("Random");
  MD_MEMBER(rg_iRndBase, "INDEX", "Random base", "3", 0);
  MD_MEMBER(rg_acpControlPoints, "CStaticStackArray<CControlPoint>", "", "4", 0);
  MD_END_CLASS();
}

void mdDeclareSineGraph() {
  if (mdIsDeclared(CSineGraph::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CSineGraph, "CSineGraph", 2, "CGraph", 0);
  MD_DISPLAY_NAME("Sine");
  MD_MEMBER(sg_acpControlPoints, "CStaticStackArray<CControlPoint>", "", "1", 0);
  MD_END_CLASS();
}

void mdDeclareStepDownGraph() {
  if (mdIsDeclared(CStepDownGraph::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CStepDownGraph, "CStepDownGraph", 1, "CGraph", 0);
  MD_DISPLAY_NAME("Step down");
  MD_MEMBER(sdg_acpControlPoints, "CStaticStackArray<CControlPoint>", "", "1", 0);
  MD_END_CLASS();
}

void mdDeclareStepGraph() {
  if (mdIsDeclared(CStepGraph::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CStepGraph, "CStepGraph", 2, "CGraph", 0);
  MD_DISPLAY_NAME("Steps");
  MD_MEMBER(sg_acpControlPoints, "CStaticStackArray<CControlPoint>", "", "1", 0);
  // A count of 0 can be entered or loaded here; GetValue then stays at the first point's level.
  MD_MEMBER(sg_ctSteps, "INDEX", "Count of steps", "2", 0);
  MD_END_CLASS();
}

void mdDeclareStepUpGraph() {
  if (mdIsDeclared(CStepUpGraph::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CStepUpGraph, "CStepUpGraph", 1, "CGraph", 0);
  MD_DISPLAY_NAME("Step up");
  MD_MEMBER(sug_acpControlPoints, "CStaticStackArray<CControlPoint>", "", "1", 0);
  MD_END_CLASS();
}

void mdDeclareValueGraph() {
  if (mdIsDeclared(CValueGraph::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CValueGraph, "CValueGraph", 2, "CGraph", 0);
  MD_DISPLAY_NAME("Single value");
  // A single point rather than an array, so GetValue needs no check for a missing one.
  MD_MEMBER(vg_cpControlPoint, "CControlPoint", "", "1", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
