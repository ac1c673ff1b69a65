// The simple shaders of 2D, debug, text and shape drawing (position, colour and texture inputs
// times a constant colour), the constant colour, and the normalization cube map.
#pragma once

#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// The shader last asked for, and the constant colour last set.
extern GfuSimpleShader gfu_eCurrentSimpleShader;
extern COLOR gfu_colCurrentConstant;

// Creates the six program pairs with the display mode, and deletes them at its stop.
void gfuCreateSimpleShaders();
void gfuDeleteSimpleShaders();
// Binds a simple shader (GFU_SHD_POS .. GFU_SHD_POS_TEX_COL; other values bind nothing) with the
// current model-view-projection matrix in vertex constants 1..4 and the texture-coordinate
// scale in 5. A textured shader over a rectangle texture on unit 0 takes its rectangle-texture
// programs when the back-end cannot use such sizes freely.
void gfuUseSimpleShader(GfuSimpleShader eShader);
// Sets pixel constant 0 to the colour (red, green, blue, alpha in 0..1).
void gfuConstantColor(COLOR col);
// A cube map of edge slSize whose texels hold the unit vectors toward them; 0 on failure.
SLONG gfuGenerateNormalizationCubeMap(SLONG slSize);

}  // namespace DrovaneEngine
