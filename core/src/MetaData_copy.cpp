// Generic deep copy by declaration: member flags, owned pointees copied once per operation,
// references into the copied set redirected to the copies, post-copy hooks at the end.
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Handles.h"
#include "Core/MetaGlue.h"
#include "Core/Reset.h"
#include "MetaData_local.h"
#include "Unaligned_local.h"

namespace DrovaneEngine {

BOOL md_bCopyExternalHandles = FALSE;
BOOL md_bCopyEditData = TRUE;
BOOL md_bShareExposedObjects = FALSE;
BOOL md_bInEditor = FALSE;

namespace {

void ResetCopySwitches() {
  md_bCopyExternalHandles = FALSE;
  md_bCopyEditData = TRUE;
  md_bShareExposedObjects = FALSE;
  md_bInEditor = FALSE;
}
CResetHook _rhCopySwitches(&ResetCopySwitches);

constexpr INDEX MAX_COPY_DEPTH = 256;

// A reference in a copy that must point to the copy of its target when the target is part of
// the operation; decided after every object has been copied.
struct CCopyFixup {
  enum Kind { CFK_POINTER, CFK_HANDLE, CFK_METAHANDLE, CFK_METAPOINTER };
  Kind cf_eKind;
  void* cf_pSlot;    // inside a copy
  void* cf_pTarget;  // the source object referenced
};

// One copy operation (one mdCopy or mdCopyMultiple, and whatever its hooks copy).
struct CCopyOperation {
  std::unordered_map<void*, CMetaPointer> co_mapCopies;  // source object -> its copy
  std::unordered_set<void*> co_setCopies;                // the copies' addresses
  std::vector<CMetaPointer> co_ampCopied;                // copies in creation order, for post-copy
  std::vector<CCopyFixup> co_acfFixups;
  INDEX co_ctDepth = 0;
  // What every object of a type asks for, found once per type in the operation: the copy
  // hook (null when the default copy serves) and the chain of classes, base first.
  std::unordered_map<CDataType*, CDataTypeFunctions*> co_mapCopyHooks;
  std::unordered_map<CDataType_Struct*, std::vector<CDataType_Struct*>> co_mapClassChains;
};

thread_local CCopyOperation* _pcoCurrent = nullptr;

void CopyObject(CCopyOperation& co, CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags);
void CopyValue(CCopyOperation& co, CDataType* pdt, void* pDst, void* pSrc, ULONG ulMemberFlags,
               ULONG ulFlags);

void AddCopy(CCopyOperation& co, void* pSource, CMetaPointer mpCopy) {
  co.co_mapCopies[pSource] = mpCopy;
  co.co_setCopies.insert(mpCopy.mp_pObject);
}

// The copy of an owned pointee: the existing one when the operation copied it already, else a
// new object of the pointee's final type copied recursively. Null when it cannot be made.
void* CopyOwnedPointee(CCopyOperation& co, CDataType* pdtTarget, void* pSource, ULONG ulFlags) {
  if (pSource == nullptr) {
    return nullptr;
  }
  auto it = co.co_mapCopies.find(pSource);
  if (it != co.co_mapCopies.end()) {
    return it->second.mp_pObject;
  }
  // NOTE: md_bShareExposedObjects would share exposed resources of resource files here; the
  // resource layer that knows them comes later, so every owned pointee is copied.
  CMetaPointer mpSource = mdGetFinalObject(CMetaPointer(pdtTarget, pSource));
  CMetaPointer mpCopy = mdNew(mpSource.mp_pdtType);
  if (mpCopy.mp_pObject == nullptr) {
    return nullptr;
  }
  AddCopy(co, pSource, mpCopy);
  co.co_ampCopied.push_back(mpCopy);
  CopyObject(co, mpCopy, mpSource, ulFlags);
  return mpCopy.mp_pObject;
}

// An owned pointee that a copy replaces, unless the operation itself uses it.
void DeleteReplacedPointee(CCopyOperation& co, CDataType* pdtTarget, void* pOld, void* pNew) {
  if (pOld == nullptr || pOld == pNew || co.co_mapCopies.count(pOld) != 0 ||
      co.co_setCopies.count(pOld) != 0) {
    return;
  }
  mdDelete(mdGetFinalObject(CMetaPointer(pdtTarget, pOld)));
}

// Slots are read and written by their bytes: in a packed object they may sit at any address.
void CopyPointerSlot(CCopyOperation& co, CDataType* pdtTarget, void* pDstSlot, void* pSource,
                     ULONG ulMemberFlags, ULONG ulFlags) {
  if (ulMemberFlags & SMF_OWNED) {
    void* pOld = corLoadUnaligned<void*>(pDstSlot);
    void* pNew = CopyOwnedPointee(co, pdtTarget, pSource, ulFlags);
    DeleteReplacedPointee(co, pdtTarget, pOld, pNew);
    corStoreUnaligned<void*>(pDstSlot, pNew);
    return;
  }
  corStoreUnaligned<void*>(pDstSlot, pSource);
  if (pSource != nullptr) {
    co.co_acfFixups.push_back({CCopyFixup::CFK_POINTER, pDstSlot, pSource});
  }
}

void CopyHandleWord(CCopyOperation& co, void* phDst, HANDLE hSrc, CCopyFixup::Kind eKind, void* pSlot) {
  corStoreUnaligned<HANDLE>(phDst, md_bCopyExternalHandles ? hSrc : 0);
  void* pTarget = hvHandleToPointer(hSrc);
  if (pTarget != nullptr) {
    co.co_acfFixups.push_back({eKind, pSlot, pTarget});
  }
}

// Deletes the owned pointees of a pointer container before it gets the source's elements.
void DeleteOwnedElements(CCopyOperation& co, CDataType* pdt, void* pContainer, CDataType* pdtTarget) {
  const INDEX ct = mdContainerCount(pdt, pContainer);
  for (INDEX i = 0; i < ct; i++) {
    void** pp = static_cast<void**>(mdContainerElement(pdt, pContainer, i));
    void* pOld = *pp;
    *pp = nullptr;
    DeleteReplacedPointee(co, pdtTarget, pOld, nullptr);
  }
}

void CopyContainer(CCopyOperation& co, CDataType* pdt, void* pDst, void* pSrc, ULONG ulMemberFlags,
                   ULONG ulFlags) {
  CDataType* pdtElement = static_cast<CDataType_Container*>(pdt)->GetElementType();
  if (pdtElement == nullptr) {
    return;
  }
  const INDEX ct = mdContainerCount(pdt, pSrc);
  if (pdt->GetKind() == DTT_CDYNAMICCONTAINER) {
    if (ulMemberFlags & SMF_OWNED) {
      DeleteOwnedElements(co, pdt, pDst, pdtElement);
    }
    if (!mdContainerResize(pdt, pDst, ct)) {
      return;
    }
    for (INDEX i = 0; i < ct; i++) {
      void** ppDst = static_cast<void**>(mdContainerElement(pdt, pDst, i));
      void* pSource = *static_cast<void**>(mdContainerElement(pdt, pSrc, i));
      CopyPointerSlot(co, pdtElement, ppDst, pSource, ulMemberFlags, ulFlags);
    }
    return;
  }
  CDataType* pdtFinalElement = mdFollowTypedefs(pdtElement);
  if ((ulMemberFlags & SMF_OWNED) && pdtFinalElement != nullptr &&
      pdtFinalElement->GetKind() == DTT_POINTER) {
    DeleteOwnedElements(co, pdt, pDst, static_cast<CDataType_Pointer*>(pdtFinalElement)->GetTarget());
  }
  if (pdt->GetKind() != DTT_ARRAY && !mdContainerResize(pdt, pDst, ct)) {
    return;
  }
  for (INDEX i = 0; i < ct; i++) {
    CopyValue(co, pdtElement, mdContainerElement(pdt, pDst, i), mdContainerElement(pdt, pSrc, i),
              ulMemberFlags, ulFlags);
  }
}

void CopyValue(CCopyOperation& co, CDataType* pdtGiven, void* pDst, void* pSrc, ULONG ulMemberFlags,
               ULONG ulFlags) {
  CDataType* pdt = mdFollowTypedefs(pdtGiven);
  if (pdt == nullptr || pDst == nullptr || pSrc == nullptr || pDst == pSrc) {
    return;
  }
  switch (pdt->GetKind()) {
    case DTT_SIMPLE:
      if (pdt == md_pdtCString) {
        corWithAligned<CString>(pDst, [pSrc](CString& strDst) {
          corWithAlignedConst<CString>(pSrc, [&strDst](const CString& strSrc) { strDst = strSrc; });
        });
      } else if (pdt == md_pdtCWString) {
        corWithAligned<CWString>(pDst, [pSrc](CWString& strDst) {
          corWithAlignedConst<CWString>(pSrc, [&strDst](const CWString& strSrc) { strDst = strSrc; });
        });
      } else {
        memcpy(pDst, pSrc, size_t(pdt->GetSize()));
      }
      break;
    case DTT_VALUEFIELD:
      memcpy(pDst, pSrc, size_t(pdt->GetSize()));
      break;
    case DTT_POINTER:
      CopyPointerSlot(co, static_cast<CDataType_Pointer*>(pdt)->GetTarget(), pDst,
                      corLoadUnaligned<void*>(pSrc), ulMemberFlags, ulFlags);
      break;
    case DTT_SMARTPOINTER:
      // The resource is shared.
      corWithAligned<Ptr<CSmartObject>>(pDst, [pSrc](Ptr<CSmartObject>& pDstPtr) {
        corWithAlignedConst<Ptr<CSmartObject>>(
            pSrc, [&pDstPtr](const Ptr<CSmartObject>& pSrcPtr) { pDstPtr = pSrcPtr; });
      });
      break;
    case DTT_HANDLE:
      CopyHandleWord(co, pDst, corLoadUnaligned<HANDLE>(pSrc), CCopyFixup::CFK_HANDLE, pDst);
      break;
    case DTT_STRUCT: {
      if (pdt == md_pdtCMetaHandle) {
        const CMetaHandle mhSrc = corLoadUnaligned<CMetaHandle>(pSrc);
        corStoreUnaligned<CDataType*>(static_cast<UBYTE*>(pDst) + offsetof(CMetaHandle, mh_pdtType),
                                      mhSrc.mh_pdtType);
        CopyHandleWord(co, static_cast<UBYTE*>(pDst) + offsetof(CMetaHandle, mh_hHandle), mhSrc.mh_hHandle,
                       CCopyFixup::CFK_METAHANDLE, pDst);
      } else if (pdt == md_pdtCMetaPointer) {
        const CMetaPointer mpSrc = corLoadUnaligned<CMetaPointer>(pSrc);
        corStoreUnaligned<CMetaPointer>(pDst, mpSrc);
        if (mpSrc.mp_pObject != nullptr) {
          co.co_acfFixups.push_back({CCopyFixup::CFK_METAPOINTER, pDst, mpSrc.mp_pObject});
        }
      } else if (pdt->GetFlags() & DTF_RAW) {
        memcpy(pDst, pSrc, size_t(pdt->GetSize()));
      } else {
        // Embedded: copied with its own hooks.
        co.co_ampCopied.push_back(CMetaPointer(pdt, pDst));
        CopyObject(co, CMetaPointer(pdt, pDst), CMetaPointer(pdt, pSrc), ulFlags);
      }
      break;
    }
    case DTT_ARRAY:
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
      CopyContainer(co, pdt, pDst, pSrc, ulMemberFlags, ulFlags);
      break;
    default:
      break;  // references, functions and script states are not copied
  }
}

void CopyDefault(CCopyOperation& co, CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
  CDataType* pdt = mdFollowTypedefs(mpDst.mp_pdtType);
  if (pdt == nullptr || pdt->GetKind() != DTT_STRUCT) {
    CopyValue(co, pdt, mpDst.mp_pObject, mpSrc.mp_pObject, 0, ulFlags);
    return;
  }
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
  auto itChain = co.co_mapClassChains.find(pdts);
  if (itChain == co.co_mapClassChains.end()) {
    itChain = co.co_mapClassChains.emplace(pdts, std::vector<CDataType_Struct*>()).first;
    mdGetClassChain(pdts, itChain->second);
  }
  // The map's nodes stay where they are while members' copies add types to it.
  const std::vector<CDataType_Struct*>& apdtsChain = itChain->second;
  UBYTE* pubDst = static_cast<UBYTE*>(mpDst.mp_pObject);
  UBYTE* pubSrc = static_cast<UBYTE*>(mpSrc.mp_pObject);
  for (CDataType_Struct* pdtsLevel : apdtsChain) {
    for (INDEX i = 0; i < pdtsLevel->GetMembersCount(); i++) {
      const CDataType_StructMember* pdtsm = pdtsLevel->GetMember(i);
      const ULONG ulMemberFlags = pdtsm->dtsm_ulFlags;
      if (ulMemberFlags & (SMF_DONTCOPY | SMF_TEMPORARY)) {
        continue;
      }
      if ((ulMemberFlags & SMF_EDIT) && !md_bCopyEditData) {
        continue;
      }
      CopyValue(co, pdtsm->GetType(), pubDst + pdtsm->dtsm_slOffset, pubSrc + pdtsm->dtsm_slOffset,
                ulMemberFlags, ulFlags);
    }
  }
}

void CopyObject(CCopyOperation& co, CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
  if (co.co_ctDepth >= MAX_COPY_DEPTH) {
    ThrowF_t("Objects nest too deeply to be copied (%1 levels).", MAX_COPY_DEPTH);
  }
  co.co_ctDepth++;
  auto itHook = co.co_mapCopyHooks.find(mpDst.mp_pdtType);
  if (itHook == co.co_mapCopyHooks.end()) {
    itHook = co.co_mapCopyHooks.emplace(mpDst.mp_pdtType, mdFindFunctions(mpDst.mp_pdtType, MD_COPY)).first;
  }
  CDataTypeFunctions* pdtf = itHook->second;
  try {
    if (pdtf != nullptr) {
      pdtf->dtf_pfnCopy(mpDst, mpSrc, ulFlags);
    } else {
      CopyDefault(co, mpDst, mpSrc, ulFlags);
    }
  } catch (...) {
    co.co_ctDepth--;
    throw;
  }
  co.co_ctDepth--;
}

void ApplyFixups(CCopyOperation& co) {
  for (const CCopyFixup& cf : co.co_acfFixups) {
    auto it = co.co_mapCopies.find(cf.cf_pTarget);
    if (it == co.co_mapCopies.end()) {
      continue;  // outside the set: pointers stay, handles follow md_bCopyExternalHandles
    }
    const CMetaPointer& mpCopy = it->second;
    switch (cf.cf_eKind) {
      case CCopyFixup::CFK_POINTER:
        corStoreUnaligned<void*>(cf.cf_pSlot, mpCopy.mp_pObject);
        break;
      case CCopyFixup::CFK_HANDLE:
        corStoreUnaligned<HANDLE>(cf.cf_pSlot, hvPointerToHandle(mpCopy.mp_pObject, mpCopy.mp_pdtType));
        break;
      case CCopyFixup::CFK_METAHANDLE:
        corStoreUnaligned<HANDLE>(static_cast<UBYTE*>(cf.cf_pSlot) + offsetof(CMetaHandle, mh_hHandle),
                                  hvPointerToHandle(mpCopy.mp_pObject, mpCopy.mp_pdtType));
        break;
      case CCopyFixup::CFK_METAPOINTER:
        corStoreUnaligned<void*>(static_cast<UBYTE*>(cf.cf_pSlot) + offsetof(CMetaPointer, mp_pObject),
                                 mpCopy.mp_pObject);
        break;
    }
  }
}

void RunPostCopyHooks(CCopyOperation& co) {
  for (const CMetaPointer& mp : co.co_ampCopied) {
    mdCallPostCopy(mp);
  }
}

// Runs a whole operation over pairs of (copy, source) whose copies exist; throws.
void RunOperation_t(const std::vector<std::pair<CMetaPointer, CMetaPointer>>& ampPairs, ULONG ulFlags) {
  CCopyOperation co;
  for (const auto& pair : ampPairs) {
    if (pair.first.mp_pObject != nullptr && pair.second.mp_pObject != nullptr) {
      AddCopy(co, pair.second.mp_pObject, pair.first);
      co.co_ampCopied.push_back(pair.first);
    }
  }
  struct CRestore {
    CCopyOperation* r_pcoPrevious;
    ~CRestore() { _pcoCurrent = r_pcoPrevious; }
  } restore{_pcoCurrent};
  _pcoCurrent = &co;
  for (const auto& pair : ampPairs) {
    if (pair.first.mp_pObject != nullptr && pair.second.mp_pObject != nullptr) {
      CopyObject(co, pair.first, pair.second, ulFlags);
    }
  }
  ApplyFixups(co);
  RunPostCopyHooks(co);
}

// The final objects of a pair; FALSE (with the reason) when they cannot be copied.
BOOL PrepareCopy(CMetaPointer& mpDst, CMetaPointer& mpSrc, CString& strError) {
  mpDst = mdGetFinalObject(mpDst);
  mpSrc = mdGetFinalObject(mpSrc);
  CDataType* pdtDst = mdFollowTypedefs(mpDst.mp_pdtType);
  CDataType* pdtSrc = mdFollowTypedefs(mpSrc.mp_pdtType);
  if (pdtDst == nullptr || pdtSrc == nullptr) {
    strError = "Cannot copy an object without a data type.";
    return FALSE;
  }
  if (pdtDst != pdtSrc) {
    strError = strPrintF("Cannot copy an object of data type %1 to one of data type %2.", pdtSrc->GetName(),
                         pdtDst->GetName());
    return FALSE;
  }
  return TRUE;
}

void CopyPair_t(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
  CString strError;
  if (!PrepareCopy(mpDst, mpSrc, strError)) {
    ThrowF_t("%1", strError);
  }
  if (_pcoCurrent != nullptr) {
    // Inside a running operation (from a hook): part of the same set.
    AddCopy(*_pcoCurrent, mpSrc.mp_pObject, mpDst);
    _pcoCurrent->co_ampCopied.push_back(mpDst);
    CopyObject(*_pcoCurrent, mpDst, mpSrc, ulFlags);
    return;
  }
  RunOperation_t({{mpDst, mpSrc}}, ulFlags);
}

}  // namespace

void mdCopy(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
  if (mpDst.mp_pObject == nullptr || mpSrc.mp_pObject == nullptr || mpDst.mp_pObject == mpSrc.mp_pObject) {
    return;
  }
  try {
    CopyPair_t(mpDst, mpSrc, ulFlags);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  } catch (const std::exception& e) {
    conErrorF("%1\n", e.what());
  }
}

CMetaPointer mdCopy(CMetaPointer mpSrc) {
  if (mpSrc.mp_pObject == nullptr) {
    return CMetaPointer();
  }
  mpSrc = mdGetFinalObject(mpSrc);
  CMetaPointer mpCopy = mdNew(mpSrc.mp_pdtType);
  if (mpCopy.mp_pObject != nullptr) {
    mdCopy(mpCopy, mpSrc);
  }
  return mpCopy;
}

void mdCopyObjectDefault_t(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags) {
  if (mpDst.mp_pObject == nullptr || mpSrc.mp_pObject == nullptr) {
    return;
  }
  if (_pcoCurrent == nullptr) {
    // Called outside a copy: one operation of its own, without the class's copy hook.
    CString strError;
    if (!PrepareCopy(mpDst, mpSrc, strError)) {
      ThrowF_t("%1", strError);
    }
    CCopyOperation co;
    AddCopy(co, mpSrc.mp_pObject, mpDst);
    struct CRestore {
      ~CRestore() { _pcoCurrent = nullptr; }
    } restore;
    _pcoCurrent = &co;
    co.co_ampCopied.push_back(mpDst);
    CopyDefault(co, mpDst, mpSrc, ulFlags);
    ApplyFixups(co);
    RunPostCopyHooks(co);
    return;
  }
  CopyDefault(*_pcoCurrent, mpDst, mpSrc, ulFlags);
}

void mdCopyMultiple(const CStaticStackArray<CMetaPointer>& ampSrc, CStaticStackArray<CMetaPointer>& ampDst) {
  ampDst.PopAll();
  std::vector<std::pair<CMetaPointer, CMetaPointer>> ampPairs;
  for (INDEX i = 0; i < ampSrc.Count(); i++) {
    CMetaPointer mpSrc = mdGetFinalObject(ampSrc[i]);
    CMetaPointer mpCopy = mpSrc.mp_pObject != nullptr ? mdNew(mpSrc.mp_pdtType) : CMetaPointer();
    ampDst.Push() = mpCopy;
    ampPairs.push_back({mpCopy, mpSrc});
  }
  try {
    RunOperation_t(ampPairs, 0);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  } catch (const std::exception& e) {
    conErrorF("%1\n", e.what());
  }
}

}  // namespace DrovaneEngine
