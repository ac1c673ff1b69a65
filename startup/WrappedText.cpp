// Word-wrapped text layout.
#include "startup/WrappedText.h"

#include <cmath>

#include "Core/Unicode.h"

namespace DrovaneEngine {

// Places text unit by unit, optionally breaking lines at spaces, and can write the chosen breaks
// back into the text. wtiGetWrappedTextInfo reads the font through this record and fills the
// caller's CWrappedTextInfo; wtiGetWrappedText runs it and turns the recorded line starts into
// line feeds. The position, size and texture arrays grow and shrink together, so one index means
// the same unit in each. Constant initialisation sets the record before dynamic initialisation
// starts, so a static object that fills it is not overwritten later.
constinit CWrappedTextFontReads wti_wfrFontReads = {};

CWrappedTextInfo::CWrappedTextInfo() {
  wti_avPositions.SetAllocationStep(16);
  wti_avSizes.SetAllocationStep(16);
  wti_aboxTexCoords.SetAllocationStep(16);
  wti_aiLineStarts.SetAllocationStep(16);
}

Vector2f CWrappedTextInfo::GetTextRect() const {
  FLOAT fRight = 0.0f;
  for (INDEX i = 0; i < wti_avPositions.Count(); i++) {
    const FLOAT f = wti_avPositions[i].x + wti_avSizes[i].x;
    if (f > fRight) {
      fRight = f;
    }
  }
  const INDEX ct = wti_avPositions.Count();
  const FLOAT fBottom = ct > 0 ? wti_avPositions[ct - 1].y + wti_avSizes[ct - 1].y : 0.0f;
  return {fRight, fBottom};
}

BOOL CWrappedTextInfo::IsCharFirstInLine(INDEX iChar) const {
  if (iChar == 0) {
    return TRUE;
  }
  for (INDEX i = 0; i < wti_aiLineStarts.Count(); i++) {
    // Entries name the separator, not the visible character after it: for "ab cd" broken at the
    // space, index 2 matches and 3 does not.
    if (wti_aiLineStarts[i] == iChar) {
      return TRUE;
    }
  }
  return FALSE;
}

void wtiGetWrappedTextInfo(const CString& strText, const CFontInstance& fi, CWrappedTextInfo& wti, BOOL bWrap,
                           Vector2f vBox) {
  wti.wti_avPositions.PopAll();
  wti.wti_avSizes.PopAll();
  wti.wti_aboxTexCoords.PopAll();
  wti.wti_aiLineStarts.PopAll();
  const CWString wstr = strUTF8ToUTF16(strText);
  const INDEX ctUnits = wstr.Length();
  if (ctUnits == 0) {
    return;
  }
  CWrappedTextFont wtf;
  if (wti_wfrFontReads.wfr_pfnReadFont != nullptr) wti_wfrFontReads.wfr_pfnReadFont(fi, wtf);
  const FLOAT sx = wtf.wtf_fScaleX;
  const FLOAT sy = wtf.wtf_fScaleY;
  const FLOAT fFW = wtf.wtf_fFixedWidth * sx;
  // Line spacing is a fraction of the cell height added to it: spacing 0.5, height 20 and scale 2
  // advance each line by 60.
  const FLOAT fLA = (wtf.wtf_fLineSpacing + 1.0f) * wtf.wtf_fCellHeight * sy;
  const FLOAT fES = wtf.wtf_fFixedWidth * wtf.wtf_fCharFixSpacing * sx;
  const BOOL bFixed = wtf.wtf_bFixedWidth;
  const FLOAT fWidth = vBox.x;  // a NaN width never breaks; 0 or less breaks at every space

  FLOAT fPen = 0.0f, fLineTop = 0.0f, fGap = 0.0f;
  BOOL bCandidate = FALSE;
  INDEX iLastSpace = -1;
  for (INDEX i = 0; i < ctUnits; i++) {
    const UWORD c = wstr[i];
    if (c == 10) {
      fLineTop += fLA;
      fPen = 0.0f;
      fGap = 0.0f;
      // Forgets spaces of the finished line, so a later overflow cannot go back across the line
      // feed.
      bCandidate = FALSE;
      wti.wti_avPositions.Push() = {0.0f, 0.0f};
      wti.wti_avSizes.Push() = {0.0f, 0.0f};
      wti.wti_aboxTexCoords.Push() = {0.0f, 0.0f, 0.0f, 0.0f};
      wti.wti_aiLineStarts.Push() = i;
      continue;
    }
    const CWrappedTextGlyph g = wti_wfrFontReads.wfr_pfnReadGlyph != nullptr ? wti_wfrFontReads.wfr_pfnReadGlyph(fi, c)
                                                                              : CWrappedTextGlyph();
    const FLOAT w = FLOAT(g.wtg_slTexCharSizeX) * sx;
    const FLOAT h = FLOAT(g.wtg_slTexCharSizeY) * sy;
    const FLOAT a = FLOAT(g.wtg_slScrCellOffsetX) * sx;
    // The rest of the cell after the glyph, scaled once, as text drawing has it.
    const FLOAT t =
        sx * (FLOAT(g.wtg_ulScrCellWidth) - FLOAT(g.wtg_slScrCellOffsetX) - FLOAT(g.wtg_slTexCharSizeX));
    FLOAT x;
    if (bFixed) {
      // Centres the glyph in its fixed cell, rounding up: a width of 5 in a cell of 10 starts 3
      // after the pen.
      x = fPen + std::ceil((fFW - w) * 0.5f);
    } else {
      // The gap is the rest of the previous glyph's cell, zero at a line start; the pen then moves
      // to the glyph's left edge.
      x = fPen + fGap + a;
      fPen = x;
    }
    // An exact fit stays on the line. Without an earlier space on the line, a long word runs past
    // the width.
    if (x + w > fWidth && bWrap && bCandidate) {
      // The space keeps its entries on the line it ends; what follows it is laid out again.
      wti.wti_avPositions.PopUntil(iLastSpace);
      wti.wti_avSizes.PopUntil(iLastSpace);
      wti.wti_aboxTexCoords.PopUntil(iLastSpace);
      fLineTop += fLA;
      fPen = 0.0f;
      fGap = 0.0f;
      bCandidate = FALSE;
      wti.wti_aiLineStarts.Push() = iLastSpace;
      // The loop's increment resumes just after the space: in "ab cd", overflow at 4 returns to 2
      // and continues at 3. Each break needs a later space, so the loop ends.
      i = iLastSpace;
      continue;
    }
    // Comes after the overflow test, so a space that itself overflows breaks the line at an
    // earlier space.
    if (c == 32) {
      iLastSpace = i;
      bCandidate = TRUE;
    }
    wti.wti_avPositions.Push() = {x, FLOAT(g.wtg_slScrCellOffsetY) + fLineTop};  // y offset unscaled
    wti.wti_avSizes.Push() = {w, h};
    wti.wti_aboxTexCoords.Push() = {
        FLOAT(g.wtg_slTexOffsetX) * wtf.wtf_f1oTexWidth, FLOAT(g.wtg_slTexOffsetY) * wtf.wtf_f1oTexHeight,
        (FLOAT(g.wtg_slTexOffsetX) + FLOAT(g.wtg_slTexCharSizeX)) * wtf.wtf_f1oTexWidth,
        (FLOAT(g.wtg_slTexOffsetY) + FLOAT(g.wtg_slTexCharSizeY)) * wtf.wtf_f1oTexHeight};
    fPen += (bFixed ? fFW : w) + fES;
    fGap = t;
  }
}

CString wtiGetWrappedText(const CString& strText, const CFontInstance& fi, Vector2f vBox) {
  CWrappedTextInfo wti;
  wtiGetWrappedTextInfo(strText, fi, wti, TRUE, vBox);
  const CWString wstr = strUTF8ToUTF16(strText);
  CStaticStackArray<UWORD> awch;
  for (INDEX i = 0; i < wstr.Length(); i++) {
    awch.Push() = wstr[i];
  }
  INDEX ctInserted = 0;
  for (INDEX iBreak = 0; iBreak < wti.wti_aiLineStarts.Count(); iBreak++) {
    // Each insertion moves the later units up by one, so recorded indexes are shifted by the
    // insertions so far.
    const INDEX i = wti.wti_aiLineStarts[iBreak] + ctInserted;
    if (i < 0 || i >= awch.Count()) {
      continue;
    }
    if (wchIsSpace(awch[i])) {
      awch[i] = 10;
    } else {
      awch.Insert(i) = 10;
      ctInserted++;
    }
  }
  // The terminator also makes awch[0] exist for empty text; the length passed below leaves it out.
  awch.Push() = 0;
  return strUTF16ToUTF8(CWString(&awch[0], awch.Count() - 1));
}

}  // namespace DrovaneEngine
