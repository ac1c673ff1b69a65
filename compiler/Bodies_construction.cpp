// Code generation of object lifetime: constructing and destructing engine objects, script
// objects and fixed arrays of them in place.
#include "Core/Format.h"
#include "compiler/Bodies_local.h"
#include "compiler/TypeModel.h"
#include "startup/VMABI.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

void sccEmitExternConstruction(CDataType* pdtType, INDEX iObject, SLONG ctObjects, INDEX iMode) {
  const INDEX iType = sccGetExternTypeIndex(pdtType);
  if (iType == -1) {
    sccReportError("unknown data type: %1\n", strArg(pdtType->GetNameText(), "q"));
  }
  const INDEX iTypeConstant = sccMakeSLONGConstant(iType);
  const INDEX iCount = sccMakeSLONGConstant(ctObjects);
  sccEmit(iMode == 0 ? OP_CONSTRUCT_EXTERN : OP_DESTRUCT_EXTERN, {iObject, iTypeConstant, iCount});
}

void sccEmitScriptConstruction(CDataType* pdtClass, INDEX iObject, INDEX iMode) {
  if (iMode == 0) {
    // The constructor of exactly this class: a direct call.
    CDataInstance* pdi = sccFindDataInstance(strPrintF("%1::Constructor", pdtClass->GetNameText()).c_str());
    const INDEX iFunction = sccMakeSLONGConstant(pdi != nullptr ? sccGetModuleInstanceIndex(pdi) : -1);
    sccEmit(OP_CALL, {iObject, iFunction});
  } else {
    // The destructor of the object's own class: a virtual call.
    const INDEX iDtOffset = sccMakeSLONGConstant(sccGetDataTypeOffset(pdtClass));
    const INDEX iFunction = sccMakeSLONGConstant(sccFindFunctionIndex("Destructor", pdtClass));
    sccEmit(OP_CALL_VIRTUAL, {iObject, iDtOffset, iFunction});
  }
  sccEmit(OP_CALL_EXIT, {sccMakeSLONGConstant(0)});
}

void sccEmitArrayConstruction(CDataType* pdtElement, INDEX iArray, SLONG ctElements, INDEX iMode) {
  const INDEX iIndex = sccAddTemporary(md_pdtSLONG);
  const INDEX iCondition = sccAddTemporary(md_pdtULONG);
  const INDEX iPointer = sccAddTemporary(md_pdtVoidPointer);
  sccEmit(OP_MOV_L2L, {iIndex, sccMakeSLONGConstant(0)});
  sccEmit(OP_LADDR, {iPointer, iArray});
  const SLONG slHead = cdc_slCurrentAddress;
  sccEmit(OP_CMP_LT_LS, {iCondition, iIndex, sccMakeSLONGConstant(ctElements)});
  const SLONG slBranch = sccEmitPlaceholder(sccGetJumpOperandsSize(iCondition, FALSE));
  // The pointer temporary is read as a pointer local for the one call on the element.
  sccGetOperand(iPointer).cod_slKind = SOK_THIS_POINTER;
  sccEmitScriptConstruction(pdtElement, iPointer, iMode);
  sccGetOperand(iPointer).cod_slKind = SOK_TEMPORARY;
  sccEmit(OP_INC_LS, {iIndex, sccMakeSLONGConstant(1)});
  sccEmit(OP_ADD_L2PTR, {iPointer, iPointer, sccMakeSLONGConstant(pdtElement->GetSize())});
  sccEmitJumpAt(cdc_slCurrentAddress, OP_JUMP, -1, FALSE, slHead);
  sccEmitJumpAt(slBranch, OP_BRA_NE, iCondition, FALSE, cdc_slCurrentAddress);
}

void sccEmitConstruction(const CTypeID& tiType, INDEX iObject, INDEX iMode) {
  // Nothing to do for no type.
  if (tiType.IsEmpty()) return;
  CDataType* pdt = sccResolveQuiet(tiType);
  if (pdt == nullptr) {
    CTypeID ti(tiType);
    pdt = sccResolveTypeID(ti);
  }
  pdt = sccSkipTypedefs(pdt);
  if (pdt == nullptr) return;
  if (scc_ctEarlyOutDepth > 0) {
    scc_ctEarlyOutDepth = 0;
    sccReportError("construction of an object not allowed in early-out expression evaluation. class: %1",
                   strArg(pdt->GetNameText(), "q"));
  }
  // A fixed array constructs its elements.
  CDataType* pdtElement = pdt;
  SLONG ctElements = 1;
  if (pdt->GetKind() == DTT_ARRAY) {
    CDataType_Array* pdta = static_cast<CDataType_Array*>(pdt);
    pdtElement = sccSkipTypedefs(sccResolveQuiet(pdta->GetElementID()));
    ctElements = pdta->GetElementsCount();
    if (pdtElement == nullptr) return;
  }
  // A smart pointer needs no construction; its destruction releases it.
  if (pdtElement->GetKind() == DTT_SMARTPOINTER) {
    if (iMode == 0) return;
    const INDEX iNull = sccFindSymbolOperand("NULL");
    if (iNull < 0) sccReportError("Unknown identifier: '%1'.", "NULL");
    sccEmit(OP_MOV_L2SP, {iObject, iNull});
    return;
  }
  CDataInstance* pdi = sccFindDataInstance(
      strPrintF("%1::%2", pdtElement->GetNameText(), iMode == 0 ? "Constructor" : "Destructor").c_str());
  // Engine types construct through their own glue.
  if (pdtElement == md_pdtCString || pdtElement == md_pdtIDENT || pdi == nullptr ||
      (pdi->GetFlags() & DIF_SCRIPTCODE) == 0) {
    sccEmitExternConstruction(pdtElement, iObject, ctElements, iMode);
    return;
  }
  // Script classes run their scripted constructor or destructor.
  if (ctElements == 1) {
    sccEmitScriptConstruction(pdtElement, iObject, iMode);
  } else {
    sccEmitArrayConstruction(pdtElement, iObject, ctElements, iMode);
  }
}

}  // namespace DrovaneEngine
