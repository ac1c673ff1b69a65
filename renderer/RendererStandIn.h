// The height field that the bakers' height passes draw into the depth buffer, until they draw a
// world of their own.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "renderer/lighting/DepthRendering.h"

namespace DrovaneEngine {

// ---- Depth rendering of a height field ----
// Until the bakers' height passes draw a world of their own, a height field given here is drawn
// as a mesh by every renRenderDepth, after the world: its texel centres (and the buffer's edges,
// at the nearest texel) span the whole draw port, row 0 at its top, with the given depths (0
// near, 1 far), interpolated linearly across its triangles. Copied; null clears it.
void renSetDepthHeightField(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight);
void renRenderHeightFieldDepth();

}  // namespace DrovaneEngine
