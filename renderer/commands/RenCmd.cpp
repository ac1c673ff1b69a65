// The render command tree: commands from the frame's pile, the pool of child lists, a view's
// collection of the current world, its sorting, clearing, fog blending and execution.
#include "renderer/commands/RenCmd.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "Core/CRC.h"
#include "Core/Geometry.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "graphics/DrawUtil.h"
#include "graphics/Graphics.h"
#include "materials/ShadingState.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/domain/RenderingDomain.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

CViewRenCmd* ren_pvrcCollecting = nullptr;

namespace {

typedef CStaticStackArray<CRenCmd*> CRenCmdList;

// The pool of child lists. Each list is a heap object of its own, so growing the array of
// pointers never moves a list that a view holds; the lists keep their storage between frames,
// so a steady frame allocates no list storage.
struct CChildListPool {
  CStaticStackArray<CRenCmdList*> clp_aplLists;  // owned
  INDEX clp_ctInUse = 0;

  CRenCmdList* Take() {
    if (clp_ctInUse == clp_aplLists.Count()) {
      clp_aplLists.SetAllocationStep(16);
      for (INDEX i = 0; i < 16; i++) {
        CRenCmdList* pl = new CRenCmdList;
        pl->SetAllocationStep(16);
        clp_aplLists.Push() = pl;
      }
    }
    CRenCmdList* pl = clp_aplLists[clp_ctInUse++];
    pl->PopAll();
    return pl;
  }
  void Free() {
    for (INDEX i = 0; i < clp_aplLists.Count(); i++) delete clp_aplLists[i];
    clp_aplLists.Clear();
    clp_ctInUse = 0;
  }
  ~CChildListPool() { Free(); }
};
CChildListPool _clpPool;

void ResetCommandTree() {
  ren_pvrcCollecting = nullptr;
  _clpPool.Free();
}
CResetHook _rhCommandTree(&ResetCommandTree);

void AddULong(ULONG& ulCRC, ULONG ul) {
  CRC_AddByte(ulCRC, UBYTE(ul >> 24));
  CRC_AddByte(ulCRC, UBYTE(ul >> 16));
  CRC_AddByte(ulCRC, UBYTE(ul >> 8));
  CRC_AddByte(ulCRC, UBYTE(ul));
}

// The viewer's position of a world-to-view matrix: -(Rᵀ·t).
Vector3f ViewerOf(const Matrix34f& m) {
  return Vector3f{-(m.m00 * m.m03 + m.m10 * m.m13 + m.m20 * m.m23),
                  -(m.m01 * m.m03 + m.m11 * m.m13 + m.m21 * m.m23),
                  -(m.m02 * m.m03 + m.m12 * m.m13 + m.m22 * m.m23)};
}

int CompareForSort(const void* pv0, const void* pv1) {
  return renCompareRenCmds(*static_cast<CRenCmd* const*>(pv0), *static_cast<CRenCmd* const*>(pv1));
}

BOOL IsFogRecordUsable(const ActiveFog& af) {
  return std::isfinite(af.af_fSize) && af.af_fSize > 0.0f && std::isfinite(af.af_fStrength) &&
         std::isfinite(af.af_fNear) && std::isfinite(af.af_fFar) && std::isfinite(af.af_fFarClip);
}

BOOL IsSkipped(CRenderable* pre, CEntity* penAvatar) {
  if (penAvatar != nullptr && pre->as_penOwner == penAvatar) return TRUE;
  if (pre->as_ulFlags & ASF_INVISIBLE) return TRUE;
  return (pre->as_ulFlags & ASF_CONDITIONAL_VISIBILITY) && pre->as_penOwner != nullptr &&
         !pre->IsOwnerVisible();
}

}  // namespace

void renResetChildListPool() { _clpPool.clp_ctInUse = 0; }
INDEX renGetChildListsInUse() { return _clpPool.clp_ctInUse; }

void* CRenCmd::operator new(size_t size) { return ren_paFrame.Allocate(size); }

CRenCmd::CRenCmd() : rc_pvrcView(ren_pvrcCollecting) {
  if (rc_pvrcView != nullptr) {
    assert(rc_pvrcView->vrc_parcChildren != nullptr);
    rc_pvrcView->vrc_parcChildren->Push() = this;
  }
}

CRenCmd::CRenCmd(const CRenCmd& rc)
    : rc_pvrcView(rc.rc_pvrcView), rc_ulKey(rc.rc_ulKey), rc_fDistance(rc.rc_fDistance) {}

CRenCmd& CRenCmd::operator=(const CRenCmd& rc) {
  rc_pvrcView = rc.rc_pvrcView;
  rc_ulKey = rc.rc_ulKey;
  rc_fDistance = rc.rc_fDistance;
  return *this;
}

void CRenCmd::Cancel() {
  if (rc_pvrcView != nullptr && rc_pvrcView->vrc_parcChildren != nullptr) {
    CRenCmdList& al = *rc_pvrcView->vrc_parcChildren;
    assert(al.Count() > 0 && al[al.Count() - 1] == this);
    if (al.Count() > 0 && al[al.Count() - 1] == this) al.Pop();
  }
  // Runs the destructor only: operator delete leaves the memory to the pile.
  delete this;
  ren_paFrame.FreeLast();
}

int renCompareRenCmds(const CRenCmd* prcA, const CRenCmd* prcB) {
  const ULONG ulKeyA = prcA->rc_ulKey & RCK_KEYMASK;
  const ULONG ulKeyB = prcB->rc_ulKey & RCK_KEYMASK;
  if (ulKeyA != ulKeyB) return ulKeyA < ulKeyB ? -1 : 1;
  // Whole numbers of distance, compared as floats: no overflow for far distances and a strict
  // weak order, which sorting needs.
  const FLOAT fA = std::floor(prcA->rc_fDistance);
  const FLOAT fB = std::floor(prcB->rc_fDistance);
  const bool bNaNA = std::isnan(fA);
  const bool bNaNB = std::isnan(fB);
  if (bNaNA || bNaNB) return bNaNA == bNaNB ? 0 : bNaNA ? 1 : -1;
  return fA < fB ? -1 : fA > fB ? 1 : 0;
}

CViewRenCmd::CViewRenCmd() { vrc_aafFogs.SetAllocationStep(16); }

CViewRenCmd::CViewRenCmd(const CViewRenCmd& vrc)
    : CRenCmd(vrc),
      vrc_parcChildren(vrc.vrc_parcChildren),
      vrc_mView(vrc.vrc_mView),
      vrc_mProjection(vrc.vrc_mProjection),
      vrc_fLODFactor(vrc.vrc_fLODFactor),
      vrc_fCullFactor(vrc.vrc_fCullFactor),
      vrc_ulClearMask(vrc.vrc_ulClearMask),
      vrc_boxDepthRange(vrc.vrc_boxDepthRange),
      vrc_ulID(vrc.vrc_ulID),
      vrc_aafFogs(vrc.vrc_aafFogs),
      vrc_colFog(vrc.vrc_colFog) {}

CViewRenCmd& CViewRenCmd::operator=(const CViewRenCmd& vrc) {
  if (this == &vrc) return *this;
  CRenCmd::operator=(vrc);
  vrc_parcChildren = vrc.vrc_parcChildren;
  vrc_mView = vrc.vrc_mView;
  vrc_mProjection = vrc.vrc_mProjection;
  vrc_fLODFactor = vrc.vrc_fLODFactor;
  vrc_fCullFactor = vrc.vrc_fCullFactor;
  vrc_ulClearMask = vrc.vrc_ulClearMask;
  vrc_boxDepthRange = vrc.vrc_boxDepthRange;
  vrc_ulID = vrc.vrc_ulID;
  vrc_aafFogs = vrc.vrc_aafFogs;
  vrc_colFog = vrc.vrc_colFog;
  return *this;
}

CViewRenCmd::~CViewRenCmd() {
  if (vrc_parcChildren != nullptr) {
    CRenCmdList& al = *vrc_parcChildren;
    for (INDEX i = 0; i < al.Count(); i++) delete al[i];
    al.PopAll();
  }
  vrc_aafFogs.Clear();
}

void CViewRenCmd::Prepare(const Matrix34f& mView, const Matrix44f& mProjection, const Box1f& boxDepthRange,
                          ULONG ulID) {
  vrc_mView = mView;
  vrc_mProjection = mProjection;
  vrc_boxDepthRange = boxDepthRange;
  vrc_ulClearMask = GFX_ALL_BUFFERS;
  // The left plane's inward normal is (cos θ, 0, -sin θ) for the half view angle θ, so a 90°
  // view has both factors 1.
  const FLOAT fX = std::clamp(mthGetLeftPlane(mProjection).x, -1.0f, 1.0f);
  const FLOAT fTheta = std::acos(fX);
  vrc_fLODFactor = std::tan(fTheta);
  vrc_fCullFactor = 1.0f / vrc_fLODFactor;
  ULONG ulCRC = CRC_Start();
  AddULong(ulCRC, ulID);
  if (rc_pvrcView != nullptr) AddULong(ulCRC, rc_pvrcView->vrc_ulID);
  vrc_ulID = CRC_Finish(ulCRC);
  vrc_aafFogs.PopAll();
  vrc_colFog = 0;
  vrc_parcChildren = _clpPool.Take();
}

void CViewRenCmd::AddFog(const ActiveFog& af) { vrc_aafFogs.Push() = af; }

void CViewRenCmd::ActivateCollection() {
  ren_pvrcCollecting = this;
  ren_mView = vrc_mView;
  ren_vViewer = ViewerOf(vrc_mView);
  renSetFrustumPlanes(vrc_mProjection);
}

void CViewRenCmd::DeactivateCollection() { ren_pvrcCollecting = rc_pvrcView; }

void CViewRenCmd::Collect() {
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) _prfStartProfile("CViewRenCmd::Collect");
  ActivateCollection();
  CWorld* pwo = wldGetCurrent();
  CRenderingDomain* prd = pwo != nullptr ? pwo->wo_prdRendering : nullptr;
  if (ren_preOnlyRenderable != nullptr) {
    if (bProfile) _prfIncCounter(1.0f, nullptr, 1);
    ren_preOnlyRenderable->AddToRendering();
  } else if (prd != nullptr) {
    if (bProfile) _prfIncCounter(FLOAT(prd->rd_creHiPriRenderables.Count()), nullptr, 1);
    // A renderable may add or remove others while it adds its commands: the count is read again.
    for (INDEX i = 0; i < prd->rd_creHiPriRenderables.Count(); i++) {
      prd->rd_creHiPriRenderables[i]->MaybeAddToRendering();
    }
    if (bProfile) _prfIncCounter(FLOAT(prd->rd_creRootRenderables.Count()), nullptr, 1);
    CEntity* penAvatar = renGetAvatar();
    for (INDEX i = 0; i < prd->rd_creRootRenderables.Count(); i++) {
      CRenderable* pre = prd->rd_creRootRenderables[i];
      if (!IsSkipped(pre, penAvatar)) pre->AddToRendering();
    }
  }
  ren_pvrcCollecting = rc_pvrcView;
  if (rc_pvrcView != nullptr) rc_pvrcView->ActivateCollection();
  if (bProfile) _prfStopProfile();
}

void CViewRenCmd::Execute() {
  COLOR colFill = 0;
  if (rc_pvrcView != nullptr) {
    _gfxDepthRange(0.0f, 1.0f);
    shaDisableFog();
    colFill = rc_pvrcView->vrc_colFog;
  }
  ActivateExecution();
  if (vrc_parcChildren != nullptr && vrc_parcChildren->Count() > 1) {
    std::qsort(&(*vrc_parcChildren)[0], size_t(vrc_parcChildren->Count()), sizeof(CRenCmd*), &CompareForSort);
  }
  if (vrc_ulClearMask != 0) {
    _gfxClear(GfxTarget(vrc_ulClearMask), 0, 1.0f, 0);
  }
  // A child may add commands to this view as it runs (a flare moves itself to the root): the
  // count is read again after each one.
  for (INDEX i = 0; vrc_parcChildren != nullptr && i < vrc_parcChildren->Count(); i++) {
    (*vrc_parcChildren)[i]->Execute();
  }
  if (colFill != 0) {
    // The parent's fog laid over the nested view's image.
    gfuOrtho();
    _gfxEnableDepthBuffer();
    _gfxDisableDepthWrite();
    _gfxDisableAlphaTest();
    gfuBlendType(GFU_BT_TRANSLUCENT);
    gfuFill(colFill);
  }
  _gfxDepthRange(0.0f, 1.0f);
  shaDisableFog();
  if (rc_pvrcView != nullptr) rc_pvrcView->ActivateExecution();
}

void CViewRenCmd::ActivateExecution() {
  Matrix44f mProjection = vrc_mProjection;
  vrc_colFog = 0;
  // Fog records blend with weights (largest size / size) × strength, so that a small volume
  // the viewer stands in outweighs a large one. A record of size 0 or with a value that is not
  // finite would poison every sum: it stays out.
  FLOAT fMaxSize = 0.0f;
  for (INDEX i = 0; i < vrc_aafFogs.Count(); i++) {
    const ActiveFog& af = vrc_aafFogs[i];
    if (IsFogRecordUsable(af)) fMaxSize = std::max(fMaxSize, af.af_fSize);
  }
  if (fMaxSize > 0.0f) {
    // Channel sums of truncated products, kept in double so that no weight can overflow them.
    double adSums[4] = {0, 0, 0, 0};
    FLOAT fN = 0.0f, fF = 0.0f, fC = 0.0f, fW = 0.0f, fS = 0.0f;
    for (INDEX i = 0; i < vrc_aafFogs.Count(); i++) {
      const ActiveFog& af = vrc_aafFogs[i];
      if (!IsFogRecordUsable(af)) continue;
      const FLOAT fWeight = (fMaxSize / af.af_fSize) * af.af_fStrength;
      const INDEX aiChannels[4] = {af.af_iRed, af.af_iGreen, af.af_iBlue, af.af_iAlpha};
      for (INDEX c = 0; c < 4; c++) adSums[c] += std::trunc(double(FLOAT(aiChannels[c]) * fWeight));
      fN += fWeight * af.af_fNear;
      fF += fWeight * af.af_fFar;
      fC += fWeight * af.af_fFarClip;
      fW += fWeight;
      fS += af.af_fStrength;
    }
    if (fW > 0.0f && std::isfinite(fW)) {
      const FLOAT fK = 1.0f / fW;
      ULONG aulChannels[4];
      for (INDEX c = 0; c < 4; c++) {
        const double d = std::trunc(adSums[c] * double(fK));
        aulChannels[c] = d >= 255.0 ? 255u : d <= 0.0 ? 0u : ULONG(d);
      }
      fN *= fK;
      fF *= fK;
      fC *= fK;
      if (fS < 1.0f && fS > 0.0f) {
        fN *= fS;
        fF /= fS;
        fC /= fS;
      }
      if (fC > 0.0f && mthGetFarClipDistance(mProjection) > fC) {
        mProjection = mthSetClipDistances(mProjection, mthGetNearClipDistance(mProjection), fC);
      }
      const COLOR col =
          (aulChannels[3] << 24) | (aulChannels[0] << 16) | (aulChannels[1] << 8) | aulChannels[2];
      shaEnableFog(col, fN, fF);
      vrc_colFog = col;
    }
  }
  _gfx_mCurrentView = vrc_mView;
  _gfx_vCurrentViewPos = ViewerOf(vrc_mView);
  _gfx_ulCachedMatrices &= ~0x7u;
  _gfxProjectionMatrix(mProjection);
  _gfx_ulCachedMatrices &= ~0x6u;
  _gfxDepthRange(vrc_boxDepthRange.x0, vrc_boxDepthRange.x1);
}

void CViewRenCmd::DeactivateExecution() {
  _gfxDepthRange(0.0f, 1.0f);
  shaDisableFog();
}

}  // namespace DrovaneEngine
