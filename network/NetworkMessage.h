// Network messages: the message types, the message base class, the factory, message batches
// and the object pool that recycles them.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Lexer.h"
#include "Core/Object.h"
#include "Core/Stream.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CEntity;

// The wire type byte of a message.
enum ENetworkMessageType : SLONG {
  NMT_REQ_CONNECT = 1,
  NMT_REP_CONNECT = 4,
  NMT_DISCONNECT = 5,
  NMT_SESSIONPARAMS = 6,
  NMT_REMAPLIST = 7,
  NMT_MODULEINDEX = 8,
  NMT_STRINGINDEX = 9,
  NMT_CREATE_ENTITY = 10,
  NMT_DELETE_ENTITY = 11,
  NMT_UPDATE = 12,
  NMT_INITIAL_UPDATE = 13,
  NMT_RELIABLE_RPC = 14,
  NMT_UNRELIABLE_RPC = 15,
  NMT_KEEPALIVE = 16,
  NMT_RELIABLE_KEEPALIVE = 17,
  NMT_PRE_WORLD_CHANGE = 18,
  NMT_POST_WORLD_CHANGE = 19,
};

// The enumerators' names by value, for ErrorDescription.
extern const ErrorTable net_etMessageTypes;

// The base of every message. Messages are not declared to the meta-data.
class CNetworkMessage : public CObject {
 public:
  SLONG nm_eType = 0;                // an ENetworkMessageType; only the low byte travels
  SLONG nm_slGeneralSequence = -1;   // of the batch that carried the message; -1 until set
  SLONG nm_slReliableSequence = -1;  // of that batch; -1 until set
  BOOL nm_bDelayed = FALSE;          // the client keeps the message for later application

  CNetworkMessage() = default;
  CNetworkMessage(const CNetworkMessage&) = default;
  CNetworkMessage& operator=(const CNetworkMessage&) = default;
  ~CNetworkMessage() override = default;

  CDataType* mdGetDataType() const override { return nullptr; }
  // This message becomes equal to another of the same class; byte arrays are copied.
  virtual void Copy(const CObject* pOther) = 0;
  // A new message of the same class equal to this one, owned by the caller.
  virtual CObject* Clone() const = 0;
  virtual void Clear();
  // Fills the message from the local settings and clock.
  virtual void AcquireData() = 0;
  virtual BOOL IsReliable() const = 0;
  // The exact number of bytes Pack writes, the type byte included.
  virtual SLONG GetMaxSize() const = 0;
  virtual Handle<CEntity> GetTargetEntity() const { return Handle<CEntity>(); }
  virtual void DumpToLog() const;
  // Writes GetMaxSize() bytes at the cursor and advances it; the caller has sized the space.
  virtual void Pack(UBYTE*& pubCursor, SLONG slSize) const = 0;
  // Reads the message at the cursor from the slRemaining bytes there and advances the cursor.
  // FALSE when the bytes do not hold the whole message (or its type check fails): then the
  // message has read nothing beyond what it could check, and the caller drops it.
  virtual BOOL Unpack(UBYTE*& pubCursor, SLONG slRemaining) = 0;
  // The stream form, for demo files; a short or malformed stream throws.
  virtual void PackToStream_t(CStream& strm) const = 0;
  virtual void UnpackFromStream_t(CStream& strm) = 0;

  void PackHeader(UBYTE*& pubCursor, SLONG& slRemaining) const {
    *pubCursor++ = UBYTE(nm_eType);
    slRemaining--;
  }
  // FALSE (nothing read) when no byte remains.
  BOOL UnpackHeader(UBYTE*& pubCursor, SLONG& slRemaining);
  void PackHeaderToStream_t(CStream& strm) const;
  void UnpackHeaderFromStream_t(CStream& strm);
};

// A new, cleared message of the class of a type (types 1 and 4..19); any other type goes to
// the online-services facade, which may answer null. The caller owns the result.
CNetworkMessage* netCreateMessage(ENetworkMessageType eType);

// The unit of sequencing, acknowledgement and resending: an 8-byte header of two sequence
// numbers, the packed messages, an end byte 255.
class CMessageBatch {
 public:
  static constexpr UBYTE MB_END = 255;

  BOOL mb_bHasReliable = FALSE;
  SLONG mb_slGeneralSequence = -1;
  SLONG mb_slReliableSequence = -1;
  BOOL mb_bResend = FALSE;  // the channel learnt that the batch was lost
  Time mb_tmLastSend{0};
  Time mb_tmFirstSend{0};
  CStaticStackArray<CNetworkMessage*> mb_apnmMessages;       // owned, in packing order
  CStaticStackArray<CNetworkMessage*> mb_apnmVoiceMessages;  // owned; not part of the bytes
  // Decoding met a message whose payload runs past the received bytes (or the end byte is
  // missing): the batch is incomplete and must not be acknowledged.
  BOOL mb_bDamaged = FALSE;

  CMessageBatch();
  CMessageBatch(const CMessageBatch&) = delete;
  CMessageBatch& operator=(const CMessageBatch&) = delete;
  virtual ~CMessageBatch();

  // Writes the header, the messages and the end byte (for resends).
  virtual void Pack(UBYTE*& pubCursor, SLONG slSize);
  // Decodes messages up to the end byte (after UnpackHeader). FALSE when the batch is damaged.
  virtual BOOL Unpack(UBYTE*& pubCursor, SLONG& slRemaining);

  // Deletes the messages and resets the fields.
  void Clear();
  BOOL PackHeader(UBYTE*& pubCursor, SLONG slRemaining);
  BOOL UnpackHeader(UBYTE*& pubCursor, SLONG& slRemaining);
  void AddMessage(CNetworkMessage* pnm);
  BOOL AddAndPack(CNetworkMessage* pnm, UBYTE*& pubCursor, SLONG slRemaining);
  BOOL AddVoiceAndPack(CNetworkMessage* pnm, UBYTE*& pubCursor, SLONG slRemaining);
  // Keeps reliable messages (bit 0), unreliable ones (bit 1), entity updates (bit 2) and the
  // voice messages (bit 3); deletes the rest.
  void RemoveMessages(ULONG ulKeepFlags);
  CNetworkMessage* TakeFirstReliable();
  CNetworkMessage* TakeFirstUnreliable();
  // 8 plus the messages' sizes; the end byte is not counted.
  SLONG GetSize() const;
  BOOL IsEmpty() const { return mb_apnmMessages.Count() == 0; }
  BOOL HasReliable() const { return mb_bHasReliable; }
  BOOL IsDamaged() const { return mb_bDamaged; }
};

// A pool of recycled objects (T has Clear()): up to the limit idle ones stay, more are
// deleted when they come back.
template <class T>
class CObjectPool {
 public:
  CStaticStackArray<T*> op_apItems;    // every object the pool created and holds; owned
  CStaticStackArray<INDEX> op_aiIdle;  // indices into op_apItems of idle objects
  INDEX op_ctLimit;
  INDEX op_ctHandedOut = 0;
  INDEX op_ctGivenBack = 0;
  INDEX op_ctBeyondLimit = 0;      // objects held now beyond the limit
  INDEX op_ctPeakBeyondLimit = 0;  // the peak of that count

  explicit CObjectPool(INDEX ctLimit = 32) : op_ctLimit(ctLimit) {}
  CObjectPool(const CObjectPool&) = delete;
  CObjectPool& operator=(const CObjectPool&) = delete;
  ~CObjectPool() { Reset(); }

  // A cleared object.
  T* GetBatch() {
    op_ctHandedOut++;
    if (op_aiIdle.Count() > 0) {
      const INDEX i = op_aiIdle[op_aiIdle.Count() - 1];
      op_aiIdle.Pop();
      op_apItems[i]->Clear();
      return op_apItems[i];
    }
    if (op_apItems.Count() >= op_ctLimit) {
      op_ctBeyondLimit++;
      if (op_ctBeyondLimit > op_ctPeakBeyondLimit) op_ctPeakBeyondLimit = op_ctBeyondLimit;
    }
    T* p = new T;
    op_apItems.Push() = p;
    p->Clear();
    return p;
  }
  // Takes an object back; one the pool did not create is ignored.
  void ReleaseBatch(T* p) {
    op_ctGivenBack++;
    for (INDEX i = 0; i < op_apItems.Count(); i++) {
      if (op_apItems[i] != p) continue;
      // A second release of an idle object would hand it out twice.
      for (INDEX j = 0; j < op_aiIdle.Count(); j++) {
        if (op_aiIdle[j] == i) return;
      }
      p->Clear();
      if (i < op_ctLimit) {
        op_aiIdle.Push() = i;
      } else {
        // Only objects beyond the limit sit past it, and no idle index points there.
        op_apItems.Delete(i);
        delete p;
        op_ctBeyondLimit--;
      }
      return;
    }
  }
  // Deletes every object and zeroes the counters (objects still handed out die too).
  void Reset() {
    for (INDEX i = 0; i < op_apItems.Count(); i++) delete op_apItems[i];
    op_apItems.Clear();
    op_aiIdle.Clear();
    op_ctHandedOut = op_ctGivenBack = op_ctBeyondLimit = op_ctPeakBeyondLimit = 0;
  }
};

// The batch pool that the channel and decoding share.
extern CObjectPool<CMessageBatch> net_opBatches;

}  // namespace DrovaneEngine
