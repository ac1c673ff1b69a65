// A soak of network play: a server of the host program (72 client slots) and 64 client
// processes on 127.0.0.1, each in an application root of its own, playing the sample world for
// a minute and more; 16 of them reach the server through seeded relays that drop a fifth of the
// datagrams each way, duplicate and reorder others, while injectors send garbage and connect
// floods to the server. Every client joins, plays and leaves; every state dump equals the
// server's. The sanitizer build runs 8 clients, 2 of them behind relays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/RelayTestSupport.h"
#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::UBYTE;
using DrovaneEngine::UWORD;
using DrovaneEngine::tstRunProgram;
using nettest::CRawSocket;
using nettest::CRelay;

namespace fs = std::filesystem;

#ifdef DROVANE_SANITIZE_BUILD
constexpr int CLIENTS = 8, RELAYED = 2;
#else
constexpr int CLIENTS = 64, RELAYED = 16;
#endif

class NetSoakTest : public ::testing::Test {
 protected:
  std::string m_strDir;
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_netsoak_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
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
    fs::create_symlink(DROVANE_HOST_PROGRAM, strRoot + "/bin/drovane");
    return strRoot;
  }
  static std::string Read(const std::string& strFile) {
    std::ifstream f(strFile, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static int Count(const std::string& str, const std::string& strPart) {
    int ct = 0;
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) ct++;
    return ct;
  }
};

TEST_F(NetSoakTest, SixtyFourClientsSomeBehindLossyRelaysPlayAndLeaveWhileInjectorsRun) {
  const int iPort = 20000 + getpid() % 20000;
  const std::string strPort = std::to_string(iPort);
  const std::string strServer = Root("server");
  std::vector<std::string> astrRoots;
  for (int i = 0; i < CLIENTS; i++) astrRoots.push_back(Root("client" + std::to_string(i)));
  // The relays: each forwards between its client and the server.
  std::vector<std::unique_ptr<CRelay>> aprl;
  for (int i = 0; i < RELAYED; i++) {
    aprl.push_back(std::make_unique<CRelay>(unsigned(1000 + i), 0.2, 0.05, 0.1));
    aprl.back()->rl_uwServer = UWORD(iPort);
  }
  CProgramRun rServer;
  std::vector<CProgramRun> ar(CLIENTS);
  std::thread thServer([&] {
    rServer = tstRunProgram(strServer + "/bin/drovane",
                            {"--server", "content/Sample.wld", "--port", strPort, "--seconds", "100",
                             "--state-dump", "state.txt", "+net_iMaxClients", "72"},
                            strServer);
  });
  std::atomic<int> ctRunning{CLIENTS};
  std::vector<std::thread> ath;
  for (int i = 0; i < CLIENTS; i++) {
    const std::string strTarget =
        "127.0.0.1:" + (i < RELAYED ? std::to_string(aprl[size_t(i)]->rl_rs.rs_uwPort) : strPort);
    ath.emplace_back([&, i, strTarget] {
      ar[size_t(i)] = tstRunProgram(astrRoots[size_t(i)] + "/bin/drovane",
                                    {"--connect", strTarget, "--seconds", "60", "--state-dump", "state.txt",
                                     "+net_fConnectionTimeout", "30"},
                                    astrRoots[size_t(i)]);
      ctRunning--;
    });
  }
  // While the clients play: the relays forward, the injectors send garbage and connect floods.
  std::mt19937 rng(64);
  CRawSocket rsInjector;
  std::vector<std::unique_ptr<CRawSocket>> aprsFlood;
  for (int i = 0; i < 50; i++) aprsFlood.push_back(std::make_unique<CRawSocket>());
  const auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int iTick = 0;
  while (ctRunning > 0 && std::chrono::steady_clock::now() < tmEnd) {
    for (auto& prl : aprl) prl->Pump();
    if (iTick % 20 == 0) {
      std::vector<UBYTE> aub(size_t(rng() % 1100), 0);
      for (UBYTE& ub : aub) ub = UBYTE(rng());
      rsInjector.SendTo(UWORD(iPort), aub);
      rsInjector.SendTo(UWORD(iPort), nettest::Datagram(5, UWORD(rng()), std::vector<UBYTE>(aub.begin(), aub.begin() + std::min<size_t>(aub.size(), 900))));
    }
    if (iTick % 500 == 0) {
      for (auto& prs : aprsFlood) prs->SendTo(UWORD(iPort), nettest::Datagram(1, 0x2F2F, {0x41}));
    }
    iTick++;
    usleep(2000);
  }
  // The relays keep forwarding the clients' last words.
  for (int i = 0; i < 2000 && ctRunning > 0; i++) {
    for (auto& prl : aprl) prl->Pump();
    usleep(2000);
  }
  for (std::thread& th : ath) th.join();
  thServer.join();
  ASSERT_EQ(rServer.pr_iStatus, 0) << rServer.pr_strErr;
  EXPECT_NE(rServer.pr_strOut.find("Serving content/Sample.wld on port " + strPort), std::string::npos);
  const std::string strState = Read(strServer + "/state.txt");
  ASSERT_TRUE(fs::exists(strServer + "/state.txt"));
  for (int i = 0; i < CLIENTS; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ar[size_t(i)].pr_iStatus, 0) << ar[size_t(i)].pr_strErr;
    EXPECT_EQ(Count(ar[size_t(i)].pr_strOut, "Connection opened succesfully!"), 1);
    EXPECT_EQ(Read(astrRoots[size_t(i)] + "/state.txt"), strState);
  }
  // Every client's record was freed: by its disconnect, or by the time-out when a relay lost it.
  EXPECT_GE(Count(rServer.pr_strOut, "Server terminating client"), CLIENTS);
  for (auto& prl : aprl) {
    EXPECT_GT(prl->rl_ctDropped, 0);
    EXPECT_GT(prl->rl_ctForwarded, 0);
  }
}

}  // namespace
