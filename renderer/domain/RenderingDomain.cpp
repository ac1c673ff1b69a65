#include "renderer/domain/RenderingDomain.h"

#include <atomic>
#include <cmath>

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/lighting/LightSource.h"
#include "renderer/renderables/EntityRenderables.h"
#include "startup/Engine.h"
#include "world/entities/WorldDomains.h"
#include "world/entities/World.h"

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

BOOL IsFiniteF(FLOAT f) { return std::isfinite(f); }

// FALSE when the placement or the box is not finite (or the box is empty).
BOOL PlaceBox(CRenderable* pre, CPlacedBox& pb) {
  const QuatVect& qv = pre->as_qvAbsPlacement;
  const Box3f box = pre->GetBoundingBox();
  if (box.IsEmpty() || !IsFiniteBox(box)) return FALSE;
  FLOAT x = qv.q.x, y = qv.q.y, z = qv.q.z, w = qv.q.w;
  const FLOAT fLen2 = x * x + y * y + z * z + w * w;
  if (!IsFiniteF(fLen2) || !IsFiniteF(qv.v.x) || !IsFiniteF(qv.v.y) || !IsFiniteF(qv.v.z)) return FALSE;
  if (fLen2 > 0.0f) {
    if (fLen2 != 1.0f) {
      const FLOAT fInv = 1.0f / std::sqrt(fLen2);
      x *= fInv, y *= fInv, z *= fInv, w *= fInv;
    }
  } else {
    x = y = z = 0.0f, w = 1.0f;
  }
  Matrix33f& m = pb.pb_m;
  m.m00 = 1 - 2 * (y * y + z * z), m.m01 = 2 * (x * y - z * w), m.m02 = 2 * (x * z + y * w);
  m.m10 = 2 * (x * y + z * w), m.m11 = 1 - 2 * (x * x + z * z), m.m12 = 2 * (y * z - x * w);
  m.m20 = 2 * (x * z - y * w), m.m21 = 2 * (y * z + x * w), m.m22 = 1 - 2 * (x * x + y * y);
  const Vector3f vc = box.Centre();
  pb.pb_vCentre = Vector3f{m.m00 * vc.x + m.m01 * vc.y + m.m02 * vc.z + qv.v.x,
                           m.m10 * vc.x + m.m11 * vc.y + m.m12 * vc.z + qv.v.y,
                           m.m20 * vc.x + m.m21 * vc.y + m.m22 * vc.z + qv.v.z};
  const Vector3f vs = box.Size();
  pb.pb_vHalf = Vector3f{vs.x * 0.5f, vs.y * 0.5f, vs.z * 0.5f};
  return IsFiniteF(pb.pb_vCentre.x) && IsFiniteF(pb.pb_vCentre.y) && IsFiniteF(pb.pb_vCentre.z) &&
         IsFiniteF(pb.pb_vHalf.x) && IsFiniteF(pb.pb_vHalf.y) && IsFiniteF(pb.pb_vHalf.z);
}

// The axis-aligned world box around a placed box.
Box3f WorldBox(const CPlacedBox& pb) {
  const Matrix33f& m = pb.pb_m;
  const Vector3f& h = pb.pb_vHalf;
  const FLOAT ex = std::fabs(m.m00) * h.x + std::fabs(m.m01) * h.y + std::fabs(m.m02) * h.z;
  const FLOAT ey = std::fabs(m.m10) * h.x + std::fabs(m.m11) * h.y + std::fabs(m.m12) * h.z;
  const FLOAT ez = std::fabs(m.m20) * h.x + std::fabs(m.m21) * h.y + std::fabs(m.m22) * h.z;
  const Vector3f& c = pb.pb_vCentre;
  return Box3f{c.x - ex, c.y - ey, c.z - ez, c.x + ex, c.y + ey, c.z + ez};
}

// Whether inner lies within outer grown by the tolerance on every side (separating axes of
// the outer box, as mthOBBoxContainsOBBox).
BOOL Contains(const CPlacedBox& pbOuter, const CPlacedBox& pbInner, FLOAT fTolerance) {
  const Matrix33f& o = pbOuter.pb_m;
  const Matrix33f& n = pbInner.pb_m;
  const Vector3f d{pbInner.pb_vCentre.x - pbOuter.pb_vCentre.x, pbInner.pb_vCentre.y - pbOuter.pb_vCentre.y,
                   pbInner.pb_vCentre.z - pbOuter.pb_vCentre.z};
  const FLOAT afOuterHalf[3] = {pbOuter.pb_vHalf.x, pbOuter.pb_vHalf.y, pbOuter.pb_vHalf.z};
  const FLOAT afInnerHalf[3] = {pbInner.pb_vHalf.x, pbInner.pb_vHalf.y, pbInner.pb_vHalf.z};
  const FLOAT aafO[3][3] = {{o.m00, o.m10, o.m20}, {o.m01, o.m11, o.m21}, {o.m02, o.m12, o.m22}};  // axes
  const FLOAT aafN[3][3] = {{n.m00, n.m10, n.m20}, {n.m01, n.m11, n.m21}, {n.m02, n.m12, n.m22}};
  for (INDEX i = 0; i < 3; i++) {
    const FLOAT* a = aafO[i];
    FLOAT fExtent = 0.0f;
    for (INDEX j = 0; j < 3; j++) {
      const FLOAT* b = aafN[j];
      fExtent += std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) * afInnerHalf[j];
    }
    if (!(std::fabs(d.x * a[0] + d.y * a[1] + d.z * a[2]) + fExtent <= afOuterHalf[i] + fTolerance)) return FALSE;
  }
  return TRUE;
}

// -1 wholly behind the plane, 1 wholly in front, 0 across or touching.
SLONG TestPlacedBoxAgainstPlane(const Plane4f& pl, const CPlacedBox& pb) {
  const Matrix33f& m = pb.pb_m;
  const FLOAT fDist = pl.x * pb.pb_vCentre.x + pl.y * pb.pb_vCentre.y + pl.z * pb.pb_vCentre.z + pl.w;
  const FLOAT fRadius = std::fabs(pl.x * m.m00 + pl.y * m.m10 + pl.z * m.m20) * pb.pb_vHalf.x +
                        std::fabs(pl.x * m.m01 + pl.y * m.m11 + pl.z * m.m21) * pb.pb_vHalf.y +
                        std::fabs(pl.x * m.m02 + pl.y * m.m12 + pl.z * m.m22) * pb.pb_vHalf.z;
  if (fDist < -fRadius) return -1;
  if (fDist > fRadius) return 1;
  return 0;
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

namespace {

// The grid's entry for a box already placed; FALSE (not finite) takes the entry away.
void AddPlaced(CRenderableGrid& rg, CRenderable* pre, BOOL bFinite, const CPlacedBox& pb) {
  pre->re_iEntry = -1;
  if (!bFinite) return;  // a box that is not finite has no place in the grid
  const INDEX iEntry = rg.AddEntry(GridBox(WorldBox(pb)));
  pre->re_iEntry = iEntry;
  while (rg.rg_creRenderables.Count() < iEntry + 1) rg.rg_creRenderables.Add(nullptr);
  rg.rg_creRenderables[iEntry] = pre;
}

void MovePlaced(CRenderableGrid& rg, CRenderable* pre, BOOL bFinite, const CPlacedBox& pb) {
  if (!bFinite) {
    rg.RemRenderable(pre);
  } else if (pre->re_iEntry == -1) {
    AddPlaced(rg, pre, bFinite, pb);
  } else {
    rg.MoveEntry(pre->re_iEntry, GridBox(WorldBox(pb)));
  }
}

}  // namespace

void CRenderableGrid::AddRenderable(CRenderable* pre) {
  CPlacedBox pb;
  const BOOL bFinite = PlaceBox(pre, pb);
  AddPlaced(*this, pre, bFinite, pb);
}

void CRenderableGrid::MoveRenderable(CRenderable* pre) {
  CPlacedBox pb;
  const BOOL bFinite = PlaceBox(pre, pb);
  MovePlaced(*this, pre, bFinite, pb);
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

namespace {
std::atomic<ULONG> _rd_ulLastSerial{0};  // worlds may be made on the resource loader's thread
}  // namespace

CRenderingDomain::CRenderingDomain()
    : rd_plgLightGrid(new CLightGrid),
      rd_prgVisGroups(new CRenderableGrid),
      rd_prgRenderables(new CRenderableGrid),
      rd_ulSerial(_rd_ulLastSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}

CRenderingDomain::~CRenderingDomain() {
  // The models and lights that entity scripts gave their entities go with the world's domain.
  renDeleteEntityAspectsOf(this);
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
  CPlacedBox pb;
  const BOOL bFinite = PlaceBox(pre, pb);
  if (pre->IsVisGroup()) {
    MovePlaced(*rd_prgVisGroups, pre, bFinite, pb);
    UpdateVisGroupSurroundings(pre);
    UpdateVisGroup(pre);
  } else {
    MovePlaced(*rd_prgRenderables, pre, bFinite, pb);
    // The group may not have changed the renderable: the placed box still holds.
    FileInVisGroup(pre, bFinite, pb);
  }
}

void CRenderingDomain::UpdateVisGroup(CRenderable* pre) {
  CPlacedBox pb;
  const BOOL bFinite = PlaceBox(pre, pb);
  FileInVisGroup(pre, bFinite, pb);
}

void CRenderingDomain::FileInVisGroup(CRenderable* pre, BOOL bFinite, const CPlacedBox& pb) {
  if (pre->re_prdDomain != this || (pre->as_ulFlags & ASF_HIGHPRIORITY)) return;
  // A placement or box that is not finite is in no group and not in the root list: it is not
  // collected until it moves somewhere real.
  if (!bFinite) {
    RemFromVisGroup(pre);
    return;
  }
  CRenderable* preCurrent = pre->re_preVisGroup;
  CPlacedBox pbGroup;
  if (preCurrent != nullptr && PlaceBox(preCurrent, pbGroup) && Contains(pbGroup, pb, 0.01f)) return;

  _rd_creCandidates.PopAll();
  rd_prgVisGroups->GetRenderablesNearBox(_rd_creCandidates, WorldBox(pb));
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
    if (fSize < fBest && PlaceBox(preGroup, pbGroup) && Contains(pbGroup, pb, 0.01f)) {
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
  CPlacedBox pb;
  if (!PlaceBox(preGroup, pb)) return;
  const Box3f box = WorldBox(pb);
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
  // The view-space planes brought into world space once (a plane n·p + d of the view is
  // (nᵀR)·x + n·t + d of the world), so each box is tested where it is.
  Plane4f aplWorld[6];
  for (INDEX i = 0; i < 6; i++) {
    const Plane4f& pl = ren_aplFrustum[i];
    const Matrix34f& m = mView;
    aplWorld[i] = Plane4f{pl.x * m.m00 + pl.y * m.m10 + pl.z * m.m20, pl.x * m.m01 + pl.y * m.m11 + pl.z * m.m21,
                          pl.x * m.m02 + pl.y * m.m12 + pl.z * m.m22,
                          pl.x * m.m03 + pl.y * m.m13 + pl.z * m.m23 + pl.w};
  }
  for (INDEX i = 0; i < prd->rd_creRenderables.Count(); i++) {
    CRenderable* pre = prd->rd_creRenderables[i];
    CPlacedBox pb;
    if (!PlaceBox(pre, pb)) continue;
    BOOL bOutside = FALSE;
    for (const Plane4f& pl : aplWorld) {
      if (TestPlacedBoxAgainstPlane(pl, pb) < 0) {
        bOutside = TRUE;
        break;
      }
    }
    if (!bOutside) creResult.Add(pre);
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

void ResetDomainGrids(void* pv, INDEX ctLevels, FLOAT fWorldSize) {
  static_cast<CRenderingDomain*>(pv)->InitializeGrids(ctLevels, fWorldSize);
}

// The renderer is part of the engine library: the world finds its domain's entry as soon as the
// library loads.
const CWorldDomainFill _wdfRendering(WDK_RENDERING, {&wldNewDomain<CRenderingDomain>,
                                                     &wldDeleteDomain<CRenderingDomain>, &ResetDomainGrids});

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
