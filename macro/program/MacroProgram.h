// The macro program resource and its functions: compiling a program's text into functions of
// statements, printing the tree back into the source, the unique node IDs, the visit of every
// node, and the repair of a program read from a file.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Resource.h"
#include "Core/Types.h"
#include "macro/source/MacroSource.h"
#include "macro/tree/CodeSegment.h"

namespace DrovaneEngine {

// One function of a program: a name, the class This is expected to have, and a statement block.
class CMacroFunction : public CObject {
  MD_DECLARE_CLASS_TYPE(CMacroFunction)
 public:
  CMacroStatement* mf_pmsbStatementBlock = nullptr;  // owned; the function's statement block
  IDENT mf_idName;                                   // "Main" for a new function
  IDENT mf_idHintClass;                              // invalid when none

  CMacroFunction();
  CMacroFunction(const CMacroFunction&) = delete;
  CMacroFunction& operator=(const CMacroFunction&) = delete;

  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  ~CMacroFunction() override;  // deletes the block
  virtual BOOL IsExecutable() { return TRUE; }
  virtual void GetCode(CMacroSource& msrc);
  // Entered with the current token on "Macro"; reads the header and the body.
  virtual void Compile();
  virtual void AssignIDs();
  virtual void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv);
  virtual IDENT GetFunctionName() { return mf_idName; }
  virtual CString mdGetName() { return CString("Function"); }

  CMacroStatement* GetFirstStatement() const { return mf_pmsbStatementBlock; }
  void CollectUsedVariables(CStaticStackArray<IDENT>& aidVars);
};

// The placeholder of text between functions that failed to parse; prints the text back.
class CMacroFunctionError : public CMacroFunction {
  MD_DECLARE_CLASS_TYPE(CMacroFunctionError)
 public:
  INDEX ms_iMacroError = -1;
  CString ms_strRestOfLine;

  CMacroFunctionError() = default;
  CMacroFunctionError(const CString& strText, INDEX iError);
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  BOOL IsExecutable() override { return FALSE; }
  void GetCode(CMacroSource& msrc) override;
  CString mdGetName() override { return CString("ERROR"); }
};

class CMacroFunctionComment : public CMacroFunction {
  MD_DECLARE_CLASS_TYPE(CMacroFunctionComment)
 public:
  CString mf_strCommentText;

  CMacroFunctionComment() = default;
  explicit CMacroFunctionComment(const CString& str) : mf_strCommentText(str) {}
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  BOOL IsExecutable() override { return FALSE; }
  void GetCode(CMacroSource& msrc) override;
  CString mdGetName() override { return CString("Comment"); }
};

class CMacroFunctionNewLine : public CMacroFunction {
  MD_DECLARE_CLASS_TYPE(CMacroFunctionNewLine)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  BOOL IsExecutable() override { return FALSE; }
  void GetCode(CMacroSource& msrc) override;
  CString mdGetName() override { return CString("Blank line"); }
};

// A macro program: its functions in text order, the next node ID and the editor's source.
class CMacroProgram : public CResource {
  MD_DECLARE_CLASS_TYPE(CMacroProgram)
 public:
  CDynamicContainer<CMacroFunction> mp_cmfFunctions;  // owned, in text order
  INDEX mp_ctIds = 0;                                 // the next unique node ID; never reset
  BOOL mp_bHasErrors = FALSE;
  CMacroSource mp_msProgramSource;

  // One function "Main"; the source is linked to the program.
  CMacroProgram();
  CMacroProgram(const CMacroProgram&) = delete;
  CMacroProgram& operator=(const CMacroProgram&) = delete;
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  ~CMacroProgram() override;  // the functions, then the source

  // Compiles the text into new functions in place of the old ones. Errors never stop it: each
  // becomes an error record and a placeholder that prints the failed text back.
  void Compile(const char* strText);
  CString GetCode() const { return CString(mp_msProgramSource.GetCode()); }
  // Prints the tree back into the source.
  void FillSourceCode();
  // After a read: repairs what the generic reader cannot check (statement parents, node IDs,
  // missing blocks, nodes held twice), then prints a missing source text.
  void mdPostRead();
  // After an edit through the meta-data: new nodes get their IDs.
  BOOL mdPostChange(CMetaPointer mpMember);
  void CollectUsedVariables(CStaticStackArray<IDENT>& aidVars);

  // mp_ctIds, then counts it up: IDs are 0, 1, 2... in the order nodes first ask.
  INDEX ProvideUniqueID() { return mp_ctIds++; }
  // Every function assigns IDs to its nodes (the caller sets mac_pmpCurrentProgram).
  void AssignIDs();
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv);
  // The first function of that name, of whatever kind; null when none.
  CMacroFunction* GetMacroFunction(IDENT idName) const;
};

}  // namespace DrovaneEngine
