// The start-up calls into materials and textures, as start-up sees them until that code is
// built; then the prototypes move into startup/EngineDeclarations.h.
#pragma once

#include <vector>

#include "Core/Ident.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"

namespace DrovaneEngine {

// Creates and registers the resource file type of TGA pictures.
void texRegisterTGAFileType();
// Creates the default material attributes.
void _mtrInitializeMaterials();

// Called by the display modes of the graphics layer: textures are uploaded again after a start
// and released before a stop, shaders likewise; reloading recompiles every shader.
void texStartupTextures();
void texShutdownTextures();
void shaStartupShaders();
void shaShutdownShaders();
void shaReloadShaders();

// Texture filtering upkeep: normalises tex_iFiltering to three decimal digits (hundreds:
// magnification 0..2, 0 following the minification; tens: minification 1..2; units: mipmaps
// 0..2, each 1 nearest and 2 bilinear or linear), makes the matching filter current, clamps
// tex_iAnisotropy to 1..min(255, gfx_iMaxTextureAnisotropy) and tex_fLODBias to
// +/-gfx_fMaxTextureLODBias, and returns the filter's GfxTexFilter value minus 200 (0..11).
SLONG _texUpdateFiltering();
// The texture filter that _texUpdateFiltering made current.
GfxTexFilter texGetCurrentFilter();
// Bytes of a texture: all mip levels with mipmaps, else the top image; times 6 for a cube map.
SLONG texCalcSize(SLONG slWidth, SLONG slHeight, SLONG slDepth, BOOL bMipmaps, BOOL bCubeMap,
                  GfxColorFormat eFormat);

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
