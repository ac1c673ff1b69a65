// Text resources: plain texts split into hard lines with per-character attributes, text markers
// that find their text again after a reload, colorizers, and the resource file type of texts.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/ResourceFile.h"
#include "Core/Service.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CText;

// How a run of characters looks in an editing tool.
class CAttributes {
  MD_DECLARE_CLASS(CAttributes)
 public:
  COLOR at_colPaper = 0xFFFFFFFF;
  COLOR at_colInk = 0xFF000000;
  BOOL at_bBold = FALSE;
  BOOL at_bItalic = FALSE;
  IDENT at_idFont;  // "Font.Default_Fixed" by default
  CAttributes();
};

// One line of a text, its line end included.
class CHardLine {
  MD_DECLARE_CLASS(CHardLine)
 public:
  CString hl_strLine;
  // One index into the text's txt_aatAttributes per byte of hl_strLine; growth step 16.
  CStaticStackArray<UBYTE> hl_aubAttributes;
  CHardLine() = default;
  // The line with attribute 0 on every byte.
  explicit CHardLine(const CString& strLine);
};

// A position in a text. A registered marker is listed by its address in _ctmAllTextMarkers (and
// in its text), so it unregisters itself when it is destroyed; a copy starts unregistered.
class CTextMarker {
  MD_DECLARE_CLASS(CTextMarker)
 public:
  Handle<CText> tm_htxtText;  // null when the marker has no text (or the text is gone)
  CString tm_strFileName;     // the text's file, by which the marker finds a reloaded text
  INDEX tm_iHardLine = 0;
  INDEX tm_iCharacter = 0;  // byte within the line

  CTextMarker() = default;
  // At (0, 0) of the text; the file name only when the text is shared through the stock.
  explicit CTextMarker(CText* ptxt);
  CTextMarker(const CTextMarker& tm) = default;
  CTextMarker& operator=(const CTextMarker& tm) = default;
  ~CTextMarker();

  // Line first, then character.
  bool operator<(const CTextMarker& tm) const;
  bool operator>(const CTextMarker& tm) const;
};

// Assigns attributes to the lines of a text (syntax colouring, for instance). The text owns its
// colorizer and deletes it through its virtual destructor.
class CTextColorizer {
  MD_DECLARE_CLASS_TYPE(CTextColorizer)
 public:
  virtual CDataType* mdGetDataType() const = 0;
  // Sets the attribute bytes of hard lines iFirst..iLast (inclusive).
  virtual void ColorizeLines(CText* ptxt, INDEX iFirst, INDEX iLast) = 0;
  virtual ~CTextColorizer() = default;

  // Gives every character of every line the attribute (as a UBYTE).
  void ColorizeWholeTextWithAtribute(CText* ptxt, INDEX iAttribute);
};

// A plain text resource.
class CText : public CResource {
  MD_DECLARE_CLASS(CText)
 public:
  CDynamicContainer<CHardLine> txt_chlHardLines;      // owned; growth step 16
  CStaticStackArray<CAttributes> txt_aatAttributes;   // growth step 16
  CDynamicContainer<CTextMarker> txt_ctmTextMarkers;  // not owned; growth step 16
  CTextColorizer* txt_ptcTextColorizer = nullptr;     // owned; may be null
  // TRUE while the text is listed in _ctxtAllTexts (a text made on a loader thread is listed
  // only when its load resolves on the engine thread).
  BOOL txt_bListed = FALSE;

  // Attribute 0 with the defaults, one empty line, no markers, no colorizer.
  CText();
  // An independent text: its own copies of the lines and the attribute table, no colorizer and
  // no markers.
  CText(const CText& txt);
  // Takes copies of the lines and the attribute table; keeps its own colorizer and markers.
  CText& operator=(const CText& txt);
  ~CText() override;

  // Replaces the lines by those of the string: each runs up to and including a line feed; a
  // final line feed starts no empty line; the empty string gives one empty line.
  void FromString(const char* str);
  // The lines joined (they carry their own line ends).
  CString ToString() const;
  // TRUE for no lines, or one empty line.
  BOOL IsTextEmpty() const;
  // Deletes the present colorizer and takes ownership of the new one (which may be null).
  void SetColorizer(CTextColorizer* ptc);
  void ColorizeText();
  void ColorizeTextRange(INDEX iFirst, INDEX iLast);
  // Rebinds the registered markers of the text's file name to this text.
  void UpdateTextMarkers();

 private:
  void DeleteLines();
  void CopyLinesFrom(const CText& txt);
};

// Every live text made on the engine thread (and every loaded one once its load resolved).
extern CDynamicContainer<CText> _ctxtAllTexts;
// Every registered marker; not owned.
extern CDynamicContainer<CTextMarker> _ctmAllTextMarkers;

// Registering twice, or unregistering a marker that is not registered, changes nothing.
void RegisterTextMarker(CTextMarker* ptm);
void UnregisterTextMarker(CTextMarker* ptm);

// Layout of one hard line as a text renderer of another module computes it; the engine neither
// fills nor reads it.
class CHardLineRenderCharsInfo {
 public:
  SLONG hlrci_slValue0 = 0;
  SLONG hlrci_slValue1 = 0;
  CStaticStackArray<Vector2f> hlrci_avPositions;  // growth step 16
  CStaticStackArray<Vector2f> hlrci_avSizes;      // growth step 16
  CStaticStackArray<SLONG> hlrci_aslValues;       // growth step 16
};

// Text files bigger than this, or with more lines, are refused.
constexpr SLONG TXT_MAX_FILE_BYTES = 64 * 1024 * 1024;
constexpr INDEX TXT_MAX_LINES = 4000000;

// The resource file type of plain texts: any name, any stream whose first bytes look like text.
class CTextFileType : public CResourceFileType {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
  INDEX GetLoadPriority() override;
  INDEX GetSavePriority() override;
  // A file that holds one text (or a class derived from it) and nothing else.
  BOOL CanSave(CResourceFile* prf) override;
  // Writes the text's lines, without a byte-order mark.
  void Save_t(CResourceFile* prf) override;
  BOOL TestFileName(const char* strFileName) override;
  BOOL TestStream(CStream& strm) override;
  CResourceFile* Load_t(CStream& strm) override;
};

// Reads a whole text stream as a CString: a UTF-16 byte-order mark (either order) converts the
// text to UTF-8, a UTF-8 mark is dropped. Refuses (naming the stream) a stream of more than
// TXT_MAX_FILE_BYTES and a text that holds a 0 byte or 0 unit.
CString txtReadText_t(CStream& strm);

// Creates the file type of plain texts and registers it (once per process).
void engCreateTextFileType();

// Lists plain texts and script sources in the editor's resource browser.
extern CService _svc_Text;

}  // namespace DrovaneEngine
