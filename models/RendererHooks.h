// What model drawing reads of the scene renderer, which lies above models: its rendering flags
// (the skeleton overlay) and the dynamic shadow quality. The renderer fills the record when the
// library loads; while it is empty the answers are the renderer's defaults.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;
class CModelInstance;
class CModelRenderable;

// The scene renderer's settings that model shadows read.
struct CModelShadowSettings {
  INDEX mss_pixShadowSize = 256;    // ren_pixDynamicShadowSize
  FLOAT mss_fCullSize = 0.02f;      // ren_fDynamicShadowCullSize
  FLOAT mss_fFadeSize = 0.1f;       // ren_fDynamicShadowFadeSize
  FLOAT mss_fSlanting = 0.75f;      // ren_fDynamicShadowSlanting
  FLOAT mss_fLODBias = 1.0f;        // ren_fLODBias
};

struct CModelRendererHooks {
  ULONG (*mrh_pfnRenderingFlags)() = nullptr;      // the flag word of ren_rs
  INDEX (*mrh_pfnDynamicShadowQuality)() = nullptr;  // ren_iDynamicShadowQuality
  // The model renderable's instance, stretch and bone placement, for the destruction
  // distributions that are placed against a renderable; empty: no instance.
  CModelInstance* (*mrh_pfnRenderableModelInstance)(CModelRenderable* pmr) = nullptr;
  Vector3f (*mrh_pfnRenderableStretch)(CModelRenderable* pmr) = nullptr;
  Matrix34f (*mrh_pfnRenderableBoneRelativePlacement)(CModelRenderable* pmr, IDENT idBone) = nullptr;
  // The shadow settings (the defaults while empty) and the entity of the renderable being
  // drawn (none while empty), which a shadow's ray skips.
  void (*mrh_pfnShadowSettings)(CModelShadowSettings& mss) = nullptr;
  CEntity* (*mrh_pfnCurrentEntity)() = nullptr;
};
extern CModelRendererHooks mdl_mrhRenderer;

// The flag of the rendering flags that asks models for their skeleton overlay.
constexpr ULONG MDL_RSF_SKELETON = 0x100000;

// The answers through the record: 0x5E01 and 3 while it is empty.
ULONG mdlGetRenderingFlags();
INDEX mdlGetDynamicShadowQuality();

}  // namespace DrovaneEngine
