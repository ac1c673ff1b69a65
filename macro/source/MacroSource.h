// The editor's view of a macro program: its text, the markers that say what each stretch of the
// text is, the variables with their type hints, and the interfaces the world editor hands in.
#pragma once

#include <string>

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CMacroProgram;
class CMacroSource;
class CMacroProgramEditInterface;

// One entry of an editor completion list.
struct CDrovaneSuggestion {
  CString sug_strText;    // shown in the list
  CString sug_strInsert;  // inserted into the source when taken
  IDENT sug_idIcon;       // "Icon.Clock" for latent functions; invalid otherwise
};

// Syntax attributes of the markers (the editor's highlighting classes).
enum : INDEX {
  MSA_NONE = -1,
  MSA_COMMENT = 1,
  MSA_STATEMENT = 2,
  MSA_BOOL_EXPRESSION = 3,
  MSA_STRING = 7,
  MSA_VAR = 8,
  MSA_ERROR_VAR = 9,
  MSA_FUNCTION = 10,
  MSA_MACRO_PROGRAM = 11,
  MSA_EVENT = 12,
  MSA_THIS_HINT = 13,
  MSA_OBJECT_EXPRESSION = 14,
  MSA_STATEMENT_ERROR = 15,
  MSA_SELECTED_VAR = 16,
};

// A program variable and the name of the data type hinted for it.
class CMSHintedVar {
  MD_DECLARE_CLASS(CMSHintedVar)
 public:
  CString mshv_strSource;       // the variable's name
  IDENT mshv_idHintedDataType;  // invalid when there is no hint
};

// A marked stretch of a source: lines and columns of its first and last character (columns in
// bytes, the end inclusive). Markers are plain records: copies copy every member. Each class
// answers its own data type through a virtual call, so that the source deletes and Core's
// generic copy duplicates every marker as the class it is.
class CMacroSourceMarker {
  MD_DECLARE_ROOT_CLASS(CMacroSourceMarker)
 public:
  INDEX msm_iStartLine = 0;
  INDEX msm_iEndLine = 0;
  INDEX msm_iStartPos = 0;
  INDEX msm_iEndPos = 0;  // inclusive
  INDEX msm_iSyntaxAttribute = MSA_NONE;
  BOOL msm_bDeleteEOL = FALSE;              // deleting the text also deletes the line break after it
  CMacroSource* msm_pmsrcSource = nullptr;  // the source it was added to; null before

  CMacroSourceMarker() = default;
  CMacroSourceMarker(const CMacroSourceMarker&) = default;
  CMacroSourceMarker& operator=(const CMacroSourceMarker&) = default;
  virtual ~CMacroSourceMarker() = default;

  virtual long GetSintaxAttribute();
  virtual CDataType* GetBaseClassDataType();
  // The completion list: here the classes derived from GetBaseClassDataType() that the editor
  // offers (none without a base).
  virtual CStaticStackArray<CDrovaneSuggestion> GetChoices();
  virtual IDENT GetVarName();

 protected:
  explicit CMacroSourceMarker(INDEX iAttribute, BOOL bDeleteEOL = FALSE)
      : msm_iSyntaxAttribute(iAttribute), msm_bDeleteEOL(bDeleteEOL) {}
};

class CCommentSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CCommentSourceMarker)
 public:
  CCommentSourceMarker() : CMacroSourceMarker(MSA_COMMENT) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};

class CStatementSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CStatementSourceMarker)
 public:
  CStatementSourceMarker() : CMacroSourceMarker(MSA_STATEMENT, TRUE) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  CDataType* GetBaseClassDataType() override;  // CMacroStatement
};

class CBoolExpressionSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CBoolExpressionSourceMarker)
 public:
  CBoolExpressionSourceMarker() : CMacroSourceMarker(MSA_BOOL_EXPRESSION) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  CDataType* GetBaseClassDataType() override;  // CBoolMacroExpression
};

class CStringSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CStringSourceMarker)
 public:
  CStringSourceMarker() : CMacroSourceMarker(MSA_STRING) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};

class CVarSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CVarSourceMarker)
 public:
  IDENT vsm_idVar;  // the variable's name

  CVarSourceMarker() : CMacroSourceMarker(MSA_VAR) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // 16 while the editor's active selection provider selects the variable.
  long GetSintaxAttribute() override;
  IDENT GetVarName() override { return vsm_idVar; }
  CStaticStackArray<CDrovaneSuggestion> GetChoices() override;  // the source's variables

 protected:
  explicit CVarSourceMarker(INDEX iAttribute) : CMacroSourceMarker(iAttribute) {}
};

class CErrorVarSourceMarker : public CVarSourceMarker {
  MD_DECLARE_CLASS_TYPE(CErrorVarSourceMarker)
 public:
  CErrorVarSourceMarker() : CVarSourceMarker(MSA_ERROR_VAR) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};

class CFunctionSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CFunctionSourceMarker)
 public:
  CDataType* fsm_pdtObjectType = nullptr;  // the class whose functions are offered

  CFunctionSourceMarker() : CMacroSourceMarker(MSA_FUNCTION) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  void SetObjectDataType(CDataType* pdt) { fsm_pdtObjectType = pdt; }
  CStaticStackArray<CDrovaneSuggestion> GetChoices() override;  // the class's macro functions
};

class CMacroProgramSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CMacroProgramSourceMarker)
 public:
  CMacroProgramSourceMarker() : CMacroSourceMarker(MSA_MACRO_PROGRAM) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  CStaticStackArray<CDrovaneSuggestion> GetChoices() override;  // the program's macros
};

class CEventSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CEventSourceMarker)
 public:
  CDataType* esm_pdtObjectType = nullptr;  // the class whose events are offered

  CEventSourceMarker() : CMacroSourceMarker(MSA_EVENT) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  void SetObjectDataType(CDataType* pdt) { esm_pdtObjectType = pdt; }
  CStaticStackArray<CDrovaneSuggestion> GetChoices() override;  // the class's events
};

class CThisHintSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CThisHintSourceMarker)
 public:
  IDENT thsm_idThisClass;  // the class hinted by the function the marker belongs to

  CThisHintSourceMarker() : CMacroSourceMarker(MSA_THIS_HINT) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // The macro functions of its own function's hinted class, whichever function was compiled or
  // printed last.
  CStaticStackArray<CDrovaneSuggestion> GetChoices() override;
};

class CObjectExpressionSourceMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CObjectExpressionSourceMarker)
 public:
  CObjectExpressionSourceMarker() : CMacroSourceMarker(MSA_OBJECT_EXPRESSION) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  IDENT GetVarName() override;                                  // the IDENT of "?"
  CStaticStackArray<CDrovaneSuggestion> GetChoices() override;  // the source's variables
};

class CStatementErrorMarker : public CMacroSourceMarker {
  MD_DECLARE_CLASS_TYPE(CStatementErrorMarker)
 public:
  CStatementErrorMarker() : CMacroSourceMarker(MSA_STATEMENT_ERROR) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
};

// The editor's selection of variables. Abstract: the editor implements it.
class CSelectionProvider {
  MD_DECLARE_CLASS_TYPE(CSelectionProvider)
 public:
  BOOL sp_bIsActive = TRUE;

  virtual ~CSelectionProvider() = default;
  virtual CDataType* mdGetDataType() const = 0;
  // Called only by the editor: whether a variable is selected, and the selection's name.
  virtual BOOL IsSelected(IDENT idVar) = 0;
  virtual IDENT GetSelection() = 0;

  void Activate() { sp_bIsActive = TRUE; }
  void Deactivate() { sp_bIsActive = FALSE; }
  BOOL IsActive() const { return sp_bIsActive; }
};

// The editor's side of a program being edited. Abstract: the editor implements it.
class CMacroProgramEditInterface {
  MD_DECLARE_CLASS_TYPE(CMacroProgramEditInterface)
 public:
  CSelectionProvider* mpei_pspSelectionProvider = nullptr;  // owned; null when none

  CMacroProgramEditInterface() = default;
  CMacroProgramEditInterface(const CMacroProgramEditInterface&) = delete;
  CMacroProgramEditInterface& operator=(const CMacroProgramEditInterface&) = delete;

  virtual CDataType* mdGetDataType() const = 0;
  // Deletes the selection provider.
  virtual ~CMacroProgramEditInterface();
  virtual void SetVarValue(IDENT idVar, CVariant vntValue) = 0;
  virtual IDENT HintVarName(CVariant vntValue);  // the invalid IDENT; never called by the engine
  virtual BOOL SetVarDataType(IDENT idVar, CDataType* pdt) = 0;
  virtual CDataType* GetVarDataType(IDENT idVar) = 0;
  virtual BOOL IsVarKnown(IDENT idVar) = 0;
  virtual BOOL IsVarSelected(IDENT idVar);  // FALSE
  virtual BOOL IsVarValid(IDENT idVar);     // TRUE
  // Called only by the editor: the program's text changed under it.
  virtual void OnSourceChanged() = 0;
};

// The text of a program with its markers and hinted variables.
class CMacroSource {
  MD_DECLARE_CLASS(CMacroSource)
 public:
  CString msrc_strSource;
  INDEX msrc_iCurrentLine = 0;         // from 0
  INDEX msrc_iCurrentCharInLine = 0;   // from 0, in bytes
  INDEX msrc_iCurrentIndentation = 0;  // spaces at the start of each new line; never below 0
  CDynamicContainer<CMacroSourceMarker> msrc_cmsmMarkers;  // owned, in the order added
  BOOL msrc_bNewLine = FALSE;                              // a line was begun and nothing added to it yet
  CStaticStackArray<CMSHintedVar> msrc_ahvHintedVars;
  Handle<CMacroProgramEditInterface> msrc_hmpeiEditingInterface;  // the editor's; null until set
  Handle<CMacroProgram> msrc_hmpProgram;                          // the owning program

  CMacroSource();
  // A copy owns copies of the markers (pointing back at the copy) and belongs to no program
  // and no editor; an assignment keeps the destination's two handles.
  CMacroSource(const CMacroSource& msrc);
  CMacroSource& operator=(const CMacroSource& msrc);
  ~CMacroSource();

  // Core's generic copy (a copied program) copies the source through this.
  void CopyFromSource(const CMacroSource& msrc, ULONG ulFlags);
  // After a read: the markers point back at this source; empty entries are dropped.
  void mdPostRead();

  void Reset();
  void SetMacroProgram(Handle<CMacroProgram> hmp) { msrc_hmpProgram = hmp; }
  void SetEditingInterface(Handle<CMacroProgramEditInterface> hmpei) { msrc_hmpeiEditingInterface = hmpei; }
  const char* GetCode() const {
    Flush();
    return msrc_strSource.c_str();
  }
  // Replaces the whole text (markers and write position stay).
  void SetText(const char* strText) {
    msrc_strPending.clear();
    msrc_strSource = strText;
  }
  // Text written since the last flush joins msrc_strSource (the readers of the member flush).
  void Flush() const;
  // Before a write: the member holds the whole text.
  void mdPreWrite(CMetaPointer mp);

  void NewLine();
  void IncreaseIndentation();
  void DecreaseIndentation();  // stops at 0
  void AddCode(const CString& strCode);

  void SetMarkerStart(CMacroSourceMarker* pmsm);
  void SetMarkerEnd(CMacroSourceMarker* pmsm);
  void AddMarker(CMacroSourceMarker* pmsm);  // the source owns it from now on
  void ClearMarkers();
  CMacroSourceMarker* FindMarker(long lLine, long lColumn);

  void AddVar(const CString& strName);
  void ClearVars();
  void HintVarDataType(const CString& strName, IDENT idType);
  CDataType* GetVarHintedDataType(const CString& strName);
  BOOL IsVarHinted(const CString& strName);
  void SetVarValue(IDENT idVar, CVariant vntValue);

  // The editor's lists: "This", "NULL" and the variables of the program; the "Event" hints of a
  // class and of its bases (none for an abstract class).
  CStaticStackArray<CDrovaneSuggestion> GetAllVars();
  CStaticStackArray<CDrovaneSuggestion> GetObjectEvents(CDataType* pdt);

 private:
  void CopyContents(const CMacroSource& msrc);
  // Text written by NewLine and AddCode, appended to msrc_strSource at once when read: a CString
  // append copies the whole text, so appending piece by piece would make printing quadratic.
  mutable std::string msrc_strPending;
};

}  // namespace DrovaneEngine
