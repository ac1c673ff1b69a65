// LAN enumeration.
#include "network/Enumeration.h"

#include <algorithm>
#include <cstring>

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/Math.h"
#include "Core/Translate.h"
#include "network/CommInterface.h"
#include "network/Neighbours.h"
#include "network/NetworkSettings.h"
#include "network/OnlineInterface.h"
#include "network/Socket.h"
#include "world/simulation/Project.h"

namespace DrovaneEngine {

namespace {

// Shifting instead of copying memory puts the low byte first on any machine: 0x01020304 goes out
// as 04 03 02 01. The caller provides room for 4 bytes.
void PutULONG(UBYTE* pub, ULONG ul) {
  for (INDEX i = 0; i < 4; i++) pub[i] = UBYTE(ul >> (8 * i));
}
// Each byte is widened to ULONG before its shift; left as a promoted int, a top byte of 0x80 or
// more would be shifted into the sign bit.
ULONG GetULONG(const UBYTE* pub) {
  return ULONG(pub[0]) | ULONG(pub[1]) << 8 | ULONG(pub[2]) << 16 | ULONG(pub[3]) << 24;
}
bool SameHostAndPort(const CIPAddress& a, const CIPAddress& b) {
  return a.adr_ulAddress == b.adr_ulAddress && a.adr_uwPort == b.adr_uwPort;
}

}  // namespace

// ---- The session record ----

void CEnumeratedSession::SetNonce(const UBYTE* pubNonce8) { memcpy(es_aubNonce, pubNonce8, 8); }

// The ping is not part of the record, since the enumerator works it out itself. A 5-byte name
// gives 23 bytes: 8 of stamp, 8 of nonce, 2 of length and 5 of text, without a terminating zero.
void CEnumeratedSession::Pack(UBYTE* pubBuffer, long& slSize) const {
  const SLONG ctName = std::min<SLONG>(es_strName.Length(), ENUM_MAX_NAME);
  if (slSize < ENUM_REPLY_HEADER + ctName) {
    memset(pubBuffer, 0, size_t(std::max<long>(0, std::min<long>(slSize, ENUM_REPLY_HEADER))));
    slSize = ENUM_REPLY_HEADER;
    return;
  }
  // The unsigned copy keeps the raw bits of the stamp, so both halves come out right for a
  // negative value too.
  const UQUAD uq = UQUAD(es_tmStamp.value);
  PutULONG(pubBuffer, ULONG(uq));
  PutULONG(pubBuffer + 4, ULONG(uq >> 32));
  memcpy(pubBuffer + 8, es_aubNonce, 8);
  pubBuffer[16] = UBYTE(ctName);
  pubBuffer[17] = UBYTE(ctName >> 8);
  memcpy(pubBuffer + ENUM_REPLY_HEADER, es_strName.c_str(), size_t(ctName));
  slSize = ENUM_REPLY_HEADER + ctName;
}

// Fields are assigned only after both size checks, so a rejected record keeps its old values.
// Bytes after the name are ignored.
BOOL CEnumeratedSession::Unpack(const UBYTE* pubData, long slSize) {
  if (pubData == nullptr || slSize < ENUM_REPLY_HEADER) return FALSE;
  // The length comes from the network and must be checked against the bytes received before the
  // name is copied. Bytes 2C 01 mean 300, so at least 318 bytes are needed.
  const SLONG ctName = SLONG(pubData[16]) | SLONG(pubData[17]) << 8;
  // No server sends a longer name: such a reply is not a session record.
  if (ctName > ENUM_MAX_NAME || slSize < ENUM_REPLY_HEADER + ctName) return FALSE;
  es_tmStamp = Time{SQUAD(UQUAD(GetULONG(pubData)) | UQUAD(GetULONG(pubData + 4)) << 32)};
  memcpy(es_aubNonce, pubData + 8, 8);
  es_strName = CString(reinterpret_cast<const char*>(pubData + ENUM_REPLY_HEADER), ctName);
  return TRUE;
}

// ---- The enumerator ----

CEnumerationInterface::~CEnumerationInterface() { ni_ciComm.CloseNetworkInterface(); }

// Initialize draws the nonce once and Step repeats it in later requests, so a late reply to an
// earlier request is still recognised as ours.
void CEnumerationInterface::GenerateNonce() {
  for (INDEX i = 0; i < 8; i++) ei_aubNonce[i] = UBYTE(mthRndL());
}

void CEnumerationInterface::Initialize() {
  ni_ciComm.InitializeNetworkInteface(CIT_CLIENT);
  ni_ciComm.ResetInterface();
  // The stamp is this machine's uptime. The server sends it back unchanged, so the round trip
  // needs no agreement between the two clocks. Stamp and nonce must both be set before the request
  // goes out.
  ei_tmLastRequest = timUptimeNow();
  GenerateNonce();
  ni_ciComm.InitiateEnumeration(ei_tmLastRequest, ei_aubNonce);
}

void CEnumerationInterface::Close() { ni_ciComm.CloseNetworkInterface(); }

Time CEnumerationInterface::GetServerTime() { return timUptimeNow(); }

void CEnumerationInterface::Step() {
  // One reading of the clock serves the request, the pings and the ageing, so all of them are
  // measured from the same moment.
  const Time tmNow = timUptimeNow();
  if ((tmNow - ei_tmLastRequest).GetSecondsD() > DOUBLE(net_fEnumerationInterval)) {
    ei_tmLastRequest = tmNow;
    ni_ciComm.InitiateEnumeration(ei_tmLastRequest, ei_aubNonce);
  }
  if (ni_ciComm.ci_eType != CIT_NOT_INITIALIZED) ni_ciComm.PumpConnections();
  // The replies become records: a damaged one is dropped (and reported), one answering another
  // enumerator's request is ignored.
  std::vector<CEnumeratedSession> aesReceived;
  for (const CCommunicationInterface::CEnumerationReply& er : ni_ciComm.ci_aerReplies) {
    CEnumeratedSession es;
    es.ns_adrAddress = er.er_adrFrom;
    if (!es.Unpack(er.er_aubData.data(), long(er.er_aubData.size()))) {
      if (net_bReportCommErrors) {
        netReportError(2,
                       strPrintF("Corrupted enumeration request received from: %1:%2.\n",
                                 comAddressToString(er.er_adrFrom.adr_ulAddress), er.er_adrFrom.adr_uwPort),
                       TRUE);
      }
      continue;
    }
    if (memcmp(es.es_aubNonce, ei_aubNonce, 8) != 0) continue;
    // A request stamped 10.000 s whose reply is handled at 10.045 s gives 45. The time the reply
    // waited for this step is included. The clamp turns a stamp later than now into 0 and bounds
    // the value before its conversion to INDEX.
    es.es_iPing = INDEX(std::clamp<DOUBLE>((tmNow - es.es_tmStamp).GetSecondsD() * 1000.0, 0.0, 1e9));
    aesReceived.push_back(es);
  }
  // Emptied only after the loop, which refers to the entries, and before the next step, which
  // would otherwise read them again.
  ni_ciComm.ci_aerReplies.clear();
  for (const CEnumeratedSession& es : aesReceived) {
    // A known session is overwritten in place, so the list keeps its order, and only by a later
    // stamp: a reply that was overtaken on the way cannot bring back older data.
    auto it = std::find_if(ei_aesSessions.begin(), ei_aesSessions.end(),
                           [&](const CEnumeratedSession& esOld) { return esOld == es; });
    if (it == ei_aesSessions.end()) {
      // A full list still refreshes the sessions it knows. Ageing comes afterwards, so a place
      // freed in this step can be taken in the next one at the earliest.
      if (INDEX(ei_aesSessions.size()) < ENUM_MAX_SESSIONS) ei_aesSessions.push_back(es);
    } else if (es.es_tmStamp > it->es_tmStamp) {
      *it = es;
    }
  }
  const DOUBLE dMaxAge = DOUBLE(net_fMaxEnumerationAge);
  // Age counts from the time of the request, not from the arrival of its reply. With a limit of 3
  // s, a session whose newest reply answers a request made 3.5 s ago is removed.
  ei_aesSessions.erase(std::remove_if(ei_aesSessions.begin(), ei_aesSessions.end(),
                                      [&](const CEnumeratedSession& es) {
                                        return (tmNow - es.es_tmStamp).GetSecondsD() > dMaxAge;
                                      }),
                       ei_aesSessions.end());
}

// ---- The server's answer ----

void netAnswerEnumerationRequest(CCommunicationInterface& ci, INDEX iSlot, const CIPAddress& adrFrom,
                                 const UBYTE* pubData, SLONG slSize) {
  if (onlIsOnline()) return;
  // Exactly a request: a shorter one would leave stale bytes in the stamp and nonce.
  if (slSize != ENUM_REQUEST_SIZE || adrFrom.adr_ulAddress == 0 || adrFrom.adr_uwPort == 0) return;
  const Time tmNow = timUptimeNow();
  // Each requester at most once per half request interval, and 50 answers a second in all, so
  // forged requests cannot make the server flood anyone.
  const DOUBLE dMinGap = std::max(0.0, DOUBLE(net_fEnumerationInterval) / 2);
  // Expired entries go first, so whoever is still listed asked too soon, and the list cannot keep
  // growing. An interval of 0 makes the gap 0, and then earlier answers no longer hold a requester
  // back.
  ci.ci_aAnswered.erase(std::remove_if(ci.ci_aAnswered.begin(), ci.ci_aAnswered.end(),
                                       [&](const std::pair<CIPAddress, Time>& p) {
                                         return (tmNow - p.second).GetSecondsD() >= dMinGap;
                                       }),
                        ci.ci_aAnswered.end());
  for (const auto& p : ci.ci_aAnswered) {
    if (SameHostAndPort(p.first, adrFrom)) return;
  }
  // The second test restarts the count when the stored start lies ahead of the clock; otherwise
  // the old count would stay in force until the clock caught up.
  if ((tmNow - ci.ci_tmAnswerSecond).GetSecondsD() >= 1.0 || tmNow < ci.ci_tmAnswerSecond) {
    ci.ci_tmAnswerSecond = tmNow;
    ci.ci_ctAnswersInSecond = 0;
  }
  if (ci.ci_ctAnswersInSecond >= ENUM_MAX_REPLIES_PER_SECOND) return;
  // This record belongs to the project and is reused: its stamp and nonce are overwritten for each
  // request, so it must be packed before another one is handled.
  CEnumeratedSession* pes = priGetEnumeratedSession();
  if (pes == nullptr) return;
  const UQUAD uq = UQUAD(GetULONG(pubData)) | UQUAD(GetULONG(pubData + 4)) << 32;
  pes->SetTimestamp(Time{SQUAD(uq)});
  pes->SetNonce(pubData + 8);
  UBYTE aub[NET_MAX_UDP_DATA];
  long slPacked = sizeof(aub);
  pes->Pack(aub, slPacked);
  // The answer goes to the requester alone, never to the whole network.
  CConnection& cn = ci.ci_acnConnections[iSlot];
  // The packet is ours until AppendPacket takes it, so a failed write has to release it here.
  CPacket* ppa = GetPacket();
  if (!ppa->WriteToPacket(7, NET_CONNECTIONLESS_ID, aub, slPacked, nullptr, 0)) {
    ReleasePacket(ppa);
    return;
  }
  ppa->pa_adrAddress.adr_ulAddress = adrFrom.adr_ulAddress;
  ppa->pa_adrAddress.adr_uwPort = adrFrom.adr_uwPort;
  cn.cn_pbOutput.AppendPacket(ppa, FALSE);
  // Noted only once the answer is queued, so a request that got none uses up neither the
  // requester's turn nor the budget of this second.
  ci.ci_aAnswered.emplace_back(adrFrom, tmNow);
  ci.ci_ctAnswersInSecond++;
}

}  // namespace DrovaneEngine
