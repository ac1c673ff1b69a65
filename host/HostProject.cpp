// The headless game: loads the game's script modules, starts a world or loads a saved game,
// steps the simulation with a fixed step for the simulated time asked and saves the game; a
// macro program given to it runs in the world.
#include "host/HostProject.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/MetaDeclare.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "Core/String.h"
#include "macro/interpreter/MacroThread.h"
#include "macro/parser/MacroParser.h"
#include "macro/program/MacroProgram.h"
#include "collision/Hull.h"
#include "network/LocalInterface.h"
#include "physics/Body.h"
#include "physics/PhysicsDomain.h"
#include "physics/mechanisms/Mechanism.h"
#include "physics/mechanisms/MechanismScript.h"
#include "startup/Benchmark.h"
#include "startup/VariantList.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "startup/NativeCall.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"
#include "world/simulation/Simulation.h"
#include "world/entities/World.h"

namespace drovane_host {

volatile std::sig_atomic_t hp_iStopSignal = 0;

namespace {
// A play that has not seen its stop a second after the signal is held up by a script that does
// not end: the script that runs then is stopped.
void OnStopOverdue(int) { vmInterruptRunningScript(); }
}  // namespace

void hpRequestStop(int iSignal) {
  hp_iStopSignal = iSignal;
  // The step under way finishes as it would (its scripts end their work); only a script that
  // holds it up longer is interrupted.
  struct sigaction sa = {};
  sa.sa_handler = &OnStopOverdue;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(1);
}

void hpEndStop() {
  if (hp_iStopSignal == 0) return;
  alarm(0);
  vmClearInterrupt();
}

void CHostProjectInstance::HandleMessage(const CString& strMessage, const CVariantList* pvlArgs) {
  hpi_astrMessages.push_back(strMessage.c_str());
  if (strMessage == "Message.Network.DisconnectedByServer" && pvlArgs != nullptr && pvlArgs->Count() > 0) {
    hpi_strDisconnectReason = pvlArgs->vl_avnt[0].vnt_pviVariantImp->ToString().c_str();
  }
}

// ---- The macro program ----

CHostProjectInstance::~CHostProjectInstance() { StopMacroProgram(); }

CEnumeratedSession* CHostProjectInstance::GetEnumeratedSession() {
  hpi_esSession.es_strName = simGetWorldName();
  return &hpi_esSession;
}

void CHostProjectInstance::StartMacroProgram() {
  CMacroProgram* pmp = static_cast<CMacroProgram*>(hpi_presMacro.Get());
  CWorld* pwo = pri_psimSimulation != nullptr ? pri_psimSimulation->si_pwoWorld.Get() : nullptr;
  if (pmp == nullptr || pwo == nullptr || hpi_pmiMacro != nullptr) {
    return;
  }
  hpi_pmiMacro = new CMacroInterpreter;
  // The running world is a copy without entity properties: the names are those of the world
  // file's properties, whose entity ids the running entities carry. The first entity of a name
  // holds it. After a world change the file is the new world's: the one held names another.
  const CString& strWorld = pri_psimSimulation->GetWorldName();
  const CResourceFile* prfNames = hpi_presNames.Get() != nullptr ? hpi_presNames->GetResourceFile() : nullptr;
  if (prfNames == nullptr || prfNames->GetFileName() != strWorld) {
    hpi_presNames = nullptr;
    if (strWorld.Length() > 0) {
      hpi_presNames = resObtainResource(CWorld::md_pdtDataType, 0, 0, 0, strWorld.c_str(), nullptr);
    }
  }
  CWorld* pwoNames = dynamic_cast<CWorld*>(hpi_presNames.Get());
  if (pwoNames != nullptr) {
    for (INDEX i = 0; i < pwoNames->wo_cepProperties.Count(); i++) {
      const CEntityProperties* pep = pwoNames->wo_cepProperties.Pointer(i);
      if (pep == nullptr || pep->ep_strName.Length() == 0 || pep->ep_ulEntityID == 0xFFFFFFFFu) {
        continue;
      }
      CEntity* pen = pwo->FindEntityByID(pep->ep_ulEntityID);
      const IDENT idName = strConvertStringToID(pep->ep_strName.c_str());
      if (pen == nullptr || !idName.IsValid() || hpi_pmiMacro->mi_pmii->IsGlobalVar(idName)) {
        continue;
      }
      hpi_pmiMacro->SetVarValue(idName, vntHandleToVariant(CMetaHandle(pen, pen->mdGetDataType())));
    }
  }
  hpi_pmiMacro->StartProgramFunction(pmp, strConvertStringToID("Main"), CVariant(), FALSE);
}

void CHostProjectInstance::StepMacroProgram() {
  if (hpi_pmiMacro != nullptr) {
    hpi_pmiMacro->OnStep();
  }
}

void CHostProjectInstance::StopMacroProgram() {
  // Deleted inside one of its own passes (a world stopped by a script that a macro action
  // called), the interpreter goes when that pass ends.
  CMacroInterpreter* pmi = hpi_pmiMacro;
  hpi_pmiMacro = nullptr;
  delete pmi;
}

Ptr<CResource> hpLoadMacroProgram(const char* strFile) {
  std::string strSource;
  try {
    CStream strm;
    strm.OpenFile_t(strFile, "r");
    if (mdIsGenericFileStream(strm)) {
      strm.Close();
      Ptr<CResource> pres = resObtainResource_t(CMacroProgram::md_pdtDataType, strFile);
      if (pres.Get() == nullptr || !mdIsDerivedFrom(pres->mdGetDataType(), CMacroProgram::md_pdtDataType)) {
        ThrowF_t("It holds no macro program.");
      }
      return pres;
    }
    const SLONG slSize = strm.GetSize_t();
    strSource.resize(size_t(slSize));
    if (slSize > 0) strm.Read_t(strSource.data(), slSize);
  } catch (const CException& e) {
    conErrorF("Cannot read the macro program %1: %2\n", strArg(strFile, "q"), e.GetDescription());
    return Ptr<CResource>();
  }
  // A zero byte ends no source text: it is an error at its place, and the text before it is
  // compiled.
  const size_t iZero = strSource.find('\0');
  if (iZero != std::string::npos) {
    INDEX iLine = 1, iColumn = 1;
    for (size_t i = 0; i < iZero; i++) {
      iColumn = strSource[i] == '\n' ? 1 : iColumn + 1;
      iLine += strSource[i] == '\n';
    }
    conErrorF("%1(%2,%3) : error : A macro program's text holds no zero byte.\n", strFile, iLine, iColumn);
    strSource.resize(iZero);
  }
  Ptr<CMacroProgram> pmp = new CMacroProgram;
  pmp->Compile(strSource.c_str());
  for (INDEX i = 0; i < mpaGetErrorCount(); i++) {
    const CMacroError& me = mpaGetError(i);
    conErrorF("%1(%2,%3) : error : %4\n", strFile, me.mer_iLineNumber, me.mer_iColumn + 1,
              me.GetErrorDescription());
  }
  return Ptr<CResource>(pmp.Get());
}

namespace {

// Sends the event from the entity: the macro threads that wait for it run at once. An empty
// name or an entity that is gone sends nothing.
void hpSendMacroEvent(Handle<CEntity> henSender, CString strEvent) {
  CEntity* pen = henSender.Get();
  const IDENT idEvent = strConvertStringToID(strEvent.c_str());
  if (pen == nullptr || strEvent.Length() == 0 || !idEvent.IsValid()) {
    return;
  }
  macSendEvent(pen, idEvent);
}

}  // namespace

void hpDeclareGameFunctions() {
  if (mdFindDataByName("hpSendMacroEvent") != nullptr) {
    return;
  }
  mdModuleDeclareBeg("Game");
  mdDeclareFunction("hpSendMacroEvent", "void", {{"Handle<CEntity>", "henSender"}, {"CString", "strEvent"}},
                    0, 0, "", vmNativeStubAddress<&hpSendMacroEvent>());
  mdModuleDeclareEnd();
}

namespace {

// The part of the mechanism whose body is pbo; "" when it has none there, and for the one body
// of a mechanism of one body, which stands for its entity as a plain body does.
CString PartOfMechanism(CMechanism* pmch, CBody* pbo) {
  INDEX ctBodies = 0;
  IDENT idPart = _st_idInvalid;
  for (INDEX i = 0; pmch != nullptr && i < pmch->GetPartsCount(); i++) {
    const CMechanismPart& mp = pmch->mch_aptMechanismParts[i];
    if (mp.mp_pboBody == nullptr) continue;
    ctBodies++;
    if (mp.mp_pboBody == pbo) idPart = mp.mp_idPartName;
  }
  if (ctBodies < 2 || idPart == _st_idInvalid) return CString("");
  return CString(strConvertIDToString(idPart));
}

}  // namespace

CString hpGetBodyPartName(CBody* pbo) {
  if (pbo == nullptr) return CString("");
  // A mechanism's part hulls ride on the part's body as its children and know their mechanism,
  // whoever built it; the mechanism's parts say which body is whose.
  for (CAspect* pas = pbo->GetFirstChild(); pas != nullptr; pas = pas->GetNextSibling()) {
    const CHull* phu = dynamic_cast<const CHull*>(pas);
    if (phu != nullptr && phu->GetMechanism() != nullptr) return PartOfMechanism(phu->GetMechanism(), pbo);
  }
  // A part without hulls: the mechanism its entity's script built.
  return PartOfMechanism(mchGetEntityMechanism(pbo->GetOwner()), pbo);
}

namespace {

// ---- The physics trace ----

// The trace of one play: the bodies' lines after each step that reaches the next multiple of
// 0.5 s of simulated time (0.5 s is 2^31 units of Time, so the slots are counted exactly), and at
// the end. Slots count from absolute simulated time, so a loaded game traces the times the game
// it was saved from would have traced on. Names come from the world file, as the macro
// program's do: the running world is a copy without entity properties.
class CPhysicsTrace {
 public:
  // Opens the file; false, with the reason printed, when it cannot be written.
  bool Open(const std::string& strFile) {
    pt_strFile = strFile;
    try {
      pt_strm.OpenFile_t(strFile.c_str(), "w");
    } catch (const CException& e) {
      return Fail(e.GetDescription());
    }
    return true;
  }
  bool IsOpen() const { return pt_strm.IsOpen(); }
  // The play steps on from tmStart (the time before its first step), in steps of about
  // 2 * tmHalfStep.
  void Start(Time tmStart, Time tmHalfStep) {
    pt_tmHalfStep = tmHalfStep;
    pt_iLastSlot = Slot(tmStart);
  }
  void AfterStep(CSimulation& sim) {
    const SQUAD iSlot = Slot(sim.Now());
    if (!IsOpen() || iSlot <= pt_iLastSlot) return;
    pt_iLastSlot = iSlot;
    Write(sim);
  }
  // The state the play ends in (unless the last lines were of that very time), and the file
  // closed; false, with the reason printed, when the trace could not be written whole.
  bool End(CSimulation& sim) {
    if (IsOpen() && !(pt_bWritten && pt_tmWritten == sim.Now())) Write(sim);
    if (IsOpen()) {
      try {
        pt_strm.Close_t();
      } catch (const CException& e) {
        Fail(e.GetDescription());
      }
    }
    pt_presNames = nullptr;
    return !pt_bFailed;
  }

 private:
  SQUAD Slot(Time tm) const { return (tm + pt_tmHalfStep).value >> 31; }
  bool Fail(const char* strWhy) {
    std::string str = strWhy;
    while (!str.empty() && (str.back() == '\n' || str.back() == ' ')) str.pop_back();
    conErrorF("Cannot write the physics trace %1: %2\n", strArg(pt_strFile.c_str(), "q"), str.c_str());
    pt_bFailed = true;
    pt_strm.Close();
    return false;
  }
  // The entities' names by id, from the file of the world that runs (read again after a world
  // change); the first name given to an id holds.
  void ReadNames(CSimulation& sim) {
    const CString& strWorld = sim.GetWorldName();
    const CResourceFile* prf = pt_presNames.Get() != nullptr ? pt_presNames->GetResourceFile() : nullptr;
    if (prf != nullptr && prf->GetFileName() == strWorld) return;
    pt_presNames = nullptr;
    pt_mapNames.clear();
    if (strWorld.Length() > 0) {
      pt_presNames = resObtainResource(CWorld::md_pdtDataType, 0, 0, 0, strWorld.c_str(), nullptr);
    }
    CWorld* pwoNames = dynamic_cast<CWorld*>(pt_presNames.Get());
    if (pwoNames == nullptr) return;
    for (INDEX i = 0; i < pwoNames->wo_cepProperties.Count(); i++) {
      const CEntityProperties* pep = pwoNames->wo_cepProperties.Pointer(i);
      if (pep == nullptr || pep->ep_strName.Length() == 0 || pep->ep_ulEntityID == 0xFFFFFFFFu) continue;
      pt_mapNames.emplace(pep->ep_ulEntityID, pep->ep_strName.c_str());
    }
  }
  void Write(CSimulation& sim) {
    pt_bWritten = true;
    pt_tmWritten = sim.Now();
    ReadNames(sim);
    struct CLine {
      std::string strName;
      ULONG ulEntity;
      INDEX iInDomain;
      CBody* pbo;
    };
    std::vector<CLine> aLines;
    CWorld* pwo = sim.si_pwoWorld.Get();
    CPhysicsDomain* ppd = pwo != nullptr ? pwo->wo_ppdPhysics : nullptr;
    for (INDEX i = 0; ppd != nullptr && i < ppd->pd_cboBodies.Count(); i++) {
      CBody* pbo = ppd->pd_cboBodies[i];
      if (pbo == nullptr) continue;
      const CEntity* pen = pbo->GetOwner();
      const ULONG ulEntity = pen != nullptr ? pen->GetEntityID() : 0xFFFFFFFFu;
      std::string strName;
      const auto it = pt_mapNames.find(ulEntity);
      if (it != pt_mapNames.end()) {
        strName = it->second;
      } else {
        strName = pen != nullptr ? "#" + std::to_string(ulEntity) : std::string("#");
      }
      const CString strPart = hpGetBodyPartName(pbo);
      if (strPart.Length() > 0) strName += std::string(".") + strPart.c_str();
      aLines.push_back({strName, ulEntity, i, pbo});
    }
    std::sort(aLines.begin(), aLines.end(), [](const CLine& l1, const CLine& l2) {
      if (l1.strName != l2.strName) return l1.strName < l2.strName;
      if (l1.ulEntity != l2.ulEntity) return l1.ulEntity < l2.ulEntity;
      return l1.iInDomain < l2.iInDomain;
    });
    std::string strOut;
    const std::string strTime = Number(sim.Now().GetSecondsD());
    for (const CLine& l : aLines) {
      const QuatVect qv = l.pbo->GetAbsPlacement();
      const Vector3f v = l.pbo->GetVelocity();
      strOut += "phy t=" + strTime + " " + l.strName + " p=" + Number(qv.v.x) + "," + Number(qv.v.y) + "," +
                Number(qv.v.z) + " q=" + Number(qv.q.x) + "," + Number(qv.q.y) + "," + Number(qv.q.z) + "," +
                Number(qv.q.w) + " v=" + Number(v.x) + "," + Number(v.y) + "," + Number(v.z) +
                (l.pbo->IsActive() ? " awake\n" : " asleep\n");
    }
    try {
      if (!strOut.empty()) pt_strm.Write_t(strOut.data(), SLONG(strOut.size()));
    } catch (const CException& e) {
      Fail(e.GetDescription());
    }
  }
  // Six decimals; a value that prints as zero prints without a sign.
  static std::string Number(DOUBLE d) {
    char ach[64];
    snprintf(ach, sizeof(ach), "%.6f", d);
    return strcmp(ach, "-0.000000") == 0 ? std::string("0.000000") : std::string(ach);
  }

  std::string pt_strFile;
  CStream pt_strm;
  Time pt_tmHalfStep{0};
  SQUAD pt_iLastSlot = 0;
  bool pt_bWritten = false;  // some lines were written, the last of time pt_tmWritten
  Time pt_tmWritten{0};
  bool pt_bFailed = false;
  Ptr<CResource> pt_presNames;  // the world file that names the entities
  std::map<ULONG, std::string> pt_mapNames;
};

// The folder as it is spelled on disk, relative to the application root ("content/" for
// "Content/" or "content//"): a world names its modules as they were spelled where it was
// written, and a module reached by two spellings would be loaded twice, its types declared
// again. The folder as given when it lies outside the root or cannot be resolved.
CString OnDiskSpelling(const CString& strDir) {
  if (strDir.Length() == 0 || strDir[0] == '$') return strDir;
  const std::string strRoot = filSoftToHardPath(".").c_str();
  const std::string strHard = filSoftToHardPath(strDir).c_str();
  char* pchRoot = strRoot.empty() ? nullptr : realpath(strRoot.c_str(), nullptr);
  char* pchHard = strHard.empty() ? nullptr : realpath(strHard.c_str(), nullptr);
  CString strOut = strDir;
  if (pchRoot != nullptr && pchHard != nullptr) {
    const std::string strR = pchRoot;
    const std::string strH = pchHard;
    const std::string strPrefix = strR == "/" ? "/" : strR + "/";
    if (strH.compare(0, strPrefix.size(), strPrefix) == 0 && strH.size() > strPrefix.size()) {
      strOut = CString((strH.substr(strPrefix.size()) + "/").c_str());
    } else if (strH == strR) {
      strOut = "";
    }
  }
  free(pchRoot);
  free(pchHard);
  return strOut;
}

// Loads every script module of the folder and registers its entity classes; the modules stay
// loaded while the holder lives. FALSE, with the error printed, when one cannot be loaded.
bool LoadScriptModules(const CString& strGivenDir, std::vector<Ptr<CResource>>& apresModules) {
  const CString strDir = OnDiskSpelling(strGivenDir);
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
      // Some descriptions end with their own line break; the message is one line.
      std::string strWhy = e.GetDescription();
      while (!strWhy.empty() && (strWhy.back() == '\n' || strWhy.back() == ' ')) strWhy.pop_back();
      conErrorF("Cannot load the script module %1: %2\n", strArg(strFile, "q"), strWhy.c_str());
      return false;
    }
  }
  return true;
}

// Steps until the pending change is done (the loader works in the background); at most a minute.
// The game is always ready for the next world, also for one that a world just started asks for.
// A step with a change pending stops the running world first: its macro program goes before,
// while the world still exists, so that its waits leave that world's event list.
void StepUntilStarted(CSimulation& sim, CHostProjectInstance& pri) {
  const auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sim.IsLoading() && hp_iStopSignal == 0 && std::chrono::steady_clock::now() < tmEnd) {
    if (sim.si_pwoWorld.Get() != nullptr) {
      pri.StopMacroProgram();
    }
    sim.UnblockWorldStart();
    sim.Step();
    pri.StepMacroProgram();
    netStep();
    if (sim.IsLoading()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// FALSE, with the reason printed, when references that the world's files name (its entities'
// classes, the mechanism holder a model names) could not be resolved while it started, counted
// from ulFailedBefore: the world would play without what was refused, so it is not played.
bool StartedWhole(ULONG ulFailedBefore, const CString& strFile) {
  if (resGetFailedReferenceCount() == ulFailedBefore) return true;
  conErrorF("The world %1 refers to resources that cannot be read (above); it is not played.\n",
            strArg(strFile, "q"));
  return false;
}

int Play(const CPlayOptions& po, CHostProjectInstance& pri, CSimulation& sim, CLocalInterface& li) {
  const bool bLoad = !po.po_strLoad.empty();
  const CString strFile = bLoad ? po.po_strLoad.c_str() : po.po_strWorld.c_str();
  // The game's scripts live beside its worlds.
  const CString strSource = bLoad ? CSimulation::GetSourceWorldFN(strFile.c_str()) : strFile;
  // A trace that cannot be written is refused before anything plays.
  CPhysicsTrace pt;
  if (!po.po_strPhysicsTrace.empty() && !pt.Open(po.po_strPhysicsTrace)) {
    return 1;
  }
  if (!po.po_strMacro.empty()) {
    pri.hpi_presMacro = hpLoadMacroProgram(po.po_strMacro.c_str());
    if (pri.hpi_presMacro.Get() == nullptr) {
      return 1;
    }
  }
  std::vector<Ptr<CResource>> apresModules;
  if (!LoadScriptModules(strFileDir(strSource.c_str()), apresModules)) {
    return 1;
  }
  if (pri.hpi_presMacro.Get() != nullptr) {
    // The world file that names the entities (a saved game's source world), held while its
    // world plays; a start takes the same file from the stock, a change to another world that
    // world's file.
    pri.hpi_presNames = resObtainResource(CWorld::md_pdtDataType, 0, 0, 0, strSource.c_str(), nullptr);
    if (pri.hpi_presNames.Get() == nullptr && bLoad) {
      // A world that does not start reports itself; a saved game plays without the names.
      conWarningF(
          "The saved game's world %1 cannot be read: its entities have no names in the macro program.\n",
          strArg(strSource, "q"));
    }
  }
  // The module list of the local role names the files of the entity classes just loaded.
  li.Initialize();
  // Fixed steps of simulated time, whatever the real time: the run is the same on every machine.
  sim_fSyncRate = FLOAT(1.0 / po.po_dStepSeconds);
  sim_fStepMin = 0.001f;
  sim_fStepMax = 0.1f;
  sim_fRealTimeFactor = 1.0f;
  mdClearUnknownTypes();
  const ULONG ulFailedBefore = resGetFailedReferenceCount();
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
  StepUntilStarted(sim, pri);
  if (sim.si_pwoWorld.Get() == nullptr) {
    if (hp_iStopSignal != 0) {
      hpEndStop();
      return 0;  // stopped before it started: the host reports the signal
    }
    conErrorF("The world %1 did not start.\n", strArg(strFile, "q"));
    return 1;
  }
  // Entities of classes that no loaded module declares were left out of the world: it would
  // play without them, so it is refused.
  const CStringArray astrUnknown = mdGetUnknownTypes();
  if (astrUnknown.Count() > 0) {
    for (INDEX i = 0; i < astrUnknown.Count(); i++) {
      conErrorF("%1 needs the class %2, which no script module (*.scm) in %3 declares.\n", strArg(strFile, "q"),
                astrUnknown[i].c_str(), strArg(strFileDir(strSource.c_str()), "q"));
    }
    conErrorF("The world's script modules must be next to it; %1 is not played.\n", strArg(strFile, "q"));
    return 1;
  }
  if (!StartedWhole(ulFailedBefore, strFile)) {
    return 1;
  }
  if (bLoad) {
    // A saved game holds no macro threads (the interpreter is the host's): the program starts
    // again in the loaded game.
    pri.StartMacroProgram();
  }
  // The step that started the world is the first of the run.
  const Time tmStart = sim.Now() - Time::FromSeconds(sim.GetStep());
  const Time tmEnd = tmStart + Time::FromSecondsD(po.po_dRunSeconds);
  const Time tmHalfStep = Time::FromSecondsD(po.po_dStepSeconds / 2);
  pt.Start(tmStart, tmHalfStep);
  const bool bFrames = bool(po.po_fnFrame);
  while ((bFrames ? (po.po_dRunSeconds <= 0.0 || sim.Now() + tmHalfStep < tmEnd) : sim.Now() + tmHalfStep < tmEnd) &&
         hp_iStopSignal == 0) {
    if (sim.IsLoading()) {
      // A script (perhaps called by the macro program) asked for another world: it starts as the
      // first did, and the play goes on in it.
      const CString strNext = sim.GetLoadingWorldPath();
      const ULONG ulFailedBeforeChange = resGetFailedReferenceCount();
      StepUntilStarted(sim, pri);
      if (sim.si_pwoWorld.Get() == nullptr) {
        if (hp_iStopSignal != 0) {
          hpEndStop();
          return 0;
        }
        conErrorF("The world %1 did not start.\n", strArg(strNext, "q"));
        return 1;
      }
      if (!StartedWhole(ulFailedBeforeChange, strNext)) {
        return 1;
      }
      continue;
    }
    // The benchmark charges the step to the simulation's sections (it switches to AI and
    // physics itself); the host plays no sound and draws no frame yet, so its own sections stay
    // empty.
    bmkChangeTimer(BMT_MSC);
    sim.Step();
    pri.StepMacroProgram();
    pt.AfterStep(sim);
    hp_pfnNetStep();
    bmkChangeTimer(BMT_SFX);
    bmkChangeTimer(BMT_GFX);
    bmkChangeTimer(BMT_MSC);
    bmkTick();
    if (bFrames && !po.po_fnFrame()) {
      break;
    }
  }
  hpEndStop();
  conInfoF("Played %1 at %2 seconds.\n", strArg(sim.GetWorldName(), "q"),
           strArg(sim.Now().GetSecondsD(), ".2f"));
  // The trace ends with the state the game is saved in.
  const bool bTraced = pt.End(sim);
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
  if (!bTraced) {
    return 1;  // the reason is printed
  }
  for (const std::string& str : pri.hpi_astrMessages) {
    if (str == PRI_MSG_WORLD_LOAD_FAILED || str == PRI_MSG_WRONG_WORLD_VERSION) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

void (*hp_pfnNetStep)() = &netStep;

bool hpLoadScriptModules(const CString& strDir, std::vector<Ptr<CResource>>& apresModules) {
  // The game's own functions are declared before any script compiles against them.
  hpDeclareGameFunctions();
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
  hpDeclareGameFunctions();
  const int iResult = Play(po, *ppri, sim, li);
  // The interpreter goes while its world still runs: its waits leave the world's event list.
  ppri->StopMacroProgram();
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
