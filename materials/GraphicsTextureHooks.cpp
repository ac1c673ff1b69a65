// Fills graphics' texture record (graphics/TextureHooks.h) while the engine library is loaded.
#include "graphics/TextureHooks.h"

namespace DrovaneEngine {

namespace {
CTexture* NewFontTexture(PIX pixWidth, PIX pixHeight, const ULONG* pulTexels) {
  CStaticTexture* ptex = new CStaticTexture;
  ptex->Prepare(pixWidth, pixHeight, TXF_A8, TXF_CONSTANT);
  if (pulTexels != nullptr) {
    ptex->SetContent(pulTexels);
  }
  return ptex;
}

struct CGraphicsTextureHooksFill {
  CGraphicsTextureHooksFill() {
    gfx_gthTextures.gth_pfnBindTexture = &gfuCurrentTexture;
    gfx_gthTextures.gth_pfnNewFontTexture = &NewFontTexture;
    gfx_gthTextures.gth_pfnCalcSize = &texCalcSize;
  }
};
const CGraphicsTextureHooksFill _gthFill;
}  // namespace

}  // namespace DrovaneEngine
