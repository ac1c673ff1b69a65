// Tests of the communication interface on 127.0.0.1: opening, the handshake, routing, the full
// server, enumeration requests and random drops.
#include <gtest/gtest.h>

#include "TransportTestSupport.h"

namespace nettest {
namespace {

// Each test gets a new fixture and so an unopened server interface. Raw sockets play most clients,
// which lets a test send exact bytes and see the replies without client code in between.
class CommInterfaceTest : public CTransportFixture {
 protected:
  CCommunicationInterface ciServer;
  void OpenServer() { ASSERT_TRUE(ciServer.InitializeNetworkInteface(CIT_SERVER)); }
  // Sends a connect request from the raw socket and returns the replies' connection ids.
  std::vector<UWORD> Connect(CRawSocket& rs) {
    // A request carries the connectionless id, since the sender has none yet. The reply counted
    // below is 5 bytes: type 2, two id bytes of the header, then the assigned id, low byte first.
    // A refused request yields an empty vector once the pumping gives up.
    rs.SendTo(ServerPort(ciServer), Datagram(1, 0x2F2F, {0x41}));
    std::vector<UWORD> auw;
    PumpUntil(
        ciServer,
        [&] {
          for (auto& aub : rs.ReceiveAll()) {
            if (aub.size() == 5 && aub[0] == 2) auw.push_back(UWORD(aub[3] | (aub[4] << 8)));
          }
          return !auw.empty();
        },
        40);
    return auw;
  }
};

TEST_F(CommInterfaceTest, ServerOpensOnItsPortAndMarksTheBroadcastSlot) {
  OpenServer();
  EXPECT_TRUE(ciServer.IsServerInterface());
  EXPECT_TRUE(ciServer.IsNetworkEnabled());
  // The port is compared with "at least", so the test also holds where the server ended up on a
  // port above the configured one.
  EXPECT_GE(ServerPort(ciServer), UWORD(net_iPort));
  EXPECT_EQ(ciServer.ci_acnConnections[16].cn_iState, 2);
  EXPECT_FALSE(ciServer.InitializeNetworkInteface(EComInterfaceType(5)));
}

TEST_F(CommInterfaceTest, ClientHandshakeGivesAnIdWhoseLowBitsAreTheSlot) {
  OpenServer();
  CCommunicationInterface ciClient;
  ASSERT_TRUE(ciClient.InitializeNetworkInteface(CIT_CLIENT));
  ciClient.InitiateConnectToServer_t(LOOPBACK, ServerPort(ciServer));
  EXPECT_EQ(ciClient.ci_acnConnections[0].cn_iState, 0);
  bool bConnected = false;
  // Both ends live in this one thread, so each round must pump both, or the request or its reply
  // would stay queued. The round limit makes a failed handshake end the test instead of hanging
  // it.
  for (INDEX i = 0; i < 200 && !bConnected; i++) {
    ciClient.PumpConnections();
    ciServer.PumpConnections();
    bConnected = ciClient.ProcessConnectToServer();
    usleep(500);
  }
  ASSERT_TRUE(bConnected);
  const UWORD uwID = ciClient.ci_acnConnections[0].cn_adrAddress.adr_uwID;
  EXPECT_EQ(uwID & 15, 0);
  EXPECT_EQ(ciServer.ci_acnConnections[0].cn_adrAddress.adr_uwID, uwID);
  EXPECT_NE(uwID, NET_CONNECTIONLESS_ID);

  // Session data reaches the other side's slot, both ways.
  const UBYTE aub[4] = {1, 2, 3, 4};
  // Send only queues the data; it leaves when the client is pumped, which is why the condition
  // below pumps the client too.
  EXPECT_TRUE(ciClient.Send(0, aub, 4, nullptr, 0));
  UBYTE aubIn[1000], aubVoice[1000];
  SLONG slSize = 0, slVoice = 0;
  ASSERT_TRUE(PumpUntil(ciServer, [&] {
    ciClient.PumpConnections();
    // Receive takes the buffer capacities in these variables and returns the received sizes in
    // them, so they are set again before every try.
    slSize = 1000, slVoice = 1000;
    return bool(ciServer.Receive(0, aubIn, slSize, aubVoice, slVoice));
  }));
  EXPECT_EQ(slSize, 4);
  EXPECT_EQ(aubIn[3], 4);
  EXPECT_EQ(slVoice, 0);
  EXPECT_TRUE(ciServer.Send(0, aub, 2, nullptr, 0));
  ASSERT_TRUE(PumpUntil(ciClient, [&] {
    ciServer.PumpConnections();
    slSize = 1000, slVoice = 1000;
    return bool(ciClient.Receive(0, aubIn, slSize, aubVoice, slVoice));
  }));
  EXPECT_EQ(slSize, 2);
}

// An id is the slot in the low 4 bits and a 12-bit tag from the uptime above them. Tag 754 on slot
// 15 gives 16 * 754 + 15 = 12079 = 0x2F2F, so the tag moves on to 755; on slot 14 it can stay. Tag
// 0 becomes 1, and 0x10005 keeps only its low 12 bits, 5.
TEST_F(CommInterfaceTest, ConnectionIdsNeverEqualTheConnectionlessMarker) {
  // Tag 754 on slot 15 would give 0x2F2F.
  const struct {
    INDEX iSlot;
    SQUAD sqUptimeLow;
    UWORD uwID;
  } acase[] = {{15, 754, 15 + 16 * 755},
               {14, 754, 14 + 16 * 754},
               {3, 0, 3 + 16},
               {0, 0x1000, 16},
               {2, 0x10005, 2 + 16 * 5}};
  for (const auto& c : acase) {
    EXPECT_EQ(CCommunicationInterface::MakeConnectionID(c.iSlot, Time{c.sqUptimeLow}), c.uwID) << c.iSlot;
  }
  // Covers all 4096 tags on all 16 slots. Zero is ruled out as well, which slot 0 with tag 0 would
  // otherwise give.
  for (SQUAD sq = 0; sq < 0x1000; sq++) {
    for (INDEX iSlot = 0; iSlot < 16; iSlot++) {
      const UWORD uw = CCommunicationInterface::MakeConnectionID(iSlot, Time{sq});
      ASSERT_NE(uw, NET_CONNECTIONLESS_ID);
      ASSERT_NE(uw, 0);
      ASSERT_EQ(uw & 15, iSlot);
    }
  }
}

TEST_F(CommInterfaceTest, SameHostAndPortGetTheSameIdAndANewPortANewSlot) {
  OpenServer();
  CRawSocket rsA, rsB;
  const std::vector<UWORD> auwFirst = Connect(rsA);
  const std::vector<UWORD> auwAgain = Connect(rsA);
  // The second socket asks last: getting slot 1 shows that the repeated request from the first one
  // used up no slot.
  const std::vector<UWORD> auwOther = Connect(rsB);
  ASSERT_EQ(auwFirst.size(), 1u);
  ASSERT_EQ(auwAgain.size(), 1u);
  ASSERT_EQ(auwOther.size(), 1u);
  EXPECT_EQ(auwFirst[0], auwAgain[0]);
  EXPECT_EQ(auwFirst[0] & 15, 0);
  EXPECT_EQ(auwOther[0] & 15, 1);
}

// A client that keeps asking a full server is reported once, not per request; another client
// is reported once too.
TEST_F(CommInterfaceTest, SeventeenthClientIsRefusedAndReportedOncePerAddress) {
  OpenServer();
  std::vector<std::unique_ptr<CRawSocket>> ars;
  for (INDEX i = 0; i < 16; i++) {
    ars.push_back(std::make_unique<CRawSocket>());
    const std::vector<UWORD> auw = Connect(*ars.back());
    ASSERT_EQ(auw.size(), 1u) << i;
    // The client uses its slot: a slot only asked for would go to the next request.
    ars.back()->SendTo(ServerPort(ciServer), Datagram(3, auw[0], {0}));
  }
  // The last client's data is still unread when the loop above ends. It has to be routed before
  // the next request comes, or slot 15 would still count as never used.
  for (INDEX i = 0; i < 5; i++) {
    ciServer.PumpConnections();
    usleep(500);
  }
  CRawSocket rs17, rs18;
  conBeginCapture();
  // Six requests from two sockets on the same host must give two reports, so senders are told
  // apart by port as well as by host.
  for (INDEX i = 0; i < 5; i++) rs17.SendTo(ServerPort(ciServer), Datagram(1, 0x2F2F, {0x41}));
  rs18.SendTo(ServerPort(ciServer), Datagram(1, 0x2F2F, {0x41}));
  for (INDEX i = 0; i < 20; i++) {
    ciServer.PumpConnections();
    usleep(500);
  }
  CStringArray astr = conEndCapture();
  INDEX ctDenied = 0;
  for (INDEX i = 0; i < astr.Count(); i++) {
    // Only the exact line counts, so other console output during the capture does not disturb the
    // number.
    if (std::string(astr[i].c_str()) == "Connection request denied: all connections used") ctDenied++;
  }
  EXPECT_EQ(ctDenied, 2);
  EXPECT_TRUE(rs17.ReceiveAll().empty());
  EXPECT_TRUE(rs18.ReceiveAll().empty());
}

// Slots only asked for and never used go to new requests, oldest first; used slots stay.
TEST_F(CommInterfaceTest, ARequestToAFullServerTakesTheOldestSlotItsSenderNeverUsed) {
  OpenServer();
  std::vector<std::unique_ptr<CRawSocket>> ars;
  std::vector<UWORD> auwIDs;
  for (INDEX i = 0; i < 16; i++) {
    ars.push_back(std::make_unique<CRawSocket>());
    // Connect waits for the reply before the next socket asks, so the slots are taken in index
    // order and slot 0 is the oldest.
    const std::vector<UWORD> auw = Connect(*ars.back());
    ASSERT_EQ(auw.size(), 1u) << i;
    auwIDs.push_back(auw[0]);
  }
  // Slot 0 is used; slot 1's sender never sends again.
  ars[0]->SendTo(ServerPort(ciServer), Datagram(3, auwIDs[0], {0}));
  for (INDEX i = 0; i < 5; i++) {
    ciServer.PumpConnections();
    usleep(500);
  }
  CRawSocket rsNew;
  const std::vector<UWORD> auwNew = Connect(rsNew);
  ASSERT_EQ(auwNew.size(), 1u);
  // Slot 0 is older but in use, so the oldest one free to be taken over is slot 1.
  EXPECT_EQ(auwNew[0] & 15, 1);
  EXPECT_TRUE(ciServer.ci_acnConnections[0].cn_bUsed);
  EXPECT_EQ(ciServer.ci_acnConnections[0].cn_adrAddress.adr_uwID, auwIDs[0]);
}

TEST_F(CommInterfaceTest, ShortDatagramsAreDroppedAndAFourByteConnectionlessOneIsQueued) {
  OpenServer();
  CRawSocket rs;
  // Lengths 0 to 3 hold at most the 3-byte header and no data; the datagram after them has one
  // data byte and is the shortest that is kept.
  for (SLONG ct = 0; ct <= 3; ct++) rs.SendTo(ServerPort(ciServer), std::vector<UBYTE>(size_t(ct), 6));
  rs.SendTo(ServerPort(ciServer), Datagram(6, 0x2F2F, {9}));
  usleep(2000);
  // Pump the socket without routing, to look at the master queue.
  ciServer.PumpMasterSocket();
  ASSERT_EQ(ciServer.ci_pbMasterInput.pb_ctPackets, 1);
  EXPECT_EQ(ciServer.ci_pbMasterInput.PeekFirstPacket()->pa_swLength, 4);
  EXPECT_EQ(ciServer.ci_pbMasterInput.PeekFirstPacket()->pa_adrAddress.adr_uwID, 0x2F2F);
}

TEST_F(CommInterfaceTest, UnknownIdsAreDroppedAndReported) {
  OpenServer();
  CRawSocket rs;
  net_bReportMiscErrors = TRUE;
  conBeginCapture();
  // The low bits of 0x1231 point at slot 1, which nobody has connected to on this new server.
  rs.SendTo(ServerPort(ciServer), Datagram(5, 0x1231, {1, 2, 3, 4, 5, 6, 7, 8}));
  usleep(2000);
  ciServer.PumpConnections();
  CStringArray astr = conEndCapture();
  // Reset before the first ASSERT, which would leave the test early and keep the setting on for
  // later tests.
  net_bReportMiscErrors = FALSE;
  ASSERT_GE(astr.Count(), 1);
  EXPECT_EQ(std::string(astr[0].c_str()), "WARNING: Invalid message from: 127.0.0.1");
  for (INDEX i = 0; i < 16; i++) EXPECT_EQ(ciServer.ci_acnConnections[i].cn_pbInput.pb_ctPackets, 0);
}

// Only the two ends of the range are tried, where the outcome does not depend on the random
// numbers.
TEST_F(CommInterfaceTest, DropProbabilityOneDropsEveryDatagramAndZeroNone) {
  OpenServer();
  CRawSocket rs;
  const struct {
    FLOAT fDrop;
    INDEX ctExpected;
  } acase[] = {{1.0f, 0}, {0.0f, 50}};
  for (const auto& c : acase) {
    net_fDropPackets = c.fDrop;
    for (INDEX i = 0; i < 50; i++) rs.SendTo(ServerPort(ciServer), Datagram(5, 0x2F2F, {1}));
    usleep(3000);
    ciServer.PumpMasterSocket();
    EXPECT_EQ(ciServer.ci_pbMasterInput.pb_ctPackets, c.ctExpected) << c.fDrop;
    // Emptied so that the next case counts only its own datagrams.
    ciServer.ci_pbMasterInput.Clear();
  }
  net_fDropPackets = 0.0f;
}

TEST_F(CommInterfaceTest, EnumerationRequestsGoToThePortSpread) {
  // Six requests go out in both cases: first to the configured port, then to the next five ports
  // from 25600 up, with none repeated.
  const struct {
    INDEX iPort;
    std::vector<INDEX> aiPorts;
  } acase[] = {{25600, {25600, 25601, 25602, 25603, 25604, 25605}},
               {27000, {27000, 25600, 25601, 25602, 25603, 25604}}};
  for (const auto& c : acase) {
    CCommunicationInterface ci;
    net_iPort = c.iPort;
    ASSERT_TRUE(ci.InitializeNetworkInteface(CIT_CLIENT));
    const UBYTE aubNonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ci.InitiateEnumeration(Time{0x0102030405060708LL}, aubNonce);
    CPacketBuffer& pb = ci.ci_acnConnections[0].cn_pbOutput;
    std::vector<INDEX> ai;
    // The interface is never pumped, so the requests are still in the output queue of slot 0. Each
    // packet taken out belongs to the test and must be released.
    while (CPacket* ppa = pb.GetFirstPacket()) {
      EXPECT_EQ(ppa->pa_ubType, 6);
      EXPECT_EQ(ppa->pa_adrAddress.adr_ulAddress, LOOPBACK);  // the broadcast address setting
      EXPECT_EQ(ppa->GetDataSize(), 16);
      // Data starts after the 3-byte header: the time stamp fills bytes 3 to 10, lowest byte (8)
      // first, and the nonce starts at 11.
      EXPECT_EQ(ppa->pa_aubData[3], 8);   // the time stamp, little-endian
      EXPECT_EQ(ppa->pa_aubData[11], 1);  // then the nonce
      ai.push_back(ppa->pa_adrAddress.adr_uwPort);
      ReleasePacket(ppa);
    }
    EXPECT_EQ(ai, c.aiPorts);
  }
}

TEST_F(CommInterfaceTest, OversizeSendsAndBadIndexesAreRefused) {
  OpenServer();
  std::vector<UBYTE> aub(1001, 1);
  // Marked by hand, so that the sends need no handshake.
  ciServer.ci_acnConnections[3].cn_bUsed = TRUE;
  EXPECT_FALSE(ciServer.Send(3, aub.data(), 1001, nullptr, 0));
  EXPECT_TRUE(ciServer.Send(3, aub.data(), 1000, nullptr, 0));
  EXPECT_FALSE(ciServer.Send(17, aub.data(), 10, nullptr, 0));
  EXPECT_FALSE(ciServer.Send(-1, aub.data(), 10, nullptr, 0));
  EXPECT_FALSE(ciServer.IsConnectionUsed(40));
  // The accepted 1000 bytes plus the 3-byte header; the refused 1001-byte send left nothing in the
  // queue.
  EXPECT_EQ(ciServer.GetConnectionPendingData(3), 1003u);
  EXPECT_EQ(ciServer.GetTotalPendingData(), 1003u);
}

}  // namespace
}  // namespace nettest
