// The texture and shader calls of display modes, presenting, the settings report and the render
// state, as the graphics layer sees them: one hook record that materials fill.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// Textures and shaders sit above the graphics layer, which reaches their start-up, shut-down,
// reload and filtering only through these pointers. Materials fill them from a static object of
// their own while the engine library is loaded; while an entry is empty the call does nothing
// (the filtering answers 0).
struct CGfxMaterialsHooks {
  void (*gmh_pfnStartTextures)() = nullptr;    // texStartupTextures, after the GFX group's start
  void (*gmh_pfnStopTextures)() = nullptr;     // texShutdownTextures
  void (*gmh_pfnStartShaders)() = nullptr;     // shaStartupShaders, after the geometry
  void (*gmh_pfnStopShaders)() = nullptr;      // shaShutdownShaders, first at a stop
  void (*gmh_pfnReloadShaders)() = nullptr;    // shaReloadShaders
  SLONG (*gmh_pfnUpdateFiltering)() = nullptr;  // _texUpdateFiltering: the filter in use
};
extern CGfxMaterialsHooks gfx_gmhMaterials;

// Calls one entry of gfx_gmhMaterials when it is filled.
inline void gfxCallMaterialsHook(void (*pfn)()) {
  if (pfn != nullptr) pfn();
}

}  // namespace DrovaneEngine
