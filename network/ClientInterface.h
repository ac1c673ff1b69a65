// The client role: connects to a server, applies what it sends (tables, entity creates,
// updates and deletes, remote calls, world changes), holds back messages that arrive before
// what they need, maps entity handles between the server's and its own, and times out a
// silent server.
#pragma once

#include <unordered_map>

#include "network/NetworkInterface.h"
#include "network/NetworkMessages.h"
#include "network/PeerReports.h"
#include "network/RemoteClient.h"

namespace DrovaneEngine {

// One server entity the client knows: the server's handle, its own and the baseline (the
// server's view of the entity, an object of its class marked as a baseline, owned).
struct CRemapTableEntry {
  HANDLE rte_hServer = 0;
  HANDLE rte_hClient = 0;
  CEntity* rte_penBaseline = nullptr;
};

// A message held back: what it waits for, and since when.
struct CDelayedMessage {
  CNetworkMessage* dm_pnm = nullptr;  // owned
  HANDLE dm_hClient = 0;              // the target's client handle, 0 until known
  HANDLE dm_hServer = 0;              // the target's server handle
  CStaticStackArray<long> dm_aslStrings;
  Time dm_tmDelayed{0};
};

class CClientInterface : public CNetworkInterface {
 public:
  // Indexes a server may name; anything beyond is refused (arrays would grow without bound).
  static constexpr INDEX CLI_MAX_INDEX = 65535;
  static constexpr INDEX CLI_MAX_DELAYED = 4096;
  // Remap entries a server may make the client hold (handles it names in updates included).
  INDEX ci_ctMaxRemap = 65536;

  CRemoteClient ci_rcRecorder;
  Time ci_tmDisconnectStart{0};
  Time ci_tmLastReceive{0};
  CMessageChannel ci_mcChannel;
  INDEX ci_iClient = -1;
  CSessionParams ci_spOwn;
  CSessionParams ci_spLastSent;
  CString ci_strWorldName;
  CStaticStackArray<CString> ci_astrModules;
  CStaticStackArray<CRemapTableEntry> ci_arteRemap;
  CStaticStackArray<INDEX> ci_aiFreeRemap;
  std::unordered_map<HANDLE, INDEX> ci_mServer;  // remap index by server handle
  std::unordered_map<HANDLE, INDEX> ci_mClient;  // remap index by client handle
  CStringArray ci_astrIncoming;
  CStaticStackArray<BOOL> ci_abIncoming;
  CStringArray ci_astrOutgoing;
  CStaticStackArray<BOOL> ci_abOutgoingAnnounced;
  BOOL ci_bPrivateRequest = FALSE;
  BOOL ci_bObserverRequest = FALSE;
  Time ci_tmServer{0};
  Time ci_tmLastTimeStamp{0};
  // Held-back messages, oldest first, and by what each waits for: a target's server handle
  // or a string index. A create, a delete or a string retries only the messages waiting for it.
  CStaticStackArray<CDelayedMessage*> ci_apdmDelayed;
  CPeerReports ci_prReports;
  // The world the simulation was told to change to, to see whether it failed.
  BOOL ci_bWorldChangePending = FALSE;

  CClientInterface();
  ~CClientInterface() override;

  void DelayMessage(CNetworkMessage* pnm, Handle<CEntity> hen, CStaticStackArray<long>& aslIDs) override;
  BOOL CanApplyMessage(long slID) override;
  void RemoveDelayedMessage(long slID) override;
  void OnWorldStop() override;
  long GetModuleIndex(CString& strModule) override;
  CString GetModuleName(long iModule) override;
  long GetOutgoingStringIndex(const CString& str) override;
  CString GetOutgoingString(long iString) override;
  CString GetIncommingString(long iString) override;
  BOOL DoesIncommingStringExist(long iString) override;
  void Initialize() override;
  void Close() override;
  void Disconnect() override;
  BOOL IsClient() override { return TRUE; }
  BOOL CanRecordDemo() override { return TRUE; }
  void SetAvatar(Handle<CEntity> hen, long iClient) override;
  void SetAvatarPosition(Vector3f vPosition) override;
  void SendMessageA(CNetworkMessage& nm) override;
  void SendVoice(CNetworkMessage& nm) override;
  void StartDemoRecording() override;
  void StopDemoRecording() override;
  Time GetServerTime() override { return ci_tmServer; }
  void UpadateServerTime(Time tmStamp) override;
  void Step() override;

  virtual BOOL Connect(BOOL bPrivate, BOOL bObserver);
  virtual BOOL HasTimedOut();
  virtual BOOL ProcessMessage(CNetworkMessage* pnm);
  INDEX GetClientIndex() const { return ci_iClient; }
  BOOL IsConnecting() const { return ni_iState == 1 || ni_iState == 2; }
  ULONG GetPing() const { return ULONG(std::max<SLONG>(ci_mcChannel.GetPing(), 0)); }
  CString GetWorldName() const { return ci_strWorldName; }
  void Terminate();

  INDEX GetRemapEntry(HANDLE hServer, CRemapTableEntry& rte);
  Handle<CEntity> RemapEntityHandle(HANDLE hServer);
  Handle<CEntity> ReverseMapEntityHandle(HANDLE hClient);
  void DeleteDynamicEntities();
  void DeleteEntityBaselines();
  void ProcessDelayedMessages();
  // The remap table's entries, for tests and the host's state dump.
  INDEX RemapCount() const { return ci_arteRemap.Count(); }

  // The messages' handlers.
  void HandleConnectResponse(CNMConnectResponse* pnm);
  void ProcessRemapList(CNMRemapList* pnm);
  void AddModule(CNMModuleIndex* pnm);
  void AddIncommingString(CNMStringIndex* pnm);
  void CreateEntity(CNMCreateEntity* pnm);
  void DeleteEntity(CNMDeleteEntity* pnm);
  void UpdateEntity(CNMUpdateEntity* pnm);
  void InitialUpdate(CNMInitialUpdate* pnm);
  void ExecuteRRPC(CNMReliableRPC* pnm);
  void ExecuteURPC(CNMUnreliableRPC* pnm);
  virtual void SetSessionParams(CNMSessionParams* pnm);
  void ProcessPreWorldChange(CNMPreWorldChange* pnm);
  void ProcessPostWorldChange(CNMPostWorldChange* pnm);
  void SyncSessionParameters();

 protected:
  void ClearRemapTable();

 private:
  INDEX GetNewRemappingEntryIndex();
  void FreeRemapEntry(INDEX i);
  // The baseline of a new entry: a default object of the type, with the template's members.
  CEntity* MakeBaseline(CDataType* pdtEntity, ULONG ulTemplate);
  // Queues the remap lists of the static entities the client holds on a channel.
  void SendRemapListTo(CMessageChannel& mc);
  void ExecuteRPC(BOOL bScript, HANDLE hClient, SLONG slIndex, SLONG slSize, const UBYTE* pub);
  // TRUE when the reliable stream has passed the message: what it waits for will not come.
  BOOL StreamPassed(const CNetworkMessage* pnm) const;
  // Retries the delayed messages waiting for this server handle (0: none) or string (-1: none).
  void RetryDelayed(HANDLE hServer, long slString);
  BOOL RetryOne(INDEX i);
  // An update of the entity older than slGeneral is held back: a newer one waits behind it. The
  // server's baseline takes each update as it is acknowledged, so a later update carries only
  // what changed since; applied first, it would make the held one stale and lose what only
  // that one carried.
  BOOL HoldsEarlierUpdate(HANDLE hServer, SLONG slGeneral) const;
  void ReportBadInput(const CString& strText) { ci_prReports.Report(-1, strText); }
  void EndConnection(const CString& strReason);
  void ClearDelayed();
};

CClientInterface* cliGetCurrent();
INDEX cliGetClientIndex();
void cliDisconnect();

}  // namespace DrovaneEngine
