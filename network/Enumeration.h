// LAN enumeration: a player's enumerator asks the local network for games once a second, the
// servers that hear it answer with a record of their session, and the enumerator keeps the
// sessions that answered recently with their round trips.
//
// Request (16 bytes): Time of the request (real time, low 32 bits first), the enumerator's
// 8-byte nonce. Reply: ULONG low and ULONG high half of the request's time, its nonce, UWORD n
// (at most 512), n bytes of the session's name.
#pragma once

#include <vector>

#include "Core/String.h"
#include "Core/Time.h"
#include "network/NetworkInterface.h"
#include "network/NetworkSession.h"

namespace DrovaneEngine {

inline constexpr SLONG ENUM_REQUEST_SIZE = 16;
inline constexpr SLONG ENUM_REPLY_HEADER = 18;
inline constexpr SLONG ENUM_MAX_NAME = 512;
// Sessions an enumerator keeps; answers beyond are dropped.
inline constexpr INDEX ENUM_MAX_SESSIONS = 256;
// Replies a server sends in one second, to all requesters together.
inline constexpr INDEX ENUM_MAX_REPLIES_PER_SECOND = 50;

class CEnumeratedSession : public CNetworkSession {
  MD_DECLARE_CLASS(CEnumeratedSession)

 public:
  CString es_strName;
  Time es_tmStamp{0};
  INDEX es_iPing = 999;
  UBYTE es_aubNonce[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  void SetTimestamp(Time tm) { es_tmStamp = tm; }
  void SetNonce(const UBYTE* pubNonce8);
  // slSize: the buffer's capacity on entry, the bytes written on return. A name longer than 512
  // bytes goes as its first 512; a buffer too small for the name gets 18 zero bytes.
  void Pack(UBYTE* pubBuffer, long& slSize) const;
  // FALSE (the record unusable) for fewer than 18 bytes, fewer than the name claims, or a name
  // longer than 512 bytes.
  BOOL Unpack(const UBYTE* pubData, long slSize);
};

class CEnumerationInterface : public CNetworkInterface {
 public:
  std::vector<CEnumeratedSession> ei_aesSessions;  // first answer first
  Time ei_tmLastRequest{0};
  UBYTE ei_aubNonce[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  CEnumerationInterface() = default;
  ~CEnumerationInterface() override;

  void RenderDebugInfo() override {}
  // Opens the transport as a client and sends the first request; the state stays -1, so
  // netStep does not step an enumerator: its owner calls Step.
  void Initialize() override;
  void Close() override;
  BOOL IsEnumerator() override { return TRUE; }
  Time GetServerTime() override;
  void UpadateServerTime(Time) override {}
  // Asks again after net_fEnumerationInterval, reads the answers and ages the list.
  void Step() override;
  void GenerateNonce();
};

// The transport's side: a server answers a request (from the project instance's session
// record), within its bounds; a client keeps the replies it receives for its enumerator.
void netAnswerEnumerationRequest(CCommunicationInterface& ci, INDEX iSlot, const CIPAddress& adrFrom,
                                 const UBYTE* pubData, SLONG slSize);

}  // namespace DrovaneEngine
