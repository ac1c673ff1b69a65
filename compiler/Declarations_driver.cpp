// The compile driver: the two entry points, the declaration pass over the parsed roots, the
// code-generation pass over the queued bodies, and the module loader's compile step.
#include "Core/Console.h"
#include "Core/Debug.h"
#include "Core/Exception.h"
#include "Core/Memory.h"
#include "compiler/CodeGen.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "compiler/Declarations_local.h"
#include "compiler/TypeModel.h"
#include "world/machine/Bytecode.h"
#include "world/console/Settings.h"
#include "world/machine/Checkpoints.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

// Console output whose tags the module compile turns off, so that error lines reach it bare.
static constexpr INDEX SCC_ERROR_OUTPUT = 2;

namespace {

CSymbolTable& Symbols() { return scc_pscCompiler->sc_symSymbols; }

// Per-body state of the code-generation pass that an error may leave behind.
void ResetBodyState() {
  scc_pdtCurrentState = nullptr;
  scc_pdtCurrentLatent = nullptr;
  scc_iFunctionScope = -1;
  scc_ctEarlyOutDepth = 0;
  scc_strCurrentFunction = "";
  scc_iReturnValue = -1;
  scc_apjPendingJumps.Clear();
  scc_aiLoopScopes.Clear();
}

// Per-declaration state that a failed declaration may leave behind.
void ResetDeclarationState() {
  scc_strCurrentFunction = "";
  scc_iReturnValue = -1;
  scc_strMemberGroup = "";
}

// Whether an expression names a secret setting (a password or key) anywhere in it: its value is
// not shown, so that assigning or reading it at the console leaves it in neither the output nor
// the log.
BOOL NamesSecret(const CSyntaxNode* psn) {
  if (psn == nullptr) return FALSE;
  if (psn->stn_ptokToken != nullptr) {
    CDataInstance* pdi = mdFindDataByName(psn->stn_ptokToken->tk_strText.c_str());
    if (pdi != nullptr && (pdi->GetFlags() & DIF_SECRET) != 0) return TRUE;
  }
  for (INDEX i = 0; i < psn->GetChildCount(); i++) {
    if (NamesSecret(psn->GetChild(i))) return TRUE;
  }
  return FALSE;
}

// Prints the value of a console line's top-level expression.
void PrintConsoleValue(INDEX iOperand) {
  CDataType* pdt = sccGetOperandType(iOperand);
  const INDEX iSimple = sccGetSimpleTypeIndex(pdt);
  if (iSimple >= 0) {
    // 1 is the message level the 'conInfo' statement passes.
    const INDEX iOne = sccMakeSLONGConstant(1);
    sccEmit(UWORD(OP_PRINT_D + iSimple), {iOperand, iOne});
    sccEmit(OP_PRINT_LN, {iOne});
  } else if (pdt != nullptr && pdt->GetKind() == DTT_FUNCTION) {
    sccReportError("expected '()' after function name %1.", strArg(pdt->GetNameText(), "q"));
  }
}

// A node of a source file's top level (bInSource) or of a compiled text's.
void CompileTopLevelNode(CSyntaxNode* psn, BOOL bInSource) {
  switch (psn->stn_eKind) {
    case SNK_FUNCTION:
      sccDeclareFunction(psn, nullptr, "");
      break;
    case SNK_VARIABLE:
      // A module has no storage for variables of its own: one at a source's top level would
      // be a slot in the frame of whatever function used it. A compiled text's top level is
      // the code of its own frame.
      if (bInSource) {
        CSyntaxNode* psnName = psn->GetChild(1);
        const char* strName = psnName != nullptr && psnName->stn_ptokToken != nullptr
                                  ? psnName->stn_ptokToken->tk_strText.c_str()
                                  : "";
        sccReportError("variable %1 declared outside a function: a module has no storage for variables.",
                       strArg(strName, "q"));
      }
      sccCompileVariableDeclaration(psn);
      break;
    case SNK_STRUCT:
      sccDeclareClass(psn);
      break;
    case SNK_ENUM:
      sccDeclareEnum(psn);
      break;
    case SNK_STATEMENT:
      sccCompileStatement(psn);
      break;
    case SNK_BLOCK:
      sccCompileBlock(psn);
      break;
    case SNK_VM_TRACE:
      sccCompileTrace(psn);
      break;
    case SNK_ENTITY_CLASS:
      sccDeclareEntityClass(psn);
      break;
    default: {
      // In a scope of its own, as an expression statement is, so that the strings and objects
      // its code makes (a string result that is shown) are destructed after it.
      sccPushScope();
      const INDEX iOperand = sccCompileExpression(psn);
      if (scc_bConsoleCommand && iOperand >= 0 && !NamesSecret(psn)) PrintConsoleValue(iOperand);
      sccEmitScopeDestructors(sccGetScopeDepth());
      sccPopScope();
      break;
    }
  }
}

// A string whose allocation failed reads as empty, so the passes may have gone on with a name or
// a text that lost its characters: a compile during which a raw allocation failed fails too.
void FailOnFailedAllocations(SQUAD sqFailedBefore) {
  if (memGetFailedAllocationCount() == sqFailedBefore) return;
  scc_iCurrentFile = -1;
  scc_iCurrentLine = -1;
  try {
    sccRaiseError("out of memory.");
  } catch (const CException&) {
    // Reported; scc_bCompileOK is clear.
  }
}

// A failed module compile leaves no registration behind: the module keeps (and later deletes)
// what it got, but a later module may declare the same names and compile the same files.
void UnregisterModuleContents(CScriptModule* pmod) {
  vmRemoveFileInfos(pmod);
  for (INDEX i = pmod->scm_apdiInstances.Count() - 1; i >= 0; i--) {
    CDataInstance* pdi = pmod->scm_apdiInstances[i];
    if (pdi != nullptr && pdi->IsRegistered()) mdUnregisterData(pdi);
  }
  for (INDEX i = pmod->scm_apdtTypes.Count() - 1; i >= 0; i--) {
    CDataType* pdt = pmod->scm_apdtTypes[i];
    if (pdt != nullptr && pdt->IsRegistered()) mdUnregister(pdt);
  }
}

}  // namespace

void sccCompileDeclarations() {
  scc_iCurrentFile = -1;
  scc_iCurrentLine = -1;
  CScriptModule* pmod = sccGetCurrentModule();
  CStaticStackArray<CSyntaxNode*>& apsnRoots = scc_pscCompiler->sc_apsnRoots;
  for (INDEX iRoot = 0; iRoot < apsnRoots.Count(); iRoot++) {
    const BOOL bInSource = pmod != nullptr && iRoot < pmod->scm_astrSourceFiles.Count();
    if (bInSource) {
      scc_iCurrentFile = iRoot;
      vmAddFileInfo(pmod->scm_astrSourceFiles[iRoot], pmod, iRoot);
    }
    const INDEX iDepth = sccGetScopeDepth();
    try {
      FOREACHCHILD(apsnRoots[iRoot], itsn) {
        scc_iCurrentLine = itsn->GetLine();
        CompileTopLevelNode(&*itsn, bInSource);
      }
    } catch (const CException&) {
      // The error was reported; the rest of this root is skipped. Scopes that the failed
      // declaration opened are closed, so that later names land where they belong.
      Symbols().PopScopesTo(iDepth);
      ResetDeclarationState();
    }
  }
  scc_iCurrentFile = -1;
  scc_iCurrentLine = -1;
  sccFinishModuleTypes();
}

// A latent's code lies in its parts: its instance starts where its first part does (address 0,
// OP_END, when it has none). An instance of the module stored with -1 would read back as an
// instance of another module, which no compiled file could then find.
static void SetLatentStarts(CScriptModule* pmod) {
  for (INDEX i = 0; i < pmod->scm_apdiInstances.Count(); i++) {
    CDataInstance* pdi = pmod->scm_apdiInstances[i];
    CDataType* pdt = pdi != nullptr ? pdi->GetType() : nullptr;
    if (pdt == nullptr || pdt->GetKind() != DTT_SCRIPTLATENT || pdi->di_slValue >= 0) continue;
    SLONG slStart = -1;
    for (CDataInstance* pdiPart : static_cast<CDataType_ScriptLatent*>(pdt)->dtsl_apdiParts) {
      if (pdiPart != nullptr && pdiPart->di_slValue >= 0 && (slStart < 0 || pdiPart->di_slValue < slStart))
        slStart = pdiPart->di_slValue;
    }
    pdi->di_slValue = slStart >= 0 ? slStart : 0;
  }
}

void sccGenerateFunctionBodies() {
  scc_pdtCurrentClass = nullptr;
  const INDEX iDepth = sccGetScopeDepth();
  const INDEX ctBodies = scc_apfbPendingBodies.Count();
  for (INDEX iBody = 0; iBody < ctBodies; iBody++) {
    PendingFunctionBody pfb = scc_apfbPendingBodies[iBody];
    scc_iCurrentFile = pfb.pfb_iSourceFile;
    try {
      sccGenerateFunctionBody(pfb);
    } catch (const CException&) {
      // The error was reported; only this body is abandoned. Its scopes are unwound, the class
      // scope with them, which the next body opens again.
      Symbols().PopScopesTo(iDepth);
      scc_pdtCurrentClass = nullptr;
      ResetBodyState();
    }
  }
  cdcEmitOpcode(OP_END, 0);
  if (scc_pdtCurrentClass != nullptr) {
    Symbols().PopScopesTo(iDepth);
    scc_pdtCurrentClass = nullptr;
  }
  if (CScriptModule* pmod = sccGetCurrentModule()) SetLatentStarts(pmod);
}

BOOL sccCompile(CScriptModule* pmod) {
  const SLONG slStackPointer = vm_slStackPointer;
  const SQUAD sqFailedAllocations = memGetFailedAllocationCount();
  const BOOL bTags = conIsTagsEnabled(SCC_ERROR_OUTPUT);
  conDisableTags(SCC_ERROR_OUTPUT);
  if (pmod == nullptr || scc_pscCompiler == nullptr) {
    if (pmod != nullptr) corLogGuardBreach();
    if (bTags) conEnableTags(SCC_ERROR_OUTPUT);
    return FALSE;
  }
  CScriptCode* pmodPrevious = cdc_pmodCurrentModule;
  cdc_pmodCurrentModule = pmod;
  scc_bCompileOK = TRUE;
  scc_iCurrentFile = -1;
  scc_iCurrentLine = -1;
  scc_apjPendingJumps.Clear();
  scc_aiLoopScopes.Clear();
  ResetDeclarationState();
  ResetBodyState();
  scc_pdtCurrentClass = nullptr;
  // The module's names stay out of the global level: a later module must not see them (its
  // types may be gone with their module by then).
  CSymbolTable& st = Symbols();
  st.PopScopesTo(-1);
  const CSymbolTable::Mark mk = st.GetMark();
  try {
    sccClearResolutionStack();
    sccInitSimpleTypes();
    sccDeclareGlobalSymbols();
    vmInitStack();
    vm_slStackPointer = 0;
    vm_slBasePointer = 0;
    // Address 0 always holds OP_END.
    cdcEmitOpcode(OP_END, 0);
    CStringArray astrFiles;
    for (INDEX i = 0; i < pmod->scm_astrSourceFiles.Count(); i++)
      astrFiles.Push() = pmod->scm_astrSourceFiles[i];
    // Empties the pending bodies, resets the compiler, parses every file.
    sccParseSourceFiles(astrFiles);
    if (scc_bCompileOK) {
      sccCompileDeclarations();
      if (scc_bCompileOK) sccGenerateFunctionBodies();
    }
    FailOnFailedAllocations(sqFailedAllocations);
    pmod->scm_bCompiled = scc_bCompileOK;
    // Only the module's own "Main" is its entry: another module's would run foreign code.
    CDataInstance* pdiMain = pmod->FindDataInstanceByName(strConvertStringToID("Main"));
    if (pdiMain != nullptr && (pdiMain->di_ulFlags & DIF_SCRIPTCODE))
      pmod->scm_slEntryAddress = pdiMain->di_slValue;
    scc_pscCompiler->Reset();
  } catch (...) {
    st.PopScopesTo(-1);
    st.RestoreMark(mk);
    scc_apfbPendingBodies.Clear();
    ResetDeclarationState();
    ResetBodyState();
    pmod->scm_bCompiled = FALSE;
    UnregisterModuleContents(pmod);
    vm_slStackPointer = slStackPointer;
    if (bTags) conEnableTags(SCC_ERROR_OUTPUT);
    throw;
  }
  st.PopScopesTo(-1);
  st.RestoreMark(mk);
  scc_apfbPendingBodies.Clear();
  if (!scc_bCompileOK) UnregisterModuleContents(pmod);
  if (pmodPrevious != nullptr) cdc_pmodCurrentModule = pmodPrevious;
  vm_slStackPointer = slStackPointer;
  if (bTags) conEnableTags(SCC_ERROR_OUTPUT);
  return scc_bCompileOK;
}

BOOL sccCompile(CScriptModule* pmod, const CString& strText) {
  const SLONG slStackPointer = vm_slStackPointer;
  const SQUAD sqFailedAllocations = memGetFailedAllocationCount();
  if (pmod == nullptr) return FALSE;
  if (scc_pscCompiler == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  scc_iCurrentFile = -1;
  scc_iCurrentLine = -1;
  CScriptCode* pmodPrevious = cdc_pmodCurrentModule;
  cdc_pmodCurrentModule = pmod;
  scc_bCompileOK = FALSE;
  pmod->scm_bCompiled = FALSE;
  scc_apjPendingJumps.Clear();
  scc_aiLoopScopes.Clear();
  ResetDeclarationState();
  ResetBodyState();
  scc_pdtCurrentClass = nullptr;
  Symbols().PopScopesTo(-1);
  INDEX ctKeptTypes = 0;
  INDEX ctKeptInstances = 0;
  CSymbolTable::Mark mkKept;
  BOOL bMarked = FALSE;
  // Undoes the failed text's declarations.
  auto DropDeclarations = [&]() {
    if (!bMarked) return;
    Symbols().RestoreMark(mkKept);
    pmod->DiscardDeclarations(ctKeptTypes, ctKeptInstances);
  };
  try {
    sccClearResolutionStack();
    sccInitSimpleTypes();
    sccDeclareGlobalSymbols();
    // What the text declares is undone when it fails (below): a class that did not compile,
    // or whose function did not, is never registered at a wrong size or with code that is
    // not there; its names are unbound again.
    ctKeptTypes = pmod->scm_apdtTypes.Count();
    ctKeptInstances = pmod->scm_apdiInstances.Count();
    mkKept = Symbols().GetMark();
    bMarked = TRUE;
    scc_apfbPendingBodies.Clear();
    // Resets the compiler, gives the text to the lexer and parses it.
    const BOOL bParsed = sccParseSourceText(strText);
    if (!bParsed && scc_pscCompiler->sc_apsnRoots.Count() == 0) {
      // The text never reached the lexer (the description is printed).
      cdc_pmodCurrentModule = pmodPrevious;
      vm_slStackPointer = slStackPointer;
      return FALSE;
    }
    if (bParsed) {
      vmInitStack();
      // A module's code starts with OP_END at 0. A later line goes behind the code of the
      // earlier ones: the functions and constructors they declared stay callable.
      if (pmod->scm_aubCode.Count() == 0) {
        cdcEmitOpcode(OP_END, 0);
      } else {
        cdc_slCurrentAddress = pmod->scm_aubCode.Count();
      }
      // The line's code starts over an OP_END that keeps an empty line harmless until the
      // passes write it.
      const SLONG slEntry = cdc_slCurrentAddress;
      cdcEmitOpcode(OP_END, 0);
      cdc_slCurrentAddress = slEntry;
      pmod->scm_slEntryAddress = slEntry;
      // The line's code has a frame of its own, above whatever runs when it runs: the values
      // its calls push never reach its locals and temporaries. Its return ends it before the
      // bodies of the functions it declared.
      const SLONG slFrameEntry = sccBeginTopLevelFrame();
      const CSymbolTable::Mark mkLine = Symbols().GetMark();
      sccCompileDeclarations();
      sccEndTopLevelFrame(slFrameEntry);
      // The line's variables live in its frame: neither the functions it declares nor later
      // lines can reach them.
      Symbols().UnbindFrameSlotsSince(mkLine);
      sccGenerateFunctionBodies();
    }
    FailOnFailedAllocations(sqFailedAllocations);
    scc_pscCompiler->Reset();
  } catch (...) {
    scc_apfbPendingBodies.Clear();
    ResetDeclarationState();
    ResetBodyState();
    Symbols().PopScopesTo(-1);
    DropDeclarations();
    vm_slStackPointer = slStackPointer;
    throw;
  }
  scc_apfbPendingBodies.Clear();
  if (!scc_bCompileOK) DropDeclarations();
  vm_slStackPointer = slStackPointer;
  pmod->scm_bCompiled = scc_bCompileOK;
  return scc_bCompileOK;
}

// ---- The module loader's compile step ----

namespace {

// The world's compiler calls as they were before the Compiler service started.
struct CPreviousCalls {
  ScriptCompileFunction pc_pfnCompile = nullptr;
  ScriptCompileTextFunction pc_pfnCompileText = nullptr;
  ScriptMarkNamesFunction pc_pfnMarkNames = nullptr;
  ScriptRestoreNamesFunction pc_pfnRestoreNames = nullptr;
};
CPreviousCalls _pcPrevious;

// Compiles a module for the loader, which expects the compiled flag and no exception: an error
// that leaves the compile (already printed while reports are on) only fails the module.
// A module may be loaded while script code runs, and the code cursor and the frame base are
// shared with the machine: they are put back as they were. The loader may also delete a failed
// module, so the cursor must not be left on it.
void CompileModuleStep(CScriptModule& sm) {
  CScriptCode* pmodPrevious = cdc_pmodCurrentModule;
  const SLONG slAddress = cdc_slCurrentAddress;
  const SLONG slModeWord = cdc_slModeWordPosition;
  const UBYTE ubOperand = cdc_ubOperandIndex;
  const SLONG slBasePointer = vm_slBasePointer;
  try {
    sccCompile(&sm);
  } catch (const CException&) {
    sm.scm_bCompiled = FALSE;
  }
  cdc_pmodCurrentModule = pmodPrevious;
  cdc_slCurrentAddress = slAddress;
  cdc_slModeWordPosition = slModeWord;
  cdc_ubOperandIndex = ubOperand;
  vm_slBasePointer = slBasePointer;
}

BOOL CompileTextStep(CScriptModule* psm, const CString& strText) { return sccCompile(psm, strText); }

void MarkNames(CScriptNamesMark& mk) {
  mk = CScriptNamesMark();
  if (scc_pscCompiler == nullptr) return;
  const CSymbolTable::Mark mkSymbols = scc_pscCompiler->sc_symSymbols.GetMark();
  mk.snm_bValid = TRUE;
  mk.snm_pOwner = scc_pscCompiler;
  mk.snm_ctBindings = mkSymbols.m_ctBindings;
  mk.snm_ctOperands = mkSymbols.m_ctOperands;
}

void RestoreNames(const CScriptNamesMark& mk) {
  if (!mk.snm_bValid || scc_pscCompiler == nullptr || mk.snm_pOwner != scc_pscCompiler) return;
  scc_pscCompiler->sc_symSymbols.RestoreMark(CSymbolTable::Mark{mk.snm_ctBindings, mk.snm_ctOperands});
}

}  // namespace

void sccInstallCompileStep() {
  if (scc_pfnCompile == &CompileModuleStep) return;
  _pcPrevious = CPreviousCalls{scc_pfnCompile, scc_pfnCompileText, scc_pfnMarkNames, scc_pfnRestoreNames};
  scc_pfnCompile = &CompileModuleStep;
  scc_pfnCompileText = &CompileTextStep;
  scc_pfnMarkNames = &MarkNames;
  scc_pfnRestoreNames = &RestoreNames;
}

void sccRemoveCompileStep() {
  if (scc_pfnCompile != &CompileModuleStep) return;
  scc_pfnCompile = _pcPrevious.pc_pfnCompile;
  scc_pfnCompileText = _pcPrevious.pc_pfnCompileText;
  scc_pfnMarkNames = _pcPrevious.pc_pfnMarkNames;
  scc_pfnRestoreNames = _pcPrevious.pc_pfnRestoreNames;
  _pcPrevious = CPreviousCalls();
}

}  // namespace DrovaneEngine
