// drovane_relay: a seeded lossy UDP relay for network tests. Clients send to its port; each
// client gets a socket of its own towards the target, so the target sees one peer per client,
// and what the target sends back to that socket goes to that client. Every datagram, either
// way, may be dropped, duplicated or held back a few steps (reordering it) by one seeded
// generator. It prints "Relay on port <n>" when it listens and a line of counts when it ends,
// on SIGTERM or SIGINT or after --seconds.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <map>
#include <memory>
#include <vector>

#include "RelayDice.h"
#include "ToolSupport.h"

using namespace nettest;

namespace {

const char* const _strUsage =
    "usage: drovane_relay --target HOST:PORT [--port N] [--bind HOST] [--seed N]\n"
    "                     [--loss PERCENT] [--loss-up PERCENT] [--loss-down PERCENT]\n"
    "                     [--duplicate PERCENT] [--reorder PERCENT] [--step-ms N]\n"
    "                     [--clients N] [--seconds N]\n"
    "  --loss sets both directions (default 20); --loss-up is client to target,\n"
    "  --loss-down target to client. --reorder holds a datagram 1 to 6 steps of\n"
    "  --step-ms (default 5) milliseconds. --clients caps the clients (default 256).\n"
    "  --seconds 0 (default) runs until SIGTERM.\n";

// The largest datagram UDP over IPv4 carries: anything a peer sends is read whole.
constexpr size_t MAX_UDP = 65535;

struct CClient {
  sockaddr_in cl_sinAddress{};
  int cl_fdUpstream = -1;  // the client's own socket towards the target
};

struct CHeld {
  int hd_fd;  // the socket it leaves from
  sockaddr_in hd_sinTo;
  std::vector<unsigned char> hd_aub;
};

struct CCounts {
  uint64_t ct_received = 0, ct_forwarded = 0, ct_dropped = 0, ct_duplicated = 0, ct_held = 0;
};

class CRelayProgram {
 public:
  sockaddr_in rp_sinTarget{};
  int rp_fdListen = -1;
  CRelayDice rp_dice;
  double rp_dLossUp, rp_dLossDown, rp_dStepSeconds;
  size_t rp_ctMaxClients;
  std::vector<std::unique_ptr<CClient>> rp_apcl;
  std::multimap<std::chrono::steady_clock::time_point, CHeld> rp_mHeld;
  CCounts rp_ctUp, rp_ctDown;
  uint64_t rp_ctRefused = 0;  // datagrams of clients beyond the cap
  std::vector<unsigned char> rp_aubBuffer = std::vector<unsigned char>(MAX_UDP);

  CRelayProgram(unsigned uSeed, double dDuplicate, double dReorder) : rp_dice(uSeed, dDuplicate, dReorder) {}
  ~CRelayProgram() {
    for (auto& pcl : rp_apcl) close(pcl->cl_fdUpstream);
    if (rp_fdListen >= 0) close(rp_fdListen);
  }

  CClient* FindOrAddClient(const sockaddr_in& sin) {
    for (auto& pcl : rp_apcl) {
      if (SameAddress(pcl->cl_sinAddress, sin)) return pcl.get();
    }
    if (rp_apcl.size() >= rp_ctMaxClients) return nullptr;
    sockaddr_in sinAny{};
    sinAny.sin_family = AF_INET;
    sinAny.sin_addr.s_addr = htonl(INADDR_ANY);
    const int fd = OpenUDP(sinAny);
    if (fd < 0) return nullptr;
    auto pcl = std::make_unique<CClient>();
    pcl->cl_sinAddress = sin;
    pcl->cl_fdUpstream = fd;
    rp_apcl.push_back(std::move(pcl));
    return rp_apcl.back().get();
  }

  void Forward(int fdFrom, const sockaddr_in& sinTo, size_t ctBytes, double dLoss, CCounts& ct) {
    ct.ct_received++;
    const CRelayFate rf = rp_dice.Throw(dLoss);
    if (rf.rf_ctCopies == 0) {
      ct.ct_dropped++;
      return;
    }
    ct.ct_duplicated += uint64_t(rf.rf_ctCopies - 1);
    for (int i = 0; i < rf.rf_ctCopies; i++) {
      ct.ct_forwarded++;
      if (rf.rf_actHold[i] == 0) {
        sendto(fdFrom, rp_aubBuffer.data(), ctBytes, 0, reinterpret_cast<const sockaddr*>(&sinTo),
               sizeof(sinTo));
        continue;
      }
      ct.ct_held++;
      const auto tpWhen = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(rf.rf_actHold[i] * rp_dStepSeconds));
      rp_mHeld.emplace(tpWhen, CHeld{fdFrom, sinTo, {rp_aubBuffer.begin(), rp_aubBuffer.begin() + ctBytes}});
    }
  }

  // Reads everything waiting on the listening socket (from clients, towards the target).
  void DrainListen() {
    for (int iRead = 0; iRead < 4096; iRead++) {
      sockaddr_in sin{};
      socklen_t len = sizeof(sin);
      const ssize_t ct = recvfrom(rp_fdListen, rp_aubBuffer.data(), rp_aubBuffer.size(), 0,
                                  reinterpret_cast<sockaddr*>(&sin), &len);
      if (ct < 0) return;
      CClient* pcl = FindOrAddClient(sin);
      if (pcl == nullptr) {
        rp_ctRefused++;
        continue;
      }
      Forward(pcl->cl_fdUpstream, rp_sinTarget, size_t(ct), rp_dLossUp, rp_ctUp);
    }
  }

  // Reads what the target sent to one client's socket; only the target's datagrams go on.
  void DrainUpstream(CClient& cl) {
    for (int iRead = 0; iRead < 4096; iRead++) {
      sockaddr_in sin{};
      socklen_t len = sizeof(sin);
      const ssize_t ct = recvfrom(cl.cl_fdUpstream, rp_aubBuffer.data(), rp_aubBuffer.size(), 0,
                                  reinterpret_cast<sockaddr*>(&sin), &len);
      if (ct < 0) return;
      if (!SameAddress(sin, rp_sinTarget)) continue;
      Forward(rp_fdListen, cl.cl_sinAddress, size_t(ct), rp_dLossDown, rp_ctDown);
    }
  }

  void SendDue() {
    const auto tpNow = std::chrono::steady_clock::now();
    while (!rp_mHeld.empty() && rp_mHeld.begin()->first <= tpNow) {
      const CHeld& hd = rp_mHeld.begin()->second;
      sendto(hd.hd_fd, hd.hd_aub.data(), hd.hd_aub.size(), 0, reinterpret_cast<const sockaddr*>(&hd.hd_sinTo),
             sizeof(hd.hd_sinTo));
      rp_mHeld.erase(rp_mHeld.begin());
    }
  }

  void Run(double dSeconds) {
    const auto tpStart = std::chrono::steady_clock::now();
    std::vector<pollfd> apfd;
    while (!_bToolStop && (dSeconds <= 0 || SecondsSince(tpStart) < dSeconds)) {
      apfd.assign(1, pollfd{rp_fdListen, POLLIN, 0});
      for (auto& pcl : rp_apcl) apfd.push_back(pollfd{pcl->cl_fdUpstream, POLLIN, 0});
      int iTimeoutMs = 100;
      if (!rp_mHeld.empty()) {
        const double d =
            std::chrono::duration<double>(rp_mHeld.begin()->first - std::chrono::steady_clock::now()).count();
        iTimeoutMs = std::clamp(int(d * 1000.0) + 1, 0, 100);
      }
      const int iReady = poll(apfd.data(), apfd.size(), iTimeoutMs);
      if (iReady < 0 && errno != EINTR) {
        perror("drovane_relay: poll");
        return;
      }
      if (iReady > 0) {
        if (apfd[0].revents != 0) DrainListen();
        // Clients added by this drain are not in apfd yet; they are polled from the next round.
        for (size_t i = 1; i < apfd.size(); i++) {
          if (apfd[i].revents != 0) DrainUpstream(*rp_apcl[i - 1]);
        }
      }
      SendDue();
    }
  }
};

void PrintCounts(const char* strWay, const CCounts& ct) {
  printf(" %s: received %" PRIu64 " forwarded %" PRIu64 " dropped %" PRIu64 " duplicated %" PRIu64
         " held %" PRIu64 ";",
         strWay, ct.ct_received, ct.ct_forwarded, ct.ct_dropped, ct.ct_duplicated, ct.ct_held);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const CToolOptions to(argc, argv,
                          {"--target", "--port", "--bind", "--seed", "--loss", "--loss-up", "--loss-down",
                           "--duplicate", "--reorder", "--step-ms", "--clients", "--seconds"});
    if (!to.Has("--target")) throw CToolUsageError("--target is required");
    const double dLoss = to.Number("--loss", 20, 0, 100);
    CRelayProgram rp(unsigned(to.Number("--seed", 1, 0, 4294967295.0)),
                     to.Number("--duplicate", 5, 0, 100) / 100, to.Number("--reorder", 5, 0, 100) / 100);
    rp.rp_sinTarget = ParseAddress(to.Text("--target", ""));
    rp.rp_dLossUp = to.Number("--loss-up", dLoss, 0, 100) / 100;
    rp.rp_dLossDown = to.Number("--loss-down", dLoss, 0, 100) / 100;
    rp.rp_dStepSeconds = to.Number("--step-ms", 5, 1, 10000) / 1000;
    rp.rp_ctMaxClients = size_t(to.Number("--clients", 256, 1, 4096));
    const double dSeconds = to.Number("--seconds", 0, 0, 1e7);
    sockaddr_in sinListen = ParseAddress(to.Text("--bind", "127.0.0.1") + ":" + to.Text("--port", "0"), true);

    CatchStopSignals();
    rp.rp_fdListen = OpenUDP(sinListen);
    if (rp.rp_fdListen < 0) {
      fprintf(stderr, "drovane_relay: cannot listen on %s:%s: %s\n", to.Text("--bind", "127.0.0.1").c_str(),
              to.Text("--port", "0").c_str(), strerror(errno));
      return 1;
    }
    printf("Relay on port %u\n", unsigned(LocalPort(rp.rp_fdListen)));
    fflush(stdout);
    rp.Run(dSeconds);
    printf("Relay ended:");
    PrintCounts("up", rp.rp_ctUp);
    PrintCounts("down", rp.rp_ctDown);
    printf(" clients %zu refused %" PRIu64 "\n", rp.rp_apcl.size(), rp.rp_ctRefused);
    return 0;
  } catch (const CToolUsageError& ex) {
    fprintf(stderr, "drovane_relay: %s\n%s", ex.what(), _strUsage);
    return 2;
  }
}
