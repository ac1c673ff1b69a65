// The macro domain's event waits, the stack of call arguments, the simulation clock, and the
// declarations of the domain.
#include "macro/interpreter/MacroEvents.h"

#include <unordered_map>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "macro/MacroDeclarationUnits.h"
#include "macro/interpreter/MacroThread.h"
#include "network/Neighbours.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

// The argument lists of the calls in progress, innermost last; each owns its variants.
CStaticStackArray<CDynamicContainer<CVariant>*> _acvntCallArgs;

void DeleteArgumentList(CDynamicContainer<CVariant>* pcvnt) {
  for (INDEX i = 0; i < pcvnt->Count(); i++) macDeleteRecord(pcvnt->Pointer(i));
  delete pcvnt;
}

void ResetCallArgs() {
  for (INDEX i = 0; i < _acvntCallArgs.Count(); i++) DeleteArgumentList(_acvntCallArgs[i]);
  _acvntCallArgs.Clear();
}
CResetHook _rhCallArgs(&ResetCallArgs);

CMacroDomain* CurrentDomain() {
  CWorld* pwo = wldGetCurrent();
  return pwo != nullptr ? pwo->wo_pmdMacro : nullptr;
}

// Where each wait of one domain was put or moved to, by its number: a hint (checked before use,
// so a list that changed in other ways only costs a search) that keeps ending a wait constant in
// time when thousands of threads wait.
struct CWaitPositions {
  CMacroDomain* wp_pmd = nullptr;
  std::unordered_map<ULONG, INDEX> wp_mapIndex;
  std::unordered_map<ULONG, INDEX>& For(CMacroDomain* pmd) {
    if (pmd != wp_pmd) {
      wp_mapIndex.clear();
      wp_pmd = pmd;
    }
    return wp_mapIndex;
  }
};
CWaitPositions& WaitPositions() {
  static CWaitPositions _wp;
  return _wp;
}
void ResetWaitPositions() { WaitPositions().For(nullptr); }
CResetHook _rhWaitPositions(&ResetWaitPositions);

}  // namespace

// ---- Event waits ----

INDEX macRegisterThreadEvent(CObject* pobObject, CMacroThread* pmtThread, IDENT idEvent) {
  CMacroDomain* pmd = CurrentDomain();
  if (pmd == nullptr) {
    corLogGuardBreach();
    return -1;
  }
  CThreadEvent& te = pmd->md_ateEvents.Push();
  te.te_hobObject = Handle<CObject>(pobObject);
  te.te_hThread = Handle<CMacroThread>(pmtThread);
  te.te_idEvent = idEvent;
  te.te_ulEventID = ++pmd->md_ulUniqueEventID;
  WaitPositions().For(pmd)[te.te_ulEventID] = pmd->md_ateEvents.Count() - 1;
  return INDEX(te.te_ulEventID);
}

void macUnregisterThreadEvent(CMacroThread* pmtThread, IDENT idEvent, INDEX iEventID) {
  CMacroDomain* pmd = CurrentDomain();
  if (pmd == nullptr) {
    corLogGuardBreach();
    return;
  }
  CStaticStackArray<CThreadEvent>& ate = pmd->md_ateEvents;
  if (pmtThread == nullptr) return;
  auto Matches = [&](INDEX i) {
    const CThreadEvent& te = ate[i];
    return te.te_hThread.Get() == pmtThread && te.te_idEvent == idEvent && te.te_ulEventID == ULONG(iEventID);
  };
  std::unordered_map<ULONG, INDEX>& mapIndex = WaitPositions().For(pmd);
  INDEX iFound = -1;
  const auto it = mapIndex.find(ULONG(iEventID));
  if (it != mapIndex.end() && it->second >= 0 && it->second < ate.Count() && Matches(it->second)) {
    iFound = it->second;
  } else {
    for (INDEX i = 0; i < ate.Count() && iFound < 0; i++) {
      if (Matches(i)) iFound = i;
    }
  }
  if (it != mapIndex.end()) mapIndex.erase(it);
  if (iFound < 0) return;
  ate.DeleteSwap(iFound);
  // The last wait took the removed one's place.
  if (iFound < ate.Count()) mapIndex[ate[iFound].te_ulEventID] = iFound;
}

// ---- Call arguments ----

void macSetCurrentCallArgs(CDynamicContainer<CVariant>* pcvntArguments) {
  CDynamicContainer<CVariant>* pcvnt = new CDynamicContainer<CVariant>;
  pcvnt->SetAllocationStep(16);
  const INDEX ct = pcvntArguments != nullptr ? pcvntArguments->Count() : 0;
  for (INDEX i = 0; i < ct; i++) {
    CVariant* pvnt = macNewRecord<CVariant>();
    const CVariant* pvntFrom = pcvntArguments->Pointer(i);
    if (pvntFrom != nullptr) *pvnt = *pvntFrom;
    pcvnt->Add(pvnt);
  }
  _acvntCallArgs.Push() = pcvnt;
}

void macClearCurrentCallArgs() {
  if (_acvntCallArgs.Count() == 0) {
    corLogGuardBreach();
    return;
  }
  DeleteArgumentList(_acvntCallArgs[_acvntCallArgs.Count() - 1]);
  _acvntCallArgs.Pop();
}

INDEX macArgC() {
  if (_acvntCallArgs.Count() == 0) {
    corLogGuardBreach();
    return 0;
  }
  return _acvntCallArgs[_acvntCallArgs.Count() - 1]->Count();
}

BOOL macIsArgDefault(INDEX iArgument) {
  if (iArgument < 0) {
    corLogGuardBreach();
    return TRUE;
  }
  if (_acvntCallArgs.Count() == 0) {
    corLogGuardBreach();
    return FALSE;
  }
  const CDynamicContainer<CVariant>& cvnt = *_acvntCallArgs[_acvntCallArgs.Count() - 1];
  if (iArgument >= cvnt.Count()) return TRUE;
  return !cvnt.Pointer(iArgument)->IsValid();
}

// ---- The clock ----

Time macGetSimulationTime() { return simNow(); }

// ---- Declarations ----

// The per-world macro domain is declared with the interpreter.
void mdDeclareMacroInterpreter() {
  if (CMacroDomain::md_pdtDataType != nullptr && CMacroDomain::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  // Events name the thread that waits: threads are declared with the interpreter's state.
  mdDeclareMacroInterpreterImp();

  MD_BEGIN_CLASS(CThreadEvent, "CThreadEvent", 1, "", 0);
  MD_MEMBER(te_hobObject, "Handle<CObject>", "", "1", 0);
  MD_MEMBER(te_hThread, "Handle<CMacroThread>", "", "2", 0);
  MD_MEMBER(te_idEvent, "IDENT", "", "3", 0);
  MD_MEMBER(te_ulEventID, "ULONG", "", "4", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroDomain, "CMacroDomain", 1, "", 0);
  MD_MEMBER(md_ateEvents, "CStaticStackArray<CThreadEvent>", "", "1", 0);
  MD_MEMBER(md_ulUniqueEventID, "ULONG", "", "2", 0);
  MD_END_CLASS();

  MD_BEGIN_CLASS(CMacroInterpreter, "CMacroInterpreter", 1, "", 0);
  MD_MEMBER(mi_pmii, "CMacroInterpreterImp*", "", "2", 0x2000);
  MD_HOOK(MD_POSTREAD, &CMacroInterpreter::mdPostRead);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
