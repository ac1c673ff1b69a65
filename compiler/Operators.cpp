// The operator table and the operators on simple types, pointers and handles: infix, compound
// assignment, prefix, increment and postfix operations.
#include <cstring>

#include "compiler/Compiler.h"
#include "compiler/Operators_local.h"
#include "compiler/SymbolTable.h"
#include "compiler/SyntaxTree.h"
#include "compiler/TypeModel.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

namespace {

constexpr SLONG NO = SCC_OPCODE_NONE;
constexpr SLONG PASS = SCC_OPCODE_PASSTHROUGH;

// Row: operator index 0..36 (EScriptOperator); column: simple-type index (D F L LS W WS B BS S ID),
// an enumeration in column L.
const SLONG _aaslOperators[SCC_OPERATOR_ROWS][SCC_SIMPLE_TYPES] = {
    /* 0 + */ {OP_ADD_D, OP_ADD_F, OP_ADD_L, OP_ADD_L, OP_ADD_W, OP_ADD_W, OP_ADD_B, OP_ADD_B, OP_ADD_S, NO},
    /* 1 - */ {OP_SUB_D, OP_SUB_F, OP_SUB_L, OP_SUB_L, OP_SUB_W, OP_SUB_W, OP_SUB_B, OP_SUB_B, NO, NO},
    /* 2 * */ {OP_MUL_D, OP_MUL_F, OP_MUL_L, OP_MUL_LS, OP_MUL_W, OP_MUL_WS, OP_MUL_B, OP_MUL_BS, NO, NO},
    /* 3 / */ {OP_DIV_D, OP_DIV_F, OP_DIV_L, OP_DIV_LS, OP_DIV_W, OP_DIV_WS, OP_DIV_B, OP_DIV_BS, NO, NO},
    /* 4 % */ {NO, NO, OP_MOD_L, OP_MOD_LS, OP_MOD_W, OP_MOD_WS, OP_MOD_B, OP_MOD_BS, NO, NO},
    /* 5 -x */ {OP_NEG_D, OP_NEG_F, OP_NEG_L, OP_NEG_L, OP_NEG_W, OP_NEG_W, OP_NEG_B, OP_NEG_B, NO, NO},
    /* 6 +x */ {PASS, PASS, PASS, PASS, PASS, PASS, PASS, PASS, NO, NO},
    /* 7 ++x */ {NO, NO, OP_INC_L, OP_INC_LS, OP_INC_W, OP_INC_WS, OP_INC_B, OP_INC_BS, NO, NO},
    /* 8 --x */ {NO, NO, OP_DEC_L, OP_DEC_LS, OP_DEC_W, OP_DEC_WS, OP_DEC_B, OP_DEC_BS, NO, NO},
    /* 9 x++ */ {NO, NO, OP_INC_L, OP_INC_LS, OP_INC_W, OP_INC_WS, OP_INC_B, OP_INC_BS, NO, NO},
    /* 10 x-- */ {NO, NO, OP_DEC_L, OP_DEC_LS, OP_DEC_W, OP_DEC_WS, OP_DEC_B, OP_DEC_BS, NO, NO},
    /* 11 = */
    {OP_MOV_D2D, OP_MOV_F2F, OP_MOV_L2L, OP_MOV_L2L, OP_MOV_W2W, OP_MOV_W2W, OP_MOV_B2B, OP_MOV_B2B, OP_MOV_S,
     OP_MOV_ID2ID},
    /* 12 += */
    {OP_ADD_D, OP_ADD_F, OP_ADD_L, OP_ADD_L, OP_ADD_W, OP_ADD_W, OP_ADD_B, OP_ADD_B, OP_ADD_S, NO},
    /* 13 -= */ {OP_SUB_D, OP_SUB_F, OP_SUB_L, OP_SUB_L, OP_SUB_W, OP_SUB_W, OP_SUB_B, OP_SUB_B, NO, NO},
    /* 14 *= */ {OP_MUL_D, OP_MUL_F, OP_MUL_L, OP_MUL_LS, OP_MUL_W, OP_MUL_WS, OP_MUL_B, OP_MUL_BS, NO, NO},
    /* 15 /= */ {OP_DIV_D, OP_DIV_F, OP_DIV_L, OP_DIV_LS, OP_DIV_W, OP_DIV_WS, OP_DIV_B, OP_DIV_BS, NO, NO},
    /* 16 %= */ {NO, NO, OP_MOD_L, OP_MOD_LS, OP_MOD_W, OP_MOD_WS, OP_MOD_B, OP_MOD_BS, NO, NO},
    /* 17 == */
    {OP_CMP_EQ_D, OP_CMP_EQ_F, OP_CMP_EQ_L, OP_CMP_EQ_L, OP_CMP_EQ_W, OP_CMP_EQ_W, OP_CMP_EQ_B, OP_CMP_EQ_B,
     OP_CMP_EQ_S, OP_CMP_EQ_ID},
    /* 18 != */
    {OP_CMP_NE_D, OP_CMP_NE_F, OP_CMP_NE_L, OP_CMP_NE_L, OP_CMP_NE_W, OP_CMP_NE_W, OP_CMP_NE_B, OP_CMP_NE_B,
     OP_CMP_NE_S, OP_CMP_NE_ID},
    /* 19 > */
    {OP_CMP_GT_D, OP_CMP_GT_F, OP_CMP_GT_L, OP_CMP_GT_LS, OP_CMP_GT_W, OP_CMP_GT_WS, OP_CMP_GT_B,
     OP_CMP_GT_BS, OP_CMP_GT_S, OP_CMP_GT_ID},
    /* 20 >= */
    {OP_CMP_GE_D, OP_CMP_GE_F, OP_CMP_GE_L, OP_CMP_GE_LS, OP_CMP_GE_W, OP_CMP_GE_WS, OP_CMP_GE_B,
     OP_CMP_GE_BS, OP_CMP_GE_S, OP_CMP_GE_ID},
    /* 21 < */
    {OP_CMP_LT_D, OP_CMP_LT_F, OP_CMP_LT_L, OP_CMP_LT_LS, OP_CMP_LT_W, OP_CMP_LT_WS, OP_CMP_LT_B,
     OP_CMP_LT_BS, OP_CMP_LT_S, OP_CMP_LT_ID},
    /* 22 <= */
    {OP_CMP_LE_D, OP_CMP_LE_F, OP_CMP_LE_L, OP_CMP_LE_LS, OP_CMP_LE_W, OP_CMP_LE_WS, OP_CMP_LE_B,
     OP_CMP_LE_BS, OP_CMP_LE_S, OP_CMP_LE_ID},
    /* 23 && */
    {NO, NO, OP_LOG_AND_L, OP_LOG_AND_L, OP_LOG_AND_W, OP_LOG_AND_W, OP_LOG_AND_B, OP_LOG_AND_B, NO, NO},
    /* 24 || */
    {NO, NO, OP_LOG_OR_L, OP_LOG_OR_L, OP_LOG_OR_W, OP_LOG_OR_W, OP_LOG_OR_B, OP_LOG_OR_B, NO, NO},
    /* 25 ! */
    {NO, NO, OP_LOG_NOT_L, OP_LOG_NOT_L, OP_LOG_NOT_W, OP_LOG_NOT_W, OP_LOG_NOT_B, OP_LOG_NOT_B, NO, NO},
    /* 26 & */
    {NO, NO, OP_BIT_AND_L, OP_BIT_AND_L, OP_BIT_AND_W, OP_BIT_AND_W, OP_BIT_AND_B, OP_BIT_AND_B, NO, NO},
    /* 27 | */ {NO, NO, OP_BIT_OR_L, OP_BIT_OR_L, OP_BIT_OR_W, OP_BIT_OR_W, OP_BIT_OR_B, OP_BIT_OR_B, NO, NO},
    /* 28 ^ */
    {NO, NO, OP_BIT_XOR_L, OP_BIT_XOR_L, OP_BIT_XOR_W, OP_BIT_XOR_W, OP_BIT_XOR_B, OP_BIT_XOR_B, NO, NO},
    /* 29 ~ */
    {NO, NO, OP_BIT_NOT_L, OP_BIT_NOT_L, OP_BIT_NOT_W, OP_BIT_NOT_W, OP_BIT_NOT_B, OP_BIT_NOT_B, NO, NO},
    /* 30 << */
    {NO, NO, OP_BIT_SHL_L, OP_BIT_SHL_L, OP_BIT_SHL_W, OP_BIT_SHL_W, OP_BIT_SHL_B, OP_BIT_SHL_B, NO, NO},
    /* 31 >> */
    {NO, NO, OP_BIT_SHR_L, OP_BIT_SHR_L, OP_BIT_SHR_W, OP_BIT_SHR_W, OP_BIT_SHR_B, OP_BIT_SHR_B, NO, NO},
    /* 32 &= */
    {NO, NO, OP_BIT_AND_L, OP_BIT_AND_L, OP_BIT_AND_W, OP_BIT_AND_W, OP_BIT_AND_B, OP_BIT_AND_B, NO, NO},
    /* 33 |= */
    {NO, NO, OP_BIT_OR_L, OP_BIT_OR_L, OP_BIT_OR_W, OP_BIT_OR_W, OP_BIT_OR_B, OP_BIT_OR_B, NO, NO},
    /* 34 ^= */
    {NO, NO, OP_BIT_XOR_L, OP_BIT_XOR_L, OP_BIT_XOR_W, OP_BIT_XOR_W, OP_BIT_XOR_B, OP_BIT_XOR_B, NO, NO},
    /* 35 <<= */
    {NO, NO, OP_BIT_SHL_L, OP_BIT_SHL_L, OP_BIT_SHL_W, OP_BIT_SHL_W, OP_BIT_SHL_B, OP_BIT_SHL_B, NO, NO},
    /* 36 >>= */
    {NO, NO, OP_BIT_SHR_L, OP_BIT_SHR_L, OP_BIT_SHR_W, OP_BIT_SHR_W, OP_BIT_SHR_B, OP_BIT_SHR_B, NO, NO},
};

// Ranks of sccUnifyOperandTypes: CString > DOUBLE > FLOAT > {ULONG, SLONG} > {UWORD, SWORD};
// 0 for the types outside the ranking.
INDEX Rank(CDataType* pdt) {
  switch (sccGetOperatorColumn(pdt)) {
    case SST_CSTRING:
      return 5;
    case SST_DOUBLE:
      return 4;
    case SST_FLOAT:
      return 3;
    case SST_ULONG:
    case SST_SLONG:
      return 2;
    case SST_UWORD:
    case SST_SWORD:
      return 1;
    default:
      return 0;
  }
}

UWORD CheckedOpcode(INDEX iOperator, INDEX iColumn, const char* strMessage) {
  const SLONG slOpcode = sccGetOperatorOpcode(iOperator, iColumn);
  if (slOpcode == SCC_OPCODE_NONE) sccReportError(strMessage);
  return UWORD(slOpcode);
}

}  // namespace

SLONG sccGetOperatorOpcode(INDEX iOperator, INDEX iColumn) {
  if (iOperator < 0 || iOperator >= SCC_OPERATOR_ROWS || iColumn < 0 || iColumn >= SCC_SIMPLE_TYPES) {
    return SCC_OPCODE_NONE;
  }
  return _aaslOperators[iOperator][iColumn];
}

INDEX sccGetNodeOperator(CSyntaxNode* psn) {
  if (psn == nullptr) return -1;
  if (psn->stn_popOperator != nullptr) return psn->stn_popOperator->op_eOperator;
  const COperatorPrecedence* pop = COperatorPrecedence::FindInfix(psn->GetTokenID(), scc_aopOperators);
  return pop != nullptr ? INDEX(pop->op_eOperator) : -1;
}

BOOL sccIsComparisonOperator(INDEX iOperator) { return iOperator >= SOP_CMP_EQ && iOperator <= SOP_CMP_LE; }

BOOL sccIsAssignmentOperator(INDEX iOperator) {
  return (iOperator >= SOP_ASSIGN && iOperator <= SOP_MOD_ASSIGN) ||
         (iOperator >= SOP_BIT_AND_ASSIGN && iOperator <= SOP_BIT_SHR_ASSIGN);
}

// ---- Simple operators ----

namespace {

// The last simple operation emitted: "x = a op b" writes x from the operation itself instead
// of through the temporary and a move (one instruction less in loops and updates).
struct CInfixRecord {
  CScriptCode* ir_pcode = nullptr;
  SLONG ir_slStart = -1;  // address of the operation's instruction
  SLONG ir_slEnd = -1;    // address behind it
  UWORD ir_uwOpcode = 0;
  INDEX ir_iResult = -1;  // the result temporary, and the two operands
  INDEX ir_iLeft = -1;
  INDEX ir_iRight = -1;
  // What the operands denoted and the bytes written, checked before the record is used, so
  // that a record left over from another compilation can never be taken for this one.
  SccOperand ir_aso[3];
  UBYTE ir_aubCode[32] = {};
};

// TRUE when both descriptors denote the same operand.
BOOL SameOperand(const SccOperand& so1, const SccOperand& so2) {
  return so1.cod_slKind == so2.cod_slKind && so1.cod_slValue == so2.cod_slValue &&
         so1.cod_pdtType == so2.cod_pdtType;
}

CInfixRecord _irLast;

}  // namespace

INDEX sccUnifyOperandTypes(INDEX& iLeft, INDEX& iRight) {
  CDataType* pdtLeft = sccGetOperandType(iLeft);
  CDataType* pdtRight = sccGetOperandType(iRight);
  if (pdtLeft == pdtRight) return -1;
  const INDEX iLeftRank = Rank(pdtLeft);
  if (iLeftRank == 5 || (iLeftRank > 0 && Rank(pdtRight) <= iLeftRank)) {
    return sccConvertOperand(pdtLeft, iRight);
  }
  return sccConvertOperand(pdtRight, iLeft);
}

void sccEmitInfixOperation(CSyntaxNode* psn, INDEX& iResult, INDEX iLeft, INDEX iRight) {
  if (iLeft < 0 || iRight < 0) sccReportError("invalid expression (infix operation).");
  iLeft = sccReadThroughReference(iLeft);
  iRight = sccReadThroughReference(iRight);
  if (sccGetOperatorColumn(sccGetOperandType(iLeft)) < 0 ||
      sccGetOperatorColumn(sccGetOperandType(iRight)) < 0) {
    sccCallBinaryOperatorFunction(psn, iResult, iLeft, iRight);
    return;
  }
  if (!sccAreTypesEquivalent(sccGetOperandType(iLeft), sccGetOperandType(iRight))) {
    sccUnifyOperandTypes(iLeft, iRight);
  }
  const INDEX iOperator = sccGetNodeOperator(psn);
  CDataType* pdtLeft = sccGetOperandType(iLeft);
  // Operators without a row (cross, dot, ...) have no instruction for simple operands.
  const SLONG slOpcode = sccGetOperatorOpcode(iOperator, sccGetOperatorColumn(pdtLeft));
  if (slOpcode == SCC_OPCODE_NONE) sccReportError("invalid type combination in an expression.");
  if (slOpcode == SCC_OPCODE_PASSTHROUGH) {
    iResult = iLeft;
    return;
  }
  iResult = sccAddResultTemporary(sccIsComparisonOperator(iOperator) ? md_pdtULONG : pdtLeft);
  const SLONG slStart = cdc_slCurrentAddress;
  sccEmit(UWORD(slOpcode), {iResult, iLeft, iRight});
  // A short-circuit operation is a branch target's predecessor: its result must stay where the
  // skipped path finds it, so it is never retargeted.
  _irLast = CInfixRecord();
  CScriptCode* pcode = cdc_pmodCurrentModule;
  const SLONG slEnd = cdc_slCurrentAddress;
  if (iOperator != SOP_LOG_AND && iOperator != SOP_LOG_OR && pcode != nullptr && slStart >= 0 &&
      slEnd > slStart && slEnd - slStart <= SLONG(sizeof(_irLast.ir_aubCode)) &&
      slEnd <= pcode->scm_aubCode.sa_UsedCount) {
    CInfixRecord& ir = _irLast;
    ir.ir_pcode = pcode;
    ir.ir_slStart = slStart;
    ir.ir_slEnd = slEnd;
    ir.ir_uwOpcode = UWORD(slOpcode);
    ir.ir_iResult = iResult;
    ir.ir_iLeft = iLeft;
    ir.ir_iRight = iRight;
    ir.ir_aso[0] = sccGetOperand(iResult);
    ir.ir_aso[1] = sccGetOperand(iLeft);
    ir.ir_aso[2] = sccGetOperand(iRight);
    memcpy(ir.ir_aubCode, pcode->scm_aubCode.sa_Array + slStart, size_t(slEnd - slStart));
  }
}

BOOL sccRetargetLastInfix(INDEX iTemporary, INDEX iDestination, INDEX iMoveOpcode) {
  const CInfixRecord ir = _irLast;
  _irLast = CInfixRecord();
  // Only a copy that moves the value as it is (a same-width move) can be left out. A joined
  // string goes straight into its destination too: the join reads both texts before it
  // replaces the destination's, so the destination may be one of them, and the text is then
  // copied once instead of twice.
  const BOOL bStringJoin = iMoveOpcode == OP_MOV_S && ir.ir_uwOpcode == OP_ADD_S;
  if (iMoveOpcode != OP_MOV_D2D && iMoveOpcode != OP_MOV_F2F && iMoveOpcode != OP_MOV_L2L &&
      iMoveOpcode != OP_MOV_W2W && iMoveOpcode != OP_MOV_B2B && !bStringJoin) {
    return FALSE;
  }
  // Only the instruction just emitted, in this module, that wrote this very temporary.
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr || ir.ir_pcode != pcode || ir.ir_iResult != iTemporary || ir.ir_slStart < 0 ||
      ir.ir_slEnd != cdc_slCurrentAddress || cdc_slModeWordPosition != ir.ir_slStart + 2 ||
      ir.ir_slEnd > pcode->scm_aubCode.sa_UsedCount ||
      memcmp(ir.ir_aubCode, pcode->scm_aubCode.sa_Array + ir.ir_slStart,
             size_t(ir.ir_slEnd - ir.ir_slStart)) != 0 ||
      // The operands were made before their result temporary: lower indexes, which exist.
      ir.ir_iLeft < 0 || ir.ir_iLeft >= iTemporary || ir.ir_iRight < 0 || ir.ir_iRight >= iTemporary ||
      sccGetOperand(iTemporary).cod_slKind != SOK_TEMPORARY ||
      !SameOperand(sccGetOperand(iTemporary), ir.ir_aso[0]) ||
      !SameOperand(sccGetOperand(ir.ir_iLeft), ir.ir_aso[1]) ||
      !SameOperand(sccGetOperand(ir.ir_iRight), ir.ir_aso[2])) {
    return FALSE;
  }
  // A plain frame slot as the destination: its address never fails nor reports, so writing it
  // from the operation instead of from a move after it changes nothing the script can see.
  const SLONG slKind = sccGetOperand(iDestination).cod_slKind;
  if (slKind != SOK_ARGUMENT && slKind != SOK_LOCAL && slKind != SOK_TEMPORARY) {
    return FALSE;
  }
  cdc_slCurrentAddress = ir.ir_slStart;
  sccEmit(ir.ir_uwOpcode, {iDestination, ir.ir_iLeft, ir.ir_iRight});
  return TRUE;
}

void sccEmitCompoundAssignment(CSyntaxNode* psn, INDEX iLeft, INDEX iRight) {
  if (iLeft < 0 || iRight < 0) sccReportError("invalid expression (assignment operation).");
  if (!sccIsLvalue(iLeft)) sccReportError("left part of the expression is not a lvalue.");
  iLeft = sccReadThroughReference(iLeft);
  iRight = sccReadThroughReference(iRight);
  const INDEX iColumn = sccGetOperatorColumn(sccGetOperandType(iLeft));
  if (iColumn < 0) {
    INDEX iResult = iLeft;
    sccCallBinaryOperatorFunction(psn, iResult, iLeft, iRight);
    return;
  }
  const UWORD uwOpcode =
      CheckedOpcode(sccGetNodeOperator(psn), iColumn, "invalid type combination in an expression.");
  sccEmit(uwOpcode, {iLeft, iLeft, iRight});
}

INDEX sccEmitPrefixOperation(CSyntaxNode* psn, INDEX iOperand) {
  if (iOperand < 0) sccReportError("invalid expression (prefix operation).");
  iOperand = sccReadThroughReference(iOperand);
  const INDEX iOperator = sccGetNodeOperator(psn);
  CDataType* pdt = sccGetOperandType(iOperand);
  if (iOperator == SOP_DEREFERENCE) return sccEmitDereference(psn, iOperand, pdt);
  if (iOperator == SOP_ADDRESS_OF) return sccEmitPointerToOperand(iOperand, pdt);
  const INDEX iColumn = sccGetOperatorColumn(pdt);
  if (iColumn < 0) {
    const INDEX iResult = sccAddResultTemporary(pdt);
    sccCallUnaryOperatorFunction(psn, iResult, iOperand);
    return iResult;
  }
  const SLONG slOpcode = sccGetOperatorOpcode(iOperator, iColumn);
  if (slOpcode == SCC_OPCODE_NONE) sccReportError("prefix operation on non-compatible type.");
  if (slOpcode == SCC_OPCODE_PASSTHROUGH) return iOperand;
  const INDEX iResult = sccAddResultTemporary(pdt);
  sccEmit(UWORD(slOpcode), {iResult, iOperand});
  return iResult;
}

void sccEmitIncrement(CSyntaxNode* psn, INDEX iOperand) {
  if (iOperand < 0) sccReportError("invalid expression (increment)\n");
  iOperand = sccReadThroughReference(iOperand);
  const INDEX iColumn = sccGetOperatorColumn(sccGetOperandType(iOperand));
  if (iColumn < 0) {
    // Also "++" on a pointer: it is looked up as an operator function.
    sccCallUnaryOperatorFunction(psn, iOperand, iOperand);
    return;
  }
  const UWORD uwOpcode =
      CheckedOpcode(sccGetNodeOperator(psn), iColumn, "prefix operation on non-compatible type.");
  sccEmit(uwOpcode, {iOperand, sccMakeSLONGConstant(1)});
}

void sccEmitPostfixOperation(CSyntaxNode* psn, INDEX iResult, INDEX iOperand) {
  if (iOperand < 0 || iResult < 0) sccReportError("invalid expression (postfix operation).");
  iOperand = sccReadThroughReference(iOperand);
  CDataType* pdt = sccGetOperandType(iOperand);
  const INDEX iOperator = sccGetNodeOperator(psn);
  if (sccIsKind(pdt, DTT_POINTER)) {
    const SLONG slKind = sccGetOperand(iOperand).cod_slKind;
    if (slKind == SOK_THIS_POINTER || slKind == SOK_SUPER_POINTER) {
      sccReportError("left part of the expression is not a lvalue.");
    }
    // The old value is kept with the P-byte move; the pointer steps by the pointee's size with
    // the machine's pointer addition, so that the whole address is carried.
    CheckedOpcode(iOperator, SST_ULONG, "postfix operation on non-integral type.");
    CDataType* pdtPointee = sccGetTargetType(pdt);
    const SLONG slStep = pdtPointee != nullptr ? pdtPointee->GetSize() : 0;
    const INDEX iPointer = sccLoadPointerLocal(iOperand);
    sccEmit(OP_MOV_D2D, {iResult, iPointer});
    const INDEX iStep = sccMakeSLONGConstant(iOperator == SOP_POST_DEC ? -slStep : slStep);
    sccEmit(OP_ADD_L2PTR, {iOperand, iPointer, iStep});
    return;
  }
  const INDEX iColumn = sccGetOperatorColumn(pdt);
  const UWORD uwOpcode = CheckedOpcode(iOperator, iColumn, "postfix operation on non-integral type.");
  sccEmit(UWORD(sccGetConversionOpcode(iColumn, iColumn)), {iResult, iOperand});
  sccEmit(uwOpcode, {iOperand, sccMakeSLONGConstant(1)});
}

// ---- Pointers ----

INDEX sccMakeHalvesAddressable(INDEX iOperand) {
  const SLONG slKind = sccGetOperand(iOperand).cod_slKind;
  if (slKind == SOK_ARGUMENT || slKind == SOK_LOCAL || slKind == SOK_TEMPORARY || slKind == SOK_CONSTANT) {
    return iOperand;
  }
  const INDEX iCopy = sccAddTemporary(md_pdtVoidPointer);
  sccEmitMove(iCopy, iOperand);
  return iCopy;
}

void sccEmitWideComparison(INDEX iOperator, INDEX iResult, INDEX iLeft, INDEX iRight) {
  // The machine compares 4-byte values; a P-byte address is compared as its high halves, and
  // as its low halves when the high halves are equal (both unsigned).
  static_assert(VM_POINTER_SIZE == 2 * SLONG(sizeof(ULONG)), "pointers are compared as two halves");
  iLeft = sccMakeHalvesAddressable(iLeft);
  iRight = sccMakeHalvesAddressable(iRight);
  auto Half = [](INDEX iOperand, SLONG slHalf) {
    const SccOperand so = sccGetOperand(iOperand);
    return sccAddAlias(so.cod_slKind, so.cod_slValue + slHalf * SLONG(sizeof(ULONG)), md_pdtULONG);
  };
  const INDEX iLeftLow = Half(iLeft, 0), iLeftHigh = Half(iLeft, 1);
  const INDEX iRightLow = Half(iRight, 0), iRightHigh = Half(iRight, 1);
  if (iOperator == SOP_CMP_EQ || iOperator == SOP_CMP_NE) {
    const UWORD uwCompare = iOperator == SOP_CMP_EQ ? OP_CMP_EQ_L : OP_CMP_NE_L;
    const INDEX iHigh = sccAddTemporary(md_pdtSLONG);
    sccEmit(uwCompare, {iResult, iLeftLow, iRightLow});
    sccEmit(uwCompare, {iHigh, iLeftHigh, iRightHigh});
    sccEmit(iOperator == SOP_CMP_EQ ? OP_BIT_AND_L : OP_BIT_OR_L, {iResult, iResult, iHigh});
    return;
  }
  // Ordering: (high > high') | (high == high') & (low > low'), and so on.
  UWORD uwStrict = OP_CMP_GT_L, uwLow = OP_CMP_GT_L;
  if (iOperator == SOP_CMP_GE) uwLow = OP_CMP_GE_L;
  if (iOperator == SOP_CMP_LT || iOperator == SOP_CMP_LE) {
    uwStrict = OP_CMP_LT_L;
    uwLow = iOperator == SOP_CMP_LT ? OP_CMP_LT_L : OP_CMP_LE_L;
  }
  const INDEX iHighStrict = sccAddTemporary(md_pdtSLONG);
  const INDEX iHighEqual = sccAddTemporary(md_pdtSLONG);
  sccEmit(uwLow, {iResult, iLeftLow, iRightLow});
  sccEmit(OP_CMP_EQ_L, {iHighEqual, iLeftHigh, iRightHigh});
  sccEmit(OP_BIT_AND_L, {iResult, iResult, iHighEqual});
  sccEmit(uwStrict, {iHighStrict, iLeftHigh, iRightHigh});
  sccEmit(OP_BIT_OR_L, {iResult, iResult, iHighStrict});
}

INDEX sccEmitPointerOperation(CSyntaxNode* psn, INDEX iLeft, INDEX iRight) {
  if (iLeft < 0 || iRight < 0) sccReportError("invalid expression (pointer infix operation).");
  if (sccIsKind(sccGetOperandType(iLeft), DTT_HANDLE)) iLeft = sccEmitHandleCompareValue(iLeft);
  if (sccIsKind(sccGetOperandType(iRight), DTT_HANDLE)) iRight = sccEmitHandleCompareValue(iRight);
  const INDEX iOperator = sccGetNodeOperator(psn);
  if (!sccIsComparisonOperator(iOperator) && iOperator != SOP_ADD && iOperator != SOP_SUB) {
    sccReportError("operation not allowed on pointers.");
  }
  CDataType* pdtLeft = sccGetOperandType(iLeft);
  CDataType* pdtRight = sccGetOperandType(iRight);
  const BOOL bLeftPointer = sccIsPointerOrSmart(pdtLeft);
  const BOOL bRightPointer = sccIsPointerOrSmart(pdtRight);
  if (bLeftPointer && bRightPointer) {
    const BOOL bSmart = sccIsKind(pdtLeft, DTT_SMARTPOINTER) || sccIsKind(pdtRight, DTT_SMARTPOINTER);
    return sccEmitPointerDifference(psn, iLeft, iRight, iOperator, bSmart);
  }
  if (sccIsComparisonOperator(iOperator)) {
    return bLeftPointer ? sccEmitPointerComparison(psn, iLeft, iRight, iOperator, TRUE)
                        : sccEmitPointerComparison(psn, iRight, iLeft, iOperator, FALSE);
  }
  // A pointer plus or minus an integer has no operand.
  return -1;
}

INDEX sccEmitPointerDifference(CSyntaxNode*, INDEX iLeft, INDEX iRight, INDEX iOperator, BOOL bSmart) {
  if (iOperator == SOP_ADD) sccReportError("addition of pointers is not allowed.");
  if (iOperator == SOP_SUB && bSmart) sccReportError("substraction not allowed on smart pointers.");
  iLeft = sccLoadPointerLocal(iLeft);
  iRight = sccLoadPointerLocal(iRight);
  const INDEX iResult = sccAddTemporary(md_pdtSLONG);
  if (iOperator == SOP_SUB) {
    // The byte distance: the low halves' difference is the low half of the addresses'.
    sccEmit(OP_SUB_L, {iResult, iLeft, iRight});
  } else {
    sccEmitWideComparison(iOperator, iResult, iLeft, iRight);
  }
  return iResult;
}

INDEX sccEmitPointerComparison(CSyntaxNode*, INDEX iPointer, INDEX iOther, INDEX iOperator,
                               BOOL bPointerLeft) {
  if (!sccIsKind(sccGetOperandType(iOther), DTT_SIMPLE)) {
    sccReportError("operation not supported on used type combination.");
  }
  if (!sccAreTypesEquivalent(sccGetOperandType(iOther), md_pdtSLONG)) sccConvertOperand(md_pdtSLONG, iOther);
  const INDEX iWide = sccWidenToPointer(iOther);
  const INDEX iResult = sccAddTemporary(md_pdtSLONG);
  iPointer = sccLoadPointerLocal(iPointer);
  if (bPointerLeft) {
    sccEmitWideComparison(iOperator, iResult, iPointer, iWide);
  } else {
    sccEmitWideComparison(iOperator, iResult, iWide, iPointer);
  }
  return iResult;
}

void sccEmitPointerCompoundAssignment(CSyntaxNode*, INDEX, INDEX) {
  sccReportError("assignemnt operation not supported on pointer types.");
}

// ---- Handles ----

INDEX sccEmitHandleOperation(CSyntaxNode* psn, INDEX iLeft, INDEX iRight) {
  if (iLeft < 0 || iRight < 0) sccReportError("invalid expression (handle infix operation).");
  const INDEX iOperator = sccGetNodeOperator(psn);
  if (!sccIsComparisonOperator(iOperator)) {
    sccReportError("only comparison operations and assignement are allowed on handles.");
  }
  const BOOL bLeftHandle = sccIsKind(sccGetOperandType(iLeft), DTT_HANDLE);
  const BOOL bRightHandle = sccIsKind(sccGetOperandType(iRight), DTT_HANDLE);
  const BOOL bLeftConstant = sccGetOperand(iLeft).cod_slKind == SOK_CONSTANT;
  const BOOL bRightConstant = sccGetOperand(iRight).cod_slKind == SOK_CONSTANT;
  const INDEX iResult = sccAddTemporary(md_pdtSLONG);
  if ((bLeftHandle && bRightConstant) || (bRightHandle && bLeftConstant)) {
    // The object's address (null for a dead handle) against the constant, all P bytes.
    INDEX iAddress = sccAddTemporary(md_pdtVoidPointer);
    sccEmit(OP_LEA_CMP, {iAddress, bLeftHandle ? iLeft : iRight});
    const INDEX iWide = sccWidenToPointer(bLeftHandle ? iRight : iLeft);
    if (bLeftHandle) {
      sccEmitWideComparison(iOperator, iResult, iAddress, iWide);
    } else {
      sccEmitWideComparison(iOperator, iResult, iWide, iAddress);
    }
    return iResult;
  }
  if (!bLeftHandle || !bRightHandle) sccReportError("invalid type combination for a handle operation.");
  sccEmit(UWORD(sccGetOperatorOpcode(iOperator, SST_SLONG)), {iResult, iLeft, iRight});
  return iResult;
}

}  // namespace DrovaneEngine
