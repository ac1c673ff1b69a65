// Remote calls between two roles in one process: a host and a remote peer, made current in
// turn, with a channel pair over sockets on 127.0.0.1. Entity classes are written in the script
// language; both roles share the one world, so a handle names the same entity on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NetRoleTestSupport.h"
#include "TestPorts.h"
#include "TransportTestSupport.h"
#include "network/MessageChannel.h"
#include "network/Neighbours.h"
#include "network/NetworkMessages.h"
#include "network/RemoteProcedureCalls.h"
#include "tests/support/SimulationClock.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/machine/GenericCall.h"

namespace nettest {
namespace {

const char* const _strScript =
    "ver(1) class CRpcTarget : CEntity {\n"
    "  var _(1) SLONG rt_sl;\n"
    "  function void Say(CString str) { conInfo(str); }\n"
    "  reliable function void ToServer(SLONG i, CString s, IDENT id) { Say(\"ToServer \" + i + \" \" + s + "
    "\" \" + id); }\n"
    "  unreliable function void QuickToServer(SLONG i) { Say(\"QuickToServer \" + i); }\n"
    "  reliable server function void ToClients(SLONG i) { Say(\"ToClients \" + i); }\n"
    "  function void Plain(SLONG i) { Say(\"Plain \" + i); }\n"
    "  function void CallToServer() { ToServer(5, \"text\", \"Door\"); }\n"
    "  function void CallQuick() { QuickToServer(6); }\n"
    "  function void CallToClients() { ToClients(7); }\n"
    "  function void CallPlain() { Plain(8); }\n"
    "  reliable function void Point(Handle<CRpcTarget> h, SLONG i) { Say(\"Point \" + h->rt_sl + \" \" + i); "
    "}\n"
    "  function void CallPoint() { rt_sl = 42; Point(this, 9); }\n"
    "};\n"
    "ver(1) class CRpcTargetProperties : CEntityProperties { var _(1) SLONG tp_sl; };\n"
    "entityclass(31, CRpcTarget, CRpcTargetProperties);\n";

// A role over one end of the channel pair: what it sends goes on the channel, what arrives is
// applied in order; a call whose strings have not arrived is held until they have.
class CChannelRole : public CTestRole {
 public:
  CChannelRole(ERoleKind e, CMessageChannel& mc, INDEX iPeer) : CTestRole(e), cr_mc(mc), cr_iPeer(iPeer) {}
  void SendMessageA(CNetworkMessage& nm) override {
    cr_mc.QueueMessage(&nm);
    cr_apnmSent.emplace_back(static_cast<CNetworkMessage*>(nm.Clone()));
  }
  std::vector<std::unique_ptr<CNetworkMessage>> cr_apnmSent;
  long GetOutgoingStringIndex(const CString& str) override {
    for (size_t i = 0; i < cr_astrOut.size(); i++) {
      if (cr_astrOut[i] == str.c_str()) return long(i);
    }
    cr_astrOut.push_back(str.c_str());
    CNMStringIndex nm;
    nm.SetData(SLONG(cr_astrOut.size() - 1), str);
    if (!cr_bWithholdStrings)
      cr_mc.QueueMessage(&nm);
    else
      cr_apnmWithheld.emplace_back(static_cast<CNMStringIndex*>(nm.Clone()));
    return long(cr_astrOut.size() - 1);
  }
  CString GetIncommingString(long i) override {
    auto it = cr_mIn.find(i);
    return it != cr_mIn.end() ? CString(it->second.c_str()) : CString("");
  }
  BOOL DoesIncommingStringExist(long i) override { return cr_mIn.count(i) != 0; }
  void ReleaseWithheldStrings() {
    for (auto& pnm : cr_apnmWithheld) cr_mc.QueueMessage(pnm.get());
    cr_apnmWithheld.clear();
  }
  // Applies what arrived; the lines the calls printed are the test's to read.
  void Apply() {
    cr_mc.ReceivePackets();
    while (CNetworkMessage* pnm = cr_mc.GetNextMessage()) {
      if (auto psi = dynamic_cast<CNMStringIndex*>(pnm)) {
        cr_mIn[psi->si_iStringIndex] = psi->si_strText.c_str();
        delete pnm;
      } else {
        cr_apnmHeld.emplace_back(pnm);
      }
      RunHeld();
    }
  }
  void RunHeld() {
    for (size_t i = 0; i < cr_apnmHeld.size();) {
      CNetworkMessage* pnm = cr_apnmHeld[i].get();
      BOOL bScript;
      Handle<CEntity> h;
      SLONG slIndex, slSize;
      const UBYTE* pub;
      if (auto p = dynamic_cast<CNMReliableRPC*>(pnm)) {
        bScript = p->rpc_bScript, h = p->rpc_hTarget, slIndex = p->rpc_slFunctionIndex;
        slSize = p->GetArgumentSize(), pub = p->rpc_pubArguments;
      } else if (auto pu = dynamic_cast<CNMUnreliableRPC*>(pnm)) {
        bScript = pu->rpc_bScript, h = pu->rpc_hTarget, slIndex = pu->rpc_slFunctionIndex;
        slSize = pu->GetArgumentSize(), pub = pu->rpc_pubArguments;
      } else {
        cr_apnmHeld.erase(cr_apnmHeld.begin() + i);
        continue;
      }
      CStaticStackArray<SLONG> aslMissing;
      netCollectStringsFromArgumentBuffer_t(bScript, h, slIndex, slSize, pub, aslMissing);
      if (aslMissing.Count() > 0) {
        cr_ctHeldForStrings++;
        i++;
        continue;
      }
      if (IsClient()) vmGetVirtualMachine()->AllowRPC();
      try {
        netExecuteRPC_t(bScript, h, slIndex, slSize, pub, cr_iPeer);
      } catch (const CException& e) {
        conErrorF("%1", e.GetDescription());
      }
      cr_apnmHeld.erase(cr_apnmHeld.begin() + i);
    }
  }

  CMessageChannel& cr_mc;
  INDEX cr_iPeer;  // the index the other end has here
  std::vector<std::string> cr_astrOut;
  std::map<long, std::string> cr_mIn;
  std::vector<std::unique_ptr<CNetworkMessage>> cr_apnmHeld;
  BOOL cr_bWithholdStrings = FALSE;
  std::vector<std::unique_ptr<CNMStringIndex>> cr_apnmWithheld;
  INDEX cr_ctHeldForStrings = 0;
};

class NetRemoteCallTest : public wldtest::CScriptWorldTest {
 protected:
  CCommunicationInterface m_ciHost, m_ciPeer;
  CMessageChannel m_mcHost, m_mcPeer;
  std::unique_ptr<CChannelRole> m_pcrHost, m_pcrPeer;
  CEntity* m_pen = nullptr;
  Time m_tmSim{0};

  INDEX m_iOldPort = net_iPort;

  void SetUp() override {
    wldtest::CScriptWorldTest::SetUp();
    net_strBroadcastAddress = "127.0.0.1";
    net_strLocalHost = "127.0.0.1";
    net_iPort = nettest::FreeTestPorts();
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    tstSetSimulationClock(Time{0}, 1.0f / 60);
    CaptureLines([&] {
      ASSERT_TRUE(m_ciHost.InitializeNetworkInteface(CIT_SERVER));
      ASSERT_TRUE(m_ciPeer.InitializeNetworkInteface(CIT_CLIENT));
    });
    ASSERT_TRUE(Connect());
    m_pcrHost = std::make_unique<CChannelRole>(RK_SERVER, m_mcHost, 0);
    m_pcrPeer = std::make_unique<CChannelRole>(RK_CLIENT, m_mcPeer, -1);
    m_pcrHost->Initialize();
    m_pcrPeer->Initialize();
    // Both ends share the world: a handle maps to itself.
    netRoleStandIns().rs_pfnRemapEntityHandle = [](HANDLE h) { return h; };
    netRoleStandIns().rs_pfnReverseMapEntityHandle = [](HANDLE h) { return h; };
    CScriptModule* psm = Compile(_strScript, "Temp/NetRemoteCallTest.scm");
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    CEntityClass* pec = nullptr;
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* p = ent_cecClasses.Pointer(i);
      if (p->ec_pdtEntity != nullptr && strcmp(p->ec_pdtEntity->GetNameText(), "CRpcTarget") == 0) pec = p;
    }
    ASSERT_NE(pec, nullptr);
    CEntityProperties* pep = pec->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    m_pen = pep->ep_penEntity;
    ASSERT_NE(m_pen, nullptr);
  }
  void TearDown() override {
    net_iPort = m_iOldPort;  // later tests read the default
    netSetCurrent(nullptr);
    m_pcrHost.reset();
    m_pcrPeer.reset();
    m_ciHost.CloseNetworkInterface();
    m_ciPeer.CloseNetworkInterface();
    net_strLocalHost = "";
    timSetTestClocks(FALSE);
    wldtest::CScriptWorldTest::TearDown();
  }
  bool Connect() {
    m_ciPeer.InitiateConnectToServer_t(LOOPBACK, ServerPort(m_ciHost));
    for (INDEX i = 0; i < 2000; i++) {
      m_ciPeer.PumpConnections();
      m_ciHost.PumpConnections();
      if (m_ciPeer.ProcessConnectToServer()) {
        m_mcHost.Initialize(m_ciPeer.ci_acnConnections[0].cn_adrAddress.adr_uwID & 15);
        m_mcHost.BindInterface(&m_ciHost);
        m_mcPeer.Initialize(0);
        m_mcPeer.BindInterface(&m_ciPeer);
        m_mcHost.SetMaxBPS(200000);
        m_mcPeer.SetMaxBPS(200000);
        return true;
      }
      timAdvanceTestUptime(Time::FromSecondsD(1.0 / 60));
    }
    return false;
  }
  static std::vector<std::string> CaptureLines(const std::function<void()>& fn) {
    conBeginCapture();
    fn();
    conFlushLogs();
    std::vector<std::string> astr;
    const CStringArray astrC = conEndCapture();
    for (INDEX i = 0; i < astrC.Count(); i++) {
      std::string str = astrC[i].c_str();
      while (!str.empty() && str.front() == ' ') str.erase(str.begin());
      while (!str.empty() && (str.back() == ' ' || str.back() == '\n')) str.pop_back();
      astr.push_back(str);
    }
    return astr;
  }
  // Calls the script function with the role current; the lines it printed.
  std::vector<std::string> CallOn(CChannelRole& cr, const char* strFunction) {
    netSetCurrent(&cr);
    return CaptureLines([&] {
      vmGenericFunctionCall_t(CMetaPointer(m_pen->mdGetDataType(), m_pen), strFunction, nullptr, TRUE);
    });
  }
  // Moves the channels' traffic both ways for a few frames, each role applying what it got
  // while current; the lines printed on each side.
  void Exchange(std::vector<std::string>& astrHost, std::vector<std::string>& astrPeer) {
    for (INDEX i = 0; i < 20; i++) {
      netSetCurrent(m_pcrHost.get());
      m_mcHost.SendPacket();
      netSetCurrent(m_pcrPeer.get());
      m_mcPeer.SendPacket();
      m_ciHost.PumpConnections();
      m_ciPeer.PumpConnections();
      netSetCurrent(m_pcrHost.get());
      for (const std::string& str : CaptureLines([&] { m_pcrHost->Apply(); })) astrHost.push_back(str);
      netSetCurrent(m_pcrPeer.get());
      for (const std::string& str : CaptureLines([&] { m_pcrPeer->Apply(); })) astrPeer.push_back(str);
      timAdvanceTestUptime(Time::FromSecondsD(1.0 / 60));
      m_tmSim = m_tmSim + Time::FromSecondsD(1.0 / 60);
      tstSetSimulationClock(m_tmSim, 1.0f / 60);
    }
  }
  // The function index of a script function of the entity's class.
  SLONG IndexOf(const char* strName) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(m_pen->mdGetDataType());
    for (INDEX i = 0; i < pdts->dts_cdiVirtualFunctions.Count(); i++) {
      CDataInstance* pdi = pdts->dts_cdiVirtualFunctions[i];
      if (pdi != nullptr && std::string(pdi->GetNameText()).find(strName) != std::string::npos &&
          std::string(pdi->GetNameText()).size() - std::string(pdi->GetNameText()).rfind(strName) ==
              strlen(strName))
        return SLONG(i);
    }
    ADD_FAILURE() << strName;
    return -1;
  }
  static std::vector<SLONG> Registers() {
    return {vm_slStackPointer, vm_slBasePointer, cdc_slCurrentAddress, SLONG(vm_bHalt),
            SLONG(vmGetVirtualMachine()->vm_bRPCAllowed)};
  }
};

TEST_F(NetRemoteCallTest, CallsTravelAndRunWhereTheDecisionTableSays) {
  const struct {
    bool bFromHost;
    const char* strCall;
    std::vector<std::string> astrHere, astrHost, astrPeer;  // the caller's lines, then what arrived
  } aCases[] = {
      // A client's remote function goes to the server and runs on the client too.
      {false, "CallToServer", {"ToServer 5 text Door"}, {"ToServer 5 text Door"}, {}},
      {false, "CallQuick", {"QuickToServer 6"}, {"QuickToServer 6"}, {}},
      {false, "CallPoint", {"Point 42 9"}, {"Point 42 9"}, {}},
      // A server function called on the client runs nowhere: it is the server's to invoke.
      {false, "CallToClients", {}, {}, {}},
      // On the host a server function is sent to the clients and runs on the host.
      {true, "CallToClients", {"ToClients 7"}, {}, {"ToClients 7"}},
      // A client function called on the host only runs there.
      {true, "CallToServer", {"ToServer 5 text Door"}, {}, {}},
      // Functions that are not remote run where they are called.
      {false, "CallPlain", {"Plain 8"}, {}, {}},
      {true, "CallPlain", {"Plain 8"}, {}, {}},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(std::string(c.bFromHost ? "host " : "client ") + c.strCall);
    const std::vector<SLONG> aslBefore = Registers();
    EXPECT_EQ(CallOn(c.bFromHost ? *m_pcrHost : *m_pcrPeer, c.strCall), c.astrHere);
    std::vector<std::string> astrHost, astrPeer;
    Exchange(astrHost, astrPeer);
    EXPECT_EQ(astrHost, c.astrHost);
    EXPECT_EQ(astrPeer, c.astrPeer);
    EXPECT_EQ(Registers(), aslBefore);
  }
}

TEST_F(NetRemoteCallTest, ADemoPlaybackRunsItsCallsButSendsNothing) {
  m_pcrPeer->tr_eKind = RK_DEMO;
  EXPECT_EQ(CallOn(*m_pcrPeer, "CallToServer"), std::vector<std::string>({"ToServer 5 text Door"}));
  EXPECT_TRUE(CallOn(*m_pcrPeer, "CallToClients").empty());
  std::vector<std::string> astrHost, astrPeer;
  Exchange(astrHost, astrPeer);
  EXPECT_TRUE(astrHost.empty());
  EXPECT_TRUE(m_pcrPeer->cr_astrOut.empty());  // not even a string was announced
}

TEST_F(NetRemoteCallTest, MessageDumpsAndChannelsFindTheFunctionACallTargets) {
  const Handle<CEntity> h(m_pen);
  const SLONG slToServer = IndexOf("::ToServer");
  EXPECT_STREQ(netGetRPCFunctionName(TRUE, h, slToServer).c_str(), "CRpcTarget::ToServer");
  EXPECT_EQ(netGetRPCFunctionFlags(TRUE, h, slToServer) & (DTF_RPC | DTF_RELIABLE | DTF_SERVER),
            ULONG(DTF_RPC | DTF_RELIABLE));
  EXPECT_NE(netGetRPCFunctionFlags(TRUE, h, IndexOf("::ToClients")) & DTF_SERVER, 0u);
  const struct {
    BOOL bScript;
    HANDLE h;
    SLONG slIndex;
  } aMissing[] = {{TRUE, h.GetHandle(), -1},
                  {TRUE, h.GetHandle(), 1000},
                  {3, h.GetHandle(), slToServer},
                  {TRUE, HANDLE(0x7777), slToServer}};
  for (const auto& c : aMissing) {
    EXPECT_STREQ(netGetRPCFunctionName(c.bScript, Handle<CEntity>(c.h), c.slIndex).c_str(), "Unknown");
    EXPECT_EQ(netGetRPCFunctionFlags(c.bScript, Handle<CEntity>(c.h), c.slIndex), 0u);
  }
}

TEST_F(NetRemoteCallTest, ACallWaitsForItsStringsAndRunsWhenTheyArrive) {
  m_pcrPeer->cr_bWithholdStrings = TRUE;
  CallOn(*m_pcrPeer, "CallToServer");
  std::vector<std::string> astrHost, astrPeer;
  Exchange(astrHost, astrPeer);
  EXPECT_TRUE(astrHost.empty());
  EXPECT_GT(m_pcrHost->cr_ctHeldForStrings, 0);
  m_pcrPeer->ReleaseWithheldStrings();
  Exchange(astrHost, astrPeer);
  EXPECT_EQ(astrHost, std::vector<std::string>({"ToServer 5 text Door"}));
}

TEST_F(NetRemoteCallTest, CallsInTheWrongDirectionAreRefusedOncePerKindAndPeer) {
  const SLONG slToClients = IndexOf("::ToClients");
  const SLONG slToServer = IndexOf("::ToServer");
  const SLONG slPlain = IndexOf("::Plain");
  const SLONG slCount =
      static_cast<CDataType_Struct*>(m_pen->mdGetDataType())->dts_cdiVirtualFunctions.Count();
  // ToClients(SLONG): the argument stream is its 4 bytes.
  const UBYTE aubArg[4] = {7, 0, 0, 0};
  const struct {
    bool bOnHost;
    BOOL bScript;
    SLONG slIndex;
    const char* strReport;  // a part of the one line reported; "" for a silent drop
  } aCases[] = {
      {true, TRUE, slToClients, "does not run in this direction"},  // a client sent a server function
      {false, TRUE, slToServer, "does not run in this direction"},  // the server sent a client function
      {true, TRUE, slPlain, "non-RPC function"},
      {false, TRUE, slPlain, "non-RPC function"},
      {true, TRUE, slCount, "unknown function"},
      {true, TRUE, -1, "unknown function"},
      {true, 2, slToServer, "invalid script flag 2"},
  };
  INDEX iPeer = 0;
  for (const auto& c : aCases) {
    SCOPED_TRACE(testing::Message() << (c.bOnHost ? "host " : "client ") << c.bScript << " " << c.slIndex);
    netSetCurrent(c.bOnHost ? static_cast<CNetworkInterface*>(m_pcrHost.get()) : m_pcrPeer.get());
    // Reported the first time from each peer only: peers a, a, b.
    const INDEX aiPeers[3] = {iPeer, iPeer, iPeer + 1};
    iPeer += 2;
    for (INDEX i = 0; i < 3; i++) {
      const std::vector<SLONG> aslBefore = Registers();
      BOOL bRan = TRUE;
      const std::vector<std::string> astr = CaptureLines([&] {
        if (!c.bOnHost) vmGetVirtualMachine()->AllowRPC();
        bRan = netExecuteRPC_t(c.bScript, Handle<CEntity>(m_pen), c.slIndex, 4, aubArg, aiPeers[i]);
      });
      EXPECT_FALSE(bRan);
      // Nothing ran, the registers are as they were and the permission is gone.
      EXPECT_EQ(Registers(), std::vector<SLONG>({aslBefore[0], aslBefore[1], aslBefore[2], aslBefore[3], 0}));
      if (i == 1) {
        EXPECT_TRUE(astr.empty()) << astr[0];
      } else {
        ASSERT_EQ(astr.size(), 1u);
        EXPECT_NE(astr[0].find(c.strReport), std::string::npos) << astr[0];
        EXPECT_NE(astr[0].find(strPrintF("(from peer %1)", aiPeers[i]).c_str()), std::string::npos)
            << astr[0];
      }
    }
  }
  // A target that does not resolve is dropped without a word.
  netSetCurrent(m_pcrHost.get());
  EXPECT_TRUE(CaptureLines([&] {
                EXPECT_FALSE(
                    netExecuteRPC_t(TRUE, Handle<CEntity>(HANDLE(0x7777)), slToServer, 0, nullptr, 5));
              }).empty());
}

TEST_F(NetRemoteCallTest, ADamagedArgumentStreamThrowsAndLeavesTheMachineAsItWas) {
  netSetCurrent(m_pcrPeer.get());
  const SLONG slToClients = IndexOf("::ToClients");
  const UBYTE aub[4] = {7, 0, 0, 0};
  for (SLONG slSize : {0, 1, 3}) {
    SCOPED_TRACE(slSize);
    const std::vector<SLONG> aslBefore = Registers();
    vmGetVirtualMachine()->AllowRPC();
    std::vector<std::string> astr;
    EXPECT_THROW(astr = CaptureLines(
                     [&] { netExecuteRPC_t(TRUE, Handle<CEntity>(m_pen), slToClients, slSize, aub, -1); }),
                 CException);
    conEndCapture();
    EXPECT_EQ(Registers(), aslBefore);
    EXPECT_FALSE(vmGetVirtualMachine()->AreRPCsAllowed());
  }
  // The whole stream runs the call, and the permission is spent with it.
  vmGetVirtualMachine()->AllowRPC();
  EXPECT_EQ(CaptureLines(
                [&] { EXPECT_TRUE(netExecuteRPC_t(TRUE, Handle<CEntity>(m_pen), slToClients, 4, aub, -1)); }),
            std::vector<std::string>({"ToClients 7"}));
  EXPECT_FALSE(vmGetVirtualMachine()->AreRPCsAllowed());
}

// Received calls mutated by a seeded generator: cut at every length, bytes flipped, garbage
// appended, string lengths made huge, string indexes forged, identities changed. Nothing may
// crash or run where it should not, and the machine's registers stay as they were.
TEST_F(NetRemoteCallTest, MutatedReceivedCallsNeverCrashOrRunWhatTheyShouldNot) {
  CallOn(*m_pcrPeer, "CallToServer");
  ASSERT_EQ(m_pcrPeer->cr_apnmSent.size(), 1u);
  const CNMReliableRPC& nm = *static_cast<CNMReliableRPC*>(m_pcrPeer->cr_apnmSent[0].get());
  const std::vector<UBYTE> aubValid(nm.rpc_pubArguments, nm.rpc_pubArguments + nm.GetArgumentSize());
  std::vector<std::string> astrHost, astrPeer;
  Exchange(astrHost, astrPeer);  // the host learns the strings
  ASSERT_EQ(astrHost, std::vector<std::string>({"ToServer 5 text Door"}));
  netSetCurrent(m_pcrHost.get());
  const SLONG slCount =
      static_cast<CDataType_Struct*>(m_pen->mdGetDataType())->dts_cdiVirtualFunctions.Count();
  const SLONG slToClients = IndexOf("::ToClients");
  std::mt19937 rng(4711);
  INDEX ctRan = 0, ctThrown = 0;
  auto Deliver = [&](BOOL bScript, HANDLE h, SLONG slIndex, const std::vector<UBYTE>& aub) {
    const std::vector<SLONG> aslBefore = Registers();
    std::vector<std::string> astr;
    conBeginCapture();
    try {
      ctRan += netExecuteRPC_t(bScript, Handle<CEntity>(h), slIndex, SLONG(aub.size()),
                               aub.empty() ? nullptr : aub.data(), 1);
    } catch (const CException&) {
      ctThrown++;
    }
    conFlushLogs();
    const CStringArray astrC = conEndCapture();
    for (INDEX i = 0; i < astrC.Count(); i++) {
      const std::string str = astrC[i].c_str();
      // What the bodies of the server function and the plain one would print.
      EXPECT_EQ(str.find("ToClients 7"), std::string::npos) << str;
      EXPECT_EQ(str.find("Plain 8"), std::string::npos) << str;
    }
    EXPECT_EQ(Registers(), aslBefore);
  };
  const HANDLE hTarget = Handle<CEntity>(m_pen).GetHandle();
  const SLONG slToServer = nm.rpc_slFunctionIndex;
  // Every truncation, and garbage after the whole stream.
  for (size_t ct = 0; ct <= aubValid.size(); ct++) {
    Deliver(TRUE, hTarget, slToServer, std::vector<UBYTE>(aubValid.begin(), aubValid.begin() + ct));
  }
  for (INDEX i = 0; i < 50; i++) {
    std::vector<UBYTE> aub = aubValid;
    for (INDEX j = 0, ct = 1 + INDEX(rng() % 40); j < ct; j++) aub.push_back(UBYTE(rng()));
    Deliver(TRUE, hTarget, slToServer, aub);
  }
  // Flipped bytes, huge string lengths and forged string indexes at every position.
  for (INDEX i = 0; i < 400; i++) {
    std::vector<UBYTE> aub = aubValid;
    const size_t iPos = rng() % aub.size();
    switch (i % 4) {
      case 0:
        aub[iPos] ^= UBYTE(1 + rng() % 255);
        break;
      case 1:
        aub[iPos] = 0xFF;
        if (iPos + 1 < aub.size()) aub[iPos + 1] = 0xFF;
        break;
      case 2: {
        const SLONG sl = SLONG(rng()) % 4 == 0 ? -1 : SLONG(rng() % 100000);
        memcpy(aub.data() + std::min(iPos, aub.size() - 4), &sl, 4);
        break;
      }
      default:
        aub.resize(iPos);
        aub.push_back(UBYTE(rng()));
        break;
    }
    Deliver(TRUE, hTarget, slToServer, aub);
  }
  // Wrong identities: other functions, script flags and handles with the valid stream.
  for (INDEX i = 0; i < 200; i++) {
    const BOOL bScript = i % 5 == 0 ? BOOL(rng()) : BOOL(i % 2);
    const SLONG slIndex = i % 3 == 0 ? slToClients : SLONG(rng() % (slCount + 10)) - 5;
    const HANDLE h = i % 7 == 0 ? HANDLE(rng()) : hTarget;
    Deliver(bScript, h, slIndex, aubValid);
  }
  EXPECT_GT(ctThrown, 0);
  EXPECT_GT(ctRan, 0);
}

}  // namespace
}  // namespace nettest
