// The message catalogue: layouts, stream forms, copies, dumps and filling of every message.
#include "network/NetworkMessages.h"

#include <bit>
#include <cstring>
#include <memory>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Translate.h"
#include "network/Neighbours.h"
#include "network/NetworkSettings.h"
#include "network/Packer.h"

namespace DrovaneEngine {

namespace {

// ---- Writing into a buffer that the caller sized (GetMaxSize) ----
inline void PutUBYTE(UBYTE*& pub, UBYTE ub) { *pub++ = ub; }
// Little-endian stores; on a little-endian host the value's bytes are already in that order.
template <class T>
inline void PutLE(UBYTE*& pub, T v) {
  // Both branches store the lowest byte first, so the packed form is the same whatever the host: a
  // UWORD of 0x1234 becomes 34 12. The memcpy also lets pub stand at an odd address, which a store
  // through a cast pointer might not.
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(pub, &v, sizeof(T));
  } else {
    // Taking byte i by a shift works on the value rather than on its memory. For 0x1234, i = 0
    // gives 0x34 and i = 1 gives 0x12.
    for (size_t i = 0; i < sizeof(T); i++) pub[i] = UBYTE(v >> (8 * i));
  }
  // The cursor belongs to the caller, so consecutive Put calls lay fields end to end with no
  // padding. No Put checks for room, so a buffer smaller than GetMaxSize would be overrun.
  pub += sizeof(T);
}
inline void PutUWORD(UBYTE*& pub, UWORD uw) { PutLE(pub, uw); }
inline void PutULONG(UBYTE*& pub, ULONG ul) { PutLE(pub, ul); }
inline void PutUQUAD(UBYTE*& pub, UQUAD uq) { PutLE(pub, uq); }
inline void PutFLOAT(UBYTE*& pub, FLOAT f) {
  ULONG ul;
  // The float's bits are moved into an integer unchanged, because PutLE's shifts need an integer
  // type. 1.0f is 0x3F800000 and goes out as 00 00 80 3F; CReader::Float reverses this.
  memcpy(&ul, &f, 4);
  PutULONG(pub, ul);
}
// Entity data and call arguments are short: copied in words inline rather than through a
// call for every message.
inline void PutBytes(UBYTE*& pubCursor, const void* p, SLONG ct) {
  // A local cursor: stores through UBYTE pointers would otherwise reload the caller's one.
  UBYTE* pub = pubCursor;
  const UBYTE* pubSource = static_cast<const UBYTE*>(p);
  // Whole groups of eight go first and the next loop takes the rest: 21 bytes are two groups and
  // then five single bytes. With ct 0 or less neither loop runs, so a null source is fine for a
  // message without data.
  for (; ct >= 8; ct -= 8, pub += 8, pubSource += 8) memcpy(pub, pubSource, 8);
  for (; ct > 0; ct--) *pub++ = *pubSource++;
  pubCursor = pub;
}
// Strings longer than 65535 characters keep the count's low 16 bits, in every form.
inline SLONG StringSize(const CString& str) { return 2 + SLONG(UWORD(str.Length())); }
// Packs the string and takes the bytes it used off slSpace, so the next string is given the room
// that is really left. The fixed-size Puts don't lower slSpace, so a string packed after one of
// them would be given too large a figure; the messages here put their strings first.
inline void PutString(UBYTE*& pub, SLONG& slSpace, const CString& str) {
  UBYTE* pubStart = pub;
  pakPackStringToBuffer(pub, slSpace, str.c_str());
  slSpace -= SLONG(pub - pubStart);
}

// ---- Reading received bytes: every read checks the bytes left first ----
// The one cursor through which an Unpack reads: a field that the bytes left do not hold is
// refused, and nothing of it is read or allocated.
class CReader {
 public:
  // A negative count is treated as nothing left, which makes the first read of one byte or more
  // fail. The cursor is held by reference, so the caller's pointer moves with each successful
  // read, while the count is the reader's own copy.
  CReader(UBYTE*& pubCursor, SLONG slLeft) : r_pubCursor(pubCursor), r_slLeft(slLeft > 0 ? slLeft : 0) {}
  BOOL Bytes(void* p, SLONG ct) {
    // This is the bounds check behind the numeric reads. It comes before the copy and before
    // either member moves, so a refused read leaves the cursor at the start of the field that did
    // not fit.
    if (ct < 0 || ct > r_slLeft) return FALSE;
    if (ct > 0) memcpy(p, r_pubCursor, size_t(ct));
    r_pubCursor += ct;
    r_slLeft -= ct;
    return TRUE;
  }
  BOOL UByte(UBYTE& ub) { return Bytes(&ub, 1); }
  BOOL UWord(UWORD& uw) {
    UBYTE aub[2];
    if (!Bytes(aub, 2)) return FALSE;
    // The value is built from bytes in wire order instead of being copied over a UWORD, so 34 12
    // reads as 0x1234 on either kind of host.
    uw = UWORD(aub[0] | aub[1] << 8);
    return TRUE;
  }
  BOOL ULong(ULONG& ul) {
    UBYTE aub[4];
    if (!Bytes(aub, 4)) return FALSE;
    // Each byte is widened to ULONG before its shift. Without that, aub[3] << 24 would be computed
    // in signed int and would reach the sign bit for bytes from 0x80 up.
    ul = ULONG(aub[0]) | ULONG(aub[1]) << 8 | ULONG(aub[2]) << 16 | ULONG(aub[3]) << 24;
    return TRUE;
  }
  BOOL UQuad(UQUAD& uq) {
    UBYTE aub[8];
    if (!Bytes(aub, 8)) return FALSE;
    uq = 0;
    // Goes from the highest byte down, so each step pushes the earlier ones up by eight bits and
    // aub[0] ends in the lowest place. The index must be signed for the loop to stop after 0.
    for (INDEX i = 7; i >= 0; i--) uq = (uq << 8) | aub[i];
    return TRUE;
  }
  BOOL Float(FLOAT& f) {
    ULONG ul;
    if (!ULong(ul)) return FALSE;
    memcpy(&f, &ul, 4);
    return TRUE;
  }
  BOOL String(CString& str) {
    // The unpacker works on a copy of the cursor. Only when it succeeds are the cursor and the
    // count moved, both by the same distance, so they keep describing the same stretch of bytes.
    UBYTE* pub = r_pubCursor;
    if (!pakUnpackStringFromBuffer(pub, r_slLeft, str)) return FALSE;
    r_slLeft -= SLONG(pub - r_pubCursor);
    r_pubCursor = pub;
    return TRUE;
  }
  // A new owned array of ct bytes (null for ct 0), allocated only once they are there.
  BOOL OwnedBytes(UBYTE*& pubData, SLONG ct) {
    // The size claimed by the message is compared with the bytes left before anything is
    // allocated. The old pointer is overwritten without being deleted, so a caller must free its
    // array first. After this check the Bytes call below cannot fail, which is why its result is
    // not looked at.
    if (ct < 0 || ct > r_slLeft) return FALSE;
    pubData = nullptr;
    if (ct > 0) {
      pubData = new UBYTE[size_t(ct)];
      Bytes(pubData, ct);
    }
    return TRUE;
  }

 private:
  // Held by reference: after a failed Unpack the caller's cursor stands behind the fields that
  // were read, not at the start of the message.
  UBYTE*& r_pubCursor;
  SLONG r_slLeft;
};

// The header of an Unpack: the type byte, and for the classes that check it, their own type.
inline BOOL ReadHeader(CNetworkMessage& nm, UBYTE*& pubCursor, SLONG& slRemaining, BOOL bCheck) {
  // The object's own type was set by its Clear. It is kept here because reading the header may
  // replace nm_eType, and it is what the comparison below needs.
  const SLONG slOwnType = nm.nm_eType;
  if (!nm.UnpackHeader(pubCursor, slRemaining)) return FALSE;
  if (bCheck && nm.nm_eType != slOwnType) {
    corLogGuardBreach();
    // The own type is put back, so an object that refused a foreign message can still be used for
    // its own kind. With bCheck FALSE there is no comparison, and nm_eType stays as the header
    // read left it.
    nm.nm_eType = slOwnType;
    return FALSE;
  }
  return TRUE;
}
inline void ReadStreamHeader_t(CNetworkMessage& nm, CStream& strm, BOOL bCheck) {
  const SLONG slOwnType = nm.nm_eType;
  nm.UnpackHeaderFromStream_t(strm);
  if (bCheck && nm.nm_eType != slOwnType) {
    // Restored before the throw, since nothing after Throw_t runs. This is the stream counterpart
    // of ReadHeader: a wrong type is reported by an exception instead of a FALSE result.
    nm.nm_eType = slOwnType;
    strm.Throw_t("A network message of the wrong type in the stream.");
  }
}

// Owned byte arrays.
inline void FreeBytes(UBYTE*& pub) {
  // Deleting null does nothing and the pointer is nulled afterwards, so calling this twice is
  // harmless. The constructors reach it through Clear, so an array member must already be null
  // when a constructor's body starts.
  delete[] pub;
  pub = nullptr;
}
inline UBYTE* CopyBytes(const UBYTE* pub, SLONG ct) {
  // Sizes of 0 and -1 both give null. The -1 is what Clear stores in the entity messages before
  // any data has been set, so copying a freshly cleared message allocates nothing.
  if (pub == nullptr || ct <= 0) return nullptr;
  UBYTE* pubNew = new UBYTE[size_t(ct)];
  memcpy(pubNew, pub, size_t(ct));
  return pubNew;
}
// A stream form's byte array: read whole before it replaces anything.
inline UBYTE* ReadStreamBytes_t(CStream& strm, SLONG ct) {
  if (ct <= 0) return nullptr;
  // The unique_ptr deletes the array if Read_t throws. On success release() hands it to the
  // caller, who then owns it and has to free it with delete[].
  std::unique_ptr<UBYTE[]> aub(new UBYTE[size_t(ct)]);
  strm.Read_t(aub.get(), ct);
  return aub.release();
}

// The packer's current data as a message's owned array; FALSE (and the report) when it is
// too large for the one-byte size.
BOOL TakePackedData(UBYTE*& pubData, INDEX& ctSize) {
  // The old array goes before the size is looked at, so a failure leaves the message with no data
  // and size 0 rather than with the bytes of an earlier entity.
  FreeBytes(pubData);
  ctSize = 0;
  const SLONG slSize = pakGetDataSize();
  // The batch forms send this size as a UBYTE. 255 is the largest that fits; 256 would be sent as
  // 0 and the receiver would take the data for the start of the next message.
  if (slSize >= 256) {
    conErrorF("Network update for an entity too large (size: %1).\n", slSize);
    return FALSE;
  }
  if (slSize > 0) {
    pubData = new UBYTE[size_t(slSize)];
    pakGetPackedData(pubData, slSize);
    ctSize = slSize;
  }
  return TRUE;
}

// The local handle and the type name that the entity dumps show.
void DumpEntityLine(Handle<CEntity> hEntity) {
  // The message keeps the handle as it was sent. The class name is looked up by the local handle,
  // so both are worked out here and both are printed.
  const HANDLE hLocal = netGetLocalEntityHandle(hEntity);
  conLogF("  Entity: %1 (remapped: %2)   Class: %3\n", strArg(hEntity.GetHandle(), "#X"),
          strArg(hLocal, "#X"), strArg(netGetEntityTypeName(hLocal), "q"));
}

}  // namespace

// The boilerplate every class shares: construction clears (and acquires where the class
// does), copies go through Copy, clones are new objects filled by Copy.
#define NET_MESSAGE_COMMON(C)            \
  C::C(const C& nm) : C() { Copy(&nm); } \
  C& C::operator=(const C& nm) {         \
    Copy(&nm);                           \
    return *this;                        \
  }                                      \
  CObject* C::Clone() const {            \
    C* pnm = new C;                      \
    pnm->Copy(this);                     \
    return pnm;                          \
  }

// The other message of a Copy, null (and a guard breach) when it is of another class.
template <class C>
const C* CopySource(const C* pThis, const CObject* pOther) {
  // A null pOther fails the cast as well and is reported in the same way. An object of a derived
  // class passes, which is how CNMInitialUpdate and CNMReliableKeepAlive can be copied through the
  // Copy of their base.
  const C* p = dynamic_cast<const C*>(pOther);
  if (p == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  // Copying an object onto itself also gives null, but without a report. The Copy methods return
  // on null before they free their own array; without this, a self-copy would delete the very
  // bytes it is about to duplicate.
  return p == pThis ? nullptr : p;
}

// ---- CSessionParams ----

CSessionParams::CSessionParams()
    : sp_iMaxBPS(cli_iMaxBPS), sp_hAvatar(), sp_vAvatarPosition{0.0f, 0.0f, 0.0f} {}

bool CSessionParams::operator==(const CSessionParams& sp) const {
  const FLOAT dx = sp_vAvatarPosition.x - sp.sp_vAvatarPosition.x;
  const FLOAT dy = sp_vAvatarPosition.y - sp.sp_vAvatarPosition.y;
  const FLOAT dz = sp_vAvatarPosition.z - sp.sp_vAvatarPosition.z;
  // Positions count as equal within 0.3 units, compared squared (0.09) to avoid a root. An offset
  // of (0.2, 0.2, 0) gives 0.08 and is equal; (0.3, 0.1, 0) gives 0.10 and is not. Because of the
  // tolerance, a equal to b and b equal to c does not mean that a equals c, so small moves should
  // be measured against one fixed earlier value.
  const FLOAT fDistance2 = dx * dx + dy * dy + dz * dz;
  return sp_iMaxBPS == sp.sp_iMaxBPS && sp_hAvatar == sp.sp_hAvatar && fDistance2 <= 0.09f &&
         sp_bPublicSlotFree == sp.sp_bPublicSlotFree && sp_bPrivateSlotFree == sp.sp_bPrivateSlotFree &&
         sp_bPauseRequested == sp.sp_bPauseRequested && sp_bPaused == sp.sp_bPaused;
}

// ---- CNMConnectRequest ----

CNMConnectRequest::CNMConnectRequest() {
  // The order matters: Clear empties the password and version that AcquireData fills in. In the
  // copy constructor both run first and Copy then replaces their results.
  Clear();
  AcquireData();
}
CNMConnectRequest::~CNMConnectRequest() = default;
// Clone returns an object made with new, which the caller owns. Each class needs its own
// expansion, because new C has to name the exact class for the clone to have the right type.
NET_MESSAGE_COMMON(CNMConnectRequest)

void CNMConnectRequest::Copy(const CObject* pOther) {
  const CNMConnectRequest* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  cr_strPassword = p->cr_strPassword;
  cr_strCoreVersion = p->cr_strCoreVersion;
  cr_slMaxBPS = p->cr_slMaxBPS;
  cr_ulFlags = p->cr_ulFlags;
}

void CNMConnectRequest::Clear() {
  CNetworkMessage::Clear();
  // Set after the base Clear so that nothing done there can replace it. This value is what
  // ReadHeader and ReadStreamHeader_t compare a received type with.
  nm_eType = NMT_REQ_CONNECT;
  cr_strPassword = "";
  cr_strCoreVersion = "";
  cr_slMaxBPS = 0;
  cr_ulFlags = 0;
}

void CNMConnectRequest::AcquireData() {
  // One password is sent, the first that is set in the order VIP, connect, observer. With both a
  // VIP and a connect password set, the VIP one goes out; with neither, the observer password is
  // used even if it is empty.
  if (net_strVIPPassword.Length() > 0) {
    cr_strPassword = net_strVIPPassword;
  } else if (net_strConnectPassword.Length() > 0) {
    cr_strPassword = net_strConnectPassword;
  } else {
    cr_strPassword = net_strObserverPassword;
  }
  cr_strCoreVersion = verVersionToString(cor_verVersion);
  // The bandwidth stays on this side: neither Pack nor PackToStream_t writes it. On a received
  // request cr_slMaxBPS is therefore the receiver's own setting, put there by the constructor, and
  // says nothing about the sender.
  cr_slMaxBPS = cli_iMaxBPS;
}

void CNMConnectRequest::SetData(BOOL bPrivate, BOOL bObserver) {
  // Bit 0 marks a private request and bit 1 an observer, so both together give 3. The whole word
  // is replaced, not merged with earlier flags. Further flags must stay below bit 8, since the
  // field is sent as one byte.
  cr_ulFlags = (bPrivate ? 1 : 0) | (bObserver ? 2 : 0);
}

BOOL CNMConnectRequest::IsReliable() const { return TRUE; }
SLONG CNMConnectRequest::GetMaxSize() const {
  // Type byte, two strings each with a two-byte count, and the flag byte. A password of 6
  // characters and a version of 4 make 1 + 8 + 6 + 1 = 16. A field added to Pack has to be added
  // here too, because callers size the buffer by this.
  return 1 + StringSize(cr_strPassword) + StringSize(cr_strCoreVersion) + 1;
}

void CNMConnectRequest::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  if (IsPrivateRequest()) conLogF("  Private\n");
  if (IsObserverRequest()) conLogF("  Observer\n");
  // The password is never written to the log.
  conLogF(strTranslate("ZIZANetworkMessage.CoreVersion=  Core version: %1\n"), cr_strCoreVersion);
}

void CNMConnectRequest::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  // The order of these fields is the wire format. Unpack and both stream methods repeat it, so a
  // change here has to be made in all four.
  PutString(pubCursor, slSize, cr_strPassword);
  PutString(pubCursor, slSize, cr_strCoreVersion);
  PutUBYTE(pubCursor, UBYTE(cr_ulFlags));
}

BOOL CNMConnectRequest::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  if (!ReadHeader(*this, pubCursor, slRemaining, TRUE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  UBYTE ubFlags;
  // The reads run left to right and stop at the first that fails. The strings go straight into the
  // members, so after FALSE a message may hold a new password beside an old version and should be
  // dropped or cleared.
  if (!r.String(cr_strPassword) || !r.String(cr_strCoreVersion) || !r.UByte(ubFlags)) return FALSE;
  cr_ulFlags = ubFlags;
  return TRUE;
}

void CNMConnectRequest::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  pakPackStringToStream_t(strm, cr_strPassword.c_str());
  pakPackStringToStream_t(strm, cr_strCoreVersion.c_str());
  strm.Write_t(UBYTE(cr_ulFlags));
}

void CNMConnectRequest::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, TRUE);
  // Unlike Unpack, the stream form reads into locals and assigns at the end. If a read throws
  // halfway, the password, version and flags keep their earlier values.
  CString strPassword, strVersion;
  UBYTE ubFlags;
  pakUnpackStringFromStream_t(strm, strPassword);
  pakUnpackStringFromStream_t(strm, strVersion);
  strm.Read_t(ubFlags);
  cr_strPassword = strPassword;
  cr_strCoreVersion = strVersion;
  cr_ulFlags = ubFlags;
}

// ---- CNMConnectResponse ----

CNMConnectResponse::CNMConnectResponse() {
  Clear();
  AcquireData();
}
CNMConnectResponse::~CNMConnectResponse() = default;
NET_MESSAGE_COMMON(CNMConnectResponse)

void CNMConnectResponse::Copy(const CObject* pOther) {
  const CNMConnectResponse* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  crs_bAccepted = p->crs_bAccepted;
  crs_iClientIndex = p->crs_iClientIndex;
  crs_strCoreVersion = p->crs_strCoreVersion;
  crs_strDescription = p->crs_strDescription;
  crs_strWorldName = p->crs_strWorldName;
  crs_tmSimulationTime = p->crs_tmSimulationTime;
}

void CNMConnectResponse::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_REP_CONNECT;
  crs_bAccepted = FALSE;
  // -1 means that no client index has been given yet; SetData replaces it.
  crs_iClientIndex = -1;
  crs_strCoreVersion = "";
  crs_strDescription = "";
  crs_strWorldName = "";
  crs_tmSimulationTime = Time{0};
}

void CNMConnectResponse::AcquireData() {
  crs_strCoreVersion = verVersionToString(cor_verVersion);
  // The time is taken when the message is constructed, not when it is packed. A response that
  // waits before being sent carries the earlier time unless AcquireData is called again.
  crs_tmSimulationTime = simNow();
}

void CNMConnectResponse::SetData(BOOL bAccepted, const CString& strWorldName, const CString& strDescription,
                                 SLONG slClientIndex) {
  crs_bAccepted = bAccepted;
  crs_strWorldName = strWorldName;
  crs_strDescription = strDescription;
  crs_iClientIndex = slClientIndex;
}

BOOL CNMConnectResponse::IsReliable() const { return TRUE; }
SLONG CNMConnectResponse::GetMaxSize() const {
  // The fixed tail is the accepted byte, the index byte and the eight-byte time. With three empty
  // strings the message takes 1 + 6 + 10 = 17 bytes.
  return 1 + StringSize(crs_strCoreVersion) + StringSize(crs_strDescription) + StringSize(crs_strWorldName) +
         1 + 1 + 8;
}

void CNMConnectResponse::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  conLogF("Client index: %1\n", crs_iClientIndex);
  conLogF(crs_bAccepted ? "  Connection accepted.\n" : "  Connection refused.\n");
  if (crs_strDescription.Length() > 0) conLogF("  Description: %1\n", strArg(crs_strDescription, "q"));
  conLogF(strTranslate("ZIZANetworkMessage.WorldName=  World name: %1\n"), crs_strWorldName);
  conLogF(strTranslate("ZIZANetworkMessage.CoreVersion02=  Core version: %1\n"), crs_strCoreVersion);
  conLogF(strTranslate("ZIZANetworkMessage.SimulationTime=  Simulation time: %1\n"),
          strArg(crs_tmSimulationTime.GetSecondsD(), ".3f"));
}

void CNMConnectResponse::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  PutString(pubCursor, slSize, crs_strCoreVersion);
  PutString(pubCursor, slSize, crs_strDescription);
  PutString(pubCursor, slSize, crs_strWorldName);
  PutUBYTE(pubCursor, UBYTE(crs_bAccepted));
  PutUBYTE(pubCursor, UBYTE(crs_iClientIndex));
  // The time goes out as its raw 64-bit count, not as seconds, so nothing is lost to rounding.
  // Unpack casts it back to SQUAD, which also restores negative values.
  PutUQUAD(pubCursor, UQUAD(crs_tmSimulationTime.value));
}

BOOL CNMConnectResponse::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  // The type is not compared here, so choosing the right class for the type byte is up to the
  // caller.
  if (!ReadHeader(*this, pubCursor, slRemaining, FALSE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  UBYTE ubAccepted, ubIndex;
  UQUAD uqTime;
  // The strings are written into the members as they are read, while the flag, index and time wait
  // in locals until the last byte is known to be there. After FALSE the strings may be new and the
  // other three are still the old ones.
  if (!r.String(crs_strCoreVersion) || !r.String(crs_strDescription) || !r.String(crs_strWorldName) ||
      !r.UByte(ubAccepted) || !r.UByte(ubIndex) || !r.UQuad(uqTime)) {
    return FALSE;
  }
  crs_bAccepted = ubAccepted;
  // Read as unsigned, so the result lies between 0 and 255. CNMModuleIndex differs here: it
  // sign-extends its byte.
  crs_iClientIndex = ubIndex;
  crs_tmSimulationTime = Time{SQUAD(uqTime)};
  return TRUE;
}

void CNMConnectResponse::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  pakPackStringToStream_t(strm, crs_strCoreVersion.c_str());
  pakPackStringToStream_t(strm, crs_strDescription.c_str());
  pakPackStringToStream_t(strm, crs_strWorldName.c_str());
  strm.Write_t(UBYTE(crs_bAccepted));
  strm.Write_t(UBYTE(crs_iClientIndex));
  strm.Write_t(crs_tmSimulationTime.value);
}

void CNMConnectResponse::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, FALSE);
  // Collected in locals first, so an exception from any of the six reads leaves the response's own
  // fields as they were.
  CString strVersion, strDescription, strWorld;
  UBYTE ubAccepted, ubIndex;
  SQUAD sqTime;
  pakUnpackStringFromStream_t(strm, strVersion);
  pakUnpackStringFromStream_t(strm, strDescription);
  pakUnpackStringFromStream_t(strm, strWorld);
  strm.Read_t(ubAccepted);
  strm.Read_t(ubIndex);
  strm.Read_t(sqTime);
  crs_strCoreVersion = strVersion;
  crs_strDescription = strDescription;
  crs_strWorldName = strWorld;
  crs_bAccepted = ubAccepted;
  crs_iClientIndex = ubIndex;
  crs_tmSimulationTime = Time{sqTime};
}

// ---- Messages of one string: disconnect and pre world change ----

#define NET_STRING_MESSAGE(C, eType, field, bCheck)                       \
  C::C() { Clear(); }                                                     \
  C::~C() = default;                                                      \
  NET_MESSAGE_COMMON(C)                                                   \
  void C::Copy(const CObject* pOther) {                                   \
    const C* p = CopySource(this, pOther);                                \
    if (p == nullptr) return;                                             \
    CNetworkMessage::operator=(*p);                                       \
    field = p->field;                                                     \
  }                                                                       \
  void C::Clear() {                                                       \
    CNetworkMessage::Clear();                                             \
    nm_eType = eType;                                                     \
    field = "";                                                           \
  }                                                                       \
  void C::AcquireData() {}                                                \
  BOOL C::IsReliable() const { return TRUE; }                             \
  SLONG C::GetMaxSize() const { return 1 + StringSize(field); }           \
  void C::SetData(const CString& str) { field = str; }                    \
  void C::Pack(UBYTE*& pubCursor, SLONG slSize) const {                   \
    PackHeader(pubCursor, slSize);                                        \
    PutString(pubCursor, slSize, field);                                  \
  }                                                                       \
  BOOL C::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {                  \
    if (!ReadHeader(*this, pubCursor, slRemaining, bCheck)) return FALSE; \
    CReader r(pubCursor, slRemaining);                                    \
    return r.String(field);                                               \
  }                                                                       \
  void C::PackToStream_t(CStream& strm) const {                           \
    PackHeaderToStream_t(strm);                                           \
    pakPackStringToStream_t(strm, field.c_str());                         \
  }                                                                       \
  void C::UnpackFromStream_t(CStream& strm) {                             \
    ReadStreamHeader_t(*this, strm, bCheck);                              \
    CString str;                                                          \
    pakUnpackStringFromStream_t(strm, str);                               \
    field = str;                                                          \
  }

// The last macro argument decides whether a received type must match: the disconnect message
// refuses another type, the world change message accepts it. DumpToLog is left out of the macro
// because the two classes print their string differently, so each needs its own definition below.
NET_STRING_MESSAGE(CNMDisconnect, NMT_DISCONNECT, dc_strReason, TRUE)
NET_STRING_MESSAGE(CNMPreWorldChange, NMT_PRE_WORLD_CHANGE, pwc_strWorldName, FALSE)
#undef NET_STRING_MESSAGE

void CNMDisconnect::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  // The reason travels as a translatable text: the log shows its text, not its key.
  conLogF("  Explanation: %1\n", strArg(strTranslate(dc_strReason.c_str()), "q"));
}

void CNMPreWorldChange::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  conLogF(strTranslate("ZIZANetworkMessage.WorldName=  World name: %1\n"), pwc_strWorldName);
}

// ---- CNMSessionParams ----

CNMSessionParams::CNMSessionParams() { Clear(); }
CNMSessionParams::~CNMSessionParams() = default;
NET_MESSAGE_COMMON(CNMSessionParams)

void CNMSessionParams::Copy(const CObject* pOther) {
  const CNMSessionParams* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  // The whole structure is copied, including sp_hAvatar, which the packed forms leave out. A clone
  // therefore carries more than a message that has been sent and received.
  nsp_spParams = p->nsp_spParams;
}

// The parameters keep their values: only the type is set.
void CNMSessionParams::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_SESSIONPARAMS;
}

void CNMSessionParams::AcquireData() {}
void CNMSessionParams::SetData(const CSessionParams& sp) { nsp_spParams = sp; }
BOOL CNMSessionParams::IsReliable() const { return TRUE; }
// A fixed size: type byte 1, bandwidth 4, three floats 12 and four flag bytes 4 make 21. It has to
// change together with Pack.
SLONG CNMSessionParams::GetMaxSize() const { return 21; }

void CNMSessionParams::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  const CSessionParams& sp = nsp_spParams;
  conLogF("  Max bandwidth: %1 BPS\n", sp.sp_iMaxBPS);
  conLogF(sp.sp_bPublicSlotFree ? "  Session is joinable.\n" : "  Session not joinable.\n");
  conLogF(sp.sp_bPrivateSlotFree ? "  Session is invitable.\n" : "  Session not invitable.\n");
  conLogF(sp.sp_bPauseRequested ? "  Pause requested.\n" : "  Unpause requested.\n");
  conLogF(sp.sp_bPaused ? "  Simulation paused.\n" : "  Simulation unpaused.\n");
}

void CNMSessionParams::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  const CSessionParams& sp = nsp_spParams;
  // sp_hAvatar is not written here or in the stream form, so a receiver's handle is not changed by
  // Unpack. Flags are cut to one byte each, and a BOOL has to keep its truth in the low eight bits
  // to survive that.
  PutULONG(pubCursor, ULONG(sp.sp_iMaxBPS));
  PutFLOAT(pubCursor, sp.sp_vAvatarPosition.x);
  PutFLOAT(pubCursor, sp.sp_vAvatarPosition.y);
  PutFLOAT(pubCursor, sp.sp_vAvatarPosition.z);
  PutUBYTE(pubCursor, UBYTE(sp.sp_bPublicSlotFree));
  PutUBYTE(pubCursor, UBYTE(sp.sp_bPrivateSlotFree));
  PutUBYTE(pubCursor, UBYTE(sp.sp_bPauseRequested));
  PutUBYTE(pubCursor, UBYTE(sp.sp_bPaused));
}

BOOL CNMSessionParams::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  if (!ReadHeader(*this, pubCursor, slRemaining, TRUE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  ULONG ulBPS;
  Vector3f v;
  UBYTE aub[4];
  // Everything is read into locals before nsp_spParams is touched. A message that is cut short
  // leaves the earlier parameters whole, which matters because Clear does not reset them either.
  if (!r.ULong(ulBPS) || !r.Float(v.x) || !r.Float(v.y) || !r.Float(v.z) || !r.Bytes(aub, 4)) return FALSE;
  CSessionParams& sp = nsp_spParams;
  sp.sp_iMaxBPS = INDEX(ulBPS);
  sp.sp_vAvatarPosition = v;
  // The four bytes come in the order of Pack: public slot, private slot, pause requested, paused.
  // They are told apart by position alone, so swapping two would go unnoticed.
  sp.sp_bPublicSlotFree = aub[0];
  sp.sp_bPrivateSlotFree = aub[1];
  sp.sp_bPauseRequested = aub[2];
  sp.sp_bPaused = aub[3];
  return TRUE;
}

void CNMSessionParams::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  const CSessionParams& sp = nsp_spParams;
  strm.Write_t(SLONG(sp.sp_iMaxBPS));
  strm.Write_t(sp.sp_vAvatarPosition.x);
  strm.Write_t(sp.sp_vAvatarPosition.y);
  strm.Write_t(sp.sp_vAvatarPosition.z);
  strm.Write_t(UBYTE(sp.sp_bPublicSlotFree));
  strm.Write_t(UBYTE(sp.sp_bPrivateSlotFree));
  strm.Write_t(UBYTE(sp.sp_bPauseRequested));
  strm.Write_t(UBYTE(sp.sp_bPaused));
}

void CNMSessionParams::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, TRUE);
  SLONG slBPS;
  Vector3f v;
  UBYTE aub[4];
  strm.Read_t(slBPS);
  strm.Read_t(v.x);
  strm.Read_t(v.y);
  strm.Read_t(v.z);
  // Reads in one call the four flags that PackToStream_t wrote one by one. Single bytes have no
  // byte order, so the result is the same.
  strm.Read_t(aub, 4);
  CSessionParams& sp = nsp_spParams;
  sp.sp_iMaxBPS = slBPS;
  sp.sp_vAvatarPosition = v;
  sp.sp_bPublicSlotFree = aub[0];
  sp.sp_bPrivateSlotFree = aub[1];
  sp.sp_bPauseRequested = aub[2];
  sp.sp_bPaused = aub[3];
}

// ---- CNMRemapList ----

CNMRemapList::CNMRemapList() { Clear(); }
CNMRemapList::~CNMRemapList() = default;
NET_MESSAGE_COMMON(CNMRemapList)

void CNMRemapList::Copy(const CObject* pOther) {
  const CNMRemapList* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  rl_ctEntries = p->rl_ctEntries;
  // Copies every slot, including those past rl_ctEntries. The count alone tells which entries mean
  // anything.
  for (INDEX i = 0; i < RL_MAXENTRIES; i++) rl_arleEntries[i] = p->rl_arleEntries[i];
}

void CNMRemapList::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_REMAPLIST;
  rl_ctEntries = 0;
  for (INDEX i = 0; i < RL_MAXENTRIES; i++) rl_arleEntries[i] = CRemapListEntry();
}

void CNMRemapList::AcquireData() {}

// Takes as many entries as fit and returns that number, so a caller can go on with the rest in
// another message: 120 entries go out as 50, 50 and 20. A negative count or a null array gives an
// empty list. Slots behind the new count keep their old contents.
SLONG CNMRemapList::SetData(SLONG ctEntries, const CRemapListEntry* arle) {
  const SLONG ct =
      ctEntries < 0 || arle == nullptr ? 0 : (ctEntries > RL_MAXENTRIES ? RL_MAXENTRIES : ctEntries);
  for (INDEX i = 0; i < ct; i++) rl_arleEntries[i] = arle[i];
  rl_ctEntries = ct;
  return ct;
}

BOOL CNMRemapList::IsReliable() const { return TRUE; }
// Three bytes for the type and the UWORD count, then eight per entry. An empty list takes 3 bytes
// and a full one of 50 takes 403.
SLONG CNMRemapList::GetMaxSize() const { return rl_ctEntries * 8 + 3; }

void CNMRemapList::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  conLogF("  Number of entries: %1\n", rl_ctEntries);
}

void CNMRemapList::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  PutUWORD(pubCursor, UWORD(rl_ctEntries));
  // The loop trusts rl_ctEntries to lie between 0 and RL_MAXENTRIES. Clear and SetData keep it
  // there; code that sets the count directly would have to do the same or this reads past the
  // array.
  for (INDEX i = 0; i < rl_ctEntries; i++) {
    PutULONG(pubCursor, rl_arleEntries[i].rle_ulEntityID);
    PutULONG(pubCursor, rl_arleEntries[i].rle_ulHandle);
  }
}

BOOL CNMRemapList::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  if (!ReadHeader(*this, pubCursor, slRemaining, FALSE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  UWORD uwCount;
  if (!r.UWord(uwCount)) return FALSE;
  // The list has room for 50 entries; a longer one is not a list this engine sends.
  if (uwCount > RL_MAXENTRIES) {
    conErrorF("Received a remap list of %1 entries (at most %2 fit one message).\n", uwCount, RL_MAXENTRIES);
    return FALSE;
  }
  // The count has been checked against the array's size by now, so the loop cannot write beyond
  // it. Reading into a local list means that a message which ends in the middle of an entry leaves
  // the previous list in place.
  CRemapListEntry arle[RL_MAXENTRIES];
  for (INDEX i = 0; i < uwCount; i++) {
    if (!r.ULong(arle[i].rle_ulEntityID) || !r.ULong(arle[i].rle_ulHandle)) return FALSE;
  }
  // Installs the list only after its last entry has been read. The count is already within the
  // limit, so SetData takes all of it and the returned number needs no check.
  SetData(uwCount, arle);
  return TRUE;
}

void CNMRemapList::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  strm.Write_t(UWORD(rl_ctEntries));
  for (INDEX i = 0; i < rl_ctEntries; i++) {
    strm.Write_t(rl_arleEntries[i].rle_ulEntityID);
    strm.Write_t(rl_arleEntries[i].rle_ulHandle);
  }
}

void CNMRemapList::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, FALSE);
  UWORD uwCount;
  strm.Read_t(uwCount);
  // Has to come before the loop below, which uses the count to index an array of RL_MAXENTRIES.
  // The throw also leaves this object's list unchanged.
  if (uwCount > RL_MAXENTRIES) strm.Throw_t("A remap list in the stream holds more than 50 entries.");
  CRemapListEntry arle[RL_MAXENTRIES];
  for (INDEX i = 0; i < uwCount; i++) {
    strm.Read_t(arle[i].rle_ulEntityID);
    strm.Read_t(arle[i].rle_ulHandle);
  }
  SetData(uwCount, arle);
}

// ---- Index messages: module index and string index ----

CNMModuleIndex::CNMModuleIndex() { Clear(); }
CNMModuleIndex::~CNMModuleIndex() = default;
NET_MESSAGE_COMMON(CNMModuleIndex)

void CNMModuleIndex::Copy(const CObject* pOther) {
  const CNMModuleIndex* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  mi_iModuleIndex = p->mi_iModuleIndex;
  mi_strModuleName = p->mi_strModuleName;
}

void CNMModuleIndex::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_MODULEINDEX;
  mi_iModuleIndex = -1;
  mi_strModuleName = "";
}

void CNMModuleIndex::AcquireData() {}
void CNMModuleIndex::SetData(SLONG slIndex, CString strName) {
  mi_iModuleIndex = slIndex;
  mi_strModuleName = strName;
}
BOOL CNMModuleIndex::IsReliable() const { return TRUE; }
// Type byte, string with its count, and one byte for the index. The index is cut to eight bits, so
// only -128 to 127 comes back unchanged.
SLONG CNMModuleIndex::GetMaxSize() const { return 1 + StringSize(mi_strModuleName) + 1; }

void CNMModuleIndex::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  conLogF("  Module name: %1,  index: %2\n", strArg(mi_strModuleName, "q"), mi_iModuleIndex);
}

void CNMModuleIndex::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  PutString(pubCursor, slSize, mi_strModuleName);
  PutUBYTE(pubCursor, UBYTE(mi_iModuleIndex));
}

BOOL CNMModuleIndex::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  if (!ReadHeader(*this, pubCursor, slRemaining, FALSE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  UBYTE ubIndex;
  if (!r.String(mi_strModuleName) || !r.UByte(ubIndex)) return FALSE;
  // The cast brings back the -1 that Clear sets: it travels as 255, and SBYTE turns 255 into -1
  // again. The price is the upper half of the range, since a sender's 200 would arrive as -56.
  mi_iModuleIndex = SBYTE(ubIndex);  // sign-extended
  return TRUE;
}

void CNMModuleIndex::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  pakPackStringToStream_t(strm, mi_strModuleName.c_str());
  strm.Write_t(UBYTE(mi_iModuleIndex));
}

void CNMModuleIndex::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, FALSE);
  CString strName;
  // Written as a UBYTE and read as an SBYTE: it is the same single byte, and reading it signed
  // gives the sign extension that Unpack gets from its cast.
  SBYTE sbIndex;
  pakUnpackStringFromStream_t(strm, strName);
  strm.Read_t(sbIndex);
  mi_strModuleName = strName;
  mi_iModuleIndex = sbIndex;
}

CNMStringIndex::CNMStringIndex() { Clear(); }
CNMStringIndex::~CNMStringIndex() = default;
NET_MESSAGE_COMMON(CNMStringIndex)

void CNMStringIndex::Copy(const CObject* pOther) {
  const CNMStringIndex* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  si_iStringIndex = p->si_iStringIndex;
  si_strText = p->si_strText;
}

void CNMStringIndex::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_STRINGINDEX;
  si_iStringIndex = -1;
  si_strText = "";
}

void CNMStringIndex::AcquireData() {}
void CNMStringIndex::SetData(SLONG slIndex, CString strText) {
  si_iStringIndex = slIndex;
  si_strText = strText;
}
BOOL CNMStringIndex::IsReliable() const { return TRUE; }
// The index takes four bytes here, against one in CNMModuleIndex, so a string table is not limited
// to what fits in a byte.
SLONG CNMStringIndex::GetMaxSize() const { return 1 + StringSize(si_strText) + 4; }

void CNMStringIndex::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  conLogF("  String: %1,  index: %2\n", strArg(si_strText, "q"), si_iStringIndex);
}

void CNMStringIndex::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  PutString(pubCursor, slSize, si_strText);
  PutULONG(pubCursor, ULONG(si_iStringIndex));
}

BOOL CNMStringIndex::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  if (!ReadHeader(*this, pubCursor, slRemaining, FALSE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  ULONG ulIndex;
  if (!r.String(si_strText) || !r.ULong(ulIndex)) return FALSE;
  // A -1 was sent as 0xFFFFFFFF and the conversion turns it back into -1, so no separate sign
  // extension is needed at full width.
  si_iStringIndex = INDEX(ulIndex);
  return TRUE;
}

void CNMStringIndex::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  pakPackStringToStream_t(strm, si_strText.c_str());
  strm.Write_t(ULONG(si_iStringIndex));
}

void CNMStringIndex::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, FALSE);
  CString strText;
  ULONG ulIndex;
  pakUnpackStringFromStream_t(strm, strText);
  strm.Read_t(ulIndex);
  si_strText = strText;
  si_iStringIndex = INDEX(ulIndex);
}

// ---- CNMCreateEntity ----

CNMCreateEntity::CNMCreateEntity() { Clear(); }
CNMCreateEntity::~CNMCreateEntity() { FreeBytes(ce_pubData); }
NET_MESSAGE_COMMON(CNMCreateEntity)

void CNMCreateEntity::Copy(const CObject* pOther) {
  const CNMCreateEntity* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  ce_hEntity = p->ce_hEntity;
  ce_ulTemplateID = p->ce_ulTemplateID;
  ce_iModuleIndex = p->ce_iModuleIndex;
  ce_slClassID = p->ce_slClassID;
  // Safe to free at this point because CopySource has already ruled out that p is this object. The
  // bytes are duplicated, not shared, since each message deletes its own array.
  FreeBytes(ce_pubData);
  ce_pubData = CopyBytes(p->ce_pubData, p->ce_ctDataSize);
  ce_ctDataSize = p->ce_ctDataSize;
}

void CNMCreateEntity::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_CREATE_ENTITY;
  ce_hEntity = Handle<CEntity>();
  ce_ulTemplateID = ULONG(-1);
  ce_iModuleIndex = -1;
  ce_slClassID = -1;
  // -1 marks a message whose data was never set, as opposed to 0 for an entity that packed
  // nothing. The packing code asks GetDataSize instead of using this field directly.
  ce_ctDataSize = -1;
  FreeBytes(ce_pubData);
}

void CNMCreateEntity::AcquireData() {}

void CNMCreateEntity::SetData(Handle<CEntity> hEntity, ULONG ulTemplateID, SLONG slModuleIndex,
                              SLONG slClassID) {
  ce_hEntity = hEntity;
  ce_ulTemplateID = ulTemplateID;
  ce_iModuleIndex = slModuleIndex;
  ce_slClassID = slClassID;
  // The bytes come from the packer's shared state, not from a parameter. The entity must have been
  // packed just before this call, with nothing else packed in between, or the message would carry
  // another entity's data.
  TakePackedData(ce_pubData, ce_ctDataSize);
}

BOOL CNMCreateEntity::IsReliable() const { return TRUE; }
// The 15 bytes are type 1, handle 4, template 4, module 1, class 4 and data size 1. With the
// largest data, 255 bytes, the message takes 270. This holds for the batch form only; the stream
// form's size field is wider.
SLONG CNMCreateEntity::GetMaxSize() const { return GetDataSize() + 15; }

void CNMCreateEntity::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  CString strClass;
  const BOOL bFound = netGetEntityClassName(ce_iModuleIndex, ce_slClassID, strClass);
  conLogF("  Handle: %1,   TemplateID: %2\n", strArg(ce_hEntity.GetHandle(), "#X"), ce_ulTemplateID);
  // The class is known only if the lookup by module and class number succeeds. Otherwise the line
  // is left out, and with it the update size.
  if (bFound) {
    conLogF("  Entity class: %1,   Module index: %2  Update size: %3\n", strArg(strClass, "q"),
            ce_iModuleIndex, GetDataSize());
  }
}

void CNMCreateEntity::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  const INDEX ctData = GetDataSize();
  PutULONG(pubCursor, ce_hEntity.GetHandle());
  PutULONG(pubCursor, ce_ulTemplateID);
  PutUBYTE(pubCursor, UBYTE(ce_iModuleIndex));
  PutULONG(pubCursor, ULONG(ce_slClassID));
  // The size goes directly before the data so that a reader can check it against the bytes left
  // before it allocates.
  PutUBYTE(pubCursor, UBYTE(ctData));
  PutBytes(pubCursor, ce_pubData, ctData);
}

BOOL CNMCreateEntity::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  if (!ReadHeader(*this, pubCursor, slRemaining, FALSE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  ULONG ulHandle, ulTemplate, ulClass;
  UBYTE ubModule, ubSize;
  if (!r.ULong(ulHandle) || !r.ULong(ulTemplate) || !r.UByte(ubModule) || !r.ULong(ulClass) ||
      !r.UByte(ubSize)) {
    return FALSE;
  }
  // The old array has to be freed here because OwnedBytes overwrites the pointer without deleting
  // what it pointed to.
  FreeBytes(ce_pubData);
  if (!r.OwnedBytes(ce_pubData, ubSize)) return FALSE;
  ce_hEntity = Handle<CEntity>(HANDLE(ulHandle));
  ce_ulTemplateID = ulTemplate;
  ce_iModuleIndex = ubModule;
  ce_slClassID = SLONG(ulClass);
  ce_ctDataSize = ubSize;
  return TRUE;
}

// The stream form counts the data in a UWORD: one byte longer than the batch form.
void CNMCreateEntity::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  const INDEX ctData = GetDataSize();
  strm.Write_t(ULONG(ce_hEntity.GetHandle()));
  strm.Write_t(ce_ulTemplateID);
  strm.Write_t(UBYTE(ce_iModuleIndex));
  strm.Write_t(ULONG(ce_slClassID));
  strm.Write_t(UWORD(ctData));
  if (ctData > 0) strm.Write_t(ce_pubData, ctData);
}

void CNMCreateEntity::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, FALSE);
  ULONG ulHandle, ulTemplate, ulClass;
  UBYTE ubModule;
  UWORD uwSize;
  strm.Read_t(ulHandle);
  strm.Read_t(ulTemplate);
  strm.Read_t(ubModule);
  strm.Read_t(ulClass);
  strm.Read_t(uwSize);
  // The stream's count could go up to 65535, but the batch form has one byte for it. Keeping the
  // same limit here means that a message read from a stream can later be packed into a batch with
  // its size intact.
  if (uwSize >= 256) strm.Throw_t("A create-entity message in the stream holds more than 255 bytes of data.");
  // The new data is read completely before the old is freed, so a throwing read changes nothing in
  // the message. Nothing between here and the assignment to ce_pubData can throw, so the array is
  // not leaked.
  UBYTE* pubData = ReadStreamBytes_t(strm, uwSize);
  FreeBytes(ce_pubData);
  ce_pubData = pubData;
  ce_ctDataSize = uwSize;
  ce_hEntity = Handle<CEntity>(HANDLE(ulHandle));
  ce_ulTemplateID = ulTemplate;
  ce_iModuleIndex = ubModule;
  ce_slClassID = SLONG(ulClass);
}

// ---- CNMDeleteEntity ----

CNMDeleteEntity::CNMDeleteEntity() { Clear(); }
CNMDeleteEntity::~CNMDeleteEntity() = default;
NET_MESSAGE_COMMON(CNMDeleteEntity)

void CNMDeleteEntity::Copy(const CObject* pOther) {
  const CNMDeleteEntity* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  de_hEntity = p->de_hEntity;
}

void CNMDeleteEntity::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_DELETE_ENTITY;
  de_hEntity = Handle<CEntity>();
}

void CNMDeleteEntity::AcquireData() {}
BOOL CNMDeleteEntity::IsReliable() const { return TRUE; }
// The type byte and the four-byte handle.
SLONG CNMDeleteEntity::GetMaxSize() const { return 5; }

void CNMDeleteEntity::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  DumpEntityLine(de_hEntity);
}

void CNMDeleteEntity::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  PutULONG(pubCursor, de_hEntity.GetHandle());
}

BOOL CNMDeleteEntity::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  if (!ReadHeader(*this, pubCursor, slRemaining, FALSE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  ULONG ulHandle;
  if (!r.ULong(ulHandle)) return FALSE;
  // The handle is stored just as the sender wrote it. Translation to a local one is a separate
  // step, done through netGetLocalEntityHandle, as DumpEntityLine does.
  de_hEntity = Handle<CEntity>(HANDLE(ulHandle));
  return TRUE;
}

void CNMDeleteEntity::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  strm.Write_t(ULONG(de_hEntity.GetHandle()));
}

void CNMDeleteEntity::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, FALSE);
  ULONG ulHandle;
  strm.Read_t(ulHandle);
  de_hEntity = Handle<CEntity>(HANDLE(ulHandle));
}

// ---- CNMUpdateEntity and CNMInitialUpdate ----

CNMUpdateEntity::CNMUpdateEntity() { Clear(); }
CNMUpdateEntity::~CNMUpdateEntity() { FreeBytes(ue_pubData); }
NET_MESSAGE_COMMON(CNMUpdateEntity)

void CNMUpdateEntity::Copy(const CObject* pOther) {
  const CNMUpdateEntity* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  ue_hEntity = p->ue_hEntity;
  FreeBytes(ue_pubData);
  ue_pubData = CopyBytes(p->ue_pubData, p->ue_ctDataSize);
  ue_ctDataSize = p->ue_ctDataSize;
}

void CNMUpdateEntity::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_UPDATE;
  ue_hEntity = Handle<CEntity>();
  ue_ctDataSize = -1;
  FreeBytes(ue_pubData);
}

void CNMUpdateEntity::AcquireData() {}

void CNMUpdateEntity::SetData(Handle<CEntity> hEntity) {
  ue_hEntity = hEntity;
  // As with CNMCreateEntity, this picks up whatever the packer holds at the moment, so the
  // entity's update has to be packed right before the call.
  TakePackedData(ue_pubData, ue_ctDataSize);
}

BOOL CNMUpdateEntity::IsReliable() const { return FALSE; }
// Type byte, four-byte handle and one-byte data size make the 6. The largest update is therefore
// 255 + 6 = 261 bytes.
SLONG CNMUpdateEntity::GetMaxSize() const { return GetDataSize() + 6; }

void CNMUpdateEntity::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  const HANDLE hLocal = netGetLocalEntityHandle(ue_hEntity);
  conLogF("  Entity: %1 (remapped: %2)   Class: %3\n  Update size: %4\n",
          strArg(ue_hEntity.GetHandle(), "#X"), strArg(hLocal, "#X"),
          strArg(netGetEntityTypeName(hLocal), "q"), GetDataSize());
}

void CNMUpdateEntity::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  const INDEX ctData = GetDataSize();
  PutULONG(pubCursor, ue_hEntity.GetHandle());
  PutUBYTE(pubCursor, UBYTE(ctData));
  PutBytes(pubCursor, ue_pubData, ctData);
}

BOOL CNMUpdateEntity::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  if (!ReadHeader(*this, pubCursor, slRemaining, FALSE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  ULONG ulHandle;
  UBYTE ubSize;
  if (!r.ULong(ulHandle) || !r.UByte(ubSize)) return FALSE;
  // Freed first for the same reason as in CNMCreateEntity: OwnedBytes replaces the pointer and
  // does not delete the old array.
  FreeBytes(ue_pubData);
  if (!r.OwnedBytes(ue_pubData, ubSize)) return FALSE;
  ue_hEntity = Handle<CEntity>(HANDLE(ulHandle));
  ue_ctDataSize = ubSize;
  return TRUE;
}

void CNMUpdateEntity::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  const INDEX ctData = GetDataSize();
  strm.Write_t(ULONG(ue_hEntity.GetHandle()));
  // One byte for the size, in contrast to the UWORD of the create-entity stream form. A reader
  // must not treat the two layouts alike.
  strm.Write_t(UBYTE(ctData));
  if (ctData > 0) strm.Write_t(ue_pubData, ctData);
}

void CNMUpdateEntity::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, FALSE);
  ULONG ulHandle;
  UBYTE ubSize;
  strm.Read_t(ulHandle);
  strm.Read_t(ubSize);
  // A one-byte size cannot exceed 255, so no limit check is needed here. As in the create-entity
  // message, the old array is freed only after the read has succeeded.
  UBYTE* pubData = ReadStreamBytes_t(strm, ubSize);
  FreeBytes(ue_pubData);
  ue_pubData = pubData;
  ue_ctDataSize = ubSize;
  ue_hEntity = Handle<CEntity>(HANDLE(ulHandle));
}

// The base constructor has already run its own Clear and left NMT_UPDATE as the type, because a
// virtual call inside a constructor does not reach the derived class. This second Clear is what
// gives the object its real type.
CNMInitialUpdate::CNMInitialUpdate() { Clear(); }
CNMInitialUpdate::CNMInitialUpdate(const CNMInitialUpdate& nm) : CNMInitialUpdate() { Copy(&nm); }
CNMInitialUpdate& CNMInitialUpdate::operator=(const CNMInitialUpdate& nm) {
  Copy(&nm);
  return *this;
}
CObject* CNMInitialUpdate::Clone() const {
  // Has to create the derived class. With the Clone of CNMUpdateEntity the copy would be an
  // ordinary update message and would behave as one.
  CNMInitialUpdate* pnm = new CNMInitialUpdate;
  pnm->Copy(this);
  return pnm;
}
void CNMInitialUpdate::Clear() {
  // The base version frees the data and sets NMT_UPDATE, so the type below must be assigned after
  // it. In the opposite order this message would pass as an ordinary update.
  CNMUpdateEntity::Clear();
  nm_eType = NMT_INITIAL_UPDATE;
}

// ---- Remote calls ----

#define NET_RPC_MESSAGE(C, eType, bReliable, bDefaultScript, bLookUpFunction)                              \
  C::C() { Clear(); }                                                                                      \
  C::~C() { FreeBytes(rpc_pubArguments); }                                                                 \
  NET_MESSAGE_COMMON(C)                                                                                    \
  void C::Copy(const CObject* pOther) {                                                                    \
    const C* p = CopySource(this, pOther);                                                                 \
    if (p == nullptr) return;                                                                              \
    CNetworkMessage::operator=(*p);                                                                        \
    rpc_hTarget = p->rpc_hTarget;                                                                          \
    rpc_slFunctionIndex = p->rpc_slFunctionIndex;                                                          \
    FreeBytes(rpc_pubArguments);                                                                           \
    rpc_pubArguments = CopyBytes(p->rpc_pubArguments, p->rpc_ctArgumentSize);                              \
    rpc_ctArgumentSize = p->rpc_ctArgumentSize;                                                            \
    rpc_bScript = p->rpc_bScript;                                                                          \
  }                                                                                                        \
  void C::Clear() {                                                                                        \
    CNetworkMessage::Clear();                                                                              \
    nm_eType = eType;                                                                                      \
    rpc_hTarget = Handle<CEntity>();                                                                       \
    rpc_slFunctionIndex = -1;                                                                              \
    rpc_ctArgumentSize = 0;                                                                                \
    FreeBytes(rpc_pubArguments);                                                                           \
    rpc_bScript = bDefaultScript;                                                                          \
  }                                                                                                        \
  void C::AcquireData() {}                                                                                 \
  void C::SetData(BOOL bScript, Handle<CEntity> hTarget, SLONG slFunctionIndex, CStream& strmArguments) {  \
    rpc_bScript = bScript;                                                                                 \
    rpc_hTarget = hTarget;                                                                                 \
    rpc_slFunctionIndex = slFunctionIndex;                                                                 \
    SetRPCArguments(rpc_pubArguments, rpc_ctArgumentSize, strmArguments);                                  \
  }                                                                                                        \
  BOOL C::IsReliable() const { return bReliable; }                                                         \
  SLONG C::GetMaxSize() const { return GetArgumentSize() + 12; }                                           \
  void C::DumpToLog() const {                                                                              \
    CNetworkMessage::DumpToLog();                                                                          \
    conLogF(rpc_bScript ? "  Script RPC\n" : "  Native RPC\n");                                            \
    conLogF("  Handle: %1,  Instance index: %2\n", strArg(rpc_hTarget.GetHandle(), "#X"),                  \
            rpc_slFunctionIndex);                                                                          \
    const CString strFunction = bLookUpFunction                                                            \
                                    ? netGetRPCFunctionName(rpc_bScript,                                   \
                                                            Handle<CEntity>(netGetLocalEntityHandle(rpc_hTarget)), \
                                                            rpc_slFunctionIndex)                           \
                                    : CString("Unknown");                                                  \
    conLogF("  Function:   %1\n", strArg(strFunction, "q"));                                               \
    conLogF("  Stack size: %1\n", GetArgumentSize());                                                      \
  }                                                                                                        \
  void C::Pack(UBYTE*& pubCursor, SLONG slSize) const {                                                    \
    PackHeader(pubCursor, slSize);                                                                         \
    const INDEX ctArguments = GetArgumentSize();                                                           \
    PutUBYTE(pubCursor, UBYTE(rpc_bScript));                                                               \
    PutULONG(pubCursor, rpc_hTarget.GetHandle());                                                          \
    PutULONG(pubCursor, ULONG(rpc_slFunctionIndex));                                                       \
    PutUWORD(pubCursor, UWORD(ctArguments));                                                               \
    PutBytes(pubCursor, rpc_pubArguments, ctArguments);                                                    \
  }                                                                                                        \
  BOOL C::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {                                                   \
    if (!ReadHeader(*this, pubCursor, slRemaining, FALSE)) return FALSE;                                   \
    CReader r(pubCursor, slRemaining);                                                                     \
    UBYTE ubScript;                                                                                        \
    ULONG ulHandle, ulFunction;                                                                            \
    UWORD uwSize;                                                                                          \
    if (!r.UByte(ubScript) || !r.ULong(ulHandle) || !r.ULong(ulFunction) || !r.UWord(uwSize)) {            \
      return FALSE;                                                                                        \
    }                                                                                                      \
    FreeBytes(rpc_pubArguments);                                                                           \
    rpc_ctArgumentSize = 0;                                                                                \
    if (!r.OwnedBytes(rpc_pubArguments, uwSize)) return FALSE;                                             \
    rpc_ctArgumentSize = uwSize;                                                                           \
    rpc_bScript = ubScript;                                                                                \
    rpc_hTarget = Handle<CEntity>(HANDLE(ulHandle));                                                       \
    rpc_slFunctionIndex = SLONG(ulFunction);                                                               \
    return TRUE;                                                                                           \
  }                                                                                                        \
  void C::PackToStream_t(CStream& strm) const {                                                            \
    PackHeaderToStream_t(strm);                                                                            \
    const INDEX ctArguments = GetArgumentSize();                                                           \
    strm.Write_t(UBYTE(rpc_bScript));                                                                      \
    strm.Write_t(ULONG(rpc_hTarget.GetHandle()));                                                          \
    strm.Write_t(ULONG(rpc_slFunctionIndex));                                                              \
    strm.Write_t(UWORD(ctArguments));                                                                      \
    if (ctArguments > 0) strm.Write_t(rpc_pubArguments, ctArguments);                                      \
  }                                                                                                        \
  void C::UnpackFromStream_t(CStream& strm) {                                                              \
    ReadStreamHeader_t(*this, strm, FALSE);                                                                \
    UBYTE ubScript;                                                                                        \
    ULONG ulHandle, ulFunction;                                                                            \
    UWORD uwSize;                                                                                          \
    strm.Read_t(ubScript);                                                                                 \
    strm.Read_t(ulHandle);                                                                                 \
    strm.Read_t(ulFunction);                                                                               \
    strm.Read_t(uwSize);                                                                                   \
    UBYTE* pubArguments = ReadStreamBytes_t(strm, uwSize);                                                 \
    FreeBytes(rpc_pubArguments);                                                                           \
    rpc_pubArguments = pubArguments;                                                                       \
    rpc_ctArgumentSize = uwSize;                                                                           \
    rpc_bScript = ubScript;                                                                                \
    rpc_hTarget = Handle<CEntity>(HANDLE(ulHandle));                                                       \
    rpc_slFunctionIndex = SLONG(ulFunction);                                                               \
  }

namespace {
// A call's argument bytes: the whole stream from its start. The size travels in 16 bits, so a
// longer stream cannot be sent; a failed read leaves the arguments zeroed.
void SetRPCArguments(UBYTE*& pubArguments, INDEX& ctSize, CStream& strm) {
  // The arguments start out empty, so each early return below leaves a call with a null array and
  // size 0, not with those of an earlier call.
  FreeBytes(pubArguments);
  ctSize = 0;
  SLONG slSize = 0;
  try {
    slSize = strm.GetSize_t();
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    return;
  }
  if (slSize <= 0) return;
  // 65535 is the largest count a UWORD holds; 65536 would be sent as 0. The call itself is still
  // set up, but without arguments.
  if (slSize > 65535) {
    conErrorF("Remote call arguments too large (size: %1).\n", slSize);
    return;
  }
  pubArguments = new UBYTE[size_t(slSize)];
  // Set before the read, so that a failed read still sends the full count, with zeros in place of
  // the arguments. The receiver then finds as many bytes as the function's arguments take.
  ctSize = slSize;
  try {
    // The caller has usually just written the arguments, which leaves the stream's position at
    // their end. Without the seek the read would start there.
    strm.SeekBeg_t(0);
    strm.Read_t(pubArguments, slSize);
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    // Memory from new UBYTE[] is not initialised, and the read may have filled a part of it.
    // Clearing the whole array keeps both half-read values and leftover memory out of the message.
    memset(pubArguments, 0, size_t(slSize));
  }
}
}  // namespace

// The macro is expanded only here because its SetData calls SetRPCArguments, which has to be
// declared above. The flags are: reliable, script by default, and look up the function name in
// dumps; the unreliable call prints "Unknown" instead. The 12 in its GetMaxSize is type 1, script
// flag 1, target 4, function 4 and argument size 2. Its Unpack zeroes the size together with the
// array, so a refused message holds an empty argument list.
NET_RPC_MESSAGE(CNMReliableRPC, NMT_RELIABLE_RPC, TRUE, TRUE, TRUE)
NET_RPC_MESSAGE(CNMUnreliableRPC, NMT_UNRELIABLE_RPC, FALSE, FALSE, FALSE)
#undef NET_RPC_MESSAGE

// ---- Keep-alives ----

CNMKeepAlive::CNMKeepAlive() { Clear(); }
CNMKeepAlive::~CNMKeepAlive() = default;
NET_MESSAGE_COMMON(CNMKeepAlive)

void CNMKeepAlive::Copy(const CObject* pOther) {
  const CNMKeepAlive* p = CopySource(this, pOther);
  if (p == nullptr) return;
  // A keep-alive has no fields of its own, so the base part is all there is to copy. The
  // CopySource call above is still needed to refuse an object of another class.
  CNetworkMessage::operator=(*p);
}

void CNMKeepAlive::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_KEEPALIVE;
}

void CNMKeepAlive::AcquireData() {}
BOOL CNMKeepAlive::IsReliable() const { return FALSE; }
// The type byte is the entire message.
SLONG CNMKeepAlive::GetMaxSize() const { return 1; }
void CNMKeepAlive::DumpToLog() const { CNetworkMessage::DumpToLog(); }
void CNMKeepAlive::Pack(UBYTE*& pubCursor, SLONG slSize) const { PackHeader(pubCursor, slSize); }
// Checks the byte against this object's own type (16, or 17 for the reliable one).
BOOL CNMKeepAlive::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  return ReadHeader(*this, pubCursor, slRemaining, TRUE);
}
void CNMKeepAlive::PackToStream_t(CStream& strm) const { PackHeaderToStream_t(strm); }
// The type is checked as in Unpack, by comparing with the object's current nm_eType. That lets
// CNMReliableKeepAlive use this method unchanged while expecting its own type.
void CNMKeepAlive::UnpackFromStream_t(CStream& strm) { ReadStreamHeader_t(*this, strm, TRUE); }

// The second Clear is needed for the same reason as in CNMInitialUpdate: the base constructor
// leaves NMT_KEEPALIVE behind.
CNMReliableKeepAlive::CNMReliableKeepAlive() { Clear(); }
CNMReliableKeepAlive::CNMReliableKeepAlive(const CNMReliableKeepAlive& nm) : CNMReliableKeepAlive() {
  Copy(&nm);
}
CNMReliableKeepAlive& CNMReliableKeepAlive::operator=(const CNMReliableKeepAlive& nm) {
  Copy(&nm);
  return *this;
}
CObject* CNMReliableKeepAlive::Clone() const {
  // Names the derived class, so that a clone keeps the reliable type instead of turning into a
  // plain keep-alive.
  CNMReliableKeepAlive* pnm = new CNMReliableKeepAlive;
  pnm->Copy(this);
  return pnm;
}
void CNMReliableKeepAlive::Clear() {
  CNMKeepAlive::Clear();
  // Must follow the base Clear, which sets NMT_KEEPALIVE. Since the inherited Unpack compares with
  // this field, the wrong order would make the object refuse its own messages.
  nm_eType = NMT_RELIABLE_KEEPALIVE;
}

// ---- CNMPostWorldChange ----

CNMPostWorldChange::CNMPostWorldChange() { Clear(); }
CNMPostWorldChange::~CNMPostWorldChange() = default;
NET_MESSAGE_COMMON(CNMPostWorldChange)

void CNMPostWorldChange::Copy(const CObject* pOther) {
  const CNMPostWorldChange* p = CopySource(this, pOther);
  if (p == nullptr) return;
  CNetworkMessage::operator=(*p);
  powc_bSuccess = p->powc_bSuccess;
}

void CNMPostWorldChange::Clear() {
  CNetworkMessage::Clear();
  nm_eType = NMT_POST_WORLD_CHANGE;
  powc_bSuccess = FALSE;
}

void CNMPostWorldChange::AcquireData() {}
void CNMPostWorldChange::SetData(const BOOL& bSuccess) { powc_bSuccess = bSuccess; }
BOOL CNMPostWorldChange::IsReliable() const { return TRUE; }
// The type byte and one byte for the result.
SLONG CNMPostWorldChange::GetMaxSize() const { return 2; }

void CNMPostWorldChange::DumpToLog() const {
  CNetworkMessage::DumpToLog();
  conLogF(strTranslate("ZIZANetworkMessage.WorldChangeSuccess=  Successfull: %1\n"), powc_bSuccess);
}

void CNMPostWorldChange::Pack(UBYTE*& pubCursor, SLONG slSize) const {
  PackHeader(pubCursor, slSize);
  PutUBYTE(pubCursor, UBYTE(powc_bSuccess));
}

BOOL CNMPostWorldChange::Unpack(UBYTE*& pubCursor, SLONG slRemaining) {
  if (!ReadHeader(*this, pubCursor, slRemaining, FALSE)) return FALSE;
  CReader r(pubCursor, slRemaining);
  UBYTE ub;
  if (!r.UByte(ub)) return FALSE;
  // The byte is stored as received and not reduced to TRUE or FALSE, so test it for being nonzero
  // rather than comparing it with TRUE.
  powc_bSuccess = ub;
  return TRUE;
}

void CNMPostWorldChange::PackToStream_t(CStream& strm) const {
  PackHeaderToStream_t(strm);
  strm.Write_t(UBYTE(powc_bSuccess));
}

void CNMPostWorldChange::UnpackFromStream_t(CStream& strm) {
  ReadStreamHeader_t(*this, strm, FALSE);
  // Read into a local first, so a throwing read leaves powc_bSuccess as it was. It is a UBYTE
  // because PackToStream_t writes a single byte, and reading a whole BOOL here would take bytes of
  // whatever follows.
  UBYTE ub;
  strm.Read_t(ub);
  powc_bSuccess = ub;
}

}  // namespace DrovaneEngine
