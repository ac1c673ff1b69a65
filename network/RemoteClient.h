// The server's record of one receiver: a remote client on a connection, or the demo recorder.
// It owns the receiver's message channel and replicates entity state to it: the relevant
// entities with a baseline each (the state the receiver is known to have), the irrelevant ones
// in a ring that is re-tested over time, and updates packed by priority within a time budget.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/Time.h"
#include "network/MessageChannel.h"
#include "network/NetworkMessages.h"

namespace DrovaneEngine {

class CEntity;

// One entity relevant to one receiver.
struct RelevantEntity {
  Handle<CEntity> re_hEntity;
  CEntity* re_penBaseline = nullptr;  // owned
  FLOAT re_fPriority = 0.0f;
  FLOAT re_fIncrement = 0.0f;
  // The general number of the channel's next batch when the record was made: a batch numbered
  // below it left before the record existed and says nothing about this baseline.
  SLONG re_slFirstGeneral = 0;
  // The newest general number of a batch whose update was read into the baseline (-1: none).
  SLONG re_slBaselineGeneral = -1;
  // Per replicated member, the general number of the batch that set it in the baseline last
  // (-1: none); owned, as long as the baseline. An acknowledgement that arrives after a newer
  // one sets only the members the newer update did not carry, so no member goes back.
  SLONG* re_aslMemberGenerals = nullptr;
  // Per replicated member, the general number of a batch given up as lost that carried it, -1
  // when none: the receiver may hold that value or the baseline's, so the member is sent again
  // until a newer update carrying it is delivered. Part of the same allocation.
  SLONG* re_aslMemberDoubts = nullptr;
};

// A ring of entity handles, oldest first.
class CHandleRing {
 public:
  CHandleRing() = default;
  ~CHandleRing() { delete[] hr_ahItems; }
  CHandleRing(const CHandleRing&) = delete;
  CHandleRing& operator=(const CHandleRing&) = delete;

  INDEX Count() const { return hr_ctCount; }
  void Push(HANDLE h);
  HANDLE PopOldest();
  // FALSE when the handle is not in the ring; else the newest entry fills its place.
  BOOL Remove(HANDLE h);
  BOOL Contains(HANDLE h) const;
  void Clear();  // empty, positions back to 0

  HANDLE* hr_ahItems = nullptr;
  INDEX hr_ctAllocated = 0;
  INDEX hr_ctCount = 0;
  INDEX hr_iRead = 0;
  INDEX hr_iWrite = 0;
};

// The units of Time in a number of milliseconds of update budget, as the deadline counts
// them: (ms x 65536 div 1000) x 65536.
SQUAD netUpdateBudgetUnits(ULONG ulMilliseconds);

class CRemoteClient : public CChannelOwner {
 public:
  INDEX rc_iState = -1;
  BOOL rc_bDemoRecorder = FALSE;
  BOOL rc_bPrivateSlot = FALSE;
  BOOL rc_bHoldsSlot = FALSE;
  Time rc_tmDisconnectStart{0};
  Time rc_tmLastReceive{0};
  CStringArray rc_astrIncomingStrings;
  CStaticStackArray<BOOL> rc_abIncomingKnown;  // per index: the client announced it
  SLONG rc_slIncomingBytes = 0;                // the announced strings' bytes
  CStaticStackArray<BOOL> rc_abSentStrings;
  CStaticStackArray<RelevantEntity> rc_areRelevant;
  CHandleRing rc_hrIrrelevant;
  CMessageChannel rc_mcChannel;
  INDEX rc_iClient = -1;
  CSessionParams rc_spIncoming;
  CSessionParams rc_spOutgoing;
  CSessionParams rc_spLastSent;
  Vector3f rc_vRelevancePosition{0.0f, 0.0f, 0.0f};
  Time rc_tmUpdateDeadline{0};

  CRemoteClient();
  ~CRemoteClient() override;
  CRemoteClient(const CRemoteClient&) = delete;
  CRemoteClient& operator=(const CRemoteClient&) = delete;

  // The record's life.
  void Open(INDEX iClient);
  void Reset();
  void StartRecording(INDEX iRecord = 17);  // the recorder's record index
  void StopRecording();
  void SetIncomingSessionParams(const CSessionParams& sp);
  void SetAvatar(Handle<CEntity> hen);
  BOOL HasTimedOut();
  void AddIncommingString(INDEX iString, const CString& str);
  void SyncSessionParameters();
  // The avatar's position when its handle resolves, else the one the client reported.
  void UpdateRelevancePosition();
  // Refreshes the relevance position, sets the update deadline, syncs the session parameters
  // and lets the channel build and send its next packet.
  void Send();

  // Replication.
  BOOL IsRelevant(CEntity* pen);
  void BuildRelevantSet();
  void CollectEntity(Handle<CEntity> hen);
  void AddToRelevant(Handle<CEntity> hen);
  void RemoveFromRelevant(Handle<CEntity> hen);
  void InitialUpdate(INDEX iRecord);
  void CreateEntity(INDEX iRecord);
  void RetestIrrelevant() override;
  void PackUpdates(CMessageBatch* pmb, UBYTE*& pubCursor, SLONG slRemaining) override;
  BOOL UpdateEntity(RelevantEntity& re, CMessageBatch* pmb, UBYTE*& pubCursor, SLONG& slRemaining);
  void OnBatchDelivered(CMessageBatch* pmb) override;
  void OnBatchLost(CMessageBatch* pmb) override;
  void OnWorldStop();
  void WriteFullUpdate(Handle<CEntity> hen);
  void MarkStringSent(INDEX iString);
  BOOL IsStringSent(INDEX iString) const;

  // The record of a handle (first match), -1 when none.
  INDEX FindRelevant(HANDLE h) const;

 private:
  // A new record for a relevant entity: default baseline (with the template's members), zero
  // priority, the entity's priority as increment.
  INDEX AppendRelevant(Handle<CEntity> hen, CEntity* pen);
  // Queues the strings the last write collected that this receiver has not been sent; TRUE
  // when there were any.
  BOOL AnnounceStrings();
  // Packs the strings the last write met and this receiver has not had into the batch, ahead
  // of the update that names them; FALSE when one did not fit (it is left to AnnounceStrings).
  BOOL PackStrings(CMessageBatch* pmb, UBYTE*& pubCursor, SLONG& slRemaining);
  // The handle a message carries: reverse-mapped on a client that records a demo.
  Handle<CEntity> MessageHandle(Handle<CEntity> hen);
  void DestroyRelevantSet();
  static void DestroyRecord(RelevantEntity& re);
};

}  // namespace DrovaneEngine
