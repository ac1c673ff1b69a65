// Running macro threads: the interpreter's passes with their nesting limit, deferred removal and
// self-deletion; one run of a thread with its gate; latent tickets; event delivery; and the
// declarations of the interpreter and its threads.
#include <vector>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/interpreter/MacroEvents.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/statements/Statements.h"
#include "world/entities/NetworkHooks.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

BOOL mac_bLatentStarted = FALSE;

namespace {

// Kept as a handle: the sender may be freed long before the last-sender query comes.
Handle<CObject> _hobLastEventSender;

// 100 nested passes run; the 101st is refused.
constexpr INDEX MAX_NESTED_PASSES = 100;

void ResetInterpreterGlobals() {
  mac_bLatentStarted = FALSE;
  _hobLastEventSender = Handle<CObject>();
}
CResetHook _rhInterpreter(&ResetInterpreterGlobals);

// Makes the thread current as its run does: its interpreter, that interpreter's public object,
// its program and itself.
void MakeCurrent(CMacroThread* pmt) {
  CMacroInterpreterImp* pmii = pmt->mt_pmiiMacroInterpreterImp.Get();
  mac_pmiiCurrentInterpreterImp = pmii;
  mac_pmiCurrentInterpreter = pmii != nullptr ? pmii->mi_pmiMacroInterpreter.Get() : nullptr;
  mac_pmpCurrentProgram = pmt->mt_pmpMacro;
  mac_pmtCurrentThread = pmt;
}

}  // namespace

CObject* macGetLastEventSender() { return _hobLastEventSender.Get(); }

CMacroFunction* macFindExecutableFunction(CMacroProgram* pmp, IDENT idFunction) {
  if (pmp == nullptr || !idFunction.IsValid()) return nullptr;
  for (INDEX i = 0; i < pmp->mp_cmfFunctions.Count(); i++) {
    CMacroFunction* pmf = pmp->mp_cmfFunctions.Pointer(i);
    if (pmf != nullptr && pmf->IsExecutable() && pmf->mf_idName == idFunction) return pmf;
  }
  return nullptr;
}

void macJumpToStatement(CMacroStatement* pms) {
  CMacroThread* pmt = mac_pmtCurrentThread;
  if (pmt == nullptr || pms == nullptr) return;
  CMacroStatement* pmsOld = pmt->mt_hmsCurrentStatement.Get();
  if (pmsOld != nullptr) pmsOld->Leave();
  pms->Enter();
  pmt->mt_hmsCurrentStatement = Handle<CMacroStatement>(pms);
  pmt->mt_iCurrentStatement = pms->mcs_iID;
}

// ---- Latent tickets ----

void CMacroLatentID::BeginLatent() {
  if (netIsRemote()) return;
  EndLatent();
  CMacroThread* pmt = mac_pmtCurrentThread;
  // Without a running thread there is nobody to block.
  if (pmt == nullptr) {
    Invalidate();
    return;
  }
  mlid_hThread = Handle<CMacroThread>(pmt);
  pmt->mt_ctLatentBlock++;
  mlid_ctLatentBlock = pmt->mt_ctLatentBlock;
  pmt->mt_bBlockedByLatent = TRUE;
  mac_bLatentStarted = TRUE;
}

void CMacroLatentID::EndLatent() {
  if (netIsRemote()) return;
  CMacroThread* pmt = mlid_hThread.Get();
  if (pmt == nullptr || mlid_ctLatentBlock < 0 || !pmt->mt_bBlockedByLatent ||
      mlid_ctLatentBlock != pmt->mt_ctLatentBlock) {
    return;
  }
  CMacroStatement* pms = pmt->mt_hmsCurrentStatement.Get();
  if (pms == nullptr) return;
  if (mac_pmtCurrentThread == pmt) {
    // The blocked thread itself is executing the statement that began the block: the work was
    // done within the call, so the statement is not blocked after all and goes on.
    pmt->mt_bBlockedByLatent = FALSE;
    mac_bLatentStarted = FALSE;
    Invalidate();
    return;
  }
  CMacroInterpreterHold ih(pmt->mt_pmiiMacroInterpreterImp.Get());
  CMacroRunContextGuard rcg;
  MakeCurrent(pmt);
  pmt->mt_bBlockedByLatent = FALSE;
  Invalidate();
  if (pms->GoToNext()) {
    pmt->Run();
  } else {
    if (pmt->mt_mlidCaller.IsValid()) pmt->mt_mlidCaller.EndLatent();
    pmt->mt_bDeleted = TRUE;
  }
}

// ---- Events ----

void macSendEvent(CObject* pobSender, IDENT idEvent) {
  if (netIsRemote()) return;
  CMacroRunContextGuard rcg;
  mac_idCurrentEvent = idEvent;
  mac_pobCurrentEventSender = pobSender;
  _hobLastEventSender = Handle<CObject>(pobSender);
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || pwo->wo_pmdMacro == nullptr) {
    corLogGuardBreach();
    return;
  }
  CStaticStackArray<CThreadEvent>& ate = pwo->wo_pmdMacro->md_ateEvents;
  CStaticStackArray<Handle<CMacroThread>> ahThreads;
  ahThreads.SetAllocationStep(1024);  // thousands may wait for one event
  static ULONG _ulLastSend = 0;
  const ULONG ulSend = ++_ulLastSend;
  // Registrations whose thread has gone can never be removed by their condition: they are
  // dropped here (keeping the order of the rest), so the list does not grow without end.
  INDEX iKept = 0;
  for (INDEX i = 0; i < ate.Count(); i++) {
    CMacroThread* pmt = ate[i].te_hThread.Get();
    if (pmt == nullptr) continue;
    if (iKept != i) ate[iKept] = ate[i];
    const CThreadEvent& te = ate[iKept];
    iKept++;
    if (pobSender == nullptr || te.te_hobObject.Get() != pobSender || te.te_idEvent != idEvent) continue;
    // A thread that waits for the event more than once runs once: each send marks the threads
    // it lists with a number of its own.
    if (pmt->mt_ulSendMark == ulSend) continue;
    pmt->mt_ulSendMark = ulSend;
    ahThreads.Push() = te.te_hThread;
  }
  while (ate.Count() > iKept) ate.Pop();
  for (INDEX i = 0; i < ahThreads.Count(); i++) {
    CMacroThread* pmt = ahThreads[i].Get();
    if (pmt != nullptr) pmt->Run();
  }
}

// ---- One run of a thread ----

void CMacroThread::Run() {
  if (netIsRemote() || mt_bDeleted || !mt_bAllowExecution) return;
  CMacroInterpreterImp* pmii = mt_pmiiMacroInterpreterImp.Get();
  CMacroInterpreterHold ih(pmii);
  CMacroRunContextGuard rcg;
  MakeCurrent(this);
  CMacroStatement* pms = mt_hmsCurrentStatement.Get();
  if (pms == nullptr) {
    // Its statement is gone (the program was compiled again): the thread can never go on, so it
    // ends as a deleted thread ends and its caller resumes.
    if (pmii != nullptr) {
      pmii->DeleteThread(this);
    } else {
      mt_bDeleted = TRUE;
    }
    return;
  }
  if (!mt_bExecutedAtLeastOnce) {
    pms->Enter();
    mt_bExecutedAtLeastOnce = TRUE;
  }
  pms->CheckOnHandlers();
  if (mac_idCurrentEvent.IsValid() ? !mt_bBlockedByWait : mt_bBlockedByLatent) return;
  pms = mt_hmsCurrentStatement.Get();
  if (pms == nullptr || !pms->Execute(FALSE)) return;
  for (;;) {
    if (mt_bDeleted || !mt_bAllowExecution) return;
    pms = mt_hmsCurrentStatement.Get();
    if (pms == nullptr) return;
    if (!pms->GoToNext()) {
      if (mac_pmiiCurrentInterpreterImp != nullptr) {
        mac_pmiiCurrentInterpreterImp->DeleteThread(this);
      } else {
        mt_bDeleted = TRUE;
      }
      return;
    }
    pms = mt_hmsCurrentStatement.Get();
    if (pms == nullptr || !pms->Execute(TRUE)) return;
  }
}

void CMacroThread::mdPostRead() {
  CMacroProgram* pmp = mt_pmpMacro.Get();  // takes a ready replacement
  mt_pmpMacro = pmp;
  mt_hmsCurrentStatement = Handle<CMacroStatement>();
  mt_hmsThreadStartStatement = Handle<CMacroStatement>();
  if (pmp == nullptr || mt_iCurrentStatement < 0) return;
  CMacroStatementFinder msf(mt_iCurrentStatement);
  for (INDEX i = 0; i < pmp->mp_cmfFunctions.Count(); i++) {
    CMacroFunction* pmf = pmp->mp_cmfFunctions.Pointer(i);
    if (pmf == nullptr || pmf->mf_pmsbStatementBlock == nullptr) continue;
    pmf->mf_pmsbStatementBlock->DispatchVisitor(&msf);
    if (msf.msf_pmsResult != nullptr) break;
  }
  mt_hmsCurrentStatement = Handle<CMacroStatement>(msf.msf_pmsResult);
}

// ---- The interpreter's implementation ----

void CMacroInterpreterImp::StartProgramFunction(CMacroProgram* pmp, IDENT idFunction, const CVariant& vntThis,
                                                BOOL bLatent) {
  CMacroFunction* pmf = macFindExecutableFunction(pmp, idFunction);
  if (pmf == nullptr || pmf->GetFirstStatement() == nullptr) return;
  StartNewThread(pmp, pmf->GetFirstStatement(), vntThis, bLatent);
}

CMacroThread* CMacroInterpreterImp::StartNewThread(CMacroProgram* pmp, CMacroStatement* pms,
                                                   const CVariant& vntThis, BOOL bLatent) {
  if (netIsRemote() || pms == nullptr) return nullptr;
  if (mi_cThreads.Count() >= MAC_MAX_THREADS) {
    if (!mi_bLimitWarned) {
      mi_bLimitWarned = TRUE;
      conWarningF("Macro interpreter holds %1 threads; no more are started.\n", MAC_MAX_THREADS);
    }
    return nullptr;
  }
  CMacroThread* pmt = macNewRecord<CMacroThread>();
  if (pmt == nullptr) return nullptr;
  pmt->mt_hmsCurrentStatement = Handle<CMacroStatement>(pms);
  pmt->mt_hmsThreadStartStatement = Handle<CMacroStatement>(pms);
  pmt->mt_iCurrentStatement = pms->mcs_iID;
  // Only a running thread can be the caller that waits.
  if (bLatent && mac_pmtCurrentThread != nullptr) pmt->mt_mlidCaller.BeginLatent();
  pmt->mt_vntThis = vntThis;
  pmt->mt_pmiiMacroInterpreterImp = Handle<CMacroInterpreterImp>(this);
  pmt->mt_pmpMacro = pmp;
  mi_cThreads.Add(pmt);
  return pmt;
}

void CMacroInterpreterImp::DeleteThread(CMacroThread* pmt) {
  if (pmt == nullptr) return;
  CMacroInterpreterHold ih(this);
  if (pmt->mt_mlidCaller.IsValid()) pmt->mt_mlidCaller.EndLatent();
  pmt->mt_bDeleted = TRUE;
}

void CMacroInterpreterImp::DeleteAllThreads() {
  CMacroInterpreterHold ih(this);
  for (INDEX i = 0; i < mi_cThreads.Count(); i++) DeleteThread(mi_cThreads.Pointer(i));
}

void CMacroInterpreterImp::RemoveDeletedThreads() {
  // From the last thread down, each deleted one is replaced by the last thread; done on a copy
  // of the list, so that many ended threads cost one walk.
  INDEX ct = mi_cThreads.Count();
  BOOL bAny = FALSE;
  for (INDEX i = 0; i < ct && !bAny; i++)
    bAny = mi_cThreads.Pointer(i) == nullptr || mi_cThreads.Pointer(i)->mt_bDeleted;
  if (!bAny) return;
  std::vector<CMacroThread*> apmt(static_cast<size_t>(ct));
  for (INDEX i = 0; i < ct; i++) apmt[size_t(i)] = mi_cThreads.Pointer(i);
  std::vector<CMacroThread*> apmtDeleted;
  for (INDEX i = ct - 1; i >= 0; i--) {
    CMacroThread* pmt = apmt[size_t(i)];
    if (pmt != nullptr && !pmt->mt_bDeleted) continue;
    apmt[size_t(i)] = apmt[size_t(ct - 1)];
    apmt.pop_back();
    ct--;
    if (pmt != nullptr) apmtDeleted.push_back(pmt);
  }
  mi_cThreads.PopAll();
  for (CMacroThread* pmt : apmt) mi_cThreads.Add(pmt);
  for (CMacroThread* pmt : apmtDeleted) macDeleteRecord(pmt);
}

BOOL CMacroInterpreterImp::Execute() {
  if (netIsRemote()) return FALSE;
  mi_ctRecursionPass++;
  if (mi_ctRecursionPass > MAX_NESTED_PASSES) {
    conWarningF("Inifinite recursion occured in macro program interpreter.");
    mi_ctRecursionPass--;
    return FALSE;
  }
  for (INDEX i = 0; i < mi_cThreads.Count(); i++) {
    CMacroThread* pmt = mi_cThreads.Pointer(i);
    if (pmt != nullptr) pmt->Run();
  }
  mi_ctRecursionPass--;
  if (mi_ctRecursionPass == 0 && mi_ctHolds == 0) RemoveDeletedThreads();
  const BOOL bThreadsRemain = mi_cThreads.Count() > 0;
  CheckDeleting();  // may delete this
  return bThreadsRemain;
}

BOOL CMacroInterpreterImp::OnStep() {
  mac_idCurrentEvent = IDENT();
  mac_pobCurrentEventSender = nullptr;
  return Execute();
}

BOOL CMacroInterpreterImp::ProcessEvent(CObject* pobSender, IDENT idEvent) {
  mac_idCurrentEvent = idEvent;
  mac_pobCurrentEventSender = pobSender;
  return Execute();
}

void CMacroInterpreterImp::MarkForDeleting() {
  mi_bDeleteSelf = TRUE;
  CheckDeleting();
}

void CMacroInterpreterImp::CheckDeleting() {
  if (mi_bDeleteSelf && mi_ctRecursionPass == 0 && mi_ctHolds == 0) macDeleteRecord(this);
}

void CMacroInterpreterImp::Release() {
  mi_ctHolds--;
  CheckDeleting();  // may delete this
}

void CMacroInterpreterImp::mdPostRead() {
  mi_ctRecursionPass = 0;
  mi_ctHolds = 0;
  mi_bDeleteSelf = FALSE;
  // A thread belongs to the interpreter that holds it, whatever a damaged file says: without
  // it the thread could neither start handlers and functions nor end.
  for (INDEX i = 0; i < mi_cThreads.Count(); i++) {
    CMacroThread* pmt = mi_cThreads.Pointer(i);
    if (pmt != nullptr) pmt->mt_pmiiMacroInterpreterImp = Handle<CMacroInterpreterImp>(this);
  }
}

// ---- The public interpreter ----

CMacroInterpreter::CMacroInterpreter() {
  mi_pmii = macNewRecord<CMacroInterpreterImp>();
  mi_pmii->mi_pmiMacroInterpreter = Handle<CMacroInterpreter>(this);
}

CMacroInterpreter::~CMacroInterpreter() {
  CMacroInterpreterImp* pmii = mi_pmii;
  mi_pmii = nullptr;
  hvDismissPointer(this);
  if (pmii != nullptr) pmii->MarkForDeleting();
}

void CMacroInterpreter::EnableExecution() {
  if (netIsRemote() || mi_pmii == nullptr) return;
  for (INDEX i = 0; i < mi_pmii->mi_cThreads.Count(); i++)
    mi_pmii->mi_cThreads.Pointer(i)->mt_bAllowExecution = TRUE;
}

void CMacroInterpreter::DisableExecution() {
  if (mi_pmii == nullptr) return;
  for (INDEX i = 0; i < mi_pmii->mi_cThreads.Count(); i++)
    mi_pmii->mi_cThreads.Pointer(i)->mt_bAllowExecution = FALSE;
}

CVariant CMacroInterpreter::GetVarValue(IDENT idName) {
  return mi_pmii != nullptr ? mi_pmii->GetVarValue(idName) : CVariant();
}

void CMacroInterpreter::SetVarValue(IDENT idName, const CVariant& vntValue) {
  if (mi_pmii != nullptr) mi_pmii->SetVarValue(idName, vntValue);
}

void CMacroInterpreter::ClearVars() {
  if (mi_pmii != nullptr) mi_pmii->ClearVars();
}

void CMacroInterpreter::StartProgramFunction(CMacroProgram* pmp, IDENT idFunction, const CVariant& vntThis,
                                             BOOL bLatent) {
  if (mi_pmii != nullptr) mi_pmii->StartProgramFunction(pmp, idFunction, vntThis, bLatent);
}

BOOL CMacroInterpreter::OnStep() {
  if (mi_pmii == nullptr) return FALSE;
  CMacroInterpreter* pmiSaved = mac_pmiCurrentInterpreter;
  mac_pmiCurrentInterpreter = this;
  const BOOL b = mi_pmii->OnStep();
  mac_pmiCurrentInterpreter = pmiSaved;
  return b;
}

BOOL CMacroInterpreter::ProcessEvent(CObject* pobSender, IDENT idEvent) {
  if (mi_pmii == nullptr) return FALSE;
  CMacroInterpreter* pmiSaved = mac_pmiCurrentInterpreter;
  mac_pmiCurrentInterpreter = this;
  const BOOL b = mi_pmii->ProcessEvent(pobSender, idEvent);
  mac_pmiCurrentInterpreter = pmiSaved;
  return b;
}

void CMacroInterpreter::mdPostRead() {
  if (mi_pmii != nullptr) mi_pmii->mi_pmiMacroInterpreter = Handle<CMacroInterpreter>(this);
}

// ---- Declarations ----

void mdDeclareMacroInterpreterImp() {
  if (CMacroThread::md_pdtDataType != nullptr && CMacroThread::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CMacroLatentID, "CMacroLatentID", 1, "", 0);
  MD_MEMBER(mlid_hThread, "Handle<CMacroThread>", "", "1", 0);
  MD_MEMBER(mlid_ctLatentBlock, "INDEX", "", "2", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroThread, "CMacroThread", 1, "", 0);
  MD_MEMBER(mt_ceiExpressions, "CDynamicContainer<CMacroExpressionInstance>", "", "1", 0x2000);
  // The statement instances (a Foreach's walk) are saved too, so a loaded loop goes on.
  MD_MEMBER(mt_csiStatements, "CDynamicContainer<CMacroStatementInstance>", "", "6", 0x2000);
  MD_MEMBER(mt_cVariables, "CDynamicContainer<CMacroVariableInstance>", "", "2", 0x2000);
  MD_MEMBER(mt_pmpMacro, "Ptr<CMacroProgram>", "", "3", 0);
  MD_MEMBER(mt_iCurrentStatement, "INDEX", "", "4", 0);
  MD_MEMBER(mt_hmsCurrentStatement, "Handle<CMacroStatement>", "", "5", 0x1000);
  MD_MEMBER(mt_bDeleted, "BOOL", "", "7", 0);
  MD_MEMBER(mt_bBlockedByLatent, "BOOL", "", "8", 0);
  MD_MEMBER(mt_ctLatentBlock, "INDEX", "", "9", 0);
  MD_MEMBER(mt_pmiiMacroInterpreterImp, "Handle<CMacroInterpreterImp>", "", "10", 0);
  MD_MEMBER(mt_bBlockedByWait, "BOOL", "", "11", 0);
  MD_MEMBER(mt_hmsThreadStartStatement, "Handle<CMacroStatement>", "", "12", 0x1000);
  MD_MEMBER(mt_vntThis, "CVariant", "", "13", 0);
  // The caller's ticket is saved, so that a loaded Run resumes its caller.
  MD_MEMBER(mt_mlidCaller, "CMacroLatentID", "", "14", 0);
  MD_MEMBER(mt_bAllowExecution, "BOOL", "", "15", 0);
  MD_MEMBER(mt_bExecutedAtLeastOnce, "BOOL", "", "16", 0);
  MD_HOOK(MD_POSTREAD, &CMacroThread::mdPostRead);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroInterpreterImp, "CMacroInterpreterImp", 1, "", 0);
  MD_MEMBER(mi_cVariables, "CDynamicContainer<CMacroVariableInstance>", "", "1", 0x2000);
  MD_MEMBER(mi_cThreads, "CDynamicContainer<CMacroThread>", "", "2", 0x2000);
  MD_MEMBER(mi_ctIDCounter, "INDEX", "", "3", 0);
  MD_MEMBER(mi_ctRecursionPass, "INDEX", "", "4", 0);
  MD_MEMBER(mi_bDeleteSelf, "BOOL", "", "5", 0);
  MD_MEMBER(mi_pmiMacroInterpreter, "Handle<CMacroInterpreter>", "", "7", 0);
  MD_HOOK(MD_POSTREAD, &CMacroInterpreterImp::mdPostRead);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
