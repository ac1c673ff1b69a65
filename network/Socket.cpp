// The UDP socket over the platform's socket calls, packets and packet queues, and the transport's report.
#include "network/Socket.h"

#include <algorithm>
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Math.h"
#include "Core/Reset.h"
#include "network/NetworkMessage.h"
#include "network/NetworkSettings.h"
#include "platform/Sockets.h"

namespace DrovaneEngine {

// Wraps one non-blocking UDP socket and supplies the packets and queues the transport above it
// works with. A packet is filled from a payload by WriteToPacket or from a received datagram by
// ReadFromPacket, waits in a CPacketBuffer, and goes back to a shared pool through ReleasePacket.
// A socket is opened, then bound, then used through SendTo and ReceiveFrom, which also log traffic
// for the bandwidth figures. The packet pool, the traffic callbacks and the start-up flag are
// shared by the whole process and go back to their defaults in ResetSocketLayer.
CString net_strBroadcastAddress = "255.255.255.255";

// Clamping here means a setting of zero or one that is too large cannot reach WriteToPacket's size
// check.
SLONG netGetUDPBlockSize() { return std::clamp(net_slUDPBlockSize, SLONG(1), NET_MAX_UDP_DATA); }

ULONG netGetBroadcastAddress() {
  ULONG ulHost = 0;
  if (!plfParseAddress(net_strBroadcastAddress.c_str(), ulHost)) return 0xFFFFFFFFu;
  return ulHost;
}

// ---------------------------------------------------------------------------------------------
// The report.

void netReportError(INDEX iKind, const CString& strMessage, BOOL bTimeStamp) {
  CString strText = strMessage;
  if (bTimeStamp) {
    // The stamp is the uptime in seconds, put in front of the message.
    strText = strPrintF("%1: ", strArg(timUptimeNow().GetSecondsD(), ".4")) + strMessage;
  }
  // Each kind has its own setting that mutes it. The text goes in as an argument, not as the
  // format, so a percent sign in a message is not taken for a placeholder.
  switch (iKind) {
    case 0:
      if (net_bReportMiscErrors) conErrorF("%1", strText);
      break;
    case 1:
      if (net_bReportSocketErrors) conErrorF("%1", strText);
      break;
    case 2:
      if (net_bReportCommErrors) conErrorF("%1", strText);
      break;
    default:
      if (net_bReportUnknownErrors) conErrorF("UNKNOWN ERROR TYPE: %1", strText);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Error codes.

namespace {
// clang-format off
#define NET_WSA_CODES(X) \
  X(WSAEINTR, 10004) \
  X(WSAEBADF, 10009) \
  X(WSAEACCES, 10013) \
  X(WSAEFAULT, 10014) \
  X(WSAEINVAL, 10022) \
  X(WSAEMFILE, 10024) \
  X(WSAEWOULDBLOCK, 10035) \
  X(WSAEINPROGRESS, 10036) \
  X(WSAEALREADY, 10037) \
  X(WSAENOTSOCK, 10038) \
  X(WSAEDESTADDRREQ, 10039) \
  X(WSAEMSGSIZE, 10040) \
  X(WSAEPROTOTYPE, 10041) \
  X(WSAENOPROTOOPT, 10042) \
  X(WSAEPROTONOSUPPORT, 10043) \
  X(WSAESOCKTNOSUPPORT, 10044) \
  X(WSAEOPNOTSUPP, 10045) \
  X(WSAEPFNOSUPPORT, 10046) \
  X(WSAEAFNOSUPPORT, 10047) \
  X(WSAEADDRINUSE, 10048) \
  X(WSAEADDRNOTAVAIL, 10049) \
  X(WSAENETDOWN, 10050) \
  X(WSAENETUNREACH, 10051) \
  X(WSAENETRESET, 10052) \
  X(WSAECONNABORTED, 10053) \
  X(WSAECONNRESET, 10054) \
  X(WSAENOBUFS, 10055) \
  X(WSAEISCONN, 10056) \
  X(WSAENOTCONN, 10057) \
  X(WSAESHUTDOWN, 10058) \
  X(WSAETOOMANYREFS, 10059) \
  X(WSAETIMEDOUT, 10060) \
  X(WSAECONNREFUSED, 10061) \
  X(WSAELOOP, 10062) \
  X(WSAENAMETOOLONG, 10063) \
  X(WSAEHOSTDOWN, 10064) \
  X(WSAEHOSTUNREACH, 10065) \
  X(WSASYSNOTREADY, 10091) \
  X(WSAVERNOTSUPPORTED, 10092) \
  X(WSANOTINITIALISED, 10093) \
  X(WSAEDISCON, 10101) \
  X(WSAHOST_NOT_FOUND, 11001) \
  X(WSATRY_AGAIN, 11002) \
  X(WSANO_RECOVERY, 11003) \
  X(WSANO_DATA, 11004)
// clang-format on
#define NET_WSA_ENTRY(name, code) {code, #name, nullptr},
// Each X(name, code) line becomes a {code, "name", nullptr} entry, so X(WSAEINTR, 10004) gives
// {10004, "WSAEINTR", nullptr}.
const ErrorTableEntry _aeteWinsock[] = {NET_WSA_CODES(NET_WSA_ENTRY)};
#undef NET_WSA_ENTRY
// Adding or removing a code stops the build here until this count is changed; the literal 45 in
// com_etWinsockErrors has to change with it.
static_assert(sizeof(_aeteWinsock) / sizeof(_aeteWinsock[0]) == 45);

BOOL _bWinsockStarted = FALSE;
CStaticStackArray<NetTrafficCallback> _apfnTrafficCallbacks;
CObjectPool<CPacket> _opPackets(32);

void ResetSocketLayer() {
  _bWinsockStarted = FALSE;
  _apfnTrafficCallbacks.Clear();
  _opPackets.Reset();
  net_strBroadcastAddress = "255.255.255.255";
}
CResetHook _rhSocketLayer(&ResetSocketLayer);

CPacket* PacketOf(CListNode* pln) {
  // Steps back from the list node to the packet that contains it, so the node must be the
  // pa_lnInBuffer of a CPacket.
  return reinterpret_cast<CPacket*>(reinterpret_cast<char*>(pln) -
                                    lstNodeOffset<CPacket>(&CPacket::pa_lnInBuffer));
}
}  // namespace

const ErrorTable com_etWinsockErrors = {45, _aeteWinsock};

// Callers compare the result with Winsock numbers such as 10035 and 10048, so the platform layer
// has to report errors in that numbering.
SLONG comGetLastError() { return plfGetLastSocketError(); }

void comInitWinsock() {
  // Starts are not counted: a second one is logged and ignored, and a single comEndWinsock ends
  // them both.
  if (_bWinsockStarted) {
    corLogGuardBreach();
    return;
  }
  CSocket::soc_bOnlineSocket = FALSE;
  // POSIX sockets need no start-up.
  _bWinsockStarted = TRUE;
  conLogF("Winsock opened ok.\n");
}

void comEndWinsock() {
  if (!_bWinsockStarted) {
    corLogGuardBreach();
    return;
  }
  _bWinsockStarted = FALSE;
}

BOOL comIsWinsockStarted() { return _bWinsockStarted; }

// A failed name lookup falls through to the numeric text, so callers get something printable
// either way.
CString comAddressToString(ULONG ulHost) {
  CString strName;
  if (net_bLookupHostNames && plfAddressToHostName(ulHost, strName)) return strName;
  return plfAddressToText(ulHost);
}

ULONG comStringToAddress(const CString& strAddress) {
  ULONG ulHost = 0;
  // Failure gives all ones, which is also the broadcast address, so a caller has to check for it
  // before sending there.
  if (!plfResolveHostName(strAddress.c_str(), ulHost)) return 0xFFFFFFFFu;
  return ulHost;
}

// ---------------------------------------------------------------------------------------------
// Packets.

void CPacket::Clear() {
  pa_ubType = 0;
  pa_swLength = 0;
  pa_ctVoice = 0;
  pa_adrAddress.Clear();
  pa_tmSend = Time{0};
  // This unlinks the node but leaves the queue's packet and byte counts alone; take a queued
  // packet out through its CPacketBuffer first.
  if (pa_lnInBuffer.IsLinked()) pa_lnInBuffer.Remove();
}

// Builds the datagram as type, ID low byte, ID high byte, then payload. Type 4, ID 0x1234 and 10
// payload bytes give 04 34 12 and the payload, with pa_swLength 13. All checks come before the
// first write, so a refused call leaves the packet as it was.
BOOL CPacket::WriteToPacket(UBYTE ubType, UWORD uwID, const UBYTE* pubData, SLONG slSize,
                            const UBYTE* pubVoice, SLONG slVoiceSize) {
  if (pubData == nullptr || slSize < 1 || slSize > netGetUDPBlockSize()) {
    corLogGuardBreach();
    return FALSE;
  }
  if (slVoiceSize < 0 || slVoiceSize > NET_MAX_DATAGRAM || (slVoiceSize > 0 && pubVoice == nullptr)) {
    corLogGuardBreach();
    return FALSE;
  }
  pa_ubType = ubType;
  pa_adrAddress.adr_uwID = uwID;
  pa_swLength = SWORD(slSize + 3);
  pa_aubData[0] = ubType;
  pa_aubData[1] = UBYTE(uwID);
  pa_aubData[2] = UBYTE(uwID >> 8);
  memcpy(pa_aubData + 3, pubData, size_t(slSize));
  // Voice is kept in its own buffer and is not part of pa_swLength, so GetDatagram does not copy
  // it.
  pa_ctVoice = slVoiceSize;
  if (slVoiceSize > 0) memcpy(pa_aubVoice, pubVoice, size_t(slVoiceSize));
  return TRUE;
}

BOOL CPacket::ReadFromPacket(const UBYTE* pub, SLONG slSize) {
  if (pub == nullptr || slSize < 1 || slSize > NET_MAX_DATAGRAM) {
    corLogGuardBreach();
    return FALSE;
  }
  pa_ubType = pub[0];
  // The bytes 34 12 read back as 0x1234. A datagram of one or two bytes has no full ID and gets 0,
  // but is still accepted.
  pa_adrAddress.adr_uwID = slSize >= 3 ? UWORD(pub[1] | (pub[2] << 8)) : 0;
  pa_swLength = SWORD(slSize);
  memcpy(pa_aubData, pub, size_t(slSize));
  pa_ctVoice = 0;
  return TRUE;
}

SLONG CPacket::GetDatagram(UBYTE* pub, SLONG slSize) const {
  // A buffer that is too small gets a cut datagram; the returned count is the only sign of it.
  const SLONG ct = std::min(SLONG(pa_swLength), slSize);
  if (ct > 0) memcpy(pub, pa_aubData, size_t(ct));
  return ct;
}

// The two sizes carry the buffer capacities in and the copied byte counts out. If either buffer is
// too small, nothing is copied and both sizes stay unchanged.
BOOL CPacket::ReadData(UBYTE* pubData, SLONG& slDataSize, UBYTE* pubVoice, SLONG& slVoiceSize) const {
  // ReadFromPacket accepts datagrams shorter than the three header bytes, so the payload size is
  // kept from going below zero.
  const SLONG ctData = std::max(GetDataSize(), SLONG(0));
  if (slDataSize < ctData || slVoiceSize < pa_ctVoice) return FALSE;
  if (ctData > 0) memcpy(pubData, pa_aubData + 3, size_t(ctData));
  if (pa_ctVoice > 0) memcpy(pubVoice, pa_aubVoice, size_t(pa_ctVoice));
  slDataSize = ctData;
  slVoiceSize = pa_ctVoice;
  return TRUE;
}

CPacket* GetPacket() { return _opPackets.GetBatch(); }
void ReleasePacket(CPacket* ppa) {
  if (ppa == nullptr) return;
  // A packet must not go back to the pool while a list still points at it. The queue's counts are
  // not corrected here.
  if (ppa->pa_lnInBuffer.IsLinked()) ppa->pa_lnInBuffer.Remove();
  _opPackets.ReleaseBatch(ppa);
}
INDEX netGetPacketsBeyondLimit() { return _opPackets.op_ctBeyondLimit; }

// ---------------------------------------------------------------------------------------------
// Packet queues.

void CPacketBuffer::Clear() {
  while (!pb_lhPackets.IsEmpty()) {
    CPacket* ppa = PacketOf(pb_lhPackets.Head());
    ppa->pa_lnInBuffer.Remove();
    ReleasePacket(ppa);
  }
  pb_ulDataSize = 0;
  pb_ctPackets = 0;
  // Clearing also points the queue back at the shared emulation figures, so a different pointer
  // has to be set again afterwards.
  pb_ppbsEmulation = &net_pbsLatencyEmulation;
  pb_pbsOwn.Clear();
}

Time CPacketBuffer::GetPacketSendTime(SLONG slSize) {
  // With emulation on, the queues that point at the same figures share one simulated link and
  // delay each other; otherwise each queue uses its own.
  CPacketBufferStats* ppbs =
      (net_bUseLatencyEmulation && pb_ppbsEmulation != nullptr) ? pb_ppbsEmulation : &pb_pbsOwn;
  const Time tmNow = timUptimeNow();
  DOUBLE dSerialisation = 0.0;
  // A limit below 1 means unlimited, which also avoids a division by zero. 1250 bytes at 100000
  // bits per second take 0.1 s.
  if (ppbs->pbs_slBandwidthLimit >= 1)
    dSerialisation = DOUBLE(slSize) * 8.0 / DOUBLE(ppbs->pbs_slBandwidthLimit);
  DOUBLE dLatency = 0.0;
  if (ppbs->pbs_fLatencyLimit > 0.0f || ppbs->pbs_fLatencyVariation > 0.0f) {
    // mthRndF can round up to exactly 1; the draw stays in [0, 1).
    FLOAT fR = mthRndF();
    if (fR >= 1.0f) fR = 0.99999994f;
    dLatency = DOUBLE(ppbs->pbs_fLatencyLimit) + DOUBLE(fR) * DOUBLE(ppbs->pbs_fLatencyVariation);
  }
  const Time tmOld = ppbs->pbs_tmNextFree;
  Time tmFree = tmNow + Time::FromSecondsD(dLatency);
  if (tmOld > tmFree) tmFree = tmOld;
  // The link stays busy until this packet is through. At time 10 with 0.05 s latency and 0.1 s
  // serialisation, an old value of 9 becomes 10.15, while an old value of 10.2 becomes 10.3.
  ppbs->pbs_tmNextFree = tmFree + Time::FromSecondsD(dSerialisation);
  return tmOld;
}

void CPacketBuffer::AppendPacket(CPacket* ppa, BOOL bTimed) {
  if (ppa == nullptr) {
    corLogGuardBreach();
    return;
  }
  // The queue only records this time. Its peek and get methods do not look at it, so holding a
  // packet back until then is up to the caller.
  ppa->pa_tmSend = bTimed ? GetPacketSendTime(ppa->pa_swLength) : timUptimeNow();
  if (ppa->pa_lnInBuffer.IsLinked()) ppa->pa_lnInBuffer.Remove();
  pb_lhPackets.AddTail(ppa->pa_lnInBuffer);
  pb_ctPackets++;
  // Counts payload only, without header or voice. Unlink subtracts the same expression, so a
  // packet's length must not change while it is queued.
  pb_ulDataSize += ULONG(std::max(ppa->GetDataSize(), SLONG(0)));
}

// The packet must be in this very queue, or the counts of two queues go wrong.
void CPacketBuffer::Unlink(CPacket* ppa) {
  ppa->pa_lnInBuffer.Remove();
  pb_ctPackets--;
  pb_ulDataSize -= ULONG(std::max(ppa->GetDataSize(), SLONG(0)));
}

CPacket* CPacketBuffer::PeekFirstPacket() {
  // The packet stays in the queue, so the caller must not release it.
  return pb_lhPackets.IsEmpty() ? nullptr : PacketOf(pb_lhPackets.Head());
}

CPacket* CPacketBuffer::GetFirstPacket() {
  CPacket* ppa = PeekFirstPacket();
  // From here the packet belongs to the caller, who hands it back with ReleasePacket.
  if (ppa != nullptr) Unlink(ppa);
  return ppa;
}

BOOL CPacketBuffer::RemoveFirstPacket(BOOL bRelease) {
  CPacket* ppa = GetFirstPacket();
  if (ppa == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  // Without bRelease the caller must already hold the pointer, for instance from PeekFirstPacket,
  // or the packet never returns to the pool.
  if (bRelease) ReleasePacket(ppa);
  return TRUE;
}

CPacket* CPacketBuffer::GetPacketOfType(UBYTE ubType) {
  FOREACHINLIST(CPacket, pa_lnInBuffer, pb_lhPackets, itpa) {
    // Compares the whole type byte and takes the oldest match, even when other packets are ahead
    // of it.
    if (itpa->pa_ubType == ubType) {
      CPacket* ppa = itpa.Current();
      Unlink(ppa);
      return ppa;
    }
  }
  return nullptr;
}

void CPacketBuffer::RemoveConnectResponsePackets() {
  FOREACHINLIST(CPacket, pa_lnInBuffer, pb_lhPackets, itpa) {
    // Tests a bit rather than the whole type, so types 2, 3 and 6 all match.
    if (itpa->pa_ubType & 2) {
      CPacket* ppa = itpa.Current();
      Unlink(ppa);
      ReleasePacket(ppa);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Traffic callbacks.

void netRegisterTrafficCallback(NetTrafficCallback pfn) {
  if (pfn == nullptr) {
    corLogGuardBreach();
    return;
  }
  for (INDEX i = 0; i < _apfnTrafficCallbacks.Count(); i++) {
    // A callback is held once however often it is registered, so one unregister call removes it.
    if (_apfnTrafficCallbacks[i] == pfn) return;
  }
  _apfnTrafficCallbacks.Push() = pfn;
}

void netUnregisterTrafficCallback(NetTrafficCallback pfn) {
  for (INDEX i = 0; i < _apfnTrafficCallbacks.Count(); i++) {
    if (_apfnTrafficCallbacks[i] == pfn) {
      _apfnTrafficCallbacks.Delete(i);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The socket.

BOOL CSocket::soc_bOnlineSocket = FALSE;

CSocket::~CSocket() {
  if (IsCreated()) {
    // Closes without checking the result, since a destructor must not throw; CloseSocket_t is the
    // way to learn of a failure.
    plfCloseSocket(so_hSocket);
    so_hSocket = -1;
  }
}

// The code is passed in so that callers can save it before another socket call replaces it.
CString CSocket::GetSocketError(SLONG slCode) const {
  return strPrintF("Socket %1, Error %2 (%3)", so_hSocket, slCode, ErrorName(&com_etWinsockErrors, slCode));
}

void CSocket::CreateSocket_t() {
  if (IsCreated()) {
    netReportError(1, "Calling CreateSocket on an already valid socket!", FALSE);
    // An existing socket is closed and replaced here, whereas OpenSocket_t refuses with an
    // exception.
    plfCloseSocket(so_hSocket);
    so_hSocket = -1;
  }
  so_hSocket = plfOpenUDPSocket();
  so_bBound = FALSE;
  if (so_hSocket == -1) ThrowF_t("Cannot open socket. %1", GetSocketError(comGetLastError()));
  so_bCreated = TRUE;
}

void CSocket::SetOptions_t() {
  if (!IsCreated()) {
    netReportError(1, "Setting options on a socket that is not created!", FALSE);
    ThrowF_t("trying to set options of an invalid or closed socket.");
  }
  // SendTo and ReceiveFrom must return at once; on a blocking socket, a receive with nothing
  // waiting would stall the caller.
  if (!plfSetNonBlocking(so_hSocket)) {
    ThrowF_t("Cannot set socket to non-blocking mode. %1", GetSocketError(comGetLastError()));
  }
  // No SO_REUSEADDR: the search for a free port relies on EADDRINUSE.
  if (!plfAllowBroadcast(so_hSocket)) {
    // Without this permission the system refuses sends to a broadcast address.
    ThrowF_t("Cannot allow broadcast on a socket. %1", GetSocketError(comGetLastError()));
  }
}

void CSocket::OpenSocket_t() {
  if (IsCreated()) {
    netReportError(1, "Trying to open an already opened socket!", FALSE);
    ThrowF_t("trying to open an already opened socket.");
  }
  CreateSocket_t();
  SetOptions_t();
  // Traffic from an earlier use of this object must not count towards the new socket's bandwidth.
  so_rqIncoming.Clear();
  so_rqOutgoing.Clear();
}

void CSocket::Bind_t(ULONG ulHost, UWORD& uwPort) {
  if (!IsCreated()) ThrowF_t("trying to bind an invalid or closed socket.");
  // Port 0 asks for any port and never meets EADDRINUSE; a taken port moves on to the next
  // ones, 100 at most and never past 65535 (wrapping would bind port 0, an ephemeral port).
  const UWORD uwFirst = uwPort;
  for (INDEX iTry = 0;; iTry++) {
    if (plfBind(so_hSocket, ulHost, uwPort)) break;
    const SLONG slCode = comGetLastError();
    // Only WSAEADDRINUSE is worth another port; other errors would just repeat.
    if (slCode != 10048) ThrowF_t("Cannot bind socket. %1", GetSocketError(slCode));
    // Starting at 1000, the last port tried is 1099; starting at 65530, it is 65535 after six
    // tries.
    if (uwPort == 0 || uwPort == 65535 || iTry + 1 >= 100) {
      ThrowF_t("Cannot bind socket: ports %1 to %2 are in use. %3", uwFirst, uwPort, GetSocketError(slCode));
    }
    uwPort++;
  }
  so_bBound = TRUE;
  ULONG ulLocal = 0;
  // Reads the port back from the system, so a caller that asked for port 0 learns which one it
  // got, in uwPort and so_uwPort.
  GetLocalAddress_t(ulLocal, uwPort);
  so_uwPort = uwPort;
}

void CSocket::GetLocalAddress_t(ULONG& ulHost, UWORD& uwPort) {
  if (!IsCreated()) {
    ulHost = 0;
    uwPort = 0;
    return;
  }
  if (!plfGetLocalAddress(so_hSocket, ulHost, uwPort)) {
    ThrowF_t("Cannot get local address on socket. %1", GetSocketError(comGetLastError()));
  }
}

void CSocket::CloseSocket_t() {
  if (!IsCreated()) {
    netReportError(1, "Trying to close an already closed socket!", FALSE);
    ThrowF_t("trying to close an invalid or closed socket.");
  }
  // The state is reset before the result is known, so the object counts as closed even when this
  // throws.
  so_bCreated = FALSE;
  so_bBound = FALSE;
  const BOOL bClosed = plfCloseSocket(so_hSocket);
  // The code is read straight after the close, before anything else can overwrite it.
  const SLONG slCode = !bClosed ? comGetLastError() : 0;
  so_hSocket = -1;
  if (!bClosed) ThrowF_t("Failed to close a socket. %1", GetSocketError(slCode));
}

void CSocket::PruneBandwidthEntries() {
  const Time tmNow = timUptimeNow();
  const Time tmInterval = Time::FromSeconds(net_fBandwidthInterval);
  // Entries are appended in time order, so the loops can stop at the first one that is recent
  // enough.
  while (!so_rqIncoming.IsEmpty() && tmNow - so_rqIncoming.Front().be_tmWhen > tmInterval)
    so_rqIncoming.RemoveFront();
  while (!so_rqOutgoing.IsEmpty() && tmNow - so_rqOutgoing.Front().be_tmWhen > tmInterval)
    so_rqOutgoing.RemoveFront();
}

namespace {
ULONG UsageOf(CRingQueue<CSocket::CBandwidthEntry>& rq) {
  // Corrects the setting itself, not a copy, so the division below cannot be by zero or nearly so.
  if (net_fBandwidthInterval <= 0.001f) net_fBandwidthInterval = 1.0f;
  UQUAD uqSum = 0;
  for (INDEX i = 0; i < rq.Count(); i++) uqSum += rq[i].be_ulBytes;
  // An average in bytes per second: 6000 bytes over a 2 s interval give 3000. Old entries are
  // dropped only by SendTo and ReceiveFrom, so the figure dates from the last of those calls.
  return ULONG(DOUBLE(uqSum) / DOUBLE(net_fBandwidthInterval));
}
}  // namespace

ULONG CSocket::GetIncommingBandwidthUsage() { return UsageOf(so_rqIncoming); }
ULONG CSocket::GetOutgoingBandwidthUsage() { return UsageOf(so_rqOutgoing); }

SLONG CSocket::SendTo(const UBYTE* pubData, ULONG ulSize, const CIPAddress& adr) {
  PruneBandwidthEntries();
  const SLONG slResult = plfSendTo(so_hSocket, pubData, ulSize, adr.adr_ulAddress, adr.adr_uwPort);
  // The system gives an unbound UDP socket a local port on its first send. so_uwPort is not
  // updated with it.
  so_bBound = TRUE;
  if (slResult < 0) {
    const SLONG slCode = comGetLastError();
    // WSAEWOULDBLOCK and WSAECONNRESET are ordinary on a non-blocking UDP socket, so they return
    // -1 without a report.
    if (slCode != 10035 && slCode != 10054 && net_bReportICMPErrors) {
      netReportError(1, strPrintF("Socket error during UDP send. %1\n", GetSocketError(slCode)), FALSE);
    }
    return -1;
  }
  // The 28 bytes are the IPv4 header (20) and the UDP header (8), so 100 bytes of data count as
  // 128. Failed sends are not counted.
  so_rqOutgoing.Append(CBandwidthEntry{ulSize + 28, timUptimeNow()});
  return slResult;
}

// Returns -1 when nothing was read, 0 when a datagram was used up but holds nothing for the
// caller, and otherwise its size. A caller draining the socket should go on after 0 and stop at
// -1.
SLONG CSocket::ReceiveFrom(UBYTE* pubBuffer, ULONG ulSize, CIPAddress& adr) {
  PruneBandwidthEntries();
  // Receiving into a full-size local buffer lets the callbacks see the datagram before the
  // caller's buffer is touched.
  UBYTE aubDatagram[NET_MAX_DATAGRAM];
  CPlatformSocketAddress psaFrom;
  // The result is a longer datagram's real length, so it is dropped rather than cut.
  const SLONG slResult = plfReceiveFrom(so_hSocket, aubDatagram, sizeof(aubDatagram), adr.adr_ulAddress,
                                        adr.adr_uwPort, &psaFrom);
  if (slResult < 0) {
    const SLONG slCode = comGetLastError();
    if (slCode != 10035 && slCode != 10054 && net_bReportICMPErrors) {
      netReportError(1, strPrintF("Socket error during UDP receive. %1\n", GetSocketError(slCode)), FALSE);
    }
    return -1;
  }
  // Counted before the checks below, because dropped and claimed datagrams used bandwidth too.
  so_rqIncoming.Append(CBandwidthEntry{ULONG(slResult) + 28, timUptimeNow()});
  const SLONG slLimit = std::min(SLONG(ulSize), NET_MAX_DATAGRAM);
  if (slResult > slLimit) {
    netReportError(1,
                   strPrintF("Dropped a UDP datagram of %1 bytes (at most %2) from %3:%4.\n", slResult,
                             slLimit, comAddressToString(adr.adr_ulAddress), adr.adr_uwPort),
                   FALSE);
    // 0: nothing for the caller, but more may wait.
    return 0;
  }
  for (INDEX i = 0; i < _apfnTrafficCallbacks.Count(); i++) {
    // The first callback to return true claims the datagram; later callbacks and the caller do not
    // get it, though adr is already filled in.
    if (_apfnTrafficCallbacks[i](aubDatagram, slResult, plfSocketAddressOf(psaFrom))) return 0;
  }
  if (slResult > 0) memcpy(pubBuffer, aubDatagram, size_t(slResult));
  return slResult;
}

}  // namespace DrovaneEngine
