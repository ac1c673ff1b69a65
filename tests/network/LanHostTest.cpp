// The host program's LAN browser as users run it: --find-servers lists a --server of another
// process on 127.0.0.1 with its world's name, address, port and ping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

class LanHostTest : public ::testing::Test {
 protected:
  std::string m_strDir;
  std::string m_strPort;
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_lanhost_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    m_strPort = std::to_string(22000 + getpid() % 20000);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  std::string Root(const std::string& strName) {
    const std::string strRoot = m_strDir + "/" + strName;
    fs::create_directories(strRoot + "/content");
    fs::create_directories(strRoot + "/bin");
    for (const char* str : {"Sample.ssc", "Sample.scm", "Sample.wld"}) {
      fs::copy_file(fs::path(DROVANE_CONTENT_DIR) / str, fs::path(strRoot) / "content" / str);
    }
    fs::copy_file(DROVANE_HOST_PROGRAM, strRoot + "/bin/drovane");
    return strRoot;
  }
};

TEST_F(LanHostTest, FindServersListsAServedWorldWithItsAddressAndPing) {
  const std::string strServer = Root("server"), strFinder = Root("finder");
  CProgramRun rServer, rFinder;
  std::thread thServer([&] {
    rServer = tstRunProgram(strServer + "/bin/drovane",
                            {"--server", "content/Sample.wld", "--port", m_strPort, "--seconds", "6",
                             "+net_strBroadcastAddress", "127.0.0.1"},
                            strServer);
  });
  // The server's world is running after a second or two; the finder asks for three.
  sleep(2);
  rFinder = tstRunProgram(strFinder + "/bin/drovane",
                          {"--find-servers", "3", "--port", m_strPort, "+net_strBroadcastAddress", "127.0.0.1",
                           "+net_iEnumerationSpread", "0"},
                          strFinder);
  thServer.join();
  ASSERT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strErr;
  ASSERT_EQ(rFinder.pr_iStatus, 0) << rFinder.pr_strOut << rFinder.pr_strErr;
  std::smatch m;
  const std::regex re("content/Sample\\.wld 127\\.0\\.0\\.1:" + m_strPort + " ([0-9]+) ms\n");
  ASSERT_TRUE(std::regex_search(rFinder.pr_strOut, m, re)) << rFinder.pr_strOut;
  EXPECT_LT(std::stoi(m[1].str()), 3000);
}

TEST_F(LanHostTest, FindServersRefusesABadTimeAndOtherSessions) {
  const std::string strRoot = Root("finder");
  const struct {
    std::vector<std::string> astrArgs;
    const char* strMessage;
  } acase[] = {
      {{"--find-servers", "-1"}, "--find-servers needs seconds from 0 to 3600"},
      {{"--find-servers", "x"}, "--find-servers needs seconds from 0 to 3600"},
      {{"--find-servers", "1", "--connect", "127.0.0.1"}, "--find-servers excludes"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strMessage);
    const CProgramRun r = tstRunProgram(strRoot + "/bin/drovane", c.astrArgs, strRoot);
    EXPECT_EQ(r.pr_iStatus, 2);
    EXPECT_NE((r.pr_strOut + r.pr_strErr).find(c.strMessage), std::string::npos) << r.pr_strOut << r.pr_strErr;
  }
}

}  // namespace
