// Hostile peers against the roles, over loopback sockets: while four clients play with a
// server, injectors send garbage, forged ids, oversize and truncated datagrams, damaged
// batches, messages a client may not send, calls on another client's avatar and connect floods
// from 200 ports; a hostile server feeds a client likewise. Nothing crashes, the tables stay
// bounded, the honest clients get every message in order and their avatars are untouched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/MetaDeclare.h"
#include "NetPlayTestSupport.h"
#include "NetSampleRoot.h"
#include "TestPorts.h"
#include "ToolProcessSupport.h"
#include "network/NetworkDeclarationUnits.h"
#include "network/RemoteProcedureCalls.h"
#include "support/ProgramRun.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityNetworkDescriptor.h"
#include "world/entities/EntityProperties.h"

namespace nettest {
namespace {

const char* const _strScript =
    "ver(1) class CHostileAvatar : CEntity {\n"
    "  var _(1) net SLONG ha_slCalls;\n"
    "  var _(2) net SLONG ha_slLast;\n"
    "  reliable function void Poke(SLONG i) { ha_slCalls = ha_slCalls + 1; ha_slLast = i; }\n"
    "  var _(3) net SLONG ha_slWho;\n"
    "  reliable function void Name(IDENT id) { ha_slCalls = ha_slCalls + 1000; }\n"
    "  reliable function void Who(SLONG i) { ha_slWho = serGetCallingClient(); }\n"
    "};\n"
    "ver(1) class CHostileAvatarProperties : CEntityProperties { var _(1) SLONG hp_sl; };\n"
    "entityclass(51, CHostileAvatar, CHostileAvatarProperties);\n";

class NetHostileTest : public CPlayFixture {
 protected:
  CEntityClass* m_pecAvatar = nullptr;

  void CompileAvatars() {
    // The server's script functions, as module "Engine" declares them at start-up.
    if (mdFindDataByName("serGetCallingClient") == nullptr) {
      mdModuleDeclareBeg("Engine");
      mdDeclareServerInterface();
      mdModuleDeclareEnd();
    }
    CScriptModule* psm = Compile(_strScript, "Temp/NetHostileTest.scm");
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* p = ent_cecClasses.Pointer(i);
      if (p->ec_pdtEntity != nullptr && strcmp(p->ec_pdtEntity->GetNameText(), "CHostileAvatar") == 0) {
        m_pecAvatar = p;
      }
    }
    ASSERT_NE(m_pecAvatar, nullptr);
  }
  CEntity* NewAvatar() {
    CEntityProperties* pep = m_pecAvatar->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    return pep->ep_penEntity;
  }
  // A replicated member of the entity by its name.
  static SLONG& Member(CEntity* pen, const char* strName) {
    static SLONG slNone = 0;
    CEntityNetworkDescriptor* pend = pen->en_pecClass.Get()->ec_pndNetwork;
    for (INDEX i = 0; pend != nullptr && i < pend->end_aemdMembers.Count(); i++) {
      const CEntityMemberDescriptor& emd = pend->end_aemdMembers[i];
      if (std::string(emd.emd_strName.c_str()).find(strName) != std::string::npos) {
        return *reinterpret_cast<SLONG*>(reinterpret_cast<UBYTE*>(pen) + emd.emd_slOffset);
      }
    }
    ADD_FAILURE() << strName;
    return slNone;
  }
  static SLONG IndexOf(CEntity* pen, const char* strName) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pen->mdGetDataType());
    for (INDEX i = 0; i < pdts->dts_cdiVirtualFunctions.Count(); i++) {
      CDataInstance* pdi = pdts->dts_cdiVirtualFunctions[i];
      const std::string str = pdi != nullptr ? pdi->GetNameText() : "";
      if (str.size() >= strlen(strName) &&
          str.compare(str.size() - strlen(strName), strlen(strName), strName) == 0) {
        return SLONG(i);
      }
    }
    ADD_FAILURE() << strName;
    return -1;
  }
  static void Call(CHandClient& hc, CEntity* pen, SLONG slFunction, SLONG slArgument) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(&slArgument, 4);
    strm.SeekBeg_t(0);
    CNMReliableRPC nm;
    nm.SetData(TRUE, Handle<CEntity>(pen), slFunction, strm);
    hc.hc_mc.QueueMessage(&nm);
  }
};

TEST_F(NetHostileTest, FourClientsPlayOnWhileInjectorsAndFloodsAttackTheServer) {
  CompileAvatars();
  StartServer(17, 0);
  CHandClient ahc[4];
  INDEX aiSlot[4];
  CEntity* apenAvatar[4];
  for (INDEX i = 0; i < 4; i++) {
    aiSlot[i] = Request(ahc[i], FALSE, "");
    ASSERT_GE(aiSlot[i], 0);
    ASSERT_EQ(ahc[i].hc_re.re_aiAccepted, std::vector<INDEX>{1});
    apenAvatar[i] = NewAvatar();
    ASSERT_NE(apenAvatar[i], nullptr);
    m_psi->SetAvatar(Handle<CEntity>(apenAvatar[i]), aiSlot[i]);
  }
  std::vector<CHandClient*> apc = {&ahc[0], &ahc[1], &ahc[2], &ahc[3]};
  const SLONG slPoke = IndexOf(apenAvatar[0], "Poke");
  const UWORD uwServer = ServerPort(m_psi->ni_ciComm);
  std::mt19937 rng(50);
  CRawSocket rsInjector;
  std::vector<std::unique_ptr<CRawSocket>> aprsFlood;
  for (INDEX i = 0; i < 200; i++) aprsFlood.push_back(std::make_unique<CRawSocket>());
  SLONG slNext = 0;
  INDEX ctRounds = 0;
  for (INDEX iRound = 0; iRound < 300; iRound++, ctRounds++) {
    // Each client pokes its own avatar with numbered calls, and another's with a forged one.
    for (INDEX i = 0; i < 4; i++) {
      Call(ahc[i], apenAvatar[i], slPoke, SLONG(iRound));
      Call(ahc[i], apenAvatar[(i + 1) % 4], slPoke, -1);
    }
    // The server's numbered reliable messages to everybody.
    if (iRound % 3 == 0) {
      CNMStringIndex nm;
      nm.SetData(slNext++, "numbered");
      for (INDEX i = 0; i < 4; i++) m_psi->SendMessageTo(nm, aiSlot[i]);
    }
    // Injectors: garbage, forged ids of every client, oversize and truncated datagrams.
    std::vector<UBYTE> aubJunk(size_t(rng() % 1200), 0);
    for (UBYTE& ub : aubJunk) ub = UBYTE(rng());
    rsInjector.SendTo(uwServer, aubJunk);
    rsInjector.SendTo(uwServer, std::vector<UBYTE>(size_t(1 + rng() % 3), 5));
    for (INDEX i = 0; i < 4; i++) {
      const UWORD uwID = ahc[i].hc_ci.ci_acnConnections[0].cn_adrAddress.adr_uwID;
      rsInjector.SendTo(
          uwServer, Datagram(5, uwID,
                             std::vector<UBYTE>(aubJunk.begin(),
                                                aubJunk.begin() + std::min<size_t>(aubJunk.size(), 900))));
    }
    // A flood of connect requests from 200 ports, in waves.
    if (iRound < 20) {
      for (INDEX i = 0; i < 10; i++)
        aprsFlood[iRound * 10 + i]->SendTo(uwServer, Datagram(1, 0x2F2F, {0x41}));
    }
    Round(apc);
  }
  // The flood cannot hold the slots: its connections time out.
  Tick(net_fConnectionTimeout + 1.0f);
  Rounds(apc, 5);
  Tick(net_fDisconnectPeriod + 1.0f);
  Rounds(apc, 5);
  for (INDEX i = 0; i < 200; i++) Rounds(apc, 1), i += 20;
  INDEX ctOpen = 0;
  for (INDEX i = 0; i < m_psi->si_ctClientSlots; i++) ctOpen += m_psi->Record(i).rc_iState >= 0;
  EXPECT_EQ(ctOpen, 4);
  // Every honest client is still in, got every numbered message once and in order, and only
  // its own calls reached its avatar.
  for (INDEX i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m_psi->Record(aiSlot[i]).rc_iState, 3);
    std::vector<SLONG> aslNumbers;
    for (const auto& pnm : ahc[i].hc_apnm) {
      if (pnm->nm_eType == NMT_STRINGINDEX)
        aslNumbers.push_back(static_cast<CNMStringIndex*>(pnm.get())->si_iStringIndex);
    }
    ASSERT_EQ(aslNumbers.size(), size_t(slNext));
    for (SLONG sl = 0; sl < slNext; sl++) EXPECT_EQ(aslNumbers[size_t(sl)], sl);
    EXPECT_EQ(Member(apenAvatar[i], "ha_slCalls"), 300);
    EXPECT_EQ(Member(apenAvatar[i], "ha_slLast"), 299);
  }
  EXPECT_EQ(m_psi->GetEntityOwner(Handle<CEntity>(apenAvatar[2])), aiSlot[2]);
}

TEST_F(NetHostileTest, FourByteConnectRequestsFromStrangersCannotKeepAClientOut) {
  StartServer(16, 0);
  const UWORD uwServer = ServerPort(m_psi->ni_ciComm);
  // One connect request from each of more ports than the server has slots: every slot is
  // opened by a stranger who never uses it.
  std::vector<std::unique_ptr<CRawSocket>> aprsStrangers;
  for (INDEX i = 0; i < 20; i++) {
    aprsStrangers.push_back(std::make_unique<CRawSocket>());
    const std::vector<UBYTE> aub = Datagram(1, 0x2F2F, {0x41});
    ASSERT_EQ(aub.size(), 4u);
    aprsStrangers.back()->SendTo(uwServer, aub);
  }
  Rounds({}, 3);
  INDEX ctTaken = 0;
  for (INDEX i = 0; i < m_psi->si_ctClientSlots; i++) ctTaken += m_psi->ni_ciComm.ci_acnConnections[i].cn_bUsed;
  EXPECT_EQ(ctTaken, m_psi->si_ctClientSlots);
  // A client gets in at once, long before the strangers' slots would time out, and stays in
  // while the strangers ask again.
  CHandClient hc;
  const INDEX iSlot = Request(hc, FALSE, "");
  ASSERT_GE(iSlot, 0);
  EXPECT_EQ(hc.hc_re.re_aiAccepted, std::vector<INDEX>{1});
  for (auto& prs : aprsStrangers) prs->SendTo(uwServer, Datagram(1, 0x2F2F, {0x41}));
  Rounds({&hc}, 5);
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 3);
  EXPECT_EQ(hc.hc_re.Count(NMT_DISCONNECT), 0);
}

TEST_F(NetHostileTest, ACallRunsOnAnEntityNoOtherClientOwnsAndKnowsItsCaller) {
  CompileAvatars();
  StartServer(4, 0);
  CHandClient hcA, hcB;
  const INDEX iA = Request(hcA, FALSE, ""), iB = Request(hcB, FALSE, "");
  ASSERT_GE(iA, 0);
  ASSERT_GE(iB, 0);
  CEntity* penFree = NewAvatar();   // nobody's
  CEntity* penGiven = NewAvatar();  // given to A by a script
  Member(penFree, "ha_slWho") = 99;
  Member(penGiven, "ha_slWho") = 99;
  serSetEntityOwner(Handle<CEntity>(penGiven), iA);
  const SLONG slWho = IndexOf(penFree, "Who");
  Call(hcB, penGiven, slWho, 0);  // refused: A's entity
  Rounds({&hcA, &hcB}, 5);
  EXPECT_EQ(Member(penGiven, "ha_slWho"), 99);
  Call(hcB, penFree, slWho, 0);
  Call(hcA, penGiven, slWho, 0);
  Rounds({&hcA, &hcB}, 5);
  EXPECT_EQ(Member(penFree, "ha_slWho"), iB);
  EXPECT_EQ(Member(penGiven, "ha_slWho"), iA);
  EXPECT_EQ(serGetCallingClient(), -1);  // outside a call
  // When A leaves, its entity is nobody's again.
  CNMDisconnect nm;
  hcA.hc_mc.QueueMessage(&nm);
  Rounds({&hcA, &hcB}, 5);
  EXPECT_EQ(m_psi->GetEntityOwner(Handle<CEntity>(penGiven)), -1);
  Call(hcB, penGiven, slWho, 0);
  Rounds({&hcB}, 5);
  EXPECT_EQ(Member(penGiven, "ha_slWho"), iB);
}

TEST_F(NetHostileTest, ACallNamingAStringTheClientNeverAnnouncedIsRefused) {
  CompileAvatars();
  StartServer(4, 0);
  CHandClient hc;
  const INDEX iSlot = Request(hc, FALSE, "");
  ASSERT_GE(iSlot, 0);
  CEntity* pen = NewAvatar();
  m_psi->SetAvatar(Handle<CEntity>(pen), iSlot);
  const SLONG slName = IndexOf(pen, "Name");
  Call(hc, pen, slName, 7);  // string 7 was never announced
  const std::vector<std::string> astr = Rounds({&hc}, 5);
  EXPECT_EQ(Member(pen, "ha_slCalls"), 0);
  bool bReported = false;
  for (const std::string& str : astr) bReported |= str.find("did not announce") != std::string::npos;
  EXPECT_TRUE(bReported);
  CNMStringIndex nm;
  nm.SetData(7, "Door");
  hc.hc_mc.QueueMessage(&nm);
  Call(hc, pen, slName, 7);
  Rounds({&hc}, 5);
  EXPECT_EQ(Member(pen, "ha_slCalls"), 1000);
}

TEST_F(NetHostileTest, AHostileServerCannotBreakAClient) {
  std::unique_ptr<CClientInterface> pci = std::make_unique<CClientInterface>();
  CRecordingProjectInstance pri;
  priSetCurrent(&pri);
  netSetCurrent(pci.get());
  wldtest::CaptureLines([&] { pci->Initialize(); });
  // The hostile server: a transport and a channel of its own, and a raw socket beside it.
  CCommunicationInterface ciServer;
  wldtest::CaptureLines([&] { ASSERT_TRUE(ciServer.InitializeNetworkInteface(CIT_SERVER)); });
  net_ulServerAddress = LOOPBACK;
  net_uwServerPort = ServerPort(ciServer);
  ASSERT_TRUE(pci->Connect(FALSE, FALSE));
  CMessageChannel mc;
  INDEX iSlot = -1;
  for (INDEX i = 0; i < 200 && iSlot < 0; i++) {
    wldtest::CaptureLines([&] {
      pci->Step();
      usleep(300);
      ciServer.PumpConnections();
      for (INDEX j = 0; j < 16; j++) {
        if (ciServer.ci_acnConnections[j].cn_bUsed) iSlot = j;
      }
      usleep(300);
    });
    Tick();
  }
  ASSERT_GE(iSlot, 0);
  mc.Initialize(iSlot);
  mc.BindInterface(&ciServer);
  mc.SetMaxBPS(1000000);
  std::mt19937 rng(51);
  CRawSocket rs;
  for (INDEX iRound = 0; iRound < 400; iRound++) {
    // Messages with damaged contents.
    CNMModuleIndex nmm;
    nmm.mi_iModuleIndex = INDEX(rng());
    nmm.mi_strModuleName = "x";
    mc.QueueMessage(&nmm);
    CNMStringIndex nms;
    nms.si_iStringIndex = INDEX(rng()) | (iRound % 2 == 0 ? INDEX(0x80000000) : 0);
    nms.si_strText = "y";
    mc.QueueMessage(&nms);
    CNMCreateEntity nmc;
    nmc.SetData(Handle<CEntity>(HANDLE(rng())), ULONG(rng()), SLONG(rng() % 300), SLONG(rng()));
    mc.QueueMessage(&nmc);
    CNMUpdateEntity nmu;
    nmu.SetData(Handle<CEntity>(HANDLE(rng())));
    mc.QueueMessage(&nmu);
    CNMDeleteEntity nmd;
    nmd.de_hEntity = Handle<CEntity>(HANDLE(rng()));
    mc.QueueMessage(&nmd);
    CNMRemapList nmr;
    CRemapListEntry rle;
    rle.rle_ulEntityID = ULONG(rng());
    rle.rle_ulHandle = ULONG(rng());
    nmr.SetData(1, &rle);
    mc.QueueMessage(&nmr);
    CStream strm;
    strm.OpenMemory();
    const ULONG ul = rng();
    strm.Write_t(&ul, 4);
    strm.SeekBeg_t(0);
    CNMUnreliableRPC nmrpc;
    nmrpc.SetData(TRUE, Handle<CEntity>(HANDLE(rng())), SLONG(rng()), strm);
    mc.QueueMessage(&nmrpc);
    CNMConnectRequest nmq;  // a type only a client sends
    nmq.AcquireData();
    mc.QueueMessage(&nmq);
    // Raw garbage and damaged batches with the client's id, from the server's port and others.
    const UWORD uwID = ciServer.ci_acnConnections[iSlot].cn_adrAddress.adr_uwID;
    std::vector<UBYTE> aub(size_t(rng() % 1100), 0);
    for (UBYTE& ub : aub) ub = UBYTE(rng());
    const UWORD uwClient = pci->ni_ciComm.ci_soSocket.so_uwPort;
    rs.SendTo(uwClient, aub);
    rs.SendTo(
        uwClient,
        Datagram(5, uwID, std::vector<UBYTE>(aub.begin(), aub.begin() + std::min<size_t>(aub.size(), 990))));
    ciServer.SendTo(iSlot, ciServer.ci_acnConnections[iSlot].cn_adrAddress, aub.data(),
                    SLONG(std::min<size_t>(std::max<size_t>(aub.size(), 1), 1000)), nullptr, 0);
    wldtest::CaptureLines([&] {
      mc.SendPacket();
      ciServer.PumpConnections();
      usleep(200);
      netSetCurrent(pci.get());
      pci->Step();
      mc.ReceivePackets();
      while (CNetworkMessage* pnm = mc.GetNextMessage()) delete pnm;
    });
    Tick();
    if (pci->ni_iState == -1) break;
  }
  // The client is still there, its tables bounded.
  EXPECT_NE(pci->ni_iState, -1);
  EXPECT_LE(pci->ci_astrModules.Count(), CClientInterface::CLI_MAX_INDEX + 1);
  EXPECT_LE(pci->ci_astrIncoming.Count(), CClientInterface::CLI_MAX_INDEX + 1);
  EXPECT_LE(pci->ci_apdmDelayed.Count(), CClientInterface::CLI_MAX_DELAYED);
  EXPECT_EQ(pci->RemapCount(), 0);
  // The damaged messages did arrive and were refused one by one.
  EXPECT_GT(pci->ci_prReports.Printed(-1) + pci->ci_prReports.HeldBack(-1), 400);
  wldtest::CaptureLines([&] {
    pci.reset();
    ciServer.CloseNetworkInterface();
  });
  priSetCurrent(nullptr);
}

// The host serving the network sample to four host clients while injector processes attack the
// server: garbage, oversize, truncated and damaged datagrams, messages only a server sends,
// string announcements, forged ids from 127.0.0.1 on other ports, connect floods from 200 ports,
// and calls of random functions on each client's avatar. The server's memory stays bounded,
// every client converges on the server's state, and the avatars' records show only their own
// client's 200 calls and the server's 200.
class NetHostileHostTest : public nettest::CHostProcessTest {
 protected:
  NetHostileHostTest() : CHostProcessTest("drovane_nethostile_") {}
};

TEST_F(NetHostileHostTest, FourHostClientsPlayTheServedSampleWhileInjectorsAttackTheServer) {
  const std::string strPort = std::to_string(nettest::FreeTestPorts());
  const std::string strServer = Root("server");
  // The server runs in its own application root (its working folder), its output read as it comes.
  CToolProcess tpServer(
      "/bin/sh", {"-c", "cd '" + strServer +
                            "' && exec ./bin/drovane --server "
                            "content/NetSample/NetSample.wld --port " +
                            strPort + " --seconds 30 --state-dump state.txt --calls 200 +cli_iMaxBPS 60000"});
  constexpr int CLIENTS = 4;
  std::vector<std::string> astrRoots;
  std::vector<DrovaneEngine::CProgramRun> ar(CLIENTS);
  std::vector<std::thread> ath;
  for (int i = 0; i < CLIENTS; i++) astrRoots.push_back(Root("client" + std::to_string(i)));
  for (int i = 0; i < CLIENTS; i++) {
    ath.emplace_back([&, i] {
      ar[size_t(i)] = DrovaneEngine::tstRunProgram(
          astrRoots[size_t(i)] + "/bin/drovane",
          {"--connect", "127.0.0.1:" + strPort, "--seconds", "22", "--state-dump", "state.txt", "--calls",
           "200", "+cli_iMaxBPS", "60000", "+net_fConnectionTimeout", "30"},
          astrRoots[size_t(i)]);
    });
  }
  // The injectors start once every client has its avatar (a connect flood would keep later
  // clients out: that is what the slots' time-out bounds, not what this test plays).
  std::vector<std::string> astrAvatars;
  const auto tmGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (astrAvatars.size() < size_t(CLIENTS) && tpServer.IsRunning() &&
         std::chrono::steady_clock::now() < tmGiveUp) {
    tpServer.ReadLine(0.2);  // reads on; the lines are looked for in the whole output
    astrAvatars.clear();
    for (size_t i = tpServer.tp_strOut.find(" has avatar "); i != std::string::npos;
         i = tpServer.tp_strOut.find(" has avatar ", i + 1)) {
      astrAvatars.push_back(tpServer.tp_strOut.substr(i + 12, 8));
    }
  }
  if (astrAvatars.size() < size_t(CLIENTS)) {
    for (std::thread& th : ath) th.join();
    for (const auto& r : ar) ADD_FAILURE() << r.pr_iStatus << " " << r.pr_strErr;
    FAIL() << tpServer.tp_strOut.substr(tpServer.tp_strOut.size() -
                                        std::min<size_t>(tpServer.tp_strOut.size(), 3000));
  }
  const long slMemoryBefore = ResidentKiB(tpServer.tp_pid);
  const std::string strTarget = "127.0.0.1:" + strPort;
  std::vector<std::unique_ptr<CToolProcess>> aptpInject;
  aptpInject.push_back(std::make_unique<CToolProcess>(
      DROVANE_INJECT_PROGRAM,
      std::vector<std::string>{"--target", strTarget, "--modes",
                               "garbage,oversize,truncated,batches,client-types,strings,forged-ids,flood",
                               "--sources", "200", "--seconds", "8", "--rate", "1000", "--seed", "7"}));
  for (int i = 0; i < CLIENTS; i++) {
    // Calls of random functions, FromClient among them, on another client's avatar.
    aptpInject.push_back(std::make_unique<CToolProcess>(
        DROVANE_INJECT_PROGRAM,
        std::vector<std::string>{"--target", strTarget, "--modes", "calls", "--call-target",
                                 std::to_string(std::stoul(astrAvatars[size_t(i)], nullptr, 16)), "--seconds",
                                 "8", "--rate", "300", "--seed", std::to_string(20 + i)}));
  }
  // The server's output is read all along (a full pipe would stop it).
  long slMemoryMax = slMemoryBefore;
  for (int i = 0; i < 100000 && tpServer.IsRunning(); i++) {
    tpServer.ReadLine(0.2);
    slMemoryMax = std::max(slMemoryMax, ResidentKiB(tpServer.tp_pid));
  }
  for (std::thread& th : ath) th.join();
  ASSERT_TRUE(tpServer.Stop(false, 60.0));
  EXPECT_EQ(tpServer.tp_iStatus, 0);
  for (auto& ptp : aptpInject) {
    ASSERT_TRUE(ptp->Stop(false, 30.0));
    EXPECT_EQ(ptp->tp_iStatus, 0) << ptp->tp_strOut;
    EXPECT_NE(ptp->tp_strOut.find("Injector sent "), std::string::npos) << ptp->tp_strOut;
  }
  EXPECT_NE(aptpInject[0]->tp_strOut.find("flood ports 200"), std::string::npos) << aptpInject[0]->tp_strOut;
  // Bounded: the attack grows the server by no more than a few tables' worth.
  EXPECT_LT(slMemoryMax - slMemoryBefore, 256 * 1024) << slMemoryBefore << " KiB before";
  const std::string strState = Read(strServer + "/state.txt");
  EXPECT_EQ(Count(strState, "\n"), 5) << strState;
  for (int i = 0; i < CLIENTS; i++) {
    SCOPED_TRACE(i);
    const DrovaneEngine::CProgramRun& r = ar[size_t(i)];
    EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
    EXPECT_EQ(Read(astrRoots[size_t(i)] + "/state.txt"), strState);
    const size_t iCalling = r.pr_strOut.find("Calling avatar ");
    ASSERT_NE(iCalling, std::string::npos);
    const int iAvatar = atoi(r.pr_strOut.c_str() + iCalling + 15);
    const std::string strRecord = "Avatar " + std::to_string(iAvatar) +
                                  ": na_iClient=" + std::to_string(iAvatar) +
                                  " na_slLastFromClient=199 na_ctFromClient=200 na_ctClientOutOfOrder=0"
                                  " na_slLastFromServer=199 na_ctFromServer=200 na_ctServerOutOfOrder=0\n";
    // The avatars untouched by the injected calls: on the server and on their client.
    EXPECT_EQ(Count(tpServer.tp_strOut, strRecord), 1) << strRecord;
    EXPECT_EQ(Count(r.pr_strOut, strRecord), 1) << strRecord;
  }
}

}  // namespace
}  // namespace nettest
