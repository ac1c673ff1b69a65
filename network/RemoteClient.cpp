// The server's per-receiver record and its entity replication.
#include "network/RemoteClient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Core/Console.h"
#include "Core/Profile.h"
#include "network/Neighbours.h"
#include "network/NetworkInterface.h"
#include "network/NetworkSettings.h"
#include "network/Packer.h"
#include "network/Replication.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/simulation/Simulation.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

// ---- The ring of irrelevant handles ----

void CHandleRing::Push(HANDLE h) {
  // The ring grows while one slot is still free, so 16 slots hold 15 handles and the next push
  // moves to 32. The first push also takes this branch, with nothing allocated yet, so the modulo
  // below never divides by zero.
  if (hr_ctCount + 1 >= hr_ctAllocated) {
    const INDEX ctNew = hr_ctAllocated + 16;
    HANDLE* ahNew = new HANDLE[size_t(ctNew)];
    // Copying oldest first undoes the wrap, which is why reading restarts at 0 and writing goes on
    // at the count.
    for (INDEX i = 0; i < hr_ctCount; i++) ahNew[i] = hr_ahItems[(hr_iRead + i) % hr_ctAllocated];
    delete[] hr_ahItems;
    hr_ahItems = ahNew;
    hr_ctAllocated = ctNew;
    hr_iRead = 0;
    hr_iWrite = hr_ctCount;
  }
  hr_ahItems[hr_iWrite] = h;
  hr_iWrite = (hr_iWrite + 1) % hr_ctAllocated;
  hr_ctCount++;
}

HANDLE CHandleRing::PopOldest() {
  // An empty ring gives 0, which looks the same as a stored 0, so RetestIrrelevant checks Count
  // before it pops.
  if (hr_ctCount == 0) return 0;
  const HANDLE h = hr_ahItems[hr_iRead];
  hr_iRead = (hr_iRead + 1) % hr_ctAllocated;
  hr_ctCount--;
  return h;
}

BOOL CHandleRing::Contains(HANDLE h) const {
  for (INDEX i = 0; i < hr_ctCount; i++) {
    if (hr_ahItems[(hr_iRead + i) % hr_ctAllocated] == h) return TRUE;
  }
  return FALSE;
}

BOOL CHandleRing::Remove(HANDLE h) {
  for (INDEX i = 0; i < hr_ctCount; i++) {
    const INDEX iSlot = (hr_iRead + i) % hr_ctAllocated;
    if (hr_ahItems[iSlot] != h) continue;
    // The write position steps back onto the newest entry. Adding the allocated size first keeps
    // the modulo from going negative: with 16 slots, position 0 becomes 15. The newest handle then
    // takes the removed one's place in the order; if it is the removed one, it is just copied onto
    // itself.
    hr_iWrite = (hr_iWrite + hr_ctAllocated - 1) % hr_ctAllocated;
    hr_ahItems[iSlot] = hr_ahItems[hr_iWrite];
    hr_ctCount--;
    return TRUE;
  }
  return FALSE;
}

void CHandleRing::Clear() {
  // The allocated slots stay for later pushes.
  hr_ctCount = 0;
  hr_iRead = 0;
  hr_iWrite = 0;
}

SQUAD netUpdateBudgetUnits(ULONG ulMilliseconds) {
  // The division drops the fraction before the second multiplication: 10 ms gives 655360 / 1000 =
  // 655, then 655 x 65536 = 42926080 units. The 64-bit cast comes first because the product would
  // pass 32 bits from 65536 ms on.
  return SQUAD((UQUAD(ulMilliseconds) * 65536u / 1000u) * 65536u);
}

namespace {

// The string indexes the last write of an update met; kept between calls, emptied by each.
CStaticStackArray<INDEX>& ScratchIndexes() {
  // One list serves every receiver. AnnounceStrings and PackStrings read what the latest
  // WriteUpdate left here, so they have to run before the next WriteUpdate empties it.
  static CStaticStackArray<INDEX> _aiIndexes;
  return _aiIndexes;
}

CMetaPointer Mp(CEntity* pen) { return CMetaPointer(pen->mdGetDataType(), pen); }

// Writes the entity against the baseline with the string indexes collected in the scratch.
void WriteUpdate(CEntity* pen, CEntity* penBaseline, const SLONG* aslDoubts = nullptr) {
  CStaticStackArray<INDEX>& ai = ScratchIndexes();
  ai.PopAll();
  CStaticStackArray<INDEX>* paiOld = net_paiStringIndexes;
  // The global collector is pointed at the scratch for this one write and put back afterwards, so
  // a collector set by a caller stays in force.
  net_paiStringIndexes = &ai;
  netWriteUpdateObjectForced(Mp(pen), Mp(penBaseline), aslDoubts);
  net_paiStringIndexes = paiOld;
}

// A default object of the entity's class, marked as a baseline; null when it cannot be made.
CEntity* NewBaseline(CEntity* pen) {
  CMetaPointer mp = mdNew(pen->mdGetDataType());
  CEntity* penBaseline = static_cast<CEntity*>(static_cast<CObject*>(mp.mp_pObject));
  if (penBaseline == nullptr) return nullptr;
  penBaseline->en_ulFlags |= ENF_BASELINE;
  return penBaseline;
}

FLOAT Distance(const Vector3f& a, const Vector3f& b) {
  // The subtraction and squares are done in double, so large coordinates neither lose their small
  // differences nor overflow before the root.
  const DOUBLE dx = DOUBLE(a.x) - b.x, dy = DOUBLE(a.y) - b.y, dz = DOUBLE(a.z) - b.z;
  return FLOAT(std::sqrt(dx * dx + dy * dy + dz * dz));
}

}  // namespace

// ---- The record ----

CRemoteClient::CRemoteClient() {
  rc_astrIncomingStrings.SetAllocationStep(16);
  rc_abSentStrings.SetAllocationStep(16);
  rc_areRelevant.SetAllocationStep(16);
}

CRemoteClient::~CRemoteClient() {
  DestroyRelevantSet();
  // The channel is a member and is destroyed after this body, so its link back to the record is
  // cut first.
  rc_mcChannel.SetOwner(nullptr);
}

// A record is a plain struct without a destructor, so dropping it from the array frees nothing and
// this must be called first. The doubts point into the generals' allocation and are only cleared.
// With the pointers nulled, a second call does nothing.
void CRemoteClient::DestroyRecord(RelevantEntity& re) {
  if (re.re_penBaseline != nullptr) re.re_penBaseline->DeleteInternally();
  re.re_penBaseline = nullptr;
  delete[] re.re_aslMemberGenerals;
  re.re_aslMemberGenerals = nullptr;
  re.re_aslMemberDoubts = nullptr;
}

void CRemoteClient::DestroyRelevantSet() {
  for (INDEX i = 0; i < rc_areRelevant.Count(); i++) DestroyRecord(rc_areRelevant[i]);
  rc_areRelevant.PopAll();
  rc_hrIrrelevant.Clear();
}

void CRemoteClient::Open(INDEX iClient) {
  rc_mcChannel.ClearQueues();
  rc_mcChannel.Initialize(iClient);
  // StartRecording overwrites this state after Open returns, so it cannot set its own value any
  // earlier.
  rc_iState = 0;
  rc_mcChannel.SetOwner(this);
  rc_iClient = iClient;
  rc_tmLastReceive = timUptimeNow();
}

void CRemoteClient::Reset() {
  rc_mcChannel.ClearQueues();
  rc_mcChannel.Reset();
  DestroyRelevantSet();
  rc_astrIncomingStrings.Clear();
  rc_abIncomingKnown.PopAll();
  rc_slIncomingBytes = 0;
  rc_abSentStrings.PopAll();
  rc_bDemoRecorder = FALSE;
  rc_bPrivateSlot = FALSE;
  rc_bHoldsSlot = FALSE;
  // Index and state go back to the values a newly constructed record has.
  rc_iClient = -1;
  rc_iState = -1;
}

void CRemoteClient::StartRecording(INDEX iRecord) {
  rc_bDemoRecorder = TRUE;
  Open(iRecord);
  rc_iState = 3;
  rc_mcChannel.mc_bDemoChannel = TRUE;
  // The demo channel's link runs on simulation time, not on the uptime Open counted from.
  rc_mcChannel.mc_tmLinkFree = Time{0};
}

void CRemoteClient::StopRecording() {
  rc_bDemoRecorder = FALSE;
  rc_mcChannel.mc_bDemoChannel = FALSE;
  rc_mcChannel.ClearQueues();
  Reset();
}

void CRemoteClient::SetIncomingSessionParams(const CSessionParams& sp) {
  // Only the rate and the position are taken from the received parameters. The avatar handle in
  // them is ignored, since SetAvatar supplies it. A negative rate becomes 0, as the conversion to
  // unsigned would otherwise turn it into a huge one.
  rc_spIncoming.sp_iMaxBPS = sp.sp_iMaxBPS;
  rc_spIncoming.sp_vAvatarPosition = sp.sp_vAvatarPosition;
  rc_mcChannel.SetMaxBPS(ULONG(std::max<INDEX>(sp.sp_iMaxBPS, 0)));
}

void CRemoteClient::SetAvatar(Handle<CEntity> hen) { rc_spIncoming.sp_hAvatar = hen; }

BOOL CRemoteClient::HasTimedOut() {
  return (timUptimeNow() - rc_tmLastReceive).GetSecondsD() > DOUBLE(net_fProblemsTimeout);
}

void CRemoteClient::AddIncommingString(INDEX iString, const CString& str) {
  // The limit matters because the tables are padded up to the index: index 5 on empty tables
  // creates six entries, of which 0 to 4 stay empty and unknown.
  if (iString < 0 || iString > 0xFFFF) {
    conErrorF("Invalid string index %1 received.\n", iString);
    return;
  }
  while (rc_astrIncomingStrings.Count() <= iString) rc_astrIncomingStrings.Push() = "";
  while (rc_abIncomingKnown.Count() <= iString) rc_abIncomingKnown.Push() = FALSE;
  // The old string's length is taken off, so announcing an index again does not count twice:
  // replacing "ab" with "abcd" adds 2.
  rc_slIncomingBytes += str.Length() - rc_astrIncomingStrings[iString].Length();
  rc_astrIncomingStrings[iString] = str;
  rc_abIncomingKnown[iString] = TRUE;
}

void CRemoteClient::SyncSessionParameters() {
  rc_spOutgoing.sp_bPauseRequested = simIsPauseRequested();
  rc_spOutgoing.sp_bPaused = simIsPaused();
  // Nothing is queued while the parameters equal those last sent, so calling this on every Send
  // costs a message only after a change.
  if (rc_spOutgoing == rc_spLastSent) return;
  CNMSessionParams nm;
  nm.SetData(rc_spOutgoing);
  rc_mcChannel.QueueMessage(&nm);
  rc_spLastSent = rc_spOutgoing;
}

void CRemoteClient::UpdateRelevancePosition() {
  CEntity* penAvatar = rc_spIncoming.sp_hAvatar.Get();
  rc_vRelevancePosition =
      penAvatar != nullptr ? penAvatar->GetAbsPlacement().v : rc_spIncoming.sp_vAvatarPosition;
}

void CRemoteClient::Send() {
  // SendPacket comes last because the packing it leads to reads the position and the deadline set
  // here, and because parameters queued before it can leave with this packet.
  UpdateRelevancePosition();
  rc_tmUpdateDeadline = timUptimeNow() + Time{netUpdateBudgetUnits(net_ulMaxUpdateDuration)};
  SyncSessionParameters();
  rc_mcChannel.SendPacket();
}

// ---- Strings ----

void CRemoteClient::MarkStringSent(INDEX iString) {
  if (iString < 0) return;
  while (rc_abSentStrings.Count() <= iString) rc_abSentStrings.Push() = FALSE;
  rc_abSentStrings[iString] = TRUE;
}

BOOL CRemoteClient::IsStringSent(INDEX iString) const {
  // An index past the end of the table has not been sent, so the table need not cover every
  // string.
  return iString >= 0 && iString < rc_abSentStrings.Count() && rc_abSentStrings[iString];
}

BOOL CRemoteClient::AnnounceStrings() {
  BOOL bAnnounced = FALSE;
  CStaticStackArray<INDEX>& ai = ScratchIndexes();
  CNetworkInterface* pni = netGetCurrent();
  for (INDEX i = 0; i < ai.Count(); i++) {
    // Marking each string as it is queued also drops repeats: an index the write met twice is
    // announced once.
    if (IsStringSent(ai[i])) continue;
    CNMStringIndex nm;
    nm.SetData(ai[i], pni != nullptr ? pni->GetOutgoingString(ai[i]) : CString(""));
    rc_mcChannel.QueueMessage(&nm);
    MarkStringSent(ai[i]);
    bAnnounced = TRUE;
  }
  return bAnnounced;
}

BOOL CRemoteClient::PackStrings(CMessageBatch* pmb, UBYTE*& pubCursor, SLONG& slRemaining) {
  CStaticStackArray<INDEX>& ai = ScratchIndexes();
  CNetworkInterface* pni = netGetCurrent();
  // Strings packed before one fails to fit stay in the batch and stay marked, so the
  // AnnounceStrings call that follows a FALSE queues only the rest.
  for (INDEX i = 0; i < ai.Count(); i++) {
    if (IsStringSent(ai[i])) continue;
    CNMStringIndex* pnm = new CNMStringIndex;
    pnm->SetData(ai[i], pni != nullptr ? pni->GetOutgoingString(ai[i]) : CString(""));
    const SLONG slBefore = slRemaining;
    // The message is deleted here only when the batch refuses it; once added it belongs to the
    // batch.
    if (slBefore < pnm->GetMaxSize() || !pmb->AddAndPack(pnm, pubCursor, slBefore)) {
      delete pnm;
      return FALSE;
    }
    // The budget is charged with the maximum size, not with what was really packed, so the
    // remainder is a cautious figure.
    slRemaining -= pnm->GetMaxSize();
    MarkStringSent(ai[i]);
    if (rc_bDemoRecorder && demGetRecorderKind() == 2) demRecordMessage(pnm);
  }
  return TRUE;
}

// ---- Relevance ----

BOOL CRemoteClient::IsRelevant(CEntity* pen) {
  if (pen == nullptr) return FALSE;
  // The exemptions come before the distance: a recorder running during demo playback takes every
  // entity, and predicted entities are relevant however far away they are.
  if (rc_bDemoRecorder && netIsDemoPlayback()) return TRUE;
  if (pen->GetNetBehavior() == NEB_PREDICTED) return TRUE;
  const FLOAT fDistance = Distance(pen->GetAbsPlacement().v, rc_vRelevancePosition);
  if (std::isnan(fDistance)) return FALSE;
  // The smaller limit wins: with an entity distance of 500 and a global maximum of 300, an entity
  // 400 away is not relevant.
  return fDistance <= std::min(pen->GetRelevantDistance(), net_fMaxRelevantDistance);
}

INDEX CRemoteClient::FindRelevant(HANDLE h) const {
  // The index found holds only until the set changes, since PackUpdates sorts the records and
  // RemoveFromRelevant moves the last one into a gap.
  for (INDEX i = 0; i < rc_areRelevant.Count(); i++) {
    if (rc_areRelevant[i].re_hEntity.GetHandle() == h) return i;
  }
  return -1;
}

namespace {
class CRelevantCollector : public CEntityIterator {
 public:
  explicit CRelevantCollector(CRemoteClient& rc) : rc_rc(rc) {}
  void ProcessEntity(Handle<CEntity> hen) override {
    CEntity* pen = hen.Get();
    // Entities with no network behavior get neither a record nor a place in the irrelevant ring.
    if (pen != nullptr && pen->GetNetBehavior() != NEB_NONE) rc_rc.CollectEntity(hen);
  }

 private:
  CRemoteClient& rc_rc;
};
}  // namespace

void CRemoteClient::BuildRelevantSet() {
  // The records must be destroyed before Clear, which would otherwise drop the only pointers to
  // their baselines and member arrays.
  DestroyRelevantSet();
  rc_areRelevant.Clear();
  rc_areRelevant.SetAllocationStep(128);
  rc_areRelevant.Reserve(256);
  CRelevantCollector rc(*this);
  wldIterateEntities(&rc);
}

INDEX CRemoteClient::AppendRelevant(Handle<CEntity> hen, CEntity* pen) {
  CEntity* penBaseline = NewBaseline(pen);
  if (penBaseline == nullptr) return -1;
  const ULONG ulTemplate = pen->GetTemplateID();
  CNetworkInterface* pni = netGetCurrent();
  if (ulTemplate != 0xFFFFFFFFu && pni != nullptr) {
    CEntity* penTemplate = pni->GetEntityTemplate(ulTemplate);
    // With a template, the baseline starts from the template's values, so the first write carries
    // only what differs from them.
    if (penTemplate != nullptr) netCopyObject(Mp(penBaseline), Mp(penTemplate));
  }
  RelevantEntity& re = rc_areRelevant.Push();
  re.re_hEntity = hen;
  re.re_penBaseline = penBaseline;
  re.re_fPriority = 0.0f;
  re.re_fIncrement = pen->GetUpdatePriority();
  re.re_slFirstGeneral = rc_mcChannel.mc_slNextGeneral;
  re.re_slBaselineGeneral = -1;
  const INDEX ctMembers = netCountReplicatedMembers(penBaseline->mdGetDataType());
  // One allocation holds both tables: five members give ten entries, with the doubts starting at
  // entry 5. A type without replicated members still gets one entry in each half.
  re.re_aslMemberGenerals = new SLONG[size_t(2 * std::max<INDEX>(ctMembers, 1))];
  re.re_aslMemberDoubts = re.re_aslMemberGenerals + std::max<INDEX>(ctMembers, 1);
  for (INDEX i = 0; i < 2 * std::max<INDEX>(ctMembers, 1); i++) re.re_aslMemberGenerals[i] = -1;
  return rc_areRelevant.Count() - 1;
}

void CRemoteClient::CollectEntity(Handle<CEntity> hen) {
  CEntity* pen = hen.Get();
  if (pen == nullptr) return;
  if (!IsRelevant(pen)) {
    rc_hrIrrelevant.Push(hen.GetHandle());
    return;
  }
  const INDEX iRecord = AppendRelevant(hen, pen);
  if (iRecord < 0) return;
  const ENetBehavior eBehavior = pen->GetNetBehavior();
  if (eBehavior == NEB_DYNAMIC || eBehavior == NEB_PREDICTED) {
    CreateEntity(iRecord);
  } else if (eBehavior == NEB_STATIC) {
    // Static entities get their state here through a queued initial update. AddToRelevant leaves
    // this step out, so a static entity that becomes relevant later sends its differences through
    // PackUpdates.
    InitialUpdate(iRecord);
  }
}

void CRemoteClient::AddToRelevant(Handle<CEntity> hen) {
  CEntity* pen = hen.Get();
  if (pen == nullptr) return;
  if (!IsRelevant(pen)) {
    rc_hrIrrelevant.Push(hen.GetHandle());
    return;
  }
  const INDEX iRecord = AppendRelevant(hen, pen);
  if (iRecord < 0) return;
  const ENetBehavior eBehavior = pen->GetNetBehavior();
  if (eBehavior == NEB_DYNAMIC || eBehavior == NEB_PREDICTED) CreateEntity(iRecord);
}

void CRemoteClient::RemoveFromRelevant(Handle<CEntity> hen) {
  const INDEX i = FindRelevant(hen.GetHandle());
  if (i < 0) {
    // The receiver is told nothing about an entity that was not in its relevant set.
    rc_hrIrrelevant.Remove(hen.GetHandle());
    return;
  }
  DestroyRecord(rc_areRelevant[i]);
  // The last record fills the gap, which keeps removal cheap but changes the order. Its pointers
  // now live in slot i, so the duplicate is popped without being destroyed.
  rc_areRelevant[i] = rc_areRelevant[rc_areRelevant.Count() - 1];
  rc_areRelevant.Pop();
  CEntity* pen = hen.Get();
  // A live static entity gets no delete message when it leaves the set; other entities, and
  // handles that no longer resolve, do.
  if (pen == nullptr || pen->GetNetBehavior() != NEB_STATIC) {
    CNMDeleteEntity nm;
    nm.de_hEntity = hen;
    rc_mcChannel.QueueMessage(&nm);
  }
}

Handle<CEntity> CRemoteClient::MessageHandle(Handle<CEntity> hen) {
  if (rc_bDemoRecorder && netIsRemote()) return Handle<CEntity>(netClientReverseMapEntityHandle(hen.GetHandle()));
  return hen;
}

void CRemoteClient::InitialUpdate(INDEX iRecord) {
  RelevantEntity& re = rc_areRelevant[iRecord];
  CEntity* pen = re.re_hEntity.Get();
  if (pen == nullptr) return;
  const Handle<CEntity> hMessage = MessageHandle(re.re_hEntity);
  pen->PreSendUpdate();
  pen->AdjustBaseline(re.re_penBaseline, rc_iClient);
  // SetData is given only the handle and picks up what this write packed, so the write has to come
  // first.
  WriteUpdate(pen, re.re_penBaseline);
  CNMInitialUpdate nm;
  nm.SetData(hMessage);
  // The strings are queued ahead of the message whose data refers to them.
  AnnounceStrings();
  rc_mcChannel.QueueMessage(&nm);
  // Reliable: the receiver will have it, so the baseline advances now.
  netCopyObject(Mp(re.re_penBaseline), Mp(pen));
}

void CRemoteClient::CreateEntity(INDEX iRecord) {
  RelevantEntity& re = rc_areRelevant[iRecord];
  CEntity* pen = re.re_hEntity.Get();
  if (pen == nullptr) return;
  const ULONG ulTemplate = pen->GetTemplateID();
  CEntityClass* pec = pen->en_pecClass.Get();
  CNetworkInterface* pni = netGetCurrent();
  if (pec == nullptr || pni == nullptr) return;
  CString strFile = pec->GetFileName();
  const long slModule = pni->GetModuleIndex(strFile);
  const SLONG slClassID = pec->GetResourceID();
  // Without a module index or a class ID the receiver could not be told what to create, so nothing
  // is queued.
  if (slModule == -1 || slClassID == -1) return;
  const Handle<CEntity> hMessage = MessageHandle(re.re_hEntity);
  pen->PreSendUpdate();
  pen->AdjustBaseline(re.re_penBaseline, rc_iClient);
  WriteUpdate(pen, re.re_penBaseline);
  CNMCreateEntity nm;
  nm.SetData(hMessage, ulTemplate, slModule, slClassID);
  AnnounceStrings();
  rc_mcChannel.QueueMessage(&nm);
  // Reliable: what the create carries is the baseline from now on.
  if (nm.GetDataSize() > 0) {
    // The message's own bytes are read back instead of copying the entity, so only the members it
    // carried change in the baseline.
    pakSetPackedData(nm.ce_pubData, nm.GetDataSize());
    pakRewindPacker();
    netReadUpdateObject(Mp(re.re_penBaseline));
  }
}

void CRemoteClient::RetestIrrelevant() {
  const INDEX ct = rc_hrIrrelevant.Count();
  if (ct == 0) return;
  // The count is spread so that the whole ring is retested in about one interval: a step of 0.05,
  // 200 handles and an interval of 2 give 0.05 x 200 / 2 + 1 = 6 tests. The added 1 keeps a short
  // ring moving. A zero interval gives infinity, and the next line then tests the whole ring.
  const DOUBLE dTests = DOUBLE(simGetStep()) * ct / DOUBLE(net_fRelevantTestsInterval) + 1.0;
  INDEX ctTests = std::isfinite(dTests) && dTests < DOUBLE(ct) ? std::max<INDEX>(INDEX(dTests), 0) : ct;
  while (ctTests > 0 && rc_hrIrrelevant.Count() > 0) {
    const Handle<CEntity> hen(rc_hrIrrelevant.PopOldest());
    CEntity* pen = hen.Get();
    if (pen == nullptr) {
      // Gone from the world: nothing is left to test.
      ctTests--;
      continue;
    }
    if (IsRelevant(pen)) {
      // An entity that became relevant uses up no test. The loop still ends, because such an
      // entity leaves the ring.
      AddToRelevant(hen);
    } else {
      // Pushed back as the newest, it waits until the handles ahead of it have had their turn.
      rc_hrIrrelevant.Push(hen.GetHandle());
      ctTests--;
    }
  }
}

namespace {
int ByPriority(const void* pA, const void* pB) {
  const FLOAT fA = static_cast<const RelevantEntity*>(pA)->re_fPriority;
  const FLOAT fB = static_cast<const RelevantEntity*>(pB)->re_fPriority;
  // The signs are reversed, so qsort puts the highest priority first.
  return fA < fB ? 1 : (fA > fB ? -1 : 0);
}
}  // namespace

void CRemoteClient::PackUpdates(CMessageBatch* pmb, UBYTE*& pubCursor, SLONG slRemaining) {
  CProfileSample ps("PackUpdates");
  if (rc_areRelevant.Count() > 1) {
    qsort(&rc_areRelevant[0], size_t(rc_areRelevant.Count()), sizeof(RelevantEntity), &ByPriority);
  }
  INDEX i = 0, k = 0;
  while (i < rc_areRelevant.Count()) {
    // The clock is read only after every net_ctUpdateTimeCheckStep updates. With a step of 10, the
    // deadline is checked after 10 and 20 updates, so a pass can run a little over it.
    if (k >= net_ctUpdateTimeCheckStep) {
      if (timUptimeNow() > rc_tmUpdateDeadline) break;
      k -= net_ctUpdateTimeCheckStep;
    }
    RelevantEntity& re = rc_areRelevant[i];
    CEntity* pen = re.re_hEntity.Get();
    if (pen == nullptr || !IsRelevant(pen)) {
      // The handle is copied because RemoveFromRelevant overwrites the slot that re refers to. The
      // index stays where it is, since another record now sits in that slot.
      const Handle<CEntity> hen = re.re_hEntity;
      RemoveFromRelevant(hen);
      if (pen != nullptr) rc_hrIrrelevant.Push(hen.GetHandle());
      continue;
    }
    if (!UpdateEntity(re, pmb, pubCursor, slRemaining)) break;
    i++;
    k++;
  }
  for (INDEX j = 0; j < rc_areRelevant.Count(); j++) {
    // Waiting raises priority: a record with increment 2 passed over three times reaches 6 and
    // sorts ahead of one with increment 5 that has just been sent and stands at 5.
    rc_areRelevant[j].re_fPriority += rc_areRelevant[j].re_fIncrement;
  }
}

BOOL CRemoteClient::UpdateEntity(RelevantEntity& re, CMessageBatch* pmb, UBYTE*& pubCursor,
                                 SLONG& slRemaining) {
  CProfileSample ps("UpdateEntity");
  ScratchIndexes().PopAll();
  CEntity* pen = re.re_hEntity.Get();
  // TRUE lets PackUpdates go on to the next record, even if nothing was sent for this one; FALSE
  // means the batch is full and ends the pass.
  if (pen == nullptr) return TRUE;
  pen->PreSendUpdate();
  pen->AdjustBaseline(re.re_penBaseline, rc_iClient);
  WriteUpdate(pen, re.re_penBaseline, re.re_aslMemberDoubts);
  // A receiver must have a string before an index of it. The strings go into this batch ahead
  // of the update (reliable, so the receiver takes them first); announced only through the
  // queue, they would leave with the next batch and the update would wait a pass for them, a
  // demo showing the change one block after the host had it. Strings that do not fit are
  // queued and the update waits for a later pass.
  if (!PackStrings(pmb, pubCursor, slRemaining)) {
    AnnounceStrings();
    return TRUE;
  }
  const BOOL bEmpty = pakGetDataSize() == 0;
  // A static entity without changes sends no message, while for other behaviors an empty update
  // still goes out.
  if (pen->GetNetBehavior() == NEB_STATIC && bEmpty) {
    re.re_fIncrement = pen->GetUpdatePriority();
    return TRUE;
  }
  CNMUpdateEntity* pnm = new CNMUpdateEntity;
  pnm->SetData(re.re_hEntity);
  const SLONG slBefore = slRemaining;
  slRemaining -= pnm->GetMaxSize();
  // The maximum size must fit the remaining budget before packing is tried. AddAndPack gets the
  // amount from before the deduction, as it still has this message to place.
  if (slRemaining < 0 || !pmb->AddAndPack(pnm, pubCursor, slBefore)) {
    delete pnm;
    return FALSE;
  }
  if (rc_bDemoRecorder && demGetRecorderKind() == 2) demRecordMessage(pnm);
  // The baseline is left alone here, because an unreliable update may never arrive;
  // OnBatchDelivered advances it.
  re.re_fPriority = 0.0f;
  if (pnm->GetDataSize() > 0) re.re_fIncrement = pen->GetUpdatePriority();
  return TRUE;
}

void CRemoteClient::OnBatchDelivered(CMessageBatch* pmb) {
  const SLONG slGeneral = pmb->mb_slGeneralSequence;
  // Each message taken from the batch belongs to this loop, which deletes it whether or not it was
  // used.
  while (CNetworkMessage* pnm = pmb->TakeFirstUnreliable()) {
    CNMUpdateEntity* pnmUpdate = pnm->nm_eType == NMT_UPDATE ? static_cast<CNMUpdateEntity*>(pnm) : nullptr;
    CEntity* pen = pnmUpdate != nullptr ? pnmUpdate->ue_hEntity.Get() : nullptr;
    const INDEX i =
        pen != nullptr && pnmUpdate->GetDataSize() > 0 ? FindRelevant(pnmUpdate->ue_hEntity.GetHandle()) : -1;
    if (i >= 0) {
      RelevantEntity& re = rc_areRelevant[i];
      // A batch that left before this record existed was written for an entity the receiver
      // has deleted since: it says nothing about this baseline. A batch older than updates
      // already read in sets only the members they did not carry.
      if (slGeneral >= re.re_slFirstGeneral) {
        re.re_fPriority = pen->GetUpdatePriority();
        pakSetPackedData(pnmUpdate->ue_pubData, pnmUpdate->GetDataSize());
        pakRewindPacker();
        // The per-member numbers let acknowledgements come in any order: if batch 7 set member A
        // and batch 5, carrying A and B, is confirmed later, B is taken from 5 and A keeps the
        // value from 7.
        netReadUpdateObjectSince(Mp(re.re_penBaseline), re.re_aslMemberGenerals, re.re_aslMemberDoubts,
                                 slGeneral);
        re.re_slBaselineGeneral = std::max(re.re_slBaselineGeneral, slGeneral);
      }
    }
    delete pnm;
  }
}

void CRemoteClient::OnBatchLost(CMessageBatch* pmb) {
  const SLONG slGeneral = pmb->mb_slGeneralSequence;
  while (CNetworkMessage* pnm = pmb->TakeFirstUnreliable()) {
    if (pnm->nm_eType == NMT_UPDATE) {
      CNMUpdateEntity* pnmUpdate = static_cast<CNMUpdateEntity*>(pnm);
      CEntity* pen = pnmUpdate->ue_hEntity.Get();
      if (pen != nullptr) {
        const HANDLE h = pnmUpdate->ue_hEntity.GetHandle();
        for (INDEX i = 0; i < rc_areRelevant.Count(); i++) {
          RelevantEntity& re = rc_areRelevant[i];
          if (re.re_hEntity.GetHandle() != h) continue;
          // The lost update raises the priority so the entity is tried again sooner. The baseline
          // has not moved, so the next write still finds the same differences.
          re.re_fPriority += pen->GetUpdatePriority();
          // A batch given up may still have arrived (only its acknowledgement was lost): what it
          // carried is sent again until a newer update of it is known to have arrived.
          if (slGeneral >= re.re_slFirstGeneral && pnmUpdate->GetDataSize() > 0) {
            pakSetPackedData(pnmUpdate->ue_pubData, pnmUpdate->GetDataSize());
            pakRewindPacker();
            netMarkUpdateMembers(Mp(re.re_penBaseline), re.re_aslMemberDoubts, slGeneral);
          }
        }
      }
    }
    delete pnm;
  }
}

void CRemoteClient::OnWorldStop() {
  // Only the world's messages and records go; the table of sent strings is kept.
  rc_mcChannel.DropWorldMessages();
  DestroyRelevantSet();
}

void CRemoteClient::WriteFullUpdate(Handle<CEntity> hen) {
  CEntity* pen = hen.Get();
  if (pen == nullptr) {
    // The flag is static, so a missing entity is logged once for the whole run, not once per call.
    static BOOL _bReported = FALSE;
    if (!_bReported) corLogGuardBreach();
    _bReported = TRUE;
    return;
  }
  // A new default baseline, without the template's values, makes the update carry everything that
  // differs from the class defaults. It is needed only for this write and is deleted at the end.
  CEntity* penScratch = NewBaseline(pen);
  if (penScratch == nullptr) return;
  WriteUpdate(pen, penScratch);
  CNMUpdateEntity nm;
  // A client's full update names the entity by the server's handle.
  nm.SetData(Handle<CEntity>(netClientReverseMapEntityHandle(hen.GetHandle())));
  AnnounceStrings();
  rc_mcChannel.QueueMessage(&nm);
  penScratch->DeleteInternally();
}

}  // namespace DrovaneEngine
