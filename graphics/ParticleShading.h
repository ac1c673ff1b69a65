// The particle batch's material and its draw through the shading state, as particles see them: a
// hook record that materials fills.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

class CShader;
class CShaderArgs;
class CShaderPreset;

// The batch's parallel arrays, as the draw hands them to the shading state as vertex channels.
struct CParticleBatchArrays {
  const FLOAT* pba_pfPositions = nullptr;  // pba_ctPositionComponents floats a vertex
  INDEX pba_ctPositionComponents = 4;      // 3 or 4
  const FLOAT* pba_pfTexCoords = nullptr;  // pba_ctTexCoordComponents floats a vertex
  INDEX pba_ctTexCoordComponents = 4;      // 2 or 4
  const COLOR* pba_pcolColors = nullptr;   // one a vertex
  INDEX pba_ctVertices = 0;                // four a quad
};

// Shaders sit above graphics, so particles reach them through these pointers, which materials
// fills from a static object while the engine library is loaded (materials/ParticleShading.cpp).
// While an entry is empty the batch has no material and draws nothing.
struct CParticleShadingHooks {
  // A new preset with one shader configuration, for the batch to hold.
  CShaderPreset* (*psh_pfnNewMaterial)() = nullptr;
  // Hands the batch's quads to the shading state as vertex channels and, with a preset that has a
  // configuration, draws them with it set to the shader and its arguments (lent for this draw
  // only); the preset may be null.
  void (*psh_pfnDraw)(CShaderPreset* psp, CShader* psh, CShaderArgs* pshaArgs, const CParticleBatchArrays& pba) =
      nullptr;
};
extern CParticleShadingHooks prt_pshShading;

}  // namespace DrovaneEngine
