// Opcode handlers of the value stack, calls and returns, frames and control flow, with the
// calling convention they share.
#include <cstring>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "startup/NativeCall.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

// ---- The calling convention ----

void vmPushCallAndJump_t(void* pObject, SLONG slTarget) {
  vmPushValue_t<void*>(pObject);
  vmPushValue_t<SLONG>(cdc_slCurrentAddress);
  cdc_slCurrentAddress = slTarget;
}

namespace {

// The registers of the calling code around a call into another module's script code.
struct CCallerRegisters {
  CScriptCode* cr_pmod = cdc_pmodCurrentModule;
  SLONG cr_slAddress = cdc_slCurrentAddress;
  SLONG cr_slModeWord = cdc_slModeWordPosition;
  UBYTE cr_ubOperand = cdc_ubOperandIndex;
  SLONG cr_slStackPointer = vm_slStackPointer;
  SLONG cr_slBasePointer = vm_slBasePointer;
  // Back to the caller's module and code; the stack stays as the callee's return left it.
  void RestoreCode() const {
    cdc_pmodCurrentModule = cr_pmod;
    cdc_slCurrentAddress = cr_slAddress;
    cdc_slModeWordPosition = cr_slModeWord;
    cdc_ubOperandIndex = cr_ubOperand;
  }
  void RestoreAll() const {
    RestoreCode();
    vm_slStackPointer = cr_slStackPointer;
    vm_slBasePointer = cr_slBasePointer;
  }
};

// Runs a script function of a module (another one than the caller's, as a linked instance is)
// in its module: the caller's arguments and result slot are on the stack already, laid out as
// for a call within one module. The callee's return leads to address 0 of its module, where
// OP_END ends the nested run; then the caller's module and code go on with the result on the
// stack. A callee that stops otherwise stops the caller too, with the caller's registers back.
void CallScriptOfModule_t(void* pObject, const CDataInstance* pdi) {
  CScriptModule* psm = dynamic_cast<CScriptModule*>(pdi->di_pmodOwner);
  if (psm == nullptr || !psm->scm_bCompiled) {
    vmScriptError_t(strPrintF("the module of %1 is not compiled", pdi->GetNameText()).c_str());
  }
  CScriptCode* pcode = psm;
  if (pdi->di_slValue <= 0 || pdi->di_slValue >= pcode->scm_aubCode.Count()) {
    vmScriptError_t(strPrintF("the code of %1 lies outside its module", pdi->GetNameText()).c_str());
  }
  const CCallerRegisters cr;
  vmPushValue_t<void*>(pObject);
  vmPushValue_t<SLONG>(0);
  cdc_pmodCurrentModule = pcode;
  cdc_slCurrentAddress = pdi->di_slValue;
  vm_pvmInterpreter->Execute_t();
  const INDEX iStop = vm_iStopReason;
  // The halt that ended the nested run must not stop the caller's run.
  vm_bHalt = FALSE;
  vm_bYield = FALSE;
  vm_iStopReason = VSR_NONE;
  if (iStop == VSR_HALTED) {
    cr.RestoreCode();
    vmPollStopRequest_t();
    return;
  }
  cr.RestoreAll();
  if (iStop == VSR_ERROR) {
    vmStopAfterNestedError_t();
  }
  vmScriptError_t(strPrintF("%1 did not return", pdi->GetNameText()).c_str());
}

}  // namespace

void vmCallNative_t(void* pObject, const CDataInstance* pdi) {
  // Only a function's address is code; the address of anything else must never be called.
  if (!vmIsFunctionInstance(pdi)) {
    vmScriptError_t(strPrintF("%1 is not a function", pdi->GetNameText()).c_str());
  }
  if ((pdi->di_ulFlags & DIF_SCRIPTCODE) != 0) {
    CallScriptOfModule_t(pObject, pdi);
    return;
  }
  void* pAdapter = pdi->di_pAddress;
  if (pAdapter == nullptr) {
    vmScriptError_t("the native function has no adapter");
  }
  vmPushValue_t<void*>(pObject);
  {
    CVMCallOut co;
    reinterpret_cast<void (*)()>(pAdapter)();
  }
  // A run nested in the call that stopped for a runaway or an interrupt stops this one too.
  vmPollStopRequest_t();
}

CDataType* vmReadObjectClass_t(UBYTE* pObject, SLONG slDtOffset) {
  return vmLoad<CDataType*>(vmOffsetBlock_t(pObject, slDtOffset, VM_DATA_TYPE_MEMBER_SIZE, VAK_VALUE, FALSE));
}

namespace {

// The class a call is dispatched on: a registered class description.
CDataType_Struct* AsClass_t(CDataType* pdt) {
  if (pdt == nullptr || pdt->GetKind() != DTT_STRUCT) {
    vmScriptError_t("the call has no class to dispatch on");
  }
  return static_cast<CDataType_Struct*>(pdt);
}

CDataInstance* ClassFunction_t(CDataType_Struct* pdts, SLONG iFunction) {
  if (iFunction < 0 || iFunction >= pdts->dts_cdiVirtualFunctions.Count()) {
    vmScriptError_t(strPrintF("class %1 has no function %2", pdts->GetNameText(), iFunction).c_str());
  }
  CDataInstance* pdi = pdts->dts_cdiVirtualFunctions[iFunction];
  if (pdi == nullptr) {
    vmScriptError_t(strPrintF("function %1 of class %2 is empty", iFunction, pdts->GetNameText()).c_str());
  }
  return pdi;
}

CDataType* ModuleType_t(SLONG iType) {
  const CStaticStackArray<CDataType*>& apdt = cdc_pmodCurrentModule->scm_apdtTypes;
  if (iType < 0 || iType >= apdt.Count()) {
    vmScriptError_t(strPrintF("module type %1 does not exist", iType).c_str());
  }
  return apdt[iType];
}

CDataInstance* LinkedInstance_t(SLONG iLink) {
  const CStaticStackArray<CModuleLinkEntry>& amle = cdc_pmodCurrentModule->scm_amleInstanceLinks;
  if (iLink < 0 || iLink >= amle.Count() || amle[iLink].GetInstance() == nullptr) {
    vmScriptError_t(strPrintF("linked instance %1 does not exist", iLink).c_str());
  }
  return amle[iLink].GetInstance();
}

void NativeCallThroughLink_t(void* pObject, SLONG iLink) { vmCallNative_t(pObject, LinkedInstance_t(iLink)); }

// Calls class function iFunction of module type iType, without state override.
void SuperCall_t(void* pObject, SLONG iType, SLONG iFunction) {
  CDataInstance* pdi = ClassFunction_t(AsClass_t(ModuleType_t(iType)), iFunction);
  vmPushCallAndJump_t(pObject, pdi->di_slValue);
}

BOOL NativesAllowed() { return !cdc_pmodCurrentModule->scm_bUseScriptVersions && vm_bAllowNatives; }

}  // namespace

// The linked type t of the current module (a script error when it does not exist).
CDataType* vmLinkedType_t(SLONG iLink) {
  const CStaticStackArray<CModuleLinkEntry>& amle = cdc_pmodCurrentModule->scm_amleTypeLinks;
  if (iLink < 0 || iLink >= amle.Count() || amle[iLink].GetType() == nullptr) {
    vmScriptError_t(strPrintF("linked type %1 does not exist", iLink).c_str());
  }
  return amle[iLink].GetType();
}

CDataType* vmModuleType_t(SLONG iType) { return ModuleType_t(iType); }

void vmScriptDispatch_t(UBYTE* pObject, CDataType* pdtClass, SLONG slDtOffset, SLONG iFunction) {
  CDataType_Struct* pdts = AsClass_t(pdtClass);
  CDataInstance* pdi = ClassFunction_t(pdts, iFunction);
  // ena_iCurrentState follows ena_ulDataType.
  const SLONG slState = vmLoad<SLONG>(
      vmOffsetBlock_t(pObject, SQUAD(slDtOffset) + VM_CURRENT_STATE_OFFSET, sizeof(SLONG), VAK_VALUE, FALSE));
  if (slState != VM_STATE_NONE && ULONG(slState) != VM_STATE_DESTROYED && slState >= 0 &&
      slState < pdts->dts_cdiVirtualStates.Count() && vm_vmsServices.vms_pfnGetStateOverride != nullptr) {
    CDataInstance* pdiState = pdts->dts_cdiVirtualStates[slState];
    CDataType* pdtState = pdiState != nullptr ? pdiState->GetType() : nullptr;
    if (pdtState != nullptr) {
      CDataInstance* pdiOverride = vm_vmsServices.vms_pfnGetStateOverride(pdtState, iFunction);
      if (pdiOverride != nullptr) {
        pdi = pdiOverride;
      }
    }
  }
  vmPushCallAndJump_t(pObject, pdi->di_slValue);
}

BOOL vmTryDispatchTarget(UBYTE* pObject, SLONG slDtOffset, SLONG iFunction, SLONG& slTarget) {
  const UBYTE* pClass = vmTryOffsetBlock(pObject, slDtOffset, VM_DATA_TYPE_MEMBER_SIZE, VAK_VALUE, FALSE);
  const UBYTE* pState =
      vmTryOffsetBlock(pObject, SQUAD(slDtOffset) + VM_CURRENT_STATE_OFFSET, sizeof(SLONG), VAK_VALUE, FALSE);
  if (pClass == nullptr || pState == nullptr) {
    return FALSE;
  }
  return vmTryDispatchOnClass(vmLoad<CDataType*>(pClass), vmLoad<SLONG>(pState), iFunction, slTarget);
}

BOOL vmTryDispatchOnClass(CDataType* pdtClass, SLONG slState, SLONG iFunction, SLONG& slTarget) {
  if (pdtClass == nullptr || pdtClass->GetKind() != DTT_STRUCT) {
    return FALSE;
  }
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdtClass);
  if (iFunction < 0 || iFunction >= pdts->dts_cdiVirtualFunctions.Count()) {
    return FALSE;
  }
  CDataInstance* pdi = pdts->dts_cdiVirtualFunctions[iFunction];
  if (pdi == nullptr) {
    return FALSE;
  }
  if (slState != VM_STATE_NONE && ULONG(slState) != VM_STATE_DESTROYED && slState >= 0 &&
      slState < pdts->dts_cdiVirtualStates.Count() && vm_vmsServices.vms_pfnGetStateOverride != nullptr) {
    CDataInstance* pdiState = pdts->dts_cdiVirtualStates[slState];
    CDataType* pdtState = pdiState != nullptr ? pdiState->GetType() : nullptr;
    if (pdtState != nullptr) {
      CDataInstance* pdiOverride = vm_vmsServices.vms_pfnGetStateOverride(pdtState, iFunction);
      if (pdiOverride != nullptr) {
        pdi = pdiOverride;
      }
    }
  }
  slTarget = pdi->di_slValue;
  return TRUE;
}

void vmEnterFrame_t(SLONG slLocals) {
  // Every call enters a frame: recursion polls here, as loops do on their backward jumps.
  vmPollStopRequest_t();
  if (slLocals < 0) {
    vmScriptError_t("a frame with a negative size");
  }
  const SLONG slSP = vm_slStackPointer;
  if (slSP < 0 || slSP > VM_STACK_SIZE) {
    vmScriptError_t("the stack pointer lies outside the value stack");
  }
  // The new base pointer lies behind the saved one; the locals must end before the limit.
  const SQUAD sqNewBP = SQUAD(slSP) + VM_BASE_POINTER_SLOT;
  if (sqNewBP + slLocals >= VM_STACK_SIZE) {
    vmStackOverflow_t();  // the frame is not entered
  }
  vmStore<SLONG>(_vm_pubStack + slSP, vm_slBasePointer);
  vm_slBasePointer = SLONG(sqNewBP);
  memset(_vm_pubStack + sqNewBP, 0, size_t(slLocals));
  vm_slStackPointer = SLONG(sqNewBP + slLocals);
}

// ---- Native adapters ----

// NativeCallDetail::AdapterFrame_t lives with the convention (startup/NativeCallFrame.cpp) and
// raises its errors through vm_pfnScriptError_t, which the machine fills here.
namespace {
struct CScriptErrorFill {
  CScriptErrorFill() { vm_pfnScriptError_t = &vmScriptError_t; }
};
const CScriptErrorFill _sefFill;
}  // namespace

void* NativeCallDetail::AdapterObject_t() {
  const SLONG slSP = vm_slStackPointer;
  if (slSP > VM_STACK_SIZE || slSP < VM_OBJECT_SLOT) {
    vmScriptError_t("the native call's object is not on the value stack");
  }
  void* pObject = vmLoad<void*>(_vm_pubStack + slSP - VM_OBJECT_SLOT);
  if (pObject == nullptr) {
    vmScriptError_t("a native member function called without an object");
  }
  return pObject;
}

// ---- Stack ----

void vmOpPushD() { vmPushValue_t<UQUAD>(vmGet_t<UQUAD>()); }
void vmOpPushL() { vmPushValue_t<ULONG>(vmGet_t<ULONG>()); }
void vmOpPushW() { vmPushValue_t<UWORD>(vmGet_t<UWORD>()); }
void vmOpPushB() { vmPushValue_t<UBYTE>(vmGet_t<UBYTE>()); }

void vmOpPushS() {
  const CVMStringOperand so = vmGetString_t<false>();
  const char* str = so.Chars();
  // A source without a string pushes a string that holds none, so the slot always holds a
  // valid CString for the pop that destroys it.
  UBYTE* pSlot = vmPush_t(VM_STRING_SLOT);
  vmStore<char*>(pSlot, nullptr);
  if (str != nullptr) {
    vmAssignStringSlot(pSlot, str);
  }
}

void vmOpPushID() {
  const IDENT id = vmGet_t<IDENT>();
  vmPushValue_t<IDENT>(id);  // 0 stays 0
}

void vmOpPushN() {
  BOOL bValid;
  UBYTE* pSource = vmGetAddress_t(bValid);
  const SLONG slCount = vmGet_t<SLONG>();
  vmCheckBlock_t(pSource, slCount, VAK_VALUE, FALSE);
  UBYTE* pTop = vmPush_t(slCount);
  if (slCount > 0) {
    memmove(pTop, pSource, size_t(slCount));
  }
}

void vmOpPushSP() {
  UBYTE* p = vmGetPointer_t();
  UBYTE* pSlot = vmPush_t(VM_SMART_POINTER_SLOT);
  vmStore<CSmartObject*>(pSlot, nullptr);
  vmAssignSmartPointerSlot(pSlot, reinterpret_cast<CSmartObject*>(p));
}

void vmOpPopD() {
  UBYTE* pDst = vmDst_t<UQUAD>();
  vmStore<UQUAD>(pDst, vmLoad<UQUAD>(vmPop_t(8)));
}
void vmOpPopL() {
  UBYTE* pDst = vmDst_t<ULONG>();
  vmStore<ULONG>(pDst, vmLoad<ULONG>(vmPop_t(4)));
}
void vmOpPopW() {
  UBYTE* pDst = vmDst_t<UWORD>();
  vmStore<UWORD>(pDst, vmLoad<UWORD>(vmPop_t(2)));
}
void vmOpPopB() {
  UBYTE* pDst = vmDst_t<UBYTE>();
  vmStore<UBYTE>(pDst, vmLoad<UBYTE>(vmPop_t(1)));
}

void vmOpPopS() {
  const CVMStringOperand soDst = vmGetString_t<true>();
  UBYTE* pPopped = vmPop_t(VM_STRING_SLOT);
  // A destination inside the popped slot is dead memory: it takes nothing.
  const uintptr_t upDistance =
      reinterpret_cast<uintptr_t>(soDst.so_pSlot) - reinterpret_cast<uintptr_t>(pPopped);
  const BOOL bOverlaps =
      upDistance < uintptr_t(VM_STRING_SLOT) || uintptr_t(0) - upDistance < uintptr_t(VM_STRING_SLOT);
  if (!bOverlaps && soDst.so_bValid) {
    soDst.Assign(vmGetStringSlot(pPopped));
  }
  // The popped string is destroyed also when the destination takes nothing: nothing else
  // owns it once it is off the stack.
  vmDestroyStringSlot(pPopped);
}

void vmOpPopID() {
  UBYTE* pDst = vmDst_t<IDENT>();
  const IDENT id = vmLoad<IDENT>(vmPop_t(VM_IDENT_SLOT));
  vmStore<IDENT>(pDst, id);
}

void vmOpPopN() {
  BOOL bValid;
  UBYTE* pDst = vmGetAddress_t(bValid);
  const SLONG slCount = vmGet_t<SLONG>();
  vmCheckBlock_t(pDst, slCount, VAK_VALUE, TRUE);
  UBYTE* pTop = vmPop_t(slCount);
  if (slCount > 0) {
    memmove(pDst, pTop, size_t(slCount));
  }
}

// ---- Calls ----

void vmOpCall() {
  BOOL bValid;
  UBYTE* pObject = vmGetAddress_t(bValid);
  const SLONG iFunction = vmGet_t<SLONG>();
  if (!bValid) {
    return;
  }
  const CStaticStackArray<CDataInstance*>& apdi = cdc_pmodCurrentModule->scm_apdiInstances;
  if (iFunction < 0 || iFunction >= apdi.Count() || apdi[iFunction] == nullptr) {
    vmScriptError_t(strPrintF("module function %1 does not exist", iFunction).c_str());
  }
  vmPushCallAndJump_t(pObject, apdi[iFunction]->di_slValue);
}

void vmOpCallExtern() {
  BOOL bValid;
  UBYTE* pObject = vmGetAddress_t(bValid);
  const SLONG iLink = vmGet_t<SLONG>();
  if (bValid) {
    NativeCallThroughLink_t(pObject, iLink);
  }
}

void vmOpCallVirtual() {
  BOOL bValid;
  UBYTE* pObject = vmGetAddress_t(bValid);
  const SLONG slDtOffset = vmGet_t<SLONG>();
  const SLONG iFunction = vmGet_t<SLONG>();
  if (bValid) {
    vmScriptDispatch_t(pObject, vmReadObjectClass_t(pObject, slDtOffset), slDtOffset, iFunction);
  }
}

void vmOpCallVirtualExtern() {
  const SLONG slSuper = vmGet_t<SLONG>();
  BOOL bValid;
  UBYTE* pObject = vmGetAddress_t(bValid);
  const SLONG iLink = vmGet_t<SLONG>();
  const SLONG iFunction = vmGet_t<SLONG>();
  if (!bValid) {
    return;
  }
  CDataInstance* pdi = ClassFunction_t(AsClass_t(vmLinkedType_t(iLink)), iFunction);
  if (slSuper != 0) {
    vm_bInSuperClassCall = TRUE;
  }
  vmCallNative_t(pObject, pdi);
}

void vmOpCallSuper() {
  BOOL bValid;
  UBYTE* pObject = vmGetAddress_t(bValid);
  const SLONG iType = vmGet_t<SLONG>();
  const SLONG iFunction = vmGet_t<SLONG>();
  if (bValid) {
    SuperCall_t(pObject, iType, iFunction);
  }
}

void vmOpCallNative() {
  const SLONG slDtOffset = vmGet_t<SLONG>();
  BOOL bValid;
  UBYTE* pObject = vmGetAddress_t(bValid);
  const SLONG iFunction = vmGet_t<SLONG>();
  const SLONG iLink = vmGet_t<SLONG>();
  if (!bValid) {
    return;
  }
  if (NativesAllowed()) {
    NativeCallThroughLink_t(pObject, iLink);
  } else {
    vmScriptDispatch_t(pObject, vmReadObjectClass_t(pObject, slDtOffset), slDtOffset, iFunction);
  }
}

void vmOpCallNativeSuper() {
  const SLONG iType = vmGet_t<SLONG>();
  BOOL bValid;
  UBYTE* pObject = vmGetAddress_t(bValid);
  const SLONG iFunction = vmGet_t<SLONG>();
  const SLONG iLink = vmGet_t<SLONG>();
  if (!bValid) {
    return;
  }
  if (NativesAllowed()) {
    NativeCallThroughLink_t(pObject, iLink);
  } else {
    SuperCall_t(pObject, iType, iFunction);
  }
}

void vmOpCallEnter() {
  const SLONG slLocals = vmGet_t<SLONG>();
  vmGet_t<SLONG>();  // not used, but part of the instruction
  vmEnterFrame_t(slLocals);
}

void vmOpCallEnterRPC() {
  const SLONG slLocals = vmGet_t<SLONG>();
  const SLONG slIndex = vmGet_t<SLONG>();
  if (vm_vmsServices.vms_pfnProcessRPC_t == nullptr) {
    vmScriptError_t("remote calls are not available");
  }
  if (vm_vmsServices.vms_pfnProcessRPC_t(TRUE, slIndex)) {
    vmEnterFrame_t(slLocals);
    return;
  }
  // The body runs elsewhere: back to the caller with the object popped; the arguments stay for
  // the caller's OP_CALL_EXIT.
  const SLONG slReturn = vmLoad<SLONG>(vmPop_t(VM_RETURN_ADDRESS_SLOT));
  vmPop_t(VM_OBJECT_SLOT);
  cdc_slCurrentAddress = slReturn;
}

void vmOpCallExit() { vmPop_t(vmGet_t<UWORD>()); }

void vmOpRet() {
  const SLONG slBP = vm_slBasePointer;
  if (slBP < 0 || slBP > VM_STACK_SIZE) {
    vmScriptError_t("the base pointer lies outside the value stack");
  }
  vm_slStackPointer = slBP;
  if (slBP < VM_FRAME_LINK_SIZE) {
    // A frame entered without a return address: the run ends here.
    vm_bHalt = TRUE;
    return;
  }
  const SLONG slCallerBP = vmLoad<SLONG>(_vm_pubStack + slBP + VM_FRAME_CALLER_BP);
  const SLONG slReturn = vmLoad<SLONG>(_vm_pubStack + slBP + VM_FRAME_RETURN_ADDRESS);
  const SLONG slNewSP = slBP + VM_FRAME_THIS;
  if (slCallerBP < 0 || slCallerBP > slBP || slNewSP < 0) {
    vmScriptError_t("the frame link is damaged");
  }
  vm_slBasePointer = slCallerBP;
  cdc_slCurrentAddress = slReturn;
  vm_slStackPointer = slNewSP;  // frame link, return address and object popped
}

// ---- Frames and control ----

void vmOpStateEnter() {
  const SLONG slOffset = vmGet_t<SLONG>();
  const SQUAD sqSP = SQUAD(vm_slBasePointer) + slOffset;
  if (sqSP < 0 || sqSP > VM_STACK_SIZE) {
    vmScriptError_t("the stack pointer would leave the value stack");
  }
  vm_slStackPointer = SLONG(sqSP);
}

namespace {

void Jump_t(SLONG slOffset) {
  // A loop jumps back on every round: polled at every jump taken, an endless loop can be
  // stopped (one load, cheaper than telling backward jumps apart first).
  vmPollStopRequest_t();
  const SQUAD sqTarget = SQUAD(cdc_slCurrentAddress) + slOffset;
  if (sqTarget < 0 || sqTarget > 0x7FFFFFFF) {
    vmScriptError_t("a jump outside the code");
  }
  cdc_slCurrentAddress = SLONG(sqTarget);
}

}  // namespace

void vmOpBraEq() {
  const SLONG slCondition = vmGet_t<SLONG>();
  const SLONG slOffset = vmGet_t<SLONG>();
  if (slCondition != 0) {
    Jump_t(slOffset);
  }
}

void vmOpBraNe() {
  const SLONG slCondition = vmGet_t<SLONG>();
  const SLONG slOffset = vmGet_t<SLONG>();
  if (slCondition == 0) {
    Jump_t(slOffset);
  }
}

void vmOpJump() { Jump_t(vmGet_t<SLONG>()); }

void vmOpEnd() { vm_bHalt = TRUE; }

}  // namespace DrovaneEngine
