// Code generation of function bodies: the frame every body shares with the virtual machine, the
// prologues and epilogues of functions, constructors, destructors, states and latent parts, and
// the member scope through which a method sees its class.
#include <cstring>
#include <vector>

#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/Reset.h"
#include "compiler/Bodies_local.h"
#include "compiler/Compiler.h"
#include "compiler/SyntaxTree.h"
#include "compiler/TypeModel.h"
#include "world/machine/ScriptModule.h"
#include "startup/VMABI.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

CDataType* scc_pdtCurrentState = nullptr;
CDataType* scc_pdtCurrentLatent = nullptr;
INDEX scc_ctEarlyOutDepth = 0;

namespace {

// Members of the class whose destructor is generated, destructed after the destructor's own
// statements (so that those statements still see them alive).
std::vector<INDEX> _aiMembersToDestruct;

void ResetBodies() {
  scc_pdtCurrentState = nullptr;
  scc_pdtCurrentLatent = nullptr;
  scc_ctEarlyOutDepth = 0;
  _aiMembersToDestruct.clear();
  _aiMembersToDestruct.shrink_to_fit();
}
CResetHook _rhBodies(&ResetBodies);

const char* ShortName(const char* strName) {
  const char* strLast = strName;
  for (const char* str = strName; (str = strstr(str, "::")) != nullptr; str += 2) strLast = str + 2;
  return strLast;
}

CDataType* ResolveReported(const CTypeID& ti) {
  if (ti.IsEmpty()) return nullptr;
  CDataType* pdt = sccResolveQuiet(ti);
  if (pdt != nullptr) return pdt;
  CTypeID tiCopy(ti);
  return sccResolveTypeID(tiCopy);
}

SLONG SizeOf(CDataType* pdt) { return pdt != nullptr ? pdt->GetSize() : 0; }

CDataType_Function* AsFunction(CDataType* pdt) {
  if (pdt == nullptr) return nullptr;
  const INDEX iKind = pdt->GetKind();
  return iKind == DTT_FUNCTION || iKind == DTT_SCRIPTLATENT ? static_cast<CDataType_Function*>(pdt) : nullptr;
}

// A 'this' member operand written straight into the instruction (mode 7).
void EmitThisMember(SLONG slOffset) { cdcEmitThisMemberOperand(SWORD(slOffset)); }

void OpenClassScope(const CTypeID& tiClass, INDEX iDepth) {
  if (tiClass.IsEmpty() || iDepth >= MD_MAX_TYPE_CHAIN) return;
  CDataType* pdt = sccSkipTypedefs(ResolveReported(tiClass));
  if (pdt == nullptr || pdt->GetKind() != DTT_STRUCT) return;
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
  // The base first, so that the class's own names hide its base's.
  OpenClassScope(pdts->GetBaseID(), iDepth + 1);
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    const char* strName = pdtsm->GetName();
    if (strName == nullptr || strName[0] == 0 || strstr(strName, "::") != nullptr) continue;
    sccDeclareName(strName);
    sccDeclareThisMember(strName, sccResolveQuiet(pdtsm->GetTypeID()), pdtsm->GetOffset());
  }
  const CString strClass = pdts->GetNameText();
  const CDynamicContainer<CDataType>* apcdt[3] = {&pdts->dts_cdtFunctions, &pdts->dts_cdtStates,
                                                  &pdts->dts_cdtLatents};
  for (const CDynamicContainer<CDataType>* pcdt : apcdt) {
    for (INDEX i = 0; i < pcdt->Count(); i++) {
      CDataType* pdtPart = pcdt->Pointer(i);
      if (pdtPart == nullptr) continue;
      const char* strShort = ShortName(pdtPart->GetNameText());
      if (strShort[0] == 0) continue;
      CDataInstance* pdi = sccFindDataInstance(strPrintF("%1::%2", strClass, strShort).c_str());
      sccDeclareName(strShort);
      const INDEX iOperand = sccDeclareLocal(strShort, SOK_CODE_ADDRESS, pdtPart);
      if (iOperand >= 0) sccGetOperand(iOperand).cod_slValue = pdi != nullptr ? pdi->di_slValue : -1;
    }
  }
  CScriptModule* pmod = sccGetCurrentModule();
  for (INDEX i = 0; i < pdts->dts_aComponents.Count(); i++) {
    const CDataType_StructComponent& dtsc = pdts->dts_aComponents[i];
    if (dtsc.dtsc_strName.Length() == 0) continue;
    sccDeclareName(dtsc.dtsc_strName.c_str());
    sccDeclareNamedConstant(dtsc.dtsc_strName.c_str(), SLONG(i));
    CDataType* pdtComponent = sccResolveQuiet(dtsc.dtsc_tiType);
    if (pmod != nullptr && pdtComponent != nullptr && !sccIsModuleDefined(pdtComponent)) {
      pmod->MarkUsedType(pdtComponent);
    }
  }
}

BOOL IsGlobalFunctionBody(const PendingFunctionBody& pfb) {
  if (pfb.pfb_iKind != PFB_FUNCTION || pfb.pfb_pdinFunction == nullptr) return FALSE;
  CDataType* pdt = sccResolveQuiet(pfb.pfb_pdinFunction->di_tiType);
  return pdt != nullptr && AsFunction(pdt) != nullptr && sccGetOwningClass(pdt) == nullptr;
}

BOOL IsFirstGlobalBody(const CDataInstance* pdi) {
  for (INDEX i = 0; i < scc_apfbPendingBodies.Count(); i++) {
    if (IsGlobalFunctionBody(scc_apfbPendingBodies[i]))
      return scc_apfbPendingBodies[i].pfb_pdinFunction == pdi;
  }
  return FALSE;
}

// Binds the queued global functions other than pdiSkip as code addresses (their entry is filled
// in when their body is generated; calls reach them by their instance).
void BindQueuedGlobalFunctions(const CDataInstance* pdiSkip) {
  for (INDEX i = 0; i < scc_apfbPendingBodies.Count(); i++) {
    const PendingFunctionBody& pfb = scc_apfbPendingBodies[i];
    if (pfb.pfb_pdinFunction == pdiSkip || !IsGlobalFunctionBody(pfb)) continue;
    const char* strName = pfb.pfb_pdinFunction->GetNameText();
    CDataType* pdtFunction = sccResolveQuiet(pfb.pfb_pdinFunction->di_tiType);
    const INDEX iBound = sccFindSymbolOperand(strName);
    if (iBound >= 0 && sccGetOperand(iBound).cod_slKind == SOK_CODE_ADDRESS &&
        sccGetOperand(iBound).cod_pdtType == pdtFunction) {
      continue;
    }
    sccDeclareName(strName);
    const INDEX iOperand = sccDeclareLocal(strName, SOK_CODE_ADDRESS, pdtFunction);
    if (iOperand >= 0) sccGetOperand(iOperand).cod_slValue = pfb.pfb_pdinFunction->di_slValue;
  }
}

}  // namespace

// ---- Types ----

CDataType* sccGetFunctionOwner(CDataType* pdtFunction) {
  if (pdtFunction == nullptr) return nullptr;
  if (CDataType_Function* pdtf = AsFunction(pdtFunction)) return sccResolveQuiet(pdtf->GetOwnerID());
  if (pdtFunction->GetKind() == DTT_SCRIPTSTATE) {
    return sccResolveQuiet(static_cast<CDataType_ScriptState*>(pdtFunction)->GetOwnerID());
  }
  return nullptr;
}

CDataType* sccGetOwningClass(CDataType* pdtFunction) {
  CDataType* pdtOwner = sccGetFunctionOwner(pdtFunction);
  // A state function or a latent part belongs to the class of its state or latent.
  for (INDEX i = 0; pdtOwner != nullptr && i < 2; i++) {
    const INDEX iKind = pdtOwner->GetKind();
    if (iKind != DTT_SCRIPTSTATE && iKind != DTT_SCRIPTLATENT) break;
    pdtOwner = sccGetFunctionOwner(pdtOwner);
  }
  return pdtOwner;
}

INDEX sccBindObjectSlot(const char* strName, CDataType* pdtClass, SLONG slKind) {
  sccDeclareName(strName);
  const INDEX iOperand = sccDeclareLocal(strName, SOK_NONE, sccPointerTypeOf(pdtClass));
  if (iOperand >= 0) {
    SccOperand& so = sccGetOperand(iOperand);
    so.cod_slKind = slKind;
    so.cod_slValue = VM_FRAME_THIS;
  }
  return iOperand;
}

INDEX sccMakeThisOperand() {
  const INDEX iOperand = sccAddTemporary(md_pdtULONG);
  SccOperand& so = sccGetOperand(iOperand);
  so.cod_slKind = SOK_THIS_POINTER;
  so.cod_slValue = VM_FRAME_THIS;
  return iOperand;
}

// ---- Jumps ----

SLONG sccGetJumpOperandsSize(INDEX iCondition, BOOL bForce16) {
  SLONG slBytes = SLONG(sizeof(SLONG));
  if (iCondition >= 0) slBytes += bForce16 ? SLONG(sizeof(SWORD)) : cdcGetOperandSize(iCondition);
  return slBytes;
}

SLONG sccEmitPlaceholder(SLONG ctBytes) {
  const SLONG slAddress = cdc_slCurrentAddress;
  cdcEmitOpcode(SCC_OP_PLACEHOLDER, ctBytes);
  return slAddress;
}

void sccEmitJumpAt(SLONG slAt, UWORD uwOpcode, INDEX iCondition, BOOL bForce16, SLONG slTarget) {
  const SLONG slEnd = cdc_slCurrentAddress;
  // The displacement counts from the end of the instruction; it lives in the constant pool,
  // which the machine reads every mode-4 operand from.
  const SLONG slInstructionEnd =
      slAt + VM_INSTRUCTION_HEADER_SIZE + sccGetJumpOperandsSize(iCondition, bForce16);
  const INDEX iDisplacement = sccMakeSLONGConstant(slTarget - slInstructionEnd);
  cdc_slCurrentAddress = slAt;
  cdcEmitOpcode(uwOpcode, 0);
  if (iCondition >= 0) {
    if (bForce16) {
      const SWORD swOffset = SWORD(sccGetOperand(iCondition).cod_slValue);
      cdcEmitStackOperand(swOffset, TRUE, FALSE);
    } else {
      cdcEmitOperand(iCondition);
    }
  }
  cdcEmitOperand(iDisplacement);
  if (slAt < slEnd) cdc_slCurrentAddress = slEnd;
}

// ---- Class scope ----

void sccOpenClassScope(const CTypeID& tiClass) { OpenClassScope(tiClass, 0); }

// ---- Prologues and epilogues ----

void sccEmitFunctionPrologue(CDataType* pdtFunction, PendingFunctionBody& pfb) {
  scc_bReturnInPrimaryScope = FALSE;
  CDataType_Function* pdtf = AsFunction(pdtFunction);
  CDataType* pdtResult = pdtf != nullptr ? ResolveReported(pdtf->GetResultID()) : nullptr;
  if (pdtResult == nullptr) pdtResult = md_pdtVoid;
  const SLONG slResult = SizeOf(pdtResult);
  sccDeclareName(scc_strReturnValue.c_str());
  scc_iReturnValue = sccDeclareLocal(scc_strReturnValue.c_str(), SOK_ARGUMENT, pdtResult);
  if (scc_iReturnValue >= 0) sccGetOperand(scc_iReturnValue).cod_slValue = VM_FRAME_RESULT_END - slResult;

  // A latent part takes the latent's arguments.
  CDataType_Function* pdtfArguments = pdtf;
  if (pfb.pfb_iKind == PFB_LATENT_PART) pdtfArguments = AsFunction(sccGetFunctionOwner(pdtFunction));
  CDataType* pdtClass = sccGetOwningClass(pdtFunction);

  sccPushScope();
  scc_iFunctionScope = sccGetScopeDepth();
  if (pdtfArguments != nullptr) {
    const INDEX ctArguments = pdtfArguments->GetArgumentsCount();
    std::vector<CDataType*> apdtArguments(size_t(ctArguments), nullptr);
    for (INDEX i = 0; i < ctArguments; i++) {
      apdtArguments[size_t(i)] = ResolveReported(pdtfArguments->GetArgument(i).dtfa_tiType);
    }
    // Entry i lies below the result slot by the sizes of entries i to n-1: the caller pushes
    // entry 0 first, so the last entry sits right below the result.
    SLONG slBelow = 0;
    std::vector<SLONG> aslOffsets(size_t(ctArguments), 0);
    for (INDEX i = ctArguments - 1; i >= 0; i--) {
      slBelow += SizeOf(apdtArguments[size_t(i)]);
      aslOffsets[size_t(i)] = VM_FRAME_RESULT_END - slResult - slBelow;
    }
    for (INDEX i = 0; i < ctArguments; i++) {
      const char* strName = pdtfArguments->GetArgument(i).GetName();
      if (strName == nullptr || strName[0] == 0) continue;
      sccDeclareName(strName);
      const INDEX iOperand = sccDeclareLocal(strName, SOK_ARGUMENT, apdtArguments[size_t(i)]);
      if (iOperand >= 0) sccGetOperand(iOperand).cod_slValue = aslOffsets[size_t(i)];
    }
  }
  if (pdtClass != nullptr && pdtClass->GetKind() == DTT_STRUCT) {
    sccBindObjectSlot("this", pdtClass, SOK_THIS_POINTER);
  }
}

void sccFinishFunctionBody(CDataType* pdtFunction, PendingFunctionBody& pfb) {
  sccEmitScopeDestructors(scc_iFunctionScope);
  scc_iFunctionScope = -1;
  CDataType_Function* pdtf = AsFunction(pdtFunction);
  CDataType* pdtResult = pdtf != nullptr ? sccResolveQuiet(pdtf->GetResultID()) : nullptr;
  const CString strResult = pdtResult != nullptr ? mdGetTypeDescription(pdtResult, 1, 0) : CString("void");
  if (!scc_bReturnInPrimaryScope && strResult != "void") {
    sccReportError("Function %1 does not have a 'return' in it's primary scope.",
                   strArg(pfb.pfb_pdinFunction->GetNameText(), "q"));
  }
  sccPopScope();
}

void sccEmitConstructorPrologue(CDataType_Struct* pdtClass, PendingFunctionBody& pfb) {
  const BOOL bConstructor = pfb.pfb_iKind == PFB_CONSTRUCTOR;
  CDataType* pdtBase = sccSkipTypedefs(sccResolveQuiet(pdtClass->GetBaseID()));
  const SLONG slBase = SizeOf(pdtBase);
  const SLONG slOwn = pdtClass->GetSize() - slBase;
  if (bConstructor && slOwn > 0) {
    const INDEX iThis = sccBindObjectSlot("this", pdtClass, SOK_THIS_POINTER);
    sccEmit(OP_STOSB,
            {iThis, sccMakeSLONGConstant(slOwn), sccMakeSLONGConstant(slBase), sccMakeSLONGConstant(0)});
  }
  // The object's class becomes this class, so that virtual calls made from here dispatch here.
  const SLONG slDtOffset = sccGetDataTypeOffset(pdtClass);
  const INDEX iType = sccGetModuleTypeIndex(pdtClass);
  const INDEX iTypeConstant = sccMakeSLONGConstant(iType);
  cdcEmitOpcode(OP_LPDT, 0);
  EmitThisMember(slDtOffset);
  cdcEmitOperand(iTypeConstant);
  if (bConstructor) {
    const INDEX iTypeConstant2 = sccMakeSLONGConstant(iType);
    const INDEX iNoState = sccMakeSLONGConstant(VM_STATE_NONE);
    cdcEmitOpcode(OP_LCSI, 0);
    EmitThisMember(slDtOffset + VM_CURRENT_STATE_OFFSET);
    cdcEmitOperand(iTypeConstant2);
    cdcEmitOperand(iNoState);
  }
  _aiMembersToDestruct.clear();
  for (INDEX i = 0; i < pdtClass->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdtClass->GetMember(i);
    const char* strName = pdtsm->GetName();
    if (strName == nullptr || strName[0] == 0) continue;
    CDataType* pdtMember = ResolveReported(pdtsm->GetTypeID());
    sccDeclareName(strName);
    const INDEX iMember = sccDeclareThisMember(strName, pdtMember, pdtsm->GetOffset());
    if (iMember < 0 || pdtMember == nullptr || !sccNeedsConstruction(pdtMember)) continue;
    if (bConstructor) {
      sccEmitConstruction(pdtsm->GetTypeID(), iMember, 0);
    } else {
      _aiMembersToDestruct.push_back(iMember);
    }
  }
}

void sccEmitStatePrologue(CDataType_ScriptState* pdtState, PendingFunctionBody&) {
  sccPointerTypeOf(sccGetOwningClass(pdtState));
  if (pdtState->GetLabelsCount() == 0) {
    pdtState->AddLabel(CDataType_ScriptLabel(
        strConvertIDToString(strConvertStringToID(scc_strLabelStateStart.c_str())), -1));
  }
  CDataType_ScriptLabel& dtslStart = pdtState->GetLabel(0);
  dtslStart.dtsl_slOffset = cdc_slCurrentAddress;
  dtslStart.dtsl_slStackDepth = 0;
  sccEmitPlaceholder(SLONG(sizeof(SLONG)));
  sccPushScope();
}

void sccPatchStateLabels(CDataType_ScriptState* pdtState) {
  const INDEX ctLabels = pdtState->GetLabelsCount();
  for (INDEX i = 0; i < ctLabels; i++) {
    for (INDEX j = i + 1; j < ctLabels; j++) {
      if (pdtState->GetLabel(j).dtsl_slOffset < pdtState->GetLabel(i).dtsl_slOffset) {
        const CDataType_ScriptLabel dtsl = pdtState->GetLabel(i);
        pdtState->GetLabel(i) = pdtState->GetLabel(j);
        pdtState->GetLabel(j) = dtsl;
      }
    }
  }
  const SLONG slFrame = vm_slStackPointer;
  const SLONG slEnd = cdc_slCurrentAddress;
  for (INDEX i = ctLabels - 1; i >= 0; i--) {
    CDataType_ScriptLabel& dtsl = pdtState->GetLabel(i);
    dtsl.dtsl_slStackDepth = slFrame;
    // A label that the body never reached (it failed before it) has no placeholder.
    if (dtsl.dtsl_slOffset < 0) continue;
    const INDEX iFrame = sccMakeSLONGConstant(slFrame);
    cdc_slCurrentAddress = dtsl.dtsl_slOffset;
    sccEmit(OP_STATE_ENTER, {iFrame});
  }
  cdc_slCurrentAddress = slEnd;
  sccPopScope();
}

// ---- The frame of top-level code ----

SLONG sccBeginTopLevelFrame() {
  const SLONG slEntry = sccEmitPlaceholder(2 * SLONG(sizeof(SLONG)));
  vm_slStackPointer = 0;
  return slEntry;
}

void sccEndTopLevelFrame(SLONG slEntry) {
  const SLONG slFrame = vm_slStackPointer;
  if (slFrame > VM_STACK_SIZE) {
    // Reported (the compile fails); the code is never run.
    try {
      sccReportError("frame of the top-level code is larger than the script stack (%1 bytes).", slFrame);
    } catch (const CException&) {
    }
  }
  const INDEX iFrame = sccMakeSLONGConstant(slFrame);
  const INDEX iNoIndex = sccMakeSLONGConstant(-1);
  const SLONG slEnd = cdc_slCurrentAddress;
  cdc_slCurrentAddress = slEntry;
  sccEmit(OP_CALL_ENTER, {iFrame, iNoIndex});
  cdc_slCurrentAddress = slEnd;
  sccEmit(OP_RET, {});
}

// ---- The body ----

namespace {

// What the steps of one body share.
struct CBodyContext {
  PendingFunctionBody* bc_ppfb;
  CDataInstance* bc_pdi;                         // the function's instance; its address becomes the entry
  CDataType* bc_pdtFunction;                     // the function, state or latent-part type
  INDEX bc_iKind;                                // PFB_*
  CDataType* bc_pdtClass = nullptr;              // the owning class (as looked up); null for a global body
  CDataType_Struct* bc_pdtsClass = nullptr;      // the same when it is a class
  CDataType* bc_pdtBase = nullptr;               // its base class; null for none
  INDEX bc_iBodyScope = -1;                      // depth of the body's scope
  SLONG bc_slEntry = -1;                         // address of the frame's opening
  CDataType_ScriptState* bc_pdtState = nullptr;  // the state of a state body
};

// The body's instance and type; an error when either is missing.
void ResolveBody(PendingFunctionBody& pfb, CBodyContext& bc) {
  bc.bc_ppfb = &pfb;
  bc.bc_pdi = pfb.pfb_pdinFunction;
  if (bc.bc_pdi == nullptr || pfb.pfb_pnBody == nullptr) {
    sccReportError("Invalid statement block.");
  }
  bc.bc_pdtFunction = ResolveReported(bc.bc_pdi->di_tiType);
  if (bc.bc_pdtFunction == nullptr) {
    sccReportError("unable to resolve data type : %1.", strArg(bc.bc_pdi->GetNameText(), "q"));
  }
  scc_iCurrentLine = pfb.pfb_pnBody->GetLine();
  bc.bc_iKind = pfb.pfb_iKind;
}

// Nothing of a body that failed before this one may reach into it.
void ClearBodyState() {
  scc_pdtCurrentState = nullptr;
  scc_pdtCurrentLatent = nullptr;
  scc_iFunctionScope = -1;
  scc_iReturnValue = -1;
  scc_ctEarlyOutDepth = 0;
  scc_apjPendingJumps.PopAll();
  scc_aiLoopScopes.PopAll();
  _aiMembersToDestruct.clear();
}

// 1-2. A global function: no class scope, and its name (with every other queued global
// function, at the first of them) is callable from here on, so that a body may call one queued
// after it.
void BindGlobalBody(CBodyContext& bc) {
  if (scc_pdtCurrentClass != nullptr) {
    sccPopScope();
    scc_pdtCurrentClass = nullptr;
  }
  if (IsFirstGlobalBody(bc.bc_pdi)) BindQueuedGlobalFunctions(bc.bc_pdi);
  const char* strName = bc.bc_pdi->GetNameText();
  sccDeclareName(strName);
  sccDeclareLocal(strName, SOK_CODE_ADDRESS, bc.bc_pdtFunction);
}

// 1-2. A method: the member scope of its class is open (it stays open for the next body of the
// same class).
void OpenOwningClass(CBodyContext& bc, CDataType* pdtClass) {
  CDataType* pdtFound = sccFindDataTypeByIdent(pdtClass->GetName());
  if (pdtFound != nullptr) pdtClass = pdtFound;
  if (pdtClass->GetKind() == DTT_STRUCT && pdtClass != scc_pdtCurrentClass) {
    if (scc_pdtCurrentClass != nullptr) sccPopScope();
    scc_pdtCurrentClass = nullptr;
    sccPushScope();
    sccOpenClassScope(CTypeID(pdtClass));
  }
  scc_pdtCurrentClass = pdtClass;
  bc.bc_pdtClass = pdtClass;
  if (pdtClass->GetKind() == DTT_STRUCT) {
    bc.bc_pdtsClass = static_cast<CDataType_Struct*>(pdtClass);
    bc.bc_pdtBase = sccSkipTypedefs(sccResolveQuiet(bc.bc_pdtsClass->GetBaseID()));
  }
}

// 3-4. The body's scope with the state's variables, 'this' and 'super'.
void OpenBodyScope(CBodyContext& bc) {
  sccPushScope();
  bc.bc_iBodyScope = sccGetScopeDepth();
  if (bc.bc_iKind == PFB_STATE && bc.bc_pdtFunction->GetKind() == DTT_SCRIPTSTATE) {
    scc_iStateBodyScope = bc.bc_iBodyScope;
    sccDeclareStateVariables(static_cast<CDataType_ScriptState*>(bc.bc_pdtFunction));
  }
  if (bc.bc_pdtsClass != nullptr) {
    sccBindObjectSlot("this", bc.bc_pdtsClass, SOK_THIS_POINTER);
    if (bc.bc_pdtBase != nullptr) sccBindObjectSlot("super", bc.bc_pdtBase, SOK_SUPER_POINTER);
  }
}

// 5-6. The entry: a placeholder for the frame's opening, written once the frame size is known
// (a state's labels carry its frame instead). The frame starts at offset 0.
void EmitEntry(CBodyContext& bc) {
  bc.bc_slEntry = cdc_slCurrentAddress;
  if (bc.bc_iKind != PFB_STATE) sccEmitPlaceholder(2 * SLONG(sizeof(SLONG)));
  bc.bc_pdi->di_slValue = bc.bc_slEntry;
  vm_slStackPointer = 0;
}

// 7-8. The prologue of the kind; a derived constructor constructs its base part first.
void EmitKindPrologue(CBodyContext& bc) {
  PendingFunctionBody& pfb = *bc.bc_ppfb;
  switch (bc.bc_iKind) {
    case PFB_CONSTRUCTOR:
    case PFB_DESTRUCTOR:
      if (bc.bc_pdtsClass == nullptr) sccReportError("Invalid statement block.");
      if (bc.bc_iKind == PFB_CONSTRUCTOR && bc.bc_pdtBase != nullptr) {
        sccEmitConstruction(CTypeID(bc.bc_pdtBase), sccFindSymbolOperand("this"), 0);
      }
      sccEmitConstructorPrologue(bc.bc_pdtsClass, pfb);
      break;
    case PFB_STATE:
      if (bc.bc_pdtFunction->GetKind() != DTT_SCRIPTSTATE) sccReportError("Invalid statement block.");
      bc.bc_pdtState = static_cast<CDataType_ScriptState*>(bc.bc_pdtFunction);
      sccEmitStatePrologue(bc.bc_pdtState, pfb);
      scc_pdtCurrentState = bc.bc_pdtState;
      break;
    case PFB_LATENT_PART:
      sccEmitFunctionPrologue(bc.bc_pdtFunction, pfb);
      scc_pdtCurrentLatent = sccGetFunctionOwner(bc.bc_pdtFunction);
      break;
    default:
      sccEmitFunctionPrologue(bc.bc_pdtFunction, pfb);
      break;
  }
}

// 10. A destructor's members die after its statements; then the base part goes back to its
// own class and is destructed.
void EmitDestructorEpilogue(CBodyContext& bc) {
  const std::vector<INDEX> aiMembers = _aiMembersToDestruct;
  _aiMembersToDestruct.clear();
  for (INDEX iMember : aiMembers) {
    sccEmitConstruction(CTypeID(sccGetOperand(iMember).cod_pdtType), iMember, 1);
  }
  if (bc.bc_pdtBase == nullptr) return;
  const INDEX iBaseType = sccGetModuleTypeIndex(bc.bc_pdtBase);
  if (iBaseType != -1) {
    const INDEX iBaseConstant = sccMakeSLONGConstant(iBaseType);
    cdcEmitOpcode(OP_LPDT, 0);
    EmitThisMember(sccGetDataTypeOffset(bc.bc_pdtBase));
    cdcEmitOperand(iBaseConstant);
  }
  sccEmitConstruction(CTypeID(bc.bc_pdtBase), sccFindSymbolOperand("this"), 1);
}

// 10-11. What follows the statements, by kind: a function's end, a latent part's scope closed.
void EmitKindEpilogue(CBodyContext& bc) {
  if (bc.bc_iKind == PFB_DESTRUCTOR) {
    EmitDestructorEpilogue(bc);
  } else if (bc.bc_iKind == PFB_FUNCTION) {
    sccFinishFunctionBody(bc.bc_pdtFunction, *bc.bc_ppfb);
  } else if (bc.bc_iKind == PFB_LATENT_PART) {
    // The parts share the latent's arguments (Begin, then Run, then Abort when the latent is
    // cut short), so none of them destroys them: the state manager does once the last has run.
    sccEmitScopeDestructors(scc_iFunctionScope, FALSE);
    scc_iFunctionScope = -1;
    sccPopScope();
  }
}

// 12-13. The frame size goes into the entry: a state's labels, or the frame's opening (the
// remote-call form for a function flagged for it).
void PatchFrame(CBodyContext& bc) {
  const SLONG slFrame = vm_slStackPointer;
  if (slFrame > VM_STACK_SIZE) {
    sccReportError("frame of function %1 is larger than the script stack (%2 bytes).",
                   strArg(bc.bc_pdi->GetNameText(), "q"), slFrame);
  }
  const INDEX iFrame = sccMakeSLONGConstant(slFrame);
  if (bc.bc_iKind == PFB_STATE) {
    sccPatchStateLabels(bc.bc_pdtState);
    return;
  }
  const ULONG ulFlags = bc.bc_pdtFunction->GetFlags();
  INDEX iSecond;
  UWORD uwEnter = OP_CALL_ENTER;
  if ((ulFlags & (DTF_RPC | DTF_SERVER)) != 0) {
    uwEnter = OP_CALL_ENTER_RPC;
    iSecond = sccMakeSLONGConstant(sccFindFunctionIndex(ShortName(bc.bc_pdi->GetNameText()), bc.bc_pdtClass));
  } else {
    iSecond = sccMakeSLONGConstant(-1);
  }
  const SLONG slEnd = cdc_slCurrentAddress;
  cdc_slCurrentAddress = bc.bc_slEntry;
  sccEmit(uwEnter, {iFrame, iSecond});
  cdc_slCurrentAddress = slEnd;
}

// 14. The return: a latent's "Run" part ends with the latent return, every other body with the
// machine's return, which takes no operand (it leaves the frame by the base pointer).
void EmitBodyReturn(CBodyContext& bc) {
  CDataType* pdtOwner = sccGetFunctionOwner(bc.bc_pdtFunction);
  const BOOL bRunPart = bc.bc_iKind == PFB_LATENT_PART && pdtOwner != nullptr &&
                        pdtOwner->GetKind() == DTT_SCRIPTLATENT &&
                        strcmp(ShortName(bc.bc_pdtFunction->GetNameText()), "Run") == 0;
  if (bRunPart) {
    sccEmitLatentReturn();
  } else {
    sccEmit(OP_RET, {});
  }
}

// 15. Leave the body; the class scope stays open.
void LeaveBody(CBodyContext& bc) {
  scc_pdtCurrentLatent = nullptr;
  scc_pdtCurrentState = nullptr;
  scc_pscCompiler->sc_symSymbols.PopScopesTo(bc.bc_iBodyScope - 1);
  scc_iFunctionScope = -1;
  scc_iStateBodyScope = -1;
  scc_iReturnValue = -1;
}

}  // namespace

void sccGenerateFunctionBody(PendingFunctionBody& pfb) {
  CBodyContext bc;
  ResolveBody(pfb, bc);
  ClearBodyState();
  CDataType* pdtClass = sccSkipTypedefs(sccGetOwningClass(bc.bc_pdtFunction));
  if (pdtClass == nullptr) {
    BindGlobalBody(bc);
  } else {
    OpenOwningClass(bc, pdtClass);
  }
  OpenBodyScope(bc);
  EmitEntry(bc);
  EmitKindPrologue(bc);
  sccCompileBlock(pfb.pfb_pnBody);
  EmitKindEpilogue(bc);
  PatchFrame(bc);
  EmitBodyReturn(bc);
  LeaveBody(bc);
}

}  // namespace DrovaneEngine
