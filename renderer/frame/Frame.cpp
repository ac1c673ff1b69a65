// The frame driver: renPrepareRender builds the frame's command tree (settings clamped, scene
// lighting set up, the root view collecting the current world, the host's callbacks and the
// debug pass), renFinishRender executes and releases it; a frame of one renderable and baking.
#include "renderer/frame/Frame.h"

#include "Core/Console.h"
#include "Core/MetaData.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "materials/ShadingState.h"
#include "materials/Texture.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/domain/RenderingDomain.h"
#include "renderer/frame/DebugViews.h"
#include "renderer/lighting/SceneLighting.h"
#include "world/entities/World.h"
#include "world/simulation/Project.h"

namespace DrovaneEngine {

namespace {

CViewRenCmd* _ren_pvrcRoot = nullptr;  // in the frame's pile; null outside a frame
BOOL _ren_bLightingSetUp = FALSE;      // the frame under way set up scene lighting
// A half of a frame is running (collection or execution): a frame started from inside it (a
// renderable's or a callback's call) would free the running frame's pile under it.
BOOL _ren_bInHalf = FALSE;
INDEX _ren_ctRefused = 0;  // frames refused inside a half whose finish is still to come

// Marks a half as running for its scope, also when a renderable or callback throws.
struct CFrameHalf {
  CFrameHalf() { _ren_bInHalf = TRUE; }
  ~CFrameHalf() { _ren_bInHalf = FALSE; }
  CFrameHalf(const CFrameHalf&) = delete;
  CFrameHalf& operator=(const CFrameHalf&) = delete;
};
RenCallbackFunction _ren_pfnPreRender = nullptr;
void* _ren_pvPreRenderData = nullptr;
RenCallbackFunction _ren_pfnPostRender = nullptr;
void* _ren_pvPostRenderData = nullptr;

void ResetFrameDriver() {
  _ren_pvrcRoot = nullptr;
  _ren_bLightingSetUp = FALSE;
  _ren_bInHalf = FALSE;
  _ren_ctRefused = 0;
  _ren_pfnPreRender = nullptr;
  _ren_pvPreRenderData = nullptr;
  _ren_pfnPostRender = nullptr;
  _ren_pvPostRenderData = nullptr;
}
CResetHook _rhFrameDriver(&ResetFrameDriver);

// The editor's rendering modes onto the shading layer's and the light maps' debug modes.
void ApplyEditorModes() {
  ren_bOpaqueOnly = (ren_rs.rs_ulFlags & RSF_OPAQUEONLY) ? 1 : 0;
  sha_bWireOverlay = (ren_rs.rs_ulFlags & RSF_WIREFRAME) ? 1 : 0;
  INDEX iShading = -1;
  INDEX iLightMaps = -1;
  switch (ren_rs.rs_rsmModes) {
    case RSM_FLAT:
      iShading = 2;
      break;
    case RSM_SHADED:
      iShading = 3;
      break;
    case RSM_WIREFRAME:
      iShading = 1;
      break;
    case RSM_OVERDRAW:
      iShading = 4;
      break;
    case RSM_SURFSIZE:
      iShading = 5;
      break;
    case RSM_SHADERSRF:
      iShading = 6;
      break;
    case RSM_SHADERMDL:
      iShading = 7;
      break;
    case RSM_NONE:
      iShading = 0;
      break;
    case RSM_FULLBRIGHT:
      iLightMaps = 0;
      break;
    case RSM_LIGHTMAPS:
      iLightMaps = 1;
      break;
    case RSM_LMAPSIZE:
      iLightMaps = 2;
      break;
    default:
      break;
  }
  sha_iRenderingMode = iShading;
  lmp_iRenderingMode = iLightMaps;
}

BOOL UsesEditorSettings() {
  if (!md_bInEditor) return FALSE;
  CProjectInstance* ppri = priGetCurrent();
  return ppri == nullptr || !ppri->OverridesEditorRendering();
}

// Destroys the frame's tree (if any), frees the pile, gives the child lists back and cleans up
// scene lighting.
void ReleaseFrame() {
  // The destructor takes the whole tree down; the memory goes back with the pile.
  delete _ren_pvrcRoot;
  _ren_pvrcRoot = nullptr;
  ren_pvrcCollecting = nullptr;
  ren_paFrame.FreeAll();
  renResetChildListPool();
  if (_ren_bLightingSetUp) {
    rslCleanupSceneLighting();
    _ren_bLightingSetUp = FALSE;
  }
}

void AddCallback(RenCallbackFunction pfn, void* pvData, ULONG ulKey) {
  CCallbackRenCmd* pcbrc = new CCallbackRenCmd(pfn, pvData);
  pcbrc->rc_ulKey = ulKey;
  pcbrc->rc_fDistance = 0.0f;
}

}  // namespace

CViewRenCmd* renGetRootView() { return _ren_pvrcRoot; }

void CCallbackRenCmd::Execute() {
  if (cbrc_pfnCallback == nullptr) return;
  CSuspendFog sf;
  cbrc_pfnCallback(cbrc_pvData);
}

void renPrepareRender() {
  if (_ren_bInHalf) {
    corLogGuardBreach();
    _ren_ctRefused++;
    return;
  }
  if (_ren_pvrcRoot != nullptr || _ren_bLightingSetUp) {
    // The last frame was never finished: it is released, not executed.
    corLogGuardBreach();
    ReleaseFrame();
  }
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) _prfStartProfile("PrepareScene()");
  renClampSettings();
  ren_colGlare = 0;
  CWorld* pwo = wldGetCurrent();
  CRenderingDomain* prd = pwo != nullptr ? pwo->wo_prdRendering : nullptr;
  if (prd == nullptr) {
    // Nothing to draw from: the frame stays empty and renFinishRender only releases it.
    corLogGuardBreach();
    if (bProfile) _prfStopProfile();
    return;
  }
  if (ren_bFreezeVisibility == 1) {
    for (INDEX i = 0; i < prd->rd_creRenderables.Count(); i++) {
      prd->rd_creRenderables[i]->as_ulFlags &= ~ULONG(ASF_FROZENVISIBLE);
    }
  }
  rslSetupSceneLighting();
  _ren_bLightingSetUp = TRUE;
  if (UsesEditorSettings()) {
    ApplyEditorModes();
  } else {
    if (sha_iRenderingMode < -1 || sha_iRenderingMode > 7) sha_iRenderingMode = -1;
    if (lmp_iRenderingMode < -1 || lmp_iRenderingMode > 2) lmp_iRenderingMode = -1;
  }
  _tex_bSubstituteTextures =
      gfx_ubAllowTextureUnits != 255 || lmp_iRenderingMode != -1 || sha_iRenderingMode != -1;

  const CFrameHalf fh;
  // The root has no parent: nothing collects yet.
  ren_pvrcCollecting = nullptr;
  _ren_pvrcRoot = new CViewRenCmd;
  _ren_pvrcRoot->Prepare(_gfx_mCurrentView, _gfx_mCurrentProjection, Box1f{0.0f, 1.0f}, prd->rd_ulSerial);
  if (md_bInEditor && sha_iRenderingMode != 4) _ren_pvrcRoot->vrc_ulClearMask &= ~ULONG(GFX_COLOR_BUFFER);
  _ren_pvrcRoot->Collect();
  _ren_pvrcRoot->ActivateCollection();
  if (ren_rs.rs_bAllowCallbacks) {
    if (_ren_pfnPreRender != nullptr) AddCallback(_ren_pfnPreRender, _ren_pvPreRenderData, RCK_PRERENDER);
    if (_ren_pfnPostRender != nullptr) AddCallback(_ren_pfnPostRender, _ren_pvPostRenderData, RCK_POSTRENDER);
  }
  AddCallback(&renRenderDebugViews, nullptr, RCK_DEBUG);
  if (bProfile) _prfStopProfile();
}

void renFinishRender() {
  if (_ren_ctRefused > 0) {
    // The finish of a frame refused inside a running half.
    _ren_ctRefused--;
    return;
  }
  if (_ren_bInHalf) {
    corLogGuardBreach();
    return;
  }
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) _prfStartProfile("RenderScene()");
  CViewRenCmd* pvrcRoot = _ren_pvrcRoot;
  if (pvrcRoot != nullptr) {
    gfxSubPixelHDR(TRUE);
    {
      const CFrameHalf fh;
      pvrcRoot->DeactivateCollection();
      pvrcRoot->Execute();
    }
    if (ren_bFreezeVisibility == 1) {
      ren_bFreezeVisibility = 2;
      ren_mFrozenView = pvrcRoot->vrc_mView;
      ren_mFrozenProjection = pvrcRoot->vrc_mProjection;
      conInfoF("Visibility is now frozen!\n");
    }
  }
  ReleaseFrame();
  if (pvrcRoot != nullptr) gfxSubPixelHDR(FALSE);
  if (ren_colGlare & 0xFF000000u) {
    gfxPushCurrentDrawPort();
    gfuOrtho();
    _gfxDisableAlphaTest();
    _gfxDisableDepthBuffer();
    gfuBlendType(GFU_BT_TRANSLUCENT);
    gfuFill(ren_colGlare);
    gfxPopCurrentDrawPort();
  }
  if (bProfile) _prfStopProfile();
}

void renRender() {
  renPrepareRender();
  renFinishRender();
}

void renRenderOneRenderable(CRenderable* pre) {
  ren_preOnlyRenderable = pre;
  renPrepareRender();
  renFinishRender();
  ren_preOnlyRenderable = nullptr;
}

void renSetPreRenderCallback(RenCallbackFunction pfn, void* pvData) {
  _ren_pfnPreRender = pfn;
  _ren_pvPreRenderData = pvData;
}

void renSetPostRenderCallback(RenCallbackFunction pfn, void* pvData) {
  _ren_pfnPostRender = pfn;
  _ren_pvPostRenderData = pvData;
}

void renBake(CRenderable* pre) {
  if (pre == nullptr) {
    corLogGuardBreach();
    return;
  }
  CRenderable* preOld = renGetCurrentRenderable();
  renSetCurrentRenderable(pre);
  pre->Bake();
  renSetCurrentRenderable(preOld);
}

}  // namespace DrovaneEngine
