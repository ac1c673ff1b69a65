// The graphics layer's installation call as start-up sees it: start-up includes no folder above
// it, so it declares the one call and value it makes here; graphics/GfxBackEnd.h holds the whole
// enumeration of the same name and underlying type, and graphics/GfxLayer.cpp the definition.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

enum GfxAPI : SLONG {
  GFX_API_NULL = 0,  // the do-nothing back-end, built into the engine
};
// Installs a graphics back-end; an error leaves as a CException.
void gfxLoadAPIModule(GfxAPI eAPI);

}  // namespace DrovaneEngine
