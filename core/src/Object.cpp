// CObject, CSmartObject's reference counting and replacement, and the Ptr replacement step.
#include "Core/Object.h"

#include "Core/Handles.h"
#include "Core/MetaData.h"

namespace DrovaneEngine {

CObject::~CObject() { hvDismissPointer(this); }

CSmartObject::~CSmartObject() {
  CSmartObject* pso = so_psoReplacement.exchange(nullptr);
  if (pso != nullptr) {
    pso->RemRef(this);
  }
}

void CSmartObject::AddRef(const void* pOwner) {
  (void)pOwner;
  so_ctReferences.fetch_add(1, std::memory_order_relaxed);
}

void CSmartObject::RemRef(const void* pOwner) {
  (void)pOwner;
  SLONG ct = so_ctReferences.load(std::memory_order_relaxed);
  for (;;) {
    if (ct <= 0) {
      return;  // a reference that was never added: the count stays at 0
    }
    // Release, so that the thread that deletes sees every write made through other holders.
    if (so_ctReferences.compare_exchange_weak(ct, ct - 1, std::memory_order_acq_rel)) {
      break;
    }
  }
  if (ct == 1) {
    DeleteSelf();
  }
}

// Declared objects go through their type's glue, so the statistics see the delete; an object
// whose class is not declared (yet) is a plain C++ object.
void CSmartObject::DeleteSelf() {
  CDataType* pdt = mdGetDataType();
  if (pdt != nullptr) {
    mdDelete(CMetaPointer(pdt, this));
  } else {
    delete this;
  }
}

CSmartObject* CSmartObject::AcquireReplacement() {
  CSmartObject* pso = so_psoReplacement.load(std::memory_order_acquire);
  if (pso == nullptr) {
    return nullptr;
  }
  // A replacement may have been replaced in its turn: the newest one is at the chain's end.
  for (CSmartObject* psoNext = pso->so_psoReplacement.load(std::memory_order_acquire); psoNext != nullptr;
       psoNext = pso->so_psoReplacement.load(std::memory_order_acquire)) {
    pso = psoNext;
  }
  pso->AddRef();
  return pso;
}

BOOL CSmartObject::IsReplacementReady() {
  return (so_ulFlags.load(std::memory_order_acquire) & SOF_REPLACEMENTREADY) != 0 && IsReplaced();
}

void CSmartObject::InitiateDelayedLoad() {}

void CSmartObject::SetReplacement(CSmartObject* psoReplacement) {
  if (psoReplacement == this) {
    return;  // an object cannot replace itself; the chain would never end
  }
  if (psoReplacement != nullptr) {
    psoReplacement->AddRef(this);
  }
  CSmartObject* psoOld = so_psoReplacement.exchange(psoReplacement, std::memory_order_acq_rel);
  if (psoReplacement != nullptr) {
    so_ulFlags.fetch_or(SOF_REPLACEMENTREADY, std::memory_order_release);
  } else {
    so_ulFlags.fetch_and(~SOF_REPLACEMENTREADY, std::memory_order_release);
  }
  if (psoOld != nullptr) {
    psoOld->RemRef(this);
  }
}

void ptrTakeReplacement_internal(CSmartObject*& pso, const void* pOwner) {
  CSmartObject* psoOld = pso;
  if (psoOld == nullptr || !psoOld->IsReplacementReady()) {
    return;
  }
  CSmartObject* psoNew = psoOld->AcquireReplacement();  // referenced for us
  if (psoNew == nullptr || psoNew == psoOld) {
    if (psoNew != nullptr) {
      psoNew->RemRef();
    }
    return;
  }
  pso = psoNew;
  psoOld->RemRef(pOwner);
}

}  // namespace DrovaneEngine
