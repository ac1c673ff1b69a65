// Stand-ins for the steps of a display mode that later parts of the graphics layer build: the
// gamma ramp and its key, and the upkeep of texture filtering. Each goes when its real
// definition lands.
#include "graphics/Graphics.h"

namespace DrovaneEngine {

void _gfxResetGammaKey() {}
// No gamma ramp or texture filtering upkeep yet.
void gfuGammaCorrection(FLOAT, FLOAT, FLOAT, FLOAT, FLOAT, FLOAT, INDEX) {}
void _texUpdateFiltering() {}

// The setting that text drawing reads, until the graphics settings declare it.
BOOL gfx_bNoAlphaBlending = FALSE;

}  // namespace DrovaneEngine
