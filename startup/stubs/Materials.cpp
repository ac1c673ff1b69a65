// Do-nothing stand-ins for the start-up calls into materials, shaders and textures, until that code exists.
#include "startup/stubs/Materials.h"

#include <new>

#include "Core/Memory.h"
#include "Core/Reset.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareDefaultShaderService() {}
void mdDeclareShaderReload() {}
void mdDeclareShader() {}
void mdDeclareTextureBakerLightMap() {}
void mdDeclareColorTexture() {}
void mdDeclareTextureModifier() {}

// There are no shaders to upload, release or reload yet.
void shaStartupShaders() {}
void shaShutdownShaders() {}
void shaReloadShaders() {}

// ---- Shading stand-ins ----

CShaderPreset::~CShaderPreset() { delete[] sp_ascConfigs; }

void CShaderPreset::DeleteSelf() {
  CDataType* pdt = mdGetDataType();
  memPreDeleteRC_internal(this, pdt);
  this->~CShaderPreset();
  memDelete_internal(this);
  memPostDeleteRC_internal(pdt);
}

void CShaderPreset::SetConfigCount(INDEX ct) {
  delete[] sp_ascConfigs;
  sp_ascConfigs = ct > 0 ? new CShaderConfig[size_t(ct)] : nullptr;
  sp_ctConfigs = ct > 0 ? ct : 0;
}

CShaderPreset* shaNewShaderPreset() {
  void* pv = memNewRC_internal(SLONG(sizeof(CShaderPreset)), CShaderPreset::md_pdtDataType);
  return new (pv) CShaderPreset();
}

namespace {
CShadingRecord _srShading;
void ResetShadingRecord() { _srShading = CShadingRecord(); }
CResetHook _rhShadingRecord(&ResetShadingRecord);
}  // namespace

CShadingRecord& shaGetRecord() { return _srShading; }

void shaResetChannels() {
  _srShading.sr_ctResets++;
  _srShading.sr_ascrChannels.clear();
  _srShading.sr_ctVertices = 0;
  _srShading.sr_ctPrimitives = 0;
}

void shaSetChannel(ShaChannel eChannel, SLONG hBuffer, GfxUsageType eType, const void* pvData, SLONG slSize,
                   SLONG slStride, IDENT idName) {
  _srShading.sr_ascrChannels.push_back({eChannel, hBuffer, eType, pvData, slSize, slStride, idName});
  if (eChannel == SHA_POSITION) {
    _srShading.sr_ctVertices = slStride > 0 ? slSize / slStride : 0;
  }
}

void shaSetPrimitive(GfxPrimitive ePrimitive, SLONG ctPrimitives) {
  _srShading.sr_ePrimitive = ePrimitive;
  _srShading.sr_ctPrimitives = ctPrimitives;
}

SLONG shaExecutePreset(CShaderPreset* psp) {
  CShaExecuteRecord ser;
  ser.ser_psp = psp;
  ser.ser_pshShader =
      psp != nullptr && psp->sp_ctConfigs > 0 ? psp->sp_ascConfigs[0].sc_pshShader.Get() : nullptr;
  ser.ser_pshaArgs = psp != nullptr && psp->sp_ctConfigs > 0 ? psp->sp_ascConfigs[0].sc_pshaArgs : nullptr;
  ser.ser_ascrChannels = _srShading.sr_ascrChannels;
  ser.ser_ePrimitive = _srShading.sr_ePrimitive;
  ser.ser_ctPrimitives = _srShading.sr_ctPrimitives;
  ser.ser_ctVertices = _srShading.sr_ctVertices;
  _srShading.sr_aserExecutes.push_back(std::move(ser));
  return 0;
}

}  // namespace DrovaneEngine
