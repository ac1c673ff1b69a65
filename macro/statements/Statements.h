// The statements of macro programs: the statement parser, statement blocks with their error
// recovery, the control-flow statements, actions, assignments, type hints, Run, Wait, Send
// event, Print and the On handlers; their parsing, printing, templates and the conversions of
// older stored forms, and what a thread does at each statement.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Lexer.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "macro/expressions/MacroExpressions.h"
#include "macro/expressions/ValueExpressions.h"
#include "macro/tree/CodeSegment.h"

namespace DrovaneEngine {

class COnHandler;

// Statement blocks nest at most this deep. Deeper text is the parse error "Statements are nested
// too deeply.", so every program that compiles saves within the serialiser's nesting limit (with
// the deepest expressions inside) and prints and deletes without deep recursion.
constexpr INDEX MAC_MAX_STATEMENT_NESTING = 32;

// Creates the statement that the current token begins, consuming the tokens that decide its
// kind; the statement is not compiled yet. Raises a parse error when the token begins none.
CMacroStatement* mpaParseStatement(CToken* ptok);

// A list of statements and the On handlers after its closing brace.
class CMacroStatementBlock : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementBlock)
 public:
  CDynamicContainer<CMacroStatement> mp_cStatements;  // owned, in text order
  CDynamicContainer<COnHandler> mp_cOnHandlers;       // owned, in text order
  BOOL mp_bCanHaveOnHandlers = TRUE;

  CMacroStatementBlock();
  explicit CMacroStatementBlock(BOOL bCanHaveOnHandlers);
  CMacroStatementBlock(const CMacroStatementBlock&) = delete;
  CMacroStatementBlock& operator=(const CMacroStatementBlock&) = delete;
  ~CMacroStatementBlock() override;
  CString mdGetName() { return CString("Block"); }

  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void AssignChildrenIDs() override;
  void GetCode(CMacroSource& msrc) override;
  // Entered with the current token on the opening brace; returns after the closing brace (and
  // the handlers with their line end, when the block may have them).
  void Compile_t() override;
  void ParseOnHandlers();
  BOOL Execute(BOOL bAdvancing) override;
  void Enter() override;
  void Leave() override;
  void CheckOwnOnHandlers() override;
  BOOL GoToNextAfterChild() override;
};

class CMacroStatementComment : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementComment)
 public:
  CString ms_strCommentText;
  CMacroStatementComment() = default;
  explicit CMacroStatementComment(const CString& str) : ms_strCommentText(str) {}
  CString mdGetName() { return CString("Comment"); }
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("//"); }
};

class CMacroStatementNewLine : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementNewLine)
 public:
  CString mdGetName() { return CString("Blank line"); }
  void GetCode(CMacroSource& msrc) override;
};

// The placeholder of statement text that failed to parse; prints the text back.
class CMacroStatementError : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementError)
 public:
  INDEX ms_iMacroError = -1;  // the error record's index; -1 when none was recorded
  CString ms_strStatement;    // the text of the statement's first token
  CString ms_strRestOfLine;   // the rest of the text that failed

  CMacroStatementError() = default;
  CMacroStatementError(const CString& strStatement, const CString& strRest, INDEX iError);
  CString mdGetName() { return CString("ERROR"); }
  BOOL IsError() override { return TRUE; }
  void GetCode(CMacroSource& msrc) override;
};

// ---- Control flow ----

class CMacroStatementIfClause {
  MD_DECLARE_CLASS(CMacroStatementIfClause)
 public:
  CBoolMacroExpression* ifc_pbmeCondition = nullptr;      // owned
  CMacroStatementBlock* ifc_pmsStatementBlock = nullptr;  // owned
  CMacroStatementIfClause() = default;
  CMacroStatementIfClause(const CMacroStatementIfClause&) = delete;
  CMacroStatementIfClause& operator=(const CMacroStatementIfClause&) = delete;
  ~CMacroStatementIfClause();
};

class CMacroStatementIf : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementIf)
 public:
  CBoolMacroExpression* if_pbmeCondition = nullptr;           // owned; the older form's condition
  CMacroStatementBlock* if_pmsStatementBlock = nullptr;       // owned; the older form's block
  CDynamicContainer<CMacroStatementIfClause> if_cifcClauses;  // owned: If, then each Else If
  CMacroStatementIfClause* if_pifcElseClause = nullptr;       // owned; null when none

  CMacroStatementIf();
  CMacroStatementIf(const CMacroStatementIf&) = delete;
  CMacroStatementIf& operator=(const CMacroStatementIf&) = delete;
  ~CMacroStatementIf() override;
  CString mdGetName() { return CString("If"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void AssignChildrenIDs() override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("If (^?) {\n  }\n"); }
  void Compile_t() override;
  // The older single condition and block become the first clause.
  void mdPostRead();
  void Enter() override;
  void Leave() override;
  BOOL GoToNext() override;
  BOOL GoToNextAfterChild() override;
};

class CMacroStatementForeachInstance : public CMacroStatementInstance {
  MD_DECLARE_CLASS(CMacroStatementForeachInstance)
 public:
  CVariant msi_vntGroupVar;
  INDEX msi_iCurrent = -1;
};

class CMacroStatementForeach : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementForeach)
 public:
  IDENT ms_idIteratorVar;
  IDENT ms_idGroupVar;
  CMacroStatementBlock* ms_pmsStatementBlock = nullptr;  // owned

  CMacroStatementForeach() = default;
  CMacroStatementForeach(const CMacroStatementForeach&) = delete;
  CMacroStatementForeach& operator=(const CMacroStatementForeach&) = delete;
  ~CMacroStatementForeach() override;
  CString mdGetName() { return CString("foreach"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void AssignChildrenIDs() override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("Foreach ^? in ? {\n  }\n"); }
  void Compile_t() override;
  BOOL IsLoop() override { return TRUE; }
  void Leave() override;
  BOOL GoToNext() override;
  BOOL GoToNextAfterChild() override;
  // The next live member into the iterator variable; FALSE when none is left.
  BOOL StepIterator();
};

class CMacroStatementFor : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementFor)
 public:
  CObjectExpression* ms_poeInitializer = nullptr;        // owned
  CBoolMacroExpression* ms_pbmeCondition = nullptr;      // owned
  CObjectExpression* ms_poeStepper = nullptr;            // owned
  CMacroStatementBlock* ms_pmsStatementBlock = nullptr;  // owned

  CMacroStatementFor() = default;
  CMacroStatementFor(const CMacroStatementFor&) = delete;
  CMacroStatementFor& operator=(const CMacroStatementFor&) = delete;
  ~CMacroStatementFor() override;
  CString mdGetName() { return CString("for"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void AssignChildrenIDs() override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("For (^?; ?; ?) {\n  }\n"); }
  void Compile_t() override;
  BOOL IsLoop() override { return TRUE; }
  BOOL GoToNext() override;
  BOOL GoToNextAfterChild() override;
};

// Break, ExitThread and ExitAllThreads: a keyword alone on its line.
class CMacroStatementKeyword : public CMacroStatement {
 public:
  void Compile_t() override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return GetKeyword() + "\n"; }
  virtual CString GetKeyword() = 0;
};

class CMacroStatementBreak : public CMacroStatementKeyword {
  MD_DECLARE_CLASS(CMacroStatementBreak)
 public:
  CString mdGetName() { return CString("Break"); }
  CString GetKeyword() override { return CString("Break"); }
  BOOL GoToNext() override;
};

class CMacroStatementExitThread : public CMacroStatementKeyword {
  MD_DECLARE_CLASS(CMacroStatementExitThread)
 public:
  CString mdGetName() { return CString("ExitThread"); }
  CString GetKeyword() override { return CString("ExitThread"); }
  BOOL Execute(BOOL bAdvancing) override;
};

class CMacroStatementExitAllThreads : public CMacroStatementKeyword {
  MD_DECLARE_CLASS(CMacroStatementExitAllThreads)
 public:
  CString mdGetName() { return CString("ExitAllThreads"); }
  CString GetKeyword() override { return CString("ExitAllThreads"); }
  BOOL Execute(BOOL bAdvancing) override;
};

// ---- Actions, variables and calls ----

class CObjectActionStatement : public CMacroStatement {
  MD_DECLARE_CLASS(CObjectActionStatement)
 public:
  CObjectExpression* ms_poeObject = nullptr;  // owned; null for a global function
  IDENT ms_idFunction;
  CStaticStackArray<CString> ms_astrInputs;                  // the older form's arguments
  CDynamicContainer<CMacroVariant> ms_cmvFunctionArguments;  // owned

  CObjectActionStatement();
  CObjectActionStatement(const CObjectActionStatement&) = delete;
  CObjectActionStatement& operator=(const CObjectActionStatement&) = delete;
  ~CObjectActionStatement() override;
  CString mdGetName() { return CString("Action"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return GetKeyword() + " ^?.?()"; }
  void Compile_t() override;
  // The older text arguments become string arguments.
  void mdPostRead();
  virtual CString GetKeyword() { return CString("Action"); }
  BOOL Execute(BOOL bAdvancing) override;
};

class CObjectActionAsyncStatement : public CObjectActionStatement {
  MD_DECLARE_CLASS(CObjectActionAsyncStatement)
 public:
  CString GetKeyword() override { return CString("ActionAsync"); }
  BOOL Execute(BOOL bAdvancing) override;
};

class CVarAssignmentStatement : public CMacroStatement {
  MD_DECLARE_CLASS(CVarAssignmentStatement)
 public:
  IDENT ms_idVar;                            // invalid for the placeholder "?"
  CObjectExpression* ms_poeValue = nullptr;  // owned

  CVarAssignmentStatement() = default;
  explicit CVarAssignmentStatement(IDENT idVar) : ms_idVar(idVar) {}
  CVarAssignmentStatement(const CVarAssignmentStatement&) = delete;
  CVarAssignmentStatement& operator=(const CVarAssignmentStatement&) = delete;
  ~CVarAssignmentStatement() override;
  CString mdGetName() { return CString("Var ="); }
  void CollectVariables(CStaticStackArray<IDENT>& aidVars) override;
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("^?=?"); }
  void Compile_t() override;
  BOOL Execute(BOOL bAdvancing) override;
};

class CVarTypeHintStatement : public CMacroStatement {
  MD_DECLARE_CLASS(CVarTypeHintStatement)
 public:
  IDENT ms_idVar;
  IDENT ms_idTypeName;
  BOOL ms_bGlobal = FALSE;

  CString mdGetName() { return CString("Var Type Hint"); }
  void CollectVariables(CStaticStackArray<IDENT>& aidVars) override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("var ^? ?"); }
  void Compile_t() override;
  BOOL Execute(BOOL bAdvancing) override;
};

class CMacroStatementRunMacro : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementRunMacro)
 public:
  CObjectExpression* ms_poeObject = nullptr;  // owned; This of the started thread
  IDENT ms_idFunction;                        // "Main" in a new statement
  BOOL ms_bRunOnEach = FALSE;

  CMacroStatementRunMacro();
  CMacroStatementRunMacro(const CMacroStatementRunMacro&) = delete;
  CMacroStatementRunMacro& operator=(const CMacroStatementRunMacro&) = delete;
  ~CMacroStatementRunMacro() override;
  CString mdGetName() { return GetKeyword(); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return GetKeyword() + " ^?.?"; }
  void Compile_t() override;
  virtual CString GetKeyword() { return CString("Run"); }
  BOOL Execute(BOOL bAdvancing) override;
};

class CMacroStatementRunAsyncMacro : public CMacroStatementRunMacro {
  MD_DECLARE_CLASS(CMacroStatementRunAsyncMacro)
 public:
  CString GetKeyword() override { return CString("RunAsync"); }
  BOOL Execute(BOOL bAdvancing) override;
};

// ---- Waiting, events and printing ----

class CMacroStatementWait : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementWait)
 public:
  CBoolMacroExpression* ms_pbmeExpression = nullptr;  // owned; null for "?"

  CMacroStatementWait() = default;
  CMacroStatementWait(const CMacroStatementWait&) = delete;
  CMacroStatementWait& operator=(const CMacroStatementWait&) = delete;
  ~CMacroStatementWait() override;
  CString mdGetName() { return CString("Wait"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void AssignChildrenIDs() override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("Wait ^?"); }
  void Compile_t() override;
  BOOL Execute(BOOL bAdvancing) override;
  void Enter() override;
  void Leave() override;
};

class CMacroStatementNotify : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementNotify)
 public:
  CObjectExpression* ms_poeEventSender = nullptr;  // owned
  IDENT ms_idEvent;

  CMacroStatementNotify() = default;
  CMacroStatementNotify(const CMacroStatementNotify&) = delete;
  CMacroStatementNotify& operator=(const CMacroStatementNotify&) = delete;
  ~CMacroStatementNotify() override;
  CString mdGetName() { return CString("Send event"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("Send event ^?.?"); }
  void Compile_t() override;
  BOOL Execute(BOOL bAdvancing) override;
};

class CMacroStatementPrint : public CMacroStatement {
  MD_DECLARE_CLASS(CMacroStatementPrint)
 public:
  CString ms_strText;                        // the older form's text
  CObjectExpression* ms_poeValue = nullptr;  // owned

  CMacroStatementPrint() = default;
  CMacroStatementPrint(const CMacroStatementPrint&) = delete;
  CMacroStatementPrint& operator=(const CMacroStatementPrint&) = delete;
  ~CMacroStatementPrint() override;
  CString mdGetName() { return CString("Print"); }
  void GetCode(CMacroSource& msrc) override;
  CString GetCodeTemplate() override { return CString("Print ?"); }
  void Compile_t() override;
  BOOL Execute(BOOL bAdvancing) override;
  // The older text becomes a string value.
  void mdPostRead();
};

// ---- On handlers ----

// A condition and the block that a new thread runs when it holds, after a block's "}".
class COnHandler : public CMacroCodeSegment {
  MD_DECLARE_CLASS(COnHandler)
 public:
  CBoolMacroExpression* oh_pbmeExpression = nullptr;     // owned; null when missing
  CMacroStatementBlock* oh_pmsStatementBlock = nullptr;  // owned

  COnHandler();
  COnHandler(const COnHandler&) = delete;
  COnHandler& operator=(const COnHandler&) = delete;
  ~COnHandler() override;
  CString mdGetName() { return CString("On"); }
  void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars) override;
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) override;
  void AssignChildrenIDs() override;
  void GetCode(CMacroSource& msrc) override;
};

class COnHandlerError : public COnHandler {
  MD_DECLARE_CLASS(COnHandlerError)
 public:
  INDEX ms_iMacroError = -1;
  CString ms_strRestOfLine;

  COnHandlerError() = default;
  COnHandlerError(const CString& strText, INDEX iError);
  CString mdGetName() { return CString("ERROR"); }
  BOOL IsError() override { return TRUE; }
  void GetCode(CMacroSource& msrc) override;
};

// Prints text that failed to parse inside an error marker, line for line at the current
// indentation, so that a program with errors prints back the same every time.
void macPrintErrorText(CMacroSource& msrc, const CString& strText);

// Sets every statement parent of a tree again from the tree itself (a read tree's stored
// parents are not trusted) and gives the missing blocks of If clauses, Foreach, For and
// handlers empty ones. Called on each function's block after a program is read.
void macRepairStatementTree(CMacroStatement* pms, CMacroStatement* pmsParent);

// The number of lines Print statements have printed since the library was loaded.
extern INDEX mac_ctPrinted;

}  // namespace DrovaneEngine
