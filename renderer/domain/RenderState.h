// The renderer's settings (the ren_* values the console, settings files and the command line
// set), the editor's rendering settings ren_rs, the culling values derived from the settings
// once per frame, and the renderer's global state: avatar, current renderable and the rest.
#pragma once

#include "Core/Math.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;
class CRenderable;

// ---- Settings (declared console-visible, some persistent) ----
extern BOOL ren_bFrustumCulling;
extern BOOL ren_bOcclusionCulling;
extern BOOL ren_bEffectOcclusion;
extern BOOL ren_bVisibilityGroups;
extern BOOL ren_bShowOccludees;
extern BOOL ren_bFreezeVisibility;  // 0 normal, 1 freeze at the end of this frame, 2 frozen
extern BOOL ren_bInverseDepthSort;
extern BOOL ren_bOpaqueOnly;
extern INDEX ren_ctOcclusionPassThreshold;
extern FLOAT ren_fOcclusionSizeTreshold;
extern BOOL ren_bNoPuppets;
extern FLOAT ren_fLODBias;
extern FLOAT ren_fCullBiasSizeTreshold;
extern FLOAT ren_fNearClipPlaneDistance;
extern INDEX ren_iDynamicShadowQuality;
extern FLOAT ren_fDynamicShadowSlanting;
extern FLOAT ren_fDynamicShadowCullSize;
extern FLOAT ren_fDynamicShadowFadeSize;
extern INDEX ren_pixDynamicShadowSize;

// ---- Values derived from the settings by renClampSettings ----
extern FLOAT _ren_fCullTresholdVol;  // ren_fCullBiasSizeTreshold cubed
extern FLOAT _ren_fCullBias;         // square root of ren_fLODBias
extern FLOAT _ren_f1oCullBias;       // 1 / _ren_fCullBias, 1e9 for a bias of 0
extern FLOAT _ren_fForcedDistance;   // -3e38: not forced; set by the host only

// Brings every ren_* setting into its bounds (written back) and derives the culling values
// from them. A setting that is not a number goes to its default. The frame driver calls this
// at the start of every frame.
void renClampSettings();

// ---- The editor's rendering settings ----
enum RenderingSettingsFlags : ULONG {
  RSF_RENDERING = 0x1,
  RSF_COLLISIONPRIM = 0x2,
  RSF_COLLISIONMESH = 0x20000,
  RSF_VISIBILITY = 0x4,
  RSF_JOINTS = 0x8,
  RSF_BODIES = 0x40000,
  RSF_COLLISIONGRID = 0x10,
  RSF_LIGHTGRID = 0x20,
  RSF_CONTACTS = 0x40,
  RSF_VELOCITIES = 0x80,
  RSF_EDITORMODELS = 0x100,
  RSF_BACKGROUND = 0x200,
  RSF_HAZE = 0x400,
  RSF_FLARES = 0x800,
  RSF_MIRRORS = 0x1000,
  RSF_POSTPROCESSING = 0x4000,
  RSF_TARGETS = 0x8000,
  RSF_ENTITYNAMES = 0x10000,
  RSF_OPAQUEONLY = 0x2000,
  RSF_SKELETON = 0x100000,
  RSF_WIREFRAME = 0x200000,
  RSF_NAVIGATION = 0x400000,
  RSF_NETWORK = 0x800000,
};

enum RenderingSettingsModes : ULONG {
  RSM_NORMAL = 0,
  RSM_FLAT = 1,
  RSM_SHADED = 2,
  RSM_WIREFRAME = 3,
  RSM_OVERDRAW = 4,
  RSM_SURFSIZE = 5,
  RSM_SHADERSRF = 6,
  RSM_SHADERMDL = 7,
  RSM_FULLBRIGHT = 8,
  RSM_LIGHTMAPS = 9,
  RSM_LMAPSIZE = 10,
  RSM_NONE = 11,
};

constexpr ULONG RSF_DEFAULT =
    RSF_RENDERING | RSF_BACKGROUND | RSF_HAZE | RSF_FLARES | RSF_MIRRORS | RSF_POSTPROCESSING;  // 0x5E01

class CRenderingSettings {
  MD_DECLARE_CLASS(CRenderingSettings)
 public:
  ULONG rs_ulFlags = RSF_DEFAULT;       // RenderingSettingsFlags
  ULONG rs_rsmModes = RSM_NORMAL;       // RenderingSettingsModes
  BOOL rs_bAllowCallbacks = FALSE;      // the host's pre- and post-render callbacks run
};
static_assert(sizeof(CRenderingSettings) == 12);

// Declared as the setting "ren_rs", alias "Rendering settings".
extern CRenderingSettings ren_rs;

// ---- Global state ----
extern CPileAllocator ren_paFrame;          // every render command of a frame; freed at its end
extern Matrix34f ren_mView;                // view of the view being collected or depth-drawn
extern Vector3f ren_vViewer;               // that view's viewer position
extern Matrix34f ren_mFrozenView;          // saved when visibility froze
extern Matrix44f ren_mFrozenProjection;
extern COLOR ren_colGlare;                 // accumulated by lens flares during a frame
extern CRenderable* ren_preOnlyRenderable;  // when set, the only renderable collected
extern void* ren_pvHitPrimitive;           // its own address at load; never written here

void renSetAvatar(CEntity* pen);
CEntity* renGetAvatar();
// The renderable whose drawing, depth drawing or baking is under way; null outside one.
CRenderable* renGetCurrentRenderable();
// Whoever draws one renderable sets it for the call and restores the previous value after.
void renSetCurrentRenderable(CRenderable* pre);

}  // namespace DrovaneEngine
