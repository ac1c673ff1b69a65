// The script call stack as text: walks the frames of the value stack from the current one.
#include "Core/Console.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

namespace {

// The module function whose code offset is nearest at or below the address (the earlier one
// on a tie); null when none is.
const CDataInstance* FindFunctionAt(const CScriptCode& code, SLONG slAddress) {
  const CDataInstance* pdiBest = nullptr;
  SQUAD sqBest = 0;
  for (INDEX i = 0; i < code.scm_apdiInstances.Count(); i++) {
    const CDataInstance* pdi = code.scm_apdiInstances[i];
    if (pdi == nullptr) {
      continue;
    }
    const SQUAD sqDistance = SQUAD(slAddress) - pdi->di_slValue;
    if (sqDistance >= 0 && (pdiBest == nullptr || sqDistance < sqBest)) {
      pdiBest = pdi;
      sqBest = sqDistance;
    }
  }
  return pdiBest;
}

}  // namespace

CString dbgGetScriptStackDump() {
  CString strDump("");
  const CScriptCode* pcode = cdc_pmodCurrentModule;
  if (vm_pvmInterpreter == nullptr || _vm_pubStack == nullptr || vm_slBasePointer == 0 || pcode == nullptr) {
    return strDump;
  }
  SLONG slAddress = cdc_slCurrentAddress;
  SLONG slBP = vm_slBasePointer;
  // Every frame lies below the one it called, so the walk ends; the count only guards against
  // a damaged stack.
  for (INDEX iFrame = 0; iFrame < VM_STACK_SIZE; iFrame++) {
    CString strFile;
    SLONG slLine = 0;
    const BOOL bLine = pcode->FindLine(slAddress, strFile, slLine);
    const CDataInstance* pdi = FindFunctionAt(*pcode, slAddress);
    if (pdi != nullptr) {
      if (bLine) {
        strDump += strPrintF("%1(%2) : %3\n", strFile, slLine, pdi->GetNameText());
      } else {
        strDump += strPrintF("%1(+%2) %3\n", strArg(ULONG(pdi->di_slValue), "#08X"),
                             strArg(ULONG(slAddress - pdi->di_slValue), "#08X"), pdi->GetNameText());
      }
    }
    if (slBP < VM_FRAME_LINK_SIZE || slBP > VM_STACK_SIZE) {
      break;
    }
    const SLONG slReturn = vmLoad<SLONG>(_vm_pubStack + slBP + VM_FRAME_RETURN_ADDRESS);
    const SLONG slCallerBP = vmLoad<SLONG>(_vm_pubStack + slBP + VM_FRAME_CALLER_BP);
    if (slReturn == 0 || slCallerBP <= 0 || slCallerBP >= slBP) {
      break;
    }
    slAddress = slReturn;
    slBP = slCallerBP;
  }
  return strDump;
}

void dbgDumpScriptStack() {
  const CString strDump = dbgGetScriptStackDump();
  conDisableTags(2);
  conDebugF("\nScript stack dump:\n%1", strDump);
  conEnableTags(2);
}

}  // namespace DrovaneEngine
