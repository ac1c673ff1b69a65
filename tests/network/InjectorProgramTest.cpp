// The injector program against a server's communication interface and message channels in
// this process: while it sends each kind of hostile traffic, a connected client and the server
// exchange numbered reliable messages. The transport refuses what it must with its reports,
// hands a hostile but well-formed peer's messages only to that peer's slot, and the connected
// client's streams stay whole and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ChannelTestSupport.h"
#include "ToolProcessSupport.h"
#include "tests/support/SimulationClock.h"

namespace nettest {
namespace {

// What the server's channels of the slots it gave to others delivered. They only receive: a
// server sends nothing to a peer it has not admitted.
struct COthers {
  std::map<INDEX, std::unique_ptr<CMessageChannel>> ot_mChannels;
  std::map<INDEX, INDEX> ot_mTypes;  // message type → count
  std::set<HANDLE> ot_setCallTargets;
  std::set<SLONG> ot_setCallFunctions;
  std::vector<SLONG> ot_aslReliableArguments;  // the first argument of each reliable call with one

  void Pump(CCommunicationInterface& ci, INDEX iLegit) {
    for (INDEX i = 0; i < CCommunicationInterface::CI_BROADCAST_SLOT; i++) {
      if (i == iLegit || !ci.ci_acnConnections[i].cn_bUsed) continue;
      std::unique_ptr<CMessageChannel>& pmc = ot_mChannels[i];
      if (pmc == nullptr) {
        pmc = std::make_unique<CMessageChannel>();
        pmc->Initialize(i);
        pmc->BindInterface(&ci);
        pmc->SetMaxBPS(100000);
      }
      pmc->ReceivePackets();
      while (CNetworkMessage* pnm = pmc->GetNextMessage()) {
        ot_mTypes[INDEX(pnm->nm_eType)]++;
        if (pnm->nm_eType == NMT_RELIABLE_RPC || pnm->nm_eType == NMT_UNRELIABLE_RPC) {
          ot_setCallTargets.insert(pnm->GetTargetEntity().GetHandle());
          ot_setCallFunctions.insert(NumberOf(pnm));
          auto* prr = dynamic_cast<CNMReliableRPC*>(pnm);
          if (prr != nullptr && prr->GetArgumentSize() == 4) {
            ot_aslReliableArguments.push_back(SLONG(GetULONG(prr->rpc_pubArguments)));
          }
        }
        delete pnm;
      }
    }
  }
  INDEX Count(ENetworkMessageType e) const { return ot_mTypes.count(e) != 0 ? ot_mTypes.at(e) : 0; }
};

// One side's reliable numbers: all in order, and nothing else besides the channel's own
// keep-alives.
struct CNumbers {
  SLONG nu_slNext = 0;
  INDEX nu_ctWrong = 0;
  void Drain(CMessageChannel& mc) {
    while (CNetworkMessage* pnm = mc.GetNextMessage()) {
      if (pnm->nm_eType == NMT_RELIABLE_RPC && NumberOf(pnm) == nu_slNext) {
        nu_slNext++;
      } else if (pnm->nm_eType != NMT_KEEPALIVE && pnm->nm_eType != NMT_RELIABLE_KEEPALIVE) {
        nu_ctWrong++;
      }
      delete pnm;
    }
  }
};

class InjectorProgramTest : public CTransportFixture {
 protected:
  CCommunicationInterface m_ciServer, m_ciClient;
  CMessageChannel m_mcServer, m_mcClient;
  INDEX m_iLegit = -1;
  BOOL m_bOldMisc = net_bReportMiscErrors;

  void SetUp() override {
    CTransportFixture::SetUp();
    // Datagrams with unknown ids and short datagrams are reported only with this on.
    net_bReportMiscErrors = TRUE;
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    tstSetSimulationClock(Time{0}, 1.0f / 60);
    ASSERT_TRUE(m_ciServer.InitializeNetworkInteface(CIT_SERVER));
    ASSERT_TRUE(m_ciClient.InitializeNetworkInteface(CIT_CLIENT));
    m_ciClient.InitiateConnectToServer_t(LOOPBACK, ServerPort(m_ciServer));
    for (INDEX i = 0; i < 2000 && m_iLegit < 0; i++) {
      m_ciClient.PumpConnections();
      m_ciServer.PumpConnections();
      if (m_ciClient.ProcessConnectToServer())
        m_iLegit = m_ciClient.ci_acnConnections[0].cn_adrAddress.adr_uwID & 15;
      StepClock();
    }
    ASSERT_GE(m_iLegit, 0);
    m_mcServer.Initialize(m_iLegit);
    m_mcServer.BindInterface(&m_ciServer);
    m_mcClient.Initialize(0);
    m_mcClient.BindInterface(&m_ciClient);
    m_mcServer.SetMaxBPS(200000);
    m_mcClient.SetMaxBPS(200000);
  }
  void TearDown() override {
    net_bReportMiscErrors = m_bOldMisc;
    // What the interfaces hold goes before the fixture resets Core, which may switch the
    // allocator those blocks came from.
    m_mcServer.Reset();
    m_mcClient.Reset();
    m_ciServer.CloseNetworkInterface();
    m_ciClient.CloseNetworkInterface();
    std::vector<std::pair<CIPAddress, Time>>().swap(m_ciServer.ci_aAnswered);
    std::vector<CCommunicationInterface::CEnumerationReply>().swap(m_ciClient.ci_aerReplies);
    m_ciServer.ci_rlDenied.Clear();
    CTransportFixture::TearDown();
  }
  static void StepClock() { timAdvanceTestUptime(Time::FromSecondsD(1.0 / 60)); }

  struct CResult {
    std::string strReports;  // what the process printed meanwhile
    std::string strInjector;
    int iInjectorStatus = -1;
    COthers others;
    CNumbers atServer, atClient;
    SLONG slSent = 0;
    INDEX ctPeakReceived = 0, ctPeakSent = 0, ctOtherSlots = 0;
  };

  // Runs the injector for its time while the client and the server exchange numbers, then lets
  // the streams finish.
  void Run(const std::vector<std::string>& astrArgs, CResult& r) {
    std::vector<std::string> astr = {"--target",  "127.0.0.1:" + std::to_string(ServerPort(m_ciServer)),
                                     "--seconds", "1",
                                     "--rate",    "2000"};
    astr.insert(astr.end(), astrArgs.begin(), astrArgs.end());
    conBeginCapture();
    CToolProcess tp(DROVANE_INJECT_PROGRAM, astr);
    auto fnStep = [&](bool bSend) {
      if (bSend) {
        for (INDEX i = 0; i < 2; i++) {
          m_mcClient.QueueMessage(NumberedRPC(TRUE, r.slSent).get());
          m_mcServer.QueueMessage(NumberedRPC(TRUE, r.slSent).get());
          r.slSent++;
        }
      }
      m_mcClient.SendPacket();
      m_mcServer.SendPacket();
      m_ciClient.PumpConnections();
      m_ciServer.PumpConnections();
      m_mcServer.ReceivePackets();
      m_mcClient.ReceivePackets();
      r.others.Pump(m_ciServer, m_iLegit);
      r.atServer.Drain(m_mcServer);
      r.atClient.Drain(m_mcClient);
      r.ctPeakReceived = std::max(r.ctPeakReceived, m_mcServer.mc_rqReceived.Count());
      r.ctPeakSent = std::max(r.ctPeakSent, m_mcServer.mc_rqSent.Count());
      StepClock();
      usleep(500);
    };
    for (INDEX i = 0; i < 100000 && tp.IsRunning(); i++) fnStep(true);
    EXPECT_TRUE(tp.Stop(false));
    for (INDEX i = 0; i < 600 && (r.atServer.nu_slNext < r.slSent || r.atClient.nu_slNext < r.slSent); i++) {
      fnStep(false);
    }
    const CStringArray astrLines = conEndCapture();
    for (INDEX i = 0; i < astrLines.Count(); i++) r.strReports += std::string(astrLines[i].c_str()) + "\n";
    r.strInjector = tp.tp_strOut;
    r.iInjectorStatus = tp.tp_iStatus;
    for (INDEX i = 0; i < CCommunicationInterface::CI_BROADCAST_SLOT; i++) {
      r.ctOtherSlots += i != m_iLegit && m_ciServer.ci_acnConnections[i].cn_bUsed;
    }
  }
};

const std::set<INDEX> _setServerOnly = {NMT_REP_CONNECT,    NMT_REMAPLIST,        NMT_MODULEINDEX,
                                        NMT_CREATE_ENTITY,  NMT_DELETE_ENTITY,    NMT_UPDATE,
                                        NMT_INITIAL_UPDATE, NMT_PRE_WORLD_CHANGE, NMT_POST_WORLD_CHANGE};

TEST_F(InjectorProgramTest, EachKindOfHostileTrafficIsRefusedOrKeptToItsSenderWhileTheClientIsServed) {
  const struct {
    std::vector<std::string> astrArgs;
    std::vector<std::string> astrReports;  // each printed at least once
    std::function<void(const CResult&)> fnCheck;
  } acase[] = {
      {{"--modes", "garbage", "--seed", "1"},
       {"WARNING: Invalid message from: 127.0.0.1"},
       [](const CResult& r) { EXPECT_EQ(r.others.ot_mTypes.size(), 0u); }},
      {{"--modes", "oversize", "--seed", "2"},
       {"Dropped a UDP datagram of ", "(at most 1003) from 127.0.0.1:"},
       [](const CResult& r) {
         // Connected, and nothing but the connect request got through.
         EXPECT_NE(r.strInjector.find("Connected as id"), std::string::npos);
         EXPECT_EQ(r.others.Count(NMT_REQ_CONNECT), 1);
         EXPECT_EQ(r.others.ot_mTypes.size(), 1u);
       }},
      {{"--modes", "truncated", "--seed", "3"},
       {"WARNING: Bad UDP packet from '127.0.0.1'", "Dropped a damaged network batch"},
       [](const CResult& r) {
         // Only the connect request, sent whole before the attack, got through.
         EXPECT_EQ(r.others.Count(NMT_REQ_CONNECT), 1);
         EXPECT_EQ(r.others.ot_mTypes.size(), 1u);
       }},
      {{"--modes", "batches", "--seed", "4"},
       {"Dropped a damaged network batch", "is outside the window",
        "Received a network message of an unknown type."},
       [](const CResult& r) { EXPECT_EQ(r.others.Count(NMT_REQ_CONNECT), 1); }},
      {{"--modes", "client-types", "--seed", "5"},
       {},
       [](const CResult& r) {
         // Decodable, so the role sees them, and on the hostile peer's slot only.
         std::set<INDEX> setSeen;
         for (const auto& it : r.others.ot_mTypes) {
           if (it.first != NMT_REQ_CONNECT) setSeen.insert(it.first);
         }
         EXPECT_EQ(setSeen, _setServerOnly);
         EXPECT_GT(r.others.ot_mTypes.at(NMT_CREATE_ENTITY), 10);
       }},
      {{"--modes", "strings,calls", "--seed", "6", "--call-target", "50331649"},
       {},
       [](const CResult& r) {
         EXPECT_GT(r.others.Count(NMT_STRINGINDEX), 100);
         EXPECT_GT(r.others.Count(NMT_RELIABLE_RPC) + r.others.Count(NMT_UNRELIABLE_RPC), 100);
         // Aimed at the handle the client's own calls name (0x03000001).
         EXPECT_EQ(r.others.ot_setCallTargets, std::set<HANDLE>{0x03000001});
       }},
      // One function with numbered arguments: the reliable ones come in the order they left.
      {{"--modes", "calls", "--seed", "10", "--call-target", "50331649", "--call-function", "3"},
       {},
       [](const CResult& r) {
         EXPECT_EQ(r.others.ot_setCallFunctions, std::set<SLONG>{3});
         ASSERT_GT(r.others.ot_aslReliableArguments.size(), 100u);
         EXPECT_TRUE(std::is_sorted(r.others.ot_aslReliableArguments.begin(),
                                    r.others.ot_aslReliableArguments.end()));
         EXPECT_LT(r.others.ot_aslReliableArguments.front(), 10);
       }},
      // From another loopback host: the connection ids are compared with their sender's host.
      {{"--modes", "forged-ids", "--seed", "7", "--bind", "127.0.0.2"},
       {"WARNING: Invalid message from: 127.0.0.2"},
       [](const CResult& r) {
         EXPECT_EQ(r.ctOtherSlots, 0);
         EXPECT_EQ(r.others.ot_mTypes.size(), 0u);
       }},
      {{"--modes", "flood", "--seed", "8"},
       {},
       [](const CResult& r) {
         // The free slots went to flood ports, each new request taking the slot an earlier
         // flood port asked for and never used, so none is denied; the client keeps its own.
         EXPECT_EQ(r.ctOtherSlots, 15);
         EXPECT_NE(r.strInjector.find("flood ports 200"), std::string::npos);
       }},
      {{"--modes", "all", "--seed", "9"}, {"Dropped a damaged network batch"}, [](const CResult&) {}},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.astrArgs[1]);
    const INDEX ctBatchesBefore = net_opBatches.op_apItems.Count();
    CResult r;
    Run(c.astrArgs, r);
    EXPECT_EQ(r.iInjectorStatus, 0) << r.strInjector;
    EXPECT_NE(r.strInjector.find("Injector sent "), std::string::npos) << r.strInjector;
    for (const std::string& str : c.astrReports) {
      EXPECT_NE(r.strReports.find(str), std::string::npos) << str << "\n" << r.strReports.substr(0, 4000);
    }
    c.fnCheck(r);
    // The client's streams both ways: whole, in order, and nothing of the attacker in them.
    EXPECT_GT(r.slSent, 200);
    EXPECT_EQ(r.atServer.nu_slNext, r.slSent);
    EXPECT_EQ(r.atClient.nu_slNext, r.slSent);
    EXPECT_EQ(r.atServer.nu_ctWrong, 0);
    EXPECT_EQ(r.atClient.nu_ctWrong, 0);
    EXPECT_LT(r.ctPeakReceived, 100);
    EXPECT_LT(r.ctPeakSent, 200);
    // No batch is lost to the pool beyond those the hostile peers' channels still hold.
    INDEX ctHeldByOthers = 0;
    for (const auto& it : r.others.ot_mChannels) ctHeldByOthers += it.second->mc_rqReceived.Count();
    EXPECT_LT(net_opBatches.op_apItems.Count() - ctHeldByOthers, ctBatchesBefore + 200);
    // The next case starts with the client alone on the server.
    for (INDEX i = 0; i < CCommunicationInterface::CI_BROADCAST_SLOT; i++) {
      if (i != m_iLegit) m_ciServer.ClearConnection(i);
    }
  }
}

TEST_F(InjectorProgramTest, CommandLineMistakesExitWithTheirReason) {
  const struct {
    std::vector<std::string> astr;
    const char* strReason;
  } acase[] = {
      {{"--modes", "garbage"}, "--target is required"},
      {{"--target", "9"}, "--modes is required"},
      {{"--target", "9", "--modes", "garbage,poison"}, "unknown mode 'poison'"},
      {{"--target", "9", "--modes", "flood", "--sources", "0"},
       "option '--sources' wants a number from 1 to 1000"},
  };
  for (const auto& c : acase) {
    CToolProcess tp(DROVANE_INJECT_PROGRAM, c.astr);
    ASSERT_TRUE(tp.Stop(false));
    EXPECT_EQ(tp.tp_iStatus, 2) << tp.tp_strOut;
    EXPECT_NE(tp.tp_strOut.find(c.strReason), std::string::npos) << tp.tp_strOut;
    EXPECT_NE(tp.tp_strOut.find("usage: drovane_inject"), std::string::npos) << tp.tp_strOut;
  }
}

}  // namespace
}  // namespace nettest
