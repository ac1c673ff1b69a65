// The physics callbacks as a game programmer writes them: an entity class in the script language
// defines OnJointOverload and OnBodyTunneling, reads their arguments and deletes the joint or
// the body it is told of; the step goes on without touching what the script deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Core/MetaDeclare.h"
#include "PhysicsTestSupport.h"
#include "physics/FrameJoints.h"
#include "startup/Engine.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/simulation/Simulation.h"

namespace phytest {
namespace {

const char* const _strScript =
    "ver(1) class CBreaker : CEntity {\n"
    "  var _(1) SLONG bk_ctOverloads;\n"
    "  var _(2) FLOAT bk_fLoad;\n"
    "  var _(3) CJoint* bk_pjoTold;\n"
    "  var _(4) SLONG bk_ctTunnels;\n"
    "  var _(5) Handle<CBody> bk_hboTold;\n"
    "  var _(6) Handle<CAspect> bk_hasTold;\n"
    "  var _(7) FLOAT bk_fBreakForce;\n"
    "  function void OnJointOverload(CJoint* pjt, FLOAT fLoad) {\n"
    "    bk_ctOverloads = bk_ctOverloads + 1;\n"
    "    bk_fLoad = fLoad;\n"
    "    bk_pjoTold = pjt;\n"
    "    bk_fBreakForce = pjt.GetBreakForce();\n"
    "    var Handle<CJoint> hjo = pjt;\n"
    "    memDelete(hjo);\n"
    "  }\n"
    "  function void OnBodyTunneling(Handle<CBody> hbo, Handle<CAspect> has) {\n"
    "    bk_ctTunnels = bk_ctTunnels + 1;\n"
    "    bk_hboTold = hbo;\n"
    "    bk_hasTold = has;\n"
    "    memDelete(hbo);\n"
    "  }\n"
    "};\n"
    "ver(1) class CBreakerProperties : CEntityProperties { var _(1) SLONG bp_sl; };\n"
    "entityclass(42, CBreaker, CBreakerProperties);\n";

// A wall at x = 1 that a body's move check runs into.
class CTstScriptWall : public CAspect {
  MD_DECLARE_CLASS(CTstScriptWall)
 public:
  void CheckMove(const QuatVect& qvFrom, const QuatVect& qvTo, FLOAT& fFraction, CAspect*& pasHit) override {
    if (qvTo.v.x <= 1.0f) return;
    const FLOAT f = std::max((1.0f - qvFrom.v.x) / (qvTo.v.x - qvFrom.v.x), 0.0f);
    if (f < fFraction) {
      fFraction = f;
      pasHit = this;
    }
  }
};

class PhyCallbackScript : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    DeclarePhysicsForTests();
    CScriptWorldTest::SetUp();
    if (!mdIsDeclared(CTstScriptWall::md_pdtDataType)) {
      MD_BEGIN_CLASS(CTstScriptWall, "CTstScriptWall", 1, "CAspect", 0);
      MD_END_CLASS();
    }
    CScriptModule* psm = Compile(_strScript);
    ASSERT_TRUE(psm->scm_bCompiled);
    resRegisterClassesInModule_t(psm);
    simSetCurrent(&m_sim);
    wldSetCurrent(m_pwo);
    m_sim.si_tmNow = Time::FromSeconds(1.0f);
    m_pen = MakeBreaker();
    ASSERT_NE(m_pen, nullptr);
  }
  void TearDown() override {
    for (Handle<CJoint>& h : m_ahjo) {
      if (CJoint* pjo = h.Get()) mdDelete(CMetaPointer(pjo->mdGetDataType(), static_cast<void*>(pjo)));
    }
    for (Handle<CBody>& h : m_ahbo) {
      if (CBody* pbo = h.Get()) DeleteBody(pbo);
    }
    // The wall went with its body if the body's deletion took its children.
    if (CAspect* pas = m_hasWall.Get()) mdDelete(CMetaPointer(pas->mdGetDataType(), static_cast<void*>(pas)));
    simSetCurrent(nullptr);
    CScriptWorldTest::TearDown();
  }
  CEntity* MakeBreaker() {
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity == nullptr || strcmp(pec->ec_pdtEntity->GetNameText(), "CBreaker") != 0) continue;
      CEntityProperties* pep = pec->CreateEntityProperties();
      wldAddEntityProperties(pep, TRUE);
      pep->CreateEntity();
      return pep->ep_penEntity;
    }
    return nullptr;
  }
  template <class T>
  T Get(const char* strMember) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(m_pen->mdGetDataType())->FindMemberByName(strMember);
    T t{};
    EXPECT_NE(pdtsm, nullptr) << strMember;
    if (pdtsm != nullptr) memcpy(static_cast<void*>(&t), reinterpret_cast<UBYTE*>(m_pen) + pdtsm->GetOffset(), sizeof(T));
    return t;
  }
  CBody* NewOwnedBody(const Vector3f& v) {
    CBody* pbo = NewBody<CDynamicBody>();
    pbo->SetOwner(m_pen);
    pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), v});
    pbo->Initialize();
    m_ahbo.push_back(Handle<CBody>(pbo));
    return pbo;
  }
  void Run(INDEX ctSteps) {
    CSetCurrentWorld scw(m_pwo);
    for (INDEX i = 0; i < ctSteps; i++) {
      m_sim.si_fStep = 0.02f;
      m_sim.si_tmNow += Time::FromSeconds(0.02f);
      m_pwo->wo_ppdPhysics->Step();
    }
  }

  CSimulation m_sim;
  CEntity* m_pen = nullptr;
  std::vector<Handle<CBody>> m_ahbo;   // deleted at the end unless a script deleted them
  std::vector<Handle<CJoint>> m_ahjo;  // the same for joints
  CTstScriptWall* m_pwall = nullptr;
  Handle<CAspect> m_hasWall;
};

TEST_F(PhyCallbackScript, AnOverloadedJointIsToldToTheScriptWhichDeletesIt) {
  // A chain of four links from the world whose joints break at the smallest load.
  CBody* pboPrev = nullptr;
  for (INDEX i = 0; i < 4; i++) {
    CBody* pbo = NewOwnedBody(Vector3f{FLOAT(i) + 0.5f, 0.0f, 0.0f});
    CBallJoint* pjo = NewBody<CBallJoint>();
    pjo->Initialize(m_pen, pbo, pboPrev, QuatVect{Quaternion4f::Identity(), Vector3f{FLOAT(i), 0.0f, 0.0f}});
    pjo->SetBreakForce(0.5f);
    m_ahjo.push_back(Handle<CJoint>(pjo));
    pboPrev = pbo;
  }
  std::vector<CJoint*> apjo;
  for (Handle<CJoint>& h : m_ahjo) apjo.push_back(h.Get());
  Run(1);
  const SLONG ctOverloads = Get<SLONG>("bk_ctOverloads");
  ASSERT_GT(ctOverloads, 0) << "the script was told";
  // The load the script saw is above the joint's break force, which the script read back.
  EXPECT_GT(Get<FLOAT>("bk_fLoad"), 0.5f);
  EXPECT_EQ(Get<FLOAT>("bk_fBreakForce"), 0.5f);
  CJoint* pjoTold = Get<CJoint*>("bk_pjoTold");
  EXPECT_NE(std::find(apjo.begin(), apjo.end(), pjoTold), apjo.end()) << "one of the chain's joints";
  // Every joint told of is gone, the others still link their bodies; stepping on is sound.
  INDEX ctGone = 0;
  for (Handle<CJoint>& h : m_ahjo) ctGone += h.Get() == nullptr ? 1 : 0;
  EXPECT_GE(ctGone, 1);
  EXPECT_LE(ctGone, ctOverloads);
  Run(50);
  for (Handle<CBody>& h : m_ahbo) {
    ASSERT_NE(h.Get(), nullptr);
    for (CJoint* pjo = h.Get()->GetFirstJoint(); pjo != nullptr; pjo = pjo->GetNextInBody(h.Get())) {
      EXPECT_TRUE(pjo->jo_pboSrc == h.Get() || pjo->jo_pboDst == h.Get());
    }
  }
}

TEST_F(PhyCallbackScript, ATunnellingBodyIsToldToTheScriptWhichDeletesIt) {
  CBody* pbo = NewOwnedBody(Vector3f{0.5f, 0.0f, 0.0f});
  pbo->SetGravityOff();
  // A second body of the same world, jointed to nothing, that must go on moving.
  CBody* pboOther = NewOwnedBody(Vector3f{-5.0f, 0.0f, 0.0f});
  pboOther->SetGravityOff();
  pboOther->bo_vVelocity = Vector3f{0.0f, 1.0f, 0.0f};
  m_pwall = static_cast<CTstScriptWall*>(mdNew_t(CTstScriptWall::md_pdtDataType).mp_pObject);
  m_pwall->SetAbsPlacement(pbo->GetAbsPlacement());
  m_pwall->SetParent(pbo);
  m_pwall->Initialize();
  m_hasWall = Handle<CAspect>(m_pwall);
  pbo->bo_vVelocity = Vector3f{100.0f, 0.0f, 0.0f};
  const Handle<CBody> hbo(pbo);
  const Handle<CAspect> hasWall(m_pwall);
  Run(1);
  EXPECT_EQ(Get<SLONG>("bk_ctTunnels"), 1);
  EXPECT_EQ(Get<Handle<CBody>>("bk_hboTold"), hbo);
  EXPECT_EQ(Get<Handle<CAspect>>("bk_hasTold"), hasWall);
  EXPECT_EQ(hbo.Get(), nullptr) << "the script deleted the body";
  EXPECT_FALSE(m_pwo->wo_ppdPhysics->pd_cboBodies.IsMember(pbo));
  Run(5);
  EXPECT_NEAR(pboOther->GetAbsPlacement().v.y, 0.12f, 1e-4f);
}

}  // namespace
}  // namespace phytest
