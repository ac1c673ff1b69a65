// Statement compilation of state code: 'gotostate', 'sleep' and 'yield' with their resumption
// labels, labels, the latent return and the state variables of a state body.
#include <cstring>

#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/String.h"
#include "compiler/Bodies_local.h"
#include "compiler/Compiler.h"
#include "compiler/SyntaxTree.h"
#include "compiler/Tokens.h"
#include "compiler/TypeModel.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

const char* AfterLastDoubleUnderscore(const char* strName) {
  const char* strShort = strName;
  for (const char* str = strName; (str = strstr(str, "__")) != nullptr; str += 2) strShort = str + 2;
  return strShort;
}

CDataType_ScriptState* CurrentState() {
  CDataType* pdt = scc_pdtCurrentState;
  return pdt != nullptr && pdt->GetKind() == DTT_SCRIPTSTATE ? static_cast<CDataType_ScriptState*>(pdt)
                                                             : nullptr;
}

const char* TextOf(const CSyntaxNode* psn) {
  return psn != nullptr && psn->stn_ptokToken != nullptr ? psn->stn_ptokToken->tk_strText.c_str() : "";
}

}  // namespace

BOOL sccIsInStateBody() { return scc_pdtCurrentState != nullptr && scc_iFunctionScope == -1; }

void sccEmitStateFrameDestructors() {
  // A pause, a latent call and an immediate state change leave the body's frame for good: the
  // code after them runs, if ever, in a new frame made from its label. So everything the frame
  // holds dies before the frame is left (a destroyed slot holds nothing, so the destructors the
  // scopes still emit later find nothing to release).
  if (!sccIsInStateBody() || scc_iStateBodyScope < 0) return;
  sccEmitScopeDestructors(scc_iStateBodyScope);
}

void sccDeclareStateVariables(CDataType_ScriptState* pdtState) {
  CDataType* pdtClass = sccSkipTypedefs(sccGetOwningClass(pdtState));
  if (pdtClass == nullptr || pdtClass->GetKind() != DTT_STRUCT) return;
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdtClass);
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    const char* strName = pdtsm->GetName();
    if (strName == nullptr || strstr(strName, "__") == nullptr) continue;
    const char* strShort = AfterLastDoubleUnderscore(strName);
    if (strShort[0] == 0) continue;
    sccDeclareName(strShort);
    sccDeclareThisMember(strShort, sccResolveQuiet(pdtsm->GetTypeID()), pdtsm->GetOffset());
  }
}

void sccEmitLatentReturn() {
  CDataType* pdtClass = sccSkipTypedefs(sccGetFunctionOwner(scc_pdtCurrentLatent));
  const INDEX iThis = sccMakeThisOperand();
  const INDEX iDtOffset = sccMakeSLONGConstant(sccGetDataTypeOffset(pdtClass));
  sccEmit(OP_RET_LATENT, {iThis, iDtOffset});
}

void sccCompileGotoState(CSyntaxNode* psn) {
  const char* strState = TextOf(psn->GetFirstChild());
  const INDEX iOperand = sccFindSymbolOperand(strState);
  if (iOperand < 0) sccReportError("Unknown identifier: '%1'.", strState);
  CDataType* pdtState = sccGetOperandType(iOperand);
  if (pdtState == nullptr || pdtState->GetKind() != DTT_SCRIPTSTATE) {
    sccReportError("%1 is not a state", strArg(strState, "q"));
  }
  const CString strClass = scc_pdtCurrentClass != nullptr ? scc_pdtCurrentClass->GetNameText() : "";
  const INDEX iState = scc_pdtCurrentClass != nullptr ? sccFindStateIndex(scc_pdtCurrentClass, strState) : -1;
  if (iState == -1) {
    sccReportError("state %1 does not exist in class %2.", strArg(strState, "q"), strArg(strClass, "q"));
  }
  CDataType* pdtOwner = sccSkipTypedefs(sccGetFunctionOwner(pdtState));
  const INDEX iThis = sccMakeThisOperand();
  const INDEX iDtOffset = sccMakeSLONGConstant(sccGetDataTypeOffset(pdtOwner));
  const INDEX iIndex = sccMakeSLONGConstant(iState);
  if (sccIsInStateBody()) {
    sccEmitStateFrameDestructors();
    sccEmit(OP_GOTOSTATE_NOW, {iThis, iDtOffset, iIndex});
  } else {
    sccEmit(OP_GOTOSTATE, {iThis, iDtOffset, iIndex});
  }
}

void sccCompileSleep(CSyntaxNode* psn) {
  CDataType_ScriptState* pdtState = CurrentState();
  if (pdtState == nullptr) sccReportError("'sleep' and 'yield' must be used inside a state.");
  const SLONG slKeyword = psn->GetTokenID();
  if (slKeyword != TID_KWD_SLEEP && slKeyword != TID_KWD_YIELD)
    sccReportError("'sleep' or 'yield' expected.");
  // The labels end sorted by code address, and the body is compiled in address order: the
  // resumption label's final index is the number of labels placed so far. (Its index in the
  // list now would be wrong whenever a named label follows the pause.)
  INDEX iLabel = 0;
  for (INDEX i = 0; i < pdtState->GetLabelsCount(); i++) {
    if (pdtState->GetLabel(i).dtsl_slOffset >= 0) iLabel++;
  }
  const INDEX iThis = sccMakeThisOperand();
  const INDEX iDtOffset = sccMakeSLONGConstant(sccGetDataTypeOffset(scc_pdtCurrentClass));
  const INDEX iLabelConstant = sccMakeSLONGConstant(iLabel);
  if (slKeyword == TID_KWD_SLEEP) {
    CSyntaxNode* psnDuration = psn->GetFirstChild();
    INDEX iDuration = psnDuration != nullptr ? sccCompileExpression(psnDuration) : -1;
    if (iDuration < 0) sccReportError("error in expression");
    if (!sccAreTypesEquivalent(md_pdtFLOAT, sccGetOperandType(iDuration)))
      iDuration = sccConvertOperand(md_pdtFLOAT, iDuration);
    if (iDuration < 0) sccReportError("error in expression");
    sccEmitStateFrameDestructors();
    sccEmit(OP_SLEEP, {iThis, iDtOffset, iDuration, iLabelConstant});
  } else {
    sccEmitStateFrameDestructors();
    sccEmit(OP_YIELD, {iThis, iDtOffset, iLabelConstant});
  }
  sccAddResumptionLabel();
}

INDEX sccAddResumptionLabel() {
  CDataType_ScriptState* pdtState = CurrentState();
  if (pdtState == nullptr) return -1;
  const INDEX iLabel = pdtState->GetLabelsCount();
  // A new label whose OP_STATE_ENTER is written when the body ends.
  const CString strLabel = strPrintF("#Label%1", iLabel);
  CDataType_ScriptLabel dtsl(strConvertIDToString(strConvertStringToID(strLabel.c_str())),
                             cdc_slCurrentAddress);
  dtsl.dtsl_slStackDepth = vm_slStackPointer;
  pdtState->AddLabel(dtsl);
  sccEmitPlaceholder(SLONG(sizeof(SLONG)));
  // What the scope declared before the pause dies when execution resumes.
  if (sccGetScopeDepth() >= 0) {
    sccEmitScopeDestructors(sccGetScopeDepth());
    sccPopScope();
    sccPushScope();
  }
  return iLabel;
}

void sccCompileLabel(CSyntaxNode* psn) {
  CDataType_ScriptState* pdtState = CurrentState();
  if (pdtState == nullptr || !sccIsInStateBody()) sccReportError("label found outside of state scope.");
  const char* strLabel = TextOf(psn);
  for (INDEX i = 0; i < pdtState->GetLabelsCount(); i++) {
    CDataType_ScriptLabel& dtsl = pdtState->GetLabel(i);
    if (strCompare(dtsl.dtsl_strName, strLabel) != 0) continue;
    dtsl.dtsl_slOffset = cdc_slCurrentAddress;
    dtsl.dtsl_slStackDepth = vm_slStackPointer;
    sccEmitPlaceholder(SLONG(sizeof(SLONG)));
    return;
  }
  sccReportError("label %1 not found in state %2.", strArg(strLabel, "q"),
                 strArg(pdtState->GetNameText(), "q"));
}

}  // namespace DrovaneEngine
