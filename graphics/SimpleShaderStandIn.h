// Stand-ins for selecting a simple shader and setting the constant colour, which the drawing
// kit calls before every draw. They only remember what was asked (for tests and for the kit's
// own "leave the constant colour as it is" cases) until the simple shaders are built; then
// their bodies call gfuUseSimpleShader and gfuConstantColor.
#pragma once

#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

void gfuUseSimpleShaderStandIn(GfuSimpleShader eShader);
void gfuConstantColorStandIn(COLOR col);

extern SLONG _gfu_iStandInSimpleShader;       // the last shader asked for; -1 before any
extern COLOR _gfu_colStandInConstant;         // the last constant colour set
extern INDEX _gfu_ctStandInShaderSelections;  // shader selections since the last reset

}  // namespace DrovaneEngine
