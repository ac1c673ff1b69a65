// The graphics calls of start-up and the world as they see them: the layer's installation and
// state query over the back-end table of the engine-wide graphics/GfxBackEnd.h, and stand-ins for
// the drawing utilities still to come (their prototypes move out when the real ones land).
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// Installs a graphics back-end; an error leaves as a CException (graphics/GfxLayer.cpp).
void gfxLoadAPIModule(GfxAPI eAPI);
// Copies one cached state value into pv (graphics/GfxLayer.cpp).
void gfxGetState(GfxStatus eStatus, void* pv);

// Stand-in: draws nothing and counts the arrows.
void gfuDrawThinArrow3f(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fSize1, FLOAT fSize2, COLOR col);
INDEX gfuGetArrowsDrawn();  // arrows drawn since start-up (stand-in only)

}  // namespace DrovaneEngine
