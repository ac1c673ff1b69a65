// The start-up calls into materials and textures, as start-up sees them until that code is
// built; then the prototypes move into startup/EngineDeclarations.h.
#pragma once

#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"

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

// Texture filtering upkeep: normalises tex_iFiltering to three decimal digits (hundreds:
// magnification 0..2, 0 following the minification; tens: minification 1..2; units: mipmaps
// 0..2, each 1 nearest and 2 bilinear or linear), makes the matching filter current, clamps
// tex_iAnisotropy to 1..min(255, gfx_iMaxTextureAnisotropy) and tex_fLODBias to
// +/-gfx_fMaxTextureLODBias, and returns the filter's GfxTexFilter value minus 200 (0..11).
SLONG _texUpdateFiltering();
// The texture filter that _texUpdateFiltering made current.
GfxTexFilter texGetCurrentFilter();
// Bytes of a texture: all mip levels with mipmaps, else the top image; times 6 for a cube map.
SLONG texCalcSize(SLONG slWidth, SLONG slHeight, SLONG slDepth, BOOL bMipmaps, BOOL bCubeMap,
                  GfxColorFormat eFormat);

}  // namespace DrovaneEngine
