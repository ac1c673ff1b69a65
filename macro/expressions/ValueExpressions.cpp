// Constants, NULL, This, variables, assignments, calls of script functions, the bool adapter,
// the argument forms of calls and their declarations.
#include "macro/expressions/ValueExpressions.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "Core/Reset.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/interpreter/MacroEvents.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/parser/ExpressionParser.h"
#include "macro/parser/MacroParser.h"
#include "macro/program/MacroProgram.h"
#include "startup/VariantList.h"
#include "world/machine/GenericCall.h"

namespace DrovaneEngine {

// Null means that the class of This is not known; CThisObjectExpression::GetObjectDataType hands
// the pointer out unchanged, so users of that type must accept null. The reset hook below puts it
// back to null.
CDataType* mac_pdtThisClass = nullptr;

namespace {

void ResetThisClass() { mac_pdtThisClass = nullptr; }
CResetHook _rhThisClass(&ResetThisClass);

// The marker of a variable's name: valid when the editor accepts the name, an error otherwise.
void PrintVarName(CMacroSource& msrc, IDENT idVar, BOOL bGiveName) {
  // Without an editing interface no name can be confirmed, so even a valid ID gets the error
  // marker then. The same happens to an invalid ID, which is printed as "?".
  CMacroProgramEditInterface* pmpei = msrc.msrc_hmpeiEditingInterface.Get();
  CVarSourceMarker* pvsm = nullptr;
  if (pmpei != nullptr && idVar.IsValid() && pmpei->IsVarValid(idVar)) {
    pvsm = new CVarSourceMarker;
  } else {
    pvsm = new CErrorVarSourceMarker;
  }
  // Variable reads pass TRUE and hand the ID to the marker; assignments pass FALSE, so the marker
  // of their target is not given one here.
  if (bGiveName) pvsm->vsm_idVar = idVar;
  // The marker has to be opened before the name is added and closed after it to span exactly that
  // text. This is the sequence of macPrintMarked, written out because the marker's class is chosen
  // at run time.
  msrc.SetMarkerStart(pvsm);
  msrc.AddCode(idVar.IsValid() ? CString(strConvertIDToString(idVar)) : CString("?"));
  msrc.SetMarkerEnd(pvsm);
  msrc.AddMarker(pvsm);
}

CString QuotedText(const CString& str) { return strPrintF("%1", strArg(str, "q")); }

// The name a class's function table knows an entry by.
CString EntryName(const CDataInstance* pdi) {
  // The name of the entry's type wins. Only when the type is missing or unnamed is the name cut
  // out of the instance's own text: "CFoo::Bar" gives "Bar", and a text without "::" is returned
  // whole.
  CDataType* pdt = pdi->GetType();
  if (pdt != nullptr && pdt->GetName().IsValid()) return CString(pdt->GetNameText());
  const char* strName = pdi->GetNameText();
  const char* strLast = strName;
  // Each "::" moves strLast on, so the last one decides. Reading pch[1] stays inside the text,
  // because pch[0] is not the terminator.
  for (const char* pch = strName; *pch != 0; pch++) {
    if (pch[0] == ':' && pch[1] == ':') strLast = pch + 2;
  }
  return CString(strLast);
}

}  // namespace

// ---- Constants ----

CFloatConstObjectExpression::CFloatConstObjectExpression(FLOAT f) : me_fValue(f) {
  // me_vntValue is the ready-made variant of me_fValue, and the two must agree. Code that changes
  // one has to rebuild the other.
  me_vntValue = vntFLOATToVariant(f);
}
// A new me_fValue written after construction would leave the prepared variant with the old number,
// so it is built again here. The integer and string constants follow the same rule.
BOOL CFloatConstObjectExpression::mdPostChange(CMetaPointer) {
  me_vntValue = vntFLOATToVariant(me_fValue);
  return TRUE;
}
CDataType* CFloatConstObjectExpression::GetObjectDataType() { return mdFindByName("FLOAT"); }
void CFloatConstObjectExpression::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStringSourceMarker>(msrc, macFloatToCode(me_fValue));
}

CIntegerConstObjectExpression::CIntegerConstObjectExpression(SLONG sl) : me_slValue(sl) {
  me_vntValue = vntINDEXToVariant(sl);
}
BOOL CIntegerConstObjectExpression::mdPostChange(CMetaPointer) {
  me_vntValue = vntINDEXToVariant(me_slValue);
  return TRUE;
}
CDataType* CIntegerConstObjectExpression::GetObjectDataType() { return mdFindByName("SLONG"); }
void CIntegerConstObjectExpression::GetCode(CMacroSource& msrc) {
  macPrintMarked<CStringSourceMarker>(msrc, strPrintF("%1", me_slValue));
}

CStringConstObjectExpression::CStringConstObjectExpression(const CString& str) : me_strValue(str) {
  me_vntValue = vntStringToVariant(str.c_str());
}
BOOL CStringConstObjectExpression::mdPostChange(CMetaPointer) {
  me_vntValue = vntStringToVariant(me_strValue.c_str());
  return TRUE;
}
CDataType* CStringConstObjectExpression::GetObjectDataType() { return mdFindByName("CString"); }
void CStringConstObjectExpression::GetCode(CMacroSource& msrc) {
  // Core's quoting escapes quotes, line breaks and backslashes as the lexer reads them back.
  macPrintMarked<CStringSourceMarker>(msrc, QuotedText(me_strValue));
}

// ---- Objects and variables ----

void CNullObjectExpression::Evaluate(CVariant& vntResult) { vntResult = vntHandleToVariant(CMetaHandle()); }
void CNullObjectExpression::GetCode(CMacroSource& msrc) {
  macPrintMarked<CObjectExpressionSourceMarker>(msrc, "NULL");
}

void CThisObjectExpression::Evaluate(CVariant& vntResult) {
  // Outside a running thread there is no This, and the result is void.
  vntResult = mac_pmtCurrentThread != nullptr ? mac_pmtCurrentThread->mt_vntThis : CVariant();
}
CDataType* CThisObjectExpression::GetObjectDataType() { return mac_pdtThisClass; }
void CThisObjectExpression::GetCode(CMacroSource& msrc) {
  macPrintMarked<CObjectExpressionSourceMarker>(msrc, "This");
}

void CVarObjectExpression::CollectVariables(CStaticStackArray<IDENT>& aidVars) {
  // The ID is added without looking for it in the list, so a variable used twice in an expression
  // appears twice.
  if (voe_idVar.IsValid()) aidVars.Push() = voe_idVar;
}

void CVarObjectExpression::Evaluate(CVariant& vntResult) {
  if (!voe_idVar.IsValid() || mac_pmtCurrentThread == nullptr) {
    vntResult = CVariant();
    return;
  }
  mac_pmtCurrentThread->GetVarValue(voe_idVar, vntResult);
}

// The type comes from what the parser knows about the variable, so a compiled program must be set.
// Without one the breach is logged and the type counts as unknown. CFunctionObjectExpression asks
// for it both when it works out its own type and when it prints.
CDataType* CVarObjectExpression::GetObjectDataType() {
  if (mpa_pmpCompiledProgram == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return mpaGetVarDataType(voe_idVar);
}

void CVarObjectExpression::GetCode(CMacroSource& msrc) { PrintVarName(msrc, voe_idVar, TRUE); }

CAssignmentObjectExpression::~CAssignmentObjectExpression() { macDeleteObject(me_poeValue); }

void CAssignmentObjectExpression::CollectVariables(CStaticStackArray<IDENT>& aidVars) {
  if (me_idVar.IsValid()) aidVars.Push() = me_idVar;
}

// On entry the current token is the one that gets the statement marker, the class GetCode uses for
// "=". me_idVar must be set beforehand, as nothing here reads a name.
void CAssignmentObjectExpression::Compile_t() {
  try {
    CToken* ptok = mpaGetCurrentToken();
    if (ptok != nullptr) {
      CStatementSourceMarker* pssm = new CStatementSourceMarker;
      mpaSetMarkerSpan(pssm, *ptok);
      mpaAddMarker(pssm);
    }
    mpaNextToken();
    // The old value is deleted and its pointer cleared before parsing starts. If the parser
    // throws, the destructor then finds null instead of deleting the same node again.
    macDeleteObject(me_poeValue);
    me_poeValue = nullptr;
    // Minimum precedence 0 takes in the whole expression to the right. Passing this as the owner
    // lets the height check count the assignment as a level of the tree.
    mpaCheckObjectExpression(me_poeValue, mpaParseExpression(0), this);
    // The variable's type in the editor follows the value just parsed; a value whose type is
    // unknown sets it to null.
    if (mpaIsVarKnown(me_idVar)) {
      mpaSetEditorVarDataType(me_idVar, me_poeValue != nullptr ? me_poeValue->GetObjectDataType() : nullptr);
    }
    // Parsing has moved on, so the token is fetched again. An end of line is consumed here; any
    // other token is left for the caller.
    ptok = mpaGetCurrentToken();
    if (ptok != nullptr && ptok->tk_iKind == TOKEN_ENDOFLINE) mpaNextToken();
  } catch (const CMacroException&) {
    // A CMacroException goes on unchanged. Other simple exceptions are turned into a parse error
    // that keeps only their description.
    throw;
  } catch (const CSimpleException& ex) {
    mpaThrowError(ex.GetDescription(), 0);
  }
}

void CAssignmentObjectExpression::Evaluate(CVariant& vntResult) {
  // With a part missing the variable is left as it was, not set to void.
  if (!me_idVar.IsValid() || me_poeValue == nullptr) {
    vntResult = CVariant();
    return;
  }
  macEvaluateObjectExpression(me_poeValue, vntResult);
  // Global variables are looked for first, so a global name is written in the interpreter even
  // when a thread is running. The result holds the assigned value in either case, which lets an
  // assignment serve as a value itself.
  if (mac_pmiiCurrentInterpreterImp != nullptr && mac_pmiiCurrentInterpreterImp->IsGlobalVar(me_idVar)) {
    mac_pmiiCurrentInterpreterImp->SetVarValue(me_idVar, vntResult);
  } else if (mac_pmtCurrentThread != nullptr) {
    mac_pmtCurrentThread->SetVarValue(me_idVar, vntResult);
  }
}

void CAssignmentObjectExpression::GetCode(CMacroSource& msrc) {
  PrintVarName(msrc, me_idVar, FALSE);
  macPrintMarked<CStatementSourceMarker>(msrc, "=");
  if (me_poeValue != nullptr) {
    // No parentheses are needed: Compile_t reads the value with minimum precedence 0, so even the
    // weakest operator in it stays part of the value.
    me_poeValue->GetCode(msrc);
  } else {
    macPrintObjectPlaceholder(msrc);
  }
}

// ---- Calls ----

CFunctionObjectExpression::~CFunctionObjectExpression() {
  macDeleteObject(foe_poeObject);
  for (INDEX i = 0; i < foe_cmvFunctionArguments.Count(); i++) {
    CMacroVariant* pmv = foe_cmvFunctionArguments.Pointer(i);
    // The slot is cleared first, so the container never holds a pointer to a deleted argument.
    foe_cmvFunctionArguments[i] = nullptr;
    macDeleteObject(pmv);
  }
  foe_cmvFunctionArguments.Clear();
}

void CFunctionObjectExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  if (foe_poeObject != nullptr) foe_poeObject->CollectVariables(aidVars);
}

namespace {

// The argument values of a call; the list owns them.
class CArgumentValues {
 public:
  CArgumentValues() { av_cvnt.SetAllocationStep(16); }
  ~CArgumentValues() {
    // The records come from macNewRecord and have to go back through macDeleteRecord. Doing it in
    // the destructor also covers an exception thrown by an argument or by the call.
    for (INDEX i = 0; i < av_cvnt.Count(); i++) macDeleteRecord(av_cvnt.Pointer(i));
  }
  // A copy would hold the same pointers, and both destructors would delete them.
  CArgumentValues(const CArgumentValues&) = delete;
  CArgumentValues& operator=(const CArgumentValues&) = delete;
  CDynamicContainer<CVariant> av_cvnt;
};

}  // namespace

void CFunctionObjectExpression::Evaluate(CVariant& vntResult) {
  // Set first, so that each early return below leaves a void result and not the caller's old
  // value.
  vntResult = CVariant();
  if (!foe_idFunction.IsValid()) return;
  CVariant vntObject;
  macEvaluateObjectExpression(foe_poeObject, vntObject);
  CMetaPointer mpObject;
  // A void object, which is also what a call without an object expression gets, leaves mpObject
  // empty, and the call goes to a global function.
  if (!vntObject.IsVoid()) {
    if (!vntIsMetaHandle(vntObject)) {
      conWarningF("Object expression evaluation called on non object value or or non single object value.\n");
      return;
    }
    const CMetaHandle mh = vntVariantToHandle(vntObject);
    void* pObject = hvHandleToPointer(mh.mh_hHandle);
    // An object that is gone has nothing to call; without this the lookup would take the
    // empty object for a call of the global function of the same name.
    if (pObject == nullptr) return;
    mpObject = CMetaPointer(mh.mh_pdtType, pObject);
  }
  try {
    CArgumentValues av;
    for (INDEX i = 0; i < foe_cmvFunctionArguments.Count(); i++) {
      CVariant* pvnt = macNewRecord<CVariant>();
      // The record joins the list before it is filled, so it is released even if evaluating the
      // argument throws.
      av.av_cvnt.Add(pvnt);
      CMacroVariant* pmv = foe_cmvFunctionArguments.Pointer(i);
      // A missing argument still takes up a record, which keeps the later arguments in their
      // positions.
      if (pmv != nullptr) pmv->Evaluate(*pvnt);
    }
    // Declared after the values, this scope ends before they are deleted.
    const CMacroCallArgsScope cas(&av.av_cvnt);
    vntResult = vmGenericFunctionCall_t(mpObject, strConvertIDToString(foe_idFunction), &av.av_cvnt, TRUE);
  } catch (const CException& ex) {
    // A failed call does not stop the macro: it prints a warning and yields void. The object was
    // evaluated before the try block, so an exception from there is not caught here.
    conWarningF("%1\n", ex.GetDescription());
    vntResult = CVariant();
  }
}

CDataType* CFunctionObjectExpression::GetObjectDataType() {
  // The type of a call without an object is not worked out, nor is that of a call on something
  // other than a struct.
  if (!foe_idFunction.IsValid() || foe_poeObject == nullptr) return nullptr;
  CDataType* pdtObject = mdFollowTypedefs(foe_poeObject->GetObjectDataType());
  if (pdtObject == nullptr || pdtObject->GetKind() != DTT_STRUCT) return nullptr;
  const char* strName = strConvertIDToString(foe_idFunction);
  const CDynamicContainer<CDataInstance>& cdi =
      static_cast<CDataType_Struct*>(pdtObject)->dts_cdiVirtualFunctions;
  CDataType* pdtResult = nullptr;
  for (INDEX i = 0; i < cdi.Count() && pdtResult == nullptr; i++) {
    const CDataInstance* pdi = cdi[i];
    // The first entry with a matching name normally decides. If that entry is not a function the
    // answer is null, but if its result type cannot be found the search goes on.
    if (pdi == nullptr || EntryName(pdi) != strName) continue;
    CDataType* pdtFunction = pdi->GetType();
    if (pdtFunction == nullptr || pdtFunction->GetKind() != DTT_FUNCTION) return nullptr;
    pdtResult = mdFollowTypedefs(static_cast<CDataType_Function*>(pdtFunction)->GetResult());
  }
  if (pdtResult == nullptr) return nullptr;
  switch (pdtResult->GetKind()) {
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE:
      // Pointer-like results report what they point to: a function returning CFoo* gives CFoo.
      // That lets a chained call find its function, since the lookup above accepts only structs.
      // Other results, such as SLONG, are reported as they are.
      return static_cast<CDataType_Targeted*>(pdtResult)->GetTargetID().Resolve();
    default:
      return pdtResult;
  }
}

void CFunctionObjectExpression::GetCode(CMacroSource& msrc) {
  CDataType* pdtObject = nullptr;
  if (foe_poeObject != nullptr) {
    // "." binds at 10000: a weaker object goes in parentheses.
    if (macGetPrintPrecedence(foe_poeObject) < 10000) {
      // For example, a sum (6000) as the object prints as "(a+b).F()"; without the parentheses the
      // call would apply to b alone.
      msrc.AddCode("(");
      foe_poeObject->GetCode(msrc);
      msrc.AddCode(")");
    } else {
      foe_poeObject->GetCode(msrc);
    }
    msrc.AddCode(".");
    pdtObject = foe_poeObject->GetObjectDataType();
  }
  CFunctionSourceMarker* pfsm = new CFunctionSourceMarker;
  pfsm->SetObjectDataType(pdtObject);
  msrc.SetMarkerStart(pfsm);
  msrc.AddCode(foe_idFunction.IsValid() ? CString(strConvertIDToString(foe_idFunction)) : CString("?"));
  msrc.SetMarkerEnd(pfsm);
  msrc.AddMarker(pfsm);
  msrc.AddCode("(");
  for (INDEX i = 0; i < foe_cmvFunctionArguments.Count(); i++) {
    if (i > 0) msrc.AddCode(",");
    // Each argument gets its own marker, even a missing one, whose marker is then empty between
    // the commas. The argument forms themselves add plain text only.
    CStringSourceMarker* pssm = new CStringSourceMarker;
    msrc.SetMarkerStart(pssm);
    CMacroVariant* pmv = foe_cmvFunctionArguments.Pointer(i);
    if (pmv != nullptr) pmv->GetCode(msrc);
    msrc.SetMarkerEnd(pssm);
    msrc.AddMarker(pssm);
  }
  msrc.AddCode(")");
}

// ---- The adapter ----

CObjectAdapterBoolExpression::~CObjectAdapterBoolExpression() { macDeleteObject(me_poeObject); }

void CObjectAdapterBoolExpression::CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) {
  if (me_poeObject != nullptr) me_poeObject->CollectVariables(aidVars);
}

BOOL CObjectAdapterBoolExpression::IsFulfilled() {
  if (me_poeObject == nullptr) return FALSE;
  CVariant vnt;
  me_poeObject->Evaluate(vnt);
  // Only an index can fulfil the condition; a value of another kind counts as FALSE without being
  // converted. An index of -1 gives TRUE, 0 gives FALSE.
  if (!vntIsIndex(vnt)) return FALSE;
  return vntVariantToINDEX(vnt) != 0;
}

void CObjectAdapterBoolExpression::GetCode(CMacroSource& msrc) {
  if (me_poeObject != nullptr) {
    // The adapter adds no text of its own. When the printed code is parsed again,
    // mpaCheckBoolExpression wraps the object expression anew.
    me_poeObject->GetCode(msrc);
  } else {
    macPrintObjectPlaceholder(msrc);
  }
}

// ---- Argument forms ----

void CMacroVariant::GetCode(CMacroSource& msrc) { msrc.AddCode("?"); }
void CMacroVariant::Evaluate(CVariant& vntResult) { vntResult = CVariant(); }

void CMacroVariantInteger::GetCode(CMacroSource& msrc) { msrc.AddCode(strPrintF("%1", mv_iValue)); }
void CMacroVariantInteger::Evaluate(CVariant& vntResult) { vntResult = vntINDEXToVariant(mv_iValue); }

void CMacroVariantBOOL::GetCode(CMacroSource& msrc) { msrc.AddCode(mv_bValue ? "TRUE" : "FALSE"); }
// A BOOL travels as an index of exactly 1 or 0, whatever non-zero number the member holds.
void CMacroVariantBOOL::Evaluate(CVariant& vntResult) { vntResult = vntINDEXToVariant(mv_bValue ? 1 : 0); }

void CMacroVariantFloat::GetCode(CMacroSource& msrc) { msrc.AddCode(macFloatToCode(mv_fValue)); }
void CMacroVariantFloat::Evaluate(CVariant& vntResult) { vntResult = vntFLOATToVariant(mv_fValue); }

void CMacroVariantString::GetCode(CMacroSource& msrc) { msrc.AddCode(QuotedText(mv_strValue)); }
void CMacroVariantString::Evaluate(CVariant& vntResult) {
  vntResult = vntStringToVariant(mv_strValue.c_str());
}

void CMacroVariantVar::GetCode(CMacroSource& msrc) { msrc.AddCode(mv_strVarName); }
void CMacroVariantVar::Evaluate(CVariant& vntResult) {
  if (mac_pmtCurrentThread == nullptr) {
    vntResult = CVariant();
    return;
  }
  // The variable is stored by name, and the name is turned into an ID at each evaluation.
  mac_pmtCurrentThread->GetVarValue(strConvertStringToID(mv_strVarName.c_str()), vntResult);
}

void CMacroVariantNull::GetCode(CMacroSource& msrc) { msrc.AddCode("NULL"); }
void CMacroVariantNull::Evaluate(CVariant& vntResult) {
  // Unlike CNullObjectExpression, which uses a default handle, this null carries the void pointer
  // type.
  vntResult = vntHandleToVariant(CMetaHandle(nullptr, md_pdtVoidPointer));
}

void CMacroVariantThis::GetCode(CMacroSource& msrc) { msrc.AddCode("This"); }
void CMacroVariantThis::Evaluate(CVariant& vntResult) {
  vntResult = mac_pmtCurrentThread != nullptr ? mac_pmtCurrentThread->mt_vntThis : CVariant();
}

void mdDeclareMacroVariants() {
  macDeclareCodeTree();
  // A repeated call ends here. A data type that exists but is not yet registered does not count as
  // declared.
  if (CMacroVariant::md_pdtDataType != nullptr && CMacroVariant::md_pdtDataType->IsRegistered()) return;
  // The base comes first, because the classes below refer to it by name.
  MD_BEGIN_CLASS(CMacroVariant, "CMacroVariant", 1, "CMacroExpression", 0);
  MD_END_CLASS();
// Covers the forms with a single stored value. The class name itself becomes the registered name
// through #C, so renaming a class changes that too. The Null and This forms have no member and are
// written out below.
#define MAC_DECLARE_VARIANT(C, strSuggestion, member, strType, strLabel) \
  MD_BEGIN_CLASS(C, #C, 1, "CMacroVariant", 0);                          \
  MD_EXTRA_IDENTIFIER(strSuggestion);                                    \
  MD_MEMBER(member, strType, strLabel, "1", 0);                          \
  MD_HOOK(MD_GETNAME, &C::mdGetName);                                    \
  MD_END_CLASS()
  MAC_DECLARE_VARIANT(CMacroVariantInteger, "Integer", mv_iValue, "INDEX", "Value");
  MAC_DECLARE_VARIANT(CMacroVariantBOOL, "BOOL", mv_bValue, "BOOL", "Value");
  MAC_DECLARE_VARIANT(CMacroVariantFloat, "Float", mv_fValue, "FLOAT", "Value");
  MAC_DECLARE_VARIANT(CMacroVariantString, "String", mv_strValue, "CString", "Value");
  MAC_DECLARE_VARIANT(CMacroVariantVar, "Var", mv_strVarName, "CString", "Var name");
#undef MAC_DECLARE_VARIANT
  MD_BEGIN_CLASS(CMacroVariantNull, "CMacroVariantNull", 1, "CMacroVariant", 0);
  MD_EXTRA_IDENTIFIER("Null");
  MD_HOOK(MD_GETNAME, &CMacroVariantNull::mdGetName);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMacroVariantThis, "CMacroVariantThis", 1, "CMacroVariant", 0);
  MD_EXTRA_IDENTIFIER("This");
  MD_HOOK(MD_GETNAME, &CMacroVariantThis::mdGetName);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
