// The start-up calls into materials and textures, as start-up sees them until that code is
// built; then the prototypes move into startup/EngineDeclarations.h.
#pragma once

namespace DrovaneEngine {

// Creates and registers the resource file type of TGA pictures.
void texRegisterTGAFileType();
// Creates the default material attributes.
void _mtrInitializeMaterials();

}  // namespace DrovaneEngine
