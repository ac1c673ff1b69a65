// Bodies: the kinds' defaults and rules, registration and waking along joints, velocity and
// force changes, the templates, and the refusals of values that would break the solver.
#include <cmath>
#include <limits>

#include "PhysicsTestSupport.h"
#include "collision/Hull.h"
#include "world/entities/RayQueries.h"
#include "support/SimulationClock.h"

namespace phytest {
namespace {

using PhyBodyTest = CPhysicsTest;

TEST_F(PhyBodyTest, KindsStartWithTheirDefaultsAndFlags) {
  CDynamicBody* pboD = Body<CDynamicBody>(FALSE);
  CHybridBody* pboH = Body<CHybridBody>(FALSE);
  CKinematicBody* pboK = Body<CKinematicBody>(FALSE);
  for (CBody* pbo : {static_cast<CBody*>(pboD), static_cast<CBody*>(pboH), static_cast<CBody*>(pboK)}) {
    EXPECT_EQ(pbo->bo_fMass, 1.0f);
    EXPECT_EQ(pbo->bo_vVelocity.x, 0.0f);
    EXPECT_EQ(pbo->bo_tmLastMove.value, 0);
    EXPECT_EQ(pbo->bo_fFrictionMultiplier, 1.0f);
    EXPECT_EQ(pbo->bo_fBounceMultiplier, 1.0f);
    EXPECT_EQ(pbo->bo_iClusterIndex, -1);
    EXPECT_EQ(pbo->GetFirstJoint(), nullptr);
    EXPECT_FALSE(pbo->IsDamping());
    EXPECT_FALSE(pbo->IsActive());
  }
  EXPECT_EQ(pboD->bo_vI.y, 1.0f);
  EXPECT_EQ(pboD->GetDynamicDOF(), 6);
  EXPECT_TRUE(pboD->IsDynamic());
  EXPECT_TRUE(pboD->IsAffectedByGravity());
  EXPECT_EQ(pboH->GetDynamicDOF(), 3);
  EXPECT_TRUE(pboH->IsHybrid());
  EXPECT_FALSE(pboH->IsDynamic());
  EXPECT_EQ(pboK->bo_vI.x, 0.0f);
  EXPECT_EQ(pboK->as_ulFlags & (ASF_NOGRAVITY | ASF_KINEMATIC), ULONG(ASF_NOGRAVITY | ASF_KINEMATIC));
  EXPECT_TRUE(pboK->IsKinematic());
  EXPECT_FALSE(pboK->IsDynamic());
  EXPECT_FALSE(pboK->IsAffectedByGravity());

  // The flag pairs set and clear their own bit only.
  pboD->EnableQuickSleep();
  pboD->EnableDamping();
  pboD->SetRandomFriction();
  pboD->SetGravityOff();
  EXPECT_EQ(pboD->as_ulFlags, ULONG(ASF_QUICKSLEEP | ASF_DAMPING | ASF_RANDOMFRICTION | ASF_NOGRAVITY));
  pboD->DisableQuickSleep();
  pboD->DisableDamping();
  pboD->RemoveRandomFriction();
  pboD->SetGravityOn();
  EXPECT_EQ(pboD->as_ulFlags, 0u);
  // Collision reads the flags through its record.
  ASSERT_NE(cld_cphPhysics.cph_pfnGetBodyFlags, nullptr);
  EXPECT_EQ(cld_cphPhysics.cph_pfnGetBodyFlags(pboK) & ASF_KINEMATIC, ULONG(ASF_KINEMATIC));
}

TEST_F(PhyBodyTest, InitializeRegistersOnceAndWakes) {
  CDynamicBody* pbo = Body();
  EXPECT_TRUE(pbo->IsActive());
  EXPECT_EQ(pbo->GetDomain(), m_ppd);
  pbo->Initialize();
  EXPECT_EQ(m_ppd->pd_cboBodies.Count(), 1);
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Count(), 1);
}

TEST_F(PhyBodyTest, SleepingChainOfFiveWakesOnceEachDepthFirst) {
  std::vector<CBody*> apbo;
  for (INDEX i = 0; i < 5; i++) apbo.push_back(Body());
  for (INDEX i = 0; i < 4; i++) Joint(apbo[i], apbo[i + 1]);
  SleepAll();
  ASSERT_EQ(m_ppd->pd_cboActiveBodies.Count(), 0);
  apbo[2]->Activate();
  ASSERT_EQ(m_ppd->pd_cboActiveBodies.Count(), 5);
  // Body 2's list holds joint 2-3 first (pushed last), so 3 and 4 wake before 1 and 0, and
  // each body joins after the bodies it woke.
  const INDEX aiOrder[5] = {4, 3, 0, 1, 2};
  for (INDEX i = 0; i < 5; i++) EXPECT_EQ(m_ppd->pd_cboActiveBodies.Pointer(i), apbo[aiOrder[i]]) << i;
  // Once per step: a second wake before the step clears the marks changes nothing.
  apbo[0]->Activate();
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Count(), 5);
}

TEST_F(PhyBodyTest, DeactivateKeepsTheSleptFlagUntilRemoved) {
  CDynamicBody* pbo = Body();
  pbo->Deactivate();
  EXPECT_FALSE(pbo->IsActive());
  EXPECT_TRUE(pbo->IsSleptFlagSet());
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Count(), 0);
  const ULONG ulFlags = pbo->as_ulFlags;
  pbo->Deactivate();  // asleep already: nothing changes
  EXPECT_EQ(pbo->as_ulFlags, ulFlags);
  pbo->Activate();
  EXPECT_TRUE(pbo->IsActive());
  EXPECT_TRUE(pbo->IsSleptFlagSet());
  pbo->RemoveSleptFlag();
  EXPECT_FALSE(pbo->IsSleptFlagSet());
  // Collision's debug views clear the flag through their record once they have shown it.
  pbo->Deactivate();
  ASSERT_NE(cld_cphPhysics.cph_pfnClearBodyFlags, nullptr);
  cld_cphPhysics.cph_pfnClearBodyFlags(pbo, ASF_JUSTSLEPT);
  EXPECT_FALSE(pbo->IsSleptFlagSet());
  EXPECT_FALSE(pbo->IsActive());
}

TEST_F(PhyBodyTest, SmallVelocityChangesAreIgnoredWithoutWaking) {
  struct CCase {
    FLOAT fChange;
    BOOL bApplied;
  };
  for (const CCase& c : {CCase{0.003f, FALSE}, CCase{0.0032f, TRUE}}) {
    for (BOOL bAngular : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << c.fChange << (bAngular ? " angular" : " linear"));
      CDynamicBody* pbo = Body();
      pbo->Deactivate();
      pbo->as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED);
      const Vector3f v{0.0f, c.fChange, 0.0f};
      if (bAngular) {
        pbo->SetAngVelocity(v);
      } else {
        pbo->SetVelocity(v);
      }
      const Vector3f vGot = bAngular ? pbo->GetAngVelocity() : pbo->GetVelocity();
      EXPECT_EQ(vGot.y, c.bApplied ? c.fChange : 0.0f);
      EXPECT_EQ(pbo->IsActive(), c.bApplied);
    }
  }
}

TEST_F(PhyBodyTest, HybridAndKinematicRules) {
  CHybridBody* pboH = Body<CHybridBody>();
  pboH->bo_vAngVelocity = Vector3f{1.0f, 2.0f, 3.0f};
  EXPECT_EQ(pboH->GetAngVelocity().y, 0.0f);
  EXPECT_FALSE(pboH->CanHaveTorque());
  EXPECT_TRUE(pboH->CanHaveForce());
  pboH->AddTorque(Vector3f{0.0f, 2.0f, 0.0f});
  EXPECT_EQ(pboH->GetTorque().y, 2.0f);  // kept, though the solver ignores it
  pboH->SetAngVelocity(Vector3f{0.0f, 5.0f, 0.0f});
  EXPECT_EQ(pboH->bo_vAngVelocity.y, 2.0f);
  EXPECT_EQ(pboH->GetI().m00, 0.0f);
  EXPECT_EQ(pboH->GetInvMass().m11, 1.0f);

  CKinematicBody* pboK = Body<CKinematicBody>();
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pboK->SetMassProperties(pd, 4.0f);
  EXPECT_EQ(pboK->bo_fMass, 4.0f);
  EXPECT_EQ(pboK->bo_vI.x, 0.0f);
  EXPECT_EQ(pboK->GetInvMass().m00, 0.0f);
  EXPECT_EQ(pboK->GetInvI().m22, 0.0f);
  EXPECT_EQ(pboK->GetI().m11, 1.0f);

  CDynamicBody* pboD = Body<CDynamicBody>();
  pboD->bo_vI = Vector3f{2.0f, 4.0f, 8.0f};
  pboD->bo_fMass = 4.0f;
  EXPECT_EQ(pboD->GetInvI().m11, 0.25f);
  EXPECT_EQ(pboD->GetInvMass().m22, 0.25f);
}

TEST_F(PhyBodyTest, ForcesTorquesAndImpulsesGatherAndWake) {
  tstSetSimulationClock(Time{0}, 0.01f);
  wldSetCurrent(m_pwo);  // the simulation made its own (empty) world current
  CDynamicBody* pbo = Body();
  pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{1.0f, 2.0f, 3.0f}});
  SleepAll();
  pbo->AddImpulse(Vector3f{1.0f, 2.0f, 3.0f}, Vector3f{0.0f, 0.1f, 0.0f});
  EXPECT_TRUE(pbo->IsActive());
  EXPECT_NEAR(pbo->bo_vForce.y, 10.0f, 1e-4f);
  EXPECT_EQ(pbo->bo_vTorque.x, 0.0f);  // at its own position: no torque
  EXPECT_EQ(pbo->bo_vTorque.z, 0.0f);
  // One metre to the side along x: torque = r × F = (1, 0, 0) × (0, 10, 0).
  pbo->AddImpulse(Vector3f{2.0f, 2.0f, 3.0f}, Vector3f{0.0f, 0.1f, 0.0f});
  EXPECT_NEAR(pbo->bo_vTorque.z, 10.0f, 1e-4f);
  pbo->SetForce(Vector3f{0.0f, 0.0f, 0.0f});
  pbo->AddForce(Vector3f{1.0f, 0.0f, 0.0f});
  pbo->AddForce(Vector3f{1.0f, 0.0f, 0.0f});
  EXPECT_EQ(pbo->GetForce().x, 2.0f);
  pbo->SetTorque(Vector3f{0.0f, 0.0f, 0.0f});
  pbo->AddTorque(Vector3f{0.0f, 3.0f, 0.0f});
  EXPECT_EQ(pbo->GetTorque().y, 3.0f);
}

// What would hand the solver a NaN or an infinity is refused at the door.
TEST_F(PhyBodyTest, NonFiniteValuesAndImpulsesWithoutAStepAreRefused) {
  CDynamicBody* pbo = Body();
  SleepAll();
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  const Vector3f vNaN{fNaN, 0.0f, 0.0f};
  const Vector3f vInf{0.0f, fInf, 0.0f};
  pbo->SetVelocity(vNaN);
  pbo->SetAngVelocity(vInf);
  pbo->SetForce(vNaN);
  pbo->SetTorque(vInf);
  pbo->AddForce(vInf);
  pbo->AddTorque(vNaN);
  tstSetSimulationClock(Time{0}, 0.01f);
  pbo->AddImpulse(Vector3f{0.0f, 0.0f, 0.0f}, vNaN);
  EXPECT_EQ(pbo->bo_vVelocity.x, 0.0f);
  EXPECT_EQ(pbo->bo_vAngVelocity.y, 0.0f);
  EXPECT_EQ(pbo->bo_vForce.x, 0.0f);
  EXPECT_EQ(pbo->bo_vForce.y, 0.0f);
  EXPECT_EQ(pbo->bo_vTorque.y, 0.0f);
  EXPECT_FALSE(pbo->IsActive());
  // One guard breach per refused call; a site warns the first time only.
  EXPECT_EQ(corGetGuardBreachCount(), 7);
  EXPECT_TRUE(CaptureLines([&] { pbo->SetVelocity(vNaN); }).empty());
  const INDEX ctBreaches = corGetGuardBreachCount();
  EXPECT_EQ(ctBreaches, 8);

  // At step 0 the impulse has no step to spread over.
  tstSetSimulationClock(Time{0}, 0.0f);
  pbo->AddImpulse(Vector3f{0.0f, 0.0f, 0.0f}, Vector3f{0.0f, 1.0f, 0.0f});
  EXPECT_EQ(pbo->bo_vForce.y, 0.0f);
  EXPECT_FALSE(pbo->IsActive());
  EXPECT_GT(corGetGuardBreachCount(), ctBreaches);
}

TEST_F(PhyBodyTest, MassAndInertiaThatAreNotPositiveBecomeOneWithAWarning) {
  CDynamicBody* pbo = Body();
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  pd.pd_fSizeX = 0.0f;
  pd.pd_fSizeY = 0.0f;
  pd.pd_fSizeZ = 2.0f;
  const std::vector<std::string> astr = CaptureLines([&] { pbo->SetMassProperties(pd, 0.0f); });
  EXPECT_EQ(pbo->bo_fMass, 1.0f);
  EXPECT_EQ(pbo->bo_vI.z, 1.0f);  // 0 edges on x and y: the z moment was 0
  EXPECT_GT(pbo->bo_vI.x, 0.0f);
  ASSERT_EQ(astr.size(), 2u);
  EXPECT_NE(astr[0].find("a body without owner"), std::string::npos) << astr[0];
  EXPECT_NE(astr[0].find("mass 0"), std::string::npos) << astr[0];

  CDynamicBodyTemplate bt;
  CBody* pboT = nullptr;
  const std::vector<std::string> astrT =
      CaptureLines([&] { pboT = bt.CreateBody(Vector3f{1.0f, -2.0f, 1.0f}, std::nanf("")); });
  m_apbo.push_back(pboT);
  EXPECT_EQ(pboT->bo_fMass, 1.0f);
  EXPECT_EQ(pboT->bo_vI.y, 1.0f);
  EXPECT_EQ(astrT.size(), 2u);
}

TEST_F(PhyBodyTest, TemplatesCreateTheirKindWithTheirMultipliers) {
  CDynamicBodyTemplate btD;
  CHibridBodyTemplate btH;
  CKinematicBodyTemplate btK;
  for (CBodyTemplate* pbt : {static_cast<CBodyTemplate*>(&btD), static_cast<CBodyTemplate*>(&btH),
                             static_cast<CBodyTemplate*>(&btK)}) {
    pbt->bot_fBounceMultiplier = 0.5f;
    pbt->bot_fFrictionMultiplier = 2.0f;
    pbt->bot_bUseRandomizedFriction = 0;
  }
  btK.bot_bUseRandomizedFriction = 1;
  EXPECT_EQ(mdCallGetName(CMetaPointer(btD.mdGetDataType(), &btD)), CString("Dynamic body"));
  EXPECT_EQ(mdCallGetName(CMetaPointer(btH.mdGetDataType(), &btH)), CString("Hibrid body"));
  EXPECT_EQ(mdCallGetName(CMetaPointer(btK.mdGetDataType(), &btK)), CString("Kinematic body"));
  EXPECT_TRUE(btD.IsDynamic() && !btD.IsHybrid() && !btD.IsKinematic());
  EXPECT_TRUE(btH.IsHybrid() && !btH.IsDynamic());
  EXPECT_TRUE(btK.IsKinematic() && !btK.IsDynamic());

  CBody* pboD = btD.CreateBody(Vector3f{2.0f, 3.0f, 4.0f}, 5.0f);
  CBody* pboH = btH.CreateBody(Vector3f{2.0f, 3.0f, 4.0f}, 6.0f);
  CBody* pboK = btK.CreateBody(Vector3f{2.0f, 3.0f, 4.0f}, 7.0f);
  m_apbo.insert(m_apbo.end(), {pboD, pboH, pboK});
  EXPECT_NE(dynamic_cast<CDynamicBody*>(pboD), nullptr);
  EXPECT_NE(dynamic_cast<CHybridBody*>(pboH), nullptr);
  EXPECT_NE(dynamic_cast<CKinematicBody*>(pboK), nullptr);
  EXPECT_EQ(pboD->bo_vI.z, 4.0f);
  EXPECT_EQ(pboD->bo_fMass, 5.0f);
  EXPECT_EQ(pboH->bo_vI.z, 1.0f);  // vI ignored
  EXPECT_EQ(pboH->bo_fMass, 6.0f);
  EXPECT_EQ(pboK->bo_vI.z, 0.0f);
  EXPECT_EQ(pboD->bo_fBounceMultiplier, 0.5f);
  EXPECT_EQ(pboH->bo_fFrictionMultiplier, 2.0f);
  // A kinematic body keeps multipliers of 1 whatever the template says.
  EXPECT_EQ(pboK->bo_fBounceMultiplier, 1.0f);
  EXPECT_EQ(pboK->bo_fFrictionMultiplier, 1.0f);
  EXPECT_FALSE(pboD->IsUsingRandomFriction());
  EXPECT_TRUE(pboK->IsUsingRandomFriction());
  // Not placed, owned or initialized.
  EXPECT_EQ(pboD->GetDomain(), nullptr);
  EXPECT_FALSE(pboD->IsActive());

  const Box3f boxD = btD.GetBodyBoundingBox();
  EXPECT_FLOAT_EQ(boxD.x1, 0.025f);
  EXPECT_FLOAT_EQ(btK.GetBodyBoundingBox().y0, -0.01f);
  EXPECT_FLOAT_EQ(btH.GetBodyBoundingBox().y1, 0.05f);
}

// A body keeps to the domain it joined: waking, sleeping and dying while another world is
// current touch its own world's lists only.
TEST_F(PhyBodyTest, BodyKeepsToItsDomainWhateverWorldIsCurrent) {
  CDynamicBody* pbo = Body();
  CWorld* pwoOther = wldCreateWorld();
  wldSetCurrent(pwoOther);
  pbo->Deactivate();
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Count(), 0);
  pbo->as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED);
  pbo->Activate();
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Count(), 1);
  EXPECT_EQ(pwoOther->wo_ppdPhysics->pd_cboActiveBodies.Count(), 0);
  m_apbo.clear();
  DeleteBody(pbo);
  EXPECT_EQ(m_ppd->pd_cboBodies.Count(), 0);
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Count(), 0);
  wldSetCurrent(m_pwo);
  wldDestroyWorld(pwoOther);

  // A domain that dies first lets its bodies go; they die later without it.
  CDynamicBody* pboLate = NewBody<CDynamicBody>();
  CWorld* pwoShort = wldCreateWorld();
  {
    CSetCurrentWorld scw(pwoShort);
    pboLate->Initialize();
  }
  EXPECT_EQ(pboLate->GetDomain(), pwoShort->wo_ppdPhysics);
  wldDestroyWorld(pwoShort);
  EXPECT_EQ(pboLate->GetDomain(), nullptr);
  pboLate->Activate();  // outside any domain: stays as it is
  DeleteBody(pboLate);
  EXPECT_EQ(m_ppd->pd_cboBodies.Count(), 0);
}

TEST_F(PhyBodyTest, DestroyedBodyUnlinksItsJointsAndLeavesTheLists) {
  CDynamicBody* pboA = Body();
  CDynamicBody* pboB = Body();
  CTstJoint* pjo = Joint(pboA, pboB);
  SleepAll();
  m_apbo.erase(m_apbo.begin());
  DeleteBody(pboA);
  EXPECT_EQ(pjo->jo_pboSrc, nullptr);
  EXPECT_EQ(pjo->jo_pboDst, nullptr);
  EXPECT_FALSE(pjo->IsEnabled());
  EXPECT_EQ(pboB->GetFirstJoint(), nullptr);
  EXPECT_TRUE(pboB->IsActive());  // the unlink woke the partner
  EXPECT_EQ(m_ppd->pd_cboBodies.Count(), 1);
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Count(), 1);
}

// The wake walks the jointed group with a stack of its own: a long chain wakes whole.
TEST_F(PhyBodyTest, ChainOfAHundredThousandBodiesWakes) {
  const INDEX ct = 100000;
  std::vector<CDynamicBody*> apbo(size_t(ct), nullptr);
  std::vector<CTstJoint> ajo(size_t(ct - 1));
  for (INDEX i = 0; i < ct; i++) {
    apbo[size_t(i)] = NewBody<CDynamicBody>();
    apbo[size_t(i)]->Initialize();
  }
  for (INDEX i = 0; i + 1 < ct; i++) {
    ajo[size_t(i)].Initialize(nullptr, apbo[size_t(i)], apbo[size_t(i) + 1], QuatVect::Identity());
  }
  // All asleep (by hand: one by one, removal from the active list would search it each time).
  m_ppd->pd_cboActiveBodies.PopAll();
  for (CDynamicBody* pbo : apbo) pbo->as_ulFlags &= ~(ULONG(ASF_CLUSTERACTIVATED) | ULONG(ASF_ACTIVE));
  ASSERT_EQ(m_ppd->pd_cboActiveBodies.Count(), 0);
  apbo[0]->Activate();
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Count(), ct);
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Pointer(0), apbo[size_t(ct - 1)]);
  EXPECT_EQ(m_ppd->pd_cboActiveBodies.Pointer(ct - 1), apbo[0]);
  // Torn down without the lists' searches.
  for (INDEX i = 0; i + 1 < ct; i++) ajo[size_t(i)].UnlinkInternal();
  m_ppd->pd_cboActiveBodies.PopAll();
  m_ppd->pd_cboBodies.PopAll();
  for (CDynamicBody* pbo : apbo) {
    pbo->as_ulFlags &= ~ULONG(ASF_ACTIVE);
    pbo->bo_ppdDomain = nullptr;
    DeleteBody(pbo);
  }
}

CDataType _dtTstHull(DTT_SIMPLE, "CTstPhyHull");
class CTstHull : public CHull {
 public:
  CDataType* mdGetDataType() const override { return &_dtTstHull; }
  Box3f GetAbsBoundingBox() override { return Box3f{-1, -1, -1, 1, 1, 1}; }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
};

TEST_F(PhyBodyTest, DestroyedBodyDetachesItsHullsAndCollisionWakesBodies) {
  CDynamicBody* pbo = Body();
  CTstHull hu;
  hu.SetParent(pbo);
  hu.SetBody(pbo);
  SleepAll();
  ASSERT_NE(cld_cphPhysics.cph_pfnActivateBody, nullptr);
  cld_cphPhysics.cph_pfnActivateBody(pbo);
  EXPECT_TRUE(pbo->IsActive());
  m_apbo.clear();
  DeleteBody(pbo);
  EXPECT_EQ(hu.GetBody(), nullptr);
  EXPECT_EQ(hu.GetParent(), nullptr);
}

// The editor picks body and joint markers with the ray query.
TEST_F(PhyBodyTest, TemplateMarkersAnswerTheRayQuery) {
  const QuatVect qv{Quaternion4f::Identity(), Vector3f{0.0f, 0.0f, 5.0f}};
  const Ray3f ray{Vector3f{-1.0f, 0.0f, 5.0f}, Vector3f{1.0f, 0.0f, 0.0f}};
  ray_fMinDistance = 0.0f;
  ray_fRayRadius = 0.0f;
  ray_fHitDistance = 100.0f;
  CDynamicBodyTemplate btD;
  EXPECT_TRUE(btD.BodyCheckRay(qv, ray));
  EXPECT_NEAR(ray_fHitDistance, 0.975f, 1e-5f);  // the box of 0.05
  CKinematicBodyTemplate btK;
  EXPECT_FALSE(btK.BodyCheckRay(qv, ray));  // the sphere's entry is no nearer than the hit
  ray_fHitDistance = 100.0f;
  EXPECT_TRUE(btK.BodyCheckRay(qv, ray));
  EXPECT_NEAR(ray_fHitDistance, 0.975f, 1e-5f);
  ray_fHitDistance = 100.0f;
  const Ray3f rayMiss{Vector3f{-1.0f, 1.0f, 5.0f}, Vector3f{1.0f, 0.0f, 0.0f}};
  EXPECT_FALSE(btD.BodyCheckRay(qv, rayMiss));
  EXPECT_EQ(ray_fHitDistance, 100.0f);
  // A body behind the ray's minimum distance is not hit.
  ray_fMinDistance = 2.0f;
  EXPECT_FALSE(btD.BodyCheckRay(qv, ray));
}

}  // namespace
}  // namespace phytest
