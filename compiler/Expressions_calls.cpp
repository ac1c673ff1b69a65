// Calls: the calling sequence of functions, methods and latents and the call instruction of each
// kind of callee.
//
// The caller pushes the arguments in the function type's stored order (last argument first, so
// the first argument lies highest), then the result slot; the call instruction pushes the
// object and the return address. After the return the result is popped back into its
// temporary and OP_CALL_EXIT drops the arguments. The compile-time stack pointer follows the
// pushes and is set back once the call is complete.
#include "Core/Console.h"
#include "Core/Format.h"
#include "compiler/CodeGen.h"
#include "compiler/Compiler.h"
#include "compiler/Expressions_local.h"
#include "compiler/SymbolTable.h"
#include "compiler/SyntaxTree.h"
#include "compiler/Tokens.h"
#include "compiler/TypeModel.h"
#include "world/machine/Bytecode.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

BOOL IsKind(CDataType* pdt, INDEX iKind) { return pdt != nullptr && pdt->GetKind() == iKind; }

// A type id resolved (reporting an unresolvable one); null for an empty id.
CDataType* ResolveOrNull(const CTypeID& ti) {
  if (ti.IsEmpty()) {
    return nullptr;
  }
  CTypeID tiCopy = ti;
  return sccSkipTypedefs(sccResolveTypeID(tiCopy));
}

// The text that names the callee in messages: the identifier or the member's name.
CString CalleeName(CSyntaxNode* psnCallee, CDataType_Function* pdtFunction) {
  if (psnCallee->GetTokenID() == TOKEN_IDENTIFIER) {
    return psnCallee->stn_ptokToken->tk_strText.c_str();
  }
  CSyntaxNode* psnMember = psnCallee->GetChild(1);
  if (psnCallee->stn_eKind == SNK_OPERATOR && psnMember != nullptr &&
      psnMember->GetTokenID() == TOKEN_IDENTIFIER) {
    return psnMember->stn_ptokToken->tk_strText.c_str();
  }
  return sccGetFunctionShortName(pdtFunction);
}

BOOL InStateCode() { return scc_pdtCurrentState != nullptr && scc_iFunctionScope == -1; }

// The class that state code runs for.
CDataType* StateClass() {
  CDataType* pdtOwner = nullptr;
  if (IsKind(scc_pdtCurrentState, DTT_SCRIPTSTATE)) {
    pdtOwner = sccSkipTypedefs(static_cast<CDataType_ScriptState*>(scc_pdtCurrentState)->GetOwner());
  }
  return pdtOwner != nullptr ? pdtOwner : scc_pdtCurrentClass;
}

// The instance of a global script function of the module being compiled: by name, else the
// module's instance of that function type.
INDEX FindModuleFunctionIndex(const CString& strName, CDataType_Function* pdtFunction) {
  CDataInstance* pdi = sccFindDataInstance(strName.c_str());
  INDEX iInstance = pdi != nullptr ? sccGetModuleInstanceIndex(pdi) : -1;
  CScriptModule* pmod = sccGetCurrentModule();
  if (iInstance < 0 && pmod != nullptr) {
    for (INDEX i = 0; i < pmod->scm_apdiInstances.Count(); i++) {
      CDataInstance* pdiModule = pmod->scm_apdiInstances[i];
      if (pdiModule != nullptr && pdiModule->GetType() == pdtFunction) {
        return i;
      }
    }
  }
  return iInstance;
}

}  // namespace

CString sccGetFunctionShortName(CDataType_Function* pdtFunction) {
  const char* strName = pdtFunction->GetNameText();
  const char* strAfter = strName;
  for (const char* pch = strName; pch[0] != 0; pch++) {
    if (pch[0] == ':' && pch[1] == ':') {
      strAfter = pch + 2;
    }
  }
  return strAfter;
}

CDataType_Struct* sccGetFunctionClass(CDataType_Function* pdtFunction) {
  CDataType* pdtOwner = sccSkipTypedefs(pdtFunction->GetOwner());
  if (IsKind(pdtOwner, DTT_SCRIPTSTATE)) {
    pdtOwner = sccSkipTypedefs(static_cast<CDataType_ScriptState*>(pdtOwner)->GetOwner());
  } else if (IsKind(pdtOwner, DTT_SCRIPTLATENT)) {
    pdtOwner = sccSkipTypedefs(static_cast<CDataType_ScriptLatent*>(pdtOwner)->GetOwner());
  }
  if (!IsKind(pdtOwner, DTT_STRUCT)) {
    return nullptr;
  }
  // The lookup is by name, so that a class id that lost its description finds the current one.
  CDataType* pdtClass = sccSkipTypedefs(sccFindDataType(pdtOwner->GetNameText()));
  if (!IsKind(pdtClass, DTT_STRUCT)) {
    pdtClass = pdtOwner;
  }
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdtClass);
  // An adapter class of a scripted class stands for its base.
  if ((pdts->GetFlags() & DTF_ADAPTER) != 0) {
    CDataType_Struct* pdtsBase = pdts->GetBaseStruct();
    if (pdtsBase != nullptr) {
      return pdtsBase;
    }
  }
  return pdts;
}

// ---- Functions and methods ----

INDEX sccCompileCall(CSyntaxNode* psnCall) {
  CSyntaxNode* psnCallee = psnCall->GetChild(0);
  CSyntaxNode* psnArguments = psnCall->GetChild(1);
  if (psnCallee == nullptr || psnArguments == nullptr) {
    sccReportError("Invalid expression.");
  }
  INDEX iObject = -1;
  const INDEX iFunction = sccCompileExpression(psnCallee, &iObject);
  CDataType* pdtCallee = sccExprOperandType(iFunction);
  if (IsKind(pdtCallee, DTT_SCRIPTLATENT)) {
    return sccCompileLatentCall(psnCall, static_cast<CDataType_Function*>(pdtCallee));
  }
  if (!IsKind(pdtCallee, DTT_FUNCTION)) {
    sccReportError("function call on a non-function.");
  }
  CDataType_Function* pdtFunction = static_cast<CDataType_Function*>(pdtCallee);
  CDataType_Struct* pdtClass = sccGetFunctionClass(pdtFunction);
  if (iObject == -1 && pdtClass != nullptr) {
    iObject = sccMakeThisOperand();
  }

  CDataType* pdtResult = ResolveOrNull(pdtFunction->GetResultID());
  if (IsKind(pdtResult, DTT_REFERENCE)) {
    pdtResult = ResolveOrNull(static_cast<CDataType_Reference*>(pdtResult)->GetTargetID());
  }
  if (pdtResult == nullptr) {
    pdtResult = md_pdtVoid;
  }
  if (IsKind(pdtResult, DTT_STRUCT) && (pdtResult->GetFlags() & DTF_RAW) == 0) {
    sccReportError("%1 is not a raw data type and can't be used as a function return value.",
                   strArg(pdtResult->GetNameText(), "q"));
  }
  const INDEX iResult = sccAddTemporary(pdtResult);
  if (sccNeedsConstruction(pdtResult)) {
    sccEmitConstruction(CTypeID(pdtResult), iResult, 0);
  }

  const INDEX ctGiven = psnArguments->GetChildCount();
  const INDEX ctExpected = pdtFunction->GetArgumentsCount();
  if (ctGiven != ctExpected) {
    sccReportError("function %1 takes %2 argument(s), not %3.",
                   strArg(CalleeName(psnCallee, pdtFunction), "q"), ctExpected, ctGiven);
  }
  // The state check after the call needs the object slot; it is made before the pushes so that
  // its temporary lies below them.
  const BOOL bStateCode = InStateCode();
  const INDEX iThisForState = bStateCode ? sccMakeThisOperand() : -1;

  SLONG slStackStart = vm_slStackPointer;
  const SLONG slArguments = sccPushCallArguments(psnArguments, pdtFunction, slStackStart);
  const BOOL bHasResult = !IsKind(pdtResult, DTT_VOID);
  if (bHasResult) {
    sccEmitPush(iResult);
  }

  if (pdtClass != nullptr) {
    const CString strShort = sccGetFunctionShortName(pdtFunction);
    const CString strFull = strPrintF("%1::%2", pdtClass->GetNameText(), strShort);
    CDataInstance* pdi = sccFindDataInstance(strFull.c_str());
    const INDEX iIndex = sccFindFunctionIndex(strShort.c_str(), pdtClass);
    if (iIndex == -1) {
      if (pdi == nullptr) {
        sccReportError("Unknown identifier: '%1'.", strFull);
      }
      sccEmitExternMethodCall(iObject, pdi);
    } else if ((pdtFunction->GetFlags() & DTF_NATIVE) != 0) {
      sccEmitNativeCall(iObject, pdtClass, iIndex, strShort.c_str());
    } else {
      sccEmitMethodCall(iObject, pdtClass, iIndex, pdi);
    }
  } else {
    sccEmitGlobalCall(iFunction, pdtFunction, psnCallee);
  }

  if (bHasResult) {
    sccEmitPop(iResult);
  }
  sccEmit(OP_CALL_EXIT, {sccMakeSLONGConstant(slArguments)});
  if (bStateCode) {
    // The call may have changed the object's state.
    sccEmit(OP_CHECKSTATE, {iThisForState, sccMakeSLONGConstant(sccGetDataTypeOffset(StateClass()))});
  }
  vm_slStackPointer = slStackStart;
  return iResult;
}

SLONG sccPushCallArguments(CSyntaxNode* psnArguments, CDataType_Function* pdtFunction, SLONG& slStackStart) {
  CStaticStackArray<INDEX> aiArguments;
  const INDEX ctParameters = pdtFunction->GetArgumentsCount();
  INDEX iParameter = 0;
  FOREACHCHILD(psnArguments, itsn) {
    if (iParameter >= ctParameters) {
      break;
    }
    CDataType* pdtParameter = ResolveOrNull(pdtFunction->GetArgument(iParameter).dtfa_tiType);
    INDEX iArgument = sccCompileExpression(itsn.Current());
    if (iArgument == -1) {
      sccReportError("error in expression");
    }
    if (IsKind(pdtParameter, DTT_STRUCT) && (pdtParameter->GetFlags() & DTF_RAW) == 0) {
      sccReportError("%1 is not a raw data type and can't be used as a function argument.",
                     strArg(pdtParameter->GetNameText(), "q"));
    }
    if (!sccAreTypesEquivalent(pdtParameter, sccExprOperandType(iArgument))) {
      sccConvertOperand(pdtParameter, iArgument);
      if (iArgument == -1) {
        sccReportError("error in expression");
      }
    } else if (sccGetOperand(iArgument).cod_slKind == SOK_THIS_POINTER) {
      // A push reads the value an operand addresses; the pointer itself must be passed.
      const INDEX iCopy = sccAddTemporary(pdtParameter);
      sccEmit(OP_LADDR, {iCopy, iArgument});
      iArgument = iCopy;
    }
    aiArguments.Push() = iArgument;
    iParameter++;
  }
  slStackStart = vm_slStackPointer;
  for (INDEX i = 0; i < aiArguments.Count(); i++) {
    sccEmitPush(aiArguments[i]);
  }
  return vm_slStackPointer - slStackStart;
}

void sccEmitGlobalCall(INDEX iFunction, CDataType_Function* pdtFunction, CSyntaxNode* psnCallee) {
  const SccOperand& so = sccGetOperand(iFunction);
  if (so.cod_slKind == SOK_EXTERN) {
    const SLONG slLink = so.cod_slValue;
    sccEmit(OP_CALL_EXTERN, {sccMakeSLONGConstant(0), sccMakeSLONGConstant(slLink)});
    return;
  }
  const CString strName = psnCallee->GetTokenID() == TOKEN_IDENTIFIER
                              ? CString(psnCallee->stn_ptokToken->tk_strText.c_str())
                              : CString(pdtFunction->GetNameText());
  const INDEX iInstance = FindModuleFunctionIndex(strName, pdtFunction);
  if (iInstance < 0) {
    sccReportError("Unknown identifier: '%1'.", strName);
  }
  sccEmit(OP_CALL, {sccMakeSLONGConstant(0), sccMakeSLONGConstant(iInstance)});
}

void sccEmitMethodCall(INDEX iObject, CDataType_Struct* pdtClass, INDEX iFunctionIndex,
                       CDataInstance* pdiFunction) {
  const BOOL bSuper = sccGetOperand(iObject).cod_slKind == SOK_SUPER_POINTER;
  // Whether the entry of the class table is script code decides between the machine's own call
  // and the engine's implementation.
  CDataInstance* pdiEntry = pdiFunction;
  if (iFunctionIndex >= 0 && iFunctionIndex < pdtClass->dts_cdiVirtualFunctions.Count() &&
      pdtClass->dts_cdiVirtualFunctions[iFunctionIndex] != nullptr) {
    pdiEntry = pdtClass->dts_cdiVirtualFunctions[iFunctionIndex];
  }
  const BOOL bScript = pdiEntry != nullptr && (pdiEntry->GetFlags() & DIF_SCRIPTCODE) != 0;
  if (!bScript) {
    sccEmit(OP_CALL_VIRTUAL_EXTERN,
            {sccMakeSLONGConstant(bSuper ? 1 : 0), iObject,
             sccMakeSLONGConstant(sccGetExternTypeIndex(pdtClass)), sccMakeSLONGConstant(iFunctionIndex)});
  } else if (bSuper) {
    sccEmit(OP_CALL_SUPER, {iObject, sccMakeSLONGConstant(sccGetModuleTypeIndex(pdtClass)),
                            sccMakeSLONGConstant(iFunctionIndex)});
  } else {
    sccEmit(OP_CALL_VIRTUAL, {iObject, sccMakeSLONGConstant(sccGetDataTypeOffset(pdtClass)),
                              sccMakeSLONGConstant(iFunctionIndex)});
  }
}

void sccEmitNativeCall(INDEX iObject, CDataType_Struct* pdtClass, INDEX iFunctionIndex,
                       const char* strFunction) {
  const BOOL bSuper = sccGetOperand(iObject).cod_slKind == SOK_SUPER_POINTER;
  const CString strNative = strPrintF("vmCall_%1%2", pdtClass->GetNameText(), strFunction);
  CDataInstance* pdiNative = sccFindDataInstance(strNative.c_str());
  // Without the native the machine's link check stops the call; the script version still runs
  // while natives are off.
  const SLONG slLink = pdiNative != nullptr ? sccGetExternInstanceIndex(pdiNative) : -1;
  if (bSuper) {
    sccEmit(OP_CALL_NATIVE_SUPER, {sccMakeSLONGConstant(sccGetModuleTypeIndex(pdtClass)), iObject,
                                   sccMakeSLONGConstant(iFunctionIndex), sccMakeSLONGConstant(slLink)});
  } else {
    sccEmit(OP_CALL_NATIVE, {sccMakeSLONGConstant(sccGetDataTypeOffset(pdtClass)), iObject,
                             sccMakeSLONGConstant(iFunctionIndex), sccMakeSLONGConstant(slLink)});
  }
}

void sccEmitExternMethodCall(INDEX iObject, CDataInstance* pdiFunction) {
  if (pdiFunction == nullptr || (pdiFunction->GetFlags() & DIF_SCRIPTCODE) != 0) {
    // Script code outside the class table has no extern entry to call. Dropping the call would
    // let the compile succeed without it, so the compile fails.
    corLogGuardBreach();
    sccReportError("invalid function call base type.");
  }
  const INDEX iLink = sccMakeSLONGConstant(sccGetExternInstanceIndex(pdiFunction));
  // The object goes as the pointer it holds, unless it is a local object itself.
  const SLONG slKind = sccGetOperand(iObject).cod_slKind;
  if (slKind != SOK_LOCAL) {
    sccGetOperand(iObject).cod_slKind = SOK_THIS_POINTER;
  }
  sccEmit(OP_CALL_EXTERN, {iObject, iLink});
  sccGetOperand(iObject).cod_slKind = slKind;
}

// ---- Latents ----

INDEX sccCompileLatentCall(CSyntaxNode* psnCall, CDataType_Function* pdtLatent) {
  CSyntaxNode* psnArguments = psnCall->GetChild(1);
  const INDEX ctGiven = psnArguments->GetChildCount();
  const INDEX ctExpected = pdtLatent->GetArgumentsCount();
  if (ctGiven != ctExpected) {
    sccReportError("latent takes %1 argument(s), not %2.", ctExpected, ctGiven);
  }
  const INDEX iThis = sccMakeThisOperand();
  SLONG slStackStart = vm_slStackPointer;
  const SLONG slArguments = sccPushCallArguments(psnArguments, pdtLatent, slStackStart);
  // A latent has no result: its parts' frames sit directly over the arguments, so nothing is
  // pushed between them. The temporary only gives the call expression an operand.
  const INDEX iResult = sccAddTemporary(md_pdtULONG);

  const CString strLatent = sccGetFunctionShortName(pdtLatent);
  const INDEX iLatent = sccFindLatentIndex(scc_pdtCurrentClass, strLatent.c_str());
  if (iLatent == -1) {
    sccReportError("latent %1 does not exist in class %2.", strArg(strLatent, "q"),
                   strArg(scc_pdtCurrentClass != nullptr ? scc_pdtCurrentClass->GetNameText() : "", "q"));
  }
  CDataType* pdtLatentClass = sccGetFunctionClass(pdtLatent);
  if (pdtLatentClass == nullptr) {
    pdtLatentClass = scc_pdtCurrentClass;
  }
  // The arguments are copies above the frame, which the state code leaves for good here.
  sccEmitStateFrameDestructors();
  sccEmit(OP_CALL_LATENT,
          {iThis, sccMakeSLONGConstant(sccGetDataTypeOffset(pdtLatentClass)), sccMakeSLONGConstant(iLatent)});
  sccEmit(OP_CALL_EXIT, {sccMakeSLONGConstant(slArguments)});
  vm_slStackPointer = slStackStart;
  // The state code after the call resumes here when the latent ends: the state manager takes
  // the first label at or after the call as the latent's return label.
  if (sccIsInStateBody()) sccAddResumptionLabel();
  return iResult;
}

}  // namespace DrovaneEngine
