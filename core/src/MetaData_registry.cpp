// The registry: modules, registration and unregistration, lookups by name and alias,
// spelled derived names, generations, and the class-relation queries.
#include <cstring>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/MetaGlue.h"
#include "Core/Service.h"
#include "MetaData_local.h"

namespace DrovaneEngine {

namespace {

// Constant-initialised to null, so registrations made from static initialisers of other source
// files can already test it.
std::atomic<CMetaRegistry*> _pmrRegistry{nullptr};

// Spelled names nest at most this deep ("Ptr<CStaticArray<INDEX*>>" is three).
constexpr INDEX MAX_SPELLING_DEPTH = 32;

// Drops spaces and tabs at both ends. The result is a view into the caller's characters, so it
// lives no longer than they do.
std::string_view Trim(std::string_view sv) {
  while (!sv.empty() && (sv.front() == ' ' || sv.front() == '\t')) {
    sv.remove_prefix(1);
  }
  while (!sv.empty() && (sv.back() == ' ' || sv.back() == '\t')) {
    sv.remove_suffix(1);
  }
  return sv;
}

// The kinds that are entered in the name maps and in mr_cdtNamed. A type of another kind can be
// registered too, but then only its module lists it.
BOOL IsNamedKind(INDEX iKind) {
  return iKind == DTT_SIMPLE || iKind == DTT_VALUEFIELD || iKind == DTT_STRUCT || iKind == DTT_TYPEDEF ||
         iKind == DTT_VOID;
}

// Removes the first match and keeps the order of the rest, since the lookups by alias and by
// lower-case name give the front entry, the earliest one registered.
template <class T>
void RemoveFromVector(std::vector<T*>& ap, T* p) {
  for (size_t i = 0; i < ap.size(); i++) {
    if (ap[i] == p) {
      ap.erase(ap.begin() + ptrdiff_t(i));
      return;
    }
  }
}

}  // namespace

// Folds only A to Z and leaves all other bytes alone, so the result does not depend on the locale.
// Registration, unregistration and lookup must fold the same way, or entries would not be found
// again.
std::string mdLowerCase(std::string_view sv) {
  std::string str(sv);
  for (char& ch : str) {
    if (ch >= 'A' && ch <= 'Z') {
      ch = char(ch - 'A' + 'a');
    }
  }
  return str;
}

CMetaRegistry& mdRegistry() {
  // Pairs with the release store below, so a thread that sees the pointer also sees the
  // constructed object.
  CMetaRegistry* pmr = _pmrRegistry.load(std::memory_order_acquire);
  if (pmr != nullptr) {
    return *pmr;
  }
  // The first user makes it. It is published while the base types are registered under its
  // lock, so that registration calls made on the way find it, and other threads wait on it.
  static std::mutex _mtxCreate;
  std::lock_guard<std::mutex> lockCreate(_mtxCreate);
  // Another thread may have made the registry while this one waited for the creation lock.
  pmr = _pmrRegistry.load(std::memory_order_acquire);
  if (pmr != nullptr) {
    return *pmr;
  }
  pmr = new CMetaRegistry;
  // Locked before the pointer is published, so another thread that already gets the registry waits
  // at its first lock until the base types are in.
  CSyncLock lock(pmr->mr_mutex);
  // Must come before RegisterBaseTypes. A nested mdRegistry() call then returns on the fast path;
  // otherwise it would try to lock _mtxCreate a second time on the same thread. Nested
  // registrations do lock mr_mutex again, so that mutex has to allow re-entry by its owner.
  _pmrRegistry.store(pmr, std::memory_order_release);
  pmr->RegisterBaseTypes();
  return *pmr;
}

void mdInitRegistry() { mdRegistry(); }

CSyncMutex& mdGetMetaMutex() { return mdRegistry().mr_mutex; }

// Reads without the lock. The number goes up after each successful registration or unregistration,
// so a caller can keep it beside a looked-up result and look up again once it differs.
ULONG mdGetRegistryGeneration() { return mdRegistry().mr_ulGeneration.load(std::memory_order_acquire); }

// ---- modules

CMetaModule* CMetaRegistry::CreateModule(IDENT idName) {
  CMetaModule* pmm = new CMetaModule;
  pmm->mm_idName = idName;
  mr_apmmModules.push_back(pmm);
  return pmm;
}

// Expects the caller to hold mr_mutex. The pseudo module is passed over, so a search by name
// cannot open it or return it.
CMetaModule* CMetaRegistry::FindModule(const char* strName) {
  const IDENT idName = strConvertStringToID(strName);
  for (CMetaModule* pmm : mr_apmmModules) {
    if (pmm->mm_idName == idName && pmm != mr_pmmPseudo) {
      return pmm;
    }
  }
  return nullptr;
}

CMetaModule* CMetaRegistry::GetTargetModule() {
  if (mr_pmmOpen != nullptr) {
    return mr_pmmOpen;
  }
  // The pseudo module takes its place in mr_apmmModules when it is first needed, so
  // mdGetModulesCount and mdGetModule include it. mdModuleDeclareEnd checks just the module that
  // was opened, so the types put here do not go through that check.
  if (mr_pmmPseudo == nullptr) {
    mr_pmmPseudo = CreateModule(_st_idInvalid);
  }
  return mr_pmmPseudo;
}

void mdModuleDeclareBeg(const char* strName) {
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  if (strName == nullptr || strName[0] == 0) {
    conErrorF("A meta-data module needs a name.\n");
    // A refused Beg still has its End coming. Counting it keeps that End from closing the wrong
    // module: after Beg A, Beg B (refused), the first End lowers the count to 0 and the second
    // closes A.
    mr.mr_ctIgnoredBegs++;
    return;
  }
  if (mr.mr_pmmOpen != nullptr) {
    conErrorF("Meta-data module %1 cannot be opened inside module %2.\n", strName, mr.mr_pmmOpen->GetName());
    mr.mr_ctIgnoredBegs++;
    return;
  }
  // A name that was declared before reopens the same module, and new registrations are appended to
  // it. Its End then checks the whole module again, the older entries included.
  CMetaModule* pmm = mr.FindModule(strName);
  mr.mr_pmmOpen = pmm != nullptr ? pmm : mr.CreateModule(strConvertStringToID(strName));
}

void mdModuleDeclareEnd() {
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  if (mr.mr_ctIgnoredBegs > 0) {
    mr.mr_ctIgnoredBegs--;
    return;
  }
  if (mr.mr_pmmOpen == nullptr) {
    conErrorF("No meta-data module is open.\n");
    return;
  }
  // The check waits until End so that types of one module can refer to each other in any order.
  // What they use from other modules has to be resolvable by now, or it is reported.
  mr.CheckModule(mr.mr_pmmOpen);
  mr.mr_pmmOpen = nullptr;
}

INDEX mdGetModulesCount() {
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  return INDEX(mr.mr_apmmModules.size());
}

CMetaModule* mdGetModule(INDEX iModule) {
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  if (iModule < 0 || iModule >= INDEX(mr.mr_apmmModules.size())) {
    return nullptr;
  }
  // The index is the order in which modules were made. Modules are only appended here, so an index
  // stays valid as others are added.
  return mr.mr_apmmModules[size_t(iModule)];
}

CMetaModule* mdFindModuleByName(const char* strName) {
  if (strName == nullptr || strName[0] == 0) {
    return nullptr;
  }
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  return mr.FindModule(strName);
}

// ---- the end-of-module check

void CMetaRegistry::ReportUnresolved(const char* strType, const char* strUser) {
  // The newline keeps the two parts apart, so "ab" used by "c" and "a" used by "bc" give different
  // keys. Each pair is reported once, even when a module is reopened and checked again.
  std::string strKey = std::string(strType) + '\n' + strUser;
  if (mr_setReportedUnresolved.insert(strKey).second) {
    conErrorF("Unresolved data type %1 used by %2.\n", strType, strUser);
  }
}

void CMetaRegistry::CheckTypeID(const CTypeID& ti, const char* strUser, INDEX ctDepth) {
  // An empty ID stands for a part that is not there, so it is no error. The depth limit ends the
  // recursion for descriptions that refer back to themselves.
  if (ti.IsEmpty() || ctDepth > MAX_SPELLING_DEPTH) {
    return;
  }
  CDataType* pdt = ti.GetDescription();
  // Without a description the ID has only a name, which must resolve through the registry. A type
  // found that way is not descended into.
  if (pdt == nullptr) {
    if (ti.Resolve() == nullptr) {
      ReportUnresolved(ti.GetName(), strUser);
    }
    return;
  }
  // A description built in a declaration: its own parts must resolve.
  switch (pdt->GetKind()) {
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE:
    case DTT_TYPEDEF:
      CheckTypeID(static_cast<CDataType_Targeted*>(pdt)->GetTargetID(), strUser, ctDepth + 1);
      break;
    case DTT_ARRAY:
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
      CheckTypeID(static_cast<CDataType_Container*>(pdt)->GetElementID(), strUser, ctDepth + 1);
      break;
    case DTT_FUNCTION:
    case DTT_SCRIPTLATENT: {
      CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdt);
      CheckTypeID(pdtf->GetOwnerID(), strUser, ctDepth + 1);
      CheckTypeID(pdtf->GetResultID(), strUser, ctDepth + 1);
      for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
        CheckTypeID(pdtf->GetArgument(i).dtfa_tiType, strUser, ctDepth + 1);
      }
      break;
    }
    // Structs and simple kinds end the recursion. The members of a struct are checked by
    // CheckModule when it meets that struct in its own module.
    default:
      break;
  }
}

void CMetaRegistry::CheckModule(CMetaModule* pmm) {
  for (INDEX iType = 0; iType < pmm->mm_cdtTypes.Count(); iType++) {
    CDataType* pdt = pmm->mm_cdtTypes.Pointer(iType);
    const char* strUser = pdt->GetNameText();
    if (pdt->GetKind() == DTT_STRUCT) {
      CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
      // The base and the members are checked here because CheckTypeID does not look inside a
      // struct.
      CheckTypeID(pdts->GetBaseID(), strUser, 0);
      for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
        CheckTypeID(pdts->GetMember(i)->dtsm_tiType, strUser, 0);
      }
    } else {
      // Other kinds check their parts through the description form.
      CheckTypeID(CTypeID(pdt), strUser, 0);
    }
  }
  for (INDEX iData = 0; iData < pmm->mm_cdiData.Count(); iData++) {
    CDataInstance* pdi = pmm->mm_cdiData.Pointer(iData);
    CheckTypeID(pdi->di_tiType, pdi->GetNameText(), 0);
  }
}

// ---- registration

BOOL CMetaRegistry::RegisterType(CDataType* pdt) {
  // Both refusals come before the first change, so a failed registration leaves the maps, the
  // module and the generation as they were.
  if (pdt->dt_bRegistered) {
    conErrorF("Data type %1 is already registered.\n", pdt->GetName());
    return FALSE;
  }
  // A type that is not indexed skips the duplicate test, so it may carry the same name as a
  // registered one.
  const BOOL bIndexed = IsNamedKind(pdt->GetKind()) && pdt->GetName().IsValid();
  if (bIndexed) {
    const std::string strName(pdt->GetNameText());
    if (mr_mapTypes.find(strName) != mr_mapTypes.end()) {
      conErrorF("Data type %1 is already registered.\n", pdt->GetName());
      return FALSE;
    }
    mr_mapTypes.emplace(strName, pdt);
    mr_mapTypesNoCase[mdLowerCase(strName)].push_back(pdt);
    mr_cdtNamed.Add(pdt);
  }
  CMetaModule* pmm = GetTargetModule();
  pmm->mm_cdtTypes.Add(pdt);
  pdt->dt_pmdModule = pmm;
  pdt->dt_bRegistered = TRUE;
  // Comes last, after all the containers are updated, so the new number is not visible before the
  // change it stands for.
  AdvanceGeneration();
  return TRUE;
}

void CMetaRegistry::UnregisterType(CDataType* pdt) {
  if (!pdt->dt_bRegistered) {
    return;
  }
  // The keys are rebuilt from the current name, so a type must not be renamed while it is
  // registered; its map entries would no longer be found.
  const std::string strName(pdt->GetNameText());
  auto it = mr_mapTypes.find(strName);
  // The pointer is compared as well, because a type that was not indexed can share its name with
  // an indexed one, whose entries must stay.
  if (it != mr_mapTypes.end() && it->second == pdt) {
    mr_mapTypes.erase(it);
    auto itNoCase = mr_mapTypesNoCase.find(mdLowerCase(strName));
    if (itNoCase != mr_mapTypesNoCase.end()) {
      RemoveFromVector(itNoCase->second, pdt);
      if (itNoCase->second.empty()) {
        mr_mapTypesNoCase.erase(itNoCase);
      }
    }
    mr_cdtNamed.RemoveKeepOrder(pdt);
  }
  if (pdt->dt_pmdModule != nullptr) {
    pdt->dt_pmdModule->mm_cdtTypes.RemoveKeepOrder(pdt);
  }
  pdt->dt_pmdModule = nullptr;
  pdt->dt_bRegistered = FALSE;
  AdvanceGeneration();
}

BOOL CMetaRegistry::RegisterData(CDataInstance* pdi) {
  const char* strName = pdi->GetNameText();
  // Instance names are unique among instances, but they are kept in a map apart from the types, so
  // an instance and a type may have the same name.
  if (pdi->di_bRegistered || mr_mapData.find(std::string_view(strName)) != mr_mapData.end()) {
    conErrorF("Data type %1 is already registered.\n", strName);
    return FALSE;
  }
  mr_mapData.emplace(std::string(strName), pdi);
  if (pdi->di_idAlias.IsValid()) {
    // Aliases need not be unique. Instances that share one are queued in registration order, and
    // mdFindDataByEditorName gives the first.
    mr_mapDataByAlias[std::string(strConvertIDToString(pdi->di_idAlias))].push_back(pdi);
  }
  mr_cdiAll.Add(pdi);
  CMetaModule* pmm = GetTargetModule();
  pmm->mm_cdiData.Add(pdi);
  pdi->di_pmdModule = pmm;
  pdi->di_bRegistered = TRUE;
  AdvanceGeneration();
  return TRUE;
}

void CMetaRegistry::UnregisterData(CDataInstance* pdi) {
  if (!pdi->di_bRegistered) {
    return;
  }
  auto it = mr_mapData.find(std::string_view(pdi->GetNameText()));
  if (it != mr_mapData.end() && it->second == pdi) {
    mr_mapData.erase(it);
  }
  // As with the name, the alias must be the one used at registration, since it is the key to the
  // list the instance is in. An emptied list is dropped from the map.
  if (pdi->di_idAlias.IsValid()) {
    auto itAlias = mr_mapDataByAlias.find(std::string_view(strConvertIDToString(pdi->di_idAlias)));
    if (itAlias != mr_mapDataByAlias.end()) {
      RemoveFromVector(itAlias->second, pdi);
      if (itAlias->second.empty()) {
        mr_mapDataByAlias.erase(itAlias);
      }
    }
  }
  mr_cdiAll.RemoveKeepOrder(pdi);
  if (pdi->di_pmdModule != nullptr) {
    pdi->di_pmdModule->mm_cdiData.RemoveKeepOrder(pdi);
  }
  pdi->di_pmdModule = nullptr;
  pdi->di_bRegistered = FALSE;
  AdvanceGeneration();
}

BOOL mdRegister(CDataType* pdt) {
  if (pdt == nullptr) {
    return FALSE;
  }
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  return mr.RegisterType(pdt);
}

void mdUnregister(CDataType* pdt) {
  if (pdt == nullptr) {
    return;
  }
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  mr.UnregisterType(pdt);
}

BOOL mdIsServiceType(const CTypeID& ti) {
  // The name is compared first, so an instance declared directly as CService is recognised even
  // while CService has no description. Derived classes need that description and give FALSE
  // without it.
  if (strcmp(ti.GetName(), "CService") == 0) {
    return TRUE;
  }
  CDataType* pdtService = CService::md_pdtDataType;
  return pdtService != nullptr && mdIsDerivedFrom(ti.Resolve(), pdtService);
}

BOOL mdRegisterData(CDataInstance* pdi) {
  if (pdi == nullptr) {
    return FALSE;
  }
  CMetaRegistry& mr = mdRegistry();
  {
    CSyncLock lock(mr.mr_mutex);
    // A refused instance returns before enrolment, so a duplicate does not start a service.
    if (!mr.RegisterData(pdi)) {
      return FALSE;
    }
  }
  // Enrolment may start the service at once; its callback runs outside the registry lock.
  if (pdi->di_pAddress != nullptr && mdIsServiceType(pdi->di_tiType)) {
    svcEnrolService(static_cast<CService*>(pdi->di_pAddress));
  }
  return TRUE;
}

void mdUnregisterData(CDataInstance* pdi) {
  if (pdi == nullptr) {
    return;
  }
  CMetaRegistry& mr = mdRegistry();
  BOOL bWasRegistered;
  {
    CSyncLock lock(mr.mr_mutex);
    // Read under the lock and before UnregisterData clears it, so that only the call that really
    // removes the instance goes on to withdraw the service. A repeated call does nothing.
    bWasRegistered = pdi->IsRegistered();
    mr.UnregisterData(pdi);
  }
  // The instance is out of the registry before its service is withdrawn, and the withdrawal runs
  // outside the lock, as enrolment does.
  if (bWasRegistered && pdi->di_pAddress != nullptr && mdIsServiceType(pdi->di_tiType)) {
    svcWithdrawService(static_cast<CService*>(pdi->di_pAddress));
  }
}

// ---- lookups

CDataType* CMetaRegistry::FindExact(std::string_view svName) {
  // The map's transparent hash and comparison let a view be looked up without building a string.
  auto it = mr_mapTypes.find(svName);
  return it != mr_mapTypes.end() ? it->second : nullptr;
}

// Builds (once) the derived type a spelled name describes, and gives it only while its parts
// resolve, so that unregistering a part makes the spelled name miss as well.
// The dimensions of "T[n]" or "T[n][m]" (every bracket pair at the end is one), outermost
// first; the element's spelling goes to svInner. False for a dimension that is no positive
// number.
static bool ParseDimensions(std::string_view svName, std::string_view& svInner, std::vector<SLONG>& aslDims) {
  std::string_view sv = svName;
  while (!sv.empty() && sv.back() == ']') {
    const size_t iOpen = sv.rfind('[');
    if (iOpen == std::string_view::npos) {
      return false;
    }
    std::string_view svNumber = Trim(sv.substr(iOpen + 1, sv.size() - iOpen - 2));
    // At most nine digits, so the largest value is 999999999 and the sum below cannot overflow 32
    // bits.
    if (svNumber.empty() || svNumber.size() > 9) {
      return false;
    }
    SLONG slDim = 0;
    for (char ch : svNumber) {
      if (ch < '0' || ch > '9') {
        return false;
      }
      slDim = slDim * 10 + (ch - '0');
    }
    if (slDim <= 0) {
      return false;
    }
    // Brackets are read from the end, so each one goes in front. "T[3][4]" first yields 4, then 3,
    // which leaves {3, 4} and "T" as the element.
    aslDims.insert(aslDims.begin(), slDim);
    sv = Trim(sv.substr(0, iOpen));
  }
  svInner = sv;
  return true;
}

// The kind of a derived spelling ("T*", "T&", "T[n]", "Ptr<T>", ...) and the spelling of what
// it derives from; false when the spelling is no derivation.
static bool ParseDerivation(std::string_view svName, INDEX& iKind, std::string_view& svInner,
                            std::vector<SLONG>& aslDims) {
  // Needs a non-empty name, which FindSpelled makes sure of. The last character decides the
  // outermost derivation: "Ptr<T>*" is a pointer to a smart pointer, and "T*[4]" is an array of
  // pointers.
  const char chLast = svName.back();
  if (chLast == '*' || chLast == '&') {
    iKind = chLast == '*' ? DTT_POINTER : DTT_REFERENCE;
    svInner = svName.substr(0, svName.size() - 1);
    return true;
  }
  if (chLast == ']') {
    iKind = DTT_ARRAY;
    return ParseDimensions(svName, svInner, aslDims);
  }
  if (chLast != '>') {
    return false;
  }
  // The first '<' belongs to the outermost template, as the last '>' does.
  // "Ptr<CStaticArray<INDEX*>>" therefore leaves "CStaticArray<INDEX*>" as the inner spelling.
  const size_t iOpen = svName.find('<');
  if (iOpen == std::string_view::npos) {
    return false;
  }
  std::string_view svTemplate = Trim(svName.substr(0, iOpen));
  svInner = svName.substr(iOpen + 1, svName.size() - iOpen - 2);
  if (svTemplate == "Ptr") {
    iKind = DTT_SMARTPOINTER;
  } else if (svTemplate == "Handle") {
    iKind = DTT_HANDLE;
  } else if (svTemplate == "CStaticArray") {
    iKind = DTT_CSTATICARRAY;
  } else if (svTemplate == "CStaticStackArray") {
    iKind = DTT_CSTATICSTACKARRAY;
  } else if (svTemplate == "CDynamicContainer") {
    iKind = DTT_CDYNAMICCONTAINER;
  } else {
    return false;
  }
  return true;
}

// Works from the outside in and expects mr_mutex to be held. "Ptr<INDEX*>" looks up "INDEX*",
// which looks up "INDEX"; if the innermost name is missing, every level gives null and nothing is
// built.
CDataType* CMetaRegistry::FindSpelled(std::string_view svName, INDEX ctDepth) {
  svName = Trim(svName);
  if (svName.empty() || ctDepth > MAX_SPELLING_DEPTH) {
    return nullptr;
  }
  // A registered name wins over parsing, even if it looks like a derived spelling.
  CDataType* pdt = FindExact(svName);
  if (pdt != nullptr) {
    return pdt;
  }

  // Parse the outermost derivation.
  INDEX iKind = -1;
  std::string_view svInner;
  std::vector<SLONG> aslDims;
  if (!ParseDerivation(svName, iKind, svInner, aslDims)) {
    return nullptr;
  }
  svInner = Trim(svInner);
  // Done before the search in mr_mapBuilt on purpose. A cached entry outlives its parts, so taking
  // it first would give a type whose part has been unregistered.
  CDataType* pdtInner = FindSpelled(svInner, ctDepth + 1);
  if (pdtInner == nullptr) {
    return nullptr;
  }

  // The key is the spelling with its outer blanks trimmed, and blanks further inside count as part
  // of it. Repeated lookups of one spelling give the same description.
  auto it = mr_mapBuilt.find(svName);
  if (it != mr_mapBuilt.end()) {
    return it->second;
  }
  const std::string strName(svName);
  // The inner type is passed on by its spelling and not as pdtInner, so the cached description is
  // not tied to the object found in this lookup.
  const CTypeID tiInner(std::string(svInner).c_str());
  CDataType* pdtBuilt = mdCreateDataType(iKind);
  if (pdtBuilt == nullptr) {
    return nullptr;
  }
  pdtBuilt->SetName(strName.c_str());
  switch (iKind) {
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE:
      static_cast<CDataType_Targeted*>(pdtBuilt)->SetTarget(tiInner);
      break;
    case DTT_ARRAY: {
      CDataType_Array* pdta = static_cast<CDataType_Array*>(pdtBuilt);
      pdta->SetElementType(tiInner);
      pdta->SetDimensions(aslDims.data(), INDEX(aslDims.size()));
      break;
    }
    // The three container templates are left here; they have an element type but no dimensions.
    default:
      static_cast<CDataType_Container*>(pdtBuilt)->SetElementType(tiInner);
      break;
  }
  // The built type belongs to no module and is not registered, so neither mr_cdtNamed nor the
  // generation changes.
  mr_mapBuilt.emplace(strName, pdtBuilt);
  return pdtBuilt;
}

CDataType* mdFindByName(const char* strName) {
  if (strName == nullptr || strName[0] == 0) {
    return nullptr;
  }
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  return mr.FindSpelled(strName, 0);
}

CDataType* mdFindByNameNoCase(const char* strName) {
  if (strName == nullptr || strName[0] == 0) {
    return nullptr;
  }
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  // An exact or spelled match comes first. The fallback compares the whole name with those of the
  // registered named types, so of "Foo" and "FOO" the one registered earlier answers for "foo".
  CDataType* pdt = mr.FindSpelled(strName, 0);
  if (pdt != nullptr) {
    return pdt;
  }
  auto it = mr.mr_mapTypesNoCase.find(mdLowerCase(strName));
  return (it != mr.mr_mapTypesNoCase.end() && !it->second.empty()) ? it->second.front() : nullptr;
}

CDataInstance* mdFindDataByName(const char* strName) {
  if (strName == nullptr || strName[0] == 0) {
    return nullptr;
  }
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  auto it = mr.mr_mapData.find(std::string_view(strName));
  return it != mr.mr_mapData.end() ? it->second : nullptr;
}

CDataInstance* mdFindDataByEditorName(const char* strAlias) {
  if (strAlias == nullptr || strAlias[0] == 0) {
    return nullptr;
  }
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  auto it = mr.mr_mapDataByAlias.find(std::string_view(strAlias));
  return (it != mr.mr_mapDataByAlias.end() && !it->second.empty()) ? it->second.front() : nullptr;
}

// This is the live container and not a copy. Hold mdGetMetaMutex() while walking it if other
// threads may register or unregister.
const CDynamicContainer<CDataType>& mdGetAllNamedTypes() { return mdRegistry().mr_cdtNamed; }

const CDynamicContainer<CDataInstance>& mdGetAllDataInstances() { return mdRegistry().mr_cdiAll; }

// ---- class relations

void mdGetClassChain(CDataType_Struct* pdts, std::vector<CDataType_Struct*>& apdts) {
  apdts.clear();
  // Collects from the class up to its base, with the limit stopping a chain that loops. A null
  // struct leaves the list empty.
  for (INDEX i = 0; i < MD_MAX_TYPE_CHAIN && pdts != nullptr; i++) {
    apdts.push_back(pdts);
    pdts = pdts->GetBaseStruct();
  }
  // Base first.
  for (size_t i = 0, j = apdts.size(); i + 1 < j; i++, j--) {
    std::swap(apdts[i], apdts[j - 1]);
  }
}

// The next type up the chain: a class's base (typedefs followed), else null.
static CDataType* BaseOf(CDataType* pdt) {
  if (pdt == nullptr || pdt->GetKind() != DTT_STRUCT) {
    return nullptr;
  }
  return mdFollowTypedefs(static_cast<CDataType_Struct*>(pdt)->GetBase());
}

// Compares descriptions by address after following typedefs. A type counts as derived from itself,
// also when it is no struct, and a null on either side gives FALSE.
BOOL mdIsDerivedFrom(CDataType* pdt, CDataType* pdtBase) {
  pdt = mdFollowTypedefs(pdt);
  pdtBase = mdFollowTypedefs(pdtBase);
  if (pdt == nullptr || pdtBase == nullptr) {
    return FALSE;
  }
  for (INDEX i = 0; i < MD_MAX_TYPE_CHAIN && pdt != nullptr; i++) {
    if (pdt == pdtBase) {
      return TRUE;
    }
    pdt = BaseOf(pdt);
  }
  return FALSE;
}

CDataType* mdGetCommonDataType(CDataType* pdt1, CDataType* pdt2) {
  pdt1 = mdFollowTypedefs(pdt1);
  pdt2 = mdFollowTypedefs(pdt2);
  // Climbs from pdt1 and stops at the first level that pdt2 also derives from, which is the
  // nearest shared one. If C derives from B, B from A, and D from A, then C and D give A.
  for (INDEX i = 0; i < MD_MAX_TYPE_CHAIN && pdt1 != nullptr; i++) {
    if (mdIsDerivedFrom(pdt2, pdt1)) {
      return pdt1;
    }
    pdt1 = BaseOf(pdt1);
  }
  return nullptr;
}

BOOL mdIsAbstract(CDataType* pdt) {
  pdt = mdFollowTypedefs(pdt);
  if (pdt == nullptr) {
    return FALSE;
  }
  if (pdt->GetFlags() & DTF_ABSTRACT) {
    return TRUE;
  }
  if (pdt->GetKind() != DTT_STRUCT) {
    return FALSE;
  }
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
  // Without the flag, a struct is abstract only when it has neither of these functions of its own;
  // either one is enough to make it concrete.
  return !pdts->HasOwnGlue(MD_NEW) && !pdts->HasOwnGlue(MD_CONSTRUCT);
}

CDynamicContainer<CDataType> mdFindDerivedClasses(CDataType* pdtBase) {
  CDynamicContainer<CDataType> cdtFound;
  pdtBase = mdFollowTypedefs(pdtBase);
  if (pdtBase == nullptr) {
    return cdtFound;
  }
  CMetaRegistry& mr = mdRegistry();
  CSyncLock lock(mr.mr_mutex);
  for (INDEX i = 0; i < mr.mr_cdtNamed.Count(); i++) {
    CDataType* pdt = mr.mr_cdtNamed.Pointer(i);
    // The base itself is left out, although mdIsDerivedFrom accepts it. Typedefs fail the kind
    // test, so a class is not listed again under its aliases.
    if (pdt != pdtBase && pdt->GetKind() == DTT_STRUCT && mdIsDerivedFrom(pdt, pdtBase)) {
      cdtFound.Add(pdt);
    }
  }
  return cdtFound;
}

CString mdGetHint(CDataType* pdt, const char* strName) {
  const char* strValue = pdt != nullptr ? pdt->FindHint(strName) : nullptr;
  // A missing hint and an empty one both give an empty string here; mdHasHint tells them apart.
  return CString(strValue != nullptr ? strValue : "");
}

BOOL mdHasHint(CDataType* pdt, const char* strName) {
  return pdt != nullptr && pdt->FindHint(strName) != nullptr;
}

}  // namespace DrovaneEngine
