// The graphics core's start-up call, as start-up sees it until the graphics core is built; then
// the prototype moves into startup/EngineDeclarations.h.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

enum GfxAPI : INDEX {
  GFX_API_NULL = 0,  // the do-nothing back-end, built into the engine
};
// Installs a graphics back-end; an error leaves as a CException.
void gfxLoadAPIModule(GfxAPI eAPI);

}  // namespace DrovaneEngine
