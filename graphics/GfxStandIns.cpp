// Stand-ins for the steps of a display mode that later parts of the graphics layer build: the
// slot tables and buffers, the simple shaders, the normalization cube map, occlusion queries,
// geometry uploads, the gamma ramp and its key, the upkeep of occlusion queries and texture
// filtering. Each goes when its real definition lands.
#include "graphics/Graphics.h"

namespace DrovaneEngine {

// No buffer slots yet: every buffer is "none".
SLONG gfxCreateVertexBuffer(SLONG, GfxBufferType, const void*) { return 0; }
SLONG gfxCreateIndexBuffer(SLONG, GfxBufferType, GfxUsageType, const void*) { return 0; }
void gfxDeleteVertexBuffer(SLONG) {}
// No cube map is generated yet.
SLONG gfuGenerateNormalizationCubeMap(SLONG) { return 0; }
void gfuCreateSimpleShaders() {}
void gfuDeleteSimpleShaders() {}
void gfxStartupOcclusionQueries() {}
void gfxShutdownOcclusionQueries() {}
void gfxStartupGeometry() {}
void gfxShutdownGeometry() {}
void _gfxFreeSlotTables() {}
void _gfxResetGammaKey() {}
// No gamma ramp, occlusion queries or texture filtering upkeep yet.
void gfuGammaCorrection(FLOAT, FLOAT, FLOAT, FLOAT, FLOAT, FLOAT, INDEX) {}
void gfxUpdateOcclusionQueries() {}
void _texUpdateFiltering() {}

// The setting that text drawing reads, until the graphics settings declare it.
BOOL gfx_bNoAlphaBlending = FALSE;

}  // namespace DrovaneEngine
