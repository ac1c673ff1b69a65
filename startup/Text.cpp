// Text resources: hard lines, attributes, colorizers, the text itself and the declarations.
#include "startup/Text.h"

#include <cstring>

#include "Core/Loader.h"
#include "Core/MetaDeclare.h"
#include "Core/Resource.h"
#include "Core/Threads.h"
#include "startup/StartupDeclarationUnits.h"
#include "startup/Text_local.h"

namespace DrovaneEngine {

CDynamicContainer<CText> _ctxtAllTexts;

CAttributes::CAttributes() : at_idFont(strConvertStringToID("Font.Default_Fixed")) {}

CHardLine::CHardLine(const CString& strLine) : hl_strLine(strLine) {
  hl_aubAttributes.Push(hl_strLine.Length());  // zero-filled
}

namespace {

CHardLine* NewHardLine() {
  return static_cast<CHardLine*>(mdNewObject<CHardLine>(CHardLine::md_pdtDataType, -1).mp_pObject);
}

void DeleteHardLine(CHardLine* phl) {
  mdDeleteObject<CHardLine>(CMetaPointer(CHardLine::md_pdtDataType, phl), -1);
}

// Through the memory protocol of its dynamic type when that has delete glue, else plainly; the
// destructor is virtual either way.
void DeleteColorizer(CTextColorizer* ptc) {
  if (ptc == nullptr) {
    return;
  }
  CDataType* pdt = ptc->mdGetDataType();
  if (pdt != nullptr && pdt->GetKind() == DTT_STRUCT &&
      static_cast<CDataType_Struct*>(pdt)->HasOwnGlue(MD_DELETE)) {
    mdDelete(CMetaPointer(pdt, dynamic_cast<void*>(ptc)));
  } else {
    delete ptc;
  }
}

// Lists a text that was made on a loader thread, once its load resolves on the engine thread.
class CListTextTask : public CResourceTask {
 public:
  explicit CListTextTask(CText* ptxt) : ltt_htxt(hvPointerToHandle(ptxt, CText::md_pdtDataType)) {}
  CDataType* mdGetDataType() const override { return nullptr; }
  void OnExecute(CResource*) override {
    CText* ptxt = ltt_htxt.Get();  // null when the text died before its load resolved
    if (ptxt != nullptr && !ptxt->txt_bListed) {
      _ctxtAllTexts.Add(ptxt);
      ptxt->txt_bListed = TRUE;
    }
  }

 private:
  Handle<CText> ltt_htxt;
};

// Every text is in _ctxtAllTexts once; a loader thread must not touch the list.
void ListNewText(CText* ptxt) {
  if (corIsLoaderThread()) {
    mlAddPostLoadTask(ptxt, new CListTextTask(ptxt));
    return;
  }
  _ctxtAllTexts.Add(ptxt);
  ptxt->txt_bListed = TRUE;
}

}  // namespace

void CTextColorizer::ColorizeWholeTextWithAtribute(CText* ptxt, INDEX iAttribute) {
  if (ptxt == nullptr) {
    return;
  }
  const UBYTE ub = UBYTE(iAttribute);
  for (INDEX i = 0; i < ptxt->txt_chlHardLines.Count(); i++) {
    CHardLine* phl = ptxt->txt_chlHardLines.Pointer(i);
    if (phl == nullptr) {
      continue;
    }
    // A line read from a damaged file may have fewer attribute bytes than characters.
    txtFitAttributes(*phl);
    for (INDEX iChar = 0; iChar < phl->hl_aubAttributes.Count(); iChar++) {
      phl->hl_aubAttributes[iChar] = ub;
    }
  }
}

void txtFitAttributes(CHardLine& hl) {
  const INDEX ctChars = hl.hl_strLine.Length();
  if (hl.hl_aubAttributes.Count() < ctChars) {
    hl.hl_aubAttributes.Push(ctChars - hl.hl_aubAttributes.Count());
  } else if (hl.hl_aubAttributes.Count() > ctChars) {
    hl.hl_aubAttributes.PopUntil(ctChars - 1);
  }
}

// ---- CText ----

CText::CText() {
  txt_chlHardLines.SetAllocationStep(16);
  txt_aatAttributes.SetAllocationStep(16);
  txt_ctmTextMarkers.SetAllocationStep(16);
  txt_aatAttributes.Push();
  if (CHardLine* phl = NewHardLine()) {
    txt_chlHardLines.Add(phl);
  }
  ListNewText(this);
}

CText::CText(const CText& txt) : CResource(txt) {
  txt_chlHardLines.SetAllocationStep(16);
  txt_ctmTextMarkers.SetAllocationStep(16);
  txt_aatAttributes = txt.txt_aatAttributes;
  CopyLinesFrom(txt);
  ListNewText(this);
}

CText& CText::operator=(const CText& txt) {
  if (this != &txt) {
    DeleteLines();
    CopyLinesFrom(txt);
    txt_aatAttributes = txt.txt_aatAttributes;
  }
  return *this;
}

CText::~CText() {
  DeleteLines();
  DeleteColorizer(txt_ptcTextColorizer);
  txt_ptcTextColorizer = nullptr;
  txt_aatAttributes.Clear();
  // The markers belong to their users; their handles to this text stop resolving.
  txt_ctmTextMarkers.Clear();
  if (txt_bListed) {
    _ctxtAllTexts.Remove(this);
    txt_bListed = FALSE;
  }
}

void CText::DeleteLines() {
  for (INDEX i = 0; i < txt_chlHardLines.Count(); i++) {
    DeleteHardLine(txt_chlHardLines.Pointer(i));
  }
  txt_chlHardLines.PopAll();
}

void CText::CopyLinesFrom(const CText& txt) {
  for (INDEX i = 0; i < txt.txt_chlHardLines.Count(); i++) {
    const CHardLine* phlSource = txt.txt_chlHardLines.Pointer(i);
    if (phlSource == nullptr) {
      continue;
    }
    CHardLine* phl = NewHardLine();
    if (phl == nullptr) {
      continue;  // out of memory: the copy is shorter, never shared
    }
    *phl = *phlSource;
    txt_chlHardLines.Add(phl);
  }
}

void CText::FromString(const char* str) {
  DeleteLines();
  if (str == nullptr) {
    str = "";
  }
  const size_t ctBytes = strlen(str);
  // Few reallocations for big texts: about fifty at most.
  const SQUAD sqStep = SQUAD(ctBytes) / 50;
  txt_chlHardLines.SetAllocationStep(sqStep > 40 ? INDEX(sqStep > 0x7FFFFFF ? 0x7FFFFFF : sqStep) : 40);
  const char* pch = str;
  const char* pchEnd = str + ctBytes;
  while (pch < pchEnd) {
    const char* pchLF = static_cast<const char*>(memchr(pch, '\n', size_t(pchEnd - pch)));
    const char* pchNext = pchLF != nullptr ? pchLF + 1 : pchEnd;
    CHardLine* phl = NewHardLine();
    if (phl == nullptr) {
      break;  // out of memory (already reported): the text keeps the lines made so far
    }
    const INDEX ctLine = INDEX(pchNext - pch);
    phl->hl_strLine = CString(pch, ctLine);
    phl->hl_aubAttributes.Push(phl->hl_strLine.Length());  // zero-filled
    txt_chlHardLines.Add(phl);
    pch = pchNext;
  }
  if (txt_chlHardLines.Count() == 0) {
    if (CHardLine* phl = NewHardLine()) {
      txt_chlHardLines.Add(phl);
    }
  }
  txt_chlHardLines.SetAllocationStep(16);
  MarkChanged(1);
}

CString CText::ToString() const {
  SQUAD sqBytes = 0;
  for (INDEX i = 0; i < txt_chlHardLines.Count(); i++) {
    if (const CHardLine* phl = txt_chlHardLines.Pointer(i)) {
      sqBytes += phl->hl_strLine.Length();
    }
  }
  if (sqBytes >= 0x7FFFFFFF) {
    return CString("");  // beyond what a CString holds; the file limits keep texts far below
  }
  char* pchText = static_cast<char*>(memMAlloc(SLONG(sqBytes + 1)));
  if (pchText == nullptr) {
    return CString("");
  }
  char* pch = pchText;
  for (INDEX i = 0; i < txt_chlHardLines.Count(); i++) {
    if (const CHardLine* phl = txt_chlHardLines.Pointer(i)) {
      const INDEX ct = phl->hl_strLine.Length();
      memcpy(pch, phl->hl_strLine.c_str(), size_t(ct));
      pch += ct;
    }
  }
  *pch = 0;
  return CString::Adopt(pchText);
}

BOOL CText::IsTextEmpty() const {
  const INDEX ct = txt_chlHardLines.Count();
  if (ct == 0) {
    return TRUE;
  }
  if (ct == 1) {
    const CHardLine* phl = txt_chlHardLines.Pointer(0);
    return phl == nullptr || phl->hl_strLine.Length() == 0;
  }
  return FALSE;
}

void CText::SetColorizer(CTextColorizer* ptc) {
  if (ptc == txt_ptcTextColorizer) {
    return;  // taking the one it owns already must not delete it
  }
  DeleteColorizer(txt_ptcTextColorizer);
  txt_ptcTextColorizer = ptc;
}

void CText::ColorizeText() {
  if (txt_ptcTextColorizer != nullptr) {
    txt_ptcTextColorizer->ColorizeLines(this, 0, txt_chlHardLines.Count() - 1);
  }
}

void CText::ColorizeTextRange(INDEX iFirst, INDEX iLast) {
  if (txt_ptcTextColorizer != nullptr) {
    txt_ptcTextColorizer->ColorizeLines(this, iFirst, iLast);
  }
}

// ---- The service ----

namespace {

void StartTextService() { rscRegisterBrowseInfo("CText", "Text", "*.txt;*.ssc", "CText", "Text"); }
void StopTextService() { rscUnregisterBrowseInfo("CText", "Text", "*.txt;*.ssc", "CText", "Text"); }

}  // namespace

CService _svc_Text("Text", "Application", 11, &StartTextService, &StopTextService, SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareText() {
  if (CText::md_pdtDataType == nullptr || !CText::md_pdtDataType->IsRegistered()) {
    MD_BEGIN_CLASS(CAttributes, "CAttributes", 2, "", 0);
    MD_MEMBER(at_colPaper, "COLOR", "Paper", "1", 0);
    MD_MEMBER(at_colInk, "COLOR", "Ink", "2", 0);
    MD_MEMBER(at_bBold, "BOOL", "Bold", "3", 0);
    MD_MEMBER(at_bItalic, "BOOL", "Italic", "4", 0);
    MD_MEMBER(at_idFont, "IDENT", "Font", "5", 0);
    MD_END_CLASS();

    MD_BEGIN_CLASS(CHardLine, "CHardLine", 1, "", 0);
    MD_MEMBER(hl_strLine, "CString", "", "1", 0);
    MD_MEMBER(hl_aubAttributes, "CStaticStackArray<UBYTE>", "", "2", 0);
    MD_END_CLASS();

    MD_BEGIN_CLASS(CTextMarker, "CTextMarker", 3, "", 0);
    MD_MEMBER(tm_htxtText, "Handle<CText>", "", "5", 0);
    MD_MEMBER(tm_strFileName, "CString", "", "4", 0);
    MD_MEMBER(tm_iHardLine, "INDEX", "", "2", 0);
    MD_MEMBER(tm_iCharacter, "INDEX", "", "3", 0);
    MD_END_CLASS();

    MD_BEGIN_CLASS(CTextColorizer, "CTextColorizer", 1, "", DTF_ABSTRACT);
    MD_END_CLASS();

    // The markers and the colorizer belong to the running editor: a copy or a file gets
    // neither.
    MD_BEGIN_CLASS(CText, "CText", 4, "CResource", 0);
    MD_MEMBER(txt_chlHardLines, "CDynamicContainer<CHardLine>", "", "1", SMF_OWNED);
    MD_MEMBER(txt_aatAttributes, "CStaticStackArray<CAttributes>", "", "2", 0);
    MD_MEMBER(txt_ctmTextMarkers, "CDynamicContainer<CTextMarker>", "", "3", SMF_TEMPORARY);
    MD_MEMBER(txt_ptcTextColorizer, "CTextColorizer*", "", "5", SMF_TEMPORARY);
    MD_END_CLASS();
  }
  if (mdFindDataByName("_svc_Text") == nullptr) {
    MD_SERVICE(_svc_Text);
  }
}

}  // namespace DrovaneEngine
