// Tests of the message channel's rules: packet limits, acknowledgements and missing reports,
// ordering, resends, keep-alives, replacement of queued calls, and hostile packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ChannelTestSupport.h"
#include "network/Neighbours.h"
#include "tests/support/SimulationClock.h"

namespace nettest {
namespace {

class ChannelTest : public CTransportFixture {
 protected:
  void SetUp() override {
    CTransportFixture::SetUp();
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(1000.0f));
    tstSetSimulationClock(Time{0}, 1.0f / 20);
  }
  void Step(FLOAT fSeconds) { timAdvanceTestUptime(Time::FromSecondsD(fSeconds)); }
};

TEST_F(ChannelTest, PacketLimitFollowsBandwidthAndTheLinksBacklog) {
  const struct {
    ULONG ulBPS;
    FLOAT fStep;
    DOUBLE dBusySeconds;
    SLONG slLimit;
  } acase[] = {{0, 0.05f, 0.0, 500},      {100000, 0.05f, 0.0, 1000}, {10000, 0.05f, 0.0, 600},
               {10000, 0.05f, 0.03, 500}, {10000, 0.05f, 0.07, -1},   {10000, 0.05f, -5.0, 1000}};
  for (const auto& c : acase) {
    CMessageChannel mc;
    mc.Initialize(0);
    mc.SetMaxBPS(c.ulBPS);
    tstSetSimulationClock(Time{0}, c.fStep);
    mc.mc_tmLinkFree = timUptimeNow() + Time::FromSecondsD(c.dBusySeconds);
    EXPECT_EQ(mc.GetPacketLimit(), c.slLimit) << c.ulBPS << " " << c.dBusySeconds;
  }
}

TEST_F(ChannelTest, AnEmptyStepSendsALoneKeepAlive) {
  CChannelBench cb;
  cb.cb_mc.SendPacket();
  std::vector<CSentPacket> asp = cb.Sent();
  ASSERT_EQ(asp.size(), 1u);
  ASSERT_EQ(asp[0].abatches.size(), 1u);
  EXPECT_EQ(asp[0].abatches[0].slGeneral, 0);
  EXPECT_EQ(asp[0].abatches[0].aubTypes, std::vector<UBYTE>{NMT_KEEPALIVE});
  EXPECT_EQ(asp[0].slSize, 4 + 4 + 8 + 1 + 1);
}

TEST_F(ChannelTest, AcknowledgementAfter120msGivesPing120) {
  CChannelBench cb;
  EXPECT_EQ(cb.cb_mc.GetPing(), -1);
  cb.cb_mc.SendPacket();
  cb.Sent();
  Step(0.1201f);  // a round trip of 120.1 ms counts as 120 whole milliseconds
  cb.Feed(ChannelPacket({0}, {}, {}));
  cb.cb_mc.ReceivePackets();
  EXPECT_EQ(cb.cb_mc.GetPing(), 120);
  EXPECT_EQ(cb.cb_mc.mc_aslRoundTrips[0], 120);
  EXPECT_TRUE(cb.cb_mc.mc_rqSent.IsEmpty());
}

TEST_F(ChannelTest, GapsBetweenReceivedBatchesAreReportedMissing) {
  CChannelBench cb;
  cb.cb_mc.mc_slLastReceivedGeneral = 4;
  CNMKeepAlive nmKeep;
  cb.Feed(ChannelPacket({}, {}, BatchBytes(5, 0, {&nmKeep})));
  cb.Feed(ChannelPacket({}, {}, BatchBytes(8, 0, {&nmKeep})));
  cb.cb_mc.ReceivePackets();
  cb.cb_mc.SendPacket();
  std::vector<CSentPacket> asp = cb.Sent();
  ASSERT_EQ(asp.size(), 1u);
  EXPECT_EQ(asp[0].aulAcks, (std::vector<ULONG>{5, 8}));
  EXPECT_EQ(asp[0].aulMissing, (std::vector<ULONG>{6, 7}));
}

TEST_F(ChannelTest, ReliableMessagesArriving4Then3AreHandedOut3Then4) {
  CChannelBench cb;
  cb.cb_mc.mc_slLastDeliveredReliable = 2;
  cb.cb_mc.mc_slLastReceivedGeneral = 9;
  cb.cb_mc.mc_slLastConsumedGeneral = 9;
  auto pR3 = NumberedRPC(TRUE, 3), pR4 = NumberedRPC(TRUE, 4), pU = NumberedRPC(FALSE, 99);
  cb.Feed(ChannelPacket({}, {}, BatchBytes(12, 4, {pR4.get(), pU.get()})));
  cb.cb_mc.ReceivePackets();
  std::unique_ptr<CNetworkMessage> pnm(cb.cb_mc.GetNextMessage());
  ASSERT_NE(pnm, nullptr);
  EXPECT_EQ(NumberOf(pnm.get()), 99);  // the unreliable one need not wait
  EXPECT_EQ(cb.cb_mc.GetNextMessage(), nullptr);
  cb.Feed(ChannelPacket({}, {}, BatchBytes(11, 3, {pR3.get()})));
  cb.cb_mc.ReceivePackets();
  std::vector<SLONG> asl;
  while (CNetworkMessage* p = cb.cb_mc.GetNextMessage()) {
    asl.push_back(NumberOf(p));
    delete p;
  }
  EXPECT_EQ(asl, (std::vector<SLONG>{3, 4}));
  EXPECT_TRUE(cb.cb_mc.IsReliableDelivered(4));
  EXPECT_EQ(cb.cb_mc.mc_slLastConsumedGeneral, 12);
}

TEST_F(ChannelTest, StaleBatchesAreDroppedButTheirEntityUpdatesSurvive) {
  CChannelBench cb;
  cb.cb_mc.mc_slLastDeliveredReliable = 5;
  cb.cb_mc.mc_slLastReceivedGeneral = 20;
  cb.cb_mc.mc_slLastConsumedGeneral = 20;
  auto pR = NumberedRPC(TRUE, 1), pU = NumberedRPC(FALSE, 2);
  CNMUpdateEntity nmUpdate;
  nmUpdate.ue_hEntity = Handle<CEntity>(HANDLE(0x05000001));
  // A resend whose reliable number was delivered, and a late unreliable batch.
  cb.Feed(ChannelPacket({}, {}, BatchBytes(15, 5, {pR.get()})));
  cb.Feed(ChannelPacket({}, {}, BatchBytes(16, 6, {pU.get(), &nmUpdate})));
  cb.cb_mc.ReceivePackets();
  std::vector<INDEX> aiTypes;
  while (CNetworkMessage* p = cb.cb_mc.GetNextMessage()) {
    aiTypes.push_back(p->nm_eType);
    delete p;
  }
  EXPECT_EQ(aiTypes, std::vector<INDEX>{NMT_UPDATE});
  // Consuming the late batch never moves the consumed number back.
  EXPECT_EQ(cb.cb_mc.mc_slLastConsumedGeneral, 20);
  EXPECT_EQ(cb.cb_mc.mc_slLastReceivedGeneral, 20);
  // Both were acknowledged all the same, so the sender stops resending them.
  cb.cb_mc.SendPacket();
  EXPECT_EQ(cb.Sent()[0].aulAcks, (std::vector<ULONG>{15, 16}));
}

TEST_F(ChannelTest, ALateDuplicateNeitherRepeatsAMessageNorRaisesMissingReports) {
  CChannelBench cb;
  CNMKeepAlive nmKeep;
  auto pU = NumberedRPC(FALSE, 7);
  cb.Feed(ChannelPacket({}, {}, BatchBytes(0, 0, {pU.get()})));
  cb.Feed(ChannelPacket({}, {}, BatchBytes(1, 0, {&nmKeep})));
  cb.cb_mc.ReceivePackets();
  INDEX ct = 0;
  while (CNetworkMessage* p = cb.cb_mc.GetNextMessage()) ct++, delete p;
  EXPECT_EQ(ct, 2);
  cb.cb_mc.SendPacket();
  cb.Sent();
  cb.Feed(ChannelPacket({}, {}, BatchBytes(0, 0, {pU.get()})));  // the old one again
  cb.Feed(ChannelPacket({}, {}, BatchBytes(2, 0, {&nmKeep})));
  cb.cb_mc.ReceivePackets();
  ct = 0;
  while (CNetworkMessage* p = cb.cb_mc.GetNextMessage()) {
    EXPECT_EQ(p->nm_eType, NMT_KEEPALIVE);
    ct++, delete p;
  }
  EXPECT_EQ(ct, 1);
  cb.cb_mc.SendPacket();
  EXPECT_TRUE(cb.Sent()[0].aulMissing.empty());
}

TEST_F(ChannelTest, FrontBatchIsResentOnlyAfterHalfASecond) {
  CChannelBench cb;
  auto pR = NumberedRPC(TRUE, 1);
  cb.cb_mc.QueueMessage(pR.get());
  cb.cb_mc.SendPacket();
  ASSERT_EQ(cb.Sent()[0].abatches[0].slGeneral, 0);
  Step(0.4f);
  cb.cb_mc.SendPacket();
  std::vector<CSentPacket> asp = cb.Sent();
  ASSERT_EQ(asp[0].abatches.size(), 1u);
  EXPECT_EQ(asp[0].abatches[0].slGeneral, 1);  // a keep-alive; batch 0 waits
  Step(0.11f);
  cb.cb_mc.SendPacket();
  asp = cb.Sent();
  ASSERT_GE(asp[0].abatches.size(), 1u);
  EXPECT_EQ(asp[0].abatches[0].slGeneral, 0);
  EXPECT_EQ(asp[0].abatches[0].slReliable, 0);
  EXPECT_EQ(asp[0].abatches[0].aubTypes, std::vector<UBYTE>{NMT_RELIABLE_RPC});
}

TEST_F(ChannelTest, MissingReportResendsAtOnceWithTheReliableMessagesOnly) {
  CChannelBench cb;
  auto pR = NumberedRPC(TRUE, 1), pU = NumberedRPC(FALSE, 2);
  cb.cb_mc.QueueMessage(pR.get());
  cb.cb_mc.SendPacket();
  cb.cb_mc.QueueMessage(pU.get());
  cb.cb_mc.SendPacket();
  cb.Sent();
  cb.Feed(ChannelPacket({}, {0, 1}, {}));
  cb.cb_mc.ReceivePackets();
  EXPECT_EQ(cb.cb_mc.mc_rqSent.Count(), 1);  // batch 1 held only an unreliable message
  cb.cb_mc.SendPacket();
  std::vector<CSentPacket> asp = cb.Sent();
  ASSERT_EQ(asp[0].abatches.size(), 2u);
  EXPECT_EQ(asp[0].abatches[0].slGeneral, 0);
  EXPECT_EQ(asp[0].abatches[1].slGeneral, 2);
}

ULONG ReplaceFunction7(BOOL, Handle<CEntity>, SLONG sl) { return sl == 7 ? 0x40000 : 0; }

TEST_F(ChannelTest, FlaggedUnreliableCallReplacesTheQueuedOneToTheSameTargetAndFunction) {
  netSetRPCFunctionFlagsLookup(&ReplaceFunction7);
  const struct {
    SLONG slFunction;
    HANDLE hSecondTarget;
    INDEX ctQueued;
  } acase[] = {{7, 0x03000001, 1}, {7, 0x03000002, 2}, {8, 0x03000001, 2}};
  for (const auto& c : acase) {
    CMessageChannel mc;
    mc.Initialize(0);
    auto pFirst = NumberedRPC(FALSE, c.slFunction, 1);
    auto pSecond = NumberedRPC(FALSE, c.slFunction, 3, c.hSecondTarget);
    mc.QueueMessage(pFirst.get());
    mc.QueueMessage(pSecond.get());
    ASSERT_EQ(mc.mc_rqOutgoing.Count(), c.ctQueued) << c.slFunction;
    if (c.ctQueued == 1) {
      EXPECT_EQ(static_cast<CNMUnreliableRPC*>(mc.mc_rqOutgoing[0])->GetArgumentSize(), 3);
    }
    mc.ClearQueues();
  }
}

TEST_F(ChannelTest, AReliableMessageLargerThanAnEmptyBatchIsRefusedWhenQueued) {
  CChannelBench cb;
  auto pProbe = NumberedRPC(TRUE, 1, 0);
  const INDEX ctOverhead = pProbe->GetMaxSize();
  auto pFits = NumberedRPC(TRUE, 2, 983 - ctOverhead);
  auto pTooBig = NumberedRPC(TRUE, 3, 984 - ctOverhead);
  ASSERT_EQ(pFits->GetMaxSize(), 983);
  conBeginCapture();
  EXPECT_FALSE(cb.cb_mc.QueueMessage(pTooBig.get()));
  CStringArray astr = conEndCapture();
  EXPECT_EQ(astr.Count(), 1);
  EXPECT_TRUE(cb.cb_mc.QueueMessage(pFits.get()));
  auto pAfter = NumberedRPC(TRUE, 4);
  cb.cb_mc.QueueMessage(pAfter.get());
  cb.cb_mc.SendPacket();
  std::vector<CSentPacket> asp = cb.Sent();
  EXPECT_EQ(asp[0].slSize, 1000);  // the 983-byte message fills a fresh packet exactly
  Step(0.1f);
  cb.cb_mc.SendPacket();
  asp = cb.Sent();
  ASSERT_EQ(asp[0].abatches.size(), 1u);
  EXPECT_EQ(asp[0].abatches[0].slReliable, 1);  // the message behind it was not held back
}

// ---- hostile packets ----

TEST_F(ChannelTest, PacketWhoseAcknowledgementCountsExceedItIsDroppedWhole) {
  CChannelBench cb;
  CNMKeepAlive nmKeep;
  std::vector<UBYTE> aub = ChannelPacket({}, {}, BatchBytes(0, 0, {&nmKeep}));
  aub[4] = 200;  // 200 acknowledgements claimed in a packet of a few bytes
  cb.Feed(aub);
  const INDEX ctBreaches = corGetGuardBreachCount();
  cb.cb_mc.ReceivePackets();
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  EXPECT_EQ(cb.cb_mc.mc_rqReceived.Count(), 0);
  EXPECT_EQ(cb.cb_mc.mc_aackToSend.Count(), 0);
}

TEST_F(ChannelTest, FarSequenceJumpsAndDamagedBatchesAreDroppedUnacknowledged) {
  const struct {
    SLONG slGeneral, slReliable;
  } acase[] = {{0x7FFFFFFF, 0}, {1025, 0}, {5000, 0}, {-1, 0}, {-0x70000000, 0}, {0, 1025}, {0, -2}};
  CNMKeepAlive nmKeep;
  for (const auto& c : acase) {
    CChannelBench cb;
    auto pR = NumberedRPC(TRUE, 1);
    cb.Feed(ChannelPacket({}, {}, BatchBytes(c.slGeneral, c.slReliable, {pR.get()})));
    cb.cb_mc.ReceivePackets();
    EXPECT_EQ(cb.cb_mc.mc_aackToSend.Count(), 0) << c.slGeneral << " " << c.slReliable;
    EXPECT_EQ(cb.cb_mc.mc_rqReceived.Count(), 0) << c.slGeneral << " " << c.slReliable;
  }
  {
    // 1023 ahead of -1 is still taken, with its gap reported.
    CChannelBench cb;
    cb.Feed(ChannelPacket({}, {}, BatchBytes(1023, 0, {&nmKeep})));
    cb.cb_mc.ReceivePackets();
    EXPECT_EQ(cb.cb_mc.mc_aackToSend.Count(), 1024);
  }
  {
    CChannelBench cb;
    auto pR = NumberedRPC(TRUE, 1, 20);
    std::vector<UBYTE> aub = BatchBytes(0, 0, {pR.get()});
    aub.erase(aub.end() - 6, aub.end());  // cut inside the message
    cb.Feed(ChannelPacket({}, {}, aub));
    cb.cb_mc.ReceivePackets();
    EXPECT_EQ(cb.cb_mc.mc_aackToSend.Count(), 0);
    EXPECT_EQ(cb.cb_mc.mc_rqReceived.Count(), 0);
  }
}

// A peer's batches in order: even general numbers hold reliable call n (numbered by their
// reliable sequence), odd ones an unreliable call only and the next reliable number.
std::vector<UBYTE> PeerBatch(SLONG slGeneral) {
  if (slGeneral % 2 == 0) {
    auto pR = NumberedRPC(TRUE, slGeneral / 2);
    return BatchBytes(slGeneral, slGeneral / 2, {pR.get()});
  }
  auto pU = NumberedRPC(FALSE, 100000 + slGeneral);
  return BatchBytes(slGeneral, slGeneral / 2 + 1, {pU.get()});
}

// One step of the receiving role: read what arrived, take every message out; the reliable
// calls' numbers are appended.
void ReceiveStep(CChannelBench& cb, std::vector<SLONG>& aslReliable) {
  cb.cb_mc.ReceivePackets();
  while (CNetworkMessage* p = cb.cb_mc.GetNextMessage()) {
    if (p->IsReliable()) aslReliable.push_back(NumberOf(p));
    delete p;
  }
}

// A whole step of the receiving role: ReceiveStep, then 50 ms later the packet that carries the
// acknowledgements back.
void RoleStep(CChannelBench& cb, std::vector<SLONG>& aslReliable) {
  ReceiveStep(cb, aslReliable);
  timAdvanceTestUptime(Time::FromSecondsD(0.05));
  cb.cb_mc.SendPacket();
  cb.Sent();
}

// How many lines the console printed while fn ran.
template <class F>
INDEX PrintedLines(F fn) {
  conBeginCapture();
  fn();
  conFlushLogs();
  return conEndCapture().Count();
}

std::vector<SLONG> Numbers(SLONG slFirst, SLONG slEnd) {
  std::vector<SLONG> asl;
  for (SLONG sl = slFirst; sl < slEnd; sl++) asl.push_back(sl);
  return asl;
}

// A peer sending batch numbers far ahead, or packets too short for a header, fills the log with
// no more than a few reports a second; the next second has its own share.
TEST_F(ChannelTest, ReportsOfAPeersPacketsOutsideTheWindowAreLimitedToAFewPerSecond) {
  for (const bool bShort : {false, true}) {
    SCOPED_TRACE(bShort ? "too short" : "outside the window");
    CChannelBench cb;
    CNMKeepAlive nmKeep;
    auto FeedBad = [&](INDEX ct) {
      for (INDEX i = 0; i < ct; i++) {
        if (bShort) {
          cb.Feed(std::vector<UBYTE>{1, 2, 3});
        } else {
          cb.Feed(ChannelPacket({}, {}, BatchBytes(5000 + i, 0, {&nmKeep})));
        }
      }
    };
    // The channel's reports printed while it reads what was fed.
    auto Reports = [&] {
      conBeginCapture();
      cb.cb_mc.ReceivePackets();
      conFlushLogs();
      const CStringArray astr = conEndCapture();
      INDEX ct = 0;
      for (INDEX i = 0; i < astr.Count(); i++) {
        const std::string str = astr[i].c_str();
        ct += str.find("Dropped a network packet") != std::string::npos ||
              str.find("held back") != std::string::npos;
      }
      return ct;
    };
    FeedBad(200);
    // Five reports and the line that says the rest are held back.
    EXPECT_EQ(Reports(), CPeerReports::PR_PER_SECOND + 1);
    EXPECT_EQ(cb.cb_mc.mc_prReports.HeldBack(cb.cb_mc.mc_iConnection), 200 - CPeerReports::PR_PER_SECOND);
    Step(0.5f);
    FeedBad(10);
    EXPECT_EQ(Reports(), 0);
    Step(0.6f);
    FeedBad(3);
    EXPECT_EQ(Reports(), 3);
    // Nothing of it was taken; a good batch after them still is.
    EXPECT_EQ(cb.cb_mc.mc_rqReceived.Count(), 0);
    cb.Feed(ChannelPacket({}, {}, BatchBytes(0, 0, {&nmKeep})));
    cb.cb_mc.ReceivePackets();
    EXPECT_EQ(cb.cb_mc.mc_aackToSend.Count(), 1);
    // A new session on the channel starts with a whole share.
    cb.cb_mc.Initialize(cb.cb_mc.mc_iConnection);
    EXPECT_EQ(cb.cb_mc.mc_prReports.HeldBack(cb.cb_mc.mc_iConnection), 0);
  }
}

TEST_F(ChannelTest, APeerWithholdingOneBatchCannotMakeTheChannelHoldEveryLaterOne) {
  CChannelBench cb;
  std::vector<SLONG> aslReliable;
  std::vector<INDEX> actHeld;
  // Batch 0 (reliable call 0) never comes; 4,000 later batches do, 40 a step.
  const SLONG ctBatches = 4000;
  const INDEX ctLines = PrintedLines([&] {
    for (SLONG sl = 1; sl < ctBatches; sl++) {
      cb.Feed(ChannelPacket({}, {}, PeerBatch(sl)));
      if (sl % 40 == 0) {
        RoleStep(cb, aslReliable);
        actHeld.push_back(cb.cb_mc.mc_rqReceived.Count());
      }
    }
    ReceiveStep(cb, aslReliable);
    actHeld.push_back(cb.cb_mc.mc_rqReceived.Count());
  });
  EXPECT_TRUE(aslReliable.empty());  // all wait for call 0
  EXPECT_GT(ctLines, 0);             // batches beyond the window are reported
  EXPECT_LE(*std::max_element(actHeld.begin(), actHeld.end()), CMessageChannel::MC_MAX_HELD_BATCHES);
  EXPECT_LE(cb.cb_mc.mc_slLastReceivedGeneral, cb.cb_mc.mc_slLastConsumedGeneral + 1024);
  // The withheld batch comes at last: the calls held behind it are handed out in order, and
  // the peer's resends of the ones that were not taken complete the order, each call once.
  cb.Feed(ChannelPacket({}, {}, PeerBatch(0)));
  ReceiveStep(cb, aslReliable);
  ASSERT_FALSE(aslReliable.empty());
  const INDEX ctResendLines = PrintedLines([&] {
    for (SLONG sl = 0; sl < ctBatches; sl++) {
      if (sl % 2 == 0) cb.Feed(ChannelPacket({}, {}, PeerBatch(sl)));
      if (sl % 200 == 0) RoleStep(cb, aslReliable);
    }
    RoleStep(cb, aslReliable);
  });
  EXPECT_EQ(ctResendLines, 0);
  EXPECT_EQ(aslReliable, Numbers(0, ctBatches / 2));
  EXPECT_EQ(cb.cb_mc.mc_rqReceived.Count(), 0);
}

TEST_F(ChannelTest, OldBatchNumbersCannotFillTheReceivedBatchesEither) {
  CChannelBench cb;
  cb.cb_mc.mc_slLastDeliveredReliable = 9;
  cb.cb_mc.mc_slLastReceivedGeneral = 5000;
  cb.cb_mc.mc_slLastConsumedGeneral = 5000;
  // Reliable number 10 never comes; 5,000 batches under old general numbers claim number 11.
  std::vector<SLONG> aslReliable;
  for (SLONG sl = 0; sl < 5000; sl++) {
    auto pR = NumberedRPC(TRUE, 11);
    cb.Feed(ChannelPacket({}, {}, BatchBytes(sl, 11, {pR.get()})));
  }
  ReceiveStep(cb, aslReliable);
  ReceiveStep(cb, aslReliable);
  EXPECT_TRUE(aslReliable.empty());
  EXPECT_LE(cb.cb_mc.mc_rqReceived.Count(), CMessageChannel::MC_MAX_HELD_BATCHES);
}

TEST_F(ChannelTest, AFloodOfRepeatedBatchesCannotGrowTheAcknowledgementsWithoutLimit) {
  CChannelBench cb;
  CNMKeepAlive nmKeep;
  // Packets full of one small batch again and again: each copy would ask for an acknowledgement.
  std::vector<UBYTE> aubBatches;
  const std::vector<UBYTE> aubOne = BatchBytes(0, 0, {&nmKeep});
  while (aubBatches.size() + aubOne.size() <= 900) {
    aubBatches.insert(aubBatches.end(), aubOne.begin(), aubOne.end());
  }
  std::vector<SLONG> aslReliable;
  for (INDEX iStep = 0; iStep < 2; iStep++) {
    for (INDEX i = 0; i < 2000; i++) cb.Feed(ChannelPacket({}, {}, aubBatches));
    ReceiveStep(cb, aslReliable);
    EXPECT_LE(cb.cb_mc.mc_aackToSend.Count(), CMessageChannel::MC_MAX_PENDING_ACKNOWLEDGEMENTS);
    cb.cb_mc.SendPacket();
    cb.Sent();
  }
  // Once the flood stops, the backlog drains and the peer's next batches are taken and
  // acknowledged again.
  auto pR = NumberedRPC(TRUE, 0);
  std::vector<ULONG> aulAcked;
  auto AckedOne = [&] { return std::find(aulAcked.begin(), aulAcked.end(), 1u) != aulAcked.end(); };
  for (INDEX iStep = 0; iStep < 60 && !AckedOne(); iStep++) {
    // The peer sends batch 1 again until it is acknowledged.
    cb.Feed(ChannelPacket({}, {}, BatchBytes(1, 0, {pR.get()})));
    ReceiveStep(cb, aslReliable);
    timAdvanceTestUptime(Time::FromSecondsD(0.05));
    cb.cb_mc.SendPacket();
    for (const CSentPacket& sp : cb.Sent())
      aulAcked.insert(aulAcked.end(), sp.aulAcks.begin(), sp.aulAcks.end());
  }
  EXPECT_TRUE(AckedOne());
  EXPECT_EQ(aslReliable, std::vector<SLONG>{0});
}

TEST_F(ChannelTest, BatchesReorderedAndRepeatedWithinTheWindowAreAllDeliveredInOrder) {
  CChannelBench cb;
  std::mt19937 rng(50);
  std::vector<SLONG> aslReliable;
  const SLONG ctBatches = 3000;
  // Each step brings the next 60 batches shuffled, some of them twice, and a tenth of them one
  // step late.
  std::vector<SLONG> aslLate;
  for (SLONG slFirst = 0; slFirst < ctBatches; slFirst += 60) {
    std::vector<SLONG> asl = aslLate;
    aslLate.clear();
    for (SLONG sl = slFirst; sl < slFirst + 60; sl++) {
      if (rng() % 10 == 0) {
        aslLate.push_back(sl);
      } else {
        asl.push_back(sl);
        if (rng() % 8 == 0) asl.push_back(sl);
      }
    }
    std::shuffle(asl.begin(), asl.end(), rng);
    for (SLONG sl : asl) cb.Feed(ChannelPacket({}, {}, PeerBatch(sl)));
    RoleStep(cb, aslReliable);
  }
  for (SLONG sl : aslLate) cb.Feed(ChannelPacket({}, {}, PeerBatch(sl)));
  RoleStep(cb, aslReliable);
  EXPECT_EQ(aslReliable, Numbers(0, ctBatches / 2));
  EXPECT_EQ(cb.cb_mc.mc_rqReceived.Count(), 0);
}

TEST_F(ChannelTest, UnknownMessageTypeEndsItsBatchAndThePacket) {
  CChannelBench cb;
  auto pU = NumberedRPC(FALSE, 5);
  CNMKeepAlive nmKeep;
  std::vector<UBYTE> aub = BatchBytes(0, 0, {pU.get()});
  aub.back() = 200;  // an unknown type where the end byte was
  aub.push_back(255);
  std::vector<UBYTE> aubSecond = BatchBytes(1, 0, {&nmKeep});
  aub.insert(aub.end(), aubSecond.begin(), aubSecond.end());
  conBeginCapture();
  cb.Feed(ChannelPacket({}, {}, aub));
  cb.cb_mc.ReceivePackets();
  CStringArray astr = conEndCapture();
  // Without a current role the time stamp the batch carries is a guard breach of its own.
  INDEX ctUnknown = 0;
  for (INDEX i = 0; i < astr.Count(); i++) {
    if (std::string(astr[i].c_str()) == "Received a network message of an unknown type.") ctUnknown++;
  }
  EXPECT_EQ(ctUnknown, 1);
  EXPECT_EQ(cb.cb_mc.mc_rqReceived.Count(), 1);
  std::unique_ptr<CNetworkMessage> pnm(cb.cb_mc.GetNextMessage());
  ASSERT_NE(pnm, nullptr);
  EXPECT_EQ(NumberOf(pnm.get()), 5);
}

TEST_F(ChannelTest, DropWorldMessagesKeepsSessionMessagesAndAReliableNumber) {
  CChannelBench cb;
  auto pR = NumberedRPC(TRUE, 1);
  CNMDeleteEntity nmDelete;
  nmDelete.de_hEntity = Handle<CEntity>(HANDLE(0x07000001));
  CNMDisconnect nmDisconnect;
  nmDisconnect.SetData(CString("bye"));
  cb.cb_mc.QueueMessage(&nmDelete);
  cb.cb_mc.SendPacket();  // batch 0 holds a reliable delete
  cb.cb_mc.QueueMessage(pR.get());
  cb.cb_mc.QueueMessage(&nmDelete);
  cb.cb_mc.QueueMessage(&nmDisconnect);
  cb.cb_mc.DropWorldMessages();
  ASSERT_EQ(cb.cb_mc.mc_rqOutgoing.Count(), 2);  // the remote call (14) and the disconnect (5)
  ASSERT_EQ(cb.cb_mc.mc_rqSent.Count(), 1);
  ASSERT_EQ(cb.cb_mc.mc_rqSent[0]->mb_apnmMessages.Count(), 1);
  EXPECT_EQ(cb.cb_mc.mc_rqSent[0]->mb_apnmMessages[0]->nm_eType, NMT_RELIABLE_KEEPALIVE);
}

}  // namespace
}  // namespace nettest
