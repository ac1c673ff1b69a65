// The online-services facade: its answers before the module is loaded, loading the module once
// by name, the friends and status guards, arguments passed through to the module, and the
// module this build ships, loaded by the host, which offers nothing and says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/DynamicLoader.h"
#include "Core/Reset.h"
#include "network/ClientInterface.h"
#include "network/NetworkMessages.h"
#include "network/OnlineInterface.h"
#include "network/ServerInterface.h"
#include "world/entities/NetworkHooks.h"
#include "support/ProgramRun.h"
#include "tests/world/WorldTestSupport.h"

namespace {

using namespace DrovaneEngine;
namespace fs = std::filesystem;

// A module that records what the facade asks of it.
struct CRecordingOnline : COnlineInterface {
  // The counters tell a call that the facade refused, where the count stays put, from one it
  // passed on.
  INDEX ro_ctInitialize = 0;
  INDEX ro_ctSteps = 0;
  INDEX ro_ctFriendsStartup = 0;
  INDEX ro_ctFriendsGetList = 0;
  INDEX ro_ctFriendRequests = 0;
  // Set by the tests. FriendsStartup only counts and does not turn this on, so a test decides when
  // the service counts as started.
  BOOL ro_bFriendsStarted = FALSE;
  // Holds the counts of the latest call in argument order; an empty vector means that no call
  // came.
  std::vector<INDEX> ro_aiSlotCounts;
  CString ro_strInvited;
  CDynamicContainer<COnlineFriendData> ro_dcFriends;
  void Initialize() override { ro_ctInitialize++; }
  void Step() override { ro_ctSteps++; }
  BOOL FriendsIsServiceStarted() override { return ro_bFriendsStarted; }
  void FriendsStartup() override { ro_ctFriendsStartup++; }
  // Hands out the address of the member, so a test can check that the facade returns this very
  // container.
  CDynamicContainer<COnlineFriendData>* FriendsGetList() override {
    ro_ctFriendsGetList++;
    return &ro_dcFriends;
  }
  BOOL FriendsIsListFull() override { return FALSE; }
  void FriendsSendGameInvite(const CString& str) override { ro_strInvited = str; }
  void MessageSendFriendRequest(const CPlayerListEntry*) override { ro_ctFriendRequests++; }
  void MatchSetSlotCounts(INDEX a, INDEX b, INDEX c, INDEX d) override { ro_aiSlotCounts = {a, b, c, d}; }
  CString LoginGetStatus() override { return "recording"; }
  // What the roles and the simulation tell the module, in order.
  BOOL ro_bPlaying = FALSE;
  // Calls are kept as text with their arguments, so one comparison checks which calls came, with
  // what values and in what order.
  std::vector<std::string> ro_astrCalls;
  BOOL IsPlayingOnline() override { return ro_bPlaying; }
  void OnSimStart() override { ro_astrCalls.push_back("OnSimStart"); }
  void OnSimStop() override { ro_astrCalls.push_back("OnSimStop"); }
  void OnClientConnect(INDEX i) override { ro_astrCalls.push_back("OnClientConnect " + std::to_string(i)); }
  void OnClientDisconnect(INDEX i) override {
    ro_astrCalls.push_back("OnClientDisconnect " + std::to_string(i));
  }
  void MatchUpdateSession() override { ro_astrCalls.push_back("MatchUpdateSession"); }
  // The public flag is the first digit and the private one the second: "LoginSetJoinable 10" means
  // public slots free and no private ones.
  void LoginSetJoinable(BOOL bPublic, BOOL bPrivate) override {
    ro_astrCalls.push_back("LoginSetJoinable " + std::to_string(bPublic) + std::to_string(bPrivate));
  }
};

// Points to the module of the running test without owning it. Leaving it null makes
// CreateRecording return no interface, which one test uses on purpose.
CRecordingOnline* _proModule = nullptr;
INDEX _ctCreated = 0;
// Hands out the same object on each call and counts the calls, so a second creation would show in
// _ctCreated even though the pointer is equal.
COnlineInterface* CreateRecording() {
  _ctCreated++;
  return _proModule;
}
// Plays the symbol lookup of a module: the entry is found under its exact name, and another name
// gives null.
void* RecordingSymbol(const char* strSymbol) {
  return strcmp(strSymbol, "onlCreateInterface") == 0 ? reinterpret_cast<void*>(&CreateRecording) : nullptr;
}
// The lookup of a module that can be opened but has no entry at all.
void* NoSymbol(const char*) { return nullptr; }

// The guard breaches that a call reports on the console (each function reports its first).
template <class F>
std::vector<std::string> Breaches(F fn) {
  std::vector<std::string> astr;
  // Console lines without the phrase are dropped, so other output of fn does not disturb the
  // comparison.
  for (const std::string& str : wldtest::CaptureLines(fn)) {
    if (str.find("Guard breach in ") != std::string::npos) {
      // Cuts out the function name: 16 is the length of "Guard breach in ", and the name ends at
      // the first " (" of the line. With the phrase at 0 and "onlFriendsGetList" behind it, " ("
      // stands at 33, which leaves 33 - 0 - 16 = 17 characters. An earlier " (" in the line would
      // break this.
      astr.push_back(
          str.substr(str.find("Guard breach in ") + 16, str.find(" (") - str.find("Guard breach in ") - 16));
    }
  }
  return astr;
}
using Names = std::vector<std::string>;

// Runs the facade against a recording module that lives inside the fixture. GoogleTest builds a
// new fixture for each test, so the module's records start empty, while the globals beside it have
// to be set and cleared by hand.
class OnlineFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    _proModule = &m_ro;
    _ctCreated = 0;
  }
  void TearDown() override {
    // The module dies with the fixture right after this, so its registration, the pointer and the
    // core state are all cleared before that.
    dlUnregisterBuiltinModule(ONL_MODULE_NAME);
    _proModule = nullptr;
    corResetForTests();
  }
  void Load() {
    // Registering a built-in module lets the facade open it by name without a file on disk.
    dlRegisterBuiltinModule(ONL_MODULE_NAME, &RecordingSymbol);
    onlInitialize();
  }
  CRecordingOnline m_ro;
};

// Online, the module hears of a simulation's start and stop, the server's joinable flags each
// step, a client's leaving, and a client's joinable flags from the server's session parameters.
TEST_F(OnlineFacadeTest, TheRolesAndTheSimulationTellAnOnlineModuleAtTheirPlaces) {
  Load();
  // The module's Initialize only counts, so the test itself has to put it online and playing.
  m_ro.oi_eStatus = OS_ONLINE;
  m_ro.ro_bPlaying = TRUE;
  {
    CServerInterface si;
    // The current interface is a plain pointer to a local object, so it is set back to null before
    // the scope ends; the client part below does the same.
    netSetCurrent(&si);
    si.si_pnsSession = std::make_unique<CNetworkSession>();
    wldtest::CaptureLines([&] {
      si.SetSlotCounts(4, 0);
      // Drops whatever the setup told the module, so the recorded list begins with the start of
      // the simulation.
      m_ro.ro_astrCalls.clear();
      netOnSimStart();
      si.Step();
      si.TerminateClient(0);
      netOnSimStop();
    });
    // Four public slots and no private ones give the flags "10". The client's leaving is told
    // before the session update, and the stop comes last.
    EXPECT_EQ(m_ro.ro_astrCalls,
              (std::vector<std::string>{"OnSimStart", "LoginSetJoinable 10", "OnClientDisconnect 0",
                                        "MatchUpdateSession", "OnSimStop"}));
    EXPECT_EQ(m_ro.ro_aiSlotCounts.size(), 4u);  // the start told the slot counts too
    netSetCurrent(nullptr);
  }
  {
    CClientInterface ci;
    netSetCurrent(&ci);
    m_ro.ro_astrCalls.clear();
    CNMSessionParams* pnm = new CNMSessionParams;
    pnm->nsp_spParams.sp_bPublicSlotFree = TRUE;
    wldtest::CaptureLines([&] {
      ci.ProcessMessage(pnm);
      // The test frees the message itself after ProcessMessage has returned.
      delete pnm;
    });
    // Only the public flag was set; the private one keeps its default and shows as 0.
    EXPECT_EQ(m_ro.ro_astrCalls, (std::vector<std::string>{"LoginSetJoinable 10"}));
    netSetCurrent(nullptr);
  }
  // Offline nothing of it reaches the module.
  m_ro.oi_eStatus = OS_OFFLINE;
  // Both the status and the playing answer are taken back, so the module is neither online nor in
  // an online game.
  m_ro.ro_bPlaying = FALSE;
  m_ro.ro_astrCalls.clear();
  wldtest::CaptureLines([] {
    netOnSimStart();
    netOnSimStop();
  });
  EXPECT_TRUE(m_ro.ro_astrCalls.empty());
}

// Load is not called here, so there is no interface and each call has to be answered by the facade
// itself.
TEST_F(OnlineFacadeTest, BeforeTheModuleIsLoadedEveryFunctionAnswersNothing) {
  EXPECT_EQ(onlGetInterface(), nullptr);
  EXPECT_FALSE(onlIsOnline());
  EXPECT_FALSE(onlIsConnecting());
  onlStep();
  // The functions the engine's own code calls from the network roles and the simulation: a
  // malformed datagram of an unknown type reaches the message factory before any module.
  for (int iType : {0, 20, 200, 255}) {
    EXPECT_EQ(onlCreateNetworkMessage(ENetworkMessageType(iType)), nullptr) << iType;
  }
  EXPECT_FALSE(onlProcessNetworkMessage(nullptr));
  onlConnect();
  onlShutdown();
  onlClose();
  onlOnSimStart();
  onlOnSimStop();
  onlOnClientConnect(3);
  onlOnClientDisconnect(3);
  // The rest answer 0, "" or null, even where the module's default is another value.
  EXPECT_FALSE(onlUpdateIsCheckFinished());
  EXPECT_STREQ(onlLoginGetStatus().c_str(), "");
  EXPECT_STREQ(onlUpdateGetInfo().c_str(), "");
  EXPECT_EQ(onlMessageGetNextNotification(), nullptr);
  EXPECT_EQ(onlMessageGetVoiceTime(), 0.0f);
  onlMatchSetSlotCounts(1, 2, 3, 4);
  // The guard of this function asks that the service is not yet started, which holds without a
  // module, so it stays silent where the other friends functions report.
  EXPECT_EQ(Breaches([] { onlFriendsStartup(); }), Names{});
  // Friends functions and the friend request report a breach of their guard.
  EXPECT_EQ(Breaches([] {
              EXPECT_EQ(onlFriendsGetList(), nullptr);
              EXPECT_FALSE(onlFriendsIsListFull());
              onlMessageSendFriendRequest(nullptr);
            }),
            (Names{"onlFriendsGetList", "onlFriendsIsListFull", "onlMessageSendFriendRequest"}));
}

TEST_F(OnlineFacadeTest, TheModuleIsOpenedByNameAndStartedOnce) {
  Load();
  // Fatal on failure, as the rest of the test reads the records of this module.
  ASSERT_EQ(onlGetInterface(), &m_ro);
  // A second call finds the module in place: neither the entry nor Initialize may run again, so
  // both counts stay at 1.
  onlInitialize();
  EXPECT_EQ(_ctCreated, 1);
  EXPECT_EQ(m_ro.ro_ctInitialize, 1);
  onlStep();
  onlStep();
  EXPECT_EQ(m_ro.ro_ctSteps, 2);
  EXPECT_STREQ(onlLoginGetStatus().c_str(), "recording");
}

TEST_F(OnlineFacadeTest, TheStatusWordSaysOnlineAndConnecting) {
  Load();
  // Each row gives a status and the two expected answers, which are never both true. The last row
  // uses a raw value to show that a status can be neither, without being OS_OFFLINE.
  const struct {
    EOnlineStatus e;
    BOOL bOnline, bConnecting;
  } aCases[] = {{OS_OFFLINE, 0, 0},
                {OS_CONNECTING, 0, 1},
                {OS_LOGGING_IN, 0, 1},
                {OS_ONLINE, 1, 0},
                {EOnlineStatus(4), 0, 0}};
  for (const auto& c : aCases) {
    // The status is written straight into the module, so the facade must look at it on each call
    // and not remember an earlier answer.
    m_ro.oi_eStatus = c.e;
    EXPECT_EQ(onlIsOnline(), c.bOnline) << c.e;
    EXPECT_EQ(onlIsConnecting(), c.bConnecting) << c.e;
  }
}

TEST_F(OnlineFacadeTest, FriendsFunctionsNeedTheFriendsServiceAndReportTheirBreachOnce) {
  Load();
  EXPECT_EQ(Breaches([] { EXPECT_EQ(onlFriendsGetList(), nullptr); }), Names{"onlFriendsGetList"});
  // The report comes once per function, but the refusal holds each time: the second call is silent
  // and still returns null. The next line shows that another function has its own first report.
  EXPECT_EQ(Breaches([] { EXPECT_EQ(onlFriendsGetList(), nullptr); }), Names{});
  EXPECT_EQ(Breaches([] { onlFriendsSendGameInvite("ann"); }), Names{"onlFriendsSendGameInvite"});
  // The refused calls stopped in the facade and did not reach the module.
  EXPECT_EQ(m_ro.ro_ctFriendsGetList, 0);
  EXPECT_STREQ(m_ro.ro_strInvited.c_str(), "");

  EXPECT_EQ(Breaches([] { onlFriendsStartup(); }), Names{});  // not started: the module starts it
  EXPECT_EQ(m_ro.ro_ctFriendsStartup, 1);
  m_ro.ro_bFriendsStarted = TRUE;
  // onlFriendsGetList has already reported its breach, so the console would stay silent even if
  // the guard failed again; the breach count is compared instead.
  const INDEX ctBreaches = corGetGuardBreachCount();
  EXPECT_EQ(onlFriendsGetList(), &m_ro.ro_dcFriends);
  EXPECT_FALSE(onlFriendsIsListFull());
  onlFriendsSendGameInvite("ann");
  EXPECT_STREQ(m_ro.ro_strInvited.c_str(), "ann");
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches);
  // Already started: a breach, and the module is not called.
  EXPECT_EQ(Breaches([] { onlFriendsStartup(); }), Names{"onlFriendsStartup"});
  EXPECT_EQ(m_ro.ro_ctFriendsStartup, 1);
}

TEST_F(OnlineFacadeTest, AFriendRequestIsSentOnlyWhileOnline) {
  Load();
  CPlayerListEntry ple;
  // The module is loaded but not online, so the guard refuses the request although the entry
  // itself is valid.
  EXPECT_EQ(Breaches([&] { onlMessageSendFriendRequest(&ple); }), Names{"onlMessageSendFriendRequest"});
  EXPECT_EQ(m_ro.ro_ctFriendRequests, 0);
  m_ro.oi_eStatus = OS_ONLINE;
  onlMessageSendFriendRequest(&ple);
  EXPECT_EQ(m_ro.ro_ctFriendRequests, 1);
}

TEST_F(OnlineFacadeTest, ArgumentsAndResultsPassThroughAndDefaultsHold) {
  Load();
  // Four different numbers, so two arguments exchanged on the way would show.
  onlMatchSetSlotCounts(8, 1, 2, 0);
  EXPECT_EQ(m_ro.ro_aiSlotCounts, (std::vector<INDEX>{8, 1, 2, 0}));
  // Operations the module leaves alone keep the interface's defaults.
  EXPECT_TRUE(onlUpdateIsCheckFinished());
  EXPECT_FALSE(onlIsPlayingOnline());
  EXPECT_EQ(onlCreateNetworkMessage(ENetworkMessageType(20)), nullptr);
  EXPECT_FALSE(onlProcessNetworkMessage(nullptr));
}

TEST_F(OnlineFacadeTest, AModuleWithoutItsEntryIsReportedAndTheFacadeStaysEmpty) {
  // The module is found by name, but its lookup answers null for every symbol, so loading fails at
  // the entry.
  dlRegisterBuiltinModule(ONL_MODULE_NAME, &NoSymbol);
  const std::vector<std::string> astr = wldtest::CaptureLines([] { onlInitialize(); });
  // Checked as fatal because the next line reads the first element.
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_NE(astr[0].find("onlCreateInterface"), std::string::npos) << astr[0];
  EXPECT_EQ(onlGetInterface(), nullptr);
  EXPECT_EQ(onlCreateNetworkMessage(ENetworkMessageType(0)), nullptr);
  // A later call tries again, and a module that makes no interface is reported too.
  _proModule = nullptr;
  // Now the entry exists but returns null, a different failure with its own message. That the
  // message appears also proves that the first failure did not stop later attempts.
  dlRegisterBuiltinModule(ONL_MODULE_NAME, &RecordingSymbol);
  const std::vector<std::string> astrNull = wldtest::CaptureLines([] { onlInitialize(); });
  ASSERT_EQ(astrNull.size(), 1u);
  EXPECT_NE(astrNull[0].find("made no interface"), std::string::npos) << astrNull[0];
  EXPECT_EQ(onlGetInterface(), nullptr);
}

// Needs neither fixture nor module, as the records work on their own.
TEST(OnlineSessionTest, ANewRecordAndItsAttributes) {
  COnlineSession os;
  EXPECT_TRUE(os.IsConnectivityVerified());
  // Before any measurement the ping reads 9999 while the bandwidth reads 0, so the two do not
  // share one "unknown" value.
  EXPECT_EQ(os.GetPing(), 9999u);
  EXPECT_EQ(os.GetBandwidth(), 0u);
  EXPECT_TRUE(os.IsBandwidthProbingFinished());
  os.SetAttributes("Deathmatch", 7, "Map01", TRUE);
  // The text attributes are held as UTF-16, so the expected value goes through the same
  // conversion.
  EXPECT_EQ(os.os_strAttributeA, strASCIIToUTF16("Deathmatch"));
  EXPECT_EQ(os.os_iAttribute, 7);
  EXPECT_EQ(os.os_strAttributeC, strASCIIToUTF16("Map01"));
  EXPECT_TRUE(os.os_bAttribute);
  COnlineFriendData ofd;
  EXPECT_EQ(ofd.ofd_ofsStatus, OFS_OFFLINE);
  EXPECT_STREQ(ofd.ofd_strName.c_str(), "");
}

// The host in an application root of its own, with or without this build's online module.
class OnlineFacadeHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable array and
    // not a string literal.
    char achTemplate[] = "/tmp/drovane_online_XXXXXX";
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the host is not started
    // without its directory.
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    fs::create_directories(m_strDir + "/bin");
    fs::create_directories(m_strDir + "/content");
    // The host is copied into the new root, so each test decides alone whether an online module
    // lies beside it.
    fs::copy_file(DROVANE_HOST_PROGRAM, m_strDir + "/bin/drovane");
    for (const char* str : {"Sample.ssc", "Sample.scm", "Sample.wld"}) {
      fs::copy_file(fs::path(DROVANE_CONTENT_DIR) / str, fs::path(m_strDir) / "content" / str);
    }
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, so cleaning up cannot fail
    // the test.
    fs::remove_all(m_strDir, ec);
  }
  CProgramRun Play() {
    // The new root is also the working directory, which is what the relative world path is
    // resolved against.
    return tstRunProgram(m_strDir + "/bin/drovane", {"--world", "content/Sample.wld", "--run", "1"},
                         m_strDir);
  }
  std::string Log() const {
    // If the host wrote no log, the stream does not open and the result is an empty string, so
    // callers can append it without a check.
    std::ifstream f(m_strDir + "/Temp/drovane.log");
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::string m_strDir;
};

TEST_F(OnlineFacadeHostTest, TheShippedModuleOffersNoServicesAndSaysSo) {
  // This copy is the only difference in setup from the test that runs without the module.
  fs::copy_file(DROVANE_ONLINE_MODULE, m_strDir + "/bin/Online.module");
  const CProgramRun r = Play();
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  EXPECT_EQ(r.pr_strErr, "");
  // Output and log are searched together, so the test does not depend on which of them carries the
  // sentence.
  EXPECT_NE((r.pr_strOut + Log()).find("This build offers no online services."), std::string::npos)
      << r.pr_strOut;
}

TEST_F(OnlineFacadeHostTest, WithoutTheModuleTheHostSaysWhyAndPlaysOn) {
  const CProgramRun r = Play();
  EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  // A missing module is reported on the error stream, yet the exit status stays 0 and the world is
  // still played.
  EXPECT_NE(r.pr_strErr.find("Cannot load module Bin/Online.module"), std::string::npos) << r.pr_strErr;
  EXPECT_NE(r.pr_strOut.find("Played \"content/Sample.wld\""), std::string::npos) << r.pr_strOut;
  // The sentence must be absent here, which shows that it comes from the module and not from the
  // host.
  EXPECT_EQ((r.pr_strOut + Log()).find("This build offers no online services."), std::string::npos);
}

}  // namespace
