// The machine object, its registers and value stack, the execution loop, the opcode table,
// entry from native code and the section checks of the operand decoder.
#include "world/machine/VirtualMachine.h"

#include <pthread.h>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "world/WorldDeclarationUnits.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

CVirtualMachine* vm_pvmInterpreter = nullptr;
CStaticStackArray<UBYTE> vm_aubStackRAM;
SLONG vm_slBasePointer = 0;
BOOL vm_bHalt = FALSE;
BOOL vm_bYield = FALSE;
BOOL vm_bFatal = FALSE;
BOOL vm_bInSuperClassCall = FALSE;
SLONG vm_slExternStack = 0;
SQUAD vm_ctCheckpointHits = 0;
INDEX vm_iStopReason = VSR_NONE;
BOOL vm_bAllowNatives = TRUE;
BOOL dbg_bDumpStackOnError = TRUE;
CVMServices vm_vmsServices;

alignas(16) UBYTE _vm_aubReadScratch[VM_SCRATCH_CELL_SIZE];
alignas(16) UBYTE _vm_aubWriteScratch[VM_SCRATCH_CELL_SIZE];
CProfileNode* _vm_ppnExecute = nullptr;
BOOL _vm_bTimedRun = FALSE;
BOOL _vm_bPrintOff = FALSE;
std::atomic<INDEX> _vm_iStopRequest{0};

CVirtualMachine::COpcodeEntry CVirtualMachine::vm_aoeOpcodes[VM_OPCODE_COUNT];

namespace {

INDEX _ctRunDepth = 0;        // active runs of Execute_t
BOOL _bStopReported = FALSE;  // the pending stop request was printed by the run it stopped
// Set while the exception of a stop request that was printed already is on its way to
// Execute_t: the runs around the one that reported it stop without a message of their own.
BOOL _bQuietStop = FALSE;

// Tests start from a machine at rest; the machine object, its stack and table stay.
void ResetVirtualMachine() {
  _ctRunDepth = 0;
  _bStopReported = FALSE;
  _bQuietStop = FALSE;
  _vm_iStopRequest.store(0);
  vm_slStackPointer = 0;
  vm_slBasePointer = 0;
  vm_bHalt = FALSE;
  vm_bYield = FALSE;
  vm_bFatal = FALSE;
  vm_bInSuperClassCall = FALSE;
  vm_slExternStack = 0;
  vm_ctCheckpointHits = 0;
  vm_iStopReason = VSR_NONE;
  vm_bAllowNatives = TRUE;
  dbg_bDumpStackOnError = TRUE;
  vm_vmsServices = CVMServices();
  _vm_bPrintOff = FALSE;
  _vm_bTimedRun = FALSE;
  memset(_vm_aubReadScratch, 0, sizeof(_vm_aubReadScratch));
  memset(_vm_aubWriteScratch, 0, sizeof(_vm_aubWriteScratch));
  if (vm_pvmInterpreter != nullptr) {
    vm_pvmInterpreter->vm_bRPCAllowed = FALSE;
  }
}
CResetHook _rhVirtualMachine(&ResetVirtualMachine);

// The report dumper: the script stack goes to the log and into the crash report.
void DumpScriptStackToReport(ReportPrintFunction pfnPrint) {
  const CString strDump = dbgGetScriptStackDump();
  conLogF("%1\n", strDump);
  const CString strReport = strPrintF("\nScript stack begin:\n%s\nScript stack end.\n", strDump);
  pfnPrint(strReport.c_str());
}

// The opcode table of VM_OPCODE_LIST, for the name and operand queries.
struct COpcodeInfo {
  const char* oi_strName;
  const char* oi_strOperands;
};
constexpr COpcodeInfo MakeInfo(INDEX i) {
  COpcodeInfo oi{nullptr, nullptr};
#define VM_INFO_CASE(num, name, operands, handler) \
  if (i == num) {                                  \
    oi = COpcodeInfo{#name, operands};             \
  }
  VM_OPCODE_LIST(VM_INFO_CASE)
#undef VM_INFO_CASE
  return oi;
}
struct COpcodeInfoTable {
  COpcodeInfo oit_aoi[VM_OPCODE_COUNT];
  constexpr COpcodeInfoTable() : oit_aoi() {
    for (INDEX i = 0; i < VM_OPCODE_COUNT; i++) {
      oit_aoi[i] = MakeInfo(i);
    }
  }
};
constexpr COpcodeInfoTable _oitOpcodes;

}  // namespace

const char* vmGetOpcodeName(INDEX iOpcode) {
  return iOpcode >= 0 && iOpcode < VM_OPCODE_COUNT ? _oitOpcodes.oit_aoi[iOpcode].oi_strName : nullptr;
}

const char* vmGetOpcodeOperands(INDEX iOpcode) {
  return iOpcode >= 0 && iOpcode < VM_OPCODE_COUNT ? _oitOpcodes.oit_aoi[iOpcode].oi_strOperands : nullptr;
}

INDEX vmFindOpcode(const char* strName) {
  if (strName == nullptr) {
    return -1;
  }
  for (INDEX i = 0; i < VM_OPCODE_COUNT; i++) {
    const char* str = _oitOpcodes.oit_aoi[i].oi_strName;
    if (str != nullptr && strcmp(str, strName) == 0) {
      return i;
    }
  }
  return -1;
}

INDEX vmGetOpcodeOperandsCount(INDEX iOpcode) {
  const char* str = vmGetOpcodeOperands(iOpcode);
  if (str == nullptr) {
    return -1;
  }
  INDEX ct = 0;
  for (; *str != 0; str++) {
    if (*str == ':') {
      ct++;
    }
  }
  return ct;
}

// ---- The machine ----

CVirtualMachine::CVirtualMachine() { FillOpcodeTable(); }

void CVirtualMachine::FillOpcodeTable() {
  for (INDEX i = 0; i < VM_OPCODE_COUNT; i++) {
    vm_aoeOpcodes[i] = COpcodeEntry();
  }
#define VM_FILL_ENTRY(num, name, operands, handler) \
  vm_aoeOpcodes[num].oe_slOpcode = num;             \
  vm_aoeOpcodes[num].oe_pfnHandler = &handler;      \
  vm_aoeOpcodes[num].oe_strName = #name;
  VM_OPCODE_LIST(VM_FILL_ENTRY)
#undef VM_FILL_ENTRY
}

CVirtualMachine* vmGetVirtualMachine() {
  if (vm_pvmInterpreter == nullptr) {
    _vm_ppnExecute = prf_pnGlobal.GetSubNode("VM Execute");
    vm_pvmInterpreter = new CVirtualMachine;
    vmInitStack();
    rptAddReportDumper(&DumpScriptStackToReport);
  }
  return vm_pvmInterpreter;
}

void vmInitStack() {
  cdc_slCurrentAddress = 0;
  cdc_slModeWordPosition = 0;
  if (_vm_pubStack == nullptr) {
    vm_aubStackRAM.SetAllocationStep(VM_STACK_SIZE);
    vm_aubStackRAM.Push(VM_STACK_SIZE);
    _vm_pubStack = vm_aubStackRAM.sa_Array;
    vm_slStackPointer = 0;
    vm_slBasePointer = 0;
  }
}

// Runs one instruction: the opcode must have a handler.
void vmExecuteInstruction_t() {
  const UWORD uwOpcode = cdcReadOpcode_t();
  void (*pfnHandler)() =
      uwOpcode < VM_OPCODE_COUNT ? CVirtualMachine::vm_aoeOpcodes[uwOpcode].oe_pfnHandler : nullptr;
  if (pfnHandler == nullptr) {
    vmScriptError_t(strPrintF("opcode %1 has no handler", INDEX(uwOpcode)).c_str());
  }
  pfnHandler();
}

namespace {

// The lowest native stack address at which a run may start. Runs nest through native code (a
// constructor that makes an object of its own class, a console function that runs commands),
// and each level takes native stack: below this address another level and the report of its
// error might not fit.
uintptr_t NativeStackLimit() {
  thread_local uintptr_t t_upLimit = 0;
  if (t_upLimit == 0) {
    t_upLimit = 1;  // no limit known: never refused
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* pLow = nullptr;
      size_t ctSize = 0;
      if (pthread_attr_getstack(&attr, &pLow, &ctSize) == 0 && pLow != nullptr) {
        size_t ctReserve = ctSize / 4;
        ctReserve = ctReserve < (size_t(64) << 10) ? (size_t(64) << 10) : ctReserve;
        ctReserve = ctReserve > (size_t(2) << 20) ? (size_t(2) << 20) : ctReserve;
        t_upLimit = reinterpret_cast<uintptr_t>(pLow) + ctReserve;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return t_upLimit;
}

// Counts the active runs. When the outermost ends, nothing can hold the address of a retired
// object any more: the retired blocks are freed, and a runaway's stop request is done.
class CRunDepth {
 public:
  CRunDepth() { _ctRunDepth++; }
  ~CRunDepth() {
    if (--_ctRunDepth == 0) {
      // A one-run interrupt ends here too.
      if ((_vm_iStopRequest.load() & VSQ_INTERRUPT_ONCE) != 0) {
        _vm_iStopRequest.fetch_and(~INDEX(VSQ_INTERRUPT | VSQ_INTERRUPT_ONCE));
      }
      _vm_iStopRequest.fetch_and(~INDEX(VSQ_RUNAWAY));
      _bStopReported = FALSE;
      _bQuietStop = FALSE;
      vmReleaseRetiredBlocks();
      vmReleaseRetiredTranslations();
    }
  }
  CRunDepth(const CRunDepth&) = delete;
  CRunDepth& operator=(const CRunDepth&) = delete;
};

// Raises the script error that stops the run for a stop request.
[[noreturn]] void ThrowStop_t(const char* strText) {
  // Outside any run (a single step) the caller gets the error like any other.
  if (_ctRunDepth > 0) {
    _bQuietStop = _bStopReported;
    _bStopReported = TRUE;
  }
  vmScriptError_t(strText);
}

// A runaway (a stack overflow, runs nested too deeply) stops the runs around it as well.
[[noreturn]] void Runaway_t(const char* strText) {
  if (_ctRunDepth > 0) {
    _vm_iStopRequest.fetch_or(VSQ_RUNAWAY);
  }
  ThrowStop_t(strText);
}

// Prints the error that stopped a run, unless it is the stop of a run around the one that
// reported it.
void ReportRunError(const CException& e) {
  if (!_bQuietStop) {
    conErrorF("%1\n", e.GetDescription());
    dbgDumpScriptStack();
  }
  _bQuietStop = FALSE;
}

}  // namespace

void vmStopRequested_t() {
  if ((_vm_iStopRequest.load(std::memory_order_relaxed) & VSQ_INTERRUPT) != 0) {
    ThrowStop_t("interrupted");
  }
  ThrowStop_t("stopped with the call that ran away");
}

void vmStackOverflow_t() { Runaway_t("stack overflow"); }

void vmStopAfterNestedError_t() {
  if (_ctRunDepth > 0) {
    _bQuietStop = TRUE;
  }
  vmScriptError_t("the called function stopped with an error");
}

void vmPushFailed_t(SLONG ct) {
  if (ct < 0 || vm_slStackPointer < 0) {
    vmScriptError_t("push past the end of the value stack");
  }
  vmStackOverflow_t();
}

void vmRequestInterrupt() { _vm_iStopRequest.fetch_or(VSQ_INTERRUPT); }

void vmClearInterrupt() { _vm_iStopRequest.fetch_and(~INDEX(VSQ_INTERRUPT | VSQ_INTERRUPT_ONCE)); }

void vmInterruptRunningScript() {
  if (_ctRunDepth > 0) _vm_iStopRequest.fetch_or(VSQ_INTERRUPT | VSQ_INTERRUPT_ONCE);
}

BOOL vmIsInterruptRequested() { return (_vm_iStopRequest.load() & VSQ_INTERRUPT) != 0; }

INDEX vmGetRunDepth() { return _ctRunDepth; }

void CVirtualMachine::Execute_t() {
  if (vm_bFatal) {
    vm_iStopReason = VSR_FATAL;
    return;
  }
  CProfileNode* ppn = _vm_ppnExecute;
  // The run's stamps pair whatever the profiler setting does meanwhile; a nested run leaves the
  // flag of the run around it as it found it.
  struct CTimedRun {
    BOOL tr_bOuter = _vm_bTimedRun;
    const BOOL tr_bTimed = prf_bShowProfiler;
    CTimedRun() { _vm_bTimedRun = tr_bTimed; }
    ~CTimedRun() { _vm_bTimedRun = tr_bOuter; }
  } tr;
  if (tr.tr_bTimed) ppn->pn_sqTime -= timGetTicks();
  ppn->pn_ctCalls++;
  vm_bYield = FALSE;
  vm_bHalt = FALSE;
  INDEX iStop = VSR_ENDED;
  // Instructions started in this run. They are added to the profile counter once, when the
  // run stops: a float add through memory for every instruction would cost more than many
  // simple instructions do.
  SQUAD ctInstructions = 0;
  {
    CRunDepth rd;
    try {
      if (_vm_pubStack == nullptr) {
        vmScriptError_t("the value stack does not exist");
      }
      if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < NativeStackLimit()) {
        Runaway_t("calls nested too deeply");
      }
      iStop = vmRunTranslated_t(ctInstructions);
    } catch (const CException& e) {
      ReportRunError(e);
      iStop = VSR_ERROR;
    }
  }
  ppn->pn_fCounter += FLOAT(ctInstructions);
  vm_iStopReason = iStop;
  if (tr.tr_bTimed) ppn->pn_sqTime += timGetTicks();
}

void CVirtualMachine::ExecuteSingleStep_t() {
  if (_vm_ppnExecute != nullptr) {
    _vm_ppnExecute->pn_fCounter += 1.0f;
  }
  vmExecuteInstruction_t();
}

// ---- Errors and section checks ----

void vmScriptError_t(const char* strText) {
  // The instruction starts 2 bytes before its mode word.
  const SLONG slInstruction = cdc_slModeWordPosition >= 2 ? cdc_slModeWordPosition - 2 : cdc_slCurrentAddress;
  ThrowF_t("Script error at %1: %2.", strArg(ULONG(slInstruction), "#08X"), strText);
}

void vmReportInvalidAccess(BOOL bWrite) {
  if (bWrite) {
    conErrorF("Write access on an invalid pointer detected.\n");
  } else {
    conErrorF("Read access on an invalid pointer detected.\n");
  }
  if (dbg_bDumpStackOnError) {
    dbgDumpScriptStack();
  }
}

namespace {

// The sections of memory the machine owns and checks accesses against.
enum VMSection : INDEX { VMS_NONE, VMS_STACK, VMS_SCRATCH, VMS_CONSTANTS, VMS_STRINGS, VMS_IDENTS };
const char* const _astrSectionNames[] = {"",
                                         "the value stack",
                                         "the scratch cells",
                                         "the constant pool",
                                         "the string table",
                                         "the identifier table"};

struct CSectionSpan {
  INDEX ss_iSection = VMS_NONE;
  const UBYTE* ss_pBegin = nullptr;
  SQUAD ss_ctUsed = 0;  // bytes that may be accessed
};

// TRUE when p lies in [pBegin, pBegin + max(ctUsed, ctAllocated)).
inline BOOL InSpan(const void* p, const void* pBegin, SQUAD ctUsed, SQUAD ctAllocated) {
  if (pBegin == nullptr) {
    return FALSE;
  }
  const uintptr_t up = reinterpret_cast<uintptr_t>(p);
  const uintptr_t upBegin = reinterpret_cast<uintptr_t>(pBegin);
  const SQUAD ctSpan = ctAllocated > ctUsed ? ctAllocated : ctUsed;
  return up >= upBegin && up - upBegin < uintptr_t(ctSpan);
}

// The machine's section that p lies in; VMS_NONE for memory outside them. The sections are
// tried in a fixed order and the first that holds p is taken.
CSectionSpan FindSection(const void* p) {
  auto Found = [](INDEX iSection, const void* pBegin, SQUAD ctUsed) {
    CSectionSpan ss;
    ss.ss_iSection = iSection;
    ss.ss_pBegin = static_cast<const UBYTE*>(pBegin);
    ss.ss_ctUsed = ctUsed;
    return ss;
  };
  if (InSpan(p, _vm_pubStack, VM_STACK_SIZE, VM_STACK_SIZE)) {
    return Found(VMS_STACK, _vm_pubStack, VM_STACK_SIZE);
  }
  if (InSpan(p, _vm_aubReadScratch, VM_SCRATCH_CELL_SIZE, VM_SCRATCH_CELL_SIZE)) {
    return Found(VMS_SCRATCH, _vm_aubReadScratch, VM_SCRATCH_CELL_SIZE);
  }
  if (InSpan(p, _vm_aubWriteScratch, VM_SCRATCH_CELL_SIZE, VM_SCRATCH_CELL_SIZE)) {
    return Found(VMS_SCRATCH, _vm_aubWriteScratch, VM_SCRATCH_CELL_SIZE);
  }
  const CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode != nullptr) {
    const CStaticStackArray<UBYTE>& aub = pcode->scm_aubConstants;
    if (InSpan(p, aub.sa_Array, aub.sa_UsedCount, aub.sa_ctAllocated)) {
      return Found(VMS_CONSTANTS, aub.sa_Array, aub.sa_UsedCount);
    }
    const CStaticStackArray<CString>& astr = pcode->scm_astrStrings;
    const SQUAD ctStrings = SQUAD(astr.sa_UsedCount) * VM_STRING_SLOT;
    if (InSpan(p, astr.sa_Array, ctStrings, SQUAD(astr.sa_ctAllocated) * VM_STRING_SLOT)) {
      return Found(VMS_STRINGS, astr.sa_Array, ctStrings);
    }
    const CStaticStackArray<IDENT>& aid = pcode->scm_aidIdentifiers;
    const SQUAD ctIdents = SQUAD(aid.sa_UsedCount) * VM_IDENT_SLOT;
    if (InSpan(p, aid.sa_Array, ctIdents, SQUAD(aid.sa_ctAllocated) * VM_IDENT_SLOT)) {
      return Found(VMS_IDENTS, aid.sa_Array, ctIdents);
    }
  }
  return CSectionSpan();
}

// Code read from a file was verified with its constants (jump offsets, counts, indices) as they
// are: it never writes them.
BOOL WritesVerifiedConstants(INDEX iSection, BOOL bWrite) {
  return bWrite && iSection == VMS_CONSTANTS && cdc_pmodCurrentModule->scm_bCheckThisMembers;
}

[[noreturn]] void BlockError_t(INDEX iSection) {
  vmScriptError_t(strPrintF("an access leaves %1", _astrSectionNames[iSection]).c_str());
}

}  // namespace

void vmCheckBlock_t(const void* p, SQUAD ct, INDEX iKind, BOOL bWrite) {
  if (ct < 0) {
    vmScriptError_t("a negative byte count");
  }
  const CSectionSpan ss = FindSection(p);
  if (ss.ss_iSection == VMS_NONE) {
    // Memory outside the machine: the code's own pointers are taken as they are, unless they
    // lead into an object that was deleted while script code ran.
    if (_vm_ctDeletedBlocks != 0) {
      vmCheckDeletedBlocks_t(p, ct, bWrite);
    }
    return;
  }
  const SQUAD sqStart = SQUAD(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(ss.ss_pBegin));
  const BOOL bObject = iKind == VAK_STRING || iKind == VAK_SMARTPTR;
  BOOL bBad = sqStart + ct > ss.ss_ctUsed;
  switch (ss.ss_iSection) {
    case VMS_SCRATCH:  // the scratch cells never hold objects: nothing would destroy them
    case VMS_CONSTANTS:
    case VMS_IDENTS:
      bBad = bBad || bObject || WritesVerifiedConstants(ss.ss_iSection, bWrite);
      break;
    case VMS_STRINGS:
      // Strings there are assigned as strings; plain bytes written over them would corrupt them.
      bBad = bBad || iKind == VAK_SMARTPTR || (iKind == VAK_VALUE && bWrite) ||
             (iKind == VAK_STRING && sqStart % VM_STRING_SLOT != 0);
      break;
    default:
      break;
  }
  if (bBad) {
    BlockError_t(ss.ss_iSection);
  }
}

BOOL vmTryCheckBlock(const void* p, SQUAD ct, INDEX iKind, BOOL bWrite) {
  if (ct < 0) {
    return FALSE;
  }
  if (vmIsPlainSpan(p, static_cast<const UBYTE*>(p) + (ct > 0 ? ct : 1))) {
    return TRUE;
  }
  const CSectionSpan ss = FindSection(p);
  if (ss.ss_iSection == VMS_NONE) {
    return _vm_ctDeletedBlocks == 0;
  }
  const SQUAD sqStart = SQUAD(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(ss.ss_pBegin));
  const BOOL bObject = iKind == VAK_STRING || iKind == VAK_SMARTPTR;
  BOOL bBad = sqStart + ct > ss.ss_ctUsed;
  switch (ss.ss_iSection) {
    case VMS_SCRATCH:
    case VMS_CONSTANTS:
    case VMS_IDENTS:
      bBad = bBad || bObject || WritesVerifiedConstants(ss.ss_iSection, bWrite);
      break;
    case VMS_STRINGS:
      bBad = bBad || iKind == VAK_SMARTPTR || (iKind == VAK_VALUE && bWrite) ||
             (iKind == VAK_STRING && sqStart % VM_STRING_SLOT != 0);
      break;
    default:
      break;
  }
  return !bBad;
}

UBYTE* vmTryOffsetBlock(UBYTE* pBase, SQUAD sqOffset, SQUAD ct, INDEX iKind, BOOL bWrite) {
  UBYTE* p = reinterpret_cast<UBYTE*>(reinterpret_cast<uintptr_t>(pBase) + uintptr_t(sqOffset));
  if (ct >= 0) {
    // The object and the block both outside the machine's sections: the common case.
    const UBYTE* pEnd = p + (ct > 0 ? ct : 1);
    if (vmIsPlainSpan(p < pBase ? p : pBase, pEnd > pBase + 1 ? pEnd : pBase + 1)) {
      return p;
    }
  }
  const CSectionSpan ss = FindSection(pBase);
  if (ss.ss_iSection != VMS_NONE) {
    const SQUAD sqStart =
        SQUAD(reinterpret_cast<uintptr_t>(pBase) - reinterpret_cast<uintptr_t>(ss.ss_pBegin)) + sqOffset;
    if (sqStart < 0 || ct < 0 || sqStart + ct > ss.ss_ctUsed) {
      return nullptr;
    }
  }
  return vmTryCheckBlock(p, ct, iKind, bWrite) ? p : nullptr;
}

BOOL vmIsFunctionInstance(const CDataInstance* pdi) {
  const CDataType* pdt = pdi->di_tiType.Resolve();
  return pdt != nullptr && (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTLATENT);
}

UBYTE* vmOffsetBlock_t(UBYTE* pBase, SQUAD sqOffset, SQUAD ct, INDEX iKind, BOOL bWrite) {
  UBYTE* p = reinterpret_cast<UBYTE*>(reinterpret_cast<uintptr_t>(pBase) + uintptr_t(sqOffset));
  const CSectionSpan ss = FindSection(pBase);
  if (ss.ss_iSection != VMS_NONE) {
    // A block reached from an address in one of the machine's sections stays in that section.
    const SQUAD sqStart =
        SQUAD(reinterpret_cast<uintptr_t>(pBase) - reinterpret_cast<uintptr_t>(ss.ss_pBegin)) + sqOffset;
    if (sqStart < 0 || ct < 0 || sqStart + ct > ss.ss_ctUsed) {
      BlockError_t(ss.ss_iSection);
    }
  }
  vmCheckBlock_t(p, ct, iKind, bWrite);
  return p;
}

// The CString slots (vmGetStringSlot, vmAssignStringSlot, vmDestroyStringSlot) live with the
// native-call convention: startup/NativeCallFrame.cpp.

// ---- Entry from native code ----

CVMScriptCall::CVMScriptCall()
    : sc_slSavedStackPointer(vm_slStackPointer),
      sc_slSavedBasePointer(vm_slBasePointer),
      sc_slSavedAddress(cdc_slCurrentAddress),
      sc_pmodSaved(cdc_pmodCurrentModule) {
  vmGetVirtualMachine();
}

CVMScriptCall::~CVMScriptCall() {
  for (INDEX i = 0; i < sc_aslStrings.Count(); i++) {
    vmDestroyStringSlot(_vm_pubStack + sc_aslStrings[i]);
  }
  vm_slStackPointer = sc_slSavedStackPointer;
  vm_slBasePointer = sc_slSavedBasePointer;
  cdc_slCurrentAddress = sc_slSavedAddress;
  cdc_pmodCurrentModule = sc_pmodSaved;
  vm_bHalt = FALSE;
}

UBYTE* CVMScriptCall::PushBytes_t(SLONG ct) {
  UBYTE* p = vmPush_t(ct);
  memset(p, 0, size_t(ct));
  return p;
}

void CVMScriptCall::PushString(const char* str) {
  UBYTE* p = PushBytes_t(VM_STRING_SLOT);
  sc_aslStrings.Push() = SLONG(p - _vm_pubStack);
  vmAssignStringSlot(p, str);
}

void CVMScriptCall::ReserveResult(SLONG slSize) { sc_slResult = SLONG(PushBytes_t(slSize) - _vm_pubStack); }

void CVMScriptCall::ReserveStringResult() {
  ReserveResult(VM_STRING_SLOT);
  sc_aslStrings.Push() = sc_slResult;
}

BOOL CVMScriptCall::Call_t(CScriptCode* pcode, SLONG slAddress, void* pObject) {
  // A stack that cannot take the entry stops the call like an error in its first instruction:
  // the native caller (a constructor run by mdNew) goes on with its own work.
  try {
    vmPushValue_t<void*>(pObject);
    vmPushValue_t<SLONG>(0);
  } catch (const CException& e) {
    ReportRunError(e);
    vm_iStopReason = VSR_ERROR;
    return FALSE;
  }
  cdc_pmodCurrentModule = pcode;
  cdc_slCurrentAddress = slAddress;
  vm_pvmInterpreter->Execute_t();
  return vm_iStopReason == VSR_HALTED;
}

CString CVMScriptCall::GetStringResult() const {
  return sc_slResult >= 0 ? CString(vmGetStringSlot(_vm_pubStack + sc_slResult)) : CString();
}

// The machine's settings, in module "Engine".
void mdDeclareVirtualMachineSettings() {
  MD_SETTING(vm_bAllowNatives, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "natives");
  MD_SETTING(dbg_bDumpStackOnError, "BOOL", DIF_CONSOLE, "");
}

}  // namespace DrovaneEngine
