// The entity state manager: the think queue with its handle index, state changes, sleeps,
// yields, latent functions, the tick, the debugging commands and the declarations.
#include "world/machine/StateManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "world/WorldDeclarationUnits.h"
#include "world/entities/Entity.h"
#include "world/machine/GenericCall.h"
#include "startup/NativeCall.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

BOOL dbg_bLogTransitionStack = FALSE;
BOOL dbg_bCallDebugFuncs = FALSE;

namespace {

CStateManager* _pstmCurrent = nullptr;  // not owned

const char* NameOf(const CDataType* pdt) { return pdt != nullptr ? pdt->GetNameText() : ""; }

CDataType_Struct* AsStruct(CDataType* pdt) {
  pdt = mdFollowTypedefs(pdt);
  return pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

// The state instance and type of state iState of the class; null when it has none.
CDataInstance* StateInstance(CDataType_Struct* pdts, INDEX iState) {
  if (pdts == nullptr || iState < 0 || iState >= pdts->dts_cdiVirtualStates.Count()) return nullptr;
  CDataInstance* pdi = pdts->dts_cdiVirtualStates[iState];
  return pdi != nullptr && pdi->GetType() != nullptr && pdi->GetType()->GetKind() == DTT_SCRIPTSTATE
             ? pdi
             : nullptr;
}
CDataType_ScriptState* StateType(CDataType_Struct* pdts, INDEX iState) {
  CDataInstance* pdi = StateInstance(pdts, iState);
  return pdi != nullptr ? static_cast<CDataType_ScriptState*>(pdi->GetType()) : nullptr;
}
CDataType_ScriptLatent* LatentType(CDataType_Struct* pdts, INDEX iLatent) {
  if (pdts == nullptr || iLatent < 0 || iLatent >= pdts->dts_cdiVirtualLatents.Count()) return nullptr;
  CDataInstance* pdi = pdts->dts_cdiVirtualLatents[iLatent];
  CDataType* pdt = pdi != nullptr ? pdi->GetType() : nullptr;
  return pdt != nullptr && pdt->GetKind() == DTT_SCRIPTLATENT ? static_cast<CDataType_ScriptLatent*>(pdt)
                                                              : nullptr;
}

// The object's ena_iCurrentState, found through its class.
SLONG* CurrentStateSlot(void* pObject, CDataType* pdtClass) {
  const SLONG slOffset = stmGetDataTypeOffset(pdtClass);
  if (pObject == nullptr || slOffset < 0) return nullptr;
  return reinterpret_cast<SLONG*>(static_cast<UBYTE*>(pObject) + slOffset + VM_CURRENT_STATE_OFFSET);
}
SLONG ReadState(void* pObject, CDataType* pdtClass) {
  SLONG* psl = CurrentStateSlot(pObject, pdtClass);
  SLONG sl = -1;
  if (psl != nullptr) memcpy(&sl, psl, sizeof(sl));
  return sl;
}
void WriteState(void* pObject, CDataType* pdtClass, SLONG sl) {
  SLONG* psl = CurrentStateSlot(pObject, pdtClass);
  if (psl != nullptr) memcpy(psl, &sl, sizeof(sl));
}

void* Resolve_t(const CMetaHandle& mh) {
  void* p = mh.GetPointer();
  if (p == nullptr) ThrowF_t("Access to invalid handle detected.");
  return p;
}

// Calls a function of the object by name without arguments; a missing one is an error.
void CallByName_t(const CMetaHandle& mh, const char* strName) {
  vmGenericCallDroppingResult_t(CMetaPointer(mh.mh_pdtType, mh.GetPointer()), strName);
}

Time SecondsToTime(FLOAT f) { return Time::FromSeconds(f); }

// The runs one object's state code may make in one tick (each state change or zero-length wait
// is a run); a state that needs more is taken to re-enter itself for ever.
constexpr INDEX STM_MAX_RUNS_PER_TICK = 1000;

// A due time: the current time plus a delay, held at the ends of Time's range (a sleep of 1e30
// seconds is due never, not at a time that wrapped into the past).
Time DueAfter(const Time& tmNow, const Time& tmDelay) {
  SQUAD sq = 0;
  if (__builtin_add_overflow(tmNow.value, tmDelay.value, &sq)) {
    sq = tmDelay.value > 0 ? SQUAD(0x7FFFFFFFFFFFFFFFLL) : -SQUAD(0x7FFFFFFFFFFFFFFFLL);
  }
  return Time{sq};
}

// RunTick_t calls that are running (they nest when a tick's script runs another manager's).
INDEX _ctRunningTicks = 0;

// The machine's hooks, acting on the current state manager.
CStateManager& Current_t() {
  if (_pstmCurrent == nullptr) vmScriptError_t("there is no current state manager");
  return *_pstmCurrent;
}
CDataType_Struct* ClassOf(CDataType* pdt) { return AsStruct(pdt); }
void HookEnterLatent_t(const CMetaHandle& mh, CDataType* pdt, INDEX i) {
  Current_t().EnterLatent_t(mh, ClassOf(pdt), i);
}
void HookAbortLatent_t(const CMetaHandle& mh, CDataType* pdt) { Current_t().AbortLatent_t(mh, ClassOf(pdt)); }
void HookSetCurrentState_t(const CMetaHandle& mh, CDataType* pdt, INDEX i) {
  Current_t().SetCurrentState_t(mh, ClassOf(pdt), i);
}
void HookGotoState_t(const CMetaHandle& mh, CDataType* pdt, INDEX i) {
  Current_t().GotoState_t(mh, ClassOf(pdt), i);
}
void HookCheckState_t(const CMetaHandle& mh, CDataType* pdt) { Current_t().CheckState_t(mh, ClassOf(pdt)); }
void HookSleep_t(const CMetaHandle& mh, CDataType* pdt, FLOAT f, INDEX i) {
  Current_t().Sleep_t(mh, ClassOf(pdt), f, i);
}
void HookYield_t(const CMetaHandle& mh, CDataType* pdt, INDEX i) { Current_t().Yield_t(mh, ClassOf(pdt), i); }

void InstallHooks() {
  vm_vmsServices.vms_pfnEnterLatent_t = &HookEnterLatent_t;
  vm_vmsServices.vms_pfnAbortLatent_t = &HookAbortLatent_t;
  vm_vmsServices.vms_pfnSetCurrentState_t = &HookSetCurrentState_t;
  vm_vmsServices.vms_pfnGotoState_t = &HookGotoState_t;
  vm_vmsServices.vms_pfnCheckState_t = &HookCheckState_t;
  vm_vmsServices.vms_pfnSleep_t = &HookSleep_t;
  vm_vmsServices.vms_pfnYield_t = &HookYield_t;
  vm_vmsServices.vms_pfnGetStateOverride = &vmGetStateOverride;
}

CResetHook _rhStateManager([] {
  _pstmCurrent = nullptr;
  dbg_bLogTransitionStack = FALSE;
  dbg_bCallDebugFuncs = FALSE;
});

}  // namespace

SLONG stmGetDataTypeOffset(CDataType* pdtClass) {
  // The class keeps the answer: the lookup runs at every read and write of an object's state.
  static const char* const strMember = "ena_ulDataType";
  CDataType_Struct* pdts = AsStruct(pdtClass);
  return pdts != nullptr ? pdts->FindChainMemberOffset(strMember) : -1;
}

CStateManager* stmGetStateManager() { return _pstmCurrent; }
void stmSetStateManager(CStateManager* pstm) {
  _pstmCurrent = pstm;
  if (pstm != nullptr) InstallHooks();
}

// ---- Records ----

CEntryList::CEntryList() {
  enl_asmeEntries.SetAllocationStep(16);
  enl_aiFreeSlots.SetAllocationStep(16);
}

CStateManager::CStateManager() {
  stm_asdeDebugEntries.SetAllocationStep(16);
  stm_adesDesiredStates.SetAllocationStep(16);
}

CStateManager::CStateManager(const CStateManager& stm) { *this = stm; }

CStateManager& CStateManager::operator=(const CStateManager& stm) {
  if (this == &stm) return *this;
  stm_tmCurrentTime = stm.stm_tmCurrentTime;
  stm_smeCurrentEntry = stm.stm_smeCurrentEntry;
  stm_bCurrentEntityStateChanged = stm.stm_bCurrentEntityStateChanged;
  stm_enlEntries = stm.stm_enlEntries;
  stm_asdeDebugEntries = stm.stm_asdeDebugEntries;
  stm_adesDesiredStates = stm.stm_adesDesiredStates;
  stm_bIndexStale = TRUE;
  return *this;
}

// ---- The queue ----

void CHandleSlotIndex::Clear() {
  if (hsi_ctUsed == 0) return;
  for (CCell& c : hsi_acCells) c = CCell();
  hsi_ctUsed = 0;
}

size_t CHandleSlotIndex::Probe(HANDLE h) const {
  const size_t ctMask = hsi_acCells.size() - 1;
  size_t i = Home(h);
  while (hsi_acCells[i].c_iSlot >= 0 && hsi_acCells[i].c_h != h) i = (i + 1) & ctMask;
  return i;
}

INDEX CHandleSlotIndex::Find(HANDLE h) const {
  if (hsi_ctUsed == 0) return -1;
  return hsi_acCells[Probe(h)].c_iSlot;
}

void CHandleSlotIndex::Grow() {
  std::vector<CCell> acOld;
  acOld.swap(hsi_acCells);
  hsi_acCells.assign(acOld.empty() ? 64 : acOld.size() * 2, CCell());
  for (const CCell& c : acOld) {
    if (c.c_iSlot >= 0) hsi_acCells[Probe(c.c_h)] = c;
  }
}

BOOL CHandleSlotIndex::Emplace(HANDLE h, INDEX iSlot) {
  if (size_t(hsi_ctUsed + 1) * 2 > hsi_acCells.size()) Grow();
  CCell& c = hsi_acCells[Probe(h)];
  if (c.c_iSlot >= 0) return FALSE;
  c.c_h = h;
  c.c_iSlot = iSlot;
  hsi_ctUsed++;
  return TRUE;
}

void CHandleSlotIndex::Set(HANDLE h, INDEX iSlot) {
  if (!Emplace(h, iSlot)) hsi_acCells[Probe(h)].c_iSlot = iSlot;
}

void CHandleSlotIndex::EraseIf(HANDLE h, INDEX iSlot) {
  if (hsi_ctUsed == 0) return;
  const size_t ctMask = hsi_acCells.size() - 1;
  size_t i = Probe(h);
  if (hsi_acCells[i].c_iSlot < 0 || hsi_acCells[i].c_iSlot != iSlot) return;
  hsi_acCells[i] = CCell();
  hsi_ctUsed--;
  // The cells after it in its run move back into the gap where their probe passes it, so that
  // every kept handle stays reachable from its home cell without tombstones.
  for (size_t j = (i + 1) & ctMask; hsi_acCells[j].c_iSlot >= 0; j = (j + 1) & ctMask) {
    const size_t k = Home(hsi_acCells[j].c_h);
    // The cell at j may move to i when its home k does not lie cyclically in (i, j].
    const BOOL bMove = i <= j ? (k <= i || k > j) : (k <= i && k > j);
    if (bMove) {
      hsi_acCells[i] = hsi_acCells[j];
      hsi_acCells[j] = CCell();
      i = j;
    }
  }
}

void CStateManager::RebuildIndex() {
  stm_hsiSlots.Clear();
  stm_ctQueued = 0;
  stm_bIndexStale = FALSE;
  CEntryList& enl = stm_enlEntries;
  CStaticStackArray<CSMEntry>& asme = enl.enl_asmeEntries;
  // A queue read from a file is checked before it is used: every link in range and matching
  // its neighbour, no loop, one entry per object, free slots in range. A damaged queue is
  // dropped whole rather than followed.
  BOOL bSound = enl.enl_iHead >= -1 && enl.enl_iHead < asme.Count() && enl.enl_iTail >= -1 &&
                enl.enl_iTail < asme.Count() && (enl.enl_iHead < 0) == (enl.enl_iTail < 0);
  INDEX iSlot = bSound ? enl.enl_iHead : -1;
  INDEX iPrev = -1;
  for (INDEX ct = 0; bSound && iSlot >= 0; ct++) {
    if (iSlot >= asme.Count() || ct >= asme.Count() || asme[iSlot].sme_iPrevEntry != iPrev ||
        !stm_hsiSlots.Emplace(asme[iSlot].sme_mhObject.mh_hHandle, iSlot)) {
      bSound = FALSE;
      break;
    }
    stm_ctQueued++;
    iPrev = iSlot;
    iSlot = asme[iSlot].sme_iNextEntry;
    if (iSlot < -1) bSound = FALSE;
  }
  if (bSound && iPrev != enl.enl_iTail) bSound = FALSE;
  for (INDEX i = 0; bSound && i < enl.enl_aiFreeSlots.Count(); i++) {
    if (enl.enl_aiFreeSlots[i] < 0 || enl.enl_aiFreeSlots[i] >= asme.Count()) bSound = FALSE;
  }
  if (!bSound) {
    conErrorF("The think queue is damaged; its entries are dropped.\n");
    asme.PopAll();
    enl.enl_aiFreeSlots.PopAll();
    enl.enl_iHead = -1;
    enl.enl_iTail = -1;
    stm_hsiSlots.Clear();
    stm_ctQueued = 0;
  }
}

INDEX CStateManager::FindEntry(const CMetaHandle& mh) {
  if (stm_bIndexStale) RebuildIndex();
  const INDEX iSlot = stm_hsiSlots.Find(mh.mh_hHandle);
  if (iSlot < 0) return -1;
  return stm_enlEntries.enl_asmeEntries[iSlot].sme_mhObject == mh ? iSlot : -1;
}

INDEX CStateManager::Insert(const CSMEntry& sme) {
  if (stm_bIndexStale) RebuildIndex();
  CEntryList& enl = stm_enlEntries;
  if (enl.enl_iHead < 0) {
    // Every slot is free: the free-slot stack is renumbered 0, 1, 2, ...
    enl.enl_aiFreeSlots.PopAll();
    for (INDEX i = 0; i < enl.enl_asmeEntries.Count(); i++) enl.enl_aiFreeSlots.Push() = i;
  }
  INDEX iSlot;
  if (enl.enl_aiFreeSlots.Count() > 0) {
    iSlot = enl.enl_aiFreeSlots[enl.enl_aiFreeSlots.Count() - 1];
    enl.enl_aiFreeSlots.Pop();
  } else {
    iSlot = enl.enl_asmeEntries.Count();
    enl.enl_asmeEntries.Push();
  }
  CStaticStackArray<CSMEntry>& asme = enl.enl_asmeEntries;
  asme[iSlot] = sme;
  // Linked after the last entry not due later: searched from the tail, where new entries of
  // a running game go (they are due after what is queued), so queuing costs O(1) there.
  INDEX iAfter = enl.enl_iTail;
  while (iAfter >= 0 && asme[iAfter].sme_tmNextThink > sme.sme_tmNextThink)
    iAfter = asme[iAfter].sme_iPrevEntry;
  asme[iSlot].sme_iPrevEntry = iAfter;
  if (iAfter < 0) {
    asme[iSlot].sme_iNextEntry = enl.enl_iHead;
    if (enl.enl_iHead >= 0) asme[enl.enl_iHead].sme_iPrevEntry = iSlot;
    enl.enl_iHead = iSlot;
  } else {
    asme[iSlot].sme_iNextEntry = asme[iAfter].sme_iNextEntry;
    if (asme[iAfter].sme_iNextEntry >= 0) asme[asme[iAfter].sme_iNextEntry].sme_iPrevEntry = iSlot;
    asme[iAfter].sme_iNextEntry = iSlot;
  }
  if (asme[iSlot].sme_iNextEntry < 0) enl.enl_iTail = iSlot;
  stm_hsiSlots.Set(sme.sme_mhObject.mh_hHandle, iSlot);
  stm_ctQueued++;
  return iSlot;
}

void CStateManager::RemoveSlot(INDEX iSlot) {
  if (stm_bIndexStale) RebuildIndex();
  CEntryList& enl = stm_enlEntries;
  CStaticStackArray<CSMEntry>& asme = enl.enl_asmeEntries;
  enl.enl_aiFreeSlots.Push() = iSlot;
  CSMEntry& sme = asme[iSlot];
  if (sme.sme_iPrevEntry >= 0) {
    asme[sme.sme_iPrevEntry].sme_iNextEntry = sme.sme_iNextEntry;
  } else {
    enl.enl_iHead = sme.sme_iNextEntry;
  }
  if (sme.sme_iNextEntry >= 0) {
    asme[sme.sme_iNextEntry].sme_iPrevEntry = sme.sme_iPrevEntry;
  } else {
    enl.enl_iTail = sme.sme_iPrevEntry;
  }
  stm_hsiSlots.EraseIf(sme.sme_mhObject.mh_hHandle, iSlot);
  stm_ctQueued--;
  sme = CSMEntry();
}

void CStateManager::RemoveObjectEntry(const CMetaHandle& mh) {
  const INDEX iSlot = FindEntry(mh);
  if (iSlot >= 0) RemoveSlot(iSlot);
}

BOOL CStateManager::IsCurrent(const CMetaHandle& mh) const {
  return mh.mh_hHandle != 0 && stm_smeCurrentEntry.sme_mhObject.mh_hHandle == mh.mh_hHandle;
}

// ---- Scheduling ----

void CStateManager::OnSimStart() {
  if (stm_bIndexStale) RebuildIndex();
  for (INDEX i = stm_enlEntries.enl_iHead; i >= 0; i = stm_enlEntries.enl_asmeEntries[i].sme_iNextEntry) {
    stm_enlEntries.enl_asmeEntries[i].sme_tmNextThink = stm_tmCurrentTime;
  }
}

void CStateManager::Reset() {
  if (stm_bIndexStale) RebuildIndex();
  CStaticStackArray<CSMEntry>& asme = stm_enlEntries.enl_asmeEntries;
  for (INDEX i = stm_enlEntries.enl_iHead; i >= 0; i = asme[i].sme_iNextEntry) {
    const CMetaHandle& mh = asme[i].sme_mhObject;
    void* p = mh.GetPointer();
    if (p != nullptr && mh.mh_pdtType != nullptr && (mh.mh_pdtType->GetFlags() & DTF_SCRIPTDEFINED) != 0) {
      WriteState(p, mh.mh_pdtType, -1);
    }
  }
  asme.PopAll();
  stm_enlEntries.enl_aiFreeSlots.PopAll();
  stm_enlEntries.enl_iHead = -1;
  stm_enlEntries.enl_iTail = -1;
  stm_hsiSlots.Clear();
  stm_ctQueued = 0;
  stm_bIndexStale = FALSE;
}

void CStateManager::RemoveEntity(const CMetaHandle& mh) {
  RemoveObjectEntry(mh);
  for (INDEX i = 0; i < stm_asdeDebugEntries.Count(); i++) {
    if (stm_asdeDebugEntries[i].sde_mhObject == mh) {
      stm_asdeDebugEntries[i] = stm_asdeDebugEntries[stm_asdeDebugEntries.Count() - 1];
      stm_asdeDebugEntries.Pop();
      break;
    }
  }
  for (INDEX i = 0; i < stm_adesDesiredStates.Count(); i++) {
    if (stm_adesDesiredStates[i].des_mhObject == mh) {
      stm_adesDesiredStates[i] = stm_adesDesiredStates[stm_adesDesiredStates.Count() - 1];
      stm_adesDesiredStates.Pop();
      break;
    }
  }
  if (IsCurrent(mh)) {
    vm_bYield = TRUE;
    vm_bHalt = TRUE;
  }
}

void CStateManager::SetNextThink(const CMetaHandle& mh, FLOAT fDelay, IDENT idThinker) {
  RemoveObjectEntry(mh);
  CSMEntry sme;
  sme.sme_mhObject = mh;
  if (std::isnan(fDelay)) {
    conErrorF("The think delay of %1 is not a number; it thinks at the next step.\n",
              strArg(strConvertIDToString(idThinker), "q"));
    fDelay = 0.0f;
  }
  sme.sme_tmNextThink = DueAfter(stm_tmCurrentTime, SecondsToTime(fDelay));
  // A thinker asked for during a tick with no delay (or a negative one) would be due again at
  // once and the tick would never end: it is due just after this tick's time, at the next one.
  if (_ctRunningTicks > 0 && !(fDelay > 0.0f)) sme.sme_tmNextThink = DueAfter(stm_tmCurrentTime, Time{1});
  sme.sme_idNextThinker = idThinker;
  sme.sme_slTypeOffset = -1;
  Insert(sme);
}

void CStateManager::ClearNextThink(const CMetaHandle& mh) { RemoveObjectEntry(mh); }

void CStateManager::SetThinkAt(const CMetaHandle& mh, CDataType_Struct* pdtClass, const Time& tm,
                               INDEX iLabel, INDEX iState) {
  RemoveObjectEntry(mh);
  CSMEntry sme;
  sme.sme_mhObject = mh;
  sme.sme_tmNextThink = tm;
  sme.sme_iCurrentLabel = iLabel;
  sme.sme_iCurrentState = iState;
  sme.sme_slTypeOffset = stmGetDataTypeOffset(pdtClass);
  Insert(sme);
}

void CStateManager::SetThinkAfter(const CMetaHandle& mh, CDataType_Struct* pdtClass, FLOAT fDelay,
                                  INDEX iLabel, INDEX iState) {
  SetThinkAt(mh, pdtClass, DueAfter(stm_tmCurrentTime, SecondsToTime(fDelay)), iLabel, iState);
}

// ---- Desired states and call stacks ----

void CStateManager::SetDesiredState(const CMetaHandle& mh, INDEX iState) {
  for (INDEX i = 0; i < stm_adesDesiredStates.Count(); i++) {
    if (stm_adesDesiredStates[i].des_mhObject == mh) {
      stm_adesDesiredStates[i].des_iDesiredState = iState;
      return;
    }
  }
  CDesiredState& des = stm_adesDesiredStates.Push();
  des.des_mhObject = mh;
  des.des_iDesiredState = iState;
}

INDEX CStateManager::GetDesiredState(const CMetaHandle& mh) {
  for (INDEX i = 0; i < stm_adesDesiredStates.Count(); i++) {
    if (stm_adesDesiredStates[i].des_mhObject == mh) return stm_adesDesiredStates[i].des_iDesiredState;
  }
  corLogGuardBreach();
  return -2;
}

void CStateManager::RemoveFromdesiredStates(const CMetaHandle& mh) {
  for (INDEX i = 0; i < stm_adesDesiredStates.Count(); i++) {
    if (stm_adesDesiredStates[i].des_mhObject == mh) {
      stm_adesDesiredStates[i] = stm_adesDesiredStates[stm_adesDesiredStates.Count() - 1];
      stm_adesDesiredStates.Pop();
      return;
    }
  }
  corLogGuardBreach();
}

CString CStateManager::GetStackTraceInfo(const CMetaHandle& mh) {
  for (INDEX i = 0; i < stm_asdeDebugEntries.Count(); i++) {
    if (stm_asdeDebugEntries[i].sde_mhObject == mh) return stm_asdeDebugEntries[i].sde_strStackTrace;
  }
  return CString("");
}

void CStateManager::RecordStackTrace(const CMetaHandle& mh) {
  for (INDEX i = 0; i < stm_asdeDebugEntries.Count(); i++) {
    if (stm_asdeDebugEntries[i].sde_mhObject == mh) {
      stm_asdeDebugEntries[i] = stm_asdeDebugEntries[stm_asdeDebugEntries.Count() - 1];
      stm_asdeDebugEntries.Pop();
      break;
    }
  }
  CStateDebugEntry& sde = stm_asdeDebugEntries.Push();
  sde.sde_mhObject = mh;
  sde.sde_strStackTrace = dbgGetScriptStackDump();
}

// ---- States ----

void CStateManager::LeaveState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iState) {
  if (iState == -1) return;
  if (pdtClass == nullptr || iState < 0 || iState >= pdtClass->dts_cdiVirtualStates.Count()) {
    ThrowF_t("Invalid state for class: %1", strArg(NameOf(pdtClass), "q"));
  }
  CallByName_t(mh, "OnEnd");
  if (dbg_bCallDebugFuncs && mh.GetPointer() != nullptr) CallByName_t(mh, "OnDebugEnd");
}

void CStateManager::EnterState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iState) {
  if (pdtClass == nullptr || iState < 0 || iState >= pdtClass->dts_cdiVirtualStates.Count()) {
    ThrowF_t("Invalid state transition for class: %1", strArg(NameOf(pdtClass), "q"));
  }
  CallByName_t(mh, "OnBegin");
  if (dbg_bCallDebugFuncs && mh.GetPointer() != nullptr) CallByName_t(mh, "OnDebugBegin");
  // "OnBegin" may have deleted the object or changed its state again.
  void* p = mh.GetPointer();
  if (p == nullptr || ReadState(p, pdtClass) != iState) return;
  SetThinkAt(mh, pdtClass, stm_tmCurrentTime, 0, iState);
}

void CStateManager::GotoState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iState) {
  void* p = Resolve_t(mh);
  // A change asked for while the object's change runs ("OnEnd" or "OnBegin" asking, from this
  // object or by a call from another one) only records the request: the running change picks
  // it up, so "OnEnd" never runs twice and changes never nest without end.
  for (const HANDLE h : stm_ahInTransition) {
    if (h == mh.mh_hHandle) {
      SetDesiredState(mh, iState);
      return;
    }
  }
  SetDesiredState(mh, iState);
  stm_ahInTransition.push_back(mh.mh_hHandle);
  struct CLeave {
    std::vector<HANDLE>& av;
    ~CLeave() { av.pop_back(); }
  } lv{stm_ahInTransition};
  // A change asked for by "OnBegin" (recorded above) follows at once; a bound keeps states
  // that keep asking for each other from looping for ever.
  for (INDEX iChange = 0;; iChange++) {
    if (iChange >= 64)
      ThrowF_t("State changes of an object of class %1 do not settle.", strArg(NameOf(pdtClass), "q"));
    LeaveState_t(mh, pdtClass, ReadState(p, pdtClass));
    // "OnEnd" may have deleted the object: nothing is written to it then.
    p = mh.GetPointer();
    if (p == nullptr) return;
    // The state asked for last wins; the record is used up.
    const INDEX iNew = GetDesiredState(mh);
    RemoveDesiredStateRecord(mh);
    WriteState(p, pdtClass, iNew);
    EnterState_t(mh, pdtClass, iNew);
    if (dbg_bLogTransitionStack && mh.GetPointer() != nullptr) RecordStackTrace(mh);
    p = mh.GetPointer();
    if (p == nullptr || !HasDesiredState(mh)) return;
  }
}

BOOL CStateManager::HasDesiredState(const CMetaHandle& mh) const {
  for (INDEX i = 0; i < stm_adesDesiredStates.Count(); i++) {
    if (stm_adesDesiredStates[i].des_mhObject == mh) return TRUE;
  }
  return FALSE;
}

void CStateManager::RemoveDesiredStateRecord(const CMetaHandle& mh) {
  for (INDEX i = 0; i < stm_adesDesiredStates.Count(); i++) {
    if (stm_adesDesiredStates[i].des_mhObject == mh) {
      stm_adesDesiredStates[i] = stm_adesDesiredStates[stm_adesDesiredStates.Count() - 1];
      stm_adesDesiredStates.Pop();
      return;
    }
  }
}

void CStateManager::SetCurrentState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iState) {
  SetDesiredState(mh, iState);
  if (!IsCurrent(mh)) {
    GotoState_t(mh, pdtClass, iState);
    return;
  }
  stm_smeCurrentEntry.sme_iCurrentState = iState;
  stm_bCurrentEntityStateChanged = TRUE;
}

void CStateManager::CheckState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass) {
  if (!stm_bCurrentEntityStateChanged) return;
  stm_bCurrentEntityStateChanged = FALSE;
  GotoState_t(mh, pdtClass, stm_smeCurrentEntry.sme_iCurrentState);
  vm_bYield = TRUE;
}

// ---- Waiting ----

void CStateManager::Sleep_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, const Time& tmDue,
                            INDEX iLabel) {
  Resolve_t(mh);
  CSMEntry smeSaved;
  if (IsCurrent(mh)) {
    smeSaved = stm_smeCurrentEntry;
  } else {
    const INDEX iSlot = FindEntry(mh);
    if (iSlot >= 0) smeSaved = stm_enlEntries.enl_asmeEntries[iSlot];
  }
  // Latent parts cannot sleep (the compiler refuses it), so a sleep always resumes state code
  // at its own label.
  SetThinkAt(mh, pdtClass, tmDue, iLabel, -1);
  CSMEntry& sme = stm_enlEntries.enl_asmeEntries[FindEntry(mh)];
  sme.sme_iCurrentState = smeSaved.sme_iCurrentState;
}

void CStateManager::Sleep_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, FLOAT fSeconds, INDEX iLabel) {
  Sleep_t(mh, pdtClass, DueAfter(stm_tmCurrentTime, SecondsToTime(fSeconds)), iLabel);
}

void CStateManager::Yield_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iLabel) {
  Sleep_t(mh, pdtClass, DueAfter(stm_tmCurrentTime, tim_tmQuantum), iLabel);
}

// ---- Latent functions ----

// Runs one part of a latent with the latent's arguments, which the call left directly below
// the object and return-address slots that the call opcode pushed: the part's frame sits over
// those two slots, so its arguments line up with its parameters. slStackTop is the stack
// pointer the call left (-1: the current one). The Abort part runs from inside the Run part,
// whose frame lies over the arguments by then; it is given the call's stack pointer, so its
// frame takes the place of the Run part's, which is not used again.
void CStateManager::RunPart_t(const CMetaHandle& mh, CDataInstance* pdiPart, BOOL bRemoveEntry, SLONG slStackTop) {
  if (pdiPart == nullptr || pdiPart->di_slValue < 0) return;
  CScriptModule* psm = vmScriptModuleOf(pdiPart->di_pmodOwner);
  if (psm == nullptr) return;
  const CVMSavedRegisters sr;
  if (slStackTop >= 0) {
    if (slStackTop < VM_CALL_PUSH_SIZE || slStackTop > vm_slStackPointer) {
      ThrowF_t("The latent's arguments are no longer on the script stack.");
    }
    vm_slStackPointer = slStackTop;
  }
  vm_slStackPointer -= VM_CALL_PUSH_SIZE;
  vmPushValue_t<void*>(mh.GetPointer());
  vmPushValue_t<SLONG>(0);
  if (bRemoveEntry) RemoveObjectEntry(mh);
  cdc_pmodCurrentModule = psm;
  cdc_slCurrentAddress = pdiPart->di_slValue;
  vm_pvmInterpreter->Execute_t();
}

namespace {

// Destroys a latent's arguments, which lie below the stack pointer slStackTop that the call
// left (under its object and return-address slots), once the latent's last part has run: the
// parts share them and none of them destroys them. Also when a part ends with an error.
struct CLatentArguments {
  CDataType_ScriptLatent* la_pdtLatent;
  SLONG la_slStackTop;
  ~CLatentArguments() {
    const SLONG slEnd = la_slStackTop - VM_CALL_PUSH_SIZE;
    SLONG slBelow = 0;
    // The first argument was pushed first, so the last one lies directly below the slots.
    for (INDEX i = la_pdtLatent->GetArgumentsCount() - 1; i >= 0; i--) {
      CDataType* pdt = la_pdtLatent->GetArgument(i).dtfa_tiType.Resolve();
      CDataType* pdtPlain = mdFollowTypedefs(pdt);
      if (pdtPlain == nullptr) return;  // the sizes below it are not known
      slBelow += pdtPlain->GetSize();
      const SLONG slAt = slEnd - slBelow;
      if (slAt < 0 || slEnd > VM_STACK_SIZE) return;
      UBYTE* p = vm_aubStackRAM.sa_Array + slAt;
      if (pdtPlain == md_pdtCString) {
        vmDestroyStringSlot(p);
      } else if (pdtPlain->GetKind() == DTT_SMARTPOINTER) {
        vmDestroySmartPointerSlot(p);
      } else if (pdtPlain == md_pdtIDENT || pdtPlain->GetKind() == DTT_STRUCT || pdtPlain->GetKind() == DTT_ARRAY) {
        mdDestruct(pdt, p);
      }
    }
  }
};

}  // namespace

void CStateManager::EnterLatent_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iLatent) {
  Resolve_t(mh);
  if (!IsCurrent(mh)) ThrowF_t("Attempted to enter latent for non-current object");
  CDataType_ScriptLatent* pdtLatent = LatentType(pdtClass, iLatent);
  if (pdtLatent == nullptr) ThrowF_t("Invalid latent for class: %1", strArg(NameOf(pdtClass), "q"));
  const CLatentArguments la{pdtLatent, vm_slStackPointer};
  CSMEntry& smeCurrent = stm_smeCurrentEntry;
  if (smeCurrent.sme_iCurrentLatent != -1) {
    CDataType_ScriptLatent* pdtOld = LatentType(pdtClass, smeCurrent.sme_iCurrentLatent);
    ThrowF_t("Object of class %1 tried to enter latent %2 while already in latent %3.",
             strArg(NameOf(pdtClass), "q"), strArg(NameOf(pdtLatent), "q"), strArg(NameOf(pdtOld), "q"));
  }
  smeCurrent.sme_iCurrentLatent = iLatent;
  smeCurrent.sme_slBasePointer = vm_slBasePointer;
  smeCurrent.sme_slLatentStackTop = vm_slStackPointer;
  // The state code after the call resumes at the label the compiler put right behind it: the
  // first label of the running state at or after the current code address.
  smeCurrent.sme_iReturnLabel = -1;
  CDataType_ScriptState* pdtState = StateType(pdtClass, smeCurrent.sme_iCurrentState);
  if (pdtState != nullptr) {
    SLONG slBest = -1;
    for (INDEX i = 0; i < pdtState->GetLabelsCount(); i++) {
      const SLONG sl = pdtState->GetLabel(i).dtsl_slOffset;
      if (sl >= cdc_slCurrentAddress && (slBest < 0 || sl < slBest)) {
        slBest = sl;
        smeCurrent.sme_iReturnLabel = i;
      }
    }
  }
  if (smeCurrent.sme_iReturnLabel < 0) ThrowF_t("A latent can only be called from state code.");
  RunPart_t(mh, pdtLatent->dtsl_apdiParts[0], TRUE);
  vm_bHalt = FALSE;
  vm_bYield = FALSE;
  if (mh.GetPointer() != nullptr && IsCurrent(mh) && stm_smeCurrentEntry.sme_iCurrentLatent == iLatent) {
    RunPart_t(mh, pdtLatent->dtsl_apdiParts[1], FALSE);
  }
  vm_bHalt = FALSE;
  vm_bYield = TRUE;
}

void CStateManager::AbortLatent_t(const CMetaHandle& mh, CDataType_Struct* pdtClass) {
  Resolve_t(mh);
  CSMEntry smeOwn;
  INDEX iLatent = -1;
  const BOOL bCurrent = IsCurrent(mh);
  if (bCurrent) {
    iLatent = stm_smeCurrentEntry.sme_iCurrentLatent;
    if (iLatent == -1) return;
    stm_smeCurrentEntry.sme_iCurrentLatent = -1;
    smeOwn = stm_smeCurrentEntry;
  } else {
    const INDEX iSlot = FindEntry(mh);
    if (iSlot < 0) ThrowF_t("Attempted to abort latent for non-managed object");
    CSMEntry& sme = stm_enlEntries.enl_asmeEntries[iSlot];
    iLatent = sme.sme_iCurrentLatent;
    if (iLatent == -1) return;
    sme.sme_iCurrentLatent = -1;
    smeOwn = sme;
  }
  // The latent's own end (its Run part returning) does not run its Abort part; that part runs
  // when a state change asked for during the latent cuts it short, and the change then happens
  // instead of the state code resuming after the call.
  if (stm_bCurrentEntityStateChanged && bCurrent) {
    CDataType_ScriptLatent* pdtLatent = LatentType(pdtClass, iLatent);
    if (pdtLatent != nullptr) RunPart_t(mh, pdtLatent->dtsl_apdiParts[2], FALSE, smeOwn.sme_slLatentStackTop);
    if (mh.GetPointer() == nullptr) return;
    stm_bCurrentEntityStateChanged = FALSE;
    GotoState_t(mh, pdtClass, stm_smeCurrentEntry.sme_iCurrentState);
    vm_bHalt = FALSE;
    vm_bYield = TRUE;
    return;
  }
  if (mh.GetPointer() == nullptr) return;
  if (bCurrent) {
    vm_slBasePointer = smeOwn.sme_slBasePointer;
    vm_bHalt = FALSE;
    vm_bYield = TRUE;
  }
  // The state code resumes at the label after the call, in this same tick; the object's own
  // entry gives its state and label, whether it is the one being run or not.
  SetThinkAt(mh, pdtClass, stm_tmCurrentTime, smeOwn.sme_iReturnLabel, -1);
  CSMEntry& sme = stm_enlEntries.enl_asmeEntries[FindEntry(mh)];
  sme.sme_iCurrentState = smeOwn.sme_iCurrentState;
}

// ---- The tick ----

void CStateManager::RunStateEntry_t(const CSMEntry& smeEntry, UBYTE* pObject) {
  // The offset comes from the object's own class, never from a file alone.
  const SLONG slOffset = stmGetDataTypeOffset(smeEntry.sme_mhObject.mh_pdtType);
  if (slOffset < 0 || smeEntry.sme_slTypeOffset != slOffset) {
    ThrowF_t("Invalid state for class: %1", strArg(NameOf(smeEntry.sme_mhObject.mh_pdtType), "q"));
  }
  CDataType* pdtObject = nullptr;
  memcpy(&pdtObject, pObject + smeEntry.sme_slTypeOffset, sizeof(pdtObject));
  CDataType_Struct* pdtClass = AsStruct(pdtObject);
  CDataInstance* pdiState = StateInstance(pdtClass, smeEntry.sme_iCurrentState);
  CDataType_ScriptState* pdtState = StateType(pdtClass, smeEntry.sme_iCurrentState);
  if (pdtState == nullptr || smeEntry.sme_iCurrentLabel < 0 ||
      smeEntry.sme_iCurrentLabel >= pdtState->GetLabelsCount()) {
    ThrowF_t("Invalid state for class: %1", strArg(NameOf(pdtClass), "q"));
  }
  CScriptModule* psm = vmScriptModuleOf(pdiState->di_pmodOwner);
  const CDataType_ScriptLabel& dtsl = pdtState->GetLabel(smeEntry.sme_iCurrentLabel);
  if (psm == nullptr || dtsl.dtsl_slOffset < 0)
    ThrowF_t("Invalid state for class: %1", strArg(NameOf(pdtClass), "q"));
  if (smeEntry.sme_iCurrentLatent != -1) {
    // Latents end within the call that entered them, so an entry in a latent comes only from
    // a damaged or foreign file; its stack is gone, so the latent ends here.
    conWarningF("%1\n", strPrintF("A latent of an object of class %1 cannot resume; it is ended.",
                                  strArg(NameOf(pdtClass), "q")));
    stm_smeCurrentEntry.sme_iCurrentLatent = -1;
  }
  const CVMSavedRegisters sr;
  vm_bHalt = FALSE;
  vmPushValue_t<void*>(pObject);
  vmPushValue_t<SLONG>(0);
  vmPushValue_t<SLONG>(vm_slBasePointer);
  vm_slBasePointer = vm_slStackPointer;
  memset(vmPush_t(dtsl.dtsl_slStackDepth), 0, size_t(dtsl.dtsl_slStackDepth));
  cdc_pmodCurrentModule = psm;
  cdc_slCurrentAddress = dtsl.dtsl_slOffset;
  if (prf_bShowProfiler) prfIncCounter(1.0f, nullptr, 1);
  vm_pvmInterpreter->Execute_t();
  vm_bHalt = FALSE;
}

void CStateManager::RunTick_t() {
  const BOOL bProfile = prf_bShowProfiler;
  struct CRunningTick {
    CRunningTick() { _ctRunningTicks++; }
    ~CRunningTick() { _ctRunningTicks--; }
  } rt;
  // The tick leaves the machine's stop flags as it found them (the runs it makes set them).
  struct CFlags {
    BOOL f_bYield = vm_bYield;
    ~CFlags() {
      vm_bYield = f_bYield;
      vm_bHalt = FALSE;
    }
  } fl;
  if (bProfile) _prfStartProfile("think functions");
  vmGetVirtualMachine();
  try {
    if (stm_bIndexStale) RebuildIndex();
    CStaticStackArray<CSMEntry>& asme = stm_enlEntries.enl_asmeEntries;
    // Runs of each object in this tick: an object whose state code asks to run again at once
    // (it re-enters its state, or sleeps for no time) before it ever waits would hold the tick
    // for ever. Past the budget it is reported and its state code stops.
    // The table is the manager's own, kept from tick to tick so that a tick allocates nothing;
    // a tick of this manager run from inside its own tick counts in a table of its own.
    CHandleSlotIndex hsiNested;
    CHandleSlotIndex& hsiRuns = stm_ctTicksRunning > 0 ? hsiNested : stm_hsiRuns;
    hsiRuns.Clear();
    stm_ctTicksRunning++;
    struct CLeaveTick {
      INDEX& lt_ct;
      ~CLeaveTick() { lt_ct--; }
    } ltTick{stm_ctTicksRunning};
    while (stm_enlEntries.enl_iHead >= 0 &&
           asme[stm_enlEntries.enl_iHead].sme_tmNextThink <= stm_tmCurrentTime) {
      stm_bCurrentEntityStateChanged = FALSE;
      const INDEX iSlot = stm_enlEntries.enl_iHead;
      stm_smeCurrentEntry = asme[iSlot];
      RemoveSlot(iSlot);
      const CMetaHandle mh = stm_smeCurrentEntry.sme_mhObject;
      void* pObject = mh.GetPointer();
      if (pObject == nullptr) continue;
      const INDEX ctRuns = std::max(hsiRuns.Find(mh.mh_hHandle), INDEX(0)) + 1;
      hsiRuns.Set(mh.mh_hHandle, ctRuns);
      if (ctRuns > STM_MAX_RUNS_PER_TICK) {
        if (ctRuns == STM_MAX_RUNS_PER_TICK + 1) {
          conErrorF("An object of class %1 ran %2 times in one step without waiting; its state code is stopped.\n",
                    strArg(NameOf(mh.mh_pdtType), "q"), STM_MAX_RUNS_PER_TICK);
        }
        continue;
      }
      try {
        if (stm_smeCurrentEntry.IsThinker()) {
          vmGenericFunctionCall_t(CMetaPointer(mh.mh_pdtType, pObject),
                                  strConvertIDToString(stm_smeCurrentEntry.sme_idNextThinker), nullptr, TRUE);
          // A thinker deleted while it ran asks for nothing any more.
          if (stm_bCurrentEntityStateChanged && mh.GetPointer() != nullptr) {
            stm_bCurrentEntityStateChanged = FALSE;
            GotoState_t(mh, AsStruct(mh.mh_pdtType), stm_smeCurrentEntry.sme_iCurrentState);
            vm_bYield = TRUE;
          }
        } else {
          RunStateEntry_t(stm_smeCurrentEntry, static_cast<UBYTE*>(pObject));
        }
      } catch (const CException& e) {
        conErrorF("%1\n", e.GetDescription());
        break;
      }
    }
  } catch (...) {
    stm_smeCurrentEntry = CSMEntry();
    if (bProfile) _prfStopProfile();
    throw;
  }
  stm_smeCurrentEntry = CSMEntry();
  if (bProfile) _prfStopProfile();
}

// ---- Debug output ----

namespace {

BOOL HasEntry(CEntity* pen) {
  return _pstmCurrent != nullptr && _pstmCurrent->FindEntry(CMetaHandle(pen, pen->mdGetDataType())) >= 0;
}

}  // namespace

void dbgDumpStates() {
  if (_pstmCurrent == nullptr) return;
  _pstmCurrent->FindEntry(CMetaHandle());  // checks a queue that was read
  CStaticStackArray<CSMEntry>& asme = _pstmCurrent->stm_enlEntries.enl_asmeEntries;
  for (INDEX i = _pstmCurrent->stm_enlEntries.enl_iHead; i >= 0; i = asme[i].sme_iNextEntry) {
    const CSMEntry& sme = asme[i];
    CDataType_ScriptState* pdtState = StateType(AsStruct(sme.sme_mhObject.mh_pdtType), sme.sme_iCurrentState);
    if (pdtState != nullptr) {
      conDebugF("Entity of class: %1, handle: %2 is in state: %3 (Active).\n",
                strArg(NameOf(sme.sme_mhObject.mh_pdtType), "q"), strArg(sme.sme_mhObject.mh_hHandle, "#08X"),
                strArg(pdtState->GetNameText(), "q"));
    } else {
      conDebugF("Entity of class: %1, handle: %2 is in an invalid state.\n",
                strArg(NameOf(sme.sme_mhObject.mh_pdtType), "q"),
                strArg(sme.sme_mhObject.mh_hHandle, "#08X"));
    }
  }
}

void dbgDumpEntityState(Handle<CEntity> hen) {
  CEntity* pen = hen.Get();
  if (pen == nullptr) {
    conDebugF("Entity %1 does not exist.\n", hen.GetHandle());
    return;
  }
  CDataType* pdt = pen->mdGetDataType();
  const SLONG slState = ReadState(pen, pdt);
  CDataType_ScriptState* pdtState = StateType(AsStruct(pdt), slState);
  if (slState == -1 || stmGetDataTypeOffset(pdt) < 0) {
    conDebugF("Entity %1 is not in a state.\n", hen.GetHandle());
  } else if (pdtState != nullptr) {
    const char* strActive = _pstmCurrent == nullptr ? "" : (HasEntry(pen) ? "(Active)" : "(Inactive)");
    conDebugF("Entity %1 (class: %2) is in state: %3  %4.\n", hen.GetHandle(), NameOf(pdt),
              strArg(pdtState->GetNameText(), "q"), strActive);
  } else {
    conDebugF("Entity %1 is in an invalid state.\n", hen.GetHandle());
  }
}

CString dbgGetThinker(Handle<CEntity> hen) {
  if (_pstmCurrent == nullptr) return CString("No state manager.");
  _pstmCurrent->FindEntry(CMetaHandle());  // checks a queue that was read
  CStaticStackArray<CSMEntry>& asme = _pstmCurrent->stm_enlEntries.enl_asmeEntries;
  for (INDEX i = _pstmCurrent->stm_enlEntries.enl_iHead; i >= 0; i = asme[i].sme_iNextEntry) {
    if (asme[i].sme_mhObject.mh_hHandle != hen.GetHandle()) continue;
    const Time tmLeft = asme[i].sme_tmNextThink - _pstmCurrent->stm_tmCurrentTime;
    return strPrintF("%1 in %2s", strConvertIDToString(asme[i].sme_idNextThinker),
                     strArg(tmLeft.GetSeconds(), ".2"));
  }
  return CString("No thinker");
}

CString dbgGetEntityStateName(Handle<CEntity> hen) {
  if (_pstmCurrent == nullptr) return CString("");
  CEntity* pen = hen.Get();
  if (pen == nullptr) return CString("");
  CDataType* pdt = pen->mdGetDataType();
  if (pdt == nullptr || (pdt->GetFlags() & DTF_SCRIPTDEFINED) == 0) return CString("");
  const SLONG slState = ReadState(pen, pdt);
  if (slState < 0) return CString("");
  CDataType_ScriptState* pdtState = StateType(AsStruct(pdt), slState);
  if (pdtState == nullptr) return CString("<invalid state>");
  return strPrintF("%1%2", pdtState->GetNameText(), HasEntry(pen) ? "   (Active)" : "   (Inactive)");
}

CString dbgGetEntityCallStack(Handle<CEntity> hen) {
  CEntity* pen = hen.Get();
  if (_pstmCurrent == nullptr || pen == nullptr) return CString("");
  return _pstmCurrent->GetStackTraceInfo(CMetaHandle(pen, pen->mdGetDataType()));
}

// ---- Declarations ----

void mdDeclareStateManager() {
  InstallHooks();
  if (CStateManager::md_pdtDataType != nullptr && CStateManager::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  {
    MD_BEGIN_CLASS(CSMEntry, "CSMEntry", 1, "", 0);
    MD_MEMBER(sme_mhObject, "CMetaHandle", "", "1", 0);
    MD_MEMBER(sme_tmNextThink, "Time", "", "2", 0);
    MD_MEMBER(sme_iCurrentState, "INDEX", "", "3", 0);
    MD_MEMBER(sme_iCurrentLabel, "INDEX", "", "10", 0);
    MD_MEMBER(sme_iCurrentLatent, "INDEX", "", "5", 0);
    MD_MEMBER(sme_slBasePointer, "SLONG", "", "6", 0);
    MD_MEMBER(sme_iReturnLabel, "SLONG", "", "7", 0);
    MD_MEMBER(sme_iNextEntry, "INDEX", "", "8", 0);
    MD_MEMBER(sme_iPrevEntry, "INDEX", "", "9", 0);
    MD_MEMBER(sme_slTypeOffset, "SLONG", "", "11", 0);
    MD_MEMBER(sme_idNextThinker, "IDENT", "", "12", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CEntryList, "CEntryList", 1, "", 0);
    MD_MEMBER(enl_asmeEntries, "CStaticStackArray<CSMEntry>", "", "1", 0);
    MD_MEMBER(enl_aiFreeSlots, "CStaticStackArray<INDEX>", "", "2", 0);
    MD_MEMBER(enl_iHead, "INDEX", "", "3", 0);
    MD_MEMBER(enl_iTail, "INDEX", "", "4", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CStateDebugEntry, "CStateDebugEntry", 1, "", 0);
    MD_MEMBER(sde_mhObject, "CMetaHandle", "", "1", 0);
    MD_MEMBER(sde_strStackTrace, "CString", "", "2", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CDesiredState, "CDesiredState", 1, "", 0);
    MD_MEMBER(des_mhObject, "CMetaHandle", "", "1", 0);
    MD_MEMBER(des_iDesiredState, "INDEX", "", "2", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CStateManager, "CStateManager", 1, "", 0);
    MD_MEMBER(stm_tmCurrentTime, "Time", "", "1", 0);
    MD_MEMBER(stm_smeCurrentEntry, "CSMEntry", "", "9", 0);
    MD_MEMBER(stm_bCurrentEntityStateChanged, "BOOL", "", "12", 0);
    MD_MEMBER(stm_enlEntries, "CEntryList", "", "10", 0);
    MD_MEMBER(stm_asdeDebugEntries, "CStaticStackArray<CStateDebugEntry>", "", "13", 0);
    MD_MEMBER(stm_adesDesiredStates, "CStaticStackArray<CDesiredState>", "", "14", 0);
    MD_END_CLASS();
  }
  MD_SETTING(dbg_bLogTransitionStack, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(dbg_bCallDebugFuncs, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_FUNCTION(dbgGetThinker, "CString", {{"Handle<CEntity>", "henEntity"}}, 0, DIF_CONSOLE, "",
              vmNativeStubAddress<&dbgGetThinker>());
  MD_FUNCTION(dbgDumpEntityState, "void", {{"Handle<CEntity>", "henEntity"}}, 0, DIF_CONSOLE, "",
              vmNativeStubAddress<&dbgDumpEntityState>());
  MD_FUNCTION(dbgDumpStates, "void", {}, 0, DIF_CONSOLE, "DumpStates", vmNativeStubAddress<&dbgDumpStates>());
}

}  // namespace DrovaneEngine
