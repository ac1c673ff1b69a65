// The start-up calls into materials, as start-up sees them until that code is built; then the
// prototypes move into startup/EngineDeclarations.h.
#pragma once

#include "Core/Containers.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"

namespace DrovaneEngine {

// Creates the default material attributes.
void _mtrInitializeMaterials();

}  // namespace DrovaneEngine
