// A soak of network play: a server of the host program (72 client slots) serving the network
// sample and 64 client processes on 127.0.0.1, each in an application root of its own; 16 of
// them reach the server through seeded relay processes that drop a fifth of the datagrams each
// way, duplicate and reorder others, while an injector process sends garbage, oversize,
// truncated and damaged datagrams, string announcements and forged ids to the server. Each
// client makes 200 numbered reliable calls to its avatar and the server 200 to each avatar:
// every one arrives once and in order (the avatars' records on the server and on the client),
// every client joins, plays and leaves, and every state dump equals the server's. The sanitizer
// build runs 8 clients, 2 of them behind relays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"
#include "tests/network/NetSampleRoot.h"
#include "tests/network/TestPorts.h"
#include "tests/network/ToolProcessSupport.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;
using nettest::CToolProcess;
using nettest::PortFromLine;

namespace fs = std::filesystem;

#ifdef DROVANE_SANITIZE_BUILD
constexpr int CLIENTS = 8, RELAYED = 2;
#else
constexpr int CLIENTS = 64, RELAYED = 16;
#endif
constexpr int CALLS = 200;
const char* const WORLD = "content/NetSample/NetSample.wld";

class NetSoakTest : public nettest::CHostProcessTest {
 protected:
  NetSoakTest() : CHostProcessTest("drovane_netsoak_") {}
  // The host's line for an avatar whose client's calls and the server's calls to it all arrived
  // once and in order.
  static std::string AvatarRecord(int iAvatar) {
    const std::string strLast = std::to_string(CALLS - 1), strCount = std::to_string(CALLS);
    return "Avatar " + std::to_string(iAvatar) + ": na_iClient=" + std::to_string(iAvatar) +
           " na_slLastFromClient=" + strLast + " na_ctFromClient=" + strCount +
           " na_ctClientOutOfOrder=0 na_slLastFromServer=" + strLast + " na_ctFromServer=" + strCount +
           " na_ctServerOutOfOrder=0\n";
  }
  // The number after strKey in str (the first one after iFrom); -1 when there is none.
  static long long NumberAfter(const std::string& str, const std::string& strKey, size_t iFrom = 0) {
    const size_t i = str.find(strKey, iFrom);
    return i == std::string::npos ? -1 : atoll(str.c_str() + i + strKey.size());
  }
};

TEST_F(NetSoakTest, SixtyFourClientsSomeBehindLossyRelaysPlayAndLeaveWhileInjectorsRun) {
  const int iPort = nettest::FreeTestPorts();
  const std::string strPort = std::to_string(iPort);
  const std::string strServer = Root("server");
  std::vector<std::string> astrRoots;
  for (int i = 0; i < CLIENTS; i++) astrRoots.push_back(Root("client" + std::to_string(i)));
  // The relays, one per relayed client, each with its own seed.
  std::vector<std::unique_ptr<CToolProcess>> aptpRelays;
  std::vector<unsigned short> auwRelayPorts;
  for (int i = 0; i < RELAYED; i++) {
    aptpRelays.push_back(std::make_unique<CToolProcess>(
        DROVANE_RELAY_PROGRAM,
        std::vector<std::string>{"--target", "127.0.0.1:" + strPort, "--seed", std::to_string(1000 + i),
                                 "--loss", "20", "--duplicate", "5", "--reorder", "5"}));
    auwRelayPorts.push_back(PortFromLine(aptpRelays.back()->ReadLine(), "Relay on port "));
    ASSERT_NE(auwRelayPorts.back(), 0) << aptpRelays.back()->tp_strOut;
  }
  CProgramRun rServer;
  std::thread thServer([&] {
    rServer =
        tstRunProgram(strServer + "/bin/drovane",
                      {"--server", WORLD, "--port", strPort, "--seconds", "70", "--state-dump", "state.txt",
                       "--calls", std::to_string(CALLS), "+net_iMaxClients", "72", "+cli_iMaxBPS", "60000"},
                      strServer);
  });
  // The injector: hostile datagrams of every kind but the connect flood (which the hostile
  // tests give a server of its own: here it would only keep the clients out).
  CToolProcess tpInject(DROVANE_INJECT_PROGRAM, {"--target", "127.0.0.1:" + strPort, "--modes",
                                                 "garbage,oversize,truncated,batches,strings,forged-ids",
                                                 "--seconds", "0", "--rate", "300", "--seed", "64"});
  std::vector<CProgramRun> ar(CLIENTS);
  std::vector<std::thread> ath;
  // The server and each client send up to 60,000 bytes a second (a LAN's share, not the
  // modem's 6,000 of the default): the server's 200 calls to each of 64 avatars are 12,800
  // reliable calls to every client, which through a relay's losses would not fit the default
  // within the play.
  for (int i = 0; i < CLIENTS; i++) {
    const std::string strTarget =
        "127.0.0.1:" + (i < RELAYED ? std::to_string(auwRelayPorts[size_t(i)]) : strPort);
    ath.emplace_back([&, i, strTarget] {
      ar[size_t(i)] =
          tstRunProgram(astrRoots[size_t(i)] + "/bin/drovane",
                        {"--connect", strTarget, "--seconds", "45", "--state-dump", "state.txt", "--calls",
                         std::to_string(CALLS), "+net_fConnectionTimeout", "30", "+cli_iMaxBPS", "60000"},
                        astrRoots[size_t(i)]);
    });
  }
  for (std::thread& th : ath) th.join();
  thServer.join();
  ASSERT_TRUE(tpInject.Stop());
  EXPECT_EQ(tpInject.tp_iStatus, 0) << tpInject.tp_strOut;
  EXPECT_GT(NumberAfter(tpInject.tp_strOut, "Injector sent "), 1000) << tpInject.tp_strOut;
  ASSERT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strErr;
  EXPECT_NE(rServer.pr_strOut.find("Serving content/NetSample/NetSample.wld on port " + strPort),
            std::string::npos);
  const std::string strState = Read(strServer + "/state.txt");
  ASSERT_TRUE(fs::exists(strServer + "/state.txt"));
  // The sample's five entities, at rest.
  EXPECT_EQ(Count(strState, "\n"), 5) << strState;
  EXPECT_EQ(Count(strState, " nc_iMoves=16 nc_idMotion=Resting "), 2) << strState;
  std::set<int> setAvatars;
  for (int i = 0; i < CLIENTS; i++) {
    SCOPED_TRACE(i);
    const CProgramRun& r = ar[size_t(i)];
    EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
    EXPECT_EQ(Count(r.pr_strOut, "Connection opened succesfully!"), 1);
    EXPECT_EQ(Read(astrRoots[size_t(i)] + "/state.txt"), strState);
    const long long iAvatar = NumberAfter(r.pr_strOut, "Calling avatar ");
    EXPECT_GE(iAvatar, 0) << r.pr_strOut.substr(r.pr_strOut.size() -
                                                std::min<size_t>(r.pr_strOut.size(), 3000))
                          << r.pr_strErr;
    if (iAvatar < 0) continue;
    setAvatars.insert(int(iAvatar));
    // The server's record (the client's calls) and the client's own (the server's calls).
    EXPECT_EQ(Count(rServer.pr_strOut, AvatarRecord(int(iAvatar))), 1) << AvatarRecord(int(iAvatar));
    EXPECT_EQ(Count(r.pr_strOut, AvatarRecord(int(iAvatar))), 1) << AvatarRecord(int(iAvatar));
  }
  EXPECT_EQ(setAvatars.size(), size_t(CLIENTS));
  // Every client's record was freed: by its disconnect, or by the time-out when a relay lost it.
  EXPECT_GE(Count(rServer.pr_strOut, "Server terminating client"), CLIENTS);
  for (auto& ptp : aptpRelays) {
    ASSERT_TRUE(ptp->Stop());
    EXPECT_EQ(ptp->tp_iStatus, 0) << ptp->tp_strOut;
    // Both ways lost datagrams.
    const size_t iUp = ptp->tp_strOut.find(" up:"), iDown = ptp->tp_strOut.find(" down:");
    EXPECT_GT(NumberAfter(ptp->tp_strOut, " dropped ", iUp), 0) << ptp->tp_strOut;
    EXPECT_GT(NumberAfter(ptp->tp_strOut, " dropped ", iDown), 0) << ptp->tp_strOut;
  }
}

}  // namespace
