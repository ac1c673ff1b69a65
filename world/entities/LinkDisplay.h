// The drawing of the entity link display as the world sees it: a hook record that the graphics
// layer fills.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The link display draws an arrow from every targeter to its target, over everything else.
// The drawing belongs to the graphics layer above the world, which fills this record from a
// static object of its own while the engine library is loaded; while it is empty the display
// draws nothing.
struct CLinkDisplayHooks {
  // Sets the state the arrows draw with (depth range 0..0, depth write and test on, no blending
  // or alpha test, the identity model matrix) and keeps the depth range it replaced.
  void (*ldh_pfnBegin)(FLOAT afSavedDepthRange[2]) = nullptr;
  // One arrow of the given colour whose head stays the same in pixels.
  void (*ldh_pfnDrawArrow)(const Vector3f& vFrom, const Vector3f& vTo, FLOAT fHeadPixels, FLOAT fHeadFactor,
                           COLOR col) = nullptr;
  // Puts back the depth range Begin kept.
  void (*ldh_pfnEnd)(const FLOAT afSavedDepthRange[2]) = nullptr;
};
extern CLinkDisplayHooks wld_ldhLinkDisplay;

}  // namespace DrovaneEngine
