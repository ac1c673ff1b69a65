// The headless game: loads the game's script modules, starts a world or loads a saved game,
// steps the simulation with a fixed step for the simulated time asked and saves the game.
#include "host/HostProject.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Stock.h"
#include "Core/String.h"
#include "network/LocalInterface.h"
#include "startup/VariantList.h"
#include "startup/Benchmark.h"
#include "world/EntityClass.h"
#include "world/ScriptModule.h"
#include "world/Simulation.h"
#include "world/World.h"

namespace drovane_host {

void CHostProjectInstance::HandleMessage(const CString& strMessage, const CVariantList* pvlArgs) {
  hpi_astrMessages.push_back(strMessage.c_str());
  if (strMessage == "Message.Network.DisconnectedByServer" && pvlArgs != nullptr && pvlArgs->Count() > 0) {
    hpi_strDisconnectReason = pvlArgs->vl_avnt[0].vnt_pviVariantImp->ToString().c_str();
  }
}

namespace {

// Loads every script module of the folder and registers its entity classes; the modules stay
// loaded while the holder lives. FALSE, with the error printed, when one cannot be loaded.
bool LoadScriptModules(const CString& strDir, std::vector<Ptr<CResource>>& apresModules) {
  CStringArray astrFiles;
  filFindFiles(strDir.Length() > 0 ? strDir.c_str() : ".", "*.scm", astrFiles);
  for (INDEX i = 0; i < astrFiles.Count(); i++) {
    const CString strFile = strDir.Length() > 0 ? astrFiles[i] : strFileName(astrFiles[i]) + ".scm";
    try {
      Ptr<CResource> pres = resObtainResource_t(CScriptModule::md_pdtDataType, strFile.c_str());
      CScriptModule* psm = static_cast<CScriptModule*>(pres.Get());
      resRegisterClassesInModule_t(psm);
      apresModules.push_back(pres);
    } catch (const CException& e) {
      conErrorF("Cannot load the script module %1: %2\n", strArg(strFile, "q"), e.GetDescription());
      return false;
    }
  }
  return true;
}

// Steps until the pending change is done (the loader works in the background); at most a minute.
void StepUntilStarted(CSimulation& sim) {
  sim.UnblockWorldStart();
  const auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sim.IsLoading() && std::chrono::steady_clock::now() < tmEnd) {
    sim.Step();
    netStep();
    if (sim.IsLoading()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int Play(const CPlayOptions& po, CHostProjectInstance& pri, CSimulation& sim, CLocalInterface& li) {
  const bool bLoad = !po.po_strLoad.empty();
  const CString strFile = bLoad ? po.po_strLoad.c_str() : po.po_strWorld.c_str();
  // The game's scripts live beside its worlds.
  const CString strSource = bLoad ? CSimulation::GetSourceWorldFN(strFile.c_str()) : strFile;
  std::vector<Ptr<CResource>> apresModules;
  if (!LoadScriptModules(strFileDir(strSource.c_str()), apresModules)) {
    return 1;
  }
  // The module list of the local role names the files of the entity classes just loaded.
  li.Initialize();
  // Fixed steps of simulated time, whatever the real time: the run is the same on every machine.
  sim_fSyncRate = FLOAT(1.0 / po.po_dStepSeconds);
  sim_fStepMin = 0.001f;
  sim_fStepMax = 0.1f;
  sim_fRealTimeFactor = 1.0f;
  try {
    if (bLoad) {
      sim.Load_t(strFile.c_str());
    } else {
      sim.Start_t(strFile.c_str(), FALSE);
    }
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    return 1;
  }
  StepUntilStarted(sim);
  if (sim.si_pwoWorld.Get() == nullptr) {
    conErrorF("The world %1 did not start.\n", strArg(strFile, "q"));
    return 1;
  }
  // The step that started the world is the first of the run.
  const Time tmStart = sim.Now() - Time::FromSeconds(sim.GetStep());
  const Time tmEnd = tmStart + Time::FromSecondsD(po.po_dRunSeconds);
  const Time tmHalfStep = Time::FromSecondsD(po.po_dStepSeconds / 2);
  while (sim.Now() + tmHalfStep < tmEnd) {
    // The benchmark charges the step to the simulation's sections (it switches to AI and
    // physics itself); the host plays no sound and draws no frame yet, so its own sections stay
    // empty.
    bmkChangeTimer(BMT_MSC);
    sim.Step();
    netStep();
    bmkChangeTimer(BMT_SFX);
    bmkChangeTimer(BMT_GFX);
    bmkChangeTimer(BMT_MSC);
    bmkTick();
  }
  conInfoF("Played %1 at %2 seconds.\n", strArg(sim.GetWorldName(), "q"),
           strArg(sim.Now().GetSecondsD(), ".2f"));
  if (!po.po_strSave.empty()) {
    try {
      sim.Save_t(po.po_strSave.c_str());
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
      return 1;
    }
    if (!filExists(po.po_strSave.c_str())) {
      return 1;  // the reason is printed
    }
  }
  for (const std::string& str : pri.hpi_astrMessages) {
    if (str == PRI_MSG_WORLD_LOAD_FAILED || str == PRI_MSG_WRONG_WORLD_VERSION) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

bool hpLoadScriptModules(const CString& strDir, std::vector<Ptr<CResource>>& apresModules) {
  return LoadScriptModules(strDir, apresModules);
}

int hpPlay(const CPlayOptions& po) {
  if (po.po_strWorld.empty() == po.po_strLoad.empty()) {
    conErrorF("Give either a world to start or a saved game to load.\n");
    return 2;
  }
  if (!(po.po_dStepSeconds >= 0.001 && po.po_dStepSeconds <= 0.1)) {
    conErrorF("The step must be from 0.001 to 0.1 seconds.\n");
    return 2;
  }
  if (!(po.po_dRunSeconds >= 0.0 && po.po_dRunSeconds <= 1e6)) {
    conErrorF("The time to play must be from 0 to 1000000 seconds.\n");
    return 2;
  }
  // Scripts compile from their sources when the compiled file is missing or older.
  const BOOL bAllowCompile = scc_bAllowCompile;
  scc_bAllowCompile = TRUE;
  CHostProject* pprj = new CHostProject;
  wldSetProject(pprj);
  CHostProjectInstance* ppri = new CHostProjectInstance;
  ppri->pri_pprjProject = pprj;
  ppri->pri_psimSimulation = simAddNewSimulation();
  CSimulation& sim = *ppri->pri_psimSimulation;
  simSetCurrent(&sim);
  priSetCurrent(ppri);
  // The game is the host, played under the local role.
  CLocalInterface li;
  netSetCurrent(&li);
  const int iResult = Play(po, *ppri, sim, li);
  priSetCurrent(nullptr);
  delete ppri;  // stops, removes and deletes the simulation
  li.Close();
  netSetCurrent(nullptr);
  wldUnsetProject();
  scc_bAllowCompile = bAllowCompile;
  resFreeUnusedStock();
  return iResult;
}

}  // namespace drovane_host
