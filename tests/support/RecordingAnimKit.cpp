// The recording animation editing kit of the tests.
#include "tests/support/RecordingAnimKit.h"

namespace DrovaneEngine {

// Writes the engine's calls as text into rak_astrCalls and keeps just enough state in the edit
// objects to answer its questions. Objects belong to the kit's two vectors and stay there after
// release, so a released object can still be named. EditorCreatesSet and EditorDeletesSet change
// the same state from the test's side without adding a text.
std::string CRecordingAnimKit::NameOf(const CEditAnimHost* peah) const {
  return peah != nullptr ? static_cast<const CTestEditAnimHost*>(peah)->teah_strName : std::string("null");
}

std::string CRecordingAnimKit::NameOf(const CEditAnimSet* peas) const {
  return peas != nullptr ? static_cast<const CTestEditAnimSet*>(peas)->teas_strName : std::string("null");
}

CEditAnimHost* CRecordingAnimKit::CreateEditAnimHost() {
  // Held by unique_ptr, so the raw pointers given out stay valid when the vector grows.
  rak_apeahHosts.push_back(std::make_unique<CTestEditAnimHost>());
  CTestEditAnimHost* p = rak_apeahHosts.back().get();
  // Numbered after the push, so the first host is "H1"; nothing is erased, so no number comes
  // back.
  p->teah_strName = "H" + std::to_string(rak_apeahHosts.size());
  rak_astrCalls.push_back("CreateEditAnimHost() = " + p->teah_strName);
  return p;
}

void CRecordingAnimKit::ReleaseEditAnimHost(CEditAnimHost* peah) {
  rak_astrCalls.push_back("ReleaseEditAnimHost(" + NameOf(peah) + ")");
  // Only counted: the object lives on, and the counter is shared with ReleaseEditAnimSet.
  rak_ctReleased++;
}

void CRecordingAnimKit::OpenEditAnimHost(CEditAnimHost* peah, CAnimHost*) {
  rak_astrCalls.push_back("OpenEditAnimHost(" + NameOf(peah) + ")");
  static_cast<CTestEditAnimHost*>(peah)->teah_bOpen = TRUE;
}

void CRecordingAnimKit::AddEditAnimSet(CEditAnimHost* peah, CEditAnimSet* peas) {
  rak_astrCalls.push_back("AddEditAnimSet(" + NameOf(peah) + ", " + NameOf(peas) + ")");
  auto& apeas = static_cast<CTestEditAnimHost*>(peah)->teah_apeasSets;
  // A set already in the list is not added twice, though the call is still recorded.
  for (CEditAnimSet* p : apeas) {
    if (p == peas) return;
  }
  apeas.push_back(peas);
}

void CRecordingAnimKit::KeepEditAnimSet(CEditAnimHost* peah, CEditAnimSet* peas) {
  rak_astrCalls.push_back("KeepEditAnimSet(" + NameOf(peah) + ", " + NameOf(peas) + ")");
}

void CRecordingAnimKit::GetEditAnimSets(CStaticStackArray<CEditAnimSet*>& apeas, CEditAnimHost* peah) {
  rak_astrCalls.push_back("GetEditAnimSets(" + NameOf(peah) + ")");
  // Appends to apeas in list order and leaves what it already holds.
  for (CEditAnimSet* p : static_cast<CTestEditAnimHost*>(peah)->teah_apeasSets) apeas.Push() = p;
}

void CRecordingAnimKit::EndEnableEditMode(CEditAnimHost* peah) {
  rak_astrCalls.push_back("EndEnableEditMode(" + NameOf(peah) + ")");
}

void CRecordingAnimKit::EndDisableEditMode(CEditAnimHost* peah) {
  rak_astrCalls.push_back("EndDisableEditMode(" + NameOf(peah) + ")");
  // Undoes the flag set by OpenEditAnimHost; EndEnableEditMode does not touch it.
  static_cast<CTestEditAnimHost*>(peah)->teah_bOpen = FALSE;
}

BOOL CRecordingAnimKit::IsEditAnimHostOpen(CEditAnimHost* peah) {
  rak_astrCalls.push_back("IsEditAnimHostOpen(" + NameOf(peah) + ")");
  return static_cast<CTestEditAnimHost*>(peah)->teah_bOpen;
}

CEditAnimSet* CRecordingAnimKit::CreateEditAnimSet() {
  rak_apeasSets.push_back(std::make_unique<CTestEditAnimSet>());
  CTestEditAnimSet* p = rak_apeasSets.back().get();
  p->teas_strName = "S" + std::to_string(rak_apeasSets.size());
  rak_astrCalls.push_back("CreateEditAnimSet() = " + p->teas_strName);
  return p;
}

void CRecordingAnimKit::ReleaseEditAnimSet(CEditAnimSet* peas) {
  rak_astrCalls.push_back("ReleaseEditAnimSet(" + NameOf(peas) + ")");
  rak_ctReleased++;
}

void CRecordingAnimKit::BindEditAnimSet(CEditAnimSet* peas, CAnimSet* pas) {
  rak_astrCalls.push_back("BindEditAnimSet(" + NameOf(peas) + ")");
  static_cast<CTestEditAnimSet*>(peas)->teas_pasBound = pas;
}

CAnimSet* CRecordingAnimKit::GetEditAnimSetResource(CEditAnimSet* peas) {
  rak_astrCalls.push_back("GetEditAnimSetResource(" + NameOf(peas) + ")");
  const CTestEditAnimSet* p = static_cast<const CTestEditAnimSet*>(peas);
  // A set made by EditorCreatesSet reports no resource even if BindEditAnimSet has since given it
  // one.
  return p->teas_bEditorCreated ? nullptr : p->teas_pasBound;
}

CTestEditAnimSet* CRecordingAnimKit::EditorCreatesSet(CEditAnimHost* peah) {
  rak_apeasSets.push_back(std::make_unique<CTestEditAnimSet>());
  CTestEditAnimSet* p = rak_apeasSets.back().get();
  // Shares the "S" numbers with CreateEditAnimSet: after "S1" from the engine, the editor's set is
  // "S2".
  p->teas_strName = "S" + std::to_string(rak_apeasSets.size());
  p->teas_bEditorCreated = TRUE;
  static_cast<CTestEditAnimHost*>(peah)->teah_apeasSets.push_back(p);
  return p;
}

void CRecordingAnimKit::EditorDeletesSet(CEditAnimHost* peah, CEditAnimSet* peas) {
  auto& apeas = static_cast<CTestEditAnimHost*>(peah)->teah_apeasSets;
  // Takes the set off the host's list only; rak_apeasSets still owns it. A set that is not listed
  // changes nothing.
  for (size_t i = 0; i < apeas.size(); i++) {
    if (apeas[i] == peas) {
      apeas.erase(apeas.begin() + ptrdiff_t(i));
      return;
    }
  }
}

}  // namespace DrovaneEngine
