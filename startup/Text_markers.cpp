// Text markers: their registry, ordering, and rebinding to a reloaded text.
#include "startup/Text.h"

namespace DrovaneEngine {

CDynamicContainer<CTextMarker> _ctmAllTextMarkers;

CTextMarker::CTextMarker(CText* ptxt) : tm_htxtText(hvPointerToHandle(ptxt, CText::md_pdtDataType)) {
  if (ptxt != nullptr && ptxt->IsShared()) {
    tm_strFileName = ptxt->GetFileName();
  }
}

CTextMarker::~CTextMarker() { UnregisterTextMarker(this); }

bool CTextMarker::operator<(const CTextMarker& tm) const {
  if (tm_iHardLine != tm.tm_iHardLine) {
    return tm_iHardLine < tm.tm_iHardLine;
  }
  return tm_iCharacter < tm.tm_iCharacter;
}

bool CTextMarker::operator>(const CTextMarker& tm) const { return tm < *this; }

void RegisterTextMarker(CTextMarker* ptm) {
  if (ptm == nullptr || _ctmAllTextMarkers.IsMember(ptm)) {
    return;
  }
  _ctmAllTextMarkers.Add(ptm);
  CText* ptxt = ptm->tm_htxtText.Get();
  if (ptxt != nullptr && !ptxt->txt_ctmTextMarkers.IsMember(ptm)) {
    ptxt->txt_ctmTextMarkers.Add(ptm);
  }
}

void UnregisterTextMarker(CTextMarker* ptm) {
  if (ptm == nullptr) {
    return;
  }
  _ctmAllTextMarkers.Remove(ptm);
  CText* ptxt = ptm->tm_htxtText.Get();
  if (ptxt != nullptr) {
    ptxt->txt_ctmTextMarkers.Remove(ptm);
  }
}

void CText::UpdateTextMarkers() {
  txt_ctmTextMarkers.PopAll();
  // The file the text is registered in. A reloaded text is asked while its load completes,
  // before the stock lists its file, so its file's name decides rather than the stock.
  const CString strFileName = GetFileName();
  if (strFileName.Length() == 0) {
    return;
  }
  for (INDEX i = 0; i < _ctmAllTextMarkers.Count(); i++) {
    CTextMarker* ptm = _ctmAllTextMarkers.Pointer(i);
    if (ptm == nullptr || !(ptm->tm_strFileName == strFileName)) {
      continue;
    }
    // The marker leaves the text it pointed to, so no text keeps a marker that moved on.
    CText* ptxtOld = ptm->tm_htxtText.Get();
    if (ptxtOld != nullptr && ptxtOld != this) {
      ptxtOld->txt_ctmTextMarkers.Remove(ptm);
    }
    ptm->tm_htxtText = Handle<CText>(hvPointerToHandle(this, CText::md_pdtDataType));
    txt_ctmTextMarkers.Add(ptm);
  }
}

}  // namespace DrovaneEngine
