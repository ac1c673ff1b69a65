// The resource file type of plain texts: recognising, reading and writing text files.
#include <cstring>
#include <vector>

#include "Core/Exception.h"
#include "Core/Loader.h"
#include "Core/Stream.h"
#include "Core/Unicode.h"
#include "startup/Text.h"

namespace DrovaneEngine {

namespace {

// Every name is accepted, so the type is tried after all others when loading.
constexpr INDEX TXT_LOAD_PRIORITY = INDEX(0x80000001);
// Saving goes before the generic type of declared classes (priority 100), which would otherwise
// write a text as a binary file of declarations; only files of one text are taken (CanSave).
constexpr INDEX TXT_SAVE_PRIORITY = 101;

// Binds the registered markers of the file to a loaded text once the text is registered in its
// named file (on the engine thread, when the load completes).
class CUpdateTextMarkersTask : public CResourceTask {
 public:
  explicit CUpdateTextMarkersTask(CText* ptxt) : utm_htxt(hvPointerToHandle(ptxt, CText::md_pdtDataType)) {}
  CDataType* mdGetDataType() const override { return nullptr; }
  void OnExecute(CResource*) override {
    if (CText* ptxt = utm_htxt.Get()) {
      ptxt->UpdateTextMarkers();
    }
  }

 private:
  Handle<CText> utm_htxt;
};

// The file's default resource when that is a text.
CText* FindDefaultText(CResourceFile* prf) {
  if (prf == nullptr || CText::md_pdtDataType == nullptr) {
    return nullptr;
  }
  CResource* pres = prf->FindDefaultResource();
  if (pres == nullptr || !mdIsDerivedFrom(pres->mdGetDataType(), CText::md_pdtDataType)) {
    return nullptr;
  }
  return static_cast<CText*>(pres);
}

[[noreturn]] void ThrowFileError_t(const CString& strFile, const CString& strMessage) {
  throw CFileException(strMessage.c_str(), strFile.c_str());
}

// The lines FromString makes of the text (a final line feed starts no line; "" makes one).
SQUAD CountLines(const CString& str) {
  const char* pch = str.c_str();
  const char* pchEnd = pch + str.Length();
  SQUAD ct = 0;
  while (pch < pchEnd) {
    const char* pchLF = static_cast<const char*>(memchr(pch, '\n', size_t(pchEnd - pch)));
    ct++;
    if (pchLF == nullptr) {
      break;
    }
    pch = pchLF + 1;
  }
  return ct > 0 ? ct : 1;
}

}  // namespace

CString txtReadText_t(CStream& strm) {
  const CString strFile = strm.GetDescription();
  const SLONG slBytes = strm.GetBytesLeft_t();
  if (slBytes > TXT_MAX_FILE_BYTES) {
    ThrowFileError_t(strFile,
                     strPrintF("Cannot load text %1: it has %2 bytes, more than the %3 a text may have.",
                               strArg(strFile, "q"), slBytes, TXT_MAX_FILE_BYTES));
  }
  std::vector<UBYTE> aub(size_t(slBytes > 0 ? slBytes : 0));
  if (slBytes > 0) {
    strm.Read_t(aub.data(), slBytes);
  }
  // A CString ends at a 0 unit or byte: a text that holds one would lose the rest of its bytes,
  // and saving it back would truncate the file.
  CString str;
  const SQUAD sqZero = strDecodeTextFile(aub.data(), aub.size(), str);
  if (sqZero >= 0) {
    const bool bUTF16 =
        aub.size() >= 2 && ((aub[0] == 0xFF && aub[1] == 0xFE) || (aub[0] == 0xFE && aub[1] == 0xFF));
    ThrowFileError_t(strFile, strPrintF("Cannot load text %1: it holds a 0 %2 (at byte %3).",
                                        strArg(strFile, "q"), bUTF16 ? "character" : "byte", SLONG(sqZero)));
  }
  return str;
}

INDEX CTextFileType::GetLoadPriority() { return TXT_LOAD_PRIORITY; }
INDEX CTextFileType::GetSavePriority() { return TXT_SAVE_PRIORITY; }

BOOL CTextFileType::CanSave(CResourceFile* prf) {
  return FindDefaultText(prf) != nullptr && prf->GetResourcesCount() == 1;
}

void CTextFileType::Save_t(CResourceFile* prf) {
  CText* ptxt = FindDefaultText(prf);
  if (ptxt == nullptr) {
    const CString strFile = prf != nullptr ? prf->GetFileName() : CString("");
    ThrowFileError_t(strFile, strPrintF("Cannot save %1 as text: it holds no text.", strArg(strFile, "q")));
  }
  const CString str = ptxt->ToString();
  CStream strm;
  // A safe write: a failure keeps the old file.
  strm.OpenFile_t(prf->GetFileName().c_str(), "ws");
  strm.Write_t(str.c_str(), str.Length());
  strm.Close_t();
}

BOOL CTextFileType::TestFileName(const char*) { return TRUE; }

BOOL CTextFileType::TestStream(CStream& strm) {
  UBYTE aub[256];
  SLONG ct = 0;
  try {
    ct = strm.Peek_t(aub, SLONG(sizeof(aub)));
  } catch (const CException&) {
    return FALSE;  // an unreadable stream is not claimed
  }
  if (ct >= 2 && ((aub[0] == 0xFF && aub[1] == 0xFE) || (aub[0] == 0xFE && aub[1] == 0xFF))) {
    return TRUE;
  }
  if (ct >= 3 && aub[0] == 0xEF && aub[1] == 0xBB && aub[2] == 0xBF) {
    return TRUE;
  }
  for (SLONG i = 0; i < ct; i++) {
    const UBYTE ub = aub[i];
    if (!chIsValidChar(char(ub)) && ub != 13 && ub != 9 && ub != 32 && ub != 31) {
      return FALSE;
    }
  }
  return TRUE;
}

CResourceFile* CTextFileType::Load_t(CStream& strm) {
  const CString strFile = strm.GetDescription();
  // Everything is read and checked before any object is made.
  const CString strText = txtReadText_t(strm);
  const SQUAD sqLines = CountLines(strText);
  if (sqLines > TXT_MAX_LINES) {
    ThrowFileError_t(strFile,
                     strPrintF("Cannot load text %1: it has %2 lines, more than the %3 a text may have.",
                               strArg(strFile, "q"), sqLines, TXT_MAX_LINES));
  }
  CText* ptxt = static_cast<CText*>(mdNewObject<CText>(CText::md_pdtDataType, -1).mp_pObject);
  if (ptxt == nullptr) {
    ThrowFileError_t(strFile, strPrintF("Cannot load text %1: out of memory.", strArg(strFile, "q")));
  }
  ptxt->FromString(strText.c_str());
  // A text fresh from its file counts as unchanged.
  ptxt->res_sqChangeCounter = 0;
  CResourceFile* prf =
      static_cast<CResourceFile*>(mdNewObject<CResourceFile>(CResourceFile::md_pdtDataType, -1).mp_pObject);
  if (prf == nullptr) {
    mdDeleteObject<CText>(CMetaPointer(CText::md_pdtDataType, ptxt), -1);
    ThrowFileError_t(strFile, strPrintF("Cannot load text %1: out of memory.", strArg(strFile, "q")));
  }
  // The file is named by the stock after this returns (naming it here would enter it in the
  // stock from inside the load).
  prf->RegisterResource(ptxt, -1);
  mlAddPostLoadTask(ptxt, new CUpdateTextMarkersTask(ptxt));
  return prf;
}

void engCreateTextFileType() {
  // One type for the life of the process, however often the engine starts.
  static CTextFileType* _pftText = nullptr;
  if (_pftText == nullptr) {
    _pftText = new CTextFileType;
    _pftText->AddRef();  // kept for the life of the process
  }
  _pftText->Register();
}

}  // namespace DrovaneEngine
