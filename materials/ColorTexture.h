// Textures made from other textures: the colour-corrected copy of a source texture, and the
// wrapping override that shows another texture with its own wrapping and border colour.
#pragma once

#include "materials/Texture.h"

namespace DrovaneEngine {

// A base texture whose picture is a colour correction of a source texture (hue shift,
// saturation, brightness, contrast, gamma, levels, channel biases). The picture is computed
// (washed) on first use after a change and kept as the texture's own content.
class CColorTexture : public CBaseTexture {
  MD_DECLARE_CLASS(CColorTexture)
 public:
  CColorTexture() = default;

  // Wash first when a parameter or the source changed.
  INDEX GetHandle() override;
  ULONG* GetContent(BOOL bReadOnly) override;

  // Recomputes the picture from the source when dirty and a source is set.
  void Wash();
  // Brings every parameter into its valid range; a value that is not a number takes its
  // initial value.
  void ClampParameters();
  // Clamps the parameters and marks the texture dirty (2 when the source changed, else 1),
  // after the base texture's own reshaping of an edited size or format.
  BOOL mdPostChange(CMetaPointer mpMember);

  // Declared members.
  Ptr<CTexture> txc_ptxTexture;  // the source; may be null
  INDEX txc_iHueShift = 0;       // added to each pixel's hue, a full turn is 256
  FLOAT txc_fSaturation = 1.0f;  // 0..10
  FLOAT txc_fBrightness = 0.0f;  // -1..1
  FLOAT txc_fContrast = 1.0f;    // 0.1..10
  FLOAT txc_fGamma = 1.0f;       // 0.1..10
  INDEX txc_iLevels = 256;       // output levels per channel, 2..256
  FLOAT txc_fRedBias = 1.0f;     // 0..10
  FLOAT txc_fGreenBias = 1.0f;
  FLOAT txc_fBlueBias = 1.0f;
  // Run-time fields.
  INDEX txc_iDirty = 0;       // 0 clean, 1 parameters changed, 2 source changed
  BOOL txc_bWashing = FALSE;  // inside Wash: a source that leads back here reads as it is
};

// A texture that shows another texture unchanged, with its own wrapping and border colour.
class CTextureModifier : public CTexture {
  MD_DECLARE_CLASS(CTextureModifier)
 public:
  CTextureModifier() = default;

  PIX GetWidth() override;
  PIX GetHeight() override;
  BOOL HasMipmaps() override;
  BOOL HasAlpha() override;
  BOOL IsCubeMap() override;
  BOOL IsLightMap() override;
  BOOL IsRectangle() override;
  BOOL IsConstant() override;
  BOOL IsResident() override;
  SLONG GetSize() override;
  ULONG GetFlags() override;
  // TXF_RGBA4 without a texture.
  TexFormat GetFormat() override;
  GfxTexWrap GetWrappingU() override { return txm_eWrapU; }
  GfxTexWrap GetWrappingV() override { return txm_eWrapV; }
  void GetWrapping(GfxTexWrap& eU, GfxTexWrap& eV) override {
    eU = txm_eWrapU;
    eV = txm_eWrapV;
  }
  COLOR GetBorderColor() override { return txm_colBorder; }
  void SetBorderColor(COLOR col) override { txm_colBorder = col; }
  void SetWrappingU(GfxTexWrap e) override { txm_eWrapU = e; }
  void SetWrappingV(GfxTexWrap e) override { txm_eWrapV = e; }
  void SetWrapping(GfxTexWrap eU, GfxTexWrap eV) override {
    txm_eWrapU = eU;
    txm_eWrapV = eV != 0 ? eV : eU;
  }
  INDEX GetHandle() override;
  ULONG* GetContent(BOOL bReadOnly) override;
  void Upload() override {}
  BOOL Reload(BOOL /*bForce*/) override { return TRUE; }
  void Unbind() override {}

  // Declared members.
  Ptr<CTexture> txm_ptxTexture;  // the texture shown; may be null
  GfxTexWrap txm_eWrapU = GFX_REPEAT;
  GfxTexWrap txm_eWrapV = GFX_REPEAT;
  COLOR txm_colBorder = 0;
  // Run-time field.
  BOOL txm_bForwarding = FALSE;  // inside a forwarded call: a texture that leads back here is none
};

}  // namespace DrovaneEngine
