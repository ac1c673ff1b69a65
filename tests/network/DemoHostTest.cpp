// The host program's demos as users run them: a game recorded with --record-demo and played
// back with --demo, both traced with --net-trace; damaged demos and wrong options refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "NetSampleRoot.h"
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
};

TEST_F(DemoHostTest, ALocalGameRecordedAndPlayedBackTracesTheSameBlocksAndEndsInTheSameState) {
  const CProgramRun rRecord = Record("6");
  ASSERT_EQ(rRecord.pr_iStatus, 0) << rRecord.pr_strOut << rRecord.pr_strErr;
  EXPECT_NE(rRecord.pr_strOut.find("Started recording demo to file: \"Temp/Game.dem\""), std::string::npos);
  const CProgramRun rPlay = Run({"--demo", "Temp/Game.dem", "--net-trace", "Temp/Played.trace"});
  ASSERT_EQ(rPlay.pr_iStatus, 0) << rPlay.pr_strOut << rPlay.pr_strErr;
  EXPECT_NE(rPlay.pr_strOut.find("Played the demo \"Temp/Game.dem\" to its end."), std::string::npos);
  const std::vector<std::string> astrRecorded = Entries(Read("Temp/Recorded.trace"));
  const std::vector<std::string> astrPlayed = Entries(Read("Temp/Played.trace"));
  ASSERT_GT(astrRecorded.size(), 60u);
  ASSERT_EQ(astrPlayed.size(), astrRecorded.size());
  for (size_t i = 0; i < astrRecorded.size(); i++) {
    EXPECT_EQ(BlockLine(astrPlayed[i]), BlockLine(astrRecorded[i])) << i;
  }
  // The sample rests after four seconds: from then on the playback sees what the game had, entity
  // for entity (lamps, crates, the ball).
  EXPECT_EQ(astrPlayed.back(), astrRecorded.back());
  EXPECT_NE(astrRecorded.back().find("CNetSampleCrate"), std::string::npos);
  EXPECT_NE(astrRecorded.back().find("CNetSampleLamp"), std::string::npos);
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
  const struct {
    const char* strCase;
    std::string strBytes;  // none: the file is missing
    const char* strMessage;
  } acase[] = {
      {"cut in half", strWhole.substr(0, strWhole.size() / 2), "Unexpected end of file."},
      {"not a demo", strFlipped, "Chunk ID \"DMST\" expected"},
      {"a bad type byte", strBadType, "Invalid message type in the demo stream."},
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
