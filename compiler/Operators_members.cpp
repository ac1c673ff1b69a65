// Member access through "." and "->", and operator functions: operators on types without
// built-in instructions become calls of functions named after the operator and the types.
#include "Core/Lexer.h"
#include "compiler/Compiler.h"
#include "compiler/Operators_local.h"
#include "compiler/SymbolTable.h"
#include "compiler/SyntaxTree.h"
#include "compiler/Tokens.h"
#include "compiler/TypeModel.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// The function words of the operator tokens: token, token name, word. ">>=" shares the word of
// "<<=", "cross" that of "/" and "dot" that of "%".
const ErrorTableEntry _aeteOperatorWords[] = {
    {TID_OP_ADD, "TID_OP_ADD", "operatorAdd"},
    {TID_OP_SUB, "TID_OP_SUB", "operatorSub"},
    {TID_OP_MUL, "TID_OP_MUL", "operatorMul"},
    {TID_OP_DIV, "TID_OP_DIV", "operatorDiv"},
    {TID_OP_MOD, "TID_OP_MOD", "operatorMod"},
    {TID_OP_LOG_NOT, "TID_OP_LOG_NOT", "operatorLogNot"},
    {TID_OP_BIT_AND, "TID_OP_BIT_AND", "operatorBitAnd"},
    {TID_OP_BIT_OR, "TID_OP_BIT_OR", "operatorBitOr"},
    {TID_OP_BIT_XOR, "TID_OP_BIT_XOR", "operatorBitXor"},
    {TID_OP_BIT_NOT, "TID_OP_BIT_NOT", "operatorBitNot"},
    {TID_OP_CMP_LT, "TID_OP_CMP_LT", "operatorCmpLt"},
    {TID_OP_CMP_GT, "TID_OP_CMP_GT", "operatorCmpGt"},
    {TID_OP_ASSIGN, "TID_OP_ASSIGN", "operatorAssign"},
    {TID_OP_ADD_ASSIGN, "TID_OP_ADD_ASSIGN", "operatorAddAssign"},
    {TID_OP_SUB_ASSIGN, "TID_OP_SUB_ASSIGN", "operatorSubAssign"},
    {TID_OP_MUL_ASSIGN, "TID_OP_MUL_ASSIGN", "operatorMulAssign"},
    {TID_OP_DIV_ASSIGN, "TID_OP_DIV_ASSIGN", "operatorDivAssign"},
    {TID_OP_MOD_ASSIGN, "TID_OP_MOD_ASSIGN", "operatorModAssign"},
    {TID_OP_INC, "TID_OP_INC", "operatorIncrement"},
    {TID_OP_DEC, "TID_OP_DEC", "operatorDecrement"},
    {TID_OP_LOG_AND, "TID_OP_LOG_AND", "operatorLogAnd"},
    {TID_OP_LOG_OR, "TID_OP_LOG_OR", "operatorLogOr"},
    {TID_OP_BIT_SHL, "TID_OP_BIT_SHL", "operatorBitShl"},
    {TID_OP_BIT_SHR, "TID_OP_BIT_SHR", "operatorBitShr"},
    {TID_OP_BIT_AND_ASSIGN, "TID_OP_BIT_AND_ASSIGN", "operatorBitAndAssign"},
    {TID_OP_BIT_OR_ASSIGN, "TID_OP_BIT_OR_ASSIGN", "operatorBitOrAssign"},
    {TID_OP_BIT_XOR_ASSIGN, "TID_OP_BIT_XOR_ASSIGN", "operatorBitXorAssign"},
    {TID_OP_CMP_LE, "TID_OP_CMP_LE", "operatorCmpLe"},
    {TID_OP_CMP_GE, "TID_OP_CMP_GE", "operatorCmpGe"},
    {TID_OP_CMP_EQ, "TID_OP_CMP_EQ", "operatorCmpEqual"},
    {TID_OP_CMP_NE, "TID_OP_CMP_NE", "operatorCmpNotEqual"},
    {TID_OP_ARROW, "TID_OP_ARROW", "operatorArrow"},
    {TID_OP_BIT_SHL_ASSIGN, "TID_OP_BIT_SHL_ASSIGN", "operatorBitShlAssign"},
    {TID_OP_BIT_SHR_ASSIGN, "TID_OP_BIT_SHR_ASSIGN", "operatorBitShlAssign"},
    {TID_OP_ELIPSIS, "TID_OP_ELIPSIS", "operatorElipsis"},
    {TID_KWD_CROSS, "TID_KWD_CROSS", "operatorDiv"},
    {TID_KWD_DOT, "TID_KWD_DOT", "operatorMod"},
};
// The entry count comes from the array itself, so a new operator word needs only a new row above.
const ErrorTable _etOperatorWords = {INDEX(sizeof(_aeteOperatorWords) / sizeof(_aeteOperatorWords[0])),
                                     _aeteOperatorWords};

// Since this never returns, callers can use a class pointer right after their null test without a
// branch of their own.
[[noreturn]] void ReportNotClass() {
  sccReportError(
      "left part of member access expression must be class/struct or pointer/handle to class/struct.");
}

// Typedefs are skipped before the kind is tested, so a typedef of a struct counts as the struct. A
// type of another kind gives null, which the callers turn into an error.
CDataType_Struct* AsClass(CDataType* pdt) {
  pdt = sccSkipTypedefs(pdt);
  return sccIsKind(pdt, DTT_STRUCT) ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

// The operator function's data instance and its function type, with the argument count checked.
CDataType_Function* FindOperatorFunction(const CString& strName, INDEX ctArguments, CDataInstance*& pdi) {
  // The lookup is by exact name, and the name already carries the operand types, so there is no
  // overload search: either this one function exists or the operator is unsupported.
  pdi = sccFindDataInstance(strName.c_str());
  if (pdi == nullptr) sccReportError("operation not supported on used types.");
  CDataType* pdt = sccSkipTypedefs(pdi->GetType());
  // The name may belong to data that is no function, so the kind is tested before the cast that
  // reads the argument count. Both failures give the same message.
  if (!sccIsKind(pdt, DTT_FUNCTION) ||
      static_cast<CDataType_Function*>(pdt)->GetArgumentsCount() != ctArguments) {
    sccReportError("invalid number of operands.");
  }
  return static_cast<CDataType_Function*>(pdt);
}

// The result type of an operator function: a reference's referenced type. A class result is
// copied by its bytes, so it must be raw data.
CDataType* OperatorResultType(CDataType_Function* pdtFunction) {
  // Typedefs go first, because a typedef may hide a reference. One reference level is then
  // removed, and the result is null when the referenced type does not resolve; CheckRawResult
  // rejects that null.
  CDataType* pdtResult = sccSkipTypedefs(pdtFunction->GetResult());
  if (sccIsKind(pdtResult, DTT_REFERENCE)) pdtResult = sccGetTargetType(pdtResult);
  return pdtResult;
}

void CheckRawResult(CDataType* pdtResult) {
  // Only structs need the DTF_RAW flag. Simple types and pointers pass without it, while a missing
  // type is refused here before a call is emitted.
  if (pdtResult == nullptr || (sccIsKind(pdtResult, DTT_STRUCT) && (pdtResult->GetFlags() & DTF_RAW) == 0)) {
    sccReportError("%1 is not a raw data type, invalid assignment.", strArg(sccTypeName(pdtResult), "q"));
  }
}

// Pushes the arguments (last first) and the result slot, calls the function, pops the result.
void EmitOperatorCall(CDataInstance* pdi, std::initializer_list<INDEX> aiArgumentsLastFirst, INDEX iResult) {
  // The call instruction names its target by this link index and not by the instance, so an
  // instance without an index cannot be called.
  const INDEX iLink = sccGetExternInstanceIndex(pdi);
  if (iLink < 0) sccReportError("operation not supported on used types.");
  // The compile-time stack depth is remembered here so that the size of the pushed arguments can
  // be measured, and the depth put back once the call is complete.
  const SLONG slStart = vm_slStackPointer;
  for (INDEX iArgument : aiArgumentsLastFirst) sccEmitPush(iArgument);
  // Measured before the result slot is pushed, because that slot is removed by its own pop and
  // OP_CALL_EXIT must drop the arguments alone. If the pushes take the depth from 16 to 24, its
  // operand is 8.
  const SLONG slArguments = vm_slStackPointer - slStart;
  sccEmitPush(iResult);
  sccEmit(OP_CALL_EXTERN, {sccMakeSLONGConstant(0), sccMakeSLONGConstant(SLONG(iLink))});
  // The result lies on top of the arguments, so it has to be popped before OP_CALL_EXIT releases
  // them.
  sccEmitPop(iResult);
  sccEmit(OP_CALL_EXIT, {sccMakeSLONGConstant(slArguments)});
  vm_slStackPointer = slStart;
}

}  // namespace

const char* sccGetOperatorFunctionWord(SLONG slToken) { return ErrorDescription(&_etOperatorWords, slToken); }

// ---- Member access ----

INDEX sccCompileMemberAccess(CSyntaxNode* psn, INDEX* piObject) {
  // A missing node or child is carried as null or -1 down to the checks below, so a malformed tree
  // ends in a reported error and not in a null access.
  CSyntaxNode* psnLeft = psn != nullptr ? psn->GetChild(0) : nullptr;
  CSyntaxNode* psnRight = psn != nullptr ? psn->GetChild(1) : nullptr;
  const INDEX iLeft = psnLeft != nullptr ? sccCompileExpression(psnLeft) : -1;
  // The right child is never compiled as an expression: only its token text is used, as a name
  // looked up in the left operand's class.
  if (psnRight == nullptr || psnRight->stn_eKind != SNK_IDENTIFIER || psnRight->stn_ptokToken == nullptr) {
    sccReportError("identifier expected in the right part of class/struct member access.");
  }
  if (iLeft < 0 || sccGetOperandType(iLeft) == nullptr) ReportNotClass();
  const char* strName = psnRight->stn_ptokToken->tk_strText.c_str();
  // The kind is read from the original operand, because sccMakeObjectPointer returns a different
  // operand for "this" and "super" and the distinction would be lost for member functions.
  const SLONG slLeftKind = sccGetOperand(iLeft).cod_slKind;
  CDataType_Struct* pdtClass = nullptr;
  const INDEX iObjectPointer = sccMakeObjectPointer(iLeft, pdtClass);

  // Data members are searched first, so a data member hides a member function of the same name.
  const CDataType_StructMember* pdtsm = sccFindMember(pdtClass, strName);
  if (pdtsm != nullptr) return sccAccessMember(iObjectPointer, pdtsm);
  CDataInstance* pdiFunction = sccFindMemberFunction(pdtClass, strName);
  if (pdiFunction != nullptr) {
    const SLONG slObjectKind = slLeftKind == SOK_THIS_POINTER || slLeftKind == SOK_SUPER_POINTER
                                   ? slLeftKind
                                   : SLONG(SOK_POINTER_LOCAL);
    return sccAccessMemberFunction(iObjectPointer, slObjectKind, pdiFunction, piObject);
  }
  sccReportError("%1 is not a member of class/struct %2.", strArg(strName, "q"),
                 strArg(sccTypeName(pdtClass), "q"));
}

// Each accepted kind of left operand ends as a pointer temporary holding the object's address,
// with pdtClass set to the class to search. A handle is resolved with OP_LEA, a pointer value is
// copied, and a struct has its address taken.
INDEX sccMakeObjectPointer(INDEX iLeft, CDataType_Struct*& pdtClass) {
  CDataType* pdt = sccGetOperandType(iLeft);
  const INDEX iKind = pdt->GetKind();
  INDEX iPointer = -1;
  if (iKind == DTT_REFERENCE) {
    sccReportError(
        "left part of member access expression (%1) must be class/struct or pointer/handle to class/struct.",
        strArg(sccTypeName(pdt), "q"));
  } else if (iKind == DTT_HANDLE) {
    pdtClass = AsClass(sccGetTargetType(pdt));
    if (pdtClass == nullptr) ReportNotClass();
    iPointer = sccAddTemporary(sccPointerTypeOf(pdtClass));
    sccEmit(OP_LEA, {iPointer, iLeft});
  } else if (iKind == DTT_POINTER || iKind == DTT_SMARTPOINTER) {
    CDataType* pdtTarget = sccGetTargetType(pdt);
    if (pdtTarget == nullptr) sccReportError("pointer's base type is unknown.");
    pdtClass = AsClass(pdtTarget);
    if (pdtClass == nullptr) ReportNotClass();
    const SLONG slKind = sccGetOperand(iLeft).cod_slKind;
    if (slKind == SOK_THIS_POINTER || slKind == SOK_SUPER_POINTER) {
      // A 16-bit pointer local denotes its pointee; the pointer value itself is loaded.
      iPointer = sccLoadPointerLocal(iLeft);
    } else {
      iPointer = sccAddTemporary(sccPointerTypeOf(pdtClass));
      sccEmit(OP_MOV_D2D, {iPointer, iLeft});
    }
  } else if (iKind == DTT_STRUCT) {
    pdtClass = static_cast<CDataType_Struct*>(pdt);
    iPointer = sccAddTemporary(sccPointerTypeOf(pdtClass));
    // Taking the address instead of copying the struct means that a write through the member
    // reaches the original object.
    sccEmit(OP_LADDR, {iPointer, iLeft});
  } else {
    ReportNotClass();
  }
  return iPointer;
}

// The search goes from the class towards its bases, so the nearest definition wins: for class B
// derived from A, "B::Name" is tried before "A::Name". An instance of that name that is no
// function is passed over. The depth limit ends the walk even if the base chain loops.
CDataInstance* sccFindMemberFunction(CDataType_Struct* pdtClass, const char* strName) {
  for (INDEX iDepth = 0; pdtClass != nullptr && iDepth < MD_MAX_TYPE_CHAIN; iDepth++) {
    const CString strFull = strPrintF("%1::%2", pdtClass->GetNameText(), strName);
    CDataInstance* pdi = sccFindDataInstance(strFull.c_str());
    if (pdi != nullptr && sccIsKind(sccSkipTypedefs(pdi->GetType()), DTT_FUNCTION)) return pdi;
    pdtClass = pdtClass->GetBaseStruct();
  }
  return nullptr;
}

INDEX sccAccessMember(INDEX iObjectPointer, const CDataType_StructMember* pdtsm) {
  CDataType* pdtMember = pdtsm->GetType();
  if (pdtMember == nullptr) {
    sccReportError("unable to resolve data type : %1.", strArg(pdtsm->GetTypeID().GetName(), "q"));
  }
  const INDEX iOffset = sccMakeSLONGConstant(pdtsm->GetOffset());
  // The slot holds the member's address: it is P bytes, whatever the member's own size.
  const INDEX iMember = sccAddTemporary(md_pdtVoidPointer);
  sccEmit(OP_ADD_L2PTR, {iMember, iObjectPointer, iOffset});
  // The descriptor is changed only after the addition is emitted. Until then the slot must be a
  // plain pointer temporary that receives the address; from here on the same slot denotes the
  // member stored at that address, with the member's type.
  SccOperand& so = sccGetOperand(iMember);
  so.cod_slKind = SOK_POINTER_LOCAL;
  so.cod_pdtType = pdtMember;
  return iMember;
}

INDEX sccAccessMemberFunction(INDEX iObjectPointer, SLONG slObjectKind, CDataInstance* pdiFunction,
                              INDEX* piObject) {
  CDataType* pdtFunction = sccSkipTypedefs(pdiFunction->GetType());
  // The function operand pairs the instance's value with the object's kind, so "this" and "super"
  // calls stay distinguishable from calls through other objects.
  const INDEX iFunction = sccAddAlias(slObjectKind, pdiFunction->di_slValue, pdtFunction);
  // The object pointer's slot is read as the object itself (a pointer local).
  sccGetOperand(iObjectPointer).cod_slKind = slObjectKind;
  // A caller that passes null gets only the function operand and no object.
  if (piObject != nullptr) *piObject = iObjectPointer;
  return iFunction;
}

// ---- Operator functions ----

void sccMatchOperatorArgument(CSyntaxNode*, CDataType* pdtOperand, CDataType* pdtParameter, INDEX& iOperand) {
  pdtOperand = sccSkipTypedefs(pdtOperand);
  pdtParameter = sccSkipTypedefs(pdtParameter);
  // An equivalent type leaves the operand as it is, and a reference parameter to that type
  // receives a pointer to it. No numeric conversion is tried, so any other pair is an error.
  if (sccAreTypesEquivalent(pdtOperand, pdtParameter)) return;
  if (sccIsKind(pdtParameter, DTT_REFERENCE) &&
      sccAreTypesEquivalent(sccGetTargetType(pdtParameter), pdtOperand)) {
    iOperand = sccEmitPointerToOperand(iOperand, pdtOperand);
    return;
  }
  sccReportError("invalid type of left operand.");
}

void sccCallBinaryOperatorFunction(CSyntaxNode* psn, INDEX& iResult, INDEX iLeft, INDEX iRight) {
  CDataType* pdtLeft = sccGetOperandType(iLeft);
  CDataType* pdtRight = sccGetOperandType(iRight);
  // The two type names follow each other without a separator: "+" on types A and B looks for
  // "operatorAdd_AB". Operand order matters, since B + A looks for "operatorAdd_BA".
  const CString strName =
      strPrintF("%1_%2%3", sccGetOperatorFunctionWord(psn != nullptr ? psn->GetTokenID() : -1),
                mdGetRootTypeName(pdtLeft, 0), mdGetRootTypeName(pdtRight, 0));
  CDataInstance* pdi = nullptr;
  CDataType_Function* pdtFunction = FindOperatorFunction(strName, 2, pdi);
  CDataType* pdtResult = OperatorResultType(pdtFunction);
  // Arguments are stored last first: entry 0 is the right operand's parameter.
  sccMatchOperatorArgument(psn, pdtLeft, pdtFunction->GetArgument(1).GetType(), iLeft);
  sccMatchOperatorArgument(psn, pdtRight, pdtFunction->GetArgument(0).GetType(), iRight);
  CheckRawResult(pdtResult);
  iResult = sccIsAssignmentOperator(sccGetNodeOperator(psn)) ? iLeft : sccAddResultTemporary(pdtResult);
  // The right operand is pushed first, which matches the function's argument list, where entry 0
  // belongs to the right operand.
  EmitOperatorCall(pdi, {iRight, iLeft}, iResult);
}

// The caller provides the result slot, and it may be the operand itself, as sccEmitIncrement does.
// iOperand is a copy, so replacing it with a pointer for a reference parameter leaves iResult
// unchanged.
void sccCallUnaryOperatorFunction(CSyntaxNode* psn, INDEX iResult, INDEX iOperand) {
  CDataType* pdtOperand = sccGetOperandType(iOperand);
  const CString strName =
      strPrintF("%1_%2", sccGetOperatorFunctionWord(psn != nullptr ? psn->GetTokenID() : -1),
                mdGetRootTypeName(pdtOperand, 0));
  CDataInstance* pdi = nullptr;
  CDataType_Function* pdtFunction = FindOperatorFunction(strName, 1, pdi);
  sccMatchOperatorArgument(psn, pdtOperand, pdtFunction->GetArgument(0).GetType(), iOperand);
  // The function's result type is only checked here; the slot that receives the result was already
  // chosen by the caller.
  CheckRawResult(OperatorResultType(pdtFunction));
  EmitOperatorCall(pdi, {iOperand}, iResult);
}

}  // namespace DrovaneEngine
