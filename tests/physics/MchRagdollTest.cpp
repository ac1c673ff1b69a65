// A ragdoll as a game builds one: the hand-written text file content/Mechanisms/Ragdoll.mch on a
// test model, built by an entity script; it falls onto a floor and comes to rest asleep with the
// bones following the bodies, the same way on every run; the file written back in both forms
// reads equal. Entity scripts also drive joints (a hinged door sent to an angle, a motor) and
// kinematic parts that follow the animation.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "MchTestSupport.h"
#include "models/AnimSet.h"
#include "models/AnimHost.h"
#include "physics/joints/HingeJoint.h"
#include "physics/mechanisms/MechanismScript.h"
#include "renderer/renderables/EntityRenderables.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"

namespace mchtest {
namespace {

const char* const _strScript =
    "ver(1) class CRagdoll : CEntity {\n"
    "  var _(1) BOOL rd_bBuilt;\n"
    "  var _(2) FLOAT rd_fMass;\n"
    "  var _(3) FLOAT rd_fHeadY;\n"
    "  function void OnSimStart() {\n"
    "    renEntitySetModel(this, \"\");\n"
    "    renEntitySetPlacement(this, 0.0, 1.3, 0.0, 0.0, 0.0, 25.0);\n"
    "    rd_bBuilt = mchEntityCreateMechanism(this, \"Ragdoll\");\n"
    "    rd_fMass = mchEntityGetMass(this);\n"
    "  }\n"
    "  function void Look() {\n"
    "    var Vector3f v = mchEntityGetPartPosition(this, \"Head\");\n"
    "    rd_fHeadY = v.y;\n"
    "  }\n"
    "  function void Follow() { mchEntityEvaluateAnimation(this); }\n"
    "  function void OpenDoor() { mchEntitySetJointAngle(this, \"Leaf\", 60.0, 500.0); }\n"
    "  function void SpinDoor() { mchEntitySetJointMotor(this, \"Leaf\", 90.0, 500.0); }\n"
    "  function void BuildPuppet() {\n"
    "    renEntitySetModel(this, \"\");\n"
    "    renEntitySetPlacement(this, 0.0, 3.0, 0.0, 90.0, 0.0, 0.0);\n"
    "    rd_bBuilt = mchEntityCreateMechanism(this, \"Puppet\");\n"
    "    renEntityPlayAnimation(this, \"Lean\", TRUE);\n"
    "  }\n"
    "  function void BuildDoor() {\n"
    "    renEntitySetModel(this, \"\");\n"
    "    rd_bBuilt = mchEntityCreateMechanism(this, \"Door\");\n"
    "  }\n"
    "};\n"
    "ver(1) class CRagdollProperties : CEntityProperties { var _(1) SLONG rp_sl; };\n"
    "entityclass(44, CRagdoll, CRagdollProperties);\n";

std::string ReadFile(const std::string& strPath) {
  std::ifstream f(strPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The model the script's default model is: a skeleton whose bones stand where the ragdoll's
// parts do, holding the holder of the test.
Ptr<CModelConfiguration> _pmcModel;
CResource* CreateTestModel(IDENT) { return _pmcModel.Get(); }

class MchRagdoll : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    DeclareMechanismTypes();
    wldtest::CScriptWorldTest::SetUp();
    gfxLoadAPIModule(GFX_API_NULL);
    svcStartService(_svc_ModelCache.svc_idName);
    aniSetTime(Time::FromSeconds(1.0f));
    const std::string strFile = ReadFile(std::string(DROVANE_CONTENT_DIR) + "/Mechanisms/Ragdoll.mch");
    ASSERT_FALSE(strFile.empty());
    m_pmth = mdltest::ReadObject_t<CMechanismTemplateHolder>(strFile);
    ASSERT_NE(m_pmth.Get(), nullptr);
    AddDoor();
    m_pskl = mdldraw::NewSkeleton({{"Pelvis", nullptr, {0, 0, 0}},
                                   {"Torso", "Pelvis", {0, 0.4f, 0}},
                                   {"Head", "Torso", {0, 0.55f, 0}},
                                   {"LegL", "Pelvis", {-0.12f, -0.1f, 0}},
                                   {"LegR", "Pelvis", {0.12f, -0.1f, 0}},
                                   {"Leaf", nullptr, {0.5f, 0, 0}}});
    _pmcModel = mdldraw::NewConfig({}, m_pskl.Get());
    mdlSetMechanismHolder(_pmcModel.Get(), m_pmth.Get());
    AddLeanAnimation();
    rscRegisterDefaultResourceCreator("CModelConfiguration", &CreateTestModel);
    m_sim.si_tmNow = Time::FromSeconds(1.0f);
    simSetCurrent(&m_sim);
  }
  void TearDown() override {
    if (m_phuFloor != nullptr) {
      CSetCurrentWorld scw(m_pwo);
      tstsupport::tstDeleteHull(m_phuFloor);
      m_phuFloor = nullptr;
    }
    simSetCurrent(nullptr);
    wldtest::CScriptWorldTest::TearDown();
    rscUnregisterDefaultResourceCreator("CModelConfiguration");
    _pmcModel = nullptr;
    m_pskl = nullptr;
    m_pmth = nullptr;
    resFreeUnusedStock();
    svcStopService(_svc_ModelCache.svc_idName);
    aniResetTime();
    _tmCurrentTime = Time{0};
  }
  // A door: a frame without a body (it stays with the world) and a leaf on a hinge about the
  // vertical axis at the frame.
  void AddDoor() {
    CMechanismTemplate* pmt = mchCreateMechanismTemplate();
    pmt->mt_idTemplateName = Id("Door");
    pmt->mt_mptRoot.mpt_idPartName = Id("Frame");
    CMechanismPartTemplate& ptLeaf = AddChild(pmt->mt_mptRoot, "Leaf", At({0.5f, 0, 0}));
    GiveBody(ptLeaf);
    // The hinge turns about its frame's y axis, upright here.
    GiveJoint<CHingeJointTemplate>(ptLeaf, At({-0.5f, 0, 0}));
    AddShape(ptLeaf, BoxShape({1.0f, 2.0f, 0.1f}));
    mchAddMechanismTemplateToMechanismHolder(*m_pmth, pmt);
    // A puppet: kinematic pelvis and torso, moved by the animation only.
    CMechanismTemplate* pmtPuppet = mchCreateMechanismTemplate();
    pmtPuppet->mt_idTemplateName = Id("Puppet");
    pmtPuppet->mt_mptRoot.mpt_idPartName = Id("Pelvis");
    GiveBody(pmtPuppet->mt_mptRoot, TRUE);
    AddShape(pmtPuppet->mt_mptRoot, BoxShape({0.4f, 0.25f, 0.25f}));
    CMechanismPartTemplate& ptTorso = AddChild(pmtPuppet->mt_mptRoot, "Torso", At({0, 0.4f, 0}));
    GiveBody(ptTorso, TRUE);
    AddShape(ptTorso, BoxShape({0.4f, 0.5f, 0.25f}));
    mchAddMechanismTemplateToMechanismHolder(*m_pmth, pmtPuppet);
  }
  // "Lean": the torso leant over sideways, held over the whole animation (bones take their
  // positions from position-length envelopes, which "Lean" leaves at rest).
  void AddLeanAnimation() {
    Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
    pas->as_idAnimSetName = Id("Puppet");
    CAnimation* pan = aniNewObject<CAnimation>();
    pan->an_idAnimationName = Id("Lean");
    pan->an_iFirstFrame = 0;
    pan->an_iLastFrame = 30;
    CQuatAnimEnvelope* paeRot = aniNewObject<CQuatAnimEnvelope>();
    paeRot->ae_idTargetName = Id("Torso");
    paeRot->ae_aafKeyFrames.New(2);
    for (INDEX k = 0; k < 2; k++) {
      paeRot->ae_aafKeyFrames[k].af_iFrameNumber = k * 30;
      paeRot->ae_aafKeyFrames[k].af_Value = Turn({0, 0, 1}, LEAN_ANGLE);
    }
    pan->an_caeAnimEnvelopes.Add(paeRot);
    pas->as_canAnimations.Add(pan);
    aniUpdateLookupTable(pas.Get());
    _pmcModel->mc_pmahAnimHost->ah_aasiAnimSets.New(1);
    _pmcModel->mc_pmahAnimHost->ah_aasiAnimSets[0].asi_pasAnimSet = pas.Get();
  }
  static constexpr Vector3f TORSO_POSITION{0.0f, 0.4f, 0.0f};
  static constexpr FLOAT LEAN_ANGLE = 0.5f;
  CEntity* NewRagdoll() {
    if (m_pec == nullptr) {
      CScriptModule* psm = Compile(_strScript);
      EXPECT_TRUE(psm->scm_bCompiled);
      resRegisterClassesInModule_t(psm);
      wldSetCurrent(m_pwo);
      m_pec = dynamic_cast<CEntityClass*>(m_prf->FindResourceByID(44));
    }
    EXPECT_NE(m_pec, nullptr);
    if (m_pec == nullptr) return nullptr;
    CEntityProperties* pep = m_pec->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    return pep->ep_penEntity;
  }
  void Floor() {
    CSetCurrentWorld scw(m_pwo);
    m_phuFloor = tstsupport::tstNewBoxHull(100.0f, 1.0f, 100.0f, At({0, -0.5f, 0}));
    tstsupport::tstAttachHull(m_phuFloor, nullptr, nullptr);
  }
  void Call(CEntity* pen, const char* strFunction) {
    vmGenericFunctionCall_t(CMetaPointer(pen->mdGetDataType(), pen), strFunction, nullptr, TRUE);
  }
  void Run(INDEX ctSteps) {
    CSetCurrentWorld scw(m_pwo);
    for (INDEX i = 0; i < ctSteps; i++) {
      m_sim.si_fStep = 0.02f;
      m_sim.si_tmNow += Time::FromSeconds(0.02f);
      _tmCurrentTime = m_sim.si_tmNow;
      m_pwo->wo_ppdPhysics->Step();
    }
  }
  // The entity goes as a game deletes it (its properties forget it first).
  static void DeleteEntity(CEntity* pen) {
    if (CEntityProperties* pep = pen->GetEntityProperties()) pep->ep_penEntity = nullptr;
    pen->Delete();
    mchSweepEntityMechanisms();
  }
  template <class T>
  static T Get(CEntity* pen, const char* strMember) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName(strMember);
    EXPECT_NE(pdtsm, nullptr) << strMember;
    T t{};
    if (pdtsm != nullptr) memcpy(static_cast<void*>(&t), reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset(), sizeof(T));
    return t;
  }
  // FNV-1a over the bits of every part body's placement and velocities.
  static ULONG StateHash(CMechanism* pmch) {
    ULONG ul = 2166136261u;
    auto Add = [&ul](const void* p, size_t ct) {
      for (size_t i = 0; i < ct; i++) ul = (ul ^ static_cast<const UBYTE*>(p)[i]) * 16777619u;
    };
    for (INDEX i = 0; i < pmch->GetPartsCount(); i++) {
      CBody* pbo = pmch->GetPart(i)->mp_pboBody;
      Add(&pbo->as_qvAbsPlacement, sizeof(QuatVect));
      Add(&pbo->bo_vVelocity, sizeof(Vector3f));
      Add(&pbo->bo_vAngVelocity, sizeof(Vector3f));
    }
    return ul;
  }
  // Falls from the script's start for the steps; the mechanism's state hash.
  ULONG FallAndHash(INDEX ctSteps) {
    // The same start: the clock and the random state that randomised friction draws from.
    m_sim.si_tmNow = Time::FromSeconds(1.0f);
    mth_ulRandom1 = 1;
    mth_ulRandom2 = 1;
    CEntity* pen = NewRagdoll();
    pen->OnSimStart();
    Run(ctSteps);
    const ULONG ul = StateHash(mchGetEntityMechanism(pen));
    DeleteEntity(pen);
    return ul;
  }

  CSimulation m_sim;
  CEntityClass* m_pec = nullptr;
  Ptr<CMechanismTemplateHolder> m_pmth;
  Ptr<CSkeleton> m_pskl;
  CHull* m_phuFloor = nullptr;
};

TEST_F(MchRagdoll, TheHandWrittenFileReadsAndWritesBackEqualInBothForms) {
  ASSERT_EQ(mchFindMechanismInHolder(m_pmth.Get(), Id("Ragdoll")), 0);
  const CMechanismTemplate& mt = *m_pmth->mts_cmtMechanisms.Pointer(0);
  EXPECT_EQ(mt.CountParts(), 5);
  EXPECT_EQ(mt.mt_fTotalMass, 50.0f);
  EXPECT_TRUE(mt.mt_bQuickSleep);
  // Only the file's own template: the ones the fixture added go.
  while (m_pmth->mts_cmtMechanisms.Count() > 1) {
    CMechanismTemplate* pmtAdded = m_pmth->mts_cmtMechanisms.Pointer(1);
    mchRemoveMechanismTemplateFromMechanismHolder(*m_pmth, pmtAdded);
    mchDeleteMechanismTemplate(pmtAdded);
  }
  const std::string strBinary = mdltest::WriteObject(*m_pmth, FALSE);
  const std::string strText = mdltest::WriteObject(*m_pmth, TRUE);
  Ptr<CMechanismTemplateHolder> pmthFromBinary = mdltest::ReadObject_t<CMechanismTemplateHolder>(strBinary);
  Ptr<CMechanismTemplateHolder> pmthFromText = mdltest::ReadObject_t<CMechanismTemplateHolder>(strText);
  EXPECT_EQ(mdltest::WriteObject(*pmthFromBinary, TRUE), strText);
  EXPECT_EQ(mdltest::WriteObject(*pmthFromText, FALSE), strBinary);
}

TEST_F(MchRagdoll, ARagdollBuiltByItsScriptFallsAndRestsAsleepWithTheBonesOnTheBodies) {
  Floor();
  CEntity* pen = NewRagdoll();
  ASSERT_NE(pen, nullptr);
  pen->OnSimStart();
  ASSERT_TRUE(Get<BOOL>(pen, "rd_bBuilt"));
  EXPECT_EQ(Get<FLOAT>(pen, "rd_fMass"), 50.0f);
  CMechanism* pmch = mchGetEntityMechanism(pen);
  ASSERT_NE(pmch, nullptr);
  ASSERT_EQ(pmch->GetPartsCount(), 5);
  CModelRenderable* pmr = renGetEntityModel(pen);
  EXPECT_EQ(pmr->as_pasParent, pmch->GetRootBody());
  Call(pen, "Look");
  const FLOAT fHeadStart = Get<FLOAT>(pen, "rd_fHeadY");
  EXPECT_GT(fHeadStart, 1.5f);
  // Ten seconds: it falls, lies on the floor and sleeps.
  INDEX iStep = 0;
  for (; iStep < 500 && (iStep < 50 || mchEntityIsActive(Handle<CEntity>(pen))); iStep++) Run(1);
  EXPECT_LT(iStep, 500) << "still awake after ten seconds";
  Call(pen, "Look");
  const FLOAT fHeadEnd = Get<FLOAT>(pen, "rd_fHeadY");
  EXPECT_LT(fHeadEnd, fHeadStart - 0.5f);
  for (INDEX i = 0; i < pmch->GetPartsCount(); i++) {
    const Vector3f v = pmch->GetPart(i)->mp_pboBody->as_qvAbsPlacement.v;
    EXPECT_GT(v.y, -0.05f) << "part " << i << " fell through the floor";
    EXPECT_LT(v.y, 1.0f) << "part " << i << " still up";
  }
  // The bones show the bodies: each part's bone where the part is.
  for (const char* strBone : {"Pelvis", "Torso", "Head", "LegL", "LegR"}) {
    const Vector3f vBone = pmr->GetBoneAbsolutePlacement(Id(strBone)).GetTranslation();
    const Vector3f vPart = mchEntityGetPartPosition(Handle<CEntity>(pen), CString(strBone));
    EXPECT_TRUE(Near(vBone, vPart, 2e-3f))
        << strBone << ": bone " << vBone.x << " " << vBone.y << " " << vBone.z << ", part " << vPart.x << " "
        << vPart.y << " " << vPart.z;
  }
  // The entity goes: its mechanism goes with it at the next call, its bodies with the mechanism.
  DeleteEntity(pen);
  EXPECT_EQ(m_pwo->wo_ppdPhysics->pd_cboBodies.Count(), 0);
}

TEST_F(MchRagdoll, TheSameFallGivesTheSameBitsEveryTime) {
  Floor();
  const ULONG ulFirst = FallAndHash(60);
  const ULONG ulSecond = FallAndHash(60);
  EXPECT_EQ(ulFirst, ulSecond);
}

TEST_F(MchRagdoll, AScriptSendsAHingedDoorToAnAngleAndSpinsItWithAMotor) {
  m_pwo->SetGravity(Vector3f{0, 0, 0});
  CEntity* pen = NewRagdoll();
  Call(pen, "BuildDoor");
  ASSERT_TRUE(Get<BOOL>(pen, "rd_bBuilt"));
  CMechanism* pmch = mchGetEntityMechanism(pen);
  CBody* pboLeaf = pmch->GetBody(Id("Leaf"));
  ASSERT_NE(pboLeaf, nullptr);
  // The leaf swings about the vertical hinge at the frame and keeps its distance from it.
  Call(pen, "OpenDoor");
  Run(150);
  Vector3f vAxis;
  FLOAT fAngle = 0.0f;
  mthQuaternionToAxisAngle(pboLeaf->as_qvAbsPlacement.q, vAxis, fAngle);
  if (fAngle > 3.14159265f) fAngle = 6.2831855f - fAngle;
  EXPECT_NEAR(fAngle, 60.0f * 0.017453292f, 0.05f);
  EXPECT_NEAR(std::fabs(vAxis.y), 1.0f, 1e-3f);
  const Vector3f vLeaf = pboLeaf->as_qvAbsPlacement.v;
  EXPECT_NEAR(std::sqrt(vLeaf.x * vLeaf.x + vLeaf.z * vLeaf.z), 0.5f, 1e-2f);
  // The motor turns it at 90 degrees a second.
  Call(pen, "SpinDoor");
  Run(50);
  EXPECT_NEAR(Length(pboLeaf->GetAngVelocity()), 90.0f * 0.017453292f, 0.05f);
  // A part without a joint is reported.
  mdltest::CConsoleRecorder cr;
  mchEntitySetJointMotor(Handle<CEntity>(pen), CString("Frame"), 1.0f, 1.0f);
  EXPECT_EQ(cr.Count("no joint at part"), 1) << cr.All();
}

TEST_F(MchRagdoll, KinematicPartsFollowTheAnimationTheScriptPlays) {
  CEntity* pen = NewRagdoll();
  Call(pen, "BuildPuppet");
  ASSERT_TRUE(Get<BOOL>(pen, "rd_bBuilt"));
  CMechanism* pmch = mchGetEntityMechanism(pen);
  CModelRenderable* pmr = renGetEntityModel(pen);
  CBody* pboTorso = pmch->GetBody(Id("Torso"));
  ASSERT_NE(pboTorso, nullptr);
  ASSERT_TRUE(pboTorso->IsKinematic());
  // The animation leans the torso over; the script drives the parts toward it once a step.
  for (INDEX i = 0; i < 3; i++) {
    Call(pen, "Follow");
    Run(1);
  }
  const QuatVect qvBone = pmr->as_qvAbsPlacement * QuatVect{Turn({0, 0, 1}, LEAN_ANGLE), TORSO_POSITION};
  EXPECT_TRUE(Near(pboTorso->as_qvAbsPlacement.v, qvBone.v, 1e-3f))
      << pboTorso->as_qvAbsPlacement.v.x << " " << pboTorso->as_qvAbsPlacement.v.y << " "
      << pboTorso->as_qvAbsPlacement.v.z;
  EXPECT_TRUE(SameRotation(pboTorso->as_qvAbsPlacement.q, qvBone.q, 1e-4f));
  // Still there after more steps: the velocities bring it to the pose, not past it.
  for (INDEX i = 0; i < 5; i++) {
    Call(pen, "Follow");
    Run(1);
  }
  EXPECT_TRUE(Near(pboTorso->as_qvAbsPlacement.v, qvBone.v, 1e-3f));
  // The bone shows the body once the handler's blend is over.
  const Vector3f vBone = pmr->GetBoneAbsolutePlacement(Id("Torso")).GetTranslation();
  EXPECT_TRUE(Near(vBone, pboTorso->as_qvAbsPlacement.v, 1e-3f));
}

TEST_F(MchRagdoll, BadValuesFromScriptsAreRefusedAndAnEntityWithoutAMechanismIsIgnored) {
  CEntity* pen = NewRagdoll();
  const Handle<CEntity> hen(pen);
  // Nothing to work on yet: no model, no mechanism.
  mdltest::CConsoleRecorder cr;
  EXPECT_FALSE(mchEntityCreateMechanism(hen, CString("Ragdoll")));
  EXPECT_EQ(cr.Count("has no model"), 1) << cr.All();
  EXPECT_FALSE(mchEntitySetPlacement(hen, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(mchEntityGetMass(hen), 0.0f);
  EXPECT_FALSE(mchEntityIsActive(Handle<CEntity>()));
  pen->OnSimStart();
  CMechanism* pmch = mchGetEntityMechanism(pen);
  ASSERT_NE(pmch, nullptr);
  const Vector3f vPelvis = pmch->GetPart(0)->GetAbsPlacement().v;
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  EXPECT_FALSE(mchEntitySetPlacement(hen, fNaN, 0, 0, 0, 0, 0));
  mchEntitySetVelocity(hen, Vector3f{0, std::numeric_limits<FLOAT>::infinity(), 0});
  mchEntitySetJointAngle(hen, CString("LegL"), fNaN, 10.0f);
  EXPECT_EQ(cr.Count("not a finite number"), 3) << cr.All();
  EXPECT_TRUE(Near(pmch->GetPart(0)->GetAbsPlacement().v, vPelvis));
  EXPECT_TRUE(Near(pmch->GetRootBody()->GetVelocity(), {0, 0, 0}));
  // Joints that turn to no angle or have no motor are reported.
  mchEntitySetJointAngle(hen, CString("Head"), 10.0f, 10.0f);
  EXPECT_EQ(cr.Count("turns to no angle"), 1) << cr.All();
  // A placement moves the whole ragdoll.
  EXPECT_TRUE(mchEntitySetPlacement(hen, 5, 1.3f, 0, 0, 0, 0));
  EXPECT_TRUE(Near(pmch->GetPart(0)->GetAbsPlacement().v, {5, 1.3f, 0}, 1e-4f));
  EXPECT_TRUE(Near(mchEntityGetPartPosition(hen, CString("Head")), {5, 2.25f, 0}, 1e-4f));
  mchEntityDeleteMechanism(hen);
  EXPECT_EQ(mchGetEntityMechanism(pen), nullptr);
  EXPECT_EQ(m_pwo->wo_ppdPhysics->pd_cboBodies.Count(), 0);
}

TEST_F(MchRagdoll, DamagedCopiesOfTheFileAreRefusedOrBuildWhole) {
  CModelRenderable* pmr = static_cast<CModelRenderable*>(mdNew_t(CModelRenderable::md_pdtDataType).mp_pObject);
  CSetCurrentWorld scw(m_pwo);
  INDEX ctRefused = 0, ctBuilt = 0;
  for (BOOL bText : {FALSE, TRUE}) {
    const std::string str = mdltest::WriteObject(*m_pmth, bText);
    const size_t ctStep = bText ? 97 : 7;
    for (size_t i = 0; i < str.size(); i += ctStep) {
      std::string strDamaged = str;
      strDamaged[i] = char(strDamaged[i] ^ (bText ? 0x11 : 0x5A));
      Ptr<CMechanismTemplateHolder> pmth = mdltest::TryRead<CMechanismTemplateHolder>(strDamaged);
      if (pmth.Get() == nullptr) {
        ctRefused++;
        continue;
      }
      // What was read builds whole or not at all, and goes without a trace.
      Ptr<CModelConfiguration> pmc = mdldraw::NewConfig({}, m_pskl.Get());
      mdlSetMechanismHolder(pmc.Get(), pmth.Get());
      pmr->SetModel(pmc.Get());
      for (INDEX iTemplate = 0; iTemplate < pmth->mts_cmtMechanisms.Count(); iTemplate++) {
        CMechanism* pmch = static_cast<CMechanism*>(mdNew_t(CMechanism::md_pdtDataType).mp_pObject);
        phytest::CaptureLines(
            [&] { pmch->CreateMechanism(pmth->mts_cmtMechanisms.Pointer(iTemplate)->mt_idTemplateName, pmr); });
        INDEX ctWithBody = 0;
        for (INDEX iPart = 0; iPart < pmch->GetPartsCount(); iPart++) {
          ctWithBody += pmch->GetPart(iPart)->mp_pboBody != nullptr ? 1 : 0;
        }
        EXPECT_EQ(m_pwo->wo_ppdPhysics->pd_cboBodies.Count(), ctWithBody);
        ctBuilt += pmch->GetPartsCount() > 0 ? 1 : 0;
        mdDelete(CMetaPointer(CMechanism::md_pdtDataType, pmch));
        EXPECT_EQ(m_pwo->wo_ppdPhysics->pd_cboBodies.Count(), 0);
      }
      pmr->SetModel(_pmcModel.Get());
    }
  }
  EXPECT_GT(ctRefused, 0);
  EXPECT_GT(ctBuilt, 0);
  mdDelete(CMetaPointer(pmr->mdGetDataType(), static_cast<void*>(pmr)));
}

}  // namespace
// A mechanism built for the script to hold itself (in an owned member, which a saved game
// keeps) is the entity's mechanism for the other functions, found through its parts; a build
// that fails hands back nothing and leaves nothing behind.
TEST_F(MchRagdoll, AMechanismTheScriptHoldsIsFoundThroughItsParts) {
  CEntity* pen = NewRagdoll();
  const Handle<CEntity> hen(pen);
  mdltest::CConsoleRecorder cr;
  EXPECT_EQ(mchEntityBuildMechanism(hen, CString("Ragdoll")), nullptr);
  EXPECT_EQ(cr.Count("has no model"), 1) << cr.All();
  pen->OnSimStart();  // gives the model (and builds one kept by the table)
  mchEntityDeleteMechanism(hen);
  ASSERT_EQ(mchGetEntityMechanism(pen), nullptr);
  EXPECT_EQ(mchEntityBuildMechanism(hen, CString("NoSuchMechanism")), nullptr);
  EXPECT_EQ(m_pwo->wo_ppdPhysics->pd_cboBodies.Count(), 0);
  CMechanism* pmch = mchEntityBuildMechanism(hen, CString("Ragdoll"));
  ASSERT_NE(pmch, nullptr);
  EXPECT_EQ(mchGetEntityMechanism(pen), pmch);
  EXPECT_TRUE(mchEntitySetPlacement(hen, 5, 1.3f, 0, 0, 0, 0));
  EXPECT_TRUE(Near(pmch->GetPart(0)->GetAbsPlacement().v, {5, 1.3f, 0}, 1e-4f));
  EXPECT_GT(mchEntityGetMass(hen), 0.0f);
  mdDelete(CMetaPointer(CMechanism::md_pdtDataType, pmch));
  EXPECT_EQ(mchGetEntityMechanism(pen), nullptr);
  EXPECT_EQ(m_pwo->wo_ppdPhysics->pd_cboBodies.Count(), 0);
}

}  // namespace mchtest
