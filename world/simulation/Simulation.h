// Simulations: a world run in simulated time, stepped by the host once per frame; the list of
// simulations and the current one, whose time is the engine's clock; world starts, changes,
// saved games and the forwarders that act on the current simulation.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CResource;
class CResourceLoader;
class CWorld;

// The engine's clock: the simulation time of the step being run (the renderer, the sync lists
// and entity code read it). Every step writes it.
extern Time _tmCurrentTime;

// Settings of the step and of world loading.
extern FLOAT sim_fStepMin;
extern FLOAT sim_fStepMax;
extern FLOAT sim_fSyncRate;
extern FLOAT sim_fRealTimeFactor;
extern BOOL sim_bCheckWorldVersion;
extern BOOL sim_bReportMemoryUsage;
extern BOOL sim_bReportOpenedFiles;

// The markers around the source world's file name in a saved game, findable by a byte search.
inline constexpr const char* WSD_SOURCE_START = "{WLD_SRC_FN_START:";
inline constexpr const char* WSD_SOURCE_END = ":WLD_SRC_FN_END}";

// The data of a saved game, owned by its world.
class CWorldSaveData {
  MD_DECLARE_ROOT_CLASS(CWorldSaveData)
 public:
  CWorldSaveData() = default;
  CWorldSaveData(const CWorldSaveData&) = delete;
  CWorldSaveData& operator=(const CWorldSaveData&) = delete;
  virtual ~CWorldSaveData() = default;

  Time wsd_tmSimTime{0};        // simulation time at saving
  ULONG wsd_ulSaveCounter = 0;  // save counter of the source world; all bits when it was none
  CString wsd_strWorldFN;       // the source world's file name between the markers
};

// The world's save data; null (and a guard breach) for a null world.
CWorldSaveData* wldGetSaveData(CWorld* pwo);
// Replaces the world's save data by a new, empty one and returns it; null for a null world.
CWorldSaveData* wldPrepareSaveData(CWorld* pwo);

class CSimulation {
  MD_DECLARE_CLASS(CSimulation)
 public:
  CSimulation();
  CSimulation(const CSimulation&) = delete;
  CSimulation& operator=(const CSimulation&) = delete;
  ~CSimulation();

  void OnSetCurrent();
  void OnUnsetCurrent();

  // Time.
  void Step();
  void AdvanceCursorTime();
  Time Now() const { return si_tmNow; }
  FLOAT GetStep() const { return si_fStep; }
  void SetNow(Time tm);
  void JogForward(FLOAT fSeconds);
  void ResetTime();
  void Reset();
  void ClearThinkers();

  // Pause.
  void Pause();
  void LocalPause();
  void LocalUnPause();
  BOOL LocalIsPaused() const;
  void RequestPause();
  void RequestUnPause();
  void UnPause();
  void Disconnect();

  // Starting, changing and stopping worlds; saving.
  void Start_t(const char* strFile, BOOL bSavedGame);
  void Load_t(const char* strFile);
  void Join_t(int iA, int iB);
  void StartDemoPlayback_t(const char* strFile);
  void ChangeWorld(const char* strFile);
  void BlockWorldStart() { si_bWorldStartBlocked = TRUE; }
  void UnblockWorldStart() { si_bWorldStartBlocked = FALSE; }
  BOOL IsLoading() const;
  const CString& GetWorldName() const { return si_strWorldName; }
  CString GetLoadingWorldPath() const;
  static CString GetSourceWorldFN(const char* strFile);
  // 1 when the step may go on, 0 while a change is pending.
  BOOL HandleWorldChanges();
  Ptr<CWorld> LoadWorld(Ptr<CWorld> pwoLoaded);
  void StartWorldNow(Ptr<CWorld> pwoLoaded);
  void OnSimStart();
  void StopWorld(BOOL bChange);
  void Stop();
  void Save_t(const char* strFile);

  INDEX si_ctSteps = 0;
  Ptr<CWorld> si_pwoWorld;
  CString si_strWorldName;
  Time si_tmCursor{0};
  Time si_tmNow{0};
  Time si_tmPrevious{0};
  Time si_tmLastRealTime{0};
  FLOAT si_fStep = 0.0f;
  BOOL si_bPauseRequested = FALSE;
  BOOL si_bPaused = FALSE;
  BOOL si_bLocalPause = FALSE;
  BOOL si_bStarted = FALSE;
  BOOL si_bConnected = FALSE;
  BOOL si_bWorldStartBlocked = TRUE;
  BOOL si_bInStep = FALSE;
  Ptr<CWorld> si_pwoCarryOver;
  CStaticStackArray<CMetaPointer> si_ampCarried;
  BOOL si_bPreChangeNotified = FALSE;
  BOOL si_bLoadingSavedGame = FALSE;
  CResourceLoader* si_prlLoader;  // owned

 private:
  // The file of the world being started, held in the stock from the check in Start_t until the
  // loader has taken it (not declared).
  Ptr<CResource> si_pwoStarting;
  void ResetTimesForStart();
  // Makes the simulation's world current (null when it has none).
  void MakeWorldCurrent();
  // The engine clock follows the simulation's time.
  void SetEngineClock();
};

// The list of simulations and the current one.
CSimulation* simAddNewSimulation();
void simRemoveSimulation_t(CSimulation* psim);
void simSetCurrent(CSimulation* psim);
CSimulation* simGetCurrent();
BOOL simAreSimulationsRunning();
// The current simulation's world made current again (after something else was current).
void RefreshCurrentWorld();

// Forwarders to the current simulation. Without one, those that say so log a guard breach the
// first time and give the neutral value.
BOOL simIsStarted();
FLOAT simGetStep();
Time simNow();
void simSetNow(Time tm);
void simJogForward(FLOAT fSeconds);
void simPause();
void simRequestPause();
void simRequestUnPause();
void simUnPause();
BOOL simIsPauseRequested();
BOOL simIsPaused();
void simDisconnect();
BOOL simIsConnected();
void simReset();
void simClearThinkers();
void simStart_t(const char* strFile);
void simLoad_t(const char* strFile);
void simSave_t(const char* strFile);
void simStop();
void simChangeWorld(const CString& strFile);
BOOL simIsLoading();
CString simGetWorldName();
CString simGetLoadingWorldPath();

}  // namespace DrovaneEngine
