// The message base class, the type names, the factory, batches and the batch pool.
#include "network/NetworkMessage.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "Core/Translate.h"
#include "network/Neighbours.h"
#include "network/NetworkMessages.h"
#include "network/OnlineInterface.h"

namespace DrovaneEngine {

namespace {

// Turns network messages into the bytes of a batch and back, with the batch owning the messages in
// between. For sending, messages join a batch and are packed either as they are added or all
// together later. For receiving, the batch header must be unpacked before the messages, because
// each decoded message copies the sequence numbers the header left in the batch. A type byte picks
// the class through the factory, and the new object then reads its own bytes. A message leaves its
// batch by being deleted with it, filtered out, or taken by a caller who then owns it.
const ErrorTableEntry _aeteMessageTypes[] = {
    {NMT_REQ_CONNECT, "NMT_REQ_CONNECT", nullptr},
    {NMT_REP_CONNECT, "NMT_REP_CONNECT", nullptr},
    {NMT_DISCONNECT, "NMT_DISCONNECT", nullptr},
    {NMT_SESSIONPARAMS, "NMT_SESSIONPARAMS", nullptr},
    {NMT_REMAPLIST, "NMT_REMAPLIST", nullptr},
    {NMT_MODULEINDEX, "NMT_MODULEINDEX", nullptr},
    {NMT_STRINGINDEX, "NMT_STRINGINDEX", nullptr},
    {NMT_CREATE_ENTITY, "NMT_CREATE_ENTITY", nullptr},
    {NMT_DELETE_ENTITY, "NMT_DELETE_ENTITY", nullptr},
    {NMT_UPDATE, "NMT_UPDATE", nullptr},
    {NMT_INITIAL_UPDATE, "NMT_INITIAL_UPDATE", nullptr},
    {NMT_RELIABLE_RPC, "NMT_RELIABLE_RPC", nullptr},
    {NMT_UNRELIABLE_RPC, "NMT_UNRELIABLE_RPC", nullptr},
    {NMT_KEEPALIVE, "NMT_KEEPALIVE", nullptr},
    {NMT_RELIABLE_KEEPALIVE, "NMT_RELIABLE_KEEPALIVE", nullptr},
    {NMT_PRE_WORLD_CHANGE, "NMT_PRE_WORLD_CHANGE", nullptr},
    {NMT_POST_WORLD_CHANGE, "NMT_POST_WORLD_CHANGE", nullptr},
};

void ResetBatchPool() { net_opBatches.Reset(); }
CResetHook _rhBatchPool(&ResetBatchPool);

// Emptying the array after the deletes lets a batch be cleared and later destroyed without
// deleting a message twice.
void DeleteMessages(CStaticStackArray<CNetworkMessage*>& apnm) {
  for (INDEX i = 0; i < apnm.Count(); i++) delete apnm[i];
  apnm.PopAll();
}

}  // namespace

const ErrorTable net_etMessageTypes = {INDEX(sizeof(_aeteMessageTypes) / sizeof(_aeteMessageTypes[0])),
                                       _aeteMessageTypes};

CObjectPool<CMessageBatch> net_opBatches(32);

// ---- CNetworkMessage ----

void CNetworkMessage::Clear() {
  nm_eType = 0;
  nm_slGeneralSequence = -1;
  nm_slReliableSequence = -1;
  nm_bDelayed = FALSE;
}

void CNetworkMessage::DumpToLog() const {
  conLogF("Network message type: %1\n", ErrorDescription(&net_etMessageTypes, nm_eType));
  conLogF("  Batch general sequence: %1     Batch reliable sequence: %2\n", nm_slGeneralSequence,
          nm_slReliableSequence);
}

// Both arguments are references, so a message that calls this goes on to its payload with the type
// byte already taken off the count.
BOOL CNetworkMessage::UnpackHeader(UBYTE*& pubCursor, SLONG& slRemaining) {
  if (slRemaining < 1) return FALSE;
  nm_eType = *pubCursor++;
  slRemaining--;
  return TRUE;
}

void CNetworkMessage::PackHeaderToStream_t(CStream& strm) const { strm.Write_t(UBYTE(nm_eType)); }

void CNetworkMessage::UnpackHeaderFromStream_t(CStream& strm) {
  UBYTE ub;
  strm.Read_t(ub);
  nm_eType = ub;
}

// Types without a case here go to the online layer, and a null from there is what makes batch
// decoding stop at an unknown type.
CNetworkMessage* netCreateMessage(ENetworkMessageType eType) {
  switch (eType) {
    case NMT_REQ_CONNECT:
      return new CNMConnectRequest;
    case NMT_REP_CONNECT:
      return new CNMConnectResponse;
    case NMT_DISCONNECT:
      return new CNMDisconnect;
    case NMT_SESSIONPARAMS:
      return new CNMSessionParams;
    case NMT_REMAPLIST:
      return new CNMRemapList;
    case NMT_MODULEINDEX:
      return new CNMModuleIndex;
    case NMT_STRINGINDEX:
      return new CNMStringIndex;
    case NMT_CREATE_ENTITY:
      return new CNMCreateEntity;
    case NMT_DELETE_ENTITY:
      return new CNMDeleteEntity;
    case NMT_UPDATE:
      return new CNMUpdateEntity;
    case NMT_INITIAL_UPDATE:
      return new CNMInitialUpdate;
    case NMT_RELIABLE_RPC:
      return new CNMReliableRPC;
    case NMT_UNRELIABLE_RPC:
      return new CNMUnreliableRPC;
    case NMT_KEEPALIVE:
      return new CNMKeepAlive;
    case NMT_RELIABLE_KEEPALIVE:
      return new CNMReliableKeepAlive;
    case NMT_PRE_WORLD_CHANGE:
      return new CNMPreWorldChange;
    case NMT_POST_WORLD_CHANGE:
      return new CNMPostWorldChange;
  }
  return onlCreateNetworkMessage(eType);
}

// ---- CMessageBatch ----

CMessageBatch::CMessageBatch() {
  mb_apnmMessages.SetAllocationStep(16);
  mb_apnmVoiceMessages.SetAllocationStep(16);
}

CMessageBatch::~CMessageBatch() {
  DeleteMessages(mb_apnmMessages);
  DeleteMessages(mb_apnmVoiceMessages);
}

void CMessageBatch::Clear() {
  DeleteMessages(mb_apnmMessages);
  DeleteMessages(mb_apnmVoiceMessages);
  mb_bHasReliable = FALSE;
  mb_slGeneralSequence = -1;
  mb_slReliableSequence = -1;
  mb_bResend = FALSE;
  mb_tmLastSend = Time{0};
  mb_bDamaged = FALSE;
}

namespace {
// Low byte first whatever the host's byte order: 0x01020304 travels as 04 03 02 01. An unset
// sequence of -1 travels as four 255 bytes and reads back as -1.
inline void WriteULONG(UBYTE*& pub, ULONG ul) {
  const UBYTE aub[4] = {UBYTE(ul), UBYTE(ul >> 8), UBYTE(ul >> 16), UBYTE(ul >> 24)};
  memcpy(pub, aub, 4);
  pub += 4;
}
inline ULONG ReadULONG(UBYTE*& pub) {
  ULONG ul = 0;
  // The cast comes before the shift so that a top byte of 128 or more is not shifted into the sign
  // bit of an int.
  for (INDEX i = 0; i < 4; i++) ul |= ULONG(*pub++) << (8 * i);
  return ul;
}
}  // namespace

// The count comes in by value, so a caller that goes on packing must take off the 8 bytes itself;
// UnpackHeader lowers its caller's count.
BOOL CMessageBatch::PackHeader(UBYTE*& pubCursor, SLONG slRemaining) {
  if (slRemaining < 8) return FALSE;
  WriteULONG(pubCursor, ULONG(mb_slGeneralSequence));
  WriteULONG(pubCursor, ULONG(mb_slReliableSequence));
  return TRUE;
}

BOOL CMessageBatch::UnpackHeader(UBYTE*& pubCursor, SLONG& slRemaining) {
  if (slRemaining < 8) return FALSE;
  mb_slGeneralSequence = SLONG(ReadULONG(pubCursor));
  mb_slReliableSequence = SLONG(ReadULONG(pubCursor));
  slRemaining -= 8;
  return TRUE;
}

// The buffer must hold GetSize() + 1 bytes, since GetSize() leaves out the end byte.
void CMessageBatch::Pack(UBYTE*& pubCursor, SLONG slSize) {
  // The size is not lowered by the header: the channel sized the buffer for the whole batch.
  PackHeader(pubCursor, slSize);
  slSize--;  // the end byte
  CNetworkMessage* const* ppnm = mb_apnmMessages.sa_Array;
  for (INDEX i = 0; i < mb_apnmMessages.Count(); i++) {
    // A message writes exactly its GetMaxSize() bytes, so the cursor tells what it took.
    UBYTE* pubMessage = pubCursor;
    ppnm[i]->Pack(pubCursor, slSize);
    slSize -= SLONG(pubCursor - pubMessage);
  }
  *pubCursor++ = MB_END;
}

// Messages decoded before a failure stay in the batch and are still owned by it, so FALSE does not
// mean an empty batch.
BOOL CMessageBatch::Unpack(UBYTE*& pubCursor, SLONG& slRemaining) {
  // The count is tested first so that the cursor is not read once the bytes have run out.
  while (slRemaining > 0 && *pubCursor != MB_END) {
    UBYTE* pubStart = pubCursor;
    // The type is only peeked at here, because the message's own Unpack starts from its type byte.
    const UBYTE ubType = *pubCursor;
    CNetworkMessage* pnm = netCreateMessage(ENetworkMessageType(ubType));
    if (pnm == nullptr) {
      conErrorF(strTranslate("ZIZAClient.UnknownMessage01=Received a network message of an unknown type.\n"));
      return TRUE;  // the cursor stays on the unrecognised type byte
    }
    if (!pnm->Unpack(pubCursor, slRemaining)) {
      // The rest of the batch cannot be trusted: nothing after this message is decoded, and
      // the cursor and count go back to where the message began.
      conErrorF(
          "Dropped a damaged network batch: a %1 message (type %2) claims more than the %3 bytes left.\n",
          ErrorDescription(&net_etMessageTypes, ubType), ubType, slRemaining);
      delete pnm;
      pubCursor = pubStart;
      mb_bDamaged = TRUE;
      return FALSE;
    }
    pnm->nm_slGeneralSequence = mb_slGeneralSequence;
    pnm->nm_slReliableSequence = mb_slReliableSequence;
    // The batch takes ownership only after a successful decode; a message that failed was deleted
    // above and must not be in the array.
    mb_apnmMessages.Push() = pnm;
    if (pnm->IsReliable()) mb_bHasReliable = TRUE;
    // The message got the count by value, so the cursor's movement tells what it used: with 30
    // bytes left and a 12-byte message, 18 remain.
    slRemaining -= SLONG(pubCursor - pubStart);
  }
  // The loop also ends on the end byte, but then at least that byte is still counted, so zero here
  // means it was not found.
  if (slRemaining <= 0) {
    // The bytes ended before the end byte: the batch was cut short.
    conErrorF("Dropped a damaged network batch: it ends without its end byte.\n");
    mb_bDamaged = TRUE;
    return FALSE;
  }
  pubCursor++;
  slRemaining--;
  return TRUE;
}

// The batch owns the message from here on, and the caller must not delete it.
void CMessageBatch::AddMessage(CNetworkMessage* pnm) {
  mb_apnmMessages.Push() = pnm;
  if (pnm->IsReliable()) mb_bHasReliable = TRUE;
}

// On FALSE nothing has changed and the caller still owns the message. The check covers this
// message alone, so room for the end byte has to be kept back by the caller.
BOOL CMessageBatch::AddAndPack(CNetworkMessage* pnm, UBYTE*& pubCursor, SLONG slRemaining) {
  if (slRemaining < pnm->GetMaxSize()) return FALSE;
  mb_apnmMessages.Push() = pnm;
  pnm->Pack(pubCursor, slRemaining);
  if (pnm->IsReliable()) mb_bHasReliable = TRUE;
  return TRUE;
}

// Voice goes to its own array, which Pack and GetSize do not look at, so a batch packed again for
// a resend carries no voice.
BOOL CMessageBatch::AddVoiceAndPack(CNetworkMessage* pnm, UBYTE*& pubCursor, SLONG slRemaining) {
  if (slRemaining < pnm->GetMaxSize()) return FALSE;
  mb_apnmVoiceMessages.Push() = pnm;
  pnm->Pack(pubCursor, slRemaining);
  return TRUE;
}

// Flags 5 (1 + 4), for example, keep reliable messages and entity updates, and delete other
// unreliable messages and all voice.
void CMessageBatch::RemoveMessages(ULONG ulKeepFlags) {
  INDEX ctKept = 0;
  for (INDEX i = 0; i < mb_apnmMessages.Count(); i++) {
    CNetworkMessage* pnm = mb_apnmMessages[i];
    const BOOL bReliable = pnm->IsReliable();
    const BOOL bKeep = ((ulKeepFlags & 1) && bReliable) ||
                       ((ulKeepFlags & 4) && pnm->nm_eType == NMT_UPDATE) ||
                       ((ulKeepFlags & 2) && !bReliable);
    if (bKeep) {
      // Compacting in place works because ctKept never passes i, so no pointer is overwritten
      // before it has been looked at.
      mb_apnmMessages[ctKept++] = pnm;
    } else {
      delete pnm;
    }
  }
  // The kept pointers moved down; the tail holds pointers that are gone or duplicated.
  mb_apnmMessages.PopUntil(ctKept - 1);
  if (!(ulKeepFlags & 8)) DeleteMessages(mb_apnmVoiceMessages);
}

// The entry leaves the array but the message lives on, and the caller must delete it or hand it to
// another batch. Null means no reliable message is left.
CNetworkMessage* CMessageBatch::TakeFirstReliable() {
  for (INDEX i = 0; i < mb_apnmMessages.Count(); i++) {
    CNetworkMessage* pnm = mb_apnmMessages[i];
    if (pnm->IsReliable()) {
      mb_apnmMessages.Delete(i);
      return pnm;
    }
  }
  return nullptr;
}

CNetworkMessage* CMessageBatch::TakeFirstUnreliable() {
  for (INDEX i = 0; i < mb_apnmMessages.Count(); i++) {
    CNetworkMessage* pnm = mb_apnmMessages[i];
    if (!pnm->IsReliable()) {
      mb_apnmMessages.Delete(i);
      return pnm;
    }
  }
  return nullptr;
}

// Starts from the 8 header bytes: messages of 5 and 12 bytes give 25, and Pack then writes 26 with
// the end byte.
SLONG CMessageBatch::GetSize() const {
  SLONG sl = 8;
  for (INDEX i = 0; i < mb_apnmMessages.Count(); i++) sl += mb_apnmMessages[i]->GetMaxSize();
  return sl;
}

}  // namespace DrovaneEngine
