// The scripting domain: steppers sorted by precedence, the state manager's tick, activation.
#include "world/entities/ScriptingDomain.h"

#include <algorithm>

#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "world/WorldDeclarationUnits.h"
#include "world/entities/Entity.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// Runs a world's stepped entities and its state manager. EnableStepping and DisableStepping edit
// the stepper list and raise sd_bUpdateSteppers; the next Step sorts the list with this
// comparison, cuts off the cleared tail, calls OnStep on the live entities and then ticks the
// state manager. Activate makes that manager the current one, and the destructor withdraws it
// before freeing it.
int sdCompareSteppers(const CEntityStepper& esA, const CEntityStepper& esB) {
  const BOOL bA = esA.es_henEntity.GetHandle() != 0;
  const BOOL bB = esB.es_henEntity.GetHandle() != 0;
  if (bA != bB) return bA ? -1 : 1;
  if (esA.es_iPrecedence == esB.es_iPrecedence) return 0;
  return esA.es_iPrecedence < esB.es_iPrecedence ? -1 : 1;
}

CScriptingDomain::CScriptingDomain() {
  sd_aesSteppers.SetAllocationStep(16);
  // GetStateManager tests this pointer, which has no initialiser, so it must be null first.
  sd_pstmStateManager = nullptr;
  GetStateManager();
}

CStateManager* CScriptingDomain::GetStateManager() {
  if (sd_pstmStateManager != nullptr) return sd_pstmStateManager;
  // Allocated with its data type, so that the generic delete and a read world's owned pointer
  // free it the same way.
  CMetaPointer mp =
      CStateManager::md_pdtDataType != nullptr ? mdNew(CStateManager::md_pdtDataType) : CMetaPointer();
  sd_pstmStateManager = static_cast<CStateManager*>(mp.mp_pObject);
  sd_bOwnedByNew = FALSE;
  if (sd_pstmStateManager == nullptr) {
    sd_pstmStateManager = new CStateManager;
    sd_bOwnedByNew = TRUE;
  }
  return sd_pstmStateManager;
}

CScriptingDomain::~CScriptingDomain() {
  // Withdrawn only when it is this domain's own; another world's current manager stays.
  if (stmGetStateManager() == sd_pstmStateManager) stmSetStateManager(nullptr);
  if (sd_bOwnedByNew) {
    delete sd_pstmStateManager;
  } else if (sd_pstmStateManager != nullptr) {
    mdDelete(CMetaPointer(sd_pstmStateManager->mdGetDataType(), sd_pstmStateManager));
  }
  sd_pstmStateManager = nullptr;
}

void CScriptingDomain::EnableStepping(CEntity* pen, SLONG slPrecedence) {
  // Earlier entries are not searched: an entity enabled twice is stepped twice, and each
  // DisableStepping clears one entry.
  CEntityStepper& es = sd_aesSteppers.Push();
  es.es_henEntity = Handle<CEntity>(pen);
  es.es_iPrecedence = slPrecedence;
  sd_bUpdateSteppers = TRUE;
}

void CScriptingDomain::DisableStepping(CEntity* pen) {
  const HANDLE h = Handle<CEntity>(pen).GetHandle();
  for (INDEX i = 0; i < sd_aesSteppers.Count(); i++) {
    if (sd_aesSteppers[i].es_henEntity.GetHandle() == h) {
      // Cleared rather than removed, so the indices of a running Step do not shift when an OnStep
      // disables an entity.
      sd_aesSteppers[i].es_henEntity = Handle<CEntity>();
      break;
    }
  }
  sd_bUpdateSteppers = TRUE;
}

BOOL CScriptingDomain::IsSteppingEnabled(CEntity* pen) {
  // A cleared stepper also resolves to null and would otherwise match.
  if (pen == nullptr) return FALSE;
  for (INDEX i = 0; i < sd_aesSteppers.Count(); i++) {
    if (sd_aesSteppers[i].es_henEntity.Get() == pen) return TRUE;
  }
  return FALSE;
}

void CScriptingDomain::Step() {
  // Read once, so that the profile starts and stops stay paired if the flag changes during the
  // step.
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) {
    _prfStartProfile("AI");
    _prfStartProfile("step functions");
  }
  if (sd_bUpdateSteppers && sd_aesSteppers.Count() > 0) {
    if (bProfile) _prfIncCounter(FLOAT(sd_aesSteppers.Count()), nullptr, 1);
    CEntityStepper* pes = sd_aesSteppers.sa_Array;
    std::sort(pes, pes + sd_aesSteppers.Count(),
              [](const CEntityStepper& a, const CEntityStepper& b) { return sdCompareSteppers(a, b) < 0; });
    // Cleared steppers sort last, so counting back finds the live part. Precedences 5, cleared, 2
    // become 2, 5, cleared: ct ends at 2 and index 1 is the last one kept; with all cleared it is
    // -1.
    INDEX ct = sd_aesSteppers.Count();
    while (ct > 0 && sd_aesSteppers[ct - 1].es_henEntity.GetHandle() == 0) ct--;
    sd_aesSteppers.PopUntil(ct - 1);
    sd_bUpdateSteppers = FALSE;
  }
  // Steppers pushed by an OnStep wait for the next step; the second loop test covers a list that
  // shrinks meanwhile.
  const INDEX ctSteppers = sd_aesSteppers.Count();
  for (INDEX i = 0; i < ctSteppers && i < sd_aesSteppers.Count(); i++) {
    CEntity* pen = sd_aesSteppers[i].es_henEntity.Get();
    if (pen != nullptr) {
      pen->OnStep();
    } else {
      // The entity is gone but its handle was not null, so the sort kept it among the live ones.
      // Clearing it lets the next Step drop it.
      sd_aesSteppers[i].es_henEntity = Handle<CEntity>();
      sd_bUpdateSteppers = TRUE;
    }
  }
  if (bProfile) _prfStopProfile();
  // Set before the tick, which runs the entries due at this time.
  GetStateManager()->SetCurrentTime(_tmCurrentTime);
  try {
    GetStateManager()->RunTick_t();
  } catch (...) {
    // Closes the "AI" profile before the exception goes on; "step functions" is closed already.
    if (bProfile) _prfStopProfile();
    throw;
  }
  if (bProfile) _prfStopProfile();
}

void CScriptingDomain::RemoveEntity(CEntity* pen) {
  if (pen != nullptr) GetStateManager()->RemoveEntity(CMetaHandle(pen, pen->mdGetDataType()));
}

void CScriptingDomain::RemoveEntity(const CMetaHandle& mh) { GetStateManager()->RemoveEntity(mh); }

void CScriptingDomain::Activate() { stmSetStateManager(GetStateManager()); }
// Clears the current manager whichever domain set it, so deactivate the old domain before
// activating the new one, as wldSetCurrent does.
void CScriptingDomain::Deactivate() { stmSetStateManager(nullptr); }

void CScriptingDomain::OnSimStart() {
  // Made current first, so that code run by the manager's start already finds it.
  Activate();
  GetStateManager()->SetCurrentTime(_tmCurrentTime);
  GetStateManager()->OnSimStart();
}

void CScriptingDomain::Reset() {
  GetStateManager()->SetCurrentTime(_tmCurrentTime);
  GetStateManager()->Reset();
}

// Unlike Reset, leaves the manager's current time as it was.
void CScriptingDomain::ClearThinkers() { GetStateManager()->Reset(); }

void mdDeclareScriptingDomain() {
  if (CScriptingDomain::md_pdtDataType != nullptr && CScriptingDomain::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  {
    MD_BEGIN_CLASS(CEntityStepper, "CEntityStepper", 1, "", 0);
    MD_MEMBER(es_henEntity, "Handle<CEntity>", "", "1", 0);
    MD_MEMBER(es_iPrecedence, "INDEX", "", "2", 0);
    MD_END_CLASS();
  }
  MD_BEGIN_CLASS(CScriptingDomain, "CScriptingDomain", 3, "", 0);
  MD_MEMBER(sd_aesSteppers, "CStaticStackArray<CEntityStepper>", "", "2", 0);
  MD_MEMBER(sd_bUpdateSteppers, "BOOL", "", "3", 0);
  // Declared as owned; sd_bOwnedByNew is not declared, so the meta-data does not carry it.
  MD_MEMBER(sd_pstmStateManager, "CStateManager*", "", "4", SMF_OWNED);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
