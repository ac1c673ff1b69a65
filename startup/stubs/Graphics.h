// The graphics calls of start-up and the world as they see them: the layer's installation and
// state query over the back-end table of the engine-wide graphics/GfxBackEnd.h, and the drawing
// utilities the world calls.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// Installs a graphics back-end; an error leaves as a CException (graphics/GfxLayer.cpp).
void gfxLoadAPIModule(GfxAPI eAPI);
// Copies one cached state value into pv (graphics/GfxLayer.cpp).
void gfxGetState(GfxStatus eStatus, void* pv);

// A line with a head whose size stays the same in pixels (graphics/Shape.cpp).
void gfuDrawThinArrow3f(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fHeadPixels, FLOAT fHeadFactor,
                        COLOR col);

}  // namespace DrovaneEngine
