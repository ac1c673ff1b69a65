// The plain assignment: its cases for classes, pointers, smart pointers, handles, enumerations
// and simple types, and the initialisation of reference locals.
#include "compiler/Operators_local.h"
#include "compiler/SymbolTable.h"
#include "compiler/TypeModel.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

namespace {

// Emits the code for storing one operand into another. The dispatcher checks that the left side
// can be written, handles the binding of a new reference on its own path, reads both sides through
// references, and then picks one case from the kinds of the two types. Each case first checks that
// the types fit and then emits a move or address instruction suited to them. A rejected pair is
// reported through a call that doesn't return, so no case emits its store for it. Operands are
// passed as indexes into the symbol table.
[[noreturn]] void ReportInvalidAssignment(CDataType* pdtRight, CDataType* pdtLeft) {
  sccReportError("invalid assignment of type %1 to type %2.", strArg(sccTypeName(pdtRight), "q"),
                 strArg(sccTypeName(pdtLeft), "q"));
}

// Two separate type objects still count as the same type when their descriptions compare equal. A
// null matches only another null.
BOOL SameDescription(CDataType* pdtA, CDataType* pdtB) {
  if (pdtA == pdtB) return TRUE;
  if (pdtA == nullptr || pdtB == nullptr) return FALSE;
  return mdGetTypeDescription(pdtA, 1, 0) == mdGetTypeDescription(pdtB, 1, 0);
}

BOOL IsSLONGOrULONG(CDataType* pdt) {
  const INDEX iIndex = pdt != nullptr ? sccGetSimpleTypeIndex(pdt) : -1;
  return iIndex == SST_ULONG || iIndex == SST_SLONG;
}

// Null on either side gives FALSE. Callers rely on this, because sccGetTargetType returns null for
// a type that points to nothing, such as a simple type.
BOOL DerivesFrom(CDataType* pdt, CDataType* pdtBase) {
  return pdt != nullptr && pdtBase != nullptr && mdIsDerivedFrom(pdt, pdtBase);
}

// Initialising a reference local: its slot receives the frame offset of the value.
void InitialiseReference(INDEX& iLeft, INDEX iRight) {
  CDataType* pdtLeft = sccGetOperandType(iLeft);
  CDataType* pdtRight = sccGetOperandType(iRight);
  // Either side may carry the reference type or already the type of its value, so both are reduced
  // to the value's type before they are compared.
  CDataType* pdtReferenced = sccIsKind(pdtLeft, DTT_REFERENCE) ? sccGetTargetType(pdtLeft) : pdtLeft;
  CDataType* pdtValue = sccIsKind(pdtRight, DTT_REFERENCE) ? sccGetTargetType(pdtRight) : pdtRight;
  const SccOperand soRight = sccGetOperand(iRight);
  const BOOL bSameType = pdtReferenced != nullptr && sccAreTypesEquivalent(pdtReferenced, pdtValue);
  // Only a value in the frame has a frame offset to refer to.
  const BOOL bInFrame = soRight.cod_slKind == SOK_ARGUMENT || soRight.cod_slKind == SOK_LOCAL ||
                        soRight.cod_slKind == SOK_TEMPORARY || soRight.cod_slKind == SOK_REFERENCE_LOCAL;
  // A constant or an object's member is refused here even when its type matches, since neither
  // lives in the frame.
  if (!bSameType || !bInFrame) sccReportError("error in variable initialization - invalid assignment.");
  // This case is settled at compile time and emits no code. If the right side refers through slot
  // 12 and the left one owns slot 16, the left operand is changed to use 12.
  if (soRight.cod_slKind == SOK_REFERENCE_LOCAL) {
    // Both refer through the same slot.
    sccGetOperand(iLeft).cod_slValue = soRight.cod_slValue;
    return;
  }
  // The reference's own slot (not the value it refers to) takes the offset.
  const INDEX iSlot = sccAddAlias(SOK_TEMPORARY, sccGetOperandValue(iLeft), md_pdtSLONG);
  // For a local at frame offset 24 and a reference slot at 32, this stores the number 24 in slot
  // 32; later accesses go through 32 to reach the value.
  sccEmit(OP_MOV_L2L, {iSlot, sccMakeSLONGConstant(soRight.cod_slValue)});
}

}  // namespace

void sccEmitAssignment(CSyntaxNode* psn, INDEX& iLeft, INDEX& iRight, BOOL bInitialising) {
  // A negative index means there is no operand, as when a conversion gives -1. It has to be caught
  // before the lookups below use it.
  if (iLeft < 0 || iRight < 0) sccReportError("invalid expression (assignment).");
  // 'this' and 'super' denote the object; their slot is not the script's to change.
  const SLONG slLeftKind = sccGetOperand(iLeft).cod_slKind;
  // The type test matters: dereferencing 'this' yields an operand of the same kind but with the
  // object's type, and that one may be assigned to.
  const BOOL bObjectSlot = (slLeftKind == SOK_THIS_POINTER || slLeftKind == SOK_SUPER_POINTER) &&
                           sccIsPointerOrSmart(sccGetOperandType(iLeft));
  if (!sccIsLvalue(iLeft) || bObjectSlot) sccReportError("left part of the expression is not a lvalue.");
  // Binding has to be split off before the reads through references. From there on, an assignment
  // to a reference stores into the value it refers to.
  if (bInitialising && sccGetOperand(iLeft).cod_slKind == SOK_REFERENCE_LOCAL) {
    InitialiseReference(iLeft, iRight);
    return;
  }
  // Both parameters are references, so the caller also sees the operands that replace its own.
  iLeft = sccReadThroughReference(iLeft);
  iRight = sccReadThroughReference(iRight);
  CDataType* pdtLeft = sccGetOperandType(iLeft);
  CDataType* pdtRight = sccGetOperandType(iRight);
  const INDEX iLeftKind = pdtLeft != nullptr ? pdtLeft->GetKind() : -1;
  const INDEX iRightKind = pdtRight != nullptr ? pdtRight->GetKind() : -1;
  const BOOL bLeftPointer = iLeftKind == DTT_POINTER;
  // A smart pointer on the right counts as a pointer, but one on the left has its own case.
  const BOOL bRightPointer = iRightKind == DTT_POINTER || iRightKind == DTT_SMARTPOINTER;

  // The order matters, as the narrow pairs come before the general ones. A pointer taking a handle
  // must match its own case, because the general pointer case further down would also accept the
  // pair and treat the handle as a pointer value.
  if (iLeftKind == DTT_STRUCT || iRightKind == DTT_STRUCT) {
    sccAssignRaw(psn, iLeft, iRight, pdtLeft, pdtRight);
  } else if (iLeftKind == DTT_SMARTPOINTER &&
             (bRightPointer || iRightKind == DTT_HANDLE || iRightKind == DTT_SIMPLE)) {
    sccAssignSmartPointer(psn, iLeft, iRight, pdtLeft, pdtRight);
  } else if (bLeftPointer && iRightKind == DTT_ARRAY) {
    sccAssignArrayToPointer(psn, iLeft, iRight, pdtLeft, pdtRight);
  } else if (bLeftPointer && iRightKind == DTT_HANDLE) {
    sccAssignHandleToPointer(psn, iLeft, iRight, pdtLeft, pdtRight);
  } else if (iLeftKind == DTT_HANDLE && bRightPointer) {
    sccAssignPointerToHandle(psn, iLeft, iRight, pdtLeft, pdtRight);
  } else if (bLeftPointer || bRightPointer) {
    sccAssignPointer(psn, iLeft, iRight, pdtLeft, pdtRight);
  } else if (iLeftKind == DTT_HANDLE || iRightKind == DTT_HANDLE) {
    sccAssignHandle(psn, iLeft, iRight, pdtLeft, pdtRight);
  } else if (iLeftKind == DTT_VALUEFIELD && (iRightKind == DTT_VALUEFIELD || iRightKind == DTT_SIMPLE)) {
    sccAssignEnum(psn, iLeft, iRight, pdtLeft, pdtRight);
  } else {
    sccAssignSimple(psn, iLeft, iRight, pdtLeft, pdtRight);
  }
}

// Copies a structure byte for byte, which is allowed only if both types carry DTF_RAW and have the
// same description. A 12-byte structure gives OP_MOVN with the constant 12.
void sccAssignRaw(CSyntaxNode*, INDEX iLeft, INDEX iRight, CDataType* pdtLeft, CDataType* pdtRight) {
  if (pdtLeft == nullptr || pdtRight == nullptr || (pdtLeft->GetFlags() & DTF_RAW) == 0 ||
      (pdtRight->GetFlags() & DTF_RAW) == 0) {
    sccReportError("%1 is not a raw data type, invalid assignment.", strArg(sccTypeName(pdtRight), "q"));
  }
  if (!SameDescription(pdtLeft, pdtRight)) ReportInvalidAssignment(pdtRight, pdtLeft);
  sccEmit(OP_MOVN, {iLeft, iRight, sccMakeSLONGConstant(pdtLeft->GetSize())});
}

void sccAssignSmartPointer(CSyntaxNode*, INDEX iLeft, INDEX iRight, CDataType*, CDataType* pdtRight) {
  if (sccIsKind(pdtRight, DTT_SIMPLE)) {
    // NULL or another integer: the machine reads a P-byte pointer value.
    sccEmit(OP_MOV_L2SP, {iLeft, sccWidenToPointer(iRight)});
    return;
  }
  if (!sccIsResourceType(sccGetTargetType(pdtRight))) {
    sccReportError("type %1 is not derived from \"CResource\", cannot assign it to a smart pointer.",
                   strArg(sccTypeName(pdtRight), "q"));
  }
  // A handle goes to its instruction as it is, while a pointer held as 'this' or 'super' must
  // first be loaded into a temporary.
  if (sccIsKind(pdtRight, DTT_HANDLE)) {
    sccEmit(OP_LEA2SP, {iLeft, iRight});
  } else {
    sccEmit(OP_MOV_L2SP, {iLeft, sccLoadPointerLocal(iRight)});
  }
}

void sccAssignArrayToPointer(CSyntaxNode*, INDEX iLeft, INDEX iRight, CDataType* pdtLeft,
                             CDataType* pdtRight) {
  CDataType* pdtElement = sccGetTargetType(pdtRight);
  // The element's pointer type must be known by name: for elements of type CResource the lookup is
  // for "CResource*".
  const CString strPointer = strPrintF("%1*", sccTypeName(pdtElement));
  if (pdtElement == nullptr || sccFindDataType(strPointer.c_str()) == nullptr)
    ReportInvalidAssignment(pdtRight, pdtLeft);
  // The pointer takes the array's run-time address.
  sccEmit(OP_LADDR, {iLeft, iRight});
}

void sccAssignHandleToPointer(CSyntaxNode*, INDEX iLeft, INDEX iRight, CDataType* pdtLeft,
                              CDataType* pdtRight) {
  CDataType* pdtTarget = sccGetTargetType(pdtRight);
  const CString strPointer = strPrintF("%1*", sccTypeName(pdtTarget));
  if (pdtTarget == nullptr || sccFindDataType(strPointer.c_str()) == nullptr)
    ReportInvalidAssignment(pdtRight, pdtLeft);
  // A handle is a value that stands for an object, so OP_LEA turns it into an address; OP_LADDR
  // would give the address of the operand holding the handle.
  sccEmit(OP_LEA, {iLeft, iRight});
}

void sccAssignPointerToHandle(CSyntaxNode*, INDEX iLeft, INDEX iRight, CDataType* pdtLeft,
                              CDataType* pdtRight) {
  // The pointer's class must derive from the handle's class, so a pointer to a derived class fits
  // a handle to its base.
  if (!DerivesFrom(sccGetTargetType(pdtRight), sccGetTargetType(pdtLeft)))
    ReportInvalidAssignment(pdtRight, pdtLeft);
  sccEmit(OP_LHANDLE, {iLeft, sccLoadPointerLocal(iRight)});
}

void sccAssignPointer(CSyntaxNode*, INDEX iLeft, INDEX iRight, CDataType* pdtLeft, CDataType* pdtRight) {
  // Integers are let through so that NULL can be assigned. The move then widens them: with 8-byte
  // pointers, a 4-byte 0 becomes a constant of two SLONGs.
  const BOOL bAllowed = SameDescription(pdtLeft, pdtRight) || IsSLONGOrULONG(pdtRight) ||
                        DerivesFrom(sccGetTargetType(pdtRight), sccGetTargetType(pdtLeft));
  if (!bAllowed) ReportInvalidAssignment(pdtRight, pdtLeft);
  // A pointer held in a 16-bit pointer local is read with OP_LADDR (sccEmitMove); every
  // pointer moves its P bytes.
  sccEmitMove(iLeft, iRight);
}

void sccAssignHandle(CSyntaxNode*, INDEX iLeft, INDEX iRight, CDataType* pdtLeft, CDataType* pdtRight) {
  const BOOL bLeftHandle = sccIsKind(pdtLeft, DTT_HANDLE);
  const BOOL bRightHandle = sccIsKind(pdtRight, DTT_HANDLE);
  // Between two handles the right class must derive from the left one. With a single handle, an
  // integer may be stored into it, but a handle goes into another type only if the descriptions
  // match.
  if (bLeftHandle && bRightHandle) {
    if (!DerivesFrom(sccGetTargetType(pdtRight), sccGetTargetType(pdtLeft))) {
      sccReportError("can't assign %1 to %2 because they are not related.",
                     strArg(sccTypeName(pdtRight), "q"), strArg(sccTypeName(pdtLeft), "q"));
    }
  } else if (!SameDescription(pdtLeft, pdtRight) && !(bLeftHandle && IsSLONGOrULONG(pdtRight))) {
    ReportInvalidAssignment(pdtRight, pdtLeft);
  }
  sccEmit(OP_MOV_L2L, {iLeft, iRight});
}

void sccAssignEnum(CSyntaxNode*, INDEX iLeft, INDEX& iRight, CDataType*, CDataType*) {
  // The conversion replaces iRight with its result, which the move then reads. The move's width
  // follows the left type, so a one-byte enumeration receives one byte.
  sccConvertOperand(md_pdtSLONG, iRight);
  sccEmitMove(iLeft, iRight);
}

void sccAssignSimple(CSyntaxNode*, INDEX iLeft, INDEX iRight, CDataType* pdtLeft, CDataType* pdtRight) {
  // Enumerations count as SLONG here.
  auto Column = [](CDataType* pdt) -> INDEX {
    // This differs from sccGetOperatorColumn, which treats enumerations as ULONG. The signed row
    // makes an enumeration stored into a float use OP_MOV_LS2F instead of OP_MOV_L2F.
    if (sccIsKind(pdt, DTT_VALUEFIELD)) return SST_SLONG;
    return pdt != nullptr ? sccGetSimpleTypeIndex(pdt) : -1;
  };
  // The table's row is the source type, so the right side comes first.
  const INDEX iOpcode = sccGetConversionOpcode(Column(pdtRight), Column(pdtLeft));
  // Some pairs have no entry, such as a string stored into an integer, and a type that isn't
  // simple has no row or column.
  if (iOpcode < 0) sccReportError("unsupported type in assignment");
  // A copy of an operation's fresh result: the operation writes the destination instead.
  if (sccRetargetLastInfix(iRight, iLeft, iOpcode)) return;
  sccEmit(UWORD(iOpcode), {iLeft, iRight});
}

}  // namespace DrovaneEngine
