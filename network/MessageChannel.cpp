// The message channel: packets of acknowledgements, resent and new batches; received batches
// sorted for in-order reliable delivery.
#include "network/MessageChannel.h"

#include <algorithm>
#include <cstring>

#include "Core/Console.h"
#include "Core/Profile.h"
#include "Core/Translate.h"
#include "network/CommInterface.h"
#include "network/Neighbours.h"
#include "network/NetworkMessages.h"

namespace DrovaneEngine {

namespace {
void WriteULONG(UBYTE*& pub, ULONG ul) {
  const UBYTE aub[4] = {UBYTE(ul), UBYTE(ul >> 8), UBYTE(ul >> 16), UBYTE(ul >> 24)};
  memcpy(pub, aub, 4);
  pub += 4;
}
void WriteUWORD(UBYTE* pub, UWORD uw) {
  pub[0] = UBYTE(uw);
  pub[1] = UBYTE(uw >> 8);
}
ULONG ReadULONG(const UBYTE* pub) {
  return ULONG(pub[0]) | (ULONG(pub[1]) << 8) | (ULONG(pub[2]) << 16) | (ULONG(pub[3]) << 24);
}
UWORD ReadUWORD(const UBYTE* pub) { return UWORD(pub[0] | (pub[1] << 8)); }

void DeleteAll(CRingQueue<CNetworkMessage*>& rq) {
  while (!rq.IsEmpty()) delete rq.RemoveFront();
}
void ReleaseAll(CRingQueue<CMessageBatch*>& rq) {
  while (!rq.IsEmpty()) net_opBatches.ReleaseBatch(rq.RemoveFront());
}
// Rings at or below 32 slots grow by 48, so a fresh channel never grows during its first steps.
template <class T>
void Preallocate(CRingQueue<T>& rq) {
  if (rq.rq_ctCapacity <= 32) rq.Grow((32 / rq.rq_ctGrowthStep + 1) * rq.rq_ctGrowthStep);
}
}  // namespace

CMessageChannel::CMessageChannel() {
  mc_aackReceived.SetAllocationStep(16);
  mc_aackToSend.SetAllocationStep(16);
  Reset();
}

CMessageChannel::~CMessageChannel() { ClearQueues(); }

void CMessageChannel::Initialize(INDEX iConnection) {
  Reset();
  mc_iConnection = iConnection;
  mc_tmLinkFree = timUptimeNow();
}

void CMessageChannel::Reset() {
  mc_iConnection = -1;
  mc_bDemoChannel = FALSE;
  ClearQueues();
  mc_aackReceived.PopAll();
  mc_aackToSend.PopAll();
  mc_slNextGeneral = 0;
  mc_slNextReliable = 0;
  mc_slLastReceivedGeneral = -1;
  mc_slLastConsumedGeneral = -1;
  mc_slLastDeliveredReliable = -1;
  mc_prReports.Clear();
  mc_slPacketLimit = -1;
  for (INDEX i = 0; i < MC_HISTORY; i++) mc_aslRoundTrips[i] = -1;
  mc_iNextRoundTrip = 0;
  mc_ulMaxBPS = 0;
  mc_tmLinkFree = Time{0};
  mc_pcoOwner = nullptr;
  mc_pubData = mc_aubData;
  mc_pubVoice = mc_aubVoice;
  Preallocate(mc_rqOutgoing);
  Preallocate(mc_rqOutgoingVoice);
  Preallocate(mc_rqIncomingVoice);
  Preallocate(mc_rqSent);
}

void CMessageChannel::ClearQueues() {
  DeleteAll(mc_rqOutgoing);
  DeleteAll(mc_rqOutgoingVoice);
  DeleteAll(mc_rqIncomingVoice);
  ReleaseAll(mc_rqSent);
  ReleaseAll(mc_rqReceived);
}

void CMessageChannel::DropUnsent() {
  DeleteAll(mc_rqOutgoing);
  DeleteAll(mc_rqOutgoingVoice);
}

void CMessageChannel::Disconnect() {
  mc_bDemoChannel = FALSE;
  ClearQueues();
}

void CMessageChannel::SetMaxBPS(ULONG ulBPS) {
  mc_ulMaxBPS = ulBPS;
  conTraceF("Set max BPS for session socket to: %1.\n", ulBPS);
}

BOOL CMessageChannel::QueueMessage(const CNetworkMessage* pnm) {
  if (pnm == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  // A reliable message bigger than any batch would stay at the head of the reliable order
  // for ever and hold back everything queued behind it.
  if (pnm->IsReliable() && pnm->GetMaxSize() > MC_MAX_MESSAGE_SIZE) {
    conErrorF(
        "A reliable network message of %1 bytes (type %2) is larger than a packet can carry (%3 bytes); "
        "it is not sent.\n",
        pnm->GetMaxSize(), pnm->nm_eType, MC_MAX_MESSAGE_SIZE);
    return FALSE;
  }
  CNetworkMessage* pnmClone = static_cast<CNetworkMessage*>(pnm->Clone());
  if (pnmClone->nm_eType == NMT_UNRELIABLE_RPC) {
    const CNMUnreliableRPC* prpc = static_cast<const CNMUnreliableRPC*>(pnmClone);
    // The call names the server's handle on a client: its function is looked up on the
    // client's own entity of it.
    const Handle<CEntity> hLocal(netGetLocalEntityHandle(prpc->rpc_hTarget));
    const ULONG ulFlags = netGetRPCFunctionFlags(prpc->rpc_bScript, hLocal, prpc->rpc_slFunctionIndex);
    if (ulFlags & 0x40000) {
      // The newer call replaces a queued one to the same target and function.
      for (INDEX i = 0; i < mc_rqOutgoing.Count(); i++) {
        CNetworkMessage* pnmQueued = mc_rqOutgoing[i];
        if (pnmQueued->nm_eType != NMT_UNRELIABLE_RPC) continue;
        const CNMUnreliableRPC* pq = static_cast<const CNMUnreliableRPC*>(pnmQueued);
        if (pq->rpc_hTarget == prpc->rpc_hTarget && pq->rpc_slFunctionIndex == prpc->rpc_slFunctionIndex) {
          delete pnmQueued;
          mc_rqOutgoing[i] = pnmClone;
          return TRUE;
        }
      }
    }
  }
  mc_rqOutgoing.Append(pnmClone);
  return TRUE;
}

void CMessageChannel::QueueVoice(const CNetworkMessage* pnm) {
  if (pnm == nullptr) {
    corLogGuardBreach();
    return;
  }
  mc_rqOutgoingVoice.Append(static_cast<CNetworkMessage*>(pnm->Clone()));
}

Time CMessageChannel::LinkClock() const {
  // A demo channel's batches go into the demo, which is played in simulation time: its
  // bandwidth is the demo's bytes per simulated second. Counted in uptime, a game that simulates
  // faster than real time (a headless run) would find the link busy and stop recording.
  return mc_bDemoChannel ? simNow() : timUptimeNow();
}

SLONG CMessageChannel::GetPacketLimit() {
  const DOUBLE dWait = (mc_tmLinkFree - LinkClock()).GetSecondsD();
  const DOUBLE dBudget = 1.2 * DOUBLE(simGetStep()) - dWait;
  if (!(dBudget > 0.0)) return -1;
  const DOUBLE dBytes = std::min(dBudget * DOUBLE(mc_ulMaxBPS), 1.0e6);
  return std::clamp(SLONG(dBytes), SLONG(500), SLONG(MC_PACKET_SIZE));
}

BOOL CMessageChannel::Transmit(const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice, SLONG slVoiceSize) {
  if (mc_pciInterface != nullptr)
    return mc_pciInterface->Send(mc_iConnection, pubData, slSize, pubVoice, slVoiceSize);
  return netSend(mc_iConnection, pubData, slSize, pubVoice, slVoiceSize);
}

BOOL CMessageChannel::Fetch(UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice, SLONG& slVoiceSize) {
  if (mc_pciInterface != nullptr)
    return mc_pciInterface->Receive(mc_iConnection, pubData, slSize, pubVoice, slVoiceSize);
  return netReceive(mc_iConnection, pubData, slSize, pubVoice, slVoiceSize);
}

void CMessageChannel::SendPacket() {
  CProfileSample psSend("SendPacket");
  mc_slPacketLimit = GetPacketLimit();
  if (mc_slPacketLimit < 8) return;
  const Time tmNow = timUptimeNow();
  mc_pubData = mc_aubData;
  mc_pubVoice = mc_aubVoice;
  WriteULONG(mc_pubData, ULONG(UQUAD(simNow().value) >> 22));

  // Acknowledgements, then missing reports; what does not fit waits for the next packet.
  UBYTE* pubCounts = mc_pubData;
  mc_pubData += 4;
  UWORD ctAcks = 0, ctMissing = 0;
  for (INDEX iKind = 1; iKind <= 2; iKind++) {
    // Written entries leave the list; the others move down in their order.
    INDEX ctLeft = 0;
    for (INDEX i = 0; i < mc_aackToSend.Count(); i++) {
      const CAcknowledgement ack = mc_aackToSend[i];
      UWORD& ctWritten = iKind == 1 ? ctAcks : ctMissing;
      if (ack.ack_iKind == iKind && FreeBytes() > (iKind == 1 ? 6 : 4) && ctWritten < 0xFFFF) {
        WriteULONG(mc_pubData, ack.ack_ulSequence);
        ctWritten++;
      } else {
        mc_aackToSend[ctLeft++] = ack;
      }
    }
    mc_aackToSend.PopUntil(ctLeft - 1);
  }
  WriteUWORD(pubCounts, ctAcks);
  WriteUWORD(pubCounts + 2, ctMissing);

  BOOL bBuildNew = TRUE;
  while (!mc_rqSent.IsEmpty()) {
    CMessageBatch* pmb = mc_rqSent.Front();
    if (!pmb->mb_bResend && (tmNow - pmb->mb_tmLastSend).GetSecondsD() <= 0.5) break;
    if (mc_pcoOwner != nullptr) mc_pcoOwner->OnBatchLost(pmb);
    pmb->RemoveMessages(1);
    if (pmb->IsEmpty()) {
      net_opBatches.ReleaseBatch(mc_rqSent.RemoveFront());
      continue;
    }
    if (FreeBytes() < pmb->GetSize()) {
      bBuildNew = FALSE;
      break;
    }
    mc_rqSent.RemoveFront();
    pmb->Pack(mc_pubData, FreeBytes() + 1);
    pmb->mb_tmLastSend = tmNow;
    pmb->mb_bResend = FALSE;
    mc_rqSent.Append(pmb);
  }
  if (bBuildNew) BuildBatch();

  const SLONG ctData = SLONG(mc_pubData - mc_aubData);
  const SLONG ctVoice = SLONG(mc_pubVoice - mc_aubVoice);
  if (ctData > 0 || ctVoice > 0) {
    const Time tmLink = LinkClock();
    if (mc_tmLinkFree < tmLink) mc_tmLinkFree = tmLink;
    const DOUBLE dBPS = std::clamp(DOUBLE(mc_ulMaxBPS), 1000.0, 1000000.0);
    mc_tmLinkFree += Time::FromSecondsD(DOUBLE(ctData + ctVoice + 31) / dBPS);
    if (!(mc_bDemoChannel && demGetRecorderKind() == 2)) Transmit(mc_aubData, ctData, mc_aubVoice, ctVoice);
  }
}

void CMessageChannel::BuildBatch() {
  if (mc_pcoOwner != nullptr) mc_pcoOwner->RetestIrrelevant();
  CMessageBatch* pmb = net_opBatches.GetBatch();
  pmb->mb_slGeneralSequence = mc_slNextGeneral;
  pmb->mb_slReliableSequence = mc_slNextReliable;
  UBYTE* pubHeader = mc_pubData;
  if (FreeBytes() < 8 || !pmb->PackHeader(mc_pubData, FreeBytes())) {
    net_opBatches.ReleaseBatch(pmb);
    return;
  }
  const BOOL bRecord = mc_bDemoChannel && demGetRecorderKind() == 2;

  while (!mc_rqOutgoingVoice.IsEmpty()) {
    CNetworkMessage* pnm = mc_rqOutgoingVoice.Front();
    const SLONG slFree = mc_slPacketLimit - SLONG(mc_pubVoice - mc_aubVoice);
    if (!pmb->AddVoiceAndPack(pnm, mc_pubVoice, slFree)) break;
    mc_rqOutgoingVoice.RemoveFront();
  }

  BOOL bReliableLeft = FALSE;
  for (;;) {
    INDEX iReliable = -1;
    for (INDEX i = 0; i < mc_rqOutgoing.Count(); i++) {
      if (mc_rqOutgoing[i]->IsReliable()) {
        iReliable = i;
        break;
      }
    }
    if (iReliable < 0) break;
    CNetworkMessage* pnm = mc_rqOutgoing[iReliable];
    if (!pmb->AddAndPack(pnm, mc_pubData, FreeBytes())) {
      bReliableLeft = TRUE;
      break;
    }
    // The usual case, a reliable message at the front, leaves without shifting the ring.
    if (iReliable == 0) {
      mc_rqOutgoing.RemoveFront();
    } else {
      mc_rqOutgoing.RemoveAt(iReliable);
    }
    if (bRecord) demRecordMessage(pnm);
  }
  if (!bReliableLeft) {
    while (!mc_rqOutgoing.IsEmpty()) {
      CNetworkMessage* pnm = mc_rqOutgoing.Front();
      if (!pmb->AddAndPack(pnm, mc_pubData, FreeBytes())) break;
      mc_rqOutgoing.RemoveFront();
      if (bRecord) demRecordMessage(pnm);
    }
    if (mc_pcoOwner != nullptr) mc_pcoOwner->PackUpdates(pmb, mc_pubData, FreeBytes());
  }
  if (pmb->IsEmpty() && !bReliableLeft) {
    CNMKeepAlive* pnmKeepAlive = new CNMKeepAlive;
    if (!pmb->AddAndPack(pnmKeepAlive, mc_pubData, FreeBytes())) delete pnmKeepAlive;
  }
  if (pmb->IsEmpty()) {
    net_opBatches.ReleaseBatch(pmb);
    mc_pubData = pubHeader;
    return;
  }
  if (mc_bDemoChannel) {
    if (mc_pcoOwner != nullptr) mc_pcoOwner->OnBatchDelivered(pmb);
    net_opBatches.ReleaseBatch(pmb);
    // The demo channel's batches go into the demo, not onto the wire.
    mc_pubData = pubHeader;
    return;
  }
  *mc_pubData++ = CMessageBatch::MB_END;
  mc_slNextGeneral++;
  if (pmb->HasReliable()) mc_slNextReliable++;
  pmb->mb_tmFirstSend = pmb->mb_tmLastSend = timUptimeNow();
  mc_rqSent.Append(pmb);
}

void CMessageChannel::ReceivePackets() {
  // Bounded: a flood stays for the next step rather than holding this one.
  for (INDEX iPacket = 0; iPacket < 4096; iPacket++) {
    SLONG slSize = MC_PACKET_SIZE;
    SLONG slVoiceSize = MC_PACKET_SIZE;
    if (!Fetch(mc_aubData, slSize, mc_aubVoice, slVoiceSize)) break;
    if (slSize < 8) {
      mc_prReports.Report(
          mc_iConnection,
          strPrintF("Dropped a network packet of %1 bytes: too short for its header.\n", slSize));
      continue;
    }
    const UWORD ctAcks = ReadUWORD(mc_aubData + 4);
    const UWORD ctMissing = ReadUWORD(mc_aubData + 6);
    SLONG slRemaining = slSize - 8;
    if (slRemaining < 4 * (SLONG(ctAcks) + SLONG(ctMissing))) {
      // The counts cannot be right, so nothing after them can be found: the packet goes whole.
      corLogGuardBreach();
      continue;
    }
    netUpadateServerTime(Time{SQUAD(UQUAD(ReadULONG(mc_aubData)) << 22)});
    mc_pubData = mc_aubData + 8;
    for (INDEX i = 0; i < SLONG(ctAcks) + SLONG(ctMissing); i++) {
      CAcknowledgement& ack = mc_aackReceived.Push();
      ack.ack_ulSequence = ReadULONG(mc_pubData);
      ack.ack_iKind = i < ctAcks ? 1 : 2;
      mc_pubData += 4;
    }
    slRemaining -= 4 * (SLONG(ctAcks) + SLONG(ctMissing));
    ProcessAcknowledgements();
    while (slRemaining > 0) {
      if (!ReceiveBatch(slRemaining)) break;
    }

    UBYTE* pubVoice = mc_aubVoice;
    SLONG slVoiceLeft = slVoiceSize;
    while (slVoiceLeft > 0) {
      CNetworkMessage* pnm = netCreateMessage(ENetworkMessageType(*pubVoice));
      if (pnm == nullptr) {
        conErrorF(
            strTranslate("ZIZAClient.UnknownMessage01=Received a network message of an unknown type.\n"));
        break;
      }
      if (!pnm->Unpack(pubVoice, slVoiceLeft)) {
        delete pnm;
        break;
      }
      slVoiceLeft -= pnm->GetMaxSize();
      mc_rqIncomingVoice.Append(pnm);
    }
  }
  mc_pubData = mc_aubData;
}

void CMessageChannel::ProcessAcknowledgements() {
  const Time tmNow = timUptimeNow();
  for (INDEX iAck = 0; iAck < mc_aackReceived.Count(); iAck++) {
    const CAcknowledgement& ack = mc_aackReceived[iAck];
    INDEX iBatch = -1;
    for (INDEX i = 0; i < mc_rqSent.Count(); i++) {
      if (ULONG(mc_rqSent[i]->mb_slGeneralSequence) == ack.ack_ulSequence) {
        iBatch = i;
        break;
      }
    }
    if (iBatch < 0) continue;
    CMessageBatch* pmb = mc_rqSent[iBatch];
    const DOUBLE dMs = (tmNow - pmb->mb_tmFirstSend).GetSecondsD() * 1000.0;
    mc_aslRoundTrips[mc_iNextRoundTrip] = SLONG(std::clamp(dMs, 0.0, 2.0e9));
    mc_iNextRoundTrip = (mc_iNextRoundTrip + 1) % MC_HISTORY;
    if (ack.ack_iKind == 1) {
      if (mc_pcoOwner != nullptr) mc_pcoOwner->OnBatchDelivered(pmb);
      mc_rqSent.RemoveAt(iBatch);
      net_opBatches.ReleaseBatch(pmb);
    } else {
      if (mc_pcoOwner != nullptr) {
        mc_pcoOwner->OnBatchLost(pmb);
      } else {
        pmb->RemoveMessages(1);
      }
      if (pmb->IsEmpty()) {
        mc_rqSent.RemoveAt(iBatch);
        net_opBatches.ReleaseBatch(pmb);
      } else {
        pmb->mb_bResend = TRUE;
      }
    }
  }
  mc_aackReceived.PopAll();
}

BOOL CMessageChannel::ReceiveBatch(SLONG& slRemaining) {
  CMessageBatch* pmb = net_opBatches.GetBatch();
  if (!pmb->UnpackHeader(mc_pubData, slRemaining)) {
    net_opBatches.ReleaseBatch(pmb);
    return FALSE;
  }
  const SLONG slGeneral = pmb->mb_slGeneralSequence;
  const SLONG slReliable = pmb->mb_slReliableSequence;
  // Both numbers count up from 0 and run ahead of what was consumed by no more than the
  // batches in flight. A batch outside that window would open a gap of as many missing reports,
  // or sit at the front of the received batches for ever and hold back the reliable order.
  // Counting from the last received batch instead would let a peer that withholds one batch
  // move the window on with every later one.
  if (slGeneral < 0 || slReliable < 0 ||
      SQUAD(slGeneral) > SQUAD(mc_slLastConsumedGeneral) + MC_MAX_SEQUENCE_JUMP ||
      SQUAD(slReliable) > SQUAD(mc_slLastDeliveredReliable) + 1 + MC_MAX_SEQUENCE_JUMP) {
    mc_prReports.Report(
        mc_iConnection,
        strPrintF("Dropped a network packet: batch %1 (reliable %2) is outside the window after batch %3.\n",
                  slGeneral, slReliable, mc_slLastConsumedGeneral));
    net_opBatches.ReleaseBatch(pmb);
    return FALSE;
  }
  UBYTE* pubStart = mc_pubData;
  const BOOL bWhole = pmb->Unpack(mc_pubData, slRemaining);
  if (!bWhole || pmb->IsDamaged()) {
    // Unacknowledged, so the sender sends it again.
    net_opBatches.ReleaseBatch(pmb);
    return FALSE;
  }
  // Each message read exactly its size; a batch that read no end byte stopped at a message
  // type without a class. The batch ends there, and so does the packet, whose further batches
  // cannot be found.
  const SLONG slRead = SLONG(mc_pubData - pubStart);
  const BOOL bEndsPacket = slRead == pmb->GetSize() - 8;
  // Batches that arrive while the reliable order waits are held. Old numbers (at or below the
  // last consumed one) are inside the window too, so the window alone does not bound them: a
  // full ring takes only the batch the order waits for. The others go unacknowledged, and an
  // honest sender sends them again once the order has moved on.
  if ((mc_rqReceived.Count() >= MC_MAX_HELD_BATCHES && !IsAwaited(pmb)) ||
      mc_aackToSend.Count() >= MC_MAX_PENDING_ACKNOWLEDGEMENTS) {
    net_opBatches.ReleaseBatch(pmb);
    return !bEndsPacket;
  }
  mc_aackToSend.Push() = CAcknowledgement{ULONG(slGeneral), 1};

  if (pmb->HasReliable() && pmb->mb_slReliableSequence <= mc_slLastDeliveredReliable) {
    net_opBatches.ReleaseBatch(pmb);
    return !bEndsPacket;
  }
  if (slGeneral <= mc_slLastConsumedGeneral) {
    pmb->RemoveMessages(5);
    if (pmb->IsEmpty()) {
      net_opBatches.ReleaseBatch(pmb);
      return !bEndsPacket;
    }
  }
  for (INDEX i = 0; i < mc_rqReceived.Count(); i++) {
    const SLONG slOther = mc_rqReceived[i]->mb_slGeneralSequence;
    if (slOther == slGeneral) {
      net_opBatches.ReleaseBatch(pmb);
      return !bEndsPacket;
    }
    if (slOther > slGeneral) {
      mc_rqReceived.InsertAt(i, pmb);
      return !bEndsPacket;
    }
  }
  mc_rqReceived.Append(pmb);
  // Gaps since the newest batch are reported missing; an old batch never moves the number back.
  if (slGeneral > mc_slLastReceivedGeneral) {
    for (SLONG sl = mc_slLastReceivedGeneral + 1;
         sl < slGeneral && mc_aackToSend.Count() < MC_MAX_PENDING_ACKNOWLEDGEMENTS; sl++) {
      mc_aackToSend.Push() = CAcknowledgement{ULONG(sl), 2};
    }
    mc_slLastReceivedGeneral = slGeneral;
  }
  return !bEndsPacket;
}

BOOL CMessageChannel::IsAwaited(const CMessageBatch* pmb) const {
  if (!pmb->HasReliable() || pmb->mb_slReliableSequence != mc_slLastDeliveredReliable + 1) return FALSE;
  for (INDEX i = 0; i < mc_rqReceived.Count(); i++) {
    const CMessageBatch* pmbHeld = mc_rqReceived[i];
    if (pmbHeld->HasReliable() && pmbHeld->mb_slReliableSequence == pmb->mb_slReliableSequence) return FALSE;
  }
  return TRUE;
}

CNetworkMessage* CMessageChannel::GetNextMessage() {
  if (mc_rqReceived.IsEmpty()) return nullptr;
  CNetworkMessage* pnm = nullptr;
  CMessageBatch* pmbFront = mc_rqReceived.Front();
  if (pmbFront->HasReliable() && pmbFront->mb_slReliableSequence == mc_slLastDeliveredReliable + 1) {
    pnm = pmbFront->TakeFirstReliable();
  }
  if (pnm == nullptr) {
    for (INDEX i = 0; i < mc_rqReceived.Count() && pnm == nullptr; i++) {
      pnm = mc_rqReceived[i]->TakeFirstUnreliable();
    }
  }
  while (!mc_rqReceived.IsEmpty() && mc_rqReceived.Front()->IsEmpty()) {
    CMessageBatch* pmb = mc_rqReceived.Front();
    mc_rqReceived.RemoveFront();
    mc_slLastConsumedGeneral = std::max(mc_slLastConsumedGeneral, pmb->mb_slGeneralSequence);
    if (pmb->HasReliable()) {
      mc_slLastDeliveredReliable = std::max(mc_slLastDeliveredReliable, pmb->mb_slReliableSequence);
    }
    net_opBatches.ReleaseBatch(pmb);
  }
  if (pnm != nullptr && demIsRecordingDemo() && demGetRecorderKind() == 1) demRecordMessage(pnm);
  return pnm;
}

CNetworkMessage* CMessageChannel::GetNextVoice() {
  if (mc_rqIncomingVoice.IsEmpty()) return nullptr;
  return mc_rqIncomingVoice.RemoveFront();
}

SLONG CMessageChannel::GetPing() const {
  return mc_aslRoundTrips[(mc_iNextRoundTrip + MC_HISTORY - 1) % MC_HISTORY];
}

void CMessageChannel::DropWorldMessages() {
  auto Survives = [](const CNetworkMessage* pnm) {
    switch (pnm->nm_eType) {
      case 1:
      case 4:
      case 5:
      case 6:
      case 9:
      case 14:
        return true;
      default:
        return false;
    }
  };
  for (INDEX i = mc_rqOutgoing.Count() - 1; i >= 0; i--) {
    if (!Survives(mc_rqOutgoing[i])) delete mc_rqOutgoing.RemoveAt(i);
  }
  for (INDEX i = mc_rqSent.Count() - 1; i >= 0; i--) {
    CMessageBatch* pmb = mc_rqSent[i];
    pmb->RemoveMessages(1);
    for (INDEX j = pmb->mb_apnmMessages.Count() - 1; j >= 0; j--) {
      if (!Survives(pmb->mb_apnmMessages[j])) {
        delete pmb->mb_apnmMessages[j];
        pmb->mb_apnmMessages.Delete(j);
      }
    }
    if (pmb->IsEmpty()) {
      if (pmb->HasReliable()) {
        // Its reliable number must still arrive, or the peer waits for it for ever.
        pmb->AddMessage(new CNMReliableKeepAlive);
      } else {
        mc_rqSent.RemoveAt(i);
        net_opBatches.ReleaseBatch(pmb);
      }
    }
  }
  DeleteAll(mc_rqOutgoingVoice);
  DeleteAll(mc_rqIncomingVoice);
  ReleaseAll(mc_rqReceived);
}

void CMessageChannel::FlushToDemo() {
  if (!demIsRecordingDemo()) {
    corLogGuardBreach();
    return;
  }
  for (INDEX i = 0; i < mc_rqOutgoing.Count(); i++) demRecordMessage(mc_rqOutgoing[i]);
  ClearQueues();
}

}  // namespace DrovaneEngine
