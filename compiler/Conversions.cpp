// Implicit conversions between operand types, the conversion table, run-time type checks, and
// the address operations (dereference, pointer to an operand, address of an object, handle
// compare value).
#include <cstring>

#include "Core/Console.h"
#include "compiler/Compiler.h"
#include "compiler/Operators_local.h"
#include "compiler/SymbolTable.h"
#include "compiler/TypeModel.h"
#include "world/machine/ScriptCode.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

namespace {

constexpr SLONG NO = SCC_OPCODE_NONE;

// Row: source simple type, column: target simple type (D F L LS W WS B BS S ID).
const SLONG _aaslConversions[SCC_SIMPLE_TYPES][SCC_SIMPLE_TYPES] = {
    {OP_MOV_D2D, OP_MOV_D2F, OP_MOV_D2L, OP_MOV_D2L, OP_MOV_D2W, OP_MOV_D2W, OP_MOV_D2B, OP_MOV_D2B,
     OP_MOV_D2S, NO},
    {OP_MOV_F2D, OP_MOV_F2F, OP_MOV_F2L, OP_MOV_F2L, OP_MOV_F2W, OP_MOV_F2W, OP_MOV_F2B, OP_MOV_F2B,
     OP_MOV_F2S, NO},
    {OP_MOV_L2D, OP_MOV_L2F, OP_MOV_L2L, OP_MOV_L2L, OP_MOV_L2W, OP_MOV_L2W, OP_MOV_L2B, OP_MOV_L2B,
     OP_MOV_L2S, NO},
    {OP_MOV_LS2D, OP_MOV_LS2F, OP_MOV_L2L, OP_MOV_L2L, OP_MOV_L2W, OP_MOV_L2W, OP_MOV_L2B, OP_MOV_L2B,
     OP_MOV_LS2S, NO},
    {OP_MOV_W2D, OP_MOV_W2F, OP_MOV_W2L, OP_MOV_W2L, OP_MOV_W2W, OP_MOV_W2W, OP_MOV_W2B, OP_MOV_W2B,
     OP_MOV_W2S, NO},
    {OP_MOV_WS2D, OP_MOV_WS2F, OP_MOV_WS2L, OP_MOV_WS2L, OP_MOV_W2W, OP_MOV_W2W, OP_MOV_W2B, OP_MOV_W2B,
     OP_MOV_WS2S, NO},
    {OP_MOV_B2D, OP_MOV_B2F, OP_MOV_B2L, OP_MOV_B2L, OP_MOV_B2W, OP_MOV_B2W, OP_MOV_B2B, OP_MOV_B2B,
     OP_MOV_B2S, NO},
    {OP_MOV_BS2D, OP_MOV_BS2F, OP_MOV_BS2L, OP_MOV_BS2L, OP_MOV_BS2W, OP_MOV_BS2W, OP_MOV_B2B, OP_MOV_B2B,
     OP_MOV_BS2S, NO},
    {NO, NO, NO, NO, NO, NO, NO, NO, OP_MOV_S, OP_MOV_S2ID},
    {NO, NO, NO, NO, NO, NO, NO, NO, OP_MOV_ID2S, OP_MOV_ID2ID},
};

BOOL IsFrameSlot(SLONG slKind) {
  return slKind == SOK_ARGUMENT || slKind == SOK_LOCAL || slKind == SOK_TEMPORARY;
}
BOOL IsPointerLocal16(SLONG slKind) { return slKind == SOK_THIS_POINTER || slKind == SOK_SUPER_POINTER; }

}  // namespace

// ---- Types ----

BOOL sccIsKind(CDataType* pdt, INDEX iKind) { return pdt != nullptr && pdt->GetKind() == iKind; }

BOOL sccIsPointerOrSmart(CDataType* pdt) {
  return sccIsKind(pdt, DTT_POINTER) || sccIsKind(pdt, DTT_SMARTPOINTER);
}

CDataType* sccGetTargetType(CDataType* pdt) {
  pdt = sccSkipTypedefs(pdt);
  if (pdt == nullptr) return nullptr;
  switch (pdt->GetKind()) {
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE:
    case DTT_ARRAY:
      return sccSkipTypedefs(sccGetUnderlyingType(pdt));
    default:
      return nullptr;
  }
}

INDEX sccGetOperatorColumn(CDataType* pdt) {
  pdt = sccSkipTypedefs(pdt);
  if (sccIsKind(pdt, DTT_VALUEFIELD)) return SST_ULONG;
  return pdt != nullptr ? sccGetSimpleTypeIndex(pdt) : -1;
}

const char* sccTypeName(CDataType* pdt) { return pdt != nullptr ? pdt->GetNameText() : ""; }

BOOL sccIsResourceType(CDataType* pdt) {
  CDataType* pdtResource = sccFindDataType("CResource");
  return pdt != nullptr && pdtResource != nullptr && mdIsDerivedFrom(pdt, pdtResource);
}

// ---- Operands ----

INDEX sccAddResultTemporary(CDataType* pdt) {
  const INDEX iTemporary = sccAddTemporary(pdt);
  // Scope ends destruct every temporary whose type needs construction (CString, IDENT, smart
  // pointers, classes), so each such temporary is constructed here.
  if (pdt != nullptr && sccNeedsConstruction(sccSkipTypedefs(pdt)))
    sccEmitConstruction(CTypeID(pdt), iTemporary, 0);
  return iTemporary;
}

INDEX sccAddAlias(SLONG slKind, SLONG slValue, CDataType* pdt) {
  const INDEX iAlias = sccAddTemporary(pdt);
  SccOperand& so = sccGetOperand(iAlias);
  so.cod_slKind = slKind;
  so.cod_slValue = slValue;
  return iAlias;
}

INDEX sccReadThroughReference(INDEX iOperand) {
  if (iOperand < 0) return iOperand;
  const SccOperand so = sccGetOperand(iOperand);
  CDataType* pdt = sccSkipTypedefs(so.cod_pdtType);
  if (!sccIsKind(pdt, DTT_REFERENCE)) return iOperand;
  CDataType* pdtTarget = sccGetTargetType(pdt);
  if (pdtTarget == nullptr) return iOperand;
  // A reference local holds the value's frame offset (mode 3); a reference argument holds the
  // value's address (the caller passed a pointer).
  if (so.cod_slKind == SOK_REFERENCE_LOCAL)
    return sccAddAlias(SOK_REFERENCE_LOCAL, so.cod_slValue, pdtTarget);
  if (so.cod_slKind == SOK_ARGUMENT) return sccAddAlias(SOK_POINTER_LOCAL, so.cod_slValue, pdtTarget);
  return iOperand;
}

INDEX sccLoadPointerLocal(INDEX iOperand) {
  const SccOperand so = sccGetOperand(iOperand);
  if (!IsPointerLocal16(so.cod_slKind)) return iOperand;
  const INDEX iPointer = sccAddTemporary(so.cod_pdtType != nullptr ? so.cod_pdtType : md_pdtVoidPointer);
  sccEmit(OP_LADDR, {iPointer, iOperand});
  return iPointer;
}

INDEX sccMakeWideConstant(SLONG slLow) {
  // Two constants appended one after the other form one P-byte value in the pool; the first
  // one's descriptor (4 bytes in the code) addresses it.
  const INDEX iConstant = sccMakeSLONGConstant(slLow);
  for (SLONG slFilled = SLONG(sizeof(SLONG)); slFilled < VM_POINTER_SIZE; slFilled += SLONG(sizeof(SLONG))) {
    sccMakeSLONGConstant(0);
  }
  return iConstant;
}

INDEX sccWidenToPointer(INDEX iOperand) {
  const SccOperand so = sccGetOperand(iOperand);
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (so.cod_slKind == SOK_CONSTANT && pcode != nullptr && so.cod_slValue >= 0 &&
      so.cod_slValue + SLONG(sizeof(SLONG)) <= pcode->scm_aubConstants.Count()) {
    SLONG slValue = 0;
    std::memcpy(&slValue, &pcode->scm_aubConstants[so.cod_slValue], sizeof(slValue));
    return sccMakeWideConstant(slValue);
  }
  const INDEX iPointer = sccAddTemporary(md_pdtVoidPointer);
  sccEmit(OP_MOV_D2D, {iPointer, sccMakeWideConstant(0)});
  sccEmit(OP_MOV_L2L, {iPointer, iOperand});
  return iPointer;
}

void sccEmitMove(INDEX iDestination, INDEX iSource) {
  CDataType* pdtDestination = sccGetOperandType(iDestination);
  CDataType* pdtSource = sccGetOperandType(iSource);
  const SLONG slSize = pdtDestination != nullptr ? pdtDestination->GetSize() : SLONG(sizeof(SLONG));
  iSource = sccLoadPointerLocal(iSource);
  if (slSize == VM_POINTER_SIZE) {
    const SLONG slSourceSize = pdtSource != nullptr ? pdtSource->GetSize() : SLONG(sizeof(SLONG));
    if (slSourceSize < VM_POINTER_SIZE) iSource = sccWidenToPointer(iSource);
    sccEmit(OP_MOV_D2D, {iDestination, iSource});
  } else if (slSize == SLONG(sizeof(UWORD))) {
    sccEmit(OP_MOV_W2W, {iDestination, iSource});
  } else if (slSize == SLONG(sizeof(UBYTE))) {
    sccEmit(OP_MOV_B2B, {iDestination, iSource});
  } else {
    sccEmit(OP_MOV_L2L, {iDestination, iSource});
  }
}

// ---- Conversions ----

BOOL sccIsLvalue(INDEX iOperand) {
  if (scc_pscCompiler == nullptr || iOperand < 0 ||
      iOperand >= scc_pscCompiler->sc_symSymbols.GetOperandsCount()) {
    return FALSE;
  }
  switch (sccGetOperand(iOperand).cod_slKind) {
    case SOK_POINTER_LOCAL:
    case SOK_ARGUMENT:
    case SOK_LOCAL:
    case SOK_REFERENCE_LOCAL:
    case SOK_EXTERN:
    case SOK_THIS_MEMBER:
    case SOK_THIS_POINTER:
      return TRUE;
    default:
      return FALSE;
  }
}

INDEX sccGetConversionOpcode(INDEX iFrom, INDEX iTo) {
  if (iFrom < 0 || iFrom >= SCC_SIMPLE_TYPES || iTo < 0 || iTo >= SCC_SIMPLE_TYPES) return -1;
  return _aaslConversions[iFrom][iTo];
}

INDEX sccConvertToOperandType(INDEX iTarget, INDEX& iOperand) {
  if (iTarget < 0) return -1;
  return sccConvertOperand(sccGetOperand(iTarget).cod_pdtType, iOperand);
}

INDEX sccConvertOperand(CDataType* pdtTarget, INDEX& iOperand) {
  if (iOperand < 0 || pdtTarget == nullptr) return -1;
  CDataType* pdtT = sccSkipTypedefs(pdtTarget);
  // A reference target takes the address of the value itself; any other reads the value.
  if (!sccIsKind(pdtT, DTT_REFERENCE)) iOperand = sccReadThroughReference(iOperand);
  CDataType* pdtS = sccGetOperandType(iOperand);
  if (pdtT == nullptr) return -1;
  // 1. An operand of an equivalent type passes unchanged.
  if (sccAreTypesEquivalent(pdtT, pdtS)) return iOperand;

  // 2. Makes the temporary that receives the converted value.
  const INDEX iTemporary = sccAddResultTemporary(pdtT);
  INDEX iResult = iTemporary;
  const INDEX iKindT = pdtT->GetKind();
  const INDEX iKindS = pdtS != nullptr ? pdtS->GetKind() : -1;
  CDataType* pdtTargetT = sccGetTargetType(pdtT);
  CDataType* pdtTargetS = sccGetTargetType(pdtS);

  if (iKindT == DTT_REFERENCE) {
    // 3. A reference receives the address of the value.
    if (!sccAreTypesEquivalent(pdtTargetT, pdtS)) {
      sccReportError("cannot assign %1 to %2.", strArg(sccTypeName(pdtS), "q"),
                     strArg(sccTypeName(pdtT), "q"));
    }
    iResult = sccEmitPointerToOperand(iOperand, pdtS);
  } else if (iKindT == DTT_SMARTPOINTER) {
    // 4. Lets only pointers and handles to resource classes reach a smart pointer, checked at run
    // time.
    if ((iKindS != DTT_POINTER && iKindS != DTT_HANDLE) || !sccIsResourceType(pdtTargetS)) {
      sccReportError("type %1 is not derived from \"CResource\", cannot assign it to a smart pointer.",
                     strArg(sccTypeName(pdtS), "q"));
    }
    if (!sccAreTypesRelated(pdtTargetT, pdtTargetS)) {
      sccReportError("can't cast from %1 to %2 because classes are not related.",
                     strArg(sccTypeName(pdtS), "q"), strArg(sccTypeName(pdtT), "q"));
    }
    // The check writes a plain pointer; the smart pointer takes it with its reference.
    const INDEX iChecked = sccAddTemporary(sccPointerTypeOf(pdtTargetT));
    sccEmitRuntimeTypeCheck(pdtT, iChecked, pdtS, iOperand);
    sccEmit(OP_MOV_L2SP, {iTemporary, iChecked});
  } else if (iKindT == DTT_POINTER) {
    // 5. Converts to a pointer: SLONG (NULL) passes, otherwise the classes must be related.
    const BOOL bSLONG = sccGetSimpleTypeIndex(pdtS) == SST_SLONG;
    if (!bSLONG && !sccAreTypesRelated(pdtTargetT, pdtTargetS)) {
      sccReportError("can't cast from %1 to %2 because classes are not related.",
                     strArg(sccTypeName(pdtS), "q"), strArg(sccTypeName(pdtT), "q"));
    }
    if (iKindS == DTT_HANDLE || iKindS == DTT_POINTER) {
      sccEmitRuntimeTypeCheck(pdtT, iTemporary, pdtS, iOperand);
    } else if (iKindS == DTT_ARRAY) {
      // A fixed array gives the address of its first element.
      sccEmit(OP_LADDR, {iTemporary, iOperand});
    } else {
      sccEmitMove(iTemporary, iOperand);
    }
  } else if (iKindT == DTT_HANDLE) {
    // 6. Converts to a handle: a plain ULONG value is a handle value; anything else is checked at
    // run time.
    if (sccAreTypesEquivalent(pdtS, md_pdtULONG)) {
      sccEmit(OP_MOV_L2L, {iTemporary, iOperand});
    } else {
      if (!sccAreTypesRelated(pdtTargetT, pdtTargetS)) {
        sccReportError("can't cast from %1 to %2 because classes are not related.",
                       strArg(sccTypeName(pdtS), "q"), strArg(sccTypeName(pdtT), "q"));
      }
      sccEmitRuntimeTypeCheck(pdtT, iTemporary, pdtS, iOperand);
    }
  } else if (sccAreTypesEquivalent(pdtT, md_pdtULONG) && iKindS == DTT_HANDLE &&
             sccAreTypesRelated(sccGetUnderlyingType(pdtT), pdtTargetS)) {
    // 7. Gives a handle's value as ULONG.
    sccEmit(OP_MOV_L2L, {iTemporary, iOperand});
  } else {
    // 8. Converts simple types through the conversion table; a reference source is read through
    // it.
    CDataType* pdtRow = iKindS == DTT_REFERENCE ? pdtTargetS : pdtS;
    const INDEX iRow = sccGetOperatorColumn(pdtRow);
    const INDEX iColumn = sccGetOperatorColumn(pdtT);
    const INDEX iOpcode = sccGetConversionOpcode(iRow, iColumn);
    if (iOpcode < 0) {
      sccReportError("can't convert %1 to %2", strArg(sccTypeName(pdtS), "q"),
                     strArg(sccTypeName(pdtT), "q"));
    }
    INDEX iSource = iOperand;
    if (iKindS == DTT_REFERENCE) {
      const SccOperand so = sccGetOperand(iOperand);
      if (so.cod_slKind == SOK_REFERENCE_LOCAL) {
        // The slot holds the frame offset of the value (mode 3).
        iSource = sccAddAlias(SOK_REFERENCE_LOCAL, so.cod_slValue, pdtRow);
      } else if (IsFrameSlot(so.cod_slKind)) {
        // A reference argument holds the value's address (the caller passed a pointer).
        iSource = sccAddAlias(SOK_POINTER_LOCAL, so.cod_slValue, pdtRow);
      }
    }
    sccEmit(UWORD(iOpcode), {iTemporary, iSource});
  }
  iOperand = iResult;
  return iResult;
}

void sccEmitRuntimeTypeCheck(CDataType* pdtTarget, INDEX iTarget, CDataType* pdtSource, INDEX iSource) {
  pdtTarget = sccSkipTypedefs(pdtTarget);
  pdtSource = sccSkipTypedefs(pdtSource);
  auto ClassIndex = [](CDataType* pdtClass, CDataType* pdtOwner) -> SLONG {
    INDEX iIndex = pdtClass != nullptr ? sccGetModuleTypeIndex(pdtClass) : -1;
    if (iIndex >= 0) return SLONG(iIndex);
    iIndex = pdtClass != nullptr ? sccGetExternTypeIndex(pdtClass) : -1;
    if (iIndex < 0) {
      sccReportError("unkonwn data type: %1\n",
                     strArg(sccTypeName(pdtClass != nullptr ? pdtClass : pdtOwner), "q"));
    }
    return SLONG(ULONG(iIndex) | 0x80000000u);
  };
  const SLONG slTargetClass = ClassIndex(sccGetTargetType(pdtTarget), pdtTarget);
  const SLONG slSourceClass = ClassIndex(sccGetTargetType(pdtSource), pdtSource);
  const INDEX iTargetClass = sccMakeSLONGConstant(slTargetClass);
  const INDEX iSourceClass = sccMakeSLONGConstant(slSourceClass);
  iSource = sccLoadPointerLocal(iSource);
  const BOOL bTargetHandle = sccIsKind(pdtTarget, DTT_HANDLE);
  const BOOL bSourceHandle = sccIsKind(pdtSource, DTT_HANDLE);
  UWORD uwOpcode = OP_RTTC_PTR2PTR;
  if (bTargetHandle && bSourceHandle) {
    uwOpcode = OP_RTTC_H2H;
  } else if (bSourceHandle) {
    uwOpcode = OP_RTTC_H2PTR;
  } else if (bTargetHandle) {
    uwOpcode = OP_RTTC_PTR2H;
  }
  sccEmit(uwOpcode, {iTargetClass, iTarget, iSourceClass, iSource});
}

// ---- Addresses ----

INDEX sccEmitDereference(CSyntaxNode*, INDEX iOperand, CDataType* pdtPointer) {
  CDataType* pdt = sccSkipTypedefs(pdtPointer != nullptr ? pdtPointer : sccGetOperandType(iOperand));
  if (!sccIsKind(pdt, DTT_POINTER)) sccReportError("dereferencing on a non-pointer.");
  CDataType* pdtPointee = sccGetTargetType(pdt);
  const SccOperand so = sccGetOperand(iOperand);
  // The result reaches the value through the pointer held in a frame slot (kind 1). A pointer
  // that is not itself in a frame slot is copied into one first.
  if (IsPointerLocal16(so.cod_slKind)) {
    // The operand already denotes the pointee.
    return sccAddAlias(so.cod_slKind, so.cod_slValue, pdtPointee);
  }
  SLONG slSlot = so.cod_slValue;
  if (!IsFrameSlot(so.cod_slKind)) {
    const INDEX iPointer = sccAddTemporary(pdt);
    sccEmit(OP_MOV_D2D, {iPointer, iOperand});
    slSlot = sccGetOperandValue(iPointer);
  }
  return sccAddAlias(SOK_POINTER_LOCAL, slSlot, pdtPointee);
}

INDEX sccEmitPointerToOperand(INDEX iOperand, CDataType* pdtType) {
  if (iOperand < 0) return -1;
  CDataType* pdt = sccSkipTypedefs(pdtType != nullptr ? pdtType : sccGetOperandType(iOperand));
  if (sccIsKind(pdt, DTT_ARRAY)) pdt = sccGetTargetType(pdt);
  if (pdt == nullptr) {
    sccReportError("don't know how to get address of type %1.",
                   strArg(sccTypeName(sccGetOperandType(iOperand)), "q"));
  }
  CDataType* pdtPointer = sccPointerTypeOf(pdt);
  const INDEX iTemporary = sccAddTemporary(pdtPointer);
  // A reference local (mode 3) gives the address of the value it refers to.
  sccEmit(OP_LADDR, {iTemporary, iOperand});
  return iTemporary;
}

INDEX sccEmitAddressOf(INDEX iOperand) {
  if (iOperand < 0) return -1;
  CDataType* pdt = sccGetOperandType(iOperand);
  const SLONG slKind = sccGetOperand(iOperand).cod_slKind;
  if (sccIsKind(pdt, DTT_POINTER)) {
    if (!IsPointerLocal16(slKind)) return iOperand;
    const INDEX iTemporary = sccAddTemporary(pdt);
    sccEmit(OP_LADDR, {iTemporary, iOperand});
    return iTemporary;
  }
  if (sccIsKind(pdt, DTT_HANDLE) && sccGetTargetType(pdt) != nullptr) {
    const INDEX iTemporary = sccAddTemporary(sccPointerTypeOf(sccGetTargetType(pdt)));
    sccEmit(OP_LEA, {iTemporary, iOperand});
    return iTemporary;
  }
  if (sccIsKind(pdt, DTT_STRUCT)) {
    const INDEX iTemporary = sccAddTemporary(sccPointerTypeOf(pdt));
    sccEmit(OP_LADDR, {iTemporary, iOperand});
    return iTemporary;
  }
  sccReportError("don't know how to get address of type %1.", strArg(sccTypeName(pdt), "q"));
}

INDEX sccEmitHandleCompareValue(INDEX iOperand) {
  if (iOperand < 0) return -1;
  CDataType* pdtTarget = sccGetTargetType(sccGetOperandType(iOperand));
  CDataType* pdtPointer = pdtTarget != nullptr ? sccPointerTypeOf(pdtTarget) : md_pdtVoidPointer;
  const INDEX iTemporary = sccAddTemporary(pdtPointer);
  sccEmit(OP_LEA_CMP, {iTemporary, iOperand});
  return iTemporary;
}

}  // namespace DrovaneEngine
