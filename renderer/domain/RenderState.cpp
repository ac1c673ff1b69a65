/*
 * Holds the renderer's shared state as plain globals and ties three jobs to them: resetting,
 * clamping and declaring to the metadata system. The settings can be changed from outside between
 * frames, so renClampSettings has to run before the culling values derived from them are read.
 * View collection in the command tree writes the current view and viewer position here and reads
 * the avatar and the single-renderable override. A setting's default appears in its initializer
 * and in the reset function, and for clamped floats also in the clamp call, so these must change
 * together.
 */
#include "renderer/domain/RenderState.h"

#include <cmath>

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "renderer/RendererDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

BOOL ren_bFrustumCulling = 1;
BOOL ren_bOcclusionCulling = 1;
BOOL ren_bEffectOcclusion = 0;
BOOL ren_bVisibilityGroups = 1;
BOOL ren_bShowOccludees = 0;
BOOL ren_bFreezeVisibility = 0;
BOOL ren_bInverseDepthSort = 0;
BOOL ren_bOpaqueOnly = 0;
INDEX ren_ctOcclusionPassThreshold = 8;
FLOAT ren_fOcclusionSizeTreshold = 0.25f;
BOOL ren_bNoPuppets = 0;
FLOAT ren_fLODBias = 1.0f;
FLOAT ren_fCullBiasSizeTreshold = 10.0f;
FLOAT ren_fNearClipPlaneDistance = 0.1f;
INDEX ren_iDynamicShadowQuality = 3;
FLOAT ren_fDynamicShadowSlanting = 0.75f;
FLOAT ren_fDynamicShadowCullSize = 0.02f;
FLOAT ren_fDynamicShadowFadeSize = 0.1f;
INDEX ren_pixDynamicShadowSize = 256;

// Start values that hold until renClampSettings first runs. With the default settings it then
// yields 10 * 10 * 10 = 1000 here and 1 for both bias values.
FLOAT _ren_fCullTresholdVol = 3e38f;
FLOAT _ren_fCullBias = 1.0f;
FLOAT _ren_f1oCullBias = 1.0f;
// Not derived from a setting: renClampSettings leaves it alone, so a forced value stays from frame
// to frame until it is set again or the state is reset.
FLOAT _ren_fForcedDistance = -3e38f;

CRenderingSettings ren_rs;

// The pile keeps only its first block between frames, so that block holds a busy frame's
// commands (about 170 bytes each: some 3,000 of them) and a steady frame allocates nothing.
CPileAllocator ren_paFrame(512 * 1024);

// CViewRenCmd::ActivateCollection writes this and ren_vViewer as a pair. After a nested view has
// been collected, the parent is activated again, which puts its own values back.
Matrix34f ren_mView = Matrix34f::Identity();
Vector3f ren_vViewer{0.0f, 0.0f, 0.0f};
Matrix34f ren_mFrozenView = Matrix34f::Identity();
Matrix44f ren_mFrozenProjection = Matrix44f::Identity();
COLOR ren_colGlare = 0;
// CViewRenCmd::Collect adds this one directly, so the avatar and invisibility checks made for root
// renderables do not apply to it.
CRenderable* ren_preOnlyRenderable = nullptr;
// The variable's own address serves as a start value that is not null and cannot equal the address
// of another live object.
void* ren_pvHitPrimitive = &ren_pvHitPrimitive;

namespace {

// Both pointers are borrowed: nothing here deletes what they point to, and a reset only forgets
// them.
CEntity* _ren_penAvatar = nullptr;
CRenderable* _ren_preCurrent = nullptr;

// Puts every global above back to its initial value. A global added to this file needs a line here
// too, or its old value survives a reset.
void ResetRenderState() {
  ren_bFrustumCulling = 1;
  ren_bOcclusionCulling = 1;
  ren_bEffectOcclusion = 0;
  ren_bVisibilityGroups = 1;
  ren_bShowOccludees = 0;
  ren_bFreezeVisibility = 0;
  ren_bInverseDepthSort = 0;
  ren_bOpaqueOnly = 0;
  ren_ctOcclusionPassThreshold = 8;
  ren_fOcclusionSizeTreshold = 0.25f;
  ren_bNoPuppets = 0;
  ren_fLODBias = 1.0f;
  ren_fCullBiasSizeTreshold = 10.0f;
  ren_fNearClipPlaneDistance = 0.1f;
  ren_iDynamicShadowQuality = 3;
  ren_fDynamicShadowSlanting = 0.75f;
  ren_fDynamicShadowCullSize = 0.02f;
  ren_fDynamicShadowFadeSize = 0.1f;
  ren_pixDynamicShadowSize = 256;
  _ren_fCullTresholdVol = 3e38f;
  _ren_fCullBias = 1.0f;
  _ren_f1oCullBias = 1.0f;
  _ren_fForcedDistance = -3e38f;
  ren_rs = CRenderingSettings();
  // Commands live in this pile's memory, so no pointer to a render command may be used after this.
  ren_paFrame.FreeAll();
  ren_mView = Matrix34f::Identity();
  ren_vViewer = Vector3f{0.0f, 0.0f, 0.0f};
  ren_mFrozenView = Matrix34f::Identity();
  ren_mFrozenProjection = Matrix44f::Identity();
  ren_colGlare = 0;
  ren_preOnlyRenderable = nullptr;
  ren_pvHitPrimitive = &ren_pvHitPrimitive;
  _ren_penAvatar = nullptr;
  _ren_preCurrent = nullptr;
}
// Defined after the globals, so within this file it is constructed after them and destroyed before
// them.
CResetHook _rhRenderState(&ResetRenderState);

// Below the low bound becomes the low bound, at or above the high bound the high bound; a
// value that is not a number (typed on the console or read from a damaged settings file) goes
// back to the default, as no comparison would move it.
void ClampFloat(FLOAT& f, FLOAT fLow, FLOAT fHigh, FLOAT fDefault) {
  if (std::isnan(f)) {
    f = fDefault;
  } else if (f < fLow) {
    f = fLow;
  } else if (f >= fHigh) {
    // Positive infinity ends up here as well, which keeps the values computed from the settings
    // finite.
    f = fHigh;
  }
}

// Both bounds are inclusive: with bounds 0 and 3, a value of 7 becomes 3 and -1 becomes 0.
void ClampIndex(INDEX& i, INDEX iLow, INDEX iHigh) {
  if (i < iLow) {
    i = iLow;
  } else if (i >= iHigh) {
    i = iHigh;
  }
}

}  // namespace

void renClampSettings() {
  // The arguments are low bound, high bound and the default used for a value that is not a number.
  ClampFloat(ren_fOcclusionSizeTreshold, 0.1f, 1.0f, 0.25f);
  ClampFloat(ren_fLODBias, 0.0f, 4.0f, 1.0f);
  ClampFloat(ren_fCullBiasSizeTreshold, 1.0f, 1000.0f, 10.0f);
  ClampIndex(ren_iDynamicShadowQuality, 0, 3);
  ClampFloat(ren_fDynamicShadowSlanting, 0.01f, 1.0f, 0.75f);
  ClampFloat(ren_fDynamicShadowCullSize, 0.01f, 0.1f, 0.02f);
  ClampFloat(ren_fDynamicShadowFadeSize, 0.01f, 0.1f, 0.1f);
  ClampIndex(ren_pixDynamicShadowSize, 64, 1024);
  // Rounds the size up to a power of two: 300 steps through 64, 128 and 256 to 512, while 256
  // stays as it is. The clamp to 1024 must come first, since it bounds the loop and keeps the
  // doubling from overflowing.
  INDEX pix = 64;
  while (pix < ren_pixDynamicShadowSize) pix *= 2;
  ren_pixDynamicShadowSize = pix;

  // Computed only after the clamps, which guarantee a bias of at least 0 for the square root. A
  // bias of 4 gives 2 and the inverse 0.5.
  _ren_fCullTresholdVol = ren_fCullBiasSizeTreshold * ren_fCullBiasSizeTreshold * ren_fCullBiasSizeTreshold;
  _ren_fCullBias = std::sqrt(ren_fLODBias);
  // A bias of 0 would divide by zero, so a large finite number takes the place of the inverse.
  _ren_f1oCullBias = ren_fLODBias == 0.0f ? 1e9f : 1.0f / _ren_fCullBias;
}

void renSetAvatar(CEntity* pen) { _ren_penAvatar = pen; }
CEntity* renGetAvatar() { return _ren_penAvatar; }
CRenderable* renGetCurrentRenderable() { return _ren_preCurrent; }
// Does not hand back the previous value, so a caller must read renGetCurrentRenderable first to be
// able to restore it.
void renSetCurrentRenderable(CRenderable* pre) { _ren_preCurrent = pre; }

void mdDeclareRenderingSettings() {
  // Makes a repeated call harmless: once the class is declared, the enums and the setting are not
  // declared again.
  if (mdIsDeclared(CRenderingSettings::md_pdtDataType)) return;
  MD_ENUM("RenderingSettingsFlags", MD_FLAGSET,
          {{SLONG(RSF_RENDERING), "RSF_RENDERING", "&Rendering"},
           {SLONG(RSF_COLLISIONPRIM), "RSF_COLLISIONPRIM", "&Collision primitives"},
           {SLONG(RSF_COLLISIONMESH), "RSF_COLLISIONMESH", "Co&llision meshes"},
           {SLONG(RSF_VISIBILITY), "RSF_VISIBILITY", "&Visibility Groups"},
           {SLONG(RSF_JOINTS), "RSF_JOINTS", "&Joints"},
           {SLONG(RSF_BODIES), "RSF_BODIES", "Bodies"},
           {SLONG(RSF_COLLISIONGRID), "RSF_COLLISIONGRID", "Collision Gri&d"},
           {SLONG(RSF_LIGHTGRID), "RSF_LIGHTGRID", "L&ight Grid"},
           {SLONG(RSF_CONTACTS), "RSF_CONTACTS", "Cont&acts"},
           {SLONG(RSF_VELOCITIES), "RSF_VELOCITIES", "Vel&ocities"},
           {SLONG(RSF_EDITORMODELS), "RSF_EDITORMODELS", "&Editor models"},
           {SLONG(RSF_BACKGROUND), "RSF_BACKGROUND", "&Background"},
           {SLONG(RSF_HAZE), "RSF_HAZE", "&Haze"},
           {SLONG(RSF_FLARES), "RSF_FLARES", "&Flares"},
           {SLONG(RSF_MIRRORS), "RSF_MIRRORS", "&Mirrors N/A"},
           {SLONG(RSF_POSTPROCESSING), "RSF_POSTPROCESSING", "&Postprocessing"},
           {SLONG(RSF_TARGETS), "RSF_TARGETS", "Tar&gets"},
           {SLONG(RSF_ENTITYNAMES), "RSF_ENTITYNAMES", "Entity &names N/A"},
           {SLONG(RSF_OPAQUEONLY), "RSF_OPAQUEONLY", "&Only opaque"},
           {SLONG(RSF_SKELETON), "RSF_SKELETON", "&Skeletons"},
           {SLONG(RSF_WIREFRAME), "RSF_WIREFRAME", "&Wireframe"},
           {SLONG(RSF_NAVIGATION), "RSF_NAVIGATION", "Naviga&tion"},
           {SLONG(RSF_NETWORK), "RSF_NETWORK", "Networ&k"}});
  MD_ENUM("RenderingSettingsModes", MD_PLAIN,
          {{SLONG(RSM_NORMAL), "RSM_NORMAL", "No&rmal"},
           {SLONG(RSM_FLAT), "RSM_FLAT", "&Flat"},
           {SLONG(RSM_SHADED), "RSM_SHADED", "S&haded"},
           {SLONG(RSM_WIREFRAME), "RSM_WIREFRAME", "&Wireframe"},
           {SLONG(RSM_OVERDRAW), "RSM_OVERDRAW", "&Overdraw"},
           {SLONG(RSM_SURFSIZE), "RSM_SURFSIZE", "S&urfaceSize"},
           {SLONG(RSM_SHADERSRF), "RSM_SHADERSRF", "ShadersPer&Surface"},
           {SLONG(RSM_SHADERMDL), "RSM_SHADERMDL", "ShadersPer&Model"},
           {SLONG(RSM_FULLBRIGHT), "RSM_FULLBRIGHT", "Full&Bright"},
           {SLONG(RSM_LIGHTMAPS), "RSM_LIGHTMAPS", "&LightMaps"},
           {SLONG(RSM_LMAPSIZE), "RSM_LMAPSIZE", "LightMapSi&ze"},
           {SLONG(RSM_NONE), "RSM_NONE", "&None"}});
  MD_BEGIN_CLASS(CRenderingSettings, "CRenderingSettings", 1, "", 0);
  // The type is given as text, so it must match the name passed to MD_ENUM above exactly.
  MD_MEMBER(rs_ulFlags, "RenderingSettingsFlags", "Flags", "1", 0);
  MD_MEMBER(rs_rsmModes, "RenderingSettingsModes", "Modes", "3", 0);
  MD_MEMBER(rs_bAllowCallbacks, "BOOL", "Use callbacks", "2", 0);
  MD_END_CLASS();
  MD_SETTING(ren_rs, "CRenderingSettings", DIF_CONSOLE, "Rendering settings");
}

void mdDeclareRenderingVariables() {
  // The first setting stands for the whole list: if it is already known, none are declared.
  // Renaming or removing it means changing this check as well.
  if (mdFindDataByName("ren_bFrustumCulling") != nullptr) return;
  constexpr ULONG C = DIF_CONSOLE;
  // Settings declared with CP carry the persistent flag besides the console flag; those with C,
  // mostly debugging switches, have the console flag alone.
  constexpr ULONG CP = DIF_CONSOLE | DIF_PERSISTENT;
  MD_SETTING(ren_bFrustumCulling, "BOOL", C, "");
  MD_SETTING(ren_bOcclusionCulling, "BOOL", CP, "");
  MD_SETTING(ren_bEffectOcclusion, "BOOL", CP, "");
  MD_SETTING(ren_bVisibilityGroups, "BOOL", CP, "");
  MD_SETTING(ren_bShowOccludees, "BOOL", C, "");
  MD_SETTING(ren_bFreezeVisibility, "BOOL", C, "");
  MD_SETTING(ren_bInverseDepthSort, "BOOL", C, "");
  MD_SETTING(ren_bOpaqueOnly, "BOOL", C, "");
  MD_SETTING(ren_ctOcclusionPassThreshold, "INDEX", CP, "");
  MD_SETTING(ren_fOcclusionSizeTreshold, "FLOAT", CP, "");
  MD_SETTING(ren_bNoPuppets, "BOOL", C, "");
  MD_SETTING(ren_fLODBias, "FLOAT", CP, "");
  MD_SETTING(ren_fCullBiasSizeTreshold, "FLOAT", C, "");
  MD_SETTING(ren_fNearClipPlaneDistance, "FLOAT", CP, "");
  MD_SETTING(ren_iDynamicShadowQuality, "INDEX", CP, "");
  MD_SETTING(ren_fDynamicShadowSlanting, "FLOAT", CP, "");
  MD_SETTING(ren_fDynamicShadowCullSize, "FLOAT", CP, "");
  MD_SETTING(ren_fDynamicShadowFadeSize, "FLOAT", CP, "");
  MD_SETTING(ren_pixDynamicShadowSize, "INDEX", CP, "");
}

}  // namespace DrovaneEngine
