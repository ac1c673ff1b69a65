// Do-nothing stand-ins for the start-up calls into materials, shaders and textures, until that code exists.
#include "startup/stubs/Materials.h"

#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareDefaultShaderService() {}
void mdDeclareShaderReload() {}
void mdDeclareShader() {}
void mdDeclareArrayBaker() {}
void mdDeclareGradientBaker() {}
void mdDeclareHeightGradientBaker() {}
void mdDeclareTextureBakerLightMap() {}
void mdDeclareTextureBakerMixTextures() {}
void mdDeclareTextureBakerSimpleColor() {}
void mdDeclareTextureBakerSimpleTexture() {}
void mdDeclareTextureBakerTerrainTexture() {}
void mdDeclareTextureBaker() {}
void mdDeclareColorTexture() {}
void mdDeclareTextureModifier() {}
void mdDeclareTextureUploadTask() {}
void mdDeclareMaterials() {}
void mdDeclareTerrainLayer() {}
void mdDeclareTerrainSurface() {}

// Registers and creates nothing yet.
void texRegisterTGAFileType() {}
void _mtrInitializeMaterials() {}

// There are no shaders to upload, release or reload yet (textures: materials/TextureStandIn.cpp).
void shaStartupShaders() {}
void shaShutdownShaders() {}
void shaReloadShaders() {}

}  // namespace DrovaneEngine
