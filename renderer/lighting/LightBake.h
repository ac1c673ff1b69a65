// Baking a whole world: every renderable of the current world baked once, those of the highest
// bake priority first (models with light maps before what reads them), as a level's bake does.
#pragma once

#include "Core/Containers.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CRenderable;

// The current world's renderables in baking order: highest GetBakePriority first, registration
// order among equals.
void renGetBakeOrder(CDynamicContainer<CRenderable>& creOrder);
// Bakes them all through renBake in that order; the number baked.
INDEX renBakeWorld();

}  // namespace DrovaneEngine
