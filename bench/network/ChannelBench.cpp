// Messages through a channel pair on loopback against a plain sendto/recvfrom loop that carries
// datagrams of the same sizes (the reference). The channels' pacing clock is the test uptime,
// advanced a step per packet, so the measured time is the CPU work and the socket calls.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Core/Reset.h"
#include "Core/Stream.h"
#include "Core/Time.h"
#include "network/CommInterface.h"
#include "network/MessageChannel.h"
#include "network/Neighbours.h"
#include "network/NetworkMessages.h"
#include "network/NetworkSettings.h"
#include "tests/support/SimulationClock.h"

using namespace DrovaneEngine;

namespace {

constexpr ULONG LOOPBACK = 0x7F000001;
constexpr INDEX MESSAGES_PER_PACKET = 40;
constexpr INDEX PACKETS_PER_ROUND = 50;

CNMReliableRPC* NewCall(SLONG slNumber) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  const UBYTE aub[8] = {1, 2, 3, 4, 5, 6, 7, UBYTE(slNumber)};
  pstrm->Write_t(aub, 8);
  pstrm->SeekBeg_t(0);
  auto* p = new CNMReliableRPC;
  p->SetData(FALSE, Handle<CEntity>(HANDLE(0x03000001)), slNumber, *pstrm);
  return p;
}

// A server and a client interface, connected, each with its channel.
struct CPair {
  CCommunicationInterface ciServer, ciClient;
  CMessageChannel mcServer, mcClient;
  bool bOk = false;
  CPair() {
    net_strLocalHost = "127.0.0.1";
    net_strBroadcastAddress = "127.0.0.1";
    net_iPort = 40000 + INDEX(getpid() % 10000);
    if (!ciServer.InitializeNetworkInteface(CIT_SERVER) || !ciClient.InitializeNetworkInteface(CIT_CLIENT))
      return;
    ciClient.InitiateConnectToServer_t(LOOPBACK, ciServer.ci_soSocket.so_uwPort);
    for (INDEX i = 0; i < 1000 && !bOk; i++) {
      ciClient.PumpConnections();
      ciServer.PumpConnections();
      bOk = ciClient.ProcessConnectToServer();
      timAdvanceTestUptime(Time::FromSecondsD(0.2));
    }
    mcServer.Initialize(0);
    mcServer.BindInterface(&ciServer);
    mcClient.Initialize(0);
    mcClient.BindInterface(&ciClient);
    mcServer.SetMaxBPS(1000000);
    mcClient.SetMaxBPS(1000000);
  }
};

struct CPlainPair {
  int fdA = -1, fdB = -1;
  sockaddr_in sinA{}, sinB{};
  CPlainPair() {
    fdA = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    fdB = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    for (auto [fd, psin] : {std::pair{fdA, &sinA}, std::pair{fdB, &sinB}}) {
      psin->sin_family = AF_INET;
      psin->sin_addr.s_addr = htonl(LOOPBACK);
      bind(fd, reinterpret_cast<sockaddr*>(psin), sizeof(*psin));
      socklen_t len = sizeof(*psin);
      getsockname(fd, reinterpret_cast<sockaddr*>(psin), &len);
    }
  }
  ~CPlainPair() {
    close(fdA);
    close(fdB);
  }
};

void BM_ChannelVsPlainUDP(benchmark::State& state) {
  corResetForTests();
  timSetTestClocks(TRUE);
  timSetTestUptime(Time::FromSeconds(100.0f));
  tstSetSimulationClock(Time{0}, 1.0f / 60);
  auto ppair = std::make_unique<CPair>();
  if (!ppair->bOk) {
    state.SkipWithError("the loopback handshake failed");
    return;
  }
  CPlainPair plain;
  std::vector<std::unique_ptr<CNMReliableRPC>> apnm;
  for (INDEX i = 0; i < MESSAGES_PER_PACKET; i++) apnm.emplace_back(NewCall(i));

  double dChannel = 0.0, dPlain = 0.0;
  INDEX ctMessages = 0;
  std::vector<std::pair<bool, SLONG>> aSizes;  // direction (client to server) and data bytes
  for (auto _ : state) {
    aSizes.clear();
    const auto t0 = std::chrono::steady_clock::now();
    // A frame each: both sides send, each interface is pumped once (it sends its packet and
    // reads the other side's), then both sides read their messages.
    for (INDEX iPacket = 0; iPacket < PACKETS_PER_ROUND; iPacket++) {
      for (INDEX i = 0; i < MESSAGES_PER_PACKET; i++) ppair->mcClient.QueueMessage(apnm[size_t(i)].get());
      ppair->mcClient.SendPacket();
      aSizes.emplace_back(true, SLONG(ppair->mcClient.mc_pubData - ppair->mcClient.mc_aubData));
      ppair->mcServer.SendPacket();
      aSizes.emplace_back(false, SLONG(ppair->mcServer.mc_pubData - ppair->mcServer.mc_aubData));
      ppair->ciClient.PumpConnections();
      ppair->ciServer.PumpConnections();
      ppair->mcServer.ReceivePackets();
      while (CNetworkMessage* pnm = ppair->mcServer.GetNextMessage()) {
        ctMessages++;
        delete pnm;
      }
      ppair->mcClient.ReceivePackets();
      while (CNetworkMessage* pnm = ppair->mcClient.GetNextMessage()) delete pnm;
      timAdvanceTestUptime(Time::FromSecondsD(1.0 / 60));
    }
    const auto t1 = std::chrono::steady_clock::now();
    // The same datagrams (3 header bytes on each channel packet) through plain sockets.
    UBYTE aub[1003] = {};
    for (const auto& [bUp, slSize] : aSizes) {
      const int fdFrom = bUp ? plain.fdA : plain.fdB, fdTo = bUp ? plain.fdB : plain.fdA;
      const sockaddr_in& sinTo = bUp ? plain.sinB : plain.sinA;
      sendto(fdFrom, aub, size_t(slSize + 3), 0, reinterpret_cast<const sockaddr*>(&sinTo), sizeof(sinTo));
      UBYTE aubIn[1003];
      sockaddr_in sinFrom{};
      socklen_t len = sizeof(sinFrom);
      while (recvfrom(fdTo, aubIn, sizeof(aubIn), 0, reinterpret_cast<sockaddr*>(&sinFrom), &len) >= 0) {
        len = sizeof(sinFrom);
      }
    }
    const auto t2 = std::chrono::steady_clock::now();
    dChannel += std::chrono::duration<double>(t1 - t0).count();
    dPlain += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = dPlain > 0.0 ? dChannel / dPlain : 0.0;
  state.counters["messages_per_second"] = dChannel > 0.0 ? double(ctMessages) / dChannel : 0.0;
  ppair.reset();
  net_strLocalHost = "";
  corResetForTests();
}
BENCHMARK(BM_ChannelVsPlainUDP)->Unit(benchmark::kMillisecond);

}  // namespace
