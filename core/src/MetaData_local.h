// Internal declarations shared by the registry's source files.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Core/MetaData.h"
#include "Core/Threads.h"

namespace DrovaneEngine {

struct CStringViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view sv) const { return std::hash<std::string_view>()(sv); }
};
template <class V>
using CNameMap = std::unordered_map<std::string, V, CStringViewHash, std::equal_to<>>;

// The registry. One heap object, made on first use and deliberately never destroyed, so that
// late users during static destruction still find it.
class CMetaRegistry {
 public:
  CSyncMutex mr_mutex;
  std::atomic<ULONG> mr_ulGeneration{1};

  std::vector<CMetaModule*> mr_apmmModules;  // in declaration order
  CMetaModule* mr_pmmOpen = nullptr;         // the module between Beg and End; null outside
  CMetaModule* mr_pmmPseudo = nullptr;       // registrations outside any pair; made on demand
  INDEX mr_ctIgnoredBegs = 0;                // nested Begs refused, each swallows one End

  CNameMap<CDataType*> mr_mapTypes;                     // named kinds by exact name
  CNameMap<std::vector<CDataType*>> mr_mapTypesNoCase;  // by lower-case name, registration order
  CDynamicContainer<CDataType> mr_cdtNamed;             // named types in registration order
  CNameMap<CDataType*> mr_mapBuilt;                     // derived types built from spelled names

  CNameMap<CDataInstance*> mr_mapData;                      // instances by name
  CNameMap<std::vector<CDataInstance*>> mr_mapDataByAlias;  // by alias, registration order
  CDynamicContainer<CDataInstance> mr_cdiAll;               // instances in registration order

  std::unordered_set<std::string> mr_setReportedUnresolved;  // "type\nuser" pairs reported

  void AdvanceGeneration() { mr_ulGeneration.fetch_add(1, std::memory_order_acq_rel); }
  CMetaModule* GetTargetModule();
  CMetaModule* FindModule(const char* strName);
  CMetaModule* CreateModule(IDENT idName);
  BOOL RegisterType(CDataType* pdt);
  void UnregisterType(CDataType* pdt);
  BOOL RegisterData(CDataInstance* pdi);
  void UnregisterData(CDataInstance* pdi);
  CDataType* FindExact(std::string_view svName);
  CDataType* FindSpelled(std::string_view svName, INDEX ctDepth);
  void CheckModule(CMetaModule* pmm);
  void CheckTypeID(const CTypeID& ti, const char* strUser, INDEX ctDepth);
  void ReportUnresolved(const char* strType, const char* strUser);
  void RegisterBaseTypes();  // MetaData_basetypes.cpp
};

// The registry, made and filled with the base types on first use.
CMetaRegistry& mdRegistry();

std::string mdLowerCase(std::string_view sv);
// Whether a type is CService or derives from it (by name, since CService may not be declared).
BOOL mdIsServiceType(const CTypeID& ti);

// The sizes of the container classes as the memory layer lays them out.
SLONG mdSizeOfCStaticArray();
SLONG mdSizeOfCStaticStackArray();
SLONG mdSizeOfCDynamicContainer();

// A struct's chain of class levels, base first (typedefs of bases followed).
void mdGetClassChain(CDataType_Struct* pdts, std::vector<CDataType_Struct*>& apdts);

// Descriptions of classes of other headers that the copy and the base types refer to (set by
// RegisterBaseTypes).
extern CDataType* md_pdtCObject;
extern CDataType* md_pdtCSmartObject;
extern CDataType* md_pdtCMetaHandle;
extern CDataType* md_pdtCMetaPointer;

}  // namespace DrovaneEngine
