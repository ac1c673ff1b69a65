#include "renderer/domain/RenderingDomain.h"

#include <cmath>

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/lighting/LightSource.h"
#include "startup/EngineDeclarations.h"
#include "world/RenderingHooks.h"
#include "world/World.h"

namespace DrovaneEngine {

namespace {

BOOL IsFiniteBox(const Box3f& box) {
  return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.z0) && std::isfinite(box.x1) &&
         std::isfinite(box.y1) && std::isfinite(box.z1);
}

// The horizontal projection of a world box: (min x, min z, max x, max z).
Box2f GridBox(const Box3f& box) { return Box2f{box.x0, box.z0, box.x1, box.z1}; }

// The squared diagonal of a box.
FLOAT SquaredDiagonal(const Box3f& box) {
  const Vector3f v = box.Size();
  return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Scratch lists of the queries, reused so that a query allocates only when a list grows.
CStaticStackArray<INDEX> _rd_aiEntries;
CDynamicContainer<CRenderable> _rd_creCandidates;
CDynamicContainer<CRenderable> _rd_creSurroundings;
CRenderable* _ren_preHitAspect = nullptr;

CRenderingDomain* CurrentDomain() {
  CWorld* pwo = wldGetCurrent();
  return pwo != nullptr ? pwo->wo_prdRendering : nullptr;
}

void ResetDomainQueries() {
  _rd_aiEntries.Clear();
  _rd_creCandidates.Clear();
  _rd_creSurroundings.Clear();
  _ren_preHitAspect = nullptr;
}
CResetHook _rhDomainQueries(&ResetDomainQueries);

}  // namespace

// ---- The renderables' grid ----

void CRenderableGrid::AddRenderable(CRenderable* pre) {
  pre->re_iEntry = -1;
  if (!pre->IsPlacementFinite()) return;  // a box that is not finite has no place in the grid
  const INDEX iEntry = AddEntry(GridBox(pre->GetWorldBox()));
  pre->re_iEntry = iEntry;
  while (rg_creRenderables.Count() < iEntry + 1) rg_creRenderables.Add(nullptr);
  rg_creRenderables[iEntry] = pre;
}

void CRenderableGrid::MoveRenderable(CRenderable* pre) {
  if (!pre->IsPlacementFinite()) {
    RemRenderable(pre);
  } else if (pre->re_iEntry == -1) {
    AddRenderable(pre);
  } else {
    MoveEntry(pre->re_iEntry, GridBox(pre->GetWorldBox()));
  }
}

void CRenderableGrid::RemRenderable(CRenderable* pre) {
  const INDEX iEntry = pre->re_iEntry;
  if (iEntry < 0 || iEntry >= rg_creRenderables.Count() || rg_creRenderables[iEntry] != pre) return;
  RemoveEntry(iEntry);
  rg_creRenderables[iEntry] = nullptr;
  pre->re_iEntry = -1;
}

void CRenderableGrid::GetRenderablesNearBox(CDynamicContainer<CRenderable>& cre, const Box3f& box) {
  if (!IsFiniteBox(box) || box.IsEmpty()) return;
  _rd_aiEntries.PopAll();
  GetEntriesNearBox(_rd_aiEntries, GridBox(box));
  for (INDEX i = 0; i < _rd_aiEntries.Count(); i++) {
    const INDEX iEntry = _rd_aiEntries[i];
    if (iEntry >= 0 && iEntry < rg_creRenderables.Count() && rg_creRenderables[iEntry] != nullptr) {
      cre.Add(rg_creRenderables[iEntry]);
    }
  }
  _rd_aiEntries.PopAll();
}

// ---- The domain ----

CRenderingDomain::CRenderingDomain()
    : rd_plgLightGrid(new CLightGrid), rd_prgVisGroups(new CRenderableGrid), rd_prgRenderables(new CRenderableGrid) {}

CRenderingDomain::~CRenderingDomain() {
  // What is still registered forgets the domain, so that its destruction later touches nothing.
  for (INDEX i = 0; i < rd_creRenderables.Count(); i++) {
    CRenderable* pre = rd_creRenderables[i];
    pre->re_prdDomain = nullptr;
    pre->re_iEntry = -1;
    pre->re_preVisGroup = nullptr;
    pre->as_ulFlags &= ~ULONG(ASF_ADDEDTODOMAIN);
  }
  for (INDEX i = 0; i < rd_cliLights.Count(); i++) {
    CLightSource* pls = rd_cliLights[i];
    pls->ls_prdDomain = nullptr;
    pls->ls_iEntry = -1;
    pls->as_ulFlags &= ~ULONG(ASF_ADDEDTODOMAIN);
  }
  delete rd_plgLightGrid;
  delete rd_prgVisGroups;
  delete rd_prgRenderables;
}

void CRenderingDomain::InitializeGrids(INDEX ctLevels, FLOAT fWorldSize) {
  rd_plgLightGrid->InitializeGrid(ctLevels, fWorldSize);
  rd_prgRenderables->InitializeGrid(ctLevels, fWorldSize);
  rd_prgVisGroups->InitializeGrid(ctLevels, fWorldSize);
  // New grids hold no entries: whatever is registered takes one again.
  rd_plgLightGrid->lg_clsLights.Clear();
  rd_prgRenderables->rg_creRenderables.Clear();
  rd_prgVisGroups->rg_creRenderables.Clear();
  for (INDEX i = 0; i < rd_creRenderables.Count(); i++) {
    CRenderable* pre = rd_creRenderables[i];
    pre->re_iEntry = -1;
    if (pre->as_ulFlags & ASF_HIGHPRIORITY) continue;
    (pre->IsVisGroup() ? rd_prgVisGroups : rd_prgRenderables)->AddRenderable(pre);
  }
  for (INDEX i = 0; i < rd_cliLights.Count(); i++) {
    rd_cliLights[i]->ls_iEntry = -1;
    rd_plgLightGrid->AddLight(rd_cliLights[i]);
  }
}

void CRenderingDomain::AddRenderable(CRenderable* pre) {
  // Registered already (here or in another world): ignored. The flag alone is not trusted, as
  // a world file carries it; the domain pointer is never saved.
  if (pre->re_prdDomain != nullptr) {
    if (pre->re_prdDomain == this) pre->as_ulFlags |= ASF_ADDEDTODOMAIN;
    return;
  }
  pre->re_prdDomain = this;
  pre->re_iEntry = -1;
  pre->re_preVisGroup = nullptr;
  rd_creRenderables.Add(pre);
  if (pre->as_ulFlags & ASF_HIGHPRIORITY) {
    rd_creHiPriRenderables.Add(pre);
  } else {
    rd_creRootRenderables.Add(pre);
    if (pre->IsVisGroup()) {
      rd_prgVisGroups->AddRenderable(pre);
      UpdateVisGroupSurroundings(pre);
    } else {
      rd_prgRenderables->AddRenderable(pre);
    }
    UpdateVisGroup(pre);
  }
  pre->as_ulFlags |= ASF_ADDEDTODOMAIN;
}

void CRenderingDomain::RemRenderable(CRenderable* pre) {
  if (pre->re_prdDomain != this) return;
  rd_creRenderables.Remove(pre);
  rd_creHiPriRenderables.Remove(pre);
  RemFromVisGroup(pre);
  rd_creRootRenderables.Remove(pre);
  rd_prgVisGroups->RemRenderable(pre);
  rd_prgRenderables->RemRenderable(pre);
  if (pre->IsVisGroup()) {
    pre->RemAllVisMembers();
    // A group destroyed is no longer its derived class, so its own hand-back did not run: every
    // renderable it still held goes back to filing.
    for (INDEX i = 0; i < rd_creRenderables.Count(); i++) {
      CRenderable* preMember = rd_creRenderables[i];
      if (preMember->re_preVisGroup == pre) {
        preMember->re_preVisGroup = nullptr;
        AddToVisGroup(preMember, nullptr);
        UpdateVisGroup(preMember);
      }
    }
  }
  pre->re_prdDomain = nullptr;
  pre->as_ulFlags &= ~ULONG(ASF_ADDEDTODOMAIN);
}

void CRenderingDomain::MoveRenderable(CRenderable* pre, const QuatVect&, const QuatVect&) {
  if (pre->re_prdDomain != this || (pre->as_ulFlags & ASF_HIGHPRIORITY)) return;
  if (pre->IsVisGroup()) {
    rd_prgVisGroups->MoveRenderable(pre);
    UpdateVisGroupSurroundings(pre);
  } else {
    rd_prgRenderables->MoveRenderable(pre);
  }
  UpdateVisGroup(pre);
}

void CRenderingDomain::UpdateVisGroup(CRenderable* pre) {
  if (pre->re_prdDomain != this || (pre->as_ulFlags & ASF_HIGHPRIORITY)) return;
  // A placement or box that is not finite is in no group and not in the root list: it is not
  // collected until it moves somewhere real.
  if (!pre->IsPlacementFinite()) {
    RemFromVisGroup(pre);
    return;
  }
  const OBox3f obox = pre->GetWorldOBox();
  CRenderable* preCurrent = pre->re_preVisGroup;
  if (preCurrent != nullptr && mthOBBoxContainsOBBox(preCurrent->GetWorldOBox(), obox, 0.01f)) return;

  _rd_creCandidates.PopAll();
  rd_prgVisGroups->GetRenderablesNearBox(_rd_creCandidates, pre->GetWorldBox());
  CRenderable* preBest = nullptr;
  FLOAT fBest = 3e38f;
  const INDEX ctMaxDepth = rd_creRenderables.Count();
  for (INDEX i = 0; i < _rd_creCandidates.Count(); i++) {
    CRenderable* preGroup = _rd_creCandidates[i];
    if (preGroup == pre) continue;
    // A group never goes into a group that lies inside it, at any depth: that would close a
    // cycle that leaves all of them out of the root list.
    BOOL bInside = FALSE;
    INDEX ctDepth = 0;
    for (CRenderable* p = preGroup->re_preVisGroup; p != nullptr && ctDepth <= ctMaxDepth;
         p = p->re_preVisGroup, ctDepth++) {
      if (p == pre) {
        bInside = TRUE;
        break;
      }
    }
    if (bInside) continue;
    const FLOAT fSize = SquaredDiagonal(preGroup->GetBoundingBox());
    if (fSize < fBest && mthOBBoxContainsOBBox(preGroup->GetWorldOBox(), obox, 0.01f)) {
      preBest = preGroup;
      fBest = fSize;
    }
  }
  _rd_creCandidates.PopAll();

  const BOOL bInRoot = preCurrent == nullptr && rd_creRootRenderables.IsMember(pre);
  if (preBest == preCurrent && (preBest != nullptr || bInRoot)) return;
  RemFromVisGroup(pre);
  AddToVisGroup(pre, preBest);
  // A group class that keeps no members would lose it: it stays in the root list then.
  if (preBest != nullptr && pre->re_preVisGroup != preBest) {
    pre->re_preVisGroup = nullptr;
    rd_creRootRenderables.Add(pre);
  }
}

void CRenderingDomain::RemFromVisGroup(CRenderable* pre) {
  if (pre->re_preVisGroup != nullptr) {
    pre->re_preVisGroup->RemVisMember(pre);
    pre->re_preVisGroup = nullptr;
  } else {
    rd_creRootRenderables.Remove(pre);
  }
}

void CRenderingDomain::UpdateVisGroupSurroundings(CRenderable* preGroup) {
  if (!preGroup->IsPlacementFinite()) return;
  const Box3f box = preGroup->GetWorldBox();
  _rd_creSurroundings.PopAll();
  rd_prgRenderables->GetRenderablesNearBox(_rd_creSurroundings, box);
  rd_prgVisGroups->GetRenderablesNearBox(_rd_creSurroundings, box);
  for (INDEX i = 0; i < _rd_creSurroundings.Count(); i++) {
    if (_rd_creSurroundings[i] != nullptr) UpdateVisGroup(_rd_creSurroundings[i]);
  }
  _rd_creSurroundings.PopAll();
}

void CRenderingDomain::AddToVisGroup(CRenderable* pre, CRenderable* preGroup) {
  if (preGroup != nullptr) {
    preGroup->AddVisMember(pre);
  } else {
    rd_creRootRenderables.Add(pre);
  }
}

// ---- Queries on the current world ----

Plane4f ren_aplFrustum[6] = {};

void renSetFrustumPlanes(const Matrix44f& mProjection) {
  ren_aplFrustum[0] = mthGetNearPlane(mProjection);
  ren_aplFrustum[1] = mthGetLeftPlane(mProjection);
  ren_aplFrustum[2] = mthGetRightPlane(mProjection);
  ren_aplFrustum[3] = mthGetFarPlane(mProjection);
  ren_aplFrustum[4] = mthGetTopPlane(mProjection);
  ren_aplFrustum[5] = mthGetBottomPlane(mProjection);
}

SLONG renIsBoxCulled(const OBox3f& box) {
  SLONG slResult = 1;
  for (const Plane4f& pl : ren_aplFrustum) {
    const INDEX iTest = mthTestBoxAgainstPlane(pl, box);
    if (iTest < 0) return -1;
    slResult &= iTest;
  }
  return slResult;
}

void renGetRenderablesFromView(const Matrix34f& mView, const Matrix44f& mProjection,
                               CDynamicContainer<CRenderable>& creResult) {
  creResult.Clear();
  renSetFrustumPlanes(mProjection);
  ren_mView = mView;
  CRenderingDomain* prd = CurrentDomain();
  if (prd == nullptr) return;
  for (INDEX i = 0; i < prd->rd_creRenderables.Count(); i++) {
    CRenderable* pre = prd->rd_creRenderables[i];
    if (!pre->IsPlacementFinite()) continue;
    OBox3f obox = pre->GetWorldOBox();
    obox.m = mView * obox.m;
    if (renIsBoxCulled(obox) >= 0) creResult.Add(pre);
  }
}

BOOL renCheckRay() {
  _ren_preHitAspect = nullptr;
  CRenderingDomain* prd = CurrentDomain();
  if (prd == nullptr) return FALSE;
  CEntity* penAvatar = renGetAvatar();
  for (INDEX i = 0; i < prd->rd_creRenderables.Count(); i++) {
    CRenderable* pre = prd->rd_creRenderables[i];
    if (pre->GetOwner() != nullptr && pre->GetOwner() == penAvatar) continue;
    if (pre->CheckRay()) _ren_preHitAspect = pre;
  }
  return _ren_preHitAspect != nullptr;
}

CRenderable* renGetHitAspect() { return _ren_preHitAspect; }

// ---- The world's calls ----

namespace {

CRenderingDomain* CreateDomain() {
  return static_cast<CRenderingDomain*>(mdNew_t(CRenderingDomain::GetDataType()).mp_pObject);
}
void InitializeDomainGrids(CRenderingDomain* prd, INDEX ctLevels, FLOAT fWorldSize) {
  prd->InitializeGrids(ctLevels, fWorldSize);
}
void DeleteDomain(CRenderingDomain* prd) { mdDelete(CMetaPointer(prd->mdGetDataType(), static_cast<void*>(prd))); }

// The renderer is part of the engine library: the world finds its calls as soon as it loads.
struct CInstallRenderingHooks {
  CInstallRenderingHooks() {
    wld_rdhRendering.rdh_pfnCreate = &CreateDomain;
    wld_rdhRendering.rdh_pfnInitializeGrids = &InitializeDomainGrids;
    wld_rdhRendering.rdh_pfnDelete = &DeleteDomain;
  }
} _irhRendering;

}  // namespace

void mdDeclareRenderableGrid() {
  if (mdIsDeclared(CRenderableGrid::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CRenderableGrid, "CRenderableGrid", 1, "CGenericGrid2D", 0);
  MD_END_CLASS();
}

void mdDeclareLightGrid() {
  if (mdIsDeclared(CLightGrid::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CLightGrid, "CLightGrid", 1, "CGenericGrid2D", 0);
  MD_END_CLASS();
}

void mdDeclareRenderingDomain() {
  if (mdIsDeclared(CRenderingDomain::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CRenderingDomain, "CRenderingDomain", 1, "", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
