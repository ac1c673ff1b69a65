// The one global shading state through which every surface is drawn: the caller describes the
// draw (vertex channels, primitives, fog, constant colour, fade, bones), pushes the modifier
// lists that apply and runs a shader with an argument block, or a material pass by pass. The
// shader's execute function reads the state back through the queries here, binds what it needs
// through the back-end and draws with shaRender. Rendering thread only; nothing is locked and
// nothing is re-entrant.
#pragma once

#include <cstdint>

#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"

namespace DrovaneEngine {

class CShaderPreset;

// The vertex channels of the shading state.
enum ShaChannel : SLONG {
  SHA_CHANNEL_NONE = -1,
  SHA_CHANNEL_MIN = 0,
  SHA_POSITION = 0,  // setting it also sets the vertex count
  SHA_NORMAL = 1,
  SHA_TANGENT = 2,
  SHA_WEIGHTS = 3,
  SHA_INDICES = 4,
  SHA_TEXCOORD = 5,
  SHA_TEXCOORD0 = 5,
  SHA_TEXCOORD1 = 6,
  SHA_TEXCOORD2 = 7,
  SHA_TEXCOORD3 = 8,
  SHA_TEXCOORD4 = 9,
  SHA_TEXCOORD5 = 10,
  SHA_TEXCOORD6 = 11,
  SHA_TEXCOORD7 = 12,
  SHA_COLOR = 13,
  SHA_COLOR0 = 13,
  SHA_COLOR1 = 14,
  SHA_COLOR2 = 15,
  SHA_COLOR3 = 16,
  SHA_COLOR4 = 17,
  SHA_COLOR5 = 18,
  SHA_COLOR6 = 19,
  SHA_COLOR7 = 20,
  SHA_INDEX = 21,  // the index buffer of the draw
  SHA_OFFSET = 22,
  SHA_CHANNEL_MAX = 22,
};
constexpr INDEX SHA_CHANNEL_COUNT = 23;

// A channel's byte offset into its buffer; with buffer 0 it is the address of the client
// memory that holds the elements, so it is as wide as a pointer.
typedef std::intptr_t ShaOffset;

// ---- Settings ----
extern INDEX sha_iRenderingMode;   // debug view of materials 0..7; anything else draws normally
extern BOOL sha_bWireOverlay;      // after each material, its geometry again as a grey wireframe
extern INDEX sha_ctMaxPrimitives;  // most primitives one shaRender draws; negative: no limit
// The surface count of the mesh being drawn (set by model rendering); 1 at load.
extern INDEX _sha_ctSurfaces;

// ---- Draw description ----
// Unsets all channels (size 0, usage 0, no name) and zeroes the primitive and vertex counts.
void shaResetChannels();
// Fills one channel record. For SHA_POSITION the vertex count becomes size / stride.
void shaSetChannel(ShaChannel eChannel, INDEX hBuffer, GfxUsageType eUsage, ShaOffset iOffset, INDEX slSize,
                   INDEX slStride, IDENT idName);
void shaSetPrimitive(GfxPrimitive ePrimitive, INDEX ctPrimitives);
// Stores the fog parameters (unless all three are 0) with an end at least start + 0.01; fog is
// then on while the renderer's fog setting is.
void shaEnableFog(COLOR colFog, FLOAT fStart, FLOAT fEnd);
void shaDisableFog();
BOOL shaIsFogEnabled();
// Turns fog off for its scope and back on after it, when it was on.
class CSuspendFog {
 public:
  CSuspendFog();
  ~CSuspendFog();
  CSuspendFog(const CSuspendFog&) = delete;
  CSuspendFog& operator=(const CSuspendFog&) = delete;

 private:
  BOOL sf_bWasEnabled;
};
void shaSetConstantColor(COLOR col);
COLOR shaGetConstantColor();
// Clamped to 0..1.
void shaSetFadeFactor(FLOAT fFade);
FLOAT shaGetFadeFactor();
// Bone matrices for skinning; callers reset with (null, 0, 2) after their draw.
void shaBoneMatrices(const Matrix34f* pmBones, INDEX ctBones, INDEX ctWeightsPerVertex);
// Every following shaExecuteShader runs this shader with these arguments until called with null.
void shaForceShader(CShader* psh, CShaderArgs* psa);
CShader* shaGetForcedShader();
CShaderArgs* shaGetForcedShaderArgs();
// The material being drawn through the forced or default shader instead of its own passes.
CShaderPreset* shaGetOriginalMaterial();

// ---- Queries for execute functions ----
BOOL shaIsChannelSet(ShaChannel eChannel);
// The buffer handle; fills offset, size, usage and stride.
INDEX shaGetChannelBuffer(ShaChannel eChannel, ShaOffset& iOffset, INDEX& slSize, GfxUsageType& eUsage,
                          INDEX& slStride);
// The lowest set channel of that name; SHA_POSITION when there is none.
ShaChannel shaGetChannel(IDENT idName);
// Binds a set channel to a vertex stream (client memory when its buffer is 0).
void shaBindChannel(INDEX iStream, ShaChannel eChannel);
// The weights per vertex while bone matrices are set, else 0.
INDEX shaGetWeightsPerVertex();
// Loads the bone matrices into the vertex constants from that register on, three per bone.
void shaBindBoneMatrices(INDEX iFirstRegister);
INDEX shaGetPixelProgramVersion();
// Sets up back-end fog for the draw; tells the vertex program what to do.
Vector4f shaGetFogFactors();
// Draws the described primitives.
void shaRender();

// ---- Execution ----
// The execute function's result.
INDEX shaExecuteShader(CShader* psh, CShaderArgs* psa);
// Draws every pass of a material; the number of passes drawn.
INDEX shaExecutePreset(CShaderPreset* pmtr);
void shaGetShaderState(CShader* psh, CShaderArgs* psa, CShaderState* pss);
void shaGetPresetState(CShaderPreset* pmtr, CShaderState* pss);

// ---- Modification stack ----
void shaPushModifiers(CShaderModifierList* psml);
void shaPopModifiers();
// Adds a modification to the top level; with a valid source, redirects the source's entry of
// the same kind to the target instead.
void shaModifyValue(IDENT idSource, IDENT idTarget, CShaderArgumentValue* psav);
// Copies the top level's modification of that target and kind into the value.
void shaReadValue(IDENT idTarget, CShaderArgumentValue* psav);

}  // namespace DrovaneEngine
