// Stand-ins for the Windows Sockets calls of the UDP transport, over POSIX sockets. Addresses
// and ports are in host order; a socket is a plain handle, PLF_INVALID_SOCKET when there is none.
#pragma once

#include "Core/Containers.h"
#include "Core/String.h"
#include "Core/Types.h"

struct sockaddr;

namespace DrovaneEngine {

inline constexpr SLONG PLF_INVALID_SOCKET = -1;

// A datagram's sender as the system gave it: the 16 bytes of an IPv4 socket address, kept for
// readers that want the system's own form (plfSocketAddressOf).
struct CPlatformSocketAddress {
  alignas(8) UBYTE psa_aubBytes[16] = {};
};
const sockaddr* plfSocketAddressOf(const CPlatformSocketAddress& psa);

// A UDP socket, closed on exec; PLF_INVALID_SOCKET on failure.
SLONG plfOpenUDPSocket();
// Non-blocking mode; FALSE on failure.
BOOL plfSetNonBlocking(SLONG hSocket);
// Allows sending to broadcast addresses; FALSE on failure. Address reuse is never turned on, so
// a taken port shows as WSAEADDRINUSE when binding.
BOOL plfAllowBroadcast(SLONG hSocket);
BOOL plfBind(SLONG hSocket, ULONG ulHost, UWORD uwPort);
BOOL plfGetLocalAddress(SLONG hSocket, ULONG& ulHost, UWORD& uwPort);
// Sends one datagram (never raising SIGPIPE); the bytes sent, or -1 on failure.
SLONG plfSendTo(SLONG hSocket, const UBYTE* pubData, ULONG ulSize, ULONG ulHost, UWORD uwPort);
// Receives one datagram into at most ulSize bytes. Returns the datagram's real length, which is
// above ulSize when it was cut short, or -1 on failure (WSAEWOULDBLOCK when none waits). The
// sender goes to ulHost and uwPort, and to *ppsaFrom when that is given.
SLONG plfReceiveFrom(SLONG hSocket, UBYTE* pubBuffer, ULONG ulSize, ULONG& ulHost, UWORD& uwPort,
                     CPlatformSocketAddress* ppsaFrom);
BOOL plfCloseSocket(SLONG hSocket);

// The Windows Sockets code of the last failed socket call of this thread (WSAEINVAL, 10022, for
// what has no counterpart).
SLONG plfGetLastSocketError();

// A dotted IPv4 address; FALSE when the text is not one.
BOOL plfParseAddress(const char* strAddress, ULONG& ulHost);
// A dotted address, or else the first IPv4 address the resolver gives for a host name.
BOOL plfResolveHostName(const char* strName, ULONG& ulHost);
// Every IPv4 address the resolver gives for a host name, in its order; FALSE when none.
BOOL plfResolveHostAddresses(const char* strName, CStaticStackArray<ULONG>& aulHosts);
// The dotted text of an address.
CString plfAddressToText(ULONG ulHost);
// The name registered for an address (a reverse look-up); FALSE when it has none.
BOOL plfAddressToHostName(ULONG ulHost, CString& strName);
// This machine's host name; empty when it cannot be read.
CString plfGetHostName();

}  // namespace DrovaneEngine
