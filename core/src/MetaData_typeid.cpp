// Type references: by name (resolved on demand, cached per registry generation), by
// description object, or empty.
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "MetaData_local.h"

namespace DrovaneEngine {

CTypeID::CTypeID(const char* strName) {
  if (strName != nullptr && strName[0] != 0) {
    ti_strName = strAddLiteralToStringTable(strName);
  }
}

CTypeID::CTypeID(CDataType* pdt) : ti_pdtDescription(pdt) {}

CTypeID::CTypeID(const CTypeID& ti) : ti_strName(ti.ti_strName), ti_pdtDescription(ti.ti_pdtDescription) {}

CTypeID& CTypeID::operator=(const CTypeID& ti) {
  if (this != &ti) {
    ti_strName = ti.ti_strName;
    ti_pdtDescription = ti.ti_pdtDescription;
    ti_ulCacheGeneration.store(0, std::memory_order_relaxed);
    ti_pdtCache.store(nullptr, std::memory_order_relaxed);
  }
  return *this;
}

CDataType* CTypeID::Resolve() const {
  if (ti_pdtDescription != nullptr) {
    return ti_pdtDescription;
  }
  if (ti_strName == nullptr) {
    return nullptr;
  }
  CMetaRegistry& mr = mdRegistry();
  const ULONG ulGeneration = mr.mr_ulGeneration.load(std::memory_order_acquire);
  if (ti_ulCacheGeneration.load(std::memory_order_acquire) == ulGeneration) {
    return ti_pdtCache.load(std::memory_order_acquire);
  }
  // Every cache store happens under the registry lock with the generation that is current
  // there, so the pair stays consistent for lock-free readers.
  CSyncLock lock(mr.mr_mutex);
  CDataType* pdt = mdFindByName(ti_strName);
  ti_pdtCache.store(pdt, std::memory_order_release);
  ti_ulCacheGeneration.store(mr.mr_ulGeneration.load(std::memory_order_acquire), std::memory_order_release);
  return pdt;
}

const char* CTypeID::GetName() const {
  if (ti_strName != nullptr) {
    return ti_strName;
  }
  if (ti_pdtDescription != nullptr) {
    return ti_pdtDescription->GetNameText();
  }
  return "";
}

CDataType* mdMustResolve_t(const CTypeID& ti) {
  CDataType* pdt = ti.Resolve();
  if (pdt == nullptr) {
    ThrowF_t("Unknown data type %1.", strArg(ti.GetName(), "q"));
  }
  return pdt;
}

}  // namespace DrovaneEngine
