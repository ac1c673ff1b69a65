// Word-wrapped text: where each character of a text goes when it is laid out with a font
// instance (breaking lines at spaces to fit a width, when asked), and the text with the chosen
// breaks as line feeds.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CFontInstance;  // graphics/Font.h

// One entry per UTF-16 unit of the text (a line feed included, with zero entries), in text
// order, in pixels of the scaled font with y downwards from the top of the first line.
class CWrappedTextInfo {
 public:
  CStaticStackArray<Vector2f> wti_avPositions;  // top-left corner of the character's cell
  CStaticStackArray<Vector2f> wti_avSizes;      // drawn width and height
  CStaticStackArray<Box2f> wti_aboxTexCoords;   // the glyph in the font texture, fractions
  // For every line after the first: the index of the line feed or space that ended the one
  // before.
  CStaticStackArray<INDEX> wti_aiLineStarts;

  CWrappedTextInfo();
  CWrappedTextInfo(const CWrappedTextInfo& wti) = default;
  CWrappedTextInfo& operator=(const CWrappedTextInfo& wti) = default;

  // x: the largest right edge (0 when none or all are negative); y: the bottom of the last
  // character (0 when empty).
  Vector2f GetTextRect() const;
  BOOL IsCharFirstInLine(INDEX iChar) const;
};

// Lays the text (UTF-8) out; with bWrap, lines break at spaces to fit vBox.x.
void wtiGetWrappedTextInfo(const CString& strText, const CFontInstance& fi, CWrappedTextInfo& wti, BOOL bWrap,
                           Vector2f vBox);
// The text with a line feed at every break the wrapped layout chose.
CString wtiGetWrappedText(const CString& strText, const CFontInstance& fi, Vector2f vBox);

// What the layout reads of a font instance; the graphics core fills these in.
struct CWrappedTextFont {
  FLOAT wtf_fScaleX = 1.0f;      // aspect x scale
  FLOAT wtf_fScaleY = 1.0f;      // scale
  FLOAT wtf_fFixedWidth = 0.0f;  // the instance's fixed width, unscaled
  FLOAT wtf_fCellHeight = 0.0f;  // unscaled
  FLOAT wtf_fLineSpacing = 0.0f;
  FLOAT wtf_fCharFixSpacing = 0.0f;
  BOOL wtf_bFixedWidth = FALSE;
  FLOAT wtf_f1oTexWidth = 1.0f;  // reciprocals of the font texture's size (1 without one)
  FLOAT wtf_f1oTexHeight = 1.0f;
};
struct CWrappedTextGlyph {
  SLONG wtg_slTexOffsetX = 0, wtg_slTexOffsetY = 0;
  SLONG wtg_slTexCharSizeX = 0, wtg_slTexCharSizeY = 0;
  SLONG wtg_slScrCellOffsetX = 0, wtg_slScrCellOffsetY = 0;
  ULONG wtg_ulScrCellWidth = 0;
};
// The graphics core's reads of a font instance (graphics/FontWrappedText.cpp).
void _wtiReadFont(const CFontInstance& fi, CWrappedTextFont& wtf);
// The glyph of a code (the font's first glyph for a code it lacks; an empty one without cells).
CWrappedTextGlyph _wtiReadGlyph(const CFontInstance& fi, INDEX iCode);

// Fonts live above start-up, so the layout reads them through this record, which graphics fills
// from a static object while the engine library is loaded. While an entry is empty the layout
// reads the defaults of CWrappedTextFont and empty glyphs (every character at the origin).
struct CWrappedTextFontReads {
  void (*wfr_pfnReadFont)(const CFontInstance& fi, CWrappedTextFont& wtf) = nullptr;
  CWrappedTextGlyph (*wfr_pfnReadGlyph)(const CFontInstance& fi, INDEX iCode) = nullptr;
};
extern CWrappedTextFontReads wti_wfrFontReads;

}  // namespace DrovaneEngine
