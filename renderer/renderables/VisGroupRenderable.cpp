// Visibility groups and boxes: the member list, collection of the members when the box is
// visible, the box's test command and the occlusion test that decides the next frame.
#include "renderer/renderables/VisGroupRenderable.h"

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Occlusion.h"
#include "graphics/Shape.h"
#include "materials/ShadingState.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/RenderingDomain.h"
#include "renderer/renderables/RenderableDraw.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {
constexpr INDEX MEMBER_STEP = 16;               // the member storage grows by this many
constexpr SLONG NO_ANSWER = 0x7FFFFFFF;         // the count while no query of the key exists
constexpr COLOR COL_DEBUG_BOX = 0x5500FF00u;    // the box shown by RSF_VISIBILITY
constexpr COLOR COL_HIDDEN = 0x00FF00FFu;       // outlines of ren_bShowOccludees
constexpr COLOR COL_TESTED = 0x003FFF3Fu;
constexpr COLOR COL_UNTESTED = 0x0000FFFFu;

BOOL CanTestOcclusion() { return (gfx_ulFlags & GFXF_OCCLUSIONQUERIES) && ren_bOcclusionCulling; }
}  // namespace

// ---- CVisGroupRenderable ----

CVisGroupRenderable::CVisGroupRenderable() {
  as_ulFlags |= ASF_VISGROUP;
  re_creMembers.SetAllocationStep(MEMBER_STEP);
}

CVisGroupRenderable::~CVisGroupRenderable() {
  // While this is still a group, its domain takes it out of the groups' grid and gets every
  // member back through RemAllVisMembers. Members are never deleted by their group.
  if (re_prdDomain != nullptr) re_prdDomain->RemRenderable(this);
  re_creMembers.Clear();
}

void CVisGroupRenderable::mdPostCopy(CMetaPointer mp) {
  re_creMembers.Clear();
  re_creMembers.SetAllocationStep(MEMBER_STEP);
  CRenderable::mdPostCopy(mp);
}

void CVisGroupRenderable::AddVisMember(CRenderable* pre) {
  if (pre == nullptr) return;
  // Listed twice, a member removed once would still be collected through this group, and a
  // dangling entry once deleted.
  if (!re_creMembers.IsMember(pre)) re_creMembers.Add(pre);
  pre->re_preVisGroup = this;
}

void CVisGroupRenderable::RemVisMember(CRenderable* pre) {
  if (pre == nullptr) return;
  re_creMembers.Remove(pre);
  if (pre->re_preVisGroup == this) pre->re_preVisGroup = nullptr;
}

void CVisGroupRenderable::RemAllVisMembers() {
  // Filing a member again may reach this group's list (through the domain), so the list is
  // taken first.
  CDynamicContainer<CRenderable> creMembers = re_creMembers;
  re_creMembers.Clear();
  for (INDEX i = 0; i < creMembers.Count(); i++) {
    CRenderable* pre = creMembers[i];
    pre->re_preVisGroup = nullptr;
    CRenderingDomain* prd = pre->re_prdDomain;
    if (prd != nullptr) {
      prd->AddToVisGroup(pre, nullptr);
      prd->UpdateVisGroup(pre);
    }
  }
  re_creMembers.Clear();
  re_creMembers.SetAllocationStep(MEMBER_STEP);
}

void CVisGroupRenderable::AddMembersToRendering() {
  for (INDEX i = 0; i < re_creMembers.Count(); i++) re_creMembers[i]->MaybeAddToRendering();
}

// ---- CVisBoxRenderable ----

Box3f CVisBoxRenderable::GetBoundingBox() {
  return Box3f{-re_vSize.x * 0.5f, -re_vSize.y * 0.5f, -re_vSize.z * 0.5f,
               re_vSize.x * 0.5f,  re_vSize.y * 0.5f,  re_vSize.z * 0.5f};
}

void CVisBoxRenderable::AddToRendering() {
  if (ren_rs.rs_ulFlags & RSF_VISIBILITY) {
    CObjRenCmd* porc = AddObjRenCmd(re_fCullDistance, TRUE);
    if (porc != nullptr) {
      porc->rc_ulKey = RCK_TRANSLUCENT;
      porc->rc_fDistance = -porc->rc_fDistance;
    }
  }
  if (!ren_bVisibilityGroups) {
    AddMembersToRendering();
    return;
  }
  CTestRenCmd* ptrc = new CTestRenCmd;
  if (!ptrc->Prepare(this, re_fCullDistance, TRUE)) {
    ptrc->Cancel();
    return;
  }
  BOOL bVisible = TRUE;
  if (CanTestOcclusion()) {
    const BOOL bProfile = prf_bShowProfiler;
    if (bProfile) _prfStartProfile("GetVisibility");
    SLONG ctPixels = NO_ANSWER;
    gfxPullOcclusionQuery(SLONG(ptrc->GetUniqueID()), &ctPixels, nullptr, FALSE);
    bVisible = ctPixels >= ren_ctOcclusionPassThreshold;
    if (bProfile) _prfStopProfile();
  }
  if (!bVisible) {
    ptrc->rc_ulKey = RCK_HIDDENTEST;
    ptrc->rc_fDistance = 0.0f;
    ptrc->trc_bVisible = FALSE;
    return;
  }
  ptrc->rc_ulKey = RCK_VISIBLETEST;
  ptrc->rc_fDistance = 0.0f;
  if (ptrc->orc_ptrcTest != nullptr) {
    ptrc->rc_fDistance = ptrc->orc_ptrcTest->rc_fDistance + 1.0f;
    ptrc->orc_ptrcTest->rc_ulKey |= RCF_TESTDRAWN;
  }
  CTestRenCmd* ptrcOld = ren_ptrcCurrent;
  ren_ptrcCurrent = ptrc;
  AddMembersToRendering();
  ren_ptrcCurrent = ptrcOld;
  ptrc->trc_bVisible = TRUE;
}

void CVisBoxRenderable::RenderObject(CObjRenCmd* porc) {
  renSetModelPlacement(porc->orc_qvPlacement);
  _gfxEnableDepthBuffer();
  _gfxDisableAlphaTest();
  _gfxDisableDepthWrite();
  _gfxEnableBlend();
  _gfxBlendFunc(GFX_SRC_ALPHA, GFX_INV_SRC_ALPHA);
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = re_vSize.x;
  pd.pd_fSizeY = re_vSize.y;
  pd.pd_fSizeZ = re_vSize.z;
  gfuDrawPrimitive(pd, COL_DEBUG_BOX, FALSE);
}

BOOL CVisBoxRenderable::CheckRay() {
  if (!(ren_rs.rs_ulFlags & RSF_VISIBILITY)) return FALSE;
  return renAcceptRayHit(mthIntersectRayBox(renLocalRay(as_qvAbsPlacement), GetBoundingBox()));
}

void CVisBoxRenderable::RenderTest(CTestRenCmd* ptrc) {
  BOOL bResult = FALSE;
  if (re_bOcclusionTest) {
    const SLONG slID = SLONG(ptrc->GetUniqueID());
    const BOOL bCanTest = CanTestOcclusion();
    if ((ptrc->rc_ulKey & RCK_KEYMASK) == RCK_VISIBLETEST) {
      if ((ptrc->rc_ulKey & RCF_TESTPREPARED) && !(ptrc->rc_ulKey & RCF_TESTDRAWN)) {
        // Members were prepared but none drew: next frame the group counts as hidden and only
        // its box is tested.
        if (bCanTest) {
          gfxPullOcclusionQuery(slID, nullptr, nullptr, FALSE);
          bResult = gfxFakeOcclusionTest(slID, FALSE, 0.0f, 0);
        }
      } else {
        bResult = TRUE;
      }
    } else {
      const BOOL bProfile = prf_bShowProfiler;
      if (bProfile) _prfStartProfile("TestVisibility");
      if (bCanTest) {
        const Matrix44f& mProjection =
            ptrc->rc_pvrcView != nullptr ? ptrc->rc_pvrcView->vrc_mProjection : _gfx_mCurrentProjection;
        const FLOAT fGrow = mthGetNearClipDistance(mProjection) + 0.1f;
        OBox3f boxGrown = ptrc->orc_boxView;
        boxGrown.vHalfSize = Vector3f{boxGrown.vHalfSize.x + fGrow, boxGrown.vHalfSize.y + fGrow,
                                      boxGrown.vHalfSize.z + fGrow};
        // A box cut by the near plane never reports itself hidden: no query, so next frame it
        // counts as visible.
        if (!mthOBBoxTouchesPoint(boxGrown, Vector3f{0.0f, 0.0f, 0.0f}) &&
            gfxBeginOcclusionTest(slID, 0.0f, 0)) {
          _gfxEnableDepthBuffer();
          _gfxDisableDepthWrite();
          _gfxDisableAlphaTest();
          _gfxDisableBlend();
          _gfxMaskColorChannel(FALSE, FALSE, FALSE, FALSE);
          gfuDrawBoxFast(mthQuatVectToMatrix(ptrc->orc_qvPlacement), GetBoundingBox(), 0);
          _gfxMaskColorChannel(TRUE, TRUE, TRUE, TRUE);
          gfxEndOcclusionTest();
          bResult = TRUE;
        }
      } else {
        gfxPullOcclusionQuery(slID, nullptr, nullptr, FALSE);
      }
      if (bProfile) _prfStopProfile();
    }
  }
  if (ren_bShowOccludees) {
    const COLOR col = !ptrc->trc_bVisible ? COL_HIDDEN : bResult ? COL_TESTED : COL_UNTESTED;
    CSuspendFog sf;
    FLOAT afDepthRange[2] = {0.0f, 1.0f};
    gfxGetState(GFX_DEPTH_RANGE, afDepthRange);
    _gfxDepthRange(0.0f, 0.0f);
    _gfxDisableBlend();
    _gfxDisableAlphaTest();
    _gfxEnableDepthBuffer();
    _gfxEnableDepthWrite();
    renSetModelPlacement(ptrc->orc_qvPlacement);
    gfuDrawBox(GetBoundingBox(), 0, col);
    _gfxDepthRange(afDepthRange[0], afDepthRange[1]);
  }
}

// ---- CTestRenCmd ----

void CTestRenCmd::Execute() {
  // Only visibility groups make test commands.
  auto* pvg = static_cast<CVisGroupRenderable*>(orc_preRenderable);
  if (pvg == nullptr) return;
  pvg->RenderTest(this);
  if (ren_bFreezeVisibility == 1 && trc_bVisible) pvg->as_ulFlags |= ASF_FROZENVISIBLE;
}

// ---- Declarations ----

void mdDeclareVisGroupRenderable() {
  if (mdIsDeclared(CVisGroupRenderable::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CVisGroupRenderable, "CVisGroupRenderable", 1, "CRenderable", DTF_ABSTRACT);
  MD_MEMBER(re_creMembers, "CDynamicContainer<CRenderable>", "", "1", 0);
  MD_HOOK(MD_POSTCOPY, &CVisGroupRenderable::mdPostCopy);
  MD_END_CLASS();
}

void mdDeclareVisBoxRenderable() {
  if (mdIsDeclared(CVisBoxRenderable::md_pdtDataType)) return;
  mdDeclareVisGroupRenderable();
  MD_BEGIN_CLASS(CVisBoxRenderable, "CVisBoxRenderable", 1, "CVisGroupRenderable", 0);
  MD_MEMBER(re_vSize, "Vector3f", "", "1", 0);
  MD_MEMBER(re_fCullDistance, "FLOAT", "", "2", 0);
  MD_MEMBER(re_bOcclusionTest, "BOOL", "", "3", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
