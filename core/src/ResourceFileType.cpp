// Resource file types: their list by priority, loading and saving files through them, and the
// generic type of declared classes.
#include <algorithm>
#include <mutex>

#include "Core/Console.h"
#include "Core/Module.h"
#include "Core/Stock.h"
#include "Resource_local.h"
#include "Serialise_local.h"

namespace DrovaneEngine {

namespace {

struct CFileTypeList {
  std::mutex ftl_mutex;
  std::vector<CResourceFileType*> ftl_apft;  // referenced (owner: the list); registration order
};

CFileTypeList& FileTypes() {
  static CFileTypeList* pftl = new CFileTypeList;  // leaked: types may be used at exit
  return *pftl;
}

// The registered types with a reference each, in descending priority (ties in registration
// order). The caller releases them with ReleaseTypes.
std::vector<CResourceFileType*> SortedTypes(BOOL bSave) {
  std::vector<CResourceFileType*> apft;
  {
    CFileTypeList& ftl = FileTypes();
    std::lock_guard<std::mutex> lock(ftl.ftl_mutex);
    apft = ftl.ftl_apft;
    for (CResourceFileType* pft : apft) pft->AddRef();
  }
  // The priorities are asked once each, outside the lock (they are virtual calls).
  std::vector<std::pair<INDEX, CResourceFileType*>> aprio;
  for (CResourceFileType* pft : apft) {
    aprio.emplace_back(bSave ? pft->GetSavePriority() : pft->GetLoadPriority(), pft);
  }
  std::stable_sort(aprio.begin(), aprio.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < apft.size(); i++) apft[i] = aprio[i].second;
  return apft;
}

void ReleaseTypes(std::vector<CResourceFileType*>& apft) {
  for (CResourceFileType* pft : apft) pft->RemRef();
  apft.clear();
}

// Releases the types however the scope is left.
struct CTypesHold {
  std::vector<CResourceFileType*> th_apft;
  ~CTypesHold() { ReleaseTypes(th_apft); }
};

thread_local CPendingPostRead* _tl_ppprLoad = nullptr;

struct CPendingPostReadScope {
  explicit CPendingPostReadScope(CPendingPostRead* pppr) : pprs_ppprPrev(_tl_ppprLoad) {
    _tl_ppprLoad = pppr;
  }
  ~CPendingPostReadScope() { _tl_ppprLoad = pprs_ppprPrev; }
  CPendingPostRead* pprs_ppprPrev;
};

}  // namespace

// ---- CResourceFileType ----

INDEX CResourceFileType::GetLoadPriority() { return 0; }
INDEX CResourceFileType::GetSavePriority() { return 0; }
BOOL CResourceFileType::CanSave(CResourceFile*) { return FALSE; }
void CResourceFileType::Save_t(CResourceFile*) {}
BOOL CResourceFileType::TestFileName(const char*) { return FALSE; }
BOOL CResourceFileType::TestStream(CStream&) { return FALSE; }
CResourceFile* CResourceFileType::Load_t(CStream&) { return nullptr; }

void CResourceFileType::Finalize_t(CResourceFile* prf, EPlatform ePlatform, const char* strTarget) {
  if (prf == nullptr) {
    return;
  }
  for (INDEX i = 0; i < prf->GetResourcesCount(); i++) {
    CResource* pres = prf->GetResource(i);
    if (pres != nullptr) {
      pres->Finalize(ePlatform, strTarget);
    }
  }
  prf->SaveFileAs_t(strTarget);
}

void CResourceFileType::Register() {
  corDeclareResourceTypes();
  CFileTypeList& ftl = FileTypes();
  std::lock_guard<std::mutex> lock(ftl.ftl_mutex);
  if (std::find(ftl.ftl_apft.begin(), ftl.ftl_apft.end(), this) != ftl.ftl_apft.end()) {
    return;
  }
  AddRef(&ftl);
  ftl.ftl_apft.push_back(this);
}

void CResourceFileType::Unregister() {
  CFileTypeList& ftl = FileTypes();
  {
    std::lock_guard<std::mutex> lock(ftl.ftl_mutex);
    auto it = std::find(ftl.ftl_apft.begin(), ftl.ftl_apft.end(), this);
    if (it == ftl.ftl_apft.end()) {
      return;
    }
    ftl.ftl_apft.erase(it);
  }
  RemRef(&ftl);  // may delete the type: nothing touches it after this
}

void resEnsureGenericFileType() {
  static std::once_flag of;
  std::call_once(of, [] {
    try {
      resNewObject_t<CMetaFileType>()->Register();
    } catch (const CException& ex) {
      conErrorF("%1\n", ex.GetDescription());
    }
  });
}

CPendingPostRead* resGetLoadPendingPostRead() { return _tl_ppprLoad; }

CResourceFile* resLoadFileThroughTypes_t(const CString& strKey, CPendingPostRead* pppr) {
  resEnsureGenericFileType();
  CStream strm;
  strm.OpenFile_t(strKey.c_str(), "r");
  CTypesHold th{SortedTypes(FALSE)};
  for (CResourceFileType* pft : th.th_apft) {
    if (!pft->TestFileName(strKey.c_str())) {
      continue;
    }
    // The stream test peeks; a type that moved the stream anyway is put back.
    strm.SeekBeg_t(0);
    const BOOL bAccepted = pft->TestStream(strm);
    strm.SeekBeg_t(0);
    if (!bAccepted) {
      continue;
    }
    CResourceFile* prf;
    {
      CPendingPostReadScope pprs(pppr);
      prf = pft->Load_t(strm);
    }
    if (prf == nullptr) {
      continue;
    }
    prf->rf_strFileName = strKey;
    prf->rf_bLoaded = TRUE;
    return prf;
  }
  throw CFileException(strPrintF("No resource file type can load %1.", strKey).c_str(), strKey.c_str());
}

// ---- Saving ----

void CResourceFile::SaveFile_t() {
  if (IsUnnamed()) {
    throw CFileException("Cannot save a resource file that has no name.", "");
  }
  CTypesHold th{SortedTypes(TRUE)};
  for (CResourceFileType* pft : th.th_apft) {
    if (pft->CanSave(this)) {
      pft->Save_t(this);
      return;
    }
  }
  throw CFileException(strPrintF("No resource file type can save %1.", GetFileName()).c_str(),
                       GetFileName().c_str());
}

void CResourceFile::SaveFileAs_t(const char* strFileName) {
  // The name changes only for the save: the stock keeps the file under its own name.
  const CString strOld = rf_strFileName;
  rf_strFileName = resNormaliseFileName(strFileName);
  try {
    SaveFile_t();
  } catch (...) {
    rf_strFileName = strOld;
    throw;
  }
  rf_strFileName = strOld;
}

// ---- The generic type ----

BOOL CMetaFileType::CanSave(CResourceFile* prf) {
  if (prf == nullptr) {
    return FALSE;
  }
  for (INDEX i = 0; i < prf->GetResourcesCount(); i++) {
    CResource* pres = prf->GetResource(i);
    CDataType* pdt = pres != nullptr ? pres->mdGetDataType() : nullptr;
    if (pdt == nullptr || !pdt->IsRegistered() || pdt->GetKind() != DTT_STRUCT || mdIsAbstract(pdt)) {
      return FALSE;
    }
  }
  return TRUE;
}

void CMetaFileType::Save_t(CResourceFile* prf) {
  resInstallSerialiserHooks();
  CStaticStackArray<CResourceEntry> aen;
  for (INDEX i = 0; i < prf->GetResourcesCount(); i++) {
    CResource* pres = prf->GetResource(i);
    CResourceEntry& re = aen.Push();
    re.re_iID = pres->GetResourceID();
    re.re_strName = prf->GetResourceName(i);
    re.re_mpObject = CMetaPointer(pres->mdGetDataType(), static_cast<void*>(pres));
  }
  CStream strm;
  strm.OpenFile_t(prf->GetFileName().c_str(), "ws");
  mdWriteResourceEntries_t(strm, aen, prf->IsTextForm());
  strm.Close_t();
}

BOOL CMetaFileType::TestFileName(const char*) { return TRUE; }

BOOL CMetaFileType::TestStream(CStream& strm) { return mdIsGenericFileStream(strm); }

CResourceFile* CMetaFileType::Load_t(CStream& strm) {
  resInstallSerialiserHooks();
  CStaticStackArray<CResourceEntry> aen;
  const ULONG ulFlags = mdReadResourceEntries_t(strm, aen, resGetLoadPendingPostRead());
  // Every entry must be a resource with an id of its own before any is registered: a failure
  // then deletes the entries as the read made them.
  INDEX iBad = -1;
  CString strReason;
  for (INDEX i = 0; i < aen.Count() && iBad < 0; i++) {
    if (aen[i].re_mpObject.mp_pObject == nullptr) {
      continue;
    }
    if (resCastToResource(aen[i].re_mpObject) == nullptr) {
      iBad = i;
      strReason = strPrintF("entry %1 is not a resource", i);
    }
    for (INDEX j = 0; j < i && iBad < 0; j++) {
      if (aen[j].re_mpObject.mp_pObject != nullptr && aen[j].re_iID == aen[i].re_iID) {
        iBad = i;
        strReason = strPrintF("resource id %1 appears twice", aen[i].re_iID);
      }
    }
  }
  CResourceFile* prf = nullptr;
  if (iBad < 0) {
    try {
      prf = resNewObject_t<CResourceFile>();
    } catch (const CException&) {
      iBad = aen.Count();
    }
  }
  if (iBad >= 0) {
    // Resources may refer to each other by Ptr: each is held once while the rest go.
    std::vector<CResource*> apres;
    for (INDEX i = 0; i < aen.Count(); i++) {
      CResource* pres = resCastToResource(aen[i].re_mpObject);
      if (pres != nullptr) {
        pres->AddRef();
        apres.push_back(pres);
      }
    }
    // Another entry's graph may own an entry that is no resource (an entry may name any object
    // read before it): only the entries that nothing owns are deleted here, each once.
    CSerialCache sc;
    CCollector co(sc, COM_SIZE);
    BOOL bCollected = TRUE;
    try {
      for (CResource* pres : apres)
        co.CollectRoot_t(CMetaPointer(pres->mdGetDataType(), static_cast<void*>(pres)));
    } catch (const CException&) {
      bCollected = FALSE;  // a graph too deep to walk: leave the rest rather than risk a double delete
    }
    std::vector<void*> apDeleted;
    for (INDEX i = 0; i < aen.Count() && bCollected; i++) {
      const CMetaPointer mpFinal = mdGetFinalObject(aen[i].re_mpObject);
      if (mpFinal.mp_pObject == nullptr || resCastToResource(mpFinal) != nullptr ||
          co.FindNumber(mpFinal.mp_pObject) >= 0 ||
          std::find(apDeleted.begin(), apDeleted.end(), mpFinal.mp_pObject) != apDeleted.end()) {
        continue;
      }
      apDeleted.push_back(mpFinal.mp_pObject);
      mdDelete(mpFinal);
    }
    for (CResource* pres : apres) pres->RemRef();
    const CString strFile = strm.GetDescription();
    if (iBad == aen.Count()) {
      throw CFileException(strPrintF("%1: cannot make a resource file.", strFile).c_str(), strFile.c_str());
    }
    throw CFileException(strPrintF("%1: damaged file (%2).", strFile, strReason).c_str(), strFile.c_str());
  }
  prf->rf_bLoaded = TRUE;
  prf->rf_ulFlags |= ulFlags;
  for (INDEX i = 0; i < aen.Count(); i++) {
    CResource* pres = resCastToResource(aen[i].re_mpObject);
    if (pres != nullptr) {
      prf->RegisterModuleResource(pres, aen[i].re_iID, aen[i].re_strName.c_str());
    }
  }
  return prf;
}

}  // namespace DrovaneEngine
