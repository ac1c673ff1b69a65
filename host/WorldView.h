// The view of the host's --world frames: the world of the current simulation drawn by the
// renderer from the entity named "Camera", or from 10 m out on +z toward the origin.
#pragma once

#include "Core/Math.h"
#include "graphics/Graphics.h"

namespace DrovaneEngine {
class CWorld;
}  // namespace DrovaneEngine

namespace drovane_host {

// The camera's placement in the current simulation's world: the entity named "Camera" in the
// world's file (the placement its script set, else the file's); otherwise 10 m out on +z,
// looking along -z toward the origin.
DrovaneEngine::QuatVect wvCameraPlacement(DrovaneEngine::CWorld* pwo);
// Renders the current world over the draw port with a 90 degree horizontal view from the
// camera (near 0.05 m, far 1000 m); nothing without a current world.
void wvRenderWorld(DrovaneEngine::CDrawPort* pdp);
// Lets go of the world file whose names the camera was found by (when the play ends).
void wvForgetNames();

}  // namespace drovane_host
