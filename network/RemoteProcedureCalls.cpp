// Remote procedure calls over the current role: the entry decision, sending, and the checked
// running of received calls.
#include "network/RemoteProcedureCalls.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Core/Stream.h"
#include "network/Neighbours.h"
#include "network/NetworkInterface.h"
#include "network/NetworkMessages.h"
#include "world/entities/Entity.h"
#include "world/machine/RemoteCalls.h"
#include "world/machine/ScriptModule.h"
#include "startup/VMABI.h"
#include "world/machine/VirtualMachine.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

namespace {

// Why a received call was refused; each kind is reported once per peer.
enum ERefusal : INDEX { RF_BAD_SCRIPT_FLAG, RF_NO_FUNCTION, RF_NOT_REMOTE, RF_WRONG_DIRECTION, RF_COUNT };
constexpr INDEX MAX_PEERS = 18;  // -1 (the server) and client indexes 0 to 16
BOOL _abReported[RF_COUNT][MAX_PEERS] = {};
// Registered as a reset hook, this lets each kind of refusal be reported again after a reset.
void ResetReports() { memset(_abReported, 0, sizeof(_abReported)); }
CResetHook _rhReports(&ResetReports);

void Refuse(ERefusal eKind, INDEX iPeer, const CString& strWhat) {
  // Peer -1 uses slot 0 and client 16 uses slot 17. Any other number, such as 40 or -2, shares
  // slot 17, so an odd peer number cannot index outside the table.
  const INDEX iSlot = iPeer >= -1 && iPeer < MAX_PEERS - 1 ? iPeer + 1 : MAX_PEERS - 1;
  if (_abReported[eKind][iSlot]) return;
  _abReported[eKind][iSlot] = TRUE;
  conWarningF("%1 (from peer %2)\n", strWhat, iPeer);
}

CDataType_Function* FunctionType(CDataInstance* pdi) {
  CDataType* pdt = pdi != nullptr ? pdi->GetType() : nullptr;
  // A null result also covers data that is not a function, so callers use this both as the cast
  // and as the check.
  return pdt != nullptr && pdt->GetKind() == DTT_FUNCTION ? static_cast<CDataType_Function*>(pdt) : nullptr;
}

const char* FunctionName(CDataInstance* pdi) { return pdi != nullptr ? pdi->GetNameText() : "<unknown>"; }

CDataType_Struct* ClassOf(CObject* pobj) {
  CDataType* pdt = pobj != nullptr ? pobj->mdGetDataType() : nullptr;
  return pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

SLONG ResultSize(const CDataType_Function* pdtf) {
  // Typedefs are resolved first, so an alias of void also counts as no result and takes no stack
  // space.
  CDataType* pdt = mdFollowTypedefs(pdtf->GetResult());
  return pdt == nullptr || pdt->GetKind() == DTT_VOID ? 0 : pdt->GetSize();
}

// The object of the function being entered: below the return address the call pushed.
CObject* EnteredObject() {
  // The bounds keep the read inside the stack: the pointer must leave room for what the call
  // pushed and may at most equal the stack size. The copy through memcpy avoids relying on the
  // alignment of the stack bytes.
  if (vm_slStackPointer < VM_CALL_PUSH_SIZE || vm_slStackPointer > VM_STACK_SIZE) return nullptr;
  void* p;
  memcpy(&p, vm_aubStackRAM.sa_Array + vm_slStackPointer - VM_CALL_PUSH_SIZE, sizeof(p));
  return static_cast<CObject*>(p);
}

CEntity* AsEntity(CObject* pobj) {
  CDataType* pdt = pobj != nullptr ? pobj->mdGetDataType() : nullptr;
  // The cast is made only after the runtime type is known to derive from CEntity, since the stack
  // supplies just a bare object pointer.
  return pdt != nullptr && mdIsDerivedFrom(pdt, CEntity::md_pdtDataType) ? static_cast<CEntity*>(pobj)
                                                                         : nullptr;
}

// The machine's registers around a received call, restored on every way out with the stop flag
// cleared; and the one-shot permission, cleared with them.
struct CSavedRegisters : CVMSavedRegisters {
  ~CSavedRegisters() { vm_bHalt = FALSE; }
};
struct CClearPermission {
  ~CClearPermission() {
    if (vm_pvmInterpreter != nullptr) vm_pvmInterpreter->vm_bRPCAllowed = FALSE;
  }
};

// The string tables and handle maps of the current role, for the argument stream.
SLONG OutgoingStringIndex(const char* str) {
  // Without a network interface there is no string table, and -1 stands for no index.
  return netGetCurrent() != nullptr ? SLONG(netGetOutgoingStringIndex(CString(str))) : -1;
}
BOOL IncomingString(SLONG slIndex, CString& str) {
  // For an unknown index the caller's string is left untouched, so only the return value tells
  // whether it was filled.
  if (netGetCurrent() == nullptr || !netDoesIncommingStringExist(slIndex)) return FALSE;
  str = netGetIncommingString(slIndex);
  return TRUE;
}
HANDLE RemapEntityHandle(HANDLE h) { return netClientRemapEntityHandle(h); }
HANDLE ReverseMapEntityHandle(HANDLE h) { return netClientReverseMapEntityHandle(h); }

ULONG (*_pfnFlagsLookup)(BOOL, Handle<CEntity>, SLONG) = nullptr;
void ResetFlagsLookup() { _pfnFlagsLookup = nullptr; }
CResetHook _rhFlagsLookup(&ResetFlagsLookup);

CDataInstance* TargetFunction(BOOL bScript, Handle<CEntity> hTarget, SLONG slFunctionIndex) {
  CEntity* pen = hTarget.Get();
  // BOOL can hold more than two values and the flag may come from a message, so anything but 0 and
  // 1 is turned away before it selects a table.
  if (pen == nullptr || (bScript != 0 && bScript != 1)) return nullptr;
  return netGetRPCInstance_t(bScript, ClassOf(pen), slFunctionIndex);
}

}  // namespace

ULONG netGetRPCFunctionFlags(BOOL bScript, Handle<CEntity> hTarget, SLONG slFunctionIndex) {
  // An installed lookup replaces the whole default path, including the check of the target.
  // Setting it to null brings the default back.
  if (_pfnFlagsLookup != nullptr) return _pfnFlagsLookup(bScript, hTarget, slFunctionIndex);
  CDataInstance* pdi = TargetFunction(bScript, hTarget, slFunctionIndex);
  // An instance that resolves has a function type, as netGetRPCInstance_t returns nothing else, so
  // the type is used unchecked. A target or index that does not resolve gives flags of 0.
  return pdi != nullptr ? FunctionType(pdi)->GetFlags() : 0;
}

void netSetRPCFunctionFlagsLookup(ULONG (*pfnLookup)(BOOL, Handle<CEntity>, SLONG)) {
  _pfnFlagsLookup = pfnLookup;
}

CString netGetRPCFunctionName(BOOL bScript, Handle<CEntity> hTarget, SLONG slFunctionIndex) {
  CDataInstance* pdi = TargetFunction(bScript, hTarget, slFunctionIndex);
  return CString(pdi != nullptr ? pdi->GetNameText() : "Unknown");
}

void netInstallRemoteCalls() {
  // The virtual machine reaches the current network role through these pointers, and the last one
  // brings its remote function entries to netProcessRPC_t.
  vm_rnNetwork.rn_pfnIsRemote = &netIsRemote;
  vm_rnNetwork.rn_pfnIsHost = &netIsHost;
  vm_rnNetwork.rn_pfnGetOutgoingStringIndex = &OutgoingStringIndex;
  vm_rnNetwork.rn_pfnGetIncomingString = &IncomingString;
  vm_rnNetwork.rn_pfnRemapEntityHandle = &RemapEntityHandle;
  vm_rnNetwork.rn_pfnReverseMapEntityHandle = &ReverseMapEntityHandle;
  vm_vmsServices.vms_pfnProcessRPC_t = &netProcessRPC_t;
}

CDataInstance* netGetRPCInstance_t(BOOL bScript, CDataType_Struct* pdtsClass, SLONG slIndex) {
  if (pdtsClass == nullptr || slIndex < 0) return nullptr;
  // The flag chooses between two numberings: script calls index the class's virtual function table
  // directly, while the others count through the functions of the whole base chain.
  if (bScript) {
    if (slIndex >= pdtsClass->dts_cdiVirtualFunctions.Count()) return nullptr;
    CDataInstance* pdi = pdtsClass->dts_cdiVirtualFunctions[slIndex];
    return FunctionType(pdi) != nullptr ? pdi : nullptr;
  }
  // The chain from the root base down to the class.
  CDataType_Struct* apdts[MD_MAX_TYPE_CHAIN];
  INDEX ct = 0;
  // The walk goes from the class up to its root, so the loop below runs backwards to count from
  // the root. Functions added to a derived class therefore leave the base functions' numbers
  // unchanged.
  for (CDataType_Struct* pdts = pdtsClass; pdts != nullptr && ct < MD_MAX_TYPE_CHAIN;
       pdts = pdts->GetBaseStruct()) {
    apdts[ct++] = pdts;
  }
  SLONG slLeft = slIndex;
  for (INDEX i = ct - 1; i >= 0; i--) {
    CDataType_Struct* pdts = apdts[i];
    // Each class uses up its share of the index: with 3 functions in the root and 4 in the class
    // below it, index 5 leaves 2 after the root and picks the third function of the lower class.
    if (slLeft >= pdts->dts_cdtFunctions.Count()) {
      slLeft -= pdts->dts_cdtFunctions.Count();
      continue;
    }
    CDataType* pdtf = pdts->dts_cdtFunctions[slLeft];
    if (pdtf == nullptr) return nullptr;
    CDataType* pdtOwner =
        pdtf->GetKind() == DTT_FUNCTION ? static_cast<CDataType_Function*>(pdtf)->GetOwner() : nullptr;
    const char* strOwner = pdtOwner != nullptr ? pdtOwner->GetNameText() : pdts->GetNameText();
    const char* strFunction = pdtf->GetNameText();
    // A qualified name keeps only the part after its last colon, so "Base::Fire" becomes "Fire"
    // before the owner's name is put in front again.
    const char* strColons = strrchr(strFunction, ':');
    CDataInstance* pdi = mdFindDataByName(
        strPrintF("%1::%2", strOwner, strColons != nullptr ? strColons + 1 : strFunction).c_str());
    return FunctionType(pdi) != nullptr ? pdi : nullptr;
  }
  return nullptr;
}

BOOL netProcessRPC_t(BOOL bScript, SLONG slIndex) {
  CVirtualMachine* pvm = vmGetVirtualMachine();
  const BOOL bPermission = pvm->vm_bRPCAllowed;
  // The permission is read and cleared at once, before any return, so it covers this one entry and
  // not the calls the function body makes in turn.
  pvm->vm_bRPCAllowed = FALSE;
  CObject* pobj = EnteredObject();
  CDataInstance* pdi = pobj != nullptr ? netGetRPCInstance_t(bScript, ClassOf(pobj), slIndex) : nullptr;
  if (pdi == nullptr) {
    corLogGuardBreach();
    // FALSE tells the machine not to run the body here.
    return FALSE;
  }
  const CRPCDecision rd = vmDecideRPC(FunctionType(pdi)->GetFlags(), netIsRemote(), netIsHost(), bPermission);
  // Sending and running here are separate answers, so one call may do both, either or neither. The
  // arguments are still on the stack at this point, where netSendRPC_t reads them.
  if (rd.rd_bSend) netSendRPC_t(bScript, slIndex);
  return rd.rd_bRunHere;
}

void netSendRPC_t(BOOL bScript, SLONG slIndex) {
  // During demo playback calls are not sent, and this is not treated as an error.
  if (netIsDemoPlayback()) return;
  CEntity* pen = AsEntity(EnteredObject());
  CDataInstance* pdi = pen != nullptr ? netGetRPCInstance_t(bScript, ClassOf(pen), slIndex) : nullptr;
  if (pen == nullptr || pen->GetNetBehavior() == NEB_NONE || pdi == nullptr) {
    corLogGuardBreach();
    return;
  }
  CDataType_Function* pdtf = FunctionType(pdi);
  Handle<CEntity> hTarget(pen);
  if (netIsClient()) {
    // A client has its own entity handles, so the target is translated into the server's. A result
    // of 0 means the server has no such entity and the call cannot be addressed.
    const HANDLE hServer = ReverseMapEntityHandle(hTarget.GetHandle());
    if (hServer == 0) ThrowF_t("RPC call on client only entity.\n");
    hTarget = Handle<CEntity>(hServer);
  }
  // The result and the arguments lie below what the call pushed. If the stack pointer were 100,
  // the push size 12 and this area 20, the arguments would be read from 68.
  const SLONG slArea = vmGetArgumentsSize(pdtf) + ResultSize(pdtf);
  const SLONG slStart = vm_slStackPointer - VM_CALL_PUSH_SIZE - slArea;
  if (slStart < 0) {
    corLogGuardBreach();
    return;
  }
  CStream strm;
  strm.OpenMemory();
  vmComposeArgumentStream_t(pdtf, strm, vm_aubStackRAM.sa_Array + slStart);
  // Composing leaves the stream at its end, so it is rewound before the message reads it.
  strm.SeekBeg_t(0);
  if ((pdtf->GetFlags() & DTF_RELIABLE) != 0) {
    CNMReliableRPC nm;
    nm.SetData(bScript, hTarget, slIndex, strm);
    netSendMessage(nm);
  } else {
    CNMUnreliableRPC nm;
    nm.SetData(bScript, hTarget, slIndex, strm);
    netSendMessage(nm);
  }
}

BOOL netExecuteRPC_t(BOOL bScript, Handle<CEntity> hEntity, SLONG slIndex, SLONG slSize,
                     const UBYTE* pubBuffer, INDEX iPeer) {
  vmGetVirtualMachine();
  // Declared ahead of the checks, so the permission is cleared on refusals and exceptions as well
  // as after a run.
  const CClearPermission cp;
  if (bScript != 0 && bScript != 1) {
    Refuse(RF_BAD_SCRIPT_FLAG, iPeer,
           strPrintF("RPC call with an invalid script flag %1 refused.", SLONG(bScript)));
    return FALSE;
  }
  // The checks go from the target to the function, its flags and the direction, each relying on
  // the one before. Nothing touches the machine's stack until all have passed.
  CEntity* pen = hEntity.Get();
  if (pen == nullptr) return FALSE;  // the target is gone or never existed here
  CDataInstance* pdi = netGetRPCInstance_t(bScript, ClassOf(pen), slIndex);
  if (pdi == nullptr) {
    Refuse(RF_NO_FUNCTION, iPeer,
           strPrintF("RPC call of unknown function %1 of %2 refused.", slIndex,
                     pen->mdGetDataType()->GetNameText()));
    return FALSE;
  }
  CDataType_Function* pdtf = FunctionType(pdi);
  const ULONG ulFlags = pdtf->GetFlags();
  if ((ulFlags & DTF_RPC) == 0) {
    Refuse(RF_NOT_REMOTE, iPeer,
           strPrintF("RPC call attempted on a non-RPC function %1.", strArg(FunctionName(pdi), "q")));
    return FALSE;
  }
  // A host runs what its clients may invoke; a remote peer only what the server invokes.
  const BOOL bServerFunction = (ulFlags & DTF_SERVER) != 0;
  // A host refuses functions with the server flag, and a remote peer refuses those without it. A
  // peer that is neither refuses both.
  if (netIsHost() ? bServerFunction : !(netIsRemote() && bServerFunction)) {
    Refuse(RF_WRONG_DIRECTION, iPeer,
           strPrintF("RPC call of %1 refused: it does not run in this direction.",
                     strArg(FunctionName(pdi), "q")));
    return FALSE;
  }
  BOOL bRan = FALSE;
  {
    // The inner block ends before the return, so the registers are already restored when the
    // caller gets the result.
    const CSavedRegisters sr;
    const SLONG slOffset = vmExtractArgumentBuffer_t(pdtf, slSize, pubBuffer);
    try {
      // A value of 0 or more is the function's address in its script module; a negative one means
      // a native function reached through its adapter.
      if (pdi->di_slValue >= 0) {
        CScriptModule* psm = dynamic_cast<CScriptModule*>(pdi->di_pmodOwner);
        if (psm == nullptr) ThrowF_t("Function %1 has no script module.", strArg(FunctionName(pdi), "q"));
        vmPushValue_t<void*>(static_cast<void*>(pen));
        // The object pointer and this zero stand in for what a normal call pushes, so the function
        // finds its object where EnteredObject looks for it.
        vmPushValue_t<SLONG>(0);
        cdc_pmodCurrentModule = psm;
        cdc_slCurrentAddress = pdi->di_slValue;
        vm_pvmInterpreter->Execute_t();
        // Only a regular halt counts as having run; if the machine stops for another reason, the
        // result stays FALSE.
        bRan = vm_iStopReason == VSR_HALTED;
      } else {
        if (pdi->di_pAddress == nullptr)
          ThrowF_t("Function %1 has no adapter.", strArg(FunctionName(pdi), "q"));
        vmPushValue_t<void*>(static_cast<void*>(pen));
        // The adapter takes no parameters of its own, because the arguments and the object are
        // already on the machine's stack.
        reinterpret_cast<void (*)()>(pdi->di_pAddress)();
        bRan = TRUE;
      }
    } catch (...) {
      // The caller's module is put back before the arguments are released, in the same order as on
      // the normal path, and the exception then goes on to the caller.
      cdc_pmodCurrentModule = sr.sr_pmod;
      vmReleaseArgumentBuffer(pdtf, slOffset);
      throw;
    }
    cdc_pmodCurrentModule = sr.sr_pmod;
    vmReleaseArgumentBuffer(pdtf, slOffset);
  }
  return bRan;
}

void netCollectStringsFromArgumentBuffer_t(BOOL bScript, Handle<CEntity> hEntity, SLONG slIndex, SLONG slSize,
                                           const UBYTE* pubBuffer, CStaticStackArray<SLONG>& aslMissing) {
  CEntity* pen = hEntity.Get();
  // Calls that netExecuteRPC_t would refuse for their flag, target or index return here without a
  // report and leave the list as it was.
  if (pen == nullptr || (bScript != 0 && bScript != 1)) return;
  CDataInstance* pdi = netGetRPCInstance_t(bScript, ClassOf(pen), slIndex);
  if (pdi == nullptr) return;
  // Nothing is run: the buffer is only searched for string indexes not yet known here, so a caller
  // can learn what is missing before it executes the call.
  vmCollectMissingStrings_t(FunctionType(pdi), slSize, pubBuffer, aslMissing);
}

}  // namespace DrovaneEngine
