// The session records: the server's slot bookkeeping and what it tells the online module, the
// records' declarations and the friend record's round trip through resource files, and an
// enumerator's sessions: ageing, the spread ports it asks, and servers on the wildcard address.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/DynamicLoader.h"
#include "Core/MetaData.h"
#include "Core/Serialise.h"
#include "NetTestSupport.h"
#include "TransportTestSupport.h"
#include "network/Enumeration.h"
#include "network/NetworkDeclarationUnits.h"
#include "network/OnlineInterface.h"
#include "tests/support/QuietProjectInstance.h"
#include "world/simulation/Project.h"

namespace nettest {
namespace {

// An online module that records the slot reports it is given.
struct CSlotOnline : COnlineInterface {
  std::vector<std::vector<INDEX>> so_aaiSlotCounts;
  std::vector<std::vector<BOOL>> so_aabJoinable;
  void MatchSetSlotCounts(INDEX a, INDEX b, INDEX c, INDEX d) override {
    so_aaiSlotCounts.push_back({a, b, c, d});
  }
  void LoginSetJoinable(BOOL bPublic, BOOL bPrivate) override {
    so_aabJoinable.push_back({bPublic, bPrivate});
  }
};
CSlotOnline* _psoModule = nullptr;
COnlineInterface* CreateSlotOnline() { return _psoModule; }
void* SlotSymbol(const char* strSymbol) {
  return strcmp(strSymbol, "onlCreateInterface") == 0 ? reinterpret_cast<void*>(&CreateSlotOnline) : nullptr;
}

class NetSessionTest : public CNetFixture {};

TEST_F(NetSessionTest, TheServerTakesAPublicSlotWhenOneIsFreeAndAPrivateOneOtherwise) {
  const struct {
    long slPublic, slPrivate;
    INDEX ctFreePublic, ctUsedPublic, ctFreePrivate, ctUsedPrivate;
  } acase[] = {
      {2, 0, 1, 1, 0, 0},
      {0, 2, 0, 0, 1, 1},
      {1, 1, 0, 1, 1, 0},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::Message() << c.slPublic << " public, " << c.slPrivate << " private");
    CNetworkSession ns;
    ns.SetSlotCounts(c.slPublic, 0, c.slPrivate, 0);
    ns.ReserveServerSlot();
    EXPECT_EQ(ns.ns_ctFreePublic, c.ctFreePublic);
    EXPECT_EQ(ns.ns_ctUsedPublic, c.ctUsedPublic);
    EXPECT_EQ(ns.ns_ctFreePrivate, c.ctFreePrivate);
    EXPECT_EQ(ns.ns_ctUsedPrivate, c.ctUsedPrivate);
  }
  // Slot counts given with some used: free ones are the rest.
  CNetworkSession ns;
  ns.SetSlotCounts(8, 3, 2, 2);
  EXPECT_EQ(ns.ns_ctFreePublic, 5);
  EXPECT_EQ(ns.ns_ctUsedPublic, 3);
  EXPECT_FALSE(ns.HasFreePrivateSlots());
  EXPECT_TRUE(ns.PrepareToConnect());
}

TEST_F(NetSessionTest, SessionsAreTheSameByHostAndPortWhateverTheirConnectionId) {
  CEnumeratedSession esA, esB;
  esA.ns_adrAddress = {0x7F000001, 25600, 1};
  esB.ns_adrAddress = {0x7F000001, 25600, 9};
  esB.es_strName = "other name";
  EXPECT_TRUE(esA == esB);
  esB.ns_adrAddress.adr_uwPort = 25601;
  EXPECT_TRUE(esA != esB);
  esB.ns_adrAddress = {0x7F000002, 25600, 1};
  EXPECT_TRUE(esA != esB);
  // The matchmaking record is reached through the module, never by an address.
  COnlineSession os;
  os.ns_adrAddress = {0x7F000001, 25600, 1};
  EXPECT_FALSE(os.PrepareToConnect());
  EXPECT_EQ(os.GetIPAddress().adr_ulAddress, 0u);
  EXPECT_EQ(os.GetIPAddress().adr_uwPort, 0);
}

TEST_F(NetSessionTest, SlotChangesReachTheOnlineModuleOnlyWhileItIsOnline) {
  CSlotOnline so;
  _psoModule = &so;
  dlRegisterBuiltinModule(ONL_MODULE_NAME, &SlotSymbol);
  onlInitialize();
  ASSERT_EQ(onlGetInterface(), &so);
  CNetworkSession ns;
  ns.SetSlotCounts(3, 0, 1, 0);
  ns.ReserveServerSlot();
  ns.AllocatePublicSlot();  // offline: the module hears nothing
  EXPECT_TRUE(so.so_aaiSlotCounts.empty());
  EXPECT_TRUE(so.so_aabJoinable.empty());
  so.oi_eStatus = OS_ONLINE;
  ns.AllocatePublicSlot();  // the last public slot
  ns.AllocatePrivateSlot();
  ns.FreePublicSlot();
  EXPECT_EQ(so.so_aaiSlotCounts, (std::vector<std::vector<INDEX>>{{3, 3, 1, 0}, {3, 3, 1, 1}, {3, 2, 1, 1}}));
  EXPECT_EQ(so.so_aabJoinable,
            (std::vector<std::vector<BOOL>>{{FALSE, TRUE}, {FALSE, FALSE}, {TRUE, FALSE}}));
  // The counts alone go whether online or not.
  so.oi_eStatus = OS_OFFLINE;
  ns.UpdateSlotCounts();
  EXPECT_EQ(so.so_aaiSlotCounts.back(), (std::vector<INDEX>{3, 2, 1, 1}));
  EXPECT_EQ(so.so_aabJoinable.size(), 3u);
  dlUnregisterBuiltinModule(ONL_MODULE_NAME);
  _psoModule = nullptr;
}

TEST_F(NetSessionTest, TheRecordsAreDeclaredAndAFriendRecordRoundTripsThroughAResourceFile) {
  mdModuleDeclareBeg("Engine");
  mdDeclareNetworkSession();
  mdDeclareOnline();
  mdDeclareOnline();  // a second start-up in the same process
  mdDeclareNetworkSession();
  mdModuleDeclareEnd();
  const struct {
    const char* strType;
    const char* strBase;
    INDEX ctMembers;
  } acase[] = {{"CIPAddress", "", 0},
               {"CNetworkSession", "", 0},
               {"CEnumeratedSession", "CNetworkSession", 0},
               {"COnlineSession", "CNetworkSession", 0},
               {"COnlineFriendData", "", 3}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strType);
    auto* pdts = dynamic_cast<CDataType_Struct*>(mdFindByName(c.strType));
    ASSERT_NE(pdts, nullptr);
    EXPECT_EQ(pdts->GetMembersCount(), c.ctMembers);
    CDataType* pdtBase = pdts->GetBase();
    EXPECT_STREQ(pdtBase != nullptr ? pdtBase->GetNameText() : "", c.strBase);
  }
  // Objects know their dynamic type through the session base.
  CEnumeratedSession es;
  COnlineSession os;
  CNetworkSession* apns[] = {&es, &os};
  EXPECT_EQ(apns[0]->mdGetDataType(), mdFindByName("CEnumeratedSession"));
  EXPECT_EQ(apns[1]->mdGetDataType(), mdFindByName("COnlineSession"));
  auto* pdtvf = dynamic_cast<CDataType_ValueField*>(mdFindByName("EOnlineFriendStatus"));
  ASSERT_NE(pdtvf, nullptr);

  COnlineFriendData ofd;
  ofd.ofd_ofsStatus = EOnlineFriendStatus(OFS_ONLINE | OFS_JOINABLE | OFS_MUTED);
  ofd.ofd_strName = "Ann \"the\" Player";
  ofd.ofd_strCurrentTitle = "Deathmatch\non Map01";
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    CStaticStackArray<CResourceEntry> aEntries;
    aEntries.Push().re_mpObject = CMetaPointer(ofd.mdGetDataType(), &ofd);
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, aEntries, bText);
    const std::string strFile(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
    if (bText) {
      EXPECT_NE(strFile.find("OFS_JOINABLE"), std::string::npos) << strFile;
    }
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aRead;
    mdReadResourceEntries_t(strm, aRead);
    ASSERT_EQ(aRead.Count(), 1);
    ASSERT_EQ(aRead[0].re_mpObject.mp_pdtType, mdFindByName("COnlineFriendData"));
    const auto* pofd = static_cast<const COnlineFriendData*>(aRead[0].re_mpObject.mp_pObject);
    EXPECT_EQ(pofd->ofd_ofsStatus, ofd.ofd_ofsStatus);
    EXPECT_STREQ(pofd->ofd_strName.c_str(), ofd.ofd_strName.c_str());
    EXPECT_STREQ(pofd->ofd_strCurrentTitle.c_str(), ofd.ofd_strCurrentTitle.c_str());
    mdDelete(aRead[0].re_mpObject);
  }
}

// A host that answers with the session it is given.
class CSessionProjectInstance : public CQuietProjectInstance {
 public:
  CEnumeratedSession sp_es;
  CEnumeratedSession* GetEnumeratedSession() override { return &sp_es; }
};

std::vector<UBYTE> Reply(Time tm, const UBYTE* pubNonce, const char* strName) {
  CEnumeratedSession es;
  es.SetTimestamp(tm);
  es.SetNonce(pubNonce);
  es.es_strName = strName;
  std::vector<UBYTE> aub(1003);
  long sl = long(aub.size());
  es.Pack(aub.data(), sl);
  aub.resize(size_t(sl));
  return aub;
}

// A UDP socket bound to a given port of an address; not open when the port is taken.
class CBoundSocket {
 public:
  int bs_fd = -1;
  CBoundSocket(ULONG ulHost, UWORD uwPort) {
    bs_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(uwPort);
    sin.sin_addr.s_addr = htonl(ulHost);
    if (bind(bs_fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
      close(bs_fd);
      bs_fd = -1;
    }
  }
  ~CBoundSocket() {
    if (bs_fd >= 0) close(bs_fd);
  }
  CBoundSocket(const CBoundSocket&) = delete;
  CBoundSocket& operator=(const CBoundSocket&) = delete;
  INDEX CountWaiting() const {
    INDEX ct = 0;
    UBYTE aub[2000];
    while (recv(bs_fd, aub, sizeof(aub), 0) >= 0) ct++;
    return ct;
  }
};

class NetSessionEnumerationTest : public CTransportFixture {
 protected:
  CSessionProjectInstance m_pri;
  INDEX m_ctOldSpread = net_iEnumerationSpread;
  void SetUp() override {
    CTransportFixture::SetUp();
    timSetTestClocks(TRUE);
    timAdvanceTestUptime(Time::FromSeconds(100.0f));
    priSetCurrent(&m_pri);
  }
  void TearDown() override {
    priSetCurrent(nullptr);
    timSetTestClocks(FALSE);
    net_iEnumerationSpread = m_ctOldSpread;
    net_strBroadcastAddress = "255.255.255.255";
    CTransportFixture::TearDown();
  }
  template <class F>
  static void Quietly(F fn) {
    conBeginCapture();
    fn();
    conEndCapture();
  }
  static const CEnumeratedSession* Find(const CEnumerationInterface& ei, const char* strName) {
    for (const CEnumeratedSession& es : ei.ei_aesSessions) {
      if (es.es_strName == strName) return &es;
    }
    return nullptr;
  }
  // Steps until the predicate holds: loopback datagrams can lag on a busy machine.
  template <class Pred>
  static bool StepUntil(CEnumerationInterface& ei, const std::vector<CCommunicationInterface*>& apci,
                        Pred pred) {
    for (INDEX i = 0; i < 2000 && !pred(); i++) {
      ei.Step();
      usleep(300);
      for (CCommunicationInterface* pci : apci) pci->PumpConnections();
      usleep(300);
    }
    return pred();
  }
};

TEST_F(NetSessionEnumerationTest, ASessionLastRefreshedMoreThanThreeSecondsAgoLeavesTheList) {
  // The enumerator's requests go to a socket of this test, where no server of another test
  // process can answer them.
  CRawSocket rsRequests;
  net_iPort = rsRequests.rs_uwPort;
  net_iEnumerationSpread = 0;
  CEnumerationInterface ei;
  Quietly([&] { ei.Initialize(); });
  const UWORD uwEnumerator = ServerPort(ei.ni_ciComm);
  CRawSocket rsOld, rsRecent;
  // Two answers to this enumerator's requests: one stamped 3.5 s ago, one 2.5 s ago.
  const Time tmNow = timUptimeNow();
  rsOld.SendTo(uwEnumerator, Datagram(7, NET_CONNECTIONLESS_ID,
                                      Reply(tmNow - Time::FromSeconds(3.5f), ei.ei_aubNonce, "Old")));
  rsRecent.SendTo(uwEnumerator, Datagram(7, NET_CONNECTIONLESS_ID,
                                         Reply(tmNow - Time::FromSeconds(2.5f), ei.ei_aubNonce, "Recent")));
  ASSERT_TRUE(StepUntil(ei, {}, [&] { return Find(ei, "Recent") != nullptr; }));
  EXPECT_EQ(Find(ei, "Old"), nullptr);
  EXPECT_EQ(Find(ei, "Recent")->es_iPing, 2500);
  // Another second: the recent one is 3.5 s old too.
  timAdvanceTestUptime(Time::FromSeconds(1.0f));
  ei.Step();
  EXPECT_TRUE(ei.ei_aesSessions.empty());
  ei.Close();
}

TEST_F(NetSessionEnumerationTest, FromPort25601TheSpreadAsksPorts25600To25604) {
  // The rule names fixed ports. Other tests take them for a few seconds at most (their servers
  // move on to the next free port), so wait for all seven; a program that keeps one of them
  // for half a minute leaves this case unable to run.
  std::vector<std::unique_ptr<CBoundSocket>> abs;
  for (INDEX iTry = 0;; iTry++) {
    abs.clear();
    for (UWORD uw = 25600; uw <= 25606 && (abs.empty() || abs.back()->bs_fd >= 0); uw++) {
      abs.push_back(std::make_unique<CBoundSocket>(LOOPBACK, uw));
    }
    if (abs.size() == 7 && abs.back()->bs_fd >= 0) break;
    if (iTry == 300) GTEST_SKIP() << "the ports 25600 to 25606 stay in use";
    usleep(100000);
  }
  const struct {
    INDEX iPort;
    std::vector<INDEX> ctExpected;  // requests on 25600 .. 25606
  } acase[] = {
      {25601, {1, 1, 1, 1, 1, 0, 0}},  // its own port, then five from 25600 (25601 twice)
      {25600, {1, 1, 1, 1, 1, 1, 0}},  // its own port, then 25601 to 25605
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.iPort);
    net_iPort = c.iPort;
    net_iEnumerationSpread = 5;
    CEnumerationInterface ei;
    Quietly([&] { ei.Initialize(); });
    ei.ni_ciComm.PumpConnections();  // the first request leaves
    // Loopback datagrams can lag on a busy machine: gather until the expected ones are in, then
    // a little longer for any that should not come.
    std::vector<INDEX> ct(abs.size(), 0);
    std::vector<INDEX> ctSeen(abs.size(), 0);
    auto gather = [&] {
      for (size_t i = 0; i < abs.size(); i++) {
        ct[i] += abs[i]->CountWaiting();
        ctSeen[i] = ct[i] > 0 ? 1 : 0;
      }
    };
    for (INDEX iPoll = 0; iPoll < 400; iPoll++) {
      usleep(5000);
      gather();
      if (ctSeen == c.ctExpected && (c.iPort != 25601 || ct[1] >= 2)) {
        usleep(20000);
        gather();
        break;
      }
    }
    EXPECT_EQ(ctSeen, c.ctExpected);
    if (c.iPort == 25601) {
      EXPECT_EQ(ct[1], 2);  // its own port and the second spread port
    }
    ei.Close();
  }
}

TEST_F(NetSessionEnumerationTest, ServersOnTheWildcardAddressAreFoundThroughTheLoopbackBroadcast) {
  // Sockets bound to 127.0.0.1 do not hear 127.255.255.255; servers bound to every address do.
  net_strLocalHost = "";
  net_strBroadcastAddress = "127.255.255.255";
  net_iEnumerationSpread = 0;
  const INDEX iPortA = net_iPort;
  auto pciA = std::make_unique<CCommunicationInterface>();
  Quietly([&] { pciA->InitializeNetworkInteface(CIT_SERVER); });
  net_iPort = iPortA + 1;
  auto pciB = std::make_unique<CCommunicationInterface>();
  Quietly([&] { pciB->InitializeNetworkInteface(CIT_SERVER); });
  ASSERT_EQ(ServerPort(*pciA), iPortA);
  ASSERT_EQ(ServerPort(*pciB), iPortA + 1);
  CEnumerationInterface ei;
  net_iPort = iPortA;
  m_pri.sp_es.es_strName = "Alpha";
  Quietly([&] { ei.Initialize(); });
  ASSERT_TRUE(StepUntil(ei, {pciA.get()}, [&] { return Find(ei, "Alpha") != nullptr; }));
  // The next request goes to B's port.
  net_iPort = iPortA + 1;
  m_pri.sp_es.es_strName = "Beta";
  timAdvanceTestUptime(Time::FromSeconds(net_fEnumerationInterval + 0.1f));
  ASSERT_TRUE(StepUntil(ei, {pciB.get()}, [&] { return Find(ei, "Beta") != nullptr; }));
  ASSERT_EQ(ei.ei_aesSessions.size(), 2u);
  EXPECT_EQ(Find(ei, "Alpha")->ns_adrAddress.adr_uwPort, iPortA);
  EXPECT_EQ(Find(ei, "Beta")->ns_adrAddress.adr_uwPort, iPortA + 1);
  EXPECT_NE(Find(ei, "Alpha")->ns_adrAddress.adr_ulAddress, 0u);
  ei.Close();
  pciA->CloseNetworkInterface();
  pciB->CloseNetworkInterface();
}

}  // namespace
}  // namespace nettest
