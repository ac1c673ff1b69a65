// The client role.
#include "network/ClientInterface.h"

#include <algorithm>
#include <string>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "Core/Translate.h"
#include "network/Neighbours.h"
#include "network/NetworkDeclarationUnits.h"
#include "network/NetworkSettings.h"
#include "network/OnlineInterface.h"
#include "network/Packer.h"
#include "network/RemoteProcedureCalls.h"
#include "network/Replication.h"
#include "network/WorldNetworkHooks_local.h"
#include "startup/VariantList.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "startup/NativeCall.h"
#include "world/simulation/Project.h"
#include "world/simulation/Simulation.h"
#include "world/machine/VirtualMachine.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

// Runs the client end of a network session: connects, loads the world the server names, applies
// the server's entity messages and shuts down again. Step drives it through ni_iState: 1 opens the
// transport, 2 waits for the answer to the connect request, 4 loads a world, 5 plays, 6 says
// goodbye and -1 is closed. Received messages pass through ProcessMessage to a handler; one that
// names an entity or string not here yet goes to the delayed list and is tried again later. The
// remap table ties server handles to client handles and holds a baseline per entity, the state as
// received with the server's own handles. Reading goes packed data to baseline, then baseline to
// entity, with handles translated in that second copy.
CClientInterface* _pciRemapping = nullptr;  // the client whose remapper is installed

// Server handles in received data become client handles; one the client has not seen yet gets
// a reserved handle that the entity's create fills later.
HANDLE ServerToClient(HANDLE hServer) {
  // A null handle stays null, and with no client installed the result is null too, so a
  // translation is meaningful just while a CRemapperScope lives.
  if (hServer == 0 || _pciRemapping == nullptr) return 0;
  CClientInterface& ci = *_pciRemapping;
  auto it = ci.ci_mServer.find(hServer);
  if (it != ci.ci_mServer.end()) return ci.ci_arteRemap[it->second].rte_hClient;
  // A server naming ever more handles cannot grow the table without bound.
  if (ci.ci_arteRemap.Count() >= ci.ci_ctMaxRemap) return 0;
  // The new entry has a client handle but no entity and no baseline. CreateEntity later finds it
  // by server handle, sees that the handle resolves to nothing, and spawns the entity under this
  // same handle, so references copied in the meantime become valid.
  CRemapTableEntry& rte = ci.ci_arteRemap.Push();
  rte.rte_hServer = hServer;
  rte.rte_hClient = hvReserveHandle();
  rte.rte_penBaseline = nullptr;
  const INDEX i = ci.ci_arteRemap.Count() - 1;
  ci.ci_mServer[hServer] = i;
  ci.ci_mClient[rte.rte_hClient] = i;
  return rte.rte_hClient;
}

// Installs the handle translation for the length of a block, and removes it also when an exception
// leaves the block. The destructor sets null instead of restoring a former client, so two scopes
// must not nest: the inner one would switch off the outer one's translation.
class CRemapperScope {
 public:
  explicit CRemapperScope(CClientInterface* pci) {
    _pciRemapping = pci;
    hvSetHandleRemapper(&ServerToClient);
  }
  ~CRemapperScope() {
    hvSetHandleRemapper(nullptr);
    _pciRemapping = nullptr;
  }
};

// Gives the update reader its string table for one block. Like CRemapperScope it ends with null,
// not with the former table, so code that processes further messages must run after the block has
// closed.
class CStringTableScope {
 public:
  explicit CStringTableScope(CStringArray& astr) { net_psaStringArray = &astr; }
  ~CStringTableScope() { net_psaStringArray = nullptr; }
};

// Uses the type the object itself reports, so a copy or read through the pointer covers the
// members of the entity's actual class and not just those of CEntity.
CMetaPointer Mp(CEntity* pen) { return CMetaPointer(pen->mdGetDataType(), static_cast<void*>(pen)); }

// Deletes the world's dynamic and predicted entities.
class CDynamicDeleter : public CEntityIterator {
 public:
  // Collects handles instead of deleting on the spot, because the world is still being iterated.
  // Handles also let DeleteDynamicEntities notice an entity that went away along with an earlier
  // one.
  void ProcessEntity(Handle<CEntity> hen) override {
    CEntity* pen = hen.Get();
    if (pen == nullptr) return;
    const ENetBehavior eb = pen->GetNetBehavior();
    if (eb == NEB_DYNAMIC || eb == NEB_PREDICTED) dd_ahEntities.Push() = hen;
  }
  CStaticStackArray<Handle<CEntity>> dd_ahEntities;
};

// A path a server names (a world, a module) stays under the application root: relative, with
// no ".." part.
bool IsSafeRelativePath(const CString& str) {
  // A colon anywhere is refused, which covers drive letters. The path is then cut at both kinds of
  // slash and whole parts are compared: "a/../b" gives "a", "..", and fails, while "a..b/c" passes
  // because no part equals "..".
  const std::string s = str.c_str();
  if (s.empty() || s[0] == '/' || s[0] == '\\' || s.find(':') != std::string::npos) return false;
  size_t iStart = 0;
  // The bound includes the size itself so the last part is tested as well. For "a/.." the second
  // part starts at 2 and ends at 4; iStart then becomes 5, past the size of 4, and the loop ends.
  while (iStart <= s.size()) {
    size_t iEnd = s.find_first_of("/\\", iStart);
    if (iEnd == std::string::npos) iEnd = s.size();
    if (s.compare(iStart, iEnd - iStart, "..") == 0) return false;
    iStart = iEnd + 1;
  }
  return true;
}

// The temporary properties of a create go as their class made them (a script class's object
// is not allocated by operator new).
void DeleteTemporaryProperties(CEntityProperties*& pep) {
  // The cast to void* yields the address of the complete object, which is what the class's own
  // deletion needs. The pointer is nulled afterwards, so CreateEntity's catch block may call this
  // again without a second delete.
  if (pep != nullptr) mdDelete(CMetaPointer(pep->mdGetDataType(), dynamic_cast<void*>(pep)));
  pep = nullptr;
}

}  // namespace

// Demo playback counts as a client here, so the handle mapping also works for a recorded session.
// The result is null for other roles, and callers must test it.
CClientInterface* cliGetCurrent() {
  CNetworkInterface* pni = netGetCurrent();
  return pni != nullptr && (pni->IsClient() || pni->IsDemoPlayback()) ? dynamic_cast<CClientInterface*>(pni)
                                                                      : nullptr;
}

CClientInterface::CClientInterface() {
  ci_astrModules.SetAllocationStep(16);
  ci_arteRemap.SetAllocationStep(16);
  ci_aiFreeRemap.SetAllocationStep(16);
  ci_astrIncoming.SetAllocationStep(16);
  ci_abIncoming.SetAllocationStep(16);
  ci_astrOutgoing.SetAllocationStep(16);
  ci_apdmDelayed.SetAllocationStep(16);
}

// Close empties the delayed list but leaves the baselines in the remap table, so these are deleted
// here. ClearDelayed is called again because Close is skipped when the state is already -1.
CClientInterface::~CClientInterface() {
  if (ni_iState != -1) Close();
  ClearDelayed();
  DeleteEntityBaselines();
  ci_rcRecorder.Reset();
  if (_pciRemapping == this) _pciRemapping = nullptr;
}

// ---- Life ----

void CClientInterface::Initialize() {
  ni_ciComm.InitializeNetworkInteface(CIT_CLIENT);
  ni_iState = -1;
  ci_mcChannel.Reset();
  ci_mcChannel.Initialize(0);
  ci_mcChannel.BindInterface(&ni_ciComm);
  ci_mServer.clear();
  ci_mClient.clear();
  ci_iClient = -1;
  ci_strWorldName = "";
  ci_bPrivateRequest = FALSE;
  ci_bObserverRequest = FALSE;
  ci_tmLastReceive = timUptimeNow();
}

// TRUE means that the attempt has started, not that a connection exists: Step finishes the
// transport in state 1 and then sends the request with the two flags kept here. Modules and handle
// mappings of an earlier session are dropped first, since their numbers mean nothing to the new
// server.
BOOL CClientInterface::Connect(BOOL bPrivate, BOOL bObserver) {
  ci_iClient = -1;
  ci_astrModules.PopAll();
  ClearRemapTable();
  ni_iState = 1;
  ci_bPrivateRequest = bPrivate;
  ci_bObserverRequest = bObserver;
  ci_tmLastReceive = timUptimeNow();
  try {
    ni_ciComm.InitiateConnectToServer_t(net_ulServerAddress, net_uwServerPort);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    ni_iState = -1;
    return FALSE;
  }
  return TRUE;
}

// Ends the session but keeps the object usable: the channel is reset, initialised and bound again,
// ready for the next Connect. The simulation is not told; Terminate adds that. State -1 makes a
// running Step loop stop.
void CClientInterface::Close() {
  demStopDemoRecording();
  DeleteEntityTemplates();
  ClearDelayed();
  ni_ciComm.CloseNetworkInterface();
  ni_iState = -1;
  ci_mcChannel.Reset();
  ci_mcChannel.Initialize(0);
  ci_mcChannel.BindInterface(&ni_ciComm);
  ci_bWorldChangePending = FALSE;
}

// The recorder is stopped while the connection still exists, then the role closes, and the
// simulation is disconnected last.
void CClientInterface::Terminate() {
  if (ci_rcRecorder.rc_iState >= 0) StopDemoRecording();
  Close();
  simDisconnect();
}

// The orderly way out. Unsent messages are dropped so the goodbye does not queue behind them, and
// state 6 keeps Step sending packets until net_fDisconnectPeriod has passed, when it calls
// Terminate. EndConnection is the immediate form.
void CClientInterface::Disconnect() {
  ci_tmDisconnectStart = timUptimeNow();
  ni_iState = 6;
  ci_mcChannel.DropUnsent();
  CNMDisconnect nm;
  SendMessageA(nm);
}

// The age of the last received message is measured against one of two limits, depending on whether
// the client is still connecting. Step refreshes that time while a world loads, so a long load
// does not count as silence.
BOOL CClientInterface::HasTimedOut() {
  const DOUBLE d = (timUptimeNow() - ci_tmLastReceive).GetSecondsD();
  return d > DOUBLE(IsConnecting() ? net_fConnectionTimeout : net_fProblemsTimeout);
}

// The connection ends from this side: the host hears why, and the role closes.
void CClientInterface::EndConnection(const CString& strReason) {
  // The reason goes out to the game before anything is torn down.
  CVariantList vl;
  vl.AddString(strReason.c_str());
  priSendMessage("Message.Network.DisconnectedByServer", &vl);
  conLogF("Client disconnected: %1\n", strReason);
  // The server hears of it at once instead of holding the slot until the client times out.
  ci_mcChannel.DropUnsent();
  CNMDisconnect nm;
  ci_mcChannel.QueueMessage(&nm);
  ci_mcChannel.SendPacket();
  // Gives the transport a turn with the packet just sent, because Terminate closes the interface
  // right after and there is no waiting period as in state 6.
  if (ni_ciComm.ci_eType != CIT_NOT_INITIALIZED) ni_ciComm.PumpConnections();
  Terminate();
}

// ---- The step ----

void CClientInterface::Step() {
  // Pumping comes before the state test, so an initialised transport is served even while the role
  // is closed.
  if (ni_ciComm.ci_eType != CIT_NOT_INITIALIZED) ni_ciComm.PumpConnections();
  if (ni_iState == -1) return;
  // Keeps states 4 and 5 in step with the simulation: a load that begins during play moves 5 back
  // to 4, and the first step after loading moves 4 to 5. In state 4 ordinary messages stay in the
  // channel.
  if (simIsLoading()) {
    if (ni_iState == 5) ni_iState = 4;
  } else if (ni_iState == 4) {
    // A world that did not load (the server's file is missing or damaged here) cannot be
    // played: the connection ends instead of applying entity messages to no world.
    if (ci_bWorldChangePending && wldGetCurrent() == nullptr) {
      // The flag is set when the server names a world, so a missing world is treated as a failed
      // load just after such a change.
      ci_bWorldChangePending = FALSE;
      EndConnection(strPrintF("The world %1 failed to load.", strArg(ci_strWorldName, "q")));
      return;
    }
    ci_bWorldChangePending = FALSE;
    ni_iState = 5;
  }
  // Nothing is received or synchronised until the transport is up, hence the return at the end of
  // this branch. The channel is initialised afresh, so the connect request is the first message in
  // it.
  if (ni_iState == 1) {
    if (ni_ciComm.ProcessConnectToServer()) {
      CNMConnectRequest nm;
      nm.AcquireData();
      nm.SetData(ci_bPrivateRequest, ci_bObserverRequest);
      ci_mcChannel.Initialize(0);
      ci_mcChannel.BindInterface(&ni_ciComm);
      // A negative setting is raised to 0 before the cast; converted directly, -1 would become the
      // largest unsigned rate.
      ci_mcChannel.SetMaxBPS(ULONG(std::max<INDEX>(cli_iMaxOutBPS, 0)));
      ci_mcChannel.QueueMessage(&nm);
      ci_mcChannel.SendPacket();
      ni_iState = 2;
    }
    return;
  }
  SyncSessionParameters();
  // Packets are taken in during loading too, so the channel goes on receiving; just the entity and
  // session messages have to wait for state 5.
  ci_mcChannel.ReceivePackets();
  // Voice messages belong to the online module; what it does not take is reported and dropped.
  while (CNetworkMessage* pnm = ci_mcChannel.GetNextVoice()) {
    if (!onlProcessNetworkMessage(pnm)) {
      ReportBadInput(
          strTranslate("ZIZAClient.UnknownMessage01=Received a network message of an unknown type.\n"));
    }
    delete pnm;
  }
  // The clock is moved forward on each loading step, so the timeout counts from the end of the
  // load.
  if (ni_iState == 4) {
    ci_tmLastReceive = timUptimeNow();
  } else {
    CProfileSample psLoop("Client message loop");
    // A handler may close the role, so the state is tested before the next message is fetched.
    while (ni_iState != -1) {
      CNetworkMessage* pnm = ci_mcChannel.GetNextMessage();
      if (pnm == nullptr) break;
      ci_tmLastReceive = timUptimeNow();
      const BOOL bGoOn = ProcessMessage(pnm);
      // FALSE ends the loop for this step. After a connect answer or a world change, the messages
      // still queued belong to the world about to load and must wait for it. The message fetched
      // here is owned by this loop unless a handler has put it on the delayed list, which
      // nm_bDelayed tells.
      if (!bGoOn) {
        if (!pnm->nm_bDelayed) delete pnm;
        if (ni_iState == -1) return;
        break;
      }
      if (!pnm->nm_bDelayed) delete pnm;
    }
    if (ni_iState == -1) return;
    // Runs after the new messages, so entities and strings that arrived in this step are already
    // there for the entries waiting on them.
    ProcessDelayedMessages();
  }
  if (ni_iState == 5 && HasTimedOut()) {
    CVariantList vl;
    vl.AddString(strTranslate("ZIZAServer.ConnectionTimeout=Connection timeout."));
    priSendMessage("Message.Network.DisconnectedByServer", &vl);
    conLogF("Client disconnected because of timeout.\n");
    Terminate();
    return;
  }
  // Also while the request waits for its answer: a lost request is only sent again by the
  // channel's next packets.
  if (ni_iState >= 2) ci_mcChannel.SendPacket();
  // The goodbye has had net_fDisconnectPeriod seconds to be sent and repeated; now the role closes
  // whether or not the server took it.
  if (ni_iState == 6 &&
      (timUptimeNow() - ci_tmDisconnectStart).GetSecondsD() > DOUBLE(net_fDisconnectPeriod)) {
    Terminate();
  }
}

// Hands a message to its handler and returns whether the caller may go on to the next one. The
// delayed flag is cleared first, so on return it shows whether this run stored the message: if it
// is set, the delayed list owns it, otherwise the caller must delete it. Step and RetryOne both
// rely on this.
BOOL CClientInterface::ProcessMessage(CNetworkMessage* pnm) {
  pnm->nm_bDelayed = FALSE;
  switch (pnm->nm_eType) {
    case NMT_REP_CONNECT:
      HandleConnectResponse(static_cast<CNMConnectResponse*>(pnm));
      // FALSE for either answer: after a refusal the role is closed, and after an acceptance the
      // world has to load first.
      return FALSE;
    case NMT_DISCONNECT: {
      conLogF("Client  received a disconnect message.\n");
      CVariantList vl;
      vl.AddString(strTranslate(static_cast<CNMDisconnect*>(pnm)->dc_strReason));
      priSendMessage("Message.Network.DisconnectedByServer", &vl);
      Terminate();
      return FALSE;
    }
    case NMT_SESSIONPARAMS:
      SetSessionParams(static_cast<CNMSessionParams*>(pnm));
      return TRUE;
    case NMT_REMAPLIST:
      ProcessRemapList(static_cast<CNMRemapList*>(pnm));
      return TRUE;
    case NMT_MODULEINDEX:
      AddModule(static_cast<CNMModuleIndex*>(pnm));
      return TRUE;
    case NMT_STRINGINDEX:
      AddIncommingString(static_cast<CNMStringIndex*>(pnm));
      return TRUE;
    case NMT_CREATE_ENTITY:
      CreateEntity(static_cast<CNMCreateEntity*>(pnm));
      return TRUE;
    case NMT_DELETE_ENTITY:
      DeleteEntity(static_cast<CNMDeleteEntity*>(pnm));
      return TRUE;
    case NMT_UPDATE:
      UpdateEntity(static_cast<CNMUpdateEntity*>(pnm));
      return TRUE;
    case NMT_INITIAL_UPDATE:
      InitialUpdate(static_cast<CNMInitialUpdate*>(pnm));
      return TRUE;
    case NMT_RELIABLE_RPC:
      ExecuteRRPC(static_cast<CNMReliableRPC*>(pnm));
      return TRUE;
    case NMT_UNRELIABLE_RPC:
      ExecuteURPC(static_cast<CNMUnreliableRPC*>(pnm));
      return TRUE;
    case NMT_KEEPALIVE:
    case NMT_RELIABLE_KEEPALIVE:
      return TRUE;
    case NMT_PRE_WORLD_CHANGE:
      ProcessPreWorldChange(static_cast<CNMPreWorldChange*>(pnm));
      return FALSE;
    case NMT_POST_WORLD_CHANGE:
      ProcessPostWorldChange(static_cast<CNMPostWorldChange*>(pnm));
      return TRUE;
    default:
      // A type of the online module's, or one only a client sends.
      if (!onlProcessNetworkMessage(pnm)) {
        ReportBadInput(
            strTranslate("ZIZAClient.UnknownMessage01=Received a network message of an unknown type.\n"));
      }
      return TRUE;
  }
}

// ---- Connection and session ----

void CClientInterface::HandleConnectResponse(CNMConnectResponse* pnm) {
  // On a refusal the role closes without sending a goodbye, as the server has not taken this
  // client in. The reason is passed on first.
  if (!pnm->crs_bAccepted) {
    const CString strReason = CString(strTranslate(pnm->crs_strDescription));
    CVariantList vl;
    vl.AddString(strReason.c_str());
    priSendMessage("Message.Network.DisconnectedByServer", &vl);
    conLogF("Client disconnected because of connection refusal message. Reason: %1\n", strReason);
    StopDemoRecording();
    Close();
    simDisconnect();
    return;
  }
  // The name comes from the network and goes to simChangeWorld, so it is checked before any
  // session value is stored.
  if (!IsSafeRelativePath(pnm->crs_strWorldName)) {
    EndConnection(strPrintF("The server named the world %1, a path outside the game.",
                            strArg(pnm->crs_strWorldName, "q")));
    return;
  }
  ci_iClient = pnm->crs_iClientIndex;
  ci_strWorldName = pnm->crs_strWorldName;
  ci_tmServer = pnm->crs_tmSimulationTime;
  ci_tmLastTimeStamp = Time{0};
  // Tells Step that the coming load was asked for by the server, so that a load ending without a
  // world ends the connection.
  ci_bWorldChangePending = TRUE;
  simChangeWorld(ci_strWorldName);
  conLogF(strTranslate("ZIZAClient.Connected=Connection opened succesfully!\n"));
  ni_iState = 4;
}

void CClientInterface::SetSessionParams(CNMSessionParams* pnm) {
  const CSessionParams& sp = pnm->nsp_spParams;
  // Acts just on a difference between the server's pause state and the local one; repeated
  // messages with the same state change nothing. The request and the pause itself are changed
  // together, because SyncSessionParameters reports both.
  if (!sp.sp_bPaused && simIsPaused()) {
    simRequestUnPause();
    simUnPause();
  } else if (sp.sp_bPaused && !simIsPaused()) {
    simRequestPause();
    simPause();
  }
  if (onlIsPlayingOnline()) onlLoginSetJoinable(sp.sp_bPublicSlotFree, sp.sp_bPrivateSlotFree);
}

// Called from Step once the transport is open. The current values are gathered and a message is
// queued only when something differs from the last one sent, so an unchanged session costs no
// traffic.
void CClientInterface::SyncSessionParameters() {
  ci_spOwn.sp_iMaxBPS = cli_iMaxBPS;
  ci_spOwn.sp_bPauseRequested = simIsPauseRequested();
  ci_spOwn.sp_bPaused = simIsPaused();
  if (ci_spOwn == ci_spLastSent) return;
  CNMSessionParams nm;
  nm.SetData(ci_spOwn);
  ci_mcChannel.QueueMessage(&nm);
  // The demo rate is raised to at least the client's rate and is not lowered here: with 8000 for
  // the demo and 10000 for the client it becomes 10000, while 12000 stays.
  if (demIsRecordingDemo() && dem_iMaxDemoBPS < ci_spOwn.sp_iMaxBPS) dem_iMaxDemoBPS = ci_spOwn.sp_iMaxBPS;
  ci_spLastSent = ci_spOwn;
}

// The avatar setters just store their value; the next SyncSessionParameters sees the difference
// and sends it.
void CClientInterface::SetAvatar(Handle<CEntity> hen, long) { ci_spOwn.sp_hAvatar = hen; }
void CClientInterface::SetAvatarPosition(Vector3f v) { ci_spOwn.sp_vAvatarPosition = v; }
void CClientInterface::SendMessageA(CNetworkMessage& nm) { ci_mcChannel.QueueMessage(&nm); }
void CClientInterface::SendVoice(CNetworkMessage& nm) { ci_mcChannel.QueueVoice(&nm); }

// Advances the server time by the distance between two stamps, so the two clocks need not share a
// zero point. With server time 100, last stamp 40 and new stamp 43 the result is 103.
void CClientInterface::UpadateServerTime(Time tmStamp) {
  ci_tmServer = ci_tmServer + (tmStamp - ci_tmLastTimeStamp);
  ci_tmLastTimeStamp = tmStamp;
}

// ---- World changes ----

void CClientInterface::ProcessPreWorldChange(CNMPreWorldChange* pnm) {
  if (!IsSafeRelativePath(pnm->pwc_strWorldName)) {
    EndConnection(strPrintF("The server named the world %1, a path outside the game.",
                            strArg(pnm->pwc_strWorldName, "q")));
    return;
  }
  // What refers to the old world goes before the new one loads: module numbers, handle mappings
  // with their baselines, templates and held messages. The table of received strings is not
  // touched, so its indexes stay valid across the change.
  ci_astrModules.PopAll();
  ClearRemapTable();
  DeleteEntityTemplates();
  ClearDelayed();
  ci_strWorldName = pnm->pwc_strWorldName;
  ci_bWorldChangePending = TRUE;
  simChangeWorld(ci_strWorldName);
  conLogF(strTranslate("ZIZAClient.PreWorldChange=Changing world to: %1.\n"), ci_strWorldName);
  ni_iState = 4;
}

void CClientInterface::ProcessPostWorldChange(CNMPostWorldChange* pnm) {
  // Success needs no action, since Step notices the end of the load itself. On failure the state
  // becomes -1, which ends the message loop in Step.
  if (pnm->powc_bSuccess) return;
  conErrorF(strTranslate("ZIZAClient.ServerFailedWorldChange=Server failed changing to new world.\n"));
  simStop();
  Close();
}

// The baselines go first, then the base class does its part. The table entries stay with a null
// baseline, and the update handlers test for that.
void CClientInterface::OnWorldStop() {
  DeleteEntityBaselines();
  CNetworkInterface::OnWorldStop();
}

void CClientInterface::DeleteDynamicEntities() {
  CDynamicDeleter dd;
  wldIterateEntities(&dd);
  // The flag permits deletion on the client just for this loop; it must be put back to 0
  // afterwards. The handle is resolved anew for each entry, as deleting one entity may have
  // removed another.
  en_bAllowClientDelete = 1;
  for (INDEX i = 0; i < dd.dd_ahEntities.Count(); i++) {
    CEntity* pen = dd.dd_ahEntities[i].Get();
    if (pen != nullptr) pen->Delete();
  }
  en_bAllowClientDelete = 0;
}

// ---- The remap table ----

INDEX CClientInterface::GetNewRemappingEntryIndex() {
  // Takes the index freed last, or appends an entry. The entry comes back blank and in neither
  // map; the caller has to fill in its handles and register it, or give it back with
  // FreeRemapEntry.
  INDEX i;
  if (ci_aiFreeRemap.Count() > 0) {
    i = ci_aiFreeRemap[ci_aiFreeRemap.Count() - 1];
    ci_aiFreeRemap.Pop();
  } else {
    ci_arteRemap.Push();
    i = ci_arteRemap.Count() - 1;
  }
  ci_arteRemap[i] = CRemapTableEntry();
  return i;
}

// The slot is blanked and its index put on the free list instead of closing the gap, because both
// maps store positions in this table and a shift would make them point at other entities. The maps
// are erased before the entry is blanked, while it still holds the keys.
void CClientInterface::FreeRemapEntry(INDEX i) {
  CRemapTableEntry& rte = ci_arteRemap[i];
  if (rte.rte_penBaseline != nullptr) rte.rte_penBaseline->DeleteInternally();
  ci_mServer.erase(rte.rte_hServer);
  ci_mClient.erase(rte.rte_hClient);
  rte = CRemapTableEntry();
  ci_aiFreeRemap.Push() = i;
}

void CClientInterface::DeleteEntityBaselines() {
  for (INDEX i = 0; i < ci_arteRemap.Count(); i++) {
    if (ci_arteRemap[i].rte_penBaseline != nullptr) ci_arteRemap[i].rte_penBaseline->DeleteInternally();
    ci_arteRemap[i].rte_penBaseline = nullptr;
  }
}

// The baselines must go before the entries, which hold the pointers to them. Both maps and the
// free list are emptied too, since their indexes refer to the table.
void CClientInterface::ClearRemapTable() {
  DeleteEntityBaselines();
  ci_arteRemap.PopAll();
  ci_aiFreeRemap.PopAll();
  ci_mServer.clear();
  ci_mClient.clear();
}

// Gives out a copy, which stays valid when the table grows or the entry is freed. If the handle is
// unknown the result is -1 and rte is left as it was, so test the index before using it.
INDEX CClientInterface::GetRemapEntry(HANDLE hServer, CRemapTableEntry& rte) {
  auto it = ci_mServer.find(hServer);
  if (it == ci_mServer.end()) return -1;
  rte = ci_arteRemap[it->second];
  return it->second;
}

Handle<CEntity> CClientInterface::RemapEntityHandle(HANDLE hServer) {
  auto it = ci_mServer.find(hServer);
  return Handle<CEntity>(it != ci_mServer.end() ? ci_arteRemap[it->second].rte_hClient : 0);
}

// The value returned is a number in the server's handle space, wrapped in the local handle type.
// It is meant for sending or comparing, not for resolving to an entity here.
Handle<CEntity> CClientInterface::ReverseMapEntityHandle(HANDLE hClient) {
  auto it = ci_mClient.find(hClient);
  return Handle<CEntity>(it != ci_mClient.end() ? ci_arteRemap[it->second].rte_hServer : 0);
}

// Makes a detached entity of the given type, flagged as a baseline. It starts from the template's
// values when the template has exactly this type; otherwise, and for 0xFFFFFFFF, which means no
// template, it keeps the values it was created with. The caller owns the result and frees it with
// DeleteInternally.
CEntity* CClientInterface::MakeBaseline(CDataType* pdtEntity, ULONG ulTemplate) {
  CMetaPointer mp = mdNew(pdtEntity);
  CEntity* pen = static_cast<CEntity*>(static_cast<CObject*>(mp.mp_pObject));
  if (pen == nullptr) return nullptr;
  pen->en_ulFlags |= ENF_BASELINE;
  if (ulTemplate != 0xFFFFFFFFu) {
    CEntity* penTemplate = GetEntityTemplate(ulTemplate);
    if (penTemplate != nullptr && penTemplate->mdGetDataType() == pdtEntity)
      netCopyObject(Mp(pen), Mp(penTemplate));
  }
  return pen;
}

void CClientInterface::ProcessRemapList(CNMRemapList* pnm) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) return;
  // The count is part of the message, so it is also limited by the size of the entry array.
  for (INDEX iEntry = 0; iEntry < pnm->rl_ctEntries && iEntry < CNMRemapList::RL_MAXENTRIES; iEntry++) {
    const CRemapListEntry& rle = pnm->rl_arleEntries[iEntry];
    CEntity* pen = pwo->FindEntityByID(rle.rle_ulEntityID);
    // An id this world does not hold, or a server handle already mapped, is skipped.
    if (pen == nullptr || rle.rle_ulHandle == 0 || ci_mServer.count(rle.rle_ulHandle) != 0) continue;
    const HANDLE hClient = Handle<CEntity>(pen).GetHandle();
    // An entity mapped already under another server handle is skipped as well. With the test
    // above, this keeps the mapping one to one, which the two maps need to stay consistent.
    if (ci_mClient.count(hClient) != 0) continue;
    const INDEX i = GetNewRemappingEntryIndex();
    CRemapTableEntry& rte = ci_arteRemap[i];
    rte.rte_hServer = rle.rle_ulHandle;
    rte.rte_hClient = hClient;
    rte.rte_penBaseline = MakeBaseline(
        pen->mdGetDataType(), pen->GetNetBehavior() != NEB_NONE ? pen->GetTemplateID() : 0xFFFFFFFFu);
    ci_mServer[rte.rte_hServer] = i;
    ci_mClient[rte.rte_hClient] = i;
  }
}

// ---- Tables ----

void CClientInterface::AddModule(CNMModuleIndex* pnm) {
  const INDEX i = pnm->mi_iModuleIndex;
  if (i < 0 || i > CLI_MAX_INDEX) {
    ReportBadInput(strPrintF("Module index %1 received, outside 0 to 65535; refused.\n", i));
    return;
  }
  if (!IsSafeRelativePath(pnm->mi_strModuleName)) {
    ReportBadInput(strPrintF("Module %1 received, a path outside the game; refused.\n",
                             strArg(pnm->mi_strModuleName, "q")));
    return;
  }
  // Grown in one step: index by index would copy the table thousands of times.
  if (ci_astrModules.Count() <= i) ci_astrModules.Push(i + 1 - ci_astrModules.Count());
  ci_astrModules[i] = pnm->mi_strModuleName;
}

void CClientInterface::AddIncommingString(CNMStringIndex* pnm) {
  const INDEX i = pnm->si_iStringIndex;
  if (i < 0 || i > CLI_MAX_INDEX) {
    ReportBadInput(strPrintF("String index %1 received, outside 0 to 65535; refused.\n", i));
    return;
  }
  if (ci_astrIncoming.Count() <= i) ci_astrIncoming.Push(i + 1 - ci_astrIncoming.Count());
  // The flags tell a received string from a mere gap, which the text cannot, as an empty string
  // may be a real one. New flags are set to FALSE explicitly: with 2 flags and index 5, four are
  // added and then just flag 5 becomes TRUE.
  while (ci_abIncoming.Count() <= i) {
    const INDEX ctNew = i + 1 - ci_abIncoming.Count();
    BOOL* pb = ci_abIncoming.Push(ctNew);
    for (INDEX j = 0; j < ctNew; j++) pb[j] = FALSE;
  }
  ci_astrIncoming[i] = pnm->si_strText;
  ci_abIncoming[i] = TRUE;
  // The handle 0 matches no entry, so just the messages waiting for string i are tried.
  RetryDelayed(0, i);
}

long CClientInterface::GetModuleIndex(CString& strModule) {
  for (INDEX i = 0; i < ci_astrModules.Count(); i++) {
    if (strCompareS(ci_astrModules[i].c_str(), strModule.c_str()) == 0) return i;
  }
  return -1;
}

// An index outside the table is treated as a guard breach with an empty name as the result, unlike
// GetOutgoingString, which returns an empty string quietly.
CString CClientInterface::GetModuleName(long iModule) {
  if (iModule < 0 || iModule >= ci_astrModules.Count()) {
    corLogGuardBreach();
    return CString("");
  }
  return ci_astrModules[INDEX(iModule)];
}

// The server keeps no strings of its own for a client's calls: each is announced once,
// reliably, before the first call that names it leaves.
long CClientInterface::GetOutgoingStringIndex(const CString& str) {
  for (INDEX i = 0; i < ci_astrOutgoing.Count(); i++) {
    if (strCompareS(ci_astrOutgoing[i].c_str(), str.c_str()) == 0) return i;
  }
  ci_astrOutgoing.Push() = str;
  // The position in the table is the number that later calls carry, so the announcement is queued
  // with both number and text before the index is given to the caller.
  const INDEX i = ci_astrOutgoing.Count() - 1;
  CNMStringIndex nm;
  nm.SetData(i, str);
  ci_mcChannel.QueueMessage(&nm);
  return i;
}

CString CClientInterface::GetOutgoingString(long iString) {
  if (iString < 0 || iString >= ci_astrOutgoing.Count()) return CString("");
  return ci_astrOutgoing[INDEX(iString)];
}

CString CClientInterface::GetIncommingString(long iString) {
  if (!DoesIncommingStringExist(iString)) return CString("");
  return ci_astrIncoming[INDEX(iString)];
}

BOOL CClientInterface::DoesIncommingStringExist(long iString) {
  return iString >= 0 && iString < ci_abIncoming.Count() && ci_abIncoming[INDEX(iString)];
}

// ---- Entities ----

void CClientInterface::CreateEntity(CNMCreateEntity* pnm) {
  // Spawns an entity from the server's data: checks the message, finds the class in its module,
  // prepares a remap entry with a baseline, spawns, and registers the handles. Failures are thrown
  // and end in the one report at the bottom. The properties pointer is declared outside the try
  // block so the catch can free it.
  const HANDLE hServer = pnm->ce_hEntity.GetHandle();
  CEntityProperties* pep = nullptr;
  try {
    if (hServer == 0) ThrowF_t("the server handle is null");
    if (pnm->ce_iModuleIndex < 0 || pnm->ce_iModuleIndex >= ci_astrModules.Count() ||
        ci_astrModules[pnm->ce_iModuleIndex] == "") {
      ThrowF_t("module %1 is not known", pnm->ce_iModuleIndex);
    }
    CRemapTableEntry rteOld;
    INDEX i = GetRemapEntry(hServer, rteOld);
    // An entry without a live entity is acceptable: ServerToClient makes such entries when other
    // data names an entity before its create. A live entity means a duplicate create, which is
    // refused.
    if (i >= 0 && Handle<CEntity>(rteOld.rte_hClient).Get() != nullptr) {
      ThrowF_t("server handle %1 already has a live entity", strArg(SLONG(hServer), "#X"));
    }
    CResourceFile* prf = resObtainFile_t(ci_astrModules[pnm->ce_iModuleIndex].c_str());
    CResource* pres = prf != nullptr ? prf->FindResourceByID(pnm->ce_slClassID) : nullptr;
    // The id may belong to another kind of resource; the cast then gives null and the create is
    // refused.
    CEntityClass* pec = dynamic_cast<CEntityClass*>(pres);
    if (pec == nullptr || pec->ec_pdtEntity == nullptr)
      ThrowF_t("class %1 is not in the module", pnm->ce_slClassID);
    pep = pec->CreateEntityProperties();
    if (pep == nullptr) ThrowF_t("the class makes no properties");
    // Decides the clean-up on failure. An entry made here is given back, but one that existed
    // before must stay, because its reserved client handle may already be stored in other
    // entities.
    const BOOL bNew = i < 0;
    if (bNew) i = GetNewRemappingEntryIndex();
    // The entry is reached through its index throughout, not through a reference, since the spawn
    // can make ServerToClient push entries and so move the table.
    ci_arteRemap[i].rte_hServer = hServer;
    if (ci_arteRemap[i].rte_penBaseline != nullptr) ci_arteRemap[i].rte_penBaseline->DeleteInternally();
    ci_arteRemap[i].rte_penBaseline = MakeBaseline(pec->ec_pdtEntity, pnm->ce_ulTemplateID);
    if (ci_arteRemap[i].rte_penBaseline == nullptr) {
      if (bNew) FreeRemapEntry(i);
      ThrowF_t("no baseline of the class can be made");
    }
    // For a reserved entry this is the handle already promised to others; for a new one it is
    // null. It is read back after the spawn as the entity's actual handle.
    Handle<CEntity> hClient(ci_arteRemap[i].rte_hClient);
    CEntity* penTemplate = GetEntityTemplate(pnm->ce_ulTemplateID);
    CEntity* pen;
    {
      // The block ends both scopes before RetryDelayed below, which processes other messages that
      // open scopes of their own and reset the same globals.
      pakSetPackedData(pnm->ce_pubData, pnm->GetDataSize());
      pakRewindPacker();
      CStringTableScope sts(ci_astrIncoming);
      CRemapperScope rs(this);
      pen = pep->RemoteSpawnEntity(ci_arteRemap[i].rte_penBaseline, hClient, penTemplate);
    }
    if (pen == nullptr) {
      if (bNew) FreeRemapEntry(i);
      ThrowF_t("the entity could not be spawned");
    }
    // If the spawn settled on another handle, the reverse mapping of the old one is removed;
    // otherwise it would still lead to this entry.
    if (ci_arteRemap[i].rte_hClient != 0 && ci_arteRemap[i].rte_hClient != hClient.GetHandle()) {
      ci_mClient.erase(ci_arteRemap[i].rte_hClient);
    }
    ci_arteRemap[i].rte_hClient = hClient.GetHandle();
    ci_mServer[hServer] = i;
    ci_mClient[hClient.GetHandle()] = i;
    DeleteTemporaryProperties(pep);
    // Updates and calls that arrived before this create can now find their target.
    RetryDelayed(hServer, -1);
  } catch (const CException& e) {
    DeleteTemporaryProperties(pep);
    ReportBadInput(strPrintF("Failed to create an entity. Reason: %1.\n", e.GetDescription()));
  }
}

// Applies the first state of an entity that came with the world, which ProcessRemapList has
// mapped. The data is read into the baseline and then copied to the entity. The message is
// refused, not held back, when the mapping is absent.
void CClientInterface::InitialUpdate(CNMInitialUpdate* pnm) {
  CRemapTableEntry rte;
  const HANDLE hServer = pnm->ue_hEntity.GetHandle();
  if (GetRemapEntry(hServer, rte) < 0) {
    ReportBadInput(strPrintF("Initial update failed because entity (server handle %1) does not exist.\n",
                             strArg(SLONG(hServer), "#X")));
    return;
  }
  CEntity* pen = Handle<CEntity>(rte.rte_hClient).Get();
  if (pen == nullptr || rte.rte_penBaseline == nullptr) {
    ReportBadInput(strPrintF("Initial update failed because client handle is null for server handle %1.\n",
                             strArg(SLONG(hServer), "#X")));
    return;
  }
  if (net_bDebuggingEnabled) AddDebugInfo(Handle<CEntity>(pen));
  try {
    // Without data the baseline is already right and is still copied to the entity below.
    if (pnm->GetDataSize() > 0) {
      pakSetPackedData(pnm->ue_pubData, pnm->GetDataSize());
      pakRewindPacker();
      CStringTableScope sts(ci_astrIncoming);
      netReadUpdateObject(Mp(rte.rte_penBaseline));
    }
    // Opened after the read on purpose: the baseline must keep the server's handles, and just the
    // copy into the live entity is translated. Demo recording relies on the same rule.
    CRemapperScope rs(this);
    netCopyObject(Mp(pen), Mp(rte.rte_penBaseline));
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
  pen->PostReceiveUpdate();
}

// Each message carries a reliable sequence number. Once the channel has delivered that number,
// what the server sent reliably before the message has arrived, so waiting longer for a create is
// pointless.
BOOL CClientInterface::StreamPassed(const CNetworkMessage* pnm) const {
  return ci_mcChannel.IsReliableDelivered(pnm->nm_slReliableSequence);
}

// Applies a state update, or holds it back until its entity, its strings and the earlier updates
// of that entity are there. The data is read twice: once into a scratch object to learn which
// strings it names, then into the baseline.
void CClientInterface::UpdateEntity(CNMUpdateEntity* pnm) {
  // Static to keep its memory between calls, so it is emptied at the start. The RetryDelayed at
  // the end can enter this function again, which is harmless because the list is no longer used by
  // then.
  static CStaticStackArray<INDEX> _aiStrings;
  _aiStrings.PopAll();
  CRemapTableEntry rte;
  const HANDLE hServer = pnm->ue_hEntity.GetHandle();
  CEntity* pen = GetRemapEntry(hServer, rte) >= 0 ? Handle<CEntity>(rte.rte_hClient).Get() : nullptr;
  if (pen == nullptr || rte.rte_penBaseline == nullptr) {
    if (IsDemoPlayback() || StreamPassed(pnm)) return;  // its create will not come
    CStaticStackArray<long> asl;
    DelayMessage(pnm, Handle<CEntity>(), asl);
    return;
  }
  // Updates can arrive late or twice. With 12 applied last, 9 and 12 are dropped and 13 goes on.
  // Playback skips the test.
  if (!IsDemoPlayback() && pen->GetLastUpdateSequence() >= pnm->nm_slGeneralSequence) return;
  // Keeps the order: if update 20 waits for a string, update 21 must wait behind it, since
  // applying 21 first would make 20 look outdated and lose its changes.
  if (HoldsEarlierUpdate(hServer, pnm->nm_slGeneralSequence)) {
    CStaticStackArray<long> asl;
    DelayMessage(pnm, Handle<CEntity>(pen), asl);
    return;
  }
  if (net_bDebuggingEnabled) AddDebugInfo(Handle<CEntity>(pen));
  try {
    if (pnm->GetDataSize() > 0) {
      // First only the strings it names: one that has not arrived holds the update back.
      CEntity* penScratch = MakeBaseline(rte.rte_penBaseline->mdGetDataType(), 0xFFFFFFFFu);
      if (penScratch != nullptr) {
        pakSetPackedData(pnm->ue_pubData, pnm->GetDataSize());
        pakRewindPacker();
        net_bReadUpdateCollectStrings = TRUE;
        net_paiStringIndexes = &_aiStrings;
        net_psaStringArray = &ci_astrIncoming;
        netReadUpdateObject(Mp(penScratch));
        net_bReadUpdateCollectStrings = FALSE;
        net_paiStringIndexes = nullptr;
        net_psaStringArray = nullptr;
        penScratch->DeleteInternally();
      }
      CStaticStackArray<long> aslMissing;
      for (INDEX i = 0; i < _aiStrings.Count(); i++) {
        if (!DoesIncommingStringExist(_aiStrings[i])) aslMissing.Push() = _aiStrings[i];
      }
      if (aslMissing.Count() > 0) {
        DelayMessage(pnm, Handle<CEntity>(pen), aslMissing);
        return;
      }
      // The trial read has used up the packed data, so it is loaded again from the start.
      pakSetPackedData(pnm->ue_pubData, pnm->GetDataSize());
      pakRewindPacker();
      CStringTableScope sts(ci_astrIncoming);
      netReadUpdateObject(Mp(rte.rte_penBaseline));
    }
    CRemapperScope rs(this);
    netCopyObject(Mp(pen), Mp(rte.rte_penBaseline));
  } catch (const CException& e) {
    // These globals are set by hand above, not by a scope, so a throw during the trial read would
    // leave the reader in collecting mode for later messages.
    net_bReadUpdateCollectStrings = FALSE;
    net_paiStringIndexes = nullptr;
    net_psaStringArray = nullptr;
    conErrorF("%1\n", e.GetDescription());
  }
  pen->PostReceiveUpdate();
  pen->SetLastUpdateSequence(pnm->nm_slGeneralSequence);
  // The updates of the entity that waited behind this one follow it, in their order.
  if (HoldsEarlierUpdate(hServer, 0x7FFFFFFF)) RetryDelayed(hServer, -1);
}

// The comparison is strict, so a held update does not block itself when CanApplyMessage asks about
// it. Held calls do not count; just updates depend on one another's order.
BOOL CClientInterface::HoldsEarlierUpdate(HANDLE hServer, SLONG slGeneral) const {
  for (INDEX i = 0; i < ci_apdmDelayed.Count(); i++) {
    const CNetworkMessage* pnm = ci_apdmDelayed[i]->dm_pnm;
    if (pnm->nm_eType == NMT_UPDATE && ci_apdmDelayed[i]->dm_hServer == hServer &&
        pnm->nm_slGeneralSequence < slGeneral) {
      return TRUE;
    }
  }
  return FALSE;
}

void CClientInterface::DeleteEntity(CNMDeleteEntity* pnm) {
  CRemapTableEntry rte;
  const HANDLE hServer = pnm->de_hEntity.GetHandle();
  const INDEX i = GetRemapEntry(hServer, rte);
  if (i < 0) return;
  CEntity* pen = Handle<CEntity>(rte.rte_hClient).Get();
  if (pen != nullptr) {
    // Deletion on the client is permitted just around this call. The entry is freed below even if
    // the entity had already gone, so that the server may use the handle again.
    en_bAllowClientDelete = 1;
    pen->Delete();
    en_bAllowClientDelete = 0;
  }
  FreeRemapEntry(i);
  RetryDelayed(hServer, -1);
}

// ---- Remote calls ----

void CClientInterface::ExecuteRPC(BOOL bScript, HANDLE hClient, SLONG slIndex, SLONG slSize,
                                  const UBYTE* pub) {
  // An exception from a call is reported here and goes no further, so one bad call does not stop
  // the messages after it.
  try {
    vmGetVirtualMachine()->AllowRPC();
    netExecuteRPC_t(bScript, Handle<CEntity>(hClient), slIndex, slSize, pub, -1);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
}

// Reliable calls are not held back: the create of the target belongs to the same reliable stream
// and should have come before. A target without a mapping, or one whose entity is gone, is
// therefore reported and the call dropped.
void CClientInterface::ExecuteRRPC(CNMReliableRPC* pnm) {
  const Handle<CEntity> hClient = RemapEntityHandle(pnm->rpc_hTarget.GetHandle());
  if (ci_mServer.count(pnm->rpc_hTarget.GetHandle()) == 0) {
    ReportBadInput("Client discarded a reliable RPC because entity does not exist.\n");
    return;
  }
  if (hClient.Get() == nullptr) {
    ReportBadInput("Client discarded an unreliable RPC because entity handle is NULL.\n");
    return;
  }
  ExecuteRPC(pnm->rpc_bScript, hClient.GetHandle(), pnm->rpc_slFunctionIndex, pnm->GetArgumentSize(),
             pnm->rpc_pubArguments);
}

// An unreliable call can overtake the create of its target or the strings it names, so it may be
// held back. If the create can no longer come, it is dropped quietly.
void CClientInterface::ExecuteURPC(CNMUnreliableRPC* pnm) {
  const Handle<CEntity> hClient = RemapEntityHandle(pnm->rpc_hTarget.GetHandle());
  const BOOL bMissing = hClient.Get() == nullptr;
  if (bMissing && (IsDemoPlayback() || StreamPassed(pnm))) return;
  CStaticStackArray<long> aslMissing;
  // The strings are looked for just when the target is here, as the argument layout is found
  // through the entity. A call held for its target goes through this function again on retry, and
  // may then be held a second time for its strings.
  if (!bMissing) {
    try {
      CStaticStackArray<SLONG> asl;
      netCollectStringsFromArgumentBuffer_t(pnm->rpc_bScript, hClient, pnm->rpc_slFunctionIndex,
                                            pnm->GetArgumentSize(), pnm->rpc_pubArguments, asl);
      for (INDEX i = 0; i < asl.Count(); i++) aslMissing.Push() = asl[i];
    } catch (const CException& e) {
      ReportBadInput(strPrintF("%1\n", e.GetDescription()));
      return;
    }
  }
  if (bMissing || aslMissing.Count() > 0) {
    DelayMessage(pnm, hClient, aslMissing);
    return;
  }
  ExecuteRPC(pnm->rpc_bScript, hClient.GetHandle(), pnm->rpc_slFunctionIndex, pnm->GetArgumentSize(),
             pnm->rpc_pubArguments);
}

// ---- Delayed messages ----

void CClientInterface::DelayMessage(CNetworkMessage* pnm, Handle<CEntity> hen,
                                    CStaticStackArray<long>& aslIDs) {
  // Returning before nm_bDelayed is set leaves ownership with the caller. Below the limit, setting
  // that flag hands the message to the list.
  if (ci_apdmDelayed.Count() >= CLI_MAX_DELAYED) {
    ReportBadInput("Too many messages are held back; the message is dropped.\n");
    return;  // the caller deletes it
  }
  CDelayedMessage* pdm = new CDelayedMessage;
  pdm->dm_pnm = pnm;
  pdm->dm_hClient = hen.GetHandle();
  pdm->dm_hServer = pnm->GetTargetEntity().GetHandle();
  for (INDEX i = 0; i < aslIDs.Count(); i++) pdm->dm_aslStrings.Push() = aslIDs[i];
  pdm->dm_tmDelayed = timUptimeNow();
  pnm->nm_bDelayed = TRUE;
  ci_apdmDelayed.Push() = pdm;
}

// Tests target, strings and order, in that sequence. A client handle that does not resolve is
// looked up again through the server handle, because the entity may have been created since the
// message was stored; the handle found is kept in the record.
BOOL CClientInterface::CanApplyMessage(long slID) {
  if (slID < 0 || slID >= ci_apdmDelayed.Count()) return FALSE;
  CDelayedMessage& dm = *ci_apdmDelayed[INDEX(slID)];
  if (Handle<CEntity>(dm.dm_hClient).Get() == nullptr) {
    CRemapTableEntry rte;
    if (GetRemapEntry(dm.dm_hServer, rte) < 0 || Handle<CEntity>(rte.rte_hClient).Get() == nullptr)
      return FALSE;
    dm.dm_hClient = rte.rte_hClient;
  }
  for (INDEX i = 0; i < dm.dm_aslStrings.Count(); i++) {
    if (!DoesIncommingStringExist(dm.dm_aslStrings[i])) return FALSE;
  }
  if (dm.dm_pnm->nm_eType == NMT_UPDATE &&
      HoldsEarlierUpdate(dm.dm_hServer, dm.dm_pnm->nm_slGeneralSequence)) {
    return FALSE;
  }
  return TRUE;
}

// Frees the record but not the message in it, so the caller must take dm_pnm first. Later entries
// move down by one, which keeps the order of arrival.
void CClientInterface::RemoveDelayedMessage(long slID) {
  if (slID < 0 || slID >= ci_apdmDelayed.Count()) return;
  delete ci_apdmDelayed[INDEX(slID)];
  for (INDEX i = INDEX(slID); i + 1 < ci_apdmDelayed.Count(); i++) ci_apdmDelayed[i] = ci_apdmDelayed[i + 1];
  ci_apdmDelayed.Pop();
}

void CClientInterface::ClearDelayed() {
  for (INDEX i = 0; i < ci_apdmDelayed.Count(); i++) {
    delete ci_apdmDelayed[i]->dm_pnm;
    delete ci_apdmDelayed[i];
  }
  ci_apdmDelayed.PopAll();
}

// Applies the entry when it can; TRUE when it was removed.
BOOL CClientInterface::RetryOne(INDEX i) {
  // The record is removed before the message is processed. It then cannot block its own update,
  // and the handler is free to store the message again or to change the list through further
  // retries. After TRUE, indexes into the list are no longer reliable.
  if (!CanApplyMessage(i)) return FALSE;
  CNetworkMessage* pnm = ci_apdmDelayed[i]->dm_pnm;
  RemoveDelayedMessage(i);
  ProcessMessage(pnm);
  if (!pnm->nm_bDelayed) delete pnm;
  return TRUE;
}

// After a create, a delete or a string: only the entries waiting for that handle or string.
void CClientInterface::RetryDelayed(HANDLE hServer, long slString) {
  // A handle of 0 or a string of -1 stands for the criterion the caller does not use. With entries
  // waiting for handle 5, string 3 and handle 5, RetryDelayed(5, -1) picks the first and third, in
  // that order.
  if (ci_apdmDelayed.Count() == 0) return;
  CStaticStackArray<CDelayedMessage*> apdm;
  for (INDEX i = 0; i < ci_apdmDelayed.Count(); i++) {
    CDelayedMessage* pdm = ci_apdmDelayed[i];
    BOOL bWaits = hServer != 0 && pdm->dm_hServer == hServer;
    for (INDEX j = 0; j < pdm->dm_aslStrings.Count() && !bWaits; j++)
      bWaits = pdm->dm_aslStrings[j] == slString;
    if (bWaits) apdm.Push() = pdm;
  }
  for (INDEX k = 0; k < apdm.Count(); k++) {
    // Applying one message can remove others through nested retries, so each picked record is
    // searched for again by address. One that has gone is simply not found and is not touched.
    for (INDEX i = 0; i < ci_apdmDelayed.Count(); i++) {
      if (ci_apdmDelayed[i] == apdm[k]) {
        RetryOne(i);
        break;
      }
    }
  }
}

// Once per frame: apply what can be applied, drop what is too old or can never apply.
void CClientInterface::ProcessDelayedMessages() {
  INDEX i = 0;
  while (i < ci_apdmDelayed.Count()) {
    // After a removal the next entry has moved to index i, so i is not advanced.
    if (RetryOne(i)) continue;
    CDelayedMessage& dm = *ci_apdmDelayed[i];
    BOOL bMissingString = FALSE;
    for (INDEX j = 0; j < dm.dm_aslStrings.Count(); j++)
      bMissingString |= !DoesIncommingStringExist(dm.dm_aslStrings[j]);
    const BOOL bMissingTarget =
        Handle<CEntity>(dm.dm_hClient).Get() == nullptr && RemapEntityHandle(dm.dm_hServer).Get() == nullptr;
    const BOOL bBehind = dm.dm_pnm->nm_eType == NMT_UPDATE &&
                         HoldsEarlierUpdate(dm.dm_hServer, dm.dm_pnm->nm_slGeneralSequence);
    // An entry with nothing left to wait for was applied by RetryOne, so what fails here is a
    // target whose create cannot come any more. The age limit applies to the others as well: with
    // a limit of 5 seconds, an entry held for 5.1 goes even if it could still be completed.
    const BOOL bKeep =
        (bMissingTarget && !IsDemoPlayback() && !StreamPassed(dm.dm_pnm)) || bMissingString || bBehind;
    if ((timUptimeNow() - dm.dm_tmDelayed).GetSecondsD() > DOUBLE(net_fMessageDelayLimit) || !bKeep) {
      // The message goes first, because the pointer to it is in the record that the next call
      // frees.
      delete dm.dm_pnm;
      RemoveDelayedMessage(i);
      continue;
    }
    i++;
  }
}

// ---- Demo recording ----

namespace {

// Writes the members of a received state that differ from a receiver's fresh baseline, with the
// server's string indexes; the indexes met go to the collector.
void WriteReceivedState(CEntity* penReceived, CEntity* penFresh, CStringArray& astrTable,
                        CStaticStackArray<INDEX>& aiMet) {
  aiMet.PopAll();
  // The former table and collector are restored, not nulled, so a write inside other packing work
  // leaves that work's settings intact.
  CStringArray* psaOld = net_psaStringArray;
  CStaticStackArray<INDEX>* paiOld = net_paiStringIndexes;
  net_psaStringArray = &astrTable;
  net_paiStringIndexes = &aiMet;
  netWriteUpdateObject(Mp(penReceived), Mp(penFresh));
  net_psaStringArray = psaOld;
  net_paiStringIndexes = paiOld;
}

}  // namespace

// A demo started on a joined client begins with what a receiver needs to stand where this
// client stands: the connect response, the static entities' ids, the module and string tables,
// then every entity the client holds as it last received it (its baseline, whose handles are
// the server's already): a static entity as an initial update, a dynamic or predicted one as a
// create and a full update. Messages still waiting here for what they need follow, so the
// playback holds them too. All of it is in the server's handle and string index spaces, which
// the messages received later use.
void CClientInterface::StartDemoRecording() {
  CRemoteClient& rc = ci_rcRecorder;
  rc.rc_spIncoming = ci_spOwn;
  rc.rc_spOutgoing = ci_spOwn;
  rc.StartRecording();
  demSetRecorderKind(1);
  CMessageChannel& mc = rc.rc_mcChannel;
  CNMConnectResponse nm;
  nm.AcquireData();
  nm.SetData(TRUE, ci_strWorldName, CString("DemoRec"), ci_iClient);
  mc.QueueMessage(&nm);
  SendRemapListTo(mc);
  for (INDEX i = 0; i < ci_astrModules.Count(); i++) {
    CNMModuleIndex nmm;
    nmm.SetData(i, ci_astrModules[i]);
    mc.QueueMessage(&nmm);
  }
  for (INDEX i = 0; i < ci_abIncoming.Count(); i++) {
    if (!ci_abIncoming[i]) continue;
    CNMStringIndex nms;
    nms.SetData(i, ci_astrIncoming[i]);
    mc.QueueMessage(&nms);
    // Marked so that AnnounceMet does not put the same string into the demo twice.
    rc.MarkStringSent(i);
  }
  rc.UpdateRelevancePosition();
  // The writes look strings up in a copy of the server's table: one the client never received
  // (none should be) is announced into the demo rather than added to what the server sent.
  CStringArray astrTable;
  for (INDEX i = 0; i < ci_astrIncoming.Count(); i++) astrTable.Push() = ci_astrIncoming[i];
  CStaticStackArray<INDEX> aiMet;
  // Called between a write and the message made from it, so the strings a state names are queued
  // ahead of that state and playback need not hold it back.
  auto AnnounceMet = [&]() {
    for (INDEX i = 0; i < aiMet.Count(); i++) {
      if (rc.IsStringSent(aiMet[i]) || aiMet[i] < 0 || aiMet[i] >= astrTable.Count()) continue;
      CNMStringIndex nms;
      nms.SetData(aiMet[i], astrTable[aiMet[i]]);
      mc.QueueMessage(&nms);
      rc.MarkStringSent(aiMet[i]);
    }
  };
  for (INDEX i = 0; i < ci_arteRemap.Count(); i++) {
    const CRemapTableEntry& rte = ci_arteRemap[i];
    CEntity* pen = Handle<CEntity>(rte.rte_hClient).Get();
    // Freed entries and handles that are merely reserved have no entity to describe, so they are
    // passed over.
    if (pen == nullptr || rte.rte_penBaseline == nullptr || rte.rte_hServer == 0) continue;
    const ENetBehavior eb = pen->GetNetBehavior();
    if (eb != NEB_STATIC && eb != NEB_DYNAMIC && eb != NEB_PREDICTED) continue;
    const ULONG ulTemplate = pen->GetTemplateID();
    // Built the way ProcessRemapList and CreateEntity build theirs in a receiver, from the same
    // type and template. Writing the difference to it is therefore enough to restore the full
    // state.
    CEntity* penFresh = MakeBaseline(pen->mdGetDataType(), eb != NEB_NONE ? ulTemplate : 0xFFFFFFFFu);
    if (penFresh == nullptr) continue;
    const Handle<CEntity> hServer(rte.rte_hServer);
    if (eb == NEB_STATIC) {
      // Matches the condition in SendRemapListTo: without an entity id the receiver has no mapping
      // for this entity and would refuse the initial update.
      if (pen->GetEntityID() != 0xFFFFFFFFu) {
        WriteReceivedState(rte.rte_penBaseline, penFresh, astrTable, aiMet);
        AnnounceMet();
        CNMInitialUpdate nmi;
        nmi.SetData(hServer);
        mc.QueueMessage(&nmi);
      }
    } else {
      CEntityClass* pec = pen->en_pecClass.Get();
      CString strFile = pec != nullptr ? pec->GetFileName() : CString("");
      const long slModule = pec != nullptr ? GetModuleIndex(strFile) : -1;
      // A create names its class by module number and resource id, so an entity whose class lacks
      // either cannot be recorded.
      if (slModule >= 0 && pec->GetResourceID() != -1) {
        WriteReceivedState(rte.rte_penBaseline, penFresh, astrTable, aiMet);
        AnnounceMet();
        CNMCreateEntity nmc;
        nmc.SetData(hServer, ulTemplate, slModule, pec->GetResourceID());
        mc.QueueMessage(&nmc);
        // The state is written a second time because the update message is filled from a write of
        // its own, after the create has been made.
        WriteReceivedState(rte.rte_penBaseline, penFresh, astrTable, aiMet);
        CNMUpdateEntity nmu;
        nmu.SetData(hServer);
        mc.QueueMessage(&nmu);
      }
    }
    penFresh->DeleteInternally();
  }
  mc.SetMaxBPS(ULONG(std::max<INDEX>(dem_iMaxDemoBPS, 0)));
  mc.FlushToDemo();
  // Recorded after the flush, so the tables and entities come first and these messages are met in
  // the same situation as here.
  for (INDEX i = 0; i < ci_apdmDelayed.Count(); i++) demRecordMessage(ci_apdmDelayed[i]->dm_pnm);
  rc.StopRecording();
}

// {entity id, server handle} of every static entity with an id the client holds, as many
// remap lists as it takes.
void CClientInterface::SendRemapListTo(CMessageChannel& mc) {
  CStaticStackArray<CRemapListEntry> arle;
  for (INDEX i = 0; i < ci_arteRemap.Count(); i++) {
    const CRemapTableEntry& rte = ci_arteRemap[i];
    CEntity* pen = Handle<CEntity>(rte.rte_hClient).Get();
    if (pen == nullptr || rte.rte_hServer == 0 || pen->GetNetBehavior() != NEB_STATIC) continue;
    if (pen->GetEntityID() == 0xFFFFFFFFu) continue;
    CRemapListEntry& rle = arle.Push();
    rle.rle_ulEntityID = pen->GetEntityID();
    rle.rle_ulHandle = rte.rte_hServer;
  }
  INDEX iNext = 0;
  while (iNext < arle.Count()) {
    CNMRemapList nm;
    // SetData returns how many entries fitted. If one message took 100, then 250 entries would go
    // out as 100, 100 and 50. A result of 0 ends the loop, which would otherwise not advance.
    const SLONG ctTaken = nm.SetData(arle.Count() - iNext, &arle[iNext]);
    if (ctTaken <= 0) break;
    mc.QueueMessage(&nm);
    iNext += ctTaken;
  }
}

void CClientInterface::StopDemoRecording() {
  // The test allows a call when nothing is being recorded, as happens on a refused connection.
  if (ci_rcRecorder.rc_iState >= 0) ci_rcRecorder.StopRecording();
}

// ---- Free functions ----

INDEX cliGetClientIndex() {
  CClientInterface* pci = cliGetCurrent();
  if (pci == nullptr) {
    corLogGuardBreach();
    return -1;
  }
  return pci->GetClientIndex();
}

void cliDisconnect() {
  CNetworkInterface* pni = netGetCurrent();
  // Asks for the client role itself, so unlike cliGetCurrent it does nothing during demo playback.
  if (pni != nullptr && pni->IsClient()) pni->Disconnect();
}

void mdDeclareClientInterface() {
  MD_FUNCTION(cliDisconnect, "void", {}, 0, DIF_CONSOLE, "disconnect",
              reinterpret_cast<void*>(&cliDisconnect));
}

// Uses the current client when there is one, otherwise the function registered in the role table;
// with neither, the answer is FALSE. TRUE has the meaning it has in Connect: the attempt has
// begun.
BOOL NetForWorld::netConnect(int iA, int iB) {
  CNetworkInterface* pni = netGetCurrent();
  if (pni != nullptr && pni->IsClient()) {
    CClientInterface* pci = dynamic_cast<CClientInterface*>(pni);
    if (pci != nullptr) return pci->Connect(iA, iB);
  }
  return netRoleStandIns().rs_pfnConnect != nullptr ? netRoleStandIns().rs_pfnConnect(iA, iB) : FALSE;
}

void NetForWorld::netDeleteDynamicEntities() {
  CClientInterface* pci = cliGetCurrent();
  if (pci != nullptr) {
    pci->DeleteDynamicEntities();
    return;
  }
  if (netRoleStandIns().rs_pfnDeleteDynamicEntities != nullptr)
    netRoleStandIns().rs_pfnDeleteDynamicEntities();
}

HANDLE netClientRemapEntityHandle(HANDLE hServer) {
  CClientInterface* pci = cliGetCurrent();
  // With a client present its answer is final, even when it is 0 for an unknown handle; the
  // registered function is asked just when there is no client.
  if (pci != nullptr) return pci->RemapEntityHandle(hServer).GetHandle();
  return netRoleStandIns().rs_pfnRemapEntityHandle != nullptr
             ? netRoleStandIns().rs_pfnRemapEntityHandle(hServer)
             : 0;
}

HANDLE netClientReverseMapEntityHandle(HANDLE hClient) {
  CClientInterface* pci = cliGetCurrent();
  if (pci != nullptr) return pci->ReverseMapEntityHandle(hClient).GetHandle();
  return netRoleStandIns().rs_pfnReverseMapEntityHandle != nullptr
             ? netRoleStandIns().rs_pfnReverseMapEntityHandle(hClient)
             : 0;
}

}  // namespace DrovaneEngine
