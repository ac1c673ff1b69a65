// Console commands: a line of script text compiled into the machine's command module and run
// at once (CVirtualMachine::RunCommand_t), and the command module's replacement.
#include "world/console/ConsoleCommands.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "world/machine/Bytecode.h"
#include "world/machine/CompilerService.h"
#include "world/console/ConsoleInput.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// Commands running now. Each line overwrites its module's code from address 0, so a command
// run from inside a running one (a console function that runs commands, a configuration file
// processed from the console) compiles into a module of its own instead of the code that is
// running.
INDEX _ctCommandDepth = 0;
// A replacement of the command module asked for while a command runs; done when the outermost
// command ends, because the module being replaced may be the one running.
BOOL _bResetPending = FALSE;
// The compiler's global level before the first line into the command module. The names that
// lines declare stay bound for the next lines and point into the module, so they go with it.
CScriptNamesMark _mkCommandNames;  // invalid: no line has compiled into the module yet

CScriptModule* CommandModule(CVirtualMachine& vm) {
  CScriptModule* psm = dynamic_cast<CScriptModule*>(vm.vm_pmodCommand);
  if (psm == nullptr) {
    psm = new CScriptModule;
    vm.vm_pmodCommand = psm;
  }
  return psm;
}

void DeleteCommandModule(CVirtualMachine& vm) {
  CScriptModule* psm = dynamic_cast<CScriptModule*>(vm.vm_pmodCommand);
  vm.vm_pmodCommand = nullptr;
  scc_pfnRestoreNames(_mkCommandNames);
  _mkCommandNames = CScriptNamesMark();
  delete psm;
}

// Called before a line compiles into the command module: the first line marks the global level.
void MarkCommandNames(CScriptModule* psm) {
  if (psm->scm_aubCode.Count() > 0) return;
  scc_pfnMarkNames(_mkCommandNames);
}

void ResetConsoleCommands() {
  _ctCommandDepth = 0;
  _bResetPending = FALSE;
  if (vm_pvmInterpreter != nullptr) {
    DeleteCommandModule(*vm_pvmInterpreter);
  }
}
CResetHook _rhConsoleCommands(&ResetConsoleCommands);

// The registers a command changes, restored on every way out, also through an exception.
class CCommandRegisters {
 public:
  CCommandRegisters()
      : cr_pmodModule(cdc_pmodCurrentModule),
        cr_slAddress(cdc_slCurrentAddress),
        cr_slModeWord(cdc_slModeWordPosition),
        cr_ubOperand(cdc_ubOperandIndex),
        cr_slStackPointer(vm_slStackPointer),
        cr_slBasePointer(vm_slBasePointer),
        cr_bHalt(vm_bHalt),
        cr_bYield(vm_bYield),
        cr_bRunningCommand(scc_bRunningCommand),
        cr_bConsoleCommand(scc_bConsoleCommand) {}
  ~CCommandRegisters() {
    cdc_pmodCurrentModule = cr_pmodModule;
    cdc_slCurrentAddress = cr_slAddress;
    cdc_slModeWordPosition = cr_slModeWord;
    cdc_ubOperandIndex = cr_ubOperand;
    vm_slStackPointer = cr_slStackPointer;
    vm_slBasePointer = cr_slBasePointer;
    vm_bHalt = cr_bHalt;
    vm_bYield = cr_bYield;
    scc_bRunningCommand = cr_bRunningCommand;
    scc_bConsoleCommand = cr_bConsoleCommand;
  }
  CCommandRegisters(const CCommandRegisters&) = delete;
  CCommandRegisters& operator=(const CCommandRegisters&) = delete;

 private:
  CScriptCode* cr_pmodModule;
  SLONG cr_slAddress;
  SLONG cr_slModeWord;
  UBYTE cr_ubOperand;
  SLONG cr_slStackPointer;
  SLONG cr_slBasePointer;
  BOOL cr_bHalt;
  BOOL cr_bYield;
  BOOL cr_bRunningCommand;
  BOOL cr_bConsoleCommand;
};

// The depth count of one command, and the module of a nested one (deleted at its end).
class CCommandScope {
 public:
  explicit CCommandScope(CVirtualMachine& vm) : cs_vm(vm) {
    if (_ctCommandDepth > 0) {
      cs_psmOwn = new CScriptModule;
      // The nested module's names go with it: the outer command module's stay bound.
      scc_pfnMarkNames(cs_mkNames);
    }
    _ctCommandDepth++;
  }
  ~CCommandScope() {
    if (cs_psmOwn != nullptr) scc_pfnRestoreNames(cs_mkNames);
    delete cs_psmOwn;
    _ctCommandDepth--;
    if (_ctCommandDepth == 0 && _bResetPending) {
      _bResetPending = FALSE;
      DeleteCommandModule(cs_vm);
      CommandModule(cs_vm);
    }
  }
  CCommandScope(const CCommandScope&) = delete;
  CCommandScope& operator=(const CCommandScope&) = delete;

  CScriptModule* GetModule() {
    if (cs_psmOwn != nullptr) return cs_psmOwn;
    CScriptModule* psm = CommandModule(cs_vm);
    MarkCommandNames(psm);
    return psm;
  }

 private:
  CVirtualMachine& cs_vm;
  CScriptModule* cs_psmOwn = nullptr;  // owned; null for the outermost command
  CScriptNamesMark cs_mkNames;         // the compiler's global names before a nested command
};

}  // namespace

void CVirtualMachine::RunCommand_t(CString& strCommand, BOOL bAddToHistory) {
  // Declared in this order: the registers are restored after the nested module is gone.
  CCommandRegisters cr;
  CCommandScope cs(*this);
  scc_bRunningCommand = TRUE;
  CScriptModule* psm = cs.GetModule();
  psm->scm_bCompiled = FALSE;
  if (bAddToHistory) {
    vmGetConsoleInput().AddCommand(strCommand);
  }
  // A line without its own semicolon is a statement.
  strCommand += ";";
  // A failed allocation leaves no text at all, which would compile as an empty line.
  if (strCommand.IsNull()) {
    ThrowF_t("Out of memory.");
  }

  scc_bConsoleCommand = TRUE;
  const BOOL bCompiled = scc_pfnCompileText(psm, strCommand);
  scc_bConsoleCommand = FALSE;
  vm_bHalt = !bCompiled;
  if (!psm->scm_bCompiled) {
    ThrowF_t("Syntax error in command.");
  }
  if (!vm_bHalt) {
    // The line's code returns to address 0, where OP_END halts the machine. Script errors are
    // printed by the machine; the registers come back either way.
    CVMScriptCall sc;
    sc.Call_t(psm, psm->scm_slEntryAddress, nullptr);
  }
  // The command module grows with every line and a line runs once: its translation is not
  // kept from one line to the next.
  psm->scm_tsTranslation.Drop();
}

void CVirtualMachine::ResetDefaultModule_t() {
  if (_ctCommandDepth > 0) {
    _bResetPending = TRUE;
    return;
  }
  if (vm_pmodCommand != nullptr) {
    DeleteCommandModule(*this);
    CommandModule(*this);
  }
}

BOOL vmExecuteConsoleLine(const char* strLine) {
  CString strCommand(strLine != nullptr ? strLine : "");
  try {
    vmGetVirtualMachine()->RunCommand_t(strCommand, TRUE);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    return FALSE;
  }
  return vm_iStopReason != VSR_ERROR;
}

CScriptModule* vmGetCommandModule() { return CommandModule(*vmGetVirtualMachine()); }

INDEX vmGetCommandDepth() { return _ctCommandDepth; }

}  // namespace DrovaneEngine
