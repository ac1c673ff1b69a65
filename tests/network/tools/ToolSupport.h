// What the network test programs share: reading their command lines, the host:port form,
// loopback UDP sockets and the signal that ends them. Standard C++ and POSIX only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace nettest {

// A command-line mistake: the program prints it with its usage and exits with status 2.
struct CToolUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "--name value" options; each name given at most once, every value required.
class CToolOptions {
 public:
  std::map<std::string, std::string> to_mValues;

  CToolOptions(int argc, char** argv, const std::vector<std::string>& astrKnown) {
    for (int i = 1; i < argc; i++) {
      const std::string strName = argv[i];
      bool bKnown = false;
      for (const std::string& str : astrKnown) bKnown |= str == strName;
      if (!bKnown) throw CToolUsageError("unknown option '" + strName + "'");
      if (i + 1 >= argc) throw CToolUsageError("option '" + strName + "' needs a value");
      if (to_mValues.count(strName) != 0) throw CToolUsageError("option '" + strName + "' given twice");
      to_mValues[strName] = argv[++i];
    }
  }
  bool Has(const std::string& strName) const { return to_mValues.count(strName) != 0; }
  std::string Text(const std::string& strName, const std::string& strDefault) const {
    return Has(strName) ? to_mValues.at(strName) : strDefault;
  }
  // A whole decimal number in [dMin, dMax].
  double Number(const std::string& strName, double dDefault, double dMin, double dMax) const {
    if (!Has(strName)) return dDefault;
    const std::string& str = to_mValues.at(strName);
    char* pchEnd = nullptr;
    const double d = strtod(str.c_str(), &pchEnd);
    if (str.empty() || *pchEnd != 0 || !(d >= dMin && d <= dMax)) {
      throw CToolUsageError("option '" + strName + "' wants a number from " + Format(dMin) + " to " +
                            Format(dMax) + ", not '" + str + "'");
    }
    return d;
  }
  static std::string Format(double d) {
    char ach[64];
    snprintf(ach, sizeof(ach), "%g", d);
    return ach;
  }
};

// "HOST:PORT" or "PORT" (on 127.0.0.1); the host is a dotted IPv4 address.
inline sockaddr_in ParseAddress(const std::string& str, bool bPortMayBeZero = false) {
  std::string strHost = "127.0.0.1", strPort = str;
  const size_t iColon = str.rfind(':');
  if (iColon != std::string::npos) strHost = str.substr(0, iColon), strPort = str.substr(iColon + 1);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  if (inet_pton(AF_INET, strHost.c_str(), &sin.sin_addr) != 1) {
    throw CToolUsageError("'" + str + "' is not an IPv4 address and port");
  }
  char* pchEnd = nullptr;
  const long lPort = strtol(strPort.c_str(), &pchEnd, 10);
  if (strPort.empty() || *pchEnd != 0 || lPort < (bPortMayBeZero ? 0 : 1) || lPort > 65535) {
    throw CToolUsageError("'" + str + "' has no valid port");
  }
  sin.sin_port = htons(uint16_t(lPort));
  return sin;
}

inline bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// A non-blocking UDP socket bound to the address (port 0: any free one); -1 on failure.
inline int OpenUDP(const sockaddr_in& sinBind) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Room for bursts while the program is not scheduled (the system caps the size).
  const int iBuffer = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof(iBuffer));
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sinBind), sizeof(sinBind)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline unsigned short LocalPort(int fd) {
  sockaddr_in sin{};
  socklen_t len = sizeof(sin);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
  return ntohs(sin.sin_port);
}

// Set by SIGTERM and SIGINT; the programs' loops end when they see it.
inline volatile sig_atomic_t _bToolStop = 0;
inline void OnStopSignal(int) { _bToolStop = 1; }
inline void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocking wait returns at once
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

inline double SecondsSince(std::chrono::steady_clock::time_point tp) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp).count();
}

}  // namespace nettest
