// The message channel: reliable and unreliable message delivery over one connection slot, in
// sequenced, acknowledged and resent batches.
#pragma once

#include "Core/Containers.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "network/NetworkMessage.h"
#include "network/PeerReports.h"
#include "network/Socket.h"

namespace DrovaneEngine {

class CCommunicationInterface;

// What the channel tells the server's per-client record about its batches.
class CChannelOwner {
 public:
  virtual ~CChannelOwner() = default;
  virtual void RetestIrrelevant() {}
  // Fills the rest of the packet with entity updates; returns through the cursor.
  virtual void PackUpdates(CMessageBatch* pmb, UBYTE*& pubCursor, SLONG slRemaining) = 0;
  // Both take every unreliable message out of the batch.
  virtual void OnBatchDelivered(CMessageBatch* pmb) = 0;
  virtual void OnBatchLost(CMessageBatch* pmb) = 0;
};

class CMessageChannel {
 public:
  struct CAcknowledgement {
    ULONG ack_ulSequence = 0;
    INDEX ack_iKind = 0;  // 1 acknowledged, 2 reported missing
  };
  static constexpr INDEX MC_PACKET_SIZE = 1000;
  static constexpr INDEX MC_HISTORY = 32;
  // A batch further ahead of the last consumed one than this is dropped: no honest peer has
  // that many batches in flight, and the gap it opens would need as many missing reports.
  static constexpr SLONG MC_MAX_SEQUENCE_JUMP = 1024;
  // The received batches that wait (behind one the reliable order needs) are at most this many;
  // past it, only the batch the order waits for is taken.
  static constexpr INDEX MC_MAX_HELD_BATCHES = 1024;
  // Acknowledgements and missing reports waiting to be sent are at most this many (a packet
  // carries about 250 of them). A batch that arrives while the list is full is not taken, so no
  // batch is taken unacknowledged; missing reports past the limit are left out (the sender
  // resends after half a second anyway).
  static constexpr INDEX MC_MAX_PENDING_ACKNOWLEDGEMENTS = 4096;
  // The message bytes of a new batch in an otherwise empty 1000-byte packet.
  static constexpr SLONG MC_MAX_MESSAGE_SIZE = 983;

  INDEX mc_iConnection = -1;
  BOOL mc_bDemoChannel = FALSE;
  CRingQueue<CNetworkMessage*> mc_rqOutgoing;       // owned clones
  CRingQueue<CNetworkMessage*> mc_rqOutgoingVoice;  // owned
  CRingQueue<CNetworkMessage*> mc_rqIncomingVoice;  // owned
  CRingQueue<CMessageBatch*> mc_rqSent;             // from the batch pool, oldest first
  CRingQueue<CMessageBatch*> mc_rqReceived;         // from the batch pool, ascending general number
  CStaticStackArray<CAcknowledgement> mc_aackReceived;
  CStaticStackArray<CAcknowledgement> mc_aackToSend;
  ULONG mc_ulMaxBPS = 0;               // bytes per second
  Time mc_tmLinkFree{0};               // when the link has carried what was sent (LinkClock)
  SLONG mc_slPacketLimit = -1;         // bytes of the current packet
  SLONG mc_aslRoundTrips[MC_HISTORY];  // milliseconds; -1 none
  INDEX mc_iNextRoundTrip = 0;
  SLONG mc_slNextGeneral = 0;
  SLONG mc_slNextReliable = 0;
  SLONG mc_slLastReceivedGeneral = -1;
  SLONG mc_slLastConsumedGeneral = -1;
  SLONG mc_slLastDeliveredReliable = -1;
  // Reports of the peer's packets that cannot be taken, a few per second: a peer that floods the
  // channel with them must not flood the log as well.
  CPeerReports mc_prReports;
  UBYTE mc_aubData[MC_PACKET_SIZE];
  UBYTE* mc_pubData = mc_aubData;  // write or read cursor
  UBYTE mc_aubVoice[MC_PACKET_SIZE];
  UBYTE* mc_pubVoice = mc_aubVoice;
  CChannelOwner* mc_pcoOwner = nullptr;  // not owned; null on a client
  // The interface the channel sends and receives through directly; null: through the role.
  CCommunicationInterface* mc_pciInterface = nullptr;

  CMessageChannel();
  ~CMessageChannel();
  CMessageChannel(const CMessageChannel&) = delete;
  CMessageChannel& operator=(const CMessageChannel&) = delete;

  void Initialize(INDEX iConnection);
  void Reset();
  void ClearQueues();
  // Drops the messages not yet sent and keeps the batches in flight: a reliable message behind
  // them (a disconnect) must not wait for a reliable sequence number that is never resent.
  void DropUnsent();
  void Disconnect();
  void SetOwner(CChannelOwner* pco) { mc_pcoOwner = pco; }
  void BindInterface(CCommunicationInterface* pci) { mc_pciInterface = pci; }
  void SetMaxBPS(ULONG ulBPS);
  // Queues a clone; FALSE (with an error) for a reliable message no batch can hold.
  BOOL QueueMessage(const CNetworkMessage* pnm);
  void QueueVoice(const CNetworkMessage* pnm);
  void SendPacket();
  void ReceivePackets();
  CNetworkMessage* GetNextMessage();
  CNetworkMessage* GetNextVoice();
  BOOL IsReliableDelivered(SLONG slReliable) const { return mc_slLastDeliveredReliable >= slReliable; }
  SLONG GetPing() const;
  void DropWorldMessages();
  void FlushToDemo();

  SLONG GetPacketLimit();
  // The clock the link's bandwidth is counted in: simulation time on a demo channel, else uptime.
  Time LinkClock() const;

 private:
  SLONG FreeBytes() const { return mc_slPacketLimit - SLONG(mc_pubData - mc_aubData) - 1; }
  void BuildBatch();
  void ProcessAcknowledgements();
  // FALSE ends the reading of the packet.
  BOOL ReceiveBatch(SLONG& slRemaining);
  // Whether the batch holds the reliable messages that are to be delivered next, and no
  // received batch holds them already.
  BOOL IsAwaited(const CMessageBatch* pmb) const;
  BOOL Transmit(const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice, SLONG slVoiceSize);
  BOOL Fetch(UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice, SLONG& slVoiceSize);
};

}  // namespace DrovaneEngine
