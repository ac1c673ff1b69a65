// A simulation's worlds: starting one (a level or a saved game) through the asynchronous loader,
// the change that every step drives, entities carried over into the next world, stopping, and
// saving the running world as a saved game.
#include <cmath>
#include <cstring>
#include <string>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Ident.h"
#include "Core/Loader.h"
#include "Core/MetaData.h"
#include "Core/MetaDeclare.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "Core/Translate.h"
#include "startup/Benchmark.h"
#include "startup/Text.h"
#include "world/WorldDeclarationUnits.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/entities/NetworkHooks.h"
#include "world/simulation/Project.h"
#include "world/entities/ScriptingDomain.h"
#include "world/simulation/Simulation.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

CString TimeStamp() { return timToString(timUTCToLocal(timUTCNow())); }

DOUBLE SecondsSince(Time tm) { return (timUptimeNow() - tm).GetSecondsD(); }

// Restores a global on every exit of a scope.
template <class T>
class CRestore {
 public:
  CRestore(T& v, T vNew) : r_v(v), r_vOld(v) { v = vNew; }
  ~CRestore() { r_v = r_vOld; }
  CRestore(const CRestore&) = delete;
  CRestore& operator=(const CRestore&) = delete;

 private:
  T& r_v;
  T r_vOld;
};

CWorld* AsWorld(CResource* pres) {
  if (pres == nullptr || !mdIsDerivedFrom(pres->mdGetDataType(), CWorld::md_pdtDataType)) {
    return nullptr;
  }
  return static_cast<CWorld*>(pres);
}

// The type a typedef stands for, typedefs followed; null stays null.
CDataType* FollowTypedefs(CDataType* pdt) {
  for (INDEX i = 0; pdt != nullptr && pdt->GetKind() == DTT_TYPEDEF && i < MD_MAX_TYPE_CHAIN; i++) {
    pdt = static_cast<CDataType_Typedef*>(pdt)->GetTarget();
  }
  return pdt;
}

// The code name of the first FLOAT or DOUBLE read into the object of that class (its own
// members and its bases', embedded records followed) whose value is not a finite number; ""
// when every one is finite. Members that are never read (temporary, not saved) are skipped.
std::string FirstNonFiniteMember(const CDataType_Struct* pdts, const UBYTE* pub, INDEX iDepth) {
  if (pdts == nullptr || iDepth > MD_MAX_TYPE_CHAIN) return "";
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    if ((pdtsm->GetFlags() & (SMF_TEMPORARY | SMF_DONTSAVE)) != 0) continue;
    CDataType* pdt = FollowTypedefs(pdtsm->GetType());
    const UBYTE* pubMember = pub + pdtsm->GetOffset();
    if (pdt == md_pdtFLOAT) {
      FLOAT f;
      memcpy(&f, pubMember, sizeof(f));
      if (!std::isfinite(f)) return pdtsm->GetName();
    } else if (pdt == md_pdtDOUBLE) {
      DOUBLE d;
      memcpy(&d, pubMember, sizeof(d));
      if (!std::isfinite(d)) return pdtsm->GetName();
    } else if (pdt != nullptr && pdt->GetKind() == DTT_STRUCT) {
      // An embedded record (a vector, a placement): its values are read as the holder's.
      const std::string str = FirstNonFiniteMember(static_cast<CDataType_Struct*>(pdt), pubMember, iDepth + 1);
      if (!str.empty()) return std::string(pdtsm->GetName()) + "." + str;
    }
  }
  return FirstNonFiniteMember(pdts->GetBaseStruct(), pub, iDepth + 1);
}

// What makes the entities of a world as read unfit to start: a script entity whose class did
// not resolve (its module has no class of that index), or a value that is not a finite number (a
// placement of NaN would spread through everything it touches). "" when the world is sound.
std::string WorldContentError(const CWorld& wo) {
  for (INDEX i = 0; i < wo.wo_cenEntities.Count(); i++) {
    const CEntity* pen = wo.wo_cenEntities.Pointer(i);
    if (pen == nullptr) continue;
    CDataType* pdt = pen->mdGetDataType();
    const std::string strClass = pdt != nullptr ? strConvertIDToString(pdt->GetName()) : "?";
    const std::string strEntity = "entity " + std::to_string(pen->GetEntityID()) + " (" + strClass + ")";
    // A script entity is always of its module's entity class; a native one may have none.
    if (pen->en_pecClass.Get() == nullptr && pdt != nullptr && (pdt->GetFlags() & DTF_SCRIPTDEFINED) != 0) {
      return strEntity + " has no entity class: its module declares none under the index the world names";
    }
    pdt = FollowTypedefs(pdt);
    if (pdt != nullptr && pdt->GetKind() == DTT_STRUCT) {
      const std::string strMember =
          FirstNonFiniteMember(static_cast<CDataType_Struct*>(pdt), reinterpret_cast<const UBYTE*>(pen), 0);
      if (!strMember.empty()) return strEntity + " holds " + strMember + ", which is not a finite number";
    }
  }
  return "";
}

// The save counter of the world file of that name; all bits when it is no world.
ULONG SourceWorldVersion(const CString& strName) {
  Ptr<CResource> pres = resObtainResource(CWorld::md_pdtDataType, 0, 0, 1, strName.c_str(), nullptr);
  CWorld* pwo = AsWorld(pres.Get());
  return pwo != nullptr ? pwo->wo_ulSaveCounter : 0xFFFFFFFFu;
}

// The source world's name that a saved game's data names; "" when the markers are missing.
CString SourceWorldName(const CWorldSaveData& wsd) {
  CString str = wsd.wsd_strWorldFN;
  if (strRemoveHead(str, WSD_SOURCE_START) && strRemoveTail(str, WSD_SOURCE_END)) {
    return str;
  }
  return CString("");
}

// Whether a saved game's source world still is the version it was saved from; reports the
// mismatch, and tells the project instance when the check is on.
BOOL CheckSavedGameVersion(const CWorldSaveData& wsd, const CString& strName) {
  if (SourceWorldVersion(strName) == wsd.wsd_ulSaveCounter) {
    return TRUE;
  }
  conErrorF("World version doesn't match saved game version. Refusing to load saved game (%1).\n", strName);
  if (sim_bCheckWorldVersion) {
    priSendMessage(PRI_MSG_WORLD_LOAD_FAILED, nullptr);
  }
  return FALSE;
}

// Entities of the running world that ask to be carried into the next one.
class CCarryOverCollector : public CEntityIterator {
 public:
  void ProcessEntity(Handle<CEntity> hen) override {
    CEntity* pen = hen.Get();
    if (pen != nullptr && pen->PreWorldChange()) {
      coc_amp.Push() = CMetaPointer(pen->mdGetDataType(), pen);
    }
  }
  CStaticStackArray<CMetaPointer> coc_amp;
};

}  // namespace

// ---- Save data ----

CWorldSaveData* wldGetSaveData(CWorld* pwo) {
  if (pwo == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return pwo->wo_pwsdSaveData;
}

CWorldSaveData* wldPrepareSaveData(CWorld* pwo) {
  if (pwo == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  if (pwo->wo_pwsdSaveData != nullptr) {
    CWorldSaveData* pwsd = pwo->wo_pwsdSaveData;
    pwo->wo_pwsdSaveData = nullptr;
    mdDelete(CMetaPointer(pwsd->mdGetDataType(), pwsd));
  }
  pwo->wo_pwsdSaveData = static_cast<CWorldSaveData*>(mdNew_t(CWorldSaveData::md_pdtDataType).mp_pObject);
  return pwo->wo_pwsdSaveData;
}

void mdDeclareWorldSaveData() {
  if (CWorldSaveData::md_pdtDataType != nullptr && CWorldSaveData::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CWorldSaveData, "CWorldSaveData", 3, "", 0);
  MD_MEMBER(wsd_tmSimTime, "Time", "", "1", 0);
  MD_MEMBER(wsd_ulSaveCounter, "ULONG", "", "3", 0);
  MD_MEMBER(wsd_strWorldFN, "CString", "", "2", 0);
  MD_END_CLASS();
}

// ---- Starting ----

void CSimulation::ResetTimesForStart() {
  ResetTime();
  si_bConnected = FALSE;
}

void CSimulation::Start_t(const char* strFile, BOOL bSavedGame) {
  // A world file or saved game that does not read as a world is refused here, before the
  // running game stops, so that the game goes on and nothing is half-loaded. The file stays in
  // the stock while it is held, where the loader finds it.
  {
    Ptr<CResource> pres = resObtainResource(CWorld::md_pdtDataType, 0, 0, 1, strFile, nullptr);
    CWorld* pwo = AsWorld(pres.Get());
    if (pwo == nullptr) {
      ThrowF_t("Cannot start '%1': it is not a world that can be loaded.", strFile);
    }
    const std::string strContent = WorldContentError(*pwo);
    if (!strContent.empty()) {
      ThrowF_t("Cannot start '%1': its %2.", strFile, strContent.c_str());
    }
    if (bSavedGame && pwo->wo_pwsdSaveData != nullptr && sim_bCheckWorldVersion &&
        !CheckSavedGameVersion(*pwo->wo_pwsdSaveData, SourceWorldName(*pwo->wo_pwsdSaveData))) {
      ThrowF_t("Cannot load '%1': its world has changed since it was saved.", strFile);
    }
    if (si_bStarted) {
      // Stopping leaves no simulation current; a simulation that was current stays so, or the
      // engine clock would read no simulation while the new world runs.
      const BOOL bWasCurrent = simGetCurrent() == this;
      Stop();
      if (bWasCurrent) simSetCurrent(this);
    }
    ResetTimesForStart();
    si_prlLoader->PrepareLoader(CWorld::md_pdtDataType, strFile);
    si_bWorldStartBlocked = TRUE;
    si_bPreChangeNotified = FALSE;
    si_bLoadingSavedGame = bSavedGame;
    si_pwoStarting = pwo;
  }
  netOnSimStart();
}

void CSimulation::Load_t(const char* strFile) {
  conLogF(strTranslate("ZIZASimulation.Timestamp=Timestamp: %1\n"), TimeStamp());
  conLogF(strTranslate("ZIZASimulation.Loading=Loading '%1'.\n"), strFile);
  Start_t(strFile, TRUE);
}

void CSimulation::Join_t(int iA, int iB) {
  if (!netIsClient()) {
    ThrowF_t("Failed to connect - network interface not initialized.");
  }
  if (si_bStarted) {
    Stop();
  }
  ResetTimesForStart();
  si_bConnected = netConnect(iA, iB);
  netOnSimStart();
}

void CSimulation::StartDemoPlayback_t(const char* strFile) {
  if (!netIsDemoPlayback()) {
    ThrowF_t("Failed to start demo playback - network interface not initialized.");
  }
  if (si_bStarted) {
    Stop();
  }
  ResetTime();
  netOpenDemoFile(strFile);
  si_bConnected = TRUE;
}

void CSimulation::ChangeWorld(const char* strFile) {
  conTraceF("Changing over to %1\n", strFile);
  si_prlLoader->PrepareLoader(CWorld::md_pdtDataType, strFile);
  si_bWorldStartBlocked = TRUE;
  si_bPreChangeNotified = FALSE;
  si_bLoadingSavedGame = FALSE;
}

BOOL CSimulation::IsLoading() const { return si_prlLoader->IsPrepared(); }

CString CSimulation::GetLoadingWorldPath() const {
  return si_prlLoader->IsPrepared() ? si_prlLoader->GetFileName() : CString("");
}

CString CSimulation::GetSourceWorldFN(const char* strFile) {
  if (strFileExt(strFile) == ".sav") {
    try {
      CStream strm;
      strm.OpenFile_t(strFile, "r");
      if (strm.Find_t(WSD_SOURCE_START)) {
        const SLONG slStart = strm.GetPos_t();
        if (strm.Find_t(WSD_SOURCE_END)) {
          const SLONG slLength = strm.GetPos_t() - slStart - SLONG(strlen(WSD_SOURCE_END));
          std::string str(size_t(slLength > 0 ? slLength : 0), '\0');
          strm.SeekBeg_t(slStart);
          if (slLength > 0) strm.Read_t(str.data(), slLength);
          return CString(str.data(), INDEX(str.size()));
        }
      }
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
    }
  }
  return CString(strFile);
}

// ---- World changes ----

BOOL CSimulation::HandleWorldChanges() {
  CProjectInstance* ppri = priGetCurrent();
  if (!si_prlLoader->IsPrepared()) {
    return TRUE;
  }
  if (si_pwoWorld.Get() != nullptr) {
    const CString strOld = si_strWorldName;
    StopWorld(!netIsRemote());
    if (ppri != nullptr && !ppri->OnWorldStopped(strOld.c_str())) {
      return FALSE;
    }
  }
  if (!si_bPreChangeNotified) {
    si_bPreChangeNotified = TRUE;
    BOOL bOK = TRUE;
    const CString strFile = si_prlLoader->GetFileName();
    if (ppri != nullptr) {
      bOK = ppri->PreWorldChange(strFile.c_str());
    }
    if (netIsServer()) {
      netPreWorldChange(strFile.c_str());
    }
    if (!bOK) {
      return FALSE;
    }
  }
  if (!si_prlLoader->IsLoading()) {
    si_prlLoader->BeginLoading();
  }
  if (!si_prlLoader->IsFinished()) {
    return FALSE;
  }
  if (!si_prlLoader->IsResolved()) {
    si_prlLoader->ResolveResource();
  }
  if (si_bWorldStartBlocked) {
    return FALSE;
  }
  Ptr<CWorld> pwoLoaded = AsWorld(si_prlLoader->GetLoadedResource());
  if (sim_bReportOpenedFiles) {
    fil_bReportFileOpen = TRUE;
  }
  if (pwoLoaded.Get() != nullptr) {
    // A world that a running game changes to is checked as a started one is; refused, it does
    // not start and the game reports the failed load.
    const std::string strContent = WorldContentError(*pwoLoaded);
    if (!strContent.empty()) {
      conErrorF("Cannot start %1: its %2.\n", strArg(si_prlLoader->GetFileName(), "q"), strContent.c_str());
      if (ppri != nullptr) priSendMessage(PRI_MSG_WORLD_LOAD_FAILED, nullptr);
      pwoLoaded = nullptr;
    }
  }
  if (pwoLoaded.Get() != nullptr) {
    StartWorldNow(pwoLoaded);
  }
  si_prlLoader->ResetLoader();
  si_pwoStarting = nullptr;
  si_bPreChangeNotified = FALSE;
  MakeWorldCurrent();
  netPostWorldChange(si_pwoWorld.Get() != nullptr);
  if (ppri != nullptr) {
    ppri->PostWorldChange();
  }
  if (si_pwoWorld.Get() == nullptr) {
    return TRUE;
  }
  CWorldSaveData* pwsd = si_pwoWorld->wo_pwsdSaveData;
  if (pwsd != nullptr) {
    SetNow(pwsd->wsd_tmSimTime);
    SetEngineClock();
    const CString strSource = SourceWorldName(*pwsd);
    if (strSource != "") {
      si_strWorldName = strSource;
    }
    if (!CheckSavedGameVersion(*pwsd, si_strWorldName) && sim_bCheckWorldVersion) {
      // Refused: the saved game does not run.
      StopWorld(FALSE);
      return TRUE;
    }
  }
  if (!si_bLoadingSavedGame && ppri != nullptr) {
    ppri->OnWorldStarted();
  }
  netInitializeEntities();
  if (!si_bLoadingSavedGame) {
    SetEngineClock();
    OnSimStart();
  }
  if (netIsRemote()) {
    netDeleteDynamicEntities();
  }
  return TRUE;
}

void CSimulation::StartWorldNow(Ptr<CWorld> pwoLoaded) {
  Ptr<CWorld> pwo = LoadWorld(pwoLoaded);
  wldSetCurrent(pwo.Get());
  si_pwoWorld = pwo;
  CResourceFile* prf = pwoLoaded->GetResourceFile();
  si_strWorldName = prf != nullptr ? prf->GetFileName() : CString("");
}

Ptr<CWorld> CSimulation::LoadWorld(Ptr<CWorld> pwoLoaded) {
  CResourceFile* prf = pwoLoaded->GetResourceFile();
  if (prf != nullptr && (prf->GetFlags() & WLD_RFF_NEEDSREINIT) != 0) {
    // The text has no line end of its own; without one the next message would run on in its line.
    conErrorF("%1\n",
              strPrintF(strTranslate("ZIZASimulation.WrongWorldVersion=World %1 needs to be reinitialized "
                                     "before running simulation on it."),
                        prf->GetFileName()));
    if (sim_bCheckWorldVersion) {
      priSendMessage(PRI_MSG_WRONG_WORLD_VERSION, nullptr);
    }
  }
  Ptr<CWorld> pwoNew = new CWorld;
  CStaticStackArray<ULONG> aulRemoved;
  if (md_bInEditor) {
    INDEX iPlatform = cor_iEmulatePlatform;
    if (iPlatform < 0) iPlatform = 0;
    if (iPlatform > 2) iPlatform = 2;
    for (INDEX i = 0; i < pwoLoaded->wo_cepProperties.Count(); i++) {
      CEntityProperties* pep = pwoLoaded->wo_cepProperties.Pointer(i);
      if (pep != nullptr && (pep->ep_ulPlatforms & (1u << iPlatform)) == 0 &&
          pep->ep_ulEntityID != 0xFFFFFFFFu) {
        aulRemoved.Push() = pep->ep_ulEntityID;
      }
    }
  }
  wldSetCurrent(pwoNew.Get());
  {
    CRestore<BOOL> rEdit(md_bCopyEditData, FALSE);
    CRestore<BOOL> rShare(md_bShareExposedObjects, TRUE);
    mdCopy(CMetaPointer(pwoNew->mdGetDataType(), pwoNew.Get()),
           CMetaPointer(pwoLoaded->mdGetDataType(), pwoLoaded.Get()));
  }
  for (INDEX i = 0; i < aulRemoved.Count(); i++) {
    CEntity* pen = pwoNew->FindEntityByID(aulRemoved[i]);
    if (pen != nullptr) {
      pen->Delete();
    }
  }
  // Both worlds keep the modules of their objects' classes until those objects go.
  pwoLoaded->HoldScriptModules();
  pwoNew->HoldScriptModules();
  return pwoNew;
}

void CSimulation::OnSimStart() {
  MakeWorldCurrent();
  CWorld* pwo = si_pwoWorld.Get();
  if (pwo == nullptr) {
    return;
  }
  if (si_ampCarried.Count() > 0) {
    if (pwo->wo_psdScripting != nullptr) {
      pwo->wo_psdScripting->OnSimStart();
    }
    CStaticStackArray<CMetaPointer> ampCopies;
    mdCopyMultiple(si_ampCarried, ampCopies);
    si_ampCarried.Clear();
    si_pwoCarryOver = nullptr;
    MakeWorldCurrent();
    if (netIsHost()) {
      for (INDEX i = 0; i < ampCopies.Count(); i++) {
        netAddToRelevant(Handle<CEntity>(static_cast<CEntity*>(ampCopies[i].mp_pObject)));
      }
    }
    for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
      CEntity* pen = pwo->wo_cenEntities.Pointer(i);
      if (pen != nullptr) {
        pen->PostWorldChange();
      }
    }
    MakeWorldCurrent();
  } else {
    pwo->OnSimStart();
  }
  conLogF(strTranslate("ZIZASimulation.Timestamp02=Timestamp: %1\n"), TimeStamp());
  conInfoF(strTranslate("ZIZASimulation.Started=Started simulation on '%1' in %2 seconds.\n"),
           si_strWorldName, strArg(SecondsSince(si_prlLoader->GetLoadStartTime()), ".2f"));
}

void CSimulation::StopWorld(BOOL bChange) {
  const Time tmStart = timUptimeNow();
  if (bmkIsRunning()) {
    bmkStopBenchmarking();
  }
  conLogF(strTranslate("ZIZASimulation.Timestamp=Timestamp: %1\n"), TimeStamp());
  if (bChange) {
    conLogF(strTranslate("ZIZASimulation.ChangeTo=Changing to '%1'.\n"), si_prlLoader->GetFileName());
    CCarryOverCollector coc;
    if (si_pwoWorld.Get() != nullptr) {
      CSetCurrentWorld scw(si_pwoWorld.Get());
      wldIterateEntities(&coc);
    }
    si_pwoCarryOver = new CWorld;
    wldSetCurrent(si_pwoCarryOver.Get());
    si_ampCarried.Clear();
    if (coc.coc_amp.Count() > 0) {
      mdCopyMultiple(coc.coc_amp, si_ampCarried);
    }
  } else {
    // A world that never started has nothing to stop.
    if (si_pwoWorld.Get() != nullptr) {
      conLogF(strTranslate("ZIZASimulation.StopWorld=Stopping world '%1'.\n"), si_strWorldName);
    }
    si_pwoCarryOver = nullptr;
    si_ampCarried.Clear();
  }
  en_bAllowClientDelete = 1;
  Handle<CWorld> hwoOld(si_pwoWorld.Get());
  CString strOldFile;
  if (si_pwoWorld.Get() != nullptr && si_pwoWorld->GetResourceFile() != nullptr) {
    strOldFile = si_pwoWorld->GetResourceFile()->GetFileName();
  }
  si_strWorldName = "";
  si_pwoWorld = nullptr;
  wldSetCurrent(nullptr);
  netOnWorldStop();
  if (si_prlLoader->IsLoading()) {
    si_prlLoader->ResetLoader();
    resFreeUnusedStock();
  }
  if (!md_bInEditor) {
    resFreeUnusedStock();
  }
  en_bAllowClientDelete = 0;
  if (hwoOld.Get() != nullptr) {
    conDebugF("World %1 couldn't be freed from memory!\n", strOldFile);
  }
  conLogF("World stopped in %1sec.\n", strArg(SecondsSince(tmStart), ".2f"));
  if (sim_bReportOpenedFiles) {
    fil_bReportFileOpen = FALSE;
  }
}

void CSimulation::Stop() {
  conLogF(strTranslate("ZIZASimulation.StopTimeStamp=Timestamp: %1\n"), TimeStamp());
  conLogF(strTranslate("ZIZASimulation.StoppingSimulation=Stopping simulation.\n"));
  netOnSimStop();
  MakeWorldCurrent();
  StopWorld(FALSE);
  si_tmLastRealTime = Time{0};
  si_tmNow = Time{0};
  si_tmPrevious = Time{0};
  si_fStep = 0.0f;
  si_bPauseRequested = FALSE;
  si_bPaused = FALSE;
  si_bLocalPause = TRUE;
  si_bStarted = FALSE;
  si_bConnected = FALSE;
  if (simGetCurrent() == this) {
    wldSetCurrent(nullptr);
    simSetCurrent(nullptr);
  }
}

// ---- Saving ----

void CSimulation::Save_t(const char* strFile) {
  if (!si_bStarted || si_prlLoader->IsPrepared() || !netIsLocal() || si_pwoWorld.Get() == nullptr) {
    conErrorF(strTranslate("ZIZASimulation.CantSave=Cannot save '%1', not within a valid simulation.\n"),
              strFile);
    return;
  }
  conLogF(strTranslate("ZIZASimulation.Timestamp=Timestamp: %1\n"), TimeStamp());
  conLogF(strTranslate("ZIZASimulation.Saving=Saving '%1'.\n"), strFile);
  wldSuspendSyncList();

  CRestore<BOOL> rShare(md_bShareExposedObjects, TRUE);
  Ptr<CWorld> pwoCopy = new CWorld;
  {
    CSetCurrentWorld scw(pwoCopy.Get());
    CRestore<BOOL> rEdit(md_bCopyEditData, FALSE);
    mdCopy(CMetaPointer(pwoCopy->mdGetDataType(), pwoCopy.Get()),
           CMetaPointer(si_pwoWorld->mdGetDataType(), si_pwoWorld.Get()));
  }
  CWorldSaveData* pwsd = wldPrepareSaveData(pwoCopy.Get());
  pwsd->wsd_tmSimTime = si_tmNow;
  pwsd->wsd_ulSaveCounter = SourceWorldVersion(si_strWorldName);
  pwsd->wsd_strWorldFN = CString(WSD_SOURCE_START) + si_strWorldName + WSD_SOURCE_END;

  {
    // The copy's file is written beside the old save and renamed over it when whole (Core's
    // safe write), so a failed or interrupted save leaves the old one as it was.
    CSetCurrentWorld scw(pwoCopy.Get());
    // An unnamed file, written under the save's name: it never enters the stock, so a later
    // load reads the saved game from the disk.
    Ptr<CResourceFile> prf = new CResourceFile;
    prf->RegisterResource(pwoCopy.Get(), -1);
    prf->SaveFileAs_t(strFile);
  }

  const CString strPreload = CString(strFile) + ".preload";
  const CString strWorldPreload = si_strWorldName + ".preload";
  try {
    if (filExists(strWorldPreload.c_str())) {
      CString strList;
      strList.LoadText_t(strWorldPreload.c_str());
      Ptr<CText> ptxt = new CText;
      ptxt->FromString(
          (strList + strPrintF("%1:%2\n", filGetFileSize(si_strWorldName.c_str()), si_strWorldName)).c_str());
      Ptr<CResourceFile> prfText = new CResourceFile;
      prfText->RegisterResource(ptxt.Get(), -1);
      prfText->SaveFileAs_t(strPreload.c_str());
    } else if (filExists(strPreload.c_str())) {
      filDeleteFile_t(strPreload.c_str());
    }
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
  pwoCopy = nullptr;
  resFreeUnusedStockTrivial();
}

}  // namespace DrovaneEngine
