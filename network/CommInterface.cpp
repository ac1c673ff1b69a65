// The communication interface: opening and closing, the handshake, enumeration requests, the
// pump between the socket and the connection slots, and the slots' sends and receives.
#include "network/CommInterface.h"

#include <algorithm>
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Math.h"
#include "Core/Translate.h"
#include "network/Enumeration.h"
#include "network/Neighbours.h"
#include "network/NetworkInterface.h"
#include "network/NetworkSettings.h"
#include "platform/Sockets.h"

namespace DrovaneEngine {

// ---------------------------------------------------------------------------------------------
// Connections.

void CConnection::Clear() {
  // The state set here means an idle slot. InitiateConnectToServer_t sets 0 while a client waits
  // for its reply, 1 means connected, and the server's broadcast slot moves from 1 to 2 once its
  // socket is open. ReceiveFrom accepts 1 and 2 and nothing else.
  cn_bUsed = FALSE;
  cn_iState = -1;
  cn_strName = "";
  cn_adrAddress.Clear();
  cn_pbOutput.Clear();
  // Both queues are emptied, so whatever was waiting to be sent or read on the slot is lost with
  // it.
  cn_pbInput.Clear();
  cn_bHalfOpen = FALSE;
  cn_tmOpened = Time{0};
}

// Sends through this slot but to a given address. The packet keeps the slot's own connection id,
// while host and port come from adr, which lets SendBroadcast reuse the path. Nothing reaches the
// socket here: the packet waits in cn_pbOutput until PumpConnections moves it on. FALSE means
// nothing was queued.
BOOL CConnection::SendTo(const CIPAddress& adr, const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice,
                         SLONG slVoiceSize) {
  if (!cn_bUsed || pubData == nullptr || slSize <= 0) {
    corLogGuardBreach();
    return FALSE;
  }
  if (slSize > netGetUDPBlockSize()) {
    netReportError(
        2, strPrintF("Packet size (%1) exceeds maximum UDP packet size (%2).", slSize, netGetUDPBlockSize()),
        FALSE);
    return FALSE;
  }
  CPacket* ppa = GetPacket();
  if (!ppa->WriteToPacket(5, cn_adrAddress.adr_uwID, pubData, slSize, pubVoice, slVoiceSize)) {
    // The packet came from GetPacket and no queue holds it yet, so it has to be given back here.
    ReleasePacket(ppa);
    return FALSE;
  }
  ppa->pa_adrAddress.adr_ulAddress = adr.adr_ulAddress;
  ppa->pa_adrAddress.adr_uwPort = adr.adr_uwPort;
  cn_pbOutput.AppendPacket(ppa, TRUE);
  return TRUE;
}

BOOL CConnection::Send(const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice, SLONG slVoiceSize) {
  return SendTo(cn_adrAddress, pubData, slSize, pubVoice, slVoiceSize);
}

BOOL CConnection::SendBroadcast(const UBYTE* pubData, SLONG slSize) {
  CIPAddress adr;
  adr.adr_ulAddress = netGetBroadcastAddress();
  adr.adr_uwPort = UWORD(net_iPort);
  return SendTo(adr, pubData, slSize, nullptr, 0);
}

// Reads one packet. On entry slSize and slVoiceSize hold the room in the caller's buffers. FALSE
// covers an empty queue as well as a refusal, so a caller cannot tell the two apart by the result
// alone.
BOOL CConnection::ReceiveFrom(CIPAddress* padr, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice,
                              SLONG& slVoiceSize) {
  if (pubData == nullptr || slSize <= 0) {
    corLogGuardBreach();
    return FALSE;
  }
  if (cn_iState != 1 && cn_iState != 2) {
    corLogGuardBreach();
    return FALSE;
  }
  // A client repeats its connect request until it sees a reply, and the server answers the repeats
  // too, so late replies can arrive after the connection stands. Left in the queue they would be
  // handed out below as game data.
  cn_pbInput.RemoveConnectResponsePackets();
  // The packet is only peeked at until both sizes are known to fit. One that is too large stays at
  // the head of the queue, where a call with larger buffers can still read it.
  CPacket* ppa = cn_pbInput.PeekFirstPacket();
  if (ppa == nullptr) return FALSE;
  if (ppa->GetDataSize() > slSize) {
    netReportError(0, "Packet data too large to read to the given buffer.\n", FALSE);
    return FALSE;
  }
  if (ppa->pa_ctVoice > slVoiceSize) {
    netReportError(0, "Packet voice data too large to read to the given buffer.\n", FALSE);
    return FALSE;
  }
  if (padr != nullptr) *padr = ppa->pa_adrAddress;
  cn_pbInput.GetFirstPacket();
  ppa->ReadData(pubData, slSize, pubVoice, slVoiceSize);
  ReleasePacket(ppa);
  return TRUE;
}

BOOL CConnection::Receive(UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice, SLONG& slVoiceSize) {
  return ReceiveFrom(nullptr, pubData, slSize, pubVoice, slVoiceSize);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing.

CCommunicationInterface::~CCommunicationInterface() {
  CloseNetworkInterface();
  ci_pbMasterInput.Clear();
  ci_pbMasterOutput.Clear();
}

// Fills in the machine's name and its addresses as one list parted by commas. The list stays empty
// when the name resolves to no address.
void CCommunicationInterface::GetHostName(CString& strName, CString& strAddresses) {
  strName = plfGetHostName();
  strAddresses = "";
  CStaticStackArray<ULONG> aulHosts;
  plfResolveHostAddresses(strName.c_str(), aulHosts);
  for (INDEX i = 0; i < aulHosts.Count(); i++) {
    if (strAddresses != "") strAddresses += ", ";
    strAddresses += comAddressToString(aulHosts[i]);
  }
}

// Opens the interface as a client or a server. A role already open is closed first, so calling
// this again switches roles. On FALSE the type is CIT_NOT_INITIALIZED, and the reason has been
// reported through netReportError.
BOOL CCommunicationInterface::InitializeNetworkInteface(EComInterfaceType eType) {
  if (ci_bInitialized) CloseNetworkInterface();
  conLogF(strTranslate("ZIZACommInterface.InitializeTCPIP=Initializing TCP/IP...\n"));
  ci_eType = CIT_NOT_INITIALIZED;
  ci_acnConnections[0].Clear();
  ci_pbMasterInput.Clear();
  ci_pbMasterOutput.Clear();
  if (!comIsWinsockStarted()) comInitWinsock();

  // A client keeps 0 here, which lets the system pick a free port at the bind. A server needs the
  // port its clients know, so it takes net_iPort.
  UWORD uwPort = 0;
  if (eType == CIT_CLIENT) {
    conLogF(strTranslate("ZIZACommInterface.OpenAsClient=  opening as client\n"));
  } else if (eType == CIT_SERVER) {
    conLogF(strTranslate("ZIZACommInterface.OpenAsServer=  opening as server\n"));
    uwPort = UWORD(net_iPort);
    // All the slots the array holds are cleared, not just those the new setting will use, so a
    // server opened with fewer client slots leaves no old connection behind.
    for (INDEX i = 0; i < CI_MAX_CONNECTIONS; i++) ci_acnConnections[i].Clear();
    ci_ctClientSlots = ClientSlotsFromSettings();
    CConnection& cn = ci_acnConnections[BroadcastSlot()];
    cn.Clear();
    cn.cn_bUsed = TRUE;
    cn.cn_iState = 1;
  } else {
    netReportError(2, "ERROR: unknown interface type\n", FALSE);
    ci_eType = CIT_NOT_INITIALIZED;
    return FALSE;
  }
  ci_eType = eType;

  ci_ulLocalAddress = 0;
  if (net_strLocalHost != "") {
    const ULONG ul = comStringToAddress(net_strLocalHost);
    // A bad local address does not stop the opening: it is reported, ci_ulLocalAddress stays 0 and
    // the bind goes on with that.
    if (ul == 0 || ul == 0xFFFFFFFFu) {
      netReportError(2, "  ERROR: requested local address is invalid\n", FALSE);
    } else {
      ci_ulLocalAddress = ul;
    }
  }

  conLogF("  getting local addresses\n");
  CString strName, strAddresses;
  GetHostName(strName, strAddresses);
  ci_strHostName = strName;
  conLogF("  local addresses: %1 (%2)\n", strName, strAddresses);

  // A socket prepared before the role started is taken over, still open, so the port the
  // host learnt stays the same.
  CSocket* psoPrepared = netTakePreparedSocket();
  const BOOL bTakenOver = psoPrepared != nullptr;
  if (bTakenOver) {
    // The interface's own socket must be closed before its fields are overwritten, or its handle
    // would be lost while still open. A failure to close it is ignored, since the prepared socket
    // replaces it either way.
    if (ci_soSocket.IsCreated()) {
      try {
        ci_soSocket.CloseSocket_t();
      } catch (const CException&) {
      }
    }
    ci_soSocket.so_bCreated = psoPrepared->so_bCreated;
    ci_soSocket.so_bBound = psoPrepared->so_bBound;
    ci_soSocket.so_hSocket = psoPrepared->so_hSocket;
    ci_soSocket.so_uwPort = psoPrepared->so_uwPort;
    psoPrepared->so_hSocket = -1;  // the socket is ours now
    delete psoPrepared;
  }
  try {
    // A socket taken over is already open, so neither ci_ulLocalAddress nor uwPort is applied to
    // it; it keeps the port it came with.
    if (!bTakenOver) {
      ci_soSocket.OpenSocket_t();
      ci_soSocket.Bind_t(ci_ulLocalAddress, uwPort);
    }
    conLogF("  port: %1\n", ci_soSocket.so_uwPort);
  } catch (const CException& ex) {
    netReportError(2,
                   strPrintF(strTranslate("ZIZACommInterface.CannotOpenUDP=  cannot open UDP socket: %1\n"),
                             ex.GetDescription()),
                   FALSE);
    // The socket may have opened and then failed to bind. It has to be closed here, because
    // CloseNetworkInterface returns at once when the type is CIT_NOT_INITIALIZED.
    if (ci_soSocket.IsCreated()) {
      try {
        ci_soSocket.CloseSocket_t();
      } catch (const CException&) {
      }
    }
    ci_eType = CIT_NOT_INITIALIZED;
    return FALSE;
  }
  if (eType == CIT_SERVER) ci_acnConnections[BroadcastSlot()].cn_iState = 2;
  ci_bInitialized = comIsWinsockStarted();
  return TRUE;
}

// The test of the type makes a second call do nothing, so the destructor may call this whether or
// not a role was open.
void CCommunicationInterface::CloseNetworkInterface() {
  if (ci_eType == CIT_NOT_INITIALIZED) return;
  for (INDEX i = 0; i < CI_MAX_CONNECTIONS; i++) ci_acnConnections[i].Clear();
  ci_bInitialized = FALSE;
  ci_eType = CIT_NOT_INITIALIZED;
  ci_pbMasterInput.Clear();
  ci_pbMasterOutput.Clear();
  if (ci_soSocket.IsCreated()) {
    try {
      ci_soSocket.CloseSocket_t();
    } catch (const CException& ex) {
      conErrorF("%1", ex.GetDescription());
    }
  }
  CloseDriver();
  conLogF(strTranslate("ZIZACommInterface.ClosedTCPIP=Closed TCP/IP interface.\n"));
}

// Closes the socket and empties slot 0 and the master queues, but leaves ci_eType and the other
// slots as they are. CloseNetworkInterface has dealt with those before it calls this.
void CCommunicationInterface::CloseDriver() {
  if (comIsWinsockStarted() && ci_soSocket.IsCreated()) {
    try {
      ci_soSocket.CloseSocket_t();
    } catch (const CException& ex) {
      conErrorF("%1", ex.GetDescription());
    }
  }
  ci_acnConnections[0].Clear();
  ci_pbMasterInput.Clear();
  ci_pbMasterOutput.Clear();
  ci_bInitialized = comIsWinsockStarted();
}

// Brings up Winsock and drops the old role, but opens no socket and chooses no new role;
// InitializeNetworkInteface does both.
void CCommunicationInterface::InitializeDriver() {
  if (ci_bInitialized) CloseDriver();
  ci_eType = CIT_NOT_INITIALIZED;
  ci_acnConnections[0].Clear();
  ci_pbMasterInput.Clear();
  ci_pbMasterOutput.Clear();
  if (!comIsWinsockStarted()) comInitWinsock();
}

// Returns the slots to a fresh start while the role and the socket stay open. A client's slot 0 is
// marked connected without a handshake, and a server forgets its clients, their ids and their
// queued packets. The master queues are not touched, and without a role nothing happens.
void CCommunicationInterface::ResetInterface() {
  if (ci_eType == CIT_CLIENT) {
    ci_acnConnections[0].Clear();
    ci_acnConnections[0].cn_bUsed = TRUE;
    ci_acnConnections[0].cn_iState = 1;
  } else if (ci_eType == CIT_SERVER) {
    for (INDEX i = 0; i < CI_MAX_CONNECTIONS; i++) ci_acnConnections[i].Clear();
    ci_acnConnections[BroadcastSlot()].cn_bUsed = TRUE;
    ci_acnConnections[BroadcastSlot()].cn_iState = 1;
  }
}

// ---------------------------------------------------------------------------------------------
// The handshake.

namespace {
// Queues a connectionless datagram of one type and data on a connection's output queue.
void QueueConnectionless(CConnection& cn, UBYTE ubType, const UBYTE* pubData, SLONG slSize, ULONG ulHost,
                         UWORD uwPort, BOOL bTimed) {
  // Once appended, the packet belongs to the connection's queue; if it cannot be written it goes
  // back at once and the caller is not told.
  CPacket* ppa = GetPacket();
  if (!ppa->WriteToPacket(ubType, NET_CONNECTIONLESS_ID, pubData, slSize, nullptr, 0)) {
    ReleasePacket(ppa);
    return;
  }
  ppa->pa_adrAddress.adr_ulAddress = ulHost;
  ppa->pa_adrAddress.adr_uwPort = uwPort;
  cn.cn_pbOutput.AppendPacket(ppa, bTimed);
}
// The one byte of data in a connect request. The first request and its repeats send the same byte.
const UBYTE _ubConnectRequest = 0x41;
}  // namespace

// Starts the handshake and returns without waiting. The caller then calls ProcessConnectToServer
// until it returns TRUE, with PumpConnections in between to move the packets, or gives up through
// StopConnectToServer_t.
void CCommunicationInterface::InitiateConnectToServer_t(ULONG ulHost, UWORD uwPort) {
  if (!ci_bInitialized) {
    ThrowF_t("%1",
             strTranslate(
                 "ZIZACommInterface.NetworkUninitialized=Network used while interface is not initialized."));
  }
  CConnection& cn = ci_acnConnections[0];
  // The slot must be cleared before the request is queued, since Clear also empties the output
  // queue.
  cn.Clear();
  cn.cn_bUsed = TRUE;
  cn.cn_iState = 0;
  ci_uwServerPort = uwPort;
  QueueConnectionless(cn, 1, &_ubConnectRequest, 1, ulHost, uwPort, TRUE);
  ci_ctConnectRequests = 1;
  // The server's address is kept in the slot for two uses: ProcessConnectToServer repeats the
  // request to it, and PumpConnections matches incoming packets against it.
  cn.cn_adrAddress.adr_ulAddress = ulHost;
  cn.cn_adrAddress.adr_uwPort = uwPort;
  ci_tmLastConnectRequest = timUptimeNow();
}

// One step of waiting for the server. It returns TRUE once a usable reply is found and FALSE while
// the wait goes on. It sets no limit itself; ci_ctConnectRequests counts the requests sent so far.
BOOL CCommunicationInterface::ProcessConnectToServer() {
  CConnection& cn = ci_acnConnections[0];
  CPacket* ppa = cn.cn_pbInput.GetConnectResponsePacket();
  if (ppa != nullptr) {
    // A reply without its two id bytes is no reply.
    if (ppa->GetDataSize() >= 2) {
      // The data follows three header bytes, so the id lies at 3 and 4, low byte first, as
      // QueueReply writes it. Bytes 0x23 and 0x01 give 0x0123. From here on SendTo stamps this id
      // on the packets, and the server finds the slot by it.
      cn.cn_adrAddress.adr_uwID = UWORD(ppa->pa_aubData[3] | (ppa->pa_aubData[4] << 8));
      cn.cn_iState = 1;
      cn.cn_pbInput.RemoveConnectResponsePackets();
      ReleasePacket(ppa);
      return TRUE;
    }
    ReleasePacket(ppa);
  }
  // A datagram can be lost in either direction, so the request is repeated when more than a tenth
  // of a second has passed. Repeats are harmless: the server answers a known address with the id
  // it already gave.
  if ((timUptimeNow() - ci_tmLastConnectRequest).GetSecondsD() > 0.1) {
    QueueConnectionless(cn, 1, &_ubConnectRequest, 1, cn.cn_adrAddress.adr_ulAddress,
                        cn.cn_adrAddress.adr_uwPort, TRUE);
    ci_tmLastConnectRequest = timUptimeNow();
    ci_ctConnectRequests++;
  }
  return FALSE;
}

// Does not return normally: it empties the slot, reports the timeout and throws, so the caller has
// to catch.
void CCommunicationInterface::StopConnectToServer_t() {
  ci_acnConnections[0].Clear();
  netReportError(2, strTranslate("ZIZACommInterface.ServerTimeOut=Client: connecting to server timed out.\n"),
                 FALSE);
  ThrowF_t("Client: connecting to server timed out.\n");
}

// Packs the slot number into the low bits of the id and a tag from the uptime above it. Up to 16
// client slots leave 4 bits for the slot and 12 for the tag; more slots take 7 and 9. Slot 3 with
// tag 5 gives 3 + 16 * 5 = 83, or 3 + 128 * 5 = 643 in the wide layout. The largest id is 65535 in
// both, so it fits the word.
UWORD CCommunicationInterface::MakeConnectionID(INDEX iSlot, Time tmUptime, INDEX ctClientSlots) {
  const ULONG ulStride = ctClientSlots > 16 ? 128u : 16u;
  const ULONG ulTagMask = ctClientSlots > 16 ? 0x01FFu : 0x0FFFu;
  ULONG ulTag = (ULONG(tmUptime.value) & 0xFFFFu) & ulTagMask;
  // Slot 0 with tag 0 would make id 0, which PumpConnections treats as connectionless, so the
  // client's packets would end up on the broadcast slot.
  if (ulTag == 0) ulTag = 1;
  UWORD uwID = UWORD(ULONG(iSlot) + ulStride * ulTag);
  // An id equal to the connectionless marker (slot 15 with tag 754, or slot 47 with tag 94 of
  // the wide layout) takes the next tag.
  if (uwID == NET_CONNECTIONLESS_ID) uwID = UWORD(ULONG(iSlot) + ulStride * (ulTag + 1));
  return uwID;
}

// A setting of 0 quietly means the default of 16. A value out of range also gives 16, not the
// nearest limit, so -5 yields 16 and not 1.
INDEX CCommunicationInterface::ClientSlotsFromSettings() {
  if (net_iMaxClients == 0) return 16;
  if (net_iMaxClients < 1 || net_iMaxClients > CI_MAX_CLIENTS) {
    conErrorF("net_iMaxClients %1 is outside 0 to 128; the server takes 16 client slots.\n", net_iMaxClients);
    return 16;
  }
  return net_iMaxClients;
}

// Answers a connect request with the id of its slot and takes over the packet: the request itself
// is rewritten as the reply, so the caller must not release it. The reply goes out as
// connectionless because the client does not know its id yet.
void CCommunicationInterface::QueueReply(CPacket* ppa, INDEX iSlot) {
  CConnection& cn = ci_acnConnections[iSlot];
  const UBYTE aubID[2] = {UBYTE(cn.cn_adrAddress.adr_uwID), UBYTE(cn.cn_adrAddress.adr_uwID >> 8)};
  // The sender's address is copied out first, because the packet is cleared before it is written
  // anew.
  const CIPAddress adr = ppa->pa_adrAddress;
  ppa->Clear();
  ppa->WriteToPacket(2, NET_CONNECTIONLESS_ID, aubID, 2, nullptr, 0);
  ppa->pa_adrAddress.adr_ulAddress = adr.adr_ulAddress;
  ppa->pa_adrAddress.adr_uwPort = adr.adr_uwPort;
  cn.cn_pbOutput.AppendPacket(ppa, TRUE);
}

// The server's side of the handshake, run at the end of PumpConnections. Each connect request ends
// in one of three ways: the id the sender already has, a slot of its own, or a denial that sends
// nothing back.
void CCommunicationInterface::ProcessBroadcastMessages() {
  CConnection& cnBroadcast = ci_acnConnections[BroadcastSlot()];
  for (;;) {
    CPacket* ppa = cnBroadcast.cn_pbInput.GetConnectRequestPacket();
    if (ppa == nullptr) break;
    const CIPAddress adrFrom = ppa->pa_adrAddress;
    INDEX iKnown = -1;
    for (INDEX i = 0; i < ConnectionCount(); i++) {
      const CConnection& cn = ci_acnConnections[i];
      // A repeated request from a connected address gets the same id again. Without this search,
      // each repeat sent while the first reply was still on its way would take another slot.
      if (cn.cn_iState == 1 && cn.cn_adrAddress.adr_ulAddress == adrFrom.adr_ulAddress &&
          cn.cn_adrAddress.adr_uwPort == adrFrom.adr_uwPort) {
        iKnown = i;
        break;
      }
    }
    if (iKnown >= 0) {
      QueueReply(ppa, iKnown);
      continue;
    }
    INDEX iFree = -1;
    INDEX iOldestHalfOpen = -1;
    // The first unused slot ends the search, so the oldest half-open slot matters only when none
    // is free. With half-open slots opened at 5, 3 and 7 seconds, the one from 3 is picked. The
    // broadcast slot lies outside the range and is not given away.
    for (INDEX i = 0; i < BroadcastSlot(); i++) {
      const CConnection& cn = ci_acnConnections[i];
      if (!cn.cn_bUsed) {
        iFree = i;
        break;
      }
      if (cn.cn_bHalfOpen &&
          (iOldestHalfOpen < 0 || cn.cn_tmOpened < ci_acnConnections[iOldestHalfOpen].cn_tmOpened)) {
        iOldestHalfOpen = i;
      }
    }
    if (iFree < 0 && iOldestHalfOpen >= 0) {
      // Every slot is taken, some by requests whose senders never used them: the oldest of those
      // goes to this request. A real client uses its slot at once, and the newest slot is the
      // last to go, so a flood of requests cannot keep a client out.
      ci_acnConnections[iOldestHalfOpen].Clear();
      iFree = iOldestHalfOpen;
    }
    if (iFree < 0) {
      // The client asks again every tenth of a second until it gives up: reported once.
      if (ci_rlDenied.IsNew(adrFrom.adr_ulAddress, adrFrom.adr_uwPort, "all connections used"))
        netReportError(2, "Connection request denied: all connections used\n", FALSE);
      ReleasePacket(ppa);
      continue;
    }
    CConnection& cn = ci_acnConnections[iFree];
    cn.cn_adrAddress.adr_ulAddress = adrFrom.adr_ulAddress;
    cn.cn_adrAddress.adr_uwPort = adrFrom.adr_uwPort;
    cn.cn_bUsed = TRUE;
    cn.cn_iState = 1;
    // The slot stays half-open until PumpConnections sees a packet that carries its address and
    // id. Until then it may be taken for another request.
    cn.cn_bHalfOpen = TRUE;
    cn.cn_tmOpened = timUptimeNow();
    netActivateRelevantSet(iFree);
    // The tag comes from the current uptime, so a slot given out again usually gets a different
    // id, and late packets meant for its former holder do not match.
    cn.cn_adrAddress.adr_uwID = MakeConnectionID(iFree, timUptimeNow(), ci_ctClientSlots);
    QueueReply(ppa, iFree);
  }
  // Enumeration requests are answered from the project's session record; everything else left
  // on the broadcast slot goes.
  for (;;) {
    CPacket* ppa = cnBroadcast.cn_pbInput.GetEnumerationRequestPacket();
    if (ppa == nullptr) break;
    // The request's own bytes start after the three header bytes, and GetDataSize counts without
    // them.
    netAnswerEnumerationRequest(*this, BroadcastSlot(), ppa->pa_adrAddress, ppa->pa_aubData + 3,
                                ppa->GetDataSize());
    ReleasePacket(ppa);
  }
  cnBroadcast.cn_pbInput.Clear();
}

// ---------------------------------------------------------------------------------------------
// Enumeration requests.

namespace {
UBYTE _aubEnumerationRequest[16];
}

// The caller's buffer must hold at least 16 bytes, the fixed size of a request.
void CCommunicationInterface::SendEnumerationRequest(const UBYTE* pubRequest, UWORD uwPort) {
  QueueConnectionless(ci_acnConnections[0], 6, pubRequest, 16, netGetBroadcastAddress(), uwPort, FALSE);
}

// Builds one request and broadcasts it to net_iPort and a range of further ports. The first eight
// bytes are the time stamp, low byte first, and the last eight are copied from pubNonce8, which
// must point to that many.
void CCommunicationInterface::InitiateEnumeration(Time tmStamp, const UBYTE* pubNonce8) {
  for (INDEX i = 0; i < 8; i++) _aubEnumerationRequest[i] = UBYTE(UQUAD(tmStamp.value) >> (8 * i));
  memcpy(_aubEnumerationRequest + 8, pubNonce8, 8);
  SendEnumerationRequest(_aubEnumerationRequest, UWORD(net_iPort));
  // The range starts past 25600 when net_iPort has already covered that port. With a spread of 3,
  // net_iPort 25600 asks 25600 to 25603, while 27000 asks 27000 and then 25600 to 25602.
  const INDEX iFirst = net_iPort == 25600 ? 25601 : 25600;
  const INDEX ctSpread = std::clamp(net_iEnumerationSpread, INDEX(0), INDEX(1000));
  for (INDEX i = 0; i < ctSpread && iFirst + i <= 65535; i++) {
    SendEnumerationRequest(_aubEnumerationRequest, UWORD(iFirst + i));
  }
}

void CCommunicationInterface::ProcessEnumeration() {
  // Replies wait for the enumerator (at most 256; more are dropped), so connection 0's queue
  // never fills with them.
  CConnection& cn = ci_acnConnections[0];
  for (;;) {
    CPacket* ppa = cn.cn_pbInput.GetEnumerationResponsePacket();
    if (ppa == nullptr) break;
    // The bytes are copied into the reply, so the packet can be released below whether it was kept
    // or dropped.
    if (ci_aerReplies.size() < 256 && ppa->GetDataSize() >= 0) {
      CEnumerationReply er;
      er.er_adrFrom = ppa->pa_adrAddress;
      er.er_aubData.assign(ppa->pa_aubData + 3, ppa->pa_aubData + 3 + ppa->GetDataSize());
      ci_aerReplies.push_back(std::move(er));
    }
    ReleasePacket(ppa);
  }
}

// ---------------------------------------------------------------------------------------------
// The pump.

BOOL CCommunicationInterface::PumpConnections() {
  const Time tmNow = timUptimeNow();
  for (INDEX i = 0; i < ConnectionCount(); i++) {
    CConnection& cn = ci_acnConnections[i];
    if (!cn.cn_bUsed) continue;
    for (;;) {
      CPacket* ppa = cn.cn_pbOutput.PeekFirstPacket();
      // The first packet whose send time has not come ends the slot's turn, even if a later one is
      // due, so packets leave in the order they stand in the queue.
      if (ppa == nullptr || ppa->pa_tmSend > tmNow) break;
      cn.cn_pbOutput.GetFirstPacket();
      ci_pbMasterOutput.AppendPacket(ppa, FALSE);
    }
  }
  PumpMasterSocket();

  for (;;) {
    CPacket* ppa = ci_pbMasterInput.GetFirstPacket();
    if (ppa == nullptr) break;
    const UWORD uwID = ppa->pa_adrAddress.adr_uwID;
    // These packets belong to no connection yet. A server looks for requests on its broadcast
    // slot; a client looks for replies on slot 0, which it also uses for its connection.
    if (uwID == NET_CONNECTIONLESS_ID || uwID == 0) {
      const INDEX iSlot = IsServerInterface() ? BroadcastSlot() : 0;
      ci_acnConnections[iSlot].cn_pbInput.AppendPacket(ppa, FALSE);
      continue;
    }
    INDEX iFound = -1;
    // Host, port and id: an id alone, forged from another port of the same host, must not
    // reach the client that holds it.
    for (INDEX i = 0; i < BroadcastSlot(); i++) {
      const CConnection& cn = ci_acnConnections[i];
      if (cn.cn_adrAddress.adr_ulAddress == ppa->pa_adrAddress.adr_ulAddress &&
          cn.cn_adrAddress.adr_uwPort == ppa->pa_adrAddress.adr_uwPort && cn.cn_adrAddress.adr_uwID == uwID) {
        iFound = i;
        break;
      }
    }
    if (iFound >= 0 && ci_acnConnections[iFound].cn_bUsed) {
      // A packet with the right address and id shows that the client received its reply, so
      // ProcessBroadcastMessages no longer gives this slot to another request.
      ci_acnConnections[iFound].cn_bHalfOpen = FALSE;
      ci_acnConnections[iFound].cn_pbInput.AppendPacket(ppa, FALSE);
      continue;
    }
    // Only a packet that matches no slot is reported; one that matches a slot no longer in use is
    // dropped without a word.
    if (iFound < 0 && net_bReportMiscErrors) {
      netReportError(
          2,
          strPrintF(strTranslate("ZIZACommInterface.InvalidMessage=WARNING: Invalid message from: %1\n"),
                    comAddressToString(ppa->pa_adrAddress.adr_ulAddress)),
          FALSE);
    }
    ReleasePacket(ppa);
  }

  if (IsServerInterface()) {
    ProcessBroadcastMessages();
  } else {
    ProcessEnumeration();
  }
  return TRUE;
}

// Reads what the socket holds into ci_pbMasterInput, then sends everything in ci_pbMasterOutput.
// Sorting by connection is left to PumpConnections.
void CCommunicationInterface::PumpMasterSocket() {
  if (ci_soSocket.IsCreated()) {
    UBYTE aub[NET_MAX_DATAGRAM];
    // Bounded, so a flood cannot hold the step; what is left waits for the next step.
    for (INDEX iRead = 0; iRead < 4096; iRead++) {
      CIPAddress adr;
      const SLONG sl = ci_soSocket.ReceiveFrom(aub, sizeof(aub), adr);
      // A negative result ends the reading for this step. An empty datagram is merely skipped,
      // since others may wait behind it, though it counts towards the limit.
      if (sl < 0) break;
      if (sl == 0) continue;
      // Three bytes are just the header, so a datagram of that size or less carries no data.
      if (sl <= 3) {
        if (net_bReportMiscErrors)
          conWarningF("WARNING: Bad UDP packet from '%1'\n", comAddressToString(adr.adr_ulAddress));
        continue;
      }
      if (net_fDropPackets > 0.0f) {
        // A draw in [0, 1): probability 1 drops every datagram.
        const DOUBLE dR = DOUBLE(mthRndL()) / 4294967296.0;
        // With net_fDropPackets at 0.25, a draw of 0.1 drops the datagram and 0.3 keeps it. The
        // draw comes before GetPacket, so there is no packet to give back.
        if (dR < DOUBLE(net_fDropPackets)) continue;
      }
      CPacket* ppa = GetPacket();
      ppa->ReadFromPacket(aub, sl);
      // Host and port are taken from the socket, not from the datagram's contents. PumpConnections
      // compares them with the slot's address, and replies are sent to them.
      ppa->pa_adrAddress.adr_ulAddress = adr.adr_ulAddress;
      ppa->pa_adrAddress.adr_uwPort = adr.adr_uwPort;
      if (net_bReportPackets) {
        conLogF("%1: Received packet from ID: %2, type: %3, size: %4, IP: %5:%6\n",
                strArg(timUptimeNow().GetSecondsD(), ".4"), ppa->pa_adrAddress.adr_uwID, ppa->pa_ubType, sl,
                comAddressToString(adr.adr_ulAddress), adr.adr_uwPort);
      }
      ci_pbMasterInput.AppendPacket(ppa, FALSE);
    }
  }
  for (;;) {
    CPacket* ppa = ci_pbMasterOutput.GetFirstPacket();
    if (ppa == nullptr) break;
    UBYTE aub[NET_MAX_DATAGRAM];
    const SLONG ct = ppa->GetDatagram(aub, sizeof(aub));
    // The order of the tests matters: SendTo runs inside the condition, so with net_bReportPackets
    // tested first nothing would be sent while reporting is off. A failed send is not tried again
    // here, and without a socket the queue is still emptied.
    if (ci_soSocket.IsCreated() && ci_soSocket.SendTo(aub, ULONG(ct), ppa->pa_adrAddress) >= 0 &&
        net_bReportPackets) {
      conLogF("%1: Sent packet to ID: %2, type: %3, size: %4, IP: %5:%6\n",
              strArg(timUptimeNow().GetSecondsD(), ".4"), ppa->pa_adrAddress.adr_uwID, ppa->pa_ubType, ct,
              comAddressToString(ppa->pa_adrAddress.adr_ulAddress), ppa->pa_adrAddress.adr_uwPort);
    }
    ReleasePacket(ppa);
  }
}

// ---------------------------------------------------------------------------------------------
// Per connection.

BOOL CCommunicationInterface::Send(INDEX i, const UBYTE* pubData, SLONG slSize, const UBYTE* pubVoice,
                                   SLONG slVoiceSize) {
  // Only the index is checked here; whether the slot is in use is tested by CConnection::SendTo.
  if (!IsValidIndex(i)) {
    corLogGuardBreach();
    return FALSE;
  }
  return ci_acnConnections[i].Send(pubData, slSize, pubVoice, slVoiceSize);
}

BOOL CCommunicationInterface::SendTo(INDEX i, const CIPAddress& adr, const UBYTE* pubData, SLONG slSize,
                                     const UBYTE* pubVoice, SLONG slVoiceSize) {
  if (!IsValidIndex(i)) {
    corLogGuardBreach();
    return FALSE;
  }
  return ci_acnConnections[i].SendTo(adr, pubData, slSize, pubVoice, slVoiceSize);
}

BOOL CCommunicationInterface::Receive(INDEX i, UBYTE* pubData, SLONG& slSize, UBYTE* pubVoice,
                                      SLONG& slVoiceSize) {
  if (!IsValidIndex(i)) {
    corLogGuardBreach();
    return FALSE;
  }
  return ci_acnConnections[i].Receive(pubData, slSize, pubVoice, slVoiceSize);
}

BOOL CCommunicationInterface::ReceiveFrom(INDEX i, CIPAddress& adr, UBYTE* pubData, SLONG& slSize,
                                          UBYTE* pubVoice, SLONG& slVoiceSize) {
  if (!IsValidIndex(i)) {
    corLogGuardBreach();
    return FALSE;
  }
  return ci_acnConnections[i].ReceiveFrom(&adr, pubData, slSize, pubVoice, slVoiceSize);
}

void CCommunicationInterface::ClearConnection(INDEX i) {
  if (!IsValidIndex(i)) {
    corLogGuardBreach();
    return;
  }
  // Output still waiting in the slot is dropped too, so a last message to the peer has to go
  // through PumpConnections before this call.
  ci_acnConnections[i].Clear();
}

BOOL CCommunicationInterface::IsConnectionUsed(INDEX i) const {
  if (!IsValidIndex(i)) {
    corLogGuardBreach();
    return FALSE;
  }
  return ci_acnConnections[i].cn_bUsed;
}

CString CCommunicationInterface::GetConnectionName(INDEX i) {
  if (!IsValidIndex(i)) {
    corLogGuardBreach();
    return "";
  }
  CConnection& cn = ci_acnConnections[i];
  // The name is made anew from the address on each call and has no port in it, so two clients on
  // one host get the same name.
  cn.cn_strName = comAddressToString(cn.cn_adrAddress.adr_ulAddress);
  return cn.cn_strName;
}

ULONG CCommunicationInterface::GetConnectionPendingData(INDEX i) const {
  if (!IsValidIndex(i)) {
    corLogGuardBreach();
    return 0;
  }
  return ci_acnConnections[i].GetPendingDataSize();
}

// The largest amount waiting on a single connection, where GetTotalPendingData gives the sum over
// them. Both are 0 when nothing waits.
ULONG CCommunicationInterface::GetMaxPendingData() const {
  ULONG ul = 0;
  for (INDEX i = 0; i < ConnectionCount(); i++) ul = std::max(ul, ci_acnConnections[i].GetPendingDataSize());
  return ul;
}

ULONG CCommunicationInterface::GetTotalPendingData() const {
  ULONG ul = 0;
  for (INDEX i = 0; i < ConnectionCount(); i++) ul += ci_acnConnections[i].GetPendingDataSize();
  return ul;
}

}  // namespace DrovaneEngine
