// The abstract value graph's editing operations, the graph holder, and their declarations.
#include "startup/Graph.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "startup/GraphKinds.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {

// Gives concrete graphs their default editing behaviour and handles graph ownership. Callers work
// in stretched positions while points are stored unstretched: ToInternal divides by the stretch
// factors on the way in and GetControlPointPos multiplies on the way out. Successful edits raise
// gr_ctChanges and then call GetSingleValue, so a derived graph can refresh gr_fSingleValue from
// its data. CGraphHolder owns its graph and copies and frees it through grCloneGraph and
// grDeleteGraph.
void grDeleteGraph(CGraph* pgr) {
  if (pgr == nullptr) {
    return;
  }
  // The data type and the block address are taken while the object is alive, since both depend on
  // its dynamic type. The cast to void* yields the start of the most derived object, which is the
  // address grNewGraph allocated.
  CDataType* pdt = pgr->mdGetDataType();
  void* pBlock = dynamic_cast<void*>(pgr);
  memPreDeleteRC_internal(pgr, pdt);
  pgr->~CGraph();
  memDelete_internal(pBlock);
  memPostDeleteRC_internal(pdt);
}

CGraph* grCloneGraph(const CGraph* pgr) {
  return pgr != nullptr ? static_cast<CGraph*>(pgr->Clone()) : nullptr;
}

Vector2f CGraph::ToInternal(Vector2f vPos) const {
  FLOAT x = vPos.x;
  if (gr_ulFlags & GRF_SNAPX) {
    x = std::floor(x + 0.5f);
  }
  return Vector2f{x / gr_fStretchX, vPos.y / gr_fStretchY};
}

void CGraph::mdPostRead(CMetaPointer) { gr_fOoStretchX = 1.0f / gr_fStretchX; }

BOOL CGraph::mdPostChange(CMetaPointer, CMetaPointer mpMember) {
  if (mpMember.mp_pdtType == nullptr || mpMember.mp_pObject == nullptr) {
    return TRUE;
  }
  // The single value goes into the graph's data before the counter moves.
  if (mpMember.mp_pObject == static_cast<void*>(&gr_fSingleValue)) {
    // Without this step the GetSingleValue call below would overwrite the newly edited number with
    // the old one.
    SetSingleValue();
  }
  gr_fOoStretchX = 1.0f / gr_fStretchX;
  gr_ctChanges++;
  GetSingleValue();
  return TRUE;
}

// Stored points stay as they are, so a point at stored x 1 moves to external x 2 when the stretch
// becomes 2.
void CGraph::SetStretchX(FLOAT f) {
  gr_fStretchX = f;
  gr_ctChanges++;
  gr_fOoStretchX = 1.0f / f;
  GetSingleValue();
}

void CGraph::SetStretchY(FLOAT f) {
  gr_fStretchY = f;
  gr_ctChanges++;
  // The single value includes the Y stretch, so it has to be derived again.
  GetSingleValue();
}

void CGraph::DeleteControlPoint(INDEX) { conInfoF("Can't delete control point\n"); }

BOOL CGraph::DeleteControlPoints(CStaticStackArray<INDEX>&) {
  conInfoF("Can't delete control points.");
  return 0;
}

// The force argument is ignored here because the base has no rule on point order; CLinearGraph
// overrides this to check it.
BOOL CGraph::SetControlPointPos(INDEX i, Vector2f vPos, BOOL) {
  const Vector2f vInternal = ToInternal(vPos);
  CControlPoint* pcp = GetControlPoint(i);
  if (pcp == nullptr) {
    return 0;
  }
  pcp->cp_vPos = vInternal;
  gr_ctChanges++;
  GetSingleValue();
  return 1;
}

BOOL CGraph::GetControlPointPos(INDEX i, Vector2f& vPos) const {
  const CControlPoint* pcp = GetControlPoint(i);
  if (pcp == nullptr) {
    return 0;
  }
  vPos = Vector2f{pcp->cp_vPos.x * gr_fStretchX, pcp->cp_vPos.y * gr_fStretchY};
  return 1;
}

FLOAT CGraph::GetValue(FLOAT) const { return 0.0f; }
BOOL CGraph::IsValid() const { return 1; }

// The bound comes from the control points, not from sampling the curve. With no points the
// starting value MTH_NOLIMIT is returned.
FLOAT CGraph::GetMinValue() const {
  FLOAT fMin = MTH_NOLIMIT;
  for (INDEX i = 0; i < GetCountOfControlPoints(); i++) {
    Vector2f v;
    if (GetControlPointPos(i, v) && v.y < fMin) {
      fMin = v.y;
    }
  }
  return fMin;
}

FLOAT CGraph::GetMaxValue() const {
  FLOAT fMax = -MTH_NOLIMIT;
  for (INDEX i = 0; i < GetCountOfControlPoints(); i++) {
    Vector2f v;
    if (GetControlPointPos(i, v) && v.y > fMax) {
      fMax = v.y;
    }
  }
  return fMax;
}

// Indices without a point are skipped, and a repeated index moves its point again. With the base
// SetControlPointPos, two valid indices raise gr_ctChanges by three, so compare the counter for a
// difference, not as a number of edits.
BOOL CGraph::MoveControlPoints(Vector2f vDelta, CStaticStackArray<INDEX>& aiIndices) {
  for (INDEX j = 0; j < aiIndices.Count(); j++) {
    Vector2f v;
    if (GetControlPointPos(aiIndices[j], v)) {
      SetControlPointPos(aiIndices[j], Vector2f{v.x + vDelta.x, v.y + vDelta.y}, 0);
    }
  }
  gr_ctChanges++;
  GetSingleValue();
  return 1;
}

INDEX CGraph::AddControlPoint(Vector2f, INDEX) {
  conInfoF("Control point can be added only to linear type of graph.\n");
  return -1;
}

CControlPoint* CGraph::GetControlPoint(INDEX) const { return nullptr; }
INDEX CGraph::GetCountOfControlPoints() const { return 0; }
BOOL CGraph::CanEditSingleValue() const { return 0; }
// Empty defaults let the editing code call this pair on graphs that have no single value.
void CGraph::SetSingleValue() {}
void CGraph::GetSingleValue() {}
CString CGraph::GetExpression() const { return CString("Base"); }

void CGraph::NotifyGraphChanged() {
  gr_ctChanges++;
  GetSingleValue();
}

CGraphHolder::CGraphHolder(const CGraphHolder& gh)
    : gh_fValue(gh.gh_fValue), gh_pgrGraph(grCloneGraph(gh.gh_pgrGraph)) {}

CGraphHolder& CGraphHolder::operator=(const CGraphHolder& gh) {
  if (this != &gh) {
    // The clone is made before the old graph goes, so an exception while cloning leaves this
    // holder unchanged.
    CGraph* pgrNew = grCloneGraph(gh.gh_pgrGraph);
    grDeleteGraph(gh_pgrGraph);
    gh_pgrGraph = pgrNew;
    gh_fValue = gh.gh_fValue;
  }
  return *this;
}

CGraphHolder::~CGraphHolder() { grDeleteGraph(gh_pgrGraph); }

void CGraphHolder::SetLinearGraph(CStaticStackArray<Vector2f>& avPoints) {
  grDeleteGraph(gh_pgrGraph);
  // Cleared so that the holder has no dangling pointer if the allocation below throws.
  gh_pgrGraph = nullptr;
  gh_pgrGraph = grNewGraph<CLinearGraph>(avPoints);
}

void mdDeclareGraph() {
  // A data type that exists but is not registered is declared again.
  if (CGraph::md_pdtDataType != nullptr && CGraph::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CControlPoint, "CControlPoint", 2, "", 0);
  MD_DISPLAY_NAME("Control point");
  MD_MEMBER(cp_vPos, "Vector2f", "Position", "3", 0);
  MD_MEMBER(cp_iID, "INDEX", "", "4", 0);
  MD_END_CLASS();

  MD_ENUM("ControlPointType", MD_PLAIN,
          {{CPT_NONE, "CPT_NONE", ""},
           {CPT_VERTICAL, "CPT_VERTICAL", ""},
           {CPT_HORIZONTAL, "CPT_HORIZONTAL", ""},
           {CPT_BOTH, "CPT_BOTH", ""}});

  MD_BEGIN_CLASS(CGraph, "CGraph", 3, "CObject", DTF_ABSTRACT);
  MD_MEMBER(gr_fStretchY, "FLOAT", "Stretch Y", "7", 0);
  MD_MEMBER(gr_fStretchX, "FLOAT", "Stretch X", "8", 0);
  MD_MEMBER(gr_ulFlags, "ULONG", "", "9", 0);
  MD_MEMBER(gr_ctChanges, "INDEX", "", "10", 0);
  MD_MEMBER(gr_ctControlPointsID, "INDEX", "", "11", 0);
  MD_MEMBER(gr_fSingleValue, "FLOAT", "", "12", 0);
  MD_HOOK(MD_POSTREAD, &CGraph::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CGraph::mdPostCopy);
  MD_HOOK(MD_POSTCHANGE, &CGraph::mdPostChange);
  MD_HOOK(MD_GETNAME, &CGraph::mdGetName);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CGraphHolder, "CGraphHolder", 1, "", 0);
  MD_MEMBER(gh_fValue, "FLOAT", "Single value", "", 0);
  // SMF_OWNED agrees with the destructor, which deletes this graph.
  MD_MEMBER(gh_pgrGraph, "CGraph*", "Graph", "", SMF_NEW | SMF_NONE | SMF_OWNED);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
