// What graphics asks of textures: binding one for text and 2D drawing, the default font's texture,
// and the byte size of a texture slot for the reports; a hook record that materials fills.
#pragma once

#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"
#include "materials/Texture.h"

namespace DrovaneEngine {

// Textures sit above graphics (fonts hold one, text binds it), so graphics reaches them through
// these pointers, which materials fills from a static object while the engine library is loaded
// (materials/GraphicsTextureHooks.cpp). While an entry is empty nothing is bound, the default
// font has no texture (its text draws nothing), and a slot counts 0 bytes.
struct CGraphicsTextureHooks {
  // Binds the texture (null: none) to a texture unit (gfuCurrentTexture).
  void (*gth_pfnBindTexture)(INDEX iUnit, CTexture* ptex, TexBindType eBind) = nullptr;
  // A new constant A8 texture of the size, with the texels when there are any (null: blank).
  CTexture* (*gth_pfnNewFontTexture)(PIX pixWidth, PIX pixHeight, const ULONG* pulTexels) = nullptr;
  // The bytes of a texture's levels (texCalcSize).
  SQUAD (*gth_pfnCalcSize)(PIX pixWidth, PIX pixHeight, PIX pixDepth, BOOL bMipmaps, BOOL bCubeMap,
                           GfxColorFormat eFormat) = nullptr;
};
extern CGraphicsTextureHooks gfx_gthTextures;

// Binds through gfx_gthTextures (nothing while it is empty).
inline void gfxBindTexture(INDEX iUnit, CTexture* ptex, TexBindType eBind) {
  if (gfx_gthTextures.gth_pfnBindTexture != nullptr) gfx_gthTextures.gth_pfnBindTexture(iUnit, ptex, eBind);
}

}  // namespace DrovaneEngine
