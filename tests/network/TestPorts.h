// Ports for the servers of network tests. Parallel test processes must not meet on a port, and
// a test's server must not find its port taken by another test's client socket: the run is
// taken below the engine's default 25600 and below the kernel's ephemeral range (32768 and up),
// from a start that depends on the process, and only where every port of it is free right now.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

// The first of ct (at most 8) consecutive UDP ports that nothing holds at the moment.
inline int FreeTestPorts(int ct = 8) {
  auto IsFree = [](int iPort) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<unsigned short>(iPort));
    sin.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bFree = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) == 0;
    if (fd >= 0) close(fd);
    return bFree;
  };
  const int ctRuns = 15000 / 8;
  int iBase = 10000;
  for (int iTry = 0; iTry < ctRuns; iTry++) {
    iBase = 10000 + (int(getpid() + iTry) % ctRuns) * 8;
    bool bFree = true;
    for (int i = 0; i < ct && bFree; i++) bFree = IsFree(iBase + i);
    if (bFree) break;
  }
  return iBase;
}

}  // namespace nettest
