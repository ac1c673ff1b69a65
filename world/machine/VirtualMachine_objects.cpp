// Opcode handlers of addresses, handles and resources, state operations, objects, run-time
// casts and debugging.
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Handles.h"
#include "Core/MetaData.h"
#include "Core/Resource.h"
#include "Core/Stock.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

namespace {

void ReportInvalidHandle() {
  conErrorF("Access to invalid handle detected.\n");
  if (dbg_bDumpStackOnError) {
    dbgDumpScriptStack();
  }
}

// The object of a handle, reported when it does not resolve.
void* ResolveReported(HANDLE h) {
  void* p = hvHandleToPointer(h);
  if (p == nullptr) {
    ReportInvalidHandle();
  }
  return p;
}

CDataType* ExistingModuleType_t(SLONG iType) {
  CDataType* pdt = vmModuleType_t(iType);
  if (pdt == nullptr) {
    vmScriptError_t(strPrintF("module type %1 is empty", iType).c_str());
  }
  return pdt;
}

// Module type (bit 31 clear) or linked type (bit 31 set) of a run-time cast.
CDataType* CastType_t(SLONG slReference) {
  if (ULONG(slReference) & 0x80000000u) {
    return vmLinkedType_t(SLONG(ULONG(slReference) & 0x7FFFFFFFu));
  }
  return ExistingModuleType_t(slReference);
}

// Sets md_bCopyExternalHandles for one copy and clears it after, also on exceptions.
class CCopyExternalHandles {
 public:
  CCopyExternalHandles() { md_bCopyExternalHandles = TRUE; }
  ~CCopyExternalHandles() { md_bCopyExternalHandles = FALSE; }
};

}  // namespace

// ---- Addresses, handles and resources ----

void vmOpLea() {
  UBYTE* pDst = vmDst_t<void*>();
  const HANDLE h = vmGet_t<HANDLE>();
  vmStore<void*>(pDst, ResolveReported(h));
}

void vmOpLea2SP() {
  BOOL bValid;
  UBYTE* pSlot = cdcFetch_t<VM_SMART_POINTER_SLOT, VAK_SMARTPTR, true>(bValid);
  const HANDLE h = vmGet_t<HANDLE>();
  void* p = ResolveReported(h);
  if (bValid) {
    vmAssignSmartPointerSlot(pSlot, static_cast<CSmartObject*>(p));
  }
}

void vmOpLeaCmp() {
  UBYTE* pDst = vmDst_t<void*>();
  const HANDLE h = vmGet_t<HANDLE>();
  vmStore<void*>(pDst, hvHandleToPointer(h));
}

void vmOpLpdt() {
  UBYTE* pDst = vmDst_t<CDataType*>();
  const SLONG iType = vmGet_t<SLONG>();
  vmStore<CDataType*>(pDst, vmModuleType_t(iType));
}

void vmOpLcsi() {
  UBYTE* pDst = vmDst_t<SLONG>();
  const SLONG iType = vmGet_t<SLONG>();
  const SLONG iState = vmGet_t<SLONG>();
  const CStaticStackArray<CDataType*>& apdt = cdc_pmodCurrentModule->scm_apdtTypes;
  CDataType* pdt = iType >= 0 && iType < apdt.Count() ? apdt[iType] : nullptr;
  if (pdt != nullptr && pdt->GetKind() == DTT_STRUCT &&
      (iState == VM_STATE_NONE ||
       (iState >= 0 && iState < static_cast<CDataType_Struct*>(pdt)->dts_cdiVirtualStates.Count()))) {
    vmStore<SLONG>(pDst, iState);
    return;
  }
  ThrowF_t("Invalid state transition for type: %1.", pdt != nullptr ? pdt->GetNameText() : "");
}

void vmOpLaddr() {
  UBYTE* pDst = vmDst_t<void*>();
  BOOL bValid;
  UBYTE* p = vmGetAddress_t(bValid);
  vmStore<void*>(pDst, p);
}

void vmOpLhandle() {
  UBYTE* pDst = vmDst_t<HANDLE>();
  UBYTE* p = vmGetPointer_t();
  // A handle made for a deleted object would resolve to its memory.
  vmCheckHeldPointer_t(p, FALSE);
  vmStore<HANDLE>(pDst, hvPointerToHandle(p));
}

void vmOpLaddrEx() {
  UBYTE* pDst = vmDst_t<void*>();
  const SLONG iLink = vmGet_t<SLONG>();
  const CStaticStackArray<CModuleLinkEntry>& amle = cdc_pmodCurrentModule->scm_amleInstanceLinks;
  if (iLink < 0 || iLink >= amle.Count()) {
    vmScriptError_t(strPrintF("linked instance %1 does not exist", iLink).c_str());
  }
  CDataInstance* pdi = amle[iLink].GetInstance();
  vmStore<void*>(pDst, pdi != nullptr ? pdi->di_pAddress : nullptr);
}

void vmOpLresptr() {
  UBYTE* pDst = vmDst_t<void*>();
  BOOL bValid;
  UBYTE* pObject = vmGetAddress_t(bValid);
  const SWORD swDtOffset = vmGet_t<SWORD>();
  const SLONG iResource = vmGet_t<SLONG>();
  vmStore<void*>(pDst, nullptr);
  if (!bValid) {
    return;
  }
  CDataType* pdt = vmReadObjectClass_t(pObject, swDtOffset);
  if (pdt == nullptr || pdt->GetKind() != DTT_STRUCT) {
    vmScriptError_t("the object has no class");
  }
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
  if (iResource < 0 || iResource >= pdts->dts_aComponents.Count()) {
    vmScriptError_t(strPrintF("class %1 has no resource %2", pdts->GetNameText(), iResource).c_str());
  }
  CDataType_StructComponent& dtsc = pdts->dts_aComponents[iResource];
  // Get() takes a ready replacement into the cache.
  if (dtsc.dtsc_pCached.Get() == nullptr && dtsc.dtsc_strFile != "") {
    try {
      dtsc.dtsc_pCached = resObtainResource_t(dtsc.dtsc_tiType.Resolve(), dtsc.dtsc_strFile.c_str(), nullptr);
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
    }
  }
  vmStore<void*>(pDst, dtsc.dtsc_pCached.Get());
}

// ---- States ----

namespace {

// The object and class of a state operation; FALSE when the object is invalid.
struct CStateTarget {
  UBYTE* st_pObject = nullptr;
  CDataType* st_pdtClass = nullptr;
  BOOL st_bValid = FALSE;
  CMetaHandle Handle() const { return CMetaHandle(st_pObject, st_pdtClass); }
};

CStateTarget FetchStateTarget_t() {
  CStateTarget st;
  st.st_pObject = vmGetAddress_t(st.st_bValid);
  const SWORD swDtOffset = vmGet_t<SWORD>();
  if (st.st_bValid) {
    st.st_pdtClass = vmReadObjectClass_t(st.st_pObject, swDtOffset);
  }
  return st;
}

template <class F>
F RequireService_t(F pfn, const char* strWhat) {
  if (pfn == nullptr) {
    vmScriptError_t(strPrintF("%1 is not available", strWhat).c_str());
  }
  return pfn;
}

}  // namespace

void vmOpCallLatent() {
  const CStateTarget st = FetchStateTarget_t();
  const SLONG iLatent = vmGet_t<SLONG>();
  if (!st.st_bValid) {
    return;
  }
  auto pfn = RequireService_t(vm_vmsServices.vms_pfnEnterLatent_t, "the state manager");
  vmPushValue_t<void*>(st.st_pObject);
  vmPushValue_t<SLONG>(0);
  pfn(st.Handle(), st.st_pdtClass, iLatent);
}

void vmOpRetLatent() {
  const CStateTarget st = FetchStateTarget_t();
  if (!st.st_bValid) {
    return;
  }
  auto pfn = RequireService_t(vm_vmsServices.vms_pfnAbortLatent_t, "the state manager");
  pfn(st.Handle(), st.st_pdtClass);
}

void vmOpGotoState() {
  const CStateTarget st = FetchStateTarget_t();
  const SLONG iState = vmGet_t<SLONG>();
  if (!st.st_bValid) {
    return;
  }
  auto pfn = RequireService_t(vm_vmsServices.vms_pfnSetCurrentState_t, "the state manager");
  vmPushValue_t<void*>(st.st_pObject);
  vmPushValue_t<SLONG>(cdc_slCurrentAddress);
  pfn(st.Handle(), st.st_pdtClass, iState);
}

void vmOpGotoStateNow() {
  const CStateTarget st = FetchStateTarget_t();
  const SLONG iState = vmGet_t<SLONG>();
  if (!st.st_bValid) {
    return;
  }
  auto pfn = RequireService_t(vm_vmsServices.vms_pfnGotoState_t, "the state manager");
  vmPushValue_t<void*>(st.st_pObject);
  vmPushValue_t<SLONG>(cdc_slCurrentAddress);
  pfn(st.Handle(), st.st_pdtClass, iState);
  vm_bYield = TRUE;
}

void vmOpCheckState() {
  const CStateTarget st = FetchStateTarget_t();
  if (!st.st_bValid) {
    return;
  }
  auto pfn = RequireService_t(vm_vmsServices.vms_pfnCheckState_t, "the state manager");
  pfn(st.Handle(), st.st_pdtClass);
}

void vmOpSleep() {
  const CStateTarget st = FetchStateTarget_t();
  const FLOAT fSeconds = vmGet_t<FLOAT>();
  const SLONG iLabel = vmGet_t<SLONG>();
  if (!st.st_bValid) {
    return;
  }
  auto pfn = RequireService_t(vm_vmsServices.vms_pfnSleep_t, "the state manager");
  vmPushValue_t<void*>(st.st_pObject);
  vmPushValue_t<SLONG>(cdc_slCurrentAddress);
  pfn(st.Handle(), st.st_pdtClass, fSeconds, iLabel);
  vm_bYield = TRUE;
}

void vmOpYield() {
  const CStateTarget st = FetchStateTarget_t();
  const SLONG iLabel = vmGet_t<SLONG>();
  if (!st.st_bValid) {
    return;
  }
  auto pfn = RequireService_t(vm_vmsServices.vms_pfnYield_t, "the state manager");
  vmPushValue_t<void*>(st.st_pObject);
  vmPushValue_t<SLONG>(cdc_slCurrentAddress);
  pfn(st.Handle(), st.st_pdtClass, iLabel);
  vm_bYield = TRUE;
}

// ---- Objects ----

namespace {

HANDLE NewObject_t(CDataType* pdt) {
  CMetaPointer mp;
  {
    CVMCallOut co;
    mp = mdNew(pdt);
  }
  return mp.mp_pObject != nullptr ? hvPointerToHandle(mp.mp_pObject, mp.mp_pdtType) : 0;
}

// Copies the source object over the destination; both are taken to their final types, which
// must be the same.
void Copy_t(void* pDst, void* pSource, CDataType* pdt) {
  vmCheckHeldPointer_t(pDst, TRUE);
  vmCheckHeldPointer_t(pSource, FALSE);
  const CMetaPointer mpDst = mdGetFinalObject(CMetaPointer(pdt, pDst));
  const CMetaPointer mpSource = mdGetFinalObject(CMetaPointer(pdt, pSource));
  if (mpDst.mp_pdtType != mpSource.mp_pdtType) {
    ThrowF_t("Tried to copy objects of incompatible types: %1 to %2.",
             strArg(mpDst.mp_pdtType != nullptr ? mpDst.mp_pdtType->GetNameText() : "", "q"),
             strArg(mpSource.mp_pdtType != nullptr ? mpSource.mp_pdtType->GetNameText() : "", "q"));
  }
  CVMCallOut co;
  CCopyExternalHandles ceh;
  mdCopy(mpDst, mpSource);
}

void Clone_t(UBYTE* pDst, void* pSource, CDataType* pdt) {
  vmCheckHeldPointer_t(pSource, FALSE);
  HANDLE h = 0;
  if (pSource != nullptr) {
    CVMCallOut co;
    const CMetaPointer mpSource = mdGetFinalObject(CMetaPointer(pdt, pSource));
    const CMetaPointer mpNew = mdNew(mpSource.mp_pdtType);
    if (mpNew.mp_pObject != nullptr) {
      h = hvPointerToHandle(mpNew.mp_pObject, mpNew.mp_pdtType);
      CCopyExternalHandles ceh;
      mdCopy(mpNew, mpSource);
    }
  }
  vmStore<HANDLE>(pDst, h);
}

// The byte offset of ena_ulDataType in objects of a class: the first class up the base chain
// that has the member; -1 when none has it.
SLONG DataTypeOffset(CDataType* pdt) {
  pdt = mdFollowTypedefs(pdt);
  CDataType_Struct* pdts =
      pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
  for (INDEX iDepth = 0; pdts != nullptr && iDepth < MD_MAX_TYPE_CHAIN; iDepth++) {
    const CDataType_StructMember* pdtsm = pdts->FindMemberByName("ena_ulDataType");
    if (pdtsm != nullptr) {
      return pdtsm->GetOffset();
    }
    pdts = pdts->GetBaseStruct();
  }
  return -1;
}

// The block of ct objects of the type at p; a script error when it leaves a section of the
// machine or the count is negative.
SLONG CheckObjects_t(UBYTE* p, CDataType* pdt, SLONG ct) {
  if (ct < 0) {
    vmScriptError_t("a negative object count");
  }
  const SLONG slSize = mdFollowTypedefs(pdt) != nullptr ? mdFollowTypedefs(pdt)->GetSize() : 0;
  vmCheckBlock_t(p, SQUAD(ct) * slSize, VAK_VALUE, TRUE);
  return slSize;
}

}  // namespace

void vmOpNew() {
  UBYTE* pDst = vmDst_t<HANDLE>();
  const SLONG iType = vmGet_t<SLONG>();
  vmStore<HANDLE>(pDst, NewObject_t(ExistingModuleType_t(iType)));
  // A constructor's run that stopped for a runaway or an interrupt stops this run too; the
  // new object is the script's by then.
  vmPollStopRequest_t();
}

void vmOpNewExtern() {
  UBYTE* pDst = vmDst_t<HANDLE>();
  const SLONG iLink = vmGet_t<SLONG>();
  vmStore<HANDLE>(pDst, NewObject_t(vmLinkedType_t(iLink)));
  vmPollStopRequest_t();
}

namespace {
// An object whose deletion has begun (its destructor deletes it again) is not deleted twice.
void CheckNotDeleted_t(const void* p) {
  if (vmIsObjectDeleted(p)) {
    vmScriptError_t("the object is being deleted already");
  }
}
}  // namespace

void vmOpDelete() {
  const HANDLE h = vmGet_t<HANDLE>();
  const SWORD swDtOffset = vmGet_t<SWORD>();
  UBYTE* p = static_cast<UBYTE*>(ResolveReported(h));
  if (p == nullptr) {
    return;
  }
  CheckNotDeleted_t(p);
  CDataType* pdtClass = vmReadObjectClass_t(p, swDtOffset);
  {
    CVMCallOut co;
    mdDelete(CMetaPointer(pdtClass, p));
  }
  vmPollStopRequest_t();  // the destructor's run may have stopped for good
}

void vmOpDeleteExtern() {
  const HANDLE h = vmGet_t<HANDLE>();
  const SLONG iLink = vmGet_t<SLONG>();
  CDataType* pdt = vmLinkedType_t(iLink);
  void* p = ResolveReported(h);
  if (p == nullptr) {
    return;
  }
  CheckNotDeleted_t(p);
  // Code read from a file may name another linked type than its object's: that type's glue
  // would delete an object of another kind. The type the handle was made with must be of one
  // line with it.
  if (cdc_pmodCurrentModule->scm_bCheckThisMembers) {
    CDataType* pdtHandle = hvHandleType(h);
    if (pdtHandle != nullptr && pdt != nullptr && !mdIsDerivedFrom(pdtHandle, pdt) && !mdIsDerivedFrom(pdt, pdtHandle)) {
      vmScriptError_t(strPrintF("the object deleted is a %1, not a %2", pdtHandle->GetNameText(), pdt->GetNameText()).c_str());
    }
  }
  {
    CVMCallOut co;
    mdDelete(CMetaPointer(pdt, p));
  }
  vmPollStopRequest_t();
}

void vmOpCopy() {
  UBYTE* pDstHolder = vmDst_t<void*>();
  void* pSource = vmGetPointer_t();
  CDataType* pdt = ExistingModuleType_t(vmGet_t<SLONG>());
  Copy_t(vmLoad<void*>(pDstHolder), pSource, pdt);
}

void vmOpCopyExtern() {
  UBYTE* pDstHolder = vmDst_t<void*>();
  void* pSource = vmGetPointer_t();
  CDataType* pdt = vmLinkedType_t(vmGet_t<SLONG>());
  Copy_t(vmLoad<void*>(pDstHolder), pSource, pdt);
}

void vmOpClone() {
  UBYTE* pDst = vmDst_t<HANDLE>();
  void* pSource = vmGetPointer_t();
  CDataType* pdt = ExistingModuleType_t(vmGet_t<SLONG>());
  Clone_t(pDst, pSource, pdt);
}

void vmOpCloneExtern() {
  UBYTE* pDst = vmDst_t<HANDLE>();
  void* pSource = vmGetPointer_t();
  CDataType* pdt = vmLinkedType_t(vmGet_t<SLONG>());
  Clone_t(pDst, pSource, pdt);
}

namespace {
// Types whose slots the machine handles by their bytes at any alignment.
BOOL IsRawSlotType(const CDataType* pdt) { return pdt == md_pdtCString || pdt == md_pdtIDENT; }

// Construction and destruction in place (OP_CONSTRUCT_EXTERN, OP_DESTRUCT_EXTERN) while a script
// constructor or destructor runs on an object with an engine part: that part is made or undone
// only whole, as its own class, once; nothing else is made or undone over it. Code read from a
// compiled file may make and undo objects outside the value stack only there, in the script part
// of the object under construction or destruction: the compiler emits these instructions for
// locals (in the stack) and for the members of 'this' in constructors and destructors alone.
// TRUE when the span is the engine part itself.
BOOL CheckWatchedObjectPart_t(UBYTE* p, CDataType* pdt, SLONG ct, SLONG slSize, BOOL bConstruct) {
  const CVMNativePartWatch* pnpw = vm_pnpwNativePart;
  const SQUAD sqBytes = SQUAD(ct) * slSize;
  if (pnpw != nullptr && pnpw->npw_pdtNative != nullptr && sqBytes > 0) {
    UBYTE* pObject = static_cast<UBYTE*>(pnpw->npw_pObject);
    const SQUAD sqNative = pnpw->npw_pdtNative->GetSize();
    if (p == pObject && pdt == pnpw->npw_pdtNative && ct == 1) {
      if (bConstruct == pnpw->npw_bConstructed) {
        vmScriptError_t(bConstruct ? "the engine part of 'this' is constructed already"
                                   : "the engine part of 'this' is not constructed");
      }
      return TRUE;
    }
    if (p < pObject + sqNative && p + sqBytes > pObject) {
      vmScriptError_t(strPrintF("%1 of %2 over the engine part of 'this' (%3)",
                                bConstruct ? "construction" : "destruction", strArg(pdt->GetName(), "q"),
                                strArg(pnpw->npw_pdtNative->GetName(), "q"))
                          .c_str());
    }
  }
  const CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode != nullptr && pcode->scm_bCheckThisMembers && sqBytes > 0 &&
      !(p >= _vm_pubStack && p + sqBytes <= _vm_pubStack + VM_STACK_SIZE)) {
    const UBYTE* pObject = pnpw != nullptr ? static_cast<const UBYTE*>(pnpw->npw_pObject) : nullptr;
    const SQUAD sqFirst =
        pnpw != nullptr && pnpw->npw_pdtNative != nullptr ? pnpw->npw_pdtNative->GetSize() : 0;
    const SQUAD sqEnd = pnpw != nullptr ? pnpw->npw_slSize : 0;
    if (pObject == nullptr || p < pObject + sqFirst || p + sqBytes > pObject + sqEnd) {
      vmScriptError_t(strPrintF("%1 of %2 outside the value stack and the members of the object being %3",
                                bConstruct ? "construction" : "destruction", strArg(pdt->GetName(), "q"),
                                bConstruct ? "constructed" : "destructed")
                          .c_str());
    }
  }
  return FALSE;
}

}  // namespace

void vmOpConstructExtern() {
  BOOL bValid;
  UBYTE* p = vmGetAddress_t(bValid);
  const SLONG iLink = vmGet_t<SLONG>();
  const SLONG ct = vmGet_t<SLONG>();
  CDataType* pdt = vmLinkedType_t(iLink);
  const SLONG slSize = CheckObjects_t(p, pdt, ct);
  const BOOL bNativePart = CheckWatchedObjectPart_t(p, pdt, ct, slSize, TRUE);
  if (ct > 0 && IsRawSlotType(pdt)) {
    // String and identifier slots may sit at any offset of a packed frame or object: they are
    // made by their bytes (a null text, an invalid identifier), never as C++ objects.
    std::memset(p, 0, size_t(SQUAD(ct) * slSize));
  } else if (ct > 0) {
    {
      CVMCallOut co;
      mdConstruct(pdt, p, ct);
    }
    if (bNativePart) {
      vm_pnpwNativePart->npw_bConstructed = TRUE;
    }
    vmPollStopRequest_t();  // a script constructor's run may have stopped for good
  }
}

namespace {
void DestructExternObjects_t() {
  BOOL bValid;
  UBYTE* p = vmGetAddress_t(bValid);
  const SLONG iLink = vmGet_t<SLONG>();
  const SLONG ct = vmGet_t<SLONG>();
  CDataType* pdt = vmLinkedType_t(iLink);
  const SLONG slSize = CheckObjects_t(p, pdt, ct);
  if (IsRawSlotType(pdt)) {
    for (SLONG i = 0; i < ct && pdt == md_pdtCString; i++) vmDestroyStringSlot(p + SQUAD(i) * slSize);
    return;
  }
  CVMNativePartWatch* pnpwEnginePart = nullptr;
  if (CheckWatchedObjectPart_t(p, pdt, ct, slSize, FALSE)) {
    pnpwEnginePart = vm_pnpwNativePart;
    pnpwEnginePart->npw_bConstructed = FALSE;  // raw once more
  }
  CVMCallOut co;
  // What the object owns goes while its engine part is still whole.
  vmDeleteWatchedOwnedMembers(pnpwEnginePart);
  const BOOL bAdapter = (pdt->GetFlags() & DTF_ADAPTER) != 0;
  const SLONG slDtOffset = bAdapter ? DataTypeOffset(pdt) : -1;
  for (SLONG i = 0; i < ct; i++) {
    UBYTE* pObject = p + SQUAD(i) * slSize;
    if (slDtOffset >= 0 && slDtOffset + VM_DATA_TYPE_MEMBER_SIZE + SLONG(sizeof(SLONG)) <= slSize) {
      try {
        // The object's class goes back to the native type before its destructor runs; an
        // object whose destruction has begun already is left alone.
        vmStore<CDataType*>(pObject + slDtOffset, pdt);
        if (vmLoad<ULONG>(pObject + slDtOffset + VM_CURRENT_STATE_OFFSET) == VM_STATE_DESTROYED) {
          continue;
        }
      } catch (const CException& e) {
        conErrorF("%1\n", e.GetDescription());
      }
    }
    mdDestruct(pdt, pObject);
  }
}
}  // namespace

void vmOpDestructExtern() {
  DestructExternObjects_t();
  vmPollStopRequest_t();  // a script destructor's run may have stopped for good
}

// ---- Run-time casts ----

namespace {

// The source object taken to its final type; dst gets the converted source when that type
// derives from the target, else 0.
BOOL IsCastable(void* pSource, CDataType* pdtSource, CDataType* pdtTarget) {
  if (pSource == nullptr) {
    return FALSE;
  }
  vmCheckHeldPointer_t(pSource, FALSE);
  const CMetaPointer mp = mdGetFinalObject(CMetaPointer(pdtSource, pSource));
  return mp.mp_pdtType != nullptr && mdIsDerivedFrom(mp.mp_pdtType, pdtTarget);
}

}  // namespace

void vmOpRttcH2H() {
  CDataType* pdtTarget = CastType_t(vmGet_t<SLONG>());
  UBYTE* pDst = vmDst_t<HANDLE>();
  CDataType* pdtSource = CastType_t(vmGet_t<SLONG>());
  const HANDLE h = vmGet_t<HANDLE>();
  vmStore<HANDLE>(pDst, IsCastable(hvHandleToPointer(h), pdtSource, pdtTarget) ? h : 0);
}

void vmOpRttcH2Ptr() {
  CDataType* pdtTarget = CastType_t(vmGet_t<SLONG>());
  UBYTE* pDst = vmDst_t<void*>();
  CDataType* pdtSource = CastType_t(vmGet_t<SLONG>());
  void* p = hvHandleToPointer(vmGet_t<HANDLE>());
  vmStore<void*>(pDst, IsCastable(p, pdtSource, pdtTarget) ? p : nullptr);
}

void vmOpRttcPtr2H() {
  CDataType* pdtTarget = CastType_t(vmGet_t<SLONG>());
  UBYTE* pDst = vmDst_t<HANDLE>();
  CDataType* pdtSource = CastType_t(vmGet_t<SLONG>());
  void* p = vmGetPointer_t();
  vmStore<HANDLE>(pDst, IsCastable(p, pdtSource, pdtTarget) ? hvPointerToHandle(p) : 0);
}

void vmOpRttcPtr2Ptr() {
  CDataType* pdtTarget = CastType_t(vmGet_t<SLONG>());
  UBYTE* pDst = vmDst_t<void*>();
  CDataType* pdtSource = CastType_t(vmGet_t<SLONG>());
  void* p = vmGetPointer_t();
  vmStore<void*>(pDst, IsCastable(p, pdtSource, pdtTarget) ? p : nullptr);
}

// ---- Debugging ----

void vmOpTraceOn() {
  if (vmGet_t<SWORD>() == 3) {
    _vm_bPrintOff = TRUE;
  }
}

void vmOpTraceOff() {
  if (vmGet_t<SWORD>() == 3) {
    _vm_bPrintOff = FALSE;
  }
}

void vmOpBreak() {}

void vmOpCheckpoint() {
  vm_ctCheckpointHits++;
  const SLONG slAddress = cdc_slModeWordPosition - 2;
  if (vm_vmsServices.vms_pfnRunCheckpoint_t != nullptr && vm_vmsServices.vms_pfnRunCheckpoint_t(slAddress)) {
    return;
  }
  vm_bFatal = TRUE;
  ThrowF_t("Invalid checkpoint reached at %1.\n", strArg(ULONG(slAddress), "#08X"));
}

}  // namespace DrovaneEngine
