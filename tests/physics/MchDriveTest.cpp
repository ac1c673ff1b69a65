// Driving built mechanisms: moving them as a whole (with the collision check and the joints to
// the outside), kinematic parts following the animation, the motion handler's blend, and the
// control operations, attachment and ignore lists.
#include <gtest/gtest.h>

#include "MchTestSupport.h"
#include <algorithm>

#include "collision/HullCategories.h"

namespace mchtest {
namespace {

class MchDrive : public CMchTest {
 protected:
  // Root with a body and a box; "Arm" with a body, a ball joint and a box; "Hand" without a
  // body but with a box, riding on the arm.
  CMechanism* BuildArm(CModelRenderable* pmr, BOOL bKinematic = FALSE) {
    if (mchFindMechanismInHolder(m_pmth.Get(), Id("Arm")) < 0) {
      CMechanismTemplate& mt = NewTemplate("Arm");
      GiveBody(mt.mt_mptRoot, bKinematic);
      AddShape(mt.mt_mptRoot, BoxShape({0.5f, 0.5f, 0.5f}));
      CMechanismPartTemplate& ptArm = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
      GiveBody(ptArm, bKinematic);
      GiveJoint(ptArm, At({-0.5f, 0, 0}));
      AddShape(ptArm, BoxShape({0.5f, 0.5f, 0.5f}));
      CMechanismPartTemplate& ptHand = AddChild(ptArm, "Hand", At({1, 0, 0}));
      AddShape(ptHand, BoxShape({0.25f, 0.25f, 0.25f}));
    }
    return Build("Arm", pmr);
  }
};

FLOAT _fWall = 1e9f;
INDEX _ctChecks = 0;

// A hull whose move check stops at the wall (the parts' own primitive hulls would cast rays).
class CTstCheckedHull : public CDummyHull {
  MD_DECLARE_CLASS_TYPE(CTstCheckedHull)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  void CheckMove(const QuatVect&, const QuatVect& qvTo, FLOAT& fFraction, CAspect*& pasHit) override {
    _ctChecks++;
    if (qvTo.v.x > _fWall) {
      fFraction = 0.0f;
      pasHit = this;
    }
  }
};

TEST_F(MchDrive, MovingToTheCurrentPlacementLeavesEveryPartWhereItIs) {
  CModelRenderable* pmr = Renderable(At({0, 3, 0}));
  CMechanism* pmch = BuildArm(pmr);
  std::vector<QuatVect> aqv;
  for (INDEX i = 0; i < pmch->GetPartsCount(); i++) aqv.push_back(pmch->GetPart(i)->GetAbsPlacement());
  pmch->Deactivate();
  EXPECT_TRUE(pmch->SetAbsPlacement(pmr->as_qvAbsPlacement, 0));
  for (INDEX i = 0; i < pmch->GetPartsCount(); i++) {
    EXPECT_TRUE(Near(pmch->GetPart(i)->GetAbsPlacement().v, aqv[i].v)) << i;
  }
  // The body under the hand's hull (the arm's) was woken.
  EXPECT_TRUE(pmch->GetPart(1)->mp_pboBody->IsActive());
}

TEST_F(MchDrive, MovingCarriesThePartsAndTheRenderableAndReAnchorsOnlyTheRootsJoint) {
  CModelRenderable* pmr = Renderable(At({0, 3, 0}));
  CMechanism* pmch = BuildArm(pmr);
  // A joint of the root to a body outside.
  CDynamicBody* pboOutside = Body();
  pboOutside->SetAbsPlacement(At({0, 10, 0}));
  CBallJoint* pjoOut = new CBallJoint;
  pjoOut->Initialize(nullptr, pmch->GetRootBody(), pboOutside, At({0, 3, 0}));
  pmch->GetPart(0)->mp_pjoJoint = pjoOut;  // the mechanism owns and deletes it now
  const QuatVect qvArmInDst = static_cast<CBallJoint*>(pmch->GetPart(1)->mp_pjoJoint)->jo_qvPosInDst;
  const QuatVect qvTarget = At({5, 3, 0}, Turn({0, 1, 0}, 1.5707964f));
  ASSERT_TRUE(pmch->SetAbsPlacement(qvTarget, 0));
  EXPECT_TRUE(Near(pmch->GetPart(0)->GetAbsPlacement().v, {5, 3, 0}));
  EXPECT_TRUE(Near(pmch->GetPart(1)->GetAbsPlacement().v, {5, 3, -1}));
  EXPECT_TRUE(Near(pmr->as_qvAbsPlacement.v, {5, 3, 0}));
  // The outside joint's point moved with the root; the arm's joint to the moved root did not.
  QuatVect qvInSrc, qvInDst;
  pjoOut->GetPlacement(qvInSrc, qvInDst);
  EXPECT_TRUE(Near((pboOutside->as_qvAbsPlacement * qvInDst).v, {5, 3, 0}));
  EXPECT_TRUE(Near(static_cast<CBallJoint*>(pmch->GetPart(1)->mp_pjoJoint)->jo_qvPosInDst.v, qvArmInDst.v));
}

TEST_F(MchDrive, ABlockedMoveMovesNoPart) {
  if (!mdIsDeclared(CTstCheckedHull::md_pdtDataType)) {
    MD_BEGIN_CLASS(CTstCheckedHull, "CTstCheckedHull", 1, "CDummyHull", 0);
    MD_END_CLASS();
  }
  CMechanismTemplate& mt = NewTemplate("Pair");
  GiveBody(mt.mt_mptRoot);
  CMechanismPartTemplate& pt = AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0}));
  GiveBody(pt);
  CMechanism* pmch = Build("Pair", Renderable());
  // Each body gets a hull that stops at the wall.
  for (INDEX i = 0; i < 2; i++) {
    CTstCheckedHull* phu = new CTstCheckedHull;
    phu->SetAbsPlacement(pmch->GetPart(i)->mp_pboBody->as_qvAbsPlacement);
    phu->SetParent(pmch->GetPart(i)->mp_pboBody);
    phu->Initialize();
    m_apasOther.push_back(phu);
  }
  _fWall = 2.5f;  // the root may go to 2, the arm not to 3
  _ctChecks = 0;
  EXPECT_FALSE(pmch->SetAbsPlacement(At({2, 0, 0}), 0x1));
  EXPECT_EQ(_ctChecks, 2);
  EXPECT_TRUE(Near(pmch->GetPart(0)->GetAbsPlacement().v, {0, 0, 0}));
  EXPECT_TRUE(Near(pmch->GetPart(1)->GetAbsPlacement().v, {1, 0, 0}));
  // Without the flag nothing is checked.
  EXPECT_TRUE(pmch->SetAbsPlacement(At({2, 0, 0}), 0));
  EXPECT_TRUE(Near(pmch->GetPart(1)->GetAbsPlacement().v, {3, 0, 0}));
  for (CAspect* pas : m_apasOther) pas->SetParent(nullptr);
  _fWall = 1e9f;
}

TEST_F(MchDrive, KinematicPartsGetTheVelocitiesThatReachTheAnimatedPoseInOneStep) {
  Model({{"Root", nullptr, {0, 0, 0}}, {"Arm", "Root", {1, 0, 0}}, {"Hand", "Arm", {1, 0, 0}}});
  CModelRenderable* pmr = Renderable(At({0, 2, 0}));
  CMechanism* pmch = BuildArm(pmr, TRUE);
  CBody* pboArm = pmch->GetPart(1)->mp_pboBody;
  ASSERT_TRUE(pboArm->IsKinematic());
  // The arm stands 0.1 off its bone and turned by a half turn: the shortest arc is no turn.
  QuatVect qv = pboArm->as_qvAbsPlacement;
  qv.v.y += 0.1f;
  qv.q = qv.q * -1.0f;
  pboArm->SetAbsPlacement(qv);
  m_psim->si_fStep = 0.05f;
  pmch->EvaluateAnimation();
  EXPECT_TRUE(Near(pboArm->GetVelocity(), {0, -2, 0}, 1e-3f));
  EXPECT_TRUE(Near(pboArm->GetAngVelocity(), {0, 0, 0}, 1e-3f));
  // Teleporting integrates them over the step.
  pmch->TeleportKinematicParts();
  EXPECT_TRUE(Near(pboArm->as_qvAbsPlacement.v, {1, 2, 0}, 1e-4f));
  pmch->StopKinematicParts();
  EXPECT_TRUE(Near(pboArm->GetVelocity(), {0, 0, 0}));
  // Without a step (no simulation) neither does anything.
  pboArm->SetVelocity({1, 0, 0});
  m_psim->si_fStep = 0.0f;
  pmch->EvaluateAnimation();
  pmch->TeleportKinematicParts();
  EXPECT_TRUE(Near(pboArm->GetVelocity(), {1, 0, 0}));
  EXPECT_TRUE(Near(pboArm->as_qvAbsPlacement.v, {1, 2, 0}, 1e-4f));
}

// A query as the evaluation cycle hands it over, for the names given.
CEvaluationQuery Query(const std::vector<const char*>& astrNames) {
  CEvaluationQuery eq;
  for (const char* str : astrNames) {
    eq.eq_aidEnvelopes.Push() = Id(str);
    eq.eq_apePositions.Push().er_vResult = Vector3f{7, 7, 7};
    eq.eq_areRotations.Push().er_vResult = Quaternion4f::Identity();
    eq.eq_afPosLengths.Push() = 0.0f;
  }
  return eq;
}

TEST_F(MchDrive, TheHandlerBlendsFromTheAnimationToThePartsOverAFifthOfASecond) {
  _tmCurrentTime = Time::FromSeconds(10.0f);
  CModelRenderable* pmr = Renderable(At({0, 2, 0}), {2, 1, 1});
  CMechanism* pmch = BuildArm(pmr);
  pmch->GetPart(2)->mp_bDisableMotionHandler = TRUE;
  CMechanismMotionHandler* pmmh = pmch->mch_pmmhMotionHandler;
  ASSERT_NE(pmmh, nullptr);
  // The arm turned a quarter about z and moved: its relative placement to the root.
  QuatVect qvArm = pmch->GetPart(1)->GetAbsPlacement();
  qvArm.q = Turn({0, 0, 1}, 1.5707964f);
  pmch->GetPart(1)->SetAbsPlacement(qvArm);
  // At t = 0 the bones keep the animation (the root re-expressed through the renderable's start).
  {
    CEvaluationQuery eq = Query({"Root", "Arm", "Hand", "Nothing"});
    EXPECT_TRUE(pmmh->Evaluate(eq));
    EXPECT_TRUE(Near(eq.eq_apePositions[1].er_vResult, {7, 7, 7}));
    EXPECT_TRUE(SameRotation(eq.eq_areRotations[1].er_vResult, Quaternion4f::Identity()));
    EXPECT_TRUE(Near(eq.eq_apePositions[0].er_vResult, {7, 7, 7}));
    EXPECT_TRUE(Near(eq.eq_apePositions[2].er_vResult, {7, 7, 7}));
  }
  // After 0.2 s they follow the parts: the world distance along x (1) halved by the stretch.
  _tmCurrentTime = Time::FromSeconds(10.2f);
  {
    CEvaluationQuery eq = Query({"Root", "Arm", "Hand"});
    EXPECT_TRUE(pmmh->Evaluate(eq));
    const Vector3f vArm = eq.eq_apePositions[1].er_vResult;
    EXPECT_TRUE(Near(vArm, {0.5f, 0, 0})) << vArm.x << " " << vArm.y << " " << vArm.z;
    EXPECT_TRUE(SameRotation(eq.eq_areRotations[1].er_vResult, Turn({0, 0, 1}, 1.5707964f)));
    EXPECT_TRUE(Near(eq.eq_apePositions[2].er_vResult, {7, 7, 7}));  // disabled: the animation's
  }
  // Half way, the rotation is half way along the shorter arc, whatever sign the animation gives.
  _tmCurrentTime = Time::FromSeconds(10.1f);
  {
    CEvaluationQuery eq = Query({"Arm"});
    eq.eq_areRotations[0].er_vResult = Quaternion4f{0, 0, 0, -1};
    EXPECT_TRUE(pmmh->Evaluate(eq));
    EXPECT_TRUE(SameRotation(eq.eq_areRotations[0].er_vResult, Turn({0, 0, 1}, 0.7853982f)));
    EXPECT_NEAR(Length(Vector4f{eq.eq_areRotations[0].er_vResult.x, eq.eq_areRotations[0].er_vResult.y,
                                eq.eq_areRotations[0].er_vResult.z, eq.eq_areRotations[0].er_vResult.w}),
                1.0f, 1e-4f);
  }
  // A query whose arrays differ is left alone.
  {
    CEvaluationQuery eq = Query({"Arm"});
    eq.eq_afPosLengths.Pop();
    EXPECT_FALSE(pmmh->Evaluate(eq));
    EXPECT_TRUE(Near(eq.eq_apePositions[0].er_vResult, {7, 7, 7}));
  }
  // While the animation is read for the drive, nothing is written.
  pmmh->mmh_bEvaluatingAnim = TRUE;
  {
    CEvaluationQuery eq = Query({"Arm"});
    EXPECT_FALSE(pmmh->Evaluate(eq));
  }
  pmmh->mmh_bEvaluatingAnim = FALSE;
  // A clock set back before the start (a new simulation) starts the blend again.
  _tmCurrentTime = Time::FromSeconds(1.0f);
  EXPECT_EQ(pmmh->GetLerpRatio(), 0.0f);
  _tmCurrentTime = Time::FromSeconds(1.2f);
  EXPECT_EQ(pmmh->GetLerpRatio(), 1.0f);
  _tmCurrentTime = Time{0};
}

TEST_F(MchDrive, NearlyEqualRotationsBlendLinearlyWithoutNormalising) {
  _tmCurrentTime = Time::FromSeconds(5.0f);
  CMechanism* pmch = BuildArm(Renderable());
  CMechanismMotionHandler* pmmh = pmch->mch_pmmhMotionHandler;
  _tmCurrentTime = Time::FromSeconds(5.1f);
  CEvaluationQuery eq = Query({"Arm"});
  const Quaternion4f qA = Normalize(Quaternion4f{0.05f, 0, 0, 1});
  eq.eq_areRotations[0].er_vResult = qA;
  pmmh->Evaluate(eq);
  const Quaternion4f q = eq.eq_areRotations[0].er_vResult;
  EXPECT_NEAR(q.x, qA.x * 0.5f, 1e-5f);
  EXPECT_NEAR(q.w, qA.w + (1.0f - qA.w) * 0.5f, 1e-5f);
  _tmCurrentTime = Time{0};
}

TEST_F(MchDrive, BodilessPartsArePutWhereTheAnimationSays) {
  CMechanismTemplate& mt = NewTemplate("Riders");
  AddShape(mt.mt_mptRoot, BoxShape({1, 1, 1}));
  AddShape(AddChild(mt.mt_mptRoot, "Arm", At({1, 0, 0})), BoxShape({1, 1, 1}));
  CModelRenderable* pmr = Renderable(At({0, 0, 4}));
  CMechanism* pmch = Build("Riders", pmr);
  ASSERT_NE(pmch->mch_pmmhMotionHandler, nullptr);
  pmch->GetPart(1)->SetAbsPlacement(At({9, 9, 9}));
  m_psim->si_fStep = 0.02f;
  pmch->EvaluateAnimation();
  const Vector3f vHand = pmch->GetPart(1)->GetAbsPlacement().v;
  EXPECT_TRUE(Near(vHand, {1, 0, 4})) << vHand.x << " " << vHand.y << " " << vHand.z;
}

TEST_F(MchDrive, ControlReachesEveryPartAndStopsWhereThePartsEnd) {
  CModelRenderable* pmr = Renderable(At({0, 2, 0}));
  CMechanism* pmch = BuildArm(pmr);
  pmch->SetVelocity({1, 0, 0});
  EXPECT_TRUE(Near(pmch->GetVelocity(), {1, 0, 0}));
  EXPECT_TRUE(Near(pmch->GetPart(1)->mp_pboBody->GetVelocity(), {1, 0, 0}));
  pmch->SetGravityOff();
  pmch->EnableQuickSleeping();
  pmch->EnableDamping();
  for (INDEX i = 0; i < 2; i++) {
    const ULONG ul = pmch->GetPart(i)->mp_pboBody->as_ulFlags;
    EXPECT_EQ(ul & (ASF_NOGRAVITY | ASF_QUICKSLEEP | ASF_DAMPING), ASF_NOGRAVITY | ASF_QUICKSLEEP | ASF_DAMPING);
  }
  pmch->SetGravityOn();
  pmch->DisableDamping();
  EXPECT_EQ(pmch->GetRootBody()->as_ulFlags & (ASF_NOGRAVITY | ASF_DAMPING), 0u);
  pmch->Deactivate();
  EXPECT_FALSE(pmch->IsActive());
  pmch->Activate();
  EXPECT_TRUE(pmch->IsActive());
  // Buoyancy divides and compounds.
  CPrimitiveHull* phu = nullptr;
  for (CAspect* pas = pmch->GetRootBody()->as_pasFirstChild; pas != nullptr; pas = pas->as_pasNextSibling) {
    if (phu == nullptr) phu = dynamic_cast<CPrimitiveHull*>(pas);
  }
  ASSERT_NE(phu, nullptr);
  phu->hu_fBuoyancyAdjustment = 8.0f;
  pmch->SetBuoyancyMultiplier(2.0f);
  pmch->SetBuoyancyMultiplier(2.0f);
  EXPECT_EQ(phu->hu_fBuoyancyAdjustment, 2.0f);
  pmch->SetCategory(Id("Debris"));
  EXPECT_EQ(phu->hu_idCategory, Id("Debris"));
  EXPECT_EQ(pmch->GetPart(2)->mp_phuHull->hu_idCategory, Id("Debris"));
  CDynamicContainer<CAspect> cas;
  pmch->AddAspects(cas);
  EXPECT_EQ(cas.Count(), 3);
  // The box of all hulls in the renderable's frame: the root's box to the hand's.
  const Box3f box = pmch->GetRelBoundingBox();
  EXPECT_NEAR(box.x0, -0.25f, 1e-4f);
  EXPECT_NEAR(box.x1, 2.125f, 1e-4f);
  EXPECT_NEAR(box.y0, -0.25f, 1e-4f);
}

TEST_F(MchDrive, ARootWithOnlyADummyHullHasNoVelocity) {
  NewTemplate("Empty", "NotABone");
  CMechanism* pmch = Build("Empty", Renderable());
  ASSERT_NE(dynamic_cast<CDummyHull*>(pmch->GetPart(0)->mp_phuHull), nullptr);
  EXPECT_TRUE(Near(pmch->GetVelocity(), {0, 0, 0}));
}

TEST_F(MchDrive, AttachedMechanismsAndListedOnesIgnoreEachOther) {
  CMechanism* pmchA = BuildArm(Renderable());
  CMechanism* pmchB = BuildArm(Renderable(At({0, 0, 5})));
  CMechanism* pmchC = BuildArm(Renderable(At({0, 0, 9})));
  EXPECT_FALSE(pmchA->IsIgnored(pmchB));
  pmchB->Attach(pmchA, Id("Hand"));
  EXPECT_EQ(pmchB->GetParentMechanism(), pmchA);
  EXPECT_TRUE(pmchA->IsIgnored(pmchB));
  EXPECT_TRUE(pmchB->IsIgnored(pmchA));
  // The root's joint now holds B's root on A's hand (which rides on A's arm body).
  EXPECT_EQ(pmchB->GetRootJoint(), nullptr);
  // Lists are symmetric; adding twice needs two removals.
  pmchA->AddToIgnoreList(pmchC);
  pmchA->AddToIgnoreList(pmchC);
  EXPECT_TRUE(pmchC->IsIgnored(pmchA));
  pmchC->RemoveFromIgnoreList(pmchA);
  EXPECT_TRUE(pmchA->IsIgnored(pmchC));
  pmchC->RemoveFromIgnoreList(pmchA);
  EXPECT_FALSE(pmchA->IsIgnored(pmchC));
  pmchC->AddToIgnoreList(pmchC);
  EXPECT_TRUE(pmchC->IsIgnored(pmchC));
  CDynamicContainer<CMechanism> cmch;
  cmch.Add(pmchA);
  cmch.Add(pmchB);
  pmchC->AddIgnoreList(cmch);
  EXPECT_EQ(pmchC->GetIgnoreList().Count(), 4);
  // Collision asks through its hook record.
  EXPECT_TRUE(cld_cphPhysics.cph_pfnIsIgnored(pmchB, pmchC));
  // Clearing leaves no entry naming C in the others' lists, and a mechanism that dies clears.
  pmchC->ClearIgnoreList();
  EXPECT_EQ(pmchA->GetIgnoreList().Count(), 0);
  EXPECT_EQ(pmchB->GetIgnoreList().Count(), 0);
  pmchA->AddToIgnoreList(pmchC);
  m_apmch.erase(std::find(m_apmch.begin(), m_apmch.end(), pmchC));
  mdDelete(CMetaPointer(CMechanism::md_pdtDataType, pmchC));
  EXPECT_EQ(pmchA->GetIgnoreList().Count(), 0);
}

TEST_F(MchDrive, PartIndicesPastTheIntercollisionTableCollide) {
  CMechanism* pmch = BuildArm(Renderable());
  pmch->mch_aubIntercollisionTable.PopAll();
  pmch->mch_aubIntercollisionTable.Push() = 0x01;  // parts 1 and 0 do not collide
  CStaticStackArray<UBYTE>* paub = cld_cphPhysics.cph_pfnGetIntercollisionTable(pmch);
  ASSERT_EQ(paub, &pmch->mch_aubIntercollisionTable);
  EXPECT_TRUE(_cldIsFlagSet(*paub, 1, 0));
  EXPECT_FALSE(_cldIsFlagSet(*paub, 2, 1));
  EXPECT_FALSE(_cldIsFlagSet(*paub, 400, 3));
  EXPECT_FALSE(_cldIsFlagSet(*paub, -1, 0));
}

}  // namespace
}  // namespace mchtest
