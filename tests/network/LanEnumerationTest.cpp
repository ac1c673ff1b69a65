// Tests of LAN enumeration: the session record's reply form, servers on loopback listed by an
// enumerator with their names and pings and aged out, and hostile requests and replies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TransportTestSupport.h"
#include "network/Enumeration.h"
#include "tests/support/QuietProjectInstance.h"
#include "world/simulation/Project.h"

namespace nettest {
namespace {

// A host that answers with the session it is given.
class CSessionProjectInstance : public CQuietProjectInstance {
 public:
  CEnumeratedSession sp_es;
  CEnumeratedSession* GetEnumeratedSession() override { return &sp_es; }
};

std::vector<UBYTE> Request(Time tm, const UBYTE* pubNonce) {
  std::vector<UBYTE> aub(16);
  for (INDEX i = 0; i < 8; i++) aub[i] = UBYTE(UQUAD(tm.value) >> (8 * i));
  memcpy(aub.data() + 8, pubNonce, 8);
  return aub;
}
std::vector<UBYTE> Reply(Time tm, const UBYTE* pubNonce, const std::string& strName, SLONG slClaimed = -1) {
  CEnumeratedSession es;
  es.SetTimestamp(tm);
  es.SetNonce(pubNonce);
  es.es_strName = strName.c_str();
  std::vector<UBYTE> aub(18 + strName.size());
  long sl = long(aub.size());
  es.Pack(aub.data(), sl);
  aub.resize(size_t(sl));
  if (slClaimed >= 0) {
    aub[16] = UBYTE(slClaimed);
    aub[17] = UBYTE(slClaimed >> 8);
  }
  return aub;
}

TEST(LanEnumerationRecordTest, ThePackedReplyCutsLongNamesAndRefusesWhatDoesNotFit) {
  const UBYTE aubNonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CEnumeratedSession es;
  es.SetTimestamp(Time{0x1122334455667788LL});
  es.SetNonce(aubNonce);
  es.es_strName = std::string(600, 'n').c_str();
  UBYTE aub[1003];
  long sl = sizeof(aub);
  es.Pack(aub, sl);
  ASSERT_EQ(sl, 18 + 512);
  const UBYTE aubHead[18] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 1,
                             2,    3,    4,    5,    6,    7,    8,    0x00, 0x02};
  EXPECT_EQ(memcmp(aub, aubHead, 18), 0);
  CEnumeratedSession esRead;
  ASSERT_TRUE(esRead.Unpack(aub, sl));
  EXPECT_EQ(esRead.es_strName.Length(), 512);
  EXPECT_EQ(esRead.es_tmStamp.value, es.es_tmStamp.value);
  EXPECT_EQ(memcmp(esRead.es_aubNonce, aubNonce, 8), 0);
  EXPECT_EQ(esRead.es_iPing, 999);
  // A 20-byte buffer cannot take a 5-byte name: 18 zero bytes.
  es.es_strName = "Alpha";
  UBYTE aubSmall[20];
  memset(aubSmall, 0xAA, sizeof(aubSmall));
  long slSmall = sizeof(aubSmall);
  es.Pack(aubSmall, slSmall);
  EXPECT_EQ(slSmall, 18);
  for (INDEX i = 0; i < 18; i++) EXPECT_EQ(aubSmall[i], 0) << i;
  // Replies with lying lengths are unusable.
  const struct {
    const char* strCase;
    std::vector<UBYTE> aub;
  } acase[] = {
      {"shorter than the header", std::vector<UBYTE>(17, 0)},
      {"a name longer than the reply", Reply(Time{1}, aubNonce, "Alpha", 6)},
      {"a name of 513 bytes", Reply(Time{1}, aubNonce, std::string(513, 'x'), 513)},
      {"a name claiming 65535 bytes", Reply(Time{1}, aubNonce, "Alpha", 65535)},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    CEnumeratedSession esBad;
    EXPECT_FALSE(esBad.Unpack(c.aub.data(), long(c.aub.size())));
  }
}

class LanEnumerationTest : public CTransportFixture {
 protected:
  CSessionProjectInstance m_pri;
  void SetUp() override {
    CTransportFixture::SetUp();
    timSetTestClocks(TRUE);
    timAdvanceTestUptime(Time::FromSeconds(100.0f));
    priSetCurrent(&m_pri);
    m_pri.sp_es.es_strName = "Alpha";
  }
  void TearDown() override {
    priSetCurrent(nullptr);
    timSetTestClocks(FALSE);
    CTransportFixture::TearDown();
  }
  std::unique_ptr<CCommunicationInterface> Server() {
    auto pci = std::make_unique<CCommunicationInterface>();
    wldCaptureQuietly([&] { pci->InitializeNetworkInteface(CIT_SERVER); });
    return pci;
  }
  template <class F>
  static void wldCaptureQuietly(F fn) {
    conBeginCapture();
    fn();
    conEndCapture();
  }
  // Rounds of the servers answering and the enumerator reading, with a little real time for
  // the loopback datagrams.
  static void Rounds(CEnumerationInterface& ei, const std::vector<CCommunicationInterface*>& apci,
                     INDEX ct = 5) {
    for (INDEX i = 0; i < ct; i++) {
      ei.Step();
      usleep(300);
      for (CCommunicationInterface* pci : apci) pci->PumpConnections();
      usleep(300);
    }
  }
  // Rounds until the answers sent have been read: loopback datagrams can lag on a busy machine.
  template <class Pred>
  static void RoundsUntil(CEnumerationInterface& ei, Pred pred) {
    for (INDEX i = 0; i < 2000 && !pred(); i++) Rounds(ei, {}, 1);
  }
  static const CEnumeratedSession* Find(CEnumerationInterface& ei, const char* strName) {
    for (const CEnumeratedSession& es : ei.ei_aesSessions) {
      if (es.es_strName == strName) return &es;
    }
    return nullptr;
  }
};

TEST_F(LanEnumerationTest, TwoServersAreListedWithNamesAndPingsAndAStoppedOneLeaves) {
  const INDEX iPortA = net_iPort;
  auto pciA = Server();
  net_iPort = iPortA + 1;
  auto pciB = Server();
  ASSERT_EQ(ServerPort(*pciA), iPortA);
  ASSERT_EQ(ServerPort(*pciB), iPortA + 1);
  net_iEnumerationSpread = 0;
  CEnumerationInterface ei;
  net_iPort = iPortA;
  wldCaptureQuietly([&] { ei.Initialize(); });
  EXPECT_TRUE(ei.IsEnumerator());
  EXPECT_EQ(ei.ni_iState, -1);  // netStep leaves it to its owner
  // The first request leaves with the enumerator's first pump; A answers it as "Alpha", read
  // 0.25 s after the request.
  ei.ni_ciComm.PumpConnections();
  for (INDEX i = 0; i < 5; i++) {
    usleep(300);
    pciA->PumpConnections();
  }
  timAdvanceTestUptime(Time::FromSeconds(0.25f));
  Rounds(ei, {});
  m_pri.sp_es.es_strName = "Beta";
  net_iPort = iPortA + 1;  // the next request reaches B (the spread is checked by its ports)
  timAdvanceTestUptime(Time::FromSeconds(net_fEnumerationInterval + 0.1f));
  Rounds(ei, {pciB.get()});
  ASSERT_EQ(ei.ei_aesSessions.size(), 2u);
  const CEnumeratedSession* pesA = Find(ei, "Alpha");
  const CEnumeratedSession* pesB = Find(ei, "Beta");
  ASSERT_NE(pesA, nullptr);
  ASSERT_NE(pesB, nullptr);
  EXPECT_EQ(&ei.ei_aesSessions[0], pesA);  // first answer first
  EXPECT_EQ(pesA->ns_adrAddress.adr_ulAddress, LOOPBACK);
  EXPECT_EQ(pesA->ns_adrAddress.adr_uwPort, iPortA);
  EXPECT_EQ(pesB->ns_adrAddress.adr_uwPort, iPortA + 1);
  EXPECT_EQ(pesA->es_iPing, 250);  // test uptime: 0.25 s between the request and its reading
  EXPECT_EQ(pesB->es_iPing, 0);
  // B stops; A goes on answering and stays, B leaves once its answer is older than 3 s.
  pciB->CloseNetworkInterface();
  net_iPort = iPortA;
  m_pri.sp_es.es_strName = "Alpha";
  for (INDEX i = 0; i < 4; i++) {
    timAdvanceTestUptime(Time::FromSeconds(net_fEnumerationInterval + 0.05f));
    Rounds(ei, {pciA.get()});
  }
  ASSERT_EQ(ei.ei_aesSessions.size(), 1u);
  EXPECT_STREQ(ei.ei_aesSessions[0].es_strName.c_str(), "Alpha");
  net_iEnumerationSpread = 5;
}

TEST_F(LanEnumerationTest, RepliesAreFilteredByNonceKeptByStampAndBounded) {
  // The enumerator's requests go to a socket of this test, where no server of another test
  // process can answer them.
  CRawSocket rsRequests;
  net_iPort = rsRequests.rs_uwPort;
  net_iEnumerationSpread = 0;
  CEnumerationInterface ei;
  wldCaptureQuietly([&] { ei.Initialize(); });
  const UWORD uwEnumerator = ServerPort(ei.ni_ciComm);
  ASSERT_NE(uwEnumerator, 0);
  const Time tmNow = timUptimeNow();
  const UBYTE aubForeign[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  CRawSocket rsServer;
  rsServer.SendTo(uwEnumerator, Datagram(7, NET_CONNECTIONLESS_ID, Reply(tmNow, aubForeign, "Foreign")));
  rsServer.SendTo(uwEnumerator, Datagram(7, NET_CONNECTIONLESS_ID, Reply(tmNow, ei.ei_aubNonce, "First")));
  rsServer.SendTo(uwEnumerator,
                  Datagram(7, NET_CONNECTIONLESS_ID, Reply(tmNow, ei.ei_aubNonce, "Lying", 400)));
  RoundsUntil(ei, [&] { return !ei.ei_aesSessions.empty(); });
  Rounds(ei, {}, 2);
  ASSERT_EQ(ei.ei_aesSessions.size(), 1u);
  EXPECT_STREQ(ei.ei_aesSessions[0].es_strName.c_str(), "First");
  // The same stamp again does not replace the record; a later one does.
  rsServer.SendTo(uwEnumerator, Datagram(7, NET_CONNECTIONLESS_ID, Reply(tmNow, ei.ei_aubNonce, "Again")));
  usleep(2000);
  Rounds(ei, {}, 2);
  EXPECT_STREQ(ei.ei_aesSessions[0].es_strName.c_str(), "First");
  rsServer.SendTo(uwEnumerator,
                  Datagram(7, NET_CONNECTIONLESS_ID, Reply(tmNow + Time{1}, ei.ei_aubNonce, "Later")));
  RoundsUntil(ei, [&] { return Find(ei, "Later") != nullptr; });
  ASSERT_EQ(ei.ei_aesSessions.size(), 1u);
  EXPECT_STREQ(ei.ei_aesSessions[0].es_strName.c_str(), "Later");
  // Answers from 300 ports: the list keeps 256 sessions.
  std::vector<std::unique_ptr<CRawSocket>> ars;
  for (INDEX i = 0; i < 300; i++) {
    ars.push_back(std::make_unique<CRawSocket>());
    ars.back()->SendTo(uwEnumerator,
                       Datagram(7, NET_CONNECTIONLESS_ID, Reply(tmNow, ei.ei_aubNonce, "Many")));
    if (i % 50 == 49) {
      usleep(2000);
      Rounds(ei, {}, 1);
    }
  }
  RoundsUntil(ei, [&] { return INDEX(ei.ei_aesSessions.size()) >= ENUM_MAX_SESSIONS; });
  Rounds(ei, {}, 3);
  EXPECT_EQ(INDEX(ei.ei_aesSessions.size()), ENUM_MAX_SESSIONS);
  net_iEnumerationSpread = 5;
}

TEST_F(LanEnumerationTest, OnlyWholeRequestsAreAnsweredToTheRequesterWithinTheBounds) {
  auto pci = Server();
  const UWORD uwServer = ServerPort(*pci);
  const UBYTE aubNonce[8] = {7, 6, 5, 4, 3, 2, 1, 0};
  CRawSocket rs;
  // Every size but 16, up to the largest datagram: nothing comes back.
  for (SLONG sl = 0; sl <= 1000; sl++) {
    if (sl == 16) continue;
    std::vector<UBYTE> aub(size_t(sl), 0x55);
    rs.SendTo(uwServer, Datagram(6, NET_CONNECTIONLESS_ID, aub));
    if (sl % 100 == 0) {
      usleep(1000);
      pci->PumpConnections();
    }
  }
  usleep(2000);
  pci->PumpConnections();
  pci->PumpConnections();
  usleep(2000);
  EXPECT_TRUE(rs.ReceiveAll().empty());
  // A whole request: one answer, to the requester's own port, carrying its stamp and nonce.
  rs.SendTo(uwServer, Datagram(6, NET_CONNECTIONLESS_ID, Request(Time{0x0102030405060708LL}, aubNonce)));
  usleep(2000);
  pci->PumpConnections();
  pci->PumpConnections();
  usleep(2000);
  std::vector<std::vector<UBYTE>> aaub = rs.ReceiveAll();
  ASSERT_EQ(aaub.size(), 1u);
  ASSERT_EQ(aaub[0][0], 7);
  CEnumeratedSession es;
  ASSERT_TRUE(es.Unpack(aaub[0].data() + 3, long(aaub[0].size() - 3)));
  EXPECT_STREQ(es.es_strName.c_str(), "Alpha");
  EXPECT_EQ(es.es_tmStamp.value, 0x0102030405060708LL);
  EXPECT_EQ(memcmp(es.es_aubNonce, aubNonce, 8), 0);
  // Asked again at once: no second answer within half the request interval.
  rs.SendTo(uwServer, Datagram(6, NET_CONNECTIONLESS_ID, Request(Time{1}, aubNonce)));
  usleep(2000);
  pci->PumpConnections();
  pci->PumpConnections();
  usleep(2000);
  EXPECT_TRUE(rs.ReceiveAll().empty());
  timAdvanceTestUptime(Time::FromSeconds(net_fEnumerationInterval / 2 + 0.01f));
  rs.SendTo(uwServer, Datagram(6, NET_CONNECTIONLESS_ID, Request(Time{2}, aubNonce)));
  usleep(2000);
  pci->PumpConnections();
  pci->PumpConnections();
  usleep(2000);
  EXPECT_EQ(rs.ReceiveAll().size(), 1u);
  // A flood from 200 ports within one second: 50 answers in all.
  timAdvanceTestUptime(Time::FromSeconds(1.5f));
  std::vector<std::unique_ptr<CRawSocket>> ars;
  for (INDEX i = 0; i < 200; i++) {
    ars.push_back(std::make_unique<CRawSocket>());
    ars.back()->SendTo(uwServer, Datagram(6, NET_CONNECTIONLESS_ID, Request(Time{3}, aubNonce)));
  }
  usleep(5000);
  for (INDEX i = 0; i < 5; i++) {
    pci->PumpConnections();
    usleep(1000);
  }
  size_t ctAnswers = 0;
  for (const auto& prs : ars) ctAnswers += prs->ReceiveAll().size();
  EXPECT_EQ(ctAnswers, size_t(ENUM_MAX_REPLIES_PER_SECOND));
  pci->CloseNetworkInterface();
}

}  // namespace
}  // namespace nettest
