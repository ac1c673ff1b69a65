// Entities of a script class replicate through a server's per-receiver record and its channel,
// over real sockets on 127.0.0.1 through a seeded relay that drops a fifth of the datagrams,
// duplicates and reorders others, into mirror objects on the receiving side. Once the changes
// stop, every mirror holds its entity's state as the wire carries it.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/Ident.h"
#include "NetRoleTestSupport.h"
#include "RelayTestSupport.h"
#include "TestPorts.h"
#include "network/MessageChannel.h"
#include "network/NetworkMessages.h"
#include "network/Packer.h"
#include "network/RemoteClient.h"
#include "network/Replication.h"
#include "tests/support/SimulationClock.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityNetworkDescriptor.h"
#include "world/entities/EntityProperties.h"

namespace nettest {
namespace {

const char* const _strScript =
    "ver(1) class CRelayCrate : CEntity {\n"
    "  var _(1) net FLOAT rc_fHeight;\n"
    "  var _(2) net SLONG rc_slCount;\n"
    "  var _(3) net IDENT rc_idState;\n"
    "  var _(4) net CString rc_strLabel;\n"
    "  var _(5) net BOOL rc_bOpen;\n"
    "  var _(6) FLOAT rc_fLocal;\n"
    "};\n"
    "ver(1) class CRelayCrateProperties : CEntityProperties { var _(1) SLONG cp_sl; };\n"
    "entityclass(41, CRelayCrate, CRelayCrateProperties);\n";

// The server role: its outgoing strings are the replication string table.
class CTableRole : public CTestRole {
 public:
  explicit CTableRole(CStringArray& astr) : CTestRole(RK_SERVER), tr_astr(astr) {}
  CString GetOutgoingString(long i) override {
    return i >= 0 && i < tr_astr.Count() ? tr_astr[INDEX(i)] : CString("");
  }
  CStringArray& tr_astr;
};

// The receiving side: strings by index, and a mirror per entity handle that takes the updates
// of that entity in the order the channel hands them out, newest batch only. An update whose
// strings have not arrived waits with every later update of its entity.
class CMirrors {
 public:
  struct CHeld {
    std::vector<UBYTE> aubData;
    SLONG slGeneral;
  };
  std::map<HANDLE, CEntity*> mi_mMirrors;  // owned
  std::map<HANDLE, SLONG> mi_mLastGeneral;
  std::map<HANDLE, std::deque<CHeld>> mi_mHeld;
  CStringArray mi_astrStrings;
  std::vector<bool> mi_abKnown;
  INDEX mi_ctStale = 0, mi_ctHeldForStrings = 0, mi_ctApplied = 0;

  ~CMirrors() {
    for (auto& it : mi_mMirrors) it.second->DeleteInternally();
  }
  void Add(CEntity* pen) {
    CEntity* penMirror = static_cast<CEntity*>(static_cast<CObject*>(mdNew(pen->mdGetDataType()).mp_pObject));
    mi_mMirrors[Handle<CEntity>(pen).GetHandle()] = penMirror;
  }
  void Drain(CMessageChannel& mc) {
    while (CNetworkMessage* pnm = mc.GetNextMessage()) {
      if (pnm->nm_eType == NMT_STRINGINDEX) {
        const CNMStringIndex* psi = static_cast<const CNMStringIndex*>(pnm);
        const INDEX i = psi->si_iStringIndex;
        while (mi_astrStrings.Count() <= i) mi_astrStrings.Push() = "";
        mi_astrStrings[i] = psi->si_strText;
        if (mi_abKnown.size() <= size_t(i)) mi_abKnown.resize(size_t(i) + 1);
        mi_abKnown[size_t(i)] = true;
      } else if (pnm->nm_eType == NMT_UPDATE) {
        const CNMUpdateEntity* pnu = static_cast<const CNMUpdateEntity*>(pnm);
        CHeld held{std::vector<UBYTE>(pnu->ue_pubData, pnu->ue_pubData + pnu->GetDataSize()),
                   pnu->nm_slGeneralSequence};
        mi_mHeld[pnu->ue_hEntity.GetHandle()].push_back(held);
      }
      delete pnm;
    }
    for (auto& it : mi_mHeld) ApplyHeld(it.first, it.second);
  }
  void ApplyHeld(HANDLE h, std::deque<CHeld>& aheld) {
    CEntity* penMirror = mi_mMirrors.count(h) != 0 ? mi_mMirrors[h] : nullptr;
    while (!aheld.empty()) {
      const CHeld& held = aheld.front();
      if (penMirror == nullptr || held.aubData.empty()) {
        aheld.pop_front();
        continue;
      }
      const CMetaPointer mp(penMirror->mdGetDataType(), penMirror);
      CStaticStackArray<INDEX> ai;
      net_psaStringArray = &mi_astrStrings;
      net_paiStringIndexes = &ai;
      net_bReadUpdateCollectStrings = TRUE;
      Load(held.aubData);
      netReadUpdateObject(mp);
      net_bReadUpdateCollectStrings = FALSE;
      net_paiStringIndexes = nullptr;
      bool bKnown = true;
      for (INDEX i = 0; i < ai.Count(); i++)
        bKnown &= ai[i] >= 0 && size_t(ai[i]) < mi_abKnown.size() && mi_abKnown[size_t(ai[i])];
      if (!bKnown) {
        mi_ctHeldForStrings++;
        net_psaStringArray = nullptr;
        return;
      }
      auto itLast = mi_mLastGeneral.find(h);
      if (itLast != mi_mLastGeneral.end() && held.slGeneral <= itLast->second) {
        mi_ctStale++;
      } else {
        Load(held.aubData);
        netReadUpdateObject(mp);
        mi_mLastGeneral[h] = held.slGeneral;
        mi_ctApplied++;
      }
      net_psaStringArray = nullptr;
      aheld.pop_front();
    }
  }
  static void Load(const std::vector<UBYTE>& aub) {
    pakSetPackedData(aub.data(), SLONG(aub.size()));
    pakRewindPacker();
  }
};

class ReplicationRelayTest : public wldtest::CScriptWorldTest {
 protected:
  CCommunicationInterface m_ciServer, m_ciClient;
  CMessageChannel m_mcClient;
  CRemoteClient m_rc;
  CStringArray m_astrServer;
  std::unique_ptr<CTableRole> m_prole;
  CEntityNetworkDescriptor* m_pend = nullptr;
  std::vector<CEntity*> m_apen;

  void SetUp() override {
    wldtest::CScriptWorldTest::SetUp();
    corResetForTests();
    net_strBroadcastAddress = "127.0.0.1";
    net_strLocalHost = "127.0.0.1";
    net_iPort = nettest::FreeTestPorts();
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    tstSetSimulationClock(Time{0}, 1.0f / 60);
    wldSetCurrent(m_pwo);  // the test's simulation holds no world
    m_prole = std::make_unique<CTableRole>(m_astrServer);
    netSetCurrent(m_prole.get());
    CScriptModule* psm = Compile(_strScript, "Temp/ReplicationRelayTest.scm");
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    CEntityClass* pec = nullptr;
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* p = ent_cecClasses.Pointer(i);
      if (p->ec_pdtEntity != nullptr && strcmp(p->ec_pdtEntity->GetNameText(), "CRelayCrate") == 0) pec = p;
    }
    ASSERT_NE(pec, nullptr);
    m_pend = pec->ec_pndNetwork;
    ASSERT_NE(m_pend, nullptr);
    ASSERT_EQ(m_pend->end_aemdMembers.Count(), 6);  // the five and the state index of the adapter
    for (INDEX i = 0; i < 12; i++) {
      CEntityProperties* pep = pec->CreateEntityProperties();
      wldAddEntityProperties(pep, TRUE);
      pep->CreateEntity();
      ASSERT_NE(pep->ep_penEntity, nullptr);
      m_apen.push_back(pep->ep_penEntity);
    }
    wldtest::CaptureLines([&] {
      ASSERT_TRUE(m_ciServer.InitializeNetworkInteface(CIT_SERVER));
      ASSERT_TRUE(m_ciClient.InitializeNetworkInteface(CIT_CLIENT));
    });
  }
  void TearDown() override {
    m_rc.Reset();
    m_ciServer.CloseNetworkInterface();
    m_ciClient.CloseNetworkInterface();
    net_psaStringArray = nullptr;
    netSetCurrent(nullptr);
    m_prole.reset();
    net_strLocalHost = "";
    timSetTestClocks(FALSE);
    wldtest::CScriptWorldTest::TearDown();
  }
  void StepClock() { timAdvanceTestUptime(Time::FromSecondsD(1.0 / 60)); }
  bool Connect(CRelay& rl) {
    rl.rl_uwServer = ServerPort(m_ciServer);
    m_ciClient.InitiateConnectToServer_t(LOOPBACK, rl.rl_rs.rs_uwPort);
    for (INDEX i = 0; i < 2000; i++) {
      m_ciClient.PumpConnections();
      rl.Pump();
      m_ciServer.PumpConnections();
      if (m_ciClient.ProcessConnectToServer()) {
        m_rc.Open(m_ciClient.ci_acnConnections[0].cn_adrAddress.adr_uwID & 15);
        m_rc.rc_mcChannel.BindInterface(&m_ciServer);
        m_rc.rc_mcChannel.SetMaxBPS(200000);
        m_mcClient.Initialize(0);
        m_mcClient.BindInterface(&m_ciClient);
        m_mcClient.SetMaxBPS(200000);
        return true;
      }
      StepClock();
    }
    return false;
  }
  void Step(CRelay& rl, CMirrors& mi) {
    net_psaStringArray = &m_astrServer;
    m_rc.Send();
    net_psaStringArray = nullptr;
    m_mcClient.SendPacket();
    m_ciServer.PumpConnections();
    m_ciClient.PumpConnections();
    rl.Pump();
    m_ciServer.PumpConnections();
    m_ciClient.PumpConnections();
    net_psaStringArray = &m_astrServer;  // acknowledged updates are read into the baselines
    m_rc.rc_mcChannel.ReceivePackets();
    net_psaStringArray = nullptr;
    m_mcClient.ReceivePackets();
    mi.Drain(m_mcClient);
    StepClock();
  }
  // The member's own name, without the class that declares it.
  static std::string Named(const CEntityMemberDescriptor& emd) {
    const std::string str = emd.emd_strName.c_str();
    return str.substr(str.rfind('.') + 1);
  }
  UBYTE* Member(CEntity* pen, INDEX iMember) {
    return reinterpret_cast<UBYTE*>(pen) + m_pend->end_aemdMembers[iMember].emd_slOffset;
  }
  // One member of the entity takes a value of the generator's choosing.
  void Change(CEntity* pen, std::mt19937& rng) {
    static const char* const astrStates[] = {"Closed", "Open", "Broken", "Locked"};
    static const char* const astrLabels[] = {"", "crate", "a longer label of a crate", "x"};
    const INDEX iMember = INDEX(rng() % 5);
    for (INDEX i = 0; i < m_pend->end_aemdMembers.Count(); i++) {
      const CEntityMemberDescriptor& emd = m_pend->end_aemdMembers[i];
      UBYTE* pub = Member(pen, i);
      const std::string strName = Named(emd);
      if (iMember == 0 && strName == "rc_fHeight") {
        const FLOAT f = FLOAT(INDEX(rng() % 20001) - 10000) / 97.0f;
        memcpy(pub, &f, 4);
      } else if (iMember == 1 && strName == "rc_slCount") {
        const SLONG sl = SLONG(rng());
        memcpy(pub, &sl, 4);
      } else if (iMember == 2 && strName == "rc_idState") {
        const IDENT id = strConvertStringToID(astrStates[rng() % 4]);
        memcpy(pub, &id, sizeof(id));
      } else if (iMember == 3 && strName == "rc_strLabel") {
        vmAssignStringSlot(pub, astrLabels[rng() % 4]);  // script members may lie at any address
      } else if (iMember == 4 && strName == "rc_bOpen") {
        const ULONG ul = rng() % 2;
        memcpy(pub, &ul, 4);
      }
    }
  }
  // The members of the entity that its mirror does not hold as the wire carries them.
  SLONG Differences(CEntity* pen, CEntity* penMirror) {
    net_psaStringArray = &m_astrServer;
    netWriteUpdateObject(CMetaPointer(pen->mdGetDataType(), pen),
                         CMetaPointer(penMirror->mdGetDataType(), penMirror));
    net_psaStringArray = nullptr;
    return pakGetDataSize();
  }
};

TEST_F(ReplicationRelayTest, MirrorsEqualTheirEntitiesOnceChangesStopThroughALossyReorderingRelay) {
  const struct {
    unsigned uSeed;
    double dDrop, dDuplicate, dHold;
  } acase[] = {{3, 0.2, 0.05, 0.1}, {91, 0.2, 0.1, 0.3}};
  for (const auto& c : acase) {
    SCOPED_TRACE(c.uSeed);
    CRelay rl(c.uSeed, c.dDrop, c.dDuplicate, c.dHold);
    m_rc.Reset();
    m_ciServer.ResetInterface();
    m_ciClient.ResetInterface();
    m_astrServer.Clear();
    ASSERT_TRUE(Connect(rl));
    CMirrors mi;
    for (CEntity* pen : m_apen) mi.Add(pen);
    net_psaStringArray = &m_astrServer;
    m_rc.BuildRelevantSet();
    net_psaStringArray = nullptr;
    ASSERT_EQ(m_rc.rc_areRelevant.Count(), 12);
    std::mt19937 rng(c.uSeed);
    INDEX iFloat = -1;
    for (INDEX i = 0; i < m_pend->end_aemdMembers.Count(); i++) {
      if (Named(m_pend->end_aemdMembers[i]) == "rc_fHeight") iFloat = i;
    }
    ASSERT_GE(iFloat, 0);
    for (INDEX iStep = 0; iStep < 600; iStep++) {
      for (INDEX i = 0; i < 3; i++) Change(m_apen[rng() % m_apen.size()], rng);
      // A -> B -> A: the first entity's height leaves its value for one step and comes back,
      // so an update of B may be acknowledged after the update of A has been.
      if (iStep % 7 == 0) {
        FLOAT f;
        memcpy(&f, Member(m_apen[0], iFloat), 4);
        const FLOAT fB = f + 5.0f;
        memcpy(Member(m_apen[0], iFloat), &fB, 4);
        Step(rl, mi);
        memcpy(Member(m_apen[0], iFloat), &f, 4);
      }
      Step(rl, mi);
    }
    // The changes stop; within a few seconds every mirror holds its entity.
    INDEX ctDifferent = 0;
    for (INDEX iStep = 0; iStep < 900; iStep++) {
      Step(rl, mi);
      ctDifferent = 0;
      for (CEntity* pen : m_apen)
        ctDifferent += Differences(pen, mi.mi_mMirrors[Handle<CEntity>(pen).GetHandle()]) > 0;
      if (ctDifferent == 0 && iStep > 120) break;
    }
    EXPECT_EQ(ctDifferent, 0);
    // And they stay so: nothing more changes on the wire.
    for (INDEX iStep = 0; iStep < 60; iStep++) Step(rl, mi);
    for (CEntity* pen : m_apen) {
      CEntity* penMirror = mi.mi_mMirrors[Handle<CEntity>(pen).GetHandle()];
      EXPECT_EQ(Differences(pen, penMirror), 0);
      // The quantised height, the text members and the state are what the entity holds.
      FLOAT fEntity, fMirror;
      memcpy(&fEntity, Member(pen, iFloat), 4);
      memcpy(&fMirror, Member(penMirror, iFloat), 4);
      EXPECT_EQ(netQuantiseFloat(fEntity), netQuantiseFloat(fMirror));
    }
    // The link was bad and the test went through its hard paths.
    EXPECT_NEAR(double(rl.rl_ctDropped) / double(rl.rl_ctDropped + rl.rl_ctForwarded), c.dDrop, 0.05);
    EXPECT_GT(rl.rl_ctHeld, 0);
    EXPECT_GT(rl.rl_ctDuplicated, 0);
    EXPECT_GT(mi.mi_ctApplied, 100);
    EXPECT_GT(mi.mi_ctStale + mi.mi_ctHeldForStrings, 0);
  }
}

}  // namespace
}  // namespace nettest
