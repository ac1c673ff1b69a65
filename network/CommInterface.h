// The communication interface: the socket, 17 connection slots, the master packet queues, the
// connect handshake and the enumeration requests.
#pragma once

#include <utility>
#include <vector>

#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "network/PeerReports.h"
#include "network/Socket.h"

namespace DrovaneEngine {

enum EComInterfaceType : SLONG {
  CIT_NOT_INITIALIZED = 0,
  CIT_CLIENT = 1,
  CIT_SERVER = 2,
};

// One peer slot.
class CConnection {
 public:
  BOOL cn_bUsed = FALSE;
  INDEX cn_iState = -1;  // -1 cleared, 0 connecting, 1 connected, 2 connected broadcast slot
  CString cn_strName;
  CIPAddress cn_adrAddress;
  CPacketBuffer cn_pbOutput;
  CPacketBuffer cn_pbInput;
  // A server's slot opened by a connect request and not yet used by its peer (no datagram with
  // the slot's id has come): a stranger's four bytes hold it only until a request finds every
  // slot taken, which then takes the oldest such slot.
  BOOL cn_bHalfOpen = FALSE;
  Time cn_tmOpened{0};  // uptime at which the connect request opened the slot

  void Clear();
  void SetPeerAddress(const CIPAddress& adr) { cn_adrAddress = adr; }
  BOOL Send(const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice, SLONG slVoiceSize);
  BOOL SendTo(const CIPAddress& adr, const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice,
              SLONG slVoiceSize);
  BOOL SendBroadcast(const UBYTE* pubData, SLONG slSize);
  BOOL Receive(UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice, SLONG& slVoiceSize);
  BOOL ReceiveFrom(CIPAddress* padr, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice, SLONG& slVoiceSize);
  ULONG GetPendingDataSize() const { return cn_bUsed ? cn_pbOutput.GetTotalDataSize() : 0; }
};

class CCommunicationInterface {
 public:
  // The Parts' layout: 16 client slots and the connectionless slot 16 behind them. A server
  // opened with net_iMaxClients from 17 to 128 has that many client slots, the connectionless
  // slot right behind them.
  static constexpr INDEX CI_CONNECTIONS = 17;
  static constexpr INDEX CI_BROADCAST_SLOT = 16;
  static constexpr INDEX CI_MAX_CLIENTS = 128;
  static constexpr INDEX CI_MAX_CONNECTIONS = CI_MAX_CLIENTS + 1;

  CConnection ci_acnConnections[CI_MAX_CONNECTIONS];
  INDEX ci_ctClientSlots = 16;  // slots 0 .. count-1 serve clients; the next one is connectionless
  BOOL ci_bInitialized = FALSE;
  ULONG ci_ulLocalAddress = 0;
  EComInterfaceType ci_eType = CIT_NOT_INITIALIZED;
  CSocket ci_soSocket;
  CPacketBuffer ci_pbMasterInput;
  CPacketBuffer ci_pbMasterOutput;
  Time ci_tmLastConnectRequest{0};  // uptime
  INDEX ci_ctConnectRequests = 0;   // connect requests a client sent since it began connecting
  CRefusalLog ci_rlDenied;          // peers told of no free connection, logged once each
  UWORD ci_uwServerPort = 0;
  CString ci_strHostName;  // the local host name recorded when the interface opened
  // Enumeration replies received on a client (sender, payload, arrival), for its enumerator;
  // at most 256 wait.
  struct CEnumerationReply {
    CIPAddress er_adrFrom;
    std::vector<UBYTE> er_aubData;
  };
  std::vector<CEnumerationReply> ci_aerReplies;
  // A server's enumeration answers: when each requester (host and port) was last answered, and
  // how many answers went in the current second.
  std::vector<std::pair<CIPAddress, Time>> ci_aAnswered;
  Time ci_tmAnswerSecond{0};
  INDEX ci_ctAnswersInSecond = 0;

  CCommunicationInterface() = default;
  CCommunicationInterface(const CCommunicationInterface&) = delete;
  CCommunicationInterface& operator=(const CCommunicationInterface&) = delete;
  ~CCommunicationInterface();

  BOOL InitializeNetworkInteface(EComInterfaceType eType);
  void CloseNetworkInterface();
  void InitializeDriver();
  void CloseDriver();
  void ResetInterface();

  BOOL IsServerInterface() const { return ci_eType == CIT_SERVER; }
  BOOL IsClientInterface() const { return ci_eType == CIT_CLIENT; }
  BOOL IsNetworkEnabled() const { return ci_bInitialized; }
  CSocket& GetSocket() { return ci_soSocket; }
  static void GetHostName(CString& strName, CString& strAddresses);

  void InitiateConnectToServer_t(ULONG ulHost, UWORD uwPort);
  BOOL ProcessConnectToServer();
  void StopConnectToServer_t();

  void SendEnumerationRequest(const UBYTE* pubRequest, UWORD uwPort);
  void InitiateEnumeration(Time tmStamp, const UBYTE* pubNonce8);

  BOOL PumpConnections();
  void PumpMasterSocket();
  void ProcessBroadcastMessages();
  void ProcessEnumeration();

  BOOL Send(INDEX iConnection, const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice, SLONG slVoiceSize);
  BOOL SendTo(INDEX iConnection, const CIPAddress& adr, const UBYTE* pubData, SLONG slSize,
              const UBYTE* pubVoice, SLONG slVoiceSize);
  BOOL Receive(INDEX iConnection, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice, SLONG& slVoiceSize);
  BOOL ReceiveFrom(INDEX iConnection, CIPAddress& adr, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice,
                   SLONG& slVoiceSize);
  void ClearConnection(INDEX iConnection);
  BOOL IsConnectionUsed(INDEX iConnection) const;
  CString GetConnectionName(INDEX iConnection);
  ULONG GetConnectionPendingData(INDEX iConnection) const;
  ULONG GetMaxPendingData() const;
  ULONG GetTotalPendingData() const;

  ULONG GetIncommingBandwidthUsage() { return ci_soSocket.GetIncommingBandwidthUsage(); }
  ULONG GetOutgoingBandwidthUsage() { return ci_soSocket.GetOutgoingBandwidthUsage(); }
  ULONG GetBandwidthUsage() { return ci_soSocket.GetBandwidthUsage(); }

  // The connection id a server gives a slot: slot + 16 × tag, the tag from the uptime, never 0
  // and never one that makes the id the connectionless marker.
  // With more than 16 client slots the id is slot + 128 × tag, the tag the low 9 bits.
  static UWORD MakeConnectionID(INDEX iSlot, Time tmUptime, INDEX ctClientSlots = 16);
  // The client slots a server opened now takes: net_iMaxClients, 16 for 0 (or anything
  // outside 1..128, which is reported).
  static INDEX ClientSlotsFromSettings();
  INDEX BroadcastSlot() const { return ci_ctClientSlots; }
  INDEX ConnectionCount() const { return ci_ctClientSlots + 1; }

 private:
  BOOL IsValidIndex(INDEX iConnection) const { return iConnection >= 0 && iConnection < ConnectionCount(); }
  void QueueReply(CPacket* ppa, INDEX iSlot);
};

}  // namespace DrovaneEngine
