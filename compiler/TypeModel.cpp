// The compiler's type model: lookups in the registry and the module being compiled, type
// relations, the derived types that declarations spell, type nodes, modifier tables and the
// data-type offset of entity classes.
#include "compiler/TypeModel.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "compiler/Compiler.h"
#include "compiler/Tokens.h"
#include "compiler/TypeModel_local.h"
#include "world/machine/Bytecode.h"
#include "world/machine/ScriptModule.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

// ---- Internal helpers ----

CDataType* sccResolveQuiet(const CTypeID& ti) {
  CDataType* pdt = ti.Resolve();
  if (pdt == nullptr && ti.IsByName()) pdt = sccFindDataType(ti.GetName());
  return pdt;
}

CTypeID sccTypeIDOf(CDataType* pdt) {
  if (pdt == nullptr) return CTypeID();
  const char* strName = pdt->GetNameText();
  if (strName[0] != 0 && mdFindByName(strName) == pdt) return CTypeID(strName);
  return CTypeID(pdt);
}

CString sccGetTableEntryName(const CDataInstance* pdi) {
  if (pdi == nullptr) return CString("");
  CDataType* pdt = pdi->GetType();
  if (pdt != nullptr && pdt->GetName().IsValid()) return CString(pdt->GetNameText());
  const char* strName = pdi->GetNameText();
  const char* strLast = strName;
  for (const char* pch = strName; *pch != 0; pch++) {
    if (pch[0] == ':' && pch[1] == ':') strLast = pch + 2;
  }
  return CString(strLast);
}

CDataType_Struct* sccAsClass(CDataType* pdt) {
  pdt = sccSkipTypedefs(pdt);
  return (pdt != nullptr && pdt->GetKind() == DTT_STRUCT) ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

// ---- Lookups ----

CDataType* sccFindDataType(const char* strName) {
  if (strName == nullptr || strName[0] == 0) return nullptr;
  CDataType* pdt = mdFindByName(strName);
  if (pdt != nullptr) return pdt;
  CScriptModule* pmod = sccGetCurrentModule();
  return pmod != nullptr ? pmod->FindDataTypeByName(strConvertStringToID(strName)) : nullptr;
}

CDataType* sccFindDataTypeByIdent(IDENT idName) {
  if (!idName.IsValid()) return nullptr;
  return sccFindDataType(strConvertIDToString(idName));
}

CDataInstance* sccFindDataInstance(const char* strName) {
  if (strName == nullptr || strName[0] == 0) return nullptr;
  CScriptModule* pmod = sccGetCurrentModule();
  CDataInstance* pdi = mdFindDataByName(strName);
  if (pdi == nullptr && pmod != nullptr) pdi = pmod->FindDataInstanceByName(strConvertStringToID(strName));
  // Native and external instances become dependencies of the module's compiled file.
  if (pdi != nullptr && (pdi->GetFlags() & DIF_SCRIPTCODE) == 0 && pmod != nullptr)
    pmod->MarkUsedInstance(pdi);
  return pdi;
}

CDataInstance* sccFindDataInstanceByIdent(IDENT idName) {
  if (!idName.IsValid()) return nullptr;
  return sccFindDataInstance(strConvertIDToString(idName));
}

namespace {

// Index of the first entry of the table whose short name is strName; -1 when none.
INDEX FindTableEntry(const CDynamicContainer<CDataInstance>& cdi, const char* strName) {
  for (INDEX i = 0; i < cdi.Count(); i++) {
    if (cdi[i] != nullptr && sccGetTableEntryName(cdi[i]) == strName) return i;
  }
  return -1;
}

// The function table a state's table extends: the base state's, or the owning class's.
const CDynamicContainer<CDataInstance>* InheritedFunctionTable(CDataType_ScriptState* pdtState,
                                                               CDataType** ppdtInherited) {
  CDataType* pdtBase = sccSkipTypedefs(sccResolveQuiet(pdtState->GetBaseID()));
  if (!pdtState->GetBaseID().IsEmpty() && pdtBase != nullptr && pdtBase->GetKind() == DTT_SCRIPTSTATE) {
    *ppdtInherited = pdtBase;
    return &static_cast<CDataType_ScriptState*>(pdtBase)->dtss_cdiVirtualFunctions;
  }
  CDataType_Struct* pdtOwner = sccAsClass(sccResolveQuiet(pdtState->GetOwnerID()));
  *ppdtInherited = pdtOwner;
  return pdtOwner != nullptr ? &pdtOwner->dts_cdiVirtualFunctions : nullptr;
}

}  // namespace

INDEX sccFindFunctionIndex(const char* strName, CDataType* pdtType) {
  pdtType = sccSkipTypedefs(pdtType);
  if (pdtType == nullptr || strName == nullptr) {
    sccReportError("invalid function call base type.");
  }
  if (pdtType->GetKind() == DTT_STRUCT) {
    return FindTableEntry(static_cast<CDataType_Struct*>(pdtType)->dts_cdiVirtualFunctions, strName);
  }
  if (pdtType->GetKind() != DTT_SCRIPTSTATE) {
    sccReportError("invalid function call base type.");
  }
  // A state's table holds null where the state overrides nothing of what it inherits; such a
  // position still names the inherited function, so the search goes down the inherited tables.
  CDataType* pdt = pdtType;
  for (INDEX iDepth = 0; iDepth < MD_MAX_TYPE_CHAIN && pdt != nullptr; iDepth++) {
    if (pdt->GetKind() == DTT_STRUCT) {
      const INDEX i = FindTableEntry(static_cast<CDataType_Struct*>(pdt)->dts_cdiVirtualFunctions, strName);
      return i < static_cast<CDataType_ScriptState*>(pdtType)->dtss_cdiVirtualFunctions.Count() ? i : -1;
    }
    CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(pdt);
    const INDEX i = FindTableEntry(pdtState->dtss_cdiVirtualFunctions, strName);
    if (i >= 0) {
      return i < static_cast<CDataType_ScriptState*>(pdtType)->dtss_cdiVirtualFunctions.Count() ? i : -1;
    }
    CDataType* pdtNext = nullptr;
    InheritedFunctionTable(pdtState, &pdtNext);
    pdt = pdtNext;
  }
  return -1;
}

INDEX sccFindStateIndex(CDataType* pdtClass, const char* strName) {
  CDataType_Struct* pdts = sccAsClass(pdtClass);
  if (pdts == nullptr || strName == nullptr) return -1;
  return FindTableEntry(pdts->dts_cdiVirtualStates, strName);
}

INDEX sccFindLatentIndex(CDataType* pdtClass, const char* strName) {
  CDataType_Struct* pdts = sccAsClass(pdtClass);
  if (pdts == nullptr || strName == nullptr) return -1;
  return FindTableEntry(pdts->dts_cdiVirtualLatents, strName);
}

INDEX sccFindInstanceIndex(const char* strName, CDataInstance* const* apdi, INDEX ctInstances) {
  if (strName == nullptr || apdi == nullptr) return -1;
  for (INDEX i = 0; i < ctInstances; i++) {
    if (apdi[i] != nullptr && std::strcmp(apdi[i]->GetNameText(), strName) == 0) return i;
  }
  return -1;
}

INDEX sccGetModuleTypeIndex(const CDataType* pdt) {
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr || pdt == nullptr) return -1;
  for (INDEX i = 0; i < pcode->scm_apdtTypes.Count(); i++) {
    if (pcode->scm_apdtTypes[i] == pdt) return i;
  }
  return -1;
}

INDEX sccGetExternTypeIndex(const CDataType* pdt) {
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr || pdt == nullptr) return -1;
  for (INDEX i = 0; i < pcode->scm_amleTypeLinks.Count(); i++) {
    if (pcode->scm_amleTypeLinks[i].mle_pTarget == pdt) {
      // The index goes into the code: the module's binary must list the type, or the link reads
      // back empty (a class named only by a conversion, such as the target of `this` passed as
      // a handle, is used nowhere else).
      CScriptModule* pmod = sccGetCurrentModule();
      if (pmod != nullptr) pmod->MarkUsedType(pcode->scm_amleTypeLinks[i].GetType());
      return i;
    }
  }
  return -1;
}

INDEX sccGetExternInstanceIndex(const CDataInstance* pdi) {
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr || pdi == nullptr) return -1;
  for (INDEX i = 0; i < pcode->scm_amleInstanceLinks.Count(); i++) {
    if (pcode->scm_amleInstanceLinks[i].mle_pTarget == pdi) {
      // As for types: an instance whose link index goes into the code is listed in the binary.
      CScriptModule* pmod = sccGetCurrentModule();
      if (pmod != nullptr) pmod->MarkUsedInstance(pcode->scm_amleInstanceLinks[i].GetInstance());
      return i;
    }
  }
  return -1;
}

INDEX sccGetModuleInstanceIndex(const CDataInstance* pdi) {
  CScriptCode* pcode = cdc_pmodCurrentModule;
  if (pcode == nullptr || pdi == nullptr) return -1;
  for (INDEX i = 0; i < pcode->scm_apdiInstances.Count(); i++) {
    if (pcode->scm_apdiInstances[i] == pdi) return i;
  }
  return -1;
}

// ---- Relations ----

INDEX sccGetSimpleTypeIndex(const CDataType* pdt) {
  if (pdt == nullptr) return -1;
  for (INDEX i = 0; i < SCC_SIMPLE_TYPES; i++) {
    if (scc_apdtSimpleTypes[i] == pdt) return i;
  }
  return -1;
}

CDataType* sccSkipTypedefs(CDataType* pdt) {
  for (INDEX i = 0; i < MD_MAX_TYPE_CHAIN && pdt != nullptr && pdt->GetKind() == DTT_TYPEDEF; i++) {
    pdt = sccResolveQuiet(static_cast<CDataType_Typedef*>(pdt)->GetTargetID());
  }
  // A chain that never ends is a broken declaration; it names no type.
  return (pdt != nullptr && pdt->GetKind() == DTT_TYPEDEF) ? nullptr : pdt;
}

CDataType* sccGetUnderlyingType(CDataType* pdt) {
  if (pdt == nullptr) return nullptr;
  switch (pdt->GetKind()) {
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE:
    case DTT_TYPEDEF:
      return sccResolveQuiet(static_cast<CDataType_Targeted*>(pdt)->GetTargetID());
    case DTT_ARRAY:
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
      return sccResolveQuiet(static_cast<CDataType_Container*>(pdt)->GetElementID());
    case DTT_STRUCT:
      return sccResolveQuiet(static_cast<CDataType_Struct*>(pdt)->GetBaseID());
    case DTT_FUNCTION:
      return sccResolveQuiet(static_cast<CDataType_Function*>(pdt)->GetOwnerID());
    case DTT_SCRIPTSTATE: {
      CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
      return sccResolveQuiet(pdtss->GetBaseID().IsEmpty() ? pdtss->GetOwnerID() : pdtss->GetBaseID());
    }
    default:
      return nullptr;
  }
}

BOOL sccAreTypesRelated(CDataType* pdtA, CDataType* pdtB) {
  if (pdtA == nullptr && pdtB == nullptr) return FALSE;
  if (pdtA == pdtB) return TRUE;
  return mdIsDerivedFrom(pdtA, pdtB) || mdIsDerivedFrom(pdtB, pdtA);
}

namespace {
BOOL IsLongLike(const CDataType* pdt) {
  return pdt == md_pdtULONG || pdt == md_pdtSLONG || pdt->GetKind() == DTT_VALUEFIELD;
}
BOOL IsPair(const CDataType* pdtA, const CDataType* pdtB, const CDataType* pdt1, const CDataType* pdt2) {
  return (pdtA == pdt1 && pdtB == pdt2) || (pdtA == pdt2 && pdtB == pdt1);
}
}  // namespace

BOOL sccAreTypesEquivalent(CDataType* pdtA, CDataType* pdtB) {
  // A typedef is structurally its target (INDEX is SLONG), so both sides are compared past them.
  pdtA = sccSkipTypedefs(pdtA);
  pdtB = sccSkipTypedefs(pdtB);
  if (pdtA == pdtB) return TRUE;
  if (pdtA == nullptr || pdtB == nullptr) return FALSE;
  if (IsLongLike(pdtA) && IsLongLike(pdtB)) return TRUE;
  if (IsPair(pdtA, pdtB, md_pdtUWORD, md_pdtSWORD) || IsPair(pdtA, pdtB, md_pdtUBYTE, md_pdtSBYTE))
    return TRUE;
  return mdGetTypeDescription(pdtA, 1, 0) == mdGetTypeDescription(pdtB, 1, 0);
}

BOOL sccNeedsConstruction(CDataType* pdt) {
  pdt = sccSkipTypedefs(pdt);
  if (pdt == nullptr) return FALSE;
  if (pdt->GetKind() == DTT_ARRAY) {
    pdt = sccSkipTypedefs(sccResolveQuiet(static_cast<CDataType_Array*>(pdt)->GetElementID()));
    if (pdt == nullptr) return FALSE;
  }
  return pdt->GetKind() == DTT_STRUCT || pdt->GetKind() == DTT_SMARTPOINTER || pdt == md_pdtCString ||
         pdt == md_pdtIDENT;
}

CDataType* sccGetOperandType(INDEX iOperand) {
  if (scc_pscCompiler == nullptr || iOperand < 0 ||
      iOperand >= scc_pscCompiler->sc_symSymbols.GetOperandsCount()) {
    return nullptr;
  }
  return sccSkipTypedefs(sccGetOperand(iOperand).cod_pdtType);
}

BOOL sccIsModuleDefined(const CDataType* pdt) {
  return pdt != nullptr && (pdt->GetFlags() & DTF_SCRIPTDEFINED) != 0;
}

// ---- Construction ----

namespace {

// A pointer, reference, handle or smart-pointer type of that name: the known one, else a new
// module type on the target.
CTypeID GetTargetedType(INDEX iKind, const CString& strName, const CTypeID& tiTarget) {
  CScriptModule* pmod = sccGetCurrentModule();
  CDataType* pdtTarget = sccResolveQuiet(tiTarget);
  // The registry spells derived types of every registered type itself. Those of script types
  // must be the module's own all the same: the module's compiled file carries them with the
  // script types they are built on, and an outside reference to one could not be resolved
  // while the module that declares its target is being read.
  const BOOL bScriptTarget = pdtTarget == nullptr || sccIsModuleDefined(pdtTarget);
  CDataType* pdtFound = nullptr;
  if (!bScriptTarget) {
    pdtFound = sccFindDataType(strName.c_str());
  } else if (pmod != nullptr) {
    pdtFound = pmod->FindDataTypeByName(strConvertStringToID(strName.c_str()));
  }
  if (pdtFound != nullptr) return sccTypeIDOf(pdtFound);
  if (pmod == nullptr) {
    // Nobody would own a new type; the name still resolves once its parts exist.
    corLogGuardBreach();
    return CTypeID(strName.c_str());
  }
  if (pdtTarget != nullptr && !sccIsModuleDefined(pdtTarget)) pmod->MarkUsedType(pdtTarget);
  CDataType_Targeted* pdt = static_cast<CDataType_Targeted*>(mdCreateDataType(iKind));
  pdt->SetName(strName.c_str());
  pdt->SetVersion(1);
  pdt->SetTarget(pdtTarget != nullptr ? sccTypeIDOf(pdtTarget) : tiTarget);
  pdt->SetFlags(pdt->GetFlags() | DTF_SCRIPTDEFINED);
  pmod->AddDataType(pdt);
  return CTypeID(pdt);
}

CString TargetName(const CTypeID& ti) {
  CDataType* pdt = sccResolveQuiet(ti);
  return CString(pdt != nullptr ? pdt->GetNameText() : ti.GetName());
}

}  // namespace

CTypeID sccGetPointerTypeOf(const CTypeID& tiTarget) {
  if (tiTarget.IsEmpty()) return CTypeID();
  return GetTargetedType(DTT_POINTER, TargetName(tiTarget) + "*", tiTarget);
}

CTypeID sccGetReferenceTypeOf(const CTypeID& tiTarget) {
  if (tiTarget.IsEmpty()) return CTypeID();
  return GetTargetedType(DTT_REFERENCE, TargetName(tiTarget) + "&", tiTarget);
}

CDataType* sccPointerTypeOf(CDataType* pdtTarget) {
  if (pdtTarget == nullptr) return nullptr;
  return sccResolveQuiet(sccGetPointerType(pdtTarget));
}

// A derived type needs a target to be named after; callers always have one.
CTypeID sccGetPointerType(CDataType* pdtTarget) {
  if (pdtTarget == nullptr) {
    corLogGuardBreach();
    return CTypeID();
  }
  return sccGetPointerTypeOf(sccTypeIDOf(pdtTarget));
}

CTypeID sccGetReferenceType(CDataType* pdtTarget) {
  if (pdtTarget == nullptr) {
    corLogGuardBreach();
    return CTypeID();
  }
  return sccGetReferenceTypeOf(sccTypeIDOf(pdtTarget));
}

CTypeID sccGetHandleType(const CTypeID& tiTarget) {
  if (tiTarget.IsEmpty()) {
    corLogGuardBreach();
    return CTypeID();
  }
  return GetTargetedType(DTT_HANDLE, CString("Handle<") + TargetName(tiTarget) + ">", tiTarget);
}

CTypeID sccGetSmartPointerType(CDataType* pdtTarget) {
  if (pdtTarget == nullptr) {
    corLogGuardBreach();
    return CTypeID();
  }
  const CTypeID tiTarget = sccTypeIDOf(pdtTarget);
  return GetTargetedType(DTT_SMARTPOINTER, CString("Ptr<") + TargetName(tiTarget) + ">", tiTarget);
}

CTypeID sccMakeArrayTypeIn(CSyntaxNode* psnParent, const CTypeID& tiElement, CSyntaxNode* psnFirstDimension) {
  // The dimensions are the run of dimension nodes that starts at the first one.
  CStaticStackArray<SLONG> aslDimensions;
  if (psnParent == nullptr) {
    if (psnFirstDimension != nullptr && psnFirstDimension->stn_ptokToken != nullptr) {
      aslDimensions.Push() = SLONG(psnFirstDimension->stn_ptokToken->tk_slValue);
    }
  } else {
    BOOL bInRun = FALSE;
    FOREACHCHILD(psnParent, itsn) {
      if (itsn == psnFirstDimension) bInRun = TRUE;
      if (!bInRun) continue;
      if (itsn->stn_eKind != SNK_ARRAY_DIMENSION) break;
      aslDimensions.Push() = itsn->stn_ptokToken != nullptr ? SLONG(itsn->stn_ptokToken->tk_slValue) : 0;
    }
  }
  if (aslDimensions.Count() > 1) {
    sccReportError("Multi dimensional arays are not supported at the moment.");
  }
  // A dimension is an integer literal; "4294967295" reads as -1, which no array can have.
  SQUAD sqElements = 1;
  for (INDEX i = 0; i < aslDimensions.Count(); i++) {
    if (aslDimensions[i] < 0) sccReportError("invalid array dimension.");
    sqElements *= aslDimensions[i];
  }
  CScriptModule* pmod = sccGetCurrentModule();
  if (pmod == nullptr) {
    corLogGuardBreach();
    return CTypeID();
  }
  CDataType* pdtElement = sccResolveQuiet(tiElement);
  const SQUAD sqSize = pdtElement != nullptr ? sqElements * pdtElement->GetSize() : 0;
  if (sqSize > 0x7FFFFFFF) sccReportError("invalid array dimension.");

  CString strName = TargetName(tiElement) + "&";
  for (INDEX i = 0; i < aslDimensions.Count(); i++) strName += "[]";
  CDataType_Array* pdta = static_cast<CDataType_Array*>(mdCreateDataType(DTT_ARRAY));
  pdta->SetName(strName.c_str());
  pdta->SetVersion(1);
  pdta->SetFlags(pdta->GetFlags() | DTF_SCRIPTDEFINED);
  pdta->SetElementType(pdtElement != nullptr ? sccTypeIDOf(pdtElement) : tiElement);
  pdta->SetDimensions(aslDimensions.Count() > 0 ? &aslDimensions[0] : nullptr, aslDimensions.Count());
  pdta->SetSize(SLONG(sqSize));
  pmod->AddDataType(pdta);
  return CTypeID(pdta);
}

CTypeID sccMakeArrayType(const CTypeID& tiElement, CSyntaxNode* psnFirstDimension) {
  return sccMakeArrayTypeIn(sccFindParentNode(psnFirstDimension), tiElement, psnFirstDimension);
}

// ---- Type nodes ----

namespace {

// The node under psnTop (psnTop included) whose children hold psnChild; null when none.
CSyntaxNode* FindParentUnder(CSyntaxNode* psnTop, const CSyntaxNode* psnChild,
                             CStaticStackArray<CSyntaxNode*>& apsnOpen) {
  // Depth first with a stack of our own: trees may be deep.
  apsnOpen.PopAll();
  apsnOpen.Push() = psnTop;
  while (apsnOpen.Count() > 0) {
    CSyntaxNode* psn = apsnOpen[apsnOpen.Count() - 1];
    apsnOpen.Pop();
    FOREACHCHILD(psn, itsn) {
      if (itsn == psnChild) return psn;
      if (itsn->GetChildCount() > 0) apsnOpen.Push() = itsn;
    }
  }
  return nullptr;
}

}  // namespace

CSyntaxNode* sccFindParentNode(const CSyntaxNode* psnChild) {
  if (psnChild == nullptr || scc_pscCompiler == nullptr) return nullptr;
  CStaticStackArray<CSyntaxNode*> apsnOpen;
  apsnOpen.SetAllocationStep(256);
  const CStaticStackArray<CSyntaxNode*>& apsnRoots = scc_pscCompiler->sc_apsnRoots;
  // First the top-level nodes of the file being compiled whose lines can enclose the child's
  // line: top-level nodes follow the source order, so the child lies in the last one that
  // starts on or before its line (or in one that starts on that same line).
  const INDEX iLine = psnChild->GetLine();
  const INDEX iFile = scc_iCurrentFile >= 0 && scc_iCurrentFile < apsnRoots.Count() ? scc_iCurrentFile : 0;
  if (iLine >= 0 && iFile < apsnRoots.Count() && apsnRoots[iFile] != nullptr) {
    CSyntaxNode* psnRoot = apsnRoots[iFile];
    CSyntaxNode* psnPrevious = nullptr;
    FOREACHCHILD(psnRoot, itsn) {
      if (itsn == psnChild) return psnRoot;
      const INDEX iTopLine = itsn->GetLine();
      if (psnPrevious != nullptr && (iTopLine < 0 || iTopLine >= iLine)) {
        CSyntaxNode* psnParent = FindParentUnder(psnPrevious, psnChild, apsnOpen);
        if (psnParent != nullptr) return psnParent;
      }
      psnPrevious = (iTopLine < 0 || iTopLine <= iLine) ? &*itsn : nullptr;
      if (iTopLine > iLine) break;
    }
    if (psnPrevious != nullptr) {
      CSyntaxNode* psnParent = FindParentUnder(psnPrevious, psnChild, apsnOpen);
      if (psnParent != nullptr) return psnParent;
    }
  }
  // Anywhere else (a node whose token does not follow the source order).
  for (INDEX i = 0; i < apsnRoots.Count(); i++) {
    if (apsnRoots[i] == nullptr) continue;
    CSyntaxNode* psnParent = FindParentUnder(apsnRoots[i], psnChild, apsnOpen);
    if (psnParent != nullptr) return psnParent;
  }
  return nullptr;
}

CTypeID sccApplyDeclaratorsIn(CSyntaxNode* psnParent, CSyntaxNode* psnFirst, const CTypeID& tiType,
                              SLONG* pslOperandKind) {
  CTypeID ti = tiType;
  SLONG slKind = pslOperandKind != nullptr ? *pslOperandKind : 0;
  if (psnFirst == nullptr) return ti;
  BOOL bStarted = psnParent == nullptr;
  BOOL bAfterDimension = FALSE;
  auto Apply = [&](CSyntaxNode* psn) {
    if (psn->stn_eKind == SNK_ARRAY_DIMENSION) {
      // The array takes this dimension and those right after it.
      if (!bAfterDimension) ti = sccMakeArrayTypeIn(psnParent, ti, psn);
      bAfterDimension = TRUE;
      return;
    }
    bAfterDimension = FALSE;
    if (psn->stn_eKind != SNK_TYPE) return;
    if (psn->GetTokenID() == TID_OP_MUL) {
      ti = sccGetPointerTypeOf(ti);
      slKind = SOK_LOCAL;
    } else if (psn->GetTokenID() == TID_OP_BIT_AND) {
      if (slKind == SOK_REFERENCE_LOCAL) sccReportError("reference to a reference is not allowed.");
      ti = sccGetReferenceTypeOf(ti);
      slKind = SOK_REFERENCE_LOCAL;
    }
  };
  if (psnParent == nullptr) {
    Apply(psnFirst);
  } else {
    FOREACHCHILD(psnParent, itsn) {
      if (itsn == psnFirst) bStarted = TRUE;
      if (bStarted) Apply(itsn);
    }
  }
  if (pslOperandKind != nullptr) *pslOperandKind = slKind;
  return ti;
}

CTypeID sccApplyDeclarators(CSyntaxNode* psnFirst, const CTypeID& tiType, SLONG* pslOperandKind) {
  return sccApplyDeclaratorsIn(sccFindParentNode(psnFirst), psnFirst, tiType, pslOperandKind);
}

namespace {

BOOL IsSimpleTypeKeyword(SLONG slToken) {
  switch (slToken) {
    case TID_KWD_VOID:
    case TID_KWD_SBYTE:
    case TID_KWD_UBYTE:
    case TID_KWD_SWORD:
    case TID_KWD_UWORD:
    case TID_KWD_SLONG:
    case TID_KWD_ULONG:
    case TID_KWD_FLOAT:
    case TID_KWD_DOUBLE:
      return TRUE;
    default:
      return FALSE;
  }
}

// The element type node of a "Handle" or "Ptr" type node.
CSyntaxNode* ContainerElement(CSyntaxNode* psnType) {
  CSyntaxNode* psnContainer = psnType->GetFirstChild();
  if (psnContainer == nullptr || psnContainer->stn_eKind != SNK_CONTAINER) return nullptr;
  return psnContainer->GetFirstChild();
}

}  // namespace

CTypeID sccResolveTypeNode(CSyntaxNode* psnType) {
  if (psnType == nullptr || psnType->stn_ptokToken == nullptr) {
    corLogGuardBreach();
    return CTypeID();
  }
  const CToken* ptok = psnType->stn_ptokToken;
  const SLONG slToken = ptok->tk_iKind;
  CTypeID ti;
  if (IsSimpleTypeKeyword(slToken)) {
    CDataType* pdt = sccFindDataTypeByIdent(strConvertStringToID(ptok->tk_strText));
    ti = pdt != nullptr ? sccTypeIDOf(pdt) : CTypeID(ptok->tk_strText.c_str());
  } else if (slToken == TID_KWD_HANDLE || slToken == TID_KWD_SMARTPOINTER) {
    CSyntaxNode* psnElement = ContainerElement(psnType);
    if (psnElement == nullptr)
      sccReportError("unable to resolve type %1.", strArg(ptok->tk_strText.c_str(), "q"));
    const CTypeID tiElement = sccResolveTypeNode(psnElement);
    if (slToken == TID_KWD_HANDLE) {
      // A handle may name a type declared further down.
      ti = sccGetHandleType(tiElement);
    } else {
      CDataType* pdtElement = sccResolveQuiet(tiElement);
      if (pdtElement == nullptr)
        sccReportError("unable to resolve type %1.", strArg(tiElement.GetName(), "q"));
      if (!mdIsDerivedFrom(pdtElement, mdFindByName("CResource"))) {
        sccReportError("type %1 is not derived from \"CResource\", so Ptr<%2> can't be declared.",
                       strArg(pdtElement->GetNameText(), "q"), pdtElement->GetNameText());
      }
      ti = sccGetSmartPointerType(pdtElement);
    }
  } else {
    // Any other word names a type, maybe one declared further down: the id keeps the name.
    CDataType* pdt = sccFindDataTypeByIdent(strConvertStringToID(ptok->tk_strText));
    ti = pdt != nullptr ? sccTypeIDOf(pdt) : CTypeID(ptok->tk_strText.c_str());
  }
  // The declarators ("*", "&") follow the container node, if any; they are applied after a
  // handle as after any other type, so "Handle<T>*" is a pointer to a handle.
  return sccApplyDeclaratorsIn(psnType, psnType->GetFirstChild(), ti, nullptr);
}

// ---- Modifiers ----

namespace {

struct CNamedValue {
  const char* nv_strName;
  ULONG nv_ulValue;
};

// Function modifier keywords: the bits each sets, and the bits it clears first.
struct CFunctionModifier {
  const char* fm_strName;
  ULONG fm_ulClear;
  ULONG fm_ulSet;
};
constexpr CFunctionModifier _afmFunctionModifiers[] = {
    {"native", 0, DTF_NATIVE},
    {"reliable", 0, DTF_RPC | DTF_RELIABLE},
    {"unreliable", DTF_RELIABLE, DTF_RPC},
    {"compacted", 0, DTF_COMPACTED},
    {"server", 0, DTF_SERVER},
    {"client", DTF_SERVER, 0},
    {"macro", 0, DTF_MACROBUILTIN},
    {"macro_latent", 0, DTF_MACROLATENT},
};

// Names are matched exactly; the first match wins.
constexpr CNamedValue _anvMetaFlags[] = {
    {"DTF_ABSTRACT", DTF_ABSTRACT},
    {"DTF_SCRIPTED", DTF_SCRIPTED},
    {"DTF_ADAPTER", DTF_ADAPTER},
    {"DTF_RPC", DTF_RPC},
    {"DTF_RELIABLE", DTF_RELIABLE},
    {"DTF_SERVER", DTF_SERVER},
    {"SMF_TEMPORARY", SMF_TEMPORARY},
    {"SMF_OWNED", SMF_OWNED},
    {"SMF_NETUPDATE", SMF_NETUPDATE},
    {"SMF_EDIT", SMF_EDIT},
    {"SMF_NEW", SMF_NEW},
    {"SMF_DELETE", SMF_DELETE},
    {"SMF_NONE", SMF_NONE},
    {"SMF_BROWSE", SMF_BROWSE},
    {"SMF_RESIZE", SMF_RESIZE},
    {"SMF_REARRANGE", SMF_REARRANGE},
    {"SMF_AUTOROUTED", SMF_AUTOROUTED},
    {"SMF_DONTCOPY", SMF_DONTCOPY},
    {"SMF_NOCLIPBOARD", SMF_NOCLIPBOARD},
    {"SMF_SHOWOWNERNAME", SMF_SHOWOWNERNAME},
    {"SMF_AUTOEXPAND", SMF_AUTOEXPAND},
    {"SMF_DONTSAVE", SMF_DONTSAVE},
    {"SMF_AUTOSHARE", SMF_AUTOSHARE},
};

constexpr CNamedValue _anvMetaContexts[] = {
    {"CTX_NONE", 0},          {"CTX_ANGLE", 1},         {"CTX_EULER", 2},    {"CTX_ABS_POSITION", 3},
    {"CTX_REL_POSITION", 4},  {"CTX_DIRECTION", 5},     {"CTX_VELOCITY", 6}, {"CTX_ANGULAR_VELOCITY", 7},
    {"CTX_ABS_PLACEMENT", 8}, {"CTX_REL_PLACEMENT", 9},
};

const char* NodeWord(const CSyntaxNode* psn) {
  return (psn != nullptr && psn->stn_ptokToken != nullptr) ? psn->stn_ptokToken->tk_strText.c_str() : "";
}

template <size_t N>
const CNamedValue* FindNamedValue(const CNamedValue (&anv)[N], const char* strName) {
  for (const CNamedValue& nv : anv) {
    if (std::strcmp(nv.nv_strName, strName) == 0) return &nv;
  }
  return nullptr;
}

}  // namespace

ULONG sccParseFunctionModifiers(CSyntaxNode* psnFlagList) {
  ULONG ulFlags = 0;
  if (psnFlagList == nullptr) return ulFlags;
  FOREACHCHILD(psnFlagList, itsn) {
    const char* strWord = NodeWord(itsn);
    const CFunctionModifier* pfm = nullptr;
    for (const CFunctionModifier& fm : _afmFunctionModifiers) {
      if (std::strcmp(fm.fm_strName, strWord) == 0) {
        pfm = &fm;
        break;
      }
    }
    if (pfm == nullptr) sccReportError("invalid function type.");
    ulFlags = (ulFlags & ~pfm->fm_ulClear) | pfm->fm_ulSet;
  }
  return ulFlags;
}

ULONG sccParseMetaFlags(CSyntaxNode* psnFlags) {
  ULONG ulFlags = 0;
  if (psnFlags == nullptr) return ulFlags;
  FOREACHCHILD(psnFlags, itsn) {
    const CNamedValue* pnv = FindNamedValue(_anvMetaFlags, NodeWord(itsn));
    if (pnv == nullptr) sccReportError("invalid meta flag in 'flags()'.");
    ulFlags |= pnv->nv_ulValue;
  }
  return ulFlags;
}

UBYTE sccParseMetaContext(CSyntaxNode* psnContext) {
  const char* strName = NodeWord(psnContext);
  const CNamedValue* pnv = FindNamedValue(_anvMetaContexts, strName);
  if (pnv == nullptr) {
    // Reported like every other declaration error, so the compile fails instead of going on
    // with context 0.
    sccReportError("ERROR: invalid meta context (%1) in 'context()'.\n", strArg(strName, "q"));
  }
  return UBYTE(pnv->nv_ulValue);
}

// ---- Entity classes ----

SLONG sccGetDataTypeOffset(CDataType* pdtClass) {
  CDataType_Struct* pdts = sccAsClass(pdtClass);
  if (pdts != nullptr && (pdts->GetFlags() & DTF_SCRIPTED) != 0) {
    // A scripted native class keeps the member in its adapter.
    const CString strAdapter = CString(pdts->GetNameText()) + "Adapter";
    pdts = sccAsClass(sccFindDataType(strAdapter.c_str()));
    if (pdts == nullptr)
      sccReportError("missing adapter class for class %1.", strArg(pdtClass->GetNameText(), "q"));
  }
  const CDataType_StructMember* pdtsm = sccFindMember(pdts, "ena_ulDataType");
  if (pdtsm != nullptr) return pdtsm->GetOffset();
  sccReportError("Invalid class declaration - no data type offset.");
}

const CDataType_StructMember* sccFindMember(CDataType_Struct* pdtClass, const char* strName) {
  if (strName == nullptr) return nullptr;
  // The class, then up its base chain; the bound keeps a cycle of broken declarations finite.
  CDataType_Struct* pdts = pdtClass;
  for (INDEX iDepth = 0; iDepth < MD_MAX_TYPE_CHAIN && pdts != nullptr; iDepth++) {
    const CDataType_StructMember* pdtsm = pdts->FindMemberByName(strName);
    if (pdtsm != nullptr) return pdtsm;
    pdts = sccAsClass(sccResolveQuiet(pdts->GetBaseID()));
  }
  return nullptr;
}

}  // namespace DrovaneEngine
