// Tests of the server's per-receiver record: which entities are relevant, what is sent when they
// enter and leave the set, how updates are packed by priority within a batch and a time budget,
// and how baselines advance only with what the receiver is known to hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "ChannelTestSupport.h"
#include "Core/Ident.h"
#include "Core/ResourceFile.h"
#include "NetRoleTestSupport.h"
#include "network/Neighbours.h"
#include "network/NetworkSettings.h"
#include "network/Packer.h"
#include "network/RemoteClient.h"
#include "network/Replication.h"
#include "tests/support/SimulationClock.h"
#include "tests/world/WorldTestSupport.h"
#include "world/entities/EntityProperties.h"

namespace nettest {
namespace {

using wldtest::CaptureLines;

// An entity whose network behaviour, priority, range and position the test sets.
class CRepActor : public CEntity {
  MD_DECLARE_CLASS(CRepActor)
 public:
  FLOAT ra_f = 0.0f;
  SLONG ra_sl = 0;
  IDENT ra_id = IDENT();
  SLONG ra_slBehavior = NEB_DYNAMIC;
  FLOAT ra_fPriority = 1.0f;
  FLOAT ra_fRange = 1.0e30f;
  Vector3f ra_vPos{0.0f, 0.0f, 0.0f};
  ENetBehavior GetNetBehavior() override { return ENetBehavior(ra_slBehavior); }
  FLOAT GetUpdatePriority() override { return ra_fPriority; }
  FLOAT GetRelevantDistance() override { return ra_fRange; }
  QuatVect GetAbsPlacement() override { return {Quaternion4f::Identity(), ra_vPos}; }
};

// A server role whose module list holds the actors' file and whose outgoing strings are the
// replication string table.
class CRecordRole : public CTestRole {
 public:
  explicit CRecordRole(ERoleKind e, CStringArray& astr) : CTestRole(e), rr_astr(astr) {}
  long GetModuleIndex(CString& strModule) override { return strModule == "Temp/RepActors.ecl" ? 0 : -1; }
  CString GetOutgoingString(long i) override {
    return i >= 0 && i < rr_astr.Count() ? rr_astr[INDEX(i)] : CString("");
  }
  CStringArray& rr_astr;
};

std::vector<SLONG> Types(const CMessageChannel& mc) {
  std::vector<SLONG> a;
  for (INDEX i = 0; i < mc.mc_rqOutgoing.Count(); i++) a.push_back(mc.mc_rqOutgoing[i]->nm_eType);
  return a;
}

class ReplicationRecordTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    wldtest::CWorldTest::SetUp();
    static bool _bDeclared = false;
    if (!_bDeclared) {
      _bDeclared = true;
      MD_BEGIN_CLASS(CRepActor, "CRepActor", 1, "CEntity", 0);
      MD_MEMBER(ra_f, "FLOAT", "", "1", SMF_NETUPDATE);
      MD_MEMBER(ra_sl, "SLONG", "", "2", SMF_NETUPDATE);
      MD_MEMBER(ra_id, "IDENT", "", "3", SMF_NETUPDATE);
      MD_END_CLASS();
    }
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    tstSetSimulationClock(Time{0}, 1.0f / 60);
    wldSetCurrent(m_pwo);  // the test's simulation holds no world
    m_pecActor = NewClass("CRepActor", "CTstProperties");
    m_pecActor->CreateNetworkDescriptor();
    m_prf = new CResourceFile;
    m_prf->AddRef();
    m_prf->SetFileName("Temp/RepActors.ecl");
    m_prf->RegisterResource(m_pecActor, 7);
    m_prole = std::make_unique<CRecordRole>(RK_SERVER, m_astrTable);
    netSetCurrent(m_prole.get());
    net_psaStringArray = &m_astrTable;
    CConnection& cn = m_ci.ci_acnConnections[0];
    cn.cn_bUsed = TRUE;
    cn.cn_iState = 1;
    cn.cn_adrAddress = CIPAddress{LOOPBACK, 9, 0x1230};
    m_rc.Open(0);
    m_rc.rc_mcChannel.BindInterface(&m_ci);
    m_rc.rc_mcChannel.SetMaxBPS(100000);
  }
  void TearDown() override {
    m_rc.Reset();
    net_psaStringArray = nullptr;
    netSetCurrent(nullptr);
    m_prole.reset();
    wldSetCurrent(nullptr);
    wldDestroyWorld(m_pwo);
    m_pwo = wldCreateWorld();
    if (m_prf != nullptr) m_prf->RemRef();
    timSetTestClocks(FALSE);
    wldtest::CWorldTest::TearDown();
  }
  CRepActor* Spawn(SLONG slBehavior, Vector3f vPos = {0.0f, 0.0f, 0.0f}, FLOAT fRange = 1.0e30f) {
    wldtest::CTstProperties* pep = NewProperties("", m_pecActor);
    pep->CreateEntity();
    CRepActor* pen = static_cast<CRepActor*>(pep->ep_penEntity);
    pen->ra_slBehavior = slBehavior;
    pen->ra_vPos = vPos;
    pen->ra_fRange = fRange;
    return pen;
  }
  static CMetaPointer Mp(CEntity* pen) { return CMetaPointer(pen->mdGetDataType(), pen); }
  RelevantEntity& Record(CEntity* pen) {
    const INDEX i = m_rc.FindRelevant(Handle<CEntity>(pen).GetHandle());
    EXPECT_GE(i, 0);
    return m_rc.rc_areRelevant[std::max<INDEX>(i, 0)];
  }
  CRepActor* Baseline(CEntity* pen) { return static_cast<CRepActor*>(Record(pen).re_penBaseline); }
  void DropQueued() { m_rc.rc_mcChannel.ClearQueues(); }
  // One packing pass into a fresh batch with the room given; the batch is the caller's.
  std::unique_ptr<CMessageBatch> Pack(SLONG slRoom = 900) {
    auto pmb = std::make_unique<CMessageBatch>();
    pmb->mb_slGeneralSequence = m_rc.rc_mcChannel.mc_slNextGeneral++;
    m_aubBatch.assign(1000, 0);
    UBYTE* pub = m_aubBatch.data();
    m_rc.rc_tmUpdateDeadline = timUptimeNow() + Time{netUpdateBudgetUnits(3)};
    m_rc.PackUpdates(pmb.get(), pub, slRoom);
    return pmb;
  }
  static std::vector<HANDLE> UpdatedHandles(const CMessageBatch& mb) {
    std::vector<HANDLE> a;
    for (INDEX i = 0; i < mb.mb_apnmMessages.Count(); i++) {
      if (mb.mb_apnmMessages[i]->nm_eType == NMT_UPDATE) {
        a.push_back(static_cast<CNMUpdateEntity*>(mb.mb_apnmMessages[i])->ue_hEntity.GetHandle());
      }
    }
    return a;
  }
  // A batch of the general number holding an update of the entity against a default object.
  std::unique_ptr<CMessageBatch> UpdateBatch(SLONG slGeneral, CRepActor* pen, FLOAT f, SLONG sl) {
    CRepActor enState, enDefault;
    enState.ra_f = f;
    enState.ra_sl = sl;
    netWriteUpdateObject(Mp(&enState), Mp(&enDefault));
    auto pmb = std::make_unique<CMessageBatch>();
    pmb->mb_slGeneralSequence = slGeneral;
    CNMUpdateEntity* pnm = new CNMUpdateEntity;
    pnm->SetData(Handle<CEntity>(pen));
    pmb->AddMessage(pnm);
    return pmb;
  }

  CEntityClass* m_pecActor = nullptr;
  CResourceFile* m_prf = nullptr;
  CStringArray m_astrTable;
  std::unique_ptr<CRecordRole> m_prole;
  CCommunicationInterface m_ci;
  CRemoteClient m_rc;
  std::vector<UBYTE> m_aubBatch;
};

TEST_F(ReplicationRecordTest, TheRecordsLifeSessionParametersTimeOutAndRecording) {
  // Session parameters go once per change; the avatar's position is the relevance position.
  m_rc.SyncSessionParameters();
  EXPECT_TRUE(Types(m_rc.rc_mcChannel).empty());
  m_rc.rc_spOutgoing.sp_bPublicSlotFree = TRUE;
  m_rc.SyncSessionParameters();
  m_rc.SyncSessionParameters();
  EXPECT_EQ(Types(m_rc.rc_mcChannel), (std::vector<SLONG>{NMT_SESSIONPARAMS}));
  CSessionParams sp;
  sp.sp_iMaxBPS = 12000;
  sp.sp_vAvatarPosition = {5.0f, 0.0f, 0.0f};
  CaptureLines([&] { m_rc.SetIncomingSessionParams(sp); });
  EXPECT_EQ(m_rc.rc_mcChannel.mc_ulMaxBPS, 12000u);
  m_rc.UpdateRelevancePosition();
  EXPECT_EQ(m_rc.rc_vRelevancePosition.x, 5.0f);
  CRepActor* penAvatar = Spawn(NEB_DYNAMIC, {-3.0f, 0.0f, 0.0f});
  m_rc.SetAvatar(Handle<CEntity>(penAvatar));
  m_rc.UpdateRelevancePosition();
  EXPECT_EQ(m_rc.rc_vRelevancePosition.x, -3.0f);
  // Silence past the problems time-out.
  EXPECT_FALSE(m_rc.HasTimedOut());
  timAdvanceTestUptime(Time::FromSeconds(net_fProblemsTimeout + 0.5f));
  EXPECT_TRUE(m_rc.HasTimedOut());
  // Strings a client announces; an index no client could need is refused.
  m_rc.AddIncommingString(3, "Door");
  EXPECT_STREQ(m_rc.rc_astrIncomingStrings[3].c_str(), "Door");
  CaptureLines([&] { m_rc.AddIncommingString(0x7FFFFFFF, "Huge"); });
  EXPECT_EQ(m_rc.rc_astrIncomingStrings.Count(), 4);
  // Recording: record 17 on a demo channel in state 3; stopping frees the record.
  m_rc.StartRecording();
  EXPECT_EQ(m_rc.rc_iClient, 17);
  EXPECT_EQ(m_rc.rc_iState, 3);
  EXPECT_TRUE(m_rc.rc_bDemoRecorder && m_rc.rc_mcChannel.mc_bDemoChannel);
  m_rc.BuildRelevantSet();
  m_rc.StopRecording();
  EXPECT_EQ(m_rc.rc_iClient, -1);
  EXPECT_EQ(m_rc.rc_iState, -1);
  EXPECT_FALSE(m_rc.rc_bDemoRecorder || m_rc.rc_mcChannel.mc_bDemoChannel);
  EXPECT_EQ(m_rc.rc_areRelevant.Count(), 0);
  EXPECT_EQ(m_rc.rc_astrIncomingStrings.Count(), 0);
}

TEST_F(ReplicationRecordTest, RelevanceByBehaviourDistanceAndDemoPlayback) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  struct Row {
    SLONG slBehavior;
    FLOAT fRange, fX, fMax;
    BOOL bRecorderInPlayback, bRelevant;
  } arow[] = {
      {NEB_PREDICTED, 0.0f, 1000.0f, 3.0e38f, FALSE, TRUE},  // predicted: always
      {NEB_DYNAMIC, 0.0f, 0.0f, 3.0e38f, FALSE, TRUE},       // range 0: relevant only at distance 0
      {NEB_DYNAMIC, 0.0f, 0.01f, 3.0e38f, FALSE, FALSE},
      {NEB_STATIC, 10.0f, 10.0f, 3.0e38f, FALSE, TRUE},  // at the range itself
      {NEB_STATIC, 10.0f, 10.5f, 3.0e38f, FALSE, FALSE},
      {NEB_DYNAMIC, 10.0f, 7.0f, 5.0f, FALSE, FALSE},       // the global limit is smaller
      {NEB_DYNAMIC, 1.0e30f, fNaN, 3.0e38f, FALSE, FALSE},  // a distance that is not a number
      {NEB_DYNAMIC, 0.0f, 1000.0f, 3.0e38f, TRUE, TRUE},    // demo recorder while a demo plays
  };
  const FLOAT fOldMax = net_fMaxRelevantDistance;
  for (const Row& row : arow) {
    SCOPED_TRACE(testing::Message() << "behaviour " << row.slBehavior << " range " << row.fRange << " at "
                                    << row.fX);
    CRepActor* pen = Spawn(row.slBehavior, {row.fX, 0.0f, 0.0f}, row.fRange);
    net_fMaxRelevantDistance = row.fMax;
    CRecordRole roleDemo(RK_DEMO, m_astrTable);
    if (row.bRecorderInPlayback) netSetCurrent(&roleDemo);
    m_rc.rc_bDemoRecorder = row.bRecorderInPlayback;
    EXPECT_EQ(m_rc.IsRelevant(pen), row.bRelevant);
    m_rc.rc_bDemoRecorder = FALSE;
    netSetCurrent(m_prole.get());
  }
  net_fMaxRelevantDistance = fOldMax;
}

TEST_F(ReplicationRecordTest, TheUpdateBudgetOfThreeMillisecondsIsItsUnitsPastTheSend) {
  EXPECT_EQ(netUpdateBudgetUnits(3), 12845056);
  EXPECT_EQ(netUpdateBudgetUnits(1000), SQUAD(65536) * 65536);
  const Time tmNow = timUptimeNow();
  m_rc.Send();
  EXPECT_EQ(m_rc.rc_tmUpdateDeadline.value - tmNow.value, 12845056);
}

TEST_F(ReplicationRecordTest, PackingStopsAtTheDeadlineOnlyWhenTheClockIsRead) {
  std::vector<CRepActor*> apen;
  for (INDEX i = 0; i < 40; i++) apen.push_back(Spawn(NEB_DYNAMIC));
  m_rc.BuildRelevantSet();
  DropQueued();
  for (CRepActor* pen : apen) pen->ra_sl = 5;
  // The deadline has passed: the clock is read after the 30th update, which ends the pass.
  auto pmb = std::make_unique<CMessageBatch>();
  std::vector<UBYTE> aub(4000);
  UBYTE* pub = aub.data();
  m_rc.rc_tmUpdateDeadline = timUptimeNow() - Time{1};
  m_rc.PackUpdates(pmb.get(), pub, 4000);
  EXPECT_EQ(UpdatedHandles(*pmb).size(), 30u);
  // Within the budget every update fits.
  auto pmb2 = std::make_unique<CMessageBatch>();
  pub = aub.data();
  m_rc.rc_tmUpdateDeadline = timUptimeNow() + Time{netUpdateBudgetUnits(3)};
  m_rc.PackUpdates(pmb2.get(), pub, 4000);
  EXPECT_EQ(UpdatedHandles(*pmb2).size(), 40u);
}

TEST_F(ReplicationRecordTest, BuildingTheSetCreatesDynamicsUpdatesStaticsAndRingsTheRest) {
  CRepActor* penDynamic = Spawn(NEB_DYNAMIC);
  penDynamic->ra_sl = 7;
  CRepActor* penStatic = Spawn(NEB_STATIC);
  penStatic->ra_f = 2.5f;
  CRepActor* penFar = Spawn(NEB_DYNAMIC, {100.0f, 0.0f, 0.0f}, 10.0f);
  CRepActor* penNone = Spawn(NEB_NONE);
  m_rc.BuildRelevantSet();
  EXPECT_EQ(m_rc.rc_areRelevant.Count(), 2);
  EXPECT_EQ(m_rc.rc_hrIrrelevant.Count(), 1);
  EXPECT_TRUE(m_rc.rc_hrIrrelevant.Contains(Handle<CEntity>(penFar).GetHandle()));
  EXPECT_LT(m_rc.FindRelevant(Handle<CEntity>(penNone).GetHandle()), 0);
  ASSERT_EQ(Types(m_rc.rc_mcChannel), (std::vector<SLONG>{NMT_CREATE_ENTITY, NMT_INITIAL_UPDATE}));
  // Both messages are reliable: the baselines hold what they carried at once.
  EXPECT_EQ(Baseline(penDynamic)->ra_sl, 7);
  EXPECT_EQ(Baseline(penStatic)->ra_f, 2.5f);
  EXPECT_TRUE((Baseline(penStatic)->en_ulFlags & ENF_BASELINE) != 0);
  const CNMCreateEntity* pnm = static_cast<const CNMCreateEntity*>(m_rc.rc_mcChannel.mc_rqOutgoing[0]);
  EXPECT_EQ(pnm->ce_iModuleIndex, 0);
  EXPECT_EQ(pnm->ce_slClassID, m_pecActor->GetResourceID());
  // A static entity spawned later gets no message; a dynamic one a create.
  DropQueued();
  CRepActor* penLateStatic = Spawn(NEB_STATIC);
  CRepActor* penLateDynamic = Spawn(NEB_DYNAMIC);
  m_rc.AddToRelevant(Handle<CEntity>(penLateStatic));
  m_rc.AddToRelevant(Handle<CEntity>(penLateDynamic));
  EXPECT_EQ(Types(m_rc.rc_mcChannel), (std::vector<SLONG>{NMT_CREATE_ENTITY}));
  EXPECT_EQ(m_rc.rc_areRelevant.Count(), 4);
}

TEST_F(ReplicationRecordTest, EmptyUpdatesGoForDynamicEntitiesOnlyAndResetTheirPriority) {
  CRepActor* penDynamic = Spawn(NEB_DYNAMIC);
  CRepActor* penStatic = Spawn(NEB_STATIC);
  m_rc.BuildRelevantSet();
  DropQueued();
  Record(penDynamic).re_fPriority = 5.0f;
  Record(penStatic).re_fPriority = 5.0f;
  auto pmb = Pack();
  EXPECT_EQ(UpdatedHandles(*pmb), (std::vector<HANDLE>{Handle<CEntity>(penDynamic).GetHandle()}));
  EXPECT_EQ(static_cast<CNMUpdateEntity*>(pmb->mb_apnmMessages[0])->GetDataSize(), 0);
  // Reset to 0 by the send, then the increment of the pass; the static one only grew.
  EXPECT_EQ(Record(penDynamic).re_fPriority, 1.0f);
  EXPECT_EQ(Record(penStatic).re_fPriority, 6.0f);
}

TEST_F(ReplicationRecordTest, PrioritiesOnSendDeliveryAndLoss) {
  CRepActor* pen = Spawn(NEB_DYNAMIC);
  pen->ra_fPriority = 2.0f;
  m_rc.BuildRelevantSet();
  DropQueued();
  struct Row {
    const char* strEvent;
    FLOAT fExpected;
  } arow[] = {
      {"pack", 2.0f},       // 0 on entry, + increment
      {"change", 2.0f},     // sent: 0, + increment
      {"lost", 4.0f},       // + the entity's priority
      {"change", 2.0f},     // sent again
      {"delivered", 2.0f},  // the entity's priority
      {"pack", 2.0f},       // an empty update was sent, then the increment
  };
  std::unique_ptr<CMessageBatch> pmbLast;
  for (const Row& row : arow) {
    SCOPED_TRACE(row.strEvent);
    const std::string str = row.strEvent;
    if (str == "pack") {
      pmbLast = Pack();
    } else if (str == "change") {
      pen->ra_sl++;
      pmbLast = Pack();
    } else if (str == "lost") {
      m_rc.OnBatchLost(pmbLast.get());
      EXPECT_TRUE(pmbLast->IsEmpty());
    } else {
      m_rc.OnBatchDelivered(pmbLast.get());
      EXPECT_EQ(Baseline(pen)->ra_sl, pen->ra_sl);
    }
    EXPECT_EQ(Record(pen).re_fPriority, row.fExpected);
  }
}

TEST_F(ReplicationRecordTest, HigherPrioritiesGoFirstAndAFullBatchLeavesTheRestGrowing) {
  std::vector<CRepActor*> apen;
  for (INDEX i = 0; i < 5; i++) {
    apen.push_back(Spawn(NEB_DYNAMIC));
    apen.back()->ra_fPriority = FLOAT(i + 1);
  }
  m_rc.BuildRelevantSet();
  DropQueued();
  for (INDEX i = 0; i < 5; i++) {
    apen[i]->ra_sl = 1000 + i;
    Record(apen[i]).re_fPriority = FLOAT(10 * i);
  }
  // Room for two of these updates but not for three.
  CRepActor enProbe, enDefault;
  enProbe.ra_sl = 1000;
  netWriteUpdateObject(Mp(&enProbe), Mp(&enDefault));
  const SLONG slUpdate = pakGetDataSize() + 6;
  auto pmb = Pack(3 * slUpdate - 1);
  EXPECT_EQ(UpdatedHandles(*pmb), (std::vector<HANDLE>{Handle<CEntity>(apen[4]).GetHandle(),
                                                       Handle<CEntity>(apen[3]).GetHandle()}));
  EXPECT_EQ(Record(apen[2]).re_fPriority, 20.0f + 3.0f);
  EXPECT_EQ(Record(apen[4]).re_fPriority, 5.0f);
}

// A new string goes into the update's own batch, ahead of it (a receiver takes the reliable
// string first), so the change is not a batch late; only a string that does not fit waits, and
// its update with it.
TEST_F(ReplicationRecordTest, ANewStringTravelsAheadOfItsUpdateInTheSameBatch) {
  CRepActor* pen = Spawn(NEB_DYNAMIC);
  m_rc.BuildRelevantSet();
  DropQueued();
  Record(pen).re_fPriority = 3.0f;
  pen->ra_id = strConvertStringToID("Lantern");
  auto pmb = Pack();
  ASSERT_EQ(pmb->mb_apnmMessages.Count(), 2);
  ASSERT_EQ(pmb->mb_apnmMessages[0]->nm_eType, NMT_STRINGINDEX);
  const CNMStringIndex* psi = static_cast<const CNMStringIndex*>(pmb->mb_apnmMessages[0]);
  EXPECT_STREQ(psi->si_strText.c_str(), "Lantern");
  EXPECT_TRUE(m_rc.IsStringSent(psi->si_iStringIndex));
  EXPECT_TRUE(pmb->HasReliable());
  EXPECT_EQ(UpdatedHandles(*pmb), (std::vector<HANDLE>{Handle<CEntity>(pen).GetHandle()}));
  EXPECT_TRUE(Types(m_rc.rc_mcChannel).empty());
  // Known now: a later change naming it carries no string again.
  pen->ra_sl = 7;
  auto pmb2 = Pack();
  EXPECT_EQ(pmb2->mb_apnmMessages.Count(), 1);
  EXPECT_EQ(UpdatedHandles(*pmb2).size(), 1u);
  // A string with no room left in the batch is queued, and the update waits for a later pass.
  pen->ra_id = strConvertStringToID("A much longer name of a lantern");
  auto pmb3 = Pack(20);
  EXPECT_TRUE(UpdatedHandles(*pmb3).empty());
  ASSERT_EQ(Types(m_rc.rc_mcChannel), (std::vector<SLONG>{NMT_STRINGINDEX}));
  auto pmb4 = Pack();
  EXPECT_EQ(UpdatedHandles(*pmb4).size(), 1u);
  EXPECT_EQ(m_rc.rc_mcChannel.mc_rqOutgoing.Count(), 1);  // not announced twice
  EXPECT_FALSE(m_rc.IsStringSent(-1));
  EXPECT_FALSE(m_rc.IsStringSent(1000));
}

TEST_F(ReplicationRecordTest, LeavingRangeDeletesAndReturningCreatesAgainFromADefaultBaseline) {
  CRepActor* pen = Spawn(NEB_DYNAMIC, {0.0f, 0.0f, 0.0f}, 10.0f);
  CRepActor* penStatic = Spawn(NEB_STATIC, {0.0f, 0.0f, 0.0f}, 10.0f);
  pen->ra_sl = 3;
  m_rc.BuildRelevantSet();
  DropQueued();
  pen->ra_vPos = {50.0f, 0.0f, 0.0f};
  penStatic->ra_vPos = {50.0f, 0.0f, 0.0f};
  auto pmb = Pack();
  EXPECT_TRUE(UpdatedHandles(*pmb).empty());
  EXPECT_EQ(Types(m_rc.rc_mcChannel), (std::vector<SLONG>{NMT_DELETE_ENTITY}));  // not for the static one
  EXPECT_EQ(m_rc.rc_areRelevant.Count(), 0);
  EXPECT_EQ(m_rc.rc_hrIrrelevant.Count(), 2);
  DropQueued();
  // Still out of range: the re-test puts it back into the ring.
  m_rc.RetestIrrelevant();
  EXPECT_EQ(m_rc.rc_hrIrrelevant.Count(), 2);
  pen->ra_vPos = {1.0f, 0.0f, 0.0f};
  pen->ra_sl = 4;
  for (INDEX i = 0; i < 2 && m_rc.rc_areRelevant.Count() == 0; i++) m_rc.RetestIrrelevant();
  ASSERT_EQ(m_rc.rc_areRelevant.Count(), 1);
  EXPECT_EQ(m_rc.rc_hrIrrelevant.Count(), 1);
  ASSERT_EQ(Types(m_rc.rc_mcChannel), (std::vector<SLONG>{NMT_CREATE_ENTITY}));
  // The create was written against a new default baseline: it carries the unchanged 4 too.
  const CNMCreateEntity* pnm = static_cast<const CNMCreateEntity*>(m_rc.rc_mcChannel.mc_rqOutgoing[0]);
  CRepActor enMirror;
  pakSetPackedData(pnm->ce_pubData, pnm->GetDataSize());
  pakRewindPacker();
  netReadUpdateObject(Mp(&enMirror));
  EXPECT_EQ(enMirror.ra_sl, 4);
  // Removal from the ring fills the hole with the newest entry.
  m_rc.RemoveFromRelevant(Handle<CEntity>(penStatic));
  EXPECT_EQ(m_rc.rc_hrIrrelevant.Count(), 0);
}

TEST_F(ReplicationRecordTest, ReTestsAreSpreadOverTheInterval) {
  for (INDEX i = 0; i < 240; i++) Spawn(NEB_DYNAMIC, {100.0f, 0.0f, 0.0f}, 1.0f);
  m_rc.BuildRelevantSet();
  ASSERT_EQ(m_rc.rc_hrIrrelevant.Count(), 240);
  // 1/60 s of a 2 s interval: trunc(240 / 120 + 1) = 3 tests, which rotate the ring by 3.
  const HANDLE hFirst = m_rc.rc_hrIrrelevant.hr_ahItems[m_rc.rc_hrIrrelevant.hr_iRead];
  m_rc.RetestIrrelevant();
  EXPECT_EQ(m_rc.rc_hrIrrelevant
                .hr_ahItems[(m_rc.rc_hrIrrelevant.hr_iRead + 237) % m_rc.rc_hrIrrelevant.hr_ctAllocated],
            hFirst);
}

// Each baseline member moves only forward: acknowledgements in any order leave it at the value
// of the newest delivered update that carried it, and a batch that left before the record
// existed is not read at all.
TEST_F(ReplicationRecordTest, BaselinesNeverGoBack) {
  struct Delivery {
    SLONG slGeneral;
    FLOAT f;   // 0: not carried
    SLONG sl;  // 0: not carried
  };
  struct Row {
    const char* strCase;
    SLONG slFirstGeneral;
    std::vector<Delivery> adel;
    FLOAT fExpected;
    SLONG slExpected;
    SLONG slExpectedGeneral;
  } arow[] = {
      {"in order", 0, {{1, 0.0f, 10}, {2, 0.0f, 20}}, 0.0f, 20, 2},
      {"reordered acknowledgements", 0, {{2, 0.0f, 20}, {1, 0.0f, 10}}, 0.0f, 20, 2},
      {"older after newer, three deep", 0, {{3, 0.0f, 30}, {1, 0.0f, 10}, {2, 0.0f, 20}}, 0.0f, 30, 3},
      // A -> B -> A: the newer update did not carry the member that went back, so the late
      // acknowledgement of B still sets it, and the next pass sends A again.
      {"a late update of a member the newer one did not carry",
       0,
       {{2, 0.0f, 20}, {1, 5.0f, 0}},
       5.0f,
       20,
       2},
      {"a late update sets only what is not newer", 0, {{2, 2.0f, 0}, {1, 1.0f, 10}}, 2.0f, 10, 2},
      {"a batch that left before the record", 5, {{4, 0.0f, 40}}, 0.0f, 0, -1},
      {"before the record, then after it", 5, {{4, 0.0f, 40}, {6, 0.0f, 60}}, 0.0f, 60, 6},
  };
  CRepActor* pen = Spawn(NEB_DYNAMIC);
  for (const Row& row : arow) {
    SCOPED_TRACE(row.strCase);
    m_rc.OnWorldStop();
    m_rc.rc_mcChannel.mc_slNextGeneral = row.slFirstGeneral;
    m_rc.BuildRelevantSet();
    DropQueued();
    for (const Delivery& del : row.adel) {
      auto pmb = UpdateBatch(del.slGeneral, pen, del.f, del.sl);
      m_rc.OnBatchDelivered(pmb.get());
      EXPECT_TRUE(pmb->IsEmpty());
    }
    EXPECT_EQ(Baseline(pen)->ra_f, row.fExpected);
    EXPECT_EQ(Baseline(pen)->ra_sl, row.slExpected);
    EXPECT_EQ(Record(pen).re_slBaselineGeneral, row.slExpectedGeneral);
  }
}

// A batch given up as lost may have arrived all the same (only its acknowledgement was lost):
// a member it carried is sent again even when the entity went back to the baseline's value,
// until a newer update carrying it is delivered.
TEST_F(ReplicationRecordTest, AMemberOfALostUpdateIsSentAgainUntilANewerOneArrives) {
  CRepActor* pen = Spawn(NEB_DYNAMIC);
  m_rc.BuildRelevantSet();
  DropQueued();
  auto DataOf = [](const CMessageBatch& mb) {
    return static_cast<const CNMUpdateEntity*>(mb.mb_apnmMessages[0])->GetDataSize();
  };
  pen->ra_sl = 5;
  auto pmbB = Pack();
  ASSERT_EQ(UpdatedHandles(*pmbB).size(), 1u);
  m_rc.OnBatchLost(pmbB.get());
  pen->ra_sl = 0;  // back to what the baseline holds
  auto pmbA = Pack();
  ASSERT_EQ(UpdatedHandles(*pmbA).size(), 1u);
  EXPECT_GT(DataOf(*pmbA), 0);  // sent again, though equal to the baseline
  auto pmbAgain = Pack();
  EXPECT_GT(DataOf(*pmbAgain), 0);  // still in doubt while nothing newer is known to have arrived
  m_rc.OnBatchDelivered(pmbA.get());
  auto pmbAfter = Pack();
  ASSERT_EQ(UpdatedHandles(*pmbAfter).size(), 1u);
  EXPECT_EQ(DataOf(*pmbAfter), 0);
  EXPECT_EQ(Baseline(pen)->ra_sl, 0);
}

// An entity that leaves and comes back gets a new record; an update of the old record still in
// flight must not reach the new baseline (the receiver deleted the entity it was meant for).
TEST_F(ReplicationRecordTest, AnUpdateOfAnEarlierRecordIsNotReadIntoANewOne) {
  CRepActor* pen = Spawn(NEB_DYNAMIC, {0.0f, 0.0f, 0.0f}, 10.0f);
  m_rc.BuildRelevantSet();
  DropQueued();
  pen->ra_sl = 9;
  auto pmbOld = Pack();
  ASSERT_EQ(UpdatedHandles(*pmbOld).size(), 1u);
  pen->ra_vPos = {50.0f, 0.0f, 0.0f};
  Pack();
  pen->ra_vPos = {0.0f, 0.0f, 0.0f};
  pen->ra_sl = 0;
  m_rc.rc_hrIrrelevant.Clear();
  m_rc.AddToRelevant(Handle<CEntity>(pen));
  m_rc.OnBatchDelivered(pmbOld.get());
  EXPECT_EQ(Baseline(pen)->ra_sl, 0);
  EXPECT_EQ(Record(pen).re_slBaselineGeneral, -1);
}

TEST_F(ReplicationRecordTest, WorldStopDropsEntityMessagesAndEveryBaseline) {
  Spawn(NEB_DYNAMIC);
  Spawn(NEB_DYNAMIC, {100.0f, 0.0f, 0.0f}, 1.0f);
  m_rc.BuildRelevantSet();
  CNMStringIndex nm;
  nm.SetData(0, "Kept");
  m_rc.rc_mcChannel.QueueMessage(&nm);
  m_rc.OnWorldStop();
  EXPECT_EQ(Types(m_rc.rc_mcChannel), (std::vector<SLONG>{NMT_STRINGINDEX}));
  EXPECT_EQ(m_rc.rc_areRelevant.Count(), 0);
  EXPECT_EQ(m_rc.rc_hrIrrelevant.Count(), 0);
  EXPECT_EQ(m_rc.rc_hrIrrelevant.hr_iRead, 0);
}

TEST_F(ReplicationRecordTest, AFullUpdateCarriesTheWholeStateUnderTheServersHandle) {
  CRepActor* pen = Spawn(NEB_DYNAMIC);
  pen->ra_f = 1.5f;
  pen->ra_sl = 12;
  netRoleStandIns().rs_pfnReverseMapEntityHandle = [](HANDLE h) { return h + 1; };
  m_rc.WriteFullUpdate(Handle<CEntity>(pen));
  netRoleStandIns().rs_pfnReverseMapEntityHandle = nullptr;
  ASSERT_EQ(Types(m_rc.rc_mcChannel), (std::vector<SLONG>{NMT_UPDATE}));
  const CNMUpdateEntity* pnm = static_cast<const CNMUpdateEntity*>(m_rc.rc_mcChannel.mc_rqOutgoing[0]);
  EXPECT_EQ(pnm->ue_hEntity.GetHandle(), Handle<CEntity>(pen).GetHandle() + 1);
  CRepActor enMirror;
  pakSetPackedData(pnm->ue_pubData, pnm->GetDataSize());
  pakRewindPacker();
  netReadUpdateObject(Mp(&enMirror));
  EXPECT_EQ(enMirror.ra_f, 1.5f);
  EXPECT_EQ(enMirror.ra_sl, 12);
  // A handle that does not resolve writes nothing.
  DropQueued();
  CaptureLines([&] { m_rc.WriteFullUpdate(Handle<CEntity>(HANDLE(0x7F00FFFF))); });
  EXPECT_EQ(m_rc.rc_mcChannel.mc_rqOutgoing.Count(), 0);
}

// Through the channel: the record's packet carries the updates, and the acknowledgement of the
// batch advances the baseline.
TEST_F(ReplicationRecordTest, TheChannelPacksUpdatesAndItsAcknowledgementAdvancesTheBaseline) {
  CRepActor* pen = Spawn(NEB_DYNAMIC);
  m_rc.BuildRelevantSet();
  m_rc.Send();  // the create and the session parameters
  pen->ra_sl = 77;
  timAdvanceTestUptime(Time::FromSeconds(0.1f));
  m_rc.Send();
  std::vector<CSentPacket> asp;
  while (CPacket* ppa = m_ci.ci_acnConnections[0].cn_pbOutput.GetFirstPacket()) {
    asp.push_back(CChannelBench::Parse(ppa->pa_aubData + 3, ppa->GetDataSize()));
    ReleasePacket(ppa);
  }
  ASSERT_EQ(asp.size(), 2u);
  ASSERT_EQ(asp[1].abatches.size(), 1u);
  EXPECT_EQ(asp[1].abatches[0].aubTypes, (std::vector<UBYTE>{NMT_UPDATE}));
  EXPECT_NE(Baseline(pen)->ra_sl, 77);
  const std::vector<UBYTE> aubAck = ChannelPacket({ULONG(asp[1].abatches[0].slGeneral)}, {}, {});
  CPacket* ppa = GetPacket();
  ppa->WriteToPacket(5, 0x1230, aubAck.data(), SLONG(aubAck.size()), nullptr, 0);
  m_ci.ci_acnConnections[0].cn_pbInput.AppendPacket(ppa, FALSE);
  m_rc.rc_mcChannel.ReceivePackets();
  EXPECT_EQ(Baseline(pen)->ra_sl, 77);
}

// Damaged and hostile update payloads, read into a mirror as a receiver would and into the
// record's baseline as an acknowledgement would: every truncation, flipped bytes and every
// member index. Nothing outside the replicated members changes, a replicated member is either
// untouched or holds a whole value, and nothing crashes (the sanitizer build runs this too).
TEST_F(ReplicationRecordTest, HostileUpdatePayloadsChangeNothingTheyShouldNot) {
  CRepActor* pen = Spawn(NEB_DYNAMIC);
  m_rc.BuildRelevantSet();
  DropQueued();
  pen->ra_f = -12.5f;
  pen->ra_sl = 0x12345678;
  pen->ra_id = strConvertStringToID("Lantern");
  Pack();  // announces the string
  auto pmb = Pack();
  ASSERT_EQ(UpdatedHandles(*pmb).size(), 1u);
  const CNMUpdateEntity* pnu = static_cast<const CNMUpdateEntity*>(pmb->mb_apnmMessages[0]);
  const std::vector<UBYTE> aubUpdate(pnu->ue_pubData, pnu->ue_pubData + pnu->GetDataSize());
  ASSERT_GT(aubUpdate.size(), 9u);
  const IDENT idLantern = strConvertStringToID("Lantern");
  auto Check = [&](const CRepActor& en, const char* strCase) {
    SCOPED_TRACE(strCase);
    // The members outside the update keep the mirror's own values.
    EXPECT_EQ(en.ra_slBehavior, -7);
    EXPECT_EQ(en.ra_fPriority, 42.0f);
    EXPECT_EQ(en.ra_fRange, 3.0f);
    EXPECT_EQ(en.ra_vPos.x, 9.0f);
    EXPECT_EQ(en.en_ulFlags, ENF_BASELINE);
    EXPECT_TRUE(en.ra_id == IDENT() || en.ra_id == idLantern || m_astrTable.Count() > 1);
  };
  auto Read = [&](const std::vector<UBYTE>& aub, CRepActor& en) {
    CaptureLines([&] {
      pakSetPackedData(aub.data(), SLONG(aub.size()));
      pakRewindPacker();
      netReadUpdateObject(Mp(&en));
    });
  };
  auto Mirror = [](CRepActor& en) {
    en.ra_slBehavior = -7;
    en.ra_fPriority = 42.0f;
    en.ra_fRange = 3.0f;
    en.ra_vPos = {9.0f, 9.0f, 9.0f};
    en.en_ulFlags = ENF_BASELINE;
  };
  // Every truncation: each member is its old value or its whole new one.
  for (size_t ct = 0; ct < aubUpdate.size(); ct++) {
    CRepActor en;
    Mirror(en);
    Read(std::vector<UBYTE>(aubUpdate.begin(), aubUpdate.begin() + ct), en);
    Check(en, "truncated");
    EXPECT_TRUE(en.ra_f == 0.0f || en.ra_f == -12.5f) << ct;
    EXPECT_TRUE(en.ra_sl == 0 || en.ra_sl == 0x12345678) << ct;
  }
  // Every member index: those of the class take the value, the others end the update unread.
  for (INDEX iMember = 0; iMember < 256; iMember++) {
    CRepActor en;
    Mirror(en);
    pakPreparePacker();
    pakWriteUBYTE(UBYTE(iMember));
    pakWriteULONG(0x10203040);
    pakWriteUBYTE(1);  // a second member after it
    pakWriteULONG(0x55);
    pakFinishPacker();
    std::vector<UBYTE> aub(static_cast<size_t>(pakGetDataSize()));
    pakGetPackedData(aub.data(), SLONG(aub.size()));
    Read(aub, en);
    Check(en, "member index");
    if (iMember >= 3) {
      EXPECT_TRUE(en.ra_f == 0.0f && en.ra_sl == 0 && en.ra_id == IDENT()) << iMember;
    } else if (iMember == 1) {
      EXPECT_EQ(en.ra_sl, 0x55);  // both values of the 4-byte member were read
    }
  }
  // Seeded flips of bytes and bits, and random tails, into a mirror and into the baseline.
  std::mt19937 rng(2024);
  const INDEX ctTable = m_astrTable.Count();
  for (INDEX iCase = 0; iCase < 3000; iCase++) {
    std::vector<UBYTE> aub = aubUpdate;
    const INDEX ctFlips = 1 + INDEX(rng() % 4);
    for (INDEX i = 0; i < ctFlips; i++) {
      if (rng() % 2 == 0) {
        aub[rng() % aub.size()] ^= UBYTE(1u << (rng() % 8));
      } else {
        aub[rng() % aub.size()] = UBYTE(rng());
      }
    }
    if (iCase % 5 == 0) aub.resize(size_t(rng() % (aub.size() + 8)), UBYTE(rng()));
    CRepActor en;
    Mirror(en);
    Read(aub, en);
    Check(en, "flipped");
    // Acknowledged into the record's baseline, the damage stays inside the replicated members.
    CRepActor* penBaseline = Baseline(pen);
    const SLONG slBehavior = penBaseline->ra_slBehavior;
    const FLOAT fPriority = penBaseline->ra_fPriority;
    auto pmbHostile = std::make_unique<CMessageBatch>();
    pmbHostile->mb_slGeneralSequence = m_rc.rc_mcChannel.mc_slNextGeneral++;
    CNMUpdateEntity* pnm = new CNMUpdateEntity;
    pnm->ue_hEntity = Handle<CEntity>(pen);
    pnm->ue_ctDataSize = INDEX(aub.size());
    pnm->ue_pubData = aub.empty() ? nullptr : new UBYTE[aub.size()];
    if (!aub.empty()) memcpy(pnm->ue_pubData, aub.data(), aub.size());
    pmbHostile->AddMessage(pnm);
    CaptureLines([&] { m_rc.OnBatchDelivered(pmbHostile.get()); });
    EXPECT_EQ(penBaseline->ra_slBehavior, slBehavior);
    EXPECT_EQ(penBaseline->ra_fPriority, fPriority);
    EXPECT_EQ(m_astrTable.Count(), ctTable);  // reading never adds strings
  }
}

}  // namespace
}  // namespace nettest
