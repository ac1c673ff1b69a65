// What the shading state's source files share.
#pragma once

#include "materials/ShadingState.h"

namespace DrovaneEngine {

// The material drawn through the forced or default shader instead of its own passes.
extern CShaderPreset* _sha_pspReplacedMaterial;
// The primitive count of the described draw.
INDEX _shaGetPrimitiveCount();
// Frees every level of the modification stack (test resets).
void shaClearModificationStack();

}  // namespace DrovaneEngine
