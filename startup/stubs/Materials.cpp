// Do-nothing stand-ins for the start-up calls into materials, shaders and textures, until that code exists.
#include "startup/stubs/Materials.h"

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
void mdDeclareBaseTexture() {}
void mdDeclareColorTexture() {}
void mdDeclareMovieTexture() {}
void mdDeclareStaticTexture() {}
void mdDeclareTextureModifier() {}
void mdDeclareTextureUploadTask() {}
void mdDeclareTexture() {}
void mdDeclareMaterials() {}
void mdDeclareTerrainLayer() {}
void mdDeclareTerrainSurface() {}

// Registers and creates nothing yet.
void texRegisterTGAFileType() {}
void _mtrInitializeMaterials() {}

// There are no textures or shaders to upload, release or reload yet.
void texStartupTextures() {}
void texShutdownTextures() {}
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

}  // namespace DrovaneEngine
