// The host program's demos as users run them: a local game, a server and a client recorded with
// --record-demo and played back with --demo, both sides traced with --net-trace; damaged demos
// and wrong options refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NetSampleRoot.h"
#include "TestPorts.h"
#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

class DemoHostTest : public ::testing::Test {
 protected:
  std::string m_strRoot;

  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_demohost_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    nettest::MakeNetSampleRoot(m_strRoot);
    fs::copy_file(DROVANE_ONLINE_MODULE, m_strRoot + "/bin/Online.module");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strRoot, ec);
  }
  CProgramRun Run(const std::vector<std::string>& astrArgs) {
    return tstRunProgram(m_strRoot + "/bin/drovane", astrArgs, m_strRoot);
  }
  std::string Read(const std::string& strName) const {
    std::ifstream f(m_strRoot + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void WriteBytes(const std::string& strName, const std::string& str) const {
    std::ofstream(m_strRoot + "/" + strName, std::ios::binary) << str;
  }
  // The trace's entries: each block line with the lines that follow it.
  static std::vector<std::string> Entries(const std::string& strTrace) {
    std::vector<std::string> astr;
    std::istringstream ss(strTrace);
    std::string strLine;
    while (std::getline(ss, strLine)) {
      if (strLine.rfind("block ", 0) == 0 || astr.empty()) astr.emplace_back();
      astr.back() += strLine + "\n";
    }
    return astr;
  }
  static std::string BlockLine(const std::string& strEntry) {
    return strEntry.substr(0, strEntry.find('\n'));
  }
  // A local game of the network sample recorded and traced for this long.
  CProgramRun Record(const char* strSeconds) {
    return Run({"--world", "content/NetSample/NetSample.wld", "--run", strSeconds, "--record-demo",
                "Temp/Game.dem", "--net-trace", "Temp/Recorded.trace"});
  }
  // Plays a demo of this root back with a trace; its entries.
  std::vector<std::string> PlayBack(const std::string& strDemo) {
    const CProgramRun r = Run({"--demo", strDemo, "--net-trace", "Temp/Played.trace"});
    EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strOut << r.pr_strErr;
    EXPECT_NE(r.pr_strOut.find("Played the demo \"" + strDemo + "\" to its end."), std::string::npos)
        << r.pr_strOut;
    return Entries(Read("Temp/Played.trace"));
  }
  static std::vector<std::string> Lines(const std::string& strEntry) {
    std::vector<std::string> astr;
    std::istringstream ss(strEntry);
    std::string strLine;
    while (std::getline(ss, strLine)) astr.push_back(strLine);
    return astr;
  }
  // A played-back trace against the recording side's: the same blocks, entry for entry, line for
  // line (a host traces its own entities, a client what it received).
  static void ExpectPlayedAsRecorded(const std::vector<std::string>& astrRecorded,
                                     const std::vector<std::string>& astrPlayed) {
    ASSERT_EQ(astrPlayed.size(), astrRecorded.size());
    for (size_t i = 0; i < astrRecorded.size(); i++) {
      SCOPED_TRACE(BlockLine(astrRecorded[i]));
      EXPECT_EQ(astrPlayed[i], astrRecorded[i]);
    }
  }
};

TEST_F(DemoHostTest, ALocalGameRecordedAndPlayedBackTracesWhatTheGameHadAtEveryBlock) {
  const CProgramRun rRecord = Record("6");
  ASSERT_EQ(rRecord.pr_iStatus, 0) << rRecord.pr_strOut << rRecord.pr_strErr;
  EXPECT_NE(rRecord.pr_strOut.find("Started recording demo to file: \"Temp/Game.dem\""), std::string::npos);
  const std::vector<std::string> astrRecorded = Entries(Read("Temp/Recorded.trace"));
  ASSERT_GT(astrRecorded.size(), 60u);
  ExpectPlayedAsRecorded(astrRecorded, PlayBack("Temp/Game.dem"));
  // The sample rests after four seconds, lamps, crates and the ball.
  EXPECT_NE(astrRecorded.back().find("CNetSampleCrate"), std::string::npos);
  EXPECT_NE(astrRecorded.back().find("CNetSampleLamp"), std::string::npos);
  EXPECT_NE(astrRecorded.back().find("nc_idMotion=Resting"), std::string::npos);
}

// A served game with one client joined, the server recording in one test and the client in the
// other: each demo played back gives its recording side's trace.
class DemoHostSessionTest : public DemoHostTest {
 protected:
  std::string m_strServerRoot, m_strClientRoot;
  void SetUp() override {
    DemoHostTest::SetUp();
    m_strServerRoot = m_strRoot;
    m_strClientRoot = m_strRoot + "/client";
    nettest::MakeNetSampleRoot(m_strClientRoot);
    fs::copy_file(DROVANE_ONLINE_MODULE, m_strClientRoot + "/bin/Online.module");
  }
  void TearDown() override {
    m_strRoot = m_strServerRoot;  // the client's root lies inside
    DemoHostTest::TearDown();
  }
  // The server serves for 9 s and the client joins after a second for 7 s; the recording side
  // gets the options.
  void Session(const std::vector<std::string>& astrServer, const std::vector<std::string>& astrClient) {
    const std::string strPort = std::to_string(nettest::FreeTestPorts());
    std::vector<std::string> astrS = {
        "--server", "content/NetSample/NetSample.wld", "--port", strPort, "--seconds", "9"};
    std::vector<std::string> astrC = {"--connect", "127.0.0.1:" + strPort, "--seconds", "7"};
    astrS.insert(astrS.end(), astrServer.begin(), astrServer.end());
    astrC.insert(astrC.end(), astrClient.begin(), astrClient.end());
    CProgramRun rServer, rClient;
    std::thread thServer([&] { rServer = Run(astrS); });
    sleep(1);
    rClient = tstRunProgram(m_strClientRoot + "/bin/drovane", astrC, m_strClientRoot);
    thServer.join();
    ASSERT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strOut << rServer.pr_strErr;
    ASSERT_EQ(rClient.pr_iStatus, 0) << rClient.pr_strOut << rClient.pr_strErr;
  }
};

TEST_F(DemoHostSessionTest, AServersDemoPlayedBackTracesWhatTheServerHadAtEveryBlock) {
  Session({"--record-demo", "Temp/Server.dem", "--net-trace", "Temp/Recorded.trace"}, {});
  const std::vector<std::string> astrRecorded = Entries(Read("Temp/Recorded.trace"));
  ASSERT_GT(astrRecorded.size(), 100u);
  ExpectPlayedAsRecorded(astrRecorded, PlayBack("Temp/Server.dem"));
  // The client's avatar is in the demo too, while the client plays.
  EXPECT_TRUE(std::any_of(astrRecorded.begin(), astrRecorded.end(), [](const std::string& str) {
    return str.find("CNetSampleAvatar") != std::string::npos;
  }));
}

TEST_F(DemoHostSessionTest, AClientsDemoPlayedBackTracesWhatTheClientReceivedLineForLine) {
  Session({}, {"--record-demo", "Temp/Client.dem", "--net-trace", "Temp/Recorded.trace"});
  m_strRoot = m_strClientRoot;
  const std::vector<std::string> astrRecorded = Entries(Read("Temp/Recorded.trace"));
  ASSERT_GT(astrRecorded.size(), 60u);
  ExpectPlayedAsRecorded(astrRecorded, PlayBack("Temp/Client.dem"));
  EXPECT_NE(astrRecorded.back().find("CNetSampleAvatar"), std::string::npos);
  EXPECT_NE(astrRecorded.back().find("CNetSampleLamp"), std::string::npos);
}

// A recording started on a client in the middle of the game begins with every entity the client
// holds: the playback shows them all from its first block, as the client had them.
TEST_F(DemoHostSessionTest, AClientsDemoStartedThreeSecondsAfterJoiningPlaysBackEveryEntity) {
  Session({}, {"--record-demo", "Temp/Client.dem", "--record-after", "3", "--net-trace", "Temp/Recorded.trace"});
  m_strRoot = m_strClientRoot;
  const std::vector<std::string> astrRecorded = Entries(Read("Temp/Recorded.trace"));
  ASSERT_GT(astrRecorded.size(), 30u);
  const std::vector<std::string> astrPlayed = PlayBack("Temp/Client.dem");
  ExpectPlayedAsRecorded(astrRecorded, astrPlayed);
  // The first block already holds the lamps, the crates, the ball and the avatar.
  ASSERT_FALSE(astrPlayed.empty());
  for (const char* strClass : {"CNetSampleLamp", "CNetSampleCrate", "CNetSampleBall", "CNetSampleAvatar"}) {
    EXPECT_NE(astrPlayed.front().find(strClass), std::string::npos) << strClass << "\n" << astrPlayed.front();
  }
  // The recording began three seconds into the play: its first block is that late.
  const std::string strDemo = Read("Temp/Client.dem");
  ASSERT_GT(strDemo.size(), 20u);
  long long llStart = 0;
  memcpy(&llStart, strDemo.data() + 16, 8);
  EXPECT_GE(llStart, 3LL << 32);
}

TEST_F(DemoHostTest, DamagedOrMissingDemosEndWithTheirMessageAndAFailure) {
  const CProgramRun rRecord = Record("1");
  ASSERT_EQ(rRecord.pr_iStatus, 0) << rRecord.pr_strOut << rRecord.pr_strErr;
  const std::string strWhole = Read("Temp/Game.dem");
  ASSERT_GT(strWhole.size(), 100u);
  std::string strFlipped = strWhole;
  strFlipped[0] = 'X';
  std::string strBadType = strWhole;
  strBadType[strWhole.find("MSGS") + 4] = char(200);
  // The second block's time a century ahead: playback would step towards it for ever.
  std::string strFarAhead = strWhole;
  const size_t iSecondTime = strWhole.find("TIME", strWhole.find("MSGS"));
  ASSERT_NE(iSecondTime, std::string::npos);
  strFarAhead[iSecondTime + 11] = char(0x3F);
  const struct {
    const char* strCase;
    std::string strBytes;  // none: the file is missing
    const char* strMessage;
  } acase[] = {
      {"cut in half", strWhole.substr(0, strWhole.size() / 2), "Unexpected end of file."},
      {"not a demo", strFlipped, "Chunk ID \"DMST\" expected"},
      {"a bad type byte", strBadType, "Invalid message type in the demo stream."},
      {"a block far ahead", strFarAhead, "the file is damaged."},
      {"missing", "", "Cannot open file"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    fs::remove(m_strRoot + "/Temp/Bad.dem");
    if (!c.strBytes.empty()) WriteBytes("Temp/Bad.dem", c.strBytes);
    const CProgramRun r = Run({"--demo", "Temp/Bad.dem"});
    EXPECT_NE(r.pr_iStatus, 0);
    EXPECT_NE(r.pr_iStatus, -1) << "ended by a signal";
    EXPECT_NE((r.pr_strOut + r.pr_strErr).find(c.strMessage), std::string::npos)
        << r.pr_strOut << r.pr_strErr;
  }
}

TEST_F(DemoHostTest, DemoOptionsOutsideTheirSessionAreRefused) {
  const struct {
    std::vector<std::string> astrArgs;
    const char* strMessage;
  } acase[] = {
      {{"--record-demo", "Temp/a.dem"}, "--record-demo and --net-trace need"},
      {{"--net-trace", "Temp/a.trace"}, "--record-demo and --net-trace need"},
      {{"--demo", "Temp/a.dem", "--world", "content/NetSample/NetSample.wld"}, "--demo excludes"},
      {{"--demo", "Temp/a.dem", "--record-demo", "Temp/b.dem"}, "exclude each other"},
      {{"--demo"}, "--demo needs a value"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strMessage);
    const CProgramRun r = Run(c.astrArgs);
    EXPECT_EQ(r.pr_iStatus, 2);
    EXPECT_NE((r.pr_strOut + r.pr_strErr).find(c.strMessage), std::string::npos)
        << r.pr_strOut << r.pr_strErr;
  }
}

}  // namespace
