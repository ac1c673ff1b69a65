// Whether models skin on the GPU, as the graphics report sees it: a hook that models fill.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// Skinning belongs to models, above graphics. Models fill this pointer from a static object of
// their own while the engine library is loaded; it answers whether hardware skinning is on and
// the most bone weights per vertex it uses. While it is null the report says "disabled".
typedef BOOL (*GfxHardwareSkinningFunction)(INDEX& ctMaxWeightsPerVertex);
extern GfxHardwareSkinningFunction gfx_pfnHardwareSkinning;

}  // namespace DrovaneEngine
