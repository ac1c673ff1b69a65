// What a thread does at each statement: the block walk with its On handlers, the control-flow
// statements, actions and their latent calls, assignments, global declarations, Run, Wait, Send
// event and Print.
#include "Core/Console.h"
#include "Core/Exception.h"
#include "macro/interpreter/MacroEvents.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/statements/Statements.h"
#include "startup/VariantList.h"
#include "world/machine/GenericCall.h"

namespace DrovaneEngine {

// Runs macro statements on the current thread, whose place is its current statement. Execute does
// a statement's work; GoToNext picks what follows, and a finished child hands control to its
// parent through GoToNextAfterChild, which is where loops step and test again. Enter and Leave arm
// and disarm conditions and On handlers around that walk. Actions, Run and Wait return FALSE from
// Execute when the thread has to hold, and their async forms undo that hold. The statements share
// the current thread, interpreter and program through globals, so these must be set before a
// statement runs.
INDEX mac_ctPrinted = 0;

namespace {

CMacroStatement* CurrentStatement() {
  return mac_pmtCurrentThread != nullptr ? mac_pmtCurrentThread->mt_hmsCurrentStatement.Get() : nullptr;
}

// Makes the statement current without leaving or entering anything.
void SetCurrent(CMacroStatement* pms) {
  if (mac_pmtCurrentThread == nullptr) return;
  mac_pmtCurrentThread->mt_hmsCurrentStatement = Handle<CMacroStatement>(pms);
  // Handle and ID change together. -1 stands for no statement and is also the ID of a node that
  // has not been given one.
  mac_pmtCurrentThread->mt_iCurrentStatement = pms != nullptr ? pms->mcs_iID : -1;
}

// A loop's body becomes current and is entered, so that its first statement is entered on every
// iteration (a Wait standing first arms its condition).
void EnterLoopBody(CMacroStatementBlock* pmsb) {
  SetCurrent(pmsb);
  // The block itself is current here, not its first statement; the block's Execute moves on to
  // statement 0 without entering it, so Enter has to come first.
  pmsb->Enter();
}

BOOL ParentGoToNextAfterChild(CMacroStatement* pms) {
  // A statement without a parent ends the walk: the FALSE travels back through the nested calls.
  return pms->ms_pmsParent != nullptr ? pms->ms_pmsParent->GoToNextAfterChild() : FALSE;
}

BOOL IsObjectType(CDataType* pdt) {
  // A null type and an unregistered CObject both give FALSE, so the casts to CObject that rest on
  // this test are not reached in either case.
  CDataType* pdtObject = mdFindByName("CObject");
  return pdt != nullptr && pdtObject != nullptr && mdIsDerivedFrom(pdt, pdtObject);
}

BOOL IsObjectHandle(const CMetaHandle& mh) {
  return IsObjectType(mh.mh_pdtType) && mh.GetPointer() != nullptr;
}

}  // namespace

// ---- Blocks ----

BOOL CMacroStatementBlock::Execute(BOOL) {
  // An empty block stays current itself.
  if (mp_cStatements.Count() == 0) return TRUE;
  CMacroStatement* pms = mp_cStatements.Pointer(0);
  SetCurrent(pms);
  // TRUE tells the statement that it has just been reached: a Wait standing first only blocks on
  // this call and tests its condition on a later one.
  return pms->Execute(TRUE);
}

// Arms the handlers before the first statement. Only statement 0 is entered; if that is a block
// too, its own Enter carries on downwards.
void CMacroStatementBlock::Enter() {
  for (INDEX i = 0; i < mp_cOnHandlers.Count(); i++) {
    COnHandler* poh = mp_cOnHandlers.Pointer(i);
    if (poh != nullptr && poh->oh_pbmeExpression != nullptr) poh->oh_pbmeExpression->Activate();
  }
  if (mp_cStatements.Count() > 0) mp_cStatements.Pointer(0)->Enter();
}

// Disarms the handlers only. The statements inside are not touched, so the one that was current
// has to be left separately.
void CMacroStatementBlock::Leave() {
  for (INDEX i = 0; i < mp_cOnHandlers.Count(); i++) {
    COnHandler* poh = mp_cOnHandlers.Pointer(i);
    if (poh != nullptr && poh->oh_pbmeExpression != nullptr) poh->oh_pbmeExpression->Deactivate();
  }
}

// Several handlers can fire in one pass. Each fulfilled one starts its block as a new thread with
// the current thread's "this" value, while the current thread keeps its place.
void CMacroStatementBlock::CheckOwnOnHandlers() {
  if (mac_pmtCurrentThread == nullptr || mac_pmiiCurrentInterpreterImp == nullptr) return;
  // The count is read again after each handler: a started thread may change nothing here, but a
  // handler's condition may run script code.
  for (INDEX i = 0; i < mp_cOnHandlers.Count(); i++) {
    COnHandler* poh = mp_cOnHandlers.Pointer(i);
    if (poh == nullptr || poh->oh_pbmeExpression == nullptr) continue;
    if (!poh->oh_pbmeExpression->IsFulfilled()) continue;
    CMacroProgram* pmp = mac_pmpCurrentProgram.Get();
    mac_pmiiCurrentInterpreterImp->StartNewThread(pmp, poh->oh_pmsStatementBlock,
                                                  mac_pmtCurrentThread->mt_vntThis, FALSE);
  }
}

// Finds the current statement among the block's own and jumps to the one after it. With three
// statements and index 1 current, statement 2 gets hint 2 and is jumped to; when that one ends, it
// is left and the block itself counts as finished.
BOOL CMacroStatementBlock::GoToNextAfterChild() {
  CMacroStatement* pmsCurrent = CurrentStatement();
  const INDEX ct = mp_cStatements.Count();
  // The statement's hint finds it at once; a stale hint falls back to the search.
  INDEX iFirst = 0;
  if (pmsCurrent != nullptr && pmsCurrent->ms_iIndexHint >= 0 && pmsCurrent->ms_iIndexHint < ct &&
      mp_cStatements.Pointer(pmsCurrent->ms_iIndexHint) == pmsCurrent) {
    iFirst = pmsCurrent->ms_iIndexHint;
  }
  for (INDEX i = iFirst; i < ct; i++) {
    if (mp_cStatements.Pointer(i) != pmsCurrent) continue;
    if (i + 1 < ct) {
      CMacroStatement* pmsNext = mp_cStatements.Pointer(i + 1);
      // Passing the hint along spares a straight run through a long block from searching it from
      // the start at each step.
      if (pmsNext != nullptr) pmsNext->ms_iIndexHint = i + 1;
      macJumpToStatement(pmsNext);
      return TRUE;
    }
    // The last statement is left as every other one is, so that its condition is disarmed.
    pmsCurrent->Leave();
    break;
  }
  // Also reached when the block is empty or the current statement is not its own. A parent block
  // finds its child by the thread's current statement, so this block must be current before
  // control goes up.
  SetCurrent(this);
  return GoToNext();
}

// ---- If ----

void CMacroStatementIf::Enter() {
  if (if_pbmeCondition != nullptr) if_pbmeCondition->Activate();
}

void CMacroStatementIf::Leave() {
  if (if_pbmeCondition != nullptr) if_pbmeCondition->Deactivate();
}

BOOL CMacroStatementIf::GoToNext() {
  // Set once a condition has been asked and has failed. Else needs this, so an If whose clauses
  // all lack a condition does not run its Else.
  BOOL bConditionSeen = FALSE;
  for (INDEX i = 0; i < if_cifcClauses.Count(); i++) {
    CMacroStatementIfClause* pifc = if_cifcClauses.Pointer(i);
    if (pifc == nullptr || pifc->ifc_pbmeCondition == nullptr) continue;
    // The first fulfilled clause wins and later conditions are not evaluated. With results false,
    // true, true the second block runs.
    if (pifc->ifc_pbmeCondition->IsFulfilled()) {
      // A fulfilled clause without a block still settles the choice: Else is not run.
      if (pifc->ifc_pmsStatementBlock == nullptr) return CMacroStatement::GoToNext();
      macJumpToStatement(pifc->ifc_pmsStatementBlock);
      return TRUE;
    }
    bConditionSeen = TRUE;
  }
  if (bConditionSeen && if_pifcElseClause != nullptr && if_pifcElseClause->ifc_pmsStatementBlock != nullptr) {
    macJumpToStatement(if_pifcElseClause->ifc_pmsStatementBlock);
    return TRUE;
  }
  return CMacroStatement::GoToNext();
}

// A clause's block has ended. The conditions are not asked again; the If becomes current so that
// its parent can find it and move past it.
BOOL CMacroStatementIf::GoToNextAfterChild() {
  SetCurrent(this);
  return ParentGoToNextAfterChild(this);
}

// ---- Foreach ----

void CMacroStatementForeach::Leave() { macDeleteStatementInstance(this); }

// Moves to the next object that still exists and stores it in the iterator variable; FALSE means
// none is left. It walks the group value kept in the instance, so assigning to the group variable
// inside the body does not change the running loop.
BOOL CMacroStatementForeach::StepIterator() {
  BOOL bCreated = FALSE;
  CMacroStatementForeachInstance* pmsi =
      dynamic_cast<CMacroStatementForeachInstance*>(macGetStatementInstance(this, bCreated));
  if (pmsi == nullptr || mac_pmtCurrentThread == nullptr) return FALSE;
  const CStaticStackArray<CMetaHandle> amh = vntVariantToMetaHandleArray(pmsi->msi_vntGroupVar);
  // The increment below must not produce a negative index; from -1 it gives 0.
  if (pmsi->msi_iCurrent < -1) pmsi->msi_iCurrent = -1;
  for (;;) {
    pmsi->msi_iCurrent++;
    if (pmsi->msi_iCurrent >= amh.Count()) {
      // Holding the index at the count makes a repeated call end again. With three handles it goes
      // 0, 1, 2, then 3 with FALSE, and stays at 3.
      pmsi->msi_iCurrent = amh.Count();
      return FALSE;
    }
    const CMetaHandle& mh = amh[pmsi->msi_iCurrent];
    // Handles without a living object cost no iteration: if the second of three is gone, the body
    // runs for indexes 0 and 2.
    if (mh.mh_pdtType == nullptr || mh.GetPointer() == nullptr) continue;
    mac_pmtCurrentThread->SetVarValue(ms_idIteratorVar, vntHandleToVariant(mh));
    return TRUE;
  }
}

// Starts the loop. A group variable that holds no array of handles gives no iterations, and
// control passes to the parent as after a finished loop.
BOOL CMacroStatementForeach::GoToNext() {
  if (mac_pmtCurrentThread != nullptr) {
    CVariant vntGroup;
    mac_pmtCurrentThread->GetVarValue(ms_idGroupVar, vntGroup);
    if (vntIsMetaHandleArray(vntGroup)) {
      BOOL bCreated = FALSE;
      CMacroStatementForeachInstance* pmsi =
          dynamic_cast<CMacroStatementForeachInstance*>(macGetStatementInstance(this, bCreated));
      if (pmsi != nullptr) {
        pmsi->msi_vntGroupVar = vntGroup;
        // Set for a found instance as well as a new one, so that the loop starts before index 0
        // either way.
        pmsi->msi_iCurrent = -1;
        if (StepIterator() && ms_pmsStatementBlock != nullptr) {
          EnterLoopBody(ms_pmsStatementBlock);
          return TRUE;
        }
      }
    }
  }
  SetCurrent(this);
  return ParentGoToNextAfterChild(this);
}

// The body has ended. The group variable is not read again, since that would restart the loop;
// only the kept instance is stepped.
BOOL CMacroStatementForeach::GoToNextAfterChild() {
  if (StepIterator() && ms_pmsStatementBlock != nullptr) {
    EnterLoopBody(ms_pmsStatementBlock);
    return TRUE;
  }
  SetCurrent(this);
  return ParentGoToNextAfterChild(this);
}

// ---- For ----

BOOL CMacroStatementFor::GoToNext() {
  // The initializer runs here only, as later iterations come through GoToNextAfterChild; its
  // result is dropped. For i = 0, i < 2 and a step of 1, the body runs with 0 and 1, and the test
  // fails at 2.
  if (ms_poeInitializer != nullptr) {
    CVariant vnt;
    ms_poeInitializer->Evaluate(vnt);
  }
  // A missing condition counts as not fulfilled, so such a loop runs no body at all instead of
  // running forever.
  if (ms_pmsStatementBlock != nullptr && ms_pbmeCondition != nullptr && ms_pbmeCondition->IsFulfilled()) {
    EnterLoopBody(ms_pmsStatementBlock);
    return TRUE;
  }
  SetCurrent(this);
  return ParentGoToNextAfterChild(this);
}

BOOL CMacroStatementFor::GoToNextAfterChild() {
  // The step comes before the test, so the condition sees the value the next iteration would use.
  if (ms_poeStepper != nullptr) {
    CVariant vnt;
    ms_poeStepper->Evaluate(vnt);
  }
  if (ms_pmsStatementBlock != nullptr && ms_pbmeCondition != nullptr && ms_pbmeCondition->IsFulfilled()) {
    EnterLoopBody(ms_pmsStatementBlock);
    return TRUE;
  }
  SetCurrent(this);
  return ParentGoToNextAfterChild(this);
}

// ---- Break and the ends of threads ----

BOOL CMacroStatementBreak::GoToNext() {
  CMacroStatement* pmsLoop = ms_pmsParent;
  while (pmsLoop != nullptr && !pmsLoop->IsLoop()) pmsLoop = pmsLoop->ms_pmsParent;
  // Outside any loop, Break acts as a plain statement and control simply goes on.
  if (pmsLoop == nullptr) return CMacroStatement::GoToNext();
  for (CMacroStatement* pms = ms_pmsParent; pms != nullptr; pms = pms->ms_pmsParent) {
    // Leaves from the inside out, the loop included, so that the On handlers of the blocks being
    // jumped out of are disarmed and a Foreach drops its instance.
    pms->Leave();
    if (pms == pmsLoop) break;
  }
  SetCurrent(pmsLoop);
  // Asks the loop's parent, not the loop: the loop's own GoToNextAfterChild would step it and
  // could start another iteration.
  return ParentGoToNextAfterChild(pmsLoop);
}

BOOL CMacroStatementExitThread::Execute(BOOL) {
  if (mac_pmiiCurrentInterpreterImp != nullptr && mac_pmtCurrentThread != nullptr) {
    mac_pmiiCurrentInterpreterImp->DeleteThread(mac_pmtCurrentThread);
  }
  return TRUE;
}

BOOL CMacroStatementExitAllThreads::Execute(BOOL) {
  if (mac_pmiiCurrentInterpreterImp != nullptr) mac_pmiiCurrentInterpreterImp->DeleteAllThreads();
  return FALSE;
}

// ---- Actions ----

namespace {

// Owns the evaluated arguments of one action for the length of its execution.
class CArgumentList {
 public:
  CDynamicContainer<CVariant> al_cvnt;
  CArgumentList() { al_cvnt.SetAllocationStep(16); }
  ~CArgumentList() {
    // The container holds bare pointers, so each record made with macNewRecord is given back here,
    // on early ends as well.
    for (INDEX i = 0; i < al_cvnt.Count(); i++) macDeleteRecord(al_cvnt.Pointer(i));
    al_cvnt.Clear();
  }
  // A copy would hold the same records, and both destructors would delete them.
  CArgumentList(const CArgumentList&) = delete;
  CArgumentList& operator=(const CArgumentList&) = delete;
};

void CallOne(const CMetaHandle& mh, const CString& strFunction, CDynamicContainer<CVariant>& cvntArgs) {
  // A handle whose object is gone is skipped: calling a global function of the same name in its
  // place would do what nobody asked for.
  if (!IsObjectHandle(mh)) return;
  CObject* pob = static_cast<CObject*>(mh.GetPointer());
  // The class comes from the object itself, as the handle's type may be only a base of it.
  CMetaPointer mpTarget(pob->mdGetDataType(), static_cast<void*>(pob));
  try {
    CMacroCallArgsScope cas(&cvntArgs);
    vmGenericFunctionCall_t(mpTarget, strFunction.c_str(), &cvntArgs, TRUE);
  } catch (const CException& ex) {
    // An exception ends only this call. When the action runs on an array, the remaining objects
    // are still called.
    conErrorF("%1\n", ex.GetDescription());
  }
}

}  // namespace

// Calls the function on one object or on each object of an array. Returns FALSE when a latent call
// was started; an unusable target gives a warning and TRUE, so the thread goes on.
BOOL CObjectActionStatement::Execute(BOOL) {
  if (!ms_idFunction.IsValid()) return TRUE;
  const CString strFunction = strConvertIDToString(ms_idFunction);
  CVariant vntObject;
  macEvaluateObjectExpression(ms_poeObject, vntObject);
  if (vntObject.IsVoid()) {
    conWarningF("Macro action %1 requested on empty variable.\n", strFunction);
    return TRUE;
  }
  const BOOL bHandle = vntIsMetaHandle(vntObject);
  if (!bHandle && !vntIsMetaHandleArray(vntObject)) {
    conWarningF("Macro action %1 requested on variable that is not handle nor array of handles.\n",
                strFunction);
    return TRUE;
  }
  // Cleared before the arguments are evaluated, so that a flag left by an earlier action cannot
  // hold this one.
  mac_bLatentStarted = FALSE;
  CArgumentList al;
  for (INDEX i = 0; i < ms_cmvFunctionArguments.Count(); i++) {
    CVariant* pvnt = macNewRecord<CVariant>();
    CMacroVariant* pmv = ms_cmvFunctionArguments.Pointer(i);
    if (pmv != nullptr) pmv->Evaluate(*pvnt);
    // A null argument still adds an empty variant, which keeps the later arguments in their
    // positions. The list is evaluated once and shared by all calls.
    al.al_cvnt.Add(pvnt);
  }
  if (bHandle) {
    CallOne(vntVariantToHandle(vntObject), strFunction, al.al_cvnt);
  } else {
    const INDEX ct = vntGetMembersCount(vntObject);
    for (INDEX i = 0; i < ct; i++) CallOne(vntGetMetaHandleMember(vntObject, i), strFunction, al.al_cvnt);
  }
  // One latent call is enough to hold the thread, but only after every object of the array has
  // been called.
  return !mac_bLatentStarted;
}

BOOL CObjectActionAsyncStatement::Execute(BOOL bAdvancing) {
  CObjectActionStatement::Execute(bAdvancing);
  // The action's result is dropped and the block taken off, so the thread moves on while a latent
  // call is still running.
  if (mac_pmtCurrentThread != nullptr) mac_pmtCurrentThread->mt_bBlockedByLatent = FALSE;
  return TRUE;
}

// ---- Variables ----

BOOL CVarAssignmentStatement::Execute(BOOL) {
  if (!ms_idVar.IsValid() || ms_poeValue == nullptr) return TRUE;
  CVariant vnt;
  ms_poeValue->Evaluate(vnt);
  // A name known as global goes to the interpreter even when set from inside a function; any other
  // name stays with the thread.
  if (mac_pmiiCurrentInterpreterImp != nullptr && mac_pmiiCurrentInterpreterImp->IsGlobalVar(ms_idVar)) {
    mac_pmiiCurrentInterpreterImp->SetVarValue(ms_idVar, vnt);
  } else if (mac_pmtCurrentThread != nullptr) {
    mac_pmtCurrentThread->SetVarValue(ms_idVar, vnt);
  }
  return TRUE;
}

BOOL CVarTypeHintStatement::Execute(BOOL) {
  if (ms_bGlobal && ms_idVar.IsValid() && mac_pmiiCurrentInterpreterImp != nullptr) {
    // Stores an empty variant, so running the declaration again overwrites the value the global
    // had.
    mac_pmiiCurrentInterpreterImp->SetVarValue(ms_idVar, CVariant());
  }
  return TRUE;
}

// ---- Run ----

BOOL CMacroStatementRunMacro::Execute(BOOL) {
  if (!ms_idFunction.IsValid() || mac_pmiiCurrentInterpreterImp == nullptr) return TRUE;
  CMacroProgram* pmp = mac_pmpCurrentProgram.Get();
  CMacroFunction* pmf = macFindExecutableFunction(pmp, ms_idFunction);
  if (pmf == nullptr || pmf->GetFirstStatement() == nullptr) return TRUE;
  CVariant vntObject;
  macEvaluateObjectExpression(ms_poeObject, vntObject);
  const BOOL bHandle = vntIsMetaHandle(vntObject);
  const BOOL bArray = !bHandle && vntIsMetaHandleArray(vntObject);
  if (!bHandle && !bArray) return TRUE;
  if (bArray && ms_bRunOnEach) {
    const CStaticStackArray<CMetaHandle> amh = vntVariantToMetaHandleArray(vntObject);
    for (INDEX i = 0; i < amh.Count(); i++) {
      // One thread is started per living object, with that object as its "this": three handles
      // with one gone start two threads.
      if (amh[i].mh_pdtType == nullptr || amh[i].GetPointer() == nullptr) continue;
      mac_pmiiCurrentInterpreterImp->StartNewThread(pmp, pmf->GetFirstStatement(), vntHandleToVariant(amh[i]),
                                                    TRUE);
    }
    return FALSE;
  }
  // A single handle, or a whole array when ms_bRunOnEach is off, becomes the "this" of one thread.
  mac_pmiiCurrentInterpreterImp->StartNewThread(pmp, pmf->GetFirstStatement(), vntObject, TRUE);
  return FALSE;
}

BOOL CMacroStatementRunAsyncMacro::Execute(BOOL bAdvancing) {
  CMacroStatementRunMacro::Execute(bAdvancing);
  if (mac_pmtCurrentThread != nullptr) mac_pmtCurrentThread->mt_bBlockedByLatent = FALSE;
  return TRUE;
}

// ---- Wait, Send event, Print ----

void CMacroStatementWait::Enter() {
  if (ms_pbmeExpression != nullptr) ms_pbmeExpression->Activate();
}

void CMacroStatementWait::Leave() {
  if (ms_pbmeExpression != nullptr) ms_pbmeExpression->Deactivate();
}

BOOL CMacroStatementWait::Execute(BOOL bAdvancing) {
  if (mac_pmtCurrentThread == nullptr) return FALSE;
  // On arrival the Wait only blocks; the condition is tested on later calls. Without an expression
  // each call blocks again.
  if (ms_pbmeExpression == nullptr || bAdvancing) {
    mac_pmtCurrentThread->mt_bBlockedByWait = TRUE;
    return FALSE;
  }
  const BOOL bFulfilled = ms_pbmeExpression->IsFulfilled();
  // The condition may have run code that ended this thread's run context; the thread is the same.
  if (mac_pmtCurrentThread != nullptr) mac_pmtCurrentThread->mt_bBlockedByWait = !bFulfilled;
  // Reset only after success; a failed test leaves the condition as it is for the next one.
  if (bFulfilled) ms_pbmeExpression->Reset();
  return bFulfilled;
}

BOOL CMacroStatementNotify::Execute(BOOL) {
  CVariant vntSender;
  macEvaluateObjectExpression(ms_poeEventSender, vntSender);
  if (vntIsMetaHandle(vntSender)) {
    const CMetaHandle mh = vntVariantToHandle(vntSender);
    // A single handle that is no object, or whose object is gone, still sends the event, with a
    // null sender. Members of an array are skipped in that case, and an empty sender sends
    // nothing.
    macSendEvent(IsObjectType(mh.mh_pdtType) ? static_cast<CObject*>(mh.GetPointer()) : nullptr, ms_idEvent);
  } else if (vntIsMetaHandleArray(vntSender)) {
    const INDEX ct = vntGetMembersCount(vntSender);
    for (INDEX i = 0; i < ct; i++) {
      const CMetaHandle mh = vntGetMetaHandleMember(vntSender, i);
      if (IsObjectHandle(mh)) macSendEvent(static_cast<CObject*>(mh.GetPointer()), ms_idEvent);
    }
  }
  return TRUE;
}

BOOL CMacroStatementPrint::Execute(BOOL) {
  if (ms_poeValue == nullptr) return TRUE;
  CVariant vnt;
  ms_poeValue->Evaluate(vnt);
  conInfoF("Macro%1: %2\n", mac_ctPrinted, vnt.ToString());
  // The number is shared by all threads and starts at 0; a Print without a value does not use one
  // up.
  mac_ctPrinted++;
  return TRUE;
}

}  // namespace DrovaneEngine
