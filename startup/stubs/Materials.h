// The start-up calls into materials, as start-up sees them until that code is built; then the
// prototypes move into startup/EngineDeclarations.h.
#pragma once

#include "Core/Containers.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"

namespace DrovaneEngine {

// Creates the default material attributes.
void _mtrInitializeMaterials();

// ---- The material, as the shading state and the particles use it until materials exist ----

// One pass of a material: a shader with its arguments (not owned here).
struct CShaderConfig {
  Ptr<CShader> sc_pshShader;
  CShaderArgs* sc_pspParams = nullptr;
};

// The reference-counted material: its passes in drawing order.
class CShaderPreset : public CResource {
 public:
  static inline CDataType* md_pdtDataType = nullptr;  // set when materials are declared
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // Made with memNewRC_internal, so freed the same way.
  void DeleteSelf() override;

  CStaticArray<CShaderConfig> sc_ascShaderConfigs;
};
// A new material without passes (memNewRC_internal with its data type).
CShaderPreset* shaNewShaderPreset();

}  // namespace DrovaneEngine
