// Shared helpers of the server and client tests: a world with the test clocks, a server role
// on a loopback port, and a hand-driven peer (a transport and a message channel) that plays a
// client towards the server or a server towards a client.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Core/Translate.h"
#include "NetRoleTestSupport.h"
#include "TestPorts.h"
#include "TransportTestSupport.h"
#include "network/ClientInterface.h"
#include "network/MessageChannel.h"
#include "network/NetworkMessages.h"
#include "network/ServerInterface.h"
#include "tests/support/SimulationClock.h"
#include "tests/world/ScriptWorldTestSupport.h"

namespace nettest {

// What a peer received: each message's type, and the texts that matter to the tests.
struct CReceived {
  std::vector<SLONG> re_aslTypes;
  std::vector<std::string> re_astrReasons;  // of disconnect messages, translated
  std::vector<INDEX> re_aiAccepted;         // of connect responses: 1 accepted, 0 refused
  INDEX Count(SLONG slType) const {
    INDEX ct = 0;
    for (SLONG sl : re_aslTypes) ct += sl == slType;
    return ct;
  }
};

// A client driven by hand: its transport connects, its channel sends what the test queues.
class CHandClient {
 public:
  CCommunicationInterface hc_ci;
  CMessageChannel hc_mc;
  CReceived hc_re;
  std::vector<std::unique_ptr<CNetworkMessage>> hc_apnm;  // everything received, in order

  CHandClient() {
    wldtest::CaptureLines([&] { hc_ci.InitializeNetworkInteface(CIT_CLIENT); });
  }
  ~CHandClient() { hc_ci.CloseNetworkInterface(); }
  void Drain() {
    hc_mc.ReceivePackets();
    while (CNetworkMessage* pnm = hc_mc.GetNextMessage()) {
      hc_re.re_aslTypes.push_back(pnm->nm_eType);
      if (pnm->nm_eType == NMT_DISCONNECT)
        hc_re.re_astrReasons.push_back(strTranslate(static_cast<CNMDisconnect*>(pnm)->dc_strReason));
      if (pnm->nm_eType == NMT_REP_CONNECT)
        hc_re.re_aiAccepted.push_back(static_cast<CNMConnectResponse*>(pnm)->crs_bAccepted ? 1 : 0);
      hc_apnm.emplace_back(pnm);
    }
  }
};

class CPlayFixture : public wldtest::CScriptWorldTest {
 protected:
  std::unique_ptr<CServerInterface> m_psi;
  INDEX m_iOldPort = net_iPort;
  ULONG m_ulOldServerAddress = net_ulServerAddress;
  UWORD m_uwOldServerPort = net_uwServerPort;
  std::vector<BOOL> m_abSimFlags;

  void SetUp() override {
    wldtest::CScriptWorldTest::SetUp();
    corResetForTests();
    net_strBroadcastAddress = "127.0.0.1";
    net_strLocalHost = "127.0.0.1";
    net_iPort = nettest::FreeTestPorts();
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    tstSetSimulationClock(Time{0}, 1.0f / 60);
    // A disconnect pauses the simulation; the test's simulation lives on after the test.
    CSimulation* psim = simGetCurrent();
    m_abSimFlags = {psim->si_bPauseRequested, psim->si_bPaused, psim->si_bLocalPause, psim->si_bConnected};
    wldSetCurrent(m_pwo);
  }
  void TearDown() override {
    if (m_psi != nullptr) {
      netSetCurrent(m_psi.get());
      wldtest::CaptureLines([&] { m_psi.reset(); });
    }
    netSetCurrent(nullptr);
    tstSetSimulationClock(Time{0}, 1.0f / 60);
    CSimulation* psim = simGetCurrent();
    psim->si_bPauseRequested = m_abSimFlags[0];
    psim->si_bPaused = m_abSimFlags[1];
    psim->si_bLocalPause = m_abSimFlags[2];
    psim->si_bConnected = m_abSimFlags[3];
    net_strLocalHost = "";
    net_iPort = m_iOldPort;
    net_ulServerAddress = m_ulOldServerAddress;
    net_uwServerPort = m_uwOldServerPort;
    timSetTestClocks(FALSE);
    wldtest::CScriptWorldTest::TearDown();
  }
  // A server with this many public and private slots (the server takes one of them itself).
  void StartServer(SLONG slPublic, SLONG slPrivate) {
    m_psi = std::make_unique<CServerInterface>();
    netSetCurrent(m_psi.get());
    wldtest::CaptureLines([&] { m_psi->Initialize(); });
    ASSERT_TRUE(m_psi->ni_ciComm.IsNetworkEnabled());
    m_psi->SetSlotCounts(slPublic, slPrivate);
    m_psi->PostWorldChange(TRUE);  // a world runs: sending is open
  }
  static void Tick(FLOAT fSeconds = 1.0f / 60) { timAdvanceTestUptime(Time::FromSeconds(fSeconds)); }
  // One round: the clients send, the server steps, the clients read. Returns the lines printed.
  std::vector<std::string> Round(std::vector<CHandClient*> apc) {
    return wldtest::CaptureLines([&] {
      for (CHandClient* pc : apc) {
        if (pc->hc_mc.mc_iConnection >= 0) pc->hc_mc.SendPacket();
        pc->hc_ci.PumpConnections();
      }
      usleep(300);
      netSetCurrent(m_psi.get());
      m_psi->Step();
      usleep(300);
      for (CHandClient* pc : apc) {
        pc->hc_ci.PumpConnections();
        if (pc->hc_mc.mc_iConnection >= 0) pc->Drain();
      }
      Tick();
    });
  }
  std::vector<std::string> Rounds(std::vector<CHandClient*> apc, INDEX ct) {
    std::vector<std::string> astr;
    for (INDEX i = 0; i < ct; i++) {
      std::vector<std::string> a = Round(apc);
      astr.insert(astr.end(), a.begin(), a.end());
    }
    return astr;
  }
  // The transport handshake; the client's slot, -1 when it failed.
  INDEX Open(CHandClient& hc) {
    hc.hc_ci.InitiateConnectToServer_t(LOOPBACK, ServerPort(m_psi->ni_ciComm));
    for (INDEX i = 0; i < 400; i++) {
      Round({&hc});
      if (hc.hc_ci.ProcessConnectToServer()) {
        hc.hc_mc.Initialize(0);
        hc.hc_mc.BindInterface(&hc.hc_ci);
        hc.hc_mc.SetMaxBPS(1000000);
        return hc.hc_ci.ci_acnConnections[0].cn_adrAddress.adr_uwID %
               (m_psi->si_ctClientSlots > 16 ? 128 : 16);
      }
    }
    return -1;
  }
  // Opens the transport and sends a connect request; rounds until the server answered.
  INDEX Request(CHandClient& hc, BOOL bPrivate, const char* strPassword, const char* strVersion = nullptr) {
    const INDEX iSlot = Open(hc);
    if (iSlot < 0) return -1;
    CNMConnectRequest nm;
    nm.AcquireData();
    nm.SetData(bPrivate, FALSE);
    nm.cr_strPassword = strPassword;
    if (strVersion != nullptr) nm.cr_strCoreVersion = strVersion;
    hc.hc_mc.QueueMessage(&nm);
    for (INDEX i = 0; i < 100 && hc.hc_re.Count(NMT_REP_CONNECT) + hc.hc_re.Count(NMT_DISCONNECT) == 0; i++) {
      Round({&hc});
    }
    return iSlot;
  }
};

}  // namespace nettest
