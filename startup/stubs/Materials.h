// The start-up calls into materials and textures, as start-up sees them until that code is
// built; then the prototypes move into startup/EngineDeclarations.h.
#pragma once

namespace DrovaneEngine {

// Creates and registers the resource file type of TGA pictures.
void texRegisterTGAFileType();
// Creates the default material attributes.
void _mtrInitializeMaterials();

// Called by the display modes of the graphics layer: textures are uploaded again after a start
// and released before a stop, shaders likewise; reloading recompiles every shader.
void texStartupTextures();
void texShutdownTextures();
void shaStartupShaders();
void shaShutdownShaders();
void shaReloadShaders();

}  // namespace DrovaneEngine
