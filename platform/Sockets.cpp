// The transport's socket calls over POSIX sockets, with errno mapped to Windows Sockets codes.
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace DrovaneEngine {

// Wraps IPv4 UDP sockets so that callers see host-order addresses and ports, plain success or
// failure results and Windows Sockets error numbers. A socket is opened, given its options, bound,
// used to send and receive, and finally closed by its handle. Byte order is converted on the way
// into and out of the system calls, and the text and name lookups use the same host order. Errors
// travel through errno, so plfGetLastSocketError must be called right after the failure, before
// another call changes it.
static_assert(sizeof(sockaddr_in) == sizeof(CPlatformSocketAddress::psa_aubBytes));
// plfSocketAddressOf reinterprets the raw bytes in place and plfReceiveFrom copies a whole
// sockaddr_in into them, so both size and alignment have to fit.
static_assert(alignof(sockaddr_in) <= alignof(CPlatformSocketAddress));

namespace {
sockaddr_in AddressOf(ULONG ulHost, UWORD uwPort) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(uwPort);
  sin.sin_addr.s_addr = htonl(ulHost);
  return sin;
}
}  // namespace

// The result points into psa and is valid only as long as psa is.
const sockaddr* plfSocketAddressOf(const CPlatformSocketAddress& psa) {
  return reinterpret_cast<const sockaddr*>(psa.psa_aubBytes);
}

// A failure passes through as -1. SOCK_CLOEXEC keeps the socket from being inherited by programs
// started with exec.
SLONG plfOpenUDPSocket() { return SLONG(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)); }

// Afterwards a receive with nothing waiting returns -1 at once, and the error reads as 10035.
BOOL plfSetNonBlocking(SLONG hSocket) {
  int iOne = 1;
  return ioctl(hSocket, FIONBIO, &iOne) == 0;
}

// Without this option Linux refuses a send to a broadcast address with EACCES, reported as 10013.
BOOL plfAllowBroadcast(SLONG hSocket) {
  int iOne = 1;
  return setsockopt(hSocket, SOL_SOCKET, SO_BROADCAST, &iOne, sizeof(iOne)) == 0;
}

// Host 0 binds to all local interfaces; port 0 lets the system choose one, which
// plfGetLocalAddress can then report.
BOOL plfBind(SLONG hSocket, ULONG ulHost, UWORD uwPort) {
  const sockaddr_in sin = AddressOf(ulHost, uwPort);
  return bind(hSocket, reinterpret_cast<const sockaddr*>(&sin), sizeof(sin)) == 0;
}

BOOL plfGetLocalAddress(SLONG hSocket, ULONG& ulHost, UWORD& uwPort) {
  sockaddr_in sin{};
  socklen_t len = sizeof(sin);
  if (getsockname(hSocket, reinterpret_cast<sockaddr*>(&sin), &len) != 0) return FALSE;
  ulHost = ntohl(sin.sin_addr.s_addr);
  uwPort = ntohs(sin.sin_port);
  return TRUE;
}

SLONG plfSendTo(SLONG hSocket, const UBYTE* pubData, ULONG ulSize, ULONG ulHost, UWORD uwPort) {
  const sockaddr_in sin = AddressOf(ulHost, uwPort);
  const ssize_t slResult =
      sendto(hSocket, pubData, ulSize, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sin), sizeof(sin));
  return slResult < 0 ? -1 : SLONG(slResult);
}

// The result can exceed ulSize: a 700-byte datagram read into a 512-byte buffer returns 700 with
// only 512 bytes stored, so compare before using the data. Zero is an empty datagram, not a
// failure. On -1 the output arguments are left unchanged.
SLONG plfReceiveFrom(SLONG hSocket, UBYTE* pubBuffer, ULONG ulSize, ULONG& ulHost, UWORD& uwPort,
                     CPlatformSocketAddress* ppsaFrom) {
  sockaddr_in sin{};
  socklen_t len = sizeof(sin);
  // MSG_TRUNC makes the result the datagram's real length even when it did not fit.
  const ssize_t slResult =
      recvfrom(hSocket, pubBuffer, ulSize, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sin), &len);
  if (slResult < 0) return -1;
  ulHost = ntohl(sin.sin_addr.s_addr);
  uwPort = ntohs(sin.sin_port);
  if (ppsaFrom != nullptr) memcpy(ppsaFrom->psa_aubBytes, &sin, sizeof(sin));
  return SLONG(slResult);
}

BOOL plfCloseSocket(SLONG hSocket) { return close(hSocket) == 0; }

SLONG plfGetLastSocketError() {
  switch (errno) {
    // EWOULDBLOCK has the same value on Linux, so this case covers both.
    case EAGAIN:
      return 10035;
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
      return 10024;
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    // A refused datagram (ICMP port unreachable) is what Windows reports as a reset.
    case ECONNRESET:
    case ECONNREFUSED:
      return 10054;
    case ENOBUFS:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case ESHUTDOWN:
      return 10058;
    case ETOOMANYREFS:
      return 10059;
    case ETIMEDOUT:
      return 10060;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    default:
      // Codes without a counterpart above share the number of EINVAL.
      return 10022;
  }
}

BOOL plfParseAddress(const char* strAddress, ULONG& ulHost) {
  in_addr ia{};
  // inet_pton returns 1 only for a complete dotted address; ulHost is written only then.
  if (strAddress == nullptr || inet_pton(AF_INET, strAddress, &ia) != 1) return FALSE;
  ulHost = ntohl(ia.s_addr);
  return TRUE;
}

// Appends to aulHosts and keeps what it already holds, which is why success is judged by growth
// and not by the count alone.
BOOL plfResolveHostAddresses(const char* strName, CStaticStackArray<ULONG>& aulHosts) {
  if (strName == nullptr || strName[0] == 0) return FALSE;
  addrinfo aiHints{};
  aiHints.ai_family = AF_INET;
  // Naming one socket type stops getaddrinfo from listing the same address once for each type.
  aiHints.ai_socktype = SOCK_DGRAM;
  addrinfo* pai = nullptr;
  const INDEX ctBefore = aulHosts.Count();
  if (getaddrinfo(strName, nullptr, &aiHints, &pai) == 0) {
    for (addrinfo* p = pai; p != nullptr; p = p->ai_next) {
      aulHosts.Push() = ntohl(reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
    }
  }
  if (pai != nullptr) freeaddrinfo(pai);
  return aulHosts.Count() > ctBefore;
}

BOOL plfResolveHostName(const char* strName, ULONG& ulHost) {
  // Numeric text is tried first, so it needs no name lookup.
  if (plfParseAddress(strName, ulHost)) return TRUE;
  CStaticStackArray<ULONG> aulHosts;
  if (!plfResolveHostAddresses(strName, aulHosts)) return FALSE;
  // Success above means at least one address was pushed, so index 0 exists; the resolver's first
  // choice is taken.
  ulHost = aulHosts[0];
  return TRUE;
}

CString plfAddressToText(ULONG ulHost) {
  in_addr ia{};
  ia.s_addr = htonl(ulHost);
  char str[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &ia, str, sizeof(str));
  return CString(str);
}

BOOL plfAddressToHostName(ULONG ulHost, CString& strName) {
  const sockaddr_in sin = AddressOf(ulHost, 0);
  char strHost[NI_MAXHOST];
  // NI_NAMEREQD turns a missing name into a failure; otherwise the numeric address would come back
  // as text. strName changes only on success.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof(sin), strHost, sizeof(strHost), nullptr, 0,
                  NI_NAMEREQD) != 0) {
    return FALSE;
  }
  strName = strHost;
  return TRUE;
}

CString plfGetHostName() {
  char strHost[256] = "";
  if (gethostname(strHost, sizeof(strHost) - 1) != 0) strHost[0] = 0;
  // gethostname may leave a truncated name without a terminator, so the last byte is forced to
  // zero. A failed call gives an empty string.
  strHost[sizeof(strHost) - 1] = 0;
  return CString(strHost);
}

}  // namespace DrovaneEngine
