// The client role's handling of what a server sends: the tables and their bounds, the remap
// list, creates it must refuse, updates held back, applied or dropped, refusals, disconnects
// and time-outs. The messages are handed to the role as its channel would hand them.
#include <gtest/gtest.h>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/Stream.h"
#include "NetPlayTestSupport.h"
#include "network/Neighbours.h"
#include "network/Replication.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityNetworkDescriptor.h"
#include "world/entities/EntityProperties.h"
#include "world/simulation/Project.h"
#include "world/simulation/Simulation.h"

namespace nettest {
namespace {

class NetClientTest : public CPlayFixture {
 protected:
  std::unique_ptr<CClientInterface> m_pci;
  CRecordingProjectInstance m_pri;

  void SetUp() override {
    CPlayFixture::SetUp();
    priSetCurrent(&m_pri);
    m_pci = std::make_unique<CClientInterface>();
    netSetCurrent(m_pci.get());
    wldtest::CaptureLines([&] { m_pci->Initialize(); });
    m_pci->ni_iState = 5;  // connected and playing
  }
  void TearDown() override {
    netSetCurrent(m_pci.get());
    wldtest::CaptureLines([&] { m_pci.reset(); });
    priSetCurrent(nullptr);
    CPlayFixture::TearDown();
  }
  // Hands the message to the client as its channel would; the lines printed.
  std::vector<std::string> Give(CNetworkMessage& nm, BOOL* pbGoOn = nullptr) {
    return wldtest::CaptureLines([&] {
      CNetworkMessage* pnm = static_cast<CNetworkMessage*>(nm.Clone());
      const BOOL bGoOn = m_pci->ProcessMessage(pnm);
      if (pbGoOn != nullptr) *pbGoOn = bGoOn;
      if (!pnm->nm_bDelayed) delete pnm;
    });
  }
  static bool Has(const std::vector<std::string>& astr, const char* strPart) {
    for (const std::string& str : astr) {
      if (str.find(strPart) != std::string::npos) return true;
    }
    return false;
  }
  // A static entity of the world with an id.
  wldtest::CTstEntity* StaticEntity(ULONG ulID) {
    wldtest::Switches().ts_eneb = NEB_STATIC;
    wldtest::CTstEntity* pen = wldtest::NewObject<wldtest::CTstEntity>();
    wldAddEntity(pen);
    pen->en_ulEntityID = ulID;
    return pen;
  }
  void Remap(ULONG ulID, HANDLE hServer) {
    CNMRemapList nm;
    CRemapListEntry rle;
    rle.rle_ulEntityID = ulID;
    rle.rle_ulHandle = hServer;
    nm.SetData(1, &rle);
    Give(nm);
  }
};

TEST_F(NetClientTest, ModuleAndStringIndexesOutsideTheirRangeAreRefusedWithoutGrowingTheTables) {
  const struct {
    INDEX iIndex;
    bool bKept;
  } acase[] = {{3, true}, {-1, false}, {65535, true}, {65536, false}, {1 << 30, false}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.iIndex);
    Tick(1.5f);  // each refusal is reported
    const INDEX ctModules = m_pci->ci_astrModules.Count(), ctStrings = m_pci->ci_astrIncoming.Count();
    CNMModuleIndex nmm;
    nmm.mi_iModuleIndex = c.iIndex;
    nmm.mi_strModuleName = "Classes/Door.ecl";
    CNMStringIndex nms;
    nms.si_iStringIndex = c.iIndex;
    nms.si_strText = "Open";
    std::vector<std::string> astr = Give(nmm);
    std::vector<std::string> astr2 = Give(nms);
    if (c.bKept) {
      EXPECT_GT(m_pci->ci_astrModules.Count(), c.iIndex);
      EXPECT_STREQ(m_pci->GetModuleName(c.iIndex).c_str(), "Classes/Door.ecl");
      EXPECT_TRUE(m_pci->DoesIncommingStringExist(c.iIndex));
      EXPECT_STREQ(m_pci->GetIncommingString(c.iIndex).c_str(), "Open");
    } else {
      EXPECT_EQ(m_pci->ci_astrModules.Count(), ctModules);
      EXPECT_EQ(m_pci->ci_astrIncoming.Count(), ctStrings);
      EXPECT_TRUE(Has(astr, "Module index")) << (astr.empty() ? "" : astr[0]);
      EXPECT_TRUE(Has(astr2, "String index"));
    }
  }
  EXPECT_FALSE(m_pci->DoesIncommingStringExist(4));  // filled as a gap, never sent
}

TEST_F(NetClientTest, PathsOutsideTheGameAreRefusedForModulesAndWorlds) {
  const struct {
    const char* strPath;
    bool bKept;
  } acase[] = {{"Classes/Door.ecl", true},     {"/etc/passwd", false},      {"../../outside.ecl", false},
               {"Classes/../../x.ecl", false}, {"C:\\Games\\x.ecl", false}, {"", false},
               {"Classes/..x/y.ecl", true}};
  INDEX iModule = 0;
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strPath);
    Tick(1.5f);
    CNMModuleIndex nm;
    nm.SetData(iModule, c.strPath);
    const std::vector<std::string> astr = Give(nm);
    if (c.bKept) {
      EXPECT_STREQ(m_pci->GetModuleName(iModule).c_str(), c.strPath);
      iModule++;
    } else {
      EXPECT_EQ(m_pci->ci_astrModules.Count(), iModule);
      EXPECT_TRUE(Has(astr, "a path outside the game"));
    }
  }
  // A world outside the game ends the connection before anything loads.
  CNMConnectResponse nmr;
  nmr.SetData(TRUE, "../../home/user/secret.wld", "Connection accepted", 0);
  BOOL bGoOn = TRUE;
  Give(nmr, &bGoOn);
  EXPECT_FALSE(bGoOn);
  EXPECT_EQ(m_pci->ni_iState, -1);
  EXPECT_FALSE(simIsLoading());
  ASSERT_FALSE(m_pri.rp_astrMessages.empty());
  EXPECT_EQ(m_pri.rp_astrMessages.back(), "Message.Network.DisconnectedByServer");
}

// The client knows the server's entities by its own handles: a message dump shows the remapped
// handle and the entity's class, and a newer unreliable call replaces the queued one when the
// function, looked up on the client's entity, asks for it.
TEST_F(NetClientTest, DumpsAndQueuedCallsFindTheClientsEntityOfAServerHandle) {
  wldtest::CTstEntity* pen = StaticEntity(7);
  Remap(7, 0x5001);
  const HANDLE hClient = Handle<CEntity>(pen).GetHandle();
  ASSERT_NE(hClient, HANDLE(0x5001));
  CNMDeleteEntity nmDelete;
  nmDelete.de_hEntity = Handle<CEntity>(HANDLE(0x5001));
  conBeginCapture();
  nmDelete.DumpToLog();
  CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 3);
  const std::string strExpected = std::string("  Entity: 0X5001 (remapped: ") +
                                  strPrintF("%1", strArg(hClient, "#X")).c_str() + ")   Class: \"" +
                                  pen->mdGetDataType()->GetNameText() + "\"";
  EXPECT_EQ(std::string(astr[2].c_str()), strExpected);
  // A server handle the client does not know names no entity here.
  nmDelete.de_hEntity = Handle<CEntity>(HANDLE(0x5002));
  conBeginCapture();
  nmDelete.DumpToLog();
  astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 3);
  EXPECT_EQ(std::string(astr[2].c_str()), "  Entity: 0X5002 (remapped: 0)   Class: \"NULL\"");

  static HANDLE _hAskedFor;
  _hAskedFor = 0;
  netSetRPCFunctionFlagsLookup([](BOOL, Handle<CEntity> h, SLONG) -> ULONG {
    _hAskedFor = h.GetHandle();
    return h.Get() != nullptr ? 0x40000u : 0u;
  });
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  CNMUnreliableRPC nmFirst, nmSecond;
  nmFirst.SetData(FALSE, Handle<CEntity>(HANDLE(0x5001)), 3, *pstrm);
  nmSecond.SetData(FALSE, Handle<CEntity>(HANDLE(0x5001)), 3, *pstrm);
  CMessageChannel& mc = m_pci->ci_mcChannel;
  mc.ClearQueues();
  m_pci->SendMessageA(nmFirst);
  m_pci->SendMessageA(nmSecond);
  netSetRPCFunctionFlagsLookup(nullptr);
  EXPECT_EQ(_hAskedFor, hClient);
  EXPECT_EQ(mc.mc_rqOutgoing.Count(), 1);
  mc.ClearQueues();
}

TEST_F(NetClientTest, TheRemapListMapsKnownIdsAndSkipsUnknownOnes) {
  wldtest::CTstEntity* pen = StaticEntity(7);
  Remap(7, 0x5001);
  Remap(99, 0x5002);  // no such id in this world
  Remap(7, 0x5001);   // again: no second entry
  EXPECT_EQ(m_pci->RemapEntityHandle(0x5001).Get(), pen);
  EXPECT_EQ(m_pci->ReverseMapEntityHandle(Handle<CEntity>(pen).GetHandle()).GetHandle(), 0x5001u);
  EXPECT_EQ(m_pci->RemapEntityHandle(0x5002).GetHandle(), 0u);
  EXPECT_EQ(m_pci->RemapCount(), 1);
}

TEST_F(NetClientTest, CreatesNamingABadModuleOrAServerHandleWithALiveEntityAreRefused) {
  StaticEntity(7);
  Remap(7, 0x5001);
  const struct {
    const char* strCase;
    INDEX iModule;
    HANDLE hServer;
    const char* strReason;
  } acase[] = {
      {"module beyond the list", 9, 0x6001, "module 9 is not known"},
      {"negative module", -1, 0x6001, "module -1 is not known"},
      {"a live entity's handle", 0, 0x5001, "already has a live entity"},
      {"a null handle", 0, 0, "the server handle is null"},
      {"a class file that cannot be read", 0, 0x6002, "Failed to create an entity"},
  };
  CNMModuleIndex nmm;
  nmm.SetData(0, "Classes/Missing.ecl");
  Give(nmm);
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    const INDEX ctEntities = m_pwo->wo_cenEntities.Count();
    CNMCreateEntity nm;
    nm.SetData(Handle<CEntity>(c.hServer), 0xFFFFFFFFu, c.iModule, 31);
    Tick(1.5f);  // each refusal is reported
    const std::vector<std::string> astr = Give(nm);
    EXPECT_TRUE(Has(astr, c.strReason)) << (astr.empty() ? "" : astr[0]);
    EXPECT_EQ(m_pwo->wo_cenEntities.Count(), ctEntities);
  }
  EXPECT_EQ(m_pci->RemapCount(), 1);
  EXPECT_EQ(m_pci->RemapEntityHandle(0x6001).GetHandle(), 0u);
}

TEST_F(NetClientTest, UpdatesWaitForTheirEntityAreAppliedOnceItIsKnownAndStaleOnesAreDropped) {
  wldtest::CTstEntity* pen = StaticEntity(7);
  CNMUpdateEntity nm;
  nm.SetData(Handle<CEntity>(0x5001));
  nm.nm_slGeneralSequence = 10;
  nm.nm_slReliableSequence = 50;  // the reliable stream has not got that far
  Give(nm);
  ASSERT_EQ(m_pci->ci_apdmDelayed.Count(), 1);
  Remap(7, 0x5001);
  m_pci->ProcessDelayedMessages();
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 0);
  EXPECT_EQ(pen->GetLastUpdateSequence(), 10);
  // An older update arriving late changes nothing.
  nm.nm_slGeneralSequence = 8;
  Give(nm);
  EXPECT_EQ(pen->GetLastUpdateSequence(), 10);
  nm.nm_slGeneralSequence = 12;
  Give(nm);
  EXPECT_EQ(pen->GetLastUpdateSequence(), 12);
  // An update for an entity whose create the reliable stream has passed is dropped at once.
  m_pci->ci_mcChannel.mc_slLastDeliveredReliable = 60;
  CNMUpdateEntity nmGone;
  nmGone.SetData(Handle<CEntity>(0x7001));
  nmGone.nm_slReliableSequence = 55;
  Give(nmGone);
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 0);
}

TEST_F(NetClientTest, HeldBackMessagesAreBoundedAndDroppedAfterTheDelayLimit) {
  for (INDEX i = 0; i < CClientInterface::CLI_MAX_DELAYED + 300; i++) {
    CNMUpdateEntity nm;
    nm.SetData(Handle<CEntity>(HANDLE(0x10000 + i)));
    nm.nm_slReliableSequence = 1000;
    Give(nm);
  }
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), CClientInterface::CLI_MAX_DELAYED);
  m_pci->ProcessDelayedMessages();
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), CClientInterface::CLI_MAX_DELAYED);  // still waiting
  Tick(net_fMessageDelayLimit + 0.5f);
  m_pci->ProcessDelayedMessages();
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 0);
}

TEST_F(NetClientTest, ARefusedConnectionClosesTheRoleAndTellsTheHostWhy) {
  CNMConnectResponse nm;
  nm.SetData(FALSE, "", "ZIZAServer.WrongPassword=Wrong password", -1);
  BOOL bGoOn = TRUE;
  const std::vector<std::string> astr = Give(nm, &bGoOn);
  EXPECT_FALSE(bGoOn);
  EXPECT_EQ(m_pci->ni_iState, -1);
  EXPECT_TRUE(Has(astr, "Reason: Wrong password"));
  ASSERT_FALSE(m_pri.rp_astrMessages.empty());
  EXPECT_EQ(m_pri.rp_astrMessages.back(), "Message.Network.DisconnectedByServer");
}

TEST_F(NetClientTest, ADisconnectMessageEndsTheStepsMessageLoopAndTerminates) {
  CNMDisconnect nm;
  nm.SetData("ZIZAServer.Kicked=Kicked by the server.");
  BOOL bGoOn = TRUE;
  Give(nm, &bGoOn);
  EXPECT_FALSE(bGoOn);
  EXPECT_EQ(m_pci->ni_iState, -1);
  ASSERT_FALSE(m_pri.rp_astrMessages.empty());
  EXPECT_EQ(m_pri.rp_astrMessages.back(), "Message.Network.DisconnectedByServer");
}

TEST_F(NetClientTest, ASilentServerTimesOutAConnectedClient) {
  wldtest::CaptureLines([&] { m_pci->Step(); });
  EXPECT_EQ(m_pci->ni_iState, 5);
  Tick(net_fProblemsTimeout + 0.5f);
  const std::vector<std::string> astr = wldtest::CaptureLines([&] { m_pci->Step(); });
  EXPECT_EQ(m_pci->ni_iState, -1);
  EXPECT_TRUE(Has(astr, "Client disconnected because of timeout."));
  ASSERT_FALSE(m_pri.rp_astrMessages.empty());
  EXPECT_EQ(m_pri.rp_astrMessages.back(), "Message.Network.DisconnectedByServer");
}

TEST_F(NetClientTest, MessagesOnlyAClientSendsAreReportedAndDroppedWithARateLimit) {
  INDEX ctReports = 0;
  for (INDEX i = 0; i < 50; i++) {
    CNMConnectRequest nm;
    nm.AcquireData();
    BOOL bGoOn = FALSE;
    const std::vector<std::string> astr = Give(nm, &bGoOn);
    EXPECT_TRUE(bGoOn);
    ctReports += Has(astr, "unknown type");
  }
  EXPECT_GE(ctReports, 1);
  EXPECT_LE(ctReports, CPeerReports::PR_PER_SECOND);
  EXPECT_EQ(m_pci->ni_iState, 5);
}

TEST_F(NetClientTest, TheClientFollowsTheServersPauseAndClosesWhenTheServersWorldChangeFailed) {
  CSimulation* psim = simGetCurrent();
  psim->si_bPaused = FALSE;
  psim->si_bPauseRequested = FALSE;
  psim->si_bConnected = TRUE;  // as joining made it
  CSessionParams sp;
  sp.sp_bPaused = TRUE;
  CNMSessionParams nm;
  nm.SetData(sp);
  Give(nm);
  EXPECT_TRUE(simIsPaused());
  sp.sp_bPaused = FALSE;
  nm.SetData(sp);
  Give(nm);
  EXPECT_FALSE(simIsPaused());
  // A successful change goes on; a failed one closes the role.
  CNMPostWorldChange nmPost;
  nmPost.SetData(TRUE);
  Give(nmPost);
  EXPECT_EQ(m_pci->ni_iState, 5);
  nmPost.SetData(FALSE);
  const std::vector<std::string> astr = Give(nmPost);
  EXPECT_EQ(m_pci->ni_iState, -1);
  EXPECT_TRUE(Has(astr, "Server failed changing to new world."));
}

TEST_F(NetClientTest, ACallsStringsAreAnnouncedOnceBeforeTheCallLeaves) {
  EXPECT_EQ(m_pci->GetOutgoingStringIndex("Door"), 0);
  EXPECT_EQ(m_pci->GetOutgoingStringIndex("Lamp"), 1);
  EXPECT_EQ(m_pci->GetOutgoingStringIndex("Door"), 0);
  ASSERT_EQ(m_pci->ci_mcChannel.mc_rqOutgoing.Count(), 2);
  const CNMStringIndex* p0 = dynamic_cast<const CNMStringIndex*>(m_pci->ci_mcChannel.mc_rqOutgoing[0]);
  ASSERT_NE(p0, nullptr);
  EXPECT_EQ(p0->si_iStringIndex, 0);
  EXPECT_STREQ(p0->si_strText.c_str(), "Door");
  EXPECT_TRUE(p0->IsReliable());
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

const char* const _strDoorScript =
    "ver(1) class CNetDoor : CEntity {\n"
    "  var _(1) net IDENT nd_idState;\n"
    "  var _(2) net FLOAT nd_fOpen;\n"
    "  var _(3) net Handle<CEntity> nd_hOther;\n"
    "};\n"
    "ver(1) class CNetDoorProperties : CEntityProperties { var _(1) SLONG dp_sl; };\n"
    "entityclass(61, CNetDoor, CNetDoorProperties);\n";

class NetClientStringsTest : public NetClientTest {
 protected:
  CEntityClass* m_pecDoor = nullptr;
  void SetUp() override {
    NetClientTest::SetUp();
    CScriptModule* psm = Compile(_strDoorScript, "Temp/NetClientStringsTest.scm");
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* p = ent_cecClasses.Pointer(i);
      if (p->ec_pdtEntity != nullptr && strcmp(p->ec_pdtEntity->GetNameText(), "CNetDoor") == 0)
        m_pecDoor = p;
    }
    ASSERT_NE(m_pecDoor, nullptr);
  }
  CEntity* NewDoor() {
    CEntityProperties* pep = m_pecDoor->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    return pep->ep_penEntity;
  }
  UBYTE* Member(CEntity* pen, const char* strName) {
    CEntityNetworkDescriptor* pend = m_pecDoor->ec_pndNetwork;
    for (INDEX i = 0; i < pend->end_aemdMembers.Count(); i++) {
      if (std::string(pend->end_aemdMembers[i].emd_strName.c_str()).find(strName) != std::string::npos) {
        return reinterpret_cast<UBYTE*>(pen) + pend->end_aemdMembers[i].emd_slOffset;
      }
    }
    ADD_FAILURE() << strName;
    return nullptr;
  }
  // An update of the door as a server would write it, its string table holding ctStrings
  // others first: the state's text becomes string ctStrings.
  CNMUpdateEntity UpdateOf(CEntity* penServer, HANDLE hServer, SLONG slGeneral, INDEX ctStrings) {
    CStringArray astr;
    for (INDEX i = 0; i < ctStrings; i++) astr.Push() = CString(std::to_string(i).c_str());
    net_psaStringArray = &astr;
    CEntity* penBaseline =
        static_cast<CEntity*>(static_cast<CObject*>(mdNew(penServer->mdGetDataType()).mp_pObject));
    netWriteUpdateObject(CMetaPointer(penServer->mdGetDataType(), penServer),
                         CMetaPointer(penBaseline->mdGetDataType(), penBaseline));
    net_psaStringArray = nullptr;
    penBaseline->DeleteInternally();
    CNMUpdateEntity nm;
    nm.SetData(Handle<CEntity>(hServer));
    nm.nm_slGeneralSequence = slGeneral;
    return nm;
  }
};

TEST_F(NetClientStringsTest, AnUpdateWaitsForItsStringIsAppliedWhenItArrivesAndDroppedWhenItNeverDoes) {
  CEntity* penServer = NewDoor();
  CEntity* penClient = NewDoor();
  penClient->en_ulEntityID = 77;
  const IDENT idOpen = strConvertStringToID("Open");
  memcpy(Member(penServer, "nd_idState"), &idOpen, sizeof(idOpen));
  const FLOAT fHalf = 0.5f;
  memcpy(Member(penServer, "nd_fOpen"), &fHalf, 4);
  Remap(77, 0x5001);
  ASSERT_EQ(m_pci->RemapEntityHandle(0x5001).Get(), penClient);
  CNMUpdateEntity nm = UpdateOf(penServer, 0x5001, 20, 0);
  ASSERT_GT(nm.GetDataSize(), 0);
  Give(nm);
  // Held back: string 0 has not arrived, so nothing of the update is applied yet.
  ASSERT_EQ(m_pci->ci_apdmDelayed.Count(), 1);
  FLOAT f;
  memcpy(&f, Member(penClient, "nd_fOpen"), 4);
  EXPECT_EQ(f, 0.0f);
  CNMStringIndex nms;
  nms.SetData(0, "Open");
  Give(nms);  // the string retries what waits for it at once
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 0);
  IDENT id;
  memcpy(&id, Member(penClient, "nd_idState"), sizeof(id));
  EXPECT_STREQ(strConvertIDToString(id), "Open");
  memcpy(&f, Member(penClient, "nd_fOpen"), 4);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(penClient->GetLastUpdateSequence(), 20);
  // A string lost for longer than the delay limit: the update goes.
  const IDENT idShut = strConvertStringToID("Shut");
  memcpy(Member(penServer, "nd_idState"), &idShut, sizeof(idShut));
  CNMUpdateEntity nm2 = UpdateOf(penServer, 0x5001, 21, 5);  // naming string 5, which never comes
  Give(nm2);
  ASSERT_EQ(m_pci->ci_apdmDelayed.Count(), 1);
  Tick(net_fMessageDelayLimit + 0.5f);
  m_pci->ProcessDelayedMessages();
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 0);
  memcpy(&id, Member(penClient, "nd_idState"), sizeof(id));
  EXPECT_STREQ(strConvertIDToString(id), "Open");
  EXPECT_EQ(penClient->GetLastUpdateSequence(), 20);
}

// The server's baseline takes an update once its batch is acknowledged, so the next update
// carries only what changed since. An update held back for its string must not be overtaken by
// a later one: the later one waits behind it, and both apply in order when the string comes
// (or the later one alone when the held one is given up).
TEST_F(NetClientStringsTest, ALaterUpdateWaitsBehindOneHeldBackForItsStringAndNothingIsLost) {
  CEntity* penServer = NewDoor();
  CEntity* penClient = NewDoor();
  penClient->en_ulEntityID = 76;
  Remap(76, 0x5001);
  auto Set = [&](const char* strState, FLOAT fOpen) {
    const IDENT id = strState[0] != 0 ? strConvertStringToID(strState) : IDENT();
    memcpy(Member(penServer, "nd_idState"), &id, sizeof(id));
    memcpy(Member(penServer, "nd_fOpen"), &fOpen, 4);
  };
  auto State = [&] {
    IDENT id;
    memcpy(&id, Member(penClient, "nd_idState"), sizeof(id));
    return std::string(strConvertIDToString(id));
  };
  auto Open = [&] {
    FLOAT f;
    memcpy(&f, Member(penClient, "nd_fOpen"), 4);
    return f;
  };
  Set("Open", 0.5f);
  CNMUpdateEntity nm20 = UpdateOf(penServer, 0x5001, 20, 0);  // names string 0, not here yet
  Set("", 0.75f);
  CNMUpdateEntity nm21 = UpdateOf(penServer, 0x5001, 21, 0);  // the float alone, no string
  Give(nm20);
  Give(nm21);
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 2);
  m_pci->ProcessDelayedMessages();  // the frame's walk keeps the order too
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 2);
  EXPECT_EQ(Open(), 0.0f);
  CNMStringIndex nms;
  nms.SetData(0, "Open");
  Give(nms);
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 0);
  EXPECT_EQ(State(), "Open");
  EXPECT_EQ(Open(), 0.75f);
  EXPECT_EQ(penClient->GetLastUpdateSequence(), 21);
  // A held update whose string never comes is given up after the delay limit; the one behind
  // it applies then.
  Set("Shut", 0.25f);
  CNMUpdateEntity nm22 = UpdateOf(penServer, 0x5001, 22, 5);  // names string 5, which never comes
  Set("", 1.0f);
  CNMUpdateEntity nm23 = UpdateOf(penServer, 0x5001, 23, 0);
  Give(nm22);
  Give(nm23);
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 2);
  Tick(net_fMessageDelayLimit + 0.5f);
  m_pci->ProcessDelayedMessages();
  EXPECT_EQ(m_pci->ci_apdmDelayed.Count(), 0);
  EXPECT_EQ(State(), "Open");
  EXPECT_EQ(Open(), 1.0f);
  EXPECT_EQ(penClient->GetLastUpdateSequence(), 23);
}

TEST_F(NetClientStringsTest, HandlesAServerNamesCannotGrowTheRemapTableWithoutBound) {
  CEntity* penServer = NewDoor();
  CEntity* penClient = NewDoor();
  penClient->en_ulEntityID = 79;
  Remap(79, 0x5001);
  CNMStringIndex nms;
  nms.SetData(0, "");
  Give(nms);
  m_pci->ci_ctMaxRemap = 40;
  for (INDEX i = 0; i < 100; i++) {
    const HANDLE h = HANDLE(0x20000 + i);  // a handle the client never heard of
    memcpy(Member(penServer, "nd_hOther"), &h, sizeof(h));
    CNMUpdateEntity nm = UpdateOf(penServer, 0x5001, 100 + i, 0);
    Give(nm);
  }
  EXPECT_EQ(m_pci->RemapCount(), 40);
  HANDLE hMember;
  memcpy(&hMember, Member(penClient, "nd_hOther"), sizeof(hMember));
  EXPECT_EQ(hMember, 0u);  // beyond the bound a handle maps to none
  EXPECT_EQ(penClient->GetLastUpdateSequence(), 199);
}

TEST_F(NetClientStringsTest, AHandleToAnEntityTheClientHasNotSeenGetsAReservedHandle) {
  CEntity* penServer = NewDoor();
  CEntity* penServerOther = NewDoor();  // the server's entity the update refers to
  CEntity* penClient = NewDoor();
  penClient->en_ulEntityID = 78;
  const HANDLE hOther = Handle<CEntity>(penServerOther).GetHandle();
  memcpy(Member(penServer, "nd_hOther"), &hOther, sizeof(hOther));
  Remap(78, 0x5001);
  CNMUpdateEntity nm = UpdateOf(penServer, 0x5001, 30, 0);
  CNMStringIndex nms;
  nms.SetData(0, "");  // the empty state's text, string 0
  Give(nms);
  Give(nm);
  HANDLE hMember;
  memcpy(&hMember, Member(penClient, "nd_hOther"), sizeof(hMember));
  // Not the server's handle: a handle of the client's own, reserved for the entity to come.
  EXPECT_NE(hMember, 0u);
  EXPECT_NE(hMember, hOther);
  EXPECT_EQ(Handle<CEntity>(hMember).Get(), nullptr);
  EXPECT_EQ(m_pci->RemapEntityHandle(hOther).GetHandle(), hMember);
  EXPECT_EQ(m_pci->ReverseMapEntityHandle(hMember).GetHandle(), hOther);
  // A second update naming it maps to the same reserved handle.
  CNMUpdateEntity nm2 = UpdateOf(penServer, 0x5001, 31, 0);
  Give(nm2);
  HANDLE hMember2;
  memcpy(&hMember2, Member(penClient, "nd_hOther"), sizeof(hMember2));
  EXPECT_EQ(hMember2, hMember);
}

}  // namespace
}  // namespace nettest
