// Expressions that make or reach objects: 'memNew', 'clone', casts, fixed-array elements and the
// resource components of the current class.
#include "Core/Format.h"
#include "compiler/CodeGen.h"
#include "compiler/Compiler.h"
#include "compiler/Expressions_local.h"
#include "compiler/SymbolTable.h"
#include "compiler/SyntaxTree.h"
#include "compiler/TypeModel.h"
#include "world/machine/Bytecode.h"

namespace DrovaneEngine {

namespace {

// Emits bytecode for expressions that create, copy, convert or reach objects. Each compile
// function takes a syntax node, compiles any operand expressions, checks the types, emits what it
// needs and returns the index of the operand holding the result. Creating and cloning give a
// handle temporary, a cast and a component give a pointer, and an array element gives a slot that
// is read through. Failed checks end in sccReportError; the code after them uses the checked
// values without testing again, so it counts on that call not returning.
BOOL IsKind(CDataType* pdt, INDEX iKind) { return pdt != nullptr && pdt->GetKind() == iKind; }

const char* NameOf(CDataType* pdt) { return pdt != nullptr ? pdt->GetNameText() : ""; }

// The type a pointer, handle or smart pointer refers to; typedefs skipped.
CDataType* TargetOf(CDataType* pdt) {
  // The cast is unchecked, so the caller must first make sure that the kind has a target.
  // sccCompileClone does so by testing for a pointer or a handle.
  return sccSkipTypedefs(static_cast<CDataType_Targeted*>(pdt)->GetTarget());
}

// A new temporary of Handle<class>.
INDEX MakeHandleTemporary(CDataType* pdtClass) {
  return sccAddTemporary(sccGetHandleType(CTypeID(pdtClass)).Resolve());
}

}  // namespace

// Needs only the type in child 0. The class must be a concrete struct; the result is a fresh
// handle temporary that the emitted instruction fills.
INDEX sccCompileNew(CSyntaxNode* psn) {
  CSyntaxNode* psnType = psn->GetChild(0);
  CDataType* pdtClass = nullptr;
  if (psnType != nullptr) {
    pdtClass = sccSkipTypedefs(sccResolveTypeNode(psnType).Resolve());
  }
  if (pdtClass == nullptr) {
    sccReportError("unknown type in a 'new' statement.");
  }
  // IsKind accepts null, but the flag test below dereferences pdtClass, so both checks must stay
  // ahead of it.
  if (!IsKind(pdtClass, DTT_STRUCT)) {
    sccReportError("creation of handles to anything except struct/class types is not allowed.");
  }
  if ((pdtClass->GetFlags() & DTF_ABSTRACT) != 0) {
    sccReportError("cannot create an instance of an abstract class %1.",
                   strArg(pdtClass->GetNameText(), "q"));
  }
  const INDEX iResult = MakeHandleTemporary(pdtClass);
  const INDEX iModuleType = sccGetModuleTypeIndex(pdtClass);
  // Index 0 is a real module type, hence ">= 0". A negative index means the class is reached
  // through its extern type index. The two numberings are separate, so each index must go with its
  // own opcode.
  if (iModuleType >= 0) {
    sccEmit(OP_NEW, {iResult, sccMakeSLONGConstant(iModuleType)});
  } else {
    sccEmit(OP_NEW_EXTERN, {iResult, sccMakeSLONGConstant(sccGetExternTypeIndex(pdtClass))});
  }
  return iResult;
}

// Accepts a struct value, a pointer or a handle and always gives a handle to the copy's class.
// That class comes from the static type of the source: for a pointer declared to a base class, the
// base's index is emitted.
INDEX sccCompileClone(CSyntaxNode* psn) {
  CSyntaxNode* psnSource = psn->GetChild(0);
  if (psnSource == nullptr) {
    sccReportError("Invalid expression.");
  }
  const INDEX iSource = sccCompileExpression(psnSource);
  if (iSource == -1) {
    sccReportError("error in expression");
  }
  CDataType* pdtSource = sccExprOperandType(iSource);
  CDataType* pdtClass = nullptr;
  if (IsKind(pdtSource, DTT_POINTER) || IsKind(pdtSource, DTT_HANDLE)) {
    pdtClass = TargetOf(pdtSource);
  } else if (IsKind(pdtSource, DTT_STRUCT)) {
    pdtClass = pdtSource;
  } else {
    sccReportError("clone source type is not a struct, pointer or a handle. Type is: %1",
                   strArg(NameOf(pdtSource), "q"));
  }
  if (!IsKind(pdtClass, DTT_STRUCT)) {
    // A pointer to a number has no object to copy.
    sccReportError("clone source type is not a struct, pointer or a handle. Type is: %1",
                   strArg(NameOf(pdtSource), "q"));
  }
  // Comes after the type checks, so a rejected source gets no address code. The clone instructions
  // take this address, not the source operand itself.
  const INDEX iAddress = sccEmitAddressOf(iSource);
  const INDEX iResult = MakeHandleTemporary(pdtClass);
  const INDEX iModuleType = sccGetModuleTypeIndex(pdtClass);
  if (iModuleType >= 0) {
    sccEmit(OP_CLONE, {iResult, iAddress, sccMakeSLONGConstant(iModuleType)});
  } else {
    sccEmit(OP_CLONE_EXTERN, {iResult, iAddress, sccMakeSLONGConstant(sccGetExternTypeIndex(pdtClass))});
  }
  return iResult;
}

// Child 0 is the target class and child 1 the source. The class is written without a pointer, yet
// the result is a pointer to it, even when the source is a handle.
INDEX sccCompileCast(CSyntaxNode* psn) {
  CSyntaxNode* psnType = psn->GetChild(0);
  CSyntaxNode* psnSource = psn->GetChild(1);
  if (psnType == nullptr || psnSource == nullptr) {
    sccReportError("Invalid expression.");
  }
  const CTypeID tiTarget = sccResolveTypeNode(psnType);
  CDataType* pdtClass = sccSkipTypedefs(tiTarget.Resolve());
  if (pdtClass == nullptr) {
    // There is no resolved type to ask for a name here, so the message takes it from the type ID.
    sccReportError("unknown type in a type cast: %1.", strArg(tiTarget.GetName(), "q"));
  }
  if (!IsKind(pdtClass, DTT_STRUCT)) {
    sccReportError(
        "destination type for a type cast must be a struct/class and type %1 is not a struct/class.",
        strArg(pdtClass->GetNameText(), "q"));
  }
  INDEX iSource = sccCompileExpression(psnSource);
  if (iSource == -1) {
    sccReportError("error in expression");
  }
  CDataType* pdtSource = sccExprOperandType(iSource);
  if (!IsKind(pdtSource, DTT_HANDLE) && !IsKind(pdtSource, DTT_POINTER)) {
    sccReportError("source type for a type cast must be a handle or a pointer,and type %1 is not.",
                   strArg(NameOf(pdtSource), "q"));
  }
  CDataType* pdtTarget = sccSkipTypedefs(sccGetPointerType(pdtClass).Resolve());
  // Compares type objects by identity. A pointer already of the target type is returned as it is,
  // with no new code; a handle to the same class differs from the pointer type and still goes
  // through the conversion.
  if (pdtSource == pdtTarget) {
    return iSource;
  }
  // The conversion checks the relation of the two classes at run time.
  return sccConvertOperand(pdtTarget, iSource);
}

// Compiles the base before the index, so their code runs in that order. The result is not a copy
// of the element but a slot with its address.
INDEX sccCompileArrayAccess(CSyntaxNode* psn) {
  CSyntaxNode* psnBase = psn->GetChild(0);
  CSyntaxNode* psnIndex = psn->GetChild(1);
  if (psnBase == nullptr || psnIndex == nullptr) {
    sccReportError("Invalid expression.");
  }
  const INDEX iBase = sccCompileExpression(psnBase);
  CDataType* pdtArray = sccExprOperandType(iBase);
  if (!IsKind(pdtArray, DTT_ARRAY)) {
    sccReportError("array access on a non-array.");
  }
  CDataType_Array* pdta = static_cast<CDataType_Array*>(pdtArray);
  if (pdta->GetDimensionsCount() > 1) {
    sccReportError("Multi dimensional arays are not supported at the moment.");
  }
  CTypeID tiElement = pdta->GetElementID();
  CDataType* pdtElement = sccResolveTypeID(tiElement);
  // With one dimension the bound is that dimension; with none recorded it is the total element
  // count. For a bound of 5, index 4 passes the check below and 5 becomes -1.
  const SLONG slCount = pdta->GetDimensionsCount() == 1 ? pdta->GetDimension(0) : pdta->GetElementsCount();

  INDEX iIndex = sccCompileExpression(psnIndex);
  if (iIndex == -1) {
    sccReportError("error in expression");
  }
  if (!sccAreTypesEquivalent(md_pdtSLONG, sccExprOperandType(iIndex))) {
    sccConvertOperand(md_pdtSLONG, iIndex);
    if (iIndex == -1) {
      sccReportError("error in expression");
    }
  }
  // An index outside the array becomes -1, which gives no element.
  sccEmit(OP_ARRAY_CHECK, {sccMakeSLONGConstant(slCount), iIndex, iIndex});

  INDEX iAddress = iBase;
  // A slot of this kind is normally read through. Making it a plain temporary lets OP_ARRAY take
  // the address stored in it; any other base needs OP_LADDR to produce one.
  if (sccGetOperand(iBase).cod_slKind == SOK_POINTER_LOCAL) {
    // The slot already holds the array's address (a member or an element of an outer array).
    sccGetOperand(iBase).cod_slKind = SOK_TEMPORARY;
  } else {
    iAddress = sccAddTemporary(md_pdtVoidPointer);
    sccEmit(OP_LADDR, {iAddress, iBase});
  }
  // The result slot holds the element's address: pointer-wide, read through as the element.
  const INDEX iResult = sccAddTemporary(md_pdtVoidPointer);
  sccEmit(OP_ARRAY, {iResult, iIndex, sccMakeSLONGConstant(pdtElement->GetSize()), iAddress});
  // Changed only after OP_ARRAY is emitted: that instruction must write the address into the slot,
  // while later users must read the element through it.
  SccOperand& so = sccGetOperand(iResult);
  so.cod_slKind = SOK_POINTER_LOCAL;
  so.cod_pdtType = pdtElement;
  return iResult;
}

// Looks the token's text up among the components of the class being compiled. Without a current
// struct class the search is skipped and the name is reported as unknown.
INDEX sccCompileComponentAccess(CSyntaxNode* psn) {
  const char* strName = psn->stn_ptokToken->tk_strText.c_str();
  CDataType* pdtClass = sccSkipTypedefs(scc_pdtCurrentClass);
  INDEX iComponent = -1;
  if (IsKind(pdtClass, DTT_STRUCT)) {
    const CStaticStackArray<CDataType_StructComponent>& adtsc =
        static_cast<CDataType_Struct*>(pdtClass)->dts_aComponents;
    for (INDEX i = 0; i < adtsc.Count(); i++) {
      if (adtsc[i].dtsc_strName == strName) {
        iComponent = i;
        break;
      }
    }
  }
  if (iComponent == -1) {
    sccReportError("unknown component type.");
  }
  CTypeID tiComponent = static_cast<CDataType_Struct*>(pdtClass)->dts_aComponents[iComponent].dtsc_tiType;
  CDataType* pdtComponent = sccResolveTypeID(tiComponent);
  const INDEX iResult = sccAddTemporary(sccGetPointerType(pdtComponent).Resolve());
  const INDEX iThis = sccMakeThisOperand();
  // The instruction carries the component's position in dts_aComponents, not its name, so that
  // array's order must still be the same when the code runs.
  sccEmit(OP_LRESPTR, {iResult, iThis, sccMakeSLONGConstant(sccGetDataTypeOffset(pdtClass)),
                       sccMakeSLONGConstant(iComponent)});
  return iResult;
}

}  // namespace DrovaneEngine
