// Tests of the socket, the ring queue, packets and packet queues on 127.0.0.1.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "Core/Math.h"
#include "TransportTestSupport.h"

namespace nettest {
namespace {

// Exercises the transport layer from the bottom up: binding, receiving and bandwidth of sockets,
// then the ring queue, single packets, packet buffers and error reports. Sockets bind to the
// loopback address, and a raw socket plays the sender where exact datagrams are needed. Tests that
// depend on time move a test clock instead of waiting. Many settings used here are process
// globals, so several tests put them back before they end.
class SocketTest : public CTransportFixture {};
class PacketBufferTest : public CTransportFixture {};

TEST_F(SocketTest, BindsTheNextFreePortWhenThePortIsTaken) {
  CSocket soFirst, soSecond;
  soFirst.OpenSocket_t();
  UWORD uwPort = UWORD(net_iPort);
  soFirst.Bind_t(LOOPBACK, uwPort);
  // Bind_t takes the port by reference and stores the one it really bound. The first socket may
  // itself have moved on from net_iPort, so the comparison uses this value.
  const UWORD uwTaken = uwPort;
  soSecond.OpenSocket_t();
  UWORD uwAsked = uwTaken;
  soSecond.Bind_t(LOOPBACK, uwAsked);
  EXPECT_GT(uwAsked, uwTaken);
  EXPECT_LE(uwAsked, uwTaken + 100);
  EXPECT_EQ(soSecond.so_uwPort, uwAsked);
  EXPECT_TRUE(soSecond.IsBound());
}

TEST_F(SocketTest, BindRetryStopsAtTheLastPortInsteadOfWrappingToPortZero) {
  CSocket soTaken, so;
  soTaken.OpenSocket_t();
  // Port numbers have 16 bits, so one past 65535 is 0. Binding port 0 asks the system for any free
  // port, and a wrapped search would seem to succeed on an arbitrary one.
  UWORD uwPort = 65535;
  try {
    soTaken.Bind_t(LOOPBACK, uwPort);
  } catch (const CException&) {
    GTEST_SKIP() << "port 65535 is in use on this machine";
  }
  so.OpenSocket_t();
  UWORD uwAsked = 65535;
  EXPECT_THROW(so.Bind_t(LOOPBACK, uwAsked), CException);
  EXPECT_FALSE(so.IsBound());
}

TEST_F(SocketTest, BindRetryGivesUpAfterAHundredTakenPorts) {
  // Take 100 consecutive ports; the search from the first of them must fail, not go on. The run
  // lies below the kernel's ephemeral ports (other tests' client sockets), and where another
  // test holds one of its ports the next run is tried.
  std::vector<std::unique_ptr<CSocket>> aso;
  UWORD uwFirst = 0;
  bool bTaken = false;
  for (INDEX iTry = 0; iTry < 150 && !bTaken; iTry++) {
    aso.clear();
    // The process id picks one of 150 runs between 10000 and 24999, so parallel processes tend to
    // start apart. Process 4321 starts with 4321 % 150 = 121, which is ports 22100 to 22199.
    uwFirst = UWORD(10000 + ((getpid() + iTry) % 150) * 100);
    bTaken = true;
    for (UWORD uw = uwFirst; uw < uwFirst + 100 && bTaken; uw++) {
      aso.push_back(std::make_unique<CSocket>());
      aso.back()->OpenSocket_t();
      UWORD uwPort = uw;
      aso.back()->Bind_t(LOOPBACK, uwPort);
      // A taken port does not make Bind_t fail, it moves on to a later one. A changed port is thus
      // the sign that this run has a gap and the next must be tried.
      bTaken = uwPort == uw;
    }
  }
  if (!bTaken) GTEST_SKIP() << "no run of 100 free ports on this machine";
  CSocket so;
  so.OpenSocket_t();
  UWORD uwPort = uwFirst;
  EXPECT_THROW(so.Bind_t(LOOPBACK, uwPort), CException);
  EXPECT_FALSE(so.IsBound());
}

TEST_F(SocketTest, SocketCallsOnAClosedSocketReportAndThrow) {
  CSocket so;
  EXPECT_THROW(so.CloseSocket_t(), CException);
  EXPECT_THROW(so.SetOptions_t(), CException);
  // Bind_t needs a variable it can write the port to, even when it throws.
  UWORD uw = 0;
  EXPECT_THROW(so.Bind_t(LOOPBACK, uw), CException);
  so.OpenSocket_t();
  EXPECT_THROW(so.OpenSocket_t(), CException);
  so.CloseSocket_t();
  EXPECT_FALSE(so.IsCreated());
}

TEST_F(SocketTest, ErrorTextNamesTheWinsockCode) {
  CSocket so;
  const struct {
    SLONG slCode;
    const char* strName;
  } acase[] = {{10035, "WSAEWOULDBLOCK"},
               {10048, "WSAEADDRINUSE"},
               {10054, "WSAECONNRESET"},
               {11004, "WSANO_DATA"},
               {10004, "WSAEINTR"}};
  for (const auto& c : acase) {
    // The socket was never opened, so its number prints as -1. The first case reads "Socket -1,
    // Error 10035 (WSAEWOULDBLOCK)".
    EXPECT_EQ(std::string(so.GetSocketError(c.slCode).c_str()),
              std::string("Socket -1, Error ") + std::to_string(c.slCode) + " (" + c.strName + ")");
  }
  EXPECT_EQ(com_etWinsockErrors.et_ctEntries, 45);
  EXPECT_TRUE(CSocket::WouldBlock(10035));
}

TEST_F(SocketTest, ReceiveHonoursTheCallersSizeAndDropsOversizeDatagrams) {
  CSocket so;
  so.OpenSocket_t();
  // Port 0 lets the system choose a free port. Bind_t stores the choice here, and the sender needs
  // it as its destination.
  UWORD uwPort = 0;
  so.Bind_t(LOOPBACK, uwPort);
  CRawSocket rs;
  rs.SendTo(uwPort, std::vector<UBYTE>(1004, 7));  // over the datagram bound
  rs.SendTo(uwPort, std::vector<UBYTE>(50, 8));    // over the caller's buffer of 20
  rs.SendTo(uwPort, std::vector<UBYTE>(10, 9));
  // ReceiveFrom does not wait for data, so the datagrams get a moment to arrive first.
  usleep(2000);
  // The 8 bytes past the size given to ReceiveFrom keep their 0xEE pattern unless a receive writes
  // beyond its limit.
  UBYTE aub[20 + 8];
  memset(aub, 0xEE, sizeof(aub));
  CIPAddress adr;
  // The result 0 means that a datagram was consumed without being delivered, so a caller's loop
  // should go on. Only -1 means that nothing is waiting.
  EXPECT_EQ(so.ReceiveFrom(aub, 20, adr), 0);  // dropped, more may wait
  EXPECT_EQ(so.ReceiveFrom(aub, 20, adr), 0);
  EXPECT_EQ(aub[0], 0xEE);  // nothing was written for the dropped ones
  EXPECT_EQ(so.ReceiveFrom(aub, 20, adr), 10);
  EXPECT_EQ(aub[9], 9);
  EXPECT_EQ(aub[10], 0xEE);
  EXPECT_EQ(adr.adr_ulAddress, LOOPBACK);
  EXPECT_EQ(adr.adr_uwPort, rs.rs_uwPort);
  EXPECT_EQ(so.ReceiveFrom(aub, 20, adr), -1);  // nothing more
}

TEST_F(SocketTest, BandwidthCountsHeadersAndAZeroIntervalBecomesOneSecond) {
  timSetTestClocks(TRUE);
  timSetTestUptime(Time::FromSeconds(100.0f));
  CSocket so;
  so.OpenSocket_t();
  UWORD uwPort = 0;
  so.Bind_t(LOOPBACK, uwPort);
  CIPAddress adr{LOOPBACK, uwPort, 0};
  UBYTE aub[72] = {};
  EXPECT_EQ(so.SendTo(aub, 72, adr), 72);
  EXPECT_EQ(so.SendTo(aub, 72, adr), 72);
  net_fBandwidthInterval = 0.0f;
  // Each datagram counts 28 bytes of IP and UDP headers beside its 72 of data. The interval is a
  // divisor, so 0 is replaced by one second, also in the global setting.
  EXPECT_EQ(so.GetOutgoingBandwidthUsage(), 200u);  // 2 × (72 + 28)
  EXPECT_EQ(net_fBandwidthInterval, 1.0f);
  // Both entries are now older than the interval of one second, so pruning removes them.
  timAdvanceTestUptime(Time::FromSeconds(1.5f));
  so.PruneBandwidthEntries();
  EXPECT_EQ(so.GetOutgoingBandwidthUsage(), 0u);
  net_fBandwidthInterval = 1.0f;
}

// A callback that takes datagrams starting with 0xAB.
BOOL TakeAB(const UBYTE* pub, SLONG sl, const sockaddr*) { return sl > 0 && pub[0] == 0xAB; }

TEST_F(SocketTest, TrafficCallbackTakesItsDatagramsFirst) {
  netRegisterTrafficCallback(&TakeAB);
  netRegisterTrafficCallback(&TakeAB);  // a duplicate is ignored
  CSocket so;
  so.OpenSocket_t();
  UWORD uwPort = 0;
  so.Bind_t(LOOPBACK, uwPort);
  CRawSocket rs;
  rs.SendTo(uwPort, {0xAB, 1, 2, 3});
  rs.SendTo(uwPort, {0xAC, 1, 2, 3});
  usleep(2000);
  UBYTE aub[1003];
  CIPAddress adr;
  // A datagram taken by the callback gives 0, like a dropped one, and the next call delivers the
  // other.
  EXPECT_EQ(so.ReceiveFrom(aub, sizeof(aub), adr), 0);
  EXPECT_EQ(so.ReceiveFrom(aub, sizeof(aub), adr), 4);
  EXPECT_EQ(aub[0], 0xAC);
  // The callback list is global, so a callback left in it would swallow datagrams of later tests.
  netUnregisterTrafficCallback(&TakeAB);
}

// Random operations run on the queue and on a std::deque, and the two must agree after each one.
// The fixed seed makes the sequence repeatable. Six draws in ten add and four remove, so the queue
// keeps growing while its front moves on, which brings about both wrapping and growth.
TEST_F(SocketTest, RingQueueKeepsOrderAcrossWrapGrowthInsertAndRemove) {
  CRingQueue<INDEX> rq;
  std::deque<INDEX> ref;
  mth_ulRandom1 = 7;
  for (INDEX i = 0; i < 3000; i++) {
    const ULONG ul = mthRndL() % 10;
    if (ul < 4) {
      rq.Append(i), ref.push_back(i);
    } else if (ul < 6 && !ref.empty()) {
      EXPECT_EQ(rq.RemoveFront(), ref.front());
      ref.pop_front();
    } else if (ul < 8) {
      // Draws of 4 and 5 also come here when the queue is empty. The position may equal the count,
      // which inserts at the end; removal below stays under it.
      const INDEX iAt = ref.empty() ? 0 : INDEX(mthRndL() % (ref.size() + 1));
      rq.InsertAt(iAt, i);
      ref.insert(ref.begin() + iAt, i);
    } else if (!ref.empty()) {
      const INDEX iAt = INDEX(mthRndL() % ref.size());
      EXPECT_EQ(rq.RemoveAt(iAt), ref[iAt]);
      ref.erase(ref.begin() + iAt);
    }
    ASSERT_EQ(rq.Count(), INDEX(ref.size()));
    ASSERT_LT(rq.Count(), rq.rq_ctCapacity);  // one slot stays free
  }
  for (INDEX i = 0; i < rq.Count(); i++) EXPECT_EQ(rq[i], ref[i]);
}

TEST_F(SocketTest, PacketRefusesLengthsOutsideTheBlockSizeEvenWhenTheSettingIsTooLarge) {
  CPacket pa;
  std::vector<UBYTE> aub(1200, 1);
  // The setting is held within limits before use: 5000 acts as 1000, so 1001 bytes are refused,
  // and -3 still lets a single byte through.
  const struct {
    SLONG slBlock, slSize;
    BOOL bOk;
  } acase[] = {{1000, 1000, TRUE}, {1000, 1001, FALSE}, {1000, 0, FALSE}, {5000, 1001, FALSE},
               {5000, 1000, TRUE}, {10, 11, FALSE},     {-3, 1, TRUE}};
  const SLONG slOld = net_slUDPBlockSize;
  for (const auto& c : acase) {
    net_slUDPBlockSize = c.slBlock;
    EXPECT_EQ(pa.WriteToPacket(5, 0x1234, aub.data(), c.slSize, nullptr, 0), c.bOk)
        << c.slBlock << " " << c.slSize;
    if (c.bOk) {
      // Three header bytes precede the data, so 1000 bytes of data make a packet of 1003, the
      // longest that ReadFromPacket accepts below.
      EXPECT_EQ(pa.pa_swLength, c.slSize + 3);
    }
  }
  net_slUDPBlockSize = slOld;
  EXPECT_FALSE(pa.WriteToPacket(5, 1, nullptr, 4, nullptr, 0));
  EXPECT_FALSE(pa.ReadFromPacket(aub.data(), 1004));
  EXPECT_TRUE(pa.ReadFromPacket(aub.data(), 1003));
}

TEST_F(PacketBufferTest, ZeroEmulationRecordMakesEveryPacketDueAtOnce) {
  timSetTestClocks(TRUE);
  timSetTestUptime(Time::FromSeconds(5.0f));
  CPacketBuffer pb;
  const UBYTE aub[100] = {};
  for (INDEX i = 0; i < 3; i++) {
    CPacket* ppa = GetPacket();
    ppa->WriteToPacket(5, 1, aub, 100, nullptr, 0);
    pb.AppendPacket(ppa, TRUE);
  }
  EXPECT_EQ(pb.pb_ctPackets, 3);
  // Each packet counts with its header: 3 × (100 + 3) = 309.
  EXPECT_EQ(pb.GetTotalDataSize(), 309u);
  for (INDEX i = 0; i < 3; i++) {
    CPacket* ppa = pb.GetFirstPacket();
    EXPECT_LE(ppa->pa_tmSend, timUptimeNow());
    // A packet taken from the buffer belongs to the caller, who has to release it.
    ReleasePacket(ppa);
  }
  EXPECT_TRUE(pb.IsEmpty());
}

TEST_F(PacketBufferTest, EmulatedBandwidthSpacesSendTimesAndLatencyAddsDelay) {
  timSetTestClocks(TRUE);
  timSetTestUptime(Time::FromSeconds(10.0f));
  net_bUseLatencyEmulation = TRUE;
  net_pbsLatencyEmulation.Clear();
  // The limit is in bits per second. At 1000 bytes per second a packet of 100 bytes occupies the
  // link for 0.1 s, so each later packet is due that much after the one before.
  net_pbsLatencyEmulation.pbs_slBandwidthLimit = 8000;  // 1000 bytes per second
  CPacketBuffer pb;
  // The first packet meets a fresh link (next-free 0), the next ones wait 0.1 s each.
  EXPECT_EQ(pb.GetPacketSendTime(100), Time{0});
  EXPECT_NEAR((pb.GetPacketSendTime(100) - timUptimeNow()).GetSecondsD(), 0.1, 1e-6);
  EXPECT_NEAR((pb.GetPacketSendTime(100) - timUptimeNow()).GetSecondsD(), 0.2, 1e-6);
  net_pbsLatencyEmulation.Clear();
  net_pbsLatencyEmulation.pbs_fLatencyLimit = 0.25f;
  // This result is ignored because the buffer still carries send state from the bandwidth cases
  // above.
  pb.GetPacketSendTime(10);
  EXPECT_NEAR((pb.GetPacketSendTime(10) - timUptimeNow()).GetSecondsD(), 0.25, 1e-6);
  // Left on, the emulation would delay the packets of later tests in this process.
  net_bUseLatencyEmulation = FALSE;
  net_pbsLatencyEmulation.Clear();
}

TEST_F(PacketBufferTest, TypedTakesAndConnectResponseRemoval) {
  CPacketBuffer pb;
  const UBYTE ub = 0x41;
  for (UBYTE ubType : {5, 1, 2, 6, 7, 2, 5}) {
    CPacket* ppa = GetPacket();
    ppa->WriteToPacket(ubType, 0x2F2F, &ub, 1, nullptr, 0);
    pb.AppendPacket(ppa, FALSE);
  }
  // The typed takes search the whole buffer, not just its front: the type 1 packet is second in
  // line, behind a 5, and the rest keep their order.
  CPacket* ppa = pb.GetConnectRequestPacket();
  ASSERT_NE(ppa, nullptr);
  EXPECT_EQ(ppa->pa_ubType, 1);
  ReleasePacket(ppa);
  ppa = pb.GetEnumerationResponsePacket();
  ASSERT_NE(ppa, nullptr);
  EXPECT_EQ(ppa->pa_ubType, 7);
  ReleasePacket(ppa);
  pb.RemoveConnectResponsePackets();  // types 2, 2 and 6
  EXPECT_EQ(pb.pb_ctPackets, 2);
  // The two packets of type 5 remain, each with 1 byte of data and 3 of header.
  EXPECT_EQ(pb.GetTotalDataSize(), 8u);
  EXPECT_EQ(pb.PeekFirstPacket()->pa_ubType, 5);
  EXPECT_TRUE(pb.RemoveFirstPacket(TRUE));
  EXPECT_TRUE(pb.RemoveFirstPacket(TRUE));
  const INDEX ctBreaches = corGetGuardBreachCount();
  EXPECT_FALSE(pb.RemoveFirstPacket(TRUE));
  // Removing from an empty buffer returns false and also counts one guard breach. The counter runs
  // on through the process, so it is compared with its value from just before.
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
}

TEST_F(SocketTest, ReportsFollowTheirKindsSwitches) {
  const struct {
    INDEX iKind;
    BOOL* pbSwitch;
    const char* strPrefix;
  } acase[] = {{0, &net_bReportMiscErrors, ""},
               {1, &net_bReportSocketErrors, ""},
               {2, &net_bReportCommErrors, ""},
               {7, &net_bReportUnknownErrors, "UNKNOWN ERROR TYPE: "}};
  for (const auto& c : acase) {
    const BOOL bOld = *c.pbSwitch;
    *c.pbSwitch = TRUE;
    conBeginCapture();
    netReportError(c.iKind, "text\n", FALSE);
    *c.pbSwitch = FALSE;
    // Both reports fall into the same capture, so a single captured line proves that this one was
    // suppressed.
    netReportError(c.iKind, "hidden\n", FALSE);
    CStringArray astr = conEndCapture();
    *c.pbSwitch = bOld;
    ASSERT_EQ(astr.Count(), 1) << c.iKind;
    EXPECT_EQ(std::string(astr[0].c_str()), std::string(c.strPrefix) + "text") << c.iKind;
  }
}

}  // namespace
}  // namespace nettest
