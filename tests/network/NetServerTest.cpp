// The server role over loopback sockets, with hand-driven clients: admission into the session's
// slots, kicks, time-outs, a server that may not send, world changes and the call filter.
#include <gtest/gtest.h>

#include "NetPlayTestSupport.h"
#include "network/Neighbours.h"
#include "world/simulation/Simulation.h"

namespace nettest {
namespace {

// Fixture for tests that start a server with StartServer and step it together with hand-driven
// clients. In the record states checked below, 0 is a connection without a request, 3 an admitted
// client, 4 one being disconnected and -1 a free record.
class NetServerTest : public CPlayFixture {
 protected:
  // Queueing sends nothing by itself; the five rounds carry the message over and let the server
  // free the record and its slot.
  void Leave(CHandClient& hc) {
    CNMDisconnect nm;
    hc.hc_mc.QueueMessage(&nm);
    Rounds({&hc}, 5);
  }
  // Reads through m_psi, so it may be called only while a server exists, from StartServer until
  // m_psi is reset.
  CNetworkSession& Session() { return *m_psi->si_pnsSession; }
};

// Each case starts its own server, makes one request, checks the answer and the slot counts, then
// checks that the counts return to what they were before the client came.
TEST_F(NetServerTest, AdmitsByVersionSlotsAndPasswordsAndRestoresTheCountsWhenTheClientLeaves) {
  const struct {
    const char* strCase;
    SLONG slPublic, slPrivate;
    const char *strConnect, *strVIP;
    BOOL bPrivate;
    const char* strPassword;
    bool bBadVersion;
    const char* strReason;  // null: accepted
    // The counts expected while the client's record is still held. The server's own public slot is
    // included: with 3 public slots and one accepted client, 2 are used; after a refusal, 1.
    INDEX ctUsedPublic, ctUsedPrivate;
  } acase[] = {
      {"open server", 3, 0, "", "", FALSE, "", false, nullptr, 2, 0},
      {"full: the server holds its only slot", 1, 0, "", "", FALSE, "", false, "No free slots available", 1,
       0},
      {"wrong password", 3, 0, "secret", "", FALSE, "guess", false, "Wrong password", 1, 0},
      {"right password", 3, 0, "secret", "", FALSE, "secret", false, nullptr, 2, 0},
      {"VIP with its password", 2, 2, "", "vip", TRUE, "vip", false, nullptr, 1, 1},
      {"VIP with a wrong password takes a free public slot", 2, 2, "", "vip", TRUE, "x", false, nullptr, 2,
       0},
      {"VIP without private slots, wrong public password", 2, 0, "pub", "", TRUE, "x", false,
       "Wrong password", 1, 0},
      {"private slots only, public request", 1, 2, "", "", FALSE, "", false, "No free slots available", 1, 0},
      {"version mismatch", 3, 0, "", "", FALSE, "", true, "Version mismatch", 1, 0},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    net_strConnectPassword = c.strConnect;
    net_strVIPPassword = c.strVIP;
    StartServer(c.slPublic, c.slPrivate);
    // Taken after the server has started, so its own slot is already counted, and before the
    // client asks for one.
    const INDEX ctFreePublic = Session().ns_ctFreePublic, ctUsedPublic = Session().ns_ctUsedPublic;
    const INDEX ctFreePrivate = Session().ns_ctFreePrivate, ctUsedPrivate = Session().ns_ctUsedPrivate;
    {
      CHandClient hc;
      const INDEX iSlot = Request(hc, c.bPrivate, c.strPassword, c.bBadVersion ? "0.0.0.0" : nullptr);
      ASSERT_GE(iSlot, 0);
      if (c.strReason == nullptr) {
        // The whole list is compared, so a second acceptance would fail the test as well as a
        // missing one.
        ASSERT_EQ(hc.hc_re.re_aiAccepted, std::vector<INDEX>{1});
        EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 3);
        EXPECT_EQ(hc.hc_re.Count(NMT_DISCONNECT), 0);
      } else {
        EXPECT_TRUE(hc.hc_re.re_aiAccepted.empty());
        ASSERT_EQ(hc.hc_re.re_astrReasons.size(), 1u);
        EXPECT_EQ(hc.hc_re.re_astrReasons[0], c.strReason);
      }
      EXPECT_EQ(Session().ns_ctUsedPublic, c.ctUsedPublic);
      EXPECT_EQ(Session().ns_ctUsedPrivate, c.ctUsedPrivate);
      if (c.strReason == nullptr) {
        // An accepted client that says goodbye is freed within a few rounds, without waiting for
        // the disconnect period as a refused one does.
        Leave(hc);
      } else {
        Tick(net_fDisconnectPeriod + 0.5f);  // the refused record is freed after the disconnect period
        Rounds({&hc}, 3);
      }
      EXPECT_EQ(m_psi->Record(iSlot).rc_iState, -1);
      // The record and the connection under it are separate, and both must be free before the slot
      // index can serve another client.
      EXPECT_FALSE(m_psi->ni_ciComm.ci_acnConnections[iSlot].cn_bUsed);
    }
    // Free and used counts are compared separately, so a slot that is given back on one side alone
    // shows up.
    EXPECT_EQ(Session().ns_ctFreePublic, ctFreePublic);
    EXPECT_EQ(Session().ns_ctUsedPublic, ctUsedPublic);
    EXPECT_EQ(Session().ns_ctFreePrivate, ctFreePrivate);
    EXPECT_EQ(Session().ns_ctUsedPrivate, ctUsedPrivate);
    // The server must be gone before the next case starts another with other slot numbers; what it
    // prints while closing is swallowed.
    wldtest::CaptureLines([&] { m_psi.reset(); });
  }
  // The passwords are globals that outlive the fixture's server, so they are cleared for the tests
  // that follow.
  net_strConnectPassword = "";
  net_strVIPPassword = "";
}

TEST_F(NetServerTest, ASecondConnectRequestOfAnAdmittedClientTakesNoFurtherSlot) {
  StartServer(4, 0);
  CHandClient hc;
  const INDEX iSlot = Request(hc, FALSE, "");
  ASSERT_EQ(hc.hc_re.re_aiAccepted, std::vector<INDEX>{1});
  EXPECT_EQ(Session().ns_ctUsedPublic, 2);
  // Rounds run after each request, so the server meets every repeat while the client is already
  // admitted, not as one batch.
  for (INDEX i = 0; i < 3; i++) {
    CNMConnectRequest nm;
    nm.AcquireData();
    hc.hc_mc.QueueMessage(&nm);
    Rounds({&hc}, 3);
  }
  EXPECT_EQ(Session().ns_ctUsedPublic, 2);
  // The repeats are not answered either: the one response is that to the first request.
  EXPECT_EQ(hc.hc_re.Count(NMT_REP_CONNECT), 1);
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 3);
  Leave(hc);
  EXPECT_EQ(Session().ns_ctUsedPublic, 1);
}

TEST_F(NetServerTest, KicksActOnceOnOpenClientRecordsAndRefuseOtherIndexes) {
  StartServer(4, 0);
  CHandClient hc;
  const INDEX iSlot = Request(hc, FALSE, "");
  ASSERT_GE(iSlot, 0);
  std::vector<std::string> astr = wldtest::CaptureLines([&] {
    serKickClient(iSlot);
    serKickClient(iSlot);  // already leaving: nothing more
  });
  Rounds({&hc}, 5);
  // Comparing the whole list also proves that the second kick sent no second reason.
  ASSERT_EQ(hc.hc_re.re_astrReasons, std::vector<std::string>{"Kicked by the server."});
  // The kicked client's record stays in state 4 until the disconnect period is over; it is found
  // free further down.
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 4);
  // The demo recorder's index is not a client's; 16 is the connectionless slot's; a free index
  // has no record to act on.
  astr = wldtest::CaptureLines([&] { serKickClient(17); });
  EXPECT_EQ(astr, std::vector<std::string>{"Invalid client index."});
  astr = wldtest::CaptureLines([&] { serKickClient(-1); });
  EXPECT_EQ(astr, std::vector<std::string>{"Invalid client index."});
  // Only one client is connected, so the next index is free; the remainder wraps 15 round to 0.
  const INDEX iFree = (iSlot + 1) % 16;
  astr = wldtest::CaptureLines([&] {
    serKickClient(iFree);
    serKickClient(16);
  });
  EXPECT_TRUE(astr.empty());
  EXPECT_EQ(m_psi->Record(iFree).rc_iState, -1);
  EXPECT_EQ(m_psi->Record(16).rc_iState, -1);
  Tick(net_fDisconnectPeriod + 0.5f);
  Rounds({&hc}, 2);
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, -1);
  // Back to the server's own slot. Two kicks gave the slot back once, not twice.
  EXPECT_EQ(Session().ns_ctUsedPublic, 1);
}

TEST_F(NetServerTest, ASilentClientTimesOutAndAConnectionWithoutARequestIsFreedAfterTheConnectionTimeOut) {
  StartServer(4, 0);
  CHandClient hcSilent, hcNoRequest;
  const INDEX iSilent = Request(hcSilent, FALSE, "");
  ASSERT_GE(iSilent, 0);
  // Opens a connection but sends no connect request, so the record stays in state 0 and holds no
  // slot.
  const INDEX iNoRequest = Open(hcNoRequest);
  ASSERT_GE(iNoRequest, 0);
  EXPECT_EQ(m_psi->Record(iNoRequest).rc_iState, 0);
  // Both stop sending; the server still steps.
  Tick(net_fConnectionTimeout + 0.5f);
  // With an empty list no client takes part in the round, which is what makes both of them silent.
  Rounds({}, 1);
  EXPECT_EQ(m_psi->Record(iNoRequest).rc_iState, 4);
  EXPECT_EQ(m_psi->Record(iSilent).rc_iState, 4);
  // Freeing takes two steps: the time-out puts a record into state 4, and the disconnect period
  // must pass as well before it becomes -1.
  Tick(net_fDisconnectPeriod + 0.5f);
  Rounds({}, 1);
  EXPECT_EQ(m_psi->Record(iNoRequest).rc_iState, -1);
  EXPECT_EQ(m_psi->Record(iSilent).rc_iState, -1);
  EXPECT_FALSE(m_psi->ni_ciComm.ci_acnConnections[iNoRequest].cn_bUsed);
  EXPECT_EQ(Session().ns_ctUsedPublic, 1);
  // The client sat out the last rounds, so the server's goodbye still waits at its socket. Pumping
  // by hand fetches it, and the second Drain takes out the messages that came with it.
  hcSilent.Drain();
  hcSilent.hc_ci.PumpConnections();
  hcSilent.Drain();
  EXPECT_EQ(hcSilent.hc_re.re_astrReasons, std::vector<std::string>{"Connection timeout."});
}

TEST_F(NetServerTest, WithSendingOffTheServerReceivesAndTimesOutButSendsNothing) {
  StartServer(4, 0);
  CHandClient hc;
  const INDEX iSlot = Open(hc);
  ASSERT_GE(iSlot, 0);
  // Switched off after Open, since the test needs an open connection, and before the request, so
  // that its answer is already held back.
  ser_bAllowSend = FALSE;
  CNMConnectRequest nm;
  nm.AcquireData();
  hc.hc_mc.QueueMessage(&nm);
  // Far more rounds than the request needs, so a keep-alive would have had time to show up.
  Rounds({&hc}, 30);
  // The request was handled, but no datagram came back: not even a keep-alive.
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 3);
  EXPECT_TRUE(hc.hc_re.re_aslTypes.empty());
  hc.hc_ci.PumpConnections();  // nothing waits at the client's socket either
  EXPECT_EQ(hc.hc_ci.ci_acnConnections[0].cn_pbInput.GetTotalDataSize(), 0u);
  // The client is admitted by now, and it is the problems time-out that puts its silent record
  // into state 4.
  Tick(net_fProblemsTimeout + 0.5f);
  Rounds({}, 1);
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 4);
  Rounds({&hc}, 5);
  // The goodbye of the time-out is held back too, unlike the "Connection timeout." a client gets
  // when sending is on.
  EXPECT_TRUE(hc.hc_re.re_aslTypes.empty());
  ser_bAllowSend = TRUE;
}

TEST_F(NetServerTest, AFailedWorldChangeStillSendsTheListsAndRebuildsTheRelevantSets) {
  StartServer(4, 0);
  // Added before the client connects, so the list is sent once on admission and the count taken
  // below starts at 1.
  m_psi->si_astrModules.Push() = "Classes/Crate.ecl";  // one module the clients must hear of again
  CHandClient hc;
  const INDEX iSlot = Request(hc, FALSE, "");
  ASSERT_EQ(hc.hc_re.re_aiAccepted, std::vector<INDEX>{1});
  Rounds({&hc}, 5);
  const INDEX ctModules = hc.hc_re.Count(NMT_MODULEINDEX);
  const INDEX ctRemaps = hc.hc_re.Count(NMT_REMAPLIST);
  m_psi->OnWorldStop();  // the simulation stops the world, then tells of the change
  m_psi->PreWorldChange("Levels/Next.wld");
  Rounds({&hc}, 3);
  EXPECT_EQ(hc.hc_re.Count(NMT_PRE_WORLD_CHANGE), 1);
  // FALSE reports that the new world failed to load. The clients must still get the message, and
  // sending must be unblocked again.
  m_psi->PostWorldChange(FALSE);
  Rounds({&hc}, 5);
  ASSERT_EQ(hc.hc_re.Count(NMT_POST_WORLD_CHANGE), 1);
  for (const auto& pnm : hc.hc_apnm) {
    if (pnm->nm_eType == NMT_POST_WORLD_CHANGE) {
      EXPECT_FALSE(static_cast<CNMPostWorldChange*>(pnm.get())->powc_bSuccess);
    }
  }
  // Guards the doubled count below: with no modules it would compare 0 with 0 and prove nothing.
  EXPECT_EQ(ctModules, 1);
  // Once on admission and once after the world change, so 1 becomes 2.
  EXPECT_EQ(hc.hc_re.Count(NMT_MODULEINDEX), 2 * ctModules);
  EXPECT_EQ(hc.hc_re.Count(NMT_REMAPLIST), 2 * ctRemaps);
  EXPECT_FALSE(m_psi->IsMessageSendingBlocked());
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 3);
}

TEST_F(NetServerTest, AWideServerHasAsManySlotsAsTheSettingSaysAndIdsOfTheWideLayout) {
  // Must be set before the server starts, which takes its number of slots from it.
  net_iMaxClients = 72;
  // 73 public slots: 72 for clients and one for the server itself.
  StartServer(73, 0);
  // Client slots are 0 to 71, the connectionless slot follows at 72 and the demo recorder at 73.
  EXPECT_EQ(m_psi->si_ctClientSlots, 72);
  EXPECT_EQ(m_psi->ni_ciComm.BroadcastSlot(), 72);
  EXPECT_EQ(m_psi->RecorderIndex(), 73);
  std::vector<std::unique_ptr<CHandClient>> apc;
  for (INDEX i = 0; i < 20; i++) {
    apc.push_back(std::make_unique<CHandClient>());
    ASSERT_GE(Request(*apc.back(), FALSE, ""), 0) << i;
    // The list holds 1 for each of the twenty, though they sit in different slots at the same
    // time, so this number is not the slot index.
    ASSERT_EQ(apc.back()->hc_re.re_aiAccepted, std::vector<INDEX>{1}) << i;
  }
  for (INDEX i = 0; i < 20; i++) {
    // In the wide layout the slot is the id's remainder by 128. The client's copy of the id thus
    // leads to its record on the server.
    const UWORD uwID = apc[i]->hc_ci.ci_acnConnections[0].cn_adrAddress.adr_uwID;
    EXPECT_EQ(m_psi->Record(uwID % 128).rc_iState, 3);
    EXPECT_LT(uwID % 128, 72);
  }
  EXPECT_EQ(Session().ns_ctUsedPublic, 21);
  // The layout's ids never give the connectionless marker.
  for (INDEX iSlot = 0; iSlot < 128; iSlot++) {
    // The time part repeats after 512 values, as 128 * 512 is the full range of a 16-bit id, so
    // 600 covers every id of a slot and the wrap.
    for (SQUAD sq = 0; sq < 600; sq++) {
      EXPECT_NE(CCommunicationInterface::MakeConnectionID(iSlot, Time{sq}, 72), NET_CONNECTIONLESS_ID);
    }
  }
  // The id is the slot plus 128 times the time's remainder by 512: slot 5 at time 3 gives 389, and
  // so does time 515 in the next line.
  EXPECT_EQ(CCommunicationInterface::MakeConnectionID(5, Time{3}, 72), 5 + 128 * 3);
  EXPECT_EQ(CCommunicationInterface::MakeConnectionID(5, Time{512 + 3}, 72), 5 + 128 * 3);
  // The exception to that rule: slot 47 at time 94 would give 47 + 128 * 94 = 12079, but the time
  // part moves on to 95 and the id is 12207.
  EXPECT_EQ(CCommunicationInterface::MakeConnectionID(47, Time{94}, 72), 47 + 128 * 95);
  // Back to 0, with which a server has its usual 16 client slots.
  net_iMaxClients = 0;
}

TEST_F(NetServerTest, ADatagramWithAClientsIdFromAnotherPortOfTheSameHostIsDropped) {
  StartServer(4, 0);
  CHandClient hc;
  const INDEX iSlot = Request(hc, FALSE, "");
  ASSERT_GE(iSlot, 0);
  const UWORD uwID = hc.hc_ci.ci_acnConnections[0].cn_adrAddress.adr_uwID;
  // A socket of its own, so the datagram has the client's host address and id but another source
  // port.
  CRawSocket rs;
  std::vector<UBYTE> aub(43, 0x5A);  // session data with the client's id
  aub[0] = 5;
  // The id follows the first byte, low byte first.
  aub[1] = UBYTE(uwID);
  aub[2] = UBYTE(uwID >> 8);
  rs.SendTo(ServerPort(m_psi->ni_ciComm), aub);
  // Gives the datagram time to arrive; the pump below runs once and does not wait for it.
  usleep(1000);
  net_bReportMiscErrors = TRUE;
  // Only the sockets are pumped, without a whole server step, so data taken for the client's would
  // still lie in the input buffer checked below.
  std::vector<std::string> astr = wldtest::CaptureLines([&] { m_psi->ni_ciComm.PumpConnections(); });
  net_bReportMiscErrors = FALSE;
  EXPECT_EQ(m_psi->ni_ciComm.ci_acnConnections[iSlot].cn_pbInput.GetTotalDataSize(), 0u);
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_NE(astr[0].find("Invalid message from: 127.0.0.1"), std::string::npos);
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

TEST_F(NetServerTest, ACallOnADynamicEntityReachesOnlyTheClientsItIsRelevantToAndOneOnAStaticEntityAll) {
  const FLOAT fOldDistance = net_fMaxRelevantDistance;
  net_fMaxRelevantDistance = 100.0f;
  // Set before the entity is added, so it is dynamic from the start. The same entity is turned
  // static further down.
  wldtest::Switches().ts_eneb = NEB_DYNAMIC;
  wldtest::CTstEntity* pen = wldtest::NewObject<wldtest::CTstEntity>();
  wldAddEntity(pen);
  StartServer(4, 0);
  CHandClient hcNear, hcFar;
  const INDEX iNear = Request(hcNear, FALSE, "");
  const INDEX iFar = Request(hcFar, FALSE, "");
  ASSERT_GE(iNear, 0);
  ASSERT_GE(iFar, 0);
  m_psi->Record(iNear).rc_spIncoming.sp_vAvatarPosition =
      Vector3f{0.0f, 0.0f, 0.0f};  // the entity is relevant at its own place
  // With the limit at 100, an avatar 1000 away is out of range, while the other stands at the
  // origin.
  m_psi->Record(iFar).rc_spIncoming.sp_vAvatarPosition = Vector3f{1000.0f, 0.0f, 0.0f};
  Rounds({&hcNear, &hcFar}, 5);  // the records take the positions
  const INDEX ctNear = hcNear.hc_re.Count(NMT_RELIABLE_RPC), ctFar = hcFar.hc_re.Count(NMT_RELIABLE_RPC);
  CStream strm;
  strm.OpenMemory();
  CNMReliableRPC nm;
  nm.SetData(TRUE, Handle<CEntity>(pen), 0, strm);
  m_psi->SendMessageA(nm);
  // The far client thus has two chances to get the call, the broadcast and this one, and its count
  // must not move for either.
  m_psi->SendMessageTo(nm, iFar);  // the filter holds for a single client too
  Rounds({&hcNear, &hcFar}, 5);
  EXPECT_EQ(hcNear.hc_re.Count(NMT_RELIABLE_RPC), ctNear + 1);
  EXPECT_EQ(hcFar.hc_re.Count(NMT_RELIABLE_RPC), ctFar);
  // The same message about the same entity now goes to both clients. The distances are unchanged,
  // so the entity's kind alone makes the difference.
  wldtest::Switches().ts_eneb = NEB_STATIC;
  m_psi->SendMessageA(nm);
  Rounds({&hcNear, &hcFar}, 5);
  EXPECT_EQ(hcNear.hc_re.Count(NMT_RELIABLE_RPC), ctNear + 2);
  EXPECT_EQ(hcFar.hc_re.Count(NMT_RELIABLE_RPC), ctFar + 1);
  // The switches and the distance are shared with other tests, so both are put back.
  wldtest::Switches().ts_eneb = NEB_NONE;
  net_fMaxRelevantDistance = fOldDistance;
}

TEST_F(NetServerTest, MessagesAClientMayNotSendAreRefusedWithARateLimitedReportAndTheClientGoesOn) {
  StartServer(4, 0);
  CHandClient hc;
  const INDEX iSlot = Request(hc, FALSE, "");
  ASSERT_GE(iSlot, 0);
  std::vector<std::string> astr;
  // Forty passes with two forbidden messages each make the 80 refusals counted below.
  for (INDEX i = 0; i < 40; i++) {
    CNMPreWorldChange nmPre;
    nmPre.SetData("Levels/Hostile.wld");
    hc.hc_mc.QueueMessage(&nmPre);
    CNMDeleteEntity nmDelete;
    hc.hc_mc.QueueMessage(&nmDelete);
  }
  std::vector<std::string> a = Rounds({&hc}, 10);
  INDEX ctReports = 0;
  for (const std::string& str : a) ctReports += str.find("unknown type") != std::string::npos;
  EXPECT_GE(ctReports, 1);
  EXPECT_LE(ctReports, CPeerReports::PR_PER_SECOND);
  // Each refusal is either printed or held back, so the limit on printing loses none from the
  // count.
  EXPECT_EQ(m_psi->si_prReports.Printed(iSlot) + m_psi->si_prReports.HeldBack(iSlot), 80);
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 3);
  // Strings: an index beyond what a client may announce is refused, a good one kept.
  CNMStringIndex nmBad, nmGood;
  // The limit itself is the first index refused; valid ones run from 0 to one below it.
  nmBad.SetData(CServerInterface::SI_MAX_CLIENT_STRINGS, "too far");
  nmGood.SetData(3, "Door");
  hc.hc_mc.QueueMessage(&nmBad);
  hc.hc_mc.QueueMessage(&nmGood);
  Tick(1.5f);
  Rounds({&hc}, 5);
  // Incoming strings are looked up for the client whose message is being handled. No message is
  // being handled here, so the test names the client itself and sets -1 again afterwards.
  m_psi->si_iCurrentClient = iSlot;
  EXPECT_TRUE(m_psi->DoesIncommingStringExist(3));
  EXPECT_STREQ(m_psi->GetIncommingString(3).c_str(), "Door");
  EXPECT_FALSE(m_psi->DoesIncommingStringExist(2));  // a gap is not a string
  EXPECT_FALSE(m_psi->DoesIncommingStringExist(CServerInterface::SI_MAX_CLIENT_STRINGS));
  m_psi->si_iCurrentClient = -1;
  EXPECT_FALSE(m_psi->DoesIncommingStringExist(3));  // outside a client's messages there is none
}

TEST_F(NetServerTest, AClientsStringsAreBoundedInCountAndBytes) {
  StartServer(4, 0);
  CHandClient hc;
  const INDEX iSlot = Request(hc, FALSE, "");
  ASSERT_GE(iSlot, 0);
  // Each string has 501 to 503 characters with its number added, about 300,000 in all, and the
  // numbers keep them distinct.
  const std::string strLong(500, 'x');
  for (INDEX i = 0; i < 600; i++) {
    CNMStringIndex nm;
    nm.SetData(i, (strLong + std::to_string(i)).c_str());
    hc.hc_mc.QueueMessage(&nm);
    // A few rounds after every twenty strings move part of the queue along instead of letting all
    // 600 pile up.
    if (i % 20 == 19) Rounds({&hc}, 3);
  }
  // Runs until the client's queue of reliable messages is empty; the bound of 3000 ends the loop
  // if it never empties.
  for (INDEX i = 0; i < 3000 && hc.hc_mc.mc_rqOutgoing.Count() > 0; i++) Round({&hc});
  Rounds({&hc}, 20);
  const CRemoteClient& rc = m_psi->Record(iSlot);
  EXPECT_LE(rc.rc_slIncomingBytes, CServerInterface::SI_MAX_CLIENT_STRING_BYTES);
  // The budget must really be filled. A string takes about 500 bytes, so refusals should start
  // with less than 1000 left.
  EXPECT_GT(rc.rc_slIncomingBytes, CServerInterface::SI_MAX_CLIENT_STRING_BYTES - 1000);
  EXPECT_LT(m_psi->Record(iSlot).rc_abIncomingKnown.Count(), 600);  // the last ones were refused
  EXPECT_EQ(m_psi->Record(iSlot).rc_iState, 3);
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

TEST_F(NetServerTest, AClientsLostConnectRequestIsSentAgainUntilTheServerAnswers) {
  StartServer(4, 0);
  CRecordingProjectInstance pri;
  priSetCurrent(&pri);
  std::unique_ptr<CClientInterface> pci = std::make_unique<CClientInterface>();
  // The engine's code works on the current role, so the test switches to the client or the server
  // before it steps either.
  netSetCurrent(pci.get());
  wldtest::CaptureLines([&] { pci->Initialize(); });
  net_ulServerAddress = LOOPBACK;
  net_uwServerPort = ServerPort(m_psi->ni_ciComm);
  ASSERT_TRUE(pci->Connect(FALSE, FALSE));
  bool bDropped = false;
  INDEX iSlot = -1;
  // Ends once the server has admitted the client, or after 300 passes, in which case iSlot stays
  // -1 and the test fails below.
  for (INDEX i = 0; i < 300 && iSlot < 0; i++) {
    wldtest::CaptureLines([&] {
      netSetCurrent(pci.get());
      pci->Step();
      // The datagram with the connect request is lost on the way.
      if (!bDropped && pci->ni_iState == 2) {
        // Emptying the output after the step, before it is sent, stands for the loss. It happens
        // once, so a later request can get through.
        pci->ni_ciComm.ci_acnConnections[0].cn_pbOutput.Clear();
        bDropped = true;
      }
      usleep(300);
      netSetCurrent(m_psi.get());
      m_psi->Step();
      for (INDEX j = 0; j < 16; j++) {
        if (m_psi->Record(j).rc_iState == 3) iSlot = j;
      }
      usleep(300);
    });
    // Moves the clock on, without which the client's wait before it asks again would not run out.
    Tick();
  }
  EXPECT_TRUE(bDropped);
  EXPECT_GE(iSlot, 0);
  // The client is made current again while it is destroyed. The project instance is detached after
  // that, since it is a local that ends with the test.
  netSetCurrent(pci.get());
  wldtest::CaptureLines([&] { pci.reset(); });
  priSetCurrent(nullptr);
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

// The observer is a plain function that can hold no state, so what it records is kept in this
// function's static list, which the test clears before each pass.
std::vector<std::pair<SLONG, INDEX>>& Recorded() {
  static std::vector<std::pair<SLONG, INDEX>> _a;
  return _a;
}
// Keeps each message's type in order, with the client index for a connect response and -1 for
// other messages.
void Record(const CNetworkMessage* pnm) {
  const CNMConnectResponse* p = dynamic_cast<const CNMConnectResponse*>(pnm);
  Recorded().emplace_back(pnm->nm_eType, p != nullptr ? p->crs_iClientIndex : -1);
}

TEST_F(NetServerTest, TheDemoRecorderAnnouncesItselfWithTheConnectionlessSlotsIndex) {
  // 0 gives the usual layout, with the connectionless slot at 16 and the recorder at 17; 40 gives
  // 40 and 41.
  for (const INDEX ctMax : {0, 40}) {
    SCOPED_TRACE(ctMax);
    net_iMaxClients = ctMax;
    StartServer(4, 0);
    const INDEX iAnnounced = ctMax == 0 ? 16 : ctMax;
    Recorded().clear();
    // Set before recording starts, because the announcement is the first message recorded.
    demSetRecordObserver(&Record);
    wldtest::CaptureLines([&] { m_psi->StartDemoRecording(); });
    ASSERT_FALSE(Recorded().empty());
    EXPECT_EQ(Recorded()[0].first, NMT_REP_CONNECT);
    EXPECT_EQ(Recorded()[0].second, iAnnounced);
    // The recorder's record is in the same state as an admitted client's, so kicks and time-outs
    // must tell it apart by its index.
    EXPECT_EQ(m_psi->Record(m_psi->RecorderIndex()).rc_iState, 3);
    EXPECT_EQ(m_psi->RecorderIndex(), iAnnounced + 1);
    // The recorder is no client: it cannot be kicked, and it is never timed out.
    const std::vector<std::string> astr = wldtest::CaptureLines([&] { serKickClient(iAnnounced + 1); });
    EXPECT_EQ(astr, std::vector<std::string>{"Invalid client index."});
    Tick(net_fProblemsTimeout + 1.0f);
    Rounds({}, 2);
    EXPECT_EQ(m_psi->Record(m_psi->RecorderIndex()).rc_iState, 3);
    m_psi->StopDemoRecording();
    // Stopping frees the record at once, with no disconnect period as for a client.
    EXPECT_EQ(m_psi->Record(m_psi->RecorderIndex()).rc_iState, -1);
    demSetRecorderKind(0);
    // Observer and server are both removed before the next pass, which starts a server with
    // another number of slots.
    demSetRecordObserver(nullptr);
    wldtest::CaptureLines([&] { m_psi.reset(); });
  }
  net_iMaxClients = 0;
}

}  // namespace
}  // namespace nettest
