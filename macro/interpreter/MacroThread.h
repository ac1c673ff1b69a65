// Macro threads and the interpreter's implementation: the data they hold, the variable lookups,
// the order in which a thread is destroyed, and the run context that names the running thread.
// Running threads joins them later.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "macro/program/MacroProgram.h"
#include "macro/tree/CodeSegment.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CMacroThread;
class CMacroInterpreter;
class CMacroInterpreterImp;

// A ticket for a thread blocked by a latent call: the thread and its latent-block number then.
class CMacroLatentID {
  MD_DECLARE_CLASS(CMacroLatentID)
 public:
  Handle<CMacroThread> mlid_hThread;
  INDEX mlid_ctLatentBlock = -1;

  BOOL IsValid() const;
  void Invalidate() {
    mlid_hThread = Handle<CMacroThread>();
    mlid_ctLatentBlock = -1;
  }
};

// One cooperative thread: a position in one program's statement tree, its own variables and
// the per-node instances.
class CMacroThread {
  MD_DECLARE_CLASS(CMacroThread)
 public:
  CDynamicContainer<CMacroExpressionInstance> mt_ceiExpressions;  // owned
  CDynamicContainer<CMacroStatementInstance> mt_csiStatements;    // owned
  CDynamicContainer<CMacroVariableInstance> mt_cVariables;        // owned
  Ptr<CMacroProgram> mt_pmpMacro;
  INDEX mt_iCurrentStatement = -1;  // ID of the current statement; finds it again after a load
  Handle<CMacroStatement> mt_hmsCurrentStatement;
  BOOL mt_bDeleted = FALSE;
  BOOL mt_bBlockedByLatent = FALSE;
  INDEX mt_ctLatentBlock = 0;
  Handle<CMacroInterpreterImp> mt_pmiiMacroInterpreterImp;
  BOOL mt_bBlockedByWait = FALSE;
  Handle<CMacroStatement> mt_hmsThreadStartStatement;
  CVariant mt_vntThis;
  CMacroLatentID mt_mlidCaller;  // ends the caller's latent block when this thread ends
  BOOL mt_bAllowExecution = TRUE;
  BOOL mt_bExecutedAtLeastOnce = FALSE;

  CMacroThread();
  CMacroThread(const CMacroThread&) = delete;
  CMacroThread& operator=(const CMacroThread&) = delete;
  // With this thread current: every expression instance, every statement instance, every
  // variable; then This, the program and the containers.
  ~CMacroThread();

  // The thread variable of that name, else the global of the current interpreter; null.
  CMacroVariableInstance* FindVar(IDENT idName);
  void GetVarValue(IDENT idName, CVariant& vntResult);
  // Assigns the found variable, or makes a thread variable; never a global.
  void SetVarValue(IDENT idName, const CVariant& vntValue);
};

// The interpreter's state: global variables and threads.
class CMacroInterpreterImp {
  MD_DECLARE_CLASS(CMacroInterpreterImp)
 public:
  CDynamicContainer<CMacroVariableInstance> mi_cVariables;  // owned; the globals
  CDynamicContainer<CMacroThread> mi_cThreads;              // owned; in run order
  INDEX mi_ctIDCounter = 0;
  INDEX mi_ctRecursionPass = 0;
  BOOL mi_bDeleteSelf = FALSE;
  Handle<CMacroInterpreter> mi_pmiMacroInterpreter;

  CMacroInterpreterImp();
  CMacroInterpreterImp(const CMacroInterpreterImp&) = delete;
  CMacroInterpreterImp& operator=(const CMacroInterpreterImp&) = delete;
  ~CMacroInterpreterImp();  // every thread, then every global

  CMacroVariableInstance* GetVar(IDENT idName);
  BOOL IsGlobalVar(IDENT idName) { return GetVar(idName) != nullptr; }
  CVariant GetVarValue(IDENT idName);
  void SetVarValue(IDENT idName, const CVariant& vntValue);
  void ClearVars();
  INDEX ProvideUniqueID() { return mi_ctIDCounter++; }
};

// The run context: while a thread runs, it, its interpreter and its program. Every node reads
// its instances and variables through these; they are saved and restored around nesting.
extern CMacroThread* mac_pmtCurrentThread;
extern CMacroInterpreterImp* mac_pmiiCurrentInterpreterImp;
extern CMacroInterpreter* mac_pmiCurrentInterpreter;
extern Ptr<CMacroProgram> mac_pmpCurrentProgram;  // also set while IDs are assigned
extern IDENT mac_idCurrentEvent;                  // invalid while no event is delivered
extern CObject* mac_pobCurrentEventSender;

// Saves the run context when made and restores it when it goes, also when an exception leaves.
class CMacroRunContextGuard {
 public:
  CMacroRunContextGuard();
  ~CMacroRunContextGuard();
  CMacroRunContextGuard(const CMacroRunContextGuard&) = delete;
  CMacroRunContextGuard& operator=(const CMacroRunContextGuard&) = delete;

 private:
  CMacroThread* rcg_pmtThread;
  CMacroInterpreterImp* rcg_pmiiInterpreterImp;
  CMacroInterpreter* rcg_pmiInterpreter;
  Ptr<CMacroProgram> rcg_pmpProgram;
  IDENT rcg_idEvent;
  CObject* rcg_pobEventSender;
};

// Makes a declared record through the meta-data (with `new` while its class is not declared),
// and deletes one the matching way.
template <class T>
T* macNewRecord() {
  if (T::md_pdtDataType != nullptr) {
    CMetaPointer mp = mdNew(T::md_pdtDataType);
    return static_cast<T*>(mp.mp_pObject);
  }
  return new T;
}
template <class T>
void macDeleteRecord(T* p) {
  if (p == nullptr) return;
  if (T::md_pdtDataType != nullptr) {
    mdDelete(CMetaPointer(T::md_pdtDataType, static_cast<void*>(p)));
  } else {
    delete p;
  }
}

}  // namespace DrovaneEngine
