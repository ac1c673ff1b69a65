// Two channels over real sockets on 127.0.0.1 through a seeded relay that drops, duplicates,
// reorders and delays datagrams; and a server that hostile datagrams cannot stop serving.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "ChannelTestSupport.h"
#include "RelayTestSupport.h"
#include "network/Neighbours.h"
#include "tests/support/SimulationClock.h"

namespace nettest {
namespace {

// Connects a client and a server interface over loopback and exchanges numbered messages between a
// channel on each side, so that loss, repetition and wrong order can be counted at the receiver.
// Connect runs the handshake and binds the channels, and must succeed before either is used. Each
// test then repeats one step: queue, send, pump the interfaces, receive, drain, advance the clock.
// Time is a test clock that moves 1/60 second a step, so the simulated time does not depend on the
// speed of the machine.
class ChannelRelayTest : public CTransportFixture {
 protected:
  CCommunicationInterface ciServer, ciClient;
  CMessageChannel mcServer, mcClient;

  void SetUp() override {
    CTransportFixture::SetUp();
    // The test clocks are switched on and set before the interfaces start, so that these see
    // simulated time from the beginning.
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    tstSetSimulationClock(Time{0}, 1.0f / 60);
    ASSERT_TRUE(ciServer.InitializeNetworkInteface(CIT_SERVER));
    ASSERT_TRUE(ciClient.InitializeNetworkInteface(CIT_CLIENT));
  }
  void StepClock() { timAdvanceTestUptime(Time::FromSecondsD(1.0 / 60)); }
  // The handshake through a relay (or straight to the server when the relay is null).
  bool Connect(CRelay* prl) {
    // With a relay, the client is given the relay's port and the relay the server's, so the client
    // never addresses the server directly.
    const UWORD uwTo = prl != nullptr ? prl->rl_rs.rs_uwPort : ServerPort(ciServer);
    if (prl != nullptr) prl->rl_uwServer = ServerPort(ciServer);
    ciClient.InitiateConnectToServer_t(LOOPBACK, uwTo);
    // The limit of 2000 steps, about 33 simulated seconds, turns a handshake that never completes
    // into a failed result instead of an endless loop.
    for (INDEX i = 0; i < 2000; i++) {
      ciClient.PumpConnections();
      if (prl != nullptr) prl->Pump();
      ciServer.PumpConnections();
      if (ciClient.ProcessConnectToServer()) {
        // The server's channel is numbered by the low four bits of the ID the client was given: an
        // ID of 0x25 would select 5. The client has only the one connection, at 0.
        mcServer.Initialize(ciClient.ci_acnConnections[0].cn_adrAddress.adr_uwID & 15);
        mcServer.BindInterface(&ciServer);
        mcClient.Initialize(0);
        mcClient.BindInterface(&ciClient);
        mcServer.SetMaxBPS(200000);
        mcClient.SetMaxBPS(200000);
        return true;
      }
      // Nothing else moves the uptime during the handshake, so anything that waits for time to
      // pass depends on this call.
      StepClock();
    }
    return false;
  }
};

// What one side received: reliable numbers in order, unreliable numbers at most once.
struct CReceived {
  SLONG slNextReliable = 0;
  std::set<SLONG> setUnreliable;
  INDEX ctOutOfOrder = 0, ctDuplicates = 0;
  void Drain(CMessageChannel& mc) {
    while (CNetworkMessage* pnm = mc.GetNextMessage()) {
      if (pnm->nm_eType == NMT_RELIABLE_RPC) {
        if (NumberOf(pnm) != slNextReliable) ctOutOfOrder++;
        // The expected number restarts from the one that came, so one gap counts once: 0, 1, 3, 4
        // gives a single error at 3. A repeated number also counts here, as it differs from the
        // next one expected.
        slNextReliable = NumberOf(pnm) + 1;
      } else if (pnm->nm_eType == NMT_UNRELIABLE_RPC) {
        // Unreliable messages may be missing or come in any order; only a second arrival of the
        // same number is an error, and insert reports it.
        if (!setUnreliable.insert(NumberOf(pnm)).second) ctDuplicates++;
      }
      // The caller owns what GetNextMessage returns, so the message is deleted here, after its
      // number has been read.
      delete pnm;
    }
  }
};

TEST_F(ChannelRelayTest, ReliableMessagesArriveOnceInOrderThroughALossyRelay) {
  const struct {
    unsigned uSeed;
    double dDrop, dDuplicate, dHold;
  } acase[] = {{1, 0.2, 0.05, 0.05}, {77, 0.2, 0.1, 0.2}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.uSeed);
    CRelay rl(c.uSeed, c.dDrop, c.dDuplicate, c.dHold);
    // Both cases use the same interfaces, so the connection state of the previous case is cleared
    // before the new handshake.
    ciServer.ResetInterface();
    ciClient.ResetInterface();
    ASSERT_TRUE(Connect(&rl));
    constexpr SLONG CT = 10000;
    SLONG slSentS = 0, slSentC = 0, slUnrelS = 0, slUnrelC = 0;
    CReceived rcClient, rcServer;
    INDEX ctPeakSent = 0, ctPeakReceived = 0, ctPeakOutgoing = 0;
    // Declared outside the loop so that its value can be checked afterwards: it stays below 20000
    // only if the loop ended through the break.
    INDEX iStep = 0;
    for (; iStep < 20000; iStep++) {
      // Each side offers 30 reliable and 10 unreliable messages a step.
      for (INDEX i = 0; i < 30 && slSentS < CT; i++)
        mcServer.QueueMessage(NumberedRPC(TRUE, slSentS++).get());
      // The message belongs to a temporary that ends with the statement, so QueueMessage has to
      // take what it needs during the call. At 30 a step, the 10000 messages need at least 334
      // steps.
      for (INDEX i = 0; i < 30 && slSentC < CT; i++)
        mcClient.QueueMessage(NumberedRPC(TRUE, slSentC++).get());
      for (INDEX i = 0; i < 10 && slUnrelS < CT; i++)
        mcServer.QueueMessage(NumberedRPC(FALSE, slUnrelS++).get());
      for (INDEX i = 0; i < 10 && slUnrelC < CT; i++)
        mcClient.QueueMessage(NumberedRPC(FALSE, slUnrelC++).get());
      mcServer.SendPacket();
      mcClient.SendPacket();
      ciServer.PumpConnections();
      ciClient.PumpConnections();
      // The relay runs between two rounds of pumping, so datagrams it forwards now can be picked
      // up in the same step.
      rl.Pump();
      ciServer.PumpConnections();
      ciClient.PumpConnections();
      mcServer.ReceivePackets();
      mcClient.ReceivePackets();
      rcClient.Drain(mcClient);
      rcServer.Drain(mcServer);
      // The peaks are taken after draining, so they show what the channels hold from one step to
      // the next.
      for (CMessageChannel* pmc : {&mcServer, &mcClient}) {
        ctPeakSent = std::max(ctPeakSent, pmc->mc_rqSent.Count());
        ctPeakReceived = std::max(ctPeakReceived, pmc->mc_rqReceived.Count());
        ctPeakOutgoing = std::max(ctPeakOutgoing, pmc->mc_rqOutgoing.Count());
      }
      StepClock();
      // Having received everything is not enough: both outgoing rings must be empty too, since
      // unreliable messages may still be waiting there.
      if (rcClient.slNextReliable == CT && rcServer.slNextReliable == CT &&
          mcServer.mc_rqOutgoing.IsEmpty() && mcClient.mc_rqOutgoing.IsEmpty()) {
        break;
      }
    }
    // Quiet steps: only keep-alives travel, and the batches in flight drain to the last few.
    for (INDEX i = 0; i < 180; i++) {
      mcServer.SendPacket();
      mcClient.SendPacket();
      ciServer.PumpConnections();
      ciClient.PumpConnections();
      rl.Pump();
      ciServer.PumpConnections();
      ciClient.PumpConnections();
      mcServer.ReceivePackets();
      mcClient.ReceivePackets();
      rcClient.Drain(mcClient);
      rcServer.Drain(mcServer);
      StepClock();
    }
    EXPECT_LT(mcServer.mc_rqSent.Count(), 40);
    EXPECT_LT(mcClient.mc_rqSent.Count(), 40);
    EXPECT_TRUE(mcServer.mc_rqReceived.Count() < 10 && mcClient.mc_rqReceived.Count() < 10);
    EXPECT_LT(iStep, 20000);
    // The link really was bad: about a fifth of the datagrams went, some came twice or late.
    EXPECT_NEAR(double(rl.rl_ctDropped) / double(rl.rl_ctDropped + rl.rl_ctForwarded), c.dDrop, 0.05);
    EXPECT_GT(rl.rl_ctDuplicated, 0);
    EXPECT_GT(rl.rl_ctHeld, 0);
    for (const CReceived* prc : {&rcClient, &rcServer}) {
      EXPECT_EQ(prc->slNextReliable, CT);
      EXPECT_EQ(prc->ctOutOfOrder, 0);
      EXPECT_EQ(prc->ctDuplicates, 0);
      // The number of unreliable messages that arrive depends on the losses, so only the bounds
      // are checked: at least one, and no more than were offered.
      EXPECT_GT(prc->setUnreliable.size(), 0u);
      EXPECT_LE(prc->setUnreliable.size(), size_t(CT));
    }
    // The rings stay within what the offered load and the round trip hold.
    EXPECT_LT(ctPeakSent, 200);
    EXPECT_LT(ctPeakReceived, 200);
    EXPECT_LT(ctPeakOutgoing, 4000);
    // Once everything is acknowledged, the pools hold no more than their limits.
    mcServer.ClearQueues();
    mcClient.ClearQueues();
    EXPECT_EQ(net_opBatches.op_ctBeyondLimit, 0);
    EXPECT_EQ(netGetPacketsBeyondLimit(), 0);
    // Frees the server's connection, so that the next case starts without it.
    ciServer.ClearConnection(0);
  }
}

// Crafted datagrams, each sent many times with random variation, while a connected client goes
// on sending numbered reliable messages.
TEST_F(ChannelRelayTest, HostileDatagramsLeaveTheConnectedPeerServed) {
  ASSERT_TRUE(Connect(nullptr));
  // The datagrams forged below carry this ID, so they claim to belong to the live connection
  // although they come from other sockets.
  const UWORD uwID = ciClient.ci_acnConnections[0].cn_adrAddress.adr_uwID;
  const UWORD uwServer = ServerPort(ciServer);
  // The fixed seed makes each run send the same sequence, so a failure can be repeated.
  std::mt19937 rng(12345);
  auto Random = [&](size_t ct) {
    std::vector<UBYTE> aub(ct);
    for (UBYTE& ub : aub) ub = UBYTE(rng());
    return aub;
  };
  std::vector<std::unique_ptr<CRawSocket>> ars;
  for (INDEX i = 0; i < 24; i++) ars.push_back(std::make_unique<CRawSocket>());
  CReceived rcServer, rcClient;
  SLONG slSent = 0;
  const INDEX ctBatchesBefore = net_opBatches.op_apItems.Count();
  for (INDEX iStep = 0; iStep < 600; iStep++) {
    // The sender changes every step among 24 sockets. As 24 and 10 are both even, a kind of
    // datagram meets only the 12 sockets of its own parity, each five times in the 600 steps.
    CRawSocket& rs = *ars[size_t(iStep) % ars.size()];
    switch (iStep % 10) {
      case 0:
        for (size_t ct = 0; ct <= 3; ct++) rs.SendTo(uwServer, Random(ct));
        break;
      case 1:
        // Gives sizes from 1003 to 3002 bytes.
        rs.SendTo(uwServer, Random(1003 + rng() % 2000));
        break;
      case 2:
        rs.SendTo(uwServer, Datagram(UBYTE(rng()), UWORD(rng()), Random(rng() % 100)));
        break;
      case 3: {
        // Forged acknowledgement counts under the client's id.
        std::vector<UBYTE> aub = ChannelPacket({}, {}, Random(rng() % 40));
        // Random values replace three bytes of a packet that was otherwise built correctly.
        aub[4] = UBYTE(rng()), aub[5] = UBYTE(rng()), aub[6] = UBYTE(rng());
        rs.SendTo(uwServer, Datagram(5, uwID, aub));
        break;
      }
      case 4: {
        CNMKeepAlive nmKeep;
        rs.SendTo(uwServer,
                  Datagram(5, uwID,
                           ChannelPacket({}, {}, BatchBytes(0x7FFFFFF0 + SLONG(rng() % 15), 0, {&nmKeep}))));
        break;
      }
      case 5: {
        auto pR = NumberedRPC(TRUE, 1, 30);
        std::vector<UBYTE> aub = BatchBytes(SLONG(rng() | 0x40000000u), 0, {pR.get()});
        // The remainder is always less than the size, so at least one byte is cut off, and
        // sometimes all of them.
        aub.resize(rng() % aub.size());
        rs.SendTo(uwServer, Datagram(5, uwID, ChannelPacket({}, {}, aub)));
        break;
      }
      case 6: {
        // Random batch bytes behind a header whose numbers are far off.
        std::vector<UBYTE> aub;
        // The set top bit makes this number negative when it is read as a signed value.
        PutULONG(aub, rng() | 0x80000000u);
        PutULONG(aub, rng());
        std::vector<UBYTE> aubRest = Random(rng() % 900);
        aub.insert(aub.end(), aubRest.begin(), aubRest.end());
        rs.SendTo(uwServer, Datagram(5, uwID, ChannelPacket({}, {}, aub)));
        break;
      }
      case 7:
        rs.SendTo(uwServer,
                  Datagram(5, uwID, ChannelPacket({}, {}, BatchBytes(SLONG(rng() | 0x80000000u), 0, {}))));
        rs.SendTo(uwServer,
                  Datagram(5, uwID, ChannelPacket({}, {}, {0x7F, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 250, 255})));
        break;
      case 8:
        rs.SendTo(uwServer, Datagram(1, 0x2F2F, {0x41}));
        rs.SendTo(uwServer, Datagram(1, 0, Random(1 + rng() % 20)));
        break;
      default:
        rs.SendTo(uwServer, Random(4 + rng() % 1000));
        break;
    }
    // Real traffic goes on beside every forged datagram, five messages a step and 3000 in all, so
    // any disturbance shows up in the numbers that arrive.
    for (INDEX i = 0; i < 5; i++) mcClient.QueueMessage(NumberedRPC(TRUE, slSent++).get());
    mcClient.SendPacket();
    mcServer.SendPacket();
    ciClient.PumpConnections();
    ciServer.PumpConnections();
    mcServer.ReceivePackets();
    mcClient.ReceivePackets();
    // The client pumps again after the server, but its channel has already received for this step,
    // so whatever comes in here is handled in the next one.
    ciClient.PumpConnections();
    rcServer.Drain(mcServer);
    rcClient.Drain(mcClient);
    // Checked in every step, so unbounded growth ends the test at once instead of being hidden by
    // a later clean-up.
    ASSERT_LT(mcServer.mc_aackToSend.Count(), 2000);
    ASSERT_LT(mcServer.mc_rqReceived.Count(), 100);
    StepClock();
  }
  // The client's stream is whole and in order, and the pools did not grow with the attack.
  for (INDEX i = 0; i < 200 && rcServer.slNextReliable < slSent; i++) {
    mcClient.SendPacket();
    mcServer.SendPacket();
    ciClient.PumpConnections();
    ciServer.PumpConnections();
    mcServer.ReceivePackets();
    mcClient.ReceivePackets();
    rcServer.Drain(mcServer);
    rcClient.Drain(mcClient);
    StepClock();
  }
  EXPECT_EQ(rcServer.slNextReliable, slSent);
  EXPECT_EQ(rcServer.ctOutOfOrder, 0);
  // The pool may grow a little through the client's own traffic, so the limit is 100 above the
  // count at the start, not equality.
  EXPECT_LT(net_opBatches.op_apItems.Count(), ctBatchesBefore + 100)
      << mcServer.mc_rqSent.Count() << " " << mcServer.mc_rqReceived.Count() << " "
      << mcClient.mc_rqSent.Count() << " " << mcClient.mc_rqReceived.Count();
  // No packet may be left in the server's master input, so even datagrams that nobody accepted
  // must have been taken out.
  EXPECT_LE(ciServer.ci_pbMasterInput.pb_ctPackets, 0);
}

}  // namespace
}  // namespace nettest
