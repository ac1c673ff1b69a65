// The expression compiler: dispatch over the syntax tree, literals and identifiers, operators
// with the short-circuit "&&" and "||", initialisation of declared variables and 'if'.
#include "Core/Ident.h"
#include "compiler/CodeGen.h"
#include "compiler/Compiler.h"
#include "compiler/Expressions_local.h"
#include "compiler/OperatorTable.h"
#include "compiler/SymbolTable.h"
#include "compiler/SyntaxTree.h"
#include "compiler/Tokens.h"
#include "compiler/TypeModel.h"
#include "world/machine/Bytecode.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

// ---- Helpers ----

CDataType* sccExprOperandType(INDEX iOperand) {
  // The upper bound is the symbol table's current operand count, so an index it has not handed out
  // yields null here and never reaches the lookup.
  if (iOperand < 0 || iOperand >= scc_pscCompiler->sc_symSymbols.GetOperandsCount()) {
    return nullptr;
  }
  return sccGetOperandType(iOperand);
}

void sccEmitSLONGOperand(SLONG slValue) { cdcEmitOperand(sccMakeSLONGConstant(slValue)); }

void sccEmitBranchTarget(SLONG slTarget) {
  // The offset counts from the byte after this operand, so nothing may follow it in the
  // instruction. With the operand at address 100 and a target of 130, slEnd is 104 and the stored
  // offset is 26; a target below slEnd gives a negative offset.
  const SLONG slEnd = cdc_slCurrentAddress + SLONG(sizeof(SLONG));
  sccEmitSLONGOperand(slTarget - slEnd);
}

namespace {

// A null type matches no kind, so callers can pass the result of sccExprOperandType straight in.
BOOL IsKind(CDataType* pdt, INDEX iKind) { return pdt != nullptr && pdt->GetKind() == iKind; }

// Increments and decrements are not in this list, although they change their operand:
// sccCompilePrefix and sccCompilePostfix compile them.
BOOL IsAssignmentOperator(EScriptOperator eOperator) {
  switch (eOperator) {
    case SOP_ASSIGN:
    case SOP_ADD_ASSIGN:
    case SOP_SUB_ASSIGN:
    case SOP_MUL_ASSIGN:
    case SOP_DIV_ASSIGN:
    case SOP_MOD_ASSIGN:
    case SOP_BIT_AND_ASSIGN:
    case SOP_BIT_OR_ASSIGN:
    case SOP_BIT_XOR_ASSIGN:
    case SOP_BIT_SHL_ASSIGN:
    case SOP_BIT_SHR_ASSIGN:
      return TRUE;
    default:
      return FALSE;
  }
}

// The child at a position, reported as an invalid expression when the parser left it out.
CSyntaxNode* RequireChild(CSyntaxNode* psn, INDEX iChild) {
  CSyntaxNode* psnChild = psn->GetChild(iChild);
  if (psnChild == nullptr) {
    // The report does not return, so callers use the child without a null test of their own.
    sccReportError("Invalid expression.");
  }
  return psnChild;
}

// Restores the early-out depth when an error leaves the right operand of "&&" or "||".
class CEarlyOutGuard {
 public:
  CEarlyOutGuard() : eog_ctSaved(scc_ctEarlyOutDepth) { scc_ctEarlyOutDepth++; }
  // Writing the saved depth back, instead of counting down, also undoes whatever nested operands
  // left behind when an error unwinds through several levels.
  ~CEarlyOutGuard() { scc_ctEarlyOutDepth = eog_ctSaved; }
  CEarlyOutGuard(const CEarlyOutGuard&) = delete;
  CEarlyOutGuard& operator=(const CEarlyOutGuard&) = delete;

 private:
  INDEX eog_ctSaved;
};

}  // namespace

// ---- Expressions ----

INDEX sccCompileExpression(CSyntaxNode* psn, INDEX* piObject) {
  if (psn == nullptr) {
    sccReportError("Invalid expression.");
  }
  // Primary forms are tried first because a named constant is an identifier token too, and would
  // otherwise be taken by the plain identifier lookup below. The result may be -1 even when the
  // node was handled.
  INDEX iPrimary = -1;
  if (sccCompilePrimaryExpression(psn, iPrimary)) {
    return iPrimary;
  }

  CToken* ptok = psn->stn_ptokToken;
  const SLONG slToken = psn->GetTokenID();
  // 'cross' and 'dot' are keywords used as infix operators, so the token test below has to admit
  // them by name.
  const BOOL bCrossOrDot = slToken == TID_KWD_CROSS || slToken == TID_KWD_DOT;
  if (ptok == nullptr ||
      !(ptok->IsConst() || ptok->IsOperator() || slToken == TOKEN_IDENTIFIER || bCrossOrDot)) {
    sccReportError("Invalid expression.");
  }
  if (ptok->IsConst()) {
    return sccCompileLiteral(psn);
  }
  if (slToken == TOKEN_IDENTIFIER) {
    const INDEX iOperand = sccFindSymbolOperand(ptok->tk_strText.c_str());
    if (iOperand < 0) {
      sccReportError("Unknown identifier: '%1'.", ptok->tk_strText.c_str());
    }
    return iOperand;
  }
  const COperatorPrecedence* pop = psn->stn_popOperator;
  if (pop == nullptr) {
    // 'cross' and 'dot' nodes always carry their table entry; one without is as malformed as
    // any other operator node without it.
    sccReportError("constant or operator expected in expression.");
  }
  // Only this path hands piObject on. For any other callee it keeps the caller's -1, which
  // sccCompileCall takes as a call without an explicit object and, for a method, replaces with the
  // 'this' operand. The test comes before IsInfix so that a member operator cannot end up in
  // sccCompileBinary.
  if (pop->op_eOperator == SOP_MEMBER) {
    return sccCompileMemberAccess(psn, piObject);
  }
  if (pop->IsInfix()) {
    return sccCompileBinary(psn);
  }
  if (pop->IsPrefix()) {
    return sccCompilePrefix(psn);
  }
  return sccCompilePostfix(psn);
}

BOOL sccCompilePrimaryExpression(CSyntaxNode* psn, INDEX& iResult) {
  switch (psn->stn_eKind) {
    case SNK_CALL:
      iResult = sccCompileCall(psn);
      return TRUE;
    case SNK_ARRAY_ACCESS:
      iResult = sccCompileArrayAccess(psn);
      return TRUE;
    case SNK_CAST:
      iResult = sccCompileCast(psn);
      return TRUE;
    case SNK_IDENT:
      iResult = sccCompileIdentLiteral(psn);
      return TRUE;
    default:
      break;
  }
  const SLONG slToken = psn->GetTokenID();
  if (slToken == TID_KWD_MEMNEW) {
    iResult = sccCompileNew(psn);
    return TRUE;
  }
  if (slToken == TID_KWD_CLONE) {
    iResult = sccCompileClone(psn);
    return TRUE;
  }
  if (slToken == TOKEN_IDENTIFIER) {
    const INDEX iOperand = sccFindSymbolOperand(psn->stn_ptokToken->tk_strText.c_str());
    // Only a named constant is claimed here. Variables and unknown names return FALSE, and
    // sccCompileExpression then finds the operand or reports the name.
    if (iOperand >= 0 && sccGetOperand(iOperand).cod_slKind == SOK_NAMED_CONSTANT) {
      iResult = sccCompileComponentAccess(psn);
      return TRUE;
    }
  }
  return FALSE;
}

INDEX sccCompileLiteral(CSyntaxNode* psn) {
  const SLONG slToken = psn->GetTokenID();
  if (slToken != TOKEN_INTEGER && slToken != TOKEN_FLOAT && slToken != TOKEN_STRING) {
    sccReportError("Invalid constant type.");
  }
  return scc_pscCompiler->sc_symSymbols.AddTokenConstant(psn->stn_ptokToken);
}

INDEX sccCompileIdentLiteral(CSyntaxNode* psn) {
  if (psn->stn_ptokToken == nullptr) {
    sccReportError("Invalid constant type.");
  }
  const IDENT id = strConvertStringToID(psn->stn_ptokToken->tk_strText.c_str());
  return sccAddConstant(SCK_IDENT, &id);
}

// ---- Operators ----

INDEX sccCompileBinary(CSyntaxNode* psn) {
  const EScriptOperator eOperator = psn->stn_popOperator->op_eOperator;
  CSyntaxNode* psnLeft = RequireChild(psn, 0);
  CSyntaxNode* psnRight = RequireChild(psn, 1);
  const INDEX iLeft = sccCompileExpression(psnLeft);

  if (eOperator == SOP_LOG_AND || eOperator == SOP_LOG_OR) {
    // This return comes before the guard and the placeholders, so no reserved instruction is left
    // without its patch.
    if (iLeft == -1) {
      return -1;
    }
    // The left value decides the result: X = L, then a branch over the right operand's code
    // and the operation. Both wait for X, which the operation makes.
    CEarlyOutGuard eog;
    // Both addresses are kept for sccPatchShortCircuit, and each reserved size must equal the
    // operands written there later: a 16-bit X plus the left operand for the move, a 16-bit X plus
    // a 4-byte offset (6 bytes) for the branch.
    const SLONG slMove = cdc_slCurrentAddress;
    cdcEmitOpcode(SCC_EXPR_PLACEHOLDER, SLONG(sizeof(SWORD)) + cdcGetOperandSize(iLeft));
    const SLONG slBranch = cdc_slCurrentAddress;
    cdcEmitOpcode(SCC_EXPR_PLACEHOLDER, SLONG(sizeof(SWORD)) + SLONG(sizeof(SLONG)));
    const INDEX iRight = sccCompileExpression(psnRight);
    // The -1 asks the operation to make the result operand itself; that operand is the X which the
    // patched instructions use.
    INDEX iResult = -1;
    if (iRight != -1) {
      sccEmitInfixOperation(psn, iResult, iLeft, iRight);
    }
    if (iResult == -1) {
      // The placeholders cannot stay in code that compiles.
      sccReportError("error in expression");
    }
    sccPatchShortCircuit(psn, slMove, slBranch, iResult, iLeft);
    return iResult;
  }

  INDEX iRight = sccCompileExpression(psnRight);
  if (iLeft == -1 || iRight == -1) {
    return -1;
  }
  // Assignments leave before the pointer and handle tests, so that storing into a pointer or
  // handle is not compiled as an operation on its value.
  if (IsAssignmentOperator(eOperator)) {
    return sccCompileAssignment(psn, iLeft, iRight);
  }
  CDataType* pdtLeft = sccExprOperandType(iLeft);
  CDataType* pdtRight = sccExprOperandType(iRight);
  // Pointers are tested before handles, so a pointer paired with a handle goes to the pointer
  // operation.
  if (IsKind(pdtLeft, DTT_POINTER) || IsKind(pdtRight, DTT_POINTER) || IsKind(pdtLeft, DTT_SMARTPOINTER) ||
      IsKind(pdtRight, DTT_SMARTPOINTER)) {
    return sccEmitPointerOperation(psn, iLeft, iRight);
  }
  if (IsKind(pdtLeft, DTT_HANDLE) || IsKind(pdtRight, DTT_HANDLE)) {
    return sccEmitHandleOperation(psn, iLeft, iRight);
  }
  INDEX iResult = -1;
  sccEmitInfixOperation(psn, iResult, iLeft, iRight);
  return iResult;
}

void sccPatchShortCircuit(CSyntaxNode* psn, SLONG slMove, SLONG slBranch, INDEX iResult, INDEX iLeft) {
  // At this point the address lies behind the right operand and the operation, so it serves both
  // as the branch target and as the place where emission continues.
  const SLONG slEnd = cdc_slCurrentAddress;
  // X in the 16-bit frame-offset form, so that the instructions fill their reserved room
  // exactly whatever the offset.
  const SWORD swResult = SWORD(sccGetOperandValue(iResult));

  // Emission writes at the current address, so moving it back overwrites the placeholder. The
  // operands must follow in the order and sizes that were reserved.
  cdc_slCurrentAddress = slMove;
  cdcEmitOpcode(OP_MOV_L2L, 0);
  cdcEmitStackOperand(swResult, TRUE, FALSE);
  cdcEmitOperand(iLeft);

  cdc_slCurrentAddress = slBranch;
  // As in sccCompileIf, OP_BRA_NE is the branch taken when its operand is false. For "a && b" with
  // a false, X already holds a, and the branch skips both the code of b and the operation; "||"
  // uses the opposite branch and skips when a is true.
  cdcEmitOpcode(psn->stn_popOperator->op_eOperator == SOP_LOG_AND ? OP_BRA_NE : OP_BRA_EQ, 0);
  cdcEmitStackOperand(swResult, TRUE, FALSE);
  sccEmitBranchTarget(slEnd);

  // Without this, the next instruction would overwrite the code of the right operand.
  cdc_slCurrentAddress = slEnd;
}

INDEX sccCompileAssignment(CSyntaxNode* psn, INDEX iLeft, INDEX iRight) {
  if (psn->stn_popOperator->op_eOperator == SOP_ASSIGN) {
    sccEmitAssignment(psn, iLeft, iRight, FALSE);
    // The left operand is the value of the expression, so in "a = b = c" the inner assignment
    // returns b, which is then stored into a.
    return iLeft;
  }
  CDataType* pdtLeft = sccExprOperandType(iLeft);
  CDataType* pdtRight = sccExprOperandType(iRight);
  // Pointers leave before the type comparison: in "p += 2" the two types differ by design, and the
  // operands must not go through the conversion below.
  if (IsKind(pdtLeft, DTT_POINTER) || IsKind(pdtRight, DTT_POINTER)) {
    sccEmitPointerCompoundAssignment(psn, iLeft, iRight);
    return iLeft;
  }
  if (!sccAreTypesEquivalent(pdtLeft, pdtRight)) {
    sccConvertToOperandType(iLeft, iRight);
  }
  sccEmitCompoundAssignment(psn, iLeft, iRight);
  return iLeft;
}

INDEX sccCompilePrefix(CSyntaxNode* psn) {
  const INDEX iOperand = sccCompileExpression(RequireChild(psn, 0));
  const EScriptOperator eOperator = psn->stn_popOperator->op_eOperator;
  // The changed operand is itself the result here, so no temporary is made; the other prefix
  // operators return an operand of their own.
  if (eOperator == SOP_PRE_INC || eOperator == SOP_PRE_DEC) {
    sccEmitIncrement(psn, iOperand);
    return iOperand;
  }
  return sccEmitPrefixOperation(psn, iOperand);
}

INDEX sccCompilePostfix(CSyntaxNode* psn) {
  const INDEX iOperand = sccCompileExpression(RequireChild(psn, 0));
  // Without an operand the operation reports the missing operand itself.
  const INDEX iResult = iOperand != -1 ? sccAddTemporary(sccExprOperandType(iOperand)) : -1;
  sccEmitPostfixOperation(psn, iResult, iOperand);
  return iResult;
}

// ---- Initialisation and 'if' ----

void sccCompileInitialization(CSyntaxNode* psnDeclaration) {
  // The initialiser node itself; a declaration or its declared name lead to their first
  // operator child.
  CSyntaxNode* psnInit = psnDeclaration;
  // The search narrows in two steps: a variable node leads to its last child, and if that is a
  // declared name, its first operator child is taken. A name without an operator child leaves
  // null, which is reported below, so this must be called only for declarations that have an
  // initialiser.
  if (psnInit != nullptr && psnInit->stn_eKind == SNK_VARIABLE) {
    psnInit = psnInit->GetLastChild();
  }
  if (psnInit != nullptr && psnInit->stn_eKind == SNK_DECLARED_NAME) {
    CSyntaxNode* psnFound = nullptr;
    FOREACHCHILD(psnInit, itsn) {
      if (itsn->stn_eKind == SNK_OPERATOR) {
        psnFound = &*itsn;
        break;
      }
    }
    psnInit = psnFound;
  }
  if (psnInit == nullptr || psnInit->stn_popOperator == nullptr ||
      psnInit->stn_popOperator->op_eOperator != SOP_ASSIGN) {
    sccReportError("'=' expected to mark identifier initialization");
  }
  CSyntaxNode* psnLeft = psnInit->GetChild(0);
  CSyntaxNode* psnRight = psnInit->GetChild(1);
  if (psnLeft == nullptr || psnRight == nullptr) {
    sccReportError("error in expression");
  }
  // The declared name is compiled like any other expression, so its symbol must exist before this
  // call or the lookup reports it as unknown.
  INDEX iLeft = sccCompileExpression(psnLeft);
  INDEX iRight = sccCompileExpression(psnRight);
  if (iLeft == -1 || iRight == -1) {
    sccReportError("error in expression");
  }
  // TRUE marks the store as an initialisation; sccCompileAssignment passes FALSE for an ordinary
  // "=".
  sccEmitAssignment(psnInit, iLeft, iRight, TRUE);
}

void sccCompileIf(CSyntaxNode* psnIf) {
  CSyntaxNode* psnCondition = psnIf->GetChild(0);
  CSyntaxNode* psnThen = psnIf->GetChild(1);
  CSyntaxNode* psnElse = psnIf->GetChild(2);
  if (psnCondition == nullptr || psnThen == nullptr) {
    sccReportError("Invalid statement.");
  }
  const INDEX iCondition = sccCompileExpression(psnCondition);
  if (iCondition == -1) {
    sccReportError("error in expression");
  }
  sccCheckBranchCondition(iCondition);
  const SLONG slBranch = cdc_slCurrentAddress;
  // The room must match the patch below exactly: the condition operand followed by the 4-byte
  // offset. The target is unknown until the 'then' block has been compiled.
  cdcEmitOpcode(SCC_EXPR_PLACEHOLDER, cdcGetOperandSize(iCondition) + SLONG(sizeof(SLONG)));

  sccCompileBlock(psnThen);

  SLONG slBranchTarget = cdc_slCurrentAddress;
  SLONG slJump = -1;
  if (psnElse != nullptr) {
    slJump = cdc_slCurrentAddress;
    cdcEmitOpcode(SCC_EXPR_PLACEHOLDER, SLONG(sizeof(SLONG)));
    // The false branch must land behind the reserved jump. If it landed on the jump, a false
    // condition would skip the 'else' part as well.
    slBranchTarget = cdc_slCurrentAddress;
  }
  // Example: if the branch ends at 20, the jump behind the 'then' block ends at 56 and the 'else'
  // part ends at 80, the branch stores 56 - 20 = 36 and the jump stores 80 - 56 = 24. Without an
  // 'else' the branch leads to the end of the 'then' block and no jump exists.
  SLONG slEnd = cdc_slCurrentAddress;
  cdc_slCurrentAddress = slBranch;
  cdcEmitOpcode(OP_BRA_NE, 0);
  cdcEmitOperand(iCondition);
  sccEmitBranchTarget(slBranchTarget);
  cdc_slCurrentAddress = slEnd;

  if (psnElse != nullptr) {
    // An 'else' part that is not a block, such as a chained 'if', is compiled as a statement of
    // its own.
    if (psnElse->stn_eKind == SNK_BLOCK) {
      sccCompileBlock(psnElse);
    } else {
      sccCompileStatement(psnElse);
    }
    // The end is read again because the 'else' code has moved the address since the branch was
    // patched.
    slEnd = cdc_slCurrentAddress;
    cdc_slCurrentAddress = slJump;
    cdcEmitOpcode(OP_JUMP, 0);
    sccEmitBranchTarget(slEnd);
    cdc_slCurrentAddress = slEnd;
  }
}

}  // namespace DrovaneEngine
