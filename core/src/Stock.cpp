// The stock: files by soft name in load order, obtaining and reloading them, freeing unused
// ones, the serialiser's hooks for resources of other files, and the dump commands.
#include "Core/Stock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Core/Console.h"
#include "Core/Files.h"
#include "Core/Loader.h"
#include "Core/Reset.h"
#include "Resource_local.h"
#include "Serialise_local.h"

namespace DrovaneEngine {

namespace {

// Keys are looked up by the text they have (a CString's), without a std::string made for each.
struct CKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view str) const { return std::hash<std::string_view>()(str); }
};

struct CStock {
  CSyncMutex st_mutex;
  std::vector<CResourceFile*> st_aprfFiles;  // referenced (owner: the stock); load order
  // key -> the file in st_aprfFiles; changed only through SetIndex, EraseIndex and ClearIndex
  std::unordered_map<std::string, CResourceFile*, CKeyHash, std::equal_to<>> st_mapFiles;
  UQUAD st_uqChanges = 0;                       // counts every change of st_mapFiles
  std::vector<std::string> st_astrStoredState;  // resStoreStockState

  void SetIndex(const char* strKey, CResourceFile* prf) {
    st_mapFiles[strKey] = prf;
    st_uqChanges++;
  }
  void EraseIndex(decltype(st_mapFiles)::iterator it) {
    st_mapFiles.erase(it);
    st_uqChanges++;
  }
  void ClearIndex() {
    st_mapFiles.clear();
    st_uqChanges++;
  }
};

CStock& Stock() {
  static CStock* pst = new CStock;  // leaked: resources may be released during exit
  return *pst;
}

const char _chStockOwner = 0;  // the address that owns the stock's references

// Removes a file from the index and the order; the stock's reference stays with the caller.
void RemoveFromStock(CStock& st, CResourceFile* prf) {
  auto it = st.st_mapFiles.find(std::string_view(prf->rf_strFileName.c_str()));
  if (it != st.st_mapFiles.end() && it->second == prf) {
    st.EraseIndex(it);
  }
  st.st_aprfFiles.erase(std::remove(st.st_aprfFiles.begin(), st.st_aprfFiles.end(), prf),
                        st.st_aprfFiles.end());
  prf->rf_bInStock = FALSE;
}

// "file#id" splits into its file and id; any other name is a plain file name.
bool SplitSubResourcePath(const char* strPath, CString& strFile, INDEX& iID) {
  const char* pchHash = strrchr(strPath, '#');
  if (pchHash == nullptr || pchHash[1] == 0) {
    return false;
  }
  SQUAD sq = 0;
  const char* pch = pchHash + 1;
  if (*pch == '-') {
    pch++;
  }
  for (; *pch != 0; pch++) {
    if (*pch < '0' || *pch > '9' || sq > 0x7FFFFFFF) {
      return false;
    }
    sq = sq * 10 + (*pch - '0');
  }
  if (sq > 0x7FFFFFFF) {
    return false;
  }
  iID = pchHash[1] == '-' ? INDEX(-sq) : INDEX(sq);
  strFile = CString(strPath, INDEX(pchHash - strPath));
  return true;
}

// Checks a resource against the type a caller asked for.
void CheckType_t(CResource* pres, CDataType* pdt, const CString& strFile) {
  if (pdt == nullptr || mdIsDerivedFrom(pres->mdGetDataType(), pdt)) {
    return;
  }
  CDataType* pdtHas = pres->mdGetDataType();
  throw CFileException(strPrintF("%1: resource is a %2, not a %3.", strFile,
                                 pdtHas != nullptr ? pdtHas->GetNameText() : "?", pdt->GetNameText())
                           .c_str(),
                       strFile.c_str());
}

// Reads one file into a session record.
void ReadIntoSession_t(CLoadSession& ls, const CString& strKey) {
  CLoadedFile lf;
  lf.lf_strKey = strKey;
  lf.lf_pppr = std::make_unique<CPendingPostRead>();
  lf.lf_prf = resLoadFileThroughTypes_t(strKey, lf.lf_pppr.get());
  lf.lf_prf->AddRef(&ls);
  ls.ls_alfFiles.push_back(std::move(lf));
}

}  // namespace

CSyncMutex& resGetStockMutex() { return Stock().st_mutex; }
const void* resGetStockMutexOwner() { return &_chStockOwner; }

namespace {
// A name the normalisation leaves as it is: most are, and every resource a file refers to is
// looked up by its name.
bool IsNormalFileName(const char* strFile) {
  return strchr(strFile, '\\') == nullptr && strncmp(strFile, "./", 2) != 0;
}
}  // namespace

CString resNormaliseFileName(const char* strFile) {
  if (strFile == nullptr) return CString("");
  if (IsNormalFileName(strFile)) return CString(strFile);
  std::string str(strFile);
  std::replace(str.begin(), str.end(), '\\', '/');
  while (str.compare(0, 2, "./") == 0) {
    str.erase(0, 2);
  }
  return CString(str.c_str());
}

// ---- The index ----

void resStockInsert(CResourceFile* prf, BOOL bTakeReference) {
  CResourceFile* prfDisplaced = nullptr;
  {
    CStock& st = Stock();
    CSyncLock lock(st.st_mutex);
    if (bTakeReference) {
      prf->AddRef(&_chStockOwner);
    }
    auto it = st.st_mapFiles.find(std::string_view(prf->rf_strFileName.c_str()));
    if (it != st.st_mapFiles.end() && it->second != prf) {
      prfDisplaced = it->second;
      RemoveFromStock(st, prfDisplaced);
    }
    if (!prf->rf_bInStock) {
      st.SetIndex(prf->rf_strFileName.c_str(), prf);
      st.st_aprfFiles.push_back(prf);
      prf->rf_bInStock = TRUE;
    }
  }
  if (prfDisplaced != nullptr) {
    conWarningF("%1 is in the stock already; the new file takes its place.\n", prf->GetFileName());
    prfDisplaced->RemRef(&_chStockOwner);
  }
}

void resStockForget(CResourceFile* prf) { RemoveFromStock(Stock(), prf); }

CResourceFile* resStockFindReferenced(const CString& strKey) {
  CStock& st = Stock();
  CSyncLock lock(st.st_mutex);
  auto it = st.st_mapFiles.find(std::string_view(strKey.c_str()));
  if (it == st.st_mapFiles.end()) {
    return nullptr;
  }
  it->second->AddRef();
  return it->second;
}

CResourceFile* resStockAdopt(CLoadedFile& lf) {
  CStock& st = Stock();
  CSyncLock lock(st.st_mutex);
  auto it = st.st_mapFiles.find(std::string_view(lf.lf_strKey.c_str()));
  if (it != st.st_mapFiles.end()) {
    it->second->AddRef();
    return it->second;
  }
  lf.lf_prf->AddRef(&_chStockOwner);
  st.SetIndex(lf.lf_strKey.c_str(), lf.lf_prf);
  st.st_aprfFiles.push_back(lf.lf_prf);
  lf.lf_prf->rf_bInStock = TRUE;
  lf.lf_prf->AddRef();
  return lf.lf_prf;
}

// ---- Obtaining ----

CResourceFile* resObtainFileReferenced_t(const CString& strKey) {
  if (strKey.Length() == 0) {
    throw CFileException("No resource file name given.", "");
  }
  corDeclareResourceTypes();
  if (CResourceFile* prf = resStockFindReferenced(strKey)) {
    return prf;
  }
  CLoadSession* plsTop = CLoadSession::Current();
  if (plsTop != nullptr && plsTop->ls_bDeferred) {
    // A worker reads files for its loader: they enter the stock in the resolve step.
    if (CResourceFile* prf = plsTop->FindFile(strKey)) {
      prf->AddRef();
      return prf;
    }
    CLoadingFileGuard lfg(strKey);
    ReadIntoSession_t(*plsTop, strKey);
    CResourceFile* prf = plsTop->ls_alfFiles.back().lf_prf;
    prf->AddRef();
    return prf;
  }
  CLoadingFileGuard lfg(strKey);
  CLoadSession ls(FALSE);
  CLoadSessionScope lss(&ls);
  ReadIntoSession_t(ls, strKey);
  CResourceFile* prf = resStockAdopt(ls.ls_alfFiles.back());
  ls.RunPostRead();
  ls.RunTasks();
  return prf;
}

CResourceFile* resObtainFile_t(const char* strFile) {
  CResourceFile* prf = resObtainFileReferenced_t(resNormaliseFileName(strFile));
  // The stock (or the loading session) holds it from here.
  prf->RemRef();
  return prf;
}

CResource* resObtainResource_t(CDataType* pdt, const char* strFile, const char* strName) {
  const CString strKey = resNormaliseFileName(strFile);
  CResourceFile* prf = resObtainFileReferenced_t(strKey);
  const BOOL bNamed = strName != nullptr && strName[0] != 0;
  CResource* pres = bNamed ? prf->FindResourceByName(strName) : prf->FindDefaultResource();
  prf->RemRef();
  if (pres == nullptr) {
    if (bNamed) {
      throw CFileException(strPrintF("Resource %1 not found in %2.", strName, strKey).c_str(),
                           strKey.c_str());
    }
    throw CFileException(strPrintF("%1 has no default resource.", strKey).c_str(), strKey.c_str());
  }
  CheckType_t(pres, pdt, strKey);
  return pres;
}

CResource* resObtainResource(CDataType* pdt, INDEX iMethod, INDEX bAllowDefault, INDEX bReportErrors,
                             const char* strName, const char* strSecondName) {
  try {
    if (iMethod != 0) {
      ThrowF_t("Unknown resource obtain method %1.", iMethod);
    }
    if (strName == nullptr || strName[0] == 0) {
      ThrowF_t("No resource file name given.");
    }
    CString strFile;
    INDEX iID = -1;
    if (SplitSubResourcePath(strName, strFile, iID)) {
      const CString strKey = resNormaliseFileName(strFile);
      CResourceFile* prf = resObtainFile_t(strKey);
      CResource* pres = prf->FindResourceByID(iID);
      if (pres == nullptr) {
        throw CFileException(strPrintF("Resource %1 not found in %2.", iID, strKey).c_str(), strKey.c_str());
      }
      CheckType_t(pres, pdt, strKey);
      return pres;
    }
    return resObtainResource_t(pdt, strName, strSecondName);
  } catch (const CException& ex) {
    if (bReportErrors) {
      conErrorF("%1\n", ex.GetDescription());
    }
    if (bAllowDefault && pdt != nullptr) {
      return rscCreateDefaultResource(pdt->GetNameText());
    }
    return nullptr;
  }
}

CResourceFile* resReloadFile_t(const char* strFile) {
  const CString strKey = resNormaliseFileName(strFile);
  if (strKey.Length() == 0) {
    throw CFileException("No resource file name given.", "");
  }
  corDeclareResourceTypes();
  CLoadingFileGuard lfg(strKey);
  CLoadSession ls(FALSE);
  CLoadSessionScope lss(&ls);
  ReadIntoSession_t(ls, strKey);
  ls.RunPostRead();
  ls.RunTasks();
  CResourceFile* prfNew = ls.ls_alfFiles.back().lf_prf;

  // The new copy takes the old one's place; each old resource points to its successor.
  std::vector<std::pair<CResource*, CResource*>> aReplaced;
  CResourceFile* prfOld = nullptr;
  {
    CStock& st = Stock();
    CSyncLock lock(st.st_mutex);
    auto it = st.st_mapFiles.find(std::string_view(strKey.c_str()));
    if (it != st.st_mapFiles.end()) {
      prfOld = it->second;
      for (const CResourceFile::CEntry& enOld : prfOld->rf_aenEntries) {
        for (const CResourceFile::CEntry& enNew : prfNew->rf_aenEntries) {
          if (enNew.en_iID == enOld.en_iID && enNew.en_pres != enOld.en_pres) {
            aReplaced.emplace_back(enOld.en_pres, enNew.en_pres);
          }
        }
      }
      std::replace(st.st_aprfFiles.begin(), st.st_aprfFiles.end(), prfOld, prfNew);
      prfOld->rf_bInStock = FALSE;
    } else {
      st.st_aprfFiles.push_back(prfNew);
    }
    st.SetIndex(strKey.c_str(), prfNew);
    prfNew->AddRef(&_chStockOwner);
    prfNew->rf_bInStock = TRUE;
  }
  for (auto& pr : aReplaced) {
    pr.first->SetReplacement(pr.second);
  }
  if (prfOld != nullptr) {
    prfOld->SetReplacement(prfNew);
    prfOld->RemRef(&_chStockOwner);
  }
  return prfNew;
}

CResource* resFindResourceByID(CResourceFile* prf, INDEX iID) {
  return prf != nullptr ? prf->FindResourceByID(iID) : nullptr;
}

CString resGetSubResourcePath(CResource* pres) {
  if (pres == nullptr) {
    return CString("");
  }
  CSyncLock lock(resGetStockMutex());
  CResourceFile* prf = pres->res_prfFile;
  if (prf == nullptr || prf->IsUnnamed()) {
    return CString("");
  }
  if (pres->res_iID == -1) {
    return prf->GetFileName();
  }
  return strPrintF("%1#%2", prf->GetFileName(), pres->res_iID);
}

// Every resource of the stock in load order, each with a reference added for the caller, so
// that the caller can work on them outside the stock's lock.
static std::vector<CResource*> ReferenceAllResources() {
  std::vector<CResource*> apres;
  CStock& st = Stock();
  CSyncLock lock(st.st_mutex);
  for (CResourceFile* prf : st.st_aprfFiles) {
    for (const CResourceFile::CEntry& en : prf->rf_aenEntries) {
      en.en_pres->AddRef();
      apres.push_back(en.en_pres);
    }
  }
  return apres;
}

void resListResourcesByDataType(CDataType* pdt, CDynamicContainer<CResource>& cresResult) {
  const std::vector<CResource*> apres = ReferenceAllResources();
  // The type test takes the registry's lock, which never nests inside the stock's.
  for (CResource* pres : apres) {
    if (pdt == nullptr || mdIsDerivedFrom(pres->mdGetDataType(), pdt)) {
      cresResult.Add(pres);
    }
  }
  for (CResource* pres : apres) {
    pres->RemRef();
  }
}

void resExposeAllResources(CResourceFile* prf) {
  if (prf == nullptr) {
    return;
  }
  std::vector<CResource*> apresOwned;
  try {
    CSerialCache sc;
    CCollector co(sc, COM_SIZE);
    for (INDEX i = 0; i < prf->GetResourcesCount(); i++) {
      CResource* pres = prf->GetResource(i);
      co.CollectRoot_t(CMetaPointer(pres->mdGetDataType(), static_cast<void*>(pres)));
    }
    for (const CMetaPointer& mp : co.co_ampObjects) {
      CResource* pres = resCastToResource(mp);
      if (pres != nullptr && pres->GetResourceFile() == nullptr) {
        apresOwned.push_back(pres);
      }
    }
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
    return;
  }
  INDEX iNext = std::max(prf->GetHighestResourceID(), INDEX(-1)) + 1;
  for (CResource* pres : apresOwned) {
    prf->RegisterResource(pres, iNext++);
  }
}

CResource* resUnshareResource(CResource* pres) {
  if (pres == nullptr) {
    return nullptr;
  }
  const CMetaPointer mpCopy = mdCopy(CMetaPointer(pres->mdGetDataType(), static_cast<void*>(pres)));
  CResource* presCopy = resCastToResource(mpCopy);
  if (presCopy == nullptr && mpCopy.mp_pObject != nullptr) {
    mdDelete(mpCopy);
  }
  return presCopy;
}

// ---- Freeing ----

namespace {

// Gathers the smart pointers that a file's own resources, and the objects they own, hold to
// resources of the same file: for each resource of the file (by its index in the file), the
// indexes of the file's resources it holds, once for every pointer.
class CFileReferenceCounter : public CCollector {
 public:
  CFileReferenceCounter(CSerialCache& sc, const std::unordered_map<const CSmartObject*, size_t>& mapEntries)
      : CCollector(sc, COM_REFERENCES), frc_mapEntries(mapEntries), frc_aaiHeld(mapEntries.size()) {}
  const std::unordered_map<const CSmartObject*, size_t>& frc_mapEntries;
  std::vector<std::vector<size_t>> frc_aaiHeld;
  size_t frc_iRoot = 0;  // the resource being walked

 protected:
  void OnSmartPointer_t(CSmartObject* psoTarget) override {
    const auto it = frc_mapEntries.find(psoTarget);
    if (it != frc_mapEntries.end()) frc_aaiHeld[frc_iRoot].push_back(it->second);
  }
};

// TRUE when nothing outside the file uses it and releasing it frees all of its resources: the
// stock holds the file's only reference, and every resource of the file is referenced only by
// the file and by smart pointers of the file's own resources (a mesh holds the vertex buffers
// registered beside it). References the meta-data cannot account for keep the file, and so do
// resources that hold each other in a ring, which releasing the file would leave alive with
// nothing to reach them.
bool IsFileUnused(CResourceFile* prf) {
  if (!prf->rf_bLoaded || prf->GetReferencesCount() != 1) {
    return false;
  }
  const std::vector<CResourceFile::CEntry>& aen = prf->rf_aenEntries;
  bool bOnlyTheFile = true;
  for (const CResourceFile::CEntry& en : aen) {
    bOnlyTheFile = bOnlyTheFile && en.en_pres->GetReferencesCount() == 1;
  }
  if (bOnlyTheFile) {
    return true;
  }
  // A single resource held more than once is held from outside, or by itself (a ring): either
  // way the file stays, without a walk.
  if (aen.size() < 2) {
    return false;
  }
  std::unordered_map<const CSmartObject*, size_t> mapEntries;
  for (size_t i = 0; i < aen.size(); i++) {
    mapEntries.emplace(aen[i].en_pres, i);
  }
  CSerialCache sc;
  CFileReferenceCounter frc(sc, mapEntries);
  CCollector* pcoRunning = serGetRunningCollector();
  serSetRunningCollector(&frc);
  try {
    for (size_t i = 0; i < aen.size(); i++) {
      frc.frc_iRoot = i;
      frc.CollectRoot_t(CMetaPointer(aen[i].en_pres->mdGetDataType(), static_cast<void*>(aen[i].en_pres)));
    }
  } catch (const CException&) {
    // A graph that cannot be walked cannot be accounted for: the file stays.
    serSetRunningCollector(pcoRunning);
    return false;
  }
  serSetRunningCollector(pcoRunning);
  // What each resource keeps once the file has let go: the pointers of the file's own resources.
  std::vector<SLONG> actLeft(aen.size(), 0);
  for (const std::vector<size_t>& ai : frc.frc_aaiHeld) {
    for (size_t iHeld : ai) actLeft[iHeld]++;
  }
  std::vector<size_t> aiDying;
  for (size_t i = 0; i < aen.size(); i++) {
    if (aen[i].en_pres->GetReferencesCount() != 1 + actLeft[i]) {
      return false;
    }
    if (actLeft[i] == 0) aiDying.push_back(i);
  }
  // A resource that dies lets go of what it holds.
  size_t ctDead = 0;
  while (!aiDying.empty()) {
    const size_t i = aiDying.back();
    aiDying.pop_back();
    ctDead++;
    for (size_t iHeld : frc.frc_aaiHeld[i]) {
      if (--actLeft[iHeld] == 0) aiDying.push_back(iHeld);
    }
  }
  return ctDead == aen.size();
}

// Takes every file that nothing outside it uses out of the stock and releases it. Files made in
// code stay: nothing could load them again. Returns the count freed.
INDEX FreeUnusedPass() {
  std::vector<CResourceFile*> aprfFree;
  {
    CStock& st = Stock();
    CSyncLock lock(st.st_mutex);
    for (CResourceFile* prf : st.st_aprfFiles) {
      if (IsFileUnused(prf)) {
        aprfFree.push_back(prf);
      }
    }
    for (CResourceFile* prf : aprfFree) {
      RemoveFromStock(st, prf);
    }
  }
  for (CResourceFile* prf : aprfFree) {
    prf->RemRef(&_chStockOwner);
  }
  return INDEX(aprfFree.size());
}

}  // namespace

void resFreeUnusedStock() {
  // Freeing one file releases what its resources held in other files.
  while (FreeUnusedPass() > 0) {
  }
}

void resFreeUnusedStockTrivial() { FreeUnusedPass(); }

// ---- Dumps ----

void resDumpStock() {
  CStock& st = Stock();
  CSyncLock lock(st.st_mutex);
  conInfoF("Resource stock: %1 files.\n", INDEX(st.st_aprfFiles.size()));
  for (CResourceFile* prf : st.st_aprfFiles) {
    conInfoF("%1 (%2 references)\n", prf->GetFileName(), prf->GetReferencesCount());
    for (const CResourceFile::CEntry& en : prf->rf_aenEntries) {
      CDataType* pdt = en.en_pres->mdGetDataType();
      conInfoF("  %1 %2 %3: %4 references\n", en.en_iID, en.en_strName,
               pdt != nullptr ? pdt->GetNameText() : "?", en.en_pres->GetReferencesCount());
    }
  }
}

void resDumpStockCSV() {
  const std::vector<CResource*> apres = ReferenceAllResources();
  // Rows grouped by their dump file, which gets its header first.
  std::map<std::string, std::pair<CString, std::vector<CString>>> mapFiles;
  for (CResource* pres : apres) {
    const CStockDumpInfo sdi = pres->GetSimpleInfoCSV();
    if (sdi.sdi_strRow.Length() > 0 && sdi.sdi_strDumpFile.Length() > 0) {
      auto& pr = mapFiles[sdi.sdi_strDumpFile.c_str()];
      if (pr.second.empty()) {
        pr.first = sdi.sdi_strHeader;
      }
      pr.second.push_back(sdi.sdi_strRow);
    }
    pres->RemRef();
  }
  for (auto& [strDump, pr] : mapFiles) {
    const CString strFile = CString("Temp/DebugInfo/") + strDump.c_str();
    try {
      CStream strm;
      strm.OpenFile_t(strFile.c_str(), "w");
      strm.PutLine_t(pr.first.c_str());
      for (const CString& strRow : pr.second) {
        strm.PutLine_t(strRow.c_str());
      }
      strm.Close_t();
      conInfoF("Stock dumped to %1.\n", strFile);
    } catch (const CException& ex) {
      conErrorF("%1\n", ex.GetDescription());
    }
  }
}

void resStoreStockState() {
  CStock& st = Stock();
  CSyncLock lock(st.st_mutex);
  st.st_astrStoredState.clear();
  for (CResourceFile* prf : st.st_aprfFiles) {
    st.st_astrStoredState.push_back(prf->GetFileName().c_str());
  }
}

void resDisplayStockDiff() {
  CStock& st = Stock();
  CSyncLock lock(st.st_mutex);
  std::vector<std::string> astrNow;
  for (CResourceFile* prf : st.st_aprfFiles) {
    astrNow.push_back(prf->GetFileName().c_str());
  }
  const std::vector<std::string>& astrThen = st.st_astrStoredState;
  for (const std::string& str : astrNow) {
    if (std::find(astrThen.begin(), astrThen.end(), str) == astrThen.end()) {
      conInfoF("+ %1\n", str.c_str());
    }
  }
  for (const std::string& str : astrThen) {
    if (std::find(astrNow.begin(), astrNow.end(), str) == astrNow.end()) {
      conInfoF("- %1\n", str.c_str());
    }
  }
}

void resDumpRefHolderStack() {
  CStock& st = Stock();
  CSyncLock lock(st.st_mutex);
  for (CResourceFile* prf : st.st_aprfFiles) {
    for (const CResourceFile::CEntry& en : prf->rf_aenEntries) {
      if (en.en_pres->GetReferencesCount() > 1) {
        conInfoF("%1#%2: %3 references (owners are not recorded)\n", prf->GetFileName(), en.en_iID,
                 en.en_pres->GetReferencesCount());
      }
    }
  }
}

// ---- The serialiser's hooks for resources of other files ----

namespace {

BOOL IdentifyResource(CMetaPointer mp, CString& strFile, INDEX& iID, CString& strName) {
  CResource* pres = resCastToResource(mp);
  if (pres == nullptr || !pres->MayFileBeReferenced()) {
    return FALSE;
  }
  CSyncLock lock(resGetStockMutex());
  CResourceFile* prf = pres->res_prfFile;
  if (prf == nullptr || prf->IsUnnamed()) {
    return FALSE;
  }
  strFile = prf->GetFileName();
  iID = pres->res_iID;
  strName = "";
  for (const CResourceFile::CEntry& en : prf->rf_aenEntries) {
    if (en.en_pres == pres) {
      strName = en.en_strName;
    }
  }
  return TRUE;
}

// The resource a reference names in its file; under the stock's mutex.
CResource* FindReferencedResource(CResourceFile* prf, INDEX iID, const char* strName) {
  if (iID != -1) return prf->FindResourceByID(iID);
  if (strName != nullptr && strName[0] != 0) return prf->FindResourceByName(strName);
  return prf->FindDefaultResource();
}

// The file of the stock the last reference of a thread named by a normal name, while the
// stock's index has not changed since (so the file is still the stock's).
struct CLastReferencedFile {
  char lrf_achName[128];
  CResourceFile* lrf_prf;
  UQUAD lrf_uqChanges;
};
__attribute__((tls_model("initial-exec"))) constinit thread_local CLastReferencedFile _tl_lrfLast = {};

// The stock's file of a reference's file name when the name is normal; under the stock's mutex.
CResourceFile* FindReferencedFileLocked(CStock& st, const char* strFile) {
  CLastReferencedFile& lrf = _tl_lrfLast;
  if (lrf.lrf_prf != nullptr && lrf.lrf_uqChanges == st.st_uqChanges && strcmp(lrf.lrf_achName, strFile) == 0)
    return lrf.lrf_prf;
  if (!IsNormalFileName(strFile)) return nullptr;
  auto it = st.st_mapFiles.find(std::string_view(strFile));
  if (it == st.st_mapFiles.end()) return nullptr;
  const size_t ctName = strlen(strFile);
  if (ctName < sizeof(lrf.lrf_achName)) {
    memcpy(lrf.lrf_achName, strFile, ctName + 1);
    lrf.lrf_prf = it->second;
    lrf.lrf_uqChanges = st.st_uqChanges;
  }
  return it->second;
}

// References read from files that could not be resolved, since the process began.
std::atomic<ULONG> _ctFailedReferences{0};

CSmartObject* ResolveResource(const char* strFile, INDEX iID, const char* strName) {
  try {
    // A file that is in the stock already (the common case: every entity refers to its class)
    // is searched in the same lock that finds it, by its name as it is when that is normal.
    if (strFile != nullptr && strFile[0] != 0) {
      CStock& st = Stock();
      CSyncLock lock(st.st_mutex);
      if (CResourceFile* prf = FindReferencedFileLocked(st, strFile)) {
        if (CResource* pres = FindReferencedResource(prf, iID, strName)) {
          pres->AddRef();
          return pres;
        }
      }
    }
    const CString strKey = resNormaliseFileName(strFile);
    CResourceFile* prf = resObtainFileReferenced_t(strKey);
    CResource* pres;
    {
      CSyncLock lock(resGetStockMutex());
      pres = FindReferencedResource(prf, iID, strName);
      if (pres != nullptr) {
        pres->AddRef();
      }
    }
    prf->RemRef();
    if (pres == nullptr) {
      _ctFailedReferences++;
      conErrorF("Resource %1 not found in %2.\n", iID, strKey);
    }
    return pres;
  } catch (const CException& ex) {
    _ctFailedReferences++;
    conErrorF("%1\n", ex.GetDescription());
    return nullptr;
  }
}

void ResetStock() {
  resInstallSerialiserHooks();
  std::vector<CResourceFile*> aprf;
  {
    CStock& st = Stock();
    CSyncLock lock(st.st_mutex);
    aprf.swap(st.st_aprfFiles);
    st.ClearIndex();
    st.st_astrStoredState.clear();
    for (CResourceFile* prf : aprf) {
      prf->rf_bInStock = FALSE;
    }
  }
  for (CResourceFile* prf : aprf) {
    prf->RemRef(&_chStockOwner);
  }
}

CResetHook _rhStock(&ResetStock);

[[maybe_unused]] const bool _bHooksSet = (mdSetResourceHooks(&IdentifyResource, &ResolveResource), true);

}  // namespace

ULONG resGetFailedReferenceCount() { return _ctFailedReferences.load(); }

void resInstallSerialiserHooks() {
  // The serialiser's own reset clears them, and its tests install stand-ins: only an empty
  // slot is filled.
  if (serGetResolver() == nullptr && serGetIdentifier() == nullptr) {
    mdSetResourceHooks(&IdentifyResource, &ResolveResource);
  }
}

}  // namespace DrovaneEngine
