// The engine's side of the texture, GPU-program and buffer slots (the records and the services
// for back-ends are in graphics/GfxBackEnd.h): texture queries, program deletion, and buffers
// that hide whether their data lives in system memory or in the back-end.
#pragma once

#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// ---- Textures ----
// A valid handle names a slot of the table whose API id is not 0.
BOOL gfxIsTexture(SLONG hTexture);
// The slot's values; 0 (all outputs 0) for an invalid handle.
GfxColorFormat gfxGetTextureFormat(SLONG hTexture);
SLONG gfxGetTextureSize(SLONG hTexture);
void gfxGetTextureDimensions(SLONG hTexture, SLONG& slWidth, SLONG& slHeight, SLONG& slDepth);
void gfxGetTextureWrapping(SLONG hTexture, GfxTexWrap& eU, GfxTexWrap& eV, GfxTexWrap& eW);
// TRUE when the width, height or depth is not a power of two (0 is none); FALSE for an invalid
// handle, like the two below.
BOOL gfxIsRectangleTexture(SLONG hTexture);
BOOL gfxIsMipmappedTexture(SLONG hTexture);
BOOL gfxIsCubemapTexture(SLONG hTexture);
// The handle bound to a unit; 0 for a unit outside 0..15.
SLONG gfxGetBoundTexture(SLONG iUnit);
// One unit's state as 32-bit words: GFX_CURRENT_TEXTURE, GFX_TEXTURE_FILTER,
// GFX_TEXTURE_ANISOTROPY, GFX_TEXTURE_LOD_BIAS (a FLOAT), GFX_TEXTURE_WRAP_MODE (three words u,
// v, w), GFX_TEXTURE_BASE_MIPMAP, GFX_TEXTURE_BORDER_COLOR. Other values, and units outside
// 0..15, leave pOut untouched.
void gfxGetTextureState(GfxStatus eStatus, SLONG iUnit, void* pOut);
// Compresses a 32-bit image with its mip levels (built here) through the back-end.
void gfuCompressDXT(ULONG* pulPixels, UBYTE* pubOutput, SLONG slWidth, SLONG slHeight,
                    GfxColorFormat eFormat);

// ---- Programs ----
// Releases a program slot through the back-end (and unbinds it when bound).
void gfxDeleteProgram(SLONG hProgram, BOOL bVertexProgram);
void gfxDeleteVertexProgram(SLONG hProgram);
void gfxDeletePixelProgram(SLONG hProgram);

// ---- Buffers (sizes and offsets in bytes) ----
// A buffer of a kind (GFX_STATIC tries the back-end first and falls back to system memory) with
// a copy of pvData when it is not null; 0 for a size below 1 or when memory runs out.
SLONG gfxCreateVertexBuffer(SLONG slSize, GfxBufferType eKind, const void* pvData);
// A system buffer over the caller's memory: not copied, not owned.
SLONG gfxFormVertexBuffer(SLONG slSize, const void* pvData);
// Index buffers: GFX_UWORD elements make 16-bit indices, any other 32-bit.
SLONG gfxCreateIndexBuffer(SLONG slSize, GfxBufferType eKind, GfxUsageType eElement, const void* pvData);
SLONG gfxFormIndexBuffer(SLONG slSize, GfxUsageType eElement, const void* pvData);
// Writes bytes at an offset (size 0: the whole buffer); a range outside the buffer does nothing.
// A borrowed buffer first gets memory of its own holding the borrowed bytes.
void gfxLoadVertexBuffer(SLONG hBuffer, const void* pvData, SLONG slSize, SLONG slOffset);
// Points a system buffer at other memory (not owned); a size above 0 becomes the buffer size.
void gfxHookVertexBuffer(SLONG hBuffer, void* pvData, SLONG slSize);
// Locks a range (size 0 or less: the whole buffer); null when the range does not fit or a
// nested lock asks for access the first one did not grant.
void* gfxLockVertexBuffer(SLONG hBuffer, GfxAccessType eAccess, SLONG slSize, SLONG slOffset);
void* gfxLockIndexBuffer(SLONG hBuffer, GfxAccessType eAccess, SLONG slSize, SLONG slOffset);
void gfxUnlockVertexBuffer(SLONG hBuffer);
void gfxUnlockIndexBuffer(SLONG hBuffer);
void gfxDeleteVertexBuffer(SLONG hBuffer);
void gfxDeleteIndexBuffer(SLONG hBuffer);
// 0 for an invalid handle.
SLONG gfxGetVertexBufferSize(SLONG hBuffer);
// The stored type, index bits included; 0 for an invalid handle.
GfxBufferType gfxGetVertexBufferType(SLONG hBuffer);

// The external-allocation category that static buffers are counted in.
constexpr ULONG GFX_STATIC_BUFFER_MEMORY = 4096;

// Frees the storage of the three tables and sets their counts to 0, so that every handle of
// the display mode becomes invalid. Called by the display-mode stop.
void _gfxFreeSlotTables();
// Every texture unit back at no texture, the default parameters and no LOD bias. Called by the
// display-mode start, whose back-end has no texture bound yet.
void _gfxResetTextureUnits();

}  // namespace DrovaneEngine
