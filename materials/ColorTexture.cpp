// The colour-corrected texture: parameter clamps, dirty states, washing a source texture's
// picture through the tone table and the colour adjustment, and its declaration.
#include "materials/ColorTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "graphics/Bitmap.h"
#include "graphics/Color.h"
#include "graphics/GfxSettings.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

FLOAT ClampF(FLOAT f, FLOAT fMin, FLOAT fMax, FLOAT fInitial) {
  if (std::isnan(f)) return fInitial;
  return std::clamp(f, fMin, fMax);
}

}  // namespace

void CColorTexture::ClampParameters() {
  txc_iHueShift &= 0xFF;
  txc_fSaturation = ClampF(txc_fSaturation, 0.0f, 10.0f, 1.0f);
  txc_fBrightness = ClampF(txc_fBrightness, -1.0f, 1.0f, 0.0f);
  txc_fContrast = ClampF(txc_fContrast, 0.1f, 10.0f, 1.0f);
  txc_fGamma = ClampF(txc_fGamma, 0.1f, 10.0f, 1.0f);
  txc_iLevels = std::clamp(txc_iLevels, INDEX(2), INDEX(256));
  txc_fRedBias = ClampF(txc_fRedBias, 0.0f, 10.0f, 1.0f);
  txc_fGreenBias = ClampF(txc_fGreenBias, 0.0f, 10.0f, 1.0f);
  txc_fBlueBias = ClampF(txc_fBlueBias, 0.0f, 10.0f, 1.0f);
}

BOOL CColorTexture::mdPostChange(CMetaPointer mpMember) {
  // This hook stands in for the base texture's, which reshapes the picture when its size or
  // format is edited.
  CBaseTexture::mdPostChange(mpMember);
  ClampParameters();
  txc_iDirty = mpMember.mp_pObject == &txc_ptxTexture ? 2 : 1;
  return TRUE;
}

INDEX CColorTexture::GetHandle() {
  if (txc_iDirty != 0) Wash();
  return CBaseTexture::GetHandle();
}

ULONG* CColorTexture::GetContent(BOOL bReadOnly) {
  if (txc_iDirty != 0) Wash();
  return CBaseTexture::GetContent(bReadOnly);
}

void CColorTexture::Wash() {
  // A source that leads back to this texture while it washes reads its picture as it is.
  if (txc_iDirty == 0 || txc_bWashing) return;
  CTexture* ptxSource = txc_ptxTexture.Get();  // takes a reloaded source's replacement
  if (ptxSource == nullptr) return;
  if (ptxSource == this) {
    conWarningF("Color texture \"%1\" is its own source; it is not washed.\n", GetFileName());
    txc_iDirty = 0;
    return;
  }
  txc_bWashing = TRUE;
  // The source's pixels first: a source without any (a modifier without a texture, a movie)
  // leaves this texture as it is, reported once until the next change.
  const ULONG* pulSource = ptxSource->GetContent(TRUE);
  txc_bWashing = FALSE;
  // A source that shows this texture (a modifier of it) hands back this texture's own pixels,
  // which preparing would free.
  if (pulSource != nullptr && pulSource == tx_pulResident) {
    conWarningF("Color texture \"%1\" is its own source; it is not washed.\n", GetFileName());
    txc_iDirty = 0;
    return;
  }
  if (pulSource == nullptr) {
    conWarningF("Color texture \"%1\" cannot be washed: its source has no pixels.\n", GetFileName());
    txc_iDirty = 0;
    return;
  }
  // The source's resident layout is its own size and cube flag; the picture is prepared again
  // whenever either differs, so that washing never reads past the source's pixels.
  const PIX pixWidth = ptxSource->GetWidth(), pixHeight = ptxSource->GetHeight();
  const BOOL bCube = ptxSource->IsCubeMap() != 0;
  if (txc_iDirty == 2 || pixWidth != tx_pixWidth || pixHeight != tx_pixHeight ||
      bCube != ((tx_ulFlags & TXF_CUBEMAP) != 0)) {
    TexFormat eFormat = ptxSource->GetFormat();
    if (eFormat == TXF_RGBc) eFormat = TXF_RGB5;
    if (eFormat == TXF_RGBcA) eFormat = TXF_RGBA4;
    if (eFormat == TXF_RGBAc) eFormat = TXF_RGBA8;
    Prepare(pixWidth, pixHeight, eFormat, ptxSource->GetFlags());
  }
  const SQUAD sqBytes = GetResidentBytes();
  if (CheckShape().Length() != 0 || sqBytes <= 0 || pixHeight != tx_pixHeight) {
    conWarningF("Color texture \"%1\" cannot be washed: its source has an invalid size (%2x%3).\n",
                GetFileName(), pixWidth, pixHeight);
    txc_iDirty = 0;
    return;
  }
  if (tx_pulResident == nullptr) {
    tx_pulResident = static_cast<ULONG*>(memMAlloc(SLONG(sqBytes)));
    if (tx_pulResident == nullptr) return;
    std::memset(tx_pulResident, 0, size_t(sqBytes));
  }
  // The washed picture lives in the resident copy, which is newer than any content: also a
  // resident copy that was built from the content before (writing then stores the new picture
  // and uploading sends it).
  tx_ulFlags |= TXF_MODIFIED;
  tx_ulFlags &= ~TXF_PACKED;
  tx_aubContent.Clear();
  ClampParameters();

  // The tone table: the high byte of each 16-bit ramp entry, red, green and blue tables in turn.
  const BOOL bTone = txc_fGamma != 1.0f || txc_fContrast != 1.0f || txc_fRedBias != 1.0f ||
                     txc_fGreenBias != 1.0f || txc_fBlueBias != 1.0f || txc_fBrightness != 0.0f ||
                     txc_iLevels != 256;
  UBYTE aubTone[3][256];
  if (bTone) {
    UWORD auwRamp[3 * 256];
    gfuGenerateGammaRampTable(txc_fGamma, txc_fBrightness, txc_fContrast, txc_fRedBias, txc_fGreenBias,
                              txc_fBlueBias, txc_iLevels, auwRamp);
    for (INDEX c = 0; c < 3; c++) {
      for (INDEX i = 0; i < 256; i++) aubTone[c][i] = UBYTE(auwRamp[c * 256 + i] >> 8);
    }
  }
  const SLONG slSaturation = SLONG(std::lround(txc_fSaturation * 256.0f));
  const SLONG slHue = txc_iHueShift;
  const BOOL bAdjust = slHue != 0 || slSaturation != 256;
  const SQUAD sqPixels = SQUAD(tx_pixWidth) * tx_pixHeight;
  const SQUAD sqChain = sqBytes / 4 / GetFaceCount();
  for (INDEX iFace = 0; iFace < GetFaceCount(); iFace++) {
    const ULONG* pulSrc = pulSource + iFace * sqChain;
    ULONG* pulDst = tx_pulResident + iFace * sqChain;
    for (SQUAD i = 0; i < sqPixels; i++) {
      ULONG ul = pulSrc[i];
      if (bAdjust) ul = colAdjustColor(ul, slHue, slSaturation);
      if (bTone) {
        ul = (ul & 0xFF000000u) | (ULONG(aubTone[0][(ul >> 16) & 0xFF]) << 16) |
             (ULONG(aubTone[1][(ul >> 8) & 0xFF]) << 8) | ULONG(aubTone[2][ul & 0xFF]);
      }
      pulDst[i] = ul;
    }
    bmpMakeMipmaps(pulDst, tx_pixWidth, tx_pixHeight, FALSE);
  }
  txc_iDirty = 0;
  Upload();
}

void mdDeclareColorTexture() {
  if (mdIsDeclared(CColorTexture::md_pdtDataType)) return;
  mdDeclareBaseTexture();
  MD_BEGIN_CLASS(CColorTexture, "CColorTexture", 4, "CBaseTexture", 0);
  MD_MEMBER(txc_ptxTexture, "Ptr<CTexture>", "Texture", "1", 11);
  MD_MEMBER(txc_iHueShift, "INDEX", "Hue shift", "2", 0);
  MD_MEMBER(txc_fSaturation, "FLOAT", "Saturation", "3", 0);
  MD_MEMBER(txc_fBrightness, "FLOAT", "Brightness", "4", 0);
  MD_MEMBER(txc_fContrast, "FLOAT", "Contrast", "5", 0);
  MD_MEMBER(txc_fGamma, "FLOAT", "Gamma", "6", 0);
  MD_MEMBER(txc_iLevels, "INDEX", "Levels", "7", 0);
  MD_MEMBER(txc_fRedBias, "FLOAT", "Red bias", "8", 0);
  MD_MEMBER(txc_fGreenBias, "FLOAT", "Green bias", "9", 0);
  MD_MEMBER(txc_fBlueBias, "FLOAT", "Blue bias", "10", 0);
  MD_HOOK(MD_POSTCHANGE, &CColorTexture::mdPostChange);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
