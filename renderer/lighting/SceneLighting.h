// Scene lighting: while a frame is drawn, the shading layer's fetch-lights function asks the
// current world's light sources near each lighting target to illuminate it.
#pragma once

#include "Core/Containers.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CLightSource;

// The target whose lights are in the shading layer's list; 0 for none.
extern ULONG rsl_idLastTarget;

// Installs rslFetchLights in the shading layer for the frame.
void rslSetupSceneLighting();
// Removes it; the shading layer falls back to its own light.
void rslCleanupSceneLighting();
// Fills the shading layer's light list for the current lighting target: bright lights first,
// dark lights after all of them; the world's fallback lighting when it has no light at all.
void rslFetchLights();

}  // namespace DrovaneEngine
