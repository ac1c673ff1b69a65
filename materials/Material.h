// Materials: a material ("*.mtr") is a list of drawing passes, each a shader with its argument
// block and the platforms it is for, and a reference to the physical attributes of the surface
// that collision and physics read; the engine keeps default attributes for surfaces that name
// none.
#pragma once

#include <bit>

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CShader;
class CShaderArgs;

// Physical surface properties: buoyancy density, friction, rolling friction and bounce.
class CMaterialAttributes : public CResource {
  MD_DECLARE_CLASS(CMaterialAttributes)
 public:
  // The bounce's initial value to the bit (0.5477220), so files and tests agree exactly.
  static constexpr ULONG MA_DEFAULT_BOUNCE_BITS = 0x3F0C3782u;

  FLOAT ma_fBuoyancyDensity = 1000.0f;  // kg per cubic metre
  FLOAT ma_fFriction = 0.707f;
  FLOAT ma_fRollingFriction = 0.1f;
  FLOAT ma_fBounce = std::bit_cast<FLOAT>(MA_DEFAULT_BOUNCE_BITS);
};

// One drawing pass of a material: a shader, its arguments and the platforms it is for.
// Copies go through the meta-data copy of the declared type, so the copy owns a copy of the
// argument block.
struct CShaderConfig {
  MD_DECLARE_CLASS(CShaderConfig)
 public:
  Ptr<CShader> sc_pshShader;            // null: the default shader
  CShaderArgs* sc_pspParams = nullptr;  // owned; null when the shader has no default block
  EPlatform sc_plaPlatform = PLA_ALL;   // mask of the target platforms of the pass

  CShaderConfig() = default;
  CShaderConfig(const CShaderConfig& sc);
  CShaderConfig& operator=(const CShaderConfig& sc);
  ~CShaderConfig();  // deletes the argument block and releases the shader

  // After the editor changed the shader: the block becomes a fresh copy of the new shader's
  // defaults (none without a shader or without defaults); the old values are lost.
  BOOL mdPostChange(CMetaPointer mpMember);
  void mdCopy(const CShaderConfig& sc, ULONG ulFlags);
};

// A material: its passes in drawing order and the surface's physical attributes.
class CShaderPreset : public CResource {
  MD_DECLARE_CLASS(CShaderPreset)
 public:
  CStaticArray<CShaderConfig> sc_ascShaderConfigs;
  Ptr<CMaterialAttributes> mtr_pmaAttributes;  // null: the default material's
  INDEX mtr_iMaxBoneMatrices = 0;              // 255 after any read or editor change

  // Drops the passes (and the modifiers of the kept passes' blocks) whose platform mask has
  // no bit of the target.
  void Finalize(EPlatform ePlatform, const char* strFileName) override;
  void mdPostRead();
  BOOL mdPostChange(CMetaPointer mpMember);
};

// A new material without passes.
CShaderPreset* shaNewShaderPreset();

// The default resource of "CShaderPreset": one pass with the default shader and, when that
// shader's arguments are the default shader's, a filled lit surface under the default texture
// repeated ten times. Registered while the service runs.
CResource* mtrCreateDefaultMaterial(IDENT idClass);

// Creates attributes with the initial values and makes them the default material (engine
// start-up calls it once).
void _mtrInitializeMaterials();
// The default material with a reference for the caller; null before initialisation.
Ptr<CMaterialAttributes> _mtrGetDefaultMaterial();
// The same without a reference (no atomic count on the hot path); valid until the default
// material is replaced.
CMaterialAttributes* _mtrPeekDefaultMaterial();
// Replaces the default material (null is allowed).
void _mtrSetDefaultMaterial(const Ptr<CMaterialAttributes>& pma);

// Makes materials browsable and gives "CShaderPreset" its default resource while it runs
// (group "Application", level 11).
extern CService _svc_MaterialAttributes;

}  // namespace DrovaneEngine
