// Script entity classes answer the engine's network questions (behaviour, update priority,
// relevant distance) with their own functions of those names, asked through the native calls
// that replication makes; classes without them, or with functions of another shape, keep the
// engine's answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScriptWorldTestSupport.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"

namespace wldtest {
namespace {

const char* const _strScript =
    // All three, the priority computed from a member, the distance changed by a state.
    "ver(1) class CNetLamp : CEntity {\n"
    "  var _(1) FLOAT nl_fWeight;\n"
    "  function ENetBehavior GetNetBehavior() { return NEB_STATIC; }\n"
    "  function FLOAT GetUpdatePriority() { return nl_fWeight * 2.0; }\n"
    "  function FLOAT GetRelevantDistance() { return 40.0; }\n"
    "  function void Start() { nl_fWeight = 1.25; }\n"
    "  function void GoFar() { gotostate Far; }\n"
    "  state Far {\n"
    "    function void OnBegin() {}\n"
    "    function void OnEnd() {}\n"
    "    function FLOAT GetRelevantDistance() { return 500.0; }\n"
    "    { sleep(100.0); }\n"
    "  }\n"
    "};\n"
    "ver(1) class CNetLampProperties : CEntityProperties { var _(1) SLONG nlp_sl; };\n"
    "entityclass(21, CNetLamp, CNetLampProperties);\n"
    // A derived class keeps its base's distance and priority and changes the behaviour.
    "ver(1) class CNetBall : CNetLamp {\n"
    "  function ENetBehavior GetNetBehavior() { return NEB_PREDICTED; }\n"
    "};\n"
    "ver(1) class CNetBallProperties : CEntityProperties { var _(1) SLONG nbp_sl; };\n"
    "entityclass(22, CNetBall, CNetBallProperties);\n"
    // None of the three.
    "ver(1) class CNetPlain : CEntity { var _(1) SLONG np_sl; };\n"
    "ver(1) class CNetPlainProperties : CEntityProperties { var _(1) SLONG npp_sl; };\n"
    "entityclass(23, CNetPlain, CNetPlainProperties);\n"
    // Functions of these names that cannot stand for the engine's: an argument, a result of
    // another type.
    "ver(1) class CNetOdd : CEntity {\n"
    "  function ENetBehavior GetNetBehavior(SLONG sl) { return NEB_DYNAMIC; }\n"
    "  function CString GetUpdatePriority() { return \"high\"; }\n"
    "  function SLONG GetRelevantDistance() { return 7; }\n"
    "};\n"
    "ver(1) class CNetOddProperties : CEntityProperties { var _(1) SLONG nop_sl; };\n"
    "entityclass(24, CNetOdd, CNetOddProperties);\n"
    // A behaviour as a plain integer, and a distance whose function stops with a script error
    // (it never stops calling itself, until the value stack is full).
    "ver(1) class CNetFaulty : CEntity {\n"
    "  var _(1) SLONG nf_sl;\n"
    "  function SLONG GetNetBehavior() { return 2; }\n"
    "  function FLOAT GetRelevantDistance() { return GetRelevantDistance() + 1.0; }\n"
    "};\n"
    "ver(1) class CNetFaultyProperties : CEntityProperties { var _(1) SLONG nfp_sl; };\n"
    "entityclass(25, CNetFaulty, CNetFaultyProperties);\n";

class ScriptEntityVirtualsTest : public CScriptWorldTest {
 protected:
  void SetUp() override {
    CScriptWorldTest::SetUp();
    m_psm = Compile(_strScript);
    ASSERT_TRUE(m_psm->scm_bCompiled);
    resRegisterClassesInModule_t(m_psm);
    wldSetCurrent(m_pwo);
  }
  // A new entity of the script class, made from its properties as a world makes it.
  CEntity* Make(const char* strClass) {
    CEntityClass* pec = nullptr;
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* p = ent_cecClasses.Pointer(i);
      if (p->ec_pdtEntity != nullptr && strcmp(p->ec_pdtEntity->GetNameText(), strClass) == 0) pec = p;
    }
    EXPECT_NE(pec, nullptr) << strClass;
    if (pec == nullptr) return nullptr;
    CEntityProperties* pep = pec->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    EXPECT_NE(pep->ep_penEntity, nullptr) << strClass;
    return pep->ep_penEntity;
  }
  static void Call(CEntity* pen, const char* strFunction) {
    vmGenericFunctionCall_t(CMetaPointer(pen->mdGetDataType(), pen), strFunction, nullptr, TRUE);
  }
  CScriptModule* m_psm = nullptr;
};

TEST_F(ScriptEntityVirtualsTest, TheScriptsFunctionsAnswerTheNativeCalls) {
  CEntity* penLamp = Make("CNetLamp");
  CEntity* penBall = Make("CNetBall");
  CEntity* penPlain = Make("CNetPlain");
  ASSERT_NE(penLamp, nullptr);
  ASSERT_NE(penBall, nullptr);
  ASSERT_NE(penPlain, nullptr);
  // Asked as replication asks: through CEntity's virtuals.
  EXPECT_EQ(penLamp->GetNetBehavior(), NEB_STATIC);
  EXPECT_EQ(penLamp->GetUpdatePriority(), 0.0f);  // its weight is 0 until it starts
  EXPECT_EQ(penLamp->GetRelevantDistance(), 40.0f);
  Call(penLamp, "Start");
  EXPECT_EQ(penLamp->GetUpdatePriority(), 2.5f);
  // The derived class: its own behaviour, its base's other answers on its own members.
  EXPECT_EQ(penBall->GetNetBehavior(), NEB_PREDICTED);
  EXPECT_EQ(penBall->GetRelevantDistance(), 40.0f);
  Call(penBall, "Start");
  EXPECT_EQ(penBall->GetUpdatePriority(), 2.5f);
  // Without the functions, the engine's answers.
  EXPECT_EQ(penPlain->GetNetBehavior(), NEB_INVALID);
  EXPECT_EQ(penPlain->GetUpdatePriority(), 0.0f);
  EXPECT_EQ(penPlain->GetRelevantDistance(), 0.0f);
}

TEST_F(ScriptEntityVirtualsTest, TheCurrentStatesVersionAnswersWhileTheEntityIsInIt) {
  CEntity* penLamp = Make("CNetLamp");
  ASSERT_NE(penLamp, nullptr);
  EXPECT_EQ(penLamp->GetRelevantDistance(), 40.0f);
  Call(penLamp, "GoFar");
  EXPECT_EQ(penLamp->GetRelevantDistance(), 500.0f);
  // The state does not change the others.
  EXPECT_EQ(penLamp->GetNetBehavior(), NEB_STATIC);
}

TEST_F(ScriptEntityVirtualsTest, FunctionsOfAnotherShapeOrThatFailKeepTheEnginesAnswers) {
  CEntity* penOdd = Make("CNetOdd");
  CEntity* penFaulty = Make("CNetFaulty");
  ASSERT_NE(penOdd, nullptr);
  ASSERT_NE(penFaulty, nullptr);
  const std::vector<std::string> astrOdd = CaptureLines([&] {
    EXPECT_EQ(penOdd->GetNetBehavior(), NEB_INVALID);
    EXPECT_EQ(penOdd->GetUpdatePriority(), 0.0f);
    EXPECT_EQ(penOdd->GetRelevantDistance(), 0.0f);
  });
  EXPECT_TRUE(astrOdd.empty());
  // An integer result is a behaviour; a function stopped by a script error leaves the engine's
  // answer, with the machine's report, and the machine usable for the next question.
  EXPECT_EQ(penFaulty->GetNetBehavior(), NEB_DYNAMIC);
  const std::vector<std::string> astrFaulty =
      CaptureLines([&] { EXPECT_EQ(penFaulty->GetRelevantDistance(), 0.0f); });
  EXPECT_FALSE(astrFaulty.empty());
  EXPECT_EQ(penFaulty->GetNetBehavior(), NEB_DYNAMIC);
  EXPECT_EQ(penFaulty->GetUpdatePriority(), 0.0f);
}

}  // namespace
}  // namespace wldtest
