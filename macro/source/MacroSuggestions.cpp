// The editor's completion lists: what each marker offers under the caret, built from the
// meta-data (the classes derived from a base, the macro functions and the event hints of a
// class), from the program (its macros) and from the source (its variables).
#include <cstring>
#include <string>

#include "Core/MetaData.h"
#include "macro/program/MacroProgram.h"
#include "macro/source/MacroSource.h"
#include "macro/tree/CodeSegment.h"

namespace DrovaneEngine {

namespace {

using CSuggestions = CStaticStackArray<CDrovaneSuggestion>;

// Empty results start here too, so a caller gets the same kind of list whether or not anything was
// found.
CSuggestions NewList() {
  CSuggestions asug;
  asug.SetAllocationStep(16);
  return asug;
}

void Add(CSuggestions& asug, const CString& strText, const CString& strInsert, IDENT idIcon = IDENT()) {
  CDrovaneSuggestion& sug = asug.Push();
  sug.sug_strText = strText;
  sug.sug_strInsert = strInsert;
  sug.sug_idIcon = idIcon;
}

// The kind is tested before the static_cast, which checks nothing itself. Null and types of other
// kinds both come back as null, so callers need a single test.
CDataType_Struct* AsClass(CDataType* pdt) {
  return pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

const char* TypeName(CDataType* pdt) { return pdt != nullptr ? pdt->GetNameText() : "?"; }

// The classes derived from the base that carry a suggestion name; each inserts its code
// template, or its suggestion name when it has none.
CSuggestions ClassList(CDataType* pdtBase) {
  CSuggestions asug = NewList();
  if (pdtBase == nullptr) return asug;
  CDataType* pdtCodeSegment = CMacroCodeSegment::md_pdtDataType;
  const CDynamicContainer<CDataType> cdt = mdFindDerivedClasses(pdtBase);
  for (INDEX i = 0; i < cdt.Count(); i++) {
    CDataType* pdt = cdt.Pointer(i);
    // The class must be concrete, because mdNew below creates an object of it, and its extra
    // identifier must be valid, because that is the text shown.
    if (AsClass(pdt) == nullptr || mdIsAbstract(pdt) || !pdt->GetExtraIdentifier().IsValid()) continue;
    const CString strName = strConvertIDToString(pdt->GetExtraIdentifier());
    CString strInsert = strName;
    // GetCodeTemplate is called on an object, so a temporary one is made for each class and
    // deleted once its template has been copied.
    const CMetaPointer mp = mdNew(pdt);
    if (mp.mp_pObject != nullptr) {
      // The cast to CMacroCodeSegment holds only for types derived from it; objects of other
      // classes keep the suggestion name as their inserted text.
      if (pdtCodeSegment != nullptr && mdIsDerivedFrom(mp.mp_pdtType, pdtCodeSegment)) {
        const CString strTemplate = static_cast<CMacroCodeSegment*>(mp.mp_pObject)->GetCodeTemplate();
        if (strTemplate.Length() > 0) strInsert = strTemplate;
      }
      mdDelete(mp);
    }
    Add(asug, strName, strInsert);
  }
  return asug;
}

// "Name(Type arg, …)" of a function type, its arguments in source order (stored last first).
CString FunctionText(const CDataType_Function* pdtf) {
  std::string str = pdtf->GetNameText();
  str += "(";
  // With B stored at 0 and A at 1, k runs 1, 0 and gives "Name(TypeA A, TypeB B)". Without
  // arguments k starts at -1 and the result is "Name()".
  for (INDEX k = pdtf->GetArgumentsCount() - 1; k >= 0; k--) {
    const CDataType_FunctionArgument& dtfa = pdtf->GetArgument(k);
    str += TypeName(dtfa.GetType());
    str += " ";
    str += dtfa.GetName();
    if (k > 0) str += ", ";
  }
  str += ")";
  return CString(str.c_str());
}

// The functions that macros may call on an object of the class, most derived class first; a
// function that a derived class declares again with the same text is listed once.
CSuggestions FunctionList(CDataType* pdtClass) {
  CSuggestions asug = NewList();
  CDataType_Struct* pdts = AsClass(pdtClass);
  const IDENT idClock = strConvertStringToID("Icon.Clock");
  // The depth limit ends the walk even if the chain of base classes should loop.
  for (INDEX iDepth = 0; pdts != nullptr && iDepth < MD_MAX_TYPE_CHAIN; iDepth++) {
    for (INDEX i = 0; i < pdts->dts_cdtFunctions.Count(); i++) {
      CDataType* pdt = pdts->dts_cdtFunctions.Pointer(i);
      if (pdt == nullptr || pdt->GetKind() != DTT_FUNCTION) continue;
      const CDataType_Function* pdtf = static_cast<const CDataType_Function*>(pdt);
      const ULONG ulFlags = pdtf->GetFlags();
      if ((ulFlags & (DTF_MACROBUILTIN | DTF_MACROLATENT)) == 0) continue;
      const CString strText = FunctionText(pdtf);
      BOOL bListed = FALSE;
      // The whole text is compared, arguments included, so functions of one name with different
      // arguments are listed separately. As the walk starts at the derived class, its entry and
      // icon are the ones kept.
      for (INDEX j = 0; j < asug.Count() && !bListed; j++) {
        bListed = strcmp(asug[j].sug_strText.c_str(), strText.c_str()) == 0;
      }
      if (bListed) continue;
      // The list shows the full signature but inserts the bare name. Latent functions get the
      // clock icon.
      Add(asug, strText, CString(pdtf->GetNameText()), (ulFlags & DTF_MACROLATENT) != 0 ? idClock : IDENT());
    }
    pdts = pdts->GetBaseStruct();
  }
  return asug;
}

}  // namespace

CStaticStackArray<CDrovaneSuggestion> CMacroSourceMarker::GetChoices() {
  return ClassList(GetBaseClassDataType());
}

CStaticStackArray<CDrovaneSuggestion> CThisHintSourceMarker::GetChoices() {
  // The class is held as an identifier and looked up on each call. If the lookup gives null,
  // FunctionList returns an empty list.
  if (!thsm_idThisClass.IsValid()) return NewList();
  return FunctionList(mdFindByName(strConvertIDToString(thsm_idThisClass)));
}

CStaticStackArray<CDrovaneSuggestion> CFunctionSourceMarker::GetChoices() {
  return FunctionList(fsm_pdtObjectType);
}

CStaticStackArray<CDrovaneSuggestion> CEventSourceMarker::GetChoices() {
  if (esm_pdtObjectType == nullptr || msm_pmsrcSource == nullptr) return NewList();
  return msm_pmsrcSource->GetObjectEvents(esm_pdtObjectType);
}

CStaticStackArray<CDrovaneSuggestion> CMacroProgramSourceMarker::GetChoices() {
  CSuggestions asug = NewList();
  CMacroProgram* pmp = msm_pmsrcSource != nullptr ? msm_pmsrcSource->msrc_hmpProgram.Get() : nullptr;
  if (pmp == nullptr) return asug;
  for (INDEX i = 0; i < pmp->mp_cmfFunctions.Count(); i++) {
    CMacroFunction* pmf = pmp->mp_cmfFunctions.Pointer(i);
    // Null entries and functions that cannot be executed are left out.
    if (pmf == nullptr || !pmf->IsExecutable()) continue;
    const CString strName =
        pmf->mf_idName.IsValid() ? CString(strConvertIDToString(pmf->mf_idName)) : CString("");
    Add(asug, strName, strName);
  }
  return asug;
}

CStaticStackArray<CDrovaneSuggestion> CVarSourceMarker::GetChoices() {
  return msm_pmsrcSource != nullptr ? msm_pmsrcSource->GetAllVars() : NewList();
}

CStaticStackArray<CDrovaneSuggestion> CObjectExpressionSourceMarker::GetChoices() {
  return msm_pmsrcSource != nullptr ? msm_pmsrcSource->GetAllVars() : NewList();
}

// "This" and "NULL" come first and are offered even when the source has no hinted variables.
CStaticStackArray<CDrovaneSuggestion> CMacroSource::GetAllVars() {
  CSuggestions asug = NewList();
  Add(asug, CString("This"), CString("This"));
  Add(asug, CString("NULL"), CString("NULL"));
  for (INDEX i = 0; i < msrc_ahvHintedVars.Count(); i++) {
    const CString& str = msrc_ahvHintedVars[i].mshv_strSource;
    Add(asug, str, str);
  }
  return asug;
}

CStaticStackArray<CDrovaneSuggestion> CMacroSource::GetObjectEvents(CDataType* pdt) {
  CSuggestions asug = NewList();
  CDataType_Struct* pdts = AsClass(pdt);
  // An abstract class gets no events when asked for directly, but abstract bases met on the walk
  // below still add theirs.
  if (pdts == nullptr || mdIsAbstract(pdts)) return asug;
  for (INDEX iDepth = 0; pdts != nullptr && iDepth < MD_MAX_TYPE_CHAIN; iDepth++) {
    for (INDEX i = 0; i < pdts->GetHintsCount(); i++) {
      const CDataType_Hint& dth = pdts->GetHint(i);
      // Hints are pairs of name and value; the value of a hint named "Event" is the event's name.
      if (strcmp(dth.dth_strName, "Event") == 0)
        Add(asug, CString(dth.dth_strValue), CString(dth.dth_strValue));
    }
    if (pdts->GetBaseID().IsEmpty()) break;
    pdts = pdts->GetBaseStruct();
  }
  return asug;
}

}  // namespace DrovaneEngine
