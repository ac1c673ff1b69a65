// The movie texture: a texture that a movie player fills with YV12 frames, double-buffered in
// two back-end textures so that the picture shown is never the one being written.
#pragma once

#include "materials/Texture.h"
#include "startup/MovieFrame.h"

namespace DrovaneEngine {

class CMovieTexture : public CTexture {
  MD_DECLARE_CLASS(CMovieTexture)
 public:
  CMovieTexture() = default;
  // Deletes its back-end textures.
  ~CMovieTexture() override;

  PIX GetWidth() override { return mt_pixWidth; }
  PIX GetHeight() override { return mt_pixHeight; }
  BOOL HasMipmaps() override { return FALSE; }
  BOOL HasAlpha() override { return FALSE; }
  BOOL IsCubeMap() override { return FALSE; }
  BOOL IsLightMap() override { return FALSE; }
  BOOL IsRectangle() override;
  BOOL IsConstant() override { return FALSE; }
  BOOL IsResident() override { return FALSE; }
  SLONG GetSize() override;
  ULONG GetFlags() override { return 0; }
  TexFormat GetFormat() override { return TXF_YV12; }
  GfxTexWrap GetWrappingU() override { return GFX_CLAMP; }
  GfxTexWrap GetWrappingV() override { return GFX_CLAMP; }
  void GetWrapping(GfxTexWrap& eU, GfxTexWrap& eV) override {
    eU = GFX_CLAMP;
    eV = GFX_CLAMP;
  }
  COLOR GetBorderColor() override { return 0; }
  void SetBorderColor(COLOR) override {}
  void SetWrappingU(GfxTexWrap) override {}
  void SetWrappingV(GfxTexWrap) override {}
  void SetWrapping(GfxTexWrap, GfxTexWrap) override {}
  // The buffer shown.
  INDEX GetHandle() override { return mt_ahTextures[mt_iCurrent]; }
  // A movie keeps no pixels in memory.
  ULONG* GetContent(BOOL) override { return nullptr; }
  // Makes both back-end textures when there are none yet and the size has a picture.
  void Upload() override;
  BOOL Reload(BOOL) override { return TRUE; }
  // Deletes both back-end textures (a display-mode change); the next Upload remakes them.
  void Unbind() override;

  // Sizes the texture for frames of that size and makes its back-end textures.
  void Prepare(PIX pixWidth, PIX pixHeight);
  // Uploads a frame into the buffer not shown and shows it. Without back-end textures (before
  // Prepare, or with no picture) and for a null frame nothing happens.
  void Update(const HeaderYV12* pFrame);
  // Deletes the back-end textures and forgets the size.
  void Clear();

  PIX mt_pixWidth = 0;
  PIX mt_pixHeight = 0;
  INDEX mt_ahTextures[2] = {0, 0};  // back-end textures; 0 = none
  INDEX mt_iCurrent = 0;            // the buffer shown: 0 or 1
};

}  // namespace DrovaneEngine
