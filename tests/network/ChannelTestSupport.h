// Shared helpers of the channel tests: remote-call messages carrying a number, channel packets
// built by hand, and a channel bound to a connection slot whose queues the test reads and fills.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/Stream.h"
#include "TransportTestSupport.h"
#include "network/MessageChannel.h"
#include "network/NetworkMessages.h"

namespace nettest {

// A remote call whose function index is its number, with ctArgs argument bytes.
inline std::unique_ptr<CNetworkMessage> NumberedRPC(BOOL bReliable, SLONG slNumber, INDEX ctArgs = 4,
                                                    HANDLE hTarget = 0x03000001) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  const std::vector<UBYTE> aub(static_cast<size_t>(ctArgs), static_cast<UBYTE>(slNumber));
  if (ctArgs > 0) pstrm->Write_t(aub.data(), ctArgs);
  pstrm->SeekBeg_t(0);
  if (bReliable) {
    auto p = std::make_unique<CNMReliableRPC>();
    p->SetData(FALSE, Handle<CEntity>(hTarget), slNumber, *pstrm);
    return p;
  }
  auto p = std::make_unique<CNMUnreliableRPC>();
  p->SetData(FALSE, Handle<CEntity>(hTarget), slNumber, *pstrm);
  return p;
}

inline SLONG NumberOf(const CNetworkMessage* pnm) {
  if (auto p = dynamic_cast<const CNMReliableRPC*>(pnm)) return p->rpc_slFunctionIndex;
  if (auto p = dynamic_cast<const CNMUnreliableRPC*>(pnm)) return p->rpc_slFunctionIndex;
  return -1;
}

inline void PutULONG(std::vector<UBYTE>& aub, ULONG ul) {
  for (INDEX i = 0; i < 4; i++) aub.push_back(UBYTE(ul >> (8 * i)));
}
inline ULONG GetULONG(const UBYTE* pub) {
  return ULONG(pub[0]) | (ULONG(pub[1]) << 8) | (ULONG(pub[2]) << 16) | (ULONG(pub[3]) << 24);
}

// The bytes of one batch: header, messages, end byte.
inline std::vector<UBYTE> BatchBytes(SLONG slGeneral, SLONG slReliable,
                                     const std::vector<const CNetworkMessage*>& apnm) {
  std::vector<UBYTE> aub;
  PutULONG(aub, ULONG(slGeneral));
  PutULONG(aub, ULONG(slReliable));
  for (const CNetworkMessage* pnm : apnm) {
    std::vector<UBYTE> aubMessage(size_t(pnm->GetMaxSize()));
    UBYTE* pub = aubMessage.data();
    pnm->Pack(pub, SLONG(aubMessage.size()));
    aub.insert(aub.end(), aubMessage.begin(), aubMessage.end());
  }
  aub.push_back(255);
  return aub;
}

// A channel packet: time stamp, acknowledgements, missing reports, then batch bytes.
inline std::vector<UBYTE> ChannelPacket(const std::vector<ULONG>& aulAcks,
                                        const std::vector<ULONG>& aulMissing,
                                        const std::vector<UBYTE>& aubBatches, ULONG ulStamp = 0) {
  std::vector<UBYTE> aub;
  PutULONG(aub, ulStamp);
  aub.push_back(UBYTE(aulAcks.size())), aub.push_back(UBYTE(aulAcks.size() >> 8));
  aub.push_back(UBYTE(aulMissing.size())), aub.push_back(UBYTE(aulMissing.size() >> 8));
  for (ULONG ul : aulAcks) PutULONG(aub, ul);
  for (ULONG ul : aulMissing) PutULONG(aub, ul);
  aub.insert(aub.end(), aubBatches.begin(), aubBatches.end());
  return aub;
}

// A channel packet as it was sent, taken apart.
struct CSentPacket {
  std::vector<ULONG> aulAcks, aulMissing;
  struct Batch {
    SLONG slGeneral, slReliable;
    std::vector<UBYTE> aubTypes;
  };
  std::vector<Batch> abatches;
  SLONG slSize = 0;
};

// A channel on slot 0 of an interface that is never opened: the test fills the slot's input
// queue and reads its output queue.
class CChannelBench {
 public:
  CCommunicationInterface cb_ci;
  CMessageChannel cb_mc;
  CChannelBench() {
    CConnection& cn = cb_ci.ci_acnConnections[0];
    cn.cn_bUsed = TRUE;
    cn.cn_iState = 1;
    cn.cn_adrAddress = CIPAddress{LOOPBACK, 9, 0x1230};
    cb_mc.Initialize(0);
    cb_mc.BindInterface(&cb_ci);
    cb_mc.SetMaxBPS(100000);
  }
  void Feed(const std::vector<UBYTE>& aubChannel) {
    CPacket* ppa = GetPacket();
    ppa->WriteToPacket(5, 0x1230, aubChannel.data(), SLONG(aubChannel.size()), nullptr, 0);
    cb_ci.ci_acnConnections[0].cn_pbInput.AppendPacket(ppa, FALSE);
  }
  // Every packet the channel sent since the last call.
  std::vector<CSentPacket> Sent() {
    std::vector<CSentPacket> a;
    while (CPacket* ppa = cb_ci.ci_acnConnections[0].cn_pbOutput.GetFirstPacket()) {
      a.push_back(Parse(ppa->pa_aubData + 3, ppa->GetDataSize()));
      ReleasePacket(ppa);
    }
    return a;
  }
  static CSentPacket Parse(const UBYTE* pub, SLONG slSize) {
    CSentPacket sp;
    sp.slSize = slSize;
    const INDEX ctA = pub[4] | (pub[5] << 8), ctM = pub[6] | (pub[7] << 8);
    const UBYTE* p = pub + 8;
    for (INDEX i = 0; i < ctA; i++, p += 4) sp.aulAcks.push_back(GetULONG(p));
    for (INDEX i = 0; i < ctM; i++, p += 4) sp.aulMissing.push_back(GetULONG(p));
    while (p + 8 <= pub + slSize) {
      CSentPacket::Batch b{SLONG(GetULONG(p)), SLONG(GetULONG(p + 4)), {}};
      p += 8;
      SLONG slLeft = SLONG(pub + slSize - p);
      while (slLeft > 0 && *p != 255) {
        std::unique_ptr<CNetworkMessage> pnm(netCreateMessage(ENetworkMessageType(*p)));
        UBYTE* pubCursor = const_cast<UBYTE*>(p);
        if (pnm == nullptr || !pnm->Unpack(pubCursor, slLeft)) return sp;
        b.aubTypes.push_back(UBYTE(pnm->nm_eType));
        slLeft -= SLONG(pubCursor - p);
        p = pubCursor;
      }
      p++;
      sp.abatches.push_back(b);
    }
    return sp;
  }
};

}  // namespace nettest
