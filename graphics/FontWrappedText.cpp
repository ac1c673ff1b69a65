// What word-wrapped text layout reads of a font instance.
#include "graphics/Font.h"
#include "startup/WrappedText.h"

namespace DrovaneEngine {

// Hands word-wrapped layout plain copies of a font instance's metrics and glyph cells. A static
// object stores both readers in wti_wfrFontReads, through which they can be called.
void _wtiReadFont(const CFontInstance& fi, CWrappedTextFont& wtf) {
  // Resetting first matters because the null-font return and the texture checks below leave fields
  // unwritten; a reused record would keep the previous font's values.
  wtf = CWrappedTextFont();
  wtf.wtf_fScaleX = fi.fi_fAspect * fi.fi_fScale;
  wtf.wtf_fScaleY = fi.fi_fScale;
  wtf.wtf_fFixedWidth = FLOAT(fi.GetFixedWidth());
  wtf.wtf_fLineSpacing = fi.fi_fLineSpacing;
  wtf.wtf_fCharFixSpacing = fi.fi_fCharFixSpacing;
  wtf.wtf_bFixedWidth = (fi.fi_ulFlags & FNT_FIXED_WIDTH) != 0;
  CFont* pf = fi.fi_pfFont.Get();
  if (pf == nullptr) {
    return;
  }
  wtf.wtf_fCellHeight = FLOAT(pf->fnt_pixScrCellHeight);
  // A texture without texels counts as one texel wide and high (no division by zero).
  CTexture* ptex = pf->fnt_ptexFont.Get();
  if (ptex != nullptr && ptex->GetWidth() > 0) {
    // The reciprocal turns texels into texture fractions: at width 128, texel 32 lies at 32 *
    // (1/128) = 0.25.
    wtf.wtf_f1oTexWidth = 1.0f / FLOAT(ptex->GetWidth());
  }
  if (ptex != nullptr && ptex->GetHeight() > 0) {
    wtf.wtf_f1oTexHeight = 1.0f / FLOAT(ptex->GetHeight());
  }
}

CWrappedTextGlyph _wtiReadGlyph(const CFontInstance& fi, INDEX iCode) {
  // A code without a glyph yields the replacement cell, so callers needn't check first.
  const CFontCharacter& fc = fi.GetChar(iCode);
  CWrappedTextGlyph g;
  g.wtg_slTexOffsetX = fc.fc_slTexOffsetX;
  g.wtg_slTexOffsetY = fc.fc_slTexOffsetY;
  g.wtg_slTexCharSizeX = fc.fc_slTexCharSizeX;
  g.wtg_slTexCharSizeY = fc.fc_slTexCharSizeY;
  g.wtg_slScrCellOffsetX = fc.fc_slScrCellOffsetX;
  g.wtg_slScrCellOffsetY = fc.fc_slScrCellOffsetY;
  g.wtg_ulScrCellWidth = fc.fc_ulScrCellWidth;
  return g;
}

namespace {
struct CWrappedTextFontReadsFill {
  CWrappedTextFontReadsFill() {
    wti_wfrFontReads.wfr_pfnReadFont = &_wtiReadFont;
    wti_wfrFontReads.wfr_pfnReadGlyph = &_wtiReadGlyph;
  }
};
// Exists only so its constructor runs during static initialisation.
const CWrappedTextFontReadsFill _wfrFill;
}  // namespace

}  // namespace DrovaneEngine
