// CResource, the declarations of Core's resource classes, default resource creators and the
// editor's browse information.
#include "Core/Resource.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Module.h"
#include "Core/Reset.h"
#include "Core/Stock.h"
#include "Resource_local.h"

namespace DrovaneEngine {

// Supplies the default behaviour that resource classes inherit, describes Core's resource classes
// to the type registry, and keeps tables of default resource creators and browse entries. A static
// initialiser declares the classes first and then makes sure of the generic file type, because
// that type's class is among those declared. The link from a resource to its file is read under
// the stock mutex, which CResourceFile holds when it sets or clears the link. The creator and
// browse tables share a mutex of their own, and the functions at the end are the way to reach
// them.
CResource::~CResource() = default;

// Falls back to the literal class name when the object has no type description; the file name part
// is empty for a resource that is in no file.
CString CResource::GetSimpleInfo() {
  CDataType* pdt = mdGetDataType();
  return strPrintF("%1 %2", pdt != nullptr ? pdt->GetNameText() : "CResource", GetFileName());
}

CStockDumpInfo CResource::GetSimpleInfoCSV() { return CStockDumpInfo(); }

void CResource::GetShellOpenPaths(CString& strOpen, CString& strShell) {
  strOpen = "";
  strShell = "";
}

void CResource::PrecacheData() {}
void CResource::PostRegister() {}
// CResourceFileType::Finalize_t calls this for the resources of a file before it saves the file
// under the target name, so changes that an override makes are there when the save runs.
void CResource::Finalize(EPlatform, const char*) {}
BOOL CResource::MayFileBeReferenced() { return TRUE; }
CString CResource::GetThumbnailFileName() { return CString(""); }

// The lock keeps the owning file from being detached between the null test and the call, since
// CResourceFile clears res_prfFile under the same mutex.
CString CResource::GetFileName() const {
  CSyncLock lock(resGetStockMutex());
  return res_prfFile != nullptr ? res_prfFile->GetFileName() : CString("");
}

// A storage name set on the resource itself wins over the owning file's name; with neither, the
// result is empty.
CString CResource::GetStorageFileName() const {
  if (res_strStorageFileName.Length() > 0) {
    return res_strStorageFileName;
  }
  return GetFileName();
}

// Being registered in a file is not enough: the file must be in the stock as well.
BOOL CResource::IsShared() const {
  CSyncLock lock(resGetStockMutex());
  return res_prfFile != nullptr && res_prfFile->rf_bInStock;
}

// The counter moves on every call, even with no flags, while the flags only accumulate: calls with
// 1 and then 4 add 2 to the counter and leave both bits set (5).
void CResource::MarkChanged(ULONG ulFlags) {
  res_sqChangeCounter++;
  res_ulChangeFlags |= ulFlags;
}

// Gives null for an empty pointer, for a type not derived from CResource, and while CResource
// itself has not been declared yet. CMetaFileType::Load_t relies on this to tell resources from
// other entries.
CResource* resCastToResource(CMetaPointer mp) {
  if (mp.mp_pObject == nullptr || CResource::md_pdtDataType == nullptr ||
      !mdIsDerivedFrom(mp.mp_pdtType, CResource::md_pdtDataType)) {
    return nullptr;
  }
  // Every resource class derives from CObject alone, so the object starts with its resource.
  return static_cast<CResource*>(static_cast<CSmartObject*>(static_cast<CObject*>(mp.mp_pObject)));
}

// Walks the chain to its end: with A replaced by B and B by C, both A and B give C, and C gives
// itself. Null gives null. The chain must not loop, and no reference is added to the result.
CResource* resFollowReplacement(CResource* pres) {
  // A replacement of a resource is a resource (a reload or a resolved proxy's target).
  for (CSmartObject* pso = pres; pso != nullptr;) {
    // The acquire order makes the contents of the replacement visible if it was published by
    // another thread with a release store.
    CSmartObject* psoNext = pso->so_psoReplacement.load(std::memory_order_acquire);
    if (psoNext == nullptr) {
      return static_cast<CResource*>(pso);
    }
    pso = psoNext;
  }
  return nullptr;
}

// ---- Declarations ----

namespace {

// The registry starts with member-less, glue-less stand-ins for the first resource classes;
// the real descriptions take their place. The stand-ins stay allocated (and reachable), as every
// description does: a cached lookup may still point to one until the registry's generation moves.
void DropPlaceholder(const char* strName) {
  static std::vector<CDataType*>* papdtDropped = new std::vector<CDataType*>;
  CDataType* pdt = mdFindByName(strName);
  if (pdt != nullptr && pdt->GetKind() == DTT_STRUCT && pdt->GetSize() == 0) {
    mdUnregister(pdt);
    papdtDropped->push_back(pdt);
  }
}

void DeclareResourceTypes() {
  mdInitRegistry();
  DropPlaceholder("CResource");
  DropPlaceholder("CResourceFile");
  DropPlaceholder("CResourceFileType");

  mdModuleDeclareBeg("Core");
  MD_BEGIN_CLASS(CResource, "CResource", 1, "CSmartObject", DTF_CORE);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CResourceFile, "CResourceFile", 1, "CSmartObject", DTF_CORE);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CResourceFileType, "CResourceFileType", 1, "CResource", DTF_CORE);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMetaFileType, "CMetaFileType", 1, "CResourceFileType", DTF_CORE);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CModuleBeacon, "CModuleBeacon", 1, "CResource", DTF_CORE);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CModuleLoader, "CModuleLoader", 1, "", DTF_CORE);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CModule, "CModule", 1, "CResource", DTF_CORE);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CDummyResource, "CDummyResource", 1, "CResource", DTF_CORE);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CResourceTask, "CResourceTask", 1, "", DTF_CORE | DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CResourceProxy, "CResourceProxy", 1, "CSmartObject", DTF_CORE);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

// A once_flag is initialised at compile time, so a static initialiser in another source file may
// safely get here before this file's own initialisers have run.
std::once_flag _ofDeclared;

}  // namespace

// May be called repeatedly and from several threads: one call does the work and concurrent callers
// wait until it is done. CResourceFileType::Register() calls it too, so a type can be registered
// during static initialisation.
void corDeclareResourceTypes() { std::call_once(_ofDeclared, &DeclareResourceTypes); }

// The generic file type is part of Core from the moment the library is loaded.
[[maybe_unused]] static const bool _bResourceTypesReady =
    (corDeclareResourceTypes(), resEnsureGenericFileType(), true);

// ---- Default resources and browse information ----

namespace {

// One mutex guards both containers. There is at most one creator per class name, while the browse
// entries form a plain list that keeps duplicates and registration order.
struct CResourceRegistrations {
  std::mutex rr_mutex;
  std::unordered_map<std::string, DefaultResourceCreator> rr_mapCreators;
  std::vector<CResourceBrowseInfo> rr_abiBrowse;
};

CResourceRegistrations& Registrations() {
  static CResourceRegistrations* prr = new CResourceRegistrations;  // leaked: used at exit
  return *prr;
}

// All five fields have to match, since entries may differ in a single one, such as the category.
bool SameBrowseInfo(const CResourceBrowseInfo& bi, const char* strClass, const char* strCategory,
                    const char* strPatterns, const char* strClasses, const char* strItem) {
  return bi.rbi_strClass == strClass && bi.rbi_strCategory == strCategory &&
         bi.rbi_strPatterns == strPatterns && bi.rbi_strClasses == strClasses && bi.rbi_strItem == strItem;
}

// Turns null into an empty text, because building a std::string from a null pointer is undefined.
const char* Text(const char* str) { return str != nullptr ? str : ""; }

}  // namespace

// A later registration for the same class replaces the earlier creator; a null class or creator is
// ignored.
void rscRegisterDefaultResourceCreator(const char* strClass, DefaultResourceCreator pfnCreate) {
  if (strClass == nullptr || pfnCreate == nullptr) {
    return;
  }
  CResourceRegistrations& rr = Registrations();
  std::lock_guard<std::mutex> lock(rr.rr_mutex);
  rr.rr_mapCreators[strClass] = pfnCreate;
}

void rscUnregisterDefaultResourceCreator(const char* strClass) {
  CResourceRegistrations& rr = Registrations();
  std::lock_guard<std::mutex> lock(rr.rr_mutex);
  rr.rr_mapCreators.erase(Text(strClass));
}

// Returns null when no creator is registered for the class. Only the function pointer is copied
// under the lock, so unregistering a creator does not stop a call that has already fetched it.
CResource* rscCreateDefaultResource(const char* strClass) {
  DefaultResourceCreator pfn = nullptr;
  {
    CResourceRegistrations& rr = Registrations();
    std::lock_guard<std::mutex> lock(rr.rr_mutex);
    auto it = rr.rr_mapCreators.find(Text(strClass));
    if (it != rr.rr_mapCreators.end()) {
      pfn = it->second;
    }
  }
  // The creator runs outside the lock: it may register resources or creators itself.
  return pfn != nullptr ? pfn(strConvertStringToID(strClass)) : nullptr;
}

void rscRegisterBrowseInfo(const char* strClass, const char* strCategory, const char* strPatterns,
                           const char* strClasses, const char* strItem) {
  CResourceRegistrations& rr = Registrations();
  std::lock_guard<std::mutex> lock(rr.rr_mutex);
  rr.rr_abiBrowse.push_back(CResourceBrowseInfo{Text(strClass), Text(strCategory), Text(strPatterns),
                                                Text(strClasses), Text(strItem)});
}

// Removes the first match only, so an entry registered twice needs two calls to disappear. If
// nothing matches, the list stays as it is.
void rscUnregisterBrowseInfo(const char* strClass, const char* strCategory, const char* strPatterns,
                             const char* strClasses, const char* strItem) {
  CResourceRegistrations& rr = Registrations();
  std::lock_guard<std::mutex> lock(rr.rr_mutex);
  for (size_t i = 0; i < rr.rr_abiBrowse.size(); i++) {
    if (SameBrowseInfo(rr.rr_abiBrowse[i], Text(strClass), Text(strCategory), Text(strPatterns),
                       Text(strClasses), Text(strItem))) {
      rr.rr_abiBrowse.erase(rr.rr_abiBrowse.begin() + std::ptrdiff_t(i));
      return;
    }
  }
}

// The count may be out of date as soon as the lock is released; rscGetBrowseInfo() therefore
// checks its index again.
INDEX rscGetBrowseInfoCount() {
  CResourceRegistrations& rr = Registrations();
  std::lock_guard<std::mutex> lock(rr.rr_mutex);
  return INDEX(rr.rr_abiBrowse.size());
}

// An index out of range, for example after another thread has shortened the list, gives an entry
// of empty texts. The entry is returned by value, so it does not refer into the list.
CResourceBrowseInfo rscGetBrowseInfo(INDEX i) {
  CResourceRegistrations& rr = Registrations();
  std::lock_guard<std::mutex> lock(rr.rr_mutex);
  if (i < 0 || size_t(i) >= rr.rr_abiBrowse.size()) {
    return CResourceBrowseInfo{"", "", "", "", ""};
  }
  return rr.rr_abiBrowse[size_t(i)];
}

}  // namespace DrovaneEngine
