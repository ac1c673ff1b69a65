// Statement compilation: the dispatcher with its debug lines, blocks with per-statement error
// recovery, scope-end destruction, loops, 'switch', 'break' and 'continue', variable
// declarations and 'return'.
#include <vector>

#include "Core/Format.h"
#include "Core/Ident.h"
#include "compiler/Bodies_local.h"
#include "compiler/Compiler.h"
#include "compiler/SyntaxTree.h"
#include "compiler/Tokens.h"
#include "compiler/TypeModel.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

CSymbolTable& Symbols() { return scc_pscCompiler->sc_symSymbols; }

void AddDebugLine() {
  CScriptModule* pmod = sccGetCurrentModule();
  if (pmod == nullptr) return;
  CSourceLineEntry& sle = pmod->scm_asleDebugLines.Push();
  sle.sle_slSourceFile = scc_iCurrentFile;
  sle.sle_slLine = scc_iCurrentLine;
  sle.sle_slAddress = cdc_slCurrentAddress;
}

// An expression or call statement in its own scope, so that its temporaries die with it.
void CompileExpressionStatement(CSyntaxNode* psn, BOOL bCall) {
  sccPushScope();
  if (bCall) {
    sccCompileCall(psn);
  } else {
    sccCompileExpression(psn);
  }
  sccEmitScopeDestructors(sccGetScopeDepth());
  sccPopScope();
}

INDEX CompileCondition(CSyntaxNode* psn) {
  if (psn == nullptr) sccReportError("error in expression");
  const INDEX iCondition = sccCompileExpression(psn);
  if (iCondition < 0) sccReportError("error in expression");
  return iCondition;
}

// The name of what a declared type is built on that does not resolve (a pointer's, reference's
// or fixed array's target, at any depth); "" when everything resolves.
CString UnresolvedPartOf(const CTypeID& ti) {
  CDataType* pdt = sccResolveQuiet(ti);
  for (INDEX iDepth = 0; iDepth < 64; iDepth++) {
    if (pdt == nullptr) return ti.GetName();
    const INDEX iKind = pdt->GetKind();
    const CTypeID* pti = nullptr;
    if (iKind == DTT_POINTER || iKind == DTT_REFERENCE) {
      pti = &static_cast<CDataType_Targeted*>(pdt)->GetTargetID();
    } else if (iKind == DTT_ARRAY) {
      pti = &static_cast<CDataType_Array*>(pdt)->GetElementID();
    } else {
      return "";
    }
    CDataType* pdtInner = sccResolveQuiet(*pti);
    if (pdtInner == nullptr) return pti->GetName();
    pdt = pdtInner;
  }
  return "";
}

BOOL IsExpressionNode(const CSyntaxNode* psn) {
  switch (psn->stn_eKind) {
    case SNK_OPERATOR:
    case SNK_CONSTANT:
    case SNK_IDENTIFIER:
    case SNK_CALL:
    case SNK_ARRAY_ACCESS:
    case SNK_CAST:
    case SNK_IDENT:
      return TRUE;
    default:
      return FALSE;
  }
}

// The loop or switch being compiled: what it must restore when it ends, however it ends.
// A loop's condition (and a 'for' step) runs once per iteration, so the objects its code makes
// (string temporaries) are destructed right after it each time, before the branch that reads
// its value. The scope stays open until the loop's code is complete, so that the value's
// operand stays valid for the branch patched at the end.
class CConditionScope {
 public:
  CConditionScope() {
    sccPushScope();
    cs_iDepth = sccGetScopeDepth();
  }
  ~CConditionScope() { Symbols().PopScopesTo(cs_iDepth - 1); }
  CConditionScope(const CConditionScope&) = delete;
  CConditionScope& operator=(const CConditionScope&) = delete;

  INDEX Condition(CSyntaxNode* psn) {
    const INDEX iCondition = CompileCondition(psn);
    sccCheckBranchCondition(iCondition);
    sccEmitScopeDestructors(cs_iDepth);
    return iCondition;
  }
  void Step(CSyntaxNode* psn) {
    sccCompileExpression(psn);
    sccEmitScopeDestructors(cs_iDepth);
  }

 private:
  INDEX cs_iDepth = -1;
};

class CLoopFrame {
 public:
  CLoopFrame() : lf_ctJumps(scc_apjPendingJumps.Count()) { scc_aiLoopScopes.Push() = sccGetScopeDepth() + 1; }
  ~CLoopFrame() { Leave(); }
  CLoopFrame(const CLoopFrame&) = delete;
  CLoopFrame& operator=(const CLoopFrame&) = delete;

  // Resolves the jumps added since the loop started: 'break' to slBreak, 'continue' to
  // slContinue (or the switch's message when slContinue is -1).
  void Resolve(SLONG slBreak, SLONG slContinue, const char* strInvalidKind) {
    std::vector<PendingJump> apj;
    for (INDEX i = lf_ctJumps; i < scc_apjPendingJumps.Count(); i++) apj.push_back(scc_apjPendingJumps[i]);
    Leave();
    for (const PendingJump& pj : apj) {
      SLONG slTarget;
      if (pj.pj_iKind == 0) {
        slTarget = slBreak;
      } else if (pj.pj_iKind == 1 && slContinue >= 0) {
        slTarget = slContinue;
      } else {
        if (pj.pj_ptokToken != nullptr) scc_iCurrentLine = pj.pj_ptokToken->tk_iLine;
        if (pj.pj_iKind == 1) sccReportError("'continue' does nothing in 'switch'\n");
        sccReportError(strInvalidKind);
      }
      sccEmitJumpAt(pj.pj_slAddress, OP_JUMP, -1, FALSE, slTarget);
    }
  }

 private:
  void Leave() {
    if (lf_bLeft) return;
    lf_bLeft = TRUE;
    scc_apjPendingJumps.PopUntil(lf_ctJumps - 1);
    if (scc_aiLoopScopes.Count() > 0) scc_aiLoopScopes.Pop();
  }
  INDEX lf_ctJumps;
  BOOL lf_bLeft = FALSE;
};

}  // namespace

void sccCheckBranchCondition(INDEX iCondition) {
  // A function named without a call has no value: the branch would be written without one.
  CDataType* pdt = sccGetOperandType(iCondition);
  if (pdt != nullptr && pdt->GetKind() == DTT_FUNCTION) {
    sccReportError("expected '()' after function name %1.", strArg(pdt->GetNameText(), "q"));
  }
}

// ---- Dispatcher and blocks ----

void sccCompileStatement(CSyntaxNode* psn) {
  if (psn == nullptr) sccReportError("Invalid statement.");
  if (psn->GetLine() >= 0) scc_iCurrentLine = psn->GetLine();
  AddDebugLine();
  switch (psn->stn_eKind) {
    case SNK_BLOCK:
      sccCompileBlock(psn);
      return;
    case SNK_OPERATOR:
      CompileExpressionStatement(psn, FALSE);
      return;
    case SNK_CALL:
      CompileExpressionStatement(psn, TRUE);
      return;
    case SNK_VARIABLE:
      sccCompileVariableDeclaration(psn);
      return;
    case SNK_PRINT:
      sccCompilePrint(psn);
      return;
    case SNK_PROFILE:
      sccCompileProfile(psn);
      return;
    case SNK_VM_TRACE:
      sccCompileTrace(psn);
      return;
    case SNK_VM_BREAK:
      sccEmitBreakpoint();
      return;
    case SNK_LABEL:
      sccCompileLabel(psn);
      return;
    case SNK_STATEMENT:
      break;
    default:
      sccReportError("Invalid statement.");
  }
  switch (psn->GetTokenID()) {
    case TID_KWD_BREAK:
      sccEmitLoopJump(0, psn->stn_ptokToken);
      return;
    case TID_KWD_CONTINUE:
      sccEmitLoopJump(1, psn->stn_ptokToken);
      return;
    case TID_KWD_DO:
      sccCompileDoWhile(psn);
      return;
    case TID_KWD_WHILE:
      sccCompileWhile(psn);
      return;
    case TID_KWD_FOR:
      sccCompileFor(psn);
      return;
    case TID_KWD_SWITCH:
      sccCompileSwitch(psn);
      return;
    case TID_KWD_IF:
      sccCompileIf(psn);
      return;
    case TID_KWD_MEMDELETE:
      sccCompileDelete(psn);
      return;
    case TID_KWD_COPY:
      sccCompileCopy(psn);
      return;
    case TID_KWD_RETURN:
      if (scc_pdtCurrentLatent != nullptr) {
        sccEmitLatentReturn();
      } else {
        sccCompileReturn(psn);
      }
      return;
    case TID_KWD_GOTOSTATE:
      sccCompileGotoState(psn);
      return;
    case TID_KWD_SLEEP:
    case TID_KWD_YIELD:
      sccCompileSleep(psn);
      return;
    default:
      sccReportError("Invalid statement.");
  }
}

void sccCompileBlock(CSyntaxNode* psn) {
  sccPushScope();
  const INDEX iDepth = sccGetScopeDepth();
  if (psn == nullptr || psn->stn_eKind != SNK_BLOCK) sccReportError("Invalid statement block.");
  FOREACHCHILD(psn, itsn) {
    const INDEX ctLoops = scc_aiLoopScopes.Count();
    const INDEX ctJumps = scc_apjPendingJumps.Count();
    try {
      sccCompileStatement(itsn);
    } catch (const CException&) {
      // Already printed and the compile marked failed: go on with the next statement, with the
      // scopes and loop records the failed one left behind taken back.
      Symbols().PopScopesTo(iDepth);
      scc_aiLoopScopes.PopUntil(ctLoops - 1);
      scc_apjPendingJumps.PopUntil(ctJumps - 1);
    }
  }
  if (sccGetScopeDepth() >= 0) {
    sccEmitScopeDestructors(sccGetScopeDepth());
    sccPopScope();
  }
}

void sccEmitScopeDestructors(INDEX iDepth, BOOL bArguments) {
  if (iDepth < 0 || iDepth > sccGetScopeDepth()) return;
  CSymbolTable& st = Symbols();
  const INDEX iStart = st.GetScopeBindingsStart(iDepth);
  for (INDEX i = st.GetBindingsCount() - 1; i >= iStart; i--) {
    const INDEX iOperand = st.GetBinding(i).sb_iOperand;
    if (iOperand < 0 || iOperand >= st.GetOperandsCount()) continue;
    const SLONG slKind = st.GetOperand(iOperand).cod_slKind;
    if (slKind < SOK_ARGUMENT || slKind > SOK_TEMPORARY) continue;
    if (!bArguments && slKind == SOK_ARGUMENT) continue;
    CDataType* pdt = sccSkipTypedefs(st.GetOperand(iOperand).cod_pdtType);
    if (pdt == nullptr || !sccNeedsConstruction(pdt)) continue;
    sccEmitConstruction(CTypeID(pdt), iOperand, 1);
  }
}

// ---- Loops and switch ----

void sccCompileWhile(CSyntaxNode* psn) {
  const SLONG slStart = cdc_slCurrentAddress;
  CConditionScope cs;
  const INDEX iCondition = cs.Condition(psn->GetChild(0));
  const SLONG slBranch = sccEmitPlaceholder(sccGetJumpOperandsSize(iCondition, FALSE));
  CLoopFrame lf;
  sccCompileBlock(psn->GetChild(1));
  sccEmitJumpAt(cdc_slCurrentAddress, OP_JUMP, -1, FALSE, slStart);
  const SLONG slEnd = cdc_slCurrentAddress;
  sccEmitJumpAt(slBranch, OP_BRA_NE, iCondition, FALSE, slEnd);
  lf.Resolve(slEnd, slStart, "invalid label type\n");
}

void sccCompileDoWhile(CSyntaxNode* psn) {
  CLoopFrame lf;
  const SLONG slStart = cdc_slCurrentAddress;
  sccCompileBlock(psn->GetChild(0));
  const SLONG slCondition = cdc_slCurrentAddress;
  CConditionScope cs;
  const INDEX iCondition = cs.Condition(psn->GetChild(1));
  sccEmitJumpAt(cdc_slCurrentAddress, OP_BRA_EQ, iCondition, FALSE, slStart);
  lf.Resolve(cdc_slCurrentAddress, slCondition, "invalid label type\n");
}

void sccCompileFor(CSyntaxNode* psn) {
  // The initialiser belongs to the enclosing scope: its variable outlives the loop.
  CSyntaxNode* psnInit = psn->GetChild(0);
  if (psnInit != nullptr) {
    if (psnInit->stn_eKind == SNK_VARIABLE) {
      sccCompileVariableDeclaration(psnInit);
    } else if (IsExpressionNode(psnInit)) {
      sccCompileExpression(psnInit);
    }
  }
  const SLONG slStart = cdc_slCurrentAddress;
  CConditionScope cs;
  const INDEX iCondition = cs.Condition(psn->GetChild(1));
  const SLONG slBranch = sccEmitPlaceholder(sccGetJumpOperandsSize(iCondition, FALSE));
  CLoopFrame lf;
  sccCompileBlock(psn->GetChild(2));
  const SLONG slStep = cdc_slCurrentAddress;
  CSyntaxNode* psnStep = psn->GetChild(3);
  if (psnStep != nullptr) cs.Step(psnStep);
  sccEmitJumpAt(cdc_slCurrentAddress, OP_JUMP, -1, FALSE, slStart);
  const SLONG slEnd = cdc_slCurrentAddress;
  sccEmitJumpAt(slBranch, OP_BRA_NE, iCondition, FALSE, slEnd);
  lf.Resolve(slEnd, slStep, "invalid label type");
}

void sccCompileSwitch(CSyntaxNode* psn) {
  INDEX iValue = CompileCondition(psn->GetChild(0));
  // The cases compare 32-bit values: a narrower or other simple value is converted first, so
  // that no comparison reads past the value's slot.
  CDataType* pdtValue = sccGetOperandType(iValue);
  if (!sccAreTypesEquivalent(pdtValue, md_pdtSLONG)) iValue = sccConvertOperand(md_pdtSLONG, iValue);

  // The comparisons, one branch placeholder per case.
  CSyntaxNode* psnDefault = nullptr;
  std::vector<CSyntaxNode*> apsnCases;
  std::vector<SLONG> aslBranches;
  std::vector<INDEX> aiResults;
  for (INDEX iChild = 1; iChild < psn->GetChildCount(); iChild++) {
    CSyntaxNode* psnClause = psn->GetChild(iChild);
    if (psnClause->GetLine() >= 0) scc_iCurrentLine = psnClause->GetLine();
    if (psnClause->stn_eKind == SNK_CASE) {
      const INDEX iCase = CompileCondition(psnClause->GetFirstChild());
      const INDEX iResult = sccAddTemporary(md_pdtSLONG);
      sccEmit(OP_CMP_EQ_L, {iResult, iCase, iValue});
      apsnCases.push_back(psnClause);
      aiResults.push_back(iResult);
      aslBranches.push_back(sccEmitPlaceholder(sccGetJumpOperandsSize(iResult, TRUE)));
    } else if (psnClause->stn_eKind == SNK_DEFAULT) {
      if (psnDefault != nullptr) sccReportError("more than one 'default' clause in a switch statement.");
      psnDefault = psnClause;
    } else {
      sccReportError("'case' or 'default' clause in a switch statement.");
    }
  }
  // No case matched: to the default clause, or past the switch when there is none.
  const SLONG slNoMatch = sccEmitPlaceholder(sccGetJumpOperandsSize(-1, FALSE));

  CLoopFrame lf;
  for (size_t i = 0; i < apsnCases.size(); i++) {
    sccEmitJumpAt(aslBranches[i], OP_BRA_EQ, aiResults[i], TRUE, cdc_slCurrentAddress);
    sccCompileBlock(apsnCases[i]->GetLastChild());
    // Cases never fall through into the next one.
    sccEmitLoopJump(0, apsnCases[i]->stn_ptokToken);
  }
  if (psnDefault != nullptr) {
    sccEmitJumpAt(slNoMatch, OP_JUMP, -1, FALSE, cdc_slCurrentAddress);
    sccCompileBlock(psnDefault->GetLastChild());
  }
  const SLONG slEnd = cdc_slCurrentAddress;
  if (psnDefault == nullptr) sccEmitJumpAt(slNoMatch, OP_JUMP, -1, FALSE, slEnd);
  lf.Resolve(slEnd, -1, "invalid label type\n");
}

void sccEmitLoopJump(INDEX iKind, CToken* ptok) {
  // Outside any loop or switch there is nothing to leave.
  if (scc_aiLoopScopes.Count() == 0) sccReportError("Invalid statement.");
  sccEmitScopeDestructors(scc_aiLoopScopes[scc_aiLoopScopes.Count() - 1]);
  PendingJump& pj = scc_apjPendingJumps.Push();
  pj.pj_iKind = iKind;
  pj.pj_slAddress = cdc_slCurrentAddress;
  pj.pj_ptokToken = ptok;
  sccEmitPlaceholder(sccGetJumpOperandsSize(-1, FALSE));
}

// ---- Variables ----

void sccCompileVariableDeclaration(CSyntaxNode* psn) {
  CSyntaxNode* psnType = psn != nullptr ? psn->GetChild(0) : nullptr;
  CSyntaxNode* psnName = psn != nullptr ? psn->GetChild(1) : nullptr;
  if (psnType == nullptr || psnName == nullptr || psnName->stn_ptokToken == nullptr) {
    sccReportError("Invalid statement.");
  }
  // 1-2. Resolves the type and checks that the name is new to this scope.
  const CTypeID tiType = sccResolveTypeNode(psnType);
  const CString strName = psnName->stn_ptokToken->tk_strText.c_str();
  if (Symbols().IsDeclaredInScope(strName.c_str())) {
    sccReportError("multiple defition of %1. Already defined in this scope.", strArg(strName, "q"));
  }
  // 3. Applies the declarators and finds the initialiser.
  SLONG slKind = SOK_LOCAL;
  CDataType* pdt = nullptr;
  CSyntaxNode* psnInit = nullptr;
  if (psnName->GetChildCount() > 0) {
    const CTypeID tiDeclared = sccApplyDeclarators(psnName->GetFirstChild(), tiType, &slKind);
    pdt = sccResolveQuiet(tiDeclared);
    const CString strUnresolved = UnresolvedPartOf(tiDeclared);
    if (pdt == nullptr || strUnresolved != "") {
      sccReportError("unknown data type in variable declaration: %1.", strUnresolved);
    }
    FOREACHCHILD(psnName, itsn) {
      if (itsn->stn_eKind == SNK_OPERATOR) {
        psnInit = itsn;
        break;
      }
    }
  } else {
    pdt = sccResolveQuiet(tiType);
    const CString strUnresolved = UnresolvedPartOf(tiType);
    if (pdt == nullptr || strUnresolved != "")
      sccReportError("Unknown data type in declaration: %1.", strUnresolved);
  }

  if (!sccIsInStateBody()) {
    // 4. Declares a new local, constructed when its type needs it.
    sccDeclareName(strName.c_str());
    const INDEX iOperand = sccDeclareLocal(strName.c_str(), slKind, pdt);
    CScriptModule* pmod = sccGetCurrentModule();
    if (pmod != nullptr && !sccIsModuleDefined(pdt)) pmod->MarkUsedType(pdt);
    if (iOperand >= 0 && sccNeedsConstruction(pdt)) sccEmitConstruction(CTypeID(pdt), iOperand, 0);
  } else {
    // 5. Re-initialises a state variable, a member of the object, when its declaration is reached.
    const char* strShort = strName.c_str();
    for (const char* str = strShort; (str = strstr(str, "__")) != nullptr; str += 2) strShort = str + 2;
    const INDEX iOperand = sccFindSymbolOperand(strShort);
    if (iOperand < 0) sccReportError("Unknown identifier: '%1'.", strShort);
    CDataType* pdtMember = sccGetOperandType(iOperand);
    if (pdtMember != nullptr && sccNeedsConstruction(pdtMember)) {
      sccEmitConstruction(CTypeID(pdtMember), iOperand, 1);
      sccEmitConstruction(CTypeID(pdtMember), iOperand, 0);
    }
  }
  // 6. Compiles the initialiser last.
  if (psnInit != nullptr) sccCompileInitialization(psn);
}

// ---- Return ----

void sccCompileReturn(CSyntaxNode* psn) {
  // 1. Outside every function body, a console line's top level compiles a return to nothing;
  // anywhere else it is an error, as there is no function to return from.
  if (scc_iReturnValue < 0 || scc_iFunctionScope < 0) {
    if (scc_bRunningCommand) return;
    sccReportError("Invalid statement.");
  }
  // 2. Counts a return directly in the body block for the missing-return check.
  if (sccGetScopeDepth() == scc_iFunctionScope + 1) scc_bReturnInPrimaryScope = TRUE;
  // 3. Stores the value in the result slot.
  CDataType* pdtResult = sccGetOperandType(scc_iReturnValue);
  CSyntaxNode* psnValue = psn->GetFirstChild();
  if (pdtResult == nullptr || pdtResult->GetKind() == DTT_VOID) {
    if (psnValue != nullptr) sccReportError("function with return type 'void' can not return a value");
  } else {
    if (psnValue == nullptr) sccReportError("function must return a value");
    INDEX iValue = sccCompileExpression(psnValue);
    if (iValue < 0) sccReportError("error in expression");
    if (!sccAreTypesEquivalent(pdtResult, sccGetOperandType(iValue)))
      iValue = sccConvertOperand(pdtResult, iValue);
    if (iValue < 0) sccReportError("error in expression");
    const INDEX iSimple = sccGetSimpleTypeIndex(pdtResult);
    const INDEX iMove = iSimple >= 0 ? sccGetConversionOpcode(iSimple, iSimple) : -1;
    if (sccRetargetLastInfix(iValue, scc_iReturnValue, iMove)) {
      // The operation that made the value writes the result slot itself.
    } else if (iMove >= 0) {
      sccEmit(UWORD(iMove), {scc_iReturnValue, iValue});
    } else {
      sccEmit(OP_MOVN, {scc_iReturnValue, iValue, sccMakeSLONGConstant(pdtResult->GetSize())});
    }
  }
  // 4. Leaves the function's scopes and returns.
  sccEmitScopeDestructors(scc_iFunctionScope);
  sccEmit(OP_RET, {});
}

}  // namespace DrovaneEngine
