// Thread and interpreter data: variable lookups, the order of a thread's destruction and the run
// context with its reset.
#include "macro/interpreter/MacroThread.h"

#include "Core/Reset.h"

namespace DrovaneEngine {

// Holds the globals that name the running thread, interpreter, program and event, together with
// the thread and global variables looked up through them. A read or write through a thread
// searches its own variables first and then asks the current interpreter, so the result depends on
// the run context as well as on the thread. CMacroRunContextGuard puts the context back after
// nested runs. Both destructors delete the owned records first and dismiss the object's own
// pointer last.
CMacroThread* mac_pmtCurrentThread = nullptr;
CMacroInterpreterImp* mac_pmiiCurrentInterpreterImp = nullptr;
CMacroInterpreter* mac_pmiCurrentInterpreter = nullptr;
Ptr<CMacroProgram> mac_pmpCurrentProgram;
IDENT mac_idCurrentEvent;
CObject* mac_pobCurrentEventSender = nullptr;

namespace {

void ResetRunContext() {
  mac_pmtCurrentThread = nullptr;
  mac_pmiiCurrentInterpreterImp = nullptr;
  mac_pmiCurrentInterpreter = nullptr;
  mac_pmpCurrentProgram = nullptr;
  mac_idCurrentEvent = IDENT();
  mac_pobCurrentEventSender = nullptr;
}
CResetHook _rhRunContext(&ResetRunContext);

// Deletes the owned records of a container in order, then frees its storage.
template <class T>
void DeleteRecords(CDynamicContainer<T>& c) {
  // The count is read again on each pass, so a record appended during a delete is reached too. The
  // slot is emptied before the delete because a destructor may search this container again, and
  // FindByName skips null slots.
  for (INDEX i = 0; i < c.Count(); i++) {
    T* p = c.Pointer(i);
    c[i] = nullptr;
    macDeleteRecord(p);
  }
  c.Clear();
}

template <class T>
void DeleteInstances(CDynamicContainer<T>& c) {
  for (INDEX i = 0; i < c.Count(); i++) {
    T* p = c.Pointer(i);
    c[i] = nullptr;
    if (p == nullptr) continue;
    // The object's own data type picks the delete, as its class may be more derived than T.
    CDataType* pdt = p->mdGetDataType();
    if (pdt != nullptr) {
      mdDelete(CMetaPointer(pdt, static_cast<void*>(p)));
    } else {
      delete p;
    }
  }
  c.Clear();
}

CMacroVariableInstance* FindByName(const CDynamicContainer<CMacroVariableInstance>& c, IDENT idName) {
  for (INDEX i = 0; i < c.Count(); i++) {
    CMacroVariableInstance* pmvi = c.Pointer(i);
    if (pmvi != nullptr && pmvi->mvi_idName == idName) return pmvi;
  }
  return nullptr;
}

}  // namespace

CMacroRunContextGuard::CMacroRunContextGuard()
    : rcg_pmtThread(mac_pmtCurrentThread),
      rcg_pmiiInterpreterImp(mac_pmiiCurrentInterpreterImp),
      rcg_pmiInterpreter(mac_pmiCurrentInterpreter),
      rcg_pmpProgram(mac_pmpCurrentProgram),
      rcg_idEvent(mac_idCurrentEvent),
      rcg_pobEventSender(mac_pobCurrentEventSender) {}

CMacroRunContextGuard::~CMacroRunContextGuard() {
  mac_pmtCurrentThread = rcg_pmtThread;
  mac_pmiiCurrentInterpreterImp = rcg_pmiiInterpreterImp;
  mac_pmiCurrentInterpreter = rcg_pmiInterpreter;
  mac_pmpCurrentProgram = rcg_pmpProgram;
  mac_idCurrentEvent = rcg_idEvent;
  mac_pobCurrentEventSender = rcg_pobEventSender;
}

// Tests the ticket alone: -1 is the unset block number, and 0 is already valid. The number is not
// compared with the thread's mt_ctLatentBlock here.
BOOL CMacroLatentID::IsValid() const { return mlid_hThread.Get() != nullptr && mlid_ctLatentBlock >= 0; }

// ---- Threads ----

CMacroThread::CMacroThread() {
  mt_ceiExpressions.SetAllocationStep(16);
  mt_csiStatements.SetAllocationStep(16);
  mt_cVariables.SetAllocationStep(16);
}

CMacroThread::~CMacroThread() {
  {
    // The instances and variables go with this thread current, as nodes expect when they
    // clean up; only the thread changes in the run context.
    CMacroThread* pmtSaved = mac_pmtCurrentThread;
    mac_pmtCurrentThread = this;
    DeleteInstances(mt_ceiExpressions);
    DeleteInstances(mt_csiStatements);
    DeleteRecords(mt_cVariables);
    mac_pmtCurrentThread = pmtSaved;
  }
  // This and the program go after the instances and variables, whose cleanup can still reach them
  // through the current thread.
  mt_vntThis = CVariant();
  mt_pmpMacro = nullptr;
  hvDismissPointer(this);
}

CMacroVariableInstance* CMacroThread::FindVar(IDENT idName) {
  CMacroVariableInstance* pmvi = FindByName(mt_cVariables, idName);
  // A thread variable hides a global of the same name. The fallback asks the interpreter of the
  // run context, not the thread's own handle, so without a current interpreter no global is found.
  if (pmvi == nullptr && mac_pmiiCurrentInterpreterImp != nullptr) {
    pmvi = mac_pmiiCurrentInterpreterImp->GetVar(idName);
  }
  return pmvi;
}

void CMacroThread::GetVarValue(IDENT idName, CVariant& vntResult) {
  CMacroVariableInstance* pmvi = FindVar(idName);
  vntResult = pmvi != nullptr ? pmvi->mvi_vntValue : CVariant();
}

void CMacroThread::SetVarValue(IDENT idName, const CVariant& vntValue) {
  CMacroVariableInstance* pmvi = FindVar(idName);
  // If a global x exists and the thread has no x, the global is changed; if neither exists, x
  // becomes a variable of this thread.
  if (pmvi != nullptr) {
    pmvi->mvi_vntValue = vntValue;
    return;
  }
  pmvi = macNewRecord<CMacroVariableInstance>();
  if (pmvi == nullptr) return;
  pmvi->mvi_iID =
      mac_pmiiCurrentInterpreterImp != nullptr ? mac_pmiiCurrentInterpreterImp->ProvideUniqueID() : -1;
  pmvi->mvi_idName = idName;
  pmvi->mvi_vntValue = vntValue;
  mt_cVariables.Add(pmvi);
}

// ---- The interpreter's implementation ----

CMacroInterpreterImp::CMacroInterpreterImp() {
  mi_cVariables.SetAllocationStep(16);
  mi_cThreads.SetAllocationStep(16);
}

CMacroInterpreterImp::~CMacroInterpreterImp() {
  // Threads go before globals, so that a variable lookup during a thread's cleanup can still find
  // them.
  DeleteRecords(mi_cThreads);
  DeleteRecords(mi_cVariables);
  hvDismissPointer(this);
}

CMacroVariableInstance* CMacroInterpreterImp::GetVar(IDENT idName) {
  return FindByName(mi_cVariables, idName);
}

CVariant CMacroInterpreterImp::GetVarValue(IDENT idName) {
  CMacroVariableInstance* pmvi = GetVar(idName);
  return pmvi != nullptr ? pmvi->mvi_vntValue : CVariant();
}

void CMacroInterpreterImp::SetVarValue(IDENT idName, const CVariant& vntValue) {
  CMacroVariableInstance* pmvi = GetVar(idName);
  if (pmvi != nullptr) {
    pmvi->mvi_vntValue = vntValue;
    return;
  }
  pmvi = macNewRecord<CMacroVariableInstance>();
  if (pmvi == nullptr) return;
  pmvi->mvi_iID = ProvideUniqueID();
  pmvi->mvi_idName = idName;
  pmvi->mvi_vntValue = vntValue;
  mi_cVariables.Add(pmvi);
}

// Instance pointers obtained earlier from GetVar or FindVar for a global dangle after this. The ID
// counter runs on, so old IDs are not handed out again.
void CMacroInterpreterImp::ClearVars() { DeleteRecords(mi_cVariables); }

}  // namespace DrovaneEngine
