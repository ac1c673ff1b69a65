// Macro threads and the interpreter's implementation: the data they hold, the variable lookups,
// the order in which a thread is destroyed, the run context that names the running thread, the
// passes over threads, latent tickets and event delivery.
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
  // Blocks the running thread until this ticket is ended (a ticket blocks one thing at most:
  // what it blocked before is ended first). Without a running thread nothing is blocked.
  void BeginLatent();
  // Resumes the blocked thread after the statement that blocked it. An end that comes while the
  // blocked thread itself runs that statement lets the statement go on instead.
  void EndLatent();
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
  ULONG mt_ulSendMark = 0;  // the last event send that listed the thread to run (not saved)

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

  // One run: the thread goes on from its current statement until a statement stops it.
  void Run();
  // After a read: the program's replacement, and the current statement found by its ID.
  void mdPostRead();
};

// The most threads one interpreter holds; a start beyond it is refused with one warning.
constexpr INDEX MAC_MAX_THREADS = 65536;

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

  // Starts the first executable function of that name, when it has a block.
  void StartProgramFunction(CMacroProgram* pmp, IDENT idFunction, const CVariant& vntThis, BOOL bLatent);
  // A new thread at the statement; with bLatent the running thread waits until it ends.
  // Null when nothing was started.
  CMacroThread* StartNewThread(CMacroProgram* pmp, CMacroStatement* pms, const CVariant& vntThis,
                               BOOL bLatent);
  // Ends the thread (its caller resumes); it is removed when no pass is active.
  void DeleteThread(CMacroThread* pmt);
  void DeleteAllThreads();
  // One pass over all threads; TRUE while threads remain.
  BOOL Execute();
  BOOL OnStep();
  BOOL ProcessEvent(CObject* pobSender, IDENT idEvent);
  // Deletes the implementation now, or when the last active pass ends.
  void MarkForDeleting();
  void CheckDeleting();
  // After a read no pass is active and nothing is held.
  void mdPostRead();

  // Runs of threads and latent ends outside passes hold the interpreter, so that neither a
  // thread nor the interpreter is freed under them. Not saved.
  INDEX mi_ctHolds = 0;
  BOOL mi_bLimitWarned = FALSE;  // the thread limit was reported
  void Hold() { mi_ctHolds++; }
  void Release();  // may delete the implementation

 private:
  void RemoveDeletedThreads();
};

// Holds an interpreter for the duration of a scope (see CMacroInterpreterImp::Hold).
class CMacroInterpreterHold {
 public:
  explicit CMacroInterpreterHold(CMacroInterpreterImp* pmii) : ih_pmii(pmii) {
    if (ih_pmii != nullptr) ih_pmii->Hold();
  }
  ~CMacroInterpreterHold() {
    if (ih_pmii != nullptr) ih_pmii->Release();
  }
  CMacroInterpreterHold(const CMacroInterpreterHold&) = delete;
  CMacroInterpreterHold& operator=(const CMacroInterpreterHold&) = delete;

 private:
  CMacroInterpreterImp* ih_pmii;
};

// The public interpreter: its owner creates it, starts functions, steps it, delivers events and
// deletes it. Everything forwards to the implementation.
class CMacroInterpreter {
  MD_DECLARE_CLASS(CMacroInterpreter)
 public:
  CMacroInterpreterImp* mi_pmii = nullptr;  // owned

  CMacroInterpreter();
  CMacroInterpreter(const CMacroInterpreter&) = delete;
  CMacroInterpreter& operator=(const CMacroInterpreter&) = delete;
  ~CMacroInterpreter();

  void EnableExecution();
  void DisableExecution();
  CVariant GetVarValue(IDENT idName);
  void SetVarValue(IDENT idName, const CVariant& vntValue);
  void ClearVars();
  void StartProgramFunction(CMacroProgram* pmp, IDENT idFunction, const CVariant& vntThis, BOOL bLatent);
  BOOL OnStep();
  BOOL ProcessEvent(CObject* pobSender, IDENT idEvent);
  // After a read: the implementation's back handle names this object again.
  void mdPostRead();
};

// The run context: while a thread runs, it, its interpreter and its program. Every node reads
// its instances and variables through these; they are saved and restored around nesting.
extern CMacroThread* mac_pmtCurrentThread;
extern CMacroInterpreterImp* mac_pmiiCurrentInterpreterImp;
extern CMacroInterpreter* mac_pmiCurrentInterpreter;
extern Ptr<CMacroProgram> mac_pmpCurrentProgram;  // also set while IDs are assigned
extern IDENT mac_idCurrentEvent;                  // invalid while no event is delivered
extern CObject* mac_pobCurrentEventSender;

extern BOOL mac_bLatentStarted;  // set by every BeginLatent; the actions test it

// Sends the event of the sender: the threads that wait for it run at once. Registrations whose
// thread has gone are dropped.
void macSendEvent(CObject* pobSender, IDENT idEvent);
// The sender of the last event sent with macSendEvent; null when it is gone.
CObject* macGetLastEventSender();
// The current thread leaves its current statement and enters the given one.
void macJumpToStatement(CMacroStatement* pms);
// The first executable function of that name in the program; null when none.
CMacroFunction* macFindExecutableFunction(CMacroProgram* pmp, IDENT idFunction);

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
