// Bitmap fonts: the character cells, the font resource ("*.fnt"), the font instance that text
// is drawn with, the current font, the editing kit's interface and the built-in 5 x 9 font.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/Types.h"
#include "materials/Texture.h"

namespace DrovaneEngine {

// One character cell: where the glyph lies in the font texture and how it sits in its screen
// cell. Copied by its bytes.
class CFontCharacter {
  MD_DECLARE_CLASS(CFontCharacter)
 public:
  SLONG fc_slTexOffsetX = 0;      // left edge of the glyph in the texture, texels
  SLONG fc_slTexOffsetY = 0;      // top edge of the glyph in the texture, texels
  SLONG fc_slTexCharSizeX = 0;    // glyph width in texels; also its drawn width before scaling
  SLONG fc_slTexCharSizeY = 0;    // glyph height in texels
  SLONG fc_slScrCellOffsetX = 0;  // glyph's offset inside its screen cell, pixels
  SLONG fc_slScrCellOffsetY = 0;
  ULONG fc_ulScrCellWidth = 0;  // the advance of a proportional font, pixels
  SBYTE fc_sbTexIndex = -1;

  CFontCharacter() = default;
  CFontCharacter(SLONG slTexOffsetX, SLONG slTexOffsetY, SLONG slTexCharSizeX, SLONG slTexCharSizeY,
                 SLONG slScrCellOffsetX, SLONG slScrCellOffsetY, ULONG ulScrCellWidth, SBYTE sbTexIndex)
      : fc_slTexOffsetX(slTexOffsetX),
        fc_slTexOffsetY(slTexOffsetY),
        fc_slTexCharSizeX(slTexCharSizeX),
        fc_slTexCharSizeY(slTexCharSizeY),
        fc_slScrCellOffsetX(slScrCellOffsetX),
        fc_slScrCellOffsetY(slScrCellOffsetY),
        fc_ulScrCellWidth(ulScrCellWidth),
        fc_sbTexIndex(sbTexIndex) {}
};

// The editing kit's own object for a font open in the editor; the engine only keeps its pointer.
class CEditFont {
  MD_DECLARE_CLASS(CEditFont)
};

// What the world editor hands in to edit fonts.
class IFontEditingKit {
 public:
  virtual ~IFontEditingKit() = default;  // the first slot, never called by the engine
  virtual CEditFont* NewEditFont() = 0;
  virtual void DeleteEditFont(CEditFont* pef) = 0;
  virtual void AssignFont(CEditFont* pef, class CFont* pfnt) = 0;
  virtual void OpenForEdit(CEditFont* pef) = 0;
  virtual void CloseForEdit(CEditFont* pef) = 0;
  virtual BOOL IsOpenForEdit(CEditFont* pef) = 0;
};

// The font resource, kept in "*.fnt" files by the generic serialisation.
class CFont : public CResource {
  MD_DECLARE_CLASS(CFont)
 public:
  PIX fnt_pixScrCellBaseLine = 0;   // base line, pixels from the cell's top
  PIX fnt_pixScrCellFixWidth = 0;   // cell width of fixed-width spacing
  PIX fnt_pixScrCellHeight = 0;     // height of every cell: the unscaled font height
  PIX fnt_pixTexOriginalWidth = 0;  // width of the texture the cells were laid out for
  Ptr<CTexture> fnt_ptexFont;       // the glyphs; may be null in a damaged file
  CStaticStackArray<CFontCharacter> fnt_afcFontCharacters;  // cell 0 is the replacement cell
  CStaticStackArray<INDEX> fnt_aiCharacterLUT;              // code -> cell; 0 marks a code without a glyph
  CEditFont* fnt_pefEdit = nullptr;  // the editing kit's; released through it; null when closed

  CFont();
  // Copies everything but the editor's object (only the source releases it).
  CFont(const CFont& fnt);
  CFont& operator=(const CFont& fnt);
  ~CFont() override;
};

// Style bits of a font instance.
enum FontFlags : ULONG {
  FNT_BOLD = 1,
  FNT_ITALIC = 2,
  FNT_UNDERLINE = 4,
  FNT_FIXED_WIDTH = 256,
};

// What the size given to SetSize and GetSize measures.
enum FntScaleType : SLONG {
  FNT_FONT_HEIGHT = 1,      // the scale itself
  FNT_DRAWPORT_HEIGHT = 2,  // the text height as a fraction of the current draw port's height
  FNT_CANVAS_HEIGHT = 3,    // the text height as a fraction of that draw port's canvas height
  FNT_ABSOLUTE = 8,         // the text height in pixels
};

// A font with everything that varies per use: size, aspect, colour, style, spacing, shadow.
class CFontInstance {
  MD_DECLARE_CLASS(CFontInstance)
 public:
  Ptr<CFont> fi_pfFont;  // may be null
  COLOR fi_colDefault = 0xFFFFFFFF;
  ULONG fi_ulFlags = 0;             // FontFlags
  FLOAT fi_fCharFixSpacing = 0.0f;  // extra fixed-width advance, fraction of the fixed width
  FLOAT fi_fLineSpacing = 0.0f;     // extra line advance, fraction of the cell height
  FLOAT fi_fScale = 1.0f;           // applied to the font's pixel metrics
  FLOAT fi_fAspect = 1.0f;          // additional horizontal factor
  PIX fi_pixFixedWidth = 0;         // -1 selects the font's fixed width
  FLOAT fi_fSmallCapsScale = 1.0f;  // kept and saved; text drawing does not read it
  COLOR fi_colShadow = 0xFF000000;
  FLOAT fi_aShadowDirection = 0.0f;  // degrees in [0, 360)
  FLOAT fi_fShadowDistance = 0.0f;   // drawn only above 0; -1 once disabled
  FLOAT fi_fShadowFactorX = 0.0f;    // derived from the direction
  FLOAT fi_fShadowFactorY = 0.0f;
  SLONG fi_slTracking = 0;  // extra advance between characters, font pixels
  IDENT fi_idName;          // shown as the instance's name

  CFontInstance();
  explicit CFontInstance(CFont* pfnt);
  CFontInstance(const CFontInstance& fi) = default;
  CFontInstance& operator=(const CFontInstance& fi) = default;
  ~CFontInstance();

  CString mdGetName() const;
  BOOL mdPostChange(CMetaPointer mpObject, CMetaPointer mpMember);

  void SetFont(Ptr<CFont> pfnt);
  CFont* GetFont() const { return fi_pfFont.Get(); }
  void SetSize(FntScaleType eType, FLOAT fSize);
  FLOAT GetSize(FntScaleType eType) const;
  FLOAT GetScale() const { return fi_fScale; }
  void SetAspectRatio(FLOAT fAspect) { fi_fAspect = fAspect; }
  FLOAT GetAspectRatio() const { return fi_fAspect; }
  void SetNormal() { fi_ulFlags &= ~ULONG(FNT_BOLD | FNT_ITALIC | FNT_UNDERLINE); }
  void SetBold(BOOL b) { SetFlag(FNT_BOLD, b); }
  ULONG IsBold() const { return fi_ulFlags & FNT_BOLD; }
  void SetItalic(BOOL b) { SetFlag(FNT_ITALIC, b); }
  ULONG IsItalic() const { return fi_ulFlags & FNT_ITALIC; }
  void SetProportional(BOOL b) { SetFlag(FNT_FIXED_WIDTH, !b); }
  BOOL IsProportional() const { return (fi_ulFlags & FNT_FIXED_WIDTH) == 0 ? 1 : 0; }
  void SetFixedWidth(PIX pix) { fi_pixFixedWidth = pix; }
  PIX GetFixedWidth() const;
  void SetCharFixSpacing(FLOAT f) { fi_fCharFixSpacing = f; }
  FLOAT GetCharFixSpacing() const { return fi_fCharFixSpacing; }
  void SetTracking(SLONG sl) { fi_slTracking = sl; }
  SLONG GetTracking() const { return fi_slTracking; }
  void SetLineSpacing(FLOAT f) { fi_fLineSpacing = f; }
  FLOAT GetLineSpacing() const { return fi_fLineSpacing; }
  void SetDefaultColor(COLOR col) { fi_colDefault = col; }
  COLOR GetDefaultColor() const { return fi_colDefault; }
  void SetShadowColor(COLOR col) { fi_colShadow = col; }
  COLOR GetShadowColor() const { return fi_colShadow; }
  void SetShadowDistance(FLOAT f) { fi_fShadowDistance = f; }
  FLOAT GetShadowDistance() const { return fi_fShadowDistance; }
  void DisableShadow() { fi_fShadowDistance = -1.0f; }
  FLOAT SetShadowDirection(FLOAT fDegrees);
  FLOAT GetShadowDirection() const { return fi_aShadowDirection; }
  void GetShadowFactors(FLOAT& fX, FLOAT& fY) const {
    fX = fi_fShadowFactorX;
    fY = fi_fShadowFactorY;
  }

  // Metrics of the font (0 without one).
  FLOAT GetHeight() const;
  FLOAT GetScaledHeight() const;
  FLOAT GetLineStep() const;
  PIX GetCellHeight() const;
  PIX GetCellFixWidth() const;
  FLOAT GetScaledFixWidth() const;
  FLOAT GetCharFixStep() const;
  FLOAT GetBoldAdjustX() const { return FLOAT(GetFixedWidth()) * 0.2f; }
  FLOAT GetItalicAdjustX() const { return FLOAT(GetFixedWidth()) * 0.2f; }

  // Character queries; codes the font lacks give the replacement cell, and a font without
  // cells (or no font) gives an empty cell.
  CFontCharacter& GetChar(INDEX iCode) const;
  CFontCharacter& GetReplacementChar() const;
  BOOL IsCharDefined(INDEX iCode) const;
  SLONG GetCharWidthA(INDEX iCode) const;
  SLONG GetCellWidth(INDEX iCode) const { return SLONG(GetChar(iCode).fc_ulScrCellWidth); }
  SLONG GetCharsSpacing(INDEX iFirst, INDEX iSecond) const;
  Box2f GetCharTexPos(INDEX iCode) const;
  // Null, with a guard breach, when there is no font or the font has no texture.
  CTexture* GetFontTexture() const;

 private:
  void SetFlag(ULONG ulFlag, BOOL b) {
    if (b) {
      fi_ulFlags |= ulFlag;
    } else {
      fi_ulFlags &= ~ulFlag;
    }
  }
};

// The current font of the drawing kit (not owned; null when none).
void gfuSetCurrentFont(CFontInstance* pfi);
CFontInstance* gfuGetCurrentFont();

// The editing kit (not owned; null removes it) and edit mode.
void fntAssignEditingKit(IFontEditingKit* pfek);
void fntEnableEditMode(CFont& fnt);
void fntDisableEditMode(CFont& fnt);
BOOL fntIsOpenForEdit(const CFont& fnt);
CEditFont* fntGetEditFont(CFont& fnt);

// The built-in font: 96 cells of 5 x 9 pixels in a 128 x 32 texture; the default resource of
// "CFont" (the class argument is ignored).
CResource* fntCreateDefaultFont(IDENT idClass);

extern CService _svc_Font;

void mdDeclareFont();
void mdDeclareFontService();

}  // namespace DrovaneEngine
