// The simulation's life, time, pause and step; the list of simulations, the current one and the
// forwarders that act on it; the settings of the step.
#include "world/simulation/Simulation.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Loader.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "startup/Benchmark.h"
#include "world/WorldDeclarationUnits.h"
#include "world/entities/NetworkHooks.h"
#include "world/simulation/AnimationClock.h"
#include "world/entities/ScriptingDomain.h"
#include "world/entities/WorldDomains.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

Time _tmCurrentTime{0};
constinit AnimationSetTimeFunction sim_pfnSetAnimationTime = nullptr;

FLOAT sim_fStepMin = 0.001f;
FLOAT sim_fStepMax = 0.1f;
FLOAT sim_fSyncRate = 0.0f;
FLOAT sim_fRealTimeFactor = 1.0f;
BOOL sim_bCheckWorldVersion = TRUE;
BOOL sim_bReportMemoryUsage = FALSE;
BOOL sim_bReportOpenedFiles = FALSE;

namespace {

CDynamicContainer<CSimulation> _csimSimulations;
CSimulation* _psimCurrent = nullptr;

// Seconds as a Time, rounded to the nearest unit, in single precision as the clock has it.
Time SecondsToTimeF(FLOAT fSeconds) { return Time::FromSeconds(fSeconds); }
DOUBLE TimeToSeconds(Time tm) { return DOUBLE(tm.value) / 4294967296.0; }
// A NaN setting becomes the lower bound.
FLOAT ClampSetting(FLOAT f, FLOAT fMin, FLOAT fMax) {
  if (!(f >= fMin)) return fMin;
  return f > fMax ? fMax : f;
}

CResetHook _rhSimulation([] {
  // The simulations belong to their owners (project instances, tests); the module forgets them.
  _psimCurrent = nullptr;
  _csimSimulations.Clear();
  _tmCurrentTime = Time{0};
  sim_fStepMin = 0.001f;
  sim_fStepMax = 0.1f;
  sim_fSyncRate = 0.0f;
  sim_fRealTimeFactor = 1.0f;
  sim_bCheckWorldVersion = TRUE;
  sim_bReportMemoryUsage = FALSE;
  sim_bReportOpenedFiles = FALSE;
});

}  // namespace

CSimulation::CSimulation() : si_prlLoader(new CResourceLoader) { si_ampCarried.SetAllocationStep(16); }

CSimulation::~CSimulation() {
  if (_psimCurrent == this) {
    wldSetCurrent(nullptr);
    _psimCurrent = nullptr;
  }
  delete si_prlLoader;
  si_prlLoader = nullptr;
  si_ampCarried.Clear();
  si_pwoCarryOver = nullptr;
  si_strWorldName = "";
  si_pwoWorld = nullptr;
}

void CSimulation::MakeWorldCurrent() { wldSetCurrent(si_pwoWorld.Get()); }

void CSimulation::SetEngineClock() {
  simSetAnimationTime(si_tmNow);
  _tmCurrentTime = si_tmNow;
}

void CSimulation::OnSetCurrent() { MakeWorldCurrent(); }

void CSimulation::OnUnsetCurrent() {
  if (_psimCurrent == this) {
    wldSetCurrent(nullptr);
  }
}

// ---- Time ----

void CSimulation::SetNow(Time tm) {
  si_tmLastRealTime = timUptimeNow();
  si_tmNow = tm;
  si_fStep = 0.001f;
  si_tmPrevious = tm - SecondsToTimeF(0.001f);
  // The cursor starts at the new time, so the next steps go on from it at once (a cursor left at
  // the uptime reading would hold a game loaded at a later time still until real time caught
  // up with it).
  si_tmCursor = tm;
}

void CSimulation::JogForward(FLOAT fSeconds) {
  if (fSeconds > 0.0f) {
    si_tmCursor = si_tmCursor + SecondsToTimeF(fSeconds);
  }
}

void CSimulation::ResetTime() {
  si_tmLastRealTime = timUptimeNow();
  si_tmNow = Time{0};
  si_tmPrevious = Time{0};
  si_fStep = 0.0f;
  si_bStarted = TRUE;
  si_bPauseRequested = FALSE;
  si_bPaused = FALSE;
  si_bLocalPause = FALSE;
  si_ctSteps = 0;
}

void CSimulation::Reset() {
  ResetTime();
  if (si_pwoWorld.Get() != nullptr) {
    si_pwoWorld->ResetDomains();
  }
}

void CSimulation::ClearThinkers() {
  if (si_pwoWorld.Get() != nullptr) {
    si_pwoWorld->ClearThinkers();
  }
}

void CSimulation::AdvanceCursorTime() {
  const Time tmNow = timUptimeNow();
  DOUBLE dDelta = 0.0;
  if (!si_bPaused && !(si_bLocalPause && netIsLocal())) {
    if (sim_fSyncRate > 0.0f) {
      dDelta = 1.0 / DOUBLE(sim_fSyncRate);
    } else {
      dDelta = TimeToSeconds(tmNow - si_tmLastRealTime);
    }
    dDelta *= DOUBLE(sim_fRealTimeFactor);
  }
  if (!(dDelta >= 0.0)) dDelta = 0.0;
  if (dDelta > 10000.0) dDelta = 10000.0;
  si_tmCursor = si_tmCursor + SecondsToTimeF(FLOAT(dDelta));
  si_tmLastRealTime = tmNow;
}

void CSimulation::Step() {
  MakeWorldCurrent();
  if (!HandleWorldChanges()) {
    wldSuspendSyncList();
    return;
  }
  if (si_pwoWorld.Get() == nullptr) {
    return;
  }
  // Demos are benchmarked from two seconds into their playback until the world stops.
  if (bmk_bBenchmarkDemos && netIsDemoPlayback() && !bmkIsRunning() && !bmkIsScheduled()) {
    bmkStartBenchmarking(2.0f, 0.0f);
  }
  // Out-of-range settings are brought back into range, in this order.
  sim_fStepMin = ClampSetting(sim_fStepMin, 0.001f, 0.1f);
  sim_fStepMax = ClampSetting(sim_fStepMax, sim_fStepMin, 0.1f);
  if (!(sim_fSyncRate >= 0.0f)) sim_fSyncRate = 0.0f;
  if (!(sim_fRealTimeFactor >= 0.0f)) sim_fRealTimeFactor = 0.0f;
  si_ctSteps++;
  AdvanceCursorTime();

  FLOAT fStep = FLOAT(TimeToSeconds(si_tmCursor - si_tmNow));
  if (fStep > sim_fStepMax) fStep = sim_fStepMax;
  if (!(fStep >= 0.0f)) fStep = 0.0f;
  if (fStep < sim_fStepMin) {
    return;  // the cursor keeps what it gained; a later frame adds to it
  }
  si_tmPrevious = si_tmNow;
  si_fStep = fStep;
  si_tmNow = si_tmPrevious + SecondsToTimeF(fStep);
  // What the cursor was ahead is dropped: one step per call, no catching up.
  si_tmCursor = si_tmNow;
  simSetAnimationTime(simNow());
  _tmCurrentTime = simNow();

  si_bInStep = TRUE;
  CWorld* pwo = si_pwoWorld.Get();
  bmkChangeTimer(BMT_AI);
  if (pwo->wo_psdScripting != nullptr) {
    pwo->wo_psdScripting->Step();
  }
  bmkChangeTimer(BMT_PHY);
  // The physics domain steps through the world's record of domain hooks.
  if (pwo->wo_ppdPhysics != nullptr && wld_awdhDomains[WDK_PHYSICS].wdh_pfnStep != nullptr) {
    wld_awdhDomains[WDK_PHYSICS].wdh_pfnStep(pwo->wo_ppdPhysics, si_tmNow);
  }
  si_bInStep = FALSE;
  // What is recorded from now on follows this step.
  if (demIsRecordingDemo()) demSetRecordingTime(si_tmNow);
}

// ---- Pause ----

void CSimulation::Pause() {
  si_bPaused = TRUE;
  wldSuspendSyncList();
}

void CSimulation::LocalPause() {
  si_bLocalPause = TRUE;
  if (netIsLocal()) {
    wldSuspendSyncList();
  }
}

void CSimulation::LocalUnPause() { si_bLocalPause = FALSE; }

BOOL CSimulation::LocalIsPaused() const { return si_bLocalPause && netIsLocal(); }

void CSimulation::RequestPause() {
  si_bPauseRequested = TRUE;
  if (netIsHost()) {
    si_bPaused = TRUE;
    wldSuspendSyncList();
  }
}

void CSimulation::RequestUnPause() {
  si_bPauseRequested = FALSE;
  if (netIsHost() && (!netIsClient() || si_bConnected)) {
    si_bPaused = FALSE;
  }
}

void CSimulation::UnPause() {
  if (!netIsClient() || si_bConnected) {
    si_bPaused = FALSE;
  }
}

void CSimulation::Disconnect() {
  si_bPauseRequested = TRUE;
  si_bPaused = TRUE;
  si_bLocalPause = TRUE;
  si_bConnected = FALSE;
  wldSuspendSyncList();
}

// ---- The list and the current simulation ----

CSimulation* simAddNewSimulation() {
  CSimulation* psim = nullptr;
  if (CSimulation::md_pdtDataType != nullptr && CSimulation::md_pdtDataType->IsRegistered()) {
    psim = static_cast<CSimulation*>(mdNew_t(CSimulation::md_pdtDataType).mp_pObject);
  } else {
    psim = new CSimulation;
  }
  _csimSimulations.Add(psim);
  return psim;
}

void simRemoveSimulation_t(CSimulation* psim) {
  if (psim != nullptr && psim == _psimCurrent) {
    ThrowF_t("Can't remove the current simulation.");
  }
  _csimSimulations.Remove(psim);
}

void simSetCurrent(CSimulation* psim) {
  if (_psimCurrent != nullptr) {
    wldSetCurrent(nullptr);
  }
  _psimCurrent = psim;
  if (psim != nullptr) {
    psim->OnSetCurrent();
  }
}

CSimulation* simGetCurrent() { return _psimCurrent; }
BOOL simAreSimulationsRunning() { return _csimSimulations.Count() > 0; }

void RefreshCurrentWorld() {
  if (_psimCurrent != nullptr) {
    _psimCurrent->OnSetCurrent();
  }
}

// ---- Forwarders ----

// Each forwarder keeps its own guard-breach site, so each reports once.
#define SIM_FORWARD(expr, neutral) \
  do {                             \
    if (_psimCurrent == nullptr) { \
      corLogGuardBreach();         \
      return neutral;              \
    }                              \
    return expr;                   \
  } while (0)

BOOL simIsStarted() { return _psimCurrent != nullptr && _psimCurrent->si_bStarted; }
FLOAT simGetStep() { SIM_FORWARD(_psimCurrent->GetStep(), 0.0f); }
Time simNow() { SIM_FORWARD(_psimCurrent->Now(), Time{0}); }
void simSetNow(Time tm) { SIM_FORWARD(_psimCurrent->SetNow(tm), ); }
void simJogForward(FLOAT fSeconds) { SIM_FORWARD(_psimCurrent->JogForward(fSeconds), ); }
void simPause() { SIM_FORWARD(_psimCurrent->Pause(), ); }
void simRequestPause() { SIM_FORWARD(_psimCurrent->RequestPause(), ); }
void simRequestUnPause() { SIM_FORWARD(_psimCurrent->RequestUnPause(), ); }
void simUnPause() { SIM_FORWARD(_psimCurrent->UnPause(), ); }
BOOL simIsPauseRequested() { SIM_FORWARD(_psimCurrent->si_bPauseRequested, TRUE); }
BOOL simIsPaused() { SIM_FORWARD(_psimCurrent->si_bPaused, TRUE); }
void simDisconnect() { SIM_FORWARD(_psimCurrent->Disconnect(), ); }
BOOL simIsConnected() { SIM_FORWARD(_psimCurrent->si_bConnected, FALSE); }
void simReset() { SIM_FORWARD(_psimCurrent->Reset(), ); }
void simClearThinkers() { SIM_FORWARD(_psimCurrent->ClearThinkers(), ); }
void simStart_t(const char* strFile) { SIM_FORWARD(_psimCurrent->Start_t(strFile, FALSE), ); }
void simLoad_t(const char* strFile) { SIM_FORWARD(_psimCurrent->Load_t(strFile), ); }
void simSave_t(const char* strFile) { SIM_FORWARD(_psimCurrent->Save_t(strFile), ); }
void simStop() { SIM_FORWARD(_psimCurrent->Stop(), ); }
void simChangeWorld(const CString& strFile) { SIM_FORWARD(_psimCurrent->ChangeWorld(strFile.c_str()), ); }
BOOL simIsLoading() {
  if (_psimCurrent == nullptr) return FALSE;
  return _psimCurrent->IsLoading();
}
CString simGetWorldName() {
  if (_psimCurrent == nullptr) return CString("");
  return _psimCurrent->GetWorldName();
}
CString simGetLoadingWorldPath() { SIM_FORWARD(_psimCurrent->GetLoadingWorldPath(), CString("")); }

#undef SIM_FORWARD

// ---- Declarations ----

void mdDeclareSimulation() {
  if (CSimulation::md_pdtDataType != nullptr && CSimulation::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CSimulation, "CSimulation", 1, "", 0);
  MD_END_CLASS();
}

void mdDeclareSimulationSettings() {
  if (mdFindDataByName("sim_fStepMin") != nullptr) {
    return;
  }
  MD_SETTING(sim_fStepMin, "FLOAT", DIF_CONSOLE, "Min allowed step");
  MD_SETTING(sim_fStepMax, "FLOAT", DIF_CONSOLE, "Max allowed step");
  MD_SETTING(sim_fSyncRate, "FLOAT", DIF_CONSOLE, "Sync rate");
  MD_SETTING(sim_fRealTimeFactor, "FLOAT", DIF_CONSOLE, "Real time factor");
  MD_SETTING(sim_bCheckWorldVersion, "BOOL", DIF_CONSOLE, "Check world version before simulation");
  MD_SETTING(sim_bReportMemoryUsage, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "Report memory usage");
  MD_SETTING(sim_bReportOpenedFiles, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "Report opened files");
}

}  // namespace DrovaneEngine
