// The server role: admits clients into the slots of its session, runs a message loop per
// client, hands out the tables clients need (remap list, module list, strings), replicates the
// world to every client through its record, and times out, kicks and frees clients. One record
// per client slot, then the connectionless slot's (never used) and the demo recorder's.
#pragma once

#include <map>
#include <memory>

#include "network/NetworkInterface.h"
#include "network/NetworkMessages.h"
#include "network/NetworkSession.h"
#include "network/PeerReports.h"
#include "network/RemoteClient.h"

namespace DrovaneEngine {

class CServerInterface : public CNetworkInterface {
 public:
  // What one client may announce for its calls: the strings and their bytes.
  static constexpr INDEX SI_MAX_CLIENT_STRINGS = 4096;
  static constexpr SLONG SI_MAX_CLIENT_STRING_BYTES = 256 * 1024;

  // Records 0 .. client slots - 1 serve clients, the next one is the connectionless slot's,
  // the last the demo recorder (announced as the connectionless slot's index).
  std::unique_ptr<CRemoteClient[]> si_arcClients;
  INDEX si_ctClientSlots = 16;
  CStaticStackArray<CRemapListEntry> si_arleRemapList;
  CStaticStackArray<CString> si_astrModules;
  CStringArray si_astrStrings;
  std::unique_ptr<CNetworkSession> si_pnsSession;
  INDEX si_iCurrentClient = -1;
  BOOL si_bBlocked = TRUE;
  Time si_tmDisconnectStart{0};
  // Entities a script gave to a client (serSetEntityOwner): only that client's calls run on them.
  std::map<HANDLE, INDEX> si_mOwners;
  // The client whose call runs, -1 outside one.
  INDEX si_iCallingClient = -1;
  CPeerReports si_prReports;
  CRefusalLog si_rlRefused;  // refused clients, by address and reason: each logged once

  CServerInterface();
  ~CServerInterface() override;

  INDEX RecordCount() const { return si_ctClientSlots + 2; }
  INDEX RecorderIndex() const { return si_ctClientSlots + 1; }
  CRemoteClient& Record(INDEX i) { return si_arcClients[i]; }

  void OnWorldStop() override;
  void PreWorldChange(const CString& strWorld) override;
  void PostWorldChange(BOOL bSucceeded) override;
  long GetModuleIndex(CString& strModule) override;
  CString GetModuleName(long iModule) override;
  void AddToRelevant(Handle<CEntity> hen) override;
  void RemoveFromRelevant(Handle<CEntity> hen) override;
  long GetOutgoingStringIndex(const CString& str) override;
  CString GetOutgoingString(long iString) override;
  CString GetIncommingString(long iString) override;
  BOOL DoesIncommingStringExist(long iString) override;
  void Initialize() override;
  void Close() override;
  void Disconnect() override;
  BOOL IsServer() override { return TRUE; }
  BOOL CanRecordDemo() override { return TRUE; }
  void SetAvatar(Handle<CEntity> hen, long iClient) override;
  void SendMessageA(CNetworkMessage& nm) override;
  void SendMessageTo(CNetworkMessage& nm, long iClient) override;
  void SendVoice(CNetworkMessage& nm) override;
  void SendVoiceTo(CNetworkMessage& nm, long iClient) override;
  void StartDemoRecording() override;
  void StopDemoRecording() override;
  Time GetServerTime() override;
  void UpadateServerTime(Time) override {}
  void Step() override;

  void SetSlotCounts(SLONG slPublic, SLONG slPrivate);
  void UpdateSlotCounts();
  // Stores a string the current client announced; FALSE (reported) when it is refused.
  BOOL AddIncommingString(const CNMStringIndex* pnm);
  void DistributeString(INDEX iString, const CString& str);
  void ActivateRelevantSet(INDEX iClient);
  // bLog: the disconnect is logged with its message (a refusal already logged for the same
  // client address and reason is not).
  void DisconnectClient(INDEX iClient, const char* strReason, BOOL bLog = TRUE);
  void TerminateClient(INDEX iClient);
  void Terminate();
  void BlockMessageSending() { si_bBlocked = TRUE; }
  void UnblockMessageSending() { si_bBlocked = FALSE; }
  BOOL IsMessageSendingBlocked() const { return si_bBlocked; }

  // The client that owns the entity: the one whose avatar it is, or the one a script gave it
  // to; -1 when none.
  INDEX GetEntityOwner(Handle<CEntity> hen);
  void SetEntityOwner(Handle<CEntity> hen, INDEX iClient);

 private:
  void HandleConnectRequest(CNMConnectRequest* pnm);
  void ConnectClient();
  void ExecuteRRPC(CNetworkMessage* pnm);
  void ExecuteURPC(CNetworkMessage* pnm);
  void ExecuteRPC(CNetworkMessage* pnm, BOOL bReliable);
  void SetSessionParams(CNMSessionParams* pnm);
  void FillRemapList();
  void SendRemapList(INDEX iClient);
  void SendModuleList(INDEX iClient);
  // Sends the connect response, remap and module lists and relevant set of a new client.
  void SendWorldTables(INDEX iClient);
  BOOL IsClientRecord(INDEX i) const { return i >= 0 && i < si_ctClientSlots; }
  // The number a client's message names a record by in reports.
  void ReportBadInput(INDEX iClient, const CString& strText) { si_prReports.Report(iClient, strText); }
  // Refuses the current client's connect request with the reason; the trace line and the
  // disconnect are logged the first time this address is refused for it.
  void RefuseClient(const char* strTrace, const char* strReason);
};

// The current role when it is a server, else null.
CServerInterface* serGetCurrent();

// Console and script functions: kick a client, tell the calling client, give an entity to a client.
void serKickClient(INDEX iClient);
INDEX serGetCallingClient();
void serSetEntityOwner(Handle<CEntity> hen, INDEX iClient);

}  // namespace DrovaneEngine
