// Fonts: the font resource and its copies, the font instance's operations, the current font,
// edit mode through the editing kit, the built-in font, the Font service and the declarations.
#include "graphics/Font.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "graphics/TextureHooks.h"

namespace DrovaneEngine {

namespace {

// Holds bitmap fonts and answers the size, spacing and texture questions that text drawing asks of
// them. A CFont keeps the cells, a table from character code to cell, and the texture; a
// CFontInstance points to one and adds scale, aspect, fixed width and shadow. Queries go from the
// instance to its font and fall back to a replacement or empty cell when something is missing. The
// current font and the editing kit are shared, unowned pointers. A built-in font is assembled from
// a glyph table and registered as the default creator by the Font service.
CFontInstance* _pfiCurrent = nullptr;        // not owned
IFontEditingKit* _pfekEditingKit = nullptr;  // not owned

// The cell that fonts without cells answer: re-made at every use, so that a caller who wrote
// into it changes nothing for the next.
CFontCharacter& EmptyCell() {
  // One static cell serves all callers, so a reference kept from an earlier call sees its contents
  // reset by the next one.
  static CFontCharacter _fcEmpty;
  _fcEmpty = CFontCharacter();
  return _fcEmpty;
}

// A font usable for character queries: it has at least the replacement cell.
CFont* FontWithCells(const Ptr<CFont>& pfnt) {
  CFont* pf = pfnt.Get();
  return pf != nullptr && pf->fnt_afcFontCharacters.Count() > 0 ? pf : nullptr;
}

}  // namespace

// ---- CFont ----

CFont::CFont() {
  fnt_afcFontCharacters.SetAllocationStep(16);
  fnt_aiCharacterLUT.SetAllocationStep(16);
}

// The copy starts without an edit object. The destructor hands fnt_pefEdit to the kit for
// deletion, so two fonts sharing one pointer would delete it twice.
CFont::CFont(const CFont& fnt)
    : CResource(fnt),
      fnt_pixScrCellBaseLine(fnt.fnt_pixScrCellBaseLine),
      fnt_pixScrCellFixWidth(fnt.fnt_pixScrCellFixWidth),
      fnt_pixScrCellHeight(fnt.fnt_pixScrCellHeight),
      fnt_pixTexOriginalWidth(fnt.fnt_pixTexOriginalWidth),
      fnt_ptexFont(fnt.fnt_ptexFont),
      fnt_afcFontCharacters(fnt.fnt_afcFontCharacters),
      fnt_aiCharacterLUT(fnt.fnt_aiCharacterLUT),
      fnt_pefEdit(nullptr) {}

// Replaces the resource part, metrics, texture pointer, cells and code table, but keeps this
// font's own fnt_pefEdit, for the same ownership reason as in the copy constructor.
CFont& CFont::operator=(const CFont& fnt) {
  if (this == &fnt) {
    return *this;
  }
  CResource::operator=(fnt);
  fnt_pixScrCellBaseLine = fnt.fnt_pixScrCellBaseLine;
  fnt_pixScrCellFixWidth = fnt.fnt_pixScrCellFixWidth;
  fnt_pixScrCellHeight = fnt.fnt_pixScrCellHeight;
  fnt_pixTexOriginalWidth = fnt.fnt_pixTexOriginalWidth;
  fnt_ptexFont = fnt.fnt_ptexFont;
  fnt_afcFontCharacters = fnt.fnt_afcFontCharacters;
  fnt_aiCharacterLUT = fnt.fnt_aiCharacterLUT;
  // The editor's object stays with the font that has it.
  return *this;
}

// The kit made the edit object, so the kit must delete it. That needs the kit to be still assigned
// when the font is destroyed.
CFont::~CFont() {
  if (_pfekEditingKit != nullptr && fnt_pefEdit != nullptr) {
    _pfekEditingKit->DeleteEditFont(fnt_pefEdit);
    fnt_pefEdit = nullptr;
  }
}

// ---- CFontInstance ----

CFontInstance::CFontInstance() = default;

// Goes through SetFont so that the fixed width starts at -1, meaning that it follows the font.
CFontInstance::CFontInstance(CFont* pfnt) { SetFont(Ptr<CFont>(pfnt)); }

// Clears the current font if it is this instance, so that gfuGetCurrentFont does not return a
// dangling pointer.
CFontInstance::~CFontInstance() {
  if (_pfiCurrent == this) {
    _pfiCurrent = nullptr;
  }
}

// An instance without a valid identifier answers an empty string instead of converting the invalid
// one.
CString CFontInstance::mdGetName() const {
  if (fi_idName == _st_idInvalid) {
    return CString("");
  }
  return CString(strConvertIDToString(fi_idName));
}

// Reacts to a change of the font member alone, recognised by its address. It copies the new font's
// fixed width into the instance, or 0 without a font, whereas SetFont stores -1 and leaves the
// width to be looked up later.
BOOL CFontInstance::mdPostChange(CMetaPointer, CMetaPointer mpMember) {
  if (mpMember.mp_pObject == static_cast<void*>(&fi_pfFont)) {
    CFont* pf = fi_pfFont.Get();
    fi_pixFixedWidth = pf != nullptr ? pf->fnt_pixScrCellFixWidth : 0;
  }
  return TRUE;
}

void CFontInstance::SetFont(Ptr<CFont> pfnt) {
  fi_pfFont = pfnt;
  // -1 marks "no width of its own": GetFixedWidth then asks the font at each call. A width set for
  // the previous font is dropped here.
  fi_pixFixedWidth = -1;
}

// Turns a requested size into fi_fScale, the factor on the font's cell height. With a cell height
// of 9, FNT_ABSOLUTE 18 gives scale 2; FNT_DRAWPORT_HEIGHT 0.15 on a port 480 high asks for 72
// units and gives scale 8. The result is fixed at the time of the call, so a later change of font
// or draw port does not adjust it.
void CFontInstance::SetSize(FntScaleType eType, FLOAT fSize) {
  // The other types measure against the font's height; without a font they change nothing.
  CFont* pf = fi_pfFont.Get();
  if (pf == nullptr && eType != FNT_FONT_HEIGHT) {
    return;
  }
  // The 0 for a missing font is not used as a divisor: the guard above lets just FNT_FONT_HEIGHT
  // past without a font, and that case ignores fH.
  const FLOAT fH = pf != nullptr ? FLOAT(pf->fnt_pixScrCellHeight) : 0.0f;
  const CDrawPort* pdp = gfxGetCurrentDrawPort();
  switch (eType) {
    case FNT_FONT_HEIGHT:
      fi_fScale = fSize;
      break;
    case FNT_DRAWPORT_HEIGHT:
      // Without a current draw port the old scale stays. The canvas case also needs the port to
      // have a canvas.
      if (pdp != nullptr) {
        fi_fScale = FLOAT(pdp->GetHeight()) * fSize / fH;
      }
      break;
    case FNT_CANVAS_HEIGHT:
      if (pdp != nullptr && pdp->dp_pcvCanvas != nullptr) {
        fi_fScale = FLOAT(pdp->dp_pcvCanvas->cv_pixHeight) * fSize / fH;
      }
      break;
    case FNT_ABSOLUTE:
      fi_fScale = fSize / fH;
      break;
    default:
      break;  // 0, 4 to 7 and everything past 8 change nothing
  }
}

// The inverse of SetSize for the same type, font and draw port: cell height 9 at scale 2 gives 18
// for FNT_ABSOLUTE and 18 / 480 = 0.0375 for a port 480 high. A missing font, port or canvas, or
// an unknown type, answers 0 where SetSize would change nothing.
FLOAT CFontInstance::GetSize(FntScaleType eType) const {
  CFont* pf = fi_pfFont.Get();
  if (pf == nullptr && eType != FNT_FONT_HEIGHT) {
    return 0.0f;
  }
  const FLOAT fH = pf != nullptr ? FLOAT(pf->fnt_pixScrCellHeight) : 0.0f;
  const CDrawPort* pdp = gfxGetCurrentDrawPort();
  switch (eType) {
    case FNT_FONT_HEIGHT:
      return fi_fScale;
    case FNT_DRAWPORT_HEIGHT:
      return pdp != nullptr ? fH * fi_fScale / FLOAT(pdp->GetHeight()) : 0.0f;
    case FNT_CANVAS_HEIGHT:
      return pdp != nullptr && pdp->dp_pcvCanvas != nullptr
                 ? fH * fi_fScale / FLOAT(pdp->dp_pcvCanvas->cv_pixHeight)
                 : 0.0f;
    case FNT_ABSOLUTE:
      return fH * fi_fScale;
    default:
      return 0.0f;
  }
}

// The instance's own width wins, and a stored 0 counts as a width. Only -1 falls through to the
// font.
PIX CFontInstance::GetFixedWidth() const {
  if (fi_pixFixedWidth != -1) {
    return fi_pixFixedWidth;
  }
  CFont* pf = fi_pfFont.Get();
  return pf != nullptr ? pf->fnt_pixScrCellFixWidth : 0;
}

// Wraps the angle into one turn, stores it, derives both shadow factors from it and returns the
// wrapped value. Setting fi_aShadowDirection directly would leave the factors as they were.
FLOAT CFontInstance::SetShadowDirection(FLOAT fDegrees) {
  FLOAT a = std::fmod(fDegrees, 360.0f);
  // fmod keeps the sign of its first argument, so -90 stays -90 and becomes 270 here. A tiny
  // negative angle can round up to 360 itself; the last branch then gives (1, 0), the same as 0
  // degrees.
  if (a < 0.0f) {
    a += 360.0f;
  }
  fi_aShadowDirection = a;
  // The factors walk the square |x| + |y| = 1: (1, 0) at 0, (0, 1) at 90, (-1, 0) at 180 and
  // (0, -1) at 270 degrees. The quadrant is found by comparison, so a NaN falls into the first
  // (with NaN factors) rather than through a float-to-integer conversion.
  const FLOAT b = a * (1.0f / 90.0f);
  // First quadrant: 45 degrees gives b = 0.5 and factors (0.5, 0.5). The test b != b is true for
  // NaN alone.
  if (b < 1.0f || b != b) {
    fi_fShadowFactorX = 1.0f - b;
    fi_fShadowFactorY = b;
  } else if (b < 2.0f) {
    // c is the fraction of the way through this quadrant, as in the branches below: 135 degrees
    // gives c = 0.5 and factors (-0.5, 0.5).
    const FLOAT c = (a - 90.0f) * (1.0f / 90.0f);
    fi_fShadowFactorX = -c;
    fi_fShadowFactorY = 1.0f - c;
  } else if (b < 3.0f) {
    const FLOAT c = (a - 180.0f) * (1.0f / 90.0f);
    fi_fShadowFactorX = c - 1.0f;
    fi_fShadowFactorY = -c;
  } else {
    // 315 degrees gives c = 0.5 and factors (0.5, -0.5), closing the walk towards (1, 0).
    const FLOAT c = (a - 270.0f) * (1.0f / 90.0f);
    fi_fShadowFactorX = c;
    fi_fShadowFactorY = c - 1.0f;
  }
  return fi_aShadowDirection;
}

FLOAT CFontInstance::GetHeight() const { return FLOAT(GetCellHeight()); }

FLOAT CFontInstance::GetScaledHeight() const { return FLOAT(GetCellHeight()) * fi_fScale; }

FLOAT CFontInstance::GetLineStep() const {
  // Line spacing is an extra share of the cell height: 0.5 with height 9 and scale 2 gives 1.5 * 9
  // * 2 = 27. A spacing of 0 packs the lines cell against cell.
  return (fi_fLineSpacing + 1.0f) * FLOAT(GetCellHeight()) * fi_fScale;
}

PIX CFontInstance::GetCellHeight() const {
  CFont* pf = fi_pfFont.Get();
  return pf != nullptr ? pf->fnt_pixScrCellHeight : 0;
}

// Reads the font's width and passes over the instance's own setting, which GetFixedWidth honours.
PIX CFontInstance::GetCellFixWidth() const {
  CFont* pf = fi_pfFont.Get();
  return pf != nullptr ? pf->fnt_pixScrCellFixWidth : 0;
}

// Aspect stretches widths and not heights, so it appears here and in GetCharFixStep but not in
// GetScaledHeight or GetLineStep.
FLOAT CFontInstance::GetScaledFixWidth() const { return FLOAT(GetFixedWidth()) * fi_fAspect * fi_fScale; }

FLOAT CFontInstance::GetCharFixStep() const {
  // The spacing is a share of the fixed width: width 5, spacing 0.2, aspect 1 and scale 2 give a
  // step of 12.
  return FLOAT(GetFixedWidth()) * (fi_fCharFixSpacing + 1.0f) * fi_fAspect * fi_fScale;
}

// Looks the code up in the font's table and then the cell in its array. The result refers to the
// font's own cell, so writing to it changes the font for every instance that uses it. In the
// built-in font code 65 leads to cell 34, while 126 and 200 both end at cell 0, the first through
// its table entry and the second by lying past the table.
CFontCharacter& CFontInstance::GetChar(INDEX iCode) const {
  CFont* pf = FontWithCells(fi_pfFont);
  if (pf == nullptr) {
    return EmptyCell();
  }
  // Codes outside the table, codes mapped below 0 and entries past the cells (a damaged file)
  // all give the replacement cell.
  if (iCode >= 0 && iCode < pf->fnt_aiCharacterLUT.Count()) {
    const INDEX iCell = pf->fnt_aiCharacterLUT[iCode];
    if (iCell >= 0 && iCell < pf->fnt_afcFontCharacters.Count()) {
      return pf->fnt_afcFontCharacters[iCell];
    }
  }
  return pf->fnt_afcFontCharacters[0];
}

// Cell 0 is the replacement by convention, which is why a table entry of 0 stands for "no glyph".
CFontCharacter& CFontInstance::GetReplacementChar() const {
  CFont* pf = FontWithCells(fi_pfFont);
  return pf != nullptr ? pf->fnt_afcFontCharacters[0] : EmptyCell();
}

BOOL CFontInstance::IsCharDefined(INDEX iCode) const {
  CFont* pf = fi_pfFont.Get();
  if (pf == nullptr || iCode < 0 || iCode >= pf->fnt_aiCharacterLUT.Count()) {
    return FALSE;
  }
  // An entry of 0 points at the replacement cell and so counts as undefined. The space of the
  // built-in font maps to cell 1 and is defined, though its image is blank.
  return pf->fnt_aiCharacterLUT[iCode] != 0 ? TRUE : FALSE;
}

SLONG CFontInstance::GetCharWidthA(INDEX iCode) const {
  CFont* pf = fi_pfFont.Get();
  // The range is tested before the fixed-width flag, so a code outside the table gets the
  // replacement's width even in fixed-width mode. Widths here are unscaled.
  if (pf == nullptr || iCode < 0 || iCode >= pf->fnt_aiCharacterLUT.Count()) {
    return GetReplacementChar().fc_slTexCharSizeX;
  }
  if (fi_ulFlags & FNT_FIXED_WIDTH) {
    return GetFixedWidth();
  }
  return GetChar(iCode).fc_slTexCharSizeX;
}

// Gives the blank columns between two glyph images set in neighbouring cells: what is left in the
// first cell to the right of its image, plus the second image's offset. A cell 5 wide with an
// image 3 wide at offset 1 leaves 1 column; a second offset of 2 makes 3. The result is unscaled
// and can be negative.
SLONG CFontInstance::GetCharsSpacing(INDEX iFirst, INDEX iSecond) const {
  const CFontCharacter& fcA = GetChar(iFirst);
  const SLONG slCellWidthA = SLONG(fcA.fc_ulScrCellWidth);
  const SLONG slSizeA = fcA.fc_slTexCharSizeX;
  const SLONG slOffsetA = fcA.fc_slScrCellOffsetX;
  const SLONG slOffsetB = GetChar(iSecond).fc_slScrCellOffsetX;
  // In 32 bits with wrap, as a damaged font's huge values would give it, without overflow.
  return SLONG(ULONG(slOffsetB) + ULONG(slCellWidthA) - ULONG(slSizeA) - ULONG(slOffsetA));
}

// Converts the cell's texel rectangle into texture coordinates, left and top first, then right and
// bottom. In a 128 by 32 texture, a cell at (0, 9) of size 5 by 9 gives (0, 0.28125, 0.0390625,
// 0.5625).
Box2f CFontInstance::GetCharTexPos(INDEX iCode) const {
  const CFontCharacter& fc = GetChar(iCode);
  CFont* pf = fi_pfFont.Get();
  CTexture* ptex = pf != nullptr ? pf->fnt_ptexFont.Get() : nullptr;
  // A texture without texels counts as one texel wide and high (no division by zero).
  const SLONG slW = ptex != nullptr && ptex->GetWidth() > 0 ? ptex->GetWidth() : 1;
  const SLONG slH = ptex != nullptr && ptex->GetHeight() > 0 ? ptex->GetHeight() : 1;
  const FLOAT f1oW = 1.0f / FLOAT(slW);
  const FLOAT f1oH = 1.0f / FLOAT(slH);
  // Offset and size are converted before they are added, so huge values from a damaged font cannot
  // overflow an integer sum.
  return {FLOAT(fc.fc_slTexOffsetX) * f1oW, FLOAT(fc.fc_slTexOffsetY) * f1oH,
          (FLOAT(fc.fc_slTexOffsetX) + FLOAT(fc.fc_slTexCharSizeX)) * f1oW,
          (FLOAT(fc.fc_slTexOffsetY) + FLOAT(fc.fc_slTexCharSizeY)) * f1oH};
}

// A missing font or texture is logged as a guard breach and answered with null, so the caller must
// check the result.
CTexture* CFontInstance::GetFontTexture() const {
  CFont* pf = fi_pfFont.Get();
  if (pf == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  CTexture* ptex = pf->fnt_ptexFont.Get();
  if (ptex == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return ptex;
}

// ---- Current font and editing kit ----

void gfuSetCurrentFont(CFontInstance* pfi) { _pfiCurrent = pfi; }
// Null until a font is set, and again once the current instance is destroyed.
CFontInstance* gfuGetCurrentFont() { return _pfiCurrent; }

// Edit objects are opened, closed and deleted through whichever kit is assigned at that moment, so
// the kit should not be swapped while fonts still hold objects from the old one.
void fntAssignEditingKit(IFontEditingKit* pfek) { _pfekEditingKit = pfek; }

// Makes the font's edit object on first use and reuses it afterwards. The font is assigned to it
// before every opening, so the kit knows which font it edits. Without a kit the call logs a guard
// breach and changes nothing.
void fntEnableEditMode(CFont& fnt) {
  if (_pfekEditingKit == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (fnt.fnt_pefEdit == nullptr) {
    fnt.fnt_pefEdit = _pfekEditingKit->NewEditFont();
  }
  _pfekEditingKit->AssignFont(fnt.fnt_pefEdit, &fnt);
  _pfekEditingKit->OpenForEdit(fnt.fnt_pefEdit);
}

// Needs a kit and an edit object from an earlier fntEnableEditMode; if either is missing it logs a
// guard breach and returns.
void fntDisableEditMode(CFont& fnt) {
  if (_pfekEditingKit == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (fnt.fnt_pefEdit == nullptr) {
    corLogGuardBreach();
    return;
  }
  // The kit's object stays with the font until the font is destroyed.
  _pfekEditingKit->CloseForEdit(fnt.fnt_pefEdit);
}

// Unlike the two calls above, a missing kit or edit object is an ordinary answer here: FALSE, with
// nothing logged.
BOOL fntIsOpenForEdit(const CFont& fnt) {
  return fnt.fnt_pefEdit != nullptr && _pfekEditingKit != nullptr &&
                 _pfekEditingKit->IsOpenForEdit(fnt.fnt_pefEdit)
             ? TRUE
             : FALSE;
}

// Null until edit mode is first enabled. It stays set after edit mode is disabled, so use
// fntIsOpenForEdit to learn the state.
CEditFont* fntGetEditFont(CFont& fnt) { return fnt.fnt_pefEdit; }

// ---- The built-in font ----

namespace {

// Ties a glyph's two positions together: bg_aubRows holds it in place within the 5-column cell,
// while the texture stores just its bg_ubWidth columns, starting at bg_ubX. bg_ubOffset is the
// step from one to the other.
struct CBuiltinGlyph {
  // Glyphs are packed without gaps, so this is the previous glyph's left edge plus its width,
  // starting again at 0 in cells 34 and 63. Widening a glyph moves those after it in the same
  // texture row.
  UBYTE bg_ubX;       // left edge in its texture row
  UBYTE bg_ubWidth;   // 1..5
  UBYTE bg_ubOffset;  // 0..2; offset + width never exceeds the 5-pixel cell
  UBYTE bg_aubRows[9];
};

// Cells 0 to 94: the replacement box, then the codes 32 (space) to 125 ("}"). Nine rows of
// five columns each, bit 4 the leftmost; the columns offset .. offset + width - 1 are the
// glyph image. The base line is row 7; rows 8 holds descenders.
const CBuiltinGlyph _abgGlyphs[95] = {
    {0, 3, 1, {0x00, 0x0E, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0E, 0x00}},    // replacement
    {3, 1, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},    // space
    {4, 1, 2, {0x00, 0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04, 0x00}},    // !
    {5, 3, 0, {0x00, 0x14, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},    // double quote
    {8, 5, 0, {0x00, 0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00, 0x00}},    // #
    {13, 5, 0, {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04, 0x00, 0x00}},   // $
    {18, 5, 0, {0x00, 0x19, 0x1A, 0x04, 0x04, 0x0B, 0x13, 0x00, 0x00}},   // %
    {23, 5, 0, {0x00, 0x08, 0x14, 0x08, 0x15, 0x12, 0x0D, 0x00, 0x00}},   // &
    {28, 1, 0, {0x00, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},   // quote
    {29, 2, 0, {0x00, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x08, 0x00}},   // (
    {31, 2, 0, {0x00, 0x10, 0x08, 0x08, 0x08, 0x08, 0x08, 0x10, 0x00}},   // )
    {33, 5, 0, {0x00, 0x00, 0x15, 0x0E, 0x1F, 0x0E, 0x15, 0x00, 0x00}},   // *
    {38, 5, 0, {0x00, 0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00, 0x00}},   // +
    {43, 2, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x08, 0x10}},   // ,
    {45, 3, 0, {0x00, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00}},   // -
    {48, 1, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}},   // .
    {49, 4, 0, {0x00, 0x02, 0x02, 0x04, 0x04, 0x08, 0x08, 0x10, 0x00}},   // /
    {53, 4, 0, {0x00, 0x0C, 0x12, 0x16, 0x1A, 0x12, 0x12, 0x0C, 0x00}},   // 0
    {57, 3, 0, {0x00, 0x08, 0x18, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00}},   // 1
    {60, 4, 0, {0x00, 0x0C, 0x12, 0x02, 0x04, 0x08, 0x10, 0x1E, 0x00}},   // 2
    {64, 4, 0, {0x00, 0x1C, 0x02, 0x02, 0x0C, 0x02, 0x02, 0x1C, 0x00}},   // 3
    {68, 4, 0, {0x00, 0x04, 0x0C, 0x14, 0x14, 0x1E, 0x04, 0x04, 0x00}},   // 4
    {72, 4, 0, {0x00, 0x1E, 0x10, 0x1C, 0x02, 0x02, 0x12, 0x0C, 0x00}},   // 5
    {76, 4, 0, {0x00, 0x0C, 0x10, 0x1C, 0x12, 0x12, 0x12, 0x0C, 0x00}},   // 6
    {80, 4, 0, {0x00, 0x1E, 0x02, 0x04, 0x04, 0x08, 0x08, 0x08, 0x00}},   // 7
    {84, 4, 0, {0x00, 0x0C, 0x12, 0x12, 0x0C, 0x12, 0x12, 0x0C, 0x00}},   // 8
    {88, 4, 0, {0x00, 0x0C, 0x12, 0x12, 0x0E, 0x02, 0x02, 0x0C, 0x00}},   // 9
    {92, 1, 0, {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00}},   // :
    {93, 2, 0, {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x08, 0x10}},   // ;
    {95, 3, 0, {0x00, 0x00, 0x04, 0x08, 0x10, 0x08, 0x04, 0x00, 0x00}},   // <
    {98, 3, 0, {0x00, 0x00, 0x00, 0x1C, 0x00, 0x1C, 0x00, 0x00, 0x00}},   // =
    {101, 3, 0, {0x00, 0x00, 0x10, 0x08, 0x04, 0x08, 0x10, 0x00, 0x00}},  // >
    {104, 4, 0, {0x00, 0x0C, 0x12, 0x02, 0x04, 0x04, 0x00, 0x04, 0x00}},  // ?
    {108, 5, 0, {0x00, 0x0E, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0E, 0x00}},  // @
    {0, 5, 0, {0x00, 0x04, 0x0A, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x00}},    // A
    {5, 4, 0, {0x00, 0x1C, 0x12, 0x12, 0x1C, 0x12, 0x12, 0x1C, 0x00}},    // B
    {9, 4, 0, {0x00, 0x0C, 0x12, 0x10, 0x10, 0x10, 0x12, 0x0C, 0x00}},    // C
    {13, 4, 0, {0x00, 0x1C, 0x12, 0x12, 0x12, 0x12, 0x12, 0x1C, 0x00}},   // D
    {17, 4, 0, {0x00, 0x1E, 0x10, 0x10, 0x1C, 0x10, 0x10, 0x1E, 0x00}},   // E
    {21, 4, 0, {0x00, 0x1E, 0x10, 0x10, 0x1C, 0x10, 0x10, 0x10, 0x00}},   // F
    {25, 4, 0, {0x00, 0x0C, 0x12, 0x10, 0x16, 0x12, 0x12, 0x0E, 0x00}},   // G
    {29, 4, 0, {0x00, 0x12, 0x12, 0x12, 0x1E, 0x12, 0x12, 0x12, 0x00}},   // H
    {33, 3, 0, {0x00, 0x1C, 0x08, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00}},   // I
    {36, 4, 0, {0x00, 0x06, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C, 0x00}},   // J
    {40, 4, 0, {0x00, 0x12, 0x12, 0x14, 0x18, 0x14, 0x12, 0x12, 0x00}},   // K
    {44, 4, 0, {0x00, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1E, 0x00}},   // L
    {48, 5, 0, {0x00, 0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11, 0x00}},   // M
    {53, 5, 0, {0x00, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11, 0x00}},   // N
    {58, 4, 0, {0x00, 0x0C, 0x12, 0x12, 0x12, 0x12, 0x12, 0x0C, 0x00}},   // O
    {62, 4, 0, {0x00, 0x1C, 0x12, 0x12, 0x1C, 0x10, 0x10, 0x10, 0x00}},   // P
    {66, 4, 0, {0x00, 0x0C, 0x12, 0x12, 0x12, 0x12, 0x16, 0x0E, 0x00}},   // Q
    {70, 4, 0, {0x00, 0x1C, 0x12, 0x12, 0x1C, 0x14, 0x12, 0x12, 0x00}},   // R
    {74, 4, 0, {0x00, 0x0E, 0x10, 0x10, 0x0C, 0x02, 0x02, 0x1C, 0x00}},   // S
    {78, 3, 0, {0x00, 0x1C, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00}},   // T
    {81, 4, 0, {0x00, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x0C, 0x00}},   // U
    {85, 5, 0, {0x00, 0x11, 0x11, 0x11, 0x0A, 0x0A, 0x04, 0x04, 0x00}},   // V
    {90, 5, 0, {0x00, 0x11, 0x11, 0x11, 0x15, 0x15, 0x1B, 0x11, 0x00}},   // W
    {95, 5, 0, {0x00, 0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11, 0x00}},   // X
    {100, 5, 0, {0x00, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04, 0x00}},  // Y
    {105, 4, 0, {0x00, 0x1E, 0x02, 0x04, 0x08, 0x10, 0x10, 0x1E, 0x00}},  // Z
    {109, 2, 0, {0x00, 0x18, 0x10, 0x10, 0x10, 0x10, 0x10, 0x18, 0x00}},  // [
    {111, 4, 0, {0x00, 0x10, 0x10, 0x08, 0x08, 0x04, 0x04, 0x02, 0x00}},  // backslash
    {115, 2, 0, {0x00, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08, 0x18, 0x00}},  // ]
    {0, 5, 0, {0x00, 0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00}},    // ^
    {5, 5, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},    // _
    {10, 2, 0, {0x00, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},   // `
    {12, 5, 0, {0x00, 0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F, 0x00}},   // a
    {17, 5, 0, {0x00, 0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x1E, 0x00}},   // b
    {22, 3, 0, {0x00, 0x00, 0x00, 0x0C, 0x10, 0x10, 0x10, 0x0C, 0x00}},   // c
    {25, 5, 0, {0x00, 0x01, 0x01, 0x0F, 0x11, 0x11, 0x11, 0x0F, 0x00}},   // d
    {30, 5, 0, {0x00, 0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E, 0x00}},   // e
    {35, 3, 0, {0x00, 0x04, 0x08, 0x1C, 0x08, 0x08, 0x08, 0x08, 0x00}},   // f
    {38, 5, 0, {0x00, 0x00, 0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},   // g
    {43, 5, 0, {0x00, 0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11, 0x00}},   // h
    {48, 1, 0, {0x00, 0x10, 0x00, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00}},   // i
    {49, 2, 0, {0x00, 0x08, 0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x10}},   // j
    {51, 4, 0, {0x00, 0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12, 0x00}},   // k
    {55, 2, 0, {0x00, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x08, 0x00}},   // l
    {57, 5, 0, {0x00, 0x00, 0x00, 0x1A, 0x15, 0x15, 0x15, 0x15, 0x00}},   // m
    {62, 5, 0, {0x00, 0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11, 0x00}},   // n
    {67, 5, 0, {0x00, 0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E, 0x00}},   // o
    {72, 5, 0, {0x00, 0x00, 0x00, 0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10}},   // p
    {77, 5, 0, {0x00, 0x00, 0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x01}},   // q
    {82, 4, 0, {0x00, 0x00, 0x00, 0x16, 0x18, 0x10, 0x10, 0x10, 0x00}},   // r
    {86, 4, 0, {0x00, 0x00, 0x00, 0x0E, 0x10, 0x0C, 0x02, 0x1C, 0x00}},   // s
    {90, 3, 0, {0x00, 0x08, 0x08, 0x1C, 0x08, 0x08, 0x08, 0x04, 0x00}},   // t
    {93, 5, 0, {0x00, 0x00, 0x00, 0x11, 0x11, 0x11, 0x11, 0x0F, 0x00}},   // u
    {98, 5, 0, {0x00, 0x00, 0x00, 0x11, 0x11, 0x0A, 0x0A, 0x04, 0x00}},   // v
    {103, 5, 0, {0x00, 0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A, 0x00}},  // w
    {108, 4, 0, {0x00, 0x00, 0x00, 0x12, 0x12, 0x0C, 0x12, 0x12, 0x00}},  // x
    {112, 4, 0, {0x00, 0x00, 0x00, 0x12, 0x12, 0x12, 0x0E, 0x02, 0x0C}},  // y
    {116, 4, 0, {0x00, 0x00, 0x00, 0x1E, 0x04, 0x08, 0x10, 0x1E, 0x00}},  // z
    {120, 3, 1, {0x00, 0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02, 0x00}},  // {
    {123, 1, 2, {0x00, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},  // |
    {124, 3, 1, {0x00, 0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08, 0x00}},  // }
};

// These two limits must agree with the entries where bg_ubX restarts at 0; otherwise glyphs would
// be drawn over each other.
constexpr INDEX FNT_FIRST_ROW1 = 34;  // cells 34..62 on texture row 9
constexpr INDEX FNT_FIRST_ROW2 = 63;  // cells 63..94 on texture row 18
// The fullest row ends at column 126 (left edge 124, width 3), so 128 is wide enough. Three rows
// of 9 texels use 27 of the 32 lines.
constexpr SLONG FNT_TEX_WIDTH = 128;
constexpr SLONG FNT_TEX_HEIGHT = 32;

}  // namespace

// Builds a new font on each call and ignores the identifier. It pushes the cells and paints their
// texels in one pass, then fills the code table, has the texture made through the hook and sets
// the metrics. If the texel buffer cannot be allocated, the cells, table and metrics are still
// built.
CResource* fntCreateDefaultFont(IDENT) {
  CFont* pfnt = new CFont;
  ULONG* pulTexels = static_cast<ULONG*>(memMAlloc(FNT_TEX_WIDTH * FNT_TEX_HEIGHT * 4));
  for (INDEX i = 0; pulTexels != nullptr && i < FNT_TEX_WIDTH * FNT_TEX_HEIGHT; i++) {
    pulTexels[i] = 0x00FFFFFFu;  // only the alpha byte carries the glyphs
  }
  for (INDEX iCell = 0; iCell < 95; iCell++) {
    const CBuiltinGlyph& bg = _abgGlyphs[iCell];
    // The top line of the cell's texture row: cell 10 gives 0, cell 40 gives 9 and cell 70 gives
    // 18.
    const SLONG slY = iCell >= FNT_FIRST_ROW2 ? 18 : iCell >= FNT_FIRST_ROW1 ? 9 : 0;
    // Cells are pushed in table order, so a cell's index equals its place in _abgGlyphs. The code
    // table below relies on that.
    pfnt->fnt_afcFontCharacters.Push() =
        CFontCharacter(bg.bg_ubX, slY, bg.bg_ubWidth, 9, bg.bg_ubOffset, 0, 5, 0);
    for (INDEX iRow = 0; pulTexels != nullptr && iRow < 9; iRow++) {
      for (INDEX iCol = 0; iCol < bg.bg_ubWidth; iCol++) {
        // The mask skips the blank columns left of the image: with offset 1, column 0 tests 0x10
        // >> 1 = 0x08. The texel goes to bg_ubX + iCol without the offset, which the cell record
        // carries instead.
        if (bg.bg_aubRows[iRow] & (0x10 >> (bg.bg_ubOffset + iCol))) {
          // Texels lie line by line: row 1, column 0 of cell 34 is at (9 + 1) * 128 + 0 = 1280.
          pulTexels[(slY + iRow) * FNT_TEX_WIDTH + bg.bg_ubX + iCol] = 0xFFFFFFFFu;
        }
      }
    }
  }
  // A last cell that no code refers to.
  pfnt->fnt_afcFontCharacters.Push() = CFontCharacter(0, 0, 5, 9, 0, 0, 5, -1);
  // Codes 0..31 and 126 ("~") have no glyph; 32..125 map to cells 1..94.
  for (INDEX iCode = 0; iCode < 127; iCode++) {
    // Code 32 gives cell 1, 65 gives 34 and 125 gives 94. The table has 127 entries, so codes from
    // 127 up fall outside it and GetChar answers cell 0 for them.
    pfnt->fnt_aiCharacterLUT.Push() = iCode >= 32 && iCode <= 125 ? iCode - 31 : 0;
  }
  // The hook table starts out empty. If no hook is set by now, the font keeps its cells and
  // metrics but has no texture, and GetFontTexture logs and returns null.
  if (gfx_gthTextures.gth_pfnNewFontTexture != nullptr) {
    pfnt->fnt_ptexFont = gfx_gthTextures.gth_pfnNewFontTexture(FNT_TEX_WIDTH, FNT_TEX_HEIGHT, pulTexels);
  }
  if (pulTexels != nullptr) {
    // The buffer is released straight after the hook returns, so the hook has to finish with the
    // texels during its call.
    memFree(pulTexels);
  }
  // These must match the glyph table: base line on row 7, cells 5 wide and 9 high, and a texture
  // as wide as FNT_TEX_WIDTH.
  pfnt->fnt_pixScrCellBaseLine = 7;
  pfnt->fnt_pixScrCellFixWidth = 5;
  pfnt->fnt_pixScrCellHeight = 9;
  pfnt->fnt_pixTexOriginalWidth = 128;
  pfnt->fnt_pefEdit = nullptr;
  return pfnt;
}

// ---- The Font service ----

namespace {

void StartFontService() {
  rscRegisterBrowseInfo("CFont", "Font", "*.fnt", "CFont", "Font");
  // Makes fntCreateDefaultFont the creator of default resources for the class name "CFont".
  rscRegisterDefaultResourceCreator("CFont", &fntCreateDefaultFont);
}

// Undoes both registrations, repeating the same strings as StartFontService; a change to one must
// be made in the other.
void StopFontService() {
  rscUnregisterBrowseInfo("CFont", "Font", "*.fnt", "CFont", "Font");
  rscUnregisterDefaultResourceCreator("CFont");
}

}  // namespace

// Ties the start and stop functions to the service, so the built-in font's creator is registered
// while the service runs.
CService _svc_Font("Font", "Application", 11, &StartFontService, &StopFontService, SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareFont() {
  // Makes repeated calls harmless: once CFontInstance, the last class declared here, is
  // registered, the rest is skipped.
  if (CFontInstance::md_pdtDataType != nullptr && CFontInstance::md_pdtDataType->IsRegistered()) {
    return;
  }
  // Members refer to their types by name strings, so the "FontFlags" given here must stay equal to
  // the type string of fi_ulFlags below.
  MD_ENUM("FontFlags", MD_FLAGSET,
          {{FNT_BOLD, "FNT_BOLD", "Bold"},
           {FNT_ITALIC, "FNT_ITALIC", "Italic"},
           {FNT_UNDERLINE, "FNT_UNDERLINE", "Underlined"},
           {FNT_FIXED_WIDTH, "FNT_FIXED_WIDTH", "Fixed width"}});
  MD_ENUM("FntScaleType", MD_PLAIN,
          {{FNT_FONT_HEIGHT, "FNT_FONT_HEIGHT", ""},
           {FNT_DRAWPORT_HEIGHT, "FNT_DRAWPORT_HEIGHT", ""},
           {FNT_CANVAS_HEIGHT, "FNT_CANVAS_HEIGHT", ""},
           {FNT_ABSOLUTE, "FNT_ABSOLUTE", ""}});

  MD_BEGIN_CLASS(CFontCharacter, "CFontCharacter", 1, "", 0);
  MD_MEMBER(fc_slTexOffsetX, "SLONG", "", "1", 0);
  MD_MEMBER(fc_slTexOffsetY, "SLONG", "", "2", 0);
  MD_MEMBER(fc_slTexCharSizeX, "SLONG", "", "3", 0);
  MD_MEMBER(fc_slTexCharSizeY, "SLONG", "", "4", 0);
  MD_MEMBER(fc_slScrCellOffsetX, "SLONG", "", "5", 0);
  MD_MEMBER(fc_slScrCellOffsetY, "SLONG", "", "6", 0);
  MD_MEMBER(fc_ulScrCellWidth, "ULONG", "", "7", 0);
  MD_MEMBER(fc_sbTexIndex, "SBYTE", "", "8", 0);
  MD_END_CLASS();

  // The editing kit's object is opaque: declared so that the font's pointer to it has a type,
  // and abstract so that no file can make one.
  MD_BEGIN_CLASS(CEditFont, "CEditFont", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CFont, "CFont", 1, "CResource", 0);
  MD_MEMBER(fnt_pixScrCellBaseLine, "PIX", "", "1", 0);
  MD_MEMBER(fnt_pixScrCellFixWidth, "PIX", "", "2", 0);
  MD_MEMBER(fnt_pixScrCellHeight, "PIX", "", "3", 0);
  MD_MEMBER(fnt_pixTexOriginalWidth, "PIX", "", "4", 0);
  MD_MEMBER(fnt_ptexFont, "Ptr<CTexture>", "", "5", 0);
  MD_MEMBER(fnt_afcFontCharacters, "CStaticStackArray<CFontCharacter>", "", "6", 0);
  MD_MEMBER(fnt_aiCharacterLUT, "CStaticStackArray<INDEX>", "", "7", 0);
  // Marked as owned, in line with the destructor, which has the kit delete the object.
  MD_MEMBER(fnt_pefEdit, "CEditFont*", "", "10", SMF_OWNED | SMF_EDIT);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CFontInstance, "CFontInstance", 3, "", 0);
  MD_MEMBER(fi_pfFont, "Ptr<CFont>", "Font", "1", SMF_NONE | SMF_BROWSE);
  MD_MEMBER(fi_colDefault, "COLOR", "Color", "2", 0);
  MD_MEMBER(fi_ulFlags, "FontFlags", "Flags", "3", 0);
  MD_MEMBER(fi_fCharFixSpacing, "FLOAT", "Char fix spacing", "4", 0);
  MD_MEMBER(fi_fLineSpacing, "FLOAT", "Line spacing", "5", 0);
  MD_MEMBER(fi_fScale, "FLOAT", "Scale", "6", 0);
  MD_MEMBER(fi_fAspect, "FLOAT", "Aspect", "7", 0);
  // May hold -1 after SetFont, the marker that GetFixedWidth replaces with the font's own width.
  MD_MEMBER(fi_pixFixedWidth, "PIX", "Fixed width", "8", 0);
  MD_MEMBER(fi_fSmallCapsScale, "FLOAT", "Small caps scale", "9", 0);
  MD_MEMBER(fi_colShadow, "COLOR", "Shadow color", "10", 0);
  MD_MEMBER(fi_aShadowDirection, "FLOAT", "Shadow direction", "11", 0);
  MD_MEMBER(fi_fShadowDistance, "FLOAT", "Shadow distance", "12", 0);
  MD_MEMBER(fi_fShadowFactorX, "FLOAT", "", "13", 0);
  MD_MEMBER(fi_fShadowFactorY, "FLOAT", "", "14", 0);
  MD_MEMBER(fi_slTracking, "SLONG", "Tracking", "16", 0);
  MD_MEMBER(fi_idName, "IDENT", "Name", "15", 0);
  MD_HOOK(MD_GETNAME, &CFontInstance::mdGetName);
  // Lets a font change made through the metadata refresh fi_pixFixedWidth, since such a change
  // does not pass through SetFont.
  MD_HOOK(MD_POSTCHANGE, &CFontInstance::mdPostChange);
  MD_END_CLASS();
}

void mdDeclareFontService() {
  // Looks the service up by name first, so a second call does not declare it twice.
  if (mdFindDataByName("_svc_Font") == nullptr) {
    MD_SERVICE(_svc_Font);
  }
}

}  // namespace DrovaneEngine
