// The lower half of the UDP transport: the peer address, the growable ring, packets and packet
// queues with link emulation, the socket with its bandwidth accounting and traffic callbacks, and
// the transport's error report.
#pragma once

#include <cstring>

#include "Core/Containers.h"
#include "Core/Lexer.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "network/NetworkStats.h"

struct sockaddr;

namespace DrovaneEngine {

// A peer: host address and port in host order, and the connection id of the datagram envelope.
struct CIPAddress {
  MD_DECLARE_CLASS(CIPAddress)

 public:
  ULONG adr_ulAddress = 0;
  UWORD adr_uwPort = 0;
  UWORD adr_uwID = 0;

  void Clear() { adr_ulAddress = 0, adr_uwPort = 0, adr_uwID = 0; }
};

// The largest datagram: 3 header bytes and up to 1000 bytes of data.
inline constexpr SLONG NET_MAX_DATAGRAM = 1003;
inline constexpr SLONG NET_MAX_UDP_DATA = 1000;
// The connection id of connectionless datagrams (connect, enumeration).
inline constexpr UWORD NET_CONNECTIONLESS_ID = 0x2F2F;

// net_slUDPBlockSize as the packets may use it: 1..1000, so length + 3 fits the datagram array
// whatever a settings file holds.
SLONG netGetUDPBlockSize();

// A growable first-in-first-out ring; one slot always stays free.
template <class T>
class CRingQueue {
 public:
  INDEX rq_ctCapacity = 0;
  T* rq_aElements = nullptr;  // owned storage of rq_ctCapacity elements
  INDEX rq_ctCount = 0;
  INDEX rq_iHead = 0;  // the front element
  INDEX rq_iTail = 0;  // where the next element goes
  INDEX rq_ctGrowthStep = 16;

  CRingQueue() = default;
  CRingQueue(const CRingQueue&) = delete;
  CRingQueue& operator=(const CRingQueue&) = delete;
  ~CRingQueue() { delete[] rq_aElements; }

  INDEX Count() const { return rq_ctCount; }
  BOOL IsEmpty() const { return rq_ctCount == 0; }
  T& operator[](INDEX i) { return rq_aElements[(rq_iHead + i) % rq_ctCapacity]; }
  const T& operator[](INDEX i) const { return rq_aElements[(rq_iHead + i) % rq_ctCapacity]; }
  T& Front() { return (*this)[0]; }
  T& Back() { return (*this)[rq_ctCount - 1]; }

  // Grows the storage by ct slots, keeping the elements in order from slot 0.
  void Grow(INDEX ct) {
    if (ct <= 0) return;
    T* aNew = new T[rq_ctCapacity + ct]();
    for (INDEX i = 0; i < rq_ctCount; i++) aNew[i] = (*this)[i];
    delete[] rq_aElements;
    rq_aElements = aNew;
    rq_ctCapacity += ct;
    rq_iHead = 0;
    rq_iTail = rq_ctCount;
  }
  void Append(const T& t) {
    if (rq_ctCount + 1 >= rq_ctCapacity) Grow(rq_ctGrowthStep);
    rq_aElements[rq_iTail] = t;
    rq_iTail = (rq_iTail + 1) % rq_ctCapacity;
    rq_ctCount++;
  }
  T RemoveFront() {
    T t = rq_aElements[rq_iHead];
    rq_iHead = (rq_iHead + 1) % rq_ctCapacity;
    rq_ctCount--;
    return t;
  }
  // Removes element i; the others keep their order.
  T RemoveAt(INDEX i) {
    T t = (*this)[i];
    for (INDEX j = i; j + 1 < rq_ctCount; j++) (*this)[j] = (*this)[j + 1];
    rq_iTail = (rq_iTail + rq_ctCapacity - 1) % rq_ctCapacity;
    rq_ctCount--;
    return t;
  }
  // Inserts before element i; at or past the end it appends.
  void InsertAt(INDEX i, const T& t) {
    if (i >= rq_ctCount) {
      Append(t);
      return;
    }
    Append(t);
    for (INDEX j = rq_ctCount - 1; j > i; j--) (*this)[j] = (*this)[j - 1];
    (*this)[i] = t;
  }
  void Clear() { rq_ctCount = 0, rq_iHead = 0, rq_iTail = 0; }
};

// One datagram in a queue.
class CPacket {
 public:
  UBYTE pa_ubType = 0;
  SWORD pa_swLength = 0;  // the whole datagram, header included
  INDEX pa_ctVoice = 0;
  UBYTE pa_aubData[NET_MAX_DATAGRAM];
  UBYTE pa_aubVoice[NET_MAX_DATAGRAM];
  CListNode pa_lnInBuffer;
  Time pa_tmSend{0};  // when it may leave (outgoing) or when it arrived (incoming); uptime
  CIPAddress pa_adrAddress;

  CPacket() { Clear(); }
  void Clear();
  // Writes a datagram from its parts; FALSE (guard breach) for a bad length or a null pointer.
  BOOL WriteToPacket(UBYTE ubType, UWORD uwID, const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice,
                     SLONG slVoiceSize);
  // Takes a received datagram of 1..1003 bytes.
  BOOL ReadFromPacket(const UBYTE* pub, SLONG slSize);
  // Copies the datagram bytes; returns their count.
  SLONG GetDatagram(UBYTE* pub, SLONG slSize) const;
  // Copies data and voice; FALSE when a buffer is too small.
  BOOL ReadData(UBYTE* pubData, SLONG& slDataSize, UBYTE* pubVoice, SLONG& slVoiceSize) const;
  SLONG GetDataSize() const { return pa_swLength - 3; }
};

CPacket* GetPacket();
void ReleasePacket(CPacket* ppa);
// The packet pool's counters, for tests: packets held beyond the pool's limit now.
INDEX netGetPacketsBeyondLimit();

// A queue of packets, oldest first.
class CPacketBuffer {
 public:
  ULONG pb_ulDataSize = 0;
  CListHead pb_lhPackets;
  INDEX pb_ctPackets = 0;
  CPacketBufferStats* pb_ppbsEmulation = nullptr;  // the shared record; not owned
  CPacketBufferStats pb_pbsOwn;

  CPacketBuffer() { Clear(); }
  ~CPacketBuffer() { Clear(); }
  CPacketBuffer(const CPacketBuffer&) = delete;
  CPacketBuffer& operator=(const CPacketBuffer&) = delete;

  void Clear();
  BOOL IsEmpty() const { return pb_ctPackets == 0; }
  ULONG GetTotalDataSize() const { return pb_ulDataSize + 3 * ULONG(pb_ctPackets); }
  void AppendPacket(CPacket* ppa, BOOL bTimed);
  CPacket* PeekFirstPacket();
  CPacket* GetFirstPacket();
  BOOL RemoveFirstPacket(BOOL bRelease);
  CPacket* GetConnectRequestPacket() { return GetPacketOfType(1); }
  CPacket* GetConnectResponsePacket() { return GetPacketOfType(2); }
  CPacket* GetEnumerationRequestPacket() { return GetPacketOfType(6); }
  CPacket* GetEnumerationResponsePacket() { return GetPacketOfType(7); }
  void RemoveConnectResponsePackets();
  // The send time of a packet of this many bytes on the emulated link; advances the link.
  Time GetPacketSendTime(SLONG slSize);

 private:
  CPacket* GetPacketOfType(UBYTE ubType);
  void Unlink(CPacket* ppa);
};

// The traffic callbacks' type: datagram, size, sender; nonzero when it took the datagram.
typedef BOOL (*NetTrafficCallback)(const UBYTE* pubData, SLONG slSize, const sockaddr* psaFrom);
void netRegisterTrafficCallback(NetTrafficCallback pfn);
void netUnregisterTrafficCallback(NetTrafficCallback pfn);

// The UDP socket.
class CSocket {
 public:
  struct CBandwidthEntry {
    ULONG be_ulBytes = 0;
    Time be_tmWhen{0};
  };

  static BOOL soc_bOnlineSocket;

  BOOL so_bCreated = FALSE;
  BOOL so_bBound = FALSE;
  SLONG so_hSocket = -1;
  UWORD so_uwPort = 0;
  CRingQueue<CBandwidthEntry> so_rqIncoming;
  CRingQueue<CBandwidthEntry> so_rqOutgoing;

  CSocket() = default;
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;
  ~CSocket();

  void CreateSocket_t();
  void SetOptions_t();
  void OpenSocket_t();
  // Binds; on a port in use tries the following ports (at most 100, never past 65535).
  void Bind_t(ULONG ulHost, UWORD& uwPort);
  void CloseSocket_t();
  void GetLocalAddress_t(ULONG& ulHost, UWORD& uwPort);
  SLONG SendTo(const UBYTE* pubData, ULONG ulSize, const CIPAddress& adr);
  // Receives one datagram of at most ulSize (and 1003) bytes; -1 when none or on failure, 0
  // when a traffic callback took it. A longer datagram is dropped and reported.
  SLONG ReceiveFrom(UBYTE* pubBuffer, ULONG ulSize, CIPAddress& adr);
  BOOL IsOpen() const { return so_bCreated; }
  BOOL IsBound() const { return so_bBound; }
  BOOL IsCreated() const { return so_hSocket != -1; }
  static BOOL WouldBlock(SLONG slCode) { return slCode == 10035; }
  CString GetSocketError(SLONG slCode) const;
  void PruneBandwidthEntries();
  ULONG GetIncommingBandwidthUsage();
  ULONG GetOutgoingBandwidthUsage();
  ULONG GetBandwidthUsage() { return GetIncommingBandwidthUsage() + GetOutgoingBandwidthUsage(); }
};

// The Windows Sockets code of the last socket call's errno.
SLONG comGetLastError();
// The Windows Sockets error names by code.
extern const ErrorTable com_etWinsockErrors;

void comInitWinsock();
void comEndWinsock();
BOOL comIsWinsockStarted();
CString comAddressToString(ULONG ulHost);
ULONG comStringToAddress(const CString& strAddress);

// The transport's report: kind 0 miscellaneous, 1 socket, 2 communication.
void netReportError(INDEX iKind, const CString& strMessage, BOOL bTimeStamp);

// The address that LAN broadcasts go to (a setting; tests point it at the loopback range).
extern CString net_strBroadcastAddress;
ULONG netGetBroadcastAddress();

}  // namespace DrovaneEngine
