// The server role.
#include "network/ServerInterface.h"

#include <algorithm>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Translate.h"
#include "network/LocalInterface.h"
#include "network/Neighbours.h"
#include "network/NetworkDeclarationUnits.h"
#include "network/NetworkSettings.h"
#include "network/OnlineInterface.h"
#include "network/RemoteProcedureCalls.h"
#include "network/Replication.h"
#include "network/WorldNetworkHooks_local.h"
#include "startup/VariantList.h"
#include "world/entities/Entity.h"
#include "world/machine/GenericCall.h"
#include "startup/NativeCall.h"
#include "world/simulation/Simulation.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

// Collects the static entities with an id.
class CRemapCollector : public CEntityIterator {
 public:
  explicit CRemapCollector(CStaticStackArray<CRemapListEntry>& arle) : rc_arle(arle) {}
  // Keeps only static entities that have an id, pairing each id with this side's handle. The
  // entries go straight into the list given to the constructor, which must outlive the collector.
  void ProcessEntity(Handle<CEntity> hen) override {
    CEntity* pen = hen.Get();
    if (pen == nullptr || pen->GetEntityID() == 0xFFFFFFFFu || pen->GetNetBehavior() != NEB_STATIC) return;
    CRemapListEntry& rle = rc_arle.Push();
    rle.rle_ulEntityID = pen->GetEntityID();
    rle.rle_ulHandle = hen.GetHandle();
  }

 private:
  CStaticStackArray<CRemapListEntry>& rc_arle;
};

// The string table is the replication's while a record packs or builds its relevant set.
class CStringTableScope {
 public:
  // Sets the global table for the life of a block, so it is cleared on each way out, exceptions
  // included. Scopes must not be nested: the inner destructor sets null and does not bring back
  // the outer table.
  explicit CStringTableScope(CStringArray& astr) { net_psaStringArray = &astr; }
  ~CStringTableScope() { net_psaStringArray = nullptr; }
};

BOOL IsRPC(const CNetworkMessage& nm) {
  return nm.nm_eType == NMT_RELIABLE_RPC || nm.nm_eType == NMT_UNRELIABLE_RPC;
}

}  // namespace

// Gives null when there is no current role or the role is not a server, so the free functions
// below can be called at any time and simply do nothing then.
CServerInterface* serGetCurrent() {
  CNetworkInterface* pni = netGetCurrent();
  return pni != nullptr && pni->IsServer() ? dynamic_cast<CServerInterface*>(pni) : nullptr;
}

CServerInterface::CServerInterface() {
  // The records are allocated once, at their largest number, and reused through Reset. References
  // to a record therefore stay valid while clients come and go.
  si_arcClients = std::make_unique<CRemoteClient[]>(CCommunicationInterface::CI_MAX_CLIENTS + 2);
  si_arleRemapList.SetAllocationStep(16);
  si_astrModules.SetAllocationStep(16);
  si_astrStrings.SetAllocationStep(16);
}

CServerInterface::~CServerInterface() {
  // A state of -1 means already closed, which keeps Close from running twice. The loop then resets
  // the whole array, not just the RecordCount() records Close goes through.
  if (ni_iState != -1) Close();
  for (INDEX i = 0; i < CCommunicationInterface::CI_MAX_CLIENTS + 2; i++) si_arcClients[i].Reset();
}

// ---- Life ----

void CServerInterface::Initialize() {
  // The slot count is read only after the communication interface has been initialized. Each
  // record is reset before its channel is bound to that interface. The string table starts empty
  // here, so indexes from an earlier session are no longer valid.
  ni_ciComm.InitializeNetworkInteface(CIT_SERVER);
  si_ctClientSlots = ni_ciComm.ci_ctClientSlots;
  for (INDEX i = 0; i < RecordCount(); i++) {
    si_arcClients[i].Reset();
    si_arcClients[i].rc_mcChannel.BindInterface(&ni_ciComm);
  }
  si_pnsSession = std::make_unique<CNetworkSession>();
  si_astrModules.PopAll();
  netBuildModuleList(si_astrModules);
  si_astrStrings.Clear();
  si_mOwners.clear();
  si_prReports.Clear();
  ni_iState = 5;
}

void CServerInterface::Close() {
  // Recording and entity templates are ended first, while the records, the session and the
  // connections still exist. State -1 is set last; Step and the sending methods test it to stop
  // working.
  demStopDemoRecording();
  DeleteEntityTemplates();
  for (INDEX i = 0; i < RecordCount(); i++) si_arcClients[i].Reset();
  si_pnsSession.reset();
  ni_ciComm.CloseNetworkInterface();
  si_mOwners.clear();
  ni_iState = -1;
}

void CServerInterface::Terminate() {
  if (Record(RecorderIndex()).rc_iState >= 0) StopDemoRecording();
  Close();
  simDisconnect();
}

void CServerInterface::Disconnect() {
  // This only starts the shutdown. Each open record gets its message and moves to state 4, and
  // Step keeps pumping until the disconnect period has passed, then closes the interface.
  // Terminate closes at once without that wait.
  for (INDEX i = 0; i < RecordCount(); i++) {
    if (Record(i).rc_iState >= 0) DisconnectClient(i, "ZIZAServer.ShuttingDown=Server is shutting down.");
  }
  si_tmDisconnectStart = timUptimeNow();
  ni_iState = 6;
}

void CServerInterface::SetSlotCounts(SLONG slPublic, SLONG slPrivate) {
  if (si_pnsSession == nullptr) return;
  si_pnsSession->SetSlotCounts(slPublic, 0, slPrivate, 0);
  si_pnsSession->ReserveServerSlot();
}

void CServerInterface::UpdateSlotCounts() {
  if (si_pnsSession != nullptr) si_pnsSession->UpdateSlotCounts();
}

void CServerInterface::ActivateRelevantSet(INDEX iClient) {
  if (!IsClientRecord(iClient)) return;
  CRemoteClient& rc = Record(iClient);
  // The record is cleared before it is opened, so nothing of the slot's previous client remains.
  // The free-slot flags are then filled in at once, because otherwise they change only when some
  // client is admitted or terminated.
  rc.Reset();
  rc.Open(iClient);
  rc.rc_mcChannel.BindInterface(&ni_ciComm);
  if (si_pnsSession != nullptr) {
    rc.rc_spOutgoing.sp_bPublicSlotFree = si_pnsSession->HasFreePublicSlots();
    rc.rc_spOutgoing.sp_bPrivateSlotFree = si_pnsSession->HasFreePrivateSlots();
  }
}

// ---- The step ----

void CServerInterface::Step() {
  // The online module hears each step whether the game can be joined.
  if (onlIsOnline() && si_pnsSession != nullptr) {
    onlLoginSetJoinable(si_pnsSession->HasFreePublicSlots(), si_pnsSession->HasFreePrivateSlots());
  }
  if (ni_ciComm.IsNetworkEnabled() || ni_ciComm.ci_eType != CIT_NOT_INITIALIZED) ni_ciComm.PumpConnections();
  CProfileSample psLoop("Server message loop");
  // One pass takes each client's packets, voice and messages. The interface state is part of the
  // loop condition because handling a message can close the server. si_iCurrentClient tells the
  // handlers whose message they are working on, so it must be set before any of them is called.
  for (INDEX iClient = 0; iClient < si_ctClientSlots && ni_iState != -1; iClient++) {
    CRemoteClient& rc = Record(iClient);
    if (rc.rc_iState < 0) continue;
    si_iCurrentClient = iClient;
    // A leaving client's packets are no longer read. It stays in state 4 for the disconnect
    // period, so the sending pass below can still deliver the message with the reason, and only
    // then is its slot freed.
    if (rc.rc_iState == 4) {
      if ((timUptimeNow() - rc.rc_tmDisconnectStart).GetSecondsD() > DOUBLE(net_fDisconnectPeriod)) {
        TerminateClient(iClient);
      }
      continue;
    }
    {
      CStringTableScope sts(si_astrStrings);
      rc.rc_mcChannel.ReceivePackets();
    }
    // Voice messages and messages of types the server does not handle belong to the online
    // module; what it does not take is reported and dropped.
    while (CNetworkMessage* pnm = rc.rc_mcChannel.GetNextVoice()) {
      if (!onlProcessNetworkMessage(pnm))
        ReportBadInput(iClient, "Received a network message of an unknown type.\n");
      delete pnm;
    }
    // The state is checked again before each message, because a handler may have refused or
    // terminated this client. What is left in the queue is then not processed.
    while (rc.rc_iState >= 0 && rc.rc_iState != 4) {
      CNetworkMessage* pnm = rc.rc_mcChannel.GetNextMessage();
      if (pnm == nullptr) break;
      rc.rc_tmLastReceive = timUptimeNow();
      BOOL bEnd = FALSE;
      switch (pnm->nm_eType) {
        case NMT_REQ_CONNECT:
          HandleConnectRequest(static_cast<CNMConnectRequest*>(pnm));
          break;
        case NMT_DISCONNECT:
          conLogF("Server received a disconnect message from %1.\n", iClient);
          // TerminateClient resets this record, so the loop must end after the message is deleted.
          TerminateClient(iClient);
          bEnd = TRUE;
          break;
        case NMT_SESSIONPARAMS:
          // Apart from the connect request and disconnect, these messages count only in state 3. A
          // peer that has not been admitted cannot set parameters, announce strings or call
          // functions.
          if (rc.rc_iState == 3) SetSessionParams(static_cast<CNMSessionParams*>(pnm));
          break;
        case NMT_STRINGINDEX:
          if (rc.rc_iState == 3) AddIncommingString(static_cast<CNMStringIndex*>(pnm));
          break;
        case NMT_RELIABLE_RPC:
          if (rc.rc_iState == 3) ExecuteRRPC(pnm);
          break;
        case NMT_UNRELIABLE_RPC:
          if (rc.rc_iState == 3) ExecuteURPC(pnm);
          break;
        case NMT_KEEPALIVE:
        case NMT_RELIABLE_KEEPALIVE:
          break;
        default:
          // Entity messages, world changes and the like only go from the server: the module
          // does not take them either.
          if (!onlProcessNetworkMessage(pnm)) {
            ReportBadInput(iClient, "Received a network message of an unknown type.\n");
          }
          break;
      }
      // The channel hands over ownership of the message, so it is deleted here whichever case ran;
      // handlers must not keep the pointer.
      delete pnm;
      if (bEnd) break;
    }
  }
  if (ni_iState == -1) {
    si_iCurrentClient = -1;
    return;
  }
  // Connected clients time out after the problems time-out; records that never got as far as
  // a connect request after the connection time-out, so a flood of opened connections does not
  // hold the slots for good.
  for (INDEX iClient = 0; iClient < si_ctClientSlots; iClient++) {
    CRemoteClient& rc = Record(iClient);
    if (rc.rc_iState == 3 && rc.HasTimedOut()) {
      DisconnectClient(iClient, "ZIZAServer.ConnectionTimeout=Connection timeout.");
    } else if (rc.rc_iState == 0 &&
               (timUptimeNow() - rc.rc_tmLastReceive).GetSecondsD() > DOUBLE(net_fConnectionTimeout)) {
      DisconnectClient(iClient, "ZIZAServer.ConnectionTimeout=Connection timeout.");
    }
  }
  if (ser_bAllowSend) {
    // This pass covers all records up to RecordCount(), not just the client slots. Records in
    // state 4 are included, which is how a queued disconnect message gets out.
    for (INDEX iClient = 0; iClient < RecordCount(); iClient++) {
      CRemoteClient& rc = Record(iClient);
      if (rc.rc_iState < 0) continue;
      si_iCurrentClient = iClient;
      CStringTableScope sts(si_astrStrings);
      rc.Send();
    }
  }
  si_iCurrentClient = -1;
  // Closing is the last act of the step, so no record is used after it.
  if (IsDisconnecting() &&
      (timUptimeNow() - si_tmDisconnectStart).GetSecondsD() > DOUBLE(net_fDisconnectPeriod)) {
    if (Record(RecorderIndex()).rc_iState >= 0) StopDemoRecording();
    Close();
    simDisconnect();
  }
}

// ---- Admission ----

void CServerInterface::HandleConnectRequest(CNMConnectRequest* pnm) {
  const INDEX iClient = si_iCurrentClient;
  CRemoteClient& rc = Record(iClient);
  // A record that holds a slot (or was already answered) asks again only through a damaged or
  // hostile peer: a second slot would leak.
  if (rc.rc_bHoldsSlot || rc.rc_iState != 0) return;
  rc.rc_tmLastReceive = timUptimeNow();
  // The core version text must match exactly in strCompare's sense before any slot is considered,
  // so a peer with another version never takes one.
  if (strCompare(pnm->cr_strCoreVersion.c_str(), verVersionToString(cor_verVersion).c_str()) != 0) {
    RefuseClient("SERVER: received connect request, refused - version mistmatch.\n",
                 "ZIZAServer.VersionMismatch=Version mismatch");
    return;
  }
  CNetworkSession* pns = si_pnsSession.get();
  BOOL bGranted = FALSE;
  BOOL bPasswordOnly = FALSE;
  if (pns != nullptr) {
    // A private request that finds no private slot, or whose password does not match, falls
    // through to the public branch and may still be admitted there. rc_bPrivateSlot records which
    // kind was taken, because TerminateClient must give back the same kind.
    if (pnm->IsPrivateRequest() && pns->HasFreePrivateSlots() &&
        (net_strVIPPassword == "" || net_strVIPPassword == pnm->cr_strPassword)) {
      pns->AllocatePrivateSlot();
      rc.rc_bPrivateSlot = TRUE;
      bGranted = TRUE;
    } else if (pns->HasFreePublicSlots() &&
               (net_strConnectPassword == "" || net_strConnectPassword == pnm->cr_strPassword)) {
      pns->AllocatePublicSlot();
      rc.rc_bPrivateSlot = FALSE;
      bGranted = TRUE;
    } else {
      // Refused for the password alone when a slot it asked for was free.
      bPasswordOnly = pns->HasFreePublicSlots() || (pnm->IsPrivateRequest() && pns->HasFreePrivateSlots());
    }
    if (bGranted) {
      // Every record's outgoing parameters carry the free-slot flags, so taking a slot updates
      // them all. TerminateClient does the same after giving one back.
      for (INDEX i = 0; i < RecordCount(); i++) {
        Record(i).rc_spOutgoing.sp_bPublicSlotFree = pns->HasFreePublicSlots();
        Record(i).rc_spOutgoing.sp_bPrivateSlotFree = pns->HasFreePrivateSlots();
      }
    }
  }
  rc.rc_bHoldsSlot = bGranted;
  if (bGranted) {
    // A negative rate is raised to 0 first, since casting it straight to an unsigned type would
    // give a huge limit.
    rc.rc_mcChannel.SetMaxBPS(ULONG(std::max<SLONG>(pnm->cr_slMaxBPS, 0)));
    ConnectClient();
  } else if (bPasswordOnly) {
    RefuseClient("SERVER: received connect request, refused - wrong password.\n",
                 "ZIZAServer.WrongPassword=Wrong password");
  } else {
    RefuseClient("SERVER: received connect request, refused.\n", "ZIZAServer.NoFreeSlots=No free slots available");
  }
}

void CServerInterface::ConnectClient() {
  const INDEX iClient = si_iCurrentClient;
  CRemoteClient& rc = Record(iClient);
  CNMConnectResponse nm;
  nm.AcquireData();
  // While a world is loading, the client gets the path of the coming world and no tables. It is in
  // state 3 when loading ends, so PostWorldChange sends the tables then.
  const BOOL bLoading = simIsLoading();
  nm.SetData(TRUE, bLoading ? simGetLoadingWorldPath() : simGetWorldName(), CString("Connection accepted"),
             iClient);
  rc.rc_mcChannel.QueueMessage(&nm);
  if (!bLoading) SendWorldTables(iClient);
  rc.rc_iState = 3;
  rc.rc_tmLastReceive = timUptimeNow();
  if (onlIsPlayingOnline()) onlOnClientConnect(iClient);
}

void CServerInterface::SendWorldTables(INDEX iClient) {
  CRemoteClient& rc = Record(iClient);
  // The remap and module lists are queued before the relevant set is built, so they come first in
  // the order of queuing. The string table scope covers only the last part, which needs it.
  SendRemapList(iClient);
  SendModuleList(iClient);
  {
    CStringTableScope sts(si_astrStrings);
    rc.BuildRelevantSet();
  }
  rc.rc_spLastSent = CSessionParams();
}

void CServerInterface::RefuseClient(const char* strTrace, const char* strReason) {
  const INDEX iClient = si_iCurrentClient;
  // The refusal is logged only when this address, port and reason are new to si_rlRefused. The
  // peer is told the reason each time, so only the log is limited.
  const CIPAddress& adr = ni_ciComm.ci_acnConnections[iClient].cn_adrAddress;
  const BOOL bLog = si_rlRefused.IsNew(adr.adr_ulAddress, adr.adr_uwPort, strReason);
  if (bLog) conTraceF(strTrace);
  DisconnectClient(iClient, strReason, bLog);
}

void CServerInterface::DisconnectClient(INDEX iClient, const char* strReason, BOOL bLog) {
  if (iClient < 0 || iClient >= RecordCount()) return;
  CRemoteClient& rc = Record(iClient);
  // A record that is free or already leaving is skipped, so a second call neither restarts the
  // waiting period nor queues a second message.
  if (rc.rc_iState == 4 || rc.rc_iState < 0) return;
  rc.rc_tmDisconnectStart = timUptimeNow();
  // Waiting messages are dropped before the disconnect message is queued, so it does not wait
  // behind them. The connection itself is kept until TerminateClient clears it.
  rc.rc_mcChannel.DropUnsent();
  rc.rc_iState = 4;
  CNMDisconnect nm;
  nm.SetData(CString(strReason));
  rc.rc_mcChannel.QueueMessage(&nm);
  if (!bLog) return;
  conLogF("Server sent a disconnect message to %1.\n", iClient);
  nm.DumpToLog();
}

void CServerInterface::TerminateClient(INDEX iClient) {
  if (iClient < 0 || iClient >= RecordCount()) {
    corLogGuardBreach();
    return;
  }
  conLogF("Server terminating client %1.\n", iClient);
  CRemoteClient& rc = Record(iClient);
  CNetworkSession* pns = si_pnsSession.get();
  // The slot is given back before rc.Reset(), while the record's flags still tell whether one was
  // held and of which kind. A peer that was refused holds none, and so changes no count.
  if (rc.rc_bHoldsSlot && pns != nullptr) {
    if (rc.rc_bPrivateSlot) {
      pns->FreePrivateSlot();
    } else {
      pns->FreePublicSlot();
    }
  }
  if (pns != nullptr) {
    for (INDEX i = 0; i < RecordCount(); i++) {
      Record(i).rc_spOutgoing.sp_bPublicSlotFree = pns->HasFreePublicSlots();
      Record(i).rc_spOutgoing.sp_bPrivateSlotFree = pns->HasFreePrivateSlots();
    }
  }
  if (onlIsOnline()) {
    onlOnClientDisconnect(iClient);
    onlMatchUpdateSession();
  }
  rc.Reset();
  rc.rc_spIncoming = CSessionParams();
  rc.rc_spOutgoing = CSessionParams();
  rc.rc_spLastSent = CSessionParams();
  si_prReports.Forget(iClient);
  // Entities given to this client become unowned; otherwise the next client in the slot would
  // inherit them. erase returns the following element, which keeps the loop valid while it removes
  // entries.
  for (auto it = si_mOwners.begin(); it != si_mOwners.end();) {
    it = it->second == iClient ? si_mOwners.erase(it) : std::next(it);
  }
  if (iClient <= si_ctClientSlots) {
    ni_ciComm.ClearConnection(iClient);
  } else {
    corLogGuardBreach();
  }
  CEntity* penInfo = wldGetWorldInfo();
  if (penInfo != nullptr) {
    // The world info entity is told through its TerminateClient function, after the record is
    // cleared. An exception from the script is reported here, so it cannot break off the step.
    try {
      CDynamicContainer<CVariant> cvnt;
      CVariant* pvnt = new CVariant(vntINDEXToVariant(iClient));
      cvnt.Add(pvnt);
      vmGenericFunctionCall_t(CMetaPointer(penInfo->mdGetDataType(), penInfo), "TerminateClient", &cvnt,
                              FALSE);
      delete pvnt;
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
    }
    conInfoF(strTranslate("ZIZAServer.ClientDisconnected=Client %1 disconnected.\n"), iClient);
  }
}

// ---- Messages from clients ----

void CServerInterface::SetSessionParams(CNMSessionParams* pnm) {
  CRemoteClient& rc = Record(si_iCurrentClient);
  rc.SetIncomingSessionParams(pnm->nsp_spParams);
  if (!net_bClientsMayPause) return;
  const BOOL bRequest = pnm->nsp_spParams.sp_bPauseRequested;
  // A pause change needs a request that differs both from the paused flag in the same message and
  // from the simulation's state. Example: requested TRUE with paused FALSE pauses a running game,
  // while the same message does nothing when the game is already paused.
  if (bRequest == pnm->nsp_spParams.sp_bPaused || bRequest == simIsPaused()) return;
  if (bRequest) {
    simRequestPause();
  } else {
    simRequestUnPause();
  }
}

BOOL CServerInterface::AddIncommingString(const CNMStringIndex* pnm) {
  const INDEX iClient = si_iCurrentClient;
  CRemoteClient& rc = Record(iClient);
  const INDEX iString = pnm->si_iStringIndex;
  if (iString < 0 || iString >= SI_MAX_CLIENT_STRINGS) {
    ReportBadInput(iClient, strPrintF("Client %1 announced the string index %2, outside 0 to %3; refused.\n",
                                      iClient, iString, SI_MAX_CLIENT_STRINGS - 1));
    return FALSE;
  }
  // An index may be announced again, so the old text's length is taken off before the limit is
  // checked. With 1000 bytes held, replacing a text of 20 by one of 50 counts as 1030, not 1050.
  const SLONG slOld =
      iString < rc.rc_astrIncomingStrings.Count() ? rc.rc_astrIncomingStrings[iString].Length() : 0;
  if (rc.rc_slIncomingBytes - slOld + pnm->si_strText.Length() > SI_MAX_CLIENT_STRING_BYTES) {
    ReportBadInput(iClient, strPrintF("Client %1 announced more than %2 bytes of strings; refused.\n",
                                      iClient, SI_MAX_CLIENT_STRING_BYTES));
    return FALSE;
  }
  rc.AddIncommingString(iString, pnm->si_strText);
  return TRUE;
}

INDEX CServerInterface::GetEntityOwner(Handle<CEntity> hen) {
  const HANDLE h = hen.GetHandle();
  if (h == 0) return -1;
  // An owner set by SetEntityOwner comes before the avatar search, and it counts only while that
  // client's record is open. Otherwise the first open client whose incoming parameters name the
  // entity as its avatar owns it; -1 means nobody does.
  auto it = si_mOwners.find(h);
  if (it != si_mOwners.end() && IsClientRecord(it->second) && Record(it->second).rc_iState >= 0)
    return it->second;
  for (INDEX i = 0; i < si_ctClientSlots; i++) {
    const CRemoteClient& rc = Record(i);
    if (rc.rc_iState >= 0 && rc.rc_spIncoming.sp_hAvatar.GetHandle() == h) return i;
  }
  return -1;
}

void CServerInterface::SetEntityOwner(Handle<CEntity> hen, INDEX iClient) {
  const HANDLE h = hen.GetHandle();
  if (h == 0) return;
  // An index that is no client record, such as -1, removes the entry; the entity may still belong
  // to a client as its avatar.
  if (IsClientRecord(iClient)) {
    si_mOwners[h] = iClient;
  } else {
    si_mOwners.erase(h);
  }
}

void CServerInterface::ExecuteRRPC(CNetworkMessage* pnm) {
  // The missing target is tested here as well as in ExecuteRPC, because only a reliable call
  // leaves a debug line; an unreliable one is dropped silently.
  if (pnm->GetTargetEntity().Get() == nullptr) {
    conDebugF("Server discarded a reliable RPC because entity does not exist.\n");
    return;
  }
  ExecuteRPC(pnm, TRUE);
}

void CServerInterface::ExecuteURPC(CNetworkMessage* pnm) { ExecuteRPC(pnm, FALSE); }

void CServerInterface::ExecuteRPC(CNetworkMessage* pnm, BOOL bReliable) {
  const INDEX iClient = si_iCurrentClient;
  BOOL bScript;
  Handle<CEntity> hTarget;
  SLONG slIndex, slSize;
  const UBYTE* pub;
  if (bReliable) {
    const CNMReliableRPC* p = static_cast<const CNMReliableRPC*>(pnm);
    bScript = p->rpc_bScript, hTarget = p->rpc_hTarget, slIndex = p->rpc_slFunctionIndex;
    slSize = p->GetArgumentSize(), pub = p->rpc_pubArguments;
  } else {
    const CNMUnreliableRPC* p = static_cast<const CNMUnreliableRPC*>(pnm);
    bScript = p->rpc_bScript, hTarget = p->rpc_hTarget, slIndex = p->rpc_slFunctionIndex;
    slSize = p->GetArgumentSize(), pub = p->rpc_pubArguments;
  }
  if (hTarget.Get() == nullptr) return;
  // Another client's avatar, or an entity a script gave to another client, is not this one's
  // to call on.
  const INDEX iOwner = GetEntityOwner(hTarget);
  // An entity without an owner gives -1 and passes this test, so any admitted client may call on
  // it, subject to the checks in netExecuteRPC_t.
  if (iOwner >= 0 && iOwner != iClient) {
    ReportBadInput(iClient, strPrintF("Client %1 called a function on an entity of client %2; refused.\n",
                                      iClient, iOwner));
    return;
  }
  try {
    // Every string the call names must have been announced by this client.
    CStaticStackArray<SLONG> aslMissing;
    netCollectStringsFromArgumentBuffer_t(bScript, hTarget, slIndex, slSize, pub, aslMissing);
    if (aslMissing.Count() > 0) {
      ReportBadInput(iClient, strPrintF("Client %1 called a function with the string %2 it did not announce; "
                                        "refused.\n",
                                        iClient, aslMissing[0]));
      return;
    }
    // serGetCallingClient returns this index while the called function runs. It is put back to -1
    // on the normal path and in the catch block, so an exception cannot leave a stale caller
    // behind.
    si_iCallingClient = iClient;
    netExecuteRPC_t(bScript, hTarget, slIndex, slSize, pub, iClient);
    si_iCallingClient = -1;
  } catch (const CException& e) {
    si_iCallingClient = -1;
    ReportBadInput(iClient, strPrintF("%1\n", e.GetDescription()));
  }
}

// ---- Tables ----

void CServerInterface::FillRemapList() {
  si_arleRemapList.PopAll();
  CRemapCollector rc(si_arleRemapList);
  wldIterateEntities(&rc);
}

void CServerInterface::SendRemapList(INDEX iClient) {
  FillRemapList();
  CRemoteClient& rc = Record(iClient);
  INDEX iNext = 0;
  while (iNext < si_arleRemapList.Count()) {
    CNMRemapList nm;
    // SetData takes as many entries as fit in one message and returns that number. If 100 fitted,
    // 250 entries would go as three messages starting at 0, 100 and 200. Stopping on 0 or less
    // prevents an endless loop.
    const SLONG ctTaken = nm.SetData(si_arleRemapList.Count() - iNext, &si_arleRemapList[iNext]);
    if (ctTaken <= 0) break;
    rc.rc_mcChannel.QueueMessage(&nm);
    iNext += ctTaken;
  }
}

void CServerInterface::SendModuleList(INDEX iClient) {
  CRemoteClient& rc = Record(iClient);
  for (INDEX i = 0; i < si_astrModules.Count(); i++) {
    CNMModuleIndex nm;
    nm.SetData(i, si_astrModules[i]);
    rc.rc_mcChannel.QueueMessage(&nm);
  }
}

long CServerInterface::GetModuleIndex(CString& strModule) {
  for (INDEX i = 0; i < si_astrModules.Count(); i++) {
    if (strCompareS(si_astrModules[i].c_str(), strModule.c_str()) == 0) return i;
  }
  return -1;
}

CString CServerInterface::GetModuleName(long iModule) {
  if (iModule < 0 || iModule >= si_astrModules.Count()) {
    corLogGuardBreach();
    return CString("");
  }
  return si_astrModules[INDEX(iModule)];
}

long CServerInterface::GetOutgoingStringIndex(const CString& str) {
  INDEX iString = -1;
  for (INDEX i = 0; i < si_astrStrings.Count() && iString < 0; i++) {
    if (strCompareS(si_astrStrings[i].c_str(), str.c_str()) == 0) iString = i;
  }
  if (iString < 0) {
    si_astrStrings.Push() = str;
    iString = si_astrStrings.Count() - 1;
  }
  // The string is distributed even when it was already in the table, because a client that joined
  // later may not have it yet. DistributeString skips the records marked as having it.
  DistributeString(iString, str);
  return iString;
}

CString CServerInterface::GetOutgoingString(long iString) {
  if (iString < 0 || iString >= si_astrStrings.Count()) return CString("");
  return si_astrStrings[INDEX(iString)];
}

void CServerInterface::DistributeString(INDEX iString, const CString& str) {
  for (INDEX i = 0; i < RecordCount(); i++) {
    CRemoteClient& rc = Record(i);
    if ((rc.rc_iState == 3 || rc.rc_iState == 4) && !rc.IsStringSent(iString)) {
      CNMStringIndex nm;
      nm.SetData(iString, str);
      rc.rc_mcChannel.QueueMessage(&nm);
      rc.MarkStringSent(iString);
    }
  }
}

// The current client's strings: only indexes it announced exist.
CString CServerInterface::GetIncommingString(long iString) {
  // Works only while si_iCurrentClient is set, since each client has its own numbering: the same
  // index can mean different texts for two clients.
  if (si_iCurrentClient < 0 || !DoesIncommingStringExist(iString)) return CString("");
  return Record(si_iCurrentClient).rc_astrIncomingStrings[INDEX(iString)];
}

BOOL CServerInterface::DoesIncommingStringExist(long iString) {
  if (si_iCurrentClient < 0) return FALSE;
  const CRemoteClient& rc = Record(si_iCurrentClient);
  return iString >= 0 && iString < rc.rc_abIncomingKnown.Count() && rc.rc_abIncomingKnown[INDEX(iString)];
}

// ---- Sending ----

void CServerInterface::AddToRelevant(Handle<CEntity> hen) {
  // While blocked between worlds nothing is added; PostWorldChange rebuilds each connected
  // client's relevant set afterwards.
  if (si_bBlocked || ni_iState == -1) return;
  CStringTableScope sts(si_astrStrings);
  for (INDEX i = 0; i < RecordCount(); i++) {
    CRemoteClient& rc = Record(i);
    if (rc.rc_iState == 3 || rc.rc_iState == 4) rc.AddToRelevant(hen);
  }
}

void CServerInterface::RemoveFromRelevant(Handle<CEntity> hen) {
  // Ownership is dropped before the blocked test, so it also goes when entities are removed during
  // a world change.
  si_mOwners.erase(hen.GetHandle());
  if (si_bBlocked || ni_iState == -1) return;
  for (INDEX i = 0; i < RecordCount(); i++) {
    CRemoteClient& rc = Record(i);
    if (rc.rc_iState >= 0) rc.RemoveFromRelevant(hen);
  }
}

void CServerInterface::SendMessageA(CNetworkMessage& nm) {
  if (si_bBlocked || ni_iState == -1) return;
  for (INDEX i = 0; i < RecordCount(); i++) {
    if (Record(i).rc_iState == 3 || Record(i).rc_iState == 4) SendMessageTo(nm, i);
  }
}

void CServerInterface::SendMessageTo(CNetworkMessage& nm, long iClient) {
  if (iClient < 0 || iClient >= RecordCount()) {
    corLogGuardBreach();
    return;
  }
  CRemoteClient& rc = Record(INDEX(iClient));
  // A client cannot run a call on a dynamic or predicted entity it does not have.
  if (IsRPC(nm)) {
    CEntity* pen = nm.GetTargetEntity().Get();
    if (pen != nullptr) {
      const ENetBehavior eb = pen->GetNetBehavior();
      if ((eb == NEB_DYNAMIC || eb == NEB_PREDICTED) && !rc.IsRelevant(pen)) return;
    }
  }
  rc.rc_mcChannel.QueueMessage(&nm);
}

void CServerInterface::SendVoice(CNetworkMessage& nm) {
  for (INDEX i = 0; i < RecordCount(); i++) {
    if (Record(i).rc_iState == 3 || Record(i).rc_iState == 4) Record(i).rc_mcChannel.QueueVoice(&nm);
  }
}

void CServerInterface::SendVoiceTo(CNetworkMessage& nm, long iClient) {
  if (iClient < 0 || iClient >= RecordCount()) {
    corLogGuardBreach();
    return;
  }
  Record(INDEX(iClient)).rc_mcChannel.QueueVoice(&nm);
}

void CServerInterface::SetAvatar(Handle<CEntity> hen, long iClient) {
  if (iClient < 0 || iClient >= RecordCount()) {
    corLogGuardBreach();
    return;
  }
  Record(INDEX(iClient)).SetAvatar(hen);
  if (demIsRecordingDemo()) Record(INDEX(iClient)).rc_spOutgoing.sp_hAvatar = hen;
}

Time CServerInterface::GetServerTime() { return simNow(); }

// ---- World changes ----

void CServerInterface::OnWorldStop() {
  // From here until PostWorldChange, SendMessageA and the relevance updates do nothing.
  // PreWorldChange lifts the block just long enough to send its own message.
  si_bBlocked = TRUE;
  for (INDEX i = 0; i < RecordCount(); i++) {
    if (Record(i).rc_iState == 3 || Record(i).rc_iState == 4) Record(i).OnWorldStop();
  }
  si_iCurrentClient = -1;
  si_mOwners.clear();
  CNetworkInterface::OnWorldStop();
}

void CServerInterface::PreWorldChange(const CString& strWorld) {
  DeleteEntityTemplates();
  si_bBlocked = FALSE;
  CNMPreWorldChange nm;
  nm.SetData(strWorld);
  SendMessageA(nm);
  si_bBlocked = TRUE;
}

void CServerInterface::PostWorldChange(BOOL bSucceeded) {
  // The block is lifted before the result is sent, or SendMessageA would discard it. The tables
  // follow that message in each client's queue.
  si_bBlocked = FALSE;
  CNMPostWorldChange nm;
  nm.SetData(bSucceeded);
  SendMessageA(nm);
  // Also after a failed change: the clients' tables follow what the server now holds.
  for (INDEX i = 0; i < RecordCount(); i++) {
    CRemoteClient& rc = Record(i);
    if (rc.rc_iState == 3 || rc.rc_iState == 4) SendWorldTables(i);
  }
}

// ---- Demo recording ----

void CServerInterface::StartDemoRecording() {
  const INDEX iRecorder = RecorderIndex();
  CRemoteClient& rc = Record(iRecorder);
  // The recorder is treated like a joining client: its record gets the same accepting response,
  // remap list, module list and relevant set, in that order. The position is updated before the
  // relevant set is built. Sending at once writes out the opening data without waiting for the
  // next step.
  rc.StartRecording(iRecorder);
  demSetRecorderKind(2);
  CNMConnectResponse nm;
  nm.AcquireData();
  nm.SetData(TRUE, simGetWorldName(), CString("DemoRec"), si_ctClientSlots);
  rc.rc_mcChannel.QueueMessage(&nm);
  SendRemapList(iRecorder);
  SendModuleList(iRecorder);
  rc.UpdateRelevancePosition();
  CStringTableScope sts(si_astrStrings);
  rc.BuildRelevantSet();
  rc.rc_spLastSent = CSessionParams();
  rc.rc_mcChannel.SetMaxBPS(ULONG(std::max<INDEX>(dem_iMaxDemoBPS, 0)));
  rc.Send();
}

void CServerInterface::StopDemoRecording() { Record(RecorderIndex()).StopRecording(); }

// ---- Console and script functions ----

void serKickClient(INDEX iClient) {
  CServerInterface* psi = serGetCurrent();
  if (psi == nullptr) return;
  if (iClient < 0 || iClient > psi->si_ctClientSlots) {
    conInfoF("Invalid client index.\n");
    return;
  }
  // Only a client's record that is open and not already leaving.
  const INDEX iState = psi->Record(iClient).rc_iState;
  // States 0 to 3 are open; state 4 is already leaving. A kick then follows the normal disconnect
  // path, so the client still receives the reason.
  if (iClient >= psi->si_ctClientSlots || iState < 0 || iState > 3) return;
  psi->DisconnectClient(iClient, "ZIZAServer.Kicked=Kicked by the server.");
}

INDEX serGetCallingClient() {
  CServerInterface* psi = serGetCurrent();
  return psi != nullptr ? psi->si_iCallingClient : -1;
}

void serSetEntityOwner(Handle<CEntity> hen, INDEX iClient) {
  CServerInterface* psi = serGetCurrent();
  if (psi != nullptr) psi->SetEntityOwner(hen, iClient);
}

void mdDeclareServerInterface() {
  // The declared types and parameter counts are given as text, so they must be kept in step with
  // the C++ signatures by hand.
  MD_FUNCTION(serKickClient, "void", {{"INDEX", "iClient"}}, 0, DIF_CONSOLE, "kick",
              vmNativeStubAddress<&serKickClient>());
  MD_FUNCTION(serGetCallingClient, "INDEX", {}, 0, DIF_CONSOLE, "",
              vmNativeStubAddress<&serGetCallingClient>());
  MD_FUNCTION(serSetEntityOwner, "void", {{"Handle<CEntity>", "henEntity"}, {"INDEX", "iClient"}}, 0,
              DIF_CONSOLE, "", vmNativeStubAddress<&serSetEntityOwner>());
}

// The communication interface tells the current server of a new connection.
void netActivateRelevantSet(INDEX iSlot) {
  CServerInterface* psi = serGetCurrent();
  if (psi != nullptr) psi->ActivateRelevantSet(iSlot);
}

void NetForWorld::netOnSimStart() {
  CServerInterface* psi = serGetCurrent();
  if (onlIsOnline()) {
    // Online, the module learns the slot counts and the start; offline a server's session
    // record hears of the start itself.
    if (psi != nullptr) psi->UpdateSlotCounts();
    onlOnSimStart();
  } else if (psi != nullptr && psi->si_pnsSession != nullptr) {
    psi->si_pnsSession->Start();
  }
  if (netRoleStandIns().rs_pfnOnSimStart != nullptr) netRoleStandIns().rs_pfnOnSimStart();
}

void NetForWorld::netOnSimStop() {
  if (onlIsPlayingOnline()) onlOnSimStop();
}

}  // namespace DrovaneEngine
