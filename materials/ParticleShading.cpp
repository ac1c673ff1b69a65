// The particle batch's material and its draw through the shading state: fills the particles'
// record (graphics/ParticleShading.h) while the engine library is loaded.
#include "graphics/ParticleShading.h"

#include "Core/Ident.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/ShadingState.h"

namespace DrovaneEngine {

namespace {
CShaderPreset* NewParticleMaterial() {
  CShaderPreset* psp = new CShaderPreset;
  psp->sc_ascShaderConfigs.New(1);
  return psp;
}

void DrawParticles(CShaderPreset* psp, CShader* psh, CShaderArgs* pshaArgs, const CParticleBatchArrays& pba) {
  static const IDENT _idTexCoord = strConvertStringToID("ParticleTexCoord");
  static const IDENT _idColorMap = strConvertStringToID("ParticleColorMap");
  const INDEX ctVertices = pba.pba_ctVertices;
  const INDEX ctPos = pba.pba_ctPositionComponents;
  const INDEX ctTex = pba.pba_ctTexCoordComponents;
  shaResetChannels();
  // Buffer 0: the channels' offsets are the addresses of the batch's arrays.
  shaSetChannel(SHA_POSITION, 0, ctPos == 4 ? GFX_FLOAT4 : GFX_FLOAT3, ShaOffset(pba.pba_pfPositions),
                ctPos * 4 * ctVertices, ctPos * 4, IDENT{});
  shaSetChannel(SHA_TEXCOORD0, 0, ctTex == 4 ? GFX_FLOAT4 : GFX_FLOAT2, ShaOffset(pba.pba_pfTexCoords),
                ctTex * 4 * ctVertices, ctTex * 4, _idTexCoord);
  shaSetChannel(SHA_COLOR0, 0, GFX_UBYTE4N, ShaOffset(pba.pba_pcolColors), 4 * ctVertices, 4, _idColorMap);
  shaSetPrimitive(GFX_QUADS, ctVertices / 4);
  if (psp != nullptr && psp->sc_ascShaderConfigs.Count() > 0) {
    psp->sc_ascShaderConfigs[0].sc_pshShader = psh;
    psp->sc_ascShaderConfigs[0].sc_pspParams = pshaArgs;
    shaExecutePreset(psp);
    // The configuration owns its block; the caller's block is only lent for this draw.
    psp->sc_ascShaderConfigs[0].sc_pspParams = nullptr;
  }
}

struct CParticleShadingFill {
  CParticleShadingFill() {
    prt_pshShading.psh_pfnNewMaterial = &NewParticleMaterial;
    prt_pshShading.psh_pfnDraw = &DrawParticles;
  }
};
const CParticleShadingFill _pshFill;
}  // namespace

}  // namespace DrovaneEngine
