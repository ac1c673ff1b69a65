// The collider registry and dispatch.
#include "collision/ColliderRegistry.h"

#include <optional>

#include "Core/Console.h"
#include "Core/Profile.h"
#include "collision/Hull.h"
#include "collision/colliders/SphereColliders.h"
#include "collision/hulls/DummyHull.h"
#include "collision/hulls/FluidHull.h"
#include "collision/hulls/ForceFieldHull.h"
#include "collision/hulls/ModelHull.h"
#include "collision/hulls/PrimitiveHull.h"

namespace DrovaneEngine {

CStaticStackArray<CDataType*> cld_apdtHullTypes;
ColliderFunction* cld_apfnColliders = nullptr;
BOOL cld_bInColliderDispatch = FALSE;
BOOL cld_bCollidersRegistered = FALSE;
BOOL cld_bHullsIntersect = FALSE;
BOOL cld_bDoNotGenerateContacts = FALSE;
BOOL cld_bRenderingContacts = FALSE;

namespace {

INDEX FindHullType(CDataType* pdt) {
  for (INDEX i = 0; i < cld_apdtHullTypes.Count(); i++) {
    if (cld_apdtHullTypes[i] == pdt) {
      return i;
    }
  }
  return -1;
}

// The dispatch's memo of the last type met on each side and its index: a pass meets few hull
// kinds, so the search is seldom run. Every change of the table forgets it.
CDataType* _apdtMemo[2] = {nullptr, nullptr};
INDEX _aiMemo[2] = {-1, -1};

void ForgetTypeMemo() {
  _apdtMemo[0] = _apdtMemo[1] = nullptr;
  _aiMemo[0] = _aiMemo[1] = -1;
}

inline INDEX FindHullTypeMemo(CDataType* pdt, INDEX iSide) {
  if (pdt == _apdtMemo[iSide] && pdt != nullptr) {
    return _aiMemo[iSide];
  }
  const INDEX i = FindHullType(pdt);
  if (i >= 0) {
    _apdtMemo[iSide] = pdt;
    _aiMemo[iSide] = i;
  }
  return i;
}

// Clears the dispatch flag on every way out, exceptions included.
struct CDispatchGuard {
  CDispatchGuard() { cld_bInColliderDispatch = TRUE; }
  ~CDispatchGuard() { cld_bInColliderDispatch = FALSE; }
  CDispatchGuard(const CDispatchGuard&) = delete;
  CDispatchGuard& operator=(const CDispatchGuard&) = delete;
};

// Frees the table when the library unloads.
struct CRegistryCleanup {
  ~CRegistryCleanup() {
    delete[] cld_apfnColliders;
    cld_apfnColliders = nullptr;
  }
} _rcCleanup;

}  // namespace

INDEX cldGetHullTypeIndex(CDataType* pdt) {
  const INDEX iFound = FindHullType(pdt);
  if (iFound >= 0) {
    return iFound;
  }
  const INDEX ctOld = cld_apdtHullTypes.Count();
  const INDEX ct = ctOld + 1;
  ColliderFunction* apfnNew = new ColliderFunction[size_t(ct) * size_t(ct)]();
  for (INDEX i = 0; i < ctOld; i++) {
    for (INDEX j = 0; j < ctOld; j++) {
      apfnNew[i * ct + j] = cld_apfnColliders[i * ctOld + j];
    }
  }
  delete[] cld_apfnColliders;
  cld_apfnColliders = apfnNew;
  cld_apdtHullTypes.Push() = pdt;
  ForgetTypeMemo();
  return ctOld;
}

void cldRegisterCollider(CDataType* pdtFirst, CDataType* pdtSecond, ColliderFunction pfn) {
  const INDEX i = cldGetHullTypeIndex(pdtFirst);
  const INDEX j = cldGetHullTypeIndex(pdtSecond);
  const INDEX n = cld_apdtHullTypes.Count();
  if (cld_apfnColliders[i * n + j] == nullptr && cld_apfnColliders[j * n + i] == nullptr) {
    cld_apfnColliders[i * n + j] = pfn;
  }
}

void cldInvokeCollider(CHull* phuA, CHull* phuB) {
  if (cld_bInColliderDispatch) {
    conDebugF("Recursive entry into non-reentrant function: cldInvokeCollider\n");
    corLogGuardBreach();
    return;
  }
  CDispatchGuard dg;
  // The sample only while the profiler shows: every pair of every step comes through here.
  std::optional<CProfileSample> ps;
  if (prf_bShowProfiler) {
    ps.emplace("cldInvokeCollider()");
  }
  CDataType* pdtA = phuA->mdGetDataType();
  CDataType* pdtB = phuB->mdGetDataType();
  const INDEX i = FindHullTypeMemo(pdtA, 0);
  const INDEX j = FindHullTypeMemo(pdtB, 1);
  if (i < 0 || j < 0) {
    // Once per type: the same pair comes by every step.
    CDataType* pdtMissing = i < 0 ? pdtA : pdtB;
    const CString strType = pdtMissing != nullptr ? mdGetTypeDescription(pdtMissing, 1) : CString("(none)");
    conOutputOnce(CMT_WARNING, "Unregistered hull type %1.\n", strType);
    return;
  }
  const INDEX n = cld_apdtHullTypes.Count();
  if (cld_apfnColliders[i * n + j] != nullptr) {
    cld_apfnColliders[i * n + j](phuA, phuB);
  } else if (cld_apfnColliders[j * n + i] != nullptr) {
    cld_apfnColliders[j * n + i](phuB, phuA);
  }
}

void cldRegisterAllColliders() {
  // Until the hull kinds are declared (a test without the engine's declarations) there is
  // nothing to register.
  CDataType* pdtPrimitive = CPrimitiveHull::md_pdtDataType;
  if (cld_bCollidersRegistered || pdtPrimitive == nullptr) {
    return;
  }
  cld_bCollidersRegistered = TRUE;
  // The order fixes the type indices 0 to 4.
  cldRegisterCollider(pdtPrimitive, pdtPrimitive, &cldCollidePrimitivePrimitive);
  cldRegisterCollider(pdtPrimitive, CModelHull::md_pdtDataType, &cldCollidePrimitiveModel);
  cldRegisterCollider(pdtPrimitive, CFluidHull::md_pdtDataType, &cldCollidePrimitiveFluid);
  cldRegisterCollider(pdtPrimitive, CForceFieldHull::md_pdtDataType, &cldCollidePrimitiveForceField);
  cldRegisterCollider(pdtPrimitive, CDummyHull::md_pdtDataType, &cldCollidePrimitiveDummy);
}

void cldClearColliders() {
  ForgetTypeMemo();
  cld_apdtHullTypes.Clear();
  delete[] cld_apfnColliders;
  cld_apfnColliders = nullptr;
  cld_bCollidersRegistered = FALSE;
}

void cldSwapContactSides(Vector3f* pv0, Vector3f* pv1, Vector3f*, INDEX* pi0, INDEX* pi1, INDEX*,
                         UBYTE* pubEdgeVertexFlags) {
  const Vector3f v = *pv0;
  *pv0 = *pv1;
  *pv1 = v;
  const INDEX i = *pi0;
  *pi0 = *pi1;
  *pi1 = i;
  const UBYTE ub = *pubEdgeVertexFlags;
  UBYTE ubNew = ub & (EVF_VERTEX2 | EVF_EDGE0);
  if (ub & EVF_VERTEX0) ubNew |= EVF_VERTEX1;
  if (ub & EVF_VERTEX1) ubNew |= EVF_VERTEX0;
  if (ub & EVF_EDGE1) ubNew |= EVF_EDGE2;
  if (ub & EVF_EDGE2) ubNew |= EVF_EDGE1;
  *pubEdgeVertexFlags = ubNew;
}

}  // namespace DrovaneEngine
