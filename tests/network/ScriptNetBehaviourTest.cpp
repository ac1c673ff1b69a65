// Entities of script classes take part in replication by the behaviour, priority and distance
// their scripts state: static ones go into the remap list, dynamic and predicted ones spawned on
// a host join its relevance list, and a receiver's relevance test uses the script's distance.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NetRoleTestSupport.h"
#include "network/LocalInterface.h"
#include "network/RemoteClient.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"

namespace nettest {
namespace {

const char* const _strScript =
    "ver(1) class CBhvLamp : CEntity {\n"
    "  var _(1) net FLOAT bl_fBrightness;\n"
    "  function ENetBehavior GetNetBehavior() { return NEB_STATIC; }\n"
    "};\n"
    "ver(1) class CBhvLampProperties : CEntityProperties { var _(1) SLONG blp_sl; };\n"
    "entityclass(31, CBhvLamp, CBhvLampProperties);\n"
    "ver(1) class CBhvCrate : CEntity {\n"
    "  var _(1) net FLOAT bc_fX;\n"
    "  var _(2) FLOAT bc_fRange;\n"
    "  function ENetBehavior GetNetBehavior() { return NEB_DYNAMIC; }\n"
    "  function FLOAT GetUpdatePriority() { return 3.0; }\n"
    "  function FLOAT GetRelevantDistance() { return bc_fRange; }\n"
    "  function void Widen() { bc_fRange = 500.0; }\n"
    "  constructor { bc_fRange = 40.0; }\n"
    "};\n"
    "ver(1) class CBhvCrateProperties : CEntityProperties { var _(1) SLONG bcp_sl; };\n"
    "entityclass(32, CBhvCrate, CBhvCrateProperties);\n"
    "ver(1) class CBhvBall : CEntity {\n"
    "  var _(1) net FLOAT bb_fHeight;\n"
    "  function ENetBehavior GetNetBehavior() { return NEB_PREDICTED; }\n"
    "};\n"
    "ver(1) class CBhvBallProperties : CEntityProperties { var _(1) SLONG bbp_sl; };\n"
    "entityclass(33, CBhvBall, CBhvBallProperties);\n";

// A server role that keeps what enters its relevance list.
class CRelevanceRole : public CTestRole {
 public:
  CRelevanceRole() : CTestRole(RK_SERVER) {}
  void AddToRelevant(Handle<CEntity> hen) override { rr_ahAdded.push_back(hen.GetHandle()); }
  std::vector<HANDLE> rr_ahAdded;
};

class ScriptNetBehaviourTest : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    wldtest::CScriptWorldTest::SetUp();
    CScriptModule* psm = Compile(_strScript);
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    wldSetCurrent(m_pwo);
  }
  void TearDown() override {
    netSetCurrent(nullptr);
    wldtest::CScriptWorldTest::TearDown();
  }
  static CEntityClass* ClassOf(const char* strEntity) {
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity != nullptr && strcmp(pec->ec_pdtEntity->GetNameText(), strEntity) == 0)
        return pec;
    }
    ADD_FAILURE() << strEntity;
    return nullptr;
  }
  // The world's entity of new properties of the class (it has an id).
  static CEntity* Create(const char* strEntity) {
    CEntityProperties* pep = ClassOf(strEntity)->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    return pep->ep_penEntity;
  }
  // An entity spawned from new properties of the class, as a game spawns one while it runs.
  static CEntity* Spawn(const char* strEntity) {
    CEntityProperties* pep = ClassOf(strEntity)->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    return pep->SpawnEntity();
  }
};

TEST_F(ScriptNetBehaviourTest, StaticScriptEntitiesWithIdsAreTheRemapList) {
  CEntity* penLamp = Create("CBhvLamp");
  CEntity* penCrate = Create("CBhvCrate");
  CEntity* penBall = Create("CBhvBall");
  ASSERT_NE(penLamp, nullptr);
  ASSERT_NE(penCrate, nullptr);
  ASSERT_NE(penBall, nullptr);
  CLocalInterface li;
  li.FillRemapList();
  ASSERT_EQ(li.li_arleRemapList.Count(), 1);
  EXPECT_EQ(li.li_arleRemapList[0].rle_ulEntityID, penLamp->GetEntityID());
  EXPECT_EQ(li.li_arleRemapList[0].rle_ulHandle, Handle<CEntity>(penLamp).GetHandle());
}

TEST_F(ScriptNetBehaviourTest, DynamicAndPredictedScriptEntitiesSpawnedOnAHostBecomeRelevant) {
  CRelevanceRole role;
  netSetCurrent(&role);
  CEntity* penLamp = Spawn("CBhvLamp");
  CEntity* penCrate = Spawn("CBhvCrate");
  CEntity* penBall = Spawn("CBhvBall");
  ASSERT_NE(penLamp, nullptr);
  ASSERT_NE(penCrate, nullptr);
  ASSERT_NE(penBall, nullptr);
  EXPECT_EQ(role.rr_ahAdded, (std::vector<HANDLE>{Handle<CEntity>(penCrate).GetHandle(),
                                                  Handle<CEntity>(penBall).GetHandle()}));
}

TEST_F(ScriptNetBehaviourTest, AReceiversRelevanceFollowsTheScriptsDistance) {
  CEntity* penCrate = Create("CBhvCrate");
  CEntity* penBall = Create("CBhvBall");
  ASSERT_NE(penCrate, nullptr);
  ASSERT_NE(penBall, nullptr);
  CRemoteClient rc;
  // Both entities stand at the origin; the receiver looks from 100 units away.
  rc.rc_vRelevancePosition = Vector3f(100.0f, 0.0f, 0.0f);
  EXPECT_FALSE(rc.IsRelevant(penCrate));  // 40 units reach
  EXPECT_TRUE(rc.IsRelevant(penBall));    // predicted: everywhere
  vmGenericFunctionCall_t(CMetaPointer(penCrate->mdGetDataType(), penCrate), "Widen", nullptr, TRUE);
  EXPECT_TRUE(rc.IsRelevant(penCrate));  // 500 units reach
  EXPECT_EQ(penCrate->GetUpdatePriority(), 3.0f);
}

}  // namespace
}  // namespace nettest
