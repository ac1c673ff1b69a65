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
void mdDeclareArrayBaker() {}
void mdDeclareGradientBaker() {}
void mdDeclareHeightGradientBaker() {}
void mdDeclareTextureBakerLightMap() {}
void mdDeclareTextureBakerMixTextures() {}
void mdDeclareTextureBakerSimpleColor() {}
void mdDeclareTextureBakerSimpleTexture() {}
void mdDeclareTextureBakerTerrainTexture() {}
void mdDeclareTextureBaker() {}
void mdDeclareColorTexture() {}
void mdDeclareTextureModifier() {}
void mdDeclareTextureUploadTask() {}
void mdDeclareMaterials() {}
void mdDeclareTerrainLayer() {}
void mdDeclareTerrainSurface() {}

// Registers and creates nothing yet.
void texRegisterTGAFileType() {}
void _mtrInitializeMaterials() {}

// There are no shaders to upload, release or reload yet (textures: materials/TextureStandIn.cpp).
void shaStartupShaders() {}
void shaShutdownShaders() {}
void shaReloadShaders() {}

// The texture settings of the graphics layer that the filtering upkeep normalises.
extern INDEX tex_iFiltering;
extern INDEX tex_iAnisotropy;
extern FLOAT tex_fLODBias;

namespace {
GfxTexFilter _tex_eCurrentFilter = GFX_TRILINEAR_SHARP;
void ResetTextureFilter() { _tex_eCurrentFilter = GFX_TRILINEAR_SHARP; }
CResetHook _rhTextureFilter(&ResetTextureFilter);

INDEX ClampDigit(INDEX i, INDEX iMin, INDEX iMax) { return i < iMin ? iMin : i > iMax ? iMax : i; }
}  // namespace

SLONG _texUpdateFiltering() {
  const INDEX iSetting = tex_iFiltering < 0 ? 0 : tex_iFiltering;
  const INDEX iMag = ClampDigit((iSetting / 100) % 10, 0, 2);
  const INDEX iMin = ClampDigit((iSetting / 10) % 10, 1, 2);
  const INDEX iMip = ClampDigit(iSetting % 10, 0, 2);
  tex_iFiltering = iMag * 100 + iMin * 10 + iMip;
  const INDEX iMagnify = iMag == 0 ? iMin : iMag;
  const SLONG slFilter = iMip * 4 + (iMin == 2 ? 2 : 0) + (iMagnify == 2 ? 1 : 0);
  _tex_eCurrentFilter = GfxTexFilter(GFX_TEXFILTER_MIN + slFilter);

  INDEX iMaxAnisotropy = gfx_iMaxTextureAnisotropy < 255 ? gfx_iMaxTextureAnisotropy : 255;
  if (iMaxAnisotropy < 1) iMaxAnisotropy = 1;
  tex_iAnisotropy = ClampDigit(tex_iAnisotropy, 1, iMaxAnisotropy);
  const FLOAT fMaxBias = gfx_fMaxTextureLODBias < 0.0f ? 0.0f : gfx_fMaxTextureLODBias;
  tex_fLODBias = tex_fLODBias < -fMaxBias ? -fMaxBias : tex_fLODBias > fMaxBias ? fMaxBias : tex_fLODBias;
  return slFilter;
}

GfxTexFilter texGetCurrentFilter() { return _tex_eCurrentFilter; }

SLONG texCalcSize(SLONG slWidth, SLONG slHeight, SLONG slDepth, BOOL bMipmaps, BOOL bCubeMap,
                  GfxColorFormat eFormat) {
  SLONG slBytes = 0;
  if (!bMipmaps) {
    slBytes = gfxGetFormatSize(slWidth, slHeight, slDepth, eFormat);
  } else if (slWidth > 0 && slHeight > 0 && slDepth > 0) {
    for (;;) {
      slBytes += gfxGetFormatSize(slWidth, slHeight, slDepth, eFormat);
      if (slWidth <= 1 && slHeight <= 1 && slDepth <= 1) break;
      slWidth = slWidth > 1 ? slWidth / 2 : 1;
      slHeight = slHeight > 1 ? slHeight / 2 : 1;
      slDepth = slDepth > 1 ? slDepth / 2 : 1;
    }
  }
  return bCubeMap ? slBytes * 6 : slBytes;
}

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
