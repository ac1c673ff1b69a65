// The macro source text: writing text with indentation, markers, hinted variables, and the
// declarations of the source, its markers and the editor's two interfaces.
#include "macro/source/MacroSource.h"

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/tree/CodeSegment.h"

namespace DrovaneEngine {

// ---- Markers ----

long CMacroSourceMarker::GetSintaxAttribute() { return msm_iSyntaxAttribute; }

CDataType* CMacroSourceMarker::GetBaseClassDataType() { return nullptr; }

IDENT CMacroSourceMarker::GetVarName() { return IDENT(); }

// The node bases are looked up by name: they are declared by the code tree, which may come later.
CDataType* CStatementSourceMarker::GetBaseClassDataType() { return mdFindByName("CMacroStatement"); }

CDataType* CBoolExpressionSourceMarker::GetBaseClassDataType() {
  return mdFindByName("CBoolMacroExpression");
}

long CVarSourceMarker::GetSintaxAttribute() {
  if (msm_pmsrcSource == nullptr) return msm_iSyntaxAttribute;
  CMacroProgramEditInterface* pmpei = msm_pmsrcSource->msrc_hmpeiEditingInterface.Get();
  if (pmpei == nullptr) return msm_iSyntaxAttribute;
  CSelectionProvider* psp = pmpei->mpei_pspSelectionProvider;
  if (psp == nullptr || !psp->IsActive()) return msm_iSyntaxAttribute;
  return pmpei->IsVarSelected(vsm_idVar) ? MSA_SELECTED_VAR : msm_iSyntaxAttribute;
}

IDENT CObjectExpressionSourceMarker::GetVarName() { return strConvertStringToID("?"); }

// ---- The editor's interfaces ----

CMacroProgramEditInterface::~CMacroProgramEditInterface() {
  hvDismissPointer(this);  // the sources' handles of the editor stop resolving
  if (mpei_pspSelectionProvider != nullptr) {
    CSelectionProvider* psp = mpei_pspSelectionProvider;
    mpei_pspSelectionProvider = nullptr;
    mdDelete(CMetaPointer(psp->mdGetDataType(), static_cast<void*>(psp)));
  }
}

IDENT CMacroProgramEditInterface::HintVarName(CVariant) { return IDENT(); }
BOOL CMacroProgramEditInterface::IsVarSelected(IDENT) { return FALSE; }
BOOL CMacroProgramEditInterface::IsVarValid(IDENT) { return TRUE; }

// ---- The source ----

namespace {

void DeleteMarker(CMacroSourceMarker* pmsm) {
  if (pmsm == nullptr) return;
  CDataType* pdt = pmsm->mdGetDataType();
  if (pdt != nullptr) {
    mdDelete(CMetaPointer(pdt, static_cast<void*>(pmsm)));
  } else {
    delete pmsm;  // a class that is not declared (never made by the engine's own code)
  }
}

// A new marker of the same class with the same members; null when it cannot be made.
CMacroSourceMarker* CloneMarker(const CMacroSourceMarker& msm) {
  CDataType* pdt = msm.mdGetDataType();
  CMetaPointer mp = pdt != nullptr ? mdNew(pdt) : CMetaPointer();
  if (mp.mp_pObject == nullptr) return nullptr;
  // The glue made an object of the same dynamic class: every marker class is declared with its
  // own new entry, and a marker's whole state is its members, which the class's copy assigns.
  CMacroSourceMarker* pmsmNew = static_cast<CMacroSourceMarker*>(mp.mp_pObject);
  if (pmsmNew->mdGetDataType() != pdt) {
    DeleteMarker(pmsmNew);
    return nullptr;
  }
  // Each class adds at most one plain member; copy through the most derived class.
  if (auto* p = dynamic_cast<const CErrorVarSourceMarker*>(&msm)) {
    *static_cast<CErrorVarSourceMarker*>(pmsmNew) = *p;
  } else if (auto* p = dynamic_cast<const CVarSourceMarker*>(&msm)) {
    *static_cast<CVarSourceMarker*>(pmsmNew) = *p;
  } else if (auto* p = dynamic_cast<const CFunctionSourceMarker*>(&msm)) {
    *static_cast<CFunctionSourceMarker*>(pmsmNew) = *p;
  } else if (auto* p = dynamic_cast<const CEventSourceMarker*>(&msm)) {
    *static_cast<CEventSourceMarker*>(pmsmNew) = *p;
  } else if (auto* p = dynamic_cast<const CThisHintSourceMarker*>(&msm)) {
    *static_cast<CThisHintSourceMarker*>(pmsmNew) = *p;
  } else {
    *pmsmNew = msm;
  }
  return pmsmNew;
}

}  // namespace

CMacroSource::CMacroSource() {
  msrc_cmsmMarkers.SetAllocationStep(16);
  msrc_ahvHintedVars.SetAllocationStep(16);
}

CMacroSource::CMacroSource(const CMacroSource& msrc) : CMacroSource() { CopyContents(msrc); }

CMacroSource& CMacroSource::operator=(const CMacroSource& msrc) {
  if (this != &msrc) CopyContents(msrc);
  return *this;
}

CMacroSource::~CMacroSource() {
  ClearMarkers();
  ClearVars();
}

void CMacroSource::CopyFromSource(const CMacroSource& msrc, ULONG) {
  if (this != &msrc) CopyContents(msrc);
}

void CMacroSource::mdPostRead() {
  for (INDEX i = msrc_cmsmMarkers.Count() - 1; i >= 0; i--) {
    CMacroSourceMarker* pmsm = msrc_cmsmMarkers.Pointer(i);
    if (pmsm == nullptr) {
      msrc_cmsmMarkers.RemoveKeepOrder(nullptr);
    }
  }
  for (INDEX i = 0; i < msrc_cmsmMarkers.Count(); i++) msrc_cmsmMarkers.Pointer(i)->msm_pmsrcSource = this;
}

void CMacroSource::CopyContents(const CMacroSource& msrc) {
  // Copies are made first, so that copying a source onto itself through a marker list that the
  // two would share cannot delete what it copies.
  CDynamicContainer<CMacroSourceMarker> cmsmNew;
  cmsmNew.SetAllocationStep(16);
  for (INDEX i = 0; i < msrc.msrc_cmsmMarkers.Count(); i++) {
    const CMacroSourceMarker* pmsm = msrc.msrc_cmsmMarkers.Pointer(i);
    if (pmsm == nullptr) continue;
    CMacroSourceMarker* pmsmCopy = CloneMarker(*pmsm);
    if (pmsmCopy == nullptr) continue;
    pmsmCopy->msm_pmsrcSource = this;
    cmsmNew.Add(pmsmCopy);
  }
  ClearMarkers();
  for (INDEX i = 0; i < cmsmNew.Count(); i++) msrc_cmsmMarkers.Add(cmsmNew.Pointer(i));
  msrc.Flush();
  msrc_strPending.clear();
  msrc_strSource = msrc.msrc_strSource;
  msrc_iCurrentLine = msrc.msrc_iCurrentLine;
  msrc_iCurrentCharInLine = msrc.msrc_iCurrentCharInLine;
  msrc_iCurrentIndentation = msrc.msrc_iCurrentIndentation;
  msrc_bNewLine = msrc.msrc_bNewLine;
  msrc_ahvHintedVars = msrc.msrc_ahvHintedVars;
}

void CMacroSource::Flush() const {
  if (msrc_strPending.empty()) return;
  const_cast<CString&>(msrc_strSource) += msrc_strPending.c_str();
  msrc_strPending.clear();
}

void CMacroSource::mdPreWrite(CMetaPointer) { Flush(); }

void CMacroSource::Reset() {
  msrc_strPending.clear();
  msrc_strSource = "";
  msrc_iCurrentIndentation = 0;
  ClearMarkers();
  msrc_bNewLine = FALSE;
  msrc_iCurrentLine = 0;
  msrc_iCurrentCharInLine = 0;
  ClearVars();
}

void CMacroSource::NewLine() {
  msrc_strPending += '\n';
  msrc_iCurrentLine++;
  msrc_iCurrentCharInLine = 0;
  msrc_bNewLine = TRUE;
}

void CMacroSource::IncreaseIndentation() { msrc_iCurrentIndentation += 2; }

void CMacroSource::DecreaseIndentation() {
  msrc_iCurrentIndentation = msrc_iCurrentIndentation >= 2 ? msrc_iCurrentIndentation - 2 : 0;
}

void CMacroSource::AddCode(const CString& strCode) {
  // Line breaks come only from NewLine.
  CString strCopy;
  const char* pch = strCode.c_str();
  for (const char* pchLF; (pchLF = strchr(pch, '\n')) != nullptr; pch = pchLF + 1) {
    strCopy += CString(pch, INDEX(pchLF - pch));
  }
  strCopy += pch;

  if (msrc_bNewLine) {
    msrc_bNewLine = FALSE;
    // The indentation is covered by a statement marker, through which the editor offers the
    // statements at the start of a line.
    CMacroSourceMarker* pmsm = new CStatementSourceMarker;
    pmsm->msm_iStartLine = msrc_iCurrentLine;
    pmsm->msm_iStartPos = msrc_iCurrentCharInLine;
    msrc_strPending.append(size_t(msrc_iCurrentIndentation), ' ');
    msrc_iCurrentCharInLine += msrc_iCurrentIndentation;
    SetMarkerEnd(pmsm);
    AddMarker(pmsm);
  }
  msrc_strPending += strCopy.c_str();
  msrc_iCurrentCharInLine += strCopy.Length();
}

void CMacroSource::SetMarkerStart(CMacroSourceMarker* pmsm) {
  if (pmsm == nullptr) {
    corLogGuardBreach();
    return;
  }
  pmsm->msm_iStartLine = msrc_iCurrentLine;
  // At the start of a line the text will begin after the indentation that AddCode puts there.
  pmsm->msm_iStartPos =
      msrc_bNewLine ? msrc_iCurrentCharInLine + msrc_iCurrentIndentation : msrc_iCurrentCharInLine;
}

void CMacroSource::SetMarkerEnd(CMacroSourceMarker* pmsm) {
  if (pmsm == nullptr) {
    corLogGuardBreach();
    return;
  }
  pmsm->msm_iEndLine = msrc_iCurrentLine;
  pmsm->msm_iEndPos = msrc_iCurrentCharInLine - 1;
}

void CMacroSource::AddMarker(CMacroSourceMarker* pmsm) {
  if (pmsm == nullptr) {
    corLogGuardBreach();
    return;
  }
  pmsm->msm_pmsrcSource = this;
  // The storage doubles as it fills: a printed program has a marker or more per token.
  if (msrc_cmsmMarkers.Count() > 16) msrc_cmsmMarkers.SetAllocationStep(msrc_cmsmMarkers.Count());
  msrc_cmsmMarkers.Add(pmsm);
}

void CMacroSource::ClearMarkers() {
  for (INDEX i = 0; i < msrc_cmsmMarkers.Count(); i++) {
    CMacroSourceMarker* pmsm = msrc_cmsmMarkers.Pointer(i);
    msrc_cmsmMarkers[i] = nullptr;
    DeleteMarker(pmsm);
  }
  msrc_cmsmMarkers.Clear();
}

CMacroSourceMarker* CMacroSource::FindMarker(long lLine, long lColumn) {
  for (INDEX i = 0; i < msrc_cmsmMarkers.Count(); i++) {
    CMacroSourceMarker* pmsm = msrc_cmsmMarkers.Pointer(i);
    if (pmsm->msm_iStartLine == lLine && pmsm->msm_iStartPos <= lColumn && lColumn <= pmsm->msm_iEndPos) {
      return pmsm;
    }
  }
  return nullptr;
}

void CMacroSource::AddVar(const CString& strName) {
  for (INDEX i = 0; i < msrc_ahvHintedVars.Count(); i++) {
    if (msrc_ahvHintedVars[i].mshv_strSource == strName) return;
  }
  msrc_ahvHintedVars.Push().mshv_strSource = strName;
}

void CMacroSource::ClearVars() {
  if (msrc_ahvHintedVars.GetAllocatedCount() > 0) msrc_ahvHintedVars.Clear();
}

void CMacroSource::HintVarDataType(const CString& strName, IDENT idType) {
  for (INDEX i = 0; i < msrc_ahvHintedVars.Count(); i++) {
    if (msrc_ahvHintedVars[i].mshv_strSource == strName) msrc_ahvHintedVars[i].mshv_idHintedDataType = idType;
  }
}

CDataType* CMacroSource::GetVarHintedDataType(const CString& strName) {
  for (INDEX i = 0; i < msrc_ahvHintedVars.Count(); i++) {
    const CMSHintedVar& hv = msrc_ahvHintedVars[i];
    if (hv.mshv_strSource == strName) {
      if (!hv.mshv_idHintedDataType.IsValid()) return nullptr;
      return mdFindByName(strConvertIDToString(hv.mshv_idHintedDataType));
    }
  }
  return nullptr;
}

BOOL CMacroSource::IsVarHinted(const CString& strName) { return GetVarHintedDataType(strName) != nullptr; }

void CMacroSource::SetVarValue(IDENT idVar, CVariant vntValue) {
  CMacroProgramEditInterface* pmpei = msrc_hmpeiEditingInterface.Get();
  if (pmpei != nullptr) pmpei->SetVarValue(idVar, CVariant(vntValue));
}

// ---- Declarations ----

// A marker's only state is its members, so destructing one in place has nothing to do.
template <class C>
struct mdMarkerGlueTraits : mdDefaultGlueTraits<C> {
  static void Destruct(C*) {}
};
template <>
struct mdGlueTraits<CMacroSourceMarker> : mdMarkerGlueTraits<CMacroSourceMarker> {};
template <>
struct mdGlueTraits<CCommentSourceMarker> : mdMarkerGlueTraits<CCommentSourceMarker> {};
template <>
struct mdGlueTraits<CStatementSourceMarker> : mdMarkerGlueTraits<CStatementSourceMarker> {};
template <>
struct mdGlueTraits<CBoolExpressionSourceMarker> : mdMarkerGlueTraits<CBoolExpressionSourceMarker> {};
template <>
struct mdGlueTraits<CStringSourceMarker> : mdMarkerGlueTraits<CStringSourceMarker> {};
template <>
struct mdGlueTraits<CVarSourceMarker> : mdMarkerGlueTraits<CVarSourceMarker> {};
template <>
struct mdGlueTraits<CErrorVarSourceMarker> : mdMarkerGlueTraits<CErrorVarSourceMarker> {};
template <>
struct mdGlueTraits<CFunctionSourceMarker> : mdMarkerGlueTraits<CFunctionSourceMarker> {};
template <>
struct mdGlueTraits<CMacroProgramSourceMarker> : mdMarkerGlueTraits<CMacroProgramSourceMarker> {};
template <>
struct mdGlueTraits<CEventSourceMarker> : mdMarkerGlueTraits<CEventSourceMarker> {};
template <>
struct mdGlueTraits<CThisHintSourceMarker> : mdMarkerGlueTraits<CThisHintSourceMarker> {};
template <>
struct mdGlueTraits<CObjectExpressionSourceMarker> : mdMarkerGlueTraits<CObjectExpressionSourceMarker> {};
template <>
struct mdGlueTraits<CStatementErrorMarker> : mdMarkerGlueTraits<CStatementErrorMarker> {};

void mdDeclareMacroSourceMarkers() {
  // The statement marker offers the statements, so the code tree's bases come first.
  macDeclareCodeTree();
  if (CMacroSource::md_pdtDataType != nullptr && CMacroSource::md_pdtDataType->IsRegistered()) return;

  MD_BEGIN_CLASS(CMacroSourceMarker, "CMacroSourceMarker", 1, "", 0);
  MD_MEMBER(msm_iStartLine, "INDEX", "", "1", 0);
  MD_MEMBER(msm_iEndLine, "INDEX", "", "2", 0);
  MD_MEMBER(msm_iStartPos, "INDEX", "", "3", 0);
  MD_MEMBER(msm_iEndPos, "INDEX", "", "4", 0);
  MD_MEMBER(msm_iSyntaxAttribute, "INDEX", "", "5", 0);
  MD_MEMBER(msm_bDeleteEOL, "BOOL", "", "6", 0);
  MD_END_CLASS();

#define MAC_DECLARE_MARKER(C)                        \
  MD_BEGIN_CLASS(C, #C, 1, "CMacroSourceMarker", 0); \
  MD_END_CLASS()
  MAC_DECLARE_MARKER(CCommentSourceMarker);
  MAC_DECLARE_MARKER(CStatementSourceMarker);
  MAC_DECLARE_MARKER(CBoolExpressionSourceMarker);
  MAC_DECLARE_MARKER(CStringSourceMarker);
  MAC_DECLARE_MARKER(CFunctionSourceMarker);
  MAC_DECLARE_MARKER(CMacroProgramSourceMarker);
  MAC_DECLARE_MARKER(CEventSourceMarker);
  MAC_DECLARE_MARKER(CObjectExpressionSourceMarker);
  MAC_DECLARE_MARKER(CStatementErrorMarker);
#undef MAC_DECLARE_MARKER

  MD_BEGIN_CLASS(CVarSourceMarker, "CVarSourceMarker", 1, "CMacroSourceMarker", 0);
  MD_MEMBER(vsm_idVar, "IDENT", "", "1", 0);
  MD_END_CLASS();

  // The hinted class of its own function, so its list does not depend on what was compiled last.
  MD_BEGIN_CLASS(CThisHintSourceMarker, "CThisHintSourceMarker", 2, "CMacroSourceMarker", 0);
  MD_MEMBER(thsm_idThisClass, "IDENT", "", "1", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CErrorVarSourceMarker, "CErrorVarSourceMarker", 1, "CVarSourceMarker", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMSHintedVar, "CMSHintedVar", 1, "", 0);
  MD_MEMBER(mshv_strSource, "CString", "", "", 0);
  MD_MEMBER(mshv_idHintedDataType, "IDENT", "", "", 0);
  MD_END_CLASS();

  // The markers are owned, and the copy hook gives a copied source copies of them (pointing
  // back at the copy), never the same objects.
  MD_BEGIN_CLASS(CMacroSource, "CMacroSource", 2, "", 0);
  MD_MEMBER(msrc_strSource, "CString", "", "1", 0);
  MD_MEMBER(msrc_iCurrentLine, "INDEX", "", "2", 0);
  MD_MEMBER(msrc_iCurrentCharInLine, "INDEX", "", "3", 0);
  MD_MEMBER(msrc_iCurrentIndentation, "INDEX", "", "4", 0);
  MD_MEMBER(msrc_cmsmMarkers, "CDynamicContainer<CMacroSourceMarker>", "", "5", SMF_OWNED);
  MD_MEMBER(msrc_bNewLine, "BOOL", "", "6", 0);
  MD_MEMBER(msrc_ahvHintedVars, "CStaticStackArray<CMSHintedVar>", "", "", 0);
  MD_HOOK(MD_COPY, &CMacroSource::CopyFromSource);
  MD_HOOK(MD_PREWRITE, &CMacroSource::mdPreWrite);
  MD_HOOK(MD_POSTREAD, &CMacroSource::mdPostRead);
  MD_END_CLASS();
}

void mdDeclareMacroProgramEditInterface() {
  if (CMacroProgramEditInterface::md_pdtDataType != nullptr &&
      CMacroProgramEditInterface::md_pdtDataType->IsRegistered()) {
    return;
  }
  MD_BEGIN_CLASS(CMacroProgramEditInterface, "CMacroProgramEditInterface", 1, "", DTF_ABSTRACT);
  MD_MEMBER(mpei_pspSelectionProvider, "CSelectionProvider*", "", "", SMF_OWNED);
  MD_END_CLASS();
}

void mdDeclareSelectionProvider() {
  if (CSelectionProvider::md_pdtDataType != nullptr && CSelectionProvider::md_pdtDataType->IsRegistered())
    return;
  MD_BEGIN_CLASS(CSelectionProvider, "CSelectionProvider", 1, "", DTF_ABSTRACT);
  MD_MEMBER(sp_bIsActive, "BOOL", "", "", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
