// Shared helpers of the transport tests: a fixture that points broadcasts at loopback and runs
// on the test clocks, raw loopback sockets, and a server and client pair.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "TestPorts.h"
#include "network/CommInterface.h"
#include "network/NetworkSettings.h"
#include "network/Socket.h"

namespace nettest {

using namespace DrovaneEngine;

inline constexpr ULONG LOOPBACK = 0x7F000001;

class CTransportFixture : public ::testing::Test {
 protected:
  INDEX iOldPort = net_iPort;
  void SetUp() override {
    corResetForTests();
    net_strBroadcastAddress = "127.0.0.1";
    net_strLocalHost = "127.0.0.1";
    net_iPort = FreeTestPorts();
  }
  void TearDown() override {
    net_strLocalHost = "";
    net_iPort = iOldPort;
    corResetForTests();
  }
};

// A plain UDP socket on 127.0.0.1 that tests send crafted datagrams from and read replies on.
class CRawSocket {
 public:
  int rs_fd = -1;
  UWORD rs_uwPort = 0;
  CRawSocket() {
    rs_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(LOOPBACK);
    bind(rs_fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin));
    socklen_t len = sizeof(sin);
    getsockname(rs_fd, reinterpret_cast<sockaddr*>(&sin), &len);
    rs_uwPort = ntohs(sin.sin_port);
  }
  ~CRawSocket() { close(rs_fd); }
  CRawSocket(const CRawSocket&) = delete;
  CRawSocket& operator=(const CRawSocket&) = delete;
  void SendTo(UWORD uwPort, const std::vector<UBYTE>& aub) const {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(uwPort);
    sin.sin_addr.s_addr = htonl(LOOPBACK);
    sendto(rs_fd, aub.data(), aub.size(), 0, reinterpret_cast<const sockaddr*>(&sin), sizeof(sin));
  }
  // Every datagram waiting, with the sender's port.
  std::vector<std::vector<UBYTE>> ReceiveAll(std::vector<UWORD>* pauwFrom = nullptr) const {
    std::vector<std::vector<UBYTE>> a;
    for (int i = 0; i < 10000; i++) {
      UBYTE aub[2000];
      sockaddr_in sin{};
      socklen_t len = sizeof(sin);
      const ssize_t ct = recvfrom(rs_fd, aub, sizeof(aub), 0, reinterpret_cast<sockaddr*>(&sin), &len);
      if (ct < 0) break;
      a.emplace_back(aub, aub + ct);
      if (pauwFrom != nullptr) pauwFrom->push_back(ntohs(sin.sin_port));
    }
    return a;
  }
};

// A datagram of the envelope: type, connection id, data.
inline std::vector<UBYTE> Datagram(UBYTE ubType, UWORD uwID, const std::vector<UBYTE>& aubData) {
  std::vector<UBYTE> aub = {ubType, UBYTE(uwID), UBYTE(uwID >> 8)};
  aub.insert(aub.end(), aubData.begin(), aubData.end());
  return aub;
}

// Pumps an interface until a condition holds, at most a bounded number of rounds (the socket
// is on loopback, so a datagram is there within microseconds).
template <class F>
bool PumpUntil(CCommunicationInterface& ci, F&& fnDone, INDEX ctRounds = 200) {
  for (INDEX i = 0; i < ctRounds; i++) {
    ci.PumpConnections();
    if (fnDone()) return true;
    usleep(500);
  }
  return false;
}

inline UWORD ServerPort(CCommunicationInterface& ci) { return ci.ci_soSocket.so_uwPort; }

}  // namespace nettest
