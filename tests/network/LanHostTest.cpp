// The host program's LAN browser as users run it: --find-servers lists a --server of another
// process on 127.0.0.1 with its world's name, address, port and ping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestPorts.h"
#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

// Each test gets its own scratch directory and a port from FreeTestPorts, so the programs it
// starts keep their files and sockets apart from those of other runs.
class LanHostTest : public ::testing::Test {
 protected:
  std::string m_strDir;
  std::string m_strPort;
  void SetUp() override {
    // mkdtemp writes the unique name over the X's, so the template has to be a writable array and
    // not a pointer to a literal.
    char achTemplate[] = "/tmp/drovane_lanhost_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    m_strPort = std::to_string(nettest::FreeTestPorts());
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  // Lays out a root the host can run in: the sample content under content and a copy of the
  // program under bin. Use a name once per test, since copy_file throws when the target exists.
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
  // tstRunProgram returns with the exit status, so the server needs its own thread for the finder
  // to run beside it. The finder starts at second 2 and searches for 3, ending near second 5,
  // inside the server's 6.
  std::thread thServer([&] {
    rServer = tstRunProgram(strServer + "/bin/drovane",
                            {"--server", "content/Sample.wld", "--port", m_strPort, "--seconds", "6",
                             "+net_strBroadcastAddress", "127.0.0.1"},
                            strServer);
  });
  // The server's world is running after a second or two; the finder asks for three.
  sleep(2);
  rFinder = tstRunProgram(strFinder + "/bin/drovane",
                          {"--find-servers", "3", "--port", m_strPort, "+net_strBroadcastAddress",
                           "127.0.0.1", "+net_iEnumerationSpread", "0"},
                          strFinder);
  // Joined before rServer is read and before any ASSERT can return, because destroying a joinable
  // thread ends the process.
  thServer.join();
  ASSERT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strErr;
  ASSERT_EQ(rFinder.pr_iStatus, 0) << rFinder.pr_strOut << rFinder.pr_strErr;
  // "content/Sample.wld 127.0.0.1:PORT PING ms"
  const std::string strHead = "content/Sample.wld 127.0.0.1:" + m_strPort + " ";
  const size_t i = rFinder.pr_strOut.find(strHead);
  ASSERT_NE(i, std::string::npos) << rFinder.pr_strOut;
  const std::string strRest = rFinder.pr_strOut.substr(i + strHead.size());
  // For "12 ms" the first non-digit is at 2, and the unit is compared from there.
  const size_t iDigits = strRest.find_first_not_of("0123456789");
  ASSERT_GT(iDigits, 0u) << strRest;
  ASSERT_EQ(strRest.compare(iDigits, 4, " ms\n"), 0) << strRest;
  EXPECT_LT(std::stoi(strRest.substr(0, iDigits)), 3000);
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
    EXPECT_NE((r.pr_strOut + r.pr_strErr).find(c.strMessage), std::string::npos)
        << r.pr_strOut << r.pr_strErr;
  }
}

}  // namespace
