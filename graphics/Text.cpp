// Text measuring and drawing in batches of quads from static arrays.
#include "graphics/Text.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/String.h"
#include "Core/Unicode.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/SimpleShaders.h"
#include "graphics/TextureHooks.h"

namespace DrovaneEngine {

// Measures text blocks and draws them as textured quads with the current font. The drawing
// functions all end in gfuPutColorText3f, which walks the characters, has AppendQuad fill these
// three parallel arrays and has FlushBatch send them to the back-end. The aligned variants first
// call gfuGetTextRect to turn a point or box into a start position. The arrays are shared by all
// calls and hold one batch at a time, so a second draw must not begin while another is still
// filling them.
Vector3f gfu_avTextPositions[GFU_TEXT_BATCH_QUADS * 4];
Vector2f gfu_avTextTexCoords[GFU_TEXT_BATCH_QUADS * 4];
COLOR gfu_acolTextColors[GFU_TEXT_BATCH_QUADS * 4];
void (*_gfu_pfnTextDrawn)(const char* strText, const Vector3f& vPosition, COLOR col) = nullptr;

// Both types stay null until mdDeclareTextAlignment has run.
CDataType* _md_pdtETextAlignHorizontal = nullptr;
CDataType* _md_pdtETextAlignVertical = nullptr;

namespace {

constexpr FLOAT TEXT_STYLE_FACTOR = 0.2f;  // bold widening and italic slant, of the fixed width

// Draws the quads of the batch and starts it again.
void FlushBatch(INDEX& ctQuads) {
  // The final flush of a draw may find nothing left, for a text of line feeds only or when the
  // last character just filled the batch.
  if (ctQuads <= 0) {
    return;
  }
  _gfxUnbindVertexBuffers();
  // Sizes are in bytes for four vertices a quad: 4 * 12 = 48 for positions, 4 * 8 = 32 for texture
  // coordinates, 4 * 4 = 16 for colours.
  _gfxBindVertexArray(0, gfu_avTextPositions, GFX_FLOAT3, ctQuads * 48, 12);
  _gfxBindVertexArray(2, gfu_avTextTexCoords, GFX_FLOAT2, ctQuads * 32, 8);
  _gfxBindVertexArray(3, gfu_acolTextColors, GFX_UBYTE4N, ctQuads * 16, 4);
  _gfxDrawVertices(GFX_QUADS, ctQuads, 0);
  // Like the rest of the drawing kit, the batch leaves no arrays of its own bound.
  _gfxUnbindVertexBuffers();
  // The counter is the caller's own, so its next AppendQuad writes from the start of the arrays
  // again.
  ctQuads = 0;
}

// Appends one quad: the top edge (y0) shifted right by the slant, the right edge widened.
void AppendQuad(INDEX iQuad, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, FLOAT z, FLOAT fItalic, FLOAT fBold,
                const Box2f& boxTex, COLOR col) {
  // Quad 2 fills vertices 8 to 11. Nothing here checks the range, so the caller must flush before
  // iQuad reaches GFU_TEXT_BATCH_QUADS.
  Vector3f* pv = &gfu_avTextPositions[iQuad * 4];
  Vector2f* pt = &gfu_avTextTexCoords[iQuad * 4];
  COLOR* pcol = &gfu_acolTextColors[iQuad * 4];
  // The corners run top left, bottom left, bottom right, top right, and the texture coordinates
  // below must keep the same order. Bold moves only the right edge, so the same texels are
  // stretched over a wider quad.
  pv[0] = {x0 + fItalic, y0, z};
  pv[1] = {x0, y1, z};
  pv[2] = {x1 + fBold, y1, z};
  pv[3] = {x1 + fItalic + fBold, y0, z};
  pt[0] = {boxTex.x0, boxTex.y0};
  pt[1] = {boxTex.x0, boxTex.y1};
  pt[2] = {boxTex.x1, boxTex.y1};
  pt[3] = {boxTex.x1, boxTex.y0};
  pcol[0] = pcol[1] = pcol[2] = pcol[3] = col;
}

}  // namespace

// Goes through the text once in unscaled font units, remembering the widest line and its character
// count, and applies tracking, aspect and scale only at the end.
Vector2f gfuGetTextRect(const char* strText, const CFontInstance* pfi) {
  if (strText == nullptr) {
    return {0.0f, 0.0f};
  }
  if (pfi == nullptr) {
    pfi = gfuGetCurrentFont();
    if (pfi == nullptr) {
      return {0.0f, 0.0f};
    }
  }
  const FLOAT fFixedWidth = FLOAT(pfi->GetFixedWidth());
  const FLOAT fH = FLOAT(pfi->GetCellHeight());
  const FLOAT s = pfi->fi_fScale;
  const FLOAT k = pfi->fi_fAspect;
  const FLOAT t = FLOAT(pfi->fi_slTracking);
  // Added per character without scale or aspect, since the whole width is multiplied by both
  // later: a fixed width of 10 adds 2 units.
  const FLOAT fBoldAdd = (pfi->fi_ulFlags & FNT_BOLD) ? TEXT_STYLE_FACTOR * fFixedWidth : 0.0f;

  INDEX ctLines = 1;
  FLOAT fMaxW = 0.0f;
  INDEX ctMaxCount = 0;
  FLOAT fLineW = 0.0f;
  INDEX ctCount = 0;
  const FLOAT fLineFeedCell = FLOAT(pfi->GetChar(10).fc_ulScrCellWidth);
  INDEX iPos = 0;
  for (UWORD c = strReadWChar(strText, iPos); c != 0; c = strReadWChar(strText, iPos)) {
    ctCount++;
    fLineW += FLOAT(pfi->GetChar(c).fc_ulScrCellWidth) + fBoldAdd;
    if (c == 10) {
      ctLines++;
      // The line feed's cell comes off again, but its count and its bold widening stay.
      const FLOAT w = fLineW - fLineFeedCell;
      if (w > fMaxW) {
        fMaxW = w;
        ctMaxCount = ctCount;
      }
      fLineW = 0.0f;
      ctCount = 0;
    }
  }
  // Ties keep the earlier line.
  if (fMaxW < fLineW) {
    fMaxW = fLineW;
  } else {
    ctCount = ctMaxCount;
  }
  const INDEX ctBytes = strLen(strText);
  // A closing line feed opens no further line: "A\n" counts two lines in the loop and ends with
  // one.
  if (ctBytes > 0 && strText[ctBytes - 1] == '\n') {
    ctLines--;
  }
  // Tracking lies between characters, so a count of 5 with tracking 2 adds 8 units.
  FLOAT fWidth = (FLOAT(ctCount - 1) * t + fMaxW + pfi->fi_fShadowFactorX) * k * s;
  // The slant is added once for the block, not per character, because it only makes the top edge
  // lean out past the end of the line.
  if (pfi->fi_ulFlags & FNT_ITALIC) {
    fWidth += TEXT_STYLE_FACTOR * fFixedWidth * k * s;
  }
  // Unlike drawing, the line spacing is not scaled by the cell height, the aspect multiplies
  // the height and the shadow factors are added unscaled.
  const FLOAT fHeight =
      (FLOAT(ctLines - 1) * pfi->fi_fLineSpacing + fH * FLOAT(ctLines) * s) * k + pfi->fi_fShadowFactorY;
  return {fWidth, fHeight};
}

FLOAT gfuGetStringWidth(const char* strText, const CFontInstance* pfi) {
  return gfuGetTextRect(strText, pfi).x;
}

FLOAT gfuGetStringHeight(const char* strText, const CFontInstance* pfi) {
  return gfuGetTextRect(strText, pfi).y;
}

// Moves a pen over the text and emits one quad per character, or two with a shadow. A missing draw
// port, text, font or texture ends the call silently, before any drawing state is changed.
void gfuPutColorText3f(const char* strText, const Vector3f& vPosition, COLOR col) {
  CFontInstance* pfi = gfuGetCurrentFont();
  if (_gfx_pdpCurrent == nullptr || strText == nullptr || strLen(strText) == 0 || pfi == nullptr) {
    return;
  }
  CFont* pfnt = pfi->fi_pfFont.Get();
  // A font without cells (a damaged file) has nothing to draw, not even the replacement cell.
  if (pfnt == nullptr || pfnt->fnt_afcFontCharacters.Count() == 0) {
    return;
  }
  CTexture* ptex = pfnt->fnt_ptexFont.Get();
  if (ptex == nullptr) {
    return;
  }
  if (_gfu_pfnTextDrawn != nullptr) {
    _gfu_pfnTextDrawn(strText, vPosition, col);
  }
  // Text needs alpha blending, so the global override is lifted for this draw and restored at the
  // end. An early return added between the two places would leave it lifted.
  const BOOL bToggleBlend = gfx_bNoAlphaBlending;
  if (bToggleBlend) {
    gfx_bNoAlphaBlending = FALSE;
    _gfxEnableBlend();
  }

  const FLOAT s = pfi->fi_fScale;
  const FLOAT sx = s * pfi->fi_fAspect;
  const FLOAT fw = FLOAT(pfi->GetFixedWidth());
  const FLOAT fH = FLOAT(pfnt->fnt_pixScrCellHeight);
  const FLOAT t = FLOAT(pfi->fi_slTracking);
  // Here the spacing is a fraction of the cell height: spacing 0.25, height 20 and scale 2 give a
  // step of 50.
  const FLOAT fLineStep = (pfi->fi_fLineSpacing + 1.0f) * fH * s;
  const BOOL bFixed = (pfi->fi_ulFlags & FNT_FIXED_WIDTH) != 0;
  const FLOAT fBold = (pfi->fi_ulFlags & FNT_BOLD) ? TEXT_STYLE_FACTOR * fw * sx : 0.0f;
  const FLOAT fItalic = (pfi->fi_ulFlags & FNT_ITALIC) ? TEXT_STYLE_FACTOR * fw * sx : 0.0f;
  // Every fixed-width character advances by this much, whatever its own size: width 10, spacing
  // 0.1 and sx 2 give 22.
  const FLOAT fFixStep = fw * sx + fw * pfi->fi_fCharFixSpacing * sx;

  const BOOL bShadow = pfi->fi_fShadowDistance > 0.0f;
  FLOAT fShadowX = 0.0f, fShadowY = 0.0f;
  COLOR colShadow = 0;
  if (bShadow) {
    const FLOAT d = pfi->fi_fShadowDistance;
    fShadowX = pfi->fi_fShadowFactorX * d * fw * sx;
    fShadowY = pfi->fi_fShadowFactorY * d * fH * s;
    // The shadow fades with the text. Adding 1 lets a shadow alpha of 255 keep the text's alpha
    // exactly (256 * a >> 8 = a), while 127 under opaque text gives 128 * 255 >> 8 = 127.
    const ULONG ulAlpha = (((pfi->fi_colShadow >> 24) + 1) * (col >> 24)) >> 8;
    colShadow = (pfi->fi_colShadow & 0x00FFFFFFu) | (ulAlpha << 24);
  }

  gfxBindTexture(0, ptex, TBT_DEFAULT);
  gfuUseSimpleShader(GFU_SHD_POS_TEX_COL);
  // A texture without texels counts as one texel wide and high (no division by zero).
  const FLOAT f1oW = 1.0f / FLOAT(ptex->GetWidth() > 0 ? ptex->GetWidth() : 1);
  const FLOAT f1oH = 1.0f / FLOAT(ptex->GetHeight() > 0 ? ptex->GetHeight() : 1);

  FLOAT x = vPosition.x, y = vPosition.y;
  const FLOAT z = vPosition.z;
  // Scaled space between the previous character's right edge and the end of its cell, owed to the
  // next character; only proportional text uses it.
  FLOAT fCarry = 0.0f;
  INDEX ctQuads = 0;
  const INDEX ctBytes = strLen(strText);
  for (INDEX iPos = 0; iPos < ctBytes;) {
    const UWORD c = strReadWChar(strText, iPos);
    if (c == 10) {
      x = vPosition.x;
      y += fLineStep;
      // Without this the new line would start shifted by the rest of the last character's cell.
      fCarry = 0.0f;
      continue;
    }
    const CFontCharacter& fc = pfi->GetChar(c);
    const FLOAT fSizeX = FLOAT(fc.fc_slTexCharSizeX);
    const FLOAT fOffX = FLOAT(fc.fc_slScrCellOffsetX);
    FLOAT x0;
    if (bFixed) {
      // Centred in the fixed step, the offset taken up to the next whole pixel.
      x0 = x + std::ceil((fw * sx - (fSizeX + t) * sx) * 0.5f);
    } else {
      x0 = x + fCarry + fOffX * sx;
      x = x0;
    }
    const FLOAT x1 = x0 + fSizeX * sx;
    const FLOAT y0 = y + FLOAT(fc.fc_slScrCellOffsetY);  // the vertical offset is not scaled
    const FLOAT y1 = y0 + FLOAT(fc.fc_slTexCharSizeY) * s;
    const Box2f boxTex = {FLOAT(fc.fc_slTexOffsetX) * f1oW, FLOAT(fc.fc_slTexOffsetY) * f1oH,
                          (FLOAT(fc.fc_slTexOffsetX) + fSizeX) * f1oW,
                          (FLOAT(fc.fc_slTexOffsetY) + FLOAT(fc.fc_slTexCharSizeY)) * f1oH};
    // A shadowed character takes two quads; the batch always has room for both.
    if (ctQuads + (bShadow ? 2 : 1) > GFU_TEXT_BATCH_QUADS) {
      FlushBatch(ctQuads);
    }
    // The shadow goes into the batch first so that its own character is drawn over it.
    if (bShadow) {
      AppendQuad(ctQuads++, x0 + fShadowX, y0 + fShadowY, x1 + fShadowX, y1 + fShadowY, z, fItalic, fBold,
                 boxTex, colShadow);
    }
    AppendQuad(ctQuads++, x0, y0, x1, y1, z, fItalic, fBold, boxTex, col);
    if (bFixed) {
      x = x + fFixStep + fBold;
    } else {
      // Together with fCarry this advances by the full cell: width 10, offset 1, size 7 and sx 1
      // draw at x + 1, leave the pen at x + 8 and carry 2, so the next cell starts at x + 10.
      // Tracking and bold come on top.
      x = x0 + (fSizeX + t) * sx + fBold;
    }
    fCarry = (FLOAT(fc.fc_ulScrCellWidth) - fOffX - fSizeX) * sx;
    if (ctQuads == GFU_TEXT_BATCH_QUADS) {
      FlushBatch(ctQuads);
    }
  }
  FlushBatch(ctQuads);

  if (bToggleBlend) {
    gfx_bNoAlphaBlending = TRUE;
    _gfxDisableBlend();
  }
}

void gfuPutText3f(const char* strText, const Vector3f& vPosition) {
  CFontInstance* pfi = gfuGetCurrentFont();
  // The font is needed here for its default colour, and a missing one is logged, whereas
  // gfuPutColorText3f would return silently.
  if (pfi == nullptr) {
    corLogGuardBreach();
    return;
  }
  gfuPutColorText3f(strText, vPosition, pfi->fi_colDefault);
}

void gfuPutText(const char* strText, FLOAT x, FLOAT y) {
  CFontInstance* pfi = gfuGetCurrentFont();
  if (pfi == nullptr) {
    corLogGuardBreach();
    return;
  }
  gfuPutColorText3f(strText, Vector3f{x, y, 0.0f}, pfi->fi_colDefault);
}

// Aligns the text as one block: a width of 80 centred on x = 100 starts at 60. Lines inside the
// block all start at that same x.
void gfuPutTextAlignedToPoint(const char* strText, const Vector2f& vPoint, ETextAlignHorizontal eH,
                              ETextAlignVertical eV) {
  if (gfuGetCurrentFont() == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (strText == nullptr) {
    corLogGuardBreach();
    return;
  }
  const Vector2f vSize = gfuGetTextRect(strText, gfuGetCurrentFont());
  FLOAT x = vPoint.x, y = vPoint.y;
  if (eH == GFU_TEXTALIGN_RIGHT) {
    x = vPoint.x - vSize.x;
  } else if (eH == GFU_TEXTALIGN_CENTER) {
    x = vPoint.x - vSize.x * 0.5f;
  }
  if (eV == GFU_TEXTALIGN_BOTTOM) {
    y = vPoint.y - vSize.y;
  } else if (eV == GFU_TEXTALIGN_MIDDLE) {
    y = vPoint.y - vSize.y * 0.5f;
  }
  gfuPutText(strText, x, y);
}

// Draws line by line so that each line gets its own horizontal offset, while the vertical offset
// is found once for the block. The box only positions the text and neither wraps nor clips it: a
// height of 80 at the bottom of a box of 50 starts 30 above it.
void gfuPutColorTextAligned(const char* strText, const Vector2f& vPosition, const Vector2f& vSize, COLOR col,
                            const CTextAlignment& ta) {
  CFontInstance* pfi = gfuGetCurrentFont();
  if (pfi == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (strText == nullptr) {
    corLogGuardBreach();
    return;
  }
  const FLOAT fH = gfuGetTextRect(strText, pfi).y;
  FLOAT dy = 0.0f;
  if (ta.ta_eVertical == GFU_TEXTALIGN_BOTTOM) {
    dy = vSize.y - fH;
  } else if (ta.ta_eVertical == GFU_TEXTALIGN_MIDDLE) {
    dy = (vSize.y - fH) * 0.5f;
  }
  // Lines are stepped by a measured height, which includes the aspect and the vertical shadow
  // factor, not by the fLineStep that gfuPutColorText3f uses for line feeds.
  const FLOAT fLineH = gfuGetTextRect("", pfi).y;
  INDEX iStart = 0;
  for (INDEX iLine = 0;; iLine++) {
    INDEX iEnd = iStart;
    while (strText[iEnd] != 0 && strText[iEnd] != '\n') {
      iEnd++;
    }
    const CString strLine = strGetSubstr(strText, iStart, iEnd - iStart);
    const FLOAT fW = gfuGetTextRect(strLine.c_str(), pfi).x;
    FLOAT dx = 0.0f;
    if (ta.ta_eHorizontal == GFU_TEXTALIGN_RIGHT) {
      dx = vSize.x - fW;
    } else if (ta.ta_eHorizontal == GFU_TEXTALIGN_CENTER) {
      dx = (vSize.x - fW) * 0.5f;
    }
    // An empty line draws nothing, but iLine still counts it, so blank lines keep their height.
    gfuPutColorText3f(strLine.c_str(),
                      Vector3f{vPosition.x + dx, vPosition.y + FLOAT(iLine) * fLineH + dy, 0.0f}, col);
    // Tested after drawing, so the last line is not lost, and before iStart moves on, which would
    // otherwise step past the terminator.
    if (strText[iEnd] == 0) {
      break;
    }
    iStart = iEnd + 1;
  }
}

// May be called repeatedly. Only the horizontal type is tested because both are declared together,
// and a type that is no longer registered is declared anew.
void mdDeclareTextAlignment() {
  if (_md_pdtETextAlignHorizontal != nullptr && _md_pdtETextAlignHorizontal->IsRegistered()) {
    return;
  }
  _md_pdtETextAlignHorizontal = MD_ENUM("ETextAlignHorizontal", MD_PLAIN,
                                        {{GFU_TEXTALIGN_LEFT, "GFU_TEXTALIGN_LEFT", "Left"},
                                         {GFU_TEXTALIGN_RIGHT, "GFU_TEXTALIGN_RIGHT", "Right"},
                                         {GFU_TEXTALIGN_CENTER, "GFU_TEXTALIGN_CENTER", "Center"}});
  _md_pdtETextAlignVertical = MD_ENUM("ETextAlignVertical", MD_PLAIN,
                                      {{GFU_TEXTALIGN_TOP, "GFU_TEXTALIGN_TOP", "Top"},
                                       {GFU_TEXTALIGN_BOTTOM, "GFU_TEXTALIGN_BOTTOM", "Bottom"},
                                       {GFU_TEXTALIGN_MIDDLE, "GFU_TEXTALIGN_MIDDLE", "Middle"}});
}

}  // namespace DrovaneEngine
