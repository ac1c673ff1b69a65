// The start-up calls into materials and textures, as start-up sees them until that code is
// built; then the prototypes move into startup/EngineDeclarations.h.
#pragma once

#include <vector>

#include "Core/Ident.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// Creates the default material attributes.
void _mtrInitializeMaterials();

// Called by the display modes of the graphics layer: shaders are started after a start and shut
// down before a stop; reloading recompiles every shader.
void shaStartupShaders();
void shaShutdownShaders();
void shaReloadShaders();

// ---- Shading, as the particles use it (stand-ins that record their arguments) ----
// A shader resource.
class CShader : public CSmartObject {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
};
// A shader's arguments.
class CShaderArgs {};

// One shader with its arguments in a material.
struct CShaderConfig {
  Ptr<CShader> sc_pshShader;
  CShaderArgs* sc_pshaArgs = nullptr;
};

// The reference-counted material: an array of configurations (count and elements), owned.
class CShaderPreset : public CSmartObject {
 public:
  static inline CDataType* md_pdtDataType = nullptr;  // set when materials are declared
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  ~CShaderPreset() override;
  // Made with memNewRC_internal, so freed the same way.
  void DeleteSelf() override;
  // Replaces the configurations with ct default ones.
  void SetConfigCount(INDEX ct);

  INDEX sp_ctConfigs = 0;
  CShaderConfig* sp_ascConfigs = nullptr;
};
// A new material without configurations (memNewRC_internal with its data type).
CShaderPreset* shaNewShaderPreset();

// Vertex channels of the shading state (the values of this stand-in).
enum ShaChannel : SLONG {
  SHA_POSITION = 0,
  SHA_NORMAL = 1,
  SHA_TANGENT = 2,
  SHA_COLOR0 = 3,
  SHA_TEXCOORD0 = 4,
  SHA_TEXCOORD1 = 5,
};

// Clears all vertex channels and the vertex and primitive counts.
void shaResetChannels();
// Fills one channel: buffer handle (0: client memory), element type, the data (or the offset
// into the buffer), size and stride in bytes, name. SHA_POSITION also sets the vertex count
// to size / stride.
void shaSetChannel(ShaChannel eChannel, SLONG hBuffer, GfxUsageType eType, const void* pvData, SLONG slSize,
                   SLONG slStride, IDENT idName);
void shaSetPrimitive(GfxPrimitive ePrimitive, SLONG ctPrimitives);
// Draws the current channels with the material's shader and arguments; the stand-in draws
// nothing and returns 0.
SLONG shaExecutePreset(CShaderPreset* psp);

// What the shading stand-ins were given, for tests.
struct CShaChannelRecord {
  ShaChannel scr_eChannel;
  SLONG scr_hBuffer;
  GfxUsageType scr_eType;
  const void* scr_pvData;
  SLONG scr_slSize;
  SLONG scr_slStride;
  IDENT scr_idName;
};
struct CShaExecuteRecord {
  CShaderPreset* ser_psp;
  CShader* ser_pshShader;  // of the material's first configuration
  CShaderArgs* ser_pshaArgs;
  std::vector<CShaChannelRecord> ser_ascrChannels;  // the channels set then
  GfxPrimitive ser_ePrimitive;
  SLONG ser_ctPrimitives;
  SLONG ser_ctVertices;
};
struct CShadingRecord {
  INDEX sr_ctResets = 0;
  std::vector<CShaChannelRecord> sr_ascrChannels;  // since the last reset
  GfxPrimitive sr_ePrimitive = GfxPrimitive(0);
  SLONG sr_ctPrimitives = 0;
  SLONG sr_ctVertices = 0;
  std::vector<CShaExecuteRecord> sr_aserExecutes;
};
CShadingRecord& shaGetRecord();

}  // namespace DrovaneEngine
