// Do-nothing stand-ins for the start-up calls into materials, until that code exists.
#include "startup/stubs/Materials.h"

#include <new>

#include "Core/Memory.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareTextureBakerLightMap() {}
void mdDeclareColorTexture() {}
void mdDeclareTextureModifier() {}

// ---- The material stand-in ----

void CShaderPreset::DeleteSelf() {
  CDataType* pdt = mdGetDataType();
  memPreDeleteRC_internal(this, pdt);
  this->~CShaderPreset();
  memDelete_internal(this);
  memPostDeleteRC_internal(pdt);
}

CShaderPreset* shaNewShaderPreset() {
  void* pv = memNewRC_internal(SLONG(sizeof(CShaderPreset)), CShaderPreset::md_pdtDataType);
  return new (pv) CShaderPreset();
}

}  // namespace DrovaneEngine
