// The host's network play: a served world or a joined one, in real time.
#include "host/NetHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Ident.h"
#include "Core/Stock.h"
#include "Core/String.h"
#include "host/DemoHost.h"
#include "host/HostProject.h"
#include "network/ClientInterface.h"
#include "network/Demo.h"
#include "network/NetworkSettings.h"
#include "network/Replication.h"
#include "network/ServerInterface.h"
#include "startup/VariantList.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityNetworkDescriptor.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"
#include "world/machine/ScriptModule.h"
#include "world/simulation/Simulation.h"
#include "world/machine/VirtualMachine.h"
#include "world/entities/World.h"

namespace drovane_host {

const char* const nh_strUsage =
    "  --server WORLD   serve a world file to clients over UDP in real time\n"
    "    --port N       the server's UDP port (default: net_iPort, 25600)\n"
    "  --connect HOST[:PORT]  join the world a server serves (default port: net_iPort)\n"
    "  --seconds N      real seconds to serve or play, then a clean disconnect (default: until the\n"
    "                   connection ends; a server 60)\n"
    "  --state-dump FILE  at the exit, one sorted line per networked entity but the avatars\n"
    "  --calls N        numbered reliable calls 0..N-1, a few a frame: a client's to its avatar's\n"
    "                   FromClient, the server's to each avatar's FromServer\n"
    "                   a refused or lost connection exits with status 1 and its reason\n";

namespace {

bool ParseNumber(const char* str, double dMin, double dMax, double& d) {
  char* pchEnd = nullptr;
  d = strtod(str, &pchEnd);
  return pchEnd != str && *pchEnd == 0 && d >= dMin && d <= dMax;
}

// The world's avatar class is the one whose name ends in "Avatar".
bool IsAvatarClass(CDataType* pdt) {
  if (pdt == nullptr) return false;
  const std::string str = pdt->GetNameText();
  return str.size() >= 6 && str.compare(str.size() - 6, 6, "Avatar") == 0;
}

// The avatar class's member that holds its client's index: the INDEX whose name ends in
// "_iClient"; null when the class has none.
const CEntityMemberDescriptor* ClientMember(CEntityClass* pec) {
  CEntityNetworkDescriptor* pend = pec != nullptr ? pec->ec_pndNetwork : nullptr;
  for (INDEX m = 0; pend != nullptr && m < pend->end_aemdMembers.Count(); m++) {
    const CEntityMemberDescriptor& emd = pend->end_aemdMembers[m];
    const std::string strName = emd.emd_strName.c_str();
    if (emd.emd_eType == EMT_ULONG && strName.size() >= 8 &&
        strName.compare(strName.size() - 8, 8, "_iClient") == 0) {
      return &emd;
    }
  }
  return nullptr;
}

// The client index an avatar holds; -1 for an entity that is not an avatar or holds none.
INDEX AvatarClient(CEntity* pen) {
  if (pen == nullptr || !IsAvatarClass(pen->mdGetDataType())) return -1;
  const CEntityMemberDescriptor* pemd = ClientMember(pen->en_pecClass.Get());
  if (pemd == nullptr) return -1;
  SLONG sl = -1;
  memcpy(&sl, reinterpret_cast<const UBYTE*>(pen) + pemd->emd_slOffset, 4);
  return sl;
}

// "Avatar <client>:" and the avatar's own whole-number members (its records of the calls), as
// this side has them.
void PrintAvatar(CEntity* pen) {
  std::string str = "Avatar " + std::to_string(AvatarClient(pen)) + ":";
  CDataType_Struct* pdts = dynamic_cast<CDataType_Struct*>(pen->mdGetDataType());
  for (INDEX i = 0; pdts != nullptr && i < pdts->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    CDataType* pdt = pdtsm->GetType();
    const std::string strType = pdt != nullptr ? pdt->GetNameText() : "";
    if (strType != "SLONG" && strType != "INDEX") continue;
    SLONG sl;
    memcpy(&sl, reinterpret_cast<const UBYTE*>(pen) + pdtsm->GetOffset(), 4);
    str += std::string(" ") + pdtsm->GetName() + "=" + std::to_string(sl);
  }
  printf("%s\n", str.c_str());
  fflush(stdout);
}

// One numbered call of a script function with a single SLONG argument. The calls a frame makes
// stay few, so that one frame never queues more than its batch can carry.
constexpr INDEX NH_CALLS_PER_FRAME = 4;
void CallNumbered(CEntity* pen, const char* strFunction, SLONG slNumber) {
  try {
    CVariant vnt = vntINDEXToVariant(slNumber);
    CDynamicContainer<CVariant> cvnt;
    cvnt.Add(&vnt);
    vmGenericFunctionCall_t(CMetaPointer(pen->mdGetDataType(), pen), strFunction, &cvnt, TRUE);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
}

// The host's part of the game: each joining client gets an avatar (an entity of the world's
// avatar class, when its scripts have one), which goes when the client's record is freed.
class CAvatars {
 public:
  std::map<INDEX, Handle<CEntity>> av_mAvatars;

  static CEntityClass* AvatarClass() {
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity != nullptr && IsAvatarClass(pec->ec_pdtEntity)) return pec;
    }
    return nullptr;
  }
  void Step(CServerInterface& si) {
    for (INDEX i = 0; i < si.si_ctClientSlots; i++) {
      const INDEX iState = si.Record(i).rc_iState;
      auto it = av_mAvatars.find(i);
      if (iState == 3 && it == av_mAvatars.end()) {
        Give(si, i);
      } else if (iState < 0 && it != av_mAvatars.end()) {
        Remove(i);
      }
    }
  }
  void Give(CServerInterface& si, INDEX iClient) {
    Handle<CEntity> hen;
    CEntityClass* pec = AvatarClass();
    if (pec != nullptr) {
      CEntityProperties* pep = pec->CreateEntityProperties();
      CEntity* pen = pep != nullptr ? pep->SpawnEntity() : nullptr;
      // The properties are made by the class's meta-data (a script class's too): they go the
      // same way, not by the C++ delete.
      if (pep != nullptr) pep->Delete();
      if (pen != nullptr) {
        hen = Handle<CEntity>(pen);
        // The avatar knows its client when its class has a member for it (only that member:
        // the class's other members keep their start values).
        if (const CEntityMemberDescriptor* pemd = ClientMember(pec)) {
          const SLONG sl = iClient;
          memcpy(reinterpret_cast<UBYTE*>(pen) + pemd->emd_slOffset, &sl, 4);
        }
      }
    }
    av_mAvatars[iClient] = hen;
    if (hen.GetHandle() != 0) {
      printf("Client %d has avatar %08X\n", int(iClient), unsigned(hen.GetHandle()));
      fflush(stdout);
    }
    netSetAvatar(hen, iClient);
    si.SetEntityOwner(hen, iClient);
  }
  void Remove(INDEX iClient) {
    CEntity* pen = av_mAvatars[iClient].Get();
    if (pen != nullptr) {
      PrintAvatar(pen);
      pen->Delete();
    }
    av_mAvatars.erase(iClient);
    av_mCalls.erase(iClient);
  }
  // The server's numbered calls to each avatar, from 0 to ctCalls-1, a few a frame.
  std::map<INDEX, INDEX> av_mCalls;
  void Call(INDEX ctCalls) {
    for (const auto& it : av_mAvatars) {
      CEntity* pen = it.second.Get();
      INDEX& iNext = av_mCalls[it.first];
      for (INDEX i = 0; pen != nullptr && i < NH_CALLS_PER_FRAME && iNext < ctCalls; i++) {
        CallNumbered(pen, "FromServer", iNext++);
      }
    }
  }
  bool IsAvatar(HANDLE h) const {
    for (const auto& it : av_mAvatars) {
      if (it.second.GetHandle() == h && h != 0) return true;
    }
    return false;
  }
};

// One line per networked entity: the server's handle, the class and the replicated members
// as the wire carries them (floats in 1/256, handles as the server's).
class CStateDumper : public CEntityIterator {
 public:
  CClientInterface* sd_pci = nullptr;  // null on the server
  const CAvatars* sd_pav = nullptr;
  bool sd_bAvatars = false;  // avatars listed too
  // On a client: the members as the client last received them (its baselines), not the entity's
  // own, which its scripts may have changed since (static entities run theirs on every side).
  bool sd_bReceived = false;
  std::vector<std::string> sd_astrLines;

  HANDLE ServerHandle(HANDLE h) const {
    if (sd_pci == nullptr || h == 0) return h;
    return sd_pci->ReverseMapEntityHandle(h).GetHandle();
  }
  void ProcessEntity(Handle<CEntity> hen) override {
    CEntity* pen = hen.Get();
    if (pen == nullptr || (pen->en_ulFlags & ENF_BASELINE) != 0) return;
    const ENetBehavior eb = pen->GetNetBehavior();
    if (eb != NEB_STATIC && eb != NEB_DYNAMIC && eb != NEB_PREDICTED) return;
    const HANDLE hServer = ServerHandle(hen.GetHandle());
    if (hServer == 0) return;  // the client's own entity, not the server's
    // Avatars come and go with their clients: neither side lists them (the clients know them
    // by their class, as the server chooses it).
    if (!sd_bAvatars && sd_pav != nullptr && sd_pav->IsAvatar(hServer)) return;
    if (!sd_bAvatars && IsAvatarClass(pen->mdGetDataType())) return;
    std::string str =
        strPrintF("%1 %2", strArg(ULONG(hServer), "08X"), pen->mdGetDataType()->GetNameText()).c_str();
    CEntityClass* pec = pen->en_pecClass.Get();
    CEntityNetworkDescriptor* pend = pec != nullptr ? pec->ec_pndNetwork : nullptr;
    const CEntity* penMembers = pen;
    bool bServerHandles = false;  // handle members hold the server's handles already
    if (sd_bReceived && sd_pci != nullptr) {
      CRemapTableEntry rte;
      if (sd_pci->GetRemapEntry(hServer, rte) < 0 || rte.rte_penBaseline == nullptr)
        return;  // nothing received
      penMembers = rte.rte_penBaseline;
      bServerHandles = true;
    }
    for (INDEX m = 0; pend != nullptr && m < pend->end_aemdMembers.Count(); m++) {
      const CEntityMemberDescriptor& emd = pend->end_aemdMembers[m];
      const UBYTE* pub = reinterpret_cast<const UBYTE*>(penMembers) + emd.emd_slOffset;
      std::string strValue;
      switch (emd.emd_eType) {
        case EMT_FLOAT: {
          FLOAT f;
          memcpy(&f, pub, 4);
          strValue = std::to_string(netQuantiseFloat(f));
          break;
        }
        case EMT_BOOL:
        case EMT_ULONG:
        case EMT_ENUM: {
          SLONG sl;
          memcpy(&sl, pub, 4);
          strValue = std::to_string(sl);
          break;
        }
        case EMT_UBYTE:
          strValue = std::to_string(*pub);
          break;
        case EMT_UWORD: {
          UWORD uw;
          memcpy(&uw, pub, 2);
          strValue = std::to_string(uw);
          break;
        }
        case EMT_IDENT: {
          IDENT id;
          memcpy(&id, pub, sizeof(id));
          strValue = strConvertIDToString(id);
          break;
        }
        case EMT_STRING:
          strValue = std::string("\"") + vmGetStringSlot(pub) + "\"";
          break;
        case EMT_HANDLE: {
          HANDLE h;
          memcpy(&h, pub, sizeof(h));
          strValue = strPrintF("%1", strArg(ULONG(bServerHandles ? h : ServerHandle(h)), "08X")).c_str();
          break;
        }
        default:
          continue;
      }
      const std::string strName = emd.emd_strName.c_str();
      str += " " + strName.substr(strName.rfind('.') + 1) + "=" + strValue;
    }
    sd_astrLines.push_back(str);
  }
};

bool WriteStateDump(const std::string& strFile, CClientInterface* pci, const CAvatars* pav) {
  if (strFile.empty()) return true;
  CStateDumper sd;
  sd.sd_pci = pci;
  sd.sd_pav = pav;
  if (wldGetCurrent() != nullptr) wldIterateEntities(&sd);
  std::sort(sd.sd_astrLines.begin(), sd.sd_astrLines.end());
  // An absolute path is taken as it is, a relative one under the application root.
  const CString strPath = strFile[0] == '/' ? CString(strFile.c_str()) : filSoftToHardPath(strFile.c_str());
  FILE* pf = fopen(strPath.c_str(), "w");
  if (pf == nullptr) {
    conErrorF("Cannot write the state dump %1.\n", strArg(strFile.c_str(), "q"));
    return false;
  }
  for (const std::string& str : sd.sd_astrLines) fprintf(pf, "%s\n", str.c_str());
  const bool bOK = fclose(pf) == 0;
  if (!bOK) conErrorF("Cannot write the state dump %1.\n", strArg(strFile.c_str(), "q"));
  return bOK;
}

}  // namespace

std::vector<std::string> nhStateLines(CClientInterface* pci) {
  CStateDumper sd;
  sd.sd_pci = pci;
  sd.sd_bAvatars = true;
  sd.sd_bReceived = true;
  if (wldGetCurrent() != nullptr) wldIterateEntities(&sd);
  std::sort(sd.sd_astrLines.begin(), sd.sd_astrLines.end());
  return sd.sd_astrLines;
}

namespace {

// The project and its running game, current for the call's life.
class CGame {
 public:
  CHostProject* ga_pprj;
  CHostProjectInstance* ga_ppri;
  CSimulation* ga_psim;
  BOOL ga_bAllowCompile;
  explicit CGame(FLOAT fStep) {
    ga_bAllowCompile = scc_bAllowCompile;
    scc_bAllowCompile = TRUE;
    ga_pprj = new CHostProject;
    wldSetProject(ga_pprj);
    ga_ppri = new CHostProjectInstance;
    ga_ppri->pri_pprjProject = ga_pprj;
    ga_ppri->pri_psimSimulation = simAddNewSimulation();
    ga_psim = ga_ppri->pri_psimSimulation;
    simSetCurrent(ga_psim);
    priSetCurrent(ga_ppri);
    sim_fSyncRate = 1.0f / fStep;
    sim_fStepMin = 0.001f;
    sim_fStepMax = 0.1f;
    sim_fRealTimeFactor = 1.0f;
  }
  ~CGame() {
    priSetCurrent(nullptr);
    delete ga_ppri;
    wldUnsetProject();
    scc_bAllowCompile = ga_bAllowCompile;
  }
  // The reason of the last disconnect the engine told of; "" when none.
  std::string DisconnectReason() const { return ga_ppri->hpi_strDisconnectReason; }
};

// Real time: a frame, then a sleep to the next frame's time.
class CFrameClock {
 public:
  explicit CFrameClock(double dStep) : fc_dStep(dStep), fc_tmStart(std::chrono::steady_clock::now()) {}
  void Sleep() {
    fc_ctFrames++;
    const auto tmNext = fc_tmStart + std::chrono::duration<double>(fc_dStep * double(fc_ctFrames));
    const auto tmNow = std::chrono::steady_clock::now();
    if (tmNext > tmNow) {
      std::this_thread::sleep_until(tmNext);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // never a busy loop
    }
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - fc_tmStart).count();
  }
  double fc_dStep;
  std::chrono::steady_clock::time_point fc_tmStart;
  INDEX fc_ctFrames = 0;
};

}  // namespace

bool nhParseOption(int argc, const char* const* argv, int& i, CNetOptions& no, std::string& strError) {
  const std::string strArg = argv[i];
  auto Value = [&]() -> const char* {
    if (i + 1 >= argc) {
      strError = strArg + " needs a value";
      return nullptr;
    }
    return argv[++i];
  };
  double d = 0.0;
  if (strArg == "--server") {
    if (const char* str = Value()) no.no_strServe = str;
  } else if (strArg == "--connect") {
    if (const char* str = Value()) no.no_strConnect = str;
  } else if (strArg == "--state-dump") {
    if (const char* str = Value()) no.no_strStateDump = str;
  } else if (strArg == "--port") {
    const char* str = Value();
    if (str != nullptr && ParseNumber(str, 1, 65535, d) && d == double(int(d))) {
      no.no_iPort = int(d);
    } else if (str != nullptr) {
      strError = "--port needs a port from 1 to 65535";
    }
  } else if (strArg == "--calls") {
    const char* str = Value();
    if (str != nullptr && ParseNumber(str, 0, 100000, d) && d == double(int(d))) {
      no.no_iCalls = int(d);
    } else if (str != nullptr) {
      strError = "--calls needs a count from 0 to 100000";
    }
  } else if (strArg == "--seconds") {
    const char* str = Value();
    if (str != nullptr && ParseNumber(str, 0, 1000000, d)) {
      no.no_dSeconds = d;
    } else if (str != nullptr) {
      strError = "--seconds needs seconds from 0 to 1000000";
    }
  } else {
    return false;
  }
  return true;
}

std::string nhCheckOptions(const CNetOptions& no) {
  if (no.IsServing() && no.IsJoining()) return "--server and --connect exclude each other";
  if (no.no_iPort >= 0 && !no.IsServing()) return "--port needs --server";
  if ((no.no_dSeconds >= 0 || !no.no_strStateDump.empty() || no.no_iCalls > 0) && !no.IsServing() &&
      !no.IsJoining()) {
    return "--seconds, --state-dump and --calls need --server or --connect";
  }
  return "";
}

namespace {

// Finds the avatar of the client's own index among the world's entities.
class CAvatarFinder : public CEntityIterator {
 public:
  INDEX af_iClient = -1;
  CEntity* af_pen = nullptr;
  void ProcessEntity(Handle<CEntity> hen) override {
    if (af_pen == nullptr && af_iClient >= 0 && AvatarClient(hen.Get()) == af_iClient) af_pen = hen.Get();
  }
};

// Prints every avatar the client knows.
class CAvatarLister : public CEntityIterator {
 public:
  void ProcessEntity(Handle<CEntity> hen) override {
    CEntity* pen = hen.Get();
    if (pen != nullptr && (pen->en_ulFlags & ENF_BASELINE) == 0 && IsAvatarClass(pen->mdGetDataType()))
      PrintAvatar(pen);
  }
};

// The client's numbered calls to its own avatar, once the server's avatar for it has arrived;
// the first says which avatar it is.
void CallOwnAvatar(CClientInterface& ci, INDEX ctCalls, INDEX& iNext) {
  CAvatarFinder af;
  af.af_iClient = ci.GetClientIndex();
  if (af.af_iClient < 0 || wldGetCurrent() == nullptr) return;
  wldIterateEntities(&af);
  if (af.af_pen == nullptr) return;
  if (iNext == 0) {
    printf("Calling avatar %d\n", int(af.af_iClient));
    fflush(stdout);
  }
  for (INDEX i = 0; i < NH_CALLS_PER_FRAME && iNext < ctCalls; i++)
    CallNumbered(af.af_pen, "FromClient", iNext++);
}

}  // namespace

namespace {
// How long a clean end sends its disconnect messages: the disconnect period (and a margin), or,
// when a signal stopped the play, one second: the first send and the channel's resends of it
// within half a second each, so that a stopped program ends within the two seconds a user
// waits for. A peer that hears none of them times the connection out.
double ClosingWait(double dPeriod) { return hp_iStopSignal != 0 ? std::min(dPeriod, 1.0) : dPeriod; }
}  // namespace


int nhServe(const CNetOptions& no) {
  if (no.no_iPort >= 0) net_iPort = no.no_iPort;
  CGame ga(FLOAT(no.no_dStepSeconds));
  CSimulation& sim = *ga.ga_psim;
  const CString strWorld = no.no_strServe.c_str();
  std::vector<Ptr<CResource>> apresModules;
  if (!hpLoadScriptModules(strFileDir(strWorld.c_str()), apresModules)) return 1;
  CServerInterface si;
  netSetCurrent(&si);
  si.Initialize();
  int iResult = 0;
  if (!si.ni_ciComm.IsNetworkEnabled()) {
    conErrorF("Cannot serve on port %1.\n", net_iPort);
    iResult = 1;
  }
  if (iResult == 0) {
    // Every slot is public and the server itself takes one, so one connection stays free
    // beyond the players: a client that finds the game full hears "No free slots available"
    // through it instead of asking unanswered until it gives up.
    si.SetSlotCounts(si.si_ctClientSlots, 0);
    try {
      sim.Start_t(strWorld.c_str(), FALSE);
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
      iResult = 1;
    }
  }
  CAvatars av;
  if (iResult == 0) {
    sim.UnblockWorldStart();
    CFrameClock fcLoad(0.001);
    while (sim.IsLoading() && hp_iStopSignal == 0 && fcLoad.Seconds() < 60.0) {
      sim.Step();
      netStep();
      fcLoad.Sleep();
    }
    if (sim.si_pwoWorld.Get() == nullptr && hp_iStopSignal == 0) {
      conErrorF("The world %1 did not start.\n", strArg(strWorld, "q"));
      iResult = 1;
    } else if (sim.si_pwoWorld.Get() == nullptr) {
      iResult = -1;  // stopped by a signal before the world ran: nothing to serve or end
    }
  }
  if (iResult == 0) {
    printf("Serving %s on port %u\n", strWorld.c_str(), unsigned(si.ni_ciComm.ci_soSocket.so_uwPort));
    fflush(stdout);
    const double dSeconds = no.no_dSeconds >= 0 ? no.no_dSeconds : 60.0;
    CFrameClock fc(no.no_dStepSeconds);
    while (fc.Seconds() < dSeconds && si.ni_iState != -1 && hp_iStopSignal == 0) {
      sim.Step();
      dhNetStep();
      av.Step(si);
      av.Call(no.no_iCalls);
      fc.Sleep();
    }
    hpEndStop();
    for (const auto& it : av.av_mAvatars) {
      if (it.second.Get() != nullptr) PrintAvatar(it.second.Get());
    }
    if (!WriteStateDump(no.no_strStateDump, nullptr, &av)) iResult = 1;
    // A demo records the game: it ends with the play, before the shutdown.
    if (demIsRecordingDemo()) demStopDemoRecording();
    // A clean end: every client hears that the server shuts down.
    // Without a client there is nobody to tell: the server closes at once.
    bool bClients = false;
    for (INDEX i = 0; i < si.si_ctClientSlots; i++) bClients = bClients || si.Record(i).rc_iState >= 0;
    si.Disconnect();
    const double dWait = bClients ? ClosingWait(DOUBLE(net_fDisconnectPeriod) + 2.0) : 0.0;
    CFrameClock fcEnd(no.no_dStepSeconds);
    while (si.ni_iState != -1 && fcEnd.Seconds() < dWait) {
      netStep();
      fcEnd.Sleep();
    }
  }
  if (si.ni_iState != -1) si.Close();
  netSetCurrent(nullptr);
  return iResult < 0 ? 0 : iResult;
}

int nhJoin(const CNetOptions& no) {
  std::string strHost = no.no_strConnect;
  int iPort = net_iPort;
  const size_t iColon = strHost.rfind(':');
  if (iColon != std::string::npos) {
    double d = 0;
    if (!ParseNumber(strHost.substr(iColon + 1).c_str(), 1, 65535, d) || d != double(int(d))) {
      conErrorF("--connect needs HOST or HOST:PORT with a port from 1 to 65535.\n");
      return 2;
    }
    iPort = int(d);
    strHost = strHost.substr(0, iColon);
  }
  const ULONG ulHost = comStringToAddress(strHost.c_str());
  if (ulHost == 0 || ulHost == 0xFFFFFFFFu) {
    conErrorF("Cannot resolve the server's address %1.\n", strArg(strHost.c_str(), "q"));
    return 1;
  }
  net_ulServerAddress = ulHost;
  net_uwServerPort = UWORD(iPort);
  CGame ga(FLOAT(no.no_dStepSeconds));
  CSimulation& sim = *ga.ga_psim;
  CClientInterface ci;
  netSetCurrent(&ci);
  ci.Initialize();
  int iResult = 0;
  try {
    sim.Join_t(FALSE, FALSE);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    iResult = 1;
  }
  if (iResult == 0 && !sim.si_bConnected) {
    conErrorF("Cannot connect to %1.\n", strArg(no.no_strConnect.c_str(), "q"));
    iResult = 1;
  }
  std::vector<Ptr<CResource>> apresModules;
  CString strModulesOf = "";
  bool bPlayed = false;
  INDEX iCalled = 0;
  if (iResult == 0) {
    CFrameClock fc(no.no_dStepSeconds);
    const double dSeconds = no.no_dSeconds >= 0 ? no.no_dSeconds : 1e9;
    const std::string strServer = strHost + ":" + std::to_string(iPort);
    double dNextAttemptReport = 1.0;
    // No answer within the connection time-out (or before the play's time is up) ends the
    // client with status 1; each second of waiting says how often it asked.
    auto NoAnswer = [&]() {
      conErrorF("No answer from %1 after %2 s and %3 connect requests.\n", strServer.c_str(),
                strArg(fc.Seconds(), ".1"), ci.ni_ciComm.ci_ctConnectRequests);
      iResult = 1;
    };
    while (fc.Seconds() < dSeconds && hp_iStopSignal == 0) {
      // The world's scripts load before its file does.
      if (ci.ci_strWorldName != "" && ci.ci_strWorldName != strModulesOf) {
        strModulesOf = ci.ci_strWorldName;
        if (!hpLoadScriptModules(strFileDir(strModulesOf.c_str()), apresModules)) {
          iResult = 1;
          break;
        }
        sim.UnblockWorldStart();
      }
      sim.Step();
      dhNetStep();
      if (ci.ni_iState == 5) {
        bPlayed = true;
        if (iCalled < no.no_iCalls) CallOwnAvatar(ci, no.no_iCalls, iCalled);
      }
      if (ci.IsConnecting() && ci.HasTimedOut()) {
        NoAnswer();
        break;
      }
      if (ci.IsConnecting() && fc.Seconds() >= dNextAttemptReport) {
        printf("Connecting to %s: %d connect requests, no answer yet\n", strServer.c_str(),
               int(ci.ni_ciComm.ci_ctConnectRequests));
        fflush(stdout);
        dNextAttemptReport += 1.0;
      }
      if (ci.ni_iState == -1) {
        const std::string strReason = ga.DisconnectReason();
        // The server's shutdown after the client played is an end like any other.
        if (!(bPlayed && strReason == "Server is shutting down.")) {
          if (!bPlayed && ci.ci_iClient < 0 && !strReason.empty()) {
            conErrorF("%1 refused the connection: %2\n", strServer.c_str(), strReason.c_str());
          } else {
            conErrorF("Disconnected: %1\n", strReason.empty() ? "the connection ended" : strReason.c_str());
          }
          iResult = 1;
        }
        break;
      }
      fc.Sleep();
    }
    if (iResult == 0 && hp_iStopSignal == 0) {
      if (ci.IsConnecting()) {
        NoAnswer();
      } else if (!bPlayed) {
        // The server answered, but the play's time ended before the game let this client in.
        conErrorF("Did not get into the game at %1 within %2 s: %3.\n", strServer.c_str(), strArg(fc.Seconds(), ".1"),
                  ci.ni_iState == 4 ? "the world was still loading" : "the server had not accepted the connection");
        iResult = 1;
      }
    }
  }
  hpEndStop();
  if (bPlayed && wldGetCurrent() != nullptr) {
    CAvatarLister al;
    wldIterateEntities(&al);
  }
  if (!WriteStateDump(no.no_strStateDump, &ci, nullptr)) iResult = 1;
  if (demIsRecordingDemo()) demStopDemoRecording();
  if (ci.ni_iState != -1 && ci.ni_iState != 1 && ci.ni_iState != 2) {
    // A clean end: the server hears that this client leaves.
    ci.Disconnect();
    const double dWait = ClosingWait(DOUBLE(net_fDisconnectPeriod) + 1.0);
    CFrameClock fcEnd(no.no_dStepSeconds);
    while (ci.ni_iState != -1 && fcEnd.Seconds() < dWait) {
      netStep();
      fcEnd.Sleep();
    }
  }
  if (ci.ni_iState != -1) ci.Close();
  netSetCurrent(nullptr);
  return iResult;
}

}  // namespace drovane_host
