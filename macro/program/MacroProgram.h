// The macro program resource and its functions: the data they hold, the unique node IDs and
// their assignment, and the visit of every node. Compiling and printing join them later.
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
  virtual void AssignIDs();
  virtual void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv);
  virtual IDENT GetFunctionName() { return mf_idName; }

  CMacroStatement* GetFirstStatement() const { return mf_pmsbStatementBlock; }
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

  // mp_ctIds, then counts it up: IDs are 0, 1, 2... in the order nodes first ask.
  INDEX ProvideUniqueID() { return mp_ctIds++; }
  // Every function assigns IDs to its nodes (the caller sets mac_pmpCurrentProgram).
  void AssignIDs();
  void DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv);
  // The first function of that name, of whatever kind; null when none.
  CMacroFunction* GetMacroFunction(IDENT idName) const;
};

}  // namespace DrovaneEngine
