// The relay program as the network tests run it: a separate process between loopback sockets
// that loses the set share of datagrams each way over a seeded run, duplicates and reorders,
// keeps its clients apart, survives any datagram and ends on SIGTERM or after its time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TestPorts.h"
#include "ToolProcessSupport.h"

namespace nettest {
namespace {

// A loopback UDP socket that takes datagrams of any size.
class CProbe {
 public:
  int pr_fd = -1;
  unsigned short pr_uwPort = 0;
  CProbe() {
    pr_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int iBuffer = 1 << 20;
    setsockopt(pr_fd, SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof(iBuffer));
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(pr_fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin));
    socklen_t len = sizeof(sin);
    getsockname(pr_fd, reinterpret_cast<sockaddr*>(&sin), &len);
    pr_uwPort = ntohs(sin.sin_port);
  }
  ~CProbe() { close(pr_fd); }
  CProbe(const CProbe&) = delete;
  CProbe& operator=(const CProbe&) = delete;
  void Send(unsigned short uwPort, const std::vector<unsigned char>& aub) const {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(uwPort);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(pr_fd, aub.data(), aub.size(), 0, reinterpret_cast<const sockaddr*>(&sin), sizeof(sin));
  }
  struct CDatagram {
    std::vector<unsigned char> dg_aub;
    unsigned short dg_uwFrom;
  };
  // What arrived, waiting at most iWaitMs for the first datagram.
  std::vector<CDatagram> Receive(int iWaitMs = 0) const {
    std::vector<CDatagram> a;
    pollfd pfd{pr_fd, POLLIN, 0};
    if (poll(&pfd, 1, iWaitMs) <= 0) return a;
    std::vector<unsigned char> aub(65536);
    for (;;) {
      sockaddr_in sin{};
      socklen_t len = sizeof(sin);
      const ssize_t ct = recvfrom(pr_fd, aub.data(), aub.size(), 0, reinterpret_cast<sockaddr*>(&sin), &len);
      if (ct < 0) break;
      a.push_back(CDatagram{{aub.begin(), aub.begin() + ct}, ntohs(sin.sin_port)});
    }
    return a;
  }
};

std::vector<unsigned char> Numbered(unsigned u, size_t ctBytes = 32) {
  std::vector<unsigned char> aub(ctBytes, 0xA5);
  for (int i = 0; i < 4; i++) aub[size_t(i)] = (unsigned char)(u >> (8 * i));
  return aub;
}
unsigned NumberOf(const std::vector<unsigned char>& aub) {
  return aub.size() < 4
             ? ~0u
             : unsigned(aub[0]) | unsigned(aub[1]) << 8 | unsigned(aub[2]) << 16 | unsigned(aub[3]) << 24;
}

class RelayProgramTest : public ::testing::Test {
 protected:
  CProbe m_prTarget, m_prClient;

  // Starts the relay towards the target probe with extra options; its port, 0 on failure.
  unsigned short Start(std::unique_ptr<CToolProcess>& ptp, const std::vector<std::string>& astrOptions) {
    std::vector<std::string> astr = {"--target", "127.0.0.1:" + std::to_string(m_prTarget.pr_uwPort)};
    // The relay listens below the ephemeral range unless a case names its own port: a port the
    // kernel hands out may still get the late replies of another test's server to a client
    // socket that had it before, which the counts here would take for the relay's.
    if (std::find(astrOptions.begin(), astrOptions.end(), "--port") == astrOptions.end()) {
      astr.push_back("--port");
      astr.push_back(std::to_string(FreeTestPorts(1)));
    }
    astr.insert(astr.end(), astrOptions.begin(), astrOptions.end());
    ptp = std::make_unique<CToolProcess>(DROVANE_RELAY_PROGRAM, astr);
    return PortFromLine(ptp->ReadLine(), "Relay on port ");
  }

  // What each end saw of numbered datagrams sent through the relay.
  struct CRun {
    std::vector<unsigned> aAtTarget;  // every arrival, in order
    std::vector<unsigned> aAtClient;  // every echo that came back
    std::string strEnd;               // the relay's last line
  };
  // The client sends ctSent numbers one at a time, each when the last has arrived (or came
  // back, with bEcho: the target sends the first arrival of each number back) or was given up
  // after 2 ms, so no socket buffer overflows and every loss is the relay's.
  CRun Exchange(const std::vector<std::string>& astrOptions, unsigned ctSent, bool bEcho) {
    CRun run;
    std::unique_ptr<CToolProcess> ptp;
    const unsigned short uwRelay = Start(ptp, astrOptions);
    EXPECT_NE(uwRelay, 0) << ptp->tp_strOut;
    if (uwRelay == 0) return run;
    std::set<unsigned> setEchoed, setBack;
    auto fnPump = [&](int iWaitMs) {
      bool bAny = false;
      for (const CProbe::CDatagram& dg : m_prTarget.Receive(iWaitMs)) {
        bAny = true;
        run.aAtTarget.push_back(NumberOf(dg.dg_aub));
        if (bEcho && setEchoed.insert(NumberOf(dg.dg_aub)).second) m_prTarget.Send(dg.dg_uwFrom, dg.dg_aub);
      }
      for (const CProbe::CDatagram& dg : m_prClient.Receive(bEcho ? iWaitMs : 0)) {
        bAny = true;
        run.aAtClient.push_back(NumberOf(dg.dg_aub));
        setBack.insert(NumberOf(dg.dg_aub));
      }
      return bAny;
    };
    for (unsigned u = 0; u < ctSent; u++) {
      m_prClient.Send(uwRelay, Numbered(u));
      const auto tpGiveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
      while (std::chrono::steady_clock::now() < tpGiveUp) {
        fnPump(1);
        if (bEcho ? setBack.count(u) != 0 : !run.aAtTarget.empty() && run.aAtTarget.back() == u) break;
      }
    }
    // Held datagrams leave within 6 steps of 5 ms: a quiet quarter second means all is through.
    for (int iQuiet = 0; iQuiet < 5;) iQuiet = fnPump(50) ? 0 : iQuiet + 1;
    EXPECT_TRUE(ptp->Stop());
    EXPECT_EQ(ptp->tp_iStatus, 0) << ptp->tp_strOut;
    const size_t iEnd = ptp->tp_strOut.find("Relay ended:");
    if (iEnd != std::string::npos) run.strEnd = ptp->tp_strOut.substr(iEnd);
    return run;
  }
};

size_t Unique(const std::vector<unsigned>& a) { return std::set<unsigned>(a.begin(), a.end()).size(); }

TEST_F(RelayProgramTest, EachWayLosesItsSetShareOverASeededRun) {
  const struct {
    std::vector<std::string> astrOptions;
    double dUp, dDown;
  } acase[] = {
      {{"--seed", "11"}, 0.20, 0.20},  // the defaults, with their duplicates and reordering
      {{"--seed", "12", "--loss-up", "10", "--loss-down", "35", "--duplicate", "0", "--reorder", "0"},
       0.10,
       0.35},
      {{"--seed", "13", "--loss", "0", "--duplicate", "0", "--reorder", "0"}, 0.0, 0.0},
  };
  const unsigned ctSent = 3000;
  for (const auto& c : acase) {
    SCOPED_TRACE(c.astrOptions[1]);
    const CRun run = Exchange(c.astrOptions, ctSent, true);
    const size_t ctAtTarget = Unique(run.aAtTarget);
    const double dUp = 1.0 - double(ctAtTarget) / ctSent;
    const double dDown = ctAtTarget == 0 ? 1.0 : 1.0 - double(Unique(run.aAtClient)) / double(ctAtTarget);
    // Four standard deviations of 3000 draws at 35 %.
    EXPECT_NEAR(dUp, c.dUp, 0.035) << run.strEnd;
    EXPECT_NEAR(dDown, c.dDown, 0.035) << run.strEnd;
    EXPECT_NE(run.strEnd.find("up: received 3000 "), std::string::npos) << run.strEnd;
    for (unsigned u : run.aAtTarget) EXPECT_LT(u, ctSent);
  }
}

TEST_F(RelayProgramTest, OneSeedLosesTheSameDatagramsEveryRunAnotherSeedOthers) {
  const std::vector<std::string> astr = {"--duplicate", "0", "--reorder", "0", "--loss", "25"};
  auto fnRun = [&](const char* strSeed) {
    std::vector<std::string> a = astr;
    a.insert(a.end(), {"--seed", strSeed});
    return Exchange(a, 1000, false).aAtTarget;
  };
  const std::vector<unsigned> aFirst = fnRun("99"), aAgain = fnRun("99"), aOther = fnRun("100");
  EXPECT_GT(aFirst.size(), 650u);
  EXPECT_LT(aFirst.size(), 850u);
  EXPECT_EQ(aFirst, aAgain);
  EXPECT_NE(aFirst, aOther);
}

TEST_F(RelayProgramTest, DuplicatesAndReordersWithoutLosing) {
  const CRun run =
      Exchange({"--seed", "3", "--loss", "0", "--duplicate", "30", "--reorder", "30"}, 1000, false);
  EXPECT_EQ(Unique(run.aAtTarget), 1000u);
  EXPECT_GT(run.aAtTarget.size(), 1200u);  // about 300 second copies
  // Overtaken: arrived after a later number had.
  size_t ctLate = 0;
  unsigned uHighest = 0;
  for (unsigned u : run.aAtTarget) ctLate += u < uHighest, uHighest = std::max(uHighest, u);
  EXPECT_GT(ctLate, 100u);
}

TEST_F(RelayProgramTest, EachClientHasItsOwnPortTowardsTheTargetAndGetsItsOwnReplies) {
  std::unique_ptr<CToolProcess> ptp;
  const unsigned short uwRelay = Start(ptp, {"--loss", "0", "--duplicate", "0", "--reorder", "0"});
  ASSERT_NE(uwRelay, 0) << ptp->tp_strOut;
  CProbe prOther;
  std::map<unsigned, unsigned short> mFrom;  // number → the port the target saw it from
  for (unsigned u = 0; u < 20; u++) (u % 2 == 0 ? m_prClient : prOther).Send(uwRelay, Numbered(u));
  for (int i = 0; i < 100 && mFrom.size() < 20; i++) {
    for (const CProbe::CDatagram& dg : m_prTarget.Receive(20)) mFrom[NumberOf(dg.dg_aub)] = dg.dg_uwFrom;
  }
  ASSERT_EQ(mFrom.size(), 20u);
  EXPECT_NE(mFrom[0], mFrom[1]);
  for (unsigned u = 2; u < 20; u++) EXPECT_EQ(mFrom[u], mFrom[u % 2]) << u;
  // Replies to each port reach the client behind it only.
  m_prTarget.Send(mFrom[0], Numbered(100));
  m_prTarget.Send(mFrom[1], Numbered(101));
  std::vector<CProbe::CDatagram> aFirst, aOther;
  for (int i = 0; i < 100 && (aFirst.empty() || aOther.empty()); i++) {
    for (auto& dg : m_prClient.Receive(10)) aFirst.push_back(dg);
    for (auto& dg : prOther.Receive(10)) aOther.push_back(dg);
  }
  ASSERT_EQ(aFirst.size(), 1u);
  ASSERT_EQ(aOther.size(), 1u);
  EXPECT_EQ(NumberOf(aFirst[0].dg_aub), 100u);
  EXPECT_EQ(NumberOf(aOther[0].dg_aub), 101u);
  EXPECT_EQ(aFirst[0].dg_uwFrom, uwRelay);
  EXPECT_TRUE(ptp->Stop());
  EXPECT_NE(ptp->tp_strOut.find("clients 2 refused 0"), std::string::npos) << ptp->tp_strOut;
}

TEST_F(RelayProgramTest, AnyDatagramEitherWayIsForwardedAndTheRelayGoesOn) {
  std::unique_ptr<CToolProcess> ptp;
  const unsigned short uwRelay = Start(ptp, {"--loss", "0", "--duplicate", "0", "--reorder", "0"});
  ASSERT_NE(uwRelay, 0) << ptp->tp_strOut;
  // Empty, tiny, the transport's largest, beyond it and the largest UDP carries.
  const size_t actSizes[] = {0, 1, 2, 3, 4, 1003, 1004, 9000, 65507};
  for (size_t ct : actSizes) {
    m_prClient.Send(uwRelay, std::vector<unsigned char>(ct, (unsigned char)ct));
    usleep(2000);
  }
  std::vector<CProbe::CDatagram> a;
  for (int i = 0; i < 100 && a.size() < std::size(actSizes); i++) {
    for (auto& dg : m_prTarget.Receive(10)) a.push_back(dg);
  }
  ASSERT_EQ(a.size(), std::size(actSizes));
  for (size_t i = 0; i < a.size(); i++) {
    EXPECT_EQ(a[i].dg_aub, std::vector<unsigned char>(actSizes[i], (unsigned char)actSizes[i]));
  }
  const unsigned short uwUpstream = a[0].dg_uwFrom;
  // Random datagrams from many clients, random replies, and a stranger's datagrams on the
  // client's upstream port, which go nowhere.
  std::mt19937 rng(5);
  std::vector<std::unique_ptr<CProbe>> apr;
  for (int i = 0; i < 8; i++) apr.push_back(std::make_unique<CProbe>());
  CProbe prStranger;
  for (int i = 0; i < 2000; i++) {
    std::vector<unsigned char> aub(rng() % 1500);
    for (unsigned char& ub : aub) ub = (unsigned char)rng();
    apr[size_t(i) % apr.size()]->Send(uwRelay, aub);
    m_prTarget.Send(uwUpstream, aub);
    const std::string strStranger = "STRANGER" + std::string(aub.begin(), aub.end());
    const std::vector<unsigned char> aubStranger(strStranger.begin(), strStranger.end());
    prStranger.Send(uwUpstream, aubStranger);
    if (i % 10 == 9) {
      m_prTarget.Receive(1);
      for (const CProbe::CDatagram& dg : m_prClient.Receive(0)) {
        EXPECT_NE(std::string(dg.dg_aub.begin(), dg.dg_aub.end()).rfind("STRANGER", 0), 0u);
      }
    }
  }
  for (int i = 0; i < 10; i++) m_prTarget.Receive(20), m_prClient.Receive(0);
  EXPECT_TRUE(ptp->IsRunning());
  m_prClient.Send(uwRelay, Numbered(7));
  std::vector<CProbe::CDatagram> aLast;
  for (int i = 0; i < 100 && aLast.empty(); i++) aLast = m_prTarget.Receive(10);
  ASSERT_EQ(aLast.size(), 1u);
  EXPECT_EQ(NumberOf(aLast[0].dg_aub), 7u);
  ASSERT_TRUE(ptp->Stop());
  EXPECT_EQ(ptp->tp_iStatus, 0) << ptp->tp_strOut;
  EXPECT_NE(ptp->tp_strOut.find("clients 9 "), std::string::npos) << ptp->tp_strOut;
  // Only the target's replies were taken for the way back: at most its 2000 (a loaded machine
  // may drop some before the relay reads them).
  const size_t iDown = ptp->tp_strOut.find("down: received ");
  ASSERT_NE(iDown, std::string::npos) << ptp->tp_strOut;
  const int ctDown = atoi(ptp->tp_strOut.c_str() + iDown + strlen("down: received "));
  EXPECT_GT(ctDown, 0);
  EXPECT_LE(ctDown, 2000);
}

TEST_F(RelayProgramTest, EndsByItselfAfterItsTimeAndRefusesClientsBeyondItsCap) {
  std::unique_ptr<CToolProcess> ptp;
  const unsigned short uwRelay = Start(ptp, {"--seconds", "1", "--clients", "1", "--loss", "0"});
  ASSERT_NE(uwRelay, 0) << ptp->tp_strOut;
  CProbe prSecond;
  m_prClient.Send(uwRelay, Numbered(1));
  prSecond.Send(uwRelay, Numbered(2));
  ASSERT_TRUE(ptp->Stop(false));
  EXPECT_EQ(ptp->tp_iStatus, 0) << ptp->tp_strOut;
  EXPECT_NE(ptp->tp_strOut.find("clients 1 refused 1"), std::string::npos) << ptp->tp_strOut;
}

TEST_F(RelayProgramTest, CommandLineMistakesExitWithTheirReason) {
  const struct {
    std::vector<std::string> astr;
    const char* strReason;
  } acase[] = {
      {{}, "--target is required"},
      {{"--target", "localhost:9"}, "'localhost:9' is not an IPv4 address and port"},
      {{"--target", "127.0.0.1:70000"}, "'127.0.0.1:70000' has no valid port"},
      {{"--target", "9", "--loss", "150"}, "option '--loss' wants a number from 0 to 100, not '150'"},
      {{"--target", "9", "--seed", "x"}, "option '--seed' wants a number"},
      {{"--target", "9", "--lose", "5"}, "unknown option '--lose'"},
      {{"--target", "9", "--seconds"}, "option '--seconds' needs a value"},
  };
  for (const auto& c : acase) {
    CToolProcess tp(DROVANE_RELAY_PROGRAM, c.astr);
    ASSERT_TRUE(tp.Stop(false));
    EXPECT_EQ(tp.tp_iStatus, 2) << tp.tp_strOut;
    EXPECT_NE(tp.tp_strOut.find(c.strReason), std::string::npos) << tp.tp_strOut;
    EXPECT_NE(tp.tp_strOut.find("usage: drovane_relay"), std::string::npos) << tp.tp_strOut;
  }
}

}  // namespace
}  // namespace nettest
