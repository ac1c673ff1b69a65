// The host program serving the network sample world and joining it from two more processes on
// 127.0.0.1, as users run them: each in an application root of its own, the clients' state
// dumps equal to the server's and listing the sample's entities with their members, a client
// that joins after the world came to rest, clean disconnects, and a wrong password refused with
// its reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestPorts.h"
#include "ToolProcessSupport.h"
#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

const char* const WORLD = "content/NetSample/NetSample.wld";

class NetHostPlayTest : public nettest::CHostProcessTest {
 protected:
  NetHostPlayTest() : CHostProcessTest("drovane_netplay_") {}
  std::string m_strPort;

  void SetUp() override {
    CHostProcessTest::SetUp();
    m_strPort = std::to_string(nettest::FreeTestPorts());
  }
  // An application root with the game's files and the program.
  std::string Root(const std::string& strName) { return CHostProcessTest::Root(strName, false); }
  static CProgramRun Run(const std::string& strRoot, const std::vector<std::string>& astrArgs) {
    return tstRunProgram(strRoot + "/bin/drovane", astrArgs, strRoot);
  }
  // The line the host prints for an avatar whose client made ct numbered calls to it, and to
  // which the server made as many, all arrived once and in order.
  static std::string AvatarRecord(int iAvatar, int ct) {
    const std::string strLast = std::to_string(ct - 1), strCount = std::to_string(ct);
    return "Avatar " + std::to_string(iAvatar) + ": na_iClient=" + std::to_string(iAvatar) +
           " na_slLastFromClient=" + strLast + " na_ctFromClient=" + strCount +
           " na_ctClientOutOfOrder=0 na_slLastFromServer=" + strLast + " na_ctFromServer=" + strCount +
           " na_ctServerOutOfOrder=0\n";
  }
  // The sample's entities at rest, as the server's state dump lists them: two lamps that blinked
  // 12 times, two crates that slid 16 times towards them and rest, the ball after 10 bounces,
  // and no avatar.
  static void ExpectRestingSample(const std::string& strState) {
    std::vector<std::string> astrLines;
    std::stringstream ss(strState);
    for (std::string str; std::getline(ss, str);) astrLines.push_back(str);
    ASSERT_EQ(astrLines.size(), 5u) << strState;
    EXPECT_EQ(Count(strState, " CNetSampleLamp ena_iCurrentState=1 nl_fBrightness="), 2) << strState;
    EXPECT_EQ(Count(strState, " nl_slBlinks=12 nl_bOn=0\n"), 2) << strState;
    EXPECT_EQ(Count(strState, " CNetSampleCrate ena_iCurrentState=1 nc_fX="), 2) << strState;
    EXPECT_EQ(Count(strState, " nc_fY=256 "), 2) << strState;
    EXPECT_EQ(Count(strState, " nc_iMoves=16 nc_idMotion=Resting nc_hLamp="), 2) << strState;
    EXPECT_EQ(
        Count(strState, " CNetSampleBall ena_iCurrentState=1 nb_fHeight=0 nb_fSpeed=0 nb_slBounces=10\n"), 1)
        << strState;
    EXPECT_EQ(Count(strState, "Avatar"), 0) << strState;
    // Each crate's lamp is one of the lamps, by the server's handle.
    for (const std::string& str : astrLines) {
      const size_t i = str.find("nc_hLamp=");
      if (i == std::string::npos) continue;
      const std::string strLamp = str.substr(i + 9);
      EXPECT_NE(strState.find(strLamp + " CNetSampleLamp "), std::string::npos) << str;
    }
  }
};

TEST_F(NetHostPlayTest, TwoClientsJoinTheServedSampleAndTheirStateDumpsEqualTheServers) {
  const std::string strServer = Root("server"), strA = Root("a"), strB = Root("b");
  CProgramRun rServer, rA, rB;
  std::thread thServer([&] {
    rServer = Run(strServer, {"--server", WORLD, "--port", m_strPort, "--seconds", "12", "--state-dump",
                              "state.txt", "--calls", "200"});
  });
  std::thread thA([&] {
    rA = Run(strA, {"--connect", "127.0.0.1:" + m_strPort, "--seconds", "6", "--state-dump", "state.txt",
                    "--calls", "200"});
  });
  std::thread thB([&] {
    rB = Run(strB, {"--connect", "127.0.0.1:" + m_strPort, "--seconds", "6", "--state-dump", "state.txt",
                    "--calls", "200"});
  });
  thServer.join();
  thA.join();
  thB.join();
  ASSERT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strErr;
  ASSERT_EQ(rA.pr_iStatus, 0) << rA.pr_strErr;
  ASSERT_EQ(rB.pr_iStatus, 0) << rB.pr_strErr;
  EXPECT_NE(rServer.pr_strOut.find("Serving content/NetSample/NetSample.wld on port " + m_strPort + "\n"),
            std::string::npos);
  for (const CProgramRun* pr : {&rA, &rB}) {
    EXPECT_EQ(Count(pr->pr_strOut, "Connection opened succesfully!"), 1);
    // The client plays the server's world: its walkers think on the client too.
    EXPECT_NE(pr->pr_strOut.find("Started simulation on 'content/NetSample/NetSample.wld'"),
              std::string::npos);
  }
  // Both left cleanly before the server ended.
  EXPECT_EQ(Count(rServer.pr_strOut, "Server received a disconnect message from"), 2);
  const std::string strState = Read(strServer + "/state.txt");
  EXPECT_TRUE(fs::exists(strServer + "/state.txt"));
  ExpectRestingSample(strState);
  EXPECT_EQ(Read(strA + "/state.txt"), strState);
  EXPECT_EQ(Read(strB + "/state.txt"), strState);
  // Each client's 200 numbered calls to its avatar and the server's 200 to each avatar arrived
  // once and in order: the server's records (the client's calls, replicated) and the client's
  // own record of the server's calls.
  std::vector<int> aiAvatars;
  for (const CProgramRun* pr : {&rA, &rB}) {
    const size_t i = pr->pr_strOut.find("Calling avatar ");
    ASSERT_NE(i, std::string::npos) << pr->pr_strOut;
    const int iAvatar = atoi(pr->pr_strOut.c_str() + i + 15);
    aiAvatars.push_back(iAvatar);
    const std::string strRecord = AvatarRecord(iAvatar, 200);
    EXPECT_EQ(Count(rServer.pr_strOut, strRecord), 1) << strRecord;
    EXPECT_EQ(Count(pr->pr_strOut, strRecord), 1) << strRecord;
  }
  EXPECT_NE(aiAvatars[0], aiAvatars[1]);
}

// A client that joins once the server's world rests sees it as it is then: the replicated
// members, not its own run of the scripts from the start.
TEST_F(NetHostPlayTest, AClientJoiningAfterTheWorldCameToRestGetsTheServersState) {
  const std::string strServer = Root("server"), strA = Root("a");
  CProgramRun rServer, rA;
  std::thread thServer([&] {
    rServer = Run(strServer,
                  {"--server", WORLD, "--port", m_strPort, "--seconds", "11", "--state-dump", "state.txt"});
  });
  sleep(6);
  rA = Run(strA, {"--connect", "127.0.0.1:" + m_strPort, "--seconds", "2", "--state-dump", "state.txt"});
  thServer.join();
  ASSERT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strErr;
  ASSERT_EQ(rA.pr_iStatus, 0) << rA.pr_strErr;
  const std::string strState = Read(strServer + "/state.txt");
  ExpectRestingSample(strState);
  EXPECT_EQ(Read(strA + "/state.txt"), strState);
}

// Clients the server refuses hear why at once and exit 1: a wrong password, then (one client
// playing on a server of two players, the server being one) a full server. A client that finds
// no server says so after the connection time-out, with its attempts. No password shows in
// anybody's output or log.
TEST_F(NetHostPlayTest, RefusedAndUnansweredClientsEndAtOnceWithTheReasonAndNoPasswordShows) {
  const std::string strServer = Root("server"), strA = Root("a"), strB = Root("b"), strC = Root("c");
  CProgramRun rServer, rA, rWrong, rFull, rNone;
  std::thread thServer([&] {
    rServer = Run(strServer, {"--server", WORLD, "--port", m_strPort, "--seconds", "12", "+net_iMaxClients",
                              "2", "+net_strConnectPassword", "s3cr3t"});
  });
  sleep(1);
  const auto Timed = [&](const std::string& strRoot, const std::vector<std::string>& astrArgs,
                         CProgramRun& r) {
    const auto tmStart = std::chrono::steady_clock::now();
    r = Run(strRoot, astrArgs);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
  };
  const double dWrong = Timed(
      strB, {"--connect", "127.0.0.1:" + m_strPort, "--seconds", "8", "+net_strConnectPassword", "gu3ss"}, rWrong);
  std::thread thA([&] {
    rA = Run(strA, {"--connect", "127.0.0.1:" + m_strPort, "--seconds", "6", "+net_strConnectPassword", "s3cr3t"});
  });
  sleep(3);
  const double dFull = Timed(
      strC, {"--connect", "127.0.0.1:" + m_strPort, "--seconds", "8", "+net_strConnectPassword", "s3cr3t"}, rFull);
  thA.join();
  thServer.join();
  // Nobody listens on the port after the server's.
  const std::string strNone = "127.0.0.1:" + std::to_string(std::stoi(m_strPort) + 1);
  const double dNone =
      Timed(strB, {"--connect", strNone, "--seconds", "20", "+net_fConnectionTimeout", "2"}, rNone);

  EXPECT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strErr;
  EXPECT_EQ(rA.pr_iStatus, 0) << rA.pr_strErr;
  const struct {
    const char* strCase;
    const CProgramRun& r;
    double dSeconds, dAtMost;
    std::string strReason;
  } acase[] = {
      {"wrong password", rWrong, dWrong, 4.0, "127.0.0.1:" + m_strPort + " refused the connection: Wrong password"},
      {"full server", rFull, dFull, 4.0,
       "127.0.0.1:" + m_strPort + " refused the connection: No free slots available"},
      {"no server", rNone, dNone, 6.0, "No answer from " + strNone + " after "},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    EXPECT_EQ(c.r.pr_iStatus, 1) << c.r.pr_strOut << c.r.pr_strErr;
    EXPECT_NE(c.r.pr_strErr.find(c.strReason), std::string::npos) << c.r.pr_strErr;
    EXPECT_LT(c.dSeconds, c.dAtMost);
  }
  EXPECT_GE(dNone, 2.0);  // it waited the connection time-out
  EXPECT_NE(rNone.pr_strOut.find("Connecting to " + strNone + ": "), std::string::npos) << rNone.pr_strOut;
  EXPECT_NE(rNone.pr_strErr.find("connect requests."), std::string::npos) << rNone.pr_strErr;
  // The server logs each refusal once, however often the client asks.
  EXPECT_EQ(Count(rServer.pr_strOut + rServer.pr_strErr, "refused - wrong password"), 1);
  // No password anywhere: outputs and logs.
  for (const std::string& str : {rServer.pr_strOut, rServer.pr_strErr, rA.pr_strOut, rA.pr_strErr,
                                 rWrong.pr_strOut, rWrong.pr_strErr, rFull.pr_strOut, rFull.pr_strErr}) {
    EXPECT_EQ(str.find("s3cr3t"), std::string::npos) << str;
    EXPECT_EQ(str.find("gu3ss"), std::string::npos) << str;
  }
  for (const std::string& strRoot : {strServer, strA, strB, strC}) {
    for (const auto& de : fs::recursive_directory_iterator(strRoot)) {
      if (!de.is_regular_file() || de.path().filename() == "drovane") continue;
      std::ifstream f(de.path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      EXPECT_EQ(ss.str().find("s3cr3t"), std::string::npos) << de.path();
      EXPECT_EQ(ss.str().find("gu3ss"), std::string::npos) << de.path();
    }
  }
}

TEST_F(NetHostPlayTest, AClientWithoutTheServersWorldEndsTheConnectionWithTheReason) {
  const std::string strServer = Root("server"), strA = Root("a");
  fs::remove(strA + "/content/NetSample/NetSample.wld");
  CProgramRun rServer, rA;
  std::thread thServer([&] {
    rServer = Run(strServer, {"--server", WORLD, "--port", m_strPort, "--seconds", "8"});
  });
  rA = Run(strA, {"--connect", "127.0.0.1:" + m_strPort, "--seconds", "6"});
  thServer.join();
  EXPECT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strErr;
  EXPECT_EQ(rA.pr_iStatus, 1);
  EXPECT_NE(rA.pr_strErr.find("Disconnected: The world \"content/NetSample/NetSample.wld\" failed to load."),
            std::string::npos)
      << rA.pr_strErr;
  // The server hears the client leave.
  EXPECT_EQ(Count(rServer.pr_strOut, "Server received a disconnect message from"), 1);
}

// A client whose --seconds end after the server answered but before the game let it in (its
// world still loading) exits 1 and says so. How long the answer and the load take depends on the
// machine, so the client tries ever longer plays until one ends in that window; every shorter or
// longer one ends as such a play must (no answer, or played).
TEST_F(NetHostPlayTest, AClientWhosePlayEndsBeforeItGotInExitsOneWithTheReason) {
  const std::string strServer = Root("server"), strA = Root("a");
  CProgramRun rServer;
  std::thread thServer([&] {
    rServer = Run(strServer, {"--server", WORLD, "--port", m_strPort, "--seconds", "25"});
  });
  sleep(1);
  const std::string strAt = "Did not get into the game at 127.0.0.1:" + m_strPort + " within ";
  bool bSeen = false;
  std::string strRuns;
  for (const char* strSeconds :
       {"0.05", "0.08", "0.1", "0.12", "0.15", "0.2", "0.25", "0.3", "0.4", "0.5", "0.7", "1", "1.5", "2"}) {
    const CProgramRun r = Run(strA, {"--connect", "127.0.0.1:" + m_strPort, "--seconds", strSeconds});
    strRuns += std::string("--seconds ") + strSeconds + ": status " + std::to_string(r.pr_iStatus) + "\n" +
               r.pr_strErr;
    if (r.pr_strErr.find(strAt) != std::string::npos) {
      EXPECT_EQ(r.pr_iStatus, 1) << r.pr_strErr;
      EXPECT_NE(r.pr_strErr.find("the world was still loading"), std::string::npos) << r.pr_strErr;
      bSeen = true;
      break;
    }
    // Too short for the answer, or long enough to play.
    if (r.pr_iStatus == 1) {
      EXPECT_NE(r.pr_strErr.find("No answer from 127.0.0.1:" + m_strPort), std::string::npos) << r.pr_strErr;
    } else {
      EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
    }
  }
  EXPECT_TRUE(bSeen) << strRuns;
  thServer.join();
  EXPECT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strErr;
}

TEST_F(NetHostPlayTest, BadNetworkOptionsAreRefused) {
  const std::string strRoot = Root("a");
  const struct {
    std::vector<std::string> astrArgs;
    const char* strError;
  } acase[] = {
      {{"--server", WORLD, "--connect", "127.0.0.1"}, "--server and --connect exclude each other"},
      {{"--port", "80"}, "--port needs --server"},
      {{"--server", WORLD, "--port", "70000"}, "--port needs a port from 1 to 65535"},
      {{"--connect", "127.0.0.1", "--seconds", "-1"}, "--seconds needs seconds from 0 to 1000000"},
      {{"--seconds", "3"}, "--seconds, --state-dump and --calls need --server or --connect"},
      {{"--calls", "5"}, "--seconds, --state-dump and --calls need --server or --connect"},
      {{"--connect", "127.0.0.1", "--calls", "1.5"}, "--calls needs a count from 0 to 100000"},
      {{"--connect"}, "--connect needs a value"},
  };
  for (const auto& c : acase) {
    const CProgramRun r = Run(strRoot, c.astrArgs);
    EXPECT_EQ(r.pr_iStatus, 2) << c.strError;
    EXPECT_NE(r.pr_strErr.find(c.strError), std::string::npos) << r.pr_strErr;
  }
  // A port that is not a number, and a server that is not there.
  CProgramRun r = Run(strRoot, {"--connect", "127.0.0.1:x"});
  EXPECT_EQ(r.pr_iStatus, 2);
  r = Run(strRoot, {"--server", "content/Missing.wld", "--port", m_strPort, "--seconds", "1"});
  EXPECT_EQ(r.pr_iStatus, 1);
}

}  // namespace
