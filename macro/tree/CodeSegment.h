// The macro code tree: the base node with its unique ID, the visitor and the statement finder,
// the parse-error record, and the per-thread instances that hold what a node remembers for one
// thread.
#pragma once

#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CMacroSource;
class CMacroCodeSegmentVisitor;

// Deletes a declared object through the memory protocol with its own data type (plain delete
// for a class that is not declared yet). Null is ignored.
void macDeleteObject(CObject* pob);

// The base of every node of a compiled macro program. Nodes hold no run-time state.
class CMacroCodeSegment : public CObject {
  MD_DECLARE_CLASS_TYPE(CMacroCodeSegment)
 public:
  INDEX mcs_iID = -1;  // unique within the program; -1 until assigned

  CMacroCodeSegment() = default;
  CMacroCodeSegment(const CMacroCodeSegment& mcs) : CObject(), mcs_iID(mcs.mcs_iID) {}
  CMacroCodeSegment& operator=(const CMacroCodeSegment& mcs) {
    mcs_iID = mcs.mcs_iID;
    return *this;
  }

  CDataType* mdGetDataType() const override = 0;
  ~CMacroCodeSegment() override = default;
  // TRUE for the placeholders of text that failed to parse.
  virtual BOOL IsError();
  virtual void CollectVariables(CStaticStackArray<IDENT>& aidVars);
  virtual void CollectChildrenVariables(CStaticStackArray<IDENT>& aidVars);
  virtual void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv);
  virtual void AssignChildrenIDs();
  virtual BOOL Execute(BOOL bAdvancing);
  virtual void GetCode(CMacroSource& msrc);  // " ERROR "
  // The editor's template: "^" marks the cursor, each "?" a place still to fill.
  virtual CString GetCodeTemplate();
  virtual void Compile_t();

  // Takes the next ID of the current program (mac_pmpCurrentProgram) unless the node has one,
  // then lets the children take theirs.
  void AssignID();
};

// The base of statements (macro/statements/): the link to the enclosing statement and the
// operations through which a thread walks the tree. The walk's bodies beyond these defaults come
// with the interpreter's run of threads.
class CMacroStatement : public CMacroCodeSegment {
  MD_DECLARE_CLASS_TYPE(CMacroStatement)
 public:
  // The block that lists this statement, or the statement whose block this is; null for the
  // block of a function or of an On handler. Set by the parent's AssignChildrenIDs.
  CMacroStatement* ms_pmsParent = nullptr;
  // Where the enclosing block last found this statement in its list: a hint (checked before
  // use, not saved) that keeps a walk through a long block linear.
  INDEX ms_iIndexHint = -1;

  virtual void Enter() {}
  virtual void Leave() {}
  // This statement's handlers, then every enclosing statement's, innermost first.
  virtual void CheckOnHandlers() {
    CheckOwnOnHandlers();
    if (ms_pmsParent != nullptr) ms_pmsParent->CheckOnHandlers();
  }
  virtual void CheckOwnOnHandlers() {}
  // FALSE: the function has ended.
  virtual BOOL GoToNext() { return ms_pmsParent != nullptr ? ms_pmsParent->GoToNextAfterChild() : FALSE; }
  virtual BOOL GoToNextAfterChild() { return FALSE; }
  virtual BOOL IsLoop() { return FALSE; }
};

// The base of conditions and values (macro/expressions/).
class CMacroExpression : public CMacroCodeSegment {
  MD_DECLARE_CLASS_TYPE(CMacroExpression)
 public:
  INDEX me_iPrecedence = 0;  // the binding strength of the node's operator; not declared
  // Levels of the tree from this node down, the node included; the parser keeps it to refuse
  // trees too deep to print, save and delete safely. Not declared.
  INDEX me_ctHeight = 1;

  // The operands of a two-operand operator, handed over by the infix parser. The node takes
  // ownership: a node without such an operand deletes what it is given.
  virtual void SetLeftOperand(CMacroExpression* pme);
  virtual void SetRightOperand(CMacroExpression* pme);
  virtual BOOL QueryFlag();
};

class CMacroCodeSegmentVisitor {
 public:
  virtual ~CMacroCodeSegmentVisitor() = default;
  virtual void Visit(CMacroCodeSegment* pmcs) = 0;
};

// Finds the statement with an ID; nodes of other kinds with that ID are passed over.
class CMacroStatementFinder : public CMacroCodeSegmentVisitor {
 public:
  INDEX msf_iWantedID;
  CMacroStatement* msf_pmsResult = nullptr;  // the first statement found; null when none

  explicit CMacroStatementFinder(INDEX iWantedID) : msf_iWantedID(iWantedID) {}
  void Visit(CMacroCodeSegment* pmcs) override;
};

// One syntax error of a compilation.
class CMacroError {
  MD_DECLARE_CLASS(CMacroError)
 public:
  CString mer_strErrorDescription;
  CString mer_strSourceCode;  // text belonging to the error; the error routine leaves it empty
  INDEX mer_iLineNumber = 0;  // from 1; 0 when the position is not available
  INDEX mer_iColumn = 0;      // column (from 0, in bytes) of the token where it was found

  void SetError(const CString& strDescription, INDEX iLine) {
    mer_strErrorDescription = strDescription;
    mer_iLineNumber = iLine;
  }
  void SetError(const CString& strDescription, INDEX iLine, INDEX iColumn) {
    SetError(strDescription, iLine);
    mer_iColumn = iColumn;
  }
  const CString& GetErrorDescription() const { return mer_strErrorDescription; }
  void GetCode(CMacroSource& msrc);
  void PrintToConsole();
};

// ---- Per-thread instances ----

// The state of one expression node in one thread; the class is the node's class name with
// "Instance" appended.
class CMacroExpressionInstance {
  MD_DECLARE_ROOT_CLASS(CMacroExpressionInstance)
 public:
  INDEX mei_iID = -1;  // the ID of the node it belongs to
  virtual ~CMacroExpressionInstance() = default;
};

class CMacroStatementInstance {
  MD_DECLARE_ROOT_CLASS(CMacroStatementInstance)
 public:
  INDEX msi_iID = -1;
  virtual ~CMacroStatementInstance() = default;
};

// A thread or global variable.
class CMacroVariableInstance {
  MD_DECLARE_CLASS(CMacroVariableInstance)
 public:
  IDENT mvi_idName;
  INDEX mvi_iID = -1;
  CObject* mvi_pobObject = nullptr;  // an object value of an older file; moved into the value
  CVariant mvi_vntValue;

  CString mdGetName();
  // After a read: an object pointer without a value becomes the value's handle.
  void mdPostRead();
};

// The instance of an expression or statement node in the current thread (mac_pmtCurrentThread),
// created on first use; bCreated tells whether it was made now. Null for a node without an ID,
// without a current thread, or without a usable instance class. A stored instance of another
// class than the node's instance class is deleted and replaced.
CMacroExpressionInstance* macGetExpressionInstance(CMacroExpression* pme, BOOL& bCreated);
CMacroStatementInstance* macGetStatementInstance(CMacroStatement* pms, BOOL& bCreated);
// Deletes the current thread's instance of the node; nothing when there is none.
void macDeleteExpressionInstance(CMacroExpression* pme);
void macDeleteStatementInstance(CMacroStatement* pms);

// Declares the code tree's bases, the error record and the instances (once; later calls do
// nothing). The markers' declaration unit calls it: the markers name these classes.
void macDeclareCodeTree();

}  // namespace DrovaneEngine
