// The default shader: up to four passes (back faces filled and as lines, front faces filled and
// as lines), each in one colour, optionally textured, vertex-coloured, lit with harmonics and
// skinned on the GPU with one bone per vertex; its GPU-program texts; and the generator that
// adds GPU skinning to a vertex program text.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The program texts, in the engine's GPU-program format. Vertex constants: c0 defined in the
// text, c1..c4 the model-view-projection, c5 the pass colour, c6 the vertex-colour switch, c7
// the texture-coordinate scale and offset, c8..c16 the harmonics (lit), c17 on the bones
// (skinned); streams: v0 position, v1 normal, v2 colour, v3 texture coordinates, v4 indices.
extern const char* const sha_strDefaultUnlitVertexProgram;
extern const char* const sha_strDefaultLitVertexProgram;
extern const char* const sha_strDefaultPixelProgram;

// What shaMakeSkinningProgram needs to know of a program: the first bone register, then the
// input registers of bone indices, weights, position, normal and tangent (negative: none).
enum ShaSkinningRegister : INDEX {
  SSR_FIRSTBONE = 0,
  SSR_INDICES = 1,
  SSR_WEIGHTS = 2,
  SSR_POSITION = 3,
  SSR_NORMAL = 4,
  SSR_TANGENT = 5,
  SSR_COUNT = 6,
};

// The registers the default shader's programs use: bones from c17, indices v4, no weights,
// position v0, normal v1, no tangent.
extern const INDEX sha_aiDefaultSkinningRegisters[SSR_COUNT];

// The vertex program text with a skinning prologue for ctWeights bones per vertex inserted after
// its constant definitions: position, normal and tangent are skinned into free temporaries
// (from r5 on) and every later use of those inputs reads the skinned temporary. Fewer than 1
// weight returns the text unchanged; more than 4 weights, too few free temporaries or too few
// constant registers for a bone and the skinning constant return "".
CString shaMakeSkinningProgram(const char* strProgram, INDEX ctWeights, const INDEX* aiRegisters);

}  // namespace DrovaneEngine
