// Debug checkpoints and compiled-file information: the two registries, patching the code with
// OP_CHECKPOINT, and the hit that the machine hands over.
#include "world/machine/Checkpoints.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaData.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "world/WorldDeclarationUnits.h"
#include "world/machine/Bytecode.h"
#include "world/machine/Opcodes.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// Keeps the registries of compiled files and checkpoints, and swaps opcode words in script code
// for OP_CHECKPOINT and back. A file must be registered with its module before a checkpoint can be
// set in it; setting one saves the opcode word, patches the code and installs the hit handler in
// the machine's services. On a hit, the handler finds the checkpoint by address, filters by class,
// prints a report and resumes. Resuming puts the saved word back for a single step and then
// patches again, so the checkpoint stays armed. Checkpoints point at file entries and must be
// deleted before them.
CStaticStackArray<CCompiledFileInfo*> _apcfiFiles;  // owned entries
CStaticStackArray<CCheckpoint*> _apcpCheckpoints;   // owned entries

// Low byte first: bytes 0x34 0x12 give 0x1234. The caller must make sure that both sl and sl + 1
// lie inside the code.
UWORD GetWord(const CScriptModule& sm, SLONG sl) {
  return UWORD(sm.scm_aubCode[sl] | (UWORD(sm.scm_aubCode[sl + 1]) << 8));
}
// Entries are made and deleted with their data type once it is declared, so the memory
// statistics count them under their class.
template <class T>
T* NewEntry() {
  return T::md_pdtDataType != nullptr ? static_cast<T*>(mdNew_t(T::md_pdtDataType).mp_pObject) : new T;
}
template <class T>
void DeleteEntry(T* p) {
  if (p == nullptr) return;
  if (T::md_pdtDataType != nullptr) {
    mdDelete(CMetaPointer(T::md_pdtDataType, p));
  } else {
    delete p;
  }
}

void PutWord(CScriptModule& sm, SLONG sl, UWORD uw) {
  // The bytes are about to change, so the module's translation is dropped with each patch, both
  // when a checkpoint is set and when the saved word returns.
  sm.scm_tsTranslation.Drop();
  sm.scm_aubCode[sl] = UBYTE(uw & 0xFF);
  sm.scm_aubCode[sl + 1] = UBYTE(uw >> 8);
}

// The handler is unhooked as well as the registries emptied, so the machine does not call into a
// registry without entries.
void ResetCheckpoints() {
  vmClearFileInfos();
  if (vm_vmsServices.vms_pfnRunCheckpoint_t != nullptr) {
    vm_vmsServices.vms_pfnRunCheckpoint_t = nullptr;
  }
}
CResetHook _rh(&ResetCheckpoints);

// The machine's hand-over of an OP_CHECKPOINT at the address: report and resume.
BOOL RunCheckpoint_t(SLONG slAddress) {
  // FALSE means that no checkpoint is registered at the address and nothing was run. TRUE means
  // that the replaced instruction has already been executed.
  CCheckpoint* pcp = vmFindCheckpoint(slAddress);
  if (pcp == nullptr) {
    return FALSE;
  }
  // The owner class of the checkpoint's function names the hit; "Global" for a free function.
  CDataType* pdtOwner = nullptr;
  if (pcp->cp_pdiFunction != nullptr) {
    CDataType* pdt = pcp->cp_pdiFunction->GetType();
    if (pdt != nullptr && pdt->GetKind() == DTT_FUNCTION) {
      pdtOwner = static_cast<CDataType_Function*>(pdt)->GetOwner();
    }
  }
  if (pcp->cp_strValidClass.Length() > 0) {
    // Only hits in code running for an object of the class, or of a class derived from it.
    void* pvThis = nullptr;
    const SLONG slThis = vm_slBasePointer + VM_FRAME_THIS;
    // A free function has no 'this' to read, and the slot must lie wholly inside the value stack
    // before its bytes are copied.
    if (pdtOwner != nullptr && slThis >= 0 && slThis + SLONG(sizeof(void*)) <= vm_aubStackRAM.Count()) {
      memcpy(&pvThis, &vm_aubStackRAM[slThis], sizeof(void*));
    }
    CDataType* pdtValid = mdFindByName(pcp->cp_strValidClass.c_str());
    // The filter tests the class of the object itself, which may be derived from the class that
    // owns the function.
    const CMetaPointer mpThis =
        pvThis != nullptr ? mdGetFinalObject(CMetaPointer(pdtOwner, pvThis)) : CMetaPointer();
    // An unknown class name, a missing object or an unrelated class all skip the report, but the
    // replaced instruction must still run.
    if (pdtValid == nullptr || mpThis.mp_pObject == nullptr ||
        !mdIsDerivedFrom(mpThis.mp_pdtType, pdtValid)) {
      vmResumeFromCheckpoint_t(pcp);
      return TRUE;
    }
  }
  CScriptModule* psm = pcp->cp_pcfiFile->cfi_psmModule;
  CString strFile;
  SLONG slLine = -1;
  const char* strClass = pdtOwner != nullptr ? pdtOwner->GetNameText() : "Global";
  if (psm->FindLine(slAddress, strFile, slLine)) {
    conDebugF("%1: Checkpoint: %2(%3) - %4.  Note: %5\n", strArg(vm_ctCheckpointHits, "5"), strFile, slLine,
              strClass, strArg(pcp->cp_strEvalExpression, "q"));
  } else {
    conDebugF("%1: Checkpoint reached at unknown line number. Address: %2\n",
              strArg(vm_ctCheckpointHits, "5"), strArg(ULONG(slAddress), "#08X"));
  }
  if (pcp->cp_bDumpScriptStack) {
    dbgDumpScriptStack();
  }
  vmResumeFromCheckpoint_t(pcp);
  return TRUE;
}

}  // namespace

// The first registration of a name wins. To bind a file to another module, its old entry has to be
// removed first.
void vmAddFileInfo(const CString& strFileName, CScriptModule* psm, SLONG slIndex) {
  if (vmFindFileInfo(strFileName) != nullptr) {
    return;
  }
  if (_apcfiFiles.GetAllocatedCount() == 0) {
    _apcfiFiles.SetAllocationStep(64);
    _apcfiFiles.Reserve(128);
  }
  CCompiledFileInfo* pcfi = NewEntry<CCompiledFileInfo>();
  pcfi->cfi_strFileName = strFileName;
  pcfi->cfi_psmModule = psm;
  pcfi->cfi_slSourceIndex = slIndex;
  _apcfiFiles.Push() = pcfi;
}

void vmRemoveFileInfos(CScriptModule* psm) {
  // Walking down makes the swap with the last entry work: with A, B, C, removing B moves C into
  // slot 1, and C has already been visited.
  for (INDEX i = _apcfiFiles.Count() - 1; i >= 0; i--) {
    if (_apcfiFiles[i]->cfi_psmModule == psm) {
      // Checkpoints in the file go with it: they would point at a module that is gone.
      for (INDEX j = _apcpCheckpoints.Count() - 1; j >= 0; j--) {
        if (_apcpCheckpoints[j]->cp_pcfiFile == _apcfiFiles[i]) {
          DeleteEntry(_apcpCheckpoints[j]);
          _apcpCheckpoints[j] = _apcpCheckpoints[_apcpCheckpoints.Count() - 1];
          _apcpCheckpoints.Pop();
        }
      }
      // The file entry goes last because the loop above still compares its address with that of
      // each checkpoint.
      DeleteEntry(_apcfiFiles[i]);
      _apcfiFiles[i] = _apcfiFiles[_apcfiFiles.Count() - 1];
      _apcfiFiles.Pop();
    }
  }
}

void vmClearFileInfos() {
  for (INDEX i = 0; i < _apcpCheckpoints.Count(); i++) {
    DeleteEntry(_apcpCheckpoints[i]);  // checkpoints name their file entries
  }
  _apcpCheckpoints.Clear();
  for (INDEX i = 0; i < _apcfiFiles.Count(); i++) {
    DeleteEntry(_apcfiFiles[i]);
  }
  _apcfiFiles.Clear();
}

CCompiledFileInfo* vmFindFileInfo(const CString& strFileName) {
  for (INDEX i = 0; i < _apcfiFiles.Count(); i++) {
    if (_apcfiFiles[i]->cfi_strFileName == strFileName) {
      return _apcfiFiles[i];
    }
  }
  return nullptr;
}

CCheckpoint* vmAddCheckpoint(const CString& strFileName, SLONG& slLine) {
  CCompiledFileInfo* pcfi = vmFindFileInfo(strFileName);
  if (pcfi == nullptr || pcfi->cfi_psmModule == nullptr) {
    return nullptr;
  }
  CScriptModule* psm = pcfi->cfi_psmModule;
  // The search works on a copy, so the caller's line stays unchanged when the checkpoint is
  // refused.
  SLONG slFound = slLine;
  const SLONG slAddress = psm->FindAddress(strFileName, slFound);
  // A debug line may point anywhere; only a whole opcode word inside the code is patched.
  if (slAddress < 0 || slAddress + 2 > psm->scm_aubCode.Count()) {
    return nullptr;
  }
  if (vmFindCheckpoint(strFileName, slFound) != nullptr) {
    return nullptr;
  }
  slLine = slFound;
  CCheckpoint* pcp = NewEntry<CCheckpoint>();
  _apcpCheckpoints.SetAllocationStep(16);
  _apcpCheckpoints.Push() = pcp;
  pcp->cp_pcfiFile = pcfi;
  pcp->cp_slLine = slFound;
  pcp->cp_slAddress = slAddress;
  // Must be read before the patch below overwrites it.
  pcp->cp_uwSavedWord = GetWord(*psm, slAddress);
  PutWord(*psm, slAddress, UWORD(OP_CHECKPOINT));
  // Picks the instance that starts closest at or before the address. With starts at 40, 100 and
  // 150 and address 120, the distances are 80, 20 and -30, so the one at 100 is taken. Negative
  // starts are skipped, and cp_pdiFunction stays null if none fits.
  SQUAD sqBest = -1;
  for (INDEX i = 0; i < psm->scm_apdiInstances.Count(); i++) {
    const SQUAD sqDiff = SQUAD(slAddress) - psm->scm_apdiInstances[i]->di_slValue;
    if (psm->scm_apdiInstances[i]->di_slValue >= 0 && sqDiff >= 0 && (sqBest < 0 || sqDiff < sqBest)) {
      sqBest = sqDiff;
      pcp->cp_pdiFunction = psm->scm_apdiInstances[i];
    }
  }
  vm_vmsServices.vms_pfnRunCheckpoint_t = &RunCheckpoint_t;
  return pcp;
}

CCheckpoint* vmFindCheckpoint(SLONG slAddress) {
  for (INDEX i = 0; i < _apcpCheckpoints.Count(); i++) {
    if (_apcpCheckpoints[i]->cp_slAddress == slAddress) {
      return _apcpCheckpoints[i];
    }
  }
  return nullptr;
}

CCheckpoint* vmFindCheckpoint(const CString& strFileName, SLONG slLine) {
  CCompiledFileInfo* pcfi = vmFindFileInfo(strFileName);
  if (pcfi == nullptr) {
    return nullptr;
  }
  for (INDEX i = 0; i < _apcpCheckpoints.Count(); i++) {
    if (_apcpCheckpoints[i]->cp_pcfiFile == pcfi && _apcpCheckpoints[i]->cp_slLine == slLine) {
      return _apcpCheckpoints[i];
    }
  }
  return nullptr;
}

BOOL vmIsCheckpointAt(const CString& strFileName, SLONG slLine) {
  return vmFindCheckpoint(strFileName, slLine) != nullptr;
}

// Does nothing when the line has no checkpoint. The opcode word is restored first, while the entry
// that holds it and the file's module are still there.
void vmRemoveCheckpoint(const CString& strFileName, SLONG slLine) {
  CCheckpoint* pcp = vmFindCheckpoint(strFileName, slLine);
  if (pcp == nullptr) {
    return;
  }
  PutWord(*pcp->cp_pcfiFile->cfi_psmModule, pcp->cp_slAddress, pcp->cp_uwSavedWord);
  for (INDEX i = 0; i < _apcpCheckpoints.Count(); i++) {
    if (_apcpCheckpoints[i] == pcp) {
      _apcpCheckpoints[i] = _apcpCheckpoints[_apcpCheckpoints.Count() - 1];
      _apcpCheckpoints.Pop();
      break;
    }
  }
  DeleteEntry(pcp);
}

void vmResumeFromCheckpoint_t(CCheckpoint* pcp) {
  CScriptModule* psm = pcp->cp_pcfiFile->cfi_psmModule;
  // The single step reads its instruction through the shared cursor, so module and address are set
  // to the checkpoint first. The cursor is not put back afterwards; execution goes on from where
  // the step left it.
  cdc_pmodCurrentModule = psm;
  cdc_slCurrentAddress = pcp->cp_slAddress;
  PutWord(*psm, pcp->cp_slAddress, pcp->cp_uwSavedWord);
  try {
    vmGetVirtualMachine()->ExecuteSingleStep_t();
  } catch (const CSimpleException& e) {
    // A script error in the replaced instruction must not leave the code unpatched while the
    // checkpoint is still registered. The caller receives a new exception that carries only the
    // description.
    PutWord(*psm, pcp->cp_slAddress, UWORD(OP_CHECKPOINT));
    throw CSimpleException(e.GetDescription());
  }
  PutWord(*psm, pcp->cp_slAddress, UWORD(OP_CHECKPOINT));
}

// A debugger edits a checkpoint's four settings through the meta-data and may keep them in a
// file; the file entries are declared for their memory protocol only.
void mdDeclareCheckpoints() {
  if (CCheckpoint::md_pdtDataType != nullptr && CCheckpoint::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CCompiledFileInfo, "CCompiledFileInfo", 1, "", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CCheckpoint, "CCheckpoint", 3, "", 0);
  // Only the settings are declared. The address, saved word and pointers describe code currently
  // in memory and would mean nothing in a file.
  MD_MEMBER(cp_bShouldBreak, "BOOL", "Break execution", "1", 0);
  MD_MEMBER(cp_strEvalExpression, "CString", "Expression", "2", 0);
  MD_MEMBER(cp_bDumpScriptStack, "BOOL", "Dump script stack", "3", 0);
  MD_MEMBER(cp_strValidClass, "CString", "Valid class", "4", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
