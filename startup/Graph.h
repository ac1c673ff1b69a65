// Value graphs: the control point, the abstract graph CGraph with its editing operations, the
// graph holder, and the change-tracking pair CSimpleChangeable / CSimpleUpdateable.
#pragma once

#include <new>

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/String.h"

namespace DrovaneEngine {

// x positions are snapped to whole numbers when this bit of gr_ulFlags is set.
constexpr ULONG GRF_SNAPX = 0x8;

enum ControlPointType : SLONG { CPT_NONE = 0, CPT_VERTICAL = 1, CPT_HORIZONTAL = 2, CPT_BOTH = 3 };

class CControlPoint {
  MD_DECLARE_CLASS(CControlPoint)
 public:
  Vector2f cp_vPos{0.0f, 0.0f};  // in the graph's own (unstretched) coordinates
  INDEX cp_iID = -1;             // -1 until AddControlPoint gives the point an id
  CControlPoint() = default;
  explicit CControlPoint(const Vector2f& v) : cp_vPos(v) {}
};

// A curve y = f(x). Callers see a point stored at (sx, sy) at (sx * gr_fStretchX,
// sy * gr_fStretchY); every kind evaluates at t = x * gr_fOoStretchX.
class CGraph : public CObject {
  MD_DECLARE_CLASS(CGraph)
 public:
  FLOAT gr_fStretchY = 1.0f;
  FLOAT gr_fStretchX = 1.0f;
  ULONG gr_ulFlags = 0;            // GRF_SNAPX; the other bits are the editing tools'
  INDEX gr_ctChanges = 0;          // incremented by every edit
  INDEX gr_ctControlPointsID = 0;  // next id of a point added without one
  FLOAT gr_fSingleValue = 0.0f;    // the edited single value (single-value graph)
  FLOAT gr_fOoStretchX = 1.0f;     // 1 / gr_fStretchX; not declared, rebuilt after reads and edits

  CGraph() = default;
  CGraph(const CGraph&) = default;
  CGraph& operator=(const CGraph&) = default;
  ~CGraph() override = default;

  virtual void mdPostRead(CMetaPointer mp);
  // The reciprocal is not declared, so a generic copy rebuilds it as a read does.
  void mdPostCopy(CMetaPointer mp) { CGraph::mdPostRead(mp); }
  virtual BOOL mdPostChange(CMetaPointer mpObject, CMetaPointer mpMember);
  virtual void SetStretchX(FLOAT f);
  virtual void SetStretchY(FLOAT f);
  virtual void DeleteControlPoint(INDEX i);
  virtual BOOL DeleteControlPoints(CStaticStackArray<INDEX>& aiIndices);
  virtual BOOL SetControlPointPos(INDEX i, Vector2f vPos, BOOL bForce);
  virtual BOOL GetControlPointPos(INDEX i, Vector2f& vPos) const;
  virtual FLOAT GetValue(FLOAT x) const;
  virtual BOOL IsValid() const;
  virtual FLOAT GetMinValue() const;
  virtual FLOAT GetMaxValue() const;
  virtual BOOL MoveControlPoints(Vector2f vDelta, CStaticStackArray<INDEX>& aiIndices);
  virtual INDEX AddControlPoint(Vector2f vPos, INDEX iID);
  virtual CControlPoint* GetControlPoint(INDEX i) const;
  virtual INDEX GetCountOfControlPoints() const;
  virtual BOOL CanEditSingleValue() const;
  virtual void SetSingleValue();
  virtual void GetSingleValue();
  virtual CString GetExpression() const;
  // Copies all data from a graph of the same kind.
  virtual void Copy(const CObject* pobjSource) = 0;
  // A new graph of the same kind (allocated with its data type) holding a copy of this one.
  virtual CObject* Clone() const = 0;

  void NotifyGraphChanged();
  CString mdGetName() const { return CString(""); }

 protected:
  // An external position in stored coordinates (x snapped first when GRF_SNAPX is set).
  Vector2f ToInternal(Vector2f vPos) const;
};

// Allocates a graph with the tracked allocator under its kind's data type.
template <class T, class... A>
T* grNewGraph(const A&... args) {
  void* p = memNewRC_internal(static_cast<SLONG>(sizeof(T)), T::md_pdtDataType);
  return ::new (p) T(args...);
}
// Deletes a graph through the delete protocol of its dynamic type; null is ignored.
void grDeleteGraph(CGraph* pgr);
// A clone of the graph, or null for null.
CGraph* grCloneGraph(const CGraph* pgr);

// A constant or an optional owned curve as one editable member.
class CGraphHolder {
  MD_DECLARE_CLASS(CGraphHolder)
 public:
  FLOAT gh_fValue = 0.0f;         // the constant used while there is no graph
  CGraph* gh_pgrGraph = nullptr;  // owned; may be null

  CGraphHolder() = default;
  CGraphHolder(const CGraphHolder& gh);
  CGraphHolder& operator=(const CGraphHolder& gh);
  ~CGraphHolder();

  FLOAT GetValue(FLOAT x) const { return gh_pgrGraph != nullptr ? gh_pgrGraph->GetValue(x) : gh_fValue; }
  FLOAT GetMaxValue() const { return gh_pgrGraph != nullptr ? gh_pgrGraph->GetMaxValue() : gh_fValue; }
  void SetValue(FLOAT f) { gh_fValue = f; }
  // Replaces the graph by a linear graph through the points.
  void SetLinearGraph(CStaticStackArray<Vector2f>& avPoints);
};

class CSimpleUpdateable;

// A source of changes: a counter that starts at -1.
class CSimpleChangeable {
 public:
  INDEX sch_ctChanges = -1;
  void MarkChanged() { sch_ctChanges++; }
  BOOL IsUpToDate(const CSimpleUpdateable& su) const;
};

// Remembers the change count of a source it was last brought up to date with.
class CSimpleUpdateable {
 public:
  INDEX sup_ctUpdatedChanges = -1;
  void MarkUpdated(const CSimpleChangeable& sc) { sup_ctUpdatedChanges = sc.sch_ctChanges; }
  void Invalidate() { sup_ctUpdatedChanges = -1; }
  INDEX GetUpdateTime() const { return sup_ctUpdatedChanges; }
};

inline BOOL CSimpleChangeable::IsUpToDate(const CSimpleUpdateable& su) const {
  return su.GetUpdateTime() == sch_ctChanges;
}

}  // namespace DrovaneEngine
